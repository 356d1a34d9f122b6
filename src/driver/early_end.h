// What velmorn says on standard error when the run over the bitmap ends
// before its page image, for the command line and the web page's runs
// alike: "velmorn : PATH: WORDS", and for a failed read ": REASON" after
// them, REASON the system's description of the error.
#pragma once

#include "state/conversion_state.h"

namespace velmorn {

// The words after "PATH: " for a run that ended as `outcome`; null for a
// complete run, which has no such line.
constexpr const char* early_end_words(run_outcome outcome) {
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

// Whether the line for `outcome` ends with the reason of a failed read.
constexpr bool early_end_has_reason(run_outcome outcome) { return outcome == run_outcome::read_failed; }

}  // namespace velmorn
