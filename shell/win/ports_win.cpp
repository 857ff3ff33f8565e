// The drawing ports of the core on GDI: contexts around device contexts,
// colour, draw modes (copy, and not-exclusive-or in which drawing twice
// restores), shapes, text, transparent bitmaps and pixel copies.
#include <cstdlib>
#include <vector>

#include "dev_device.h"
#include "gport_window.h"
#include "pd_fontsys.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qv_port.h"
#include "qv_sys.h"
#include "qv_view.h"
#include "shell_plat_utils.h"
#include "shell_ports.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr DWORD kMaskedBrushRop = 0xB8074A;  // mask 0: the brush; mask 1: the destination

// Null for a null port or one without a context. The entries test this result, and the dc in it,
// before they draw.
WinPortContext *Context(QVPort port) {
  return port ? static_cast<WinPortContext *>(QVPortGetPlatContext(port)) : nullptr;
}

HDC DCOf(QVPort port) {
  WinPortContext *c = Context(port);
  return c ? c->dc : nullptr;
}

// Null when the port has no view or the view no window; GetDC then gives the DC of the whole
// screen.
HWND WindowOf(QVPort port) {
  QVView view = QVPortGetView(port);
  return view ? static_cast<HWND>(QVViewGetPlatWindow(view)) : nullptr;
}

// Around every drawing call: the window origin at (0, 0), then the batch
// flushed and the origin put back.
class OriginAtZero {
 public:
  // The DC must be valid and outlive this object. If the origin cannot be read, saved_ stays (0,
  // 0) and nothing is moved or put back.
  explicit OriginAtZero(HDC dc) : dc_(dc) {
    GetWindowOrgEx(dc_, &saved_);
    moved_ = saved_.x != 0 || saved_.y != 0;
    if (moved_) SetWindowOrgEx(dc_, 0, 0, nullptr);
  }
  ~OriginAtZero() {
    GdiFlush();
    if (moved_) SetWindowOrgEx(dc_, saved_.x, saved_.y, nullptr);
  }
  // A copy would put the origin back a second time, so copying is ruled out.
  OriginAtZero(const OriginAtZero &) = delete;
  OriginAtZero &operator=(const OriginAtZero &) = delete;

 private:
  HDC dc_;
  POINT saved_{};
  bool moved_ = false;
};

void DeleteIf(HGDIOBJ object) {
  if (object) DeleteObject(object);
}

// Font, pen and brush of a context that is going away.
void FreeDrawingObjects(WinPortContext *c) {
  // GDI does not delete an object properly while it is selected. Selecting the initial font back
  // returns the one SetFont made last, which can then go. A null initialFont means that SetFont
  // has selected nothing, so the DC's font is not ours to delete.
  if (c->initialFont) DeleteIf(SelectObject(c->dc, c->initialFont));
  c->initialFont = nullptr;
  // Pen and brush need no such exchange: each drawing entry selects the former object back before
  // it returns.
  DeleteIf(c->pen);
  DeleteIf(c->brush);
  c->pen = nullptr;
  c->brush = nullptr;
}

// The colour is read from the port, not passed in. If the new brush cannot be made, c->brush
// becomes null and the solid fills draw nothing.
void RebuildBrush(QVPort port, WinPortContext *c) {
  QVColor color{};
  QVPortGetColor(port, &color);
  HBRUSH brush = CreateSolidBrush(PlatPortColorRef(&color));
  DeleteIf(c->brush);
  c->brush = brush;
}

// Empty for null arrays, a count of 0 or less, or too little memory; the polygon entries then draw
// nothing. The exception is caught here so that it does not leave through the port table.
std::vector<POINT> Points(const QSInt16 *x, const QSInt16 *y, QSInt32 count) {
  std::vector<POINT> points;
  if (!x || !y || count <= 0) return points;
  try {
    points.resize((size_t)count);
  } catch (...) {
    points.clear();
    return points;
  }
  for (QSInt32 i = 0; i < count; i++) points[(size_t)i] = POINT{x[i], y[i]};
  return points;
}

// The 8 x 8 pattern of draw mode 2, its colours chosen by the parity of
// the rectangle's top-left corner on the screen.
HBRUSH NewPatternBrush(QVPort port, LONG left, LONG top) {
  POINT corner{left, top};
  if (HWND window = WindowOf(port)) ClientToScreen(window, &corner);
  // Corner (3, 5) is odd in both, so colour 0 is black; corner (3, 4) is mixed, so the two colours
  // change places.
  const bool sameParity = (std::labs(corner.x) & 1) == (std::labs(corner.y) & 1);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = 8;
  info.header.biHeight = 8;  // bottom-up: the last row in memory is the top
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  info.header.biCompression = BI_RGB;
  const RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0};
  info.colors[0] = sameParity ? black : white;
  info.colors[1] = sameParity ? white : black;
  // Rows of a DIB are padded to four bytes, hence a 32-bit value per row of eight one-bit pixels.
  QSUns32 rows[8];
  // Row 7, the top one, gets 0x55 = 01010101, so its leftmost pixel takes colour 0; row 6 gets
  // 0xAA = 10101010 and starts with colour 1. The alternation gives a checkerboard.
  for (int i = 0; i < 8; i++) rows[i] = ((7 - i) % 2 == 0) ? 0x55 : 0xAA;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap =
      CreateDIBitmap(screen, &info.header, CBM_INIT, rows, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (!bitmap) return nullptr;
  HBRUSH brush = CreatePatternBrush(bitmap);
  DeleteObject(bitmap);  // the brush keeps its own copy
  return brush;
}

// A screen-compatible copy of the bitmap; none when it cannot be made.
HBITMAP CopyOfBitmap(HBITMAP source, int width, int height) {
  HDC screen = GetDC(nullptr);
  HBITMAP copy = CreateCompatibleBitmap(screen, width, height);
  HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (copy && from && to) {
    HGDIOBJ oldFrom = SelectObject(from, source), oldTo = SelectObject(to, copy);
    BitBlt(to, 0, 0, width, height, from, 0, 0, SRCCOPY);
    // Both bitmaps are taken out again, so that the copy can be selected elsewhere and the DCs
    // deleted.
    SelectObject(to, oldTo);
    SelectObject(from, oldFrom);
  } else if (copy) {
    DeleteObject(copy);
    copy = nullptr;
  }
  if (from) DeleteDC(from);
  if (to) DeleteDC(to);
  return copy;
}

void FillRectIn(QVPort port, WinPortContext *c, LONG l, LONG t, LONG r, LONG b) {
  // The right and bottom edges are not part of the region: l = 0 and r = 10 cover the columns 0 to
  // 9.
  HRGN region = CreateRectRgn(l, t, r, b);
  if (!region) return;
  if (QVPortGetDrawMode(port) == 2) {
    // If the pattern cannot be made, nothing is filled; the solid brush does not step in.
    if (HBRUSH pattern = NewPatternBrush(port, l, t)) {
      FillRgn(c->dc, region, pattern);
      DeleteObject(pattern);
    }
  } else if (c->brush) {
    FillRgn(c->dc, region, c->brush);
  }
  DeleteObject(region);
}

/* ---- The entries ---- */

QVPlatContext QSCALL AcquireContext(QVPort port, QSBool keepChildrenClipped) {
  auto *c = static_cast<WinPortContext *>(QSMemCalloc(1, sizeof(WinPortContext)));
  if (!c) return nullptr;
  HWND window = WindowOf(port);
  // Only the low 16 bits of the flag count.
  if (!(keepChildrenClipped & 0xFFFF) && window) {
    LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    // A DC taken while WS_CLIPCHILDREN is set leaves out the areas of child windows. The style is
    // cleared just for the GetDC call and put back at once, so the window itself keeps its
    // behaviour.
    SetWindowLongPtrA(window, GWL_STYLE, style & ~(LONG_PTR)WS_CLIPCHILDREN);
    c->dc = GetDC(window);
    SetWindowLongPtrA(window, GWL_STYLE, style);
  } else {
    c->dc = GetDC(window);
  }
  return c;
}

void QSCALL ReleaseContext(QVPort port) {
  WinPortContext *c = Context(port);
  if (!c) return;
  if (c->dc) {
    // The font has to be exchanged while the DC is still ours, so this comes before ReleaseDC.
    FreeDrawingObjects(c);
    // ReleaseDC needs the window that GetDC was given, so the port must still have the same view
    // and window as in AcquireContext.
    ReleaseDC(WindowOf(port), c->dc);
  }
  QSMemFree(c);
}

// The DC stays the caller's: DetachContext frees the objects made for it and the record, but does
// not release the DC.
QVPlatContext QSCALL AttachContext(QVPort, QVPlatContext dc) {
  auto *c = static_cast<WinPortContext *>(QSMemCalloc(1, sizeof(WinPortContext)));
  if (c) c->dc = static_cast<HDC>(dc);
  return c;
}

void QSCALL DetachContext(QVPort port) {
  WinPortContext *c = Context(port);
  if (!c) return;
  if (c->dc) FreeDrawingObjects(c);
  QSMemFree(c);
}

// The brush takes the colour stored in the port, the pen the one passed in; for the two to match,
// the port must already hold the new colour. The old pen is not selected at this point and can be
// deleted directly.
void QSCALL SetColor(QVPort port, const QVColor *color) {
  WinPortContext *c = Context(port);
  if (!c || !c->dc || !color) return;
  RebuildBrush(port, c);
  HPEN pen = CreatePen(PS_SOLID, 1, PlatPortColorRef(color));
  DeleteIf(c->pen);
  c->pen = pen;
}

void QSCALL SetDrawMode(QVPort port, QSInt16 mode) {
  WinPortContext *c = Context(port);
  if (!c || !c->dc) return;
  // Not-exclusive-or undoes itself: pen 0x0F on 0xAA gives 0x5A, and the same pen on 0x5A gives
  // 0xAA again. A mode outside 0 to 3 leaves the DC's mode as it is.
  if (mode == 0)
    SetROP2(c->dc, R2_COPYPEN);
  else if (mode >= 1 && mode <= 3)
    SetROP2(c->dc, R2_NOTXORPEN);
  RebuildBrush(port, c);
}

void QSCALL DrawLine(QVPort port, QSInt16 x1, QSInt16 y1, QSInt16 x2, QSInt16 y2) {
  WinPortContext *c = Context(port);
  if (!c || !c->dc || !c->pen) return;
  OriginAtZero origin(c->dc);
  HGDIOBJ old = SelectObject(c->dc, c->pen);
  MoveToEx(c->dc, x1, y1, nullptr);
  // LineTo leaves out its end point: from (0, 0) to (5, 0) it sets x = 0 to 4.
  LineTo(c->dc, x2, y2);
  SelectObject(c->dc, old);
}

void QSCALL PortFillRect(QVPort port, const QSDevRect *rect) {
  WinPortContext *c = Context(port);
  if (!c || !c->dc || !rect) return;
  OriginAtZero origin(c->dc);
  FillRectIn(port, c, rect->left, rect->top, rect->right, rect->bottom);
}

void QSCALL PortFrameRect(QVPort port, const QSDevRect *rect) {
  WinPortContext *c = Context(port);
  if (!c || !c->dc || !rect) return;
  OriginAtZero origin(c->dc);
  const LONG l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  if (QVPortGetDrawMode(port) == 2) {
    // The strips share no pixel. For a rectangle 0, 0, 10, 6 the sides are columns 0 and 9 over
    // rows 0 to 5, while top and bottom cover only columns 1 to 8.
    FillRectIn(port, c, l, t, l + 1, b);
    FillRectIn(port, c, r - 1, t, r, b);
    FillRectIn(port, c, l + 1, t, r - 1, t + 1);
    FillRectIn(port, c, l + 1, b - 1, r - 1, b);
    return;
  }
  if (!c->pen) return;
  HGDIOBJ old = SelectObject(c->dc, c->pen);
  // Right and bottom lie outside the rectangle, hence the - 1. As each line leaves out its end
  // point and the next one starts there, every corner is drawn once; in not-exclusive-or a second
  // pass would erase it.
  MoveToEx(c->dc, l, t, nullptr);
  LineTo(c->dc, r - 1, t);
  LineTo(c->dc, r - 1, b - 1);
  LineTo(c->dc, l, b - 1);
  LineTo(c->dc, l, t);
  SelectObject(c->dc, old);
}

void QSCALL FillPolygon(QVPort port, const QSInt16 *x, const QSInt16 *y, QSInt32 count) {
  WinPortContext *c = Context(port);
  if (!c || !c->dc || !c->brush) return;
  std::vector<POINT> points = Points(x, y, count);
  if (points.empty()) return;
  OriginAtZero origin(c->dc);
  HPEN none = CreatePen(PS_NULL, 0, 0);
  // The null pen keeps Polygon from adding an outline. If none can be made, the stock one serves,
  // and DeleteIf then has nothing to delete.
  HGDIOBJ oldPen = SelectObject(c->dc, none ? (HGDIOBJ)none : GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(c->dc, c->brush);
  Polygon(c->dc, points.data(), (int)points.size());
  SelectObject(c->dc, oldBrush);
  SelectObject(c->dc, oldPen);
  DeleteIf(none);
}

// Polyline does not close the shape: the caller must repeat the first point at the end to get the
// last side.
void QSCALL FramePolygon(QVPort port, const QSInt16 *x, const QSInt16 *y, QSInt32 count) {
  WinPortContext *c = Context(port);
  if (!c || !c->dc || !c->pen) return;
  std::vector<POINT> points = Points(x, y, count);
  if (points.empty()) return;
  OriginAtZero origin(c->dc);
  HGDIOBJ oldPen = SelectObject(c->dc, c->pen);
  HGDIOBJ oldBrush = c->brush ? SelectObject(c->dc, c->brush) : nullptr;
  Polyline(c->dc, points.data(), (int)points.size());
  if (oldBrush) SelectObject(c->dc, oldBrush);
  SelectObject(c->dc, oldPen);
}

// Bit 1 of the style is italic and bit 2 bold, so 3 is both. The negative height asks for the size
// of the characters, not of the whole text cell.
void QSCALL SetFont(QVPort port, const char *face, QSInt32 size, QSInt16 style) {
  WinPortContext *c = Context(port);
  if (!c || !c->dc) return;
  HFONT font =
      CreateFontA(-size, 0, 0, 0, (style & 2) ? FW_BOLD : FW_DONTCARE, (style & 1) ? TRUE : FALSE, FALSE, FALSE,
                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, face ? face : "");
  // On failure the font selected before stays in use.
  if (!font) return;
  HGDIOBJ replaced = SelectObject(c->dc, font);
  // The first call gets back the DC's own font and keeps it for FreeDrawingObjects. Later calls
  // get back the font of the call before, which was made here and is deleted, so at most one font
  // of ours exists at a time.
  if (!c->initialFont)
    c->initialFont = static_cast<HFONT>(replaced);
  else
    DeleteIf(replaced);
}

void QSCALL PortDrawText(QVPort port, const char *text, QSInt32 length, QSInt16 x, QSInt16 y) {
  WinPortContext *c = Context(port);
  if (!c || !c->dc || !text || length <= 0) return;
  OriginAtZero origin(c->dc);
  // Text uses the DC's text colour and not the pen or brush, so the port's colour is set for this
  // call and the old one put back.
  QVColor color{};
  QVPortGetColor(port, &color);
  COLORREF oldColor = SetTextColor(c->dc, PlatPortColorRef(&color));
  int oldMode = SetBkMode(c->dc, TRANSPARENT);
  TextOutA(c->dc, x, y, text, length);
  SetBkMode(c->dc, oldMode);
  SetTextColor(c->dc, oldColor);
}

// On failure the outputs keep their old values, so the caller should set them beforehand. Either
// pointer may be null. The sizes pass through 16 bits and hold up to 32767.
void QSCALL MeasureText(QVPort port, const char *text, QSInt32 length, QSInt32 *width, QSInt32 *height) {
  WinPortContext *c = Context(port);
  if (!c || !c->dc || !text || length < 0) return;
  SIZE extent{};
  if (!GetTextExtentPoint32A(c->dc, text, length, &extent)) return;
  if (width) *width = (QSInt16)extent.cx;
  if (height) *height = (QSInt16)extent.cy;
}

// Fills with the solid brush in every draw mode; the pattern of mode 2 belongs to the rectangles.
void QSCALL FillRegion(QVPort port, QVRegion region) {
  WinPortContext *c = Context(port);
  HRGN handle = WinRegionHandle(region);
  if (!c || !c->dc || !handle || !c->brush) return;
  OriginAtZero origin(c->dc);
  FillRgn(c->dc, handle, c->brush);
}

void QSCALL SetClipRegion(QVPort port, QVRegion region) {
  WinPortContext *c = Context(port);
  HRGN handle = WinRegionHandle(region);
  if (!c || !c->dc || !handle) return;
  OriginAtZero origin(c->dc);
  // GDI keeps a copy of the region, so the caller may change or free its own afterwards. A region
  // without a handle leaves the clipping as it was.
  SelectClipRgn(c->dc, handle);
}

void QSCALL GetClipRegion(QVPort port, QVRegion region) {
  WinPortContext *c = Context(port);
  HRGN handle = WinRegionHandle(region);
  if (!c || !c->dc || !handle) return;
  OriginAtZero origin(c->dc);
  RECT box{};
  GetClipBox(c->dc, &box);
  // GetClipRgn leaves the region untouched when the DC has no clip region of its own. The clip box
  // is put in first, so that the caller then gets the visible bounds and not the region's old
  // content.
  SetRectRgn(handle, box.left, box.top, box.right, box.bottom);
  GetClipRgn(c->dc, handle);
}

// White and light-grey pixels of the bitmap are transparent; in the
// disabled look the shape is drawn in the button-shadow colour over a
// white copy one pixel down and right.
void QSCALL DrawBitmap(QVPort port, QVBitmap bitmap, QSInt16 x, QSInt16 y, QSBool normal) {
  WinPortContext *c = Context(port);
  HBITMAP picture = static_cast<HBITMAP>(bitmap);
  BITMAP info{};
  if (!c || !c->dc || !picture || !GetObjectA(picture, sizeof info, &info)) return;
  const int w = info.bmWidth, h = info.bmHeight;
  OriginAtZero origin(c->dc);
  // Light grey turns white on a copy: the caller's bitmap stays as it is
  // (swapping back on the bitmap itself would turn its white light grey).
  picture = CopyOfBitmap(picture, w, h);
  if (!picture) return;
  PlatSwapBitmapColor(picture, kLightGrey, kWhite);
  HDC maskDC = CreateCompatibleDC(c->dc), pictureDC = CreateCompatibleDC(c->dc);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
  if (maskDC && pictureDC && mask) {
    HGDIOBJ oldMask = SelectObject(maskDC, mask), oldPicture = SelectObject(pictureDC, picture);
    // A copy from colour to monochrome sets the bits whose pixel equals the source's background
    // colour.
    SetBkColor(pictureDC, kWhite);  // white becomes 1 in the mask
    BitBlt(maskDC, 0, 0, w, h, pictureDC, 0, 0, SRCCOPY);
    // The mask's 0 and 1 reach the destination as black and white.
    COLORREF oldText = SetTextColor(c->dc, RGB(0, 0, 0)), oldBack = SetBkColor(c->dc, kWhite);
    // MERGEPAINT is (not source) or destination. Where the mask is white the destination stays;
    // where it is black, under the shape, it turns white.
    BitBlt(c->dc, x, y, w, h, maskDC, 0, 0, MERGEPAINT);
    if (normal & 0xFFFF) {
      // On a destination of 0x40, a shape pixel of 0x20 was first raised to 0xFF, and 0xFF and
      // 0x20 gives 0x20. A transparent pixel is white in the picture, so 0x40 and 0xFF leaves
      // 0x40.
      BitBlt(c->dc, x, y, w, h, pictureDC, 0, 0, SRCAND);
    } else {
      // This adds the white copy at one pixel's offset; the brush then colours the shape at its
      // own place and covers the overlap.
      BitBlt(c->dc, x + 1, y + 1, w, h, maskDC, 0, 0, MERGEPAINT);
      const QVColor *shadow = QVSysGetColor(2);
      HBRUSH brush = CreateSolidBrush(shadow ? PlatPortColorRef(shadow) : RGB(128, 128, 128));
      HGDIOBJ oldBrush = SelectObject(c->dc, brush);
      BitBlt(c->dc, x, y, w, h, maskDC, 0, 0, kMaskedBrushRop);
      SelectObject(c->dc, oldBrush);
      DeleteIf(brush);
    }
    SetBkColor(c->dc, oldBack);
    SetTextColor(c->dc, oldText);
    // The bitmaps must leave their DCs before they are deleted below.
    SelectObject(pictureDC, oldPicture);
    SelectObject(maskDC, oldMask);
  }
  DeleteIf(mask);
  if (pictureDC) DeleteDC(pictureDC);
  if (maskDC) DeleteDC(maskDC);
  DeleteObject(picture);
}

// The outputs are left alone when the bitmap is null or cannot be read.
void QSCALL GetBitmapSize(QVPort, QVBitmap bitmap, QSInt32 *width, QSInt32 *height) {
  BITMAP info{};
  if (!bitmap || !GetObjectA(static_cast<HBITMAP>(bitmap), sizeof info, &info)) return;
  if (width) *width = (QSInt16)info.bmWidth;
  if (height) *height = (QSInt16)info.bmHeight;
}

QVPlatContext QSCALL NewOffscreenContext(QVPort, QSInt32 width, QSInt32 height) {
  auto *c = static_cast<WinPortContext *>(QSMemCalloc(1, sizeof(WinPortContext)));
  if (!c) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made to match the screen, not the new DC: a fresh memory DC holds a 1 x 1
  // monochrome bitmap, and one compatible with it would be monochrome too.
  HBITMAP bitmap = dc ? CreateCompatibleBitmap(screen, (QSInt16)width, (QSInt16)height) : nullptr;
  ReleaseDC(nullptr, screen);
  if (!bitmap) {
    if (dc) DeleteDC(dc);
    QSMemFree(c);
    return nullptr;
  }
  c->dc = dc;
  // The DC's first bitmap is kept, because ours can only be deleted after it has been selected
  // back.
  c->savedBitmap = static_cast<HBITMAP>(SelectObject(dc, bitmap));
  return c;
}

void QSCALL DeleteOffscreenContext(QVPort port) {
  WinPortContext *c = Context(port);
  if (!c) return;
  if (c->dc) {
    FreeDrawingObjects(c);
    // Selecting the first bitmap back returns the one made in NewOffscreenContext; it is deleted
    // before the DC goes.
    DeleteIf(SelectObject(c->dc, c->savedBitmap));
    DeleteDC(c->dc);
  }
  QSMemFree(c);
}

void QSCALL CopyBits(QVPort source, const QSDevRect *sourceRect, QVPort destination, const QSDevRect *destinationRect) {
  HDC from = DCOf(source), to = DCOf(destination);
  if (!from || !to || !sourceRect || !destinationRect) return;
  // Both ports may share one DC: the second guard then finds the origin already at (0, 0) and does
  // nothing, and the first one, destroyed last, puts it back.
  OriginAtZero fromOrigin(from), toOrigin(to);
  HPALETTE palette = WinGetAppPalette();
  HPALETTE oldPalette = nullptr;
  // The application's palette, if there is one, is realized in the destination before the copy, so
  // that the colours are matched against it.
  if (palette) {
    oldPalette = SelectPalette(to, palette, FALSE);
    RealizePalette(to);
  }
  const QSDevRect &s = *sourceRect, &d = *destinationRect;
  const int sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
  // Equal sizes are copied pixel by pixel; 100 x 50 to 200 x 100 has to be stretched.
  if (sw == dw && sh == dh)
    BitBlt(to, d.left, d.top, dw, dh, from, s.left, s.top, SRCCOPY);
  else
    StretchBlt(to, d.left, d.top, dw, dh, from, s.left, s.top, sw, sh, SRCCOPY);
  if (palette && oldPalette) SelectPalette(to, oldPalette, FALSE);
}

void *QSCALL Allocate(size_t size, void *) { return QSMemAlloc(size); }
void QSCALL Release(void *block, void *) { QSMemFree(block); }

// The device is built on the DC of the port's context, which still belongs to that context. Null
// when there is no DC; ReleaseDevice accepts that.
GPort *QSCALL AcquireDevice(QVPort port) {
  HDC dc = DCOf(port);
  if (!dc) return nullptr;
  const GPortAllocator heap = {Allocate, Release, nullptr};
  return GPortCreateForDC(dc, &heap, 0);
}

void QSCALL ReleaseDevice(QVPort, GPort *device) {
  if (device) GPortDestroy(device);
}

QVGlyphRenderer QSCALL AcquireGlyphRenderer(QVPort port) {
  HDC dc = DCOf(port);
  return dc ? PDGlyphRendererCreate(dc) : nullptr;
}

void QSCALL ReleaseGlyphRenderer(QVPort, QVGlyphRenderer renderer) {
  PDGlyphRendererDestroy(static_cast<PDGlyphRendererRec *>(renderer));
}

// Without a DC the record is still returned, but all zero, so a caller has to look at its dc and
// not only at the pointer. The rectangle is copied; a null one leaves the four sides at 0.
void *QSCALL BeginRectDrawing(QVPort port, const QSDevRect *rect) {
  auto *record = static_cast<WinRectDrawing *>(QSMemCalloc(1, sizeof(WinRectDrawing)));
  if (!record) return nullptr;
  if (HDC dc = DCOf(port)) {
    record->dc = dc;
    if (rect) {
      record->left = rect->left;
      record->top = rect->top;
      record->right = rect->right;
      record->bottom = rect->bottom;
    }
  }
  return record;
}

// Only the record is freed; the DC in it belongs to the port's context.
void QSCALL EndRectDrawing(QVPort, void *drawing) { QSMemFree(drawing); }

QVPortProcs MakePortProcs() {
  // Zeroed first and filled by name, so an entry left out here would be null, and the order of the
  // assignments does not matter.
  QVPortProcs p{};
  p.size = sizeof p;
  p.AcquireContext = AcquireContext;
  p.ReleaseContext = ReleaseContext;
  p.AttachContext = AttachContext;
  p.DetachContext = DetachContext;
  p.SetColor = SetColor;
  p.SetDrawMode = SetDrawMode;
  p.DrawLine = DrawLine;
  p.FillRect = PortFillRect;
  p.FrameRect = PortFrameRect;
  p.FillPolygon = FillPolygon;
  p.FramePolygon = FramePolygon;
  p.SetFont = SetFont;
  p.DrawText = PortDrawText;
  p.MeasureText = MeasureText;
  p.FillRegion = FillRegion;
  p.SetClipRegion = SetClipRegion;
  p.GetClipRegion = GetClipRegion;
  p.DrawBitmap = DrawBitmap;
  p.GetBitmapSize = GetBitmapSize;
  p.NewOffscreenContext = NewOffscreenContext;
  p.DeleteOffscreenContext = DeleteOffscreenContext;
  p.CopyBits = CopyBits;
  p.AcquireDevice = AcquireDevice;
  p.ReleaseDevice = ReleaseDevice;
  p.AcquireGlyphRenderer = AcquireGlyphRenderer;
  p.ReleaseGlyphRenderer = ReleaseGlyphRenderer;
  p.BeginRectDrawing = BeginRectDrawing;
  p.EndRectDrawing = EndRectDrawing;
  return p;
}

}  // namespace

const QVPortProcs gWinPortProcs = MakePortProcs();
