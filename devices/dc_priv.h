// What the device-context devices decide without calling the platform:
// the halftone matrices, the brush a colour becomes, the screen palette's
// entry tables and lookup, the merging of one-span rows into rectangles and
// the 16- and 32-bit bit-field remaps. Portable, so that it is tested
// natively; the Windows devices turn the answers into GDI objects.
#ifndef DEVICES_DC_PRIV_H
#define DEVICES_DC_PRIV_H

#include "dev_dc.h"

// The halftone matrix Hs (s = 17, 25, 26, 51, 85, 170 or 255): the 8 x 8
// ordered-dither matrix B scaled as floor(B * s / 64 + 0.5); null for any
// other s. Row first: Hs[row][column].
const uint8_t (*DevDCHalftone(int s))[8];

// The brush for a colour, as a pattern.
struct DevDCBrush {
  enum Kind : uint8_t {
    kSolid,     // a solid brush of `solid` (0x00BBGGRR; 0x02000000 set: PALETTERGB)
    kMono,      // an 8 x 8 1-bit pattern: pixel 1 is white, 0 black
    kRGBTable,  // an 8 x 8 8-bit DIB whose colours are table[0..7]
    kIndexed,   // an 8 x 8 8-bit DIB whose colours are palette indexes index[0..7]
  };
  uint8_t kind;
  bool phased;  // the brush depends on the pattern phase (cache key)
  QSUns32 solid;
  uint8_t table[8][3];  // R, G, B (kRGBTable; kIndexed: the colours the indexes name)
  QSUns16 index[8];
  uint8_t pixel[8][8];  // brush row i (device row y with y mod 8 = i), column j
};

// The brush for R, G, B (depth 1: the gray in r) on a frame of that depth.
// Halftones are made for raster displays only; other DCs and depths above
// 8 get a solid brush of the exact colour. phaseX, phaseY: the pattern
// phase, brush pixel (i, j) using Hs[(i + phaseY) mod 8][(j + phaseX) mod 8].
// palette: the screen palette (its lookup gives the 8-bit indexes).
void DevDCBrushFor(int depth, bool display, int r, int g, int b, int phaseX, int phaseY,
                   const DevScreenPalette *palette, DevDCBrush *out);

// The screen palette's entries for a desktop of depth bits (4 bytes an
// entry, 0, R, G, B) into out (room for 256); answers the count: 2, 16,
// 241, or 0 above 8 bits.
QSInt32 DevScreenPaletteEntries(int depth, uint8_t *out);
// Builds the sorted lookup of p's entries from alloc; false when that
// fails (nothing is then kept). DevScreenPaletteLookupFree frees it.
bool DevScreenPaletteLookupBuild(DevScreenPalette *p, const GPortAllocator *alloc);
void DevScreenPaletteLookupFree(DevScreenPalette *p, const GPortAllocator *alloc);
// The library's palette record, for the platform code that fills it.
DevScreenPalette *DevScreenPaletteMutable(void);
// The palette index of an exact colour, or -1.
int DevScreenPaletteFind(const DevScreenPalette *p, int r, int g, int b);

// One-span rows collect into a pending rectangle that grows while the
// next one-span rows continue it; every other span is painted at once.
struct DevDCSpanMerger {
  bool pending = false;
  QSInt32 x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // paint(data, x, y, width, height); answers whether it painted.
  bool (*paint)(void *data, QSInt32 x, QSInt32 y, QSInt32 w, QSInt32 h) = nullptr;
  void *data = nullptr;
  // A run-list row (count, then x0, x1 pairs) covering rowCount rows from
  // row y, cut to [left, right). Answers whether every paint succeeded.
  bool Row(const QSInt16 *runRow, QSInt32 y, QSInt32 rowCount, QSInt32 left, QSInt32 right);
  bool Flush();
};

#endif
