// Path scenes drawn by the rendering port at 150 dpi against pdftoppm
// (aliased) drawing the same scene written as a PDF page.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qs_test_folder.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"
#include "scene.h"

namespace {

using qstest::Raster;

// pdftoppm's aliased drawing of the scene; false when it drew none.
bool reference(const std::string &ops, int pageW, int pageH, Raster *out) {
  const qstest::TempFolder dir("qsrender");
  const std::string pdf = dir.Write("scene.pdf", ScenePdf(ops, pageW, pageH));
  const std::string cmd = "pdftoppm -aa no -aaVector no -r 150 -singlefile " + pdf + " " + dir.Path("page");
  return qstest::RunCommand(cmd) == 0 && qstest::ParsePpm(dir.Read("page.ppm"), out);
}

TEST(RenderingPortOracle, PathScenesMatchPdftoppmAlongEdgesOnly) {
  // Tolerance: every pixel that differs (a channel by more than 8) lies on
  // an edge of the reference, and at most 20 % of the reference's edge
  // pixels differ (the two rasterizers round edges differently: ours
  // paints every pixel a shape touches, pdftoppm samples pixel centres).
  const struct Scene {
    const char *name, *ops;
  } scenes[] = {
      {"non-zero star", "1 0 0 rg 36 66 m 56 8 l 6 44 l 66 44 l 16 8 l h f"},
      {"even-odd star", "0 0 1 rg 36 66 m 56 8 l 6 44 l 66 44 l 16 8 l h f*"},
      {"curves", "0 0.5 0 rg 36 60 m 56 60 66 46 66 36 c 66 16 50 6 36 6 c 16 6 6 20 6 36 c 6 50 20 60 36 60 c h f"},
      {"miter joins, butt caps", "0 G 8 w 0 J 0 j 10 10 m 25 60 l 40 15 l 60 55 l S"},
      {"round joins and caps", "0 0 1 RG 7 w 1 J 1 j 10 50 m 30 20 l 50 50 l 65 20 l S"},
      {"bevel joins, square caps", "1 0 0 RG 6 w 2 J 2 j 12 12 m 36 58 l 60 12 l h S"},
      {"thin strokes", "0 G 0.3 w 5 5 m 67 40 l S 0 w 5 67 m 67 10 l S 1 w 10 30 m 60 31 l S"},
      {"dashes", "0 0 0 RG 3 w [6 3] 0 d 8 60 m 64 60 l S 2 J [2 6 10 4] 3 d 8 30 m 36 50 l 64 30 l S"},
      {"nested clips",
       "q 10 10 52 52 re W n q 36 36 m 70 50 l 50 70 l h 0 0 m 30 0 l 0 30 l h W* n 1 0 0 rg 0 0 72 72 re f Q "
       "0 0 1 rg 0 0 20 72 re f Q 0 1 0 rg 60 60 12 12 re f"},
      {"clip and curve", "q 36 36 m 70 36 l 36 70 l h W n 0 G 10 w 10 10 m 40 80 60 0 70 40 c S Q"},
      {"images",
       "q 40 0 0 30 6 6 cm BI /W 4 /H 3 /CS /RGB /BPC 8 /F /AHx ID ff0000 00ff00 0000ff 000000 ffff00 00ffff "
       "ff00ff 808080 000000 ffffff ff0000 00ff00> EI Q q 20 10 -10 20 50 40 cm BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx "
       "ID 00 ff ff 00> EI Q"},
  };
  QS_REQUIRE_TOOL("pdftoppm");
  for (const Scene &s : scenes) {
    SCOPED_TRACE(s.name);
    Raster ref;
    ASSERT_TRUE(reference(s.ops, 72, 72, &ref)) << "pdftoppm did not draw the scene";
    SceneCanvas ours(72, 72, 150.0 / 72.0);
    ASSERT_NE(ours.port, nullptr);
    ASSERT_TRUE(PlayScene(ours.port, s.ops));
    EXPECT_FALSE(GPortCheckError(ours.port));
    ASSERT_EQ(ref.width, ours.width);
    ASSERT_EQ(ref.height, ours.height);
    Raster drawn;
    drawn.width = ours.width, drawn.height = ours.height;
    for (int y = 0; y < ours.height; ++y)
      drawn.rgb.insert(drawn.rgb.end(), ours.at(0, y), ours.at(0, y) + 3 * ours.width);
    const qstest::EdgeComparison c = qstest::CompareAlongEdges(ref, drawn);
    const int differ = c.differ, edges = c.edges, offEdge = c.offEdge, painted = c.painted;
    EXPECT_GT(painted, 100) << "the reference drew nothing";
    EXPECT_EQ(offEdge, 0) << differ << " differing pixels of " << edges << " edge pixels";
    EXPECT_LE(differ * 5, edges) << differ << " differing pixels of " << edges << " edge pixels";
    if (const char *dump = std::getenv("QS_RENDER_DUMP")) {
      std::ofstream o(std::string(dump) + "/" + std::to_string(&s - scenes) + ".ppm", std::ios::binary);
      o << "P6 " << ours.width << " " << ours.height << " 255\n";
      for (int y = 0; y < ours.height; ++y) o.write(reinterpret_cast<const char *>(ours.at(0, y)), 3 * ours.width);
    }
    std::printf("%-26s %5d differing, %5d edge pixels\n", s.name, differ, edges);
  }
}

}  // namespace
#endif
