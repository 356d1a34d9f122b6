// One line of console text, written from its pieces into one fixed buffer
// and handed to a text_sink at once. It does what the printf conversions
// %ld, %d and %08lx would, without the cost of parsing a format at run time:
//
//   write_console_line(console, " X width ", row_stride, " Y height ", biHeight, "\n");
//
// The pieces are string literals, signed integers (in decimal) and hex8
// values (eight hexadecimal digits). Each is written in place, straight
// into the buffer, with nothing copied from piece to piece.
//
// A line is never cut. Each piece counts for the most characters it can
// take: a literal's length, the widest decimal of a value's type, eight
// hexadecimal digits. A line whose pieces could add up to more than the
// buffer does not compile. The longest line the program writes is 70
// bytes, information line 2 at its widest:
//   " -32768 Planes 31 bitcount -2147483648 Colors -2147483648 used Colors\n"
// (by the types of its values alone it could reach 74).
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "state/io_ports.h"

namespace velmorn {

inline constexpr std::size_t console_line_capacity = 80;

// A value written as eight lower-case hexadecimal digits, leading zeros
// included.
struct hex8 {
    std::uint32_t value;
};

// The most characters a value of `integer` takes in decimal, its sign
// included.
template <std::integral integer>
inline constexpr std::size_t widest_decimal =
    std::numeric_limits<integer>::digits10 + 1 + (std::numeric_limits<integer>::is_signed ? 1 : 0);

namespace console_pieces {

// The most characters each kind of piece can write.
template <typename piece>
struct widest;
template <std::size_t size>
struct widest<char[size]> {
    static constexpr std::size_t characters = size - 1;  // the literal without its terminating zero
};
template <std::signed_integral integer>
struct widest<integer> {
    static constexpr std::size_t characters = widest_decimal<integer>;
};
template <>
struct widest<hex8> {
    static constexpr std::size_t characters = 8;
};

// Each writes its piece at `out` and returns the end of what it wrote. The
// caller has made room for widest<piece>::characters.
template <std::size_t size>
char* put(char* out, const char (&text)[size]) {
    for (std::size_t i = 0; i + 1 < size; ++i) *out++ = text[i];
    return out;
}

template <std::signed_integral integer>
char* put(char* out, integer value) {
    return std::to_chars(out, out + widest_decimal<integer>, value).ptr;
}

// std::to_chars leaves out leading zeros: the digits are written at the
// right of the eight places and the places left of them filled with '0'.
char* put(char* out, hex8 number);

}  // namespace console_pieces

template <typename... pieces>
void write_console_line(text_sink& console, const pieces&... line_pieces) {
    constexpr std::size_t longest = (console_pieces::widest<pieces>::characters + ... + 0);
    static_assert(longest <= console_line_capacity, "a console line could outgrow its buffer");
    std::array<char, console_line_capacity> characters;  // written up to `end`
    char* end = characters.data();
    ((end = console_pieces::put(end, line_pieces)), ...);
    console.write_text(characters.data(), static_cast<std::size_t>(end - characters.data()));
}

}  // namespace velmorn
