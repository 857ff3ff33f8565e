// The palette's colour well, picture control and bitmap button, and the
// colour dialog with its hook.
#include "gl_controls.h"

#include <commdlg.h>

#include <cstring>
#include <string>

#include "gl_strings.h"
#include "gl_win.h"

namespace {

// Class names for the palette's three custom controls. RegisterControlClasses binds each to its
// procedure, and the functions below check the name before they read a control's user data as a
// given type.
const char kWellClass[] = "tColorWell";
const char kPictureClass[] = "tPictControl";
const char kButtonClass[] = "tRadioBtn";

// Vertical and horizontal redraw and one device context for the class.
constexpr UINT kClassStyle = 0x43;

// A bitmap with its size. While recolour is true the bitmap still holds its marker colours; the
// first paint replaces them in the bitmap itself and clears the flag.
struct Image {
  HBITMAP bitmap;
  int width, height;
  bool recolour;
};

struct ButtonData {
  Image image[3];  // up, down, disabled
  QSInt16 pressed;
};

// The one place the colour dialog's titles are looked up.
std::string ColourDialogTitle(bool fill) { return GLString(fill ? kGLStrChooseFillColour : kGLStrChooseStrokeColour); }

// Returns a zeroed block, or null without the support table or memory. Zeroed, an Image has a null
// bitmap, which the painters and FreeImage test for. Release it with GLFree.
void *Alloc(size_t size) {
  void *block = gGLSupport ? GLAlloc((QSUns32)size) : nullptr;
  if (block) std::memset(block, 0, size);
  return block;
}

// User data is zero until something is stored, so callers must handle null. A well holds a
// borrowed PaletteColor; pictures and buttons own their block.
template <class T>
T *DataOf(HWND window) {
  return reinterpret_cast<T *>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Must pass before DataOf is used on a control found by id, since the cast itself checks nothing.
// A null window gives false.
bool IsOfClass(HWND window, const char *name) {
  char found[32] = "";
  return window && GetClassNameA(window, found, sizeof found) > 0 && lstrcmpiA(found, name) == 0;
}

// Nothing raised or thrown leaves a window procedure.
template <class F>
LRESULT Guarded(LRESULT failed, F &&body) {
  // With the core present, the body runs inside QSPlugInTry and a nonzero return means it was cut
  // short, so the failed value replaces whatever result held.
  LRESULT result = failed;
  try {
    if (QSPlugInCore) {
      if (QSPlugInTry([&] { result = body(); }) != 0) result = failed;
    } else {
      result = body();
    }
  } catch (...) {
    result = failed;
  }
  return result;
}

// Pairs BeginPaint with EndPaint on every way out, early returns included. Without EndPaint the
// area stays invalid and Windows keeps sending WM_PAINT.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window), dc(BeginPaint(window, &ps_)) {}
  ~PaintScope() { EndPaint(window_, &ps_); }
  PaintScope(const PaintScope &) = delete;
  PaintScope &operator=(const PaintScope &) = delete;

 private:
  HWND window_;
  PAINTSTRUCT ps_;

 public:
  // Declared last because members are initialised in declaration order: window_ and ps_ must come
  // before the BeginPaint call that fills ps_.
  HDC dc;
};

// Sends the parent a WM_COMMAND with the control's id in the low word and notification code 0, as
// a menu choice would. Id 1003 gives wParam 0x000003EB. The send returns after the parent has
// handled it.
void ClickForward(HWND control) {
  SendMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), 0), (LPARAM)control);
}

void FillWith(HDC dc, const RECT &r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Colours a (top and left) and b (bottom and right) on the rectangle's
// edges: sunken with a the shadow, raised with a the highlight.
void DrawEdgeLines(HDC dc, const RECT &r, COLORREF a, COLORREF b) {
  // LineTo leaves out its end point, hence the extra pixel at some ends. For {1,1,8,8}, a covers
  // x=1 and y=1 from 1 to 8, and b covers y=8 and x=8 from 2 to 8. Right and bottom are therefore
  // drawn on, unlike in a usual RECT.
  HPEN penA = CreatePen(PS_INSIDEFRAME, 1, a);
  HPEN penB = CreatePen(PS_INSIDEFRAME, 1, b);
  HGDIOBJ old = SelectObject(dc, penA);
  MoveToEx(dc, r.left, r.bottom, nullptr);
  LineTo(dc, r.left, r.top - 1);
  MoveToEx(dc, r.left, r.top, nullptr);
  LineTo(dc, r.right + 1, r.top);
  SelectObject(dc, penB);
  MoveToEx(dc, r.left + 1, r.bottom, nullptr);
  LineTo(dc, r.right + 1, r.bottom);
  MoveToEx(dc, r.right, r.bottom, nullptr);
  LineTo(dc, r.right, r.top);
  // The pens must be out of the context before they are deleted; the context is also shared by the
  // windows of the class.
  SelectObject(dc, old);
  DeleteObject(penA);
  DeleteObject(penB);
}

void DrawSunken(HDC dc, const RECT &r) {
  DrawEdgeLines(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
}
void DrawRaised(HDC dc, const RECT &r) {
  DrawEdgeLines(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

// Cyan becomes the button face and purple the button shadow.
void Recolour(HDC dc, int width, int height) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF pixel = GetPixel(dc, x, y);
      // GetPixel gives CLR_INVALID for a point outside the bitmap or clipping region; it is not a
      // colour to map.
      if (pixel == CLR_INVALID) continue;
      const COLORREF changed = RecolourPixel(pixel, face, shadow);
      if (changed != pixel) SetPixel(dc, x, y, changed);
    }
  }
}

Image LoadImageOf(int number) {
  Image image{};
  image.bitmap = LoadBitmapA(GLModuleHandle(), MAKEINTRESOURCEA(number));
  BITMAP info{};
  // If the resource is missing, bitmap stays null and the size 0, and the painters then draw no
  // image.
  if (image.bitmap && GetObjectA(image.bitmap, sizeof info, &info)) {
    image.width = info.bmWidth;
    image.height = info.bmHeight;
  }
  image.recolour = true;
  return image;
}

// Clearing the record makes a second call harmless. The bitmap must not be selected into a device
// context at this point.
void FreeImage(Image &image) {
  if (image.bitmap) DeleteObject(image.bitmap);
  image = Image{};
}

// ---------------------------------------------------------------- well

LRESULT PaintWell(HWND window) {
  PaintScope paint(window);
  const bool enabled = IsWindowEnabled(window) != 0;
  const PaletteColor *colour = DataOf<PaletteColor>(window);
  // A well with no record yet is drawn like one set to no colour.
  const bool none = !colour || colour->none;
  COLORREF background = GetSysColor(COLOR_BTNFACE);
  if (enabled) background = none ? GetSysColor(COLOR_WINDOW) : (COLORREF)PaletteColorWinColour(colour);
  RECT r;
  GetClientRect(window, &r);
  FillWith(paint.dc, r, background);
  FrameRect(paint.dc, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
  // Moves from the black frame to the edge just inside it, with inclusive right and bottom: a 20
  // by 20 client gives {1,1,18,18}.
  InflateRect(&r, -1, -1);
  r.right -= 1;
  r.bottom -= 1;
  DrawSunken(paint.dc, r);
  if (enabled && none) {
    // The smaller side limits the diagonal that marks no colour, so it stays inside a well that is
    // not square. At 20 by 20 it runs from 2 up to, but not including, 17.
    const int m = (r.right < r.bottom ? r.right : r.bottom) - 1;
    HGDIOBJ old = SelectObject(paint.dc, GetStockObject(BLACK_PEN));
    MoveToEx(paint.dc, r.left + 1, r.top + 1, nullptr);
    LineTo(paint.dc, m, m);
    SelectObject(paint.dc, old);
  }
  return 1;
}

// A click changes nothing here; the parent decides what it does. There is no WM_DESTROY case
// because the colour record belongs to whoever called SetWell.
LRESULT CALLBACK WellProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: ClickForward(window); return 0;
    case WM_PAINT: return Guarded(0, [&] { return PaintWell(window); });
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------- picture

void PaintPicture(HWND window) {
  PaintScope paint(window);
  Image *picture = DataOf<Image>(window);
  if (!picture || !picture->bitmap) return;
  HDC memory = CreateCompatibleDC(paint.dc);
  if (!memory) return;
  HGDIOBJ old = SelectObject(memory, picture->bitmap);
  if (picture->recolour) {
    RECT client;
    GetClientRect(window, &client);
    // Limited to the part the client area can show: a 40 pixel wide bitmap in a 32 pixel client
    // has 32 columns changed.
    Recolour(memory, client.right < picture->width ? client.right : picture->width,
             client.bottom < picture->height ? client.bottom : picture->height);
    picture->recolour = false;
  }
  BitBlt(paint.dc, 0, 0, picture->width, picture->height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return Guarded(0, [&] {
        // The bitmap's resource number is the control id plus 1000, so control 1040 loads bitmap
        // 2040. Returning 0 even without memory lets the window be created; it then paints no
        // picture.
        const int id = GetDlgCtrlID(window);
        if (Image *picture = static_cast<Image *>(Alloc(sizeof(Image)))) {
          *picture = LoadImageOf(id + 1000);
          SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)picture);
        }
        return (LRESULT)0;
      });
    case WM_PAINT:
      return Guarded(0, [&] {
        PaintPicture(window);
        return (LRESULT)0;
      });
    case WM_DESTROY:
      return Guarded(0, [&] {
        if (Image *picture = DataOf<Image>(window)) {
          FreeImage(*picture);
          // User data is cleared before the block is freed, so a later message finds null and not
          // a dangling pointer.
          SetWindowLongPtrA(window, GWLP_USERDATA, 0);
          GLFree(picture);
        }
        return (LRESULT)0;
      });
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

// ---------------------------------------------------------------- button

LRESULT PaintButton(HWND window) {
  PaintScope paint(window);
  ButtonData *button = DataOf<ButtonData>(window);
  if (!button) return -1;
  Image *image = &button->image[0];
  COLORREF background = GetSysColor(COLOR_BTNFACE);
  // Disabled wins over pressed for the image and background, while the edge further down still
  // follows pressed.
  if (!IsWindowEnabled(window)) {
    image = &button->image[2];
  } else if (button->pressed) {
    image = &button->image[1];
    background = GetSysColor(COLOR_BTNSHADOW);
  }
  RECT client;
  GetClientRect(window, &client);
  HDC memory = image->bitmap ? CreateCompatibleDC(paint.dc) : nullptr;
  HGDIOBJ old = memory ? SelectObject(memory, image->bitmap) : nullptr;
  if (memory && image->recolour) {
    Recolour(memory, image->width, image->height);
    image->recolour = false;
  }
  FillWith(paint.dc, client, background);
  FrameRect(paint.dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
  if (memory) {
    // Centres the image, with an odd spare pixel going to the left and top: client 24 and image 15
    // give (24 - 15 + 1) / 2 = 5.
    BitBlt(paint.dc, (client.right - image->width + 1) / 2, (client.bottom - image->height + 1) / 2, image->width,
           image->height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  const RECT edge = {1, 1, client.right - 2, client.bottom - 2};
  if (button->pressed)
    DrawSunken(paint.dc, edge);
  else
    DrawRaised(paint.dc, edge);
  return 0;
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return Guarded(0, [&] {
        const int id = GetDlgCtrlID(window);
        if (ButtonData *button = static_cast<ButtonData *>(Alloc(sizeof(ButtonData)))) {
          // Three consecutive bitmaps in the order of ButtonData's image array: button 1210 loads
          // 2210, 2211 and 2212.
          for (int k = 0; k < 3; ++k) button->image[k] = LoadImageOf(id + 1000 + k);
          button->pressed = 0;
          SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)button);
        }
        return (LRESULT)0;
      });
    case WM_DESTROY:
      return Guarded(0, [&] {
        if (ButtonData *button = DataOf<ButtonData>(window)) {
          for (Image &image : button->image) FreeImage(image);
          SetWindowLongPtrA(window, GWLP_USERDATA, 0);
          GLFree(button);
        }
        return (LRESULT)0;
      });
    // PaintButton fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: ClickForward(window); return 0;
    case WM_PAINT: return Guarded(-1, [&] { return PaintButton(window); });
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

void RegisterOne(const char *name, WNDPROC procedure) {
  WNDCLASSA found;
  // An existing class of that name, in this module or system wide, is left in place, so
  // registration can run at each opening of the palette.
  if (GetClassInfoA(GLModuleHandle(), name, &found) || GetClassInfoA(nullptr, name, &found)) return;
  WNDCLASSA wc{};
  wc.style = kClassStyle;
  wc.lpfnWndProc = procedure;
  wc.cbWndExtra = 4;
  wc.hInstance = GLModuleHandle();
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

UINT_PTR CALLBACK ColourHook(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG && lParam) {
    // At WM_INITDIALOG lParam is the CHOOSECOLORA given to ChooseColorA, and lCustData is the
    // title text that ChooseColour keeps alive during the call.
    const CHOOSECOLORA *request = reinterpret_cast<const CHOOSECOLORA *>(lParam);
    if (request->lCustData) SetWindowTextA(dialog, reinterpret_cast<const char *>(request->lCustData));
  }
  return 0;
}

}  // namespace

void RegisterControlClasses() {
  RegisterOne(kWellClass, WellProc);
  RegisterOne(kPictureClass, PictureProc);
  RegisterOne(kButtonClass, ButtonProc);
}

// The well keeps the pointer, so the record must outlive it or be replaced. When the two records
// compare equal, neither the pointer changes nor a repaint is asked for.
void SetWell(HWND palette, int id, PaletteColor *colour) {
  HWND well = GetDlgItem(palette, id);
  if (!IsOfClass(well, kWellClass)) return;
  if (PaletteColorsEqual(DataOf<PaletteColor>(well), colour)) return;
  SetWindowLongPtrA(well, GWLP_USERDATA, (LONG_PTR)colour);
  InvalidateRect(well, nullptr, TRUE);
}

PaletteColor *GetWell(HWND palette, int id) {
  HWND well = GetDlgItem(palette, id);
  return IsOfClass(well, kWellClass) ? DataOf<PaletteColor>(well) : nullptr;
}

// The button never changes its own state on a click; the palette does it here. An unchanged state
// causes no repaint.
void SetPressed(HWND palette, int id, bool pressed) {
  HWND control = GetDlgItem(palette, id);
  ButtonData *button = IsOfClass(control, kButtonClass) ? DataOf<ButtonData>(control) : nullptr;
  if (!button || (button->pressed != 0) == pressed) return;
  button->pressed = pressed ? 1 : 0;
  InvalidateRect(control, nullptr, TRUE);
}

bool IsPressed(HWND palette, int id) {
  HWND control = GetDlgItem(palette, id);
  const ButtonData *button = IsOfClass(control, kButtonClass) ? DataOf<ButtonData>(control) : nullptr;
  return button && button->pressed != 0;
}

bool ChooseColour(PaletteColor *colour, HWND owner, bool fill) {
  const std::string title = ColourDialogTitle(fill);
  COLORREF custom[16];
  // Sixteen greys for the custom squares, from 15 (i = 0) to 255 (i = 15). The array is local, so
  // each call starts from these again.
  for (int i = 0; i < 16; ++i) custom[i] = RGB(15 + 16 * i, 15 + 16 * i, 15 + 16 * i);
  CHOOSECOLORA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner ? owner : (HWND)gGLMainWindow;
  request.lpCustColors = custom;
  request.Flags = CC_ENABLEHOOK | CC_PREVENTFULLOPEN;
  request.lCustData = (LPARAM)title.c_str();
  request.lpfnHook = ColourHook;
  // False covers both Cancel and a failed dialog; the caller's colour is then untouched.
  if (!ChooseColorA(&request)) return false;
  SetColourFromRGB(colour, request.rgbResult);
  return true;
}
