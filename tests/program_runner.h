// Runs a built program for the end-to-end tests by fork and exec, with no
// shell in between: each argument reaches the program as it is, spaces,
// quotes and all. Standard output and standard error are captured, or
// standard output is given the condition a test asks for; the child can
// run under a umask, a file size limit, failing system calls, in another
// folder, as an unprivileged user or with a terminal of the test's own.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "syscall_faults.h"

extern "C" char** environ;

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
    // Run as an unprivileged user (nobody) when the tests run as root, so
    // that file permissions apply. Run by another user, the program runs as
    // that user, who owns the test's files: a mode meant to refuse the run
    // must refuse the owner too.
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
    // Where standard output goes in stdout_mode::to_path, and how it is
    // opened there: O_WRONLY as 1<> leaves a file, O_WRONLY | O_APPEND as
    // >> opens it, O_RDWR as 1<> opens it.
    std::string stdout_path = {};
    int stdout_flags = O_WRONLY;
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
    // A terminal (the slave side of a pty) that the program has as its
    // controlling terminal, in a session of its own, so that /dev/tty
    // leads to it; none when empty.
    std::string controlling_terminal = {};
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
    // How many of the faults that strike once did strike.
    int faults_struck = 0;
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

// Removes a test's folder and all it holds, its owner's folders opened to
// the owner first: a folder that a test closed (mode 0555) keeps its files
// from anyone but root. Errors are ignored: nothing else needs the folder.
inline void remove_test_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, ignored);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
            std::filesystem::permissions(entry->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(folder, ignored);
}

namespace runner {

// Puts `fd` at `target` and closes the original, so that the program
// starts with no descriptor but 0, 1 and 2.
inline void move_to(int fd, int target) {
    if (fd == target || fd < 0) return;
    ::dup2(fd, target);
    ::close(fd);
}

// Closes the descriptors from `first` to `last`.
inline void close_descriptors(unsigned first, unsigned last) {
    if (first > last || ::close_range(first, last, 0) == 0) return;
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    const unsigned bound = open_max > 0 && open_max < 65536 ? static_cast<unsigned>(open_max) : 65536;
    for (unsigned fd = first; fd <= last && fd < bound; ++fd) ::close(static_cast<int>(fd));
}

// Closes whatever the tests' own process had open beyond 0, 1 and 2 (ctest
// leaves some), so that the program's files get the same descriptors in
// every run; but `kept`, when it is one of them.
inline void close_inherited_descriptors(int kept = -1) {
    if (kept < 3) return close_descriptors(3, ~0U);
    close_descriptors(3, static_cast<unsigned>(kept) - 1);
    close_descriptors(static_cast<unsigned>(kept) + 1, ~0U);
}

// A message of one byte that carries a descriptor (SCM_RIGHTS).
struct descriptor_message {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    descriptor_message() {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    descriptor_message(const descriptor_message&) = delete;
    descriptor_message& operator=(const descriptor_message&) = delete;
};

// Hands the descriptor `fd` over the socket `channel`.
inline bool send_descriptor(int channel, int fd) {
    descriptor_message sent;
    cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return ::sendmsg(channel, &sent.message, 0) == 1;
}

// The descriptor sent over `channel`, or -1 when the other end closed it
// without sending one.
inline int receive_descriptor(int channel) {
    descriptor_message received;
    ssize_t got;
    while ((got = ::recvmsg(channel, &received.message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    const cmsghdr* header = got == 1 ? CMSG_FIRSTHDR(&received.message) : nullptr;
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// Gives the child `terminal` as its controlling terminal, in a session of
// its own. Returns false when that cannot be had.
inline bool take_controlling_terminal(const std::string& terminal) {
    if (::setsid() < 0) return false;
    const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    const bool taken = ::ioctl(fd, TIOCSCTTY, 0) == 0;
    ::close(fd);
    return taken;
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
                               const int (&stdout_pipe)[2], const int (&stdin_pipe)[2], int fault_channel) {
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
            move_to(::open(how.stdout_path.c_str(), how.stdout_flags), 1);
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
    if (!how.controlling_terminal.empty() && !take_controlling_terminal(how.controlling_terminal))
        ::_exit(cannot_start);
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
    close_inherited_descriptors(fault_channel);
    const int listener = install_syscall_faults(how.faults);
    if (listener < 0) ::_exit(cannot_install_faults);
    if (fault_channel >= 0) {
        // The calls of the faults that strike once are answered by the
        // tests' process. close_range, which no fault names, closes both.
        if (listener == 0 || !send_descriptor(fault_channel, listener)) ::_exit(cannot_install_faults);
        close_descriptors(static_cast<unsigned>(listener), static_cast<unsigned>(listener));
        close_descriptors(static_cast<unsigned>(fault_channel), static_cast<unsigned>(fault_channel));
    }
    ::execv(binary.c_str(), argv.data());
    ::_exit(cannot_start);
}

}  // namespace runner

// A copy of `program` in a folder that every user may enter, for runs as
// an unprivileged user: a build in a folder that only its owner may enter,
// such as /root, could not be run as another user where it stands. One
// copy a program for the tests' process, removed as the process ends.
inline std::string copy_that_anyone_may_run(const std::string& program) {
    struct copies {
        std::filesystem::path folder;
        std::map<std::string, std::string> made;
        ~copies() {
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        }
    };
    static copies kept;
    if (const auto found = kept.made.find(program); found != kept.made.end()) return found->second;
    if (kept.folder.empty()) {
        char pattern[] = "/tmp/velmorn-programs-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return program;
        kept.folder = pattern;
        std::filesystem::permissions(kept.folder, static_cast<std::filesystem::perms>(0755));
    }
    const std::filesystem::path copy = kept.folder / (std::to_string(kept.made.size()) + "-" +
                                                      std::filesystem::path(program).filename().string());
    std::error_code failed;
    std::filesystem::copy_file(program, copy, failed);
    if (failed) return program;
    std::filesystem::permissions(copy, static_cast<std::filesystem::perms>(0755));
    return kept.made[program] = copy.string();
}

// Runs `program` (a path) with `how.arguments` and waits for it. The
// captures are the files .stdout and .stderr in `capture_folder`.
inline outcome run_program(const std::string& given_program, const launch& how,
                           const std::filesystem::path& capture_folder) {
    const std::string program = how.unprivileged && ::geteuid() == 0 ? copy_that_anyone_may_run(given_program)
                                                                       : given_program;
    const std::filesystem::path out_path = capture_folder / ".stdout", err_path = capture_folder / ".stderr";
    int stdout_pipe[2] = {-1, -1};
    int stdin_pipe[2] = {-1, -1};
    const bool piped = how.out == stdout_mode::read_pipe || how.out == stdout_mode::closed_pipe ||
                       how.out == stdout_mode::one_byte_pipe;
    if (piped && ::pipe(stdout_pipe) != 0) return {};
    if (how.out == stdout_mode::one_byte_pipe) ::fcntl(stdout_pipe[1], F_SETPIPE_SZ, 4096);
    if (how.input && ::pipe(stdin_pipe) != 0) return {};
    int fault_channel[2] = {-1, -1};
    if (any_only_once(how.faults) && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fault_channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0)
        runner::start(program, how, out_path, err_path, capture_folder, stdout_pipe, stdin_pipe, fault_channel[1]);
    for (const int fd : {fault_channel[1]})
        if (fd >= 0) ::close(fd);
    if (child < 0) {
        for (const int fd : {stdout_pipe[0], stdout_pipe[1], stdin_pipe[0], stdin_pipe[1], fault_channel[0]})
            if (fd >= 0) ::close(fd);
        return {};
    }
    // Answers the calls of the faults that strike once, for as long as the
    // program runs.
    std::unique_ptr<fault_supervisor> supervisor;
    if (fault_channel[0] >= 0) {
        const int listener = runner::receive_descriptor(fault_channel[0]);
        ::close(fault_channel[0]);
        if (listener >= 0) supervisor = std::make_unique<fault_supervisor>(listener, how.faults);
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
    const int faults_struck = supervisor ? supervisor->finish() : 0;
    if (feeder.joinable()) feeder.join();
    if (drain.joinable()) drain.join();
    outcome result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    result.core_dumped = WIFSIGNALED(raw) && WCOREDUMP(raw);
    result.faults_struck = faults_struck;
    result.out = how.out == stdout_mode::capture ? read_file(out_path) : piped_out;
    result.err = read_file(err_path);
    return result;
}

// Starts `program` on `arguments` with standard output on /dev/null and
// standard error into the file `err_path`, quickly and without waiting:
// many of these run side by side. Returns its process id, or -1.
inline pid_t start_in_background(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    std::string binary = program;
    argv.push_back(binary.data());
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (::posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Waits for `child`; its exit status, or 128 + the signal that ended it.
inline int wait_for(pid_t child) {
    int raw = 0;
    if (child < 0 || ::waitpid(child, &raw, 0) != child) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// What SIGKILL at moments spread over runs left behind.
struct kill_sweep {
    std::vector<std::string> found;  // what the output path held after each run
    std::vector<bool> killed_alive;  // whether each run's kill landed while it was alive
    int leftovers = 0;               // temporary files left, over all runs
    int moments = 0;                 // the moments asked for
    int landed = 0;                  // moments whose kill landed while the run was alive
    int ended_first = 0;             // runs that ended by themselves before their kill
    int late = 0;                    // of those, the ones whose kill came late
    long run_microseconds = 0;       // the last measured span of a run
};

namespace runner {

using sweep_clock = std::chrono::steady_clock;

// A run of `program` on `arguments`, standard output on /dev/null and
// standard error into `err_path`, made ready but held just before its exec
// until go() lets it run, so that its time is counted from a moment that
// the tests' process itself keeps: on a busy machine a run started at once
// may be over before its starter is given the processor back.
class held_run {
public:
    held_run(const std::string& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& err_path) {
        std::vector<std::string> copies = arguments;
        std::string binary = program;
        std::vector<char*> argv{binary.data()};
        for (auto& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        child_ = ::fork();
        if (child_ == 0) {
            move_to(::open("/dev/null", O_WRONLY), 1);
            move_to(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            ::raise(SIGSTOP);
            ::execv(binary.c_str(), argv.data());
            ::_exit(cannot_start);
        }
        int raw = 0;
        if (child_ > 0 && (::waitpid(child_, &raw, WUNTRACED) != child_ || !WIFSTOPPED(raw))) {
            // Not held as asked: ended, so that no run is left stopped.
            ::kill(child_, SIGKILL);
            ::waitpid(child_, &raw, 0);
            child_ = -1;
        }
    }
    // Lets the run go on; returns the moment it did.
    sweep_clock::time_point go() const {
        const auto now = sweep_clock::now();
        if (child_ > 0) ::kill(child_, SIGCONT);
        return now;
    }
    pid_t id() const { return child_; }

private:
    pid_t child_ = -1;
};

// Waits until `moment`: asleep for all but its last 200 microseconds, so
// that on a busy machine the waiting takes no processor from the run it
// times, then awake, so that the moment is kept to the microsecond.
inline void wait_until(sweep_clock::time_point moment) {
    const auto wake = moment - std::chrono::microseconds(200);
    if (sweep_clock::now() < wake) std::this_thread::sleep_until(wake);
    while (sweep_clock::now() < moment) {
    }
}

// The span over which the kills are spread: a quarter more than the
// fastest of `runs` whole runs, each timed from the moment it is let go.
// The fastest run is what a run takes when nothing holds it up; a quarter
// more reaches past the end of most such runs, so that the moments cover
// each part of a run, its end included. On a busy machine many runs wait
// a whole time slice (about 4 ms against 0.5 ms here), and a median would
// often fall among those, and leave most moments after the runs' end.
inline long sweep_span_microseconds(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::filesystem::path& err_path, const std::function<void()>& prepare,
                                    int runs) {
    std::vector<long> spans;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const held_run run(program, arguments, err_path);
        const auto begun = run.go();
        wait_for(run.id());
        spans.push_back(std::chrono::duration_cast<std::chrono::microseconds>(sweep_clock::now() - begun).count());
    }
    return *std::min_element(spans.begin(), spans.end()) * 5 / 4;
}

}  // namespace runner

// Runs `program` on `arguments`, killed by SIGKILL at `moments` moments
// spread evenly over a run: moment i of n is (i + 1/2) / n of the span
// (sweep_span_microseconds), each timed from the moment the run is let go.
// The span is measured first and again every 20 moments, so that it
// follows the machine's load. A kill counts only where it landed while the
// run was alive. A run that ended first is checked as any other, and its
// moment tried again, up to 8 times; three such runs in a row mean that
// runs are now shorter than the span, which is then cut by a tenth. A
// kill that came late, where the tests' process was not given the
// processor in time, says nothing of the span: its moment is tried again
// as often as it takes, within 6 runs a moment over the whole sweep.
// `prepare` runs before each run. After each, the file at `output_path` is
// read and the temporary files in `folder` (names beginning with
// ".velmorn-") counted and removed.
inline kill_sweep kill_at_moments_over_runs(const std::string& program, const std::vector<std::string>& arguments,
                                            const std::filesystem::path& folder,
                                            const std::filesystem::path& output_path,
                                            const std::function<void()>& prepare, int moments = 200) {
    constexpr int remeasured_every = 20;
    constexpr int most_tries = 8;
    constexpr int misses_that_cut_the_span = 3;
    // However busy the machine, the sweep ends: at most this many runs.
    const int most_runs = 6 * moments;
    const std::filesystem::path err_path = folder / "kill-sweep.stderr";
    kill_sweep sweep;
    sweep.moments = moments;
    int misses_in_a_row = 0;
    for (int i = 0; i < moments; ++i) {
        if (i % remeasured_every == 0)
            sweep.run_microseconds =
                runner::sweep_span_microseconds(program, arguments, err_path, prepare, i == 0 ? 12 : 8);
        for (int attempt = 0; attempt < most_tries && static_cast<int>(sweep.found.size()) < most_runs;) {
            const auto moment = std::chrono::microseconds(sweep.run_microseconds * (2 * i + 1) / (2 * moments));
            prepare();
            const runner::held_run run(program, arguments, err_path);
            // Never kill(-1), which would reach every process of the user.
            if (run.id() <= 0) return sweep;
            const auto due = run.go() + moment;
            runner::wait_until(due);
            ::kill(run.id(), SIGKILL);
            // Late where the tests' process was not given the processor
            // in time: a miss then says nothing of the span.
            const bool late = runner::sweep_clock::now() - due > std::chrono::microseconds(50);
            const bool landed = wait_for(run.id()) == 128 + SIGKILL;
            sweep.found.push_back(read_file(output_path));
            sweep.killed_alive.push_back(landed);
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().filename().string().rfind(".velmorn-", 0) == 0) {
                    ++sweep.leftovers;
                    std::filesystem::remove(entry.path());
                }
            if (landed) {
                ++sweep.landed;
                misses_in_a_row = 0;
                break;
            }
            ++sweep.ended_first;
            if (late) {
                ++sweep.late;
                continue;
            }
            ++attempt;
            if (++misses_in_a_row == misses_that_cut_the_span) {
                sweep.run_microseconds = sweep.run_microseconds * 9 / 10;
                misses_in_a_row = 0;
            }
        }
    }
    std::filesystem::remove(err_path);
    return sweep;
}

// The two sweeps of the SIGKILL tests: over an output file that is new in
// each run, and over one that each run replaces. A new file is linked at
// its path whole, so nothing is ever left beside it. One that replaces
// another needs a name of its own from just before the rename to its end:
// a kill in those microseconds leaves that name, and ext4 can cut a rename
// over a file short when SIGKILL comes during it; so a few may be left.
struct kill_sweep_case {
    const char* name;
    bool replacing;
    int most_leftovers;
};
inline constexpr kill_sweep_case kill_sweep_cases[] = {{"a new file", false, 2}, {"a file replaced", true, 20}};

// Sweeps SIGKILL over runs of `program` on `arguments` as `c` asks, the
// output at `output_path` in `folder` replacing `old` or made anew, and
// prints the counts. `broken` counts the runs after which the output was
// neither what stood there before nor `made`, whole.
// `before_commit` and `after_commit` count the kills that landed while a
// run was alive and found the output as it stood, or whole and new: both
// show that the moments reached either side of the commit.
struct kill_sweep_verdict {
    kill_sweep sweep;
    int broken = 0;
    int before_commit = 0;
    int after_commit = 0;
};
inline kill_sweep_verdict sweep_sigkill(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::filesystem::path& folder, const std::filesystem::path& output_path,
                                        const std::string& old, const std::string& made, const kill_sweep_case& c) {
    kill_sweep_verdict verdict;
    verdict.sweep = kill_at_moments_over_runs(program, arguments, folder, output_path, [&] {
        if (c.replacing) write_file(output_path, old);
        else std::filesystem::remove(output_path);
    });
    const std::string as_it_stood = c.replacing ? old : std::string();
    for (std::size_t i = 0; i < verdict.sweep.found.size(); ++i) {
        const std::string& found = verdict.sweep.found[i];
        if (found != as_it_stood && found != made) ++verdict.broken;
        else if (verdict.sweep.killed_alive[i]) ++(found == made ? verdict.after_commit : verdict.before_commit);
    }
    std::printf("%s: SIGKILL at %d moments over runs of %ld us: %d landed while the run was alive (%d before the "
                "commit, %d after it), %d runs ended first (%d of them killed late) and were tried again, %d temporary "
                "files left\n",
                c.name, verdict.sweep.moments, verdict.sweep.run_microseconds, verdict.sweep.landed,
                verdict.before_commit, verdict.after_commit, verdict.sweep.ended_first, verdict.sweep.late,
                verdict.sweep.leftovers);
    return verdict;
}

// Writes `bytes` into the FIFO or pipe open for writing as `fd`, and waits
// at most 10 s for its reader to take them all. A program that reads its
// input from the FIFO is then past all it does before it reads, and waits
// in its read for more. Returns whether the bytes were taken.
inline bool feed_until_taken(int fd, const void* bytes, std::size_t length) {
    if (::write(fd, bytes, length) != static_cast<ssize_t>(length)) return false;
    for (int wait = 0; wait < 10000; ++wait) {
        int waiting = -1;
        if (::ioctl(fd, FIONREAD, &waiting) != 0) return false;
        if (waiting == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A program of the machine's, found on the usual paths, or "" where none is.
inline std::string machine_program(const char* name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const std::string candidate = std::string(folder) + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// setfacl and getfacl (Debian: acl), for the tests of access ACLs, with
// the folder that takes their captures.
struct acl_tools {
    std::string setfacl, getfacl;
    std::filesystem::path captures;

    // Runs setfacl with `arguments`; returns whether it succeeded.
    bool set(const std::vector<std::string>& arguments) const {
        return run_program(setfacl, launch{arguments}, captures).status == 0;
    }
    // The ACL of `path` as getfacl prints it, without the header that
    // names the file and its owners: every entry, the mode's included.
    std::string of(const std::string& path) const {
        return run_program(getfacl, launch{{"--omit-header", "--absolute-names", "--numeric", path}}, captures).out;
    }
};

// The ACL tools, where they are installed and ACLs can be set on files in
// `folder`; else nullopt with the reason in `why_not`.
inline std::optional<acl_tools> acls_in(const std::filesystem::path& folder, const std::filesystem::path& captures,
                                        std::string& why_not) {
    acl_tools tools{machine_program("setfacl"), machine_program("getfacl"), captures};
    if (tools.setfacl.empty() || tools.getfacl.empty()) {
        why_not = "setfacl and getfacl are not installed (Debian: acl)";
        return std::nullopt;
    }
    const std::filesystem::path probe = folder / "acl-probe";
    write_file(probe, std::string());
    const outcome set = run_program(tools.setfacl, launch{{"-m", "u:65534:r", probe.string()}}, captures);
    std::filesystem::remove(probe);
    if (set.status != 0) {
        why_not = "ACLs cannot be set in " + folder.string() + ": " + set.err;
        return std::nullopt;
    }
    return tools;
}

// Makes `folder` append-only (chattr +a) for as long as it lives, where the
// process may (root) and the file system keeps the flag; set() tells
// whether it could, and `why_not` why not.
class append_only_folder {
public:
    append_only_folder(const std::filesystem::path& folder, std::string& why_not)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        int flags = 0;
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) {
            why_not = std::string("the folder's flags cannot be read here: ") + std::strerror(errno);
            return;
        }
        flags |= FS_APPEND_FL;
        if (::ioctl(fd_, FS_IOC_SETFLAGS, &flags) != 0) {
            why_not = std::string("a folder cannot be made append-only here (it needs root): ") + std::strerror(errno);
            return;
        }
        set_ = true;
    }
    ~append_only_folder() {
        int flags = 0;
        if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_APPEND_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    append_only_folder(const append_only_folder&) = delete;
    append_only_folder& operator=(const append_only_folder&) = delete;
    bool set() const { return set_; }

private:
    int fd_;
    bool set_ = false;
};

// A pty for a test: the slave side is a terminal a program can have as its
// controlling terminal (launch::controlling_terminal). The test holds the
// slave open too, so that what reaches it stays to be read from the master.
class test_terminal {
public:
    test_terminal() = default;
    test_terminal(const test_terminal&) = delete;
    test_terminal& operator=(const test_terminal&) = delete;
    ~test_terminal() {
        for (const int fd : {master_, slave_})
            if (fd >= 0) ::close(fd);
    }

    // Opens a pty; returns false with the reason in `why_not`.
    bool open(std::string& why_not) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname(master_) == nullptr) {
            why_not = std::string("no pty here: ") + std::strerror(errno);
            return false;
        }
        slave_path_ = ::ptsname(master_);
        slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        if (slave_ < 0) why_not = "the pty's terminal cannot be opened: " + std::string(std::strerror(errno));
        return slave_ >= 0;
    }
    const std::string& path() const { return slave_path_; }
    // Every byte that reached the terminal since the last call.
    std::string received() const {
        std::string bytes;
        char buffer[4096];
        for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(got));
        return bytes;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

// The system calls of a run that tell how it ends, as strace sees them:
// the signal actions and masks, fsync and fdatasync, and the making,
// naming and renaming of files. Returns the trace, or nullopt with the
// reason in `why_not` where strace cannot run or trace here.
inline std::optional<std::string> trace_of_run(const std::string& program, const std::vector<std::string>& arguments,
                                               const std::filesystem::path& captures, std::string& why_not) {
    const std::string strace = machine_program("strace");
    if (strace.empty()) {
        why_not = "strace is not installed (Debian: strace)";
        return std::nullopt;
    }
    const std::filesystem::path trace = captures / "run.trace";
    // LeakSanitizer cannot work under ptrace; the rest of a sanitizer can.
    const char* given = ::getenv("ASAN_OPTIONS");
    const std::string sanitizer = "ASAN_OPTIONS=" + (given != nullptr ? std::string(given) + ":" : std::string()) +
                                  "detect_leaks=0";
    std::vector<std::string> traced = {
        "-f", "-E", sanitizer, "-o", trace.string(), "-e",
        "trace=rt_sigaction,rt_sigprocmask,fsync,fdatasync,sync_file_range,openat,linkat,renameat,renameat2",
        program};
    traced.insert(traced.end(), arguments.begin(), arguments.end());
    const outcome result = run_program(strace, launch{traced}, captures);
    const std::string lines = read_file(trace);
    std::filesystem::remove(trace);
    if (result.status != 0 || lines.empty()) {
        why_not = "strace could not trace the run (status " + std::to_string(result.status) + "): " + result.err;
        return std::nullopt;
    }
    return lines;
}

// What is wrong in `trace`, a trace_of_run of a run that replaced a file,
// or "" when nothing is: SIGPIPE and SIGXFSZ are set to be ignored, no
// handler is set for a signal that ends a program from outside, no fsync
// or fdatasync is made, and the asynchronous ending signals (SIGINT and
// SIGTERM among them) are blocked from before the temporary file is made
// to after the rename, then let through again.
inline std::string wrong_in_commit_trace(const std::string& trace) {
    std::string wrong;
    const auto has = [&](const std::string& text) { return trace.find(text) != std::string::npos; };
    for (const char* ignored : {"SIGPIPE", "SIGXFSZ"})
        if (!has(std::string("rt_sigaction(") + ignored + ", {sa_handler=SIG_IGN"))
            wrong += std::string(ignored) + " is not set to be ignored; ";
    for (const char* ending : {"SIGHUP", "SIGINT", "SIGQUIT", "SIGTERM", "SIGUSR1", "SIGALRM", "SIGRTMIN"}) {
        const std::string set = std::string("rt_sigaction(") + ending + ", {sa_handler=";
        for (std::size_t at = trace.find(set); at != std::string::npos; at = trace.find(set, at + 1))
            if (trace.compare(at + set.size(), 7, "SIG_DFL") != 0)
                wrong += std::string("a handler is set for ") + ending + "; ";
    }
    for (const char* durable : {"fsync(", "fdatasync("})
        if (has(durable)) wrong += std::string(durable) + ") is called; ";
    // The lines from the one that blocks to the one that restores the mask.
    const std::size_t blocked = trace.find("rt_sigprocmask(SIG_BLOCK, ");
    const std::size_t made = trace.find("O_TMPFILE");
    const std::size_t renamed = trace.find("rename", made == std::string::npos ? 0 : made);
    const std::size_t restored = trace.find("rt_sigprocmask(SIG_SETMASK, [", blocked == std::string::npos ? 0 : blocked);
    if (blocked == std::string::npos || made == std::string::npos || renamed == std::string::npos ||
        restored == std::string::npos || !(blocked < made && made < renamed && renamed < restored)) {
        wrong += "the mask is not blocked from before the temporary file is made to after the rename; ";
    } else {
        // strace shows a set of more than half the signals as ~[ the rest ].
        const std::size_t open = trace.find('[', blocked);
        const std::string set = trace.substr(open, trace.find(']', open) - open);
        for (const char* name : {"INT", "TERM", "HUP"}) {
            const bool listed = (" " + set.substr(1) + " ").find(std::string(" ") + name + " ") != std::string::npos;
            if (listed == (set.rfind("~", 0) == 0 || trace[open - 1] == '~'))
                wrong += std::string("SIG") + name + " is not blocked; ";
        }
    }
    return wrong;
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
