// The page-bitmap cache, its bitmaps on the low-resolution memory device,
// and offscreen drawing of a content in slices.
//
// The cache keeps pages drawn at a scale as bitmaps, keyed by document,
// page and scale, under a byte budget, and draws the page shown and the
// one expected next in idle steps. It knows bitmaps only through the
// platform procedures given to PDPageCacheInit (PDPageCacheStart installs
// the memory-device ones). Nothing of the cache raises to its callers.
#ifndef PD_PAGE_CACHE_H
#define PD_PAGE_CACHE_H

#include "dev_device.h"
#include "pd_page_content.h"

// Cache platform procedures. A bitmap is a device record (owning its frame
// and pixels) and a second, platform word (`handle`, null here).
typedef QSBool (*PDPageCacheBusyProc)(void);
typedef void (*PDPageCacheNoticeProc)(QSBool starting);
// A port drawing into a new bitmap of width x height pixels; may raise.
typedef GPort *(*PDPageCacheCreateProc)(void *clientData, QSInt32 armed, QSInt32 x, QSInt32 y, QSInt32 width,
                                        QSInt32 height, DevRecord **device, void **handle, const GPortAllocator *alloc);
// True when the page was drawn completely; may raise.
typedef QSBool (*PDPageCacheDrawProc)(void *clientData, PDPage page, GPort *port, DevRecord *device, void *handle,
                                      QSFixed scale, PDContentQueryProc stop, void *stopData);
// Destroys the port (when given) and the bitmap (when given).
typedef void (*PDPageCacheFreeProc)(void *clientData, GPort *port, DevRecord *device, void *handle, DevFrame *frame,
                                    void *pixels, const GPortAllocator *alloc);
typedef QSBool (*PDPageCacheValidateProc)(void *clientData, DevRecord *device, void *handle);
typedef void (*PDPageCacheReleaseProc)(void *clientData, DevRecord *device, void *handle);

typedef struct PDOffscreenDrawRec *PDOffscreenDraw;

#ifdef __cplusplus
extern "C" {
#endif

// ---- Set-up ----
// budget: bytes for entries and bitmaps, negative for no limit. The
// allocator is used for entries and (behind the budget) for bitmaps.
void PDPageCacheInit(QSInt32 budget, const GPortAllocator *alloc, PDPageCacheBusyProc busy,
                     PDPageCacheNoticeProc notice, PDPageCacheDrawProc draw, PDPageCacheCreateProc create,
                     PDPageCacheFreeProc free, PDPageCacheValidateProc validate, PDPageCacheReleaseProc release,
                     void *clientData);
void PDPageCacheSetMaxScale(QSFixed scale);
// A different time also empties the cache of unlocked entries and disarms it.
void PDPageCacheSetMinRenderTime(QSUns32 ticks);
void PDPageCacheFlushAll(void);
void PDPageCacheResume(void);
QSBool PDPageCacheIsSuspended(void);
void PDPageCacheEmpty(void);
QSBool PDPageCacheIsBlocked(void);

// ---- Use ----
// page2 < 0: no secondary target.
void PDPageCacheSetTargets(PDDoc doc1, QSInt32 page1, QSFixed scale1, PDDoc doc2, QSInt32 page2, QSFixed scale2,
                           QSUns32 estimatedTicks);
void PDPageCacheArm(QSInt32 value);
QSBool PDPageCacheLookup(PDDoc doc, QSInt32 page, QSFixed scale);
// Paints the cached bitmap where the port's matrix puts the page; false
// when there is none to paint (the caller draws the page itself).
QSBool PDPageCacheDrawPage(GPort *port, PDDoc doc, QSInt32 page, QSFixed scale);
void PDPageCacheFlushDoc(PDDoc doc);
void QSCALL PDPageCacheForgetDoc(void *doc, QSInt32 changeKind, QSInt32 first, QSInt32 last, QSErrorCode error,
                                 void *clientData);
// One idle step; answers whether the stop procedure asked to stop.
QSBool PDPageCachePrerender(PDContentQueryProc stop, void *stopData);
QSBool PDPageCacheHasWork(void);
QSBool PDPageCacheIsPrerendering(PDPage page);
QSBool QSCALL PDPageCachePurge(QSInt32 amount, void *clientData);

// ---- Bitmaps on the low-resolution memory device ----
// Installs the procedures below with the support layer's heap; enabled
// resumes the cache, else it is flushed (suspended). Answers true.
QSBool PDPageCacheStart(QSInt32 budget, QSFixed maxScale, QSUns32 minRenderTime, PDPageCacheBusyProc busy,
                        QSBool enabled);
void PDPageCacheEnd(void);
// Raises QSErrNoMemory on any failure, after undoing what was made.
GPort *PageBitmapPortCreate(void *clientData, QSInt32 armed, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height,
                            DevRecord **device, void **handle, const GPortAllocator *alloc);
QSBool PageCacheDraw(void *clientData, PDPage page, GPort *port, DevRecord *device, void *handle, QSFixed scale,
                     PDContentQueryProc stop, void *stopData);
void PageBitmapPortFree(void *clientData, GPort *port, DevRecord *device, void *handle, DevFrame *frame, void *pixels,
                        const GPortAllocator *alloc);

// ---- Offscreen drawing ----
// The bitmap covers rect (device coordinates). Raises QSErrBadParm when the
// cache's bitmap procedures are not installed or the rectangle is inverted.
PDOffscreenDraw PDOffscreenDrawBegin(PDContent content, const QSFixedMatrix *matrix, const QSDevRect *rect,
                                     const QSFixedRect *update, QSFixed scale, QSInt32 armed, PDContentQueryProc cancel,
                                     void *cancelData);
// One slice; answers whether the content is complete. Raises the drawing's
// errors and PDErrDrawingLost when the port lost output.
QSBool PDOffscreenDrawContinue(PDOffscreenDraw draw, QSUns32 timeSlice, QSInt32 stopElement, QSInt16 *firstMark,
                               QSInt16 *secondMark);
// Paints the bitmap with its top-left corner at device (x, y).
void PDOffscreenDrawBlit(PDOffscreenDraw draw, GPort *port, QSInt16 x, QSInt16 y);
void PDOffscreenDrawDestroy(PDOffscreenDraw draw);  // null: nothing
void PDRenderVersion(QSInt16 *major, QSInt16 *minor);

#ifdef __cplusplus
}
#endif

#endif
