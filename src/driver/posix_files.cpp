#include "driver/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// What the signal handler may touch: the temporary file's path, in a fixed
// buffer filled before it is armed, the file it named when it was made,
// and whether a write of the program's own is under way.
char pending_temporary[path_room];
dev_t pending_device = 0;
ino_t pending_inode = 0;
volatile std::sig_atomic_t temporary_armed = 0;
volatile std::sig_atomic_t own_write_under_way = 0;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Removes the temporary file, but only while its path still names the
// file this program made: nothing another program put there is removed.
// Async-signal-safe: lstat and unlink.
void remove_pending_temporary() {
    struct stat status {};
    if (::lstat(pending_temporary, &status) == 0 && status.st_dev == pending_device && status.st_ino == pending_inode)
        ::unlink(pending_temporary);
}

// Only async-signal-safe calls: lstat, unlink, sigaction, raise. The signal is
// blocked while its handler runs, so the raised one is taken, by the
// default action, as the handler returns.
extern "C" void remove_temporary_and_end(int signal_number) {
    if (signal_number == SIGPIPE && own_write_under_way != 0) return;
    if (temporary_armed != 0) remove_pending_temporary();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

// Holds the ending signals back while the temporary file is made or
// removed and its path armed or disarmed, so that the handler never meets
// a file made but not yet armed, nor a path disarmed too late. A signal
// that came meanwhile is taken when they are let through again.
class ending_signals_held {
public:
    ending_signals_held() {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal_number : ending_signals) sigaddset(&ending, signal_number);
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

// Linux's own bound on symlinks followed in one lookup.
constexpr int most_symlinks_followed = 40;

// Puts into `target` the path that `path` leads to with every symlink of
// its last component followed; a dangling symlink leads to the path it
// names. Returns 0, or ELOOP, ENAMETOOLONG or the errno of readlink.
int follow_symlinks(const char* path, std::array<char, path_room>& target) {
    if (const int error = join_path(target, {path}); error != 0) return error;
    for (int hop = 0; hop < most_symlinks_followed; ++hop) {
        struct stat status {};
        if (::lstat(target.data(), &status) != 0 || !S_ISLNK(status.st_mode)) return 0;
        std::array<char, path_room> link{};
        const ssize_t length = ::readlink(target.data(), link.data(), link.size() - 1);
        if (length < 0) return errno;
        const std::string_view named(link.data(), static_cast<std::size_t>(length));
        const std::array<char, path_room> from = target;
        const int error = !named.empty() && named.front() == '/'
                              ? join_path(target, {named})
                              : join_path(target, {folder_of(from.data()), "/", named});
        if (error != 0) return error;
    }
    return ELOOP;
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
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    action.sa_flags = SA_RESTART;
    // One ending signal at a time: a second waits for the first to end the
    // program.
    sigemptyset(&action.sa_mask);
    for (const int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : ending_signals) {
        struct sigaction inherited {};
        if (::sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        ::sigaction(signal_number, &action, nullptr);
    }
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
    // O_PATH opens neither for reading nor for writing: a FIFO does not
    // wait, and a file the user may not read is still found.
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    target.exists = true;
    const int error = ::fstat(fd, &target.status) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

int may_replace(const char* path, const output_target& target) {
    if (!target.exists || !S_ISREG(target.status.st_mode)) return 0;
    return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int output_file::open(const char* path, const output_target& target) {
    abandon();
    temporary_failed_ = false;
    replacing_ = target.replaced();
    if (!replacing_) {
        fd_ = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        return fd_ >= 0 ? 0 : errno;
    }
    if (const int error = follow_symlinks(path, target_); error != 0) return error;
    keep_owner_ = target.exists;
    mode_ = target.exists ? target.status.st_mode & 07777 : creation_mode();
    owner_ = target.status.st_uid;
    group_ = target.status.st_gid;
    return open_temporary();
}

int output_file::open_temporary() {
    int error = join_path(folder_, {folder_of(target_.data())});
    std::array<char, path_room> name{};
    if (error == 0) error = join_path(name, {folder_.data(), "/", temporary_prefix_, "XXXXXX"});
    if (error == 0) {
        const ending_signals_held held;
        std::memcpy(pending_temporary, name.data(), name.size());
        fd_ = ::mkostemp(pending_temporary, O_CLOEXEC);
        // The file held, known by its descriptor: another program may
        // already have put its own file at the name. Only where fstat
        // fails is the name asked, just after the file was made.
        struct stat made {};
        if (fd_ < 0) {
            error = errno;
        } else if (::fstat(fd_, &made) != 0 && ::lstat(pending_temporary, &made) != 0) {
            // Made but unknown: removed again at once, while surely ours.
            error = errno;
            ::unlink(pending_temporary);
            ::close(fd_);
            fd_ = -1;
        } else {
            pending_device = made.st_dev;
            pending_inode = made.st_ino;
        }
        temporary_armed = fd_ >= 0 ? 1 : 0;
    }
    temporary_failed_ = error != 0;
    return error;
}

int output_file::commit(const void* bytes, std::size_t length, close_function close_file) {
    if (fd_ < 0) return EBADF;
    if (replacing_) return finish_temporary(bytes, length, close_file);
    int error = write_fully(fd_, bytes, length);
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
    const ending_signals_held held;
    if (error == 0 && std::rename(pending_temporary, target_.data()) != 0) error = errno;
    if (error != 0) remove_pending_temporary();
    temporary_armed = 0;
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
}

}  // namespace velmorn
