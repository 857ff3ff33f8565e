// Run images, bitmaps and polygons for the raster tests.
#ifndef FS_RASTER_UTIL_H
#define FS_RASTER_UTIL_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "raster/fs_scanconv.h"

namespace rastertest {

constexpr QSFixed kOne = 0x10000;
inline QSFixed Fx(double v) { return (QSFixed)std::lround(v * 65536.0); }

struct P {
  QSFixed x, y;
};
using Poly = std::vector<std::vector<P>>;
using Runs = std::vector<std::vector<std::pair<int, int>>>;  // per row, bottom up

inline QSInt32 GrowImage(QSInt32 extra, void *image, QSInt32, void *) {
  auto *im = static_cast<GlyphRunImage *>(image);
  void *p = std::realloc(im->data, (size_t)(im->capacity + extra));
  if (!p) return 0;
  im->data = static_cast<QSInt16 *>(p);
  im->capacity += extra;
  return 1;
}

inline QSInt32 GrowBits(QSInt32 extra, GlyphBitmap *bm, void *) {
  void *p = std::realloc(bm->data, (size_t)(bm->capacity + extra));
  if (!p) return 0;
  bm->data = static_cast<unsigned char *>(p);
  bm->capacity += extra;
  return 1;
}

struct Image {
  GlyphRunImage im{};
  ~Image() { std::free(im.data); }
  Runs RowRuns() const {
    Runs out;
    QSInt32 w = 0;
    for (int row = im.yMin; row < im.yMax; ++row) {
      out.emplace_back();
      int n = im.data[w++];
      for (int i = 0; i < n; ++i, w += 2) out.back().emplace_back(im.data[w], im.data[w + 1]);
    }
    EXPECT_EQ(w, im.wordCount);
    return out;
  }
  void ExpectShape(int xMin, int xMax, int yMin, int yMax, const Runs &runs) const {
    EXPECT_EQ(im.xMin, xMin);
    EXPECT_EQ(im.xMax, xMax);
    EXPECT_EQ(im.yMin, yMin);
    EXPECT_EQ(im.yMax, yMax);
    EXPECT_EQ(RowRuns(), runs);
  }
};

inline Poly Rect(double x0, double y0, double x1, double y1) {
  return {{{Fx(x0), Fx(y0)}, {Fx(x1), Fx(y0)}, {Fx(x1), Fx(y1)}, {Fx(x0), Fx(y1)}}};
}
inline Poly Join(Poly a, const Poly &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The pixels of a run image drawn through RunImageToBitmap.
struct Bits {
  GlyphBitmap bm{};
  ~Bits() { std::free(bm.data); }
  bool Lit(int x, int y) const {
    int bx = x + bm.xOffset, by = y + bm.yOffset;
    if (bx < 0 || bx >= bm.width || by < 0 || by >= bm.height) return false;
    return (bm.data[by * bm.bytesPerRow + (bx >> 3)] >> (7 - (bx & 7))) & 1;
  }
};

}  // namespace rastertest
#endif
