// The core's view classes: the scroll view's status row and its limit of
// ten views, the scroll bar's thumb, the button's font, the splitter's
// snapping, and the page-to-view matrix of embedded drawing.
#include "qs_fixed.h"
#include "qv_embedded.h"
#include "qv_views.h"
#include "toolkit_test_util.h"

using CoreViews = ToolkitTest;

namespace {

QVView Button(QVView parent, QSInt32 width) {
  const QVLongRect frame{0, 0, width, 16};
  return QVViewNewByClassName("QVButton", nullptr, &frame, parent);
}

QVLongRect Frame(QVView view) {
  QVLongRect r{};
  QVViewGetFrameRect(view, &r);
  return r;
}

}  // namespace

TEST_F(CoreViews, StatusRowCutsOffToKeepFiftyPixelsOfBarAndRefusesAnEleventhView) {
  fake.answers["Sys.GetSystemMetric"] = 16;
  QVScrollViewRegisterClasses();
  QVControlsRegisterClasses();
  const QVLongRect frame{0, 0, 300, 200};
  QVView scroll = QVViewNewByClassName("QVScrollView", nullptr, &frame, nullptr);
  ASSERT_NE(scroll, nullptr);
  QVView a = Button(scroll, 100), b = Button(scroll, 100), c = Button(scroll, 100), d = Button(scroll, 20);
  for (QVView v : {a, b, c, d}) QVViewSetAttribute(scroll, 5, (QVAttrValue)v);
  // Bars 16 thick: the row may reach 284 - 50 = 234; c would end at 300.
  EXPECT_EQ(qvtest::Text(Frame(a)), qvtest::Text({0, 184, 100, 200}));
  EXPECT_EQ(qvtest::Text(Frame(b)), qvtest::Text({100, 184, 200, 200}));
  EXPECT_EQ(qvtest::Text(Frame(c)), qvtest::Text({200, 184, 200, 200}));
  EXPECT_EQ(qvtest::Text(Frame(d)), qvtest::Text({200, 184, 200, 200}));  // would fit, but the row is closed
  QVView hBar = (QVView)QVViewGetAttribute(scroll, 11);
  EXPECT_EQ(qvtest::Text(Frame(hBar)), qvtest::Text({200, 184, 284, 200}));
  // Removing c lets d in again.
  QVViewSetAttribute(scroll, 7, (QVAttrValue)c);
  EXPECT_EQ(qvtest::Text(Frame(d)), qvtest::Text({200, 184, 220, 200}));
  // Hidden bars: the content takes everything, the row gets no room.
  QVView content = QVViewNewByClassName("Plain", nullptr, nullptr, scroll);
  QVViewSetAttribute(scroll, 0, (QVAttrValue)content);
  QVViewSetAttribute(scroll, 1001, 1);
  EXPECT_EQ(qvtest::Text(Frame(content)), qvtest::Text({0, 0, 300, 200}));
  EXPECT_EQ(Frame(a).right - Frame(a).left, 0);
  QVViewSetAttribute(scroll, 1001, 0);
  // Ten in the row at most: the eleventh is refused and never placed.
  QVView more[7];
  for (QVView &v : more) {
    v = Button(scroll, 1);
    QVViewSetAttribute(scroll, 5, (QVAttrValue)v);
  }
  QVView eleventh = Button(scroll, 1);
  const QVLongRect before = Frame(eleventh);
  QVViewSetAttribute(scroll, 5, (QVAttrValue)eleventh);
  EXPECT_EQ(qvtest::Text(Frame(eleventh)), qvtest::Text(before));
  EXPECT_EQ(Frame(more[6]).top, 184);  // the tenth is in the row
  QVViewDestroy(scroll);
}

TEST(ScrollBarThumb, SitsExactlyAtTheEndAtTheMaximum) {
  // A 168-pixel track and a 16-pixel thumb: 152 pixels of room over 101 units.
  // clang-format off
  struct Case { QSInt32 value, min, max, offset; } cases[] = {
      {0, 0, 100, 0},
      {50, 0, 100, 75},
      {99, 0, 100, 149},
      {100, 0, 100, 152},   // rounding alone would give 150
      {120, 0, 100, 152},
      {-5, -5, 5, 0},
      {5, -5, 5, 152},
      {3, 3, 3, 152},
  };
  // clang-format on
  for (const Case &c : cases)
    EXPECT_EQ(QVScrollBarThumbOffset(c.value, c.min, c.max, 168, 16), c.offset)
        << c.value << " in " << c.min << ".." << c.max;
  EXPECT_EQ(QVScrollBarThumbOffset(5, 0, 10, 10, 16), 0);  // no room
}

TEST(ButtonFont, FollowsTheHeight) {
  // clang-format off
  struct Case { QSInt32 height, size; } cases[] = {{12, 10}, {15, 10}, {16, 10}, {17, 11}, {30, 24}};
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(QVButtonFontSizeForHeight(c.height), c.size) << c.height;
}

TEST(ProgressBar, FillsInProportionAndStopsAtTheMaximum) {
  // clang-format off
  struct Case { QSInt32 current, maximum, width, filled; } cases[] = {
      {0, 100, 200, 0},
      {50, 100, 200, 100},
      {1, 3, 200, 67},
      {150, 100, 200, 200},      // past the maximum: full
      {50, 0, 200, 0},           // no maximum: no bar
      {30000, 60000, 200, 100},  // beyond 16384 through floating point
      {100000, 100000, 200, 200},
      {20000, 16384, 200, 200},
  };
  // clang-format on
  for (const Case &c : cases)
    EXPECT_EQ(QVProgressFilledWidth(c.current, c.maximum, c.width), c.filled) << c.current << "/" << c.maximum;
}

TEST_F(CoreViews, SplitterSnapsWithinTheMinimumOfEitherEdge) {
  QVSplitterRegisterClass();
  const QVLongRect frame{0, 0, 400, 300};
  QVView splitter = QVViewNewByClassName("QVSplitterView", nullptr, &frame, nullptr);
  ASSERT_NE(splitter, nullptr);
  QVView first = QVViewNewByClassName("Plain", nullptr, nullptr, splitter);
  QVView second = QVViewNewByClassName("Plain", nullptr, nullptr, splitter);
  QVViewSetAttribute(splitter, 5, 75);
  QVViewSetAttribute(splitter, 1, (QVAttrValue)first);
  QVViewSetAttribute(splitter, 2, (QVAttrValue)second);
  // clang-format off
  struct Case { QSInt32 requested, effective; } cases[] = {
      {0, 0}, {50, 0}, {74, 0}, {75, 75}, {200, 200}, {319, 319}, {320, 394}, {32767, 394},
  };
  // clang-format on
  for (const Case &c : cases) {
    QVViewSetAttribute(splitter, 3, c.requested);
    EXPECT_EQ(QVViewGetAttribute(splitter, 3), c.requested);
    EXPECT_EQ(QVViewGetAttribute(splitter, 4), c.effective) << c.requested;
  }
  QVViewSetAttribute(splitter, 3, 200);
  EXPECT_EQ(qvtest::Text(Frame(first)), qvtest::Text({0, 0, 199, 300}));
  EXPECT_EQ(qvtest::Text(Frame(second)), qvtest::Text({206, 0, 400, 300}));
  // Shrunk, a full first pane stays full and a closed one closed.
  QVViewSetAttribute(splitter, 3, 32767);
  QVViewResize(splitter, 200, 300, 0);
  EXPECT_EQ(QVViewGetAttribute(splitter, 4), 194);
  QVViewSetAttribute(splitter, 3, 0);
  EXPECT_EQ(QVViewGetAttribute(splitter, 4), 0);
  EXPECT_EQ(qvtest::Text(Frame(second)), qvtest::Text({6, 0, 200, 300}));
  // Second pane only: it fills the splitter.
  QVViewSetAttribute(splitter, 1001, 1);
  EXPECT_EQ(qvtest::Text(Frame(second)), qvtest::Text({0, 0, 200, 300}));
  QVViewDestroy(splitter);
}

TEST(SplitterDrag, ReleaseChoosesShutAllOrThePlace) {
  // A splitter from 0 to 400 with minimum 75: 7 pixels of ghost bar.
  // clang-format off
  struct Case { QSInt32 p, requested; } cases[] = {
      {0, 0}, {74, 0}, {75, 75}, {318, 318}, {319, 32767}, {393, 32767}, {400, 32767},
  };
  // clang-format on
  for (const Case &c : cases) EXPECT_EQ(QVSplitterDropPosition(c.p, 0, 400, 75), c.requested) << c.p;
}

namespace {

QSFixedPoint Apply(const QSFixedMatrix &m, QSInt32 x, QSInt32 y) {
  const QSFixed fx = QSIntToFixed(x), fy = QSIntToFixed(y);
  return {QSFixedMultiply(m.a, fx) + QSFixedMultiply(m.c, fy) + m.h,
          QSFixedMultiply(m.b, fx) + QSFixedMultiply(m.d, fy) + m.v};
}

}  // namespace

TEST(EmbeddedDrawing, RotationMatrixPutsTheShownTopLeftCornerAtTheOrigin) {
  // Crop box 10..110 across, 20..220 up; scales 2 and 3.
  const QSFixedRect crop{QSIntToFixed(10), QSIntToFixed(220), QSIntToFixed(110), QSIntToFixed(20)};
  const QSFixed sx = QSIntToFixed(2), sy = QSIntToFixed(3);
  // clang-format off
  struct Case { QSInt32 rotation; QSInt32 topLeftX, topLeftY, farX, farY, farH, farV; } cases[] = {
      {0, 10, 220, 110, 20, 200, 600},
      {90, 10, 20, 110, 220, 400, 300},
      {180, 110, 20, 10, 220, 200, 600},
      {270, 110, 220, 10, 20, 400, 300},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rotation);
    QSFixedMatrix m{};
    QVViewMatrixForCropBox(&crop, c.rotation, sx, sy, &m);
    const QSFixedPoint origin = Apply(m, c.topLeftX, c.topLeftY), far = Apply(m, c.farX, c.farY);
    EXPECT_EQ(origin.h, 0);
    EXPECT_EQ(origin.v, 0);
    EXPECT_EQ(far.h, QSIntToFixed(c.farH));
    EXPECT_EQ(far.v, QSIntToFixed(c.farV));
  }
  QSFixedMatrix kept{1, 2, 3, 4, 5, 6};
  QVViewMatrixForCropBox(&crop, 45, sx, sy, &kept);
  EXPECT_EQ(kept.a, 1);
  EXPECT_EQ(kept.v, 6);
  // A stretched target (two scales) never asks the page cache.
  EXPECT_FALSE(QVEmbeddedMayUsePageCache(sx, sy));
  EXPECT_TRUE(QVEmbeddedMayUsePageCache(sx, sx));
}
