// Warnings for files whose pictures the reader's fixed rules get wrong.
#include <gtest/gtest.h>

#include "bmp_builder.h"
#include "run_in_memory.h"

namespace velmorn::testing {
namespace {

const std::string remedy =
    "; save it uncompressed with a 40-byte header, for instance with ImageMagick: convert IN -compress none "
    "BMP3:OUT.bmp\n";

std::string warning(const std::string& what) { return "velmorn : warning: " + what + remedy; }

// A well-formed 8-bit picture, 4x2, with a 4-entry palette.
picture indexed_picture() { return flat_picture(4, 2, 8, 1, {0x000000, 0xffffff, 0x808080, 0x404040}); }

TEST(Warnings, WellFormedFilesGetNone) {
    for (std::int16_t bits : {1, 2, 4, 8, 16, 24, 32}) {
        picture image = flat_picture(5, 3, bits, 1);
        if (bits <= 8) image.palette = gray_palette(bits);
        const auto run = run_in_memory(encode_bmp(image));
        EXPECT_EQ(run.warnings, "") << bits << " bits";
    }
}

TEST(Warnings, EachTraitThatSpoilsThePictureIsNamed) {
    struct trait {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string expected;
    };
    auto with = [](auto change) {
        picture image = indexed_picture();
        bmp_fields fields = fields_of(image);
        change(fields);
        return encode_bmp(image, fields);
    };
    auto masked = [](std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
        picture image = flat_picture(2, 1, 32, 0x123456);
        bmp_fields fields = fields_of(image);
        fields.biCompression = 3;
        auto file = encode_bmp(image, fields);
        std::vector<std::uint8_t> masks(12);
        put_u32(masks, 0, red);
        put_u32(masks, 4, green);
        put_u32(masks, 8, blue);
        file.insert(file.begin() + 54, masks.begin(), masks.end());
        put_u32(file, 10, 66);
        put_u32(file, 2, static_cast<std::uint32_t>(file.size()));
        return file;
    };
    // A file padded with zeros up to its bfSize, so no row is missing.
    auto padded = [](std::vector<std::uint8_t> file) {
        const auto size = static_cast<std::size_t>(file[2] | file[3] << 8);
        if (file.size() < size) file.resize(size, 0);
        return file;
    };
    // A picture whose bfSize leaves out the row padding, as some encoders
    // write it: 3 pixels of `bits` in rows padded to whole words.
    auto unpadded = [](std::int16_t bits, std::vector<std::uint32_t> palette) {
        picture image = flat_picture(3, 2, bits, 1, std::move(palette));
        bmp_fields fields = fields_of(image);
        fields.bfSize = fields.bfOffBits + 2 * 3 * bits / 8;
        return encode_bmp(image, fields);
    };
    const std::string rows_outside =
        warning("rows of the window lie outside the file or before its start, and their bytes read as 0");
    const std::string rows_before_pixels = warning(
        "rows of the window start before bfOffBits, inside the header or the palette (bfSize may leave out the row "
        "padding), so the picture comes out shifted");
    const std::string unusual_masks = warning(
        "the 32-bit bit fields are not red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, and the pixels are read "
        "as blue, green and red bytes");
    const trait cases[] = {
        {"124-byte header with a palette", with([](bmp_fields& f) { f.biSize = 124; }),
         warning("the info header is 124 bytes, not 40, so the palette is read from inside it and the colours come "
                 "out shifted")},
        {"RLE8", with([](bmp_fields& f) { f.biCompression = 1; }),
         warning("the pixel data is RLE8-compressed but is read as uncompressed rows")},
        {"RLE4", with([](bmp_fields& f) { f.biCompression = 2; }),
         warning("the pixel data is RLE4-compressed but is read as uncompressed rows")},
        {"JPEG", with([](bmp_fields& f) { f.biCompression = 4; }),
         warning("the pixel data is JPEG-compressed but is read as uncompressed rows")},
        {"PNG", with([](bmp_fields& f) { f.biCompression = 5; }),
         warning("the pixel data is PNG-compressed but is read as uncompressed rows")},
        {"top-down", with([](bmp_fields& f) { f.biHeight = -2; }),
         warning("the rows are stored top-down (negative height) and are not read")},
        {"rows past the end", with([](bmp_fields& f) { f.bfSize += 1; }), rows_outside},
        {"rows before the start of the file", with([](bmp_fields& f) { f.bfSize = 4; }),
         rows_outside + rows_before_pixels},
        {"24-bit bfSize without row padding", unpadded(24, {}), rows_before_pixels},
        {"8-bit bfSize without row padding", unpadded(8, {0x000000, 0xffffff}), rows_before_pixels},
        {"rows that start at bfOffBits", with([](bmp_fields&) {}), ""},
        {"12 bits", padded(with([](bmp_fields& f) {
             f.biBitCount = 12;
             f.bfSize = f.bfOffBits + 2 * 8;  // 4 pixels of 12 bits: 8 bytes a row
         })),
         warning("a pixel size of 12 bits has no decoding of its own and is read as blue, green and red bytes")},
        {"OS/2 header, whatever else its misread fields say", with([](bmp_fields& f) {
             f.biSize = 12;
             f.biCompression = 1;
             f.biBitCount = 12;
         }),
         warning("the info header is 12 bytes (an OS/2 bitmap), and its fields are read as if it were 40")},
        {"32-bit 5-6-5-like masks", masked(0xF800, 0x07E0, 0x001F), unusual_masks},
        {"32-bit swapped masks", masked(0x000000FF, 0x0000FF00, 0x00FF0000), unusual_masks},
        {"32-bit red mask alone differs", masked(0x00FF0001, 0x0000FF00, 0x000000FF), unusual_masks},
        {"32-bit green mask alone differs", masked(0x00FF0000, 0x0000FE00, 0x000000FF), unusual_masks},
        {"32-bit blue mask alone differs", masked(0x00FF0000, 0x0000FF00, 0xFF0000FF), unusual_masks},
        {"32-bit usual masks", masked(0x00FF0000, 0x0000FF00, 0x000000FF), ""},
        {"32-bit bit fields without room for masks",
         [] {
             picture image = flat_picture(2, 1, 32, 0x123456);
             bmp_fields fields = fields_of(image);
             fields.biCompression = 3;
             return encode_bmp(image, fields);
         }(),
         unusual_masks},
        {"compression 3 at 16 bits", with([](bmp_fields& f) { f.biCompression = 3; }), ""},
        {"124-byte header, 24 bits, no palette",
         [] {
             picture image = flat_picture(2, 1, 24, 0);
             bmp_fields fields = fields_of(image);
             fields.biSize = 124;
             return encode_bmp(image, fields);
         }(),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_in_memory(c.file);
        EXPECT_EQ(run.warnings, c.expected);
    }
}

TEST(Warnings, LeaveConsoleAndPageImageAsTheyAre) {
    picture image = indexed_picture();
    bmp_fields fields = fields_of(image);
    const auto plain = run_in_memory(encode_bmp(image, fields));
    fields.biCompression = 1;
    fields.biSize = 108;
    const auto warned = run_in_memory(encode_bmp(image, fields));
    EXPECT_NE(warned.warnings, "");
    EXPECT_EQ(warned.console, plain.console);
    EXPECT_EQ(warned.page_image, plain.page_image);
}

}  // namespace
}  // namespace velmorn::testing
