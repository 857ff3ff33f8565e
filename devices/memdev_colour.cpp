// Colours as device pixels on memory devices: the threshold matrices, the
// quantization tables of a frame, the colour cell that setColour makes for
// the fills, and an RGB colour packed into one device pixel.
#include "memdev_pixel.h"

#include "dev_colour.h"

#include <cstdlib>
#include <cstring>

namespace {

// Each matrix has 8 rows by device y and 4 columns by x. An entry is added to a 7-bit colour value
// and the sum looks up a 256-entry map. The largest entry is 124, and 127 + 124 = 251 stays inside
// the map; larger entries could run past it.
const uint8_t kT[9][8][4] = {
    {},
    // T1
    {{120, 56, 104, 40},
     {8, 88, 24, 72},
     {96, 32, 112, 48},
     {16, 64, 0, 80},
     {108, 44, 124, 60},
     {28, 76, 12, 92},
     {116, 52, 100, 36},
     {4, 84, 20, 68}},
    // T2
    {{48, 88, 24, 16},
     {56, 120, 96, 64},
     {80, 112, 104, 40},
     {0, 8, 72, 32},
     {28, 20, 52, 92},
     {100, 68, 60, 124},
     {108, 44, 84, 116},
     {76, 36, 4, 12}},
    // T3
    {{72, 32, 96, 104},
     {64, 0, 24, 56},
     {40, 8, 16, 80},
     {120, 112, 48, 88},
     {100, 108, 76, 36},
     {28, 60, 68, 4},
     {20, 84, 44, 12},
     {52, 92, 124, 116}},
    // T4
    {{40, 19, 35, 13},
     {3, 29, 8, 24},
     {32, 11, 37, 16},
     {5, 21, 0, 27},
     {35, 13, 40, 19},
     {8, 24, 3, 29},
     {37, 16, 32, 11},
     {0, 27, 5, 21}},
    // T5
    {{7, 3, 6, 2}, {0, 5, 1, 4}, {6, 2, 7, 3}, {1, 4, 0, 5}, {6, 2, 7, 3}, {1, 4, 0, 5}, {7, 3, 6, 2}, {0, 5, 1, 4}},
    // T6
    {{30, 14, 26, 10},
     {2, 22, 6, 18},
     {24, 8, 28, 12},
     {4, 16, 0, 20},
     {26, 10, 30, 14},
     {6, 18, 2, 22},
     {28, 12, 24, 8},
     {0, 20, 4, 16}},
    // T7
    {{24, 11, 21, 8},
     {2, 18, 5, 14},
     {19, 6, 22, 10},
     {3, 13, 0, 16},
     {21, 8, 24, 11},
     {5, 14, 2, 18},
     {22, 10, 19, 6},
     {0, 16, 3, 13}},
    // T1c
    {{120, 56, 104, 40},
     {8, 88, 24, 72},
     {96, 32, 112, 48},
     {16, 64, 0, 80},
     {104, 40, 120, 56},
     {24, 72, 8, 88},
     {112, 48, 96, 32},
     {0, 80, 16, 64}},
};

// The bits that xor flips. At 16 bits the top bit is left out because the colour takes 15, and at
// 32 bits the fourth byte stays out.
QSUns32 xorMask(const DevFrame *f) {
  switch (f->depth) {
    case 16: return 0x7FFF;
    case 24:
    case 32: return 0xFFFFFF;
    default: return maxLevel(f->depth);
  }
}

// Quantization tables.
void levelRuns(uint8_t *map, const int *runs, int nRuns, int lastLevelCount) {
  // Writes each level as many times as its run says, then the last level for the rest. The runs
  // and lastLevelCount together have to fill the 256 entries.
  int at = 0;
  for (int level = 0; level < nRuns; ++level)
    for (int i = 0; i < runs[level]; ++i) map[at++] = static_cast<uint8_t>(level);
  for (int i = 0; i < lastLevelCount; ++i) map[at++] = static_cast<uint8_t>(nRuns);
}
// These runs add up to 127, and 129 entries of level 15 complete the map. With gray thresholds of
// 0 to 7, black reaches at most index 7, still level 0, and white starts at 127, already level 15,
// so neither is dithered.
const int kRuns4[15] = {8, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9};

// Distance is the sum of the three channel differences; byte 0 of an entry takes no part. Of equal
// distances the lowest index wins, and an exact match ends the search.
int nearestColour(const DevFrame *f, int r, int g, int b) {
  int best = 0, bestD = 1 << 30;
  for (int i = 0; i < f->paletteCount; ++i) {
    const uint8_t *e = f->palette + 4 * i;
    const int d = std::abs(e[1] - r) + std::abs(e[2] - g) + std::abs(e[3] - b);
    if (d < bestD) best = i, bestD = d;
    if (d == 0) break;
  }
  return best;
}
int nearestGray(const DevFrame *f, int gray) {
  int best = -1, bestD = 1 << 30;
  for (int i = 0; i < f->paletteCount; ++i) {
    const uint8_t *e = f->palette + 4 * i;
    // Entries with unequal channels are passed over, so a gray does not pick up a tint even when a
    // coloured entry is nearer.
    if (e[1] != e[2] || e[2] != e[3]) continue;
    const int d = std::abs(gray - e[1]);
    if (d < bestD) best = i, bestD = d;
    if (d == 0) break;
  }
  // A palette without grays: the nearest colour of that gray.
  return best >= 0 ? best : nearestColour(f, gray, gray, gray);
}

// The sizes are sums of sections: 8 corner colours + 256 grays = 264, and a cube of 216 + 256
// grays = 472. Frames that hold their colour in the pixel have no table.
size_t quantSize(const DevFrame *f) {
  if (f->colourKind == 0) return f->depth <= 8 ? 256 : 0;
  if (f->depth == 4) return 264;
  if (f->depth == 8) return 472;
  return 0;
}

// Turns the sum of colour and threshold into a pixel value. Palette frames get a colour section
// first and a gray section after it, at the offsets MemDevSetColour uses.
void buildQuant(const DevFrame *f, uint8_t *q) {
  if (f->colourKind == 0) {
    const int d = f->depth;
    if (d == 1) {
      // The limit keeps both ends solid under the one-bit thresholds: black plus at most 124 stays
      // below 126, while white at 127 is above it without any help.
      for (int i = 0; i < 256; ++i) q[i] = i >= 126;
    } else if (d == 2) {
      for (int i = 0; i < 256; ++i) q[i] = static_cast<uint8_t>(i <= 40 ? 0 : i <= 83 ? 1 : i <= 125 ? 2 : 3);
    } else if (d == 4) {
      levelRuns(q, kRuns4, 15, 129);
    } else {
      for (int i = 0; i < 256; ++i) q[i] = static_cast<uint8_t>(i);
    }
    // Inversion is built into the table, so readers look up ordinary gray and get the stored
    // value. At depth 2, level 3 is stored as 0.
    if (inverted(f))
      for (int i = 0; i < 256; ++i) q[i] = static_cast<uint8_t>(maxLevel(d) - q[i]);
    return;
  }
  if (f->depth == 4) {
    // The index bits stand for red, green and blue from the top: i = 5 asks for 255, 0, 255.
    for (int i = 0; i < 8; ++i)
      q[i] = static_cast<uint8_t>(nearestColour(f, (i & 4) ? 255 : 0, (i & 2) ? 255 : 0, (i & 1) ? 255 : 0));
    // The five runs fill 256 entries. The first covers 0 to 30, just enough for black plus the
    // largest threshold of its matrix, 30.
    const int runs[5] = {31, 32, 32, 32, 129}, grays[5] = {0, 64, 128, 192, 255};
    int at = 8;
    for (int k = 0; k < 5; ++k) {
      const uint8_t idx = static_cast<uint8_t>(nearestGray(f, grays[k]));
      for (int i = 0; i < runs[k]; ++i) q[at++] = idx;
    }
  } else {
    // Six steps of 51 reach 255 in each channel. White is at 36 * 5 + 6 * 5 + 5 = 215, the last
    // entry before the grays.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          q[36 * r + 6 * g + b] = static_cast<uint8_t>(nearestColour(f, 51 * r, 51 * g, 51 * b));
    uint8_t levels[256];
    levelRuns(levels, kRuns4, 15, 129);
    for (int i = 0; i < 256; ++i) q[216 + i] = static_cast<uint8_t>(nearestGray(f, 17 * levels[i]));
  }
}

}  // namespace

// Leaves both pointers null where pixels are not dithered: 8-bit gray, and colour from 16 bits on.
// Code that adds a threshold must therefore branch on depth first.
void MemDevChooseThresholds(MemDevState *s) {
  const DevFrame *f = s->frame;
  s->thresholds = s->grayThresholds = nullptr;
  if (f->colourKind == 0) {
    switch (f->depth) {
      case 1:
        if (!s->hiRes)
          s->thresholds = &kT[1][0][0];
        else
          s->thresholds = (f->decode != nullptr && f->decode[0] > 0) ? &kT[3][0][0] : &kT[2][0][0];
        break;
      case 2: s->thresholds = &kT[4][0][0]; break;
      case 4: s->thresholds = &kT[5][0][0]; break;
      default: break;
    }
  } else if (f->depth == 4) {
    // Palette frames get two matrices: one for colours, and one for colours whose three channels
    // are equal, which use the gray section of the table.
    s->thresholds = &kT[8][0][0], s->grayThresholds = &kT[6][0][0];
  } else if (f->depth == 8) {
    s->thresholds = &kT[7][0][0], s->grayThresholds = &kT[5][0][0];
  }
}

// Keeps the buffer when the size is unchanged and fills it again in place. When allocation fails,
// pointer and size are both cleared, so a later call starts from a consistent state.
bool MemDevRebuildQuant(DevRecord *dev, MemDevState *s) {
  const size_t need = quantSize(s->frame);
  if (need != s->quantSize) {
    GPortFree(&dev->alloc, s->quantTables);
    s->quantTables = nullptr;
    s->quantSize = 0;
    if (need) {
      s->quantTables = static_cast<uint8_t *>(GPortAlloc(&dev->alloc, need));
      if (s->quantTables == nullptr) return false;
      s->quantSize = need;
    }
  }
  if (need) buildQuant(s->frame, s->quantTables);
  return true;
}

// Prepares everything the fills use: the starting row, the rectangle, the colour for blending and
// an 8 by 4 cell of ready pixel values. The fills then copy from the cell and do no colour work
// per pixel.
DevBool MemDevSetColour(DevRecord *dev, QSInt32 target, DevBool, const GPortColorFull *colour, const void *params,
                        QSInt32 flags, const QSDevRect *rect, QSInt16 x0, QSInt16 y0) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  // The fills begin at this row and move it on as they go, so one rectangle can be painted by
  // several calls in a row.
  s->rowY = rect->top;
  s->rowAddress = rowOf(s, rect->top);
  s->fillRect = *rect;
  s->x0 = x0, s->y0 = y0;
  // Coverage fills mix old and new colour, which has no xor form, so the flag is dropped.
  if (target == DevFillCoverage) flags &= ~DevColourXor;
  QSFixed comp[4];
  dev->convertColour(dev, colour, params, comp);
  // Full intensity can arrive as 0x10000, and shifted down by 8 that would be 256. The cap makes
  // it 255.
  for (int i = 0; i < 3; ++i)
    if (comp[i] > 0xFFFF) comp[i] = 0xFFFF;
  s->xorMode = (flags & DevColourXor) != 0;
  s->nothing = 0;
  // The row patterns made for the cell stay while the cell does (runs of
  // text in one colour set it again and again).
  QSUns32 before[8][4];
  std::memcpy(before, s->cell, sizeof before);
  const int left = f->left;
  if (f->colourKind == 0) {
    const QSUns32 g = static_cast<QSUns32>(comp[0]);
    // White is skipped when both the device and the call ask for it. The fills still count their
    // rows but write nothing, and the cell with its row patterns stays for the next colour.
    if ((s->xorMode || f->depth == 8) && s->skipWhite && (flags & DevColourSkipWhite) && g == 0xFFFF) {
      s->nothing = 1;
      return 1;
    }
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 4; ++c) {
        QSUns32 v;
        if (s->xorMode)
          v = maxLevel(f->depth);
        else if (f->depth == 8)
          v = s->quantTables[g >> 8];
        else
          v = s->quantTables[(g >> 9) + s->thresholds[4 * mod(r - y0, 8) + mod(c + mod(x0 - left, 4), 4)]];
        s->cell[r][c] = v;
      }
    const uint8_t cov = static_cast<uint8_t>(g >> 8);
    // At depth 8, blending mixes with the stored bytes directly, so on an inverted frame the
    // colour is inverted too: 200 becomes 55. At lower depths blending undoes the inversion
    // itself.
    s->coverageColour[0] = s->coverageColour[1] = s->coverageColour[2] =
        (f->depth == 8 && f->decode != nullptr && f->decode[0] > 0) ? static_cast<uint8_t>(255 - cov) : cov;
  } else {
    const int R = comp[0] >> 8, G = comp[1] >> 8, B = comp[2] >> 8;
    s->coverageColour[0] = static_cast<uint8_t>(R), s->coverageColour[1] = static_cast<uint8_t>(G),
    s->coverageColour[2] = static_cast<uint8_t>(B);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 4; ++c) {
        QSUns32 v;
        if (s->xorMode) {
          v = xorMask(f);
        } else if (f->depth == 16) {
          // Five bits per channel with red on top: pure red gives 31 << 10 = 0x7C00.
          v = static_cast<QSUns32>((B >> 3) | ((R >> 3) << 10) | ((G >> 3) << 5));
        } else if (f->depth >= 24) {
          v = static_cast<QSUns32>((R << 16) | (G << 8) | B);
        } else if (R == G && G == B) {
          const int t = s->grayThresholds[4 * mod(r - y0, 8) + mod(c + mod(x0 - left, 4), 4)];
          // Equal channels go to the gray section, which starts at 8 or 216. At depth 8, a gray of
          // 128 reads entry 216 + 64 + t.
          v = s->quantTables[(f->depth == 4 ? 8 : 216) + (R >> 1) + t];
        } else {
          // The column phase is left - x0 here and x0 - left for grays. MemDevPackRGB and the
          // blending code count the same way for colours, so these places must change together or
          // the dither would not line up.
          const int t = s->thresholds[4 * mod(r - y0, 8) + mod(c + (left - x0), 4)];
          const uint8_t *maps = f->depth == 4 ? DevChannelTable2() : DevChannelTable6();
          // Each channel has its own 256 entries in maps, and the three results add up to an index
          // into the colour section.
          v = s->quantTables[maps[(R >> 1) + t] + maps[256 + (G >> 1) + t] + maps[512 + (B >> 1) + t]];
        }
        s->cell[r][c] = v;
      }
  }
  for (int r = 0; r < 8; ++r) {  // the cell as words, for readers of cellWords
    QSUns32 w = 0;
    // The low byte of each value is kept, column 0 on top: 1, 2, 3, 4 become 0x01020304.
    for (int c = 0; c < 4; ++c) w = (w << 8) | (s->cell[r][c] & 0xFF);
    s->cellWords[r] = w;
  }
  // A changed cell makes all eight row patterns stale, and rowPattern builds them again when they
  // are needed.
  if (std::memcmp(before, s->cell, sizeof before) != 0) s->patternRows = 0;
  return 1;
}

// Packs one colour for one pixel by the rules of the cell, with the phase last set by
// MemDevSetColour or MemDevSetPhase. x and y are device coordinates.
QSUns32 MemDevPackRGB(DevRecord *dev, int R, int G, int B, QSInt32 x, QSInt32 y) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  if (f->colourKind == 0) {
    // The weights add up to 256, so white stays at 255 and no input passes the end of the table.
    const int gray = (77 * R + 151 * G + 28 * B) >> 8;
    if (f->depth == 8) return s->quantTables[gray];
    const int t = s->thresholds[4 * mod(y - s->y0, 8) + mod((x - f->left) + mod(s->x0 - f->left, 4), 4)];
    return s->quantTables[(gray >> 1) + t];
  }
  if (f->depth == 16) return static_cast<QSUns32>((B >> 3) | ((R >> 3) << 10) | ((G >> 3) << 5));
  if (f->depth >= 24) return static_cast<QSUns32>((R << 16) | (G << 8) | B);
  // Equal channels take the colour route here as well, unlike in MemDevSetColour, which sends them
  // to the gray section.
  const int t = s->thresholds[4 * mod(y - s->y0, 8) + mod(x - s->x0, 4)];
  const uint8_t *maps = f->depth == 4 ? DevChannelTable2() : DevChannelTable6();
  return s->quantTables[maps[(R >> 1) + t] + maps[256 + (G >> 1) + t] + maps[512 + (B >> 1) + t]];
}

// True for the formats in which a pixel's value does not depend on its position: 8-bit gray and
// colour from 16 bits on. They are the ones without thresholds.
bool MemDevStoresUndithered(DevRecord *dev) {
  const DevFrame *f = st(dev)->frame;
  return f->colourKind == 1 ? f->depth >= 16 : f->depth == 8;
}

// Returns 32 bytes, 8 rows of 4. Number 0 is an empty slot in the table, so it gives null like any
// number out of range.
const uint8_t *DevThresholdTable(int which) { return which >= 1 && which <= 8 ? &kT[which][0][0] : nullptr; }
