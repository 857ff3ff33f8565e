// Fonts on the print-to-file road: pages made by gs, qpdf and cairo whose
// embedded fonts the writer sends (compact fonts with flex converted to
// Type 1, two programs of one name, TrueType as Type 42 or outlines, and
// composite TrueType), written with the road's options and font procedures
// and run in gs beside pdftoppm's drawing of the PDF.
#include <cstring>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <span>
#include <string>

#include "doc_layers.h"
#include "lym_obj.h"
#include "page_render_util.h"
#include "pd_docfont.h"
#include "pd_page.h"
#include "ps_util.h"
#include "qs_atom.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "text_judge.h"

namespace {

struct Case {
  const char *file;
  int level;
  double share;      // of the pixels, at most this share differ
  double unmatched;  // per 10,000 pixels, at most
  double covered;    // of pdftoppm's dark pixels, at least
  double ratio;      // our dark pixels over pdftoppm's, at most
  size_t fonts;      // "%%+ font" lines of the supplied resources
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.file << " level " << c.level; }

const char *const kTools[] = {"gs", "pdftoppm", "qpdf", "t1asm", "fc-list"};

class PSFontRoad : public doclayers::MadeFilesSuite<PSFontRoad, Case> {
 public:
  static std::span<const char *const> Tools() { return kTools; }
  static constexpr const char *kFolder = "psfontroad";
  static constexpr bool kWithFonts = true;
  static void MakeFiles(const std::string &dir, std::string *error) {
    const std::string script = std::string(QS_SOURCE_DIR) + "/printing/tests/fixtures/font_pages.py";
    std::string output;
    if (qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(dir) + " 2>&1",
                           &output) != 0)
      *error = "font_pages.py failed: " + output;
  }

 protected:
  // The file written as the road writes it: fonts by their base names,
  // embedded ones sent with the road's procedures.
  std::string Write(const std::string &file, int level) {
    PDDoc doc = nullptr;
    EXPECT_EQ(pagerender::OpenFile(dir_->Path(file), false, &doc), 0);
    if (!doc) return "";
    pstest::Output out;
    out.options.psLevel = level;
    out.options.fontNames = 1;
    out.options.dscComments = 1;
    EXPECT_EQ(QSTry([&] { pstest::Write(doc, &out); }), 0);
    PDDocRelease(doc);
    if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
      qstest::WriteWholeFile(std::string(keep) + "/" + file + "-" + std::to_string(level) + ".ps", out.text);
    return out.text;
  }
};

TEST_P(PSFontRoad, PagesRunInGsAsPdftoppmDrawsThem) {
  if (!session_) return;
  const Case &c = GetParam();
  const std::string ps = Write(c.file, c.level);
  ASSERT_FALSE(ps.empty());
  qstest::Raster ref, ours;
  ASSERT_TRUE(pstest::RenderPdf(dir_->Path(c.file), 1, 72, &ref));
  std::string log;
  ASSERT_TRUE(pstest::RenderPs(ps, 1, 72, ref.width, ref.height, &ours, &log, c.level == 1)) << log;
  EXPECT_EQ(log, "");
  const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 8);
  const textjudge::Dark dark = textjudge::CompareDark(ref, ours);
  const double unmatched = d.unmatched * 10000.0 / (ref.width * ref.height);
  std::printf("%-18s level %d: %6.3f%% differ, %.1f unmatched per 10,000, dark covered %.3f ratio %.2f\n", c.file,
              c.level, 100 * d.share, unmatched, dark.covered, dark.ratio);
  EXPECT_LE(d.share, c.share);
  EXPECT_LE(unmatched, c.unmatched);
  EXPECT_GE(dark.covered, c.covered);
  EXPECT_LE(dark.ratio, c.ratio);
}

// The same file written twice, the document opened anew each time, gives
// the same bytes: the fonts' comments and resources do not follow where
// records were allocated.
TEST_P(PSFontRoad, WritingTwiceGivesTheSameBytes) {
  if (!session_) return;
  const Case &c = GetParam();
  const std::string first = Write(c.file, c.level);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first == Write(c.file, c.level));
  const std::string supplied = pstest::Between(first, "%%DocumentSuppliedResources:", "%%EndComments");
  EXPECT_EQ(pstest::Count(supplied, "%%+ font "), c.fonts) << supplied;
  // Every font the file sends is listed among the supplied resources.
  const std::string begin = "%%BeginResource: font ";
  for (size_t at = first.find(begin); at != std::string::npos; at = first.find(begin, at + 1)) {
    const size_t start = at + begin.size();
    const std::string name = first.substr(start, first.find_first_of("\r\n", start) - start);
    const std::string line = "%%+ font " + name;
    const size_t listed = supplied.find(line);
    EXPECT_TRUE(listed != std::string::npos && std::strchr("\r\n", supplied[listed + line.size()]))
        << name << " not in " << supplied;
  }
}

// Copies whose font programs have bytes changed here and there are
// written or fail cleanly, at both levels.
TEST_P(PSFontRoad, DamagedProgramsWriteOrFailCleanly) {
  if (!session_) return;
  const Case &c = GetParam();
  const std::string bytes = qstest::ReadWholeFile(dir_->Path(std::string("plain-") + c.file));
  ASSERT_GT(bytes.size(), 1000u);
  int written = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PDDoc doc = nullptr;
    if (pagerender::OpenFile(dir_->Write("damaged.pdf", qstest::DamagedCopy(bytes, seed)), true, &doc)) continue;
    pstest::Output out;
    out.options.psLevel = c.level;
    out.options.fontNames = 1;
    if (QSTry([&] { pstest::Write(doc, &out); }) == 0) ++written;
    PDDocRelease(doc);
  }
  std::printf("%s level %d: %d of 12 damaged copies written\n", c.file, c.level, written);
}

INSTANTIATE_TEST_SUITE_P(Files, PSFontRoad,
                         // Small text drawn aliased differs at glyph edges.
                         ::testing::Values(Case{"font-flex.pdf", 2, 0.01, 2, 0.99, 1.05, 1},
                                           Case{"font-flex.pdf", 1, 0.01, 2, 0.99, 1.05, 1},
                                           Case{"font-samename.pdf", 2, 0.01, 2, 0.99, 1.05, 2},
                                           Case{"font-samename.pdf", 1, 0.01, 2, 0.99, 1.05, 2},
                                           Case{"font-samename-plain.pdf", 2, 0.03, 2, 0.99, 1.05, 4},
                                           Case{"font-samename-plain.pdf", 1, 0.03, 2, 0.99, 1.05, 4},
                                           Case{"font-truetype.pdf", 2, 0.03, 2, 0.99, 1.05, 3},
                                           Case{"font-truetype.pdf", 1, 0.03, 2, 0.99, 1.05, 3},
                                           Case{"font-cidtt.pdf", 2, 0.07, 3, 0.99, 1.05, 3},
                                           Case{"font-cidmap.pdf", 2, 0.02, 2, 0.99, 1.05, 1},
                                           Case{"font-cidmap.pdf", 1, 0.02, 2, 0.99, 1.05, 1},
                                           // Level-1 outlines of 9-point text filled by pixel
                                           // centres lose pixels of thin stems.
                                           Case{"font-cidtt.pdf", 1, 0.07, 45, 0.93, 1.05, 3}),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           std::string name;
                           for (const char *c = info.param.file; *c && *c != '.'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name + "L" + std::to_string(info.param.level);
                         });

// The compact font of the flex page converted to Type 1 on its own: gs
// defines it with -dSAFER and draws its glyphs as it draws the program gs
// made the compact font from, and t1disasm finds the flex mechanism.
TEST(PSFontRoadProgram, ConvertedFlexFontAloneRunsInGsAndDrawsItsSource) {
  for (const char *tool : {"gs", "t1asm", "t1disasm", "qpdf"}) QS_REQUIRE_TOOL(tool);
  qstest::TempFolder dir("psflexfont");
  std::string log;
  ASSERT_EQ(
      qstest::RunCommand("/usr/bin/python3 " +
                             qstest::ShellQuote(std::string(QS_SOURCE_DIR) + "/printing/tests/fixtures/font_pages.py") +
                             " " + qstest::ShellQuote(dir.dir()) + " 2>&1",
                         &log),
      0)
      << log;
  doclayers::Session session(true);
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(dir.Path("font-flex.pdf"), false, &doc), 0);
  PDPage page = PDDocAcquirePage(doc, 0);
  const LymObj resources = LymDictGetValue(PDPageGetLymObj(page), QSAtom_Resources);
  LymObj dict = LymObjGetNull();
  LymObjEnum(
      LymDictGetValue(resources, QSAtom_Font),
      [](LymObj, LymObj value, void *data) -> QSBool {
        *static_cast<LymObj *>(data) = value;
        return 0;
      },
      &dict);
  PDPageRelease(page);
  ASSERT_EQ(LymObjGetType(dict), LymTypeDict);
  // The program as a PFA file: text parts as they are, binary ones in hex,
  // after the header comment t1disasm looks for.
  std::string pfa = "%!FontType1-1.0: QuiltFlex\n";
  PDFontProgramSink sink{sizeof(PDFontProgramSink), nullptr, nullptr,
                         [](QSInt32 type, const void *data, QSInt32 count, void *client) -> QSInt16 {
                           auto *out = static_cast<std::string *>(client);
                           const auto *p = static_cast<const unsigned char *>(data);
                           for (QSInt32 i = 0; p && i < count; ++i) {
                             if (type == PDSegmentText) {
                               *out += static_cast<char>(p[i]);
                             } else if (type == PDSegmentBinary) {
                               char hex[3];
                               std::snprintf(hex, sizeof hex, "%02x", p[i]);
                               *out += hex;
                               if (i % 32 == 31) *out += "\n";
                             }
                           }
                           if (type == PDSegmentBinary && p) *out += "\n";
                           return 1;
                         }};
  ASSERT_EQ(QSTry([&] { PDFontWriteEmbeddedProgram(PSFindResourceFont(doc, dict), 0, &sink, &pfa); }), 0);
  PDDocRelease(doc);
  ASSERT_EQ(qstest::RunCommand("t1disasm " + qstest::ShellQuote(dir.Write("converted.pfa", pfa)) + " 2>&1", &log), 0)
      << log;
  EXPECT_NE(log.find("/FlxProc"), std::string::npos);
  EXPECT_NE(log.find("0 callsubr"), std::string::npos) << "no flex in the glyphs";

  const char show[] = "\n/QuiltFlex findfont 100 scalefont setfont 20 30 moveto (AB) show showpage\n";
  qstest::Raster source, converted;
  ASSERT_TRUE(pstest::RenderPs(qstest::ReadWholeFile(dir.Path("QuiltFlex.pfa")) + show, 1, 72, 200, 140, &source, &log))
      << log;
  ASSERT_TRUE(pstest::RenderPs(pfa + show, 1, 72, 200, 140, &converted, &log)) << log;
  EXPECT_EQ(log, "");
  const qstest::PageDifference d = qstest::ComparePages(source, converted, 1, 8);
  EXPECT_LE(d.share, 0.002);
  EXPECT_EQ(d.unmatched, 0);
}

}  // namespace
