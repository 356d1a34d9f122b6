#include "bitmap/bitmap_reader.h"

#include <algorithm>

#include "bitmap/pixel_fetch.h"
#include "state/console_text.h"

namespace velmorn {
namespace {

// Each byte is widened before its shift, so a high top byte never reaches a sign bit. The bytes 36
// 04 00 00 give 0x436, which is 1078.
std::uint32_t little_u32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::int32_t little_s32(const std::uint8_t* bytes) { return static_cast<std::int32_t>(little_u32(bytes)); }

std::int16_t little_s16(const std::uint8_t* bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

void decode_header_fields(bitmap_header& header) {
    const std::uint8_t* b = header.bytes.data();
    header.bfSize = little_s32(b + 2);
    header.bfOffBits = little_s32(b + 10);
    header.biSize = little_u32(b + 14);
    header.biWidth = little_s32(b + 18);
    header.biHeight = little_s32(b + 22);
    header.biPlanes = little_s16(b + 26);
    header.biBitCount = little_s16(b + 28);
    header.biCompression = little_u32(b + 30);
    header.biClrUsed = little_s32(b + 46);
}

}  // namespace

// A bfOffBits of 1078 gives (1078 - 54) / 4 = 256 entries. One below 54 can give a negative count,
// which load_palette clamps to 0.
std::int32_t palette_count_for(std::int32_t bfOffBits) {
    return wrap_sub(bfOffBits, static_cast<std::int32_t>(header_bytes)) / 4;
}

// Counts of 32 and more give 0, as the shift would be undefined; a negative count becomes a large
// unsigned one and gives 0 too.
std::uint32_t colour_count_for(std::int16_t biBitCount) {
    const auto shift = static_cast<std::uint16_t>(biBitCount);
    return shift < 32 ? std::uint32_t{1} << shift : 0;
}

// Rounds a row up to whole 32-bit words: 102 pixels of 24 bits are 2448 bits, plus 31 is 2479, cut
// to 2464, or 308 bytes.
std::int32_t row_bytes_for(std::int32_t width, std::int16_t biBitCount) {
    const std::int32_t bits = wrap_add(wrap_mul(width, biBitCount), 31);
    return wrap_mul(bits / 32, 32) / 8;
}

run_outcome read_bitmap_header(conversion_state& state, byte_source& input, text_sink& console) {
    bitmap_header& header = state.header;
    const std::size_t delivered = input.read_at(0, header.bytes.data(), header_bytes);
    // Tested before the length, so that a failed read is not reported as a short file.
    if (input.read_failed()) return run_outcome::read_failed;
    if (delivered < header_bytes) return run_outcome::short_file;
    if (header.bytes[0] != 'B' || header.bytes[1] != 'M') return run_outcome::not_bmp;
    decode_header_fields(header);

    state.palette_count = palette_count_for(header.bfOffBits);
    state.colour_count = colour_count_for(header.biBitCount);
    write_console_line(console, "Image size ", header.biWidth, "*", header.biHeight, " pixels  ", state.palette_count,
                       " palets\n");
    // The colour count's 32 bits are shown as a signed value.
    write_console_line(console, " ", header.biPlanes, " Planes ", header.biBitCount, " bitcount ",
                       static_cast<std::int32_t>(state.colour_count), " Colors ", header.biClrUsed, " used Colors\n");
    return run_outcome::complete;
}

run_outcome load_palette(conversion_state& state, byte_source& input) {
    // One read of every entry a pixel can index, straight after the 54-byte
    // header. Bytes the file does not supply stay 0.
    const std::int32_t wanted = std::clamp<std::int32_t>(state.palette_count, 0, palette_capacity);
    // The clamped count bounds the loop below; palette_count keeps the unclamped value.
    state.palette_held = static_cast<std::uint32_t>(wanted);
    std::array<std::uint8_t, palette_capacity * 4> transfer{};
    input.read_at(header_bytes, transfer.data(), state.palette_held * 4);
    if (input.read_failed()) return run_outcome::read_failed;
    for (std::uint32_t k = 0; k < state.palette_held; ++k) {
        state.palette_store[k] = little_u32(&transfer[k * 4]);
        // Weighed once per entry here, so that indexed pixels need only a lookup.
        state.palette_grays[k] = gray_of(state.palette_store[k]);
    }
    return run_outcome::complete;
}

run_outcome read_row_window(conversion_state& state, byte_source& input, text_sink& console) {
    const bitmap_header& header = state.header;
    state.row_stride = row_bytes_for(header.biWidth, header.biBitCount);
    write_console_line(console, " X width ", state.row_stride, " Y height ", header.biHeight, "\n");
    state.window_row_bytes =
        header.biWidth < read_pixel_columns ? state.row_stride : row_bytes_for(read_pixel_columns, header.biBitCount);
    state.window_rows = std::min(header.biHeight, max_window_rows);
    write_console_line(console, " Convert X byte size ", state.window_row_bytes, " Y size ", state.window_rows, "\n");

    // Rows are stored bottom-up and end at bfSize, so the first one read is
    // the lowest row of the window.
    const std::size_t bytes_per_row =
        static_cast<std::size_t>(std::clamp<std::int32_t>(state.window_row_bytes, 0, slot_bytes));
    std::int32_t offset = wrap_sub(header.bfSize, wrap_mul(state.row_stride, state.window_rows));
    for (std::int32_t i = 0; i < state.window_rows; ++i) {
        auto& slot = state.row_window[static_cast<std::size_t>(state.window_rows - 1 - i)];
        if (bytes_per_row > 0) {
            const bool delivered = offset >= 0 && input.read_at(static_cast<std::uint64_t>(offset), slot.data(),
                                                                bytes_per_row) == bytes_per_row;
            if (input.read_failed()) return run_outcome::read_failed;
            if (!delivered) state.window_rows_missing = true;
            if (!delivered && offset >= 0 && offset >= header.bfOffBits) state.window_rows_past_file_end = true;
            if (offset < header.bfOffBits) state.window_rows_before_pixel_data = true;
        }
        offset = wrap_add(offset, state.row_stride);
    }
    return run_outcome::complete;
}

}  // namespace velmorn
