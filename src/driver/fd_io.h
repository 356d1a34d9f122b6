// Whole buffers through file descriptors, for velmorn and velmorn-view:
// every byte written or read, standard error as a text sink, descriptors
// 0, 1 and 2 kept taken, and a descriptor closed by the one that holds it.
#pragma once

#include <cstddef>

#include "state/io_ports.h"

namespace velmorn {

// Writes all of `length` bytes, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed (EIO for one that wrote
// nothing). A write into a pipe without a reader fails with EPIPE once
// ignore_signals_of_failed_writes has run.
int write_fully(int fd, const void* bytes, std::size_t length);

// Reads up to `length` bytes, retrying short and interrupted reads, until
// the end of the file; `delivered` is set to the bytes that arrived. Returns
// 0, or the errno of the read that failed, which is no end of file.
int read_fully(int fd, void* bytes, std::size_t length, std::size_t& delivered);

// Standard error, unbuffered: each text is written in full at once.
class stderr_text final : public text_sink {
public:
    void write_text(const char* text, std::size_t length) override;
};

// The one standard error of the program, for its error lines.
inline stderr_text standard_error;

// Makes sure descriptors 0, 1 and 2 are open, so that no file opened later
// takes their place: an output file on descriptor 2 would receive the
// error lines. Returns false when standard output had been closed.
bool guard_standard_descriptors();

// Ignores SIGPIPE and SIGXFSZ, so that a write into a pipe without a
// reader, or past a file size limit, is a write that fails with EPIPE or
// EFBIG, which the program reports, rather than the end of the program.
// Every other signal keeps its action.
void ignore_signals_of_failed_writes();

// A descriptor that its holder closes when it goes, or hands on.
class owned_descriptor {
public:
    owned_descriptor() = default;
    explicit owned_descriptor(int fd) : fd_(fd) {}
    owned_descriptor(owned_descriptor&& other) noexcept : fd_(other.release()) {}
    owned_descriptor& operator=(owned_descriptor&& other) noexcept;
    owned_descriptor(const owned_descriptor&) = delete;
    owned_descriptor& operator=(const owned_descriptor&) = delete;
    ~owned_descriptor() { reset(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes the descriptor held, if any, and holds `fd`.
    void reset(int fd = -1);
    // Hands the descriptor on, to be closed by the caller.
    int release();

private:
    int fd_ = -1;
};

}  // namespace velmorn
