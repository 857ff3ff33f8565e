// TrueType files made from character paths: the quadratic pieces of
// cubics, contours written in reverse, the tables and their checksums,
// the format's limits, and the Type 1 server's copy of a font on shows
// that ask for one. ots-sanitize judges the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "servers/fs_ttwriter_priv.h"
#include "fs_t1server_util.h"
#include "fs_tt_util.h"

namespace {

using namespace tttest;

// A path step: 'm' move, 'l' line, 'c' curve (three points), 'z' close.
struct Step {
  char op;
  QSFixed p[6];
};
constexpr QSFixed U(int v) { return (QSFixed)((QSUns32)v << 16); }
Step M(int x, int y) { return {'m', {U(x), U(y)}}; }
Step L(int x, int y) { return {'l', {U(x), U(y)}}; }
Step C(int x1, int y1, int x2, int y2, int x3, int y3) { return {'c', {U(x1), U(y1), U(x2), U(y2), U(x3), U(y3)}}; }
Step Z() { return {'z', {}}; }

// Glyphs by code, replayed through the writer's path procedures.
struct Glyphs {
  std::map<int, std::vector<Step>> paths;
  std::map<int, int> advances;  // default 500
  bool failOutline = false, failAdvance = false;
  static bool Has(void *c, QSInt32 code) { return static_cast<Glyphs *>(c)->paths.count(code) != 0; }
  static QSInt32 Advance(void *c, QSInt32 code, QSFixed *a) {
    auto *g = static_cast<Glyphs *>(c);
    *a = U(g->advances.count(code) ? g->advances[code] : 500);
    return g->failAdvance ? 0 : 1;
  }
  static QSInt32 Outline(void *c, QSInt32 code, const FSPathProcs *procs, void *pc) {
    auto *g = static_cast<Glyphs *>(c);
    procs->begin(pc);
    for (const Step &s : g->paths[code]) {
      switch (s.op) {
        case 'm': procs->moveTo(pc, s.p); break;
        case 'l': procs->lineTo(pc, s.p); break;
        case 'c': procs->curveTo(pc, s.p, s.p + 2, s.p + 4); break;
        default: procs->close(pc);
      }
    }
    return g->failOutline ? 0 : 1;
  }
  TTGlyphSource Source() { return TTGlyphSource{Has, Advance, Outline, this}; }
};

const TTFontInfo kInfo{"QSTest", "QSTest-Face", "Made in a test", "001.000", 4000123, U(-100), U(50)};

struct Built {
  bool ok = false;
  std::string bytes;
  bool control = false;
};
Built Build(Glyphs &g, const TTFontInfo &info = kInfo) {
  Built b;
  unsigned char *block = nullptr;
  QSInt32 size = 0;
  const TTGlyphSource src = g.Source();
  b.ok = TTBuildFile(&info, &src, &block, &size, &b.control);
  if (b.ok) b.bytes.assign(reinterpret_cast<char *>(block), (size_t)size);
  FSFree(block);
  return b;
}

// A glyph entry read back.
struct Point {
  int x, y;
  bool on;
  bool operator==(const Point &o) const { return x == o.x && y == o.y && on == o.on; }
};
struct Entry {
  std::vector<int> ends;
  std::vector<Point> points;
  int box[4] = {};
};
Entry ReadGlyph(const std::string &f, int glyph) {
  const Table head = FindTable(f, "head"), loca = FindTable(f, "loca"), glyf = FindTable(f, "glyf");
  const bool longLoca = S16(f, head.offset + 50) == 1;
  auto offsetOf = [&](int i) {
    return longLoca ? BE(f, loca.offset + 4 * (size_t)i, 4) : 2 * BE(f, loca.offset + 2 * (size_t)i, 2);
  };
  Entry e;
  const uint32_t at = glyf.offset + offsetOf(glyph);
  if (offsetOf(glyph + 1) == offsetOf(glyph)) return e;
  const int contours = S16(f, at);
  for (int i = 0; i < 4; ++i) e.box[i] = S16(f, at + 2 + 2 * (size_t)i);
  size_t p = at + 10;
  for (int i = 0; i < contours; ++i, p += 2) e.ends.push_back((int)BE(f, p, 2));
  const int n = contours ? e.ends.back() + 1 : 0;
  p += 2 + BE(f, p, 2);
  e.points.resize((size_t)n);
  for (int i = 0; i < n; ++i) e.points[(size_t)i].on = f[p++] & 1;
  for (int axis = 0; axis < 2; ++axis) {
    int v = 0;
    for (int i = 0; i < n; ++i, p += 2) {
      v += S16(f, p);
      (axis ? e.points[(size_t)i].y : e.points[(size_t)i].x) = v;
    }
  }
  return e;
}

TEST(TTConvert, PiecesFollowTheCubesOfEvenNumbers) {
  const struct {
    QSFixed m;
    QSInt32 pieces;
  } kCases[] = {{0, 1},          {U(8) + 7, 1},      {U(8) + 8, 2},      {U(64) + 7, 2},
                {U(64) + 8, 3},  {U(21952) + 8, 15}, {U(27000) + 7, 15}, {U(27000) + 8, 16},
                {0x7FFFFFFF, 16}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.m);
    EXPECT_EQ(TTCubicPieces(c.m), c.pieces);
  }
}

TEST(TTConvert, ContoursComeOutReversedWithTheirQuadraticPieces) {
  const struct {
    const char *what;
    std::vector<Step> path;
    std::vector<int> ends;
    std::vector<Point> points;  // as the file holds them; empty: only counted
    size_t count;
  } kCases[] = {
      {"square",
       {M(0, 0), L(100, 0), L(100, 100), L(0, 100), Z()},
       {3},
       {{0, 100, true}, {100, 100, true}, {100, 0, true}, {0, 0, true}},
       4},
      {"nearly straight curve: one control point",
       {M(0, 0), C(1, 0, 2, 0, 3, 0), L(3, 50), Z()},
       {3},
       {{3, 50, true}, {3, 0, true}, {2, 0, false}, {0, 0, true}},
       4},
      {"large curve: sixteen control points after the start point",
       {M(0, 0), C(-5000, 500, -1000, 500, -16000, 0), Z()},
       {17},
       {},
       18},
      {"two moves: the first gives no point", {M(50, 50), M(0, 0), L(10, 0), L(0, 10), Z()}, {2}, {}, 3},
      {"a close without new points marks nothing", {M(0, 0), L(10, 0), L(0, 10), Z(), Z()}, {2}, {}, 3},
      {"an open contour ends with the glyph", {M(0, 0), L(10, 0), L(0, 10)}, {2}, {}, 3},
      {"two contours: the last comes first",
       {M(0, 0), L(10, 0), L(0, 10), Z(), M(100, 100), L(110, 100), L(110, 110), L(100, 110), Z()},
       {3, 6},
       {{100, 110, true},
        {110, 110, true},
        {110, 100, true},
        {100, 100, true},
        {0, 10, true},
        {10, 0, true},
        {0, 0, true}},
       7},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    Glyphs g;
    g.paths['A'] = c.path;
    const Built b = Build(g);
    ASSERT_TRUE(b.ok);
    const Entry e = ReadGlyph(b.bytes, 1);
    EXPECT_EQ(e.ends, c.ends);
    EXPECT_EQ(e.points.size(), c.count);
    if (!c.points.empty()) {
      EXPECT_EQ(e.points, c.points);
    }
  }
}

TEST(TTConvert, CurveControlPointsLieOnTheCubicsTangents) {
  // A quarter circle of radius 1000: the first control point lies on the
  // start tangent (x = 1000), the last on the end tangent (y = 1000).
  Glyphs g;
  g.paths['O'] = {M(1000, 0), C(1000, 552, 552, 1000, 0, 1000), L(0, 0), Z()};
  const Built b = Build(g);
  ASSERT_TRUE(b.ok);
  const Entry e = ReadGlyph(b.bytes, 1);
  ASSERT_GE(e.points.size(), 5u);
  // Reversed: (0,0), (0,1000), controls from the end, (1000,0).
  const size_t n = e.points.size();
  EXPECT_EQ(e.points[n - 1], (Point{1000, 0, true}));
  EXPECT_NEAR(e.points[n - 2].x, 1000, 1);
  EXPECT_FALSE(e.points[n - 2].on);
  EXPECT_NEAR(e.points[2].y, 1000, 1);
  EXPECT_FALSE(e.points[2].on);
  EXPECT_EQ(e.box[0], 0);
  EXPECT_EQ(e.box[3], 1000);
}

TEST(TTConvert, TheGlyphBoxIsThatOfItsPoints) {
  // Wholly below the baseline and left of the origin, as an accent may lie.
  Glyphs g;
  g.paths[','] = {M(-300, -300), L(-100, -300), L(-100, -100), Z()};
  const Built b = Build(g);
  ASSERT_TRUE(b.ok);
  const Entry e = ReadGlyph(b.bytes, 1);
  EXPECT_EQ(std::vector<int>(e.box, e.box + 4), (std::vector<int>{-300, -300, -100, -100}));
  EXPECT_EQ(S16(b.bytes, FindTable(b.bytes, "hmtx").offset + 6), -300);  // left side bearing
  const Table head = FindTable(b.bytes, "head");
  EXPECT_EQ(S16(b.bytes, head.offset + 36), -300);  // the font box holds the empty glyph's origin too
  EXPECT_EQ(S16(b.bytes, head.offset + 42), 0);
}

// The facts every file must show: the whole-file sum, the tables' own
// checksums and ots-sanitize's approval.
void ExpectSound(const std::string &bytes, const std::string &name, bool judge = true) {
  EXPECT_EQ(WholeFileSum(bytes), 0xB1B0AFBAu);
  for (const char *tag : {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"}) {
    SCOPED_TRACE(tag);
    const Table t = FindTable(bytes, tag);
    ASSERT_TRUE(t.found);
    EXPECT_EQ(t.offset % 4, 0u);
    uint32_t sum = WholeFileSum(bytes.substr(t.offset, t.length));
    if (std::strcmp(tag, "head") == 0) sum -= BE(bytes, t.offset + 8, 4);
    EXPECT_EQ(sum, t.checksum);
  }
  if (!judge || !qstest::RequireTool("ots-sanitize")) return;
  qstest::TempFolder dir("ttwriter");
  EXPECT_TRUE(OtsAccepts(dir.Write(name, bytes)));
}

// A file whose glyphs draw nothing still holds an outline: glyph 0 is a
// .notdef box, so that the glyph table is never empty.
TEST(TTWriter, AFontWithoutOutlinesGetsANotdefBox) {
  const Entry box = [] {
    Entry e;
    e.ends = {3, 7};
    // The inner contour comes first: the points go out last to first.
    e.points = {{400, 50, true}, {400, 650, true}, {100, 650, true}, {100, 50, true},
                {50, 700, true}, {450, 700, true}, {450, 0, true},   {50, 0, true}};
    return e;
  }();
  struct Case {
    const char *what;
    std::map<int, std::vector<Step>> paths;
    uint32_t glyphs;
  } cases[] = {
      {"no glyph at all", {}, 1},
      // Glyphs of their own, but empty ones (spaces, a move alone).
      {"only empty glyphs", {{32, {}}, {160, {M(10, 10), Z()}}}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Glyphs g;
    g.paths = c.paths;
    const Built b = Build(g);
    ASSERT_TRUE(b.ok);
    EXPECT_FALSE(b.control);
    EXPECT_EQ(BE(b.bytes, FindTable(b.bytes, "maxp").offset + 4, 2), c.glyphs);
    const Table cmap = FindTable(b.bytes, "cmap");
    const size_t deltas = cmap.offset + 282 + 14 + 2 * 225 * 2 + 2;
    for (int code = 33; code < 256; ++code) {
      if (c.paths.count(code)) continue;
      EXPECT_EQ((0xF000 + code + BE(b.bytes, deltas + 2 * (size_t)(code - 32), 2)) & 0xFFFF, 0u) << code;
    }
    const Entry e = ReadGlyph(b.bytes, 0);
    EXPECT_EQ(e.ends, box.ends);
    EXPECT_EQ(e.points, box.points);
    EXPECT_EQ((std::vector<int>(e.box, e.box + 4)), (std::vector<int>{50, 0, 450, 700}));
    EXPECT_EQ(FindTable(b.bytes, "glyf").length, 10u + 4 + 2 + 8 * 5);
    for (uint32_t glyph = 1; glyph < c.glyphs; ++glyph) EXPECT_TRUE(ReadGlyph(b.bytes, (int)glyph).points.empty());
    EXPECT_EQ(S16(b.bytes, FindTable(b.bytes, "hmtx").offset + 2), 50);  // glyph 0's left side bearing
    ExpectSound(b.bytes, std::string(c.what) + ".ttf");
  }
}

TEST(TTWriter, EveryCodeWithAGlyphGetsOneAndTheMapsAgree) {
  Glyphs g;
  for (int code = 1; code < 256; ++code) g.paths[code] = {M(0, 0), L(10 + code, 0), L(0, 10 + code), Z()};
  g.advances[65] = 611;
  const Built b = Build(g);
  ASSERT_TRUE(b.ok);
  EXPECT_TRUE(b.control);
  EXPECT_EQ(BE(b.bytes, FindTable(b.bytes, "maxp").offset + 4, 2), 256u);
  const Table cmap = FindTable(b.bytes, "cmap");
  const size_t deltas = cmap.offset + 282 + 14 + 2 * 225 * 2 + 2;
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ((unsigned char)b.bytes[cmap.offset + 26 + (size_t)code], code);
    if (code >= 32) {
      EXPECT_EQ((0xF000 + code + BE(b.bytes, deltas + 2 * (size_t)(code - 32), 2)) & 0xFFFF, (uint32_t)code);
    }
  }
  EXPECT_EQ(BE(b.bytes, FindTable(b.bytes, "hmtx").offset + 4 * 65, 2), 611u);
  EXPECT_EQ(S16(b.bytes, FindTable(b.bytes, "head").offset + 50), 0);  // short loca
  ExpectSound(b.bytes, "full.ttf");
}

TEST(TTWriter, LargeGlyphDataSwitchesToLongOffsets) {
  Glyphs g;
  for (int code = 32; code < 256; ++code) {
    std::vector<Step> path{M(0, 0)};
    for (int i = 1; i < 200; ++i) path.push_back(L(i * 3, (i % 2) * 100));
    path.push_back(Z());
    g.paths[code] = path;
  }
  const Built b = Build(g);
  ASSERT_TRUE(b.ok);
  EXPECT_GE(FindTable(b.bytes, "glyf").length, 0x1FFFFu);
  EXPECT_EQ(S16(b.bytes, FindTable(b.bytes, "head").offset + 50), 1);
  EXPECT_EQ(FindTable(b.bytes, "loca").length, 4u * (224 + 2));
  EXPECT_EQ(ReadGlyph(b.bytes, 224).points.size(), 200u);
  ExpectSound(b.bytes, "long.ttf");
}

TEST(TTWriter, TheNameTableCarriesTheFontsTexts) {
  Glyphs g;
  const Built b = Build(g);
  ASSERT_TRUE(b.ok);
  const Table name = FindTable(b.bytes, "name");
  EXPECT_EQ(BE(b.bytes, name.offset + 2, 2), 16u);  // eight texts, two platforms
  const std::string &f = b.bytes;
  for (const char *text : {"Made in a test", "QSTest", "Regular", "4000123", "001.000", "QSTest-Face"})
    EXPECT_NE(f.find(text, name.offset), std::string::npos) << text;
  // Without notice and version, five texts remain.
  TTFontInfo bare = kInfo;
  bare.notice = nullptr;
  bare.version = nullptr;
  const Built c = Build(g, bare);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(BE(c.bytes, FindTable(c.bytes, "name").offset + 2, 2), 10u);
}

TEST(TTWriter, FontsPastTheFormatsLimitsFailTheBuild) {
  const std::string longNotice(30000, 'n');
  std::vector<Step> many{M(0, 0)};
  for (int i = 0; i < 70000; ++i) many.push_back(L(i % 1000, i % 7));
  many.push_back(Z());
  const struct {
    const char *what;
    std::vector<Step> path;
    int advance;
    const char *notice;
    bool failOutline, failAdvance;
  } kCases[] = {
      {"a coordinate rounding past 16 bits",
       {M(0, 0), {'l', {0x7FFFF000, 0}}, L(0, 10), Z()},
       500,
       nullptr,
       false,
       false},
      {"a delta past 16 bits", {M(-30000, 0), L(30000, 0), L(0, 10), Z()}, 500, nullptr, false, false},
      {"more than 65535 points", many, 500, nullptr, false, false},
      {"a negative advance", {M(0, 0), L(10, 0), L(0, 10), Z()}, -5, nullptr, false, false},
      {"texts past the name table's offsets", {}, 500, longNotice.c_str(), false, false},
      {"a failed outline", {M(0, 0), L(10, 0), Z()}, 500, nullptr, true, false},
      {"a failed advance", {M(0, 0), L(10, 0), Z()}, 500, nullptr, false, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    Glyphs g;
    g.paths['A'] = c.path;
    g.advances['A'] = c.advance;
    g.failOutline = c.failOutline;
    g.failAdvance = c.failAdvance;
    TTFontInfo info = kInfo;
    if (c.notice) info.notice = c.notice;
    EXPECT_FALSE(Build(g, info).ok);
  }
}

// Storage that runs out after a number of blocks.
struct Budget {
  int blocksLeft;
  static void *Realloc(void *c, void *p, QSUns32 n) {
    if (n == 0) {
      std::free(p);
      return nullptr;
    }
    auto *b = static_cast<Budget *>(c);
    if (b->blocksLeft-- <= 0) return nullptr;
    return std::realloc(p, n);
  }
  static QSInt32 Write(void *, QSInt32, const void *, QSInt32) { return 1; }
  static QSInt32 Len(const char *s) { return (QSInt32)std::strlen(s); }
  static void Copy(void *d, const void *s, QSInt32 n) { std::memcpy(d, s, (size_t)n); }
  static void Fill(void *d, QSInt32 v, QSInt32 n) { std::memset(d, v, (size_t)n); }
  static void Message(const char *text) { messages += text; }
  static inline std::string messages;
};

TEST(TTWriter, AFailedGrowthAbandonsTheWrite) {
  Budget budget{3};  // the record and the two arrays
  const TTWriterProcs procs{Budget::Write, Budget::Realloc, Budget::Len, Budget::Copy,
                            Budget::Fill,  Budget::Message, &budget};
  TTWriter *w = TTWriterCreate(&procs, &kInfo);
  ASSERT_NE(w, nullptr);
  Budget::messages.clear();
  const QSInt32 r = TTWriterRun([&] {
    TTNewGlyph(w, 'A', 500);
    const QSFixed p[2] = {0, 0};
    TTPathProcs()->moveTo(w, p);
    for (int i = 0; i < 300; ++i) {
      const QSFixed q[2] = {U(i), U(i % 2)};
      TTPathProcs()->lineTo(w, q);
    }
    TTEndGlyph(w);
  });
  EXPECT_EQ(r, TTErrNoMemory);
  EXPECT_EQ(Budget::messages, "*** Fatal Error ***\n");
  TTWriterFree(w);
  Budget none{0};
  const TTWriterProcs noMemory{Budget::Write, Budget::Realloc, Budget::Len, Budget::Copy, Budget::Fill, nullptr, &none};
  EXPECT_EQ(TTWriterCreate(&noMemory, &kInfo), nullptr);
}

TEST(TTWriter, FixedNumbersAsDecimalText) {
  const struct {
    QSFixed value;
    const char *text;
  } kCases[] = {{0, "0"},
                {0x8000, ".5"},
                {0x14000, "1.25"},
                {-0x14000, "-1.25"},
                {0x10000, "1"},
                {1, ".00002"},
                {0x1999A, "1.60001"},
                {0x6666, ".39999"},
                {(QSFixed)0x7FFFFFFF, "32767.99998"},
                {(QSFixed)0x80000000, "-32768"}};
  for (const auto &c : kCases) {
    char buffer[32];
    FSFixedToDecimalText(buffer, c.value);
    EXPECT_STREQ(buffer, c.text) << c.value;
  }
}

#ifdef _WIN32
// The system installs a file made here and draws its glyphs where their
// outlines say: two boxes at 100 pixels per em.
TEST(TTWriterOnWindows, TheSystemInstallsTheFileAndDrawsItsGlyphs) {
  Glyphs g;
  g.paths['A'] = {M(100, 0), L(600, 0), L(600, 700), L(100, 700), Z()};
  g.paths['B'] = {M(50, -200), L(250, -200), L(250, 300), L(50, 300), Z()};
  g.advances['A'] = 700;
  g.advances['B'] = 300;
  TTFontInfo info = kInfo;
  info.fontName = "QSBoxes";
  const Built b = Build(g, info);
  ASSERT_TRUE(b.ok);
  qstest::TempFolder dir("ttwin");
  const std::string path = dir.Write("qsboxes.ttf", b.bytes);
  ASSERT_GT(AddFontResourceExA(path.c_str(), FR_PRIVATE, nullptr), 0);
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 200;
  bi.bmiHeader.biHeight = -200;  // rows go down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, 200, 200, WHITENESS);
  HFONT font = CreateFontA(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                           NONANTIALIASED_QUALITY, DEFAULT_PITCH, "QSBoxes");
  HGDIOBJ oldFont = SelectObject(dc, font);
  char face[32] = {};
  GetTextFaceA(dc, sizeof face, face);
  EXPECT_STREQ(face, "QSBoxes");
  INT widths[2] = {};
  EXPECT_TRUE(GetCharWidth32A(dc, 'A', 'B', widths));
  EXPECT_EQ(widths[0], 70);
  EXPECT_EQ(widths[1], 30);
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  EXPECT_TRUE(TextOutA(dc, 20, 150, "AB", 2));
  GdiFlush();
  // The inked box of each glyph: A from x 20, B from x 90 (pen after A).
  const auto *px = static_cast<const uint32_t *>(bits);
  auto inked = [&](int x0, int x1, int box[4]) {
    box[0] = box[1] = 1000;
    box[2] = box[3] = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = x0; x < x1; ++x)
        if ((px[y * 200 + x] & 0xFFFFFF) != 0xFFFFFF) {
          box[0] = std::min(box[0], x);
          box[1] = std::min(box[1], y);
          box[2] = std::max(box[2], x + 1);
          box[3] = std::max(box[3], y + 1);
        }
  };
  int a[4], c[4];
  inked(0, 88, a);
  inked(88, 200, c);
  const int wantA[4] = {30, 80, 80, 150}, wantB[4] = {95, 120, 115, 170};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(a[i], wantA[i], 1) << "A " << i;
    EXPECT_NEAR(c[i], wantB[i], 1) << "B " << i;
  }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EXPECT_TRUE(RemoveFontResourceExA(path.c_str(), FR_PRIVATE, nullptr));
}
#endif

// ---- The Type 1 server's copy ----
class T1Copy : public ::testing::Test {
 protected:
  void SetUp() override {
    QS_NATIVE_ONLY("the fonts folder");
    folder_ = fontdirtest::FontsFolder();
    if (!qstest::Require(!folder_.empty(), "the fonts folder (fonts-urw-base35, make_fonts_folder.py)")) return;
    session_ = std::make_unique<fontdirtest::T1Session>(folder_);
    ASSERT_EQ(session_->registered, 1);
    RegisterInstaller();
  }
  // Shows a string into a small bitmap; the show's result.
  QSInt32 Draw(FSFontID id, const char *text, bool xy, bool convert = true) {
    QSFixed m[6] = {U(20), 0, 0, -U(20), U(2), U(30)};
    QSFixed dx = 0, dy = 0;
    std::vector<unsigned char> bits(8 * 40);
    FSBitmapSink sink{{0, 0, 64, 40}, 8, bits.data()};
    FSShowRec rec{};
    rec.fontID = id;
    rec.matrix = m;
    rec.xAdvance = &dx;
    rec.yAdvance = &dy;
    rec.target = &sink;
    rec.convertToTrueType = convert ? 1 : 0;
    const QSInt32 n = (QSInt32)std::strlen(text);
    std::vector<QSFixed> advances(2 * (size_t)n);
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    return xy ? FSxyshow(s, advances.data(), n, &rec) : FSshow(s, n, &rec);
  }
  std::string folder_;
  std::unique_ptr<fontdirtest::T1Session> session_;
};

TEST_F(T1Copy, ShowsThatAskForTheCopyGoToItAndItIsMadeOnce) {
  if (IsSkipped()) return;
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  Installer &inst = TheInstaller();
  ASSERT_EQ(Draw(id, "Hi", false, false), 1);
  EXPECT_EQ(inst.created, 0);
  ASSERT_EQ(Draw(id, "Hi", false), 1);
  ASSERT_EQ(inst.created, 1);
  ASSERT_EQ(inst.defined.size(), 1u);
  const std::string copyName = inst.defined.begin()->first;
  char shown[FSFontNameMax + 1] = {};
  ASSERT_GT(FSFontNameFromFontID(inst.lastShown, shown, sizeof shown), 0);
  EXPECT_EQ(copyName, shown);
  EXPECT_EQ(inst.shows, 1);
  ASSERT_EQ(Draw(id, "Hi", true), 1);
  EXPECT_EQ(inst.xyshows, 1);
  EXPECT_EQ(inst.created, 1);
  ExpectSound(inst.defined.begin()->second, "Helvetica.ttf");
  // Releasing the font takes its copy away.
  FSundefinefont("Helvetica");
  EXPECT_TRUE(inst.defined.empty());
  EXPECT_EQ(inst.freed, std::vector<std::string>{copyName});
}

TEST_F(T1Copy, ACopyWithControlCodesServesOnlyStringsWithoutThem) {
  if (IsSkipped()) return;
  const FSFontID base = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(base, FSNoFont);
  std::vector<const char *> names(256, ".notdef");
  names[9] = "A";
  names['B'] = "B";
  const FSFontID copy = FSCopyWithNewEncoding(base, 256, names.data(), nullptr);
  ASSERT_NE(copy, FSNoFont);
  const FSFontID id = FSdefinefont("HelveticaTabbed", copy);
  ASSERT_NE(id, FSNoFont);
  Installer &inst = TheInstaller();
  ASSERT_EQ(Draw(id, "\tB", true), 1);  // makes the copy, then shows by itself
  EXPECT_EQ(inst.created, 1);
  EXPECT_EQ(inst.xyshows, 0);
  ASSERT_EQ(Draw(id, "B", true), 1);
  EXPECT_EQ(inst.xyshows, 1);
  ASSERT_EQ(Draw(id, "B", false), 1);  // show never uses such a copy
  EXPECT_EQ(inst.shows, 0);
  ASSERT_EQ(inst.defined.size(), 1u);
  const std::string &file = inst.defined.begin()->second;
  EXPECT_EQ(BE(file, FindTable(file, "maxp").offset + 4, 2), 3u);  // glyph 0, code 9, code 66
}

// Copies of a real font whose encoding reaches no glyph with an outline:
// nothing but .notdef, or only the space.
TEST_F(T1Copy, ACopyWithoutOutlinesPassesTheSanitizer) {
  if (IsSkipped()) return;
  const FSFontID base = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(base, FSNoFont);
  struct Case {
    const char *name;
    const char *code32;
    uint32_t glyphs;
  } cases[] = {{"HelveticaNothing", ".notdef", 1}, {"HelveticaSpace", "space", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TheInstaller() = Installer{};
    std::vector<const char *> names(256, ".notdef");
    names[32] = c.code32;
    const FSFontID copy = FSCopyWithNewEncoding(base, 256, names.data(), nullptr);
    ASSERT_NE(copy, FSNoFont);
    const FSFontID id = FSdefinefont(c.name, copy);
    ASSERT_NE(id, FSNoFont);
    ASSERT_EQ(Draw(id, "  ", true), 1);
    Installer &inst = TheInstaller();
    ASSERT_EQ(inst.defined.size(), 1u);
    const std::string &file = inst.defined.begin()->second;
    EXPECT_EQ(BE(file, FindTable(file, "maxp").offset + 4, 2), c.glyphs);
    EXPECT_GT(FindTable(file, "glyf").length, 0u);
    ExpectSound(file, std::string(c.name) + ".ttf");
    FSundefinefont(c.name);
  }
}

TEST_F(T1Copy, AFailedCopyIsTriedOnceAndTheFontShowsItself) {
  if (IsSkipped()) return;
  const FSFontID id = FSfindfont("Times-Roman", nullptr);
  ASSERT_NE(id, FSNoFont);
  Installer &inst = TheInstaller();
  inst.refuseCreate = true;
  ASSERT_EQ(Draw(id, "x", true), 1);
  ASSERT_EQ(Draw(id, "x", false), 1);
  inst.refuseCreate = false;
  ASSERT_EQ(Draw(id, "x", true), 1);
  EXPECT_EQ(inst.created, 0);
  EXPECT_EQ(inst.xyshows + inst.shows, 0);
}

}  // namespace
