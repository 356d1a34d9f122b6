#include "driver/output_target.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "driver/error_line.h"
#include "driver/path_names.h"

namespace velmorn {
namespace {

// Linux's own bound on symlinks followed in one lookup: a chain of 40 is
// followed, one of 41 is not.
constexpr int most_symlinks_followed = 40;

output_check refuse(output_refusal refusal, int error = 0) { return {refusal, error}; }

// The identity in `status`, when `stat_result`, the result of the stat
// that filled it, is 0. Returns 0, or the errno of the failed stat.
int identity_from(int stat_result, const struct stat& status, file_identity& identity) {
    if (stat_result != 0) return errno;
    identity = {status.st_dev, status.st_ino};
    return 0;
}

// Copies `text` into `out` with its terminating zero. Returns 0, or
// ENAMETOOLONG when it does not fit.
template <std::size_t room>
int copy_text(std::array<char, room>& out, std::string_view text) {
    if (text.size() >= room) return ENAMETOOLONG;
    std::copy_n(text.data(), text.size(), out.data());
    out[text.size()] = '\0';
    return 0;
}

// Opens the folder `name`, relative to the folder `from` (or AT_FDCWD):
// for reading where the user may, so that its flags can be read, and
// otherwise only as a place (O_PATH), which needs no permission on it.
// Returns the descriptor, or -1 with errno set.
int open_folder(int from, const char* name) {
    const int fd = ::openat(from, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    return ::openat(from, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether the folder open as `folder` lies in the proc file system, where
// a symlink is a magic link: /proc/self/fd/N names what a descriptor holds.
bool lies_in_proc(int folder) {
    struct statfs system {};
    return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// Makes `folder_text`, the text of a link's own folder, the text of the
// folder that the link text's folder part `part` names: the part itself
// when it is absolute or the link lies in ".", else the two joined. Joined
// texts serve messages only, so one too long for the room is the part
// alone.
void name_next_folder(std::array<char, path_room>& folder_text, std::string_view part) {
    const std::string_view current = folder_text.data();
    const std::size_t slash = current == "/" ? 0 : 1;
    if (part.front() == '/' || current == "." || current.size() + slash + part.size() >= folder_text.size()) {
        copy_text(folder_text, part);
        return;
    }
    char* end = folder_text.data() + current.size();
    if (slash != 0) *end++ = '/';
    std::copy_n(part.data(), part.size(), end);
    end[part.size()] = '\0';
}

// Follows the symlinks of the last component of `path`, one at a time,
// each from the folder that holds it, as the kernel follows them: leaves
// target.folder holding the folder of the file the path leads to, or would
// make, and target.name its name there; `named` the identity of what that
// name holds, where it holds anything. `through_proc` tells whether a
// link followed lies in /proc, a magic link: there it stops, when the
// path leads to a file, which is then written in place.
output_check follow_last_symlinks(const char* path, output_target& target, bool& through_proc,
                                  std::optional<file_identity>& named) {
    through_proc = false;
    named.reset();
    if (copy_text(target.folder_text, folder_name(path)) != 0 || copy_text(target.name, base_name(path)) != 0)
        return refuse(output_refusal::cannot_create, ENAMETOOLONG);
    target.folder.reset(open_folder(AT_FDCWD, target.folder_text.data()));
    if (!target.folder.is_open()) return refuse(output_refusal::folder_refuses, errno);
    std::array<char, path_room>& link = target.link_text;
    for (int followed = 0;; ++followed) {
        struct stat entry {};
        if (::fstatat(target.folder.get(), target.name.data(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return {};
            return refuse(errno == EACCES ? output_refusal::folder_refuses : output_refusal::cannot_create, errno);
        }
        if (!S_ISLNK(entry.st_mode)) {
            named = file_identity{entry.st_dev, entry.st_ino};
            return {};
        }
        if (followed == most_symlinks_followed) return refuse(output_refusal::cannot_create, ELOOP);
        through_proc = through_proc || lies_in_proc(target.folder.get());
        if (through_proc && target.exists) return {};
        const ssize_t length = ::readlinkat(target.folder.get(), target.name.data(), link.data(), link.size());
        if (length < 0) return refuse(output_refusal::cannot_create, errno);
        if (static_cast<std::size_t>(length) >= link.size()) return refuse(output_refusal::cannot_create, ENAMETOOLONG);
        const std::string_view text(link.data(), static_cast<std::size_t>(length));
        if (copy_text(target.name, base_name(text)) != 0) return refuse(output_refusal::cannot_create, ENAMETOOLONG);
        const std::size_t slash = text.rfind('/');
        if (slash == std::string_view::npos) continue;  // in the same folder
        // The text's folder part, ended where its last slash stands ("/"
        // for a file at the root), opened from the link's own folder.
        const std::string_view part = folder_name(text);
        name_next_folder(target.folder_text, part);
        link[slash == 0 ? 1 : slash] = '\0';
        const int next = open_folder(text.front() == '/' ? AT_FDCWD : target.folder.get(), link.data());
        if (next < 0) return refuse(output_refusal::folder_refuses, errno);
        target.folder.reset(next);
    }
}

// Whether `named`, what the name that the symlinks led to holds, is the
// very file the kernel found by the path, and a file with a name: a magic
// link's text is no path, and a file replaced under a descriptor that
// holds it would take the holder's later writes with it.
bool names_the_file_found(const output_target& target, bool through_proc, const std::optional<file_identity>& named) {
    return !through_proc && target.status.st_nlink > 0 && named == target.identity();
}

// Whether another user's file is in a sticky folder of another user's,
// where a rename by this user would fail after the whole run.
bool is_kept_by_sticky_folder(const output_target& target) {
    const uid_t user = ::geteuid();
    if (user == 0 || target.status.st_uid == user) return false;
    struct stat folder {};
    return ::fstat(target.folder.get(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != user;
}

// Whether the file open as `fd` begins with "BM". Returns -1 with errno
// set where it cannot be read.
int begins_as_bitmap(int fd) {
    char start[2] = {};
    const ssize_t got = ::pread(fd, start, sizeof start, 0);
    if (got < 0) return -1;
    return got == 2 && start[0] == 'B' && start[1] == 'M' ? 1 : 0;
}

// Whether the file at `path` begins with "BM". A file that cannot be read
// cannot be told, and is not one.
bool begins_as_bitmap(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool bitmap = begins_as_bitmap(fd) == 1;
    ::close(fd);
    return bitmap;
}

// Whether the program's output may not replace the file of `identity`:
// the file it reads, or any file where the file it reads cannot be told.
output_check check_not_input(const output_policy& policy, const file_identity& identity) {
    if (policy.input != nullptr) {
        if (*policy.input == identity) return refuse(output_refusal::is_input);
    } else if (policy.input_error != 0) {
        return refuse(output_refusal::status_unknown, policy.input_error);
    }
    return {};
}

// Whether the held folder can take the file: the user may write and
// search it, on a file system that is not read-only. An append-only folder
// lets a file be made but neither renamed nor removed, so it takes only a
// new file made nameless (O_TMPFILE, tried here and gone again at once)
// and linked at its name whole: nothing there can be replaced, and no
// temporary name could be removed. Its flags can be read only where the
// folder could be opened for reading; elsewhere it passes for one that is
// not append-only.
output_check check_folder(output_target& target) {
    const int folder = target.folder.get();
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) return refuse(output_refusal::folder_refuses, errno);
    int flags = 0;
    target.append_only = ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    if (!target.append_only) return {};
    if (target.exists) return refuse(output_refusal::append_only_folder);
    const int nameless = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (nameless < 0) return refuse(output_refusal::append_only_folder);
    ::close(nameless);
    return {};
}

// The checks of a path that leads to an existing file, before its symlinks
// are followed: it is not the input, nor where the text goes, and the user
// may write it.
output_check check_existing(const char* path, const output_policy& policy, const output_target& target) {
    if (const output_check check = check_not_input(policy, target.identity()); check.refused()) return check;
    if (policy.guards_standard_output && is_where_stream_goes(target.status, STDOUT_FILENO))
        return refuse(output_refusal::where_standard_output_goes);
    if (is_where_stream_goes(target.status, STDERR_FILENO)) return refuse(output_refusal::where_standard_error_goes);
    if (S_ISREG(target.status.st_mode) && ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)
        return refuse(output_refusal::cannot_create, errno);
    return {};
}

// A device, a FIFO or a folder, written in place: a terminal is refused
// now, by a descriptor opened without waiting, and closed again.
output_check check_in_place(const char* path, const output_target& target) {
    if (!S_ISCHR(target.status.st_mode) || target.terminal_allowed) return {};
    output_check check;
    const int fd = open_in_place(path, target, check);
    if (fd >= 0) ::close(fd);
    return check;
}

}  // namespace

int identity_of(int fd, file_identity& identity) {
    struct stat status {};
    return identity_from(::fstat(fd, &status), status, identity);
}

int identity_of(const char* path, file_identity& identity) {
    struct stat status {};
    return identity_from(::stat(path, &status), status, identity);
}

int identity_of_entry(const char* path, file_identity& identity) {
    struct stat status {};
    return identity_from(::lstat(path, &status), status, identity);
}

bool is_where_stream_goes(const struct stat& status, int stream) {
    file_identity stream_file;
    if (identity_of(stream, stream_file) != 0 || stream_file != file_identity{status.st_dev, status.st_ino})
        return false;
    struct stat null_device {};
    return !(S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
             status.st_rdev == null_device.st_rdev);
}

output_check check_output(const char* path, const output_policy& policy, output_target& target) {
    target.exists = false;
    target.in_place = false;
    target.folder.reset();
    target.terminal_allowed = policy.terminal_allowed;
    target.append_only = false;
    target.name[0] = '\0';
    target.folder_text[0] = '\0';
    // No file has an empty name.
    if (path[0] == '\0') return refuse(output_refusal::cannot_create, ENOENT);
    // stat opens nothing: a FIFO does not wait for a reader, and a file the
    // user may not read is still found. It fails with EOVERFLOW for a file
    // that it finds but cannot tell.
    if (::stat(path, &target.status) == 0) {
        target.exists = true;
    } else if (errno == EOVERFLOW) {
        return refuse(output_refusal::status_unknown, errno);
    } else if (errno != ENOENT) {
        return refuse(output_refusal::cannot_create, errno);
    }
    if (target.exists) {
        if (const output_check check = check_existing(path, policy, target); check.refused()) return check;
        if (!S_ISREG(target.status.st_mode)) {
            target.in_place = true;
            return check_in_place(path, target);
        }
    }
    bool through_proc = false;
    std::optional<file_identity> named;
    if (const output_check check = follow_last_symlinks(path, target, through_proc, named); check.refused())
        return check;
    if (target.exists && !names_the_file_found(target, through_proc, named)) {
        target.in_place = true;
        target.folder.reset();
    }
    if (!target.in_place && target.name[0] == '\0') return refuse(output_refusal::cannot_create, EISDIR);
    if (target.exists && !target.in_place && is_kept_by_sticky_folder(target))
        return refuse(output_refusal::kept_by_sticky_folder);
    if (target.exists && begins_as_bitmap(path)) return refuse(output_refusal::is_bitmap);
    return target.in_place ? output_check{} : check_folder(target);
}

output_check check_standard_output(const output_policy& policy) {
    struct stat status {};
    // A descriptor without a file fails at the write, which says why.
    if (::fstat(STDOUT_FILENO, &status) != 0) return {};
    if (const output_check check = check_not_input(policy, {status.st_dev, status.st_ino}); check.refused())
        return check;
    if (S_ISREG(status.st_mode)) {
        // A descriptor open for writing alone is read by its magic link.
        int bitmap = begins_as_bitmap(STDOUT_FILENO);
        if (bitmap < 0 && errno == EBADF) bitmap = begins_as_bitmap("/proc/self/fd/1") ? 1 : 0;
        if (bitmap == 1) return refuse(output_refusal::is_bitmap);
    }
    if (!policy.terminal_allowed && ::isatty(STDOUT_FILENO) == 1) return refuse(output_refusal::is_terminal);
    return {};
}

bool report_shared_refusal(const complaints& complain, const char* path, const output_target& target,
                           const output_check& check) {
    switch (check.refusal) {
        case output_refusal::cannot_create:
            complain.failure("cannot create ", path, check.error);
            return true;
        case output_refusal::folder_refuses:
            complain.cannot_create(path, target.folder_text.data(), check.error);
            return true;
        case output_refusal::append_only_folder:
            complain.line()
                .text("cannot create ")
                .path(path)
                .text(": cannot make a temporary file in ")
                .path(target.folder_text.data())
                .text(": the folder is append-only, where a file can be made but neither renamed nor removed")
                .end();
            return true;
        case output_refusal::kept_by_sticky_folder:
            complain.line()
                .text("cannot create ")
                .path(path)
                .text(": the file belongs to another user, in a folder with the sticky bit, where only its owner "
                      "may replace it")
                .end();
            return true;
        default:
            return false;
    }
}

int open_in_place(const char* path, const output_target& target, output_check& check) {
    check = {};
    const bool fifo = S_ISFIFO(target.status.st_mode);
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_NONBLOCK));
    if (fd < 0) {
        check = refuse(output_refusal::cannot_create, errno);
        return -1;
    }
    if (!target.terminal_allowed && ::isatty(fd) == 1) {
        ::close(fd);
        check = refuse(output_refusal::is_terminal);
        return -1;
    }
    // Written as any file is, waiting where a device makes a writer wait.
    if (!fifo && ::fcntl(fd, F_SETFL, 0) != 0) {
        check = refuse(output_refusal::cannot_create, errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace velmorn
