/*
 * Turns a picture into the bytes of a BMP file. fields_of derives the header from the picture,
 * header_bytes lays it down little-endian, and encode_bmp appends the palette and then the rows,
 * packed by put_pixel into strides from stride_of. The pixel layout follows the picture alone, so
 * a caller may alter a header field without moving any data. encode_bit_fields_bmp starts from
 * that result, inserts words after the header and then corrects the offset and size.
 */
#include "bmp_builder.h"

#include <stdexcept>

namespace velmorn::testing {

// Low byte first, so 0x1234 is stored as 34 12. The vector is not grown: at() throws
// std::out_of_range for an offset past its end.
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> header_bytes(const bmp_fields& f) {
    // Fields not set below, such as the reserved words and the image size, stay zero.
    std::vector<std::uint8_t> bytes(54, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_u32(bytes, 2, static_cast<std::uint32_t>(f.bfSize));
    put_u32(bytes, 10, static_cast<std::uint32_t>(f.bfOffBits));
    put_u32(bytes, 14, f.biSize);
    put_u32(bytes, 18, static_cast<std::uint32_t>(f.biWidth));
    put_u32(bytes, 22, static_cast<std::uint32_t>(f.biHeight));
    put_u16(bytes, 26, static_cast<std::uint16_t>(f.biPlanes));
    put_u16(bytes, 28, static_cast<std::uint16_t>(f.biBitCount));
    put_u32(bytes, 30, f.biCompression);
    put_u32(bytes, 46, static_cast<std::uint32_t>(f.biClrUsed));
    return bytes;
}

namespace {

std::size_t stride_of(const picture& image) {
    const std::size_t bits = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.bit_count);
    // Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, 12 bytes.
    return (bits + 31) / 32 * 4;
}

void put_pixel(std::vector<std::uint8_t>& row, std::int32_t x, std::int16_t bits, std::uint32_t value) {
    const auto ux = static_cast<std::size_t>(x);
    switch (bits) {
        case 1:
        case 2:
        case 4: {
            // The leftmost pixel takes the high bits: at 2 bits, x = 5 starts at bit 10, so in
            // byte 1 it is shifted by 8 - 2 - 2 = 4. The mask keeps too large an index out of its
            // neighbours, and the OR relies on a row that starts zeroed.
            const std::size_t position = ux * static_cast<std::size_t>(bits);
            const auto shift = 8 - bits - static_cast<int>(position % 8);
            row[position / 8] |= static_cast<std::uint8_t>((value & ((1u << bits) - 1)) << shift);
            break;
        }
        case 8:
            row[ux] = static_cast<std::uint8_t>(value);
            break;
        case 16:
            row[2 * ux] = static_cast<std::uint8_t>(value);
            row[2 * ux + 1] = static_cast<std::uint8_t>(value >> 8);
            break;
        case 24:
        case 32: {
            // 0xRRGGBB goes out as blue, green, red; at 32 bits the fourth byte keeps the row's
            // zero.
            const std::size_t first = ux * static_cast<std::size_t>(bits / 8);
            row[first] = static_cast<std::uint8_t>(value);
            row[first + 1] = static_cast<std::uint8_t>(value >> 8);
            row[first + 2] = static_cast<std::uint8_t>(value >> 16);
            break;
        }
        default:
            throw std::invalid_argument("encode_bmp: unsupported bit count");
    }
}

}  // namespace

bmp_fields fields_of(const picture& image) {
    bmp_fields f;
    f.biWidth = image.width;
    f.biHeight = image.height;
    f.biBitCount = image.bit_count;
    f.biClrUsed = image.clr_used;
    // Four bytes per palette entry: two entries put the pixels at 54 + 8 = 62.
    f.bfOffBits = static_cast<std::int32_t>(54 + 4 * image.palette.size());
    f.bfSize = static_cast<std::int32_t>(static_cast<std::size_t>(f.bfOffBits) + stride_of(image) * static_cast<std::size_t>(image.height));
    return f;
}

std::vector<std::uint8_t> encode_bmp(const picture& image) { return encode_bmp(image, fields_of(image)); }

std::vector<std::uint8_t> encode_bmp(const picture& image, const bmp_fields& fields) {
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw std::invalid_argument("encode_bmp: pixel count does not match the size");
    std::vector<std::uint8_t> bytes = header_bytes(fields);
    for (std::uint32_t colour : image.palette) {
        bytes.push_back(static_cast<std::uint8_t>(colour));
        bytes.push_back(static_cast<std::uint8_t>(colour >> 8));
        bytes.push_back(static_cast<std::uint8_t>(colour >> 16));
        bytes.push_back(0);
    }
    const std::size_t stride = stride_of(image);
    // The picture holds its top row first and the file its bottom row first, so rows are taken
    // from the last back.
    for (std::int32_t y = image.height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(stride, 0);
        for (std::int32_t x = 0; x < image.width; ++x)
            put_pixel(row, x, image.bit_count, image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)]);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

std::vector<std::uint8_t> encode_bit_fields_bmp(const picture& image, const std::vector<std::uint32_t>& masks,
                                                std::uint32_t biSize) {
    bmp_fields fields = fields_of(image);
    fields.biCompression = 3;
    fields.biSize = biSize;
    auto file = encode_bmp(image, fields);
    std::vector<std::uint8_t> words(4 * masks.size());
    for (std::size_t i = 0; i < masks.size(); ++i) put_u32(words, 4 * i, masks[i]);
    file.insert(file.begin() + 54, words.begin(), words.end());
    // Both values were computed before the words went in; three masks give an offset of 54 + 12 =
    // 66.
    put_u32(file, 10, static_cast<std::uint32_t>(54 + words.size()));
    put_u32(file, 2, static_cast<std::uint32_t>(file.size()));
    return file;
}

picture flat_picture(std::int32_t width, std::int32_t height, std::int16_t bit_count, std::uint32_t value,
                     std::vector<std::uint32_t> palette) {
    picture image;
    image.width = width;
    image.height = height;
    image.bit_count = bit_count;
    image.palette = std::move(palette);
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), value);
    return image;
}

std::vector<std::uint32_t> gray_palette(int bits) {
    const std::uint32_t entries = 1u << bits;
    std::vector<std::uint32_t> palette;
    for (std::uint32_t k = 0; k < entries; ++k) {
        // Multiplying before dividing makes the last entry exactly 255: 2 bits give 0, 85, 170,
        // 255. The divisor requires at least 1 bit.
        const std::uint32_t level = k * 255 / (entries - 1);
        palette.push_back(level * 0x010101u);
    }
    return palette;
}

}  // namespace velmorn::testing
