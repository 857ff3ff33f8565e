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

// Turns a number into 16.16 fixed point. Rounding rather than truncating matters for fractions:
// 0.8 * 65536 is 52428.8 and becomes 52429.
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
  // Counts of Access calls that asked for the DC and that gave it back. After a complete drawing
  // the two must be equal, or the port has left a bracket open.
  int begins = 0, ends = 0;

  // Code 0 asks for the DC and gets it through the slot; any other code counts as the end of the
  // bracket. `data` must be a live GdiCanvas, since both branches write to it.
  static void Access(QSInt32 code, void *, void **slot, void *data) {
    GdiCanvas *c = static_cast<GdiCanvas *>(data);
    if (code == 0) {
      *slot = c->dc;
      ++c->begins;
    } else {
      ++c->ends;
    }
  }

  // Builds the library, DIB, DC and port in that order. A failure returns early with `port` still
  // null, which is why the tests check `port` before they draw.
  GdiCanvas(int pageW, int pageH, double scale) {
    DevLibraryStart();
    width = static_cast<int>(std::lround(pageW * scale));
    height = static_cast<int>(std::lround(pageH * scale));
    // DIB rows are padded to a multiple of four bytes. A width of 10 needs 30 bytes of pixels:
    // (240 + 31) / 32 is 8, times 4 gives rows of 32 bytes.
    rowBytes = ((width * 24 + 31) / 32) * 4;
    BITMAPINFO bi;
    std::memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 of `bits` is the top row of the page.
    // rgb() counts its rows on that basis.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    void *p = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t *>(p);
    if (bitmap == nullptr) return;
    // White is the background that painted() compares with, so the memory must be filled before
    // anything is drawn.
    std::memset(bits, 255, static_cast<size_t>(rowBytes) * height);
    // The DC's former bitmap is kept because a bitmap must not be deleted while it is selected;
    // the destructor puts this one back first.
    old = static_cast<HBITMAP>(SelectObject(dc, bitmap));
    port = GPortGdiCreate(nullptr, LoggingPortHeap());
    if (port == nullptr) return;
    GPortGdiSetDCAccess(port, Access, this);
    // Page y runs up and device y runs down, so y is negated and shifted by the height. At scale 1
    // on a page 100 high, page point (50, 20) lands at device (50, 100 - 20) = (50, 80).
    const QSFixed m[6] = {F(scale), 0, 0, F(-scale), 0, F(height)};
    GPortSetMatrix(port, m, 0);
  }
  // Undoes the constructor backwards: the port goes while its DC still exists, the old bitmap
  // returns to the DC before ours is deleted, and the library closes last.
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
    // A 24-bit DIB stores each pixel as blue, green, red, so the three bytes are returned in
    // reverse.
    const uint8_t *q = bits + static_cast<size_t>(y) * rowBytes + 3 * x;
    return {q[2], q[1], q[0]};
  }
  // Copies the page without the row padding and in R, G, B order, so that the comparison functions
  // can set it beside the rendering port's raster.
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
  // Counts the pixels that are no longer white. Drawing in white therefore adds nothing, and tests
  // that rely on this count draw in other colours.
  int painted() const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += rgb(x, y) != std::vector<int>{255, 255, 255};
    return n;
  }
};

// Saves and restores must move the depth by one state each and bring the matrix back with them,
// without touching the error flag.
TEST(GdiPort, IsKindSixAndKeepsItsGraphicsStates) {
  GdiCanvas c(20, 20, 1.0);
  ASSERT_NE(c.port, nullptr);
  EXPECT_EQ(GPortGetKind(c.port), GPortKindGDI);
  EXPECT_FALSE(GPortCheckError(c.port));
  EXPECT_EQ(GPortGetSaveDepth(c.port), 1);
  GPortGRestore(c.port);  // one state: nothing
  EXPECT_EQ(GPortGetSaveDepth(c.port), 1);
  GPortGSave(c.port);
  // The translation is made after the first save, so the base state keeps its own matrix and the
  // full restore below has something to undo.
  GPortTranslate(c.port, F(5), F(7));
  GPortGSave(c.port);
  GPortGSave(c.port);
  // The base state counts as one, and three saves make four.
  EXPECT_EQ(GPortGetSaveDepth(c.port), 4);
  GPortMatrix m = {};
  EXPECT_EQ(GPortGetMatrix(c.port, &m, nullptr), 1);
  EXPECT_EQ(m.tx, F(5));
  // The page matrix flips y, so moving up by 7 points lowers ty from 20 to 13, while tx simply
  // grows by 5.
  EXPECT_EQ(m.ty, F(20 - 7));
  EXPECT_EQ(GPortGRestoreAll(c.port), 0);
  EXPECT_EQ(GPortGetSaveDepth(c.port), 1);
  EXPECT_EQ(GPortGetMatrix(c.port, &m, nullptr), 1);
  EXPECT_EQ(m.tx, 0);
  // Both values go in by pointer, so the port could change them; the checks below need them to
  // come back as 1 and 3.
  QSInt32 mode = 1, factor = 3;
  GPortSetMaskMode(c.port, &mode, &factor);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(factor, 3);
  EXPECT_FALSE(GPortCheckError(c.port));
}

// Raises the flag through the port's own procedure table and then tries a save, a clip and
// paintings. Each must return before it reaches the DC.
TEST(GdiPort, TheErrorFlagSticksAndStopsEveryOperation) {
  GdiCanvas c(20, 20, 1.0);
  ASSERT_NE(c.port, nullptr);
  c.port->procs->SetError(c.port);
  EXPECT_TRUE(GPortCheckError(c.port));
  EXPECT_TRUE(GPortCheckError(c.port));  // not cleared by reading
  const int bracketsBefore = c.begins;
  GPortGSave(c.port);
  // A save on a failed port pushes nothing, so the depth stays at the base state.
  EXPECT_EQ(GPortGetSaveDepth(c.port), 1);
  GPortSetGray(c.port, 0);
  // Three corners of a large triangle inside the page. Filled or stroked in black it would leave
  // many marks, so a count of zero is a real result.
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
  // The data pointer is null, and Access would write through it. The port must therefore neither
  // take nor call the procedure.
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
  // Distance in pixels from an edge of the reference within which a difference is tolerated.
  int reach;
  // Upper limit as a fraction of the page: at 150 x 150 pixels, 0.04 stands for 900 pixels.
  double share;
};

struct SceneResult {
  qstest::EdgeComparison edges;
  qstest::PageDifference page;
  bool error = false;
};

// Plays one scene on both ports at 1.5 pixels a point, so a page of 100 points becomes 150 x 150
// pixels, and returns the measurements for the caller to judge. The platform is forced before the
// GDI canvas is built, so its port sees that choice from creation on.
SceneResult CompareScene(const SceneCase &c, QSInt32 platform) {
  GPortGdiForcePlatform(platform);
  SceneResult r;
  GdiCanvas gdi(100, 100, 1.5);
  SceneCanvas ref(100, 100, 1.5);
  EXPECT_NE(gdi.port, nullptr);
  EXPECT_NE(ref.port, nullptr);
  // The EXPECT checks above only record a failure and go on, so this return keeps the scene from
  // being played on a null port.
  if (gdi.port == nullptr || ref.port == nullptr) return r;
  EXPECT_TRUE(PlayScene(gdi.port, c.ops));
  EXPECT_TRUE(PlayScene(ref.port, c.ops));
  r.error = GPortCheckError(gdi.port);
  EXPECT_EQ(gdi.begins, gdi.ends);
  // -1 ends the forcing, so that a later test does not inherit this scene's platform.
  GPortGdiForcePlatform(-1);
  const qstest::Raster ours = gdi.raster(), reference = SceneCanvasRaster(ref);
  r.edges = qstest::CompareAlongEdges(reference, ours, c.reach);
  r.page = qstest::ComparePages(reference, ours, c.reach);
  // The figures are printed on success too, which shows how close each scene lies to its limit
  // when a tolerance has to be changed.
  std::printf("%-28s %s: %d of %d pixels differ (share %.4f), %d off edges, %d unmatched within %d\n", c.name,
              platform == GPortGdiNT ? "NT " : "W95", r.edges.differ, 150 * 150, r.page.share, r.edges.offEdge,
              r.page.unmatched, c.reach);
  return r;
}

// The scenes are PDF-style operators in page points. Pairs of them separate rules that look alike:
// two nested rectangles of the same direction give a solid square with f, where the inner winding
// number is 2, but a 40 x 40 hole with f*. The squashed stroke halves y after the pen would be
// round, so its 6-point pen is 6 wide but 3 high.
const SceneCase kPathScenes[] = {
    {"fills",
     "1 0 0 rg 10 10 30 20 re f 0 0 1 rg 50 10 m 90 10 l 70 45 l h f "
     "0 g 30 60 m 30 82 40 90 50 90 c 60 90 70 82 70 70 c 70 58 60 55 50 55 c 40 55 30 60 30 60 c f",
     2, 0.04},
    {"even-odd", "0 0 1 rg 10 10 80 80 re 30 30 40 40 re f* 1 0 0 rg 50 5 m 60 40 l 20 18 l 80 18 l 40 40 l h f*", 2,
     0.04},
    {"nested non-zero", "0 1 0 rg 10 10 80 80 re 30 30 40 40 re f", 2, 0.03},
    {"strokes caps joins",
     "0 g 6 w 0 J 0 j 10 80 m 40 95 l 70 80 l S 1 J 1 j 10 55 m 40 70 l 70 55 l S "
     "2 J 2 j 10 30 m 40 45 l 70 30 l S 0.5 w 80 10 m 95 90 l S",
     2, 0.05},
    {"curved stroke", "1 0 0 RG 4 w 10 10 m 10 80 90 80 90 10 c S", 2, 0.05},
    {"dashes", "0 g 2 w [6 3] 0 d 10 20 m 90 20 l S 4 w [10 5] 0 d 10 50 m 90 50 l 90 90 l S", 2, 0.05},
    {"clip", "20 20 60 60 re W n 0 0 1 rg 0 0 100 100 re f 1 0 0 rg 10 10 m 90 90 l 90 10 l h f", 2, 0.04},
    {"even-odd clip", "10 10 80 80 re 30 30 40 40 re W* n 0 g 0 0 100 100 re f", 2, 0.04},
    {"saved clips",
     "q 10 10 40 40 re W n 0 0 1 rg 0 0 100 100 re f Q q 50 50 40 40 re W n 1 0 0 rg 0 0 100 100 re f Q "
     "0 1 0 rg 45 45 10 10 re f",
     2, 0.03},
    {"transformed",
     "1 0 0 1 50 50 cm 0.7071 0.7071 -0.7071 0.7071 0 0 cm 0 0 1 rg -20 -20 40 40 re f "
     "0 g 3 w -30 0 m 30 0 l S",
     2, 0.05},
    {"squashed stroke", "1 0 0 0.5 0 0 cm 0 0 1 RG 6 w 10 30 m 90 30 l 90 180 l S", 2, 0.05},
};

// Both platform settings must pass each scene, since they may take different paths through the
// port.
TEST(GdiPort, PathScenesMatchTheRenderingPortBesideEdges) {
  for (QSInt32 platform : {GPortGdiNT, GPortGdiWin95}) {
    for (const SceneCase &c : kPathScenes) {
      SCOPED_TRACE(std::string(c.name) + (platform == GPortGdiNT ? " NT" : " Win95"));
      const SceneResult r = CompareScene(c, platform);
      EXPECT_FALSE(r.error);
      // Keeps two blank pages from passing as a perfect match.
      EXPECT_GT(r.edges.painted, 0);
      // The two limits work together: this one forbids a wrong pixel away from the edges, and the
      // next bounds how many may differ in the band along them.
      EXPECT_EQ(r.edges.offEdge, 0);
      EXPECT_LE(r.page.share, c.share);
    }
  }
}

// Shapes without area must still leave marks: a two-point path that is filled, and strokes of zero
// length whose round caps alone make the dot.
TEST(GdiPort, AFilledLineIsAHairlineAndAZeroLengthRoundStrokeADot) {
  GdiCanvas c(100, 100, 1.0);
  ASSERT_NE(c.port, nullptr);
  ASSERT_TRUE(PlayScene(c.port, "0 g 10 50 m 90 50 l f 6 w 1 J 50 20 m 50 20 l S 20 80 m 20 80 l S"));
  EXPECT_FALSE(GPortCheckError(c.port));
  int line = 0;
  // Checks the 76 columns from 12 to 87, staying two pixels clear of the line's ends at 10 and 90.
  // Page y 50 falls on the boundary between device rows 49 and 50, so black in either row counts.
  for (int x = 12; x < 88; ++x)
    line += c.rgb(x, 50) == std::vector<int>{0, 0, 0} || c.rgb(x, 49) == std::vector<int>{0, 0, 0};
  EXPECT_EQ(line, 76);
  // Dots of diameter 6 at (50, 80) and (20, 20) in device space.
  EXPECT_EQ(c.rgb(50, 80), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(c.rgb(52, 80), (std::vector<int>{0, 0, 0}));
  // Five pixels below the centre is outside the radius of 3, so the dot must not have spread this
  // far.
  EXPECT_EQ(c.rgb(50, 85), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(c.rgb(20, 20), (std::vector<int>{0, 0, 0}));
  // An upper limit of 176. A line of about 80 pixels and two dots of about 28 each make some 136,
  // while a line two pixels thick would take the total past 200.
  EXPECT_LT(c.painted(), 76 + 2 * 50);
}

// Images of 1, 8 and 24 bits (straight to GDI), masks, and images GDI
// cannot take as they are (turned, CMYK), drawn through both ports. The
// same edge tolerance holds, for the image's outline and its sample edges.
struct ImageCase {
  const char *name;
  int bits;
  QSInt32 kind;
  QSInt32 flags;
  double turn;  // degrees
  bool inverted;
};

// Draws the same 16 x 12 pattern on whichever port it is given, so that differences come from the
// ports and not from the input. The samples live in a local vector, which is enough because the
// drawing call is made before it goes away.
void DrawTestImage(GPort *port, const ImageCase &c) {
  const int w = 16, h = 12;
  const int comps = c.bits == 24 ? 3 : c.bits == 32 ? 4 : 1;
  // Sixteen 1-bit samples fill two bytes, and the row is widened to four. The other depths have
  // rows of 16, 48 or 64 bytes, which need no padding.
  const int rowBytes = c.bits == 1 ? 4 : w * comps;
  std::vector<uint8_t> samples(static_cast<size_t>(rowBytes) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *row = samples.data() + y * rowBytes;
      if (c.bits == 1) {
        // Builds a checkerboard of 2 x 2 samples, with the leftmost sample in the top bit of its
        // byte. The blocks give the comparison edges inside the image as well as around it.
        if (((x / 2) + (y / 2)) % 2) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        // A slope that differs by component and wraps at 256, so swapped components or rows would
        // show. At x 15, y 11, k 2 the sum is 240 + 231 + 140 = 611, which is stored as 99.
        for (int k = 0; k < comps; ++k) row[x * comps + k] = static_cast<uint8_t>((x * 16 + y * 21 + k * 70) & 255);
      }
    }
  GPortImage im = {};
  im.x1 = w, im.y1 = h;
  im.samples = samples.data();
  im.rowBytes = rowBytes;
  im.colorKind = static_cast<uint8_t>(c.kind);
  im.bitsPerPixel = static_cast<QSInt16>(c.bits);
  // A decode range that runs from 1 down to 0 instead of 0 up to 1, which exchanges the two sample
  // values.
  const QSFixed inverted[2] = {0x10000, 0};
  im.decode = c.inverted ? inverted : nullptr;
  const double t = c.turn * 3.14159265358979 / 180;
  // sy is negative because image rows run down while page y runs up.
  const double sx = 60.0 / w, sy = -45.0 / h;
  // Scales the image to 60 x 45 points and turns it about its first corner at (20, 65),
  // counterclockwise for a positive angle. Unturned, the far corner (16, 12) goes to (20 + 60, 65
  // - 45) = (80, 20).
  const QSFixed m[6] = {
      F(sx * std::cos(t)), F(sx * std::sin(t)), F(-sy * std::sin(t)), F(sy * std::cos(t)), F(20), F(65)};
  GPortGSave(port);
  // Masks have no colour of their own and paint in the current one. It is set inside the save, so
  // the caller's colour survives.
  GPortSetRGBColor(port, F(0.8), 0, F(0.2));
  GPortDrawImage(port, &im, m, c.flags);
  GPortGRestore(port);
}

// Runs each format on fresh canvases, so that marks left by one case cannot hide a fault in the
// next.
TEST(GdiPort, ImagesMatchTheRenderingPortBesideEdges) {
  const ImageCase cases[] = {
      {"1-bit gray", 1, GPortGray, 0, 0, false},
      {"1-bit gray inverted", 1, GPortGray, 0, 0, true},
      {"8-bit gray", 8, GPortGray, 0, 0, false},
      {"24-bit RGB", 24, GPortRGB, 0, 0, false},
      {"1-bit mask", 1, GPortGray, GPortImageMask, 0, false},
      {"1-bit mask inverted", 1, GPortGray, GPortImageMask, 0, true},
      {"turned RGB", 24, GPortRGB, 0, 30, false},
      {"turned mask", 1, GPortGray, GPortImageMask, -20, false},
      {"32-bit CMYK", 32, GPortCMYK, 0, 0, false},
  };
  for (const ImageCase &c : cases) {
    SCOPED_TRACE(c.name);
    GdiCanvas gdi(100, 100, 1.5);
    SceneCanvas ref(100, 100, 1.5);
    ASSERT_NE(gdi.port, nullptr);
    ASSERT_NE(ref.port, nullptr);
    DrawTestImage(gdi.port, c);
    DrawTestImage(ref.port, c);
    EXPECT_FALSE(GPortCheckError(gdi.port));
    EXPECT_EQ(gdi.begins, gdi.ends);
    const qstest::Raster ours = gdi.raster(), reference = SceneCanvasRaster(ref);
    const qstest::EdgeComparison e = qstest::CompareAlongEdges(reference, ours, 2);
    const qstest::PageDifference d = qstest::ComparePages(reference, ours, 2);
    std::printf("%-28s: %d of %d pixels differ (share %.4f), %d off edges, %d unmatched within 2\n", c.name, e.differ,
                150 * 150, d.share, e.offEdge, d.unmatched);
    EXPECT_GT(e.painted, 0);
    EXPECT_EQ(e.offEdge, 0);
    // The limit is higher than for most paths because each colour step between samples is an edge
    // too.
    EXPECT_LE(d.share, 0.06);
  }
}

// A mask must be a 1-bit gray image. The first two calls break one half of that rule each, and the
// third draws a valid image beyond the page. Refusing them must not raise the error flag.
TEST(GdiPort, MasksOutsideTheirRulesAndInvisibleImagesDrawNothing) {
  GdiCanvas c(100, 100, 1.0);
  ASSERT_NE(c.port, nullptr);
  DrawTestImage(c.port, {"8-bit mask", 8, GPortGray, GPortImageMask, 0, false});
  DrawTestImage(c.port, {"RGB mask", 1, GPortRGB, GPortImageMask, 0, false});
  // Moves the image, which spans 20 to 80 points, to 520 to 580 on a page 100 wide.
  GPortTranslate(c.port, F(500), 0);
  DrawTestImage(c.port, {"off the page", 24, GPortRGB, 0, 0, false});
  EXPECT_EQ(c.painted(), 0);
  EXPECT_FALSE(GPortCheckError(c.port));
}

// A client that draws a 20 x 10 mask at (30, 40) with a 4 x 4 hole at
// (36, 43), or draws directly when asked to.
struct MaskClient {
  bool direct = false;
  // Both Direct and Bounds store here, so it holds the flags of whichever was called last.
  QSInt32 flagsSeen = 0;
  int directCalls = 0, renders = 0;
  // Called before the other two. A true result tells the port that the client has finished the
  // drawing, and Bounds and Render are then left out.
  static DevBool Direct(const GPortMaskProcs *, void *client, QSInt32 flags, GPort *, const QSDevRect *,
                        const DevMatrix *, QSInt32, QSInt32, QSInt32) {
    MaskClient *c = static_cast<MaskClient *>(client);
    c->flagsSeen = flags;
    ++c->directCalls;
    return c->direct;
  }
  static DevBool Bounds(const GPortMaskProcs *, void *client, QSInt32 flags, const DevMatrix *, const QSDevRect *,
                        QSDevRect *rect, DevBool *eightBit) {
    static_cast<MaskClient *>(client)->flagsSeen = flags;
    *rect = {30, 40, 50, 50};
    *eightBit = 1;  // asks for coverage; GDI gives it one bit
    return 1;
  }
  // Sets one bit for each mask pixel. The bits are ORed in, so the buffer must arrive zeroed.
  static void Render(const GPortMaskProcs *, void *client, const DevMatrix *, DevBool eightBit, uint8_t *rows,
                     const QSDevRect *rect, QSInt32 rowBytes, QSInt32, QSInt32, QSInt32) {
    MaskClient *c = static_cast<MaskClient *>(client);
    ++c->renders;
    EXPECT_FALSE(eightBit);
    for (int y = rect->top; y < rect->bottom; ++y)
      for (int x = rect->left; x < rect->right; ++x) {
        // Leaves the hole unset. It is tested in device coordinates, so it stays in place when the
        // clip makes `rect` smaller.
        if (x >= 36 && x < 40 && y >= 43 && y < 47) continue;
        // Buffer columns count from the left of `rect`. With left at 30, pixel 41 is column 11:
        // byte 1, bit 0x80 >> 3 = 0x10.
        const int cx = x - rect->left;
        rows[(y - rect->top) * rowBytes + (cx >> 3)] |= static_cast<uint8_t>(0x80 >> (cx & 7));
      }
  }
};

TEST(GdiPort, ClientMasksPaintOrClipOrDrawDirectly) {
  // The table holds untyped pointers, so the compiler checks neither their order nor their
  // signatures. A change to either has to be made here by hand.
  const GPortMaskProcs procs = {reinterpret_cast<void *>(&MaskClient::Direct),
                                reinterpret_cast<void *>(&MaskClient::Bounds),
                                reinterpret_cast<void *>(&MaskClient::Render)};
  const std::vector<int> white = {255, 255, 255}, black = {0, 0, 0}, red = {255, 0, 0};
  {
    SCOPED_TRACE("paint");
    GdiCanvas c(100, 100, 1.0);
    ASSERT_NE(c.port, nullptr);
    GPortSetGray(c.port, 0);
    MaskClient client;
    GPortDrawCallback(c.port, &procs, &client, GPortMaskPaint | GPortMaskNoPatternDeep);
    EXPECT_EQ(client.renders, 1);
    // The port keeps this flag to itself and adds two of its own: one for painting in black, which
    // the red clip case below must not get, and one for a rectangular clip.
    EXPECT_EQ(client.flagsSeen & GPortMaskNoPatternDeep, 0);
    EXPECT_NE(client.flagsSeen & GPortMaskBlack, 0);
    EXPECT_NE(client.flagsSeen & GPortMaskRectClip, 0);
    EXPECT_EQ(c.rgb(30, 40), black);
    EXPECT_EQ(c.rgb(49, 49), black);
    EXPECT_EQ(c.rgb(37, 44), white);
    EXPECT_EQ(c.rgb(50, 45), white);
    // The mask has 20 x 10 pixels and the hole takes 4 x 4 of them, which leaves 184.
    EXPECT_EQ(c.painted(), 200 - 16);
  }
  for (QSInt32 platform : {GPortGdiNT, GPortGdiWin95}) {
    SCOPED_TRACE(platform == GPortGdiNT ? "clip, then a fill through it, then GRestore (region data)"
                                        : "clip, then a fill through it, then GRestore (merged polygons)");
    // The platform picks the way the mask becomes a clip, and both ways must give the same pixels.
    GPortGdiForcePlatform(platform);
    GdiCanvas c(100, 100, 1.0);
    ASSERT_NE(c.port, nullptr);
    GPortSetRGBColor(c.port, F(1), 0, 0);
    MaskClient client;
    GPortGSave(c.port);
    GPortDrawCallback(c.port, &procs, &client, GPortMaskClip);
    EXPECT_EQ(client.flagsSeen & GPortMaskBlack, 0);
    // Fills the whole page, so the pixels that change are exactly those the clip lets through.
    ASSERT_TRUE(PlayScene(c.port, "0 0 100 100 re f"));
    EXPECT_EQ(c.painted(), 200 - 16);
    EXPECT_EQ(c.rgb(31, 41), red);
    GPortGRestore(c.port);
    // Page y 90 to 100 is device rows 0 to 9. Pixel (5, 5) lies outside the mask, so blue there
    // shows that the restore removed the clip.
    ASSERT_TRUE(PlayScene(c.port, "0 0 1 rg 0 90 10 10 re f"));
    EXPECT_EQ(c.rgb(5, 5), (std::vector<int>{0, 0, 255}));
    EXPECT_FALSE(GPortCheckError(c.port));
    GPortGdiForcePlatform(-1);
  }
  {
    SCOPED_TRACE("cut to the clip");
    GdiCanvas c(100, 100, 1.0);
    ASSERT_NE(c.port, nullptr);
    ASSERT_TRUE(PlayScene(c.port, "0 0 40 100 re W n"));
    MaskClient client;
    GPortSetGray(c.port, 0);
    GPortDrawCallback(c.port, &procs, &client, GPortMaskPaint);
    // The clip ends at x 40, so columns 30 to 39 of the mask remain: 10 x 10 pixels, less the
    // hole, which ends at the same column and is still whole. That makes 84.
    EXPECT_EQ(c.painted(), 100 - 16);
    EXPECT_EQ(client.flagsSeen & GPortMaskRectClip, GPortMaskRectClip);
  }
  {
    SCOPED_TRACE("direct");
    GdiCanvas c(100, 100, 1.0);
    ASSERT_NE(c.port, nullptr);
    MaskClient client;
    client.direct = true;
    GPortDrawCallback(c.port, &procs, &client, GPortMaskPaint);
    EXPECT_EQ(client.directCalls, 1);
    EXPECT_EQ(client.renders, 0);
    // This client reports success without drawing, so any mark would have come from the port.
    EXPECT_EQ(c.painted(), 0);
  }
}

// The classification gives 1 for a rectangle wholly inside the clip, 0 for one that crosses it and
// 255 for one wholly outside.
TEST(GdiPort, ClassifiesRectanglesAndClipsToRegionsByTheDCClip) {
  GdiCanvas c(100, 100, 1.0);
  ASSERT_NE(c.port, nullptr);
  const QSDevRect inside = {30, 30, 40, 40}, across = {10, 10, 40, 40}, outside = {85, 85, 95, 95};
  EXPECT_EQ(GPortClassifyRect(c.port, &outside), 1);  // no clip yet: the DC's whole bitmap
  GPortPlacedRegion placed = {};
  placed.x = -32768;
  placed.region.kind = GPortRegionRuns;
  placed.region.box = {20, 20, 80, 80};
  // The size covers the head alone, so no run data follows and the region is simply its box.
  placed.region.size = GPortRegionHeadSize;
  GPortGSave(c.port);
  EXPECT_EQ(GPortClipToRegion(c.port, &placed), 0);
  EXPECT_EQ(GPortClassifyRect(c.port, &inside), 1);
  EXPECT_EQ(GPortClassifyRect(c.port, &across), 0);
  EXPECT_EQ(GPortClassifyRect(c.port, &outside), 255);
  ASSERT_TRUE(PlayScene(c.port, "0 g 0 0 100 100 re f"));
  EXPECT_EQ(c.painted(), 60 * 60);
  GPortGRestore(c.port);
  EXPECT_EQ(GPortClassifyRect(c.port, &outside), 1);
  EXPECT_EQ(GPortFillRegion(c.port, &placed), 0);  // the GDI port fills no regions
  // A result of 0 also came from the clipping call that worked, so the unchanged count is what
  // shows that nothing was filled.
  EXPECT_EQ(c.painted(), 60 * 60);
  EXPECT_FALSE(GPortCheckError(c.port));
}

TEST(GdiPort, WithoutADCEveryPaintingFailsAndTheDCIsLeftAlone) {
  GdiCanvas c(100, 100, 1.0);
  ASSERT_NE(c.port, nullptr);
  // A procedure that hands out no DC.
  GPortGdiSetDCAccess(
      c.port,
      [](QSInt32 code, void *, void **slot, void *data) {
        if (code == 0) *slot = nullptr;
        // Counts calls of either code, so in this test `begins` is the number of times the
        // procedure was entered.
        ++*static_cast<int *>(data);
      },
      &c.begins);
  // The first fill asks for the DC, receives null and raises the error flag. The scene itself
  // still plays through, since the player does not report port errors.
  ASSERT_TRUE(PlayScene(c.port, "0 g 10 10 50 50 re f"));
  EXPECT_TRUE(GPortCheckError(c.port));
  const int asked = c.begins;
  ASSERT_TRUE(PlayScene(c.port, "q 10 10 50 50 re W n 10 10 50 50 re f Q"));
  EXPECT_EQ(c.begins, asked);  // failed: not even asked again
  EXPECT_EQ(c.painted(), 0);
}

TEST(GdiPort, GRestoreUndoesEachStatesClipOnce) {
  GdiCanvas c(100, 100, 1.0);
  ASSERT_NE(c.port, nullptr);
  // SaveDC returns the level it saved at. Restoring it at once leaves the DC as it was and keeps
  // the number as a baseline.
  const int depth = SaveDC(c.dc);
  RestoreDC(c.dc, depth);
  // Two clips in one state leave the 50 x 50 corner, and the inner q narrows it to 10 x 10 until
  // its Q. Undoing too little there would leave 100 pixels painted, and undoing too much would
  // paint more than 2500.
  ASSERT_TRUE(PlayScene(c.port, "q 0 0 50 100 re W n 0 0 100 50 re W n q 0 0 10 10 re W n Q 0 g 0 0 100 100 re f Q"));
  EXPECT_EQ(c.painted(), 50 * 50);
  EXPECT_EQ(SaveDC(c.dc), depth);  // every SaveDC undone
  RestoreDC(c.dc, -1);
  ASSERT_TRUE(PlayScene(c.port, "1 0 0 rg 90 90 5 5 re f"));
  // The 5 x 5 square lies outside the earlier clip, so its 25 extra pixels show that the last Q
  // opened the page again.
  EXPECT_EQ(c.painted(), 50 * 50 + 25);
  EXPECT_FALSE(GPortCheckError(c.port));
}

// Fills a whole small page and compares one pixel in its middle, where no edge rule can interfere.
// A difference of 1 allows for rounding.
TEST(GdiPort, ColoursConvertAsTheRenderingPortConvertsThem) {
  const char *colours[] = {"0 g", "1 g", "0.5 g", "0.25 0.5 0.75 rg", "1 0 0 rg"};
  for (const char *colour : colours) {
    SCOPED_TRACE(colour);
    GdiCanvas gdi(10, 10, 1.0);
    SceneCanvas ref(10, 10, 1.0);
    ASSERT_NE(gdi.port, nullptr);
    const std::string ops = std::string(colour) + " 0 0 10 10 re f";
    ASSERT_TRUE(PlayScene(gdi.port, ops));
    ASSERT_TRUE(PlayScene(ref.port, ops));
    const uint8_t *want = ref.at(5, 5);
    const std::vector<int> got = gdi.rgb(5, 5);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1);
  }
  // CMYK and Lab through the conversion device too.
  GdiCanvas gdi(10, 10, 1.0);
  ASSERT_NE(gdi.port, nullptr);
  // The colour is set by a direct call and the scene names none, so the fill takes whatever the
  // port converted.
  GPortSetCMYKColor(gdi.port, 0, 0, 0, F(1));
  ASSERT_TRUE(PlayScene(gdi.port, "0 0 5 10 re f"));
  GPortSetLab(gdi.port, F(100), 0, 0);
  ASSERT_TRUE(PlayScene(gdi.port, "5 0 5 10 re f"));
  EXPECT_EQ(gdi.rgb(2, 5), (std::vector<int>{0, 0, 0}));
  // Lab with L at 100 is white, but the conversion may not reach 255 exactly, so a near white is
  // accepted.
  for (int v : gdi.rgb(7, 5)) EXPECT_GE(v, 240);
}

}  // namespace

#endif
