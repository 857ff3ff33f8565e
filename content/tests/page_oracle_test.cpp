// Every page of text-free files made on this machine (Ghostscript, cairo,
// img2pdf, tiff2pdf, annotation appearances and the fixture builder), drawn
// by us at 72 and 150 dpi beside pdftoppm's aliased drawing of it. Prints
// per page the share of differing pixels and the largest differences.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_model.h"
#include "pd_page.h"
#include "qs_startup.h"
#include "qs_test_pdf.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

const char *const kTools[] = {"gs", "img2pdf", "tiff2pdf", "tiffcp", "pdftoppm"};

// What a file's pages may differ by (see qstest::ComparePages). `slack`:
// the channel difference that counts as the same colour; `share`: the
// differing pixels of all pixels; `nearLargest`: the largest difference
// left when edges one pixel apart are forgiven (kEdgesOnly: not bounded,
// the file is judged by `unmatched` alone); `unmatched`: pixels that stay
// different that way, per page.
struct Tolerance {
  const char *file;
  int slack;
  double share;
  int nearLargest;
  int unmatched;
};

constexpr int kEdgesOnly = -1;

void PrintTo(const Tolerance &t, std::ostream *os) { *os << t.file; }

void WritePpm(const std::string &path, const qstest::Raster &r) {
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "P6\n%d %d\n255\n", r.width, r.height);
    std::fwrite(r.rgb.data(), 1, r.rgb.size(), f);
    std::fclose(f);
  }
}

class PageOracle : public ::testing::TestWithParam<Tolerance> {
 protected:
  static void SetUpTestSuite() {
    for (const char *tool : kTools)
      if (!qstest::ToolInstalled(tool)) return;
    dir_ = new qstest::TempFolder("pageoracle");
    files_ = pagerender::MakeRenderFiles(dir_->dir(), &error_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    for (const char *tool : kTools) QS_REQUIRE_TOOL(tool);
    ASSERT_FALSE(files_.empty()) << error_;
    PDContentRegister();
    QSSupportStartup();
    PDStartup();
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return;
    PDShutdown();
    QSSupportShutdown();
  }

  static qstest::TempFolder *dir_;
  static std::vector<std::string> files_;
  static std::string error_;
  bool started_ = false;
};

qstest::TempFolder *PageOracle::dir_;
std::vector<std::string> PageOracle::files_;
std::string PageOracle::error_;

TEST_P(PageOracle, EveryPageMatchesPdftoppmAt72And150Dpi) {
  if (!started_) return;
  const Tolerance &t = GetParam();
  const std::string path = dir_->Path(t.file);
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  const int pages = PDDocGetNumPages(doc);
  EXPECT_GT(pages, 0);
  for (int index = 0; index < pages; ++index)
    for (int dpi : {72, 150}) {
      SCOPED_TRACE(std::string(t.file) + " page " + std::to_string(index + 1) + " at " + std::to_string(dpi) + " dpi");
      const std::string n = std::to_string(index + 1);
      ASSERT_EQ(qstest::RunCommand("pdftoppm -cropbox -aa no -aaVector no -r " + std::to_string(dpi) + " -f " + n +
                                   " -l " + n + " -singlefile " + qstest::ShellQuote(path) + " " +
                                   qstest::ShellQuote(dir_->Path("ref"))),
                0);
      qstest::Raster ref, ours;
      ASSERT_TRUE(qstest::ParsePpm(dir_->Read("ref.ppm"), &ref));
      int width, height;
      pagerender::PageSize(doc, index, dpi, &width, &height);
      EXPECT_EQ(width, ref.width);
      EXPECT_EQ(height, ref.height);
      std::vector<std::string> warnings;
      EXPECT_EQ(pagerender::DrawPage(doc, index, dpi, ref.width, ref.height, &ours, &warnings), 0);
      EXPECT_EQ(warnings, std::vector<std::string>{});
      const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, t.slack);
      std::printf("%-17s page %d %3d dpi: %6.3f%% differ, largest %3d, beyond a pixel %3d (%d pixels)\n", t.file,
                  index + 1, dpi, 100 * d.share, d.largest, d.nearLargest, d.unmatched);
      if (const char *keep = std::getenv("QS_KEEP_PICTURES")) {  // a folder for looking at both
        const std::string stem = std::string(keep) + "/" + t.file + "-" + n + "-" + std::to_string(dpi);
        qstest::RunCommand("cp " + qstest::ShellQuote(dir_->Path("ref.ppm")) + " " +
                           qstest::ShellQuote(stem + "-ref.ppm"));
        WritePpm(stem + "-ours.ppm", ours);
      }
      EXPECT_LE(d.share, t.share);
      if (t.nearLargest != kEdgesOnly) {
        EXPECT_LE(d.nearLargest, t.nearLargest);
      }
      EXPECT_LE(d.unmatched, t.unmatched);
    }
  PDDocRelease(doc);
}

// Copies with bytes changed here and there open (repaired) or fail, and
// draw whatever they hold without crashing.
TEST_P(PageOracle, DamagedCopiesDrawOrFailCleanly) {
  if (!started_) return;
  const std::string bytes = qstest::ReadWholeFile(dir_->Path(GetParam().file));
  ASSERT_GT(bytes.size(), 100u);
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string damaged = qstest::DamagedCopy(bytes, seed);
    const std::string path = dir_->Write("damaged.pdf", damaged);
    PDDoc doc = nullptr;
    if (pagerender::OpenFile(path, true, &doc)) continue;
    for (int index = 0, pages = std::min(PDDocGetNumPages(doc), 10); index < pages; ++index) {
      int width = 0, height = 0;
      if (QSTry([&] { pagerender::PageSize(doc, index, 36, &width, &height); })) continue;
      qstest::Raster ours;
      std::vector<std::string> warnings;
      (void)pagerender::DrawPage(doc, index, 36, std::clamp(width, 1, 400), std::clamp(height, 1, 400), &ours,
                                 &warnings);
    }
    PDDocRelease(doc);
  }
}

// From what the pages measure, with a little room. Line art: the two
// rasterizers light edge pixels by different rules, so a few pixels stay
// unmatched beyond a pixel (a missing clip, dash or shape, or a wrong
// colour, leaves hundreds), and their largest difference is bounded just
// above what it measures; the builder's file has lone edge pixels of full
// contrast and is bounded by their count alone.
// The edge rules that differ, ours being the intended ones:
// - a fill or clip takes every pixel its outline reaches into at all (an
//   edge at x.5 takes the pixel it halves, one exactly on a boundary not
//   the pixel beyond); pdftoppm samples pixel centres and adds a row below
//   some exact bottoms. Where a 16.16 scale is a little short (a third of
//   a pixel a point is 0x5555) an edge meant for a boundary lands 1/16384
//   of a pixel past it and takes one more column or row; pdftoppm's matrix
//   is in double.
// - a stroke under 1.5 device pixels is a thin line, one pixel a row, its
//   pieces running from the pixel their start reaches into; pdftoppm fills
//   a one-pixel stroke as a band, three pixels a row on a diagonal, and a
//   thin dash that starts a hair left of a boundary (as under 0x5555)
//   starts a pixel left of pdftoppm's. Pictures enlarged 4 times or more: sample edges round one
// pixel apart at most, colours agree exactly. Device CMYK: each rasterizer
// converts it its own way (up to 75 apart); the shapes must still agree.
INSTANTIATE_TEST_SUITE_P(
    TextFreeFiles, PageOracle,
    ::testing::Values(Tolerance{"gs-vector.pdf", 8, 0.03, 240, 30}, Tolerance{"cairo-vector.pdf", 8, 0.03, 8, 30},
                      Tolerance{"builder.pdf", 8, 0.03, kEdgesOnly, 15}, Tolerance{"cmyk.pdf", 80, 0.01, 80, 30},
                      Tolerance{"img2pdf.pdf", 8, 0.04, 8, 0}, Tolerance{"tiff2pdf.pdf", 8, 0.04, 8, 0},
                      Tolerance{"annots.pdf", 8, 0.03, 200, 30}, Tolerance{"images.pdf", 8, 0.04, 8, 0},
                      Tolerance{"gs-inline.pdf", 8, 0.04, 8, 0}),
    [](const ::testing::TestParamInfo<Tolerance> &info) {
      std::string name;
      for (const char *c = info.param.file; *c && *c != '.'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

}  // namespace
