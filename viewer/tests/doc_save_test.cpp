// Viewer documents closed and saved after a full start-up on the fake
// platform: the status line in each unit, the reminder before every tenth
// update, the names Save As proposes, Save As (linearized) of files made by
// outside tools judged by qpdf and pdftoppm, a failed save (full disk,
// read-only file, made by a fake file system) that keeps the document open
// with the original file intact, view modes, and the recent-file list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "fake_app.h"
#include "fake_platform.h"
#include "memory_screen.h"
#include "page_render_util.h"
#include "pd_catalog.h"
#include "pd_doc.h"
#include "pd_save.h"
#include "qs_atom.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "menu_test_util.h"
#include "qv_menu.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_startup.h"
#include "qv_view.h"
#include "qv_views.h"
#include "qv_window.h"
#include "toolkit_test_util.h"

namespace {

using qvtest::FakePlatform;

using qvtest::kDocHeight;
using qvtest::kDocWidth;
using qvtest::NewDocRoot;

// The save-file dialog of the test: records the proposed name and answers
// the path set (none: cancelled).
std::string gProposed;
std::string gChosen;
int gDialogs;
QSInt16 QSCALL SaveFileDialog(void *request) {
  auto *r = static_cast<QVFileDialogRequest *>(request);
  gDialogs++;
  gProposed = r->proposedName ? r->proposedName : "";
  EXPECT_EQ(r->kind, 5);
  if (gChosen.empty()) return 1;
  r->chosenPath = QSPathFromCString(gChosen.c_str());
  return 0;
}

// A file system that runs out of room or is read-only: the default one
// with its open, write and temporary names wrapped.
struct FaultyDisk {
  long budget = -1;  // bytes that may still be written (-1: any)
  bool readOnly = false;
};
FaultyDisk gDisk;
QSFileSysRec gFaultyFs;

QSErrorCode QSCALL FaultyOpen(QSPathName path, QSFileMode mode, QSFileHandle *handle) {
  if (gDisk.readOnly && (mode & (QSFileModeReadWrite | QSFileModeCreate))) return QSErrPlatformBase + 13;
  return QSGetDefaultFileSys()->open(path, mode, handle);
}

QSInt32 QSCALL FaultyWrite(const void *buffer, QSInt32 size, QSInt32 count, QSFileHandle handle, QSErrorCode *error) {
  if (gDisk.budget >= 0) {
    const long want = (long)size * count;
    if (want > gDisk.budget) {
      const QSInt32 part = size > 0 ? (QSInt32)(gDisk.budget / size) : 0;
      QSErrorCode ignored = 0;
      const QSInt32 done = part ? QSGetDefaultFileSys()->write(buffer, size, part, handle, &ignored) : 0;
      gDisk.budget = 0;
      *error = QSErrPlatformBase + 28;
      return done;
    }
    gDisk.budget -= want;
  }
  return QSGetDefaultFileSys()->write(buffer, size, count, handle, error);
}

// A read-only volume makes no temporary file either.
QSPathName QSCALL FaultyTempPath(QSPathName nextTo) {
  return gDisk.readOnly ? nullptr : QSGetDefaultFileSys()->getTempPathName(nextTo);
}

QSInt32 QSCALL FaultyFreeSpace(QSPathName) { return gDisk.budget >= 0 ? (QSInt32)gDisk.budget : 1 << 30; }

QSFileSys FaultyFileSys() {
  gFaultyFs = *QSGetDefaultFileSys();
  gFaultyFs.open = FaultyOpen;
  gFaultyFs.write = FaultyWrite;
  gFaultyFs.getFreeSpace = FaultyFreeSpace;
  gFaultyFs.getTempPathName = FaultyTempPath;
  return &gFaultyFs;
}

std::string PagesFile(int count, int width = 612, int height = 792) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < count; i++) {
    kids += std::to_string(3 + i) + " 0 R ";
    b.Add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
                     "] >>");
  }
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  return b.Build();
}

// A change that marks the document as needing a save.
void Touch(QVDoc doc, const char *text = "changed") {
  PDDocSetInfo(doc->pdDoc, "Subject", text, (QSInt32)std::strlen(text));
  ASSERT_TRUE(PDDocGetFlags(doc->pdDoc) & PDDocNeedsSave);
}

class DocSave : public qvtest::FakeApp {
 protected:
  qstest::TempFolder folder{"qvdocsave"};

  void SetUp() override {
    PrepareFake();
    // A menu bar for the recent-file items (the fake items ignore it).
    builtIns.newMenubar = [] { return reinterpret_cast<QVMenubar>(&gFaultyFs); };
    builtIns.destroyMenubar = [](QVMenubar) {};
    fake.dialog.SaveFile = SaveFileDialog;
    for (int i = 0; i < 3; i++) fake.uiStrings[169 + i] = std::string("unit") + std::to_string(i);
    fake.uiStrings[258] = "Consider saving the whole file.";
    fake.uiStrings[208] = "The optimized file will be saved incrementally.";
    gProposed.clear();
    gChosen.clear();
    gDialogs = 0;
    gDisk = FaultyDisk{};
    StartViewer();
    if (HasFatalFailure()) return;
    ASSERT_NE(HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion), nullptr);
  }

  QVDoc Open(const std::string &path, QSFileSys fs = nullptr, const char *viewClass = "QVPageView") {
    return qvtest::OpenInView(path, {.viewClass = viewClass, .fileSys = fs, .front = false});
  }
  // The names of the folder's files, sorted.
  std::vector<std::string> Listing(bool) const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder.dir()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Listing() const {
    std::string all;
    for (const std::string &n : Listing(true)) all += n + " ";
    return all;
  }
  std::vector<std::string> AlertsSaying(const std::string &text) const {
    std::vector<std::string> found;
    for (const std::string &call : fake.CallsTo("Alert.AlertBox"))
      if (call.find(text) != std::string::npos) found.push_back(call);
    return found;
  }
  // The pages pdftoppm makes of a file, as pictures.
  std::vector<qstest::Raster> Pages(const std::string &path, const std::string &stem) {
    std::vector<qstest::Raster> pages;
    EXPECT_EQ(
        qstest::RunCommand("pdftoppm -r 36 " + qstest::ShellQuote(path) + " " + qstest::ShellQuote(folder.Path(stem))),
        0);
    for (int i = 1;; i++) {
      std::string name;
      for (const char *digits : {"%d", "%02d", "%03d"}) {
        char n[16];
        std::snprintf(n, sizeof n, digits, i);
        if (qstest::RunCommand("test -f " + qstest::ShellQuote(folder.Path(stem + "-" + n + ".ppm"))) == 0)
          name = stem + "-" + n + ".ppm";
      }
      if (name.empty()) break;
      qstest::Raster r;
      EXPECT_TRUE(qstest::ParsePpm(folder.Read(name), &r));
      pages.push_back(r);
    }
    return pages;
  }
};

TEST_F(DocSave, TheStatusLineGivesThePageSizeInTheChosenUnits) {
  QVDoc doc = Open(folder.Write("letter.pdf", PagesFile(2)));
  ASSERT_NE(doc, nullptr);
  // The open shows it (inches by default).
  EXPECT_EQ(doc->statusText, "8.50 x 11.00 unit1");
  struct Case {
    QSInt32 unit;
    const char *text;
  };
  // clang-format off
  const Case cases[] = {
      {0, "612 x 792 unit0"},
      {1, "8.50 x 11.00 unit1"},
      {2, "216 x 279 unit2"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.unit);
    QVAppSetPreference(qvpPageUnits, c.unit);
    char text[50] = "";
    void *icon = nullptr;
    QVDocComputeStatus(doc, text, sizeof text, &icon);
    EXPECT_STREQ(text, c.text);
  }
  // Without a document: a letter page.
  QVAppSetPreference(qvpPageUnits, 1);
  char text[50] = "";
  QVDocComputeStatus(nullptr, text, sizeof text, nullptr);
  EXPECT_STREQ(text, "8.50 x 11.00 unit1");
  // The platform's decimal separator.
  fake.answers["Sys.GetDecimalSeparator"] = ',';
  QVDocComputeStatus(nullptr, text, sizeof text, nullptr);
  EXPECT_STREQ(text, "8,50 x 11,00 unit1");
  fake.answers.erase("Sys.GetDecimalSeparator");
  // A status of someone else stays until the page-size status is asked for
  // with its filter or with none.
  QVDocSetStatusText(doc, "reading", 1, 7, nullptr);
  QVDocUpdateStatus(doc, 3);
  EXPECT_EQ(doc->statusText, "reading");
  QVDocUpdateStatus(doc, 7);
  EXPECT_EQ(doc->statusText, "8.50 x 11.00 unit1");
  EXPECT_EQ(doc->statusValue2, 0);
}

TEST_F(DocSave, EveryTenthUpdateOfTheFileIsPrecededByTheReminder) {
  const std::string path = folder.Write("updates.pdf", PagesFile(1));
  QVDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);
  std::vector<int> remindedAt;
  for (int save = 1; save <= 20; save++) {
    Touch(doc, ("change " + std::to_string(save)).c_str());
    const size_t before = AlertsSaying("Consider saving").size();
    ASSERT_TRUE(QVDocSaveViaTable(doc)) << save;
    if (AlertsSaying("Consider saving").size() > before) remindedAt.push_back(save);
  }
  EXPECT_EQ(remindedAt, (std::vector<int>{10, 20}));
  EXPECT_EQ(PDDocGetXrefSectionCount(doc->pdDoc), 21);
  EXPECT_TRUE(qstest::QpdfAccepts(path));
}

TEST_F(DocSave, SaveAsProposesAPdfName) {
  struct Case {
    const char *name, *proposed;
  };
  // clang-format off
  const Case cases[] = {
      {"report", "report.pdf"},
      {"report.txt", "report.txt.pdf"},
      {"REPORT.PDF", "REPORT.PDF"},
      {"a.pdf.bak", "a.pdf.bak.pdf"},
      {"", ".pdf"},
  };
  // clang-format on
  for (const Case &c : cases) {
    char out[260];
    QVDocProposeSaveName(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.proposed) << c.name;
  }
  // A long name keeps 252 characters before ".pdf".
  char out[300];
  QVDocProposeSaveName(std::string(300, 'n').c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(252, 'n') + ".pdf");

  // Through Save As: the dialog proposes the name; cancelling saves nothing.
  const std::string path = folder.Write("report", PagesFile(1));
  const std::string before = folder.Read("report");
  QVDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);
  Touch(doc);
  EXPECT_FALSE(QVDocSaveAsViaTable(doc));
  EXPECT_EQ(gProposed, "report.pdf");
  EXPECT_EQ(folder.Read("report"), before);
  EXPECT_TRUE(PDDocGetFlags(doc->pdDoc) & PDDocNeedsSave);
}

// Files of outside tools saved every way: each output passes qpdf, the
// linearized ones its linearization check too, and pdftoppm shows the
// pages of the original.
TEST_F(DocSave, SavedFilesOfOutsideToolsPassQpdfAndShowTheSamePages) {
  for (const char *tool :
       {"gs", "img2pdf", "tiff2pdf", "tiffcp", "groff", "soffice", "ps2pdf", "qpdf", "pdftoppm", "pdffonts", "python3"})
    QS_REQUIRE_TOOL(tool);
  std::string error;
  std::vector<std::string> files = pagerender::MakeRenderFiles(folder.Path("render"), &error);
  ASSERT_FALSE(files.empty()) << error;
  ASSERT_EQ(qstest::RunCommand("bash " + std::string(QS_SOURCE_DIR) + "/fonts/tests/fixtures/make_docfont_pdfs.sh " +
                               qstest::ShellQuote(folder.Path("fonts")) + " > /dev/null 2>&1"),
            0);
  for (const char *name : {"groff.pdf", "writer.pdf", "fonts_cairo.pdf", "cairo_mixed.pdf", "ps2pdf.pdf"})
    files.push_back(folder.Path(std::string("fonts/") + name));
  int n = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    const std::vector<qstest::Raster> original = Pages(file, "orig" + std::to_string(n));
    ASSERT_FALSE(original.empty());
    struct Way {
      const char *name;
      bool linearized, touched;
    };
    // clang-format off
    const Way ways[] = {
        {"lin-clean", true, false},   // one linearized save
        {"lin-dirty", true, true},    // a full save, then linearized over it
        {"full", false, true},
    };
    // clang-format on
    for (const Way &way : ways) {
      SCOPED_TRACE(way.name);
      const std::string copy = folder.Path("in" + std::to_string(n) + way.name + ".pdf");
      ASSERT_EQ(qstest::RunCommand("cp " + qstest::ShellQuote(file) + " " + qstest::ShellQuote(copy)), 0);
      QVDoc doc = Open(copy);
      ASSERT_NE(doc, nullptr);
      if (way.touched) Touch(doc);
      QVAppSetPreference(qvpSaveAsLinearized, way.linearized);
      gChosen = folder.Path("out" + std::to_string(n) + way.name + ".pdf");
      ASSERT_TRUE(QVDocSaveAsViaTable(doc)) << ::testing::PrintToString(fake.CallsTo("Alert"));
      EXPECT_TRUE(qstest::QpdfAccepts(gChosen));
      if (way.linearized) {
        EXPECT_EQ(qstest::RunCommand("qpdf --check-linearization " + qstest::ShellQuote(gChosen)), 0);
      }
      // The document reads its new file and shows its page again.
      ASSERT_EQ(QVAppGetNumDocs(), 1);
      EXPECT_FALSE(QVDocIsDirty(doc));
      ASSERT_NE(QVDocGetPageView(doc), nullptr);
      EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(doc)), 0);
      EXPECT_EQ(QVPageViewGetQVDoc(QVDocGetPageView(doc)), doc);
      char title[64] = "";
      QVWindowGetTitle(QVDocGetWindow(doc), title, sizeof title);
      EXPECT_EQ(std::string(title), "out" + std::to_string(n) + way.name + ".pdf");
      // An update on top passes too.
      Touch(doc, "after");
      EXPECT_TRUE(QVDocSaveViaTable(doc));
      EXPECT_TRUE(qstest::QpdfAccepts(gChosen));
      const std::vector<qstest::Raster> saved = Pages(gChosen, "saved" + std::to_string(n) + way.name);
      ASSERT_EQ(saved.size(), original.size());
      for (size_t i = 0; i < saved.size(); i++) {
        const qstest::PageDifference d = qstest::ComparePages(original[i], saved[i], 1, 8);
        EXPECT_LE(d.share, 0.001) << "page " << i;
      }
      EXPECT_TRUE(QVDocCloseViaTable(doc, 0));
    }
    n++;
  }
}

// A save that fails while the document closes keeps it open with its
// changes, and the file on disk is what it was, byte for byte.
TEST_F(DocSave, AFailedSaveCancelsTheCloseAndLeavesTheOriginalIntact) {
  fake.answers["Alert.AskToSave"] = 1;  // save
  const std::string whole = PagesFile(3);
  std::string repairedBytes = whole;
  repairedBytes.replace(repairedBytes.rfind("startxref"), 9, "startxref\n1");
  struct Case {
    const char *name;
    bool repaired;  // saved whole over itself, through a temporary file
    long budget;
    bool readOnly;
  };
  // clang-format off
  const Case cases[] = {
      {"update-full-disk", false, 40, false},
      {"update-read-only", false, -1, true},
      {"whole-full-disk", true, 300, false},
      {"whole-read-only", true, -1, true},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".pdf";
    const std::string path = folder.Write(name, c.repaired ? repairedBytes : whole);
    QVDoc doc = Open(path, FaultyFileSys());
    ASSERT_NE(doc, nullptr);
    if (!c.repaired) Touch(doc);
    ASSERT_TRUE(QVDocIsDirty(doc));
    gDisk.budget = c.budget;
    gDisk.readOnly = c.readOnly;
    fake.calls.clear();
    EXPECT_FALSE(QVDocCloseViaTable(doc, 0));
    EXPECT_EQ(fake.CallsTo("Alert.AlertBox").size(), 1u) << ::testing::PrintToString(fake.calls);
    ASSERT_EQ(QVAppGetNumDocs(), 1);
    EXPECT_TRUE(QVDocIsDirty(doc));
    EXPECT_EQ(folder.Read(name), c.repaired ? repairedBytes : whole);
    // Nothing is left beside it.
    for (const std::string &file : Listing(true)) EXPECT_EQ(file.substr(file.size() - 4), ".pdf") << file;
    // With room again the save goes through and the close with it.
    gDisk = FaultyDisk{};
    EXPECT_TRUE(QVDocCloseViaTable(doc, 0));
    EXPECT_EQ(QVAppGetNumDocs(), 0);
    EXPECT_TRUE(qstest::QpdfAccepts(path));
  }
}

// Save As over the file the document reads: a cancelled linearized save
// leaves the file as it was and the document on it; a finished one
// replaces it.
int gPolls;
int gCancelAfter;
QSBool QSCALL CancelSoon(void *) { return ++gPolls > gCancelAfter; }

TEST_F(DocSave, ALinearizedSaveAsOverItsOwnFileThatIsCancelledLeavesTheFile) {
  QS_REQUIRE_TOOL("qpdf");
  const std::string path = folder.Write("self.pdf", PagesFile(4));
  const std::string before = folder.Read("self.pdf");
  for (bool dirty : {false, true}) {
    SCOPED_TRACE(dirty);
    QVDoc doc = Open(path);
    ASSERT_NE(doc, nullptr);
    if (dirty) Touch(doc);
    QVAppSetPreference(qvpSaveAsLinearized, 1);
    gChosen = path;
    gPolls = 0;
    gCancelAfter = 1;
    fake.answers["Shell.GetSaveCancelProc"] = reinterpret_cast<std::intptr_t>(&CancelSoon);
    EXPECT_FALSE(QVDocSaveAsViaTable(doc));
    EXPECT_GT(gPolls, gCancelAfter);
    ASSERT_EQ(QVAppGetNumDocs(), 1);
    if (!dirty) {
      EXPECT_EQ(folder.Read("self.pdf"), before);
    }
    EXPECT_TRUE(qstest::QpdfAccepts(path));
    // The document still reads its pages.
    ASSERT_NE(QVDocGetPageView(doc), nullptr);
    EXPECT_EQ(QVPageViewGetQVDoc(QVDocGetPageView(doc)), doc);
    EXPECT_EQ(PDDocGetNumPages(doc->pdDoc), 4);
    EXPECT_EQ(Listing(), "self.pdf ");
    fake.answers.erase("Shell.GetSaveCancelProc");
    EXPECT_TRUE(QVDocSaveAsViaTable(doc));
    EXPECT_TRUE(qstest::QpdfAccepts(path));
    EXPECT_EQ(qstest::RunCommand("qpdf --check-linearization " + qstest::ShellQuote(path)), 0);
    EXPECT_TRUE(QVDocCloseViaTable(doc, 0));
  }
}

TEST_F(DocSave, ClosingAsksOnlyForUnsavedChangesAndCancelKeepsTheDocument) {
  const std::string path = folder.Write("ask.pdf", PagesFile(1));
  QVDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);
  fake.calls.clear();
  // Unchanged: nothing asked.
  EXPECT_TRUE(QVDocCanClose(doc));
  EXPECT_TRUE(fake.CallsTo("Alert.AskToSave").empty());
  Touch(doc);
  fake.answers["Alert.AskToSave"] = 3;  // cancel
  EXPECT_FALSE(QVDocCloseViaTable(doc, 0));
  EXPECT_EQ(QVAppGetNumDocs(), 1);
  fake.answers["Alert.AskToSave"] = 2;  // do not save
  const std::string before = folder.Read("ask.pdf");
  fake.calls.clear();
  EXPECT_TRUE(QVDocCloseViaTable(doc, 0));
  EXPECT_EQ(fake.CallsTo("Alert.AskToSave").size(), 1u);
  EXPECT_EQ(folder.Read("ask.pdf"), before);
  // The no-save flag asks nothing even with changes.
  doc = Open(path);
  ASSERT_NE(doc, nullptr);
  Touch(doc);
  fake.calls.clear();
  EXPECT_TRUE(QVDocCloseViaTable(doc, 1));
  EXPECT_TRUE(fake.CallsTo("Alert.AskToSave").empty());
}

TEST_F(DocSave, ViewModesOpenAndCloseTheNavigationPaneAtTheRememberedPosition) {
  QVDoc doc = Open(folder.Write("modes.pdf", PagesFile(2)), nullptr, nullptr);
  ASSERT_NE(doc, nullptr);
  QVView splitter = QVDocGetSplitter(doc);
  ASSERT_NE(splitter, nullptr);
  ASSERT_NE(QVDocGetNavigationPane(doc), nullptr);
  QVDocSetViewMode(doc, QVViewModePageOnly);
  EXPECT_EQ(QVDocGetViewMode(doc), QVViewModePageOnly);
  EXPECT_EQ(QVDocGetSplitterPosition(doc), 0);
  // Opening the pane uses the preference when nothing was remembered.
  fake.calls.clear();
  QVDocSetViewMode(doc, QVViewModeThumbs);
  EXPECT_EQ(QVDocGetViewMode(doc), QVViewModeThumbs);
  EXPECT_EQ(QVViewGetAttribute(splitter, 3), (QVAttrValue)QVAppGetPreference(qvpDefaultSplitterPos));
  QVDocSetSplitterPosition(doc, 120);
  QVDocSetViewMode(doc, QVViewModeBookmarks);
  EXPECT_EQ(QVDocGetViewMode(doc), QVViewModeBookmarks);
  // Back to page only remembers 120; the pane comes back there.
  QVDocSetViewMode(doc, QVViewModePageOnly);
  EXPECT_EQ(QVViewGetAttribute(splitter, 3), 0);
  EXPECT_EQ(doc->splitterPos, 120);
  QVDocSetViewMode(doc, QVViewModeThumbs);
  EXPECT_EQ(QVViewGetAttribute(splitter, 3), 120);
  // The same mode again changes nothing.
  QVDocSetSplitterPosition(doc, 0);
  EXPECT_EQ(doc->splitterPos, 120);
  // The window-controls mode goes to every view, and back.
  QVDocSetViewMode(doc, QVViewModeNoWindowUI);
  EXPECT_EQ(QVDocGetViewMode(doc), QVViewModeNoWindowUI);
  QVDocSetViewMode(doc, QVViewModePageOnly);
  EXPECT_EQ(QVDocGetViewMode(doc), QVViewModePageOnly);

  // The view state carries the panes.
  QVDocSetViewMode(doc, QVViewModeBookmarks);
  QVViewState s{};
  QVDocGetViewState(doc, &s);
  EXPECT_TRUE(s.hasPanes);
  EXPECT_EQ(s.viewMode, QVViewModeBookmarks);
  EXPECT_FALSE(s.hasFrame);
  QVDocSetViewMode(doc, QVViewModePageOnly);
  QVDocSetViewState(doc, &s);
  EXPECT_EQ(QVDocGetViewMode(doc), QVViewModeBookmarks);
}

TEST_F(DocSave, OpeningAFileMovesItToTheTopOfTheRecentList) {
  // A File menu holding the built-in placeholder "RecentFile1".
  qvtest::ResetMenuFake();
  QVMenuSetItemProcs(&qvtest::kItemProcs);
  auto reset = QSScopeExit([] {
    qvtest::ResetMenuFake();
    QVMenuSetItemProcs(nullptr);
  });
  const QVMenuItemProcs *procs = &qvtest::kItemProcs;
  QVMenu file = QVMenuNew("File", "File", nullptr);
  QVMenuItem placeholder = procs->New("Recent", "RecentFile1", nullptr, 0, 0, 0, nullptr, nullptr);
  QVMenuAddMenuItem(file, placeholder, -2);
  procs->Release(placeholder);
  procs->AddMenu(QVAppGetMenubar(), file, -2);
  QVMenuRelease(file);
  std::vector<std::string> paths;
  for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"})
    paths.push_back(folder.Write(name, PagesFile(1)));
  auto pref = [](QSInt32 n) {
    auto text = reinterpret_cast<const char *>(QVAppGetPreference((QVPrefsType)(qvpRecentFile1 + n - 1)));
    return std::string(text ? text : "");
  };
  for (const std::string &p : paths) {
    QVDoc doc = Open(p);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(QVDocCloseViaTable(doc, 1));
  }
  EXPECT_EQ(pref(1), paths[4]);
  EXPECT_EQ(pref(2), paths[3]);
  EXPECT_EQ(pref(3), paths[2]);
  EXPECT_EQ(pref(4), paths[1]);
  // The second becomes first, the first second; the others stay.
  QVDoc doc = Open(paths[3]);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(pref(1), paths[3]);
  EXPECT_EQ(pref(2), paths[4]);
  EXPECT_EQ(pref(3), paths[2]);
  EXPECT_EQ(pref(4), paths[1]);
  EXPECT_TRUE(QVDocCloseViaTable(doc, 1));
  // The items follow in the File menu, titled "&N " and the path; each
  // opens its file.
  file = procs->AcquireMenuByName(QVAppGetMenubar(), "File");
  ASSERT_NE(file, nullptr);
  const std::vector<std::string> titles = qvtest::Titles(file);
  QVMenuRelease(file);
  ASSERT_EQ(titles.size(), 4u);
  for (int n = 1; n <= 4; n++) EXPECT_EQ(titles[n - 1].substr(0, 3), "&" + std::to_string(n) + " ") << titles[n - 1];
  QVMenuItem item = procs->AcquireMenuItemByName(QVAppGetMenubar(), "RecentFile3");
  ASSERT_NE(item, nullptr);
  qvtest::Item *rec = qvtest::I(item);
  ASSERT_NE(rec->execute, nullptr);
  rec->execute(rec->executeData);
  procs->Release(item);
  ASSERT_EQ(QVAppGetNumDocs(), 1);
  EXPECT_EQ(pref(1), paths[2]);
  EXPECT_EQ(pref(2), paths[3]);
  EXPECT_EQ(pref(3), paths[4]);
  EXPECT_EQ(pref(4), paths[1]);
  QVDoc opened = nullptr;
  QVAppEnumDocs(
      [](QVDoc d, void *out) -> QSBool {
        *static_cast<QVDoc *>(out) = d;
        return 0;
      },
      &opened);
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(QVDocCloseViaTable(opened, 1));

  // A long path is cut to its head, "...\" and the components that fit;
  // an ampersand is doubled.
  const char sep = qstest::kPathSeparator;
  const std::string deep = folder.Path(std::string("a-rather-long-folder-name") + sep + "another-long-folder-name");
  std::filesystem::create_directories(deep);
  const std::string amp = deep + sep + "tom&jerry.pdf";
  std::filesystem::copy_file(paths[0], amp);
  doc = Open(amp);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(pref(1), amp);
  item = procs->AcquireMenuItemByName(QVAppGetMenubar(), "RecentFile1");
  ASSERT_NE(item, nullptr);
  const std::string title = qvtest::I(item)->title;
  procs->Release(item);
  // The head is a drive where there is one.
  const std::string head = amp.size() > 1 && amp[1] == ':' ? amp.substr(0, 2) : "";
  EXPECT_EQ(title, "&1 " + head + "...\\another-long-folder-name" + sep + "tom&&jerry.pdf");
}

}  // namespace
