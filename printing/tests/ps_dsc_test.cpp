// The first line of our PostScript and EPS files is the DSC conformance
// line, as `file` reads it, and gs takes our EPS as EPS: -dEPSCrop makes
// its page the bounding box and shows it without a showpage of the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "doc_layers.h"
#include "lym_reader.h"
#include "page_render_util.h"
#include "ps_util.h"
#include "qs_test_pdf.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"

namespace {

const char kManual[] = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";

// A page of 300 x 200 points cropped to 200 x 100 away from the origin,
// painted inside and outside the crop box, turned by `rotate` degrees.
std::string CroppedPage(int rotate) {
  const std::string paint =
      "0 0 1 rg 0 0 300 200 re f 1 0 0 rg 60 40 80 50 re f 0 0.6 0 rg 150 70 100 100 re f "
      "0 0 0 RG 4 w 40 30 m 240 130 l S";
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /CropBox [40 30 240 130] /Rotate " +
               std::to_string(rotate) + " /Contents 4 0 R >>");
  b.Add(4, "<< /Length " + std::to_string(paint.size()) + " >>\nstream\n" + paint + "\nendstream");
  return b.Build();
}

class PSDsc : public ::testing::Test {
 protected:
  void SetUp() override { session_.emplace(true); }
  void TearDown() override { session_.reset(); }

  // The PDF file of a source: a cropped page turned by 0 or 90 degrees,
  // or (-1) a manual a real producer made, with classic cross-references.
  std::string Source(int rotate) {
    if (rotate < 0) {
      const std::string path = dir_.Path("manual.pdf");
      EXPECT_EQ(qstest::RunCommand("qpdf --object-streams=disable " + qstest::ShellQuote(kManual) + " " +
                                   qstest::ShellQuote(path)),
                0);
      return path;
    }
    return dir_.Write("cropped" + std::to_string(rotate) + ".pdf", CroppedPage(rotate));
  }

  // The first page of the file written at the level, as EPS or not.
  std::string Write(const std::string &pdf, bool eps, int level) {
    PDDoc doc = nullptr;
    EXPECT_EQ(pagerender::OpenFile(pdf, false, &doc), 0) << pdf;
    if (!doc) return "";
    pstest::Output out;
    PSPageRange first = {0, 0, PSRangeAll};
    out.options.ranges = &first;
    out.options.rangeCount = 1;
    out.options.eps = eps;
    out.options.psLevel = level;
    EXPECT_EQ(QSTry([&] { pstest::Write(doc, &out); }), 0);
    PDDocRelease(doc);
    return out.text;
  }

  std::optional<doclayers::Session> session_;
  qstest::TempFolder dir_{"psdsc"};
};

TEST_F(PSDsc, TheFirstLineIsTheConformanceLine) {
  // `file` reads the conformance line as DSC 3.0, and the EPSF version as EPS.
  const bool judge = qstest::RequireTool("file");
  struct Case {
    int rotate;
    bool eps;
    int level;
  };
  const Case cases[] = {{0, false, 2}, {0, true, 2}, {0, false, 1}, {90, true, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE("rotate " + std::to_string(c.rotate) + (c.eps ? " EPS" : " PS") + " level " + std::to_string(c.level));
    const std::string text = Write(Source(c.rotate), c.eps, c.level);
    const std::string line = std::string(LymDscHeaderComment) + (c.eps ? " EPSF-3.0" : "") + "\r\n";
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), line);
    EXPECT_EQ(text.find("%%DSC"), std::string::npos);
    if (!judge) continue;
    std::string verdict;
    EXPECT_EQ(qstest::RunCommand("file -b " + qstest::ShellQuote(dir_.Write("out.ps", text)), &verdict), 0);
    EXPECT_EQ(verdict.rfind("PostScript document text conforming DSC level 3.0", 0), 0u) << verdict;
    EXPECT_EQ(verdict.find(", type EPS") != std::string::npos, c.eps) << verdict;
  }
}

TEST_F(PSDsc, GsTakesOurEpsWithItsBoundingBoxAndDrawsItsPage) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  QS_REQUIRE_TOOL("qpdf");
  struct Case {
    int rotate;       // -1: the manual's first page
    const char *box;  // the bounding box comment; null: the manual's
    double share;     // pixels that may differ from pdftoppm's drawing
  };
  const Case cases[] = {
      {0, "%%BoundingBox: 0 0 200 100\r\n", 0.01},
      {90, "%%BoundingBox: 0 0 100 200\r\n", 0.01},
      {-1, nullptr, 0.02},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("rotate " + std::to_string(c.rotate));
    if (c.rotate < 0) {
      QS_REQUIRE(std::filesystem::exists(kManual), std::string(kManual) + " (libtasn1-doc)");
    }
    const std::string pdf = Source(c.rotate);
    const std::string eps = Write(pdf, true, 2);
    if (c.box) {
      EXPECT_NE(eps.find(c.box), std::string::npos) << pstest::Between(eps, "%%Version", "%%Pages");
    }
    qstest::Raster ref, ours;
    ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
    // No showpage after the file: gs shows the page of an EPS file itself.
    const std::string file = dir_.Write("page.eps", eps);
    const std::string pages = dir_.Path("p%d.ppm");
    std::string log;
    ASSERT_EQ(qstest::RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r72 -dTextAlphaBits=1 "
                                 "-dGraphicsAlphaBits=1 -sOutputFile=" +
                                     qstest::ShellQuote(pages) + " " + qstest::ShellQuote(file),
                                 &log),
              0)
        << log;
    EXPECT_EQ(log, "");
    ASSERT_TRUE(qstest::ParsePpm(dir_.Read("p1.ppm"), &ours));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "p2.ppm"));
    std::filesystem::remove(dir_ / "p1.ppm");
    ASSERT_EQ(ours.width, ref.width);
    ASSERT_EQ(ours.height, ref.height);
    const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 8);
    EXPECT_LE(d.share, c.share);
  }
}

}  // namespace
