// The core's views on Windows: the view kinds "default", "QVScrollBar" and
// "QVTextEdit", the view window procedure and its painting through the
// core's drawing, the native scroll-bar and text-edit view classes, and the
// page view's drawing context and interrupt poll.
#include "shell_windows.h"

#include <shellapi.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gport_window.h"
#include "pd_doc.h"
#include "pd_fontsys.h"
#include "qs_atom.h"
#include "qs_fixed.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_menu.h"
#include "qv_pageview.h"
#include "qv_pageview_track.h"
#include "qv_port.h"
#include "qv_startup.h"
#include "qv_tool_buttons.h"
#include "qv_toolbar.h"
#include "qv_window.h"
#include "shell_app.h"
#include "shell_ports.h"

namespace {

// Ties a window to its view. PlatSetViewProps sets it, and PlatViewFromHandle reads it when a
// message comes in. Windows wants properties removed before their window is destroyed.
constexpr char kViewProp[] = "QVView";
// Present just on windows taken over by AttachViewWindow. It holds the window procedure that was
// replaced.
constexpr char kOldProcProp[] = "OldViewProc";

HWND WindowOf(QVView view) { return view ? static_cast<HWND>(QVViewGetPlatWindow(view)) : nullptr; }

WNDPROC OldProcOf(HWND window) { return reinterpret_cast<WNDPROC>(GetPropA(window, kOldProcProp)); }

void RemoveViewProps(HWND window) {
  RemovePropA(window, kViewProp);
  RemovePropA(window, kOldProcProp);
}

// An attached window goes on to the procedure it had before, while a window made by MakeChild has
// no stored procedure and goes to the system's default.
LRESULT PassOn(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = OldProcOf(h);
  return previous ? CallWindowProcA(previous, h, message, wParam, lParam) : DefWindowProcA(h, message, wParam, lParam);
}

/* ---- View kind "default" ---- */

HWND MakeChild(QVView view, const QVLongRect *frame, const char *className) {
  HWND parent = WindowOf(QVViewGetParent(view));
  // A view window is created as a child, so a view whose parent has no window gets none either.
  if (!parent) return nullptr;
  const QVLongRect r = frame ? *frame : QVLongRect{0, 0, 0, 0};
  HWND h =
      CreateWindowExA(0, className, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, r.left, r.top,
                      r.right - r.left, r.bottom - r.top, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Set after creation, so the messages Windows sends while creating the window find no view and
  // get default handling.
  if (h) PlatSetViewProps(h, view);
  return h;
}

QVPlatWindow QSCALL CreateViewWindow(QVView view, const QVLongRect *frame, void *) {
  return MakeChild(view, frame, "QVL_QVView");
}

void QSCALL DestroyViewWindow(QVView view) {
  HWND h = WindowOf(view);
  if (!h) return;
  // With the properties gone first, messages sent during the destruction find no view and do not
  // call into one that is being taken down.
  RemoveViewProps(h);
  DestroyWindow(h);
}

QVPlatWindow QSCALL AttachViewWindow(QVView view, void *, QVPlatWindow window) {
  HWND h = static_cast<HWND>(window);
  if (!h) return nullptr;
  // The view is tied to the window before the procedure is exchanged, so the first message
  // WinViewProc receives already finds it.
  PlatSetViewProps(h, view);
  auto previous =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WinViewProc)));
  if (previous) SetPropA(h, kOldProcProp, reinterpret_cast<HANDLE>(previous));
  return h;
}

// The reverse of AttachViewWindow. The window itself stays alive, as it was not made here. The
// stored procedure has to be read and put back before the properties are removed.
void QSCALL DetachViewWindow(QVView view) {
  HWND h = WindowOf(view);
  if (!h) return;
  if (WNDPROC previous = OldProcOf(h)) SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  RemoveViewProps(h);
}

// Answers in the view's client coordinates, or in screen coordinates when the view has no window.
// Either output may be null.
void QSCALL GetMousePosition(QVView view, QSInt16 *x, QSInt16 *y) {
  POINT p{};
  GetCursorPos(&p);
  if (HWND h = WindowOf(view)) ScreenToClient(h, &p);
  if (x) *x = static_cast<QSInt16>(p.x);
  if (y) *y = static_cast<QSInt16>(p.y);
}

void QSCALL InvalidateViewRegion(QVView view, QVRegion region) {
  HWND h = WindowOf(view);
  HRGN handle = WinRegionHandle(region);
  // No background erase is asked for. HandleView answers WM_ERASEBKGND without erasing in any
  // case, so the view's painting covers the old pixels.
  if (h && handle) InvalidateRgn(h, handle, FALSE);
}

void QSCALL InvalidateViewRect(QVView view, const QSDevRect *rect) {
  HWND h = WindowOf(view);
  if (!h || !rect) return;
  RECT r{rect->left, rect->top, rect->right, rect->bottom};
  InvalidateRect(h, &r, FALSE);
}

void QSCALL DidMove(QVView view, const QVLongRect *, const QVLongRect *frame) {
  HWND h = WindowOf(view);
  if (!h || !frame) return;
  QSInt32 ox = 0, oy = 0;
  if (QVView parent = QVViewGetParent(view)) QVViewGetOrigin(parent, &ox, &oy);
  // The frame is in the parent view's coordinates, and subtracting the parent's origin gives
  // window pixels. With left 300 and a parent scrolled by 100, the window goes to x = 200.
  const int x = frame->left - ox, y = frame->top - oy;
  UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
  // Away from the parent's top left corner the old pixels are discarded and the view is painted
  // afresh; at 0, 0 Windows may copy them.
  if (x != 0 || y != 0) flags |= SWP_NOCOPYBITS;
  SetWindowPos(h, nullptr, x, y, frame->right - frame->left, frame->bottom - frame->top, flags);
}

void QSCALL ScrollPixels(QVView view, QSInt16 dx, QSInt16 dy) {
  // The signs turn around: a dx of 10 moves the contents 10 pixels to the left. With no rectangle
  // given, child windows move along and the uncovered strip is marked for painting.
  if (HWND h = WindowOf(view)) ScrollWindow(h, -dx, -dy, nullptr, nullptr);
}

void QSCALL UpdateNow(QVView view) {
  if (HWND h = WindowOf(view)) UpdateWindow(h);
}

void QSCALL ShowView(QVView view, QSBool show) {
  // Just the low 16 bits of the flag count, here and in the other functions that mask with 0xFFFF.
  // A value of 0x10000 therefore means false.
  if (HWND h = WindowOf(view)) ShowWindow(h, (show & 0xFFFF) ? SW_SHOW : SW_HIDE);
}

void QSCALL EnableView(QVView view, QSBool enable) {
  if (HWND h = WindowOf(view)) EnableWindow(h, (enable & 0xFFFF) ? TRUE : FALSE);
}

// A window device draws on the view port's device context for each pass.
struct DeviceLoan {
  QVView view;
  // Held between the two calls of LendContext for one pass, and null otherwise.
  QVPort port;
};

// Called by the window device around each drawing pass: code 0 borrows the view's port and puts
// its device context in the slot, code 1 gives the port back. Each borrow needs its return, or the
// port stays acquired.
void LendContext(QSInt32 code, void *, void **dcSlot, void *data) {
  auto *loan = static_cast<DeviceLoan *>(data);
  if (!loan || !dcSlot) return;
  if (code == 0) {
    *dcSlot = nullptr;
    loan->port = QVViewAcquirePort(loan->view);
    auto *c = loan->port ? static_cast<WinPortContext *>(QVPortGetPlatContext(loan->port)) : nullptr;
    // Without a context the slot stays null. The port is still remembered, so that code 1 releases
    // it.
    if (c) *dcSlot = c->dc;
  } else if (code == 1) {
    if (loan->port) QVViewReleasePort(loan->view, loan->port);
    loan->port = nullptr;
    *dcSlot = nullptr;
  }
}

void *QSCALL Allocate(size_t size, void *) { return QSMemAlloc(size); }
void QSCALL Release(void *block, void *) { QSMemFree(block); }

// Makes a device that owns no context of its own, only a loan record from which LendContext
// fetches one for each pass. On failure nothing is left allocated.
GPort *QSCALL AcquireDevice(QVView view) {
  HWND h = WindowOf(view);
  if (!h) return nullptr;
  auto *loan = static_cast<DeviceLoan *>(QSMemCalloc(1, sizeof(DeviceLoan)));
  if (!loan) return nullptr;
  loan->view = view;
  const GPortAllocator heap = {Allocate, Release, nullptr};
  GPort *port = GPortCreateForWindow(h, &heap, 0);
  if (!port) {
    QSMemFree(loan);
    return nullptr;
  }
  // From here the device carries the loan record. ReleaseDevice has to free it, because this is
  // the only reference left.
  GPortSetClient(port, reinterpret_cast<void *>(LendContext), loan);
  return port;
}

void QSCALL ReleaseDevice(QVView, GPort *device) {
  if (!device) return;
  auto *record = static_cast<GPortWindowRecord *>(GPortGetClientData(device));
  // Read before the device is destroyed, since the record belongs to the device. The loan is freed
  // after that, so it is still valid if destruction calls LendContext.
  void *loan = record ? record->providerData : nullptr;
  GPortDestroy(device);
  QSMemFree(loan);
}

// Renderers handed out, with the port each holds.
std::vector<std::pair<QVGlyphRenderer, std::pair<QVView, QVPort>>> gRenderers;

// The renderer draws on the port's device context, so the port stays acquired for as long as the
// renderer lives. The pair is noted in gRenderers for ReleaseGlyphRenderer.
QVGlyphRenderer QSCALL AcquireGlyphRenderer(QVView view) {
  QVPort port = QVViewAcquirePort(view);
  auto *c = port ? static_cast<WinPortContext *>(QVPortGetPlatContext(port)) : nullptr;
  QVGlyphRenderer renderer = c && c->dc ? PDGlyphRendererCreate(c->dc) : nullptr;
  if (!renderer) {
    // The port is given back at once when no renderer came of it; otherwise nothing would ever
    // release it.
    if (port) QVViewReleasePort(view, port);
    return nullptr;
  }
  gRenderers.push_back({renderer, {view, port}});
  return renderer;
}

void QSCALL ReleaseGlyphRenderer(QVView, QVGlyphRenderer renderer) {
  if (!renderer) return;
  // The renderer goes before its port, as it was made on that port's device context.
  PDGlyphRendererDestroy(static_cast<PDGlyphRendererRec *>(renderer));
  for (auto at = gRenderers.begin(); at != gRenderers.end(); ++at)
    if (at->first == renderer) {
      // The view and port come from the list, not from the argument, so the port returns to the
      // view it was taken from.
      QVViewReleasePort(at->second.first, at->second.second);
      gRenderers.erase(at);
      return;
    }
}

QVView QSCALL GetViewUnderMouse() {
  POINT p{};
  GetCursorPos(&p);
  HWND h = WindowFromPoint(p);
  return h ? PlatViewFromHandle(h) : nullptr;
}

void QSCALL ClientToScreenEntry(QVView view, QSInt16 *x, QSInt16 *y) {
  // Both coordinates are needed, and nothing is changed if one is missing. Without a window the
  // point is left as it was.
  if (!x || !y) return;
  POINT p{*x, *y};
  if (HWND h = WindowOf(view)) ClientToScreen(h, &p);
  *x = static_cast<QSInt16>(p.x);
  *y = static_cast<QSInt16>(p.y);
}

void QSCALL ScreenToClientEntry(QVView view, QSInt16 *x, QSInt16 *y) {
  if (!x || !y) return;
  POINT p{*x, *y};
  if (HWND h = WindowOf(view)) ScreenToClient(h, &p);
  *x = static_cast<QSInt16>(p.x);
  *y = static_cast<QSInt16>(p.y);
}

void QSCALL TakeFocus(QVView view) {
  if (HWND h = WindowOf(view)) SetFocus(h);
}

void QSCALL AcceptDrops(QVView view, QSBool accept) {
  if (HWND h = WindowOf(view)) DragAcceptFiles(h, (accept & 0xFFFF) ? TRUE : FALSE);
}

QSInt32 QSCALL GetDroppedFileName(QVView, QVDropHandle drop, QSInt32 index, char *buffer, QSInt32 size) {
  HDROP handle = static_cast<HDROP>(drop);
  if (!handle) return 0;
  // An index of -1 asks for the number of files dropped and needs no buffer.
  if (index == -1) return static_cast<QSInt32>(DragQueryFileA(handle, 0xFFFFFFFF, nullptr, 0));
  if (!buffer || size <= 0) return 0;
  // Emptied first, so an index past the last file leaves an empty name and a length of 0.
  buffer[0] = 0;
  if (index < 0) return 0;
  DragQueryFileA(handle, static_cast<UINT>(index), buffer, static_cast<UINT>(size));
  // A name longer than the buffer is cut. With a size of 260, at most 259 characters come back.
  buffer[size - 1] = 0;
  return static_cast<QSInt32>(std::strlen(buffer));
}

QVViewPlatProcs MakeDefaultKind() {
  QVViewPlatProcs p{};
  // The structure starts zeroed and states its own size. Entries a kind does not fill stay null,
  // as several do in the scroll-bar and text-edit kinds below.
  p.size = sizeof p;
  p.name = "default";
  p.CreateWindow = CreateViewWindow;
  p.DestroyWindow = DestroyViewWindow;
  p.AttachWindow = AttachViewWindow;
  p.DetachWindow = DetachViewWindow;
  p.GetMousePosition = GetMousePosition;
  p.InvalidateRegion = InvalidateViewRegion;
  p.InvalidateRect = InvalidateViewRect;
  p.DidMove = DidMove;
  p.ScrollPixels = ScrollPixels;
  p.UpdateNow = UpdateNow;
  p.Show = ShowView;
  p.Enable = EnableView;
  p.AcquireDevice = AcquireDevice;
  p.ReleaseDevice = ReleaseDevice;
  p.AcquireGlyphRenderer = AcquireGlyphRenderer;
  p.ReleaseGlyphRenderer = ReleaseGlyphRenderer;
  p.GetViewUnderMouse = GetViewUnderMouse;
  p.ClientToScreen = ClientToScreenEntry;
  p.ScreenToClient = ScreenToClientEntry;
  p.TakeFocus = TakeFocus;
  p.AcceptDrops = AcceptDrops;
  p.GetDroppedFileName = GetDroppedFileName;
  return p;
}

/* ---- The native scroll bar ---- */

using ScrollChangeProc = void(QSCALL *)(QVView view, void *clientData, QSInt32 code, QSInt32 position);

// The state behind one scroll-bar view, kept as the view's client data. The view's window is only
// a host: the system control is a child filling it and reports to the host's procedure.
struct ScrollBarData {
  // While this is 0, a new range or position is stored here but not passed to the control.
  QSInt16 enabled;
  QSInt16 minimum;
  QSInt16 maximum;
  QSInt16 position;
  // Null when the view had no window at creation. The functions below test for it and then work on
  // the stored values alone.
  HWND control;
  // Called by WinScrollBarHostProc with the scroll code and position. The position field is not
  // changed by that; the receiver sets a new position itself, as TextEditScroll does through
  // RefreshScrollBar.
  ScrollChangeProc change;
  void *clientData;
};

// The scroll-bar controls share their system class, so one stored
// procedure serves them all.
WNDPROC gScrollControlProc = nullptr;

// Replaces the system control's procedure. Mouse moves end here with an arrow cursor, and other
// messages go on to the procedure saved by ScrollBarCreate.
LRESULT CALLBACK ScrollControlProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE) {
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    return 0;
  }
  return gScrollControlProc ? CallWindowProcA(gScrollControlProc, h, message, wParam, lParam)
                            : DefWindowProcA(h, message, wParam, lParam);
}

ScrollBarData *ScrollBarOf(QVView view) { return static_cast<ScrollBarData *>(QVViewGetClientData(view)); }

void *QSCALL ScrollBarCreate(QVView view, void *clientData) {
  auto *data = static_cast<ScrollBarData *>(QSMemCalloc(1, sizeof(ScrollBarData)));
  // Running out of memory raises instead of returning null, so callers see either a record or an
  // error.
  if (!data) QSRaiseNoReturn(QSErrNoMemory);
  data->enabled = 1;
  HWND host = WindowOf(view);
  if (!host) return data;
  QSInt32 width = 0, height = 0;
  QVViewGetSize(view, &width, &height);
  // The creation argument serves as a flag: anything but null makes a vertical bar, null a
  // horizontal one.
  const DWORD style = WS_CHILD | WS_VISIBLE | (clientData ? SBS_VERT : SBS_HORZ);
  data->control = CreateWindowExA(0, "SCROLLBAR", nullptr, style, 0, 0, width, height, host, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
  if (data->control) {
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(data->control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ScrollControlProc)));
    // The test keeps this procedure from being stored as its own predecessor, which would make
    // ScrollControlProc call itself without end.
    if (previous != ScrollControlProc) gScrollControlProc = previous;
  }
  return data;
}

void QSCALL ScrollBarDestroy(QVView view) {
  ScrollBarData *data = ScrollBarOf(view);
  if (!data) return;
  if (data->control) {
    // The system procedure is put back first, so the messages of the destruction no longer pass
    // through ScrollControlProc.
    if (gScrollControlProc)
      SetWindowLongPtrA(data->control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gScrollControlProc));
    DestroyWindow(data->control);
  }
  QSMemFree(data);
  // With the client data cleared, ScrollBarOf answers null and later calls for this view do
  // nothing.
  QVViewSetClientData(view, nullptr);
}

void QSCALL ScrollBarSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  ScrollBarData *d = ScrollBarOf(view);
  if (!d) return;
  // Range and position are held in 16 bits. A value of 32767 is the largest that keeps its
  // meaning; 40000 would turn into -25536.
  const auto v16 = static_cast<QSInt16>(value);
  switch (attribute) {
    case QVScrollBarMinimum:
    case QVScrollBarMaximum:
      (attribute == QVScrollBarMinimum ? d->minimum : d->maximum) = v16;
      // Both ends are sent each time, because the control takes its range as a pair. Minimum and
      // maximum arrive here as separate attributes.
      if (d->enabled && d->control) SetScrollRange(d->control, SB_CTL, d->minimum, d->maximum, TRUE);
      break;
    case QVScrollBarPosition:
      d->position = v16;
      if (d->enabled && d->control) SetScrollPos(d->control, SB_CTL, d->position, TRUE);
      break;
    case QVScrollBarChangeProc: d->change = reinterpret_cast<ScrollChangeProc>(value); break;
    case QVScrollBarChangeData: d->clientData = reinterpret_cast<void *>(value); break;
    case QVScrollBarEnabled:
      d->enabled = v16;
      if (d->control) EnableScrollBar(d->control, SB_CTL, v16 ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
      break;
    default: break;
  }
}

// Answers from the stored values and does not ask the control, so it also works for a view without
// one.
QVAttrValue QSCALL ScrollBarGetAttribute(QVView view, QSInt32 attribute) {
  ScrollBarData *d = ScrollBarOf(view);
  if (!d) return 0;
  switch (attribute) {
    case QVScrollBarMinimum: return d->minimum;
    case QVScrollBarMaximum: return d->maximum;
    case QVScrollBarPosition: return d->position;
    case QVScrollBarChangeProc: return reinterpret_cast<QVAttrValue>(d->change);
    case QVScrollBarChangeData: return reinterpret_cast<QVAttrValue>(d->clientData);
    case QVScrollBarEnabled: return d->enabled;
    default: return 0;
  }
}

QVViewClass MakeScrollBarClass() {
  QVViewClass c{};
  c.name = "QVScrollBar";
  c.Create = ScrollBarCreate;
  c.Destroy = ScrollBarDestroy;
  c.SetAttribute = ScrollBarSetAttribute;
  c.GetAttribute = ScrollBarGetAttribute;
  return c;
}

QVPlatWindow QSCALL CreateScrollBarHost(QVView view, const QVLongRect *frame, void *) {
  return MakeChild(view, frame, "QVL_QVScrollBar");
}

void QSCALL InvalidateScrollBar(QVView view, const QSDevRect *) {
  ScrollBarData *d = ScrollBarOf(view);
  // The rectangle is ignored and the whole control is redrawn. The host has nothing of its own to
  // show, so it is not invalidated.
  if (d && d->control) InvalidateRect(d->control, nullptr, TRUE);
}

QVViewPlatProcs MakeScrollBarKind() {
  QVViewPlatProcs p{};
  p.size = sizeof p;
  p.name = "QVScrollBar";
  p.CreateWindow = CreateScrollBarHost;
  p.DestroyWindow = DestroyViewWindow;
  p.InvalidateRect = InvalidateScrollBar;
  p.DidMove = DidMove;
  p.Show = ShowView;
  return p;
}

/* ---- The native text edit ---- */

using TextChangeProc = void(QSCALL *)(QVView view, void *clientData);

// The state behind one text-edit view, kept as its client data. As with the scroll bar, the view's
// window hosts a system control that holds the text itself.
struct TextEditData {
  // Fixed at creation. It blocks undo, cut, paste and delete; copying and selecting stay possible
  // in a read-only view.
  QSInt16 editable;
  HWND control;
  HFONT font;
  // An own copy of the face name, freed on change and in TextEditDestroy. Null leaves the choice
  // of face to Windows.
  char *face;
  // Used directly as a character height in pixels when the font is made, with no conversion from
  // points.
  QSInt32 size;
  QSInt32 style;  // 1 italic, 2 bold
  TextChangeProc change;
  void *clientData;
  // A separate view that is not owned here: TextEditDestroy leaves it alone. It is kept in step by
  // RefreshScrollBar and reports back through TextEditScroll.
  QVView scrollBar;
};

TextEditData *TextEditOf(QVView view) { return static_cast<TextEditData *>(QVViewGetClientData(view)); }

// Copies the control's scroll state to the linked bar. It has to be called after anything that can
// change the number of lines or the first visible line. Without a bar or control it does nothing.
void RefreshScrollBar(TextEditData *d) {
  if (!d || !d->scrollBar || !d->control) return;
  const auto lines = static_cast<QVAttrValue>(SendMessageA(d->control, EM_GETLINECOUNT, 0, 0));
  const auto first = static_cast<QVAttrValue>(SendMessageA(d->control, EM_GETFIRSTVISIBLELINE, 0, 0));
  QVViewSetAttribute(d->scrollBar, QVScrollBarMinimum, 0);
  // Lines count from 0, so 10 lines give a range of 0 to 9. An empty control still reports one
  // line, which gives 0 to 0.
  QVViewSetAttribute(d->scrollBar, QVScrollBarMaximum, lines - 1);
  QVViewSetAttribute(d->scrollBar, QVScrollBarPosition, first);
}

void RebuildFont(TextEditData *d) {
  if (!d->control) return;
  HFONT font = CreateFontA(-d->size, 0, 0, 0, (d->style & 2) ? FW_BOLD : FW_NORMAL, (d->style & 1) ? TRUE : FALSE,
                           FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH, d->face ? d->face : "");
  SendMessageA(d->control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // The old font is deleted only after the control has been given the new one; until then the
  // control is still using it.
  if (d->font) DeleteObject(d->font);
  d->font = font;
  // Sets both margins to 0 again after each change of font, so that a new font does not bring
  // margins of its own.
  SendMessageA(d->control, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
}

// The change procedure installed on the linked scroll bar. The first argument is the bar, and the
// text view comes as the client data set in TextEditSetAttribute.
void QSCALL TextEditScroll(QVView, void *data, QSInt32 code, QSInt32 position) {
  auto view = static_cast<QVView>(data);
  TextEditData *d = TextEditOf(view);
  if (!d || !d->control) return;
  SendMessageA(d->control, WM_VSCROLL, MAKEWPARAM(code, position), 0);
  // The control may move by less than was asked, for instance at the end of the text, so the bar
  // is set from where the control really is.
  RefreshScrollBar(d);
}

void *QSCALL TextEditCreate(QVView view, void *clientData) {
  auto *data = static_cast<TextEditData *>(QSMemCalloc(1, sizeof(TextEditData)));
  if (!data) QSRaiseNoReturn(QSErrNoMemory);
  const auto *args = static_cast<const WinTextEditArgs *>(clientData);
  // Without arguments the result is a single-line field that can be edited.
  const bool multiLine = args && args->multiLine;
  const bool readOnly = args && args->readOnly;
  data->editable = readOnly ? 0 : 1;
  // Takes effect when a face, size or style is set. Until then the control shows the system's
  // default font.
  data->size = 10;
  HWND host = WindowOf(view);
  // The record is returned even without a window. Font values set later are then only stored, and
  // reading any attribute gives 0.
  if (!host) return data;
  QSInt32 width = 0, height = 0;
  QVViewGetSize(view, &width, &height);
  DWORD style = WS_CHILD | WS_VISIBLE;
  // ES_WANTRETURN makes Enter start a new line even inside a dialog. The single-line form scrolls
  // sideways instead, so the text may be wider than the field.
  style |= multiLine ? (ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN) : ES_AUTOHSCROLL;
  if (readOnly) style |= ES_READONLY;
  data->control =
      CreateWindowExA(0, "EDIT", "", style, 0, 0, width, height, host, nullptr, GetModuleHandleA(nullptr), nullptr);
  return data;
}

void QSCALL TextEditDestroy(QVView view) {
  TextEditData *d = TextEditOf(view);
  if (!d) return;
  QSMemFree(d->face);
  // The control goes before its font, which it uses as long as it exists.
  if (d->control) DestroyWindow(d->control);
  if (d->font) DeleteObject(d->font);
  QSMemFree(d);
  QVViewSetClientData(view, nullptr);
}

bool HasSelection(HWND control) {
  DWORD start = 0, end = 0;
  SendMessageA(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // Equal ends mean just a caret with nothing selected. A selection from 3 to 7 answers true.
  return start < end;
}

// Besides plain values this carries the edit commands, which act on the control at once. Each
// known attribute ends with a layout update, while an unknown one returns before it.
void QSCALL TextEditSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  TextEditData *d = TextEditOf(view);
  if (!d) return;
  HWND c = d->control;
  switch (attribute) {
    case QVTextEditAttrText:
      if (c) SetWindowTextA(c, value ? reinterpret_cast<const char *>(value) : "");
      // Needed here, because a multi-line edit control sends no EN_CHANGE when its text is
      // replaced as a whole, so the host procedure would not refresh the bar.
      RefreshScrollBar(d);
      break;
    case QVTextEditAttrFace: {
      // The copy is made before the old name is freed, so the new value may even point to the name
      // held now.
      char *copy = value ? QSStrDup(reinterpret_cast<const char *>(value)) : nullptr;
      QSMemFree(d->face);
      d->face = copy;
      RebuildFont(d);
      RefreshScrollBar(d);
      break;
    }
    case QVTextEditAttrSize:
    case QVTextEditAttrStyle:
      (attribute == QVTextEditAttrSize ? d->size : d->style) = static_cast<QSInt32>(value);
      RebuildFont(d);
      RefreshScrollBar(d);
      break;
    case QVTextEditAttrChangeProc: d->change = reinterpret_cast<TextChangeProc>(value); break;
    case QVTextEditAttrChangeData: d->clientData = reinterpret_cast<void *>(value); break;
    case QVTextEditAttrVScrollBar:
      d->scrollBar = reinterpret_cast<QVView>(value);
      // Linking works in both directions: the bar now calls TextEditScroll with this view. A null
      // value only drops the link on this side.
      if (d->scrollBar) {
        QVViewSetAttribute(d->scrollBar, QVScrollBarChangeProc, reinterpret_cast<QVAttrValue>(TextEditScroll));
        QVViewSetAttribute(d->scrollBar, QVScrollBarChangeData, reinterpret_cast<QVAttrValue>(view));
      }
      break;
    case QVTargetAttrSelectAll:
      // From 0 to -1 is the control's way of naming the whole text.
      if (c) SendMessageA(c, EM_SETSEL, 0, -1);
      RefreshScrollBar(d);
      break;
    case QVTextEditAttrLimit:
      if (c) SendMessageA(c, EM_LIMITTEXT, static_cast<WPARAM>(value), 0);
      break;
    case QVTargetAttrUndo:
    case QVTargetAttrCut:
    case QVTargetAttrPaste:
    case QVTargetAttrDelete:
      if (d->editable && c) {
        // Indexed by the distance from QVTargetAttrUndo, so the constants have to follow one
        // another as undo, cut, copy, paste, delete. Paste is at distance 3 and sends WM_PASTE.
        // The 0 holds copy's place, which has a case of its own below because it is allowed in
        // read-only text.
        static const UINT kMessages[] = {EM_UNDO, WM_CUT, 0, WM_PASTE, WM_CLEAR};
        SendMessageA(c, kMessages[attribute - QVTargetAttrUndo], 0, 0);
        RefreshScrollBar(d);
      }
      break;
    case QVTargetAttrCopy:
      if (c) SendMessageA(c, WM_COPY, 0, 0);
      RefreshScrollBar(d);
      break;
    default: return;
  }
  QVViewUpdateLayout(view);
}

// For the text this returns the contents. For the commands it answers 1 or 0: whether the command
// would have anything to act on now, so that menus can be greyed.
QVAttrValue QSCALL TextEditGetAttribute(QVView view, QSInt32 attribute) {
  TextEditData *d = TextEditOf(view);
  if (!d || !d->control) return 0;
  HWND c = d->control;
  switch (attribute) {
    case QVTextEditAttrText: {
      const int length = GetWindowTextLengthA(c);
      // The text is a fresh block from QSMemAlloc that passes to the caller, who has to free it.
      // An empty control gives an empty string, while 0 means that memory ran out.
      auto *text = static_cast<char *>(QSMemAlloc(static_cast<size_t>(length) + 1));
      if (!text) return 0;
      GetWindowTextA(c, text, length + 1);
      text[length] = 0;
      return reinterpret_cast<QVAttrValue>(text);
    }
    case QVTargetAttrSelectAll: return GetWindowTextLengthA(c) > 0 ? 1 : 0;
    case QVTargetAttrUndo: return SendMessageA(c, EM_CANUNDO, 0, 0) ? 1 : 0;
    case QVTargetAttrCut:
    case QVTargetAttrDelete: return d->editable && HasSelection(c) ? 1 : 0;
    case QVTargetAttrCopy: return HasSelection(c) ? 1 : 0;
    // The clipboard has to hold plain text; a picture alone leaves paste unavailable.
    case QVTargetAttrPaste: return d->editable && IsClipboardFormatAvailable(CF_TEXT) ? 1 : 0;
    default: return 0;
  }
}

QVViewClass MakeTextEditClass() {
  QVViewClass c{};
  c.name = "QVTextEdit";
  c.Create = TextEditCreate;
  c.Destroy = TextEditDestroy;
  c.SetAttribute = TextEditSetAttribute;
  c.GetAttribute = TextEditGetAttribute;
  return c;
}

QVPlatWindow QSCALL CreateTextEditHost(QVView view, const QVLongRect *frame, void *) {
  return MakeChild(view, frame, "QVL_QVTextEdit");
}

void QSCALL InvalidateTextEdit(QVView view, const QSDevRect *) {
  TextEditData *d = TextEditOf(view);
  if (d && d->control) InvalidateRect(d->control, nullptr, TRUE);
}

void QSCALL TextEditTakeFocus(QVView view) {
  TextEditData *d = TextEditOf(view);
  // The focus goes to the control inside, since the host window takes no typing.
  if (d && d->control) SetFocus(d->control);
}

QVViewPlatProcs MakeTextEditKind() {
  QVViewPlatProcs p{};
  p.size = sizeof p;
  p.name = "QVTextEdit";
  p.CreateWindow = CreateTextEditHost;
  p.DestroyWindow = DestroyViewWindow;
  p.InvalidateRect = InvalidateTextEdit;
  p.DidMove = DidMove;
  p.UpdateNow = UpdateNow;
  p.Show = ShowView;
  p.Enable = EnableView;
  p.TakeFocus = TextEditTakeFocus;
  return p;
}

/* ---- The view window procedure ---- */

void Paint(HWND h, QVView view) {
  // The window counts as painted before the drawing starts, so that areas
  // invalidated while drawing are painted again later.
  HRGN region = nullptr;
  bool usable = false;
  RECT update{};
  // The update region has to be fetched first, because BeginPaint marks the window as painted and
  // empties it.
  if (GetUpdateRect(h, &update, FALSE)) {
    region = CreateRectRgn(0, 0, 0, 0);
    if (region) {
      const int kind = GetUpdateRgn(h, region, FALSE);
      // An empty region or an error leaves usable at false. The window is then still marked as
      // painted, but nothing is drawn.
      usable = kind == SIMPLEREGION || kind == COMPLEXREGION;
    }
  }
  PAINTSTRUCT ps{};
  BeginPaint(h, &ps);
  EndPaint(h, &ps);
  // A fresh context is needed, because the one from BeginPaint ended with EndPaint. It is not
  // limited to the update region, so WinViewPaintInto selects that region as its clip.
  HDC dc = GetDC(h);
  if (usable && dc) WinViewPaintInto(view, dc, region);
  if (dc) ReleaseDC(h, dc);
  if (region) DeleteObject(region);
}

QSUns16 MouseModifiers(WPARAM keys) {
  QSUns16 word = 0;
  if (keys & MK_SHIFT) word |= 1;
  // Control sets two bits at once, 8 and 2, so Shift with Control gives 11. WinDrawInterruptForKey
  // tests bit 2 of the same kind of word.
  if (keys & MK_CONTROL) word |= 10;
  return word;
}

// One message for a view's window; true when it is answered here.
bool HandleView(HWND h, QVView view, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
  // Read as signed numbers, because with the mouse captured a point can lie left of or above the
  // window: 0xFFFB is -5.
  const auto x = static_cast<QSInt16>(LOWORD(lParam)), y = static_cast<QSInt16>(HIWORD(lParam));
  switch (message) {
    case WM_PAINT:
      if (view) {
        Paint(h, view);
      } else {
        PAINTSTRUCT ps{};
        // A window without a view still has to be marked as painted, or Windows would send
        // WM_PAINT again and again.
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
      }
      *result = 0;
      return true;
    case WM_ERASEBKGND: *result = 1; return true;
    case WM_SIZE:
      if (view) QVViewSetSize(view, static_cast<QSInt16>(LOWORD(lParam)), static_cast<QSInt16>(HIWORD(lParam)));
      // The view takes the new size, but the message counts as unanswered so that the window's
      // former procedure sees it too.
      return false;
    case WM_KEYDOWN:
    case WM_CHAR:
      // Keys are sent on from view windows that are not themselves the window of a QVWindow.
      // WM_CHAR brings the character and WM_KEYDOWN a mapped key, where 0 means there is nothing
      // to send.
      if (view && !PlatQVWindowFromHandle(h)) {
        const QSInt32 key = message == WM_CHAR ? static_cast<QSInt32>(wParam) : PlatMapVirtualKey(wParam);
        if (key) QVWindowDispatchKeyDown(QVViewGetWindow(view), key, 0);
      }
      return false;
    case WM_KEYUP: {
      QVDoc doc = QVAppGetFrontDoc();
      QVPageView pageView = doc ? QVDocGetPageView(doc) : nullptr;
      // Paints what is still waiting in the front document's page view when a key is let go,
      // whichever window got the message.
      if (QVView front = pageView ? QVPageViewGetView(pageView) : nullptr) QVViewUpdateNow(front);
      return false;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (!view) return false;
      if (message == WM_HSCROLL)
        QVViewScrollHCommand(view, static_cast<QSInt16>(wParam), static_cast<QSInt16>(lParam));
      else
        QVViewScrollVCommand(view, static_cast<QSInt16>(wParam), static_cast<QSInt16>(lParam));
      *result = 0;
      return true;
    case WM_MOUSEMOVE:
      if (!view) return false;
      QVViewDispatchMouseMoved(view, x, y);
      *result = 0;
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
      if (!view) return false;
      // The second press of a double click arrives as a message of its own, so a double click
      // reaches the view as a call with 1 and then one with 2.
      const QSInt16 clicks = (message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK) ? 2 : 1;
      const bool right = message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK;
      // Keeps mouse messages coming to this window while the view follows a drag beyond its edge.
      SetCapture(h);
      QSBool handled = 0;
      // The grab ends on every path, a raise included.
      auto release = QSScopeExit([] {
        if (GetCapture()) ReleaseCapture();
      });
      handled = right ? QVViewDispatchRightMouseDown(view, x, y, clicks, MouseModifiers(wParam))
                      : QVViewDispatchMouseDown(view, x, y, clicks, MouseModifiers(wParam));
      *result = 0;
      // A press the view did not want counts as unanswered, and WinViewProc passes it to the
      // former procedure.
      return (handled & 0xFFFF) != 0;
    }
    case WM_DROPFILES: {
      if (!view) return false;
      HDROP drop = reinterpret_cast<HDROP>(wParam);
      POINT at{};
      DragQueryPoint(drop, &at);
      // The drop handle stays valid during the dispatch, where GetDroppedFileName reads from it,
      // and is freed on leaving this block even after a raise.
      auto finish = QSScopeExit([drop] { DragFinish(drop); });
      QVViewDispatchDrop(view, drop, at.x, at.y);
      *result = 0;
      return true;
    }
    default: return false;
  }
}

/* ---- Page-view drawing context and interrupt poll ---- */

struct DrawContext {
  HWND window;
  HDC dc;
  // Acquired from the view for the life of this record, and given back in ReleaseDrawContext.
  QVPort port;
};

// Borrows the page view's port and shifts its context so that drawing can use page-view device
// coordinates. Each failure gives back what was taken and answers null. Each success has to be
// matched by ReleaseDrawContext.
QVPlatContext QSCALL AcquireDrawContext(QVPageView pageView) {
  QVView view = pageView ? QVPageViewGetView(pageView) : nullptr;
  if (!view) return nullptr;
  QVPort port = QVViewAcquirePort(view);
  auto *c = port ? static_cast<WinPortContext *>(QVPortGetPlatContext(port)) : nullptr;
  if (!c || !c->dc) {
    if (port) QVViewReleasePort(view, port);
    return nullptr;
  }
  auto *record = static_cast<DrawContext *>(QSMemCalloc(1, sizeof(DrawContext)));
  if (!record) {
    QVViewReleasePort(view, port);
    return nullptr;
  }
  *record = DrawContext{WindowOf(view), c->dc, port};
  QSDevRect origin{};
  // With a saved bitmap the origin comes from the view's bounds turned into device coordinates;
  // without one it is the corner of the page view's aperture.
  if (c->savedBitmap) {
    QVLongRect bounds{};
    QVViewGetBounds(view, &bounds);
    QVPageViewViewRectToDevice(pageView, &bounds, &origin);
  } else {
    QVPageViewGetAperture(pageView, &origin);
  }
  // The point at the origin lands on pixel 0, 0. With origin.left at 50, something drawn at x = 60
  // appears at pixel 10.
  SetWindowOrgEx(record->dc, origin.left, origin.top, nullptr);
  return record;
}

void QSCALL ReleaseDrawContext(QVPageView pageView, QVPlatContext context) {
  auto *record = static_cast<DrawContext *>(context);
  if (!record) return;
  // The shift is undone before the port goes back, as the next user of the context would otherwise
  // draw displaced.
  if (record->dc) SetWindowOrgEx(record->dc, 0, 0, nullptr);
  QVView view = pageView ? QVPageViewGetView(pageView) : nullptr;
  if (view && record->port) QVViewReleasePort(view, record->port);
  QSMemFree(record);
}

bool KeyHeld(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Set by WinSetToolBarHit and not owned, so the structure has to outlive its use here. Null means
// that presses on the main tool bar are not recognized.
const WinToolBarHit *gToolBarHit = nullptr;

// The tool button a waiting left press hits: in a document shown in
// another program's window, its own tool-bar view's button under the
// point; otherwise the main tool bar's button at the point.
QVToolButton PressedButton(const MSG &press, QVDoc doc) {
  const auto x = static_cast<QSInt16>(LOWORD(press.lParam)), y = static_cast<QSInt16>(HIWORD(press.lParam));
  if (doc && QVDocIsExternal(doc)) {
    QVView view = PlatViewFromHandle(press.hwnd);
    // In an external document a press on anything but a tool-bar view hits no button.
    if (!view || std::strcmp(QVViewGetClassName(view), "QVToolBarView") != 0) return nullptr;
    QSInt32 ox = 0, oy = 0;
    QVViewGetOrigin(view, &ox, &oy);
    // The press is in window pixels and the buttons lie in view coordinates. With the view
    // scrolled by 20, a press at x = 5 looks for a button at 25.
    return QVToolBarViewButtonAt(view, x + ox, y + oy);
  }
  // Command 0 stands for no button at that point.
  const QSInt32 command = gToolBarHit && gToolBarHit->commandAt ? gToolBarHit->commandAt(press.hwnd, x, y) : 0;
  QVToolBar bar = QVAppGetToolBar();
  return command && bar ? QVToolBarFindButtonByCommand(bar, command) : nullptr;
}

// Asked during page drawing whether to stop. It looks at the waiting key or mouse press and
// answers 1 only if that input would make the present drawing pointless, or if it is Escape.
QSBool QSCALL DrawInterruptPoll(void *clientData) {
  auto pageView = static_cast<QVPageView>(clientData);
  if (!pageView) return 0;
  // If something raises before a verdict is carried out, the answer stays 0 and the drawing
  // continues.
  QSBool answer = 0;
  WinTrapped([&] {
    QVDoc doc = QVPageViewGetQVDoc(pageView);
    PDDoc pd = doc ? QVDocGetPDDoc(doc) : nullptr;
    // Without a document the count is 0, which makes any page count as the last one in the tests
    // below.
    const QSInt32 page = QVPageViewGetPageNum(pageView), count = pd ? PDDocGetNumPages(pd) : 0;
    WinDrawInterrupt verdict = WinDrawInterrupt::None;
    MSG msg{};
    // The message is only looked at and stays in the queue, so the normal message loop still
    // carries out the key or the press after the drawing has stopped.
    if (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE)) {
      const QSUns16 modifiers = static_cast<QSUns16>((KeyHeld(VK_SHIFT) ? 1 : 0) | (KeyHeld(VK_CONTROL) ? 10 : 0) |
                                                     (KeyHeld(VK_MENU) ? 4 : 0));
      verdict = WinDrawInterruptForKey(msg.wParam, page, count, modifiers);
    }
    // The mouse is consulted only when no key has already decided the matter.
    if (verdict == WinDrawInterrupt::None && PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) {
      if (QVToolButton button = PressedButton(msg, doc)) {
        const WinDrawState state{page,
                                 count,
                                 doc ? QVDocGetViewMode(doc) : static_cast<QSInt16>(0),
                                 QVPageViewGetZoom(pageView),
                                 static_cast<QSInt32>(QVPageViewGetZoomType(pageView)),
                                 QVAppCanGoBack() != 0,
                                 QVAppCanGoForward() != 0};
        if (WinDrawInterruptForButton(QSAtomGetString(QVToolButtonGetName(button)), state))
          verdict = WinDrawInterrupt::Stop;
      }
    }
    if (verdict == WinDrawInterrupt::Escape) {
      // Escape leaves the page as far as it was drawn: nothing is invalidated, so no new painting
      // is asked for here.
      QVPageViewNoteInterrupted(pageView, 1);
      answer = 1;
    } else if (verdict == WinDrawInterrupt::Stop) {
      // The page is marked for painting again, because the drawing is cut short and the input that
      // stopped it may not repaint everything.
      QVPageViewInvalidate(pageView);
      QVPageViewNoteInterrupted(pageView, 0);
      answer = 1;
    }
  });
  return answer;
}

QVPollProc QSCALL GetDrawInterruptProc(void *clientData, void **outClientData) {
  // Passes the page view through unchanged, since DrawInterruptPoll expects it as its client data.
  if (outClientData) *outClientData = clientData;
  return DrawInterruptPoll;
}

QVPageViewPlatProcs MakePageViewProcs() {
  QVPageViewPlatProcs p{};
  p.size = sizeof p;
  p.AcquireDrawContext = AcquireDrawContext;
  p.ReleaseDrawContext = ReleaseDrawContext;
  p.GetDrawInterruptProc = GetDrawInterruptProc;
  return p;
}

}  // namespace

const QVViewPlatProcs gWinDefaultViewKind = MakeDefaultKind();
const QVViewPlatProcs gWinScrollBarViewKind = MakeScrollBarKind();
const QVViewPlatProcs gWinTextEditViewKind = MakeTextEditKind();
const QVViewClass gWinScrollBarViewClass = MakeScrollBarClass();
const QVViewClass gWinTextEditViewClass = MakeTextEditClass();
const QVPageViewPlatProcs gWinPageViewProcs = MakePageViewProcs();

// Decides whether a key would leave the current page. Pages count from 0. In a document of 5
// pages, page 0 is stopped by VK_NEXT but not by VK_PRIOR, and page 4 the other way round. With a
// single page, only Return and Escape have an effect.
WinDrawInterrupt WinDrawInterruptForKey(WPARAM key, QSInt32 page, QSInt32 count, QSUns16 modifiers) {
  const bool first = page <= 0, last = page >= count - 1;
  const bool shift = modifiers & 1, ctrl = (modifiers & 2) != 0, alt = (modifiers & 4) != 0;
  // Control may arrive as 2 or as 10; testing bit 2 accepts both. Alt or Shift held as well rules
  // the digit keys out.
  const bool ctrlOnly = ctrl && !alt && !shift;
  auto stopIf = [](bool stop) { return stop ? WinDrawInterrupt::Stop : WinDrawInterrupt::None; };
  switch (key) {
    case VK_RETURN: return WinDrawInterrupt::Stop;
    case VK_ESCAPE: return WinDrawInterrupt::Escape;
    case VK_PRIOR:
    case VK_HOME: return stopIf(!first);
    case VK_LEFT:
    // With Shift held the arrow keys do not stop the drawing, unlike the page keys above.
    case VK_UP: return stopIf(!shift && !first);
    case '1':
    case '2': return stopIf(ctrlOnly && !first);
    case VK_RIGHT:
    case VK_DOWN: return stopIf(!shift && !last);
    case '3':
    case '4': return stopIf(ctrlOnly && !last);
    case VK_NEXT:
    case VK_END: return stopIf(!last);
    default: return WinDrawInterrupt::None;
  }
}

// The same question for a tool button, by name: it stops the drawing only if pressing it would
// change what is shown. An unknown or missing name never does.
bool WinDrawInterruptForButton(const char *name, const WinDrawState &s) {
  if (!name) return false;
  const std::string n = name;
  const bool first = s.page <= 0, last = s.page >= s.count - 1;
  // Choosing the view mode already in use would change nothing, so the drawing may finish. The
  // zoom buttons below follow the same rule.
  if (n == "UseNone") return s.viewMode != QVViewModePageOnly;
  if (n == "UseBookmarks") return s.viewMode != QVViewModeBookmarks;
  if (n == "UseThumbs") return s.viewMode != QVViewModeThumbs;
  if (n == "FirstPage" || n == "PreviousPage") return !first;
  if (n == "NextPage" || n == "LastPage") return !last;
  if (n == "GoBack") return s.canGoBack;
  if (n == "GoForward") return s.canGoForward;
  // The zoom is a fixed-point number, so 100 percent is QSFixedOne and not 1.
  if (n == "Zoom100") return s.zoom != QSFixedOne;
  if (n == "FitPage") return s.zoomType != QVZoomFitPage;
  if (n == "FitVisible") return s.zoomType != QVZoomFitVisibleWidth;
  return false;
}

void WinSetToolBarHit(const WinToolBarHit *hit) { gToolBarHit = hit; }

void PlatSetViewProps(HWND window, QVView view) {
  if (window) SetPropA(window, kViewProp, view);
}

QVView PlatViewFromHandle(HWND window) { return window ? static_cast<QVView>(GetPropA(window, kViewProp)) : nullptr; }

// Paints a view into any device context, with clip as the area to draw or, when it is null, the
// context's own clip box. The caller keeps ownership of both the context and the region.
void WinViewPaintInto(QVView view, HDC dc, HRGN clip) {
  if (!view || !dc) return;
  RECT box{};
  if (clip) {
    // An empty region means there is nothing to paint, so no port is made.
    if (GetRgnBox(clip, &box) == NULLREGION) return;
    // Windows takes a copy of the region, so the caller can delete its own afterwards.
    SelectClipRgn(dc, clip);
  } else {
    GetClipBox(dc, &box);
  }
  QVPort port = QVPortNewForContext(view, dc);
  if (!port) return;
  // The port in use before is kept and put back at the end, so a paint that runs inside another
  // one leaves the outer one its port.
  QVPort previous = QVViewSetExternalPort(view, port);
  const QSDevRect area{static_cast<QSInt16>(box.left), static_cast<QSInt16>(box.top), static_cast<QSInt16>(box.right),
                       static_cast<QSInt16>(box.bottom)};
  // The port goes on every path.
  auto restore = QSScopeExit([&] {
    QVViewSetExternalPort(view, previous);
    QVPortDestroy(port);
  });
  QVViewPaint(view, &area);
}

// Looks up the view, lets HandleView try the message, and passes on what it did not answer. The
// view may be null; HandleView tests for that case by case.
LRESULT CALLBACK WinViewProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  QVView view = PlatViewFromHandle(h);
  LRESULT result = 0;
  bool answered = false;
  // A raise must not travel through Windows, which called this procedure, so it is caught here.
  // Apart from WM_PAINT, a message that raised stays unanswered and goes on to PassOn.
  if (WinTrapped([&] { answered = HandleView(h, view, message, wParam, lParam, &result); })) {
    // A paint that failed still counts as painted.
    if (message == WM_PAINT) {
      // Without this the area would stay invalid, and Windows would send WM_PAINT for it again at
      // once, repeating the same failure.
      ValidateRect(h, nullptr);
      return 0;
    }
  }
  if (answered) return result;
  return PassOn(h, message, wParam, lParam);
}

// The procedure of the window around the scroll-bar control. It keeps the control as large as the
// host and turns the control's notifications into calls of the view's change procedure.
LRESULT CALLBACK WinScrollBarHostProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETCURSOR) {
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    return 0;
  }
  QVView view = PlatViewFromHandle(h);
  ScrollBarData *d = view ? ScrollBarOf(view) : nullptr;
  if (d && d->control) {
    WinTrapped([&] {
      if (message == WM_SIZE) {
        MoveWindow(d->control, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      } else if (message == WM_HSCROLL || message == WM_VSCROLL) {
        const int code = LOWORD(wParam);
        // Codes 0 to 7 are SB_LINEUP to SB_BOTTOM. SB_ENDSCROLL, which is 8, is left out, so the
        // receiver hears of movements but not of their end.
        if (d->change && code >= 0 && code <= 7)
          d->change(view, d->clientData, code, static_cast<QSInt16>(HIWORD(wParam)));
      }
    });
  }
  return DefWindowProcA(h, message, wParam, lParam);
}

// The procedure of the window around the edit control. It passes the control's change and scroll
// notices to the client and to the linked scroll bar.
LRESULT CALLBACK WinTextEditHostProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  QVView view = PlatViewFromHandle(h);
  if (view && message == WM_RBUTTONDOWN) {
    WinTrapped([&] { QVViewShowPopupMenu(view); });
    return 0;
  }
  TextEditData *d = view ? TextEditOf(view) : nullptr;
  if (d && d->control) {
    switch (message) {
      // Returning 1 tells Windows that the cursor is settled, so the control does not set another
      // one.
      case WM_SETCURSOR: SetCursor(LoadCursorA(nullptr, IDC_IBEAM)); return 1;
      case WM_CTLCOLOREDIT:
      // A read-only edit control asks for its colours with WM_CTLCOLORSTATIC and would otherwise
      // look grey, so both messages get black on white. The brush is a stock object and needs no
      // deleting.
      case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, RGB(255, 255, 255));
        SetTextColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
      }
      default: break;
    }
    WinTrapped([&] {
      if (message == WM_SIZE) {
        MoveWindow(d->control, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        // A new width can break the lines differently and so change their number.
        RefreshScrollBar(d);
      } else if (message == WM_COMMAND && reinterpret_cast<HWND>(lParam) == d->control) {
        if (HIWORD(wParam) == EN_CHANGE) {
          // The client is told first and the bar is refreshed after that, so changes the client
          // makes to the text are included.
          if (d->change) d->change(view, d->clientData);
          RefreshScrollBar(d);
        } else if (HIWORD(wParam) == EN_VSCROLL) {
          // Covers scrolling that starts in the control itself, for example from the keyboard.
          RefreshScrollBar(d);
        }
      }
    });
  }
  return DefWindowProcA(h, message, wParam, lParam);
}
