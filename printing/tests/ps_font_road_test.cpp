// Fonts on the print-to-file road: pages made by gs, qpdf and cairo whose
// embedded fonts the writer sends (compact fonts with flex converted to
// Type 1, two programs of one name, TrueType as Type 42 or outlines, and
// composite TrueType), written with the road's options and font procedures
// and run in gs beside pdftoppm's drawing of the PDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <span>
#include <string>

#include "doc_layers.h"
#include "page_render_util.h"
#include "ps_util.h"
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
                                           Case{"font-samename.pdf", 2, 0.01, 2, 0.99, 1.05, 1},
                                           Case{"font-samename.pdf", 1, 0.01, 2, 0.99, 1.05, 1},
                                           Case{"font-truetype.pdf", 2, 0.03, 2, 0.99, 1.05, 3},
                                           Case{"font-truetype.pdf", 1, 0.03, 2, 0.99, 1.05, 3},
                                           Case{"font-cidtt.pdf", 2, 0.07, 3, 0.99, 1.05, 3},
                                           // Level-1 outlines of 9-point text filled by pixel
                                           // centres lose pixels of thin stems.
                                           Case{"font-cidtt.pdf", 1, 0.07, 45, 0.93, 1.05, 3}),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           std::string name;
                           for (const char *c = info.param.file; *c && *c != '.'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name + "L" + std::to_string(info.param.level);
                         });

}  // namespace
