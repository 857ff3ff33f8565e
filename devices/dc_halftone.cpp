// The device-context devices' portable decisions: halftone brushes, the screen palette, span merging.
#include "dc_priv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a colour into a solid brush or an 8 x 8 dither pattern for shallow screens, builds and
// searches the palette those patterns index, and joins clipped spans into rectangles.
// DevDCBrushFor clamps the colour and picks a routine by depth. The dithering routines compare the
// colour, or what is left of it above a base level, with a scaled copy of this threshold table.
// The 8-bit routine then looks its colours up in the palette, exactly through the sorted lookup or
// else by nearest entry. The span merger keeps its own state between rows and shares none with the
// brushes.
const uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

struct Matrices {
  // Each scale is the distance, in input levels, between two neighbouring colours that a pattern
  // mixes, so a remainder can be compared with the thresholds directly. A brush routine that needs
  // another distance needs another entry here, because DevDCHalftone answers null for it.
  static constexpr int kSteps[7] = {17, 25, 26, 51, 85, 170, 255};
  uint8_t m[7][8][8];
  Matrices() {
    // Adding 64 before dividing by 128 rounds to nearest without floating point: base 32 at scale
    // 17 gives (1088 + 64) / 128 = 9, from 8.5.
    for (int k = 0; k < 7; ++k)
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) m[k][i][j] = static_cast<uint8_t>((2 * kBayer[i][j] * kSteps[k] + 64) / 128);
  }
};
const Matrices kMatrices;

// One record shared by the platform code that fills it and the readers below. Until it is filled
// it has no entries and no lookup, so a search in it answers -1.
DevScreenPalette screenPalette = {};

// The remainder of a negative number is negative in C++, so a phase of -3 is brought to 5 and
// stays a valid matrix index.
int mod8(int v) { return ((v % 8) + 8) % 8; }

QSUns32 colorRef(int r, int g, int b) {
  return static_cast<QSUns32>(r) | (static_cast<QSUns32>(g) << 8) | (static_cast<QSUns32>(b) << 16);
}

void solid(DevDCBrush *out, QSUns32 c) {
  out->kind = DevDCBrush::kSolid;
  out->phased = false;
  out->solid = c;
}

void setTable(DevDCBrush *out, int k, int r, int g, int b) {
  out->table[k][0] = static_cast<uint8_t>(r), out->table[k][1] = static_cast<uint8_t>(g),
  out->table[k][2] = static_cast<uint8_t>(b);
}

// Black and white need no pattern. Between them a pixel is white where its threshold lies below g,
// so 128 lights 32 of the 64 pixels.
void colour1(int g, int, int, DevDCBrush *out) {
  if (g == 0 || g == 255) return solid(out, colorRef(g, g, g));
  out->kind = DevDCBrush::kMono;
  out->phased = true;  // kept with the phase, though the bits are not shifted by it
  const uint8_t(*h)[8] = DevDCHalftone(255);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) out->pixel[i][j] = h[i][j] < g;
}

// True for the two values themselves, not for the range between them.
bool within(int v, int a, int b) { return v == a || v == b; }

void colour4(int r, int g, int b, int px, int py, DevDCBrush *out) {
  if (within(r, 0, 255) && within(g, 0, 255) && within(b, 0, 255)) return solid(out, colorRef(r, g, b));
  // Full dark components have an exact counterpart among the fixed colours: input level 85 stands
  // for output 128, so no dithering is needed.
  if (within(r, 0, 85) && within(g, 0, 85) && within(b, 0, 85))
    return solid(out, colorRef(r ? 128 : 0, g ? 128 : 0, b ? 128 : 0));
  if (r == 170 && g == 170 && b == 170) return solid(out, colorRef(192, 192, 192));
  out->kind = DevDCBrush::kRGBTable;
  out->phased = true;
  std::memset(out->table, 0, sizeof out->table);
  const int c[3] = {r, g, b};
  // Grays run over four output levels, 0, 128, 192 and 255, placed at inputs 0, 85, 170 and 255.
  // The quotient picks the lower level and the remainder decides how many pixels take the next
  // one: 200 gives level 2 with remainder 30, a mix of 192 and 255. As 255 has already returned,
  // the index stays at 3 or below.
  if (r == g && g == b) {
    setTable(out, 1, 128, 128, 128);
    setTable(out, 2, 192, 192, 192);
    for (int k = 3; k < 8; ++k) setTable(out, k, 255, 255, 255);
    const uint8_t(*h)[8] = DevDCHalftone(85);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j)
        out->pixel[i][j] = static_cast<uint8_t>(r / 85 + (h[mod8(i + py)][mod8(j + px)] < r % 85));
    return;
  }
  // Ends as -1 when no component exceeds 85, as the component's number when exactly one does, and
  // as 3 when several do.
  int bright = -1, zeros = 0;
  for (int k = 0; k < 3; ++k) {
    if (c[k] > 85) bright = bright < 0 ? k : 3;
    zeros += c[k] == 0;
  }
  // One bright component alone is mixed from its own 128 and 255, not from black and 255, which
  // gives a finer pattern. Entries 2k and 2k + 1 hold that pair for component k.
  if (bright >= 0 && bright < 3 && zeros == 2) {
    for (int k = 0; k < 3; ++k) {
      int half[3] = {0, 0, 0}, full[3] = {0, 0, 0};
      half[k] = 128, full[k] = 255;
      setTable(out, 2 * k, half[0], half[1], half[2]);
      setTable(out, 2 * k + 1, full[0], full[1], full[2]);
    }
    // The range from 85 to 255 is 170 wide, hence this matrix. A green of 170 leaves 85, so 32
    // pixels take entry 3 (255) and the other 32 entry 2 (128).
    const uint8_t(*h)[8] = DevDCHalftone(170);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j)
        out->pixel[i][j] = static_cast<uint8_t>(2 * bright + (h[mod8(i + py)][mod8(j + px)] < c[bright] - 85));
    return;
  }
  // Other colours mix the corners of a colour cube. If no component exceeds 85 the cube reaches
  // just to 128, and the matrix shrinks with it.
  const bool dark = r <= 85 && g <= 85 && b <= 85;
  const int A = dark ? 128 : 255;
  const uint8_t(*h)[8] = DevDCHalftone(dark ? 85 : 255);
  for (int k = 0; k < 8; ++k) setTable(out, k, (k & 1) ? A : 0, (k & 2) ? A : 0, (k & 4) ? A : 0);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      // All three components share one threshold, so the pixels of a smaller component lie inside
      // those of a larger one. For 200, 100, 0, thresholds below 100 give entry 3, those from 100
      // to 199 entry 1 and the rest entry 0.
      const int t = h[mod8(i + py)][mod8(j + px)];
      out->pixel[i][j] = static_cast<uint8_t>((t < r) + 2 * (t < g) + 4 * (t < b));
    }
}

// The palette index of a colour: exact through the lookup, else the
// nearest entry (only a palette other than the screen's can miss).
QSUns16 paletteIndex(const DevScreenPalette *p, int r, int g, int b) {
  const int found = DevScreenPaletteFind(p, r, g, b);
  if (found >= 0) return static_cast<QSUns16>(found);
  // A strict comparison keeps the first of equally near entries. A null or empty palette answers
  // index 0.
  int best = 0, bestD = 1 << 30;
  for (int i = 0; p != nullptr && i < p->count; ++i) {
    const uint8_t *e = p->entries + 4 * i;
    const int d = std::abs(e[1] - r) + std::abs(e[2] - g) + std::abs(e[3] - b);
    if (d < bestD) best = i, bestD = d;
  }
  return static_cast<QSUns16>(best);
}

// Chooses the finest ramp the palette has for the colour: steps of 17 for grays, about 25.5 for a
// single component, and 51 for mixed colours. Each component becomes a base on that ramp, a
// remainder and the step to the next level.
void colour8(int r, int g, int b, int px, int py, const DevScreenPalette *pal, DevDCBrush *out) {
  const int c[3] = {r, g, b};
  int base[3], step[3], rem[3];
  int matrix = 51;
  bool eight = false;
  const int nonzero = (r != 0) + (g != 0) + (b != 0);
  if (r == g && g == b) {
    for (int k = 0; k < 3; ++k) base[k] = 17 * (c[k] / 17), rem[k] = c[k] - base[k], step[k] = 17;
    matrix = 17;
  } else if (nonzero == 1) {
    for (int k = 0; k < 3; ++k) {
      if (c[k] == 0) {
        base[k] = rem[k] = step[k] = 0;
        continue;
      }
      // Half steps of 51 alternate between 26 and 25 to stay whole: 0, 26, 51, 77, 102 and so on.
      // A value of 60 gives level 2, base 51, step 26 and remainder 9, so it mixes 51 and 77. The
      // base must match the ramp in DevScreenPaletteEntries.
      const int level = 2 * c[k] / 51;
      base[k] = (51 * level + 1) / 2;
      step[k] = (level & 1) ? 25 : 26;
      matrix = step[k];
      rem[k] = c[k] - base[k];
    }
  } else {
    for (int k = 0; k < 3; ++k) base[k] = 51 * (c[k] / 51), rem[k] = c[k] % 51, step[k] = 51;
    eight = true;
  }
  // A component already at 255 has no next level. Adding the step would wrap in the byte-sized
  // table.
  for (int k = 0; k < 3; ++k)
    if (base[k] == 255) step[k] = 0;
  // With no remainder the colour lies on the ramp itself, so a solid brush is enough.
  if (rem[0] == 0 && rem[1] == 0 && rem[2] == 0) return solid(out, 0x02000000u | colorRef(base[0], base[1], base[2]));
  out->kind = DevDCBrush::kIndexed;
  out->phased = true;
  const uint8_t(*h)[8] = DevDCHalftone(matrix);
  if (eight) {
    // The eight table colours are the corners of the 51-wide cell around the colour. For 100, 60,
    // 0 the remainders are 49, 9 and 0, so the pixels mix 51,51,0 with 102,51,0 and 102,102,0.
    for (int k = 0; k < 8; ++k)
      setTable(out, k, base[0] + ((k & 1) ? step[0] : 0), base[1] + ((k & 2) ? step[1] : 0),
               base[2] + ((k & 4) ? step[2] : 0));
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        const int t = h[mod8(i + py)][mod8(j + px)];
        out->pixel[i][j] = static_cast<uint8_t>((t < rem[0]) + 2 * (t < rem[1]) + 4 * (t < rem[2]));
      }
  } else {
    // Gray remainders are equal and a single ramp has just one that is not zero, so one value
    // serves the whole pattern. The pixels use entries 0 and 1; the others repeat the base.
    const int first = rem[0] ? rem[0] : rem[1] ? rem[1] : rem[2];
    for (int k = 0; k < 8; ++k) setTable(out, k, base[0], base[1], base[2]);
    setTable(out, 1, base[0] + step[0], base[1] + step[1], base[2] + step[2]);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) out->pixel[i][j] = h[mod8(i + py)][mod8(j + px)] < first;
  }
  for (int k = 0; k < 8; ++k) out->index[k] = paletteIndex(pal, out->table[k][0], out->table[k][1], out->table[k][2]);
}

// The last byte is the most significant, so the lookup sorts by blue, then green, then red.
QSUns32 paletteWord(const uint8_t *e) {
  return static_cast<QSUns32>(e[0]) | (static_cast<QSUns32>(e[1]) << 8) | (static_cast<QSUns32>(e[2]) << 16) |
         (static_cast<QSUns32>(e[3]) << 24);
}

}  // namespace

const uint8_t (*DevDCHalftone(int s))[8] {
  for (int k = 0; k < 7; ++k)
    if (Matrices::kSteps[k] == s) return kMatrices.m[k];
  return nullptr;
}

void DevDCBrushFor(int depth, bool display, int r, int g, int b, int phaseX, int phaseY,
                   const DevScreenPalette *palette, DevDCBrush *out) {
  std::memset(out, 0, sizeof *out);
  // Clamping comes first because colorRef shifts its components without masking them; a value
  // outside 0 to 255 would spill into its neighbours.
  r = std::clamp(r, 0, 255), g = std::clamp(g, 0, 255), b = std::clamp(b, 0, 255);
  if (depth > 8 || !display) return solid(out, colorRef(r, g, b));
  if (depth == 1) return colour1(r, g, b, out);
  if (depth == 4) return colour4(r, g, b, phaseX, phaseY, out);
  colour8(r, g, b, phaseX, phaseY, palette, out);
}

QSInt32 DevScreenPaletteEntries(int depth, uint8_t *out) {
  int n = 0;
  auto put = [&](int r, int g, int b) {
    uint8_t *e = out + 4 * n++;
    e[0] = 0, e[1] = static_cast<uint8_t>(r), e[2] = static_cast<uint8_t>(g), e[3] = static_cast<uint8_t>(b);
  };
  if (depth == 1) {
    put(0, 0, 0);
    put(255, 255, 255);
  } else if (depth > 1 && depth <= 4) {
    for (int k = 0; k < 8; ++k) put((k & 1) ? 128 : 0, (k & 2) ? 128 : 0, (k & 4) ? 128 : 0);
    put(192, 192, 192);
    for (int k = 1; k < 8; ++k) put((k & 1) ? 255 : 0, (k & 2) ? 255 : 0, (k & 4) ? 255 : 0);
  } else if (depth > 4 && depth <= 8) {
    // The eight cube corners are held back here and added last, which puts black at index 233 and
    // white at 240. The count is 208 cube colours, 15 half steps, 10 grays and 8 corners, 241 in
    // all.
    auto corner = [](int v) { return v == 0 || v == 5; };
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          if (!(corner(r) && corner(g) && corner(b))) put(51 * r, 51 * g, 51 * b);
    for (int v = 26; v <= 230; v += 51) {
      put(v, 0, 0);
      put(0, v, 0);
      put(0, 0, v);
    }
    for (int v = 17; v < 255; v += 17)
      if (v % 51) put(v, v, v);
    for (int k = 0; k < 8; ++k) put((k & 4) ? 255 : 0, (k & 2) ? 255 : 0, (k & 1) ? 255 : 0);
  }
  return n;
}

bool DevScreenPaletteLookupBuild(DevScreenPalette *p, const GPortAllocator *alloc) {
  // Any earlier lookup is released first, so both pointers must be null or come from this same
  // allocator. Rebuild after changing the entries or the count: the search takes its length from
  // count.
  DevScreenPaletteLookupFree(p, alloc);
  if (p->count <= 0) return true;
  const size_t n = static_cast<size_t>(p->count);
  p->lookupWords = static_cast<QSUns32 *>(GPortAlloc(alloc, n * sizeof(QSUns32)));
  p->lookupIndex = static_cast<QSUns16 *>(GPortAlloc(alloc, n * sizeof(QSUns16)));
  if (p->lookupWords == nullptr || p->lookupIndex == nullptr) {
    DevScreenPaletteLookupFree(p, alloc);
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    p->lookupWords[i] = paletteWord(p->entries + 4 * i);
    // Black keeps its own index: index 0 is another colour in a palette
    // the hardware did not reorder.
    p->lookupIndex[i] = static_cast<QSUns16>(i);
  }
  // Adjacent swaps until none is needed: equal words keep their order.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 1; i < n; ++i)
      if (p->lookupWords[i - 1] > p->lookupWords[i]) {
        std::swap(p->lookupWords[i - 1], p->lookupWords[i]);
        std::swap(p->lookupIndex[i - 1], p->lookupIndex[i]);
        swapped = true;
      }
  }
  return true;
}

void DevScreenPaletteLookupFree(DevScreenPalette *p, const GPortAllocator *alloc) {
  GPortFree(alloc, p->lookupWords);
  GPortFree(alloc, p->lookupIndex);
  p->lookupWords = nullptr;
  p->lookupIndex = nullptr;
}

int DevScreenPaletteFind(const DevScreenPalette *p, int r, int g, int b) {
  if (p == nullptr || p->lookupWords == nullptr) return -1;
  const uint8_t e[4] = {0, static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  const QSUns32 w = paletteWord(e);
  const QSUns32 *end = p->lookupWords + p->count;
  const QSUns32 *begin = p->lookupWords;
  // Among duplicates this finds the first, which has the lowest palette index because the sort
  // keeps equal words in order. Entries with a nonzero first byte cannot match, as the key has 0
  // there.
  const QSUns32 *at = std::lower_bound(begin, end, w);
  if (at == end || *at != w) return -1;
  return p->lookupIndex[at - p->lookupWords];
}

bool DevDCSpanMerger::Flush() {
  if (!pending) return true;
  // Cleared before painting, so a rectangle whose paint fails is not tried again.
  pending = false;
  return paint(data, x0, y0, x1 - x0, y1 - y0);
}

// Call Flush after the last row, or the pending rectangle stays unpainted. A failure found while
// flushing is reported by the call that caused the flush, not by the one that supplied the row.
bool DevDCSpanMerger::Row(const QSInt16 *runRow, QSInt32 y, QSInt32 rowCount, QSInt32 left, QSInt32 right) {
  const QSInt32 n = runRow[0] < 0 ? 0 : runRow[0];
  if (rowCount <= 0) return true;
  bool ok = true;
  if (n == 1) {
    const QSInt32 a = std::max<QSInt32>(runRow[1], left), b = std::min<QSInt32>(runRow[2], right);
    if (a >= b) return true;
    // The edges are compared after cutting, so rows that differ only outside the limits still
    // join. Two rows from y 10 and three from y 12 with equal edges become one rectangle of height
    // 5.
    if (pending && a == x0 && b == x1 && y == y1) {
      y1 += rowCount;
      return true;
    }
    ok = Flush();
    pending = true;
    x0 = a, x1 = b, y0 = y, y1 = y + rowCount;
    return ok;
  }
  if (n == 0) return true;
  ok = Flush();
  for (QSInt32 k = 0; k < n; ++k) {
    const QSInt32 a = std::max<QSInt32>(runRow[1 + 2 * k], left), b = std::min<QSInt32>(runRow[2 + 2 * k], right);
    // Paint stands before the && so that a failed span does not stop the remaining ones.
    if (a < b) ok = paint(data, a, y, b - a, rowCount) && ok;
  }
  return ok;
}

DevScreenPalette *DevScreenPaletteMutable(void) { return &screenPalette; }
const DevScreenPalette *DevGetScreenPalette(void) { return &screenPalette; }

void DevCopyScreenPalette(DevScreenPaletteCopy *out) {
  // Missing entries count as none, and the count is held to the 256 entries copied at most.
  // Entries of the output beyond the count are left as they were.
  const QSInt32 n = std::clamp<QSInt32>(screenPalette.entries ? screenPalette.count : 0, 0, 256);
  out->count = n;
  if (n > 0) std::memcpy(out->entries, screenPalette.entries, static_cast<size_t>(n) * 4);
}
