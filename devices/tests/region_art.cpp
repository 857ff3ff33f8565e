/*
 * Turns rows of characters into regions and back, so that tests can write and compare shapes as
 * text. RegionFromArt and RegionRect build regions on the logging port's heap and hand them to the
 * caller. The two RegionArt overloads and RegionArea read any of the three storage kinds through
 * valueAt, which gives a pixel's cover from 0 to 255.
 */
#include "region_art.h"

#include <cstring>

#include "raster/dev_fixed.h"

namespace {
uint8_t coverageOf(char ch) {
  if (ch == '#') return 255;
  // The digits give steps of 28, so '9' is 252 and stays distinct from the full 255 of '#'.
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>((ch - '0') * 28);
  return 0;
}

int valueAt(const GPortRegion *r, int x, int y) {
  if (x < r->box.left || x >= r->box.right || y < r->box.top || y >= r->box.bottom) return 0;
  if (r->kind == GPortRegionRuns) {
    // Tested before rows are looked up, because a plain rectangle is described by its box alone.
    if (GPortRegionIsRect(r)) return 255;
    const QSInt16 *row = GPortRegionRow(r, y);
    if (row == nullptr) return 0;
    // A row holds a count and then pairs of absolute x positions, the right one excluded. The row
    // 2, 3, 5, 8, 9 covers pixels 3, 4 and 8.
    for (int i = 0; i < row[0]; ++i)
      if (x >= row[1 + 2 * i] && x < row[2 + 2 * i]) return 255;
    return 0;
  }
  const uint8_t *row = GPortRegionMaskRow(r, y);
  const int dx = x - r->box.left;
  // The leftmost pixel is the high bit: dx 10 is in byte 1 under mask 0x20.
  if (r->kind == GPortRegionBits) return (row[dx >> 3] & (0x80 >> (dx & 7))) ? 255 : 0;
  return row[dx];
}
}  // namespace

GPortRegion *RegionFromArt(int kind, int left, int top, const std::vector<std::string> &art) {
  // The first line sets the width, so the others must be at least as long.
  const int h = static_cast<int>(art.size()), w = h ? static_cast<int>(art[0].size()) : 0;
  std::vector<uint8_t> bytes;
  size_t size = GPortRegionHeadSize;
  if (kind == GPortRegionRuns) {
    // Keeps room for the maximum run count, which is filled in once the rows are in place.
    bytes.resize(2);
    for (const std::string &line : art) {
      std::vector<QSInt16> runs;
      // With left at 10, the line "##.#" gives the runs 10 to 12 and 13 to 14. A blank line still
      // stores a count of 0.
      for (int x = 0; x < w;) {
        if (line[x] != '#') {
          ++x;
          continue;
        }
        int e = x;
        while (e < w && line[e] == '#') ++e;
        runs.push_back(static_cast<QSInt16>(left + x));
        runs.push_back(static_cast<QSInt16>(left + e));
        x = e;
      }
      QSInt16 n = static_cast<QSInt16>(runs.size() / 2);
      bytes.insert(bytes.end(), reinterpret_cast<uint8_t *>(&n), reinterpret_cast<uint8_t *>(&n) + 2);
      bytes.insert(bytes.end(), reinterpret_cast<uint8_t *>(runs.data()),
                   reinterpret_cast<uint8_t *>(runs.data()) + 2 * runs.size());
    }
  } else if (kind == GPortRegionBits) {
    const QSInt32 rowLen = GPortRegionBitRowBytes(w);
    // One word for the row length, then the rows. The new bytes are zero, so the loop need only
    // set bits.
    bytes.resize(4 + static_cast<size_t>(rowLen) * h);
    std::memcpy(bytes.data(), &rowLen, 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (art[y][x] == '#') bytes[4 + y * rowLen + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  } else {
    for (const std::string &line : art)
      for (char ch : line) bytes.push_back(coverageOf(ch));
  }
  size += bytes.size();
  GPortRegion *r = GPortRegionNew(LoggingPortHeap(), size);
  r->kind = kind;
  r->box = {static_cast<QSInt16>(left), static_cast<QSInt16>(top), static_cast<QSInt16>(left + w),
            static_cast<QSInt16>(top + h)};
  r->size = static_cast<QSInt32>(size);
  std::memcpy(reinterpret_cast<uint8_t *>(r) + GPortRegionHeadSize, bytes.data(), bytes.size());
  if (kind == GPortRegionRuns) {  // record the maximum runs per row
    QSInt16 maxRuns = 0;
    // Runs after the copy, since GPortRegionRow needs the kind, box and rows of the finished
    // region.
    for (int y = top; y < top + h; ++y) {
      const QSInt16 *row = GPortRegionRow(r, y);
      if (row && row[0] > maxRuns) maxRuns = row[0];
    }
    std::memcpy(reinterpret_cast<uint8_t *>(r) + GPortRegionHeadSize, &maxRuns, 2);
  }
  return r;
}

GPortRegion *RegionRect(int left, int top, int right, int bottom) {
  GPortRegion *r = GPortRegionNew(LoggingPortHeap(), GPortRegionHeadSize);
  const QSDevRect rect = {static_cast<QSInt16>(left), static_cast<QSInt16>(top), static_cast<QSInt16>(right),
                          static_cast<QSInt16>(bottom)};
  GPortRegionSetRect(r, &rect);
  return r;
}

std::vector<std::string> RegionArt(const GPortRegion *r, int x0, int y0, int x1, int y1) {
  std::vector<std::string> art;
  for (int y = y0; y < y1; ++y) {
    std::string line;
    for (int x = x0; x < x1; ++x) {
      // Dividing by 28 undoes coverageOf: 56 prints as '2'. Cover from 1 to 27 prints as '0',
      // apart from the '.' of an empty pixel.
      const int v = valueAt(r, x, y);
      if (r->kind != GPortRegionCoverage)
        line += v ? '#' : '.';
      else
        line += v == 255 ? '#' : v == 0 ? '.' : static_cast<char>('0' + v / 28);
    }
    art.push_back(line);
  }
  return art;
}

std::vector<std::string> RegionArt(const GPortRegion *r) {
  if (QSDevRectIsEmpty(&r->box)) return {};
  return RegionArt(r, r->box.left, r->box.top, r->box.right, r->box.bottom);
}

long RegionArea(const GPortRegion *r) {
  long n = 0;
  if (QSDevRectIsEmpty(&r->box)) return 0;
  for (int y = r->box.top; y < r->box.bottom; ++y)
    for (int x = r->box.left; x < r->box.right; ++x)
      if (valueAt(r, x, y)) ++n;
  return n;
}
