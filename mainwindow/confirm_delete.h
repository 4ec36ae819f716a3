#pragma once

class QWidget;

namespace trelvane {

// Asks before Delete removes the selected programs: "Are you sure you want to
// Delete?" with OK and Cancel and a question icon. Cancel is the default, so
// Enter alone keeps the files; Escape and the close box answer Cancel too.
// True only when the user pressed OK.
bool ConfirmDelete(QWidget* parent);

}  // namespace trelvane
