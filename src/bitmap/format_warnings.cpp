#include "bitmap/format_warnings.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "bitmap/pixel_fetch.h"
#include "state/text_writer.h"

namespace velmorn {
namespace {

// Words of a warning record, what is wrong or its fix, checked when they
// are compiled against the room that hosts make for them.
template <std::size_t size>
consteval std::string_view words(const char (&literal)[size]) {
    static_assert(size - 1 <= warning_words_capacity, "a warning's words outgrow warning_words_capacity");
    return {literal, size - 1};
}

// How to fix each trait. ImageMagick's plain BMP3: output is RLE8 for
// pictures of 17 to 256 colours, itself a warning, so wherever BMP3: is
// named, so is -compress none. ImageMagick cannot read a file whose pixels
// have no decoding here either, so those are saved again from the original.
constexpr std::string_view header_fix = words(
    "save it with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp; BMP3: alone may write RLE8)");
constexpr std::string_view compression_fix = words(
    "save it uncompressed with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp)");
constexpr std::string_view top_down_fix = words(
    "save it bottom-up, with a positive height, as most BMP writers do (ImageMagick: -compress none BMP3:OUT.bmp)");
// A bfSize that is not the file's length stops ImageMagick: one smaller
// than the file is read only when it is told to ignore bfSize, which it
// must be told before it reads the file, hence the whole command line; one
// larger than the file it refuses outright, and Pillow, which does not
// look at bfSize, saves it again. Each writes a file whose bfSize is
// right, which the fixes of the file's other warnings then apply to.
constexpr std::string_view small_bfsize_fix = words(
    "its bfSize is too small for its rows: save it again, before any other fix (ImageMagick: convert -define "
    "bmp:ignore-filesize=true IN.bmp -compress none BMP3:OUT.bmp)");
constexpr std::string_view cut_short_or_large_bfsize_fix = words(
    "if the file is cut short, write it again in full; if it is whole, its bfSize is too large and ImageMagick "
    "refuses it: save it again, before any other fix (Pillow: python3 -c \"from PIL import Image; "
    "Image.open('IN.bmp').save('OUT.bmp')\")");
constexpr std::string_view rows_before_fix = words(
    "save it again with a bfSize that counts the padding of every row, before any other fix (ImageMagick: convert "
    "-define bmp:ignore-filesize=true IN.bmp -compress none BMP3:OUT.bmp)");
constexpr std::string_view os2_fix = words(
    "save it as a Windows BMP with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp)");
constexpr std::string_view from_original_fix = words(
    "save the picture again from its original with 24 bits a pixel (ImageMagick: -type truecolor)");
constexpr std::string_view masks_fix = words("save it with 24 bits a pixel (ImageMagick: -type truecolor)");
// The fit recipe of the manual, and the page, which fits a picture itself.
constexpr std::string_view crop_fix = words(
    "fit it to the display first (ImageMagick: -resize 102x64 -gravity center -extent 102x64 -type truecolor "
    "-compress none BMP3:OUT.bmp), or open it in the page, velmorn.html, which fits it");
// A picture of 1 bit a pixel keeps one plane: fitted, its edges come out
// gray, and the threshold makes it black and white again.
constexpr std::string_view one_plane_crop_fix = words(
    "fit it to the display first (ImageMagick: -resize 102x64 -gravity center -extent 102x64 -colorspace gray "
    "-threshold 50% -type bilevel -compress none BMP3:OUT.bmp), or open it in the page, velmorn.html, which fits it");
// ImageMagick's BMP3: writes 16-bit bit fields without their masks, and
// cannot read such a file back; its BMP: keeps them in a 124-byte header.
constexpr std::string_view sixteen_bit_masks_fix = words(
    "save the picture again from its original with 24 bits a pixel (ImageMagick: -type truecolor), or with the "
    "masks in a 124-byte header (ImageMagick: BMP: rather than BMP3:)");

// Saved again without what follows the rows, in the picture's own depth:
// BMP3: keeps a palette of 256 colours or fewer, and -type truecolor keeps
// true colour from being made a palette.
constexpr std::string_view pixel_data_end_fix = words(
    "save it without the profile as a classic BMP (ImageMagick: +profile \"*\" -compress none BMP3:OUT.bmp), or "
    "open it in the page, velmorn.html");
constexpr std::string_view pixel_data_end_true_colour_fix = words(
    "save it without the profile as a classic BMP (ImageMagick: +profile \"*\" -type truecolor -compress none "
    "BMP3:OUT.bmp), or open it in the page, velmorn.html");
// No reader here takes a negative width, ImageMagick's included: the
// picture is saved again from where it came from.
constexpr std::string_view negative_width_fix = words(
    "save the picture again from its original with a positive width, as any BMP writer saves it; ImageMagick "
    "cannot read this file either");
// Each with the file it writes: ImageMagick's default BMP of one bit a
// pixel has a 108-byte header, whose palette is misread.
constexpr std::string_view two_colour_fix = words(
    "make the dark colour black (ImageMagick: -type bilevel -compress none BMP3:OUT.bmp), or keep eight tones with "
    "24 bits a pixel (ImageMagick: -type truecolor -compress none BMP3:OUT.bmp)");

// The info header of an OS/2 bitmap, whose fields lie elsewhere.
constexpr std::uint32_t os2_header_bytes = 12;

// The three colour masks of bit fields, the first three palette entries.
constexpr std::uint32_t bitfield_masks = 3;

bool has_own_decoding(std::int16_t bits) { return is_indexed(bits) || bits == 16 || bits == 24 || bits == 32; }

using compression_name = bounded_text<4>;

// The name of a compression that the rows are misread under, or null.
const compression_name* compression_name_of(std::uint32_t compression) {
    static constexpr compression_name rle8{"RLE8"}, rle4{"RLE4"}, jpeg{"JPEG"}, png{"PNG"};
    switch (compression) {
        case 1: return &rle8;
        case 2: return &rle4;
        case 4: return &jpeg;
        case 5: return &png;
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

// Words with numbers among them, written by a text_writer into a fixed
// buffer: no warning allocates, and words that could outgrow the buffer do
// not compile.
class worded {
public:
    template <typename... pieces>
    explicit worded(const pieces&... each) {
        static_assert(longest_text<pieces...> <= warning_words_capacity,
                      "a warning's words could outgrow warning_words_capacity");
        text_writer out(characters_);
        write_pieces(out, each...);
        length_ = out.written().size();
    }
    std::string_view words() const { return {characters_.data(), length_}; }

private:
    std::array<char, warning_words_capacity> characters_;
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
    const worded what("the info header is ", header.biSize,
                      " bytes, not 40, so the palette is read from inside it and the colours come out shifted");
    warnings.add(warning_code::info_header_size, what.words(), header_fix);
}

void warn_compression(compression_name name, warning_records& warnings) {
    const worded what("the pixel data is ", name, "-compressed but is read as uncompressed rows");
    warnings.add(warning_code::compressed, what.words(), compression_fix);
}

// A picture larger than the window, of which the rest is left out without
// a word otherwise: on a white corner, a blank page image. Not a misread:
// the window's grays are the picture's own.
void note_crop(const conversion_state& state, warning_sink& sink) {
    const bitmap_header& header = state.header;
    if (header.biWidth <= 0 || header.biHeight <= 0) return;
    if (header.biWidth <= max_window_columns && header.biHeight <= max_window_rows) return;
    const worded what("the picture is ", header.biWidth, "\u00d7", header.biHeight,
                      "; only its top-left 102\u00d764 is converted");
    sink.take_warning({warning_code::cropped, what.words(), header.biBitCount == 1 ? one_plane_crop_fix : crop_fix});
}

// Where the stored rows of a bottom-up picture end, when bfOffBits can
// say it: from bfOffBits, the height times the row size. Null for a file
// whose rows it cannot place (a width, height or row size that is not
// positive, or a bfOffBits inside the 54 bytes of the header).
std::optional<std::int64_t> pixel_data_end(const conversion_state& state) {
    const bitmap_header& header = state.header;
    if (header.biWidth <= 0 || header.biHeight <= 0 || state.row_stride <= 0) return std::nullopt;
    if (header.bfOffBits < static_cast<std::int32_t>(header_bytes)) return std::nullopt;
    return std::int64_t{header.bfOffBits} + std::int64_t{header.biHeight} * state.row_stride;
}

// Pixel data that ends before bfSize, where the reader takes its top row
// to end: the bytes after it (an ICC profile, a linked profile's name,
// padding) come in as the top rows. Said only where every row of the window
// lay inside the file, as the warning of rows outside it speaks otherwise.
void warn_pixel_data_end(const conversion_state& state, warning_records& warnings) {
    if (state.window_rows_missing) return;
    const std::optional<std::int64_t> end = pixel_data_end(state);
    if (!end || *end >= state.header.bfSize) return;
    const std::int64_t after = state.header.bfSize - *end;
    const std::string_view fix = state.header.biBitCount > 8 ? pixel_data_end_true_colour_fix : pixel_data_end_fix;
    static constexpr char shifted[] =
        " bytes before bfSize (an embedded colour profile, or padding), and the rows are read back from bfSize, so "
        "the picture is shifted";
    if (after % state.row_stride == 0) {
        const bounded_text<5> rows = after == state.row_stride ? bounded_text<5>(" row") : bounded_text<5>(" rows");
        const worded what("the pixel data ends ", after, shifted, " down by ", after / state.row_stride, rows);
        warnings.add(warning_code::pixel_data_ends_early, what.words(), fix);
    } else {
        const worded what("the pixel data ends ", after, shifted);
        warnings.add(warning_code::pixel_data_ends_early, what.words(), fix);
    }
}

void warn_row_placement(const conversion_state& state, warning_records& warnings) {
    if (state.header.biHeight < 0)
        warnings.add(warning_code::top_down,
                     words("the rows are stored top-down (negative height) and are not read"), top_down_fix);
    // A row missing at or after bfOffBits means a file shorter than
    // bfSize; rows missing only before it, a bfSize too small for the rows.
    if (state.window_rows_missing)
        warnings.add(warning_code::rows_outside_file,
                     words("rows of the window lie outside the file or before its start, and their bytes read "
                                "as 0"),
                     state.window_rows_past_file_end ? cut_short_or_large_bfsize_fix : small_bfsize_fix);
    if (state.window_rows_before_pixel_data)
        warnings.add(warning_code::rows_before_pixel_data,
                     words("rows of the window start before bfOffBits, inside the header or the palette (bfSize "
                                "may leave out the row padding), so the picture comes out shifted"),
                     rows_before_fix);
    warn_pixel_data_end(state, warnings);
}

void warn_pixel_layout(const conversion_state& state, warning_records& warnings) {
    const std::int16_t bits = state.header.biBitCount;
    if (!has_own_decoding(bits)) {
        const worded what("a pixel size of ", bits,
                          " bits has no decoding of its own and is read as blue, green and red bytes");
        warnings.add(warning_code::undecoded_pixel_size, what.words(), from_original_fix);
    }
    if (has_unusual_masks(state))
        warnings.add(warning_code::unusual_32_bit_masks,
                     words("the 32-bit bit fields are not red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, and "
                                "the pixels are read as blue, green and red bytes"),
                     masks_fix);
    if (lacks_16_bit_masks(state))
        warnings.add(warning_code::missing_16_bit_masks,
                     words("the 16-bit pixels are marked as bit fields (compression 3), but bfOffBits leaves no "
                                "room for the three masks after the header, so they are read as 5-5-5 and 5-6-5 "
                                "pixels come out in the wrong colours"),
                     sixteen_bit_masks_fix);
}

// The grays of the converted pixels, as the tone rules see them: the low
// bytes of their fetch results. No pixel at all counts as white.
enum class window_grays { white, one, several };

window_grays grays_of_window(const conversion_state& state) {
    const auto rows = static_cast<std::size_t>(converted_rows(state));
    const auto columns = static_cast<std::size_t>(window_columns(state));
    if (rows == 0 || columns == 0) return window_grays::white;
    const std::uint8_t first = *gray_row(state, 0);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* grays = gray_row(state, y);
        for (std::size_t x = 0; x < columns; ++x)
            if (grays[x] != first) return window_grays::several;
    }
    return first == 0xFF ? window_grays::white : window_grays::one;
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
                     words("the info header is 12 bytes (an OS/2 bitmap), and its fields are read as if it "
                                "were 40"),
                     os2_fix);
        return true;
    }
    // Of a picture of negative width no column is converted, whatever else
    // the file holds; what else is wrong with it is said as well.
    if (state.header.biWidth < 0) {
        const worded what("the width is ", state.header.biWidth,
                          ", negative, and nothing of the picture is converted");
        warnings.add(warning_code::negative_width, what.words(), negative_width_fix);
    }
    // Compressed pixel data read as rows lands anywhere: what the row and
    // pixel warnings would say follows from the compression alone, and
    // their advice is wrong for it.
    if (const compression_name* name = compression_name_of(state.header.biCompression); name != nullptr) {
        warn_compression(*name, warnings);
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
    if (fill == page_fill::drawn) return;
    const window_grays grays = grays_of_window(state);
    const bool none_set = fill == page_fill::none_set;
    // A white window is right to come out blank; a page of one gray that
    // is all set is that gray drawn as dark as it is.
    if (none_set ? grays == window_grays::white : grays != window_grays::several) return;
    warning_records warnings{sink};
    if (state.colour_count == 2) {
        // The two-level rule sets a pixel only for a fetch result of 0, so
        // it never sets every pixel.
        if (state.palette_count == 1)
            warnings.add(warning_code::blank_page_from_one_entry_palette,
                         words("the page image is blank: the palette holds one colour, which is not black, and "
                                    "in a two-colour picture only pure black is drawn"),
                         two_colour_fix);
        else
            warnings.add(warning_code::blank_two_colour_page,
                         words("the page image is blank: in a two-colour picture only pure black is drawn"),
                         two_colour_fix);
    } else if (state.header.biClrUsed == 2) {
        warnings.add(none_set ? warning_code::blank_page_from_clr_used : warning_code::full_page_from_clr_used,
                     none_set ? words("the page image is blank: a biClrUsed of 2 sets the tones from black to "
                                           "white, not from the window's own grays, and all of them are drawn in "
                                           "the lightest tone")
                              : words("every pixel of the page image is set: a biClrUsed of 2 sets the tones "
                                           "from black to white, not from the window's own grays, and all of them "
                                           "are drawn in the darkest tone"),
                     words("save it with 24 bits a pixel and biClrUsed 0 (ImageMagick: -type truecolor)"));
    } else if (grays == window_grays::one) {
        // One gray spans no range: it takes the absolute scale, where a
        // gray of luminance 217 or more is drawn in the lightest tone.
        warnings.add(warning_code::blank_page_from_one_gray,
                     words("the page image is blank: the window is one light gray, which has no range of its "
                                "own to stretch over, and on the absolute scale it is drawn in the lightest tone"),
                     words("if it should show, make it darker than luminance 217, its shades kept (ImageMagick: "
                               "+level 0,84% -compress none BMP3:OUT.bmp)"));
    } else {
        // A scanned range of 8 steps or more draws its darkest gray in
        // every plane and its lightest in none, so a uniform page of two
        // grays comes only from a range too narrow for a step of its own,
        // which takes the absolute scale.
        warnings.add(none_set ? warning_code::blank_page_from_narrow_range : warning_code::full_page_from_narrow_range,
                     none_set ? words("the page image is blank: the grays of the window lie fewer than 8 steps "
                                           "apart, too close for tones of their own, and all are drawn in the "
                                           "lightest tone")
                              : words("every pixel of the page image is set: the grays of the window lie fewer "
                                           "than 8 steps apart, too close for tones of their own, and all are drawn "
                                           "in the darkest tone"),
                     words("stretch its contrast (ImageMagick: -auto-level)"));
    }
}

}  // namespace velmorn
