// The program with slimdoc32 in its plug-in folder: "Batch Optimize..."
// chosen from the File menu by the keyboard, run on a folder through the
// chooser and the progress dialog; Stop; a document open in a window is
// left alone.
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

// The build's folder, from the test program's.
std::string BuildFolder() {
  char path[MAX_PATH] = "";
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string folder(path, n);
  return folder.substr(0, folder.find_last_of('\\') + 1) + SLIMDOC_BUILD_FOLDER + "\\";
}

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
    ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
    const std::string built = BuildFolder();
    for (const char *file : {"quiltess32.exe", "qvlang.dll", "qvheap.dll", "qvpsdrv.dll"})
      ASSERT_TRUE(CopyFileA((built + "shell\\" + file).c_str(), temp.Path(file).c_str(), FALSE)) << file;
    ASSERT_TRUE(CreateDirectoryA(temp.Path("plug_ins").c_str(), nullptr));
    ASSERT_TRUE(
        CopyFileA((built + "plug_ins\\slimdoc32.qpi").c_str(), temp.Path("plug_ins\\slimdoc32.qpi").c_str(), FALSE));
    ASSERT_TRUE(CreateDirectoryA(temp.Path("docs").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(temp.Path("docs\\sub").c_str(), nullptr));
    docs = temp.Path("docs");
  }
  void TearDown() override {
    if (pi.hProcess) {
      if (main) PostMessageA(main, WM_CLOSE, 0, 0);
      EXPECT_EQ(shelltest::WaitPumping(pi.hProcess, 60000), 0);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    char settings[MAX_PATH] = "";
    GetWindowsDirectoryA(settings, MAX_PATH);
    DeleteFileA((std::string(settings) + "\\QUILTESS.INI").c_str());
  }

  // Starts the program in the documents' folder, with its arguments.
  void Start(const std::string &arguments = "") {
    std::string line = "\"" + temp.Path("quiltess32.exe") + "\" " + arguments;
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, docs.c_str(), &si, &pi));
    for (int i = 0; i < 600 && !main; i++) {
      if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
      main = shelltest::MainWindowOf(pi.dwProcessId);
    }
    ASSERT_NE(main, nullptr) << "the main window never showed";
  }

  // A shown top-level window of the program with that title, waited for.
  HWND WaitForWindow(const char *title, int tenths = 300) {
    for (int i = 0; i < tenths; ++i) {
      HWND w = shelltest::WindowOf(pi.dwProcessId, [&](HWND w) {
        char text[256] = "";
        GetWindowTextA(w, text, sizeof text);
        return IsWindowVisible(w) && lstrcmpA(text, title) == 0;
      });
      if (w) return w;
      Sleep(100);
    }
    return nullptr;
  }

  // Chooses "Batch Optimi&ze..." from the File menu by the keyboard, as a
  // user does: Alt+F, then Z.
  void ChooseBatchItem() {
    SetForegroundWindow(main);
    Sleep(200);
    auto key = [](BYTE vk, bool up) { keybd_event(vk, 0, up ? KEYEVENTF_KEYUP : 0, 0); };
    key(VK_MENU, false);
    key('F', false);
    key('F', true);
    key(VK_MENU, true);
    Sleep(500);
    key('Z', false);
    key('Z', true);
  }

  // Chooses the documents' folder (sub-folders on or off) and waits for the
  // batch to end; the progress dialog's last text.
  std::string RunBatch(bool subFolders, bool stopAtFirst = false, std::string *stoppedAt = nullptr) {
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
          PostMessageA(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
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
  PROCESS_INFORMATION pi{};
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

TEST_F(SlimDocProgram, StopEndsTheBatchAfterTheCurrentFile) {
  const std::string pdf = Copies(600);
  const int files = 8;
  for (int i = 0; i < files; ++i) temp.Write("docs\\f" + std::to_string(i) + ".pdf", pdf);
  ASSERT_NO_FATAL_FAILURE(Start());
  std::string stoppedAt;
  EXPECT_EQ(RunBatch(true, true, &stoppedAt), "Cancelling request...");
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
    HWND box = shelltest::WindowOf(pi.dwProcessId,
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

}  // namespace

#endif
