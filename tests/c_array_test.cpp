// The C text of a page image: which paths ask for it, the array's name and
// the text itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "view/c_array.h"
#include "view/rnz_view.h"
#include "state/text_writer.h"

namespace velmorn::view {
namespace {

TEST(CArrayPath, OnlyANameEndingInDotHAsksForCText) {
    for (const char* path : {"logo.h", "LOGO.H", "a/b.h", ".h", "x.png.h"}) EXPECT_TRUE(names_a_c_header(path)) << path;
    for (const char* path : {"logo.png", "logo.hpp", "logo.hh", "logoh", "h", "-", "", "dir.h/logo", "logo.h "})
        EXPECT_FALSE(names_a_c_header(path)) << path;
}

TEST(CArrayName, IsMadeFromTheBaseNameWithoutItsLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"logo.h", "logo_rnz"},
        {"build/Logo Art.h", "Logo_Art_rnz"},
        {"4bit.h", "image_4bit_rnz"},
        {"logo.v2.h", "logo_v2_rnz"},
        {".h", "h_rnz"},
        {"dir/.h", "h_rnz"},
        {"__x__.h", "x_rnz"},
        {"s\xc3\xbc" "d ost.h", "s_d_ost_rnz"},  // each byte of the UTF-8 ü is another character
        {"a--b__c.h", "a_b_c_rnz"},
        {"LOGO.H", "LOGO_rnz"},
        {"v1.2/logo.h", "logo_rnz"},  // the folder's dot is not the extension's
        {"x..h", "x_rnz"},
        {"..h", "image_rnz"},
        {"___.h", "image_rnz"},
        {"-.h", "image_rnz"},
        {"9.h", "image_9_rnz"},
        {"_9lives.h", "image_9lives_rnz"},  // the digit leads once the underscore is trimmed
        {"noextension", "noextension_rnz"},
        // The ends of each range kept, and the characters just past them dropped.
        {"Zebra.h", "Zebra_rnz"},
        {"zebra.h", "zebra_rnz"},
        {"0ne.h", "image_0ne_rnz"},
        {"A@Z[a`z{0:9.h", "A_Z_a_z_0_9_rnz"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(c_array_name(path), name) << path;
}

// Over every short path from characters that could go wrong, the name is
// an identifier of C and C++ with no reserved form: a letter first, no
// "__", no '_' at either end but the one before "rnz".
TEST(CArrayName, IsAlwaysAnUnreservedIdentifier) {
    const std::string alphabet = "a9_ ./\xc3";
    const std::regex identifier("[A-Za-z][A-Za-z0-9]*(_[A-Za-z0-9]+)*_rnz");
    std::string path;
    for (std::size_t length = 0; length <= 4; ++length) {
        std::vector<std::size_t> digits(length, 0);
        for (bool more = true; more;) {
            path.clear();
            for (const std::size_t digit : digits) path += alphabet[digit];
            const std::string name = c_array_name(path + ".h");
            EXPECT_TRUE(std::regex_match(name, identifier)) << '"' << path << ".h\" gives " << name;
            more = false;
            for (std::size_t i = 0; i < length && !more; ++i) {
                if (++digits[i] < alphabet.size()) more = true;
                else digits[i] = 0;
            }
        }
    }
}

TEST(CArrayText, TwelveValuesALineAndNoCommaAfterTheLast) {
    std::vector<std::uint8_t> bytes(14);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 0x13);
    bytes[0] = 0xff;
    EXPECT_EQ(c_array_text("pic_rnz", bytes),
              "const unsigned char pic_rnz[14] = {\n"
              "    0xff, 0x13, 0x26, 0x39, 0x4c, 0x5f, 0x72, 0x85, 0x98, 0xab, 0xbe, 0xd1,\n"
              "    0xe4, 0xf7\n"
              "};\n");

    // A full last line ends the list without a line of its own.
    const std::vector<std::uint8_t> twelve(12, 0x0a);
    EXPECT_EQ(c_array_text("x_rnz", twelve),
              "const unsigned char x_rnz[12] = {\n"
              "    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a\n"
              "};\n");
    EXPECT_EQ(c_array_text("one_rnz", {0x00}), "const unsigned char one_rnz[1] = {\n    0x00\n};\n");
}

// The text of every length a page image could be cut to, and of both
// page images, against printf's, and within the room that
// c_array_text_room gives, which velmorn-view reserves before it reads.
TEST(CArrayText, IsPrintfsTextAndFitsItsRoomAtEveryLength) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 26; ++n) lengths.push_back(n);
    lengths.insert(lengths.end(), {143, 144, 145, rnz::mono.file_bytes(), rnz::gray.file_bytes()});
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
        std::string expected = "const unsigned char " + std::string("a_long_name_rnz") + "[" + std::to_string(length) +
                               "] = {\n";
        for (std::size_t i = 0; i < length; ++i) {
            char value[16];
            std::snprintf(value, sizeof value, "%s0x%02x", i == 0 ? "    " : i % 12 == 0 ? ",\n    " : ", ", bytes[i]);
            expected += value;
        }
        expected += "\n};\n";
        std::string room(c_array_text_room(15, length), '\0');
        text_writer out(room.data(), room.size());
        EXPECT_EQ(write_c_array_text("a_long_name_rnz", bytes, out), expected);
        EXPECT_FALSE(out.overflowed());
        EXPECT_EQ(c_array_text("a_long_name_rnz", bytes), expected);
    }
}

// The name of the longest form, "image_" before a digit and "_rnz" after,
// fits the room that c_array_name_room gives for the path.
TEST(CArrayName, FitsItsRoom) {
    for (const std::string path : {"9.h", "", ".h", "9", "dir/9x9x9.h", "a"}) {
        SCOPED_TRACE(path);
        std::string room(c_array_name_room(path.size()), '\0');
        text_writer out(room.data(), room.size());
        EXPECT_EQ(write_c_array_name(path, out), c_array_name(path));
        EXPECT_FALSE(out.overflowed());
    }
    EXPECT_EQ(c_array_name("dir/9x9x9.h"), "image_9x9x9_rnz");
}

// The longest refusal there is fits its room: the largest size and size
// words.
TEST(NotAPageImage, TheLongestWordsFitTheirRoom) {
    const std::vector<std::uint8_t> words(4, 0xff);
    refusal_room room;
    EXPECT_EQ(not_a_page_image(words, std::numeric_limits<std::uint64_t>::max(), true, room),
              "not an rnz page image: 18446744073709551615 bytes for 65535x65535; a page image is 820 bytes for "
              "102x64 or 7348 bytes for 306x192");
    EXPECT_EQ(not_a_page_image(words, 9000, false, room),
              "not an rnz page image: more than 7348 bytes for 65535x65535; a page image is 820 bytes for 102x64 or "
              "7348 bytes for 306x192");
    EXPECT_EQ(not_a_page_image({}, 0, true, room),
              "not an rnz page image: 0 bytes; a page image is 820 bytes for 102x64 or 7348 bytes for 306x192");
}

}  // namespace
}  // namespace velmorn::view
