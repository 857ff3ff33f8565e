// Windows of the viewer: creation on a platform window class, the window
// list, closing, the forwards to the platform class and the dispatch of
// platform events to the creator's handler.
#include "qv_window.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app_priv.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qv_sys.h"
#include "qv_view.h"
#include "view_priv.h"

// Calloc'd by QVWindowCreate and freed by QVWindowDestroy. The record owns title, which is
// non-null once creation succeeds, and rootView, which is destroyed with it. The handler,
// platClass and ownerData pointers are borrowed: they are stored as given and not freed here, so a
// handler table has to outlive its window. platData is what the class's Create returned, or null
// if the class has no Create.
struct QVWindowRec {
  const QVWindowHandler *handler;
  const QVWindowClassProcs *platClass;
  void *platData;
  void *ownerData;
  QSInt32 layer;
  QSUns32 flags;
  char *title;
  void *clientData;
  QVView rootView;
};

namespace {

using qvtk::Guarded;

// A window enters as the last step of creation and leaves in QVWindowDestroy. Erasing shifts the
// later ones down, so a loop that destroys windows through QVWindowGetNth should run from the
// highest index.
std::vector<QVWindow> gWindows;  // in creation order

// Used for class procedures that take or return more than Forward can carry; null for a null
// window. The window argument is expanded twice, so it must have no side effects.
#define QV_WIN_CLASS(window, field) ((window) ? QV_PLAT_ENTRY((window)->platClass, QVWindowClassProcs, field) : nullptr)

// Does nothing for a window that is not listed, which lets the failure path of QVWindowCreate call
// it whether or not the window was added.
void Unlist(QVWindow window) {
  auto at = std::find(gWindows.begin(), gWindows.end(), window);
  if (at != gWindows.end()) gWindows.erase(at);
}

void BeforeHandler(QVWindow window) {
  if (auto before = QV_WIN_CLASS(window, BeforeHandler)) before(window);
}

// The handler's entry after the class's BeforeHandler; nothing without.
template <class Entry, class... Args>
void Dispatch(QVWindow window, Entry QVWindowHandler::*entry, Args... args) {
  // These tests come before BeforeHandler, so the class hook does not run for an event the handler
  // has no entry for. There is no guard here: an error raised by the handler reaches the caller.
  if (!window || !window->handler || !(window->handler->*entry)) return;
  BeforeHandler(window);
  (window->handler->*entry)(window, args...);
}

// A null window, a missing class and an empty entry are silent no-ops.
void Forward(QVWindow window, void (QSCALL *QVWindowClassProcs::*entry)(QVWindow)) {
  if (!window || !window->platClass) return;
  auto proc = window->platClass->*entry;
  if (proc) proc(window);
}

}  // namespace

QVWindow QVWindowCreate(QSInt32 layer, QSUns32 flags, const QVWindowHandler *handler, void *clientData,
                        const char *platClassName, void *platformThing) {
  // Zeroed, so that the cleanup below finds null in whatever field a failed step left unset.
  auto *window = (QVWindow)QSMemCallocChecked(1, sizeof(QVWindowRec));
  QSErrorCode code = Guarded([&] {
    window->handler = handler;
    window->layer = layer;
    window->flags = flags;
    // Windows of this layer have the flag whatever the caller passed, and QVWindowSetWantsKey
    // refuses to change it for them.
    if (layer == QVWindowLayerWantsKeys) window->flags |= QVWindowWantsKeyFlag;
    window->title = QSStrDupChecked("");
    window->platClass = QVWindowFindPlatClass(platClassName);
    // Layer, flags, title and class are in place by now, so the class's Create can read them
    // through the accessors.
    if (auto create = QV_WIN_CLASS(window, Create)) window->platData = create(window, platformThing);
    window->clientData = clientData;
    // Last, so that the list does not show a window whose creation failed.
    gWindows.push_back(window);
  });
  // The cleanup has its own guard: a second error must neither skip the frees nor replace the code
  // raised at the end. The class's Destroy also runs when its Create raised, so it can meet a
  // window whose platData is still null.
  if (code) {
    (void)Guarded([&] {
      QVViewDestroy(window->rootView);
      if (auto destroy = QV_WIN_CLASS(window, Destroy)) destroy(window);
    });
    Unlist(window);
    QSMemFree(window->title);
    QSMemFree(window);
    QSRaiseNoReturn(code);
  }
  return window;
}

QVWindow QSCALL QVWindowNew(QSInt32 layer, QSUns32 flags, const QVWindowHandler *handler, void *clientData) {
  return QVWindowCreate(layer, flags, handler, clientData, "default", nullptr);
}

QVWindow QSCALL QVWindowNewFromPlatformThing(QSInt32 layer, QSUns32 flags, const QVWindowHandler *handler,
                                             void *clientData, void *platformThing) {
  return QVWindowCreate(layer, flags, handler, clientData, "default", platformThing);
}

// The root view goes first, while the platform window still exists, and the record last, because
// the class's Destroy may still ask for the title or flags.
void QSCALL QVWindowDestroy(QVWindow window) {
  if (!window) return;
  QVView root = window->rootView;
  // Detached before it is destroyed, so that code running during the destruction gets null from
  // QVWindowGetRootView, not a dying view.
  window->rootView = nullptr;
  QVViewDestroy(root);
  Forward(window, &QVWindowClassProcs::Destroy);
  Unlist(window);
  QSMemFree(window->title);
  QSMemFree(window);
}

// Asks the handler, then hides the window; it does not destroy it. Returns 0 when the handler
// refuses or the window is null, and 1 once hidden. A handler without WillClose counts as
// agreeing, and flag is passed on to it unchanged.
QSBool QSCALL QVWindowUserClose(QVWindow window, QSBool flag) {
  if (!window) return 0;
  QSBool answer = 1;
  if (window->handler && window->handler->WillClose) {
    // An error while asking refuses: closing would lose what the handler
    // meant to protect (an unsaved document).
    if (Guarded([&] {
          BeforeHandler(window);
          answer = window->handler->WillClose(window, flag);
        }))
      answer = 0;
  }
  if (!answer) return 0;
  Forward(window, &QVWindowClassProcs::Hide);
  // The window is already hidden, so an error here cannot undo the close and the answer stays 1.
  // The window is not read again after this call.
  if (window->handler && window->handler->DidClose) (void)Guarded([&] { window->handler->DidClose(window); });
  return 1;
}

void QSCALL QVWindowMaximize(QVWindow window, QSBool maximize) {
  if (auto proc = QV_WIN_CLASS(window, Maximize)) proc(window, maximize);
}
void QSCALL QVWindowShow(QVWindow window) { Forward(window, &QVWindowClassProcs::Show); }
void QSCALL QVWindowHide(QVWindow window) { Forward(window, &QVWindowClassProcs::Hide); }
QSBool QSCALL QVWindowIsVisible(QVWindow window) {
  auto proc = QV_WIN_CLASS(window, IsVisible);
  return proc ? proc(window) : 0;
}
void *QSCALL QVWindowGetPlatformThing(QVWindow window) {
  auto proc = QV_WIN_CLASS(window, GetPlatformThing);
  return proc ? proc(window) : nullptr;
}
void *QSCALL QVWindowGetOwnerData(QVWindow window) { return window ? window->ownerData : nullptr; }
void QSCALL QVWindowSetOwnerData(QVWindow window, void *data) {
  if (window) window->ownerData = data;
}

// Returns the number of bytes copied without the terminator, or the full length when buffer is
// null. With the title "Report" and size 4, the buffer gets "Rep" and the result is 3.
QSInt32 QSCALL QVWindowGetTitle(QVWindow window, char *buffer, QSInt32 size) {
  if (!window) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  if (!buffer) return (QSInt32)std::strlen(window->title);
  if (size < 1) return 0;
  QSInt32 n = (QSInt32)std::min<size_t>(std::strlen(window->title), (size_t)size - 1);
  std::memcpy(buffer, window->title, (size_t)n);
  buffer[n] = 0;
  return n;
}

void QSCALL QVWindowSetTitle(QVWindow window, const char *title) {
  if (!window) return;
  // Copied before the old title is freed, so an error raised while copying leaves the window with
  // its old title.
  char *copy = QSStrDupChecked(title ? title : "");
  QSMemFree(window->title);
  window->title = copy;
  // After the swap, so the class reads the new text when it asks for the title.
  Forward(window, &QVWindowClassProcs::TitleChanged);
}

// The rectangle stays untouched when the window is null or the class has no GetFrame, so callers
// should initialise it, as QVWindowDispatchDidResize does.
void QSCALL QVWindowGetFrame(QVWindow window, QSDevRect *frame) {
  if (auto proc = QV_WIN_CLASS(window, GetFrame)) proc(window, frame);
}
void QSCALL QVWindowSetFrame(QVWindow window, const QSDevRect *frame) {
  if (auto proc = QV_WIN_CLASS(window, SetFrame)) proc(window, frame);
}
void QSCALL QVWindowGetInterior(QVWindow window, QSDevRect *rect) {
  if (auto proc = QV_WIN_CLASS(window, GetInterior)) proc(window, rect);
}
void QSCALL QVWindowBringToFront(QVWindow window) { Forward(window, &QVWindowClassProcs::BringToFront); }
void QSCALL QVWindowInvalidateRect(QVWindow window, const QSDevRect *rect) {
  if (auto proc = QV_WIN_CLASS(window, InvalidateRect)) proc(window, rect);
}
void QSCALL QVWindowDrawNow(QVWindow window) { Forward(window, &QVWindowClassProcs::DrawNow); }

void QSCALL QVWindowSetWantsKey(QVWindow window, QSBool wants) {
  if (!window || window->layer == QVWindowLayerWantsKeys) return;
  if (wants)
    window->flags |= QVWindowWantsKeyFlag;
  else
    window->flags &= ~(QSUns32)QVWindowWantsKeyFlag;
}

QSBool QSCALL QVWindowIsKey(QVWindow window) {
  auto proc = QV_WIN_CLASS(window, IsKey);
  return proc ? proc(window) : 0;
}
void QSCALL QVWindowBecomeKey(QVWindow window) { Forward(window, &QVWindowClassProcs::BecomeKey); }
void QVWindowCenter(QVWindow window) { Forward(window, &QVWindowClassProcs::Center); }

void *QSCALL QVWindowPlatformProc20(QVWindow window) {
  auto proc = QV_WIN_CLASS(window, PlatformProc20);
  return proc ? proc(window) : nullptr;
}
QSBool QSCALL QVWindowPlatformProc22(QVWindow window, void *value) {
  auto proc = QV_WIN_CLASS(window, PlatformProc22);
  // Just the low 16 bits of the result count: 0x10001 gives 1, 0x10000 gives 0.
  return proc ? (QSBool)(QSUns16)(uintptr_t)proc(window, value) : 0;
}
void *QSCALL QVWindowPlatformProc23(QVWindow window, void *value1, void *value2) {
  auto proc = QV_WIN_CLASS(window, PlatformProc23);
  // Falls back to a standard cursor instead of null, also for a null window.
  return proc ? proc(window, value1, value2) : QVSysGetStandardCursor(0);
}

QSUns32 QVWindowGetFlags(QVWindow window) { return window ? window->flags : 0; }
QSInt32 QVWindowGetLayer(QVWindow window) { return window ? window->layer : 0; }
void *QVWindowGetPlatformData(QVWindow window) { return window ? window->platData : nullptr; }
const QVWindowHandler *QVWindowGetHandler(QVWindow window) { return window ? window->handler : nullptr; }

void QVWindowSetHandler(QVWindow window, const QVWindowHandler *handler) {
  if (window) window->handler = handler;
}
QVView QVWindowGetRootView(QVWindow window) { return window ? window->rootView : nullptr; }

// Makes the root view on first demand. Once there is one, viewClassName and clientData are
// ignored. If the class cannot make a view the result is null, and the next call tries again.
QVView QVWindowEnsureRootView(QVWindow window, const char *viewClassName, void *clientData) {
  if (!window) return nullptr;
  if (!window->rootView)
    if (auto make = QV_WIN_CLASS(window, NewRootView)) {
      window->rootView = make(window, viewClassName, clientData);
      if (window->rootView) QVViewSetWindow(window->rootView, window);
    }
  return window->rootView;
}

QVWindow QVWindowGetNth(QSInt32 index) {
  return index >= 0 && (size_t)index < gWindows.size() ? gWindows[(size_t)index] : nullptr;
}
QSInt32 QVWindowGetCount(void) { return (QSInt32)gWindows.size(); }

void QVWindowDispatchMouseDown(QVWindow window, QSInt16 x, QSInt16 y, QSUns16 flags) {
  Dispatch(window, &QVWindowHandler::MouseDown, x, y, flags);
}
void QVWindowDispatchDidActivate(QVWindow window) { Dispatch(window, &QVWindowHandler::DidActivate); }
void QVWindowDispatchDidDeactivate(QVWindow window) { Dispatch(window, &QVWindowHandler::DidDeactivate); }
void QVWindowDispatchDidBecomeKey(QVWindow window) { Dispatch(window, &QVWindowHandler::DidBecomeKey); }
void QVWindowDispatchDidResignKey(QVWindow window) { Dispatch(window, &QVWindowHandler::DidResignKey); }
void QVWindowDispatchKeyDown(QVWindow window, QSInt32 key, QSUns16 flags) {
  Dispatch(window, &QVWindowHandler::KeyDown, key, flags);
}
void QVWindowDispatchDraw(QVWindow window, const QSDevRect *rect) { Dispatch(window, &QVWindowHandler::Draw, rect); }
void QVWindowDispatchEditCommand(QVWindow window, QSInt32 command) {
  Dispatch(window, &QVWindowHandler::PerformEditCommand, command);
}

// The handler may change frame through the pointer. In contrast to QVWindowUserClose, an error
// counts as consent, as does a missing entry.
QSBool QVWindowDispatchWillBeResized(QVWindow window, QSDevRect *frame) {
  if (!window || !window->handler || !window->handler->WillBeResized) return 1;
  QSBool answer = 1;
  if (Guarded([&] {
        BeforeHandler(window);
        answer = window->handler->WillBeResized(window, frame);
      }))
    answer = 1;
  return answer;
}

void QVWindowDispatchDidResize(QVWindow window) {
  if (!window || !window->handler || !window->handler->DidResize) return;
  (void)Guarded([&] {
    // Zeroed because QVWindowGetFrame writes nothing for a class without GetFrame; the handler
    // then sees an empty rectangle.
    QSDevRect frame{};
    QVWindowGetFrame(window, &frame);
    BeforeHandler(window);
    window->handler->DidResize(window, &frame);
  });
}

// A command nobody answers for counts as disabled. An error raised by the handler passes to the
// caller.
QSBool QVWindowDispatchIsEditCommandEnabled(QVWindow window, QSInt32 command) {
  if (!window || !window->handler || !window->handler->IsEditCommandEnabled) return 0;
  BeforeHandler(window);
  return window->handler->IsEditCommandEnabled(window, command);
}

// Just forgets the windows: none is destroyed, and their records stay allocated.
void QVWindowResetState(void) { gWindows.clear(); }
