// The built binary, end to end: standard output, standard error, the rnz
// file and the exit status, under the conditions a user can create.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "cli_fixture.h"
#include "driver/output_target.h"
#include "driver/posix_ports.h"
#include "program_runner.h"
#include "state/rnz_format.h"
#include "syscall_faults.h"

namespace velmorn::testing {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_EQ(none.err, try_help);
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

// An error line is whole however long its path: written at once while it
// fits the line buffer of 4 KiB, piece by piece past it.
TEST_F(CliTest, AnErrorLineForAPathNear4KiBIsWhole) {
    const std::string start = "velmorn : cannot open ", missing = ": No such file or directory\n";
    const auto lines_for = [](std::size_t path_length) {
        // Under a folder that does not exist, in components of 64 bytes.
        std::string bmp = "absent";
        while (bmp.size() < path_length) bmp.push_back(bmp.size() % 64 == 0 ? '/' : 'x');
        return bmp;
    };
    struct long_line {
        std::size_t path_length;
        std::string reason;
    };
    // Lines of 4,095 to 4,097 bytes and beyond (the path itself within the
    // 4,095 bytes a path may have), and a path longer than any the system
    // takes.
    const long_line cases[] = {
        {4095 - start.size() - missing.size(), missing},
        {4096 - start.size() - missing.size(), missing},
        {4097 - start.size() - missing.size(), missing},
        {4140 - start.size() - missing.size(), missing},
        {5000, ": File name too long\n"},
    };
    for (const auto& c : cases) {
        const std::string bmp = lines_for(c.path_length);
        SCOPED_TRACE(bmp.size());
        launch how{{bmp, "out.rnz"}};
        how.folder = dir.string();
        const auto result = run(how);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, start + bmp + c.reason);
    }
    EXPECT_EQ(start.size() + lines_for(4096 - start.size() - missing.size()).size() + missing.size(), 4096u);
}

// `velmorn wizard.png art.rnz` must not leave an empty art.rnz for the next
// make to find up to date: a file the run created goes again when the run
// ends without a page image.
TEST_F(CliTest, ARunThatEndsWithoutAPageImageRemovesTheFileItCreated) {
    write_file(dir / "short.bmp", std::string("BM"));
    write_file(dir / "wizard.png", "\x89PNG\r\n\x1a\n" + std::string(60, '\0'));
    write_file(dir / "pic.bmp", small_mono_bmp());
    const std::string rnz = path("art.rnz");
    launch read_error{{path("pic.bmp"), rnz}};
    read_error.faults = {failing_pread(54, EIO)};
    // The 820-byte page image outgrows the limit; the console text does not.
    launch write_error{{path("pic.bmp"), rnz}};
    write_error.file_size_limit = 400;
    const std::pair<launch, std::string> cases[] = {
        {launch{{path("short.bmp"), rnz}}, "velmorn : " + path("short.bmp") + ": too short for a bitmap header\n"},
        {launch{{path("wizard.png"), rnz}}, "velmorn : " + path("wizard.png") + ": not a bmp file\n"},
        {read_error, "velmorn : " + path("pic.bmp") + ": cannot read: Input/output error\n"},
        {write_error, "velmorn : cannot write " + rnz + ": File too large\n"},
    };
    for (const auto& [how, err] : cases) {
        SCOPED_TRACE(err);
        const auto result = run(how);
        if (result.status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, err);
        EXPECT_FALSE(fs::exists(rnz));
    }
    // A BMP that cannot be opened never creates the rnz file at all.
    EXPECT_EQ(run({path("absent.bmp"), rnz}).status, 1);
    EXPECT_FALSE(fs::exists(rnz));
}

TEST_F(CliTest, AFifoAsThePageImageOutlivesAnEarlyEnd) {
    write_file(dir / "short.bmp", std::string("BM"));
    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
    const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(run({path("short.bmp"), path("out.fifo")}).status, 1);
    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "the FIFO received something";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(dir / "out.fifo"));
}

// Another program puts its own file at the rnz path while velmorn waits
// for the BMP from a FIFO, the rnz path already checked: a run that ends
// early leaves that file as it stands.
TEST_F(CliTest, AFileThatTookTheNewPathsPlaceDuringTheRunIsKept) {
    ASSERT_EQ(::mkfifo(path("slow.bmp").c_str(), 0600), 0);
    const fs::path rnz = dir / "art.rnz";
    std::thread other_program([&] {
        const int fd = ::open(path("slow.bmp").c_str(), O_WRONLY);
        if (fd < 0) return;
        feed_until_taken(fd, "B", 1);
        write_file(dir / "theirs.tmp", std::string("their file"));
        fs::rename(dir / "theirs.tmp", rnz);
        [[maybe_unused]] auto written = ::write(fd, "M", 1);
        ::close(fd);
    });
    const auto result = run({path("slow.bmp"), rnz.string()});
    other_program.join();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "velmorn : " + path("slow.bmp") + ": too short for a bitmap header\n");
    EXPECT_EQ(read_file(rnz), "their file");
}

// A read error is no short file: the run says why it could not read and
// writes no page image. What was printed before the failed read stays.
TEST_F(CliTest, AReadErrorIsReportedWithItsReasonAndWritesNoPageImage) {
    // A 256-entry palette makes the only read of 1,024 bytes; rows of five
    // 24-bit pixels the only reads of 16.
    write_file(dir / "gray.bmp", encode_bmp(flat_picture(4, 2, 8, 200, gray_palette(8))));
    write_file(dir / "white.bmp", encode_bmp(flat_picture(5, 3, 24, 0xffffff)));
    write_file(dir / "pic.bmp", small_mono_bmp());
    struct read_error {
        const char* name;
        std::string bmp;
        std::vector<syscall_fault> faults;
        std::string out;
        std::string reason;
    };
    const read_error cases[] = {
        {"/proc/self/mem, whose offset 0 is never mapped", "/proc/self/mem", {}, usage, "Input/output error"},
        {"the header", path("pic.bmp"), {failing_pread(54, EIO)}, usage, "Input/output error"},
        {"the palette", path("gray.bmp"), {failing_pread(1024, ESTALE)},
         "Image size 4*2 pixels  256 palets\n 1 Planes 8 bitcount 256 Colors 0 used Colors\n", "Stale file handle"},
        {"a row", path("white.bmp"), {failing_pread(16, EIO)},
         "Image size 5*3 pixels  0 palets\n 1 Planes 24 bitcount 16777216 Colors 0 used Colors\n"
         " X width 16 Y height 3\n Convert X byte size 16 Y size 3\n",
         "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool existing : {false, true}) {
            fs::remove(dir / "out.rnz");
            if (existing) write_file(dir / "out.rnz", std::string("precious artwork"));
            launch how{{c.bmp, path("out.rnz")}};
            how.faults = c.faults;
            const auto result = run(how);
            if (result.status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(result.err, "velmorn : " + c.bmp + ": cannot read: " + c.reason + "\n");
            if (existing)
                EXPECT_EQ(read_file(dir / "out.rnz"), "precious artwork");
            else
                EXPECT_FALSE(fs::exists(dir / "out.rnz"));
        }
        launch alone{{c.bmp}};
        alone.faults = c.faults;
        const auto without_rnz = run(alone);
        EXPECT_EQ(without_rnz.status, 1);
        EXPECT_EQ(without_rnz.out, c.out);
        EXPECT_EQ(without_rnz.err, "velmorn : " + c.bmp + ": cannot read: " + c.reason + "\n");
    }
}

TEST_F(CliTest, AReadErrorInAFifoIsNoEndOfFile) {
    const auto bytes = small_mono_bmp();
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(path("fifo").c_str(), O_WRONLY);
        if (fd < 0) return;
        ::signal(SIGPIPE, SIG_IGN);
        [[maybe_unused]] auto written = ::write(fd, bytes.data(), bytes.size());
        ::close(fd);
    });
    launch how{{path("fifo"), path("fifo.rnz")}};
    how.faults = {failing_read(54, EIO)};
    const auto result = run(how);
    writer.join();
    if (result.status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, usage);
    EXPECT_EQ(result.err, "velmorn : " + path("fifo") + ": cannot read: Input/output error\n");
    EXPECT_FALSE(fs::exists(dir / "fifo.rnz"));
}

// When the stat of what an existing rnz path leads to fails, nothing tells
// that the path is not the BMP, and it is refused before anything is
// written.
TEST_F(CliTest, AnRnzPathThatCannotBeToldFromTheBitmapIsRefused) {
    const auto bmp = small_mono_bmp();
    const std::string picture(bmp.begin(), bmp.end());
    for (const std::string& rnz : {path("old.rnz"), path("pic.bmp")}) {
        SCOPED_TRACE(rnz);
        write_file(dir / "pic.bmp", picture);
        write_file(dir / "old.rnz", std::string("precious artwork"));
        launch how{{path("pic.bmp"), rnz}};
        how.faults = failing_stat_by_path(EOVERFLOW);
        const auto result = run(how);
        if (result.status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, "velmorn : " + rnz +
                                  ": cannot tell whether it is the bitmap being read: Value too large for defined "
                                  "data type\n");
        EXPECT_EQ(read_file(dir / "pic.bmp"), picture);
        EXPECT_EQ(read_file(dir / "old.rnz"), "precious artwork");
        EXPECT_EQ(temporary_files(dir), "");
    }
}

TEST_F(CliTest, ADashIsNoRnzPathSinceStandardOutputCarriesTheConsoleText) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    launch dash{{"pic.bmp", "-"}};
    dash.folder = dir.string();
    const auto refused = run(dash);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, usage);
    EXPECT_EQ(refused.err,
              "velmorn : -: standard output carries the console text; give an rnz path (./- for a file named -)\n");
    EXPECT_FALSE(fs::exists(dir / "-"));

    launch file_named_dash{{"pic.bmp", "./-"}};
    file_named_dash.folder = dir.string();
    const auto written = run(file_named_dash);
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.out, small_mono_stdout);
    EXPECT_EQ(read_file(dir / "-"), small_mono_rnz());
}

// A file the user may write but not read takes the page image, by way of
// a temporary file in its folder, and keeps its mode. A folder that cannot
// take the temporary file refuses the path when it is opened, before the
// bitmap is read, and says which folder. The modes refuse the owner too,
// so that they hold for a run as the user who made the files.
TEST_F(CliTest, AnRnzFileThatMayBeWrittenButNotReadIsWritten) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    for (const char* folder : {"shared", "closed"}) {
        fs::create_directory(dir / folder);
        write_file(dir / folder / "drop.rnz", std::string("old"));
        fs::permissions(dir / folder / "drop.rnz", static_cast<fs::perms>(0222));
    }
    fs::permissions(dir, static_cast<fs::perms>(0755));
    fs::permissions(dir / "shared", static_cast<fs::perms>(0777));
    fs::permissions(dir / "closed", static_cast<fs::perms>(0555));
    fs::permissions(dir / "pic.bmp", static_cast<fs::perms>(0644));
    for (const char* folder : {"shared", "closed"}) {
        SCOPED_TRACE(folder);
        const fs::path drop = dir / folder / "drop.rnz";
        launch how{{path("pic.bmp"), drop.string()}};
        how.unprivileged = true;
        const auto result = run(how);
        if (result.status == cannot_run_unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
        EXPECT_EQ(fs::status(drop).permissions() & fs::perms::all, static_cast<fs::perms>(0222));
        fs::permissions(drop, static_cast<fs::perms>(0644));
        EXPECT_EQ(temporary_files(dir / folder), "");
        if (std::string(folder) == "shared") {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, small_mono_stdout);
            EXPECT_EQ(read_file(drop), small_mono_rnz());
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "velmorn : cannot create " + drop.string() + ": cannot make a temporary file in " +
                                      (dir / folder).string() + ": Permission denied\n");
            EXPECT_EQ(result.out, usage);
            EXPECT_EQ(read_file(drop), "old");
        }
    }
}

TEST_F(CliTest, ALongerOldPageImageIsReplacedWhole) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "pic.rnz", std::string(9000, '\x55'));
    EXPECT_EQ(run({path("pic.bmp"), path("pic.rnz")}).status, 0);
    EXPECT_EQ(read_file(dir / "pic.rnz"), small_mono_rnz());
}

// The devices are nodes of the test's own (or the machine's, protected in
// the run's own mount namespace), never the machine's /dev/full or
// /dev/null as they stand: a broken build must not replace them.
TEST_F(CliTest, PageImageThatCannotBeOpenedOrWritten) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    fs::create_directory(dir / "folder");
    const safe_device full = safe_device_in(dir, "full", 1, 7, "/dev/full");
    const safe_device null = safe_device_in(dir, "null", 1, 3, "/dev/null");
    struct target {
        std::string rnz;
        std::vector<std::string> protected_devices;
        int status;
        std::string err;
        std::string out;
    };
    const target cases[] = {
        {full.path, full.protected_devices, 1, "velmorn : cannot write " + full.path + ": No space left on device\n",
         small_mono_stdout},
        {null.path, null.protected_devices, 0, "", small_mono_stdout},
        {path("folder"), {}, 1, "velmorn : cannot create " + path("folder") + ": Is a directory\n", usage},
        {path("missing/x.rnz"),
         {},
         1,
         "velmorn : cannot create " + path("missing/x.rnz") + ": cannot make a temporary file in " + path("missing") +
             ": No such file or directory\n",
         usage},
        // No file has an empty name: refused when opened, before the header.
        {"", {}, 1, "velmorn : cannot create '': No such file or directory\n", usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rnz);
        launch how{{path("pic.bmp"), c.rnz}};
        how.protected_devices = c.protected_devices;
        const auto result = run(how);
        if (result.status == cannot_protect_devices) GTEST_SKIP() << "no device node and no mount namespace here";
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, c.out);
    }
    EXPECT_TRUE(fs::is_character_file(full.path));
    EXPECT_TRUE(fs::is_character_file(null.path));
    EXPECT_EQ(temporary_files(dir), "");
}

TEST_F(CliTest, StandardOutputFailuresAreReportedButThePageImageIsWrittenInFull) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    const safe_device full = safe_device_in(dir, "full", 1, 7, "/dev/full");
    struct failure {
        stdout_mode mode;
        std::string err;
    };
    const failure cases[] = {
        {stdout_mode::closed, "velmorn : cannot write standard output: Bad file descriptor\n"},
        {stdout_mode::to_path, "velmorn : cannot write standard output: No space left on device\n"},
        {stdout_mode::closed_pipe, "velmorn : cannot write standard output: Broken pipe\n"},
        // With 0, 1 and 2 closed the report has nowhere to go, but the page
        // image must not take descriptor 1 and receive the console text.
        {stdout_mode::all_closed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        fs::remove(dir / "pic.rnz");
        launch how{{path("pic.bmp"), path("pic.rnz")}, c.mode};
        how.stdout_path = full.path;
        how.protected_devices = full.protected_devices;
        const auto result = run(how);
        if (result.status == cannot_protect_devices) GTEST_SKIP() << "no device node and no mount namespace here";
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(read_file(dir / "pic.rnz"), small_mono_rnz());
    }
}

// With standard output and standard error in one file (>log 2>&1), an
// error line or a warning comes after everything printed before it: the
// console is flushed first.
TEST_F(CliTest, WithBothStreamsInOneFileAnErrorLineFollowsWhatWasPrintedBeforeIt) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "white.bmp", encode_bmp(flat_picture(5, 3, 24, 0xffffff)));
    write_file(dir / "notes.txt", std::string(60, 'x'));
    // A white 24-bit 4x2 picture cut after its bottom row: the top row is
    // missing and reads as black. The warning is given after the row
    // window is read, before the range line.
    auto cut = encode_bmp(flat_picture(4, 2, 24, 0xffffff));
    cut.resize(54 + 12);
    write_file(dir / "cut.bmp", cut);
    const safe_device full = safe_device_in(dir, "full", 1, 7, "/dev/full");
    launch full_device_run{{path("pic.bmp"), full.path}, stdout_mode::with_stderr};
    full_device_run.protected_devices = full.protected_devices;
    // Rows of five 24-bit pixels are the only reads of 16 bytes.
    launch row_error{{path("white.bmp")}, stdout_mode::with_stderr};
    row_error.faults = {failing_pread(16, EIO)};
    struct together {
        const char* name;
        launch how;
        std::string text;
        int status = 1;
    };
    const together cases[] = {
        {"a warning, after four lines and before the range line", launch{{path("cut.bmp")}, stdout_mode::with_stderr},
         "Image size 4*2 pixels  0 palets\n 1 Planes 24 bitcount 16777216 Colors 0 used Colors\n"
         " X width 12 Y height 2\n Convert X byte size 12 Y size 2\n" +
             rows_missing(path("cut.bmp")) + " Min Palet 0x00000000  Max Palet 0x00ffffff\n####\n    \n",
         0},
        {"a row that cannot be read, after four lines", row_error,
         "Image size 5*3 pixels  0 palets\n 1 Planes 24 bitcount 16777216 Colors 0 used Colors\n"
         " X width 16 Y height 3\n Convert X byte size 16 Y size 3\n"
         "velmorn : " + path("white.bmp") + ": cannot read: Input/output error\n"},
        {"not a bmp", launch{{path("notes.txt")}, stdout_mode::with_stderr},
         "velmorn : not bmp file\n" + usage + "velmorn : " + path("notes.txt") + ": not a bmp file\n"},
        {"a page image that cannot be written", full_device_run,
         small_mono_stdout + "velmorn : cannot write " + full.path + ": No space left on device\n"},
        // Nothing is printed before this line; the usage text follows it.
        {"a bitmap that cannot be opened", launch{{path("absent.bmp")}, stdout_mode::with_stderr},
         "velmorn : cannot open " + path("absent.bmp") + ": No such file or directory\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(c.how);
        if (result.status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
        if (result.status == cannot_protect_devices) GTEST_SKIP() << "no device node and no mount namespace here";
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.text);
    }
}

// A standard descriptor closed when velmorn starts is held by /dev/null
// for the run, so that no file velmorn opens takes its place: the name of
// the descriptor (/dev/stdin, /dev/stdout, /dev/stderr) as the rnz path
// leads to /dev/null, never to the picture that would have taken it. The
// runs that write there do it in a mount namespace of their own, where the
// machine's /dev/null cannot be replaced.
TEST_F(CliTest, EachStandardDescriptorClosedAloneIsHeldByDevNull) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    const std::string picture = read_file(dir / "pic.bmp");
    struct closed_alone {
        int fd;
        const char* name;
        int status;
        std::string out;
        std::string err;
    };
    const closed_alone cases[] = {
        {0, "/dev/stdin", 0, small_mono_stdout, ""},
        {1, "/dev/stdout", 1, "", "velmorn : cannot write standard output: Bad file descriptor\n"},
        {2, "/dev/stderr", 0, small_mono_stdout, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& rnz : {path("pic.rnz"), std::string(c.name)}) {
            fs::remove(dir / "pic.rnz");
            launch how{{path("pic.bmp"), rnz}};
            how.closed_descriptor = c.fd;
            if (rnz == c.name) how.protected_devices = {"/dev/null"};
            const auto result = run(how);
            if (result.status == cannot_protect_devices) GTEST_SKIP() << "no mount namespace here";
            EXPECT_EQ(result.status, c.status) << rnz;
            EXPECT_EQ(result.out, c.out) << rnz;
            EXPECT_EQ(result.err, c.err) << rnz;
            EXPECT_EQ(read_file(dir / "pic.bmp"), picture) << rnz;
        }
        EXPECT_FALSE(fs::exists(dir / "pic.rnz"));
        launch plain{{path("pic.bmp"), path("pic.rnz")}};
        plain.closed_descriptor = c.fd;
        run(plain);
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

// A picture big enough that its console text (about 5 KiB) outgrows a
// 4 KiB pipe.
std::vector<std::uint8_t> full_window_bmp() {
    picture image = flat_picture(102, 64, 24, 0);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint32_t>(i * 0x030201u) & 0xffffff;
    return encode_bmp(image);
}

TEST_F(CliTest, APipeClosedAfterOneByteIsReportedAndThePageImageIsStillWritten) {
    write_file(dir / "pic.bmp", full_window_bmp());
    const auto reference = run({path("pic.bmp"), path("reference.rnz")});
    ASSERT_EQ(reference.status, 0);
    ASSERT_GT(reference.out.size(), 4096u);
    launch how{{path("pic.bmp"), path("piped.rnz")}, stdout_mode::one_byte_pipe};
    const auto result = run(how);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "velmorn : cannot write standard output: Broken pipe\n");
    EXPECT_EQ(read_file(dir / "piped.rnz"), read_file(dir / "reference.rnz"));
}

TEST_F(CliTest, PermissionsThatRefuseTheFiles) {
    // The files are made under a strict umask, as a careful root's shell
    // would; only the modes set here decide what the program may open, and
    // they refuse the owner too, so that they hold for a run as the user
    // who made the files.
    const mode_t saved_umask = ::umask(077);
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "locked.bmp", small_mono_bmp());
    fs::create_directory(dir / "readonly");
    write_file(dir / "readonly" / "old.rnz", std::string("old"));
    ::umask(saved_umask);
    fs::permissions(dir, static_cast<fs::perms>(0755));
    fs::permissions(dir / "pic.bmp", static_cast<fs::perms>(0644));
    fs::permissions(dir / "readonly" / "old.rnz", static_cast<fs::perms>(0444));
    fs::permissions(dir / "readonly", static_cast<fs::perms>(0555));
    fs::permissions(dir / "locked.bmp", fs::perms::none);
    // The captures are opened before privileges are dropped.
    struct refusal {
        std::vector<std::string> arguments;
        std::string err;
    };
    const refusal cases[] = {
        {{path("pic.bmp"), path("readonly/new.rnz")},
         "velmorn : cannot create " + path("readonly/new.rnz") + ": cannot make a temporary file in " +
             path("readonly") + ": Permission denied\n"},
        {{path("pic.bmp"), path("readonly/old.rnz")},
         "velmorn : cannot create " + path("readonly/old.rnz") + ": Permission denied\n"},
        {{path("locked.bmp"), path("readonly/old.rnz")},
         "velmorn : cannot open " + path("locked.bmp") + ": Permission denied\n"},
    };
    for (const auto& c : cases) {
        launch how{c.arguments};
        how.unprivileged = true;
        const auto result = run(how);
        if (result.status == cannot_run_unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_FALSE(fs::exists(dir / "readonly" / "new.rnz"));
    EXPECT_EQ(read_file(dir / "readonly" / "old.rnz"), "old");
}

// A 32-bit picture with bit fields and the usual masks after its header.
std::vector<std::uint8_t> bit_fields_bmp() {
    picture image = flat_picture(3, 2, 32, 0x102030);
    image.pixels[4] = 0xffffff;
    return encode_bit_fields_bmp(image, {0x00FF0000, 0x0000FF00, 0x000000FF});
}

TEST_F(CliTest, ABitmapFromAFifoConvertsAsTheSameFileByPath) {
    const auto mono = small_mono_bmp(), bit_fields = bit_fields_bmp();
    const std::pair<const char*, std::string> cases[] = {
        {"fewer than 54 bytes", "BM" + std::string(20, '\0')},
        {"a whole picture", std::string(mono.begin(), mono.end())},
        {"32-bit bit fields, whose masks are read once", std::string(bit_fields.begin(), bit_fields.end())},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write_file(dir / "file.bmp", bytes);
        fs::remove(dir / "file.rnz");
        const auto by_path = run({path("file.bmp"), path("file.rnz")});

        fs::remove(dir / "fifo");
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
        std::thread writer([&, bytes = bytes] {
            const int fd = ::open(path("fifo").c_str(), O_WRONLY);
            if (fd >= 0) {
                ::signal(SIGPIPE, SIG_IGN);
                [[maybe_unused]] auto written = ::write(fd, bytes.data(), bytes.size());
                ::close(fd);
            }
        });
        fs::remove(dir / "fifo.rnz");
        const auto through_fifo = run({path("fifo"), path("fifo.rnz")});
        writer.join();
        EXPECT_EQ(through_fifo.status, by_path.status);
        EXPECT_EQ(through_fifo.out, by_path.out);
        EXPECT_EQ(through_fifo.err, std::regex_replace(by_path.err, std::regex("file\\.bmp"), "fifo"));
        EXPECT_EQ(read_file(dir / "fifo.rnz"), read_file(dir / "file.rnz"));
    }
    // The pictures themselves give no warning.
    EXPECT_EQ(run({path("file.bmp")}).err, "");
    EXPECT_EQ(read_file(dir / "fifo.rnz").size(), rnz::gray.file_bytes());
}

// Rows that lie before what a pipe has passed read as zeros. Here a 1-bit
// 8x3 picture whose bfSize leaves out its top row: the window's rows start
// at 58, inside the palette, which the pipe has passed by then (it ends at
// 62), then 62 and 66. Read by path the bottom row of the window is the
// palette's white entry, ff ff ff 00; through a pipe it is 0, black.
TEST_F(CliTest, APipedBitmapReadsAsZerosTheRowsBeforeWhatThePipeHasPassed) {
    picture image = flat_picture(8, 3, 1, 1, {0x000000, 0xffffff});
    for (std::size_t x = 0; x < 8; ++x) image.pixels[x] = x % 2;  // the top row, left out
    for (std::size_t x = 0; x < 4; ++x) image.pixels[8 + x] = 0;  // the middle row: black, then white
    bmp_fields fields = fields_of(image);
    ASSERT_EQ(fields.bfSize, 74);
    fields.bfSize = 70;
    const auto bmp = encode_bmp(image, fields);
    write_file(dir / "pic.bmp", bmp);

    const std::string facts =
        "Image size 8*3 pixels  2 palets\n"
        " 1 Planes 1 bitcount 2 Colors 0 used Colors\n"
        " X width 4 Y height 3\n"
        " Convert X byte size 4 Y size 3\n"
        " Min Palet 0x00000000  Max Palet 0x00ffffff\n"
        "####    \n"
        "        \n";
    launch piped{{"/dev/stdin", path("piped.rnz")}};
    piped.input = std::string(bmp.begin(), bmp.end());
    const auto through_pipe = run(piped);
    EXPECT_EQ(through_pipe.status, 0);
    EXPECT_EQ(through_pipe.out, facts + "########\n");
    // The rows missing lie before bfOffBits alone: bfSize is too small.
    EXPECT_EQ(through_pipe.err, rows_before_start("/dev/stdin") + rows_before_pixel_data("/dev/stdin"));
    EXPECT_EQ(read_file(dir / "piped.rnz"),
              mono_rnz_with({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}));

    const auto by_path = run({path("pic.bmp"), path("by-path.rnz")});
    EXPECT_EQ(by_path.status, 0);
    EXPECT_EQ(by_path.out, facts + "        \n");
    EXPECT_EQ(by_path.err, rows_before_pixel_data(path("pic.bmp")));
    EXPECT_EQ(read_file(dir / "by-path.rnz"), mono_rnz_with({{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
}

// A piped picture taller than the window: the rows below the window come
// first in the file, and are read through and passed over. A read that
// fails there is a read error, said as one, and no page image is made; a
// read interrupted there (EINTR, as a signal with a handler gives it) is
// read again, and the run is whole. The picture: 1 bit, 8x100, black at
// the top-left pixel alone; 4-byte rows after a 62-byte header and
// palette, the top 64 rows the last 256 bytes of its 462, so the 144
// bytes of rows below them are passed over in one read of 144 bytes.
TEST_F(CliTest, APipedPictureTallerThanTheWindowIsReadThroughItsRowsBelowIt) {
    picture image = flat_picture(8, 100, 1, 1, {0x000000, 0xffffff});
    image.pixels[0] = 0;
    image.clr_used = 2;
    const auto bmp = encode_bmp(image);
    ASSERT_EQ(bmp.size(), 462u);
    const std::string four_lines =
        "Image size 8*100 pixels  2 palets\n"
        " 1 Planes 1 bitcount 2 Colors 2 used Colors\n"
        " X width 4 Y height 100\n"
        " Convert X byte size 4 Y size 64\n";
    std::string whole = four_lines + " Min Palet 0x00000000  Max Palet 0x00ffffff\n#       \n";
    for (int row = 1; row < 64; ++row) whole += "        \n";
    struct skipped {
        const char* name;
        std::vector<syscall_fault> faults;
        int status;
        std::string out;
        std::string err;
    };
    const std::string cropped = crop_warning("/dev/stdin", "8\u00d7100", true);
    const skipped cases[] = {
        {"no fault", {}, 0, whole, cropped},
        {"a read that fails", {failing_read(144, EIO)}, 1, four_lines,
         "velmorn : /dev/stdin: cannot read: Input/output error\n"},
        {"a read interrupted once", {read_interrupted_once(144)}, 0, whole, cropped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "tall.rnz");
        launch piped{{"/dev/stdin", path("tall.rnz")}};
        piped.input = std::string(bmp.begin(), bmp.end());
        piped.faults = c.faults;
        const auto result = run(piped);
        if (result.status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.faults_struck, any_only_once(c.faults) ? 1 : 0) << "the interruption never came";
        if (c.status == 0)
            EXPECT_EQ(read_file(dir / "tall.rnz"), mono_rnz_with({{0, 0}}));
        else
            EXPECT_FALSE(fs::exists(dir / "tall.rnz"));
    }
}

TEST_F(CliTest, AFifoAsThePageImageHandsItToItsReader) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
    // Opened before the run, so the page image waits in the pipe for it.
    const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto result = run({path("pic.bmp"), path("out.fifo")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    ::fcntl(reader, F_SETFL, 0);
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(got));
    ::close(reader);
    EXPECT_EQ(received, small_mono_rnz());
    EXPECT_TRUE(fs::is_fifo(dir / "out.fifo"));
}

TEST_F(CliTest, AFifoAsThePageImageWaitsForItsReader) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    ASSERT_EQ(::mkfifo(path("late.fifo").c_str(), 0600), 0);
    std::atomic<bool> finished{false};
    outcome result;
    std::thread converter([&] {
        result = run({path("pic.bmp"), path("late.fifo")});
        finished = true;
    });
    // Long enough for a run that does not wait for its reader to be over.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (finished) {
        converter.join();
        FAIL() << "velmorn ended before the FIFO had a reader, status " << result.status;
    }
    const int reader = ::open(path("late.fifo").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(got));
    ::close(reader);
    converter.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(received, small_mono_rnz());
}

TEST_F(CliTest, ThePictureItselfIsNeverThePageImage) {
    const auto bmp = small_mono_bmp();
    const std::string original(bmp.begin(), bmp.end());
    struct alias {
        const char* name;
        std::string rnz;
        void (*make)(const fs::path& dir);
    };
    const alias cases[] = {
        {"the same path", path("pic.bmp"), [](const fs::path&) {}},
        {"the same file by another path", (dir / "." / "pic.bmp").string(), [](const fs::path&) {}},
        {"a symlink", path("link.rnz"), [](const fs::path& d) { fs::create_symlink(d / "pic.bmp", d / "link.rnz"); }},
        {"a hard link", path("hard.rnz"), [](const fs::path& d) { fs::create_hard_link(d / "pic.bmp", d / "hard.rnz"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "pic.bmp", original);
        c.make(dir);
        const auto result = run({path("pic.bmp"), c.rnz});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, "velmorn : " + c.rnz + ": is the bitmap being read; give another rnz path\n");
        EXPECT_EQ(read_file(dir / "pic.bmp"), original);
    }
}

// Two files of the same inode number on two devices are two files: an rnz
// path that shares the picture's inode number on another device takes the
// page image.
TEST_F(CliTest, AFileOnAnotherDeviceWithThePicturesInodeNumberIsNotThePicture) {
    const auto bmp = small_mono_bmp();
    const auto found = with_twin_inodes(dir, {"pic.bmp", std::string(bmp.begin(), bmp.end())}, {"pic.rnz", "old"}, [&] {
        const auto result = run({(dir / "one" / "pic.bmp").string(), (dir / "two" / "pic.rnz").string()});
        std::string wrong;
        if (result.status != 0) wrong += "status " + std::to_string(result.status) + "; ";
        if (result.out != small_mono_stdout) wrong += "standard output: " + result.out;
        if (!result.err.empty()) wrong += "standard error: " + result.err;
        if (read_file(dir / "two" / "pic.rnz") != small_mono_rnz()) wrong += "no page image at the rnz path";
        return wrong;
    });
    if (!found) GTEST_SKIP() << "no fresh tmpfs can be mounted here, or two number their files differently";
    EXPECT_EQ(*found, "");
}

TEST_F(CliTest, HelpAndVersionOnlyAsTheSoleArgument) {
    const std::string version = std::string("velmorn ") + VELMORN_VERSION + "\n";
    const std::string help =
        "usage : velmorn bmp-file [rnz-file]\n"
        "        velmorn --help | --version\n"
        "Converts a BMP picture to an rnz page image for a 102x64 display.\n"
        "\n"
        "Exit status:\n"
        "  0  the run was complete: every line printed, the page image written in full\n"
        "  1  the run failed, and said why on standard error\n"
        "  2  no BMP path was given, or an unknown option\n"
        "\n"
        "More in the manual: man velmorn\n";
    const std::pair<const char*, std::string> answers[] = {{"--help", help}, {"--version", version}};
    for (const auto& [flag, expected] : answers) {
        const auto result = run({flag});
        EXPECT_EQ(result.status, 0) << flag;
        EXPECT_EQ(result.out, expected) << flag;
        EXPECT_EQ(result.err, "") << flag;
    }
    // With an rnz path, --help is a file name like any other.
    const auto as_path = run({"--help", path("x.rnz")});
    EXPECT_EQ(as_path.status, 1);
    EXPECT_EQ(as_path.err, "velmorn : cannot open --help: No such file or directory\n");
    // And a picture named --help converts when given as a path.
    write_file(dir / "--help", small_mono_bmp());
    const auto picture_named_help = run({path("--help")});
    EXPECT_EQ(picture_named_help.status, 0);
    EXPECT_EQ(picture_named_help.out, small_mono_stdout);
}

TEST_F(CliTest, TruncatedFilesConvertWhatTheyHold) {
    // A white 24-bit 4x4 picture cut off one pixel into its second row
    // from the top: the bottom two rows are whole, the rest reads as black.
    picture white = flat_picture(4, 4, 24, 0xffffff);
    auto cut_row = encode_bmp(white);
    cut_row.resize(54 + 2 * 12 + 3);
    write_file(dir / "cut-row.bmp", cut_row);
    const auto row = run({path("cut-row.bmp"), path("row.rnz")});
    EXPECT_EQ(row.status, 0);
    EXPECT_EQ(row.err, rows_missing(path("cut-row.bmp")));
    EXPECT_EQ(row.out.substr(row.out.find(" Min")),
              " Min Palet 0x00000000  Max Palet 0x00ffffff\n####\n ###\n    \n    \n");
    EXPECT_EQ(fs::file_size(dir / "row.rnz"), rnz::gray.file_bytes());

    // An 8-bit picture whose file ends inside its 256-entry palette: the
    // missing entries and every row read as black, the full range.
    picture gray = flat_picture(4, 2, 8, 200, gray_palette(8));
    auto cut_palette = encode_bmp(gray);
    cut_palette.resize(54 + 4 * 100 + 2);
    write_file(dir / "cut-palette.bmp", cut_palette);
    const auto palette = run({path("cut-palette.bmp"), path("palette.rnz")});
    EXPECT_EQ(palette.status, 0);
    EXPECT_EQ(palette.err, rows_missing(path("cut-palette.bmp")));
    EXPECT_EQ(palette.out.substr(0, palette.out.find('\n')), "Image size 4*2 pixels  256 palets");
    EXPECT_EQ(palette.out.substr(palette.out.find(" Min")),
              " Min Palet 0x00000000  Max Palet 0x00ffffff\n####\n####\n");

    // Cut inside the header: too short, and an existing page image is kept.
    write_file(dir / "cut-header.bmp", std::vector<std::uint8_t>(cut_row.begin(), cut_row.begin() + 53));
    write_file(dir / "kept.rnz", std::string("kept"));
    EXPECT_EQ(run({path("cut-header.bmp"), path("kept.rnz")}).status, 1);
    EXPECT_EQ(read_file(dir / "kept.rnz"), "kept");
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
        const std::string name = entry.path().filename().string(), bmp = entry.path().string();
        // ImageMagick writes 16-bit files with bit fields but without their
        // masks: read as 5-5-5, which this one is, but warned of. Pictures
        // larger than the window are named as cut to it.
        const std::string masks_missing = warning_about(
            bmp,
            "the 16-bit pixels are marked as bit fields (compression 3), but bfOffBits leaves no room for the three "
            "masks after the header, so they are read as 5-5-5 and 5-6-5 pixels come out in the wrong colours; save "
            "the picture again from its original with 24 bits a pixel (ImageMagick: -type truecolor), or with the "
            "masks in a 124-byte header (ImageMagick: BMP: rather than BMP3:)");
        const std::string expected_err = name == "rgb555-magick.bmp"   ? masks_missing
                                         : name == "mono-netpbm.bmp"   ? crop_warning(bmp, "110\u00d770", true)
                                         : name == "rgb24-magick.bmp"  ? crop_warning(bmp, "120\u00d770")
                                         : name == "rgba32-pillow.bmp" ? crop_warning(bmp, "104\u00d766")
                                                                       : "";
        EXPECT_EQ(result.err, expected_err);
        EXPECT_EQ(result.out, read_file(expected_out));
        EXPECT_TRUE(read_file(path("out.rnz")) == read_file(expected_rnz)) << "page image differs";
        ++checked;
    }
    EXPECT_GE(checked, 6) << "fixtures missing from " << fixtures;
}

// Standard output's buffer (8 KiB) takes text of any length: a piece longer
// than the room left in it, or than the whole buffer, arrives whole and in
// order. velmorn's own console text is shorter than the buffer.
TEST(StdoutConsole, TextLongerThanTheRoomLeftArrivesWholeAndInOrder) {
    char pattern[] = "/tmp/velmorn-console-XXXXXX";
    const int file = ::mkstemp(pattern);
    ASSERT_GE(file, 0);
    const std::vector<std::size_t> sequences[] = {
        {8000, 500},  // 192 bytes left, then 500
        {8192, 1},    // a full buffer, then one byte more
        {8191, 2},
        {20000},      // more than the whole buffer
        {3, 30000, 5},
    };
    for (const auto& pieces : sequences) {
        SCOPED_TRACE(::testing::PrintToString(pieces));
        // Each piece its own letter, each byte its place in the alphabet.
        std::vector<std::string> texts;
        std::string expected;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            std::string text(pieces[p], ' ');
            for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + (p * 7 + i) % 26);
            texts.push_back(text);
            expected += text;
        }
        ASSERT_EQ(::ftruncate(file, 0), 0);
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(file, STDOUT_FILENO);
            ::lseek(STDOUT_FILENO, 0, SEEK_SET);
            stdout_console console;
            for (const auto& text : texts) console.write_text(text.data(), text.size());
            console.flush();
            ::_exit(console.error() == 0 ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int raw = 0;
        ::waitpid(child, &raw, 0);
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
        EXPECT_TRUE(read_file(pattern) == expected) << "the text differs";
    }
    ::close(file);
    ::unlink(pattern);
}

// A file is its device and its inode: two files of the same inode number on
// two devices are two. The roots of the kernel's own file systems are such
// files (each commonly inode 1).
TEST(FileIdentity, TheDeviceTellsApartFilesOfTheSameInodeNumber) {
    EXPECT_EQ((file_identity{5, 7}), (file_identity{5, 7}));
    EXPECT_NE((file_identity{5, 7}), (file_identity{6, 7}));
    EXPECT_NE((file_identity{5, 7}), (file_identity{5, 8}));

    const char* roots[] = {"/proc", "/sys", "/dev", "/dev/shm", "/dev/pts", "/sys/fs/cgroup", "/run", "/"};
    std::vector<std::pair<std::string, std::string>> twins;
    for (const char* a : roots)
        for (const char* b : roots) {
            struct stat first {}, second {};
            if (std::string(a) < b && ::stat(a, &first) == 0 && ::stat(b, &second) == 0 &&
                first.st_ino == second.st_ino && first.st_dev != second.st_dev)
                twins.emplace_back(a, b);
        }
    if (twins.empty()) GTEST_SKIP() << "no two of these share an inode number here";
    for (const auto& [a, b] : twins) {
        SCOPED_TRACE(a + " and " + b);
        file_identity by_path[2], by_entry[2], by_descriptor[2];
        const std::string both[] = {a, b};
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(identity_of(both[i].c_str(), by_path[i]), 0);
            ASSERT_EQ(identity_of_entry(both[i].c_str(), by_entry[i]), 0);
            const int fd = ::open(both[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(identity_of(fd, by_descriptor[i]), 0);
            ::close(fd);
            EXPECT_EQ(by_descriptor[i], by_path[i]);
            EXPECT_EQ(by_entry[i], by_path[i]);
        }
        EXPECT_NE(by_path[0], by_path[1]);
    }
}

}  // namespace
}  // namespace velmorn::testing
