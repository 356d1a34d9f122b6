// What velmorn and velmorn-view both do with files on POSIX: write every
// byte of a buffer, read as far as the end, know a file by its identity
// whatever name or descriptor leads to it, and write an output file whole
// or not at all.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstddef>

#include "state/io_ports.h"

namespace velmorn {

// Writes all of `length` bytes, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed (EIO for one that wrote
// nothing). A write into a pipe without a reader fails with EPIPE, also
// where SIGPIPE is caught by end_with_signals_removing_temporary_files.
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

// A file as the file system knows it: two names or descriptors lead to the
// same file exactly when both its device and its inode agree.
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_identity&) const = default;
};

// Each fills `identity` and returns 0, or returns the errno of the stat
// that failed and leaves `identity` as it was.
// The file open as `fd`:
int identity_of(int fd, file_identity& identity);
// The file `path` leads to, through any symlinks:
int identity_of(const char* path, file_identity& identity);
// The directory entry `path` names itself, a symlink and not its target:
int identity_of_entry(const char* path, file_identity& identity);

// Whether the file of `status` is the one that standard output or
// standard error (STDOUT_FILENO or STDERR_FILENO) goes to, which writing
// would mix with the text that goes there. The null device, /dev/null by
// any name, never is: it mixes nothing.
bool is_where_stream_goes(const struct stat& status, int stream);

// Makes sure descriptors 0, 1 and 2 are open, so that no file opened later
// takes their place: an output file on descriptor 2 would receive the
// error lines. Returns false when standard output had been closed.
bool guard_standard_descriptors();

// SIGINT, SIGTERM, SIGHUP and SIGPIPE end the program by that signal, as
// they do by default, but first remove the temporary file of an
// output_file being written. A SIGPIPE that the program's own write
// provokes ends nothing: the write fails with EPIPE, for the caller to
// report. A signal ignored when the program starts stays ignored.
// SIGXFSZ is ignored, so that a file size limit is a write that fails
// with EFBIG. Call once, at the start.
void end_with_signals_removing_temporary_files();

// The longest path handled, the terminating zero included.
inline constexpr std::size_t path_room = 4096;

// Where a path to be written leads, learnt through any symlinks before
// anything is written.
struct output_target {
    bool exists = false;  // the path leads to a file
    struct stat status {};  // that file's, when it exists
    // Whether the path is written by way of a temporary file: it leads to
    // a regular file, or to nothing yet (a dangling symlink included).
    bool replaced() const { return !exists || S_ISREG(status.st_mode); }
    file_identity identity() const { return {status.st_dev, status.st_ino}; }
};

// Fills `target` for `path`. Returns 0, or the errno of what failed other
// than for a missing file; `target.exists` then tells whether the path was
// found and only its file's status is unknown.
int inspect_output(const char* path, output_target& target);

// 0 when the file `target` found at `path` may be replaced, else the
// errno of the refusal: an existing regular file that the user may not
// write is refused, as cp refuses it, though its folder would let a
// rename replace it.
int may_replace(const char* path, const output_target& target);

// Closes a file that has been written: ::close, or in a test one that
// fails, as close does where a file system reports a write only then.
using close_function = int (*)(int fd);

// An output file written whole or not at all. One that replaces a regular
// file, or makes a new one, is written to a temporary file in the folder
// of the file the path leads to (through any symlinks, so that a symlink
// stays a symlink), made when the path is opened. Only a whole file is
// renamed onto the path: until then the path keeps what it held, and
// after a failure, or a signal, the temporary file is removed. Of two
// runs onto one path, the last rename wins; each leaves a whole file.
// Other hard links to the old file keep the old contents. A FIFO, a
// device or a terminal is opened and written in place.
//
// At most one output_file may be open at a time in a program, since the
// signal handler must find its temporary file in a fixed place.
class output_file {
public:
    // `temporary_prefix` starts the temporary file's name, as ".velmorn-".
    explicit output_file(const char* temporary_prefix) : temporary_prefix_(temporary_prefix) {}
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file() { abandon(); }

    // Opens the way to `path`, which `target` describes: makes the
    // temporary file, or opens the path in place (a FIFO waits for its
    // reader here, as any writer does). Returns 0 or the errno of the
    // failure; temporary_failed() then tells whether the temporary file
    // could not be made in folder().
    int open(const char* path, const output_target& target);

    // Writes `bytes` in full and finishes: a temporary file takes the mode
    // of the file it replaces and, where the process may give it away, its
    // owner (a new file 0666 less the umask), is made durable with fsync,
    // closed and renamed onto the target; a file in place is closed.
    // Returns 0 or the errno of the first failure, after which the
    // temporary file is gone.
    int commit(const void* bytes, std::size_t length, close_function close_file = ::close);

    // Closes the file without finishing it, removing the temporary file.
    void abandon();

    bool is_open() const { return fd_ >= 0; }
    bool temporary_failed() const { return temporary_failed_; }
    // The folder of the temporary file, when one was to be made.
    const char* folder() const { return folder_.data(); }

private:
    int open_temporary();
    int finish_temporary(const void* bytes, std::size_t length, close_function close_file);

    const char* temporary_prefix_;
    int fd_ = -1;
    bool replacing_ = false;
    bool temporary_failed_ = false;
    // The mode and owner the finished file takes.
    mode_t mode_ = 0;
    bool keep_owner_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    // The file the path leads to, which the rename replaces.
    std::array<char, path_room> target_{};
    std::array<char, path_room> folder_{};
};

}  // namespace velmorn
