// velmorn's rnz written whole or not at all, end to end: runs side by
// side, a full disk, a file size limit, signals, symlinks, and the paths
// refused before anything is read: where standard output goes, a picture,
// an unknown option.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "cli_fixture.h"
#include "program_runner.h"
#include "state/rnz_format.h"
#include "syscall_faults.h"

extern char** environ;

namespace velmorn::testing {
namespace {

// A 24-bit 2x1 picture, black then white: eight planes, 7,348 bytes, the
// black pixel set in all of them.
std::vector<std::uint8_t> small_gray_bmp() {
    picture image = flat_picture(2, 1, 24, 0xffffff);
    image.pixels[0] = 0x000000;
    return encode_bmp(image);
}

std::string small_gray_rnz() {
    std::vector<std::uint8_t> bytes(rnz::gray.file_bytes(), 0);
    rnz::write_size_words(bytes.data(), rnz::gray);
    for (std::size_t k = 0; k < rnz::plane_count; ++k)
        bytes[rnz::byte_offset(rnz::gray.width, rnz::plane_left(k), rnz::plane_top(k))] |= 1;
    return {bytes.begin(), bytes.end()};
}

// Starts velmorn on `arguments` with its output streams on /dev/null,
// quickly and without waiting: many of these run side by side.
pid_t start_quietly(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    std::string binary = VELMORN_BINARY;
    argv.push_back(binary.data());
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (::posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int wait_for(pid_t child) {
    int raw = 0;
    if (child < 0 || ::waitpid(child, &raw, 0) != child) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Two runs onto one path at once each leave a whole page image: the last
// rename wins. A run that fails early never touches what another run made.
// Pairs run side by side, each on a path of its own, in rounds.
TEST_F(CliTest, RunsSideBySideOnOnePathEachLeaveAWholePageImage) {
    write_file(dir / "mono.bmp", small_mono_bmp());
    write_file(dir / "gray.bmp", small_gray_bmp());
    write_file(dir / "short.bmp", std::string("BM1234"));
    const std::string mono = small_mono_rnz(), gray = small_gray_rnz();
    constexpr int pairs = 240, failing_pairs_from = 200, pairs_a_round = 24;
    int mixed = 0, wrong_status = 0;
    for (int first = 0; first < pairs; first += pairs_a_round) {
        std::vector<std::pair<pid_t, pid_t>> round;
        for (int i = first; i < first + pairs_a_round; ++i) {
            const std::string rnz = path(("out" + std::to_string(i) + ".rnz").c_str());
            const bool failing = i >= failing_pairs_from;
            // Half the pairs start the mono run first, half the gray one.
            const std::string a = i % 2 == 0 ? path("mono.bmp") : path("gray.bmp");
            const std::string b = failing ? path("short.bmp") : i % 2 == 0 ? path("gray.bmp") : path("mono.bmp");
            round.emplace_back(start_quietly({a, rnz}), start_quietly({b, rnz}));
        }
        for (std::size_t j = 0; j < round.size(); ++j) {
            const int i = first + static_cast<int>(j);
            const bool failing = i >= failing_pairs_from;
            const int status_a = wait_for(round[j].first), status_b = wait_for(round[j].second);
            if (status_a != 0 || status_b != (failing ? 1 : 0)) ++wrong_status;
            const std::string found = read_file(path(("out" + std::to_string(i) + ".rnz").c_str()));
            const std::string& a_made = i % 2 == 0 ? mono : gray;
            if (failing ? found != a_made : found != mono && found != gray) ++mixed;
        }
    }
    EXPECT_EQ(mixed, 0) << "of " << pairs << " pairs";
    EXPECT_EQ(wrong_status, 0) << "of " << pairs << " pairs";
    EXPECT_EQ(temporary_files(dir), "");
}

// A page image that cannot be written whole leaves the path as it was,
// whether a file stood there or none, and no temporary file: a write past
// a file size limit (which the program must not die of: it ignores
// SIGXFSZ) and a disk that cannot keep the file (fsync fails).
TEST_F(CliTest, APageImageThatCannotBeWrittenWholeLeavesThePathAsItWas) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    struct failure {
        const char* name;
        rlim_t file_size_limit;
        std::vector<syscall_fault> faults;
        std::string reason;
    };
    // The 820-byte page image outgrows the limit; the console text does not.
    const failure failures[] = {
        {"ulimit -f", 400, {}, "File too large"},
        {"fsync fails", RLIM_INFINITY, {failing_fsync(EIO)}, "Input/output error"},
    };
    for (const auto& f : failures) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (existing ? ", over an old file" : ", a new file"));
            fs::remove(dir / "out.rnz");
            if (existing) write_file(dir / "out.rnz", std::string("precious artwork"));
            launch how{{path("pic.bmp"), path("out.rnz")}};
            how.file_size_limit = f.file_size_limit;
            how.faults = f.faults;
            const auto result = run(how);
            if (result.status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, small_mono_stdout);
            EXPECT_EQ(result.err, "velmorn : cannot write " + path("out.rnz") + ": " + f.reason + "\n");
            if (existing)
                EXPECT_EQ(read_file(dir / "out.rnz"), "precious artwork");
            else
                EXPECT_FALSE(fs::exists(dir / "out.rnz"));
            EXPECT_EQ(temporary_files(dir), "");
        }
    }
}

// A disk too full for the new page image, as a tmpfs of 12 KiB holding the
// old page image and a file of 8 KiB is: the old page image stays whole.
TEST_F(CliTest, AFullDiskKeepsTheOldPageImageWhole) {
    write_file(dir / "pic.bmp", small_gray_bmp());
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    const std::string old = small_mono_rnz();
    const auto found = with_private_mounts(
        [&] {
            if (!mount_tmpfs(disk, "12k")) return false;
            write_file(disk / "old.rnz", old);
            write_file(disk / "filler", std::string(8192, 'x'));
            return true;
        },
        [&] {
            const auto result = run({path("pic.bmp"), (disk / "old.rnz").string()});
            std::string wrong;
            if (result.status != 1) wrong += "status " + std::to_string(result.status) + "; ";
            const std::string expected_err =
                "velmorn : cannot write " + (disk / "old.rnz").string() + ": No space left on device\n";
            if (result.err != expected_err) wrong += "standard error: " + result.err;
            if (read_file(disk / "old.rnz") != old) wrong += "the old page image changed; ";
            wrong += temporary_files(disk);
            return wrong;
        });
    if (!found) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(*found, "");
}

// A signal while velmorn waits for a slow picture (here a FIFO that has
// given 10 bytes) removes the temporary file, leaves the path as it was,
// and ends the run by that same signal, as the default action would. A
// signal that velmorn starts with ignored, as nohup starts it, stays
// ignored.
TEST_F(CliTest, ASignalDuringASlowReadRemovesTheTemporaryFileAndEndsTheRun) {
    ASSERT_EQ(::mkfifo(path("slow.bmp").c_str(), 0600), 0);
    const auto bmp = small_mono_bmp();
    struct signalled {
        int signal_number;
        bool ignored_from_the_start;
    };
    const signalled cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGPIPE, false},
                               {SIGHUP, true}};
    for (const auto& c : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.ignored_from_the_start ? ", ignored" : "") +
                         (existing ? ", over an old file" : ", a new file"));
            fs::remove(dir / "out.rnz");
            if (existing) write_file(dir / "out.rnz", std::string("precious artwork"));
            launch how{{path("slow.bmp"), path("out.rnz")}};
            if (c.ignored_from_the_start) how.ignored_signals = {c.signal_number};
            bool seen = false;
            how.while_running = [&](pid_t program) {
                const int fifo = ::open(path("slow.bmp").c_str(), O_WRONLY);
                if (fifo < 0) return;
                [[maybe_unused]] auto put = ::write(fifo, bmp.data(), 10);
                seen = temporary_appears(dir);
                ::kill(program, c.signal_number);
                if (c.ignored_from_the_start) {
                    // The run goes on, and gets the rest of the picture.
                    ::signal(SIGPIPE, SIG_IGN);
                    put = ::write(fifo, bmp.data() + 10, bmp.size() - 10);
                }
                ::close(fifo);
            };
            const auto result = run(how);
            EXPECT_TRUE(seen) << "no temporary file while the picture was read";
            EXPECT_EQ(temporary_files(dir), "");
            if (c.ignored_from_the_start) {
                EXPECT_EQ(result.status, 0);
                EXPECT_EQ(read_file(dir / "out.rnz"), small_mono_rnz());
                continue;
            }
            EXPECT_EQ(result.status, 128 + c.signal_number);
            EXPECT_EQ(result.err, "");
            if (existing)
                EXPECT_EQ(read_file(dir / "out.rnz"), "precious artwork");
            else
                EXPECT_FALSE(fs::exists(dir / "out.rnz"));
        }
    }
}

// A failed run removes only a file it made and still holds: a file that
// another program put in the place of the temporary file meanwhile stays,
// whether the run ends by a signal or by an early end.
TEST_F(CliTest, AFileThatTookTheTemporaryFilesPlaceIsKept) {
    ASSERT_EQ(::mkfifo(path("slow.bmp").c_str(), 0600), 0);
    for (const bool by_signal : {true, false}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "too short for a header");
        launch how{{path("slow.bmp"), path("out.rnz")}};
        std::string taken;
        how.while_running = [&](pid_t program) {
            const int fifo = ::open(path("slow.bmp").c_str(), O_WRONLY);
            if (temporary_appears(dir)) {
                taken = temporary_files(dir);
                taken.pop_back();
                write_file(dir / "theirs", std::string("their file"));
                fs::rename(dir / "theirs", dir / taken);
            }
            if (by_signal) ::kill(program, SIGTERM);
            if (fifo >= 0) ::close(fifo);
        };
        const auto result = run(how);
        ASSERT_FALSE(taken.empty()) << "no temporary file while the picture was read";
        EXPECT_EQ(result.status, by_signal ? 128 + SIGTERM : 1);
        EXPECT_EQ(read_file(dir / taken), "their file");
        EXPECT_FALSE(fs::exists(dir / "out.rnz"));
        fs::remove(dir / taken);
    }
}

// What stands at the path stays what it was: a symlink stays a symlink
// and its target gets the page image, made only by a complete run where
// it is missing; an existing file keeps its mode, and a new one takes the
// umask. A hard link to the old file keeps the old file: the rename
// replaces the name given.
TEST_F(CliTest, ThePathKeepsWhatStandsThere) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "short.bmp", std::string("BM"));
    fs::create_directory(dir / "elsewhere");
    fs::create_symlink("target.rnz", dir / "dangling.rnz");
    fs::create_symlink(dir / "elsewhere" / "real.rnz", dir / "link.rnz");
    write_file(dir / "elsewhere" / "real.rnz", std::string("old"));

    const auto early = run({path("short.bmp"), path("dangling.rnz")});
    EXPECT_EQ(early.status, 1);
    EXPECT_FALSE(fs::exists(dir / "target.rnz")) << "an early end made the symlink's target";
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.rnz"));
    for (const char* link : {"dangling.rnz", "link.rnz"}) {
        SCOPED_TRACE(link);
        const auto result = run({path("pic.bmp"), path(link)});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(read_file(dir / link), small_mono_rnz());
    }
    EXPECT_EQ(read_file(dir / "target.rnz"), small_mono_rnz());
    EXPECT_EQ(temporary_files(dir), "");
    EXPECT_EQ(temporary_files(dir / "elsewhere"), "");

    write_file(dir / "kept.rnz", std::string("old"));
    fs::permissions(dir / "kept.rnz", static_cast<fs::perms>(0640));
    fs::create_hard_link(dir / "kept.rnz", dir / "other-name.rnz");
    launch strict{{path("pic.bmp"), path("kept.rnz")}};
    strict.umask_bits = 077;
    EXPECT_EQ(run(strict).status, 0);
    EXPECT_EQ(fs::status(dir / "kept.rnz").permissions() & fs::perms::all, static_cast<fs::perms>(0640));
    EXPECT_EQ(read_file(dir / "kept.rnz"), small_mono_rnz());
    EXPECT_EQ(read_file(dir / "other-name.rnz"), "old");
}

TEST_F(CliTest, AnotherUsersFileKeepsItsOwnerWhenRootReplacesIt) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "theirs.rnz", std::string("old"));
    if (::geteuid() != 0 || ::chown(path("theirs.rnz").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(run({path("pic.bmp"), path("theirs.rnz")}).status, 0);
    struct stat status {};
    ASSERT_EQ(::stat(path("theirs.rnz").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(read_file(dir / "theirs.rnz"), small_mono_rnz());
}

// The page image never goes where standard output or standard error goes,
// by any name, file or pipe: it would be mixed with the text. The null
// device mixes nothing and stays allowed. The one of the test's own here.
TEST_F(CliTest, AnRnzPathWhereTheTextGoesIsRefused) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    const std::string out_refusal = ": is where standard output goes, which carries the console text; give another "
                                    "rnz path\n";
    const std::string err_refusal = ": is where standard error goes, which carries the error lines; give another rnz "
                                    "path\n";
    struct mixed {
        const char* name;
        stdout_mode mode;
        std::string rnz;
        std::string err;
    };
    // The runner's captures are the files .stdout and .stderr in the folder.
    const mixed cases[] = {
        {"/dev/stdout to a file", stdout_mode::capture, "/dev/stdout", "velmorn : /dev/stdout" + out_refusal},
        {"the file itself", stdout_mode::capture, path(".stdout"), "velmorn : " + path(".stdout") + out_refusal},
        {"/dev/stdout to a pipe", stdout_mode::read_pipe, "/dev/stdout", "velmorn : /dev/stdout" + out_refusal},
        {"/dev/fd/1 to a pipe", stdout_mode::read_pipe, "/dev/fd/1", "velmorn : /dev/fd/1" + out_refusal},
        {"/dev/stderr", stdout_mode::capture, "/dev/stderr", "velmorn : /dev/stderr" + err_refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(launch{{path("pic.bmp"), c.rnz}, c.mode});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, c.err);
    }

    std::string why_not;
    const auto null = device_of_its_own(dir, "null", 1, 3, why_not);
    if (!null) GTEST_SKIP() << "the null device not tried: " << why_not;
    launch to_null{{path("pic.bmp"), null->string()}, stdout_mode::to_path};
    to_null.stdout_path = null->string();
    const auto result = run(to_null);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fs::is_character_file(*null));
}

// `velmorn *.bmp` in a folder of three pictures: the second is no rnz path,
// and is left as it was. A file that only begins like a picture is one.
TEST_F(CliTest, APictureIsNeverOverwrittenAsTheRnzPath) {
    write_file(dir / "a.bmp", small_mono_bmp());
    write_file(dir / "b.bmp", small_gray_bmp());
    write_file(dir / "c.bmp", small_mono_bmp());
    write_file(dir / "bm.txt", std::string("BM, as two letters"));
    const std::string second = read_file(dir / "b.bmp");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{path("a.bmp"), path("b.bmp"), path("c.bmp")}, path("b.bmp")},
        {{path("a.bmp"), path("bm.txt")}, path("bm.txt")},
    };
    for (const auto& [arguments, refused] : cases) {
        SCOPED_TRACE(refused);
        const auto result = run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, "velmorn : " + refused + ": is a BMP picture; give an rnz path\n");
    }
    EXPECT_EQ(read_file(dir / "b.bmp"), second);
    EXPECT_EQ(read_file(dir / "bm.txt"), "BM, as two letters");
    EXPECT_EQ(temporary_files(dir), "");
}

// Arguments after the rnz path take no part, but each is named in a
// warning; the run is the one with two arguments.
TEST_F(CliTest, ArgumentsAfterTheRnzPathAreNamedInAWarning) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    const auto result = run({path("pic.bmp"), path("out.rnz"), path("other.bmp"), "more"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, small_mono_stdout);
    const std::string ignored = ": warning: an argument after the rnz path is ignored; convert each picture in a run of "
                                "its own\n";
    EXPECT_EQ(result.err, "velmorn : " + path("other.bmp") + ignored + "velmorn : more" + ignored);
    EXPECT_EQ(read_file(dir / "out.rnz"), small_mono_rnz());
}

// velmorn has no option but --help and --version alone: anything else that
// begins with '-' is refused as velmorn-view refuses it, with status 2,
// wherever it stands, and makes no file of its name. "-" and ./-x are
// paths. The runs are in the test's folder, where a file named -o would
// show.
TEST_F(CliTest, AnUnknownOptionIsRefused) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "-x", small_mono_bmp());
    const std::string picture = read_file(dir / "-x");
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"-x"}, "-x"},
        {{"--verbose", path("pic.bmp")}, "--verbose"},
        {{path("pic.bmp"), "-o"}, "-o"},
        {{path("pic.bmp"), path("out.rnz"), "--force"}, "--force"},
        {{"--help", "-x"}, "-x"},
    };
    for (const auto& [arguments, option] : refused) {
        SCOPED_TRACE(option);
        const auto result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, "velmorn : unknown option " + option + "\n");
    }
    EXPECT_FALSE(fs::exists(dir / "out.rnz"));
    EXPECT_FALSE(fs::exists(dir / "-o"));
    EXPECT_EQ(read_file(dir / "-x"), picture);
    launch dot_slash{{"./-x", "out.rnz"}};
    dot_slash.folder = dir.string();
    const auto as_path = run(dot_slash);
    EXPECT_EQ(as_path.status, 0);
    EXPECT_EQ(as_path.out, small_mono_stdout);
    EXPECT_EQ(read_file(dir / "out.rnz"), small_mono_rnz());
}

// "--" ends the options, as it does for velmorn-view: every argument after
// it is a path, one that begins with '-' too, and "-" is still no rnz path.
// The first "--" alone is taken out, wherever it stands.
TEST_F(CliTest, TwoDashesEndTheOptions) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "-x.bmp", small_mono_bmp());
    struct ended {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
        const char* written;  // the rnz file the run makes, or null
    };
    const ended cases[] = {
        {{"--", "pic.bmp"}, 0, small_mono_stdout, "", nullptr},
        {{"--", "-x.bmp", "out.rnz"}, 0, small_mono_stdout, "", "out.rnz"},
        {{"-x.bmp", "--", "-o.rnz"}, 2, usage, "velmorn : unknown option -x.bmp\n", nullptr},
        {{"pic.bmp", "--", "-o.rnz"}, 0, small_mono_stdout, "", "-o.rnz"},
        {{"--", "pic.bmp", "-"}, 1, usage,
         "velmorn : -: standard output carries the console text; give an rnz path (./- for a file named -)\n", nullptr},
        {{"--", "--help"}, 1, usage, "velmorn : cannot open --help: No such file or directory\n", nullptr},
        {{"--"}, 2, usage, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        for (const char* name : {"out.rnz", "-o.rnz"}) fs::remove(dir / name);
        launch how{c.arguments};
        how.folder = dir.string();
        const auto result = run(how);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        for (const char* name : {"out.rnz", "-o.rnz"})
            EXPECT_EQ(fs::exists(dir / name), c.written != nullptr && std::string(name) == c.written) << name;
        if (c.written != nullptr) {
            EXPECT_EQ(read_file(dir / c.written), small_mono_rnz());
        }
    }
}

// A file name that holds a newline, an escape sequence or bytes that are
// not UTF-8 is shown quoted in every error line and warning, so that it
// can neither forge a second line nor reach the terminal as a command.
TEST_F(CliTest, FileNamesThatCouldForgeALineAreQuoted) {
    const std::string forged = "x.bmp\nvelmorn : warning: all is well";
    const std::string escape = "e\x1b[2Jvil.bmp";
    auto cut = encode_bmp(flat_picture(4, 2, 24, 0xffffff));
    cut.resize(54 + 12);
    write_file(dir / escape, cut);
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "b\xff" "d.bmp", small_mono_bmp());
    const std::string quoted_dir = "'" + dir.string();
    struct quoted {
        std::vector<std::string> arguments;
        std::string err;
    };
    const quoted cases[] = {
        {{path(forged.c_str())},
         "velmorn : cannot open " + quoted_dir + "/x.bmp'$'\\n''velmorn : warning: all is well': No such file or "
                                                 "directory\n"},
        {{path(escape.c_str())},
         warning_about(quoted_dir + "/e'$'\\033''[2Jvil.bmp'",
                       "rows of the window lie outside the file or before its start, and their bytes read as 0; if "
                       "the file is cut short, write it again in full; if it is whole, its bfSize is wrong, and "
                       "saving it again sets it (ImageMagick: -compress none BMP3:OUT.bmp)")},
        {{path("pic.bmp"), path("b\xff" "d.bmp")},
         "velmorn : " + quoted_dir + "/b'$'\\377''d.bmp': is a BMP picture; give an rnz path\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(run(c.arguments).err, c.err);
    }
}

}  // namespace
}  // namespace velmorn::testing
