// The one shape of the lines that velmorn and velmorn-view write on
// standard error, and that the web page's runs write as velmorn does:
//   PROGRAM : PIECES\n
// A line is built by a text_writer in a fixed buffer and written at once
// while it fits, so that the lines of runs side by side do not mix; a
// longer one goes out in parts, never cut. A path among the pieces that holds control characters
// or bytes that are not UTF-8 is shown quoted, 'no'$'\n''x', as a shell
// would read it back: no file name can forge a second line or send an
// escape sequence to the terminal. A plain path stays as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/io_ports.h"
#include "state/text_writer.h"
#include "state/warning_record.h"

namespace velmorn {

inline constexpr std::string_view velmorn_program = "velmorn";
inline constexpr std::string_view view_program = "velmorn-view";

// The bytes of a line that go out in one write; a longer line goes out in
// parts.
inline constexpr std::size_t error_line_capacity = 4096;

class error_line {
public:
    error_line(text_sink& errors, std::string_view program);
    error_line(const error_line&) = delete;
    error_line& operator=(const error_line&) = delete;

    error_line& text(std::string_view words);
    error_line& path(std::string_view path);
    error_line& number(std::uint64_t value);
    // Adds the line end and writes what is left of the line.
    void end();

private:
    std::array<char, error_line_capacity> buffer_;
    text_writer line_;
};

// The error lines of one program on one sink.
class complaints {
public:
    complaints(text_sink& errors, std::string_view program) : errors_(errors), program_(program) {}

    // A line to build: "PROGRAM : " and the pieces given to it.
    error_line line() const { return error_line(errors_, program_); }
    // "PROGRAM : WORDS PATH: REASON", REASON the system's description of
    // `error` (WORDS such as "cannot open ").
    void failure(std::string_view words, std::string_view path, int error) const;
    // "PROGRAM : WORDS: REASON".
    void failure(std::string_view words, int error) const;
    // "PROGRAM : cannot create PATH: cannot make a temporary file in
    // FOLDER: REASON" where the output file's temporary file could not be
    // made in `temporary_folder`; "PROGRAM : cannot create PATH: REASON"
    // where `temporary_folder` is null.
    void cannot_create(std::string_view path, const char* temporary_folder, int error) const;
    // "PROGRAM : try 'PROGRAM --help' for more information", after the
    // usage text of wrong arguments, which is too short to say it all.
    void suggest_help() const;

private:
    text_sink& errors_;
    std::string_view program_;
};

// "PROGRAM : PATH: warning: WHAT; HOW TO FIX\n", for a warning of the
// run over the file at `path`.
void write_warning_line(text_sink& errors, std::string_view program, std::string_view path,
                        const warning_record& warning);
// The same into `out`, which holds it whole with warning_line_room(
// program.size(), path.size()) bytes of room.
void write_warning_line(text_writer& out, std::string_view program, std::string_view path,
                        const warning_record& warning);
constexpr std::size_t warning_line_room(std::size_t program_length, std::size_t path_length);

// `path` as error lines show it: as it is, or quoted (see above).
void write_path(text_writer& out, std::string_view path);
// The most characters write_path takes for a path of `length` bytes: each
// byte at most 4 (\ooo, or '\'' for a single quote) and 3 more where the
// quoting changes before it ("'$'" into $'...', "''" out of it); then the
// quotes around it all.
constexpr std::size_t shown_path_room(std::size_t length) { return 7 * length + 2; }

constexpr std::size_t warning_line_room(std::size_t program_length, std::size_t path_length) {
    return program_length + shown_path_room(path_length) + 2 * warning_words_capacity +
           std::string_view(" : : warning: ; \n").size();
}

// Whether `path` is shown quoted: it is empty, or holds a control
// character (C0, DEL or C1) or a byte sequence that is not UTF-8.
bool path_needs_quoting(std::string_view path);

}  // namespace velmorn
