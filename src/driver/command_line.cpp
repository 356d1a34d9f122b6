#include "driver/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "driver/early_end.h"
#include "driver/error_line.h"
#include "driver/exit_status.h"
#include "driver/fd_io.h"
#include "driver/output_file.h"
#include "driver/output_target.h"
#include "driver/posix_ports.h"
#include "driver/run_steps.h"

namespace velmorn {
namespace {

constexpr const char* version_line = "velmorn " VELMORN_VERSION "\n";

// velmorn's error lines, on standard error.
const complaints complain(standard_error, velmorn_program);

// Opens the bitmap; returns its descriptor, or the negated errno. Its
// identity, or the errno of the fstat that failed, is kept for the rnz
// path's check.
int open_bitmap(const char* path, file_identity& identity, int& identity_error) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    struct stat status {};
    identity_error = ::fstat(fd, &status) == 0 ? 0 : errno;
    if (identity_error == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return -EISDIR;
    }
    identity = {status.st_dev, status.st_ino};
    return fd;
}

// Flushes standard output and reports its failure, which turns any
// status into 1.
int finish(stdout_console& console, int status) {
    console.flush();
    if (console.error() != 0) {
        complain.failure("cannot write standard output", console.error());
        return exit_failure;
    }
    return status;
}

// Ends a run whose arguments are wrong: the usage text, then the pointer
// to --help on standard error, which comes after it in a shared file.
int end_with_usage(stdout_console& console) {
    print_usage(console);
    console.flush();
    complain.suggest_help();
    return finish(console, exit_usage);
}

// Ends a run before any conversion: the usage text after its error line.
int end_early(stdout_console& console) {
    print_usage(console);
    return finish(console, exit_failure);
}

int convert_files(stdout_console& console, const char* bitmap_path, int bitmap_fd, const char* page_path,
                  output_file& page) {
    // Too large for the stack; run_steps clears it. No step allocates.
    static conversion_state state;
    fd_source bitmap(bitmap_fd);
    rnz_file_sink page_file(page);
    warning_lines warnings(console, bitmap_path);
    const run_outcome outcome =
        run_steps(state, bitmap, console, page.is_open() ? &page_file : nullptr, &warnings);
    console.flush();

    int status = report_early_end(standard_error, bitmap_path, outcome, bitmap.error());
    ::close(bitmap_fd);
    // Without the whole page image the path keeps what it held.
    page.abandon();
    if (!page_file.outcome().ok()) {
        complain.line()
            .text("cannot write ")
            .path(page_path)
            .text(": ")
            .text(commit_failure_words(page_file.outcome()))
            .end();
        status = exit_failure;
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

// "velmorn : PATH: WORDS; give another rnz path" and the like: a path
// refused as the rnz path.
void refuse(const char* page_path, std::string_view words) {
    complain.line().path(page_path).text(": ").text(words).end();
}

// The refusals are out of line, so that a run that refuses nothing keeps
// an error line's buffer out of its stack.
[[gnu::cold, gnu::noinline]] void refuse_the_dash() {
    complain.line()
        .text("-: standard output carries the console text; give an rnz path (./- for a file named -)")
        .end();
}

// Says why the rnz path may not take the page image, in velmorn's words.
[[gnu::cold, gnu::noinline]] void report_refusal(const char* page_path, const output_target& target,
                                                 const output_check& check) {
    if (report_shared_refusal(complain, page_path, target, check)) return;
    switch (check.refusal) {
        case output_refusal::status_unknown:
            return complain.line()
                .path(page_path)
                .text(": cannot tell whether it is the bitmap being read: ")
                .text(std::strerror(check.error))
                .end();
        case output_refusal::is_input:
            return refuse(page_path, "is the bitmap being read; give another rnz path");
        case output_refusal::where_standard_output_goes:
            return refuse(page_path,
                          "is where standard output goes, which carries the console text; give another rnz path");
        case output_refusal::where_standard_error_goes:
            return refuse(page_path,
                          "is where standard error goes, which carries the error lines; give another rnz path");
        case output_refusal::is_bitmap:
            return refuse(page_path, "is a BMP picture; give an rnz path");
        case output_refusal::is_terminal:
            return refuse(page_path,
                          "is a terminal, which would show the page image's bytes as garbage; give an rnz path");
        default:
            return;
    }
}

// Checks and opens the way to the rnz file before the header is read: the
// page image will go by a rename onto the file the path leads to, or in
// place into a FIFO or a device. The path is refused when writing there
// would destroy the picture or mix with the program's text: the bitmap
// itself under any name, the file or pipe that standard output or standard
// error goes to, a picture, a terminal. When the bitmap's identity is
// unknown, so is the answer, and an existing file is refused. Reports why
// the path cannot take the page image and returns false when it cannot.
bool open_page_file(const char* page_path, const file_identity& bitmap, int bitmap_identity_error,
                    output_file& page) {
    if (std::strcmp(page_path, "-") == 0) {
        refuse_the_dash();
        return false;
    }
    output_policy policy;
    policy.input_error = bitmap_identity_error;
    if (policy.input_error == 0) policy.input = &bitmap;
    policy.guards_standard_output = true;
    // In static storage, as the page image's writer is: its texts are too
    // large for the stack of a run that touches no more than it needs.
    static output_target target;
    output_check check = check_output(page_path, policy, target);
    if (!check.refused()) check = page.open(page_path, std::move(target));
    report_refusal(page_path, target, check);
    return !check.refused();
}

// The paths of the command line: every argument but the first "--", which
// ends the options, so that `velmorn -- -x.bmp` names a file -x.bmp.
class operand_list {
public:
    operand_list(int argument_count, char** arguments)
        : count_(argument_count), arguments_(arguments), options_end_(argument_count) {
        for (int i = 1; i < argument_count; ++i)
            if (std::strcmp(arguments[i], "--") == 0) {
                options_end_ = i;
                break;
            }
    }
    int size() const { return count_ - 1 - (options_end_ < count_ ? 1 : 0); }
    const char* operator[](int i) const { return arguments_[i + 1 < options_end_ ? i + 1 : i + 2]; }
    // The arguments that come before the options end: those that may ask
    // for an option.
    int options_end() const { return options_end_; }

private:
    int count_;
    char** arguments_;
    int options_end_;
};

// Whether `argument` asks for an option, which velmorn has none of but
// --help and --version: it begins with '-' and is not "-" alone. ./-x
// names a file.
bool is_an_option(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// Refuses the first argument before the options end that asks for an
// unknown option, as velmorn-view does. --help and --version are names of
// files unless they stand alone. Returns true when one was refused.
bool refused_an_option(stdout_console& console, char** arguments, const operand_list& operands, int& status) {
    for (int i = 1; i < operands.options_end(); ++i) {
        const char* argument = arguments[i];
        if (!is_an_option(argument) || std::strcmp(argument, "--help") == 0 ||
            std::strcmp(argument, "--version") == 0)
            continue;
        complain.line().text("unknown option ").path(argument).end();
        status = end_with_usage(console);
        return true;
    }
    return false;
}

// Paths after the rnz path take no part in the run; a warning names each,
// so that `velmorn a.bmp b.rnz c.bmp` does not pass for a run over two
// pictures.
void warn_of_ignored_arguments(const operand_list& operands) {
    for (int i = 2; i < operands.size(); ++i)
        complain.line()
            .path(operands[i])
            .text(": warning: an argument after the rnz path is ignored; convert each picture in a run of its own")
            .end();
}

}  // namespace

int run_conversion(int argument_count, char** arguments) {
    // A closed pipe on standard output must not kill the run before the
    // page image is written: the failed write is reported instead.
    ignore_signals_of_failed_writes();
    const bool stdout_open = guard_standard_descriptors();
    static stdout_console console;
    if (!stdout_open) console.mark_failed(EBADF);

    if (int status = 0; argument_count == 2 && answer_query(console, arguments[1], status)) return status;
    const operand_list operands(argument_count, arguments);
    if (int status = 0; refused_an_option(console, arguments, operands, status)) return status;
    if (operands.size() < 1) return end_with_usage(console);
    const char* bitmap_path = operands[0];
    file_identity bitmap;
    int bitmap_identity_error = 0;
    const int bitmap_fd = open_bitmap(bitmap_path, bitmap, bitmap_identity_error);
    if (bitmap_fd < 0) {
        complain.failure("cannot open ", bitmap_path, -bitmap_fd);
        return end_early(console);
    }
    const char* page_path = operands.size() > 1 ? operands[1] : nullptr;
    // One output file a run, made whole or not at all.
    static output_file page(".velmorn-");
    if (page_path != nullptr && !open_page_file(page_path, bitmap, bitmap_identity_error, page)) {
        ::close(bitmap_fd);
        return end_early(console);
    }
    warn_of_ignored_arguments(operands);
    return convert_files(console, bitmap_path, bitmap_fd, page_path, page);
}

}  // namespace velmorn
