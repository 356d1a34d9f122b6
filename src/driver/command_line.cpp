#include "driver/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "driver/early_end.h"
#include "driver/error_line.h"
#include "driver/exit_status.h"
#include "driver/posix_files.h"
#include "driver/posix_ports.h"
#include "driver/run_steps.h"

namespace velmorn {
namespace {

constexpr const char* version_line = "velmorn " VELMORN_VERSION "\n";

// An error line of velmorn on standard error.
error_line complaint() {
    static stderr_text errors;
    return error_line(errors, velmorn_program);
}

// "velmorn : WORDS: REASON", REASON the system's description of `error`.
void report_failure(std::string_view words, int error) {
    complaint().text(words).text(": ").text(std::strerror(error)).end();
}

// "velmorn : WORDS PATH: REASON".
void report_failure(std::string_view words, const char* path, int error) {
    complaint().text(words).path(path).text(": ").text(std::strerror(error)).end();
}

int open_bitmap(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return -EISDIR;
    }
    return fd;
}

// The rnz file as this run opened it. A file the run created itself is
// known by its identity, so that it can be removed again when the run ends
// without a page image, and only while the path still leads to it.
struct page_target {
    int fd = -1;
    bool created = false;
    file_identity identity{};
};

// Flushes standard output and reports its failure, which turns any
// status into 1.
int finish(stdout_console& console, int status) {
    console.flush();
    if (console.error() != 0) {
        report_failure("cannot write standard output", console.error());
        return exit_failure;
    }
    return status;
}

// Ends a run before any conversion: the usage text after its error line.
int end_early(stdout_console& console) {
    print_usage(console);
    return finish(console, exit_failure);
}

// Removes the file this run created at `page_path`, if it did and the path
// still leads to that file: another program may have put its own there.
// Called while the file is open wherever it can be, since only then can
// its inode not yet belong to another file.
void remove_created_file(const page_target& page, const char* page_path) {
    if (!page.created) return;
    file_identity now;
    if (identity_of_entry(page_path, now) == 0 && now == page.identity) ::unlink(page_path);
}

// Closes the rnz file. One the run created goes again unless it holds the
// whole page image, so that no empty or partial file passes for a result.
// Returns 0 or the errno of the failed write or close.
int close_page_file(const page_target& page, const char* page_path, const rnz_file_sink& sink) {
    if (!sink.written()) remove_created_file(page, page_path);
    int error = sink.error();
    if (::close(page.fd) != 0 && error == 0) {
        error = errno;
        remove_created_file(page, page_path);
    }
    return error;
}

// Reports how the run ended when it was not complete; returns its status.
int report_outcome(run_outcome outcome, const char* bitmap_path, const fd_source& bitmap) {
    const char* words = early_end_words(outcome);
    if (words == nullptr) return exit_complete;
    error_line line = complaint();
    line.path(bitmap_path).text(": ").text(words);
    if (early_end_has_reason(outcome)) line.text(": ").text(std::strerror(bitmap.error()));
    line.end();
    return exit_failure;
}

int convert_files(stdout_console& console, const char* bitmap_path, int bitmap_fd, const char* page_path,
                  const page_target& page) {
    // Too large for the stack; run_steps clears it. No step allocates.
    static conversion_state state;
    fd_source bitmap(bitmap_fd);
    rnz_file_sink page_file(page.fd);
    warning_lines warnings(console, bitmap_path);
    const run_outcome outcome =
        run_steps(state, bitmap, console, page.fd >= 0 ? &page_file : nullptr, &warnings);
    console.flush();

    int status = report_outcome(outcome, bitmap_path, bitmap);
    ::close(bitmap_fd);
    if (page.fd >= 0) {
        if (const int page_error = close_page_file(page, page_path, page_file); page_error != 0) {
            report_failure("cannot write ", page_path, page_error);
            status = exit_failure;
        }
    }
    return finish(console, status);
}

// --help and --version, each only as the sole argument: a file of that
// name is still ./--help. Returns true when the argument was one of them.
bool answer_query(stdout_console& console, const char* argument, int& status) {
    if (std::strcmp(argument, "--help") == 0) {
        print_help(console);
    } else if (std::strcmp(argument, "--version") == 0) {
        console.write_text(version_line, std::strlen(version_line));
    } else {
        return false;
    }
    status = finish(console, exit_complete);
    return true;
}

// Opens the rnz path for writing without emptying it, write-only, so that
// a file the user may write but not read still takes the page image. A path
// that names nothing is created here, exclusively, so that the run knows
// the file is its own. Anything else is opened as it stands: a FIFO waits
// for its reader, as any writer to a pipe does, and a symlink that leads
// nowhere gets its target made. Returns the descriptor or -errno.
int open_for_page_image(const char* page_path, bool& created) {
    const int fresh = ::open(page_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fresh >= 0;
    if (fresh >= 0) return fresh;
    if (errno != EEXIST) return -errno;
    const int existing = ::open(page_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    return existing >= 0 ? existing : -errno;
}

// Opens the rnz file, or reports why the path cannot take the page image
// and returns false.
bool open_page_file(const char* page_path, int bitmap_fd, page_target& page) {
    if (std::strcmp(page_path, "-") == 0) {
        complaint()
            .text("-: standard output carries the console text; give an rnz path (./- for a file named -)")
            .end();
        return false;
    }
    bool created = false;
    const int fd = open_for_page_image(page_path, created);
    if (fd < 0) {
        report_failure("cannot create ", page_path, -fd);
        return false;
    }
    page.fd = fd;
    // The same file under two names (the same path, a link or a symlink):
    // writing the page image would destroy the picture. When either file's
    // identity is unknown, so is the answer, and the path is refused.
    file_identity bitmap;
    int error = identity_of(bitmap_fd, bitmap);
    if (error == 0) error = identity_of(page.fd, page.identity);
    page.created = created && error == 0;
    if (error == 0 && page.identity != bitmap) return true;
    if (error != 0)
        complaint()
            .path(page_path)
            .text(": cannot tell whether it is the bitmap being read: ")
            .text(std::strerror(error))
            .end();
    else
        complaint().path(page_path).text(": is the bitmap being read; give another rnz path").end();
    remove_created_file(page, page_path);
    ::close(page.fd);
    return false;
}

}  // namespace

int run_conversion(int argument_count, char** arguments) {
    // A closed pipe on standard output must not kill the run before the
    // page image is written; the failed write is reported instead.
    std::signal(SIGPIPE, SIG_IGN);
    const bool stdout_open = guard_standard_descriptors();
    static stdout_console console;
    if (!stdout_open) console.mark_failed(EBADF);

    if (argument_count < 2) {
        print_usage(console);
        return finish(console, exit_usage);
    }
    const char* bitmap_path = arguments[1];
    if (int status = 0; argument_count == 2 && answer_query(console, bitmap_path, status)) return status;
    const int bitmap_fd = open_bitmap(bitmap_path);
    if (bitmap_fd < 0) {
        report_failure("cannot open ", bitmap_path, -bitmap_fd);
        return end_early(console);
    }
    const char* page_path = argument_count > 2 ? arguments[2] : nullptr;
    page_target page;
    if (page_path != nullptr && !open_page_file(page_path, bitmap_fd, page)) {
        ::close(bitmap_fd);
        return end_early(console);
    }
    return convert_files(console, bitmap_path, bitmap_fd, page_path, page);
}

}  // namespace velmorn
