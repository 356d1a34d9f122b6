#include "view/c_array.h"

#include <cstddef>

namespace velmorn::view {
namespace {

constexpr std::size_t values_a_line = 12;
constexpr const char* indent = "    ";

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "logo.v2.h" -> "logo.v2"; a name whose only dot leads it (".h") stays whole.
std::string without_last_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Every run of other characters one '_', none at either end.
std::string identifier_characters(const std::string& stem) {
    std::string kept;
    bool other_pending = false;
    for (const char c : stem) {
        if (!is_ascii_letter_or_digit(c)) {
            other_pending = true;
            continue;
        }
        if (other_pending && !kept.empty()) kept += '_';
        other_pending = false;
        kept += c;
    }
    return kept;
}

void append_hex_byte(std::string& text, std::uint8_t byte) {
    constexpr const char* digits = "0123456789abcdef";
    text += "0x";
    text += digits[byte >> 4];
    text += digits[byte & 0x0f];
}

}  // namespace

bool names_a_c_header(const std::string& path) {
    const std::size_t length = path.size();
    return length >= 2 && path[length - 2] == '.' && (path[length - 1] == 'h' || path[length - 1] == 'H');
}

std::string c_array_name(const std::string& path) {
    std::string name = identifier_characters(without_last_extension(base_name(path)));
    if (name.empty()) name = "image";
    if (name.front() >= '0' && name.front() <= '9') name = "image_" + name;
    return name + "_rnz";
}

std::string c_array_text(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string text = "const unsigned char " + name + "[" + std::to_string(bytes.size()) + "] = {\n";
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (at % values_a_line == 0) text += at == 0 ? indent : std::string(",\n") + indent;
        else text += ", ";
        append_hex_byte(text, bytes[at]);
    }
    text += "\n};\n";
    return text;
}

}  // namespace velmorn::view
