// The run in memory: every step once, in order, over one conversion_state:
// read_bitmap_header, load_palette, read_row_window, scan_gray_range,
// convert_window and, given a page sink, write_page_file.
// It never touches the file system; the caller supplies the ports.
#pragma once

#include "state/conversion_state.h"
#include "state/io_ports.h"

namespace velmorn {

// Writes the usage text, the one line that ends an early end.
void print_usage(text_sink& console);

// Writes the answer to --help: the synopsis, what the program does, its
// exit statuses and where the manual is.
void print_help(text_sink& console);

// Clears `state` first, so that any conversion_state, fresh or left by an
// earlier run, serves; it is too large for most stacks, so callers keep
// one for all their runs. `page_output` may be null: no page image then.
// `warnings`, when not null, receives a record for each trait of the file
// that makes its picture come out wrong. An early end at the header prints
// its texts, usage last; a failed read after the header ends the run after
// the lines printed so far. Neither writes a page image.
run_outcome run_steps(conversion_state& state, byte_source& bitmap, text_sink& console, page_sink* page_output,
                      warning_sink* warnings = nullptr);

}  // namespace velmorn
