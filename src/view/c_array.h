// A page image as C source text, for firmware that embeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/text_writer.h"

namespace velmorn::view {

// Whether an output path asks for C text rather than a PNG: it ends in
// ".h", in either case.
bool names_a_c_header(std::string_view path);

// The array's name, made from the path's base name: the last extension
// dropped (unless nothing stands before its dot), every run of characters
// other than ASCII letters and digits made one '_', '_' trimmed from both
// ends, "image" for what is left empty, "image_" before a leading digit,
// and "_rnz" after it all. Always a C and C++ identifier of no reserved
// form: no leading '_' and no "__".
std::string c_array_name(const std::string& path);
// The same, written into `out`, which has c_array_name_room(path.size())
// bytes of room at least; returns what was written.
std::string_view write_c_array_name(std::string_view path, text_writer& out);
constexpr std::size_t c_array_name_room(std::size_t path_length) { return path_length + 10; }

// `const unsigned char NAME[LEN] = {` and the bytes as 0x%02x, twelve a
// line, each line indented by four spaces, then `};`.
std::string c_array_text(const std::string& name, const std::vector<std::uint8_t>& bytes);
// The same, written into `out`, which has c_array_text_room(name.size(),
// bytes.size()) bytes of room at least; returns what was written.
std::string_view write_c_array_text(std::string_view name, std::span<const std::uint8_t> bytes, text_writer& out);
// A value takes 6 bytes, 10 where it starts a line of twelve: 7 each is
// enough. The declaration and the end take the name and at most 51 more.
constexpr std::size_t c_array_text_room(std::size_t name_length, std::size_t byte_count) {
    return name_length + 64 + 7 * byte_count;
}

}  // namespace velmorn::view
