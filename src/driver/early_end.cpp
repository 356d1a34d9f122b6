#include "driver/early_end.h"

#include <cstring>

#include "driver/error_line.h"
#include "driver/exit_status.h"

namespace velmorn {
namespace {

// The words after "PATH: " for a run that ended as `outcome`; null for a
// complete run, which has no such line.
const char* early_end_words(run_outcome outcome) {
    switch (outcome) {
        case run_outcome::complete:
            return nullptr;
        case run_outcome::short_file:
            return "too short for a bitmap header";
        case run_outcome::not_bmp:
            return "not a bmp file";
        case run_outcome::read_failed:
            return "cannot read";
    }
    return nullptr;
}

}  // namespace

int report_early_end(text_sink& errors, std::string_view path, run_outcome outcome, int read_error) {
    const char* words = early_end_words(outcome);
    if (words == nullptr) return exit_complete;
    error_line line(errors, velmorn_program);
    line.path(path).text(": ").text(words);
    // Only a failed read has a reason of its own.
    if (outcome == run_outcome::read_failed) line.text(": ").text(std::strerror(read_error));
    line.end();
    return exit_failure;
}

}  // namespace velmorn
