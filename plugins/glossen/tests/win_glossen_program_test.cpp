// The program with pagecraft32 and glossen32 in its plug-in folder: it
// starts to its main window with glossen32 loaded, and ends cleanly.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <string>

#include "qs_test_folder.h"
#include "win_test_util.h"

namespace {

std::string ExeFolder() {
  char path[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.find_last_of('\\') + 1);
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

TEST(GlossenProgram, StartsWithGlossenLoadedAndEndsCleanly) {
  if (!shelltest::HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  qstest::TempFolder temp{"glossenprogram"};
  const std::string built = ExeFolder() + GLOSSEN_BUILD_FOLDER;
  for (const char *file : {"quiltess32.exe", "qvlang.dll", "qvheap.dll", "qvpsdrv.dll"})
    ASSERT_TRUE(CopyFileA((built + "shell\\" + file).c_str(), temp.Path(file).c_str(), FALSE)) << file;
  ASSERT_TRUE(CreateDirectoryA(temp.Path("plug_ins").c_str(), nullptr));
  for (const char *file : {"pagecraft32.qpi", "glossen32.qpi"})
    ASSERT_TRUE(
        CopyFileA((built + "plug_ins\\" + file).c_str(), temp.Path(std::string("plug_ins\\") + file).c_str(), FALSE))
        << file;
  PROCESS_INFORMATION pi = shelltest::StartProgram(temp.Path("quiltess32.exe"));
  ASSERT_NE(pi.hProcess, nullptr);
  HWND main = nullptr;
  for (int i = 0; i < 600 && !main; i++) {
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    main = shelltest::MainWindowOf(pi.dwProcessId);
  }
  EXPECT_NE(main, nullptr) << "the main window never showed";
  EXPECT_TRUE(HasModule(pi.dwProcessId, "glossen32.qpi"));
  EXPECT_TRUE(HasModule(pi.dwProcessId, "pagecraft32.qpi"));
  if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(shelltest::WaitPumping(pi.hProcess, 60000), 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  char settings[MAX_PATH] = "";
  GetWindowsDirectoryA(settings, MAX_PATH);
  DeleteFileA((std::string(settings) + "\\QUILTESS.INI").c_str());
}

}  // namespace

#endif
