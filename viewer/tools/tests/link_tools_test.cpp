// Links on real pages: the draw modes, following and the highlight, the
// fallback handler's placeholder and properties, the Link tool's new
// links with their defaults, the action-type and magnification choices,
// and a new link saved and read back.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "doc_priv.h"
#include "lym_doc.h"
#include "pd_action.h"
#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pd_dest.h"
#include "qs_mem.h"
#include "qs_test_tools.h"
#include "qv_action_handlers.h"
#include "qv_annot_layer.h"
#include "qv_doc_commands.h"
#include "qv_link_handlers.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_pageview_track.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

using qvtools_test::gMouse;
using qvtools_test::MousePosition;
using qvtools_test::StillDown;

// The properties block of the edit now open, or null. A test that ends the edit itself has to null
// this afterwards, because TearDown ends whatever is still here.
QVLinkProps *gProps;
// Returns at once without ending the edit, so the link dialog counts as open while the test
// changes the fields and later calls QVLinkEndPropertiesEdit itself.
QSInt16 QSCALL KeepProps(QVDoc, void *request) {
  gProps = static_cast<QVLinkProps *>(request);
  return 0;
}

// Two 200 x 200 pages; on the first: an invisible-bordered link to page 2,
// a blue outline link of width 3, a hidden link, a square without an
// appearance and a hidden square.
std::string LinksFile() {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  // The order in /Annots gives the indices that Annot() takes: object 10 is 0, 11 is 1, 12 is 2,
  // 13 is 3 and 14 is 4. Reordering this array would point the tests at other annotations.
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // This link carries an /A action while the next two use a bare /Dest, so both ways of naming a
  // target are covered. It has no /H, which in PDF means that a press inverts it.
  b.Add(10,
        "<< /Type /Annot /Subtype /Link /Rect [20 120 80 180] /Border [0 0 0] /A << /S /GoTo /D [4 0 R /Fit] >> >>");
  b.Add(11,
        "<< /Type /Annot /Subtype /Link /Rect [100 100 180 180] /Border [0 0 3] /H /O /C [0 0 1] "
        "/Dest [4 0 R /XYZ 0 0 2] >>");
  b.Add(12, "<< /Type /Annot /Subtype /Link /Rect [20 20 60 60] /F 1 /Border [0 0 1] /Dest [4 0 R /Fit] >>");
  b.Add(13, "<< /Type /Annot /Subtype /Square /Rect [120 20 190 90] >>");
  b.Add(14, "<< /Type /Annot /Subtype /Square /Rect [70 20 110 60] /F 1 >>");
  return b.Build();
}

// Tests work through doc and pv, and the helpers read these members at the time of the call. A
// test that opens a second document can therefore redirect Annot, Device and Press by assigning to
// them.
class Links : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;

  // The mouse script and gProps are globals that outlive a test, so they are reset here. The zoom
  // is pinned to 0x10000, which is 1.0 in 16.16 fixed point, because the tests count pixels and
  // fills.
  void SetUp() override {
    ToolsApp::SetUp();
    gMouse.points.clear();
    gMouse.next = 0;
    gProps = nullptr;
    fake.sys.MouseStillDown = StillDown;
    fake.viewKinds[0].GetMousePosition = MousePosition;
    doc = Open("links.pdf", LinksFile());
    ASSERT_NE(doc, nullptr);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
  }
  // An edit still open is ended as cancelled first, while its document is there; then the
  // selection goes and the default tool comes back. The base class tears down last, since the
  // earlier steps still use the application.
  void TearDown() override {
    if (gProps) QVLinkEndPropertiesEdit(doc, gProps, 0);
    if (doc) QVDocClearSelection(doc, 0);
    QVAppSetActiveTool(QVAppGetDefaultTool(), 1);
    ToolsApp::TearDown();
  }
  // Takes a zero-based index into the page's annotations, on the first page unless told otherwise.
  // The page reference is dropped before returning, so callers have nothing to release.
  LymObj Annot(QSInt32 i, QSInt32 page = 0) {
    PDPage p = PDDocAcquirePage(QVDocGetPDDoc(doc), page);
    LymObj a = PDPageGetAnnot(p, i);
    PDPageRelease(p);
    return a;
  }
  // Gives the rectangle as the view stands now. After a drag or a page change it has to be asked
  // for again.
  QSDevRect Device(LymObj annot) {
    QSDevRect r;
    QVPageViewGetAnnotRect(pv, annot, &r);
    return r;
  }
  // The rectangles filled and the colours set.
  struct Drawn {
    size_t fills = 0;
    std::vector<std::string> colors;
  };
  // Works from the fake's call log, so callers clear fake.calls just before the drawing they want
  // to measure. Otherwise fills from earlier steps would be counted too.
  Drawn Painted() {
    Drawn d;
    for (const std::string &c : fake.calls) {
      if (c.rfind("Port.FillRect", 0) == 0) d.fills++;
      // The search is for a lower-case "color", so it passes over the "Color" in the call's own
      // name and finds the argument. The rest of the entry is kept, closing parenthesis included,
      // which is why kBlack and kBlue end in one.
      const size_t at = c.find("color");
      if (c.rfind("Port.SetColor", 0) == 0 && at != std::string::npos) d.colors.push_back(c.substr(at));
    }
    return d;
  }
  // A press at the device point, the mouse then at these device points.
  void Press(QVTool tool, QSInt32 x, QSInt32 y, const std::vector<std::pair<int, int>> &moves, QSInt32 clicks = 1) {
    // The moves are queued before the click is dispatched, because the button and position hooks
    // answer from that script while the press is handled. An empty list makes a plain click.
    qvtools_test::PlayMoves(pv, moves);
    // Without a tool the click goes straight to the annotations, which lets a test follow links
    // whatever tool is active.
    if (tool)
      QVToolDispatchClick(tool, pv, x, y, 0, clicks);
    else
      (void)QVPageViewOfferClickToAnnots(pv, x, y, 0, clicks);
  }
  // The two 16-bit values are added as int, so the sum cannot overflow; 20 and 81 give 50.
  static QSInt32 Mid(QSInt16 a, QSInt16 b) { return (a + b) / 2; }
  // Looks at the first page only. The tests compare it with a count taken earlier instead of
  // relying on a fixed total.
  QSInt32 Count() {
    PDPage p = PDDocAcquirePage(QVDocGetPDDoc(doc), 0);
    const QSInt32 n = PDPageGetNumAnnots(p);
    PDPageRelease(p);
    return n;
  }
  // Sets interface strings by number. Code that copied its names at start-up doesn't see the
  // change until it is registered again.
  void SetStrings(std::initializer_list<std::pair<QSInt32, const char *>> strings) {
    for (auto [n, text] : strings) fake.uiStrings[n] = text;
  }
};

const char *const kBlack = "color1:0:0:0:0)";
// Components are 16.16 fixed point, so the 1 in the link's /C [0 0 1] shows up as 65536.
const char *const kBlue = "color1:0:0:65536:0)";

// Counts the rectangles filled. One frame is four thin fills, one for each side, so width 3 drawn
// as three nested frames gives 3 * 4 = 12, and the four selection handles bring that to 16.
TEST_F(Links, EachDrawModeDrawsTheBorderHandlesOrHighlight) {
  struct Case {
    QSInt32 annot;
    const char *highlight;  // set first; none keeps the link's
    QSInt32 mode;
    size_t fills;
    const char *color;  // the colour of the border; none: no border
  };
  // The rows that change the highlight come last, since the change stays on the annotation for the
  // rows after it.
  const Case cases[] = {
      {0, nullptr, QVLinkDrawNormal, 0, nullptr},         // width 0: nothing
      {0, nullptr, QVLinkDrawEditing, 4, kBlack},         // a 1-pixel black frame
      {0, nullptr, QVLinkDrawSelected, 8, kBlack},        // and four handles
      {1, nullptr, QVLinkDrawNormal, 12, kBlue},          // 3 nested frames in its colour
      {1, nullptr, QVLinkDrawEditing, 12, kBlue},         //
      {1, nullptr, QVLinkDrawSelected, 16, kBlue},        //
      {1, nullptr, QVLinkDrawHighlightOn, 12, nullptr},   // a 3-pixel ring
      {1, nullptr, QVLinkDrawHighlightOff, 12, nullptr},  //
      {0, "O", QVLinkDrawHighlightOn, 4, nullptr},        // width 0: a 1-pixel ring
      {0, "I", QVLinkDrawHighlightOn, 1, nullptr},        // the rectangle inverted
      {0, "N", QVLinkDrawHighlightOn, 0, nullptr},        //
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "annot " << c.annot << " mode " << c.mode);
    LymObj annot = Annot(c.annot);
    if (c.highlight) PDLinkAnnotSetHighlightMode(annot, QSAtomFromString(c.highlight));
    // Both are zeroed because the memcmp below compares whole structures; bytes that the call
    // leaves alone must not differ. Drawing has to leave the view's own colour as it found it.
    QVColor before{}, after{};
    QVPageViewGetColor(pv, &before);
    fake.calls.clear();
    QVLinkDrawAnnot(annot, pv, c.mode);
    const Drawn d = Painted();
    EXPECT_EQ(d.fills, c.fills);
    if (c.color) {
      ASSERT_FALSE(d.colors.empty());
      // The last colour sent to the port is the border's, even in the selected mode that also
      // draws handles.
      EXPECT_EQ(d.colors.back(), c.color);
    }
    QVPageViewGetColor(pv, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  }
}

TEST_F(Links, LinksAreDrawnByTheActiveTool) {
  // Normal viewing: the hidden link and the 0-width one draw nothing; with
  // the Link tool every link gets a frame.
  struct Case {
    bool linkTool;
    QSInt32 annot;
    size_t fills;
  };
  // With the Link tool the 0-width link and the hidden one get a single frame, 4 fills, while the
  // width 3 link keeps its 12. Link 1 thus looks the same under both tools.
  const Case cases[] = {{false, 0, 0}, {false, 1, 12}, {false, 2, 0}, {true, 0, 4}, {true, 1, 12}, {true, 2, 4}};
  QVAnnotHandler h = QVAppGetAnnotHandlerByType(QSAtomFromString("Link"));
  ASSERT_NE(h, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "tool " << c.linkTool << " annot " << c.annot);
    // The handler object is the same for all rows, so only the active tool can make the
    // difference. The log is cleared after the switch, so that whatever the switch draws isn't
    // counted.
    QVAppSetActiveTool(c.linkTool ? QVLinkToolGet() : QVAppGetDefaultTool(), 1);
    fake.calls.clear();
    h->DrawAnnot(h, Annot(c.annot), pv);
    EXPECT_EQ(Painted().fills, c.fills);
  }
}

// Link 0 inverts one rectangle to light up and the same one to go dark, so a full press costs 2
// fills whether or not it is followed. Page numbers count from 0, so 1 means that the link's
// target page is showing.
TEST_F(Links, AReleaseInsideFollowsTheLinkAndOutsideDoesNot) {
  const QSDevRect r = Device(Annot(0));
  const QSInt32 x = Mid(r.left, r.right), y = Mid(r.top, r.bottom);
  // Dragged out and released outside: lit, unlit, not followed.
  fake.calls.clear();
  Press(nullptr, x, y, {{x, y}, {x, y}, {r.right + 20, y}, {r.right + 20, y}});
  EXPECT_EQ(Painted().fills, 2u);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
  // Released inside: followed.
  fake.calls.clear();
  Press(nullptr, x, y, {{x, y}, {x + 1, y}});
  EXPECT_EQ(Painted().fills, 2u);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  // The hidden link takes no click.
  QVPageViewGoTo(pv, 0);
  // Measured after going back to the first page, because the press must land where the link is in
  // the current view. Its destination is the second page, so following it would show up as page 1.
  const QSDevRect hidden = Device(Annot(2));
  Press(nullptr, Mid(hidden.left, hidden.right), Mid(hidden.top, hidden.bottom), {});
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
}

TEST_F(Links, TheFallbackHandlerShowsAPlaceholderAndNamesTheSubtype) {
  // The %s takes the annotation's subtype, which gives the text "No handler for Square
  // annotations." looked for below.
  fake.uiStrings[54] = "No handler for %s annotations.";
  QVAnnotHandler h = QVAppGetAnnotHandlerByType(QSAtomFromString("Square"));
  ASSERT_NE(h, nullptr);
  // No handler claims Square, so asking by that type yields the fallback, which reports its own
  // type and not the one asked for.
  EXPECT_EQ(h->GetType(h), QSAtomFromString("Unknown"));
  LymObj square = Annot(3), hidden = Annot(4);
  QSFixedRect page{};
  PDAnnotGetRect(square, &page);
  QSDevRect full{}, box{};
  // The annotation is 70 units square, so its full rectangle is larger than the 32-pixel
  // placeholder in its top left corner. That leaves a point 40 pixels in that is inside the
  // annotation but outside the placeholder.
  QVPageViewRectToDevice(pv, &page, &full);
  h->GetAnnotViewBBox(h, pv, square, &box);
  EXPECT_EQ(box.left, full.left);
  EXPECT_EQ(box.top, full.top);
  EXPECT_EQ(box.right - box.left, 32);
  EXPECT_EQ(box.bottom - box.top, 32);
  h->GetAnnotViewBBox(h, pv, hidden, &box);
  // A hidden annotation gets an empty box, with left not less than right, so no point can hit it.
  EXPECT_GE(box.left, box.right);
  // Hit only in the placeholder.
  LymObj found{};
  EXPECT_TRUE(QVPageViewFindAnnotAtPoint(pv, full.left + 5, full.top + 5, &found));
  EXPECT_EQ(found.id, square.id);
  // Cleared because the call may leave it alone when nothing is hit, and the square's id from the
  // hit above would then still be in it.
  found = LymObj{};
  (void)QVPageViewFindAnnotAtPoint(pv, full.left + 40, full.top + 40, &found);
  EXPECT_NE(found.id, square.id);
  // The hidden one is neither drawn nor clickable.
  fake.calls.clear();
  h->DrawAnnot(h, hidden, pv);
  EXPECT_TRUE(fake.calls.empty());
  // False tells the caller that the click was not taken. Four clicks on the visible square still
  // return true below, although they show nothing.
  EXPECT_FALSE(h->DoClick(h, hidden, pv, 0, 0, 0, 1));
  // One click selects; two and three name the subtype; four do nothing.
  EXPECT_TRUE(h->DoClick(h, square, pv, full.left + 5, full.top + 5, 0, 1));
  EXPECT_TRUE(QVDocIsAnnotSelected(doc, square));
  for (QSInt32 clicks : {2, 3, 4}) {
    SCOPED_TRACE(clicks);
    fake.calls.clear();
    EXPECT_TRUE(h->DoClick(h, square, pv, full.left + 5, full.top + 5, 0, clicks));
    bool named = false;
    // The message is looked for in all logged calls, so the test doesn't depend on which platform
    // call shows it.
    for (const std::string &c : fake.calls) named |= c.find("No handler for Square annotations.") != std::string::npos;
    EXPECT_EQ(named, clicks != 4);
  }
}

TEST_F(Links, ALinkToolDragMakesALinkWithTheDefaultsAndCancelRemovesIt) {
  fake.dialog.LinkProperties = KeepProps;
  QVAppSetActiveTool(QVLinkToolGet(), 1);
  const QSInt32 before = Count();
  // The drag starts 20 pixels below the square's device rectangle, so it hits no annotation and
  // the tool draws a new link instead of selecting one.
  const QSDevRect square = Device(Annot(3));
  const QSInt32 x = square.left, y = square.bottom + 20;
  // 8 by 8 pixels make nothing; 9 in either direction make a link.
  Press(QVLinkToolGet(), x, y, {{x + 8, y + 8}, {x + 8, y + 8}});
  EXPECT_EQ(Count(), before);
  EXPECT_EQ(gProps, nullptr);
  // 9 pixels across and only 2 down is enough: one direction over the limit of 8 makes a link.
  Press(QVLinkToolGet(), x, y, {{x + 9, y + 2}, {x + 9, y + 2}});
  ASSERT_EQ(Count(), before + 1);
  ASSERT_NE(gProps, nullptr);
  EXPECT_EQ(gProps->newLink, 1);
  QVActionRequest *request = gProps->actions[0].request;
  // A new link starts with a ready go-to action that already counts as made and changed, so it has
  // a target even if the user picks nothing in the dialog.
  EXPECT_EQ(request->made, 1);
  EXPECT_EQ(request->changed, 1);
  EXPECT_EQ(request->kind, 1);
  EXPECT_EQ(request->currentType, QSAtomFromString("GoTo"));
  EXPECT_EQ(gProps->highlight, QSAtomFromString("I"));
  EXPECT_EQ(gProps->borderWidth, 1);
  EXPECT_EQ(gProps->borderStyle, QVLinkBorderSolid);
  EXPECT_EQ(gProps->linkType, QSAtomFromString("Rect"));
  EXPECT_TRUE(QVLinkIsDialogOpen());
  // While the dialog is open the tool ignores empty page area.
  Press(QVLinkToolGet(), x, y + 30, {{x + 40, y + 60}, {x + 40, y + 60}});
  EXPECT_EQ(Count(), before + 1);
  // The address only serves as a window handle that isn't null. Ending the edit has to clear it,
  // which the last check of this test sees.
  QVAppSetModelessEditWindow((QVPlatWindow)&gProps);
  // Cancelled: the new link is gone again.
  EXPECT_EQ(QVLinkEndPropertiesEdit(doc, gProps, 0), 1);
  gProps = nullptr;
  EXPECT_EQ(Count(), before);
  EXPECT_FALSE(QVLinkIsDialogOpen());
  EXPECT_EQ(QVAppGetModelessEditWindow(), nullptr);
}

TEST_F(Links, AnAcceptedNewLinkIsSavedWithItsActionAndItsLookCarriesOver) {
  fake.dialog.LinkProperties = KeepProps;
  // Without this preference, accepting a link in the view where it was drawn would raise a
  // question in QVLinkPropsCheckBeforeOK.
  QVAppSetPreference(qvpSkipDeleteWarnings, 1);
  QVAppSetActiveTool(QVLinkToolGet(), 1);
  const QSDevRect square = Device(Annot(3));
  const QSInt32 x = square.left, y = square.bottom + 20;
  Press(QVLinkToolGet(), x, y, {{x + 30, y + 20}, {x + 30, y + 20}});
  ASSERT_NE(gProps, nullptr);
  // Copied out now, because gProps is not used again once the edit has ended and the link itself
  // is still to be examined.
  LymObj link = gProps->annot;
  // Dashed, blue, outline.
  gProps->borderStyle = QVLinkBorderDashed;
  gProps->borderWidth = 2;
  gProps->highlight = QSAtomFromString("O");
  gProps->color.value[2] = 0x10000;
  // The title is the mark by which the link is found again in the saved file.
  std::strcpy(gProps->title, "new");
  EXPECT_TRUE(QVLinkPropsCheckBeforeOK(gProps));
  EXPECT_EQ(QVLinkEndPropertiesEdit(doc, gProps, 1), 0);
  gProps = nullptr;
  PDLinkAnnotBorder border{};
  PDLinkAnnotGetBorder(link, &border);
  EXPECT_EQ(border.width, 2);
  ASSERT_EQ(border.dashArrayLen, 1);
  // The edit only chose the dashed style and gave no lengths, so the single dash of 3.0, or 196608
  // in fixed point, is the default.
  EXPECT_EQ(border.dashArray[0], 3 * 0x10000);
  EXPECT_EQ(PDLinkAnnotGetHighlightMode(link), QSAtomFromString("O"));
  // The next link starts with that look.
  Press(QVLinkToolGet(), x, y + 40, {{x + 30, y + 60}, {x + 30, y + 60}});
  ASSERT_NE(gProps, nullptr);
  EXPECT_EQ(gProps->borderStyle, QVLinkBorderDashed);
  EXPECT_EQ(gProps->borderWidth, 2);
  EXPECT_EQ(gProps->highlight, QSAtomFromString("O"));
  EXPECT_EQ(gProps->color.value[2], 0x10000);
  // Cancelling removes this second link, so the file saved below holds only the accepted one.
  EXPECT_EQ(QVLinkEndPropertiesEdit(doc, gProps, 0), 1);
  gProps = nullptr;

  // Saved and read back: the link keeps its go-to.
  const std::string path = folder.Path("saved.pdf");
  QSPathName name = QSPathFromCString(path.c_str());
  PDDocSave(QVDocGetPDDoc(doc), PDSaveFull, name, nullptr, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, name);
  EXPECT_TRUE(qstest::QpdfAccepts(path));
  // The path object was released after the save, so opening the file needs a new one made from the
  // same string.
  name = QSPathFromCString(path.c_str());
  PDDoc back = PDDocOpen(name, nullptr, nullptr, 0);
  QSFileSysReleasePath(nullptr, name);
  ASSERT_NE(back, nullptr);
  PDPage page = PDDocAcquirePage(back, 0);
  bool found = false;
  for (QSInt32 i = 0; i < PDPageGetNumAnnots(page); i++) {
    LymObj a = PDPageGetAnnot(page, i);
    char title[32] = "";
    // The buffer starts out empty on each round, so an annotation without a title cannot match by
    // a leftover from the one before.
    PDAnnotGetTitle(a, title, sizeof title);
    if (std::string(title) != "new") continue;
    found = true;
    LymObj action = PDActionFromLymObjOrNull(PDLinkAnnotGetAction(a));
    ASSERT_TRUE(PDActionIsValid(action));
    EXPECT_EQ(PDActionGetSubtype(action), QSAtomFromString("GoTo"));
    EXPECT_TRUE(PDViewDestIsValid(PDActionGetDest(action)));
  }
  EXPECT_TRUE(found);
  PDPageRelease(page);
  PDDocClose(back);
}

// Picking a type in the dialog gives the previous and the chosen name to QVActionRequestSetType,
// which keeps the initial action, drops it or makes a new one. The request starts from a Named
// action, whose handler shows up as "Menu item" here.
TEST_F(Links, TheActionTypeChoicesKeepDropOrMakeTheAction) {
  SetStrings({{99, "Keep"},
              {198, "None"},
              {218, "Go to view"},
              {219, "Hide"},
              {220, "Open file"},
              {221, "Article"},
              {368, "Menu item"},
              {224, "Fit page"}});
  // The handlers took their names at start-up: register them again.
  QVRegisterBuiltInActionHandlers();
  LymDoc lym = PDDocGetLymDoc(QVDocGetPDDoc(doc));
  LymObj named = LymDictNew(lym, 1, 2);
  LymDictPutValue(named, QSAtomFromString("S"), LymNameNew(lym, 0, QSAtomFromString("Named")));
  LymDictPutValue(named, QSAtomFromString("N"), LymNameNew(lym, 0, QSAtomFromString("NextPage")));
  struct Case {
    const char *chosen;
    const char *type;  // the current type after
    LymObjType action;
    bool initial;  // the current action is the initial one
    const char *typeText;
  };
  const Case cases[] = {
      {"Keep", "Named", LymTypeDict, true, "Menu item"},
      {"None", "null", LymTypeNull, false, "None"},
      {"Go to view", "GoTo", LymTypeDict, false, "Go to view"},
      {"Menu item", "Named", LymTypeDict, true, "Menu item"},  // not offered: the initial again
      {"Open file", "Launch", LymTypeDict, false, "Open file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.chosen);
    // Each row starts from a fresh request, so the initial action is the named one again and no
    // row depends on the choice before it.
    QVActionRequest *request = QVActionRequestNew(doc, named, nullptr);
    // "Previous" matches none of the choices, so each of them counts as a change, even "Keep",
    // which leaves the action alone. The returned string belongs to the caller.
    QSMemFree(QVActionRequestSetType(request, "Previous", c.chosen, "", "Fit page"));
    EXPECT_EQ(request->made, 1);
    EXPECT_EQ(request->changed, 1);
    EXPECT_EQ(request->currentType, QSAtomFromString(c.type));
    EXPECT_EQ(LymObjGetType(request->currentAction), c.action);
    // Compares by object id, so an equal copy of the initial action would not pass for the
    // original.
    EXPECT_EQ(request->currentAction.id == named.id, c.initial);
    char *text = QVActionRequestGetTypeText(request);
    EXPECT_STREQ(text, c.typeText);
    QSMemFree(text);
    QVActionRequestFreeChain(request);
  }
  // The same choice again is no change; a not editable request takes none.
  QVActionRequest *request = QVActionRequestNew(doc, named, nullptr);
  // Here the previous and the chosen name are the same, and that alone keeps changed at 0.
  QSMemFree(QVActionRequestSetType(request, "Menu item", "Menu item", "", ""));
  EXPECT_EQ(request->changed, 0);
  // The choice below does differ from the previous one, so only this flag can be what stops it.
  request->editable = 0;
  QSMemFree(QVActionRequestSetType(request, "Menu item", "None", "", ""));
  EXPECT_EQ(request->changed, 0);
  QVActionRequestFreeChain(request);
  // Making an action of another type does not count as a change.
  LymDocSetDirty(lym, 0);
  // Building the actions above may have marked the document as changed. Both the object layer's
  // mark and the save flag are cleared, so the check below sees only what the next choice does.
  PDDocClearFlags(QVDocGetPDDoc(doc), PDDocNeedsSave);
  request = QVActionRequestNew(doc, named, nullptr);
  QSMemFree(QVActionRequestSetType(request, "Menu item", "Open file", "", ""));
  EXPECT_EQ(LymObjGetType(request->currentAction), LymTypeDict);
  EXPECT_FALSE(QVDocIsDirty(doc));
  QVActionRequestFreeChain(request);
}

TEST_F(Links, TheMagnificationChoicesFollowDestinationsAndViews) {
  SetStrings({{222, "Fixed"},
              {223, "Visible rectangle"},
              {224, "Fit page"},
              {225, "Fit height"},
              {226, "Fit width"},
              {227, "Fit visible"},
              {228, "Inherit zoom"},
              {286, "d-fixed"},
              {287, "d-rect"},
              {288, "d-page"},
              {289, "d-height"},
              {290, "d-width"},
              {291, "d-visible"},
              {292, "d-inherit"}});
  LymDoc lym = PDDocGetLymDoc(QVDocGetPDDoc(doc));
  struct OfDest {
    const char *fit;
    std::vector<QSInt32> args;
    const char *expected;
  };
  // For XYZ the last number decides: a zoom of 2 is "Fixed" and 0 is "Inherit zoom". The FitB
  // forms both give "Fit visible".
  const OfDest dests[] = {{"XYZ", {0, 0, 2}, "Fixed"},    {"XYZ", {0, 0, 0}, "Inherit zoom"},
                          {"Fit", {}, "Fit page"},        {"FitH", {10}, "Fit width"},
                          {"FitV", {10}, "Fit height"},   {"FitR", {0, 0, 9, 9}, "Visible rectangle"},
                          {"FitBH", {10}, "Fit visible"}, {"FitB", {}, "Fit visible"}};
  for (const OfDest &d : dests) {
    SCOPED_TRACE(d.fit);
    LymObj dest = LymArrayNew(lym, 0, 6);
    LymArrayInsertElem(dest, 0, LymIntegerNew(lym, 0, 1));
    LymArrayInsertElem(dest, 1, LymNameNew(lym, 0, QSAtomFromString(d.fit)));
    // Inserting at the current length appends, so XYZ with 0, 0, 2 becomes [1 /XYZ 0 0 2].
    for (QSInt32 v : d.args) LymArrayInsertElem(dest, LymArrayGetLength(dest), LymIntegerNew(lym, 0, v));
    LymObj action = LymDictNew(lym, 1, 2);
    LymDictPutValue(action, QSAtomFromString("S"), LymNameNew(lym, 0, QSAtomFromString("GoTo")));
    LymDictPutValue(action, QSAtomFromString("D"), dest);
    QVActionRequest *request = QVActionRequestNew(doc, action, nullptr);
    char *text = QVLinkDlgZoomChoiceOfAction(request);
    EXPECT_STREQ(text, d.expected);
    QSMemFree(text);
    QVActionRequestFreeChain(request);
  }
  struct OfView {
    QVZoomType type;
    const char *given, *expected;
  };
  // A fit zoom of the view decides by itself, whatever choice was given. At a free zoom the given
  // choice stays only if it is "Fixed" or "Inherit zoom"; "Fit page" no longer describes the view
  // and turns into "Visible rectangle".
  const OfView views[] = {{QVZoomFitPage, "Fixed", "Fit page"},
                          {QVZoomFitWidth, "", "Fit width"},
                          {QVZoomFitHeight, "", "Fit height"},
                          {QVZoomFitVisibleWidth, "", "Fit visible"},
                          {QVZoomNoVary, "Fixed", "Fixed"},
                          {QVZoomNoVary, "Inherit zoom", "Inherit zoom"},
                          {QVZoomNoVary, "Fit page", "Visible rectangle"}};
  for (const OfView &v : views) {
    SCOPED_TRACE(v.expected);
    QVPageViewZoomTo(pv, v.type, 0x10000);
    char *text = QVLinkDlgZoomChoiceOfView(v.given);
    EXPECT_STREQ(text, v.expected);
    QSMemFree(text);
  }
  const std::pair<const char *, const char *> descriptions[] = {
      {"Fixed", "d-fixed"},          {"Visible rectangle", "d-rect"},
      {"Fit page", "d-page"},        {"Fit height", "d-height"},
      {"Fit width", "d-width"},      {"Fit visible", "d-visible"},
      {"Inherit zoom", "d-inherit"}, {"Other", ""}};
  // An unknown choice such as "Other" gives an empty string and not null, and it is freed like the
  // rest.
  for (auto [choice, description] : descriptions) {
    char *text = QVLinkDlgZoomChoiceDescription(choice);
    EXPECT_STREQ(text, description) << choice;
    QSMemFree(text);
  }
  // A fit choice zooms the view; the fixed ones keep the zoom.
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x20000);
  QVLinkDlgApplyZoomChoice("Fit width");
  EXPECT_EQ(QVPageViewGetZoomType(pv), QVZoomFitWidth);
  // The zoom that fitting the width came to. Going back to "Fixed" has to freeze this value and
  // not return to the 0x20000 from before.
  const QSFixed fitted = QVPageViewGetZoom(pv);
  QVLinkDlgApplyZoomChoice("Fixed");
  EXPECT_EQ(QVPageViewGetZoomType(pv), QVZoomNoVary);
  EXPECT_EQ(QVPageViewGetZoom(pv), fitted);
}

TEST_F(Links, ADestinationActionIsMadeFromTheCurrentView) {
  QVPageViewGoTo(pv, 1);
  // 0x18000 is a zoom of 1.5 in fixed point. As a free zoom it leaves the asked fit type to
  // decide, unlike the fit zoom set at the end.
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x18000);
  struct Case {
    const char *fit;
    QSBool inherit;
    const char *expectedFit;
    bool zoomMissing;
  };
  // Asking for Fit while the view has a free zoom gives FitR, a rectangle. Inheriting keeps XYZ
  // but leaves the zoom out.
  const Case cases[] = {{"XYZ", 0, "XYZ", false}, {"XYZ", 1, "XYZ", true}, {"Fit", 0, "FitR", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fit + std::string(c.inherit ? " inherit" : ""));
    LymObj action = QVPageViewMakeDestAction(doc, doc, QSAtomFromString(c.fit), c.inherit);
    ASSERT_TRUE(PDActionIsValid(action));
    EXPECT_EQ(PDActionGetSubtype(action), QSAtomFromString("GoTo"));
    // Starts at an impossible page, so a call that writes nothing fails the check for page 1.
    QSInt32 page = -1;
    QSAtom fit = 0;
    QSFixedRect r{};
    QSFixed zoom = 0;
    PDViewDestGetAttr(PDViewDestFromLymObj(PDActionGetDest(action)), &page, &fit, &r, &zoom);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(fit, QSAtomFromString(c.expectedFit));
    if (std::string(c.expectedFit) == "XYZ") {
      // A missing zoom may read back as 0 or as the lowest 32-bit value, and both count as
      // missing.
      EXPECT_EQ(zoom == 0 || zoom == (QSFixed)0x80000000, c.zoomMissing);
    }
  }
  // A fit zoom type gives that fit.
  QVPageViewZoomTo(pv, QVZoomFitWidth, 0x10000);
  // XYZ is asked for, but the view fits the width and its fit wins.
  LymObj action = QVPageViewMakeDestAction(doc, doc, QSAtomFromString("XYZ"), 0);
  EXPECT_EQ(PDViewDestGetFitType(PDViewDestFromLymObj(PDActionGetDest(action))), QSAtomFromString("FitH"));
  // Without a target document no action can be made, and the result is a null object and not an
  // invalid action.
  EXPECT_EQ(LymObjGetType(QVPageViewMakeDestAction(doc, nullptr, QSAtomFromString("XYZ"), 0)), LymTypeNull);
}

TEST_F(Links, UnderTheLinkToolAClickSelectsADragMovesOrResizesAndADoubleClickOpensTheProperties) {
  fake.dialog.LinkProperties = KeepProps;
  QVAppSetActiveTool(QVLinkToolGet(), 1);
  LymObj link = Annot(1);
  const QSDevRect r = Device(link);
  const QSInt32 x = Mid(r.left, r.right), y = Mid(r.top, r.bottom);
  // A click selects without moving.
  Press(QVLinkToolGet(), x, y, {});
  EXPECT_TRUE(QVDocIsAnnotSelected(doc, link));
  QSDevRect now = Device(link);
  EXPECT_EQ(now.left, r.left);
  EXPECT_EQ(now.right, r.right);
  // A drag inside moves it.
  Press(QVLinkToolGet(), x, y, {{x - 10, y + 5}, {x - 10, y + 5}});
  now = Device(link);
  // The link moves by the distance between press and release, 10 left and 5 down, and keeps its
  // size.
  EXPECT_EQ(now.left, r.left - 10);
  EXPECT_EQ(now.top, r.top + 5);
  EXPECT_EQ(now.right - now.left, r.right - r.left);
  // A drag of the bottom-right handle resizes it.
  const QSDevRect moved = now;
  // Pressing 2 pixels inside the corner hits the handle and not the body, which would move the
  // link. The opposite corner has to stay where it is.
  Press(QVLinkToolGet(), moved.right - 2, moved.bottom - 2,
        {{moved.right + 8, moved.bottom + 8}, {moved.right + 8, moved.bottom + 8}});
  now = Device(link);
  EXPECT_EQ(now.left, moved.left);
  EXPECT_EQ(now.top, moved.top);
  EXPECT_GT(now.right, moved.right);
  EXPECT_GT(now.bottom, moved.bottom);
  // A double click opens its properties, for that link.
  Press(QVLinkToolGet(), Mid(now.left, now.right), Mid(now.top, now.bottom), {}, 2);
  ASSERT_NE(gProps, nullptr);
  EXPECT_EQ(gProps->newLink, 0);
  EXPECT_EQ(gProps->annot.id, link.id);
  // The index is the link's place in the page's /Annots, counted from 0.
  EXPECT_EQ(gProps->annotIndex, 1);
  EXPECT_EQ(gProps->borderWidth, 3);
  EXPECT_EQ(gProps->highlight, QSAtomFromString("O"));
  EXPECT_EQ(gProps->color.value[2], 0x10000);
  EXPECT_TRUE(QVLinkIsDialogOpen());
  // A second dialog is never opened while one is.
  QVLinkProps *first = gProps;
  QVAnnotHandler h = QVAppGetAnnotHandlerByType(QSAtomFromString("Link"));
  // Returns 0 and doesn't call KeepProps again, so gProps still points to the first edit, which
  // TearDown then cancels.
  EXPECT_EQ(QVLinkDoProperties(h, Annot(0), doc), 0);
  EXPECT_EQ(gProps, first);
}

TEST_F(Links, TheLinkToolsCursorShowsTextLinksWithCtrlAndTheArrowWhereLinksCannotBeMade) {
  QVAppSetActiveTool(QVLinkToolGet(), 1);
  const QSDevRect square = Device(Annot(3));
  const QSInt32 x = square.left, y = square.bottom + 20;  // empty page area
  // Asks the tool for a cursor and reads the number out of the last request in the log:
  // "Sys.GetStandardCursor(1011)" gives 1011. It gives -1 if none was asked for. It uses pv as it
  // is when called, so assigning pv below switches the document.
  auto cursor = [&] {
    fake.calls.clear();
    QVToolDispatchAdjustCursor(QVLinkToolGet(), pv, x, y);
    const std::vector<std::string> set = fake.CallsTo("Sys.GetStandardCursor");
    return set.empty() ? -1 : std::atoi(set.back().c_str() + set.back().find('(') + 1);
  };
  EXPECT_EQ(cursor(), 1000);
  fake.answers["Sys.GetModifiers"] = QVModCtrl;
  EXPECT_EQ(cursor(), 1011);
  QVDoc locked = Open("locked.pdf", LinksFile(), true);
  ASSERT_NE(locked, nullptr);
  pv = QVDocGetPageView(locked);
  // Ctrl is still held here, so the arrow of the locked document takes precedence over the text
  // link cursor.
  EXPECT_EQ(cursor(), 0);
  fake.answers["Sys.GetModifiers"] = 0;
  pv = QVDocGetPageView(doc);
}

TEST_F(Links, ADocumentThatForbidsChangesFollowsLinksUnderTheLinkTool) {
  QVDoc locked = Open("locked.pdf", LinksFile(), true);
  ASSERT_NE(locked, nullptr);
  // Annot, Device and Press work through these members, so both have to point at the locked
  // document before they are used.
  doc = locked;
  pv = QVDocGetPageView(locked);
  QVAppSetActiveTool(QVLinkToolGet(), 1);
  const QSDevRect r = Device(Annot(0));
  Press(QVLinkToolGet(), Mid(r.left, r.right), Mid(r.top, r.bottom), {});
  // The same press would select the link in a document that allows changes; here it goes through
  // and follows it.
  EXPECT_FALSE(QVDocIsAnnotSelected(locked, Annot(0)));
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
}

TEST_F(Links, AcceptingNoActionRemovesTheTargetAndCancelKeepsLinkAndView) {
  SetStrings({{198, "None"}});
  fake.dialog.LinkProperties = KeepProps;
  QVAnnotHandler h = QVAppGetAnnotHandlerByType(QSAtomFromString("Link"));
  // Cancelled after moving on: the link is as it was and the view comes back.
  ASSERT_EQ(QVLinkDoProperties(h, Annot(1), doc), 1);
  ASSERT_NE(gProps, nullptr);
  // Stands for the user moving to a destination while the dialog is open. A cancel has to undo
  // this as well as leave the link alone.
  QVPageViewGoTo(pv, 1);
  EXPECT_EQ(QVLinkEndPropertiesEdit(doc, gProps, 0), 1);
  gProps = nullptr;
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
  // This link has a /Dest and no action, so the call returns the destination itself, which is why
  // it is checked as one.
  EXPECT_TRUE(PDViewDestIsValid(PDLinkAnnotGetAction(Annot(1))));
  // No action, accepted: the target is gone.
  ASSERT_EQ(QVLinkDoProperties(h, Annot(1), doc), 1);
  QSMemFree(QVActionRequestSetType(gProps->actions[0].request, "Go to view", "None", "", ""));
  EXPECT_EQ(QVLinkEndPropertiesEdit(doc, gProps, 1), 0);
  gProps = nullptr;
  EXPECT_EQ(LymObjGetType(PDLinkAnnotGetAction(Annot(1))), LymTypeNull);
  EXPECT_FALSE(QVLinkIsDialogOpen());
}

TEST_F(Links, ANewLinkAcceptedWhereItWasDrawnIsAskedAboutFirst) {
  fake.dialog.LinkProperties = KeepProps;
  QVAppSetActiveTool(QVLinkToolGet(), 1);
  const QSDevRect square = Device(Annot(3));
  const QSInt32 x = square.left, y = square.bottom + 20;
  Press(QVLinkToolGet(), x, y, {{x + 30, y + 20}, {x + 30, y + 20}});
  ASSERT_NE(gProps, nullptr);
  struct Case {
    QSInt32 skipPref, answer;
    bool accepted;
    size_t alerts;
  };
  // Answer 2 refuses and 1 accepts. In the last row the answer is still 2, yet the link is
  // accepted, because the preference keeps the question from being asked at all.
  const Case cases[] = {{0, 2, false, 1}, {0, 1, true, 1}, {1, 2, true, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "pref " << c.skipPref << " answer " << c.answer);
    QVAppSetPreference(qvpSkipDeleteWarnings, c.skipPref);
    fake.answers["Alert.AlertBox"] = c.answer;
    fake.calls.clear();
    EXPECT_EQ(QVLinkPropsCheckBeforeOK(gProps) != 0, c.accepted);
    EXPECT_EQ(fake.CallsTo("Alert.AlertBox").size(), c.alerts);
  }
  // Moved on to another page: no question.
  QVAppSetPreference(qvpSkipDeleteWarnings, 0);
  QVPageViewGoTo(pv, 1);
  fake.calls.clear();
  EXPECT_TRUE(QVLinkPropsCheckBeforeOK(gProps));
  EXPECT_TRUE(fake.CallsTo("Alert.AlertBox").empty());
}

}  // namespace

namespace {

TEST_F(Links, TheDialogsGetADocumentsPathRelativeToAnotherAndItsLoadState) {
  QVDoc other = Open("other.pdf", LinksFile());
  ASSERT_NE(other, nullptr);
  // Both files were opened from the same folder, so the relative path is just the file name. The
  // string belongs to the caller.
  char *relative = QVDocGetDIPathRelativeTo(doc, other);
  ASSERT_NE(relative, nullptr);
  EXPECT_STREQ(relative, "other.pdf");
  QSMemFree(relative);
  // With no document to start from, the path comes out absolute.
  char *absolute = QVDocGetDIPathRelativeTo(nullptr, other);
  ASSERT_NE(absolute, nullptr);
  EXPECT_EQ(absolute[0], '/');
  EXPECT_NE(std::string(absolute).find("other.pdf"), std::string::npos);
  QSMemFree(absolute);
  EXPECT_EQ(QVDocGetFileLoadState(doc), 0);
}

}  // namespace
