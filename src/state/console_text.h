// One line of console text, built from its pieces in a fixed buffer and
// written to a text_sink at once. It does what the printf conversions %ld,
// %d and %08lx would, without the cost of parsing a format at run time.
//
// A line is never cut. Each piece gives a line whose type counts the most
// characters the line can hold so far: a text's length, the widest decimal
// of a value's type, eight hexadecimal digits. A line that could outgrow
// the buffer does not compile. The longest line the program writes is 70
// bytes, information line 2 at its widest:
//   " -32768 Planes 31 bitcount -2147483648 Colors -2147483648 used Colors\n"
// (by the types of its values alone it could reach 74).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "state/io_ports.h"

namespace velmorn {

inline constexpr std::size_t console_line_capacity = 80;

// The most characters a value of `integer` takes in decimal, its sign
// included.
template <std::integral integer>
inline constexpr std::size_t widest_decimal =
    std::numeric_limits<integer>::digits10 + 1 + (std::numeric_limits<integer>::is_signed ? 1 : 0);

// Write `value` at `out` and return the characters written: in decimal,
// a minus sign first for a negative value, at most widest_decimal of its
// type; or as eight hexadecimal digits.
std::size_t write_decimal(std::int64_t value, char* out);
std::size_t write_hex8(std::uint32_t value, char* out);

template <std::size_t longest = 0>
class console_line {
    static_assert(longest <= console_line_capacity, "a console line could outgrow its buffer");

public:
    // A string literal, counted by its length.
    template <std::size_t size>
    console_line<longest + size - 1> text(const char (&piece)[size]) const {
        console_line<longest + size - 1> line = grown<longest + size - 1>();
        for (std::size_t i = 0; i + 1 < size; ++i) line.put(piece[i]);
        return line;
    }

    // A signed value in decimal, a minus sign ahead of a negative one.
    template <std::signed_integral integer>
    console_line<longest + widest_decimal<integer>> decimal(integer value) const {
        console_line<longest + widest_decimal<integer>> line = grown<longest + widest_decimal<integer>>();
        line.length_ += write_decimal(value, line.characters_.data() + line.length_);
        return line;
    }

    // Eight lower-case hexadecimal digits, with leading zeros.
    console_line<longest + 8> hex8(std::uint32_t value) const {
        console_line<longest + 8> line = grown<longest + 8>();
        line.length_ += write_hex8(value, line.characters_.data() + line.length_);
        return line;
    }

    void write_to(text_sink& console) const { console.write_text(characters_.data(), length_); }

private:
    template <std::size_t>
    friend class console_line;

    // This line's characters in a line that may hold more.
    template <std::size_t more>
    console_line<more> grown() const {
        console_line<more> line;
        line.characters_ = characters_;
        line.length_ = length_;
        return line;
    }

    // The types above keep every line within the buffer.
    void put(char character) { characters_[length_++] = character; }

    std::array<char, console_line_capacity> characters_{};
    std::size_t length_ = 0;
};

}  // namespace velmorn
