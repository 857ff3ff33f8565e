// Open documents: the active document with the modal stack, closing all,
// quitting and the least recently used document.
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_services.h"
#include "pd_thread.h"
#include "qs_filesys.h"
#include "qs_hft.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_notify.h"
#include "qv_app.h"
#include "qv_prefs.h"
#include "qv_toolbar.h"
#include "viewer_test_util.h"

namespace {

// The Docs tests register four bare document records with the app, change its front document,
// modal stack or document list, and compare what the app reports. The records are globals, reset
// before each of these tests, so they can be told apart by address and logged as letters. Quitting
// reaches them through CloseDoc, which writes to gClosed, consults gRefuse and takes a closed
// record off the app's list. The page deletion test adds a real PDF built in a temporary folder,
// and the modal owner test uses a lone record without the fixture.
std::vector<std::string> gClosed;
std::vector<QVDoc> gRefuse;  // closes of these documents fail
// a, b, c of the default kind; x of another kind.
QVDocRec a, b, c, x;
// Only the addresses of these ints are used, as four distinct non-null PDDoc values; they must not
// reach code that reads a model document.
int gPDDocs[4];

std::string Name(QVDoc doc) {
  if (doc == &a) return "a";
  if (doc == &b) return "b";
  if (doc == &c) return "c";
  if (doc == &x) return "x";
  return "?";
}

// The attempt is logged before gRefuse is consulted, so a refused close appears in gClosed too. On
// success the notification goes out while the document is still on the app's list, and observers
// can still find it there.
QSBool CloseDoc(QVDoc doc, QSBool noSave) {
  gClosed.push_back(Name(doc) + (noSave ? " nosave" : " ask"));
  for (QVDoc r : gRefuse)
    if (r == doc) return 0;
  QSNotifyQVDocAfterClose(doc);
  QVAppRemoveDoc(doc);
  return 1;
}

class Docs : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    fake.Install();
    QVAppLoadPreferences();
    gClosed.clear();
    gRefuse.clear();
    QVDocRec *all[] = {&a, &b, &c, &x};
    for (int i = 0; i < 4; ++i) {
      *all[i] = QVDocRec{};
      // A document without a model document can't be active, so each record needs a non-null value
      // here.
      all[i]->pdDoc = reinterpret_cast<PDDoc>(&gPDDocs[i]);
      all[i]->defaultKind = all[i] != &x;
      QVAppAddDoc(all[i]);
    }
    QVAppDocProcs procs{};
    procs.close = CloseDoc;
    QVAppSetDocProcs(&procs);
    QVAppRegisterDocNotifications();
    QVToolBarNew();
  }
  void TearDown() override {
    QVAppUnregisterDocNotifications();
    ViewerTest::TearDown();
  }
};

TEST_F(Docs, TheModalStackDecidesTheActiveDocument) {
  EXPECT_EQ(QVAppGetActiveDoc(), nullptr);
  QVAppSetFrontDoc(&a);
  EXPECT_EQ(QVAppGetActiveDoc(), &a);
  QVAppPushModalDoc(&b);
  EXPECT_EQ(QVAppGetActiveDoc(), &b);
  // Closing the document on top leaves an empty entry: no active document.
  QSNotifyQVDocAfterClose(&b);
  EXPECT_EQ(QVAppGetActiveDoc(), nullptr);
  // The emptied entry still occupies its place: it has to be popped before the front document
  // counts again.
  EXPECT_EQ(QVAppPopModalDoc(), nullptr);
  EXPECT_EQ(QVAppGetActiveDoc(), &a);
  // Dead documents and documents without a model document are never active.
  a.dead = 1;
  EXPECT_EQ(QVAppGetActiveDoc(), nullptr);
  a.dead = 0;
  QVAppPushModalDoc(&c);
  c.pdDoc = nullptr;
  EXPECT_EQ(QVAppGetActiveDoc(), nullptr);
  // An unusable top entry hides the front document instead of falling through to it, yet the pop
  // still returns it.
  EXPECT_EQ(QVAppPopModalDoc(), &c);
  EXPECT_EQ(QVAppPopModalDoc(), nullptr);  // an empty stack
  EXPECT_EQ(QVAppGetActiveDoc(), &a);
}

TEST_F(Docs, TheModalStackKeepsTenEntriesAndCountsBeyond) {
  QVAppSetFrontDoc(&a);
  // Nine times b, then c in the tenth place, so the last stored entry can be told from those below
  // it.
  for (int i = 0; i < 10; ++i) QVAppPushModalDoc(i == 9 ? &c : &b);
  EXPECT_EQ(QVAppGetActiveDoc(), &c);
  QVAppPushModalDoc(&b);  // the eleventh is counted, not stored
  EXPECT_EQ(QVAppGetActiveDoc(), nullptr);
  // Eleven pushes need eleven pops: the first undoes the counted one and yields null, the next
  // returns c, then come the nine b.
  EXPECT_EQ(QVAppPopModalDoc(), nullptr);
  EXPECT_EQ(QVAppPopModalDoc(), &c);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(QVAppPopModalDoc(), &b);
  EXPECT_EQ(QVAppGetActiveDoc(), &a);
}

TEST_F(Docs, FrontChangesAreAnnouncedAndStampTheUseTime) {
  std::vector<std::string> notes;
  auto record = [](void *doc, void *data) {
    static_cast<std::vector<std::string> *>(data)->push_back(Name((QVDoc)doc));
  };
  using Proc = void (*)(void *, void *);
  // The lambda becomes a plain function pointer before the cast to void *, and the same pointer
  // serves to unregister it.
  Proc p = record;
  QSNotifierRegister(QSNotifQVDocAfterDeactivate, nullptr, (void *)p, &notes);
  QSNotifierRegister(QSNotifQVAppAfterActiveDocChange, nullptr, (void *)p, &notes);
  fake.answers.clear();
  QVAppSetFrontDoc(&b);
  QVAppSetFrontDoc(&b);
  QVAppSetFrontDoc(&a);
  QVAppSetFrontDoc(nullptr);
  // Both notifications write to one list, which fixes their order. Setting b gives "b"; setting it
  // again gives nothing; going to a gives "b" for the deactivation, then "a"; going to null gives
  // "a", then "?" for the null document.
  EXPECT_EQ(notes, (std::vector<std::string>{"b", "b", "a", "a", "?"}));
  // The observers write to a local vector, so they must be gone before it is destroyed.
  QSNotifierUnregister(QSNotifQVDocAfterDeactivate, nullptr, (void *)p, &notes);
  QSNotifierUnregister(QSNotifQVAppAfterActiveDocChange, nullptr, (void *)p, &notes);
  EXPECT_EQ(QVAppGetLeastRecentlyUsedDoc(), &c);  // never activated
  c.useTime = 0xFFFFFFF;
  // Stamps set by hand keep the result independent of the clock: b is lowest, a one above it and c
  // far higher. x was never in front either, but is not chosen.
  a.useTime = b.useTime + 1;
  EXPECT_EQ(QVAppGetLeastRecentlyUsedDoc(), &b);
}

TEST_F(Docs, QuitClosesEveryDocumentThenAsksTheShell) {
  // The shell makes the next document the front one after each close.
  QSNotifierRegister(
      QSNotifQVDocAfterClose, nullptr,
      (void *)+[](void *, void *) {
        // The closing document is still listed at this point, so the test against the front
        // document keeps it from being picked again. Closing a selects b, closing b selects c, and
        // closing c finds no successor.
        for (QVDocRec *d : {&a, &b, &c})
          if (QVAppFindDocByPDDoc(d->pdDoc) && d != QVAppGetFrontDoc()) {
            QVAppSetFrontDoc(d);
            return;
          }
      },
      nullptr);
  fake.answers["Shell.QuitApplication"] = 1;
  QVAppSetFrontDoc(&a);
  EXPECT_TRUE(QVAppQuit());
  // The front documents go first, one after the other; x, of the other kind, follows once they are
  // gone.
  EXPECT_EQ(gClosed, (std::vector<std::string>{"a ask", "b ask", "c ask", "x ask"}));
  EXPECT_EQ(fake.CallsTo("Shell.QuitApplication").size(), 1u);
  EXPECT_EQ(QVAppGetNumDocs(), 0);
  // The last document of the default kind shows the menu bar again.
  EXPECT_EQ(QVAppGetPreference(qvpMenubarVisible), 1);
}

TEST_F(Docs, QuitIsRefusedWithoutClosingTooMuch) {
  struct Case {
    const char *what;
    std::vector<std::string> closed;
  };
  // The cases share one set of documents, so their order matters: the first four leave every
  // document open, while the last removes b and c and really closes a.
  const Case cases[] = {
      {"printing", {}},
      {"busy", {}},
      {"replaced CanQuit", {}},
      {"cancelled save", {"a ask"}},
      {"other kind refuses", {"a ask", "x ask"}},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.what);
    std::string what = cs.what;
    gClosed.clear();
    gRefuse.clear();
    fake.calls.clear();
    QVAppSetFrontDoc(&a);
    if (what == "printing") QVAppBeginPrinting();
    // Assigned in every pass, so the busy answer falls back to 0 for the cases after it.
    fake.answers["Shell.IsBusy"] = what == "busy";
    HFT table = nullptr;
    if (what == "replaced CanQuit") {
      struct Refuse {
        static QSBool QSCALL CanQuit(void) { return 0; }
      };
      table = HFTNew(nullptr, 20);
      HFTReplaceEntry(table, 11, reinterpret_cast<HFTEntry>(&Refuse::CanQuit), HFTSlotReplaceable);
      QVAppSetViewerTable(table);
      // Proves that the replaced entry is the one the app calls before the refusal of QVAppQuit is
      // credited to it.
      EXPECT_FALSE(QVAppCallCanQuit());
    }
    if (what == "cancelled save") gRefuse.push_back(&a);
    if (what == "other kind refuses") {
      gRefuse.push_back(&x);
      // Only the front document is closed by the first round: b and c go
      // because no document of the default kind may stay.
      QVAppRemoveDoc(&b);
      QVAppRemoveDoc(&c);
    }
    EXPECT_FALSE(QVAppQuit());
    EXPECT_EQ(gClosed, cs.closed);
    EXPECT_TRUE(fake.CallsTo("Shell.QuitApplication").empty());
    // The printing state would otherwise refuse the later cases before they reach their own
    // reason.
    QVAppEndPrinting();
    if (table) {
      // The app has to let go of the table before it is destroyed, and the next cases must not
      // meet its refusal.
      QVAppSetViewerTable(nullptr);
      HFTDestroy(table);
    }
  }
}

// A global because the clearSelection procedure is a plain function pointer and its lambda can
// capture nothing.
int gSelectionClears;

// Pages of an open document about to be deleted: its selection is cleared,
// beads on those pages leave their articles, and an article left without
// beads is removed, the next article taking its index.
TEST_F(Docs, DeletedPagesTakeTheirBeadsAndEmptyArticlesWithThem) {
  PDStartup();
  qstest::TempFolder folder{"qvdocbeads"};
  // Four pages; article A has beads on pages 1 and 2, B on 0 and 1, C on 3.
  qstest::PdfBuilder f;
  f.root = 1;
  f.Add(1, "<< /Type /Catalog /Pages 2 0 R /Threads [20 0 R 21 0 R 22 0 R] >>");
  f.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");
  for (int i = 0; i < 4; i++) f.Add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  // Page n is object 3 + n, so page 2 becomes "/P 5 0 R". /N and /V link the beads of an article
  // into a ring, a single bead pointing at itself; a thread of 0 leaves out /T, which only the
  // first bead of each article carries.
  auto bead = [&](int id, int page, int next, int prev, int thread) {
    std::string text = "<< /P " + std::to_string(3 + page) + " 0 R /R [0 0 50 50] /N " + std::to_string(next) +
                       " 0 R /V " + std::to_string(prev) + " 0 R";
    if (thread) text += " /T " + std::to_string(thread) + " 0 R";
    f.Add(id, text + " >>");
  };
  f.Add(20, "<< /F 30 0 R /I << /Title (A) >> >>");
  bead(30, 1, 31, 31, 20);
  bead(31, 2, 30, 30, 0);
  f.Add(21, "<< /F 32 0 R /I << /Title (B) >> >>");
  bead(32, 0, 33, 33, 21);
  bead(33, 1, 32, 32, 0);
  f.Add(22, "<< /F 34 0 R /I << /Title (C) >> >>");
  bead(34, 3, 34, 34, 22);
  QSPathName name = QSPathFromCString(folder.Write("beads.pdf", f.Build()).c_str());
  PDDoc pd = nullptr;
  ASSERT_EQ(QSTry([&] { pd = PDDocOpen(name, nullptr, nullptr, 0); }), 0u);
  QSFileSysReleasePath(nullptr, name);
  QVDocRec shown{};
  shown.pdDoc = pd;
  shown.defaultKind = 1;
  QVAppAddDoc(&shown);
  QVAppDocProcs procs{};
  procs.close = CloseDoc;
  procs.clearSelection = [](QVDoc) { gSelectionClears++; };
  // Replaces the procedures installed by SetUp, so close has to be supplied again beside
  // clearSelection.
  QVAppSetDocProcs(&procs);
  gSelectionClears = 0;
  ASSERT_EQ(PDDocGetNumThreads(pd), 3);

  // Pages 1 and 2 go. A loses both beads and disappears, B keeps the one on page 0, and C, on page
  // 3, moves from index 2 to 1.
  ASSERT_EQ(QSTry([&] { PDDocDeletePages(pd, 1, 2, nullptr, nullptr); }), 0u);
  EXPECT_EQ(gSelectionClears, 1);
  ASSERT_EQ(PDDocGetNumThreads(pd), 2);
  char title[8] = {};
  PDThreadGetInfo(PDDocGetThread(pd, 0), "Title", title, sizeof title);
  EXPECT_STREQ(title, "B");
  EXPECT_EQ(PDThreadGetNumBeads(PDDocGetThread(pd, 0)), 1);
  PDThreadGetInfo(PDDocGetThread(pd, 1), "Title", title, sizeof title);
  EXPECT_STREQ(title, "C");
  EXPECT_EQ(PDThreadGetNumBeads(PDDocGetThread(pd, 1)), 1);
  // The record lives on the stack and refers to pd, so it leaves the app's list before the
  // document is released and the library shut down.
  QVAppRemoveDoc(&shown);
  PDDocRelease(pd);
  PDShutdown();
}

TEST(DocModalOwners, NineOwnersKeptAndPushesBeyondThemPopNothing) {
  QVDocRec doc{};
  int owners[11];
  EXPECT_EQ(QVDocGetTopModalOwner(&doc), nullptr);
  QVDocPopModalOwner(&doc);  // empty: nothing
  // Eleven pushes store owners 0 to 8 and only count the last two. Unlike the app's modal stack,
  // the top stays the last stored owner while the count is beyond the limit.
  for (int &o : owners) QVDocPushModalOwner(&doc, &o);
  EXPECT_EQ(QVDocGetTopModalOwner(&doc), &owners[8]);
  QVDocPopModalOwner(&doc);
  QVDocPopModalOwner(&doc);
  // Two pops bring the count from 11 to 9 without uncovering anything; the third removes
  // owners[8].
  EXPECT_EQ(QVDocGetTopModalOwner(&doc), &owners[8]);
  QVDocPopModalOwner(&doc);
  EXPECT_EQ(QVDocGetTopModalOwner(&doc), &owners[7]);
  for (int i = 0; i < 8; ++i) QVDocPopModalOwner(&doc);
  EXPECT_EQ(QVDocGetTopModalOwner(&doc), nullptr);
  // A null document is accepted: the push has no effect and the top is null.
  QVDocPushModalOwner(nullptr, &owners[0]);
  EXPECT_EQ(QVDocGetTopModalOwner(nullptr), nullptr);
}

}  // namespace
