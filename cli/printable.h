#pragma once

#include <string>
#include <string_view>

namespace trelvane {

// `text` with every control character (a byte below 0x20, or 0x7F) written
// as \xHH, and a backslash as \\, so file names and program blocks shown on
// a terminal can neither move the cursor nor send the terminal commands.
// On Windows a backslash is left as it is: it separates the folders of
// every path shown, and no file name holds one.
std::string Printable(std::string_view text);

}  // namespace trelvane
