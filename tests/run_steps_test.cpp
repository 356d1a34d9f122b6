// The run in memory over a conversion_state that an earlier run has used.
#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "page_buffer_bits.h"
#include "run_in_memory.h"

namespace velmorn::testing {
namespace {

// A full window of 24-bit pixels, dark and light in turn: every plane of
// the page buffer is drawn and every gray of the window is used.
std::vector<std::uint8_t> full_checkerboard() {
    picture image = flat_picture(102, 64, 24, 0);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = (i + i / 102) % 2 == 0 ? 0 : 0xffffff;
    return encode_bmp(image);
}

// Its rows end past the end of the file, which the earlier run is warned of.
std::vector<std::uint8_t> rows_past_the_end() {
    const picture image = flat_picture(4, 4, 24, 0x808080);
    bmp_fields fields = fields_of(image);
    fields.bfSize += 12;
    return encode_bmp(image, fields);
}

// An 8-bit picture whose 256 palette entries are all white.
std::vector<std::uint8_t> white_palette_window() {
    return encode_bmp(flat_picture(102, 64, 8, 200, std::vector<std::uint32_t>(256, 0xffffff)));
}

TEST(RunSteps, AStateLeftByAnEarlierRunServesAsAFreshOne) {
    struct reuse_case {
        const char* name;
        std::vector<std::uint8_t> earlier;
        std::vector<std::uint8_t> later;
        int bits_set;  // worked out from the later picture alone
    };
    const reuse_case cases[] = {
        // Two black pixels in all eight planes, the white ones in none;
        // nothing of the earlier window's planes is left around them.
        {"a small picture after a full window", full_checkerboard(),
         encode_bmp({2, 2, 8, {0x000000, 0xffffff}, {0, 1, 1, 0}}), 16},
        // Index 200 lies beyond the later file's two entries and reads as
        // black, not as the white that the earlier palette held there. The
        // range is black to gray 127 (step 15): the gray is below level 0.
        {"a short palette after a long one", white_palette_window(),
         encode_bmp({2, 1, 8, {0x000000, 0x808080}, {1, 200}}), 8},
        // A whole file gets no warning of rows outside it. One gray of
        // luminance 127 takes the absolute scale: level 3, four planes.
        {"a whole file after one with rows missing", rows_past_the_end(),
         encode_bmp(flat_picture(4, 4, 24, 0x808080)), 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = std::make_unique<conversion_state>();
        string_sink ignored;
        vector_page_sink ignored_pages;
        warning_list ignored_warnings;
        memory_source earlier(c.earlier);
        ASSERT_EQ(run_steps(*state, earlier, ignored, &ignored_pages, &ignored_warnings), run_outcome::complete);

        memory_source later(c.later);
        string_sink console;
        warning_list warnings;
        vector_page_sink pages;
        ASSERT_EQ(run_steps(*state, later, console, &pages, &warnings), run_outcome::complete);
        EXPECT_EQ(bits_set(*state), c.bits_set);
        EXPECT_EQ(warnings.text(), "");
        const memory_run fresh = run_in_memory(c.later);
        EXPECT_EQ(console.text(), fresh.console);
        EXPECT_EQ(pages.bytes(), fresh.page_image);
    }
}

}  // namespace
}  // namespace velmorn::testing
