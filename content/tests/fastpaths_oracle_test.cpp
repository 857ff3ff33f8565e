// Rectangles and rules that take the fast paths, drawn by the content
// machine into a rendering port on a memory device, against pdftoppm
// (aliased) drawing the same page.
#ifndef _WIN32
#include <cstdio>

#include "content_test_util.h"
#include "dev_device.h"
#include "logging_port.h"
#include "page_render_util.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"
#include "resource_cache_priv.h"

namespace contenttest {
namespace {

class FastPathsOracle : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, PDContentDefaultAction(r));
  }

  // pdftoppm's aliased drawing of a page at 144 dpi.
  static qstest::Raster Reference(const qstest::TempFolder &dir, const std::string &file) {
    qstest::Raster ref;
    EXPECT_EQ(qstest::RunCommand("pdftoppm -aa no -aaVector no -r 144 -singlefile " + qstest::ShellQuote(file) + " " +
                                 qstest::ShellQuote(dir / "ref")),
              0);
    EXPECT_TRUE(qstest::ParsePpm(dir.Read("ref.ppm"), &ref));
    return ref;
  }

  // Our drawing of a page of `points` x `points` at 144 dpi, on a frame that
  // starts gray: the background erase makes the page white.
  qstest::Raster Draw(LymObj page, LymObj resources, int points) {
    return DrawToFrame(doc_, nullptr, page, resources, 2 * points, 2, false);
  }

  // Tolerance as for the rendering port's own scenes: every differing
  // pixel lies on an edge of the reference, and at most a fifth of those.
  static void ExpectAlongEdges(const qstest::Raster &ref, const qstest::Raster &ours, int minPainted) {
    const qstest::EdgeComparison c = qstest::CompareAlongEdges(ref, ours);
    EXPECT_GT(c.painted, minPainted) << "the reference drew nothing";
    EXPECT_EQ(c.offEdge, 0) << c.differ << " differing pixels of " << c.edges << " edge pixels";
    EXPECT_LE(c.differ * 5, c.edges) << c.differ << " differing pixels of " << c.edges << " edge pixels";
    std::printf("%d differing, %d edge pixels\n", c.differ, c.edges);
  }
};

TEST_F(FastPathsOracle, RectanglesAndRulesMatchPdftoppmAlongEdgesOnly) {
  QS_REQUIRE_TOOL("pdftoppm");
  const std::string content =
      "0 0 0 rg 10 10 30 20 re f 1 0 0 rg 45.3 12.6 20 40 re f "
      "0 0.6 0 rg 5 40 m 35 40 l 35 55 l 5 55 l h f "
      "q 0 1 -1 0 72 0 cm 0 0 1 rg 58 4 8 20 re f Q "
      "0 0 1 RG 1 w 5 62 m 65 62 l h S 0 G 0 w 50 5 m 50 38 l h S 2 w 60 2 m 60 30 l s";
  qstest::TempFolder dir("fastpaths");
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>");
  pdf.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const qstest::Raster ref = Reference(dir, dir.Write("page.pdf", pdf.Build()));
  ExpectAlongEdges(ref, Draw(Page({content}), LymObjGetNull(), 72), 2000);
}

// Boxes and rules as Ghostscript and cairo write them (scaled user spaces,
// rectangles as re, rules as m l), opened as documents.
TEST_F(FastPathsOracle, ToolMadeBoxesAndRulesMatchPdftoppm) {
  for (const char *tool : {"gs", "pdftocairo", "pdftoppm"}) QS_REQUIRE_TOOL(tool);
  qstest::TempFolder dir("fastpaths");
  dir.Write("boxes.ps",
            "%!PS\n<< /PageSize [144 144] >> setpagedevice\n"
            "0 setgray 10 10 50 30 rectfill 1 0 0 setrgbcolor 70.4 12.3 40 60 rectfill\n"
            "0 0 1 setrgbcolor 1 setlinewidth 10 100 moveto 130 100 lineto closepath stroke\n"
            "0 setgray 0 setlinewidth 120 10 moveto 120 80 lineto stroke\n"
            "3 setlinewidth 20 130 moveto 100 130 lineto stroke\n"
            "0 0.5 0 setrgbcolor gsave 90 rotate 20 -140 10 20 rectfill grestore\n"
            "1 setlinewidth 60 60 30 20 rectstroke\nshowpage\n");
  ASSERT_EQ(qstest::RunCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                               qstest::ShellQuote(dir / "gs.pdf") + " " + qstest::ShellQuote(dir / "boxes.ps")),
            0);
  ASSERT_EQ(qstest::RunCommand("pdftocairo -pdf " + qstest::ShellQuote(dir / "gs.pdf") + " " +
                               qstest::ShellQuote(dir / "cairo.pdf")),
            0);
  for (const char *name : {"gs.pdf", "cairo.pdf"}) {
    SCOPED_TRACE(name);
    const qstest::Raster ref = Reference(dir, dir / name);
    PDDoc doc = nullptr;
    ASSERT_EQ(Hex(pagerender::OpenFile(dir / name, true, &doc)), Hex(0));
    PDPage page = PDDocAcquirePage(doc, 0);
    LymObj dict = PDPageGetLymObj(page);
    TheLog().Clear();
    ExpectAlongEdges(ref, Draw(dict, LymDictGetValue(dict, QSAtom_Resources), 144), 4000);
    EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
    PDPageRelease(page);
    PDDocRelease(doc);
  }
}

}  // namespace
}  // namespace contenttest
#endif
