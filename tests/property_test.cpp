// Invariants that must hold for every input, checked on random headers
// and random pixel bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "bmp_builder.h"
#include "run_in_memory.h"
#include "state/rnz_format.h"

namespace velmorn::testing {
namespace {

std::int32_t wrap32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Header rules computed in 64-bit arithmetic and wrapped once per step.
struct derived_counts {
    std::int32_t palette_count, colour_count, row_stride, window_row_bytes, window_rows;
};

std::int32_t stored_row_bytes(std::int64_t width, std::int64_t bits) {
    const std::int32_t with_padding = wrap32(width * bits + 31);
    return wrap32(static_cast<std::int64_t>(with_padding / 32) * 32) / 8;
}

derived_counts derive(const bmp_fields& f) {
    derived_counts d{};
    d.palette_count = wrap32(static_cast<std::int64_t>(f.bfOffBits) - 54) / 4;
    const auto shift = static_cast<std::uint16_t>(f.biBitCount);
    d.colour_count = shift < 32 ? wrap32(std::int64_t{1} << shift) : 0;
    d.row_stride = stored_row_bytes(f.biWidth, f.biBitCount);
    d.window_row_bytes = f.biWidth < 104 ? d.row_stride : stored_row_bytes(104, f.biBitCount);
    d.window_rows = f.biHeight < 64 ? f.biHeight : 64;
    return d;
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
        auto file = header_bytes(fields);
        while (file.size() < length) file.push_back(static_cast<std::uint8_t>(uniform(0, 255)));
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

void check_page_image(const std::vector<std::uint8_t>& image, const bmp_fields& f, const derived_counts& d) {
    const bool mono = d.colour_count == 1 || d.colour_count == 2;
    const rnz::kind& kind = mono ? rnz::mono : rnz::gray;
    ASSERT_EQ(image.size(), kind.file_bytes());
    ASSERT_EQ(rnz::read_size_words(image.data()), (rnz::size_words{kind.width, kind.height}));
    const auto columns = static_cast<std::size_t>(std::clamp(f.biWidth, 0, 102));
    const auto rows = static_cast<std::size_t>(std::clamp(d.window_rows, 0, 64));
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

TEST(Properties, HoldForRandomHeadersAndPixels) {
    random_files files(20261222);
    for (int round = 0; round < 3000; ++round) {
        bmp_fields f;
        const auto file = files.next(f);
        SCOPED_TRACE("round " + std::to_string(round));
        const auto run = run_in_memory(file);
        ASSERT_EQ(run.outcome, run_outcome::complete);
        const derived_counts d = derive(f);

        const auto lines = lines_of(run.console);
        ASSERT_EQ(lines.size(), 5u + static_cast<std::size_t>(std::max(d.window_rows, 0)));
        EXPECT_EQ(lines[0], format("Image size %ld*%ld pixels  %ld palets\n", f.biWidth, f.biHeight, d.palette_count));
        EXPECT_EQ(lines[1], format(" %ld Planes %ld bitcount %ld Colors %ld used Colors\n", f.biPlanes, f.biBitCount,
                                   d.colour_count, f.biClrUsed));
        EXPECT_EQ(lines[2], format(" X width %ld Y height %ld\n", d.row_stride, f.biHeight));
        EXPECT_EQ(lines[3], format(" Convert X byte size %ld Y size %ld\n", d.window_row_bytes, d.window_rows));
        EXPECT_EQ(lines[4].substr(0, 12), " Min Palet 0");
        const std::size_t preview_width = static_cast<std::size_t>(std::clamp(f.biWidth, 0, 79));
        for (std::size_t i = 5; i < lines.size(); ++i) ASSERT_EQ(lines[i].size(), preview_width + 1);

        check_page_image(run.page_image, f, d);
    }
}

}  // namespace
}  // namespace velmorn::testing
