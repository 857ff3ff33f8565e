// Transition effects between two memory device contexts without ports:
// GDI copies piece by piece to the whole picture, each context's window
// origin as it was.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdint>

#include "lym_obj.h"
#include "qs_atom.h"
#include "qs_startup.h"
#include "qv_startup.h"
#include "qv_app.h"
#include "qs_fixed.h"
#include "qv_trans.h"
#include "shell_ports.h"

namespace {

// A memory DC on a 32-bit top-down DIB.
struct Dib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ saved = nullptr;
  uint32_t *bits = nullptr;
  int width, height;
  Dib(int w, int h) : width(w), height(h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    void *p = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t *>(p);
    saved = SelectObject(dc, bitmap);
  }
  ~Dib() {
    SelectObject(dc, saved);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t At(int x, int y) const {
    GdiFlush();
    return bits[(size_t)y * width + x] & 0xFFFFFF;
  }
};

TEST(WinTransitions, ContextCopiesRevealThePictureAndKeepTheOrigins) {
  Dib from(48, 32), to(64, 48);
  ASSERT_TRUE(from.bits && to.bits);
  for (int y = 0; y < from.height; y++)
    for (int x = 0; x < from.width; x++)
      from.bits[(size_t)y * from.width + x] = (uint32_t)(x * 0x0B3517 + y * 0x2901C3);
  SetWindowOrgEx(to.dc, -3, 4, nullptr);
  QVTransSetContextProcs(&gWinTransContextProcs);
  // The destination shows the picture at (10, 12).
  QVTransSurface source{nullptr, {}, from.dc, {0, 0, 48, 32}};
  QVTransSurface destination{nullptr, {}, to.dc, {10, 12, 58, 44}};
  QSSupportStartup();
  for (const char *style : {"Box", "Dissolve"}) {
    SCOPED_TRACE(style);
    for (int i = 0; i < to.width * to.height; i++) to.bits[i] = 0;
    QVRegisterBuiltInTransHandlers();
    QVTransHandler handler = QVAppGetTransHandlerByType(QSAtomFromString(style));
    if (!handler) {
      ADD_FAILURE() << "no handler";
      continue;
    }
    // No transition dictionary: the styles' defaults.
    QVTransHandlerPerform(handler, LymObjGetNull(), &source, &destination, 0);
    int wrong = 0;
    for (int y = 0; y < from.height; y++)
      for (int x = 0; x < from.width; x++) wrong += to.At(10 + x, 12 + y) != from.At(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(to.At(9, 12), 0u);
    EXPECT_EQ(to.At(58, 43), 0u);
    POINT origin{};
    GetWindowOrgEx(to.dc, &origin);
    EXPECT_EQ(origin.x, -3);
    EXPECT_EQ(origin.y, 4);
  }
  QVTransSetContextProcs(nullptr);
  QVAppForgetPlatform();
  QSSupportShutdown();
}

}  // namespace

#endif
