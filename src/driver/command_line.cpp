#include "driver/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "driver/run_steps.h"
#include "driver/posix_ports.h"

namespace velmorn {
namespace {

constexpr const char* version_line = "velmorn " VELMORN_VERSION "\n";

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void report(const char* format, ...) {
    char line[4096 + 128];
    std::size_t length = std::strlen(std::strcpy(line, "velmorn : "));
    va_list arguments;
    va_start(arguments, format);
    const int added = std::vsnprintf(line + length, sizeof line - length - 1, format, arguments);
    va_end(arguments);
    if (added > 0) length += std::min(static_cast<std::size_t>(added), sizeof line - length - 2);
    line[length++] = '\n';
    write_fully(STDERR_FILENO, line, length);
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

bool same_file(int first_fd, int second_fd) {
    struct stat first {}, second {};
    if (::fstat(first_fd, &first) != 0 || ::fstat(second_fd, &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Flushes standard output and reports its failure, which turns any
// status into 1.
int finish(stdout_console& console, int status) {
    console.flush();
    if (console.error() != 0) {
        report("cannot write standard output: %s", std::strerror(console.error()));
        return exit_failure;
    }
    return status;
}

// Ends a run before any conversion: the usage text after its error line.
int end_early(stdout_console& console) {
    print_usage(console);
    return finish(console, exit_failure);
}

int convert_files(stdout_console& console, const char* bitmap_path, int bitmap_fd, const char* page_path,
                  int page_fd) {
    // Too large for the stack; cleared in place for each run, since the
    // steps expect it zeroed. No step allocates.
    static conversion_state state;
    std::destroy_at(&state);
    std::construct_at(&state);
    fd_source bitmap(bitmap_fd);
    rnz_file_sink page_file(page_fd);
    stderr_sink warnings;
    const run_outcome outcome =
        run_steps(state, bitmap, console, page_fd >= 0 ? &page_file : nullptr, &warnings);
    console.flush();

    int status = exit_complete;
    if (outcome == run_outcome::short_file) {
        report("%s: too short for a bitmap header", bitmap_path);
        status = exit_failure;
    } else if (outcome == run_outcome::not_bmp) {
        report("%s: not a bmp file", bitmap_path);
        status = exit_failure;
    }
    ::close(bitmap_fd);
    if (page_fd >= 0) {
        int page_error = page_file.error();
        if (::close(page_fd) != 0 && page_error == 0) page_error = errno;
        if (page_error != 0) {
            report("cannot write %s: %s", page_path, std::strerror(page_error));
            status = exit_failure;
        }
    }
    return finish(console, status);
}

// --help and --version, each only as the sole argument: a file of that
// name is still ./--help. Returns true when the argument was one of them.
bool answer_query(stdout_console& console, const char* argument, int& status) {
    if (std::strcmp(argument, "--help") == 0) {
        print_usage(console);
    } else if (std::strcmp(argument, "--version") == 0) {
        console.write_text(version_line, std::strlen(version_line));
    } else {
        return false;
    }
    status = finish(console, exit_complete);
    return true;
}

// Opens the rnz file without emptying it. A FIFO is opened for writing
// only, which waits for its reader as any writer to a pipe does: opened
// for reading too, it would take the page image into its own buffer and
// lose it with nobody there to read it. Returns the descriptor, or -1
// after reporting why the path cannot be the page image.
int open_page_file(const char* page_path, int bitmap_fd) {
    struct stat status {};
    const bool fifo = ::stat(page_path, &status) == 0 && S_ISFIFO(status.st_mode);
    const int page_fd = fifo ? ::open(page_path, O_WRONLY | O_CLOEXEC)
                             : ::open(page_path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (page_fd < 0) {
        report("cannot create %s: %s", page_path, std::strerror(errno));
        return -1;
    }
    // The same file under two names (the same path, a link or a symlink):
    // writing the page image would destroy the picture.
    if (same_file(bitmap_fd, page_fd)) {
        report("%s: is the bitmap being read; give another rnz path", page_path);
        ::close(page_fd);
        return -1;
    }
    return page_fd;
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
        report("cannot open %s: %s", bitmap_path, std::strerror(-bitmap_fd));
        return end_early(console);
    }
    const char* page_path = argument_count > 2 ? arguments[2] : nullptr;
    const int page_fd = page_path != nullptr ? open_page_file(page_path, bitmap_fd) : -1;
    if (page_path != nullptr && page_fd < 0) {
        ::close(bitmap_fd);
        return end_early(console);
    }
    return convert_files(console, bitmap_path, bitmap_fd, page_path, page_fd);
}

}  // namespace velmorn
