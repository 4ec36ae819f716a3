#pragma once

// The frames and the font every Trelvane window is drawn with.

#include <QFont>
#include <Qt>

class QGroupBox;
class QWidget;

namespace trelvane {

// A frame with a close box and neither minimise nor maximise: the main window
// and the input and output viewer. Without an owner the window keeps a
// taskbar button of its own.
inline constexpr Qt::WindowFlags kCloseBoxWindow = Qt::Window | Qt::CustomizeWindowHint |
                                                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                   Qt::WindowCloseButtonHint;

// A dialog of fixed size with a close box only: the About box and the Modify
// dialog. Owned by the main window, it has no taskbar button.
inline constexpr Qt::WindowFlags kFixedDialog = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                                Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The font the windows are drawn with: the application font's family at 11
// pixels, the size the workshop's screen plans were drawn with, larger by as
// much as the application's text size is above the default 9 points.
QFont PlanFont();

// Gives a window that font (in the window's own family). Controls made after
// the call take it from the window.
void UsePlanFont(QWidget* window);

// Widens `frame` beyond its planned width where the style sets its title
// further in than the plan allowed for (Windows' style starts it 8 pixels in,
// with as much room kept after it), so the title shows whole; elsewhere the
// frame keeps its planned width.
void FitFrameTitle(QGroupBox* frame);

}  // namespace trelvane
