#pragma once

#include <string>
#include <string_view>

namespace trelvane {

// `text` with every control character written as \xHH of its bytes, and a
// backslash as \\, so file names and program blocks shown on a terminal can
// neither move the cursor nor send the terminal commands. Control characters
// are the C0 ones (a byte below 0x20), DEL (0x7F) and the C1 ones: U+0080 to
// U+009F in UTF-8 ("\xc2\x9b"), and a byte from 0x80 to 0x9F that is not part
// of a valid UTF-8 sequence ("\x9b"), which a terminal reading 8-bit text
// takes for one. Valid UTF-8 text otherwise ("é", "日本") is left as it is,
// and so is any other byte.
// On Windows a backslash is left as it is: it separates the folders of
// every path shown, and no file name holds one.
std::string Printable(std::string_view text);

}  // namespace trelvane
