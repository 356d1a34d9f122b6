// velmorn's rnz written whole or not at all, end to end: runs side by
// side, a full disk, a file size limit, signals, symlinks, and the paths
// refused before anything is read: where standard output goes, a picture,
// an unknown option.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "cli_fixture.h"
#include "program_runner.h"
#include "state/rnz_format.h"
#include "syscall_faults.h"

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

// Two runs onto one path at once each leave a whole page image: the last
// rename wins. The run whose page image was replaced in the instant
// between its rename and its look at the path says so, with status 1; the
// other's stands at the path. A run that fails early never touches what
// another run made. Pairs run side by side, each on a path of its own, in
// rounds.
TEST_F(CliTest, RunsSideBySideOnOnePathEachLeaveAWholePageImage) {
    write_file(dir / "mono.bmp", small_mono_bmp());
    write_file(dir / "gray.bmp", small_gray_bmp());
    write_file(dir / "short.bmp", std::string("BM1234"));
    const std::string mono = small_mono_rnz(), gray = small_gray_rnz();
    constexpr int pairs = 240, failing_pairs_from = 200, pairs_a_round = 24;
    int mixed = 0, wrong_status = 0;
    const auto err_of = [&](int i, char run) { return dir / ("err" + std::to_string(i) + run); };
    for (int first = 0; first < pairs; first += pairs_a_round) {
        std::vector<std::pair<pid_t, pid_t>> round;
        for (int i = first; i < first + pairs_a_round; ++i) {
            const std::string rnz = path(("out" + std::to_string(i) + ".rnz").c_str());
            const bool failing = i >= failing_pairs_from;
            // Half the pairs start the mono run first, half the gray one.
            const std::string a = i % 2 == 0 ? path("mono.bmp") : path("gray.bmp");
            const std::string b = failing ? path("short.bmp") : i % 2 == 0 ? path("gray.bmp") : path("mono.bmp");
            round.emplace_back(start_in_background(VELMORN_BINARY, {a, rnz}, err_of(i, 'a')),
                               start_in_background(VELMORN_BINARY, {b, rnz}, err_of(i, 'b')));
        }
        for (std::size_t j = 0; j < round.size(); ++j) {
            const int i = first + static_cast<int>(j);
            const bool failing = i >= failing_pairs_from;
            const int status_a = wait_for(round[j].first), status_b = wait_for(round[j].second);
            const std::string rnz = path(("out" + std::to_string(i) + ".rnz").c_str());
            const std::string found = read_file(rnz);
            const std::string& a_made = i % 2 == 0 ? mono : gray;
            const std::string& b_made = i % 2 == 0 ? gray : mono;
            const std::string replaced =
                "velmorn : cannot write " + rnz + ": " + "the path now holds another file, which another program put "
                "there as it was written\n";
            if (failing) {
                if (status_a != 0 || status_b != 1) ++wrong_status;
                if (found != a_made) ++mixed;
            } else if (status_a == 1) {
                if (status_b != 0 || read_file(err_of(i, 'a')) != replaced || found != b_made) ++wrong_status;
            } else if (status_b == 1) {
                if (status_a != 0 || read_file(err_of(i, 'b')) != replaced || found != a_made) ++wrong_status;
            } else {
                if (status_a != 0 || status_b != 0) ++wrong_status;
                if (found != mono && found != gray) ++mixed;
            }
        }
    }
    EXPECT_EQ(mixed, 0) << "of " << pairs << " pairs";
    EXPECT_EQ(wrong_status, 0) << "of " << pairs << " pairs";
    EXPECT_EQ(temporary_files(dir), "");
}

// A page image that cannot be written whole leaves the path as it was,
// whether a file stood there or none, and no temporary file, wherever the
// end of the run fails: the write (a disk error, or past a file size
// limit, which the program must not die of: it ignores SIGXFSZ), the
// making of the temporary file, its name, its rename over the old file (a
// new file is linked at the path, and has none). Where the file system
// has no nameless files (O_TMPFILE), or no way to give one a name, the
// page image comes by way of a named temporary file, and the run is whole.
TEST_F(CliTest, APageImageThatCannotBeWrittenWholeLeavesThePathAsItWas) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    const std::uint32_t nameless_flags = O_TMPFILE | O_WRONLY | O_CLOEXEC;
    struct failure {
        const char* name;
        rlim_t file_size_limit;
        std::vector<syscall_fault> faults;
        std::string reason;  // empty: the run is whole
        bool only_over_an_old_file = false;
    };
    // The 820-byte page image outgrows the limit; the console text does not.
    const failure failures[] = {
        {"ulimit -f", 400, {}, "File too large"},
        {"the page image's write fails", RLIM_INFINITY, {failing_write(820, EIO)}, "Input/output error"},
        {"no room for the temporary file", RLIM_INFINITY, {failing_openat_with_flags(nameless_flags, ENOSPC)},
         "No space left on device"},
        {"no room for its name", RLIM_INFINITY, {failing_linkat(ENOSPC)}, "No space left on device"},
        {"the rename fails", RLIM_INFINITY, failing_rename(EIO), "Input/output error", true},
        {"no nameless files", RLIM_INFINITY, {failing_openat_with_flags(nameless_flags, EOPNOTSUPP)}, ""},
        {"no way to give a nameless file a name", RLIM_INFINITY, {failing_linkat(ENOENT)}, ""},
    };
    for (const auto& f : failures) {
        for (const bool existing : {false, true}) {
            if (f.only_over_an_old_file && !existing) continue;
            SCOPED_TRACE(std::string(f.name) + (existing ? ", over an old file" : ", a new file"));
            fs::remove(dir / "out.rnz");
            if (existing) write_file(dir / "out.rnz", std::string("precious artwork"));
            launch how{{path("pic.bmp"), path("out.rnz")}};
            how.file_size_limit = f.file_size_limit;
            how.faults = f.faults;
            const auto result = run(how);
            if (result.status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
            EXPECT_EQ(result.out, small_mono_stdout);
            EXPECT_EQ(temporary_files(dir), "");
            if (f.reason.empty()) {
                EXPECT_EQ(result.status, 0);
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(read_file(dir / "out.rnz"), small_mono_rnz());
                continue;
            }
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "velmorn : cannot write " + path("out.rnz") + ": " + f.reason + "\n");
            if (existing)
                EXPECT_EQ(read_file(dir / "out.rnz"), "precious artwork");
            else
                EXPECT_FALSE(fs::exists(dir / "out.rnz"));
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

// While velmorn waits for a slow picture (a FIFO that has given 10
// bytes), no file but the old one stands in the rnz path's folder. A
// signal then ends the run by its default action, and the path keeps what
// it held. SIGPIPE and SIGXFSZ are ignored, so that they are failed
// writes, and a signal that velmorn starts with ignored, as nohup starts
// it, stays ignored: those runs go on, and get the rest of the picture.
TEST_F(CliTest, WhileAPictureIsReadNoTemporaryFileExistsAndASignalEndsTheRun) {
    ASSERT_EQ(::mkfifo(path("slow.bmp").c_str(), 0600), 0);
    const auto bmp = small_mono_bmp();
    struct signalled {
        int signal_number;
        bool goes_on;
        bool ignored_from_the_start;
    };
    std::vector<signalled> cases = {{SIGHUP, true, true}, {SIGPIPE, true, false}, {SIGXFSZ, true, false}};
    for (const int signal_number : signals_that_end_a_program())
        if (signal_number != SIGPIPE) cases.push_back({signal_number, false, false});
    for (const auto& c : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.ignored_from_the_start ? ", ignored" : "") +
                         (existing ? ", over an old file" : ", a new file"));
            fs::remove(dir / "out.rnz");
            if (existing) write_file(dir / "out.rnz", std::string("precious artwork"));
            launch how{{path("slow.bmp"), path("out.rnz")}};
            how.sends_fault_signals = true;
            if (c.ignored_from_the_start) how.ignored_signals = {c.signal_number};
            bool reading = false;
            std::string found_while_reading;
            how.while_running = [&](pid_t program) {
                const int fifo = ::open(path("slow.bmp").c_str(), O_WRONLY);
                if (fifo < 0) return;
                reading = feed_until_taken(fifo, bmp.data(), 10);
                found_while_reading = temporary_files(dir);
                ::kill(program, c.signal_number);
                if (c.goes_on) {
                    // The run goes on, and gets the rest of the picture.
                    ::signal(SIGPIPE, SIG_IGN);
                    [[maybe_unused]] auto put = ::write(fifo, bmp.data() + 10, bmp.size() - 10);
                }
                ::close(fifo);
            };
            const auto result = run(how);
            EXPECT_TRUE(reading) << "velmorn did not read the picture";
            EXPECT_EQ(found_while_reading, "");
            EXPECT_EQ(temporary_files(dir), "");
            if (c.goes_on) {
                EXPECT_EQ(result.status, 0);
                EXPECT_EQ(read_file(dir / "out.rnz"), small_mono_rnz());
                continue;
            }
            EXPECT_EQ(result.signal, c.signal_number) << "status " << result.status;
            EXPECT_EQ(result.err, "");
            if (existing)
                EXPECT_EQ(read_file(dir / "out.rnz"), "precious artwork");
            else
                EXPECT_FALSE(fs::exists(dir / "out.rnz"));
        }
    }
}

// A signal that dumps core by default still does. Only where the kernel
// writes a core as a plain file in the folder the program runs in
// (core_pattern a name without a slash or a pipe): anything else would
// hand the core to a program of the machine.
TEST_F(CliTest, ASignalThatDumpsCoreStillDoes) {
    const std::string pattern = read_file("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern.find_first_of("/|") != std::string::npos)
        GTEST_SKIP() << "cores are not written as files in the program's folder here: " << pattern;
    ASSERT_EQ(::mkfifo(path("slow.bmp").c_str(), 0600), 0);
    launch how{{path("slow.bmp"), path("out.rnz")}};
    how.sends_fault_signals = true;
    how.core_size_limit = 256 << 20;
    bool reading = false;
    how.while_running = [&](pid_t program) {
        const int fifo = ::open(path("slow.bmp").c_str(), O_WRONLY);
        reading = fifo >= 0 && feed_until_taken(fifo, "BM", 2);
        ::kill(program, SIGQUIT);
        if (fifo >= 0) ::close(fifo);
    };
    const auto result = run(how);
    EXPECT_TRUE(reading) << "velmorn did not read the picture";
    EXPECT_EQ(result.signal, SIGQUIT);
    EXPECT_TRUE(result.core_dumped);
    EXPECT_EQ(temporary_files(dir), "");
    EXPECT_FALSE(fs::exists(dir / "out.rnz"));
}

// SIGKILL, which no program can hold back, at 200 moments spread evenly
// over runs on a picture file: the path holds what it held or the new page
// image, whole, and a temporary file is seldom left (kill_sweep_cases says
// when it can be). Nine in ten moments at least must have a kill that
// landed while the run was alive, and over an old file some kills must
// come after the rename, so that the moments are known to have covered the
// whole run, on a busy machine too. The counts are printed; where the
// temporary file exists from the path's opening to the end, as velmorn
// once made it, nearly half the kills leave one.
TEST_F(CliTest, SigkillAtAnyMomentLeavesAWholeFileAndSeldomATemporaryOne) {
    write_file(dir / "pic.bmp", small_gray_bmp());
    for (const kill_sweep_case& c : kill_sweep_cases) {
        SCOPED_TRACE(c.name);
        const kill_sweep_verdict verdict = sweep_sigkill(VELMORN_BINARY, {path("pic.bmp"), path("out.rnz")}, dir,
                                                         dir / "out.rnz", small_mono_rnz(), small_gray_rnz(), c);
        EXPECT_EQ(verdict.broken, 0);
        EXPECT_LE(verdict.sweep.leftovers, c.most_leftovers);
        EXPECT_GE(verdict.sweep.landed, verdict.sweep.moments * 9 / 10) << "the moments missed the runs";
        if (c.replacing) {
            EXPECT_GT(verdict.after_commit, 0) << "no kill reached the rename";
        }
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

// A relative symlink text of exactly `length` characters that leads to
// `name` in the link's own folder: "././.../name".
std::string padded_link_text(const std::string& name, std::size_t length) {
    std::string text;
    while (text.size() + name.size() + 2 <= length) text += "./";
    if (text.size() + name.size() < length) text += "/";
    return text + name;
}

// A chain of 40 symlinks is followed, as the kernel follows it; one of 41
// is refused, as the kernel refuses it. Each link is followed from the
// folder of the link, as far as a chain reaches: 21 links of 204
// characters each, more than a path may hold put together, to the old
// file or to none yet. The folder a relative symlink leads to is named as
// the symlink gives it.
TEST_F(CliTest, SymlinksAreFollowedAsFarAsTheKernelFollowsThem) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "target.rnz", std::string("old"));
    fs::create_symlink("target.rnz", dir / "link1");
    for (int i = 2; i <= 41; ++i)
        fs::create_symlink("link" + std::to_string(i - 1), dir / ("link" + std::to_string(i)));
    fs::create_symlink("nowhere/x.rnz", dir / "astray.rnz");
    for (const char* end : {"long", "far"}) {
        const std::string first = std::string(end) + "-target.rnz";
        fs::create_symlink(padded_link_text(first, 204), dir / (std::string(end) + "1"));
        for (int i = 2; i <= 21; ++i)
            fs::create_symlink(padded_link_text(std::string(end) + std::to_string(i - 1), 204),
                               dir / (std::string(end) + std::to_string(i)));
    }
    ASSERT_EQ(fs::read_symlink(dir / "long21").string().size(), 204u);
    write_file(dir / "long-target.rnz", std::string("old"));
    struct chain {
        std::string rnz;
        int status;
        std::string err;
    };
    const chain cases[] = {
        {"link40", 0, ""},
        {"long21", 0, ""},
        {"far21", 0, ""},
        {"link41", 1, "velmorn : cannot create link41: Too many levels of symbolic links\n"},
        {"astray.rnz", 1,
         "velmorn : cannot create astray.rnz: cannot make a temporary file in nowhere: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rnz);
        launch how{{"pic.bmp", c.rnz}};
        how.folder = dir.string();
        const auto result = run(how);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
    }
    for (const char* written : {"target.rnz", "long-target.rnz", "far-target.rnz"})
        EXPECT_EQ(read_file(dir / written), small_mono_rnz()) << written;
    for (const char* link : {"link40", "long21", "far21", "long1"}) EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_EQ(temporary_files(dir), "");
}

// /dev/stdin, /dev/fd/N and /proc/PID/fd/N are magic links: the kernel
// opens the file a descriptor holds, but their text names no file, or
// another one. A file reached so is written in place, from its start and
// cut to the page image: a file deleted while held open, one whose old
// name a new file has taken since, a memfd, a file that has its name. No file is ever made from the
// link's text (which for a memfd lies in /: the run is unprivileged where
// it can be, so that even a broken build could not make a file there).
TEST_F(CliTest, AFileReachedThroughAMagicLinkIsWrittenInPlace) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    fs::permissions(dir, static_cast<fs::perms>(0777));
    fs::permissions(dir / "pic.bmp", static_cast<fs::perms>(0644));
    struct held_file {
        const char* name;
        int (*open_held)(const fs::path& dir);
    };
    const held_file cases[] = {
        {"a deleted file",
         [](const fs::path& d) {
             const int fd = ::open((d / "gone.rnz").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             ::unlink((d / "gone.rnz").c_str());
             return fd;
         }},
        {"a deleted file whose name another file has taken",
         [](const fs::path& d) {
             const int fd = ::open((d / "taken.rnz").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             ::unlink((d / "taken.rnz").c_str());
             write_file(d / "taken.rnz", std::string("the new file"));
             write_file(d / "taken.rnz (deleted)", std::string("the new file"));
             return fd;
         }},
        {"a memfd", [](const fs::path&) { return ::memfd_create("pic", MFD_CLOEXEC); }},
        // Named, as a shell's >>log behind /dev/stdout: a file put in its
        // place would take the holder's later writes with it, unseen.
        {"a file of its own name",
         [](const fs::path& d) { return ::open((d / "named.rnz").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666); }},
    };
    // The folder's files but the runner's captures of the output streams.
    const auto listing = [&] {
        std::string names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name != ".stdout" && name != ".stderr") names += name + "\n";
        }
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int held = c.open_held(dir);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::fchmod(held, 0666), 0);
        // Longer than the page image: what is left after it must go.
        const std::string old(2000, 'o');
        ASSERT_EQ(::pwrite(held, old.data(), old.size(), 0), static_cast<ssize_t>(old.size()));
        const std::string before = listing();
        launch how{{path("pic.bmp"), "/dev/stdin"}};
        how.stdin_path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(held);
        how.unprivileged = true;
        const auto result = run(how);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, small_mono_stdout);
        std::string written(4096, '\0');
        const ssize_t got = ::pread(held, written.data(), written.size(), 0);
        written.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        EXPECT_TRUE(written == small_mono_rnz()) << written.size() << " bytes in the held file";
        EXPECT_EQ(listing(), before) << "a file was made or removed";
        ::close(held);
    }
    EXPECT_EQ(read_file(dir / "taken.rnz"), "the new file");
    EXPECT_EQ(read_file(dir / "taken.rnz (deleted)"), "the new file");
}

// In a folder with the sticky bit, as /tmp, only its owner (or the
// folder's) may replace a file, however writable: another user's rnz file
// is refused when the path is opened, before the header, saying why. The
// user's own is replaced. As the unprivileged user, in a sticky folder of
// root's.
TEST_F(CliTest, AnotherUsersFileInAStickyFolderIsRefusedAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to own the folder and a file in it";
    write_file(dir / "pic.bmp", small_mono_bmp());
    fs::permissions(dir, static_cast<fs::perms>(0755));
    fs::permissions(dir / "pic.bmp", static_cast<fs::perms>(0644));
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, static_cast<fs::perms>(01777));
    write_file(shared / "roots.rnz", std::string("root's"));
    fs::permissions(shared / "roots.rnz", static_cast<fs::perms>(0666));
    write_file(shared / "own.rnz", std::string("nobody's"));
    ASSERT_EQ(::chown((shared / "own.rnz").c_str(), 65534, 65534), 0);
    struct sticky {
        const char* name;
        int status;
        std::string out;
        std::string err;
        std::string left;
    };
    const sticky cases[] = {
        {"roots.rnz", 1, usage,
         "velmorn : cannot create " + (shared / "roots.rnz").string() +
             ": the file belongs to another user, in a folder with the sticky bit, where only its owner may replace "
             "it\n",
         "root's"},
        {"own.rnz", 0, small_mono_stdout, "", small_mono_rnz()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch how{{path("pic.bmp"), (shared / c.name).string()}};
        how.unprivileged = true;
        const auto result = run(how);
        if (result.status == cannot_run_unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(read_file(shared / c.name), c.left);
    }
    EXPECT_EQ(temporary_files(shared), "");
}

// The folder of the rnz file is held for the run: moved while velmorn
// waits for a slow picture, it still gets the page image, under the name
// the path gave, and keeps no temporary file after an early end or a
// signal. The picture's first byte comes before the move, the rest after.
TEST_F(CliTest, AFolderMovedDuringTheRunGetsThePageImageOrNothing) {
    const auto bmp = small_mono_bmp();
    const fs::path before = dir / "art", after = dir / "moved";
    struct moved {
        const char* name;
        std::string sent;  // what the picture's writer sends after the move
        int signal_number;
        int status;
    };
    const moved cases[] = {
        {"a whole picture", std::string(bmp.begin() + 1, bmp.end()), 0, 0},
        {"too short for a header", "M", 0, 1},
        {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(after);
        fs::create_directory(before);
        ASSERT_EQ(::mkfifo((before / "slow.bmp").c_str(), 0600), 0);
        launch how{{(before / "slow.bmp").string(), (before / "out.rnz").string()}};
        bool reading = false;
        how.while_running = [&](pid_t program) {
            const int fifo = ::open((before / "slow.bmp").c_str(), O_WRONLY);
            if (fifo < 0) return;
            reading = feed_until_taken(fifo, bmp.data(), 1);
            fs::rename(before, after);
            if (c.signal_number != 0) ::kill(program, c.signal_number);
            ::signal(SIGPIPE, SIG_IGN);
            [[maybe_unused]] auto put = ::write(fifo, c.sent.data(), c.sent.size());
            ::close(fifo);
        };
        const auto result = run(how);
        EXPECT_TRUE(reading) << "velmorn did not read the picture";
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_FALSE(fs::exists(before));
        EXPECT_EQ(temporary_files(after), "");
        if (c.status == 0)
            EXPECT_EQ(read_file(after / "out.rnz"), small_mono_rnz());
        else
            EXPECT_FALSE(fs::exists(after / "out.rnz"));
    }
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
        EXPECT_EQ(result.err, "velmorn : unknown option " + option + "\n" + try_help);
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
        {{"-x.bmp", "--", "-o.rnz"}, 2, usage, "velmorn : unknown option -x.bmp\n" + try_help, nullptr},
        {{"pic.bmp", "--", "-o.rnz"}, 0, small_mono_stdout, "", "-o.rnz"},
        {{"--", "pic.bmp", "-"}, 1, usage,
         "velmorn : -: standard output carries the console text; give an rnz path (./- for a file named -)\n", nullptr},
        {{"--", "--help"}, 1, usage, "velmorn : cannot open --help: No such file or directory\n", nullptr},
        {{"--"}, 2, usage, try_help, nullptr},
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
         rows_missing(quoted_dir + "/e'$'\\033''[2Jvil.bmp'")},
        {{path("pic.bmp"), path("b\xff" "d.bmp")},
         "velmorn : " + quoted_dir + "/b'$'\\377''d.bmp': is a BMP picture; give an rnz path\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(run(c.arguments).err, c.err);
    }
}

// A replaced file gets exactly the old one's access, ACL and all, however
// long: its named entries and its mask stay, so that neither does the owning group gain
// access nor a named user lose it. A new file gets what touch gives it
// under the folder's default ACL. And the case that a simpler recipe gets
// wrong: in a folder whose default ACL lets nobody read and write, an old
// file of mode 0640 with no ACL keeps no ACL, though the temporary file
// took the folder's. An ACL that cannot be copied fails the run and leaves
// the old file.
TEST_F(CliTest, AReplacedFileKeepsItsAccessAndANewOneGetsWhatTouchGives) {
    std::string why_not;
    const auto acl = acls_in(dir, dir, why_not);
    if (!acl) GTEST_SKIP() << why_not;
    write_file(dir / "pic.bmp", small_mono_bmp());
    fs::permissions(dir, static_cast<fs::perms>(0755));

    write_file(dir / "shared.rnz", std::string("old"));
    fs::permissions(dir / "shared.rnz", static_cast<fs::perms>(0600));
    ASSERT_TRUE(acl->set({"-m", "u:65534:rw,g:65534:r", path("shared.rnz")}));
    const std::string before = acl->of(path("shared.rnz"));
    ASSERT_NE(before.find("user:65534:rw-"), std::string::npos) << before;
    ASSERT_EQ(run({path("pic.bmp"), path("shared.rnz")}).status, 0);
    EXPECT_EQ(acl->of(path("shared.rnz")), before);
    EXPECT_EQ(read_file(dir / "shared.rnz"), small_mono_rnz());

    // A long ACL, of a hundred named users, is kept whole too.
    write_file(dir / "crowded.rnz", std::string("old"));
    std::string entries = "u:1000:r";
    for (int user = 1001; user < 1100; ++user) entries += ",u:" + std::to_string(user) + ":r";
    ASSERT_TRUE(acl->set({"-m", entries, path("crowded.rnz")}));
    const std::string crowded = acl->of(path("crowded.rnz"));
    ASSERT_NE(crowded.find("user:1099:r--"), std::string::npos) << crowded;
    ASSERT_EQ(run({path("pic.bmp"), path("crowded.rnz")}).status, 0);
    EXPECT_EQ(acl->of(path("crowded.rnz")), crowded);

    const fs::path inherit = dir / "inherit";
    fs::create_directory(inherit);
    fs::permissions(inherit, static_cast<fs::perms>(0755));
    ASSERT_TRUE(acl->set({"-d", "-m", "u:65534:rwx", inherit.string()}));
    ASSERT_EQ(run({path("pic.bmp"), (inherit / "new.rnz").string()}).status, 0);
    ASSERT_EQ(run_program(machine_program("touch"), launch{{(inherit / "touched").string()}}, dir).status, 0);
    const std::string touched = acl->of((inherit / "touched").string());
    EXPECT_NE(touched.find("user:65534:rwx"), std::string::npos) << touched;
    EXPECT_EQ(acl->of((inherit / "new.rnz").string()), touched);

    write_file(inherit / "private.rnz", std::string("old"));
    ASSERT_TRUE(acl->set({"-b", (inherit / "private.rnz").string()}));
    fs::permissions(inherit / "private.rnz", static_cast<fs::perms>(0640));
    const std::string plain = acl->of((inherit / "private.rnz").string());
    ASSERT_EQ(run({path("pic.bmp"), (inherit / "private.rnz").string()}).status, 0);
    EXPECT_EQ(acl->of((inherit / "private.rnz").string()), plain);

    write_file(dir / "shared.rnz", std::string("old again"));
    launch cannot_copy{{path("pic.bmp"), path("shared.rnz")}};
    cannot_copy.faults = {{SYS_fsetxattr, ENOSPC}};
    const auto refused = run(cannot_copy);
    if (refused.status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "velmorn : cannot write " + path("shared.rnz") + ": No space left on device\n");
    EXPECT_EQ(acl->of(path("shared.rnz")), before);
    EXPECT_EQ(read_file(dir / "shared.rnz"), "old again");
    EXPECT_EQ(temporary_files(dir), "");
    EXPECT_EQ(temporary_files(inherit), "");
}

// The same case as the user that the folder's default ACL names sees it:
// nobody, who could read and write the temporary file, cannot read the
// file that replaced the old one of mode 0640. Only root can run a program
// as nobody, and the owner of the file may read it whatever its ACL.
TEST_F(CliTest, AnOldFileClosedToAUserStaysClosedThoughTheFoldersDefaultAclNamesThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to read the file as the user nobody";
    std::string why_not;
    const auto acl = acls_in(dir, dir, why_not);
    if (!acl) GTEST_SKIP() << why_not;
    write_file(dir / "pic.bmp", small_mono_bmp());
    fs::permissions(dir, static_cast<fs::perms>(0755));
    const fs::path inherit = dir / "inherit";
    fs::create_directory(inherit);
    fs::permissions(inherit, static_cast<fs::perms>(0755));
    ASSERT_TRUE(acl->set({"-d", "-m", "u:65534:rwx", inherit.string()}));
    const fs::path old = inherit / "private.rnz";
    write_file(old, std::string("old"));
    ASSERT_TRUE(acl->set({"-b", old.string()}));
    fs::permissions(old, static_cast<fs::perms>(0640));
    launch as_nobody{{old.string()}};
    as_nobody.unprivileged = true;
    const auto before = run_program(machine_program("cat"), as_nobody, dir);
    if (before.status == cannot_run_unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
    ASSERT_NE(before.status, 0) << "nobody could read the old file already";

    ASSERT_EQ(run({path("pic.bmp"), old.string()}).status, 0);
    ASSERT_EQ(read_file(old), small_mono_rnz());
    const auto after = run_program(machine_program("cat"), as_nobody, dir);
    EXPECT_NE(after.status, 0) << "nobody could read the file";
    EXPECT_EQ(after.out, "");
    EXPECT_EQ(temporary_files(inherit), "");
}

// A terminal is no rnz path: the page image's bytes would reach the screen
// where the text goes. /dev/tty and the terminal by its own name are both
// refused, before the header, by the terminal the run has as its
// controlling terminal, and the terminal receives nothing.
TEST_F(CliTest, ATerminalIsRefusedAsTheRnzPath) {
    test_terminal terminal;
    std::string why_not;
    if (!terminal.open(why_not)) GTEST_SKIP() << why_not;
    write_file(dir / "pic.bmp", small_mono_bmp());
    // /dev/tty leads to the terminal given: what the shell writes there arrives.
    launch control{{"-c", "printf here > /dev/tty"}};
    control.controlling_terminal = terminal.path();
    ASSERT_EQ(run_program(machine_program("sh"), control, dir).status, 0);
    ASSERT_EQ(terminal.received(), "here");
    for (const std::string& rnz : {std::string("/dev/tty"), terminal.path()}) {
        SCOPED_TRACE(rnz);
        launch how{{path("pic.bmp"), rnz}};
        how.controlling_terminal = terminal.path();
        const auto result = run(how);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, "velmorn : " + rnz +
                                  ": is a terminal, which would show the page image's bytes as garbage; give an rnz "
                                  "path\n");
        EXPECT_EQ(terminal.received(), "");
    }
}

// A folder that is append-only (chattr +a) lets a file be made but neither
// renamed onto another nor removed. A new file is made there whole, linked
// at its name in one step. A file that would be replaced there is refused
// when the path is opened, before the header, and so is a new one where
// the file system has no nameless files; where a nameless file cannot be
// linked at the name, or another program takes the name first, the run
// fails at its end. Never is a file of the program's own left there under
// another name. The flag is set by root alone.
TEST_F(CliTest, AnAppendOnlyFolderTakesANewFileWholeAndNothingElse) {
    const auto bmp = small_mono_bmp();
    write_file(dir / "pic.bmp", bmp);
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    write_file(locked / "old.rnz", std::string("old"));
    std::string why_not;
    const append_only_folder held(locked, why_not);
    if (!held.set()) GTEST_SKIP() << why_not;
    const std::string refused_at_once = ": cannot make a temporary file in " + locked.string() +
                                        ": the folder is append-only, where a file can be made but neither renamed "
                                        "nor removed\n";
    const std::string cannot_link = ": the folder is append-only, where a file can be made but neither renamed nor "
                                    "removed, and the file could not be linked at the path whole\n";
    struct append_only_case {
        const char* name;
        const char* rnz;  // each new file a name of its own: none can be removed
        std::vector<syscall_fault> faults;
        int status;
        std::string err_after_path;  // empty: the run is whole
        bool at_once;                // refused before the header
    };
    const append_only_case cases[] = {
        {"a file replaced", "old.rnz", {}, 1, refused_at_once, true},
        {"a new file", "new.rnz", {}, 0, "", false},
        {"no nameless files",
         "no-nameless.rnz",
         {failing_openat_with_flags(O_TMPFILE | O_WRONLY | O_CLOEXEC, EOPNOTSUPP)},
         1,
         refused_at_once,
         true},
        {"no way to link a nameless file", "no-link.rnz", {failing_linkat(ENOENT)}, 1, cannot_link, false},
    };
    for (const append_only_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path rnz = locked / c.rnz;
        launch how{{path("pic.bmp"), rnz.string()}};
        how.faults = c.faults;
        const auto result = run(how);
        if (result.status == cannot_install_faults) GTEST_SKIP() << "seccomp filters are refused here";
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.at_once ? usage : small_mono_stdout);
        EXPECT_EQ(result.err, c.err_after_path.empty()
                                  ? std::string()
                                  : "velmorn : " + std::string(c.at_once ? "cannot create " : "cannot write ") +
                                        rnz.string() + c.err_after_path);
        EXPECT_EQ(temporary_files(locked), "");
        if (c.status == 0) {
            EXPECT_EQ(read_file(rnz), small_mono_rnz());
        } else if (std::string(c.rnz) != "old.rnz") {
            EXPECT_FALSE(fs::exists(rnz));
        }
    }
    EXPECT_EQ(read_file(locked / "old.rnz"), "old");

    // Another program makes the file while the picture is read from a FIFO:
    // the name is its file's, which stays.
    ASSERT_EQ(::mkfifo(path("slow.bmp").c_str(), 0600), 0);
    launch slow{{path("slow.bmp"), (locked / "taken.rnz").string()}};
    slow.while_running = [&](pid_t) {
        const int fifo = ::open(path("slow.bmp").c_str(), O_WRONLY);
        if (fifo < 0) return;
        if (feed_until_taken(fifo, bmp.data(), 10)) write_file(locked / "taken.rnz", std::string("theirs"));
        ::signal(SIGPIPE, SIG_IGN);
        [[maybe_unused]] auto put = ::write(fifo, bmp.data() + 10, bmp.size() - 10);
        ::close(fifo);
    };
    const auto taken = run(slow);
    EXPECT_EQ(taken.status, 1);
    EXPECT_EQ(taken.out, small_mono_stdout);
    EXPECT_EQ(taken.err, "velmorn : cannot write " + (locked / "taken.rnz").string() + ": File exists\n");
    EXPECT_EQ(read_file(locked / "taken.rnz"), "theirs");
    EXPECT_EQ(temporary_files(locked), "");
}

// A folder made read-only while the picture is read cannot take the page
// image at the end: the run says so, the old file stays whole, and nothing
// is left in the folder. As an unprivileged user: root writes anywhere.
TEST_F(CliTest, AFolderMadeReadOnlyDuringTheRunKeepsTheOldFile) {
    const auto bmp = small_mono_bmp();
    fs::permissions(dir, static_cast<fs::perms>(0755));
    const fs::path drop = dir / "drop";
    fs::create_directory(drop);
    fs::permissions(drop, static_cast<fs::perms>(0777));
    write_file(drop / "old.rnz", std::string("old"));
    fs::permissions(drop / "old.rnz", static_cast<fs::perms>(0666));
    ASSERT_EQ(::mkfifo(path("slow.bmp").c_str(), 0666), 0);
    fs::permissions(dir / "slow.bmp", static_cast<fs::perms>(0666));
    launch how{{path("slow.bmp"), (drop / "old.rnz").string()}};
    how.unprivileged = true;
    how.while_running = [&](pid_t) {
        const int fifo = ::open(path("slow.bmp").c_str(), O_WRONLY);
        if (fifo < 0) return;
        feed_until_taken(fifo, bmp.data(), 1);
        fs::permissions(drop, static_cast<fs::perms>(0555));
        ::signal(SIGPIPE, SIG_IGN);
        [[maybe_unused]] auto put = ::write(fifo, bmp.data() + 1, bmp.size() - 1);
        ::close(fifo);
    };
    const auto result = run(how);
    fs::permissions(drop, static_cast<fs::perms>(0777));
    if (result.status == cannot_run_unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, small_mono_stdout);
    EXPECT_EQ(result.err, "velmorn : cannot write " + (drop / "old.rnz").string() + ": Permission denied\n");
    EXPECT_EQ(read_file(drop / "old.rnz"), "old");
    EXPECT_EQ(temporary_files(drop), "");
}

// As strace sees a run that replaces a file: SIGPIPE and SIGXFSZ are set
// to be ignored, no handler for any other signal, no fsync, and the
// signals that end a program from outside are blocked around the commit
// alone.
TEST_F(CliTest, TheCommitIsTheOneStepWithTheSignalsHeldAndNothingIsSynced) {
    write_file(dir / "pic.bmp", small_mono_bmp());
    write_file(dir / "old.rnz", std::string("old"));
    std::string why_not;
    const auto trace = trace_of_run(VELMORN_BINARY, {path("pic.bmp"), path("old.rnz")}, dir, why_not);
    if (!trace) GTEST_SKIP() << why_not;
    EXPECT_EQ(wrong_in_commit_trace(*trace), "") << *trace;
    EXPECT_EQ(read_file(dir / "old.rnz"), small_mono_rnz());
}

}  // namespace
}  // namespace velmorn::testing
