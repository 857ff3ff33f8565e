// The program with pagecraft32 in its plug-in folder: it loads it, and a
// plug-in beside it gets pagecraft32's tables; raises cross between the
// plug-ins' code and the program's handler frames both ways.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "qs_test_folder.h"
#include "win_test_util.h"

namespace {

std::string ExeFolder() {
  char path[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(PageCraftProgram, LoadsPageCraftAndAPlugInTakesItsTables) {
  if (!shelltest::HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  qstest::TempFolder temp{"pagecraftprogram"};
  for (const char *file : {"quiltess32.exe", "qvlang.dll", "qvheap.dll", "qvpsdrv.dll"})
    ASSERT_TRUE(CopyFileA((ExeFolder() + file).c_str(), temp.Path(file).c_str(), FALSE)) << file;
  ASSERT_TRUE(CreateDirectoryA(temp.Path("plug_ins").c_str(), nullptr));
  const std::string built = ExeFolder() + PAGECRAFT_BUILD_FOLDER;
  ASSERT_TRUE(CopyFileA((built + "\\plug_ins\\pagecraft32.qpi").c_str(), temp.Path("plug_ins\\pagecraft32.qpi").c_str(),
                        FALSE));
  ASSERT_TRUE(
      CopyFileA((built + "\\plug_ins_test\\pcclient.qpi").c_str(), temp.Path("plug_ins\\pcclient.qpi").c_str(), FALSE));
  const std::string report = temp.Path("report.txt");

  SetEnvironmentVariableA("PAGECRAFT_CLIENT_REPORT", report.c_str());
  PROCESS_INFORMATION pi = shelltest::StartProgram(temp.Path("quiltess32.exe"));
  SetEnvironmentVariableA("PAGECRAFT_CLIENT_REPORT", nullptr);
  ASSERT_NE(pi.hProcess, nullptr);
  HWND main = nullptr;
  for (int i = 0; i < 600 && !main; i++) {
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    main = shelltest::MainWindowOf(pi.dwProcessId);
  }
  EXPECT_NE(main, nullptr) << "the main window never showed";
  if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(shelltest::WaitPumping(pi.hProcess, 60000), 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // The client's import found the three tables at their sizes, one table
  // for each of the versions served; its own frame caught the host's
  // refusal to replace a slot; its raise came back to the host's frame and
  // the host went on to its next notification procedure; then it was let go.
  EXPECT_EQ(
      Lines(qstest::ReadWholeFile(report)),
      (std::vector<std::string>{"tables read 65 write 53 write6 1 sysfont 8 sysfont0 1 read7 0", "replace 400b0006",
                                "content kind 0 elems 0 getelem 40000003", "raising", "went-on", "unloaded"}));
  char settings[MAX_PATH] = "";
  GetWindowsDirectoryA(settings, MAX_PATH);
  DeleteFileA((std::string(settings) + "\\QUILTESS.INI").c_str());
}

}  // namespace

#endif
