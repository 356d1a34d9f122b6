#include "driver/run_steps.h"

#include <cstring>
#include <memory>

#include "bitmap/bitmap_reader.h"
#include "bitmap/format_warnings.h"
#include "output/page_file.h"
#include "output/text_preview.h"
#include "tone/tone_mapping.h"

namespace velmorn {
namespace {

void write_literal(text_sink& console, const char* text) { console.write_text(text, std::strlen(text)); }

}  // namespace

void print_usage(text_sink& console) { write_literal(console, "usage : velmorn bmp-file rnz-file\n"); }

void print_help(text_sink& console) {
    write_literal(console,
                  "usage : velmorn bmp-file [rnz-file]\n"
                  "        velmorn --help | --version\n"
                  "Converts a BMP picture to an rnz page image for a 102x64 display.\n"
                  "\n"
                  "Exit status:\n"
                  "  0  the run was complete: every line printed, the page image written in full\n"
                  "  1  the run failed, and said why on standard error\n"
                  "  2  no BMP path was given, or an unknown option\n"
                  "\n"
                  "More in the manual: man velmorn\n");
}

run_outcome run_steps(conversion_state& state, byte_source& bitmap, text_sink& console, page_sink* page_output,
                      warning_sink* warnings) {
    // Every step expects the state all zero. Made again in place, as a
    // copy of a fresh one would need as much stack as the state itself.
    std::destroy_at(&state);
    std::construct_at(&state);
    const run_outcome outcome = read_bitmap_header(state, bitmap, console);
    if (outcome == run_outcome::not_bmp) write_literal(console, "velmorn : not bmp file\n");
    if (outcome != run_outcome::complete) {
        print_usage(console);
        return outcome;
    }
    // A failed read ends the run where it happened: the lines printed so
    // far stay, and nothing made of bytes that never arrived follows them.
    if (load_palette(state, bitmap) != run_outcome::complete) return run_outcome::read_failed;
    if (read_row_window(state, bitmap, console) != run_outcome::complete) return run_outcome::read_failed;
    const bool misread = warnings != nullptr && report_format_warnings(state, *warnings);
    scan_gray_range(state, console);
    convert_window(state, console);
    // A misread file's grays are not its picture's: what a blank page would
    // advise about them could mislead, and the format warning comes first.
    if (warnings != nullptr && !misread) report_blank_page(state, *warnings);
    if (page_output != nullptr) write_page_file(state, *page_output);
    return outcome;
}

}  // namespace velmorn
