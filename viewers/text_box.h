#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace trelvane {

class ProgramView;

// A box that shows a program or a template: read-only, yet its text can be
// selected and copied with the mouse or the keyboard; long lines wrap at the
// box's width; Tab moves on to the next control. `accessibleName` is what a
// screen reader calls it.
ProgramView* NewViewBox(const QString& objectName, const QString& accessibleName, QWidget* parent);

// Shows the file at `path` in `box` (empty when there is none to show) and
// gives nothing, or the message naming the file and the reason it cannot be
// shown; the box is then empty.
std::optional<std::string> ShowInBox(ProgramView* box, const std::optional<std::filesystem::path>& path);

// Tells the user, in one warning box titled `title`, which files could not
// be shown and why; shows nothing when `failures` is empty.
void ReportUnshownFiles(QWidget* parent, const QString& title, const std::vector<std::string>& failures);

}  // namespace trelvane
