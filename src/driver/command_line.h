// The command line: velmorn BMP-path [rnz-path].
#pragma once

namespace velmorn {

// Exit statuses.
inline constexpr int exit_complete = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

int run_conversion(int argument_count, char** arguments);

}  // namespace velmorn
