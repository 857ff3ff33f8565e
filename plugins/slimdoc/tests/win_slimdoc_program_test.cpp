// The program with slimdoc32 in its plug-in folder: "Batch Optimize..."
// chosen from the File menu by the keyboard, run on a folder through the
// chooser and the progress dialog; Stop, by its button and by Esc; a
// document open in a window is left alone; the about box opened from the
// Help menu, switched and closed by the user.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qs_test_folder.h"
#include "sd_batch.h"
#include "sd_test_host.h"
#include "win_test_util.h"

namespace {

// A PDF of `pages` pages, each drawing its own copy of one picture.
std::string Copies(int pages) {
  std::string picture;
  for (int i = 0; i < 3 * 32 * 32; ++i) picture += (char)(i * 7);
  std::vector<sdtest::PageSpec> specs;
  for (int i = 0; i < pages; ++i)
    specs.push_back({std::to_string(4 + pages + 2 * i) + " 0 R",
                     "<< /XObject << /Im " + std::to_string(3 + pages + 2 * i) + " 0 R >> >>"});
  std::vector<std::string> objects = sdtest::PageTree(specs);
  for (int i = 0; i < pages; ++i) {
    objects.push_back(sdtest::StreamObject(
        "/Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8", picture));
    objects.push_back(sdtest::StreamObject("", "q 100 0 0 100 50 50 cm /Im Do Q"));
  }
  return sdtest::MakePdf(objects);
}

class SlimDocProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!shelltest::HaveDisplay()) GTEST_SKIP();
    ASSERT_NO_FATAL_FAILURE(shelltest::LayOutBuiltProgram(shelltest::ExeFolder() + SLIMDOC_BUILD_FOLDER + "\\",
                                                          temp.dir(), {"slimdoc32.qpi"}));
    ASSERT_TRUE(CreateDirectoryA(temp.Path("docs").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(temp.Path("docs\\sub").c_str(), nullptr));
    docs = temp.Path("docs");
  }
  void TearDown() override { EXPECT_EQ(program.Close(), 0); }

  // Starts the program in the documents' folder, with its arguments.
  void Start(const std::string &arguments = "") {
    ASSERT_NO_FATAL_FAILURE(program.Start(temp.dir(), arguments, docs));
    main = program.main;
  }

  // A shown top-level window of the program with that title, waited for.
  HWND WaitForWindow(const char *title, int tenths = 300) {
    for (int i = 0; i < tenths; ++i) {
      HWND w = shelltest::WindowOf(program.pi.dwProcessId, [&](HWND w) {
        char text[256] = "";
        GetWindowTextA(w, text, sizeof text);
        return IsWindowVisible(w) && lstrcmpA(text, title) == 0;
      });
      if (w) return w;
      Sleep(100);
    }
    return nullptr;
  }

  static void Key(BYTE vk, bool up) { keybd_event(vk, 0, up ? KEYEVENTF_KEYUP : 0, 0); }
  static void Press(BYTE vk) {
    Key(vk, false);
    Key(vk, true);
  }
  static void AltPress(BYTE vk) {
    Key(VK_MENU, false);
    Press(vk);
    Key(VK_MENU, true);
  }

  // Chooses "Batch Optimi&ze..." from the File menu by the keyboard, as a
  // user does: Alt+F, then Z.
  void ChooseBatchItem() {
    SetForegroundWindow(main);
    Sleep(200);
    AltPress('F');
    Sleep(500);
    Press('Z');
  }

  // Waits for a control's shown state; whether it came.
  static bool WaitShown(HWND dialog, int id, bool shown) {
    for (int i = 0; i < 100; ++i) {
      if ((IsWindowVisible(GetDlgItem(dialog, id)) != 0) == shown) return true;
      Sleep(50);
    }
    return false;
  }

  // Chooses the documents' folder (sub-folders on or off) and waits for the
  // batch to end; the progress dialog's last text.
  // Stop is pressed at the first file shown, with the mouse's message or,
  // when byEsc, with the Esc key as a user gives it to the dialog.
  std::string RunBatch(bool subFolders, bool stopAtFirst = false, std::string *stoppedAt = nullptr,
                       bool byEsc = false) {
    ChooseBatchItem();
    HWND chooser = WaitForWindow("Select Folder To Optimize");
    EXPECT_NE(chooser, nullptr);
    if (!chooser) return "";
    if (!subFolders) SendMessageA(GetDlgItem(chooser, 507), BM_CLICK, 0, 0);
    PostMessageA(GetDlgItem(chooser, IDOK), BM_CLICK, 0, 0);
    HWND progress = WaitForWindow("Batch Optimize Progress");
    EXPECT_NE(progress, nullptr);
    if (!progress) return "";
    char text[1025] = "";
    for (int i = 0; i < 1200 && IsWindowVisible(progress); ++i) {
      if (stopAtFirst) {
        GetDlgItemTextA(progress, 1192, text, sizeof text);
        if (std::string(text).find("(file ") != std::string::npos) {
          *stoppedAt = text;
          if (byEsc) {
            SetForegroundWindow(progress);
            Press(VK_ESCAPE);
          } else {
            PostMessageA(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
          }
          stopAtFirst = false;
        }
      }
      Sleep(50);
    }
    EXPECT_FALSE(IsWindowVisible(progress)) << "the batch never ended";
    GetDlgItemTextA(progress, 1192, text, sizeof text);
    return text;
  }

  bool Changed(const std::string &name, const std::string &was) { return temp.Read("docs\\" + name) != was; }

  qstest::TempFolder temp{"slimdocprogram"};
  std::string docs;
  shelltest::ProgramRun program;
  HWND main = nullptr;
};

TEST_F(SlimDocProgram, BatchOptimizesThePdfFilesOfAFolderAndCountsThem) {
  const std::string pdf = Copies(3);
  for (const char *name : {"a.pdf", "b.PDF", "c.txt", "sub\\d.pdf"}) temp.Write(std::string("docs\\") + name, pdf);
  ASSERT_NO_FATAL_FAILURE(Start());

  // Sub-folders on: three files, the last shown in 41 characters.
  const std::string last = RunBatch(true);
  const std::string shown = SDBatchDisplayPath(docs + "\\sub\\d.pdf", '\\');
  EXPECT_GT(docs.size() + 10, 41u);
  EXPECT_EQ(shown.size(), 41u);
  EXPECT_EQ(last, "Optimizing " + shown + " (file 3 of 3).");
  for (const char *name : {"a.pdf", "b.PDF", "sub\\d.pdf"}) EXPECT_TRUE(Changed(name, pdf)) << name;
  EXPECT_FALSE(Changed("c.txt", pdf));

  // Sub-folders off: two.
  for (const char *name : {"a.pdf", "b.PDF", "sub\\d.pdf"}) temp.Write(std::string("docs\\") + name, pdf);
  EXPECT_NE(RunBatch(false).find("(file 2 of 2)."), std::string::npos);
  EXPECT_FALSE(Changed("sub\\d.pdf", pdf));
}

// Stop by its button, then by Esc: the dialog is a window of the viewer,
// whose message loop gives it the dialog keys.
TEST_F(SlimDocProgram, StopEndsTheBatchAfterTheCurrentFile) {
  const std::string pdf = Copies(600);
  const int files = 8;
  ASSERT_NO_FATAL_FAILURE(Start());
  for (bool byEsc : {false, true}) {
    SCOPED_TRACE(byEsc ? "Esc" : "Stop button");
    for (int i = 0; i < files; ++i) temp.Write("docs\\f" + std::to_string(i) + ".pdf", pdf);
    std::string stoppedAt;
    EXPECT_EQ(RunBatch(true, true, &stoppedAt, byEsc), "Cancelling request...");
    const size_t at = stoppedAt.find("(file ");
    ASSERT_NE(at, std::string::npos) << stoppedAt;
    const int current = std::atoi(stoppedAt.c_str() + at + 6);
    int changed = 0;
    for (int i = 0; i < files; ++i) changed += Changed("f" + std::to_string(i) + ".pdf", pdf) ? 1 : 0;
    // The file being optimized when Stop was pressed is finished; no other
    // starts after it (one more may have begun before the press arrived).
    EXPECT_GE(changed, current);
    EXPECT_LE(changed, current + 1);
    EXPECT_LT(changed, files);
  }
}

TEST_F(SlimDocProgram, ADocumentOpenInAWindowIsSkippedWithANote) {
  const std::string pdf = Copies(3);
  for (const char *name : {"a.pdf", "b.PDF"}) temp.Write(std::string("docs\\") + name, pdf);
  ASSERT_NO_FATAL_FAILURE(Start("\"" + docs + "\\a.pdf\""));
  ChooseBatchItem();
  HWND chooser = WaitForWindow("Select Folder To Optimize");
  ASSERT_NE(chooser, nullptr);
  PostMessageA(GetDlgItem(chooser, IDOK), BM_CLICK, 0, 0);
  // The note: a message box of the program naming the file and the reason.
  std::string note;
  for (int i = 0; i < 300 && note.empty(); ++i) {
    HWND box = shelltest::WindowOf(program.pi.dwProcessId,
                                   [](HWND w) { return IsWindowVisible(w) && shelltest::ClassIs(w, "#32770"); });
    if (box) {
      EnumChildWindows(
          box,
          [](HWND child, LPARAM data) -> BOOL {
            char text[1025] = "";
            GetWindowTextA(child, text, sizeof text);
            if (std::string(text).find("Could not optimize") != std::string::npos) {
              *reinterpret_cast<std::string *>(data) = text;
              return FALSE;
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&note));
      if (!note.empty()) PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    Sleep(100);
  }
  EXPECT_EQ(note, "Could not optimize " + docs + "\\a.pdf. Reason: Document is open in Quillon viewer.");
  HWND progress = WaitForWindow("Batch Optimize Progress", 10);
  for (int i = 0; i < 600 && progress && IsWindowVisible(progress); ++i) Sleep(50);
  EXPECT_FALSE(Changed("a.pdf", pdf));
  EXPECT_TRUE(Changed("b.PDF", pdf));
}

// Help > About Extensions > Quillon Optimizer... by the keyboard: the box
// shows the legal view, Alt+C and Alt+L switch views, a click on OK closes
// it.
TEST_F(SlimDocProgram, AboutBoxOpensFromItsItemAndClosesWithItsButtons) {
  ASSERT_NO_FATAL_FAILURE(Start());
  SetForegroundWindow(main);
  Sleep(200);
  AltPress('H');
  Sleep(300);
  Press('X');
  Sleep(300);
  Press('O');
  HWND about = WaitForWindow("About Optimizer");
  ASSERT_NE(about, nullptr);
  char text[256] = "";
  GetDlgItemTextA(about, 1251, text, sizeof text);
  EXPECT_STREQ(text, "Optimizer Plug-In Version 2.0");
  EXPECT_TRUE(WaitShown(about, 1253, true));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, 1022)));

  AltPress('C');
  EXPECT_TRUE(WaitShown(about, 1022, true)) << "Alt+C did not show the credits";
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, 1253)));
  GetDlgItemTextA(about, 502, text, sizeof text);
  EXPECT_STREQ(text, "&Legal");
  AltPress('L');
  EXPECT_TRUE(WaitShown(about, 1253, true)) << "Alt+L did not show the legal text";
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, 1022)));

  RECT ok;
  ASSERT_TRUE(GetWindowRect(GetDlgItem(about, IDCANCEL), &ok));
  SetCursorPos((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
  mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
  mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
  for (int i = 0; i < 100 && IsWindow(about); ++i) Sleep(50);
  EXPECT_FALSE(IsWindow(about)) << "OK did not close the box";
}

}  // namespace

#endif
