// Run images, bitmaps and polygons for the raster tests.
#ifndef FS_RASTER_UTIL_H
#define FS_RASTER_UTIL_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "raster/fs_scanconv_priv.h"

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

// Polygons from a seeded generator: each contour has minPoints to
// minPoints + spread - 1 points in a square of side scale moved by offset.
struct RandomPolys {
  unsigned seed;
  QSUns32 Next() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFF;
  }
  Poly Make(int contours, double scale, double offset, int minPoints, int spread) {
    Poly poly((size_t)contours);
    for (auto &c : poly)
      for (int i = 0, n = minPoints + (int)(Next() % (QSUns32)spread); i < n; ++i) {
        QSFixed x = (QSFixed)(Next() % (QSUns32)(scale * kOne));
        c.push_back({x + Fx(offset), (QSFixed)(Next() % (QSUns32)(scale * kOne)) + Fx(offset)});
      }
    return poly;
  }
};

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

// One converter run over its own pool.
struct Converter {
  std::vector<ScanConvRecord> pool;
  FSBuffer buf{};
  FSBuilderClientProcs procs{};
  ScanConvBand band{};
  ScanConvBeginRecord begin{};
  bool dropout = true;
  explicit Converter(size_t records = 1 << 16) : pool(records) {
    buf = FSBuffer{pool.data(), (QSInt32)(records * sizeof(ScanConvRecord))};
    procs.GrowRunImage = GrowImage;
    begin.pixelSize = 50 * kOne;
    begin.tolerance = 0x2000;
  }
  // The converter's dropout control is module-wide: later builds get it
  // back on.
  ~Converter() { ScanConvSetDropout(true); }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;
  void Start() {
    ScanConvSetDropout(dropout);
    ScanConvSetPool(&buf);
    ScanConvBegin(&begin);
  }
  static void Feed(const Poly &poly) {
    for (const auto &c : poly) {
      for (size_t i = 0; i < c.size(); ++i) {
        QSFixed p[2] = {c[i].x, c[i].y};
        if (i == 0)
          ScanConvPointReplace(p);
        else
          ScanConvPointAppend(p);
      }
      ScanConvClose(nullptr);
    }
  }
  QSInt32 Run(const Poly &poly, Image *out, QSFixed *bbox = nullptr) {
    QSFixed box[4];
    Start();
    Feed(poly);
    return ScanConvFinish(&out->im, bbox ? bbox : box, &procs, nullptr);
  }
};

using Pixels = std::set<std::pair<int, int>>;  // (x, y)

inline Pixels PixelsOf(const Image &img) {
  Pixels out;
  if (img.im.wordCount == 0) return out;
  Runs runs = img.RowRuns();
  for (size_t r = 0; r < runs.size(); ++r)
    for (auto [s, e] : runs[r])
      for (int x = s; x < e; ++x) out.insert({x, img.im.yMin + (int)r});
  return out;
}

// Two pixel sets drawn rows top down: '#' lit in both, '+' only in the
// first, '-' only in the second.
inline std::string Picture(const Pixels &on, const Pixels &off) {
  Pixels all = on;
  all.insert(off.begin(), off.end());
  if (all.empty()) return "(empty)\n";
  int x0 = 1 << 30, x1 = -x0, y0 = x0, y1 = -x0;
  for (auto [x, y] : all) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  std::string s = "\n";
  for (int y = y1; y >= y0; --y) {
    s += std::to_string(y) + "\t";
    for (int x = x0; x <= x1; ++x) {
      bool p = on.count({x, y}) != 0, q = off.count({x, y}) != 0;
      s += p && q ? '#' : p ? '+' : q ? '-' : '.';
    }
    s += '\n';
  }
  return s + "\tfrom column " + std::to_string(x0) + "\n";
}

// Whether the closed pixel square (x, y) meets an edge of the polygon or
// lies inside it (even-odd).
inline bool Touches(const Poly &poly, int px, int py) {
  const double x0 = px, x1 = px + 1, y0 = py, y1 = py + 1;
  int inside = 0;
  for (const auto &c : poly)
    for (size_t i = 0; i < c.size(); ++i) {
      double ax = c[i].x / 65536.0, ay = c[i].y / 65536.0;
      double bx = c[(i + 1) % c.size()].x / 65536.0, by = c[(i + 1) % c.size()].y / 65536.0;
      // Clip the segment to the square.
      double t0 = 0, t1 = 1, dx = bx - ax, dy = by - ay;
      bool meets = true;
      for (auto [p, q] : {std::pair{-dx, ax - x0}, {dx, x1 - ax}, {-dy, ay - y0}, {dy, y1 - ay}}) {
        if (p == 0) {
          if (q < 0) meets = false;
          continue;
        }
        double t = q / p;
        if (p < 0)
          t0 = std::max(t0, t);
        else
          t1 = std::min(t1, t);
      }
      if (meets && t0 <= t1) return true;
      double cy = py + 0.5;
      if ((ay < cy) != (by < cy) && ax + (cy - ay) * dx / dy > px + 0.5) inside ^= 1;
    }
  return inside != 0;
}

// Dropout control only adds pixels, and each one it adds touches the
// outline. Returns a description of what breaks that, or "".
inline std::string CheckAdded(const Poly &poly, const Pixels &on, const Pixels &off) {
  std::string bad;
  for (auto p : off)
    if (!on.count(p)) bad += "lost " + std::to_string(p.first) + "," + std::to_string(p.second) + " ";
  for (auto p : on)
    if (!off.count(p) && !Touches(poly, p.first, p.second))
      bad += "stray " + std::to_string(p.first) + "," + std::to_string(p.second) + " ";
  return bad;
}

// Path procedures that feed the converter and keep the flattened polygon.
struct Tee {
  Poly poly{{}};
  static Tee *Of(void *d) { return static_cast<Tee *>(d); }
  // Mirrors the converter's point buffer: a move replaces a lone start
  // point (or the second point), otherwise it continues the contour.
  static void Move(const QSFixed *p, void *d) {
    Tee *t = Of(d);
    if (t->poly.back().size() == 1 || t->poly.back().size() == 2) t->poly.back().pop_back();
    t->poly.back().push_back({p[0], p[1]});
    ScanConvPointReplace(p);
  }
  static void Line(const QSFixed *p, void *d) {
    Of(d)->poly.back().push_back({p[0], p[1]});
    ScanConvPointAppend(p);
  }
  static void Curve(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *d) {
    FSLineSink sink{0x2000, Line, d};
    FSCurveFlatten(p0, p1, p2, p3, &sink);
  }
  static void Close(void *d) {
    ScanConvClose(nullptr);
    Of(d)->poly.emplace_back();
  }
  FSBuildPathProcs Procs() { return FSBuildPathProcs{nullptr, Move, Line, Curve, Close, nullptr, this}; }
};

}  // namespace rastertest
#endif
