/*
 * Appends text, decimal and hex to a fixed buffer: number and hex_byte format into a local array
 * and pass it to text, which alone advances used_ and cuts what does not fit.
 */
#include "view/text_writer.h"

#include <array>
#include <charconv>

namespace velmorn::view {

text_writer& text_writer::text(std::string_view words) {
    // used_ never exceeds room_, so the subtraction cannot wrap. With 2 bytes left, "0xab" is cut
    // to "0x".
    if (words.size() > room_ - used_) {
        overflowed_ = true;
        words = words.substr(0, room_ - used_);
    }
    words.copy(buffer_ + used_, words.size());
    used_ += words.size();
    return *this;
}

text_writer& text_writer::number(std::uint64_t value) {
    std::array<char, 20> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return text({digits.data(), static_cast<std::size_t>(written.ptr - digits.data())});
}

text_writer& text_writer::hex_byte(std::uint8_t byte) {
    std::array<char, 4> hex = {'0', 'x', '0', '0'};
    // One digit for a byte below 0x10, after the leading zero.
    char* const start = byte < 0x10 ? hex.data() + 3 : hex.data() + 2;
    std::to_chars(start, hex.data() + hex.size(), byte, 16);
    return text({hex.data(), hex.size()});
}

}  // namespace velmorn::view
