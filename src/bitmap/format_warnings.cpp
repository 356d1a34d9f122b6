#include "bitmap/format_warnings.h"

#include <cstdio>
#include <cstring>

#include "bitmap/pixel_fetch.h"

namespace velmorn {
namespace {

// ImageMagick's plain BMP3: output is RLE8 for pictures of 256 colours or
// fewer, itself a warning, so the advice names -compress none.
constexpr const char* save_compatible =
    "save it uncompressed with a 40-byte header, for instance with ImageMagick: "
    "convert IN -compress none BMP3:OUT.bmp";

// The info header of an OS/2 bitmap, whose fields lie elsewhere.
constexpr std::uint32_t os2_header_bytes = 12;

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

// Written in pieces, so no line is cut at the length of a format buffer.
void warn(text_sink& warnings, const char* what) {
    for (const char* piece : {"velmorn : warning: ", what, "; ", save_compatible, "\n"})
        warnings.write_text(piece, std::strlen(piece));
}

// A 32-bit file with bit fields whose masks are not the usual 8-8-8 ones:
// its pixels are still read as blue, green and red bytes. The masks follow
// the 40-byte header, so they are the first three palette entries; a file
// whose bfOffBits leaves no room for them has none of the usual ones.
bool has_unusual_masks(const conversion_state& state) {
    const bitmap_header& header = state.header;
    if (header.biBitCount != 32 || header.biCompression != bitfields_compression) return false;
    if (state.palette_held < 3) return true;
    return state.palette_store[0] != 0x00FF0000 || state.palette_store[1] != 0x0000FF00 ||
           state.palette_store[2] != 0x000000FF;
}

void warn_header_size(const conversion_state& state, text_sink& warnings) {
    const bitmap_header& header = state.header;
    if (header.biSize == 40 || !is_indexed(header.biBitCount) || state.palette_count <= 0) return;
    char what[200];
    std::snprintf(what, sizeof what,
                  "the info header is %lu bytes, not 40, so the palette is read from inside it and the colours "
                  "come out shifted",
                  static_cast<unsigned long>(header.biSize));
    warn(warnings, what);
}

void warn_compression(const conversion_state& state, text_sink& warnings) {
    const char* name = compression_name(state.header.biCompression);
    if (name == nullptr) return;
    char what[200];
    std::snprintf(what, sizeof what, "the pixel data is %s-compressed but is read as uncompressed rows", name);
    warn(warnings, what);
}

void warn_row_placement(const conversion_state& state, text_sink& warnings) {
    if (state.header.biHeight < 0) warn(warnings, "the rows are stored top-down (negative height) and are not read");
    if (state.window_rows_missing)
        warn(warnings, "rows of the window lie outside the file or before its start, and their bytes read as 0");
    if (state.window_rows_before_pixel_data)
        warn(warnings,
             "rows of the window start before bfOffBits, inside the header or the palette (bfSize may leave out "
             "the row padding), so the picture comes out shifted");
}

void warn_pixel_layout(const conversion_state& state, text_sink& warnings) {
    const std::int16_t bits = state.header.biBitCount;
    if (!has_own_decoding(bits)) {
        char what[200];
        std::snprintf(what, sizeof what,
                      "a pixel size of %d bits has no decoding of its own and is read as blue, green and red bytes",
                      bits);
        warn(warnings, what);
    }
    if (has_unusual_masks(state))
        warn(warnings,
             "the 32-bit bit fields are not red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, and the pixels are "
             "read as blue, green and red bytes");
}

}  // namespace

void report_format_warnings(const conversion_state& state, text_sink& warnings) {
    // In an OS/2 header every field after the size is misread, so what the
    // other warnings would say of them is noise.
    if (state.header.biSize == os2_header_bytes) {
        warn(warnings, "the info header is 12 bytes (an OS/2 bitmap), and its fields are read as if it were 40");
        return;
    }
    warn_header_size(state, warnings);
    warn_compression(state, warnings);
    warn_row_placement(state, warnings);
    warn_pixel_layout(state, warnings);
}

}  // namespace velmorn
