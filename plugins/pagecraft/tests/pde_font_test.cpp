// Font objects: widths from Widths arrays and from the standard fonts'
// metrics, attributes, the width cache, new fonts and their copies, and
// the fonts of files real producers wrote, judged against qpdf's reading.
#include "pde_font.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pc_test_host.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pde_clip.h"
#include "pde_copy.h"
#include "pde_rescache.h"
#include "pde_stdfonts.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

QSAtom A(const char *text) { return QSAtomFromString(text); }
// The null atom becomes "-", the same mark the comparison with qpdf's facts uses for a key the
// file lacks.
std::string S(QSAtom atom) { return atom == QSAtomNull ? "-" : QSAtomGetString(atom); }

// Gives each test an empty document, short builders for its objects and a list of fonts to
// release. Fonts enter the list in order of creation, and several tests refer to them by that
// index.
class PDEFontTest : public pctest::PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    doc = LymDocNew(0);
  }
  void TearDown() override {
    // The order matters: fonts are released while their documents are still open, then the caches
    // of doc and of the scratch document are closed. Only after both may the count of cached width
    // tables be expected to be 0.
    for (PDEFont f : fonts) PDERelease(f);
    PDEResCacheCloseDoc(doc);
    PDEScratchDocClose();
    EXPECT_EQ(PDEFontCachedWidths(), 0) << "widths of a closed document are still cached";
    PageCraftTest::TearDown();
  }

  LymObj N(const char *name) { return LymNameNew(doc, 0, A(name)); }
  LymObj I(QSInt32 v) { return LymIntegerNew(doc, 0, v); }
  // Arrays are direct unless asked otherwise, so they live inside the dictionary that receives
  // them.
  LymObj Array(const std::vector<LymObj> &items, bool indirect = false) {
    LymObj a = LymArrayNew(doc, indirect, (QSInt32)items.size());
    for (size_t i = 0; i < items.size(); ++i) LymArrayPutElem(a, (QSInt32)i, items[i]);
    return a;
  }
  LymObj Ints(const std::vector<QSInt32> &values) {
    std::vector<LymObj> items;
    for (QSInt32 v : values) items.push_back(I(v));
    return Array(items);
  }
  // An indirect font dictionary with the given entries.
  LymObj Dict(const std::vector<std::pair<const char *, LymObj>> &entries, bool indirect = true) {
    LymObj d = LymDictNew(doc, indirect, (QSInt32)entries.size());
    for (const auto &[key, value] : entries) LymDictPutValue(d, A(key), value);
    return d;
  }
  // Gives neither Widths nor a descriptor, so all measurements have to come from the built-in
  // metrics. A null encoding leaves the key out and does not store a null.
  LymObj StdFont(const char *base, LymObj encoding = LymObjGetNull()) {
    LymObj d = Dict({{"Type", N("Font")}, {"Subtype", N("Type1")}, {"BaseFont", N(base)}});
    if (LymObjGetType(encoding) != LymTypeNull) LymDictPutValue(d, A("Encoding"), encoding);
    return d;
  }
  // The font object of a dictionary, released at the end of the test.
  PDEFont Font(LymObj dict) {
    // Each call yields a reference of its own, even when the same object comes back for the same
    // dictionary. An object listed twice is therefore rightly released twice.
    PDEFont f = PDEFontCreateFromLymObj(&dict);
    fonts.push_back(f);
    return f;
  }
  std::vector<QSInt16> Widths(PDEFont f, QSErrorCode want = 0) {
    // Codes without a width must read 0, so the table starts at -1 and an entry that was not
    // written shows up. After an expected error the returned table means nothing.
    std::vector<QSInt16> w(256, -1);
    EXPECT_EQ(Raised([&] { PDEFontGetWidths(f, w.data()); }), want);
    return w;
  }
  PDEFontAttrs Attrs(PDEFont f, QSErrorCode want = 0) {
    PDEFontAttrs a;
    // A field the call does not write keeps its 0x55 bytes and fails the comparisons. The later
    // check against a buffer filled with 0xAA depends on the fills being different.
    std::memset(&a, 0x55, sizeof a);
    EXPECT_EQ(Raised([&] { PDEFontGetAttrs(f, &a, sizeof a); }), want);
    return a;
  }

  LymDoc doc = nullptr;
  std::vector<PDEFont> fonts;
};

TEST_F(PDEFontTest, WidthsFromTheWidthsArray) {
  // In the row of reals, 0x1F4A000 is 500.625 in 16.16 and comes out as 501, while -70000 is held
  // at the 16-bit minimum, -32768. In the short array, codes 32 to 35 need four widths and two are
  // there, so the third read finds no number.
  struct {
    const char *name;
    LymObj first, last, widths;
    QSErrorCode want;
    std::map<int, QSInt16> expect;  // every other code 0
  } cases[] = {
      {"32-34", I(32), I(34), Ints({250, 333, 408}), 0, {{32, 250}, {33, 333}, {34, 408}}},
      {"whole range", I(0), I(255), Ints(std::vector<QSInt32>(256, 500)), 0, {}},
      {"reals are rounded",
       I(65),
       I(66),
       Array({LymFixedNew(doc, 0, 0x1F4A000), I(-70000)}),
       0,
       {{65, 501}, {66, -32768}}},
      {"first after last", I(40), I(30), Ints({1}), QSErrBadParm, {}},
      {"last 256", I(0), I(256), Ints({1}), QSErrBadParm, {}},
      {"first -1", I(-1), I(3), Ints({1, 2, 3, 4, 5}), QSErrBadParm, {}},
      {"array too short", I(32), I(35), Ints({250, 333}), LymErrNeedNumber, {}},
      {"a name among the widths", I(32), I(33), Array({I(250), N("x")}), LymErrNeedNumber, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PDEFont f = Font(Dict({{"Subtype", N("TrueType")},
                           {"BaseFont", N("Arial")},
                           {"FirstChar", c.first},
                           {"LastChar", c.last},
                           {"Widths", c.widths}}));
    std::vector<QSInt16> w = Widths(f, c.want);
    // Failed rows have no table to compare. The whole-range row has an empty map, which would
    // demand zeroes here, so it is compared separately after the loop.
    if (c.want || !std::strcmp(c.name, "whole range")) continue;
    for (int code = 0; code < 256; ++code) {
      EXPECT_EQ(w[code], c.expect.count(code) ? c.expect.at(code) : 0) << "code " << code;
    }
  }
  // The whole range: no code left 0.
  EXPECT_EQ(Widths(fonts[1]), std::vector<QSInt16>(256, 500));
}

// A Type 3 font's widths and box are in its glyph space: they come out in
// thousandths of an em, as every other font's do, whatever its FontMatrix.
TEST_F(PDEFontTest, Type3WidthsAndBoxFollowTheFontMatrix) {
  // 32 is exactly 1/2048 in 16.16, so width 1024 gives 500 and the box edge 80 gives 39. 655 is
  // just under 0.01 and gives 499.7 for width 50. 66 is a little over 0.001: the bare product for
  // 500 would be 503.5, which the first row does not accept.
  const struct {
    const char *what;
    QSFixed scale;      // FontMatrix a and d (16.16)
    LymObj width;       // glyph space
    QSInt16 want;       // thousandths of an em
    QSInt32 wantRight;  // FontBBox right 80 (glyph space)
  } cases[] = {
      {"0.001, as most", 66, I(500), 500, 80},
      {"0.01", 655, I(50), 500, 800},
      {"1/2048", 32, I(1024), 500, 39},
      {"1, reals", 0x10000, LymFixedNew(doc, 0, 0x8000), 500, 80000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The same scale goes into a and d with no skew or offset, so widths and the box edge are
    // scaled alike.
    LymObj matrix = Array({LymFixedNew(doc, 0, c.scale), I(0), I(0), LymFixedNew(doc, 0, c.scale), I(0), I(0)});
    PDEFont f = Font(Dict({{"Type", N("Font")},
                           {"Subtype", N("Type3")},
                           {"FontMatrix", matrix},
                           {"FontBBox", Ints({0, 0, 80, 80})},
                           {"FirstChar", I(65)},
                           {"LastChar", I(65)},
                           {"Widths", Array({c.width})}}));
    std::vector<QSInt16> w = Widths(f);
    // One unit of tolerance, since 0.01 has no exact 16.16 value. Code 66 lies past LastChar and
    // must be exactly 0.
    EXPECT_NEAR(w[65], c.want, 1);
    EXPECT_EQ(w[66], 0);
    EXPECT_NEAR(Attrs(f).right, c.wantRight, 1);
  }
}

TEST_F(PDEFontTest, StandardFontsWithoutWidthsTakeTheBuiltInMetrics) {
  LymObj winAnsi = N("WinAnsiEncoding");
  LymObj differences = Dict({{"Differences", Array({I(65), N("space")})}}, false);
  // The encoding decides which glyph a code measures. Code 39 is 222 wide without an encoding and
  // 191 with WinAnsiEncoding, and 128 goes from 0 to 350. With Differences, 65 takes the 278 of
  // space while 66 keeps its own 667.
  struct {
    const char *name;
    LymObj dict;
    std::map<int, QSInt16> want;
  } cases[] = {
      {"Helvetica", StdFont("Helvetica"), {{32, 278}, {65, 667}, {39, 222}, {128, 0}}},
      {"Helvetica WinAnsi", StdFont("Helvetica", winAnsi), {{39, 191}, {96, 333}, {128, 350}, {233, 556}}},
      {"Differences [65 /space]", StdFont("Helvetica", differences), {{65, 278}, {66, 667}}},
      {"Courier", StdFont("Courier-Bold", winAnsi), {{0, 600}, {65, 600}, {255, 600}}},
      {"Arial,Bold", StdFont("Arial,Bold"), {{32, 278}, {65, 722}, {105, 278}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QSInt16> w = Widths(Font(c.dict));
    for (const auto &[code, width] : c.want) EXPECT_EQ(w[code], width) << "code " << code;
  }
  // Compares all 256 codes, where the table above samples a few: the alias must give the same
  // widths as the font it stands for.
  EXPECT_EQ(Widths(Font(StdFont("Arial,Bold"))), Widths(Font(StdFont("Helvetica-Bold"))));
  // A font that is not standard needs Widths.
  for (const char *base : {"Frutiger", "helvetica"}) Widths(Font(StdFont(base)), QSErrBadParm);
  // Without BaseFont there is no name to look up, so this fails like an unknown name. The
  // lower-case "helvetica" above shows that the lookup heeds case.
  Widths(Font(Dict({{"Subtype", N("Type1")}})), QSErrBadParm);
}

TEST_F(PDEFontTest, Attributes) {
  // Used by both the TrueType and the Type 3 font below. ItalicAngle is -12.25 in 16.16 and is
  // expected as -12. FontBBox runs left, bottom, right, top, whereas the comparisons list left,
  // top, right, bottom.
  LymObj descriptor = Dict({{"Flags", I(4)},
                            {"FontBBox", Ints({-50, -200, 1100, 900})},
                            {"ItalicAngle", LymFixedNew(doc, 0, -12 * 65536 - 0x4000)},
                            {"CapHeight", I(700)},
                            {"StemV", I(80)},
                            {"Ascent", I(100000)},
                            {"MissingWidth", I(250)}});
  // This must stay the first font the test makes, because the buffer checks further down read it
  // again as fonts[0].
  PDEFontAttrs helv = Attrs(Font(StdFont("Helvetica", N("WinAnsiEncoding"))));
  EXPECT_EQ(S(helv.name), "Helvetica");
  EXPECT_EQ(S(helv.type), "Type1");
  EXPECT_EQ(S(helv.encoding), "WinAnsiEncoding");
  EXPECT_EQ(helv.flags, 0x30u);
  EXPECT_EQ(S(helv.charSet), "Roman");
  EXPECT_EQ((std::vector<QSInt32>{helv.left, helv.top, helv.right, helv.bottom}),
            (std::vector<QSInt32>{-166, 931, 1000, -225}));
  EXPECT_EQ(helv.capHeight, 718);

  PDEFontAttrs bold = Attrs(Font(StdFont("Arial,Bold")));
  PDEFontAttrs real = Attrs(Font(StdFont("Helvetica-Bold")));
  // The two names differ by design. They are cleared so that the rest of both records can be
  // compared byte for byte.
  bold.name = real.name = 0;
  EXPECT_EQ(std::memcmp(&bold, &real, sizeof bold), 0) << "Arial,Bold has Helvetica-Bold's metrics";

  PDEFontAttrs sym = Attrs(Font(Dict({{"Subtype", N("TrueType")},
                                      {"BaseFont", N("Symbolic")},
                                      {"Encoding", Dict({{"Differences", Ints({})}}, false)},
                                      {"FontDescriptor", descriptor}})));
  EXPECT_EQ(sym.flags, 4u);
  EXPECT_EQ(sym.charSet, QSAtomNull);
  EXPECT_EQ(sym.encoding, QSAtomNull) << "an encoding dictionary has no name";
  EXPECT_EQ((std::vector<QSInt32>{sym.left, sym.top, sym.right, sym.bottom}),
            (std::vector<QSInt32>{-50, 900, 1100, -200}));
  EXPECT_EQ(sym.italicAngle, -12);
  EXPECT_EQ(sym.capHeight, 700);
  EXPECT_EQ(sym.stemV, 80);
  EXPECT_EQ(sym.ascent, 32767) << "a value past 16 bits saturates";
  EXPECT_EQ(sym.missingWidth, 250);
  EXPECT_EQ(sym.xHeight, 0);

  // Its own FontBBox differs from the descriptor's, so the result shows which of the two was read.
  // The name comes from Name, as there is no BaseFont.
  PDEFont t3 = Font(Dict({{"Subtype", N("Type3")},
                          {"Name", N("F3")},
                          {"FontBBox", Ints({0, -10, 750, 800})},
                          {"FontDescriptor", descriptor}}));
  PDEFontAttrs a3 = Attrs(t3);
  EXPECT_EQ(S(a3.name), "F3");
  EXPECT_EQ(a3.flags, 0u) << "a Type 3 font's descriptor is not read";
  EXPECT_EQ((std::vector<QSInt32>{a3.left, a3.top, a3.right, a3.bottom}), (std::vector<QSInt32>{0, 800, 750, -10}));

  // The buffer takes what it holds; past the record it is zeroed.
  std::vector<unsigned char> buf(70, 0xAA);
  // Six bytes end in the middle of the record. The seventh must keep its 0xAA, which shows that
  // the given size is a hard limit.
  PDEFontGetAttrs(fonts[0], buf.data(), 6);
  EXPECT_EQ(std::memcmp(buf.data(), &helv, 6), 0);
  EXPECT_EQ(buf[6], 0xAA);
  // The record takes 52 of the 70 bytes, so the last 18 must be zeroed.
  PDEFontGetAttrs(fonts[0], buf.data(), 70);
  EXPECT_EQ(std::memcmp(buf.data(), &helv, sizeof helv), 0);
  for (size_t i = sizeof helv; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0) << i;
  // Other tests pass 52 as a plain number, so a change to the record has to be carried over to
  // them.
  EXPECT_EQ(sizeof(PDEFontAttrs), 52u);

  Attrs(Font(StdFont("Frutiger")), QSErrBadParm);
  // Helvetica is a known name, but without a Subtype the type cannot be filled in, and the call
  // must raise an error all the same.
  Attrs(Font(Dict({{"BaseFont", N("Helvetica")}})), LymErrNeedName);
}

TEST_F(PDEFontTest, TheWidthCacheKeepsEightTablesAndDropsOneAtRandom) {
  // A fixed seed makes the random choice of the dropped table the same on each run.
  PDERandSetState(1);
  std::vector<LymObj> widths;
  std::vector<PDEFont> nine;
  for (int i = 0; i < 9; ++i) {
    // Width 100 + i tells the tables apart: the nine fonts share their name and code range and
    // differ only in their dictionary and this number.
    widths.push_back(Ints({100 + i}));
    nine.push_back(Font(Dict({{"Subtype", N("Type1")},
                              {"BaseFont", N("Custom")},
                              {"FirstChar", I(65)},
                              {"LastChar", I(65)},
                              {"Widths", widths.back()}})));
    EXPECT_EQ(Widths(nine.back())[65], 100 + i);
  }
  EXPECT_EQ(PDEFontCachedWidths(), 8);
  // Changed dictionaries show which tables come from the cache: only the
  // evicted one is read again.
  for (int i = 0; i < 9; ++i) LymArrayPutElem(widths[i], 0, I(900 + i));
  // Counts tables that had to be read again. This may exceed one: rereading the dropped font puts
  // its table back and pushes out another, which may belong to a font the loop has yet to reach.
  int fresh = 0;
  for (int i = 0; i < 9; ++i) {
    const QSInt16 w = Widths(nine[i])[65];
    EXPECT_TRUE(w == 100 + i || w == 900 + i) << w;
    fresh += w == 900 + i;
  }
  EXPECT_GE(fresh, 1);
  EXPECT_EQ(PDEFontCachedWidths(), 8);
  // A table of another document goes when that document's cache does.
  LymDoc other = LymDocNew(0);
  // The new table needs room in the full cache, so it replaces one of the eight. When its
  // document's cache closes it goes as well, which leaves 7.
  LymObj d = LymDictNew(other, 1, 2);
  LymDictPutValue(d, A("Subtype"), LymNameNew(other, 0, A("Type1")));
  LymDictPutValue(d, A("BaseFont"), LymNameNew(other, 0, A("Courier")));
  PDEFont f = PDEFontCreateFromLymObj(&d);
  EXPECT_EQ(Widths(f)[32], 600);
  // This font is kept out of the fixture's list, because it has to be released before the cache of
  // its own document closes.
  PDERelease(f);
  PDEResCacheCloseDoc(other);
  EXPECT_EQ(PDEFontCachedWidths(), 7);
}

TEST_F(PDEFontTest, OneObjectPerDictionaryAndKindChecks) {
  LymObj d = StdFont("Times-Roman");
  PDEFont a = Font(d);
  PDEFont b = Font(d);
  EXPECT_EQ(a, b);
  // The second request found the object made by the first and added a reference, instead of
  // building another font for the same dictionary.
  EXPECT_EQ(a->refCount, 2u);
  LymObj got;
  PDEFontGetLymObj(a, &got);
  EXPECT_TRUE(LymObjEqual(got, d));
  EXPECT_TRUE(LymObjEqual(PDEObjectGetLymObj(a), d));

  // A real object of another kind. The font calls must refuse it by its kind and not only refuse
  // null.
  PDEClip clip = PDEClipCreate();
  QSInt16 w[256];
  LymObj name = N("Helvetica");
  for (PDEObject wrong : {static_cast<PDEObject>(nullptr), clip}) {
    EXPECT_EQ(Raised([&] { PDEFontGetWidths(wrong, w); }), QSErrBadParm);
    EXPECT_EQ(Raised([&] { PDEFontGetAttrs(wrong, w, 52); }), QSErrBadParm);
    EXPECT_EQ(Raised([&] { PDEFontGetLymObj(wrong, &got); }), QSErrBadParm);
  }
  EXPECT_EQ(Raised([&] { PDEFontCreateFromLymObj(&name); }), QSErrBadParm);
  EXPECT_EQ(Raised([&] { PDEFontCreateFromLymObj(nullptr); }), QSErrBadParm);
  PDERelease(clip);
}

// The keys of a dictionary made by PDEFontCreate, as "key=value" texts.
std::string Show(LymObj v) {
  // Dictionaries and streams are named but not entered, so an expected "<<>>" proves only that a
  // dictionary is there. Arrays are shown through recursion, with single spaces between the items.
  switch (LymObjGetType(v)) {
    case LymTypeNull: return "null";
    case LymTypeInteger: return std::to_string(LymIntegerGetValue(v));
    case LymTypeName: return "/" + S(LymNameGetAtom(v));
    case LymTypeArray: {
      std::string s = "[";
      for (QSInt32 i = 0, n = LymArrayGetLength(v); i < n; ++i) s += (i ? " " : "") + Show(LymArrayGetElem(v, i));
      return s + "]";
    }
    case LymTypeDict: return "<<>>";
    case LymTypeStream: return "stream";
    default: return "?";
  }
}

TEST_F(PDEFontTest, CreateWritesTheDictionaryTheRecordAsksFor) {
  // The box edges here are 16.16, unlike the plain numbers that PDEFontGetAttrs returns. A top of
  // 931.5 becomes 932, and the largest value becomes 32768.
  PDEFontAttrs attrs = {};
  attrs.type = A("TrueType");
  attrs.flags = 0x20;
  attrs.left = -166 * 65536 - 0x6000;  // 16.16: rounds to -166
  attrs.bottom = -225 * 65536;
  attrs.right = 0x7FFFFFFF;  // the largest value rounds without overflow
  attrs.top = 931 * 65536 + 0x8000;
  attrs.capHeight = 718;
  attrs.ascent = 718;
  attrs.descent = -207;
  attrs.stemV = 88;
  attrs.xHeight = 523;
  attrs.missingWidth = 250;
  // Three widths for codes 32 to 34, the range passed in each row below.
  const QSInt16 widths[] = {278, 278, 355};
  // A null entry means the code has no name. Codes 67 to 69 are such a gap, so Differences must
  // start a new run: [65 /A /B 70 /F].
  const char *glyphs[256] = {};
  glyphs[65] = "A";
  glyphs[66] = "B";
  glyphs[70] = "F";
  // The standard name gets neither widths nor a descriptor even though widths are passed in, while
  // the alias Arial,Bold does get a descriptor.
  struct {
    const char *name;
    const char *font;
    bool withWidths, withGlyphs;
    const char *base;
    std::map<std::string, std::string> want;  // key -> shown value; "" absent
  } cases[] = {
      {"standard name",
       "Helvetica",
       true,
       false,
       nullptr,
       {{"Widths", ""}, {"FontDescriptor", ""}, {"Encoding", ""}, {"BaseFont", "/Helvetica"}}},
      {"Arial",
       "Arial",
       true,
       false,
       "WinAnsiEncoding",
       {{"FirstChar", "32"},
        {"LastChar", "34"},
        {"Widths", "[278 278 355]"},
        {"Encoding", "/WinAnsiEncoding"},
        {"Type", "/Font"},
        {"Subtype", "/TrueType"}}},
      {"glyph names",
       "Arial",
       false,
       true,
       nullptr,
       {{"Widths", ""}, {"Differences", "[65 /A /B 70 /F]"}, {"BaseEncoding", ""}}},
      {"glyph names on a base",
       "Helvetica",
       false,
       true,
       "WinAnsiEncoding",
       {{"Differences", "[65 /A /B 70 /F]"}, {"BaseEncoding", "/WinAnsiEncoding"}}},
      {"alias name", "Arial,Bold", false, false, nullptr, {{"FontDescriptor", "<<>>"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    attrs.name = A(c.font);
    PDEFont f = PDEFontCreate(&attrs, sizeof attrs, 32, 34, c.withWidths ? widths : nullptr,
                              c.withGlyphs ? glyphs : nullptr, c.base ? A(c.base) : QSAtomNull, nullptr, 0, 0, 0);
    // Joins the fixture's list in row order, so the Arial row can be found as fonts[1] after the
    // loop.
    fonts.push_back(f);
    LymObj d = PDEObjectGetLymObj(f);
    EXPECT_TRUE(LymObjIsIndirect(d));
    // New fonts are made in the scratch document and entered in its cache, so a later lookup by
    // dictionary finds the same object.
    EXPECT_EQ(PDEResCacheGetObject(PDEScratchDoc(), d), f);
    LymObj enc = LymDictGetValue(d, A("Encoding"));
    for (const auto &[key, value] : c.want) {
      // Differences and BaseEncoding are entries of the encoding dictionary, the other keys of the
      // font itself. When Encoding is a name or absent, the lookup yields null instead of reading
      // a dictionary that is not there.
      LymObj from = (key == "Differences" || key == "BaseEncoding") ? enc : d;
      LymObj v = LymObjGetType(from) == LymTypeDict ? LymDictGetValue(from, A(key.c_str())) : LymObjGetNull();
      // An empty expected text stands for an absent key, which reads back as null.
      EXPECT_EQ(value.empty() ? "null" : value, Show(v)) << key;
    }
    if (c.withGlyphs) {
      EXPECT_TRUE(LymObjIsIndirect(enc));
    }
  }
  // The descriptor of a font that is not standard.
  LymObj fd = LymDictGetValue(PDEObjectGetLymObj(fonts[1]), A("FontDescriptor"));
  ASSERT_TRUE(LymObjIsIndirect(fd));
  // ItalicAngle is written even though it is 0, while StemH and Leading, which the record never
  // sets, are left out. MissingWidth is absent although the record gives 250.
  const std::map<std::string, std::string> want = {{"Type", "/FontDescriptor"},
                                                   {"FontName", "/Arial"},
                                                   {"FontBBox", "[-166 -225 32768 932]"},
                                                   {"Flags", "32"},
                                                   {"CapHeight", "718"},
                                                   {"Ascent", "718"},
                                                   {"Descent", "-207"},
                                                   {"StemV", "88"},
                                                   {"ItalicAngle", "0"},
                                                   {"XHeight", "523"},
                                                   {"StemH", "null"},
                                                   {"MissingWidth", "null"},
                                                   {"Leading", "null"},
                                                   {"FontFile", "null"}};
  for (const auto &[key, value] : want) EXPECT_EQ(Show(LymDictGetValue(fd, A(key.c_str()))), value) << key;
  // The new font reads back as it was made.
  EXPECT_EQ(Widths(fonts[1])[33], 278);
  EXPECT_EQ(Widths(fonts[1])[34], 355);
  PDEFontAttrs back = Attrs(fonts[1]);
  // The box keeps 32768, one more than a 16-bit field can hold. Box edges are therefore not
  // saturated as the ascent is in the attributes test.
  EXPECT_EQ(back.right, 32768);
  EXPECT_EQ(back.xHeight, 523);
  EXPECT_EQ(S(back.charSet), "Roman");
  // Codes out of order are refused when widths are given.
  EXPECT_EQ(Raised([&] { PDEFontCreate(&attrs, sizeof attrs, 40, 30, widths, nullptr, QSAtomNull, nullptr, 0, 0, 0); }),
            QSErrBadParm);
  // Without a record there is nothing to build from, so the call is refused even though no widths
  // are given.
  EXPECT_EQ(Raised([&] { PDEFontCreate(nullptr, 52, 0, 0, nullptr, nullptr, QSAtomNull, nullptr, 0, 0, 0); }),
            QSErrBadParm);
}

TEST_F(PDEFontTest, FontFileAndCopiesIntoAnotherDocument) {
  PDEFontAttrs attrs = {};
  attrs.name = A("Quill");
  attrs.type = A("Type1");
  attrs.flags = 0x20;
  const std::string program = "%!FontType1-1.0: Quill\n not a real program";
  QSStream file = QSMemStreamOpen(program.data(), (QSInt32)program.size());
  const QSInt16 widths[] = {500};
  const char *glyphs[256] = {};
  glyphs[65] = "A";
  // The last three numbers are the lengths of the program's parts. The zero in the middle must
  // leave Length2 out, while 7 is written to Length3 as given.
  PDEFont f = PDEFontCreate(&attrs, sizeof attrs, 65, 65, widths, glyphs, A("WinAnsiEncoding"), file,
                            (QSInt32)program.size(), 0, 7);
  // The stream is closed before anything reads the font file back, so PDEFontCreate must have
  // taken the bytes by now.
  QSStreamClose(file);
  fonts.push_back(f);
  LymObj fd = LymDictGetValue(PDEObjectGetLymObj(f), A("FontDescriptor"));
  LymObj ff = LymDictGetValue(fd, A("FontFile"));
  ASSERT_EQ(LymObjGetType(ff), LymTypeStream);
  LymObj ffDict = LymStreamGetDict(ff);
  EXPECT_EQ(Show(LymDictGetValue(ffDict, A("Length1"))), std::to_string(program.size()));
  EXPECT_EQ(Show(LymDictGetValue(ffDict, A("Length2"))), "null");
  EXPECT_EQ(Show(LymDictGetValue(ffDict, A("Length3"))), "7");

  // Into doc: twice the same copy, its descriptor and font file once.
  LymObj c1 = PDEObjectGetLymObjInDoc(f, doc);
  LymObj c2 = PDEObjectGetLymObjInDoc(f, doc);
  // The second request must find the first copy. A fresh copy per request would repeat the font
  // file each time a font is used.
  EXPECT_TRUE(LymObjEqual(c1, c2));
  EXPECT_EQ(LymObjGetDoc(c1), doc);
  // The copy has to be complete: descriptor, font file and encoding must belong to doc. A
  // reference left pointing into the scratch document would break once that document closes.
  LymObj cfd = LymDictGetValue(c1, A("FontDescriptor"));
  EXPECT_EQ(LymObjGetDoc(cfd), doc);
  LymObj cff = LymDictGetValue(cfd, A("FontFile"));
  ASSERT_EQ(LymObjGetType(cff), LymTypeStream);
  EXPECT_EQ(LymObjGetDoc(cff), doc);
  QSStream data = LymStreamOpenData(cff, 2);
  // The buffer is larger than the program, so surplus bytes in the copied stream would show up as
  // well as missing ones.
  std::string bytes(200, '\0');
  bytes.resize((size_t)QSStreamRead(bytes.data(), 1, (QSInt32)bytes.size(), data));
  QSStreamClose(data);
  EXPECT_EQ(bytes, program);
  EXPECT_EQ(Show(LymDictGetValue(c1, A("Widths"))), "[500]");
  LymObj cenc = LymDictGetValue(c1, A("Encoding"));
  EXPECT_EQ(LymObjGetDoc(cenc), doc);
  EXPECT_EQ(Show(LymDictGetValue(cenc, A("Differences"))), "[65 /A]");
  EXPECT_EQ(Show(LymDictGetValue(cenc, A("BaseEncoding"))), "/WinAnsiEncoding");
}

// Fonts of files real producers wrote: every font of the first page read
// into a font object, its attributes and widths compared with what qpdf
// reads in the file.
struct Facts {
  // Values are kept as the script prints them: names without the slash, numbers rounded, boxes
  // joined by commas. An Encoding that is a dictionary gets no key, which agrees with the
  // attributes giving it no name.
  std::map<std::string, std::string> keys;  // Subtype, BaseFont, Name, Encoding, Flags, ...
  std::vector<QSInt32> widths;              // FirstChar.. LastChar
};

// The system's interpreter, which has cairo.
std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Pipes qpdf's JSON through the script, which prints one line per font: the object number, then
// key=value words. CIDFont dictionaries are skipped, because they hang below a Type0 font and are
// not listed among the page's fonts. The result is keyed by object number, so it can be matched
// with the page's resources.
std::map<int, Facts> FontFacts(const std::string &pdf) {
  // qpdf reads the file; a short script lists each font dictionary.
  const std::string script =
      "import json,sys\n"
      "objs=json.load(sys.stdin)['qpdf'][1]\n"
      "def val(v):\n"
      "  if isinstance(v,str) and v.endswith(' R'): return objs.get('obj:'+v,{}).get('value')\n"
      "  return v\n"
      "for k,o in objs.items():\n"
      "  d=o.get('value')\n"
      "  if not isinstance(d,dict) or d.get('/Type')!='/Font': continue\n"
      "  if str(d.get('/Subtype')).startswith('/CIDFont'): continue\n"
      "  out=[k.split(':')[1].split()[0]]\n"
      "  fd=val(d.get('/FontDescriptor')) or {}\n"
      "  for key in ['/Subtype','/BaseFont','/Name','/Encoding','/FirstChar','/LastChar']:\n"
      "    v=val(d.get(key))\n"
      "    if isinstance(v,(str,int)): out.append(key[1:]+'='+str(v).lstrip('/'))\n"
      "  for key in ['/Flags','/CapHeight','/Ascent','/Descent','/StemV','/ItalicAngle']:\n"
      "    v=val(fd.get(key))\n"
      "    if isinstance(v,(int,float)): out.append(key[1:]+'='+str(int(round(v))))\n"
      "  box=val(d.get('/FontBBox')) if d.get('/Subtype')=='/Type3' else val(fd.get('/FontBBox'))\n"
      "  if box: out.append('FontBBox='+','.join(str(int(round(val(x)))) for x in box))\n"
      "  w=val(d.get('/Widths'))\n"
      "  if w is not None: out.append('W='+','.join(str(int(round(val(x)))) for x in w))\n"
      "  print(' '.join(out))\n";
  // The folder has to outlive the command below, which runs the script from it.
  qstest::TempFolder dir("pdefontfacts");
  const std::string py = dir.Write("facts.py", script);
  std::string out = qstest::CommandOutput("qpdf --json=2 --json-key=qpdf " + qstest::ShellQuote(pdf) + " | " +
                                          Python() + " " + qstest::ShellQuote(py));
  std::map<int, Facts> facts;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int number = 0;
    words >> number;
    Facts &f = facts[number];
    std::string word;
    while (words >> word) {
      // The split is at the first equals sign, so a value may contain others. A value with a space
      // would fall apart, since words end at white space.
      const size_t eq = word.find('=');
      const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      // Widths go into a number list of their own, to be indexed from FirstChar. The other values
      // stay text.
      if (key == "W") {
        std::istringstream list(value);
        std::string item;
        while (std::getline(list, item, ',')) f.widths.push_back(std::stoi(item));
      } else {
        f.keys[key] = value;
      }
    }
  }
  return facts;
}

TEST_F(PDEFontTest, FontsOfFilesRealProducersWrote) {
  // The tools run as separate programs, so the test is limited to native builds and requires each
  // of them by name.
  QS_NATIVE_ONLY("gs, cairo, LibreOffice and qpdf");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("python3");
  QS_REQUIRE_TOOL("soffice");
  QS_REQUIRE_TOOL("pdffonts");
  QS_REQUIRE_TOOL("pdftoppm");
  qstest::TempFolder dir("pdefont");
  // Two standard fonts and a hand-made Type 3 font with two glyphs, so that one file covers fonts
  // with and without a FontBBox of their own.
  dir.Write("t1.ps",
            "%!PS\n/Times-Roman findfont 24 scalefont setfont 72 700 moveto (Type one, WAVE!) show\n"
            "/Helvetica-Bold findfont 18 scalefont setfont 72 650 moveto (Bold text) show\n"
            "/T3 << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -20 700 800]\n"
            "/Encoding 256 array dup 65 /box put dup 66 /bar put\n"
            "/BuildGlyph {exch pop /box eq {600 0 0 0 600 700 setcachedevice 0 0 600 700 rectfill}\n"
            "{300 0 0 -20 300 800 setcachedevice 100 -20 100 820 rectfill} ifelse} bind\n"
            "/BuildChar {1 index /Encoding get exch get 1 index /BuildGlyph get exec} bind >> definefont pop\n"
            "/T3 findfont 30 scalefont setfont 72 600 moveto (ABBA) show showpage\n");
  // The second face draws Japanese text together with Latin letters, which takes the file beyond
  // single-byte fonts.
  dir.Write("draw_cairo.py",
            "import cairo,sys\n"
            "s=cairo.PDFSurface(sys.argv[1],300,200); c=cairo.Context(s)\n"
            "c.select_font_face('Liberation Sans'); c.set_font_size(20); c.move_to(20,50); c.show_text('Cairo text')\n"
            "c.select_font_face('IPAGothic'); c.move_to(20,100); c.show_text('\\u65e5\\u672c\\u8a9e text')\n"
            "c.show_page()\n");
  dir.Write("lo.txt", "Office text, plain.\n");
  const std::string gsPdf = dir / "t1.pdf", cairoPdf = dir / "cairo.pdf";
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + qstest::ShellQuote(gsPdf) + " " +
                               qstest::ShellQuote(dir / "t1.ps")),
            0);
  std::string said;
  // The output is captured so that a missing module or font is named in the failure message.
  ASSERT_EQ(qstest::RunCommand(
                Python() + " " + qstest::ShellQuote(dir / "draw_cairo.py") + " " + qstest::ShellQuote(cairoPdf), &said),
            0)
      << said;
  // A profile inside the temporary folder keeps the conversion apart from the user's own settings
  // and from an office instance that is already running.
  ASSERT_EQ(qstest::RunCommand("soffice -env:UserInstallation=file://" + dir.dir() +
                               "/profile --headless --convert-to pdf --outdir " + qstest::ShellQuote(dir.dir()) + " " +
                               qstest::ShellQuote(dir / "lo.txt") + " >/dev/null 2>&1"),
            0);
  // Counts the kinds of font met in the three files, so that the end of the test can tell whether
  // each kind was really exercised.
  std::map<std::string, int> subtypes;
  for (const std::string &pdf : {gsPdf, cairoPdf, dir / "lo.pdf"}) {
    SCOPED_TRACE(pdf);
    std::map<int, Facts> facts = FontFacts(pdf);
    ASSERT_FALSE(facts.empty());
    QSPathName p = QSPathFromCString(pdf.c_str());
    PDDoc pd = PDDocOpen(p, nullptr, nullptr, 0);
    QSFileSysReleasePath(nullptr, p);
    ASSERT_TRUE(pd);
    LymDoc ld = PDDocGetLymDoc(pd);
    PDPage page = PDDocAcquirePage(pd, 0);
    // Fetched before the page is altered: the Font key is removed further down, but this
    // dictionary is still walked afterwards.
    LymObj resources = LymDictGetValue(LymDictGetValue(PDPageGetLymObj(page), A("Resources")), A("Font"));
    // Keyed by object number, the one thing qpdf's report and the open document have in common for
    // a font.
    std::map<int, LymObj> byNumber;
    LymObjEnum(
        resources,
        [](LymObj, LymObj value, void *data) -> QSBool {
          (*static_cast<std::map<int, LymObj> *>(data))[LymObjGetNumber(value)] = value;
          return true;
        },
        &byNumber);
    // Each file has a single page, so the fonts in the file and those in the page's resources
    // should be the same set.
    EXPECT_EQ(byNumber.size(), facts.size());
    // The page rebuilt in a new document with copies of its fonts.
    PDDoc dst = PDDocCreate();
    // The size is provisional, as the source's MediaBox replaces it below.
    PDPage dstPage = PDDocCreatePage(dst, -1, QSFixedRect{0, 792 << 16, 612 << 16, 0});
    LymDoc target = PDDocGetLymDoc(dst);
    LymObj srcDict = PDPageGetLymObj(page), dstDict = PDPageGetLymObj(dstPage);
    // The source's other resources are copied as they are (its fonts left out first).
    LymObj srcResources = LymDictGetValue(srcDict, A("Resources"));
    // Without this the deep copy would bring the fonts along by itself, and the font objects would
    // not be tested. The change stays in memory, since the source is not saved.
    LymDictRemoveKey(srcResources, A("Font"));
    LymObj dstResources = PDECopyLymObjDeep(target, srcResources, 0);
    LymObj dstFonts = LymDictNew(target, 0, 4);
    // The callback captures nothing, so the target document and its font dictionary travel
    // together through one pointer.
    std::pair<LymDoc, LymObj> into(target, dstFonts);
    LymObjEnum(
        resources,
        [](LymObj key, LymObj value, void *data) -> QSBool {
          auto *to = static_cast<std::pair<LymDoc, LymObj> *>(data);
          // Each font goes through a font object and is copied by it under its old resource name,
          // which the copied page contents still use. The object can be released at once, as the
          // copy belongs to the target.
          PDEFont f = PDEFontCreateFromLymObj(&value);
          LymDictPutValue(to->second, LymNameGetAtom(key), PDEObjectGetLymObjInDoc(f, to->first));
          PDERelease(f);
          return true;
        },
        &into);
    LymDictPutValue(dstResources, A("Font"), dstFonts);
    LymDictPutValue(dstDict, A("Resources"), dstResources);
    for (const char *key : {"Contents", "MediaBox"})
      LymDictPutValue(dstDict, A(key), PDECopyLymObjDeep(target, LymDictGetValue(srcDict, A(key)), 0));
    // Both pages are released before the save and before their documents are closed.
    PDPageRelease(dstPage);
    PDPageRelease(page);
    const std::string copied = pdf + ".copy.pdf";
    QSPathName out = QSPathFromCString(copied.c_str());
    PDDocSave(dst, PDSaveFull, out, nullptr, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, out);
    // The cache entries refer to objects of this document, so they are dropped before it closes.
    PDEResCacheDrop(target);
    PDDocClose(dst);
    EXPECT_TRUE(qstest::QpdfAccepts(copied));
    // The last 12 characters of each line are cut because the object numbers stand there, and
    // these change in the copy. A shorter line becomes empty.
    auto fontList = [](const std::string &f) {
      // Name, type, encoding, embedded, subset: all but the object numbers.
      std::string out, line;
      std::istringstream lines(qstest::CommandOutput("pdffonts " + qstest::ShellQuote(f)));
      while (std::getline(lines, line)) out += line.substr(0, line.size() > 12 ? line.size() - 12 : 0) + "\n";
      return out;
    };
    EXPECT_EQ(fontList(copied), fontList(pdf));
    auto pixels = [](const std::string &f) { return qstest::CommandOutput("pdftoppm -r 40 " + qstest::ShellQuote(f)); };
    const std::string drawn = pixels(pdf);
    // Two failed runs would yield equal empty output. The size check makes sure that something was
    // drawn before the pictures are compared.
    EXPECT_GT(drawn.size(), 1000u);
    EXPECT_TRUE(drawn == pixels(copied)) << "the page with copied fonts draws differently";
    for (const auto &[number, f] : facts) {
      SCOPED_TRACE("object " + std::to_string(number) + " " + f.keys.at("Subtype"));
      ++subtypes[f.keys.at("Subtype")];
      if (!byNumber.count(number)) {
        // Recorded without ending the test, so the remaining fonts are still checked. Going on
        // with this one would look up a dictionary the map lacks.
        ADD_FAILURE() << "not among the page's fonts";
        continue;
      }
      LymObj dict = byNumber[number];
      PDEFont font = PDEFontCreateFromLymObj(&dict);
      const bool type0 = f.keys.at("Subtype") == "Type0";
      PDEFontAttrs a = {};
      // The error is kept and judged afterwards, because a Type0 font is expected to fail where
      // the other kinds must succeed.
      QSErrorCode err = Raised([&] { PDEFontGetAttrs(font, &a, sizeof a); });
      if (type0) {
        // No descriptor of its own and not a standard name.
        EXPECT_EQ(err, QSErrBadParm);
      } else {
        EXPECT_EQ(err, 0u);
        EXPECT_EQ(S(a.type), f.keys.at("Subtype"));
        auto text = [&](const char *k) { return f.keys.count(k) ? f.keys.at(k) : "-"; };
        // A Type 3 font goes by its Name entry, the others by BaseFont. Both sides show "-" when
        // there is none.
        EXPECT_EQ(S(a.name), text(a.type == A("Type3") ? "Name" : "BaseFont"));
        EXPECT_EQ(S(a.encoding), text("Encoding"));
        if (!f.keys.count("FontBBox")) {
          // A standard font the producer did not embed: the built-in metrics.
          PDEStdFontMetrics m;
          EXPECT_TRUE(PDEStdFontGetMetrics(a.name, &m));
          EXPECT_EQ(a.flags, m.flags);
          EXPECT_EQ((std::vector<QSInt32>{a.left, a.top, a.right, a.bottom}),
                    (std::vector<QSInt32>{m.box[0], m.box[1], m.box[2], m.box[3]}));
          EXPECT_EQ(a.capHeight, m.more[3]);
        } else {
          // A number missing from the descriptor is expected as 0 in the record, so the default
          // here is "0" and not the "-" used for names.
          auto num = [&](const char *k) { return f.keys.count(k) ? f.keys.at(k) : "0"; };
          EXPECT_EQ(std::to_string(a.flags), num("Flags"));
          EXPECT_EQ(std::to_string(a.capHeight), num("CapHeight"));
          EXPECT_EQ(std::to_string(a.ascent), num("Ascent"));
          EXPECT_EQ(std::to_string(a.descent), num("Descent"));
          EXPECT_EQ(std::to_string(a.italicAngle), num("ItalicAngle"));
          // Put together in the order of the PDF array, left, bottom, right, top, which differs
          // from the field order in the lists above.
          EXPECT_EQ(std::to_string(a.left) + "," + std::to_string(a.bottom) + "," + std::to_string(a.right) + "," +
                        std::to_string(a.top),
                    text("FontBBox"));
        }
      }
      std::vector<QSInt16> w(256, -1);
      err = Raised([&] { PDEFontGetWidths(font, w.data()); });
      if (f.widths.empty() && !type0) {
        EXPECT_EQ(err, 0u);
        // Filled with -2 where w has -1, so a code that neither call writes counts as a difference
        // and not as a match.
        std::vector<QSInt16> builtIn(256, -2);
        PDEStdFontGetWidths(a.name, LymDictGetValue(dict, A("Encoding")), builtIn.data());
        EXPECT_EQ(w, builtIn);
      } else if (f.widths.empty()) {
        EXPECT_EQ(err, QSErrBadParm);
      } else {
        EXPECT_EQ(err, 0u);
        const int first = std::stoi(f.keys.count("FirstChar") ? f.keys.at("FirstChar") : "-1");
        // First checks that the file agrees with itself: LastChar - FirstChar + 1 must equal the
        // number of widths, or the comparison by code below would mean little.
        EXPECT_EQ(std::stoi(f.keys.count("LastChar") ? f.keys.at("LastChar") : "-1") - first + 1, (int)f.widths.size());
        for (int c = 0; c < 256; ++c) {
          // With FirstChar 32 and three widths, codes 32 to 34 take entries 0 to 2 and the others
          // must be 0.
          const int want = c >= first && c < first + (int)f.widths.size() ? f.widths[c - first] : 0;
          EXPECT_EQ(w[c], want) << "code " << c;
        }
      }
      // Released here and not through the fixture's list, because the source document closes at
      // the end of this round, long before TearDown.
      PDERelease(font);
    }
    PDEResCacheDrop(ld);
    PDDocClose(pd);
  }
  // Guards against an empty success: if a producer changed its output and a kind no longer
  // appeared, the checks above would pass without having tested it.
  for (const char *kind : {"Type1", "TrueType", "Type0", "Type3"}) EXPECT_GT(subtypes[kind], 0) << kind;
}

}  // namespace
