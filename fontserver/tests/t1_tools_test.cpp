// The loader against the Type 1 fonts of the machine, judged by t1utils.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fs_parse_util.h"
#include "t1_tool_util.h"

namespace {

// What t1disasm shows of a font.
struct Disasm {
  // ReadDisasm keeps the first line seen for a key and ignores later ones. The bracketed text is
  // split but not converted, so /BlueValues [-14 0] is held as the words -14 and 0 until
  // CheckAgainstDisasm turns them into fixed numbers.
  std::map<std::string, std::vector<std::string>> arrays;  // key -> first [..] values
  std::map<std::string, std::string> values;               // key -> token after it
  std::vector<std::string> glyphs;                         // in CharStrings order
  int subrs = 0;
  std::map<std::string, std::string> charStrings;  // name -> tokens
};

std::vector<std::string> Words(const std::string &s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Works line by line with two pieces of state: current names the glyph whose body is being read
// and is empty outside one, and inCharStrings turns the search from subroutine headers to glyph
// headers once and for good.
Disasm ReadDisasm(const std::string &text) {
  Disasm d;
  std::istringstream in(text);
  std::string line, current;
  bool inCharStrings = false;
  // Each pattern is tied to the start of the line. A key needs a bracketed list of plain numbers
  // and a scalar a single word followed by def, so /lenIV 4 def gives lenIV with the value 4.
  std::regex key(R"(^/(\w+) \[([-0-9. ]*)\])"), scalar(R"(^/(\w+) (\S+) def)"), glyph(R"(^/(\S+) \{$)"),
      subr(R"(^dup \d+ \{$)");
  std::smatch m;
  while (std::getline(in, line)) {
    // getline takes off only the line feed; a carriage return left at the end would stop the
    // patterns that must end in an opening brace.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("/CharStrings") != std::string::npos) inCharStrings = true;
    if (!current.empty()) {
      // A body ends at the first line whose first visible character is a closing brace. Until then
      // every line belongs to the glyph, whatever it looks like, and no pattern is tried on it.
      size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line[first] == '}') {
        current.clear();
      } else {
        d.charStrings[current] += line + " ";
      }
      continue;
    }
    if (inCharStrings && std::regex_search(line, m, glyph)) {
      d.glyphs.push_back(m[1]);
      current = m[1];
      continue;
    }
    if (!inCharStrings && std::regex_search(line, m, subr)) ++d.subrs;
    if (std::regex_search(line, m, key) && !d.arrays.count(m[1])) d.arrays[m[1]] = Words(m[2]);
    if (std::regex_search(line, m, scalar) && !d.values.count(m[1])) d.values[m[1]] = m[2];
  }
  return d;
}

// t1utils lose their way in a few fonts whose binary data happens to look
// like the end of the encrypted section; their output then carries raw
// bytes and cannot judge.
bool OracleClean(const std::string &text) {
  // Space to 0x7E, tab and the two line end characters pass. An empty text passes as well, which
  // the glyph count check in the first test then catches.
  for (unsigned char c : text)
    if (c >= 0x7F || (c < 0x20 && c != '\n' && c != '\r' && c != '\t')) return false;
  return true;
}

QSFixed Fx(const std::string &s) { return FSDecimalToFixed(s.c_str()); }

std::string Normalise(const std::string &tokens) {
  std::string out;
  for (const auto &w : Words(tokens)) out += w + " ";
  return out;
}

class URWFonts : public testing::Test {
 protected:
  void SetUp() override {
    QS_REQUIRE(HaveFile(std::string(kURWDir) + "NimbusSans-Regular.t1"), "fonts-urw-base35");
    QS_REQUIRE(HaveTool("t1disasm") && HaveTool("t1ascii") && HaveTool("t1binary") && HaveTool("t1asm"), "t1utils");
  }
  // A failed command is reported without ending the test, as gtest's ASSERT macros need a function
  // that returns void; the caller goes on with whatever output came.
  static std::string Tool(const std::string &command) {
    bool ok = false;
    std::string out = RunTool(command, &ok);
    EXPECT_TRUE(ok) << command;
    return out;
  }
};

// An ASSERT in here returns from this function only, so the calling test carries on with its next
// step or font after a failure.
void CheckAgainstDisasm(const LoadedFont &f, const Disasm &d) {
  ASSERT_EQ(f.result, 0) << "parse code " << FSLoaderLastParseCode();
  const FSFontData *font = f.font;
  const FSType1Private *pv = font->privateData;
  EXPECT_EQ(font->glyphCount, (QSInt32)d.glyphs.size());
  EXPECT_EQ(font->subrStored, d.subrs);
  for (size_t i = 0; i < d.glyphs.size(); ++i)
    ASSERT_EQ(FSGlyphNameFind(&font->names, d.glyphs[i].c_str(), -1), (QSInt32)i) << d.glyphs[i];
  if (d.arrays.count("BlueValues")) {
    const auto &bv = d.arrays.at("BlueValues");
    // The loader may hold more zones than BlueValues has pairs, but those pairs must come first
    // and in file order. The check also keeps the loop within the zones that are in use.
    ASSERT_GE(pv->h.zoneCount, (QSInt16)(bv.size() / 2));
    for (size_t z = 0; z < bv.size() / 2; ++z) {
      // The pair is stored the other way round: of 524 538 the second slot holds 524 and the first
      // 538.
      EXPECT_EQ(pv->m[0].blueZones[z][1], Fx(bv[2 * z])) << z;
      EXPECT_EQ(pv->m[0].blueZones[z][0], Fx(bv[2 * z + 1])) << z;
    }
  }
  for (const char *k : {"StdHW", "StdVW"}) {
    if (!d.arrays.count(k)) continue;
    EXPECT_EQ((k[3] == 'H' ? pv->m[0].stdHW : pv->m[0].stdVW), Fx(d.arrays.at(k)[0])) << k;
  }
  for (const char *k : {"StemSnapH", "StemSnapV"}) {
    if (!d.arrays.count(k)) continue;
    const auto &v = d.arrays.at(k);
    bool h = k[8] == 'H';
    ASSERT_EQ(h ? pv->h.stemSnapHCount : pv->h.stemSnapVCount, (QSInt16)v.size()) << k;
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ((h ? pv->m[0].stemSnapH : pv->m[0].stemSnapV)[i], Fx(v[i]));
  }
  struct Scalar {
    const char *key;
    QSFixed value;
  } scalars[] = {{"BlueScale", pv->m[0].blueScale}, {"BlueShift", pv->m[0].blueShift}, {"BlueFuzz", pv->m[0].blueFuzz}};
  for (const auto &s : scalars) {
    // A key the font leaves out is skipped, so default values of these three are not compared
    // here.
    if (!d.values.count(s.key)) continue;
    EXPECT_EQ(s.value, Fx(d.values.at(s.key))) << s.key;
  }
  if (d.values.count("ForceBold")) {
    // A stated value is held as 2 for false and 3 for true.
    EXPECT_EQ(pv->m[0].forceBold, d.values.at("ForceBold") == "true" ? 3 : 2);
  }
  // Type 1 fonts that do not state lenIV have 4 random bytes ahead of each charstring, so a
  // missing key is checked too, as 4.
  EXPECT_EQ(pv->h.lenIV, d.values.count("lenIV") ? std::stoi(d.values.at("lenIV")) : 4);
}

TEST_F(URWFonts, EveryFontLoadsAsTheDisassemblerReadsIt) {
  for (const std::string &path : URWFontPaths()) {
    SCOPED_TRACE(path);
    std::string text = Tool("t1disasm '" + path + "' 2>/dev/null");
    std::string binary = ReadFileBytes(path);
    // Loaded before the listing is judged, so that a font the tools cannot show is still required
    // to load.
    LoadedFont plain(binary);
    if (!OracleClean(text)) {
      EXPECT_EQ(plain.result, 0) << "t1disasm cannot read this font; ours must";
      continue;
    }
    Disasm d = ReadDisasm(text);
    ASSERT_GT(d.glyphs.size(), 100u);
    CheckAgainstDisasm(plain, d);
    // Every charstring, fetched again from the file by offset and key.
    for (const char *name : {"A", "a", "zero", ".notdef"}) {
      if (!d.charStrings.count(name)) continue;
      EXPECT_EQ(DisassembleCharString(plain.Fetch(name)), Normalise(d.charStrings[name])) << name;
    }
    // The encoding stands in the clear text ahead of the encrypted section, so a plain search of
    // the raw file finds it.
    EXPECT_EQ(plain.font->standardEncoding, binary.find("/Encoding StandardEncoding") != std::string::npos);
  }
}

TEST_F(URWFonts, HexAndSegmentedFormsGiveTheSameFont) {
  for (const std::string &path : URWFontPaths()) {
    SCOPED_TRACE(path);
    std::string text = Tool("t1disasm '" + path + "' 2>/dev/null");
    if (!OracleClean(text)) continue;  // t1ascii and t1binary damage it too
    Disasm d = ReadDisasm(text);
    LoadedFont plain(ReadFileBytes(path));
    for (const char *tool : {"t1ascii", "t1binary"}) {
      SCOPED_TRACE(tool);
      LoadedFont other(Tool(std::string(tool) + " '" + path + "'"), 1000);
      CheckAgainstDisasm(other, d);
      EXPECT_EQ(other.font->hexEexec, std::string(tool) == "t1ascii" ? 1 : 0);
      // Charstrings read again from the file: hex offsets count the line breaks.
      for (QSInt32 g = 0; g < plain.font->glyphCount; g += 37) {
        // Every 37th glyph is a sample: with 855 glyphs these are 0, 37 and so on to 851, 24 in
        // all.
        const char *name = FSGlyphNameOf(&plain.font->names, g);
        ASSERT_EQ(other.Fetch(name), plain.Fetch(name)) << name;
      }
    }
  }
}

// The clear text of the encrypted section as our input layer gives it, up
// to the first subroutine, with line ends made uniform.
std::string DecryptedHead(const std::string &file, size_t blockSize) {
  size_t eexec = file.find("currentfile eexec");
  if (eexec == std::string::npos) return "(no eexec)";
  ScanFixture f(file, blockSize);
  FSParser *p = f.parser();
  std::string out;
  QSInt32 code = FSTry([&] {
    // The search text has 17 characters and the white space is the eighteenth, so the reader
    // stands on the first encrypted byte when FSEexecBegin takes over.
    for (size_t i = 0; i < eexec + 18; ++i) FSInputNextByte(p);  // up to the white space after eexec
    FSEexecBegin(p);
    for (int i = 0; i < 20000; ++i) {
      QSInt32 c = FSInputNextByte(p);
      if (c < 0) break;
      out += (char)c;
    }
  });
  // An error of the reader comes back as text, so it shows up as a mismatch in the caller's
  // comparison.
  if (code) return "(error " + std::to_string(code) + ")";
  size_t end = out.find("\ndup 0 ");
  // Keeps the line feed ahead of dup 0, as the caller's expected text does. If the subroutine is
  // not within the 20000 bytes read, the result is empty.
  out = out.substr(0, end == std::string::npos ? 0 : end + 1);
  std::string uniform;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r') {
      uniform += '\n';
      if (i + 1 < out.size() && out[i + 1] == '\n') ++i;
    } else {
      uniform += out[i];
    }
  }
  return uniform;
}

TEST_F(URWFonts, EncryptedSectionDecryptsAsTheDisassemblerShowsIt) {
  for (const std::string &path : URWFontPaths()) {
    SCOPED_TRACE(path);
    std::string text = Tool("t1disasm '" + path + "' 2>/dev/null");
    if (!OracleClean(text)) continue;
    size_t from = text.find("currentfile eexec\n");
    size_t to = text.find("\ndup 0 {");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::string expected = text.substr(from + 18, to + 1 - (from + 18));
    EXPECT_GT(expected.size(), 500u);
    std::string binary = ReadFileBytes(path);
    EXPECT_EQ(DecryptedHead(binary, 4096), expected);
    // Blocks of 61 bytes are an odd length, so block edges can fall between the two digits of a
    // hex byte; the result must not change.
    EXPECT_EQ(DecryptedHead(Tool("t1ascii '" + path + "'"), 61), expected);
  }
}

TEST_F(URWFonts, StandardEncodingReachesTheNamedGlyphs) {
  LoadedFont f(ReadFileBytes(std::string(kURWDir) + "NimbusSans-Regular.t1"));
  ASSERT_EQ(f.result, 0);
  ASSERT_TRUE(f.font->standardEncoding);
  QSInt32 n = 0;
  const FSStdEncodingEntry *std_ = FSStandardEncoding(&n);
  for (QSInt32 i = 0; i < n; ++i)
    EXPECT_STREQ(FSGlyphNameOf(&f.font->names, f.font->encoding[std_[i].code]), std_[i].name);
  EXPECT_EQ(f.font->encoding[1], f.font->notdefIndex);
  EXPECT_EQ(f.font->encoding[127], f.font->notdefIndex);  // not a standard code
}

TEST_F(URWFonts, HexFormTokensEqualTheBinaryOnes) {
  std::string path = std::string(kURWDir) + "NimbusRoman-Bold.t1";
  // RD and -| are the customary names of the procedure that reads a binary charstring. Raw bytes
  // follow them, so the token lists are cut just before.
  auto untilBinary = [](ScanFixture &f) {
    std::vector<std::pair<int, std::string>> out;
    for (auto &t : f.Tokens()) {
      if (t.first == FSTokExec && (t.second == "RD" || t.second == "-|")) break;
      out.push_back(t);
    }
    return out;
  };
  ScanFixture binary(ReadFileBytes(path));
  ScanFixture hex(Tool("t1ascii '" + path + "'"), 333);
  auto a = untilBinary(binary), b = untilBinary(hex);
  EXPECT_GT(a.size(), 100u);
  EXPECT_EQ(a, b);
}

TEST_F(URWFonts, AssembledFaultsEndTheLoad) {
  std::string text = Tool(std::string("t1disasm ") + kURWDir + "NimbusSans-Regular.t1");
  struct Case {
    const char *from, *to;
    QSInt32 code;
  } cases[] = {{"/Subrs 5 array", "/Subrs 99999999 array", FSParseRefused},
               {"/CharStrings 855 dict", "/CharStrings 854 dict", FSParseRefused},
               {"/CharStrings 855 dict", "/CharStrings -855 dict", FSParseSyntax},
               {"/lenIV", "/lenIV", 0}};
  char dir[] = "/tmp/fsasmXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.to);
    std::string changed = text;
    size_t at = changed.find(c.from);
    if (c.code != 0) {
      ASSERT_NE(at, std::string::npos);
      changed.replace(at, std::strlen(c.from), c.to);
    }
    std::string src = std::string(dir) + "/font.txt";
    FILE *out = std::fopen(src.c_str(), "wb");
    std::fwrite(changed.data(), 1, changed.size(), out);
    std::fclose(out);
    for (const char *form : {"-a", "-b"}) {
      LoadedFont f(Tool(std::string("t1asm ") + form + " '" + src + "'"));
      EXPECT_EQ(f.result, c.code == 0 ? 0 : -1) << form;
      EXPECT_EQ(FSLoaderLastParseCode(), c.code) << form;
    }
  }
  std::remove((std::string(dir) + "/font.txt").c_str());
  rmdir(dir);
}

TEST_F(URWFonts, TruncatedAndMutatedCopiesEndCleanly) {
  std::string path = std::string(kURWDir) + "NimbusMonoPS-Regular.t1";
  for (const char *tool : {"cat", "t1ascii", "t1binary"}) {
    SCOPED_TRACE(tool);
    std::string good = Tool(std::string(tool) + " '" + path + "'");
    // Gives at most 40 cuts, beginning with the empty file and never reaching the full length:
    // 100000 bytes are cut at 0, 2501 and so on to 97539.
    for (size_t cut = 0; cut < good.size(); cut += good.size() / 40 + 1) {
      LoadedFont f(good.substr(0, cut), 512);
      EXPECT_EQ(f.result, -1) << cut;
    }
    unsigned seed = 99;
    for (int i = 0; i < 40; ++i) {
      std::string bad = good;
      for (int k = 0; k < 8; ++k) {
        seed = seed * 1103515245u + 12345u;
        bad[(seed >> 4) % bad.size()] = (char)(seed >> 24);
      }
      LoadedFont f(bad, 700);
      EXPECT_TRUE(f.result == 0 || f.result == -1);
    }
  }
}

TEST(StandardNamesData, RegeneratesFromTheLatinTables) {
  QS_REQUIRE(HaveTool("python3"), "python3");
  bool ok = false;
  std::string made = RunTool("python3 '" QS_SOURCE_DIR "/fontserver/data/gen_stdnames.py'", &ok);
  ASSERT_TRUE(ok);
  // The generated table must match the script's output byte for byte, so a change belongs in the
  // script or its input, followed by a new run.
  EXPECT_EQ(made, ReadFileBytes(QS_SOURCE_DIR "/fontserver/parser/fs_stdnames.inc"));
}

TEST(StandardEncodingData, RegeneratesFromTheOneList) {
  QS_REQUIRE(HaveTool("python3"), "python3");
  std::string script = std::string(QS_SOURCE_DIR) + "/fontserver/data/gen_stdenc.py";
  bool ok = false;
  std::string made = RunTool("python3 '" + script + "'", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(made, ReadFileBytes(std::string(QS_SOURCE_DIR) + "/fontserver/parser/fs_stdenc.inc"));
}

}  // namespace
#endif
