// View classes, views and their tree, attributes, platform services of a
// view and the routing of mouse, cursor and drop events.
#include "qv_view.h"

#include <cstring>

#include "qs_mem.h"
#include "qs_text.h"
#include "qv_idle.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "view_priv.h"

namespace {

// A node only points to the class record, which must therefore outlive its registration.
struct ClassNode {
  const QVViewClass *viewClass;
  ClassNode *next;
};
ClassNode *gClasses;  // newest first, never emptied

// Every existing view, newest first.
struct ViewNode {
  QVView view;
  ViewNode *next;
};
ViewNode *gViews;
// Counts NewView calls inside one another, as when a Create handler makes child views. Only the
// outermost call does the first resize.
QSInt32 gCreationDepth;

// The view that last got a mouse move, with the point as it arrived, before the scroll origin is
// added. QVViewReadjustCursor can thus find the content now under an unmoved mouse after
// scrolling. Destroying the view clears the pointer.
QVView gMouseView;
QSInt16 gMouseX, gMouseY;
// Set while a cursor handler runs, so that a mouse move or readjustment arriving from inside it
// does not start another.
QSInt16 gCursorGuard;

constexpr QSUns32 kMouseExitPeriod = 15;

using qvtk::Add32;
using qvtk::Sub32;

// The class entry of a view; none without a class or entry.
#define QV_CLASS(view, field) ((view) && (view)->viewClass ? (view)->viewClass->field : nullptr)

// Walks the links rather than the nodes, so the first entry needs no special case. A view that was
// never listed, as after a failed creation, is simply not found.
void Unlist(QVView view) {
  for (ViewNode **at = &gViews; *at; at = &(*at)->next)
    if ((*at)->view == view) {
      ViewNode *node = *at;
      *at = node->next;
      QSMemFree(node);
      return;
    }
}

// Creation shared by both kinds: a parent or a platform window to wrap.
QVView NewView(const char *className, void *clientData, const QVLongRect *frame, QVView parent, bool wrap,
               QVPlatWindow window) {
  // The zeroed memory matters: if creation stops halfway, QVViewDestroy tells by the null fields
  // what there is to release.
  QVView view = (QVView)QSMemCalloc(1, sizeof(QVViewRec));
  if (!view) return nullptr;
  gCreationDepth++;
  QSErrorCode code = QSBoundary([&] {
    view->shown = 1;
    view->parent = parent;
    if (frame) {
      view->frame = *frame;
      view->width = (QSInt32)((QSUns32)frame->right - (QSUns32)frame->left);
      view->height = (QSInt32)((QSUns32)frame->bottom - (QSUns32)frame->top);
    }
    view->name = QSStrDupChecked(className ? className : "Unknown");
    // An unknown class name is no error. The view then has no handlers and uses the default
    // platform kind; only when that is missing too does creation fail.
    if (className) view->viewClass = QVViewFindClass(className);
    view->kind = className ? QVViewFindPlatKind(className) : nullptr;
    if (!view->kind) view->kind = QVViewFindPlatKind("default");
    if (!view->kind) QSRaiseNoReturn(QSErrBadParm);
    view->wraps = wrap ? 1 : 0;
    if (wrap) {
      if (auto attach = QV_VIEW_KIND(view, AttachWindow)) view->platWindow = attach(view, clientData, window);
    } else if (auto create = QV_VIEW_KIND(view, CreateWindow)) {
      // The frame is in the parent's content coordinates while the platform wants a place in the
      // parent's window, so the scroll origin is taken off: a left edge of 120 with an origin of
      // 100 becomes 20.
      QVLongRect local = view->frame;
      if (parent) {
        local.left = Sub32(local.left, parent->originX);
        local.right = Sub32(local.right, parent->originX);
        local.top = Sub32(local.top, parent->originY);
        local.bottom = Sub32(local.bottom, parent->originY);
      }
      view->platWindow = create(view, &local, clientData);
    }
    // The class handler runs with the platform window already made, but before the parent lists
    // the view. A handler that raises ends the whole creation.
    if (auto createClass = QV_CLASS(view, Create)) view->classData = createClass(view, clientData);
    if (parent) {
      if (auto *node = (QVViewChild *)QSMemAlloc(sizeof(QVViewChild))) {
        *node = QVViewChild{view, parent->children};
        // Children are put in front, so the newest comes first in the list.
        parent->children = node;
      }
      // An error in the parent's handler is dropped and does not undo the new view.
      if (auto added = QV_CLASS(parent, ChildAdded)) (void)qvtk::Guarded([&] { added(parent, view, clientData); });
    }
    auto *node = (ViewNode *)QSMemAlloc(sizeof(ViewNode));
    if (!node) QSRaiseNoReturn(QSErrNoMemory);
    *node = ViewNode{view, gViews};
    gViews = node;
  });
  if (code) {
    // Everything built so far is undone here. The depth is lowered only afterwards, so it still
    // counts this call while the handlers for destruction run.
    QVViewDestroy(view);
    gCreationDepth--;
    return nullptr;
  }
  if (--gCreationDepth == 0) {
    // The flag is raised just for this one resize, which passes the size the view already has.
    view->forcedRelayout = 1;
    QVViewResize(view, qvtk::Low16(view->width), qvtk::Low16(view->height), 1);
    view->forcedRelayout = 0;
  }
  return view;
}

// Common path of left and right presses. The scroll origin is added, so the handler gets content
// coordinates: y 10 with an origin of 300 arrives as 310. No handler, a busy application or an
// error in the handler all count as not handled.
QSBool CallMouseDown(QVView view, decltype(QVViewClass::MouseDown) handler, QSInt16 x, QSInt16 y, QSInt16 clicks,
                     QSUns16 flags) {
  if (!handler || QVAppCheckBusy(1)) return 0;
  QSBool handled = 0;
  QVAppAdjustIdleNesting(1);
  if (qvtk::Guarded([&] { handled = handler(view, Add32(x, view->originX), Add32(y, view->originY), clicks, flags); }))
    handled = 0;
  // The guarded call above never lets an error through, so this always balances the adjustment
  // before it.
  QVAppAdjustIdleNesting(0);
  return handled;
}

QSBool AdjustCursorAt(QVView view, QSInt16 x, QSInt16 y) {
  QSBool result = 0;
  gCursorGuard = 1;
  QVAppAdjustIdleNesting(1);
  (void)qvtk::Guarded([&] {
    auto adjust = QV_CLASS(view, AdjustCursor);
    // Without a handler, or while the application is busy, the cursor of kind 0 is set and the
    // move counts as handled. If a handler raises, the result stays 0.
    if (!adjust || QVAppCheckBusy(0)) {
      QVSysSetCursorByKind(0, 1);
      result = 1;
    } else {
      result = adjust(view, Add32(x, view->originX), Add32(y, view->originY));
    }
  });
  QVAppAdjustIdleNesting(0);
  gCursorGuard = 0;
  return result;
}

// Compares the last view that got a mouse move with the one the platform reports now. If the
// platform cannot tell, the mouse is taken to have left.
void QSCALL MouseExitCheck(void *) {
  if (!gMouseView) return;
  const QVViewPlatProcs *kind = QVViewFindPlatKind("default");
  auto under = QV_PLAT_ENTRY(kind, QVViewPlatProcs, GetViewUnderMouse);
  if (under && under() == gMouseView) return;
  QVAppSetStatusText(nullptr);
  QVView old = gMouseView;
  // Cleared before the handler is called, so the exit is reported once even if the handler raises.
  gMouseView = nullptr;
  if (auto exited = QV_CLASS(old, MouseExited)) (void)qvtk::Guarded([&] { exited(old); });
}

// A view gets the attribute before its children do. The next child is read after the current one's
// handlers have run, so a handler must not destroy its view during a broadcast.
void BroadcastAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  QVViewSetAttribute(view, attribute, value);
  for (QVViewChild *c = view->children; c; c = c->next) BroadcastAttribute(c->view, attribute, value);
}

}  // namespace

namespace qvtk {

QSInt32 CreationDepth() { return gCreationDepth; }

void ForgetViewUnderMouse(QVView view) {
  if (gMouseView == view) gMouseView = nullptr;
}

void EachView(void (*proc)(QVView view)) {
  // The link is read after the call, so the procedure must not destroy the view it is given.
  for (ViewNode *n = gViews; n; n = n->next) proc(n->view);
}

}  // namespace qvtk

void QVViewRegisterClass(const QVViewClass *viewClass) {
  if (!viewClass) return;
  auto *node = (ClassNode *)QSMemAlloc(sizeof(ClassNode));
  // When memory runs out the class is left unregistered without any sign to the caller; views of
  // that name are then made without handlers.
  if (!node) return;
  *node = ClassNode{viewClass, gClasses};
  gClasses = node;
}

// The first match from the newest end wins, so a later registration hides an earlier one of the
// same name. Views that already exist keep the class they were created with.
const QVViewClass *QVViewFindClass(const char *name) {
  if (!name) return nullptr;
  for (ClassNode *n = gClasses; n; n = n->next)
    if (n->viewClass->name && std::strcmp(n->viewClass->name, name) == 0) return n->viewClass;
  return nullptr;
}

QVView QVViewNewByClassName(const char *className, void *clientData, const QVLongRect *frame, QVView parent) {
  return NewView(className, clientData, frame, parent, false, nullptr);
}

QVView QVViewNewForPlatWindow(const char *className, void *clientData, const QVLongRect *frame, QVPlatWindow window) {
  return NewView(className, clientData, frame, nullptr, true, window);
}

// The order matters. The view first leaves the mouse tracking, the list and the drawing queue, so
// nothing reaches it any more. The children go before the view's class data, because their removal
// calls this view's ChildRemoved handler. Each child unlinks itself from the list, which is what
// ends the loop over them.
void QVViewDestroy(QVView view) {
  if (!view) return;
  view->beingDestroyed = 1;
  qvtk::ForgetViewUnderMouse(view);
  if (view->releaseEmbedded) (void)qvtk::Guarded([&] { view->releaseEmbedded(view); });
  view->embedded = nullptr;
  Unlist(view);
  bool queued = false;
  qvtk::RemoveFromQueue(view, &queued);
  qvtk::QueueHousekeeping();
  if (view->undrawn) QVRegionDestroy(view->undrawn);
  if (view->drawnThisStep) QVRegionDestroy(view->drawnThisStep);
  view->undrawn = view->drawnThisStep = nullptr;
  while (view->children) QVViewDestroy(view->children->view);
  if (QVView parent = view->parent) {
    for (QVViewChild **at = &parent->children; *at; at = &(*at)->next)
      if ((*at)->view == view) {
        QVViewChild *node = *at;
        *at = node->next;
        QSMemFree(node);
        // The child is already out of the parent's list here, but its record still exists, so the
        // handler can compare the pointer with those it holds.
        if (auto removed = QV_CLASS(parent, ChildRemoved)) (void)qvtk::Guarded([&] { removed(parent, view); });
        break;
      }
  }
  if (auto destroy = QV_CLASS(view, Destroy))
    if (view->classData) (void)qvtk::Guarded([&] { destroy(view); });
  if (view->platWindow) {
    (void)qvtk::Guarded([&] {
      // A wrapped window was handed in by the caller, so it is only detached; a window made by
      // NewView is destroyed.
      if (view->wraps) {
        if (auto detach = QV_VIEW_KIND(view, DetachWindow)) detach(view);
      } else if (auto destroyWindow = QV_VIEW_KIND(view, DestroyWindow)) {
        destroyWindow(view);
      }
    });
  }
  QSMemFree(view->name);
  QSMemFree(view);
}

QVPlatWindow QVViewGetPlatWindow(QVView view) { return view ? view->platWindow : nullptr; }
void *QVViewGetClientData(QVView view) { return view ? view->classData : nullptr; }
void QVViewSetClientData(QVView view, void *data) {
  if (view) view->classData = data;
}
// This is the name asked for at creation, even if no class of that name was found.
const char *QVViewGetClassName(QVView view) { return view ? view->name : "Unknown"; }
QVView QVViewGetParent(QVView view) { return view ? view->parent : nullptr; }
QSBool QVViewIsShown(QVView view) { return view ? view->shown : 0; }
void QVViewSetWindow(QVView view, QVWindow window) {
  if (view) view->window = window;
}
// Answers the window of the view itself or of its nearest ancestor that has one.
QVWindow QVViewGetWindow(QVView view) {
  for (; view; view = view->parent)
    if (view->window) return view->window;
  return nullptr;
}
// Index 0 is the child added last.
QVView QVViewGetChild(QVView view, QSInt32 index) {
  if (!view || index < 0) return nullptr;
  for (QVViewChild *c = view->children; c; c = c->next)
    if (index-- == 0) return c->view;
  return nullptr;
}

void QVViewSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  // Errors of the handler are dropped here, so a caller cannot see that setting failed.
  if (auto set = QV_CLASS(view, SetAttribute)) (void)qvtk::Guarded([&] { set(view, attribute, value); });
}

QVAttrValue QVViewGetAttribute(QVView view, QSInt32 attribute) {
  QVAttrValue value = 0;
  if (auto get = QV_CLASS(view, GetAttribute))
    if (qvtk::Guarded([&] { value = get(view, attribute); })) value = 0;
  return value;
}

void QVViewSetAttributes(QVView view, const QVViewAttrPair *pairs, QSInt32 count) {
  if (!view || !view->viewClass) return;
  // A class with its own handler for lists gets the whole array unchecked, null included.
  // Otherwise the pairs are set one by one in order, and an error in one does not stop the rest.
  if (auto setAll = view->viewClass->SetAttributes) {
    (void)qvtk::Guarded([&] { setAll(view, pairs, count); });
    return;
  }
  if (!pairs || !view->viewClass->SetAttribute) return;
  for (QSInt32 i = 0; i < count; i++) QVViewSetAttribute(view, pairs[i].attribute, pairs[i].value);
}

void QVViewBroadcastAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  if (view) BroadcastAttribute(view, attribute, value);
}

void QVViewSetShown(QVView view, QSBool shown) {
  if (!view) return;
  if (auto show = QV_VIEW_KIND(view, Show)) (void)qvtk::Guarded([&] { show(view, shown); });
  // The flag follows the request even if the platform call failed or there is none.
  view->shown = shown;
}

void QVViewTakeKeyFocus(QVView view) {
  if (!view) return;
  if (auto focus = QV_VIEW_KIND(view, TakeFocus)) focus(view);
}

void QVViewSetAcceptsDrops(QVView view, QSBool accepts) {
  // Compared as truth values, so 1 and 5 count as the same and the platform is called only on a
  // real change.
  if (!view || (view->acceptsDrops != 0) == (accepts != 0)) return;
  if (auto accept = QV_VIEW_KIND(view, AcceptDrops)) accept(view, accepts);
  // Set after the platform call: if that raises, the old state remains and the next request tries
  // again.
  view->acceptsDrops = accepts ? 1 : 0;
}

QSInt32 QVViewGetDroppedFileName(QVView view, QVDropHandle drop, QSInt32 index, char *buffer, QSInt32 size) {
  if (!view) return 0;
  auto get = QV_VIEW_KIND(view, GetDroppedFileName);
  return get ? get(view, drop, index, buffer, size) : 0;
}

QVView QVViewGetViewUnderMouse(void) {
  const QVViewPlatProcs *kind = QVViewFindPlatKind("default");
  auto under = QV_PLAT_ENTRY(kind, QVViewPlatProcs, GetViewUnderMouse);
  return under ? under() : nullptr;
}

QSBool QVViewDispatchMouseDown(QVView view, QSInt16 x, QSInt16 y, QSInt16 clicks, QSUns16 flags) {
  return view ? CallMouseDown(view, QV_CLASS(view, MouseDown), x, y, clicks, flags) : 0;
}

QSBool QVViewDispatchRightMouseDown(QVView view, QSInt16 x, QSInt16 y, QSInt16 clicks, QSUns16 flags) {
  return view ? CallMouseDown(view, QV_CLASS(view, RightMouseDown), x, y, clicks, flags) : 0;
}

QSBool QVViewDispatchMouseMoved(QVView view, QSInt16 x, QSInt16 y) {
  if (!view || gCursorGuard) return 0;
  gMouseView = view;
  gMouseX = x;
  gMouseY = y;
  return AdjustCursorAt(view, x, y);
}

void QVViewDispatchDrop(QVView view, QVDropHandle drop, QSInt32 x, QSInt32 y) {
  auto dropFiles = QV_CLASS(view, DropFiles);
  if (!dropFiles || QVAppCheckBusy(1)) return;
  QVAppAdjustIdleNesting(1);
  QSErrorCode code = qvtk::Guarded([&] { dropFiles(view, drop, Add32(x, view->originX), Add32(y, view->originY)); });
  QVAppAdjustIdleNesting(0);
  // Unlike a failed mouse press, a failed drop is reported to the caller, but only after the idle
  // nesting is balanced again.
  QSRaiseIfError(code);
}

void QVViewReadjustCursor(void) {
  if (gMouseView && !gCursorGuard) (void)AdjustCursorAt(gMouseView, gMouseX, gMouseY);
}

void QVViewResetState(void) {
  // Frees the nodes only; the class records belong to those who registered them. Classes have to
  // be registered again before views can find them.
  while (gClasses) {
    ClassNode *next = gClasses->next;
    QSMemFree(gClasses);
    gClasses = next;
  }
  // The views themselves are not destroyed, just no longer listed.
  while (gViews) {
    ViewNode *next = gViews->next;
    QSMemFree(gViews);
    gViews = next;
  }
  gCreationDepth = 0;
  gMouseView = nullptr;
  gCursorGuard = 0;
  qvtk::ResetDrawingState();
}

void QVViewRegisterMouseExitCheck(void) {
  QVViewFlushDrawingQueue();
  // Without this registration nothing calls MouseExitCheck, and no MouseExited handler would run.
  QVAppRegisterIdleProc(MouseExitCheck, nullptr, kMouseExitPeriod);
}
