// What velmorn and velmorn-view both do with files on POSIX: write every
// byte of a buffer, and know a file by its identity, whatever name or
// descriptor leads to it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace velmorn {

// Writes all of `length` bytes, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed (EIO for one that wrote
// nothing).
inline int write_fully(int fd, const void* bytes, std::size_t length) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t put = ::write(fd, next, length);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return EIO;
        next += put;
        length -= static_cast<std::size_t>(put);
    }
    return 0;
}

// A file as the file system knows it: two names or descriptors lead to the
// same file exactly when both its device and its inode agree.
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_identity&) const = default;
};

// The identity in `status` when `stat_result`, the result of the stat
// that filled it, is 0. Returns 0, or the errno of the failed stat.
inline int identity_from(int stat_result, const struct stat& status, file_identity& identity) {
    if (stat_result != 0) return errno;
    identity = {status.st_dev, status.st_ino};
    return 0;
}

// Each fills `identity` and returns 0, or returns the errno of the stat
// that failed and leaves `identity` as it was.
// The file open as `fd`:
inline int identity_of(int fd, file_identity& identity) {
    struct stat status {};
    return identity_from(::fstat(fd, &status), status, identity);
}
// The file `path` leads to, through any symlinks:
inline int identity_of(const char* path, file_identity& identity) {
    struct stat status {};
    return identity_from(::stat(path, &status), status, identity);
}
// The directory entry `path` names itself, a symlink and not its target:
inline int identity_of_entry(const char* path, file_identity& identity) {
    struct stat status {};
    return identity_from(::lstat(path, &status), status, identity);
}

}  // namespace velmorn
