// Rectangles and rules that take the fast paths, drawn by the content
// machine into a rendering port on a memory device, against pdftoppm
// (aliased) drawing the same page.
#ifndef _WIN32
#include <cstdio>

#include "content_test_util.h"
#include "dev_device.h"
#include "logging_port.h"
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
  const std::string file = dir.Write("page.pdf", pdf.Build());
  ASSERT_EQ(qstest::RunCommand("pdftoppm -aa no -aaVector no -r 144 -singlefile " + qstest::ShellQuote(file) + " " +
                               qstest::ShellQuote(dir / "ref")),
            0);
  qstest::Raster ref;
  ASSERT_TRUE(qstest::ParsePpm(dir.Read("ref.ppm"), &ref));
  ASSERT_EQ(ref.width, 144);
  ASSERT_EQ(ref.height, 144);

  // Our drawing, on a frame that starts gray: the erase makes the page white.
  DevFrame frame = {};
  frame.right = 144, frame.bottom = 144, frame.rowBytes = 144 * 3, frame.colourKind = 1, frame.depth = 24;
  std::string pixels(static_cast<size_t>(frame.rowBytes) * 144, '\x80');
  frame.base = reinterpret_cast<uint8_t *>(pixels.data());
  ASSERT_TRUE(DevLibraryStart());
  DevRecord dev = {};
  ASSERT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &frame, nullptr));
  GPort *port = GPortCreate(LoggingPortHeap(), 0, nullptr, &dev);
  ASSERT_NE(port, nullptr);
  const QSFixed pm[6] = {0x20000, 0, 0, -0x20000, 0, 144 << 16};
  GPortSetMatrix(port, pm, 0);
  GPortSetStrokeAdjust(port, 0);
  const QSFixedMatrix page{0x20000, 0, 0, -0x20000, 0, 144 << 16};
  const QSDevRect crop{0, 0, 144, 144};
  PDContentMachine m = Machine(Page({content}));
  static int renderer;
  PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, port, &renderer, 0, &crop, &crop, &page,
                        0x20000, 0, PDRunEraseBackground);
  EXPECT_EQ(Hex(Raised([&] { PDContentMachineRun(m, nullptr); })), Hex(0));
  EXPECT_FALSE(GPortCheckError(port));
  qstest::Raster ours;
  ours.width = ours.height = 144;
  ours.rgb.assign(pixels.begin(), pixels.end());
  const qstest::EdgeComparison c = qstest::CompareAlongEdges(ref, ours);
  const int differ = c.differ, edges = c.edges, offEdge = c.offEdge, painted = c.painted;
  EXPECT_GT(painted, 2000) << "the reference drew nothing";
  std::printf("%d differing, %d edge pixels\n", differ, edges);
  EXPECT_EQ(offEdge, 0) << differ << " differing pixels of " << edges << " edge pixels";
  EXPECT_LE(differ * 5, edges) << differ << " differing pixels of " << edges << " edge pixels";
  PDContentMachineFree(m);
  machines_.clear();
  GPortDestroy(port);
  DevClose(&dev);
  DevLibraryEnd();
}

}  // namespace
}  // namespace contenttest
#endif
