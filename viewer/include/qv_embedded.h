// Embedded page drawing: a page scaled into any rectangle of a view.
#ifndef QV_EMBEDDED_H
#define QV_EMBEDDED_H

#include "gport.h"
#include "pd_doc.h"
#include "pd_page_cache.h"
#include "pd_page_content.h"
#include "qs_fixed.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The page-to-view matrix for a crop box (top above bottom), the two scales
// and a rotation of 0, 90, 180 or 270; another rotation leaves the matrix
// as it was. The corner shown top-left lands on (0, 0).
void QVViewMatrixForCropBox(const QSFixedRect *crop, QSInt32 rotation, QSFixed sx, QSFixed sy, QSFixedMatrix *m);
void QVPageGetViewMatrix(PDPage page, QSFixedMatrix *m, QSFixed sx, QSFixed sy);
// The page cache holds pages at one scale only: a stretched target (two
// different scales) never uses it.
QSBool QVEmbeddedMayUsePageCache(QSFixed sx, QSFixed sy);

// Draws the page scaled into the target rectangle (content coordinates) of
// the view, a slice at a time; the view keeps the progress between calls.
// State 0 draws the whole page at once, 1 starts a new pass. The interval
// and the poll procedure reach the content's drawing; the two reserved
// words are 0. Answers done; not done while the view has no window device
// or the file's data is still to come.
QSBool QVViewDrawPage(QVView view, PDPage page, const QVLongRect *target, const QVLongRect *update, QSInt32 state,
                      QSInt32 interval, QSInt32 reserved1, QSInt32 reserved2, QVPollProc poll, void *pollData);
// One slice of an offscreen drawing of the device rectangle; once it
// finished (and stopped at the image, or index is -1) the bitmap is painted
// over the rectangle shifted by (x, y), clipped to it, unless the content's
// run is incomplete. Answers whether it finished.
QSBool QVViewContinueImage(PDOffscreenDraw offscreen, PDContent content, QSInt32 index, GPort *port, QSInt32 x,
                           QSInt32 y, const QSDevRect *rect);

// "QVEmbeddedView": the current page of a document in the view's bounds.
void QVEmbeddedViewRegisterClass(void);

#ifdef __cplusplus
}
#endif

#endif
