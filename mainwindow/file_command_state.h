#pragma once

namespace trelvane {

// The three patterns the file commands Convert, View, Delete and Modify are
// always set to together: they follow the file list clicked last.
enum class FileCommandState {
  InputSelection,   // Convert only
  OutputSelection,  // View, Delete and Modify
  Cleared,          // none of them
};

}  // namespace trelvane
