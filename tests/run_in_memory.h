// Runs the whole conversion on bytes in memory and keeps everything it made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/run_steps.h"
#include "memory_ports.h"

namespace velmorn::testing {

struct memory_run {
    run_outcome outcome{};
    std::string console;
    std::vector<std::uint8_t> page_image;
    // Each warning as "WHAT; HOW TO FIX\n", and as the core gave it.
    std::string warnings;
    std::vector<kept_warning> warning_records;
    std::unique_ptr<conversion_state> state = std::make_unique<conversion_state>();
};

inline memory_run run_in_memory(const std::vector<std::uint8_t>& file) {
    memory_run run;
    memory_source source(file);
    string_sink console;
    vector_page_sink pages;
    warning_list warnings;
    run.outcome = run_steps(*run.state, source, console, &pages, &warnings);
    run.console = console.text();
    run.warnings = warnings.text();
    run.warning_records = warnings.kept();
    run.page_image = pages.bytes();
    return run;
}

// Records every read, so tests can see where the reader looked.
struct read_request {
    std::uint64_t offset;
    std::size_t count;
    bool operator==(const read_request&) const = default;
};

class recording_source final : public byte_source {
public:
    explicit recording_source(const std::vector<std::uint8_t>& bytes) : inner_(bytes) {}
    std::size_t read_at(std::uint64_t offset, std::uint8_t* destination, std::size_t count) override {
        requests.push_back({offset, count});
        return inner_.read_at(offset, destination, count);
    }
    bool read_failed() const override { return inner_.read_failed(); }
    std::vector<read_request> requests;

private:
    memory_source inner_;
};

}  // namespace velmorn::testing
