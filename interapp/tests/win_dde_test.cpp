// The DDE server under Wine, driven by a real DDEML client on a thread of
// its own while this thread runs the viewer core (on the fake platform) and
// pumps messages: the System topic's items, the exact refusal texts,
// documents opened by name and by FileOpen from files of Ghostscript, a
// zoom of 150 percent, an injection attempt that stays one argument, and
// AppExit closing the main window with the server stopping after the
// transaction.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <ddeml.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dde_win.h"
#include "pd_doc.h"
#include "qs_test_tools.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "tools_app_fixture.h"

namespace {

bool HaveDisplay() {
  const char *d = std::getenv("DISPLAY");
  if (d != nullptr && *d != '\0') return true;
  return qstest::Require(false, "DISPLAY: cmake/wine-run --setup starts Xvfb for the tests that open windows");
}

// A Windows path of a file the build made.
std::string Fixture(const char *name) {
  std::string path = std::string("Z:") + QS_DDE_FILES_DIR + "/" + name;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

// One step of the client: a request (answer: the text, or "<none>") or an
// execute (answer: "ack" or "refused").
struct Step {
  const char *topic;
  bool execute;
  std::string text;
  std::string answer;
};

HDDEDATA CALLBACK ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

DWORD WINAPI RunClient(void *param) {
  auto *steps = static_cast<std::vector<Step> *>(param);
  DWORD instance = 0;
  if (DdeInitializeA(&instance, ClientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return 1;
  HSZ service = DdeCreateStringHandleA(instance, "Quilview", CP_WINANSI);
  for (Step &step : *steps) {
    HSZ topic = DdeCreateStringHandleA(instance, step.topic, CP_WINANSI);
    HCONV conversation = DdeConnect(instance, service, topic, nullptr);
    if (!conversation) {
      step.answer = "<no connect>";
    } else if (step.execute) {
      std::vector<char> data(step.text.begin(), step.text.end());
      data.push_back(0);
      HDDEDATA result = DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), static_cast<DWORD>(data.size()),
                                             conversation, nullptr, CF_TEXT, XTYP_EXECUTE, 20000, nullptr);
      step.answer = result ? "ack" : "refused";
    } else {
      HSZ item = DdeCreateStringHandleA(instance, step.text.c_str(), CP_WINANSI);
      HDDEDATA result = DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_REQUEST, 20000, nullptr);
      if (!result) {
        step.answer = "<none>";
      } else {
        DWORD size = DdeGetData(result, nullptr, 0, 0);
        std::string bytes(size, '\0');
        DdeGetData(result, reinterpret_cast<LPBYTE>(bytes.data()), size, 0);
        step.answer = bytes.empty() || bytes.back() != '\0' ? "<no zero byte>" : bytes.substr(0, size - 1);
        DdeFreeDataHandle(result);
      }
      DdeFreeStringHandle(instance, item);
    }
    if (conversation) DdeDisconnect(conversation);
    DdeFreeStringHandle(instance, topic);
  }
  DdeFreeStringHandle(instance, service);
  DdeUninitialize(instance);
  return 0;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // As the shell's main frame: its destruction stops the server.
  if (message == WM_DESTROY) DdeServerStop();
  return DefWindowProcA(window, message, wParam, lParam);
}

QSBool QSCALL MatchPages(QVDoc doc, void *data) {
  auto *want = static_cast<std::pair<QSInt32, QVDoc> *>(data);
  if (PDDocGetNumPages(QVDocGetPDDoc(doc)) == want->first) want->second = doc;
  return 1;
}

// The open document with that many pages, or none.
QVDoc DocWithPages(QSInt32 count) {
  std::pair<QSInt32, QVDoc> want{count, nullptr};
  QVAppEnumDocs(MatchPages, &want);
  return want.second;
}

class DdeWine : public qvtools_test::ToolsApp {
 protected:
  HWND window = nullptr;
  int commandLineDone = 1;

  void SetUp() override {
    ToolsApp::SetUp();
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QSDdeTestMain";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    DdeWinHost host;
    host.mainWindow = window;
    host.commandLineDone = &commandLineDone;
    ASSERT_TRUE(DdeServerStart(host));
  }
  void TearDown() override {
    if (IsWindow(window)) DestroyWindow(window);
    DdeServerStop();
    ToolsApp::TearDown();
  }

  // Runs the steps on the client thread, pumping this thread's messages
  // until it has ended.
  void Run(std::vector<Step> &steps) {
    HANDLE thread = CreateThread(nullptr, 0, RunClient, &steps, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (;;) {
      DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
      if (woke == WAIT_OBJECT_0) break;
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    EXPECT_EQ(code, 0u);
  }
  static void Expect(const std::vector<Step> &steps, const std::vector<std::string> &answers) {
    ASSERT_EQ(steps.size(), answers.size());
    for (size_t i = 0; i < steps.size(); i++) EXPECT_EQ(steps[i].answer, answers[i]) << steps[i].text;
  }
};

TEST_F(DdeWine, SystemItemsAndRefusals) {
  if (!HaveDisplay()) return;
  std::vector<Step> steps = {
      {"System", false, "Status", ""},        {"System", false, "ReturnMessage", ""},
      {"System", false, "Formats", ""},       {"System", false, "Topics", ""},
      {"system", false, "SysItems", ""},      {"System", false, "Nothing", ""},
      {"System", true, "[AppShow]", ""},      {"Control", false, "Status", ""},
      {"Other", false, "Status", ""},         {"Control", true, "[AppShow()][Nope()]", ""},
      {"System", false, "ReturnMessage", ""}, {"Control", true, "[FileOpen (x)]", ""},
      {"System", false, "ReturnMessage", ""}, {"Control", true, "[AppHide][Bad(]", ""},
      {"System", false, "ReturnMessage", ""}, {"Control", true, "[AppHide]", ""},
      {"System", false, "ReturnMessage", ""},
  };
  Run(steps);
  std::string topics = steps[3].answer, items = steps[4].answer;
  EXPECT_TRUE(topics == "Control\tSystem" || topics == "System\tControl") << topics;
  EXPECT_EQ(items.size(), std::string("Formats\tHelp\tReturnMessage\tStatus\tSysItems\tTopics").size()) << items;
  for (const char *name : {"Formats", "Help", "ReturnMessage", "Status", "SysItems", "Topics"})
    EXPECT_NE(items.find(name), std::string::npos) << name;
  steps[3].answer = steps[4].answer = "";
  Expect(steps, {"Ready", "", "CF_TEXT", "", "", "<none>", "refused", "<none>", "<no connect>", "refused",
                 "Nope not supported.", "refused", "FileOpen  not supported.", "refused", "Error parsing command #2",
                 "ack", "Error parsing command #2"});
  // AppShow ran before the refusal; AppHide of the bad string did not.
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(DdeWine, RefusedUntilTheCommandLineIsDone) {
  if (!HaveDisplay()) return;
  commandLineDone = 0;
  std::vector<Step> steps = {{"Control", true, "[AppShow]", ""}, {"System", false, "ReturnMessage", ""}};
  Run(steps);
  Expect(steps, {"refused", "Processing command line arguments."});
  EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(DdeWine, DocumentsOfGhostscriptByNameAndByFileOpen) {
  if (!HaveDisplay()) return;
  const std::string four = Fixture("four.pdf"), two = Fixture("two pages.pdf");
  std::vector<Step> steps = {
      {"Control", true, "[DocOpen(\"" + four + "\")][DocGoTo(\"" + four + "\",2)]", ""},
      {"Control", true, "[DocZoomTo(\"" + four + "\",QVZoomNoVary,150)]", ""},
      // A file name cannot add commands.
      {"Control", true, "[FileOpen(\"C:\\x)][AppExit][AppHide][FileOpen(" + two + "\")]", ""},
      {"Control", true, "[FileOpen(\"" + two + "\")]", ""},
  };
  Run(steps);
  Expect(steps, {"ack", "ack", "refused", "ack"});
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IsWindowVisible(window));
  ASSERT_EQ(QVAppGetNumDocs(), 2);
  // FileOpen's document has two pages; the named one went to its third
  // page at 150 percent.
  EXPECT_NE(DocWithPages(2), nullptr);
  QVDoc named = DocWithPages(4);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(named)), 2);
  EXPECT_EQ(QVPageViewGetZoom(QVDocGetPageView(named)), 0x18000);

  std::vector<Step> more = {
      {"Control", true, "[DocClose(\"" + four + "\")]", ""},
      {"Control", true, "[DocGoTo(\"" + four + "\",1)]", ""},
      {"System", false, "ReturnMessage", ""},
  };
  Run(more);
  Expect(more, {"ack", "refused", "\"" + four + "\" is not an open document."});
  EXPECT_EQ(QVAppGetNumDocs(), 1);
}

TEST_F(DdeWine, AppExitClosesTheWindowAndNothingAfterItRuns) {
  if (!HaveDisplay()) return;
  std::vector<Step> steps = {
      {"Control", true, "[AppShow][AppExit][AppHide][FileOpen(\"" + Fixture("four.pdf") + "\")]", ""},
      {"System", false, "Status", ""},
  };
  Run(steps);
  Expect(steps, {"ack", "<no connect>"});
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(QVAppGetNumDocs(), 0);
  // The stop waited for the transaction's end; this call finishes it.
  ASSERT_NE(CDdeManager::GetCurrent(), nullptr);
  DdeServerStop();
  EXPECT_EQ(CDdeManager::GetCurrent(), nullptr);
}

}  // namespace

#endif
