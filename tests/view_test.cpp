// The PNG view of rnz page images: rendering, and the velmorn-view command.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "view/rnz_view.h"

namespace velmorn::view {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> blank_rnz(const rnz::kind& kind) {
    std::vector<std::uint8_t> bytes(kind.file_bytes(), 0);
    bytes[0] = static_cast<std::uint8_t>(kind.width);
    bytes[1] = static_cast<std::uint8_t>(kind.width >> 8);
    bytes[2] = static_cast<std::uint8_t>(kind.height);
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

TEST(RenderDisplay, GrayFilesDarkenWithThePlanesSet) {
    auto bytes = blank_rnz(rnz::gray);
    // Pixel (n, 0) set in n planes; the planes are taken in any order.
    for (std::size_t n = 0; n <= 8; ++n) set_in_planes(bytes, n, 0, n);
    set_bit(bytes, rnz::gray, 204 + 50, 128 + 10);  // the ninth tile counts for nothing
    const auto picture = render_display(bytes, rnz::gray, 1);
    ASSERT_EQ(picture.width, 102u);
    ASSERT_EQ(picture.height, 64u);
    const std::uint8_t expected[] = {255, 224, 192, 160, 128, 96, 64, 32, 0};
    for (std::uint32_t n = 0; n <= 8; ++n) EXPECT_EQ(at(picture, n, 0), expected[n]) << n << " planes";
    EXPECT_EQ(at(picture, 50, 10), 255);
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

// The command, end to end.
class ViewCommand : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmorn-view-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    int run(const std::string& command) {
        const int raw = std::system((command + " 2>" + (dir / "err").string()).c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string err() const {
        std::ifstream in(dir / "err");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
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

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(ViewCommand, WritesAPngOfTheDisplayOrOfThePlanes) {
    auto bytes = blank_rnz(rnz::gray);
    set_in_planes(bytes, 7, 3, 4);
    write_bytes(path("in.rnz"), bytes);
    const std::string view = VELMORN_VIEW_BINARY;

    ASSERT_EQ(run(view + " " + path("in.rnz") + " " + path("display.png")), 0) << err();
    const auto display = read_png(path("display.png"));
    ASSERT_EQ(display.width, 408u);  // 102 at the default scale of 4
    ASSERT_EQ(display.height, 256u);
    EXPECT_EQ(at(display, 28, 12), 128);
    EXPECT_EQ(at(display, 31, 15), 128);
    EXPECT_EQ(at(display, 32, 12), 255);

    ASSERT_EQ(run(view + " --planes --scale 1 " + path("in.rnz") + " " + path("planes.png")), 0) << err();
    const auto planes = read_png(path("planes.png"));
    ASSERT_EQ(planes.width, 306u);
    EXPECT_EQ(at(planes, 7, 3 + 128), 0);          // plane 2
    EXPECT_EQ(at(planes, 7 + 102, 3), 0);          // plane 3
    EXPECT_EQ(at(planes, 7 + 102, 3 + 64), 255);  // plane 4 is not set
    EXPECT_EQ(err(), "");
}

TEST_F(ViewCommand, ViewsWhatVelmornWrote) {
    const std::string velmorn = VELMORN_BINARY, view = VELMORN_VIEW_BINARY;
    const std::string badge = std::string(VELMORN_EXAMPLES) + "/badge.bmp";
    ASSERT_EQ(run(velmorn + " " + badge + " " + path("badge.rnz") + " >/dev/null"), 0);
    ASSERT_EQ(run(view + " --scale 1 " + path("badge.rnz") + " " + path("badge.png")), 0) << err();
    const auto picture = read_png(path("badge.png"));
    ASSERT_EQ(picture.width, 102u);
    // The badge's centre is inside its star, a corner outside its ring.
    EXPECT_EQ(at(picture, 51, 32), 0);
    EXPECT_EQ(at(picture, 0, 0), 255);
}

TEST_F(ViewCommand, RefusesBadFilesAndArguments) {
    const std::string view = VELMORN_VIEW_BINARY;
    write_bytes(path("bad.rnz"), std::vector<std::uint8_t>(821, 0));
    write_bytes(path("good.rnz"), blank_rnz(rnz::mono));
    EXPECT_EQ(run(view + " " + path("bad.rnz") + " " + path("out.png")), 1);
    EXPECT_EQ(err(), "velmorn-view : " + path("bad.rnz") +
                         ": not an rnz page image (820 bytes for 102x64 or 7348 bytes for 306x192)\n");
    EXPECT_EQ(run(view + " " + path("absent.rnz") + " " + path("out.png")), 1);
    EXPECT_EQ(err(), "velmorn-view : cannot open " + path("absent.rnz") + ": No such file or directory\n");
    EXPECT_EQ(run(view + " " + path("good.rnz") + " " + path("missing/out.png")), 1);
    EXPECT_EQ(err().rfind("velmorn-view : cannot write " + path("missing/out.png") + ": ", 0), 0u) << err();
    EXPECT_FALSE(fs::exists(dir / "out.png"));

    for (const char* arguments : {"--scale 0", "--scale 17", "--scale x", "--scale 2x", "--zoom 2", "--scale"}) {
        EXPECT_EQ(run(view + " " + arguments + " " + path("good.rnz") + " " + path("out.png")), 2) << arguments;
        EXPECT_NE(err().find("usage : velmorn-view [--scale N] [--planes] rnz-file png-file"), std::string::npos);
    }
    EXPECT_EQ(run(view + " " + path("good.rnz")), 2);
    EXPECT_EQ(run(view + " --scale 16 " + path("good.rnz") + " " + path("out.png")), 0);
    EXPECT_EQ(read_png(path("out.png")).width, 1632u);
}

// What stands at the PNG path stays what it was: a symlink stays a
// symlink, a FIFO or a device is written in place, a file keeps its mode.
class ViewTargets : public ViewCommand {
protected:
    void SetUp() override {
        ViewCommand::SetUp();
        auto bytes = blank_rnz(rnz::mono);
        set_bit(bytes, rnz::mono, 3, 4);
        write_bytes(path("in.rnz"), bytes);
    }
    std::string view_to(const std::string& png, const std::string& shell_prefix = "") {
        return shell_prefix + VELMORN_VIEW_BINARY + " --scale 1 " + path("in.rnz") + " " + png;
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
    write_bytes(path("real.png"), {1, 2, 3});
    fs::create_symlink("real.png", dir / "link.png");
    fs::create_symlink(dir / "new.png", dir / "dangling.png");
    for (const char* link : {"link.png", "dangling.png"}) {
        ASSERT_EQ(run(view_to(path(link))), 0) << err();
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    }
    expect_drawn(read_png(path("real.png")));
    expect_drawn(read_png(path("new.png")));
    expect_no_temporary_left();
}

TEST_F(ViewTargets, AnExistingFileKeepsItsModeAndANewOneTakesTheUmask) {
    write_bytes(path("old.png"), {1, 2, 3});
    fs::permissions(dir / "old.png", static_cast<fs::perms>(0640));
    ASSERT_EQ(run(view_to(path("old.png"))), 0) << err();
    EXPECT_EQ(fs::status(dir / "old.png").permissions() & fs::perms::all, static_cast<fs::perms>(0640));
    expect_drawn(read_png(path("old.png")));

    ASSERT_EQ(run(view_to(path("new.png"), "umask 027; ")), 0) << err();
    EXPECT_EQ(fs::status(dir / "new.png").permissions() & fs::perms::all, static_cast<fs::perms>(0640));
    expect_no_temporary_left();
}

TEST_F(ViewTargets, TheRnzFileItselfIsNeverThePng) {
    const std::string original = [&] {
        std::ifstream in(dir / "in.rnz", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    fs::create_symlink(dir / "in.rnz", dir / "link.png");
    fs::create_hard_link(dir / "in.rnz", dir / "hard.png");
    for (const char* png : {"in.rnz", "link.png", "hard.png"}) {
        EXPECT_EQ(run(view_to(path(png))), 1) << png;
        EXPECT_EQ(err(), "velmorn-view : " + path(png) + ": is the rnz file being read; give another png path\n");
        std::ifstream in(dir / "in.rnz", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), original) << png;
    }
}

TEST_F(ViewTargets, AnotherUsersFileKeepsItsOwnerWhenRootReplacesIt) {
    write_bytes(path("theirs.png"), {1, 2, 3});
    if (::geteuid() != 0 || ::chown(path("theirs.png").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(run(view_to(path("theirs.png"))), 0) << err();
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
    ASSERT_EQ(run(view_to(path("out.fifo"))), 0) << err();
    ::fcntl(reader, F_SETFL, 0);
    std::vector<std::uint8_t> received;
    std::uint8_t buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) received.insert(received.end(), buffer, buffer + got);
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(dir / "out.fifo"));
    write_bytes(path("received.png"), received);
    expect_drawn(read_png(path("received.png")));
    expect_no_temporary_left();
}

TEST_F(ViewTargets, ADashWritesThePngToStandardOutput) {
    ASSERT_EQ(run(view_to("- > " + path("piped.png"))), 0) << err();
    expect_drawn(read_png(path("piped.png")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);  // in.rnz, err, piped.png
}

TEST_F(ViewTargets, ADeviceNodeStaysADevice) {
    // A node of its own for /dev/null's device, so that a fault cannot
    // replace the machine's /dev/null. Only root may make one.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
    ASSERT_EQ(run(view_to(path("null"))), 0) << err();
    EXPECT_TRUE(fs::is_character_file(dir / "null"));
    expect_no_temporary_left();
}

TEST_F(ViewCommand, HelpAndVersionOnlyAsTheSoleArgument) {
    const std::string view = VELMORN_VIEW_BINARY;
    const std::pair<const char*, std::string> answers[] = {
        {"--help", "usage : velmorn-view [--scale N] [--planes] rnz-file png-file\n"},
        {"--version", std::string("velmorn-view ") + VELMORN_VERSION + "\n"}};
    for (const auto& [flag, expected] : answers) {
        EXPECT_EQ(run(view + " " + flag + " >" + path("out")), 0) << flag;
        std::ifstream in(dir / "out");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), expected);
        EXPECT_EQ(err(), "");
    }
    EXPECT_EQ(run(view + " --help " + path("a.rnz") + " " + path("b.png")), 2);
    EXPECT_NE(err().find("unknown option --help"), std::string::npos) << err();
}

}  // namespace
}  // namespace velmorn::view
