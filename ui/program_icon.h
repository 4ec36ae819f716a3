#pragma once

#include <QIcon>
#include <QPixmap>

namespace trelvane {

// Trelvane's picture: a part program sheet beside an end mill, 32 x 32 pixels
// in 16 colours. The main window, the template viewer, the About box and the
// Modify dialog all wear it.
QPixmap ProgramPixmap();

// The same picture as a window icon.
QIcon ProgramIcon();

}  // namespace trelvane
