#include "view/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/posix_files.h"

namespace velmorn::view {
namespace {

// Linux's own bound on symlinks followed in one lookup.
constexpr int most_symlinks_followed = 40;

std::string system_error(int error) { return std::strerror(error); }

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with every symlink along its last component followed; a
// dangling symlink leads to the path it names. Empty, with errno set, on
// a loop or an unreadable link.
std::string resolve_symlinks(std::string path) {
    for (int hop = 0; hop < most_symlinks_followed; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) return {};
        const std::string link(target, static_cast<std::size_t>(length));
        path = !link.empty() && link.front() == '/' ? link : directory_of(path) + "/" + link;
    }
    errno = ELOOP;
    return {};
}

std::string write_in_place(const std::string& path, const std::vector<std::uint8_t>& bytes, close_function close_file) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    int error = write_fully(fd, bytes.data(), bytes.size());
    if (close_file(fd) != 0 && error == 0) error = errno;
    return error == 0 ? std::string() : system_error(error);
}

mode_t creation_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Who the new file belongs to and its permission bits: an existing
// target's, or the caller's with 0666 less the umask for a new one.
struct file_ownership {
    mode_t mode;
    bool keep_owner;
    uid_t owner;
    gid_t group;
};

// Fills the temporary file and renames it onto `target`. The owner is
// kept where the caller may give the file away; where not, the file is
// the caller's, as with any program that replaces a file.
int fill_and_rename(int fd, const std::string& temporary, const std::string& target, const file_ownership& ownership,
                    const std::vector<std::uint8_t>& bytes, close_function close_file) {
    if (ownership.keep_owner && ::fchown(fd, ownership.owner, ownership.group) != 0) errno = 0;
    int error = ::fchmod(fd, ownership.mode) != 0 ? errno : 0;
    if (error == 0) error = write_fully(fd, bytes.data(), bytes.size());
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (close_file(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    return error;
}

std::string replace_regular_file(const std::string& target, const file_ownership& ownership,
                                 const std::vector<std::uint8_t>& bytes, close_function close_file) {
    std::string temporary = directory_of(target) + "/.velmorn-view-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return system_error(errno);
    const int error = fill_and_rename(fd, temporary, target, ownership, bytes, close_file);
    if (error == 0) return {};
    ::unlink(temporary.c_str());
    return system_error(error);
}

}  // namespace

std::string write_output_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                              close_function close_file) {
    if (path == "-") {
        const int error = write_fully(STDOUT_FILENO, bytes.data(), bytes.size());
        return error == 0 ? std::string() : system_error(error);
    }
    const std::string target = resolve_symlinks(path);
    if (target.empty()) return system_error(errno);
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return write_in_place(target, bytes, close_file);
        return replace_regular_file(target, {status.st_mode & 07777, true, status.st_uid, status.st_gid}, bytes,
                                    close_file);
    }
    if (errno != ENOENT) return system_error(errno);
    return replace_regular_file(target, {creation_mode(), false, 0, 0}, bytes, close_file);
}

}  // namespace velmorn::view
