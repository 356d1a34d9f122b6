#include "driver/run_steps.h"

#include <cstring>

#include "bitmap/bitmap_reader.h"
#include "bitmap/format_warnings.h"
#include "bitmap/pixel_fetch.h"
#include "output/page_file.h"
#include "output/text_preview.h"
#include "tone/tone_mapping.h"

namespace velmorn {
namespace {

void write_literal(text_sink& console, const char* text) { console.write_text(text, std::strlen(text)); }

}  // namespace

void print_usage(text_sink& console) { write_literal(console, "usage : velmorn bmp-file rnz-file\n"); }

run_outcome run_steps(conversion_state& state, byte_source& bitmap, text_sink& console, page_sink* page_output,
                      text_sink* warnings) {
    const run_outcome outcome = read_bitmap_header(state, bitmap, console);
    if (outcome == run_outcome::not_bmp) write_literal(console, "velmorn : not bmp file\n");
    if (outcome != run_outcome::complete) {
        print_usage(console);
        return outcome;
    }
    load_palette(state, bitmap);
    read_row_window(state, bitmap, console);
    const bool misread = warnings != nullptr && report_format_warnings(state, *warnings);
    weigh_window(state);
    scan_gray_range(state, console);
    convert_window(state, console);
    // A misread file's grays are not its picture's: what a blank page would
    // advise about them could mislead, and the format warning comes first.
    if (warnings != nullptr && !misread) report_blank_page(state, *warnings);
    if (page_output != nullptr) write_page_file(state, *page_output);
    return outcome;
}

}  // namespace velmorn
