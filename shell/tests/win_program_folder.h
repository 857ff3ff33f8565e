// Shell tests under Windows that run the program from a folder of its own:
// the folder laid out with the program's files and chosen plug-ins, one run
// from start to its main window closed, and the report a plug-in wrote.
#ifndef WIN_PROGRAM_FOLDER_H
#define WIN_PROGRAM_FOLDER_H

#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "qs_test_folder.h"
#include "win_test_util.h"

namespace shelltest {

// The lines of text, each ended by a line feed.
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Lays out the program in temp with the plug-ins of `plugIns` (a built file,
// its name in the plug-in folder). Call through ASSERT_NO_FATAL_FAILURE.
inline void LayOutProgram(const qstest::TempFolder &temp,
                          std::initializer_list<std::pair<std::string, const char *>> plugIns) {
  for (const char *file : {"quiltess32.exe", "qvlang.dll", "qvheap.dll", "qvpsdrv.dll"})
    ASSERT_TRUE(CopyFileA((ExeFolder() + file).c_str(), temp.Path(file).c_str(), FALSE)) << file;
  ASSERT_TRUE(CreateDirectoryA(temp.Path("plug_ins").c_str(), nullptr));
  for (const auto &p : plugIns)
    ASSERT_TRUE(CopyFileA(p.first.c_str(), temp.Path((std::string("plug_ins\\") + p.second).c_str()).c_str(), FALSE))
        << p.first;
}

// Runs the program laid out in temp with the environment variable set to
// value, closes its main window once it shows and waits for it to end
// cleanly. Call through ASSERT_NO_FATAL_FAILURE.
inline void RunProgramOnce(const qstest::TempFolder &temp, const char *variable, const std::string &value) {
  SetEnvironmentVariableA(variable, value.c_str());
  PROCESS_INFORMATION pi = StartProgram(temp.Path("quiltess32.exe"));
  SetEnvironmentVariableA(variable, nullptr);
  ASSERT_NE(pi.hProcess, nullptr);
  HWND main = nullptr;
  for (int i = 0; i < 600 && !main; i++) {
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    main = MainWindowOf(pi.dwProcessId);
  }
  EXPECT_NE(main, nullptr) << "the main window never showed";
  if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitPumping(pi.hProcess, 60000), 0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace shelltest

#endif

#endif
