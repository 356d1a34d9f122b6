#include "bitmap/format_warnings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "bitmap/pixel_fetch.h"

namespace velmorn {
namespace {

// How to fix each trait. ImageMagick's plain BMP3: output is RLE8 for
// pictures of 17 to 256 colours, itself a warning, so wherever BMP3: is
// named, so is -compress none. ImageMagick cannot read a file whose pixels
// have no decoding here either, so those are saved again from the original.
constexpr const char* header_fix =
    "save it with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp; BMP3: alone may write RLE8)";
constexpr const char* compression_fix =
    "save it uncompressed with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp)";
constexpr const char* top_down_fix =
    "save it bottom-up, with a positive height, as ImageMagick and most BMP writers do";
constexpr const char* rows_outside_fix =
    "if the file is cut short, write it again in full; if it is whole, its bfSize is wrong, and saving it again "
    "sets it (ImageMagick: -compress none BMP3:OUT.bmp)";
constexpr const char* rows_before_fix =
    "save it again with a bfSize that counts the padding of every row (ImageMagick: -compress none BMP3:OUT.bmp)";
constexpr const char* os2_fix =
    "save it as a Windows BMP with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp)";
constexpr const char* from_original_fix =
    "save the picture again from its original with 24 bits a pixel (ImageMagick: -type truecolor)";
constexpr const char* masks_fix = "save it with 24 bits a pixel (ImageMagick: -type truecolor)";
// The fit recipe of the manual, and the page, which fits a picture itself.
constexpr const char* crop_fix =
    "fit it to the display first (ImageMagick: -resize 102x64 -gravity center -extent 102x64 -type truecolor "
    "-compress none BMP3:OUT.bmp), or open it in the page, velmorn.html, which fits it";
// ImageMagick's BMP3: writes 16-bit bit fields without their masks, and
// cannot read such a file back; its BMP: keeps them in a 124-byte header.
constexpr const char* sixteen_bit_masks_fix =
    "save the picture again from its original with 24 bits a pixel (ImageMagick: -type truecolor), or with the "
    "masks in a 124-byte header (ImageMagick: BMP: rather than BMP3:)";

// The info header of an OS/2 bitmap, whose fields lie elsewhere.
constexpr std::uint32_t os2_header_bytes = 12;

// The three colour masks of bit fields, the first three palette entries.
constexpr std::uint32_t bitfield_masks = 3;

bool has_own_decoding(std::int16_t bits) { return is_indexed(bits) || bits == 16 || bits == 24 || bits == 32; }

const char* compression_name(std::uint32_t compression) {
    switch (compression) {
        case 1: return "RLE8";
        case 2: return "RLE4";
        case 4: return "JPEG";
        case 5: return "PNG";
        default: return nullptr;
    }
}

// Hands warnings to the sink and remembers whether it handed any.
struct warning_records {
    warning_sink& sink;
    bool any = false;

    void add(warning_code code, std::string_view what, std::string_view fix) {
        sink.take_warning({code, what, fix});
        any = true;
    }
};

// Words with a number among them, built in a fixed buffer: no warning
// allocates. The buffer holds the longest of them with room to spare.
class worded {
public:
    worded& text(std::string_view words) {
        const std::size_t room = characters_.size() - length_;
        const std::size_t taken = words.size() < room ? words.size() : room;
        std::copy_n(words.data(), taken, characters_.data() + length_);
        length_ += taken;
        return *this;
    }
    worded& number(std::int64_t value) {
        const auto written =
            std::to_chars(characters_.data() + length_, characters_.data() + characters_.size(), value);
        if (written.ec == std::errc{}) length_ = static_cast<std::size_t>(written.ptr - characters_.data());
        return *this;
    }
    std::string_view words() const { return {characters_.data(), length_}; }

private:
    std::array<char, 200> characters_{};
    std::size_t length_ = 0;
};

// A 32-bit file with bit fields whose masks are not the usual 8-8-8 ones:
// its pixels are still read as blue, green and red bytes. The masks follow
// the 40-byte header, so they are the first three palette entries; a file
// whose bfOffBits leaves no room for them has none of the usual ones.
bool has_unusual_masks(const conversion_state& state) {
    const bitmap_header& header = state.header;
    if (header.biBitCount != 32 || header.biCompression != bitfields_compression) return false;
    if (state.palette_held < bitfield_masks) return true;
    return state.palette_store[0] != 0x00FF0000 || state.palette_store[1] != 0x0000FF00 ||
           state.palette_store[2] != 0x000000FF;
}

// A 16-bit file with bit fields but without room for the masks: the fetch
// falls back on 5-5-5, which its writer may not have meant.
bool lacks_16_bit_masks(const conversion_state& state) {
    const bitmap_header& header = state.header;
    return header.biBitCount == 16 && header.biCompression == bitfields_compression &&
           state.palette_held < bitfield_masks;
}

void warn_header_size(const conversion_state& state, warning_records& warnings) {
    const bitmap_header& header = state.header;
    if (header.biSize == 40 || !is_indexed(header.biBitCount) || state.palette_count <= 0) return;
    worded what;
    what.text("the info header is ")
        .number(header.biSize)
        .text(" bytes, not 40, so the palette is read from inside it and the colours come out shifted");
    warnings.add(warning_code::info_header_size, what.words(), header_fix);
}

void warn_compression(const char* name, warning_records& warnings) {
    worded what;
    what.text("the pixel data is ").text(name).text("-compressed but is read as uncompressed rows");
    warnings.add(warning_code::compressed, what.words(), compression_fix);
}

// A picture larger than the window, of which the rest is left out without
// a word otherwise: on a white corner, a blank page image. Not a misread:
// the window's grays are the picture's own.
void note_crop(const conversion_state& state, warning_sink& sink) {
    const bitmap_header& header = state.header;
    if (header.biWidth <= 0 || header.biHeight <= 0) return;
    if (header.biWidth <= max_window_columns && header.biHeight <= max_window_rows) return;
    worded what;
    what.text("the picture is ")
        .number(header.biWidth)
        .text("\u00d7")
        .number(header.biHeight)
        .text("; only its top-left 102\u00d764 is converted");
    sink.take_warning({warning_code::cropped, what.words(), crop_fix});
}

void warn_row_placement(const conversion_state& state, warning_records& warnings) {
    if (state.header.biHeight < 0)
        warnings.add(warning_code::top_down, "the rows are stored top-down (negative height) and are not read",
                     top_down_fix);
    if (state.window_rows_missing)
        warnings.add(warning_code::rows_outside_file,
                     "rows of the window lie outside the file or before its start, and their bytes read as 0",
                     rows_outside_fix);
    if (state.window_rows_before_pixel_data)
        warnings.add(warning_code::rows_before_pixel_data,
                     "rows of the window start before bfOffBits, inside the header or the palette (bfSize may leave "
                     "out the row padding), so the picture comes out shifted",
                     rows_before_fix);
}

void warn_pixel_layout(const conversion_state& state, warning_records& warnings) {
    const std::int16_t bits = state.header.biBitCount;
    if (!has_own_decoding(bits)) {
        worded what;
        what.text("a pixel size of ")
            .number(bits)
            .text(" bits has no decoding of its own and is read as blue, green and red bytes");
        warnings.add(warning_code::undecoded_pixel_size, what.words(), from_original_fix);
    }
    if (has_unusual_masks(state))
        warnings.add(warning_code::unusual_32_bit_masks,
                     "the 32-bit bit fields are not red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, and the "
                     "pixels are read as blue, green and red bytes",
                     masks_fix);
    if (lacks_16_bit_masks(state))
        warnings.add(warning_code::missing_16_bit_masks,
                     "the 16-bit pixels are marked as bit fields (compression 3), but bfOffBits leaves no room for "
                     "the three masks after the header, so they are read as 5-5-5 and 5-6-5 pixels come out in the "
                     "wrong colours",
                     sixteen_bit_masks_fix);
}

// Whether the converted pixels hold two grays or more, as the tone rules
// see them: the low bytes of their fetch results.
bool window_has_two_grays(const conversion_state& state) {
    const auto rows = static_cast<std::size_t>(converted_rows(state));
    const auto columns = static_cast<std::size_t>(window_columns(state));
    if (rows == 0 || columns == 0) return false;
    const std::uint8_t first = *gray_row(state, 0);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* grays = gray_row(state, y);
        for (std::size_t x = 0; x < columns; ++x)
            if (grays[x] != first) return true;
    }
    return false;
}

enum class page_fill { drawn, none_set, all_set };

// What the page image holds over the window: some pixels set and some
// clear in some plane, or every pixel clear, or set, in every plane used.
page_fill window_fill(const conversion_state& state) {
    const auto rows = static_cast<std::size_t>(converted_rows(state));
    const auto columns = static_cast<std::size_t>(window_columns(state));
    const std::size_t planes = is_mono_output(state) ? 1 : rnz::plane_count;
    bool any_set = false, any_clear = false;
    for (std::size_t k = 0; k < planes; ++k) {
        for (std::size_t page_row = 0; page_row * rnz::page_rows < rows; ++page_row) {
            // The last page of a window whose height is no multiple of 8
            // holds only its top rows.
            const std::size_t rows_in_page = std::min(rows - page_row * rnz::page_rows, rnz::page_rows);
            const auto window_bits = static_cast<std::uint8_t>((1u << rows_in_page) - 1);
            const std::uint8_t* tile_bytes =
                &state.page_buffer[page_row + rnz::plane_top(k) / rnz::page_rows][rnz::plane_left(k)];
            for (std::size_t x = 0; x < columns; ++x) {
                const auto bits = static_cast<std::uint8_t>(tile_bytes[x] & window_bits);
                any_set = any_set || bits != 0;
                any_clear = any_clear || bits != window_bits;
                if (any_set && any_clear) return page_fill::drawn;
            }
        }
    }
    return any_set ? page_fill::all_set : page_fill::none_set;
}

}  // namespace

bool report_format_warnings(const conversion_state& state, warning_sink& sink) {
    warning_records warnings{sink};
    // In an OS/2 header every field after the size is misread, so what the
    // other warnings would say of them is noise.
    if (state.header.biSize == os2_header_bytes) {
        warnings.add(warning_code::os2_header,
                     "the info header is 12 bytes (an OS/2 bitmap), and its fields are read as if it were 40", os2_fix);
        return true;
    }
    // Compressed pixel data read as rows lands anywhere: what the row and
    // pixel warnings would say follows from the compression alone, and
    // their advice is wrong for it.
    if (const char* name = compression_name(state.header.biCompression); name != nullptr) {
        warn_compression(name, warnings);
        return true;
    }
    warn_header_size(state, warnings);
    warn_row_placement(state, warnings);
    warn_pixel_layout(state, warnings);
    note_crop(state, sink);
    return warnings.any;
}

void report_blank_page(const conversion_state& state, warning_sink& sink) {
    // Most pages have set and clear pixels within their first bytes, so
    // the page is looked at first and the grays only for a uniform one.
    const page_fill fill = window_fill(state);
    if (fill == page_fill::drawn || !window_has_two_grays(state)) return;
    warning_records warnings{sink};
    const bool none_set = fill == page_fill::none_set;
    if (state.colour_count == 2) {
        // The two-level rule sets a pixel only for a fetch result of 0, so
        // two grays never set every pixel.
        warnings.add(warning_code::blank_two_colour_page,
                     "the page image is blank: in a two-colour picture only pure black is drawn",
                     "make the dark colour black (ImageMagick: -type bilevel), or keep eight tones with 24 bits a "
                     "pixel (ImageMagick: -type truecolor)");
    } else if (state.header.biClrUsed == 2) {
        warnings.add(none_set ? warning_code::blank_page_from_clr_used : warning_code::full_page_from_clr_used,
                     none_set ? "the page image is blank: a biClrUsed of 2 sets the tones from black to white, not "
                                "from the window's own grays, and all of them are drawn in the lightest tone"
                              : "every pixel of the page image is set: a biClrUsed of 2 sets the tones from black to "
                                "white, not from the window's own grays, and all of them are drawn in the darkest "
                                "tone",
                     "save it with 24 bits a pixel and biClrUsed 0 (ImageMagick: -type truecolor)");
    } else {
        // A scanned range of 8 steps or more draws its darkest gray in
        // every plane and its lightest in none, so a uniform page of two
        // grays comes only from a range too narrow for a step of its own,
        // which takes the absolute scale.
        warnings.add(none_set ? warning_code::blank_page_from_narrow_range : warning_code::full_page_from_narrow_range,
                     none_set ? "the page image is blank: the grays of the window lie fewer than 8 steps apart, too "
                                "close for tones of their own, and all are drawn in the lightest tone"
                              : "every pixel of the page image is set: the grays of the window lie fewer than 8 "
                                "steps apart, too close for tones of their own, and all are drawn in the darkest tone",
                     "stretch its contrast (ImageMagick: -auto-level)");
    }
}

}  // namespace velmorn
