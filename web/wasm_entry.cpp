// The WebAssembly face of velmorn: one run of the core over ports that call
// back into the JavaScript host, with the command's own lines around it.
// This is the only file of the page that uses the core's C++ interface.
//
// The host is the object `velmornHost` given to the module factory:
//   readAt(offset, count)     -> Uint8Array of at most `count` bytes at `offset`,
//                                or null when the read failed
//   readFailure()             -> why the read failed, as the system says it
//                                (at most 256 bytes of UTF-8 are taken);
//                                asked only after readAt gave null
//   writeText(stream, bytes)  stream 1 is standard output, 2 standard error
//   writePage(bytes)          the finished rnz page image
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "driver/early_end.h"
#include "driver/error_line.h"
#include "driver/exit_status.h"
#include "driver/run_steps.h"

EM_JS(int, host_read_at, (double offset, std::uint8_t* destination, int count), {
    const bytes = Module.velmornHost.readAt(offset, count);
    if (bytes === null) return -1;
    const delivered = Math.min(bytes.length, count);
    HEAPU8.set(bytes.subarray(0, delivered), destination);
    return delivered;
});

EM_JS(void, host_write_text, (int stream, const char* text, int length), {
    Module.velmornHost.writeText(stream, HEAPU8.slice(text, text + length));
});

EM_JS(int, host_read_failure, (char* destination, int room), {
    const bytes = new TextEncoder().encode(Module.velmornHost.readFailure());
    const length = Math.min(bytes.length, room);
    HEAPU8.set(bytes.subarray(0, length), destination);
    return length;
});

EM_JS(void, host_write_page, (const std::uint8_t* bytes, int length), {
    Module.velmornHost.writePage(HEAPU8.slice(bytes, bytes + length));
});

namespace {

constexpr int standard_output = 1;
constexpr int standard_error = 2;

int clamped_length(std::size_t length) { return length < INT_MAX ? static_cast<int>(length) : INT_MAX; }

class host_source final : public velmorn::byte_source {
public:
    std::size_t read_at(std::uint64_t offset, std::uint8_t* destination, std::size_t count) override {
        // Offsets travel as doubles. No file a browser or node can open
        // reaches 2^53 bytes, so an offset beyond that has nothing to read.
        if (failed_ || count == 0 || offset >= (std::uint64_t{1} << 53)) return 0;
        const int delivered = host_read_at(static_cast<double>(offset), destination, clamped_length(count));
        failed_ = delivered < 0;
        return failed_ ? 0 : static_cast<std::size_t>(delivered);
    }
    bool read_failed() const override { return failed_; }

private:
    bool failed_ = false;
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
    }
};

// The core's warnings as the command writes them on standard error, each
// naming the file.
class host_warnings final : public velmorn::warning_sink {
public:
    host_warnings(velmorn::text_sink& errors, const char* name) : errors_(errors), name_(name) {}
    void take_warning(const velmorn::warning_record& warning) override {
        velmorn::write_warning_line(errors_, velmorn::velmorn_program, name_, warning);
    }

private:
    velmorn::text_sink& errors_;
    const char* name_;
};

// The command's line for a run that ended as `outcome` before its page
// image, the reason of a failed read as the host gave it. Returns the exit
// status.
int report_outcome(velmorn::text_sink& errors, const char* name, velmorn::run_outcome outcome) {
    const char* words = velmorn::early_end_words(outcome);
    if (words == nullptr) return velmorn::exit_complete;
    velmorn::error_line line(errors, velmorn::velmorn_program);
    line.path(name).text(": ").text(words);
    if (velmorn::early_end_has_reason(outcome)) {
        std::array<char, 256> reason{};
        const int length = host_read_failure(reason.data(), static_cast<int>(reason.size()));
        line.text(": ").text({reason.data(), static_cast<std::size_t>(length)});
    }
    line.end();
    return velmorn::exit_failure;
}

}  // namespace

extern "C" {

// Converts the host's file as `velmorn NAME [RNZ]` would: the same
// standard output, standard error and page image. With `want_page` 0 no
// page image is made, as without an rnz path. Returns the exit status.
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
    return report_outcome(errors, name, outcome);
}

// Writes the usage text to standard output.
EMSCRIPTEN_KEEPALIVE void velmorn_web_usage() {
    host_text console(standard_output);
    velmorn::print_usage(console);
}

// Writes the answer to --help to standard output.
EMSCRIPTEN_KEEPALIVE void velmorn_web_help() {
    host_text console(standard_output);
    velmorn::print_help(console);
}

// Writes the version line to standard output.
EMSCRIPTEN_KEEPALIVE void velmorn_web_version() {
    constexpr const char line[] = "velmorn " VELMORN_VERSION "\n";
    host_text console(standard_output);
    console.write_text(line, sizeof line - 1);
}

// The exit statuses of the command, for a host that ends early on its own.
EMSCRIPTEN_KEEPALIVE int velmorn_web_exit_complete() { return velmorn::exit_complete; }
EMSCRIPTEN_KEEPALIVE int velmorn_web_exit_failure() { return velmorn::exit_failure; }
EMSCRIPTEN_KEEPALIVE int velmorn_web_exit_usage() { return velmorn::exit_usage; }

}  // extern "C"
