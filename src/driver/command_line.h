// The command line: velmorn BMP-path [rnz-path].
#pragma once

namespace velmorn {

// Runs the command with main's arguments; returns its exit status.
int run_conversion(int argument_count, char** arguments);

}  // namespace velmorn
