// The bookmark pane on the recording platform: rows, geometry and drawing,
// selection and clicks, title editing, new bookmarks and scripted drags.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pd_action.h"
#include "pd_model.h"
#include "qs_ext.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qv_bookmark_pane.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_view.h"
#include "qv_views.h"
#include "qs_test_tools.h"
#include "qv_app.h"
#include "qv_edit_records.h"
#include "qv_handlers.h"
#include "qv_shell.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

// One outline item: title, index of its parent (-1 the root), open.
struct Node {
  std::string title;
  int parent;
  bool open;
  int count = 0;  // a Count written as it stands instead of the true one
  std::string target = "/Dest [3 0 R /Fit]";
};

// A file of one page whose outline holds the items (listed depth first).
std::string OutlineFile(const std::vector<Node> &items) {
  qstest::PdfBuilder b;
  b.root = 1;
  const int base = 10, root = 4;
  auto ref = [&](int i) { return std::to_string(i < 0 ? root : base + i) + " 0 R"; };
  auto children = [&](int p) {
    std::vector<int> kids;
    for (int i = 0; i < (int)items.size(); i++)
      if (items[i].parent == p) kids.push_back(i);
    return kids;
  };
  // Visible descendants of an open item (or of the root).
  std::function<int(int)> visible = [&](int p) {
    int n = 0;
    for (int k : children(p)) n += 1 + (items[k].open ? visible(k) : 0);
    return n;
  };
  auto allDescendants = [&](int p) {
    std::function<int(int)> all = [&](int q) {
      int n = 0;
      for (int k : children(q)) n += 1 + all(k);
      return n;
    };
    return all(p);
  };
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /Dests 5 0 R >>");
  b.Add(5, "<< /there [3 0 R /FitBH 7] >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  auto links = [&](int p) {
    std::vector<int> kids = children(p);
    if (kids.empty()) return std::string();
    return " /First " + ref(kids.front()) + " /Last " + ref(kids.back());
  };
  b.Add(root, "<< /Type /Outlines" + links(-1) + " /Count " + std::to_string(visible(-1)) + " >>");
  for (int i = 0; i < (int)items.size(); i++) {
    std::string d = "<< /Title (" + items[i].title + ") /Parent " + ref(items[i].parent) + links(i);
    std::vector<int> sib = children(items[i].parent);
    for (size_t s = 0; s < sib.size(); s++)
      if (sib[s] == i) {
        if (s > 0) d += " /Prev " + ref(sib[s - 1]);
        if (s + 1 < sib.size()) d += " /Next " + ref(sib[s + 1]);
      }
    if (items[i].count)
      d += " /Count " + std::to_string(items[i].count);
    else if (!children(i).empty())
      d += " /Count " + std::to_string(items[i].open ? visible(i) : -allDescendants(i));
    // Action dictionaries are indirect, so that other items may share them.
    if (items[i].target.rfind("/A <<", 0) == 0) {
      b.Add(100 + i, items[i].target.substr(3));
      d += " /A " + std::to_string(100 + i) + " 0 R >>";
    } else {
      d += " " + items[i].target + " >>";
    }
    b.Add(base + i, d);
  }
  return b.Build();
}

// Rows when all is shown: A, A1, A1a, A2, B (closed: B1), C, D.
const std::vector<Node> kOutline = {{"A", -1, true},  {"A1", 0, true},  {"A1a", 1, false}, {"A2", 0, false},
                                    {"B", -1, false}, {"B1", 4, false}, {"C", -1, false},  {"D", -1, false}};

std::string TitleOf(PDBookmark b) {
  char buffer[256] = {};
  const QSInt32 n = PDBookmarkGetTitle(b, buffer, sizeof buffer - 1);
  return std::string(buffer, n > 0 ? (size_t)n : 0);
}

// The outline as text: "A[A1[A1a] A2] B-[B1] C D" (- marks closed items).
std::string Shape(PDBookmark parent) {
  std::string s;
  for (PDBookmark b = PDBookmarkGetFirstChild(parent); PDBookmarkIsValid(b); b = PDBookmarkGetNext(b)) {
    if (!s.empty()) s += " ";
    s += TitleOf(b);
    if (PDBookmarkHasChildren(b)) s += std::string(PDBookmarkIsOpen(b) ? "" : "-") + "[" + Shape(b) + "]";
  }
  return s;
}

using qvtools_test::gMouse;
using qvtools_test::MousePosition;
using qvtools_test::StillDown;

// The platform's single-line editor as far as the pane uses it: text,
// attributes, the change procedure called for every keystroke, and the
// length limit.
struct Editor {
  std::string text;
  QSInt32 limit = -1;
  void(QSCALL *change)(QVView, void *) = nullptr;
  void *clientData = nullptr;
  bool readOnly = false;
  std::vector<QSInt32> attributes;
};
struct EditorArgs {
  QSInt32 reserved;
  QSInt16 multiLine;
  QSInt16 readOnly;
};
Editor *EditorOf(QVView v) { return static_cast<Editor *>(QVViewGetClientData(v)); }
const QVViewClass gEditorClass = [] {
  QVViewClass c{};
  c.name = "QVTextEdit";
  c.Create = [](QVView, void *data) -> void * {
    auto *e = new Editor;
    e->readOnly = data && static_cast<EditorArgs *>(data)->readOnly;
    return e;
  };
  c.Destroy = [](QVView v) { delete EditorOf(v); };
  c.SetAttribute = [](QVView v, QSInt32 a, QVAttrValue value) {
    Editor *e = EditorOf(v);
    e->attributes.push_back(a);
    if (a == 0) e->text = value ? reinterpret_cast<const char *>(value) : "";
    if (a == 6) e->change = reinterpret_cast<void(QSCALL *)(QVView, void *)>(value);
    if (a == 7) e->clientData = reinterpret_cast<void *>(value);
    if (a == 12) e->limit = (QSInt32)value;
  };
  c.GetAttribute = [](QVView v, QSInt32 a) -> QVAttrValue {
    if (a != 0) return 0;
    const std::string &t = EditorOf(v)->text;
    char *copy = static_cast<char *>(QSMemAlloc((QSUns32)t.size() + 1));
    std::memcpy(copy, t.c_str(), t.size() + 1);
    return reinterpret_cast<QVAttrValue>(copy);
  };
  return c;
}();

// Keys typed into the editor, as the control takes them.
void Type(QVView view, const std::string &keys) {
  Editor *e = EditorOf(view);
  for (char k : keys) {
    if (e->readOnly || (e->limit >= 0 && (QSInt32)e->text.size() >= e->limit)) continue;
    e->text += k;
    if (e->change) e->change(view, e->clientData);
  }
}

QSUns32 gMs = 100000;
QSUns32 gStep = 0;
QSUns32 QSCALL Clock(void) { return gMs += gStep; }

class BookmarkPane : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  QVView view = nullptr;
  QVBookmarkPane pane = nullptr;
  QSMillisecondProc oldClock = nullptr;

  void SetUp() override {
    ToolsApp::SetUp();
    fake.sys.MouseStillDown = StillDown;
    for (QVViewPlatProcs &kind : fake.viewKinds) kind.GetMousePosition = MousePosition;
    fake.uiFontSize = 10;
    gMouse = {};
    gStep = 0;
    oldClock = QSSetMillisecondProc(Clock);
    QVViewRegisterClass(&gEditorClass);
  }
  void TearDown() override {
    if (view) QVViewDestroy(view);
    QSSetMillisecondProc(oldClock);
    ToolsApp::TearDown();
  }

  void OpenPane(const std::vector<Node> &items, QSInt32 height = 200, bool noChanges = false) {
    doc = Open("outline.pdf", OutlineFile(items), noChanges);
    ASSERT_NE(doc, nullptr);
    QVView parent = QVPageViewGetView(QVDocGetPageView(doc));
    ASSERT_NE(parent, nullptr);
    const QVLongRect frame{0, 0, 300, height};
    view = QVViewNewByClassName("QVBookmarkView", doc, &frame, parent);
    ASSERT_NE(view, nullptr);
    pane = QVDocGetBookmarkPaneRec(doc);
    ASSERT_NE(pane, nullptr);
  }

  PDBookmark Row(QSInt32 r) { return QVBookmarkPaneGetRowBookmark(pane, r); }
  std::string RowTitle(QSInt32 r) { return TitleOf(Row(r)); }
  QSInt32 Rows() { return PDBookmarkGetCount(pane->root); }
  // The titles of the marked bookmarks in display order.
  std::string MarkedRows() {
    std::string s;
    for (QSInt32 r = 0; r < Rows(); r++)
      if (LymObjHasMark(Row(r))) s += (s.empty() ? "" : " ") + RowTitle(r);
    return s;
  }
  std::string Outline() { return Shape(pane->root); }

  // A click at the row's part: 't' triangle, 'i' icon, 'x' text, 'g' the gap.
  void Click(QSInt32 row, char part, bool shift = false, QSInt16 clicks = 1) {
    const QSInt32 h = pane->rowHeight, depth = PDBookmarkGetDepth(Row(row));
    const QSInt32 y = row * h + 4 + h / 2;
    QSInt32 x = part == 't' ? h / 2 : part == 'i' ? (depth + 1) * h + h / 2 : part == 'g' ? h + h / 2 : 500;
    if (part == 'g') {
      ASSERT_GT(depth, 0);
    }
    QVBookmarkPaneMouseDown(pane, x, y, shift, clicks);
  }
};

TEST_F(BookmarkPane, RowsMetricsGeometryAndLayout) {
  OpenPane(kOutline, 105);
  EXPECT_EQ(pane->rowHeight, 15);
  EXPECT_EQ(pane->ascent, 12);
  EXPECT_EQ(pane->emSize, 10);
  EXPECT_EQ(pane->iconWidth, 7);
  ASSERT_EQ(Rows(), 7);
  const char *titles[] = {"A", "A1", "A1a", "A2", "B", "C", "D"};
  for (QSInt32 r = 0; r < 7; r++) EXPECT_EQ(RowTitle(r), titles[r]) << r;
  EXPECT_FALSE(PDBookmarkIsValid(Row(7)));
  // Lookups stepping from an anchor agree with walks from the root.
  for (QSInt32 a : {0, 2, 5, 6})
    for (QSInt32 r = 0; r < 8; r++) {
      pane->anchorRow = a;
      pane->anchorBookmark = PDDocGetVisibleBookmark(QVDocGetPDDoc(doc), a);
      EXPECT_TRUE(LymObjEqual(Row(r), PDDocGetVisibleBookmark(QVDocGetPDDoc(doc), r))) << a << " " << r;
    }
  pane->anchorRow = -1;

  struct Case {
    QSInt32 row;
    QVLongRect triangle, icon, text;
  } cases[] = {
      {0, {0, 4, 15, 19}, {15, 4, 30, 19}, {30, 4, 10000, 19}},
      {2, {0, 34, 0, 49}, {45, 34, 60, 49}, {60, 34, 10000, 49}},  // depth 2, no children
      {4, {0, 64, 15, 79}, {15, 64, 30, 79}, {30, 64, 10000, 79}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    QVLongRect t, i, x;
    QVBookmarkPaneGetRowRects(pane, Row(c.row), c.row, &t, &i, &x);
    EXPECT_EQ(qvtest::Text(t), qvtest::Text(c.triangle));
    EXPECT_EQ(qvtest::Text(i), qvtest::Text(c.icon));
    EXPECT_EQ(qvtest::Text(x), qvtest::Text(c.text));
  }

  // 105 mod 15 is 0: one more row of margin; 100 gives 10.
  for (auto [height, margin] : {std::pair{105, 15}, {100, 10}, {112, 22}}) {
    SCOPED_TRACE(height);
    QVViewResize(view, 300, (QSInt16)height, 1);
    QVBookmarkPaneLayout(pane);
    EXPECT_EQ(pane->bottomMargin, margin);
    QVLongRect content;
    QVViewGetContentRect(view, &content);
    EXPECT_EQ(content.bottom, 7 * 15 + margin);
    EXPECT_EQ(content.right, 400);
  }
}

// Closing the document with a selection and a title edit open takes the pane
// down with its views; a pane made for no document draws white.
TEST_F(BookmarkPane, ClosingTheDocumentTakesThePaneDown) {
  OpenPane(kOutline);
  Click(5, 'i');
  Click(6, 'i', true);
  Click(2, 'i');
  Click(2, 'x');
  ASSERT_NE(pane->titleEdit, nullptr);
  EXPECT_TRUE(QVDocClose(doc, 1));
  view = nullptr;
  doc = nullptr;
  const QVLongRect frame{0, 0, 100, 100};
  QVView lone = QVViewNewByClassName("QVBookmarkView", nullptr, &frame, nullptr);
  ASSERT_NE(lone, nullptr);
  EXPECT_TRUE(QVViewCallDraw(lone, &frame, nullptr, 1));
  QVViewDestroy(lone);
}

// Damaged outlines: the pane draws what it can reach, and clicks, drags and
// the cursor neither crash nor hang.
TEST_F(BookmarkPane, DamagedOutlinesAreShownAsFarAsTheyGo) {
  struct Case {
    const char *name;
    std::string root, a, b;
    size_t drawnAtMost;
  } cases[] = {
      {"Next loops back", "<< /First 10 0 R /Last 11 0 R /Count 2 >>", "<< /Title (A) /Parent 4 0 R /Next 11 0 R >>",
       "<< /Title (B) /Parent 4 0 R /Prev 10 0 R /Next 10 0 R >>", 3},
      {"Count above the items", "<< /First 10 0 R /Last 11 0 R /Count 9 >>",
       "<< /Title (A) /Parent 4 0 R /Next 11 0 R >>", "<< /Title (B) /Parent 4 0 R /Prev 10 0 R >>", 2},
      {"a child that is its own parent", "<< /First 10 0 R /Last 10 0 R /Count 3 >>",
       "<< /Title (A) /Parent 4 0 R /First 10 0 R /Last 10 0 R /Count 2 >>", "<< /Title (B) >>", 4},
      {"First is not a dictionary", "<< /First 7 /Count 1 >>", "<< /Title (A) >>", "<< /Title (B) >>", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    b.Add(4, c.root);
    b.Add(10, c.a);
    b.Add(11, c.b);
    doc = Open("damaged.pdf", b.Build());
    ASSERT_NE(doc, nullptr);
    const QVLongRect frame{0, 0, 300, 200};
    view = QVViewNewByClassName("QVBookmarkView", doc, &frame, QVPageViewGetView(QVDocGetPageView(doc)));
    ASSERT_NE(view, nullptr);
    pane = QVDocGetBookmarkPaneRec(doc);
    ASSERT_NE(pane, nullptr);
    fake.calls.clear();
    (void)QVViewCallDraw(view, &frame, nullptr, 0);
    EXPECT_LE(fake.CallsTo("Port.DrawText").size(), c.drawnAtMost);
    for (QSInt32 row = 0; row < 4; row++)
      for (QSInt32 x : {5, 20, 40, 200}) {
        const QSInt32 y = row * 15 + 10;
        QVBookmarkPaneAdjustCursor(pane, x, y);
        gMouse = {};
        gMouse.points = {{x, y}, {x, 2}, {35, 30}};
        QVBookmarkPaneMouseDown(pane, x, y, 0, 1);
        QVBookmarkPaneMouseDown(pane, x, y, 1, 1);
      }
    QVDocClearSelection(doc, 1);
    QVViewDestroy(view);
    view = nullptr;
    QVDocClose(doc, 1);
  }
}

// The cursor over each part of a row, with and without the right to change
// the document, and whether the status text goes back to the idle one.
TEST_F(BookmarkPane, CursorFollowsThePartOfTheRow) {
  struct Case {
    bool noChanges;
    QSInt32 row;
    QSInt32 x;
    QSInt32 cursor;
    bool idleStatus;
  } cases[] = {
      {false, 0, 7, 0, false},       // triangle
      {false, 1, 20, 0, true},       // the indentation
      {false, 5, 20, 0, false},      // icon
      {true, 5, 20, 1100, false},    // icon without the right to change
      {false, 5, 200, 1, false},     // title of the selected row
      {false, 6, 200, 1100, false},  // title of an unselected row
      {true, 5, 200, 1100, false},   // title without the right to change
      {false, 9, 200, 0, true},      // below the rows
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.x) + (c.noChanges ? " read-only" : ""));
    OpenPane(kOutline, 200, c.noChanges);
    LymObjSetMark(Row(5), 1);  // selected without the clicks a read-only document refuses
    fake.calls.clear();
    QVBookmarkPaneAdjustCursor(pane, c.x, c.row * 15 + 10);
    const std::vector<std::string> cursors = fake.CallsTo("Sys.GetStandardCursor");
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_EQ(cursors[0], "Sys.GetStandardCursor(" + std::to_string(c.cursor) + ")");
    const std::vector<std::string> status = fake.CallsTo("Shell.SetStatusText");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), c.idleStatus ? "Shell.SetStatusText(null)" : "Shell.SetStatusText(\"\")");
    LymObjSetMark(Row(5), 0);
    QVViewDestroy(view);
    view = nullptr;
    QVDocClose(doc, 1);
  }
}

// Rows of a selected bookmark and its visible descendants are drawn
// highlighted: their icon box widened to the right edge is inverted.
TEST_F(BookmarkPane, SelectedSubtreesAreDrawnHighlighted) {
  OpenPane(kOutline);
  Click(0, 'i');
  Click(6, 'i', true);
  fake.calls.clear();
  const QVLongRect all{0, 0, 300, 200};
  EXPECT_TRUE(QVViewCallDraw(view, &all, nullptr, 0));
  std::vector<std::string> highlighted;
  for (const std::string &call : fake.CallsTo("Port.FillRect"))
    if (call.find(",10000,") != std::string::npos) highlighted.push_back(call.substr(call.rfind('(')));
  EXPECT_EQ(highlighted, (std::vector<std::string>{"(15,4,10000,19))", "(30,19,10000,34))", "(45,34,10000,49))",
                                                   "(30,49,10000,64))", "(15,94,10000,109))"}));
}

TEST_F(BookmarkPane, EmptyOutlineHasOnlyTheMarginAndTheArrow) {
  OpenPane({}, 100);
  EXPECT_EQ(Rows(), 0);
  QVLongRect content;
  QVViewGetContentRect(view, &content);
  EXPECT_EQ(content.bottom, 10);
  fake.calls.clear();
  const QVLongRect all{0, 0, 300, 100};
  EXPECT_TRUE(QVViewCallDraw(view, &all, nullptr, 0));
  EXPECT_TRUE(fake.CallsTo("Port.DrawText").empty());
  fake.calls.clear();
  QVBookmarkPaneAdjustCursor(pane, 40, 10);
  ASSERT_EQ(fake.CallsTo("Sys.GetStandardCursor").size(), 1u);
  EXPECT_EQ(fake.CallsTo("Sys.GetStandardCursor")[0], "Sys.GetStandardCursor(0)");
}

// Outlines are one-pixel lines up to size 17 and doubled from 18; a row
// without children draws no triangle.
TEST_F(BookmarkPane, DrawsRowsWithLineWidthFromTheFontSize) {
  struct Case {
    QSInt32 size;
    size_t polygonsPerRowWithChildren, polygonsPerLeafRow, linesPerRow;
  } cases[] = {{17, 2, 1, 2}, {18, 4, 2, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    fake.uiFontSize = c.size;
    OpenPane({{"P", -1, true}, {"Q", 0, false}});
    fake.calls.clear();
    QVPort port = QVViewAcquirePort(view);
    QVBookmarkPaneDrawRow(pane, Row(0), 0, port);
    EXPECT_EQ(fake.CallsTo("Port.FramePolygon").size(), c.polygonsPerRowWithChildren);
    EXPECT_EQ(fake.CallsTo("Port.DrawLine").size(), c.linesPerRow);
    fake.calls.clear();
    QVBookmarkPaneDrawRow(pane, Row(1), 1, port);
    QVViewReleasePort(view, port);
    EXPECT_EQ(fake.CallsTo("Port.FramePolygon").size(), c.polygonsPerLeafRow);
    ASSERT_EQ(fake.CallsTo("Port.DrawText").size(), 1u);
    EXPECT_NE(fake.CallsTo("Port.DrawText")[0].find("\"Q\""), std::string::npos);
    QVViewDestroy(view);
    view = nullptr;
    QVDocClose(doc, 1);
  }
}

// With a clock that moves on at every reading, a pass ends before all rows
// are drawn; later steps go on where it stopped, and every row is drawn
// once.
TEST_F(BookmarkPane, DrawsInTimeSlices) {
  std::vector<Node> many;
  for (int i = 0; i < 40; i++) many.push_back({"R" + std::to_string(i), -1, false});
  OpenPane(many, 700);
  const QVLongRect all{0, 0, 300, 700};
  fake.calls.clear();
  gStep = 16 * 3;  // three ticks a reading
  EXPECT_FALSE(QVViewCallDraw(view, &all, nullptr, 1));
  const QSInt32 first = pane->nextRowToDraw;
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 40);
  for (int i = 0; i < 40 && !QVViewCallDraw(view, &all, nullptr, 2); i++) {
  }
  EXPECT_EQ(pane->nextRowToDraw, 40);
  std::vector<std::string> texts = fake.CallsTo("Port.DrawText");
  ASSERT_EQ(texts.size(), 40u);
  for (int i = 0; i < 40; i++) EXPECT_NE(texts[i].find("\"R" + std::to_string(i) + "\""), std::string::npos) << i;
  // Drawing everything at once ignores the clock.
  fake.calls.clear();
  EXPECT_TRUE(QVViewCallDraw(view, &all, nullptr, 0));
  EXPECT_EQ(fake.CallsTo("Port.DrawText").size(), 40u);
}

// Changes made elsewhere relayout the pane; changes made by the pane itself
// (busy) only drop the anchor; other documents' changes are ignored.
TEST_F(BookmarkPane, FollowsOutlineChangesUnlessBusyOrElsewhere) {
  OpenPane(kOutline, 100);
  QVDoc other = Open("other.pdf", OutlineFile({{"X", -1, false}}));
  ASSERT_NE(other, nullptr);
  auto contentBottom = [&] {
    QVLongRect c;
    QVViewGetContentRect(view, &c);
    return c.bottom;
  };
  const QSInt32 before = contentBottom();
  pane->anchorBookmark = PDDocGetVisibleBookmark(QVDocGetPDDoc(doc), 3);
  pane->anchorRow = 3;
  PDBookmarkAddNewChild(PDDocGetBookmarkRoot(QVDocGetPDDoc(other)), "Y");
  EXPECT_EQ(pane->anchorRow, 3);
  EXPECT_EQ(contentBottom(), before);

  pane->busyCount = 1;
  PDBookmarkAddNewSibling(Row(6), "E");
  EXPECT_EQ(pane->anchorRow, -1);
  EXPECT_EQ(contentBottom(), before);
  pane->busyCount = 0;

  pane->anchorBookmark = PDDocGetVisibleBookmark(QVDocGetPDDoc(doc), 3);
  pane->anchorRow = 3;
  PDBookmarkAddNewSibling(Row(7), "F");
  EXPECT_EQ(pane->anchorRow, -1);
  EXPECT_EQ(contentBottom(), before + 2 * 15);
}

// Clicks in sequence with the marks they leave (display order).
TEST_F(BookmarkPane, ClickAndShiftRules) {
  OpenPane(kOutline);
  struct Step {
    QSInt32 row;
    char part;
    bool shift;
    const char *marked;
    QSInt32 count;
  } steps[] = {
      {3, 'i', false, "A2", 1},    {5, 'i', false, "C", 1},  // a plain click replaces
      {6, 'i', true, "C D", 2},                              // Shift adds
      {5, 'i', false, "C D", 2},                             // a plain click on a selected row keeps all
      {1, 'i', true, "A1 C D", 3},                           // Shift adds a parent of an unselected child
      {2, 'i', true, "A1 C D", 3},                           // Shift inside a selected subtree does nothing
      {0, 'i', true, "A C D", 3},                            // Shift on the parent unmarks its selected child
      {0, 'i', true, "C D", 2},                              // Shift on a selected one unselects it
      {1, 'g', false, "", 0},                                // the indentation clears
      {4, 'i', false, "B", 1},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(std::to_string(s.row) + s.part);
    Click(s.row, s.part, s.shift);
    EXPECT_EQ(MarkedRows(), s.marked);
    EXPECT_EQ(pane->selectedCount, s.count);
    EXPECT_EQ(QVDocGetSelectionType(doc), s.count ? 322 : (QSAtom)-1);
  }
  // Below the last row.
  QVBookmarkPaneMouseDown(pane, 40, 400, 0, 1);
  EXPECT_EQ(MarkedRows(), "");
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
  // Unselecting the last one clears the document's selection.
  Click(5, 'i');
  Click(5, 'i', true);
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
  EXPECT_EQ(pane->selectedCount, 0);
}

int gPerformed;
void QSCALL CountPerform(void *, QSUns32, QSUns32, void *) { gPerformed++; }

// Actions run from a double click on the icon, from any icon click without
// the right to change the document, and from the title of an unselected
// row when the button is let go over the row.
TEST_F(BookmarkPane, ClicksPerformTheBookmarksAction) {
  QSNotifierRegister(QSNotifQVDocBeforePerformAction, QSExtGetHost(), (void *)CountPerform, nullptr);
  auto unregister = QSScopeExit(
      [] { QSNotifierUnregister(QSNotifQVDocBeforePerformAction, QSExtGetHost(), (void *)CountPerform, nullptr); });
  struct Case {
    bool noChanges;
    char part;
    QSInt16 clicks;
    int releaseY;  // where the button is let go (content y)
    int performed;
    const char *marked;
  } cases[] = {
      {false, 'i', 1, 80, 0, "C"},  // a single click selects
      {false, 'i', 2, 80, 1, ""},   // a double click performs
      {false, 'x', 1, 80, 1, ""},   // the title of an unselected row
      {false, 'x', 1, 20, 0, ""},   // let go over another row
      {true, 'i', 1, 80, 1, ""},    // no right to change: a single click performs
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, c.part) + std::to_string(c.clicks) + (c.noChanges ? " read-only" : ""));
    OpenPane(kOutline, 200, c.noChanges);
    gPerformed = 0;
    gMouse = {};
    gMouse.points = {{40, c.releaseY}};
    Click(5, c.part, false, c.clicks);
    EXPECT_EQ(gPerformed, c.performed);
    EXPECT_EQ(MarkedRows(), c.marked);
    QVViewDestroy(view);
    view = nullptr;
    QVDocClose(doc, 1);
  }
}

TEST_F(BookmarkPane, CollapsingClearsASelectionBelowAndEndsATitleEdit) {
  OpenPane(kOutline);
  Click(3, 'i');  // A2 inside A
  Click(0, 't');
  EXPECT_EQ(MarkedRows(), "");
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
  EXPECT_EQ(Outline(), "A-[A1[A1a] A2] B-[B1] C D");
  EXPECT_EQ(Rows(), 4);
  Click(0, 't');
  EXPECT_EQ(Rows(), 7);
  // Collapsing a selected bookmark keeps it selected.
  Click(1, 'i');
  Click(1, 't');
  EXPECT_EQ(MarkedRows(), "A1");
  // During a title edit.
  Click(1, 'x');
  EXPECT_EQ(QVDocGetSelectionType(doc), 323);
  Click(0, 't');
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
  EXPECT_EQ(pane->editRow, -1);
}

// Delete asks question 242 unless SkipDeleteWarnings; a bookmark goes with
// its subtree.
TEST_F(BookmarkPane, DeleteAsksThenRemovesSubtrees) {
  OpenPane(kOutline);
  Click(1, 'i');
  Click(5, 'i', true);
  fake.answers["Alert.AlertBox"] = 0;
  fake.calls.clear();
  QVDocDeleteSelection(doc);
  EXPECT_FALSE(fake.CallsTo("Alert.AlertBox").empty());
  EXPECT_EQ(Outline(), "A[A1[A1a] A2] B-[B1] C D");
  fake.answers["Alert.AlertBox"] = 1;
  QVDocDeleteSelection(doc);
  EXPECT_EQ(Outline(), "A[A2] B-[B1] D");
  EXPECT_EQ(pane->selectedCount, 0);
  QVLongRect content;
  QVViewGetContentRect(view, &content);
  EXPECT_EQ(content.bottom, 4 * 15 + pane->bottomMargin);
}

TEST_F(BookmarkPane, EnumeratesMarkedBookmarksInDisplayOrder) {
  OpenPane(kOutline);
  Click(6, 'i');
  Click(0, 'i', true);
  Click(4, 'i', true);
  std::vector<std::string> seen;
  QVDocEnumSelection(
      doc,
      [](QVDoc, void *data, void *item) {
        static_cast<std::vector<std::string> *>(data)->push_back(TitleOf(*static_cast<PDBookmark *>(item)));
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "D"}));
  // Properties wants exactly one bookmark without visible children.
  auto canProperties = [&] {
    QVSelectionServer server = QVDocGetSelectionServer(doc);
    return server && server->CanProperties && server->CanProperties(doc, QVDocGetSelection(doc));
  };
  EXPECT_FALSE(canProperties());
  Click(5, 'i');
  EXPECT_TRUE(canProperties());
  Click(0, 'i');
  EXPECT_FALSE(canProperties());
  // Not while a title is edited.
  Click(0, 'x');
  EXPECT_EQ(QVDocGetSelectionType(doc), 323);
  EXPECT_FALSE(canProperties());
}

// Every keystroke is written into the title; the editor holds at most 128
// characters; without the right to change the document it is read-only.
TEST_F(BookmarkPane, TitleEditCommitsEachKeystroke) {
  OpenPane(kOutline);
  Click(5, 'i');
  Click(5, 'x');
  ASSERT_NE(pane->titleEdit, nullptr);
  EXPECT_EQ(QVDocGetSelectionType(doc), 323);
  EXPECT_EQ(QVDocGetCommandTargetView(doc), pane->titleEdit);
  Editor *e = EditorOf(pane->titleEdit);
  EXPECT_EQ(e->text, "C");
  EXPECT_EQ(e->limit, 128);
  EXPECT_FALSE(e->readOnly);
  Type(pane->titleEdit, "at");
  EXPECT_EQ(TitleOf(Row(5)), "Cat");
  Type(pane->titleEdit, std::string(200, 'x'));
  EXPECT_EQ(TitleOf(Row(5)).size(), 128u);
  // Clicking elsewhere ends the edit and keeps the typed title.
  Click(6, 'i');
  EXPECT_EQ(QVDocGetSelectionType(doc), 322);
  EXPECT_EQ(pane->editRow, -1);
  EXPECT_EQ(TitleOf(Row(5)).substr(0, 5), "Catxx");
  EXPECT_FALSE(QVViewIsShown(pane->titleEdit));
}

TEST_F(BookmarkPane, TitleEditorIsReadOnlyWithoutTheRightToChange) {
  OpenPane(kOutline, 200, true);
  // Without the right, icon clicks do not select; open the editor directly.
  QVLongRect text;
  QVBookmarkPaneGetRowRects(pane, Row(5), 5, nullptr, nullptr, &text);
  QVBookmarkPaneBeginTitleEdit(pane, 5, Row(5), &text);
  ASSERT_NE(pane->titleEdit, nullptr);
  EXPECT_TRUE(EditorOf(pane->titleEdit)->readOnly);
  Type(pane->titleEdit, "zz");
  EXPECT_EQ(TitleOf(Row(5)), "C");
}

TEST_F(BookmarkPane, NewBookmarksLandAfterTheSelectionOrAtTheEnd) {
  struct Case {
    std::vector<Node> outline;
    QSInt32 selectRow;  // -1 none
    const char *shape;
    QSInt32 editRow;
  } cases[] = {
      {kOutline, -1, "A[A1[A1a] A2] B-[B1] C D N", 7},
      {{{"A", -1, true}, {"A1", 0, false}, {"A2", 0, false}, {"A3", 0, false}}, -1, "A[A1 A2 A3 N]", 4},
      {kOutline, 0, "A[A1[A1a] A2] N B-[B1] C D", 4},  // after A's three visible children
      {kOutline, 4, "A[A1[A1a] A2] B-[B1] N C D", 5},
      {{}, -1, "N", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shape);
    OpenPane(c.outline);
    if (c.selectRow >= 0) Click(c.selectRow, 'i');
    PDBookmark made = QVBookmarkPaneInsertBookmark(pane, "N", LymObjGetNull());
    ASSERT_TRUE(PDBookmarkIsValid(made));
    EXPECT_EQ(Outline(), c.shape);
    EXPECT_EQ(pane->editRow, c.editRow);
    EXPECT_TRUE(LymObjEqual(Row(c.editRow), made));
    EXPECT_EQ(QVDocGetSelectionType(doc), 323);
    QVViewDestroy(view);
    view = nullptr;
    QVDocClose(doc, 1);
  }
}

// An accepted action edit: the bookmark's action changes, its type is
// remembered for new bookmarks, and a go-to action's fit (and for "XYZ"
// whether it inherits the zoom) becomes the default for new destinations.
TEST_F(BookmarkPane, AcceptedActionEditsSetTheDefaultsForNewBookmarks) {
  OpenPane({{"FitH", -1, false, 0, "/A << /S /GoTo /D [3 0 R /FitH 100] >>"},
            {"XYZ0", -1, false, 0, "/A << /S /GoTo /D [3 0 R /XYZ 0 0 0] >>"},
            {"XYZ2", -1, false, 0, "/A << /S /GoTo /D [3 0 R /XYZ 0 0 2] >>"},
            {"XYZnull", -1, false, 0, "/A << /S /GoTo /D [3 0 R /XYZ 0 0 null] >>"},
            {"Named", -1, false, 0, "/A << /S /GoTo /D /there >>"},
            {"Remote", -1, false, 0, "/A << /S /GoToR /F (x.pdf) /D [0 /FitV 5] >>"},
            {"URI", -1, false, 0, "/A << /S /URI /URI (http://localhost/) >>"},
            {"Target", -1, false}});
  EXPECT_EQ(QVBookmarkGetRememberedActionType(), 280);
  struct Case {
    QSInt32 fromRow;  // -1: the null object
    const char *fit;
    QSInt32 inherit;
    QSAtom type;
  } cases[] = {
      {0, "FitH", 1, 280},  // preference 34 left as it was
      {1, "XYZ", 1, 280},   {2, "XYZ", 0, 280},  {3, "XYZ", 1, 280},
      {4, "FitBH", 1, 280}, {5, "FitV", 1, 280}, {6, "FitV", 1, QSAtomFromString("URI")},
      {-1, "FitV", 1, 12},
  };
  QVAppSetPreference(qvpDefaultInheritZoom, 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fromRow);
    const LymObj action = c.fromRow >= 0 ? PDBookmarkGetAction(Row(c.fromRow)) : LymObjGetNull();
    QVBookmarkPaneApplyAction(doc, Row(7), action);
    EXPECT_TRUE(LymObjEqual(PDBookmarkGetAction(Row(7)), action));
    EXPECT_STREQ(reinterpret_cast<const char *>(QVAppGetPreference(qvpDefaultFitType)), c.fit);
    EXPECT_EQ(QVAppGetPreference(qvpDefaultInheritZoom), c.inherit);
    EXPECT_EQ(QVBookmarkGetRememberedActionType(), c.type);
  }
  // The pane closed while the dialog stayed open: nothing changes.
  const LymObj fitH = PDBookmarkGetAction(Row(0));
  PDBookmark target = Row(7);
  QVViewDestroy(view);
  view = nullptr;
  QVBookmarkPaneApplyAction(doc, target, fitH);
  EXPECT_FALSE(PDActionIsValid(PDBookmarkGetAction(target)));
  EXPECT_STREQ(reinterpret_cast<const char *>(QVAppGetPreference(qvpDefaultFitType)), "FitV");
  EXPECT_EQ(QVBookmarkGetRememberedActionType(), 12);
}

QVBookmarkPropsEdit *gRecord;
QSInt16 gDialogAnswer;
QSInt16 QSCALL KeepRecord(QVDoc, void *record) {
  gRecord = gDialogAnswer == 0 ? static_cast<QVBookmarkPropsEdit *>(record) : nullptr;
  return gDialogAnswer;
}

// The properties dialog opens on the one selected bookmark (an open title
// edit first becomes that selection); its end applies a changed action
// only when accepted, frees the record and its chained requests, and lets
// title edits and icon selection work again.
TEST_F(BookmarkPane, PropertiesDialogEditsTheSelectedBookmarksAction) {
  OpenPane({{"Named", -1, false, 0, "/A << /S /GoTo /D /there >>"},
            {"FitH", -1, false, 0, "/A << /S /GoTo /D [3 0 R /FitH 100] >>"},
            {"A", -1, true},
            {"A1", 2, false},
            {"Z", -1, false}});
  fake.dialog.BookmarkProperties = KeepRecord;
  const LymObj named = PDBookmarkGetAction(Row(0)), fitH = PDBookmarkGetAction(Row(1));
  // An open bookmark showing children, and two bookmarks, offer no properties.
  Click(2, 'i');
  EXPECT_FALSE(QVDocCanDoSelectionProperties(doc));
  Click(4, 'i', true);
  EXPECT_FALSE(QVDocCanDoSelectionProperties(doc));
  Click(1, 'i');
  EXPECT_TRUE(QVDocCanDoSelectionProperties(doc));
  struct Case {
    QSInt16 answer;  // what the dialog answers
    bool accept, changed, chain;
    bool applied;
  } cases[] = {
      {0, false, true, true, false},
      {0, true, false, false, false},
      {0, true, true, true, true},
      {3, false, false, false, false},  // no dialog on this platform
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.answer) + (c.accept ? " accepted" : " cancelled") + (c.changed ? " changed" : ""));
    PDBookmarkSetAction(Row(0), named);
    Click(0, 'x');
    Click(0, 'i');
    // A title edit is open (the document offers no properties then); the
    // procedure turns it into the selected bookmark.
    Click(0, 'x');
    ASSERT_EQ(QVDocGetSelectionType(doc), 323);
    EXPECT_FALSE(QVDocCanDoSelectionProperties(doc));
    gRecord = nullptr;
    gDialogAnswer = c.answer;
    QVDocGetSelectionServer(doc)->Properties(doc, pane);
    EXPECT_EQ(QVDocGetSelectionType(doc), 322);
    EXPECT_EQ(MarkedRows(), "Named");
    EXPECT_EQ(pane->editRow, -1);
    EXPECT_EQ(QVBookmarkPropertiesEditInProgress(), c.answer == 0);
    if (c.answer != 0) continue;
    ASSERT_NE(gRecord, nullptr);
    EXPECT_EQ(gRecord->doc, doc);
    EXPECT_TRUE(LymObjEqual(gRecord->bookmark, Row(0)));
    EXPECT_EQ(gRecord->request.kind, QVActionRequestKindAction);
    EXPECT_EQ(gRecord->request.doc, doc);
    EXPECT_TRUE(LymObjEqual(gRecord->request.initialAction, named));
    // While it is open: no second dialog, no title edit, no icon selection.
    QVAppSetModelessEditWindow(reinterpret_cast<QVPlatWindow>(&gRecord));
    EXPECT_FALSE(QVDocCanDoSelectionProperties(doc));
    Click(0, 'x');
    EXPECT_EQ(pane->editRow, -1);
    Click(4, 'i');
    EXPECT_EQ(MarkedRows(), "Named");
    // The dialog's doing: a new action, maybe further requests.
    gRecord->request.changed = c.changed;
    gRecord->request.currentAction = fitH;
    if (c.chain) gRecord->request.next = static_cast<QVActionRequest *>(QSMemCalloc(1, sizeof(QVActionRequest)));
    // The dialog ends through the procedures the tools registered.
    const QVEditDialogProcs *procs = QVAppGetEditDialogProcs();
    ASSERT_TRUE(procs && procs->EndBookmarkEdit);
    procs->EndBookmarkEdit(doc, &gRecord->request, c.accept);
    EXPECT_FALSE(QVBookmarkPropertiesEditInProgress());
    EXPECT_EQ(QVAppGetModelessEditWindow(), nullptr);
    EXPECT_TRUE(LymObjEqual(PDBookmarkGetAction(Row(0)), c.applied ? fitH : named));
    if (c.applied) {
      EXPECT_STREQ(reinterpret_cast<const char *>(QVAppGetPreference(qvpDefaultFitType)), "FitH");
    }
    Click(4, 'i');
    EXPECT_EQ(MarkedRows(), "Z");
  }
  // The answers of the end itself; a missing record only ends the edit.
  EXPECT_EQ(QVBookmarkEndPropertiesEdit(doc, nullptr, 1), 0);
  EXPECT_EQ(QVBookmarkEndPropertiesEdit(doc, nullptr, 0), 1);
}

// Opening the dialog in one document ends the bookmark selections of the
// others.
TEST_F(BookmarkPane, PropertiesClearOtherDocumentsBookmarkSelections) {
  fake.dialog.BookmarkProperties = KeepRecord;
  gDialogAnswer = 0;
  QVDoc other = Open("other.pdf", OutlineFile(kOutline));
  ASSERT_NE(other, nullptr);
  const QVLongRect frame{0, 0, 300, 200};
  QVView otherView = QVViewNewByClassName("QVBookmarkView", other, &frame, QVPageViewGetView(QVDocGetPageView(other)));
  ASSERT_NE(otherView, nullptr);
  auto dropOther = QSScopeExit([&] { QVViewDestroy(otherView); });
  QVBookmarkPane otherPane = QVDocGetBookmarkPaneRec(other);
  const QSInt32 h = otherPane->rowHeight;
  QVBookmarkPaneMouseDown(otherPane, h + h / 2, 6 * h + 4 + h / 2, 0, 1);
  ASSERT_EQ(QVDocGetSelectionType(other), 322);
  OpenPane(kOutline);
  Click(6, 'i');
  gRecord = nullptr;
  QVDocDoSelectionProperties(doc);
  ASSERT_NE(gRecord, nullptr);
  EXPECT_EQ(QVDocGetSelectionType(other), (QSAtom)-1);
  EXPECT_EQ(QVDocGetSelectionType(doc), 322);
  // The bookmark under edit stays highlighted without a selection until the
  // dialog ends.
  QVDocClearSelection(doc, 1);
  auto highlighted = [&] {
    fake.calls.clear();
    const QVLongRect all{0, 0, 300, 200};
    EXPECT_TRUE(QVViewCallDraw(view, &all, nullptr, 0));
    std::string rows;
    for (const std::string &call : fake.CallsTo("Port.FillRect"))
      if (call.find(",10000,") != std::string::npos) rows += call.substr(call.rfind('('));
    return rows;
  };
  EXPECT_EQ(highlighted(), "(15,94,10000,109))");
  EXPECT_EQ(QVBookmarkEndPropertiesEdit(doc, gRecord, 0), 1);
  EXPECT_EQ(highlighted(), "");
}

int gNewActions;
void QSCALL CountNewAction(void *, LymObj, QVDoc) { gNewActions++; }

// New bookmarks get an action of the type last chosen in the dialog: none
// for "null", a go-to of the current view for go-to types and types
// without a choosable handler, else a new action its handler fills in.
TEST_F(BookmarkPane, NewBookmarksTakeTheRememberedActionType) {
  QVActionHandlerProcsRec custom{};
  custom.size = sizeof custom;
  custom.Perform = [](void *, LymObj, QVDoc) {};
  custom.NewAction = CountNewAction;
  QVAppRegisterActionHandler(&custom, nullptr, "Custom", "Custom");
  const std::vector<Node> outline = {{"G", -1, false, 0, "/A << /S /GoTo /D [3 0 R /XYZ 0 0 0] >>"},
                                     {"U", -1, false, 0, "/A << /S /URI /URI (http://localhost/) >>"},
                                     {"K", -1, false, 0, "/A << /S /Custom >>"},
                                     {"T", -1, false}};
  struct Case {
    QSInt32 fromRow;  // the action last chosen; -1 none
    bool noChanges;
    const char *type;  // of the new bookmark's action; "" none
    int newActions;
  } cases[] = {
      {0, false, "GoTo", 0},
      {-1, false, "", 0},
      {1, false, "GoTo", 0},
      {2, false, "Custom", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fromRow * 2 + c.noChanges);
    OpenPane(outline, 200, c.noChanges);
    QVBookmarkPaneApplyAction(doc, Row(3), c.fromRow >= 0 ? PDBookmarkGetAction(Row(c.fromRow)) : LymObjGetNull());
    gNewActions = 0;
    QVBookmarkPaneNewBookmark(pane, "N");
    EXPECT_EQ(gNewActions, c.newActions);
    if (!c.type) {
      EXPECT_EQ(Outline(), "G U K T");
    } else {
      ASSERT_EQ(Outline(), "G U K T N");
      EXPECT_EQ(pane->editRow, 4);
      const LymObj action = PDBookmarkGetAction(Row(4));
      EXPECT_EQ(PDActionIsValid(action) ? std::string(QSAtomGetString(PDActionGetSubtype(action))) : "", c.type);
    }
    QVViewDestroy(view);
    view = nullptr;
    QVDocClose(doc, 1);
  }
  // Back to "GoTo" for whatever runs next in this program.
  OpenPane(outline);
  QVBookmarkPaneApplyAction(doc, Row(3), PDBookmarkGetAction(Row(0)));
  EXPECT_EQ(QVBookmarkGetRememberedActionType(), 280);
}

// The selected bookmark (or the one whose title is edited) gets a go-to to
// the page view's current view; without a selection, or without a view to
// point at, nothing changes.
TEST_F(BookmarkPane, SetDestinationPointsTheSelectedBookmarkAtTheCurrentView) {
  OpenPane({{"Named", -1, false, 0, "/A << /S /GoTo /D /there >>"}, {"B", -1, false}});
  const LymObj named = PDBookmarkGetAction(Row(0)), b = PDBookmarkGetAction(Row(1));
  QVPageView pv = QVDocGetPageView(doc);
  QVBookmarkPaneSetDestination(pane, pv);
  EXPECT_TRUE(LymObjEqual(PDBookmarkGetAction(Row(0)), named));
  EXPECT_TRUE(LymObjEqual(PDBookmarkGetAction(Row(1)), b));
  Click(0, 'i');
  QVBookmarkPaneSetDestination(pane, nullptr);
  EXPECT_TRUE(LymObjEqual(PDBookmarkGetAction(Row(0)), named));
  for (QSInt32 row : {0, 1}) {
    SCOPED_TRACE(row);
    Click(row, 'i');
    if (row == 1) Click(row, 'x');  // a title edit
    QVBookmarkPaneSetDestination(pane, pv);
    const LymObj action = PDBookmarkGetAction(Row(row));
    ASSERT_TRUE(PDActionIsValid(action));
    EXPECT_FALSE(LymObjEqual(action, row ? b : named));
    EXPECT_EQ(PDActionGetSubtype(action), QSAtomFromString("GoTo"));
    PDViewDestination dest = PDDocResolveNamedDest(PDActionGetDest(action), QVDocGetPDDoc(doc));
    QSInt32 page = -1;
    PDViewDestGetAttr(dest, &page, nullptr, nullptr, nullptr);
    EXPECT_EQ(page, 0);
  }
  EXPECT_EQ(pane->busyCount, 0);
}

// The Document menu's bookmark items: New Bookmark titles the bookmark
// with string 282 (none without the string) and Set Bookmark Destination
// wants exactly one selected bookmark and asks first unless preference 14
// says not to.
TEST_F(BookmarkPane, TheDocumentMenuMakesBookmarksAndSetsTheirDestination) {
  OpenPane({{"Named", -1, false, 0, "/A << /S /GoTo /D /there >>"}, {"B", -1, false}});
  EXPECT_TRUE(Enabled("NewBookmark"));
  QVDocNewBookmarkCmd(doc);
  EXPECT_EQ(Outline(), "Named B");
  fake.uiStrings[282] = "Untitled";
  Choose("NewBookmark");
  EXPECT_EQ(Outline(), "Named B Untitled");
  EXPECT_EQ(pane->editRow, 2);
  ASSERT_TRUE(PDActionIsValid(PDBookmarkGetAction(Row(2))));

  // The new bookmark's title is being edited: no destination to set.
  EXPECT_FALSE(Enabled("SetBookmarkDest"));
  QVDocClearSelection(doc, 1);
  EXPECT_FALSE(Enabled("SetBookmarkDest"));
  Click(0, 'i');
  EXPECT_TRUE(Enabled("SetBookmarkDest"));
  Click(1, 'i', true);
  EXPECT_FALSE(Enabled("SetBookmarkDest"));
  QVDocClearSelection(doc, 1);
  Click(0, 'i');
  ASSERT_TRUE(Enabled("SetBookmarkDest"));
  const LymObj named = PDBookmarkGetAction(Row(0));
  fake.answers["Alert.AlertBox"] = 2;  // no
  Choose("SetBookmarkDest");
  EXPECT_TRUE(LymObjEqual(PDBookmarkGetAction(Row(0)), named));
  const QVPrefValue skip = QVAppGetPreference(qvpSkipDeleteWarnings);
  QVAppSetPreference(qvpSkipDeleteWarnings, 1);
  Choose("SetBookmarkDest");
  QVAppSetPreference(qvpSkipDeleteWarnings, skip);
  fake.answers["Alert.AlertBox"] = 1;
  const LymObj action = PDBookmarkGetAction(Row(0));
  EXPECT_FALSE(LymObjEqual(action, named));
  EXPECT_EQ(PDActionGetSubtype(action), QSAtomFromString("GoTo"));
}

// Scripted drags: the selection, then the pointer path in content
// coordinates (x, y); the outline after the release.
TEST_F(BookmarkPane, DragsMoveTheSelectionWhereTheMarkerShows) {
  const std::vector<Node> flat = {
      {"A", -1, false}, {"B", -1, false}, {"C", -1, false}, {"D", -1, false}, {"E", -1, false}};
  const std::vector<Node> deep = {{"A", -1, true},   {"A1", 0, true},  {"A1a", 1, true}, {"A1a1", 2, false},
                                  {"A1b", 1, false}, {"B", -1, false}, {"C", -1, false}};
  struct Case {
    const char *name;
    std::vector<Node> outline;
    std::vector<std::pair<QSInt32, bool>> select;  // row, shift
    std::vector<std::pair<int, int>> path;         // x, y (the first is the press)
    const char *shape;
    const char *markers;
  } cases[] = {
      {"no move without leaving the press", flat, {{3, false}}, {{20, 53}, {20, 55}, {40, 54}}, "A B C D E", ""},
      {"above the first row goes to the top",
       flat,
       {{3, false}, {1, true}},
       {{20, 53}, {20, 30}, {20, 2}},
       "B D A C E",
       "(15,13,31,17) (15,-2,31,2)"},
      {"level 1 from x under a top-level row",
       flat,
       {{4, false}},
       {{20, 68}, {20, 40}, {35, 12}},
       "A[E] B C D",
       "(15,43,31,47) (30,13,46,17)"},
      {"the level is held at depth + 1",
       flat,
       {{4, false}},
       {{20, 68}, {20, 40}, {200, 12}},
       "A[E] B C D",
       "(15,43,31,47) (30,13,46,17)"},
      {"the level is never below 0", flat, {{0, false}}, {{20, 8}, {20, 40}, {0, 40}}, "B C A D E", "(15,43,31,47)"},
      {"over the selection the marker goes above it",
       flat,
       {{2, false}, {3, true}},
       {{20, 38}, {20, 50}, {20, 55}},
       "A B C D E",
       "(15,28,31,32)"},
      {"selected rows from row 0 block the drop", flat, {{0, false}, {1, true}}, {{20, 8}, {20, 25}}, "A B C D E", ""},
      {"depth-2 target at level 0",
       deep,
       {{6, false}},
       {{20, 98}, {20, 38}, {10, 38}},
       "A[A1[A1a A1b]] C[A1a1] B",
       "(15,43,31,47)"},
      {"at the target's level its open children move",
       deep,
       {{6, false}},
       {{20, 98}, {20, 38}, {50, 38}},
       "A[A1[A1a C[A1a1] A1b]] B",
       "(15,43,31,47) (45,43,61,47)"},
      {"selections from several places keep their order",
       deep,
       {{6, false}, {3, true}, {4, true}},
       {{20, 98}, {20, 80}, {20, 2}},
       "A1a1 A1b C A[A1[A1a]] B",
       "(15,88,31,92) (15,-2,31,2)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OpenPane(c.outline);
    for (auto [row, shift] : c.select) Click(row, 'i', shift);
    gMouse = {};
    gMouse.points = c.path;
    auto [x, y] = c.path.front();
    fake.calls.clear();
    QVBookmarkPaneMouseDown(pane, x, y, 0, 1);
    EXPECT_EQ(Outline(), c.shape);
    // Each marker shown is inverted again before the next one or the end.
    std::vector<std::string> rects;
    for (const std::string &call : fake.CallsTo("Port.FillRect"))
      rects.push_back(call.substr(call.rfind('('), call.size() - call.rfind('(') - 1));
    std::string shown;
    for (size_t i = 0; i < rects.size(); i += 2) {
      ASSERT_LT(i + 1, rects.size());
      EXPECT_EQ(rects[i], rects[i + 1]);
      shown += (shown.empty() ? "" : " ") + rects[i];
    }
    EXPECT_EQ(shown, c.markers);
    EXPECT_FALSE(pane->markerShown);
    // The marker was drawn and removed alike.
    QVViewDestroy(view);
    view = nullptr;
    QVDocClose(doc, 1);
  }
}

// Opening the target at the end of a move fails when it would show more rows
// than the outline may have (a closed item whose Count claims 40000 hidden
// rows): the bookmarks already moved go back where they were.
TEST_F(BookmarkPane, AnInterruptedMoveRestoresEveryBookmark) {
  OpenPane({{"A", -1, false},
            {"T", -1, false, -40000},
            {"T1", 1, false},
            {"B", -1, true},
            {"B1", 3, false},
            {"C", -1, false}});
  const std::string before = Outline();
  ASSERT_EQ(before, "A T-[T1] B[B1] C");
  Click(3, 'i');  // B1
  Click(0, 'i', true);
  Click(4, 'i', true);  // C
  ASSERT_EQ(MarkedRows(), "A B1 C");
  gMouse = {};
  // From C's icon to the row of T at level 1.
  gMouse.points = {{20, 68}, {20, 40}, {35, 23}};
  fake.calls.clear();
  QVBookmarkPaneMouseDown(pane, 20, 68, 0, 1);
  EXPECT_EQ(Outline(), before);
  EXPECT_EQ(Rows(), 5);
  EXPECT_EQ(MarkedRows(), "A B1 C");
  EXPECT_EQ(pane->busyCount, 0);
  EXPECT_FALSE(fake.CallsTo("Alert.").empty());  // the failure is reported
  // The same move into an item that may open lands.
  gMouse.points = {{20, 68}, {20, 40}, {35, 53}};
  gMouse.next = 0;
  QVBookmarkPaneMouseDown(pane, 20, 68, 0, 1);
  EXPECT_EQ(Outline(), "T-[T1] B[A B1 C]");
}

}  // namespace

namespace {

struct Listed {
  int depth;
  bool open;
  std::string title;
};

// groff's outline, as qpdf lists it depth first.
std::vector<Listed> QpdfOutline(const std::string &path) {
  const std::string lister =
      "import json,sys\n"
      "def w(items, depth):\n"
      "  for it in items:\n"
      "    print(depth, int(it['open']), it['title'])\n"
      "    w(it['kids'], depth + 1)\n"
      "w(json.load(sys.stdin)['outlines'], 0)\n";
  int status = -1;
  const std::string out = qstest::CommandOutput(
      "qpdf --json --json-key=outlines " + qstest::ShellQuote(path) + " | python3 -c " + qstest::ShellQuote(lister),
      &status);
  std::vector<Listed> items;
  if (status != 0) return items;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    int depth = 0, open = 0, used = 0;
    if (std::sscanf(line.c_str(), "%d %d %n", &depth, &open, &used) == 2)
      items.push_back({depth, open != 0, line.substr(used)});
  }
  return items;
}

// Rows of the listed items whose ancestors are all open.
std::vector<std::string> VisibleRows(const std::vector<Listed> &items, bool all) {
  std::vector<std::string> rows;
  int hiddenBelow = -1;  // depth of a closed item whose subtree is hidden
  for (const Listed &it : items) {
    if (hiddenBelow >= 0 && it.depth > hiddenBelow) continue;
    hiddenBelow = -1;
    rows.push_back(std::to_string(it.depth) + " " + it.title);
    if (!all && !it.open) hiddenBelow = it.depth;
  }
  return rows;
}

}  // namespace

namespace {

TEST_F(BookmarkPane, ShowsTheOutlineOfAGroffFileInQpdfsOrder) {
  QS_NATIVE_ONLY("The groff outline");
  for (const char *tool : {"groff", "qpdf", "python3"}) QS_REQUIRE_TOOL(tool);
  const std::string path = folder.Path("groff_outline.pdf");
  const std::string source =
      ".nr PDFOUTLINE.FOLDLEVEL 1\n"
      ".pdfhref O 1 \"Chapter One\"\nIntro.\n.pdfhref O 2 \"Section 1.1\"\nMore.\n"
      ".pdfhref O 3 \"Deep 1.1.1\"\nDeep.\n.pdfhref O 2 \"Section 1.2\"\nText.\n"
      ".pdfhref O 1 \"Chapter Two\"\nText.\n.pdfhref O 2 \"Section 2.1\"\nText.\n"
      ".pdfhref O 1 \"Chapter Three\"\nEnd.\n";
  ASSERT_EQ(qstest::RunCommand("(printf '%s' " + qstest::ShellQuote(source) + " | groff -Tpdf -mpdfmark > " +
                               qstest::ShellQuote(path) + ")"),
            0);
  const std::vector<Listed> listed = QpdfOutline(path);
  ASSERT_EQ(listed.size(), 7u);
  const std::string bytes = [&] {
    FILE *f = std::fopen(path.c_str(), "rb");
    std::string b;
    char chunk[4096];
    for (size_t n; f && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) b.append(chunk, n);
    if (f) std::fclose(f);
    return b;
  }();
  doc = Open("groff_copy.pdf", bytes);
  ASSERT_NE(doc, nullptr);
  const QVLongRect frame{0, 0, 300, 300};
  view = QVViewNewByClassName("QVBookmarkView", doc, &frame, QVPageViewGetView(QVDocGetPageView(doc)));
  ASSERT_NE(view, nullptr);
  pane = QVDocGetBookmarkPaneRec(doc);
  ASSERT_NE(pane, nullptr);
  auto rows = [&] {
    std::vector<std::string> shown;
    for (QSInt32 r = 0; r < Rows(); r++)
      shown.push_back(std::to_string(PDBookmarkGetDepth(Row(r))) + " " + RowTitle(r));
    return shown;
  };
  EXPECT_EQ(rows(), VisibleRows(listed, false));
  // Opening every closed row with its triangle shows the whole outline.
  for (QSInt32 r = 0; r < Rows(); r++)
    if (PDBookmarkHasChildren(Row(r)) && !PDBookmarkIsOpen(Row(r))) Click(r, 't');
  const std::vector<std::string> all = VisibleRows(listed, true);
  EXPECT_EQ(rows(), all);
  // Drawn in the same order.
  fake.calls.clear();
  const QVLongRect everything{0, 0, 300, 300};
  EXPECT_TRUE(QVViewCallDraw(view, &everything, nullptr, 0));
  const std::vector<std::string> texts = fake.CallsTo("Port.DrawText");
  ASSERT_EQ(texts.size(), all.size());
  for (size_t i = 0; i < all.size(); i++)
    EXPECT_NE(texts[i].find('"' + all[i].substr(2) + '"'), std::string::npos) << texts[i];
}

}  // namespace
