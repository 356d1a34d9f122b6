// Real system call failures on ordinary files, for the end-to-end tests: a
// seccomp filter, installed in the child just before it runs the program,
// makes chosen calls fail with a chosen errno. The kernel answers them, so
// the program meets exactly what a failing disk or file system would give
// it. Filters are kept across execve and cannot be removed, which is why
// only a child that is about to run the program installs one.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmorn::testing {

struct syscall_fault {
    long number;                // a __NR_ constant
    int error;                  // the errno the call fails with
    int argument = -1;          // which argument must match, or -1 for every call
    std::uint32_t value = 0;    // the argument's low 32 bits
};

// pread64 or read of exactly `count` bytes: the reader's requests differ in
// size, so a count picks out the header, the palette or a row.
inline syscall_fault failing_pread(std::uint32_t count, int error) { return {SYS_pread64, error, 2, count}; }
inline syscall_fault failing_read(std::uint32_t count, int error) { return {SYS_read, error, 2, count}; }

// close of descriptor `fd` only: a program linked dynamically has its
// loader open and close each library it loads, as descriptor 3.
inline syscall_fault failing_close(int fd, int error) { return {SYS_close, error, 0, static_cast<std::uint32_t>(fd)}; }

// Every fsync, which only a program that makes its file durable calls.
inline syscall_fault failing_fsync(int error) { return {SYS_fsync, error}; }

// Every call that tells the identity of the file open as descriptor `fd`.
// Only that descriptor: a program linked dynamically needs fstat of the
// libraries it loads.
inline std::vector<syscall_fault> failing_fstat(int fd, int error) {
    std::vector<syscall_fault> faults;
    for (const long number : {
#ifdef SYS_fstat
             long{SYS_fstat},
#endif
#ifdef SYS_newfstatat
             long{SYS_newfstatat},
#endif
#ifdef SYS_fstat64
             long{SYS_fstat64},
#endif
#ifdef SYS_fstatat64
             long{SYS_fstatat64},
#endif
#ifdef SYS_statx
             long{SYS_statx},
#endif
         })
        faults.push_back({number, error, 0, static_cast<std::uint32_t>(fd)});
    return faults;
}

// Installs the faults in this process for good. Returns false when the
// kernel refuses the filter. The filter does not check the architecture:
// it is installed only to run a program built for the tests' own.
inline bool install_syscall_faults(const std::vector<syscall_fault>& faults) {
    if (faults.empty()) return true;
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
                                   SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(fault.error) & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace velmorn::testing
