// The application's portable services: the image cache and depth-class
// formulas, the path rules of opening documents, Launch actions carried
// out through recording operations, a launched PDF opened in the
// document's place or beside it with the viewer running, and the
// registration repair over a registry held in memory, including one whose
// deletes fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_app.h"
#include "lym_doc.h"
#include "pd_doc.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qv_action_handlers.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_prefs.h"
#include "qv_startup.h"
#include "qv_sys.h"
#include "qv_view.h"
#include "shell_services.h"

namespace {

/* ---- Formulas ---- */

TEST(ShellImageCache, FollowsTheFormulaAndItsLimits) {
  // The rows trace the growth rule: 5,767,168 lies 4,194,304 above 1,572,864, and a quarter of
  // that, 1,048,576, added to 917,504 gives 1,966,080. From 786,432 to 1,572,864 the expected size
  // grows by the full difference, from 131,072 to 917,504.
  struct Case {
    bool enabled;
    // Unsigned, because the row 0xFFFFFFFF does not fit a signed 32-bit value and must still count
    // as very much memory.
    uint32_t available;
    int32_t size;
  };
  // clang-format off
  const Case cases[] = {
      {true,  1572864, 917504},
      {true,  5767168, 1966080},     // 917,504 + 4,194,304 / 4
      {true,  786431,  0},           // below 768 KiB
      {true,  786432,  131072},
      {true,  0xFFFFFFFFu, 4194304}, // never above 4 MiB
      {true,  15466496, 4194304},    // exactly reaches the cap
      {false, 5767168, 0},           // not enabled
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.available);
    EXPECT_EQ(ShellImageCacheSizeFor(c.enabled, c.available), c.size);
  }
}

// The pairs sit on the class edges: 4 bits still belong to class 4 while 5 already need class 8,
// and 15 and 16 bits both land in class 24.
TEST(ShellDisplayDepth, BitsBecomeTheFourClasses) {
  const int cases[][2] = {{1, 1}, {2, 4}, {4, 4}, {5, 8}, {8, 8}, {15, 24}, {16, 24}, {32, 24}};
  for (const auto &c : cases) EXPECT_EQ(ShellDepthClassForBits(c[0]), c[1]) << c[0];
}

/* ---- Print Setup ---- */

TEST(ShellPrintSetup, AGonePrinterOrAFailureRunsTheDialogOnceMoreAfterAReset) {
  using O = ShellDialogOutcome;
  // A row is a script: outcomes holds what the dialog answers on its first and second run, and
  // calls is the exact sequence the flow must produce from them.
  struct Case {
    std::vector<O> outcomes;
    bool ok;
    const char *calls;
  };
  // clang-format off
  const Case cases[] = {
      {{O::Ok}, true, "run"},
      {{O::Cancel}, false, "run"},
      {{O::Stale, O::Ok}, true, "run reset run"},
      {{O::Failed, O::Cancel}, false, "run reset run"},
      {{O::Stale, O::Stale}, false, "run reset run report"},
      {{O::Failed, O::Failed}, false, "run reset run report"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.calls);
    std::string calls;
    size_t next = 0;
    // The flow gets three callbacks: run the dialog, reset the printer choice, report a failure.
    // Stale twice gives run, reset, run, report and false. A Cancel on the second run also gives
    // false but no report, since the user chose to stop.
    const bool ok = ShellPrintSetupFlow(
        [&] {
          calls += calls.empty() ? "run" : " run";
          // at() throws once the script is used up, so a flow that ran the dialog a third time, or
          // again after Ok, would fail the test instead of reading past the vector.
          return c.outcomes.at(next++);
        },
        [&] { calls += " reset"; }, [&] { calls += " report"; });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(calls, c.calls);
  }
}

/* ---- Paths ---- */

TEST(ShellOpenPaths, ShortcutsPdfFilesAndStoredNames) {
  // A bare ".lnk" has no name before the extension and does not count, nor does a null path. In
  // "doc.lnk.pdf" the last extension decides.
  struct Shortcut {
    const char *path;
    bool is;
  };
  const Shortcut shortcuts[] = {{".lnk", false}, {"a.LNK", true},        {"c:\\x\\doc.lnk", true},
                                {"lnk", false},  {"doc.lnk.pdf", false}, {nullptr, false}};
  for (const Shortcut &c : shortcuts) EXPECT_EQ(ShellIsShortcutPath(c.path), c.is) << (c.path ? c.path : "(none)");

  // The found name replaces just the last part of the path. The folder keeps the spelling it was
  // given, so "c:\\DOCS" stays in capitals while "a.pdf" becomes "A.pdf".
  EXPECT_EQ(ShellPathWithFoundName("c:\\docs\\report.pdf", "Report.PDF"), "c:\\docs\\Report.PDF");
  EXPECT_EQ(ShellPathWithFoundName("c:\\DOCS\\a.pdf", "A.pdf"), "c:\\DOCS\\A.pdf");
  EXPECT_EQ(ShellPathWithFoundName("report.pdf", "Report.pdf"), "Report.pdf");
  // Without a backslash the colon ends the folder part, so the drive letter survives the
  // replacement.
  EXPECT_EQ(ShellPathWithFoundName("c:report.pdf", "Report.pdf"), "c:Report.pdf");
  // An empty found name leaves the path whole; replacing with it would cut the path down to its
  // folder.
  EXPECT_EQ(ShellPathWithFoundName("c:\\a.pdf", ""), "c:\\a.pdf");

  // The extension is taken from the last path part, so a folder named "x.pdf" does not make "b" a
  // PDF. Unlike the shortcut rule, a name that is nothing but ".pdf" counts.
  const std::pair<const char *, bool> pdfs[] = {{"a.pdf", true},         {"A.PDF", true},   {"c:\\x.y\\b.Pdf", true},
                                                {"c:\\x.pdf\\b", false}, {"a.pdfx", false}, {"a.fdf", false},
                                                {"pdf", false},          {"/t/.pdf", true}};
  for (const auto &c : pdfs) EXPECT_EQ(ShellIsPdfPath(c.first), c.second) << c.first;
}

/* ---- Launch actions ---- */

struct LaunchLog {
  // The callbacks append to this one list, so it holds their order as well as their arguments, and
  // an expected list also proves what was not called.
  std::vector<std::string> calls;
  std::set<std::string> files;  // what exists
  // The two answers the recording gives back: allow is the user's reply to the question, executes
  // is whether the system started the file.
  bool allow = true;
  bool executes = true;
};

// The callbacks keep a reference to the log, so the log must outlive the returned operations.
ShellLaunchOps Recording(LaunchLog &log) {
  ShellLaunchOps ops;
  // The question is logged as text built from the request handed to confirm, so the log shows
  // which path and operation the user would have seen, not what the document literally said.
  ops.confirm = [&log](const ShellLaunchRequest &request) {
    log.calls.push_back("ask " + ShellLaunchQuestion(request));
    return log.allow;
  };
  // The file system records every look at a file, so that the order shows
  // nothing is touched before the question.
  ops.exists = [&log](const std::string &path) {
    log.calls.push_back("look " + path);
    return log.files.count(path) != 0;
  };
  ops.openInside = [&log](const std::string &path, QSFileSys, LymObj, QVDoc) { log.calls.push_back("inside " + path); };
  ops.execute = [&log](const std::string &op, const std::string &file, const std::string &params,
                       const std::string &dir) {
    // The bars keep empty fields visible: a file opened without parameters or folder reads
    // "execute open|/d/n.txt||".
    log.calls.push_back("execute " + op + "|" + file + "|" + params + "|" + dir);
    return log.executes;
  };
  ops.alert = [&log](const std::string &message) { log.calls.push_back("alert " + message); };
  return ops;
}

// The path field is left alone here: with Windows parameters the full path is worked out from file
// and directory when the launch is carried out.
ShellLaunchRequest WinParams(const char *file, const char *dir, const char *op, const char *params) {
  ShellLaunchRequest r;
  r.hasWinParams = true;
  r.file = file;
  r.directory = dir;
  r.operation = op;
  r.parameters = params;
  return r;
}

// The two names serve different messages. For "gone.txt" with the path "/d/gone.txt", the question
// and the file check use the path, while the alert shows the text.
ShellLaunchRequest FileSpec(const char *text, const char *path) {
  ShellLaunchRequest r;
  r.file = text;
  r.path = path;
  return r;
}

// The question with the fallback text, as the recording confirmation logs it.
std::string Ask(const std::string &operation, const std::string &file, const std::string &parameters) {
  // Operation is expected in its normalised form: an O of "Print" is asked about as "print", and
  // an empty one as "open". Empty parameters still leave a pair of quotes in the text.
  return "ask The document asks to " + operation + " the file " + file + " with the parameters \"" + parameters +
         "\". Do you want to go on?";
}

// The rows pin one order: question, look at the file, then open inside or execute, then an alert
// if that failed. A request refused by its content or lacking a usable path goes straight to the
// alert; a user's refusal ends after the question.
TEST(ShellLaunch, AsksAboutTheFullPathAndOperationThenOpensPdfInsideAndHandsOtherFilesOn) {
  struct Case {
    const char *name;
    ShellLaunchRequest request;
    std::set<std::string> files;
    bool allow;
    bool executes;
    std::vector<std::string> calls;
  };
  // clang-format off
  const Case cases[] = {
      {"an upper-case .PDF opens inside", FileSpec("B.PDF", "/d/B.PDF"), {"/d/B.PDF"}, true, true,
       {Ask("open", "/d/B.PDF", ""), "look /d/B.PDF", "inside /d/B.PDF"}},
      {"a refusal does nothing and touches nothing", FileSpec("B.PDF", "/d/B.PDF"), {"/d/B.PDF"}, false, true,
       {Ask("open", "/d/B.PDF", "")}},
      {"another file goes to the system to open", FileSpec("n.txt", "/d/n.txt"), {"/d/n.txt"}, true, true,
       {Ask("open", "/d/n.txt", ""), "look /d/n.txt", "execute open|/d/n.txt||"}},
      {"a missing file is asked about, then reported", FileSpec("gone.txt", "/d/gone.txt"), {}, true, true,
       {Ask("open", "/d/gone.txt", ""), "look /d/gone.txt", "alert The file gone.txt could not be opened."}},
      {"a file on a share is not reached when the user says no",
       FileSpec("x.pdf", "\\\\host\\share\\x.pdf"), {"\\\\host\\share\\x.pdf"}, false, true,
       {Ask("open", "\\\\host\\share\\x.pdf", "")}},
      {"a file spec with no path is reported", FileSpec("x:odd", ""), {}, true, true,
       {"alert The file x:odd could not be opened."}},
      {"Windows parameters: a program that does not start is reported with F",
       WinParams("c:\\bin\\tool.exe", "c:\\work", "open", "-v"), {"c:\\bin\\tool.exe"}, true, false,
       {Ask("open", "c:\\bin\\tool.exe", "-v"), "look c:\\bin\\tool.exe",
        "execute open|c:\\bin\\tool.exe|-v|c:\\work", "alert The file c:\\bin\\tool.exe could not be opened."}},
      {"Windows parameters: a relative name is asked about and run in the full folder D",
       WinParams("tool.exe", "c:\\work", "", "a b"), {"c:\\work\\tool.exe"}, true, true,
       {Ask("open", "c:\\work\\tool.exe", "a b"), "look c:\\work\\tool.exe",
        "execute open|c:\\work\\tool.exe|a b|c:\\work"}},
      {"Windows parameters: a share in D is shown as the path that runs",
       WinParams("run.exe", "\\\\host\\share", "Print", ""), {"\\\\host\\share\\run.exe"}, true, true,
       {Ask("print", "\\\\host\\share\\run.exe", ""), "look \\\\host\\share\\run.exe",
        "execute print|\\\\host\\share\\run.exe||\\\\host\\share"}},
      {"Windows parameters: a share is not reached when the user says no",
       WinParams("run.exe", "\\\\host\\share", "open", ""), {"\\\\host\\share\\run.exe"}, false, true,
       {Ask("open", "\\\\host\\share\\run.exe", "")}},
      {"Windows parameters: a missing program is asked about, then reported",
       WinParams("c:\\gone.exe", "", "", ""), {}, true, true,
       {Ask("open", "c:\\gone.exe", ""), "look c:\\gone.exe", "alert The file c:\\gone.exe could not be opened."}},
      {"Windows parameters: a relative name without a full D is taken beside the document",
       WinParams("tool.exe", "sub", "", ""), {"/doc/dir/tool.exe"}, true, true,
       {Ask("open", "/doc/dir/tool.exe", ""), "look /doc/dir/tool.exe", "execute open|/doc/dir/tool.exe||sub"}},
      {"Windows parameters: a .pdf opens inside, never handed on",
       WinParams("c:\\d\\Other.Pdf", "", "print", ""), {"c:\\d\\Other.Pdf"}, true, true,
       {Ask("open", "c:\\d\\Other.Pdf", ""), "look c:\\d\\Other.Pdf", "inside c:\\d\\Other.Pdf"}},
      {"Windows parameters: another operation is refused without a question",
       WinParams("c:\\t.exe", "", "runas", ""), {"c:\\t.exe"}, true, true,
       {"alert The file c:\\t.exe could not be opened."}},
      {"Windows parameters: a further command in the parameters is refused without a question",
       WinParams("c:\\t.bat", "", "", "x & del y"), {"c:\\t.bat"}, true, true,
       {"alert The file c:\\t.bat could not be opened."}},
      {"Windows parameters: a refusal does nothing", WinParams("c:\\t.exe", "", "", ""), {"c:\\t.exe"}, false, true,
       {Ask("open", "c:\\t.exe", "")}},
      {"Windows parameters without a file are reported", WinParams("", "", "", ""), {}, true, true,
       {"alert The file  could not be opened."}},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LaunchLog log;
    log.files = c.files;
    log.allow = c.allow;
    log.executes = c.executes;
    // The folder "/doc/dir/" stands for the document's own. It matters when D is not a full path:
    // "tool.exe" with D "sub" becomes "/doc/dir/tool.exe", while "sub" is still passed on as the
    // working folder. The null action and document suffice because the recording ignores them.
    ShellCarryOutLaunch(c.request, "/doc/dir/", LymObj{}, nullptr, Recording(log));
    // Comparing the whole list makes an extra look or a changed order fail, not just a missing
    // call.
    EXPECT_EQ(log.calls, c.calls);
  }
}

// Supplies a live document to build action dictionaries in. TearDown undoes SetUp in reverse: the
// document closes before the object library ends, and that ends before the support library.
class LaunchActions : public ::testing::Test {
 protected:
  void SetUp() override {
    QSSupportStartup();
    LymInit(nullptr, nullptr, 0);
    lym = LymDocNew(0);
  }
  void TearDown() override {
    LymDocClose(lym);
    LymTerminate();
    QSSupportShutdown();
  }
  LymObj Dict() { return LymDictNew(lym, 0, 4); }
  void Put(LymObj dict, const char *key, const std::string &text) {
    // The text goes in with its length rather than as a C string, so a zero byte inside it reaches
    // the stored string. The test of a cut file name depends on this.
    LymDictPutValue(dict, QSAtomFromString(key), LymStringNew(lym, 0, text.data(), (QSInt32)text.size()));
  }
  // The result has just the S entry, which makes it a Launch action that names nothing to launch;
  // tests add Win or F as they need.
  LymObj Launch() {
    LymObj a = Dict();
    LymDictPutValue(a, QSAtom_S, LymNameNew(lym, 0, QSAtomFromString("Launch")));
    return a;
  }
  LymDoc lym = nullptr;
};

TEST_F(LaunchActions, TheWinDictionaryIsReadAndCutToItsBuffers) {
  LymObj action = Launch(), win = Dict();
  Put(win, "F", "c:\\bin\\tool.exe");
  Put(win, "D", "c:\\work");
  Put(win, "O", "open");
  // 300 characters are more than the reader keeps; 259 of them must remain in the request.
  Put(win, "P", std::string(300, 'p'));
  LymDictPutValue(action, QSAtomFromString("Win"), win);
  ShellLaunchRequest request;
  ASSERT_TRUE(ShellReadLaunchRequest(action, nullptr, &request));
  EXPECT_TRUE(request.hasWinParams);
  EXPECT_EQ(request.file, "c:\\bin\\tool.exe");
  EXPECT_EQ(request.directory, "c:\\work");
  EXPECT_EQ(request.operation, "open");
  EXPECT_EQ(request.parameters, std::string(259, 'p'));

  // A zero byte ends the name: it cannot name another file after it.
  LymObj cut = Launch(), cutWin = Dict();
  // The explicit length of 10 covers "a.pdf", the zero byte and ".exe". Without it the std::string
  // would end at the zero and the case would test nothing.
  Put(cutWin, "F", std::string("a.pdf\0.exe", 10));
  LymDictPutValue(cut, QSAtomFromString("Win"), cutWin);
  // The request still holds the first action's values here, so the check on file also shows that a
  // second reading overwrites it.
  ASSERT_TRUE(ShellReadLaunchRequest(cut, nullptr, &request));
  EXPECT_EQ(request.file, "a.pdf");
}

TEST_F(LaunchActions, AnActionWithNeitherWinNorFileDoesNothingAndShowsNothing) {
  // Two ways of naming nothing: a Launch dictionary with no target, and a null object. Neither may
  // lead to a question, a look at a file or an alert.
  for (LymObj action : {Launch(), LymObj{}}) {
    LaunchLog log;
    log.files = {"/x"};
    ShellLaunch(action, nullptr, Recording(log));
    EXPECT_TRUE(log.calls.empty());
  }
  // A Win entry that is not a dictionary counts as none.
  LymObj action = Launch();
  Put(action, "Win", "c:\\x.exe");
  ShellLaunchRequest request;
  EXPECT_FALSE(ShellReadLaunchRequest(action, nullptr, &request));
}

/* ---- A PDF named by a Launch opens as other documents of actions do ---- */

std::vector<std::string> *gLaunchCalls;
// The shell's launch procedure with operations that ask nobody.
void QSCALL LaunchInsideViewer(void *, LymObj action, QVDoc doc) {
  // The shell calls this through a plain function pointer, so the callbacks below reach the
  // running test's list through gLaunchCalls instead of capturing it.
  ShellLaunchOps ops;
  ops.confirm = [](const ShellLaunchRequest &) { return true; };
  // This looks at the real disk, since the documents of these tests are real files in a temporary
  // folder.
  ops.exists = [](const std::string &path) { return std::ifstream(path).good(); };
  ops.openInside = [](const std::string &path, QSFileSys fileSys, LymObj a, QVDoc d) {
    // This runs the real opening code, and both a document replaced and one opened beside it count
    // as "opened". Telling them apart is left to the page counts.
    gLaunchCalls->push_back(ShellOpenForLaunch(path, fileSys, a, d) ? "opened" : "not opened");
  };
  // Nothing is started here; an "execute" entry in the list would show that a PDF had been handed
  // to the system.
  ops.execute = [](const std::string &, const std::string &file, const std::string &, const std::string &) {
    gLaunchCalls->push_back("execute " + file);
    return true;
  };
  ops.alert = [](const std::string &message) { gLaunchCalls->push_back("alert " + message); };
  ShellLaunch(action, doc, ops);
}

class LaunchInViewer : public qvtest::FakeApp {
 protected:
  void SetUp() override {
    PrepareFake();
    StartViewer(16 << 20);
    // A fatal assertion inside StartViewer returns from that function alone, so SetUp has to stop
    // itself before it uses a viewer that did not start.
    if (HasFatalFailure()) return;
    // From here a Launch action performed in the viewer arrives at LaunchInsideViewer, which must
    // not run before gLaunchCalls is set a few lines below.
    fake.shell.LaunchAction = LaunchInsideViewer;
    QVRegisterBuiltInActionHandlers();
    QVAppLoadPreferences();
    gLaunchCalls = &calls;
    // The source has one page and the target three, so a page count identifies a document. Both
    // lie in one folder because the actions name the target without a folder.
    source = folder.Write("source.pdf", qvtest::PagesFile(1));
    (void)folder.Write("Target.PDF", qvtest::PagesFile(3));
  }
  void TearDown() override {
    // Repeated from the test body, where a failed assertion could leave the loop before the
    // setting was put back.
    QVAppSetActionsOpenInPlace(1);
    FakeApp::TearDown();
    QVAppForgetPlatform();
  }
  QVDoc OpenSource() {
    QSPathName name = QSPathFromCString(source.c_str());
    QVDoc doc = QVDocOpenFromFile(name, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, name);
    return doc;
  }
  // The page counts of the open documents, in order.
  static std::vector<QSInt32> OpenPageCounts() {
    // Sorting makes the result independent of the order of enumeration, so a source and a target
    // open together compare equal to {1, 3}.
    std::vector<QSInt32> counts;
    QVAppEnumDocs(
        [](QVDoc d, void *data) -> QSBool {
          // The callback captures nothing, as a plain function pointer requires, and gets the
          // vector through the data argument.
          static_cast<std::vector<QSInt32> *>(data)->push_back(PDDocGetNumPages(QVDocGetPDDoc(d)));
          return 1;
        },
        &counts);
    std::sort(counts.begin(), counts.end());
    return counts;
  }
  static void CloseEveryDoc() { qvtest::CloseEveryDoc(); }
  qstest::TempFolder folder{"launchinside"};
  std::string source;
  std::vector<std::string> calls;
};

TEST_F(LaunchInViewer, APdfReplacesTheDocumentOrOpensBesideItByTheRuleOfOtherDocuments) {
  // The expected result follows four steps: NewWindow decides if present, otherwise the
  // preference; Ctrl then reverses the choice; and a false allowed rules out replacing. With
  // preference 1, no NewWindow and Ctrl held, replacing turns into opening beside.
  struct Case {
    const char *name;
    bool win;        // named by the Windows parameters, else by F
    int preference;  // open in place
    // Three states are needed because an absent key differs from false: -1 leaves NewWindow out,
    // so the preference counts, while 0 asks for replacing even when the preference is off.
    int newWindow;   // -1 none
    bool ctrl, allowed;
    bool replaced;
  };
  // clang-format off
  const Case cases[] = {
      {"the preference replaces",                  false, 1, -1, false, true,  true},
      {"without it, beside",                       false, 0, -1, false, true,  false},
      {"NewWindow true wins over the preference",  false, 1, 1,  false, true,  false},
      {"NewWindow false wins over the preference", false, 0, 0,  false, true,  true},
      {"Ctrl turns the choice round",              false, 1, -1, true,  true,  false},
      {"Ctrl turns it round the other way",        false, 0, -1, true,  true,  true},
      {"not while links are edited",               false, 1, -1, false, false, false},
      {"Windows parameters follow the same rule",  true,  1, -1, false, true,  true},
      {"Windows parameters beside",                true,  0, -1, false, true,  false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The list belongs to the fixture and is shared by the rows, so one row's "opened" would
    // otherwise spoil the next comparison.
    calls.clear();
    QVDoc doc = OpenSource();
    ASSERT_NE(doc, nullptr);
    // The action is built in the source's own object document, as if it had been read from that
    // file.
    LymDoc lym = PDDocGetLymDoc(QVDocGetPDDoc(doc));
    LymObj action = LymDictNew(lym, 0, 4);
    LymDictPutValue(action, QSAtom_S, LymNameNew(lym, 0, QSAtomFromString("Launch")));
    LymObj name = LymStringNew(lym, 0, "Target.PDF", 10);
    // The same string goes under Win or directly into the action, so the two forms differ in
    // nothing but where F is found.
    if (c.win) {
      LymObj win = LymDictNew(lym, 0, 2);
      LymDictPutValue(win, QSAtom_F, name);
      LymDictPutValue(action, QSAtomFromString("Win"), win);
    } else {
      LymDictPutValue(action, QSAtom_F, name);
    }
    if (c.newWindow >= 0) LymDictPutValue(action, QSAtomFromString("NewWindow"), LymBooleanNew(lym, 0, c.newWindow));
    QVAppSetPreference(qvpOpenInPlace, c.preference);
    // The fake platform gives this answer when the viewer asks for the held keys. It is set back
    // after the action so that later calls see no Ctrl.
    fake.answers["Sys.GetModifiers"] = c.ctrl ? QVModCtrl : 0;
    QVAppSetActionsOpenInPlace(c.allowed);
    // Neither doc nor action is used after this call: in the rows that replace, the source
    // document they came from is no longer open.
    QVDocPerformAction(doc, action);
    fake.answers["Sys.GetModifiers"] = 0;
    QVAppSetActionsOpenInPlace(1);
    EXPECT_EQ(calls, std::vector<std::string>{"opened"});
    // {3} means the source gave way to the target; {1, 3} means both are open.
    EXPECT_EQ(OpenPageCounts(), (c.replaced ? std::vector<QSInt32>{3} : std::vector<QSInt32>{1, 3}));
    // Documents left open would be counted in the next row.
    CloseEveryDoc();
  }
}

/* ---- Registration repair ---- */

// A registry in memory: keys by full path ("A\\B"), each with an optional
// default value; deletes of the names in failDeletes fail.
class MemoryRegistry : public ShellRegistry {
 public:
  // The map is sorted by path, which gives enumeration a fixed order. A separate flag marks a
  // value as present, because an absent default differs from an empty one.
  std::map<std::string, std::pair<bool, std::string>> keys;  // path -> (has value, value)
  // Matched against the name passed to DeleteKey, not the full path, so "keep" refuses deletion
  // under whatever parent it has.
  std::set<std::string> failDeletes;
  // Counts attempts, failed ones included, so that a test can bound how long a deletion kept
  // trying.
  int deletes = 0;
  int enumerations = 0;

  // Creates the missing parents too: "A\\B\\C" adds "A", "A\\B" and "A\\B\\C". Keys already there
  // keep their values, and without a value argument the last key does as well.
  void Add(const std::string &path, const char *value = nullptr) {
    std::string at;
    size_t from = 0;
    for (;;) {
      size_t slash = path.find('\\', from);
      at = path.substr(0, slash);
      if (!keys.count(at)) keys[at] = {false, ""};
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    if (value) keys[path] = {true, value};
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const auto &k : keys) out.push_back(k.first + (k.second.first ? "=" + k.second.second : ""));
    return out;
  }

  // 0 means that the key is missing, which is why handles start at 1.
  Key Open(Key parent, const std::string &name) override {
    std::string path = Join(parent, name);
    if (!keys.count(path)) return 0;
    return Handle(path);
  }
  Key Create(Key parent, const std::string &name) override {
    Add(Join(parent, name));
    return Handle(Join(parent, name));
  }
  // A handle is an index into handles_ and holds nothing to release, so it keeps naming its path
  // even after Close.
  void Close(Key) override {}
  // Lists direct children by their position. For "T" the prefix is "T\\": "T\\a" yields "a", and
  // "T\\a\\keep" is passed over. Deleting a child moves the later ones down by one index, so a
  // caller that deletes while it enumerates must allow for that.
  bool EnumKey(Key key, uint32_t index, std::string *name) override {
    ++enumerations;
    const std::string prefix = Path(key).empty() ? "" : Path(key) + "\\";
    uint32_t i = 0;
    for (const auto &k : keys) {
      if (k.first.compare(0, prefix.size(), prefix) != 0 || k.first.size() == prefix.size()) continue;
      const std::string rest = k.first.substr(prefix.size());
      if (rest.find('\\') != std::string::npos) continue;
      if (i++ == index) {
        *name = rest;
        return true;
      }
    }
    return false;
  }
  // Returns false when no default is set, and otherwise at most limit characters. A handle whose
  // key has since been deleted makes at() throw.
  bool QueryDefault(Key key, size_t limit, std::string *value) override {
    const auto &k = keys.at(Path(key));
    if (!k.first) return false;
    *value = k.second.substr(0, limit);
    return true;
  }
  bool SetDefault(Key key, const std::string &value) override {
    keys[Path(key)] = {true, value};
    return true;
  }
  bool DeleteKey(Key parent, const std::string &name) override {
    ++deletes;
    // Past this limit deletes fail, so a loop that keeps deleting without progress meets failures
    // and the counter exposes it.
    if (deletes > 1000) return false;
    const std::string path = Join(parent, name);
    if (failDeletes.count(name) || !keys.count(path)) return false;
    // A key with subkeys cannot be deleted, as with RegDeleteKey on Windows NT, so callers must
    // work from the leaves up. The added backslash keeps "T\\ab" from counting as a child of
    // "T\\a".
    for (const auto &k : keys)
      if (k.first.compare(0, path.size() + 1, path + "\\") == 0) return false;
    keys.erase(path);
    return true;
  }

 private:
  std::vector<std::string> handles_{""};  // handle 1 is the root
  // One path gets one handle, however often it is opened; a new path is appended, and its handle
  // is the new size of the list.
  Key Handle(const std::string &path) {
    for (size_t i = 0; i < handles_.size(); ++i)
      if (handles_[i] == path) return i + 1;
    handles_.push_back(path);
    return handles_.size();
  }
  // A 0 from a failed Open turns into an index far out of range, so at() throws instead of naming
  // some other key.
  std::string Path(Key key) const { return handles_.at(key - 1); }
  // Under the root the name stands alone, since a leading backslash would match no stored path.
  std::string Join(Key parent, const std::string &name) const {
    return Path(parent).empty() ? name : Path(parent) + "\\" + name;
  }
};

const ShellRegistry::Key kRoot = 1;

// The registrations the repair copies from, kept below the product's own key. Top-level keys such
// as ".pdf" do not exist yet, so finding one afterwards proves that the copy was made.
void AddTemplates(MemoryRegistry &r) {
  r.Add("Software\\Orvane\\Quillon\\3.0\\Quil\\QuilTess.Document\\QuillonVersion", "3.0");
  r.Add("Software\\Orvane\\Quillon\\3.0\\Quil\\QuilTess.Document\\protocol\\StdFileEditing\\server",
        "c:\\app\\quiltess32.exe");
  r.Add("Software\\Orvane\\Quillon\\3.0\\Quil\\.pdf", "QuilTess.Document");
  r.Add("Software\\Orvane\\Quillon\\3.0\\OLEAuto\\QuilTess.App\\QuillonVersion", "3.0");
  r.Add("Software\\Orvane\\Quillon\\3.0\\OLEAuto\\QuilTess.App\\CLSID", "{NEW-APP}");
}

TEST(ShellOleRepair, RepairsMissingOlderOrOwnRegistrationsAndLeavesOthersCurrentOnes) {
  // A null version or server is simply not added. "Ours" is recognised by the program's file name,
  // whatever its folder or case, and "older" is replaced even though another program serves it.
  struct Case {
    const char *name;
    const char *version;  // of the document registration, none: missing
    const char *server;
    bool repaired;
  };
  // clang-format off
  const Case cases[] = {
      {"missing", nullptr, nullptr, true},
      {"older", "2.1", "c:\\other\\viewer.exe", true},
      {"ours", "3.0", "C:\\Prog\\QuilTess32.EXE", true},
      {"another edition", "3.01", "c:\\p\\quilpeek.exe", true},
      {"another program's current one", "3.0", "c:\\other\\viewer.exe", false},
      {"a version too short to compare", "3", "c:\\other\\viewer.exe", true},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRegistry r;
    AddTemplates(r);
    if (c.version) r.Add("QuilTess.Document\\QuillonVersion", c.version);
    if (c.server) r.Add("QuilTess.Document\\protocol\\StdFileEditing\\server", c.server);
    // This key is in no template, so its absence afterwards shows that the old tree was deleted
    // first and not merely written over.
    r.Add("QuilTess.Document\\stale\\deep\\deeper", "x");
    r.Add("QuilTess.FDFDoc\\shell", "y");
    ShellRepairOleRegistration(r, kRoot);
    EXPECT_EQ(r.keys.count("QuilTess.Document\\stale"), c.repaired ? 0u : 1u);
    EXPECT_EQ(r.keys.count("QuilTess.FDFDoc"), c.repaired ? 0u : 1u);
    EXPECT_EQ(r.keys.count(".pdf"), c.repaired ? 1u : 0u);
    if (c.repaired) {
      // operator[] would create a missing key, so the count checks have to come before these
      // reads.
      EXPECT_EQ(r.keys[".pdf"].second, "QuilTess.Document");
      EXPECT_EQ(r.keys["QuilTess.Document\\protocol\\StdFileEditing\\server"].second, "c:\\app\\quiltess32.exe");
      // A key without a value is copied with its subkeys and gets none.
      EXPECT_FALSE(r.keys["QuilTess.Document\\protocol"].first);
    }
  }
}

TEST(ShellOleRepair, TheAutomationClassesAndTheirClassIdsAreRebuilt) {
  MemoryRegistry r;
  AddTemplates(r);
  r.Add("QuilTess.App\\QuillonVersion", "3.0");
  // The old class id is the sole link to "CLSID\\{OLD-APP}". It has to be read before the class is
  // deleted, or that entry could no longer be found.
  r.Add("QuilTess.App\\CLSID", "{OLD-APP}");
  r.Add("QuilTess.Rect\\CLSID", "{OLD-RECT}");
  r.Add("QuilTess.Matrix\\junk", "z");
  // The version is current, so this server line is what marks the class as the program's own. The
  // match must cope with capitals and with the switch after the file name.
  r.Add("CLSID\\{OLD-APP}\\LocalServer", "c:\\x\\QUILTESS32.EXE /Automation");
  r.Add("CLSID\\{OLD-RECT}\\InprocHandler", "ole32.dll");
  // No class here names this id, so removing it would mean that the repair searched beyond its own
  // classes.
  r.Add("CLSID\\{SOMEONE-ELSE}\\LocalServer", "c:\\other.exe");
  ShellRepairOleRegistration(r, kRoot);
  EXPECT_EQ(r.keys.count("CLSID\\{OLD-APP}"), 0u);
  EXPECT_EQ(r.keys.count("CLSID\\{OLD-RECT}"), 0u);
  EXPECT_EQ(r.keys.count("QuilTess.Matrix"), 0u);
  EXPECT_EQ(r.keys.count("QuilTess.Rect"), 0u);
  EXPECT_EQ(r.keys.count("CLSID\\{SOMEONE-ELSE}\\LocalServer"), 1u);
  EXPECT_EQ(r.keys["QuilTess.App\\CLSID"].second, "{NEW-APP}");

  // Another program's current automation server is left alone.
  MemoryRegistry other;
  AddTemplates(other);
  other.Add("QuilTess.App\\QuillonVersion", "3.0");
  other.Add("QuilTess.App\\CLSID", "{THEIRS}");
  other.Add("CLSID\\{THEIRS}\\LocalServer", "c:\\other.exe");
  ShellRepairOleRegistration(other, kRoot);
  EXPECT_EQ(other.keys["QuilTess.App\\CLSID"].second, "{THEIRS}");
  EXPECT_EQ(other.keys.count("CLSID\\{THEIRS}\\LocalServer"), 1u);
}

TEST(ShellOleRepair, DeletingEndsWhenADeleteFails) {
  MemoryRegistry r;
  // Deletion goes depth first: "inner" goes, then "keep" refuses. The failure passes up to "T\\a",
  // and "T\\b" stays because the work ends there.
  r.Add("T\\a\\keep\\inner", "1");
  r.Add("T\\b", "2");
  r.failDeletes = {"keep"};
  const ShellRegistry::Key t = r.Open(kRoot, "T");
  EXPECT_FALSE(ShellRegDeleteSubkeys(r, t));
  EXPECT_LT(r.deletes, 10);
  // What could go went; the key that stays and its parents remain.
  EXPECT_EQ(r.keys.count("T\\a\\keep\\inner"), 0u);
  EXPECT_EQ(r.keys.count("T\\a\\keep"), 1u);
  EXPECT_EQ(r.keys.count("T\\b"), 1u);

  // The repair as a whole ends too.
  MemoryRegistry stuck;
  AddTemplates(stuck);
  stuck.Add("QuilTess.Document\\shell\\open\\command", "x");
  stuck.failDeletes = {"open"};
  ShellRepairOleRegistration(stuck, kRoot);
  // The bound lies well below the 1000 at which the registry itself starts refusing, so the repair
  // must have stopped by its own rule.
  EXPECT_LT(stuck.deletes, 100);
  EXPECT_EQ(stuck.keys.count("QuilTess.Document\\shell\\open"), 1u);
}

TEST(ShellOleRepair, CopyingSkipsWhatFailsAndCopiesTheRest) {
  MemoryRegistry r;
  r.Add("S\\one\\two", "2");
  // The key already exists as the parent of "two"; this gives it a value and leaves the subkey in
  // place.
  r.Add("S\\one", "1");
  // Longer than the copy reads: 500 of the 600 characters arrive.
  r.Add("S\\three", std::string(600, 'v').c_str());
  r.Add("D");
  // The children of S land directly under D, as "D\\one" and not "D\\S\\one".
  ShellRegCopyKeyTree(r, r.Open(kRoot, "S"), r.Open(kRoot, "D"));
  EXPECT_EQ(r.keys["D\\one"].second, "1");
  EXPECT_EQ(r.keys["D\\one\\two"].second, "2");
  EXPECT_EQ(r.keys["D\\three"].second, std::string(500, 'v'));
}

}  // namespace
