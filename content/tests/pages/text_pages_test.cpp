// Pages of text made on this machine (Ghostscript from PostScript, groff,
// cairo), drawn by us at 72 and 150 dpi beside pdftoppm's aliased drawing.
// Until the font layer draws glyph shapes the renderer draws each glyph's
// box, so the pages are judged on where text lands: nearly every dark pixel
// of pdftoppm's text has one of ours within a pixel, and ours do not
// spread far beyond (a page that lost its text, or drew it in the wrong
// place or size, fails both).
#include <gtest/gtest.h>

#include <cstdio>

#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_model.h"
#include "pd_page.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

const char *const kTools[] = {"gs", "groff", "pdftoppm"};

struct Dark {
  double covered;  // of the reference's dark pixels, the share with one of ours within a pixel
  double ratio;    // our dark pixels over the reference's
};

bool IsDark(const qstest::Raster &r, int x, int y) {
  const unsigned char *p = &r.rgb[(static_cast<size_t>(y) * r.width + x) * 3];
  return p[0] < 128 && p[1] < 128 && p[2] < 128;
}

Dark Compare(const qstest::Raster &ref, const qstest::Raster &ours) {
  long refDark = 0, oursDark = 0, covered = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      if (IsDark(ours, x, y)) ++oursDark;
      if (!IsDark(ref, x, y)) continue;
      ++refDark;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int nx = x + dx, ny = y + dy;
          near = nx >= 0 && ny >= 0 && nx < ours.width && ny < ours.height && IsDark(ours, nx, ny);
        }
      if (near) ++covered;
    }
  if (refDark == 0) return {0, 0};
  return {static_cast<double>(covered) / refDark, static_cast<double>(oursDark) / refDark};
}

class TextPages : public ::testing::TestWithParam<const char *> {
 protected:
  static void SetUpTestSuite() {
    for (const char *tool : kTools)
      if (!qstest::ToolInstalled(tool)) return;
    dir_ = new qstest::TempFolder("textpages");
    const std::string script = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/make_text_pdfs.py";
    made_ = qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(script) + " " +
                               qstest::ShellQuote(dir_->dir())) == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    for (const char *tool : kTools) QS_REQUIRE_TOOL(tool);
    ASSERT_TRUE(made_) << "make_text_pdfs.py failed";
    PDContentRegister();
    PDDocFontsRegister();
    QSSupportStartup();
    PDStartup();
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return;
    PDShutdown();
    PDDocFontsWithdraw();
    QSSupportShutdown();
  }

  static inline qstest::TempFolder *dir_ = nullptr;
  static inline bool made_ = false;
  bool started_ = false;
};

// Any renderer record: the glyph procedures in force draw through it.
int gRenderer;

TEST_P(TextPages, TextLandsWherePdftoppmPutsIt) {
  if (!started_) return;
  const std::string path = dir_->Path(GetParam());
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  const int pages = PDDocGetNumPages(doc);
  ASSERT_GT(pages, 0);
  for (int index = 0; index < pages; ++index)
    for (int dpi : {72, 150}) {
      SCOPED_TRACE(std::string(GetParam()) + " page " + std::to_string(index + 1) + " at " + std::to_string(dpi));
      const std::string n = std::to_string(index + 1);
      ASSERT_EQ(qstest::RunCommand("pdftoppm -cropbox -aa no -aaVector no -r " + std::to_string(dpi) + " -f " + n +
                                   " -l " + n + " -singlefile " + qstest::ShellQuote(path) + " " +
                                   qstest::ShellQuote(dir_->Path("ref"))),
                0);
      qstest::Raster ref, ours, bare;
      ASSERT_TRUE(qstest::ParsePpm(dir_->Read("ref.ppm"), &ref));
      std::vector<std::string> warnings;
      ASSERT_EQ(pagerender::DrawPage(doc, index, dpi, ref.width, ref.height, &ours, &warnings, &gRenderer), 0);
      EXPECT_EQ(warnings, std::vector<std::string>{});
      const Dark d = Compare(ref, ours);
      std::printf("%-15s page %d %3d dpi: %5.1f%% of pdftoppm's text covered, %4.2f times its dark pixels\n",
                  GetParam(), index + 1, dpi, 100 * d.covered, d.ratio);
      EXPECT_GE(d.covered, 0.97);
      // Boxes a full em high over glyphs cover six to nine times their ink.
      EXPECT_LE(d.ratio, 10.0);
      // The same page without text fails the first bound.
      ASSERT_EQ(pagerender::DrawPage(doc, index, dpi, ref.width, ref.height, &bare, &warnings), 0);
      EXPECT_LT(Compare(ref, bare).covered, 0.2);
    }
  PDDocRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(MadeHere, TextPages, ::testing::Values("gs-text.pdf", "groff-text.pdf", "cairo-text.pdf"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           std::string name;
                           for (const char *c = info.param; *c && *c != '.'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
