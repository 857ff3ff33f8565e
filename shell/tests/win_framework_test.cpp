// The framework on real windows (Wine with a display): MDI documents made
// by the template and closed with their documents, command routing and
// idle updates, data exchange refusals, modeless dialogs that end while
// they start, and the file dialogs.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <functional>
#include <string>
#include <vector>

#include "fw_win.h"
#include "qs_resource_ids.h"
#include "shell_doc_frames.h"
#include "qs_test_tools.h"
#include "shell_modules.h"
#include "win_test_util.h"

namespace {

using shelltest::HaveDisplay;

std::vector<std::string> g_log;
int g_docsAlive = 0;

constexpr unsigned kViewCmd = 100, kDocCmd = 101, kChildCmd = 102, kMainCmd = 103, kAppCmd = 104;
constexpr unsigned kEveryone = 110, kDocAndApp = 111, kUpdated = 120, kNobody = 121;

class TestDoc : public CFwDoc {
 public:
  TestDoc() { ++g_docsAlive; }
  ~TestDoc() override { --g_docsAlive; }
  void OnDoc(unsigned id) { g_log.push_back("doc " + GetPathName() + " " + std::to_string(id)); }
  void OnUpdate(CFwCmdState &state) { state.Enable(enabled); }
  bool enabled = true;
  FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(TestDoc, CFwDoc)
FW_ON_COMMAND(kDocCmd, OnDoc)
FW_ON_COMMAND(kDocAndApp, OnDoc)
FW_ON_COMMAND(kEveryone, OnDoc)
FW_ON_UPDATE(kUpdated, OnUpdate)
FW_END_MESSAGE_MAP()

class TestView : public CFwView {
 public:
  void OnView(unsigned id) { g_log.push_back("view " + std::to_string(id)); }
  FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(TestView, CFwView)
FW_ON_COMMAND(kViewCmd, OnView)
FW_ON_COMMAND(kEveryone, OnView)
FW_END_MESSAGE_MAP()

class TestChild : public CFwMdiChildWnd {
 public:
  void OnChild(unsigned id) { g_log.push_back("child " + std::to_string(id)); }
  FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(TestChild, CFwMdiChildWnd)
FW_ON_COMMAND(kChildCmd, OnChild)
FW_ON_COMMAND(kEveryone, OnChild)
FW_END_MESSAGE_MAP()

class TestMain : public CFwMdiFrameWnd {
 public:
  void OnMain(unsigned id) { g_log.push_back("main " + std::to_string(id)); }
  FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(TestMain, CFwMdiFrameWnd)
FW_ON_COMMAND(kMainCmd, OnMain)
FW_ON_COMMAND(kEveryone, OnMain)
FW_END_MESSAGE_MAP()

// Message boxes never wait: each one is recorded and answered by the
// next action of the script.
class TestApp : public CFwApp {
 public:
  TestApp() : CFwApp("framework test") {}
  void OnApp(unsigned id) { g_log.push_back("app " + std::to_string(id)); }
  int DoMessageBox(const char *prompt, UINT, UINT) override {
    messages.push_back(prompt ? prompt : "");
    if (!onMessage.empty()) {
      auto next = onMessage.front();
      onMessage.pop_front();
      next();
    }
    return IDOK;
  }
  std::vector<std::string> messages;
  std::deque<std::function<void()>> onMessage;
  FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(TestApp, CFwApp)
FW_ON_COMMAND(kAppCmd, OnApp)
FW_ON_COMMAND(kDocAndApp, OnApp)
FW_ON_COMMAND(kEveryone, OnApp)
FW_END_MESSAGE_MAP()

// A bar with two elements, updated through the frame's routing.
class TestBar : public CFwControlBar {
 public:
  int CalcFixedHeight() override { return 24; }
  void OnUpdateCmdUI(CFwFrameWnd *target, bool disableIfNoHandler) override {
    ++updates;
    if (onUpdate) onUpdate();
    CFwCmdState a(kUpdated), b(kNobody);
    a.DoUpdate(target, disableIfNoHandler);
    b.DoUpdate(target, disableIfNoHandler);
    updatedEnabled = a.Enabled();
    nobodyEnabled = b.Enabled();
  }
  int updates = 0;
  std::function<void()> onUpdate;
  bool updatedEnabled = false;
  bool nobodyEnabled = true;
};

int CountMdiChildren(HWND client) {
  int n = 0;
  for (HWND h = GetWindow(client, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
    if (GetParent(h) == client) ++n;
  return n;
}

HWND FrameOf(CFwDoc *doc) {
  auto *view = dynamic_cast<CFwView *>(doc->ViewAt(0));
  return view && view->GetParentFrame() ? view->GetParentFrame()->m_hWnd : nullptr;
}

struct Fixture {
  TestApp app;
  HMODULE language = nullptr;
  TestMain *main = nullptr;
  TestBar bar;
  CFwDocTemplate *docTemplate = nullptr;

  bool Start() {
    FwInitInstanceData(GetModuleHandleA(nullptr), "", SW_SHOWNORMAL);
    language = ShellLoadLanguageModule();
    if (!language) return false;
    app.SetResourceHandle(language);
    main = new TestMain;
    if (!main->LoadFrame(1, WS_OVERLAPPEDWINDOW, nullptr, nullptr)) return false;
    app.m_pMainWnd = main;
    if (!bar.CreateBar(main, WS_VISIBLE, FW_ID_TOOLBAR)) return false;
    main->RecalcLayout();
    ShowWindow(main->m_hWnd, SW_SHOW);
    docTemplate = new CFwDocTemplate(
        2, []() -> CFwDoc * { return new TestDoc; }, []() -> CFwFrameWnd * { return new TestChild; },
        []() -> CFwView * { return new TestView; });
    app.AddDocTemplate(docTemplate);
    return true;
  }
  ~Fixture() {
    if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    if (language) FreeLibrary(language);
  }
};

TEST(FwWindows, TemplateDocumentsRouteCommandsUpdateOnIdleAndCloseWithTheirFrames) {
  if (!HaveDisplay()) return;
  g_log.clear();
  g_docsAlive = 0;
  Fixture f;
  ASSERT_TRUE(f.Start());
  ASSERT_NE(GetMenu(f.main->m_hWnd), nullptr) << "menu 1 of the language module";
  ASSERT_NE(f.main->accelerators_, nullptr);

  // Two MDI children through the template.
  CFwDoc *one = f.app.OpenDocumentFile("one.pdf");
  CFwDoc *two = f.app.OpenDocumentFile("two.pdf");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(g_docsAlive, 2);
  EXPECT_EQ(f.docTemplate->DocCount(), 2u);
  EXPECT_EQ(CountMdiChildren(f.main->m_hWndMDIClient), 2);
  HWND frameOne = FrameOf(one), frameTwo = FrameOf(two);
  ASSERT_NE(frameOne, nullptr);
  ASSERT_NE(frameTwo, nullptr);
  EXPECT_NE(frameOne, frameTwo);
  ASSERT_NE(f.main->MDIGetActive(), nullptr);
  EXPECT_EQ(f.main->MDIGetActive()->m_hWnd, frameTwo);
  EXPECT_EQ(f.main->GetActiveDocument(), two);
  // The view fills its frame's client area.
  RECT client, view;
  GetClientRect(frameTwo, &client);
  GetClientRect(dynamic_cast<CFwView *>(two->ViewAt(0))->m_hWnd, &view);
  EXPECT_EQ(view.right - view.left, client.right - client.left);
  EXPECT_EQ(view.bottom - view.top, client.bottom - client.top);

  // Commands from the main window's menu reach the active view, its
  // document, its frame, the main frame and the application in turn.
  for (unsigned id : {kViewCmd, kDocCmd, kChildCmd, kMainCmd, kAppCmd, kEveryone, kDocAndApp, kNobody})
    SendMessageA(f.main->m_hWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"view 100", "doc two.pdf 101", "child 102", "main 103", "app 104",
                                             "view 110", "doc two.pdf 111"}));
  // Activating the first document routes to it.
  g_log.clear();
  f.main->MDIActivate(frameOne);
  SendMessageA(f.main->m_hWnd, WM_COMMAND, MAKEWPARAM(kDocCmd, 0), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"doc one.pdf 101"}));

  // Idle updates ask the active document; an element without a handler
  // is disabled.
  static_cast<TestDoc *>(one)->enabled = false;
  f.app.OnIdle(0);
  EXPECT_FALSE(f.bar.updatedEnabled);
  EXPECT_FALSE(f.bar.nobodyEnabled);
  static_cast<TestDoc *>(one)->enabled = true;
  f.app.OnIdle(0);
  EXPECT_TRUE(f.bar.updatedEnabled);
  EXPECT_FALSE(f.app.OnIdle(1));

  // The frame's close box closes its document; closing a document closes
  // its frame.
  SendMessageA(frameOne, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(frameOne));
  EXPECT_EQ(g_docsAlive, 1);
  EXPECT_EQ(f.docTemplate->DocCount(), 1u);
  EXPECT_EQ(CountMdiChildren(f.main->m_hWndMDIClient), 1);
  two->OnCloseDocument();
  EXPECT_FALSE(IsWindow(frameTwo));
  EXPECT_EQ(g_docsAlive, 0);
  EXPECT_EQ(f.docTemplate->DocCount(), 0u);
  EXPECT_EQ(CountMdiChildren(f.main->m_hWndMDIClient), 0);

  // The message loop dispatches and runs idle work: here the idle update
  // closes the main window, which closes the documents still open.
  ASSERT_NE(f.app.OpenDocumentFile("three.pdf"), nullptr);
  HWND mainHwnd = f.main->m_hWnd;
  PostMessageA(mainHwnd, WM_COMMAND, MAKEWPARAM(kViewCmd, 0), 0);
  bool idleRan = false;
  f.bar.onUpdate = [&] {
    if (!idleRan) PostMessageA(mainHwnd, WM_CLOSE, 0, 0);
    idleRan = true;
  };
  g_log.clear();
  f.app.Run();
  f.bar.onUpdate = nullptr;
  EXPECT_EQ(g_log, (std::vector<std::string>{"view 100"}));
  EXPECT_TRUE(idleRan);
  EXPECT_FALSE(IsWindow(mainHwnd));
  EXPECT_EQ(f.app.m_pMainWnd, nullptr);
  EXPECT_EQ(g_docsAlive, 0);
}

// The exit command, from wherever it comes, reaches the application,
// which asks the main window to close: its documents close with it.
TEST(FwWindows, TheExitCommandClosesTheMainWindowAndItsDocuments) {
  if (!HaveDisplay()) return;
  g_docsAlive = 0;
  Fixture f;
  ASSERT_TRUE(f.Start());
  ASSERT_NE(f.app.OpenDocumentFile("one.pdf"), nullptr);
  HWND mainHwnd = f.main->m_hWnd;
  SendMessageA(mainHwnd, WM_COMMAND, MAKEWPARAM(QS_CMD_EXIT, 0), 0);
  EXPECT_FALSE(IsWindow(mainHwnd));
  EXPECT_EQ(f.app.m_pMainWnd, nullptr);
  EXPECT_EQ(g_docsAlive, 0);
}

// A frame made by its class name: its MDI client keeps no window list in
// the frame's menu, and its active child is sized to the whole client.
TEST(FwWindows, TheExternalMdiFrameIsMadeByNameAndFitsItsActiveChild) {
  if (!HaveDisplay()) return;
  Fixture f;
  ASSERT_TRUE(f.Start());
  ShellRegisterFrameClasses();  // as the program's start-up does
  std::unique_ptr<CFwCmdTarget> made(FwCreateObject("CExternalMDIFrameWnd"));
  auto *frame = dynamic_cast<CExternalMDIFrameWnd *>(made.get());
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->LoadFrame(1, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
  made.release();  // the window owns the frame now
  HWND window = frame->m_hWnd;
  ASSERT_NE(frame->m_hWndMDIClient, nullptr);
  HMENU menu = GetMenu(window);
  ASSERT_NE(menu, nullptr);
  auto countItems = [&] {
    int n = 0;
    for (int i = 0; i < GetMenuItemCount(menu); i++)
      if (HMENU sub = GetSubMenu(menu, i)) n += GetMenuItemCount(sub);
    return n;
  };
  const int itemsBefore = countItems();

  WNDCLASSA child{};
  child.lpfnWndProc = DefMDIChildProcA;
  child.hInstance = GetModuleHandleA(nullptr);
  child.lpszClassName = "ExternalFrameTestChild";
  RegisterClassA(&child);
  MDICREATESTRUCTA mdi{};
  mdi.szClass = child.lpszClassName;
  mdi.szTitle = "inside";
  mdi.hOwner = child.hInstance;
  mdi.x = mdi.y = 10;
  mdi.cx = mdi.cy = 50;
  HWND inside = reinterpret_cast<HWND>(SendMessageA(frame->m_hWndMDIClient, WM_MDICREATE, 0, (LPARAM)&mdi));
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(countItems(), itemsBefore);

  ShowWindow(window, SW_SHOW);
  SetWindowPos(window, nullptr, 0, 0, 420, 330, SWP_NOZORDER | SWP_NOMOVE);
  RECT client{}, fitted{};
  GetClientRect(window, &client);
  GetWindowRect(inside, &fitted);
  EXPECT_EQ(fitted.right - fitted.left, client.right);
  EXPECT_EQ(fitted.bottom - fitted.top, client.bottom);
  DestroyWindow(window);
}

TEST(FwWindows, AFailedOpenTakesItsFrameAndDocumentAway) {
  if (!HaveDisplay()) return;
  g_docsAlive = 0;
  Fixture f;
  ASSERT_TRUE(f.Start());
  struct Refusing : TestDoc {
    bool OnOpenDocument(const char *) override { return false; }
  };
  auto *t = new CFwDocTemplate(
      2, []() -> CFwDoc * { return new Refusing; }, []() -> CFwFrameWnd * { return new TestChild; },
      []() -> CFwView * { return new TestView; });
  f.app.AddDocTemplate(t);
  EXPECT_EQ(t->OpenDocumentFile("bad.pdf"), nullptr);
  EXPECT_EQ(g_docsAlive, 0);
  EXPECT_EQ(t->DocCount(), 0u);
  EXPECT_EQ(CountMdiChildren(f.main->m_hWndMDIClient), 0);
}

// Go-to-page style dialog of the language module: page 1..10 in its edit.
class PageDialog : public CFwDialog {
 public:
  PageDialog() : CFwDialog(QS_DLG_GO_TO_PAGE, static_cast<HWND>(nullptr)) {}
  void DoDataExchange(CFwExchange &ex) override {
    ex.Int(QS_CTL_GO_TO_PAGE, page);
    ex.Range(page, 1L, 10L);
  }
  void OnOK() override {
    focusAtOk.push_back(GetFocus() == GetDlgItem(QS_CTL_GO_TO_PAGE));
    windowAtOk.push_back(m_hWnd);
    CFwDialog::OnOK();
  }
  long page = 3;
  std::vector<bool> focusAtOk;
  std::vector<HWND> windowAtOk;
};

HWND g_dialogWindow = nullptr;
std::string g_initialText;

void TypeAndOk(const char *text) {
  SetDlgItemTextA(g_dialogWindow, QS_CTL_GO_TO_PAGE, text);
  PostMessageA(g_dialogWindow, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST(FwWindows, DataExchangeRefusalsKeepTheDialogOpenUntilTheValueFits) {
  if (!HaveDisplay()) return;
  Fixture f;
  ASSERT_TRUE(f.Start());
  FwSetDialogTestHook([](CFwWnd *, HWND window) {
    g_dialogWindow = window;
    char text[32] = {};
    GetDlgItemTextA(window, QS_CTL_GO_TO_PAGE, text, sizeof text);
    g_initialText = text;
    TypeAndOk("abc");
  });
  f.app.onMessage.push_back([] { TypeAndOk("42"); });
  f.app.onMessage.push_back([] { TypeAndOk(" 7 "); });
  PageDialog dialog;
  INT_PTR result = dialog.DoModal();
  FwSetDialogTestHook(nullptr);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(g_initialText, "3");
  EXPECT_EQ(dialog.page, 7);
  EXPECT_EQ(f.app.messages, (std::vector<std::string>{"Enter a whole number.", "Enter a whole number from 1 to 10."}));
  // The same window took all three tries, with the focus back on the
  // field after each refusal.
  ASSERT_EQ(dialog.windowAtOk.size(), 3u);
  EXPECT_EQ(dialog.windowAtOk[1], dialog.windowAtOk[0]);
  EXPECT_EQ(dialog.windowAtOk[2], dialog.windowAtOk[0]);
  EXPECT_TRUE(dialog.focusAtOk[1]);
  EXPECT_TRUE(dialog.focusAtOk[2]);

  // Cancel leaves the field alone.
  FwSetDialogTestHook([](CFwWnd *, HWND window) {
    SetDlgItemTextA(window, QS_CTL_GO_TO_PAGE, "5");
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  PageDialog cancelled;
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  FwSetDialogTestHook(nullptr);
  EXPECT_EQ(cancelled.page, 3);
  // A missing template cannot run.
  CFwDialog missing(60000, static_cast<HWND>(nullptr));
  EXPECT_EQ(missing.DoModal(), -1);
}

// Modeless dialogs that free themselves live in one arena, filled with a
// pattern when freed: a write to a freed dialog shows as a changed byte.
alignas(std::max_align_t) unsigned char g_arena[16384];
int g_freed = 0;
bool ArenaUntouched() {
  return std::all_of(std::begin(g_arena), std::end(g_arena), [](unsigned char b) { return b == 0xDD; });
}

enum class Ending { None, InInit, InHook };
Ending g_ending = Ending::None;
int g_hookCalls = 0;

class SelfFreeingDialog : public CFwDialog {
 public:
  SelfFreeingDialog() : CFwDialog(QS_DLG_GO_TO_PAGE, static_cast<HWND>(nullptr)) {}
  static void *operator new(size_t size) {
    if (size > sizeof g_arena) throw std::bad_alloc();
    return g_arena;
  }
  static void operator delete(void *p) {
    std::memset(p, 0xDD, sizeof g_arena);
    ++g_freed;
  }
  BOOL OnInitDialog() override {
    CFwDialog::OnInitDialog();
    if (g_ending == Ending::InInit) DestroyWindow();
    return TRUE;
  }
  void PostNcDestroy() override { delete this; }
};

// A dialog of the caller's own that its start-up ends.
class EndingDialog : public CFwDialog {
 public:
  EndingDialog() : CFwDialog(QS_DLG_GO_TO_PAGE, static_cast<HWND>(nullptr)) {}
  BOOL OnInitDialog() override {
    DestroyWindow();
    return TRUE;
  }
};

// A failed creation that never reached a window, so that an answer left
// over from it cannot pass for the next one's.
void FailBeforeAnyWindow() {
  CFwWnd wnd;
  EXPECT_FALSE(wnd.CreateEx(0, "NoSuchFrameworkClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_FALSE(FwLastCreateReachedWindow());
}

TEST(FwWindows, AModelessDialogEndedWhileStartingIsFreedOnceAndTellsItsCaller) {
  if (!HaveDisplay()) return;
  Fixture f;
  ASSERT_TRUE(f.Start());
  FwSetDialogTestHook([](CFwWnd *, HWND window) {
    ++g_hookCalls;
    if (g_ending == Ending::InHook) ::DestroyWindow(window);
  });
  struct Case {
    const char *name;
    Ending ending;
    bool hookCalled;
  };
  const Case cases[] = {
      {"ended by its initialisation", Ending::InInit, false},
      {"ended by the test hook", Ending::InHook, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FailBeforeAnyWindow();
    g_ending = c.ending;
    g_freed = 0;
    g_hookCalls = 0;
    auto *dialog = new SelfFreeingDialog;
    const bool made = dialog->Create(f.main->m_hWnd);
    // The window was reached and took its object with it: the caller must
    // neither use nor delete it.
    EXPECT_FALSE(made);
    EXPECT_TRUE(FwLastCreateReachedWindow());
    EXPECT_EQ(g_freed, 1);
    EXPECT_TRUE(ArenaUntouched());
    EXPECT_EQ(g_hookCalls, c.hookCalled ? 1 : 0);
  }

  // Made and then closed from its own command: freed once and untouched.
  g_ending = Ending::None;
  g_freed = 0;
  auto *dialog = new SelfFreeingDialog;
  ASSERT_TRUE(dialog->Create(f.main->m_hWnd));
  HWND window = dialog->m_hWnd;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(CFwWnd::FromHandle(window), dialog);
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(g_freed, 1);
  EXPECT_TRUE(ArenaUntouched());
  FwSetDialogTestHook(nullptr);

  // A dialog that does not free itself stays the caller's, without a window.
  FailBeforeAnyWindow();
  EndingDialog ending;
  EXPECT_FALSE(ending.Create(f.main->m_hWnd));
  EXPECT_TRUE(FwLastCreateReachedWindow());
  EXPECT_EQ(ending.m_hWnd, nullptr);

  // A missing template never reaches a window: the object is still the
  // caller's, whatever the creation before it answered.
  auto *made = new SelfFreeingDialog;
  ASSERT_TRUE(made->Create(f.main->m_hWnd));
  EXPECT_TRUE(FwLastCreateReachedWindow());
  CFwDialog missing(60000, static_cast<HWND>(nullptr));
  EXPECT_FALSE(missing.Create(f.main->m_hWnd));
  EXPECT_FALSE(FwLastCreateReachedWindow());
  made->DestroyWindow();
}

std::vector<std::string> g_fileDialogs;

TEST(FwWindows, FileDialogsComeUpAndAreDismissedByTheHook) {
  if (!HaveDisplay()) return;
  Fixture f;
  ASSERT_TRUE(f.Start());
  g_fileDialogs.clear();
  // The open dialog is cancelled, the save dialog is given a name.
  FwSetDialogTestHook([](CFwWnd *dialog, HWND window) {
    auto *file = dynamic_cast<CFwFileDialog *>(dialog);
    char title[128] = {};
    GetWindowTextA(window, title, sizeof title);
    g_fileDialogs.push_back(title);
    // Should the dialog not take the answer, it is cancelled after a while
    // instead of waiting for a person.
    SetTimer(window, 77, 10000, [](HWND w, UINT, UINT_PTR, DWORD) {
      KillTimer(w, 77);
      PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    if (file && file->ofn_.Flags & OFN_FILEMUSTEXIST) {
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    } else {
      // The name field is an edit or, in newer dialogs, a combo box.
      for (int field : {1152, 1148})
        SendMessageA(window, CDM_SETCONTROLTEXT, field, reinterpret_cast<LPARAM>("C:\\saved-by-test.pdf"));
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
  });
  CFwFileDialog open(true, "pdf", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "PDF Files (*.pdf)|*.pdf|", nullptr);
  open.title_ = "Open for test";
  EXPECT_EQ(open.DoModal(), IDCANCEL);
  EXPECT_TRUE(open.GetPathName().empty());
  CFwFileDialog save(false, "pdf", "*.pdf", OFN_PATHMUSTEXIST | OFN_HIDEREADONLY, "PDF Files (*.pdf)|*.pdf|", nullptr);
  save.title_ = "Save for test";
  EXPECT_EQ(save.DoModal(), IDOK);
  FwSetDialogTestHook(nullptr);
  EXPECT_NE(save.GetPathName().find("saved-by-test.pdf"), std::string::npos) << save.GetPathName();
  EXPECT_EQ(g_fileDialogs, (std::vector<std::string>{"Open for test", "Save for test"}));
}

TEST(FwWindows, StandInModulesLoadByFullPathOnly) {
  // With the process's search limited to the system folder, modules of
  // the program's folder still load by their full path.
  FwSetSafeDllSearch();
  // The heap hook answers through the shell's handler.
  ASSERT_TRUE(ShellInstallHeapHook());
  HMODULE heap = GetModuleHandleA(SHELL_HEAP_MODULE);
  ASSERT_NE(heap, nullptr);
  auto report = reinterpret_cast<int (*)(int)>(reinterpret_cast<void *>(GetProcAddress(heap, "QvHeapReportError")));
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report(4), 0);
  EXPECT_EQ(report(3), 1);
  // The driver query: the support library answers for an open driver.
  ShellPSDriverCaps caps{0, 0, 0, 0};
  EXPECT_TRUE(ShellQueryPSDriverFile("PSCRIPT.DRV", "Test Printer", &caps));
  EXPECT_EQ(caps.capability580, 2);
  EXPECT_EQ(caps.capability51, 3);
  EXPECT_EQ(caps.capability51Is3, 1);
  EXPECT_EQ(caps.capability41, 1);
  ShellPSDriverCaps untouched{5, 5, 5, 5};
  EXPECT_FALSE(ShellQueryPSDriverFile("", "Test Printer", &untouched));
  EXPECT_EQ(untouched.capability51, 5);
  // Not Windows 95: no query at all.
  EXPECT_FALSE(PrintQueryPSDriverCaps("Test Printer", &caps));
  // Names with folders are refused; a missing module gives null.
  EXPECT_EQ(FwLoadModuleBeside("..\\qvheap.dll"), nullptr);
  EXPECT_EQ(FwLoadModuleBeside("C:qvheap.dll"), nullptr);
  EXPECT_EQ(FwLoadModuleBeside("no-such-module.dll"), nullptr);
}

}  // namespace

#endif
