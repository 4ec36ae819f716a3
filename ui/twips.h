#pragma once

// The windows are drawn to the workshop's old screen plans, which measure in
// twips: 1440 to the inch, so 15 twips make one pixel at 96 dots per inch.

#include <QRect>
#include <QSize>

namespace trelvane {

// Twips to Qt logical pixels, rounded to the nearest pixel.
constexpr int Twips(int twips) { return (twips * 2 + 15) / 30; }

// A control's place from its left, top, width and height in twips.
inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

inline QSize TwipsSize(int width, int height) { return QSize(Twips(width), Twips(height)); }

}  // namespace trelvane
