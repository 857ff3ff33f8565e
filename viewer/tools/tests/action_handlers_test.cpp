// The built-in action handlers on real documents: registration, go-to
// zooms, cross-document views, Hide without a change, Named menu items,
// Launch through the shell's procedure, a link whose action opens another
// document in its place, Windows launch parameters, action requests and
// shortened paths.
#include <cstring>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "lym_doc.h"
#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "qs_mem.h"
#include "qv_action_handlers.h"
#include "qv_annot_layer.h"
#include "qv_history.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_view.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

// One shortening: the text, the greatest length allowed, the separator, the index at which the
// path starts, and the result.
struct Case {
  const char *text;
  QSInt32 max;
  char separator;
  QSInt32 start;
  const char *expected;
};

// The limit counts the whole string, prefix included. The first path has 17 characters, so limits
// 17 and 20 leave it alone. At 15 the root, the dots and "\file.pdf" make 3 + 3 + 9; at 12 the
// name itself is cut to its last six characters, 3 + 3 + 6. In the "Launch: " row the path starts
// at 8, and 8 + 2 + 3 + 5 = 18.
TEST(AbbreviatePath, KeepsTheHeadAndTheLastComponentWithinTheWidth) {
  const Case cases[] = {
      {"C:\\a\\b\\c\\file.pdf", 12, '\\', 0, "C:\\...le.pdf"},
      {"C:\\a\\b\\c\\file.pdf", 15, '\\', 0, "C:\\...\\file.pdf"},
      {"C:\\a\\b\\c\\file.pdf", 20, '\\', 0, "C:\\a\\b\\c\\file.pdf"},
      {"C:\\a\\b\\c\\file.pdf", 17, '\\', 0, "C:\\a\\b\\c\\file.pdf"},
      {"C:\\averyveryverylongname.pdf", 12, '\\', 0, "C:\\...me.pdf"},
      {"\\\\srv\\share\\dir\\name.pdf", 14, '\\', 0, "\\...\\name.pdf"},
      {"/c/dir/sub/file.pdf", 16, '/', 0, "/c/.../file.pdf"},
      {"//server/share/x/y.pdf", 12, '/', 0, "//.../y.pdf"},
      {"../one/two/three/f.pdf", 12, '/', 0, "../.../f.pdf"},
      {"Launch: /c/a/b/c/d.pdf", 18, '/', 8, "Launch: /c...d.pdf"},
      // No separator at all: the end of the name.
      {"plainlongname-without-separators.pdf", 12, '/', 0, "...ators.pdf"},
      {"C:\\folder\\averyveryverylongname.pdf", 16, '\\', 0, "C:\\...ngname.pdf"},
      // Too narrow for a head, "..." and a name.
      {"abcdefghij", 7, '/', 0, "abcdefg"},
      {"abcdefghij", 0, '/', 0, ""},
      {"abcdefghij", -3, '/', 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text + std::string(" to ") + std::to_string(c.max));
    // The path is shortened in place, so each case works on a copy; the longest text in the table
    // has 36 characters and fits with its terminator.
    char buffer[64];
    std::strcpy(buffer, c.text);
    QVAbbreviatePath(buffer, c.max, c.separator, c.start);
    EXPECT_STREQ(buffer, c.expected);
    if ((QSInt32)std::strlen(c.text) > c.max) {
      // The limit is raised to 0 for the row with -3, since no string can be shorter than empty.
      EXPECT_LE((QSInt32)std::strlen(buffer), std::max<QSInt32>(c.max, 0));
    }
  }
}

std::vector<std::string> gLaunched;
// Stands in for the shell's launch procedure and keeps the bytes of F, so a test can see both what
// was launched and how often.
void QSCALL RecordLaunch(void *, LymObj action, QVDoc) {
  QSInt32 n = 0;
  const unsigned char *bytes = LymStringGetBytes(LymDictGetValue(action, QSAtomFromString("F")), &n);
  // Built from pointer and length, so the bytes need no terminator.
  gLaunched.push_back(std::string(reinterpret_cast<const char *>(bytes), (size_t)n));
}
int gAsked;
// Agrees to every action but counts the questions, so a test can prove that none was asked.
QSBool QSCALL CountConfirm(QVDoc, LymObj, QSAtom, void *) {
  gAsked++;
  return 1;
}
// The user's answer to actions into other files: yes, except for a file
// named on another machine.
QSBool QSCALL AllowLocalFiles(QVDoc, LymObj action, QSAtom, void *) {
  gAsked++;
  const LymObj f = LymDictGetValue(action, QSAtom_F);
  QSInt32 n = 0;
  // The type is tested before the bytes are read, because F may be absent or not a string. Both
  // cases leave the pointer null, and the answer is then yes.
  const unsigned char *bytes = LymObjGetType(f) == LymTypeString ? LymStringGetBytes(f, &n) : nullptr;
  return !(bytes && n >= 2 && bytes[0] == '/' && bytes[1] == '/');
}

// Views handed to the window type's open-for-action procedure.
std::vector<QVViewState> gStates;
QVDoc gOpenedAs;
QVDoc QSCALL CaptureOpen(QSPathName, QSFileSys, void *value, QVDoc, LymObj) {
  // The state is copied because it belongs to the caller. A null one is recorded as a zeroed
  // state, which a test recognises by hasPageView being 0.
  gStates.push_back(value ? *static_cast<QVViewState *>(value) : QVViewState{});
  return gOpenedAs;
}

// Pages of 200 x 200 with one Square annotation on the first; the catalog
// holds the actions under /Acts.
std::string ActionsFile(int pages, const std::string &acts) {
  // Object numbers are fixed so that the actions can refer to them: 1 is the catalog, 2 the page
  // tree, 5 the annotation, and 10 + i page i. "11 0 R" in an action is therefore the second page,
  // number 1 in the view.
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Acts [" + acts + "] >>");
  std::string kids;
  for (int i = 0; i < pages; i++) {
    kids += std::to_string(10 + i) + " 0 R ";
    b.Add(10 + i, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]") +
                      (i == 0 ? " /Annots [5 0 R]" : "") + " >>");
  }
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  // Flags value 4 is the standard's print bit, so a test can see that hiding changes one bit and
  // leaves this one.
  b.Add(5, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /F 4 >>");
  return b.Build();
}

class ActionHandlers : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;

  // The recorders are globals shared by all tests in the file, so they are reset for each. The
  // base set-up runs first, and the launch procedure is then put over the fake shell's own.
  void SetUp() override {
    ToolsApp::SetUp();
    gLaunched.clear();
    gStates.clear();
    gAsked = 0;
    gOpenedAs = nullptr;
    fake.shell.LaunchAction = RecordLaunch;
  }
  void TearDown() override {
    // The confirm procedure is set on the application, so it is taken off before the base tears
    // that down, also when a test stopped early.
    QVAppSetActionConfirmProc(nullptr, nullptr);
    ToolsApp::TearDown();
  }
  void Load(int pages, const std::string &acts) {
    doc = Open("acts.pdf", ActionsFile(pages, acts));
    ASSERT_NE(doc, nullptr);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
  }
  // Takes the action at a zero-based index in the catalog's /Acts array, in the order in which the
  // test wrote them.
  LymObj Act(QSInt32 i) {
    LymObj acts = LymDictGetValue(PDDocGetCatalog(QVDocGetPDDoc(doc)), QSAtomFromString("Acts"));
    return LymArrayGetElem(acts, i);
  }
  // The annotation on the first page, fetched again at each call so that the flags read are the
  // current ones.
  LymObj Square() {
    PDPage page = PDDocAcquirePage(QVDocGetPDDoc(doc), 0);
    LymObj annot = PDPageGetAnnot(page, 0);
    PDPageRelease(page);
    return annot;
  }
};

// The order of registration is the order of enumeration, so the whole list is compared. Later a
// plug-in takes over "Launch" by registering the same type name.
TEST_F(ActionHandlers, BuiltInsAreRegisteredInOrderAndOnlyTheFirstFourAreChoosable) {
  std::vector<std::string> types;
  QVAppEnumActionHandlers(
      [](QSAtom type, const char *, void *data) -> QSBool {
        static_cast<std::vector<std::string> *>(data)->push_back(QSAtomGetString(type));
        return 1;
      },
      &types);
  EXPECT_EQ(types, (std::vector<std::string>{"GoTo", "GoToR", "Launch", "Thread", "Hide", "Named"}));
  for (const char *t : {"GoTo", "GoToR", "Launch", "Thread"})
    EXPECT_TRUE(QVActionHandlerIsUserChoosable(QVAppGetActionHandlerByType(QSAtomFromString(t)))) << t;
  for (const char *t : {"Hide", "Named"})
    EXPECT_FALSE(QVActionHandlerIsUserChoosable(QVAppGetActionHandlerByType(QSAtomFromString(t)))) << t;
  // A plug-in's Launch without NewAction replaces the built-in and is not
  // offered.
  static QVActionHandlerProcsRec plugin{};
  plugin.size = sizeof plugin;
  QVAppRegisterActionHandler(&plugin, nullptr, "Launch", "Plug-in launch");
  QVActionHandler launch = QVAppGetActionHandlerByType(QSAtomFromString("Launch"));
  // The handler gives back this very address, so the record is static and outlives the
  // registration.
  EXPECT_EQ(QVActionHandlerGetProcs(launch), &plugin);
  EXPECT_FALSE(QVActionHandlerIsUserChoosable(launch));
  char text[16] = "x";
  // The plug-in's record has no summary procedure, and the result is then length 0.
  EXPECT_EQ(QVActionHandlerGetSummary(launch, LymObjGetNull(), text, sizeof text, nullptr), 0);
}

// The zoom is set to 2.0, 0x20000 in fixed point, before the jump; the destination has null for
// its zoom, so the same value must come out. The page goes from 0 to 1 by GoTo and from 1 to 2 by
// NextPage.
TEST_F(ActionHandlers, GoToKeepsTheZoomAndNamedNextPageTurnsThePage) {
  Load(3,
       "<< /S /GoTo /D [11 0 R /XYZ null null null] >> << /S /Named /N /NextPage >> "
       "<< /S /Named /N /NoSuchItem >> << /S /Named /N (NextPage) >>");
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x20000);
  QVDocPerformAction(doc, Act(0));
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x20000);
  QVDocPerformAction(doc, Act(1));
  EXPECT_EQ(QVPageViewGetPageNum(pv), 2);
  // Page 2 is the last of three, where a wrong turn forward could not show; from page 0 it would.
  QVPageViewGoTo(pv, 0);
  // An unknown item, or N that is not a name, does nothing.
  QVDocPerformAction(doc, Act(2));
  QVDocPerformAction(doc, Act(3));
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
  EXPECT_TRUE(fake.CallsTo("Alert.").empty());
}

// "QuilView" slot 239 goes to a destination in the document's page view,
// keeping the zoom where the destination gives none.
TEST_F(ActionHandlers, TheGoToDestinationSlotGoesThereInThePageView) {
  Load(3, "[12 0 R /XYZ null null null]");
  using GoToDest = void(QSCALL *)(QVDoc, LymObj);
  auto go = QVViewerLayerSlot<GoToDest>(QVDocPerformGoToDestSEL);
  ASSERT_NE(go, nullptr);
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x20000);
  go(doc, Act(0));
  EXPECT_EQ(QVPageViewGetPageNum(pv), 2);
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x20000);
  // Back to page 0 first, so that a call with a null document that still moved the view to page 2
  // would be noticed.
  QVPageViewGoTo(pv, 0);
  go(nullptr, Act(0));
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
}

// The summary is a prefix followed by the menu path, by the text for a missing item, or by the
// text for no name at all, as when N is the number 3. The strings are set here so that the
// expected results do not depend on the fixture.
TEST_F(ActionHandlers, NamedSummaryGivesTheMenuPathOrTheMissingItemText) {
  fake.uiStrings[367] = "Menu: ";
  fake.uiStrings[106] = "<no such item>";
  fake.uiStrings[198] = "<none>";
  Load(1, "<< /S /Named /N /Open >> << /S /Named /N /NoSuchItem >> << /S /Named /N 3 >>");
  QVActionHandler named = QVAppGetActionHandlerByType(QSAtomFromString("Named"));
  const char *expected[] = {"Menu: File->Open...", "Menu: <no such item>", "Menu: <none>"};
  for (QSInt32 i = 0; i < 3; i++) {
    char text[64] = "";
    const QSInt32 n = QVActionHandlerGetSummary(named, Act(i), text, sizeof text, doc);
    EXPECT_STREQ(text, expected[i]);
    // The returned length leaves out the terminator.
    EXPECT_EQ(n, (QSInt32)std::strlen(expected[i]));
  }
}

// The flags are followed through three steps: 4 becomes 4 with the hidden bit, then 4 again, then
// stays 4. An action without H hides, H false shows, and T may be one annotation or an array.
// After each step the viewer document, the object layer and the page document must all count as
// unchanged.
TEST_F(ActionHandlers, HideAndShowNeverMarkTheDocumentChanged) {
  Load(1, "<< /S /Hide /T 5 0 R >> << /S /Hide /T [5 0 R] /H false >> << /S /Hide /T 5 0 R /H false >>");
  LymDoc lym = PDDocGetLymDoc(QVDocGetPDDoc(doc));
  struct Step {
    QSInt32 action;
    QSUns32 flags;
  };
  // Hide, show, show again (nothing to do).
  const Step steps[] = {{0, 4 | PDAnnotFlagHidden}, {1, 4}, {2, 4}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.action);
    QVDocPerformAction(doc, Act(s.action));
    EXPECT_EQ(PDAnnotGetFlags(Square()), s.flags);
    EXPECT_FALSE(QVDocIsDirty(doc));
    EXPECT_FALSE(LymDocIsDirty(lym));
    EXPECT_FALSE(PDDocGetFlags(QVDocGetPDDoc(doc)) & PDDocNeedsSave);
  }
}

// The confirm procedure is installed only to count: one launch and no question show that the
// request passed through the core without a prompt of its own.
TEST_F(ActionHandlers, LaunchGoesOnceToTheShellsProcedureWhichAsks) {
  Load(1, "<< /S /Launch /F (tool.exe) >>");
  QVAppSetActionConfirmProc(CountConfirm, nullptr);
  QVDocPerformAction(doc, Act(0));
  // The core does not ask again: the launch procedure asks the user.
  EXPECT_EQ(gLaunched, (std::vector<std::string>{"tool.exe"}));
  EXPECT_EQ(gAsked, 0);
  QVAppSetActionConfirmProc(nullptr, nullptr);
}

// Eight actions run against a window type whose open procedure only records. The first five give a
// full view. The zoom is the destination's where it has one, 3 giving 0x30000, and otherwise the
// source view's 1.5, 0x18000; an XYZ zoom of 0 counts as none.
TEST_F(ActionHandlers, GoToRHandsTheDestinationsViewToTheWindowType) {
  Load(2,
       "<< /S /GoToR /F (other.pdf) /D [1 /FitH 50] >> << /S /GoToR /F (other.pdf) /D [0 /XYZ 0 0 3] >> "
       "<< /S /GoToR /F (other.pdf) /D [0 /XYZ 0 0 0] >> << /S /GoToR /F (other.pdf) /D [0 /FitBH 10] >> "
       "<< /S /GoToR /F (other.pdf) /D [0 /FitR 0 0 9 9] >> << /S /GoToR /F (other.pdf) /D /Named >> "
       "<< /S /GoToR /D [0 /Fit] >> << /S /GoToR /F (//srv/share/x.pdf) /D [0 /Fit] >>");
  // Only a copy of the window type is altered, so the original that other documents may share is
  // untouched.
  QVDocWindowType type = *doc->type;
  type.OpenForAction = CaptureOpen;
  const QVDocWindowType *own = doc->type;
  doc->type = &type;
  QVAppSetActionConfirmProc(AllowLocalFiles, nullptr);
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x18000);
  struct Expect {
    QSInt32 page, zoomType;
    QSFixed zoom;
  };
  const Expect expected[] = {{1, QVZoomFitWidth, 0x18000},
                             {0, QVZoomNoVary, 0x30000},
                             {0, QVZoomNoVary, 0x18000},
                             {0, QVZoomFitVisibleWidth, 0x18000},
                             {0, QVZoomNoVary, 0x18000}};
  for (QSInt32 i = 0; i < 8; i++) QVDocPerformAction(doc, Act(i));
  // Put back before the first ASSERT, because the altered type is a local and an early return
  // would leave the document pointing at a dead object.
  doc->type = own;
  // A named destination gives no view (it is resolved in the opened
  // document); no F opens nothing and asks nothing; the user refused the
  // file on another machine.
  EXPECT_EQ(gAsked, 7);
  // Of the eight actions, the one without F never reaches the question, which leaves 7 asked; the
  // refused one is asked but not opened, which leaves 6 recorded.
  ASSERT_EQ(gStates.size(), 6u);
  for (size_t i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gStates[i].hasPageView, 1);
    EXPECT_EQ(gStates[i].layoutMode, 1);
    EXPECT_EQ(gStates[i].pageNum, expected[i].page);
    EXPECT_EQ(gStates[i].zoomType, expected[i].zoomType);
    EXPECT_EQ(gStates[i].zoom, expected[i].zoom);
    EXPECT_EQ(gStates[i].x, -5);
    EXPECT_EQ(gStates[i].y, -5);
    EXPECT_EQ(gStates[i].articleThread, -1);
  }
  EXPECT_EQ(gStates[5].hasPageView, 0);
}

// The same path with the real open procedure. NewWindow is true, so the source stays open and two
// documents are expected. The destination's zoom is 0, so the new view must take over the source's
// 2.5, 0x28000.
TEST_F(ActionHandlers, GoToROpensTheFileInTheViewerAtTheSourceZoom) {
  const std::string other = folder.Write("other.pdf", ActionsFile(3, ""));
  Load(1, "<< /S /GoToR /F (other.pdf) /D [2 /XYZ null null 0] /NewWindow true >>");
  QVAppSetActionConfirmProc(AllowLocalFiles, nullptr);
  fake.docWindowTypes[0].OpenForAction = QVOpenDocForAction;
  QVDocWindowType type = *doc->type;
  type.OpenForAction = QVOpenDocForAction;
  const QVDocWindowType *own = doc->type;
  doc->type = &type;
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x28000);
  QVDocPerformAction(doc, Act(0));
  doc->type = own;
  ASSERT_EQ(QVAppGetNumDocs(), 2);
  QVDoc opened = nullptr;
  QVAppEnumDocs(
      [](QVDoc d, void *data) -> QSBool {
        if (d != *static_cast<QVDoc *>(data)) *static_cast<QVDoc *>(data) = d;
        return 1;
      },
      &(opened = doc));
  ASSERT_NE(opened, doc);
  QVPageView target = QVDocGetPageView(opened);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(QVPageViewGetPageNum(target), 2);
  EXPECT_EQ(QVPageViewGetZoom(target), 0x28000);
}

// The shell's launch procedure as it opens a PDF: inside the viewer, for
// the document and the action.
void QSCALL OpenLaunchedPdf(void *, LymObj action, QVDoc doc) {
  QSPathName path = nullptr;
  QSFileSys fileSys = nullptr;
  if (!QVActionGetFileSpec(doc, action, nullptr, 0, &path, &fileSys) || !path) return;
  (void)QVOpenDocForAction(path, fileSys, nullptr, doc, action);
  QSFileSysReleasePath(fileSys, path);
}

// A link clicked in a document whose action opens another file in its
// place: the other document takes the window, and nothing of the old one
// is used after it has gone, in either layout.
TEST_F(ActionHandlers, ALinkThatOpensAnotherDocumentInItsPlaceLeavesTheOldOneAlone) {
  const std::string other = folder.Write("other.pdf", ActionsFile(3, ""));
  fake.shell.LaunchAction = OpenLaunchedPdf;
  QVAppSetActionConfirmProc(AllowLocalFiles, nullptr);
  // With this preference the opened document replaces the source instead of joining it, which is
  // what the test is about.
  QVAppSetPreference(qvpOpenInPlace, 1);
  // Static because a document still points to it if an ASSERT leaves the test early, and the
  // fixture closes documents only afterwards.
  static QVDocWindowType type;
  struct Case {
    const char *action;
    bool continuous;
  };
  const Case cases[] = {{"<< /S /GoToR /F (other.pdf) /D [1 /Fit] >>", false},
                        {"<< /S /GoToR /F (other.pdf) /D [1 /Fit] >>", true},
                        {"<< /S /Thread /F (other.pdf) /D 0 >>", false},
                        {"<< /S /Launch /F (other.pdf) >>", false},
                        {"<< /S /Launch /F (other.pdf) >>", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.continuous ? " continuous" : ""));
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>");
    // The link covers the whole page, so a click in its middle must hit it.
    b.Add(4, std::string("<< /Type /Annot /Subtype /Link /Rect [0 0 200 200] /Border [0 0 0] /A ") + c.action + " >>");
    doc = Open("source.pdf", b.Build());
    ASSERT_NE(doc, nullptr);
    type = *doc->type;
    type.OpenForAction = QVOpenDocForAction;
    doc->type = &type;
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    if (c.continuous) QVPageViewSetLayoutMode(pv, QVLayoutOneColumn);
    QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
    QVPageViewDrawNow(pv);
    PDPage page = PDDocAcquirePage(QVDocGetPDDoc(doc), 0);
    LymObj link = PDPageGetAnnot(page, 0);
    PDPageRelease(page);
    QSDevRect r;
    QVPageViewGetAnnotRect(pv, link, &r);
    // The view's own point of the link's middle.
    QSInt32 ox = 0, oy = 0;
    QVPageViewGetOrigin(pv, &ox, &oy);
    // The annotation's rectangle is relative to the page; adding the page's position and taking
    // off the view's origin gives the point the view expects. With a link from 0 to 200, a page at
    // 10 and an origin of 4, x is 100 + 10 - 4 = 106.
    const QSInt32 x = (r.left + r.right) / 2 + QVPageViewGetPageX(pv) - ox;
    const QSInt32 y = (r.top + r.bottom) / 2 + QVPageViewGetPageY(pv) - oy;
    QVViewDispatchMouseDown(QVPageViewGetView(pv), (QSInt16)x, (QSInt16)y, 1, 0);
    // One document, not two: the source was closed when the other took its window.
    ASSERT_EQ(QVAppGetNumDocs(), 1);
    QVDoc now = nullptr;
    QVAppEnumDocs(
        [](QVDoc d, void *data) -> QSBool {
          *static_cast<QVDoc *>(data) = d;
          return 1;
        },
        &now);
    ASSERT_NE(now, nullptr);
    // The source has one page and the other file three, so the count tells which of them is left.
    EXPECT_EQ(PDDocGetNumPages(QVDocGetPDDoc(now)), 3);
    // Drawing held during the switch must have been released as often as it was held, or the new
    // document would not be drawn.
    EXPECT_EQ(QVGetDrawingHoldCount(), 0);
    EXPECT_TRUE(QVDocClose(now, 1));
    // Both members still point to the source document, which is gone, so they are cleared before
    // the next round.
    doc = nullptr;
    pv = nullptr;
  }
}

// Five actions: a complete one, one without F, one whose F is a number, one without Win, and one
// whose name is too long. The operation defaults to "open" when O is missing, but only if the
// parameters are valid.
TEST_F(ActionHandlers, WindowsLaunchParametersAreCheckedAndTruncated) {
  Load(1,
       "<< /S /Launch /Win << /F (prog.exe) /P (-a -b) >> >> << /S /Launch /Win << /P (x) >> >> "
       "<< /S /Launch /Win << /F 7 >> >> << /S /Launch /F (a.txt) >> "
       "<< /S /Launch /Win << /F (averyveryverylongname.exe) /D (C:\\\\dir) /O (print) >> >>");
  struct Row {
    QSBool has;
    const char *file, *dir, *op, *params;
  };
  const Row rows[] = {{1, "prog.exe", "", "open", "-a -b"},
                      {0, "", "", "", ""},
                      {0, "", "", "", ""},
                      {0, "", "", "", ""},
                      {1, "averyveryv", "C:\\dir", "print", ""}};
  for (QSInt32 i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    // The buffers start with "junk" so that a failed call must be seen to empty them. The file
    // buffer holds 10 characters and a terminator, so "averyveryverylongname.exe" comes out as
    // "averyveryv".
    char file[11] = "junk", dir[16] = "junk", op[16] = "junk", params[16] = "junk";
    EXPECT_EQ(QVLaunchActionGetWinParams(doc, Act(i), file, sizeof file, dir, sizeof dir, op, sizeof op, params,
                                         sizeof params),
              rows[i].has);
    EXPECT_STREQ(file, rows[i].file);
    EXPECT_STREQ(dir, rows[i].dir);
    EXPECT_STREQ(op, rows[i].op);
    EXPECT_STREQ(params, rows[i].params);
  }
  // The two of the wrong shape were reported.
  EXPECT_EQ(fake.CallsTo("Alert.").size(), 2u);
}

TEST_F(ActionHandlers, RequestsTellTheTypeAndWhetherItsHandlerIsOffered) {
  Load(1, "<< /S /GoTo /D [10 0 R /Fit] >> << /S /Named /N /NextPage >> << /S /Foo >> 5");
  struct Row {
    QSInt32 action;
    const char *type;
    QSInt16 noHandler, notChoosable;
  };
  // The two flags exclude each other: "Named" has a handler that is not offered, while "Foo" has
  // none at all. The last entry is the number 5, not a dictionary, so its type is -1 and its
  // action null.
  const Row rows[] = {{0, "GoTo", 0, 0}, {1, "Named", 0, 1}, {2, "Foo", 1, 0}, {3, nullptr, 0, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.action);
    QVActionRequest *request = QVActionRequestNew(doc, Act(r.action), nullptr);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->kind, 3000);
    EXPECT_EQ(request->editable, 1);
    EXPECT_EQ(request->made, 0);
    EXPECT_EQ(request->changed, 0);
    EXPECT_EQ(request->noHandler, r.noHandler);
    EXPECT_EQ(request->notChoosable, r.notChoosable);
    EXPECT_EQ(request->initialType, r.type ? QSAtomFromString(r.type) : (QSAtom)-1);
    EXPECT_EQ(request->currentType, request->initialType);
    EXPECT_EQ(LymObjGetType(request->initialAction), r.type ? LymTypeDict : LymTypeNull);
    EXPECT_EQ(request->doc, doc);
    // A second request is linked on, so that freeing the chain has more than one to release.
    request->next = QVActionRequestNew(doc, Act(0), nullptr);
    QVActionRequestFreeChain(request);
  }
}

// Plays a user who removes the action: it marks the request as changed and puts the null object in
// place of the action.
QSInt16 QSCALL EditAction(QVDoc, void *data) {
  auto *request = static_cast<QVActionRequest *>(data);
  request->changed = 1;
  request->currentAction = LymObjGetNull();
  return 0;
}

// The first dialog leaves the request's changed mark unset, so the caller's action stays a
// dictionary. The second sets it, and the action is replaced even though the new one is null, so
// null is a valid answer and not a sign of cancelling.
TEST_F(ActionHandlers, TheActionDialogReplacesTheActionOnlyWhenChanged) {
  Load(1, "<< /S /GoTo /D [10 0 R /Fit] >>");
  LymObj action = Act(0);
  EXPECT_FALSE(QVDocDoActionDialog(doc, &action, nullptr));  // the fake's dialog changes nothing
  EXPECT_EQ(LymObjGetType(action), LymTypeDict);
  fake.dialog.ActionDialog = EditAction;
  EXPECT_TRUE(QVDocDoActionDialog(doc, &action, nullptr));
  EXPECT_EQ(LymObjGetType(action), LymTypeNull);
}

}  // namespace
