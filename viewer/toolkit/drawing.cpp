// Invalidation, paint requests and incremental drawing: the undrawn region
// of each view, the queue of views by drawing priority served one step at
// a time from an idle procedure, and the counted window devices and glyph
// renderers of views.
#include <algorithm>

#include "qs_mem.h"
#include "qv_idle.h"
#include "qv_prefs.h"
#include "qv_rect.h"
#include "qv_view.h"
#include "view_priv.h"

namespace {

using qvtk::Guarded;

// The node does not own its view, yet the queue reads the view's priority and draws it, so a view
// has to leave through RemoveFromQueue before it is freed.
struct QueueNode {
  QVView view;
  QueueNode *next;
};
QueueNode *gQueue;  // highest priority first, each view at most once
// Mirrors the registration of DrawingIdle, so that QueueHousekeeping neither registers it twice
// nor removes it when it is absent.
bool gIdleRegistered;
void (*gRenderAhead)(void);

constexpr QSUns32 kDrawingPeriod = 1;

// Insert does not look for duplicates itself, so QVViewPaint asks here first.
bool IsQueued(QVView view) {
  for (QueueNode *n = gQueue; n; n = n->next)
    if (n->view == view) return true;
  return false;
}

// Views of equal priority keep the order they were queued in.
void Insert(QVView view) {
  auto *node = (QueueNode *)QSMemAlloc(sizeof(QueueNode));
  // Without memory the view is simply not queued. Its undrawn region stays, and a later paint can
  // queue it again.
  if (!node) return;
  node->view = view;
  // Strictly lower, so a view equal to the head goes behind it. With priorities 20, 10, 10 queued,
  // a new 10 goes last and a 30 becomes the head.
  if (!gQueue || gQueue->view->priority < view->priority) {
    node->next = gQueue;
    gQueue = node;
    return;
  }
  QueueNode *at = gQueue;
  while (at->next && at->next->view->priority >= view->priority) at = at->next;
  node->next = at->next;
  at->next = node;
}

void StartRenderAhead() {
  // Runs only with the page cache preference on. An error from the procedure is dropped, as this
  // is optional work.
  if (gRenderAhead && QVAppGetPreference(qvpUsePageCache)) (void)Guarded([] { gRenderAhead(); });
}

void QSCALL DrawingIdle(void *);

void QVRegionFree(QVRegion *region) {
  QVRegionDestroy(*region);
  *region = nullptr;
}

// The port's clip (the area being painted) joins the undrawn region; what
// scrolled out of view is dropped; the next step starts a new pass.
void AccumulatePaintArea(QVView view) {
  QVPort port = QVViewAcquirePort(view);
  if (!view->undrawn) {
    // For the first request the clip alone is the undrawn area, and there is nothing older to
    // merge.
    view->undrawn = QVRegionNew(view);
    if (view->undrawn && port) QVPortGetClipRegion(port, view->undrawn);
  } else if (QVRegion temp = QVRegionNew(view)) {
    QVLongRect visible;
    QVViewGetBounds(view, &visible);
    QVRegionSetRect(temp, &visible);
    // The old region is cut to the visible rectangle before the new clip is added, with temp
    // holding first one and then the other.
    QVRegionIntersect(view->undrawn, temp, view->undrawn);
    if (port) QVPortGetClipRegion(port, temp);
    QVRegionUnion(view->undrawn, temp, view->undrawn);
    QVRegionDestroy(temp);
  }
  QVViewReleasePort(view, port);
  // State 1 tells Draw that a pass begins; Step changes it to 2 for the steps that continue the
  // pass.
  view->drawState = 1;
}

// One step over the undrawn region (the whole visible rectangle when no
// region could be had); answers done. *progress tells whether the step
// reported anything finished.
bool Step(QVView view, bool *progress = nullptr) {
  QVLongRect update;
  if (view->undrawn)
    QVRegionGetBounds(view->undrawn, &update);
  else
    QVViewGetBounds(view, &update);
  // A view with no port, or whose Draw raised, answers 0 here and so counts as unfinished.
  bool done = QVViewCallDraw(view, &update, view->undrawn, view->drawState) != 0;
  // Has to be read before drawnThisStep is freed at the end of the step.
  if (progress) *progress = view->drawnThisStep && !view->redrawRequested;
  // A paint arrived during the drawing and added to the undrawn region. Nothing is subtracted,
  // because what this step drew may need drawing again, and drawState stays at 1 for a fresh pass.
  if (view->redrawRequested) {
    done = false;
  } else if (!done) {
    // Only what Draw reported through QVViewMarkDrawn is taken off, so a step that reports nothing
    // leaves the region as it was.
    if (view->drawnThisStep && view->undrawn) QVRegionSubtract(view->undrawn, view->drawnThisStep, view->undrawn);
    view->drawState = 2;
  } else {
    // A null region is what QVViewIsFullyDrawn takes as finished.
    QVRegionFree(&view->undrawn);
  }
  QVRegionFree(&view->drawnThisStep);
  return done;
}

void QSCALL DrawingIdle(void *) {
  if (QueueNode *node = gQueue) {
    // The node is unlinked before the step, and an unfinished view is inserted anew behind those
    // of equal priority. Two such views A and B therefore take turns: A, B, A, B.
    gQueue = node->next;
    QVView view = node->view;
    QSMemFree(node);
    if (!Step(view)) Insert(view);
  }
  qvtk::QueueHousekeeping();
}

void Age(QVView view) {
  // Priorities below 10 are left alone, so 25 becomes 15, then 5, and stays there.
  if (view->priority >= 10) view->priority -= 10;
}

void InvalidateOne(QVView view) {
  (void)Guarded([&] { QVViewInvalidate(view); });
}

}  // namespace

namespace qvtk {

void RemoveFromQueue(QVView view, bool *wasQueued) {
  *wasQueued = false;
  // Walking the links rather than the nodes lets the head and later nodes be removed the same way.
  for (QueueNode **at = &gQueue; *at; at = &(*at)->next)
    if ((*at)->view == view) {
      QueueNode *node = *at;
      *at = node->next;
      QSMemFree(node);
      *wasQueued = true;
      return;
    }
}

// The idle procedure is registered exactly while the queue is not empty.
void QueueHousekeeping() {
  if (!gQueue) {
    if (gIdleRegistered) QVAppUnregisterIdleProc(DrawingIdle, nullptr);
    gIdleRegistered = false;
    // An empty queue is the moment to work ahead, since no view is waiting to be drawn.
    StartRenderAhead();
  } else if (!gIdleRegistered) {
    // If registering fails the flag stays false, and the next call tries again.
    if (!Guarded([] { QVAppRegisterIdleProc(DrawingIdle, nullptr, kDrawingPeriod); })) gIdleRegistered = true;
  }
}

// Unlike QVViewFlushDrawingQueue, this just clears the flag without unregistering the idle
// procedure, and it drops the render-ahead procedure too.
void ResetDrawingState() {
  while (gQueue) {
    QueueNode *next = gQueue->next;
    QSMemFree(gQueue);
    gQueue = next;
  }
  gIdleRegistered = false;
  gRenderAhead = nullptr;
}

}  // namespace qvtk

void QVViewInvalidateRect(QVView view, const QVLongRect *rect) {
  if (!view || !rect) return;
  auto invalidate = QV_VIEW_KIND(view, InvalidateRect);
  if (!invalidate) return;
  using qvtk::Low16, qvtk::Sub32;
  // The origin is taken off to get from the view's coordinates to its own corner: left 130 with
  // origin 100 becomes 30. QVViewPaint adds it back for the rectangles it receives.
  QSDevRect local{Low16(Sub32(rect->left, view->originX)), Low16(Sub32(rect->top, view->originY)),
                  Low16(Sub32(rect->right, view->originX)), Low16(Sub32(rect->bottom, view->originY))};
  (void)Guarded([&] { invalidate(view, &local); });
}

void QVViewInvalidate(QVView view) {
  if (!view) return;
  // A view kind with no call for the whole view gets a rectangle of its full size instead; with
  // neither, nothing happens.
  if (auto all = QV_VIEW_KIND(view, InvalidateAll)) {
    (void)Guarded([&] { all(view); });
  } else if (auto invalidate = QV_VIEW_KIND(view, InvalidateRect)) {
    QSDevRect local{0, 0, qvtk::Low16(view->width), qvtk::Low16(view->height)};
    (void)Guarded([&] { invalidate(view, &local); });
  }
}

void QVViewInvalidateRegion(QVView view, QVRegion region) {
  if (!view || !region) return;
  QVRegionRebase(region);
  if (auto invalidate = QV_VIEW_KIND(view, InvalidateRegion)) (void)Guarded([&] { invalidate(view, region); });
}

void QVViewInvalidateTree(QVView view) {
  if (!view) return;
  // Children are invalidated before their parent, down the whole tree.
  for (QVViewChild *c = view->children; c; c = c->next) QVViewInvalidateTree(c->view);
  QVViewInvalidate(view);
}

void QVViewInvalidateAllViews(void) { qvtk::EachView(InvalidateOne); }

void QVViewUpdateNow(QVView view) {
  if (!view) return;
  if (auto update = QV_VIEW_KIND(view, UpdateNow)) (void)Guarded([&] { update(view); });
}

void QVViewPaint(QVView view, const QSDevRect *rect) {
  if (!view || !rect) return;
  (void)Guarded([&] {
    QVLongRect area{rect->left, rect->top, rect->right, rect->bottom};
    QVLongRectOffset(&area, view->originX, view->originY);
    // Draw must not be entered again from within itself, so a nested paint only records its area
    // and sets the flag that Step, or the branch below, looks at afterwards.
    if (view->drawing) {
      AccumulatePaintArea(view);
      view->redrawRequested = 1;
      return;
    }
    if (!view->incremental) {
      (void)QVViewCallDraw(view, &area, nullptr, 0);
      // A view that is not incremental has no queue to finish the job, so the area of a nested
      // paint is handed back as invalid and arrives as a new paint.
      if (view->redrawRequested && view->undrawn) {
        QVViewInvalidateRegion(view, view->undrawn);
        QVRegionFree(&view->undrawn);
      }
      return;
    }
    AccumulatePaintArea(view);
    // The first step is done here at once. The view is queued before it, so an unfinished view is
    // already in place for the idle procedure and a finished one is taken out again.
    if (!IsQueued(view)) Insert(view);
    if (Step(view)) {
      bool queued;
      qvtk::RemoveFromQueue(view, &queued);
    }
    qvtk::QueueHousekeeping();
  });
}

QSBool QVViewCallDraw(QVView view, const QVLongRect *rect, QVRegion clip, QSInt32 state) {
  if (!view) return 0;
  QVPort port = QVViewAcquirePort(view);
  if (!port) return 0;
  QVRegion saved = nullptr;
  // If no region can be had to save the old clip, the clip is left alone and Draw runs without the
  // narrowing.
  if (clip && (saved = QVRegionNew(view))) {
    QVPortGetClipRegion(port, saved);
    QVPortSetClipRegion(port, clip);
  }
  // Reset for each call, so that afterwards it speaks of this drawing alone.
  view->redrawRequested = 0;
  view->drawing = 1;
  QSBool done = 0;
  if (auto draw = view->viewClass ? view->viewClass->Draw : nullptr)
    if (Guarded([&] { done = draw(view, rect, state); })) done = 0;
  view->drawing = 0;
  if (saved) {
    QVPortSetClipRegion(port, saved);
    QVRegionDestroy(saved);
  }
  QVViewReleasePort(view, port);
  return done;
}

void QVViewMarkDrawn(QVView view, const QVLongRect *rect) {
  // Reports count only from within the Draw of an incremental view; at other times there is no
  // step to credit them to.
  if (!view || !rect || !view->drawing || !view->incremental) return;
  if (!view->drawnThisStep) {
    // If no region can be had the report is lost, and the area is merely drawn again in a later
    // step.
    if ((view->drawnThisStep = QVRegionNew(view))) QVRegionSetRect(view->drawnThisStep, rect);
  } else if (QVRegion temp = QVRegionNew(view)) {
    QVRegionSetRect(temp, rect);
    QVRegionUnion(view->drawnThisStep, temp, view->drawnThisStep);
    QVRegionDestroy(temp);
  }
}

void QVViewSetIncrementalDrawing(QVView view, QSBool on) {
  if (!view) return;
  if (view->incremental && !on) {
    // Brings in paints still waiting on the platform, so that the loop below finishes those as
    // well.
    QVViewUpdateNow(view);
    // Finish the queued drawing now. A step that reports nothing finished
    // would be repeated for ever: what is left goes back to the platform
    // as invalid, to be drawn whole by its next paint.
    for (;;) {
      bool queued;
      qvtk::RemoveFromQueue(view, &queued);
      if (!queued) break;
      bool progress = false;
      if (Step(view, &progress)) break;
      if (!progress) {
        if (view->undrawn) QVViewInvalidateRegion(view, view->undrawn);
        QVRegionFree(&view->undrawn);
        break;
      }
      // Put back so that the next round finds it; a failed insert ends the loop instead.
      Insert(view);
    }
    qvtk::QueueHousekeeping();
  }
  // Changed last, because QVViewMarkDrawn ignores reports once the flag is off and the steps above
  // depend on them.
  view->incremental = on ? 1 : 0;
}

void QVViewSetDrawingPriority(QVView view, QSInt32 priority) {
  if (!view) return;
  view->priority = priority;
  bool queued;
  // The queue is sorted on insertion only, so a queued view must be taken out and inserted again
  // to reach its new place.
  qvtk::RemoveFromQueue(view, &queued);
  if (queued) Insert(view);
}

QSInt32 QVViewGetDrawingPriority(QVView view) { return view ? view->priority : 0; }

void QVViewAgeDrawingPriorities(void) { qvtk::EachView(Age); }

QSBool QVViewIsFullyDrawn(QVView view) { return view && !view->undrawn; }
QSBool QVViewIsDrawingIdle(void) { return gQueue == nullptr; }

QVRegion QVViewCopyPendingRegion(QVView view) {
  if (!view || !view->incremental) return nullptr;
  // Waiting paints are delivered first, so the undrawn region includes them. The caller owns the
  // copy; null means nothing is pending, the view is not incremental, or no region could be had.
  QVViewUpdateNow(view);
  if (!view->undrawn) return nullptr;
  QVRegion copy = QVRegionNew(view);
  if (copy) QVRegionCopy(view->undrawn, copy);
  return copy;
}

// The views keep their undrawn regions, so QVViewIsFullyDrawn still answers 0 for them although
// nothing is queued.
void QVViewFlushDrawingQueue(void) {
  while (gQueue) {
    QueueNode *next = gQueue->next;
    QSMemFree(gQueue);
    gQueue = next;
  }
  qvtk::QueueHousekeeping();
}

void QVViewSetRenderAheadProc(void (*proc)(void)) { gRenderAhead = proc; }

// Answers 1 even when no port could be had and nothing was filled.
QSBool QVViewFillRectWithColor(QVView view, const QVLongRect *rect, const QVColor *color) {
  QVPort port = QVViewAcquirePort(view);
  if (port) {
    QVPortSetColor(port, color);
    QVPortFillRect(port, rect);
  }
  QVViewReleasePort(view, port);
  return 1;
}

QSBool QVViewFillRectWhite(QVView view, const QVLongRect *rect) {
  const QVColor white{QVColorRGB, {QSFixedOne, QSFixedOne, QSFixedOne, 0}};
  return QVViewFillRectWithColor(view, rect, &white);
}

// The device and its use count are kept in the view, so each successful acquire needs its own
// QVViewReleaseWindowDevice. A view kind that has no devices yields null.
GPort *QVViewAcquireWindowDevice(QVView view) {
  if (!view) return nullptr;
  return qvtk::AcquireShared(&view->device, &view->deviceUses, [&]() -> GPort * {
    auto acquire = QV_VIEW_KIND(view, AcquireDevice);
    return acquire ? acquire(view) : nullptr;
  });
}

void QVViewReleaseWindowDevice(QVView view, GPort *device) {
  if (!view) return;
  qvtk::ReleaseShared(&view->device, &view->deviceUses, device, [&](GPort *given) {
    if (auto release = QV_VIEW_KIND(view, ReleaseDevice)) release(view, given);
  });
}

// Works like the window device, with a renderer and count of its own, so the two are acquired and
// released independently.
QVGlyphRenderer QVViewAcquireGlyphRenderer(QVView view) {
  if (!view) return nullptr;
  return qvtk::AcquireShared(&view->renderer, &view->rendererUses, [&]() -> QVGlyphRenderer {
    auto acquire = QV_VIEW_KIND(view, AcquireGlyphRenderer);
    return acquire ? acquire(view) : nullptr;
  });
}

void QVViewReleaseGlyphRenderer(QVView view, QVGlyphRenderer renderer) {
  if (!view) return;
  qvtk::ReleaseShared(&view->renderer, &view->rendererUses, renderer, [&](QVGlyphRenderer given) {
    if (auto release = QV_VIEW_KIND(view, ReleaseGlyphRenderer)) release(view, given);
  });
}

// An error from the view kind's procedure is dropped, so the caller goes on and can still reach
// the matching end call.
void QVViewBeginDeviceDrawing(QVView view, GPort *device) {
  if (!view) return;
  if (auto begin = QV_VIEW_KIND(view, BeginDeviceDrawing)) (void)Guarded([&] { begin(view, device); });
}

void QVViewEndDeviceDrawing(QVView view, GPort *device) {
  if (!view) return;
  if (auto end = QV_VIEW_KIND(view, EndDeviceDrawing)) (void)Guarded([&] { end(view, device); });
}
