// The GDI system-font server under Wine: the drawing-context pool and its
// font cache, the installed TrueType fonts under PDF-style names, strings
// drawn into a one-bit bitmap, outlines judged against FreeType's, fonts
// installed from TrueType files, and the server's place in start-up.
// The machine's Liberation and IPA fonts are added to this process only.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fontsys_test_util.h"
#include "gdi_priv.h"
#include "pd_fontsys.h"
#include "pd_gdifont.h"
#include "qs_startup.h"
#include "qs_test_tools.h"

namespace {

constexpr QSFixed kOne = 0x10000;
const char kLiberation[] = "/usr/share/fonts/truetype/liberation/";
const char *const kAdded[] = {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                              "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
                              "/usr/share/fonts/truetype/liberation/LiberationSans-Italic.ttf",
                              "/usr/share/fonts/truetype/liberation/LiberationSans-BoldItalic.ttf",
                              "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"};

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

LOGFONTA Font(const char *face, LONG height, LONG weight = FW_NORMAL) {
  LOGFONTA lf;
  std::memset(&lf, 0, sizeof lf);
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

bool FontAlive(HFONT f) {
  LOGFONTA lf;
  return GetObjectA(f, sizeof lf, &lf) == sizeof lf;
}

// ---- The pool and the font cache ----

class GdiPool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GDIPoolInit(), 1); }
  void TearDown() override {
    while (GDIPoolShutdown()) {
    }
  }
};

TEST_F(GdiPool, NestedStartsNeedAsManyShutdowns) {
  ASSERT_EQ(GDIPoolInit(), 1);
  LOGFONTA lf = Font("Liberation Sans", -20);
  QSInt32 evicted = 0;
  EXPECT_EQ(GDIFontCacheAdd(CreateFontIndirectA(&lf), &lf, 7, &evicted), 0);
  EXPECT_EQ(evicted, -1);
  EXPECT_EQ(GDIPoolShutdown(), 1);
  EXPECT_EQ(GDIFontCacheCount(), 0);  // every shut-down purges
  void *r = PDFontPlatContextNew(nullptr, 1);
  EXPECT_NE(r, nullptr);  // still started
  PDFontPlatContextFree(r);
  EXPECT_EQ(GDIPoolShutdown(), 1);
  EXPECT_EQ(GDIPoolShutdown(), 0);
  EXPECT_EQ(PDFontPlatContextNew(nullptr, 1), nullptr);
}

TEST_F(GdiPool, ContextsBeyondThePermanentOnesComeAndGo) {
  HDC dc = CreateCompatibleDC(nullptr);
  void *first = PDFontPlatContextNew(dc, 0);
  EXPECT_EQ(first, GDIPoolRecord(GDIPoolCallerRecord));
  void *second = PDFontPlatContextNew(dc, 0);
  EXPECT_EQ(GDIPoolCount(), 3);
  EXPECT_EQ(second, GDIPoolRecord(2));
  EXPECT_EQ(GDIPoolIsPrinter(2), 0);
  // The newest record of a context is claimed first, and only once.
  EXPECT_EQ(GDIPoolClaim(dc, 0), 2);
  EXPECT_EQ(GDIPoolClaim(dc, 0), -1);
  GDIPoolUnclaim(2);
  PDFontPlatContextFree(second);
  EXPECT_EQ(GDIPoolCount(), 2);
  PDFontPlatContextFree(first);
  EXPECT_EQ(GDIPoolCount(), 2);
  EXPECT_EQ(GDIPoolRecord(0)->inUse, 0);
  void *memory = PDFontPlatContextNew(nullptr, 1);
  EXPECT_EQ(memory, GDIPoolRecord(GDIPoolMemoryRecord));
  EXPECT_NE(GDIPoolContext(GDIPoolMemoryRecord), nullptr);
  PDFontPlatContextFree(memory);
  DeleteDC(dc);
}

TEST_F(GdiPool, TheCacheKeyIsTheWholeLogfont) {
  LOGFONTA lf = Font("Liberation Sans", -20);
  HFONT f = CreateFontIndirectA(&lf);
  QSInt32 index = -1, evicted = -1;
  ASSERT_EQ(GDIFontCacheAdd(f, &lf, 1, &evicted), 0);
  EXPECT_EQ(GDIFontCacheFind(&lf, &index), f);
  EXPECT_EQ(index, 0);
  LOGFONTA tail = lf;
  tail.lfFaceName[LF_FACESIZE - 1] = 'x';  // after the terminator
  EXPECT_EQ(GDIFontCacheFind(&tail, &index), nullptr);
  EXPECT_EQ(index, -1);
}

// Twenty fonts each selected in a context, and a twenty-first: the cache
// grows and every selected font lives on. An unused entry is the one
// evicted when there is one.
TEST_F(GdiPool, AFullCacheOfSelectedFontsDeletesNoneOfThem) {
  std::vector<void *> records;
  std::vector<HFONT> fonts;
  for (int i = 0; i < GDIFontCacheSize; ++i) {
    records.push_back(PDFontPlatContextNew(nullptr, 1));
    const QSInt32 index = GDIPoolCount() - 1;
    LOGFONTA lf = Font("Liberation Sans", -(10 + i));
    HFONT f = CreateFontIndirectA(&lf);
    QSInt32 evicted = -1;
    const QSInt32 c = GDIFontCacheAdd(f, &lf, 100 + i, &evicted);
    GDIPoolSelectFont(index, 100 + i, f, 0, &lf, lf.lfHeight, c, 2, nullptr);
    fonts.push_back(f);
  }
  for (int i = 0; i < GDIFontCacheSize; ++i) EXPECT_EQ(GDIFontCacheUseCount(i), 1);
  LOGFONTA more = Font("Liberation Sans", -99);
  QSInt32 evicted = 0;
  EXPECT_EQ(GDIFontCacheAdd(CreateFontIndirectA(&more), &more, 500, &evicted), GDIFontCacheSize);
  EXPECT_EQ(evicted, -1);
  EXPECT_EQ(GDIFontCacheCount(), GDIFontCacheSize + 1);
  for (size_t i = 0; i < fonts.size(); ++i) {
    EXPECT_TRUE(FontAlive(fonts[i])) << i;
    EXPECT_EQ(GetCurrentObject(GDIPoolContext((QSInt32)i + 1), OBJ_FONT), fonts[i]) << i;
  }
  // Entry 3 let go: it is the one a new font takes.
  PDFontPlatContextReset(records[3]);
  EXPECT_EQ(GDIFontCacheUseCount(3), 0);
  LOGFONTA again = Font("Liberation Sans", -98);
  EXPECT_EQ(GDIFontCacheAdd(CreateFontIndirectA(&again), &again, 600, &evicted), 3);
  EXPECT_EQ(evicted, 103);
  EXPECT_FALSE(FontAlive(fonts[3]));
  for (void *r : records) PDFontPlatContextFree(r);
  GDIFontCachePurge();
  EXPECT_EQ(GDIFontCacheCount(), 0);
}

TEST_F(GdiPool, RemovingAFaceDeselectsItEverywhere) {
  void *a = PDFontPlatContextNew(nullptr, 1);
  void *b = PDFontPlatContextNew(nullptr, 1);
  LOGFONTA lf = Font("Liberation Sans", -30);
  HFONT f = CreateFontIndirectA(&lf);
  QSInt32 evicted = -1;
  const QSInt32 c = GDIFontCacheAdd(f, &lf, 1, &evicted);
  GDIPoolSelectFont(1, 1, f, 0, &lf, -30, c, 2, nullptr);
  GDIPoolSelectFont(2, 1, f, 0, &lf, -30, c, 2, nullptr);
  EXPECT_EQ(GDIFontCacheUseCount(c), 2);
  EXPECT_EQ(GDIPoolSharedKey(), 1);
  EXPECT_EQ(GDIPoolNeedsFont(1, 1, 0, &lf, -30, 2), 0);
  LOGFONTA other = Font("Liberation Sans", -31);
  EXPECT_EQ(GDIPoolNeedsFont(1, 1, 0, &other, -31, 2), 1);
  GDIFontCacheRemoveFace(&lf);
  EXPECT_EQ(GDIFontCacheCount(), 0);
  for (QSInt32 i : {1, 2}) {
    EXPECT_NE(GetCurrentObject(GDIPoolContext(i), OBJ_FONT), f) << i;
    EXPECT_EQ(GDIPoolNeedsFont(i, 1, 0, &lf, -30, 2), 1);
  }
  PDFontPlatContextFree(a);
  PDFontPlatContextFree(b);
}

// ---- The server ----

class GdiServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char *path : kAdded) AddFontResourceExA(path, FR_PRIVATE, nullptr);
  }
  static void TearDownTestSuite() {
    for (const char *path : kAdded) RemoveFontResourceExA(path, FR_PRIVATE, nullptr);
  }
  void SetUp() override {
    QSSupportStartup();
    procs_ = GDIServerGetProcs();
    ASSERT_EQ(procs_->init(), 1);
  }
  void TearDown() override {
    procs_->shutdown();
    QSSupportShutdown();
  }
  GDIFontRecord *Find(const char *name) {
    FSServerFont sf = nullptr;
    return procs_->findfont(name, nullptr, &sf) == 1 ? static_cast<GDIFontRecord *>(sf) : nullptr;
  }
  const FSServerProcs *procs_ = nullptr;
};

TEST_F(GdiServer, ListsInstalledFacesUnderPdfStyleNames) {
  EXPECT_EQ(procs_->typeFlags, 0x00900020u);
  struct Case {
    const char *name, *face;
    LONG weight;
    BYTE italic;
  } cases[] = {{"LiberationSans", "Liberation Sans", 400, 0},
               {"LiberationSans,Bold", "Liberation Sans", 700, 0},
               {"LiberationSans,Italic", "Liberation Sans", 400, 1},
               {"LiberationSans,BoldItalic", "Liberation Sans", 700, 1},
               // A family with a regular face only is listed in all four styles.
               {"IPAGothic", "IPAGothic", 400, 0},
               {"IPAGothic,BoldItalic", "IPAGothic", 700, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GDIFontRecord *r = Find(c.name);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->lf.lfFaceName, c.face);
    EXPECT_EQ(r->lf.lfWeight, c.weight);
    EXPECT_EQ(r->lf.lfItalic != 0, c.italic != 0);
    EXPECT_EQ(r->flags & GDIFontPrimary, (QSUns32)GDIFontPrimary);
  }
  EXPECT_EQ(Find("Liberation Sans,Bold"), nullptr);
  EXPECT_EQ(Find("NoSuchFamily"), nullptr);
  char name[5];
  EXPECT_EQ(procs_->getfontname(0, name, sizeof name, Find("LiberationSans,Bold")), 19);
  EXPECT_STREQ(name, "Libe");
}

struct Bitmap {
  static constexpr int kWidth = 256, kHeight = 96, kRowBytes = kWidth / 8;
  std::vector<unsigned char> bits = std::vector<unsigned char>(kRowBytes * kHeight, 0);
  bool Ink(int x, int y) const { return bits[(size_t)y * kRowBytes + x / 8] & (0x80 >> (x % 8)); }
  // left, top, right, bottom of the ink (right and bottom inclusive); -1s when none.
  std::vector<int> Box() const {
    std::vector<int> b = {kWidth, kHeight, -1, -1};
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (Ink(x, y)) {
          b[0] = std::min(b[0], x);
          b[1] = std::min(b[1], y);
          b[2] = std::max(b[2], x);
          b[3] = std::max(b[3], y);
        }
    return b;
  }
};

TEST_F(GdiServer, DrawsStringsIntoABitmapWithExtTextOut) {
  GDIFontRecord *r = Find("LiberationSans");
  ASSERT_NE(r, nullptr);
  struct Case {
    const char *what;
    const char *text;
    QSFixed m[6];
    QSFixed dx, dy;        // from one H to the next
    std::vector<int> box;  // expected ink box, within 2 pixels
  } cases[] = {
      // The H of Liberation Sans at 40 pixels: ink from 3.2 to 25.7 pixels
      // across, 27.5 high. "HH" from x 110, baseline 70, 28 pixels apart.
      {"upright", "HH", {40 * kOne, 0, 0, -40 * kOne, 110 * kOne, 70 * kOne}, 28 * kOne, 0, {113, 42, 163, 69}},
      // Half as wide as high: a condensed font through lfWidth.
      {"condensed", "HH", {20 * kOne, 0, 0, -40 * kOne, 110 * kOne, 70 * kOne}, 14 * kOne, 0, {112, 42, 137, 69}},
      // Slanted: the italic face, leaning right above the baseline.
      {"slanted", "HH", {40 * kOne, 0, 8 * kOne, -40 * kOne, 110 * kOne, 70 * kOne}, 28 * kOne, 0, {111, 42, 166, 69}},
      // A quarter turn: the text runs up from (60, 90), its ink left of x 60.
      {"turned a quarter", "HH", {0, -40 * kOne, -40 * kOne, 0, 60 * kOne, 90 * kOne}, 0, -28 * kOne, {32, 36, 59, 87}},
      // Every later letter goes on up too, none lands on the second.
      {"three turned a quarter",
       "HHH",
       {0, -40 * kOne, -40 * kOne, 0, 60 * kOne, 90 * kOne},
       0,
       -28 * kOne,
       {32, 8, 59, 87}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap b;
    FSBitmapSink sink = {{16, 4, 16 + Bitmap::kWidth, 4 + Bitmap::kHeight}, Bitmap::kRowBytes, b.bits.data()};
    // The sink's origin is (16, 4) in device space.
    QSFixed m[6];
    std::memcpy(m, c.m, sizeof m);
    m[4] += 16 * kOne;
    m[5] += 4 * kOne;
    const QSInt32 n = (QSInt32)std::strlen(c.text);
    std::vector<QSFixed> pairs(2 * (size_t)n, 0);
    for (QSInt32 i = 0; i + 1 < n; ++i) {
      pairs[2 * (size_t)i] = c.dx;
      pairs[2 * (size_t)i + 1] = c.dy;
    }
    FSShowRec rec{};
    rec.matrix = m;
    rec.target = &sink;
    rec.targetKind = 0;
    rec.fill = 1;
    ASSERT_EQ(procs_->xyshow(reinterpret_cast<const unsigned char *>(c.text), pairs.data(), n, &rec, r), 1);
    const std::vector<int> box = b.Box();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], c.box[i], 2) << i;
  }
  // Nothing to draw, a colour space no one knows, a matrix GDI cannot draw.
  Bitmap b;
  FSBitmapSink sink = {{0, 0, Bitmap::kWidth, Bitmap::kHeight}, Bitmap::kRowBytes, b.bits.data()};
  const QSFixed skew[6] = {40 * kOne, 10 * kOne, 0, -40 * kOne, 0, 50 * kOne};
  FSShowRec rec{};
  rec.matrix = skew;
  rec.target = &sink;
  rec.fill = 1;
  EXPECT_EQ(procs_->xyshow(reinterpret_cast<const unsigned char *>("H"), nullptr, 0, &rec, r), 1);
  EXPECT_EQ(procs_->xyshow(reinterpret_cast<const unsigned char *>("H"), nullptr, 1, &rec, r), 0);
  rec.fill = 0;
  rec.colorSpace = 9;
  EXPECT_EQ(procs_->xyshow(reinterpret_cast<const unsigned char *>("H"), nullptr, 1, &rec, r), 3);
  EXPECT_EQ(b.Box()[2], -1);
}

// GDI draws upright, half-turned, quarter-turned and slightly slanted text;
// mirrored and sheared matrices are left to other servers.
TEST_F(GdiServer, DrawsOnlyMatricesGDICanShow) {
  GDIFontRecord *r = Find("LiberationSans");
  ASSERT_NE(r, nullptr);
  struct Case {
    const char *what;
    QSFixed a, b, c, d;
    bool band;
    QSInt32 want;
  } cases[] = {{"upright", 20, 0, 0, -20, false, 1},
               {"half turn", -20, 0, 0, 20, false, 1},
               {"quarter turn", 0, 20, 20, 0, false, 1},
               {"slanted", 20, 0, 5, -20, false, 1},
               {"slanted too far", 20, 0, 15, -20, false, 0},
               {"mirrored", 20, 0, 0, 20, false, 0},
               {"sheared vertically", 20, 5, 0, -20, false, 0},
               {"half turn in a band", -20, 0, 0, 20, true, 0},
               {"upright in a band", 20, 0, 0, -20, true, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap b;
    FSBitmapSink sink = {{0, 0, Bitmap::kWidth, Bitmap::kHeight}, Bitmap::kRowBytes, b.bits.data()};
    const QSFixed m[6] = {c.a * kOne, c.b * kOne, c.c * kOne, c.d * kOne, 60 * kOne, 48 * kOne};
    QSInt16 band[4] = {0, 0, 200, 90};
    FSShowRec rec{};
    rec.matrix = m;
    rec.target = &sink;
    rec.fill = 1;
    rec.clip = c.band ? band : nullptr;
    EXPECT_EQ(procs_->xyshow(reinterpret_cast<const unsigned char *>("H"), nullptr, 1, &rec, r), c.want);
    EXPECT_EQ(b.Box()[2] >= 0, c.want == 1);
  }
}

// On a caller's context the font goes through the pool: it stays selected
// after the call, the cache keeps it while it is, and the context's release
// lets it go.
TEST_F(GdiServer, DrawsOnACallersContextThroughThePool) {
  GDIFontRecord *r = Find("LiberationSans");
  ASSERT_NE(r, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 128;
  bi.bmiHeader.biHeight = -64;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void *pixels = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &pixels, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HGDIOBJ oldBitmap = SelectObject(dc, dib);
  PatBlt(dc, 0, 0, 128, 64, WHITENESS);
  void *context = PDFontPlatContextNew(dc, 0);
  ASSERT_NE(context, nullptr);

  const QSFixed m[6] = {40 * kOne, 0, 0, -40 * kOne, 10 * kOne, 50 * kOne};
  const QSFixed red[3] = {kOne, 0, 0};
  FSShowRec rec{};
  rec.matrix = m;
  rec.target = dc;
  rec.targetKind = 1;
  rec.colorSpace = 2;
  rec.color = red;
  ASSERT_EQ(procs_->xyshow(reinterpret_cast<const unsigned char *>("H"), nullptr, 1, &rec, r), 1);
  ASSERT_EQ(GDIFontCacheCount(), 1);
  HFONT selected = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
  EXPECT_EQ(GDIFontCacheUseCount(0), 1);
  GDIFontCachePurge();
  EXPECT_EQ(GDIFontCacheCount(), 1);
  EXPECT_TRUE(FontAlive(selected));
  GdiFlush();
  const auto *px = static_cast<const uint32_t *>(pixels);
  int redPixels = 0;
  for (int y = 22; y < 50; ++y)
    for (int x = 13; x < 36; ++x) redPixels += (px[y * 128 + x] & 0xFFFFFF) == 0xFF0000;  // 0xRRGGBB
  EXPECT_GT(redPixels, 100);
  EXPECT_EQ(px[10 * 128 + 100] & 0xFFFFFF, 0xFFFFFFu);

  PDFontPlatContextFree(context);
  EXPECT_EQ(GDIFontCacheUseCount(0), 0);
  EXPECT_NE(GetCurrentObject(dc, OBJ_FONT), selected);
  GDIFontCachePurge();
  EXPECT_EQ(GDIFontCacheCount(), 0);
  SelectObject(dc, oldBitmap);
  DeleteObject(dib);
  DeleteDC(dc);
}

// ---- Outlines against FreeType ----

struct Path {
  std::vector<std::vector<std::pair<double, double>>> contours;  // flattened
  double x = 0, y = 0;
  void Move(double px, double py) {
    contours.push_back({{px, py}});
    x = px;
    y = py;
  }
  void Line(double px, double py) {
    if (contours.empty()) contours.push_back({{x, y}});
    contours.back().push_back({px, py});
    x = px;
    y = py;
  }
  void Curve(double x1, double y1, double x2, double y2, double x3, double y3) {
    for (int i = 1; i <= 16; ++i) {
      const double t = i / 16.0, u = 1 - t;
      Line(u * u * u * x + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
           u * u * u * y + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3);
    }
  }
};

double D(QSFixed v) { return v / 65536.0; }
void QSCALL PMove(void *c, const QSFixed *p) { static_cast<Path *>(c)->Move(D(p[0]), D(p[1])); }
void QSCALL PLine(void *c, const QSFixed *p) { static_cast<Path *>(c)->Line(D(p[0]), D(p[1])); }
void QSCALL PCurve(void *c, const QSFixed *a, const QSFixed *b, const QSFixed *e) {
  static_cast<Path *>(c)->Curve(D(a[0]), D(a[1]), D(b[0]), D(b[1]), D(e[0]), D(e[1]));
}
void QSCALL PClose(void *c) {
  Path *p = static_cast<Path *>(c);
  if (!p->contours.empty()) p->Line(p->contours.back().front().first, p->contours.back().front().second);
}

// The farthest any point of a lies from the outline b.
double Farthest(const Path &a, const Path &b) {
  double worst = 0;
  for (const auto &ca : a.contours)
    for (const auto &[px, py] : ca) {
      double best = 1e9;
      for (const auto &cb : b.contours)
        for (size_t i = 1; i < cb.size(); ++i) {
          const double x0 = cb[i - 1].first, y0 = cb[i - 1].second, dx = cb[i].first - x0, dy = cb[i].second - y0;
          const double len = dx * dx + dy * dy;
          double t = len > 0 ? ((px - x0) * dx + (py - y0) * dy) / len : 0;
          t = t < 0 ? 0 : t > 1 ? 1 : t;
          best = std::min(best, std::hypot(px - x0 - t * dx, py - y0 - t * dy));
        }
      worst = std::max(worst, best);
    }
  return worst;
}

std::vector<std::pair<unsigned, Path>> ReadReference(const std::string &file) {
  std::vector<std::pair<unsigned, Path>> reference;
  std::istringstream in(ReadAll(file));
  for (std::string op; in >> op;) {
    if (op == "G") {
      unsigned code;
      in >> code;
      reference.push_back({code, Path{}});
      continue;
    }
    if (reference.empty()) break;
    Path &p = reference.back().second;
    double v[6];
    if (op == "M") {
      in >> v[0] >> v[1];
      p.Move(v[0], v[1]);
    } else if (op == "L") {
      in >> v[0] >> v[1];
      p.Line(v[0], v[1]);
    } else if (op == "C") {
      for (double &x : v) in >> x;
      p.Curve(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else if (op == "Z") {
      PClose(&p);
    }
  }
  return reference;
}

// FreeType's unhinted outlines at 128 pixels to the em, written at build
// time, and the server's from GetGlyphOutlineA of the same file at the same
// size, through a matrix of 128: every point of each lies within 1.5 pixels
// (1.2 % of the em) of the other; GDI's outlines are hinted, which moves
// the thin strokes of the IPA glyphs by up to 1.4 pixels. The IPA glyphs are
// asked for by their Shift-JIS codes.
TEST_F(GdiServer, OutlinesAsCubicCurvesMatchFreeTypes) {
  struct Case {
    const char *file, *font;
    BYTE charset;
    std::vector<std::string> codes;  // the bytes of each character
  } cases[] = {{"/outlines.txt", "LiberationSans", 0, {"a", "O", "g", "@"}},
               {"/outlines_sjis.txt", "IPAGothic", SHIFTJIS_CHARSET, {"\x82\xA0", "\x8A\xBF"}}};
  const QSFixed m[6] = {128 * kOne, 0, 0, 128 * kOne, 0, 0};
  FSShowRec rec{};
  rec.matrix = m;
  const FSPathProcs procs = {nullptr, PMove, PLine, PCurve, PClose};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.font);
    auto reference = ReadReference(std::string(QS_GDI_REFERENCE_DIR) + c.file);
    ASSERT_EQ(reference.size(), c.codes.size());
    GDIFontRecord *found = Find(c.font);
    ASSERT_NE(found, nullptr);
    GDIFontRecord r = *found;
    r.lf.lfCharSet = c.charset;
    for (size_t i = 0; i < c.codes.size(); ++i) {
      SCOPED_TRACE(reference[i].first);
      const Path &want = reference[i].second;
      Path got;
      ASSERT_EQ(
          procs_->charpathforall(reinterpret_cast<const unsigned char *>(c.codes[i].c_str()), &procs, &got, &rec, &r),
          1);
      EXPECT_EQ(got.contours.size(), want.contours.size());
      EXPECT_LT(Farthest(got, want), 1.5);
      EXPECT_LT(Farthest(want, got), 1.5);
    }
  }
}

// ---- Installing TrueType files ----

TEST_F(GdiServer, InstallsATrueTypeFileAndRemovesItsFilesWhenFreed) {
  const std::string ttf = ReadAll(std::string(kLiberation) + "LiberationMono-Regular.ttf");
  QS_REQUIRE(!ttf.empty(), "fonts-liberation");
  FSServerFont sf = nullptr;
  ASSERT_EQ(procs_->createfilefornewfont(nullptr, &sf), 1);
  auto *temp = static_cast<GDIFontRecord *>(sf);
  const std::string data = temp->dataName, resource = temp->resourceName;
  EXPECT_TRUE(Exists(data));
  EXPECT_EQ(procs_->writefontfileseg(0, ttf.data(), (QSInt32)(ttf.size() / 2), sf), 1);
  EXPECT_EQ(procs_->writefontfileseg(0, nullptr, 0, sf), 1);
  EXPECT_EQ(procs_->writefontfileseg(0, ttf.data() + ttf.size() / 2, (QSInt32)(ttf.size() - ttf.size() / 2), sf), 1);
  ASSERT_EQ(procs_->definefont("Made Mono", &sf), 1);
  auto *made = static_cast<GDIFontRecord *>(sf);
  EXPECT_EQ(Find("MadeMono"), made);
  // GDI lists Liberation Mono already: the file is installed under a name
  // of its own, so that its glyphs, not the listed face's, are drawn.
  EXPECT_EQ(std::string(made->lf.lfFaceName).rfind("QSEmb", 0), 0u) << made->lf.lfFaceName;
  EXPECT_EQ(made->lf.lfWeight, 400);
  EXPECT_EQ(made->flags & (GDIFontPrimary | GDIFontResourceAdded), (QSUns32)(GDIFontPrimary | GDIFontResourceAdded));
  EXPECT_TRUE(Exists(resource));

  // A copy keeps the files alive after its primary is freed.
  FSServerFont copy = nullptr;
  ASSERT_EQ(procs_->copywithnewencoding(0, 0, nullptr, nullptr, made, &copy), 1);
  ASSERT_EQ(procs_->definefont("MadeMonoCopy", &copy), 1);
  EXPECT_EQ(made->refCount, 1);
  procs_->freefont("MadeMono", made);
  EXPECT_TRUE(Exists(data));
  procs_->freefont("MadeMonoCopy", copy);
  EXPECT_FALSE(Exists(data));
  EXPECT_FALSE(Exists(resource));
  EXPECT_EQ(Find("MadeMono"), nullptr);

  // Defined again, the name takes its old table entry.
  ASSERT_EQ(procs_->createfilefornewfont(nullptr, &sf), 1);
  EXPECT_EQ(procs_->writefontfileseg(0, ttf.data(), (QSInt32)ttf.size(), sf), 1);
  ASSERT_EQ(procs_->definefont("MadeMono", &sf), 1);
  EXPECT_EQ(sf, made);
  EXPECT_EQ(Find("MadeMono"), made);

  // A TrueType file without a name table, as many PDF producers embed their
  // subsets: GDI could not list it, so it is given one under a made name.
  std::string nameless = ttf;
  const size_t at = nameless.find("name", 12);
  ASSERT_LT(at, (size_t)12 + 16 * 40);
  nameless[at + 3] = '_';
  ASSERT_EQ(procs_->createfilefornewfont(nullptr, &sf), 1);
  const std::string unnamed = static_cast<GDIFontRecord *>(sf)->dataName;
  EXPECT_EQ(procs_->writefontfileseg(0, nameless.data(), (QSInt32)nameless.size(), sf), 1);
  ASSERT_EQ(procs_->definefont("Nameless", &sf), 1);
  EXPECT_EQ(std::string(static_cast<GDIFontRecord *>(sf)->lf.lfFaceName).rfind("QSEmb", 0), 0u);
  EXPECT_NE(static_cast<GDIFontRecord *>(sf)->flags & GDIFontResourceAdded, 0u);
  procs_->freefont("Nameless", sf);
  EXPECT_FALSE(Exists(unnamed));

  // A family nobody lists keeps its name.
  const std::string own = ReadAll(std::string(QS_GDI_REFERENCE_DIR) + "/subsets/own-name.ttf");
  if (qstest::Require(!own.empty(), "the fonts made at build time (python3-fonttools)")) {
    ASSERT_EQ(procs_->createfilefornewfont(nullptr, &sf), 1);
    EXPECT_EQ(procs_->writefontfileseg(0, own.data(), (QSInt32)own.size(), sf), 1);
    ASSERT_EQ(procs_->definefont("OwnMono", &sf), 1);
    EXPECT_STREQ(static_cast<GDIFontRecord *>(sf)->lf.lfFaceName, "QSOwnMono");
    procs_->freefont("OwnMono", sf);
  }

  // Not a font GDI can list: the define fails and freeing removes the files.
  ASSERT_EQ(procs_->createfilefornewfont(nullptr, &sf), 1);
  const std::string bad = static_cast<GDIFontRecord *>(sf)->dataName;
  EXPECT_EQ(procs_->writefontfileseg(0, "not a font", 10, sf), 1);
  EXPECT_EQ(procs_->definefont("Broken", &sf), 0);
  procs_->freefont(nullptr, sf);
  EXPECT_FALSE(Exists(bad));
  EXPECT_EQ(Find("Broken"), nullptr);
}

// Draws the string with the server's font at 40 pixels, baseline 60.
Bitmap Show(const FSServerProcs *procs, GDIFontRecord *r, const char *text) {
  Bitmap b;
  FSBitmapSink sink = {{0, 0, Bitmap::kWidth, Bitmap::kHeight}, Bitmap::kRowBytes, b.bits.data()};
  const QSFixed m[6] = {40 * kOne, 0, 0, -40 * kOne, 10 * kOne, 60 * kOne};
  FSShowRec rec{};
  rec.matrix = m;
  rec.target = &sink;
  rec.fill = 1;
  EXPECT_EQ(procs->xyshow(reinterpret_cast<const unsigned char *>(text), nullptr, (QSInt32)std::strlen(text), &rec, r),
            1);
  return b;
}

GDIFontRecord *Install(const FSServerProcs *procs, const std::string &ttf, const char *name) {
  FSServerFont sf = nullptr;
  if (procs->createfilefornewfont(nullptr, &sf) != 1) return nullptr;
  if (procs->writefontfileseg(0, ttf.data(), (QSInt32)ttf.size(), sf) != 1 || procs->definefont(name, &sf) != 1) {
    procs->freefont(nullptr, sf);
    return nullptr;
  }
  return static_cast<GDIFontRecord *>(sf);
}

// cairo's subsets have neither name nor OS/2 table. Installed, they are
// listed under names of their own and draw their own glyphs: the same
// pixels as the whole Liberation Serif installed from its file.
TEST_F(GdiServer, InstallsEmbeddedSubsetsWithoutNamesUnderNamesOfTheirOwn) {
  const std::string dir = std::string(QS_GDI_REFERENCE_DIR) + "/subsets/";
  const std::string subset = ReadAll(dir + "cairo-0.ttf"), bold = ReadAll(dir + "cairo-1.ttf");
  QS_REQUIRE(!subset.empty() && !bold.empty(),
             "cairo's subsets, made at build time (python3-cairo, python3-fonttools, mutool)");
  const std::string whole = ReadAll(std::string(kLiberation) + "LiberationSerif-Regular.ttf");
  QS_REQUIRE(!whole.empty(), "fonts-liberation");
  GDIFontRecord *embedded = Install(procs_, subset, "CairoSerif");
  GDIFontRecord *embeddedBold = Install(procs_, bold, "CairoSans,Bold");
  GDIFontRecord *reference = Install(procs_, whole, "WholeSerif");
  ASSERT_NE(embedded, nullptr);
  ASSERT_NE(embeddedBold, nullptr);
  ASSERT_NE(reference, nullptr);
  const std::string face = embedded->lf.lfFaceName, boldFace = embeddedBold->lf.lfFaceName;
  EXPECT_EQ(face.rfind("QSEmb", 0), 0u) << face;
  EXPECT_EQ(boldFace.rfind("QSEmb", 0), 0u) << boldFace;
  EXPECT_NE(face, boldFace);
  EXPECT_EQ(embeddedBold->lf.lfWeight, 700);
  EXPECT_EQ(Find("CairoSerif"), embedded);

  const Bitmap ours = Show(procs_, embedded, "Hello"), want = Show(procs_, reference, "Hello");
  const std::vector<int> box = ours.Box();
  ASSERT_GE(box[2], 0) << "nothing drawn";
  long differ = 0, ink = 0;
  for (int y = 0; y < Bitmap::kHeight; ++y)
    for (int x = 0; x < Bitmap::kWidth; ++x) {
      ink += want.Ink(x, y);
      differ += want.Ink(x, y) != ours.Ink(x, y);
    }
  const std::vector<int> wantBox = want.Box();
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], wantBox[i], 1) << i;
  EXPECT_LE(differ, ink / 50) << differ << " of " << ink;  // the same program: at most 2 % differ
  EXPECT_GE(Show(procs_, embeddedBold, "bold").Box()[2], 0);

  procs_->freefont("CairoSerif", embedded);
  procs_->freefont("CairoSans,Bold", embeddedBold);
  procs_->freefont("WholeSerif", reference);
}

// ---- Start-up ----

QSInt32 Quiet(const char *, const char *) { return 1; }

TEST(GdiServerStartUp, StartUpRegistersTheSystemFontServer) {
  for (const char *path : kAdded) AddFontResourceExA(path, FR_PRIVATE, nullptr);
  QSSupportStartup();
  PDFontSysSetAlertProc(Quiet);
  {
    fontsystest::Folders f;
    f.windows.Write("qfm.ini", fontsystest::QfmFontsSection(fontsystest::ManagerFonts()));
    PDFontSysRegisterPlatform();
    PDFontSysInitialize();
    EXPECT_EQ(PDFontSysGetState() & 0x3, 0x3);
    const FSFontID id = FSfindfont("LiberationSans,Bold", nullptr);
    ASSERT_NE(id, FSNoFont);
    EXPECT_NE(FSGetFontType(id) & FSServerSystemFonts, 0u);
    EXPECT_NE(FSGetFontType(FSfindfont("Helvetica", nullptr)) & FSServerType1, 0u);  // the Type 1 server asked first
    EXPECT_NE(PDFontSysGetPlatProcs()->createResource, nullptr);
    PDFontSysShutdown();
    PDFontSysWithdrawPlatform();
  }
  PDFontSysSetAlertProc(nullptr);
  QSSupportShutdown();
  for (const char *path : kAdded) RemoveFontResourceExA(path, FR_PRIVATE, nullptr);
}

}  // namespace
#endif
