// Embedded page drawing: a page scaled into any rectangle of a view.
#ifndef QV_EMBEDDED_H
#define QV_EMBEDDED_H

#include "pd_doc.h"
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

#ifdef __cplusplus
}
#endif

#endif
