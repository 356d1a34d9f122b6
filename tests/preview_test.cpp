// The conversion pass: preview lines, their widths, and what gets plotted.
#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "output/text_preview.h"
#include "page_buffer_bits.h"
#include "run_in_memory.h"

namespace velmorn::testing {
namespace {

std::vector<std::string> preview_lines(const std::string& console) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The preview starts after the fifth newline of the console output; the five lines before it
    // are dropped.
    for (int skip = 0; skip < 5; ++skip) start = console.find('\n', start) + 1;
    while (start < console.size()) {
        const auto end = console.find('\n', start);
        // The newline itself is left out, and an empty line is kept as an empty string, so a
        // picture of width 0 still counts its rows.
        lines.push_back(console.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(Preview, RampFromLightToDarkWithSpacesAtAndBelowZero) {
    const std::string expected = "        .:+*%@#";
    // Adding 7 turns a level into an index: -7 to 0 fall on the eight spaces, 1 on '.' at index 8
    // and 7 on '#' at index 14.
    for (int level = -7; level <= 7; ++level)
        EXPECT_EQ(preview_character(static_cast<tone_level>(level)), expected[static_cast<std::size_t>(level + 7)]) << level;
}

TEST(Preview, LineWidthsRowsAndPlottedPixels) {
    struct size_case {
        std::int32_t width, height;
        std::size_t lines, characters;
        int plotted;  // pixels, all black and so all bits of a 1-bit picture
    };
    // The preview stops at 79 columns but the plotted window at 102, both at 64 rows: a width of
    // 80 shows 79 characters yet plots all 80 pixels a row, and 103 plots 102. A zero or negative
    // height gives no lines and no bits.
    const size_case cases[] = {{200, 100, 64, 79, 102 * 64}, {80, 3, 3, 79, 80 * 3}, {79, 2, 2, 79, 79 * 2},
                               {5, 2, 2, 5, 10},             {103, 1, 1, 79, 102},   {0, 3, 3, 0, 0},
                               {4, 0, 0, 0, 0},              {4, -5, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        picture image = flat_picture(c.width, std::max(c.height, 0), 1, 0, {0x000000, 0xffffff});
        bmp_fields fields = fields_of(image);
        // The picture is built with no rows for a negative height, so the header gets the real
        // value only here.
        fields.biHeight = c.height;
        const auto run = run_in_memory(encode_bmp(image, fields));
        const auto lines = preview_lines(run.console);
        ASSERT_EQ(lines.size(), c.lines);
        for (const auto& line : lines) EXPECT_EQ(line, std::string(c.characters, '#'));
        EXPECT_EQ(bits_set(*run.state), c.plotted);
    }
}

TEST(Preview, FirstCharacterIsTheTopLeftPixel) {
    picture image = flat_picture(3, 2, 1, 1, {0x000000, 0xffffff});
    image.pixels[0] = 0;  // top-left black
    image.pixels[5] = 0;  // bottom-right black
    const auto run = run_in_memory(encode_bmp(image));
    EXPECT_EQ(preview_lines(run.console), (std::vector<std::string>{"#  ", "  #"}));
    // Both rows lie in page 0, where row 0 is the bit 1 and row 1 the bit 2.
    EXPECT_EQ(run.state->page_buffer[0][0], 1);
    EXPECT_EQ(run.state->page_buffer[0][2], 2);
}

TEST(Preview, GrayPictureShowsEveryLevel) {
    // 8-bit indices without a palette, 0 .. 255: full range, level_step 31.
    picture image = flat_picture(9, 1, 8, 0);
    // Steps of 31 lower the level by one each, from 7 at index 0 to 0 at 217; 217 and 255 both
    // show as spaces.
    image.pixels = {0, 31, 62, 93, 124, 155, 186, 217, 255};
    const auto run = run_in_memory(encode_bmp(image));
    EXPECT_EQ(preview_lines(run.console), (std::vector<std::string>{"#@%*+:.  "}));
}

}  // namespace
}  // namespace velmorn::testing
