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
#include <string_view>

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

// The one standard error of the program, for its error lines.
inline stderr_text standard_error;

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

// Every signal whose default action ends the program (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGXCPU, the real-time signals and
// the rest, all but SIGKILL and SIGSTOP, which cannot be caught) still
// ends it by that signal, dumping core where the signal does, but first
// removes the temporary file of an output_file being written. A SIGPIPE
// that the program's own write provokes ends nothing: the write fails
// with EPIPE, for the caller to report. A signal ignored when the program
// starts stays ignored, and one a runtime handles already (a sanitizer's
// SIGSEGV) is left to it. SIGXFSZ is ignored, so that a file size limit is
// a write that fails with EFBIG. Call once, at the start: SIGPIPE and
// SIGXFSZ are set then, the other signals when a temporary file is first
// made, before it is.
void end_with_signals_removing_temporary_files();

// The longest path handled, the terminating zero included.
inline constexpr std::size_t path_room = 4096;

// Where a path to be written leads, learnt through any symlinks before
// anything is written.
struct output_target {
    bool exists = false;  // the path leads to a file
    struct stat status {};  // that file's, when it exists
    // The path with the symlinks of its last component followed as their
    // text reads: the file a rename replaces, or the one to be made. Or
    // the errno of following them, when that failed.
    std::array<char, path_room> resolved{};
    int resolve_error = 0;
    // Whether that text leads to the very file the path leads to, a file
    // with a name. Not so for a magic link of /proc, as /dev/stdout or
    // /dev/fd/3 give, whose text names no file the kernel would find by
    // it (a deleted file, a memfd, "pipe:[...]"), nor for a file deleted
    // while held open: no file is ever made from such a text.
    bool path_names_it = true;
    // Whether the path is written by way of a temporary file: it leads to
    // a regular file that its text names, or to nothing yet (a dangling
    // symlink included). Anything else is written in place.
    bool replaced() const { return !exists || (S_ISREG(status.st_mode) && path_names_it); }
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

// Whether the existing file of `target`, to be replaced by a rename, is
// another user's in a folder with the sticky bit (as /tmp has) that is
// another user's too: there only the owners may replace it, root aside,
// and the rename would fail after the whole run.
bool is_kept_by_sticky_folder(const output_target& target);
inline constexpr std::string_view kept_by_sticky_folder_words =
    "the file belongs to another user, in a folder with the sticky bit, where only its owner may replace it";

// Whether the file at `path` begins with "BM": a picture given as the
// output path, as `velmorn *.bmp` gives the second of the pictures. A file
// that cannot be read cannot be told, and is not one.
bool begins_as_bitmap(const char* path);

// Closes a file that has been written: ::close, or in a test one that
// fails, as close does where a file system reports a write only then.
using close_function = int (*)(int fd);

// An output file written whole or not at all. One that replaces a regular
// file, or makes a new one, is written to a temporary file in the folder
// of the file the path leads to (through any symlinks, so that a symlink
// stays a symlink), made when the path is opened. The folder is held open,
// and the temporary file made, renamed and removed in it, so that a folder
// moved during the run gets the file all the same and keeps no temporary
// file. Only a whole file is renamed onto the path: until then the path
// keeps what it held, and after a failure, or a signal, the temporary file
// is removed. Of two runs onto one path, the last rename wins; each leaves
// a whole file. Other hard links to the old file keep the old contents. A
// FIFO, a device or a terminal is opened and written in place, and so is a
// file reached through a magic link (output_target::path_names_it).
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
    // closed and renamed onto the target; a file in place is closed, a
    // regular one first cut to the new length.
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
    // The letters after the prefix that make a temporary file's name its own.
    static constexpr std::size_t random_letters = 6;

    int open_temporary();
    int make_temporary(std::string_view prefix);
    int finish_temporary(const void* bytes, std::size_t length, close_function close_file);
    void close_folder();

    const char* temporary_prefix_;
    int fd_ = -1;
    int folder_fd_ = -1;
    bool replacing_ = false;
    bool in_place_file_ = false;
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
