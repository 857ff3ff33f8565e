// Single-byte code maps and breakers, transcoding runs, what the font
// layer asks of CMap names, and the resource context's Type 3 and
// Japanese-class bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cmap_priv.h"
#include "content_test_util.h"
#include "pd_code_map.h"
#include "pd_doc_fonts.h"
#include "pd_resource_context.h"
#include "qs_mem.h"
#include "qs_resource.h"
#include "qs_stream_kinds.h"

namespace {

using contenttest::ContentTest;
using contenttest::Hex;
using contenttest::Raised;

// The pointer borrows the string's storage, so the string must outlive any cursor taken from it.
const unsigned char *Bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// Tests here write CMaps as text, view the parsed result as a code map and call either the
// PDCodeMap helpers or the map's own procs table.
class CodeMaps : public ContentTest {
 protected:
  // Returns null if parsing raises. Raised turns the raise into an error code, so the stream is
  // closed on failure too.
  PDCMap Parse(const std::string &text) {
    QSStream s = QSMemStreamOpen(text.data(), (QSInt32)text.size());
    PDCMap cmap = nullptr;
    const QSErrorCode err = Raised([&] { cmap = PDCMapParse(s); });
    QSStreamClose(s);
    EXPECT_EQ(err, 0);
    return cmap;
  }
};

// Three codes of font 0, then codes of font 1.
const char kTwoFonts[] =
    "1 begincodespacerange <00> <ff> endcodespacerange\n"
    "0 usefont 1 begincidrange <41> <43> 1 endcidrange\n"
    "1 usefont 1 begincidrange <44> <46> 300 endcidrange\n"
    "1 beginbfchar <47> <0102> endbfchar endcmap";

// A, B and C are CIDs 1 to 3 of font 0; D and E are CIDs 300 and 301 (0x012c, 0x012d) of font 1,
// and G gives the bytes 01 02. Cursor, positions and left are updated in place, so the second call
// takes up where the first stopped.
TEST_F(CodeMaps, ATranscodedRunStopsWhereTheFontNumberChanges) {
  PDCMap cmap = Parse(kTwoFonts);
  PDCodeMap map = PDCMapAsCodeMap(cmap);
  const std::string text = "ABCDEG";
  const unsigned char *cursor = Bytes(text);
  // Each call starts with font -1 and hands back the font of its run; size carries the capacity in
  // and the bytes written out.
  QSInt32 left = 6, font = -1, count = 0;
  unsigned char out[64];
  PDTextPosition in[6], where[64];
  for (int i = 0; i < 6; ++i) in[i] = {10 * i, i};
  const PDTextPosition *pin = in;
  QSInt32 size = sizeof out;
  EXPECT_TRUE(PDCodeMapTranscodeRun(&map, &cursor, &pin, &left, &font, out, where, &size, &count, 0));
  EXPECT_EQ(font, 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(left, 3);
  EXPECT_EQ(cursor, Bytes(text) + 3);
  EXPECT_EQ(std::string((char *)out, size), std::string("\0\1\0\2\0\3", 6));
  EXPECT_EQ(where[2].x, 20);
  EXPECT_EQ(pin, in + 3);
  // The rest: font 1 with a CID and a two-byte destination code, counted
  // by bytes (the CID counts one).
  font = -1, count = 0, size = sizeof out;
  // With a last argument of 1, G takes two places in the position array: D and E fill where[0] and
  // where[1], then G puts its own x in where[2] and zero in where[3].
  EXPECT_TRUE(PDCodeMapTranscodeRun(&map, &cursor, &pin, &left, &font, out, where, &size, &count, 1));
  EXPECT_EQ(font, 1);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(count, 1 + 1 + 2);
  EXPECT_EQ(std::string((char *)out, size), std::string("\x01\x2c\x01\x2d\x01\x02", 6));
  EXPECT_EQ(where[2].x, 50);
  EXPECT_EQ(where[3].x, 0);  // the second byte of the destination code
  // Output room is the capacity less four bytes.
  cursor = Bytes(text), left = 3, font = -1, count = 0, size = 6;
  // A capacity of 6 leaves 2 usable bytes, enough for one CID, so two codes remain. Stopping early
  // still returns true; a caller must look at left to see whether input remains.
  EXPECT_TRUE(PDCodeMapTranscodeRun(&map, &cursor, nullptr, &left, &font, out, nullptr, &size, &count, 0));
  EXPECT_EQ(size, 2);
  EXPECT_EQ(left, 2);
  map->procs->Release(map);
}

TEST_F(CodeMaps, EncodingCountsWhatDoesNotFitAndReencodingGoesThroughBothMaps) {
  PDCMap cmap = Parse(kTwoFonts);
  PDCodeMap map = PDCMapAsCodeMap(cmap);
  unsigned char out[8];
  EXPECT_EQ(PDCodeMapEncode(map, Bytes("ABG"), 3, out, sizeof out), 6);
  EXPECT_EQ(std::string((char *)out, 6), std::string("\0\1\0\2\1\2", 6));
  // One byte short, the result is the needed size negated. A null buffer with no capacity only
  // measures, so there the size comes back positive.
  EXPECT_EQ(PDCodeMapEncode(map, Bytes("ABG"), 3, out, 5), -6);
  EXPECT_EQ(PDCodeMapEncode(map, Bytes("ABG"), 3, nullptr, 0), 6);
  // CIDs 1..3 read again as a two-byte identity map.
  PDCMap identity = Parse(
      "1 begincodespacerange <0000> <ffff> endcodespacerange "
      "1 begincidrange <0000> <00ff> 7 endcidrange endcmap");
  PDCodeMap id = PDCMapAsCodeMap(identity);
  // A becomes CID 1, whose bytes 00 01 the second map reads as code 1, giving 7 + 1 = 8. C goes
  // the same way through CID 3 to 10, or 0x0a.
  EXPECT_EQ(PDCodeMapReencode(map, id, Bytes("AC"), 2, out, sizeof out), 4);
  EXPECT_EQ(std::string((char *)out, 4), std::string("\0\x08\0\x0a", 4));
  id->procs->Release(id);
  map->procs->Release(map);
}

TEST_F(CodeMaps, GlyphNameMapsGiveTheByteAndItsName) {
  const char *names[256] = {};
  names[0x41] = "A";
  PDCodeMap map = PDCodeMapCreateGlyphNames(names);
  const std::string text = "AB";
  const unsigned char *p = Bytes(text);
  QSInt32 left = 2;
  PDDecodedCode code;
  ASSERT_TRUE(map->procs->Decode(map, &p, &left, 0, &code));
  EXPECT_EQ(code.kind, PDCodeString);
  EXPECT_STREQ(static_cast<const char *>(code.data), "A");
  // A byte without a name still decodes, with null data. The next call returns false because no
  // bytes are left.
  ASSERT_TRUE(map->procs->Decode(map, &p, &left, 0, &code));
  EXPECT_EQ(code.data, nullptr);
  EXPECT_FALSE(map->procs->Decode(map, &p, &left, 0, &code));
  unsigned char out[8];
  EXPECT_EQ(PDCodeMapEncode(map, Bytes("xy"), 2, out, sizeof out), 2);
  EXPECT_EQ(std::string((char *)out, 2), "xy");
  map->procs->Release(map);
}

// Glyph-name lists: numbered tokens, the program's one-line-a-code lists,
// and codes that would run past the table.
TEST_F(CodeMaps, GlyphNameListsPlaceEachNameAtItsCode) {
  struct Case {
    const char *text;
    std::vector<std::pair<int, const char *>> want;  // every named code
  } cases[] = {
      {"32 /space /exclam 65 /A", {{32, "space"}, {33, "exclam"}, {65, "A"}}},
      {"32\r\n/space\r\n/exclam\r\n65\r\n/A\r\n", {{32, "space"}, {33, "exclam"}, {65, "A"}}},
      {"\n\nfoo\n\nbar\n", {{2, "foo"}, {4, "bar"}}},
      {"253 /x /y /z /past /past", {{253, "x"}, {254, "y"}, {255, "z"}}},
      {"99999999999 /x", {}},
      {"/first", {{0, "first"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const char *names[256] = {};
    PDGlyphNamesParse(c.text, (QSInt32)strlen(c.text), names);
    size_t named = 0;
    for (const char *n : names) named += n != nullptr;
    EXPECT_EQ(named, c.want.size());
    for (const auto &[code, name] : c.want) {
      ASSERT_NE(names[code], nullptr) << code;
      EXPECT_STREQ(names[code], name);
      // Pointers are compared, not text: the entries are shared atom strings, so freeing a table
      // must leave them alone.
      EXPECT_EQ(names[code], QSAtomGetString(QSAtomFromString(name)));  // the atom's own text
    }
  }
  const char **host = PDGlyphNamesLoad(QSResHostEncoding);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host[31], nullptr);
  EXPECT_STREQ(host[32], "space");
  EXPECT_STREQ(host[65], "A");
  EXPECT_STREQ(host[0x80], "Euro");
  EXPECT_STREQ(host[255], "ydieresis");
  QSMemFree(host);
  EXPECT_EQ(PDGlyphNamesLoad(QSResProgramRows + 5), nullptr);
}

// Whatever code page is named, the ANSI one converts; the caller's UTF-16
// is left as it was.
TEST_F(CodeMaps, UTF16ConvertsThroughTheAnsiCodePageAndLeavesItsInput) {
  // Big-endian A, e acute and euro sign. Windows-1252 has them as the single bytes 41, E9 and 80,
  // while in code page 932 E9 is a lead byte, so the expected result tells the two pages apart.
  const unsigned char wide[] = {0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC};
  unsigned char copy[sizeof wide];
  std::memcpy(copy, wide, sizeof wide);
  char host[8] = {};
  EXPECT_EQ(PDUTF16ToHost(932, copy, (QSInt32)sizeof copy, host, sizeof host), 3);
  EXPECT_EQ(std::string(host, 3), "A\xE9\x80");
  EXPECT_EQ(std::memcmp(copy, wide, sizeof wide), 0);
  EXPECT_EQ(PDUTF16ToHost(0, copy, 1, host, sizeof host), 0);

  EXPECT_EQ(PDHostToUTF16(932, "A\xE9\x80", 3, nullptr, 0), 6);
  unsigned char back[8] = {};
  EXPECT_EQ(PDHostToUTF16(932, "A\xE9\x80", 3, back, sizeof back), 6);
  EXPECT_EQ(std::memcmp(back, wide, sizeof wide), 0);
}

// Mode 0 looks for a space and mode 1 for a tab. The count left excludes the break byte itself:
// with the space at offset 1 of 5 bytes, 5 - 1 - 1 = 3 remain.
TEST_F(CodeMaps, SingleByteBreakersFindSpacesTabsAndLineEnds) {
  PDTextBreaker b = PDTextBreakerCreateSingleByte(nullptr);
  const std::string text = "a b\tc";
  struct Case {
    QSInt32 mode, offset, left;
  } cases[] = {{0, 1, 3}, {1, 3, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    const unsigned char *cursor = Bytes(text);
    QSInt32 left = 5, offset = -1;
    const unsigned char *at = b->procs->NextBreak(b, &cursor, &left, &offset, c.mode);
    EXPECT_EQ(at, Bytes(text) + c.offset);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(left, c.left);
  }
  const unsigned char *cursor = Bytes(text) + 4;
  QSInt32 left = 1, offset = -1;
  // Without a break, offset still gets the length searched, so the null pointer is what tells that
  // none was found.
  EXPECT_EQ(b->procs->NextBreak(b, &cursor, &left, &offset, 0), nullptr);
  EXPECT_EQ(offset, 1);
  EXPECT_EQ(left, 0);
  EXPECT_TRUE(b->procs->IsSpace(b, Bytes(" "), 1));
  EXPECT_TRUE(b->procs->IsLineEnd(b, Bytes("\r")));
  EXPECT_EQ(b->procs->LastCodeOffset(b, Bytes(text), 5), 4);
  b->procs->Release(b);
}

// 81 begins a two-byte code, so the 09 after it is stepped over, although it lies outside the
// second-byte range 40 to fc. The 09 at offset 3 is a code of its own.
TEST_F(CodeMaps, MultiByteBreakersStepByWholeCodes) {
  PDCMap cmap = Parse("2 begincodespacerange <00> <7f> <8140> <9ffc> endcodespacerange endcmap");
  PDCodeMap map = PDCMapAsCodeMap(cmap);
  PDTextBreaker b = PDTextBreakerCreateForCollection(map, "NoSuchCollection");
  // The literal is split because a hex escape takes in all hex digits that follow, and the letter
  // a is one.
  const std::string text =
      "\x81\x09"
      "a\x09";  // the first tab byte is inside a code
  const unsigned char *cursor = Bytes(text);
  QSInt32 left = 4, offset = -1;
  EXPECT_EQ(b->procs->NextBreak(b, &cursor, &left, &offset, 1), Bytes(text) + 3);
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(b->procs->LastCodeOffset(b, Bytes(text), 4), 3);
  EXPECT_EQ(b->procs->LastCodeOffset(b, Bytes(text), 2), 0);
  // Without a character-type table every code is of no class.
  EXPECT_EQ(PDCodeMapClassOfNextCode(b, Bytes(text), 4), PDCharClassNone);
  EXPECT_FALSE(b->procs->IsSpace(b, Bytes(" "), 1));
  EXPECT_FALSE(b->procs->IsLineEnd(b, Bytes("\r")));
  b->procs->Release(b);
  map->procs->Release(map);
  PDCharTypeCacheDestroy();
}

// ---- What the font layer asks ----

struct FakeFont {
  // Must stay the first member: the casts between FakeFont and PDFont rely on both starting at the
  // same address.
  PDFontRec head;
  const char *encoding;
  const char *collection;
};

const char *FakeEncoding(PDFont f) { return reinterpret_cast<FakeFont *>(f)->encoding; }
QSAtom FakeCollection(PDFont f) {
  const char *c = reinterpret_cast<FakeFont *>(f)->collection;
  return c ? QSAtomFromString(c) : 0;
}

// Installs fake callbacks, so encoding and collection come from the FakeFont a test builds. The
// table is a member and thus lasts until TearDown puts the former one back.
class FontQuestions : public CodeMaps {
 protected:
  void SetUp() override {
    CodeMaps::SetUp();
    procs_.size = sizeof procs_;
    procs_.fontGetEncodingName = FakeEncoding;
    procs_.fontGetCharCollection = FakeCollection;
    before_ = PDSetContentFontProcs(&procs_);
  }
  void TearDown() override {
    PDSetContentFontProcs(before_);
    CodeMaps::TearDown();
  }
  static PDFont Font(FakeFont *f) { return reinterpret_cast<PDFont>(f); }
  PDContentFontProcs procs_{};
  const PDContentFontProcs *before_ = nullptr;
};

// Names are matched whole, not by prefix: 90ms-RKSJ-H needs no conversion, but 90ms-RKSJ-H2 does,
// as does a font without an encoding name.
TEST_F(FontQuestions, OnlyTheHostEncodingCMapsNeedNoConversion) {
  struct Case {
    const char *name;
    QSInt16 needs;
  } cases[] = {
      {"GB-EUC-H", 0},     {"GB-EUC-V", 0},    {"GBpc-EUC-H", 0},  {"ETen-B5-H", 0},   {"ETen-B5-V", 0},
      {"CNS-EUC-H", 0},    {"CNS-EUC-V", 0},   {"90ms-RKSJ-H", 0}, {"90ms-RKSJ-V", 0}, {"Add-RKSJ-H", 0},
      {"Add-RKSJ-V", 0},   {"Ext-RKSJ-H", 0},  {"Ext-RKSJ-V", 0},  {"RKSJ-H", 0},      {"RKSJ-V", 0},
      {"Hojo-EUC-H", 0},   {"Hojo-EUC-V", 0},  {"KSC-EUC-H", 0},   {"KSC-EUC-V", 0},   {"KSCms-UHC-H", 0},
      {"KSCms-UHC-V", 0},  {"KSC-Johab-H", 0}, {"KSC-Johab-V", 0}, {"B5pc-H", 1},      {"B5pc-V", 1},
      {"83pv-RKSJ-H", 1},  {"90pv-RKSJ-H", 1}, {"KSCpc-EUC-H", 1}, {"KSCpc-EUC-V", 1}, {"Identity-H", 1},
      {"90ms-RKSJ-H2", 1}, {nullptr, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "none");
    FakeFont f{{}, c.name, "Std-Japan1"};
    EXPECT_EQ(PDFontCMapNeedsConversion(Font(&f)), c.needs);
  }
}

TEST_F(FontQuestions, CollectionsNameTheirFontsAndGiveTheirConstants) {
  struct Case {
    const char *collection;
    QSInt16 constant;
  } cases[] = {{"Std-Japan1", 254}, {"Std-Korea1", 252},   {"Std-GB1", 252},
               {"Std-CNS1", 252},   {"Std-Identity", 475}, {nullptr, 475}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.collection ? c.collection : "none");
    FakeFont f{{}, "Identity-H", c.collection};
    EXPECT_EQ(PDFontCollectionConstant(Font(&f)), c.constant);
  }
  FakeFont f{{}, "Identity-H", "Std-Japan1"};
  char buffer[32];
  EXPECT_EQ(PDFontMakeCIDFontName(Font(&f), "Mincho", buffer, sizeof buffer), 19);
  EXPECT_STREQ(buffer, "Std-Japan1-H-Mincho");
  char small[8] = "xxxxxxx";
  // The result is the length of the whole name without its terminator, even when the buffer is too
  // small, so comparing it with the size reveals a cut name.
  EXPECT_EQ(PDFontMakeCIDFontName(Font(&f), "Mincho", small, sizeof small), 19);
  EXPECT_EQ(small[sizeof small - 1], 0);
}

// ---- Resource contexts ----

TEST_F(FontQuestions, Type3UsageHoldsExactlyTheCodesShown) {
  PDResourceContext c = PDResourceContextNew();
  EXPECT_EQ(PDResourceContextFindType3(c, 4), nullptr);
  EXPECT_EQ(PDResourceContextMarkType3(c, 4, Bytes("abc"), 3), 0);
  // Marking the same codes again must change nothing, and z goes under 5 to show that the two
  // records stay apart.
  PDResourceContextMarkType3(c, 4, Bytes("abc"), 3);
  PDResourceContextMarkType3(c, 5, Bytes("z"), 1);
  PDType3Usage *u = PDResourceContextFindType3(c, 4);
  ASSERT_TRUE(u);
  for (int code = 0; code < 256; ++code) EXPECT_EQ(u->shown[code], code >= 0x61 && code <= 0x63) << code;
  PDResourceContextClearType3(c);
  EXPECT_EQ(PDResourceContextFindType3(c, 4), nullptr);
  EXPECT_EQ(PDResourceContextFindType3(c, 5), nullptr);
  PDResourceContextFree(c);
}

// The second case tells the bits apart: A5 and 41 are single bytes and set 0x08 alone, so in the
// first case 0x04 comes from the two-byte code 82 A0. Both encoding and collection have to fit, or
// the classes stay 0.
TEST_F(FontQuestions, JapaneseStringsSetTheClassesOfTheirCodes) {
  struct Case {
    const char *encoding, *collection;
    std::string bytes;
    QSUns16 classes;
  } cases[] = {
      {"90ms-RKSJ-H", "Std-Japan1", "\x82\xa0\x41", 0x04 | 0x08},
      {"90ms-RKSJ-H", "Std-Japan1", "\xa5\x41", 0x08},  // half-width kana are single bytes
      {"90ms-RKSJ-H", "Std-Korea1", "\x82\xa0\x41", 0},
      {"90pv-RKSJ-H", "Std-Japan1", "\x82\xa0\x41", 0},
      {"UniJIS-UCS2-H", "Std-Japan1", "\x82\xa0", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.encoding + std::string(" ") + c.collection);
    PDResourceContext ctx = PDResourceContextNew();
    FakeFont f{{}, c.encoding, c.collection};
    PDResourceContextClassify(LymObjGetNull(), ctx, Font(&f), Bytes(c.bytes), (QSInt32)c.bytes.size());
    EXPECT_EQ(ctx->classes, c.classes);
    EXPECT_EQ(ctx->specialGlyphs, 0);
    PDResourceContextClearClasses(ctx);
    EXPECT_EQ(ctx->classes, 0);
    PDResourceContextFree(ctx);
  }
}

}  // namespace
