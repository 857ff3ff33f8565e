// The "Thumbnail" selection server and dragging thumbnails, on documents
// made by gs and judged by qpdf and pdftotext after a save: Shift-clicks,
// the rubber band, a move within a pane, a drop that replaces pages of
// another document, a replace without room, and a replace that fails half
// way and leaves the target as it was.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "doc_priv.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pd_services.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "qv_app.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_thumb_select.h"
#include "toolkit_test_util.h"

namespace {

// Cells of W = 80, H = 85: the thumbnail from (x + 5, y + 5) to
// (x + W + 5, y + H + 5), the label below it to y + H + 22.
constexpr QSInt32 kW = 80, kH = 85;

QSInt32 QSCALL PageAt(QVThumbPane pane, QSInt32 x, QSInt32 y) {
  const QSInt32 cols = pane->columns;
  const QSInt32 col = std::max(0, std::min(cols - 1, (x - 3) / (kW + 10))), row = std::max(0, y / (kH + 25));
  return std::min(row * cols + col, PDDocGetNumPages(pane->doc->pdDoc) - 1);
}
void QSCALL Rects(QVThumbPane pane, QSInt32 page, QVLongRect *thumb, QVLongRect *label) {
  QSInt32 x = 0, y = 0;
  QVThumbViewGetCellOrigin(pane, page, &x, &y);
  *thumb = {x + 5, y + 5, x + kW + 5, y + kH + 5};
  *label = {x + 5, y + kH + 8, x + kW + 5, y + kH + 22};
}
const QVThumbPaneProcs gPaneProcs = [] {
  QVThumbPaneProcs p{};
  p.size = sizeof p;
  p.PageAtPoint = PageAt;
  p.GetThumbRects = Rects;
  return p;
}();

std::map<QVDoc, QVThumbPane> gPanes;
QVThumbPane QSCALL PaneOfDoc(QVDoc doc) { return gPanes.count(doc) ? gPanes[doc] : nullptr; }
const QVThumbPaneServices gServicesRec{sizeof(QVThumbPaneServices), PaneOfDoc, nullptr, nullptr};

// The mouse's path (window points) while the button is down.
struct Script {
  std::vector<std::pair<int, int>> points;
  size_t next = 0;
  QSUns16 modifiers = 0;
};
Script gScript;
QSBool QSCALL StillDown(void) { return gScript.next < gScript.points.size(); }
QSUns16 QSCALL Modifiers(void) { return gScript.modifiers; }
void QSCALL MousePosition(QVView, QSInt16 *x, QSInt16 *y) {
  const size_t i = gScript.next < gScript.points.size() ? gScript.next++ : gScript.points.size() - 1;
  *x = (QSInt16)gScript.points[i].first;
  *y = (QSInt16)gScript.points[i].second;
}

struct Pane {
  QVDocRec doc{};
  QVThumbPaneRec rec{};
  QVView view = nullptr;
};

QVViewClass gThumbClass{};

class ThumbDrag : public ToolkitTest {
 protected:
  qstest::TempFolder folder{"qvthumbdrag"};
  Pane a, b;

  void SetUp() override {
    ToolkitTest::SetUp();
    QVAppLoadPreferences();
    PDContentRegister();
    PDStartup();
    gThumbClass.name = "QVThumbView";
    QVViewRegisterClass(&gThumbClass);
    QVThumbRegisterSelectionServer();
    QVThumbSetPaneServices(&gServicesRec);
    QVAppDocProcs procs{};
    procs.getThumbPaneView = [](QVDoc doc) -> QVView { return gPanes.count(doc) ? gPanes[doc]->view : nullptr; };
    QVAppSetDocProcs(&procs);
    gScript = {};
    fake.sys.MouseStillDown = StillDown;
    fake.sys.GetModifiers = Modifiers;
    fake.viewKinds[0].GetMousePosition = MousePosition;
  }
  void TearDown() override {
    for (Pane *p : {&a, &b}) {
      if (!p->doc.pdDoc) continue;
      QVDocForgetSelection(&p->doc);
      QVAppRemoveDoc(&p->doc);
      QVThumbSelFree(p->rec.selection);
      if (p->view) QVViewDestroy(p->view);
      PDDocClose(p->doc.pdDoc);
    }
    gPanes.clear();
    QVAppSetDocProcs(nullptr);
    QVThumbSetPaneServices(nullptr);
    QVSelectionServersReset();
    PDShutdown();
    PDSetContentProcs(nullptr);
    ToolkitTest::TearDown();
  }
  // n pages by gs, page k showing "<prefix><k+1>".
  std::string MakePages(const std::string &prefix, int n) {
    std::ostringstream ps;
    ps << "%!PS\n/Helvetica findfont 24 scalefont setfont\n";
    for (int k = 1; k <= n; ++k) ps << "72 700 moveto (" << prefix << k << ") show showpage\n";
    const std::string src = folder.Write(prefix + ".ps", ps.str());
    const std::string out = folder.Path(prefix + ".pdf");
    EXPECT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + qstest::ShellQuote(out) +
                                 " " + qstest::ShellQuote(src) + " >/dev/null 2>&1"),
              0);
    return out;
  }
  void OpenPane(Pane &p, const std::string &prefix, int pages, QSInt16 columns = 3) {
    const std::string path = MakePages(prefix, pages);
    QSPathName name = QSPathFromCString(path.c_str());
    ASSERT_EQ(QSTry([&] { p.doc.pdDoc = PDDocOpen(name, nullptr, nullptr, 0); }), 0u);
    QSFileSysReleasePath(nullptr, name);
    p.doc.defaultKind = 1;
    const QVLongRect frame{0, 0, 300, 400};
    p.view = QVViewNewByClassName("QVThumbView", nullptr, &frame, nullptr);
    p.rec = {&p.doc, p.view, columns, 0, QVThumbSelNew(), 0, 0, 0, 0, kW, kH, &gPaneProcs};
    gPanes[&p.doc] = &p.rec;
    QVAppAddDoc(&p.doc);
  }
  void Mouse(QVView under, std::vector<std::pair<int, int>> points, QSUns16 modifiers = 0) {
    fake.answers["View.GetViewUnderMouse"] = reinterpret_cast<std::intptr_t>(under);
    gScript.points = std::move(points);
    gScript.next = 0;
    gScript.modifiers = modifiers;
  }
  std::vector<QSInt32> Selection(Pane &p) {
    std::vector<QSInt32> pages;
    for (QSInt32 k = 0, q; (q = QVThumbSelGet(p.rec.selection, k)) >= 0; ++k) pages.push_back(q);
    std::sort(pages.begin(), pages.end());
    return pages;
  }
  // The page labels in order after a full save, as pdftotext reads them;
  // qpdf must accept the file.
  std::string SavedOrder(Pane &p, const std::string &name) {
    const std::string path = folder.Path(name + ".pdf");
    QSPathName out = QSPathFromCString(path.c_str());
    EXPECT_EQ(QSTry([&] { PDDocSave(p.doc.pdDoc, PDSaveFull, out, nullptr, nullptr, nullptr); }), 0u);
    QSFileSysReleasePath(nullptr, out);
    EXPECT_TRUE(qstest::QpdfAccepts(path));
    std::string all;
    const int n = std::atoi(qstest::CommandOutput("qpdf --show-npages " + qstest::ShellQuote(path)).c_str());
    for (int k = 1; k <= n; ++k) {
      std::string t = qstest::CommandOutput("pdftotext -q -f " + std::to_string(k) + " -l " + std::to_string(k) + " " +
                                            qstest::ShellQuote(path) + " -");
      t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '\n' || c == '\f' || c == ' '; }), t.end());
      if (!all.empty()) all += ' ';
      all += t;
    }
    return all;
  }
  // A point on the page's thumbnail, towards its right edge.
  static std::pair<int, int> OnThumb(Pane &p, QSInt32 page) {
    QSInt32 x = 0, y = 0;
    QVThumbViewGetCellOrigin(&p.rec, page, &x, &y);
    return {x + 70, y + 50};
  }
  static std::pair<int, int> OnLabel(Pane &p, QSInt32 page) {
    QSInt32 x = 0, y = 0;
    QVThumbViewGetCellOrigin(&p.rec, page, &x, &y);
    return {x + 40, y + kH + 15};
  }
};

}  // namespace

// Shift-clicks add and remove single pages; Shift-clicking the only one
// clears the selection; Delete is refused with every page selected.
TEST_F(ThumbDrag, ShiftClicksToggleAndDeletingEveryPageIsRefused) {
  for (const char *tool : {"gs", "qpdf", "pdftotext"}) QS_REQUIRE_TOOL(tool);
  OpenPane(a, "A", 3);
  const QSAtom type = QVThumbSelectionType();
  QVThumbViewSelectAndDrag(&a.rec, 1, 1);
  QVThumbViewSelectAndDrag(&a.rec, 1, 2);
  EXPECT_EQ(Selection(a), (std::vector<QSInt32>{1, 2}));
  EXPECT_EQ(QVDocGetSelectionType(&a.doc), type);
  QVThumbViewSelectAndDrag(&a.rec, 1, 2);
  EXPECT_EQ(Selection(a), (std::vector<QSInt32>{1}));
  QVThumbViewSelectAndDrag(&a.rec, 1, 1);
  EXPECT_TRUE(Selection(a).empty());
  EXPECT_EQ(QVDocGetSelectionType(&a.doc), (QSAtom)-1);

  QVDocGetSelectionServerByType(type)->SelectAll(&a.doc, nullptr);
  EXPECT_EQ(Selection(a), (std::vector<QSInt32>{0, 1, 2}));
  EXPECT_FALSE(QVDocCanDeleteSelection(&a.doc));
  EXPECT_FALSE(QVDocDeleteSelection(&a.doc));
  EXPECT_EQ(PDDocGetNumPages(a.doc.pdDoc), 3);
  std::vector<QSInt32> seen;
  QVDocEnumSelection(
      &a.doc,
      [](QVDoc, void *data, void *item) {
        static_cast<std::vector<QSInt32> *>(data)->push_back((QSInt32)(intptr_t)item);
      },
      &seen);
  EXPECT_EQ(seen.size(), 3u);

  // Two of three go, without asking.
  QVAppSetPreference(qvpSkipDeleteWarnings, 1);
  QVThumbViewSelectAndDrag(&a.rec, 1, 1);
  EXPECT_TRUE(QVDocCanDeleteSelection(&a.doc));
  EXPECT_TRUE(QVDocDeleteSelection(&a.doc));
  EXPECT_TRUE(Selection(a).empty());
  EXPECT_EQ(SavedOrder(a, "deleted"), "A2");
}

// A band from (0, 0) over the first two columns of two rows selects those
// four pages; a band of 4 x 4 pixels selects nothing and, without Shift,
// clears the selection.
TEST_F(ThumbDrag, TheRubberBandSelectsThePagesItMeets) {
  QS_REQUIRE_TOOL("gs");
  OpenPane(a, "A", 7);
  Mouse(a.view, {{50, 50}, {100, 120}});
  QVThumbViewRubberBand(&a.rec, 0, 0, 0);
  EXPECT_EQ(Selection(a), (std::vector<QSInt32>{0, 1, 3, 4}));
  // With Shift the band toggles: page 4 leaves, page 5 joins.
  Mouse(a.view, {{270, 140}});
  QVThumbViewRubberBand(&a.rec, 150, 130, 1);
  EXPECT_EQ(Selection(a), (std::vector<QSInt32>{0, 1, 3, 5}));
  Mouse(a.view, {{13, 13}});
  QVThumbViewRubberBand(&a.rec, 10, 10, 0);
  EXPECT_TRUE(Selection(a).empty());
}

// Page 1 dragged behind page 4 of its own pane moves; a block dragged onto
// itself does nothing.
TEST_F(ThumbDrag, DraggingWithinAPaneMovesAndABlockOntoItselfStays) {
  for (const char *tool : {"gs", "qpdf", "pdftotext"}) QS_REQUIRE_TOOL(tool);
  OpenPane(a, "A", 5);
  Mouse(a.view, {OnThumb(a, 0), OnThumb(a, 2), OnThumb(a, 3)});
  QVThumbViewSelectAndDrag(&a.rec, 0, 0);
  EXPECT_TRUE(Selection(a).empty());
  EXPECT_EQ(SavedOrder(a, "moved"), "A2 A3 A4 A1 A5");
  // Pages 1 and 2 (now A3 and A4) onto the gap behind page 2.
  QVThumbViewSelectAndDrag(&a.rec, 1, 1);
  QVThumbViewSelectAndDrag(&a.rec, 1, 2);
  Mouse(a.view, {OnThumb(a, 1), OnThumb(a, 2)});
  QVThumbViewSelectAndDrag(&a.rec, 0, 1);
  EXPECT_EQ(Selection(a), (std::vector<QSInt32>{1, 2}));
  EXPECT_EQ(SavedOrder(a, "stayed"), "A2 A3 A4 A1 A5");
}

// Two pages dropped on the label of page 2 of another document replace its
// pages 2 and 3; the source keeps its pages. Dropped where fewer pages
// follow, nothing changes.
TEST_F(ThumbDrag, DroppingOnALabelOfAnotherDocumentReplacesItsPages) {
  for (const char *tool : {"gs", "qpdf", "pdftotext"}) QS_REQUIRE_TOOL(tool);
  OpenPane(a, "A", 4);
  OpenPane(b, "B", 5);
  QVThumbViewSelectAndDrag(&a.rec, 1, 0);
  QVThumbViewSelectAndDrag(&a.rec, 1, 2);
  Mouse(b.view, {OnLabel(b, 3), OnLabel(b, 4), OnLabel(b, 1)});
  QVThumbViewSelectAndDrag(&a.rec, 0, 2);
  EXPECT_TRUE(Selection(a).empty());
  EXPECT_FALSE(b.rec.markShown);
  EXPECT_EQ(SavedOrder(b, "replaced"), "B1 A1 A3 B4 B5");
  EXPECT_EQ(SavedOrder(a, "source"), "A1 A2 A3 A4");

  QVThumbViewSelectAndDrag(&a.rec, 1, 0);
  QVThumbViewSelectAndDrag(&a.rec, 1, 1);
  Mouse(b.view, {OnLabel(b, 4)});
  QVThumbViewSelectAndDrag(&a.rec, 0, 1);
  EXPECT_EQ(SavedOrder(b, "no-room"), "B1 A1 A3 B4 B5");
}

namespace {
// Counts the replace calls; fails the one numbered gFailAt once it runs.
int gBegun, gFailAt;
void QSCALL BeginOp(void *) { ++gBegun; }
void QSCALL Value(QSInt32, void *) {
  if (gBegun == gFailAt) QSRaiseNoReturn(QSErrNoMemory);
}
}  // namespace

// The second run of a replace fails: the page the first run replaced gets
// its own contents back and the file stays sound.
TEST_F(ThumbDrag, AReplaceThatFailsHalfWayLeavesTheTargetAsItWas) {
  for (const char *tool : {"gs", "qpdf", "pdftotext"}) QS_REQUIRE_TOOL(tool);
  OpenPane(a, "A", 4);
  OpenPane(b, "B", 5);
  PDProgressMonitorRec monitor{};
  monitor.size = sizeof monitor;
  monitor.beginOperation = BeginOp;
  monitor.setCurrValue = Value;
  gBegun = 0;
  gFailAt = 2;
  QVThumbSelection *sel = QVThumbSelNew();
  QVThumbSelAdd(sel, 0);
  QVThumbSelAdd(sel, 2);
  EXPECT_EQ(QSTry([&] { QVThumbReplacePages(a.doc.pdDoc, sel, b.doc.pdDoc, 1, &monitor, nullptr); }), QSErrNoMemory);
  EXPECT_EQ(gBegun, 2);
  EXPECT_EQ(QVThumbSelCount(sel), 0);
  EXPECT_EQ(SavedOrder(b, "rolled-back"), "B1 B2 B3 B4 B5");
  // Without a failure the same replace goes through.
  gFailAt = 0;
  gBegun = 0;
  QVThumbSelAdd(sel, 0);
  QVThumbSelAdd(sel, 2);
  EXPECT_TRUE(QVThumbReplacePages(a.doc.pdDoc, sel, b.doc.pdDoc, 1, &monitor, nullptr));
  EXPECT_EQ(SavedOrder(b, "replaced-after"), "B1 A1 A3 B4 B5");
  QVThumbSelFree(sel);
}
