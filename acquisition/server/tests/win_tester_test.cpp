// tovikhost32's test window (/Tester): the scan dialog in the server's own
// names drives a scan of the test scanner through "Tovik.Application" and
// the acquisition library's stand-in, and shows itself again with the page
// files kept. Driven by the messages its controls send.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "plugin_kit.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

const std::string kHost = std::string("Z:") + TOVIKHOST_PATH;
// The program as installed: a copy in a folder of its own with the test
// device module beside it, which /RegServer lists for the acquisition
// library (the server finds its module only that way).
std::string gHost = kHost;

bool InstallHost(const qstest::TempFolder &folder) {
  gHost = folder.Path("tovikhost32.exe");
  return CopyFileA(kHost.c_str(), gHost.c_str(), FALSE) &&
         CopyFileA((std::string("Z:") + TESTGATE_PATH).c_str(), folder.Path("testgate.dll").c_str(), FALSE);
}
const std::string kPages = std::string("Z:") + TESTGATE_PAGES;

// Waits for a condition, looking every 50 ms; false after the time.
template <class F>
bool WaitFor(F ready, DWORD milliseconds) {
  for (DWORD start = GetTickCount();;) {
    if (ready()) return true;
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(50);
  }
}

// A top-level window of the process with that title (and that control).
HWND FindTop(DWORD process, const char *title, int control = 0) {
  struct Search {
    DWORD process;
    const char *title;
    int control;
    HWND found;
  } search{process, title, control, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto *s = reinterpret_cast<Search *>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        char text[64] = "";
        GetWindowTextA(window, text, sizeof text);
        if (owner != s->process || std::string(text) != s->title) return TRUE;
        if (s->control && !GetDlgItem(window, s->control)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A control's text (asked of the control: it is another process's).
std::string Text(HWND window) {
  char text[300] = "";
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

// The stand-in's page files in the temporary folder.
std::set<std::string> PageFiles() {
  char folder[MAX_PATH + 1] = "";
  GetTempPathA(sizeof folder, folder);
  std::set<std::string> found;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((std::string(folder) + "tvk*.pdf").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do found.insert(std::string(folder) + data.cFileName);
  while (FindNextFileA(find, &data));
  FindClose(find);
  return found;
}

void Click(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void Type(HWND edit, const char *keys) {
  for (const char *k = keys; *k; ++k)
    SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(*k)), 1);
}

bool RunHost(const char *arguments, PROCESS_INFORMATION *keep = nullptr) {
  std::string line = "\"" + gHost + "\" " + arguments;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  if (keep) {
    *keep = pi;
    return true;
  }
  bool done = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return done && code == 0;
}

TEST(TovikTester, ScansTheTestScannerAndKeepsThePageFiles) {
  ASSERT_TRUE(qstest::Require(!qstest::ReadWholeFile(kPages + "\\flower.pgm").empty(),
                              "the test scanner's pages (netpbm and LibreOffice's gallery picture)"));
  qstest::TempFolder installed("tovikinstall");
  ASSERT_TRUE(InstallHost(installed));
  ASSERT_TRUE(RunHost("/RegServer"));
  qstest::TempFolder folder("toviktester");
  const std::string page = "page " + kPages + "\\flower.pgm\n";
  const std::string script = folder.Write("script.txt", "device A\ndevice B\n" + page + page);
  // The server the window starts inherits the script through it.
  SetEnvironmentVariableA("TESTGATE_SCRIPT", script.c_str());
  PlugInRegSetString("Tovik", "Preferences", "1.0\\DefaultScanner32", "A");
  PlugInRegSetInt("Tovik", "Preferences", "1.0\\Type32", 1);
  PlugInRegSetString("Tovik", "Preferences", "1.0\\Path32", folder.dir().c_str());
  const std::set<std::string> before = PageFiles();

  PROCESS_INFORMATION tester{};
  ASSERT_TRUE(RunHost("/Tester", &tester));
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(dialog = FindTop(tester.dwProcessId, "Tovik")); }, 30000))
      << "the test window did not come";
  HWND name = GetDlgItem(dialog, 1009);
  EXPECT_EQ(Text(name), "NEW");
  EXPECT_EQ(Text(GetDlgItem(dialog, 1010)), folder.dir());
  EXPECT_EQ(Text(GetDlgItem(dialog, 1012)), "A");
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1005), BST_CHECKED) << "the stored type";

  // The Name field as a user types or pastes into it.
  struct Case {
    const char *text;
    bool pasted;
    const char *shown;
    DWORD caret;
  } cases[] = {
      {"a.b:c", false, "abc", 3},            // file-name separators go
      {"a*b", true, "a*b", 2},               // nothing to remove: the caret moves back
      {"ABCDEFGHIJ", false, "ABCDEFGH", 8},  // eight letters for a page
  };
  for (const Case &c : cases) {
    SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    if (c.pasted)
      SendMessageA(name, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(c.text));
    else
      Type(name, c.text);
    EXPECT_EQ(Text(name), c.shown) << c.text;
    DWORD start = 0, end = 0;
    SendMessageA(name, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, c.caret) << c.text;
  }
  // A stack cuts the name to six letters.
  SendMessageA(GetDlgItem(dialog, 1006), BM_CLICK, 0, 0);
  EXPECT_EQ(Text(name), "ABCDEF");

  // Any program can post the acknowledgement message: a pointer the window
  // never handed out is neither read nor freed.
  const UINT ack = RegisterWindowMessageA("Tovik:Ack:Message");
  for (LPARAM forged : {static_cast<LPARAM>(0x1000), static_cast<LPARAM>(0x7ff0dead0000)})
    ASSERT_TRUE(PostMessageA(dialog, ack, 0, forged));
  Sleep(500);
  DWORD_PTR answer = 0;
  ASSERT_NE(SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer), 0)
      << "the window no longer answers after forged acknowledgements";
  ASSERT_EQ(WaitForSingleObject(tester.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the window's program died";

  // Scan the stack of two; Done at the next-page prompt (titled with the device).
  Click(dialog, IDOK);
  HWND prompt = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        prompt = FindTop(tester.dwProcessId, "A", 1013);
        return prompt && IsWindowVisible(prompt) && GetDlgItem(prompt, 1013) &&
               IsWindowEnabled(GetDlgItem(prompt, IDCANCEL));
      },
      60000))
      << "no next-page prompt came";
  Click(prompt, IDCANCEL);
  std::vector<std::string> made;
  ASSERT_TRUE(WaitFor(
      [&] {
        made.clear();
        for (const std::string &f : PageFiles())
          if (!before.count(f)) made.push_back(f);
        return made.size() == 2 && IsWindowVisible(dialog) && IsWindowEnabled(dialog);
      },
      60000))
      << made.size() << " page files; the window shown: " << IsWindowVisible(dialog);
  for (const std::string &f : made) {
    const std::string bytes = qstest::ReadWholeFile(f);
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-") << f;
    EXPECT_NE(bytes.find("%%EOF", bytes.size() > 40 ? bytes.size() - 40 : 0), std::string::npos) << f;
    EXPECT_NE(bytes.find("/Image"), std::string::npos) << f;
  }
  EXPECT_EQ(PlugInRegGetInt("Tovik", "Preferences", "1.0\\Type32", 0), 4) << "the type scanned is kept";

  // Cancel ends the window and the program.
  Click(dialog, IDCANCEL);
  EXPECT_EQ(WaitForSingleObject(tester.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(tester.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(tester.hProcess);
  CloseHandle(tester.hThread);
  for (const std::string &f : made) DeleteFileA(f.c_str());
  RunHost("/UnregServer");
}

}  // namespace
#endif
