// Tests under Windows: a memory DC compatible with the screen holding a
// top-down 24-bit DIB section, whose pixels the test reads directly.
#ifndef WIN_TEST_DIB_H
#define WIN_TEST_DIB_H

#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace qstest {

struct WinTestDib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t *bits = nullptr;
  int width, height, stride;
  // Every byte of the pixels starts as `fill`.
  WinTestDib(int w, int h, uint8_t fill) : width(w), height(h), stride((w * 3 + 3) & ~3) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void *p = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t *>(p);
    if (bitmap) {
      old = SelectObject(dc, bitmap);
      std::memset(bits, fill, static_cast<size_t>(stride) * h);
    }
  }
  WinTestDib(const WinTestDib &) = delete;
  WinTestDib &operator=(const WinTestDib &) = delete;
  ~WinTestDib() {
    if (bitmap) SelectObject(dc, old), DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Red, green and blue of a pixel (call GdiFlush first after drawing).
  const uint8_t *At(int x, int y, uint8_t rgb[3]) const {
    const uint8_t *p = bits + static_cast<size_t>(y) * stride + 3 * x;
    rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    return rgb;
  }
  // 0xRRGGBB of a pixel.
  unsigned Pixel(int x, int y) const {
    uint8_t c[3];
    GdiFlush();
    At(x, y, c);
    return unsigned(c[0]) << 16 | unsigned(c[1]) << 8 | c[2];
  }
};

}  // namespace qstest

#endif  // _WIN32

#endif
