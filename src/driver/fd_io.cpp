#include "driver/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace velmorn {

int write_fully(int fd, const void* bytes, std::size_t length) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t put = ::write(fd, next, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? errno : EIO;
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

bool guard_standard_descriptors() {
    bool stdout_open = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) stdout_open = false;
        // open() takes the lowest free descriptor, which is this one.
        const int placeholder = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (placeholder != fd && placeholder >= 0) ::close(placeholder);
    }
    return stdout_open;
}

void ignore_signals_of_failed_writes() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

owned_descriptor& owned_descriptor::operator=(owned_descriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void owned_descriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int owned_descriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

}  // namespace velmorn
