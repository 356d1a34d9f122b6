#include "output/page_file.h"

#include <array>
#include <cstring>

namespace velmorn {
namespace {

using page_image = std::array<std::uint8_t, rnz::largest_file_bytes>;

// The kind of page image the run writes: mono for one or two colours.
const rnz::kind& page_kind(const conversion_state& state) { return is_mono_output(state) ? rnz::mono : rnz::gray; }

// Lays the page image out in `image` and returns its length.
std::size_t build_page_image(const conversion_state& state, page_image& image) {
    const rnz::kind& kind = page_kind(state);
    rnz::write_size_words(image.data(), kind);
    std::size_t length = rnz::size_words_bytes;
    // A mono file keeps only plane 0, the first bytes of the first pages.
    for (std::size_t p = 0; p < kind.pages(); ++p) {
        std::memcpy(&image[length], state.page_buffer[p].data(), kind.width);
        length += kind.width;
    }
    return length;
}

}  // namespace

void write_page_file(const conversion_state& state, page_sink& output) {
    page_image image;  // build_page_image fills the bytes it counts
    const std::size_t length = build_page_image(state, image);
    output.write_page_image(image.data(), length);
}

}  // namespace velmorn
