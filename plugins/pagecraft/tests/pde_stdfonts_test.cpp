// The standard fonts' built-in metrics: the loader, the names, the blocks
// against the AFM files they are made from, and widths by encoding.
#include "pde_stdfonts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pc_test_host.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_test_tools.h"

namespace {

QSAtom A(const char *text) { return QSAtomFromString(text); }

// The helpers below make their objects in doc, which is opened after the base set-up and closed
// before the base tear-down, so it never outlives the host it was opened in.
class PDEStdFonts : public pctest::PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    doc = LymDocNew(0);
  }
  void TearDown() override {
    LymDocClose(doc);
    PageCraftTest::TearDown();
  }
  LymObj Name(const char *text) { return LymNameNew(doc, 0, A(text)); }
  // An Encoding dictionary with a Differences array of integers and names
  // ("65", "space", ...) and an optional BaseEncoding.
  LymObj Differences(std::vector<std::string> items, const char *base = nullptr) {
    LymObj dict = LymDictNew(doc, 0, 2);
    LymObj array = LymArrayNew(doc, 0, (QSInt32)items.size());
    // The first character decides what an item becomes: a digit makes an integer, anything else a
    // name. A glyph name that starts with a digit therefore can't be written in these lists, and
    // "-1" would become a name.
    for (const std::string &item : items) {
      LymObj e =
          (item[0] >= '0' && item[0] <= '9') ? LymIntegerNew(doc, 0, std::atoi(item.c_str())) : Name(item.c_str());
      // Putting at the current length appends, so the array keeps the order of the items, which is
      // what gives the names their codes.
      LymArrayPutElem(array, LymArrayGetLength(array), e);
    }
    LymDictPutValue(dict, A("Differences"), array);
    if (base) LymDictPutValue(dict, A("BaseEncoding"), Name(base));
    return dict;
  }
  // Runs the width lookup under QSTry, so that a raise becomes a failed expectation with the
  // font's name. The buffer starts at -1, a width no test here expects, so an entry the call left
  // unwritten shows up in the comparisons.
  std::vector<QSInt16> Widths(const char *font, LymObj encoding) {
    std::vector<QSInt16> w(256, -1);
    QSErrorCode err = QSTry([&] { PDEStdFontGetWidths(A(font), encoding, w.data()); });
    // EXPECT and not ASSERT: an ASSERT returns without a value, which a function returning a
    // vector can't do.
    EXPECT_EQ(err, 0u) << font;
    return w;
  }
  LymDoc doc = nullptr;
};

// The hash takes the characters in turn as h = h * 3 + character. For "space" that runs 115, 457,
// 1468, 4503, 13610; the empty name stays at 0.
TEST_F(PDEStdFonts, GlyphNameHashes) {
  struct {
    const char *name;
    QSUns16 hash;
  } cases[] = {{"space", 13610}, {"", 0}, {"a", 97}, {"ab", 97 * 3 + 98}};
  for (const auto &c : cases) EXPECT_EQ(PDEGlyphNameHash(c.name), c.hash) << c.name;
  // The sum wraps at 16 bits.
  std::string longName(40, 'z');
  // The expected value is reduced at each step, which gives the same remainder as reducing once at
  // the end. With 'z' = 122 the sum first passes 65535 at the seventh letter, so forty letters
  // wrap many times.
  QSUns32 h = 0;
  for (char ch : longName) h = (h * 3 + (unsigned char)ch) % 65536;
  EXPECT_EQ(PDEGlyphNameHash(longName.c_str()), h);
}

// The second argument of PDEFontIsStandard chooses the set: 0 accepts the base names alone, 1
// their aliases too. Case counts in both, in the style after the comma as well, so "Arial,Bold" is
// an alias and "Arial,bold" is not.
TEST_F(PDEStdFonts, StandardNamesWithAndWithoutAliases) {
  struct {
    const char *name;
    bool base, alias;
  } cases[] = {
      {"Helvetica", true, true},          {"ZapfDingbats", true, true},
      {"Times-BoldItalic", true, true},   {"Arial", false, true},
      {"Arial,Bold", false, true},        {"TimesNewRoman,BoldItalic", false, true},
      {"CourierNew,Italic", false, true}, {"helvetica", false, false},
      {"Arial,bold", false, false},       {"Times", false, false},
      {"Helvetica-Narrow", false, false}, {"", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PDEFontIsStandard(A(c.name), 0) != 0, c.base);
    EXPECT_EQ(PDEFontIsStandard(A(c.name), 1) != 0, c.alias);
  }
  // An atom value that comes from no string of this test must be answered with false, even with
  // aliases allowed.
  EXPECT_FALSE(PDEFontIsStandard((QSAtom)-1, 1));
}

// The type has to match exactly while the name may differ in case. A block is also looked for only
// within its type, so "Helvetica" isn't found among the GLYPHDATA blocks.
TEST_F(PDEStdFonts, BlocksAreFoundByTypeAndByNameWhateverItsCase) {
  struct {
    const char *type, *name;
    bool found;
  } cases[] = {
      {"RCDATA", "Helvetica", true},     {"RCDATA", "hELVETICA", true},  {"GLYPHDATA", "GlyphEncodeString", true},
      {"GLYPHDATA", "Helvetica", false}, {"rcdata", "Helvetica", false}, {"RCDATA", "Helvetica-Narrow", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.name);
    // Starting at -1 shows that a failed load writes 0 to the size and doesn't just leave it
    // alone.
    QSInt32 size = -1;
    char *block = PDELoadBuiltinData(c.type, c.name, &size);
    EXPECT_EQ(block != nullptr, c.found);
    if (!block) {
      EXPECT_EQ(size, 0);
      continue;
    }
    EXPECT_GT(size, 0);
    // The loader keeps one zero byte after the counted size, so the byte at block[size] may be
    // read and text at the end of a block is terminated.
    EXPECT_EQ(block[size], 0);
    // A loaded block belongs to the caller, who gives it back through the host's MemFree.
    PC_SUPPORT(MemFree, QSMemFree)(block);
  }
  QSInt32 size = 0;
  char *helvetica = PDELoadBuiltinData("RCDATA", "Helvetica", &size);
  ASSERT_NE(helvetica, nullptr);
  // The block opens with the font's name as a terminated string, so the raw pointer compares as
  // text.
  EXPECT_STREQ(helvetica, "Helvetica");
  // A header of 104 bytes and 303 entries of 4 bytes, a hash and a width each: 104 + 1212 = 1316.
  EXPECT_EQ(size, 104 + 4 * 303);
  PC_SUPPORT(MemFree, QSMemFree)(helvetica);
}

// The aliases in the table show that the metrics call resolves them as the width call does; the
// expected values are those of the standard font behind the alias.
TEST_F(PDEStdFonts, DescriptorValuesOfTheBlocks) {
  struct {
    const char *name;
    QSUns32 flags;
    QSInt32 box[4];
    QSInt16 more[11];
  } cases[] = {
      {"Helvetica", 0x30, {-166, 931, 1000, -225}, {0, 88, 88, 718, 523, 718, -207, 0, 0, 0, 0}},
      {"Arial,Bold", 0x30, {-170, 962, 1003, -228}, {0, 140, 140, 718, 532, 718, -207, 0, 0, 0, 0}},
      {"Courier-Oblique", 0x73, {-28, 805, 742, -250}, {0, 51, 51, 562, 426, 629, -157, 0, 0, 0, -12}},
      {"TimesNewRoman,BoldItalic", 0x72, {-200, 921, 996, -218}, {0, 121, 121, 669, 462, 699, -205, 0, 0, 0, -15}},
      {"ZapfDingbats", 0x14, {-1, 820, 981, -143}, {0, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PDEStdFontMetrics m;
    // The filler makes a field the call forgot read as 0x55 bytes. Without it a leftover zero
    // could pass for one of the many zeros expected in more.
    std::memset(&m, 0x55, sizeof m);
    ASSERT_TRUE(PDEStdFontGetMetrics(A(c.name), &m));
    EXPECT_EQ(m.flags, c.flags);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.box[i], c.box[i]) << i;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(m.more[i], c.more[i]) << i;
  }
  // An unknown font must return false and leave the caller's record as it was. The copy taken
  // before the call is what the bytes are compared with.
  PDEStdFontMetrics m, before;
  std::memset(&m, 0x55, sizeof m);
  before = m;
  EXPECT_FALSE(PDEStdFontGetMetrics(A("Frutiger"), &m));
  EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
}

TEST_F(PDEStdFonts, HelveticaWidthsByEncoding) {
  // The widths without an encoding are the reference for the rows that set othersStandard.
  const std::vector<QSInt16> standard = Widths("Helvetica", LymObjGetNull());
  struct Case {
    const char *name;
    LymObj encoding;
    std::map<int, QSInt16> want;  // code -> width
    bool othersStandard;          // every other code keeps its StandardEncoding width
  };
  // Without an encoding the codes below 32 have the space's width, 278, while 127 to 160 are 0.
  // The two loops add these runs to the three printable codes picked by hand.
  std::map<int, QSInt16> none = {{32, 278}, {48, 556}, {66, 667}};
  for (int c = 0; c < 32; ++c) none[c] = 278;
  for (int c = 127; c <= 160; ++c) none[c] = 0;
  // Differences change just the codes they name: [65 /space] turns code 65 from 667 into 278 and
  // leaves 66 at 667. Over a WinAnsi base, code 39 becomes quoteright with 222 in place of 191,
  // and code 96 keeps the base's 333.
  Case cases[] = {
      {"no encoding", LymObjGetNull(), none, true},
      {"WinAnsi", Name("WinAnsiEncoding"), {{39, 191}, {96, 333}, {128, 350}, {233, 556}, {32, 278}, {65, 667}}, false},
      {"Differences [65 /space]", Differences({"65", "space"}), {{65, 278}, {66, 667}, {0, 278}, {31, 278}}, true},
      {"a name first goes to code 1", Differences({"A"}), {{1, 667}, {0, 278}, {2, 278}}, true},
      {"MacRoman", Name("MacRomanEncoding"), {{128, 667}, {39, 191}, {32, 278}}, false},
      {"WinAnsi base with Differences",
       Differences({"39", "quoteright"}, "WinAnsiEncoding"),
       {{39, 222}, {96, 333}},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QSInt16> w = Widths("Helvetica", c.encoding);
    for (const auto &[code, width] : c.want) EXPECT_EQ(w[code], width) << "code " << code;
    // The flag sits in the loop condition, so rows with a full encoding of their own skip the
    // comparison. Codes listed in want are left out, since they may differ from the reference on
    // purpose.
    for (int code = 0; code < 256 && c.othersStandard; ++code) {
      if (!c.want.count(code)) {
        EXPECT_EQ(w[code], standard[code]) << "code " << code;
      }
    }
  }
}

// An alias has to give the same widths as its standard font under a null, a predefined and a
// Differences encoding alike.
TEST_F(PDEStdFonts, AliasesCourierAndDingbats) {
  LymObj encodings[] = {LymObjGetNull(), Name("WinAnsiEncoding"), Name("MacExpertEncoding"),
                        Differences({"32", "a1", "65", "space"})};
  for (LymObj enc : encodings) {
    SCOPED_TRACE(LymObjGetType(enc));
    EXPECT_EQ(Widths("Arial,Bold", enc), Widths("Helvetica-Bold", enc));
    EXPECT_EQ(Widths("TimesNewRoman", enc), Widths("Times-Roman", enc));
    // Courier's 256 widths are 600 whatever the encoding says, also for codes that have no glyph
    // in it.
    for (const char *courier : {"Courier", "Courier-BoldOblique", "CourierNew,Bold"})
      EXPECT_EQ(Widths(courier, enc), std::vector<QSInt16>(256, 600)) << courier;
  }
  // ZapfDingbats is searched by name: its ornaments outside the built-in
  // encoding are reached only through one.
  std::vector<QSInt16> zapf = Widths("ZapfDingbats", LymObjGetNull());
  // Codes 0 and 128 have no glyph in the built-in encoding and give 0. That makes the 390 found at
  // code 128 below a result of the Differences alone.
  EXPECT_EQ(zapf[32], 278);
  EXPECT_EQ(zapf[0], 0);
  EXPECT_EQ(zapf[128], 0);
  // A number sets the code and the names after it count up: a89 goes to 1, a1 to 2, a89 again to
  // 128 and nosuchglyph to 129. In the built-in encoding a1 sits at code 33, hence the comparison
  // with zapf[33].
  std::vector<QSInt16> named = Widths("ZapfDingbats", Differences({"1", "a89", "a1", "128", "a89", "nosuchglyph"}));
  EXPECT_EQ(named[1], 390);
  EXPECT_EQ(named[2], zapf[33]);
  EXPECT_EQ(named[128], 390);
  EXPECT_EQ(named[129], 278);  // not found: the space's width once code 32 is set
  EXPECT_EQ(named[0], 0);      // before code 32 the default is 0
}

// The name StandardEncoding is refused although a null encoding is accepted, and so are an unknown
// base inside a dictionary and an object of the wrong type. Font names are matched by case here
// too.
TEST_F(PDEStdFonts, BadNamesAndEncodingsRaise) {
  struct {
    const char *name;
    const char *font;
    LymObj encoding;
    QSErrorCode want;
  } cases[] = {
      {"StandardEncoding", "Helvetica", Name("StandardEncoding"), QSErrBadParm},
      {"unknown base", "Helvetica", Differences({"65", "A"}, "PDFDocEncoding"), QSErrBadParm},
      {"integer Encoding", "Helvetica", LymIntegerNew(doc, 0, 3), QSErrBadParm},
      {"not a standard font", "Frutiger", LymObjGetNull(), QSErrBadParm},
      {"wrong case", "helvetica", LymObjGetNull(), QSErrBadParm},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QSInt16 w[256];
    // A raise must leave the stack of exception frames as deep as it was before the call; a frame
    // left behind would point into a function that has already returned.
    const QSInt32 frames = QSExceptionFrameDepth();
    EXPECT_EQ(QSTry([&] { PDEStdFontGetWidths(A(c.font), c.encoding, w); }), c.want);
    EXPECT_EQ(QSExceptionFrameDepth(), frames);
  }
}

// Names are stored until the first element that breaks the run. After 254 come x at 254 and y at
// 255, and z would be 256, so it is dropped. The 300 ends the second list, so the later 66 /C has
// no effect. Two numbers in a row end the list before any name is stored.
TEST_F(PDEStdFonts, DifferencesStopAtTheFirstCodeOutOfRangeOrStrayElement) {
  struct {
    const char *name;
    std::vector<std::string> items;
    std::map<int, const char *> want;  // code -> name (nullptr: none)
  } cases[] = {
      {"name first", {"A", "B"}, {{1, "A"}, {2, "B"}, {0, nullptr}}},
      {"runs after a code", {"254", "x", "y", "z"}, {{254, "x"}, {255, "y"}}},
      {"code out of range", {"65", "A", "300", "B", "66", "C"}, {{65, "A"}, {66, nullptr}}},
      {"two codes in a row", {"65", "66", "B"}, {{65, nullptr}, {66, nullptr}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const char **names = nullptr;
    ASSERT_EQ(QSTry([&] { names = PDEStdFontGlyphNames(Differences(c.items)); }), 0u);
    for (const auto &[code, name] : c.want) {
      if (name) {
        EXPECT_STREQ(names[code], name) << code;
      } else {
        EXPECT_EQ(names[code], nullptr) << code;
      }
    }
    // The array is the caller's and goes back in one call; the names it points to are not freed
    // one by one.
    PC_SUPPORT(MemFree, QSMemFree)(names);
  }
  // The predefined lists: WinAnsi's first codes and MacExpert's runs.
  struct {
    const char *encoding;
    int code;
    const char *name;
  } lists[] = {{"WinAnsiEncoding", 1, "dotlessi"},     {"WinAnsiEncoding", 2, "caron"},
               {"WinAnsiEncoding", 65, nullptr},       {"WinAnsiEncoding", 255, "ydieresis"},
               {"MacRomanEncoding", 255, "caron"},     {"MacExpertEncoding", 35, "centoldstyle"},
               {"MacExpertEncoding", 79, "twothirds"}, {"MacExpertEncoding", 251, "Ringsmall"},
               {"MacExpertEncoding", 255, ".notdef"}};
  for (const auto &l : lists) {
    SCOPED_TRACE(std::string(l.encoding) + " " + std::to_string(l.code));
    const char **names = PDEStdFontGlyphNames(Name(l.encoding));
    if (l.name) {
      EXPECT_STREQ(names[l.code], l.name);
    } else {
      EXPECT_EQ(names[l.code], nullptr);
    }
    PC_SUPPORT(MemFree, QSMemFree)(names);
  }
}

// One font of an AFM file: widths by code and by name, and the names of
// the encoded glyphs.
struct Afm {
  // Holds encoded glyphs only; one that the file lists with code -1 appears in widthOf alone.
  std::map<int, std::string> byCode;
  std::map<std::string, int> widthOf;
};

// Takes the glyph lines between StartCharMetrics and EndCharMetrics. A file that can't be opened
// gives empty maps, which the caller catches by asking for more than 100 glyphs.
Afm ReadAfm(const std::string &path) {
  Afm afm;
  std::ifstream in(path);
  std::string line;
  bool metrics = false;
  while (std::getline(in, line)) {
    if (line.rfind("StartCharMetrics", 0) == 0) metrics = true;
    if (line.rfind("EndCharMetrics", 0) == 0) metrics = false;
    int code = 0, width = 0;
    char name[128];
    // A line such as "C 32 ; WX 278 ; N space ;" gives 32, 278 and "space". Three conversions are
    // required, so a line of another form is passed over, and the limit of 127 leaves room for the
    // terminator in name.
    if (metrics && std::sscanf(line.c_str(), "C %d ; WX %d ; N %127s", &code, &width, name) == 3) {
      afm.widthOf[name] = width;
      if (code >= 0) afm.byCode[code] = name;
    }
  }
  return afm;
}

// The environment variable QS_AFM_DIR takes precedence over the usual folder of the URW fonts.
std::string AfmFolder() {
  const char *dir = std::getenv("QS_AFM_DIR");
  return dir ? dir : "/usr/share/fonts/type1/urw-base35";
}

// Reads a signed 16-bit value stored low byte first: 0x58 0x02 is 600 and 0xFF 0xFF is -1. Going
// byte by byte also means p needs no alignment.
QSInt16 I16(const unsigned char *p) { return (QSInt16)(QSUns16)(p[0] | (p[1] << 8)); }

// Each block read against the AFM file of the URW font that stands in for
// its standard font: every code's glyph and width, and every further glyph
// a glyph of the file with its width.
TEST_F(PDEStdFonts, BuiltInWidthsOfAllFourteenFontsEqualThoseOfTheAfmFiles) {
  QS_NATIVE_ONLY("the AFM files of fonts-urw-base35");
  struct {
    const char *font, *afm;
  } cases[] = {
      {"Courier", "NimbusMonoPS-Regular"},    {"Courier-Oblique", "NimbusMonoPS-Italic"},
      {"Courier-Bold", "NimbusMonoPS-Bold"},  {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
      {"Helvetica", "NimbusSans-Regular"},    {"Helvetica-Oblique", "NimbusSans-Italic"},
      {"Helvetica-Bold", "NimbusSans-Bold"},  {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
      {"Times-Roman", "NimbusRoman-Regular"}, {"Times-Italic", "NimbusRoman-Italic"},
      {"Times-Bold", "NimbusRoman-Bold"},     {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
      {"Symbol", "StandardSymbolsPS"},        {"ZapfDingbats", "D050000L"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.font);
    std::string path = AfmFolder() + "/" + c.afm + ".afm";
    QS_REQUIRE(std::ifstream(path).good(), path + " (fonts-urw-base35)");
    Afm afm = ReadAfm(path);
    ASSERT_GT(afm.widthOf.size(), 100u);
    // Two glyph names may share a 16-bit hash, so a hash leads to a list of widths.
    std::map<QSUns16, std::vector<int>> widthsOfHash;
    for (const auto &[name, width] : afm.widthOf) widthsOfHash[PDEGlyphNameHash(name.c_str())].push_back(width);

    QSInt32 size = 0;
    char *raw = PDELoadBuiltinData("RCDATA", c.font, &size);
    ASSERT_NE(raw, nullptr);
    // The bytes are read as unsigned: a plain char above 127 may be negative and would spoil the
    // high bits in I16.
    const auto *b = reinterpret_cast<const unsigned char *>(raw);
    // Three header words describe the entries from offset 104 on: the code of the first one, how
    // many there are, and whether they carry their glyph names.
    const int first = I16(b + 98), count = I16(b + 100), named = I16(b + 102);
    std::vector<QSInt16> plain = Widths(c.font, LymObjGetNull());
    // Bit 0 of the word at 64 marks a font of one width. Its block has a single entry, hash at 104
    // and width at 106, which has to serve for 256 codes.
    if (I16(b + 64) & 1) {
      for (const auto &[name, width] : afm.widthOf) EXPECT_EQ(width, 600) << name;
      EXPECT_EQ(count, 1);
      EXPECT_EQ(I16(b + 106), 600);
      EXPECT_EQ(plain, std::vector<QSInt16>(256, 600));
      // The free at the end of the loop is skipped by the continue, so this branch frees the block
      // itself.
      PC_SUPPORT(MemFree, QSMemFree)(raw);
      continue;
    }
    int at = 104;
    for (int i = 0; i < count; ++i) {
      ASSERT_LE(at + 4, size);
      const QSUns16 hash = (QSUns16)I16(b + at);
      const QSInt16 width = I16(b + at + 2);
      std::string name;
      // A named entry has the hash, the width, a length n and n characters, filled up to an even
      // size. A name of two letters takes 8 bytes and one of three takes 6 + 3 + 1 = 10.
      if (named) {
        int n = I16(b + at + 4);
        name.assign(raw + at + 6, (size_t)n);
        at += 6 + n + (n & 1);
      } else {
        at += 4;
      }
      // Entries don't store their code; it follows from their position. Those that land at 256 or
      // above are the further glyphs, reached by name or hash and not by code.
      const int code = first + i;
      auto encoded = afm.byCode.find(code);
      // The AFM file may encode 128 to 141 in ZapfDingbats, but the block leaves these codes
      // empty, so they are checked as if the file had no glyph there.
      bool moved = std::string(c.font) == "ZapfDingbats" && code >= 128 && code <= 141;
      if (code < 256 && (encoded == afm.byCode.end() || moved)) {
        EXPECT_EQ(hash, 0) << code;
        EXPECT_EQ(width, 0) << code;
        EXPECT_EQ(plain[code], 0) << code;
      } else if (code < 256) {
        EXPECT_EQ(hash, PDEGlyphNameHash(encoded->second.c_str())) << code;
        EXPECT_EQ(width, afm.widthOf[encoded->second]) << code << " " << encoded->second;
        EXPECT_EQ(plain[code], width) << code;
        if (named) {
          EXPECT_EQ(name, encoded->second) << code;
        }
      } else if (named) {
        ASSERT_TRUE(afm.widthOf.count(name)) << name;
        EXPECT_EQ(width, afm.widthOf[name]) << name;
      } else {
        // Without a stored name only the hash identifies the glyph, so the width has to be one of
        // those that the file gives for names with this hash.
        ASSERT_TRUE(widthsOfHash.count(hash)) << "entry " << i;
        const std::vector<int> &ws = widthsOfHash[hash];
        EXPECT_NE(std::find(ws.begin(), ws.end(), width), ws.end()) << "entry " << i;
      }
    }
    // The entries must fill the block exactly. A wrong entry size or count would leave the offset
    // short of the end or beyond it.
    EXPECT_EQ(at, size);
    PC_SUPPORT(MemFree, QSMemFree)(raw);
  }
}

}  // namespace
