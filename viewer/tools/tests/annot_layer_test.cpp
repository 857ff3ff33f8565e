// The annotation layer on a real page: the list's order by layer, the
// selected annotation on top of its layer, hidden and empty annotations,
// the top-most hit, hover with the record-size rule, and deleting the
// selected annotation.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "doc_priv.h"
#include "pd_annot.h"
#include "pd_page.h"
#include "qs_record.h"
#include "qv_annot_layer.h"
#include "qv_doc_commands.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_window.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

// The callbacks are plain functions with no user data, so they report through this shared list.
// Steps such as selecting also append to it, so a test clears it just before the calls whose log
// it compares.
std::vector<std::string> gLog;

// A handler of one subtype; a layer of 0 means no GetLayer.
struct Handler {
  // Must stay the first member: registration passes the address of rec, and Of() casts that
  // pointer straight back to the whole Handler. With another field in front, type and layer would
  // be read from the wrong place.
  QVAnnotHandlerRec rec;
  const char *type;
  QSFixed layer;
};

Handler *Of(QVAnnotHandler h) { return reinterpret_cast<Handler *>(h); }
// The title serves as the annotation's identity in logs and expected lists. The buffer holds 31
// characters and the terminator, so names in the specs should be short and distinct.
std::string Name(LymObj annot) {
  char title[32] = "";
  PDAnnotGetTitle(annot, title, sizeof title);
  return title;
}

QSAtom QSCALL GetType(QVAnnotHandler h) { return QSAtomFromString(Of(h)->type); }
QSFixed QSCALL GetLayer(QVAnnotHandler h, LymObj) { return Of(h)->layer; }
void QSCALL Draw(QVAnnotHandler, LymObj annot, QVPageView) { gLog.push_back("draw " + Name(annot)); }
void QSCALL Enter(QVAnnotHandler, LymObj annot, QVPageView) { gLog.push_back("enter " + Name(annot)); }
void QSCALL Exit(QVAnnotHandler, LymObj annot, QVPageView) { gLog.push_back("exit " + Name(annot)); }
// The result of 1 claims the click, which the click test sees as a true result from
// QVPageViewOfferClickToAnnots.
QSBool QSCALL Click(QVAnnotHandler, LymObj annot, QVPageView, QSInt32, QSInt32, QSInt32, QSInt32) {
  gLog.push_back("click " + Name(annot));
  return 1;
}
void QSCALL Added(QVAnnotHandler, LymObj annot, QVPageView) { gLog.push_back("added " + Name(annot)); }
void QSCALL Removed(QVAnnotHandler, LymObj annot, QVPageView) { gLog.push_back("removed " + Name(annot)); }

// Handler h{} leaves the callbacks not set here null. The size covers the full record; the hover
// test later shrinks it to cut off the last callbacks. The result is a copy, so register the
// stored object's rec and not a temporary one.
Handler Make(const char *type, QSFixed layer) {
  Handler h{};
  h.rec.size = sizeof h.rec;
  h.rec.GetType = GetType;
  h.rec.DrawAnnot = Draw;
  h.rec.DoClick = Click;
  h.rec.CursorEnter = Enter;
  h.rec.CursorExit = Exit;
  h.rec.NotifyAnnotAddedToSelection = Added;
  h.rec.NotifyAnnotRemovedFromSelection = Removed;
  if (layer) h.rec.GetLayer = GetLayer;
  h.type = type;
  h.layer = layer;
  return h;
}

// The strings are pasted into PDF source without escaping, so a name must not hold a backslash or
// an unbalanced parenthesis. The rect is four numbers in page units, and flags becomes /F, where 2
// is the Hidden bit.
struct AnnotSpec {
  const char *name, *subtype, *rect;
  int flags;
};

// One 200 x 200 page with the annotations in this order.
std::string AnnotsFile(const std::vector<AnnotSpec> &annots) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string refs;
  for (size_t i = 0; i < annots.size(); i++) {
    // Numbers from 10 on stay clear of the catalog, page tree and page in 1 to 3. The third
    // annotation, for example, is object 12. References are collected in the same order, so
    // Annot(i) is annots[i] until something is deleted.
    const int num = 10 + (int)i;
    refs += std::to_string(num) + " 0 R ";
    b.Add(num, std::string("<< /Type /Annot /Subtype /") + annots[i].subtype + " /Rect [" + annots[i].rect + "] /T (" +
                   annots[i].name + ") /F " + std::to_string(annots[i].flags) + " >>");
  }
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + refs + "] >>");
  return b.Build();
}

class AnnotLayer : public ToolsApp {
 protected:
  // The handlers are fixture members because their addresses are registered and must hold for the
  // whole test. Layers are 16.16 fixed point, so -3 * 0x10000 is -3.0; the others have no GetLayer
  // and take the default layer.
  Handler square = Make("Square", 0), circle = Make("Circle", -3 * 0x10000), text = Make("Text", 0),
          link = Make("Link", 0), other = Make("Ink", 0);
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;

  void SetUp() override {
    ToolsApp::SetUp();
    gLog.clear();
    for (Handler *h : {&square, &circle, &text, &link, &other}) QVAppRegisterAnnotHandler(&h->rec);
  }
  void TearDown() override {
    if (doc) QVDocClearSelection(doc, 0);
    // The order test leaves this preference at 1, and it belongs to the application rather than
    // the document, so it is put back here.
    QVAppSetPreference(qvpShowHiddenAnnots, 0);
    ToolsApp::TearDown();
  }
  // Returns void because the ASSERT macros leave the function with a plain return. A failure
  // therefore ends this helper, not the test that called it.
  void OpenAnnots(const std::vector<AnnotSpec> &annots) {
    doc = Open("annots.pdf", AnnotsFile(annots));
    ASSERT_NE(doc, nullptr);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    ASSERT_NE(QVPageViewGetPage(pv), nullptr);
  }
  // Names come back from the bottom of the stack to the top, the same order in which the
  // annotations are drawn. The lambda captures nothing so that it can convert to a callback
  // pointer; the vector travels through data instead.
  std::vector<std::string> Order() {
    std::vector<std::string> names;
    QVPageViewEnumAnnotList(
        pv,
        [](QVAnnotHandler, LymObj annot, const QSDevRect *, void *data) {
          static_cast<std::vector<std::string> *>(data)->push_back(Name(annot));
        },
        &names);
    return names;
  }
  // The index counts in the page's /Annots array, not in the layered list that Order() returns.
  LymObj Annot(int index) { return PDPageGetAnnot(QVPageViewGetPage(pv), index); }
  QSDevRect Rect(int index) {
    QSDevRect r{};
    QVPageViewGetAnnotRect(pv, Annot(index), &r);
    return r;
  }
};

TEST_F(AnnotLayer, TheListRunsByLayerWithTheSelectedAnnotationOnTopOfItsOwn) {
  // Two of the five drop out: hidden carries flag 2, and flat runs from x 50 to x 50, so it has no
  // width.
  OpenAnnots({{"a", "Square", "10 10 60 60", 0},
              {"b", "Circle", "20 20 70 70", 0},
              {"c", "Square", "30 30 80 80", 0},
              {"hidden", "Square", "40 40 90 90", 2},
              {"flat", "Square", "50 50 50 90", 0}});
  // Square has layer 2; Circle's -3 counts as 3.
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "c", "b"}));
  gLog.clear();
  // Spans the whole signed 16-bit range, so the update rectangle excludes no annotation and the
  // log shows the pure drawing order.
  QSDevRect all{-32768, -32768, 32767, 32767};
  QVPageViewDrawAnnots(pv, &all);
  EXPECT_EQ(gLog, (std::vector<std::string>{"draw a", "draw c", "draw b"}));

  ASSERT_TRUE(QVDocSelectAnnot(doc, Annot(0)));
  EXPECT_EQ(QVPageViewGetSelectedAnnotPage(pv), 0);
  // a rises above c, its neighbour in layer 2, but stays below b in layer 3: selection reorders
  // within a layer and does not cross layers.
  EXPECT_EQ(Order(), (std::vector<std::string>{"c", "a", "b"}));
  QVDocClearSelection(doc, 1);
  EXPECT_EQ(QVPageViewGetSelectedAnnotPage(pv), -1);
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "c", "b"}));

  // Preference 62 shows hidden annotations; an empty one never shows.
  QVAppSetPreference(qvpShowHiddenAnnots, 1);
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "c", "hidden", "b"}));
}

TEST_F(AnnotLayer, HidingTheSelectedAnnotationClearsTheSelection) {
  OpenAnnots({{"a", "Square", "10 10 60 60", 0}, {"b", "Circle", "20 20 70 70", 0}});
  ASSERT_TRUE(QVDocSelectAnnot(doc, Annot(0)));
  // Hiding b, which is not selected, must leave the selection on a alone; the next change of flags
  // hides a itself.
  PDAnnotSetFlags(Annot(1), 2);
  EXPECT_EQ(QVDocGetSelectionType(doc), QSAtomFromString("Annotation"));
  EXPECT_EQ(Order(), (std::vector<std::string>{"a"}));
  PDAnnotSetFlags(Annot(0), 2);
  // Read before Order() runs again, so the selection has to be gone without a new listing of the
  // page. An atom of -1 means nothing is selected.
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
  EXPECT_TRUE(Order().empty());
  // A moved annotation is listed at its new place.
  PDAnnotSetFlags(Annot(0), 0);
  // Fixed-point page units: 100 << 16 is 100.0. The new square covers 100 to 150 both ways, well
  // apart from the old 10 to 60, so a hit at its corner cannot come from the old place.
  const QSFixedRect moved{100 << 16, 150 << 16, 150 << 16, 100 << 16};
  PDAnnotSetRect(Annot(0), &moved);
  LymObj hit{};
  const QSDevRect r = Rect(0);
  ASSERT_TRUE(QVPageViewFindAnnotAtPoint(pv, r.left, r.top, &hit));
  EXPECT_EQ(Name(hit), "a");
}

TEST_F(AnnotLayer, TheTopMostHitWinsAndTheRightAndBottomEdgesMiss) {
  OpenAnnots({{"low", "Square", "10 10 110 110", 0}, {"high", "Square", "50 50 150 150", 0}});
  const QSDevRect low = Rect(0), high = Rect(1);
  LymObj hit{};
  ASSERT_TRUE(QVPageViewFindAnnotAtPoint(pv, high.left, high.top, &hit));
  EXPECT_EQ(Name(hit), "high");
  ASSERT_TRUE(QVPageViewFindAnnotAtPoint(pv, low.left, low.top, &hit));
  EXPECT_EQ(Name(hit), "low");
  // The hit area is half open: right and bottom lie outside, and right - 1 with bottom - 1 is the
  // last point inside. The other square ends at x 110, so it cannot catch these points near x 150.
  EXPECT_FALSE(QVPageViewFindAnnotAtPoint(pv, high.right, high.bottom - 1, &hit));
  EXPECT_FALSE(QVPageViewFindAnnotAtPoint(pv, high.right - 1, high.bottom, &hit));
  ASSERT_TRUE(QVPageViewFindAnnotAtPoint(pv, high.right - 1, high.bottom - 1, &hit));

  // A click goes to the top-most annotation; with Shift to none.
  gLog.clear();
  EXPECT_TRUE(QVPageViewOfferClickToAnnots(pv, high.left + 1, high.top + 1, 0, 1));
  EXPECT_EQ(gLog, (std::vector<std::string>{"click high"}));
  fake.answers["Sys.GetModifiers"] = QVModShift;
  EXPECT_FALSE(QVPageViewOfferClickToAnnots(pv, high.left + 1, high.top + 1, 0, 1));
  // A fake answer stays in force until it is replaced, so Shift has to be released by hand.
  fake.answers["Sys.GetModifiers"] = 0;
}

TEST_F(AnnotLayer, HoverCallsEnterAndExitAsFarAsTheRecordReaches) {
  OpenAnnots({{"a", "Square", "10 10 60 60", 0}, {"b", "Circle", "100 100 150 150", 0}});
  const QSDevRect a = Rect(0), b = Rect(1);
  struct Case {
    QSUns32 size;
    std::vector<std::string> log;
  };
  // 64 and 60 bytes on 32-bit Windows: the first covers CursorEnter only.
  const Case cases[] = {
      {(QSUns32)sizeof(QVAnnotHandlerRec), {"enter a", "exit a", "enter b", "exit b"}},
      {(QSUns32)offsetof(QVAnnotHandlerRec, CursorExit), {"enter a", "enter b"}},
      {(QSUns32)offsetof(QVAnnotHandlerRec, CursorEnter), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    // Changes the records already registered. The callback pointers stay set, so a call missing
    // from the log is due to the size alone: a size equal to the offset of CursorExit ends just
    // before that field.
    square.rec.size = circle.rec.size = c.size;
    gLog.clear();
    // With the full record the four moves log enter a, then nothing, then exit a and enter b, then
    // exit b.
    QVPageViewAdjustCursorForAnnots(pv, a.left + 1, a.top + 1);
    QVPageViewAdjustCursorForAnnots(pv, a.left + 2, a.top + 2);  // still the same one
    QVPageViewAdjustCursorForAnnots(pv, b.left + 1, b.top + 1);
    // Shift: no annotation is under the mouse.
    fake.answers["Sys.GetModifiers"] = QVModShift;
    // Besides producing the last exit, this leaves nothing under the mouse, so the next case does
    // not start with b still hovered.
    QVPageViewAdjustCursorForAnnots(pv, b.left + 1, b.top + 1);
    fake.answers["Sys.GetModifiers"] = 0;
    EXPECT_EQ(gLog, c.log);
  }
}

TEST_F(AnnotLayer, DeletingTheSelectedAnnotationAsksByItsKind) {
  // The prompt depends on the subtype: 243 for Text, 244 for Link and 245 for Ink, which has no
  // prompt of its own kind.
  fake.uiStrings[243] = "Delete the note?";
  fake.uiStrings[244] = "Delete the link?";
  fake.uiStrings[245] = "Delete the annotation?";
  OpenAnnots(
      {{"note", "Text", "10 10 60 60", 0}, {"link", "Link", "70 70 120 120", 0}, {"ink", "Ink", "130 130 180 180", 0}});
  const char *asked[] = {"Delete the note?", "Delete the link?", "Delete the annotation?"};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    // Each round deletes the first annotation, so index 0 is the next one in the following round
    // and matches asked[i]. The counts fall with it: 3 - i before the deletion, 2 - i after.
    ASSERT_TRUE(QVDocSelectAnnot(doc, Annot(0)));
    // Taken now because the annotation can no longer be asked for its title once it is deleted.
    const std::string name = Name(Annot(0));
    // The second button leaves everything as it was.
    fake.calls.clear();
    fake.answers["Alert.AlertBox"] = 2;
    ASSERT_TRUE(QVDocIsEditCommandEnabled(doc, QVEditClear));
    EXPECT_FALSE(QVDocDeleteSelection(doc));
    ASSERT_EQ(fake.CallsTo("Alert.AlertBox").size(), 1u);
    EXPECT_NE(fake.CallsTo("Alert.AlertBox")[0].find(asked[i]), std::string::npos);
    EXPECT_EQ(PDPageGetNumAnnots(QVPageViewGetPage(pv)), 3 - i);
    EXPECT_TRUE(QVDocIsAnnotSelected(doc, Annot(0)));
    // The first removes it; the selection is gone without LosingSelection.
    fake.answers["Alert.AlertBox"] = 1;
    gLog.clear();
    EXPECT_TRUE(QVDocDeleteSelection(doc));
    EXPECT_EQ(gLog, (std::vector<std::string>{"removed " + name}));
    EXPECT_EQ(PDPageGetNumAnnots(QVPageViewGetPage(pv)), 2 - i);
    EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
    EXPECT_EQ(QVPageViewGetSelectedAnnotPage(pv), -1);
  }
  // Without asking when warnings are skipped.
}

// Showing the selection brings the annotation into the window.
TEST_F(AnnotLayer, ShowingTheSelectionScrollsTheAnnotationIntoView) {
  // Built by hand because AnnotsFile makes a 200 x 200 page, too small to need scrolling. Here the
  // square sits at x 1800 to 1900 near the bottom of a 2000 x 2000 page, far from the top left
  // corner where the view starts.
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2000 2000] /Annots [4 0 R] >>");
  b.Add(4, "<< /Type /Annot /Subtype /Square /Rect [1800 100 1900 200] /T (far) >>");
  doc = Open("far.pdf", b.Build());
  ASSERT_NE(doc, nullptr);
  pv = QVDocGetPageView(doc);
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
  QVPageViewScrollViewTo(pv, 0, 0);
  ASSERT_TRUE(QVDocSelectAnnot(doc, Annot(0)));
  QSDevRect visible{};
  // Proves that the annotation starts out of view; otherwise the check after QVDocShowSelection
  // could pass without any scrolling.
  EXPECT_FALSE(QVPageViewGetAnnotVisibleRect(pv, Annot(0), &visible));
  QVDocShowSelection(doc);
  EXPECT_TRUE(QVPageViewGetAnnotVisibleRect(pv, Annot(0), &visible));
  const QSDevRect r = Rect(0);
  // The visible part must equal the full rectangle, so scrolling just an edge into view is not
  // enough.
  EXPECT_TRUE(visible.left == r.left && visible.top == r.top && visible.right == r.right && visible.bottom == r.bottom);
}

// The document window passes its edit commands to the selection.
TEST_F(AnnotLayer, TheDocumentWindowsEditCommandsReachTheSelection) {
  OpenAnnots({{"a", "Square", "10 10 60 60", 0}});
  QVWindow window = QVDocGetWindow(doc);
  ASSERT_NE(window, nullptr);
  // With nothing selected Clear is off, while Close does not depend on the selection.
  EXPECT_FALSE(QVWindowDispatchIsEditCommandEnabled(window, QVEditClear));
  EXPECT_TRUE(QVWindowDispatchIsEditCommandEnabled(window, QVEditClose));
  ASSERT_TRUE(QVDocSelectAnnot(doc, Annot(0)));
  EXPECT_TRUE(QVWindowDispatchIsEditCommandEnabled(window, QVEditClear));
  EXPECT_FALSE(QVWindowDispatchIsEditCommandEnabled(window, QVEditCopy));  // no Copy
  QVAppSetPreference(qvpSkipDeleteWarnings, 1);
  fake.calls.clear();
  QVWindowDispatchEditCommand(window, QVEditClear);
  // TearDown does not restore this preference, so it is reset here, before the checks, and later
  // deletions ask again.
  QVAppSetPreference(qvpSkipDeleteWarnings, 0);
  EXPECT_TRUE(fake.CallsTo("Alert.AlertBox").empty());
  EXPECT_EQ(PDPageGetNumAnnots(QVPageViewGetPage(pv)), 0);
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
}

}  // namespace
