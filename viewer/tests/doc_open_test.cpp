// Viewer documents opened by path after a full start-up on the fake
// platform: the window with its page view on page 0 and the page drawn
// beside pdftoppm, the same path answering the same document, a repaired
// file with the notice, the limit of open documents, a document without
// pages, open actions (a go-to before the first draw, a Launch refused
// without a confirmation), replacing a document in place, and every file
// of a set made by outside tools, whole and damaged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "fake_app.h"
#include "fake_platform.h"
#include "memory_screen.h"
#include "page_render_util.h"
#include "pd_doc.h"
#include "pd_save.h"
#include "qs_atom.h"
#include "qs_filesys.h"
#include "qs_time.h"
#include "qv_idle.h"
#include "qs_notify.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_view.h"
#include "qv_window.h"
#include "toolkit_test_util.h"

namespace {

using qvtest::FakePlatform;

using qvtest::kDocHeight;
using qvtest::kDocWidth;
using qvtest::NewDocRoot;

// The slot 210 save of the test: raises, or answers what the test set.
QSErrorCode gSaveError;
int gSaves;
QSBool QSCALL Save(QVDoc) {
  gSaves++;
  if (gSaveError) QSRaise(gSaveError);
  return 1;
}

std::vector<std::string> *gPerformed;
QSInt32 gShowsBeforeAction = -1;
void QSCALL Perform(void *, LymObj action, QVDoc doc) {
  const QSAtom type = LymNameGetAtom(LymDictGetValue(action, QSAtomFromString("S")));
  gPerformed->push_back(QSAtomGetString(type));
  if (type == QSAtomFromString("GoTo")) {
    gShowsBeforeAction = (QSInt32)FakePlatform::Current()->CallsTo("Window.Show").size();
    QVPageViewGoTo(QVDocGetPageView(doc), 2);
  }
}

std::string PagesFile(int count, const std::string &catalogExtra = "") {
  return qvtest::PagesFile(count, 200, catalogExtra);
}

int gBeforeOpenFile;
void QSCALL CountBeforeOpenFile(void *, void *, void *) { gBeforeOpenFile++; }

class DocOpen : public qvtest::FakeApp {
 protected:
  qstest::TempFolder folder{"qvdocopen"};
  std::vector<std::string> performed;
  QSMillisecondProc oldClock = nullptr;

  void SetUp() override {
    // The core's own document-window types, not the recording ones.
    PrepareFake();
    builtIns.serveViewerTable = [] { QVViewerTableSetEntry(QVDocDoSaveSEL, (void *)Save); };
    gSaveError = 0;
    gSaves = 0;
    gPerformed = &performed;
    gShowsBeforeAction = -1;
    oldClock = QSSetMillisecondProc(ClockProc);
    StartViewer();
    if (HasFatalFailure()) return;
    // The table is served from here on (as a plug-in's first request does).
    ASSERT_NE(HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion), nullptr);
  }
  void TearDown() override {
    FakeApp::TearDown();
    QSSetMillisecondProc(oldClock);
  }

  QVDoc Open(const std::string &path, const char *viewClass = "QVPageView") {
    return qvtest::OpenInView(path, {.viewClass = viewClass, .front = false});
  }
  // The window's paint and then the idle steps of incremental drawing
  // until the drawing queue is empty.
  void Paint(QVDoc doc) {
    QVView root = QVWindowGetRootView(QVDocGetWindow(doc));
    const QSDevRect all{0, 0, kDocWidth, kDocHeight};
    QVViewPaint(root, &all);
    if (QVPageView pv = QVDocGetPageView(doc)) QVPageViewDrawNow(pv);
    for (int i = 0; i < 200 && QVAppViewsPending(); i++) {
      Clock() += 16 * 16;
      QVAppRunIdleProcs();
    }
  }
  static QSUns32 &Clock() {
    static QSUns32 ms = 16000;
    return ms;
  }
  static QSUns32 QSCALL ClockProc(void) { return Clock(); }
  std::vector<std::string> Alerts() const { return fake.CallsTo("Alert.AlertBox"); }
};

TEST_F(DocOpen, ARealFileOpensIntoAWindowWithItsPageViewOnPageZeroAndTheFirstPageDrawn) {
  for (const char *tool : {"gs", "img2pdf", "tiff2pdf", "tiffcp", "pdftoppm"}) QS_REQUIRE_TOOL(tool);
  std::string error;
  ASSERT_FALSE(pagerender::MakeRenderFiles(folder.Path("tools"), &error).empty()) << error;
  const std::string path = folder.Path("tools/gs-vector.pdf");
  QVDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);
  QVWindow window = QVDocGetWindow(doc);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(QVWindowGetOwnerData(window), doc);
  QVPageView pv = QVDocGetPageView(doc);
  ASSERT_NE(pv, nullptr);
  EXPECT_STREQ(QVViewGetClassName(QVWindowGetRootView(window)), "QVPageView");
  EXPECT_EQ(QVPageViewGetPageNum(pv), 0);
  EXPECT_EQ(QVAppGetNumDocs(), 1);
  EXPECT_FALSE(doc->opening);
  // The title is the file name.
  EXPECT_EQ(fake.CallsTo("Window.TitleChanged").size(), 1u);
  char title[64] = "";
  QVWindowGetTitle(window, title, sizeof title);
  EXPECT_STREQ(title, "gs-vector.pdf");

  fake.calls.clear();
  Paint(doc);
  QSDevRect page;
  QVPageViewGetPageMargins(pv, &page, nullptr, nullptr, nullptr, nullptr);
  QVLongRect p;
  QVPageViewDeviceRect(pv, &page, &p);
  QSInt32 x = 0, y = 0;
  QVViewGetOrigin(QVPageViewGetView(pv), &x, &y);
  p = {p.left - x, p.top - y, p.right - x, p.bottom - y};
  int width = 0, height = 0;
  pagerender::PageSize(doc->pdDoc, 0, 72, &width, &height);
  ASSERT_EQ(p.right - p.left, width);
  ASSERT_EQ(p.bottom - p.top, height);
  ASSERT_EQ(qstest::RunCommand("pdftoppm -cropbox -aa no -aaVector no -r 72 -f 1 -l 1 -singlefile " +
                               qstest::ShellQuote(path) + " " + qstest::ShellQuote(folder.Path("ref"))),
            0);
  qstest::Raster ref;
  ASSERT_TRUE(qstest::ParsePpm(folder.Read("ref.ppm"), &ref));
  const qstest::PageDifference d = qstest::ComparePages(ref, screen->Crop(p.left, p.top, p.right, p.bottom), 1, 8);
  EXPECT_LE(d.share, 0.03);
  EXPECT_LE(d.unmatched, 30);
  if (const char *dir = std::getenv("QS_KEEP_PICTURES")) screen->SavePng(std::string(dir) + "/docopen.png");

  // Closing gives everything back.
  EXPECT_TRUE(QVDocCloseViaTable(doc, 0));
  EXPECT_EQ(QVAppGetNumDocs(), 0);
  EXPECT_EQ(QVWindowGetCount(), 0);
  EXPECT_EQ(screen->DevicesOut(), 0);
}

TEST_F(DocOpen, WithoutAViewClassTheWindowHoldsADocumentViewAroundThePageView) {
  QVDoc doc = Open(folder.Write("a.pdf", PagesFile(2)), nullptr);
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(QVViewGetClassName(QVWindowGetRootView(QVDocGetWindow(doc))), "QVDocView");
  ASSERT_NE(QVDocGetPageView(doc), nullptr);
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(doc)), 0);
  Paint(doc);
  EXPECT_TRUE(QVDocCloseViaTable(doc, 0));
  EXPECT_EQ(QVWindowGetCount(), 0);
}

TEST_F(DocOpen, TheSamePathAnswersTheSameDocumentWithoutANotification) {
  const std::string path = folder.Write("a.pdf", PagesFile(2));
  QSNotifierRegister(QSNotifQVDocBeforeOpenFile, nullptr, (void *)CountBeforeOpenFile, nullptr);
  gBeforeOpenFile = 0;
  QVDoc first = Open(path);
  ASSERT_NE(first, nullptr);
  fake.calls.clear();
  const QSInt32 refs = PDDocGetRefCount(first->pdDoc);
  EXPECT_EQ(Open(path), first);
  EXPECT_EQ(gBeforeOpenFile, 1);
  EXPECT_EQ(QVAppGetNumDocs(), 1);
  EXPECT_EQ(fake.CallsTo("Window.BringToFront").size(), 1u);
  // The second open's reference went back.
  EXPECT_EQ(PDDocGetRefCount(first->pdDoc), refs);
  QSNotifierUnregister(QSNotifQVDocBeforeOpenFile, nullptr, (void *)CountBeforeOpenFile, nullptr);
}

TEST_F(DocOpen, ABrokenCrossReferenceOpensOnTheRetryBehindTheRepairNotice) {
  std::string bytes = PagesFile(3);
  const size_t at = bytes.rfind("startxref");
  ASSERT_NE(at, std::string::npos);
  bytes = bytes.substr(0, at) + "startxref\n999999\n%%EOF\n";
  fake.uiStrings[QV_STR_REPAIRED] = "Repaired.";
  QVDoc doc = Open(folder.Write("broken.pdf", bytes));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(PDDocGetNumPages(doc->pdDoc), 3);
  EXPECT_EQ(fake.CallsTo("Sys.OpenModelessAlert"), (std::vector<std::string>{"Sys.OpenModelessAlert(0)"}));
  EXPECT_EQ(fake.CallsTo("Sys.CloseModelessAlert").size(), 1u);
  // The one alert says the file was repaired (why it asks to be saved).
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find(",3,\"Repaired.\","), std::string::npos) << Alerts()[0];
  EXPECT_TRUE(QVDocIsDirty(doc));
  // A sound file says nothing of the kind.
  fake.calls.clear();
  ASSERT_NE(Open(folder.Write("sound.pdf", PagesFile(3))), nullptr);
  EXPECT_TRUE(Alerts().empty());
}

// Damage the reader names by its syntax (a garbled table line, an object
// not where the table says) is mended by the repair retry as well.
TEST_F(DocOpen, ADamagedTableEntryOfThePagesObjectOpensOnTheRetry) {
  struct Case {
    const char *what;
    std::string line;  // object 2's cross-reference line, 20 bytes
  } cases[] = {
      {"garbled entry", "xx0000001x 00000 n \n"},
      {"offset into the header", "0000000003 00000 n \n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = PagesFile(3);
    const size_t table = bytes.rfind("xref\n0 ");
    ASSERT_NE(table, std::string::npos);
    const size_t entries = bytes.find('\n', table + 5) + 1;
    ASSERT_EQ(c.line.size(), 20u);
    bytes.replace(entries + 2 * 20, 20, c.line);
    fake.calls.clear();
    fake.uiStrings[QV_STR_REPAIRED] = "Repaired.";
    QVDoc doc = Open(folder.Write(std::string("pages-") + (c.line[0] == 'x' ? "a" : "b") + ".pdf", bytes));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(PDDocGetNumPages(doc->pdDoc), 3);
    EXPECT_EQ(fake.CallsTo("Sys.OpenModelessAlert").size(), 1u);
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_NE(Alerts()[0].find("\"Repaired.\""), std::string::npos) << Alerts()[0];
    EXPECT_TRUE(QVDocCloseViaTable(doc, 0));
  }
}

TEST_F(DocOpen, AWarningOnAFileOfAVersionReadHereAsksWithoutCallingItNewer) {
  fake.uiStrings[QV_STR_NEWER_FORMAT_SILENCE] = "Newer; stop warning?";
  fake.uiStrings[QV_STR_WARNINGS_SILENCE] = "May not show; stop warning?";
  QVDoc doc = Open(folder.Write("a.pdf", PagesFile(1)));
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(PDDocGetFlags(QVDocGetPDDoc(doc)) & PDDocNewMinorVersion);
  (void)PDDocRecordError(QVDocGetPDDoc(doc), PDErrFontSubstChar, nullptr);
  fake.calls.clear();
  QVDocReportOpenErrors(doc);
  const std::vector<std::string> shown = Alerts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[1].find("\"May not show; stop warning?\""), std::string::npos) << shown[1];
}

TEST_F(DocOpen, TheEleventhDocumentClosesTheLeastRecentlyUsedUnlessItHasChanges) {
  std::vector<QVDoc> docs;
  for (int i = 0; i < 10; i++) {
    docs.push_back(Open(folder.Write("d" + std::to_string(i) + ".pdf", PagesFile(1))));
    ASSERT_NE(docs.back(), nullptr);
    docs.back()->useTime = 100 + (QSUns32)i;
  }
  docs[3]->useTime = 50;  // the least recently used
  QVDoc eleventh = Open(folder.Write("e.pdf", PagesFile(1)));
  ASSERT_NE(eleventh, nullptr);
  EXPECT_EQ(QVAppGetNumDocs(), 10);
  for (QVDoc d : {docs[0], docs[4], docs[9]}) EXPECT_NE(QVDocGetWindow(d), nullptr);
  EXPECT_EQ(QVWindowGetCount(), 10);
  eleventh->useTime = 200;

  // The oldest now has changes: nothing closes and the open is refused.
  docs[0]->useTime = 1;
  PDDocSetFlags(docs[0]->pdDoc, PDDocNeedsSave);
  fake.calls.clear();
  const std::string f = folder.Write("f.pdf", PagesFile(1));
  EXPECT_EQ(Open(f), nullptr);
  EXPECT_EQ(Alerts().size(), 1u);
  QSPathName name = QSPathFromCString(f.c_str());
  EXPECT_EQ(QSTry([&] { (void)QVDocOpenFromFileSys(name, nullptr, nullptr, nullptr); }), QVErrTooManyDocs);
  QSFileSysReleasePath(nullptr, name);
  EXPECT_EQ(QVAppGetNumDocs(), 10);
  EXPECT_EQ(QVWindowGetCount(), 10);
  PDDocClearFlags(docs[0]->pdDoc, PDDocNeedsSave);
}

int gAfterClose;
void QSCALL CountAfterClose(void *, void *) { gAfterClose++; }

TEST_F(DocOpen, ClosingAllDocumentsClosesThoseNeverBroughtToTheFront) {
  // Nothing is in front on this platform: the earliest open document is
  // closed next, until none is left.
  ASSERT_NE(Open(folder.Write("a.pdf", PagesFile(1))), nullptr);
  ASSERT_NE(Open(folder.Write("b.pdf", PagesFile(2))), nullptr);
  ASSERT_EQ(QVAppGetFrontDoc(), nullptr);
  EXPECT_TRUE(QVAppCloseAllDocsAsk(1));
  EXPECT_EQ(QVAppGetNumDocs(), 0);
  EXPECT_EQ(QVWindowGetCount(), 0);
}

TEST_F(DocOpen, ShuttingDownClosesTheDocumentsTheClosingLeft) {
  // Documents the closing leaves go with the core, windows, model
  // notifications and all (a later model document at a freed one's address
  // once reached a stale viewer document's window).
  ASSERT_NE(Open(folder.Write("a.pdf", PagesFile(1))), nullptr);
  ASSERT_NE(Open(folder.Write("b.pdf", PagesFile(2))), nullptr);
  ASSERT_EQ(QVAppGetNumDocs(), 2);
  gAfterClose = 0;
  QSNotifierRegister(QSNotifQVDocAfterClose, nullptr, (void *)CountAfterClose, nullptr);
  QVAppShutDown();
  started = false;
  QSNotifierUnregister(QSNotifQVDocAfterClose, nullptr, (void *)CountAfterClose, nullptr);
  EXPECT_EQ(gAfterClose, 2);
  EXPECT_EQ(QVWindowGetCount(), 0);
}

TEST_F(DocOpen, ADocumentWithoutPagesIsRefusedWithCodeOneAndLeavesNothing) {
  // A model document without pages handed over (as plug-ins do).
  PDDoc empty = PDDocCreate();
  EXPECT_EQ(QSTry([&] { (void)QVDocOpenFromPDDoc(empty, "Empty"); }), QSErrFailed);
  EXPECT_EQ(QVAppGetNumDocs(), 0);
  EXPECT_EQ(QVWindowGetCount(), 0);
  PDDocClose(empty);
  // A file of none: the model refuses it and the alert tells why.
  EXPECT_EQ(Open(folder.Write("empty.pdf", PagesFile(0))), nullptr);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(QVAppGetNumDocs(), 0);
  EXPECT_EQ(QVWindowGetCount(), 0);
}

TEST_F(DocOpen, AGoToOpenActionActsBeforeTheWindowShowsAndALaunchIsLeftToItsHandler) {
  QVActionHandlerProcsRec procs{};
  procs.size = sizeof procs;
  procs.Perform = Perform;
  for (const char *type : {"GoTo", "Launch"}) QVAppRegisterActionHandler(&procs, nullptr, type, type);
  // Visible after the open, from the parameters of a frame window.
  QVDoc doc = nullptr;
  {
    const std::string path = folder.Write("goto.pdf", PagesFile(4, "/OpenAction << /S /GoTo /D [5 0 R /Fit] >>"));
    QVDocOpenParams params{};
    params.size = sizeof params;
    params.viewClassGiven = 1;
    params.viewClass = "QVPageView";
    params.visibilityGiven = 1;
    params.visible = 1;
    QSPathName name = QSPathFromCString(path.c_str());
    doc = QVDocOpenFromFileWithParams(name, nullptr, nullptr, &params);
    QSFileSysReleasePath(nullptr, name);
  }
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(performed, (std::vector<std::string>{"GoTo"}));
  EXPECT_EQ(gShowsBeforeAction, 0);
  EXPECT_EQ(fake.CallsTo("Window.Show").size(), 1u);
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(doc)), 2);

  performed.clear();
  QVDoc launch = Open(folder.Write("launch.pdf", PagesFile(1, "/OpenAction << /S /Launch /F (calc.exe) >>")));
  ASSERT_NE(launch, nullptr);
  // The handler's launch procedure is the one that asks the user.
  EXPECT_EQ(performed, (std::vector<std::string>{"Launch"}));
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(launch)), 0);
}

TEST_F(DocOpen, ReplacingADocumentWhoseSaveFailsLeavesItOpenAndUnchanged) {
  QVDoc a = Open(folder.Write("a.pdf", PagesFile(2)));
  ASSERT_NE(a, nullptr);
  QVWindow window = QVDocGetWindow(a);
  PDDoc aModel = a->pdDoc;
  PDDocSetFlags(aModel, PDDocNeedsSave);
  fake.answers["Alert.AskToSave"] = 1;  // save
  gSaveError = QSErrNoMemory;
  const std::string b = folder.Write("b.pdf", PagesFile(3));
  QVDocOpenParams params{};
  params.size = sizeof params;
  params.replace = 1;
  params.replaceDoc = a;
  QSPathName name = QSPathFromCString(b.c_str());
  EXPECT_EQ(QVDocOpenFromFileWithParams(name, nullptr, nullptr, &params), nullptr);
  EXPECT_EQ(gSaves, 1);
  EXPECT_EQ(QVAppGetNumDocs(), 1);
  EXPECT_EQ(QVDocGetWindow(a), window);
  EXPECT_EQ(QVWindowGetOwnerData(window), a);
  EXPECT_EQ(a->pdDoc, aModel);
  EXPECT_FALSE(a->dead);
  EXPECT_TRUE(PDDocGetFlags(aModel) & PDDocNeedsSave);

  // A save that works: the new document takes the window.
  gSaveError = 0;
  QVDoc replaced = QVDocOpenFromFileWithParams(name, nullptr, nullptr, &params);
  QSFileSysReleasePath(nullptr, name);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(QVAppGetNumDocs(), 1);
  EXPECT_EQ(QVDocGetWindow(replaced), window);
  EXPECT_EQ(QVWindowGetOwnerData(window), replaced);
  EXPECT_TRUE(replaced->replacedInPlace);
  EXPECT_EQ(PDDocGetNumPages(replaced->pdDoc), 3);
  // The root view shows the new document.
  EXPECT_EQ(QVPageViewGetQVDoc(QVDocGetPageView(replaced)), replaced);
}

// Files of outside tools, whole and damaged: each opens (and draws) or is
// refused with an alert; nothing crashes, hangs or leaks.
TEST_F(DocOpen, EveryFileOfOutsideToolsOpensOrIsRefusedCleanly) {
  for (const char *tool :
       {"gs", "img2pdf", "tiff2pdf", "tiffcp", "groff", "soffice", "ps2pdf", "qpdf", "fix-qdf", "pdffonts", "python3"})
    QS_REQUIRE_TOOL(tool);
  std::string error;
  std::vector<std::string> files = pagerender::MakeRenderFiles(folder.Path("render"), &error);
  ASSERT_FALSE(files.empty()) << error;
  ASSERT_EQ(qstest::RunCommand("bash " + std::string(QS_SOURCE_DIR) + "/fonts/tests/fixtures/make_docfont_pdfs.sh " +
                               qstest::ShellQuote(folder.Path("fonts")) + " > /dev/null 2>&1"),
            0);
  for (const char *name : {"groff.pdf", "writer.pdf", "ps2pdf.pdf", "fonts_gs.pdf", "fonts_type3.pdf",
                           "fonts_cairo.pdf", "cairo_mixed.pdf", "hostile.pdf"})
    files.push_back(folder.Path(std::string("fonts/") + name));
  ASSERT_EQ(qstest::RunCommand("qpdf --linearize " + qstest::ShellQuote(folder.Path("fonts/writer.pdf")) + " " +
                               qstest::ShellQuote(folder.Path("linear.pdf"))),
            0);
  files.push_back(folder.Path("linear.pdf"));
  // Damaged copies: cut in half, the cross-reference offsets wrong, bytes
  // overwritten in the middle.
  const std::vector<std::string> whole(files);
  int n = 0;
  for (const std::string &file : whole) {
    const std::string bytes = folder.Read(file.substr(folder.dir().size() + 1));
    const std::string stem = "damaged" + std::to_string(n++);
    files.push_back(folder.Write(stem + "-half.pdf", bytes.substr(0, bytes.size() / 2)));
    std::string shifted = bytes;
    const size_t xref = shifted.rfind("startxref");
    if (xref != std::string::npos) shifted.replace(xref, 9, "startxref\n1");
    files.push_back(folder.Write(stem + "-xref.pdf", shifted));
    std::string scribbled = bytes;
    for (size_t i = scribbled.size() / 3; i < scribbled.size() / 3 + 200 && i < scribbled.size(); i++)
      scribbled[i] = (char)(i * 37);
    files.push_back(folder.Write(stem + "-scribbled.pdf", scribbled));
  }
  int opened = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    fake.calls.clear();
    QVDoc doc = Open(file);
    if (!doc) {
      EXPECT_EQ(Alerts().size(), 1u) << ::testing::PrintToString(fake.calls);
      EXPECT_EQ(QVWindowGetCount(), 0);
      continue;
    }
    opened++;
    EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(doc)), 0);
    Paint(doc);
    EXPECT_TRUE(QVDocCloseViaTable(doc, 1));
    EXPECT_EQ(QVAppGetNumDocs(), 0);
    EXPECT_EQ(screen->DevicesOut(), 0);
  }
  // Every whole file opens.
  EXPECT_GE(opened, (int)whole.size());
}

}  // namespace

namespace {

// An alert that reports the document's errors again while it is up, as
// a paint does that runs in the modal loop of the first alert.
QVDoc gReentered = nullptr;
int gAlertsShown = 0;
QSInt16 QSCALL ReenteringAlert(QVDoc, QSInt16, const char *, const char *, const char *, const char *, QSBool) {
  ++gAlertsShown;
  if (QVDoc doc = gReentered) {
    gReentered = nullptr;
    QVDocReportOpenErrors(doc);
  }
  return 2;  // "No" to a question
}

TEST_F(DocOpen, EachCollectedErrorIsShownOnceEvenWhenAReportStartsWhileItsAlertIsUp) {
  QVDoc doc = Open(folder.Write("a.pdf", PagesFile(1)));
  ASSERT_NE(doc, nullptr);
  PDDoc pdDoc = QVDocGetPDDoc(doc);
  (void)PDDocRecordError(pdDoc, PDErrBadFontProgram, "Garbled");
  (void)PDDocRecordError(pdDoc, PDErrNoNotes, nullptr);
  fake.alert.AlertBox = ReenteringAlert;
  QVAlertSetPlatProcs(&fake.alert);
  gAlertsShown = 0;
  gReentered = doc;
  QVDocReportOpenErrors(doc);
  EXPECT_EQ(gAlertsShown, 2);
  EXPECT_EQ(PDDocGetErrorCount(pdDoc), 0);
  gAlertsShown = 0;
  QVDocReportOpenErrors(doc);
  EXPECT_EQ(gAlertsShown, 0);
  EXPECT_TRUE(QVDocCloseViaTable(doc, 1));
}

// An alert whose loop starts a document's report (a paint does): the
// report's alerts wait until this one is answered, then come in order.
QVDoc gReportLater;
std::vector<std::string> gShownInOrder;
QSInt16 QSCALL ReportingAlert(QVDoc, QSInt16, const char *message, const char *, const char *, const char *, QSBool) {
  gShownInOrder.push_back(message);
  if (QVDoc doc = gReportLater) {
    gReportLater = nullptr;
    QVDocReportOpenErrors(doc);
    EXPECT_EQ(gShownInOrder.size(), 1u);
  }
  return 2;
}

TEST_F(DocOpen, AReportStartedWhileAnAlertIsUpShowsItsAlertsOneAtATimeAfterIt) {
  fake.uiStrings[QV_STR_WARNINGS_SILENCE] = "Stop warning?";
  QVDoc doc = Open(folder.Write("a.pdf", PagesFile(1)));
  ASSERT_NE(doc, nullptr);
  (void)PDDocRecordError(QVDocGetPDDoc(doc), PDErrContentNoFont, "F9");
  fake.alert.AlertBox = ReportingAlert;
  QVAlertSetPlatProcs(&fake.alert);
  gShownInOrder.clear();
  gReportLater = doc;
  (void)QVAlertNote("First.");
  EXPECT_EQ(gShownInOrder, (std::vector<std::string>{"First.", "Font not found: F9.", "Stop warning?"}));
  EXPECT_TRUE(QVDocCloseViaTable(doc, 1));
}

}  // namespace
