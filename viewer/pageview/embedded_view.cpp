// Embedded page drawing: a page scaled into any rectangle of a view, a
// slice at a time, with its progress kept in the view between calls; and
// "QVEmbeddedView", a page view without status area, bars or input that
// shows its current page in its own bounds.
#include <algorithm>
#include <new>

#include "doc_priv.h"
#include "pageview_priv.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_time.h"
#include "qv_embedded.h"
#include "qv_pageview_input.h"
#include "qv_port.h"
#include "qv_shell.h"
#include "qv_view.h"
#include "view_priv.h"

namespace {

// Shared by the passes of QVViewDrawPage and by QVViewContinueImage, so both advance an image by
// the same step.
constexpr QSUns32 kImageSlice = 12;

// Content flags of the passes: erase and leave images out; images and what
// lies over them; everything.
constexpr QSUns32 kFirstPassFlags = PDDrawErase | PDDrawMode1;
// Used in stage 2 when ImagePass declines and the content is drawn straight to the device instead.
constexpr QSUns32 kImagePassFlags = PDDrawMode2;
constexpr QSUns32 kWholeFlags = PDDrawErase;

// Hangs off view->embedded from the first draw until releaseEmbedded runs. Stage 0 draws
// everything in one pass; 1 draws without images, 2 the images, 3 the text of embedded fonts.
struct EmbeddedState {
  // Set while QVViewDrawPage runs, so a nested call for the same view returns at once.
  QSInt16 drawing = 0;
  PDContent content = nullptr;
  PDOffscreenDraw offscreen = nullptr;
  QSDevRect offscreenRect{};
  GPort *port = nullptr;
  // The start time while a page is being drawn, then the time the drawing took.
  QSUns32 ticks = 0;
  QSInt32 stage = 0;
  QSInt16 imagesCounted = 0, failed = 0;
  QSInt32 imageCount = 0, imageIndex = 0;
  QSInt32 fontCount = 0, fontIndex = 0;
  PDFont *fonts = nullptr;
  QSInt32 boxCount = 0, boxIndex = 0;
  QSFixedRect boxes[4]{};
  PDPage page = nullptr;
  QSFixed sx = 0, sy = 0;
  // toView maps page space to device units counted from the target's corner; toPage is its inverse
  // and takes the clip back to the page.
  QSFixedMatrix toView{}, toPage{};
  QVLongRect target{}, update{};
};

// Gives null when there is no state and make is false, or when the allocation fails.
EmbeddedState *StateOf(QVView view, bool make) {
  if (!view->embedded && make) {
    view->embedded = new (std::nothrow) EmbeddedState;
    view->releaseEmbedded = [](QVView v) {
      auto *s = static_cast<EmbeddedState *>(v->embedded);
      // Detached first, so nothing reached through the view during the teardown finds a
      // half-released state.
      v->embedded = nullptr;
      if (!s) return;
      PDOffscreenDrawDestroy(s->offscreen);
      if (s->content) QSTryIgnore([&] { PDContentRelease(s->content); });
      delete[] s->fonts;
      if (s->port) {
        QSTryIgnore([&] { GPortControl(s->port, GPortControlEnd); });
        QVViewEndDeviceDrawing(v, s->port);
        QVViewReleaseWindowDevice(v, s->port);
      }
      delete s;
    };
  }
  return static_cast<EmbeddedState *>(view->embedded);
}

// Undoes SetUpPort in reverse order. s->port is cleared before the device calls, so a second call
// finds nothing to release.
void ReleasePort(QVView view, EmbeddedState *s) {
  GPort *device = s->port;
  if (!device) return;
  s->port = nullptr;
  GPortControl(device, GPortControlEnd);
  QVViewEndDeviceDrawing(view, device);
  QVViewReleaseWindowDevice(view, device);
}

// Everything a run of passes holds, let go.
void Reset(QVView view, EmbeddedState *s) {
  // Page, target, scales and matrices are kept: QVViewDrawPage computes them before it resets and
  // still needs them afterwards.
  PDOffscreenDrawDestroy(s->offscreen);
  s->offscreen = nullptr;
  if (s->content) QSTryIgnore([&] { PDContentRelease(s->content); });
  s->content = nullptr;
  s->stage = 0;
  s->imagesCounted = s->failed = 0;
  s->imageCount = s->imageIndex = 0;
  delete[] s->fonts;
  s->fonts = nullptr;
  s->fontCount = s->fontIndex = 0;
  s->boxCount = s->boxIndex = 0;
  ReleasePort(view, s);
}

// The view's window device, batched, clipped and moved to the target and
// turned into page space.
bool SetUpPort(QVView view, EmbeddedState *s) {
  // Fails only when the view yields no window device. On success the port stays in s->port,
  // suspended, with its graphics state saved; each drawing step resumes it and suspends it again.
  GPort *device = QVViewAcquireWindowDevice(view);
  if (!device) return false;
  s->port = device;
  QVViewBeginDeviceDrawing(view, device);
  GPortControl(device, GPortControlBegin);
  GPortGSave(device);
  // The clip comes before the matrix because the target is in view coordinates, not page space.
  QVPortClipGPortToRect(view, device, &s->target);
  GPortConcatMatrix(device, &s->toView, 0);
  GPortControl(device, GPortControlSuspend);
  QVViewEndDeviceDrawing(view, device);
  return true;
}

qvpv::OffscreenPasses PassesOf(EmbeddedState *s) {
  // The values are matched by position, so their order must follow the fields of OffscreenPasses.
  return {s->content,   s->offscreen, s->offscreenRect, s->imagesCounted, s->failed,   s->imageCount, s->imageIndex,
          s->fontCount, s->fontIndex, s->fonts,         s->boxCount,      s->boxIndex, s->boxes};
}

// Where the target's top-left corner, the device origin of the page, lies
// on the device.
void TargetOrigin(QVView view, const QVLongRect &target, QSInt32 *x, QSInt32 *y) {
  *x = *y = 0;
  // Without a port the origin stays 0,0.
  QVPort port = QVViewAcquirePort(view);
  if (!port) return;
  const QSDevRect local = qvtk::ToLocalRect(port, &target);
  QVViewReleasePort(view, port);
  *x = local.left;
  *y = local.top;
}

// Clamps instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
QSInt16 Short(QSInt32 v) { return (QSInt16)std::clamp<QSInt32>(v, -32768, 32767); }

bool Empty(const QVLongRect &r) { return r.right <= r.left || r.bottom <= r.top; }
QVLongRect Meet(const QVLongRect &a, const QVLongRect &b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool Same(const QVLongRect &a, const QVLongRect &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// Answers 0 for a null view, for a view that has not drawn yet and between runs.
QSInt32 qvpv::EmbeddedDrawStage(QVView view) {
  const EmbeddedState *s = view ? static_cast<EmbeddedState *>(view->embedded) : nullptr;
  return s ? s->stage : 0;
}

QSBool QVViewContinueImage(PDOffscreenDraw offscreen, PDContent content, QSInt32 index, GPort *port, QSInt32 x,
                           QSInt32 y, const QSDevRect *rect) {
  return qvpv::ContinueOffscreenImage(offscreen, content, index, port, x, y, rect, kImageSlice);
}

// Returns 1 when nothing is left to draw and 0 when the caller should come again. State 0 draws
// the whole page in this call, 1 starts a new run, and other values continue the run held in the
// view, unless page or target changed. A run in stages goes 1, 2, 3, one or more calls each, and
// skips 3 when no embedded fonts are found.
QSBool QVViewDrawPage(QVView view, PDPage page, const QVLongRect *target, const QVLongRect *update, QSInt32 state,
                      QSInt32 interval, QSInt32, QSInt32, QVPollProc poll, void *pollData) {
  if (!view || !page || !target || !update) return 1;
  EmbeddedState *s = StateOf(view, true);
  if (!s) return 0;
  if (s->drawing) return 0;
  QVLongRect visible{view->originX, view->originY, view->originX + view->width, view->originY + view->height};
  const QVLongRect clip = Meet(Meet(visible, *update), *target);
  // Nothing of the page shows here: nothing is left to draw.
  if (Empty(clip)) return 1;
  const bool restart = state == 0;
  // Compared before the new page and target are stored below, or a change would never be seen.
  const bool changed = page != s->page || !Same(*target, s->target);
  s->drawing = 1;
  s->page = page;
  s->target = *target;
  s->update = *update;
  PDDoc pdDoc = nullptr;
  QSInt32 pageNum = 0;
  QSFile file = nullptr;
  QSBool done = 0;
  bool noDevice = false;
  QSErrorCode caught = QSTry([&] {
    pdDoc = PDPageGetDoc(page);
    pageNum = PDPageGetNumber(page);
    QSTryIgnore([&] { file = PDDocGetFile(pdDoc); });
    if (changed || restart || state == 1) {
      QSFixed w = 0, h = 0;
      PDPageGetSize(page, &w, &h);
      // Guards the divisions below; the raise ends in caught, which finishes the page.
      if (w <= 0 || h <= 0) QSRaiseNoReturn(QSErrBadParm);
      // The page is stretched to fill the target, each axis by itself: a target 306 wide for a
      // page 612 wide gives sx 0.5.
      s->sx = QSFixedDivide(QSIntToFixed(target->right - target->left), w);
      s->sy = QSFixedDivide(QSIntToFixed(target->bottom - target->top), h);
      QVPageGetViewMatrix(page, &s->toView, s->sx, s->sy);
      QSFixedMatrixInvert(&s->toPage, &s->toView);
      s->ticks = QSGetTicks();
    }
    // A restart draws the whole page in one go and a new pass starts from
    // the top (what it is to cover may have been drawn over), so what an
    // earlier run of passes held goes.
    if (changed || restart || state == 1 || s->failed) Reset(view, s);
    const bool cached = QVEmbeddedMayUsePageCache(s->sx, s->sy) && PDPageCacheLookup(pdDoc, pageNum, s->sx);
    // Content is held only for drawing in steps. A restart or a cached page does without it, and a
    // continued run keeps its place in the content it already has.
    if (!restart && !cached && !s->content) {
      s->content = PDPageAcquireContent(page);
      PDContentResetMachine(s->content);
      if (file && (QSFileGetFileFlags(file) & 3)) s->stage = 1;
    }
    // The port outlives the call, so a continued step draws on the same device and clip.
    if (!s->port && !SetUpPort(view, s)) {
      noDevice = true;
      return;
    }
    GPort *port = s->port;
    QVGlyphRenderer renderer = QVViewAcquireGlyphRenderer(view);
    QVViewBeginDeviceDrawing(view, port);
    // What the device drew on goes back before the step ends.
    auto end = QSScopeExit([&] {
      GPortControl(port, GPortControlSuspend);
      QVViewEndDeviceDrawing(view, port);
      QVViewReleaseGlyphRenderer(view, renderer);
    });
    // When the device can't be resumed, nothing is drawn in this step; the pending region is
    // invalidated so that it gets drawn again.
    if (!GPortControl(port, GPortControlResume)) {
      if (QVRegion pending = QVViewCopyPendingRegion(view)) {
        QVViewInvalidateRegion(view, pending);
        QVRegionDestroy(pending);
      }
      return;
    }
    const QSUns32 flags = s->stage == 1 ? kFirstPassFlags : s->stage == 2 || s->failed ? kImagePassFlags : kWholeFlags;
    // The clip on the device, from the target's corner, and in page space.
    const QSDevRect deviceClip{Short(clip.left - target->left), Short(clip.top - target->top),
                               Short(clip.right - target->left), Short(clip.bottom - target->top)};
    // Top and bottom trade places against deviceClip, since device y grows downward and page y
    // upward.
    const QSFixedRect device{QSIntToFixed(deviceClip.left), QSIntToFixed(deviceClip.bottom),
                             QSIntToFixed(deviceClip.right), QSIntToFixed(deviceClip.top)};
    QSFixedRect pageClip;
    QSFixedMatrixTransformRect(&pageClip, &s->toPage, &device);
    qvpv::OffscreenPasses passes = PassesOf(s);
    qvpv::PassTarget at{port,        0,       0,      &s->toView, &deviceClip, &pageClip, s->sy, std::max(s->sx, s->sy),
                        kImageSlice, nullptr, nullptr};
    // These stages work offscreen and need the target's real place on the device; the others reach
    // it through the port's matrix.
    if (s->stage == 2 || s->stage == 3) {
      TargetOrigin(view, *target, &at.x, &at.y);
      at.cancel = QVAppGetCancelProc(&at.cancelData);
    }
    // The order matters: a cache draw that fails, or an image pass that declines, falls through to
    // the ordinary drawing below.
    if (cached && PDPageCacheDrawPage(port, pdDoc, pageNum, s->sx)) {
      done = 1;
    } else if (s->stage == 2 && qvpv::ImagePass(passes, at, file, &done)) {
      // done as the image pass answered
    } else if (s->stage == 3) {
      done = qvpv::FontPass(passes, at, file);
    } else if (s->content) {
      // The wait flag is on only while the content draws, and the file gets its old value back
      // when this block ends.
      QSInt16 oldWait = file ? QSFileSetWaitFlag(file, 1) : 0;
      auto restoreWait = QSScopeExit([&] {
        if (file) QSFileSetWaitFlag(file, oldWait);
      });
      done = PDContentDrawToDevice(s->content, port, renderer, s->sy, flags, (QSUns32)interval, &pageClip, nullptr,
                                   nullptr, poll, pollData);
    } else {
      // Reached without held content, as on a restart. It takes no poll procedure and draws all in
      // one call, so the page is done.
      PDPageDrawContentsToDevice(page, port, renderer, s->sy, flags, &pageClip, nullptr, nullptr);
      done = 1;
    }
  });
  if (noDevice) {
    s->drawing = 0;
    return 0;
  }
  // The data has not arrived yet. Stage, content and port are kept, so a later call can go on from
  // here.
  if (caught == QSErrFileNotYet) {
    s->drawing = 0;
    return 0;
  }
  if (done || caught || restart) {
    if (s->port) {
      // The step left the port suspended, so it is resumed before its saved states are restored.
      GPortControl(s->port, GPortControlResume);
      GPortGRestoreAll(s->port);
    }
    if (caught) {
      // Any other error marks the page bad and counts as finished, so the caller doesn't keep
      // asking for it.
      QSTryIgnore([&] { PDPageMarkContentBad(page, 1); });
      done = 1;
    } else if (restart) {
      done = 1;
    } else if (s->stage == 1) {
      s->stage = 2;
      // The same content is run a second time for its images, so it goes back to its start.
      if (s->content) QSTryIgnore([&] { PDContentResetMachine(s->content); });
      ReleasePort(view, s);
      // This overrides the done of the finished stage: 0 lets the next stage run, and 1 ends the
      // page when no device is to be had.
      done = SetUpPort(view, s) ? 0 : 1;
    } else if (s->stage == 2) {
      // The text of the page's embedded fonts next, on a fresh device.
      s->stage = 0;
      // If collecting fails or finds no fonts, done stays 1 and the page ends here with stage 0.
      QSErrorCode err = QSTry([&] { s->fonts = qvpv::CollectEmbeddedFonts(page, &s->fontCount); });
      if (!err && s->fontCount > 0 && s->content) {
        s->stage = 3;
        s->fontIndex = s->boxCount = s->boxIndex = 0;
        ReleasePort(view, s);
        done = SetUpPort(view, s) ? 0 : 1;
      }
    } else if (s->stage == 3) {
      s->stage = 0;
    }
  }
  if (done) {
    s->ticks = QSGetTicks() - s->ticks;
    Reset(view, s);
    // With no page remembered, the next call counts as changed and computes scales and matrices
    // afresh.
    s->page = nullptr;
  }
  s->drawing = 0;
  return done;
}

namespace {

QVPageView PageViewOf(QVView view) { return static_cast<QVPageView>(QVViewGetClientData(view)); }

// The page view becomes the view's client data, from which PageViewOf fetches it in the other
// callbacks.
void *QSCALL Create(QVView view, void *doc) {
  QVPageView pv = QVPageViewNew(view, static_cast<QVDoc>(doc));
  QVViewSetIncrementalDrawing(view, 1);
  QVPageViewAttachDoc(pv, static_cast<QVDoc>(doc));
  pv->fixedBounds = 1;
  QVPageViewRegisterNotifications(pv);
  return pv;
}

void QSCALL Destroy(QVView view) {
  QVPageView pv = PageViewOf(view);
  // The document is detached first, and an error there is ignored so that the page view is still
  // destroyed.
  QSTryIgnore([&] { QVPageViewAttachDoc(pv, nullptr); });
  QVPageViewDestroy(pv);
}

void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  if (attribute != QVViewAttrDoc) return;
  QVPageViewAttachDoc(PageViewOf(view), (QVDoc)value);
  // Set again after every attach, as in Create.
  PageViewOf(view)->fixedBounds = 1;
}

QSBool QSCALL Draw(QVView view, const QVLongRect *update, QSInt32 state) {
  QVPageView pv = PageViewOf(view);
  if (!pv || !pv->page) return 1;
  // The view's own area, in content coordinates.
  QSInt32 x = 0, y = 0, w = 0, h = 0;
  QVViewGetOrigin(view, &x, &y);
  QVViewGetSize(view, &w, &h);
  // The whole view is the target, so the page fills it whatever its proportions: origin 10,20 and
  // size 200 by 100 give 10,20,210,120.
  const QVLongRect bounds{x, y, x + w, y + h};
  void *pollData = nullptr;
  QVPollProc poll = QVAppGetEmbeddedDrawCancelProc(&pollData);
  return QVViewDrawPage(view, pv->page, &bounds, update, state, QVAppGetEmbeddedDrawFlags(), 0, 0, poll, pollData);
}

QSBool QSCALL MouseDown(QVView, QSInt32, QSInt32, QSInt16, QSUns16) { return 1; }

// A new size changes the scale of the whole page, so no part of the old drawing can stay.
void QSCALL DidResize(QVView view, QSInt32, QSInt32) { QVViewInvalidate(view); }

// Callbacks not set here stay null through the empty initializer.
const QVViewClass gClass = [] {
  QVViewClass c{};
  c.name = "QVEmbeddedView";
  c.Create = Create;
  c.Destroy = Destroy;
  c.SetAttribute = SetAttribute;
  c.Draw = Draw;
  c.MouseDown = MouseDown;
  c.DidResize = DidResize;
  return c;
}();

}  // namespace

void QVEmbeddedViewRegisterClass(void) { QVViewRegisterClass(&gClass); }
