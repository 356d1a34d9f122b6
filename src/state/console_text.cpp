#include "state/console_text.h"

namespace velmorn {

void console_line::put(char character) {
    if (length_ < characters_.size()) characters_[length_++] = character;
}

console_line& console_line::text(const char* piece) {
    while (*piece != '\0') put(*piece++);
    return *this;
}

console_line& console_line::decimal(std::int64_t value) {
    // The magnitude in unsigned arithmetic, so the most negative value has one.
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        put('-');
        magnitude = ~magnitude + 1;
    }
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) put(digits[--count]);
    return *this;
}

console_line& console_line::hex8(std::uint32_t value) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4) put(hex_digits[(value >> shift) & 0xF]);
    return *this;
}

void console_line::write_to(text_sink& console) const { console.write_text(characters_.data(), length_); }

}  // namespace velmorn
