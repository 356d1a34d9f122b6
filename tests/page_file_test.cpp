// Both page image layouts.
#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "output/page_file.h"
#include "run_in_memory.h"
#include "state/rnz_format.h"

namespace velmorn::testing {
namespace {

// The width and height a kind's file starts with.
rnz::size_words size_words_of(const rnz::kind& kind) { return {kind.width, kind.height}; }

// Fills the buffer by hand and calls the writer directly, so no conversion runs. The count at the
// end relies on the rest of the page buffer starting at zero.
TEST(PageFile, MonoFileHoldsPlaneZeroOnly) {
    auto state = std::make_unique<conversion_state>();
    state->colour_count = 2;
    // Opposite corners of plane 0: page 0 at column 0, and page 7 at column 101, the last column.
    state->page_buffer[0][0] = 0x81;
    state->page_buffer[7][101] = 0x40;
    state->page_buffer[0][102] = 0xFF;  // outside plane 0: left out
    state->page_buffer[8][0] = 0xFF;
    vector_page_sink sink;
    write_page_file(*state, sink);
    const auto& bytes = sink.bytes();
    // An assertion rather than an expectation, because the lines below index into the bytes.
    ASSERT_EQ(bytes.size(), rnz::mono.file_bytes());
    EXPECT_EQ(rnz::read_size_words(bytes.data()), size_words_of(rnz::mono));
    EXPECT_EQ(bytes[rnz::byte_offset(rnz::mono.width, 0, 0)], 0x81);
    EXPECT_EQ(bytes[rnz::byte_offset(rnz::mono.width, 101, 7 * 8)], 0x40);
    int nonzero = 0;
    // Starts past the size words, which are not zero themselves. A stray 0xFF from column 102 or
    // page 8 would raise the count above 2.
    for (std::size_t i = rnz::size_words_bytes; i < bytes.size(); ++i) nonzero += bytes[i] != 0;
    EXPECT_EQ(nonzero, 2);  // the two plane bytes
}

TEST(PageFile, GrayFileHoldsTheWholeMosaic) {
    auto state = std::make_unique<conversion_state>();
    state->colour_count = 16;
    // Each page gets its own value in its own column, so swapped or shifted pages show up. Page 2,
    // for example, holds 3 at column 24, which the loop below looks for at pixel row 16. Adding 1
    // keeps page 0 distinct from an empty page.
    for (std::size_t p = 0; p < rnz::gray.pages(); ++p) state->page_buffer[p][p * 12] = static_cast<std::uint8_t>(p + 1);
    vector_page_sink sink;
    write_page_file(*state, sink);
    const auto& bytes = sink.bytes();
    ASSERT_EQ(bytes.size(), rnz::gray.file_bytes());
    EXPECT_EQ(rnz::read_size_words(bytes.data()), size_words_of(rnz::gray));
    for (std::size_t p = 0; p < rnz::gray.pages(); ++p)
        EXPECT_EQ(bytes[rnz::byte_offset(rnz::gray.width, p * 12, p * 8)], p + 1);
}

TEST(PageFile, KindFollowsTheColourCount) {
    // 32 bits: 1 << 32 overflows to a count of 0, yet the picture is true colour.
    const std::pair<std::int16_t, const rnz::kind*> cases[] = {
        {0, &rnz::mono}, {1, &rnz::mono},  {2, &rnz::gray},  {4, &rnz::gray},
        {8, &rnz::gray}, {16, &rnz::gray}, {24, &rnz::gray}, {32, &rnz::gray}};
    for (auto [bits, kind] : cases) {
        picture image = flat_picture(2, 2, 8, 0);
        bmp_fields fields = fields_of(image);
        // Only the header field changes while the picture stays the 8-bit one, so the checks cover
        // the file's size and size words, not its pixels.
        fields.biBitCount = bits;
        const auto run = run_in_memory(encode_bmp(image, fields));
        ASSERT_EQ(run.page_image.size(), kind->file_bytes()) << bits << " bits";
        EXPECT_EQ(rnz::read_size_words(run.page_image.data()), size_words_of(*kind)) << bits << " bits";
    }
}

TEST(PageFile, EveryBitOutsideTheWindowAndTheNinthTileIsZero) {
    // A black 24-bit picture of 10x9: every window pixel at level 7.
    const auto run = run_in_memory(encode_bmp(flat_picture(10, 9, 24, 0)));
    const auto& bytes = run.page_image;
    ASSERT_EQ(bytes.size(), rnz::gray.file_bytes());
    for (std::size_t Y = 0; Y < rnz::gray.height; ++Y) {
        for (std::size_t X = 0; X < rnz::gray.width; ++X) {
            // Position within the tile: X = plane_width + 3 gives x = 3, so the same 10x9 window
            // is expected in each tile but the ninth.
            const std::size_t x = X % rnz::plane_width, y = Y % rnz::plane_height;
            const bool ninth_tile = X >= rnz::plane_left(6) && Y >= rnz::plane_top(2);
            const bool inside = !ninth_tile && x < 10 && y < 9;
            ASSERT_EQ(rnz::pixel_is_set(bytes.data(), rnz::gray, X, Y), inside) << "pixel " << X << "," << Y;
        }
    }
}

TEST(PageFile, RunEndingEarlyWritesNoPageImage) {
    // Fewer than the 14 bytes of a BMP file header, so the input runs out inside it.
    const std::vector<std::uint8_t> ten_bytes(10, 'B');
    memory_source source(ten_bytes);
    string_sink console;
    vector_page_sink pages;
    auto state = std::make_unique<conversion_state>();
    EXPECT_EQ(run_steps(*state, source, console, &pages), run_outcome::short_file);
    EXPECT_FALSE(pages.written());
    // Compares the whole console text, so any extra output fails too.
    EXPECT_EQ(console.text(), "usage : velmorn bmp-file rnz-file\n");
}

}  // namespace
}  // namespace velmorn::testing
