// Writes a finished file to a path without harming what stands there.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmorn::view {

// "-" writes to standard output. A path that leads (through any symlinks)
// to a regular file or to nothing gets a new file by way of a unique
// temporary file beside the target, renamed onto it, so a failure never
// leaves a partial file and symlinks stay symlinks; the new file keeps an
// existing target's mode (and its owner, where the caller may give it
// away), or gets 0666 less the umask. As with any such replacement, other
// hard links keep the old file. Anything else (a FIFO, a device) is
// written in place. Returns an empty string, or what went wrong.
//
// `close_file` closes the written file: ::close, or in a test one that
// fails, as close does where a file system reports a write only then.
using close_function = int (*)(int fd);
std::string write_output_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                              close_function close_file = ::close);

}  // namespace velmorn::view
