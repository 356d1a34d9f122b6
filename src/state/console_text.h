// One line of console text, built from its pieces in a fixed buffer and
// written to a text_sink at once. It does what the printf conversions %ld,
// %d and %08lx would, without the cost of parsing a format at run time.
#pragma once

#include <array>
#include <cstdint>

#include "state/io_ports.h"

namespace velmorn {

class console_line {
public:
    console_line& text(const char* piece);
    // A signed value in decimal, a minus sign ahead of a negative one.
    console_line& decimal(std::int64_t value);
    // Eight lower-case hexadecimal digits, with leading zeros.
    console_line& hex8(std::uint32_t value);
    void write_to(text_sink& console) const;

private:
    void put(char character);
    // The longest line the program writes is about 60 characters.
    std::array<char, 128> characters_{};
    std::size_t length_ = 0;
};

}  // namespace velmorn
