#include "bitmap/format_warnings.h"

#include <array>
#include <cstdio>

#include "bitmap/bitmap_reader.h"
#include "state/console_text.h"

namespace velmorn {
namespace {

constexpr const char* save_compatible =
    "save it uncompressed with a 40-byte header, for instance the \"BMP3\" choice of common tools";

bool is_indexed(std::int16_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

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

void warn(text_sink& warnings, const char* what) {
    print_text(warnings, "velmorn : warning: %s; %s\n", what, save_compatible);
}

// A 32-bit file with bit fields whose masks are not the usual 8-8-8 ones:
// its pixels are still read as blue, green and red bytes.
bool has_unusual_masks(const conversion_state& state, byte_source& input) {
    const bitmap_header& header = state.header;
    if (header.biBitCount != 32 || header.biCompression != bitfields_compression) return false;
    std::array<std::uint8_t, 12> masks{};
    input.read_at(header_bytes, masks.data(), masks.size());
    return little_u32(&masks[0]) != 0x00FF0000 || little_u32(&masks[4]) != 0x0000FF00 ||
           little_u32(&masks[8]) != 0x000000FF;
}

}  // namespace

void report_format_warnings(const conversion_state& state, byte_source& input, text_sink& warnings) {
    const bitmap_header& header = state.header;
    char what[200];
    if (header.biSize != 40 && is_indexed(header.biBitCount) && state.palette_count > 0) {
        std::snprintf(what, sizeof what,
                      "the info header is %lu bytes, not 40, so the palette is read from inside it and the colours "
                      "come out shifted",
                      static_cast<unsigned long>(header.biSize));
        warn(warnings, what);
    }
    if (const char* name = compression_name(header.biCompression)) {
        std::snprintf(what, sizeof what, "the pixel data is %s-compressed but is read as uncompressed rows", name);
        warn(warnings, what);
    }
    if (header.biHeight < 0) warn(warnings, "the rows are stored top-down (negative height) and are not read");
    if (state.window_rows_missing)
        warn(warnings, "rows of the window lie outside the file or before its start, and their bytes read as 0");
    if (!has_own_decoding(header.biBitCount)) {
        std::snprintf(what, sizeof what,
                      "a pixel size of %d bits has no decoding of its own and is read as blue, green and red bytes",
                      header.biBitCount);
        warn(warnings, what);
    }
    if (has_unusual_masks(state, input))
        warn(warnings,
             "the 32-bit bit fields are not red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, and the pixels are "
             "read as blue, green and red bytes");
}

}  // namespace velmorn
