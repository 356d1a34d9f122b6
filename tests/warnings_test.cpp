// Warnings for files whose pictures the reader's fixed rules get wrong, and
// for page images that show nothing of a picture that has something.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "bmp_builder.h"
#include "run_in_memory.h"
#include "state/rnz_format.h"

namespace velmorn::testing {
namespace {

// A warning as "CODE: WHAT; HOW TO FIX\n", CODE the name of its code.
std::string warning(warning_code code, const std::string& what, const std::string& fix) {
    // The closing newline lets expected texts be joined with +, so a file that draws two warnings
    // is expected as one warning's text followed by the other's.
    return std::string(warning_code_name(code)) + ": " + what + "; " + fix + "\n";
}

// The run's warnings in that form, in the order the core gave them.
std::string warnings_of(const memory_run& run) {
    // The lines keep the order of warning_records, so a comparison with this text checks the order
    // of the warnings as well as their wording and number.
    std::string lines;
    for (const kept_warning& kept : run.warning_records) lines += warning(kept.code, kept.what, kept.fix);
    return lines;
}

// Each trait's own fix: what to change, and the ImageMagick option that
// changes it where there is one.
const std::string header_fix =
    "save it with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp; BMP3: alone may write RLE8)";
// ImageMagick's -compress none alone writes a 124-byte header, itself a
// warning; BMP3: writes 40 bytes.
const std::string compression_fix =
    "save it uncompressed with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp)";
const std::string top_down_fix =
    "save it bottom-up, with a positive height, as most BMP writers do (ImageMagick: -compress none BMP3:OUT.bmp)";
// ImageMagick reads a file whose bfSize is smaller than the file only when
// told to before it reads it, and refuses one whose bfSize is larger.
const std::string small_bfsize_fix =
    "its bfSize is too small for its rows: save it again, before any other fix (ImageMagick: convert -define "
    "bmp:ignore-filesize=true IN.bmp -compress none BMP3:OUT.bmp)";
const std::string cut_short_or_large_bfsize_fix =
    "if the file is cut short, write it again in full; if it is whole, its bfSize is too large and ImageMagick "
    "refuses it: save it again, before any other fix (Pillow: python3 -c \"from PIL import Image; "
    "Image.open('IN.bmp').save('OUT.bmp')\")";
const std::string rows_before_fix =
    "save it again with a bfSize that counts the padding of every row, before any other fix (ImageMagick: convert "
    "-define bmp:ignore-filesize=true IN.bmp -compress none BMP3:OUT.bmp)";
const std::string os2_fix = "save it as a Windows BMP with a 40-byte header (ImageMagick: -compress none BMP3:OUT.bmp)";
const std::string from_original_fix =
    "save the picture again from its original with 24 bits a pixel (ImageMagick: -type truecolor)";
const std::string masks_fix = "save it with 24 bits a pixel (ImageMagick: -type truecolor)";

// The note of a picture larger than the window, with its own size; a 1-bit
// picture's fit keeps it one plane.
std::string cropped(const std::string& size, bool one_bit = false) {
    const std::string kept = one_bit ? "-colorspace gray -threshold 50% -type bilevel" : "-type truecolor";
    return warning(warning_code::cropped, "the picture is " + size + "; only its top-left 102\u00d764 is converted",
                   "fit it to the display first (ImageMagick: -resize 102x64 -gravity center -extent 102x64 " + kept +
                       " -compress none BMP3:OUT.bmp), or open it in the page, velmorn.html, which fits it");
}

// A well-formed 8-bit picture, 4x2, with a 4-entry palette.
picture indexed_picture() { return flat_picture(4, 2, 8, 1, {0x000000, 0xffffff, 0x808080, 0x404040}); }

// That picture's file with its header fields changed by `change`.
template <typename Change>
std::vector<std::uint8_t> indexed_with(Change change) {
    picture image = indexed_picture();
    bmp_fields fields = fields_of(image);
    change(fields);
    return encode_bmp(image, fields);
}

// Guards against false alarms: each depth listed is written with nothing changed in its header and
// must come through without a word.
TEST(Warnings, WellFormedFilesGetNone) {
    for (std::int16_t bits : {1, 2, 4, 8, 16, 24, 32}) {
        // Five pixels fill whole four-byte words only at 32 bits. At 24 bits a row is 15 bytes
        // padded to 16, so the other depths also check that correct padding draws no warning. One
        // value for all pixels keeps the window to a single gray, so the warnings about two grays
        // cannot arise.
        picture image = flat_picture(5, 3, bits, 1);
        if (bits <= 8) image.palette = gray_palette(bits);
        const auto run = run_in_memory(encode_bmp(image));
        EXPECT_EQ(warnings_of(run), "") << bits << " bits";
    }
}

TEST(Warnings, EachTraitThatSpoilsThePictureIsNamedWithItsOwnFix) {
    struct trait {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string expected;
    };
    auto with = [](auto change) { return indexed_with(change); };
    auto masked = [](std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
        return encode_bit_fields_bmp(flat_picture(2, 1, 32, 0x123456), {red, green, blue});
    };
    // A 5-6-5 red pixel, and the masks, if any, that say so.
    auto sixteen_bit = [](std::vector<std::uint32_t> masks, std::uint32_t biSize = 40) {
        return encode_bit_fields_bmp(flat_picture(2, 1, 16, 0xF800), masks, biSize);
    };
    // A well-formed 24-bit white picture of `width` by `height`.
    auto sized = [](std::int32_t width, std::int32_t height) {
        return encode_bmp(flat_picture(width, height, 24, 0xffffff));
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
    // A file with `count` bytes after its pixel data, which bfSize counts,
    // as an embedded colour profile lies there.
    auto followed_by = [](std::vector<std::uint8_t> file, std::size_t count) {
        file.resize(file.size() + count, 0x5a);
        const auto size = static_cast<std::uint32_t>(file.size());
        for (std::size_t i = 0; i < 4; ++i) file[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        return file;
    };
    // `shift` is what follows "shifted" where the bytes make whole rows.
    auto ends_early = [](const std::string& bytes, const std::string& shift, bool true_colour) {
        return warning(warning_code::pixel_data_ends_early,
                       "the pixel data ends " + bytes +
                           " bytes before bfSize (an embedded colour profile, or padding), and the rows are read back "
                           "from bfSize, so the picture is shifted" + shift,
                       std::string("save it without the profile as a classic BMP (ImageMagick: +profile \"*\" ") +
                           (true_colour ? "-type truecolor " : "") +
                           "-compress none BMP3:OUT.bmp), or open it in the page, velmorn.html");
    };
    const std::string negative_width =
        warning(warning_code::negative_width, "the width is -4, negative, and nothing of the picture is converted",
                "save the picture again from its original with a positive width, as any BMP writer saves it; "
                "ImageMagick cannot read this file either");
    auto compressed = [](const std::string& name) {
        return warning(warning_code::compressed,
                       "the pixel data is " + name + "-compressed but is read as uncompressed rows", compression_fix);
    };
    // Rows past the end of the file, or only before its start.
    const std::string rows_past_end =
        warning(warning_code::rows_outside_file,
                "rows of the window lie outside the file or before its start, and their bytes read as 0",
                cut_short_or_large_bfsize_fix);
    const std::string rows_before_start =
        warning(warning_code::rows_outside_file,
                "rows of the window lie outside the file or before its start, and their bytes read as 0",
                small_bfsize_fix);
    const std::string rows_before_pixels = warning(
        warning_code::rows_before_pixel_data,
        "rows of the window start before bfOffBits, inside the header or the palette (bfSize may leave out the row "
        "padding), so the picture comes out shifted",
        rows_before_fix);
    const std::string unusual_masks = warning(
        warning_code::unusual_32_bit_masks,
        "the 32-bit bit fields are not red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, and the pixels are read "
        "as blue, green and red bytes",
        masks_fix);
    const std::string missing_16_bit_masks = warning(
        warning_code::missing_16_bit_masks,
        "the 16-bit pixels are marked as bit fields (compression 3), but bfOffBits leaves no room for the three "
        "masks after the header, so they are read as 5-5-5 and 5-6-5 pixels come out in the wrong colours",
        "save the picture again from its original with 24 bits a pixel (ImageMagick: -type truecolor), or with the "
        "masks in a 124-byte header (ImageMagick: BMP: rather than BMP3:)");
    // The rest of a 108-byte header after its three colour masks.
    const std::vector<std::uint32_t> rest_of_v4_header(14, 0);
    std::vector<std::uint32_t> v4_masks = {0xF800, 0x07E0, 0x001F};
    v4_masks.insert(v4_masks.end(), rest_of_v4_header.begin(), rest_of_v4_header.end());

    const trait cases[] = {
        {"124-byte header with a palette", with([](bmp_fields& f) { f.biSize = 124; }),
         warning(warning_code::info_header_size,
                 "the info header is 124 bytes, not 40, so the palette is read from inside it and the colours come "
                 "out shifted",
                 header_fix)},
        {"RLE8", with([](bmp_fields& f) { f.biCompression = 1; }), compressed("RLE8")},
        {"RLE4", with([](bmp_fields& f) { f.biCompression = 2; }), compressed("RLE4")},
        {"JPEG", with([](bmp_fields& f) { f.biCompression = 4; }), compressed("JPEG")},
        {"PNG", with([](bmp_fields& f) { f.biCompression = 5; }), compressed("PNG")},
        {"top-down", with([](bmp_fields& f) { f.biHeight = -2; }),
         warning(warning_code::top_down, "the rows are stored top-down (negative height) and are not read",
                 top_down_fix)},
        {"rows past the end", with([](bmp_fields& f) { f.bfSize += 1; }), rows_past_end},
        {"rows before the start of the file", with([](bmp_fields& f) { f.bfSize = 4; }),
         rows_before_start + rows_before_pixels},
        {"bfSize 0", with([](bmp_fields& f) { f.bfSize = 0; }), rows_before_start + rows_before_pixels},
        // A file cut short in its palette lacks the rows after bfOffBits
        // as well, which only a short file lacks.
        {"cut short in the palette", [] {
             std::vector<std::uint8_t> file = encode_bmp(indexed_picture());
             file.resize(58);
             return file;
         }(), rows_past_end},
        {"24-bit bfSize without row padding", unpadded(24, {}), rows_before_pixels},
        {"8-bit bfSize without row padding", unpadded(8, {0x000000, 0xffffff}), rows_before_pixels},
        {"rows that start at bfOffBits", with([](bmp_fields&) {}), ""},
        // The 8-bit rows are 4 bytes long, the 24-bit rows 8.
        {"8 bits, 16 bytes after the rows", followed_by(with([](bmp_fields&) {}), 16),
         ends_early("16", " down by 4 rows", false)},
        {"8 bits, one row's bytes after the rows", followed_by(with([](bmp_fields&) {}), 4),
         ends_early("4", " down by 1 row", false)},
        {"8 bits, 6 bytes after the rows", followed_by(with([](bmp_fields&) {}), 6), ends_early("6", "", false)},
        {"24 bits, 560 bytes after the rows", followed_by(encode_bmp(flat_picture(2, 3, 24, 0x123456)), 560),
         ends_early("560", " down by 70 rows", true)},
        {"24 bits, 2 bytes after the rows", followed_by(encode_bmp(flat_picture(2, 3, 24, 0x123456)), 2),
         ends_early("2", "", true)},
        // Bytes after bfSize are never read.
        {"bytes after bfSize", [] {
             std::vector<std::uint8_t> file = encode_bmp(indexed_picture());
             file.resize(file.size() + 100, 0x5a);
             return file;
         }(), ""},
        {"negative width", with([](bmp_fields& f) { f.biWidth = -4; }), negative_width},
        {"negative width and top-down", with([](bmp_fields& f) {
             f.biWidth = -4;
             f.biHeight = -2;
         }),
         negative_width + warning(warning_code::top_down,
                                  "the rows are stored top-down (negative height) and are not read", top_down_fix)},
        {"negative width and RLE8", with([](bmp_fields& f) {
             f.biWidth = -4;
             f.biCompression = 1;
         }),
         negative_width + compressed("RLE8")},
        {"12 bits", padded(with([](bmp_fields& f) {
             f.biBitCount = 12;
             f.bfSize = f.bfOffBits + 2 * 8;  // 4 pixels of 12 bits: 8 bytes a row
         })),
         warning(warning_code::undecoded_pixel_size,
                 "a pixel size of 12 bits has no decoding of its own and is read as blue, green and red bytes",
                 from_original_fix)},
        {"OS/2 header, whatever else its misread fields say", with([](bmp_fields& f) {
             f.biSize = 12;
             f.biCompression = 1;
             f.biBitCount = 12;
         }),
         warning(warning_code::os2_header,
                 "the info header is 12 bytes (an OS/2 bitmap), and its fields are read as if it were 40", os2_fix)},
        {"32-bit 5-6-5-like masks", masked(0xF800, 0x07E0, 0x001F), unusual_masks},
        {"32-bit swapped masks", masked(0x000000FF, 0x0000FF00, 0x00FF0000), unusual_masks},
        {"32-bit red mask alone differs", masked(0x00FF0001, 0x0000FF00, 0x000000FF), unusual_masks},
        {"32-bit green mask alone differs", masked(0x00FF0000, 0x0000FE00, 0x000000FF), unusual_masks},
        {"32-bit blue mask alone differs", masked(0x00FF0000, 0x0000FF00, 0xFF0000FF), unusual_masks},
        {"32-bit usual masks", masked(0x00FF0000, 0x0000FF00, 0x000000FF), ""},
        {"32-bit bit fields without room for masks", encode_bit_fields_bmp(flat_picture(2, 1, 32, 0x123456), {}),
         unusual_masks},
        {"16-bit bit fields without room for masks", sixteen_bit({}), missing_16_bit_masks},
        {"16-bit bit fields with room for two masks", sixteen_bit({0xF800, 0x07E0}), missing_16_bit_masks},
        {"16-bit bit fields with their three masks", sixteen_bit({0xF800, 0x07E0, 0x001F}), ""},
        {"16-bit bit fields inside a 108-byte header", sixteen_bit(v4_masks, 108), ""},
        {"16-bit, uncompressed, without masks", encode_bmp(flat_picture(2, 1, 16, 0x7C00)), ""},
        {"compression 3 at 8 bits", with([](bmp_fields& f) { f.biCompression = 3; }), ""},
        // Without a palette nothing is read from inside the header, so
        // there is nothing to shift: no warning, at any header size.
        {"124-byte header, 8 bits, no palette",
         [] {
             picture image = indexed_picture();
             image.palette.clear();
             bmp_fields fields = fields_of(image);
             fields.biSize = 124;
             return encode_bmp(image, fields);
         }(),
         ""},
        {"108-byte header, 8 bits, bfOffBits 50: -1 palette entries", with([](bmp_fields& f) {
             f.biSize = 108;
             f.bfOffBits = 50;
         }),
         ""},
        // No rows or no columns: nothing is read, nothing misread, and an
        // empty window holds no two grays to leave blank.
        {"height 0", with([](bmp_fields& f) { f.biHeight = 0; }), ""},
        {"width 0", with([](bmp_fields& f) { f.biWidth = 0; }), ""},
        // Only the window is converted of a larger picture: the rest is
        // named, as a note, not a misreading. The size is the header's.
        {"102x64, the window itself", sized(102, 64), ""},
        {"103x64", sized(103, 64), cropped("103\u00d764")},
        {"102x65", sized(102, 65), cropped("102\u00d765")},
        {"640x480", sized(640, 480), cropped("640\u00d7480")},
        {"width 0, height 100: nothing to convert", with([](bmp_fields& f) {
             f.biWidth = 0;
             f.biHeight = 100;
         }),
         ""},
        {"640 wide, top-down: not read at all", with([](bmp_fields& f) {
             f.biWidth = 640;
             f.biHeight = -2;
         }),
         warning(warning_code::top_down, "the rows are stored top-down (negative height) and are not read",
                 top_down_fix)},
        {"640x480 and missing its 16-bit masks", encode_bit_fields_bmp(flat_picture(640, 480, 16, 0xF800), {}),
         missing_16_bit_masks + cropped("640\u00d7480")},
        // Compressed pixel data read as rows lands anywhere: of all that
        // follows from it only the compression is named, as for OS/2.
        {"RLE8 whose rows would lie past the end", with([](bmp_fields& f) {
             f.biCompression = 1;
             f.bfSize += 1000;
         }),
         compressed("RLE8")},
        {"RLE8 whose rows would start before bfOffBits", with([](bmp_fields& f) {
             f.biCompression = 1;
             f.bfSize = 4;
         }),
         compressed("RLE8")},
        {"RLE4, 640x480, at 12 bits in a 124-byte header", with([](bmp_fields& f) {
             f.biCompression = 2;
             f.biWidth = 640;
             f.biHeight = 480;
             f.biBitCount = 12;
             f.biSize = 124;
         }),
         compressed("RLE4")},
        {"JPEG, 0 bits", with([](bmp_fields& f) {
             f.biCompression = 4;
             f.biBitCount = 0;
         }),
         compressed("JPEG")},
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
        EXPECT_EQ(warnings_of(run), c.expected);
    }
}

// The words that carry numbers, each with the widest numbers its file can
// give, come whole.
TEST(Warnings, WordsWithTheWidestNumbersComeWhole) {
    struct widest_case {
        const char* name;
        std::vector<std::uint8_t> file;
        warning_code code;
        std::string what;
    };
    auto with = [](auto change) { return indexed_with(change); };
    // A million bytes after 8-bit rows of 4 bytes: 250,000 rows.
    std::vector<std::uint8_t> profiled = encode_bmp(indexed_picture());
    profiled.resize(profiled.size() + 1'000'000, 0x5a);
    const auto size = static_cast<std::uint32_t>(profiled.size());
    for (std::size_t i = 0; i < 4; ++i) profiled[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    const widest_case cases[] = {
        {"the largest info header", with([](bmp_fields& f) { f.biSize = 0xFFFFFFFF; }), warning_code::info_header_size,
         "the info header is 4294967295 bytes, not 40, so the palette is read from inside it and the colours come "
         "out shifted"},
        {"the lowest pixel size", with([](bmp_fields& f) { f.biBitCount = -32768; }),
         warning_code::undecoded_pixel_size,
         "a pixel size of -32768 bits has no decoding of its own and is read as blue, green and red bytes"},
        {"the largest picture", with([](bmp_fields& f) {
             f.biWidth = std::numeric_limits<std::int32_t>::max();
             f.biHeight = std::numeric_limits<std::int32_t>::max();
         }),
         warning_code::cropped,
         "the picture is 2147483647\u00d72147483647; only its top-left 102\u00d764 is converted"},
        {"the lowest width", with([](bmp_fields& f) { f.biWidth = std::numeric_limits<std::int32_t>::min(); }),
         warning_code::negative_width, "the width is -2147483648, negative, and nothing of the picture is converted"},
        {"a million bytes after the rows", profiled, warning_code::pixel_data_ends_early,
         "the pixel data ends 1000000 bytes before bfSize (an embedded colour profile, or padding), and the rows are "
         "read back from bfSize, so the picture is shifted down by 250000 rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_in_memory(c.file);
        const auto found = std::find_if(run.warning_records.begin(), run.warning_records.end(),
                                        [&](const kept_warning& kept) { return kept.code == c.code; });
        ASSERT_NE(found, run.warning_records.end()) << warnings_of(run);
        EXPECT_EQ(found->what, c.what);
    }
}

// Two colours in a checkerboard, `a` where x + y is even: palette indices
// 0 and 1 at 1 to 8 bits, the colours themselves at 24 and 32.
picture checkerboard(std::int32_t width, std::int32_t height, std::int16_t bits, std::uint32_t a, std::uint32_t b) {
    // Decides what a pixel holds: an index into the palette, or the colour itself.
    const bool indexed = bits <= 8;
    picture image = flat_picture(width, height, bits, 0);
    // The order ties the indices to the colours: `a` must be entry 0 and `b` entry 1, as the loop
    // below writes them.
    if (indexed) image.palette = {a, b};
    // Pixels are stored row by row, so column x of row y is at y * width + x. In a picture 6 wide,
    // column 1 of row 2 is pixel 13; 1 + 2 is odd, so it gets `b`.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            image.pixels[static_cast<std::size_t>(y * width + x)] =
                (x + y) % 2 == 0 ? (indexed ? 0 : a) : (indexed ? 1 : b);
    return image;
}

// A 1-bit picture of index 1 in the rows and columns of `inside` and of
// index 0 elsewhere.
template <typename Inside>
picture one_bit(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> palette, Inside inside) {
    picture image = flat_picture(width, height, 1, 0, std::move(palette));
    // `inside` is called with the column first and the row second. Row 0 is the top row, which the
    // cases with a colour hidden below row 63 depend on.
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            image.pixels[static_cast<std::size_t>(y * width + x)] = inside(x, y) ? 1 : 0;
    return image;
}

// Whether every converted pixel of every plane of the run's page image is
// set (`set`) or clear.
bool every_window_pixel_is(const memory_run& run, bool set) {
    // The kind is told from the length of the page image alone: the length of a mono file means
    // mono, and any other is read as gray.
    const rnz::kind& kind = run.page_image.size() == rnz::mono.file_bytes() ? rnz::mono : rnz::gray;
    // Only the converted part of the page is looked at, so the area around a small picture does
    // not count. All planes must agree: one pixel that differs in one plane makes the answer
    // false. With no rows or no columns the answer is true for either value of `set`.
    for (std::size_t k = 0; k < kind.planes; ++k)
        for (std::int16_t y = 0; y < converted_rows(*run.state); ++y)
            for (std::int16_t x = 0; x < window_columns(*run.state); ++x)
                if (rnz::plane_pixel_is_set(run.page_image.data(), kind, k, static_cast<std::size_t>(x),
                                            static_cast<std::size_t>(y)) != set)
                    return false;
    return true;
}

// Navy is dark but not pure black, and the 1-bit cases turn on that difference: black is drawn
// there and navy is not.
constexpr std::uint32_t navy = 0x000080, light_gray = 0xd3d3d3, black = 0x000000;

TEST(Warnings, APageImageThatShowsNothingOfAWindowThatIsNotWhiteIsNamed) {
    const std::string two_colours =
        warning(warning_code::blank_two_colour_page,
                "the page image is blank: in a two-colour picture only pure black is drawn",
                "make the dark colour black (ImageMagick: -type bilevel -compress none BMP3:OUT.bmp), or keep eight "
                "tones with 24 bits a pixel (ImageMagick: -type truecolor -compress none BMP3:OUT.bmp)");
    const std::string one_entry_palette =
        warning(warning_code::blank_page_from_one_entry_palette,
                "the page image is blank: the palette holds one colour, which is not black, and in a two-colour "
                "picture only pure black is drawn",
                "make the dark colour black (ImageMagick: -type bilevel -compress none BMP3:OUT.bmp), or keep eight "
                "tones with 24 bits a pixel (ImageMagick: -type truecolor -compress none BMP3:OUT.bmp)");
    const std::string one_light_gray =
        warning(warning_code::blank_page_from_one_gray,
                "the page image is blank: the window is one light gray, which has no range of its own to stretch "
                "over, and on the absolute scale it is drawn in the lightest tone",
                "if it should show, make it darker than luminance 217, its shades kept (ImageMagick: +level 0,84% -compress none BMP3:OUT.bmp)");
    const std::string fixed_range_fix = "save it with 24 bits a pixel and biClrUsed 0 (ImageMagick: -type truecolor)";
    const std::string fixed_range_light = warning(
        warning_code::blank_page_from_clr_used,
        "the page image is blank: a biClrUsed of 2 sets the tones from black to white, not from the window's own "
        "grays, and all of them are drawn in the lightest tone",
        fixed_range_fix);
    const std::string fixed_range_dark = warning(
        warning_code::full_page_from_clr_used,
        "every pixel of the page image is set: a biClrUsed of 2 sets the tones from black to white, not from the "
        "window's own grays, and all of them are drawn in the darkest tone",
        fixed_range_fix);
    const std::string close_grays_light =
        warning(warning_code::blank_page_from_narrow_range,
                "the page image is blank: the grays of the window lie fewer than 8 steps apart, too close for tones of "
                "their own, and all are drawn in the lightest tone",
                "stretch its contrast (ImageMagick: -auto-level)");
    const std::string close_grays_dark =
        warning(warning_code::full_page_from_narrow_range,
                "every pixel of the page image is set: the grays of the window lie fewer than 8 steps apart, too close "
                "for tones of their own, and all are drawn in the darkest tone",
                "stretch its contrast (ImageMagick: -auto-level)");

    enum class page { drawn, blank, solid };
    struct blank_case {
        const char* name;
        picture image;
        std::string expected;
        page premise;  // what the page image holds, checked too
    };
    auto clr_used = [](picture image, std::int32_t count) {
        image.clr_used = count;
        return image;
    };
    auto without_palette = [](picture image) {
        image.palette.clear();
        return image;
    };
    auto with_first_pixel = [](picture image, std::uint32_t value) {
        image.pixels[0] = value;
        return image;
    };
    // Red and the gray 0x4c4c4c both weigh 76.
    const std::vector<std::uint32_t> one_gray_of_two = {0xff0000, 0x4c4c4c};
    const std::vector<std::uint32_t> navy_light_gray = {navy, light_gray};

    const blank_case cases[] = {
        {"navy and light gray, 1 bit, biClrUsed 2, as ImageMagick writes them",
         clr_used(checkerboard(6, 3, 1, navy, light_gray), 2), two_colours, page::blank},
        {"navy and light gray, 1 bit, biClrUsed 0", checkerboard(6, 3, 1, navy, light_gray), two_colours, page::blank},
        {"black and light gray, 1 bit", checkerboard(6, 3, 1, black, light_gray), "", page::drawn},
        {"1 bit without a palette: index 0 is drawn", without_palette(checkerboard(6, 3, 1, navy, light_gray)), "",
         page::drawn},
        {"two colours of one gray, 1 bit", one_bit(6, 3, one_gray_of_two, [](int x, int) { return x < 3; }),
         two_colours, page::blank},
        {"light gray alone in the window, navy past column 101",
         one_bit(110, 3, navy_light_gray, [](int x, int) { return x < 102; }), cropped("110\u00d73", true) + two_colours,
         page::blank},
        {"light gray alone in the window, navy below row 63",
         one_bit(3, 70, navy_light_gray, [](int, int y) { return y < 64; }), cropped("3\u00d770", true) + two_colours,
         page::blank},
        {"white alone, 1 bit: blank, and rightly", one_bit(6, 3, {0xffffff, 0xffffff}, [](int, int) { return false; }),
         "", page::blank},
        // Index 1 lies past a palette of one entry and is drawn black.
        {"a one-entry palette of mid gray, 1 bit, index 0 only",
         one_bit(6, 3, {0x808080}, [](int, int) { return false; }), one_entry_palette, page::blank},
        {"a one-entry palette of mid gray, 1 bit, index 1 in one column",
         one_bit(6, 3, {0x808080}, [](int x, int) { return x == 2; }), "", page::drawn},
        {"a one-entry palette of white, 1 bit, index 0 only",
         one_bit(6, 3, {0xffffff}, [](int, int) { return false; }), "", page::blank},
        {"navy and light gray, 4 bits: eight tones draw the navy", checkerboard(6, 3, 4, navy, light_gray), "",
         page::drawn},
        {"8 bits, biClrUsed 2, navy and black", clr_used(checkerboard(6, 3, 8, navy, black), 2), fixed_range_dark,
         page::solid},
        {"8 bits, biClrUsed 2, grays 220 and 250", clr_used(checkerboard(6, 3, 8, 0xdcdcdc, 0xfafafa), 2),
         fixed_range_light, page::blank},
        {"8 bits, biClrUsed 2, navy and light gray", clr_used(checkerboard(6, 3, 8, navy, light_gray), 2), "",
         page::drawn},
        {"24 bits, grays 240 and 245", checkerboard(6, 3, 24, 0xf0f0f0, 0xf5f5f5), close_grays_light, page::blank},
        // Any other biClrUsed leaves the window its own range, as 0 does:
        // grays 220 and 250 lie 30 steps apart and are drawn, 240 and 245
        // are too close.
        {"8 bits, biClrUsed 1, grays 220 and 250", clr_used(checkerboard(6, 3, 8, 0xdcdcdc, 0xfafafa), 1), "",
         page::drawn},
        {"8 bits, biClrUsed 3, grays 220 and 250", clr_used(checkerboard(6, 3, 8, 0xdcdcdc, 0xfafafa), 3), "",
         page::drawn},
        {"8 bits, biClrUsed 256, grays 220 and 250", clr_used(checkerboard(6, 3, 8, 0xdcdcdc, 0xfafafa), 256), "",
         page::drawn},
        {"24 bits, biClrUsed 1, grays 240 and 245", clr_used(checkerboard(6, 3, 24, 0xf0f0f0, 0xf5f5f5), 1),
         close_grays_light, page::blank},
        {"24 bits, biClrUsed 3, grays 240 and 245", clr_used(checkerboard(6, 3, 24, 0xf0f0f0, 0xf5f5f5), 3),
         close_grays_light, page::blank},
        {"24 bits, biClrUsed 256, grays 240 and 245", clr_used(checkerboard(6, 3, 24, 0xf0f0f0, 0xf5f5f5), 256),
         close_grays_light, page::blank},
        {"24 bits, grays 20 and 25, 3x5: rows below the window are no part of it",
         checkerboard(3, 5, 24, 0x141414, 0x191919), close_grays_dark, page::solid},
        {"24 bits, grays 20 and 25, 110x70: the whole window", checkerboard(110, 70, 24, 0x141414, 0x191919),
         cropped("110\u00d770") + close_grays_dark, page::solid},
        {"24 bits, grays 100 and 103: one tone, but drawn", checkerboard(6, 3, 24, 0x646464, 0x676767), "",
         page::drawn},
        {"24 bits, grays 240 and 248: eight steps apart", checkerboard(6, 3, 24, 0xf0f0f0, 0xf8f8f8), "", page::drawn},
        // 215 gets level 1 and 217 level 0. Laid out as the dither phases
        // fall in a window 5 wide, 215 sets planes 7 and 6 and no pixel sets
        // plane 0: the page is drawn.
        {"24 bits, grays 215 and 217, only the pixels of reverse plane order set",
         with_first_pixel(checkerboard(5, 3, 24, 0xd8d8d8, 0xd9d9d9), 0xd9d9d9), "", page::drawn},
        // One gray has no range: on the absolute scale luminance 217 and
        // lighter are drawn as white, 216 as the lightest tone but one.
        {"24 bits, gray 240 alone", flat_picture(6, 3, 24, 0xf0f0f0), one_light_gray, page::blank},
        {"24 bits, gray 217 alone", flat_picture(6, 3, 24, 0xd9d9d9), one_light_gray, page::blank},
        {"24 bits, gray 216 alone", flat_picture(6, 3, 24, 0xd8d8d8), "", page::drawn},
        {"24 bits, white alone: blank, and rightly", flat_picture(6, 3, 24, 0xffffff), "", page::blank},
        {"16 bits, gray 240 alone", flat_picture(6, 3, 16, 0x7bde), one_light_gray, page::blank},
        {"32 bits, one plane, gray 240 alone", flat_picture(6, 3, 32, 0xf0f0f0), one_light_gray, page::blank},
        {"8 bits, a one-entry palette of gray 230", flat_picture(6, 3, 8, 0, {0xe6e6e6}), one_light_gray,
         page::blank},
        {"4 bits, two entries of gray 230", flat_picture(6, 3, 4, 1, {0xe6e6e6, 0xe6e6e6}), one_light_gray,
         page::blank},
        {"24 bits, gray 20 alone", flat_picture(6, 3, 24, 0x141414), "", page::solid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_in_memory(encode_bmp(c.image));
        EXPECT_EQ(warnings_of(run), c.expected);
        if (c.premise == page::drawn) {
            EXPECT_FALSE(every_window_pixel_is(run, true));
            EXPECT_FALSE(every_window_pixel_is(run, false));
        } else {
            EXPECT_TRUE(every_window_pixel_is(run, c.premise == page::solid));
        }
    }
}

TEST(Warnings, APageMisreadFromItsFileIsLeftToTheFormatWarning) {
    // The colours of a file read by the wrong rules are not the picture's:
    // only the misreading is named, and its fix comes first.
    picture image = checkerboard(6, 3, 1, navy, light_gray);
    bmp_fields fields = fields_of(image);
    // The only difference from the 1-bit navy and light gray case above, which does get the blank
    // page warning.
    fields.biSize = 108;
    const auto run = run_in_memory(encode_bmp(image, fields));
    // The page must really be blank, or the absence of the blank page warning below would prove
    // nothing.
    EXPECT_TRUE(every_window_pixel_is(run, false));
    EXPECT_EQ(warnings_of(run),
              warning(warning_code::info_header_size,
                      "the info header is 108 bytes, not 40, so the palette is read from inside it and the colours "
                      "come out shifted",
                      header_fix));
}

TEST(Warnings, LeaveConsoleAndPageImageAsTheyAre) {
    picture image = indexed_picture();
    bmp_fields fields = fields_of(image);
    // The reference run comes before the fields are changed; both runs share the same picture.
    const auto plain = run_in_memory(encode_bmp(image, fields));
    fields.biCompression = 1;
    fields.biSize = 108;
    const auto warned = run_in_memory(encode_bmp(image, fields));
    // Makes sure the second run did warn; without that, the equal outputs below would say nothing
    // about the effect of warnings.
    EXPECT_NE(warned.warnings, "");
    // Warnings must neither appear among the console text nor alter how the file is read: the
    // header values changed here are reported, not acted on.
    EXPECT_EQ(warned.console, plain.console);
    EXPECT_EQ(warned.page_image, plain.page_image);
}

// The warning sink is optional, and leaving it out must change nothing but the warnings
// themselves.
TEST(Warnings, ARunWithoutAWarningSinkPrintsAndWritesTheSame) {
    picture compressed = indexed_picture();
    bmp_fields fields = fields_of(compressed);
    fields.biCompression = 1;
    fields.biSize = 108;
    // Navy and black under a biClrUsed of 2 set every pixel of the page, so this file brings in a
    // warning that depends on the finished picture and not on the header alone.
    picture fixed_range = checkerboard(6, 3, 8, navy, black);
    fixed_range.clr_used = 2;
    // The files draw warnings of different kinds: compression, a blank two-colour page, a full
    // page, and missing 16-bit masks. A sink that is used without being there would thus show up
    // at more than one place in the core.
    const std::vector<std::uint8_t> warned_files[] = {
        encode_bmp(compressed, fields),
        encode_bmp(checkerboard(6, 3, 1, navy, light_gray)),
        encode_bmp(fixed_range),
        encode_bit_fields_bmp(flat_picture(2, 1, 16, 0xF800), {}),
    };
    for (const auto& file : warned_files) {
        const auto warned = run_in_memory(file);
        EXPECT_NE(warned.warnings, "");
        // State, source and sinks are made anew for each file, so nothing read or written for one
        // can reach the next.
        auto state = std::make_unique<conversion_state>();
        memory_source source(file);
        string_sink console;
        vector_page_sink pages;
        // No warning sink is passed here. This call must come before the two comparisons below,
        // because it fills the console and page sinks that they read.
        EXPECT_EQ(run_steps(*state, source, console, &pages), warned.outcome);
        EXPECT_EQ(console.text(), warned.console);
        EXPECT_EQ(pages.bytes(), warned.page_image);
    }
}

}  // namespace
}  // namespace velmorn::testing
