// Offscreen drawing: a content drawn a slice at a time into a bitmap of
// the page cache's kind that covers a device rectangle, and blitted into
// any port between slices.
#include "pd_page_cache.h"

#include "page_cache_priv.h"
#include "page_content_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

// Draws a content into a bitmap of its own in timed slices, which the caller can blit as it stands
// between them. PDOffscreenDrawBegin makes the port and device through the page cache's bitmap
// procedures, so the cache must be installed first. PDOffscreenDrawContinue goes on from where the
// content's machine stands, using the matrix, update rectangle and cancel procedure kept in the
// record. PDOffscreenDrawDestroy frees the bitmap and the record but leaves the content alone.
struct PDOffscreenDrawRec {
  QSInt32 word;
  GPort *port;
  DevRecord *device;
  void *handle;
  GPortAllocator alloc;
  PDContent content;
  PDContentQueryProc cancel;
  void *cancelData;
  QSFixedMatrix matrix;
  QSFixedRect update;
  QSFixed scale;
  QSInt16 started;
};

namespace {

// Also runs from the undo in PDOffscreenDrawBegin, where the port may still be null. The allocator
// must be the one the bitmap was made with, hence the copy in the record.
void FreeBitmap(PDOffscreenDraw d) {
  const PDPageCacheBitmapProcs procs = PDPageCacheGetBitmapProcs();
  if (d->port && procs.free) procs.free(procs.clientData, d->port, d->device, d->handle, nullptr, nullptr, &d->alloc);
  d->port = nullptr;
  d->device = nullptr;
}

}  // namespace

extern "C" PDOffscreenDraw PDOffscreenDrawBegin(PDContent content, const QSFixedMatrix *matrix, const QSDevRect *rect,
                                                const QSFixedRect *update, QSFixed scale, QSInt32 armed,
                                                PDContentQueryProc cancel, void *cancelData) {
  const PDPageCacheBitmapProcs procs = PDPageCacheGetBitmapProcs();
  if (!procs.create) QSRaiseNoReturn(QSErrBadParm);
  auto *d = static_cast<PDOffscreenDraw>(QSMemCallocChecked(1, sizeof(PDOffscreenDrawRec)));
  // With the heap allocator instead of the cache's own, this bitmap neither counts against the
  // page budget nor pushes pages out.
  d->alloc = *PDContentHeapAllocator();
  auto undo = QSOnRaise([&] {
    FreeBitmap(d);
    QSMemFree(d);
  });
  if (rect->top > rect->bottom || rect->left > rect->right) QSRaiseNoReturn(QSErrBadParm);
  d->port = procs.create(procs.clientData, armed, rect->left, rect->top, rect->right - rect->left,
                         rect->bottom - rect->top, &d->device, &d->handle, &d->alloc);
  if (!d->port || !d->device) QSRaiseNoReturn(QSErrNoMemory);
  // The bitmap takes the caller's rectangle as bounds, so that drawing in
  // device coordinates lands in it.
  const QSInt16 bounds[4] = {rect->left, rect->top, rect->right, rect->bottom};
  // Pixels and row length stay as created and only the bounds move: a rectangle from 100, 50 to
  // 300, 250 keeps its 200 by 200 bitmap, whose first pixel is now at 100, 50.
  if (!DevReconfigure(d->device, bounds, d->device->frame->base, d->device->frame->rowBytes))
    QSRaiseNoReturn(QSErrNoMemory);
  d->word = 0;
  d->content = content;
  d->matrix = *matrix;
  d->update = *update;
  d->scale = scale;
  d->cancel = cancel;
  d->cancelData = cancelData;
  // Keeps the untouched graphics state, which PDOffscreenDrawContinue restores and saves again on
  // every start so that the matrix is never applied twice.
  GPortGSave(d->port);
  d->started = 0;
  undo.Dismiss();
  return d;
}

extern "C" QSBool PDOffscreenDrawContinue(PDOffscreenDraw d, QSUns32 timeSlice, QSInt32 stopElement, QSInt16 *firstMark,
                                          QSInt16 *secondMark) {
  if (!d->started) {
    PDContentResetMachine(d->content);
    GPortGRestore(d->port);
    GPortGSave(d->port);
    GPortConcatMatrix(d->port, &d->matrix, 0);
    d->started = 1;
  }
  QSInt16 first = 0, second = 0;
  QSBool finished = 0;
  PDPageCacheStopRec stop{d->cancel, d->cancelData, false};
  QSErrorCode err = QSTry([&] {
    PDGlyphRenderer renderer = PDContentCreateRenderer(nullptr);
    auto release = QSScopeExit([&] { PDContentDestroyRenderer(renderer); });
    finished = PDContentDrawSlice(d->content, stopElement, d->port, renderer, d->scale,
                                  firstMark ? PDDrawErase | PDDrawInterruptible : PDDrawErase, timeSlice, &d->update,
                                  PDPageCacheStopProc, &stop, nullptr, nullptr, &first, &second);
  });
  if (!err && GPortCheckError(d->port)) err = PDErrDrawingLost;
  // A caller that takes the first mark gets QSErrFileNotYet as an ordinary return; without
  // firstMark it is raised like other errors.
  if (firstMark) {
    *firstMark = first;
    if (err == QSErrFileNotYet) err = 0;
  }
  if (secondMark) *secondMark = second;
  // Only the first mark was reached, so the next call resets the machine and draws from the
  // beginning.
  if (finished && stopElement >= 0 && first && !second) d->started = 0;
  QSRaiseIfError(err);
  return finished;
}

extern "C" void PDOffscreenDrawBlit(PDOffscreenDraw d, GPort *port, QSInt16 x, QSInt16 y) {
  PDBlitFrame(port, d->device->frame, QSIntToFixed(x), QSIntToFixed(y));
}

extern "C" void PDOffscreenDrawDestroy(PDOffscreenDraw d) {
  if (!d) return;
  FreeBitmap(d);
  QSMemFree(d);
}

extern "C" void PDRenderVersion(QSInt16 *major, QSInt16 *minor) {
  if (major) *major = 3;
  if (minor) *minor = 0;
}
