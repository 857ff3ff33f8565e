// The kit against the real Windows API: the bar's pixels drawn by GDI, the
// status dialog and the registry key the settings land in.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "plugin_kit.h"

namespace {

// A 24 x 8 top-down 32-bit surface; rows read back as 'B', 'W', 'g' or '?'.
class Surface {
 public:
  Surface() {
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kW, -kH, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void **>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    for (int i = 0; i < kW * kH; ++i) bits_[i] = 0x123456;
  }
  ~Surface() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  std::string Row(int y) const {
    GdiFlush();
    std::string row;
    for (int x = 0; x < kW; ++x) {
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
  DWORD *bits_ = nullptr;
};

TEST(PlugInKitWin, BarPixelsAtZeroFiftyAndHundredPercent) {
  struct {
    int percent;
    const char *middleRow;
  } const cases[] = {
      {0, "BgWWWWWWWWWWWWWWWWWWWWgW"},
      {50, "BgBBBBBBBBBBWWWWWWWWWWgW"},
      {100, "BgBBBBBBBBBBBBBBBBBBBBgW"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.percent);
    Surface s;
    PlugInDrawProgress(s.dc(), 0, 0, Surface::kW, Surface::kH, c.percent);
    EXPECT_EQ(s.Row(0), "BBBBBBBBBBBBBBBBBBBBBBBB");
    EXPECT_EQ(s.Row(1), "BggggggggggggggggggggggW");
    for (int y = 2; y <= 5; ++y) EXPECT_EQ(s.Row(y), c.middleRow) << "row " << y;
    EXPECT_EQ(s.Row(6), "BggggggggggggggggggggggW");
    EXPECT_EQ(s.Row(7), "BWWWWWWWWWWWWWWWWWWWWWWW");
  }
}

TEST(PlugInKitWin, SettingsLandUnderTheMakersKeyWithUnderscores) {
  ASSERT_EQ(PlugInRegSetString("QS Kit Win", "Scan Section", "1.0\\Default Scanner", "Flatbed A"), 9);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\QS_Kit_Win\\Scan_Section\\1.0\\Default_Scanner", 0,
                          KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  char value[64] = "";
  DWORD type = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(value), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(value, "Flatbed A");
  EXPECT_EQ(PlugInRegSetString("QS Kit Win", "Scan Section", "1.0\\Default Scanner", nullptr), 0);
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\QS_Kit_Win\\Scan_Section\\1.0\\Default_Scanner", 0,
                          KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\QS_Kit_Win\\Scan_Section\\1.0");
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\QS_Kit_Win\\Scan_Section");
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Orvane\\QS_Kit_Win");
}

TEST(PlugInKitWin, GlobalMemoryIsZeroFilledAndLocked) {
  auto *p = static_cast<unsigned char *>(PlugInAlloc(4096));
  ASSERT_NE(p, nullptr);
  HGLOBAL block = GlobalHandle(p);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(GlobalSize(block), 4096u);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  PlugInFree(p);
}

}  // namespace
#endif
