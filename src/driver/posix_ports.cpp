#include "driver/posix_ports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/error_line.h"
#include "driver/fd_io.h"

namespace velmorn {

std::size_t fd_source::read_at(std::uint64_t offset, std::uint8_t* destination, std::size_t count) {
    if (error_ != 0) return 0;
    if (is_stream_) return read_stream(offset, destination, count);
    std::size_t delivered = 0;
    while (delivered < count) {
        const ssize_t got = ::pread(fd_, destination + delivered, count - delivered,
                                    static_cast<off_t>(offset + delivered));
        if (got > 0) {
            delivered += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == ESPIPE && delivered == 0) {
            // The first pread finds out whether the descriptor can seek; later calls then go
            // straight to read_stream.
            is_stream_ = true;
            return read_stream(offset, destination, count);
        } else {
            error_ = errno;
            break;
        }
    }
    return delivered;
}

std::size_t fd_source::read_stream(std::uint64_t offset, std::uint8_t* destination, std::size_t count) {
    if (offset < stream_position_) return 0;
    std::array<std::uint8_t, 4096> discard{};
    // Skips by reading: from position 100 to offset 5000 the gap is 4900, taken as at most 4096
    // bytes, then the rest.
    while (stream_position_ < offset) {
        const std::uint64_t gap = offset - stream_position_;
        const ssize_t got = ::read(fd_, discard.data(), gap < discard.size() ? gap : discard.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error_ = errno;
        if (got <= 0) return 0;
        stream_position_ += static_cast<std::uint64_t>(got);
    }
    std::size_t delivered = 0;
    error_ = read_fully(fd_, destination, count, delivered);
    // Bytes that arrived before a failure still count, keeping the position true to the
    // descriptor.
    stream_position_ += delivered;
    return delivered;
}

void stdout_console::write_text(const char* text, std::size_t length) {
    while (length > 0) {
        // Flushes only when more text is waiting, so exactly 8192 bytes stay buffered.
        if (used_ == buffer_.size()) flush();
        const std::size_t room = buffer_.size() - used_;
        const std::size_t part = length < room ? length : room;
        std::memcpy(buffer_.data() + used_, text, part);
        used_ += part;
        text += part;
        length -= part;
    }
}

void stdout_console::flush() {
    if (used_ > 0 && error_ == 0) error_ = write_fully(STDOUT_FILENO, buffer_.data(), used_);
    // Emptied even after a failure, else write_text would find no room and loop forever.
    used_ = 0;
}

void warning_lines::take_warning(const warning_record& warning) {
    console_.flush();
    stderr_text errors;
    write_warning_line(errors, velmorn_program, bitmap_path_, warning);
}

void rnz_file_sink::write_page_image(const std::uint8_t* bytes, std::size_t length) {
    outcome_ = file_.commit(bytes, length);
}

}  // namespace velmorn
