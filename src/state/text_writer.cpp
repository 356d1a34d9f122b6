#include "state/text_writer.h"

#include <algorithm>

namespace velmorn {

text_writer& text_writer::hex(hex8 number) {
    std::array<char, 8> digits{};
    char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), number.value, 16).ptr;
    // std::to_chars leaves out leading zeros: its digits are moved to the
    // right of the eight places and the places left of them filled with '0'.
    const auto count = static_cast<std::size_t>(end - digits.data());
    std::copy_backward(digits.data(), end, digits.data() + digits.size());
    std::fill_n(digits.data(), digits.size() - count, '0');
    return text({digits.data(), digits.size()});
}

text_writer& text_writer::hex_byte(std::uint8_t byte) {
    std::array<char, 4> hex = {'0', 'x', '0', '0'};
    // One digit for a byte below 0x10, after the leading zero.
    char* const start = byte < 0x10 ? hex.data() + 3 : hex.data() + 2;
    std::to_chars(start, hex.data() + hex.size(), byte, 16);
    return text({hex.data(), hex.size()});
}

void text_writer::flush() {
    if (overflow_ != nullptr && used_ > 0) overflow_->write_text(buffer_, used_);
    used_ = 0;
}

text_writer& text_writer::text_in_parts(std::string_view words) {
    while (!words.empty()) {
        if (used_ == room_) {
            if (overflow_ == nullptr) {
                overflowed_ = true;
                return *this;
            }
            flush();
        }
        const std::size_t part = std::min(words.size(), room_ - used_);
        std::copy_n(words.data(), part, buffer_ + used_);
        used_ += part;
        words.remove_prefix(part);
    }
    return *this;
}

}  // namespace velmorn
