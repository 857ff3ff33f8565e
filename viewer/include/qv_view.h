// The view toolkit: view classes (records of handler procedures looked up
// by name), views in a parent and child tree, their geometry and scrolling,
// invalidation and (incremental) drawing. Every effect on the screen goes
// through the view's platform kind (QVViewPlatProcs); every call into a
// class handler or the platform runs inside its own frame, and what it
// raises is dropped unless an operation says otherwise.
//
// Coordinates: a view's content coordinates are its window-local ones plus
// its origin; a child's frame is given in its parent's content coordinates.
#ifndef QV_VIEW_H
#define QV_VIEW_H

#include "gport.h"
#include "qv_types.h"

// An attribute value: a number or a pointer (the document of
// QVViewAttrDoc), so pointer-sized.
typedef intptr_t QVAttrValue;
typedef struct QVViewAttrPair {
  QSInt32 attribute;
  QVAttrValue value;
} QVViewAttrPair;

// The attributes of the view classes, from qv_view_attrs.def.
#define QV_VIEW_ATTR(name, number) name = number,
enum QVViewAttribute {
#include "qv_view_attrs.def"
};
#undef QV_VIEW_ATTR

// Scroll-bar commands of QVViewScrollHCommand and QVViewScrollVCommand.
enum {
  QVScrollLineBack = 0,
  QVScrollLineForward = 1,
  QVScrollPageBack = 2,
  QVScrollPageForward = 3,
  QVScrollThumbPosition = 4,
  QVScrollThumbTracking = 5,
  QVScrollToStart = 6,
  QVScrollToEnd = 7
};

// A view class: a static record owned by whoever registers it; the toolkit
// keeps the pointer. Every entry may be empty. Coordinates given to the
// handlers are content coordinates.
typedef struct QVViewClass {
  const char *name;  // compared exactly
  // The result is kept as the view's class data.
  void *(QSCALL *Create)(QVView view, void *clientData);
  // Called at destruction only when the class data is not none.
  void(QSCALL *Destroy)(QVView view);
  void(QSCALL *SetAttribute)(QVView view, QSInt32 attribute, QVAttrValue value);
  QVAttrValue(QSCALL *GetAttribute)(QVView view, QSInt32 attribute);
  // Draws into the view's port, already clipped; state 1 starts a pass of
  // an incremental view, 2 continues it, 0 is a whole draw. Answers done.
  QSBool(QSCALL *Draw)(QVView view, const QVLongRect *update, QSInt32 state);
  QSBool(QSCALL *MouseDown)(QVView view, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags);
  QSBool(QSCALL *AdjustCursor)(QVView view, QSInt32 x, QSInt32 y);
  void(QSCALL *DidResize)(QVView view, QSInt32 width, QSInt32 height);
  void(QSCALL *GetPreferredSize)(QVView view, QSInt32 *width, QSInt32 *height);
  void(QSCALL *ChildRemoved)(QVView parent, QVView child);                  // after the unlink
  void(QSCALL *ChildAdded)(QVView parent, QVView child, void *clientData);  // after the link
  void(QSCALL *DropFiles)(QVView view, QVDropHandle drop, QSInt32 x, QSInt32 y);
  QSBool(QSCALL *RightMouseDown)(QVView view, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags);
  void(QSCALL *MouseExited)(QVView view);
  void(QSCALL *SetAttributes)(QVView view, const QVViewAttrPair *pairs, QSInt32 count);
} QVViewClass;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Classes, creation and the tree ---- */
// Prepended: a later class of a name hides an earlier one. An allocation
// failure leaves the class unregistered.
void QVViewRegisterClass(const QVViewClass *viewClass);
const QVViewClass *QVViewFindClass(const char *name);
// Never raise: any failure destroys the half-made view and answers none.
// A frame may be none (an empty one). The outermost creation lays the new
// tree out once it is made.
QVView QVViewNewByClassName(const char *className, void *clientData, const QVLongRect *frame, QVView parent);
// A root view around a platform window made elsewhere; the window is never
// destroyed by the toolkit.
QVView QVViewNewForPlatWindow(const char *className, void *clientData, const QVLongRect *frame, QVPlatWindow window);
// Destroys the subtree first, then the view.
void QVViewDestroy(QVView view);

QVPlatWindow QVViewGetPlatWindow(QVView view);  // none for none
void *QVViewGetClientData(QVView view);         // the class data; none for none
void QVViewSetClientData(QVView view, void *data);
const char *QVViewGetClassName(QVView view);  // "Unknown" for none
QVView QVViewGetParent(QVView view);          // none for none
QSBool QVViewIsShown(QVView view);
void QVViewSetWindow(QVView view, QVWindow window);
// The window recorded on the view or its nearest ancestor; none.
QVWindow QVViewGetWindow(QVView view);
// The children, most recently added first; none past the end.
QVView QVViewGetChild(QVView view, QSInt32 index);

void QVViewSetAttribute(QVView view, QSInt32 attribute, QVAttrValue value);
QVAttrValue QVViewGetAttribute(QVView view, QSInt32 attribute);  // [0]
// One failing pair does not stop the others.
void QVViewSetAttributes(QVView view, const QVViewAttrPair *pairs, QSInt32 count);
// On the view, then depth first on its descendants.
void QVViewBroadcastAttribute(QVView view, QSInt32 attribute, QVAttrValue value);

void QVViewSetShown(QVView view, QSBool shown);
void QVViewTakeKeyFocus(QVView view);
void QVViewSetAcceptsDrops(QVView view, QSBool accepts);
// Index -1 answers the number of files; [0].
QSInt32 QVViewGetDroppedFileName(QVView view, QVDropHandle drop, QSInt32 index, char *buffer, QSInt32 size);
QVView QVViewGetViewUnderMouse(void);

/* ---- Events from the platform, window-local coordinates ---- */
QSBool QVViewDispatchMouseDown(QVView view, QSInt16 x, QSInt16 y, QSInt16 clicks, QSUns16 flags);
QSBool QVViewDispatchRightMouseDown(QVView view, QSInt16 x, QSInt16 y, QSInt16 clicks, QSUns16 flags);
QSBool QVViewDispatchMouseMoved(QVView view, QSInt16 x, QSInt16 y);
// Raises what the handler raised, after the busy count is restored.
void QVViewDispatchDrop(QVView view, QVDropHandle drop, QSInt32 x, QSInt32 y);
void QVViewReadjustCursor(void);
// The mouse-exit check (an idle procedure of 15 ticks); registering it
// empties the drawing queue.
void QVViewRegisterMouseExitCheck(void);

/* ---- Geometry ---- */
void QVViewGetFrameRect(QVView view, QVLongRect *frame);
void QVViewGetLocalBounds(QVView view, QVLongRect *rect);  // (0, 0, width, height)
void QVViewGetBounds(QVView view, QVLongRect *rect);       // visible, content coordinates
void QVViewGetOrigin(QVView view, QSInt32 *x, QSInt32 *y);
void QVViewGetSize(QVView view, QSInt32 *width, QSInt32 *height);
void QVViewGetPreferredSize(QVView view, QSInt32 *width, QSInt32 *height);
void QVViewGetContentRect(QVView view, QVLongRect *rect);
QSBool QVViewHasScrollableContent(QVView view);
void QVViewSetBounds(QVView view, const QVLongRect *frame);
// The platform's report of its window's size.
void QVViewSetSize(QVView view, QSInt16 width, QSInt16 height);
void QVViewResize(QVView view, QSInt16 width, QSInt16 height, QSBool force);
void QVViewUpdateLayout(QVView view);

/* ---- Scrolling ---- */
void QVViewSetContentRect(QVView view, const QVLongRect *rect);
void QVViewSetScrollSteps(QVView view, QSInt32 hPage, QSInt32 vPage, QSInt32 hLine, QSInt32 vLine);
void QVViewSetVScrollBar(QVView view, QVView bar);
void QVViewSetHScrollBar(QVView view, QVView bar);
// Places the origin without moving pixels.
void QVViewSetOrigin(QVView view, QSInt32 x, QSInt32 y, QSBool invalidate);
void QVViewScrollTo(QVView view, QSInt32 x, QSInt32 y);
void QVViewScrollBy(QVView view, QSInt32 dx, QSInt32 dy);
void QVViewScrollHCommand(QVView view, QSInt16 command, QSInt16 position);
void QVViewScrollVCommand(QVView view, QSInt16 command, QSInt16 position);
void QVViewUpdateScrollBars(QVView view);
void QVViewUpdateScrollThumbs(QVView view);
QSInt16 QVViewGetHScrollValue(QVView view);
QSInt16 QVViewGetVScrollValue(QVView view);
// The scaling of the scroll bars: shift and maximum of each axis.
void QVViewGetScrollScale(QVView view, QSInt16 *hShift, QSInt16 *hMax, QSInt16 *vShift, QSInt16 *vMax);
void QVViewSuspendBlitScroll(QVView view);
void QVViewResumeBlitScroll(QVView view);
void QVViewSetAutoScroll(QVView view, QSBool on, QSInt32 margin);
// The mouse in content coordinates, scrolling one line towards an edge it
// is near; true when the origin moved.
QSBool QVViewGetMouseWithAutoScroll(QVView view, QSInt32 *x, QSInt32 *y);

void QVViewContentToScreen(QVView view, QSInt32 *x, QSInt32 *y);
void QVViewScreenToContent(QVView view, QSInt32 *x, QSInt32 *y);
void QVViewContentRectToScreen(QVView view, QVLongRect *rect);
void QVViewGetScreenMousePos(QVView view, QSInt32 *x, QSInt32 *y);

/* ---- Invalidation and drawing ---- */
void QVViewInvalidateRect(QVView view, const QVLongRect *rect);
void QVViewInvalidate(QVView view);
void QVViewInvalidateRegion(QVView view, QVRegion region);
void QVViewInvalidateTree(QVView view);
void QVViewInvalidateAllViews(void);
void QVViewUpdateNow(QVView view);
// The platform's paint request; the painter installs the external port
// (clipped to the area) around it.
void QVViewPaint(QVView view, const QSDevRect *rect);
QSBool QVViewCallDraw(QVView view, const QVLongRect *rect, QVRegion clip, QSInt32 state);
// For Draw handlers of incremental views: the part finished in this step.
void QVViewMarkDrawn(QVView view, const QVLongRect *rect);
void QVViewSetIncrementalDrawing(QVView view, QSBool on);
void QVViewSetDrawingPriority(QVView view, QSInt32 priority);
QSInt32 QVViewGetDrawingPriority(QVView view);
void QVViewAgeDrawingPriorities(void);
QSBool QVViewIsFullyDrawn(QVView view);
QSBool QVViewIsDrawingIdle(void);
// A copy of the undrawn region (the caller owns it); none.
QVRegion QVViewCopyPendingRegion(QVView view);
void QVViewFlushDrawingQueue(void);
// Starts rendering ahead into the page cache when drawing goes idle and
// preference 22 is on; none registered does nothing.
void QVViewSetRenderAheadProc(void (*proc)(void));
QSBool QVViewFillRectWithColor(QVView view, const QVLongRect *rect, const QVColor *color);
QSBool QVViewFillRectWhite(QVView view, const QVLongRect *rect);

// Counted rendering resources of the view's platform window; none when the
// platform cannot supply them.
GPort *QVViewAcquireWindowDevice(QVView view);
void QVViewReleaseWindowDevice(QVView view, GPort *device);
QVGlyphRenderer QVViewAcquireGlyphRenderer(QVView view);
void QVViewReleaseGlyphRenderer(QVView view, QVGlyphRenderer renderer);
void QVViewBeginDeviceDrawing(QVView view, GPort *device);
void QVViewEndDeviceDrawing(QVView view, GPort *device);

#ifdef __cplusplus
}
#endif

#endif
