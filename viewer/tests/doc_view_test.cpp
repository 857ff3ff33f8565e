// The document view's composition and its links to the document, dragging
// the splitter from its drag square, the scroll bar's thumb drag and page
// repeat with a scripted mouse, and the faces of buttons, bar and thumb on
// the memory screen.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "memory_screen.h"
#include "pageview_fixture.h"
#include "pageview_priv.h"
#include "qs_atom.h"
#include "qv_appearance.h"
#include "qv_pageview_input.h"
#include "qv_sys.h"
#include "qv_views.h"

namespace {

// Screen points the mouse passes through while the button is down.
struct Mouse {
  std::vector<std::pair<int, int>> points;
  size_t next = 0;
  std::pair<int, int> last{0, 0};
};
Mouse gMouse;

// Where a view's window-local (0, 0) is on the screen: the frames up the
// tree, each in its parent's content coordinates.
std::pair<int, int> ScreenOf(QVView view) {
  int x = 0, y = 0;
  for (QVView v = view; v; v = QVViewGetParent(v)) {
    QVLongRect f;
    QVViewGetFrameRect(v, &f);
    x += f.left, y += f.top;
    if (QVView parent = QVViewGetParent(v)) {
      QSInt32 ox = 0, oy = 0;
      QVViewGetOrigin(parent, &ox, &oy);
      x -= ox, y -= oy;
    }
  }
  return {x, y};
}

// The platform reports a moved view's new size, as a window does.
void QSCALL Moved(QVView view, const QVLongRect *, const QVLongRect *frame) {
  QVViewSetSize(view, (QSInt16)(frame->right - frame->left), (QSInt16)(frame->bottom - frame->top));
}

QSBool QSCALL StillDown(void) { return gMouse.next < gMouse.points.size(); }
void QSCALL MousePosition(QVView view, QSInt16 *x, QSInt16 *y) {
  if (gMouse.next < gMouse.points.size()) gMouse.last = gMouse.points[gMouse.next++];
  const auto at = ScreenOf(view);
  *x = (QSInt16)(gMouse.last.first - at.first);
  *y = (QSInt16)(gMouse.last.second - at.second);
}
void QSCALL ToScreen(QVView view, QSInt16 *x, QSInt16 *y) {
  const auto at = ScreenOf(view);
  *x = (QSInt16)(*x + at.first), *y = (QSInt16)(*y + at.second);
}
void QSCALL ToClient(QVView view, QSInt16 *x, QSInt16 *y) {
  const auto at = ScreenOf(view);
  *x = (QSInt16)(*x - at.first), *y = (QSInt16)(*y - at.second);
}

void Script(std::vector<std::pair<int, int>> points) {
  gMouse = {};
  gMouse.points = std::move(points);
}

// The rectangles of the calls, each as many times as it was asked for.
std::map<std::vector<int>, int> Rects(const std::vector<std::string> &calls) {
  std::map<std::vector<int>, int> times;
  for (const std::string &c : calls) {
    int l, t, r, b;
    if (std::sscanf(c.c_str() + c.rfind('('), "(%d,%d,%d,%d)", &l, &t, &r, &b) == 4) times[{l, t, r, b}]++;
  }
  return times;
}

// Exclusive-or shapes drawn an even number of times leave nothing behind.
void ExpectAllErased(const std::vector<std::string> &calls) {
  const auto times = Rects(calls);
  EXPECT_FALSE(times.empty());
  for (const auto &[rect, n] : times) EXPECT_EQ(n % 2, 0) << rect[0] << "," << rect[1] << "," << rect[2];
}

QVView ChildOfClass(QVView parent, const char *name) {
  for (QSInt32 i = 0;; ++i) {
    QVView child = QVViewGetChild(parent, i);
    if (!child || std::string(QVViewGetClassName(child)) == name) return child;
  }
}

QVLongRect Frame(QVView view) {
  QVLongRect r{};
  QVViewGetFrameRect(view, &r);
  return r;
}

class DocViews : public PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    fake.answers["Sys.GetSystemMetric"] = 16;
    fake.sys.MouseStillDown = StillDown;
    for (QVViewPlatProcs &kind : fake.viewKinds) {
      kind.GetMousePosition = MousePosition;
      kind.ClientToScreen = ToScreen;
      kind.ScreenToClient = ToClient;
      kind.DidMove = Moved;
    }
    QVControlsRegisterClasses();
    QVScrollViewRegisterClasses();
    QVSplitterRegisterClass();
    QVOverViewRegisterClass();
    QVDocViewRegisterClass();
    QVSplitterDragRegisterClass();
    QVPageViewRegisterViewClass();
    Script({});
  }
  void TearDown() override {
    if (doc.pdDoc) PDDocRelease(doc.pdDoc);
    PageViewTest::TearDown();
  }
  // The document of two pages in a document view of 600 x 400.
  QVView Open() {
    QSPathName name = QSPathFromCString(Write("doc.pdf", BlankPages(2, 300, 400)).c_str());
    EXPECT_EQ(QSTry([&] { doc.pdDoc = PDDocOpen(name, nullptr, nullptr, 0); }), 0);
    QSFileSysReleasePath(nullptr, name);
    doc.defaultKind = 1;
    const QVLongRect frame{0, 0, 600, 400};
    return QVViewNewByClassName("QVDocView", &doc, &frame, nullptr);
  }
  QVDocRec doc{};
};

}  // namespace

TEST_F(DocViews, BuildsSplitterPaneAndPageAreaAndLinksThemToTheDocument) {
  QVView root = Open();
  ASSERT_NE(root, nullptr);
  QVView splitter = QVDocGetSplitter(&doc);
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(QVViewGetParent(splitter), root);
  EXPECT_EQ(qvtest::Text(Frame(splitter)), qvtest::Text({0, 0, 600, 400}));
  EXPECT_EQ(doc.splitterPos, 150);  // DefaultSplitterPos
  QVView over = QVDocGetNavigationPane(&doc);
  ASSERT_NE(over, nullptr);
  EXPECT_STREQ(QVViewGetClassName(over), "QVOverView");
  EXPECT_EQ(QVViewGetAttribute(splitter, 1), (QVAttrValue)over);
  QVView scroll = (QVView)QVViewGetAttribute(splitter, 2);
  ASSERT_NE(doc.pageView, nullptr);
  QVView page = QVPageViewGetView(doc.pageView);
  EXPECT_EQ(QVViewGetParent(page), scroll);
  EXPECT_STREQ(QVViewGetClassName(doc.pageView->status.splitterDrag), "QVSplitterDrag");
  // The pane starts closed: no pane is made at zero size.
  EXPECT_EQ(QVViewGetAttribute(splitter, 4), 0);
  EXPECT_EQ(QVViewGetAttribute(over, 1), 0);
  EXPECT_EQ(qvtest::Text(Frame(scroll)), qvtest::Text({6, 0, 600, 400}));
  // Opened, the pane shows bookmarks; the same class again keeps the pane.
  QVViewSetAttribute(splitter, 3, 200);
  EXPECT_STREQ((const char *)QVViewGetAttribute(over, 1), "QVBookmarkView");
  QVView paneScroll = ChildOfClass(over, "QVScrollView");
  QVView bookmarks = ChildOfClass(paneScroll, "QVBookmarkView");
  ASSERT_NE(bookmarks, nullptr);
  QVViewSetAttribute(over, 1, (QVAttrValue) "QVBookmarkView");
  EXPECT_EQ(ChildOfClass(paneScroll, "QVBookmarkView"), bookmarks);
  QVViewSetAttribute(over, 1, (QVAttrValue) "QVThumbView");
  EXPECT_EQ(ChildOfClass(paneScroll, "QVBookmarkView"), nullptr);
  EXPECT_NE(ChildOfClass(paneScroll, "QVThumbView"), nullptr);
  EXPECT_EQ(qvtest::Text(Frame(paneScroll)), qvtest::Text({0, 0, 199, 400}));
  // A stacked splitter leaves the drag square no room.
  QSInt32 w = -1, h = -1;
  QVViewGetPreferredSize(doc.pageView->status.splitterDrag, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(8, 8));
  QVViewSetAttribute(splitter, 6, 1);
  EXPECT_TRUE(QVDocIsSplitterVertical(&doc));
  QVViewGetPreferredSize(doc.pageView->status.splitterDrag, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(0, 0));
  QVViewSetAttribute(splitter, 6, 0);
  // Another document takes the links over; the first keeps none.
  QVDocRec other{};
  QVViewSetAttribute(splitter, 1000, (QVAttrValue)&other);
  QVViewSetAttribute(over, 1000, (QVAttrValue)&other);
  EXPECT_EQ(QVDocGetSplitter(&doc), nullptr);
  EXPECT_EQ(QVDocGetNavigationPane(&doc), nullptr);
  EXPECT_EQ(QVDocGetSplitter(&other), splitter);
  EXPECT_EQ(QVDocGetNavigationPane(&other), over);
  QVViewSetAttribute(splitter, 1000, (QVAttrValue)&doc);
  QVViewSetAttribute(over, 1000, (QVAttrValue)&doc);
  // Gone with the window, the views leave the document no dangling link.
  QVViewDestroy(root);
  EXPECT_EQ(QVDocGetSplitter(&doc), nullptr);
  EXPECT_EQ(QVDocGetNavigationPane(&doc), nullptr);
  EXPECT_EQ(doc.pageView, nullptr);
}

namespace {

QVLongRect gSplitterBar;
void QSCALL NarrowBar(const QVAppearanceElement *, QVPort, QVLongRect *rect) { *rect = gSplitterBar; }

}  // namespace

TEST_F(DocViews, DragSquareMovesTheBarAndSnapsItWithinTheMinimum) {
  QVView root = Open();
  QVView splitter = QVDocGetSplitter(&doc);
  QVViewSetAttribute(splitter, 3, 200);
  QVView square = doc.pageView->status.splitterDrag;
  // The square sits at the left of the status row of the page area.
  EXPECT_EQ(ScreenOf(square), std::make_pair(206, 384));
  // Grabbed 3 pixels into the square: the bar follows 9 pixels to its left.
  Script({{300, 390}, {420, 390}});
  fake.calls.clear();
  EXPECT_TRUE(QVViewDispatchMouseDown(square, 3, 3, 1, 0));
  EXPECT_EQ(QVViewGetAttribute(splitter, 3), 411);
  EXPECT_EQ(QVViewGetAttribute(splitter, 4), 411);
  const auto modes = fake.CallsTo("Port.SetDrawMode");
  EXPECT_NE(std::find_if(modes.begin(), modes.end(), [](const std::string &c) { return c.ends_with(",2)"); }),
            modes.end());
  ExpectAllErased(fake.CallsTo("Port.FillRect"));
  // Within 75 pixels of the left edge the pane shuts.
  Script({{80, 390}});
  EXPECT_TRUE(QVViewDispatchMouseDown(square, 3, 3, 1, 0));
  EXPECT_EQ(QVViewGetAttribute(splitter, 3), 0);
  // The appearance server narrows the bar's room for the drag: 500 wide,
  // so that letting go at 471 gives the pane everything; then the splitter
  // has its own frame back.
  QVAppearanceInit();
  const QVAppearanceElement element{(QSInt16)QSAtomFromString("SplitterBar"), NarrowBar, nullptr};
  QVAppearanceGetServer()->AddElement(QVAppearanceGetServer(), &element);
  gSplitterBar = {0, 0, 500, 400};
  Script({{480, 390}});
  QVView drag = doc.pageView->status.splitterDrag;
  EXPECT_TRUE(QVViewDispatchMouseDown(drag, 3, 3, 1, 0));
  EXPECT_EQ(QVViewGetAttribute(splitter, 3), 32767);
  EXPECT_EQ(qvtest::Text(Frame(splitter)), qvtest::Text({0, 0, 600, 400}));
  EXPECT_EQ(QVViewGetAttribute(splitter, 4), 594);
  QVAppearanceTerm();
  QVViewDestroy(root);
}

namespace {

std::vector<std::pair<QSInt32, QSInt32>> gChanges;
bool gOwnerSetsValue = false;
void QSCALL BarChanged(QVView bar, void *, QSInt32 part, QSInt32 value) {
  gChanges.push_back({part, value});
  if (gOwnerSetsValue && part == QVScrollPageForward) QVViewSetAttribute(bar, 2, value + 10);
}

}  // namespace

class ScrollBarMouse : public ToolkitTest {
 protected:
  QVView bar = nullptr;
  void SetUp() override {
    ToolkitTest::SetUp();
    fake.sys.MouseStillDown = StillDown;
    for (QVViewPlatProcs &kind : fake.viewKinds) kind.GetMousePosition = MousePosition;
    QVControlsRegisterClasses();
    QVScrollViewRegisterClasses();
    // A vertical bar 200 high: a track of 168 from 16 and a thumb of 16.
    const QVLongRect frame{0, 0, 16, 200};
    bar = QVViewNewByClassName("QVScrollBar", (void *)(intptr_t)1, &frame, nullptr);
    QVViewSetAttribute(bar, 3, (QVAttrValue)BarChanged);
    gChanges.clear();
    gOwnerSetsValue = false;
    Script({});
  }
  void TearDown() override {
    QVViewDestroy(bar);
    ToolkitTest::TearDown();
  }
};

TEST_F(ScrollBarMouse, ThumbDragReportsTheValueUnderTheOutlineAndErasesIt) {
  // Grabbed 4 pixels into the thumb; the thumb to 96 (80 into the track),
  // to 96 again (nothing new), then past the end (the maximum).
  Script({{8, 100}, {8, 100}, {8, 400}});
  fake.calls.clear();
  EXPECT_TRUE(QVViewDispatchMouseDown(bar, 8, 20, 1, 0));
  const std::vector<std::pair<QSInt32, QSInt32>> expected{{5, 0}, {5, 53}, {5, 100}, {4, 100}};
  EXPECT_EQ(gChanges, expected);
  EXPECT_EQ(QVViewGetAttribute(bar, 2), 0);  // the owner moves the thumb
  ExpectAllErased(fake.CallsTo("Port.FrameRect"));
  EXPECT_EQ(Rects(fake.CallsTo("Port.FrameRect")).count({0, 168, 16, 184}), 1u);
  // Disabled, the bar ignores the mouse.
  QVViewSetAttribute(bar, 5, 0);
  gChanges.clear();
  EXPECT_TRUE(QVViewDispatchMouseDown(bar, 8, 20, 1, 0));
  EXPECT_TRUE(gChanges.empty());
}

TEST_F(ScrollBarMouse, PageRepeatStopsWhenTheThumbReachesTheMouse) {
  gOwnerSetsValue = true;
  // A click let go at once still pages once.
  EXPECT_TRUE(QVViewDispatchMouseDown(bar, 8, 150, 1, 0));
  EXPECT_EQ(gChanges, (std::vector<std::pair<QSInt32, QSInt32>>{{3, 0}}));
  // Held at 150: pages from 10 to 70; at 80 the thumb (136..152) is under
  // the mouse.
  QVViewSetAttribute(bar, 2, 0);
  gChanges.clear();
  Script(std::vector<std::pair<int, int>>(20, {8, 150}));
  EXPECT_TRUE(QVViewDispatchMouseDown(bar, 8, 150, 1, 0));
  EXPECT_EQ(gChanges.size(), 8u);
  EXPECT_EQ(gChanges.back(), std::make_pair(3, 70));
  EXPECT_EQ(QVViewGetAttribute(bar, 2), 80);
  // Above the thumb pages back.
  gChanges.clear();
  gOwnerSetsValue = false;
  EXPECT_TRUE(QVViewDispatchMouseDown(bar, 8, 20, 1, 0));
  EXPECT_EQ(gChanges, (std::vector<std::pair<QSInt32, QSInt32>>{{2, 80}}));
}

TEST(ScrollBarThumb, EveryPixelOfTheTrackGivesAValueWhoseThumbSitsThere) {
  // clang-format off
  struct Case { QSInt32 min, max, track; } cases[] = {
      {0, 100, 168},
      {-5, 5, 168},
      {0, 32000, 168},
      {0, 1, 40},
      {100, 32767, 400},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    const QSInt32 room = c.track - 16;
    for (QSInt32 at = 0; at <= room; ++at) {
      const QSInt32 v = QVScrollBarValueAtOffset(at, c.min, c.max, c.track, 16);
      ASSERT_GE(v, c.min);
      ASSERT_LE(v, c.max);
      if (c.max - c.min + 1 >= room) {
        ASSERT_EQ(QVScrollBarThumbOffset(v, c.min, c.max, c.track, 16), at) << at;
      }
    }
    // With fewer values than pixels every value comes back.
    if (c.max - c.min + 1 < room) {
      for (QSInt32 v = c.min; v <= c.max; ++v)
        ASSERT_EQ(
            QVScrollBarValueAtOffset(QVScrollBarThumbOffset(v, c.min, c.max, c.track, 16), c.min, c.max, c.track, 16),
            v);
    }
    EXPECT_EQ(QVScrollBarValueAtOffset(room, c.min, c.max, c.track, 16), c.max);
  }
}

namespace {

unsigned RGB(QSInt32 index) {
  const QVColor *c = QVSysGetColor(index);
  auto channel = [](QSFixed v) { return (unsigned)(((long long)v * 255 + 0x8000) >> 16); };
  return channel(c->value[0]) * 0x10101u;
}

void QSCALL Clicked(QVView, void *) {}

QSInt32 gLabelWidth = 20, gLabelHeight = 12;
void QSCALL MeasureText(QVPort, const char *, QSInt32, QSInt32 *width, QSInt32 *height) {
  *width = gLabelWidth, *height = gLabelHeight;
}
void QSCALL BitmapSize(QVPort, QVBitmap, QSInt32 *width, QSInt32 *height) { *width = *height = 16; }

}  // namespace

using Faces = ToolkitTest;

TEST_F(Faces, RaisedPressedAndFlatButtonsInBothLooks) {
  qvtest::MemoryScreen screen(fake, 20, 20);
  QVControlsRegisterClasses();
  const QVLongRect frame{0, 0, 20, 20};
  QVView button = QVViewNewByClassName("QVButton", nullptr, &frame, nullptr);
  enum { Face = 1, Shadow = 2, Frame5 = 5, Light = 6 };
  struct Case {
    const char *what;
    bool newLook, proc, highlighted;
    std::vector<std::pair<std::pair<int, int>, int>> pixels;
  };
  // clang-format off
  const Case cases[] = {
      {"raised", true, true, false, {{{0, 0}, Light}, {{18, 18}, Shadow}, {{19, 19}, Frame5}, {{17, 17}, Face}, {{19, 5}, Frame5}}},
      {"raised, old look", false, true, false, {{{0, 0}, Frame5}, {{1, 1}, Light}, {{18, 18}, Shadow}, {{19, 19}, Frame5}}},
      {"pressed", true, true, true, {{{0, 0}, Frame5}, {{1, 1}, Shadow}, {{19, 19}, Light}, {{18, 18}, Face}, {{19, 0}, Frame5}}},
      {"pressed, old look", false, true, true, {{{0, 0}, Frame5}, {{1, 1}, Shadow}, {{19, 19}, Frame5}, {{18, 18}, Face}}},
      {"flat", true, false, false, {{{0, 0}, Light}, {{19, 19}, Shadow}, {{18, 18}, Light}, {{17, 17}, Face}}},
      {"flat, old look", false, false, false, {{{0, 0}, Frame5}, {{18, 18}, Face}, {{19, 19}, Frame5}}},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QVAppSetNewLook(c.newLook);
    QVViewSetAttribute(button, 0, c.proc ? (QVAttrValue)Clicked : 0);
    QVViewSetAttribute(button, 15, c.highlighted);
    QVViewCallDraw(button, &frame, nullptr, 0);
    for (const auto &[at, color] : c.pixels)
      EXPECT_EQ(screen.Pixel(at.first, at.second), RGB(color)) << at.first << "," << at.second;
  }
  QVAppSetNewLook(1);
  QVViewDestroy(button);
}

TEST_F(Faces, IconAndLabelAreCentredAsAPairTheLabelOnePixelHigher) {
  fake.port.MeasureText = MeasureText;
  fake.port.GetBitmapSize = BitmapSize;
  QVControlsRegisterClasses();
  const QVLongRect frame{0, 0, 100, 20};
  QVView button = QVViewNewByClassName("QVButton", nullptr, &frame, nullptr);
  QVViewSetAttribute(button, 0, (QVAttrValue)Clicked);
  QVViewSetAttribute(button, 7, (QVAttrValue) "Go");
  QVViewSetAttribute(button, 13, 0x1234);
  // The raised face leaves (2, 2, 97, 17); icon 16, gap 4, label 20 wide.
  fake.calls.clear();
  QVViewCallDraw(button, &frame, nullptr, 0);
  ASSERT_EQ(fake.CallsTo("Port.DrawBitmap").size(), 1u);
  EXPECT_NE(fake.CallsTo("Port.DrawBitmap")[0].find(",29,2,1)"), std::string::npos)
      << fake.CallsTo("Port.DrawBitmap")[0];
  ASSERT_EQ(fake.CallsTo("Port.DrawText").size(), 1u);
  EXPECT_NE(fake.CallsTo("Port.DrawText")[0].find(",49,2)"), std::string::npos) << fake.CallsTo("Port.DrawText")[0];
  // Disabled: the icon is drawn dimmed; label alone: centred.
  QVViewSetAttribute(button, 2, 0);
  QVViewSetAttribute(button, 13, 0);
  fake.calls.clear();
  QVViewCallDraw(button, &frame, nullptr, 0);
  EXPECT_TRUE(fake.CallsTo("Port.DrawBitmap").empty());
  EXPECT_NE(fake.CallsTo("Port.DrawText")[0].find(",39,2)"), std::string::npos) << fake.CallsTo("Port.DrawText")[0];
  QVViewSetAttribute(button, 7, (QVAttrValue) "");
  QVViewSetAttribute(button, 13, 0x1234);
  fake.calls.clear();
  QVViewCallDraw(button, &frame, nullptr, 0);
  EXPECT_NE(fake.CallsTo("Port.DrawBitmap")[0].find(",41,2,0)"), std::string::npos)
      << fake.CallsTo("Port.DrawBitmap")[0];
  QVViewDestroy(button);
}

TEST_F(Faces, TrackingFollowsTheMouseAndTogglesOnlyWhenLetGoInside) {
  fake.sys.MouseStillDown = StillDown;
  fake.viewKinds[0].GetMousePosition = MousePosition;
  const QVLongRect frame{0, 0, 100, 20};
  QVView view = QVViewNewByClassName("Plain", nullptr, &frame, nullptr);
  struct Case {
    QSInt16 state;
    std::vector<std::pair<int, int>> path;
    QSInt16 after;
    QSBool result;
  };
  // clang-format off
  const Case cases[] = {
      {0, {}, 1, 1},
      {0, {{50, 40}}, 0, 0},
      {0, {{50, 40}, {100, 20}}, 1, 1},  // edges are inside
      {1, {}, 0, 1},
      {1, {{-1, 5}}, 1, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    Script(c.path);
    QSInt16 state = c.state;
    EXPECT_EQ(QVButtonTrackFace(view, &frame, &state, nullptr, "A", "Arial", 9, 0), c.result);
    EXPECT_EQ(state, c.after);
  }
  QVViewDestroy(view);
}

TEST_F(Faces, ScrollBarThumbSplitterBarAndDragSquare) {
  qvtest::MemoryScreen screen(fake, 420, 300);
  QVControlsRegisterClasses();
  QVScrollViewRegisterClasses();
  QVSplitterRegisterClass();
  QVSplitterDragRegisterClass();
  // A vertical bar at value 0: the thumb is (0, 16, 16, 32).
  const QVLongRect barFrame{0, 0, 16, 200};
  QVView bar = QVViewNewByClassName("QVScrollBar", (void *)(intptr_t)1, &barFrame, nullptr);
  QVViewCallDraw(bar, &barFrame, nullptr, 0);
  EXPECT_EQ(screen.Pixel(0, 100), RGB(5));
  EXPECT_EQ(screen.Pixel(8, 100), RGB(4));
  EXPECT_EQ(screen.Pixel(8, 16), RGB(5));
  EXPECT_EQ(screen.Pixel(5, 17), RGB(6));
  EXPECT_EQ(screen.Pixel(14, 25), RGB(2));
  EXPECT_EQ(screen.Pixel(8, 24), RGB(1));
  QVViewSetAttribute(bar, 5, 0);
  QVViewCallDraw(bar, &barFrame, nullptr, 0);
  EXPECT_EQ(screen.Pixel(8, 16), RGB(4));  // disabled: no thumb
  QVViewDestroy(bar);
  // The splitter's bar at 200 covers 199..206, bevelled inside its frame.
  const QVLongRect frame{0, 0, 420, 300};
  QVView splitter = QVViewNewByClassName("QVSplitterView", nullptr, &frame, nullptr);
  QVViewSetAttribute(splitter, 3, 200);
  QVViewCallDraw(splitter, &frame, nullptr, 0);
  EXPECT_EQ(screen.Pixel(199, 50), RGB(5));
  EXPECT_EQ(screen.Pixel(200, 50), RGB(6));
  EXPECT_EQ(screen.Pixel(202, 50), RGB(1));
  EXPECT_EQ(screen.Pixel(204, 50), RGB(2));
  EXPECT_EQ(screen.Pixel(205, 50), RGB(5));
  QVViewDestroy(splitter);
  // The drag square: light edge at the top and left inside the frame.
  const QVLongRect squareFrame{300, 0, 316, 16};
  QVView square = QVViewNewByClassName("QVSplitterDrag", nullptr, &squareFrame, nullptr);
  QVViewCallDraw(square, &squareFrame, nullptr, 0);
  EXPECT_EQ(screen.Pixel(0, 0), RGB(6));
  EXPECT_EQ(screen.Pixel(15, 15), RGB(5));
  EXPECT_EQ(screen.Pixel(15, 3), RGB(5));
  EXPECT_EQ(screen.Pixel(7, 7), RGB(1));
  QVViewDestroy(square);
}
