// Compiled, never run, by the console_line_* tests: a console line that
// fills its buffer exactly compiles, and with VELMORN_ONE_CHARACTER_MORE a
// line that could hold one character more must not.
#include "state/console_text.h"

namespace velmorn {

// 40 + 29 + 11 characters: the capacity of 80.
void fills_the_buffer(text_sink& console) {
    static_assert(console_line_capacity == 80, "the texts below are counted for a buffer of 80");
    write_console_line(console, "........................................", ".............................",
                       std::int32_t{0});
}

#ifdef VELMORN_ONE_CHARACTER_MORE
void outgrows_the_buffer(text_sink& console) {
    write_console_line(console, "........................................", "..............................",
                       std::int32_t{0});
}
#endif

}  // namespace velmorn
