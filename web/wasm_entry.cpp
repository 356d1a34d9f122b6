// The WebAssembly face of velmorn: one run of the core over ports that call
// back into the JavaScript host, with the command's own lines around it
// and the run's facts beside them; and velmorn-view's description of a page
// image (its kind, shading, C text and refusal), so that the page says of
// an rnz file what velmorn-view says. The only file of the page that uses
// the C++ interfaces.
//
// The host is the object `velmornHost` given to the module factory:
//   readAt(offset, count)     -> Uint8Array of at most `count` bytes at `offset`
//   writeText(stream, bytes)  stream 1 is standard output, 2 standard error
//   writePage(bytes)          the finished rnz page image
//   writeWarning(code, name, line)  each warning of the run, its code's name, and its line on standard error
//   writeFacts(facts)         what the run found, once at its end
//   give(value)               the answer of a call that describes a page image
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "driver/early_end.h"
#include "driver/error_line.h"
#include "driver/run_steps.h"
#include "state/rnz_format.h"
#include "view/c_array.h"
#include "view/rnz_view.h"

EM_JS(int, host_read_at, (double offset, std::uint8_t* destination, int count), {
    const bytes = Module.velmornHost.readAt(offset, count);
    const delivered = Math.min(bytes.length, count);
    HEAPU8.set(bytes.subarray(0, delivered), destination);
    return delivered;
});

EM_JS(void, host_write_text, (int stream, const char* text, int length), {
    Module.velmornHost.writeText(stream, HEAPU8.slice(text, text + length));
});

EM_JS(void, host_write_page, (const std::uint8_t* bytes, int length), {
    Module.velmornHost.writePage(HEAPU8.slice(bytes, bytes + length));
});

EM_JS(void, host_write_facts,
      (int outcome, int width, int height, int bit_count, double compression, double colour_count,
       int palette_count, int planes), {
    const outcomes = ['complete', 'short-file', 'not-bmp', 'read-failed'];
    Module.velmornHost.writeFacts({
        outcome: outcomes[outcome],
        header: { width, height, bitCount: bit_count, compression, colourCount: colour_count,
                  paletteCount: palette_count },
        planes,
    });
});

EM_JS(void, host_write_warning, (int code, const char* name, int name_length, const char* line, int length), {
    Module.velmornHost.writeWarning(code, UTF8ToString(name, name_length), UTF8ToString(line, length));
});

EM_JS(void, host_give_text, (const char* text, int length), {
    Module.velmornHost.give(UTF8ToString(text, length));
});

EM_JS(void, host_give_kind, (int planes, int width, int height), {
    Module.velmornHost.give(planes === 0 ? null : { planes, width, height });
});

EM_JS(void, host_give_picture, (int width, int height, const std::uint8_t* pixels), {
    Module.velmornHost.give({ width, height, pixels: HEAPU8.slice(pixels, pixels + width * height) });
});

namespace {

constexpr int standard_output = 1;
constexpr int standard_error = 2;

int clamped_length(std::size_t length) { return length < INT_MAX ? static_cast<int>(length) : INT_MAX; }

// The host's bytes: what it has of the file, which it never fails to give.
class host_source final : public velmorn::byte_source {
public:
    std::size_t read_at(std::uint64_t offset, std::uint8_t* destination, std::size_t count) override {
        // Offsets travel as doubles. No file a browser or node can open
        // reaches 2^53 bytes, so an offset beyond that has nothing to read.
        if (count == 0 || offset >= (std::uint64_t{1} << 53)) return 0;
        return static_cast<std::size_t>(host_read_at(static_cast<double>(offset), destination, clamped_length(count)));
    }
    bool read_failed() const override { return false; }
};

class host_text final : public velmorn::text_sink {
public:
    explicit host_text(int stream) : stream_(stream) {}
    void write_text(const char* text, std::size_t length) override {
        host_write_text(stream_, text, clamped_length(length));
    }

private:
    int stream_;
};

class host_page final : public velmorn::page_sink {
public:
    void write_page_image(const std::uint8_t* bytes, std::size_t length) override {
        host_write_page(bytes, clamped_length(length));
        planes_ = length == velmorn::rnz::mono.file_bytes() ? velmorn::rnz::mono.planes : velmorn::rnz::gray.planes;
    }
    // The planes of the page image written, 0 before one is.
    int planes() const { return static_cast<int>(planes_); }

private:
    std::size_t planes_ = 0;
};

// The core's warnings: written on standard error as the command writes
// them, each naming the file, and handed to the host one by one, each
// with its code and that line. Each line is built whole in room made
// before the run for the longest warning line over this file's name.
class host_warnings final : public velmorn::warning_sink {
public:
    host_warnings(velmorn::text_sink& errors, const char* name)
        : errors_(errors), name_(name), room_(velmorn::warning_line_room(velmorn::velmorn_program.size(), name_.size())) {}
    void take_warning(const velmorn::warning_record& warning) override {
        velmorn::text_writer line(room_.data(), room_.size());
        velmorn::write_warning_line(line, velmorn::velmorn_program, name_, warning);
        const std::string_view text = line.written();
        errors_.write_text(text.data(), text.size());
        const std::string_view code_name = velmorn::warning_code_name(warning.code);
        host_write_warning(static_cast<int>(warning.code), code_name.data(), clamped_length(code_name.size()),
                           text.data(), clamped_length(text.size()));
    }

private:
    velmorn::text_sink& errors_;
    std::string_view name_;
    std::vector<char> room_;
};

void give_text(std::string_view text) { host_give_text(text.data(), clamped_length(text.size())); }

std::vector<std::uint8_t> bytes_of(const std::uint8_t* bytes, int length) {
    return std::vector<std::uint8_t>(bytes, bytes + (length > 0 ? length : 0));
}

}  // namespace

extern "C" {

// Converts the host's file as `velmorn NAME [RNZ]` would: the same
// standard output, standard error and page image, and then the run's
// facts. With `want_page` 0 no page image is made, as without an rnz path.
// Returns the exit status.
EMSCRIPTEN_KEEPALIVE int velmorn_web_run(const char* name, int want_page) {
    // Too large for the stack; run_steps clears it for each run.
    static velmorn::conversion_state state;
    host_source bitmap;
    host_text console(standard_output);
    host_text errors(standard_error);
    host_page page;
    host_warnings warnings(errors, name);
    const velmorn::run_outcome outcome =
        velmorn::run_steps(state, bitmap, console, want_page != 0 ? &page : nullptr, &warnings);
    // The host never fails a read, so no line gives a reason of one.
    const int status = velmorn::report_early_end(errors, name, outcome, 0);
    const velmorn::bitmap_header& header = state.header;
    host_write_facts(static_cast<int>(outcome), header.biWidth, header.biHeight, header.biBitCount,
                     static_cast<double>(header.biCompression), static_cast<double>(state.colour_count),
                     state.palette_count, page.planes());
    return status;
}

// The largest page image file, in bytes: what is worth reading of a file
// to know whether it is one.
EMSCRIPTEN_KEEPALIVE int velmorn_web_largest_page_file() {
    return static_cast<int>(velmorn::rnz::largest_file_bytes);
}

// Gives the kind of a page image, { planes, width, height }, or null.
EMSCRIPTEN_KEEPALIVE void velmorn_web_page_kind(const std::uint8_t* bytes, int length) {
    const velmorn::rnz::kind* kind = velmorn::view::kind_of(bytes_of(bytes, length));
    if (kind == nullptr) host_give_kind(0, 0, 0);
    else host_give_kind(static_cast<int>(kind->planes), kind->width, kind->height);
}

// Gives the C name velmorn-view gives an array written to `path`.
EMSCRIPTEN_KEEPALIVE void velmorn_web_c_name(const char* path) { give_text(velmorn::view::c_array_name(path)); }

// Gives the bytes as a C array named `name`, as velmorn-view writes it.
EMSCRIPTEN_KEEPALIVE void velmorn_web_c_array(const char* name, const std::uint8_t* bytes, int length) {
    give_text(velmorn::view::c_array_text(name, bytes_of(bytes, length)));
}

// Gives why a file of `size` bytes, which begins with `bytes`, is no page
// image, as velmorn-view says it after the file's path.
EMSCRIPTEN_KEEPALIVE void velmorn_web_not_a_page_image(const std::uint8_t* bytes, int length, double size) {
    velmorn::view::refusal_room room;
    give_text(velmorn::view::not_a_page_image(bytes_of(bytes, length), static_cast<std::uint64_t>(size), true, room));
}

// Gives a page image drawn at 1:1 as { width, height, pixels }, 0 black
// and 255 white: what the display of the given response shows (`plane`
// -1), the whole file's bits (`plane` -2), or plane `plane` alone. Gives
// null for bytes that are no page image, a plane it does not have, or a
// response the display model does not take.
EMSCRIPTEN_KEEPALIVE void velmorn_web_draw(const std::uint8_t* bytes, int length, int plane, double response) {
    const std::vector<std::uint8_t> file = bytes_of(bytes, length);
    const velmorn::rnz::kind* kind = velmorn::view::kind_of(file);
    if (kind == nullptr || plane < -2 || plane >= static_cast<int>(kind->planes) ||
        !velmorn::view::is_valid_response(response)) {
        host_give_kind(0, 0, 0);
        return;
    }
    const velmorn::view::gray_picture picture =
        plane == -1   ? velmorn::view::render_display(file, *kind, 1, response)
        : plane == -2 ? velmorn::view::render_planes(file, *kind, 1)
                      : velmorn::view::render_plane(file, *kind, static_cast<std::size_t>(plane), 1);
    host_give_picture(static_cast<int>(picture.width), static_cast<int>(picture.height), picture.pixels.data());
}

}  // extern "C"
