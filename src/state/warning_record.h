// A warning of the core: a trait of the file, or of its page image, that
// makes the picture come out other than its owner meant. Each is a code,
// for hosts that act on it (the web page), and its words, for people: what
// is wrong and how to fix it. Hosts put the words into their own lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmorn {

// The values are fixed: the web page receives them as numbers.
enum class warning_code : std::uint8_t {
    // Traits of the file, found after the row window has been read.
    os2_header = 1,
    info_header_size = 2,
    compressed = 3,
    top_down = 4,
    rows_outside_file = 5,
    rows_before_pixel_data = 6,
    undecoded_pixel_size = 7,
    unusual_32_bit_masks = 8,
    missing_16_bit_masks = 9,
    // The page image after the conversion: nothing of two grays or more.
    blank_two_colour_page = 10,
    blank_page_from_clr_used = 11,
    full_page_from_clr_used = 12,
    blank_page_from_narrow_range = 13,
    full_page_from_narrow_range = 14,
    // A picture larger than the window, of which only the window is
    // converted.
    cropped = 15,
    // Traits of the file found after cropped was numbered.
    pixel_data_ends_early = 16,
    negative_width = 17,
    // Page images found blank after cropped was numbered: one light gray,
    // and a two-colour picture whose palette holds one colour.
    blank_page_from_one_gray = 18,
    blank_page_from_one_entry_palette = 19,
};

// A short name for each code, the same as the enumerator's.
constexpr std::string_view warning_code_name(warning_code code) {
    switch (code) {
        case warning_code::os2_header: return "os2_header";
        case warning_code::info_header_size: return "info_header_size";
        case warning_code::compressed: return "compressed";
        case warning_code::top_down: return "top_down";
        case warning_code::rows_outside_file: return "rows_outside_file";
        case warning_code::rows_before_pixel_data: return "rows_before_pixel_data";
        case warning_code::undecoded_pixel_size: return "undecoded_pixel_size";
        case warning_code::unusual_32_bit_masks: return "unusual_32_bit_masks";
        case warning_code::missing_16_bit_masks: return "missing_16_bit_masks";
        case warning_code::blank_two_colour_page: return "blank_two_colour_page";
        case warning_code::blank_page_from_clr_used: return "blank_page_from_clr_used";
        case warning_code::full_page_from_clr_used: return "full_page_from_clr_used";
        case warning_code::blank_page_from_narrow_range: return "blank_page_from_narrow_range";
        case warning_code::full_page_from_narrow_range: return "full_page_from_narrow_range";
        case warning_code::cropped: return "cropped";
        case warning_code::pixel_data_ends_early: return "pixel_data_ends_early";
        case warning_code::negative_width: return "negative_width";
        case warning_code::blank_page_from_one_gray: return "blank_page_from_one_gray";
        case warning_code::blank_page_from_one_entry_palette: return "blank_page_from_one_entry_palette";
    }
    return "unknown";
}

// The most bytes of a warning's `what`, and of its `fix`. Every warning's
// words are checked against it when they are compiled, so that a host
// that sizes its buffers by it holds every warning whole.
inline constexpr std::size_t warning_words_capacity = 240;

// The words point into storage that lives only for the call that hands
// the record over: a host that keeps them copies them.
struct warning_record {
    warning_code code;
    std::string_view what;  // what is wrong, with this file's own numbers
    std::string_view fix;   // how to save the picture so that it converts
};

}  // namespace velmorn
