// velmorn-view [--scale N] [--planes] [--response GAMMA] rnz-file png-file:
// draws an rnz page image as a PNG; png-file may be - for standard output.
// An output path ending in .h gets the page image's bytes as a C array
// instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "driver/error_line.h"
#include "driver/exit_status.h"
#include "driver/fd_io.h"
#include "driver/output_file.h"
#include "driver/output_target.h"
#include "view/c_array.h"
#include "view/png_file.h"
#include "view/reserved_memory.h"
#include "view/rnz_view.h"
#include "state/text_writer.h"

namespace {

using namespace velmorn::view;

using velmorn::exit_complete, velmorn::exit_failure, velmorn::exit_usage;
using velmorn::text_writer;
constexpr std::uint32_t default_scale = 4;
constexpr std::uint32_t largest_scale = 16;

constexpr const char* usage_line =
    "usage : velmorn-view [--scale N] [--planes] [--response GAMMA] rnz-file png-file|name.h\n";

constexpr const char* help_text =
    "usage : velmorn-view [--scale N] [--planes] [--response GAMMA] rnz-file png-file\n"
    "        velmorn-view rnz-file name.h\n"
    "        velmorn-view --help | --version\n"
    "Draws an rnz page image as a PNG, or as a C array for a .h path.\n"
    "  --scale N  enlarges the PNG N times, N from 1 to 16 (default 4)\n"
    "  --planes   draws the file's own bit planes, not what the display shows\n"
    "  --response GAMMA\n"
    "             the display's response, from 0.3 to 3 (default 1): a pixel\n"
    "             set in n of 8 planes shows (1 - n/8)^GAMMA of white\n"
    "  -          as the png-file, writes the PNG to standard output\n"
    "\n"
    "Exit status:\n"
    "  0  the PNG or the C array was written\n"
    "  1  the run failed, and said why on standard error\n"
    "  2  the arguments were wrong: an unknown option, a bad --scale or\n"
    "     --response, or not two paths\n"
    "\n"
    "More in the manual: man velmorn-view\n";

constexpr const char* version_line = "velmorn-view " VELMORN_VERSION "\n";

// velmorn-view's error lines, on standard error.
const velmorn::complaints complain(velmorn::standard_error, velmorn::view_program);

// "velmorn-view : cannot write PATH: ", or "standard output" for "-".
velmorn::error_line& cannot_write(velmorn::error_line&& line, std::string_view path) {
    line.text("cannot write ");
    if (path == "-") return line.text("standard output");
    return line.path(path);
}

// "velmorn-view : PATH: WHY; give another png path" (.h path for C text).
void refuse(std::string_view path, std::string_view why, bool c_header) {
    complain.line().path(path).text(": ").text(why).text("; give another ").text(c_header ? ".h" : "png").text(" path").end();
}

int usage_error(std::string_view what, const char* argument = nullptr) {
    velmorn::error_line line = complain.line();
    line.text(what);
    if (argument != nullptr) line.path(argument);
    line.end();
    velmorn::standard_error.write_text(usage_line, std::strlen(usage_line));
    complain.suggest_help();
    return exit_usage;
}

// Whether standard output was closed when the program started: its
// descriptor then holds /dev/null, so that no file takes its place, and a
// write meant for it fails as a write to a closed descriptor would.
bool standard_output_closed = false;

int write_standard_output(const void* bytes, std::size_t length) {
    return standard_output_closed ? EBADF : velmorn::write_fully(STDOUT_FILENO, bytes, length);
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
    if (const int error = write_standard_output(answer, std::strlen(answer)); error != 0) {
        cannot_write(complain.line(), "-").text(": ").text(std::strerror(error)).end();
        status = exit_failure;
    }
    return true;
}

struct options {
    std::uint32_t scale = default_scale;
    bool planes = false;
    double response = default_response;
    // The rnz path and the output path, in the order given.
    std::array<const char*, 2> paths{};
    int path_count = 0;
    const char* rnz_path() const { return paths[0]; }
    const char* output_path() const { return paths[1]; }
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

// A scale from 1 to 16, the whole argument a number.
bool parse_scale(const char* text, std::uint32_t& scale) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > static_cast<long>(largest_scale))
        return false;
    scale = static_cast<std::uint32_t>(value);
    return true;
}

// Returns 0 and fills `chosen`, or the exit status of a usage error.
int parse(int count, char** arguments, options& chosen) {
    bool options_ended = false;
    for (int i = 1; i < count; ++i) {
        const std::string_view argument = arguments[i];
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument == "--planes") {
            chosen.planes = true;
        } else if (!options_ended && argument == "--scale") {
            if (++i == count || !parse_scale(arguments[i], chosen.scale))
                return usage_error("--scale needs a number from 1 to 16");
        } else if (!options_ended && argument == "--response") {
            if (++i == count || !parse_response(arguments[i], chosen.response))
                return usage_error("--response needs a number from 0.3 to 3");
        } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            return usage_error("unknown option ", arguments[i]);
        } else {
            if (chosen.path_count < 2) chosen.paths[static_cast<std::size_t>(chosen.path_count)] = arguments[i];
            ++chosen.path_count;
        }
    }
    if (chosen.path_count != 2) return usage_error("needs an rnz file and a png file or a .h file");
    return 0;
}

// Everything a run needs, reserved once the output path is checked and
// before anything is opened or read, so that a memory limit is met there
// and said as an error, and nothing is allocated later: the rnz file's
// bytes (at most one more than the largest page image, to tell a longer
// file), and then either the picture of the largest page image at the
// chosen scale and its PNG's memory, or the C text of the largest page
// image under its name.
class run_memory {
public:
    bool reserve(const options& chosen, bool c_header) {
        if (c_header) {
            name_room_ = c_array_name_room(std::strlen(chosen.output_path()));
            text_room_ = c_array_text_room(name_room_, velmorn::rnz::largest_file_bytes);
            text_ = reserve_bytes<char>(name_room_ + text_room_);
            return text_ != nullptr;
        }
        // --planes draws the whole file, the display one plane of it.
        const picture_size largest =
            chosen.planes ? planes_size(velmorn::rnz::gray, chosen.scale) : display_size(chosen.scale);
        pixels_ = reserve_bytes<std::uint8_t>(largest.pixels());
        pixel_room_ = largest.pixels();
        return pixels_ != nullptr && png.reserve(largest);
    }

    std::span<std::uint8_t> rnz_room() { return rnz_; }
    std::span<std::uint8_t> pixels(std::size_t count) { return {pixels_.get(), count <= pixel_room_ ? count : 0}; }
    // The C array's name, then its text.
    text_writer name() { return {text_.get(), name_room_}; }
    text_writer text() { return {text_.get() + name_room_, text_room_}; }
    png_memory png;

private:
    std::array<std::uint8_t, velmorn::rnz::largest_file_bytes + 1> rnz_{};
    reserved_bytes<std::uint8_t> pixels_;
    std::size_t pixel_room_ = 0;
    reserved_bytes<char> text_;
    std::size_t name_room_ = 0;
    std::size_t text_room_ = 0;
};

// What was read of the rnz file, and the whole file's size, unknown for a
// longer one that is not a regular file.
struct rnz_contents {
    std::span<const std::uint8_t> bytes;
    std::uint64_t size = 0;
    bool size_known = true;
};

// Reads the rnz file into `room`. Reports and returns false when it cannot.
bool read_page_image(const char* path, std::span<std::uint8_t> room, rnz_contents& contents) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        complain.failure("cannot open ", path, errno);
        return false;
    }
    std::size_t delivered = 0;
    const int error = velmorn::read_fully(fd, room.data(), room.size(), delivered);
    contents.bytes = room.first(delivered);
    contents.size = delivered;
    if (contents.size == room.size()) {
        // Longer than what was read: a regular file knows its size.
        struct stat status {};
        contents.size_known = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                              static_cast<std::uint64_t>(status.st_size) >= room.size();
        if (contents.size_known) contents.size = static_cast<std::uint64_t>(status.st_size);
    }
    ::close(fd);
    if (error != 0) {
        complain.line().path(path).text(": cannot read: ").text(std::strerror(error)).end();
        return false;
    }
    return true;
}

// The output path, checked before anything is reserved or read and opened
// once the memory is reserved, before the rnz file is read, as velmorn
// checks and opens its rnz path before the bitmap's header. "-" is
// standard output. Anything else is written whole or not at all (a
// temporary file renamed onto the file the path leads to at the end), or
// in place for a FIFO, a pipe named by path or a device.
class output {
public:
    output(const char* path, bool c_header) : path_(path), c_header_(c_header) {}

    // Refuses, and reports why, a path that leads to the rnz file, to where
    // standard error goes, to a file the user may not write (as cp refuses
    // it) or may not replace (another user's in a sticky folder), to a BMP
    // picture, to a terminal for a PNG, or into a folder that cannot take a
    // new file; and "-" where standard output is the rnz file, a BMP
    // picture or a terminal. Returns true when the path may take the
    // output.
    bool check(const char* rnz_path) {
        // An rnz path that leads nowhere is no file to guard: reading it
        // fails next, and says why.
        velmorn::file_identity rnz;
        velmorn::output_policy policy;
        if (velmorn::identity_of(rnz_path, rnz) == 0) policy.input = &rnz;
        policy.terminal_allowed = c_header_;
        if (is_standard_output()) return report_standard_output(velmorn::check_standard_output(policy));
        return report(velmorn::check_output(path_, policy, target_));
    }

    // Opens the path checked (a FIFO waits for its reader here). Reports
    // and returns false when it cannot.
    bool open() { return is_standard_output() || report(file_.open(path_, std::move(target_))); }

    // Writes the whole file. Reports and returns false when it cannot.
    bool write(const void* bytes, std::size_t length) {
        if (is_standard_output()) {
            const int error = write_standard_output(bytes, length);
            return error == 0 || failed(std::strerror(error));
        }
        const velmorn::commit_outcome outcome = file_.commit(bytes, length);
        return outcome.ok() || failed(velmorn::commit_failure_words(outcome));
    }

    // Reports a failure to make what goes to the path; returns false.
    bool failed(std::string_view why) {
        cannot_write(complain.line(), path_).text(": ").text(why).end();
        return false;
    }

private:
    bool is_standard_output() const { return std::strcmp(path_, "-") == 0; }

    // Says why standard output is refused, as "-"; returns whether it is not.
    static bool report_standard_output(const velmorn::output_check& check) {
        using velmorn::output_refusal;
        if (!check.refused()) return true;
        if (check.refusal == output_refusal::status_unknown) {
            complain.failure("cannot create ", "-", check.error);
            return false;
        }
        const bool terminal = check.refusal == output_refusal::is_terminal;
        complain.line()
            .text("-: standard output is ")
            .text(terminal                                     ? "a terminal, which would show the PNG's bytes as garbage"
                  : check.refusal == output_refusal::is_bitmap ? "a BMP picture"
                                                               : "the rnz file being read")
            .text("; give a png path, or send standard output to ")
            .text(terminal ? "a file or a pipe" : "another file or a pipe")
            .end();
        return false;
    }

    // Says why the path is refused, in velmorn-view's words; returns
    // whether it is not.
    bool report(const velmorn::output_check& check) {
        using velmorn::output_refusal;
        if (!check.refused() || velmorn::report_shared_refusal(complain, path_, target_, check))
            return !check.refused();
        switch (check.refusal) {
            case output_refusal::status_unknown:
                complain.failure("cannot create ", path_, check.error);
                break;
            case output_refusal::is_input:
                refuse(path_, "is the rnz file being read", c_header_);
                break;
            case output_refusal::where_standard_error_goes:
                refuse(path_, "is where standard error goes, which carries the error lines", c_header_);
                break;
            case output_refusal::is_bitmap:
                complain.line()
                    .path(path_)
                    .text(": is a BMP picture; give a ")
                    .text(c_header_ ? ".h" : "png")
                    .text(" path")
                    .end();
                break;
            case output_refusal::is_terminal:
                refuse(path_, "is a terminal, which would show the PNG's bytes as garbage", c_header_);
                break;
            default:
                break;
        }
        return false;
    }

    const char* path_;
    bool c_header_;
    velmorn::output_target target_;
    velmorn::output_file file_{".velmorn-view-"};
};

void report_out_of_memory() { complain.failure("out of memory", ENOMEM); }

// Draws the picture and writes it as a PNG. Reports and returns false
// when it cannot.
bool write_picture(const options& chosen, const rnz_contents& contents, const velmorn::rnz::kind& kind,
                   run_memory& memory, output& png) {
    const picture_size size = chosen.planes ? planes_size(kind, chosen.scale) : display_size(chosen.scale);
    const std::span<std::uint8_t> pixels = memory.pixels(size.pixels());
    if (chosen.planes) draw_planes(contents.bytes, kind, chosen.scale, pixels);
    else draw_display(contents.bytes, kind, chosen.scale, chosen.response, pixels);
    const png_result encoded = encode_png(pixels.data(), size, memory.png);
    if (encoded.out_of_memory) {
        report_out_of_memory();
        return false;
    }
    if (encoded.failure != nullptr) return png.failed(encoded.failure);
    return png.write(encoded.bytes.data(), encoded.bytes.size());
}

// Writes the page image as C text, its array named after the path.
// Reports and returns false when it cannot.
bool write_c_header(const rnz_contents& contents, const char* path, run_memory& memory, output& header) {
    text_writer name = memory.name();
    text_writer text = memory.text();
    const std::string_view c_text = write_c_array_text(write_c_array_name(path, name), contents.bytes, text);
    return header.write(c_text.data(), c_text.size());
}

int run(int count, char** arguments) {
    if (int status = 0; answered_query(count, arguments, status)) return status;
    options chosen;
    if (const int status = parse(count, arguments, chosen); status != 0) return status;
    const char* rnz_path = chosen.rnz_path();
    const char* output_path = chosen.output_path();
    const bool c_header = names_a_c_header(output_path);
    // Too large for the stack, as the output's room for the ACL of the
    // file it replaces is.
    static output out(output_path, c_header);
    if (!out.check(rnz_path)) return exit_failure;
    // Reserved once, before anything is made.
    static run_memory memory;
    if (!memory.reserve(chosen, c_header)) {
        report_out_of_memory();
        return exit_failure;
    }
    if (!out.open()) return exit_failure;
    rnz_contents contents;
    if (!read_page_image(rnz_path, memory.rnz_room(), contents)) return exit_failure;
    const velmorn::rnz::kind* kind = kind_of(contents.bytes);
    if (kind == nullptr) {
        refusal_room room;
        complain.line()
            .path(rnz_path)
            .text(": ")
            .text(not_a_page_image(contents.bytes, contents.size, contents.size_known, room))
            .end();
        return exit_failure;
    }
    // --scale, --planes and --response shape only a picture; C text is the file's bytes.
    const bool written = c_header ? write_c_header(contents, output_path, memory, out)
                                  : write_picture(chosen, contents, *kind, memory, out);
    return written ? exit_complete : exit_failure;
}

}  // namespace

int main(int count, char** arguments) {
    velmorn::ignore_signals_of_failed_writes();
    standard_output_closed = !velmorn::guard_standard_descriptors();
    return run(count, arguments);
}
