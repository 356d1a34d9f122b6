#include "state/console_text.h"

namespace velmorn {

std::size_t write_decimal(std::int64_t value, char* out) {
    std::size_t written = 0;
    // The magnitude in unsigned arithmetic, so the most negative value has one.
    auto magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        out[written++] = '-';
        magnitude = ~magnitude + 1;
    }
    std::array<char, widest_decimal<std::uint64_t>> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) out[written++] = digits[--count];
    return written;
}

std::size_t write_hex8(std::uint32_t value, char* out) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::size_t written = 0;
    for (int shift = 28; shift >= 0; shift -= 4) out[written++] = hex_digits[(value >> shift) & 0xF];
    return written;
}

}  // namespace velmorn
