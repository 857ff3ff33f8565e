// The Type 1 server over the fonts folder: fonts found by name, strings
// shown into bitmap sinks through the glyph cache, widths, outlines and
// copies with new encodings; and the show engine's batches, phases and
// clipping.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fs_builder_util.h"
#include "fs_raster_util.h"
#include "fs_t1_client.h"
#include "raster/fs_coverage_priv.h"
#include "fs_t1server_util.h"
#include "t1_tool_util.h"

namespace {

using namespace fontdirtest;
using namespace rastertest;

// The widths of an AFM file by glyph name, and its code -> name map.
struct Afm {
  std::map<std::string, int> widths;
  std::map<int, std::string> names;
};
// Reads only the character lines: C 72 ; WX 722 ; N H gives H the width 722 and code 72 the name
// H. A file that cannot be opened leaves both maps empty, and the at() calls of the tests then
// throw.
Afm ReadAfm(const std::string &path) {
  Afm afm;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("C ", 0) != 0) continue;
    int code = 0, wx = 0;
    char name[128] = {};
    if (std::sscanf(line.c_str(), "C %d ; WX %d ; N %127s", &code, &wx, name) == 3) {
      afm.widths[name] = wx;
      // Glyphs outside the font's encoding carry code -1; they keep their width but get no code.
      if (code >= 0) afm.names[code] = name;
    }
  }
  return afm;
}

struct Canvas {
  std::vector<unsigned char> bits;
  QSInt16 rect[4];
  // Members are set up in the order they are declared, so bits is sized before rowBytes has a
  // value and the formula appears twice. Rows are padded to 16 bits: 100 pixels take 14 bytes.
  QSInt32 rowBytes;
  Canvas(int w, int h)
      : bits((size_t)((w + 15) / 16 * 2) * (size_t)h),
        rect{0, 0, (QSInt16)w, (QSInt16)h},
        rowBytes((w + 15) / 16 * 2) {}
  // The leftmost pixel is the high bit of its byte: x 10 is bit 5 of byte 1. Coordinates are not
  // checked.
  bool Lit(int x, int y) const { return (bits[(size_t)(y * rowBytes + (x >> 3))] >> (7 - (x & 7))) & 1; }
  // Counts the padding bits at the row ends too, so ink that strays past the width is noticed.
  int Count() const {
    int n = 0;
    for (unsigned char b : bits) n += __builtin_popcount(b);
    return n;
  }
};

// A show record at a size in pixels per em, baseline at (x, y) of a
// canvas whose rows go down.
struct Show {
  // rec points at matrix, dx and dy inside this same object. A copy of a Show would still point
  // into the first one, and a test may change matrix after construction and have it take effect.
  QSFixed matrix[6];
  QSFixed dx = 0, dy = 0;
  FSShowRec rec{};
  Show(FSFontID id, int ppem, int x, int y, void *target) {
    // Numbers are 16.16 fixed. The fourth entry is negative because glyph heights grow upward
    // while rows go down.
    const QSFixed m[6] = {ppem << 16, 0, 0, -(ppem << 16), x << 16, y << 16};
    std::memcpy(matrix, m, sizeof matrix);
    rec.fontID = id;
    rec.xAdvance = &dx;
    rec.yAdvance = &dy;
    rec.matrix = matrix;
    rec.target = target;
  }
};

// The glyphs of a string drawn by hand at the device matrix of ppem and
// the advances given, from the pen (ppem, baseline): each glyph's bitmap
// from the builder, or with coverage its whole coverage image, ORed in at
// the rounded pen. The glyphs drawn.
int DrawByHand(LoadedFont &font, const std::string &text, const std::vector<QSFixed> &adv, int ppem, int baseline,
               bool coverage, Canvas &out) {
  T1Client client(&font);
  FSCharstringSource src = T1LocalSource(font);
  const QSFixed linear[6] = {ppem << 16, 0, 0, -(ppem << 16), 0, 0};
  QSFixed device[6];
  // The matrix carries no translation: the pen is added when each bitmap is placed, so one
  // instance serves the whole string.
  FSMatrixConcatFrac(font.font->privateData->h.fontMatrix, linear, device);
  FSBuilderClientProcs procs{};
  procs.GrowBuffer = TestGrow;
  procs.Alloc = TestAlloc;
  procs.Free = TestFree;
  procs.FetchCharstring = T1Fetch;
  procs.GrowRunImage = GrowImage;
  FSBuilderProcs builder{};
  FSBuilderProcsInit(&builder);
  FSTransformInfo info = FSServerTransformInfo;  // as the server builds its instances
  FSBuilderInstance *inst = nullptr;
  if (FSBuilderNewInstance(font.font->privateData, device, nullptr, &info, &procs, &inst, &client) != 0) {
    ADD_FAILURE() << "no builder instance";
    return 0;
  }
  FSBuffer buffers[5] = {};
  // Must equal the x the caller gives to its Show, here one em, or the two drawings would be
  // shifted against each other.
  QSFixed pen = ppem << 16;
  const FSDestBitmap dest{out.bits.data(), out.rowBytes, 0, 0, out.rect[2], out.rect[3]};
  int drawn = 0;
  // adv holds an x and a y for each character and only x is used. The pen moves in the loop
  // header, so it also moves past glyphs that leave through continue.
  for (size_t i = 0; i < text.size(); pen += adv[2 * i], ++i) {
    src.requestedIndex = font.font->encoding[(unsigned char)text[i]];
    FSGlyphMetrics m{};
    QSFixed bbox[4] = {};
    FSGlyphRequest req{buffers, &m, bbox, {0, 0}};
    Image img;
    QSInt32 r = coverage ? CoverageRenderGlyph(inst, &procs, &src, &req, &img.im, &client, &builder)
                         : FSBuilderBitmap(inst, &procs, &src, &req, nullptr, &img.im, &client);
    if (r == FSBuildPending) r = FSBuilderResult(inst);
    EXPECT_EQ(r, 0) << (int)(unsigned char)text[i];
    // A glyph without ink, such as the space, has no words to draw and is not counted in the
    // result.
    if (r != 0 || img.im.wordCount <= 0) continue;
    Bits bits;
    EXPECT_EQ(RunImageToBitmap(&img.im, &bits.bm, GrowBits, 1, nullptr), 0);
    // The pen is rounded, not the advances, so rounding errors do not add up: a pen at 10.5 goes
    // to column 11 and one at 10.25 to 10.
    FSOrBitmap(&dest, bits.bm.data, bits.bm.bytesPerRow, bits.bm.width, bits.bm.height,
               (int)((pen + 0x8000) >> 16) - bits.bm.xOffset, baseline - bits.bm.yOffset);
    ++drawn;
  }
  for (FSBuffer &b : buffers) std::free(b.data);
  FSBuilderDisposeInstance(inst, &procs, &client);
  return drawn;
}

class T1Server : public fontdirtest::FontsFolderTest {};

TEST_F(T1Server, FindsFontsByNameAndRefusesOthers) {
  qstest::TempFolder extra("fsextra");
  const std::string helvetica = qstest::ReadWholeFile(folder_ + "/Helvetica.pfb");
  ASSERT_FALSE(helvetica.empty());
  // A good font under a name that the lookup must turn down, so the refusal can come only from the
  // name.
  extra.Write("Foo$3.pfb", helvetica);
  extra.Write("Truncated.pfb", helvetica.substr(0, 3000));
  extra.Write("Garbage.pfb", std::string("\x80\x01\x10\0\0\0not a font at all", 22));
  extra.Write("NotPFB.pfb", "%!FontType1-1.0: Plain\n");
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1) << s.missing;
  Dir second(extra.dir());
  ASSERT_EQ(FST1AddFontDirectory(&second.rec, second.path, FSPFBReadSeg, nullptr), 1);
  EXPECT_NE(FSfindfont("Helvetica", nullptr), FSNoFont);
  EXPECT_NE(FSfindfont("NimbusRoman-Regular", nullptr), FSNoFont);
  for (const char *name : {"Foo$3", "NoSuchFont", "Truncated", "Garbage", "NotPFB", "../fsfonts/Helvetica",
                           "C:Helvetica", "Helvetica\x01"}) {
    SCOPED_TRACE(name);
    // Besides absent and damaged fonts, the list has names with a path, a colon and a control
    // character, none of which may reach a font.
    EXPECT_EQ(FSfindfont(name, nullptr), FSNoFont);
  }
  char name[64];
  const FSFontID id = FSfindfont("Times-Bold", nullptr);
  ASSERT_NE(id, FSNoFont);
  // The result is the length of the name without its closing zero: Times-Bold has 10 characters.
  EXPECT_EQ(FSGetFontName(id, name, sizeof name), 10);
  EXPECT_STREQ(name, "Times-Bold");
  QSInt32 l = 0, t = 0, r = 0, b = 0;
  EXPECT_EQ(FSFontBBox(id, &l, &t, &r, &b), 1);
  EXPECT_LT(l, r);
  EXPECT_LT(b, t);
}

TEST_F(T1Server, RegistrationNamesAMissingRequiredFont) {
  qstest::TempFolder empty("fsempty");
  T1Session s(empty.dir());
  // Registration tells a missing font (2) from success (1) and names it in missing.
  EXPECT_EQ(s.registered, 2);
  EXPECT_STREQ(s.missing, "ZapfDingbats");
}

TEST_F(T1Server, HelloAdvancesAreTheAfmWidths) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  const Afm afm = ReadAfm(std::string(kURWDir) + "NimbusSans-Regular.afm");
  Canvas canvas(200, 40);
  FSBitmapSink *sink = FSBitmapSinkCreate(canvas.rect, canvas.rowBytes, canvas.bits.data());
  ASSERT_NE(sink, nullptr);
  Show show(id, 24, 10, 30, sink);
  const unsigned char hello[] = "Hello";
  // With no advances given, the show moves by the glyphs' own widths and leaves the sum in
  // show.dx.
  ASSERT_EQ(FSxyshow(hello, nullptr, 5, &show.rec), 1);
  FSBitmapSinkDestroy(sink);
  int units = 0;
  for (const char *n : {"H", "e", "l", "l", "o"}) units += afm.widths.at(n);
  // Each glyph advances by its width times the device matrix, whose scale
  // 24/1000 is held as 1573/65536.
  const QSFixed scale = (24 * 65536 + 500) / 1000;
  // The scale is rounded before it is multiplied. With Helvetica's usual widths Hello is 2278
  // units, which gives 3583294; scaling the sum by the exact 24/1000 would give 3582984 and fail.
  EXPECT_EQ(show.dx, units * scale);
  EXPECT_EQ(show.dy, 0);
  EXPECT_GT(canvas.Count(), 100);
  // Per character, the metrics engine gives the same advances.
  QSInt32 results[5 * 8] = {};
  ASSERT_EQ(FSCharMetrics(hello, results, 5, &show.rec), 1);
  // Each character has eight results: the first is its x advance, and the fifth and seventh are
  // two opposite sides of its box.
  for (int i = 0; i < 5; ++i) {
    const std::string n(1, (char)hello[i]);
    EXPECT_EQ(results[i * 8], afm.widths.at(n) * scale) << n;
    EXPECT_LT(results[i * 8 + 4], results[i * 8 + 6]) << n;  // a box
  }
}

TEST_F(T1Server, StringWidthMeasuresEachGlyphOnce) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  Show show(id, 12, 0, 0, nullptr);
  const QSInt32 before = FST1WidthsMeasured();
  ASSERT_EQ(FSstringwidth(reinterpret_cast<const unsigned char *>("AA"), 2, &show.rec), 1);
  EXPECT_EQ(FST1WidthsMeasured() - before, 1);
  // The width is not taken through the rounded device matrix here: 1334 units at 12 pixels give
  // 1049100, where the rounded scale of 786 would give 1048524.
  EXPECT_EQ(show.dx, (QSFixed)(2 * 667 * (12 << 16) / 1000));
  EXPECT_EQ(show.dy, 0);
  ASSERT_EQ(FSstringwidth(reinterpret_cast<const unsigned char *>("AAA"), 3, &show.rec), 1);
  EXPECT_EQ(FST1WidthsMeasured() - before, 1);
  EXPECT_EQ(show.dx, (QSFixed)(3 * 667 * (int64_t)(12 << 16) / 1000));
}

TEST_F(T1Server, CachedRunsAreDrawnInBatchesOf165) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Courier", nullptr);
  ASSERT_NE(id, FSNoFont);
  std::string text;
  for (int i = 0; i < 400; ++i) text += (char)('a' + i % 26);
  // A Courier advance is 600 units, or 4.8 pixels at 8 pixels per em, so 400 glyphs take 1920 of
  // the 2000 columns.
  Canvas first(2000, 20), second(2000, 20);
  const auto *s8 = reinterpret_cast<const unsigned char *>(text.data());
  for (Canvas *c : {&first, &second}) {
    FSBitmapSink *sink = FSBitmapSinkCreate(c->rect, c->rowBytes, c->bits.data());
    Show show(id, 8, 0, 15, sink);
    ASSERT_EQ(FSshow(s8, 400, &show.rec), 1);
    FSBitmapSinkDestroy(sink);
  }
  const FSShowFigures *f = FSShowLastFigures();
  EXPECT_EQ(f->builds, 0);
  // The figures are those of the last show, the cached one, whose 400 glyphs fall into 165, 165
  // and the remaining 70.
  ASSERT_EQ(f->batches, 3);
  EXPECT_EQ(f->batchSizes[0], 165);
  EXPECT_EQ(f->batchSizes[1], 165);
  EXPECT_EQ(f->batchSizes[2], 70);
  // What the cache draws is what the builds drew.
  EXPECT_EQ(first.bits, second.bits);
  EXPECT_GT(first.Count(), 400);
}

TEST_F(T1Server, ClipMissDrawsNothingAndSucceeds) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Times-Roman", nullptr);
  ASSERT_NE(id, FSNoFont);
  Canvas canvas(100, 40);
  QSInt16 clip[4] = {60, 0, 100, 40};     // right of the text
  for (int pass = 0; pass < 2; ++pass) {  // built, then cached
    FSBitmapSink *sink = FSBitmapSinkCreate(canvas.rect, canvas.rowBytes, canvas.bits.data());
    Show show(id, 20, 2, 30, sink);
    show.rec.clip = clip;
    EXPECT_EQ(FSshow(reinterpret_cast<const unsigned char *>("Hi"), 2, &show.rec), 1);
    FSBitmapSinkDestroy(sink);
  }
  EXPECT_EQ(canvas.Count(), 0);
  // A clip over the left half keeps only its pixels.
  Canvas whole(100, 40), half(100, 40);
  QSInt16 left[4] = {0, 0, 10, 40};
  for (Canvas *c : {&whole, &half}) {
    FSBitmapSink *sink = FSBitmapSinkCreate(c->rect, c->rowBytes, c->bits.data());
    Show show(id, 20, 2, 30, sink);
    if (c == &half) show.rec.clip = left;
    EXPECT_EQ(FSshow(reinterpret_cast<const unsigned char *>("Hi"), 2, &show.rec), 1);
    FSBitmapSinkDestroy(sink);
  }
  int expect = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 10; ++x) expect += whole.Lit(x, y);
  // Without ink in the left ten columns the comparison below would hold for an empty canvas.
  EXPECT_GT(expect, 0);
  // Counts the whole canvas, so a pixel drawn outside the clip makes the sum too high.
  EXPECT_EQ(half.Count(), expect);
}

TEST_F(T1Server, AdvancesArrayReplacesGlyphAdvances) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  // x and y pairs of 10 pixels each. The glyph's own advance is 222 units, under 3 pixels at this
  // size, so a total of 30 can come only from this array.
  const QSFixed adv[6] = {10 << 16, 0, 10 << 16, 0, 10 << 16, 0};
  for (int pass = 0; pass < 2; ++pass) {
    Canvas c(60, 30);
    FSBitmapSink *sink = FSBitmapSinkCreate(c.rect, c.rowBytes, c.bits.data());
    Show show(id, 12, 0, 20, sink);
    ASSERT_EQ(FSxyshow(reinterpret_cast<const unsigned char *>("iii"), adv, 3, &show.rec), 1);
    FSBitmapSinkDestroy(sink);
    EXPECT_EQ(show.dx, 30 << 16) << pass;
  }
}

TEST_F(T1Server, SubPixelPhasesShiftTheBuild) {
  T1Session s(folder_, 4);
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  // The same glyph at pen fractions 0, .25, .5 and .75: four builds, each
  // cached under its own phase; showing them again builds nothing.
  for (int pass = 0; pass < 2; ++pass) {
    int builds = 0;
    for (QSFixed frac : {0, 0x4000, 0x8000, 0xC000}) {
      Canvas c(40, 30);
      FSBitmapSink *sink = FSBitmapSinkCreate(c.rect, c.rowBytes, c.bits.data());
      Show show(id, 20, 5, 25, sink);
      // rec.matrix points at this array, so the change reaches the show. 0x4000 is a quarter of
      // the 0x10000 that make one pixel.
      show.matrix[4] += frac;
      ASSERT_EQ(FSshow(reinterpret_cast<const unsigned char *>("l"), 1, &show.rec), 1);
      FSBitmapSinkDestroy(sink);
      builds += FSShowLastFigures()->builds;
    }
    EXPECT_EQ(builds, pass == 0 ? 4 : 0);
  }
}

struct PathCount {
  int begins = 0, moves = 0, lines = 0, curves = 0, closes = 0;
  QSFixed minX = 0x7FFFFFFF, maxX = -0x7FFFFFFF;
  void See(const QSFixed *p) {
    minX = std::min(minX, p[0]);
    maxX = std::max(maxX, p[0]);
  }
};
void QSCALL PBegin(void *c) { ++static_cast<PathCount *>(c)->begins; }
void QSCALL PMove(void *c, const QSFixed *p) {
  ++static_cast<PathCount *>(c)->moves;
  static_cast<PathCount *>(c)->See(p);
}
void QSCALL PLine(void *c, const QSFixed *p) {
  ++static_cast<PathCount *>(c)->lines;
  static_cast<PathCount *>(c)->See(p);
}
// Only the end point counts towards the extent; the two control points may lie outside the curve.
void QSCALL PCurve(void *c, const QSFixed *, const QSFixed *, const QSFixed *p) {
  ++static_cast<PathCount *>(c)->curves;
  static_cast<PathCount *>(c)->See(p);
}
void QSCALL PClose(void *c) { ++static_cast<PathCount *>(c)->closes; }

TEST_F(T1Server, CharPathPlacesTheOutlineAtThePen) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  const FSPathProcs procs{PBegin, PMove, PLine, PCurve, PClose};
  PathCount at0, at100;
  Show a(id, 100, 0, 0, nullptr), b(id, 100, 100, 0, nullptr);
  const unsigned char o = 'O';
  ASSERT_EQ(FScharpathforall(&o, &procs, &at0, &a.rec), 1);
  ASSERT_EQ(FScharpathforall(&o, &procs, &at100, &b.rec), 1);
  EXPECT_EQ(at0.moves, 2);  // the two contours of O
  EXPECT_GT(at0.curves, 4);
  EXPECT_EQ(at0.closes, 2);
  EXPECT_EQ(at100.minX - at0.minX, 100 << 16);
  EXPECT_GT(at0.minX, 0);
  // O is 778 units wide, so at 100 pixels per em its outline ends before 80.
  EXPECT_LT(at0.maxX, 80 << 16);
  EXPECT_EQ(FScharpathforall(&o, nullptr, &at0, &a.rec), 0);
}

TEST_F(T1Server, CopyWithNewEncodingShowsTheNamedGlyphs) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  const char *names[256] = {};
  QSInt16 widths[256] = {};
  // A code whose name is null keeps the name it had, as the check of C below shows; only the code
  // of A is renamed.
  names['A'] = "B";
  widths['A'] = 500;
  const FSFontID copy = FSCopyWithNewEncoding(id, 256, names, widths);
  ASSERT_NE(copy, FSNoFont);
  ASSERT_NE(copy, id);
  Canvas viaCopy(40, 30), direct(40, 30);
  for (Canvas *c : {&viaCopy, &direct}) {
    FSBitmapSink *sink = FSBitmapSinkCreate(c->rect, c->rowBytes, c->bits.data());
    Show show(c == &direct ? id : copy, 20, 2, 25, sink);
    const unsigned char ch = c == &direct ? 'B' : 'A';
    ASSERT_EQ(FSshow(&ch, 1, &show.rec), 1);
    FSBitmapSinkDestroy(sink);
  }
  EXPECT_GT(direct.Count(), 20);
  EXPECT_EQ(viaCopy.bits, direct.bits);
  const char **enc = nullptr;
  QSInt32 count = 0;
  FSAcquireEncoding(copy, &enc, &count);
  ASSERT_EQ(count, 256);
  EXPECT_STREQ(enc['A'], "B");
  EXPECT_STREQ(enc['C'], "C");
  FSReleaseEncoding(copy, enc);
}

// A host encoding of a few names at Windows codes, and how many times it
// was handed out and back.
int gHostAcquired = 0, gHostReleased = 0;
QSInt32 QSCALL AcquireHostNames(QSInt32 *count, const char ***names) {
  static const char *table[256];
  // The table is static, so it stays valid after the return, and each call fills it afresh before
  // the few names are set.
  for (const char *&n : table) n = ".notdef";
  table[39] = "quotesingle";
  table[65] = "A";
  table[146] = "quoteright";
  table[150] = "endash";
  table[233] = "eacute";
  table[32] = table[160] = "space";
  ++gHostAcquired;
  *count = 256;
  *names = table;
  return 1;
}
void QSCALL ReleaseHostNames(QSInt32, const char **) { ++gHostReleased; }

// Fonts of the standard encoding are shown through the host encoding the
// server takes at start-up, and through the standard encoding without one.
TEST_F(T1Server, StandardEncodingIsTheHostEncoding) {
  struct Case {
    bool host;
    std::vector<std::pair<int, const char *>> codes;
  };
  // Code 39 tells the encodings apart: quotesingle from the host, quoteright from the standard
  // one. Code 66 has no name in the host table and must come back as .notdef, not as the standard
  // B.
  const Case cases[] = {
      {true,
       {{39, "quotesingle"},
        {65, "A"},
        {146, "quoteright"},
        {150, "endash"},
        {160, "space"},
        {233, "eacute"},
        {66, ".notdef"},
        {177, ".notdef"}}},
      {false, {{39, "quoteright"}, {65, "A"}, {66, "B"}, {146, ".notdef"}, {177, "endash"}, {233, "Oslash"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host ? "host encoding" : "none");
    gHostAcquired = gHostReleased = 0;
    {
      // The block around the session ends before the counters are compared, since the host names
      // may be handed back only when the session closes.
      T1Session s(folder_, 0, 4000000, c.host ? AcquireHostNames : nullptr, c.host ? ReleaseHostNames : nullptr);
      ASSERT_EQ(s.registered, 1);
      const FSFontID id = FSfindfont("Helvetica", nullptr);
      ASSERT_NE(id, FSNoFont);
      const char **enc = nullptr;
      QSInt32 count = 0;
      FSAcquireEncoding(id, &enc, &count);
      ASSERT_EQ(count, 256);
      for (const auto &[code, name] : c.codes) EXPECT_STREQ(enc[code], name) << code;
      FSReleaseEncoding(id, enc);
    }
    EXPECT_EQ(gHostAcquired, c.host ? 1 : 0);
    EXPECT_EQ(gHostReleased, gHostAcquired);
  }
}

// Skips the 9 characters of the key so that the next slash is the one that starts the name:
// /FontName /NimbusSans-Regular def gives NimbusSans-Regular. Anything incomplete gives an empty
// string.
std::string FontNameOf(const std::string &bytes) {
  const size_t at = bytes.find("/FontName");
  if (at == std::string::npos) return "";
  size_t b = bytes.find('/', at + 9);
  size_t e = bytes.find_first_of(" \t\r\n", b);
  return b == std::string::npos || e == std::string::npos ? "" : bytes.substr(b + 1, e - b - 1);
}

// Every URW font's string at four sizes, shown through the server with the
// AFM advances, against the builder's glyph bitmaps placed at the same
// pens by hand.
TEST_F(T1Server, WholeStringsEqualTheBuildersGlyphsAtTheAfmAdvances) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  const std::vector<std::string> paths = URWFontPaths();
  ASSERT_GE(paths.size(), 35u);
  long glyphsCompared = 0;
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadFileBytes(path);
    const std::string name = FontNameOf(bytes);
    const FSFontID id = FSfindfont(name.c_str(), nullptr);
    ASSERT_NE(id, FSNoFont) << name;
    LoadedFont font(bytes);
    ASSERT_EQ(font.result, 0);
    const Afm afm = ReadAfm(path.substr(0, path.size() - 3) + ".afm");
    std::string text;
    std::vector<int> widths;
    for (int c = 32; c < 256; ++c) {
      const auto n = afm.names.find(c);
      // Codes without a glyph in the font are left out, and text and widths grow together so that
      // an index means the same character in both.
      if (n == afm.names.end() || font.font->encoding[c] == font.font->notdefIndex) continue;
      text += (char)c;
      widths.push_back(afm.widths.at(n->second));
    }
    ASSERT_GT(text.size(), 90u);
    for (int ppem : {10, 12, 24, 50}) {
      SCOPED_TRACE(ppem);
      std::vector<QSFixed> adv;
      int64_t total = 0;
      for (int w : widths) {
        // The product needs 64 bits: 722 units at 50 pixels per em come to 2365849600 before the
        // division, more than a signed 32-bit number holds.
        adv.push_back((QSFixed)((int64_t)w * ppem * 65536 / 1000));
        adv.push_back(0);
        total += adv[adv.size() - 2];
      }
      // The pen starts one em in, which leaves three more to the right of the last advance; the
      // baseline has two em above it and one below.
      const int width = (int)(total >> 16) + 4 * ppem, height = 3 * ppem, baseline = 2 * ppem;
      Canvas shown(width, height), built(width, height);
      FSBitmapSink *sink = FSBitmapSinkCreate(shown.rect, shown.rowBytes, shown.bits.data());
      Show show(id, ppem, ppem, baseline, sink);
      ASSERT_EQ(
          FSxyshow(reinterpret_cast<const unsigned char *>(text.data()), adv.data(), (QSInt32)text.size(), &show.rec),
          1);
      FSBitmapSinkDestroy(sink);
      glyphsCompared += DrawByHand(font, text, adv, ppem, baseline, false, built);
      // Two blank canvases would be equal too, so the drawing must have more pixels than
      // characters.
      EXPECT_GT(built.Count(), (int)text.size());
      EXPECT_TRUE(shown.bits == built.bits) << name << " at " << ppem;
    }
  }
  // 35 fonts, 4 sizes and 90 glyphs make 12600; glyphs without ink are not in the count.
  EXPECT_GT(glyphsCompared, 35 * 4 * 90);
}

// What the sink's draw test was asked, and what it answers.
struct DrawTestLog {
  // The -1 values show a call that never came, as the tests expect 0 and 1 there.
  QSInt32 answer = 1, calls = 0, kind = -1, fill = -1, colorSpace = -1;
  const QSInt16 *clip = nullptr;
  const QSFixed *color = nullptr;
} gDrawTest;
QSInt32 LoggedDrawTest(void *, QSInt32 kind, const QSInt16 *clip, QSInt32 fill, QSInt32 colorSpace,
                       const QSFixed *color) {
  ++gDrawTest.calls;
  gDrawTest.kind = kind;
  gDrawTest.clip = clip;
  gDrawTest.fill = fill;
  gDrawTest.colorSpace = colorSpace;
  gDrawTest.color = color;
  return gDrawTest.answer;
}

TEST_F(T1Server, TheSinksDrawTestDecidesWhetherAShowDraws) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  FSMemSettings settings{nullptr, LoggedDrawTest, 4000000, 400000, 32736};
  FSSetGlyphSink(&settings);
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  const QSFixed gray[1] = {0x8000};
  struct Case {
    // What the test answers and what the show then returns: 1 draws and returns 1, 2 returns 3 and
    // 3 returns 0, both with nothing drawn.
    QSInt32 answer, result;
    bool draws;
  } cases[] = {{1, 1, true}, {2, 3, false}, {3, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    gDrawTest = DrawTestLog{};
    gDrawTest.answer = c.answer;
    Canvas canvas(60, 30);
    FSBitmapSink *sink = FSBitmapSinkCreate(canvas.rect, canvas.rowBytes, canvas.bits.data());
    Show show(id, 12, 0, 20, sink);
    show.rec.fill = 1;
    show.rec.colorSpace = 1;
    show.rec.color = gray;
    EXPECT_EQ(FSshow(reinterpret_cast<const unsigned char *>("Hi"), 2, &show.rec), c.result);
    FSBitmapSinkDestroy(sink);
    EXPECT_EQ(canvas.Count() > 0, c.draws);
    // One question for the whole show, not one for each of the two characters.
    EXPECT_EQ(gDrawTest.calls, 1);
    EXPECT_EQ(gDrawTest.kind, 0);
    EXPECT_EQ(gDrawTest.clip, nullptr);
    EXPECT_EQ(gDrawTest.fill, 1);
    EXPECT_EQ(gDrawTest.colorSpace, 1);
    EXPECT_EQ(gDrawTest.color, gray);
    // Measuring draws nothing and does not ask.
    gDrawTest.calls = 0;
    EXPECT_EQ(FSstringwidth(reinterpret_cast<const unsigned char *>("Hi"), 2, &show.rec), 1);
    EXPECT_EQ(gDrawTest.calls, 0);
  }
}

TEST_F(T1Server, GlyphsTooBigToCacheAreDrawnInBandsAsTheirCoverage) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1);
  const std::string path = URWFontPaths().at(0);
  const std::string bytes = ReadFileBytes(path);
  const FSFontID id = FSfindfont(FontNameOf(bytes).c_str(), nullptr);
  ASSERT_NE(id, FSNoFont);
  LoadedFont font(bytes);
  ASSERT_EQ(font.result, 0);
  // 900 pixels per em: far past what the builder makes as one bitmap, and
  // rows of W wide enough that the scratch buffer takes them in bands.
  const int ppem = 900, baseline = 1000;
  const std::string text = "WO";
  const std::vector<QSFixed> adv = {700 << 16, 0, 700 << 16, 0};
  for (int pass = 0; pass < 2; ++pass) {  // nothing is cached: both passes build
    SCOPED_TRACE(pass);
    Canvas shown(2 * ppem + 200, 1200), byHand(2 * ppem + 200, 1200);
    FSBitmapSink *sink = FSBitmapSinkCreate(shown.rect, shown.rowBytes, shown.bits.data());
    Show show(id, ppem, ppem, baseline, sink);
    ASSERT_EQ(FSxyshow(reinterpret_cast<const unsigned char *>(text.data()), adv.data(), 2, &show.rec), 1);
    FSBitmapSinkDestroy(sink);
    // One build for W and one for O; still two in the second round, which shows that neither came
    // from the cache.
    EXPECT_EQ(FSShowLastFigures()->builds, 2);
    EXPECT_EQ(show.dx, 1400 << 16);
    // The hand drawing takes the coverage route here, as at this size the builder does not give a
    // single bitmap.
    ASSERT_EQ(DrawByHand(font, text, adv, ppem, baseline, true, byHand), 2);
    EXPECT_GT(byHand.Count(), 100000);
    EXPECT_TRUE(shown.bits == byHand.bits);
  }
}

// A ForceBold font is emboldened where its stems are under one and a half
// pixels: each glyph is its plain bitmap smeared (27, 12.1875) character
// units, here one pixel to the right at 10 pixels per em; at 50 it is plain.
TEST_F(T1Server, SmallForceBoldGlyphsAreSmeared) {
  QS_REQUIRE_TOOL("t1disasm");
  QS_REQUIRE_TOOL("t1asm");
  qstest::TempFolder folder("forcebold");
  std::string out;
  // Copies the whole folder, as the session needs its required fonts, and adds a Helvetica that is
  // changed in its ForceBold value and its name only.
  const std::string cmd = "cp " + qstest::ShellQuote(folder_) + "/* " + qstest::ShellQuote(folder.dir()) +
                          " && t1disasm " + qstest::ShellQuote(folder_ + "/Helvetica.pfb") +
                          " | sed -e 's|/ForceBold false|/ForceBold true|' -e 's|/FontName /Helvetica |/FontName "
                          "/ForcedBold |' | t1asm -b > " +
                          qstest::ShellQuote(folder / "ForcedBold.pfb");
  ASSERT_EQ(qstest::RunCommand(cmd, &out), 0) << out;
  T1Session s(folder.dir());
  ASSERT_EQ(s.registered, 1);
  const FSFontID plain = FSfindfont("Helvetica", nullptr), bold = FSfindfont("ForcedBold", nullptr);
  ASSERT_NE(plain, FSNoFont);
  ASSERT_NE(bold, FSNoFont);
  for (int ppem : {10, 50}) {
    Canvas a(160, 80), b(160, 80);
    for (auto [id, canvas] : {std::pair{plain, &a}, std::pair{bold, &b}}) {
      FSBitmapSink *sink = FSBitmapSinkCreate(canvas->rect, canvas->rowBytes, canvas->bits.data());
      Show show(id, ppem, 10, 60, sink);
      ASSERT_EQ(FSxyshow(reinterpret_cast<const unsigned char *>("lHl"), nullptr, 3, &show.rec), 1);
      FSBitmapSinkDestroy(sink);
    }
    ASSERT_GT(a.Count(), 10);
    if (ppem == 50) {
      EXPECT_TRUE(a.bits == b.bits) << "no smear at 50 ppem";
      continue;
    }
    Canvas smeared = a;
    // Smearing the finished line equals smearing each glyph first, since a shift spreads over an
    // OR. The last arguments are one pixel to the right and none down.
    FSBitmapSmear(smeared.bits.data(), smeared.rowBytes, 80, 1, 0);
    EXPECT_GT(b.Count(), a.Count());
    EXPECT_TRUE(smeared.bits == b.bits) << "each glyph one pixel bolder";
  }
}

TEST(ShowEngine, SmearWidensAPixelRightAndDown) {
  unsigned char bits[3 * 2] = {};
  bits[2] = 0x40;  // row 1, pixel 1
  FSBitmapSmear(bits, 2, 3, 1, 1);
  // Pixel 1 of row 1 spreads to pixel 2 and both to row 2, which makes 0x40 into 0x60 on two rows;
  // row 0 stays empty.
  const unsigned char want[6] = {0x00, 0x00, 0x60, 0x00, 0x60, 0x00};
  EXPECT_EQ(std::memcmp(bits, want, 6), 0);
  // The bit shifted out of a byte enters the next.
  unsigned char edge[2] = {0x01, 0x00};
  FSBitmapSmear(edge, 2, 1, 1, 0);
  EXPECT_EQ(edge[0], 0x01);
  EXPECT_EQ(edge[1], 0x80);
}

TEST(ShowEngine, OrBitmapClipsToTheDestination) {
  unsigned char dest[2 * 4] = {};
  const FSDestBitmap d{dest, 2, 10, 20, 16, 4};
  const unsigned char glyph[2 * 2] = {0xFF, 0xFF, 0xFF, 0xFF};  // 16 x 2
  FSOrBitmap(&d, glyph, 2, 16, 2, 6, 19);                       // 4 columns left, 1 row above
  // The destination starts at (10, 20). A glyph at (6, 19) covers columns 6 to 21, so 12 of its 16
  // columns remain, and only its second row falls inside, on row 0.
  const unsigned char want[8] = {0xFF, 0xF0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(dest, want, 8), 0);
  const QSInt32 limit[4] = {12, 20, 14, 24};
  FSOrBitmap(&d, glyph, 2, 16, 2, 10, 22, limit);
  // The limit is in the same coordinates and excludes its right edge: columns 12 and 13 are pixels
  // 2 and 3, and row 22 is the third row.
  EXPECT_EQ(dest[4], 0x30);
  EXPECT_EQ(dest[5], 0x00);
}

TEST(ShowEngine, OrBitmapMatchesPixelByPixelAtEveryOffset) {
  // Glyphs of random bits at every bit offset and partly outside, against
  // the destination drawn pixel by pixel.
  unsigned seed = 12345;
  // The low bits of such a generator repeat after a short cycle, so the high half is used. The
  // fixed seed repeats the same trials each run.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int trial = 0; trial < 1000; ++trial) {
    SCOPED_TRACE(trial);
    const int w = 1 + (int)(next() % 140), h = 1 + (int)(next() % 6), rb = (w + 15) / 16 * 2;
    std::vector<unsigned char> glyph((size_t)(rb * h));
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx)
        if (next() & 1) glyph[(size_t)(yy * rb + xx / 8)] |= (unsigned char)(0x80 >> (xx % 8));
    // x runs from -50 to 149 and y from -4 to 9, so glyphs can hang over each side or miss the
    // destination altogether.
    const int x = (int)(next() % 200) - 50, y = (int)(next() % 14) - 4;
    std::vector<unsigned char> fast(20 * 8), slow(20 * 8);
    const FSDestBitmap d{fast.data(), 20, 3, 0, 150, 8};
    FSOrBitmap(&d, glyph.data(), rb, w, h, x, y);
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) {
        const int dx = x + xx - 3, dy = y + yy;
        if (dx < 0 || dx >= 150 || dy < 0 || dy >= 8) continue;
        if (glyph[(size_t)(yy * rb + xx / 8)] & (0x80 >> (xx % 8)))
          slow[(size_t)(dy * 20 + dx / 8)] |= (unsigned char)(0x80 >> (dx % 8));
      }
    // Rows have 160 bits for 150 columns, and the comparison takes in the ten spare ones, which
    // must stay clear.
    ASSERT_EQ(fast, slow);
  }
}

}  // namespace
