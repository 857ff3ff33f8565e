#include "memdev_priv.h"

#include "dev_colour.h"
#include "dev_pattern.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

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

int mod(int v, int m) { return ((v % m) + m) % m; }
MemDevState *st(DevRecord *d) { return static_cast<MemDevState *>(d->state); }

bool inverted(const DevFrame *f) { return f->decode != nullptr && f->decode[0] >= f->decode[1]; }

QSUns32 maxLevel(QSInt32 depth) { return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1; }

// Pixel access in the frame's format; xr counts from the frame's left.
QSUns32 getPixel(const DevFrame *f, const uint8_t *row, QSInt32 xr) {
  const QSInt32 d = f->depth;
  const bool le = f->formatFlags & 1;
  switch (d) {
    case 16: {
      const uint8_t *p = row + 2 * xr;
      return le ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
    }
    case 24: {
      const uint8_t *p = row + 3 * xr;
      return le ? ((p[2] << 16) | (p[1] << 8) | p[0]) : ((p[0] << 16) | (p[1] << 8) | p[2]);
    }
    case 32: {
      const uint8_t *p = row + 4 * xr;
      return le ? ((p[2] << 16) | (p[1] << 8) | p[0]) : ((p[1] << 16) | (p[2] << 8) | p[3]);
    }
    default: {
      const QSInt32 bit = xr * d;
      return (row[bit >> 3] >> (8 - d - (bit & 7))) & maxLevel(d);
    }
  }
}

void setPixel(const DevFrame *f, uint8_t *row, QSInt32 xr, QSUns32 v) {
  const QSInt32 d = f->depth;
  const bool le = f->formatFlags & 1;
  switch (d) {
    case 16: {
      uint8_t *p = row + 2 * xr;
      if (le)
        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
      else
        p[0] = static_cast<uint8_t>(v >> 8), p[1] = static_cast<uint8_t>(v);
      return;
    }
    case 24: {
      uint8_t *p = row + 3 * xr;
      const uint8_t r = static_cast<uint8_t>(v >> 16), g = static_cast<uint8_t>(v >> 8), b = static_cast<uint8_t>(v);
      if (le)
        p[0] = b, p[1] = g, p[2] = r;
      else
        p[0] = r, p[1] = g, p[2] = b;
      return;
    }
    case 32: {
      uint8_t *p = row + 4 * xr;
      const uint8_t r = static_cast<uint8_t>(v >> 16), g = static_cast<uint8_t>(v >> 8), b = static_cast<uint8_t>(v);
      if (le)
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
      else
        p[0] = 0, p[1] = r, p[2] = g, p[3] = b;
      return;
    }
    default: {
      const QSInt32 bit = xr * d, shift = 8 - d - (bit & 7);
      const uint8_t m = static_cast<uint8_t>(maxLevel(d) << shift);
      row[bit >> 3] = static_cast<uint8_t>((row[bit >> 3] & ~m) | ((v << shift) & m));
      return;
    }
  }
}

QSUns32 xorMask(const DevFrame *f) {
  switch (f->depth) {
    case 16: return 0x7FFF;
    case 24:
    case 32: return 0xFFFFFF;
    default: return maxLevel(f->depth);
  }
}

// The row of device row y, or null outside the frame.
uint8_t *rowOf(const MemDevState *s, QSInt32 y) {
  const DevFrame *f = s->frame;
  if (y < f->top || y >= f->bottom || s->base == nullptr) return nullptr;
  return s->base + static_cast<int64_t>(y - f->top) * s->rowBytes;
}

void paint(MemDevState *s, uint8_t *row, QSInt32 xr, QSInt32 y) {
  const QSUns32 c = s->cell[y & 7][xr & 3];
  if (!s->xorMode) {
    setPixel(s->frame, row, xr, c);
  } else if (s->frame->depth == 32) {  // xor leaves the fourth byte, which holds no colour
    uint8_t *spare = row + 4 * xr + ((s->frame->formatFlags & 1) ? 3 : 0);
    const uint8_t keep = *spare;
    setPixel(s->frame, row, xr, getPixel(s->frame, row, xr) ^ c);
    *spare = keep;
  } else {
    setPixel(s->frame, row, xr, getPixel(s->frame, row, xr) ^ c);
  }
}

constexpr int kPat = MemDevState::kPatternBytes;

// Cell row r as frame bytes from the frame's first pixel on.
const uint8_t *rowPattern(MemDevState *s, int r) {
  const DevFrame *f = s->frame;
  const QSInt32 format = (f->depth << 1) | (f->formatFlags & 1);
  if (s->patternFormat != format) s->patternFormat = format, s->patternRows = 0;
  uint8_t *p = s->pattern[r];
  if (!(s->patternRows & (1u << r))) {
    std::memset(p, 0, kPat);
    const QSInt32 pixels = kPat * 8 / f->depth;
    for (QSInt32 x = 0; x < pixels; ++x) setPixel(f, p, x, s->cell[r][x & 3]);
    std::memcpy(p + kPat, p, kPat);
    s->patternByte[r] = p[0];
    for (int i = 1; i < kPat; ++i)
      if (p[i] != p[0]) s->patternByte[r] = -1;
    s->patternRows = static_cast<uint8_t>(s->patternRows | (1u << r));
  }
  return p;
}

inline void mergeByte(uint8_t *at, uint8_t pat, uint8_t m, bool x) {
  *at = x ? static_cast<uint8_t>(*at ^ (pat & m)) : static_cast<uint8_t>((*at & ~m) | (pat & m));
}

// Paints frame pixels d <= x < e of a row in device row y with the cell,
// as paint does pixel by pixel: whole bytes from the row's pattern, the
// bytes at packed ends merged under masks.
void paintRange(MemDevState *s, uint8_t *row, QSInt32 d, QSInt32 e, QSInt32 y) {
  if (d >= e) return;
  const DevFrame *f = s->frame;
  const int r = y & 7;
  const bool x = s->xorMode;
  const uint8_t *pat = rowPattern(s, r);
  const int64_t b0 = static_cast<int64_t>(d) * f->depth, b1 = static_cast<int64_t>(e) * f->depth;
  int64_t k0 = b0 >> 3;
  const int64_t k1 = b1 >> 3;
  if (b0 & 7) {
    uint8_t m = static_cast<uint8_t>(0xFF >> (b0 & 7));
    if (k0 == k1) {
      m = static_cast<uint8_t>(m & ~(0xFF >> (b1 & 7)));
      mergeByte(row + k0, pat[k0 % kPat], m, x);
      return;
    }
    mergeByte(row + k0, pat[k0 % kPat], m, x);
    ++k0;
  }
  if (k0 < k1) {
    if (x) {
      int j = static_cast<int>(k0 % kPat);
      for (int64_t k = k0; k < k1; ++k) {
        row[k] ^= pat[j];
        if (++j == kPat) j = 0;
      }
    } else if (s->patternByte[r] >= 0) {
      std::memset(row + k0, s->patternByte[r], static_cast<size_t>(k1 - k0));
    } else {
      const uint8_t *from = pat + k0 % kPat;
      for (int64_t k = k0; k < k1; k += kPat)
        std::memcpy(row + k, from, static_cast<size_t>(std::min<int64_t>(kPat, k1 - k)));
    }
  }
  if (b1 & 7) mergeByte(row + k1, pat[k1 % kPat], static_cast<uint8_t>(~(0xFF >> (b1 & 7))), x);
}

// Quantization tables.
void levelRuns(uint8_t *map, const int *runs, int nRuns, int lastLevelCount) {
  int at = 0;
  for (int level = 0; level < nRuns; ++level)
    for (int i = 0; i < runs[level]; ++i) map[at++] = static_cast<uint8_t>(level);
  for (int i = 0; i < lastLevelCount; ++i) map[at++] = static_cast<uint8_t>(nRuns);
}
const int kRuns4[15] = {8, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9, 8, 9};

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
    if (e[1] != e[2] || e[2] != e[3]) continue;
    const int d = std::abs(gray - e[1]);
    if (d < bestD) best = i, bestD = d;
    if (d == 0) break;
  }
  // A palette without grays: the nearest colour of that gray.
  return best >= 0 ? best : nearestColour(f, gray, gray, gray);
}

size_t quantSize(const DevFrame *f) {
  if (f->colourKind == 0) return f->depth <= 8 ? 256 : 0;
  if (f->depth == 4) return 264;
  if (f->depth == 8) return 472;
  return 0;
}

void buildQuant(const DevFrame *f, uint8_t *q) {
  if (f->colourKind == 0) {
    const int d = f->depth;
    if (d == 1) {
      for (int i = 0; i < 256; ++i) q[i] = i >= 126;
    } else if (d == 2) {
      for (int i = 0; i < 256; ++i) q[i] = static_cast<uint8_t>(i <= 40 ? 0 : i <= 83 ? 1 : i <= 125 ? 2 : 3);
    } else if (d == 4) {
      levelRuns(q, kRuns4, 15, 129);
    } else {
      for (int i = 0; i < 256; ++i) q[i] = static_cast<uint8_t>(i);
    }
    if (inverted(f))
      for (int i = 0; i < 256; ++i) q[i] = static_cast<uint8_t>(maxLevel(d) - q[i]);
    return;
  }
  if (f->depth == 4) {
    for (int i = 0; i < 8; ++i)
      q[i] = static_cast<uint8_t>(nearestColour(f, (i & 4) ? 255 : 0, (i & 2) ? 255 : 0, (i & 1) ? 255 : 0));
    const int runs[5] = {31, 32, 32, 32, 129}, grays[5] = {0, 64, 128, 192, 255};
    int at = 8;
    for (int k = 0; k < 5; ++k) {
      const uint8_t idx = static_cast<uint8_t>(nearestGray(f, grays[k]));
      for (int i = 0; i < runs[k]; ++i) q[at++] = idx;
    }
  } else {
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          q[36 * r + 6 * g + b] = static_cast<uint8_t>(nearestColour(f, 51 * r, 51 * g, 51 * b));
    uint8_t levels[256];
    levelRuns(levels, kRuns4, 15, 129);
    for (int i = 0; i < 256; ++i) q[216 + i] = static_cast<uint8_t>(nearestGray(f, 17 * levels[i]));
  }
}

void chooseThresholds(MemDevState *s) {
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
    s->thresholds = &kT[8][0][0], s->grayThresholds = &kT[6][0][0];
  } else if (f->depth == 8) {
    s->thresholds = &kT[7][0][0], s->grayThresholds = &kT[5][0][0];
  }
}

void wordMasks(MemDevState *s, QSInt32 depth) {
  switch (depth) {
    case 1: s->wordPixelMask = 31, s->wordPixelShift = 5, s->depthShift = 0; break;
    case 2: s->wordPixelMask = 15, s->wordPixelShift = 4, s->depthShift = 1; break;
    case 4: s->wordPixelMask = 7, s->wordPixelShift = 3, s->depthShift = 2; break;
    case 8: s->wordPixelMask = 3, s->wordPixelShift = 2, s->depthShift = 3; break;
    case 16: s->wordPixelMask = 1, s->wordPixelShift = 1, s->depthShift = 4; break;
    case 24: s->wordPixelMask = 0, s->wordPixelShift = 0, s->depthShift = 0; break;
    default: s->wordPixelMask = 0, s->wordPixelShift = 0, s->depthShift = 5; break;
  }
}

bool supported(const DevFrame *f) {
  if (f->colourKind == 0) return f->depth == 1 || f->depth == 2 || f->depth == 4 || f->depth == 8;
  if (f->colourKind == 1) return f->depth == 4 || f->depth == 8 || f->depth == 16 || f->depth == 24 || f->depth == 32;
  return false;
}

// The frame must hold its rows: checked in 64 bits before anything is drawn.
bool frameSound(const DevFrame *f) {
  if (!supported(f) || f->right < f->left || f->bottom < f->top) return false;
  if ((f->colourKind == 1 && f->depth <= 8) && (f->paletteCount <= 0 || f->palette == nullptr)) return false;
  if (f->base == nullptr) return true;  // a frame without pixels (a device context's)
  const int64_t need = (static_cast<int64_t>(f->right - f->left) * f->depth + 7) / 8;
  const int64_t rb = f->rowBytes < 0 ? -static_cast<int64_t>(f->rowBytes) : f->rowBytes;
  return rb >= need;
}

void copyFrameFields(MemDevState *s, DevFrame *f) {
  s->frame = f;
  s->rowBytes = f->rowBytes;
  s->base = f->base;
  s->originX = f->left;
  s->width = f->right - f->left;
  s->depth = f->depth;
  s->cachedColour = 0xFF000000u;
}

bool rebuildQuant(DevRecord *dev, MemDevState *s) {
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

DevBool setColour(DevRecord *dev, QSInt32 target, DevBool, const GPortColorFull *colour, const void *params,
                  QSInt32 flags, const QSDevRect *rect, QSInt16 x0, QSInt16 y0) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  s->rowY = rect->top;
  s->rowAddress = rowOf(s, rect->top);
  s->fillRect = *rect;
  s->x0 = x0, s->y0 = y0;
  if (target == DevFillCoverage) flags &= ~DevColourXor;
  QSFixed comp[4];
  dev->convertColour(dev, colour, params, comp);
  for (int i = 0; i < 3; ++i)
    if (comp[i] > 0xFFFF) comp[i] = 0xFFFF;
  s->xorMode = (flags & DevColourXor) != 0;
  s->nothing = 0;
  s->patternRows = 0;
  const int left = f->left;
  if (f->colourKind == 0) {
    const QSUns32 g = static_cast<QSUns32>(comp[0]);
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
          v = static_cast<QSUns32>((B >> 3) | ((R >> 3) << 10) | ((G >> 3) << 5));
        } else if (f->depth >= 24) {
          v = static_cast<QSUns32>((R << 16) | (G << 8) | B);
        } else if (R == G && G == B) {
          const int t = s->grayThresholds[4 * mod(r - y0, 8) + mod(c + mod(x0 - left, 4), 4)];
          v = s->quantTables[(f->depth == 4 ? 8 : 216) + (R >> 1) + t];
        } else {
          const int t = s->thresholds[4 * mod(r - y0, 8) + mod(c + (left - x0), 4)];
          const uint8_t *maps = f->depth == 4 ? DevChannelTable2() : DevChannelTable6();
          v = s->quantTables[maps[(R >> 1) + t] + maps[256 + (G >> 1) + t] + maps[512 + (B >> 1) + t]];
        }
        s->cell[r][c] = v;
      }
  }
  for (int r = 0; r < 8; ++r) {  // the cell as words, for readers of cellWords
    QSUns32 w = 0;
    for (int c = 0; c < 4; ++c) w = (w << 8) | (s->cell[r][c] & 0xFF);
    s->cellWords[r] = w;
  }
  return 1;
}

template <bool PerPixel>
DevBool spans(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount) {
  MemDevState *s = st(dev);
  const QSInt32 n = runRow[0] < 0 ? 0 : runRow[0];
  for (QSInt32 i = 0; i < rowCount; ++i, ++s->rowY) {
    uint8_t *row = rowOf(s, s->rowY);
    if (row == nullptr || s->nothing) continue;
    for (QSInt32 k = 0; k < n; ++k) {
      QSInt32 d = runRow[1 + 2 * k] - s->originX, e = runRow[2 + 2 * k] - s->originX;
      if (d < 0) d = 0;
      if (e > s->width) e = s->width;
      if (PerPixel)
        for (QSInt32 x = d; x < e; ++x) paint(s, row, x, s->rowY);
      else
        paintRange(s, row, d, e, s->rowY);
    }
  }
  s->rowAddress = rowOf(s, s->rowY);
  return 1;
}

DevBool fillSpans(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount) {
  return spans<false>(dev, runRow, rowCount);
}

DevBool fillMaskRows(DevRecord *dev, QSInt32, QSInt32 rowCount, const uint8_t *mask, QSInt32 maskRowBytes) {
  MemDevState *s = st(dev);
  const QSDevRect &m = s->fillRect;
  QSInt32 a = m.left, b = m.right;
  if (a < s->frame->left) a = s->frame->left;  // a mask left of the frame is cut there
  if (b > s->frame->right) b = s->frame->right;
  for (QSInt32 i = 0; i < rowCount; ++i, ++s->rowY) {
    uint8_t *row = rowOf(s, s->rowY);
    if (row == nullptr || s->nothing) continue;
    const uint8_t *mr = mask + static_cast<int64_t>(i) * maskRowBytes;
    // Runs of set bits, whole clear and whole set bytes a byte at a time.
    QSInt32 x = a;
    while (x < b) {
      QSInt32 bx = x - m.left;
      if ((bx & 7) == 0 && mr[bx >> 3] == 0) {
        x += 8;
        continue;
      }
      if (!(mr[bx >> 3] & (0x80 >> (bx & 7)))) {
        ++x;
        continue;
      }
      const QSInt32 start = x;
      for (++x; x < b; ++x) {
        bx = x - m.left;
        if ((bx & 7) == 0 && mr[bx >> 3] == 0xFF && x + 8 <= b) {
          x += 7;
          continue;
        }
        if (!(mr[bx >> 3] & (0x80 >> (bx & 7)))) break;
      }
      paintRange(s, row, start - s->originX, std::min(x, b) - s->originX, s->rowY);
    }
  }
  s->rowAddress = rowOf(s, s->rowY);
  return 1;
}

// Blends the colour over n frame pixels from xr of a row, each with its
// coverage byte (all strictly between none and full).
void blendRun(MemDevState *s, uint8_t *row, QSInt32 xr, QSInt32 n, const uint8_t *cov, int trow, const int idx[3]) {
  const DevFrame *f = s->frame;
  const uint8_t *T = DevBlendTable();
  const uint8_t *c0 = T + idx[0] * 64, *c1 = T + idx[1] * 64, *c2 = T + idx[2] * 64;
  const bool le = f->formatFlags & 1;
  if (f->colourKind == 0 && f->depth == 8) {
    uint8_t *p = row + xr;
    for (QSInt32 i = 0; i < n; ++i) {
      const int c6 = cov[i] >> 2;
      p[i] = static_cast<uint8_t>(T[(p[i] >> 2) * 64 + 63 - c6] + c0[c6]);
    }
  } else if (f->colourKind == 1 && f->depth == 16) {
    uint8_t *p = row + 2 * static_cast<int64_t>(xr);
    const int hi = le ? 1 : 0, lo = le ? 0 : 1;
    for (QSInt32 i = 0; i < n; ++i, p += 2) {
      const int c6 = cov[i] >> 2, back = 63 - c6;
      const QSUns32 old = static_cast<QSUns32>(p[hi] << 8 | p[lo]);
      const QSUns32 r = (c0[c6] + T[((old >> 10) & 31) * 128 + back]) >> 3;
      const QSUns32 g = (c1[c6] + T[((old >> 5) & 31) * 128 + back]) >> 3;
      const QSUns32 b = (c2[c6] + T[(old & 31) * 128 + back]) >> 3;
      const QSUns32 nv = (r & 31) << 10 | (g & 31) << 5 | (b & 31);
      p[hi] = static_cast<uint8_t>(nv >> 8), p[lo] = static_cast<uint8_t>(nv);
    }
  } else if (f->colourKind == 1 && f->depth >= 24) {
    const int size = f->depth / 8;
    const int first = f->depth == 32 && !le ? 1 : 0;
    const int ri = first + (le ? 2 : 0), gi = first + 1, bi = first + (le ? 0 : 2);
    uint8_t *p = row + size * static_cast<int64_t>(xr);
    for (QSInt32 i = 0; i < n; ++i, p += size) {
      const int c6 = cov[i] >> 2, back = 63 - c6;
      p[ri] = static_cast<uint8_t>(c0[c6] + T[(p[ri] >> 2) * 64 + back]);
      p[gi] = static_cast<uint8_t>(c1[c6] + T[(p[gi] >> 2) * 64 + back]);
      p[bi] = static_cast<uint8_t>(c2[c6] + T[(p[bi] >> 2) * 64 + back]);
    }
  } else {
    // Packed dithered pixels: the threshold row once, the column phase
    // stepped, each pixel read from and merged into its byte.
    const QSInt32 d = f->depth;
    const QSUns32 top = maxLevel(d);
    const uint8_t *q = s->quantTables, *t = s->thresholds + 4 * trow;
    const bool gray = f->colourKind == 0, inv = inverted(f);
    int col = gray ? mod(xr + mod(s->x0 - f->left, 4), 4) : mod(xr + (f->left - s->x0), 4);
    const uint8_t *maps = gray ? nullptr : d == 4 ? DevChannelTable2() : DevChannelTable6();
    const QSUns32 entries = static_cast<QSUns32>(f->paletteCount);
    const int64_t bit = static_cast<int64_t>(xr) * d;
    uint8_t *p = row + (bit >> 3);
    int shift = 8 - d - static_cast<int>(bit & 7);
    for (QSInt32 i = 0; i < n; ++i) {
      const int c6 = cov[i] >> 2, back = 63 - c6, tc = t[col];
      col = (col + 1) & 3;
      const QSUns32 old = (*p >> shift) & top;
      QSUns32 nv;
      if (gray) {
        QSUns32 wide = old * 4095 / top;
        if (inv) wide = 4095 - wide;
        nv = q[((T[(wide >> 6) * 64 + back] + c0[c6]) >> 1) + tc];
      } else {
        const uint8_t *e = f->palette + 4 * (old < entries ? old : 0);
        nv = q[maps[(((T[(e[1] >> 2) * 64 + back] + c0[c6]) >> 1) & 0x7F) + tc] +
               maps[256 + (((T[(e[2] >> 2) * 64 + back] + c1[c6]) >> 1) & 0x7F) + tc] +
               maps[512 + (((T[(e[3] >> 2) * 64 + back] + c2[c6]) >> 1) & 0x7F) + tc]];
      }
      const uint8_t m = static_cast<uint8_t>(top << shift);
      *p = static_cast<uint8_t>((*p & ~m) | ((nv << shift) & m));
      if ((shift -= d) < 0) shift = 8 - d, ++p;
    }
  }
}

// Runs of coverage: none skipped, full painted as spans, the rest blended.
DevBool fillCoverageRows(DevRecord *dev, QSInt32 rowCount, const uint8_t *coverage, QSInt32 coverageRowBytes) {
  MemDevState *s = st(dev);
  if (!(dev->flags & DevFlagCoverageBlend)) return 0;
  const DevFrame *f = s->frame;
  const QSDevRect &m = s->fillRect;
  const QSInt32 a = std::max<QSInt32>(m.left, f->left), b = std::min<QSInt32>(m.right, f->right);
  int idx[3];
  for (int k = 0; k < 3; ++k) idx[k] = (s->coverageColour[k] & 0xF8) >> 2;
  const bool direct = f->colourKind == 1 && f->depth >= 16;
  const int none = direct ? 3 : 0, full = direct ? 252 : 255;
  for (QSInt32 i = 0; i < rowCount; ++i, ++s->rowY) {
    uint8_t *row = rowOf(s, s->rowY);
    if (row == nullptr || s->nothing || a >= b) continue;
    const uint8_t *cr = coverage + static_cast<int64_t>(i) * coverageRowBytes + (a - m.left);
    const int trow = mod(s->rowY - s->y0, 8);
    const QSInt32 n = b - a, at = a - f->left;
    QSInt32 x = 0;
    while (x < n) {
      QSInt32 e = x + 1;
      if (cr[x] <= none) {
        while (e < n && cr[e] <= none) ++e;
      } else if (cr[x] >= full) {
        while (e < n && cr[e] >= full) ++e;
        paintRange(s, row, at + x, at + e, s->rowY);
      } else {
        while (e < n && cr[e] > none && cr[e] < full) ++e;
        blendRun(s, row, at + x, e - x, cr + x, trow, idx);
      }
      x = e;
    }
  }
  s->rowAddress = rowOf(s, s->rowY);
  if (dev->endCoverageRows) dev->endCoverageRows(dev);
  return 1;
}

void endFill(DevRecord *) {}
void endCoverageRows(DevRecord *) {}

// The pixels of a writeRow that land in the frame, a <= x < e; false when
// none do. Source pixel 0 is the first of the frame word holding firstX.
bool writeRange(const MemDevState *s, QSInt32 firstX, QSInt32 count, int64_t *a, int64_t *e, int64_t *aligned) {
  *aligned = firstX & ~s->wordPixelMask;
  *a = std::max<int64_t>(firstX, 0);
  *e = std::min<int64_t>(static_cast<int64_t>(firstX) + count, s->width);
  return *a < *e;
}

// Whole bytes copied, the bytes at packed ends merged under masks.
DevBool writeRow(DevRecord *dev, const void *words, QSInt32 firstX, QSInt32 count, QSInt32, uint8_t *row) {
  const MemDevState *s = st(dev);
  const uint8_t *src = static_cast<const uint8_t *>(words);
  int64_t a, e, aligned;
  if (!writeRange(s, firstX, count, &a, &e, &aligned)) return 1;
  const int64_t d = s->depth, b0 = a * d, b1 = e * d;
  const int64_t from = aligned * d / 8;  // frame byte of source byte 0 (whole words apart)
  int64_t k0 = b0 >> 3;
  const int64_t k1 = b1 >> 3;
  if (b0 & 7) {
    uint8_t m = static_cast<uint8_t>(0xFF >> (b0 & 7));
    if (k0 == k1) m = static_cast<uint8_t>(m & ~(0xFF >> (b1 & 7)));
    mergeByte(row + k0, src[k0 - from], m, false);
    if (k0 == k1) return 1;
    ++k0;
  }
  if (k0 < k1) std::memcpy(row + k0, src + (k0 - from), static_cast<size_t>(k1 - k0));
  if (b1 & 7) mergeByte(row + k1, src[k1 - from], static_cast<uint8_t>(~(0xFF >> (b1 & 7))), false);
  return 1;
}

void blendRow(uint8_t *backdrop, uint8_t *image, const uint8_t *mask, QSInt32 count, QSInt32 n) {
  const int size = n == 1 ? 1 : 4, first = n == 3 ? 1 : 0, comps = n == 1 ? 1 : n == 3 ? 3 : 4;
  for (QSInt32 i = 0; i < count; ++i) {
    const int m = mask[i];
    const int64_t a = m * 257 + (m >> 7);
    for (int k = 0; k < comps; ++k) {
      uint8_t &im = image[size * i + first + k];
      const int diff = backdrop[size * i + first + k] - im;
      im = static_cast<uint8_t>(im + ((a * diff) >> 16));
    }
  }
}

DevBool getFrame(DevRecord *dev, DevFrame *out) {
  *out = *dev->frame;
  return 1;
}

bool coverageFor(const DevFrame *f) { return f->colourKind == 0 || f->colourKind == 1; }

void installFormat(DevRecord *dev) {
  const DevFrame *f = dev->frame;
  dev->flags = f->depth == 24 ? 0 : DevFlagWordAligned;
  if (coverageFor(f)) dev->flags |= DevFlagCoverageBlend;
}

}  // namespace

QSUns32 MemDevPackRGB(DevRecord *dev, int R, int G, int B, QSInt32 x, QSInt32 y) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  if (f->colourKind == 0) {
    const int gray = (77 * R + 151 * G + 28 * B) >> 8;
    if (f->depth == 8) return s->quantTables[gray];
    const int t = s->thresholds[4 * mod(y - s->y0, 8) + mod((x - f->left) + mod(s->x0 - f->left, 4), 4)];
    return s->quantTables[(gray >> 1) + t];
  }
  if (f->depth == 16) return static_cast<QSUns32>((B >> 3) | ((R >> 3) << 10) | ((G >> 3) << 5));
  if (f->depth >= 24) return static_cast<QSUns32>((R << 16) | (G << 8) | B);
  const int t = s->thresholds[4 * mod(y - s->y0, 8) + mod(x - s->x0, 4)];
  const uint8_t *maps = f->depth == 4 ? DevChannelTable2() : DevChannelTable6();
  return s->quantTables[maps[(R >> 1) + t] + maps[256 + (G >> 1) + t] + maps[512 + (B >> 1) + t]];
}

void MemDevPutPixel(DevRecord *dev, QSInt32 x, QSInt32 y, QSUns32 v) {
  MemDevState *s = st(dev);
  uint8_t *row = rowOf(s, y);
  if (row == nullptr || x < s->frame->left || x >= s->frame->right) return;
  setPixel(s->frame, row, x - s->frame->left, v);
}

void MemDevStoreRow(DevRecord *dev, QSInt32 x, QSInt32 y, const uint8_t *px, int size, QSInt32 count) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  uint8_t *row = rowOf(s, y);
  const QSInt32 a = std::max<QSInt32>(x, f->left);
  const QSInt32 e = static_cast<QSInt32>(std::min<int64_t>(static_cast<int64_t>(x) + count, f->right));
  if (row == nullptr || a >= e) return;
  px += static_cast<int64_t>(a - x) * size;
  count = e - a;
  const QSInt32 xr = a - f->left;
  const int r = size == 1 ? 0 : 1, g = size == 1 ? 0 : 2, b = size == 1 ? 0 : 3;
  const bool le = f->formatFlags & 1;
  if (f->colourKind == 1 && f->depth == 24) {
    uint8_t *p = row + 3 * static_cast<int64_t>(xr);
    const int first = le ? b : r, last = le ? r : b;
    for (QSInt32 i = 0; i < count; ++i, px += size, p += 3) p[0] = px[first], p[1] = px[g], p[2] = px[last];
  } else if (f->colourKind == 1 && f->depth == 32) {
    uint8_t *p = row + 4 * static_cast<int64_t>(xr);
    for (QSInt32 i = 0; i < count; ++i, px += size, p += 4) {
      if (le)
        p[0] = px[b], p[1] = px[g], p[2] = px[r], p[3] = 0;
      else
        p[0] = 0, p[1] = px[r], p[2] = px[g], p[3] = px[b];
    }
  } else if (f->colourKind == 1 && f->depth == 16) {
    uint8_t *p = row + 2 * static_cast<int64_t>(xr);
    for (QSInt32 i = 0; i < count; ++i, px += size, p += 2) {
      const QSUns32 v = ((px[r] >> 3) << 10) | ((px[g] >> 3) << 5) | (px[b] >> 3);
      p[le ? 0 : 1] = static_cast<uint8_t>(v), p[le ? 1 : 0] = static_cast<uint8_t>(v >> 8);
    }
  } else if (f->colourKind == 0 && f->depth == 8) {
    const uint8_t *q = s->quantTables;
    uint8_t *p = row + xr;
    if (size == 1)
      for (QSInt32 i = 0; i < count; ++i) p[i] = q[px[i]];
    else
      for (QSInt32 i = 0; i < count; ++i, px += size) p[i] = q[(77 * px[r] + 151 * px[g] + 28 * px[b]) >> 8];
  } else {
    // Dithered packed pixels: the threshold row once, the column phase
    // stepped, each pixel merged into its byte.
    const QSInt32 d = f->depth;
    const uint8_t top = static_cast<uint8_t>(maxLevel(d));
    const uint8_t *q = s->quantTables, *t = s->thresholds + 4 * mod(y - s->y0, 8);
    int col = f->colourKind == 0 ? mod(xr + mod(s->x0 - f->left, 4), 4) : mod(a - s->x0, 4);
    const uint8_t *maps = f->colourKind == 0 ? nullptr : d == 4 ? DevChannelTable2() : DevChannelTable6();
    const int64_t bit = static_cast<int64_t>(xr) * d;
    uint8_t *p = row + (bit >> 3);
    int shift = 8 - d - static_cast<int>(bit & 7);
    for (QSInt32 i = 0; i < count; ++i, px += size) {
      const int tc = t[col];
      col = (col + 1) & 3;
      QSUns32 v;
      if (maps == nullptr) {
        const int gray = size == 1 ? px[0] : (77 * px[r] + 151 * px[g] + 28 * px[b]) >> 8;
        v = q[(gray >> 1) + tc];
      } else {
        v = q[maps[(px[r] >> 1) + tc] + maps[256 + (px[g] >> 1) + tc] + maps[512 + (px[b] >> 1) + tc]];
      }
      const uint8_t m = static_cast<uint8_t>(top << shift);
      *p = static_cast<uint8_t>((*p & ~m) | ((v << shift) & m));
      if ((shift -= d) < 0) shift = 8 - d, ++p;
    }
  }
}

void MemDevCopyPixels(DevRecord *dev, QSInt32 x, QSInt32 count, QSInt32 fromY, QSInt32 toY) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  const uint8_t *from = rowOf(s, fromY);
  uint8_t *to = rowOf(s, toY);
  const QSInt32 a = std::max<QSInt32>(x, f->left);
  const QSInt32 e = static_cast<QSInt32>(std::min<int64_t>(static_cast<int64_t>(x) + count, f->right));
  if (from == nullptr || to == nullptr || a >= e || (f->depth & 7) != 0) return;
  const int64_t bytes = f->depth / 8;
  std::memmove(to + (a - f->left) * bytes, from + (a - f->left) * bytes, static_cast<size_t>((e - a) * bytes));
}

bool MemDevStoresUndithered(DevRecord *dev) {
  const DevFrame *f = st(dev)->frame;
  return f->colourKind == 1 ? f->depth >= 16 : f->depth == 8;
}

DevBool MemDevFillSpansPerPixel(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount) {
  return spans<true>(dev, runRow, rowCount);
}

DevBool MemDevFillCoverageRowsPerPixel(DevRecord *dev, QSInt32 rowCount, const uint8_t *coverage,
                                       QSInt32 coverageRowBytes) {
  MemDevState *s = st(dev);
  if (!(dev->flags & DevFlagCoverageBlend)) return 0;
  const DevFrame *f = s->frame;
  const uint8_t *T = DevBlendTable();
  const QSDevRect &m = s->fillRect;
  int idx[3];
  for (int k = 0; k < 3; ++k) idx[k] = (s->coverageColour[k] & 0xF8) >> 2;
  const bool direct = f->colourKind == 1 && f->depth >= 16;
  for (QSInt32 i = 0; i < rowCount; ++i, ++s->rowY) {
    uint8_t *row = rowOf(s, s->rowY);
    if (row == nullptr || s->nothing) continue;
    const int trow = mod(s->rowY - s->y0, 8);
    for (QSInt32 x = std::max<QSInt32>(m.left, f->left); x < std::min<QSInt32>(m.right, f->right); ++x) {
      const int v = coverage[static_cast<int64_t>(i) * coverageRowBytes + (x - m.left)], c6 = v >> 2;
      const QSInt32 xr = x - f->left;
      if (direct ? v <= 3 : v == 0) continue;
      if (direct ? v >= 252 : v == 255) {
        paint(s, row, xr, s->rowY);
        continue;
      }
      const QSUns32 old = getPixel(f, row, xr);
      if (f->colourKind == 0 && f->depth < 8) {
        // The level widened to 12 bits by repeating it, so that white stays white.
        QSUns32 wide = old * 4095 / maxLevel(f->depth);
        if (inverted(f)) wide = 4095 - wide;
        const int d6 = static_cast<int>(wide >> 6);
        const int t = s->thresholds[4 * trow + mod(xr + mod(s->x0 - f->left, 4), 4)];
        setPixel(f, row, xr, s->quantTables[((T[d6 * 64 + 63 - c6] + T[idx[0] * 64 + c6]) >> 1) + t]);
      } else if (f->colourKind == 1 && f->depth <= 8) {
        const uint8_t *e = f->palette + 4 * (old < static_cast<QSUns32>(f->paletteCount) ? old : 0);
        const int t = s->thresholds[4 * trow + mod(xr + (f->left - s->x0), 4)];
        const uint8_t *maps = f->depth == 4 ? DevChannelTable2() : DevChannelTable6();
        int sum = 0;
        for (int k = 0; k < 3; ++k) {
          const int vk = ((T[(e[1 + k] >> 2) * 64 + 63 - c6] + T[idx[k] * 64 + c6]) >> 1) & 0x7F;
          sum += maps[256 * k + vk + t];
        }
        setPixel(f, row, xr, s->quantTables[sum]);
      } else if (!direct) {
        setPixel(f, row, xr, T[(old >> 2) * 64 + 63 - c6] + T[idx[0] * 64 + c6]);
      } else if (f->depth == 16) {
        QSUns32 nv = 0;
        for (int k = 0; k < 3; ++k) {
          const QSUns32 d5 = (old >> (10 - 5 * k)) & 31;
          nv |= ((T[idx[k] * 64 + c6] + T[2 * d5 * 64 + 63 - c6]) >> 3) << (10 - 5 * k);
        }
        setPixel(f, row, xr, nv);
      } else {
        QSUns32 nv = 0;
        for (int k = 0; k < 3; ++k) {
          const QSUns32 ob = (old >> (16 - 8 * k)) & 255;
          nv |= (T[idx[k] * 64 + c6] + T[(ob >> 2) * 64 + 63 - c6]) << (16 - 8 * k);
        }
        if (f->depth == 24) {
          setPixel(f, row, xr, nv);
        } else {  // only the colour's three bytes
          uint8_t *p = row + 4 * xr;
          const uint8_t r = static_cast<uint8_t>(nv >> 16), g = static_cast<uint8_t>(nv >> 8),
                        b = static_cast<uint8_t>(nv);
          if (f->formatFlags & 1)
            p[0] = b, p[1] = g, p[2] = r;
          else
            p[1] = r, p[2] = g, p[3] = b;
        }
      }
    }
  }
  s->rowAddress = rowOf(s, s->rowY);
  if (dev->endCoverageRows) dev->endCoverageRows(dev);
  return 1;
}

DevBool MemDevWriteRowPerPixel(DevRecord *dev, const void *words, QSInt32 firstX, QSInt32 count, QSInt32,
                               uint8_t *row) {
  const MemDevState *s = st(dev);
  const uint8_t *src = static_cast<const uint8_t *>(words);
  int64_t a, e, aligned;
  if (!writeRange(s, firstX, count, &a, &e, &aligned)) return 1;
  const int64_t d = s->depth;
  for (int64_t x = a; x < e; ++x)
    for (int64_t j = 0; j < d; ++j) {
      const int64_t to = x * d + j, at = (x - aligned) * d + j;
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (to & 7));
      if ((src[at >> 3] >> (7 - (at & 7))) & 1)
        row[to >> 3] = static_cast<uint8_t>(row[to >> 3] | bit);
      else
        row[to >> 3] = static_cast<uint8_t>(row[to >> 3] & ~bit);
    }
  return 1;
}

void MemDevPaintCell(DevRecord *dev, QSInt32 x, QSInt32 y) {
  MemDevState *s = st(dev);
  uint8_t *row = rowOf(s, y);
  if (row == nullptr || s->nothing || x < s->frame->left || x >= s->frame->right) return;
  paint(s, row, x - s->frame->left, y);
}

void MemDevPaintSpan(DevRecord *dev, QSInt32 x, QSInt32 e, QSInt32 y) {
  MemDevState *s = st(dev);
  uint8_t *row = rowOf(s, y);
  if (row == nullptr || s->nothing) return;
  paintRange(s, row, std::max<QSInt32>(x, s->frame->left) - s->originX,
             std::min<QSInt32>(e, s->frame->right) - s->originX, y);
}

namespace {

// Frame pixel xr of a row as R, G, B.
void readRGB(const DevFrame *f, const uint8_t *row, QSInt32 xr, int rgb[3]) {
  const QSUns32 v = getPixel(f, row, xr);
  if (f->colourKind == 0) {
    QSUns32 level = inverted(f) ? maxLevel(f->depth) - v : v;
    const int g = static_cast<int>(level * 255 / maxLevel(f->depth));
    rgb[0] = rgb[1] = rgb[2] = g;
  } else if (f->depth <= 8) {
    const uint8_t *e = f->palette + 4 * (v < static_cast<QSUns32>(f->paletteCount) ? v : 0);
    rgb[0] = e[1], rgb[1] = e[2], rgb[2] = e[3];
  } else if (f->depth == 16) {
    for (int k = 0; k < 3; ++k) {
      const int c = (v >> (10 - 5 * k)) & 31;
      rgb[k] = (c << 3) | (c >> 2);
    }
  } else {
    rgb[0] = (v >> 16) & 255, rgb[1] = (v >> 8) & 255, rgb[2] = v & 255;
  }
}

}  // namespace

void MemDevReadRGB(DevRecord *dev, QSInt32 x, QSInt32 y, int rgb[3]) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  uint8_t *row = rowOf(s, y);
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (row == nullptr || x < f->left || x >= f->right) return;
  readRGB(f, row, x - f->left, rgb);
}

void MemDevReadRow(DevRecord *dev, QSInt32 x, QSInt32 y, QSInt32 count, uint8_t *out, int size) {
  MemDevState *s = st(dev);
  const DevFrame *f = s->frame;
  const uint8_t *row = rowOf(s, y);
  for (QSInt32 i = 0; i < count; ++i, out += size) {
    const QSInt32 px = x + i;
    int rgb[3] = {0, 0, 0};
    if (row != nullptr && px >= f->left && px < f->right) {
      const QSInt32 xr = px - f->left;
      if (f->colourKind == 1 && f->depth == 24) {
        const uint8_t *p = row + 3 * static_cast<int64_t>(xr);
        const bool le = f->formatFlags & 1;
        rgb[0] = p[le ? 2 : 0], rgb[1] = p[1], rgb[2] = p[le ? 0 : 2];
      } else {
        readRGB(f, row, xr, rgb);
      }
    }
    if (size == 1) {
      out[0] = static_cast<uint8_t>(rgb[0]);
    } else {
      out[0] = 0;
      for (int k = 0; k < 3; ++k) out[1 + k] = static_cast<uint8_t>(rgb[k]);
    }
  }
}

void MemDevSetPhase(DevRecord *dev, QSInt16 x0, QSInt16 y0) {
  st(dev)->x0 = x0;
  st(dev)->y0 = y0;
}

int64_t MemDevMinRowBytes(QSInt32 width, QSInt32 depth) {
  return ((static_cast<int64_t>(width) * depth + 31) / 32) * 4;
}

DevBool MemDevOpen(DevRecord *dev, bool hiRes) {
  DevFrame *f = dev->frame;
  if (f == nullptr || !frameSound(f)) return 0;
  dev->convertColour = DevConvertColour;
  dev->writeRow = writeRow;
  dev->blendRow = blendRow;
  dev->getFrame = getFrame;
  dev->endCoverageRows = endCoverageRows;
  dev->state = nullptr;
  dev->word = 0;
  dev->calibration = nullptr;
  // The library's default calibration of the device.
  const size_t calSize = f->colourKind == 0 ? sizeof(DevCalGray) : sizeof(DevCalRGB);
  dev->calibration = GPortAlloc(&dev->alloc, calSize);
  if (dev->calibration == nullptr) return 0;
  std::memset(dev->calibration, 0, calSize);
  if (!(f->colourKind == 0 ? DevCalGrayBuild(nullptr, dev) : DevCalRGBBuild(nullptr, dev))) {
    GPortFree(&dev->alloc, dev->calibration);
    dev->calibration = nullptr;
    return 0;
  }
  dev->setColour = setColour;
  dev->fillRegion = MemDevFillRegion;
  dev->fillPattern = MemDevFillPattern;
  dev->drawImage = MemImageDraw;
  dev->chooseImageConverter = reinterpret_cast<DevProc>(MemChooseImageConverter);
  dev->blitImage = reinterpret_cast<DevProc>(MemImageBlit);
  dev->endFill = endFill;
  dev->fillSpans = fillSpans;
  void *mem = GPortAlloc(&dev->alloc, sizeof(MemDevState));
  if (mem == nullptr) {
    GPortFree(&dev->alloc, dev->calibration);
    dev->calibration = nullptr;
    return 0;
  }
  MemDevState *s = new (mem) MemDevState();
  wordMasks(s, f->depth);
  dev->fillCoverageRows = fillCoverageRows;
  dev->fillMaskRows = fillMaskRows;
  for (int i = 0; i < 6; ++i) dev->defaultMatrix[i] = (i == 0 || i == 3) ? 0x10000 : 0;
  copyFrameFields(s, f);
  s->hiRes = hiRes;
  chooseThresholds(s);
  if (!rebuildQuant(dev, s)) {
    GPortFree(&dev->alloc, s);
    GPortFree(&dev->alloc, dev->calibration);
    dev->calibration = nullptr;
    return 0;
  }
  dev->state = s;
  installFormat(dev);
  return 1;
}

DevBool MemDevMessage(DevRecord *dev, QSInt32 msg, void *arg1, void *, bool hiRes) {
  switch (msg) {
    case DevMsgOpen: return MemDevOpen(dev, hiRes);
    case DevMsgSetFrame: {
      MemDevState *s = st(dev);
      DevFrame *nf = static_cast<DevFrame *>(arg1);
      if (s == nullptr || nf == nullptr || nf->colourKind != dev->frame->colourKind || !frameSound(nf)) return 0;
      const DevFrame *old = dev->frame;
      bool rebuild = nf->depth != old->depth;
      if (!rebuild && nf->colourKind == 1 && nf->depth <= 8)
        rebuild = nf->paletteCount != old->paletteCount ||
                  std::memcmp(nf->palette, old->palette, static_cast<size_t>(nf->paletteCount) * 4) != 0;
      if (!rebuild && nf->colourKind == 0) {
        const QSFixed a0 = old->decode ? old->decode[0] : 0, a1 = old->decode ? old->decode[1] : 0x10000;
        const QSFixed b0 = nf->decode ? nf->decode[0] : 0, b1 = nf->decode ? nf->decode[1] : 0x10000;
        rebuild = a0 != b0 || a1 != b1;
      }
      DevFrame *prev = dev->frame;
      dev->frame = nf;
      copyFrameFields(s, nf);
      if (nf->depth != old->depth) {
        wordMasks(s, nf->depth);
        chooseThresholds(s);
      }
      if (rebuild && !rebuildQuant(dev, s)) {
        dev->frame = prev;
        copyFrameFields(s, prev);
        wordMasks(s, prev->depth);
        chooseThresholds(s);
        rebuildQuant(dev, s);
        return 0;
      }
      if (!rebuild) chooseThresholds(s);
      installFormat(dev);
      return 1;
    }
    case DevMsgReconfigure: {
      MemDevState *s = st(dev);
      const DevFrameChange *c = static_cast<const DevFrameChange *>(arg1);
      if (s == nullptr || c == nullptr || c->rect == nullptr) return 0;
      DevFrame probe = *dev->frame;
      probe.left = c->rect[0], probe.top = c->rect[1], probe.right = c->rect[2], probe.bottom = c->rect[3];
      probe.base = c->base, probe.rowBytes = c->rowBytes;
      if (!frameSound(&probe)) return 0;
      *dev->frame = probe;
      copyFrameFields(s, dev->frame);
      return 1;
    }
    case DevMsgClose: {
      MemDevState *s = st(dev);
      if (s != nullptr) {
        MemImageTablesFree(dev);
        GPortFree(&dev->alloc, s->quantTables);
        s->~MemDevState();
        GPortFree(&dev->alloc, s);
      }
      GPortFree(&dev->alloc, dev->calibration);
      dev->state = nullptr;
      dev->calibration = nullptr;
      return 1;
    }
    case DevMsgSkipWhite:
      if (st(dev) != nullptr) st(dev)->skipWhite = arg1 != nullptr;
      return hiRes ? 0 : 1;
    default: return 0;
  }
}

const uint8_t *DevThresholdTable(int which) { return which >= 1 && which <= 8 ? &kT[which][0][0] : nullptr; }
