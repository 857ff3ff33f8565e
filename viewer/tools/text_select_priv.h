// Word geometry shared by the text selection's highlight and hit test.
#ifndef QV_TEXT_SELECT_PRIV_H
#define QV_TEXT_SELECT_PRIV_H

#include "pd_word_finder.h"
#include "qs_fixed.h"
#include "qv_types.h"

namespace qvtsel {

// A page-space word rectangle in device space, sides in order.
QSDevRect WordDeviceRect(QVPageView pageView, const QSFixedRect &rect);
// Widens the rectangle to the next word when that word's first rectangle
// lies on the same line (same top and bottom) after a positive gap not
// wider than the line's height; answers whether it did.
bool CloseGap(QVPageView pageView, QSDevRect *rect, PDWord next);
// Same line, and touching or overlapping horizontally.
bool SameLineTouching(const QSDevRect &a, const QSDevRect &b);
// Whether part n of a word made of parts holds the page point.
bool PartHolds(PDWord word, QSInt16 n, const QSFixedPoint &point);

}  // namespace qvtsel

#endif
