// The extensible tool bar of the main frame and the tool-bar platform
// procedures that reach it.
#include "shell_toolbar.h"

#include <new>

#include <commctrl.h>

#include "qs_error.h"
#include "qv_tool_buttons.h"
#include "shell_app.h"
#include "shell_ext_manager.h"

namespace {

// Sent to windows with SendMessageA: the first goes to the owner with a command id or kIdleMessage
// in wParam, the second to the main window's descendants with wParam 1.
constexpr UINT kSetMessageString = 0x0362, kIdleUpdateCmdUI = 0x0363;
constexpr WPARAM kIdleMessage = FW_STR_IDLE_MESSAGE;
constexpr int kCreatedButton = 24, kCreatedImage = 18, kBarHeight = 32, kLeftBorder = 4;

// The drawing resources all tool bars share, made once under the lock.
struct SharedResources {
  // Guards the members below. Painting holds it for a whole pass, because the two memory DCs have
  // one bar's bitmaps selected into them meanwhile.
  CRITICAL_SECTION lock;
  HDC imageDC = nullptr, maskDC = nullptr;
  HBRUSH dither = nullptr;
  // Counts the bars whose constructor succeeded; the destructor that brings it to 0 frees the
  // resources.
  int users = 0;
  SharedResources() { InitializeCriticalSection(&lock); }
};
// The function-local static is built on the first call, so the lock is initialised before anyone
// can enter it.
SharedResources &Shared() {
  static SharedResources shared;
  return shared;
}

// Makes a checkerboard: rows alternate 10101010 and 01010101, one WORD each because CreateBitmap
// wants word-aligned rows. The bitmap is monochrome, so its 0 bits paint in the DC's text colour
// and its 1 bits in the background colour, which DrawButton sets before filling.
HBRUSH MakeDitherBrush() {
  WORD rows[8];
  for (int i = 0; i < 8; ++i) rows[i] = (i & 1) ? 0x55 : 0xAA;
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  if (!pattern) return nullptr;
  HBRUSH brush = CreatePatternBrush(pattern);
  // The brush keeps its own copy of the pattern, so the bitmap can go at once.
  DeleteObject(pattern);
  return brush;
}

// The one bar the platform procedures act on, whatever QVToolBar they are given. It is null before
// creation and after deletion, so each use tests it first.
CExtendToolBar *gMainToolBar = nullptr;

// A blank screen-compatible bitmap of that size.
HBITMAP NewStrip(int width, int height) {
  // A bitmap made compatible with a fresh memory DC would be monochrome, hence the screen DC.
  // Sizes below 1 are raised to 1. The caller owns the result.
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width > 0 ? width : 1, height > 0 ? height : 1);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// Puts in `strip`'s place a new strip of `images` images of `size` made by
// the copies, each out of the old strip or `added`; false, `strip` as it
// was, when GDI fails.
bool ReplaceStrip(HBITMAP &strip, HBITMAP added, int images, SIZE size, const std::vector<ShellStripCopy> &plan) {
  // All three objects are made before anything is touched, so a failure leaves the old strip in
  // use.
  HBITMAP made = NewStrip(images * size.cx, size.cy);
  HDC to = CreateCompatibleDC(nullptr), from = CreateCompatibleDC(nullptr);
  const bool ok = made && to && from;
  if (ok) {
    HGDIOBJ oldTo = SelectObject(to, made);
    for (const ShellStripCopy &copy : plan) {
      // `added` may be null if the plan copies only from the old strip, as on removal. The
      // previous bitmap is selected back after each copy, since a bitmap still selected into a DC
      // cannot be deleted.
      HGDIOBJ oldFrom = SelectObject(from, copy.fromOld ? strip : added);
      BitBlt(to, copy.to, 0, copy.width, size.cy, from, copy.from, 0, SRCCOPY);
      SelectObject(from, oldFrom);
    }
    // The new strip must be out of the DC before it is kept, because RemapStrip reads it with
    // GetDIBits, which needs an unselected bitmap.
    SelectObject(to, oldTo);
    if (strip) DeleteObject(strip);
    strip = made;
  } else if (made) {
    DeleteObject(made);
  }
  if (to) DeleteDC(to);
  if (from) DeleteDC(from);
  return ok;
}

// The update object bound to one button of a bar.
class ButtonState : public CFwCmdState {
 public:
  // `style` points into the bar's own button record, so the overrides below change the button
  // directly. The callers compare the style before and after to decide whether to repaint.
  ButtonState(uint32_t id, uint32_t *style) : CFwCmdState(id), style_(style) {}
  void Enable(bool on) override {
    CFwCmdState::Enable(on);
    *style_ = on ? (*style_ & ~ShellTBDisabled) : (*style_ | ShellTBDisabled);
  }
  // 1 means checked and 2 indeterminate; other values leave both flags clear. ShellTBCheckBox is
  // set even for 0, and from then on OnLButtonUpMsg toggles the button on a click. A checked
  // button given 2 loses Checked and gains Indeterminate.
  void SetCheck(int check) override {
    CFwCmdState::SetCheck(check);
    *style_ &= ~(ShellTBChecked | ShellTBIndeterminate);
    if (check == 1) *style_ |= ShellTBChecked;
    if (check == 2) *style_ |= ShellTBIndeterminate;
    *style_ |= ShellTBCheckBox;
  }

 private:
  uint32_t *style_;
};

/* ---- QVToolBarProcs ---- */

QVPlatToolBar QSCALL NewPlatformToolBar(QVToolBar) { return gMainToolBar; }

// Null as long as there is no application object or no main window.
HWND MainWindow() {
  CViewerApp *app = ShellGetApp();
  return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

void QSCALL UpdateButtons() {
  HWND main = MainWindow();
  if (!main) return;
  // Every descendant, deep, so that the bar's states are current at once.
  EnumChildWindows(
      main,
      [](HWND window, LPARAM) -> BOOL {
        // Sent rather than posted, so the states are current when UpdateButtons returns. Returning
        // TRUE keeps the enumeration going.
        SendMessageA(window, kIdleUpdateCmdUI, 1, 0);
        return TRUE;
      },
      0);
}

// Without a bar there is nothing to overfill, so the answer is yes. The counts are narrowed to 16
// bits on the way.
QSBool QSCALL IsRoomFor(QVToolBar, QSInt32 buttons, QSInt32 separators) {
  return gMainToolBar ? gMainToolBar->CanFit(static_cast<int16_t>(buttons), static_cast<int16_t>(separators)) : 1;
}

void QSCALL ShowToolBar(QVToolBar) {
  if (gMainToolBar) gMainToolBar->Show();
}

void QSCALL HideToolBar(QVToolBar) {
  if (gMainToolBar) gMainToolBar->Hide();
}

// A separator goes in as id 0 with no image. The bar is laid out again after each insertion.
void QSCALL InsertToolButton(QVToolBar, QVToolButton button) {
  if (!gMainToolBar || !button) return;
  const int index = QVToolButtonGetIndex(button);
  if (QVToolButtonIsSeparator(button))
    gMainToolBar->InsertButton(index, 0, nullptr, TRUE);
  else
    gMainToolBar->InsertButton(index, static_cast<uint32_t>(QVToolButtonGetCommandId(button)),
                               static_cast<HBITMAP>(QVToolButtonGetIcon(button)), TRUE);
}

// The index is the only key to the bar's button, so the QVToolButton must still report its current
// position when this runs.
void QSCALL RemoveToolButton(QVToolBar, QVToolButton button) {
  if (gMainToolBar && button) gMainToolBar->RemoveButton(QVToolButtonGetIndex(button), TRUE);
}

// The frame is in screen coordinates, cut to 16 bits, and all zeros while the bar has no window.
void QSCALL GetFrame(QVToolBar, QSDevRect *frame) {
  if (!frame) return;
  RECT r{};
  if (gMainToolBar && gMainToolBar->m_hWnd) GetWindowRect(gMainToolBar->m_hWnd, &r);
  *frame = QSDevRect{static_cast<QSInt16>(r.left), static_cast<QSInt16>(r.top), static_cast<QSInt16>(r.right),
                     static_cast<QSInt16>(r.bottom)};
}

// IsWindowVisible also looks at the parents, so a shown bar inside a hidden frame counts as not
// visible.
QSBool QSCALL IsVisible(QVToolBar) {
  return gMainToolBar && gMainToolBar->m_hWnd && IsWindowVisible(gMainToolBar->m_hWnd) ? 1 : 0;
}

QVToolBarProcs MakeToolBarProcs() {
  QVToolBarProcs procs{};
  procs.size = sizeof procs;
  procs.NewPlatformToolBar = NewPlatformToolBar;
  procs.UpdateButtons = UpdateButtons;
  procs.IsRoomFor = IsRoomFor;
  procs.ShowToolBar = ShowToolBar;
  procs.HideToolBar = HideToolBar;
  procs.InsertButton = InsertToolButton;
  procs.RemoveButton = RemoveToolButton;
  procs.GetFrame = GetFrame;
  procs.AllocateCommandId = ShellToolBarAllocateCommandId;
  procs.FreeCommandId = ShellToolBarFreeCommandId;
  procs.IsVisible = IsVisible;
  return procs;
}

}  // namespace

// Filled by a function call at start-up, so static initialisers in other source files cannot count
// on finding it ready.
const QVToolBarProcs gWinToolBarProcs = MakeToolBarProcs();

// Only replaces the pointer; a bar set earlier is not deleted.
void ShellSetMainToolBar(CExtendToolBar *bar) { gMainToolBar = bar; }
CExtendToolBar *ShellGetMainToolBar() { return gMainToolBar; }

// The bar becomes the main one only after its window exists. The constructor throws bad_alloc for
// failed GDI resources as well as for memory, so both end as false.
bool ShellCreateMainToolBar(CFwFrameWnd *frame) {
  CExtendToolBar *bar = nullptr;
  try {
    bar = new CExtendToolBar;
  } catch (const std::bad_alloc &) {
    return false;
  }
  if (!bar->Create(frame)) {
    delete bar;
    return false;
  }
  gMainToolBar = bar;
  return true;
}

// The global pointer is cleared first, so that a procedure called while the window is being
// destroyed finds no bar. The window goes before the object because its messages are handled by
// that object.
void ShellDeleteMainToolBar() {
  CExtendToolBar *bar = gMainToolBar;
  gMainToolBar = nullptr;
  if (bar && bar->m_hWnd) DestroyWindow(bar->m_hWnd);
  delete bar;
}

FW_BEGIN_MESSAGE_MAP(CExtendToolBar, CFwControlBar)
FW_ON_MESSAGE(WM_PAINT, OnPaintMsg)
FW_ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDownMsg)
FW_ON_MESSAGE(WM_MOUSEMOVE, OnMouseMoveMsg)
FW_ON_MESSAGE(WM_LBUTTONUP, OnLButtonUpMsg)
FW_ON_MESSAGE(WM_CANCELMODE, OnCancelModeMsg)
FW_ON_MESSAGE(WM_SYSCOLORCHANGE, OnSysColorChangeMsg)
FW_ON_MESSAGE(WM_NOTIFY, OnNotifyMsg)
FW_END_MESSAGE_MAP()

CExtendToolBar::CExtendToolBar() {
  SharedResources &shared = Shared();
  EnterCriticalSection(&shared.lock);
  bool ok = true;
  // Each resource is made only if missing, so whatever an earlier failed attempt did get is used
  // again.
  if (!shared.imageDC) shared.imageDC = CreateCompatibleDC(nullptr);
  if (!shared.maskDC) shared.maskDC = CreateCompatibleDC(nullptr);
  if (!shared.dither) shared.dither = MakeDitherBrush();
  ok = shared.imageDC && shared.maskDC && shared.dither;
  // Counted only on success: a constructor that throws gets no destructor call, and so no matching
  // decrement.
  if (ok) ++shared.users;
  LeaveCriticalSection(&shared.lock);
  if (!ok) throw std::bad_alloc();
  // Provisional borders; Create replaces them once the button size is known.
  SetBorders(0, 3, 0, 3);
}

CExtendToolBar::~CExtendToolBar() {
  if (gMainToolBar == this) gMainToolBar = nullptr;
  // The tip window is an owned popup and may already have been destroyed along with its owner,
  // hence the IsWindow test.
  if (tips_ && IsWindow(tips_)) ::DestroyWindow(tips_);
  if (rawStrip_) DeleteObject(rawStrip_);
  if (mappedStrip_) DeleteObject(mappedStrip_);
  SharedResources &shared = Shared();
  EnterCriticalSection(&shared.lock);
  if (--shared.users == 0) {
    DeleteDC(shared.imageDC);
    DeleteDC(shared.maskDC);
    DeleteObject(shared.dither);
    shared.imageDC = shared.maskDC = nullptr;
    shared.dither = nullptr;
  }
  LeaveCriticalSection(&shared.lock);
}

// Makes the window, the strips, the borders and the tips in that order, then hides the bar until
// Show is called. The layout near the end needs the sizes and the tip window to be in place.
BOOL CExtendToolBar::Create(CFwFrameWnd *parent) {
  if (!CreateBar(parent, WS_VISIBLE, SHELL_TOOLBAR_ID, kTop)) return FALSE;
  // With no buttons yet, the strip starts one image wide.
  rawStrip_ = NewStrip(kCreatedImage, kCreatedImage);
  buttonSize_ = SIZE{kCreatedButton, kCreatedButton};
  imageSize_ = SIZE{kCreatedImage, kCreatedImage};
  RemapStrip();
  // The bar is 32 pixels high with its bottom border line.
  const int available = kBarHeight - 1 - buttonSize_.cy;
  // With the 24-pixel button, 32 - 1 - 24 leaves 7: 3 below and 4 above, the odd pixel going to
  // the top.
  int bottom = available / 2, top = available - bottom;
  // A button too tall for the bar puts the whole shortfall at the bottom. A height of 40 would
  // give -9, so top 0 and bottom -9, and CalcFixedHeight would still come to 32.
  if (top < 0) {
    top = 0;
    bottom = available;
  }
  SetBorders(kLeftBorder, top, 0, bottom);
  // Tool tips: the tip window watches the bar's mouse itself.
  INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
  // Registers the tool-tip window class, which must exist before the window below is created.
  InitCommonControlsEx(&init);
  tips_ =
      CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, GetModuleHandleA(nullptr), nullptr);
  Relayout();
  ShowWindow(m_hWnd, SW_HIDE);
  return TRUE;
}

// Drops all tools and adds them anew from buttons_, because any insertion or removal can move the
// rectangles of the buttons after it.
void CExtendToolBar::UpdateTips() {
  if (!tips_ || !m_hWnd) return;
  TTTOOLINFOA tool{};
  // The V1 size leaves out the structure's later members, so older common controls accept it too.
  tool.cbSize = TTTOOLINFOA_V1_SIZE;
  // Index 0 is asked for each time, because deleting a tool moves the next one into its place.
  while (SendMessageA(tips_, TTM_ENUMTOOLSA, 0, reinterpret_cast<LPARAM>(&tool))) {
    TTTOOLINFOA gone = tool;
    SendMessageA(tips_, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&gone));
    tool = TTTOOLINFOA{};
    tool.cbSize = TTTOOLINFOA_V1_SIZE;
  }
  for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
    const ShellTBButton &b = buttons_[static_cast<size_t>(i)];
    if (b.style & ShellTBSeparator) continue;
    TTTOOLINFOA add{};
    add.cbSize = TTTOOLINFOA_V1_SIZE;
    // TTF_SUBCLASS lets the tip window see the bar's mouse messages itself, so the mouse handlers
    // need not relay them.
    add.uFlags = TTF_SUBCLASS;
    add.hwnd = m_hWnd;
    add.uId = b.id;
    add.rect = ItemRect(i);
    // No text is stored; the tip window asks for it by WM_NOTIFY when it is needed, which arrives
    // in OnNotifyMsg.
    add.lpszText = LPSTR_TEXTCALLBACKA;
    SendMessageA(tips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&add));
  }
}

// The tips ask the bar for their texts; the owner (the main frame) answers.
FwResult CExtendToolBar::OnNotifyMsg(FwWParam wParam, FwLParam lParam) {
  const NMHDR *header = reinterpret_cast<const NMHDR *>(lParam);
  // Only notifications from the bar's own tip window are passed on. The owner gets the same
  // lParam, so the text it fills in reaches the tip directly.
  if (header && header->hwndFrom == tips_ && owner_ && owner_->m_hWnd)
    return SendMessageA(owner_->m_hWnd, WM_NOTIFY, wParam, lParam);
  return Default();
}

// With the borders from Create this is 4 + 3 + 24 + 1 = 32; the last 1 is the bottom border line.
int CExtendToolBar::CalcFixedHeight() { return borders_.top + borders_.bottom + buttonSize_.cy + 1; }

// Rebuilds buttons_ from the id list, so references to its elements do not outlive this call. The
// tips come second because their rectangles are computed from the new records.
void CExtendToolBar::Relayout() {
  buttons_ = ids_.Records(2 * sharedBorder_ + gap_, buttons_);
  UpdateTips();
  if (m_hWnd) {
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
  }
}

// Returns 1 when the button went in and 0 when the id list refused it, in which case nothing has
// changed. A caller making several changes can pass FALSE for relayout and lay out once at the
// end.
int16_t CExtendToolBar::InsertButton(int index, uint32_t id, HBITMAP image, BOOL relayout) {
  if (!ids_.Insert(index, id)) return 0;
  if (image && id) {
    // Both counts are taken after the id went in, so `all` includes the new image. Separators have
    // id 0 and no image.
    const int all = ids_.Images(), before = ids_.ImagesBefore(index);
    if (ReplaceStrip(rawStrip_, image, all, imageSize_, ShellStripInsertPlan(before, all, imageSize_.cx))) RemapStrip();
  }
  if (relayout) Relayout();
  return 1;
}

int16_t CExtendToolBar::RemoveButton(int index, BOOL relayout) {
  // Counted while the button is still in the list; `left` below is counted after it has gone.
  const int before = ids_.ImagesBefore(index);
  uint32_t id = 0;
  if (!ids_.Remove(index, &id)) return 0;
  const int left = ids_.Images();
  // A separator has no image to take out. When the last image goes, the old strip simply stays,
  // and the next insertion with an image builds a new one.
  if (id && left > 0 &&
      ReplaceStrip(rawStrip_, nullptr, left, imageSize_, ShellStripRemovePlan(before, left, imageSize_.cx)))
    RemapStrip();
  if (relayout) Relayout();
  return 1;
}

// Redraws the raw strip in the current system colours. It reads the strip as a 16-colour bitmap,
// changes entries of the colour table and writes the same bits to a new bitmap. The raw strip is
// not altered, so the mapping can be repeated from the original colours after each colour change.
void CExtendToolBar::RemapStrip() {
  if (!rawStrip_) return;
  BITMAP info{};
  GetObjectA(rawStrip_, sizeof info, &info);
  // BITMAPINFO declares room for one colour only; this has the same layout with the 16 that 4 bits
  // per pixel need.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[16];
  } dib{};
  dib.header.biSize = sizeof dib.header;
  dib.header.biWidth = info.bmWidth;
  dib.header.biHeight = info.bmHeight;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = 4;
  // Rows are padded to 4 bytes. Two 18-pixel images make 36 pixels, or 144 bits, which round up to
  // 5 units of 32 bits: 20 bytes.
  const size_t row = (static_cast<size_t>(info.bmWidth) * 4 + 31) / 32 * 4;
  std::vector<unsigned char> bits(row * static_cast<size_t>(info.bmHeight));
  HDC screen = GetDC(nullptr);
  HBITMAP mapped = nullptr;
  if (!bits.empty() && GetDIBits(screen, rawStrip_, 0, static_cast<UINT>(info.bmHeight), bits.data(),
                                 reinterpret_cast<BITMAPINFO *>(&dib), DIB_RGB_COLORS)) {
    struct Map {
      COLORREF from;
      int to;
    };
    const Map maps[4] = {{RGB(0, 0, 0), COLOR_BTNTEXT},
                         {RGB(128, 128, 128), COLOR_BTNSHADOW},
                         {RGB(192, 192, 192), COLOR_BTNFACE},
                         {RGB(255, 255, 255), COLOR_BTNHIGHLIGHT}};
    for (RGBQUAD &q : dib.colours)
      for (const Map &m : maps)
        if (RGB(q.rgbRed, q.rgbGreen, q.rgbBlue) == m.from) {
          const COLORREF c = GetSysColor(m.to);
          // RGBQUAD lists blue first, unlike the RGB macro.
          q = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
          // Without the break an entry could be mapped twice, for instance black turned into a
          // text colour of 128 grey and then on into the shadow colour.
          break;
        }
    mapped = CreateCompatibleBitmap(screen, info.bmWidth, info.bmHeight);
    if (mapped)
      SetDIBits(screen, mapped, 0, static_cast<UINT>(info.bmHeight), bits.data(), reinterpret_cast<BITMAPINFO *>(&dib),
                DIB_RGB_COLORS);
  }
  ReleaseDC(nullptr, screen);
  // If any step failed, the previous mapped strip stays in use.
  if (mapped) {
    if (mappedStrip_) DeleteObject(mappedStrip_);
    mappedStrip_ = mapped;
  }
}

// Measures against the width of the whole screen (HORZRES), not that of the bar or the frame.
BOOL CExtendToolBar::CanFit(int buttons, int separators) {
  HDC dc = m_hWnd ? GetDC(m_hWnd) : GetDC(nullptr);
  const int width = GetDeviceCaps(dc, HORZRES);
  // m_hWnd is null exactly when the screen DC was taken, so this releases the right one in both
  // cases.
  ReleaseDC(m_hWnd, dc);
  return ShellToolBarCanFit(width, gap_, ids_.Ids(), buttons, separators) ? TRUE : FALSE;
}

// SW_SHOWNA shows the bar without activating it. The frame's layout is then recomputed to make
// room, even when the frame has no control bar under this id.
void CExtendToolBar::Show() {
  if (!m_hWnd) return;
  ShowWindow(m_hWnd, SW_SHOWNA);
  if (owner_) {
    if (owner_->GetControlBar(SHELL_TOOLBAR_ID)) owner_->ShowControlBar(this, true);
    owner_->RecalcLayout();
  }
}

void CExtendToolBar::Hide() {
  if (!m_hWnd) return;
  ShowWindow(m_hWnd, SW_HIDE);
  if (owner_) {
    if (owner_->GetControlBar(SHELL_TOOLBAR_ID)) owner_->ShowControlBar(this, false);
    owner_->RecalcLayout();
  }
}

// Adds up the widths before `index`, each less sharedBorder_, so neighbours overlap by that much.
// With left border 4, a 24-pixel button, a separator 8 wide and sharedBorder_ 1, index 2 starts at
// 4 + 23 + 7 = 34 and ends at 58. An index past the end gives a button-sized slot after the last
// one.
RECT CExtendToolBar::ItemRect(int index) const {
  int x = borders_.left;
  for (int i = 0; i < index && i < static_cast<int>(buttons_.size()); ++i) {
    const ShellTBButton &b = buttons_[static_cast<size_t>(i)];
    x += ((b.style & ShellTBSeparator) ? b.imageOrWidth : buttonSize_.cx) - sharedBorder_;
  }
  const ShellTBButton *b =
      index >= 0 && index < static_cast<int>(buttons_.size()) ? &buttons_[static_cast<size_t>(index)] : nullptr;
  const int width = b && (b->style & ShellTBSeparator) ? b->imageOrWidth : buttonSize_.cx;
  return RECT{x, borders_.top, x + width, borders_.top + buttonSize_.cy};
}

// Returns -1 over separators and empty space. Where two buttons overlap the left one wins, as it
// is tested first.
int CExtendToolBar::HitTest(POINT point) const {
  for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
    if (buttons_[static_cast<size_t>(i)].style & ShellTBSeparator) continue;
    const RECT r = ItemRect(i);
    if (PtInRect(&r, point)) return i;
  }
  return -1;
}

// ids_ and buttons_ run in parallel, so one index serves both; 0 means no button there.
uint32_t CExtendToolBar::GetButtonIdAt(int x, int y) {
  const int index = HitTest(POINT{x, y});
  return index >= 0 ? ids_.IdAt(index) : 0;
}

// Only marks the button's rectangle for repainting. Callers that need it drawn at once follow with
// UpdateWindow.
void CExtendToolBar::SetButtonStyle(int index, uint32_t style) {
  if (index < 0 || index >= static_cast<int>(buttons_.size())) return;
  buttons_[static_cast<size_t>(index)].style = style;
  if (m_hWnd) {
    const RECT r = ItemRect(index);
    InvalidateRect(m_hWnd, &r, TRUE);
  }
}

// Asks the owner for the state of this one button. A separator has no command and is skipped.
void CExtendToolBar::UpdateButton(int index) {
  if (!owner_ || index < 0 || index >= static_cast<int>(buttons_.size())) return;
  ShellTBButton &b = buttons_[static_cast<size_t>(index)];
  if (b.style & ShellTBSeparator) return;
  const uint32_t before = b.style;
  ButtonState state(b.id, &b.style);
  state.DoUpdate(owner_, true);
  // A button held down is not repainted here; the mouse handlers do that as the press changes.
  if (b.style != before && !(b.style & ShellTBPressed) && m_hWnd) {
    const RECT r = ItemRect(index);
    InvalidateRect(m_hWnd, &r, TRUE);
  }
}

// The same update as UpdateButton, for every button and against the given target instead of the
// owner.
void CExtendToolBar::OnUpdateCmdUI(CFwFrameWnd *target, bool disableIfNoHandler) {
  if (!target) return;
  for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
    ShellTBButton &b = buttons_[static_cast<size_t>(i)];
    if (b.style & ShellTBSeparator) continue;
    const uint32_t before = b.style;
    ButtonState state(b.id, &b.style);
    state.DoUpdate(target, disableIfNoHandler);
    if (b.style != before && !(b.style & ShellTBPressed) && m_hWnd) {
      const RECT r = ItemRect(i);
      InvalidateRect(m_hWnd, &r, TRUE);
    }
  }
}

// The caller must hold the shared lock and pass the index of a button that is not a separator,
// since the shared DCs are used without locking here.
void CExtendToolBar::DrawButton(HDC dc, int index) {
  const ShellTBButton &b = buttons_[static_cast<size_t>(index)];
  RECT r = ItemRect(index);
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  InflateRect(&r, -1, -1);
  const bool down = b.style & (ShellTBPressed | ShellTBChecked);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  SharedResources &shared = Shared();
  if ((b.style & (ShellTBChecked | ShellTBIndeterminate)) && shared.dither) {
    // The dither's 0 bits take the face colour and its 1 bits the highlight. The old colours are
    // put back because the same DC draws the next buttons.
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNFACE));
    const COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    RECT face = r;
    InflateRect(&face, -1, -1);
    FillRect(dc, &face, shared.dither);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
  }
  DrawEdge(dc, &r, down ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
  if (!mappedStrip_) return;
  const int offset = down ? 1 : 0;
  // Centres the image in the inner rectangle: 22 pixels wide for a 24-pixel button, so (22 - 18) /
  // 2 = 2. A button that is down shifts its image one pixel right and down.
  const int x = r.left + (r.right - r.left - imageSize_.cx) / 2 + offset;
  const int y = r.top + (r.bottom - r.top - imageSize_.cy) / 2 + offset;
  HGDIOBJ old = SelectObject(shared.imageDC, mappedStrip_);
  if (b.style & (ShellTBDisabled | ShellTBIndeterminate)) {
    // Embossed: a monochrome mask of everything that is not face or
    // highlight, drawn in highlight one pixel down and right, then shadow.
    HBITMAP mask = CreateBitmap(imageSize_.cx, imageSize_.cy, 1, 1, nullptr);
    if (mask) {
      HGDIOBJ oldMask = SelectObject(shared.maskDC, mask);
      PatBlt(shared.maskDC, 0, 0, imageSize_.cx, imageSize_.cy, WHITENESS);
      // Copying colour to monochrome turns pixels of the source's background colour into 1 and all
      // others into 0. The first copy marks the face pixels; the second, with SRCPAINT, adds the
      // highlight pixels, so 0 remains only where there is something to draw.
      SetBkColor(shared.imageDC, GetSysColor(COLOR_BTNFACE));
      BitBlt(shared.maskDC, 0, 0, imageSize_.cx, imageSize_.cy, shared.imageDC, b.imageOrWidth * imageSize_.cx, 0,
             SRCCOPY);
      SetBkColor(shared.imageDC, GetSysColor(COLOR_BTNHIGHLIGHT));
      BitBlt(shared.maskDC, 0, 0, imageSize_.cx, imageSize_.cy, shared.imageDC, b.imageOrWidth * imageSize_.cx, 0,
             SRCPAINT);
      // Black and white make the mask expand to all-zero and all-one pixels, which the raster
      // operation below depends on.
      const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
      const COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255));
      // 0x00B8074A: the brush where the mask is 0, the destination elsewhere.
      HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
      // Only a disabled button gets the highlight; an indeterminate one gets just the shadow. The
      // shadow is drawn second so that it lies on top where they overlap.
      if (b.style & ShellTBDisabled)
        BitBlt(dc, x + 1, y + 1, imageSize_.cx, imageSize_.cy, shared.maskDC, 0, 0, 0x00B8074A);
      SelectObject(dc, GetSysColorBrush(COLOR_BTNSHADOW));
      BitBlt(dc, x, y, imageSize_.cx, imageSize_.cy, shared.maskDC, 0, 0, 0x00B8074A);
      SelectObject(dc, oldBrush);
      SetTextColor(dc, oldText);
      SetBkColor(dc, oldBack);
      SelectObject(shared.maskDC, oldMask);
      DeleteObject(mask);
    }
  } else {
    BitBlt(dc, x, y, imageSize_.cx, imageSize_.cy, shared.imageDC, b.imageOrWidth * imageSize_.cx, 0, SRCCOPY);
  }
  // The strip must leave the shared DC, or RemapStrip could not delete it later.
  SelectObject(shared.imageDC, old);
}

FwResult CExtendToolBar::OnPaintMsg(FwWParam, FwLParam) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  RECT client;
  GetClientRect(m_hWnd, &client);
  // Separators are never drawn, so this fill is all that shows in their place.
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  if (mappedStrip_) {
    SharedResources &shared = Shared();
    EnterCriticalSection(&shared.lock);
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i)
      if (!(buttons_[static_cast<size_t>(i)].style & ShellTBSeparator)) DrawButton(dc, i);
    LeaveCriticalSection(&shared.lock);
  }
  EndPaint(m_hWnd, &paint);
  return 0;
}

FwResult CExtendToolBar::OnLButtonDownMsg(FwWParam, FwLParam lParam) {
  // The casts to short keep the sign: with the mouse captured, positions left of or above the bar
  // are negative.
  const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  const int index = HitTest(point);
  if (index < 0) return Default();
  pressed_ = index;
  // Refreshes the state first, so that a command disabled since the last update is not pressed.
  UpdateButton(index);
  ShellTBButton &b = buttons_[static_cast<size_t>(index)];
  if (b.style & ShellTBDisabled) {
    pressed_ = -1;
    return 0;
  }
  SetButtonStyle(index, b.style | ShellTBPressed);
  UpdateWindow(m_hWnd);
  // Capture brings the moves and the release here even when the pointer has left the bar.
  SetCapture(m_hWnd);
  if (owner_) SendMessageA(owner_->m_hWnd, kSetMessageString, b.id, 0);
  return 0;
}

FwResult CExtendToolBar::OnMouseMoveMsg(FwWParam, FwLParam lParam) {
  if (pressed_ < 0 || GetCapture() != m_hWnd) return Default();
  const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  const uint32_t style = buttons_[static_cast<size_t>(pressed_)].style;
  const bool over = HitTest(point) == pressed_;
  // The button comes up when the pointer leaves it and goes down again on return, until the mouse
  // is released.
  const uint32_t wanted = over ? (style | ShellTBPressed) : (style & ~ShellTBPressed);
  if (wanted != style) {
    SetButtonStyle(pressed_, wanted);
    UpdateWindow(m_hWnd);
  }
  return 0;
}

FwResult CExtendToolBar::OnLButtonUpMsg(FwWParam, FwLParam lParam) {
  if (pressed_ < 0) return Default();
  if (GetCapture() == m_hWnd) ReleaseCapture();
  const int index = pressed_;
  const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ShellTBButton &b = buttons_[static_cast<size_t>(index)];
  // Id and style are copied because the command sent below may rebuild buttons_, after which `b`
  // must not be used.
  const uint32_t id = b.id;
  uint32_t style = b.style & ~ShellTBPressed;
  const bool chosen = HitTest(point) == index && !(style & ShellTBDisabled);
  // An indeterminate box becomes checked, a checked one unchecked and an unchecked one checked.
  if (chosen && (style & ShellTBCheckBox)) {
    style &= ~ShellTBIndeterminate;
    style ^= ShellTBChecked;
  }
  SetButtonStyle(index, style);
  // Reset before the command goes out, so that a command with its own message loop does not find a
  // press still in progress.
  pressed_ = -1;
  HWND owner = owner_ ? owner_->m_hWnd : nullptr;
  if (chosen && owner) SendMessageA(owner, WM_COMMAND, id, 0);
  if (owner) SendMessageA(owner, kSetMessageString, kIdleMessage, 0);
  // The command may have changed the bar.
  if (index < static_cast<int>(buttons_.size()) && buttons_[static_cast<size_t>(index)].id == id) UpdateButton(index);
  return 0;
}

// Ends a press without sending its command, for instance when a dialog takes over.
FwResult CExtendToolBar::OnCancelModeMsg(FwWParam, FwLParam) {
  if (pressed_ >= 0) {
    SetButtonStyle(pressed_, buttons_[static_cast<size_t>(pressed_)].style & ~ShellTBPressed);
    pressed_ = -1;
  }
  if (GetCapture() == m_hWnd) ReleaseCapture();
  return Default();
}

FwResult CExtendToolBar::OnSysColorChangeMsg(FwWParam, FwLParam) {
  // Works from the raw strip again, so the old system colours leave no trace in the new images.
  RemapStrip();
  SharedResources &shared = Shared();
  EnterCriticalSection(&shared.lock);
  // The brush is swapped under the lock because painting uses it, and only if a new one could be
  // made.
  if (HBRUSH brush = MakeDitherBrush()) {
    if (shared.dither) DeleteObject(shared.dither);
    shared.dither = brush;
  }
  LeaveCriticalSection(&shared.lock);
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  return Default();
}
