// Runs a built program for the end-to-end tests by fork and exec, with no
// shell in between: each argument reaches the program as it is, spaces,
// quotes and all. Standard output and standard error are captured, or
// standard output is given the condition a test asks for; the child can
// run under a umask, a file size limit, failing system calls, in another
// folder or as an unprivileged user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "syscall_faults.h"

namespace velmorn::testing {

// capture: into a file, returned as outcome::out. to_path: into the file
// or device at launch::stdout_path, opened for writing. read_pipe: a pipe
// read to its end, returned as outcome::out. closed_pipe: a pipe nobody
// ever reads. one_byte_pipe: a 4 KiB pipe whose reader takes one
// byte and closes it, while the writer still has more to write.
// all_closed: descriptors 0, 1 and 2 all closed. with_stderr: into the
// file that captures standard error, as 2>&1 does, so that outcome::err
// holds both in the order they were written.
enum class stdout_mode { capture, to_path, read_pipe, closed, closed_pipe, one_byte_pipe, all_closed, with_stderr };

// The statuses of a child that could not set up the run it was asked for.
inline constexpr int cannot_protect_devices = 124;
inline constexpr int cannot_install_faults = 125;
inline constexpr int cannot_run_unprivileged = 126;
inline constexpr int cannot_start = 127;

struct launch {
    std::vector<std::string> arguments;
    stdout_mode out = stdout_mode::capture;
    mode_t umask_bits = 022;
    // Run as an unprivileged user when the tests run as root, so that file
    // permissions apply.
    bool unprivileged = false;
    // System calls that fail in the program, and the folder it runs in
    // (empty: the folder of the run's captures, the test's own).
    std::vector<syscall_fault> faults = {};
    std::string folder = {};
    // The largest file the program may write, RLIMIT_FSIZE.
    rlim_t file_size_limit = RLIM_INFINITY;
    // Bytes for standard input, through a pipe; without them standard
    // input is the file at stdin_path, opened for reading, or /dev/null.
    std::optional<std::string> input = std::nullopt;
    std::string stdin_path = {};
    // One of descriptors 0, 1 and 2 closed alone when the program starts,
    // or -1 for none.
    int closed_descriptor = -1;
    // Where standard output goes in stdout_mode::to_path.
    std::string stdout_path = {};
    // The largest address space the program may have, RLIMIT_AS.
    rlim_t address_space_limit = RLIM_INFINITY;
    // The largest core file it may dump, RLIMIT_CORE (0: none).
    rlim_t core_size_limit = 0;
    // Devices of the machine (as /dev/null) that the program may use but
    // never replace or remove, even when broken: in a mount namespace of
    // its own each is bound onto itself, and a mount point can be neither
    // renamed over nor unlinked. A run that cannot have that ends with
    // cannot_protect_devices.
    std::vector<std::string> protected_devices = {};
    // Called in the tests' process with the program's process id while it
    // runs; the program's end is awaited after it returns.
    std::function<void(pid_t)> while_running = {};
    // Signals the program starts with ignored, as nohup starts it.
    std::vector<int> ignored_signals = {};
    // The test sends the program fault signals (SIGSEGV, SIGBUS, SIGFPE)
    // and may want its core. AddressSanitizer takes those signals for
    // faults of its own and dumps no core, so in a sanitized build it is
    // told to leave both to the program, as a build without it does.
    bool sends_fault_signals = false;
};

struct outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    int signal = 0;   // the signal that ended it, 0 when it exited
    bool core_dumped = false;
    std::string out;
    std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

namespace runner {

// Puts `fd` at `target` and closes the original, so that the program
// starts with no descriptor but 0, 1 and 2.
inline void move_to(int fd, int target) {
    if (fd == target || fd < 0) return;
    ::dup2(fd, target);
    ::close(fd);
}

// Closes whatever the tests' own process had open beyond 0, 1 and 2 (ctest
// leaves some), so that the program's files get the same descriptors in
// every run.
inline void close_inherited_descriptors() {
    if (::close_range(3, ~0U, 0) == 0) return;
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    const int last = open_max > 0 && open_max < 65536 ? static_cast<int>(open_max) : 65536;
    for (int fd = 3; fd < last; ++fd) ::close(fd);
}

// Writes `bytes` into the pipe and closes it. A program that stops reading
// early closes its end: the rest is dropped.
inline void feed(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
}

// In the child: everything `how` asks for, then the program. Never returns.
[[noreturn]] inline void start(const std::string& program, const launch& how, const std::filesystem::path& out_path,
                               const std::filesystem::path& err_path, const std::filesystem::path& default_folder,
                               const int (&stdout_pipe)[2], const int (&stdin_pipe)[2]) {
    ::umask(how.umask_bits);
    // Ignored and blocked signals stay so across exec; the program gets
    // every signal at its default action and let through, as an
    // interactive shell would give them, whatever the tests' process does
    // with them (a shell without job control starts a command in the
    // background with SIGINT ignored).
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (signal_number != SIGKILL && signal_number != SIGSTOP) ::signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (how.input) {
        ::close(stdin_pipe[1]);
        move_to(stdin_pipe[0], 0);
    } else {
        move_to(::open(how.stdin_path.empty() ? "/dev/null" : how.stdin_path.c_str(), O_RDONLY), 0);
    }
    move_to(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    switch (how.out) {
        case stdout_mode::capture:
            move_to(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            break;
        case stdout_mode::closed:
            ::close(1);
            break;
        case stdout_mode::to_path:
            move_to(::open(how.stdout_path.c_str(), O_WRONLY), 1);
            break;
        case stdout_mode::read_pipe:
        case stdout_mode::closed_pipe:
        case stdout_mode::one_byte_pipe:
            ::close(stdout_pipe[0]);
            move_to(stdout_pipe[1], 1);
            break;
        case stdout_mode::all_closed:
            for (int fd = 0; fd <= 2; ++fd) ::close(fd);
            break;
        case stdout_mode::with_stderr:
            ::dup2(2, 1);
            break;
    }
    if (how.closed_descriptor >= 0) ::close(how.closed_descriptor);
    // A folder of the test's own, so that a relative path, or a broken
    // build that takes an argument for one, never makes a file where the
    // tests were started (the source tree or the build folder). Entered
    // before privileges are dropped, as it may be closed to others.
    const std::filesystem::path& folder = how.folder.empty() ? default_folder : std::filesystem::path(how.folder);
    if (::chdir(folder.c_str()) != 0) ::_exit(cannot_start);
    if (how.unprivileged && ::geteuid() == 0) {
        const gid_t nobody_group = 65534;
        if (::setgroups(1, &nobody_group) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(cannot_run_unprivileged);
        // A build inside a folder that only root may enter, such as /root.
        if (::access(program.c_str(), X_OK) != 0) ::_exit(cannot_run_unprivileged);
    }
    // As a shell starts it: a write past a file size limit ends the
    // program unless the program itself ignores SIGXFSZ.
    ::signal(SIGXFSZ, SIG_DFL);
    for (const int signal_number : how.ignored_signals) ::signal(signal_number, SIG_IGN);
    if (how.file_size_limit != RLIM_INFINITY) {
        const rlimit limit{how.file_size_limit, how.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(cannot_start);
    }
    if (!how.protected_devices.empty()) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(cannot_protect_devices);
        for (const std::string& device : how.protected_devices)
            if (::mount(device.c_str(), device.c_str(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(cannot_protect_devices);
    }
    rlimit core{};
    if (::getrlimit(RLIMIT_CORE, &core) != 0) ::_exit(cannot_start);
    core.rlim_cur = how.core_size_limit < core.rlim_max ? how.core_size_limit : core.rlim_max;
    if (::setrlimit(RLIMIT_CORE, &core) != 0) ::_exit(cannot_start);
    if (how.address_space_limit != RLIM_INFINITY) {
        const rlimit limit{how.address_space_limit, how.address_space_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(cannot_start);
    }
    std::vector<char*> argv;
    std::string binary = program;
    argv.push_back(binary.data());
    std::vector<std::string> copies = how.arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (how.sends_fault_signals) {
        const char* given = ::getenv("ASAN_OPTIONS");
        std::string options = given != nullptr ? std::string(given) + ":" : std::string();
        options += "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:disable_coredump=0";
        if (::setenv("ASAN_OPTIONS", options.c_str(), 1) != 0) ::_exit(cannot_start);
    }
    close_inherited_descriptors();
    if (!install_syscall_faults(how.faults)) ::_exit(cannot_install_faults);
    ::execv(binary.c_str(), argv.data());
    ::_exit(cannot_start);
}

}  // namespace runner

// Runs `program` (a path) with `how.arguments` and waits for it. The
// captures are the files .stdout and .stderr in `capture_folder`.
inline outcome run_program(const std::string& program, const launch& how,
                           const std::filesystem::path& capture_folder) {
    const std::filesystem::path out_path = capture_folder / ".stdout", err_path = capture_folder / ".stderr";
    int stdout_pipe[2] = {-1, -1};
    int stdin_pipe[2] = {-1, -1};
    const bool piped = how.out == stdout_mode::read_pipe || how.out == stdout_mode::closed_pipe ||
                       how.out == stdout_mode::one_byte_pipe;
    if (piped && ::pipe(stdout_pipe) != 0) return {};
    if (how.out == stdout_mode::one_byte_pipe) ::fcntl(stdout_pipe[1], F_SETPIPE_SZ, 4096);
    if (how.input && ::pipe(stdin_pipe) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) runner::start(program, how, out_path, err_path, capture_folder, stdout_pipe, stdin_pipe);
    if (child < 0) {
        for (const int fd : {stdout_pipe[0], stdout_pipe[1], stdin_pipe[0], stdin_pipe[1]})
            if (fd >= 0) ::close(fd);
        return {};
    }
    std::thread feeder;
    if (how.input) {
        ::close(stdin_pipe[0]);
        // A write into a pipe whose reader has gone must fail, not end the tests.
        ::signal(SIGPIPE, SIG_IGN);
        feeder = std::thread(runner::feed, stdin_pipe[1], *how.input);
    }
    std::string piped_out;
    std::thread drain;
    if (how.out == stdout_mode::read_pipe) {
        ::close(stdout_pipe[1]);
        drain = std::thread([&piped_out, fd = stdout_pipe[0]] {
            char buffer[4096];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) break;
                piped_out.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(fd);
        });
    } else if (stdout_pipe[0] >= 0) {
        ::close(stdout_pipe[1]);
        if (how.out == stdout_mode::one_byte_pipe) {
            char first = 0;
            while (::read(stdout_pipe[0], &first, 1) < 0 && errno == EINTR) {
            }
        }
        ::close(stdout_pipe[0]);
    }
    if (how.while_running) how.while_running(child);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    if (feeder.joinable()) feeder.join();
    if (drain.joinable()) drain.join();
    outcome result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    result.core_dumped = WIFSIGNALED(raw) && WCOREDUMP(raw);
    result.out = how.out == stdout_mode::capture ? read_file(out_path) : piped_out;
    result.err = read_file(err_path);
    return result;
}

// Every signal whose default action ends a program, as the kernel, a
// shell or a tool may send it: the terminating ones, the core-dumping ones
// and the real-time ones. Only SIGKILL and SIGSTOP cannot be caught, and
// SIGXFSZ is ignored.
inline std::vector<int> signals_that_end_a_program() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGSYS, SIGSTKFLT, SIGPWR};
    for (const int real_time : {SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) signals.push_back(real_time);
    return signals;
}

// A character device node of the test's own, `folder`/`name`, for the
// device `major`,`minor`: 1,7 is what /dev/full is, 1,3 /dev/null. A test
// writes to its own node so that no broken build can delete or replace
// the machine's. Only root may make one, on a file system that lets
// devices be opened; returns nullopt, with the reason in `why_not`, where
// none can be had.
inline std::optional<std::filesystem::path> device_of_its_own(const std::filesystem::path& folder, const char* name,
                                                              unsigned major, unsigned minor, std::string& why_not) {
    const std::filesystem::path node = folder / name;
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) {
        why_not = std::string("mknod of a device node needs root: ") + std::strerror(errno);
        return std::nullopt;
    }
    const int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        why_not = std::string("a device node cannot be opened here (a nodev mount?): ") + std::strerror(errno);
        ::unlink(node.c_str());
        return std::nullopt;
    }
    ::close(fd);
    return node;
}

// A device for a test to write to: a node of its own in the test's folder
// or, where none can be made, the machine's device, to be protected in the
// program's own mount namespace (launch::protected_devices).
struct safe_device {
    std::string path;
    std::vector<std::string> protected_devices;
};

inline safe_device safe_device_in(const std::filesystem::path& folder, const char* name, unsigned major,
                                  unsigned minor, const char* machine_path) {
    std::string why_not;
    if (const auto own = device_of_its_own(folder, name, major, minor, why_not)) return {own->string(), {}};
    return {machine_path, {machine_path}};
}

// A file by its name and contents.
struct twin_file {
    std::string name;
    std::string bytes;
};

// Runs `body` in a child process with a mount namespace of its own, in
// which `mount_all` first mounts what it needs (it returns false when a
// mount is refused). `body` runs there (and may run programs) and returns
// what it found wrong, or "" when everything was as expected. The mounts
// never reach the tests' own namespace. Returns nullopt when this machine
// lets no test mount file systems, or `mount_all` refused.
inline std::optional<std::string> with_private_mounts(const std::function<bool()>& mount_all,
                                                      const std::function<std::string()>& body) {
    constexpr int unavailable = 3;
    int report[2] = {-1, -1};
    if (::pipe(report) != 0) return std::string("no pipe for the report");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !mount_all())
            ::_exit(unavailable);
        const std::string found = body();
        std::size_t done = 0;
        while (done < found.size()) {
            const ssize_t put = ::write(report[1], found.data() + done, found.size() - done);
            if (put <= 0) ::_exit(1);
            done += static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return std::string("cannot fork");
    }
    std::string found;
    char buffer[4096];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        found.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == unavailable) return std::nullopt;
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) return "the child ended with " + std::to_string(raw) + ": " + found;
    return found;
}

// Mounts a fresh tmpfs of `size` (as tmpfs takes it: "16k", "4m") at
// `folder`, which must exist; for with_private_mounts.
inline bool mount_tmpfs(const std::filesystem::path& folder, const char* size) {
    const std::string options = std::string("size=") + size;
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Two files of the same inode number on two devices: `first` at
// folder/one/NAME and `second` at folder/two/NAME, each the first file made
// in a fresh tmpfs of its own, which numbers its files from the same start.
// `body` runs with them, as with_private_mounts runs it. Returns nullopt
// when this machine lets no test mount file systems, or the two inode
// numbers differ.
inline std::optional<std::string> with_twin_inodes(const std::filesystem::path& folder, const twin_file& first,
                                                   const twin_file& second,
                                                   const std::function<std::string()>& body) {
    const std::filesystem::path one = folder / "one", two = folder / "two";
    std::filesystem::create_directories(one);
    std::filesystem::create_directories(two);
    const auto mount_twins = [&] {
        if (!mount_tmpfs(one, "4m") || !mount_tmpfs(two, "4m")) return false;
        write_file(one / first.name, first.bytes);
        write_file(two / second.name, second.bytes);
        struct stat a {}, b {};
        return ::stat((one / first.name).c_str(), &a) == 0 && ::stat((two / second.name).c_str(), &b) == 0 &&
               a.st_ino == b.st_ino && a.st_dev != b.st_dev;
    };
    return with_private_mounts(mount_twins, body);
}

}  // namespace velmorn::testing
