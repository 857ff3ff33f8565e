// Tool buttons, the built-in buttons after start-up and "QVToolBarView":
// the default icon, enabled states, the rows in order with their flags,
// the entries each kind of view shows and where it lays them out, the end
// button, hidden entries, the edge a dragged bar docks at, and a bar
// serving a dead document.
#include <string>
#include <vector>

#include "qs_error.h"
#include "qv_pageview.h"
#include "qv_text_edit.h"
#include "qv_tool_buttons.h"
#include "qv_view.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::PagesFile;
using qvtools_test::ToolsApp;

// Names and order expected of the built-in table by itself; the tools' own buttons are missing
// here and are spliced in by BarRows. A row added to or dropped from the table has to change here
// too, and can shift the literal positions 9 and 14 used further down.
const std::vector<std::string> kRows = {
    "Print",         "endFileGroup", "UseNone",           "UseBookmarks", "UseThumbs", "endPageModeGroup",
    "endToolsGroup", "FirstPage",    "PreviousPage",      "NextPage",     "LastPage",  "endPageNavGroup",
    "GoBack",        "GoForward",    "endPageStackGroup", "Zoom100",      "FitPage",   "FitVisible",
    "endZoomGroup",  "FindDialog",   "endDialogGroup"};

// The bar's rows: the table's, with the Hand, Zoom, Select, Note and Link
// tools' buttons before "endToolsGroup".
struct BarRow {
  std::string name;
  // Bit 1 puts the row on the main bar (view kind 0) and bit 2 on the small one (kind 1), so 3
  // means both.
  QSUns16 flags;
};
// Rebuilt from the live table on each call, so flag changes there reach the expectations without
// an edit here. The walk ends at the entry whose name is null.
std::vector<BarRow> BarRows() {
  std::vector<BarRow> rows;
  for (const QVToolButtonTableEntry *r = QVToolBarBuiltInTable(); r->name; r++) {
    // The six tool rows go in before the separator itself is pushed, which places Hand at 6 and
    // endToolsGroup at 12.
    if (std::string(r->name) == "endToolsGroup")
      rows.insert(rows.end(), {{"Hand", 3}, {"ZoomIn", 3}, {"ZoomOut", 2}, {"Select", 3}, {"Note", 1}, {"Link", 3}});
    rows.push_back({r->name, r->flags});
  }
  return rows;
}
// Keeps the order of BarRows, since the results are compared as whole lists. ZoomOut, with flags
// 2, turns up only for flag 2, and Note, with flags 1, only for flag 1.
std::vector<std::string> RowsWith(QSUns16 flag) {
  std::vector<std::string> names;
  for (const BarRow &r : BarRows())
    if (r.flags & flag) names.push_back(r.name);
  return names;
}

QSBool QSCALL Yes(void *) { return 1; }
void QSCALL Nothing(void *) {}

// Callback for QVToolBarEnumButtons; the untyped argument must point to a vector of strings. It
// returns 1 each time so that the walk goes on to the last button.
QSBool QSCALL CollectName(QVToolButton button, void *names) {
  static_cast<std::vector<std::string> *>(names)->push_back(QSAtomGetString(QVToolButtonGetName(button)));
  return 1;
}

// Reads the entries a view holds, by index from 0. An end button is not looked for here, as it
// answers to index -1.
std::vector<std::string> ViewNames(QVView view) {
  std::vector<std::string> names;
  for (QSInt32 i = 0; i < QVToolBarViewGetNumEntries(view); i++) {
    QVToolButton button = nullptr;
    QVToolBarViewGetEntry(view, i, nullptr, &button);
    names.push_back(QSAtomGetString(QVToolButtonGetName(button)));
  }
  return names;
}

// Starts from -1 in all four fields, so a call that writes nothing cannot pass for a hidden entry,
// whose rectangle is all zeros.
QVLongRect EntryRect(QVView view, QSInt32 index) {
  QVLongRect rect{-1, -1, -1, -1};
  QVToolBarViewGetEntry(view, index, &rect, nullptr);
  return rect;
}

// The tests write EXPECT_TRUE(a == b) because EXPECT_EQ compares inside the test library's own
// namespace, where an operator declared in this unnamed namespace is not found.
bool operator==(const QVLongRect &a, const QVLongRect &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(ToolsApp, ButtonsWithoutAnIconGetTheDefaultOneAndNeedAProcedure) {
  // A recognisable handle, so the icon read back can be tied to this platform call. The separator
  // made below must have a null icon even with this answer in place.
  fake.answers["Sys.GetStandardIcon"] = 0x5800;
  QVToolButton button = QVToolButtonNew(QSAtomFromString("Mine"), nullptr, 0, 0);
  EXPECT_EQ(QVToolButtonGetIcon(button), (void *)0x5800);
  EXPECT_EQ(fake.CallsTo("Sys.GetStandardIcon").back(), "Sys.GetStandardIcon(58)");
  EXPECT_EQ(QVToolButtonGetFlags(button), 1u);
  QVToolButton gap = QVToolButtonNew(QSAtomFromString("MyGap"), nullptr, 0, 1);
  EXPECT_EQ(QVToolButtonGetIcon(gap), nullptr);
  EXPECT_TRUE(QVToolButtonIsSeparator(gap));

  QVToolButtonSetComputeEnabledProc(button, Yes, nullptr);
  // An enabled procedure that says yes is not enough: without an execute procedure the button
  // still counts as disabled.
  EXPECT_FALSE(QVToolButtonIsEnabled(button));
  QVToolButtonSetExecuteProc(button, Nothing, nullptr);
  EXPECT_TRUE(QVToolButtonIsEnabled(button));
  QVToolButtonSetHelpText(button, "mine");
  EXPECT_STREQ(QVToolButtonGetHelpText(button), "mine");

  QVToolBar bar = QVAppGetToolBar();
  // This count covers the buttons of both kinds of bar, unlike the index checked below.
  const QSInt32 count = QVToolBarGetNumButtons(bar);
  QVToolBarAddButton(bar, button, 1, QVToolBarGetButtonByName(bar, QSAtomFromString("endToolsGroup")));
  EXPECT_EQ(QVToolBarGetNumButtons(bar), count + 1);
  EXPECT_EQ(QVToolButtonGetToolBar(button), bar);
  // The index counts main-bar buttons only. In BarRows endToolsGroup stands at 12, but ZoomOut and
  // two earlier rows lack flag 1, which leaves 9.
  EXPECT_EQ(QVToolButtonGetIndex(button), 9);  // after the page-mode group, Hand, ZoomIn, Select, Note and Link
  QVToolButtonDestroy(button);
  QVToolButtonDestroy(gap);
  EXPECT_EQ(QVToolBarGetNumButtons(bar), count);
  // One command id is given back per destroyed button, including the separator that was never put
  // on a bar.
  EXPECT_EQ(fake.CallsTo("ToolBar.FreeCommandId").size(), 2u);
}

TEST_F(ToolsApp, TheBuiltInButtonsFollowTheirTable) {
  QVToolBar bar = QVAppGetToolBar();
  ASSERT_EQ(QVToolBarGetNumButtons(bar), (QSInt32)BarRows().size());
  const QVToolButtonTableEntry *row = QVToolBarBuiltInTable();
  // List and table advance together. If the table is the shorter one, its null name fails the
  // ASSERT below and ends the test before the pointer runs past the end.
  for (size_t i = 0; i < kRows.size(); i++, row++) {
    ASSERT_STREQ(row->name, kRows[i].c_str());
    QVToolButton button = QVToolBarGetButtonByName(bar, QSAtomFromString(row->name));
    ASSERT_NE(button, nullptr) << row->name;
    EXPECT_EQ(QVToolButtonGetFlags(button), row->flags) << row->name;
    EXPECT_EQ(QVToolButtonIsSeparator(button) != 0, row->separator != 0) << row->name;
    // A help value of -1 in the table marks a row without help text.
    EXPECT_EQ(QVToolButtonGetHelpText(button) != nullptr, row->help != -1) << row->name;
  }
  // After the last expected name the table must be at its terminator, which catches extra rows.
  EXPECT_EQ(row->name, nullptr);
  // The platform's bar shows the rows of the main bar, in order.
  std::vector<std::string> main;
  QVToolBarEnumButtons(bar, CollectName, &main);
  const std::vector<std::string> expected = RowsWith(1);
  EXPECT_EQ(main, expected);
  // Rows for the small bar alone, such as ZoomOut, must cause no insert call on the platform's
  // bar.
  EXPECT_EQ(fake.CallsTo("ToolBar.InsertButton").size(), expected.size());
  // Without a document the page buttons are off.
  EXPECT_FALSE(QVToolButtonIsEnabled(QVToolBarGetButtonByName(bar, QSAtomFromString("NextPage"))));
  EXPECT_FALSE(QVToolButtonIsEnabled(QVToolBarGetButtonByName(bar, QSAtomFromString("Print"))));
}

class ToolBarViews : public ToolsApp {
 protected:
  std::vector<QVView> views;
  // Views go first, while the application they belong to is still up. The default edge is put back
  // because setting one view's edge also changes it for bars made later, and would otherwise leak
  // into the next test.
  void TearDown() override {
    for (QVView v : views) QVViewDestroy(v);
    QVToolBarViewSetDefaultEdge(QVToolBarEdgeTop);
    ToolsApp::TearDown();
  }
  // Kind 0 is the main bar and 1 the small one. A view that could not be made is returned as null
  // and not recorded, so callers check the result before use.
  QVView NewBar(QSInt32 kind, QVDoc doc = nullptr, QSInt32 width = 600) {
    QVToolBarViewArgs args{QVAppGetToolBar(), doc, kind};
    const QVLongRect frame{0, 0, width, QVToolBarViewThickness};
    QVView view = QVViewNewByClassName("QVToolBarView", &args, &frame, nullptr);
    if (view) views.push_back(view);
    return view;
  }
};

TEST_F(ToolBarViews, EachKindShowsItsRowsLaidOutFromTheMargin) {
  QVView main = NewBar(0);
  QVView small = NewBar(1);
  ASSERT_TRUE(main && small);
  EXPECT_EQ(QVViewGetAttribute(main, 9), 0);
  EXPECT_EQ(QVViewGetAttribute(small, 9), 1);
  const std::vector<std::string> mainRows = RowsWith(1), smallRows = RowsWith(2);
  EXPECT_EQ(ViewNames(main), mainRows);
  EXPECT_EQ(ViewNames(small), smallRows);
  EXPECT_EQ(ViewNames(small)[0], "Print");
  EXPECT_EQ(ViewNames(main).back(), "endDialogGroup");

  // Buttons 23 long, gaps 6, centred across the 29 of the bar.
  EXPECT_TRUE(EntryRect(small, 0) == (QVLongRect{6, 3, 29, 26}));
  EXPECT_TRUE(EntryRect(small, 1) == (QVLongRect{29, 3, 35, 26}));
  EXPECT_TRUE(EntryRect(small, 2) == (QVLongRect{35, 3, 58, 26}));
  EXPECT_EQ(QVToolBarViewButtonAt(small, 6, 3), QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString("Print")));
  // Right edges are exclusive: x = 29 ends Print and already belongs to the separator.
  EXPECT_EQ(QVToolBarViewButtonAt(small, 29, 3),
            QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString("endFileGroup")));
  EXPECT_EQ(QVToolBarViewButtonAt(small, 5, 3), nullptr);

  // A hidden entry takes no room.
  QVViewSetAttribute(small, 2, 0);
  EXPECT_TRUE(EntryRect(small, 0) == (QVLongRect{0, 0, 0, 0}));
  // The separator moves up to the margin and keeps its length of 6, so it spans 6 to 12.
  EXPECT_TRUE(EntryRect(small, 1) == (QVLongRect{6, 3, 12, 26}));
  QVViewSetAttribute(small, 3, 0);
  EXPECT_TRUE(EntryRect(small, 0) == (QVLongRect{6, 3, 29, 26}));

  // The end button sits one margin from the far end.
  QVToolButton end = QVToolButtonNew(QSAtomFromString("End"), nullptr, 0, 0);
  // A new button carries flag 1, so it needs the small flag before this view will take it.
  QVToolButtonSetFlags(end, QVToolBarShowSmall);
  QVToolBarViewButton add{-1, end};
  QVViewSetAttribute(small, 0, (QVAttrValue)&add);
  QVLongRect rect;
  ASSERT_TRUE(QVToolBarViewGetEntry(small, -1, &rect, nullptr));
  // Measured from the far end: 600 - 6 = 594, and 594 - 23 = 571.
  EXPECT_TRUE(rect == (QVLongRect{571, 3, 594, 26}));
  // A main-bar view takes no button of the other kind.
  QVViewSetAttribute(main, 0, (QVAttrValue)&add);
  EXPECT_FALSE(QVToolBarViewGetEntry(main, -1, nullptr, nullptr));
  // Removal goes by the button itself, and comes before the button is destroyed.
  QVViewSetAttribute(small, 1, (QVAttrValue)end);
  EXPECT_FALSE(QVToolBarViewGetEntry(small, -1, nullptr, nullptr));
  QVToolButtonDestroy(end);

  // Buttons added to the tool bar reach the views at their index.
  QVToolButton extra = QVToolButtonNew(QSAtomFromString("Extra"), nullptr, 0, 0);
  QVToolBarAddButton(QVAppGetToolBar(), extra, 1,
                     QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString("endToolsGroup")));
  EXPECT_EQ(ViewNames(main)[9], "Extra");
  QVToolButtonDestroy(extra);
  EXPECT_EQ(ViewNames(main), mainRows);
}

TEST_F(ToolBarViews, AVerticalBarRunsDownAndNewBarsTakeTheLastEdge) {
  QVView view = NewBar(1, nullptr, 29);
  ASSERT_NE(view, nullptr);
  QVViewSetAttribute(view, 4, QVToolBarEdgeLeft);
  EXPECT_EQ(QVViewGetAttribute(view, 4), QVToolBarEdgeLeft);
  const QVLongRect tall{0, 0, 29, 600};
  QVViewSetBounds(view, &tall);
  QVViewUpdateLayout(view);
  // The same numbers as in a horizontal bar with the axes swapped: 3 to 26 across, 6 to 29 down.
  EXPECT_TRUE(EntryRect(view, 0) == (QVLongRect{3, 6, 26, 29}));
  EXPECT_TRUE(EntryRect(view, 1) == (QVLongRect{3, 29, 26, 35}));
  QVView next = NewBar(0);
  // The edge carries over even though this bar is of the other kind.
  EXPECT_EQ(QVViewGetAttribute(next, 4), QVToolBarEdgeLeft);
}

// The expected edges agree with plain distance to each side: (50, 200) is 50 from the left, 100
// from the bottom, 200 from the top and 350 from the right. Within 29 of two sides at once the
// current edge is kept.
TEST_F(ToolBarViews, TheNearestEdgeOfThePointer) {
  const QVLongRect parent{0, 0, 400, 300};
  struct Case {
    QSInt32 x, y;
    QSInt16 current, edge;
  };
  // clang-format off
  const Case cases[] = {
    {10, 10, QVToolBarEdgeTop, QVToolBarEdgeTop},       // corner square: stays
    {390, 290, QVToolBarEdgeRight, QVToolBarEdgeRight}, // corner square: stays
    {5, 150, QVToolBarEdgeTop, QVToolBarEdgeLeft},
    {200, 5, QVToolBarEdgeLeft, QVToolBarEdgeTop},
    {395, 150, QVToolBarEdgeTop, QVToolBarEdgeRight},
    {200, 295, QVToolBarEdgeTop, QVToolBarEdgeBottom},
    {150, 150, QVToolBarEdgeTop, QVToolBarEdgeBottom},  // a tie goes to the bottom
    {50, 200, QVToolBarEdgeTop, QVToolBarEdgeLeft},
  };
  // clang-format on
  for (const Case &c : cases)
    EXPECT_EQ(QVToolBarViewNearestEdge(&parent, 29, c.x, c.y, c.current), c.edge) << c.x << "," << c.y;
}

TEST_F(ToolBarViews, ABarServingADeadDocumentShowsEveryButtonOff) {
  QVDoc doc = Open("bar.pdf", PagesFile(3));
  ASSERT_NE(doc, nullptr);
  QVView view = NewBar(1, doc);
  ASSERT_NE(view, nullptr);
  QVViewSetAttribute(view, 1000, (QVAttrValue)doc);
  QVToolBarViewUpdateStates(view, 0);
  // Marks are checked only for the dead document, since a live one may rightly show some. The
  // states are read after QVToolBarViewUpdateStates, which is called again once the document
  // changes.
  auto states = [&](bool wantAnyEnabled) {
    bool anyEnabled = false, anyMarked = false;
    for (QSInt32 i = 0; i < QVToolBarViewGetNumEntries(view); i++) {
      QSBool marked = 0, enabled = 0;
      QVToolBarViewGetEntryStates(view, i, &marked, &enabled);
      anyEnabled |= enabled != 0;
      anyMarked |= marked != 0;
    }
    EXPECT_EQ(anyEnabled, wantAnyEnabled);
    if (!wantAnyEnabled) {
      EXPECT_FALSE(anyMarked);
    }
  };
  states(true);
  QSBool marked = 0, enabled = 0;
  // Position 14 holds for the small bar, which skips Note: Link is 10, endToolsGroup 11, FirstPage
  // 12 and PreviousPage 13.
  QVToolBarViewGetEntryStates(view, 14, &marked, &enabled);  // NextPage
  EXPECT_TRUE(enabled);
  QVDocSetDead(doc, 1);
  QVToolBarViewUpdateStates(view, 0);
  states(false);
  QVDocSetDead(doc, 0);
}

TEST_F(ToolBarViews, APressOnAButtonRunsItForTheServedDocument) {
  QVDoc served = Open("served.pdf", PagesFile(3));
  // Opened second and never given to the bar, so its page number shows whether a press went to the
  // wrong document.
  QVDoc front = Open("front.pdf", PagesFile(3));
  ASSERT_TRUE(served && front);
  QVView view = NewBar(1, served);
  ASSERT_NE(view, nullptr);
  QVLongRect next;
  ASSERT_TRUE(QVToolBarViewGetEntry(view, 14, &next, nullptr));
  ASSERT_EQ(QVToolBarViewButtonAt(view, next.left, next.top),
            QVToolBarGetButtonByName(QVAppGetToolBar(), QSAtomFromString("NextPage")));
  // Released at once, inside the button.
  QVViewDispatchMouseDown(view, (QSInt16)(next.left + 2), (QSInt16)(next.top + 2), 1, 0);
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(served)), 1);
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(front)), 0);
  // Alt held, or a separator: nothing.
  fake.answers["Sys.GetModifiers"] = QVModAlt;
  QVViewDispatchMouseDown(view, (QSInt16)(next.left + 2), (QSInt16)(next.top + 2), 1, 0);
  fake.answers["Sys.GetModifiers"] = 0;
  // The number stays at 1 from the first press on, so each later press that must do nothing is
  // checked against it.
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(served)), 1);
  QVLongRect gap;
  ASSERT_TRUE(QVToolBarViewGetEntry(view, 1, &gap, nullptr));
  QVViewDispatchMouseDown(view, (QSInt16)gap.left, (QSInt16)gap.top, 1, 0);
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(served)), 1);
  // A dead document's buttons do not run.
  QVDocSetDead(served, 1);
  QVViewDispatchMouseDown(view, (QSInt16)(next.left + 2), (QSInt16)(next.top + 2), 1, 0);
  // Revived before the fixture tears down.
  QVDocSetDead(served, 0);
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(served)), 1);
}

}  // namespace
