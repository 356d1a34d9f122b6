// The error lines of both programs: paths that could forge a line or reach
// the terminal as an escape sequence are quoted as a shell reads them back.
#include "driver/error_line.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_ports.h"

namespace velmorn::testing {
namespace {

// Builds a complete error line around the path. The program name's " : " and the closing newline
// are not passed in here, so the expected texts also check that error_line adds them.
std::string line_with_path(const std::string& path) {
    string_sink errors;
    error_line(errors, "velmorn").text("cannot open ").path(path).text(": No such file or directory").end();
    return errors.text();
}

TEST(ErrorLine, APathWithControlCharactersOrBytesThatAreNotUtf8IsQuoted) {
    struct quoting {
        const char* name;
        std::string path;
        std::string shown;
    };
    const quoting cases[] = {
        {"plain, spaces and quotes included", "my pictures/it's \"new\".bmp", "my pictures/it's \"new\".bmp"},
        {"UTF-8 of two, three and four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a newline inside", "no\nx", "'no'$'\\n''x'"},
        {"a newline first", "\nx", "''$'\\n''x'"},
        {"a newline last", "x\n", "'x'$'\\n'"},
        {"an escape sequence", "a\x1b[31mb", "'a'$'\\033''[31mb'"},
        {"two escapes in a row", "a\r\tb", "'a'$'\\r\\t''b'"},
        {"the letter escapes", "\a\b\f\v", "''$'\\a\\b\\f\\v'"},
        {"DEL", "a\x7f", "'a'$'\\177'"},
        {"a single quote in a quoted path", "it's\n", "'it'\\''s'$'\\n'"},
        {"an empty path", "", "''"},
        {"a byte that starts nothing", "\xff", "''$'\\377'"},
        {"a C1 control, U+0085", "\xc2\x85z", "''$'\\302\\205''z'"},
        {"a sequence cut short", "\xe2\x82x", "''$'\\342\\202''x'"},
        {"an overlong slash", "\xc0\xaf", "''$'\\300\\257'"},
        {"a surrogate", "\xed\xa0\x80", "''$'\\355\\240\\200'"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},
        {"UTF-8 kept inside a quoted path", "caf\xc3\xa9\t", "'caf\xc3\xa9'$'\\t'"},
        // U+00A0 to U+00BF share their lead byte with the C1 controls, and
        // are printable.
        {"U+00A0 before ASCII", "\xc2\xa0x", "\xc2\xa0x"},
        {"U+00BF before ASCII", "\xc2\xbfx", "\xc2\xbfx"},
        {"U+00A0 before ASCII in a quoted path", "\n\xc2\xa0x", "''$'\\n''\xc2\xa0x'"},
        {"the last C1 control, U+009F, before ASCII", "\xc2\x9fx", "''$'\\302\\237''x'"},
        {"a C1 control before a high byte", "\xc2\x85\xc3\xa9", "''$'\\302\\205''\xc3\xa9'"},
        {"a C1 control before a lone continuation byte", "\xc2\x85\xa0", "''$'\\302\\205\\240'"},
        {"three bytes led by E0", "\xe0\xa4\x85x", "\xe0\xa4\x85x"},
        {"an overlong three bytes led by E0", "\xe0\x9f\xbfx", "''$'\\340\\237\\277''x'"},
        // Each lead byte's lowest second byte: the first character of
        // its length that is no overlong form.
        {"C3 80, U+00C0", "\xc3\x80", "\xc3\x80"},
        {"E0 A0 80, U+0800", "\xe0\xa0\x80", "\xe0\xa0\x80"},
        {"F0 90 80 80, U+10000", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
        {"E1 80 80, U+1000", "\xe1\x80\x80", "\xe1\x80\x80"},
        {"F1 80 80 80, U+40000", "\xf1\x80\x80\x80", "\xf1\x80\x80\x80"},
        {"the lowest second bytes in a quoted path", "\t\xc3\x80\xe0\xa0\x80\xf0\x90\x80\x80",
         "''$'\\t''\xc3\x80\xe0\xa0\x80\xf0\x90\x80\x80'"},
        {"C2 80, U+0080, is a C1 control", "\xc2\x80", "''$'\\302\\200'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_with_path(c.path), "velmorn : cannot open " + c.shown + ": No such file or directory\n");
        EXPECT_EQ(path_needs_quoting(c.path), c.shown != c.path);
    }
}

// A line longer than the buffer goes out in parts, none of it lost.
TEST(ErrorLine, ALineLongerThanItsBufferIsWrittenWhole) {
    // The letter p needs no quoting, so all 10000 bytes must come back unchanged. The number after
    // them is the largest 64-bit unsigned value, 20 digits long.
    const std::string path(10000, 'p');
    string_sink errors;
    error_line(errors, "velmorn-view").path(path).text(": ").number(18446744073709551615u).end();
    EXPECT_EQ(errors.text(), "velmorn-view : " + path + ": 18446744073709551615\n");
}

}  // namespace
}  // namespace velmorn::testing
