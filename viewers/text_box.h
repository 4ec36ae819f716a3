#pragma once

#include <QString>

#include <initializer_list>

#include "engine/view_text.h"

class QPlainTextEdit;
class QWidget;

namespace trelvane {

// A multi-line box that shows a program or a template: read-only, yet its
// text can be selected and copied with the mouse or the keyboard; long lines
// wrap at the box's width; Tab moves on to the next control.
QPlainTextEdit* NewViewBox(const QString& objectName, const QString& accessibleName, QWidget* parent);

// Tells the user, in one warning box titled `title`, which of `boxes` could not
// be filled and why; shows nothing when all of them were.
void ReportUnshownFiles(QWidget* parent, const QString& title, std::initializer_list<const ViewBox*> boxes);

}  // namespace trelvane
