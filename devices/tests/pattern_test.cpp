/*
 * Checks region filling, mask conversion and pattern filling on a memory device by comparing the
 * pixels left behind. Each device test builds an RGBFrame, which owns zeroed pixels and a device
 * opened over them, fills through that device and reads the result back as colours or as text art.
 * The pattern tests share one 3 x 2 cell and start from the same basic request, changing just the
 * fields a case is about.
 */
#include <gtest/gtest.h>

#include <vector>

#include "raster/dev_fixed.h"
#include "dev_pattern.h"
#include "region_art.h"

namespace {

using Art = std::vector<std::string>;

// f.base points into px and the device is opened on the address of f, so a frame must stay where
// it was built; pass it by reference.
struct RGBFrame {
  DevFrame f = {};
  std::vector<uint8_t> px;
  DevRecord dev = {};
  RGBFrame(int w, int h, int kind = 1, int depth = 32) {
    f.right = static_cast<QSInt16>(w), f.bottom = static_cast<QSInt16>(h);
    // Rows are padded to whole 32-bit words: 3 pixels at 8 bits need (24 + 31) / 32 * 4 = 4 bytes.
    f.rowBytes = ((w * depth + 31) / 32) * 4;
    px.assign(static_cast<size_t>(f.rowBytes) * h, 0);
    f.base = px.data();
    f.colourKind = static_cast<uint8_t>(kind);
    f.formatFlags = 1;
    f.depth = static_cast<QSInt16>(depth);
    // EXPECT rather than ASSERT, because the ASSERT macros return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(DevLibraryStart());
    EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &f, nullptr));
  }
  ~RGBFrame() {
    // Members are destroyed after this body, so the device closes while its frame and pixels still
    // exist. A test holding two frames nests the library's start and end calls.
    DevClose(&dev);
    DevLibraryEnd();
  }
  // Valid for 32-bit frames only: bytes 0, 1 and 2 are blue, green and red, and byte 3 is ignored.
  uint32_t at(int x, int y) const {
    const uint8_t *p = px.data() + y * f.rowBytes + 4 * x;
    return static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
  }
  // '#' where the pixel is not black.
  Art art() const {
    Art a;
    for (int y = 0; y < f.bottom; ++y) {
      std::string s;
      for (int x = 0; x < f.right; ++x) s += at(x, y) ? '#' : '.';
      a.push_back(s);
    }
    return a;
  }
};

const GPortColorFull kRed = {{nullptr, 0x10000, GPortRGB, 0, {0x10000, 0, 0}}, 0};

TEST(RegionFill, PaintsTheIntersectionOfClipAndFill) {
  RGBFrame fr(8, 4);
  RegionBox clip(RegionFromArt(GPortRegionRuns, 0, 0, {"######..", ".######.", "..######", "...#####"}));
  RegionBox fill(RegionFromArt(GPortRegionRuns, 0, 0, {"..######", "..####..", "####....", "########"}));
  ASSERT_TRUE(fr.dev.fillRegion(&fr.dev, clip.r, fill.r, 0, 0, &kRed, nullptr, 0));
  // In the top row the clip covers columns 0 to 5 and the fill 2 to 7, which leaves 2 to 5.
  EXPECT_EQ(fr.art(), (Art{"..####..", "..####..", "..##....", "...#####"}));
  EXPECT_EQ(fr.at(2, 0), 0xFF0000u);
  // A bit-mask clip with a rectangle fill, and a region wholly off the frame.
  RGBFrame two(8, 2);
  // The mask starts at column -3, so its first row sets -3, -1, 1, 3, 5 and 7. The rectangle
  // excludes its right edge, 6, and keeps 1, 3 and 5.
  RegionBox mask(RegionFromArt(GPortRegionBits, -3, 0, {"#.#.#.#.#.#", "###########"}));
  RegionBox rect(RegionRect(1, 0, 6, 2));
  ASSERT_TRUE(two.dev.fillRegion(&two.dev, mask.r, rect.r, 0, 0, &kRed, nullptr, 0));
  EXPECT_EQ(two.art(), (Art{".#.#.#..", ".#####.."}));
  RegionBox away(RegionRect(50, 50, 60, 60));
  RGBFrame three(8, 2);
  EXPECT_TRUE(three.dev.fillRegion(&three.dev, away.r, away.r, 0, 0, &kRed, nullptr, 0));
  EXPECT_EQ(three.art(), (Art{"........", "........"}));
}

TEST(MaskToRunList, RowsOfSetBitsBecomeRuns) {
  // The high bit is the leftmost pixel. The box is 20 wide, so the last four set bits of the
  // second row fall outside it; the third row has a run that crosses a byte boundary.
  const uint8_t bits[3][4] = {{0x0F, 0xF0, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0x00}, {0x80, 0x01, 0x80, 0x00}};
  RegionBox r(MaskToRunList(LoggingPortHeap(), 10, 5, 30, 8, 4, &bits[0][0]));
  ASSERT_NE(r.r, nullptr);
  EXPECT_EQ(RegionArt(r.r, 10, 5, 30, 8),
            (Art{"....########........", "####################", "#..............##..."}));
  // All rows full: a plain rectangle.
  const uint8_t full[2][4] = {{0xFF, 0xFF, 0xF0, 0}, {0xFF, 0xFF, 0xF0, 0}};
  RegionBox rect(MaskToRunList(LoggingPortHeap(), 0, 0, 20, 2, 4, &full[0][0]));
  EXPECT_EQ(rect->size, 16);
  EXPECT_EQ(rect->box.right, 20);
}

// A 3 x 2 cell: red, green, blue / white, black, gray.
const uint8_t kCell[2][12] = {{0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255},
                              {0, 255, 255, 255, 0, 0, 0, 0, 0, 128, 128, 128}};

// Fields not set here stay zero, so the cell's origin is (0, 0). Its pixels hold red, green and
// blue in bytes 1 to 3, unlike the frame's order.
PatternFillRequest request(RGBFrame &fr, const GPortRegion *clip, const GPortRegion *fill,
                           const GPortRegion *cellRegion) {
  PatternFillRequest q = {};
  q.device = &fr.dev;
  q.clip = clip;
  q.fill = fill;
  q.cellX1 = 3 * 0x10000;
  q.cellY1 = 2 * 0x10000;
  DevMatrixSetIdentity(&q.patternMatrix);
  q.cellPixels = {0, 0, 3, 2, &kCell[0][0], 12};
  q.cellRegion = cellRegion;
  return q;
}

TEST(PatternFill, FastAndGeneralPathsPaintTheSamePixels) {
  RegionBox clip(
      RegionFromArt(GPortRegionRuns, 0, 0, {"##########", ".########.", "..######..", "...####...", "##.####.##"}));
  RegionBox fill(RegionRect(0, 0, 10, 5));
  RegionBox cell(RegionRect(0, 0, 3, 2));
  RGBFrame a(10, 5), b(10, 5);
  const PatternFillRequest qa = request(a, clip.r, fill.r, cell.r), qb = request(b, clip.r, fill.r, cell.r);
  ASSERT_TRUE(MemDevFillPattern(&qa));
  ASSERT_TRUE(MemDevFillPatternGeneral(&qb));
  // Compares whole buffers, so a stray write outside the clip fails too.
  EXPECT_EQ(a.px, b.px);
  EXPECT_EQ(a.at(0, 0), 0xFF0000u);
  EXPECT_EQ(a.at(4, 0), 0x00FF00u);  // column 4 is cell column 1
  EXPECT_EQ(a.at(3, 3), 0xFFFFFFu);  // row 3 is cell row 1
  EXPECT_EQ(a.at(0, 1), 0u);         // outside the clip
}

TEST(PatternFill, ALargeTilePaintsTheRegionFromOneTileAtItsOffset) {
  RGBFrame fr(6, 4);
  RegionBox all(RegionRect(0, 0, 6, 4));
  RegionBox cell(RegionRect(0, 0, 3, 2));
  PatternFillRequest q = request(fr, all.r, all.r, cell.r);
  q.cellX1 = 40 * 0x10000;  // a tile step far larger than the region
  q.cellY1 = 40 * 0x10000;
  // The cell lands on columns 2 to 4 and rows 1 to 2; with steps of 40 no second copy reaches the
  // 6 x 4 frame.
  DevMatrixSetFixed(&q.patternMatrix, 0x10000, 0, 0, 0x10000, 2 * 0x10000, 1 * 0x10000);
  ASSERT_TRUE(MemDevFillPattern(&q));
  EXPECT_EQ(fr.art(), (Art{"......", "..###.", "..#.#.", "......"}));  // the cell has black in its middle
  EXPECT_EQ(fr.at(2, 1), 0xFF0000u);
}

TEST(PatternFill, DegenerateStepsAndHugeTileCountsStayBounded) {
  RGBFrame fr(6, 4);
  RegionBox all(RegionRect(0, 0, 6, 4));
  PatternFillRequest q = request(fr, all.r, all.r, nullptr);
  q.cellX1 = q.cellY1 = 0;  // a zero step is raised to one unit
  DevMatrixSetFixed(&q.patternMatrix, 0x10000, 0, 0, 0x10000, 0, 0);
  EXPECT_TRUE(MemDevFillPatternGeneral(&q));
  // Tiles of a thousandth of a pixel: far too many; refused, not looped.
  DevMatrixSetFixed(&q.patternMatrix, 65, 0, 0, 65, 0, 0);
  // A scale of 65 / 65536 puts about 6049 steps across the frame and 4033 down it, some 24 million
  // tiles.
  EXPECT_FALSE(MemDevFillPatternGeneral(&q));
  // The determinant is 1 * 1 - 1 * 1 = 0, so the matrix has no inverse; this counts as success,
  // unlike the refusal above.
  const float singular[6] = {1, 1, 1, 1, 0, 0};
  DevMatrixSetFloat(&q.patternMatrix, singular);
  EXPECT_TRUE(MemDevFillPatternGeneral(&q));  // paints nothing
}

}  // namespace
