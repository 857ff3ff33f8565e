// Files made on this machine (Ghostscript, groff, cairo, LibreOffice, img2pdf, tiff2pdf)
// written as PostScript and run in gs, beside pdftoppm's drawing of the
// PDF: embedded Type 1, compact and TrueType fonts, standard fonts and
// line art.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "doc_layers.h"
#include "font_system_util.h"
#include "page_render_util.h"
#include "ps_util.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "text_judge.h"

namespace {

using textjudge::Tolerance;

// gs and pdftoppm draw the two pictures that CompareEveryPage sets side by side.
const char *const kTools[] = {"gs", "groff", "pdftoppm", "soffice", "fc-list", "img2pdf", "tiff2pdf", "tiffcp"};

class PSRealFilesOracle : public doclayers::MadeFilesSuite<PSRealFilesOracle, Tolerance> {
 public:
  static std::span<const char *const> Tools() { return kTools; }
  static constexpr const char *kFolder = "psreal";
  static constexpr bool kWithFonts = true;
  static void MakeFiles(const std::string &dir, std::string *error) {
    // A maker that returns nothing without saying why gets a message here, while a message of its
    // own is kept. The render files are made only if the text files left no error.
    if (pagerender::MakeTextFiles(dir, error).empty() && error->empty()) *error = "no text files";
    if (error->empty() && pagerender::MakeRenderFiles(dir, error).empty() && error->empty()) *error = "no render files";
  }

 protected:
};

// Writes the file at the level and compares every page in gs with
// pdftoppm's drawing.
void CompareEveryPage(const std::string &path, const Tolerance &t, int level) {
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  pstest::Output out;
  // Set after construction, because the Output constructor fills the options with defaults. The
  // job points at these same options, so the writer sees the level.
  out.options.psLevel = level;
  // Write raises its errors, and QSTry turns a raised one into a nonzero answer that stops the
  // test here.
  ASSERT_EQ(QSTry([&] { pstest::Write(doc, &out); }), 0);
  const int pages = PDDocGetNumPages(doc);
  // The comma joins both writes into one statement, so the PostScript and its source PDF are kept
  // together under the one condition. At level 2, cairo-text.pdf gives cairo-text.pdf-2.ps.
  if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
    qstest::WriteWholeFile(std::string(keep) + "/" + t.file + "-" + std::to_string(level) + ".ps", out.text),
        qstest::WriteWholeFile(std::string(keep) + "/" + t.file, qstest::ReadWholeFile(path));
  for (int index = 0; index < pages; ++index) {
    SCOPED_TRACE(std::string(t.file) + " page " + std::to_string(index + 1));
    qstest::Raster ref, ours;
    // The reference is drawn first because its width and height set the frame for gs, which keeps
    // the two rasters the same size.
    ASSERT_TRUE(pstest::RenderPdf(path, index + 1, 72, &ref));
    std::string log;
    // Level-1 glyph outlines are paths: filled as glyphs are.
    ASSERT_TRUE(pstest::RenderPs(out.text, index + 1, 72, ref.width, ref.height, &ours, &log, level == 1)) << log;
    // The log holds what gs printed on both output streams, so a mere warning fails the page even
    // when gs exits with 0.
    EXPECT_EQ(log, "");
    const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 8);
    const textjudge::Dark dark = textjudge::CompareDark(ref, ours);
    // Scaled by area so that one limit suits pages of different sizes: 9 unmatched on a 300 x 120
    // raster, 36,000 pixels, give 2.5.
    const double unmatched = d.unmatched * 10000.0 / (ref.width * ref.height);
    std::printf("%-17s level %d page %d: %6.3f%% differ, %.1f unmatched per 10,000, dark covered %.3f ratio %.2f\n",
                t.file, level, index + 1, 100 * d.share, unmatched, dark.covered, dark.ratio);
    EXPECT_LE(d.share, t.share);
    EXPECT_LE(unmatched, t.unmatched);
    // A page with a ratio of 0 skips both dark limits and is held to the share and unmatched
    // limits alone.
    if (dark.ratio > 0) {
      EXPECT_GE(dark.covered, t.covered);
      EXPECT_LE(dark.ratio, t.ratio);
    }
  }
  PDDocRelease(doc);
}

TEST_P(PSRealFilesOracle, EveryPageRunsInGsAsPdftoppmDrawsIt) {
  if (!session_) return;
  CompareEveryPage(dir_->Path(GetParam().file), GetParam(), 2);
}

// Files with TrueType programs written for level 1, where the programs go
// as outlines in Type 3 fonts.
class PSRealFilesLevelOneOracle : public PSRealFilesOracle {};

TEST_P(PSRealFilesLevelOneOracle, TrueTypeOutlinesDrawAsPdftoppmDrawsThem) {
  if (!session_) return;
  CompareEveryPage(dir_->Path(GetParam().file), GetParam(), 1);
}

// Tests registered on the base suite don't run for a derived one, so these files get only the
// level-1 test here. Their limits equal those in the level-2 list below.
INSTANTIATE_TEST_SUITE_P(Files, PSRealFilesLevelOneOracle,
                         ::testing::Values(Tolerance{"cairo-text.pdf", 0.02, 2, 0.99, 1.05},
                                           Tolerance{"lo-text.pdf", 0.015, 2, 0.99, 1.05}),
                         [](const ::testing::TestParamInfo<Tolerance> &info) {
                           // The first letter is enough to tell two files apart. Another file not
                           // starting with c would also be called lo, and gtest needs unique
                           // names.
                           return std::string(info.param.file[0] == 'c' ? "cairo" : "lo");
                         });

// Copies with bytes changed here and there are written or fail cleanly.
TEST_P(PSRealFilesOracle, DamagedCopiesWriteOrFailCleanly) {
  if (!session_) return;
  const std::string bytes = qstest::ReadWholeFile(dir_->Path(GetParam().file));
  ASSERT_GT(bytes.size(), 100u);
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string damaged = qstest::DamagedCopy(bytes, seed);
    PDDoc doc = nullptr;
    // A copy that can't be opened has failed cleanly, so the loop goes on to the next seed.
    if (pagerender::OpenFile(dir_->Write("damaged.pdf", damaged), true, &doc)) continue;
    // A raised error is an accepted outcome, so the result is dropped. QSTry keeps it from leaving
    // the loop, and the document is still released.
    pstest::Output out;
    (void)QSTry([&] { pstest::Write(doc, &out); });
    PDDocRelease(doc);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PSRealFilesOracle,
    ::testing::Values(Tolerance{"gs-text.pdf", 0.025, 4, 0.99, 1.1}, Tolerance{"groff-text.pdf", 0.01, 4, 0.96, 1.2},
                      Tolerance{"cairo-text.pdf", 0.02, 2, 0.99, 1.05}, Tolerance{"lo-text.pdf", 0.015, 2, 0.99, 1.05},
                      Tolerance{"gs-type3.pdf", 0.02, 8, 0.99, 1.1}, Tolerance{"gs-vector.pdf", 0.03, 4, 0.95, 1.2},
                      Tolerance{"cairo-vector.pdf", 0.03, 4, 0.95, 1.2}, Tolerance{"img2pdf.pdf", 0.03, 4, 0.95, 1.2},
                      Tolerance{"tiff2pdf.pdf", 0.03, 4, 0.95, 1.2}, Tolerance{"lo-cjk.pdf", 0.02, 4, 0.95, 1.2}),
    [](const ::testing::TestParamInfo<Tolerance> &info) {
      std::string name;
      // gtest names may hold only letters, digits and underscores, so gs-type3.pdf becomes
      // gstype3. The cast is needed because isalnum is undefined for negative char values.
      for (const char *c = info.param.file; *c && *c != '.'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

}  // namespace
