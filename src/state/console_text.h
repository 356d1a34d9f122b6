// One line of console text, written from its pieces into one fixed buffer
// and handed to a text_sink at once. It does what the printf conversions
// %ld, %d and %08lx would, without the cost of parsing a format at run time:
//
//   write_console_line(console, " X width ", row_stride, " Y height ", biHeight, "\n");
//
// The pieces are string literals, signed integers (in decimal) and hex8
// values (eight hexadecimal digits), written by the text_writer straight
// into the buffer.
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
#include <concepts>
#include <cstddef>
#include <type_traits>

#include "state/io_ports.h"
#include "state/text_writer.h"

namespace velmorn {

inline constexpr std::size_t console_line_capacity = 80;

template <typename... pieces>
    requires((std::is_array_v<pieces> || std::signed_integral<pieces> || std::same_as<pieces, hex8>) && ...)
void write_console_line(text_sink& console, const pieces&... line_pieces) {
    static_assert(longest_text<pieces...> <= console_line_capacity, "a console line could outgrow its buffer");
    std::array<char, console_line_capacity> characters;  // written up to what the writer holds
    text_writer line(characters);
    write_pieces(line, line_pieces...);
    const std::string_view written = line.written();
    console.write_text(written.data(), written.size());
}

}  // namespace velmorn
