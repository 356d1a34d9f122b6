// Every input of the fuzzer's seed corpus, run in memory: odd headers at
// every depth, the encoder fixtures, and any input the fuzzer once failed
// on, which is added to the corpus so that this test keeps it fixed. Each
// has its expected end, worked out from its header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <cstdio>
#include <sstream>

#include "run_in_memory.h"
#include "state/rnz_format.h"

namespace velmorn::testing {
namespace {

namespace fs = std::filesystem;

enum class page { none, mono, gray };

// The numbers of information lines 1 to 4, biPlanes being 1 in every seed.
struct information {
    long long width, height, palettes, bits, colours, used, row_stride, row_bytes, rows;
};

struct seed_end {
    run_outcome outcome;
    information numbers;  // of a complete run
    // The range line, where the header alone decides it; else empty.
    std::string range;
    std::size_t preview_rows, preview_width;
    page image;
    // What each warning names, in order.
    std::vector<std::string> warnings;
    // All that an early end prints.
    std::string early_end = {};
};

std::string information_lines(const information& i) {
    char lines[400];
    std::snprintf(lines, sizeof lines,
                  "Image size %lld*%lld pixels  %lld palets\n 1 Planes %lld bitcount %lld Colors %lld used Colors\n"
                  " X width %lld Y height %lld\n Convert X byte size %lld Y size %lld\n",
                  i.width, i.height, i.palettes, i.bits, i.colours, i.used, i.row_stride, i.height, i.row_bytes,
                  i.rows);
    return lines;
}

const std::string usage = "usage : velmorn bmp-file rnz-file\n";
const std::string full_range = " Min Palet 0x00000000  Max Palet 0x00ffffff\n";

const std::string rows_outside = "rows of the window lie outside the file or before its start, and their bytes read as 0";
const std::string rows_before =
    "rows of the window start before bfOffBits, inside the header or the palette (bfSize may leave out the row "
    "padding), so the picture comes out shifted";
const std::string top_down = "the rows are stored top-down (negative height) and are not read";

std::string negative_width(long long width) {
    return "the width is " + std::to_string(width) + ", negative, and nothing of the picture is converted";
}

std::string cropped(long long width, long long height) {
    return "the picture is " + std::to_string(width) + "\u00d7" + std::to_string(height) +
           "; only its top-left 102\u00d764 is converted";
}

std::string no_decoding(int bits) {
    return "a pixel size of " + std::to_string(bits) +
           " bits has no decoding of its own and is read as blue, green and red bytes";
}

// How each end follows from the header (w x h, bits, bfOffBits, bfSize),
// in 32-bit arithmetic: palettes (bfOffBits - 54) / 4, toward zero;
// colours 2^bits, 0 from 32 bits on; the stored row (w * bits + 31) / 32
// words of 4 bytes; the window's row that of min(w, 104) pixels, its rows
// min(h, 64); the preview min(h, 64) rows of min(w, 79) characters, none
// for a height or width below 1; one plane for 1 or 2 colours, eight
// otherwise. The rows are read back from bfSize. The range 0 to 0x00ffffff
// comes of biClrUsed 2, of a window with no pixel, or of one all black: of
// rows outside the file, which read as 0, and of an index 0 whose palette
// entry is black or missing. The pixel bytes of make_seeds.py run through
// every value and its palette entry 0 is black, so none of its windows
// comes out blank; nor does any fixture's. Each entry: its outcome; w, h,
// palettes, bits, colours, biClrUsed, stored row, window row, window rows;
// the range line if decided; the preview's rows and width; the page image;
// the warnings, among them the crop of a picture wider than 102 or taller
// than 64.
const std::map<std::string, seed_end>& expected_ends() {
    static const std::map<std::string, seed_end> ends = {
        // 12x3, bfOffBits 66: 3 entries, the 5-6-5 masks; rows of 24 bytes.
        {"16bit-fields.bmp",
         {run_outcome::complete, {12, 3, 3, 16, 65536, 0, 24, 24, 3},
          "", 3, 12, page::gray, {}}},
        {"16bit.bmp",
         {run_outcome::complete, {12, 3, 0, 16, 65536, 0, 24, 24, 3},
          "", 3, 12, page::gray, {}}},
        // 20 bits a row in 4 bytes; biClrUsed 2 fixes the range.
        {"1bit-clr2.bmp",
         {run_outcome::complete, {20, 5, 2, 1, 2, 2, 4, 4, 5},
          full_range, 5, 20, page::mono, {}}},
        {"1bit.bmp",
         {run_outcome::complete, {20, 5, 2, 1, 2, 0, 4, 4, 5}, "",
          5, 20, page::mono, {}}},
        // 105 * 24 = 2,520 bits, 316 bytes; 104 pixels 312.
        {"24bit.bmp",
         {run_outcome::complete,
          {105, 66, 0, 24, 16777216, 0, 316, 312, 64}, "", 64, 79,
          page::gray, {cropped(105, 66)}}},
        // bfOffBits 70: 4 entries; 18 bits a row in 4 bytes; 4 colours, eight planes.
        {"2bit.bmp",
         {run_outcome::complete, {9, 3, 4, 2, 4, 0, 4, 4, 3}, "", 3,
          9, page::gray, {}}},
        {"32bit.bmp",
         {run_outcome::complete, {104, 3, 0, 32, 0, 0, 416, 416, 3},
          "", 3, 79, page::gray, {cropped(104, 3)}}},
        // 68 bits a row in 12 bytes.
        {"4bit.bmp",
         {run_outcome::complete, {17, 4, 16, 4, 16, 0, 12, 12, 4},
          "", 4, 17, page::gray, {}}},
        {"8bit-nopalette.bmp",
         {run_outcome::complete, {30, 3, 0, 8, 256, 0, 32, 32, 3},
          "", 3, 30, page::gray, {}}},
        {"8bit.bmp",
         {run_outcome::complete,
          {110, 70, 256, 8, 256, 0, 112, 104, 64}, "", 64, 79,
          page::gray, {cropped(110, 70)}}},
        // bfSize 2^31 - 1 puts both rows far past the 78-byte file.
        {"bfsize-max.bmp",
         {run_outcome::complete,
          {4, 2, 0, 24, 16777216, 0, 12, 12, 2}, full_range, 2, 4,
          page::gray, {rows_outside}}},
        // bfSize 0 puts them at -24 and -12, before the file and before bfOffBits.
        {"bfsize-zero.bmp",
         {run_outcome::complete,
          {4, 2, 0, 24, 16777216, 0, 12, 12, 2}, full_range, 2, 4,
          page::gray, {rows_outside, rows_before}}},
        // 0 bits: 1 colour, one plane; rows of 0 bytes, so nothing is read.
        {"bits-0.bmp",
         {run_outcome::complete, {4, 2, 0, 0, 1, 0, 0, 0, 2},
          full_range, 2, 4, page::mono, {no_decoding(0)}}},
        // 160 bits a row in 20 bytes.
        {"bits-40.bmp",
         {run_outcome::complete, {4, 2, 0, 40, 0, 0, 20, 20, 2}, "",
          2, 4, page::gray, {no_decoding(40)}}},
        // -32 bits a row, + 31 = -1, truncated to 0 bytes: nothing is read.
        {"bits-negative.bmp",
         {run_outcome::complete, {4, 2, 0, -8, 0, 0, 0, 0, 2},
          full_range, 2, 4, page::gray, {no_decoding(-8)}}},
        // (2147483632 - 54) / 4 entries; the rows lie past the 62-byte
        // file, so every pixel is index 0, whose entry is the file's bytes
        // 54 to 57: blue 11, green 48, red 85, a gray of 25.415 + 28.176 +
        // 1.254 = 54.8.
        {"far-offbits.bmp",
         {run_outcome::complete,
          {4, 2, 536870894, 8, 256, 0, 4, 4, 2},
          " Min Palet 0x00363636  Max Palet 0x00363636\n", 2, 4, page::gray, {rows_outside}}},
        // A gray ramp with one black and one white pixel.
        {"gray8-pillow.bmp",
         {run_outcome::complete,
          {90, 50, 256, 8, 256, 256, 92, 92, 50}, full_range, 50,
          79, page::gray, {}}},
        // (2^31 - 1) * 24 wraps to -24, + 31 = 7: rows of 0 bytes, all at
        // bfSize 60, the end of the file; the window reads 312 bytes of each.
        {"huge-size.bmp",
         {run_outcome::complete,
          {2147483647, 2147483647, 0, 24, 16777216, 0, 0, 312, 64},
          full_range, 64, 79, page::gray, {rows_outside, cropped(2147483647, 2147483647)}}},
        // 240 bits a row in 32 bytes.
        {"indexed4-netpbm.bmp",
         {run_outcome::complete, {60, 40, 16, 4, 16, 0, 32, 32, 40},
          "", 40, 60, page::gray, {}}},
        // 110 bits a row in 16 bytes, as are 104.
        {"mono-netpbm.bmp",
         {run_outcome::complete, {110, 70, 2, 1, 2, 0, 16, 16, 64},
          "", 64, 79, page::mono, {cropped(110, 70)}}},
        {"mono-pillow.bmp",
         {run_outcome::complete, {30, 20, 2, 1, 2, 2, 4, 4, 20},
          full_range, 20, 30, page::mono, {}}},
        // (-1000 - 54) / 4 = -263.5; rows at -1000 and -996, before the
        // file but not before bfOffBits; no entry to look index 0 up in.
        {"negative-offbits.bmp",
         {run_outcome::complete, {4, 2, -263, 8, 256, 0, 4, 4, 2},
          full_range, 2, 4, page::gray, {rows_outside}}},
        // -(2^31 - 1) * 24 wraps to 24, + 31 = 55: rows of 4 bytes; no
        // column and no row converted.
        {"negative-size.bmp",
         {run_outcome::complete,
          {-2147483647, -2147483647, 0, 24, 16777216, 0, 4, 4, -2147483647},
          full_range, 0, 0, page::gray, {negative_width(-2147483647), top_down}}},
        {"not-bmp.bmp", {run_outcome::not_bmp, {}, "", 0, 0, page::none, {}, "velmorn : not bmp file\n" + usage}},
        // 120 pixels of 24 bits in 360 bytes.
        {"rgb24-magick.bmp",
         {run_outcome::complete,
          {120, 70, 0, 24, 16777216, 0, 360, 312, 64}, "", 64, 79,
          page::gray, {cropped(120, 70)}}},
        // Compression 3 with bfOffBits 54: no room for the masks.
        {"rgb555-magick.bmp",
         {run_outcome::complete,
          {64, 40, 0, 16, 65536, 0, 128, 128, 40}, "", 40, 64,
          page::gray,
          {"the 16-bit pixels are marked as bit fields (compression 3), but bfOffBits leaves no room for the three "
           "masks after the header, so they are read as 5-5-5 and 5-6-5 pixels come out in the wrong colours"}}},
        {"rgba32-pillow.bmp",
         {run_outcome::complete,
          {104, 66, 0, 32, 0, 0, 416, 416, 64}, "", 64, 79,
          page::gray, {cropped(104, 66)}}},
        {"rle8.bmp",
         {run_outcome::complete, {8, 2, 4, 8, 256, 0, 8, 8, 2}, "", 2,
          8, page::gray, {"the pixel data is RLE8-compressed but is read as uncompressed rows"}}},
        // 192 bits a row in 24 bytes; no row read.
        {"top-down.bmp",
         {run_outcome::complete,
          {8, -2, 0, 24, 16777216, 0, 24, 24, -2}, full_range, 0, 8,
          page::gray, {top_down}}},
        {"truncated-header.bmp", {run_outcome::short_file, {}, "", 0, 0, page::none, {}, usage}},
        // 300 bytes: the rows, from byte 1078, are missing, and index 0's
        // entry, bytes 54 to 57, is black.
        {"truncated-palette.bmp",
         {run_outcome::complete, {4, 2, 256, 8, 256, 0, 4, 4, 2},
          full_range, 2, 4, page::gray, {rows_outside}}},
        // 2,000 of 4,854 bytes: the lowest 16 rows and part of the 17th.
        {"truncated-row.bmp",
         {run_outcome::complete,
          {40, 40, 0, 24, 16777216, 0, 120, 120, 40}, "", 40, 40,
          page::gray, {rows_outside}}},
        // bfOffBits 154: 25 entries, read from inside the 124-byte header.
        {"v5-header.bmp",
         {run_outcome::complete, {8, 2, 25, 8, 256, 0, 8, 8, 2}, "", 2,
          8, page::gray,
          {"the info header is 124 bytes, not 40, so the palette is read from inside it and the colours come out "
           "shifted"}}},
    };
    return ends;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

TEST(SeedCorpus, EveryInputEndsAsItsHeaderSays) {
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(VELMORN_FUZZ_SEEDS)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        seen.insert(name);
        const auto found = expected_ends().find(name);
        if (found == expected_ends().end()) {
            ADD_FAILURE() << "a seed without its expected end: add it to expected_ends()";
            continue;
        }
        const seed_end& end = found->second;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto run = run_in_memory(bytes);

        ASSERT_EQ(run.outcome, end.outcome);
        if (end.outcome != run_outcome::complete) {
            EXPECT_EQ(run.console, end.early_end);
            EXPECT_TRUE(run.page_image.empty());
            EXPECT_EQ(run.warnings, "");
            continue;
        }
        const auto lines = lines_of(run.console);
        ASSERT_EQ(lines.size(), 5 + end.preview_rows);
        EXPECT_EQ(lines[0] + lines[1] + lines[2] + lines[3], information_lines(end.numbers));
        if (!end.range.empty()) {
            EXPECT_EQ(lines[4], end.range);
        } else {
            EXPECT_EQ(lines[4].rfind(" Min Palet 0x00", 0), 0u) << lines[4];
        }
        for (std::size_t i = 5; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), end.preview_width + 1) << "line " << i;
        EXPECT_EQ(run.page_image.size(), end.image == page::mono ? rnz::mono.file_bytes() : rnz::gray.file_bytes());

        const auto warnings = lines_of(run.warnings);
        ASSERT_EQ(warnings.size(), end.warnings.size()) << run.warnings;
        for (std::size_t i = 0; i < warnings.size(); ++i)
            EXPECT_EQ(warnings[i].rfind(end.warnings[i] + "; ", 0), 0u) << warnings[i];
    }
    for (const auto& [name, end] : expected_ends())
        EXPECT_TRUE(seen.count(name) == 1) << name << " is missing from " << VELMORN_FUZZ_SEEDS;
}

}  // namespace
}  // namespace velmorn::testing
