// velmorn-view [--scale N] [--planes] [--response GAMMA] RNZ PNG: draws an
// rnz page image as a PNG; PNG may be - for standard output. An output path ending in .h gets
// the page image's bytes as a C array instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/error_line.h"
#include "driver/exit_status.h"
#include "driver/posix_files.h"
#include "view/c_array.h"
#include "view/png_file.h"
#include "view/rnz_view.h"

namespace {

using namespace velmorn::view;

using velmorn::exit_complete, velmorn::exit_failure, velmorn::exit_usage;
constexpr std::uint32_t default_scale = 4;
constexpr std::uint32_t largest_scale = 16;

constexpr const char* usage_line =
    "usage : velmorn-view [--scale N] [--planes] [--response GAMMA] rnz-file png-file|header.h\n";

constexpr const char* help_text =
    "usage : velmorn-view [--scale N] [--planes] [--response GAMMA] RNZ-PATH PNG-PATH\n"
    "        velmorn-view RNZ-PATH NAME.h\n"
    "        velmorn-view --help | --version\n"
    "Draws an rnz page image as a PNG, or as a C array for a .h path.\n"
    "  --scale N  enlarges the PNG N times, N from 1 to 16 (default 4)\n"
    "  --planes   draws the file's own bit planes, not what the display shows\n"
    "  --response GAMMA\n"
    "             the display's response, from 0.3 to 3 (default 1): a pixel\n"
    "             set in n of 8 planes shows (1 - n/8)^GAMMA of white\n"
    "  PNG-PATH - writes the PNG to standard output\n"
    "\n"
    "Exit status:\n"
    "  0  the PNG or the C array was written\n"
    "  1  the run failed, and said why on standard error\n"
    "  2  the arguments were wrong\n"
    "\n"
    "More in the manual: man velmorn-view\n";

constexpr const char* version_line = "velmorn-view " VELMORN_VERSION "\n";

// An error line of velmorn-view on standard error.
velmorn::error_line complaint() {
    static velmorn::stderr_text errors;
    return velmorn::error_line(errors, velmorn::view_program);
}

// "velmorn-view : WORDS PATH: REASON".
void report_failure(std::string_view words, const std::string& path, int error) {
    complaint().text(words).path(path).text(": ").text(std::strerror(error)).end();
}

// "velmorn-view : cannot write PATH: ", or "standard output" for "-".
velmorn::error_line& cannot_write(velmorn::error_line&& line, const std::string& path) {
    line.text("cannot write ");
    if (path == "-") return line.text("standard output");
    return line.path(path);
}

// "velmorn-view : PATH: WHY; give another png path" (.h path for C text).
void refuse(const std::string& path, std::string_view why, bool c_header) {
    complaint()
        .path(path)
        .text(": ")
        .text(why)
        .text("; give another ")
        .text(c_header ? ".h" : "png")
        .text(" path")
        .end();
}

int usage_error(std::string_view what, const std::string& argument = {}) {
    complaint().text(what).path(argument).end();
    velmorn::stderr_text errors;
    errors.write_text(usage_line, std::strlen(usage_line));
    return exit_usage;
}

// --help and --version, honoured only as the sole argument. Returns true
// when one of them was given and answered; one that cannot be written
// says so.
bool answered_query(int count, char** arguments, int& status) {
    if (count != 2) return false;
    const std::string_view argument = arguments[1];
    const char* answer = argument == "--help" ? help_text : argument == "--version" ? version_line : nullptr;
    if (answer == nullptr) return false;
    status = exit_complete;
    if (const int error = velmorn::write_fully(STDOUT_FILENO, answer, std::strlen(answer)); error != 0) {
        cannot_write(complaint(), "-").text(": ").text(std::strerror(error)).end();
        status = exit_failure;
    }
    return true;
}

struct options {
    std::uint32_t scale = default_scale;
    bool planes = false;
    double response = default_response;
    std::vector<std::string> paths;
};

// A display response from 0.3 to 3, the whole argument a number.
bool parse_response(const char* text, double& response) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !is_valid_response(value)) return false;
    response = value;
    return true;
}

// Returns 0 and fills `chosen`, or the exit status of a usage error.
int parse(int count, char** arguments, options& chosen) {
    bool options_ended = false;
    for (int i = 1; i < count; ++i) {
        const std::string argument = arguments[i];
        if (options_ended) {
            chosen.paths.push_back(argument);
        } else if (argument == "--") {
            options_ended = true;
        } else if (argument == "--planes") {
            chosen.planes = true;
        } else if (argument == "--scale") {
            if (++i == count) return usage_error("--scale needs a number from 1 to 16");
            char* end = nullptr;
            errno = 0;
            const long scale = std::strtol(arguments[i], &end, 10);
            if (errno != 0 || end == arguments[i] || *end != '\0' || scale < 1 ||
                scale > static_cast<long>(largest_scale))
                return usage_error("--scale needs a number from 1 to 16");
            chosen.scale = static_cast<std::uint32_t>(scale);
        } else if (argument == "--response") {
            if (++i == count || !parse_response(arguments[i], chosen.response))
                return usage_error("--response needs a number from 0.3 to 3");
        } else if (argument.size() > 1 && argument[0] == '-') {
            return usage_error("unknown option ", argument);
        } else {
            chosen.paths.push_back(argument);
        }
    }
    if (chosen.paths.size() != 2) return usage_error("needs an rnz file and a png file or a .h file");
    return 0;
}

// What was read of the rnz file: at most one byte more than the largest
// page image, to tell a longer file, and the whole file's size, unknown for
// a longer one that is not a regular file.
struct rnz_contents {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    bool size_known = true;
};

// Reads the rnz file. Reports and returns false when it cannot.
bool read_page_image(const std::string& path, rnz_contents& contents) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report_failure("cannot open ", path, errno);
        return false;
    }
    const std::size_t most = velmorn::rnz::largest_file_bytes + 1;
    contents.bytes.resize(most);
    std::size_t delivered = 0;
    const int error = velmorn::read_fully(fd, contents.bytes.data(), most, delivered);
    contents.bytes.resize(delivered);
    contents.size = delivered;
    if (contents.size == most) {
        // Longer than what was read: a regular file knows its size.
        struct stat status {};
        contents.size_known = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                              static_cast<std::uint64_t>(status.st_size) >= most;
        if (contents.size_known) contents.size = static_cast<std::uint64_t>(status.st_size);
    }
    ::close(fd);
    if (error != 0) {
        complaint().path(path).text(": cannot read: ").text(std::strerror(error)).end();
        return false;
    }
    return true;
}

// The output path, checked and opened before anything is drawn. "-" is
// standard output. Anything else is written whole or not at all (a
// temporary file renamed onto the file the path leads to), or in place for
// a FIFO, a pipe named by path or a device.
class output {
public:
    explicit output(const std::string& path) : path_(path) {}

    // Refuses, and reports why, a path that leads to where standard error
    // goes, to a BMP picture, or to a file the user may not write (as cp
    // refuses it) or may not replace (another user's in a sticky folder),
    // and one that cannot be opened. Returns true when the path is open.
    bool open(bool c_header) {
        if (path_ == "-") return true;
        velmorn::output_target target;
        if (const int error = velmorn::inspect_output(path_.c_str(), target); error != 0)
            return cannot_create(std::strerror(error));
        if (target.exists && velmorn::is_where_stream_goes(target.status, STDERR_FILENO)) {
            refuse(path_, "is where standard error goes, which carries the error lines", c_header);
            return false;
        }
        if (const int error = velmorn::may_replace(path_.c_str(), target); error != 0)
            return cannot_create(std::strerror(error));
        if (velmorn::is_kept_by_sticky_folder(target)) return cannot_create(velmorn::kept_by_sticky_folder_words);
        if (target.exists && S_ISREG(target.status.st_mode) && velmorn::begins_as_bitmap(path_.c_str())) {
            complaint().path(path_).text(": is a BMP picture; give a ").text(c_header ? ".h" : "png").text(" path").end();
            return false;
        }
        if (const int error = file_.open(path_.c_str(), target); error != 0) {
            if (!file_.temporary_failed()) return cannot_create(std::strerror(error));
            complaint()
                .text("cannot create ")
                .path(path_)
                .text(": cannot make a temporary file in ")
                .path(file_.folder())
                .text(": ")
                .text(std::strerror(error))
                .end();
            return false;
        }
        return true;
    }

    // Writes the whole file. Reports and returns false when it cannot.
    bool write(const void* bytes, std::size_t length) {
        const int error =
            path_ == "-" ? velmorn::write_fully(STDOUT_FILENO, bytes, length) : file_.commit(bytes, length);
        return error == 0 || failed(error);
    }

    // Reports a failure to make what goes to the path; returns false.
    bool failed(std::string_view why) {
        cannot_write(complaint(), path_).text(": ").text(why).end();
        return false;
    }
    bool failed(int error) { return failed(std::strerror(error)); }

    // Reports why the path cannot be opened; returns false.
    bool cannot_create(std::string_view why) {
        complaint().text("cannot create ").path(path_).text(": ").text(why).end();
        return false;
    }

private:
    const std::string& path_;
    velmorn::output_file file_{".velmorn-view-"};
};

// Encodes the picture and writes it. Reports and returns false when it cannot.
bool write_picture(const gray_picture& picture, output& png) {
    std::string failure;
    const std::vector<std::uint8_t> bytes = encode_png(picture, failure);
    if (!failure.empty()) return png.failed(failure);
    return png.write(bytes.data(), bytes.size());
}

// Writes the page image as C text, its array named after the path.
// Reports and returns false when it cannot.
bool write_c_header(const std::vector<std::uint8_t>& rnz, const std::string& path, output& header) {
    const std::string text = c_array_text(c_array_name(path), rnz);
    return header.write(text.data(), text.size());
}

// Whether the output path leads to the rnz file itself, under its own name
// or through a link: writing there would destroy the page image. An output
// path that leads to nothing yet is not the rnz file, nor is any path when
// the rnz path leads nowhere (reading it fails next, and says why).
bool is_the_page_image(const std::string& rnz_path, const std::string& output_path) {
    velmorn::file_identity rnz, output;
    return output_path != "-" && velmorn::identity_of(rnz_path.c_str(), rnz) == 0 &&
           velmorn::identity_of(output_path.c_str(), output) == 0 && rnz == output;
}

int run(int count, char** arguments) {
    if (int status = 0; answered_query(count, arguments, status)) return status;
    options chosen;
    if (const int status = parse(count, arguments, chosen); status != 0) return status;
    const std::string& rnz_path = chosen.paths[0];
    const std::string& output_path = chosen.paths[1];
    const bool c_header = names_a_c_header(output_path);
    if (is_the_page_image(rnz_path, output_path)) {
        refuse(output_path, "is the rnz file being read", c_header);
        return exit_failure;
    }
    // The output path is checked, and its temporary file made, before
    // the rnz file is read, as velmorn checks its rnz path before the
    // bitmap's header.
    output out(output_path);
    if (!out.open(c_header)) return exit_failure;
    rnz_contents contents;
    if (!read_page_image(rnz_path, contents)) return exit_failure;
    const std::vector<std::uint8_t>& rnz = contents.bytes;
    const velmorn::rnz::kind* kind = kind_of(rnz);
    if (kind == nullptr) {
        complaint().path(rnz_path).text(": ").text(not_a_page_image(rnz, contents.size, contents.size_known)).end();
        return exit_failure;
    }
    // --scale, --planes and --response shape only a picture; C text is the file's bytes.
    if (c_header) return write_c_header(rnz, output_path, out) ? exit_complete : exit_failure;
    const gray_picture picture = chosen.planes ? render_planes(rnz, *kind, chosen.scale)
                                               : render_display(rnz, *kind, chosen.scale, chosen.response);
    return write_picture(picture, out) ? exit_complete : exit_failure;
}

}  // namespace

int main(int count, char** arguments) {
    velmorn::end_with_signals_removing_temporary_files();
    velmorn::guard_standard_descriptors();
    // What velmorn-view allocates is at most the picture of the largest
    // scale and its PNG, whatever the rnz file holds; a memory limit below
    // that is an error like any other, and unwinding removes the temporary
    // file.
    try {
        return run(count, arguments);
    } catch (const std::bad_alloc&) {
        complaint().text("out of memory: ").text(std::strerror(ENOMEM)).end();
        return exit_failure;
    }
}
