// Invariants that must hold for every input, checked on random headers
// and random pixel bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <random>
#include <sstream>

#include "bmp_builder.h"
#include "bitmap/pixel_fetch.h"
#include "run_in_memory.h"
#include "state/rnz_format.h"

namespace velmorn::testing {
namespace {

std::int32_t wrap32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Whether `quotient` is `dividend` / `divisor` truncated toward zero: what
// is left over is smaller than the divisor and of the dividend's sign.
bool is_truncated_quotient(std::int64_t dividend, std::int64_t divisor, std::int64_t quotient) {
    const std::int64_t rest = dividend - quotient * divisor;
    return (rest >= 0 ? rest : -rest) < divisor && (rest == 0 || (rest > 0) == (dividend > 0));
}

// The numbers of information lines 1 to 4, in the order they are printed.
struct information {
    long width, height, palettes, planes, bits, colours, used, row_stride, full_height, row_bytes, rows;
};

bool parse_information(const std::vector<std::string>& lines, information& i) {
    return lines.size() >= 4 &&
           std::sscanf(lines[0].c_str(), "Image size %ld*%ld pixels  %ld palets", &i.width, &i.height, &i.palettes) ==
               3 &&
           std::sscanf(lines[1].c_str(), " %ld Planes %ld bitcount %ld Colors %ld used Colors", &i.planes, &i.bits,
                       &i.colours, &i.used) == 4 &&
           std::sscanf(lines[2].c_str(), " X width %ld Y height %ld", &i.row_stride, &i.full_height) == 2 &&
           std::sscanf(lines[3].c_str(), " Convert X byte size %ld Y size %ld", &i.row_bytes, &i.rows) == 2;
}

class random_files {
public:
    explicit random_files(std::uint32_t seed) : engine_(seed) {}

    std::vector<std::uint8_t> next(bmp_fields& fields) {
        fields.biWidth = pick({0, 1, 3, 79, 80, 101, 102, 103, 104, 105, 640, -1, -104, INT32_MAX, INT32_MIN + 1},
                              -300, 300);
        fields.biHeight = pick({0, 1, 2, 63, 64, 65, 1000, -1, -64, INT32_MAX, INT32_MIN}, -100, 100);
        fields.biBitCount = static_cast<std::int16_t>(
            pick({0, 1, 2, 4, 8, 16, 24, 32, 3, 12, 31, 33, 40, -1, -8, 32767, -32768}, -64, 64));
        fields.bfOffBits = pick({54, 58, 62, 118, 138, 1078, 1254, 0, 50, 0x7FFFFFF0, INT32_MIN}, -2000, 3000);
        fields.biClrUsed = pick({0, 2, 16, 256, -2}, -5, 300);
        fields.biCompression = static_cast<std::uint32_t>(pick({0, 1, 2, 3, 4, 5}, 0, 10));
        fields.biPlanes = static_cast<std::int16_t>(pick({1, 0, -1}, -3, 3));
        const auto length = static_cast<std::size_t>(uniform(54, 3000));
        fields.bfSize = pick({static_cast<std::int32_t>(length), 0, INT32_MAX, INT32_MIN, -54}, -100,
                             static_cast<std::int32_t>(length) + 2000);
        // One file in three a small picture whose rows end at the end of
        // the file, so that its window holds the file's bytes, not zeros.
        if (uniform(0, 2) == 0) {
            fields.biWidth = uniform(1, 40);
            fields.biHeight = uniform(1, 20);
            fields.bfSize = static_cast<std::int32_t>(length);
        }
        auto file = header_bytes(fields);
        // Bytes of any value, or half the time of a narrow band, so that
        // windows of close grays, with ranges of their own, come up too.
        const std::int32_t band = uniform(0, 1) == 0 ? 255 : uniform(0, 40);
        const std::int32_t lowest = uniform(0, 255 - band);
        while (file.size() < length) file.push_back(static_cast<std::uint8_t>(uniform(lowest, lowest + band)));
        return file;
    }

private:
    std::int32_t uniform(std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(engine_);
    }
    // Half the time one of the values that sit on an edge, else any in range.
    std::int32_t pick(std::initializer_list<std::int32_t> edges, std::int32_t low, std::int32_t high) {
        if (uniform(0, 1) == 0) return *(edges.begin() + uniform(0, static_cast<std::int32_t>(edges.size()) - 1));
        return uniform(low, high);
    }
    std::mt19937 engine_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

std::string format(const char* pattern, long a, long b, long c = 0, long d = 0) {
    char line[160];
    std::snprintf(line, sizeof line, pattern, a, b, c, d);
    return line;
}

// Set bits only in the window of the planes the kind has, none in the
// bottom-right tile.
void check_page_image(const std::vector<std::uint8_t>& image, bool mono, std::size_t columns, std::size_t rows) {
    const rnz::kind& kind = mono ? rnz::mono : rnz::gray;
    ASSERT_EQ(image.size(), kind.file_bytes());
    ASSERT_EQ(rnz::read_size_words(image.data()), (rnz::size_words{kind.width, kind.height}));
    for (std::size_t Y = 0; Y < kind.height; ++Y) {
        for (std::size_t X = 0; X < kind.width; ++X) {
            if (!rnz::pixel_is_set(image.data(), kind, X, Y)) continue;
            const std::size_t x = X % rnz::plane_width, y = Y % rnz::plane_height;
            const bool ninth_tile = X >= rnz::plane_left(6) && Y >= rnz::plane_top(2);
            ASSERT_FALSE(ninth_tile) << "bit in the bottom-right tile at " << X << "," << Y;
            ASSERT_TRUE(x < columns && y < rows) << "bit outside the window at " << X << "," << Y;
        }
    }
}

// The range line a window must have: with biClrUsed 2 the full range, else
// its darkest and lightest pixel as fetched (the fetch itself is pinned by
// worked examples of its own), an empty window giving 0 and a black one
// taking white as its lightest.
std::string expected_range_line(const memory_run& run, std::int32_t clr_used, std::size_t columns,
                                 std::size_t rows) {
    std::uint32_t darkest = 0, lightest = 0;
    if (clr_used == 2) {
        lightest = 0x00ffffff;
    } else {
        bool any = false;
        for (std::size_t y = 0; y < rows; ++y) {
            for (std::size_t x = 0; x < columns; ++x) {
                const std::uint32_t v =
                    fetch_pixel(*run.state, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
                darkest = any ? std::min(darkest, v) : v;
                lightest = any ? std::max(lightest, v) : v;
                any = true;
            }
        }
        if (lightest == 0) lightest = 0x00ffffff;
    }
    char line[64];
    std::snprintf(line, sizeof line, " Min Palet 0x%08x  Max Palet 0x%08x\n", darkest, lightest);
    return line;
}

std::vector<std::uint8_t> with_field(std::vector<std::uint8_t> file, std::size_t offset, std::int32_t value) {
    put_u32(file, offset, static_cast<std::uint32_t>(value));
    return file;
}

TEST(Properties, HoldForRandomHeadersAndPixels) {
    random_files files(20261222);
    for (int round = 0; round < 3000; ++round) {
        bmp_fields f;
        const auto file = files.next(f);
        SCOPED_TRACE("round " + std::to_string(round));
        const auto run = run_in_memory(file);
        ASSERT_EQ(run.outcome, run_outcome::complete);
        const auto lines = lines_of(run.console);
        information i{};
        ASSERT_TRUE(parse_information(lines, i)) << run.console;

        // Lines 1 to 4 whole, the header's own fields as stored.
        EXPECT_EQ(lines[0], format("Image size %ld*%ld pixels  %ld palets\n", f.biWidth, f.biHeight, i.palettes));
        EXPECT_EQ(lines[1], format(" %ld Planes %ld bitcount %ld Colors %ld used Colors\n", f.biPlanes, f.biBitCount,
                                   i.colours, f.biClrUsed));
        EXPECT_EQ(lines[2], format(" X width %ld Y height %ld\n", i.row_stride, f.biHeight));
        EXPECT_EQ(lines[3], format(" Convert X byte size %ld Y size %ld\n", i.row_bytes, i.rows));

        // The counts derived from the fields, each checked by what it must
        // be rather than made again by its rule. The palette: the entries
        // of 4 bytes between the 54-byte header and bfOffBits, counted
        // toward zero, the distance taken in 32 bits.
        EXPECT_TRUE(is_truncated_quotient(wrap32(std::int64_t{f.bfOffBits} - 54), 4, i.palettes)) << i.palettes;
        // The colours: a single bit, at the place the bit count gives as an
        // unsigned 16-bit number, while that lies inside 32 bits; else none.
        // Its 32 bits are printed as a signed number.
        const auto colours = static_cast<std::uint32_t>(i.colours);
        EXPECT_EQ(i.colours, static_cast<std::int32_t>(colours));
        const auto bits = static_cast<std::uint16_t>(f.biBitCount);
        if (bits < 32) {
            EXPECT_TRUE(std::has_single_bit(colours) && std::countr_zero(colours) == bits) << colours;
        } else {
            EXPECT_EQ(colours, 0u);
        }
        // A stored row: its bits and 31 more, in 32 bits, truncated toward
        // zero to whole words of 4 bytes.
        const std::int32_t row_bits = wrap32(std::int64_t{f.biWidth} * f.biBitCount);
        EXPECT_EQ(i.row_stride % 4, 0) << i.row_stride;
        EXPECT_TRUE(is_truncated_quotient(wrap32(std::int64_t{row_bits} + 31), 32, i.row_stride / 4)) << i.row_stride;
        // The window: at most 64 rows; the whole stored row of a picture
        // narrower than 104 pixels, else the stored row of the same header
        // 104 pixels wide.
        EXPECT_EQ(i.rows, std::min(f.biHeight, 64));
        if (f.biWidth < 104) {
            EXPECT_EQ(i.row_bytes, i.row_stride);
        } else {
            information at_104{};
            ASSERT_TRUE(parse_information(lines_of(run_in_memory(with_field(file, 18, 104)).console), at_104));
            EXPECT_EQ(i.row_bytes, at_104.row_stride);
        }

        // The range, and the preview: a line a converted row, one character
        // a converted column up to 79.
        const auto columns = static_cast<std::size_t>(std::clamp(f.biWidth, 0, 102));
        const auto rows = static_cast<std::size_t>(std::clamp(i.rows, 0L, 64L));
        EXPECT_EQ(lines[4], expected_range_line(run, f.biClrUsed, columns, rows));
        ASSERT_EQ(lines.size(), 5 + rows);
        for (std::size_t k = 5; k < lines.size(); ++k) ASSERT_EQ(lines[k].size(), std::min<std::size_t>(columns, 79) + 1);

        check_page_image(run.page_image, colours == 1 || colours == 2, columns, rows);

        // Only a biClrUsed of 2 changes the run: any other count prints and
        // writes what 0 does, line 2 aside, unless rows that start inside
        // the header read the field itself among their pixels.
        if (f.biClrUsed != 0 && f.biClrUsed != 2) {
            const auto as_zero = run_in_memory(with_field(file, 46, 0));
            if (as_zero.state->row_window == run.state->row_window) {
                auto zero_lines = lines_of(as_zero.console);
                ASSERT_EQ(zero_lines.size(), lines.size());
                zero_lines[1] = lines[1];
                EXPECT_EQ(zero_lines, lines);
                EXPECT_EQ(as_zero.page_image, run.page_image);
            }
        }
    }
}

}  // namespace
}  // namespace velmorn::testing
