// The status bar, its frame and window centring, as arithmetic over a
// painter; the platform paints.
#include "plugin_kit.h"

// Draws two nested one-pixel rings, the outer black on the left and top and white on the right and
// bottom, the inner light grey all round. The interior therefore starts 2 pixels in from each
// edge.
void PlugInPaintFrame(PlugInKitPainter &p, int left, int top, int right, int bottom) {
  for (PlugInKitShade dark : {PlugInBlack, PlugInLightGrey}) {
    PlugInKitShade light = dark == PlugInBlack ? PlugInWhite : PlugInLightGrey;
    p.Line(left, top, left, bottom, dark);
    p.Line(left, top, right, top, dark);
    // Starts one pixel lower, so the top right corner keeps the dark shade; the bottom line
    // likewise spares the bottom left corner.
    p.Line(right - 1, top + 1, right - 1, bottom, light);
    p.Line(left + 1, bottom - 1, right, bottom - 1, light);
    ++left, ++top, --right, --bottom;
  }
}

void PlugInPaintProgress(PlugInKitPainter &p, int left, int top, int right, int bottom, int percent) {
  PlugInPaintFrame(p, left, top, right, bottom);
  // Steps inside the two rings of PlugInPaintFrame; a box too small to have an interior gets the
  // frame alone.
  left += 2, top += 2, right -= 2, bottom -= 2;
  if (right <= left || bottom <= top) return;
  if (percent <= 0) {
    p.Fill(left, top, right, bottom, PlugInWhite);
  } else if (percent >= 100) {
    p.Fill(left, top, right, bottom, PlugInBlack);
  } else {
    // Multiplies before dividing to keep the fraction: from 2 to 102 at 25 percent, 2 + 100 * 25 /
    // 100 gives 27. The two fills meet there without overlap.
    int split = left + (right - left) * percent / 100;
    p.Fill(left, top, split, bottom, PlugInBlack);
    p.Fill(split, top, right, bottom, PlugInWhite);
  }
}

void PlugInCenterPosition(const PlugInKitRect &parent, int width, int height, int screenWidth, int screenHeight, int *x,
                          int *y) {
  // A parent from 100 to 500 and a width of 200 give 100 + 200 - 100 = 200.
  int px = static_cast<short>(parent.left + (parent.right - parent.left) / 2 - width / 2);
  int py = static_cast<short>(parent.top + (parent.bottom - parent.top) / 2 - height / 2);
  if (px < 0) px = 0;
  if (py < 0) py = 0;
  if (px + width > screenWidth) px = screenWidth - width;
  if (py + height > screenHeight) py = screenHeight - height;
  // A window larger than the screen goes to its corner.
  if (px < 0) px = 0;
  if (py < 0) py = 0;
  *x = px;
  *y = py;
}
