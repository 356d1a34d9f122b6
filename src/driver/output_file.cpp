#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace velmorn {
namespace {

// The extended attribute that holds a file's access ACL.
constexpr const char* access_acl = "system.posix_acl_access";

// Whether an errno of an extended attribute call means that the file has
// no ACL: none is set, or the file system keeps none.
bool means_no_acl(int error) { return error == ENODATA || error == EOPNOTSUPP; }

// The signals that can come from outside at any moment and end a program
// by their default action: held back while the page image is committed,
// so that one that comes then ends the program only once the path holds a
// whole file and no temporary file is left. The faults a program's own
// code raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) are not,
// so that they reach the program, or a sanitizer, at once; SIGPIPE and
// SIGXFSZ are ignored throughout.
sigset_t asynchronous_ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU,
                                    SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
                                    SIGSTKFLT,
#endif
#ifdef SIGPWR
                                    SIGPWR,
#endif
         })
        sigaddset(&set, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) sigaddset(&set, signal_number);
    return set;
}

// Holds those signals back for as long as it lives.
class ending_signals_held {
public:
    ending_signals_held() {
        const sigset_t held = asynchronous_ending_signals();
        ::sigprocmask(SIG_BLOCK, &held, &saved_);
    }
    ~ending_signals_held() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    ending_signals_held(const ending_signals_held&) = delete;
    ending_signals_held& operator=(const ending_signals_held&) = delete;

private:
    sigset_t saved_;
};

// Fills `letters` with `count` (at most 16) letters and digits that
// another program cannot foresee, for a temporary file's name.
void fill_random_letters(char* letters, std::size_t count) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[16] = {};
    if (count > sizeof random) count = sizeof random;
    if (::getrandom(random, count, GRND_NONBLOCK) != static_cast<ssize_t>(count)) {
        // No entropy to be had at once: the time and the process, mixed.
        // O_EXCL and linkat keep the name safe whatever it is.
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

// The room first offered for an access ACL: some sixty entries, more than
// any but a rare file has. The kernel allocates and clears as much room
// as it is offered, so offering all of `room` every time would cost each
// run that replaces a file some microseconds.
constexpr std::size_t usual_acl_room = 512;

// Reads the access ACL of the file at `path` into `acl`, which has `room`
// bytes, as getxattr does: returns its length, or -1 with errno set.
ssize_t read_access_acl(const char* path, char* acl, std::size_t room) {
    const ssize_t length = ::getxattr(path, access_acl, acl, std::min(room, usual_acl_room));
    if (length >= 0 || errno != ERANGE || room <= usual_acl_room) return length;
    return ::getxattr(path, access_acl, acl, room);
}

// Removes the access ACL that a default ACL of the folder gave the new
// file open as `fd`, where it got one. Returns 0 or the errno. Asked
// first, as most folders have no default ACL: removing an ACL that is not
// there is still a change of the file that ext4 journals.
int remove_inherited_acl(int fd) {
    if (::fgetxattr(fd, access_acl, nullptr, 0) < 0) return means_no_acl(errno) ? 0 : errno;
    return ::fremovexattr(fd, access_acl) == 0 || means_no_acl(errno) ? 0 : errno;
}

commit_outcome system_failure(int error) { return {commit_failure::system, error}; }

// Names tried for a temporary file, each passed over when another program
// has taken it.
constexpr int most_name_tries = 100;

}  // namespace

std::string_view commit_failure_words(const commit_outcome& outcome) {
    switch (outcome.failure) {
        case commit_failure::none:
            return {};
        case commit_failure::system:
            return std::strerror(outcome.error);
        case commit_failure::temporary_replaced:
            return "another program put a file of its own in place of the temporary file, and the path keeps what "
                   "it held";
        case commit_failure::path_replaced:
            return "the path now holds another file, which another program put there as it was written";
        case commit_failure::append_only_folder:
            return "the folder is append-only, where a file can be made but neither renamed nor removed, and the "
                   "file could not be linked at the path whole";
    }
    return {};
}

output_check output_file::open(const char* path, output_target&& target) {
    abandon();
    if (target.in_place) {
        output_check check;
        in_place_.reset(open_in_place(path, target, check));
        in_place_regular_ = S_ISREG(target.status.st_mode);
        return check;
    }
    replacing_ = target.exists;
    mode_ = target.status.st_mode & 07777;
    owner_ = target.status.st_uid;
    group_ = target.status.st_gid;
    acl_length_ = 0;
    if (replacing_) {
        const ssize_t length = read_access_acl(path, acl_.data(), acl_.size());
        if (length < 0 && !means_no_acl(errno)) return {output_refusal::cannot_create, errno};
        acl_length_ = length > 0 ? static_cast<std::size_t>(length) : 0;
    }
    target_name_ = target.name;
    append_only_ = target.append_only;
    folder_ = std::move(target.folder);
    return {};
}

commit_outcome output_file::commit(const void* bytes, std::size_t length, close_function close_file,
                                   commit_seam seam) {
    if (in_place_.is_open()) return commit_in_place(bytes, length, close_file);
    if (!folder_.is_open()) return system_failure(EBADF);
    commit_outcome outcome;
    {
        const ending_signals_held held;
        outcome = commit_by_rename(bytes, length, close_file, seam);
    }
    folder_.reset();
    return outcome;
}

commit_outcome output_file::commit_in_place(const void* bytes, std::size_t length, close_function close_file) {
    int error = write_fully(in_place_.get(), bytes, length);
    // A file reached only through a magic link is written from its start
    // and cut to the new length, as a shell's > would leave it.
    if (error == 0 && in_place_regular_ && ::ftruncate(in_place_.get(), static_cast<off_t>(length)) != 0)
        error = errno;
    if (close_file(in_place_.release()) != 0 && error == 0) error = errno;
    return error == 0 ? commit_outcome{} : system_failure(error);
}

// Runs with the ending signals held. Whatever fails, no temporary file of
// the program's own is left when it returns.
commit_outcome output_file::commit_by_rename(const void* bytes, std::size_t length, close_function close_file,
                                             commit_seam seam) {
    temporary_name_[0] = '\0';
    bool nameless = false;
    int error = make_temporary(nameless);
    if (append_only_ && (error == EOPNOTSUPP || error == EISDIR)) return {commit_failure::append_only_folder, 0};
    if (error == 0) error = fill_temporary(bytes, length);
    bool linked_at_path = false;
    if (error == 0 && nameless) {
        // A file that replaces another never takes its name this way.
        const int link_error = replacing_ ? EEXIST : link_as_target();
        linked_at_path = link_error == 0;
        if (append_only_ && !linked_at_path) {
            // No name of its own there, which could not be removed again:
            // the nameless file goes with its descriptor. A name taken
            // since the check is another's file, which stays.
            temporary_.reset();
            if (link_error == ENOENT || link_error == EPERM) return {commit_failure::append_only_folder, 0};
            return system_failure(link_error);
        }
        if (!linked_at_path) error = give_name();
        if (error == ENOENT || error == EPERM) {
            // No way to link it here: the bytes go to a named file instead.
            temporary_.reset();
            error = make_named_temporary();
            if (error == 0) error = fill_temporary(bytes, length);
        }
    }
    // Closed before the rename: a file system that reports a failed write
    // only at close must not have the file renamed onto the path.
    if (temporary_.is_open() && close_file(temporary_.release()) != 0 && error == 0) error = errno;
    if (linked_at_path) {
        if (error != 0) {
            // The file is at the path already, and only there (where the
            // folder is append-only, it stays).
            if (name_leads_to_own_file(target_name_.data())) ::unlinkat(folder_.get(), target_name_.data(), 0);
            return system_failure(error);
        }
        return name_leads_to_own_file(target_name_.data()) ? commit_outcome{}
                                                           : commit_outcome{commit_failure::path_replaced, 0};
    }
    if (error != 0) {
        remove_temporary();
        return system_failure(error);
    }
    if (seam != nullptr) seam(folder_.get(), temporary_name_.data(), commit_stage::named);
    if (!name_leads_to_own_file(temporary_name_.data())) return {commit_failure::temporary_replaced, 0};
    if (seam != nullptr) seam(folder_.get(), temporary_name_.data(), commit_stage::checked);
    if (::renameat(folder_.get(), temporary_name_.data(), folder_.get(), target_name_.data()) != 0) {
        error = errno;
        remove_temporary();
        return system_failure(error);
    }
    if (!name_leads_to_own_file(target_name_.data())) return {commit_failure::path_replaced, 0};
    return {};
}

// Writes the bytes into the temporary file and, where it replaces a file,
// gives it that file's access.
int output_file::fill_temporary(const void* bytes, std::size_t length) {
    const int error = write_fully(temporary_.get(), bytes, length);
    return error == 0 && replacing_ ? give_old_access() : error;
}

// Makes the temporary file in the held folder: nameless where the file
// system can (`nameless` tells), else under a name of its own. A file that
// replaces another is made 0600 and given its access later; a new one
// 0666, to take the umask or the folder's default ACL as any new file
// does. Returns 0 or the errno of the failure.
int output_file::make_temporary(bool& nameless) {
    const mode_t mode = replacing_ ? 0600 : 0666;
    temporary_.reset(::openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    nameless = temporary_.is_open();
    if (!nameless) {
        // A file system without O_TMPFILE refuses it so; anything else is
        // a failure of its own. An append-only folder takes no named one.
        if ((errno != EOPNOTSUPP && errno != EISDIR) || append_only_) return errno;
        return make_named_temporary();
    }
    struct stat made {};
    if (::fstat(temporary_.get(), &made) != 0) return errno;
    temporary_identity_ = {made.st_dev, made.st_ino};
    return 0;
}

int output_file::make_named_temporary() {
    const mode_t mode = replacing_ ? 0600 : 0666;
    const int error = take_a_free_name([&](const char* name) {
        temporary_.reset(::openat(folder_.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
        return temporary_.is_open() ? 0 : errno;
    });
    if (error != 0) return error;
    // Known by its descriptor, so that only this very file is ever removed.
    struct stat made {};
    if (::fstat(temporary_.get(), &made) == 0) {
        temporary_identity_ = {made.st_dev, made.st_ino};
        return 0;
    }
    // Made but unknown: removed again at once, while surely ours.
    const int unknown = errno;
    ::unlinkat(folder_.get(), temporary_name_.data(), 0);
    temporary_name_[0] = '\0';
    temporary_.reset();
    return unknown;
}

// Gives `take` (which makes or links a file under the name it is handed
// and returns 0 or the errno) names of the prefix and letters that another
// program cannot foresee, until one is not taken already; the name it
// took becomes the temporary file's. Returns 0 or the last errno.
template <typename Take>
int output_file::take_a_free_name(Take take) {
    const std::string_view prefix = temporary_prefix_;
    if (prefix.size() + random_letters >= temporary_name_.size()) return ENAMETOOLONG;
    std::array<char, name_room> name{};
    std::copy_n(prefix.data(), prefix.size(), name.data());
    int error = EEXIST;
    for (int attempt = 0; attempt < most_name_tries && error == EEXIST; ++attempt) {
        fill_random_letters(name.data() + prefix.size(), random_letters);
        error = take(name.data());
    }
    if (error == 0) temporary_name_ = name;
    return error;
}

// Links the nameless temporary file into the held folder as `name`: by
// the descriptor itself, which kernels before 6.10 allow only with
// CAP_DAC_READ_SEARCH, or else by its /proc name, whose lookup costs a
// fresh process more. Returns 0 or the errno; ENOENT or EPERM where
// neither can be had.
int output_file::link_nameless(const char* name) {
    if (::linkat(temporary_.get(), "", folder_.get(), name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    std::array<char, 32> by_proc{};
    std::snprintf(by_proc.data(), by_proc.size(), "/proc/self/fd/%d", temporary_.get());
    return ::linkat(AT_FDCWD, by_proc.data(), folder_.get(), name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A new file: the nameless file linked as the target itself, whole at
// once, where nothing has taken the name since it was checked. Returns 0
// or the errno; EEXIST where the name has been taken.
int output_file::link_as_target() { return link_nameless(target_name_.data()); }

// Links the nameless temporary file into the held folder under a name of
// its own, just before the rename: only between the two can a run that is
// killed leave it behind. Where the file system writes the data of a file
// renamed over another only at the rename (ext4 does), its writing back is
// started first, with no wait: a rename in that writing can be cut short
// by SIGKILL, which would leave the name behind. Returns 0 or the errno;
// ENOENT or EPERM where it cannot be linked at all, and the bytes go to a
// named temporary file instead.
int output_file::give_name() {
    ::sync_file_range(temporary_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return take_a_free_name([&](const char* name) { return link_nameless(name); });
}

// Gives the temporary file the access of the file it replaces: the old
// ACL, or none where the old file had none (a default ACL of the folder
// gave the temporary file one), then the owner, then the mode, which the
// ACL's own entries agree with.
int output_file::give_old_access() {
    const int fd = temporary_.get();
    if (acl_length_ > 0) {
        if (::fsetxattr(fd, access_acl, acl_.data(), acl_length_, 0) != 0) return errno;
    } else if (const int error = remove_inherited_acl(fd); error != 0) {
        return error;
    }
    mode_t mode = mode_;
    // The owner is kept where the process may give the file away; where
    // not, the file is the caller's, as with any program that replaces a
    // file, and a set-user or set-group bit is not handed to the caller.
    const bool own = owner_ == ::geteuid() && group_ == ::getegid();
    if (!own && ::fchown(fd, owner_, group_) != 0) mode &= ~mode_t{S_ISUID | S_ISGID};
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Whether `name` in the held folder is the program's own temporary file.
bool output_file::name_leads_to_own_file(const char* name) const {
    struct stat status {};
    return ::fstatat(folder_.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           file_identity{status.st_dev, status.st_ino} == temporary_identity_;
}

// Removes the temporary file's name, but only while it names the file this
// program made: nothing another program put there is removed. A nameless
// one goes with its descriptor.
void output_file::remove_temporary() {
    temporary_.reset();
    if (temporary_name_[0] != '\0' && name_leads_to_own_file(temporary_name_.data()))
        ::unlinkat(folder_.get(), temporary_name_.data(), 0);
    temporary_name_[0] = '\0';
}

void output_file::abandon() {
    in_place_.reset();
    folder_.reset();
}

}  // namespace velmorn
