/*
 * Pads hexadecimal digits by way of a scratch array, as their count decides the zeros before them.
 */
#include "state/console_text.h"

#include <algorithm>

namespace velmorn::console_pieces {

char* put(char* out, hex8 number) {
    std::array<char, 8> digits{};
    char* const digits_end = std::to_chars(digits.data(), digits.data() + digits.size(), number.value, 16).ptr;
    const auto count = static_cast<std::size_t>(digits_end - digits.data());
    // 0x1f has two digits, so six zeros.
    out = std::fill_n(out, digits.size() - count, '0');
    return std::copy(digits.data(), digits_end, out);
}

}  // namespace velmorn::console_pieces
