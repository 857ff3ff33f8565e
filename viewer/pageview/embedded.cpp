// The page-to-view geometry of embedded page drawing.
#include "pd_page.h"
#include "qv_embedded.h"

// The crop corner that is top left after rotation lands on 0,0, with y growing downward. At 90, x'
// = (y - b) * sx and y' = (x - l) * sy, so (l, b) maps to the origin. Any other rotation leaves *m
// untouched.
void QVViewMatrixForCropBox(const QSFixedRect *crop, QSInt32 rotation, QSFixed sx, QSFixed sy, QSFixedMatrix *m) {
  if (!crop || !m) return;
  const QSFixed l = crop->left, t = crop->top, r = crop->right, b = crop->bottom;
  switch (rotation) {
    case 0: *m = {sx, 0, 0, -sy, -QSFixedMultiply(l, sx), QSFixedMultiply(t, sy)}; break;
    case 90: *m = {0, sy, sx, 0, -QSFixedMultiply(b, sx), -QSFixedMultiply(l, sy)}; break;
    case 180: *m = {-sx, 0, 0, sy, QSFixedMultiply(r, sx), -QSFixedMultiply(b, sy)}; break;
    case 270: *m = {0, -sy, -sx, 0, QSFixedMultiply(t, sx), QSFixedMultiply(r, sy)}; break;
    default: break;
  }
}

void QVPageGetViewMatrix(PDPage page, QSFixedMatrix *m, QSFixed sx, QSFixed sy) {
  if (!page || !m) return;
  QSFixedRect crop;
  PDPageGetCropBox(page, &crop);
  QVViewMatrixForCropBox(&crop, PDPageGetRotate(page), sx, sy, m);
}

// The cache is looked up by one scale, so a page stretched unevenly can't use it.
QSBool QVEmbeddedMayUsePageCache(QSFixed sx, QSFixed sy) { return sx == sy; }
