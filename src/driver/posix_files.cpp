#include "driver/posix_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/vfs.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace velmorn {
namespace {

// The longest name of a file in a folder, the terminating zero included.
constexpr std::size_t name_room = 256;

// What the signal handler may touch: the temporary file's folder, held
// open, and its name there, in a fixed buffer filled before it is armed;
// the file it named when it was made; and whether a write of the
// program's own is under way.
char pending_name[name_room];
int pending_folder = -1;
dev_t pending_device = 0;
ino_t pending_inode = 0;
volatile std::sig_atomic_t temporary_armed = 0;
volatile std::sig_atomic_t own_write_under_way = 0;

// Every signal whose default action ends the process and that can be
// caught, but SIGXFSZ, which is ignored; and the real-time signals, which
// end it too. Those that dump core by default still do, as the handler
// ends the process by the signal's default action.
constexpr int ending_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Calls `act` with each ending signal, the real-time ones included.
template <typename Act>
void for_each_ending_signal(Act act) {
    for (const int signal_number : ending_signals) act(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) act(signal_number);
}

sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for_each_ending_signal([&](int signal_number) { sigaddset(&set, signal_number); });
    return set;
}

// Removes the temporary file, but only while its name still names the
// file this program made: nothing another program put there is removed.
// By the folder held open, so that a folder renamed meanwhile loses it
// too. Async-signal-safe: fstatat and unlinkat.
void remove_pending_temporary() {
    struct stat status {};
    if (::fstatat(pending_folder, pending_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        status.st_dev == pending_device && status.st_ino == pending_inode)
        ::unlinkat(pending_folder, pending_name, 0);
}

// Only async-signal-safe calls: fstatat, unlinkat, sigaction, raise. The
// signal is blocked while its handler runs, so the raised one is taken, by
// the default action, as the handler returns.
extern "C" void remove_temporary_and_end(int signal_number) {
    if (signal_number == SIGPIPE && own_write_under_way != 0) return;
    if (temporary_armed != 0) remove_pending_temporary();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

// Has `signal_number` end the program by remove_temporary_and_end, when
// it is at its default action: one ignored from the start stays ignored,
// and a handler that a runtime set before main (a sanitizer's, for
// SIGSEGV) stays in place.
void catch_ending_signal(int signal_number) {
    struct sigaction inherited {};
    if (::sigaction(signal_number, nullptr, &inherited) != 0 || (inherited.sa_flags & SA_SIGINFO) != 0 ||
        inherited.sa_handler != SIG_DFL)
        return;
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    action.sa_flags = SA_RESTART;
    // One ending signal at a time: a second waits for the first to end the
    // program.
    action.sa_mask = ending_signal_set();
    ::sigaction(signal_number, &action, nullptr);
}

// Catches every ending signal, the first time a temporary file is made: a
// run that makes none (velmorn without an rnz path) spends no system call
// on them.
void catch_all_ending_signals() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    for_each_ending_signal(catch_ending_signal);
}

// Holds the ending signals back while the temporary file is made or
// removed and its name armed or disarmed, so that the handler never meets
// a file made but not yet armed, nor a name disarmed too late. A signal
// that came meanwhile is taken when they are let through again.
class ending_signals_held {
public:
    ending_signals_held() {
        const sigset_t ending = ending_signal_set();
        ::sigprocmask(SIG_BLOCK, &ending, &saved_);
    }
    ~ending_signals_held() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    ending_signals_held(const ending_signals_held&) = delete;
    ending_signals_held& operator=(const ending_signals_held&) = delete;

private:
    sigset_t saved_;
};

// The identity in `status`, when `stat_result`, the result of the stat
// that filled it, is 0. Returns 0, or the errno of the failed stat.
int identity_from(int stat_result, const struct stat& status, file_identity& identity) {
    if (stat_result != 0) return errno;
    identity = {status.st_dev, status.st_ino};
    return 0;
}

// Copies the pieces into `out` as one string. Returns 0, or ENAMETOOLONG
// when they do not fit.
int join_path(std::array<char, path_room>& out, std::initializer_list<std::string_view> pieces) {
    std::size_t length = 0;
    for (const std::string_view piece : pieces) {
        if (piece.size() >= out.size() - length) return ENAMETOOLONG;
        piece.copy(out.data() + length, piece.size());
        length += piece.size();
    }
    out[length] = '\0';
    return 0;
}

// The folder part of `path`: up to its last slash, "/" for a file at the
// root and "." for a name without one.
std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

// `path` up to and with its last slash; nothing for a name without one.
std::string_view folder_prefix_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// The name after the last slash of `path`.
std::string_view base_name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the symlink at `path` (itself, not what it leads to) lies in
// the proc file system.
bool lies_in_proc(const char* path) {
    const int fd = ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct statfs system {};
    const bool in_proc = ::fstatfs(fd, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
    ::close(fd);
    return in_proc;
}

// Linux's own bound on symlinks followed in one lookup: a chain of 40 is
// followed, one of 41 is not.
constexpr int most_symlinks_followed = 40;

// Puts into `target` the path that `path` leads to with every symlink of
// its last component followed as its text reads; a dangling symlink leads
// to the path it names. A relative link is taken from the folder of the
// link as the path gives it ("a/link" to "b/x" gives "a/b/x", "link" to
// "b/x" gives "b/x"). Returns 0, or ELOOP, ENAMETOOLONG or the errno of
// readlink. `through_proc` tells whether a link followed lies in /proc:
// a magic link, as /dev/stdout and /dev/fd/N lead to.
int follow_symlinks(const char* path, std::array<char, path_room>& target, bool& through_proc) {
    through_proc = false;
    if (const int error = join_path(target, {path}); error != 0) return error;
    for (int followed = 0;; ++followed) {
        struct stat status {};
        if (::lstat(target.data(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
        if (followed == most_symlinks_followed) return ELOOP;
        through_proc = through_proc || lies_in_proc(target.data());
        std::array<char, path_room> link{};
        const ssize_t length = ::readlink(target.data(), link.data(), link.size() - 1);
        if (length < 0) return errno;
        const std::string_view named(link.data(), static_cast<std::size_t>(length));
        const std::array<char, path_room> from = target;
        const int error = !named.empty() && named.front() == '/'
                              ? join_path(target, {named})
                              : join_path(target, {folder_prefix_of(from.data()), named});
        if (error != 0) return error;
    }
}

// Fills `letters` with `count` (at most 16) letters and digits that
// another program cannot foresee, for a temporary file's name.
void fill_random_letters(char* letters, std::size_t count) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[16] = {};
    if (count > sizeof random) count = sizeof random;
    if (::getrandom(random, count, GRND_NONBLOCK) != static_cast<ssize_t>(count)) {
        // No entropy to be had at once: the time and the process, mixed.
        // O_EXCL keeps the name safe whatever it is.
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) ^
                              (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                              (static_cast<std::uint64_t>(::getpid()) << 20);
        for (std::size_t i = 0; i < count; ++i) {
            mixed = mixed * 6364136223846793005u + 1442695040888963407u;
            random[i] = static_cast<std::uint8_t>(mixed >> 56);
        }
    }
    for (std::size_t i = 0; i < count; ++i) letters[i] = alphabet[random[i] % alphabet.size()];
}

// 0666 less the umask, as open would give a new file.
mode_t creation_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

int write_fully(int fd, const void* bytes, std::size_t length) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    own_write_under_way = 1;
    int error = 0;
    while (length > 0) {
        const ssize_t put = ::write(fd, next, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = put < 0 ? errno : EIO;
            break;
        }
        next += put;
        length -= static_cast<std::size_t>(put);
    }
    own_write_under_way = 0;
    return error;
}

int read_fully(int fd, void* bytes, std::size_t length, std::size_t& delivered) {
    auto* next = static_cast<std::uint8_t*>(bytes);
    delivered = 0;
    while (delivered < length) {
        const ssize_t got = ::read(fd, next + delivered, length - delivered);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        delivered += static_cast<std::size_t>(got);
    }
    return 0;
}

void stderr_text::write_text(const char* text, std::size_t length) { write_fully(STDERR_FILENO, text, length); }

int identity_of(int fd, file_identity& identity) {
    struct stat status {};
    return identity_from(::fstat(fd, &status), status, identity);
}

int identity_of(const char* path, file_identity& identity) {
    struct stat status {};
    return identity_from(::stat(path, &status), status, identity);
}

int identity_of_entry(const char* path, file_identity& identity) {
    struct stat status {};
    return identity_from(::lstat(path, &status), status, identity);
}

bool is_where_stream_goes(const struct stat& status, int stream) {
    file_identity stream_file;
    if (identity_of(stream, stream_file) != 0 || stream_file != file_identity{status.st_dev, status.st_ino})
        return false;
    struct stat null_device {};
    return !(S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
             status.st_rdev == null_device.st_rdev);
}

void end_with_signals_removing_temporary_files() {
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGPIPE at once: a write of the program's own into a closed pipe,
    // standard output's too, fails with EPIPE rather than ending it. The
    // other ending signals are caught once a temporary file is made.
    catch_ending_signal(SIGPIPE);
}

bool guard_standard_descriptors() {
    bool stdout_open = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) stdout_open = false;
        // open() takes the lowest free descriptor, which is this one.
        const int placeholder = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (placeholder != fd && placeholder >= 0) ::close(placeholder);
    }
    return stdout_open;
}

int inspect_output(const char* path, output_target& target) {
    target = {};
    // No file has an empty name: refused here, when the path is opened,
    // rather than found out by the rename at the end of the run.
    if (path[0] == '\0') return ENOENT;
    // O_PATH opens neither for reading nor for writing: a FIFO does not
    // wait, and a file the user may not read is still found.
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) return errno;
    if (fd >= 0) {
        target.exists = true;
        const int error = ::fstat(fd, &target.status) == 0 ? 0 : errno;
        ::close(fd);
        if (error != 0) return error;
    }
    if (target.exists && !S_ISREG(target.status.st_mode)) return 0;
    bool through_proc = false;
    target.resolve_error = follow_symlinks(path, target.resolved, through_proc);
    if (target.exists && target.resolve_error == 0) {
        // What the text leads to must be the file the kernel found, and
        // that file must have a name. A magic link's text is no path: it
        // names what a descriptor holds, and a file replaced under that
        // descriptor would take the holder's later writes with it.
        file_identity named;
        target.path_names_it = !through_proc && target.status.st_nlink > 0 &&
                               identity_of(target.resolved.data(), named) == 0 && named == target.identity();
    }
    return 0;
}

int may_replace(const char* path, const output_target& target) {
    if (!target.exists || !S_ISREG(target.status.st_mode)) return 0;
    return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool is_kept_by_sticky_folder(const output_target& target) {
    if (!target.exists || !target.replaced()) return false;
    const uid_t user = ::geteuid();
    if (user == 0 || target.status.st_uid == user) return false;
    std::array<char, path_room> folder{};
    struct stat folder_status {};
    if (join_path(folder, {folder_of(target.resolved.data())}) != 0 || ::stat(folder.data(), &folder_status) != 0)
        return false;
    return (folder_status.st_mode & S_ISVTX) != 0 && folder_status.st_uid != user;
}

bool begins_as_bitmap(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    char start[2] = {};
    const bool bitmap = ::pread(fd, start, sizeof start, 0) == 2 && start[0] == 'B' && start[1] == 'M';
    ::close(fd);
    return bitmap;
}

int output_file::open(const char* path, const output_target& target) {
    abandon();
    temporary_failed_ = false;
    replacing_ = target.replaced();
    if (!replacing_) {
        fd_ = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        // A file reached only through a magic link is written from its
        // start and cut to the new length, as a shell's > would leave it.
        in_place_file_ = target.exists && S_ISREG(target.status.st_mode);
        return fd_ >= 0 ? 0 : errno;
    }
    if (target.resolve_error != 0) return target.resolve_error;
    target_ = target.resolved;
    keep_owner_ = target.exists;
    mode_ = target.exists ? target.status.st_mode & 07777 : creation_mode();
    owner_ = target.status.st_uid;
    group_ = target.status.st_gid;
    return open_temporary();
}

int output_file::open_temporary() {
    int error = join_path(folder_, {folder_of(target_.data())});
    if (error == 0) {
        // The folder held open: the temporary file is made, renamed and
        // removed in it, wherever it is moved meanwhile.
        folder_fd_ = ::open(folder_.data(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder_fd_ < 0) error = errno;
    }
    const std::string_view prefix = temporary_prefix_;
    if (error == 0 && prefix.size() + random_letters >= name_room) error = ENAMETOOLONG;
    if (error == 0) error = make_temporary(prefix);
    if (error != 0 && folder_fd_ >= 0) {
        ::close(folder_fd_);
        folder_fd_ = -1;
    }
    temporary_failed_ = error != 0;
    return error;
}

int output_file::make_temporary(std::string_view prefix) {
    catch_all_ending_signals();
    const ending_signals_held held;
    std::array<char, name_room> name{};
    prefix.copy(name.data(), prefix.size());
    // A name another program took meanwhile is passed over for another.
    constexpr int most_tries = 100;
    int error = EEXIST;
    for (int attempt = 0; attempt < most_tries && error == EEXIST; ++attempt) {
        fill_random_letters(name.data() + prefix.size(), random_letters);
        fd_ = ::openat(folder_fd_, name.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        error = fd_ >= 0 ? 0 : errno;
    }
    if (error != 0) return error;
    // The file held, known by its descriptor: another program may already
    // have put its own file at the name. Only where fstat fails is the name
    // asked, just after the file was made.
    struct stat made {};
    if (::fstat(fd_, &made) != 0 && ::fstatat(folder_fd_, name.data(), &made, AT_SYMLINK_NOFOLLOW) != 0) {
        // Made but unknown: removed again at once, while surely ours.
        error = errno;
        ::unlinkat(folder_fd_, name.data(), 0);
        ::close(fd_);
        fd_ = -1;
        return error;
    }
    std::memcpy(pending_name, name.data(), name.size());
    pending_folder = folder_fd_;
    pending_device = made.st_dev;
    pending_inode = made.st_ino;
    temporary_armed = 1;
    return 0;
}

int output_file::commit(const void* bytes, std::size_t length, close_function close_file) {
    if (fd_ < 0) return EBADF;
    if (replacing_) return finish_temporary(bytes, length, close_file);
    int error = write_fully(fd_, bytes, length);
    if (error == 0 && in_place_file_ && ::ftruncate(fd_, static_cast<off_t>(length)) != 0) error = errno;
    if (close_file(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    return error;
}

int output_file::finish_temporary(const void* bytes, std::size_t length, close_function close_file) {
    mode_t mode = mode_;
    // The owner is kept where the process may give the file away; where
    // not, the file is the caller's, as with any program that replaces a
    // file, and a set-user or set-group bit is not handed to the caller.
    const bool own = owner_ == ::geteuid() && group_ == ::getegid();
    if (keep_owner_ && !own && ::fchown(fd_, owner_, group_) != 0) mode &= ~mode_t{S_ISUID | S_ISGID};
    int error = ::fchmod(fd_, mode) != 0 ? errno : 0;
    if (error == 0) error = write_fully(fd_, bytes, length);
    if (error == 0 && ::fsync(fd_) != 0) error = errno;
    if (close_file(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    {
        const ending_signals_held held;
        const std::string_view target_name = base_name_of(target_.data());
        std::array<char, name_room> name{};
        if (error == 0 && (target_name.size() >= name.size()))
            error = ENAMETOOLONG;
        if (error == 0) {
            target_name.copy(name.data(), target_name.size());
            // Into the folder held, the one the temporary file is in, also
            // when it has moved since the path was opened.
            if (::renameat(folder_fd_, pending_name, folder_fd_, name.data()) != 0) error = errno;
        }
        if (error != 0) remove_pending_temporary();
        temporary_armed = 0;
    }
    close_folder();
    return error;
}

void output_file::abandon() {
    if (fd_ < 0) return;
    if (replacing_) {
        const ending_signals_held held;
        remove_pending_temporary();
        temporary_armed = 0;
    }
    ::close(fd_);
    fd_ = -1;
    close_folder();
}

void output_file::close_folder() {
    if (folder_fd_ < 0) return;
    ::close(folder_fd_);
    folder_fd_ = -1;
}

}  // namespace velmorn
