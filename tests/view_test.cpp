// The PNG view of rnz page images: rendering, and the velmorn-view command,
// which also writes C arrays.
#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver/output_file.h"
#include "driver/output_target.h"
#include "program_runner.h"
#include "view/rnz_view.h"

namespace velmorn::view {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> blank_rnz(const rnz::kind& kind) {
    std::vector<std::uint8_t> bytes(kind.file_bytes(), 0);
    rnz::write_size_words(bytes.data(), kind);
    return bytes;
}

void set_bit(std::vector<std::uint8_t>& bytes, const rnz::kind& kind, std::size_t x, std::size_t y) {
    bytes[rnz::byte_offset(kind.width, x, y)] |= rnz::bit_mask(y);
}

// Sets pixel (x, y) in planes 0 .. n-1 of a gray file.
void set_in_planes(std::vector<std::uint8_t>& bytes, std::size_t x, std::size_t y, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) set_bit(bytes, rnz::gray, x + rnz::plane_left(k), y + rnz::plane_top(k));
}

std::uint8_t at(const gray_picture& picture, std::uint32_t x, std::uint32_t y) {
    return picture.pixels.at(static_cast<std::size_t>(y) * picture.width + x);
}

TEST(RnzKind, OnlyTheTwoPageImageShapesAreAccepted) {
    auto mono = blank_rnz(rnz::mono);
    auto gray = blank_rnz(rnz::gray);
    EXPECT_EQ(kind_of(mono), &rnz::mono);
    EXPECT_EQ(kind_of(gray), &rnz::gray);
    auto wrong_words = mono;
    wrong_words[0] = 0x32;
    wrong_words[1] = 1;
    auto short_gray = gray;
    short_gray.pop_back();
    auto long_mono = mono;
    long_mono.push_back(0);
    auto swapped = gray;
    swapped[2] = 0x66;
    for (const auto& bad : {wrong_words, short_gray, long_mono, swapped, std::vector<std::uint8_t>{},
                            std::vector<std::uint8_t>{0x66, 0, 0x40}})
        EXPECT_EQ(kind_of(bad), nullptr) << bad.size() << " bytes";
}

// A pixel set in n of 8 planes shows 1 - n/8 of white in linear light,
// encoded as sRGB: 255 x srgb(1 - n/8), worked out in display_model_test.
TEST(RenderDisplay, GrayFilesDarkenWithThePlanesSet) {
    auto bytes = blank_rnz(rnz::gray);
    // Pixel (n, 0) set in n planes; the planes are taken in any order.
    for (std::size_t n = 0; n <= 8; ++n) set_in_planes(bytes, n, 0, n);
    set_bit(bytes, rnz::gray, 204 + 50, 128 + 10);  // the ninth tile counts for nothing
    const auto picture = render_display(bytes, rnz::gray, 1);
    ASSERT_EQ(picture.width, 102u);
    ASSERT_EQ(picture.height, 64u);
    const std::uint8_t expected[] = {255, 240, 225, 207, 188, 165, 137, 99, 0};
    for (std::uint32_t n = 0; n <= 8; ++n) EXPECT_EQ(at(picture, n, 0), expected[n]) << n << " planes";
    EXPECT_EQ(at(picture, 50, 10), 255);
    // Under a response of 2.2, (1 - n/8)^2.2 encoded.
    const auto steeper = render_display(bytes, rnz::gray, 1, 2.2);
    const std::uint8_t expected_steeper[] = {255, 224, 193, 161, 128, 95, 61, 26, 0};
    for (std::uint32_t n = 0; n <= 8; ++n) EXPECT_EQ(at(steeper, n, 0), expected_steeper[n]) << n << " planes";
}

TEST(RenderDisplay, MonoFilesAreBlackWhereSetAndScaleByRepetition) {
    auto bytes = blank_rnz(rnz::mono);
    set_bit(bytes, rnz::mono, 101, 63);
    set_bit(bytes, rnz::mono, 0, 9);
    const auto picture = render_display(bytes, rnz::mono, 3);
    ASSERT_EQ(picture.width, 306u);
    ASSERT_EQ(picture.height, 192u);
    for (std::uint32_t dy = 0; dy < 3; ++dy)
        for (std::uint32_t dx = 0; dx < 3; ++dx) {
            EXPECT_EQ(at(picture, 303 + dx, 189 + dy), 0);
            EXPECT_EQ(at(picture, dx, 27 + dy), 0);
        }
    EXPECT_EQ(at(picture, 302, 189), 255);
    EXPECT_EQ(at(picture, 3, 27), 255);
}

TEST(RenderPlanes, DrawsTheFilesOwnBits) {
    auto bytes = blank_rnz(rnz::gray);
    set_bit(bytes, rnz::gray, 305, 191);
    set_bit(bytes, rnz::gray, 150, 70);
    const auto picture = render_planes(bytes, rnz::gray, 2);
    ASSERT_EQ(picture.width, 612u);
    ASSERT_EQ(picture.height, 384u);
    EXPECT_EQ(at(picture, 611, 383), 0);
    EXPECT_EQ(at(picture, 300, 140), 0);
    EXPECT_EQ(at(picture, 301, 141), 0);
    EXPECT_EQ(at(picture, 302, 140), 255);
    EXPECT_EQ(render_planes(blank_rnz(rnz::mono), rnz::mono, 1).width, 102u);
}

TEST(RenderPlane, EachPlaneIsItsOwnTileOfTheMosaic) {
    auto bytes = blank_rnz(rnz::gray);
    // Pixel (k, k) set in plane k alone, at its tile: column k / 3, row k % 3.
    for (std::size_t k = 0; k < rnz::plane_count; ++k) set_bit(bytes, rnz::gray, 102 * (k / 3) + k, 64 * (k % 3) + k);
    for (std::size_t k = 0; k < rnz::plane_count; ++k) {
        const auto picture = render_plane(bytes, rnz::gray, k, 1);
        ASSERT_EQ(picture.width, 102u);
        ASSERT_EQ(picture.height, 64u);
        for (std::uint32_t n = 0; n < rnz::plane_count; ++n)
            EXPECT_EQ(at(picture, n, n), n == k ? 0 : 255) << "plane " << k << ", pixel (" << n << ", " << n << ")";
    }
    auto mono = blank_rnz(rnz::mono);
    set_bit(mono, rnz::mono, 101, 63);
    const auto picture = render_plane(mono, rnz::mono, 0, 2);
    ASSERT_EQ(picture.width, 204u);
    EXPECT_EQ(at(picture, 203, 127), 0);
    EXPECT_EQ(at(picture, 201, 127), 255);
}

// The end-to-end tests' runner and file helpers, shared with cli_test.
using velmorn::testing::launch, velmorn::testing::outcome, velmorn::testing::read_file, velmorn::testing::run_program,
    velmorn::testing::write_file, velmorn::testing::stdout_mode, velmorn::testing::syscall_fault,
    velmorn::testing::cannot_install_faults, velmorn::testing::cannot_protect_devices,
    velmorn::testing::device_of_its_own, velmorn::testing::safe_device, velmorn::testing::safe_device_in;

// The command, end to end. Its files are in `dir`, which holds nothing
// else; what it writes on standard output and error is kept apart.
class ViewCommand : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmorn-view-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        char captures_pattern[] = "/tmp/velmorn-view-captures-XXXXXX";
        ASSERT_NE(::mkdtemp(captures_pattern), nullptr);
        captures = captures_pattern;
    }
    void TearDown() override {
        velmorn::testing::remove_test_folder(dir);
        velmorn::testing::remove_test_folder(captures);
    }

    // Runs `program` by fork and exec; returns its exit status.
    int run(const std::string& program, const launch& how) {
        last = run_program(program, how, captures);
        return last.status;
    }
    int run(const std::string& program, std::vector<std::string> arguments) {
        return run(program, launch{std::move(arguments)});
    }
    int view(std::vector<std::string> arguments) { return run(VELMORN_VIEW_BINARY, std::move(arguments)); }
    // What the last run wrote on standard output and on standard error.
    const std::string& out() const { return last.out; }
    const std::string& err() const { return last.err; }
    std::string path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
    fs::path captures;
    outcome last;
};

gray_picture read_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    gray_picture picture;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
    image.format = PNG_FORMAT_GRAY;
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) == 0) return {};
    picture.width = image.width;
    picture.height = image.height;
    return picture;
}

TEST_F(ViewCommand, WritesAPngOfTheDisplayOrOfThePlanes) {
    auto bytes = blank_rnz(rnz::gray);
    set_in_planes(bytes, 7, 3, 4);
    write_file(path("in.rnz"), bytes);

    ASSERT_EQ(view({path("in.rnz"), path("display.png")}), 0) << err();
    const auto display = read_png(path("display.png"));
    ASSERT_EQ(display.width, 408u);  // 102 at the default scale of 4
    ASSERT_EQ(display.height, 256u);
    EXPECT_EQ(at(display, 28, 12), 188);  // half of white in linear light
    EXPECT_EQ(at(display, 31, 15), 188);
    EXPECT_EQ(at(display, 32, 12), 255);

    ASSERT_EQ(view({"--planes", "--scale", "1", path("in.rnz"), path("planes.png")}), 0) << err();
    const auto planes = read_png(path("planes.png"));
    ASSERT_EQ(planes.width, 306u);
    EXPECT_EQ(at(planes, 7, 3 + 128), 0);          // plane 2
    EXPECT_EQ(at(planes, 7 + 102, 3), 0);          // plane 3
    EXPECT_EQ(at(planes, 7 + 102, 3 + 64), 255);  // plane 4 is not set
    EXPECT_EQ(err(), "");
}

TEST_F(ViewCommand, ViewsWhatVelmornWrote) {
    const std::string badge = std::string(VELMORN_EXAMPLES) + "/badge.bmp";
    ASSERT_EQ(run(VELMORN_BINARY, {badge, path("badge.rnz")}), 0) << err();
    ASSERT_EQ(view({"--scale", "1", path("badge.rnz"), path("badge.png")}), 0) << err();
    const auto picture = read_png(path("badge.png"));
    ASSERT_EQ(picture.width, 102u);
    // The badge's centre is inside its star, a corner outside its ring.
    EXPECT_EQ(at(picture, 51, 32), 0);
    EXPECT_EQ(at(picture, 0, 0), 255);
}

TEST_F(ViewCommand, RefusesBadFilesAndArguments) {
    write_file(path("bad.rnz"), std::vector<std::uint8_t>(821, 0));
    write_file(path("good.rnz"), blank_rnz(rnz::mono));
    EXPECT_EQ(view({path("bad.rnz"), path("out.png")}), 1);
    EXPECT_EQ(err(), "velmorn-view : " + path("bad.rnz") +
                         ": not an rnz page image: 821 bytes for 0x0; a page image is 820 bytes for 102x64 or "
                         "7348 bytes for 306x192\n");
    EXPECT_EQ(view({path("absent.rnz"), path("out.png")}), 1);
    EXPECT_EQ(err(), "velmorn-view : cannot open " + path("absent.rnz") + ": No such file or directory\n");
    EXPECT_EQ(view({path("good.rnz"), path("missing/out.png")}), 1);
    EXPECT_EQ(err(), "velmorn-view : cannot create " + path("missing/out.png") + ": cannot make a temporary file in " +
                         path("missing") + ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    EXPECT_EQ(view({path("good.rnz"), ""}), 1);
    EXPECT_EQ(err(), "velmorn-view : cannot create '': No such file or directory\n");

    const std::vector<std::string> bad_options[] = {{"--scale", "0"},  {"--scale", "17"}, {"--scale", "x"},
                                                     {"--scale", "2x"}, {"--zoom", "2"},   {"--scale"}};
    for (const auto& options : bad_options) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {path("good.rnz"), path("out.png")});
        EXPECT_EQ(view(arguments), 2) << options[0] << " " << options.back();
        EXPECT_NE(err().find("\nusage : velmorn-view [--scale N] [--planes] [--response GAMMA] rnz-file "
                             "png-file|name.h\nvelmorn-view : try 'velmorn-view --help' for more information\n"),
                  std::string::npos)
            << err();
    }
    EXPECT_EQ(view({path("good.rnz")}), 2);
    EXPECT_EQ(view({"--scale", "16", path("good.rnz"), path("out.png")}), 0);
    EXPECT_EQ(read_png(path("out.png")).width, 1632u);
}

// Every pixel of a page image whose pixels use every count of planes, in
// planes that differ from pixel to pixel, drawn under a response.
TEST_F(ViewCommand, DrawsEveryPixelThroughTheDisplaysResponse) {
    auto bytes = blank_rnz(rnz::gray);
    const auto count_at = [](std::size_t x, std::size_t y) { return (x + 2 * y) % 9; };
    for (std::size_t y = 0; y < rnz::plane_height; ++y)
        for (std::size_t x = 0; x < rnz::plane_width; ++x)
            for (std::size_t i = 0; i < count_at(x, y); ++i) {
                const std::size_t k = (i + x) % rnz::plane_count;
                set_bit(bytes, rnz::gray, x + rnz::plane_left(k), y + rnz::plane_top(k));
            }
    write_file(path("in.rnz"), bytes);
    // 255 x srgb((1 - n/8)^response), as display_model_test works them out.
    const std::pair<const char*, std::array<std::uint8_t, 9>> cases[] = {
        {"1", {255, 240, 225, 207, 188, 165, 137, 99, 0}},
        {"0.3", {255, 251, 245, 240, 233, 224, 212, 193, 0}},
        {"3", {255, 214, 174, 135, 99, 65, 34, 6, 0}},
    };
    for (const auto& [response, shades] : cases) {
        ASSERT_EQ(view({"--response", response, "--scale", "2", path("in.rnz"), path("out.png")}), 0) << err();
        const auto picture = read_png(path("out.png"));
        ASSERT_EQ(picture.width, 204u);
        ASSERT_EQ(picture.height, 128u);
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < picture.height; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x)
                wrong += at(picture, x, y) != shades[count_at(x / 2, y / 2)] ? 1 : 0;
        EXPECT_EQ(wrong, 0u) << "response " << response;
    }
    // A mono file is black and white under any response.
    auto mono = blank_rnz(rnz::mono);
    set_bit(mono, rnz::mono, 4, 9);
    write_file(path("mono.rnz"), mono);
    ASSERT_EQ(view({"--scale", "1", "--response", "0.3", path("mono.rnz"), path("mono.png")}), 0) << err();
    const auto drawn = read_png(path("mono.png"));
    EXPECT_EQ(at(drawn, 4, 9), 0);
    EXPECT_EQ(at(drawn, 5, 9), 255);
}

TEST_F(ViewCommand, RefusesAResponseOutside0Point3To3) {
    write_file(path("good.rnz"), blank_rnz(rnz::gray));
    const std::vector<std::string> bad_options[] = {
        {"--response", "0.29"}, {"--response", "3.01"}, {"--response", "0"},   {"--response", "-1"},
        {"--response", "x"},    {"--response", "1x"},   {"--response", "nan"}, {"--response", "inf"},
        {"--response", ""},     {"--response"},
    };
    for (const auto& options : bad_options) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {path("good.rnz"), path("out.png")});
        EXPECT_EQ(view(arguments), 2) << options.back();
        EXPECT_EQ(err().rfind("velmorn-view : --response needs a number from 0.3 to 3\nusage : ", 0), 0u) << err();
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }
    for (const char* bound : {"0.3", "3", "3.0"}) {
        EXPECT_EQ(view({"--response", bound, path("good.rnz"), path("out.png")}), 0) << bound << ": " << err();
    }
    // C text is the file's bytes, whatever the response.
    ASSERT_EQ(view({"--response", "2", path("good.rnz"), path("good.h")}), 0) << err();
    const std::string with_response = read_file(dir / "good.h");
    ASSERT_EQ(view({path("good.rnz"), path("good.h")}), 0) << err();
    EXPECT_EQ(with_response, read_file(dir / "good.h"));
}

// A refused file is told what it is: its size, and the width and height
// its first two words give.
TEST_F(ViewCommand, ARefusedRnzFileIsToldWhatItHolds) {
    auto long_mono = blank_rnz(rnz::mono);
    long_mono.push_back(0);
    auto mono_words_gray_size = blank_rnz(rnz::gray);
    mono_words_gray_size[0] = 0x66;
    mono_words_gray_size[1] = 0;
    mono_words_gray_size[2] = 0x40;
    auto gray_words_mono_size = blank_rnz(rnz::mono);
    gray_words_mono_size[0] = 0x32;
    gray_words_mono_size[1] = 0x01;
    gray_words_mono_size[2] = 0xC0;
    // One byte more than the largest page image, which the words announce.
    auto long_gray = blank_rnz(rnz::gray);
    long_gray.push_back(0);
    const std::pair<std::vector<std::uint8_t>, std::string> files[] = {
        {{}, "0 bytes"},
        {{0x66, 0, 0x40}, "3 bytes"},
        {long_mono, "821 bytes for 102x64"},
        {long_gray, "7349 bytes for 306x192"},
        {mono_words_gray_size, "7348 bytes for 102x64"},
        {gray_words_mono_size, "820 bytes for 306x192"},
        {std::vector<std::uint8_t>(100000, 0xFF), "100000 bytes for 65535x65535"},
    };
    const std::string expected_kinds = "; a page image is 820 bytes for 102x64 or 7348 bytes for 306x192\n";
    for (const auto& [bytes, what] : files) {
        write_file(path("bad.rnz"), bytes);
        EXPECT_EQ(view({path("bad.rnz"), path("out.png")}), 1) << what;
        EXPECT_EQ(err(), "velmorn-view : " + path("bad.rnz") + ": not an rnz page image: " + what + expected_kinds);
    }
    // From a pipe, nothing tells the size of more than it reads.
    const auto from_pipe = [&](const std::string& bytes) {
        launch how{{"/dev/stdin", path("out.png")}};
        how.input = bytes;
        return run(VELMORN_VIEW_BINARY, how);
    };
    EXPECT_EQ(from_pipe(std::string(821, '\0')), 1);
    EXPECT_EQ(err(), "velmorn-view : /dev/stdin: not an rnz page image: 821 bytes for 0x0" + expected_kinds);
    EXPECT_EQ(from_pipe(std::string(9000, '\0')), 1);
    EXPECT_EQ(err(), "velmorn-view : /dev/stdin: not an rnz page image: more than 7348 bytes for 0x0" + expected_kinds);
    EXPECT_EQ(from_pipe(std::string(long_gray.begin(), long_gray.end())), 1);
    EXPECT_EQ(err(), "velmorn-view : /dev/stdin: not an rnz page image: more than 7348 bytes for 306x192" + expected_kinds);
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// A BMP, velmorn's input, given where the rnz file goes is named as a BMP,
// with velmorn to convert it, rather than read as a page image whose "BM"
// is a width of 19778: by path, into a PNG or C text, and through a pipe.
// Only "BM" marks one, as it marks a BMP that velmorn reads.
TEST_F(ViewCommand, ABmpGivenForTheRnzFileIsNamedAsABmpThatVelmornConverts) {
    const std::string sample = std::string(VELMORN_EXAMPLES) + "/sunrise.bmp";
    write_file(path("two.bmp"), std::string("BM"));
    const std::string is_a_bmp = ": is a BMP picture, not an rnz page image; convert it to one with velmorn\n";
    for (const std::string& bmp : {sample, path("two.bmp")}) {
        for (const char* output : {"out.png", "out.h"}) {
            EXPECT_EQ(view({bmp, path(output)}), 1) << bmp << " " << output;
            EXPECT_EQ(err(), "velmorn-view : " + bmp + is_a_bmp);
            EXPECT_FALSE(fs::exists(dir / output));
        }
    }
    launch piped{{"/dev/stdin", path("out.png")}};
    piped.input = read_file(sample);
    EXPECT_EQ(run(VELMORN_VIEW_BINARY, piped), 1);
    EXPECT_EQ(err(), "velmorn-view : /dev/stdin" + is_a_bmp);
    write_file(path("bx.rnz"), std::string("BX"));
    EXPECT_EQ(view({path("bx.rnz"), path("out.png")}), 1);
    EXPECT_EQ(err(), "velmorn-view : " + path("bx.rnz") +
                         ": not an rnz page image: 2 bytes; a page image is 820 bytes for 102x64 or 7348 bytes for "
                         "306x192\n");
}

// A read error is no short file, and is said as velmorn says it.
TEST_F(ViewCommand, AnRnzFileThatCannotBeReadIsReportedWithTheReason) {
    fs::create_directory(dir / "folder");
    const std::pair<std::string, const char*> unreadable[] = {
        {"/proc/self/mem", "Input/output error"},  // offset 0 of a process's memory is never mapped
        {path("folder"), "Is a directory"},
    };
    for (const auto& [rnz_path, reason] : unreadable) {
        EXPECT_EQ(view({rnz_path, path("out.png")}), 1) << rnz_path;
        EXPECT_EQ(err(), "velmorn-view : " + rnz_path + ": cannot read: " + reason + "\n");
    }
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// A .h output path gets the page image's bytes as C text, written as
// safely as a PNG.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    const std::string text = read_file(path);
    return {text.begin(), text.end()};
}

// The values of a C array's initialiser, in order, and its declared name
// and length; empty when the text is not of the expected shape.
struct parsed_array {
    std::string name;
    std::size_t length = 0;
    std::vector<std::uint8_t> values;
};

parsed_array parse_c_array(const std::string& text) {
    static const std::regex declaration(R"(^const unsigned char ([A-Za-z_][A-Za-z0-9_]*)\[([0-9]+)\] = \{\n)");
    static const std::regex value("0x([0-9a-f]{2})");
    std::smatch head;
    if (!std::regex_search(text, head, declaration)) return {};
    parsed_array parsed{head[1].str(), std::stoul(head[2].str()), {}};
    for (std::sregex_iterator it(text.begin() + head.length(0), text.end(), value), end; it != end; ++it)
        parsed.values.push_back(static_cast<std::uint8_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    return parsed;
}

TEST_F(ViewCommand, ADotHPathGetsACArrayNamedAfterIt) {
    write_file(path("in.rnz"), blank_rnz(rnz::mono));
    const std::pair<const char*, const char*> names[] = {
        {"logo.h", "logo_rnz"},         {"Logo Art.h", "Logo_Art_rnz"}, {"4bit.h", "image_4bit_rnz"},
        {"logo.v2.h", "logo_v2_rnz"},   {".h", "h_rnz"},                {"__x__.h", "x_rnz"},
        {"s\xc3\xbc" "d ost.h", "s_d_ost_rnz"}, {"LOUD.H", "LOUD_rnz"},
    };
    for (const auto& [file, name] : names) {
        ASSERT_EQ(view({path("in.rnz"), path(file)}), 0) << file << ": " << err();
        const std::string text = read_file(dir / file);
        EXPECT_EQ(text.substr(0, text.find('\n')), std::string("const unsigned char ") + name + "[820] = {") << file;
        EXPECT_EQ(err(), "");
    }
    // Any other path, one that merely holds ".h" among them, still gets a PNG.
    for (const char* file : {"logo.hpp", "logo.h.png", "logo"}) {
        ASSERT_EQ(view({"--scale", "1", path("in.rnz"), path(file)}), 0) << file << ": " << err();
        EXPECT_EQ(read_png(path(file)).width, 102u) << file;
    }
}

TEST_F(ViewCommand, TheCArrayOfWhatVelmornWroteHoldsItsBytesExactly) {
    const std::string badge = std::string(VELMORN_EXAMPLES) + "/badge.bmp";
    ASSERT_EQ(run(VELMORN_BINARY, {badge, path("badge.rnz")}), 0) << err();
    const auto rnz_bytes = read_bytes(dir / "badge.rnz");
    ASSERT_EQ(rnz_bytes.size(), rnz::mono.file_bytes());
    ASSERT_EQ(view({path("badge.rnz"), path("badge.h")}), 0) << err();
    EXPECT_EQ(err(), "");
    const std::string text = read_file(dir / "badge.h");

    // The text as the web page's "Copy as C array" builds it.
    std::string expected = "const unsigned char badge_rnz[820] = {\n";
    for (std::size_t at = 0; at < rnz_bytes.size(); at += 12) {
        if (at > 0) expected += ",\n";
        expected += "   ";
        for (std::size_t i = at; i < std::min(at + 12, rnz_bytes.size()); ++i) {
            char value[8];
            std::snprintf(value, sizeof value, "%s 0x%02x", i == at ? "" : ",", rnz_bytes[i]);
            expected += value;
        }
    }
    expected += "\n};\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.rfind("const unsigned char badge_rnz[820] = {\n    0x66, 0x00, 0x40, 0x00, ", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 69 + 1);  // 68 full lines and one of 4
    EXPECT_NE(text.find("\n    0x00, 0x00, 0x00, 0x00\n};\n"), std::string::npos) << "the badge's corner is clear";

    // Read back, the array is the page image.
    const parsed_array parsed = parse_c_array(text);
    EXPECT_EQ(parsed.name, "badge_rnz");
    EXPECT_EQ(parsed.length, rnz_bytes.size());
    EXPECT_TRUE(parsed.values == rnz_bytes) << "the values are not the rnz bytes";

    // --scale and --planes shape only a PNG.
    ASSERT_EQ(view({"--planes", "--scale", "3", path("badge.rnz"), path("again.h")}), 0) << err();
    EXPECT_EQ(read_file(dir / "again.h"), "const unsigned char again_rnz[820] = {" + text.substr(text.find('\n')));

    // And a compiler takes it, as C and as C++, at the length of the file.
    const std::string compile_check = path("check.c");
    std::ofstream(compile_check) << "#include \"badge.h\"\n"
                                    "typedef char length_is_820[sizeof badge_rnz == 820 ? 1 : -1];\n"
                                    "unsigned char first(void) { return badge_rnz[0]; }\n";
    for (const char* language : {"c", "c++"})
        EXPECT_EQ(run(VELMORN_CXX_COMPILER, {"-x", language, "-fsyntax-only", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                                             "-I" + dir.string(), compile_check}),
                  0)
            << language << ": " << err();
}

TEST_F(ViewCommand, ABadRnzGetsNoCArray) {
    write_file(path("bad.rnz"), std::vector<std::uint8_t>(7349, 0));
    write_file(path("kept.h"), std::vector<std::uint8_t>{'k', 'e', 'p', 't'});
    for (const char* out : {"new.h", "kept.h"}) {
        EXPECT_EQ(view({path("bad.rnz"), path(out)}), 1) << out;
        EXPECT_EQ(err(), "velmorn-view : " + path("bad.rnz") +
                             ": not an rnz page image: 7349 bytes for 0x0; a page image is 820 bytes for 102x64 "
                             "or 7348 bytes for 306x192\n");
    }
    EXPECT_FALSE(fs::exists(dir / "new.h"));
    EXPECT_EQ(read_file(dir / "kept.h"), "kept");
}

// What stands at the PNG path stays what it was: a symlink stays a
// symlink, a FIFO or a device is written in place, a file keeps its mode.
class ViewTargets : public ViewCommand {
protected:
    void SetUp() override {
        ViewCommand::SetUp();
        auto bytes = blank_rnz(rnz::mono);
        set_bit(bytes, rnz::mono, 3, 4);
        write_file(path("in.rnz"), bytes);
    }
    // Draws in.rnz at its own size into `png`.
    int view_to(const std::string& png, mode_t umask_bits = 022) {
        launch how{{"--scale", "1", path("in.rnz"), png}};
        how.umask_bits = umask_bits;
        return run(VELMORN_VIEW_BINARY, how);
    }
    // The picture is the one just drawn: 102x64 with one black pixel.
    static void expect_drawn(const gray_picture& picture) {
        ASSERT_EQ(picture.width, 102u);
        EXPECT_EQ(at(picture, 3, 4), 0);
        EXPECT_EQ(at(picture, 4, 4), 255);
    }
    void expect_no_temporary_left() const {
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().find(".velmorn-view"), std::string::npos) << entry.path();
    }
};

TEST_F(ViewTargets, ASymlinkStaysASymlinkAndItsTargetGetsThePng) {
    write_file(path("real.png"), std::vector<std::uint8_t>{1, 2, 3});
    fs::create_symlink("real.png", dir / "link.png");
    fs::create_symlink(dir / "new.png", dir / "dangling.png");
    for (const char* link : {"link.png", "dangling.png"}) {
        ASSERT_EQ(view_to(path(link)), 0) << err();
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    }
    expect_drawn(read_png(path("real.png")));
    expect_drawn(read_png(path("new.png")));
    expect_no_temporary_left();
}

TEST_F(ViewTargets, AnExistingFileKeepsItsModeAndANewOneTakesTheUmask) {
    write_file(path("old.png"), std::vector<std::uint8_t>{1, 2, 3});
    fs::permissions(dir / "old.png", static_cast<fs::perms>(0640));
    ASSERT_EQ(view_to(path("old.png")), 0) << err();
    EXPECT_EQ(fs::status(dir / "old.png").permissions() & fs::perms::all, static_cast<fs::perms>(0640));
    expect_drawn(read_png(path("old.png")));

    ASSERT_EQ(view_to(path("new.png"), 027), 0) << err();
    EXPECT_EQ(fs::status(dir / "new.png").permissions() & fs::perms::all, static_cast<fs::perms>(0640));
    expect_no_temporary_left();
}

TEST_F(ViewTargets, TheRnzFileItselfIsNeverThePng) {
    const std::string original = read_file(dir / "in.rnz");
    fs::create_symlink(dir / "in.rnz", dir / "link.png");
    fs::create_hard_link(dir / "in.rnz", dir / "hard.png");
    for (const char* png : {"in.rnz", "link.png", "hard.png"}) {
        EXPECT_EQ(view_to(path(png)), 1) << png;
        EXPECT_EQ(err(), "velmorn-view : " + path(png) + ": is the rnz file being read; give another png path\n");
        EXPECT_EQ(read_file(dir / "in.rnz"), original) << png;
    }
}

// A write that fails leaves what stood at the path as it was, no temporary
// file behind, and says why: a write past the file size limit, a
// temporary file that cannot be made, a rename over the old file that
// fails, a full device, and standard output on one.
TEST_F(ViewTargets, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    write_file(path("old.png"), std::vector<std::uint8_t>{1, 2, 3});
    write_file(path("old.h"), std::vector<std::uint8_t>{4, 5, 6});
    // At 16 times its size the PNG is over a kilobyte, and so is the C text.
    for (const char* file : {"sizes.png", "sizes.h"}) {
        ASSERT_EQ(run(VELMORN_VIEW_BINARY, {"--scale", "16", path("in.rnz"), path(file)}), 0) << err();
        ASSERT_GT(fs::file_size(dir / file), 1024u) << file;
        fs::remove(dir / file);
    }
    struct failure {
        const char* name;
        std::vector<syscall_fault> faults;
        rlim_t file_size_limit;
        std::string reason;
        // A new file is linked at the path, with no rename.
        bool only_over_an_old_file = false;
    };
    const failure failures[] = {
        // Past 512 bytes a write fails; the error line stays within them.
        {"a file size limit", {}, 512, "File too large"},
        {"no room for the temporary file",
         {velmorn::testing::failing_openat_with_flags(O_TMPFILE | O_WRONLY | O_CLOEXEC, ENOSPC)},
         RLIM_INFINITY,
         "No space left on device"},
        {"the rename fails", velmorn::testing::failing_rename(EIO), RLIM_INFINITY, "Input/output error", true},
    };
    for (const auto& f : failures) {
        for (const char* file : {"new.png", "old.png", "new.h", "old.h"}) {
            SCOPED_TRACE(std::string(f.name) + ", " + file);
            const bool existed = fs::exists(dir / file);
            if (f.only_over_an_old_file && !existed) continue;
            const std::string before = existed ? read_file(dir / file) : "";
            launch how{{"--scale", "16", path("in.rnz"), path(file)}};
            how.faults = f.faults;
            how.file_size_limit = f.file_size_limit;
            const int status = run(VELMORN_VIEW_BINARY, how);
            if (status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err(), "velmorn-view : cannot write " + path(file) + ": " + f.reason + "\n");
            if (existed)
                EXPECT_EQ(read_file(dir / file), before);
            else
                EXPECT_FALSE(fs::exists(dir / file));
            expect_no_temporary_left();
        }
    }
    // A full device of the test's own, never the machine's /dev/full.
    const safe_device full = safe_device_in(dir, "full", 1, 7, "/dev/full");
    launch to_full{{"--scale", "1", path("in.rnz"), full.path}};
    to_full.protected_devices = full.protected_devices;
    launch to_full_stdout{{"--scale", "1", path("in.rnz"), "-"}, stdout_mode::to_path};
    to_full_stdout.stdout_path = full.path;
    to_full_stdout.protected_devices = full.protected_devices;
    const int status = run(VELMORN_VIEW_BINARY, to_full);
    if (status == cannot_protect_devices) GTEST_SKIP() << "no device node and no mount namespace here";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err(), "velmorn-view : cannot write " + full.path + ": No space left on device\n");
    EXPECT_EQ(run(VELMORN_VIEW_BINARY, to_full_stdout), 1);
    EXPECT_EQ(err(), "velmorn-view : cannot write standard output: No space left on device\n");
    EXPECT_TRUE(fs::is_character_file(full.path));
}

TEST_F(ViewTargets, AnotherUsersFileKeepsItsOwnerWhenRootReplacesIt) {
    write_file(path("theirs.png"), std::vector<std::uint8_t>{1, 2, 3});
    if (::geteuid() != 0 || ::chown(path("theirs.png").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(view_to(path("theirs.png")), 0) << err();
    struct stat status {};
    ASSERT_EQ(::stat(path("theirs.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    expect_drawn(read_png(path("theirs.png")));
}

TEST_F(ViewTargets, AFifoIsWrittenInPlace) {
    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
    const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(view_to(path("out.fifo")), 0) << err();
    ::fcntl(reader, F_SETFL, 0);
    std::vector<std::uint8_t> received;
    std::uint8_t buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) received.insert(received.end(), buffer, buffer + got);
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(dir / "out.fifo"));
    write_file(path("received.png"), received);
    expect_drawn(read_png(path("received.png")));
    expect_no_temporary_left();
}

TEST_F(ViewTargets, ACArrayReplacesAFileSafely) {
    const auto expect_c_array = [&](const char* file, const char* name) {
        const parsed_array parsed = parse_c_array(read_file(dir / file));
        EXPECT_EQ(parsed.name, name) << file;
        EXPECT_TRUE(parsed.values == read_bytes(dir / "in.rnz")) << file;
    };
    write_file(path("old.h"), std::vector<std::uint8_t>{1, 2, 3});
    fs::permissions(dir / "old.h", static_cast<fs::perms>(0640));
    fs::create_symlink("real.h", dir / "link.h");
    write_file(path("real.h"), std::vector<std::uint8_t>{4, 5, 6});
    for (const char* file : {"old.h", "link.h"}) ASSERT_EQ(view_to(path(file)), 0) << file << ": " << err();
    EXPECT_EQ(fs::status(dir / "old.h").permissions() & fs::perms::all, static_cast<fs::perms>(0640));
    expect_c_array("old.h", "old_rnz");
    EXPECT_TRUE(fs::is_symlink(dir / "link.h"));
    expect_c_array("real.h", "link_rnz");  // the name comes from the path given

    // A failed write leaves the old file whole and no temporary behind.
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    write_file((locked / "old.h").string(), std::vector<std::uint8_t>{7, 8, 9});
    fs::permissions(locked, static_cast<fs::perms>(0500));
    const bool writable_anyway = ::access(locked.c_str(), W_OK) == 0;  // as root
    if (!writable_anyway) {
        EXPECT_EQ(view_to((locked / "old.h").string()), 1);
        EXPECT_EQ(err().rfind("velmorn-view : cannot create " + (locked / "old.h").string() + ": ", 0), 0u) << err();
        EXPECT_EQ(read_bytes(locked / "old.h"), (std::vector<std::uint8_t>{7, 8, 9}));
    }
    fs::permissions(locked, static_cast<fs::perms>(0700));

    // The rnz file itself, under a .h name, is refused and kept.
    const auto rnz_bytes = read_bytes(dir / "in.rnz");
    fs::create_hard_link(dir / "in.rnz", dir / "hard.h");
    EXPECT_EQ(view_to(path("hard.h")), 1);
    EXPECT_EQ(err(), "velmorn-view : " + path("hard.h") + ": is the rnz file being read; give another .h path\n");
    EXPECT_TRUE(read_bytes(dir / "in.rnz") == rnz_bytes);
    expect_no_temporary_left();
}

TEST_F(ViewTargets, ACArrayGoesIntoAFifoInPlace) {
    ASSERT_EQ(::mkfifo(path("out.h").c_str(), 0600), 0);
    const int reader = ::open(path("out.h").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(view_to(path("out.h")), 0) << err();
    ::fcntl(reader, F_SETFL, 0);
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(got));
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(dir / "out.h"));
    EXPECT_TRUE(parse_c_array(received).values == read_bytes(dir / "in.rnz"));
    expect_no_temporary_left();
}

TEST_F(ViewTargets, ADashWritesThePngToStandardOutput) {
    ASSERT_EQ(view_to("-"), 0) << err();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // in.rnz alone
    write_file(path("piped.png"), out());
    expect_drawn(read_png(path("piped.png")));
}

// "-" is checked as a path to the same file would be: standard output that
// is the rnz file, by any of its names, or a BMP picture, is refused before
// anything is written, however the shell opened it (>> or 1<>), and the
// file keeps its bytes. Any other file takes the PNG where the shell put
// standard output: after what it held, for >>.
TEST_F(ViewTargets, ADashIsRefusedWhereStandardOutputIsTheRnzFileOrABmp) {
    const std::string rnz = read_file(dir / "in.rnz");
    const std::string picture = "BM" + std::string(100, '\x01');
    fs::create_hard_link(dir / "in.rnz", dir / "hard.png");
    const std::string refusal = "; give a png path, or send standard output to another file or a pipe\n";
    const std::string as_rnz = "velmorn-view : -: standard output is the rnz file being read" + refusal;
    const std::string as_bmp = "velmorn-view : -: standard output is a BMP picture" + refusal;
    struct refused_output {
        const char* name;
        int flags;
        const std::string& err;
        const std::string& kept;
    };
    const refused_output cases[] = {
        {"in.rnz", O_WRONLY | O_APPEND, as_rnz, rnz},
        {"in.rnz", O_WRONLY, as_rnz, rnz},
        {"hard.png", O_RDWR, as_rnz, rnz},
        {"victim.bmp", O_WRONLY | O_APPEND, as_bmp, picture},
        {"victim.bmp", O_RDWR, as_bmp, picture},
    };
    for (const refused_output& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " opened with flags " + std::to_string(c.flags));
        // Each case on files as they were: a run that wrote stays alone.
        write_file(path("in.rnz"), rnz);
        write_file(path("victim.bmp"), picture);
        launch how{{"--scale", "1", path("in.rnz"), "-"}, stdout_mode::to_path};
        how.stdout_path = path(c.name);
        how.stdout_flags = c.flags;
        EXPECT_EQ(run(VELMORN_VIEW_BINARY, how), 1);
        EXPECT_EQ(err(), c.err);
        EXPECT_EQ(read_file(dir / c.name), c.kept);
    }

    write_file(path("in.rnz"), rnz);
    write_file(path("log.png"), std::string("log\n"));
    launch appended{{"--scale", "1", path("in.rnz"), "-"}, stdout_mode::to_path};
    appended.stdout_path = path("log.png");
    appended.stdout_flags = O_WRONLY | O_APPEND;
    ASSERT_EQ(run(VELMORN_VIEW_BINARY, appended), 0) << err();
    const std::string log = read_file(dir / "log.png");
    ASSERT_EQ(log.substr(0, 4), "log\n");
    write_file(path("drawn.png"), log.substr(4));
    expect_drawn(read_png(path("drawn.png")));
}

// With standard output closed, what was meant for it is a failed write,
// said on standard error with status 1, as velmorn says it: the /dev/null
// that holds the descriptor's place must not swallow it unseen.
TEST_F(ViewTargets, AClosedStandardOutputIsAFailedWrite) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"--version"}, {path("in.rnz"), "-"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        launch how{arguments, stdout_mode::closed};
        EXPECT_EQ(run(VELMORN_VIEW_BINARY, how), 1);
        EXPECT_EQ(err(), "velmorn-view : cannot write standard output: Bad file descriptor\n");
    }
    // A file named by path is written as ever.
    launch how{{"--scale", "1", path("in.rnz"), path("out.png")}, stdout_mode::closed};
    EXPECT_EQ(run(VELMORN_VIEW_BINARY, how), 0) << err();
    expect_drawn(read_png(path("out.png")));
}

TEST_F(ViewTargets, ADeviceNodeStaysADevice) {
    // A node of its own for /dev/null's device, so that a fault cannot
    // replace the machine's /dev/null. Only root may make one.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
    ASSERT_EQ(view_to(path("null")), 0) << err();
    EXPECT_TRUE(fs::is_character_file(dir / "null"));
    expect_no_temporary_left();
}

// A pipe named by path, as /dev/stdout or /dev/fd/N into a pipeline, or
// as >(cmd) gives it, is written in place, like a FIFO.
TEST_F(ViewTargets, APipeNamedByPathIsWrittenInPlace) {
    for (const char* named : {"/dev/stdout", "/dev/fd/1"}) {
        SCOPED_TRACE(named);
        launch how{{"--scale", "1", path("in.rnz"), named}, stdout_mode::read_pipe};
        ASSERT_EQ(run(VELMORN_VIEW_BINARY, how), 0) << err();
        write_file(path("piped.png"), out());
        expect_drawn(read_png(path("piped.png")));
        expect_no_temporary_left();
    }
}

// A file the user may not write is refused, as cp refuses it, though the
// folder would let a rename replace it. As an unprivileged user: root may
// write any file.
TEST_F(ViewTargets, AWriteProtectedFileIsRefused) {
    write_file(path("kept.png"), std::vector<std::uint8_t>{1, 2, 3});
    fs::permissions(dir, static_cast<fs::perms>(0777));
    fs::permissions(dir / "in.rnz", static_cast<fs::perms>(0644));
    fs::permissions(dir / "kept.png", static_cast<fs::perms>(0444));
    launch how{{"--scale", "1", path("in.rnz"), path("kept.png")}};
    how.unprivileged = true;
    const int status = run(VELMORN_VIEW_BINARY, how);
    if (status == velmorn::testing::cannot_run_unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err(), "velmorn-view : cannot create " + path("kept.png") + ": Permission denied\n");
    EXPECT_EQ(read_file(dir / "kept.png"), "\x01\x02\x03");
    expect_no_temporary_left();
}

// A picture is never overwritten by mistake: an output path that is an
// existing file beginning with BM is refused, as velmorn refuses it as its
// rnz path, whether a PNG or C text was asked for.
TEST_F(ViewTargets, ABmpPictureIsNeverTheOutput) {
    const std::string picture = "BM" + std::string(100, '\x01');
    for (const char* name : {"victim.bmp", "victim.h", "victim.png"}) {
        SCOPED_TRACE(name);
        write_file(path(name), picture);
        EXPECT_EQ(view_to(path(name)), 1);
        const bool c_header = std::string(name).ends_with(".h");
        EXPECT_EQ(err(), "velmorn-view : " + path(name) + ": is a BMP picture; give a " +
                             (c_header ? ".h" : "png") + " path\n");
        EXPECT_EQ(read_file(dir / name), picture);
    }
    expect_no_temporary_left();
}

// A file reached through a magic link (/dev/stdin here), whose text names
// no file or another one, is written in place and cut to the new length:
// a deleted file held open, and a memfd, whose text lies in / (the run is
// unprivileged where it can be, so that no build could make a file there).
TEST_F(ViewTargets, AFileReachedThroughAMagicLinkIsWrittenInPlace) {
    fs::permissions(dir, static_cast<fs::perms>(0777));
    fs::permissions(dir / "in.rnz", static_cast<fs::perms>(0644));
    const int deleted = ::open(path("gone.png").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ::unlink(path("gone.png").c_str());
    const std::pair<const char*, int> held_files[] = {{"a deleted file", deleted},
                                                      {"a memfd", ::memfd_create("pic", MFD_CLOEXEC)}};
    for (const auto& [name, held] : held_files) {
        SCOPED_TRACE(name);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::fchmod(held, 0666), 0);
        const std::string old(20000, 'o');  // longer than the PNG
        ASSERT_EQ(::pwrite(held, old.data(), old.size(), 0), static_cast<ssize_t>(old.size()));
        launch how{{"--scale", "1", path("in.rnz"), "/dev/stdin"}};
        how.stdin_path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(held);
        how.unprivileged = true;
        EXPECT_EQ(run(VELMORN_VIEW_BINARY, how), 0) << err();
        std::string written(old.size(), '\0');
        const ssize_t got = ::pread(held, written.data(), written.size(), 0);
        written.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        write_file(captures / "held.png", written);
        expect_drawn(read_png((captures / "held.png").string()));
        ::close(held);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // in.rnz alone
}

// Another user's file in a folder with the sticky bit, which a rename
// could not replace, is refused before the rnz file is read, saying why.
TEST_F(ViewTargets, AnotherUsersFileInAStickyFolderIsRefusedAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to own the folder and a file in it";
    fs::permissions(dir, static_cast<fs::perms>(0755));
    fs::permissions(dir / "in.rnz", static_cast<fs::perms>(0644));
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", static_cast<fs::perms>(01777));
    write_file(path("shared/roots.png"), std::vector<std::uint8_t>{1, 2, 3});
    fs::permissions(dir / "shared" / "roots.png", static_cast<fs::perms>(0666));
    launch how{{"--scale", "1", path("in.rnz"), path("shared/roots.png")}};
    how.unprivileged = true;
    const int status = run(VELMORN_VIEW_BINARY, how);
    if (status == velmorn::testing::cannot_run_unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err(), "velmorn-view : cannot create " + path("shared/roots.png") +
                         ": the file belongs to another user, in a folder with the sticky bit, where only its owner "
                         "may replace it\n");
    EXPECT_EQ(read_file(dir / "shared" / "roots.png"), "\x01\x02\x03");
}

// A folder that cannot take the temporary file is named in the reason. Its
// mode refuses its owner too, so that it holds for a run as the user who
// made it.
TEST_F(ViewTargets, AFolderThatCannotTakeTheTemporaryFileIsNamed) {
    fs::create_directory(dir / "locked");
    write_file(dir / "locked" / "old.png", std::vector<std::uint8_t>{7, 8, 9});
    fs::permissions(dir, static_cast<fs::perms>(0755));
    fs::permissions(dir / "in.rnz", static_cast<fs::perms>(0644));
    fs::permissions(dir / "locked", static_cast<fs::perms>(0555));
    fs::permissions(dir / "locked" / "old.png", static_cast<fs::perms>(0666));
    launch how{{"--scale", "1", path("in.rnz"), path("locked/old.png")}};
    how.unprivileged = true;
    const int status = run(VELMORN_VIEW_BINARY, how);
    if (status == velmorn::testing::cannot_run_unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err(), "velmorn-view : cannot create " + path("locked/old.png") + ": cannot make a temporary file in " +
                         path("locked") + ": Permission denied\n");
    EXPECT_EQ(read_file(dir / "locked" / "old.png"), "\x07\x08\x09");
}

// Standard error carries the error lines; the PNG never goes there. The
// runner's capture of standard error is the file .stderr in `captures`.
TEST_F(ViewTargets, AnOutputPathWhereStandardErrorGoesIsRefused) {
    const std::string stderr_file = (captures / ".stderr").string();
    for (const std::string& png : {std::string("/dev/stderr"), stderr_file}) {
        SCOPED_TRACE(png);
        EXPECT_EQ(view_to(png), 1);
        EXPECT_EQ(err(), "velmorn-view : " + png +
                             ": is where standard error goes, which carries the error lines; give another png path\n");
    }
}

// The answer to --help or --version that cannot be written says so.
TEST_F(ViewCommand, HelpAndVersionThatCannotBeWrittenSaySo) {
    const velmorn::testing::safe_device full = safe_device_in(dir, "full", 1, 7, "/dev/full");
    for (const char* query : {"--help", "--version"}) {
        SCOPED_TRACE(query);
        launch how{{query}, stdout_mode::to_path};
        how.stdout_path = full.path;
        how.protected_devices = full.protected_devices;
        const int status = run(VELMORN_VIEW_BINARY, how);
        if (status == cannot_protect_devices) GTEST_SKIP() << "no device node and no mount namespace here";
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err(), "velmorn-view : cannot write standard output: No space left on device\n");
    }
}

// The width and height in a PNG's IHDR chunk, as "WxH", or "" for a file
// that does not begin as a PNG: cheaper than decoding a large one.
std::string png_header_size(const std::string& png) {
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return "";
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(png[at + i]);
        return std::to_string(value);
    };
    return word(16) + "x" + word(20);
}

// Under any memory limit velmorn-view either writes its file or says that
// memory was short (an error line, status 1, no file and no temporary
// file), never ends otherwise: it reserves all it needs up front, where a
// refusal is an error like any other, and allocates nothing later. The
// limits sweep, in steps of 16 KiB, the band around the address space of a
// velmorn-view that has started and waits for a FIFO, where libstdc++ has
// had no memory for its own, and then, in steps of 4 MiB, up to what the
// largest PNG (306x192 at 16 times its size, 15 MB of pixels) needs. Below
// some limit the program cannot even be loaded, which the loader says.
TEST_F(ViewTargets, UnderAnyMemoryLimitTheFileIsWrittenOrOutOfMemoryIsSaid) {
#ifdef VELMORN_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime reserves more address space than any limit here allows";
#endif
    ASSERT_EQ(::mkfifo(path("wait.rnz").c_str(), 0600), 0);
    rlim_t started = 0;
    launch waiting{{path("wait.rnz"), path("never.h")}};
    waiting.while_running = [&](pid_t program) {
        const std::string status_file = "/proc/" + std::to_string(program) + "/status";
        // The program has started once it opened the FIFO, which it does
        // after its libraries are loaded and its memory reserved.
        const int fifo = ::open(path("wait.rnz").c_str(), O_WRONLY);
        std::ifstream status(status_file);
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmPeak:", 0) == 0) started = std::stoull(line.substr(7)) * 1024;
        if (fifo >= 0) ::close(fifo);
    };
    run(VELMORN_VIEW_BINARY, waiting);
    ASSERT_GT(started, 1u << 20);
    write_file(path("gray.rnz"), blank_rnz(rnz::gray));
    const std::string out_of_memory = "velmorn-view : out of memory: Cannot allocate memory\n";
    struct limited {
        const char* name;
        std::vector<std::string> arguments;
        const char* output;
        rlim_t from, to, step;
        bool some_limit_suffices;
    };
    const rlim_t kib = 1024, mib = 1024 * kib;
    const limited sweeps[] = {
        {"the largest PNG, near the start", {"--scale", "16", "--planes", path("gray.rnz"), path("big.png")}, "big.png",
         started - 640 * kib, started + 64 * kib, 16 * kib, false},
        {"the largest PNG, up to what it needs", {"--scale", "16", "--planes", path("gray.rnz"), path("big.png")},
         "big.png", started, started + 36 * mib, 4 * mib, true},
        {"a C array, near the start", {path("gray.rnz"), path("gray.h")}, "gray.h", started - 640 * kib,
         started + 64 * kib, 16 * kib, true},
    };
    for (const auto& sweep : sweeps) {
        SCOPED_TRACE(sweep.name);
        int written = 0, short_of_memory = 0;
        for (rlim_t limit = sweep.from; limit <= sweep.to; limit += sweep.step) {
            SCOPED_TRACE("RLIMIT_AS " + std::to_string(limit / kib) + " KiB");
            fs::remove(dir / sweep.output);
            launch how{sweep.arguments};
            how.address_space_limit = limit;
            const int status = run(VELMORN_VIEW_BINARY, how);
            if (status == 127 && err().rfind("velmorn-view : ", 0) != 0) continue;  // not loaded
            if (status == 1) {
                ++short_of_memory;
                EXPECT_EQ(err(), out_of_memory);
                EXPECT_FALSE(fs::exists(dir / sweep.output));
            } else {
                ASSERT_EQ(status, 0) << err();
                ++written;
                EXPECT_EQ(err(), "");
                if (std::string(sweep.output).ends_with(".h"))
                    EXPECT_EQ(parse_c_array(read_file(dir / sweep.output)).values, blank_rnz(rnz::gray));
                else
                    EXPECT_EQ(png_header_size(read_file(dir / sweep.output)), "4896x3072");
            }
            expect_no_temporary_left();
        }
        EXPECT_GT(short_of_memory, 0) << "no limit was too small";
        if (sweep.some_limit_suffices) {
            EXPECT_GT(written, 0) << "no limit was large enough";
        }
    }
}

// While velmorn-view waits for a slow rnz file (a FIFO that has given 10
// bytes), nothing but the old file stands in the output's folder, and a
// signal ends the run by its default action, leaving the old file as it
// was. SIGPIPE and SIGXFSZ are ignored, and the run goes on to draw the
// rest of the file.
TEST_F(ViewTargets, WhileTheRnzFileIsReadNoTemporaryFileExistsAndASignalEndsTheRun) {
    ASSERT_EQ(::mkfifo(path("slow.rnz").c_str(), 0600), 0);
    const std::string rnz = read_file(dir / "in.rnz");
    std::vector<std::pair<int, bool>> cases = {{SIGPIPE, true}, {SIGXFSZ, true}};
    for (const int signal_number : velmorn::testing::signals_that_end_a_program())
        if (signal_number != SIGPIPE) cases.emplace_back(signal_number, false);
    for (const auto& [signal_number, goes_on] : cases) {
        SCOPED_TRACE(strsignal(signal_number));
        write_file(path("old.png"), std::vector<std::uint8_t>{1, 2, 3});
        launch how{{"--scale", "1", path("slow.rnz"), path("old.png")}};
        how.sends_fault_signals = true;
        bool reading = false;
        std::string left_while_reading;
        how.while_running = [&](pid_t program) {
            const int fifo = ::open(path("slow.rnz").c_str(), O_WRONLY);
            if (fifo < 0) return;
            reading = velmorn::testing::feed_until_taken(fifo, rnz.data(), 10);
            for (const auto& entry : fs::directory_iterator(dir))
                if (entry.path().filename().string().rfind(".velmorn-view-", 0) == 0)
                    left_while_reading += entry.path().filename().string() + " ";
            ::kill(program, signal_number);
            if (goes_on) {
                ::signal(SIGPIPE, SIG_IGN);
                [[maybe_unused]] auto put = ::write(fifo, rnz.data() + 10, rnz.size() - 10);
            }
            ::close(fifo);
        };
        run(VELMORN_VIEW_BINARY, how);
        EXPECT_TRUE(reading) << "velmorn-view did not read the rnz file";
        EXPECT_EQ(left_while_reading, "");
        expect_no_temporary_left();
        if (goes_on) {
            EXPECT_EQ(last.status, 0) << err();
            expect_drawn(read_png(path("old.png")));
            continue;
        }
        EXPECT_EQ(last.signal, signal_number) << "status " << last.status;
        EXPECT_EQ(read_file(dir / "old.png"), "\x01\x02\x03");
    }
}

// SIGKILL at 200 moments spread evenly over runs: the output holds its
// old bytes or the new PNG, whole, and a temporary file is seldom left, as
// for velmorn (kill_sweep_cases says when it can be), with the kills
// counted as for velmorn's sweep.
TEST_F(ViewTargets, SigkillAtAnyMomentLeavesAWholeFileAndSeldomATemporaryOne) {
    ASSERT_EQ(view_to(path("drawn.png")), 0) << err();
    const std::string drawn = read_file(dir / "drawn.png");
    for (const velmorn::testing::kill_sweep_case& c : velmorn::testing::kill_sweep_cases) {
        SCOPED_TRACE(c.name);
        const velmorn::testing::kill_sweep_verdict verdict = velmorn::testing::sweep_sigkill(
            VELMORN_VIEW_BINARY, {"--scale", "1", path("in.rnz"), path("out.png")}, dir, dir / "out.png", "old",
            drawn, c);
        EXPECT_EQ(verdict.broken, 0);
        EXPECT_LE(verdict.sweep.leftovers, c.most_leftovers);
        EXPECT_GE(verdict.sweep.landed, verdict.sweep.moments * 9 / 10) << "the moments missed the runs";
        if (c.replacing) {
            EXPECT_GT(verdict.after_commit, 0) << "no kill reached the rename";
        }
    }
}

// The output takes the access of the file it replaces, as velmorn's rnz
// file does (CliTest.AReplacedFileKeepsItsAccessAndANewOneGetsWhatTouchGives):
// an old file's named entries and mask stay, and in a folder whose
// default ACL lets nobody in, an old file of mode 0640 with no ACL is
// replaced by one that nobody can read.
TEST_F(ViewTargets, AReplacedFileKeepsItsAccess) {
    std::string why_not;
    const auto acl = velmorn::testing::acls_in(dir, captures, why_not);
    if (!acl) GTEST_SKIP() << why_not;
    write_file(path("shared.png"), std::vector<std::uint8_t>{1, 2, 3});
    fs::permissions(dir / "shared.png", static_cast<fs::perms>(0600));
    ASSERT_TRUE(acl->set({"-m", "u:65534:rw,g:65534:r", path("shared.png")}));
    const std::string before = acl->of(path("shared.png"));
    ASSERT_EQ(view_to(path("shared.png")), 0) << err();
    EXPECT_EQ(acl->of(path("shared.png")), before);
    expect_drawn(read_png(path("shared.png")));

    const fs::path inherit = dir / "inherit";
    fs::create_directory(inherit);
    ASSERT_TRUE(acl->set({"-d", "-m", "u:65534:rwx", inherit.string()}));
    write_file(inherit / "private.h", std::vector<std::uint8_t>{4, 5, 6});
    ASSERT_TRUE(acl->set({"-b", (inherit / "private.h").string()}));
    fs::permissions(inherit / "private.h", static_cast<fs::perms>(0640));
    const std::string plain = acl->of((inherit / "private.h").string());
    ASSERT_EQ(view_to((inherit / "private.h").string()), 0) << err();
    EXPECT_EQ(acl->of((inherit / "private.h").string()), plain);
    EXPECT_EQ(plain.find("65534"), std::string::npos) << plain;
    expect_no_temporary_left();
}

// A PNG never goes to a terminal, by a path (/dev/tty, the terminal's own
// name) or as - when standard output is one: refused before the rnz file
// is read, and the terminal receives nothing. C text may go there.
TEST_F(ViewTargets, APngIsNeverWrittenToATerminal) {
    velmorn::testing::test_terminal terminal;
    std::string why_not;
    if (!terminal.open(why_not)) GTEST_SKIP() << why_not;
    const std::string refusal = ": is a terminal, which would show the PNG's bytes as garbage; give another png path\n";
    for (const std::string& png : {std::string("/dev/tty"), terminal.path()}) {
        SCOPED_TRACE(png);
        launch how{{path("in.rnz"), png}};
        how.controlling_terminal = terminal.path();
        EXPECT_EQ(run(VELMORN_VIEW_BINARY, how), 1);
        EXPECT_EQ(err(), "velmorn-view : " + png + refusal);
        EXPECT_EQ(terminal.received(), "");
    }
    launch dash{{path("in.rnz"), "-"}, stdout_mode::to_path};
    dash.stdout_path = terminal.path();
    dash.controlling_terminal = terminal.path();
    EXPECT_EQ(run(VELMORN_VIEW_BINARY, dash), 1);
    EXPECT_EQ(err(), "velmorn-view : -: standard output is a terminal, which would show the PNG's bytes as garbage; "
                     "give a png path, or send standard output to a file or a pipe\n");
    EXPECT_EQ(terminal.received(), "");

    // A terminal named as a .h path: the name alone asks for C text.
    const fs::path named = dir / "screen.h";
    fs::create_symlink(terminal.path(), named);
    launch to_screen{{path("in.rnz"), named.string()}};
    to_screen.controlling_terminal = terminal.path();
    EXPECT_EQ(run(VELMORN_VIEW_BINARY, to_screen), 0) << err();
    EXPECT_NE(terminal.received().find("const unsigned char screen_rnz[820] = {"), std::string::npos);
}

// As strace sees a run that replaces a file, as for velmorn
// (CliTest.TheCommitIsTheOneStepWithTheSignalsHeldAndNothingIsSynced).
TEST_F(ViewTargets, TheCommitIsTheOneStepWithTheSignalsHeldAndNothingIsSynced) {
    write_file(path("old.png"), std::vector<std::uint8_t>{1, 2, 3});
    std::string why_not;
    const auto trace = velmorn::testing::trace_of_run(
        VELMORN_VIEW_BINARY, {"--scale", "1", path("in.rnz"), path("old.png")}, captures, why_not);
    if (!trace) GTEST_SKIP() << why_not;
    EXPECT_EQ(velmorn::testing::wrong_in_commit_trace(*trace), "") << *trace;
    expect_drawn(read_png(path("old.png")));
}

// Paths that could forge a line or reach the terminal are quoted.
TEST_F(ViewCommand, FileNamesThatCouldForgeALineAreQuoted) {
    write_file(path("e\x1b[2Jvil.rnz"), std::vector<std::uint8_t>(821, 0));
    const std::string quoted_dir = "'" + dir.string();
    EXPECT_EQ(view({path("no\nx.rnz"), path("out.png")}), 1);
    EXPECT_EQ(err(), "velmorn-view : cannot open " + quoted_dir + "/no'$'\\n''x.rnz': No such file or directory\n");
    EXPECT_EQ(view({path("e\x1b[2Jvil.rnz"), path("out.png")}), 1);
    EXPECT_EQ(err(), "velmorn-view : " + quoted_dir +
                         "/e'$'\\033''[2Jvil.rnz': not an rnz page image: 821 bytes for 0x0; a page image is 820 "
                         "bytes for 102x64 or 7348 bytes for 306x192\n");
    EXPECT_EQ(view({"--scale\n1", path("out.png")}), 2);
    EXPECT_EQ(err(), "velmorn-view : unknown option '--scale'$'\\n''1'\n"
                     "usage : velmorn-view [--scale N] [--planes] [--response GAMMA] rnz-file png-file|name.h\n"
                     "velmorn-view : try 'velmorn-view --help' for more information\n");
}

// Two files of the same inode number on two devices are two files: an
// output path that shares the rnz file's inode number on another device
// is written like any other.
TEST_F(ViewCommand, AnOutputPathOnAnotherDeviceWithTheRnzFilesInodeNumberIsWritten) {
    const auto rnz_bytes = blank_rnz(rnz::mono);
    const auto found = velmorn::testing::with_twin_inodes(
        dir, {"in.rnz", std::string(rnz_bytes.begin(), rnz_bytes.end())}, {"out.png", "old"}, [&] {
            const std::string png = (dir / "two" / "out.png").string();
            if (view({"--scale", "1", (dir / "one" / "in.rnz").string(), png}) != 0)
                return "status " + std::to_string(last.status) + ": " + err();
            if (read_png(png).width != 102u) return std::string("no PNG of 102 columns at the output path");
            return std::string();
        });
    if (!found) GTEST_SKIP() << "no fresh tmpfs can be mounted here, or two number their files differently";
    EXPECT_EQ(*found, "");
}

TEST_F(ViewCommand, HelpAndVersionOnlyAsTheSoleArgument) {
    const std::string help =
        "usage : velmorn-view [--scale N] [--planes] [--response GAMMA] rnz-file png-file\n"
        "        velmorn-view rnz-file name.h\n"
        "        velmorn-view --help | --version\n"
        "Draws an rnz page image as a PNG, or as a C array for a .h path.\n"
        "  --scale N  enlarges the PNG N times, N from 1 to 16 (default 4)\n"
        "  --planes   draws the file's own bit planes, not what the display shows\n"
        "  --response GAMMA\n"
        "             the display's response, from 0.3 to 3 (default 1): a pixel\n"
        "             set in n of 8 planes shows (1 - n/8)^GAMMA of white\n"
        "  -          as the png-file, writes the PNG to standard output\n"
        "\n"
        "Exit status:\n"
        "  0  the PNG or the C array was written\n"
        "  1  the run failed, and said why on standard error\n"
        "  2  the arguments were wrong: an unknown option, a bad --scale or\n"
        "     --response, or not two paths\n"
        "\n"
        "More in the manual: man velmorn-view\n";
    const std::pair<const char*, std::string> answers[] = {
        {"--help", help}, {"--version", std::string("velmorn-view ") + VELMORN_VERSION + "\n"}};
    for (const auto& [flag, expected] : answers) {
        EXPECT_EQ(view({flag}), 0) << flag;
        EXPECT_EQ(out(), expected);
        EXPECT_EQ(err(), "");
    }
    EXPECT_EQ(view({"--help", path("a.rnz"), path("b.png")}), 2);
    EXPECT_NE(err().find("unknown option --help"), std::string::npos) << err();
}

}  // namespace
}  // namespace velmorn::view
