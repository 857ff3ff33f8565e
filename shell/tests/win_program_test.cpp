// quiltess32 itself under Wine: a second instance hands its command line to
// the running one over DDE, quoted, and ends; the program starts, answers
// the Hello handshake, ignores a close-once message it did not ask for,
// keeps its settings file and shuts down with every block of the core's
// given back.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fw_win.h"
#include "qs_test_tools.h"

namespace {

bool HaveDisplay() {
  const char *d = std::getenv("DISPLAY");
  if (d != nullptr && *d != '\0') return true;
  return qstest::Require(false, "DISPLAY: cmake/wine-run --setup starts Xvfb for the tests that open windows");
}

std::string Narrow(const std::wstring &w) { return std::string(w.begin(), w.end()); }

std::string ProgramPath() { return Narrow(FwProgramFolder()) + "quiltess32.exe"; }

// Pumps this thread's messages until the process ends or the time is up;
// answers its exit code, or -2 after killing it.
long WaitPumping(HANDLE process, DWORD limitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD left = GetTickCount() - start >= limitMs ? 0 : limitMs - (GetTickCount() - start);
    DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, left, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    if (r == WAIT_TIMEOUT) {
      TerminateProcess(process, 99);
      WaitForSingleObject(process, 5000);
      return -2;
    }
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<long>(static_cast<int>(code));
}

void Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(10);
  }
}

PROCESS_INFORMATION Start(const std::string &arguments) {
  std::string line = "\"" + ProgramPath() + "\" " + arguments;
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) pi = {};
  return pi;
}

// A stand-in for the running instance: its marker window and a DDE server
// of its service that records every Execute.
std::vector<std::string> gExecuted;

HDDEDATA CALLBACK ServerCallback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR);
DWORD gServerInstance = 0;

HDDEDATA CALLBACK ServerCallback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
  switch (type) {
    case XTYP_CONNECT: {
      char name[64] = "";
      DdeQueryStringA(gServerInstance, topic, name, sizeof name, CP_WINANSI);
      return reinterpret_cast<HDDEDATA>(static_cast<UINT_PTR>(lstrcmpiA(name, "Control") == 0));
    }
    case XTYP_EXECUTE: {
      DWORD size = DdeGetData(data, nullptr, 0, 0);
      std::string text(size, '\0');
      DdeGetData(data, reinterpret_cast<LPBYTE>(text.data()), size, 0);
      text.resize(std::strlen(text.c_str()));
      gExecuted.push_back(text);
      return reinterpret_cast<HDDEDATA>(static_cast<UINT_PTR>(DDE_FACK));
    }
    default: return nullptr;
  }
}

TEST(ProgramEntry, ASecondInstanceForwardsItsFilesQuotedAndEnds) {
  if (!HaveDisplay()) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Quillon Viewer";
  RegisterClassA(&wc);
  HWND marker =
      CreateWindowExA(0, "Quillon Viewer", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(marker, nullptr);
  ASSERT_EQ(DdeInitializeA(&gServerInstance, ServerCallback, APPCLASS_STANDARD | CBF_SKIP_ALLNOTIFICATIONS, 0),
            static_cast<UINT>(DMLERR_NO_ERROR));
  HSZ service = DdeCreateStringHandleA(gServerInstance, "Quilview", CP_WINANSI);
  ASSERT_NE(DdeNameService(gServerInstance, service, nullptr, DNS_REGISTER), nullptr);

  struct Case {
    const char *arguments;
    const char *forwarded;
  };
  // clang-format off
  const Case cases[] = {
      {"a.pdf", "[FileOpen(\"a.pdf\")]"},
      {"/p a.pdf", "[FilePrint(\"a.pdf\")]"},
      {"\"x)][AppExit][FileOpen(y.pdf\"", "[FileOpen(\"x)][AppExit][FileOpen(y.pdf\")]"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    gExecuted.clear();
    PROCESS_INFORMATION pi = Start(c.arguments);
    ASSERT_NE(pi.hProcess, nullptr);
    EXPECT_EQ(WaitPumping(pi.hProcess, 60000), -1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(gExecuted, (std::vector<std::string>{c.forwarded}));
  }
  DdeNameService(gServerInstance, service, nullptr, DNS_UNREGISTER);
  DdeFreeStringHandle(gServerInstance, service);
  DdeUninitialize(gServerInstance);
  DestroyWindow(marker);
  UnregisterClassA("Quillon Viewer", wc.hInstance);
}

struct Found {
  DWORD process;
  HWND window;
};

BOOL CALLBACK FindMain(HWND window, LPARAM data) {
  auto *found = reinterpret_cast<Found *>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char cls[64] = "";
  GetClassNameA(window, cls, sizeof cls);
  if (process == found->process && IsWindowVisible(window) && !GetWindow(window, GW_OWNER) &&
      lstrcmpA(cls, "Quillon Viewer") != 0) {
    found->window = window;
    return FALSE;
  }
  return TRUE;
}

HWND gHelloAnswer = nullptr;
UINT gResponse = 0;
LRESULT CALLBACK HelloProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != 0 && message == gResponse) {
    gHelloAnswer = reinterpret_cast<HWND>(wParam);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

std::string SettingsPath() {
  char folder[MAX_PATH] = "";
  GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\QUILTESS.INI";
}

std::string ReadKey(const char *key) {
  char value[64] = "";
  GetPrivateProfileStringA("OrvaneViewer", key, "(missing)", value, sizeof value, SettingsPath().c_str());
  return value;
}

TEST(ProgramEntry, StartsAnswersHelloKeepsItsSettingsAndShutsDownWithoutLeaks) {
  if (!HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  const std::string settings = SettingsPath();
  DeleteFileA(settings.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "CustomColor3", "123", settings.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "CustomColor4", "", settings.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "MaxDoc", "0", settings.c_str());
  WritePrivateProfileStringA("OrvaneViewer", "PrintToFile", "1", settings.c_str());

  char temp[MAX_PATH] = "";
  GetTempPathA(MAX_PATH, temp);
  const std::string report = std::string(temp) + "qs_program_memory.txt";
  DeleteFileA(report.c_str());
  SetEnvironmentVariableA("QS_MEMORY_ACCOUNT", report.c_str());
  PROCESS_INFORMATION pi = Start("");
  SetEnvironmentVariableA("QS_MEMORY_ACCOUNT", nullptr);
  ASSERT_NE(pi.hProcess, nullptr);

  Found found{pi.dwProcessId, nullptr};
  for (int i = 0; i < 600 && !found.window; i++) {
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
    Pump(50);
    EnumWindows(FindMain, reinterpret_cast<LPARAM>(&found));
  }
  ASSERT_NE(found.window, nullptr) << "the main window never showed";
  EXPECT_NE(FindWindowA("Quillon Viewer", nullptr), nullptr);

  // Hello: the answer carries the main window, whole.
  gResponse = RegisterWindowMessageA("OrvaneQuillonResponseHello");
  WNDCLASSA wc{};
  wc.lpfnWndProc = HelloProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QsHelloAsker";
  RegisterClassA(&wc);
  HWND asker =
      CreateWindowExA(0, "QsHelloAsker", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(found.window, RegisterWindowMessageA("OrvaneQuillonQueryHello"), reinterpret_cast<WPARAM>(asker),
                      0, SMTO_NORMAL, 10000, &ignored);
  EXPECT_EQ(gHelloAnswer, found.window);
  // A query naming no window is answered by nobody and harms nothing.
  SendMessageTimeoutA(found.window, RegisterWindowMessageA("OrvaneQuillonQueryHello"), 0x1234, 0, SMTO_NORMAL, 10000,
                      &ignored);
  DestroyWindow(asker);
  UnregisterClassA("QsHelloAsker", wc.hInstance);

  // The close-once message from another program closes nothing.
  PostMessageA(found.window, WM_USER + 15, 0, 0);
  Pump(500);
  EXPECT_TRUE(IsWindow(found.window));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  PostMessageA(found.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitPumping(pi.hProcess, 60000), 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr);

  // The settings went back as they were read.
  EXPECT_EQ(ReadKey("CustomColor3"), "123");
  EXPECT_EQ(ReadKey("CustomColor4"), "16777215");
  EXPECT_EQ(ReadKey("CustomColor0"), "16777215");
  EXPECT_EQ(ReadKey("MaxDoc"), "0");
  EXPECT_EQ(ReadKey("PrintToFile"), "1");

  std::ifstream in(report);
  std::string line;
  ASSERT_TRUE(std::getline(in, line)) << "no memory report";
  long before = -1, after = -1;
  ASSERT_EQ(std::sscanf(line.c_str(), "blocks before %ld after %ld", &before, &after), 2) << line;
  EXPECT_GT(before, 0);
  EXPECT_LE(after, before) << line;
  DeleteFileA(report.c_str());
  DeleteFileA(settings.c_str());
}

}  // namespace

#endif
