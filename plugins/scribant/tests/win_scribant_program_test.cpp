// The program with scribant32 (and no pagecraft32) in its plug-in folder:
// it loads the plug-in, the Document menu starts with "Recogni&ze Pages..."
// and choosing it by the keyboard shows message 33; the preferences item
// opens the preferences dialog, whose OK writes the settings file.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "qs_test_folder.h"
#include "scb_pages_util.h"
#include "win_test_util.h"

namespace {

// The text of the window's children, one after the other.
std::string ChildText(HWND window) {
  std::string all;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        char text[512] = "";
        GetWindowTextA(child, text, sizeof text);
        *reinterpret_cast<std::string *>(data) += std::string(text) + "\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

void Key(BYTE vk, bool up) { keybd_event(vk, 0, up ? KEYEVENTF_KEYUP : 0, 0); }

TEST(ScribantProgram, LoadsAndTheCommandSaysPageCraftIsMissing) {
  if (!shelltest::HaveDisplay()) GTEST_SKIP();
  qstest::TempFolder temp{"scribantprogram"};
  ASSERT_NO_FATAL_FAILURE(shelltest::LayOutBuiltProgram(shelltest::ExeFolder() + SCRIBANT_BUILD_FOLDER + "\\",
                                                        temp.dir(), {"scribant32.qpi"}));
  const std::string doc = temp.Path("scan.pdf");
  ASSERT_TRUE(scbtest::WriteFile(
      doc, scbtest::Page("q 72 0 0 72 0 0 cm /Im0 Do Q",
                         {{"/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(4, 0)}})));

  shelltest::ProgramRun program;
  ASSERT_NO_FATAL_FAILURE(program.Start(temp.dir(), "\"" + doc + "\""));
  const HWND main = program.main;

  // Alt+D opens the Document menu; Z is its first item's key.
  HWND alert = nullptr;
  for (int attempt = 0; attempt < 3 && !alert; ++attempt) {
    Sleep(1000);  // the document window opens after the main window
    SetForegroundWindow(main);
    Key(VK_MENU, false);
    Key('D', false);
    Key('D', true);
    Key(VK_MENU, true);
    Sleep(300);
    Key('Z', false);
    Key('Z', true);
    for (int i = 0; i < 50 && !alert; ++i) {
      alert = shelltest::WindowOf(program.pi.dwProcessId, [&](HWND w) {
        return w != main && IsWindowVisible(w) && ChildText(w).find("PAGECRAFT") != std::string::npos;
      });
      if (!alert) Sleep(100);
    }
    if (!alert) {
      Key(VK_ESCAPE, false);
      Key(VK_ESCAPE, true);
    }
  }
  ASSERT_NE(alert, nullptr) << "no message 33";
  EXPECT_NE(ChildText(alert).find("The PAGECRAFT plugin is either missing or of an incompatible version. Unable to "
                                  "continue."),
            std::string::npos)
      << ChildText(alert);
  PostMessageA(alert, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 50 && IsWindow(alert); ++i) Sleep(100);

  // File, P&references, Scrib&ant...: the preferences dialog; "Downsample
  // Images" unticked and OK write 2 under "imgQual" of skr_pi.ini.
  char windows[MAX_PATH] = "";
  GetWindowsDirectoryA(windows, MAX_PATH);
  const std::string ini = std::string(windows) + "\\skr_pi.ini";
  DeleteFileA(ini.c_str());
  HWND prefs = nullptr;
  for (int attempt = 0; attempt < 3 && !prefs; ++attempt) {
    SetForegroundWindow(main);
    Sleep(300);
    Key(VK_MENU, false);
    Key('F', false);
    Key('F', true);
    Key(VK_MENU, true);
    Sleep(300);
    Key('R', false);
    Key('R', true);
    Sleep(300);
    Key('A', false);
    Key('A', true);
    for (int i = 0; i < 50 && !prefs; ++i) {
      prefs = FindWindowA(nullptr, "Quillon Scribant Plug-in Preferences");
      if (!prefs) Sleep(100);
    }
    if (!prefs)
      for (int i = 0; i < 3; ++i) {
        Key(VK_ESCAPE, false);
        Key(VK_ESCAPE, true);
      }
  }
  ASSERT_NE(prefs, nullptr) << "no preferences dialog";
  char folder[MAX_PATH] = "";
  GetDlgItemTextA(prefs, 1005, folder, sizeof folder);
  EXPECT_STREQ(folder, "c:\\temp");
  EXPECT_EQ(SendDlgItemMessageA(prefs, 1001, CB_GETCOUNT, 0, 0), 8);
  EXPECT_EQ(SendDlgItemMessageA(prefs, 1001, CB_GETCURSEL, 0, 0), 1);
  SendMessageA(GetDlgItem(prefs, 1006), BM_CLICK, 0, 0);
  SendMessageA(GetDlgItem(prefs, IDOK), BM_CLICK, 0, 0);
  for (int i = 0; i < 50 && IsWindow(prefs); ++i) Sleep(100);
  char value[32] = "";
  GetPrivateProfileStringA("Run-Settings", "imgQual", "", value, sizeof value, ini.c_str());
  EXPECT_STREQ(value, "2");
  DeleteFileA(ini.c_str());
  EXPECT_EQ(program.Close(), 0);
}

}  // namespace

#endif
