// The built binary, end to end: standard output, standard error, the rnz
// file and the exit status, under the conditions a user can create.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp_builder.h"

namespace velmorn::testing {
namespace {

namespace fs = std::filesystem;

enum class stdout_mode { capture, closed, dev_full, closed_pipe };

struct launch {
    std::vector<std::string> arguments;
    stdout_mode out = stdout_mode::capture;
    mode_t umask_bits = 022;
};

struct outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmorn-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(dir, fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }

    outcome run(const launch& how) {
        const fs::path out_path = dir / ".stdout", err_path = dir / ".stderr";
        int pipe_ends[2] = {-1, -1};
        if (how.out == stdout_mode::closed_pipe && ::pipe(pipe_ends) != 0) return {};
        const pid_t child = ::fork();
        if (child == 0) {
            ::umask(how.umask_bits);
            const int null_in = ::open("/dev/null", O_RDONLY);
            ::dup2(null_in, 0);
            const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err_fd, 2);
            switch (how.out) {
                case stdout_mode::capture:
                    ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
                    break;
                case stdout_mode::closed:
                    ::close(1);
                    break;
                case stdout_mode::dev_full:
                    ::dup2(::open("/dev/full", O_WRONLY), 1);
                    break;
                case stdout_mode::closed_pipe:
                    ::dup2(pipe_ends[1], 1);
                    ::close(pipe_ends[0]);
                    ::close(pipe_ends[1]);
                    break;
            }
            std::vector<char*> argv;
            std::string binary = VELMORN_BINARY;
            argv.push_back(binary.data());
            std::vector<std::string> copies = how.arguments;
            for (auto& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        if (pipe_ends[0] >= 0) {
            // Nobody reads: the first write of standard output meets a closed pipe.
            ::close(pipe_ends[0]);
            ::close(pipe_ends[1]);
        }
        int raw = 0;
        ::waitpid(child, &raw, 0);
        outcome result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        result.out = how.out == stdout_mode::capture ? read_file(out_path) : "";
        result.err = read_file(err_path);
        return result;
    }

    outcome run(std::vector<std::string> arguments) { return run(launch{std::move(arguments)}); }

    std::string path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

const std::string usage = "usage : velmorn bmp-file rnz-file\n";

// A 1-bit picture of 3x2, worked out by hand: black (entry 0) at top-left
// and bottom-right, white elsewhere; biClrUsed 2 fixes the full range.
std::vector<std::uint8_t> small_mono_bmp() {
    picture image = flat_picture(3, 2, 1, 1, {0x000000, 0xffffff});
    image.pixels[0] = 0;
    image.pixels[5] = 0;
    image.clr_used = 2;
    return encode_bmp(image);
}

const std::string small_mono_stdout =
    "Image size 3*2 pixels  2 palets\n"
    " 1 Planes 1 bitcount 2 Colors 2 used Colors\n"
    " X width 4 Y height 2\n"
    " Convert X byte size 4 Y size 2\n"
    " Min Palet 0x00000000  Max Palet 0x00ffffff\n"
    "#  \n"
    "  #\n";

std::string small_mono_rnz() {
    std::string bytes(820, '\0');
    bytes[0] = 102;
    bytes[2] = 64;
    bytes[4 + 0] = 0x01;  // (0, 0): bit 0 of column 0
    bytes[4 + 2] = 0x02;  // (2, 1): bit 1 of column 2
    return bytes;
}

TEST_F(CliTest, CompleteRunPrintsTheFactsAndWritesThePageImage) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    const auto result = run({path("pic.bmp"), path("pic.rnz")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, small_mono_stdout);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "pic.rnz"), small_mono_rnz());
}

TEST_F(CliTest, ArgumentsDecideWhetherAFileIsWritten) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    const auto alone = run({path("pic.bmp")});
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.out, small_mono_stdout);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);  // pic.bmp and the captures

    const auto extra = run({path("pic.bmp"), path("three.rnz"), path("ignored.rnz"), "more"});
    EXPECT_EQ(extra.status, 0);
    EXPECT_EQ(extra.out, small_mono_stdout);
    EXPECT_EQ(read_file(dir / "three.rnz"), small_mono_rnz());
    EXPECT_FALSE(fs::exists(dir / "ignored.rnz"));

    const auto none = run(std::vector<std::string>{});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, usage);
    EXPECT_EQ(none.err, "");
}

TEST_F(CliTest, EarlyEndsKeepAnExistingPageImageAndReportOnStandardError) {
    write_file(dir / "short.bmp", std::string("BM12345678"));
    write_file(dir / "notes.txt", std::string(60, 'x'));
    write_file(dir / "pic.bmp", small_mono_bmp());
    fs::create_directory(dir / "folder");
    struct early_end {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    };
    const early_end cases[] = {
        {"missing bmp", {path("absent.bmp"), path("logo.rnz")}, usage,
         "velmorn : cannot open " + path("absent.bmp") + ": No such file or directory\n"},
        {"bmp is a directory", {path("folder"), path("logo.rnz")}, usage,
         "velmorn : cannot open " + path("folder") + ": Is a directory\n"},
        {"short bmp", {path("short.bmp"), path("logo.rnz")}, usage,
         "velmorn : " + path("short.bmp") + ": too short for a bitmap header\n"},
        {"not a bmp", {path("notes.txt"), path("logo.rnz")}, "velmorn : not bmp file\n" + usage,
         "velmorn : " + path("notes.txt") + ": not a bmp file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "logo.rnz", std::string("precious artwork"));
        const auto result = run(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(read_file(dir / "logo.rnz"), "precious artwork");
    }
}

TEST_F(CliTest, EarlyEndAfterOpeningLeavesANewPathEmptyAndAMissingBmpCreatesNothing) {
    write_file(dir / "short.bmp", std::string("BM"));
    EXPECT_EQ(run({path("short.bmp"), path("new.rnz")}).status, 1);
    ASSERT_TRUE(fs::exists(dir / "new.rnz"));
    EXPECT_EQ(fs::file_size(dir / "new.rnz"), 0u);

    EXPECT_EQ(run({path("absent.bmp"), path("other.rnz")}).status, 1);
    EXPECT_FALSE(fs::exists(dir / "other.rnz"));
}

TEST_F(CliTest, ALongerOldPageImageIsReplacedWhole) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "pic.rnz", std::string(9000, '\x55'));
    EXPECT_EQ(run({path("pic.bmp"), path("pic.rnz")}).status, 0);
    EXPECT_EQ(read_file(dir / "pic.rnz"), small_mono_rnz());
}

TEST_F(CliTest, PageImageThatCannotBeOpenedOrWritten) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    fs::create_directory(dir / "folder");
    struct target {
        std::string rnz;
        int status;
        std::string err;
        std::string out;
    };
    const target cases[] = {
        {"/dev/full", 1, "velmorn : cannot write /dev/full: No space left on device\n", small_mono_stdout},
        {"/dev/null", 0, "", small_mono_stdout},
        {path("folder"), 1, "velmorn : cannot create " + path("folder") + ": Is a directory\n", usage},
        {path("missing/x.rnz"), 1,
         "velmorn : cannot create " + path("missing/x.rnz") + ": No such file or directory\n", usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rnz);
        const auto result = run({path("pic.bmp"), c.rnz});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, c.out);
    }
}

TEST_F(CliTest, StandardOutputFailuresAreReportedButThePageImageIsWrittenInFull) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    struct failure {
        stdout_mode mode;
        std::string err;
    };
    const failure cases[] = {
        {stdout_mode::closed, "velmorn : cannot write standard output: Bad file descriptor\n"},
        {stdout_mode::dev_full, "velmorn : cannot write standard output: No space left on device\n"},
        {stdout_mode::closed_pipe, "velmorn : cannot write standard output: Broken pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        fs::remove(dir / "pic.rnz");
        launch how{{path("pic.bmp"), path("pic.rnz")}, c.mode};
        const auto result = run(how);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(read_file(dir / "pic.rnz"), small_mono_rnz());
    }
}

TEST_F(CliTest, CreatedFilesGetTheirModeFromTheUmask) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    const std::pair<mode_t, fs::perms> cases[] = {{022, static_cast<fs::perms>(0644)},
                                                  {077, static_cast<fs::perms>(0600)},
                                                  {0, static_cast<fs::perms>(0666)}};
    for (auto [mask, expected] : cases) {
        const std::string rnz = path(("mode" + std::to_string(mask) + ".rnz").c_str());
        launch how{{path("pic.bmp"), rnz}, stdout_mode::capture, mask};
        ASSERT_EQ(run(how).status, 0);
        EXPECT_EQ(fs::status(rnz).permissions() & fs::perms::all, expected) << std::oct << mask;
    }
}

// Pictures written by independent encoders, with the expected console text
// and page image worked out from the picture (see fixtures/README.md).
TEST_F(CliTest, IndependentlyEncodedFixturesConvertExactly) {
    const fs::path fixtures = VELMORN_FIXTURES;
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(fixtures)) {
        if (entry.path().extension() != ".bmp") continue;
        fs::path expected_out = entry.path(), expected_rnz = entry.path();
        expected_out.replace_extension(".stdout");
        expected_rnz.replace_extension(".rnz");
        if (!fs::exists(expected_out)) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const auto result = run({entry.path().string(), path("out.rnz")});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, read_file(expected_out));
        EXPECT_TRUE(read_file(path("out.rnz")) == read_file(expected_rnz)) << "page image differs";
        ++checked;
    }
    EXPECT_GE(checked, 6) << "fixtures missing from " << fixtures;
}

}  // namespace
}  // namespace velmorn::testing
