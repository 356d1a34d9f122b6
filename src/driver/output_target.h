// Where a path to be written leads, and whether a program may put its
// output there: learnt before anything is read or written, so that a
// refusal comes first. check_output says why a path is refused as a code;
// velmorn and velmorn-view each say it in their own words.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/fd_io.h"

namespace velmorn {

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

// The longest path handled, the terminating zero included, and the longest
// name of a file in a folder.
inline constexpr std::size_t path_room = 4096;
inline constexpr std::size_t name_room = 256;

// Why a path may not take a program's output.
enum class output_refusal : std::uint8_t {
    none,
    // The path cannot be written: its lookup failed (too many symlinks, a
    // folder that cannot be searched), it is an existing file the user may
    // not write (as cp refuses it), or it cannot be opened in place.
    // `error` says why.
    cannot_create,
    // The path leads to a file whose status cannot be had, or the file the
    // program reads has none: nothing tells the two apart. `error` says why.
    status_unknown,
    // The path leads to the file the program reads.
    is_input,
    // The path leads to where standard output goes, which carries text.
    where_standard_output_goes,
    // The path leads to where standard error goes, which carries the
    // error lines.
    where_standard_error_goes,
    // Another user's file in a folder with the sticky bit (as /tmp) that is
    // another user's too: only its owners may replace it, root aside.
    kept_by_sticky_folder,
    // An existing file that begins with "BM", a picture: `velmorn *.bmp`
    // gives the second of the pictures as the output path.
    is_bitmap,
    // A terminal, where binary output would show as garbage.
    is_terminal,
    // The folder that would take the file cannot take a new one: missing,
    // not writable or searchable, on a read-only file system. `error` says
    // why; output_target::folder_text names it.
    folder_refuses,
    // The folder is append-only (chattr +a): a file can be made there but
    // neither renamed onto another nor removed. Only a new file, made
    // nameless and linked at its path whole, can be written there: a file
    // that would be replaced, or a file system without nameless files,
    // is refused.
    append_only_folder,
};

struct output_check {
    output_refusal refusal = output_refusal::none;
    int error = 0;
    bool refused() const { return refusal != output_refusal::none; }
};

// What a program asks of its output path.
struct output_policy {
    // The file the program reads, which the output must never be. Where
    // its identity could not be had, `input` is null and `input_error`
    // says why: then no existing file can be told from it, and any is
    // refused. Both null and 0: there is no such file to guard.
    const file_identity* input = nullptr;
    int input_error = 0;
    // Whether the program prints its own text on standard output.
    bool guards_standard_output = false;
    // Whether the output is text, which may go to a terminal.
    bool terminal_allowed = false;
};

// Where a path leads, as check_output found it.
struct output_target {
    // Whether the path leads to a file, and that file's status, through
    // every symlink.
    bool exists = false;
    struct stat status {};
    // Whether the output is written in place, into what the path opens: a
    // FIFO, a device, or any file reached through a magic link of /proc,
    // such as /dev/stdout or /dev/fd/3, whose text names no file or
    // another one (a deleted file, a memfd, a file that a descriptor holds
    // and whose name another file may take). Otherwise it is written by a
    // rename onto `name` in `folder`.
    bool in_place = false;
    bool terminal_allowed = false;
    // Whether the folder is append-only, where the new file must be linked
    // at its name whole, with no name of its own first.
    bool append_only = false;
    // The folder that holds the file the path leads to once the symlinks
    // of its last component are followed, held open so that a folder moved
    // meanwhile still gets the file; and the file's name there.
    // Neither is cleared beforehand: check_output writes each before it is
    // read, so that a run touches no more of its stack than it needs.
    owned_descriptor folder;
    std::array<char, name_room> name;
    // That folder as the path and its symlinks name it, for messages.
    std::array<char, path_room> folder_text;
    // Room for the text of a symlink being followed.
    std::array<char, path_room> link_text;

    file_identity identity() const { return {status.st_dev, status.st_ino}; }
};

// Finds where `path` leads and whether the output asked for by `policy`
// may go there, before anything is written: refused in this order when it
// is the file read, where standard output or standard error goes, a file
// the user may not write, another user's in a sticky folder, a picture, a
// terminal, or in a folder that cannot take a new file, or that is
// append-only and cannot take this one whole in one step. The symlinks of
// the last component are followed one at a time, each from the folder of
// the link that holds it, at most 40 (then ELOOP), as the kernel follows
// them. Nothing is changed, and nothing made that outlives the call.
// `target` is a fresh one.
output_check check_output(const char* path, const output_policy& policy, output_target& target);

// Whether standard output, which a program writes as it stands where its
// output path is "-", may take the output asked for by `policy`: refused,
// as check_output refuses a path, when it is the file read, a regular file
// that begins as a BMP picture, or a terminal. Only is_input,
// status_unknown, is_bitmap and is_terminal are returned.
output_check check_standard_output(const output_policy& policy);

class complaints;

// Says, as a line of `complain`, a refusal that both programs word alike,
// each "cannot create PATH: ...": a path that cannot be written, a folder
// that cannot take a new file (named as output_target::folder_text gives
// it) or is append-only, another user's file in a sticky folder. Returns
// false and says nothing for the others, which each program words as its
// own.
bool report_shared_refusal(const complaints& complain, const char* path, const output_target& target,
                           const output_check& check);

// Opens `path`, which `target` found to be written in place, for writing:
// with O_NONBLOCK but for a FIFO, so that a terminal's line is never
// waited for, and a terminal refused unless target.terminal_allowed, by
// isatty on the descriptor opened. A FIFO waits for its reader here, as
// any writer does. Returns the descriptor, or -1 with the refusal in
// `check`.
int open_in_place(const char* path, const output_target& target, output_check& check);

}  // namespace velmorn
