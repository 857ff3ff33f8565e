// The GDI port on a memory DC with a 24-bit DIB section (Windows only):
// its state keeping, error flag and DC bracket, and scenes drawn through
// GDI beside the same scenes drawn by the rendering port.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace

#endif
