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

// Walks a snapshot of the process's loaded modules and compares file names without regard to case.
// False can also mean that the snapshot could not be taken.
bool HasModule(DWORD process, const char *name) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
  if (snap == INVALID_HANDLE_VALUE) return false;
  MODULEENTRY32 m;
  // Module32First fails unless dwSize is set beforehand.
  m.dwSize = sizeof m;
  bool found = false;
  for (BOOL more = Module32First(snap, &m); more && !found; more = Module32Next(snap, &m))
    found = lstrcmpiA(m.szModule, name) == 0;
  CloseHandle(snap);
  return found;
}

TEST(GlossenProgram, StartsWithGlossenLoadedAndEndsCleanly) {
  if (!shelltest::HaveDisplay()) return;
  qstest::TempFolder temp{"glossenprogram"};
  // A fatal failure inside a helper only returns from that helper; the wrapper ends the test here
  // too.
  ASSERT_NO_FATAL_FAILURE(shelltest::LayOutBuiltProgram(shelltest::ExeFolder() + GLOSSEN_BUILD_FOLDER + "\\",
                                                        temp.dir(), {"pagecraft32.qpi", "glossen32.qpi"}));
  shelltest::ProgramRun program;
  ASSERT_NO_FATAL_FAILURE(program.Start(temp.dir()));
  // Both modules are looked up before Close, since the snapshot needs the process still running.
  EXPECT_TRUE(HasModule(program.pi.dwProcessId, "glossen32.qpi"));
  EXPECT_TRUE(HasModule(program.pi.dwProcessId, "pagecraft32.qpi"));
  EXPECT_EQ(program.Close(), 0);
}

}  // namespace

#endif
