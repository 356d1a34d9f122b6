#include "driver/error_line.h"

#include <cstring>

namespace velmorn {
namespace {

// One piece of a path: a run of bytes shown as they are, or one byte
// shown as an escape.
struct path_piece {
    std::size_t length;
    bool escaped;
};

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `rest` (1
// to 4), or 0 when it is not one: overlong forms, surrogates and code
// points past U+10FFFF included.
std::size_t utf8_sequence_length(std::string_view rest) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(rest[i]); };
    const std::uint8_t first = byte(0);
    if (first < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t second_low = 0x80, second_high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) second_low = 0xA0;
        if (first == 0xED) second_high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) second_low = 0x90;
        if (first == 0xF4) second_high = 0x8F;
    } else {
        return 0;
    }
    if (rest.size() < length || byte(1) < second_low || byte(1) > second_high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!is_continuation(byte(i))) return 0;
    return length;
}

// The next piece of `rest`: a printable character, or one byte that must
// be escaped (a C0 control, DEL, a byte of a C1 control, a byte that
// starts no well-formed sequence).
path_piece next_piece(std::string_view rest) {
    const auto first = static_cast<std::uint8_t>(rest[0]);
    if (first < 0x20 || first == 0x7F) return {1, true};
    const std::size_t length = utf8_sequence_length(rest);
    if (length == 0) return {1, true};
    // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F.
    if (length == 2 && first == 0xC2 && static_cast<std::uint8_t>(rest[1]) <= 0x9F) return {1, true};
    return {length, false};
}

// The escape of one byte inside $'...': the shell's letter where it has
// one, else three octal digits.
std::string_view byte_escape(std::uint8_t byte, std::array<char, 4>& octal) {
    switch (byte) {
        case '\a': return "\\a";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\v': return "\\v";
        case '\f': return "\\f";
        case '\r': return "\\r";
        default: break;
    }
    octal = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
             static_cast<char>('0' + (byte & 7))};
    return {octal.data(), octal.size()};
}

}  // namespace

bool path_needs_quoting(std::string_view path) {
    // An empty path shows as '', or the line would seem to name nothing.
    if (path.empty()) return true;
    while (!path.empty()) {
        const path_piece piece = next_piece(path);
        if (piece.escaped) return true;
        path.remove_prefix(piece.length);
    }
    return false;
}

// The whole path in single quotes; each run of bytes to escape leaves
// them for $'...', and a single quote inside is '\''.
void write_path(text_writer& out, std::string_view path) {
    if (!path_needs_quoting(path)) {
        out.text(path);
        return;
    }
    out.text("'");
    bool escaping = false;
    while (!path.empty()) {
        const path_piece piece = next_piece(path);
        if (piece.escaped) {
            if (!escaping) out.text("'$'");
            escaping = true;
            std::array<char, 4> octal{};
            out.text(byte_escape(static_cast<std::uint8_t>(path[0]), octal));
        } else {
            if (escaping) out.text("''");
            escaping = false;
            out.text(path[0] == '\'' ? std::string_view("'\\''") : std::string_view(path.data(), piece.length));
        }
        path.remove_prefix(piece.length);
    }
    out.text("'");
}

error_line::error_line(text_sink& errors, std::string_view program) : line_(buffer_, &errors) {
    line_.text(program).text(" : ");
}

error_line& error_line::text(std::string_view words) {
    line_.text(words);
    return *this;
}

error_line& error_line::path(std::string_view path) {
    write_path(line_, path);
    return *this;
}

error_line& error_line::number(std::uint64_t value) {
    line_.number(value);
    return *this;
}

void error_line::end() {
    line_.text("\n");
    line_.flush();
}

void complaints::failure(std::string_view words, std::string_view path, int error) const {
    line().text(words).path(path).text(": ").text(std::strerror(error)).end();
}

void complaints::failure(std::string_view words, int error) const {
    line().text(words).text(": ").text(std::strerror(error)).end();
}

void complaints::cannot_create(std::string_view path, const char* temporary_folder, int error) const {
    if (temporary_folder == nullptr) return failure("cannot create ", path, error);
    line()
        .text("cannot create ")
        .path(path)
        .text(": cannot make a temporary file in ")
        .path(temporary_folder)
        .text(": ")
        .text(std::strerror(error))
        .end();
}

void complaints::suggest_help() const {
    line().text("try '").text(program_).text(" --help' for more information").end();
}

void write_warning_line(text_writer& out, std::string_view program, std::string_view path,
                        const warning_record& warning) {
    out.text(program).text(" : ");
    write_path(out, path);
    out.text(": warning: ").text(warning.what).text("; ").text(warning.fix).text("\n");
}

void write_warning_line(text_sink& errors, std::string_view program, std::string_view path,
                        const warning_record& warning) {
    std::array<char, error_line_capacity> buffer;
    text_writer line(buffer, &errors);
    write_warning_line(line, program, path, warning);
    line.flush();
}

}  // namespace velmorn
