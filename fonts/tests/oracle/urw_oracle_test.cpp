// The converter against outside tools, on the CFF data of every URW font
// of fonts-urw-base35: python3-fonttools reads the same INDEXes, strings
// and charsets; FreeType draws each converted glyph as its Type 2
// original; t1disasm accepts the program; Ghostscript shows text with it;
// cfftot1 (an independent converter) gives the same glyphs and widths.
// Then on the shapes other producers write: fonts made with fontTools,
// and the compact fonts that Ghostscript's pdfwrite and cairo embed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "cff_priv.h"
#include "cff_test_util.h"
#include "lym_reader.h"
#include "ft_outline.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace cfftest {
namespace {

namespace fs = std::filesystem;

std::string FontToolsPython() {
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    if (qstest::RunCommand(std::string(py) + " -c 'import fontTools'") == 0) return py;
  }
  return "";
}

// The extracted fonts, made once per test program run.
fs::path g_dataDir;
bool g_dataMade = false;

const fs::path& DataDir() {
  fs::path& dir = g_dataDir;
  bool& made = g_dataMade;
  if (!made) {
    made = true;
    std::string py = FontToolsPython();
    if (py.empty()) return dir;
    fs::path out = fs::temp_directory_path() / ("qs_fonts_cff_" + std::to_string(getpid()));
    std::string cmd = py + " " QS_SOURCE_DIR "/fonts/tests/extract_cff.py " + out.string();
    int status = -1;
    qstest::CommandOutput(cmd, &status);
    if (status == 0) dir = out;
  }
  return dir;
}

std::vector<fs::path> CffFiles() {
  std::vector<fs::path> files;
  if (DataDir().empty()) return files;
  for (const auto& e : fs::directory_iterator(DataDir()))
    if (e.path().extension() == ".cff") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Removes the extracted fonts after the run.
class DataCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_dataMade && !g_dataDir.empty()) fs::remove_all(g_dataDir);
  }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new DataCleanup);

class UrwFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    QS_REQUIRE(!FontToolsPython().empty(), "python3-fonttools");
    QS_REQUIRE(!CffFiles().empty(), "fonts-urw-base35 (.otf)");
  }
};

TEST_F(UrwFonts, IndexesStringsAndCharsetsMatchFontTools) {
  for (const fs::path& path : CffFiles()) {
    SCOPED_TRACE(path.filename().string());
    std::string data = qstest::ReadWholeFile(path.string());
    CFFConvContext* c = nullptr;
    ASSERT_EQ(CFFConvCreate(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), &c,
                            CFFConvStandardCallbacks(), 0, nullptr),
              0);
    // The charset in force is set by the Top DICT pass of a conversion.
    ASSERT_EQ(CFFConvWriteType1(c, 0, 4, 0, 1, 1), 0);
    std::istringstream facts(qstest::ReadWholeFile(fs::path(path).replace_extension(".txt").string()));
    std::string kind;
    int glyphs = 0;
    while (facts >> kind) {
      if (kind == "index") {
        std::string which;
        int count;
        facts >> which >> count;
        const CFFIndex& ix = which == "name"     ? c->nameIndex
                             : which == "top"    ? c->topIndex
                             : which == "string" ? c->stringIndex
                                                 : c->gsubrIndex;
        EXPECT_EQ(ix.count, count) << which;
      } else if (kind == "string") {
        uint32_t sid;
        std::string hex;
        facts >> sid >> hex;
        std::string expect;
        for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2)
          expect += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        const uint8_t* text;
        uint32_t len;
        ASSERT_EQ(CFFStringForSID(c, sid, &text, &len), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), len), expect) << sid;
      } else if (kind == "glyph") {
        uint32_t gid, sid;
        facts >> gid >> sid;
        EXPECT_EQ(CFFGlyphSID(c, gid), sid) << "glyph " << gid;
        ++glyphs;
      }
    }
    EXPECT_GT(glyphs, 100);
    CFFConvDestroy(&c);
  }
}

TEST_F(UrwFonts, ConvertedGlyphsDrawTheSameOutlinesInFreeType) {
  for (const fs::path& path : CffFiles()) {
    SCOPED_TRACE(path.filename().string());
    std::string cff = qstest::ReadWholeFile(path.string());
    Conversion conv = Convert(cff);
    ASSERT_EQ(conv.result, 0);
    EXPECT_TRUE(conv.warnings.empty());
    EXPECT_GT(ExpectSameGlyphs(cff, conv.Pfb()), 100);
  }
}

TEST_F(UrwFonts, T1disasmAcceptsEveryProgram) {
  QS_REQUIRE_TOOL("t1disasm");
  fs::path tmp = DataDir() / "disasm.pfb";
  for (const fs::path& path : CffFiles()) {
    SCOPED_TRACE(path.filename().string());
    Conversion conv = Convert(qstest::ReadWholeFile(path.string()));
    ASSERT_EQ(conv.result, 0);
    qstest::WriteWholeFile(tmp.string(), conv.Pfb());
    std::string text;
    ASSERT_EQ(qstest::RunCommand("t1disasm " + tmp.string(), &text), 0);
    EXPECT_NE(text.find("/CharStrings"), std::string::npos);
    EXPECT_NE(text.find("definefont"), std::string::npos);
    EXPECT_EQ(text.find("t1disasm:"), std::string::npos) << "t1disasm complained";
  }
}

// Glyph names, and the hsbw width of those charstrings that begin with
// it, in t1disasm's text (the other converter may put hsbw in a Subrs).
std::map<std::string, std::string> Widths(const std::string& disasm) {
  std::map<std::string, std::string> widths;
  std::istringstream in(disasm);
  std::string line, glyph;
  bool inCharStrings = false, first = false;
  while (std::getline(in, line)) {
    if (line.find("/CharStrings") != std::string::npos) inCharStrings = true;
    if (!inCharStrings) continue;
    if (line.size() > 1 && line[0] == '/' && line.find('{') != std::string::npos) {
      glyph = line.substr(1, line.find(' ') - 1);
      widths[glyph] = "";
      first = true;
      continue;
    }
    if (first && line.find("hsbw") != std::string::npos) {
      std::istringstream w(line);
      std::string sb, wx;
      w >> sb >> wx;
      widths[glyph] = wx;
    }
    first = false;
  }
  return widths;
}

TEST_F(UrwFonts, GlyphNamesAndWidthsMatchCfftot1) {
  QS_REQUIRE_TOOL("cfftot1");
  QS_REQUIRE_TOOL("t1disasm");
  fs::path ours = DataDir() / "ours.pfb", theirs = DataDir() / "theirs.pfb";
  for (const fs::path& path : CffFiles()) {
    SCOPED_TRACE(path.filename().string());
    Conversion conv = Convert(qstest::ReadWholeFile(path.string()));
    ASSERT_EQ(conv.result, 0);
    qstest::WriteWholeFile(ours.string(), conv.Pfb());
    ASSERT_EQ(qstest::RunCommand("cfftot1 -b " + path.string() + " " + theirs.string()), 0);
    int statusA = -1, statusB = -1;
    const std::string a = qstest::CommandOutput("t1disasm " + ours.string(), &statusA);
    const std::string b = qstest::CommandOutput("t1disasm " + theirs.string(), &statusB);
    ASSERT_EQ(statusA, 0);
    ASSERT_EQ(statusB, 0);
    std::map<std::string, std::string> wa = Widths(a), wb = Widths(b);
    ASSERT_EQ(wa.size(), wb.size());
    int compared = 0;
    for (const auto& [name, width] : wb) {
      ASSERT_EQ(wa.count(name), 1u) << name;
      EXPECT_FALSE(wa[name].empty()) << name;
      if (width.empty()) continue;
      EXPECT_EQ(wa[name], width) << name;
      ++compared;
    }
    EXPECT_GT(compared, 100);
  }
}

TEST_F(UrwFonts, GhostscriptShowsTextWithTheConvertedFont) {
  QS_REQUIRE_TOOL("gs");
  for (const char* font : {"NimbusSans-Regular", "NimbusRoman-Italic", "URWGothic-Demi"}) {
    SCOPED_TRACE(font);
    fs::path cff = DataDir() / (std::string(font) + ".cff");
    // Hex eexec gives a plain-text program that PostScript can run.
    Options hex;
    hex.hex = 1;
    Conversion conv = Convert(qstest::ReadWholeFile(cff.string()), hex);
    ASSERT_EQ(conv.result, 0);
    fs::path program = DataDir() / "font.pfa", page = DataDir() / "page.ps", image = DataDir() / "page.pbm";
    qstest::WriteWholeFile(program.string(), conv.Text());
    qstest::WriteWholeFile(page.string(), "%!\n(" + program.string() + ") run\n/" + font +
                                              " findfont 40 scalefont setfont 20 40 moveto (Hamburgefonts) "
                                              "show showpage\n");
    std::string log;
    ASSERT_EQ(qstest::RunCommand("gs -q -dSAFER --permit-file-read=" + DataDir().string() +
                                     "/ -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r72 -g400x100 -sOutputFile=" +
                                     image.string() + " " + page.string(),
                                 &log),
              0)
        << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    std::string pbm = qstest::ReadWholeFile(image.string());
    size_t header = pbm.find('\n', pbm.find('\n') + 1) + 1;
    size_t ink = 0;
    for (size_t i = header; i < pbm.size(); ++i)
      ink += static_cast<size_t>(__builtin_popcount(static_cast<unsigned char>(pbm[i])));
    // "Hamburgefonts" at 40 pixels inks a few thousand pixels.
    EXPECT_GT(ink, 1000u);
    EXPECT_LT(ink, 10000u);
  }
}

TEST_F(UrwFonts, DamagedFontsFailWithACodeNeverACrash) {
  for (const char* font : {"NimbusSans-Regular", "D050000L", "StandardSymbolsPS"}) {
    SCOPED_TRACE(font);
    std::string whole = qstest::ReadWholeFile((DataDir() / (std::string(font) + ".cff")).string());
    ASSERT_GT(whole.size(), 1000u);
    ExpectDamageGivesCodes(whole);
  }
}

// Runs a fixture script into a fresh folder; its compact fonts by name.
std::map<std::string, std::string> MadeFonts(const std::string& script, const char* tag) {
  std::map<std::string, std::string> fonts;
  qstest::TempFolder dir(tag);
  std::string log;
  int status = qstest::RunCommand(
      "/usr/bin/python3 " QS_SOURCE_DIR "/fonts/tests/oracle/" + script + " " + qstest::ShellQuote(dir.dir()) + " 2>&1",
      &log);
  EXPECT_EQ(status, 0) << log;
  for (const auto& e : fs::directory_iterator(dir.dir()))
    if (e.path().extension() == ".cff") fonts[e.path().stem().string()] = qstest::ReadWholeFile(e.path().string());
  return fonts;
}

bool PythonHas(const char* module) {
  return qstest::RunCommand(std::string("/usr/bin/python3 -c 'import ") + module + "'") == 0;
}

TEST(ProducerShapes, ConvertAndMatchFreeType) {
  QS_REQUIRE(PythonHas("fontTools"), "python3-fonttools");
  std::map<std::string, std::string> fonts = MadeFonts("make_cff_fixtures.py", "qs_cff_shapes");
  ASSERT_EQ(fonts.size(), 5u);
  for (const char* name : {"order", "emptydelta", "expert", "broken"}) {
    SCOPED_TRACE(name);
    const std::string& cff = fonts[name];
    Conversion conv = Convert(cff);
    ASSERT_EQ(conv.result, 0);
    std::set<uint32_t> bad;
    for (const auto& w : conv.warnings) bad.insert(w.second);
    // Every font has six glyphs; "broken" loses its glyph 2 ("B") alone.
    EXPECT_EQ(bad, std::string(name) == "broken" ? std::set<uint32_t>{2} : std::set<uint32_t>{});
    EXPECT_EQ(ExpectSameGlyphs(cff, conv.Pfb(), bad), 6 - static_cast<long>(bad.size()));
    if (!bad.empty()) {
      FreeTypeFace converted(conv.Pfb());
      FtGlyph g;
      ASSERT_TRUE(converted.Load(2, &g));
      EXPECT_TRUE(g.contours.empty());
      EXPECT_EQ(g.advance, 500);  // defaultWidthX: the glyph had no width yet
    }
  }
  Options clear;
  clear.eexec = 0;
  EXPECT_NE(Convert(fonts["expert"], clear).Text().find("dup 48 /zerooldstyle put"), std::string::npos);
  Conversion cid = Convert(fonts["cid"]);
  EXPECT_EQ(cid.result, CFFCIDKeyed);
}

// A CID-keyed compact font written as a CIDFont program: FreeType reads
// from it, at each CID, the outline and advance it reads from the compact
// font's glyph of that CID. The compact fonts of the drawing fixtures
// (cairo's and Ghostscript's) are judged on pages beside pdftoppm.
TEST(ProducerShapes, CidKeyedFontsBecomeCidFontsThatMatchFreeType) {
  QS_REQUIRE(PythonHas("fontTools"), "python3-fonttools");
  std::map<std::string, std::string> fonts = MadeFonts("make_cff_fixtures.py", "qs_cff_cid");
  const std::string& cff = fonts["cid"];
  Options o;
  o.cidFont = true;
  Conversion conv = Convert(cff, o);
  ASSERT_EQ(conv.result, 0);
  EXPECT_TRUE(conv.warnings.empty());
  const std::string text = conv.Text();
  EXPECT_EQ(text.rfind(std::string(LymDscHeaderComment) + " Resource-CIDFont\r\n", 0), 0u);
  EXPECT_NE(text.find("/Registry (Orvane) def\r\n/Ordering (Identity) def\r\n/Supplement 0 def\r\n"),
            std::string::npos);
  FreeTypeFace original(cff), converted(text);
  ASSERT_TRUE(original.ok());
  ASSERT_TRUE(converted.ok());
  long compared = 0;
  for (unsigned g = 0; g < original.glyphs(); ++g) {
    unsigned cid = 0;
    ASSERT_TRUE(original.Cid(g, &cid));
    FtGlyph a, b;
    // FreeType draws no accented character (seac) of a CID-keyed font.
    if (!original.Load(g, &a)) continue;
    ASSERT_TRUE(converted.Load(cid, &b)) << "CID " << cid;
    a.name = b.name = "";
    EXPECT_TRUE(SameGlyph(a, b)) << "glyph " << g << " (CID " << cid << "): " << PointCount(a) << " vs "
                                 << PointCount(b) << " points, advance " << a.advance << " vs " << b.advance;
    ++compared;
  }
  EXPECT_GT(compared, 4);
  ExpectDamageGivesCodes(cff, o);
  // A font that is not CID-keyed is written by its glyph numbers.
  Conversion plain = Convert(fonts["order"], o);
  ASSERT_EQ(plain.result, 0);
  FreeTypeFace byNumber(plain.Text()), order(fonts["order"]);
  ASSERT_TRUE(byNumber.ok());
  EXPECT_EQ(byNumber.glyphs(), order.glyphs());
}

// Text in several URW fonts written to PDF by Ghostscript's pdfwrite (which
// puts FontBBox before the FontInfo keys) and by cairo; the compact fonts
// taken out with mutool.
TEST(EmbeddedFonts, GhostscriptAndCairoFontsConvertAndMatchFreeType) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("mutool");
  QS_REQUIRE(PythonHas("cairo"), "python3-cairo");
  std::map<std::string, std::string> fonts = MadeFonts("make_embedded_cff.py", "qs_cff_embedded");
  int gs = 0, cairo = 0;
  for (const auto& [name, cff] : fonts) {
    SCOPED_TRACE(name);
    (name.compare(0, 2, "gs") == 0 ? gs : cairo) += 1;
    Conversion conv = Convert(cff);
    ASSERT_EQ(conv.result, 0);
    EXPECT_TRUE(conv.warnings.empty());
    EXPECT_GT(ExpectSameGlyphs(cff, conv.Pfb()), 10);
    ExpectDamageGivesCodes(cff);
  }
  EXPECT_EQ(gs, 6);
  EXPECT_EQ(cairo, 4);
}

TEST(CffTables, GeneratedTablesMatchTheirScript) {
  std::string py = FontToolsPython();
  QS_REQUIRE(!py.empty(), "python3-fonttools");
  fs::path out = fs::temp_directory_path() / ("qs_cff_tables_" + std::to_string(getpid()) + ".cpp");
  std::string log;
  ASSERT_EQ(qstest::RunCommand(py + " " QS_SOURCE_DIR "/fonts/cff/make_cff_tables.py " + out.string(), &log), 0) << log;
  EXPECT_EQ(qstest::ReadWholeFile(out.string()), qstest::ReadWholeFile(QS_SOURCE_DIR "/fonts/cff/cff_tables.cpp"));
  fs::remove(out);
}

}  // namespace
}  // namespace cfftest
