// The core's drawing ports and regions on GDI, drawn through the core into
// memory device contexts and read back pixel by pixel: the exclusive-or
// modes and the mode-2 pattern restore every pixel when drawn twice,
// transparent and disabled bitmaps, copies and stretched copies, the
// window origin, and region results.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dev_device.h"
#include "gport.h"
#include "qs_error.h"
#include "qs_fixed.h"
#include "qs_resource_ids.h"
#include "qs_test_tools.h"
#include "qv_platform.h"
#include "qv_port.h"
#include "qv_sys.h"
#include "qv_view.h"
#include <cderr.h>
#include "fw_win.h"
#include "shell_modules.h"
#include "shell_plat_utils.h"
#include "shell_ports.h"
#include "win_test_util.h"

namespace {

// The error QSTry is expected to report when a region procedure is handed a null region.
constexpr QSErrorCode kBadParameter = 0x40000003;

using shelltest::Surface;

// Takes components from 0 to 1 and turns them into 16.16 fixed point, cutting off the fraction:
// 0.5 becomes 32768 and 0.2 becomes 13107. An RGB colour leaves the fourth value at zero.
QVColor Rgb(double r, double g, double b) {
  return QVColor{QVColorRGB, {(QSFixed)(r * 65536), (QSFixed)(g * 65536), (QSFixed)(b * 65536), 0}};
}

QVLongRect Rect(QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) { return QVLongRect{l, t, r, b}; }

// Joins a core port to a memory surface by way of the GDI procedure tables. A test draws through
// port_ or calls a table directly, then reads the result back from surface_.
class WinPorts : public ::testing::Test {
 protected:
  // The tables go in before the port is made, because the core reaches GDI through them.
  void SetUp() override {
    QVPortSetPlatProcs(&gWinPortProcs);
    QVRegionSetPlatProcs(&gWinRegionProcs);
    ASSERT_TRUE(surface_.ok());
    port_ = QVPortNewForContext(nullptr, surface_.dc());
    ASSERT_NE(port_, nullptr);
  }
  // Undoes the set-up in reverse: the port goes while its procedures are still installed. surface_
  // is a member, so its context outlives this call.
  void TearDown() override {
    QVPortDestroy(port_);
    QVPortSetPlatProcs(nullptr);
    QVRegionSetPlatProcs(nullptr);
  }
  // The pixel loops and the snapshot index y * 40 + x repeat this size as literals, so a change
  // here must be made there too.
  Surface surface_{40, 30};
  QVPort port_ = nullptr;
};

// Exclusive or cancels itself however the shapes overlap. A pixel touched by the fill, the line
// and a polygon gets the same inversions in the second pass, so it must end at its old value.
TEST_F(WinPorts, ExclusiveOrModesRestoreEveryPixelWhenDrawnTwice) {
  const QSInt32 xs[] = {3, 20, 12}, ys[] = {25, 22, 4};
  const QVColor colors[] = {Rgb(0, 0, 0), Rgb(0.2, 0.6, 0.9)};
  for (int mode = 1; mode <= 3; mode++) {
    for (const QVColor &color : colors) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " colour " + std::to_string(color.value[0]));
      // Every mode and colour starts from its own background and snapshot, so pixels left wrong by
      // one combination don't count against the next.
      surface_.Scatter();
      const std::vector<uint32_t> before = surface_.Snapshot();
      QVPortSetColor(port_, &color);
      QVPortSetDrawMode(port_, mode);
      auto draw = [&] {
        QVLongRect fill = Rect(2, 3, 17, 11), frame = Rect(5, 12, 30, 28);
        QVPortFillRect(port_, &fill);
        QVPortFrameRect(port_, &frame);
        QVPortDrawLine(port_, 1, 1, 38, 20);
        QVPortFillPolygon(port_, xs, ys, 3);
        QVPortFramePolygon(port_, xs, ys, 3);
      };
      draw();
      // Without this check a draw that did nothing would pass the comparison after the second
      // pass.
      EXPECT_NE(surface_.Snapshot(), before);
      draw();
      EXPECT_EQ(surface_.Snapshot(), before);
    }
  }
}

TEST_F(WinPorts, ModeOneInvertsTheFrameOutlineOnce) {
  surface_.Scatter();
  const std::vector<uint32_t> before = surface_.Snapshot();
  const QVColor black = Rgb(0, 0, 0);
  QVPortSetColor(port_, &black);
  QVPortSetDrawMode(port_, 1);
  QVLongRect frame = Rect(4, 5, 14, 12);
  QVPortFrameRect(port_, &frame);
  // Right and bottom are exclusive, so the outline of (4, 5, 14, 12) lies on columns 4 and 13 and
  // rows 5 and 11. The corners matter most: if two edges both covered (4, 5), it would be inverted
  // twice and look untouched.
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      const bool inside = x >= 4 && x < 14 && y >= 5 && y < 12;
      const bool outline = inside && (x == 4 || x == 13 || y == 5 || y == 11);
      const uint32_t old = before[(size_t)y * 40 + x];
      // The mask keeps the 24 colour bits of the complement: an old 0x123456 must become 0xEDCBA9.
      // The assertion ends the test at the first wrong pixel instead of reporting up to 1200.
      ASSERT_EQ(surface_.At(x, y), outline ? (~old & 0xFFFFFF) : old) << x << "," << y;
    }
}

TEST_F(WinPorts, ModeTwoPatternFollowsEachRectanglesCorner) {
  surface_.Fill(0xFFFFFF);
  const QVColor black = Rgb(0, 0, 0);
  QVPortSetColor(port_, &black);
  QVPortSetDrawMode(port_, 2);
  QVLongRect a = Rect(0, 0, 8, 4), b = Rect(11, 10, 19, 14);
  QVPortFillRect(port_, &a);
  QVPortFillRect(port_, &b);
  // A checkerboard in each; the second corner's coordinates differ in
  // parity, so its colours swap: the top-left pixel is inverted in both.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++) {
      EXPECT_EQ(surface_.At(x, y), ((x + y) % 2 == 0) ? 0u : 0xFFFFFFu) << x << "," << y;
      // The offset within the rectangle picks the colour, not the position on the surface: (11,
      // 10) must be black although 11 + 10 is odd.
      EXPECT_EQ(surface_.At(11 + x, 10 + y), ((x + y) % 2 == 0) ? 0u : 0xFFFFFFu) << x << "," << y;
    }
  EXPECT_EQ(surface_.At(8, 0), 0xFFFFFFu);
  // Each strip of a mode-2 frame picks its colours from its own corner.
  surface_.Scatter();
  const std::vector<uint32_t> before = surface_.Snapshot();
  QVLongRect frame = Rect(3, 17, 21, 29);
  QVPortFrameRect(port_, &frame);
  EXPECT_NE(surface_.Snapshot(), before);
  EXPECT_EQ(surface_.At(10, 20), before[20 * 40 + 10]);  // inside the frame
  // The second frame undoes the first and the two fills undo each other, so the whole surface can
  // be compared with the snapshot.
  QVPortFrameRect(port_, &frame);
  QVPortFillRect(port_, &a);
  QVPortFillRect(port_, &a);
  EXPECT_EQ(surface_.Snapshot(), before);
}

TEST_F(WinPorts, LinesLeaveOutTheirEndAndTheWindowOriginStays) {
  surface_.Fill(0xFFFFFF);
  const QVColor red = Rgb(1, 0, 0);
  QVPortSetColor(port_, &red);
  // The line runs from (0, 0) to (10, 0) and must colour pixels 0 to 9, leaving the end point
  // white.
  QVPortDrawLine(port_, 0, 0, 10, 0);
  for (int x = 0; x < 10; x++) EXPECT_EQ(surface_.At(x, 0), 0xFF0000u) << x;
  EXPECT_EQ(surface_.At(10, 0), 0xFFFFFFu);

  // With this origin GDI would map logical (2, 2) to device (-3, -3), off the bitmap. The fill is
  // still expected on pixels 2 and 3, so port coordinates must not depend on the origin the
  // context happens to have.
  SetWindowOrgEx(surface_.dc(), 5, 5, nullptr);
  QVLongRect fill = Rect(2, 2, 4, 4);
  QVPortFillRect(port_, &fill);
  EXPECT_EQ(surface_.At(2, 2), 0xFF0000u);
  EXPECT_EQ(surface_.At(3, 3), 0xFF0000u);
  EXPECT_EQ(surface_.At(4, 4), 0xFFFFFFu);
  POINT origin{};
  // Whatever the port does to the origin while it draws, it has to put back the caller's value.
  GetWindowOrgEx(surface_.dc(), &origin);
  EXPECT_EQ(origin.x, 5);
  EXPECT_EQ(origin.y, 5);
  SetWindowOrgEx(surface_.dc(), 0, 0, nullptr);
}

// A 6 x 3 picture: light grey and white around a black glyph and a red dot.
HBITMAP MakePicture() {
  HDC screen = GetDC(nullptr);
  // Made from the screen context, because a new memory context holds a monochrome bitmap and a
  // bitmap compatible with that would lose the colours.
  HBITMAP picture = CreateCompatibleBitmap(screen, 6, 3);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, picture);
  const COLORREF g = RGB(192, 192, 192), w = RGB(255, 255, 255), k = RGB(0, 0, 0), r = RGB(255, 0, 0);
  const COLORREF rows[3][6] = {{g, g, w, w, g, g}, {g, k, k, w, r, g}, {g, g, w, w, g, g}};
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 6; x++) SetPixel(dc, x, y, rows[y][x]);
  // A bitmap can be selected into one context at a time, so it is released here before callers
  // select it elsewhere. The caller owns the result and must delete it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return picture;
}

// The picture must not be selected into another context, or the selection fails and the wrong
// bitmap is read. The result is a COLORREF with red in the low byte, whereas Surface::At gives red
// as 0xFF0000; the two can't be compared directly.
COLORREF PixelOf(HBITMAP picture, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, picture);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

TEST_F(WinPorts, BitmapsAreTransparentWhereWhiteOrLightGrey) {
  HBITMAP picture = MakePicture();
  ASSERT_NE(picture, nullptr);
  QSInt32 w = 0, h = 0;
  QVPortGetBitmapSize(port_, picture, &w, &h);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 3);

  surface_.Fill(0x0000FF);
  // The last argument chooses the look: 1 draws the picture normally, 0 in the disabled style
  // tested below.
  QVPortDrawBitmap(port_, picture, 10, 10, 1);
  // Rows of the picture at (10, 10): glyph black, dot red, the rest blue.
  const uint32_t B = 0x0000FF, K = 0, R = 0xFF0000;
  const uint32_t normal[3][6] = {{B, B, B, B, B, B}, {B, K, K, B, R, B}, {B, B, B, B, B, B}};
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 6; x++) EXPECT_EQ(surface_.At(10 + x, 10 + y), normal[y][x]) << x << "," << y;
  EXPECT_EQ(surface_.At(9, 11), B);

  // The disabled look: the shape in the button-shadow colour over a white
  // copy one pixel down and right.
  QVColor shadow = *QVSysGetColor(2);
  // Green at 0.5 is 32768 in fixed point, which gives the byte 0x80 and so the expected 0x008000
  // below.
  const QVColor green = Rgb(0, 0.5, 0);
  QVSysSetColor(2, &green);
  surface_.Fill(0x0000FF);
  QVPortDrawBitmap(port_, picture, 10, 10, 0);
  // System colours are shared beyond this port, so the old one returns as soon as the drawing is
  // done and before any check.
  QVSysSetColor(2, &shadow);
  const uint32_t G = 0x008000, W = 0xFFFFFF;
  // One column and one row larger than the picture, to hold the shifted copy. The dot at (4, 1)
  // turns green and its white copy falls on (5, 2); the glyph at (1, 1) and (2, 1) gives white at
  // (2, 2) and (3, 2).
  const uint32_t disabled[4][7] = {
      {B, B, B, B, B, B, B}, {B, G, G, B, G, B, B}, {B, B, W, W, B, W, B}, {B, B, B, B, B, B, B}};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 7; x++) EXPECT_EQ(surface_.At(10 + x, 10 + y), disabled[y][x]) << x << "," << y;

  // The picture itself is as it was: white stays white, grey stays grey.
  EXPECT_EQ(PixelOf(picture, 2, 0), RGB(255, 255, 255));
  EXPECT_EQ(PixelOf(picture, 0, 0), RGB(192, 192, 192));
  EXPECT_EQ(PixelOf(picture, 4, 1), RGB(255, 0, 0));
  DeleteObject(picture);
}

TEST_F(WinPorts, CopiesAndStretchedCopies) {
  Surface target(40, 30);
  ASSERT_TRUE(target.ok());
  QVPort destination = QVPortNewForContext(nullptr, target.dc());
  ASSERT_NE(destination, nullptr);
  surface_.Scatter();
  target.Fill(0);
  // All start from a 4 x 4 source. The wide target has twice the width and the same height, so
  // source column 3 must fill target columns 6 and 7.
  QVLongRect from = Rect(3, 4, 7, 8), same = Rect(20, 10, 24, 14), wide = Rect(0, 20, 8, 24);
  QVPortCopyBits(port_, &from, destination, &same);
  QVPortCopyBits(port_, &from, destination, &wide);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      EXPECT_EQ(target.At(20 + x, 10 + y), surface_.At(3 + x, 4 + y)) << x << "," << y;
      EXPECT_EQ(target.At(2 * x, 20 + y), surface_.At(3 + x, 4 + y)) << x << "," << y;
      EXPECT_EQ(target.At(2 * x + 1, 20 + y), surface_.At(3 + x, 4 + y)) << x << "," << y;
    }
  // The first column past each target must still hold the zero fill, which shows that the copies
  // stop at their right edge.
  EXPECT_EQ(target.At(24, 10), 0u);
  EXPECT_EQ(target.At(8, 20), 0u);
  // The port goes before target, whose context it draws into, leaves scope.
  QVPortDestroy(destination);
}

TEST_F(WinPorts, TextAndRectDrawingRecord) {
  surface_.Fill(0xFFFFFF);
  QVPortSetFont(port_, "Arial", 16, 2);
  QSInt32 width = 0, height = 0;
  QVPortMeasureText(port_, "Hm", 2, &width, &height);
  EXPECT_GT(width, 4);
  EXPECT_GE(height, 12);
  QVPortDrawText(port_, "Hm", 2, 2, 2);
  // The number of black pixels depends on how the font is rendered, and smoothed edges don't
  // count, so just a low bound is checked.
  int dark = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) dark += surface_.At(x, y) == 0 ? 1 : 0;
  EXPECT_GT(dark, 10);
  // OPAQUE is the default mode of a GDI context; drawing text must leave it in place for later
  // users of the context.
  EXPECT_EQ(GetBkMode(surface_.dc()), OPAQUE);

  // The left edge doesn't fit in 16 bits. The record must keep -40000 in its 32-bit rectangle but
  // clamp the short field to -32768; plain truncation would give 25536, a place far to the right.
  QVLongRect area = Rect(-40000, 2, 9, 7);
  auto *record = static_cast<WinRectDrawing *>(QVPortBeginRectDrawing(port_, &area));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->port, port_);
  EXPECT_EQ(record->rect.left, -40000);
  EXPECT_EQ(record->dc, surface_.dc());
  EXPECT_EQ(record->left, -32768);
  EXPECT_EQ(record->top, 2);
  EXPECT_EQ(record->right, 9);
  EXPECT_EQ(record->bottom, 7);
  QVPortEndRectDrawing(port_, record);
}

TEST_F(WinPorts, DevicesDrawIntoThePortsContext) {
  ASSERT_TRUE(DevLibraryStart());
  surface_.Fill(0x808080);
  // Acquire and release bracket the device drawing, and the pixels are read after the release.
  GPort *device = gWinPortProcs.AcquireDevice(port_);
  ASSERT_NE(device, nullptr);
  GPortSetRGBColor(device, 0, 0, QSFixedOne);
  // Points are 16.16 fixed point, hence the shifts by 16.
  const GPortPoint corners[4] = {{5 << 16, 6 << 16}, {15 << 16, 6 << 16}, {15 << 16, 16 << 16}, {5 << 16, 16 << 16}};
  GPortNewPath(device);
  GPortMoveTo(device, &corners[0]);
  // Starts at 1 because corner 0 began the path; closing the path supplies the fourth side.
  for (int i = 1; i < 4; i++) GPortLineTo(device, &corners[i]);
  GPortClosePath(device);
  GPortFill(device);
  EXPECT_FALSE(GPortCheckError(device));
  gWinPortProcs.ReleaseDevice(port_, device);
  // The square must cover columns 5 to 14 and rows 6 to 15, counted from the top as in the port. A
  // device with its y axis pointing up would miss (5, 6).
  EXPECT_EQ(surface_.At(5, 6), 0x0000FFu);
  EXPECT_EQ(surface_.At(14, 15), 0x0000FFu);
  EXPECT_EQ(surface_.At(15, 16), 0x808080u);
  DevLibraryEnd();
}

TEST_F(WinPorts, OffscreenPortsCopyToTheScreen) {
  // A class and a platform kind of its own name, with nothing filled.
  static QVViewClass plain{};
  plain.name = "WinPortsPlain";
  // The records are static, so the pointers handed over stay valid after the test returns.
  QVViewRegisterClass(&plain);
  static QVViewPlatProcs kind{};
  kind.size = sizeof kind;
  kind.name = "WinPortsPlain";
  QVViewRegisterPlatKind(&kind);
  const QVLongRect frame = Rect(0, 0, 12, 8);
  QVView view = QVViewNewByClassName("WinPortsPlain", nullptr, &frame, nullptr);
  ASSERT_NE(view, nullptr);
  QVPort offscreen = QVViewCreateOffscreenPort(view);
  ASSERT_NE(offscreen, nullptr);
  auto *context = static_cast<WinPortContext *>(QVPortGetPlatContext(offscreen));
  ASSERT_NE(context, nullptr);
  BITMAP bitmap{};
  // Reads the size of the bitmap selected into the offscreen context, which must match the 12 x 8
  // frame of the view.
  ASSERT_TRUE(GetObjectA(GetCurrentObject(context->dc, OBJ_BITMAP), sizeof bitmap, &bitmap));
  EXPECT_EQ(bitmap.bmWidth, 12);
  EXPECT_EQ(bitmap.bmHeight, 8);

  const QVColor green = Rgb(0, 1, 0), white = Rgb(1, 1, 1);
  QVLongRect all = Rect(0, 0, 12, 8), spot = Rect(3, 2, 5, 4);
  QVPortSetColor(offscreen, &white);
  QVPortFillRect(offscreen, &all);
  QVPortSetColor(offscreen, &green);
  QVPortFillRect(offscreen, &spot);
  surface_.Fill(0);
  QVLongRect to = Rect(20, 10, 32, 18);
  // Source and target are both 12 x 8, so nothing is stretched and everything moves by (20, 10):
  // the spot at (3, 2) arrives at (23, 12).
  QVPortCopyBits(offscreen, &all, port_, &to);
  EXPECT_EQ(surface_.At(20, 10), 0xFFFFFFu);
  EXPECT_EQ(surface_.At(23, 12), 0x00FF00u);
  EXPECT_EQ(surface_.At(24, 13), 0x00FF00u);
  EXPECT_EQ(surface_.At(25, 13), 0xFFFFFFu);
  EXPECT_EQ(surface_.At(32, 10), 0u);
  // The offscreen port goes before the view it was created from.
  QVPortDestroy(offscreen);
  QVViewDestroy(view);
}

// Asks the platform table directly, without passing through the core's own region calls.
QSDevRect Bounds(QVRegion r) {
  QSDevRect b{};
  gWinRegionProcs.GetRegionBounds(r, &b);
  return b;
}

void ExpectBounds(QVRegion r, QSInt16 l, QSInt16 t, QSInt16 rr, QSInt16 b) {
  QSDevRect got = Bounds(r);
  EXPECT_EQ(got.left, l);
  EXPECT_EQ(got.top, t);
  EXPECT_EQ(got.right, rr);
  EXPECT_EQ(got.bottom, b);
}

TEST_F(WinPorts, RegionResults) {
  QVRegion a = QVRegionNew(nullptr), b = QVRegionNew(nullptr), c = QVRegionNew(nullptr);
  ASSERT_TRUE(a && b && c);
  const QVRegionProcs &p = gWinRegionProcs;
  const QSDevRect backwards{10, 10, 0, 0}, right{20, 0, 30, 10}, overlap{5, 5, 15, 15};
  // Left and right, and top and bottom, are swapped here; the region must come out ordered as (0,
  // 0, 10, 10).
  p.SetRegionRect(a, &backwards);
  ExpectBounds(a, 0, 0, 10, 10);

  // Disjoint: nothing, and the result is empty.
  p.SetRegionRect(b, &right);
  // The return value tells whether anything is left: 0 for an empty result, 1 for the overlapping
  // regions further on.
  EXPECT_EQ(p.IntersectRegion(a, b, c), 0);
  ExpectBounds(c, 0, 0, 0, 0);
  // The result may be an operand: the old a is still used.
  p.SetRegionRect(b, &overlap);
  EXPECT_EQ(p.IntersectRegion(a, b, a), 1);
  ExpectBounds(a, 5, 5, 10, 10);
  // Writing the result into a must leave the other operand alone.
  ExpectBounds(b, 5, 5, 15, 15);
  // a minus b into b.
  const QSDevRect wideTop{0, 0, 20, 10};
  p.SetRegionRect(a, &wideTop);
  // The second region is taken from the first and the third receives the result, here also the
  // subtrahend. (5, 5, 15, 15) without (0, 0, 20, 10) leaves (5, 10, 15, 15).
  p.SubtractRegion(b, a, a);
  ExpectBounds(a, 5, 10, 15, 15);
  p.SetRegionRect(a, &backwards);
  p.SubtractRegion(a, b, b);
  ExpectBounds(b, 0, 0, 10, 10);
  // The remainder is L-shaped and its bounds equal those of a, so the bounds alone can't show that
  // the corner was cut out; a point inside the cut can.
  EXPECT_FALSE(PtInRegion(WinRegionHandle(b), 7, 7));
  // One region as both operands and the result.
  p.UnionRegion(a, a, a);
  ExpectBounds(a, 0, 0, 10, 10);
  EXPECT_EQ(p.IntersectRegion(a, a, a), 1);
  ExpectBounds(a, 0, 0, 10, 10);

  p.UnionRegion(a, b, c);
  p.CopyRegion(c, b);
  // Moving b must not move c, which shows that the copy before it duplicated the region instead of
  // sharing it.
  p.OffsetRegion(b, 100, -3);
  ExpectBounds(b, 100, -3, 110, 7);
  ExpectBounds(c, 0, 0, 10, 10);

  // Corners 1, 2, 4, 3: a square, not a bow tie.
  p.SetRegionQuad(c, 0, 0, 10, 0, 0, 10, 10, 10);
  ExpectBounds(c, 0, 0, 10, 10);
  // Joined in the order given, the corners would form two triangles meeting in the middle and
  // leave out the left and right sides, where these two points lie.
  EXPECT_TRUE(PtInRegion(WinRegionHandle(c), 1, 5));
  EXPECT_TRUE(PtInRegion(WinRegionHandle(c), 8, 5));

  EXPECT_EQ(p.GetDragRepeatStart(), 160);
  EXPECT_EQ(QSTry([&] { p.IntersectRegion(a, nullptr, c); }), kBadParameter);
  EXPECT_EQ(QSTry([&] { p.CopyRegion(nullptr, c); }), kBadParameter);
  EXPECT_EQ(QSTry([&] { p.OffsetRegion(nullptr, 1, 1); }), kBadParameter);
  QVRegionDestroy(a);
  QVRegionDestroy(b);
  QVRegionDestroy(c);
}

TEST_F(WinPorts, RegionsFillAndClip) {
  surface_.Fill(0xFFFFFF);
  const QVColor blue = Rgb(0, 0, 1);
  QVPortSetColor(port_, &blue);
  QVRegion region = QVRegionNew(nullptr), clip = QVRegionNew(nullptr);
  QVLongRect r = Rect(2, 2, 6, 5);
  QVRegionSetRect(region, &r);
  QVPortFillRegion(port_, region);
  EXPECT_EQ(surface_.At(2, 2), 0x0000FFu);
  EXPECT_EQ(surface_.At(5, 4), 0x0000FFu);
  EXPECT_EQ(surface_.At(6, 4), 0xFFFFFFu);

  QVLongRect window = Rect(10, 10, 20, 20), all = Rect(0, 0, 40, 30);
  QVRegionSetRect(clip, &window);
  QVPortSetClipRegion(port_, clip);
  QVPortFillRect(port_, &all);
  EXPECT_EQ(surface_.At(10, 10), 0x0000FFu);
  EXPECT_EQ(surface_.At(9, 10), 0xFFFFFFu);
  EXPECT_EQ(surface_.At(20, 19), 0xFFFFFFu);
  // Reads the clip into the region that still holds (2, 2, 6, 5), so the bounds below can come out
  // right only if its old contents are replaced.
  QVPortGetClipRegion(port_, region);
  QVLongRect bounds{};
  QVRegionGetBounds(region, &bounds);
  EXPECT_EQ(bounds.left, 10);
  EXPECT_EQ(bounds.top, 10);
  EXPECT_EQ(bounds.right, 20);
  EXPECT_EQ(bounds.bottom, 20);
  // Lifts the clip from the context itself; destroying the region objects would not do that.
  SelectClipRgn(surface_.dc(), nullptr);
  QVRegionDestroy(region);
  QVRegionDestroy(clip);
}

/* ---- Utilities ---- */

struct AlertCall {
  // -1 marks that no alert was recorded, which the missing-message check relies on.
  QSInt16 icon = -1;
  std::string message, b1, b2, b3;
  UINT type = 0;
  HWND owner = nullptr;
};
AlertCall gAlert;
// The button RecordAlert claims was pressed, counted from 1.
QSInt16 gAlertAnswer = 0;

// Building a std::string from a null pointer is undefined, so an absent button becomes a visible
// "(none)" that differs from an empty title.
std::string Or(const char *text) { return text ? text : "(none)"; }

QSInt16 QSCALL RecordAlert(QVDoc, QSInt16 icon, const char *message, const char *b1, const char *b2, const char *b3,
                           QSBool) {
  // The type and owner are read during the callback, because PlatMessageBox must have cleared them
  // by the time it returns.
  gAlert = AlertCall{icon, Or(message), Or(b1), Or(b2), Or(b3), PlatAlertStateType(), PlatAlertStateOwner()};
  return gAlertAnswer;
}

void QSCALL ButtonTitles(QSInt32 number, char *buffer, QSInt32 size) {
  const char *text = number == 30 ? "OK" : number == 31 ? "Cancel" : number == 32 ? "Yes" : number == 33 ? "No" : "";
  // lstrcpynA cuts the text to size - 1 characters and ends it with a zero.
  if (buffer && size > 0) lstrcpynA(buffer, text, size);
}

TEST(WinUtils, MessageBoxesGoThroughTheCoresAlerts) {
  QVAlertProcs alerts{};
  alerts.size = sizeof alerts;
  alerts.AlertBox = RecordAlert;
  QVSysProcs sys{};
  sys.size = sizeof sys;
  sys.GetUIString = ButtonTitles;
  QVAlertSetPlatProcs(&alerts);
  QVSysSetPlatProcs(&sys);
  // Not a real window: the recorder opens nothing, so the handle is just carried through and
  // compared.
  HWND owner = reinterpret_cast<HWND>(0x1234);

  gAlertAnswer = 2;
  // Button 2 of Yes and No is No, so the answer must come back as IDNO. The same button number
  // means something else under another set of buttons.
  EXPECT_EQ(PlatMessageBox("Save?", owner, MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(gAlert.icon, 3);
  EXPECT_EQ(gAlert.message, "Save?");
  EXPECT_EQ(gAlert.b1, "Yes");
  EXPECT_EQ(gAlert.b2, "No");
  EXPECT_EQ(gAlert.b3, "(none)");
  EXPECT_EQ(gAlert.type, (UINT)(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(gAlert.owner, owner);
  EXPECT_EQ(PlatAlertStateType(), 0u);
  EXPECT_EQ(PlatAlertStateOwner(), nullptr);

  gAlertAnswer = 1;
  EXPECT_EQ(PlatMessageBox("Careful", nullptr, 48), IDOK);
  EXPECT_EQ(gAlert.icon, 2);
  EXPECT_EQ(gAlert.b1, "OK");
  EXPECT_EQ(gAlert.b2, "(none)");
  gAlertAnswer = 3;
  EXPECT_EQ(PlatMessageBox("Stop", nullptr, MB_YESNOCANCEL | MB_ICONHAND), IDCANCEL);
  EXPECT_EQ(gAlert.icon, 1);
  EXPECT_EQ(gAlert.b3, "Cancel");

  // A missing message string shows nothing and answers Cancel.
  gAlert = AlertCall{};
  EXPECT_EQ(PlatMessageBoxById(65000, nullptr, 0), IDCANCEL);
  EXPECT_EQ(gAlert.icon, -1);
  EXPECT_EQ(PlatPrintDialogErrorString(PDERR_NODEFAULTPRN), 0u);
  EXPECT_EQ(PlatPrintDialogErrorString(PDERR_PRINTERNOTFOUND), unsigned{QS_STR_PRINTER_NOT_FOUND});
  EXPECT_EQ(PlatPrintDialogErrorString(PDERR_DNDMMISMATCH), 18258u);
  // The tables are locals, so they are uninstalled before they leave scope.
  QVAlertSetPlatProcs(nullptr);
  QVSysSetPlatProcs(nullptr);
}

// The decimal separator of the Intl settings for the length of a test.
class IntlSettings {
 public:
  IntlSettings(const char *separator, const char *trim) {
    // Both old values are read before either is overwritten. A length of 0 marks an entry to be
    // removed afterwards.
    had_ = GetProfileStringA("Intl", "sDecimal", "", separator_, sizeof separator_) > 0;
    hadTrim_ = GetProfileStringA("Intl", "iDecimal", "", trim_, sizeof trim_) > 0;
    WriteProfileStringA("Intl", "sDecimal", separator);
    WriteProfileStringA("Intl", "iDecimal", trim);
  }
  ~IntlSettings() {
    // A null string deletes the entry. Being in the destructor, this also runs when a failed
    // assertion leaves the test early, which matters because the settings outlive the process.
    WriteProfileStringA("Intl", "sDecimal", had_ ? separator_ : nullptr);
    WriteProfileStringA("Intl", "iDecimal", hadTrim_ ? trim_ : nullptr);
  }

 private:
  char separator_[16] = {0}, trim_[16] = {0};
  bool had_ = false, hadTrim_ = false;
};

TEST(WinUtils, NumberMessagesJoinLanguageStrings) {
  HMODULE language = ShellLoadLanguageModule();
  ASSERT_NE(language, nullptr);
  CFwApp app("ports test");  // the framework's resource module
  // Makes FwLoadString look in the language module, where the strings for this test are.
  FwSetResourceHandle(language);
  QVAlertProcs alerts{};
  alerts.size = sizeof alerts;
  alerts.AlertBox = RecordAlert;
  QVAlertSetPlatProcs(&alerts);
  const std::string notFound = FwLoadString(QS_STR_PRINTER_NOT_FOUND), range = FwLoadString(QS_STR_VALUE_RANGE);
  ASSERT_FALSE(notFound.empty());
  ASSERT_EQ(range, "Enter a value from %1 to %2.");
  {
    IntlSettings intl(",", ".");
    // Two decimals are asked for. With "," as separator and "." in iDecimal the zeros stay, as in
    // 1,50; when both are "." they are dropped, giving 1.5 and 200.
    PlatNumberMessage(QS_STR_PRINTER_NOT_FOUND, QS_STR_VALUE_RANGE, 1.5, 200, 2, nullptr);
    EXPECT_EQ(gAlert.message, notFound + "Enter a value from 1,50 to 200,00.");
  }
  {
    IntlSettings intl(".", ".");
    PlatNumberMessage(QS_STR_PRINTER_NOT_FOUND, QS_STR_VALUE_RANGE, 1.5, 200, 2, nullptr);
    EXPECT_EQ(gAlert.message, notFound + "Enter a value from 1.5 to 200.");
    PlatIntegerMessage(QS_STR_PRINTER_NOT_FOUND, QS_STR_VALUE_RANGE, 3, 40, nullptr);
    EXPECT_EQ(gAlert.message, notFound + "Enter a value from 3 to 40.");
  }
  QVAlertSetPlatProcs(nullptr);
  // The framework must stop using the language module before FreeLibrary unloads it.
  FwSetResourceHandle(GetModuleHandleA(nullptr));
  FreeLibrary(language);
}

// Without a window the message goes to this thread's own queue, where the polls look for it.
void Post(UINT message, WPARAM w) { ASSERT_TRUE(PostMessageA(nullptr, message, w, 0)); }

// Empties the queue without dispatching and stops as soon as nothing waits, so leftovers can't be
// mistaken for the messages a test posts.
void Drain() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(WinUtils, PollsTakeKeysAndLeaveMousePresses) {
  Drain();
  EXPECT_FALSE(PlatPollEscapeKey(nullptr));
  Post(WM_KEYDOWN, 'A');
  Post(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_FALSE(PlatPollEscapeKey(nullptr));  // 'A' is taken
  // A poll takes one key: the first used up 'A' and answered no, this one finds Escape, and the
  // next finds nothing.
  EXPECT_TRUE(PlatPollEscapeKey(nullptr));
  EXPECT_FALSE(PlatPollEscapeKey(nullptr));

  Post(WM_KEYDOWN, VK_DOWN);
  EXPECT_TRUE(PlatPollUserInterrupt(nullptr));
  Post(WM_KEYDOWN, 'A');
  EXPECT_FALSE(PlatPollUserInterrupt(nullptr));
  Post(WM_KEYDOWN, 'A');
  Post(WM_LBUTTONDOWN, 0);
  // The letter alone gave no interrupt just above, so the answer comes from the mouse press behind
  // it.
  EXPECT_TRUE(PlatPollUserInterrupt(nullptr));
  // The key went; the press stays for whoever handles it.
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE));
  Drain();
}

TEST(WinUtils, BitmapColourSwapPaletteAndRectangles) {
  HBITMAP picture = MakePicture();
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(PlatSwapBitmapColor(picture, RGB(192, 192, 192), RGB(0, 255, 0)));
  EXPECT_EQ(PixelOf(picture, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(PixelOf(picture, 2, 0), RGB(255, 255, 255));
  EXPECT_EQ(PixelOf(picture, 1, 1), RGB(0, 0, 0));
  DeleteObject(picture);

  // Two calls must give the same palette, not a new one per call.
  EXPECT_EQ(WinGetAppPalette(), WinGetAppPalette());
  // Two edges exceed 16 bits. Here they wrap instead of being clamped: -40000 becomes 25536 and
  // 70000 becomes 4464. Converting back can't recover the lost bits, so left is compared with the
  // wrapped value.
  RECT r{-40000, 1, 2, 70000};
  QSDevRect d{};
  PlatRectToDevRect(&r, &d);
  EXPECT_EQ(d.left, (QSInt16)-40000);
  EXPECT_EQ(d.bottom, (QSInt16)70000);
  RECT back{};
  PlatDevRectToRect(&d, &back);
  EXPECT_EQ(back.left, d.left);
  EXPECT_EQ(back.top, 1);
}

using shelltest::HaveDisplay;

std::vector<std::string> ComboTexts(HWND combo) {
  std::vector<std::string> texts;
  const LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; i++) {
    char text[64] = {0};
    // CB_GETLBTEXT is given no buffer size, so entries must stay below 64 characters.
    SendMessageA(combo, CB_GETLBTEXT, (WPARAM)i, reinterpret_cast<LPARAM>(text));
    texts.push_back(text);
  }
  return texts;
}

void QSCALL ColourNames(QSInt32 number, char *buffer, QSInt32 size) {
  // Indexed by string number less 230, with Green (233) before Blue (234). The combo is expected
  // to list Blue first, so its order is not the order of the numbers.
  static const char *const kNames[] = {"Black", "White", "Red", "Green", "Blue", "Cyan", "Magenta", "Yellow", "Custom"};
  const char *text = number >= 230 && number <= 238 ? kNames[number - 230] : "";
  if (buffer && size > 0) lstrcpynA(buffer, text, size);
}

TEST(WinUtils, CombosOfferColoursAndZooms) {
  // Without a display the windows can't be tested, and the test passes without checking anything.
  if (!HaveDisplay()) return;
  QVSysProcs sys{};
  sys.size = sizeof sys;
  sys.GetUIString = ColourNames;
  QVSysSetPlatProcs(&sys);
  HWND colours = CreateWindowA("COMBOBOX", "", CBS_DROPDOWNLIST, 0, 0, 100, 200, nullptr, nullptr, nullptr, nullptr);
  HWND zooms = CreateWindowA("COMBOBOX", "", CBS_DROPDOWN, 0, 0, 100, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(colours && zooms);
  PlatFillColorCombo(colours);
  PlatFillZoomCombo(zooms);
  const std::vector<std::string> colourTexts = {"Black", "White",   "Red",    "Blue",  "Green",
                                                "Cyan",  "Magenta", "Yellow", "Custom"};
  EXPECT_EQ(ComboTexts(colours), colourTexts);
  const std::vector<std::string> zoomTexts = {"50", "75", "100", "125", "150", "200", "400", "800"};
  EXPECT_EQ(ComboTexts(zooms), zoomTexts);
  DestroyWindow(colours);
  DestroyWindow(zooms);
  QVSysSetPlatProcs(nullptr);
}

}  // namespace

#endif
