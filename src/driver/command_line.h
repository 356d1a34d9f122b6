// The command line: velmorn BMP-path [rnz-path].
#pragma once

namespace velmorn {

// Exit statuses.
inline constexpr int exit_complete = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// Runs the command once per process: the run's state is a static that
// starts zeroed and is not cleared again.
int run_conversion(int argument_count, char** arguments);

}  // namespace velmorn
