#pragma once

// The windows are drawn to the workshop's old screen plans, which measure in
// twips: 1440 to the inch, so 15 twips make one pixel at 96 dots per inch,
// in the plan font (window_style.h) at the default text size. As the old
// forms did with their dialog units, the plans grow with the font: a larger
// text size (Windows' "Make text bigger", a larger desktop font) or a wider
// font (a substitute font where the platform's is missing) makes every place
// and size larger by as much, so every caption keeps its room. High-DPI
// scaling (125 %, 150 %, 200 %) needs nothing here: Qt scales the logical
// pixels, font and places together.

#include <QRect>
#include <QSize>

namespace trelvane {

// How much larger than the plans the windows are drawn: 1 for the plan font
// at the default text size in a font no wider than the one the plans were
// fitted to (DejaVu Sans, Debian's default), more for a larger or wider one.
// Follows the application font as it is now.
double LayoutScale();

// Twips to Qt logical pixels at the layout scale, rounded to the nearest pixel.
inline int Twips(int twips) {
  const double scale = LayoutScale();
  if (scale == 1.0) return (twips * 2 + 15) / 30;
  return static_cast<int>(twips * scale / 15.0 + 0.5);
}

// A control's place from its left, top, width and height in twips.
inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

inline QSize TwipsSize(int width, int height) { return QSize(Twips(width), Twips(height)); }

}  // namespace trelvane
