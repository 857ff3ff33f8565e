// The multiple-master fonts of the substitution as the build makes them:
// judged by the Type 1 tools and Ghostscript, loaded with their metrics
// files, shown at instances against their masters, and standing in for
// missing fonts with the widths asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fs_parse_util.h"
#include "fs_t1server_util.h"
#include "servers/fs_mmm_priv.h"
#include "builder/fs_mminstance_priv.h"
#include "qs_fixed.h"
#include "t1_tool_util.h"

namespace {

using namespace fontdirtest;

constexpr QSFixed kOne = 0x10000;

// A one-bit bitmap whose rows are padded to 16-bit words, with the leftmost pixel in the highest
// bit of each byte. A canvas 400 wide has rows of 50 bytes.
struct Canvas {
  std::vector<unsigned char> bits;
  QSInt16 rect[4];
  QSInt32 rowBytes;
  // Members are initialised in the order of their declaration, so bits is sized before rowBytes
  // has a value. That is why the row size is worked out twice.
  Canvas(int w, int h)
      : bits((size_t)((w + 15) / 16 * 2) * (size_t)h),
        rect{0, 0, (QSInt16)w, (QSInt16)h},
        rowBytes((w + 15) / 16 * 2) {}
  // Counts whole bytes, row padding included. At a width of 400, which is 25 words of 16 bits,
  // there is no padding.
  int Count() const {
    int n = 0;
    for (unsigned char b : bits) n += __builtin_popcount(b);
    return n;
  }
  // The leftmost lit pixel of a row, -1 for none.
  int Leftmost(int y) const {
    for (int x = 0; x < rect[2]; ++x)
      if ((bits[(size_t)(y * rowBytes + (x >> 3))] >> (7 - (x & 7))) & 1) return x;
    return -1;
  }
  // The columns from the leftmost lit pixel to the rightmost.
  int InkWidth() const {
    // The bounds start crossed, so an empty canvas ends with hi below lo and gives 0.
    int lo = rect[2], hi = -1;
    for (int y = 0; y < rect[3]; ++y)
      for (int x = 0; x < rect[2]; ++x)
        if ((bits[(size_t)(y * rowBytes + (x >> 3))] >> (7 - (x & 7))) & 1) lo = std::min(lo, x), hi = std::max(hi, x);
    return hi < lo ? 0 : hi - lo + 1;
  }
};

// The outcome of one ShowText call: the pixels, the total advance in 16.16 as the server reports
// it, and whether the call succeeded. The canvas has the size of the page that Ghostscript renders
// below, so their ink counts can be compared.
struct Shown {
  Canvas canvas{400, 60};
  QSFixed dx = 0, dy = 0;
  bool ok = false;
};

// The text shown at ppem pixels per em with its baseline at y = 45.
Shown ShowText(FSFontID id, const std::string &text, int ppem = 32) {
  Shown s;
  // The sink draws straight into the canvas's memory, so the canvas must stay in place until the
  // sink is destroyed.
  FSBitmapSink *sink = FSBitmapSinkCreate(s.canvas.rect, s.canvas.rowBytes, s.canvas.bits.data());
  // The vertical scale is negative because bitmap rows run downward while glyph coordinates run
  // upward. The text starts 4 pixels from the left edge.
  const QSFixed m[6] = {ppem << 16, 0, 0, -(ppem << 16), 4 << 16, 45 << 16};
  FSShowRec rec{};
  rec.fontID = id;
  rec.matrix = m;
  rec.xAdvance = &s.dx;
  rec.yAdvance = &s.dy;
  rec.target = sink;
  s.ok = FSxyshow(reinterpret_cast<const unsigned char *>(text.data()), nullptr, (QSInt32)text.size(), &rec) == 1;
  FSBitmapSinkDestroy(sink);
  return s;
}

// Measures without drawing and returns the horizontal advance in 16.16. At size 1000 the result
// reads directly in thousandths of an em, so a glyph 700 wide gives 700.0. A failed call is
// reported but does not stop the test.
QSFixed WidthOf(FSFontID id, const std::string &text, int size) {
  const QSFixed m[6] = {size << 16, 0, 0, size << 16, 0, 0};
  QSFixed dx = 0, dy = 0;
  FSShowRec rec{};
  rec.fontID = id;
  rec.matrix = m;
  rec.xAdvance = &dx;
  rec.yAdvance = &dy;
  EXPECT_EQ(FSstringwidth(reinterpret_cast<const unsigned char *>(text.data()), (QSInt32)text.size(), &rec), 1);
  return dx;
}

// The program of a PFB file: its segments' data one after the other.
std::string PfbData(const std::string &pfb) {
  std::string out;
  // Each segment starts with six bytes: 0x80, a type and a length. The loop ends at type 3, the
  // end marker, at a byte that is no segment start, or when fewer than six bytes remain.
  for (size_t at = 0; at + 6 <= pfb.size() && (unsigned char)pfb[at] == 0x80 && pfb[at + 1] != 3;) {
    // The length is little-endian, so the bytes 10 02 00 00 mean 0x210 = 528. The casts to
    // unsigned char keep bytes above 0x7F from being sign-extended.
    const size_t n = (unsigned char)pfb[at + 2] | (unsigned char)pfb[at + 3] << 8 |
                     (size_t)(unsigned char)pfb[at + 4] << 16 | (size_t)(unsigned char)pfb[at + 5] << 24;
    // substr stops at the end of the string, so a length that runs past the file yields only the
    // bytes there are.
    out += pfb.substr(at + 6, n);
    at += 6 + n;
  }
  return out;
}

// The base class supplies folder_ and Path(), through which the tests reach the built fonts.
class MMFonts : public fontdirtest::FontsFolderTest {};

TEST_F(MMFonts, GeneratedProgramsPassTheType1Tools) {
  QS_REQUIRE_TOOL("t1disasm");
  for (const char *name : {"OrvaneSansMM", "OrvaneSerifMM"}) {
    SCOPED_TRACE(name);
    bool ok = false;
    // The disassembler turns the encrypted portions into readable text, so private entries and
    // charstring calls can be searched for like the clear ones.
    const std::string text = RunTool("t1disasm " + qstest::ShellQuote(Path(std::string(name) + ".pfb")), &ok);
    ASSERT_TRUE(ok);
    // The design positions fix the order of the masters used throughout these tests: light narrow,
    // bold narrow, light wide, bold wide. Weight is the first axis and width the second.
    for (const char *key : {"/BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]]", "/BlendDesignMap", "/BlendAxisTypes",
                            "/WeightVector [0.25 0.25 0.25 0.25]", "/NormalizeDesignVector", "/ConvertDesignVector",
                            "3 index /Blend get /Private get begin", "15 callothersubr", "16 callothersubr"})
      EXPECT_NE(text.find(key), std::string::npos) << key;
    // t1lint is optional, unlike t1disasm. Its error stream is joined to its output, so a single
    // warning makes the text non-empty and fails the check.
    if (HaveTool("t1lint")) {
      const std::string lint = RunTool("t1lint " + qstest::ShellQuote(Path(std::string(name) + ".pfb")) + " 2>&1", &ok);
      EXPECT_TRUE(ok);
      EXPECT_EQ(lint, "");
    }
  }
}

// Ghostscript shows each font at its lightest narrowest and its boldest
// widest instance (copies of the font with other weight vectors); so does
// the server, at the design coordinates of the same corners.
TEST_F(MMFonts, GhostscriptAndTheServerRenderTwoInstancesAlike) {
  QS_REQUIRE_TOOL("gs");
  qstest::TempFolder out("mmgs");
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1) << s.missing;
  for (const char *name : {"OrvaneSansMM", "OrvaneSerifMM"}) {
    SCOPED_TRACE(name);
    int gsInk[2] = {}, ourInk[2] = {};
    for (int corner = 0; corner < 2; ++corner) {
      // The whole weight goes to the first master or to the last, which is the lightest narrowest
      // or the boldest widest.
      const char *weights = corner ? "[0 0 0 1]" : "[1 0 0 0]";
      // A font that findfont returns is read-only, so the program copies its dictionary before it
      // replaces WeightVector. The baseline at 15 from the bottom of a page 60 high is row 45 from
      // the top, as in ShowText.
      const std::string ps = "(" + Path(std::string(name) + ".pfb") +
                             ") (r) file .loadfont\n"
                             "/" +
                             name + " findfont dup length dict copy dup /WeightVector " + weights +
                             " put /Inst exch definefont pop\n"
                             "/Inst 32 selectfont 4 15 moveto (Hamburg) show showpage\n";
      out.Write("t.ps", ps);
      const std::string pbm = out / "t.pbm";
      bool ok = false;
      // At 72 dpi a point is a pixel, so 32 selectfont matches the 32 pixels per em of ShowText.
      // One alpha bit turns smoothing off, and the font folder has to be permitted by name because
      // -dSAFER restricts file reading.
      RunTool("gs -q -dNOPAUSE -dBATCH -dSAFER --permit-file-read=" + qstest::ShellQuote(folder_ + "/") +
                  " -sDEVICE=pbmraw -g400x60 -r72 -dGraphicsAlphaBits=1 -dTextAlphaBits=1 -sOutputFile=" +
                  qstest::ShellQuote(pbm) + " " + qstest::ShellQuote(out / "t.ps"),
              &ok);
      ASSERT_TRUE(ok);
      const std::string img = ReadFileBytes(pbm);
      ASSERT_GT(img.size(), 400u * 60 / 8);
      // The raster is the last 400 * 60 / 8 = 3000 bytes of the file. Counting from the end steps
      // over the header without parsing it.
      for (size_t i = img.size() - 400 * 60 / 8; i < img.size(); ++i)
        gsInk[corner] += __builtin_popcount((unsigned char)img[i]);
      const std::string instance = std::string(name) + (corner ? "_900_700_" : "_200_300_");
      const FSFontID id = FSfindfont(instance.c_str(), nullptr);
      ASSERT_NE(id, FSNoFont);
      const Shown shown = ShowText(id, "Hamburg");
      ASSERT_TRUE(shown.ok);
      ourInk[corner] = shown.canvas.Count();
    }
    // Guards against a comparison of two blank or two equal pictures, which the tolerance check
    // below would accept.
    EXPECT_GT(gsInk[0], 300);
    EXPECT_GT(gsInk[1], gsInk[0] * 2);
    // The same outlines in both: the ink of each instance within a tenth.
    for (int corner = 0; corner < 2; ++corner) EXPECT_NEAR(ourInk[corner], gsInk[corner], gsInk[corner] / 10) << corner;
  }
}

TEST_F(MMFonts, TheMetricsFileFillsTheMastersTables) {
  LoadedFont font(PfbData(ReadFileBytes(Path("OrvaneSansMM.pfb"))));
  ASSERT_EQ(font.result, 0);
  ASSERT_EQ(font.font->masters, 4);
  ASSERT_EQ(font.font->axes, 2);
  ASSERT_EQ(FSMMMapValid(font.font->cornerMap), 1);
  QSFixed normalized[2] = {};
  // The midpoints of the two axes, 200 to 900 for weight and 300 to 700 for width, so both should
  // normalise to a half.
  const QSFixed design[2] = {550 * kOne, 500 * kOne};
  ASSERT_EQ(FSNormalizeDesign(font.font, design, normalized), 0);
  EXPECT_NEAR(normalized[0], kOne / 2, 256);  // the map's slope is a rounded 16.16 value
  EXPECT_NEAR(normalized[1], kOne / 2, 256);

  QSPathName path = QSPathFromCString(Path("OrvaneSansMM.MMM").c_str());
  QSFile file = FSOpenForReading(QSGetDefaultFileSys(), path);
  // The path is needed only for opening; the file is read after it has been released.
  QSFileSysReleasePath(QSGetDefaultFileSys(), path);
  ASSERT_NE(file, nullptr);
  FSMetricsTables t;
  const QSInt32 glyphs = font.font->glyphCount;
  ASSERT_EQ(FSMMMRead(file, 2, 4, glyphs, &font.font->names, &t), 0);
  QSFileClose(file);
  EXPECT_EQ(t.weightAxis, 0);
  EXPECT_EQ(t.widthAxis, 1);
  // One width for each glyph and master.
  ASSERT_EQ(t.widthCount, glyphs * 4);
  ASSERT_EQ(t.cornerCount, glyphs * 8);  // two axes: 8 corner values a glyph
  const QSInt32 a = FSGlyphNameFind(&font.font->names, "A", -1);
  const QSInt32 eth = FSGlyphNameFind(&font.font->names, "fi", -1);  // no code reaches it
  ASSERT_GE(a, 0);
  EXPECT_EQ(t.glyphCodes[a], 'A');
  // eth is the index of the glyph fi; a negative one means the font lacks it, and the check is
  // left out.
  if (eth >= 0) {
    EXPECT_EQ(t.glyphCodes[eth], -1);
  }
  // The widths of a glyph lie together, one per master, so those of A start at a * 4. The order is
  // that of the design positions: w[1] is the bold narrow master and w[2] the light wide one.
  const QSInt16 *w = t.widths + a * 4;
  EXPECT_GT(w[1], w[0]);  // bolder
  EXPECT_GT(w[2], w[0]);  // wider
  EXPECT_GT(w[3], w[2]);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(t.corners[a * 8 + 4 + c], w[c]) << c;  // the advances at the corners
  EXPECT_GT(t.stem[1], t.stem[0]);
  EXPECT_GT(t.reference[0], 400 * kOne);                    // x-height
  EXPECT_GT(t.reference[1], t.reference[0]);                // capital height
  ASSERT_EQ(FSFontDataSetMetricsTables(font.font, &t), 0);  // sized for the font
}

TEST_F(MMFonts, TheMetricsReaderRefusesBadFiles) {
  LoadedFont font(PfbData(ReadFileBytes(Path("OrvaneSansMM.pfb"))));
  ASSERT_EQ(font.result, 0);
  const std::string good = ReadFileBytes(Path("OrvaneSansMM.MMM"));
  // The cases overwrite fields at fixed offsets, the last being four bytes at 344, so the file has
  // to reach past them.
  ASSERT_GT(good.size(), 376u);
  // Values are stored low byte first: 0x0106 becomes 06 01.
  auto put16 = [](std::string &b, size_t at, unsigned v) {
    b[at] = (char)(v & 0xFF);
    b[at + 1] = (char)(v >> 8);
  };
  auto put32 = [](std::string &b, size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) b[at + (size_t)i] = (char)(v >> (8 * i));
  };
  // spoil is a plain function pointer, to which only lambdas without captures convert, so the two
  // writers are passed in as arguments. The offset 0xFFFFFFF0 checks for wrap-around: 16 added to
  // it in 32 bits gives 0, which would look like a place inside the file.
  struct Case {
    const char *what;
    void (*spoil)(std::string &, decltype(put16), decltype(put32));
  } cases[] = {
      {"version", [](std::string &b, auto p16, auto) { p16(b, 0, 0x0106); }},
      {"axes", [](std::string &b, auto p16, auto) { p16(b, 196, 3); }},
      {"masters", [](std::string &b, auto p16, auto) { p16(b, 198, 2); }},
      {"masters above 16", [](std::string &b, auto p16, auto) { p16(b, 198, 17); }},
      {"master table past the end", [](std::string &b, auto, auto p32) { p32(b, 344, 0x7FFFFF00); }},
      {"axis table offset beyond 32 bits", [](std::string &b, auto, auto p32) { p32(b, 340, 0xFFFFFFF0); }},
      {"extra names past the end", [](std::string &b, auto, auto p32) { p32(b, 320, (unsigned)b.size() - 4); }},
      {"more extra names than the block holds", [](std::string &b, auto p16, auto) { p16(b, 182, 0xFFFF); }},
      {"codes reversed", [](std::string &b, auto p16, auto) { p16(b, 170, 200), p16(b, 172, 100); }},
      {"corner table past the end", [](std::string &b, auto, auto p32) { p32(b, 332, (unsigned)b.size() - 8); }},
      {"cut short", [](std::string &b, auto, auto) { b.resize(b.size() / 2); }},
  };
  qstest::TempFolder dir("mmm");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh copy, so the damage of one does not carry over into the next.
    std::string bytes = good;
    c.spoil(bytes, put16, put32);
    dir.Write("bad.MMM", bytes);
    QSPathName path = QSPathFromCString((dir / "bad.MMM").c_str());
    QSFile file = FSOpenForReading(QSGetDefaultFileSys(), path);
    ASSERT_NE(file, nullptr);
    FSMetricsTables t;
    EXPECT_EQ(FSMMMRead(file, 2, 4, font.font->glyphCount, &font.font->names, &t), -1);
    // A refusal leaves widths null, so the loop has no widths to free.
    EXPECT_EQ(t.widths, nullptr);
    QSFileClose(file);
    QSFileSysReleasePath(QSGetDefaultFileSys(), path);
  }
}

// The names handed to the compose procedure, in order. It is a global because the procedure is a
// plain function whose arguments have no room for a test's own data.
std::vector<std::string> gComposed;
// Records the name and then composes the path as usual, so a read through it still finds its file.
QSPathName QSCALL CountingCompose(QSPathName dir, const char *name) {
  gComposed.push_back(name);
  return ComposePfb(dir, name);
}

TEST_F(MMFonts, TheMetricsReaderRefusesNamesWithPathCharacters) {
  LoadedFont font(PfbData(ReadFileBytes(Path("OrvaneSansMM.pfb"))));
  ASSERT_EQ(font.result, 0);
  const QSFileSysXProcs procs = {nullptr, nullptr, CountingCompose, Exists, nullptr, nullptr};
  Dir dir(folder_, &procs);
  FSMetricsTables t{};
  // The list outlives a test, so it is emptied before the calls that are counted.
  gComposed.clear();
  for (const char *name : {"../OrvaneSansMM", "sub/OrvaneSansMM", "C:OrvaneSansMM", "a\\b", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FSMMMReadMetrics(&t, &dir.rec, dir.path, name, 2, 4, font.font->glyphCount, 0, &font.font->names), -1);
  }
  // The bad names must be turned down before a path is built from them, not merely fail to open.
  EXPECT_TRUE(gComposed.empty());
  EXPECT_EQ(FSMMMReadMetrics(&t, &dir.rec, dir.path, "OrvaneSansMM", 2, 4, font.font->glyphCount, 0, &font.font->names),
            0);
  // One path is composed for the good name, and the reader itself has added the .MMM extension.
  ASSERT_EQ(gComposed.size(), 1u);
  EXPECT_EQ(gComposed[0], "OrvaneSansMM.MMM");
  // The calls below pass the same t again, so the tables it holds are freed first.
  FSMMMFreeTables(&t);
  // Counts of another font.
  EXPECT_EQ(FSMMMReadMetrics(&t, &dir.rec, dir.path, "OrvaneSansMM", 2, 2, font.font->glyphCount, 0, &font.font->names),
            -1);
  EXPECT_EQ(FSMMMReadMetrics(&t, &dir.rec, dir.path, "NoSuchFont", 2, 4, font.font->glyphCount, 0, &font.font->names),
            -1);
}

TEST_F(MMFonts, InstancesAtTheMastersDrawTheMastersGlyphs) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1) << s.missing;
  // The index is the number of the master at that corner: bit 0 selects the bold end of the weight
  // axis and bit 1 the wide end of the width axis. So 1 is _900_300_ and goes with -Master1.
  const char *corners[4] = {"_200_300_", "_900_300_", "_200_700_", "_900_700_"};
  for (const char *font : {"OrvaneSansMM", "OrvaneSerifMM"}) {
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE(std::string(font) + corners[c]);
      const FSFontID instance = FSfindfont((std::string(font) + corners[c]).c_str(), nullptr);
      const FSFontID master = FSfindfont((std::string(font) + "-Master" + std::to_string(c)).c_str(), nullptr);
      ASSERT_NE(instance, FSNoFont);
      ASSERT_NE(master, FSNoFont);
      const Shown a = ShowText(instance, "Hamburg fox"), b = ShowText(master, "Hamburg fox");
      ASSERT_TRUE(a.ok && b.ok);
      EXPECT_GT(a.canvas.Count(), 200);
      // At a corner one master carries the whole weight, so blending must give back its outline
      // unchanged. The bitmaps are therefore compared bit for bit and not within a tolerance.
      EXPECT_EQ(a.canvas.bits, b.canvas.bits);
      EXPECT_EQ(a.dx, b.dx);
      EXPECT_EQ(WidthOf(instance, "Hamburg", 10), WidthOf(master, "Hamburg", 10));
    }
  }
}

TEST_F(MMFonts, AMiddleInstanceLiesBetweenTheMasters) {
  T1Session s(folder_);
  ASSERT_EQ(s.registered, 1) << s.missing;
  const FSFontID light = FSfindfont("OrvaneSansMM_200_300_", nullptr);
  const FSFontID middle = FSfindfont("OrvaneSansMM_550_500_", nullptr);
  const FSFontID bold = FSfindfont("OrvaneSansMM_900_700_", nullptr);
  ASSERT_NE(light, FSNoFont);
  ASSERT_NE(middle, FSNoFont);
  ASSERT_NE(bold, FSNoFont);
  // Size 1000 keeps the widths in thousandths of an em, so rounding at small sizes cannot hide the
  // difference between the instances.
  const QSFixed wl = WidthOf(light, "H", 1000), wm = WidthOf(middle, "H", 1000), wb = WidthOf(bold, "H", 1000);
  EXPECT_LT(wl, wm);
  EXPECT_LT(wm, wb);
  // Linear in the design: the middle is the mean of the four corners.
  const QSFixed w1 = WidthOf(FSfindfont("OrvaneSansMM_900_300_", nullptr), "H", 1000);
  const QSFixed w2 = WidthOf(FSfindfont("OrvaneSansMM_200_700_", nullptr), "H", 1000);
  // Two thousandths of an em are allowed for the rounded slopes of the design map and for the
  // blending.
  EXPECT_NEAR(wm, ((int64_t)wl + w1 + w2 + wb) / 4, 2 * kOne);
  const int il = ShowText(light, "Hamburg").canvas.Count(), im = ShowText(middle, "Hamburg").canvas.Count(),
            ib = ShowText(bold, "Hamburg").canvas.Count();
  EXPECT_LT(il, im);
  EXPECT_LT(im, ib);
  // The font's own weight vector (a quarter each) is the middle too.
  EXPECT_NEAR(WidthOf(FSfindfont("OrvaneSansMM", nullptr), "H", 1000), wm, 2 * kOne);
}

// The document-font layer's request as far as the server reads it.
struct Request {
  FSSubstValues values{};
};
// Receives the untyped pointer given to FSfindfont and casts it without a check. While this reader
// is installed, a request passed to FSfindfont must therefore be a Request.
QSInt32 QSCALL ReadRequest(const void *request, FSSubstValues *out) {
  *out = static_cast<const Request *>(request)->values;
  return 1;
}

// Opens a session on the built fonts and installs ReadRequest for the length of a test, so that
// FSfindfont can answer a missing name with a fitted master.
class Substitutes : public MMFonts {
 protected:
  void SetUp() override {
    MMFonts::SetUp();
    // A skip in the base class only returns from its own SetUp, so it has to be tested here before
    // a session is opened.
    if (IsSkipped()) return;
    session_ = std::make_unique<T1Session>(folder_);
    ASSERT_EQ(session_->registered, 1) << session_->missing;
    // The reader is one setting for the whole server, so the one it replaces is kept and put back
    // in TearDown.
    previous_ = FSRgstSubstRequestReader(ReadRequest);
  }
  void TearDown() override {
    // Without a session SetUp ended early and no reader was installed, so there is none to put
    // back.
    if (session_) FSRgstSubstRequestReader(previous_);
    session_.reset();
  }
  static Request Latin(QSInt32 flags, QSInt16 width) {
    Request r;
    r.values.flags = flags;
    r.values.latin = 1;
    r.values.stemV = 90;
    r.values.xHeight = 520;
    // The same width goes to every code first; A and B are then set apart, so that a mix-up of
    // codes shows in the sums.
    for (QSInt16 &w : r.values.widths) w = width;
    r.values.widths['A'] = 700;
    r.values.widths['B'] = 640;
    return r;
  }
  std::unique_ptr<T1Session> session_;
  FSSubstRequestReader previous_ = nullptr;
};

TEST_F(Substitutes, ASerifRequestLoadsTheSerifMasterOnceAndShowsTheRequestedWidths) {
  // The count runs on across tests, so only its difference from here is meaningful.
  const QSInt32 before = FST1MasterLoads();
  Request serif = Latin(0x2 | 0x20, 600);
  const FSFontID id = FSfindfont("MissingSerif-Roman", &serif);
  ASSERT_NE(id, FSNoFont);
  EXPECT_EQ(FST1MasterLoads() - before, 1);
  char name[64] = {};
  FSGetFontName(id, name, sizeof name);
  // The font reports the name of the master that stands in, not the name asked for.
  EXPECT_STREQ(name, "OrvaneSerifMM");
  Request other = Latin(0x2, 500);
  const FSFontID second = FSfindfont("OtherSerif-Bold", &other);
  ASSERT_NE(second, FSNoFont);
  EXPECT_EQ(FST1MasterLoads() - before, 1);  // the loaded master serves again
  // Widths: measured and shown, each the request's.
  EXPECT_EQ(WidthOf(id, "AB", 1000), (700 + 640) * kOne);
  EXPECT_EQ(WidthOf(id, "xy", 1000), 2 * 600 * kOne);
  EXPECT_EQ(WidthOf(second, "xy", 1000), 2 * 500 * kOne);
  const Shown shown = ShowText(id, "ABxy", 20);
  ASSERT_TRUE(shown.ok);
  EXPECT_GT(shown.canvas.Count(), 100);
  // One thousandth of an em at 20 pixels in 16.16, rounded: 1310.72 becomes 1311. The four
  // characters, 2540 thousandths together, then advance about 50.8 pixels, with 256 units of
  // tolerance for each.
  const QSFixed scale = (20 * 65536 + 500) / 1000;
  EXPECT_NEAR(shown.dx, (700 + 640 + 600 + 600) * scale, 4 * 256);
  // Each character fills eight values, the first being its horizontal advance, so B starts at
  // results[8].
  QSInt32 results[2 * 8] = {};
  const QSFixed m[6] = {20 << 16, 0, 0, 20 << 16, 0, 0};
  FSShowRec rec{};
  rec.fontID = id;
  rec.matrix = m;
  ASSERT_EQ(FSCharMetrics(reinterpret_cast<const unsigned char *>("AB"), results, 2, &rec), 1);
  EXPECT_NEAR(results[0], 700 * scale, 256);
  EXPECT_NEAR(results[8], 640 * scale, 256);
  // A sans request takes the sans master; a font of another character set
  // is not substituted.
  Request sans = Latin(0x20, 550);
  const FSFontID s = FSfindfont("MissingSans", &sans);
  ASSERT_NE(s, FSNoFont);
  FSGetFontName(s, name, sizeof name);
  EXPECT_STREQ(name, "OrvaneSansMM");
  EXPECT_EQ(FST1MasterLoads() - before, 2);
  Request symbol = Latin(0x4, 500);
  symbol.values.latin = 0;
  EXPECT_EQ(FSfindfont("MissingSymbol", &symbol), FSNoFont);
}

TEST_F(Substitutes, EachGlyphIsFittedToItsRequestedWidth) {
  Request narrow = Latin(0, 420), wide = Latin(0, 980);
  const FSFontID n = FSfindfont("NarrowFont", &narrow), w = FSfindfont("WideFont", &wide);
  ASSERT_NE(n, FSNoFont);
  ASSERT_NE(w, FSNoFont);
  const Shown a = ShowText(n, "H", 40), b = ShowText(w, "H", 40);
  ASSERT_TRUE(a.ok && b.ok);
  // The glyph's ink follows its width: at 40 ppem the two widths are 16.8
  // and 39.2 pixels.
  EXPECT_LT(a.canvas.InkWidth(), 17);
  EXPECT_GT(b.canvas.InkWidth(), a.canvas.InkWidth() + 8);
  EXPECT_LT(b.canvas.InkWidth(), 40);
  // A heavier stem asked for gives more ink at the same width.
  Request heavy = Latin(0, 700), light = Latin(0, 700);
  heavy.values.stemV = 140;
  light.values.stemV = 70;
  const FSFontID h = FSfindfont("HeavyFont", &heavy), l = FSfindfont("LightFont", &light);
  ASSERT_NE(h, FSNoFont);
  ASSERT_NE(l, FSNoFont);
  EXPECT_GT(ShowText(h, "H", 40).canvas.Count(), ShowText(l, "H", 40).canvas.Count());
}

TEST_F(Substitutes, AnItalicAngleSlantsTheGlyphs) {
  Request upright = Latin(0, 600), italic = Latin(0, 600);
  // Italic angles count counter-clockwise from the vertical, so a negative one leans to the right.
  italic.values.italicAngle = -12;
  const FSFontID u = FSfindfont("UprightFont", &upright), i = FSfindfont("ItalicFont", &italic);
  ASSERT_NE(u, FSNoFont);
  ASSERT_NE(i, FSNoFont);
  const Shown a = ShowText(u, "l", 40), b = ShowText(i, "l", 40);
  ASSERT_TRUE(a.ok && b.ok);
  // The stem of l from the baseline (row 44) to near the ascender (row 18):
  // upright it stands, slanted its top lies tan(12 degrees) x 26 = 5.5
  // pixels further right.
  EXPECT_EQ(a.canvas.Leftmost(18), a.canvas.Leftmost(44));
  // The expected 5.5 pixels fall on whole columns, so 4 to 6 are accepted.
  EXPECT_NEAR(b.canvas.Leftmost(18) - b.canvas.Leftmost(44), 5, 1);
  EXPECT_EQ(a.dx, b.dx);  // the same advance
}

// The points of a glyph's outline as the server draws it at a matrix.
struct PathText {
  std::string text;
  void Add(char kind, const QSFixed *p) { text += kind + std::to_string(p[0]) + "," + std::to_string(p[1]) + " "; }
  static void QSCALL Begin(void *) {}
  static void QSCALL Move(void *c, const QSFixed *p) { static_cast<PathText *>(c)->Add('M', p); }
  static void QSCALL Line(void *c, const QSFixed *p) { static_cast<PathText *>(c)->Add('L', p); }
  // The later two points are marked with a comma in place of a letter, which keeps the three
  // points of a curve together in the text.
  static void QSCALL Curve(void *c, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3) {
    static_cast<PathText *>(c)->Add('C', p1);
    static_cast<PathText *>(c)->Add(',', p2);
    static_cast<PathText *>(c)->Add(',', p3);
  }
  static void QSCALL Close(void *c) { static_cast<PathText *>(c)->text += "Z "; }
};
std::string PathOf(FSFontID id, char code, const QSFixed *matrix) {
  const FSPathProcs procs{PathText::Begin, PathText::Move, PathText::Line, PathText::Curve, PathText::Close};
  PathText t;
  FSShowRec rec{};
  rec.fontID = id;
  rec.matrix = matrix;
  const auto c = (unsigned char)code;
  // A failure is reported here, and whatever was collected is still returned, so two failed calls
  // could compare equal but not pass unnoticed.
  EXPECT_EQ(FScharpathforall(&c, &procs, &t, &rec), 1) << code;
  return t.text;
}

// Small capitals draw a lower-case letter with its capital, scaled so that
// the capital height becomes the requested x-height; all capitals draw it
// with its capital at full size. No width is asked for, so that every
// glyph is drawn at the middle of the design space.
TEST_F(Substitutes, SmallAndAllCapitalsDrawLowerCaseLettersWithTheirCapitals) {
  auto request = [](QSInt32 flags) {
    Request r;
    r.values.flags = flags;
    r.values.latin = 1;
    r.values.xHeight = 450;
    return r;
  };
  Request plainRequest = request(0), smallRequest = request(0x20000), allRequest = request(0x10000);
  const FSFontID plain = FSfindfont("PlainSans", &plainRequest), small = FSfindfont("SmallCapSans", &smallRequest),
                 all = FSfindfont("AllCapSans", &allRequest);
  ASSERT_NE(plain, FSNoFont);
  ASSERT_NE(small, FSNoFont);
  ASSERT_NE(all, FSNoFont);
  // The scale: the x-height asked for over the master's capital height.
  LoadedFont master(PfbData(ReadFileBytes(Path("OrvaneSansMM.pfb"))));
  ASSERT_EQ(master.result, 0);
  QSPathName path = QSPathFromCString(Path("OrvaneSansMM.MMM").c_str());
  QSFile file = FSOpenForReading(QSGetDefaultFileSys(), path);
  QSFileSysReleasePath(QSGetDefaultFileSys(), path);
  ASSERT_NE(file, nullptr);
  FSMetricsTables t;
  ASSERT_EQ(FSMMMRead(file, 2, 4, master.font->glyphCount, &master.font->names, &t), 0);
  QSFileClose(file);
  const QSFixed capHeight = t.reference[1];
  // The three tables are freed by hand, after the capital height has been copied out.
  FSFree(t.widths);
  FSFree(t.corners);
  FSFree(t.glyphCodes);
  // The capitals must be taller than the requested x-height, or the small capitals would not be a
  // reduction.
  ASSERT_GT(capHeight, 450 * kOne);
  // 450.0 is 450 << 16, and a 16.16 quotient needs another 16 bits, hence the shift by 32 in 64
  // bits. A capital height of 700.0, for example, would give 42130, about 0.643.
  const QSFixed scale = (QSFixed)(((int64_t)450 << 32) / capHeight);
  const QSFixed m[6] = {40 << 16, 0, 0, -(40 << 16), 0, 0};
  QSFixed scaled[6] = {};
  // Only the four scale entries change; the translation is zero and stays so. The outlines are
  // compared as exact integers, so even the rounding of this product matters.
  for (int i = 0; i < 4; ++i) scaled[i] = QSFixedMultiply(m[i], scale);
  EXPECT_EQ(PathOf(small, 'a', m), PathOf(plain, 'A', scaled));
  EXPECT_EQ(PathOf(small, 'e', m), PathOf(plain, 'E', scaled));
  EXPECT_EQ(PathOf(all, 'a', m), PathOf(plain, 'A', m));
  // Shows that a and A differ in the plain font; otherwise the comparisons above would prove
  // nothing.
  EXPECT_NE(PathOf(all, 'a', m), PathOf(plain, 'a', m));
  // Capitals, figures and signs stay as they are.
  for (char c : {'A', 'E', '1', '&'}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(PathOf(small, c, m), PathOf(plain, c, m));
    EXPECT_EQ(PathOf(all, c, m), PathOf(plain, c, m));
  }
}

}  // namespace
