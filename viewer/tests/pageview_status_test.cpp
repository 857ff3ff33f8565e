// The page view's right click, dropped files, status item and thumb page
// popup; the tool buttons' permission tests; article reading scrolls.
#include <map>
#include <string>
#include <vector>

#include "menu_test_util.h"
#include "pageview_fixture.h"
#include "pageview_priv.h"
#include "pd_annot.h"
#include "pd_text_select.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_menu.h"
#include "qv_pageview_input.h"
#include "qv_startup.h"
#include "qv_tool.h"

namespace {

using qvtest::I;

// What the pop-up showed: the items' titles, names and flags, the client
// data of their procedures, the right-button flag and the item under the
// mouse; the page current while it was shown.
struct Shown {
  // Titles, names, flags and data grow together in Popup, so one index describes the same item in
  // all four lists.
  std::vector<std::string> titles, names;
  std::vector<QSUns32> flags;
  std::vector<void *> data;
  // The -1 defaults mark what no pop-up has filled in; page and held stay that way when gPageView
  // is null.
  QSInt16 rightButton = -1;
  QSInt32 index = -1;
  QSInt32 page = -1;
  QSInt16 held = -1;
};
// Pop-ups pile up here in the order shown until SetUp or a test clears the list, so a size of 1
// proves that a click showed exactly one menu.
std::vector<Shown> &Popups() {
  static std::vector<Shown> popups;
  return popups;
}
// The page view whose page Popup notes. SetUp resets it to null, and a test must set it before it
// clicks if it checks the page.
QVPageView gPageView;
// The items of the last menu shown, acquired for executing them.
std::vector<QVMenuItem> &LastItems() {
  // Unlike Popups, this list is not cleared between the cases of a test: it holds the items of all
  // menus since SetUp, and TearDown releases them.
  static std::vector<QVMenuItem> items;
  return items;
}

// Takes the place of the real pop-up: it records the menu and returns 0 at once, so nothing runs
// while the menu is up. Tests run items afterwards through Execute.
QSInt32 Popup(QVMenu menu, QSInt32, QSInt32, QSInt16 rightButton, QSInt32 index) {
  Shown s;
  for (QSInt32 i = 0; i < QVMenuGetNumMenuItems(menu); i++) {
    QVMenuItem item = QVMenuAcquireMenuItemByIndex(menu, i);
    s.titles.push_back(I(item)->title);
    s.names.push_back(I(item)->name);
    s.flags.push_back(I(item)->flags);
    s.data.push_back(I(item)->executeData);
    // The acquired reference is kept rather than released here, so the item can still be executed
    // after the click handler has returned.
    LastItems().push_back(item);
  }
  s.rightButton = rightButton;
  s.index = index;
  // Both assignments hang on the if, joined by the comma. They must be read here, during the
  // click, because the page held for a click is given back before the handler returns.
  if (gPageView) s.page = QVPageViewGetPageNum(gPageView), s.held = gPageView->clickPageHeld;
  Popups().push_back(s);
  return 0;
}

std::vector<std::string> &Ran() {
  static std::vector<std::string> ran;
  return ran;
}
// The document the menu procedures should receive. The Run procedures compare their data with it
// and log the suffix "doc" on a match, so a wrong or null pointer shows up in Ran.
void *gDoc;
void QSCALL RunBack(void *data) { Ran().push_back(data == gDoc ? "back doc" : "back"); }
void QSCALL RunCut(void *data) { Ran().push_back(data == gDoc ? "cut doc" : "cut"); }
void QSCALL RunProperties(void *data) { Ran().push_back(data == gDoc ? "properties doc" : "properties"); }
// SetUp does not reset this, so a test sets it before it relies on the properties command.
QSBool gPropertiesEnabled;
QSBool QSCALL PropertiesEnabled(void *) { return gPropertiesEnabled; }

// The built-in items the context menu takes its procedures from.
// clang-format off
const QVMenuTableRow kBuiltIns[] = {
    {QVMenuRowMenu, "View", 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowItem, "GoBack", 145, 9, RunBack, nullptr, nullptr, nullptr, nullptr, nullptr, 1},
    {QVMenuRowEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowMenu, "Edit", 120, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowItem, "Cut", 122, 0, RunCut, nullptr, nullptr, nullptr, nullptr, nullptr, 1},
    {QVMenuRowItem, "Properties", 127, 0, RunProperties, nullptr, PropertiesEnabled, nullptr, nullptr, nullptr, 0},
    {QVMenuRowEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {QVMenuRowTableEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
// clang-format on

// The document's side: selection, full screen, status line, dropped files,
// permissions.
struct DocSide {
  // Stands for no selection; the right-click test puts the same -1 back for cases without one.
  QSAtom selectionType = -1;
  void *selection = nullptr;
  QSBool fullScreen = 0;
  std::vector<std::string> calls;
  QSUns32 granted = 0;
  QSBool editable = 1;
};
// Global because the document procedures are plain function pointers: their lambdas can capture
// nothing and have to find the test's state here.
DocSide gSide;

// Only x counts: a click at x = 20 is on the selection and one at x = 60 is beside it, whatever y
// is.
QSBool PointInSelection(QVPageView, QSInt32 x, QSInt32, void *) { return x < 50; }

// Puts recording procedures in place of the application's menus, document and input layer. Tests
// drive the page view's handlers directly and then compare what was logged in Popups, Ran and
// gSide.calls.
class PageViewMenus : public PageViewTest {
 protected:
  // A member, so the table lives as long as the test; TearDown withdraws it before the fixture
  // goes away.
  QVAppBuiltInProcs builtIns{};
  void SetUp() override {
    PageViewTest::SetUp();
    qvtest::ResetMenuFake();
    QVMenuSetItemProcs(&qvtest::kItemProcs);
    Popups().clear(), Ran().clear(), LastItems().clear();
    gSide = {};
    gPageView = nullptr;
    builtIns.size = sizeof builtIns;
    builtIns.menuDoPopup = Popup;
    builtIns.menuTable = kBuiltIns;
    QVAppSetBuiltInProcs(&builtIns);
    QVAppDocProcs docs{};
    docs.getSelectionType = [](QVDoc) { return gSide.selectionType; };
    docs.getSelection = [](QVDoc) { return gSide.selection; };
    docs.isFullScreen = [](QVDoc) { return gSide.fullScreen; };
    // Calls are logged as text, so one comparison checks their arguments, number and order
    // together.
    docs.updateStatus = [](QVDoc, QSInt32 filter) { gSide.calls.push_back("status " + std::to_string(filter)); };
    docs.statusClick = [](QVDoc) { gSide.calls.push_back("status click"); };
    docs.insertFiles = [](QVDoc, QVDropHandle drop, QSInt32 count, QSInt32 page) {
      gSide.calls.push_back("insert " + std::to_string((intptr_t)drop) + " " + std::to_string(count) + " after " +
                            std::to_string(page));
    };
    // All bits of the mask must be granted: 0x0C & 8 gives 8 and passes, 0x08 & 0x28 gives 8, not
    // 0x28, and fails. A mask of 0 passes with any grant.
    docs.hasPermission = [](QVDoc, QSUns32 mask) -> QSBool { return (gSide.granted & mask) == mask; };
    docs.isEditable = [](QVDoc) { return gSide.editable; };
    QVAppSetDocProcs(&docs);
    QVPageViewInputProcs input{};
    input.isPointInTextSelection = PointInSelection;
    QVPageViewSetInputProcs(&input);
    // The texts the expected titles are made of. Entry 183 is the format of the thumb popup, which
    // turns it into "3 of 5".
    for (auto [n, t] : std::map<QSInt32, const char *>{{120, "Edit"},
                                                       {121, "Undo"},
                                                       {122, "Cut"},
                                                       {123, "Copy"},
                                                       {124, "Paste"},
                                                       {125, "Clear"},
                                                       {126, "Select All"},
                                                       {127, "Properties"},
                                                       {145, "Back"},
                                                       {146, "Forward"},
                                                       {183, "%d of %d"}})
      fake.uiStrings[n] = t;
  }
  void TearDown() override {
    // The items go first, while the menu fake they belong to is still in place; it is reset and
    // its procedures are withdrawn further down.
    for (QVMenuItem item : LastItems()) qvtest::kItemProcs.Release(item);
    LastItems().clear();
    QVAppSetFrontDoc(nullptr);
    QVAppSetDocProcs(nullptr);
    QVAppSetBuiltInProcs(nullptr);
    QVPageViewInputResetState();
    qvtest::ResetMenuFake();
    QVMenuSetItemProcs(nullptr);
    PageViewTest::TearDown();
  }
  ShownDoc *ShowInView(int pages, int viewWidth, int viewHeight) {
    ShownDoc *d = Show(Write("menus.pdf", BlankPages(pages, 100, 100)), viewWidth, viewHeight);
    // The handlers under test are given a view, not a page view, and reach the page view through
    // this client data.
    QVViewSetClientData(d->view, d->pv);
    gPageView = d->pv;
    gDoc = &d->doc;
    return d;
  }
  // Runs what is stored under a name, skipping items without a procedure. It does not ask whether
  // the item is enabled, so a disabled command has to be stopped by the item's own procedure.
  static void Execute(const char *name) {
    for (QVMenuItem item : LastItems())
      if (I(item)->name == name && I(item)->execute) I(item)->execute(I(item)->executeData);
  }
};

TEST_F(PageViewMenus, ARightClickShowsTheContextMenuWhoseItemsActOnTheDocument) {
  ShownDoc *d = ShowInView(3, 300, 300);
  EXPECT_EQ(QVPageViewRightMouseDown(d->view, 60, 60, 1, 0), 1);
  ASSERT_EQ(Popups().size(), 1u);
  const Shown &s = Popups()[0];
  const std::vector<std::string> titles = {"Back",  "Forward", "-",          "Cut", "Copy",
                                           "Paste", "Clear",   "Select All", "-",   "Properties"};
  // The last item is named MyProperties, apart from the built-in Properties it forwards to, and
  // Execute needs that name.
  const std::vector<std::string> names = {"GoBack", "GoForward", "",          "Cut", "Copy",
                                          "Paste",  "Clear",     "SelectAll", "",    "MyProperties"};
  EXPECT_EQ(s.titles, titles);
  EXPECT_EQ(s.names, names);
  // Forward, Copy and Paste carry flag 1 although kBuiltIns has no row for them, so these flags do
  // not come from that table alone.
  EXPECT_EQ(s.flags, (std::vector<QSUns32>{1, 1, 0, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(s.rightButton, 1);
  EXPECT_EQ(s.index, 0);
  // The built-in items' procedures, given the document.
  Execute("GoBack");
  Execute("Cut");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"back doc", "cut doc"}));
  // The properties item runs the properties command only when it is
  // enabled.
  Ran().clear();
  gPropertiesEnabled = 0;
  Execute("MyProperties");
  EXPECT_TRUE(Ran().empty());
  // The enabling test has to agree with the command: both follow PropertiesEnabled, first at 0 and
  // then at 1.
  EXPECT_FALSE(QVPageViewPropertiesEnabled(gDoc));
  gPropertiesEnabled = 1;
  EXPECT_TRUE(QVPageViewPropertiesEnabled(gDoc));
  Execute("MyProperties");
  EXPECT_EQ(Ran(), (std::vector<std::string>{"properties doc"}));
}

TEST_F(PageViewMenus, RightClicksByWindowLayoutAndSelection) {
  // The pages need real text, because the selections below are made from the words inside a
  // rectangle.
  const PageSpec text{100, 100, 0, "BT /F1 10 Tf 10 50 Td (w0 w1) Tj ET",
                      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"};
  ShownDoc *d = Show(Write("text.pdf", std::vector<PageSpec>(5, text)), 400, 400);
  QVViewSetClientData(d->view, d->pv);
  gPageView = d->pv;
  gDoc = &d->doc;
  PDTextSelect onPage0 = nullptr, onPage1 = nullptr;
  // Covers the whole page of 100 by 100, so both words fall inside it.
  const QSFixedRect all{0, QSIntToFixed(100), QSIntToFixed(100), 0};
  ASSERT_EQ(QSTry([&] {
              onPage0 = PDDocCreateTextSelect(d->doc.pdDoc, 0, &all);
              onPage1 = PDDocCreateTextSelect(d->doc.pdDoc, 1, &all);
            }),
            0);
  ASSERT_NE(onPage0, nullptr);
  // The case of a selection on another page means something only if this selection really lies on
  // page 1 while page 0 is shown.
  ASSERT_EQ(PDTextSelectGetPage(onPage1), 1);
  struct Case {
    const char *what;
    // A defaultKind of 0 makes the window another program's: the click is then not handled at all.
    // Full screen differs in that the click is handled but no menu appears.
    QSBool defaultKind, fullScreen;
    QSInt32 layout;
    PDTextSelect selection;
    QSInt32 x, y;
    QSBool handled;
    const char *firstTitle;  // of the menu shown; none: no menu
    QSInt32 page;            // current while it was shown
  };
  // clang-format off
  const Case cases[] = {
      {"another program's window", 0, 0, QVLayoutSinglePage, nullptr, 60, 60, 0, nullptr, -1},
      {"full screen",              1, 1, QVLayoutSinglePage, nullptr, 60, 60, 1, nullptr, -1},
      {"on the text selection",    1, 0, QVLayoutSinglePage, onPage0, 20, 20, 1, "Undo", 0},
      {"beside the selection",     1, 0, QVLayoutSinglePage, onPage0, 60, 20, 1, "Back", 0},
      {"selection on another page",1, 0, QVLayoutSinglePage, onPage1, 20, 20, 1, "Back", 0},
      // Beyond the last page of a grid: the last page's menu.
      {"beyond the last page",     1, 0, QVLayoutOneColumn,  nullptr, 10, 30000, 1, "Back", 4},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case so that the checks for no menu and for exactly one menu do not see an
    // earlier case's pop-up.
    Popups().clear();
    d->doc.defaultKind = c.defaultKind;
    gSide.fullScreen = c.fullScreen;
    gSide.selectionType = c.selection ? QSAtom_Text : -1;
    gSide.selection = c.selection;
    // Layout, zoom and page are set anew for each case, so the click coordinates mean the same
    // whatever the case before left behind.
    QVPageViewSetLayoutMode(d->pv, c.layout);
    QVPageViewZoomTo(d->pv, QVZoomNoVary, QSFixedOne);
    QVPageViewSetPageNum(d->pv, 0);
    EXPECT_EQ(QVPageViewRightMouseDown(d->view, c.x, c.y, 1, 0), c.handled);
    // Cases without a menu end here, since there is no recorded pop-up to look into.
    if (!c.firstTitle) {
      EXPECT_TRUE(Popups().empty());
      continue;
    }
    ASSERT_EQ(Popups().size(), 1u);
    EXPECT_EQ(Popups()[0].titles.at(0), c.firstTitle);
    EXPECT_EQ(Popups()[0].page, c.page);
    // In a grid the clicked page is held while the menu is up. At y = 30000, far below five pages
    // of 100, that is the last page, number 4, although page 0 was current before the click.
    EXPECT_EQ(Popups()[0].held, c.layout == QVLayoutSinglePage ? 0 : 1);
    // The page held for the click is given back.
    EXPECT_EQ(QVPageViewGetPageNum(d->pv), 0);
    EXPECT_EQ(d->pv->clickPageHeld, 0);
  }
  // The last case has no selection, so gSide no longer points to either object when they are
  // destroyed.
  PDTextSelectDestroy(onPage0);
  PDTextSelectDestroy(onPage1);
}

TEST_F(PageViewMenus, DroppedFilesGoInAfterTheCurrentPage) {
  QVPageViewRegisterBuiltIns();
  const QVViewClass *c = QVViewFindClass("QVPageView");
  ASSERT_NE(c, nullptr);
  // The handlers are called directly in these tests; this shows that the registered class leads to
  // the same functions.
  EXPECT_EQ(c->DropFiles, QVPageViewDropFiles);
  EXPECT_EQ(c->RightMouseDown, QVPageViewRightMouseDown);
  ShownDoc *d = ShowInView(3, 300, 300);
  // The faked answer is the number of files: it comes back as the 2 in "insert 7 2 after 1". The 7
  // is just a handle value to recognize, and page 1 is the second page, counted from 0.
  fake.answers["View.GetDroppedFileName"] = 2;
  QVPageViewGoTo(d->pv, 1);
  QVPageViewDropFiles(d->view, (QVDropHandle)7, 10, 10);
  EXPECT_EQ(gSide.calls, (std::vector<std::string>{"insert 7 2 after 1"}));
  // Without a current page nothing goes in.
  gSide.calls.clear();
  d->pv->pageNum = -1;
  QVPageViewDropFiles(d->view, (QVDropHandle)7, 10, 10);
  EXPECT_TRUE(gSide.calls.empty());
  // Gives the page view its real page number back before the fixture takes it down.
  d->pv->pageNum = 1;
}

TEST_F(PageViewMenus, ToolButtonsNeedAnActiveDocumentThatGrantsTheMask) {
  ShownDoc *d = ShowInView(1, 300, 300);
  struct Case {
    bool active;
    // The edit test asks for more than the plain one: with the mask granted but the document not
    // editable, needs is 1 and needsEdit is 0.
    QSUns32 granted, mask;
    QSBool editable;
    QSBool needs, needsEdit;
  };
  // clang-format off
  const Case cases[] = {
      {false, 0xFF, 0, 1, 0, 0},
      {true,  0,    0, 1, 1, 1},     // mask 0: any active document
      {true,  0x0C, 8, 1, 1, 1},
      {true,  0x04, 8, 1, 0, 0},
      {true,  0x0C, 8, 0, 1, 0},     // not editable
      {true,  0x08, 0x28, 1, 0, 0},  // every bit is needed
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.active << " " << c.granted << " " << c.mask << " " << c.editable);
    QVAppSetFrontDoc(c.active ? &d->doc : nullptr);
    gSide.granted = c.granted;
    gSide.editable = c.editable;
    // The buttons' procedures take their permission mask as the value of the data pointer itself,
    // not as something it points to.
    void *mask = reinterpret_cast<void *>((uintptr_t)c.mask);
    EXPECT_EQ(QVToolButtonNeedsPermission(mask), c.needs);
    EXPECT_EQ(QVToolButtonNeedsEditPermission(mask), c.needsEdit);
  }
  // Without the document's own test the model document's permissions
  // decide: an unencrypted file grants everything.
  QVAppDocProcs bare{};
  // An empty table takes away hasPermission and isEditable together, so what gSide grants no
  // longer plays a part.
  QVAppSetDocProcs(&bare);
  QVAppSetFrontDoc(&d->doc);
  EXPECT_TRUE(QVToolButtonNeedsPermission(reinterpret_cast<void *>((uintptr_t)0x3C)));
  EXPECT_TRUE(QVToolButtonNeedsEditPermission(reinterpret_cast<void *>((uintptr_t)0x3C)));
}

TEST_F(PageViewMenus, ReadingScrollsKeepTheArticleAndOtherScrollsEndIt) {
  // The page is 1000 high in a view of 200, which leaves room for all the scrolls below to move.
  ShownDoc *d = Show(Write("tall.pdf", BlankPages(2, 300, 1000)), 300, 200);
  // Static, because the lambda that counts cannot capture; therefore it is set to 0 again for each
  // run.
  static int checks;
  checks = 0;
  QVPageViewInputProcs input{};
  input.checkArticleEnd = [](QVPageView) { ++checks; };
  QVPageViewSetInputProcs(&input);
  // Puts the view into article thread 0; -1 means that no article is being read.
  d->pv->articleThread = 0;
  QVPageViewScrollByCommand(d->pv, QVScrollLineDown, 0);
  QVPageViewScrollByCommand(d->pv, QVScrollScreenDown, 0);
  EXPECT_EQ(d->pv->articleThread, 0);
  EXPECT_EQ(checks, 2);
  // Whatever the commands did to the step count is undone again. A count left above 0 would make
  // later ordinary scrolls keep the article.
  EXPECT_EQ(QVPageViewGetArticleSteps(d->pv), 0);
  // The article layer's own scrolls keep it too.
  QVPageViewAdjustArticleSteps(d->pv, 1);
  // The same scroll is made twice, with the step count at 1 and then back at 0. Only the count
  // differs, and it alone decides whether the article goes on.
  QVPageViewScrollByDelta(d->pv, 0, 16);
  EXPECT_EQ(d->pv->articleThread, 0);
  QVPageViewAdjustArticleSteps(d->pv, -1);
  QVPageViewScrollByDelta(d->pv, 0, 16);
  EXPECT_EQ(d->pv->articleThread, -1);
}

TEST_F(PageViewMenus, AnOpenNoteThatIsTheSelectionFollowsTheView) {
  ShownDoc *d = ShowInView(2, 300, 300);
  static std::vector<LymObj> followed;
  followed.clear();
  QVPageViewInputProcs input{};
  input.followOpenNote = [](QVPageView, LymObj note) { followed.push_back(note); };
  QVPageViewSetInputProcs(&input);
  PDPage page = PDDocAcquirePage(d->doc.pdDoc, 0);
  const QSFixedRect rect{QSIntToFixed(10), QSIntToFixed(40), QSIntToFixed(40), QSIntToFixed(10)};
  PDAnnot note = PDPageAddNewAnnot(page, -2, QSAtom_Text, &rect);
  PDAnnot link = PDPageAddNewAnnot(page, -2, QSAtom_Link, &rect);
  PDPageRelease(page);
  struct Case {
    // A pointer to the annotation, because the document hands out the address of its selected
    // annotation as the selection.
    PDAnnot *selected;
    QSAtom type;
    QSBool open;
    size_t follows;
  };
  // clang-format off
  const Case cases[] = {
      {&note, QSAtom_Annotation, 1, 1},
      {&note, QSAtom_Annotation, 0, 0},  // closed
      {&link, QSAtom_Annotation, 1, 0},  // not a note
      {&note, QSAtom_Text,       1, 0},  // not an annotation selection
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.open);
    followed.clear();
    // The note is opened or closed even when the link is selected, so that case fails to follow
    // because of the selected annotation and not because the note is closed.
    PDTextAnnotSetOpen(note, c.open);
    gSide.selectionType = c.type;
    gSide.selection = c.selected;
    // A scroll report is what makes the page view look at the selection and call followOpenNote.
    QVPageViewReportChange(d->pv, QVPageViewChangedScroll);
    ASSERT_EQ(followed.size(), c.follows);
    if (c.follows) {
      EXPECT_TRUE(LymObjEqual(followed[0], note));
    }
  }
}

}  // namespace

namespace {

// Stand-ins for the scroll view and its buttons: each keeps the
// attributes it was given (labels as text) and its frame.
std::map<QVView, std::map<QSInt32, QVAttrValue>> &Attrs() {
  // Keyed by the view's pointer and kept across tests, so SetUp clears it; a new view could
  // otherwise find the entries of an old one at the same address.
  static std::map<QVView, std::map<QSInt32, QVAttrValue>> attrs;
  return attrs;
}
std::map<QVView, std::string> &Labels() {
  static std::map<QVView, std::string> labels;
  return labels;
}
// Gives back the data passed at creation, or the non-null value 1 when there was none.
void *QSCALL StubCreate(QVView, void *data) { return data ? data : (void *)1; }
void QSCALL StubSet(QVView view, QSInt32 attribute, QVAttrValue value) {
  // Attribute 7 is the label. Its text is copied because Attrs keeps nothing but the pointer,
  // which may not outlive the call.
  if (attribute == 7) Labels()[view] = reinterpret_cast<const char *>(value);
  Attrs()[view][attribute] = value;
}
// Looking up an attribute that was not set inserts it as 0, so a check for 0 does not tell a
// cleared attribute from one never given.
QVAttrValue QSCALL StubGet(QVView view, QSInt32 attribute) { return Attrs()[view][attribute]; }

// Builds a page view through its registered class inside a scroll view, which gives it the status
// row. The one in other, made by ShowInView, has none and serves for comparison.
class PageViewStatusItem : public PageViewMenus {
 protected:
  QVView scrollView = nullptr, view = nullptr;
  QVPageView pv = nullptr;
  ShownDoc *other = nullptr;
  QVDocRec doc{};
  void SetUp() override {
    PageViewMenus::SetUp();
    Attrs().clear(), Labels().clear();
    // Static, so that the class records outlive the test that registers them.
    static QVViewClass scroll{}, button{};
    scroll.name = "QVScrollView", scroll.Create = StubCreate, scroll.SetAttribute = StubSet;
    scroll.GetAttribute = StubGet;
    button.name = "QVButton", button.Create = StubCreate, button.SetAttribute = StubSet;
    button.GetAttribute = StubGet;
    QVViewRegisterClass(&scroll);
    QVViewRegisterClass(&button);
    QVPageViewRegisterBuiltIns();
    // ShowInView also points gPageView and gDoc at this first view, so both are set again below,
    // after it.
    other = ShowInView(5, 300, 300);
    doc.defaultKind = 1;
    // Both documents share one PDF document, which was opened for other.
    doc.pdDoc = QVPageViewGetPDDoc(other->pv);
    gDoc = &doc;
    const QVLongRect frame{0, 0, 300, 300};
    scrollView = QVViewNewByClassName("QVScrollView", nullptr, &frame, nullptr);
    view = QVViewNewByClassName("QVPageView", &doc, &frame, scrollView);
    // The view is created with the document as its data, but afterwards its client data is the
    // page view made for it.
    pv = static_cast<QVPageView>(QVViewGetClientData(view));
    gPageView = pv;
    QVPageViewSetPageNum(pv, 0);
    QVPageViewZoomTo(pv, QVZoomNoVary, QSFixedOne);
  }
  void TearDown() override {
    // The page view goes before the scroll view that contains it, and both go before the base
    // fixture withdraws the procedures and the document they use.
    QVViewDestroy(view);
    QVViewDestroy(scrollView);
    PageViewMenus::TearDown();
  }
};

TEST_F(PageViewStatusItem, ClicksCallTheDocumentWhileItsStatusAsksOtherwiseAPressShowsTheLayouts) {
  ASSERT_NE(pv, nullptr);
  QVView item = pv->status.layoutButton;
  ASSERT_NE(item, nullptr);
  int icon = 0;
  // With the third argument 1, the item calls back on a click: attributes 0 and 1 hold the
  // procedure and its data, and 5, the press procedure, is 0. With 0 the roles swap, and 5 and 6
  // hold the layout press and its data.
  QVPageViewSetStatus(pv, "Reading", 1, 5, &icon);
  EXPECT_EQ(Labels()[item], "Reading");
  EXPECT_EQ(Attrs()[item][13], (QVAttrValue)&icon);
  EXPECT_EQ(Attrs()[item][0], (QVAttrValue)QVPageViewStatusClick);
  EXPECT_EQ(Attrs()[item][1], (QVAttrValue)pv);
  EXPECT_EQ(Attrs()[item][5], 0);
  QVPageViewStatusClick(item, pv);
  EXPECT_EQ(gSide.calls, (std::vector<std::string>{"status click"}));
  QVPageViewSetStatus(pv, "8.5 x 11 in", 0, 0, nullptr);
  EXPECT_EQ(Attrs()[item][0], 0);
  EXPECT_EQ(Attrs()[item][5], (QVAttrValue)QVPageViewLayoutButtonPress);
  EXPECT_EQ(Attrs()[item][6], (QVAttrValue)pv);
}

TEST_F(PageViewStatusItem, TheStatusLineFollowsPageAndLayoutChanges) {
  // Drops what creating and positioning the view in SetUp may have logged.
  gSide.calls.clear();
  QVPageViewSetPageNum(pv, 2);
  QVPageViewReportChange(pv, QVPageViewChangedPage);
  EXPECT_EQ(gSide.calls, (std::vector<std::string>{"status 0"}));
  gSide.calls.clear();
  QVPageViewReportChange(pv, QVPageViewChangedScroll);
  EXPECT_TRUE(gSide.calls.empty());
  gSide.calls.clear();
  // The layout change updates the status line by itself, once; the test sends no change report
  // here.
  QVPageViewSetLayoutMode(pv, QVLayoutOneColumn);
  EXPECT_EQ(gSide.calls, (std::vector<std::string>{"status 0"}));
  // A page view without a status row leaves the status line alone.
  gSide.calls.clear();
  QVPageViewSetPageNum(other->pv, 3);
  QVPageViewReportChange(other->pv, QVPageViewChangedPage);
  QVPageViewSetLayoutMode(other->pv, QVLayoutOneColumn);
  EXPECT_TRUE(gSide.calls.empty());
}

TEST_F(PageViewStatusItem, TheDraggedThumbShowsItsPageBesideTheBarUntilAnotherEvent) {
  static QSInt32 measured;
  measured = 0;
  // Fixes the text size at 60 by 14, so the popup's frame can be computed, and counts how often it
  // is asked.
  fake.port.MeasureText = [](QVPort, const char *, QSInt32, QSInt32 *w, QSInt32 *h) {
    ++measured;
    *w = 60;
    *h = 14;
  };
  // Code 5 is a drag of the thumb. A page takes 6400 units of the bar, so 2 * 6400 + 10 lies in
  // page 2 counted from 0, shown as "3 of 5".
  QVPageViewVScrollProc(nullptr, pv, 5, 2 * 6400 + 10);
  QVView popup = pv->status.pagePopup;
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(Labels()[popup], "3 of 5");
  QVLongRect frame, bounds;
  QVViewGetFrameRect(popup, &frame);
  QVViewGetBounds(view, &bounds);
  const QSInt32 m = (bounds.top + bounds.bottom) / 2;
  // The popup is as wide as the measured text, 80 - 20 = 60, and ends 20 short of the right edge.
  // Its height of 24 is the text's 14 plus 10, centred on the view's middle.
  EXPECT_EQ(frame.left, bounds.right - 80);
  EXPECT_EQ(frame.right, bounds.right - 20);
  EXPECT_EQ(frame.top, m - 12);
  EXPECT_EQ(frame.bottom, m + 12);
  EXPECT_EQ(Attrs()[popup][16], 0);
  // The next move relabels the same popup without measuring again.
  QVPageViewVScrollProc(nullptr, pv, 5, 4 * 6400 + 10);
  EXPECT_EQ(pv->status.pagePopup, popup);
  EXPECT_EQ(Labels()[popup], "5 of 5");
  EXPECT_EQ(measured, 1);
  // Releasing the thumb takes it away.
  QVPageViewVScrollProc(nullptr, pv, 4, 4 * 6400 + 10);
  EXPECT_EQ(pv->status.pagePopup, nullptr);
  EXPECT_EQ(pv->status.pagePopupShown, 0);
  // The view stays on the page where the thumb was let go: 4 * 6400 + 10 is page 4, the last of
  // five.
  EXPECT_EQ(QVPageViewGetPageNum(pv), 4);
}

}  // namespace
