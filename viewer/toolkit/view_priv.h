// Internals of the view toolkit shared between its files: the view, port
// and region records and the helpers that call the platform and the class
// handlers inside their frames.
#ifndef QV_VIEW_PRIV_H
#define QV_VIEW_PRIV_H

#include "qs_error.h"
#include "qv_platform.h"
#include "qv_port.h"
#include "qv_view.h"

struct QVViewChild {
  QVView view;
  QVViewChild *next;
};

struct QVViewRec {
  char *name;
  const QVViewPlatProcs *kind;
  QVPlatWindow platWindow;
  QSInt16 wraps;
  const QVViewClass *viewClass;
  void *classData;
  QVViewChild *children;
  QVWindow window;
  QVView parent;
  QVLongRect frame;
  QSInt32 width, height;
  QSInt16 shown;
  QSInt16 resizing, forcedRelayout, beingDestroyed;
  QSInt16 drawing, redrawRequested;
  // Ports (the own and unclipped ones counted; the external one lent).
  QVPort unclippedPort;
  QSInt32 unclippedUses;
  QVPort externalPort;
  QVPort ownPort;
  QSInt32 ownUses;
  GPort *device;
  QSInt32 deviceUses;
  QVGlyphRenderer renderer;
  QSInt32 rendererUses;
  // Geometry and scrolling.
  QSInt32 noBlit;
  QVLongRect content;
  QSInt32 contentWidth, contentHeight;
  QSInt32 originX, originY;
  QSInt16 autoScroll;
  QSInt32 autoScrollMargin;
  QVView vBar, hBar;
  QSInt32 hPage, vPage, hLine, vLine;
  QSInt16 vScrollable, hScrollable, hasVBar, hasHBar;
  QSInt16 hShift, vShift, hMax, vMax;
  QSInt16 barGuard;
  QSInt16 acceptsDrops;
  // Incremental drawing.
  QSInt16 incremental;
  QSInt32 drawState;
  QSInt32 priority;
  QVRegion undrawn;
  QVRegion drawnThisStep;
  // The embedded page-drawing state of the embedded view class, released
  // through its procedure at destruction.
  void *embedded;
  void (*releaseEmbedded)(QVView view);
};

struct QVRegionRec {
  QVPlatRegion handle;
  QVView view;
  QSInt32 stampX, stampY;
};

struct QVPortRec {
  const QVPortProcs *procs;
  QVPlatContext context;
  QSInt16 attached;
  QSInt16 clipChildren;
  QVView view;
  QSInt16 offscreen;
  QVLongRect offscreenBase;
  QVColor color;
  QSInt32 drawMode;
  char *fontFace;
  QSInt32 fontSize;
  QSInt32 fontStyle;
  QSInt16 modeDirty, colorDirty, fontDirty;
  GPort *device;
  QSInt32 deviceUses;
  QVGlyphRenderer renderer;
  QSInt32 rendererUses;
  void *rectDrawing;
  QSInt32 rectDrawingUses;
};

// What QVPortBeginRectDrawing writes at the start of the platform's record.
struct QVRectDrawingHead {
  QVPort port;
  QVLongRect rect;
};

namespace qvtk {

// Runs body inside a frame whose errors are dropped; answers the code.
template <class Body>
QSErrorCode Guarded(Body &&body) {
  return QSBoundary(std::forward<Body>(body));
}

// The entry of the view's platform kind; none without.
#define QV_VIEW_KIND(view, field) QV_PLAT_ENTRY((view)->kind, QVViewPlatProcs, field)
#define QV_PORT_PROC(port, field) QV_PLAT_ENTRY((port)->procs, QVPortProcs, field)

// A value taken as a signed 16-bit quantity.
inline QSInt16 Low16(QSInt32 value) { return (QSInt16)(QSUns16)(QSUns32)value; }
// Sums and differences of coordinates wrap instead of overflowing.
inline QSInt32 Add32(QSInt32 a, QSInt32 b) { return (QSInt32)((QSUns32)a + (QSUns32)b); }
inline QSInt32 Sub32(QSInt32 a, QSInt32 b) { return (QSInt32)((QSUns32)a - (QSUns32)b); }
// Clamped to the 16-bit range.
inline QSInt16 Clamp16(long long value) { return (QSInt16)(value > 32767 ? 32767 : value < -32768 ? -32768 : value); }

// A platform object shared by counting: made on first use (none when the
// platform has none) and given back when the last use is released.
template <class T, class Make>
T AcquireShared(T *slot, QSInt32 *uses, Make make) {
  (void)Guarded([&] {
    if (!*slot) {
      *slot = make();
      *uses = 0;
    }
    if (*slot) ++*uses;
  });
  return *slot;
}
template <class T, class Free>
void ReleaseShared(T *slot, QSInt32 *uses, T given, Free free) {
  if (!given || given != *slot) return;
  (void)Guarded([&] {
    if (--*uses > 0) return;
    *slot = nullptr;
    free(given);
  });
}

// Views.
QSInt32 CreationDepth();
void AnnounceOrigin(QVView view);
void RemoveFromQueue(QVView view, bool *wasQueued);
void QueueHousekeeping();
void ForgetViewUnderMouse(QVView view);
void EachView(void (*proc)(QVView view));
void ResetDrawingState();

// Ports.
QSInt16 ToLocalX(QVPort port, QSInt32 x);
QSInt16 ToLocalY(QVPort port, QSInt32 y);
QSDevRect ToLocalRect(QVPort port, const QVLongRect *rect);

}  // namespace qvtk

// Runs draw(port, local bounds) in the view's port with the plain draw mode
// and gives the port back also when draw raises; without a port nothing is
// drawn.
template <class Draw>
void QVViewDrawInPort(QVView view, Draw &&draw) {
  QVPort port = QVViewAcquirePort(view);
  if (!port) return;
  QSErrorCode code = QSTry([&] {
    QVLongRect r;
    QVViewGetLocalBounds(view, &r);
    QVPortSetDrawMode(port, 0);
    draw(port, static_cast<const QVLongRect &>(r));
  });
  QVViewReleasePort(view, port);
  QSRaiseIfError(code);
}

#endif
