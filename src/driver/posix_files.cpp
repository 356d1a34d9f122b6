#include "driver/posix_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velmorn {
namespace {

// The identity in `status`, when `stat_result`, the result of the stat
// that filled it, is 0. Returns 0, or the errno of the failed stat.
int identity_from(int stat_result, const struct stat& status, file_identity& identity) {
    if (stat_result != 0) return errno;
    identity = {status.st_dev, status.st_ino};
    return 0;
}

}  // namespace

int write_fully(int fd, const void* bytes, std::size_t length) {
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

int read_fully(int fd, void* bytes, std::size_t length, std::size_t& delivered) {
    auto* next = static_cast<std::uint8_t*>(bytes);
    delivered = 0;
    while (delivered < length) {
        const ssize_t got = ::read(fd, next + delivered, length - delivered);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        delivered += static_cast<std::size_t>(got);
    }
    return 0;
}

void stderr_text::write_text(const char* text, std::size_t length) { write_fully(STDERR_FILENO, text, length); }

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

}  // namespace velmorn
