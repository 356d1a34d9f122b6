// The parts of a path as its text gives them: where a program writes a
// file, and what it names an array after.
#pragma once

#include <string_view>

namespace velmorn {

// The name after the last slash: "art/logo.rnz" gives "logo.rnz", a name
// without a slash is its own, and "art/" gives nothing.
std::string_view base_name(std::string_view path);

// The folder before the last slash: "art/logo.rnz" gives "art",
// "/logo.rnz" gives "/", and a name without a slash ".".
std::string_view folder_name(std::string_view path);

}  // namespace velmorn
