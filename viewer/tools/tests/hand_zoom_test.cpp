// The Hand and Zoom tools on real pages: click against drag, dragging the
// page, the zoom steps and limits, and the tool record's rules.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "doc_priv.h"
#include "qs_test_pdf.h"
#include "qv_builtin_tools.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_selection.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

// Positions of the mouse in the view's visible area while the button is
// down; they stay where they are when the page scrolls under them.
struct Script {
  QVPageView pv = nullptr;
  std::vector<std::pair<int, int>> points;
  size_t next = 0;
};
Script gScript;

QSBool QSCALL StillDown(void) { return gScript.next < gScript.points.size(); }
void QSCALL MousePosition(QVView, QSInt16 *x, QSInt16 *y) {
  const size_t i = gScript.next < gScript.points.size() ? gScript.next++ : gScript.points.size() - 1;
  *x = (QSInt16)gScript.points[i].first;
  *y = (QSInt16)gScript.points[i].second;
}

std::string PageFile(int width, int height) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) + "] >>");
  return b.Build();
}

QSAtom QSCALL MarkType(void) { return QSAtomFromString("Mark"); }

class Tools : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;
  // The registry keeps the record past the test.
  static inline QVSelectionServerRec mark{};

  void SetUp() override {
    ToolsApp::SetUp();
    gScript = {};
    fake.sys.MouseStillDown = StillDown;
    fake.viewKinds[0].GetMousePosition = MousePosition;
    mark.size = sizeof mark;
    mark.GetType = MarkType;
    QVDocRegisterSelectionServer(&mark);
  }
  void TearDown() override {
    if (doc) QVDocClearSelection(doc, 0);
    ToolsApp::TearDown();
  }
  void Show(int width, int height) {
    doc = Open("tool.pdf", PageFile(width, height));
    ASSERT_NE(doc, nullptr);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
    gScript.pv = pv;
  }
  // The visible-area point of a device point, before anything moves.
  std::pair<int, int> Screen(QSInt32 x, QSInt32 y) {
    QSInt32 ox = 0, oy = 0;
    QVPageViewGetOrigin(pv, &ox, &oy);
    return {x + QVPageViewGetPageX(pv) - ox, y + QVPageViewGetPageY(pv) - oy};
  }
  // A press at the device point, the mouse then passing through the
  // visible-area offsets from it.
  void Press(QVTool tool, QSInt32 x, QSInt32 y, std::vector<std::pair<int, int>> moves, QSUns16 modifiers = 0) {
    const auto at = Screen(x, y);
    gScript.points.clear();
    for (auto [dx, dy] : moves) gScript.points.push_back({at.first + dx, at.second + dy});
    gScript.next = 0;
    fake.answers["Sys.GetModifiers"] = modifiers;
    QVToolDispatchClick(tool, pv, x, y, 0, 1);
    fake.answers["Sys.GetModifiers"] = 0;
  }
  std::pair<QSInt32, QSInt32> Origin() {
    QSInt32 x = 0, y = 0;
    QVPageViewGetOrigin(pv, &x, &y);
    return {x, y};
  }
  QSDevRect Aperture() {
    QSDevRect a{};
    QVPageViewGetAperture(pv, &a);
    return a;
  }
};

TEST_F(Tools, HandAndZoomComeFirstAndHandIsTheActiveDefault) {
  Show(200, 200);
  EXPECT_EQ(QVAppGetActiveTool(), QVHandToolGet());
  EXPECT_EQ(QVAppGetDefaultTool(), QVHandToolGet());
  EXPECT_EQ(QVAppGetToolByName(QSAtomFromString("Zoom")), QVZoomToolGet());
  EXPECT_TRUE(Marked("Hand"));
  EXPECT_FALSE(Marked("ZoomIn"));
}

TEST_F(Tools, TheHandClicksWithinEightUnitsAndDragsTheRealPageFromNine) {
  Show(2000, 2000);
  struct Case {
    int dx, dy;
    bool drag;
  };
  const Case cases[] = {{0, 0, false}, {8, -8, false}, {-8, 8, false}, {9, 0, true}, {0, -9, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    QVPageViewScrollViewTo(pv, 300, 300);
    ASSERT_TRUE(QVDocSetSelection(doc, MarkType(), (void *)1, 1));
    const auto before = Origin();
    const QSDevRect a = Aperture();
    const QSInt32 x = (a.left + a.right) / 2, y = (a.top + a.bottom) / 2;
    // Out and a step back: once dragging, the way back within 8 units
    // scrolls too.
    const int backX = c.dx - (c.dx > 0) + (c.dx < 0), backY = c.dy - (c.dy > 0) + (c.dy < 0);
    Press(QVHandToolGet(), x, y, {{c.dx / 2, c.dy / 2}, {c.dx, c.dy}, {backX, backY}});
    const auto after = Origin();
    if (c.drag) {
      // The page follows the mouse: the origin moves against it.
      EXPECT_EQ(after.first - before.first, -backX) << "x";
      EXPECT_EQ(after.second - before.second, -backY) << "y";
      EXPECT_EQ(QVDocGetSelectionType(doc), MarkType());
    } else {
      EXPECT_EQ(after, before);
      EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
    }
  }
  // While an article is read the page moves only up and down.
  QVPageViewScrollViewTo(pv, 300, 300);
  QVPageViewSetArticleIndex(pv, 0);
  ASSERT_EQ(QVPageViewGetArticleIndex(pv), 0);
  const auto before = Origin();
  const QSDevRect a = Aperture();
  Press(QVHandToolGet(), (a.left + a.right) / 2, (a.top + a.bottom) / 2, {{20, 20}});
  EXPECT_EQ(Origin(), std::make_pair(before.first, before.second - 20));
  QVPageViewSetArticleIndex(pv, -1);
  // The cursor: grabbing while held, the hand again afterwards.
  EXPECT_FALSE(fake.CallsTo("Sys.GetStandardCursor(1012)").empty());
  EXPECT_EQ(fake.CallsTo("Sys.GetStandardCursor").back(), "Sys.GetStandardCursor(1002)");
}

TEST_F(Tools, AZoomClickDoublesAroundThePointAndStopsAtTheLimits) {
  Show(400, 400);
  QVTool zoom = QVZoomToolGet();
  QVZoomInCmdExecute(zoom);
  EXPECT_EQ(QVAppGetActiveTool(), zoom);
  EXPECT_TRUE(Marked("ZoomIn"));
  EXPECT_FALSE(Marked("ZoomOut"));

  const QSInt16 x = 180, y = 150;  // a point of the page
  QSFixedPoint point{};
  QVPageViewDevicePointToPage(pv, x, y, &point);
  Press(zoom, x, y, {{0, 0}});
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x20000);
  // The clicked page point sits at the centre of the window.
  QSInt16 cx = 0, cy = 0;
  QVPageViewPointToDevice(pv, &point, &cx, &cy);
  const QSDevRect b = Aperture();
  EXPECT_LE(std::abs(cx - (b.left + (b.right - b.left) / 2)), 1);
  EXPECT_LE(std::abs(cy - (b.top + (b.bottom - b.top) / 2)), 1);

  struct Case {
    QSFixed from;
    bool in;
    QSUns16 modifiers;
    QSFixed to;
    bool beep;
  };
  const Case cases[] = {
      {QVMaxZoom, true, 0, QVMaxZoom, true},         // 800%: nothing but a beep
      {QVMaxZoom, true, QVModCtrl, 0x40000, false},  // Ctrl reverses: 400%
      {QVMinZoom, false, 0, QVMinZoom, true},        // 12%
      {0x28F5, false, 0, QVMinZoom, false},          // 16% halves to the minimum, not 8%
      {0x60000, true, 0, QVMaxZoom, false},          // 600% doubles to at most 800%
      {0x1FF00, true, 0, 0x40000, false},            // a fit zoom shown as 200% doubles to 400%, not 399%
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from);
    c.in ? QVZoomInCmdExecute(zoom) : QVZoomOutCmdExecute(zoom);
    QVPageViewZoomTo(pv, QVZoomNoVary, c.from);
    fake.calls.clear();
    const QSDevRect here = Aperture();
    Press(zoom, here.left + 10, here.top + 10, {{0, 0}}, c.modifiers);
    EXPECT_EQ(QVPageViewGetZoom(pv), c.to);
    EXPECT_EQ(fake.CallsTo("Sys.Beep").size(), c.beep ? 1u : 0u);
  }
  // The marks follow the stored direction, not Ctrl.
  EXPECT_TRUE(Marked("ZoomIn"));
  // The cursor: in, out with Ctrl, the limit's at 800%.
  struct Cursor {
    QSFixed zoom;
    QSUns16 modifiers;
    std::string kind;
  };
  const Cursor cursors[] = {
      {0x10000, 0, "1003"}, {0x10000, QVModCtrl, "1004"}, {QVMaxZoom, 0, "1005"}, {QVMaxZoom, QVModCtrl, "1004"}};
  for (const Cursor &c : cursors) {
    QVPageViewZoomTo(pv, QVZoomNoVary, c.zoom);
    fake.calls.clear();
    fake.answers["Sys.GetModifiers"] = c.modifiers;
    const QSDevRect here = Aperture();
    QVToolDispatchAdjustCursor(zoom, pv, here.left + 10, here.top + 10);
    fake.answers["Sys.GetModifiers"] = 0;
    EXPECT_EQ(fake.CallsTo("Sys.GetStandardCursor").back(), "Sys.GetStandardCursor(" + c.kind + ")");
  }
}

TEST_F(Tools, ARectangleZoomsToItsLongerSideInWholePercent) {
  Show(400, 400);
  QVTool zoom = QVZoomToolGet();
  QVZoomInCmdExecute(zoom);
  const QSDevRect a = Aperture();
  const int width = a.right - a.left, height = a.bottom - a.top;
  // Half the width, less than half the height: 200%.
  Press(zoom, a.left + 2, a.top + 2, {{width / 4, 5}, {width / 2, height / 4}});
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x20000);
  // A side that gives 233.3...% zooms to 233%.
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
  const int side = width * 3 / 7;
  Press(zoom, a.left + 2, a.top + 2, {{side, 10}});
  EXPECT_EQ(QVPageViewGetZoom(pv), (QSFixed)((233 << 16) / 100));
  // Five units wide counts as a click: the zoom doubles.
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
  Press(zoom, a.left + 20, a.top + 20, {{5, 40}});
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x20000);
}

// Tool records: a ComputeEnabled that raises keeps the old tool; a record
// too short for its later entries gets none of them.
QSAtom QSCALL ShortType(QVTool) { return QSAtomFromString("Short"); }
QSAtom QSCALL RaisingType(QVTool) { return QSAtomFromString("Raising"); }
QSBool QSCALL Raises(void *) { QSRaiseNoReturn(QSErrNoMemory); }
int gLeaves, gActivations;
void QSCALL Leave(QVTool, QVPageView) { gLeaves++; }
void QSCALL Activate(QVTool, QSBool) { gActivations++; }
QSBool QSCALL Refuse(void *) { return 0; }

TEST_F(Tools, ToolRecordsGetOnlyWhatTheirSizeCovers) {
  Show(400, 400);
  QVToolRec raising{};
  raising.size = sizeof raising;
  raising.GetType = RaisingType;
  raising.ComputeEnabled = Raises;
  QVAppRegisterTool(&raising);
  QVAppSetActiveTool(&raising, 1);
  EXPECT_EQ(QVAppGetActiveTool(), QVHandToolGet());

  QVToolRec shortRec{};
  shortRec.GetType = ShortType;
  shortRec.Activate = Activate;
  shortRec.ComputeEnabled = Refuse;
  shortRec.DoLeave = Leave;
  gLeaves = gActivations = 0;
  // 48 bytes on 32-bit Windows: no DoLeave; its ComputeEnabled still counts.
  shortRec.size = offsetof(QVToolRec, DoLeave);
  QVAppRegisterTool(&shortRec);
  QVAppSetActiveTool(&shortRec, 1);
  EXPECT_EQ(QVAppGetActiveTool(), QVHandToolGet());
  shortRec.ComputeEnabled = nullptr;
  QVAppSetActiveTool(&shortRec, 1);
  ASSERT_EQ(QVAppGetActiveTool(), &shortRec);
  EXPECT_EQ(gActivations, 1);
  QVToolDispatchLeave(&shortRec, pv);
  EXPECT_EQ(gLeaves, 0);
  shortRec.size = sizeof shortRec;
  QVToolDispatchLeave(&shortRec, pv);
  EXPECT_EQ(gLeaves, 1);
  // Too short for Activate: activating calls nothing, and a record too
  // short for GetType is not registered.
  shortRec.size = offsetof(QVToolRec, Activate);
  QVAppSetActiveTool(QVHandToolGet(), 1);
  QVAppSetActiveTool(&shortRec, 1);
  EXPECT_EQ(gActivations, 1);
  QVToolRec tiny{};
  tiny.size = offsetof(QVToolRec, GetType);
  tiny.GetType = ShortType;
  QVAppSetActiveTool(QVHandToolGet(), 1);
  QVAppRegisterTool(&tiny);
  EXPECT_NE(QVAppGetToolByName(QSAtomFromString("Short")), &tiny);
}

}  // namespace
