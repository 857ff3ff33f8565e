/*
 * Drives the rendering port from page operators down to pixels, device band calls and error state.
 * Scenes go through PlayScene into a small canvas whose picture is read back as text, one letter a
 * pixel, and compared with goldens or probed at single points. Other tests call the port directly
 * to cover batches, clip classification, placed regions, glyph outlines, client masks, device
 * iteration, and behaviour when allocations fail. Band calls are collected in a global list that
 * has to be cleared before each sequence under test. The last test checks a matrix helper alone,
 * without a port.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dev_render.h"
#include "logging_port.h"
#include "scene.h"

namespace {

// Puts a newline between rows and none after the last, the form canvas.art() is compared in. The
// separator depends on text being there already, so the first row must not be empty.
std::string join(std::initializer_list<const char *> rows) {
  std::string out;
  for (const char *r : rows) out += (out.empty() ? "" : "\n") + std::string(r);
  return out;
}

// A 32 x 32 point page at one pixel a point, y up from the bottom.
struct PageCanvas : SceneCanvas {
  PageCanvas() : SceneCanvas(32, 32, 1.0) {}
  // Row y of the art, from the top.
  std::string row(int y) const { return art().substr(static_cast<size_t>(y) * 33, 32); }
  // A line of the art is 32 pixels and a newline, hence 33. Row 0 is the top of the page, so page
  // height y lies in row 31 - y.
  char at(int x, int y) const { return art()[static_cast<size_t>(y) * 33 + x]; }
};

// Goldens: drawn on a PageCanvas.
struct Golden {
  const char *name;
  const char *ops;
  // Letters stand for colours: r, g and b, '#' for black and '.' for untouched white.
  std::string art;
};

TEST(RenderingPort, DrawsGoldenImagesThroughGPortCreate) {
  // In "fill" the blue box spans page heights 20 to 30, which are rows 2 to 11. In "stroke" the
  // 3-wide line at x = 26 reaches from 24.5 to 27.5 and touches columns 24 to 27, so it is drawn
  // four pixels wide. In "image" each of the 2 x 2 samples fills 8 x 8 pixels, first sample row on
  // top.
  const Golden cases[] = {
      {"fill", "1 0 0 rg 4 4 m 28 4 l 16 28 l h f 0 0 1 rg 2 20 m 10 20 l 10 30 l 2 30 l h f",
       join({
           "................................", "................................", "..bbbbbbbb......................",
           "..bbbbbbbb......................", "..bbbbbbbb.....rr...............", "..bbbbbbbb.....rr...............",
           "..bbbbbbbb....rrrr..............", "..bbbbbbbb....rrrr..............", "..bbbbbbbb...rrrrrr.............",
           "..bbbbbbbb...rrrrrr.............", "..bbbbbbbb..rrrrrrrr............", "..bbbbbbbb..rrrrrrrr............",
           "...........rrrrrrrrrr...........", "...........rrrrrrrrrr...........", "..........rrrrrrrrrrrr..........",
           "..........rrrrrrrrrrrr..........", ".........rrrrrrrrrrrrrr.........", ".........rrrrrrrrrrrrrr.........",
           "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........", ".......rrrrrrrrrrrrrrrrrr.......",
           ".......rrrrrrrrrrrrrrrrrr.......", "......rrrrrrrrrrrrrrrrrrrr......", "......rrrrrrrrrrrrrrrrrrrr......",
           ".....rrrrrrrrrrrrrrrrrrrrrr.....", ".....rrrrrrrrrrrrrrrrrrrrrr.....", "....rrrrrrrrrrrrrrrrrrrrrrrr....",
           "....rrrrrrrrrrrrrrrrrrrrrrrr....", "................................", "................................",
           "................................", "................................",
       })},
      {"stroke", "0 G 3 w 1 J 0 j 6 6 m 26 6 l 26 26 l S 0 0 1 RG 1 w [4 2] 0 d 4 28 m 28 28 l S",
       join({
           "................................", "................................", "................................",
           "................................",
           "....bbbb..bbbb..bbbb..bbbb##....",  // the blue line ends at x = 28
           "........................####....", "........................####....", "........................####....",
           "........................####....", "........................####....", "........................####....",
           "........................####....", "........................####....", "........................####....",
           "........................####....", "........................####....", "........................####....",
           "........................####....", "........................####....", "........................####....",
           "........................####....", "........................####....", "........................####....",
           "........................####....", "....########################....", "....########################....",
           "....########################....", "....########################....", "................................",
           "................................", "................................", "................................",
       })},
      {"clip", "q 8 8 16 16 re W n 1 0 0 rg 0 0 32 32 re f Q 0 1 0 rg 0 0 4 4 re f",
       join({
           "................................", "................................", "................................",
           "................................", "................................", "................................",
           "................................", "................................", "........rrrrrrrrrrrrrrrr........",
           "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........",
           "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........",
           "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........",
           "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........",
           "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........", "........rrrrrrrrrrrrrrrr........",
           "................................", "................................", "................................",
           "................................", "gggg............................", "gggg............................",
           "gggg............................", "gggg............................",
       })},
      {"image", "q 16 0 0 16 8 8 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID ff0000 00ff00 0000ff 000000> EI Q",
       join({
           "................................", "................................", "................................",
           "................................", "................................", "................................",
           "................................", "................................", "........rrrrrrrrgggggggg........",
           "........rrrrrrrrgggggggg........", "........rrrrrrrrgggggggg........", "........rrrrrrrrgggggggg........",
           "........rrrrrrrrgggggggg........", "........rrrrrrrrgggggggg........", "........rrrrrrrrgggggggg........",
           "........rrrrrrrrgggggggg........", "........bbbbbbbb########........", "........bbbbbbbb########........",
           "........bbbbbbbb########........", "........bbbbbbbb########........", "........bbbbbbbb########........",
           "........bbbbbbbb########........", "........bbbbbbbb########........", "........bbbbbbbb########........",
           "................................", "................................", "................................",
           "................................", "................................", "................................",
           "................................", "................................",
       })},
  };
  for (const Golden &c : cases) {
    SCOPED_TRACE(c.name);
    PageCanvas canvas;
    ASSERT_NE(canvas.port, nullptr);
    ASSERT_TRUE(PlayScene(canvas.port, c.ops));
    EXPECT_FALSE(GPortCheckError(canvas.port));
    // On a mismatch the drawn picture is printed as a grid, which is easier to compare by eye than
    // the escaped string.
    EXPECT_EQ(canvas.art(), c.art) << canvas.art();
  }
}

// Global switch read by switchAlloc. A test that sets it must clear it again, or later allocations
// through kSwitchable fail too.
bool failAllocations = false;
void *QSCALL switchAlloc(size_t size, void *) { return failAllocations ? nullptr : std::malloc(size); }
void QSCALL switchFree(void *block, void *) { std::free(block); }
// The data pointer can stay null because the switch is a global.
const GPortAllocator kSwitchable = {switchAlloc, switchFree, nullptr};

bool blank(const SceneCanvas &c) { return c.art().find_first_not_of(".\n") == std::string::npos; }

TEST(RenderingPort, EmptyOrClippedAwayPathsDrawNothingAndAreDiscarded) {
  const struct {
    const char *name, *ops;
  } cases[] = {
      {"no path", "0 g f"},
      {"a lone move", "0 g 5 5 m f"},
      {"degenerate stroke outside", "0 g 2 w 40 40 m 50 50 l S"},
      {"outside the clip", "0 g 0 0 8 8 re W n 20 20 5 5 re f"},
  };
  // The cases cover a missing path, a path without area, a stroke at 40 to 50 on a page that ends
  // at 32, and a rectangle at 20 to 25 under a clip that ends at 8. None may leave a pixel or an
  // error.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PageCanvas canvas;
    ASSERT_TRUE(PlayScene(canvas.port, c.ops));
    EXPECT_TRUE(blank(canvas));
    EXPECT_FALSE(GPortCheckError(canvas.port));
  }
  PageCanvas canvas;
  // The second f has no new path. If the first path were still there, the blue square would be
  // painted over in black.
  ASSERT_TRUE(PlayScene(canvas.port, "0 0 1 rg 0 0 4 4 re f 0 g f"));
  EXPECT_EQ(canvas.art().find('#'), std::string::npos);  // the filled path was dropped
  // Guards the check above, which would also pass on a page where nothing was drawn.
  EXPECT_NE(canvas.art().find('b'), std::string::npos);
}

TEST(RenderingPort, AFailedGSaveParksThePortUntilItsGRestore) {
  PageCanvas canvas;
  GPortDestroy(canvas.port);
  // The canvas keeps its pixels and device but gets a port whose allocations can be made to fail.
  canvas.port = GPortCreate(&kSwitchable, 0, nullptr, &canvas.dev);
  ASSERT_NE(canvas.port, nullptr);
  // The new port does not have the canvas's page transform, so it is set by hand in 16.16 fixed
  // point: x stays and y becomes 32 - y. The temporary vector lives until the call returns.
  GPortSetMatrix(canvas.port, std::vector<QSFixed>{0x10000, 0, 0, -0x10000, 0, 32 << 16}.data(), 0);
  for (int i = 0; i < 3; ++i) GPortGSave(canvas.port);  // the first block holds four states
  // The depth starts at 1, so three saves reach 4 and the next one needs memory.
  EXPECT_EQ(GPortGetSaveDepth(canvas.port), 4);
  failAllocations = true;
  GPortGSave(canvas.port);
  failAllocations = false;
  EXPECT_TRUE(GPortCheckError(canvas.port));
  // While parked the port draws nothing. The inner q and Q must pair with each other, so that this
  // Q is not taken for the one that ends the parking.
  ASSERT_TRUE(PlayScene(canvas.port, "0 g 0 0 32 32 re f q 0 0 4 4 re f Q"));
  EXPECT_TRUE(blank(canvas));
  EXPECT_FALSE(GPortCheckError(canvas.port));
  // Matches the failed save, after which drawing works again.
  GPortGRestore(canvas.port);
  ASSERT_TRUE(PlayScene(canvas.port, "0 0 1 rg 0 0 2 2 re f"));
  EXPECT_EQ(canvas.row(30).substr(0, 2), "bb");
  // The failed save never added a state, so its restore must not take one away either.
  EXPECT_EQ(GPortGetSaveDepth(canvas.port), 4);
}

std::vector<std::string> bandCalls;
void logBand(QSInt32 code, DevRecord *, void *data) {
  // An entry is the call's code followed by the client data as text, so "0w" is code 0 with the
  // tag "w". Without client data it is the code alone.
  bandCalls.push_back(std::to_string(code) + (data != nullptr ? static_cast<const char *>(data) : ""));
}
// Logs the port's band calls into bandCalls, from empty.
void logBands(GPort *port) {
  GPortSetBandProc(port, logBand);
  bandCalls.clear();
}

TEST(RenderingPort, BatchesOpenOnePassAndFreezeTheDeviceList) {
  PageCanvas canvas;
  GPort *port = canvas.port;
  char tag[] = "w";
  GPortSetClientData(port, tag);
  logBands(port);
  ASSERT_TRUE(PlayScene(port, "0 g 0 0 1 1 re f 0 0 1 1 re f"));
  // Outside a batch each fill opens its own pass with code 0 and closes it with code 1.
  EXPECT_EQ(bandCalls, (std::vector<std::string>{"0w", "1w", "0w", "1w"}));

  bandCalls.clear();
  // If this took the depth to -1, the two begins would only reach 1, and the first end further
  // down would already close the pass.
  GPortControl(port, 0);  // an end without a begin leaves the depth at 0
  GPortControl(port, 1);
  GPortControl(port, 1);
  DevRecord other = canvas.dev;
  // The list of devices is fixed during a batch, so both adding and removing are refused.
  EXPECT_FALSE(GPortAddDevice(port, &other));
  EXPECT_FALSE(GPortRemoveDevice(port, &canvas.dev));
  ASSERT_TRUE(PlayScene(port, "0 g 0 0 1 1 re f"));
  // Controls 2 and 3 reach the band procedure as codes 2 and 3 inside the open pass.
  GPortControl(port, 2);
  EXPECT_TRUE(GPortControl(port, 3));
  // Takes the depth from 2 to 1, so no closing call may appear yet. The second end brings it to 0
  // and the pass closes.
  GPortControl(port, 0);
  EXPECT_EQ(bandCalls, (std::vector<std::string>{"0w", "2w", "3w"}));
  GPortControl(port, 0);
  EXPECT_EQ(bandCalls, (std::vector<std::string>{"0w", "2w", "3w", "1w"}));

  // Outside a batch the list grows past its four places in the port.
  DevRecord extra[5];
  // With the canvas's own device this makes six entries.
  for (DevRecord &d : extra) {
    d = canvas.dev;
    EXPECT_TRUE(GPortAddDevice(port, &d));
  }
  // The records are copies of one another, so a device is found by its address and not by its
  // contents. A second removal of the same address finds nothing.
  EXPECT_TRUE(GPortRemoveDevice(port, &extra[2]));
  EXPECT_FALSE(GPortRemoveDevice(port, &extra[2]));
  bandCalls.clear();
  ASSERT_TRUE(PlayScene(port, "0 g 0 0 1 1 re f"));
  EXPECT_EQ(bandCalls.size(), 10u);  // five devices, opened and closed
  EXPECT_FALSE(GPortCheckError(port));
}

TEST(RenderingPort, DestroyingInsideABatchClosesItsPass) {
  PageCanvas canvas;
  logBands(canvas.port);
  GPortControl(canvas.port, 1);
  // Leaves three saves open and two nested clips in force, so the port is destroyed with states
  // still stacked.
  ASSERT_TRUE(PlayScene(canvas.port, "q q 0 0 8 8 re W n q 2 2 2 2 re W* n 0 g 0 0 32 32 re f"));
  GPortDestroy(canvas.port);
  // The canvas outlives the port and must not keep a pointer to it.
  canvas.port = nullptr;
  EXPECT_EQ(bandCalls, (std::vector<std::string>{"0", "1"}));
  // The inner clip covers page heights 2 and 3, which are rows 29 and 28, at columns 2 and 3. Row
  // 30 lies below it and stays empty.
  EXPECT_EQ(canvas.row(29).substr(0, 5), "..##.");
  EXPECT_EQ(canvas.row(30).substr(0, 4), "....");
}

TEST(RenderingPort, ABatchLimitsDrawingToTheVisibleRegionUntilItEnds) {
  PageCanvas canvas;
  GPortRegion left;
  const QSDevRect half = {0, 0, 16, 32};
  GPortRegionSetRect(&left, &half);
  // Set before the batch begins. Red, drawn inside the batch, stops at column 16, while blue,
  // drawn after its end, spans all 32 columns.
  GPortSetVisibleRegion(canvas.port, &left);
  GPortControl(canvas.port, 1);
  ASSERT_TRUE(PlayScene(canvas.port, "1 0 0 rg 0 0 32 1 re f"));
  GPortControl(canvas.port, 0);
  ASSERT_TRUE(PlayScene(canvas.port, "0 0 1 rg 0 1 32 1 re f"));
  EXPECT_EQ(canvas.row(31), std::string(16, 'r') + std::string(16, '.'));
  EXPECT_EQ(canvas.row(30), std::string(32, 'b'));
}

TEST(RenderingPort, ClassifiesRectanglesAgainstTheClip) {
  PageCanvas canvas;
  GPort *port = canvas.port;
  const QSDevRect anywhere = {-3000, 5, 12000, 7};
  // The answers are 1 for wholly inside the clip, 0 for partly inside and 255 for wholly outside.
  // This rectangle runs far off the page and is still inside, so the first clip is not the page.
  EXPECT_EQ(GPortClassifyRect(port, &anywhere), 1);  // the infinite clip
  ASSERT_TRUE(PlayScene(port, "q 8 8 16 16 re W n"));
  const struct {
    QSDevRect r;
    // The clip is 8 to 24 both ways, the same after the flip on a 32-high page. A rectangle equal
    // to the clip counts as inside.
    int want;
  } rects[] = {{{10, 10, 12, 12}, 1}, {{0, 0, 10, 10}, 0}, {{0, 0, 4, 4}, 255}, {{8, 8, 24, 24}, 1}};
  for (const auto &c : rects) EXPECT_EQ(GPortClassifyRect(port, &c.r), c.want) << c.r.left << "," << c.r.top;
  // The leading Q drops the square clip, as clips only ever shrink within a state. The triangle is
  // what lies under the diagonal, so columns 28 to 30 at heights 10 to 12 are inside and columns 0
  // to 2 at heights 2 to 4 are not.
  ASSERT_TRUE(PlayScene(port, "Q q 0 0 m 32 32 l 32 0 l h W n"));  // a triangle: runs
  const QSDevRect inside = {28, 20, 30, 22}, across = {0, 0, 32, 32}, outside = {0, 28, 2, 30};
  EXPECT_EQ(GPortClassifyRect(port, &inside), 1);
  EXPECT_EQ(GPortClassifyRect(port, &across), 0);
  EXPECT_EQ(GPortClassifyRect(port, &outside), 255);
  // Back at the first state the clip is infinite again, so the rectangle that was outside now
  // answers 1.
  GPortGRestoreAll(port);
  EXPECT_EQ(GPortGetSaveDepth(port), 1);
  EXPECT_EQ(GPortClassifyRect(port, &outside), 1);
}

TEST(RenderingPort, PlacedRegionsClipAndFillAtTheCurrentOrigin) {
  PageCanvas canvas;
  GPort *port = canvas.port;
  GPortPlacedRegion placed = {};
  const QSDevRect r = {0, 0, 4, 4};
  GPortRegionSetRect(&placed.region, &r);
  placed.x = -32768;  // unshifted
  GPortSetRGBColor(port, 0x10000, 0, 0);
  // Drawn while the page transform has its origin at (0, 32), yet the red square lands at the top
  // left of the device, because this region takes no shift.
  GPortFillRegion(port, &placed);
  // Moves the origin to device (10, 10) with y running down.
  GPortSetMatrix(port, std::vector<QSFixed>{0x10000, 0, 0, 0x10000, 10 << 16, 10 << 16}.data(), 0);
  placed.x = 0, placed.y = 0;  // built at the origin: moves by (10, 10)
  GPortClipToRegion(port, &placed);
  GPortSetRGBColor(port, 0, 0, 0x10000);
  GPortFillRegion(port, &placed);
  // Covers the whole page in user space, so what turns black shows the clip: the 4 x 4 square at
  // (10, 10), painted over the blue. The red square lies outside the clip and stays.
  ASSERT_TRUE(PlayScene(port, "0 g -10 -10 64 64 re f"));
  const std::string art = canvas.art();
  EXPECT_EQ(art.substr(0, 4), "rrrr");
  EXPECT_EQ(canvas.row(10).substr(9, 6), ".####.");
  EXPECT_EQ(std::count(art.begin(), art.end(), '#'), 16);
  placed.format = 256;
  // With this format both calls refuse the region, but differently: the fill returns 0 and leaves
  // no error, while the clip records one.
  EXPECT_EQ(GPortFillRegion(port, &placed), 0);
  EXPECT_FALSE(GPortCheckError(port));
  GPortClipToRegion(port, &placed);
  EXPECT_TRUE(GPortCheckError(port));
}

// A glyph that is a 4 x 4 square with its origin at the top-left corner.
void appendSquare(GlyphOutlineSource *, GPort *port, QSFixed x, QSFixed y) {
  // Coordinates are 16.16 fixed point, so 4 << 16 is four units. The function only adds a closed
  // outline to the path, and painting is left to the caller.
  const GPortPoint p[4] = {{x, y}, {x + (4 << 16), y}, {x + (4 << 16), y + (4 << 16)}, {x, y + (4 << 16)}};
  GPortMoveTo(port, &p[0]);
  for (int i = 1; i < 4; ++i) GPortLineTo(port, &p[i]);
  GPortClosePath(port);
}
GlyphOutlineSource square = {appendSquare};

// A canvas whose user space is device space.
struct DeviceCanvas : PageCanvas {
  DeviceCanvas() {
    // Replaces the flipped page matrix, so that user y equals the row of the art and glyph
    // positions can be read off as at(x, y).
    const QSFixed identity[6] = {0x10000, 0, 0, 0x10000, 0, 0};
    GPortSetMatrix(port, identity, 0);
  }
};

TEST(GlyphOutlines, PlacementsAndModesPaintTheSquares) {
  // Absolute at (2, 2), then 10 to the right, then again at that position.
  GlyphPlacement third = {nullptr, &square, 0, 0, 0};
  GlyphPlacement second = {&third, &square, GlyphPlaceRelative, 10 << 16, 0};
  // The list is built from its tail, because each placement points to the next. The squares start
  // at x = 2, then 2 + 10 = 12, then 12 again, since the third has no offset.
  GlyphPlacement first = {&second, &square, GlyphPlaceAbsolute, 2 << 16, 2 << 16};
  const struct Case {
    const char *name;
    QSInt32 mode;
    // Afterwards the whole page is filled blue: pixels inside a glyph,
    // inside a glyph's stroke and outside.
    char inside, edge, outside;
  } cases[] = {
      {"fill", GlyphPaintFill, 'b', 'b', 'b'},
      {"stroke", GlyphPaintStroke, 'b', 'b', 'b'},
      {"clip", GlyphPaintClip, 'b', 'b', '.'},
      {"fill and clip", GlyphPaintFill | GlyphPaintClip, 'b', 'b', '.'},
      {"fill, stroke and clip", GlyphPaintFill | GlyphPaintStroke | GlyphPaintClip, 'b', 'b', '.'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DeviceCanvas canvas;
    GPortSetRGBColor(canvas.port, 0x10000, 0, 0);
    // The second and third squares coincide. Filled together by the even-odd rule they would
    // cancel out, so the red expected inside them also checks how overlaps are painted.
    GlyphOutlinesPaint(canvas.port, &first, c.mode, nullptr, nullptr);
    // Whatever states painting saves must be restored, also when the glyphs become the clip.
    EXPECT_EQ(GPortGetSaveDepth(canvas.port), 1);
    // Bit 1 of the mode fills and bit 2 strokes. The interior needs the fill, while the corner
    // pixel at (12, 2) is reached by either.
    EXPECT_EQ(canvas.at(14, 4), (c.mode & 1) ? 'r' : '.');  // inside the second glyph
    EXPECT_EQ(canvas.at(12, 2), (c.mode & 3) ? 'r' : '.');  // on its outline
    EXPECT_EQ(canvas.at(8, 4), '.');                        // between the glyphs
    // Shows the clip left behind: without a clip mode blue covers the whole page, with one it
    // stays within the glyphs and (20, 20) remains white.
    ASSERT_TRUE(PlayScene(canvas.port, "0 0 1 rg -100 -100 200 200 re f"));
    EXPECT_EQ(canvas.at(4, 4), c.inside);
    EXPECT_EQ(canvas.at(12, 2), c.edge);
    EXPECT_EQ(canvas.at(20, 20), c.outside);
    EXPECT_FALSE(GPortCheckError(canvas.port));
  }
}

TEST(GlyphOutlines, StartPositionsContinuationAndHitTesting) {
  DeviceCanvas canvas;
  GPort *port = canvas.port;
  // Without an absolute first placement the glyphs start at the current point.
  const GPortPoint start = {20 << 16, 20 << 16};
  GPortMoveTo(port, &start);
  GlyphPlacement next = {nullptr, &square, GlyphPlaceRelative, 3 << 16, 0};
  // Neither placement is absolute, so the squares cover columns 20 to 23 and 23 to 26. Column 26
  // belongs to the second alone, and column 19 to neither.
  GlyphPlacement first = {&next, &square, 0, 0, 0};
  GPortSetGray(port, 0);
  GlyphOutlinesPaint(port, &first, GlyphPaintFillContinue, nullptr, nullptr);
  EXPECT_EQ(canvas.at(21, 21), '#');
  EXPECT_EQ(canvas.at(26, 23), '#');
  EXPECT_EQ(canvas.at(19, 21), '.');
  GPortPoint end;
  ASSERT_TRUE(GPortCurrentDevicePoint(port, &end));  // the path goes on at the end
  // The current point is left at the last glyph's origin, 20 + 3 = 23.
  EXPECT_EQ(end.x, 23 << 16);
  EXPECT_EQ(end.y, 20 << 16);

  const std::string before = canvas.art();
  GlyphPlacement hitGlyph = {nullptr, &square, GlyphPlaceAbsolute, 2 << 16, 2 << 16};
  const QSDevRect touching = {5, 5, 9, 9}, away = {10, 10, 12, 12};
  DevBool hit = 0;
  // With a rectangle and a result pointer the call only tests for a hit. The glyph covers 2 to 6
  // and meets the rectangle that starts at 5.
  GlyphOutlinesPaint(port, &hitGlyph, GlyphPaintFill, &touching, &hit);
  EXPECT_TRUE(hit);
  // hit is still set from the call before, so a miss has to write 0.
  GlyphOutlinesPaint(port, &hitGlyph, GlyphPaintFill, &away, &hit);
  EXPECT_FALSE(hit);
  // Neither hit test may have painted anything.
  EXPECT_EQ(canvas.art(), before);
}

// A client mask: the 4 x 4 square at (4, 4), as coverage or bits.
struct MaskClient {
  // direct is what maskDirect answers, and eightBit chooses between coverage and bits.
  bool direct = false, eightBit = true;
  // The flags and the number of renders are recorded by the callbacks for the test to check.
  QSInt32 directFlags = 0;
  int renders = 0;
};
// Called first. A nonzero answer means the client has drawn by itself, and then maskRender is not
// called.
DevBool maskDirect(const GPortMaskProcs *, void *c, QSInt32 flags, GPort *, const QSDevRect *, const DevMatrix *,
                   QSInt32, QSInt32, QSInt32) {
  static_cast<MaskClient *>(c)->directFlags = flags;
  return static_cast<MaskClient *>(c)->direct;
}
// Reports the mask's box in device pixels and the format wanted for its rows.
DevBool maskBounds(const GPortMaskProcs *, void *c, QSInt32, const DevMatrix *, const QSDevRect *, QSDevRect *rect,
                   DevBool *eightBit) {
  *rect = {4, 4, 8, 8};
  *eightBit = static_cast<MaskClient *>(c)->eightBit;
  return 1;
}
void maskRender(const GPortMaskProcs *, void *c, const DevMatrix *, DevBool eightBit, uint8_t *rows,
                const QSDevRect *rect, QSInt32 rowBytes, QSInt32, QSInt32, QSInt32) {
  ++static_cast<MaskClient *>(c)->renders;
  EXPECT_EQ(rect->right - rect->left, eightBit ? rowBytes : rowBytes * 8);  // widened to whole rows
  // Writes just the square: four coverage bytes, or the four high bits of a byte, which are its
  // leftmost pixels. Any row bytes beyond these are left as they came and have to be clear
  // already.
  for (int y = 0; y < 4; ++y) {
    if (eightBit)
      std::memset(rows + y * rowBytes, 255, 4);
    else
      rows[y * rowBytes] = 0xF0;
  }
}

TEST(RenderingPort, ClientMasksPaintClipOrDrawDirectly) {
  // The callbacks are stored as untyped pointers, so the compiler checks neither their signatures
  // nor their order: direct, bounds, render.
  GPortMaskProcs procs = {reinterpret_cast<void *>(maskDirect), reinterpret_cast<void *>(maskBounds),
                          reinterpret_cast<void *>(maskRender)};
  const struct Case {
    const char *name;
    bool eightBit;
    QSInt32 flags;
  } cases[] = {{"paint coverage", true, GPortMaskPaint},
               {"paint bits", false, GPortMaskPaint},
               {"clip coverage", true, GPortMaskClip},
               {"clip bits", false, GPortMaskClip}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DeviceCanvas canvas;
    MaskClient client;
    client.eightBit = c.eightBit;
    GPortSetGray(canvas.port, 0);
    GPortDrawCallback(canvas.port, &procs, &client, c.flags);
    EXPECT_EQ(client.renders, 1);
    // Black is flagged because the gray is 0, and a rectangular clip because none has been set
    // yet.
    EXPECT_NE(client.directFlags & GPortMaskBlack, 0);
    EXPECT_NE(client.directFlags & GPortMaskRectClip, 0);
    if (c.flags & GPortMaskClip) {
      // A mask used as a clip paints nothing itself, so a fill over the page makes it visible. The
      // color is still black.
      ASSERT_TRUE(PlayScene(canvas.port, "-100 -100 200 200 re f"));
    }
    const std::string art = canvas.art();
    // Painted or clipped, coverage or bits, the result is the same 16 pixels.
    EXPECT_EQ(std::count(art.begin(), art.end(), '#'), 16);
    EXPECT_EQ(canvas.at(4, 4), '#');
    EXPECT_EQ(canvas.at(7, 7), '#');
    EXPECT_FALSE(GPortCheckError(canvas.port));
  }
  DeviceCanvas canvas;
  MaskClient client;
  client.direct = true;
  GPortSetRGBColor(canvas.port, 0x10000, 0, 0);
  GPortDrawCallback(canvas.port, &procs, &client, GPortMaskPaint);
  EXPECT_EQ(client.renders, 0);
  // Red is in force this time, so the black flag must be absent.
  EXPECT_EQ(client.directFlags & GPortMaskBlack, 0);
}

TEST(RenderingPort, DeviceIterationYieldsDevicesMeetingTheBoxInsideAPass) {
  PageCanvas canvas;
  DevFrame farFrame = canvas.frame;
  // Places this device at columns 100 to 132, beside the canvas. farFrame has to live as long as
  // the port uses the record that points to it.
  farFrame.left = 100, farFrame.right = 132;
  DevRecord far = canvas.dev, near = canvas.dev;
  far.frame = &farFrame;
  ASSERT_TRUE(GPortAddDevice(canvas.port, &far));
  ASSERT_TRUE(GPortAddDevice(canvas.port, &near));
  logBands(canvas.port);
  const struct {
    QSDevRect box;
    // Devices are expected in the order they were added. A box between the two frames, 40 to 90,
    // yields none.
    std::vector<DevRecord *> want;
  } cases[] = {{{0, 0, 8, 8}, {&canvas.dev, &near}}, {{110, 0, 120, 8}, {&far}}, {{40, 0, 90, 8}, {}}};
  for (const auto &c : cases) {
    bandCalls.clear();
    GPortDeviceIter *it = GPortDeviceIterBegin(canvas.port, &c.box);
    ASSERT_NE(it, nullptr);
    std::vector<DevRecord *> got;
    while (DevRecord *d = GPortDeviceIterNext(it)) got.push_back(d);
    EXPECT_EQ(got, c.want);
    // The pass opens for devices the box misses as well, so even the empty case logs three calls
    // here and three more when the iterator ends.
    EXPECT_EQ(bandCalls.size(), 3u);  // a pass opened for all three devices
    GPortDeviceIterEnd(it);
    EXPECT_EQ(bandCalls.size(), 6u);
  }
  // Inside a batch the iterator opens no pass of its own.
  GPortControl(canvas.port, 1);
  // Cleared after the batch begins, so that only calls made by the iterator itself would be seen.
  bandCalls.clear();
  const QSDevRect box = {0, 0, 8, 8};
  GPortDeviceIterEnd(GPortDeviceIterBegin(canvas.port, &box));
  EXPECT_TRUE(bandCalls.empty());
  GPortControl(canvas.port, 0);
}

}  // namespace

namespace {

// Overprinted white leaves what lies below on a device that skips white
// fills; without overprint the white is painted.
TEST(RenderingPort, FillsPassTheOverprintBitToTheDevice) {
  for (bool overprint : {false, true}) {
    SCOPED_TRACE(overprint ? "overprint" : "no overprint");
    // The value 7 is neither black nor white, so an untouched pixel can be told from a painted
    // one.
    std::vector<uint8_t> pixels(16 * 8, 7);
    DevFrame frame = {};
    frame.right = 16, frame.bottom = 8, frame.rowBytes = 16, frame.colourKind = 0, frame.depth = 8;
    frame.base = pixels.data();
    DevLibraryStart();
    DevRecord dev = {};
    ASSERT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &frame, nullptr));
    // Turns on skipping of white fills, without which both rounds would paint white.
    ASSERT_TRUE(dev.message(&dev, DevMsgSkipWhite, reinterpret_cast<void *>(1), nullptr));
    GPort *port = GPortCreate(LoggingPortHeap(), 0, nullptr, &dev);
    ASSERT_NE(port, nullptr);
    GPortSetOverprint(port, overprint ? 1 : 0);
    GPortSetGray(port, 0x10000);
    ASSERT_TRUE(PlayScene(port, "2 2 8 4 re f"));
    // Column 5 of row 4 lies inside the rectangle, which spans columns 2 to 9 and rows 2 to 5.
    EXPECT_EQ(pixels[4 * 16 + 5], overprint ? 7 : 255);
    EXPECT_EQ(pixels[0], 7);
    // Torn down in the reverse order of setup: the port uses the device, and the device needs the
    // library.
    GPortDestroy(port);
    DevClose(&dev);
    DevLibraryEnd();
  }
}

}  // namespace

namespace {

void *QSCALL CappedAllocate(size_t size, void *data) {
  // The limit is read through the pointer on each call, so the test can change it while the port
  // is alive. It bounds single requests, not their total.
  return size > *static_cast<size_t *>(data) ? nullptr : std::malloc(size);
}
void QSCALL CappedFree(void *block, void *) { std::free(block); }

// A stroke whose whole region cannot be had under the port's allocator is
// drawn outline piece by outline piece, the same pixels, no error.
TEST(RenderingPort, StrokesInPiecesWhenTheirRegionCannotBeBuilt) {
  // Six long slanted lines cut into short dashes, so that the whole stroke needs a region far
  // larger than one dash does.
  const char *scene = "1 0 0 RG 3 w [6 3] 0 d 10 10 m 190 40 l 10 70 l 190 100 l 10 130 l 190 160 l 10 190 l S";
  std::vector<uint8_t> drawn[2];
  for (int capped = 0; capped < 2; ++capped) {
    SCOPED_TRACE(capped ? "capped" : "plain");
    size_t cap = SIZE_MAX;  // the port's own records first
    const GPortAllocator heap = {CappedAllocate, CappedFree, &cap};
    std::vector<uint8_t> &pixels = drawn[capped];
    // 200 rows of 200 pixels at three bytes each, all white.
    pixels.assign(200 * 600, 255);
    DevFrame frame = {};
    frame.right = 200, frame.bottom = 200, frame.rowBytes = 600, frame.colourKind = 1, frame.depth = 24;
    frame.base = pixels.data();
    DevLibraryStart();
    DevRecord dev = {};
    ASSERT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &frame, nullptr));
    GPort *port = GPortCreate(&heap, 0, nullptr, &dev);
    ASSERT_NE(port, nullptr);
    // Lowered only once the port exists, so its creation succeeds and any request above 2048 bytes
    // fails during the drawing.
    if (capped) cap = 2048;
    ASSERT_TRUE(PlayScene(port, scene));
    EXPECT_FALSE(GPortCheckError(port));
    cap = SIZE_MAX;
    GPortDestroy(port);
    DevClose(&dev);
    DevLibraryEnd();
  }
  // Guards the comparison below, which two blank pages would pass too. A red pixel has two zero
  // bytes, so this asks for more than 1500 of them.
  EXPECT_GT(std::count(drawn[0].begin(), drawn[0].end(), 0), 3000);
  EXPECT_TRUE(drawn[0] == drawn[1]);
}

}  // namespace

// An image whose sides lie along the axes and that covers no pixel centre
// across one direction is widened to the pixel a rectangle's side rounds
// to; one that covers a centre, or is turned, is drawn as it is.
TEST(ImageMatrix, ThinImagesCoverAtLeastOnePixel) {
  struct Case {
    const char *what;
    // The matrix maps a sample position to pixels: columns use the first pair, rows the second,
    // and the last pair is the offset.
    double r[6];
    QSDevRect samples;
    bool widened;
    double want[6];
  };
  // The rule runs from 38.92 to 39.4 and misses the centres 38.5 and 39.5, so it becomes pixel 39
  // to 40; flipped, it starts at 40 and goes down to the same pixel. From 205.3 to 205.5 the
  // centre is only met at the far edge, which does not count. Three samples of 0.1 share one
  // pixel, hence 1/3 each.
  const Case cases[] = {
      {"rule 0.48 high", {100, 0, 0, 0.48, 10, 38.92}, {0, 0, 1, 1}, true, {100, 0, 0, 1, 10, 39}},
      {"flipped rule", {100, 0, 0, -0.48, 10, 39.4}, {0, 0, 1, 1}, true, {100, 0, 0, -1, 10, 40}},
      {"thin and narrow", {0.2, 0, 0, 0.2, 205.3, 19.2}, {0, 0, 1, 1}, true, {1, 0, 0, 1, 205, 19}},
      {"a centre at the far edge", {0.2, 0, 0, 50, 205.3, 0}, {0, 0, 1, 1}, true, {1, 0, 0, 50, 205, 0}},
      {"a centre covered", {100, 0, 0, 0.4, 10, 39.3}, {0, 0, 1, 1}, false, {100, 0, 0, 0.4, 10, 39.3}},
      {"turned a quarter", {0, 0.3, 40, 0, 10, 20.6}, {0, 0, 1, 1}, true, {0, 1, 40, 0, 10, 21}},
      {"three samples", {0.1, 0, 0, 50, 7.1, 0}, {0, 0, 3, 1}, true, {1.0 / 3, 0, 0, 50, 7, 0}},
      {"skewed", {100, 0.1, 0.1, 0.4, 10, 38.92}, {0, 0, 1, 1}, false, {100, 0.1, 0.1, 0.4, 10, 38.92}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The function changes the matrix in place, so it works on a copy and the table stays as
    // written.
    double r[6];
    std::copy(c.r, c.r + 6, r);
    EXPECT_EQ(DevImageAtLeastOnePixel(r, &c.samples) != 0, c.widened);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(r[i], c.want[i], 1e-9) << i;
  }
}
