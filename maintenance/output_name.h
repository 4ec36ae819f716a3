#pragma once

// What makes a name one of the output folder's converted programs.

#include <string>
#include <string_view>

namespace trelvane {

// Why `name` cannot be treated as a converted program in the output folder,
// or an empty text when it can: it must end in ".ncd" (any case) and be a
// plain file name, with no folder in it. Modify and Delete never touch
// anything else, whatever list they are handed.
std::string OutputNameRefusal(std::string_view name);

}  // namespace trelvane
