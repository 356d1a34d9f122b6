// The rnz page image: the one description of its layout, for the page
// buffer of the run, the writer, the viewer and the tests.
//
//   offset  size  field
//   0       2     image_width, little-endian: pixels per row, which is
//                 also the bytes of one page
//   2       2     image_height, little-endian: pixel rows
//   4       ...   image_height / 8 pages of image_width bytes, top page first
//
// Byte X of page p (at offset 4 + p * image_width + X) holds column X of
// rows 8p to 8p + 7: bit b (value 1 << b) is row 8p + b, so bit 0 is the
// top row of the page and bit 7 its bottom row. A 1 bit is a set pixel.
// There is no signature, version, checksum or trailer.
//
// Two kinds exist:
//   mono  102 x 64,   8 pages,  820 bytes, starts 66 00 40 00: one plane
//   gray  306 x 192, 24 pages, 7348 bytes, starts 32 01 C0 00: a mosaic of
//         3 x 3 tiles of 102 x 64, eight of them planes. Plane k is the
//         tile at tile column k / 3 and tile row k % 3, so the planes fill
//         the tile columns top to bottom, the left column first:
//
//                  columns 0-101  102-203  204-305
//           rows   0-63   plane 0  plane 3  plane 6
//           rows  64-127  plane 1  plane 4  plane 7
//           rows 128-191  plane 2  plane 5  (always zero)
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmorn::rnz {

inline constexpr std::size_t plane_width = 102;
inline constexpr std::size_t plane_height = 64;
inline constexpr std::size_t plane_count = 8;
inline constexpr std::size_t tile_rows = 3;  // tiles down one column of the mosaic
inline constexpr std::size_t page_rows = 8;  // pixel rows in one page
inline constexpr std::size_t size_words_bytes = 4;

struct kind {
    std::uint16_t width;
    std::uint16_t height;
    std::size_t planes;

    constexpr std::size_t pages() const { return height / page_rows; }
    constexpr std::size_t file_bytes() const { return size_words_bytes + pages() * width; }
};

inline constexpr kind mono{static_cast<std::uint16_t>(plane_width), static_cast<std::uint16_t>(plane_height), 1};
inline constexpr kind gray{static_cast<std::uint16_t>(plane_width * 3), static_cast<std::uint16_t>(plane_height * 3),
                           plane_count};
inline constexpr std::size_t largest_file_bytes = gray.file_bytes();

// The width and height that the first two words of a file give.
struct size_words {
    std::uint16_t width;
    std::uint16_t height;
    bool operator==(const size_words&) const = default;
};

// Writes the two size words of the given kind at the start of `bytes`.
constexpr void write_size_words(std::uint8_t* bytes, const kind& of) {
    bytes[0] = static_cast<std::uint8_t>(of.width & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(of.width >> 8);
    bytes[2] = static_cast<std::uint8_t>(of.height & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(of.height >> 8);
}

// Reads the two size words from the first size_words_bytes of `bytes`.
constexpr size_words read_size_words(const std::uint8_t* bytes) {
    return {static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8), static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8)};
}

// Where pixel (x, y) of a picture `width` pixels wide lies in the file.
constexpr std::size_t byte_offset(std::size_t width, std::size_t x, std::size_t y) {
    return size_words_bytes + (y / page_rows) * width + x;
}
constexpr std::uint8_t bit_mask(std::size_t y) { return static_cast<std::uint8_t>(1u << (y % page_rows)); }

// The top-left corner of plane k in the gray mosaic.
constexpr std::size_t plane_left(std::size_t k) { return plane_width * (k / tile_rows); }
constexpr std::size_t plane_top(std::size_t k) { return plane_height * (k % tile_rows); }

// Whether pixel (x, y) is set in the file `bytes` of the given kind.
constexpr bool pixel_is_set(const std::uint8_t* bytes, const kind& of, std::size_t x, std::size_t y) {
    return (bytes[byte_offset(of.width, x, y)] & bit_mask(y)) != 0;
}

// Whether pixel (x, y) of plane k is set; a mono file's only plane is 0.
constexpr bool plane_pixel_is_set(const std::uint8_t* bytes, const kind& of, std::size_t k, std::size_t x,
                                  std::size_t y) {
    return pixel_is_set(bytes, of, x + plane_left(k), y + plane_top(k));
}

}  // namespace velmorn::rnz
