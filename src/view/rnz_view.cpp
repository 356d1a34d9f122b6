#include "view/rnz_view.h"

#include "state/text_writer.h"

namespace velmorn::view {
namespace {

std::uint32_t planes_set_at(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::uint32_t x,
                            std::uint32_t y) {
    std::uint32_t count = 0;
    // The count runs from 0 to kind.planes, which is what makes it usable as an index into
    // display_shades.
    for (std::size_t k = 0; k < kind.planes; ++k) count += rnz::plane_pixel_is_set(bytes.data(), kind, k, x, y) ? 1 : 0;
    return count;
}

// Fills `pixels`, `size` scaled `scale` times, with the shade of each
// unscaled pixel.
template <typename ShadeOf>
void draw_scaled(picture_size size, std::uint32_t scale, std::span<std::uint8_t> pixels, ShadeOf shade_of) {
    // Integer division repeats each source pixel in a square: at scale 3, output columns 0 to 2
    // read column 0 and columns 3 to 5 read column 1. Rows are packed without padding, so `pixels`
    // must hold size.pixels() bytes.
    for (std::uint32_t y = 0; y < size.height; ++y)
        for (std::uint32_t x = 0; x < size.width; ++x)
            pixels[static_cast<std::size_t>(y) * size.width + x] = shade_of(x / scale, y / scale);
}

template <typename Draw>
gray_picture rendered(picture_size size, Draw draw) {
    // The vector gets its full size before drawing, since the draw functions write by index and
    // never grow it.
    gray_picture picture{size.width, size.height, std::vector<std::uint8_t>(size.pixels())};
    draw(std::span<std::uint8_t>(picture.pixels));
    return picture;
}

std::uint8_t black_where_set(bool set) { return static_cast<std::uint8_t>(set ? 0 : 255); }

// "820 bytes for 102x64".
void write_kind(const rnz::kind& kind, text_writer& out) {
    out.number(kind.file_bytes()).text(" bytes for ").number(kind.width).text("x").number(kind.height);
}

}  // namespace

const rnz::kind* kind_of(std::span<const std::uint8_t> bytes) {
    // The size words can be read only once enough bytes are there to hold them.
    if (bytes.size() < rnz::size_words_bytes) return nullptr;
    const rnz::size_words words = rnz::read_size_words(bytes.data());
    // Both the words and the exact length must match: 820 bytes whose words say 306x192 are
    // refused. The pointer returned is to one of the shared kind objects, so the caller frees
    // nothing.
    for (const rnz::kind* kind : {&rnz::mono, &rnz::gray})
        if (words == rnz::size_words{kind->width, kind->height} && bytes.size() == kind->file_bytes()) return kind;
    return nullptr;
}

std::string_view not_a_page_image(std::span<const std::uint8_t> bytes, std::uint64_t size, bool size_known,
                                  refusal_room& room) {
    text_writer out(room.data(), room.size());
    // A BMP is what people most often give by mistake: velmorn's input,
    // whose "BM" would otherwise be read as a width of 19778.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return out.text("is a BMP picture, not an rnz page image; convert it to one with velmorn").written();
    out.text("not an rnz page image: ");
    if (size_known) out.number(size).text(" bytes");
    else out.text("more than ").number(rnz::largest_file_bytes).text(" bytes");
    if (bytes.size() >= rnz::size_words_bytes) {
        const rnz::size_words words = rnz::read_size_words(bytes.data());
        out.text(" for ").number(words.width).text("x").number(words.height);
    }
    out.text("; a page image is ");
    write_kind(rnz::mono, out);
    out.text(" or ");
    write_kind(rnz::gray, out);
    return out.written();
}

picture_size display_size(std::uint32_t scale) {
    return {static_cast<std::uint32_t>(rnz::plane_width) * scale, static_cast<std::uint32_t>(rnz::plane_height) * scale};
}

picture_size planes_size(const rnz::kind& kind, std::uint32_t scale) {
    // A gray file's 306x192 at scale 2 gives 612x384.
    return {std::uint32_t{kind.width} * scale, std::uint32_t{kind.height} * scale};
}

void draw_display(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::uint32_t scale, double response,
                  std::span<std::uint8_t> pixels) {
    // The table is built once per drawing, so the power functions run a few times rather than for
    // every pixel.
    const display_shades shades = display_shades_of(static_cast<std::uint32_t>(kind.planes), response);
    draw_scaled(display_size(scale), scale, pixels,
                [&](std::uint32_t x, std::uint32_t y) { return shades[planes_set_at(bytes, kind, x, y)]; });
}

void draw_planes(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::uint32_t scale,
                 std::span<std::uint8_t> pixels) {
    draw_scaled(planes_size(kind, scale), scale, pixels, [&](std::uint32_t x, std::uint32_t y) {
        // Here x and y span the whole picture, unlike the plane lookups, whose coordinates lie
        // within one plane.
        return black_where_set(rnz::pixel_is_set(bytes.data(), kind, x, y));
    });
}

gray_picture render_display(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::uint32_t scale,
                            double response) {
    // Capturing by reference is enough, as rendered calls the function before it returns.
    return rendered(display_size(scale),
                    [&](std::span<std::uint8_t> pixels) { draw_display(bytes, kind, scale, response, pixels); });
}

gray_picture render_planes(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::uint32_t scale) {
    return rendered(planes_size(kind, scale),
                    [&](std::span<std::uint8_t> pixels) { draw_planes(bytes, kind, scale, pixels); });
}

gray_picture render_plane(std::span<const std::uint8_t> bytes, const rnz::kind& kind, std::size_t k,
                          std::uint32_t scale) {
    // `k` is passed on unchecked and must be below kind.planes. The size given to rendered and to
    // draw_scaled must be the same, since the first sets the allocation and the second the writes.
    return rendered(display_size(scale), [&](std::span<std::uint8_t> pixels) {
        draw_scaled(display_size(scale), scale, pixels, [&](std::uint32_t x, std::uint32_t y) {
            return black_where_set(rnz::plane_pixel_is_set(bytes.data(), kind, k, x, y));
        });
    });
}

}  // namespace velmorn::view
