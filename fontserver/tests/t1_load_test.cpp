/*
 * Loads small Type 1 programs written as text, whole, faulty, cut short or damaged, and checks the
 * font data or the error code that comes out. The single-master tests build their text from a
 * Program, often with one field replaced; the multiple-master tests use one constant text, altered
 * by replacing a piece of it. Either text goes to a LoadedFont, whose result is 0 or -1, and the
 * reason for a failure is read from FSLoaderLastParseCode right after the load. The glyph name
 * table and the standard name lists are also tested without a font. Generated unique IDs come from
 * a counter shared by the process, so their check runs in a fresh one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fs_parse_util.h"

namespace {

// A small program with its charstrings in clear text (no eexec).
struct Program {
  // Codes 65 and 66 both name A, and 67 names C, which has no charstring below; the first test
  // relies on both.
  std::string encoding =
      "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\n"
      "dup 65 /A put dup 66 /A put dup 67 /C put readonly def\n";
  // With lenIV -1 charstrings are not encrypted, which is what allows them to stand here as
  // readable letters.
  std::string privateKeys = "/BlueValues [-10 0 500 510] def /lenIV -1 def /StdHW [50] def\n";
  // The number before RD is the exact count of bytes after the one space that follows it: "3 RD
  // xyz" takes three. Change the bytes and the number together.
  std::string subrs = "/Subrs 2 array\ndup 0 3 RD xyz NP\ndup 1 1 RD q NP\nND\n";
  // The order here sets the glyph indices: .notdef is 0 and A is 1. The declared 2 has to cover
  // all the entries.
  std::string charStrings = "2 index /CharStrings 2 dict dup begin\n/.notdef 2 RD ab ND\n/A 3 RD abc ND\nend\n";
  std::string uniqueID;
  // Joins the pieces in the order a font program has them. uniqueID sits among the top-level keys,
  // so a test can put another such key there, as the WeightVector case does.
  std::string Text() const {
    return "%!FontType1-1.0: Test 001\n12 dict begin\n/FontName /Test def\n/FontType 1 def\n" + uniqueID +
           "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n" + encoding + "currentdict end\n" +
           "dup /Private 8 dict dup begin\n" + privateKeys + subrs + charStrings + "end\n";
  }
};

TEST(Type1Loader, LoadsAClearTextProgram) {
  LoadedFont f(Program().Text());
  ASSERT_EQ(f.result, 0) << FSLoaderLastParseCode();
  FSFontData *font = f.font;
  EXPECT_EQ(font->glyphCount, 2);
  EXPECT_EQ(font->notdefIndex, 0);
  EXPECT_EQ(font->charstringsOutsideEexec, 1);
  // Two codes reach the same glyph; unmapped codes and missing glyphs draw .notdef.
  EXPECT_EQ(font->encoding[65], 1);
  // Index 1 is A for both codes. Code 67 names a glyph that does not exist and code 10 names
  // .notdef itself, and both give 0.
  EXPECT_EQ(font->encoding[66], 1);
  EXPECT_EQ(font->encoding[67], 0);
  EXPECT_EQ(font->encoding[10], 0);
  EXPECT_EQ(f.Fetch("A"), "abc");  // lenIV -1: kept as it is
  // Subroutines are stored as they are too, never at offset 0.
  ASSERT_EQ(font->subrStored, 2);
  // Offsets are stored as four bytes each, highest byte first; the second entry, for subroutine 1,
  // starts at byte 4.
  const unsigned char *o = font->subrOffsets + 4;
  QSUns32 off1 = (QSUns32)o[0] << 24 | (QSUns32)o[1] << 16 | (QSUns32)o[2] << 8 | o[3];
  EXPECT_GT(off1, 0u);
  EXPECT_EQ(font->subrData[off1], 'q');
  FSType1Private *pv = font->privateData;
  EXPECT_EQ(pv->h.lenIV, -1);
  // Four BlueValues make two zones, -10 to 0 and 500 to 510. Bit 0 of the mask marks the first as
  // a bottom zone; the second is a top zone and leaves its bit clear.
  EXPECT_EQ(pv->h.zoneCount, 2);
  EXPECT_EQ(pv->h.bottomMask, 1u);
  // A zone holds its upper edge first and its lower edge second, the reverse of the order in the
  // program.
  EXPECT_EQ(pv->m[0].blueZones[0][0], 0);
  EXPECT_EQ(pv->m[0].blueZones[0][1], -10 * 65536);
  EXPECT_EQ(pv->m[0].stdHW, 50 * 65536);
  EXPECT_EQ(pv->h.stemSnapHCount, 1);  // the standard width stands in
  EXPECT_EQ(pv->h.masterCount, 1);
  // The matrix is kept with 30 fraction bits: 0.001 times 2 to the power 30 is 1073741.824,
  // rounded to 1073742.
  EXPECT_EQ(pv->h.fontMatrix[0], 1073742);
}

TEST(Type1Loader, OtherBluesBeforeBlueValuesMoveBehind) {
  Program p;
  // OtherBlues comes first in this text, yet its zone has to end up behind the two of BlueValues,
  // since zone 0 must be the first BlueValues pair.
  p.privateKeys = "/OtherBlues [-200 -190] def /BlueValues [-10 0 500 510] def\n";
  LoadedFont f(p.Text());
  ASSERT_EQ(f.result, 0);
  const FSType1Private *pv = f.font->privateData;
  EXPECT_EQ(pv->h.zoneCount, 3);
  // Binary 101: zones 0 and 2 are bottom zones, while zone 1, from 500 to 510, is a top zone.
  EXPECT_EQ(pv->h.bottomMask, 0x5u);  // zone 0 and the moved OtherBlues zone 2
  EXPECT_EQ(pv->m[0].blueZones[2][0], -190 * 65536);
}

TEST(Type1Loader, FaultyProgramsEndWithTheirCodes) {
  struct Case {
    const char *what;
    // A pointer to a member, so that each row of the table can name the one piece of the program
    // it replaces.
    std::string Program::*field;
    std::string value;
    QSInt32 code;
  } cases[] = {
      {"subr index past the count", &Program::subrs, "/Subrs 1 array\ndup 1 1 RD q NP\nND\n", FSParseSyntax},
      {"more charstrings than declared", &Program::charStrings,
       "/CharStrings 1 dict dup begin\n/.notdef 2 RD ab ND\n/A 3 RD abc ND\nend\n", FSParseRefused},
      {"huge charstring count", &Program::charStrings, "/CharStrings 2147483647 dict dup begin\n/A 3 RD abc ND\nend\n",
       FSParseRefused},
      {"count past 32 bits", &Program::charStrings, "/CharStrings 99999999999 dict dup begin\n/A 3 RD abc ND\nend\n",
       FSParseRefused},
      {"negative subr count", &Program::subrs, "/Subrs -1 array\nND\n", FSParseSyntax},
      {"huge subr count", &Program::subrs, "/Subrs 1000000 array\nND\n", FSParseRefused},
      {"negative item length", &Program::charStrings, "/CharStrings 2 dict dup begin\n/A -3 RD abc ND\nend\n",
       FSParseSyntax},
      {"item past the end", &Program::charStrings, "/CharStrings 2 dict dup begin\n/A 300 RD abc", FSParseSyntax},
      {"item longer than any block", &Program::charStrings,
       "/CharStrings 2 dict dup begin\n/A 2000000000 RD abc ND\nend\n", FSParseSyntax},
      {"odd BlueValues", &Program::privateKeys, "/BlueValues [-10 0 500] def\n", FSParseSyntax},
      {"zone upside down", &Program::privateKeys, "/BlueValues [0 -10] def\n", FSParseSyntax},
      {"too many stems", &Program::privateKeys, "/StemSnapH [1 2 3 4 5 6 7 8 9 10 11 12 13] def\n", FSParseSyntax},
      {"no CharStrings", &Program::charStrings, "", FSParseSyntax},
      {"unbalanced procedure", &Program::encoding, "/Encoding StandardEncoding def { { {\n", FSParseSyntax},
      {"encoding too large", &Program::encoding, "/Encoding 100000 array readonly def\n", FSParseSyntax},
      {"masters past 16", &Program::uniqueID, "/WeightVector [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17] def\n",
       FSParseSyntax},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    // Everything else stays as in the good program, so the replaced piece is the only reason for
    // the load to fail.
    p.*(c.field) = c.value;
    LoadedFont f(p.Text());
    EXPECT_EQ(f.result, -1);
    // The code tells the kinds of failure apart: a Subrs count of -1 is a syntax error, while a
    // count of 1000000 is refused.
    EXPECT_EQ(FSLoaderLastParseCode(), c.code);
  }
}

TEST(Type1Loader, SecondCharStringsDictionaryIsSkipped) {
  Program p;
  // Glyph Z exists only in this second dictionary, so finding it would show that the dictionary
  // had been read.
  p.charStrings += "/CharStrings 1 dict dup begin\n/Z 3 RD zzz ND\nend\n";
  p.subrs = "";  // the parse runs on to the end
  LoadedFont f(p.Text());
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(f.font->glyphCount, 2);
  // The last argument is what the search returns for an unknown name, here -1.
  EXPECT_EQ(FSGlyphNameFind(&f.font->names, "Z", -1), -1);
}

TEST(Type1Loader, StandardEncodingMapsByName) {
  Program p;
  p.encoding = "/Encoding StandardEncoding def\n";
  LoadedFont f(p.Text());
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(f.font->encoding['A'], 1);
  // StandardEncoding names B at this code, but the font has no such charstring, so the code falls
  // back to .notdef.
  EXPECT_EQ(f.font->encoding['B'], 0);
  QSInt16 map[256];
  // Builds the same map straight from the font; it has to agree with the loaded encoding at all
  // 256 codes.
  ASSERT_EQ(FSStandardEncodingMap(f.font, map), 1);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(map[i], f.font->encoding[i]) << i;
}

TEST(Type1Loader, StandardEncodingTableHasTheLatinCodes) {
  QSInt32 n = 0;
  const FSStdEncodingEntry *e = FSStandardEncoding(&n);
  EXPECT_EQ(n, 149);
  struct Case {
    int code;
    const char *name;
  } cases[] = {{32, "space"}, {65, "A"}, {39, "quoteright"}, {96, "quoteleft"}, {225, "AE"}, {251, "germandbls"}};
  for (const auto &c : cases) {
    // The loop does not stop at a match, so the last entry with the code decides: a second entry
    // with another name would fail the test.
    bool found = false;
    for (QSInt32 i = 0; i < n; ++i)
      if (e[i].code == c.code) found = std::string(e[i].name) == c.name;
    EXPECT_TRUE(found) << c.code;
  }
}

TEST(Type1Loader, KeyTablesAreInByteOrder) { EXPECT_TRUE(FSKeyTablesSorted()); }

// Loads a font without, one with, and one without a UniqueID; exits 0
// when the IDs are as expected.
void CheckUniqueIDs() {
  Program without;
  Program with;
  with.uniqueID = "/UniqueID 5000 def\n";
  // Stays 0 for a font that failed to load, which matches none of the expected IDs.
  QSInt32 ids[3] = {};
  {
    // The block frees this font before the next is loaded. The third font still gets 0xF80001, so
    // a freed ID is not handed out again.
    LoadedFont a(without.Text());
    ids[0] = a.font ? a.font->uniqueID : 0;
  }
  {
    LoadedFont b(with.Text());
    ids[1] = b.font ? b.font->uniqueID : 0;
  }
  {
    LoadedFont c(without.Text());
    ids[2] = c.font ? c.font->uniqueID : 0;
  }
  // The font that brings its own ID, 5000, must not move the counter: the two without one get
  // consecutive values. A mismatch exits with 3, which the caller sees as a failure.
  std::exit(ids[0] == 0xF80000 && ids[1] == 5000 && ids[2] == 0xF80001 ? 0 : 3);
}

TEST(Type1LoaderDeathTest, UniqueIDsStartAtF80000) {
  // A fresh run of the program, whose counter has not moved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckUniqueIDs(), testing::ExitedWithCode(0), "");
}

TEST(GlyphNameTable, GrowsAndFindsEveryName) {
  FSGlyphNameTable t{};
  ASSERT_EQ(FSGlyphNameTableCreate(&t), 1);
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("g" + std::to_string(i));
  names.push_back("");  // hashes to 0
  // The name's position in the list is stored as its index, so a lookup can be checked against the
  // loop counter.
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(FSGlyphNameAdd(&t, names[i].c_str(), (QSUns16)i), 1);
  // Makes sure that the thousand names really forced the table to grow; the next check shows that
  // it grows by whole multiples of FSGlyphNameHeads.
  EXPECT_GT(t.capacity, 2 * FSGlyphNameHeads);
  EXPECT_EQ((t.capacity - 2 * FSGlyphNameHeads) % FSGlyphNameHeads, 0);
  // Looks the names up only after all have been added, so entries made before the table grew must
  // still be found.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(FSGlyphNameFind(&t, names[i].c_str(), -1), (QSInt32)i);
  // A missing name and a null name both give back the caller's default; -7 cannot be mistaken for
  // an index.
  EXPECT_EQ(FSGlyphNameFind(&t, "absent", -7), -7);
  EXPECT_EQ(FSGlyphNameFind(&t, nullptr, -7), -7);
  EXPECT_STREQ(FSGlyphNameOf(&t, 42), "g42");
  FSGlyphNameTableFree(&t);
}

TEST(Type1Loader, DamagedCopiesNeverCrash) {
  std::string good = Program().Text();
  // A fixed start value gives the same damage on every run, so a failure can be repeated.
  unsigned seed = 12345;
  // Cuts the text at every seventh byte, starting with nothing at all. Either result is accepted;
  // what matters is that the load returns.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    LoadedFont f(good.substr(0, cut));
    EXPECT_TRUE(f.result == 0 || f.result == -1);
  }
  for (int i = 0; i < 300; ++i) {
    std::string bad = good;
    for (int k = 0; k < 3; ++k) {
      // Unsigned arithmetic wraps around by definition. The place and the byte are taken from
      // higher bits, because the low bits of such a generator repeat after a short period.
      seed = seed * 1103515245u + 12345u;
      bad[(seed >> 8) % bad.size()] = (char)(seed >> 20);
    }
    LoadedFont f(bad, 1 + (seed >> 4) % 64);
    EXPECT_TRUE(f.result == 0 || f.result == -1);
  }
}

}  // namespace

namespace {

TEST(Type1Loader, CaseMapAndNameListsFollowTheGlyphNames) {
  Program p;
  // The order gives the indices used below: .notdef 0, a 1, A 2, ae 3, AE 4, eth 5, b 6.
  p.charStrings =
      "/CharStrings 7 dict dup begin\n/.notdef 1 RD a ND /a 1 RD a ND /A 1 RD a ND /ae 1 RD a ND\n"
      "/AE 1 RD a ND /eth 1 RD a ND /b 1 RD a ND\nend\n";
  LoadedFont f(p.Text());
  ASSERT_EQ(f.result, 0) << FSLoaderLastParseCode();
  QSInt16 map[7];
  FSBuildCaseMap(f.font, map);
  // A small letter maps to its capital when the font has it, so 1 gives 2 and 3 gives 4. Every
  // other glyph maps to itself.
  const QSInt16 expected[7] = {0, 2, 2, 4, 4, 5, 6};  // eth and b have no capital here
  for (int i = 0; i < 7; ++i) EXPECT_EQ(map[i], expected[i]) << i;
  // One place more than there are glyphs, to show that an index without a glyph gets a null
  // pointer.
  const char *byIndex[8];
  FSGlyphNamesByIndex(&f.font->names, byIndex, 8);
  EXPECT_STREQ(byIndex[3], "ae");
  EXPECT_EQ(byIndex[7], nullptr);
  const QSInt16 codes[3] = {2, 99, 6};
  const char *names[3] = {};
  // Three codes but room for only two names: the third place must stay untouched. The last
  // argument is the glyph whose name stands in for a code that has none.
  FSGlyphNamesOfCodes(&f.font->names, codes, 3, names, 2, 0);
  EXPECT_STREQ(names[0], "A");
  EXPECT_STREQ(names[1], ".notdef");  // no such glyph: the default's name
  EXPECT_EQ(names[2], nullptr);       // past the room
}

}  // namespace

namespace {

// Inside Blend each inner list holds one value per master, master 0 first. For BlueValues and
// StdHW the first values repeat the plain ones, so what the tests find in master 1 can only come
// from Blend.
const char kTwoMasters[] =
    "%!FontType1-1.0: MM 001\n17 dict begin\n/FontName /MM def\n"
    "/WeightVector [0.25 0.75] def\n/BlendDesignPositions [[0] [1]] def\n/BlendAxisTypes [/Weight] def\n"
    "/BlendDesignMap [[[300 0] [700 1]]] def\n"
    "/Blend 3 dict dup begin\n/FontBBox {{-10 -20} {-30 -40} {500 600} {900 1000}} def\n"
    "/FontInfo 3 dict dup begin /ItalicAngle [0 -12] def end def\n/Private 14 dict def\nend def\n"
    "/FontBBox {-10 -30 500 900} def\n/Encoding StandardEncoding def\ncurrentdict end\n"
    "dup /Private 8 dict dup begin\n/BlueValues [-10 0 500 510] def\n/StdHW [50] def /lenIV -1 def\n"
    "/Blend 3 dict dup begin\n/BlueValues [[-10 -12] [0 0] [500 520] [510 530]] def\n/StdHW [[50 60]] def\n"
    "/BlueScale [0.04 0.05] def\nend def\n"
    "/CharStrings 2 dict dup begin\n/.notdef 1 RD a ND /A 1 RD b ND\nend\nend\n";

TEST(Type1Loader, TwoMastersBlendTheirValues) {
  LoadedFont f(kTwoMasters);
  ASSERT_EQ(f.result, 0) << FSLoaderLastParseCode();
  const FSFontData *font = f.font;
  EXPECT_EQ(font->masters, 2);
  EXPECT_EQ(font->axes, 1);
  // The second weight, 0.75, in 16.16 fixed point.
  EXPECT_EQ(font->weights[1], 0xC000);
  ASSERT_NE(font->cornerMap, nullptr);
  EXPECT_EQ(font->cornerMap[2 + 0], 0);
  EXPECT_EQ(font->cornerMap[2 + 1], 1);
  const FSType1Private *pv = font->privateData;
  EXPECT_EQ(pv->h.masterCount, 2);
  // Blend lists the box side by side, with one value per master in each pair. Master 1 therefore
  // takes the second number of all four pairs: -20, -40, 600, 1000.
  const QSFixed box1[4] = {-20 * 65536, -40 * 65536, 600 * 65536, 1000 * 65536};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pv->m[1].fontBBox[i], box1[i]) << i;
  EXPECT_EQ(pv->m[0].stdHW, 50 * 65536);
  EXPECT_EQ(pv->m[1].stdHW, 60 * 65536);
  EXPECT_EQ(pv->m[1].blueZones[0][1], -12 * 65536);  // bottom
  EXPECT_EQ(pv->m[1].blueZones[1][0], 530 * 65536);  // top
  EXPECT_EQ(pv->m[0].blueZones[1][0], 510 * 65536);
  // 0.05 times 65536 is 3276.8, which fixed point cannot hold exactly, hence the tolerance.
  EXPECT_NEAR(pv->m[1].blueScale / 65536.0, 0.05, 1e-4);
  EXPECT_EQ(pv->m[1].blueFuzz, pv->m[0].blueFuzz);  // copied from master 0
  ASSERT_NE(font->design, nullptr);
  EXPECT_STREQ(font->design->axisName[0], "Weight");
  ASSERT_EQ(font->design->mapCount[0], 2);
  // The map pair [700 1] is split into a design value going in and a normalized value coming out.
  EXPECT_EQ(font->design->mapIn[0][1], 700 * 65536);
  EXPECT_EQ(font->design->mapOut[0][1], 65536);
}

TEST(Type1Loader, MetricsFileTablesFitTheFontOrAreRefused) {
  LoadedFont f(kTwoMasters);
  ASSERT_EQ(f.result, 0) << FSLoaderLastParseCode();
  auto block = [](std::initializer_list<QSInt16> v) {
    // Taken from the server's own allocator, because the font keeps the blocks once they are
    // accepted and frees them itself.
    auto *b = static_cast<QSInt16 *>(FSAlloc((QSUns32)(v.size() * sizeof(QSInt16))));
    std::copy(v.begin(), v.end(), b);
    return b;
  };
  // Two glyphs, two masters, one axis (two corner values a glyph).
  QSInt16 *widths = block({250, 300, 600, 700}), *corners = block({1, 2, 3, 4}), *codes = block({-1, 65});
  // Two glyphs times two masters make four widths, and two glyphs times two corners make four
  // corner values. Codes are counted once per glyph, and -1 means that a glyph has none.
  FSMetricsTables t{0, -1, widths, 4, corners, 4, codes, 2, {470 * 65536, 350 * 65536}, {}, {}, {}};
  struct Case {
    const char *what;
    void (*spoil)(FSMetricsTables &);
  } bad[] = {
      {"short widths", [](FSMetricsTables &m) { m.widthCount = 3; }},
      {"long corners", [](FSMetricsTables &m) { m.cornerCount = 6; }},
      {"codes counted without a table", [](FSMetricsTables &m) { m.glyphCodes = nullptr; }},
      {"weight axis past the axes", [](FSMetricsTables &m) { m.weightAxis = 1; }},
  };
  for (const auto &c : bad) {
    SCOPED_TRACE(c.what);
    // Each case spoils a fresh copy, so the faults do not add up. The copies share the blocks, so
    // a refused call must neither free nor keep them: the good tables use them afterwards.
    FSMetricsTables spoilt = t;
    c.spoil(spoilt);
    EXPECT_EQ(FSFontDataSetMetricsTables(f.font, &spoilt), -1);
  }
  ASSERT_EQ(FSFontDataSetMetricsTables(f.font, &t), 0);  // the font owns the blocks now
  EXPECT_EQ(FSFontDataMetricsTables(f.font)->widths[3], 700);
  EXPECT_EQ(FSFontDataGlyphCode(f.font, 1), 65);
  // Index 2 is past the two glyphs and gives -1, the same answer as for a glyph without a code.
  EXPECT_EQ(FSFontDataGlyphCode(f.font, 2), -1);
  EXPECT_EQ(FSFontDataReferenceValue(f.font, 0), 470 * 65536);
  EXPECT_EQ(FSFontDataReferenceValue(f.font, 1), 350 * 65536);
  // Set again: the earlier blocks are freed (the sanitizer would see them).
  FSMetricsTables again{0, 0, block({1, 2, 3, 4}), 4, nullptr, 0, nullptr, 0, {0, 0}, {}, {}, {}};
  EXPECT_EQ(FSFontDataSetMetricsTables(f.font, &again), 0);
  // The second set has no code table, so glyph 1 loses the 65 it had before: the tables are
  // replaced as a whole, not merged.
  EXPECT_EQ(FSFontDataGlyphCode(f.font, 1), -1);
}

TEST(Type1Loader, MasterCountsMustAgree) {
  struct Case {
    const char *from, *to;
    QSInt32 code;
  } cases[] = {
      {"/BlendDesignPositions [[0] [1]]", "/BlendDesignPositions [[0] [1] [0]]", FSParseMasterLimit},
      {"/StdHW [[50 60]]", "/StdHW [[50 60 70]]", FSParseMasterLimit},
      {"/BlueScale [0.04 0.05]", "/BlueScale [0.04]", FSParseSyntax},
      {"/BlueScale [0.04 0.05]", "/BlueScale [0.04 0.05 0.06]", FSParseMasterLimit},
      {"[500 520] [510 530]", "[500 520] [510 530] [600 600] [610 610]", FSParseMasterLimit},
      {"[[0] [1]]", "[[0] [0.5]]", FSParseRefused},  // not a corner
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = kTwoMasters;
    size_t at = text.find(c.from);
    // Without this check, a pattern that no longer occurs in the text could not be told from a
    // replacement that had no effect.
    ASSERT_NE(at, std::string::npos);
    // Replaces the first match only. The double bracket in "/StdHW [[50 60]]" is what selects the
    // entry inside Blend and not the plain StdHW before it.
    text.replace(at, std::strlen(c.from), c.to);
    LoadedFont f(text);
    EXPECT_EQ(f.result, -1);
    // Too many values for the masters give FSParseMasterLimit, but a single BlueScale value for
    // two masters is a syntax error.
    EXPECT_EQ(FSLoaderLastParseCode(), c.code);
  }
}

}  // namespace

namespace {

TEST(StandardNames, ListsTheLatinSetAndGivesEachCodeItsName) {
  QSInt32 n = 0;
  const char *const *list = FSStandardNameList(&n);
  ASSERT_EQ(n, 229);
  // Each name must be strictly greater than the one before it, which rules out duplicates as well
  // as a wrong order.
  for (QSInt32 i = 1; i < n; ++i) EXPECT_LT(std::strcmp(list[i - 1], list[i]), 0) << list[i];
  std::vector<const char *> enc(256, nullptr);
  enc[65] = "A";
  enc[32] = "space";
  enc[160] = "space";  // a second code: a second entry
  enc[1] = "notastandardname";
  FSStandardNames names;
  ASSERT_EQ(FSStandardNamesBuild(enc.data(), 256, &names), 0);
  // All 229 standard names are listed whether they are encoded or not. The second code of space
  // adds one entry, and the name outside the standard set adds none.
  ASSERT_EQ(names.count, 230);
  // Leaves out the names without a code, marked -1. What remains follows the order of the names,
  // and the two codes of space come in ascending order.
  std::vector<std::pair<std::string, QSInt32>> got;
  for (QSInt32 i = 0; i < names.count; ++i)
    if (names.entries[i].code != -1) got.emplace_back(names.entries[i].name, names.entries[i].code);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, QSInt32>>{{"A", 65}, {"space", 32}, {"space", 160}}));
  FSStandardNamesFree(&names);
  EXPECT_EQ(names.entries, nullptr);
  // More than 256 codes are refused, although the vector behind the pointer holds only 256.
  EXPECT_EQ(FSStandardNamesBuild(enc.data(), 300, &names), -1);
}

}  // namespace
