// libFuzzer target: the whole run in memory, from header to page image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "driver/run_steps.h"
#include "state/io_ports.h"
#include "memory_ports.h"

namespace {

using namespace velmorn;

// Keeps only a checksum of the console text, so the sink itself cannot
// hide a read past the text it is given.
class checksum_sink final : public text_sink {
public:
    void write_text(const char* text, std::size_t length) override {
        for (std::size_t i = 0; i < length; ++i) sum = sum * 31 + static_cast<unsigned char>(text[i]);
    }
    std::uint32_t sum = 0;
};

// Reads every byte of each warning's words, likewise.
class checksum_warnings final : public warning_sink {
public:
    void take_warning(const warning_record& warning) override {
        words.write_text(warning.what.data(), warning.what.size());
        words.write_text(warning.fix.data(), warning.fix.size());
    }
    checksum_sink words;
};

class checked_page_sink final : public page_sink {
public:
    void write_page_image(const std::uint8_t* bytes, std::size_t length) override {
        // The only two sizes a page image can have.
        if (length != 820 && length != 7348) std::abort();
        sum = 0;
        for (std::size_t i = 0; i < length; ++i) sum = sum * 31 + bytes[i];
        written = true;
    }
    std::uint32_t sum = 0;
    bool written = false;
};

conversion_state state;  // cleared by each run

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    memory_source source(data, size);
    checksum_sink console;
    checked_page_sink pages;
    checksum_warnings warnings;
    run_steps(state, source, console, &pages, &warnings);

    // Again with every byte from the middle on unreadable: a run whose read
    // failed must say so, and must not write a page image.
    failing_source failing(data, size, size / 2);
    checked_page_sink failing_pages;
    const run_outcome outcome = run_steps(state, failing, console, &failing_pages, &warnings);
    if (failing.read_failed() != (outcome == run_outcome::read_failed)) std::abort();
    if (outcome == run_outcome::read_failed && failing_pages.written) std::abort();
    return 0;
}
