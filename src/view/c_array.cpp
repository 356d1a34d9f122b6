#include "view/c_array.h"

#include "driver/path_names.h"

namespace velmorn::view {
namespace {

constexpr std::size_t values_a_line = 12;
constexpr std::string_view indent = "    ";

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "logo.v2.h" -> "logo.v2"; a name whose only dot leads it (".h") stays whole.
std::string_view without_last_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// The stem's letters and digits, every run of other characters between
// them one '_', none at either end.
void write_identifier_characters(std::string_view stem, text_writer& out) {
    // An underscore is owed, not written, when other characters are met, and paid only before the
    // next kept one. So "--a--b--" gives "a_b": any_kept suppresses the leading run, and the
    // trailing one is never paid.
    bool other_pending = false, any_kept = false;
    for (const char c : stem) {
        if (!is_ascii_letter_or_digit(c)) {
            other_pending = true;
            continue;
        }
        if (other_pending && any_kept) out.text("_");
        other_pending = false;
        any_kept = true;
        out.text({&c, 1});
    }
}

}  // namespace

bool names_a_c_header(std::string_view path) {
    const std::size_t length = path.size();
    return length >= 2 && path[length - 2] == '.' && (path[length - 1] == 'h' || path[length - 1] == 'H');
}

std::string_view write_c_array_name(std::string_view path, text_writer& out) {
    const std::string_view stem = without_last_extension(base_name(path));
    const char* first_kept = nullptr;
    // Iterates by reference because first_kept outlives the loop; the address of a by-value copy
    // would dangle.
    for (const char& c : stem)
        if (is_ascii_letter_or_digit(c)) {
            first_kept = &c;
            break;
        }
    // With nothing kept, the call below adds nothing, so "--.h" gives "image_rnz"; "2x.h" gives
    // "image_2x_rnz".
    if (first_kept == nullptr) out.text("image");
    else if (is_digit(*first_kept)) out.text("image_");
    write_identifier_characters(stem, out);
    return out.text("_rnz").written();
}

std::string c_array_name(const std::string& path) {
    // The 10 spare bytes are "image_" and "_rnz", so the path "7" fills its 11 exactly.
    std::string name(c_array_name_room(path.size()), '\0');
    text_writer out(name.data(), name.size());
    name.resize(write_c_array_name(path, out).size());
    return name;
}

std::string_view write_c_array_text(std::string_view name, std::span<const std::uint8_t> bytes, text_writer& out) {
    out.text("const unsigned char ").text(name).text("[").number(bytes.size()).text("] = {\n");
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Separators go before a value, so the last one has no trailing comma; value 12 opens the
        // second line.
        if (at == 0) out.text(indent);
        else if (at % values_a_line == 0) out.text(",\n").text(indent);
        else out.text(", ");
        out.hex_byte(bytes[at]);
    }
    return out.text("\n};\n").written();
}

std::string c_array_text(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string text(c_array_text_room(name.size(), bytes.size()), '\0');
    text_writer out(text.data(), text.size());
    text.resize(write_c_array_text(name, bytes, out).size());
    return text;
}

}  // namespace velmorn::view
