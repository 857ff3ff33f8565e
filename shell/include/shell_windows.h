// The core's windows and views as Windows windows: the platform window
// classes, the window procedure, the view kinds and their procedure, and
// the shell's native scroll-bar and text-edit view classes.
//
// Window properties hold whole pointers: "QVWindow" the QVWindow of a
// window, "OldWindowProc" the procedure an adopted window had, "QVView" the
// QVView of a view's window, "OldViewProc" the procedure a view adopted.
//
// Nothing raised leaves a window procedure: each one traps at its edge and
// reports the code through the core's alert for error codes.
#ifndef SHELL_WINDOWS_H
#define SHELL_WINDOWS_H

#ifndef _WIN32
#error "shell_windows.h is for Windows builds"
#endif

#include <windows.h>

#include <utility>

#include "qs_error.h"
#include "qv_platform.h"
#include "qv_text_edit.h"
#include "qv_view.h"

// The platform data of a window: the document frame object ("QVDocWindow"
// only), the Windows window, and whether it was adopted (made elsewhere,
// its procedure replaced by the shell's).
struct WinWindowData {
  void *frame;
  HWND window;
  QSUns16 adopted;
};

extern const QVWindowClassProcs gWinDefaultWindowClass;   // "default"
extern const QVWindowClassProcs gWinExternalWindowClass;  // "QVExternalWindow"

// Centres a window on its parent (the screen without one).
void WinCenterWindow(HWND window);

// Entries both window classes share: on the window's Windows window,
// nothing without one.
void QSCALL WinWindowDrawNow(QVWindow window);
void QSCALL WinWindowGetInterior(QVWindow window, QSDevRect *rect);
void QSCALL WinWindowBringToFront(QVWindow window);
void QSCALL WinWindowInvalidateRect(QVWindow window, const QSDevRect *rect);
QSBool QSCALL WinWindowIsKey(QVWindow window);
void QSCALL WinWindowBecomeKey(QVWindow window);

// The procedure of class "QVL_QVWindow" and of adopted windows.
LRESULT CALLBACK WinWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The QVWindow a window belongs to; none without the property.
QVWindow PlatQVWindowFromHandle(HWND window);
// The viewer's key code of a virtual key; 0 for keys that are not reported.
QSInt32 PlatMapVirtualKey(WPARAM virtualKey);

// The creation data of a native text edit (null: one line, editable).
using WinTextEditArgs = QVTextEditArgs;

extern const QVViewPlatProcs gWinDefaultViewKind;    // "default"
extern const QVViewPlatProcs gWinScrollBarViewKind;  // "QVScrollBar"
extern const QVViewPlatProcs gWinTextEditViewKind;   // "QVTextEdit"
extern const QVViewClass gWinScrollBarViewClass;     // "QVScrollBar" on a native control
extern const QVViewClass gWinTextEditViewClass;      // "QVTextEdit" on a native control
extern const QVPageViewPlatProcs gWinPageViewProcs;

// The procedures of classes "QVL_QVView", "QVL_QVScrollBar" and
// "QVL_QVTextEdit".
LRESULT CALLBACK WinViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK WinScrollBarHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK WinTextEditHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What a waiting key means for a page view drawing page `page` (from 0) of
// `count`, with the viewer's modifier word (Shift 1, Ctrl 10, Alt 4):
// nothing, stop and redraw, or Esc (skip the rest, redraw all later).
enum class WinDrawInterrupt { None, Stop, Escape };
WinDrawInterrupt WinDrawInterruptForKey(WPARAM key, QSInt32 page, QSInt32 count, QSUns16 modifiers);

// What a page view shows, for a waiting press on a tool button.
struct WinDrawState {
  QSInt32 page, count;  // the current page (from 0) of count
  QSInt16 viewMode;     // of the document (QVViewModePageOnly ...)
  QSFixed zoom;
  QSInt32 zoomType;  // QVZoomNoVary ...
  bool canGoBack, canGoForward;
};
// Whether pressing the named tool button makes the drawing pointless.
bool WinDrawInterruptForButton(const char *name, const WinDrawState &state);

// The main tool bar's part of the poll: the command of its button at a
// point of the press's window (client coordinates), 0 when the window is
// not the main tool bar's or no button is there. The main frame's tool bar
// sets it; the record is kept by pointer, null forgets it.
struct WinToolBarHit {
  QSInt32 (*commandAt)(HWND window, QSInt16 x, QSInt16 y);
};
void WinSetToolBarHit(const WinToolBarHit *hit);

void PlatSetViewProps(HWND window, QVView view);
QVView PlatViewFromHandle(HWND window);

// Paints the view's area of the device context through the core's
// drawing, clipped to the region (window-local), with a port made around
// the context installed as the view's external port while it runs.
void WinViewPaintInto(QVView view, HDC dc, HRGN clip);

// The trap at a window procedure's edge: what body raises (or any other
// exception) is reported through the core's alert for error codes and
// answers true.
void WinReportCaught(QSErrorCode code) noexcept;
template <class Body>
bool WinTrapped(Body &&body) noexcept {
  const QSErrorCode code = QSBoundary(std::forward<Body>(body));
  if (code) WinReportCaught(code);
  return code != 0;
}

#endif
