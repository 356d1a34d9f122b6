// A page image as C source text, for firmware that embeds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmorn::view {

// Whether an output path asks for C text rather than a PNG: it ends in
// ".h", in either case.
bool names_a_c_header(const std::string& path);

// The array's name, made from the path's base name: the last extension
// dropped (unless nothing stands before its dot), every run of characters
// other than ASCII letters and digits made one '_', '_' trimmed from both
// ends, "image" for what is left empty, "image_" before a leading digit,
// and "_rnz" after it all. Always a C and C++ identifier of no reserved
// form: no leading '_' and no "__".
std::string c_array_name(const std::string& path);

// `const unsigned char NAME[LEN] = {` and the bytes as 0x%02x, twelve a
// line, each line indented by four spaces, then `};`.
std::string c_array_text(const std::string& name, const std::vector<std::uint8_t>& bytes);

}  // namespace velmorn::view
