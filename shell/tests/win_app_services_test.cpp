// The application services on Windows: the registration repair over a
// scratch key of the real registry, also when a delete fails; a shortcut
// made through the shell link interface resolved and the PDF it names
// opened; Launch actions asking first and opening a .PDF inside, in the
// document's place when documents open in place; the display's figures. The main frame: dropped files opened in order
// past one that fails, the system colours taken again when they change, and closing that only hides the window while
// automation objects live; full screen begun and ended on a real main window, and the edit commands going to the viewer
// window around the focus, else to the active document.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <cderr.h>
#include <commctrl.h>
#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "fake_app.h"
#include "lym_doc.h"
#include "pd_doc.h"
#include "qs_atom.h"
#include "qs_notify.h"
#include "qs_resource_ids.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qv_ole.h"
#include "qv_app.h"
#include "print_job.h"
#include "print_request.h"
#include "ps_file_route.h"
#include "qs_error.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_fullscreen.h"
#include "qs_hft.h"
#include "qv_idle.h"
#include "qv_prefs.h"
#include "qv_string_ids.h"
#include "qv_viewer_slots.h"
#include "qv_selection.h"
#include "qv_view.h"
#include "qv_window.h"
#include "qv_action_handlers.h"
#include "qv_platform.h"
#include "qv_startup.h"
#include "shell_app.h"
#include "qv_sys.h"
#include "shell_modules.h"
#include "shell_plat_utils.h"
#include "shell_procs_win.h"
#include "shell_services_win.h"
#include "win_app_test_util.h"
#include "win_test_util.h"

namespace {

// The tests keep all their keys below this one under the current user, so the real class
// registrations are not touched.
const char kScratch[] = "Software\\QuiltessAppServicesTest";

// Writes the key's default value. RegCreateKeyExA also makes the keys missing on the way, so a
// deep path needs one call, and a null value makes the key alone. The size includes the
// terminating zero, as REG_SZ asks.
void SetValue(HKEY root, const std::string &path, const char *value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  if (value) RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value), (DWORD)strlen(value) + 1);
  RegCloseKey(key);
}

bool Exists(HKEY root, const std::string &path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Gives "(none)" when the default value cannot be read, which keeps a missing key apart from an
// empty text.
std::string Value(HKEY root, const std::string &path) {
  char text[256] = "";
  LONG size = sizeof text;
  if (RegQueryValueA(root, path.c_str(), text, &size) != ERROR_SUCCESS) return "(none)";
  return text;
}

// The real registry, except that deleting the names given fails.
class FailingRegistry : public ShellWinRegistry {
 public:
  std::set<std::string> failDeletes;
  int deletes = 0;
  // Every attempt is counted, also the failing ones. Names are compared without their path, so
  // "open" fails wherever it stands. After 1000 attempts all deletes fail, which stops a repair
  // that would otherwise try for ever.
  bool DeleteKey(Key parent, const std::string &name) override {
    ++deletes;
    if (deletes > 1000 || failDeletes.count(name)) return false;
    return ShellWinRegistry::DeleteKey(parent, name);
  }
};

class WinRepair : public ::testing::Test {
 protected:
  // A run that was broken off can leave its keys behind, so the tree is removed before it is made
  // anew. The result of that delete is not checked because usually there is nothing to remove.
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(root);
    RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
  }
  HKEY root = nullptr;
};

// One root holds both the templates, below Software, and the live registrations next to them. The
// live document class says version 2.1 where the template says 3.0, and the live application has
// another class id than its template. Both are therefore rebuilt, and what the old ones held is
// gone.
TEST_F(WinRepair, StaleRegistrationsAreRebuiltFromTheTemplates) {
  SetValue(root, "Software\\Orvane\\Quillon\\3.0\\Quil\\QuilTess.Document\\QuillonVersion", "3.0");
  SetValue(root, "Software\\Orvane\\Quillon\\3.0\\Quil\\QuilTess.Document\\shell\\open\\command", "\"q.exe\" \"%1\"");
  SetValue(root, "Software\\Orvane\\Quillon\\3.0\\Quil\\.pdf", "QuilTess.Document");
  SetValue(root, "Software\\Orvane\\Quillon\\3.0\\OLEAuto\\QuilTess.App\\CLSID",
           "{00000000-0000-0000-0000-00000000A001}");
  SetValue(root, "QuilTess.Document\\QuillonVersion", "2.1");
  // A key with a subkey of its own shows that the old registration is removed to its full depth
  // and not just overwritten.
  SetValue(root, "QuilTess.Document\\stale\\deep", "old");
  SetValue(root, "QuilTess.App\\CLSID", "{00000000-0000-0000-0000-0000000000FF}");
  SetValue(root, "CLSID\\{00000000-0000-0000-0000-0000000000FF}\\LocalServer", "C:\\old\\QuilTess32.exe");
  ShellWinRegistry registry;
  ShellRepairOleRegistration(registry, reinterpret_cast<ShellRegistry::Key>(root));
  EXPECT_FALSE(Exists(root, "QuilTess.Document\\stale"));
  EXPECT_EQ(Value(root, "QuilTess.Document\\QuillonVersion"), "3.0");
  EXPECT_EQ(Value(root, "QuilTess.Document\\shell\\open\\command"), "\"q.exe\" \"%1\"");
  EXPECT_EQ(Value(root, ".pdf"), "QuilTess.Document");
  // The old class id is removed too, not only the application's reference to it.
  EXPECT_FALSE(Exists(root, "CLSID\\{00000000-0000-0000-0000-0000000000FF}"));
  EXPECT_EQ(Value(root, "QuilTess.App\\CLSID"), "{00000000-0000-0000-0000-00000000A001}");
  // The templates stay.
  EXPECT_TRUE(Exists(root, "Software\\Orvane\\Quillon\\3.0\\Quil\\.pdf"));
}

// RegDeleteKey-style deletes need the subkeys gone first, so the repair works from the deepest key
// upwards. "command" below "open" is deleted, then "open" fails and stays, and with it the keys
// above. The limit on attempts shows that the failing key is not tried again and again.
TEST_F(WinRepair, DeletingEndsWhenADeleteFails) {
  SetValue(root, "QuilTess.Document\\shell\\open\\command", "x");
  SetValue(root, "QuilTess.Document\\shell\\print\\command", "y");
  SetValue(root, "QuilTess.FDFDoc\\a", "z");
  FailingRegistry registry;
  registry.failDeletes = {"open"};
  ShellRepairOleRegistration(registry, reinterpret_cast<ShellRegistry::Key>(root));
  EXPECT_LT(registry.deletes, 50);
  EXPECT_TRUE(Exists(root, "QuilTess.Document\\shell\\open"));
  EXPECT_FALSE(Exists(root, "QuilTess.Document\\shell\\open\\command"));
  // The next registration is still repaired.
  EXPECT_FALSE(Exists(root, "QuilTess.FDFDoc"));
}

/* ---- Documents, shortcuts and Launch actions with the core running ---- */

std::string LongPath(const std::string &path) {
  // The temporary folder may be given in its short 8.3 form, so both sides of a comparison go
  // through here. On success the length is below MAX_PATH; a larger number is the room needed, and
  // then, as for a file that does not exist, the path comes back unchanged.
  char text[MAX_PATH] = "";
  DWORD n = GetLongPathNameA(path.c_str(), text, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(text) : path;
}

std::string OnePagePdf() {
  // The smallest document that opens with one page: a catalog, a page tree and a page. Object
  // numbers in the references must match those given to Add, and root names the catalog.
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  return b.Build();
}

// Makes a shortcut to target through the shell link interface.
bool MakeShortcut(const std::string &link, const std::string &target) {
  // The result is kept because only a successful CoInitialize, S_FALSE included, may be balanced
  // by CoUninitialize. If the thread already uses COM in another mode the call fails, yet the link
  // object can still be created.
  const HRESULT init = CoInitialize(nullptr);
  bool ok = false;
  IShellLinkA *shellLink = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void **>(&shellLink)))) {
    IPersistFile *file = nullptr;
    if (SUCCEEDED(shellLink->SetPath(target.c_str())) &&
        SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
      // IPersistFile takes wide characters only, even though the link object was asked for through
      // its ANSI interface.
      WCHAR wide[MAX_PATH] = L"";
      MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
      ok = SUCCEEDED(file->Save(wide, TRUE));
      file->Release();
    }
    shellLink->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return ok;
}

// The paths the viewer core was asked to open.
std::vector<std::string> *gOpened;
// Called by the notifier before a file is opened, so it records the attempt, also of a file that
// then cannot be opened.
void QSCALL RecordOpen(void *path, void *, void *) {
  gOpened->push_back(path ? static_cast<const char *>(path) : "(none)");
}

// The root view of a document window of the recording platform.
QVView QSCALL SmallDocRoot(QVWindow, const char *className, void *data) {
  // The size is fixed so that tests do not depend on a real window. An error raised while the view
  // is made is swallowed here and shows as a null view.
  const QVLongRect frame{0, 0, 400, 300};
  QVView view = nullptr;
  QSTryIgnore([&] { view = QVViewNewByClassName(className, data, &frame, nullptr); });
  return view;
}

// What the document window was asked to print.
struct Printed {
  int count = 0;
  QVDocPrintParams params{};
  QVPrinterSpec printer{};
};
Printed *gPrinted;
// The caller's records are valid only during the call, so both are copied. The copied params still
// hold the caller's printer pointer; a test must read the printer from the separate copy.
QSInt32 QSCALL RecordPrint(QVDoc, QVDocPrintParams *params, void *) {
  const QVDocPrintParams *p = params;
  ++gPrinted->count;
  gPrinted->params = *p;
  if (p->printer) gPrinted->printer = *static_cast<QVPrinterSpec *>(p->printer);
  return 1;
}

// The question hook is a plain function pointer without a context argument, so its answer and its
// record have to live in globals that SetUp points at the fixture's members.
std::vector<std::string> *gQuestions;
bool gAnswer;
bool RecordQuestion(const std::string &question) {
  gQuestions->push_back(question);
  return gAnswer;
}

class WinAppServices : public qvtest::FakeApp {
 protected:
  // The root view procedure has to be in place before StartViewer brings the core up. An assertion
  // that fails inside a called helper leaves only that helper, hence the check for a fatal failure
  // before the rest is set up.
  void SetUp() override {
    // The core's own document windows over the recording platform, their
    // root views 400 x 300.
    PrepareFake(false);
    fake.windowClasses[0].NewRootView = SmallDocRoot;
    gPrinted = &printed;
    StartViewer(16 << 20);
    if (HasFatalFailure()) return;
    // The mixed case of the name matters: one test asks for it in lower case and expects this
    // spelling back.
    pdf = folder.Write("Report.PDF", OnePagePdf());
    gQuestions = &questions;
    oldAsk = gShellLaunchAsk;
    gShellLaunchAsk = RecordQuestion;
    gOpened = &opened;
    QSNotifierRegister(QSNotifQVDocBeforeOpenFile, nullptr, (void *)RecordOpen, nullptr);
  }
  // The notification is taken off with the same arguments it was registered with, and before
  // FakeApp::TearDown ends the core. The platform is forgotten last, when nothing uses it any
  // more.
  void TearDown() override {
    if (app.languageModule) FreeLibrary(app.languageModule), app.languageModule = nullptr;
    QSNotifierUnregister(QSNotifQVDocBeforeOpenFile, nullptr, (void *)RecordOpen, nullptr);
    gShellLaunchAsk = oldAsk;
    FakeApp::TearDown();
    QVAppForgetPlatform();
  }
  // A main frame, by default 400 x 300 at the origin; null when it cannot be
  // made.
  static CMainFrame *NewMainFrame(DWORD style, int x = 0, int y = 0, int width = 400, int height = 300) {
    // Gives null if the window cannot be made, so that a test can stop at one assertion. The tests
    // end the frame through its window and do not delete the object.
    auto *frame = new CMainFrame;
    return frame->CreateEx(0, FwRegisterClass(0), "main", style, x, y, width, height, nullptr, nullptr) ? frame
                                                                                                        : nullptr;
  }
  // The language module for the test's strings, freed at its end.
  bool LoadLanguageModule() {
    app.languageModule = ShellLoadLanguageModule();
    return app.languageModule != nullptr;
  }
  // Closes every open document; each closes.
  static void CloseEveryDoc() { qvtest::CloseEveryDoc(); }
  qstest::TempFolder folder{"appservices"};
  CViewerApp app;
  std::string pdf;
  std::vector<std::string> questions;
  std::vector<std::string> opened;
  Printed printed;
  bool (*oldAsk)(const std::string &) = nullptr;
};

// ResolveShortcut follows the link alone, while ShellResolveOpenPath is the step that opening goes
// through. The record made by RecordOpen shows which of the two paths reached the core.
TEST_F(WinAppServices, AShortcutToAPdfIsResolvedAndOpened) {
  const std::string link = folder.Path("report shortcut.lnk");
  ASSERT_TRUE(MakeShortcut(link, pdf));
  EXPECT_EQ(LongPath(ResolveShortcut(nullptr, link.c_str())), LongPath(pdf));
  EXPECT_EQ(LongPath(ShellResolveOpenPath(nullptr, link.c_str())), LongPath(pdf));
  // The viewer core is asked to open the target, not the link.
  QVDoc doc = app.OpenViewerDocument(link.c_str());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(LongPath(opened[0]), LongPath(pdf));
  EXPECT_NE(doc, nullptr);
  EXPECT_EQ(QVAppGetNumDocs(), 1);

  // The stored name replaces the caller's spelling of the file's name.
  const std::string lower = folder.Path("report.pdf");
  // Only the last part of the path is looked up on the disk: "report.pdf" finds the file written
  // as "Report.PDF" and takes over its spelling, while the folder stays as the caller gave it.
  EXPECT_EQ(ShellResolveOpenPath(nullptr, lower.c_str()), folder.Path("Report.PDF"));
  // A link that does not resolve hands on the link file itself.
  const std::string broken = folder.Write("broken.lnk", "not a link");
  EXPECT_EQ(ShellResolveOpenPath(nullptr, broken.c_str()), broken);
}

// The file name stands in the action's Win dictionary. The same action is run twice, first with
// the answer no, then with yes, and the second run asks again because no answer is remembered.
TEST_F(WinAppServices, ALaunchAsksFirstAndOpensAPdfInside) {
  LymDoc lym = LymDocNew(0);
  LymObj action = LymDictNew(lym, 0, 4);
  LymDictPutValue(action, QSAtom_S, LymNameNew(lym, 0, QSAtomFromString("Launch")));
  LymObj win = LymDictNew(lym, 0, 4);
  LymDictPutValue(win, QSAtomFromString("F"), LymStringNew(lym, 0, pdf.data(), (QSInt32)pdf.size()));
  LymDictPutValue(action, QSAtomFromString("Win"), win);

  // Refused: nothing opens, nothing else is shown.
  gAnswer = false;
  ShellLaunchAction(nullptr, action, nullptr);
  ASSERT_EQ(questions.size(), 1u);
  // The question must name the file, so that the user can see what would be opened.
  EXPECT_NE(questions[0].find(pdf), std::string::npos);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(fake.CallsTo("Alert.AlertBox").empty());

  // Allowed: the viewer core opens it (never the system's shell).
  gAnswer = true;
  ShellLaunchAction(nullptr, action, nullptr);
  EXPECT_EQ(questions.size(), 2u);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(LongPath(opened[0]), LongPath(pdf));
  EXPECT_EQ(QVAppGetNumDocs(), 1);
  EXPECT_TRUE(fake.CallsTo("Alert.AlertBox").empty());
  LymDocClose(lym);
}

// The launched file has two pages and the document one, so page counts tell which documents are
// open. The action gives just "target.pdf"; it is found because it lies in the folder of the
// document that launches it. In place leaves {2}, otherwise both stay, {1, 2}.
TEST_F(WinAppServices, ALaunchedPdfTakesTheDocumentsPlaceWhenDocumentsOpenInPlace) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const std::string target = folder.Write("target.pdf", b.Build());
  gAnswer = true;
  QVAppLoadPreferences();
  for (const int inPlace : {1, 0}) {
    SCOPED_TRACE(inPlace);
    QVDoc doc = app.OpenViewerDocument(pdf.c_str());
    ASSERT_NE(doc, nullptr);
    // The action is built in the document's own object store and goes away when that document
    // closes. With documents opening in place this can happen during the launch, so neither doc
    // nor action is used after it.
    LymDoc lym = PDDocGetLymDoc(QVDocGetPDDoc(doc));
    LymObj action = LymDictNew(lym, 0, 4);
    LymDictPutValue(action, QSAtom_S, LymNameNew(lym, 0, QSAtomFromString("Launch")));
    LymDictPutValue(action, QSAtom_F, LymStringNew(lym, 0, "target.pdf", 10));
    QVAppSetPreference(qvpOpenInPlace, inPlace);
    ShellLaunchAction(nullptr, action, doc);
    std::vector<QSInt32> pages;
    QVAppEnumDocs(
        [](QVDoc d, void *data) -> QSBool {
          static_cast<std::vector<QSInt32> *>(data)->push_back(PDDocGetNumPages(QVDocGetPDDoc(d)));
          return 1;
        },
        &pages);
    // Sorted so that the check does not depend on the order in which documents are listed.
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (inPlace ? std::vector<QSInt32>{2} : std::vector<QSInt32>{1, 2}));
    EXPECT_TRUE(fake.CallsTo("Alert.AlertBox").empty());
    CloseEveryDoc();
  }
}

TEST_F(WinAppServices, ALaunchIsAskedOnceAndAGoToAnotherFileToo) {
  // The chain as the program has it: the viewer's Launch handler, the
  // shell's launch procedure and the shell's confirmation.
  fake.shell.LaunchAction = ShellLaunchAction;
  // With the handlers, the launch procedure and the confirmation all installed, a launch passes
  // more than one place that could ask. The test wants one question for each action.
  QVRegisterBuiltInActionHandlers();
  QVAppSetActionConfirmProc(ShellConfirmAction, nullptr);
  LymDoc lym = LymDocNew(0);
  // Builds an action of the given type. A Launch carries its file in a Win dictionary; the other
  // types carry it directly in F, with an empty array as destination.
  auto action = [&](const char *type, const std::string &file) {
    LymObj a = LymDictNew(lym, 1, 4);
    LymDictPutValue(a, QSAtom_S, LymNameNew(lym, 0, QSAtomFromString(type)));
    LymObj name = LymStringNew(lym, 0, file.data(), (QSInt32)file.size());
    if (std::strcmp(type, "Launch") == 0) {
      LymObj win = LymDictNew(lym, 0, 2);
      LymDictPutValue(win, QSAtom_F, name);
      LymDictPutValue(a, QSAtomFromString("Win"), win);
    } else {
      LymDictPutValue(a, QSAtom_F, name);
      LymDictPutValue(a, QSAtomFromString("D"), LymArrayNew(lym, 0, 0));
    }
    return a;
  };
  // The opened figure is a running total over all cases, not a count for each. It goes 0, 1 and
  // then stays 1, as the three refused actions after the allowed launch must not open anything.
  struct Case {
    const char *type;
    std::string file;
    bool answer;
    size_t opened;
  };
  const Case cases[] = {{"Launch", pdf, false, 0},
                        {"Launch", pdf, true, 1},
                        {"GoToR", pdf, false, 1},
                        {"GoToR", "//server/share/x.pdf", false, 1},
                        {"Thread", "//server/share/x.pdf", false, 1}};
  size_t asked = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type + std::string(c.answer ? " yes" : " no"));
    gAnswer = c.answer;
    QVDocPerformAction(nullptr, action(c.type, c.file));
    // The total goes up by exactly one each time: two would mean that the handler and the shell
    // both asked, none that the action ran or ended unasked.
    EXPECT_EQ(questions.size(), ++asked);
    EXPECT_EQ(opened.size(), c.opened);
  }
  EXPECT_NE(questions.back().find("server"), std::string::npos);
  // The confirmation is kept by the core and not by the fixture, so it is taken out before the
  // next test.
  QVAppSetActionConfirmProc(nullptr, nullptr);
  LymDocClose(lym);
}

// The language module's questions, as the program asks them: a Launch
// names the operation and the full path that runs; an operation other
// than open or print is refused unasked. A print that writes a file, as
// PostScript or as a picture, asks first; a refusal writes nothing.
class WinConfirmations : public WinAppServices {
 protected:
  void SetUp() override {
    WinAppServices::SetUp();
    ASSERT_TRUE(LoadLanguageModule());
    // The recording platform hands out strings from its own table. It is filled from the real
    // language module, where the core's string n has the number QS_UI_BASE + n, so the tests can
    // compare whole sentences.
    for (QSInt32 n : {QV_STR_LAUNCH_ASK, QV_STR_PRINT_FILE_ASK}) {
      char text[512] = "";
      LoadStringA(app.languageModule, QS_UI_BASE + n, text, sizeof text);  // the core's strings
      fake.uiStrings[n] = text;
    }
    ShellRegisterConfirmations();
  }
  void TearDown() override {
    // Takes out both confirmations that SetUp registered, before the base fixture ends the core.
    QVAppSetActionConfirmProc(nullptr, nullptr);
    QVAppSetPrintFileConfirmProc(nullptr, nullptr);
    WinAppServices::TearDown();
  }
};

// F holds a bare name, D the folder and O the operation, and the question must show the joined
// path. Running "print" asks with the printing text; "runas" gets an alert instead, and the number
// of questions stays 1.
TEST_F(WinConfirmations, ALaunchAsksAboutTheFullPathAndTheOperation) {
  const std::string tool = folder.Write("tool.txt", "text");
  const std::string dir = tool.substr(0, tool.find_last_of('\\'));
  LymDoc lym = LymDocNew(0);
  auto launch = [&](const char *operation) {
    LymObj action = LymDictNew(lym, 0, 4);
    LymDictPutValue(action, QSAtom_S, LymNameNew(lym, 0, QSAtomFromString("Launch")));
    LymObj win = LymDictNew(lym, 0, 4);
    LymDictPutValue(win, QSAtom_F, LymStringNew(lym, 0, "tool.txt", 8));
    LymDictPutValue(win, QSAtomFromString("D"), LymStringNew(lym, 0, dir.data(), (QSInt32)dir.size()));
    LymDictPutValue(win, QSAtomFromString("O"), LymStringNew(lym, 0, operation, (QSInt32)std::strlen(operation)));
    LymDictPutValue(action, QSAtomFromString("Win"), win);
    return action;
  };
  gAnswer = false;
  ShellLaunchAction(nullptr, launch("print"), nullptr);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "The document asks to print the file " + dir +
                              "\\tool.txt with the parameters \"\". "
                              "Do you want to go on?");
  EXPECT_TRUE(fake.CallsTo("Alert.AlertBox").empty());
  ShellLaunchAction(nullptr, launch("runas"), nullptr);
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(fake.CallsTo("Alert.AlertBox").size(), 1u);
  LymDocClose(lym);
}

// Prints the same page twice for each answer, once as a PostScript file and once as a picture. The
// refusing pass comes first, while neither file exists, so a file found afterwards must have been
// written in spite of the refusal.
TEST_F(WinConfirmations, PrintsThatWriteFilesAskFirst) {
  QVAppSetPSFileWriter(PSWriteViewerFile, nullptr);
  PrintInstallViewerProcs();
  QVDoc doc = app.OpenViewerDocument(pdf.c_str());
  ASSERT_NE(doc, nullptr);
  const std::string ps = folder.Path("out.ps"), picture = folder.Path("out.emf");
  QSPathName psPath = QSPathFromCString(ps.c_str());
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    gAnswer = answer;
    questions.clear();
    QVDocPrintParams params{};
    params.size = sizeof params;
    // Page numbers start at 0, so first and last both 0 mean the first page alone.
    params.firstPage = 0;
    params.lastPage = 0;
    params.psLevel = 2;
    params.emitToFile = 1;
    params.filePath = psPath;
    params.fileSysName = QSFileSysGetName(QSGetDefaultFileSys());
    // A refused PostScript print ends with the cancel error, which QSTry returns as a number. The
    // refused picture print below raises nothing and gives 0, so there just the missing file shows
    // the refusal.
    EXPECT_EQ(QSTry([&] { QVDocPrintPagesWithParams(doc, &params); }), answer ? 0 : PDErrCancelled);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Printing asks to write the file " + ps + ". Do you want to go on?");
    EXPECT_EQ(GetFileAttributesA(ps.c_str()) != INVALID_FILE_ATTRIBUTES, answer);

    QVPrinterSpec spec{};
    spec.size = sizeof spec;
    // The display serves as the output device, so the test needs no installed printer.
    std::strcpy(spec.driverName, "DISPLAY");
    std::strcpy(spec.deviceName, "DISPLAY");
    spec.pictureEnabled = 1;
    spec.pictureDepth = 8;
    std::strcpy(spec.picturePath, picture.c_str());
    QVDocPrintParams pictureParams{};
    pictureParams.size = sizeof pictureParams;
    pictureParams.emitPicture = 1;
    pictureParams.pictureRect[2] = 100;
    pictureParams.pictureRect[3] = 100;
    pictureParams.printer = &spec;
    EXPECT_EQ(QSTry([&] { QVDocPrintPagesWithParams(doc, &pictureParams); }), 0);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1], "Printing asks to write the file " + picture + ". Do you want to go on?");
    EXPECT_EQ(GetFileAttributesA(picture.c_str()) != INVALID_FILE_ATTRIBUTES, answer);
  }
  // The path object was made once for both passes and is given back here. The print procedure and
  // the file writer are then removed, because they are set for the whole application.
  QSFileSysReleasePath(QSGetDefaultFileSys(), psPath);
  QVAppSetPrintDocProc(nullptr, nullptr);
  QVAppSetPSFileWriter(nullptr, nullptr);
  CloseEveryDoc();
}

/* ---- Printer services ---- */

struct DialogRuns {
  std::vector<bool> hadRecords;  // whether each run was given a printer selection
  std::vector<DWORD> flags;
};
DialogRuns *gRuns;

// Plays the print dialog. The first run fails with the error for a printer that no longer exists;
// the second acts like a user who confirms, and gives back a new handle that the application then
// owns.
BOOL StoredPrinterGone(PRINTDLGA *dialog, DWORD *error) {
  gRuns->hadRecords.push_back(dialog->hDevMode != nullptr);
  gRuns->flags.push_back(dialog->Flags);
  if (gRuns->hadRecords.size() == 1) {
    *error = PDERR_PRINTERNOTFOUND;
    return FALSE;
  }
  dialog->hDevMode = GlobalAlloc(GMEM_MOVEABLE, 64);
  *error = 0;
  return TRUE;
}

TEST(WinPrinterServices, AStoredPrinterThatIsGoneOpensTheDialogAgainWithTheDefault) {
  CViewerApp app;
  DialogRuns runs;
  gRuns = &runs;
  BOOL (*old)(PRINTDLGA *, DWORD *) = gShellRunPrintDialog;
  gShellRunPrintDialog = StoredPrinterGone;
  // Any handle will do as the stored choice, as the replaced dialog looks only at whether there is
  // one.
  app.printerDevMode = GlobalAlloc(GMEM_MOVEABLE, 64);
  // PrintSetup must answer the first failure by dropping the stored records and running again.
  // With no records the system dialog starts from the default printer, so the runs are seen as
  // with, then without.
  EXPECT_TRUE(app.PrintSetup());
  gShellRunPrintDialog = old;
  EXPECT_EQ(runs.hadRecords, (std::vector<bool>{true, false}));
  const DWORD wanted =
      PD_PRINTSETUP | PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOSELECTION | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE;
  // The second run must ask for the same dialog as the first; a lost flag would change what the
  // user is offered.
  for (DWORD f : runs.flags) EXPECT_EQ(f, wanted);
  EXPECT_NE(app.printerDevMode, nullptr);  // the second run's choice is kept
  app.ResetDefaultPrinter();
  EXPECT_EQ(app.printerDevMode, nullptr);

  // The default printer is the system settings' "device" value.
  char device[100] = "";
  // The expected text is read the same way from the system, so the test holds on any machine, also
  // on one without a printer, where it is empty.
  GetProfileStringA("windows", "device", "", device, sizeof device);
  app.ReadDefaultPrinter();
  EXPECT_EQ(app.defaultPrinter, device);
}

TEST(WinPrinterServices, TheDriverQueryAnswersFalseOnTheseSystems) {
  EXPECT_FALSE(PlatIsWindows95());
  // Filled with 7 so that any write shows. A false answer has to leave the caller's record as it
  // was.
  ShellPSDriverCaps caps{7, 7, 7, 7};
  EXPECT_FALSE(PrintQueryPSDriverCaps("Any Printer", &caps));
  EXPECT_EQ(caps.capability580, 7);
  EXPECT_EQ(caps.capability51, 7);
  EXPECT_EQ(caps.capability51Is3, 7);
  EXPECT_EQ(caps.capability41, 7);
}

// The call takes a printer, driver and port by name and builds the whole request by itself: every
// page, to the printer and not to a file. Three pages make the last page number 2, since pages
// count from 0.
TEST_F(WinAppServices, PrintingToANamedPrinterPrintsEveryPageWithoutADialog) {
  const std::string three = folder.Write("three.pdf", [] {
    qstest::PdfBuilder b;
    b.root = 1;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    for (int i = 3; i <= 5; ++i) b.Add(i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    return b.Build();
  }());
  QVDoc doc = app.OpenViewerDocument(three.c_str());
  ASSERT_NE(doc, nullptr);
  // Where the printing layer would take the request.
  QVAppSetPrintDocProc(RecordPrint, nullptr);
  // Removes the recording procedure on each way out, also when an assertion returns early.
  auto unset = QSScopeExit([] { QVAppSetPrintDocProc(nullptr, nullptr); });
  // Longer than the device name field of 64 bytes. The name is cut to 63 characters so that its
  // terminating zero still fits.
  const std::string longName(100, 'n');
  EXPECT_EQ(PlatPrintDocToPrinter(doc, longName.c_str(), "winspool", "LPT1:"), 1);
  ASSERT_EQ(printed.count, 1);
  EXPECT_EQ(printed.params.firstPage, 0);
  EXPECT_EQ(printed.params.lastPage, 2);
  EXPECT_EQ(printed.params.psLevel, 1);
  EXPECT_EQ(printed.params.binaryOK, 0);
  EXPECT_EQ(printed.params.emitToPrinter, 1);
  EXPECT_EQ(printed.params.emitToFile, 0);
  EXPECT_EQ(printed.printer.size, sizeof(QVPrinterSpec));
  EXPECT_STREQ(printed.printer.driverName, "winspool");
  EXPECT_EQ(std::string(printed.printer.deviceName), std::string(63, 'n'));  // cut to its field
  EXPECT_STREQ(printed.printer.portName, "LPT1:");
  // Without a document the answer is 1 as well, yet the count stays at 1: nothing was handed to
  // the printing layer.
  EXPECT_EQ(PlatPrintDocToPrinter(nullptr, "p", "d", "o"), 1);
  EXPECT_EQ(printed.count, 1);
}

/* ---- Message boxes and colours ---- */

TEST_F(WinAppServices, MessageBoxesBecomeViewerAlertsAndAnswerTheButtonsCode) {
  struct Case {
    UINT type;
    QSInt16 button;
    int answer;
  };
  const Case cases[] = {{MB_OK, 1, IDOK},
                        {MB_OKCANCEL, 2, IDCANCEL},
                        {MB_YESNO, 1, IDYES},
                        {MB_YESNO, 2, IDNO},
                        {MB_YESNOCANCEL, 3, IDCANCEL}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    fake.calls.clear();
    // The recording platform gives this number as the alert's answer, so no box appears and no one
    // has to press a button.
    fake.answers["Alert.AlertBox"] = c.button;
    EXPECT_EQ(app.DoMessageBox("Question?", c.type, 77), c.answer);
    const std::vector<std::string> shown = fake.CallsTo("Alert.AlertBox");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Question?"), std::string::npos);
  }
}

// What an alert showed: the caption, its visible buttons and its icon; the
// hook presses the button titled gPress once the alert is active.
struct ShownAlert {
  HWND window;
  std::string caption;
  std::vector<std::string> buttons;
  HICON icon;
};
std::vector<ShownAlert> gShownAlerts;
std::string gPress;
HHOOK gAlertHook = nullptr;
// A computer-based training hook, called as a window is about to become active. By then the alert
// has its controls, so they can be read before the user could press any.
LRESULT CALLBACK PressOnActivation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND alert = reinterpret_cast<HWND>(wParam);
    // Only dialog windows; one activated again is the same alert.
    char kind[32] = "";
    GetClassNameA(alert, kind, sizeof kind);
    // "#32770" is the system's class for dialog windows, which message boxes use too. Other
    // windows activated on this thread are passed on.
    if (std::strcmp(kind, "#32770") != 0) return CallNextHookEx(gAlertHook, code, wParam, lParam);
    for (const ShownAlert &seen : gShownAlerts)
      if (seen.window == alert) return CallNextHookEx(gAlertHook, code, wParam, lParam);
    ShownAlert shown{alert, {}, {}, nullptr};
    char text[256] = "";
    GetWindowTextA(alert, text, sizeof text);
    shown.caption = text;
    for (HWND child = GetWindow(alert, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char cls[32] = "";
      GetClassNameA(child, cls, sizeof cls);
      // An alert may contain static controls without an icon, so the style is checked before the
      // icon is asked for, and a null answer does not replace one already found.
      if (lstrcmpiA(cls, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
          (GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE))
        if (HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0))) shown.icon = icon;
      // Hidden buttons are skipped, because the alert dialog may hold more buttons than the
      // question uses.
      if (lstrcmpiA(cls, "Button") != 0 || !(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) continue;
      GetWindowTextA(child, text, sizeof text);
      std::string title = text;
      // The mark of the access key is taken out, so "&Yes" compares as "Yes".
      title.erase(std::remove(title.begin(), title.end(), '&'), title.end());
      shown.buttons.push_back(title);
      // The click is posted and not sent: it waits in the queue until the hook has returned and
      // the alert runs its own message loop.
      if (title == gPress)
        PostMessageA(alert, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(child), BN_CLICKED), reinterpret_cast<LPARAM>(child));
    }
    gShownAlerts.push_back(shown);
  }
  return CallNextHookEx(gAlertHook, code, wParam, lParam);
}

// The alert box shows the buttons an alert asks for, once: Yes and No for
// a yes-or-no question, OK alone for a note, and titles of its own in the
// alert dialog; the answer is the number of the button pressed.
TEST_F(WinAppServices, AlertsShowTheirTextWithTheButtonsTheirQuestionNeeds) {
  if (!shelltest::HaveDisplay()) return;
  ASSERT_TRUE(LoadLanguageModule());
  // The alert recognises standard buttons by comparing titles with the core's strings, so the
  // recording platform must give the same texts as the language module.
  for (int n = QV_STR_OK; n <= QV_STR_NO; ++n)
    fake.uiStrings[n] = shelltest::LanguageText(app.languageModule, QS_UI_BASE + n);
  // Makes sure that the string numbers still line up with the module's texts before any alert
  // relies on them.
  ASSERT_EQ(fake.uiStrings[32], "Yes");
  // Icon kind 3 asks with the question icon; with one button it is a
  // note or an error report and shows the information icon.
  const HICON question = LoadIconA(nullptr, IDI_QUESTION), information = LoadIconA(nullptr, IDI_ASTERISK),
              warning = LoadIconA(nullptr, IDI_EXCLAMATION);
  // Kind 2 shows the warning icon for any buttons, while kind 3 depends on their number. The
  // answer is the position of the pressed button: Cancel as the third gives 3, Discard as the
  // second gives 2.
  struct Case {
    QSInt16 kind;
    const char *b1, *b2, *b3, *press;
    std::vector<std::string> shown;
    QSInt16 answer;
    HICON icon;
  } cases[] = {
      {2, "Yes", "No", nullptr, "No", {"Yes", "No"}, 2, warning},
      {2, "Yes", "No", nullptr, "Yes", {"Yes", "No"}, 1, warning},
      {2, "OK", nullptr, nullptr, "OK", {"OK"}, 1, warning},
      {2, "Yes", "No", "Cancel", "Cancel", {"Yes", "No", "Cancel"}, 3, warning},
      {2, "Keep", "Discard", nullptr, "Discard", {"Keep", "Discard"}, 2, warning},
      {2, "Retry", nullptr, nullptr, "Retry", {"Retry"}, 1, warning},
      {3, "OK", nullptr, nullptr, "OK", {"OK"}, 1, information},
      {3, "Retry", nullptr, nullptr, "Retry", {"Retry"}, 1, information},
      {3, "Yes", "No", nullptr, "Yes", {"Yes", "No"}, 1, question},
      {3, "Keep", "Discard", nullptr, "Keep", {"Keep", "Discard"}, 1, question},
  };
  // The hook is set for this thread only. Its procedure lies in this process, so no module handle
  // is needed.
  gAlertHook = SetWindowsHookExA(WH_CBT, PressOnActivation, nullptr, GetCurrentThreadId());
  ASSERT_NE(gAlertHook, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + ":" + c.b1 + "/" + (c.b2 ? c.b2 : "-") + "/" + (c.b3 ? c.b3 : "-"));
    gShownAlerts.clear();
    gPress = c.press;
    const QSInt16 answer =
        gAlertProcs.AlertBox(nullptr, c.kind, "Stop warning about it for this document?", c.b1, c.b2, c.b3, 0);
    EXPECT_EQ(answer, c.answer);
    // One question must bring up one alert, not a system box followed by a dialog of its own.
    ASSERT_EQ(gShownAlerts.size(), 1u);
    std::vector<std::string> buttons = gShownAlerts[0].buttons, wanted = c.shown;
    // The hook meets the buttons in the order of the child windows, which need not be the order of
    // the titles, so both lists are sorted.
    std::sort(buttons.begin(), buttons.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(buttons, wanted);
    EXPECT_EQ(gShownAlerts[0].icon, c.icon);
  }
  UnhookWindowsHookEx(gAlertHook);
  gAlertHook = nullptr;
}

// The place in this list is the index in the viewer's table, so entry 0 is the highlight and entry
// 6 the button highlight. The expected colour goes through the same conversion, which makes this a
// check of the order and not of the conversion.
TEST_F(WinAppServices, TheSystemsColoursFillTheViewersColourTable) {
  app.UpdateSysColors();
  const int colors[7] = {COLOR_HIGHLIGHT, COLOR_BTNFACE,     COLOR_BTNSHADOW,   COLOR_BTNTEXT,
                         COLOR_SCROLLBAR, COLOR_WINDOWFRAME, COLOR_BTNHIGHLIGHT};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    QVColor wanted{};
    PlatColorFromCOLORREF(GetSysColor(colors[i]), &wanted);
    const QVColor *got = QVSysGetColor(i);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->space, wanted.space);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got->value[k], wanted.value[k]);
  }
}

TEST(WinDisplayInfo, TheDisplaysFiguresAreRead) {
  // The depth is one of four classes and not the raw figure, so a display of 16 or 32 bits must be
  // reported as one of them too.
  int16_t depth = 0, width = 0, height = 0;
  PlatGetDisplayInfo(&depth, &width, &height);
  EXPECT_TRUE(depth == 1 || depth == 4 || depth == 8 || depth == 24) << depth;
  EXPECT_EQ(width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(height, GetSystemMetrics(SM_CYSCREEN));
}

// A drop of the paths as the shell hands it to a window.
HDROP MakeDrop(const std::vector<std::string> &paths) {
  // A drop is a DROPFILES header, then the names, each ended by a zero, and one more zero after
  // the last. GHND clears the memory, which leaves fWide at 0 and so marks the names as ANSI text.
  // By the rules of the shell the window that receives the drop releases the memory.
  std::string names;
  for (const std::string &p : paths) names += p + '\0';
  names += '\0';
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size());
  auto *drop = static_cast<DROPFILES *>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  std::memcpy(reinterpret_cast<char *>(drop) + sizeof(DROPFILES), names.data(), names.size());
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST_F(WinAppServices, TheMainFrameOpensDropsTakesNewColoursAndOnlyHidesWhileAutomationObjectsLive) {
  if (!shelltest::HaveDisplay()) return;
  CMainFrame *frame = NewMainFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_NE(frame, nullptr);
  const HWND window = frame->m_hWnd;

  // Every file of a drop in its order; one that cannot be opened stops
  // none of the others.
  const std::string second = folder.Write("Second.pdf", OnePagePdf());
  const std::string missing = folder.Path("missing.pdf");
  // The missing file is put between two good ones, so a loop that ended at the first failure would
  // lose the second document. All three are announced before opening, but only two documents
  // result.
  SendMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({pdf, missing, second})), 0);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(LongPath(opened[0]), LongPath(pdf));
  EXPECT_EQ(LongPath(opened[2]), LongPath(second));
  EXPECT_EQ(QVAppGetNumDocs(), 2);
  CloseEveryDoc();

  // The viewer's colours follow the system's again.
  QVColor wrong{};
  // Flipping all colour bits gives a value that differs from the system's whatever the user has
  // chosen, so an unchanged entry cannot pass by chance.
  PlatColorFromCOLORREF(GetSysColor(COLOR_HIGHLIGHT) ^ 0xFFFFFF, &wrong);
  QVSysSetColor(0, &wrong);
  SendMessageA(window, WM_SYSCOLORCHANGE, 0, 0);
  QVColor wanted{};
  PlatColorFromCOLORREF(GetSysColor(COLOR_HIGHLIGHT), &wanted);
  ASSERT_NE(QVSysGetColor(0), nullptr);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(QVSysGetColor(0)->value[k], wanted.value[k]);

  // Two automation objects keep the program: closing hides it.
  QVOleResetState();
  QVOleBeginBusy();
  QVOleBeginBusy();
  SendMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(IsWindow(window));
  EXPECT_FALSE(IsWindowVisible(window));
  QVOleEndBusy();
  SendMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(IsWindow(window));
  // Once they are gone it closes, and its end takes the core down.
  QVOleEndBusy();
  SendMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  // The core is already down with the frame, so the fixture is told not to end it a second time.
  started = false;
}

// Sends the frame the menu commands and reads from the record which shell procedure ran. The edit
// commands depend on what IsEditCommandEnabled answers; the arranging commands run although that
// answer is 0, and depend on whether a document is open.
TEST_F(WinAppServices, TheMainFramesEditAndArrangeCommandsRunTheViewersWhenTheyMay) {
  if (!shelltest::HaveDisplay()) return;
  CMainFrame *frame = NewMainFrame(WS_OVERLAPPEDWINDOW);
  ASSERT_NE(frame, nullptr);
  const HWND window = frame->m_hWnd;
  struct Case {
    WPARAM id;
    bool withDoc;
    intptr_t enabled;
    const char *call;  // none: nothing runs
  };
  const Case cases[] = {
      {QS_CMD_UNDO, false, 1, "Shell.DoEditCommand(541)"},
      {QS_CMD_CUT, false, 1, "Shell.DoEditCommand(543)"},
      {QS_CMD_COPY, false, 1, "Shell.DoEditCommand(544)"},
      {QS_CMD_PASTE, false, 1, "Shell.DoEditCommand(545)"},
      {QS_CMD_COPY, false, 0, nullptr},
      {QS_CMD_CASCADE, false, 0, nullptr},
      {QS_CMD_CASCADE, true, 0, "Shell.CascadeWindows"},
      {QS_CMD_TILE_HORIZONTAL, true, 0, "Shell.TileWindows(1)"},
      {QS_CMD_TILE_VERTICAL, true, 0, "Shell.TileWindows(0)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // The document is opened by the first case that wants one and stays for those after it. The
    // cases without a document must therefore come first in the table.
    if (c.withDoc && QVAppGetNumDocs() == 0) {
      ASSERT_NE(app.OpenViewerDocument(pdf.c_str()), nullptr);
    }
    fake.answers["Shell.IsEditCommandEnabled"] = c.enabled;
    fake.calls.clear();
    SendMessageA(window, WM_COMMAND, c.id, 0);
    // Calls of all three procedures are gathered into one list, so a command that also ran a wrong
    // procedure fails the size check.
    std::vector<std::string> ran = fake.CallsTo("Shell.DoEditCommand");
    for (const char *arrange : {"Shell.CascadeWindows", "Shell.TileWindows"})
      for (const std::string &call : fake.CallsTo(arrange)) ran.push_back(call);
    if (!c.call) {
      EXPECT_TRUE(ran.empty()) << ran[0];
      continue;
    }
    ASSERT_EQ(ran.size(), 1u);
    // Compares the beginning only, as the recorded call may go on after the expected text.
    EXPECT_EQ(ran[0].rfind(c.call, 0), 0u) << ran[0];
  }
  ::DestroyWindow(window);
  // The frame's end has taken the core down, so TearDown must not do it again.
  started = false;
}

TEST_F(WinAppServices, TheMainFrameRunsHelpAndFindAgainWhenTheyMayRefreshesFontsOnceAndGivesTipsAndPrompts) {
  if (!shelltest::HaveDisplay()) return;
  CMainFrame *frame = NewMainFrame(WS_OVERLAPPEDWINDOW);
  ASSERT_NE(frame, nullptr);
  const HWND window = frame->m_hWnd;
  ASSERT_TRUE(LoadLanguageModule());

  // Both help commands open help document 3; with the most documents open
  // and none of the default kind, neither does.
  for (WPARAM id : {QS_CMD_HELP, QS_CMD_HELP_INDEX}) {
    fake.calls.clear();
    SendMessageA(window, WM_COMMAND, id, 0);
    EXPECT_EQ(fake.CallsTo("Shell.OpenHelpDoc"), std::vector<std::string>{"Shell.OpenHelpDoc(3)"}) << id;
  }
  const QVPrefValue most = QVAppGetPreference(qvpMaxOpenDocuments);
  // A limit of 0 is reached with nothing open, which saves opening documents up to the real limit.
  // The old value is kept and put back, since the steps below open a document.
  QVAppSetPreference(qvpMaxOpenDocuments, 0);
  fake.calls.clear();
  SendMessageA(window, WM_COMMAND, QS_CMD_HELP, 0);
  EXPECT_TRUE(fake.CallsTo("Shell.OpenHelpDoc").empty());
  QVAppSetPreference(qvpMaxOpenDocuments, most);

  // Find Again needs a search that found its text: none ran yet.
  ASSERT_NE(app.OpenViewerDocument(pdf.c_str()), nullptr);
  fake.calls.clear();
  // A document is open here, so the missing search is what keeps the command from running.
  SendMessageA(window, WM_COMMAND, QS_CMD_FIND_AGAIN, 0);
  EXPECT_TRUE(fake.CallsTo("Dialog.FindAgain").empty());

  // Two font changes make one refresh at the next idle turn.
  SendMessageA(window, WM_FONTCHANGE, 0, 0);
  EXPECT_TRUE(ShellFontRefreshPending());
  SendMessageA(window, WM_FONTCHANGE, 0, 0);
  // The refresh may not be due at once, so idle turns are run for up to 50 times 20 ms, about a
  // second, until it is no longer pending.
  for (int i = 0; i < 50 && ShellFontRefreshPending(); i++) {
    Sleep(20);
    (void)QVAppRunIdleProcs();
  }
  EXPECT_FALSE(ShellFontRefreshPending());
  // The font manager's note is told once a session.
  fake.calls.clear();
  // The same message is sent twice, and one alert must come of it.
  SendMessageA(window, WM_USER + 13, 0, 0);
  SendMessageA(window, WM_USER + 13, 0, 0);
  EXPECT_EQ(fake.CallsTo("Alert.AlertBox").size(), 1u);

  // A tool tip is the second part of the command's string; a prompt the
  // first, or what the caller gave.
  NMTTDISPINFOA tip{};
  tip.hdr.hwndFrom = window;
  // The command's number comes in as the id of the tip, and the frame writes the text into the
  // record's own szText.
  tip.hdr.idFrom = QS_CMD_COPY;
  tip.hdr.code = TTN_NEEDTEXTA;
  EXPECT_EQ(SendMessageA(window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip)), 0);
  EXPECT_STREQ(tip.szText, "Copy");
  EXPECT_EQ(ShellToolTipText(FW_STR_IDLE_MESSAGE), "") << "a string of one part gives no tip";
  // With no text in lParam the prompt is taken from the string of the command in wParam; a text
  // given there is used as it is.
  SendMessageA(window, 0x0362, QS_CMD_COPY, 0);
  EXPECT_EQ(frame->Prompt(), "Copies the selection");
  SendMessageA(window, 0x0362, 0, reinterpret_cast<LPARAM>("given"));
  EXPECT_EQ(frame->Prompt(), "given");

  CloseEveryDoc();
  ::DestroyWindow(window);
  started = false;
}

// Has the form of the document close procedure and always answers that the document stays open.
QSBool QSCALL RefuseClose(QVDoc, QSBool) { return 0; }

TEST_F(WinAppServices, TheMainFrameRefusesTheSessionsEndWhileBusyRedrawsAfterAPaletteChangeAndClosesOnce) {
  if (!shelltest::HaveDisplay()) return;
  CMainFrame *frame = NewMainFrame(WS_OVERLAPPEDWINDOW);
  ASSERT_NE(frame, nullptr);
  const HWND window = frame->m_hWnd;
  ASSERT_TRUE(LoadLanguageModule());
  QVDoc doc = app.OpenViewerDocument(pdf.c_str());
  ASSERT_NE(doc, nullptr);

  // A palette change redraws the views when the program is next activated,
  // and only then.
  fake.calls.clear();
  // Activation alone redraws nothing. The palette message only leaves a note: losing the
  // activation keeps it, the next activation uses it up, and the one after that is quiet again.
  // The recorded call is printed only when a check fails, when the list is not empty.
  SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_TRUE(fake.calls.empty()) << fake.calls[0];
  SendMessageA(window, WM_PALETTECHANGED, 0, 0);
  SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_TRUE(fake.calls.empty()) << fake.calls[0];
  SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_FALSE(fake.calls.empty());
  fake.calls.clear();
  SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_TRUE(fake.calls.empty()) << fake.calls[0];

  // A modal dialog refuses the end of the session, with a message; the
  // document stays.
  fake.answers["Shell.IsBusy"] = 1;
  fake.calls.clear();
  // An answer of 0 to WM_QUERYENDSESSION holds up the end of the session.
  EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), 0);
  const std::vector<std::string> shown = fake.CallsTo("Alert.AlertBox");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("dialog box"), std::string::npos) << shown[0];
  EXPECT_EQ(QVAppGetNumDocs(), 1);
  fake.answers["Shell.IsBusy"] = 0;
  // A document whose close (a plug-in's replacement of the close) refuses
  // keeps the session going, with the message.
  HFT viewer = HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion);
  ASSERT_NE(viewer, nullptr);
  // Entry 47 of the viewer's table is the close of a document. Replacing it there makes the
  // frame's attempt to close fail in the way a plug-in would.
  ASSERT_EQ(QSTry([&] { HFTReplaceEntry(viewer, 47, reinterpret_cast<HFTEntry>(&RefuseClose), HFTSlotReplaceable); }),
            0);
  fake.calls.clear();
  EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), 0);
  const std::vector<std::string> refused = fake.CallsTo("Alert.AlertBox");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("document could not be closed"), std::string::npos) << refused[0];
  EXPECT_EQ(QVAppGetNumDocs(), 1);
  // This direct call does close the document, so it does not go through the replaced table entry.
  // With no document left the end of the session is allowed.
  EXPECT_TRUE(QVDocClose(doc, 1));
  EXPECT_NE(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), 0);

  // A session that goes on leaves the window; its end closes it.
  SendMessageA(window, WM_ENDSESSION, FALSE, 0);
  ASSERT_TRUE(IsWindow(window));
  SendMessageA(window, WM_ENDSESSION, TRUE, 0);
  EXPECT_FALSE(IsWindow(window));
  started = false;
}

/* ---- Full screen and the edit commands of the shell's table ---- */

// A plain document frame that notes whether it was sized while full
// screen was ending.
bool gSizedWhileEnding = false;
LRESULT CALLBACK PlainChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A size message during the ending shows that the documents are resized while
  // ShellFullScreenEnding still answers true, which window code can then test for.
  if (message == WM_SIZE && ShellFullScreenEnding()) gSizedWhileEnding = true;
  return DefMDIChildProcA(window, message, wParam, lParam);
}

// What WM_GETMINMAXINFO leaves in a record filled with marks.
MINMAXINFO AskLimits(HWND window) {
  // The four marks differ, so a limit that the frame does not set can be recognised by its number
  // in the answer.
  MINMAXINFO info{};
  info.ptMaxSize = POINT{11, 12};
  info.ptMaxTrackSize = POINT{13, 14};
  SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

// Each round makes a document window, enters full screen, checks the sizes, leaves again and
// compares with the start. The rounds cover a document that was maximised before and a MaxDoc
// setting that was already on, as both must come back as they were and not simply be switched off.
TEST_F(WinAppServices, FullScreenFillsTheScreenWithTheFrameAndPutsItsRectangleAndMaxDocBack) {
  if (!shelltest::HaveDisplay()) return;
  CMainFrame *frame = NewMainFrame(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 420, 310);
  ASSERT_NE(frame, nullptr);
  const HWND window = frame->m_hWnd;
  if (!frame->m_hWndMDIClient) {
    ASSERT_TRUE(frame->CreateClient(nullptr));
  }
  app.m_pMainWnd = frame;
  // Only these two entries of the recording platform are replaced by the real procedures, so that
  // the viewer's begin and end work on the real window.
  fake.shell.BeginFullScreen = gShellProcs.BeginFullScreen;
  fake.shell.EndFullScreen = gShellProcs.EndFullScreen;
  ASSERT_NE(app.OpenViewerDocument(pdf.c_str()), nullptr);

  WNDCLASSA wc{};
  wc.lpfnWndProc = PlainChildProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "FullScreenPlainChild";
  RegisterClassA(&wc);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    bool maximizedBefore;
    int32_t maxDoc;
  };
  for (const Case c : {Case{false, 0}, Case{true, 0}, Case{false, 1}}) {
    SCOPED_TRACE(testing::Message() << "maximized " << c.maximizedBefore << " MaxDoc " << c.maxDoc);
    HWND child = CreateMDIWindowA("FullScreenPlainChild", "doc", WS_VISIBLE | (c.maximizedBefore ? WS_MAXIMIZE : 0), 0,
                                  0, 200, 100, frame->m_hWndMDIClient, GetModuleHandleA(nullptr), 0);
    ASSERT_NE(child, nullptr);
    // Every round starts from the same rectangle, and the one read back right after it is what
    // must return at the end.
    SetWindowPos(window, nullptr, 30, 40, 420, 310, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT before{};
    GetWindowRect(window, &before);
    app.settings.maxDoc = c.maxDoc;
    const MINMAXINFO framework = AskLimits(window);
    // Outside full screen the frame leaves the limits alone, so the mark of 13 is still there.
    EXPECT_EQ(framework.ptMaxTrackSize.x, 13);

    ASSERT_EQ(QVAppBeginFullScreen(nullptr), 1);
    // The frame's client area lies on the screen; the frame may grow to
    // that size; documents open maximised.
    RECT client{}, grown{};
    // The document area has to cover the screen exactly, so the frame's borders and bars lie
    // outside it and the frame becomes larger than the screen. Without raised limits the system
    // would not let the window grow that far.
    GetWindowRect(frame->m_hWndMDIClient, &client);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, screenWidth);
    EXPECT_EQ(client.bottom, screenHeight);
    GetWindowRect(window, &grown);
    const MINMAXINFO limits = AskLimits(window);
    EXPECT_EQ(limits.ptMaxSize.x, grown.right - grown.left);
    EXPECT_EQ(limits.ptMaxSize.y, grown.bottom - grown.top);
    EXPECT_EQ(limits.ptMaxTrackSize.x, limits.ptMaxSize.x);
    EXPECT_EQ(limits.ptMaxTrackSize.y, limits.ptMaxSize.y);
    EXPECT_EQ(app.settings.maxDoc, 1);
    // Maximised meanwhile: it is put back as it was before.
    ShowWindow(child, SW_MAXIMIZE);

    // Cleared just before the end, so that only a size message from the ending itself can set it.
    gSizedWhileEnding = false;
    QVAppEndFullScreen();
    EXPECT_FALSE(QVAppIsFullScreen());
    EXPECT_FALSE(ShellFullScreenEnding());
    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_TRUE(EqualRect(&after, &before))
        << after.left << "," << after.top << " " << after.right << "," << after.bottom;
    // The document was maximised above in every round. Only the one that was maximised before full
    // screen may stay so.
    EXPECT_EQ(IsZoomed(child) != 0, c.maximizedBefore);
    EXPECT_TRUE(gSizedWhileEnding);
    EXPECT_EQ(app.settings.maxDoc, c.maxDoc);
    const MINMAXINFO again = AskLimits(window);
    EXPECT_EQ(again.ptMaxSize.x, 11);
    EXPECT_EQ(again.ptMaxTrackSize.y, 14);
    // The document window is removed through the MDI client, which keeps the list of its children,
    // so that the next round starts without it.
    SendMessageA(frame->m_hWndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0);
  }
  // The application must not keep a pointer to the frame once its window is destroyed.
  app.m_pMainWnd = nullptr;
  ::DestroyWindow(window);
  started = false;
}

// A viewer window's handler that enables only Copy and records what it ran.
std::vector<QSInt32> gWindowRan;
// Records each command it is given, also one that WindowEditEnabled would refuse, so the test can
// see where commands went.
void QSCALL WindowEditCommand(QVWindow, QSInt32 command) { gWindowRan.push_back(command); }
QSBool QSCALL WindowEditEnabled(QVWindow, QSInt32 command) { return command == QVEditCopy; }

TEST_F(WinAppServices, EditCommandsGoToTheViewerWindowAroundTheFocusElseToTheActiveDocument) {
  if (!shelltest::HaveDisplay()) return;
  const HWND top = CreateWindowExA(0, "STATIC", "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                   nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  // A viewer window's window holding an edit field, and an edit field
  // outside any viewer window.
  const HWND owned =
      CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 150, 100, top, nullptr, nullptr, nullptr);
  const HWND inside =
      CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, owned, nullptr, nullptr, nullptr);
  const HWND outside =
      CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 160, 0, 100, 20, top, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owned && inside && outside);
  // Static, so that the handler outlives the viewer window that was made with it.
  static const QVWindowHandler handler = [] {
    QVWindowHandler h{};
    h.size = sizeof h;
    h.PerformEditCommand = WindowEditCommand;
    h.IsEditCommandEnabled = WindowEditEnabled;
    return h;
  }();
  QVWindow viewerWindow = QVWindowNew(1, 0, &handler, nullptr);
  ASSERT_NE(viewerWindow, nullptr);
  // This property ties the plain window to the viewer window. The field "inside" has no such
  // property of its own and is matched through its parent; "outside" has only the top window above
  // it and finds none.
  SetPropA(owned, "QVWindow", viewerWindow);
  gWindowRan.clear();

  // With the focus inside, the viewer window decides alone: Close is not enabled there, and
  // DoEditCommand still hands it over, so the document stays open. With the focus outside, the
  // active document decides: Copy is not available without a selection, and Close closes the
  // document.
  struct Case {
    HWND focus;
    bool withDoc;
    QSInt32 command;
    QSBool enabled;
    std::vector<QSInt32> windowRan;
    bool docClosed;
  };
  const Case cases[] = {
      {inside, false, QVEditCopy, 1, {QVEditCopy}, false}, {inside, true, QVEditClose, 0, {QVEditClose}, false},
      {outside, false, QVEditCopy, 0, {}, false},          {outside, true, QVEditCopy, 0, {}, false},
      {outside, true, QVEditClose, 1, {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.focus == inside ? "inside " : "outside ") << c.withDoc << " " << c.command);
    // Brings the documents to what the case needs, as one may be left from the case before. A new
    // document is put in front by hand, and one that is not wanted is closed.
    if (c.withDoc && !QVAppGetActiveDoc()) {
      QVDoc doc = app.OpenViewerDocument(pdf.c_str());
      ASSERT_NE(doc, nullptr);
      QVAppSetFrontDoc(doc);
    }
    if (QVDoc doc = QVAppGetActiveDoc(); doc && !c.withDoc) {
      ASSERT_TRUE(QVDocClose(doc, 1));
    }
    ASSERT_EQ(QVAppGetActiveDoc() != nullptr, c.withDoc);
    SetFocus(c.focus);
    // The cases mean nothing without the focus in the right field, so a focus that was not given
    // ends the test here.
    ASSERT_EQ(GetFocus(), c.focus);
    gWindowRan.clear();
    const int docs = QVAppGetNumDocs();
    EXPECT_EQ(gShellProcs.IsEditCommandEnabled(c.command), c.enabled);
    // The answer is 0 in every case, so it does not tell whether a command ran. The recorded
    // commands and the number of documents do.
    EXPECT_EQ(gShellProcs.DoEditCommand(c.command), 0);
    EXPECT_EQ(gWindowRan, c.windowRan);
    EXPECT_EQ(QVAppGetNumDocs(), c.docClosed ? docs - 1 : docs);
  }
  // The property goes first, so that no window still points at the viewer window when it is
  // destroyed.
  RemovePropA(owned, "QVWindow");
  QVWindowDestroy(viewerWindow);
  DestroyWindow(top);
}

}  // namespace

#endif
