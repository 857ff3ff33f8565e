// Tests under Windows (the shell's and the plug-ins'): whether windows can
// be opened, starting the program and finding its windows, and a memory DC
// on a 32-bit top-down DIB section whose pixels the test reads and writes directly
// (0xRRGGBB).
#ifndef WIN_TEST_UTIL_H
#define WIN_TEST_UTIL_H

#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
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

// Starts the program at exe with the arguments; a null process when it
// could not be started.
inline PROCESS_INFORMATION StartProgram(const std::string &exe, const std::string &arguments = "") {
  std::string line = "\"" + exe + "\" " + arguments;
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) pi = {};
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
