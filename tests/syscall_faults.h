// Real system call failures on ordinary files, for the end-to-end tests: a
// seccomp filter, installed in the child just before it runs the program,
// makes chosen calls fail with a chosen errno. The kernel answers them, so
// the program meets exactly what a failing disk or file system would give
// it. Filters are kept across execve and cannot be removed, which is why
// only a child that is about to run the program installs one.
//
// A fault that strikes only once, as a read interrupted by a signal is
// (EINTR), needs memory, which a filter has not: its calls go to the
// tests' own process (seccomp's user notification), which fails the first
// and lets the later ones run (fault_supervisor).
#pragma once

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

namespace velmorn::testing {

struct syscall_fault {
    long number;                // a __NR_ constant
    int error;                  // the errno the call fails with
    int argument = -1;          // which argument must match, or -1 for every call
    std::uint32_t value = 0;    // the argument's low 32 bits
    bool only_once = false;     // only the first matching call fails
};

inline bool any_only_once(const std::vector<syscall_fault>& faults) {
    for (const syscall_fault& fault : faults)
        if (fault.only_once) return true;
    return false;
}

// pread64 or read of exactly `count` bytes: the reader's requests differ in
// size, so a count picks out the header, the palette or a row.
inline syscall_fault failing_pread(std::uint32_t count, int error) { return {SYS_pread64, error, 2, count}; }
inline syscall_fault failing_read(std::uint32_t count, int error) { return {SYS_read, error, 2, count}; }
// The first read of `count` bytes is interrupted, as a signal with a
// handler interrupts it; the next, the same read again, runs.
inline syscall_fault read_interrupted_once(std::uint32_t count) { return {SYS_read, EINTR, 2, count, true}; }

// write of exactly `count` bytes: the page image is one write of its size.
inline syscall_fault failing_write(std::uint32_t count, int error) { return {SYS_write, error, 2, count}; }

// One fault for each of `numbers`, the calls that do one thing under the
// names each architecture has.
inline std::vector<syscall_fault> faults_of(std::initializer_list<long> numbers, int error, int argument = -1,
                                            std::uint32_t value = 0) {
    std::vector<syscall_fault> faults;
    for (const long number : numbers) faults.push_back({number, error, argument, value});
    return faults;
}

// The calls that put a file in place or give it a name.
inline syscall_fault failing_linkat(int error) { return {SYS_linkat, error}; }
inline std::vector<syscall_fault> failing_rename(int error) {
    return faults_of({
#ifdef SYS_rename
                         long{SYS_rename},
#endif
#ifdef SYS_renameat
                         long{SYS_renameat},
#endif
#ifdef SYS_renameat2
                         long{SYS_renameat2},
#endif
                     },
                     error);
}
// openat with exactly the flags `flags`, as the nameless temporary file is
// made (O_TMPFILE | O_WRONLY | O_CLOEXEC).
inline syscall_fault failing_openat_with_flags(std::uint32_t flags, int error) {
    return {SYS_openat, error, 2, flags};
}

// close of descriptor `fd` only: a program linked dynamically has its
// loader open and close each library it loads, as descriptor 3.
inline syscall_fault failing_close(int fd, int error) { return {SYS_close, error, 0, static_cast<std::uint32_t>(fd)}; }

// Every stat of a file by its path from the working folder (the fstatat
// family with AT_FDCWD), as stat(2) makes it.
inline std::vector<syscall_fault> failing_stat_by_path(int error) {
    return faults_of({
#ifdef SYS_newfstatat
                         long{SYS_newfstatat},
#endif
#ifdef SYS_fstatat64
                         long{SYS_fstatat64},
#endif
#ifdef SYS_statx
                         long{SYS_statx},
#endif
                     },
                     error, 0, static_cast<std::uint32_t>(AT_FDCWD));
}

// Installs the faults in this process for good. Returns -1 when the
// kernel refuses the filter; else the descriptor on which the calls of
// faults that strike only once are to be answered, or 0 where there are
// none. The filter does not check the architecture: it is installed only
// to run a program built for the tests' own.
inline int install_syscall_faults(const std::vector<syscall_fault>& faults) {
    if (faults.empty()) return 0;
    // The low half of a 64-bit argument lies first on a little-endian machine.
    const std::uint32_t low_half = std::endian::native == std::endian::little ? 0 : 4;
    std::vector<sock_filter> program;
    for (const syscall_fault& fault : faults) {
        const bool by_argument = fault.argument >= 0;
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        // Past the rest of this fault when the call is another one.
        const auto other_call = static_cast<std::uint8_t>(by_argument ? 3 : 1);
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(fault.number), 0, other_call));
        if (by_argument) {
            const auto at = static_cast<std::uint32_t>(offsetof(seccomp_data, args) +
                                                       sizeof(std::uint64_t) * static_cast<std::size_t>(fault.argument) +
                                                       low_half);
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, fault.value, 0, 1));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K,
                                   fault.only_once ? SECCOMP_RET_USER_NOTIF
                                                   : SECCOMP_RET_ERRNO |
                                                         (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    const unsigned long flags = any_only_once(faults) ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0;
    const long installed = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &filter);
    if (installed < 0) return -1;
    return flags != 0 ? static_cast<int>(installed) : 0;
}

// Answers, on the descriptor install_syscall_faults gave, the calls of the
// faults that strike only once: the first matching call of each fails with
// its errno, every later one runs as it is. Runs on a thread of its own
// until the program and all it started have ended.
class fault_supervisor {
public:
    fault_supervisor(int listener, const std::vector<syscall_fault>& faults)
        : listener_(listener), faults_(faults), struck_(faults.size(), false) {
        thread_ = std::thread([this] { answer(); });
    }
    ~fault_supervisor() { finish(); }
    // Waits for the program's end; returns how many calls were failed.
    int finish() {
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        int struck = 0;
        for (const bool each : struck_) struck += each ? 1 : 0;
        return struck;
    }
    fault_supervisor(const fault_supervisor&) = delete;
    fault_supervisor& operator=(const fault_supervisor&) = delete;

private:
    void answer() {
        for (;;) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno == EINTR) continue;
            if ((ready.revents & POLLIN) == 0) return;  // POLLHUP: the program has ended
            seccomp_notif request;
            std::memset(&request, 0, sizeof request);
            if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
                if (errno == EINTR || errno == ENOENT) continue;
                return;
            }
            seccomp_notif_resp response;
            std::memset(&response, 0, sizeof response);
            response.id = request.id;
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            const std::size_t index = fault_of(request.data);
            if (index < faults_.size() && !struck_[index]) {
                struck_[index] = true;
                response.flags = 0;
                response.error = -faults_[index].error;
            }
            ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    }

    // The fault that strikes once whose call `call` is, or faults_.size().
    std::size_t fault_of(const seccomp_data& call) const {
        for (std::size_t i = 0; i < faults_.size(); ++i) {
            const syscall_fault& fault = faults_[i];
            if (!fault.only_once || call.nr != fault.number) continue;
            if (fault.argument < 0 ||
                static_cast<std::uint32_t>(call.args[static_cast<std::size_t>(fault.argument)]) == fault.value)
                return i;
        }
        return faults_.size();
    }

    int listener_;
    std::vector<syscall_fault> faults_;
    std::vector<bool> struck_;
    std::thread thread_;
};

}  // namespace velmorn::testing
