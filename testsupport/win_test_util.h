// Tests under Windows (the shell's and the plug-ins'): whether windows can
// be opened, starting the program and finding its windows, and a memory DC
// on a 32-bit top-down DIB section whose pixels the test reads and writes directly
// (0xRRGGBB).
#ifndef WIN_TEST_UTIL_H
#define WIN_TEST_UTIL_H

#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "qs_test_tools.h"

namespace shelltest {

// True with an X display for Wine's windows; otherwise the need is
// recorded in the running test (see qstest::Require).
inline bool HaveDisplay() {
  const char *d = std::getenv("DISPLAY");
  if (d != nullptr && *d != '\0') return true;
  return qstest::Require(false, "DISPLAY: cmake/wine-run --setup starts Xvfb for the tests that open windows");
}

// A file name in the user's temporary folder.
inline std::string TempPath(const char *name) {
  char folder[MAX_PATH + 1] = "";
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + name;
}

// The machine's name of a file (Wine's own conversion); empty without it.
inline std::string UnixPath(const std::string &path) {
  using Convert = char *(__cdecl *)(const WCHAR *);
  auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
  if (!convert) return std::string();
  std::wstring wide(path.begin(), path.end());
  char *name = convert(wide.c_str());
  if (!name) return std::string();
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// A whole file's bytes; empty when it cannot be read.
inline std::string ReadFileBytes(const std::string &path) {
  std::string text;
  if (FILE *in = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    std::fclose(in);
  }
  return text;
}

// Runs a program of the machine (Wine starts programs that are not its
// own directly, without a handle to wait on) with its output in a file
// that appears whole once the program has ended; answers that output.
inline std::string RunUnix(const std::string &command, const std::string &outputPath) {
  DeleteFileA(outputPath.c_str());
  const std::string target = UnixPath(outputPath);
  if (target.empty()) return std::string();
  std::string line = "/bin/sh -c \"" + command + " > " + target + ".part 2>&1; mv " + target + ".part " + target + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA("/bin/sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return std::string();
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  for (int i = 0; i < 600 && GetFileAttributesA(outputPath.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  return ReadFileBytes(outputPath);
}

// Starts the program at exe with the arguments (in workFolder when given);
// a null process when it could not be started.
inline PROCESS_INFORMATION StartProgram(const std::string &exe, const std::string &arguments = "",
                                        const std::string &workFolder = "") {
  std::string line = "\"" + exe + "\" " + arguments;
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workFolder.empty() ? nullptr : workFolder.c_str(), &si, &pi))
    pi = {};
  return pi;
}

// The first top-level window of the process that `pick` takes, or null.
inline HWND WindowOf(DWORD process, const std::function<bool(HWND)> &pick) {
  struct Look {
    DWORD process;
    const std::function<bool(HWND)> *pick;
    HWND window;
  } look{process, &pick, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto *l = reinterpret_cast<Look *>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != l->process || !(*l->pick)(window)) return TRUE;
        l->window = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&look));
  return look.window;
}

inline bool ClassIs(HWND window, const char *name) {
  char cls[64] = "";
  GetClassNameA(window, cls, sizeof cls);
  return lstrcmpA(cls, name) == 0;
}

// The process's shown main window (not its single-instance marker), or
// null.
inline HWND MainWindowOf(DWORD process) {
  return WindowOf(process, [](HWND window) {
    return IsWindowVisible(window) && !GetWindow(window, GW_OWNER) && !ClassIs(window, "Quillon Viewer");
  });
}

// The largest shown child of parent of the class (any case) whose style
// holds `style`, or null.
inline HWND LargestChild(HWND parent, const char *className, LONG style = 0) {
  struct Search {
    const char *name;
    LONG style;
    HWND best;
    long area;
  } search{className, style, nullptr, 0};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM data) -> BOOL {
        auto *s = reinterpret_cast<Search *>(data);
        char name[64] = "";
        GetClassNameA(w, name, sizeof name);
        RECT r{};
        GetClientRect(w, &r);
        const long area = static_cast<long>(r.right) * r.bottom;
        if (lstrcmpiA(name, s->name) == 0 && IsWindowVisible(w) &&
            (GetWindowLongA(w, GWL_STYLE) & s->style) == s->style && area > s->area) {
          s->best = w;
          s->area = area;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.best;
}

// Pumps this thread's messages until the process ends or the time is up;
// answers its exit code, or -2 after killing it.
inline long WaitPumping(HANDLE process, DWORD limitMs) {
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

// The folder of the running test program, ending in a backslash.
inline std::string ExeFolder() {
  char path[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// Drops the settings file the program writes to the Windows folder.
inline void ForgetProgramSettings() {
  char settings[MAX_PATH] = "";
  GetWindowsDirectoryA(settings, MAX_PATH);
  DeleteFileA((std::string(settings) + "\\QUILTESS.INI").c_str());
}

// A folder copied with everything in it.
inline bool CopyTree(const std::string &from, const std::string &to) {
  if (!CreateDirectoryA(to.c_str(), nullptr)) return false;
  WIN32_FIND_DATAA found;
  HANDLE look = FindFirstFileA((from + "\\*").c_str(), &found);
  if (look == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = CopyTree(from + "\\" + name, to + "\\" + name) && ok;
    else
      ok = CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE) && ok;
  } while (FindNextFileA(look, &found));
  FindClose(look);
  return ok;
}

// Lays out the program in folder: its files from built's shell folder and
// the plug-ins named from its plug_ins folder (built ends in a backslash).
// Call through ASSERT_NO_FATAL_FAILURE.
inline void LayOutBuiltProgram(const std::string &built, const std::string &folder,
                               std::initializer_list<const char *> plugIns) {
  for (const char *file : {"quiltess32.exe", "qvlang.dll", "qvheap.dll", "qvpsdrv.dll", "QFM32.DLL", "QUILRES.DLL"})
    ASSERT_TRUE(CopyFileA((built + "shell\\" + file).c_str(), (folder + "\\" + file).c_str(), FALSE)) << file;
  // The fonts the font system finds beside the program.
  ASSERT_TRUE(CopyTree(built + "shell\\FONTS", folder + "\\FONTS"));
  ASSERT_TRUE(CreateDirectoryA((folder + "\\plug_ins").c_str(), nullptr));
  for (const char *file : plugIns)
    ASSERT_TRUE(CopyFileA((built + "plug_ins\\" + file).c_str(), (folder + "\\plug_ins\\" + file).c_str(), FALSE))
        << file;
}

// One run of the program laid out in a folder: started, its main window
// waited for; Close ends it as a user does and drops its settings.
class ProgramRun {
 public:
  ProgramRun() = default;
  ProgramRun(const ProgramRun &) = delete;
  ProgramRun &operator=(const ProgramRun &) = delete;
  ~ProgramRun() { Close(); }

  // Starts folder's quiltess32.exe with the arguments (in workFolder when
  // given) and waits for its main window. Call through
  // ASSERT_NO_FATAL_FAILURE.
  void Start(const std::string &folder, const std::string &arguments = "", const std::string &workFolder = "") {
    ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
    pi = StartProgram(folder + "\\quiltess32.exe", arguments, workFolder);
    ASSERT_NE(pi.hProcess, nullptr) << "the program did not start";
    for (int i = 0; i < 600 && !main; i++) {
      if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
      main = MainWindowOf(pi.dwProcessId);
    }
    ASSERT_NE(main, nullptr) << "the main window never showed";
  }

  // Closes the main window and waits for the program to end: its exit code
  // (see WaitPumping), 0 when none runs.
  long Close() {
    if (!pi.hProcess) return 0;
    if (main) PostMessageA(main, WM_CLOSE, 0, 0);
    const long code = WaitPumping(pi.hProcess, 60000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    pi = {};
    main = nullptr;
    ForgetProgramSettings();
    return code;
  }

  PROCESS_INFORMATION pi{};
  HWND main = nullptr;
};

class Surface {
 public:
  // Every pixel starts as `rgb` (black unless given).
  Surface(int width, int height, uint32_t rgb = 0) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    void *bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint32_t *>(bits);
    saved_ = SelectObject(dc_, bitmap_);
    if (bits_) Fill(rgb);
  }
  ~Surface() {
    SelectObject(dc_, saved_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Surface(const Surface &) = delete;
  Surface &operator=(const Surface &) = delete;

  bool ok() const { return dc_ && bits_; }
  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t At(int x, int y) const {
    GdiFlush();
    return bits_[(size_t)y * width_ + x] & 0xFFFFFF;
  }
  void Set(int x, int y, uint32_t rgb) { bits_[(size_t)y * width_ + x] = rgb; }
  // Every pixel a different colour, so that a lost or doubled inversion shows.
  void Scatter() {
    GdiFlush();
    for (int y = 0; y < height_; y++)
      for (int x = 0; x < width_; x++) Set(x, y, (uint32_t)(x * 0x0B3517 + y * 0x2901C3 + 0x123456) & 0xFFFFFF);
  }
  void Fill(uint32_t rgb) {
    GdiFlush();
    for (int i = 0; i < width_ * height_; i++) bits_[i] = rgb;
  }
  std::vector<uint32_t> Snapshot() const {
    GdiFlush();
    std::vector<uint32_t> v(bits_, bits_ + (size_t)width_ * height_);
    for (uint32_t &p : v) p &= 0xFFFFFF;
    return v;
  }
  // A copy of the window's client pixels from (x, y).
  void CopyFromWindow(HWND window, int x = 0, int y = 0) {
    HDC source = GetDC(window);
    BitBlt(dc_, 0, 0, width_, height_, source, x, y, SRCCOPY);
    ReleaseDC(window, source);
    GdiFlush();
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ saved_ = nullptr;
  uint32_t *bits_ = nullptr;
};

}  // namespace shelltest

#endif  // _WIN32

#endif
