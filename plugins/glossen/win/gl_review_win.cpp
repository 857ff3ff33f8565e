// The review window: a modeless dialog over the main window with the
// suspect's picture enlarged in its frame, Accept and Next, and an edit
// field out of sight that takes the keyboard: Tab accepts, Shift+Tab goes
// to the next suspect.
#include <windows.h>

#include "gl_review.h"
#include "gl_ui.h"
#include "gl_win.h"

namespace {

constexpr int kDialog = 1002;
constexpr int kKeys = 1047, kAccept = 2001, kNext = 2000;
// The client area is the 300 by 100 frame with a margin of 4 and a row of buttons below: two of
// 148 with a gap of 4 run from 4 to 304, and 108 + 18 + 4 gives the height of 130. Place and
// kFrame repeat these numbers, so they change together.
constexpr int kClientWidth = 308, kClientHeight = 130;
constexpr LRESULT kWantAllKeys = 4;
constexpr RECT kFrame = {4, 4, 304, 104};

using DrawStreamProc = void(QSCALL *)(LymObj stream, void *window, void *dc, QSBool noGlyphRenderer,
                                      const QSFixedMatrix *matrix, const QSFixedRect *update, void *cancel,
                                      void *cancelData);

HWND gWindow = nullptr;
HWND gKeys = nullptr;
// The edit class's own procedure, kept for the field's last messages.
WNDPROC gKeysProc = nullptr;

void FocusMain() {
  if (gGLMainWindow) SetFocus((HWND)gGLMainWindow);
}

// SetWindowPos takes outer sizes, so the dialog frame on both sides and the caption are added to
// the client size: with a frame of 3 and a caption of 19 the window becomes 314 by 155.
void Place(HWND w) {
  const int frame = GetSystemMetrics(SM_CYDLGFRAME);
  const int width = kClientWidth + 2 * frame;
  const int height = kClientHeight + GetSystemMetrics(SM_CYCAPTION) + 2 * frame;
  RECT main{};
  if (gGLMainWindow) GetClientRect((HWND)gGLMainWindow, &main);
  const int x = (int)(main.right - main.left - kClientWidth - 2 * frame) / 2;
  SetWindowPos(w, nullptr, x, 60, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  MoveWindow(GetDlgItem(w, kAccept), 4, 108, 148, 18, FALSE);
  MoveWindow(GetDlgItem(w, kNext), 156, 108, 148, 18, FALSE);
}

void Paint(HWND w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  if (!dc) return;
  FillRect(dc, &kFrame, (HBRUSH)GetStockObject(WHITE_BRUSH));
  const LymObj picture = ReviewPicture();
  // Without the core or with a null object there is nothing to draw, and the frame stays white.
  if (QSPlugInCore && GL_LYM(LymObjGetType)(picture) != LymTypeNull) {
    const QSFixedMatrix m = ReviewPictureMatrix(ReviewPictureRect());
    // A picture that cannot be drawn leaves the frame white.
    const int saved = SaveDC(dc);
    QSPlugInTry([&] {
      GLSlot<DrawStreamProc>(gGLModel, PDDrawContentStreamSEL)(picture, w, dc, 0, &m, nullptr, nullptr, nullptr);
    });
    // Drops any clipping, mapping or selected objects the drawing left in dc, so that FrameRect
    // works in kFrame's plain coordinates. The border comes last because the picture may cover the
    // edge.
    RestoreDC(dc, saved);
  }
  FrameRect(dc, &kFrame, (HBRUSH)GetStockObject(BLACK_BRUSH));
  EndPaint(w, &ps);
}

// Replaces the edit field's procedure. Asking for all keys keeps the dialog manager from using Tab
// to move the focus; Tab then becomes the WM_COMMAND a button click would send, so keyboard and
// mouse end in the same branch of ReviewProc.
LRESULT CALLBACK KeysProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE: return kWantAllKeys;
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        const int button = GetKeyState(VK_SHIFT) < 0 ? kNext : kAccept;
        SendMessageA(GetParent(edit), WM_COMMAND, MAKEWPARAM(button, 0), (LPARAM)GetDlgItem(GetParent(edit), button));
        return 0;
      }
      break;
    // The message loop's translation turns the same key press into a character as well; it is
    // swallowed here so the edit class does not see it.
    case WM_CHAR:
      if (wParam == '\t' || wParam == '\r') return 0;
      break;
    default: break;
  }
  // SetWindowLongPtrA may return a handle instead of an address, hence CallWindowProcA. The
  // default procedure serves while gKeysProc is not yet stored.
  return gKeysProc ? CallWindowProcA(gKeysProc, edit, message, wParam, lParam)
                   : DefWindowProcA(edit, message, wParam, lParam);
}

INT_PTR CALLBACK ReviewProc(HWND w, UINT message, WPARAM wParam, LPARAM) {
  INT_PTR answer = FALSE;
  GLSafely([&] {
    switch (message) {
      case WM_INITDIALOG:
        Place(w);
        answer = TRUE;
        break;
      case WM_PAINT:
        Paint(w);
        answer = TRUE;
        break;
      case WM_CLOSE:
        CloseReview(true);
        answer = TRUE;
        break;
      case WM_COMMAND:
        // A high word of 0 is BN_CLICKED. Other notifications, such as those of the edit field,
        // are answered and dropped.
        if (HIWORD(wParam) == 0 && (LOWORD(wParam) == kAccept || LOWORD(wParam) == kNext)) {
          FocusMain();
          ReviewButton(LOWORD(wParam) == kNext);
        }
        answer = TRUE;
        break;
      case WM_DESTROY:
        // gWindow is set only after CreateDialogParamA returns, so a dialog that dies during its
        // creation does not report itself gone.
        if (w == gWindow) {
          gWindow = nullptr;
          gKeys = nullptr;
          ReviewWindowGone();
        }
        break;
      default: break;
    }
  });
  return answer;
}

}  // namespace

void *ReviewWindowCreate() {
  HWND w =
      CreateDialogParamA(GLModuleHandle(), MAKEINTRESOURCEA(DialogNumber(kDialog)), (HWND)gGLMainWindow, ReviewProc, 0);
  if (!w) return nullptr;
  gWindow = w;
  gKeys = GetDlgItem(w, kKeys);
  if (gKeys) gKeysProc = (WNDPROC)SetWindowLongPtrA(gKeys, GWLP_WNDPROC, (LONG_PTR)KeysProc);
  ShowWindow(w, SW_SHOW);
  return w;
}

void ReviewWindowRefresh(void *window) {
  if (!window) return;
  // Invalidating only marks the window; UpdateWindow then sends WM_PAINT at once, so the new
  // picture is up before the focus moves.
  InvalidateRect((HWND)window, nullptr, TRUE);
  UpdateWindow((HWND)window);
  FocusMain();
}

// The handle may have died already, for instance together with the main window. DestroyWindow
// sends WM_DESTROY before it returns, so ReviewProc has cleared the globals by then.
void ReviewWindowDestroy(void *window) {
  if (window && IsWindow((HWND)window)) DestroyWindow((HWND)window);
}
