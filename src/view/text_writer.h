// Text written into a buffer that the caller holds and that never grows,
// so that a run that reserved its memory up front allocates nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmorn::view {

class text_writer {
public:
    text_writer(char* buffer, std::size_t room) : buffer_(buffer), room_(room) {}

    text_writer& text(std::string_view words);
    // In decimal, by std::to_chars.
    text_writer& number(std::uint64_t value);
    // As printf's "0x%02x" writes it.
    text_writer& hex_byte(std::uint8_t byte);

    std::string_view written() const { return {buffer_, used_}; }
    // Whether anything was dropped for want of room: a caller that sized
    // the buffer by its bound never sees it.
    bool overflowed() const { return overflowed_; }

private:
    char* buffer_;
    std::size_t room_;
    std::size_t used_ = 0;
    bool overflowed_ = false;
};

}  // namespace velmorn::view
