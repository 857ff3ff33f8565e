// The program with glossen32: the about box opened
// from Help > About Extensions by the keyboard and switched between its
// pages, with the 3-D controls library absent, whole or lacking a
// procedure; without pagecraft32 the plug-in is unloaded with the
// program's message.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "qs_test_folder.h"
#include "win_test_util.h"

namespace {

void Key(BYTE vk, bool up) { keybd_event(vk, 0, up ? KEYEVENTF_KEYUP : 0, 0); }
void Press(BYTE vk) {
  Key(vk, false);
  Key(vk, true);
}
void AltPress(BYTE vk) {
  Key(VK_MENU, false);
  Press(vk);
  Key(VK_MENU, true);
}

std::string TextOf(HWND w) {
  char text[512] = "";
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// A shown top-level window of the process with that title, waited for.
HWND WaitForWindow(DWORD process, const std::function<bool(HWND)> &pick, int tenths = 300) {
  for (int i = 0; i < tenths; ++i) {
    if (HWND w = shelltest::WindowOf(process, [&](HWND w) { return IsWindowVisible(w) && pick(w); })) return w;
    Sleep(100);
  }
  return nullptr;
}

bool WaitShown(HWND dialog, int id, bool shown) {
  for (int i = 0; i < 100; ++i) {
    if ((IsWindowVisible(GetDlgItem(dialog, id)) != 0) == shown) return true;
    Sleep(50);
  }
  return false;
}

// Waits until the process shows that many popup menus (a menu opened, a
// submenu opened).
bool WaitMenus(DWORD process, int count) {
  for (int i = 0; i < 200; ++i) {
    int shown = 0;
    shelltest::WindowOf(process, [&](HWND w) {
      if (IsWindowVisible(w) && shelltest::ClassIs(w, "#32768")) ++shown;
      return false;
    });
    if (shown >= count) return true;
    Sleep(50);
  }
  return false;
}

bool HasModule(DWORD process, const char *name) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
  if (snap == INVALID_HANDLE_VALUE) return false;
  MODULEENTRY32 m;
  m.dwSize = sizeof m;
  bool found = false;
  for (BOOL more = Module32First(snap, &m); more && !found; more = Module32Next(snap, &m))
    found = lstrcmpiA(m.szModule, name) == 0;
  CloseHandle(snap);
  return found;
}

class GlossenUI : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!shelltest::HaveDisplay()) GTEST_SKIP();
  }
  void LayOut(std::initializer_list<const char *> plugIns) {
    ASSERT_NO_FATAL_FAILURE(
        shelltest::LayOutBuiltProgram(shelltest::ExeFolder() + GLOSSEN_BUILD_FOLDER + "\\", temp.dir(), plugIns));
  }
  qstest::TempFolder temp{"glossenui"};
  shelltest::ProgramRun program;
};

// The stand-in of the 3-D controls library beside the program: none, whole
// or lacking a procedure. The about box opens on its about page, Alt+C and Alt+A switch, Enter presses OK.
TEST_P(GlossenUI, AboutBoxFromTheHelpMenu) {
  const std::string library = GetParam();
  ASSERT_NO_FATAL_FAILURE(LayOut({"pagecraft32.qpi", "glossen32.qpi"}));
  // A language no block has: the first block's strings.
  if (library.empty()) temp.Write("plug_ins\\Glossen.INI", "[General]\r\nLanguage=XYZ\r\n");
  if (!library.empty()) {
    ASSERT_TRUE(CopyFileA((shelltest::ExeFolder() + library).c_str(), (temp.dir() + "\\CTL3DV2.DLL").c_str(), FALSE));
  }
  ASSERT_NO_FATAL_FAILURE(program.Start(temp.dir()));

  SetForegroundWindow(program.main);
  for (int i = 0; i < 100 && GetForegroundWindow() != program.main; ++i) Sleep(50);
  AltPress('H');
  ASSERT_TRUE(WaitMenus(program.pi.dwProcessId, 1)) << "the Help menu did not open";
  Press('X');
  ASSERT_TRUE(WaitMenus(program.pi.dwProcessId, 2)) << "About Extensions did not open";
  Press('G');
  HWND about = WaitForWindow(program.pi.dwProcessId, [](HWND w) { return TextOf(w) == "About Quillon Glossen"; });
  ASSERT_NE(about, nullptr) << "the about box never showed";
  EXPECT_EQ(TextOf(GetDlgItem(about, 114)), "Glossen Version 1.0");
  EXPECT_TRUE(WaitShown(about, 1050, true));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, 1060)));
  EXPECT_EQ(GetPropA(about, "Ctl3dSubclassed") != nullptr, library == "ctl3dv2_whole.dll")
      << "the 3-D controls are used only when the library has all four procedures";

  AltPress('C');
  EXPECT_TRUE(WaitShown(about, 1060, true)) << "Alt+C did not show the credits";
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, 1050)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(about, 120)));
  AltPress('A');
  EXPECT_TRUE(WaitShown(about, 1050, true)) << "Alt+A did not show the about page";
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, 1060)));

  Press(VK_RETURN);
  for (int i = 0; i < 100 && IsWindow(about); ++i) Sleep(50);
  EXPECT_FALSE(IsWindow(about)) << "OK did not close the box";
  EXPECT_EQ(program.Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ctl3d, GlossenUI, ::testing::Values("", "ctl3dv2_whole.dll", "ctl3dv2_partial.dll"));

// Without pagecraft32's tables the import fails: the program says so and
// runs on without the plug-in's items.
TEST(GlossenUIAlone, WithoutPageCraftThePlugInIsUnloadedWithAMessage) {
  if (!shelltest::HaveDisplay()) GTEST_SKIP();
  qstest::TempFolder temp{"glossenalone"};
  ASSERT_NO_FATAL_FAILURE(shelltest::LayOutBuiltProgram(shelltest::ExeFolder() + GLOSSEN_BUILD_FOLDER + "\\",
                                                        temp.dir(), {"glossen32.qpi"}));
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  PROCESS_INFORMATION pi = shelltest::StartProgram(temp.dir() + "\\quiltess32.exe");
  ASSERT_NE(pi.hProcess, nullptr);
  std::string message;
  HWND alert = WaitForWindow(pi.dwProcessId, [&](HWND w) {
    HWND child = nullptr;
    while ((child = FindWindowExA(w, child, "Static", nullptr)))
      if (TextOf(child).find("failed and was unloaded") != std::string::npos) {
        message = TextOf(child);
        return true;
      }
    return false;
  });
  ASSERT_NE(alert, nullptr) << "no message said the plug-in was unloaded";
  EXPECT_NE(message.find("glossen32"), std::string::npos) << message;
  SetForegroundWindow(alert);
  Sleep(200);
  Press(VK_RETURN);
  HWND main = nullptr;
  for (int i = 0; i < 300 && !main; ++i) {
    main = shelltest::MainWindowOf(pi.dwProcessId);
    if (!main) Sleep(100);
  }
  ASSERT_NE(main, nullptr) << "the program did not go on";
  EXPECT_FALSE(HasModule(pi.dwProcessId, "glossen32.qpi"));
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(shelltest::WaitPumping(pi.hProcess, 60000), 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  shelltest::ForgetProgramSettings();
}

}  // namespace

#endif
