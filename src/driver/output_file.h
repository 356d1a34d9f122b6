// An output file written whole or not at all, in one short step at the
// end, for velmorn and velmorn-view.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/fd_io.h"
#include "driver/output_target.h"

namespace velmorn {

// Closes a file that has been written: ::close, or in a test one that
// fails, as close does where a file system reports a write only then.
using close_function = int (*)(int fd);

// The two moments of a commit by rename at which a test may step in, as
// another program could: once the temporary file holds the bytes and has
// its name, and once that name has been found to lead to it, just before
// the rename. (A new file linked at its path whole has no such moments.)
enum class commit_stage : std::uint8_t { named, checked };
// In a test, what another program does at `stage` in `folder`, where the
// temporary file is `temporary_name`.
using commit_seam = void (*)(int folder, const char* temporary_name, commit_stage stage);

// How a commit ended.
enum class commit_failure : std::uint8_t {
    none,
    // A system call failed; the outcome's `error` says why. The path keeps
    // what it held.
    system,
    // Another file took the temporary file's name before the rename, and
    // stays; the path keeps what it held.
    temporary_replaced,
    // Just after the rename another file, or none, stood at the path.
    path_replaced,
    // The folder is append-only, and the new file could not be made
    // nameless and linked at the path whole, the one way it can be made
    // there; nothing was left in the folder.
    append_only_folder,
};

struct commit_outcome {
    commit_failure failure = commit_failure::none;
    int error = 0;
    bool ok() const { return failure == commit_failure::none; }
};

// The words after "cannot write PATH: " for a commit that failed.
std::string_view commit_failure_words(const commit_outcome& outcome);

// A file written whole or not at all. One that replaces a regular file,
// or makes a new one, is written at the very end: with the asynchronous
// signals that end a program held back, a temporary file is made in the
// folder of the file the path leads to (nameless where the file system
// allows it, O_TMPFILE), written, given its access, and put in place: a
// new file linked at the path whole, one that replaces a file given a
// name of its own and renamed onto it. Then the signals are let through
// again, and take their default action after the path holds a whole
// file. Nothing exists beside the target while the input is read.
// Only the program's own file is renamed: a temporary name that another
// file took is left to it. Of two runs onto one path, the last rename
// wins; each leaves a whole file. Other hard links to the old file keep
// the old contents. Durability across a power cut is left to the file
// system. In an append-only folder, where no name can be removed, a new
// file is only ever linked at the path whole, never given a name of its
// own. A FIFO, a device or a file reached through a magic link is opened
// when the path is, and written in place.
class output_file {
public:
    // `temporary_prefix` starts the temporary file's name, as ".velmorn-".
    explicit output_file(const char* temporary_prefix) : temporary_prefix_(temporary_prefix) {}
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Takes the way to `path` that check_output found: opens it in place,
    // or keeps its folder and learns the access of the file it replaces
    // (mode, owner, access ACL). Refuses a terminal opened in place, and a
    // path that cannot be opened or whose ACL cannot be read.
    output_check open(const char* path, output_target&& target);

    // Writes `bytes` in full and finishes the file. A file that replaces
    // another gets exactly the old one's access: its ACL copied or, where
    // it had none, any ACL the folder gave removed, its owner where the
    // process may give the file away, and its mode. A new file has the
    // mode 0666 less the umask, or what the folder's default ACL gives. A
    // file in place is closed, a regular one first cut to the new length.
    // `close_file` and `seam` are for tests.
    commit_outcome commit(const void* bytes, std::size_t length, close_function close_file = ::close,
                          commit_seam seam = nullptr);

    // Lets go of the path without writing it.
    void abandon();

    bool is_open() const { return in_place_.is_open() || folder_.is_open(); }

private:
    // The letters after the prefix that make a temporary file's name its own.
    static constexpr std::size_t random_letters = 6;
    // The largest extended attribute the kernel keeps.
    static constexpr std::size_t acl_room = 65536;

    commit_outcome commit_in_place(const void* bytes, std::size_t length, close_function close_file);
    commit_outcome commit_by_rename(const void* bytes, std::size_t length, close_function close_file,
                                    commit_seam seam);
    int make_temporary(bool& nameless);
    int fill_temporary(const void* bytes, std::size_t length);
    int make_named_temporary();
    template <typename Take>
    int take_a_free_name(Take take);
    int link_nameless(const char* name);
    int link_as_target();
    int give_name();
    int give_old_access();
    void remove_temporary();
    bool name_leads_to_own_file(const char* name) const;

    const char* temporary_prefix_;
    owned_descriptor in_place_;
    bool in_place_regular_ = false;
    owned_descriptor folder_;
    bool append_only_ = false;
    std::array<char, name_room> target_name_{};
    // The temporary file while a commit makes it, its identity, and its
    // name once it has one.
    owned_descriptor temporary_;
    file_identity temporary_identity_{};
    std::array<char, name_room> temporary_name_{};
    // The access the finished file takes where it replaces one.
    bool replacing_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    std::size_t acl_length_ = 0;
    std::array<char, acl_room> acl_;
};

}  // namespace velmorn
