// Builds BMP files in memory for the tests, from a picture given pixel by
// pixel, so that expected output can be worked out from the same picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmorn::testing {

// Header fields as a file would store them.
struct bmp_fields {
    std::int32_t bfSize = 0;
    std::int32_t bfOffBits = 54;
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::int16_t biPlanes = 1;
    std::int16_t biBitCount = 8;
    std::uint32_t biCompression = 0;
    std::int32_t biClrUsed = 0;
};

std::vector<std::uint8_t> header_bytes(const bmp_fields& fields);

// pixels: top row first, left to right. For 1 to 8 bits a palette index,
// for 16 bits the raw word, for 24 and 32 bits a packed colour 0xRRGGBB.
// palette: packed colours 0xRRGGBB, stored as blue, green, red, 0.
struct picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int16_t bit_count = 8;
    std::vector<std::uint32_t> palette;
    std::vector<std::uint32_t> pixels;
    std::int32_t clr_used = 0;
};

// A well-formed, uncompressed, bottom-up BMP with a 40-byte info header.
std::vector<std::uint8_t> encode_bmp(const picture& image);

// The fields encode_bmp writes, for tests that change one of them.
bmp_fields fields_of(const picture& image);
std::vector<std::uint8_t> encode_bmp(const picture& image, const bmp_fields& fields);

// A file marked as bit fields (compression 3) whose masks, or any other
// words, follow the 54 bytes of the header, with bfOffBits just past them
// and bfSize the file's size. The header says it is `biSize` bytes long.
std::vector<std::uint8_t> encode_bit_fields_bmp(const picture& image, const std::vector<std::uint32_t>& masks,
                                                std::uint32_t biSize = 40);

void put_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

// A picture of one colour or index everywhere.
picture flat_picture(std::int32_t width, std::int32_t height, std::int16_t bit_count, std::uint32_t value,
                     std::vector<std::uint32_t> palette = {});

// A palette of 2^bits grays from black to white, evenly spaced.
std::vector<std::uint32_t> gray_palette(int bits);

}  // namespace velmorn::testing
