// velmorn-view [--scale N] [--planes] [--response GAMMA] RNZ PNG: draws an rnz page image as a
// PNG; PNG may be - for standard output. An output path ending in .h gets
// the page image's bytes as a C array instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "driver/posix_files.h"
#include "view/c_array.h"
#include "view/output_file.h"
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

int usage_error(const char* what) {
    std::fprintf(stderr, "velmorn-view : %s\n%s", what, usage_line);
    return exit_usage;
}

// --help and --version, honoured only as the sole argument. Returns true
// when one of them was given and answered.
bool answered_query(int count, char** arguments, int& status) {
    if (count != 2) return false;
    const std::string argument = arguments[1];
    if (argument == "--help") {
        const bool written = std::fputs(help_text, stdout) >= 0 && std::fflush(stdout) == 0;
        status = written ? exit_complete : exit_failure;
        return true;
    }
    if (argument == "--version") {
        const bool written = std::printf("velmorn-view %s\n", VELMORN_VERSION) >= 0 && std::fflush(stdout) == 0;
        status = written ? exit_complete : exit_failure;
        return true;
    }
    return false;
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
            return usage_error(("unknown option " + argument).c_str());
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
        std::fprintf(stderr, "velmorn-view : cannot open %s: %s\n", path.c_str(), std::strerror(errno));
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
        std::fprintf(stderr, "velmorn-view : %s: cannot read: %s\n", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

// Reports a failure to write `path`, if there was one; true when there was none.
bool written(const std::string& path, const std::string& failure) {
    if (failure.empty()) return true;
    const char* where = path == "-" ? "standard output" : path.c_str();
    std::fprintf(stderr, "velmorn-view : cannot write %s: %s\n", where, failure.c_str());
    return false;
}

// Encodes the picture and writes it. Reports and returns false when it cannot.
bool write_picture(const gray_picture& picture, const std::string& path) {
    std::string failure;
    const std::vector<std::uint8_t> png = encode_png(picture, failure);
    if (failure.empty()) failure = write_output_file(path, png);
    return written(path, failure);
}

// Writes the page image as C text, its array named after the path.
// Reports and returns false when it cannot.
bool write_c_header(const std::vector<std::uint8_t>& rnz, const std::string& path) {
    const std::string text = c_array_text(c_array_name(path), rnz);
    return written(path, write_output_file(path, std::vector<std::uint8_t>(text.begin(), text.end())));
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

}  // namespace

int main(int count, char** arguments) {
    if (int status = 0; answered_query(count, arguments, status)) return status;
    options chosen;
    if (const int status = parse(count, arguments, chosen); status != 0) return status;
    const std::string& rnz_path = chosen.paths[0];
    const std::string& output_path = chosen.paths[1];
    const bool c_header = names_a_c_header(output_path);
    if (is_the_page_image(rnz_path, output_path)) {
        std::fprintf(stderr, "velmorn-view : %s: is the rnz file being read; give another %s path\n",
                     output_path.c_str(), c_header ? ".h" : "png");
        return exit_failure;
    }
    rnz_contents contents;
    if (!read_page_image(rnz_path, contents)) return exit_failure;
    const std::vector<std::uint8_t>& rnz = contents.bytes;
    const velmorn::rnz::kind* kind = kind_of(rnz);
    if (kind == nullptr) {
        const std::string why = not_a_page_image(rnz, contents.size, contents.size_known);
        std::fprintf(stderr, "velmorn-view : %s: %s\n", rnz_path.c_str(), why.c_str());
        return exit_failure;
    }
    // --scale, --planes and --response shape only a picture; C text is the file's bytes.
    if (c_header) return write_c_header(rnz, output_path) ? exit_complete : exit_failure;
    const gray_picture picture =
        chosen.planes ? render_planes(rnz, *kind, chosen.scale) : render_display(rnz, *kind, chosen.scale, chosen.response);
    return write_picture(picture, output_path) ? exit_complete : exit_failure;
}
