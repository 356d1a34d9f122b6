// What the end-to-end tests of velmorn share: a folder of its own for each
// test, the run of the built binary in it, and small pictures with their
// console text and page images worked out by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "program_runner.h"
#include "state/rnz_format.h"

namespace velmorn::testing {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmorn-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { remove_test_folder(dir); }

    outcome run(const launch& how) { return run_program(VELMORN_BINARY, how, dir); }
    outcome run(std::vector<std::string> arguments) { return run(launch{std::move(arguments)}); }

    std::string path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

inline const std::string usage = "usage : velmorn bmp-file rnz-file\n";

// The names of the temporary files in `folder`, one a line: none should
// outlive a run, nor exist while it reads its input.
inline std::string temporary_files(const fs::path& folder) {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".velmorn-", 0) == 0) names += entry.path().filename().string() + "\n";
    return names;
}

// A 1-bit picture of 3x2, worked out by hand: black (entry 0) at top-left
// and bottom-right, white elsewhere; biClrUsed 2 fixes the full range.
inline std::vector<std::uint8_t> small_mono_bmp() {
    picture image = flat_picture(3, 2, 1, 1, {0x000000, 0xffffff});
    image.pixels[0] = 0;
    image.pixels[5] = 0;
    image.clr_used = 2;
    return encode_bmp(image);
}

inline const std::string small_mono_stdout =
    "Image size 3*2 pixels  2 palets\n"
    " 1 Planes 1 bitcount 2 Colors 2 used Colors\n"
    " X width 4 Y height 2\n"
    " Convert X byte size 4 Y size 2\n"
    " Min Palet 0x00000000  Max Palet 0x00ffffff\n"
    "#  \n"
    "  #\n";

// Warnings name the file they are about, as compilers do.
inline std::string warning_about(const std::string& bmp, const std::string& words) {
    return "velmorn : " + bmp + ": warning: " + words + "\n";
}
// Rows of the window missing past the end of the file (a file cut short,
// or a bfSize too large), or only before its start (a bfSize too small).
inline std::string rows_missing(const std::string& bmp) {
    return warning_about(bmp,
                         "rows of the window lie outside the file or before its start, and their bytes read as 0; if "
                         "the file is cut short, write it again in full; if it is whole, its bfSize is too large and "
                         "ImageMagick refuses it: save it again, before any other fix (Pillow: python3 -c \"from PIL "
                         "import Image; Image.open('IN.bmp').save('OUT.bmp')\")");
}
inline std::string rows_before_start(const std::string& bmp) {
    return warning_about(bmp,
                         "rows of the window lie outside the file or before its start, and their bytes read as 0; its "
                         "bfSize is too small for its rows: save it again, before any other fix (ImageMagick: convert "
                         "-define bmp:ignore-filesize=true IN.bmp -compress none BMP3:OUT.bmp)");
}
inline std::string rows_before_pixel_data(const std::string& bmp) {
    return warning_about(bmp,
                         "rows of the window start before bfOffBits, inside the header or the palette (bfSize may "
                         "leave out the row padding), so the picture comes out shifted; save it again with a bfSize "
                         "that counts the padding of every row, before any other fix (ImageMagick: convert -define "
                         "bmp:ignore-filesize=true IN.bmp -compress none BMP3:OUT.bmp)");
}
// What follows the usage text of wrong arguments.
inline const std::string try_help = "velmorn : try 'velmorn --help' for more information\n";

// The note of a picture larger than the window, `size` as "W×H"; a 1-bit
// picture's fit keeps it one plane.
inline std::string crop_warning(const std::string& bmp, const std::string& size, bool one_bit = false) {
    const std::string kept = one_bit ? "-colorspace gray -threshold 50% -type bilevel" : "-type truecolor";
    return warning_about(bmp, "the picture is " + size +
                                  "; only its top-left 102\u00d764 is converted; fit it to the display first "
                                  "(ImageMagick: -resize 102x64 -gravity center -extent 102x64 " + kept +
                                  " -compress none BMP3:OUT.bmp), or open it in the page, velmorn.html, which fits it");
}

// A mono page image with the pixels at `set` set.
inline std::string mono_rnz_with(std::initializer_list<std::pair<std::size_t, std::size_t>> set) {
    std::vector<std::uint8_t> bytes(rnz::mono.file_bytes(), 0);
    rnz::write_size_words(bytes.data(), rnz::mono);
    for (auto [x, y] : set) bytes[rnz::byte_offset(rnz::mono.width, x, y)] |= rnz::bit_mask(y);
    return {bytes.begin(), bytes.end()};
}

inline std::string small_mono_rnz() { return mono_rnz_with({{0, 0}, {2, 1}}); }

}  // namespace velmorn::testing
