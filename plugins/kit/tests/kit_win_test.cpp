// The kit against the real Windows API: the bar's pixels drawn by GDI, the
// status dialog and the registry key the settings land in.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kit_test_bar.h"
#include "plugin_kit.h"

namespace {

// A 24 x 8 top-down 32-bit surface; rows read back as 'B', 'W', 'g' or '?'.
class Surface {
 public:
  // The negative height makes row 0 the top one, so pixel (x, y) is bits_[y * kW + x]. At 32 bits
  // a pixel the rows need no padding.
  Surface() {
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void **>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    // A colour the bar does not use: a pixel left undrawn reads back as '?' and fails the row
    // check.
    for (int i = 0; i < kW * kH; ++i) bits_[i] = 0x123456;
  }
  ~Surface() {
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a device context.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  std::string Row(int y) const {
    // GDI may hold drawing calls in a batch, so they are flushed before the memory is read
    // directly.
    GdiFlush();
    std::string row;
    for (int x = 0; x < kW; ++x) {
      // The top byte of a 32-bit pixel carries no colour here and is masked off.
      DWORD c = bits_[y * kW + x] & 0xFFFFFF;
      row += c == 0 ? 'B' : c == 0xFFFFFF ? 'W' : c == 0xC0C0C0 ? 'g' : '?';
    }
    return row;
  }
  static constexpr int kW = 24, kH = 8;

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  // Memory that belongs to bitmap_; it goes with DeleteObject and must not be freed separately.
  DWORD *bits_ = nullptr;
};

// Uses the same cases and expected rows as the grid painter test, so drawing through GDI must
// agree with it pixel for pixel.
TEST(PlugInKitWin, BarPixelsAtZeroFiftyAndHundredPercent) {
  for (const auto &c : kittest::kBarCases) {
    SCOPED_TRACE(c.percent);
    Surface s;
    PlugInDrawProgress(s.dc(), 0, 0, Surface::kW, Surface::kH, c.percent);
    kittest::ExpectBarRows([&](int y) { return s.Row(y); }, c);
  }
}

// The bar of the status dialog as the window shows it: 'B' or 'W' at a fifth
// and at four fifths of its inside, on its middle row.
std::string BarShows(HWND dialog) {
  // Paints that are due first, as the owner's message loop does them.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  HWND bar = GetDlgItem(dialog, 1014);
  RECT r;
  if (!bar || !GetClientRect(bar, &r)) return "no bar";
  HDC dc = GetDC(bar);
  // Two pixels of frame on either side are taken off. At 50 percent the sample at one fifth is
  // black and the one at four fifths white, giving "BW"; at 100 both are black.
  int inside = r.right - 4, y = r.bottom / 2;
  std::string seen;
  for (int x : {2 + inside / 5, 2 + inside * 4 / 5}) {
    COLORREF c = GetPixel(dc, x, y);
    seen += c == RGB(0, 0, 0) ? 'B' : c == RGB(255, 255, 255) ? 'W' : '?';
  }
  ReleaseDC(bar, dc);
  return seen;
}

// Follows one status window from creation through several percentages to its removal. The same
// handle is checked throughout, so an update that built a new window would show up.
TEST(PlugInKitWin, StatusDialogMovesItsBar) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  PlugInShowStatus(1, -1, 4, nullptr, self, "Scanning page 1");
  HWND dialog = FindWindowA(nullptr, "Scanning page 1");
  ASSERT_NE(dialog, nullptr) << "made with its caption";
  EXPECT_EQ(BarShows(dialog), "WW") << "no percent posted yet";
  struct {
    QSInt16 percent;
    const char *shows;
  } const steps[] = {{50, "BW"}, {100, "BB"}, {0, "WW"}, {-1, "WW"}, {40, "BW"}};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.percent);
    // Template 0: the dialog there is used.
    PlugInShowStatus(1, step.percent, 0, nullptr, self, nullptr);
    EXPECT_EQ(BarShows(dialog), step.shows);
  }
  // A first argument of 0 takes the dialog down, so the old handle no longer names a window.
  PlugInShowStatus(0, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_FALSE(IsWindow(dialog));
  // Hidden twice: nothing happens.
  PlugInShowStatus(0, 0, 0, nullptr, nullptr, nullptr);
}

// Which of the about box's controls show: about lines, credits lines, the
// Credits button, the About button.
std::string AboutShows(HWND dialog) {
  std::string seen;
  // The digits follow this order of ids: "110010" means both about lines and the Credits button
  // show, and "001101" means the credits lines and the About button do.
  for (int id : {1101, 1102, 1107, 1108, 1105, 1106}) seen += IsWindowVisible(GetDlgItem(dialog, id)) ? '1' : '0';
  return seen;
}

// The box is made modeless, so the test can send it messages and look at it between them without a
// modal loop.
TEST(PlugInKitWin, AboutBoxSwitchesViewsAndClosesOnlyWithOk) {
  HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1100), nullptr, PlugInAboutDlgProc, 0);
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  EXPECT_EQ(AboutShows(dialog), "110010");
  // The heading must carry its own bold font, read back through the control.
  HFONT heading = reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, 1101, WM_GETFONT, 0, 0));
  LOGFONTA face = {};
  ASSERT_NE(heading, nullptr);
  GetObjectA(heading, sizeof face, &face);
  EXPECT_EQ(face.lfWeight, FW_BOLD);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1105, 0), 0);
  EXPECT_EQ(AboutShows(dialog), "001101");
  // The high word of wParam is the notification code. With 1 instead of 0 the view must stay as it
  // is.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1106, 1), 0);
  EXPECT_EQ(AboutShows(dialog), "001101") << "only notification 0 is acted on";
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(1106, 0), 0);
  EXPECT_EQ(AboutShows(dialog), "110010");
  // Neither Cancel nor the close message may take the box down, so the test has to destroy the
  // window itself.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  SendMessageA(dialog, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(dialog)) << "the close request is swallowed";
  DestroyWindow(dialog);
}

// Writes through the kit and reads with the plain registry calls, so an error shared by the kit's
// own getter and setter cannot hide.
TEST(PlugInKitWin, SettingsLandUnderTheMakersKeyWithUnderscores) {
  ASSERT_EQ(PlugInRegSetString("QS Kit Win", "Scan Section", "1.0\\Default Scanner", "Flatbed A"), 9);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\QS_Kit_Win\\Scan_Section\\1.0\\Default_Scanner", 0,
                          KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  char value[64] = "";
  DWORD type = 0, size = sizeof value;
  // A null value name reads the key's default value, which is where the kit puts the text.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(value), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(value, "Flatbed A");
  EXPECT_EQ(PlugInRegSetString("QS Kit Win", "Scan Section", "1.0\\Default Scanner", nullptr), 0);
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\QS_Kit_Win\\Scan_Section\\1.0\\Default_Scanner", 0,
                          KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  // RegDeleteKey refuses a key that still has subkeys, so the parents go from the deepest up.
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\QS_Kit_Win\\Scan_Section\\1.0");
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\QS_Kit_Win\\Scan_Section");
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\QS_Kit_Win");
}

// Uses the platform's own system record, so it covers the real profile and the real log path. The
// old file is deleted first, because the check below expects the line at the very start.
TEST(PlugInKitWin, LogSwitchedOnFromWinIni) {
  DeleteFileA("c:\\orvane.log");
  ASSERT_TRUE(WriteProfileStringA("Orvane", "Log", "1"));
  PlugInKitForgetLogSwitches();
  PlugInLog("c:\\src\\acq\\Server.cpp", 7, "Up and running...", 0);
  PlugInLog("c:\\src\\acq\\Server.cpp", 8, "level one", 1);
  // A null key name removes the whole section, so the log is not left switched on for the user.
  // The switches are then forgotten so that later calls read them again.
  WriteProfileStringA("Orvane", nullptr, nullptr);
  PlugInKitForgetLogSwitches();
  std::string log;
  // Opened as binary, or the C library would turn "\r\n" into "\n" and the check on the line end
  // would fail.
  if (FILE *file = fopen("c:\\orvane.log", "rb")) {
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) log.append(chunk, n);
    fclose(file);
  }
  DeleteFileA("c:\\orvane.log");
  // rfind at position 0 tests how the text begins. "Server.cpp,7" has 12 characters, so five
  // spaces of padding and one separator come before the brace.
  EXPECT_EQ(log.rfind("Server.cpp,7      {", 0), 0u) << log;
  EXPECT_NE(log.find("}    Up and running...\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("level one"), std::string::npos) << "LogLevel 0 drops level 1";
}

TEST(PlugInKitWin, GlobalMemoryIsZeroFilledAndLocked) {
  auto *p = static_cast<unsigned char *>(PlugInAlloc(4096));
  ASSERT_NE(p, nullptr);
  // Finding the handle from the pointer shows that the block came from GlobalAlloc. Its size may
  // be rounded up, so at least 4096 is asked for.
  HGLOBAL block = GlobalHandle(p);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(GlobalSize(block), 4096u);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  PlugInFree(p);
}

}  // namespace
#endif
