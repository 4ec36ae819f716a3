/*
 * Builds the program's pixmap from the embedded XPM image and wraps it as an icon.
 */
#include "ui/program_icon.h"

namespace trelvane {
namespace {
#include "ui/icon/program_icon.xpm"
}  // namespace

QPixmap ProgramPixmap() { return QPixmap(program_icon_xpm); }

QIcon ProgramIcon() { return QIcon(ProgramPixmap()); }

}  // namespace trelvane
