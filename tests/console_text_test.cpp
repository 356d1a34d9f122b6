// Console lines: each kind of piece at the edges of its range.
#include <gtest/gtest.h>

#include "memory_ports.h"
#include "state/console_text.h"

namespace velmorn {
namespace {

// Sends the pieces through write_console_line into a fresh string_sink and returns what arrived,
// so an expectation sees the whole line and nothing left over from an earlier call.
template <typename... pieces>
std::string line_of(const pieces&... line_pieces) {
    string_sink console;
    write_console_line(console, line_pieces...);
    return console.text();
}

TEST(ConsoleLine, DecimalsAsPrintfWouldWriteThem) {
    // INT32_MIN has its own row because its magnitude, 2147483648, is one more than an
    // std::int32_t holds: negating the value before taking its digits would overflow.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0"},           {7, "7"},       {-1, "-1"},
        {10, "10"},         {-10, "-10"},   {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(line_of("<", value, ">"), std::string("<") + text + ">") << value;
    EXPECT_EQ(line_of(std::int16_t{INT16_MIN}, " ", std::int16_t{INT16_MAX}), "-32768 32767");
}

TEST(ConsoleLine, HexIsEightLowerCaseDigitsWithLeadingZeros) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00000000"},          {0xa, "0000000a"},        {0x00101010, "00101010"},
        {0x00ffffff, "00ffffff"}, {0x10000000, "10000000"}, {0xffffffff, "ffffffff"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(line_of("0x", hex8{value}, "\n"), std::string("0x") + text + "\n") << value;
}

TEST(ConsoleLine, PiecesFollowEachOtherInOneWrite) {
    string_sink console;
    write_console_line(console, " Min Palet 0x", hex8{0}, "  Max Palet 0x", hex8{0x00ffffff}, "\n");
    EXPECT_EQ(console.writes(), 1);
    EXPECT_EQ(console.text(), " Min Palet 0x00000000  Max Palet 0x00ffffff\n");
}

}  // namespace
}  // namespace velmorn
