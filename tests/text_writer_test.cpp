// The one writer of texts built in a buffer: it writes each kind of piece
// as printf would, hands a sink a text of any length whole, and without a
// sink keeps what fits and says that the rest did not. Every text built
// with it fits the room its callers make, the longest included.
#include "state/text_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "driver/error_line.h"
#include "memory_ports.h"

namespace velmorn::testing {
namespace {

TEST(TextWriter, WritesNumbersAndHexAsPrintfWould) {
    std::array<char, 160> buffer;
    text_writer out(buffer);
    for (const std::uint8_t byte : {0x00, 0x07, 0x0f, 0x10, 0xa0, 0xff}) out.hex_byte(byte).text(" ");
    out.hex(hex8{0}).text(" ").hex(hex8{0xa}).text(" ").hex(hex8{0xffffffff}).text(" ");
    out.number(0).text(" ").number(std::numeric_limits<std::int16_t>::min()).text(" ");
    out.number(std::numeric_limits<std::int64_t>::min()).text(" ").number(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(out.written(),
              "0x00 0x07 0x0f 0x10 0xa0 0xff 00000000 0000000a ffffffff 0 -32768 -9223372036854775808 "
              "18446744073709551615");
    EXPECT_FALSE(out.overflowed());
}

// Without a sink: what fits is kept, what does not is said to be missing,
// and nothing after it is written, so no text comes out cut and unmarked.
TEST(TextWriter, WithoutASinkKeepsWhatFitsAndSaysTheRestDidNot) {
    struct piece_case {
        const char* name;
        void (*write)(text_writer&);
        const char* kept;
    };
    const piece_case cases[] = {
        {"text", [](text_writer& out) { out.text("abcdefgh"); }, "abcde"},
        {"a hex byte across the end", [](text_writer& out) { out.text("abc").hex_byte(0xab); }, "abc0x"},
        {"a number across the end", [](text_writer& out) { out.text("ab").number(123456); }, "ab123"},
        {"eight hex digits across the end", [](text_writer& out) { out.hex(hex8{0x12345678}); }, "12345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<char, 5> small;
        text_writer out(small);
        c.write(out);
        EXPECT_EQ(out.written(), c.kept);
        EXPECT_TRUE(out.overflowed());
        out.text("z");
        EXPECT_EQ(out.written(), c.kept);
    }
    std::array<char, 5> exact;
    text_writer out(exact);
    EXPECT_EQ(out.text("abc").number(42).written(), "abc42");
    EXPECT_FALSE(out.overflowed());
}

// With a sink: the buffer goes to it whenever it fills, and the text
// arrives whole, in the order written.
TEST(TextWriter, WithASinkHandsOnATextOfAnyLengthWhole) {
    string_sink sink;
    std::array<char, 8> buffer;
    text_writer out(buffer, &sink);
    const std::string long_text(21, 't');
    out.text("ab").text(long_text).number(std::numeric_limits<std::uint64_t>::max()).hex(hex8{0xbeef});
    out.flush();
    EXPECT_EQ(sink.text(), "ab" + long_text + "18446744073709551615" + "0000beef");
    EXPECT_EQ(sink.writes(), 7);  // 51 characters in parts of 8
    EXPECT_FALSE(out.overflowed());
    out.flush();
    EXPECT_EQ(sink.writes(), 7);
}

// A warning line with the longest words a warning can have, over paths
// whose quoting takes the most room, fits warning_line_room whole: the
// line the web module builds in that room is the one the command writes.
TEST(TextWriter, TheLongestWarningLineFitsItsRoom) {
    const std::string what(warning_words_capacity, 'w'), fix(warning_words_capacity, 'f');
    const warning_record longest{warning_code::blank_page_from_one_gray, what, fix};
    std::string control_then_quote;
    for (int i = 0; i < 50; ++i) control_then_quote += "\x01'";
    for (const std::string& path : {std::string(100, '\x01'), control_then_quote, std::string(100, '\''),
                                   std::string(100, 'p'), std::string("\xc3"), std::string()}) {
        SCOPED_TRACE(path);
        string_sink errors;
        write_warning_line(errors, velmorn_program, path, longest);
        std::string room(warning_line_room(velmorn_program.size(), path.size()), '\0');
        text_writer out(room.data(), room.size());
        write_warning_line(out, velmorn_program, path, longest);
        EXPECT_FALSE(out.overflowed());
        EXPECT_EQ(out.written(), errors.text());
        EXPECT_EQ(errors.text().rfind("velmorn : ", 0), 0u);
        EXPECT_EQ(errors.text().substr(errors.text().size() - fix.size() - 3), "; " + fix + "\n");
    }
}

}  // namespace
}  // namespace velmorn::testing
