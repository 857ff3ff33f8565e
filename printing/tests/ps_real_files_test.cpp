// Files made on this machine (Ghostscript, groff, cairo, LibreOffice)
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

const char *const kTools[] = {"gs", "groff", "pdftoppm", "soffice", "fc-list", "img2pdf", "tiff2pdf", "tiffcp"};

class PSRealFilesOracle : public doclayers::MadeFilesSuite<PSRealFilesOracle, Tolerance> {
 public:
  static std::span<const char *const> Tools() { return kTools; }
  static constexpr const char *kFolder = "psreal";
  static constexpr bool kWithFonts = true;
  static void MakeFiles(const std::string &dir, std::string *error) {
    if (pagerender::MakeTextFiles(dir, error).empty() && error->empty()) *error = "no text files";
    if (error->empty() && pagerender::MakeRenderFiles(dir, error).empty() && error->empty()) *error = "no render files";
  }

 protected:
};

TEST_P(PSRealFilesOracle, EveryPageRunsInGsAsPdftoppmDrawsIt) {
  if (!session_) return;
  const Tolerance &t = GetParam();
  const std::string path = dir_->Path(t.file);
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  pstest::Output out;
  ASSERT_EQ(QSTry([&] { pstest::Write(doc, &out); }), 0);
  const int pages = PDDocGetNumPages(doc);
  if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
    qstest::WriteWholeFile(std::string(keep) + "/" + t.file + ".ps", out.text);
  for (int index = 0; index < pages; ++index) {
    SCOPED_TRACE(std::string(t.file) + " page " + std::to_string(index + 1));
    qstest::Raster ref, ours;
    ASSERT_TRUE(pstest::RenderPdf(path, index + 1, 72, &ref));
    std::string log;
    ASSERT_TRUE(pstest::RenderPs(out.text, index + 1, 72, ref.width, ref.height, &ours, &log)) << log;
    EXPECT_EQ(log, "");
    const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 8);
    const textjudge::Dark dark = textjudge::CompareDark(ref, ours);
    const double unmatched = d.unmatched * 10000.0 / (ref.width * ref.height);
    std::printf("%-17s page %d: %6.3f%% differ, %.1f unmatched per 10,000, dark covered %.3f ratio %.2f\n", t.file,
                index + 1, 100 * d.share, unmatched, dark.covered, dark.ratio);
    EXPECT_LE(d.share, t.share);
    EXPECT_LE(unmatched, t.unmatched);
    if (dark.ratio > 0) {
      EXPECT_GE(dark.covered, t.covered);
      EXPECT_LE(dark.ratio, t.ratio);
    }
  }
  PDDocRelease(doc);
}

// Copies with bytes changed here and there are written or fail cleanly.
TEST_P(PSRealFilesOracle, DamagedCopiesWriteOrFailCleanly) {
  if (!session_) return;
  const std::string bytes = qstest::ReadWholeFile(dir_->Path(GetParam().file));
  ASSERT_GT(bytes.size(), 100u);
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string damaged = qstest::DamagedCopy(bytes, seed);
    PDDoc doc = nullptr;
    if (pagerender::OpenFile(dir_->Write("damaged.pdf", damaged), true, &doc)) continue;
    pstest::Output out;
    (void)QSTry([&] { pstest::Write(doc, &out); });
    PDDocRelease(doc);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PSRealFilesOracle,
                         ::testing::Values(Tolerance{"gs-text.pdf", 0.025, 4, 0.99, 1.1},
                                           Tolerance{"groff-text.pdf", 0.01, 4, 0.96, 1.2},
                                           Tolerance{"cairo-text.pdf", 0.02, 2, 0.99, 1.05},
                                           Tolerance{"lo-text.pdf", 0.015, 2, 0.99, 1.05},
                                           Tolerance{"gs-vector.pdf", 0.03, 4, 0.95, 1.2},
                                           Tolerance{"cairo-vector.pdf", 0.03, 4, 0.95, 1.2}),
                         [](const ::testing::TestParamInfo<Tolerance> &info) {
                           std::string name;
                           for (const char *c = info.param.file; *c && *c != '.'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
