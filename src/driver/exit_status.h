// The exit statuses of velmorn and velmorn-view; the web page's runs give
// velmorn's.
#pragma once

namespace velmorn {

// Everything asked was done: every line printed, every file written in full.
inline constexpr int exit_complete = 0;
// The run failed, and said why on standard error.
inline constexpr int exit_failure = 1;
// The command line was wrong: velmorn was given no BMP path, velmorn-view
// an unknown option, a bad scale or the wrong number of paths.
inline constexpr int exit_usage = 2;

}  // namespace velmorn
