// The gray range of the window and the level of each pixel.
#include <gtest/gtest.h>

#include "bitmap/pixel_fetch.h"
#include "bmp_builder.h"
#include "run_in_memory.h"
#include "tone/tone_mapping.h"

namespace velmorn::testing {
namespace {

std::string range_line(const std::string& console) {
    const auto start = console.find(" Min Palet");
    return console.substr(start, console.find('\n', start) + 1 - start);
}

// Levels of row 0 of a finished run, x = 0 .. count - 1.
std::vector<int> row_levels(const memory_run& run, int count) {
    std::vector<int> levels;
    for (std::size_t x = 0; x < static_cast<std::size_t>(count); ++x)
        levels.push_back(tone_level_of(*run.state, gray_row(*run.state, 0)[x]));
    return levels;
}

picture gray_row_picture(std::int16_t bits, std::vector<std::uint32_t> values, std::vector<std::uint32_t> palette) {
    picture image = flat_picture(static_cast<std::int32_t>(values.size()), 1, bits, 0, std::move(palette));
    image.pixels = std::move(values);
    return image;
}

// The file of `image` with its header's width and height replaced.
std::vector<std::uint8_t> resized(const picture& image, std::int32_t width, std::int32_t height) {
    bmp_fields fields = fields_of(image);
    fields.biWidth = width;
    fields.biHeight = height;
    return encode_bmp(image, fields);
}

TEST(GrayRange, ScannedWindowsSetMinMaxAndStep) {
    struct range_case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::uint32_t min_gray, max_gray;
        std::int16_t level_step;
    };
    // Pixels that a window of no column or no row would hold, were they
    // scanned: a dark and a light gray, and 8-bit indices 50 and 60.
    const picture grays = gray_row_picture(24, {0x202020, 0xc0c0c0}, {});
    const picture indices = gray_row_picture(8, {50, 60}, {});
    // An empty window has no darkest or lightest pixel: min_gray 0 and
    // max_gray white, as a black window has.
    const range_case cases[] = {
        {"black and white 24-bit", encode_bmp(gray_row_picture(24, {0, 0xffffff}, {})), 0, 0xffffff, 31},
        {"black only", encode_bmp(gray_row_picture(24, {0, 0}, {})), 0, 0xffffff, 31},
        {"grays 16 to 32", encode_bmp(gray_row_picture(8, {16, 32, 24}, {})), 0x10, 0x20, 2},
        {"8-bit indices without palette", encode_bmp(gray_row_picture(8, {10, 200, 33}, {})), 0x0a, 0xc8, 23},
        {"1-bit without palette", encode_bmp(gray_row_picture(1, {0, 1}, {})), 0, 1, 0},
        {"flat mid gray", encode_bmp(gray_row_picture(24, {0x808080, 0x808080}, {})), 0x007f7f7f, 0x007f7f7f, 0},
        {"no row: height 0", encode_bmp(flat_picture(4, 0, 24, 0)), 0, 0xffffff, 31},
        {"no row: height 0, grays stored", resized(grays, 2, 0), 0, 0xffffff, 31},
        {"no row: top-down", resized(grays, 2, -1), 0, 0xffffff, 31},
        {"no column: width 0", resized(grays, 0, 1), 0, 0xffffff, 31},
        {"no column: negative width", resized(grays, -2, 1), 0, 0xffffff, 31},
        {"no column: width 0, indices", resized(indices, 0, 1), 0, 0xffffff, 31},
        {"no row: height 0, indices", resized(indices, 2, 0), 0, 0xffffff, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_in_memory(c.file);
        EXPECT_EQ(run.state->range.min_gray, c.min_gray);
        EXPECT_EQ(run.state->range.max_gray, c.max_gray);
        EXPECT_EQ(run.state->range.level_step, c.level_step);
        char expected[64];
        std::snprintf(expected, sizeof expected, " Min Palet 0x%08x  Max Palet 0x%08x\n", c.min_gray, c.max_gray);
        EXPECT_EQ(range_line(run.console), expected);
    }
}

TEST(GrayRange, ScanCoversOnlyTheConvertedWindow) {
    // A 3-pixel 8-bit row is stored in 4 bytes; its fill byte is index 0,
    // and the palette makes index 0 black. Pixels past column 101 of a wide
    // picture are read but not converted. Neither may widen the range.
    picture narrow = gray_row_picture(8, {1, 2, 1}, {0x000000, 0x808080, 0xffffff});
    auto run = run_in_memory(encode_bmp(narrow));
    EXPECT_EQ(run.state->range.min_gray, gray_of(0x808080));
    EXPECT_EQ(run.state->range.max_gray, 0x00ffffffu);

    picture wide = flat_picture(104, 1, 24, 0x808080);
    wide.pixels[102] = 0;
    wide.pixels[103] = 0xffffff;
    wide.pixels[5] = 0xc0c0c0;
    run = run_in_memory(encode_bmp(wide));
    EXPECT_EQ(run.state->range.min_gray, gray_of(0x808080));
    EXPECT_EQ(run.state->range.max_gray, gray_of(0xc0c0c0));
}

TEST(GrayRange, TheLastConvertedPixelIsScannedAndNothingBeyondIt) {
    // Mid gray everywhere but the last pixel of the window, bottom row,
    // rightmost column, which alone is darker or lighter. Windows narrower
    // than a plane are scanned row by row, full-width ones as one run.
    for (const std::int32_t width : {101, 102, 104}) {
        for (const std::int32_t height : {1, 2, 64, 70}) {
            for (const std::uint32_t odd_one : {0x202020u, 0xe0e0e0u}) {
                SCOPED_TRACE(::testing::Message() << width << "x" << height << " " << std::hex << odd_one);
                picture image = flat_picture(width, height, 24, 0x808080);
                const std::int32_t last_x = std::min(width, 102) - 1, last_y = std::min(height, 64) - 1;
                image.pixels[static_cast<std::size_t>(last_y * width + last_x)] = odd_one;
                const auto run = run_in_memory(encode_bmp(image));
                const gray_value odd = gray_of(odd_one), mid = gray_of(0x808080);
                EXPECT_EQ(run.state->range.min_gray, std::min(odd, mid));
                EXPECT_EQ(run.state->range.max_gray, std::max(odd, mid));
            }
        }
    }
}

TEST(GrayRange, OnlyTwoColoursUsedFixesTheFullRangeWithoutScanning) {
    // Mid grays only, so that a scan finds a range of its own. The fixed
    // range ignores them: the full scale, level 7 - y / 31, whatever the
    // depth.
    const std::vector<std::uint32_t> colours = {0x606060, 0x808080, 0xa0a0a0};
    for (std::int16_t bits : {4, 8, 24}) {
        SCOPED_TRACE(bits);
        picture image = bits == 24 ? gray_row_picture(24, colours, {}) : gray_row_picture(bits, {0, 1, 2}, colours);
        image.clr_used = 2;
        const auto run = run_in_memory(encode_bmp(image));
        EXPECT_EQ(range_line(run.console), " Min Palet 0x00000000  Max Palet 0x00ffffff\n");
        EXPECT_EQ(run.state->range.level_step, 31);
        EXPECT_EQ(row_levels(run, 3), (std::vector<int>{4, 3, 2}));
    }
    // Any other count of colours used is scanned. Indices 96, 128 and 160
    // of a file without a palette: a range of 64, step 8, so 96 gets 7,
    // 128 (4 steps above) 3 and 160 (8 steps) -1; on the full scale they
    // would get 7 - 3, 7 - 4 and 7 - 5.
    for (const std::int32_t clr_used : {2, 0, 1, 3, 16, 256, -2}) {
        SCOPED_TRACE(clr_used);
        picture image = gray_row_picture(8, {96, 128, 160}, {});
        image.clr_used = clr_used;
        const auto run = run_in_memory(encode_bmp(image));
        if (clr_used == 2) {
            EXPECT_EQ(range_line(run.console), " Min Palet 0x00000000  Max Palet 0x00ffffff\n");
            EXPECT_EQ(row_levels(run, 3), (std::vector<int>{4, 3, 2}));
        } else {
            EXPECT_EQ(range_line(run.console), " Min Palet 0x00000060  Max Palet 0x000000a0\n");
            EXPECT_EQ(run.state->range.level_step, 8);
            EXPECT_EQ(row_levels(run, 3), (std::vector<int>{7, 3, -1}));
        }
    }
}

TEST(ToneLevels, GeneralRuleStretchesOverTheRange) {
    // Indices of a file without a palette serve as exact grays.
    // Grays 16 .. 32 with level_step 2.
    picture image = gray_row_picture(8, {}, {});
    image.width = 17;
    for (std::uint32_t y = 16; y <= 32; ++y) image.pixels.push_back(y);
    const auto run = run_in_memory(encode_bmp(image));
    EXPECT_EQ(row_levels(run, 17), (std::vector<int>{7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0, -1}));

    // A range of 15 steps: level_step 1, and the brightest pixel at -8.
    const auto narrow = run_in_memory(encode_bmp(gray_row_picture(8, {100, 115}, {})));
    EXPECT_EQ(row_levels(narrow, 2), (std::vector<int>{7, -8}));

    // Indices 10 .. 200 of a file without a palette: level_step 23.
    const auto indices = run_in_memory(encode_bmp(gray_row_picture(8, {10, 33, 170, 171, 200}, {})));
    EXPECT_EQ(row_levels(indices, 5), (std::vector<int>{7, 6, 1, 0, -1}));
}

TEST(ToneLevels, FullRangeTable) {
    picture image = gray_row_picture(8, {}, {});
    const std::pair<std::uint32_t, int> table[] = {{0, 7},   {30, 7},  {31, 6},  {61, 6},  {62, 5},  {92, 5},
                                                   {93, 4},  {123, 4}, {124, 3}, {154, 3}, {155, 2}, {185, 2},
                                                   {186, 1}, {216, 1}, {217, 0}, {247, 0}, {248, -1}, {255, -1}};
    for (auto [y, level] : table) image.pixels.push_back(y);
    image.width = static_cast<std::int32_t>(image.pixels.size());
    const auto run = run_in_memory(encode_bmp(image));
    ASSERT_EQ(run.state->range.level_step, 31);
    const auto levels = row_levels(run, static_cast<int>(std::size(table)));
    for (std::size_t x = 0; x < std::size(table); ++x) EXPECT_EQ(levels[x], table[x].second) << table[x].first;
}

TEST(ToneLevels, NarrowWindowsTakeTheAbsoluteScaleInsteadOfDividingByZero) {
    struct flat_case {
        std::uint32_t colour;
        int level;
    };
    // One colour each: white (255), mid gray (127), dark gray (15 or 16).
    const flat_case cases[] = {{0xffffff, -1}, {0x808080, 3}, {0x101010, 7}};
    for (const auto& c : cases) {
        const auto run = run_in_memory(encode_bmp(flat_picture(3, 2, 24, c.colour)));
        EXPECT_EQ(run.state->range.level_step, 0);
        EXPECT_EQ(tone_level_of(*run.state, gray_row(*run.state, 1)[2]), c.level) << std::hex << c.colour;
    }
    const auto close = run_in_memory(encode_bmp(gray_row_picture(8, {200, 203}, {})));
    EXPECT_EQ(row_levels(close, 2), (std::vector<int>{1, 1}));  // 200 / 31 = 6, 203 / 31 = 6
}

TEST(ToneLevels, TakeTheLowByteOfTheDifferenceFromTheDarkestGray) {
    // A level is 7 less the number of whole steps that the low byte of
    // (gray - min_gray) holds, the difference wrapping below min_gray. A
    // luminance y arrives as y * 0x10101 and an index bare, and both give
    // the same level.
    struct level_case {
        std::uint32_t min_gray;
        std::int16_t step;
        std::uint8_t gray;  // the luminance or the index
        int level;
    };
    const level_case cases[] = {
        {0, 31, 77, 5},      // 77 = 2 steps of 31 and 15
        {0, 31, 255, -1},    // 255 = 8 steps and 7
        {77, 31, 107, 7},    // 30 above: no whole step
        {77, 31, 108, 6},    // 31 above: one step
        {77, 31, 76, -1},    // one below wraps to 255: 8 steps
        {77, 1, 78, 6},      // 1 step of 1
        {77, 1, 92, -8},     // 15 steps of 1
        {10, 23, 170, 1},    // 160 above = 6 steps of 23 and 22
        {10, 23, 171, 0},    // 161 above = 7 steps
        {10, 23, 200, -1},   // 190 above = 8 steps and 6
        {10, 23, 9, -4},     // one below wraps to 255: 11 steps and 2
        {200, 7, 0, -1},     // 200 below wraps to 56: 8 steps
        {0, 2, 255, -120},   // 127 steps of 2
    };
    auto state = std::make_unique<conversion_state>();
    state->colour_count = 256;
    for (const auto& c : cases) {
        for (const bool as_luminance : {true, false}) {
            const std::uint32_t scale = as_luminance ? 0x10101u : 1u;
            state->range = gray_range{c.min_gray * scale, 0xffffff, c.step};
            EXPECT_EQ(tone_level_of(*state, c.gray * scale), c.level)
                << "min " << c.min_gray << " step " << c.step << " gray " << int{c.gray}
                << (as_luminance ? " as luminance" : " as index");
        }
    }
}

TEST(ToneLevels, TwoLevelRuleForOneBitPictures) {
    // Black entry 0, white entry 1: fetch gives 0 only for the black.
    picture image = gray_row_picture(1, {0, 1, 0}, {0x000000, 0xffffff});
    image.clr_used = 2;
    auto run = run_in_memory(encode_bmp(image));
    EXPECT_EQ(row_levels(run, 3), (std::vector<int>{7, 0, 7}));
    // Without a palette the bare values 0 and 1 make level_step 0; nothing divides.
    run = run_in_memory(encode_bmp(gray_row_picture(1, {0, 1}, {})));
    EXPECT_EQ(row_levels(run, 2), (std::vector<int>{7, 0}));
}

}  // namespace
}  // namespace velmorn::testing
