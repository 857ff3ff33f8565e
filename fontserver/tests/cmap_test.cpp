/*
 * Feeds CMap and rearranged-font programs to the parser and checks both the code it returns and
 * the entries it hands on. CMapRecorder serves the text in blocks of a chosen size, and its
 * callbacks turn the entries into lines of text that start with the slot's number, so a whole
 * parse compares as one string. The programs are written out here, damaged on purpose, or taken
 * from the CMaps that poppler-data installs, where a second reading of the same words gives the
 * expected lines. Tests that need those installed CMaps are left out on Windows.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fs_parse_util.h"
#include "qs_test_cmap.h"
#include "t1_tool_util.h"

namespace {

// Every entry the parse hands on, as one line of text each.
struct CMapRecorder {
  // Both the text and the block size are set by the constructor; small blocks make tokens straddle
  // two reads.
  StringSource source;
  std::vector<std::string> out;
  FSParseProcs procs{};
  std::vector<int> refuse;  // slots that answer 0

  static CMapRecorder *R(void *c) { return static_cast<CMapRecorder *>(c); }
  static std::string Hex(QSUns32 v, QSInt32 bytes) { return qstest::CMapHex(v, bytes); }
  // The callbacks ask this only after they have recorded their line, so a refused entry still
  // appears in out. A slot refuses when its number is listed in refuse.
  bool Ok(int slot) const {
    for (int s : refuse)
      if (s == slot) return false;
    return true;
  }
  // The parser does not tell a callback which slot it was called through, so the number is a
  // template argument and each slot gets an instance of its own. The same number labels the line
  // and is looked up in refuse.
  template <int Slot>
  static QSInt32 Range(void *c, QSUns32 lo, QSInt32 lb, QSUns32 hi, QSInt32 hb, QSInt32 v) {
    R(c)->out.push_back(std::to_string(Slot) + " " + Hex(lo, lb) + " " + Hex(hi, hb) + " " + std::to_string(v));
    return R(c)->Ok(Slot);
  }
  template <int Slot>
  static QSInt32 Char(void *c, QSUns32 code, QSInt32 bytes, QSInt32 v) {
    R(c)->out.push_back(std::to_string(Slot) + " " + Hex(code, bytes) + " " + std::to_string(v));
    return R(c)->Ok(Slot);
  }
  static QSInt32 Space(void *c, QSUns32 lo, QSInt32 lb, QSUns32 hi, QSInt32 hb) {
    R(c)->out.push_back("83 " + Hex(lo, lb) + " " + Hex(hi, hb));
    return R(c)->Ok(83);
  }
  // One element of a bfrange's array, with its position i. The text comes with a length and is
  // built from that, not from a terminator; brackets and slashes are already gone, so <0041>
  // records as 0041 and /B as B.
  static QSInt32 Element(void *c, QSUns32 lo, QSInt32 lb, QSUns32 hi, QSInt32 hb, QSInt32 i, const char *t, QSInt32 n) {
    R(c)->out.push_back("90 " + Hex(lo, lb) + " " + Hex(hi, hb) + " " + std::to_string(i) + " " +
                        std::string(t, (size_t)n));
    return R(c)->Ok(90);
  }
  // Without hex text the destination is a plain number. Otherwise hex starts just after the
  // opening bracket and may run on into what follows, so it is cut at the closing one: <0061>
  // records as <0061>2:97, for two bytes of value 97.
  static std::string Dest(const FSDestination *d) {
    if (!d->hex) return std::to_string(d->value);
    std::string t = d->hex;
    return "<" + t.substr(0, t.find('>')) + ">" + std::to_string(d->bytes) + ":" + std::to_string(d->value);
  }
  static QSInt32 BFRange(void *c, QSUns32 lo, QSInt32 lb, QSUns32 hi, QSInt32 hb, const FSDestination *d) {
    R(c)->out.push_back("89 " + Hex(lo, lb) + " " + Hex(hi, hb) + " " + Dest(d));
    return R(c)->Ok(89);
  }
  static QSInt32 BFChar(void *c, QSUns32 code, QSInt32 bytes, const FSDestination *d) {
    R(c)->out.push_back("91 " + Hex(code, bytes) + " " + Dest(d));
    return R(c)->Ok(91);
  }
  static QSInt32 CharName(void *c, QSUns32 code, QSInt32 bytes, const char *name) {
    R(c)->out.push_back("92 " + Hex(code, bytes) + " /" + name);
    return R(c)->Ok(92);
  }
  template <int Slot>
  static QSInt32 Text(void *c, const char *t, QSInt32 n) {
    R(c)->out.push_back(std::to_string(Slot) + " " + std::string(t, (size_t)n));
    return R(c)->Ok(Slot);
  }
  template <int Slot>
  static QSInt32 Int(void *c, QSInt32 v) {
    R(c)->out.push_back(std::to_string(Slot) + " " + std::to_string(v));
    return R(c)->Ok(Slot);
  }
  static QSInt32 IndexName(void *c, QSInt32 i, const char *name) {
    R(c)->out.push_back("85 " + std::to_string(i) + " /" + name);
    return R(c)->Ok(85);
  }
  // The six values are recorded as raw 16.16 numbers, so 0.5 reads 32768 and -120 reads -7864320.
  static QSInt32 Matrix(void *c, QSInt32 font, const QSFixed *m) {
    std::string s = "87 " + std::to_string(font);
    for (int i = 0; i < 6; ++i) s += " " + std::to_string(m[i]);
    R(c)->out.push_back(s);
    return R(c)->Ok(87);
  }

  // The parser gets this object's address as its client, so a recorder must stay where it was
  // built and not be copied. With all false only the reading slot is filled, which lets a test see
  // what an empty slot does.
  explicit CMapRecorder(std::string text, size_t blockSize = 4096, bool all = true) {
    source.data = std::move(text);
    source.blockSize = blockSize;
    procs.client = this;
    void **s = procs.slot;
    s[FSSlotReadBlock] = reinterpret_cast<void *>(&CMapRecorder::ReadBlock);
    if (!all) return;
    // The slots are untyped pointers, so the compiler cannot check a callback against its slot:
    // the signature has to match what the parser calls. The numbers given to the templates are
    // also the ones that the expected lines and the refuse lists use.
    s[FSSlotCIDRange] = reinterpret_cast<void *>(&Range<79>);
    s[FSSlotCIDChar] = reinterpret_cast<void *>(&Char<80>);
    s[FSSlotNotdefChar] = reinterpret_cast<void *>(&Char<81>);
    s[FSSlotNotdefRange] = reinterpret_cast<void *>(&Range<82>);
    s[FSSlotCodeSpace] = reinterpret_cast<void *>(&Space);
    s[FSSlotRearrangedName] = reinterpret_cast<void *>(&Text<84>);
    s[FSSlotRearrangedFont] = reinterpret_cast<void *>(&IndexName);
    s[FSSlotRearrangedCount] = reinterpret_cast<void *>(&Int<86>);
    s[FSSlotUseMatrix] = reinterpret_cast<void *>(&Matrix);
    s[FSSlotUseFont] = reinterpret_cast<void *>(&Int<88>);
    s[FSSlotBFRange] = reinterpret_cast<void *>(&BFRange);
    s[FSSlotBFRangeArray] = reinterpret_cast<void *>(&Element);
    s[FSSlotBFChar] = reinterpret_cast<void *>(&BFChar);
    s[FSSlotBFCharName] = reinterpret_cast<void *>(&CharName);
    s[FSSlotUseCMap] = reinterpret_cast<void *>(&Text<93>);
    s[FSSlotRegistry] = reinterpret_cast<void *>(&Text<66>);
    s[FSSlotOrdering] = reinterpret_cast<void *>(&Text<67>);
    s[FSSlotSupplement] = reinterpret_cast<void *>(&Int<68>);
  }
  static QSInt32 ReadBlock(void *c, unsigned char **block, QSInt32 *count) {
    // The client is the recorder, but StringSource::Read works on a source, hence the address of
    // the member.
    return StringSource::Read(&R(c)->source, block, count);
  }
  // The two buffers start out empty and are freed here whatever the outcome. Lines recorded before
  // a failure stay in out.
  QSInt32 Parse() {
    FSBuffer token{nullptr, 0}, work{nullptr, 0};
    QSInt32 r = FSParseCMapProgram(&procs, &token, &work);
    FSFree(token.data);
    FSFree(work.data);
    return r;
  }
  std::string Lines() const {
    std::string s;
    for (const auto &l : out) s += l + "\n";
    return s;
  }
};

// The parser wants this comment first: the "no header" case below fails with FSParseSyntax for the
// lack of it.
const char kHeader[] = "%!PS-Structured-3.0 Resource-CMap\n";

// The entries arrive in program order. CMapName and XUID leave no line, and beginpgfrange goes
// through the same slot as begincidrange, 79. The array given for <0043> to <0044> has four
// elements for two codes, and all four are handed on with indexes 0 to 3.
TEST(CMapParse, HandsEveryOperatorsEntriesToItsSlot) {
  std::string body =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo 3 dict dup begin /Registry (Test) def /Ordering (Mixed) def /Supplement 4 def end def\n"
      "/CMapName /Test-H def /XUID [1 10 25343] def\n"
      "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
      "1 beginnotdefrange <00> <1f> 231 endnotdefrange\n"
      "2 begincidrange <20> <7d> 231 <8140> <817e> 633 endcidrange\n"
      "1 begincidchar <7e> 631 endcidchar\n"
      "1 beginnotdefchar <8140> 1 endnotdefchar\n"
      "1 beginpgfrange <a0> <a1> 9 endpgfrange\n"
      "2 usefont 1 beginusematrix [1 0 0.5 1 0 -120] endusematrix\n"
      "2 beginbfrange <0041> <0042> <0061> <0043> <0044> [<0041> /B (c) 7] endbfrange\n"
      "3 beginbfchar <0020> <0030> <0021> /exclam <0022> 5 endbfchar\n"
      "/Other-H usecmap\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  const std::string expected =
      "66 Test\n67 Mixed\n68 4\n"
      "83 <00> <80>\n83 <8140> <9ffc>\n"
      "82 <00> <1f> 231\n"
      "79 <20> <7d> 231\n79 <8140> <817e> 633\n"
      "80 <7e> 631\n81 <8140> 1\n79 <a0> <a1> 9\n"
      "88 2\n87 1 65536 0 32768 65536 0 -7864320\n"
      "89 <0041> <0042> <0061>2:97\n"
      "90 <0043> <0044> 0 0041\n90 <0043> <0044> 1 B\n90 <0043> <0044> 2 c\n90 <0043> <0044> 3 7\n"
      "91 <0020> <0030>2:48\n92 <0021> /exclam\n91 <0022> 5\n"
      "93 Other-H\n";
  // Blocks of 7 bytes and of 1 byte split names, numbers and hex strings between reads; the lines
  // must come out the same as with one large block.
  for (size_t block : {4096, 7, 1}) {
    SCOPED_TRACE(block);
    CMapRecorder r(kHeader + body, block);
    EXPECT_EQ(r.Parse(), 0);
    EXPECT_EQ(r.Lines(), expected);
  }
}

// The length is a whole-number division, and a space inside the brackets counts as a character:
// <0041> gives 4 / 2 = 2 bytes, <00 41> gives 5 / 2 = 2, and <041> gives 3 / 2 = 1. The value is
// 0x41 in all three.
TEST(CMapParse, CodeLengthIsHalfTheCharactersBetweenTheBrackets) {
  CMapRecorder r(std::string(kHeader) + "3 begincidchar <0041> 1 <00 41> 2 <041> 3 endcidchar\n");
  EXPECT_EQ(r.Parse(), 0);
  EXPECT_EQ(r.Lines(), "80 <0041> 1\n80 <0041> 2\n80 <41> 3\n");
}

// Syntax errors come from the text, while FSParseRefused comes from a callback that answered 0.
// The numbers in the last column are the slots made to refuse, 79 for CID ranges and 66 for the
// Registry.
TEST(CMapParse, BadProgramsEndWithTheirCodes) {
  struct Case {
    const char *name;
    std::string text;
    QSInt32 code;
    std::vector<int> refuse;
  } cases[] = {
      {"no header", "1 begincidchar <41> 1 endcidchar\n", FSParseSyntax, {}},
      {"a Type 1 header", "%!FontType1-1.0: T\n1 begincidchar <41> 1 endcidchar\n", FSParseSyntax, {}},
      {"ends inside a range", std::string(kHeader) + "2 begincidrange <20> <7d> 231 <8140>", FSParseSyntax, {}},
      {"ends inside a hex string", std::string(kHeader) + "1 begincidchar <41", FSParseSyntax, {}},
      {"a name where a CID goes", std::string(kHeader) + "1 begincidchar <41> /A endcidchar", FSParseSyntax, {}},
      {"a procedure as a destination", std::string(kHeader) + "1 beginbfchar <41> {x} endbfchar", FSParseSyntax, {}},
      {"short matrix", std::string(kHeader) + "1 beginusematrix [1 0 0 1] endusematrix", FSParseSyntax, {}},
      {"refused range", std::string(kHeader) + "1 begincidrange <20> <7d> 1 endcidrange", FSParseRefused, {79}},
      {"refused Registry", std::string(kHeader) + "/Registry (X) def", FSParseRefused, {66}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CMapRecorder r(c.text);
    r.refuse = c.refuse;
    EXPECT_EQ(r.Parse(), c.code);
  }
  // A slot the client leaves empty refuses.
  CMapRecorder bare(std::string(kHeader) + "1 usefont\n", 4096, false);
  EXPECT_EQ(bare.Parse(), FSParseRefused);
}

// The name is cut to the buffer's size less one and the parse goes on. The count is the largest a
// signed 32-bit number holds, yet one range follows; that range is still handed on, so out has at
// least two lines when the text runs out.
TEST(CMapParse, LongNamesAndHugeCountsStayBounded) {
  std::string longName(5000, 'n');
  CMapRecorder r(std::string(kHeader) + "/" + longName + " usecmap 2147483647 begincidrange <20> <7d> 1\n");
  EXPECT_EQ(r.Parse(), FSParseSyntax);  // the count runs past the end
  ASSERT_GE(r.out.size(), 2u);
  EXPECT_EQ(r.out[0], "93 " + std::string(FSNameBufferBytes - 1, 'n'));
}

// The next test expects this to parse; the one after it removes or changes pieces by searching for
// their exact words, so rewording a line here means rewording the cuts there.
const char kRearranged[] =
    "%!PS-Structured-3.0 Resource-Font\n%%BeginResource: Font (Mixed-H)\n"
    "%AZZResourceSubCategory: RearrangedFont\n%%EndComments\n"
    "%AZZStartRearrangedFont\n/Mixed-H [/Base-H /Roman-H] beginrearrangedfont\n"
    "1 usefont 1 beginbfrange <20> <7e> <20> endbfrange\n"
    "endrearrangedfont\n1 begincidchar <41> 1 endcidchar\n";

// Component names are numbered from 0 and come before their count, slot 86. The CID character
// after the end operator would add an 80 line if it were read.
TEST(RearrangedFont, HeaderNamesTheFontAndItsComponentsBeforeTheBody) {
  // The body ends at endrearrangedfont: nothing after it is read.
  CMapRecorder r(kRearranged, 5);
  EXPECT_EQ(r.Parse(), 0);
  EXPECT_EQ(r.Lines(), "84 Mixed-H\n85 0 /Base-H\n85 1 /Roman-H\n86 2\n88 1\n89 <20> <7e> <20>1:32\n");
}

TEST(RearrangedFont, MissingPiecesOfTheHeaderAreSyntaxErrors) {
  // Replaces the first place where cut occurs. The words must be present as written, since
  // std::string::replace throws when find gives npos. "RearrangedFont\n%%End" takes in the next
  // line's start to pick out the sub-category's value.
  auto without = [](const std::string &cut, const std::string &with = "") {
    std::string s = kRearranged;
    s.replace(s.find(cut), cut.size(), with);
    return s;
  };
  struct Case {
    const char *name;
    std::string text;
  } cases[] = {
      {"no sub-category", without("%AZZResourceSubCategory: RearrangedFont\n")},
      {"another sub-category", without("RearrangedFont\n%%End", "Other\n%%End")},
      {"a name before the sub-category", without("%%BeginResource", "/Early %%BeginResource")},
      {"no start comment", without("%AZZStartRearrangedFont\n")},
      {"no font name", without("/Mixed-H [", "[")},
      {"no operator", without(" beginrearrangedfont")},
      {"not names", without("/Roman-H", "(Roman-H)")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CMapRecorder r(c.text);
    EXPECT_EQ(r.Parse(), FSParseSyntax);
  }
}

// The first line is the same as a rearranged font's, but no sub-category comment follows, so the
// loader must take the text as an ordinary Type 1 program.
TEST(RearrangedFont, ATypeOneProgramWithAResourceHeaderStillLoads) {
  LoadedFont font(
      "%!PS-Structured-3.0 Resource-Font\n%%BeginResource: Font T\n"
      "10 dict begin /FontType 1 def /Encoding StandardEncoding def\ncurrentdict end\n"
      "dup /Private 8 dict dup begin /lenIV -1 def\n"
      "/CharStrings 2 dict dup begin /.notdef 1 RD a ND /A 1 RD b ND end end\n");
  EXPECT_EQ(font.result, 0) << FSLoaderLastParseCode();
}

#if !defined(_WIN32)
// Only the range entries, in order.
std::string RangeLines(const CMapRecorder &r) {
  // compare gives 0 on a match, so a line stays only if it starts with none of the four numbers:
  // Registry 66, Ordering 67, Supplement 68 and usecmap 93.
  std::string s;
  for (const auto &l : r.out)
    if (l.compare(0, 2, "66") && l.compare(0, 2, "67") && l.compare(0, 2, "68") && l.compare(0, 2, "93")) s += l + "\n";
  return s;
}

// A CMap that poppler-data ships, found by its name in whichever collection
// folder holds it; empty when there is none.
std::string CMapPath(const std::string &name) {
  // The name goes into a shell command between single quotes, so it must hold no quote itself.
  // Sorting before taking the first line keeps the choice the same from run to run when several
  // folders have the name.
  bool ok = false;
  std::string path =
      RunTool("find /usr/share/poppler/cMap -type f -name '" + name + "' 2>/dev/null | sort | head -1", &ok);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return ok && HaveFile(path) ? path : std::string();
}

// One well-known CMap stands for the whole package when deciding whether to run. The totals at the
// end keep the loop from passing on an empty or short list, and limit how many files may lack the
// header comment.
TEST(CMapParse, EveryCMapOfTheMachineReadsAsItsWordsSay) {
  const std::string dir = "/usr/share/poppler/cMap";
  QS_REQUIRE(!CMapPath("90ms-RKSJ-H").empty(), "poppler-data");
  bool ok = false;
  std::string list = RunTool("find " + dir + " -type f | sort", &ok);
  ASSERT_TRUE(ok);
  std::istringstream in(list);
  int parsed = 0, headerless = 0;
  for (std::string path; std::getline(in, path);) {
    SCOPED_TRACE(path);
    std::string text = ReadFileBytes(path);
    CMapRecorder r(text, 4096);
    QSInt32 result = r.Parse();
    if (text.find("Resource-CMap") == std::string::npos) {
      EXPECT_EQ(result, FSParseSyntax);  // a CMap without its header comment
      ++headerless;
      continue;
    }
    ASSERT_EQ(result, 0);
    ASSERT_EQ(RangeLines(r), qstest::CMapWordReading(text));
    ++parsed;
  }
  EXPECT_GT(parsed, 200);
  EXPECT_LE(headerless, 2);
}

TEST(CMapParse, NamedCMapGivesItsCollectionAndBase) {
  const std::string path = CMapPath("90ms-RKSJ-V");
  QS_REQUIRE(!path.empty(), "poppler-data");
  const std::string text = ReadFileBytes(path);
  // The key with its space and opening bracket is 11 characters long, so the registry's text
  // begins at key + 11 and ends before the next closing bracket.
  const size_t key = text.find("/Registry (");
  ASSERT_NE(key, std::string::npos);
  const std::string registry = text.substr(key + 11, text.find(')', key) - key - 11);
  CMapRecorder r(text, 13);
  ASSERT_EQ(r.Parse(), 0);
  ASSERT_GE(r.out.size(), 4u);
  // The base CMap comes first because usecmap stands ahead of the collection's entries in this
  // file.
  EXPECT_EQ(r.out[0], "93 90ms-RKSJ-H");
  EXPECT_EQ(r.out[1], "66 " + registry);
  EXPECT_EQ(r.out[2], "67 Japan1");
  EXPECT_EQ(r.out[3], "68 2");
}

TEST(CMapParse, DamagedCopiesOfARealCMapEndWithACode) {
  const std::string path = CMapPath("90ms-RKSJ-H");
  QS_REQUIRE(!path.empty(), "poppler-data");
  const std::string text = ReadFileBytes(path);
  // A cut can fall between two operators, where the text so far is a complete program, so 0 is as
  // good an answer as a syntax error.
  for (size_t cut = 40; cut < text.size(); cut += text.size() / 37) {
    CMapRecorder r(text.substr(0, cut), 64);
    QSInt32 code = r.Parse();
    EXPECT_TRUE(code == 0 || code == FSParseSyntax) << cut << " " << code;
  }
  // The seed is fixed, so a failing copy can be made again. It runs on from copy to copy while the
  // text starts fresh, so the eight overwritten bytes do not pile up.
  unsigned seed = 7;
  for (int i = 0; i < 60; ++i) {
    std::string bad = text;
    for (int k = 0; k < 8; ++k) {
      seed = seed * 1103515245u + 12345u;
      bad[(seed >> 8) % bad.size()] = (char)(seed >> 24);
    }
    CMapRecorder r(bad, 97);
    QSInt32 code = r.Parse();
    EXPECT_LE(code, 1);
  }
}
#endif

}  // namespace
