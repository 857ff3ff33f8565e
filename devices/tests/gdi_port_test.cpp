// The GDI port on a memory DC with a 24-bit DIB section (Windows only):
// its state keeping, error flag and DC bracket, and scenes drawn through
// GDI beside the same scenes drawn by the rendering port.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dev_render.h"
#include "gport_gdi.h"
#include "logging_port.h"
#include "scene.h"

namespace {

QSFixed F(double v) { return static_cast<QSFixed>(std::lround(v * 65536.0)); }

// A white 24-bit top-down DIB section in a memory DC, and a GDI port that
// gets that DC through its access procedure; the port's matrix maps a
// page of w x h points at `scale` pixels a point, as SceneCanvas does.
struct GdiCanvas {
  int width = 0, height = 0, rowBytes = 0;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr, old = nullptr;
  uint8_t *bits = nullptr;
  GPort *port = nullptr;
  int begins = 0, ends = 0;

  static void Access(QSInt32 code, void *, void **slot, void *data) {
    GdiCanvas *c = static_cast<GdiCanvas *>(data);
    if (code == 0) {
      *slot = c->dc;
      ++c->begins;
    } else {
      ++c->ends;
    }
  }

  GdiCanvas(int pageW, int pageH, double scale) {
    DevLibraryStart();
    width = static_cast<int>(std::lround(pageW * scale));
    height = static_cast<int>(std::lround(pageH * scale));
    rowBytes = ((width * 24 + 31) / 32) * 4;
    BITMAPINFO bi;
    std::memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    void *p = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t *>(p);
    if (bitmap == nullptr) return;
    std::memset(bits, 255, static_cast<size_t>(rowBytes) * height);
    old = static_cast<HBITMAP>(SelectObject(dc, bitmap));
    port = GPortGdiCreate(nullptr, LoggingPortHeap());
    if (port == nullptr) return;
    GPortGdiSetDCAccess(port, Access, this);
    const QSFixed m[6] = {F(scale), 0, 0, F(-scale), 0, F(height)};
    GPortSetMatrix(port, m, 0);
  }
  ~GdiCanvas() {
    GPortDestroy(port);
    if (old != nullptr) SelectObject(dc, old);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
    DevLibraryEnd();
  }
  GdiCanvas(const GdiCanvas &) = delete;
  GdiCanvas &operator=(const GdiCanvas &) = delete;

  // R, G, B of a pixel.
  std::vector<int> rgb(int x, int y) const {
    const uint8_t *q = bits + static_cast<size_t>(y) * rowBytes + 3 * x;
    return {q[2], q[1], q[0]};
  }
  qstest::Raster raster() const {
    qstest::Raster r;
    r.width = width, r.height = height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::vector<int> c = rgb(x, y);
        for (int v : c) r.rgb.push_back(static_cast<uint8_t>(v));
      }
    return r;
  }
  int painted() const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += rgb(x, y) != std::vector<int>{255, 255, 255};
    return n;
  }
};

TEST(GdiPort, IsKindSixAndKeepsItsGraphicsStates) {
  GdiCanvas c(20, 20, 1.0);
  ASSERT_NE(c.port, nullptr);
  EXPECT_EQ(GPortGetKind(c.port), GPortKindGDI);
  EXPECT_FALSE(GPortCheckError(c.port));
  EXPECT_EQ(GPortGetSaveDepth(c.port), 1);
  GPortGRestore(c.port);  // one state: nothing
  EXPECT_EQ(GPortGetSaveDepth(c.port), 1);
  GPortGSave(c.port);
  GPortTranslate(c.port, F(5), F(7));
  GPortGSave(c.port);
  GPortGSave(c.port);
  EXPECT_EQ(GPortGetSaveDepth(c.port), 4);
  GPortMatrix m = {};
  EXPECT_EQ(GPortGetMatrix(c.port, &m, nullptr), 1);
  EXPECT_EQ(m.tx, F(5));
  EXPECT_EQ(m.ty, F(20 - 7));
  EXPECT_EQ(GPortGRestoreAll(c.port), 0);
  EXPECT_EQ(GPortGetSaveDepth(c.port), 1);
  EXPECT_EQ(GPortGetMatrix(c.port, &m, nullptr), 1);
  EXPECT_EQ(m.tx, 0);
  QSInt32 mode = 1, factor = 3;
  GPortSetMaskMode(c.port, &mode, &factor);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(factor, 3);
  EXPECT_FALSE(GPortCheckError(c.port));
}

TEST(GdiPort, TheErrorFlagSticksAndStopsEveryOperation) {
  GdiCanvas c(20, 20, 1.0);
  ASSERT_NE(c.port, nullptr);
  c.port->procs->SetError(c.port);
  EXPECT_TRUE(GPortCheckError(c.port));
  EXPECT_TRUE(GPortCheckError(c.port));  // not cleared by reading
  const int bracketsBefore = c.begins;
  GPortGSave(c.port);
  EXPECT_EQ(GPortGetSaveDepth(c.port), 1);
  GPortSetGray(c.port, 0);
  const GPortPoint a = {F(2), F(2)}, b = {F(18), F(2)}, d = {F(18), F(18)};
  GPortMoveTo(c.port, &a);
  GPortLineTo(c.port, &b);
  GPortLineTo(c.port, &d);
  GPortClip(c.port);
  GPortFill(c.port);
  GPortStroke(c.port);
  EXPECT_EQ(c.begins, bracketsBefore);  // the DC was not even asked for
  EXPECT_EQ(c.painted(), 0);
}

TEST(GdiPort, OtherPortsIgnoreTheDCAccessProcedure) {
  GPort *other = LoggingPortCreate();
  GPortGdiSetDCAccess(other, GdiCanvas::Access, nullptr);
  EXPECT_EQ(LoggingPortTranscript(other), "");
  GPortDestroy(other);
  GPortGdiSetDCAccess(nullptr, GdiCanvas::Access, nullptr);
}

// A scene through the GDI port and through the rendering port, compared.
// Their edges differ: the rasterizer paints every pixel a shape touches,
// GDI the pixels whose centre (at whole coordinates) lies inside a shape
// whose corners it took to whole pixels, and it flattens curves and
// widens pens its own way. So pixels may differ only within `reach`
// pixels (2) of an edge of the rasterizer's drawing, and on at most
// `share` of the page.
struct SceneCase {
  const char *name;
  const char *ops;
  int reach;
  double share;
};

struct SceneResult {
  qstest::EdgeComparison edges;
  qstest::PageDifference page;
  bool error = false;
};

SceneResult CompareScene(const SceneCase &c, QSInt32 platform) {
  GPortGdiForcePlatform(platform);
  SceneResult r;
  GdiCanvas gdi(100, 100, 1.5);
  SceneCanvas ref(100, 100, 1.5);
  EXPECT_NE(gdi.port, nullptr);
  EXPECT_NE(ref.port, nullptr);
  if (gdi.port == nullptr || ref.port == nullptr) return r;
  EXPECT_TRUE(PlayScene(gdi.port, c.ops));
  EXPECT_TRUE(PlayScene(ref.port, c.ops));
  r.error = GPortCheckError(gdi.port);
  EXPECT_EQ(gdi.begins, gdi.ends);
  GPortGdiForcePlatform(-1);
  const qstest::Raster ours = gdi.raster(), reference = SceneCanvasRaster(ref);
  r.edges = qstest::CompareAlongEdges(reference, ours, c.reach);
  r.page = qstest::ComparePages(reference, ours, c.reach);
  std::printf("%-28s %s: %d of %d pixels differ (share %.4f), %d off edges, %d unmatched within %d\n", c.name,
              platform == GPortGdiNT ? "NT " : "W95", r.edges.differ, 150 * 150, r.page.share, r.edges.offEdge,
              r.page.unmatched, c.reach);
  return r;
}

const SceneCase kPathScenes[] = {
    {"fills", "1 0 0 rg 10 10 30 20 re f 0 0 1 rg 50 10 m 90 10 l 70 45 l h f "
              "0 g 30 60 m 30 82 40 90 50 90 c 60 90 70 82 70 70 c 70 58 60 55 50 55 c 40 55 30 60 30 60 c f", 2, 0.04},
    {"even-odd", "0 0 1 rg 10 10 80 80 re 30 30 40 40 re f* 1 0 0 rg 50 5 m 60 40 l 20 18 l 80 18 l 40 40 l h f*", 2, 0.04},
    {"nested non-zero", "0 1 0 rg 10 10 80 80 re 30 30 40 40 re f", 2, 0.03},
    {"strokes caps joins", "0 g 6 w 0 J 0 j 10 80 m 40 95 l 70 80 l S 1 J 1 j 10 55 m 40 70 l 70 55 l S "
                           "2 J 2 j 10 30 m 40 45 l 70 30 l S 0.5 w 80 10 m 95 90 l S", 2, 0.05},
    {"curved stroke", "1 0 0 RG 4 w 10 10 m 10 80 90 80 90 10 c S", 2, 0.05},
    {"dashes", "0 g 2 w [6 3] 0 d 10 20 m 90 20 l S 4 w [10 5] 0 d 10 50 m 90 50 l 90 90 l S", 2, 0.05},
    {"clip", "20 20 60 60 re W n 0 0 1 rg 0 0 100 100 re f 1 0 0 rg 10 10 m 90 90 l 90 10 l h f", 2, 0.04},
    {"even-odd clip", "10 10 80 80 re 30 30 40 40 re W* n 0 g 0 0 100 100 re f", 2, 0.04},
    {"saved clips", "q 10 10 40 40 re W n 0 0 1 rg 0 0 100 100 re f Q q 50 50 40 40 re W n 1 0 0 rg 0 0 100 100 re f Q "
                    "0 1 0 rg 45 45 10 10 re f", 2, 0.03},
    {"transformed", "1 0 0 1 50 50 cm 0.7071 0.7071 -0.7071 0.7071 0 0 cm 0 0 1 rg -20 -20 40 40 re f "
                    "0 g 3 w -30 0 m 30 0 l S", 2, 0.05},
    {"squashed stroke", "1 0 0 0.5 0 0 cm 0 0 1 RG 6 w 10 30 m 90 30 l 90 180 l S", 2, 0.05},
};

TEST(GdiPort, PathScenesMatchTheRenderingPortBesideEdges) {
  for (QSInt32 platform : {GPortGdiNT, GPortGdiWin95}) {
    for (const SceneCase &c : kPathScenes) {
      SCOPED_TRACE(std::string(c.name) + (platform == GPortGdiNT ? " NT" : " Win95"));
      const SceneResult r = CompareScene(c, platform);
      EXPECT_FALSE(r.error);
      EXPECT_GT(r.edges.painted, 0);
      EXPECT_EQ(r.edges.offEdge, 0);
      EXPECT_LE(r.page.share, c.share);
    }
  }
}

TEST(GdiPort, AFilledLineIsAHairlineAndAZeroLengthRoundStrokeADot) {
  GdiCanvas c(100, 100, 1.0);
  ASSERT_NE(c.port, nullptr);
  ASSERT_TRUE(PlayScene(c.port, "0 g 10 50 m 90 50 l f 6 w 1 J 50 20 m 50 20 l S 20 80 m 20 80 l S"));
  EXPECT_FALSE(GPortCheckError(c.port));
  int line = 0;
  for (int x = 12; x < 88; ++x) line += c.rgb(x, 50) == std::vector<int>{0, 0, 0} || c.rgb(x, 49) == std::vector<int>{0, 0, 0};
  EXPECT_EQ(line, 76);
  // Dots of diameter 6 at (50, 80) and (20, 20) in device space.
  EXPECT_EQ(c.rgb(50, 80), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(c.rgb(52, 80), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(c.rgb(50, 85), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(c.rgb(20, 20), (std::vector<int>{0, 0, 0}));
  EXPECT_LT(c.painted(), 76 + 2 * 50);
}

}  // namespace

#endif
