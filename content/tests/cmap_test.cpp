// CMaps: parsing, the range tables and their lookup, named CMaps and
// usecmap chains, and every CMap of poppler-data against an independent
// reading of its text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "cmap_priv.h"
#include "content_test_util.h"
#include "qs_mem.h"
#include "qs_stream_kinds.h"
#include "qs_test_cmap.h"

namespace {

using contenttest::ContentTest;
using contenttest::Hex;
using contenttest::Raised;

// CMap texts by name, for usecmap; the test's own source of named CMaps.
std::map<std::string, std::string> &Named() {
  static std::map<std::string, std::string> named;
  return named;
}

// Gives the caller its own QSMemAlloc copy, so the map entry can change or go away later. The copy
// includes the terminating zero, but *size does not count it. An unknown name gives null.
void *NamedText(const char *name, QSInt32 *size) {
  auto it = Named().find(name);
  if (it == Named().end()) return nullptr;
  void *copy = QSMemAlloc((QSUns32)it->second.size() + 1);
  std::memcpy(copy, it->second.data(), it->second.size() + 1);
  *size = (QSInt32)it->second.size();
  return copy;
}

// Points the library's loader of named CMaps at the test's own map for the length of one test. The
// map is emptied first, so names from an earlier test cannot be found, and TearDown puts the
// former loader back even if the test installed another one.
class CMaps : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    Named().clear();
    before_ = PDCMapSetTextLoader(NamedText);
  }
  void TearDown() override {
    PDCMapSetTextLoader(before_);
    ContentTest::TearDown();
  }
  // Parses the text; null with *err set when it raises.
  static PDCMap Parse(const std::string &text, QSErrorCode *err = nullptr) {
    PDCMap cmap = nullptr;
    QSStream s = QSMemStreamOpen(text.data(), (QSInt32)text.size());
    // The raise is caught here so that the stream is closed on both paths; cmap then stays null.
    const QSErrorCode e = Raised([&] { cmap = PDCMapParse(s); });
    QSStreamClose(s);
    if (err) *err = e;
    return cmap;
  }
  // Gives up one use through the code map's procedure table. Null is accepted, so the result of a
  // refused parse may be passed in.
  static void Release(PDCMap cmap) {
    if (cmap) PDCMapAsCodeMap(cmap)->procs->Release(PDCMapAsCodeMap(cmap));
  }
  // Decodes the one code at the start of bytes.
  static PDDecodedCode Decode(PDCMap cmap, const std::string &bytes) {
    PDCodeMap map = PDCMapAsCodeMap(cmap);
    auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    QSInt32 left = (QSInt32)bytes.size();
    PDDecodedCode code{};
    EXPECT_TRUE(map->procs->Decode(map, &p, &left, 0, &code));
    // What Decode steps over must agree with the length it reports, or a caller walking a string
    // would lose its place.
    EXPECT_EQ(left, (QSInt32)bytes.size() - code.codeLength);
    return code;
  }
  PDCMapTextLoader before_ = nullptr;
};

// The entries overlap and are out of code order on purpose. <41> lies inside <20>-<7e>, where it
// would give 1 + 0x21 = 34, but the later cidchar makes it 500. <7f> sits just past that range.
// The last bfchar is six bytes long, too long for a number.
const char kTwoByte[] =
    "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
    "1 begincidrange <8140> <817E> 633 endcidrange\n"
    "1 begincidrange <8240> <8340> 1 endcidrange\n"
    "1 begincidrange <20> <7e> 1 endcidrange\n"
    "2 begincidchar <41> 500 <7f> 9 endcidchar\n"
    "1 beginnotdefrange <00> <1f> 7 endnotdefrange\n"
    "1 beginbfchar <9f40> <0041> endbfchar\n"
    "1 beginbfchar <9f41> <000100020003> endbfchar\n"
    "endcmap\n";

// Checks values and lengths together, since an unmapped code still has to consume the right number
// of bytes. For example, 85 30 matches <8140>-<9FFC> in its first byte only and still counts as
// two bytes, while FE matches no code space and counts as one.
TEST_F(CMaps, CodesMapToTheirRangesAndUnmappedCodesTakeTheCodeSpaceLength) {
  PDCMap cmap = Parse(kTwoByte);
  ASSERT_TRUE(cmap);
  struct Case {
    const char *bytes;
    QSUns32 code, value;
    QSUns16 length, kind;
  } cases[] = {
      {"\x81\x45", 0x8145, 638, 2, PDCodeCID},  // 633 + 5
      {"\x82\x40", 0x8240, 1, 2, PDCodeCID},    // one piece per leading byte
      {"\x83\x40", 0x8340, 2, 2, PDCodeCID},
      {"\x82\x50", 0x8250, 0, 2, PDCodeNotdefCID},  // between the pieces
      {"\x85\x30", 0x8530, 0, 2, PDCodeNotdefCID},  // scores 1 on <8140>-<9FFC>
      {"\x40", 0x40, 33, 1, PDCodeCID},
      {"\x41", 0x41, 500, 1, PDCodeCID},  // the later cidchar wins
      {"\x42", 0x42, 35, 1, PDCodeCID},   // the earlier range keeps the rest
      {"\x7f", 0x7f, 9, 1, PDCodeCID},
      {"\x05", 0x05, 7, 1, PDCodeNotdefCID},  // notdef range
      {"\x9f\x40", 0x9f40, 0x41, 2, PDCodeDestination},
      {"\xfe\x41", 0xfe, 0, 1, PDCodeNotdefCID},  // outside every code space
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Hex(c.code));
    // strlen would give 0 for a text that starts with a zero byte, so such a text is taken as one
    // byte.
    const std::string bytes(c.bytes, c.bytes[0] ? std::strlen(c.bytes) : 1);
    // The extra A shows that decoding stops at the end of the code even when more bytes follow.
    PDDecodedCode d = Decode(cmap, bytes + "A");
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.codeLength, c.length);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.value, c.value);
  }
  PDDecodedCode s = Decode(cmap, "\x9f\x41");
  ASSERT_EQ(s.kind, PDCodeString);
  // The expected bytes contain zeros, so both strings are built with an explicit length.
  EXPECT_EQ(std::string(static_cast<const char *>(s.data), s.valueLength), std::string("\0\1\0\2\0\3", 6));
  // A code cut short by the end of the string steps over what is there.
  PDDecodedCode cut = Decode(cmap, "\x81");
  EXPECT_EQ(cut.codeLength, 1);
  Release(cmap);
}

// Each text must raise PDErrBadCMap and yield no CMap, whether it ends early, has the wrong shape
// or asks for too much memory. The first two would hang a parser that kept waiting for a keyword
// after the stream had ended.
TEST_F(CMaps, BadTextRaisesAndNeverWaitsPastTheEnd) {
  struct Case {
    const char *name;
    std::string text;
  } cases[] = {
      {"no endcmap", "1 begincidrange <20> <7e> 1 endcidrange\n"},
      {"ends inside a range", "2 begincidrange <20> <7e> 1 <80>"},
      {"usefont 256", "256 usefont endcmap"},
      {"usefont -1", "-1 usefont endcmap"},
      {"wrong end keyword", "1 begincidrange <20> <7e> 1 endcidchar endcmap"},
      {"count past the entries", "3 begincidchar <41> 1 endcidchar endcmap"},
      {"mismatched lengths", "1 begincidrange <20> <7e00> 1 endcidrange endcmap"},
      {"code of five bytes", "1 begincidchar <0102030405> 1 endcidchar endcmap"},
      {"name for a CID", "1 begincidchar <41> /A endcidchar endcmap"},
      {"high byte below low", "1 begincidrange <7e> <20> 1 endcidrange endcmap"},
      {"millions of pieces", "1 begincidrange <00000000> <ffffffff> 0 endcidrange endcmap"},
      {"missing usecmap", "/Nowhere usecmap endcmap"},
      {"millions of ranges",
       [] {
         // A range is cut into one piece for each combination of leading bytes. One three-byte
         // range needs 256 * 256 = 65536 pieces, so 17 of them need 1114112. Each range alone is
         // acceptable, as the map below shows; the limit has to apply to their sum.
         std::string t = "17 begincidrange";
         for (int i = 0; i < 17; ++i) t += " <000000> <ffffff> 0";
         return t + " endcidrange endcmap";
       }()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QSErrorCode err = 0;
    EXPECT_EQ(Parse(c.text, &err), nullptr);
    EXPECT_EQ(Hex(err), Hex(PDErrBadCMap));
  }
  // The limit on pieces leaves room for a three-byte identity map.
  QSErrorCode err = 0;
  PDCMap big = Parse("1 begincidrange <000000> <ffffff> 0 endcidrange endcmap", &err);
  ASSERT_TRUE(big) << Hex(err);
  EXPECT_EQ(Decode(big, "\x01\x02\x03").value, 0x010203u);
  Release(big);
}

// The strings of the array are dealt out to the codes in order. Where the array is shorter, the
// codes left over stay unmapped: <0012> has no string. Where it is longer, the extra string is
// dropped: <007A> does not spill over to <0022>. Up to four bytes come back as a number with its
// length, longer ones as a string.
TEST_F(CMaps, ABfrangeOfAnArrayGivesEachCodeItsOwnDestination) {
  PDCMap cmap = Parse(
      "1 begincodespacerange <0000> <ffff> endcodespacerange\n"
      "3 beginbfrange <0001> <0004> [<0048> <0065> <006C006C> <D835DC9E004100420043>]\n"
      "<0010> <0013> [<0061> <0062>]\n"                    // the array ends first
      "<0020> <0021> [<0078> <0079> <007A>] endbfrange\n"  // one string too many
      "endcmap\n");
  ASSERT_TRUE(cmap);
  struct Case {
    const char *bytes;
    QSUns32 value;
    QSUns16 valueLength, kind;
  } cases[] = {
      {"\x00\x01", 0x48, 2, PDCodeDestination},       {"\x00\x02", 0x65, 2, PDCodeDestination},
      {"\x00\x03", 0x006C006C, 4, PDCodeDestination}, {"\x00\x10", 0x61, 2, PDCodeDestination},
      {"\x00\x11", 0x62, 2, PDCodeDestination},       {"\x00\x12", 0, 0, PDCodeNotdefCID},
      {"\x00\x21", 0x79, 2, PDCodeDestination},       {"\x00\x22", 0, 0, PDCodeNotdefCID},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Hex(((unsigned char)c.bytes[0] << 8) | (unsigned char)c.bytes[1]));
    // These codes start with a zero byte, so the length is given rather than measured.
    PDDecodedCode d = Decode(cmap, std::string(c.bytes, 2));
    EXPECT_EQ(d.codeLength, 2);
    EXPECT_EQ(d.kind, c.kind);
    if (c.kind == PDCodeDestination) {
      EXPECT_EQ(d.value, c.value);
      EXPECT_EQ(d.valueLength, c.valueLength);
    }
  }
  PDDecodedCode s = Decode(cmap, std::string("\x00\x04", 2));
  ASSERT_EQ(s.kind, PDCodeString);
  EXPECT_EQ(std::string(static_cast<const char *>(s.data), s.valueLength),
            std::string("\xD8\x35\xDC\x9E\x00\x41\x00\x42\x00\x43", 10));
  Release(cmap);
  // What the array holds is checked as any destination is.
  for (const char *text :
       {"1 beginbfrange <01> <02> [<41> /B] endbfrange endcmap",
        "1 beginbfrange <01> <02> [<41> <> ] endbfrange endcmap",
        "1 beginbfrange <02> <01> [<41> <42>] endbfrange endcmap", "1 beginbfchar <01> [<41>] endbfchar endcmap",
        "1 beginbfrange <01> <02> [<41> <42> endcmap"}) {
    // In turn: a name among the strings, an empty string, a range that runs backwards, an array
    // where bfchar wants one string, and an array that is never closed.
    SCOPED_TRACE(text);
    QSErrorCode err = 0;
    EXPECT_EQ(Parse(text, &err), nullptr);
    EXPECT_EQ(Hex(err), Hex(PDErrBadCMap));
  }
}

// The derived CMap starts with everything in the base and then adds its own entries. A is replaced
// by 9, while B keeps the base value 100 + (0x42 - 0x20) = 134. The five-byte destination shows
// that string data is carried over as well as numbers.
TEST_F(CMaps, UseCMapCopiesTheBaseAndLaterEntriesWin) {
  Named()["Base"] =
      "1 begincodespacerange <00> <ff> endcodespacerange\n"
      "1 begincidrange <20> <7e> 100 endcidrange\n"
      "1 beginbfchar <80> <0102030405> endbfchar endcmap";
  PDCMap cmap = Parse("/Base usecmap 1 begincidchar <41> 9 endcidchar endcmap");
  ASSERT_TRUE(cmap);
  EXPECT_EQ(Decode(cmap, "A").value, 9u);
  EXPECT_EQ(Decode(cmap, "B").value, 134u);
  PDDecodedCode s = Decode(cmap, "\x80");
  ASSERT_EQ(s.kind, PDCodeString);
  EXPECT_EQ(std::string(static_cast<const char *>(s.data), s.valueLength), "\1\2\3\4\5");
  Release(cmap);
  // The base stays cached only while used.
  PDCMap base = PDCMapAcquire("Base");
  // A count of 1 is the acquire just above; the released CMap has left no use behind.
  EXPECT_EQ(PDCMapGetUseCount(base), 1);
  Release(base);
}

// A and B name each other, Self names itself, and C0 starts a chain that runs through twelve
// usecmaps to C12. A loader that simply followed names would never return from the first two.
TEST_F(CMaps, UseCMapCyclesAndLongChainsAreRefused) {
  Named()["A"] = "/B usecmap endcmap";
  Named()["B"] = "/A usecmap endcmap";
  Named()["Self"] = "/Self usecmap endcmap";
  for (int i = 0; i < 12; ++i) Named()["C" + std::to_string(i)] = "/C" + std::to_string(i + 1) + " usecmap endcmap";
  Named()["C12"] = "1 begincidchar <41> 1 endcidchar endcmap";
  Named()["C3"] = "/C4 usecmap endcmap";
  for (const char *name : {"A", "Self", "C0"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Hex(Raised([&] { PDCMapAcquire(name); })), Hex(PDErrBadCMap));
  }
  // A short chain loads.
  Named()["C8"] = "/C12 usecmap endcmap";
  PDCMap ok = nullptr;
  ASSERT_EQ(Raised([&] { ok = PDCMapAcquire("C6"); }), 0);
  EXPECT_EQ(Decode(ok, "A").value, 1u);
  Release(ok);
}

TEST_F(CMaps, AcquiringANameTwiceSharesOneCountedCMap) {
  Named()["Shared"] = "1 begincidchar <41> 3 endcidchar endcmap";
  PDCMap a = PDCMapAcquire("Shared");
  PDCMap b = PDCMapAcquire("Shared");
  EXPECT_EQ(a, b);
  EXPECT_EQ(PDCMapGetUseCount(a), 2);
  Release(a);
  EXPECT_EQ(PDCMapGetUseCount(b), 1);
  Release(b);
  // Changing the text shows whether the next acquire really reads it: a CMap still held in the
  // cache would answer 3.
  Named()["Shared"] = "1 begincidchar <41> 4 endcidchar endcmap";
  PDCMap fresh = PDCMapAcquire("Shared");  // freed: loaded again
  EXPECT_EQ(Decode(fresh, "A").value, 4u);
  Release(fresh);
}

TEST_F(CMaps, TheLibraryCarriesTheHostCMaps) {
  // Without a loader the names are looked up among the CMaps the library brings along.
  PDCMapSetTextLoader(nullptr);
  PDCMap cmap = PDCMapAcquire("90ms-RKSJ-V");  // builds on 90ms-RKSJ-H
  EXPECT_EQ(Decode(cmap, "\x82\xa0").codeLength, 2);
  EXPECT_EQ(Decode(cmap, "A").codeLength, 1);
  Release(cmap);
  EXPECT_EQ(Hex(Raised([] { PDCMapAcquire("No-Such-CMap"); })), Hex(PDErrBadCMap));
}

#if !defined(_WIN32)
// ---- Every CMap of poppler-data ----

std::string &CMapDir() {
  static std::string dir = "/usr/share/poppler/cMap";
  return dir;
}

// Finds a CMap by file name in any folder below CMapDir. Sorting before taking the first hit keeps
// the choice the same on every run, and the line end of the command output is trimmed. The result
// is empty when nothing matches.
std::string CMapFile(const std::string &name) {
  std::string path = qstest::CommandOutput("find " + CMapDir() + " -type f -name " + qstest::ShellQuote(name) +
                                           " 2>/dev/null | sort | head -1");
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

// Reads in binary mode, so no byte is translated. A file that cannot be opened gives the same
// empty text as an empty file, and callers here treat the two alike.
std::string FileText(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string text;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

// Loads a file once and keeps its text in Named(), so a base used by many CMaps costs one search.
// A miss is remembered too, as an empty text, and is reported as null.
void *PopplerText(const char *name, QSInt32 *size) {
  auto it = Named().find(name);
  if (it == Named().end()) it = Named().emplace(name, FileText(CMapFile(name))).first;
  return it->second.empty() ? nullptr : NamedText(name, size);
}

// What one code should decode to. Destinations of more than four bytes have value 0 and their
// content in bytes; otherwise bytes is empty.
struct Expected {
  int kind;
  unsigned long value;
  std::string bytes;  // destination strings
  int font;
};

// What the independent reading says of each code: entries in text order,
// the base CMap's first, later entries replacing earlier ones.
struct Reading {
  // Kept apart so that a notdef entry is used only for codes that map does not have, wherever the
  // two stand in the text.
  std::unordered_map<unsigned long long, Expected> map, notdef;
  std::vector<std::pair<std::string, std::string>> space;  // hex digits
  int font = 0;

  // Puts the length above the 32 bits of the code, so that <41> and <0041> are different keys.
  static unsigned long long Key(unsigned long code, size_t length) { return ((unsigned long long)length << 32) | code; }
  // Strips the angle brackets: <8140> gives 8140.
  static std::string Digits(const std::string &w) { return w.substr(1, w.find('>') - 1); }

  // Each code of a range: every leading byte within its bounds, the last
  // byte within its interval; values run on piece after piece.
  template <class F>
  static void EachCode(const std::string &lo, const std::string &hi, F &&f) {
    // Two digits make a byte. Both ends must have the same number of digits, since hi is read at
    // the positions of lo.
    const size_t n = lo.size() / 2;
    std::vector<unsigned> a(n), b(n), cur(n);
    for (size_t i = 0; i < n; ++i) {
      a[i] = (unsigned)std::stoul(lo.substr(2 * i, 2), nullptr, 16);
      b[i] = (unsigned)std::stoul(hi.substr(2 * i, 2), nullptr, 16);
    }
    cur = a;
    // Never reset between pieces. For <8240> to <8340> the first piece gives 8240 offset 0 and the
    // second gives 8340 offset 1.
    unsigned long offset = 0;
    for (;;) {
      for (unsigned last = a[n - 1]; last <= b[n - 1]; ++last, ++offset) {
        unsigned long code = 0;
        for (size_t i = 0; i + 1 < n; ++i) code = (code << 8) | cur[i];
        f((code << 8) | last, n, offset);
      }
      // Counts up like an odometer over the leading bytes: those at their upper bound go back to
      // the lower one, and the next byte to the left moves on by one. Reaching 0 means that every
      // leading byte was at its bound. A one-byte range has no leading bytes and ends after its
      // first pass.
      size_t i = n - 1;
      while (i > 0 && cur[i - 1] == b[i - 1]) cur[i - 1] = a[i - 1], --i;
      if (i == 0) return;
      ++cur[i - 1];
    }
  }

  // Turns the word reading into table entries, one line at a time. A line starts with an operator
  // number, followed by its operands. 88 changes the font given to the entries after it, 83 adds a
  // code space, and the rest map codes.
  void Add(const std::string &text) {
    std::istringstream lines(qstest::CMapWordReading(text));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream w(line);
      std::string op, first, second, third;
      w >> op >> first >> second >> third;
      if (op == "88") {
        font = std::stoi(first);
        continue;
      }
      if (op == "83") {
        space.emplace_back(Digits(first), Digits(second));
        continue;
      }
      const bool range = op == "79" || op == "82" || op == "89";
      // Ranges have their value in the third operand, single codes in the second. A single code is
      // treated as a range with equal ends.
      const std::string lo = Digits(first), hi = range ? Digits(second) : lo, v = range ? third : second;
      auto &table = op == "81" || op == "82" ? notdef : map;
      const int kind = op == "81" || op == "82"   ? PDCodeNotdefCID
                       : op == "89" || op == "91" ? PDCodeDestination
                                                  : PDCodeCID;
      std::string destBytes;
      unsigned long base = 0;
      if (kind == PDCodeDestination) {
        const std::string d = Digits(v);
        for (size_t i = 0; i + 1 < d.size(); i += 2) destBytes += (char)std::stoul(d.substr(i, 2), nullptr, 16);
        // Eight hex digits are four bytes, the longest destination that is still compared as a
        // number.
        base = d.size() <= 8 ? std::stoul(d, nullptr, 16) : 0;
      } else {
        base = std::stoul(v);
      }
      EachCode(lo, hi, [&](unsigned long code, size_t n, unsigned long offset) {
        // Codes of a notdef range share one CID, while other ranges count upwards from the base.
        Expected e{kind, kind == PDCodeNotdefCID ? base : base + offset, {}, font};
        // A long destination is not counted up; each code of the range gets the same bytes.
        if (destBytes.size() > 4) e = Expected{PDCodeString, 0, destBytes, font};
        // Plain assignment, so a later entry replaces an earlier one.
        table[Key(code, n)] = e;
      });
    }
  }
};

// Reads the CMap and those it builds on, base first.
void ReadChain(const std::string &text, Reading *r, int depth = 0) {
  // The name of the base is what stands between the last slash before usecmap and the word itself.
  // The depth limit ends the recursion if files should name each other.
  const size_t use = text.find(" usecmap");
  if (use != std::string::npos && depth < 8) {
    const size_t slash = text.rfind('/', use);
    ReadChain(FileText(CMapFile(text.substr(slash + 1, use - slash - 1))), r, depth + 1);
  }
  // The font starts at 0 for each text and is put back afterwards, so a usefont in one CMap does
  // not reach entries of another.
  const int font = r->font;
  r->font = 0;
  r->Add(text);
  r->font = font;
}

// Decodes every code of the code-space ranges the words of the text give
// and compares it with what they say; answers the codes compared.
long long CompareWithReading(PDCMap cmap, const std::string &text) {
  long long codes = 0;
  Reading r;
  ReadChain(text, &r);
  PDCodeMap map = PDCMapAsCodeMap(cmap);
  int wrong = 0;
  for (const auto &[lo, hi] : r.space) {
    Reading::EachCode(lo, hi, [&](unsigned long code, size_t n, unsigned long) {
      // After four mismatches the remaining codes are skipped, so one wrong range does not print
      // thousands of failures.
      if (wrong > 3) return;
      ++codes;
      unsigned char bytes[4];
      // Writes the code with its high byte first: 0x8140 of length 2 becomes 81 40.
      for (size_t i = 0; i < n; ++i) bytes[i] = (unsigned char)(code >> (8 * (n - 1 - i)));
      const unsigned char *p = bytes;
      QSInt32 left = (QSInt32)n;
      PDDecodedCode d{};
      map->procs->Decode(map, &p, &left, 0, &d);
      // A code in neither table is expected to be notdef CID 0.
      Expected want{PDCodeNotdefCID, 0, {}, 0};
      auto m = r.map.find(Reading::Key(code, n));
      auto nd = r.notdef.find(Reading::Key(code, n));
      if (m != r.map.end())
        want = m->second;
      else if (nd != r.notdef.end())
        want = nd->second;
      const std::string got =
          d.kind == PDCodeString ? std::string(static_cast<const char *>(d.data), d.valueLength) : std::string();
      // The length must equal that of the code space even for unmapped codes. The font is left out
      // for notdef results.
      if (d.codeLength != n || d.kind != want.kind || d.value != want.value || got != want.bytes ||
          (d.kind != PDCodeNotdefCID && d.font != want.font)) {
        ++wrong;
        ADD_FAILURE() << qstest::CMapHex(code, (int)n) << " gives kind " << d.kind << " value " << d.value << " length "
                      << d.codeLength << " font " << d.font << "; the words say kind " << want.kind << " value "
                      << want.value << " font " << want.font;
      }
    });
  }
  return codes;
}

// A folder of poppler-data (empty for the CMaps at its top) and one of
// four shares of its files, taken in turn.
class PopplerCMaps : public CMaps, public ::testing::WithParamInterface<std::tuple<const char *, int>> {};

// Parses each file of one folder's share and decodes every code of its code spaces, bases
// included, against the reading. PopplerText is the loader, so both sides resolve usecmap from the
// same files.
TEST_P(PopplerCMaps, EveryCMapMapsEachCodeOfItsCodeSpaceAsItsWordsSay) {
  QS_REQUIRE(!CMapFile("90ms-RKSJ-H").empty(), "poppler-data");
  PDCMapSetTextLoader(PopplerText);
  // A collection's folder is named by its registry and ordering.
  const std::string ordering = std::get<0>(GetParam());
  std::string folder = CMapDir();
  if (!ordering.empty()) {
    folder = qstest::CommandOutput("find " + CMapDir() + " -mindepth 1 -maxdepth 1 -type d -name " +
                                   qstest::ShellQuote("*-" + ordering) + " | head -1");
    while (!folder.empty() && folder.back() == '\n') folder.pop_back();
    ASSERT_FALSE(folder.empty()) << ordering;
  }
  std::istringstream list(qstest::CommandOutput("find " + folder + " -maxdepth 1 -type f | sort"));
  int files = 0, turn = 0;
  long long codes = 0;
  for (std::string path; std::getline(list, path);) {
    // The turn advances for skipped files too, so the four shares together cover the sorted list
    // exactly once: share 1 takes the second, sixth and tenth file.
    if (turn++ % 4 != std::get<1>(GetParam())) continue;
    SCOPED_TRACE(path);
    const std::string text = FileText(path);
    QSErrorCode err = 0;
    PDCMap cmap = Parse(text, &err);
    ASSERT_TRUE(cmap) << Hex(err);
    ++files;
    codes += CompareWithReading(cmap, text);
    Release(cmap);
  }
  // Shares past a small folder's files are empty; the folders are checked below.
  EXPECT_EQ(codes > 0, files > 0);
  if (std::get<1>(GetParam()) == 0) {
    // Share 0 holds the first file of the list, so it can be empty only if the folder is.
    EXPECT_GT(files, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Collections, PopplerCMaps,
                         ::testing::Combine(::testing::Values("", "CNS1", "GB1", "Japan1", "Japan2", "KR", "Korea1"),
                                            ::testing::Range(0, 4)));

// Guards the list of folders given to the suite above: a folder added to the data would otherwise
// go untested without notice. The sed keeps what follows the last dash, which is how the suite
// names its folders.
TEST(PopplerCMapFolders, TheFoldersAboveAreAllThereIs) {
  QS_REQUIRE(!CMapFile("90ms-RKSJ-H").empty(), "poppler-data");
  EXPECT_EQ(qstest::CommandOutput("find " + CMapDir() + " -mindepth 1 -type d | sed 's/.*-//' | sort"),
            "CNS1\nGB1\nJapan1\nJapan2\nKR\nKorea1\n");
}

// ---- CMaps that real producers write (ToUnicode) ----

class ProducerCMaps : public contenttest::ToolMadeFilesTest<ProducerCMaps, CMaps> {
 public:
  static constexpr const char *kFolderTag = "qs_cmaps";
  static constexpr const char *kTools[] = {"gs", "python3", "qpdf"};
  // The font files of the page-font tests, rewritten by qpdf with every
  // stream decoded.
  static std::string MakeCommand(const std::string &dir) {
    const std::string d = qstest::ShellQuote(dir);
    // The exit inside the loop makes one failed rewrite fail the whole command; otherwise only the
    // last file would decide the result. CMapTexts searches for plain words, so it depends on the
    // streams being decoded.
    return "bash " + std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/make_font_pdfs.sh " + d + " && for f in " +
           d + "/*.pdf; do qpdf --qdf --object-streams=disable \"$f\" \"$f.qdf\" || exit 1; done";
  }

 protected:
  // Every CMap text in the file, from begincmap to endcmap.
  static std::vector<std::string> CMapTexts(const std::string &file) {
    const std::string all = FileText(file);
    std::vector<std::string> out;
    for (size_t at = all.find("begincmap"); at != std::string::npos; at = all.find("begincmap", at + 1)) {
      const size_t end = all.find("endcmap", at);
      if (end == std::string::npos) break;
      // The 7 is the length of endcmap, so the closing keyword stays in the text; without it the
      // parser would refuse the text.
      out.push_back(all.substr(at, end + 7 - at));
    }
    return out;
  }
};

TEST_F(ProducerCMaps, ToUnicodeCMapsOfGhostscriptAndCairoReadAsTheirWordsSay) {
  int seen = 0;
  for (const char *name : {"fonts_gs.pdf.qdf", "fonts_type3.pdf.qdf", "fonts_cairo.pdf.qdf"}) {
    for (const std::string &text : CMapTexts((Dir() / name).string())) {
      SCOPED_TRACE(std::string(name) + "\n" + text.substr(0, 200));
      QSErrorCode err = 0;
      PDCMap cmap = Parse(text, &err);
      ASSERT_TRUE(cmap) << Hex(err);
      EXPECT_GT(CompareWithReading(cmap, text), 0);
      Release(cmap);
      ++seen;
      // Cut anywhere before its end, the text is refused, never read on.
      for (size_t cut = 1; cut + 7 < text.size(); cut += 1 + text.size() / 23) {
        EXPECT_EQ(Parse(text.substr(0, cut), &err), nullptr);
        EXPECT_EQ(Hex(err), Hex(PDErrBadCMap));
      }
    }
  }
  // Without this the test would pass on files in which no CMap was found.
  EXPECT_GE(seen, 2);
}
#endif

}  // namespace
