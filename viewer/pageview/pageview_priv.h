// The page view record, shared by the page view's files.
#ifndef QV_PAGEVIEW_PRIV_H
#define QV_PAGEVIEW_PRIV_H

#include <cstdint>

#include "qv_pageview.h"
#include "qv_platform.h"

struct QVPageViewRec {
  QVView view;
  QVDoc doc;
  const QVPageViewPlatProcs *platProcs;
  QSInt16 layoutPending;
  // The single-page scroll-bar model.
  QSFixed scrollTotal, pageSpan, vStepUnit, vScrollPos;
  QSInt16 vOverflow;
  QSFixed hStepUnit, hScrollPos;
  QSInt16 hOverflow;
  QSFixedMatrix pageToDevice, deviceToPage;
  QSInt16 opNesting;
  QSInt16 changeFlags;
  QSDevRect drawRect;
  QSInt32 pageNum;
  PDPage page;
  QSInt32 zoomType;
  QSFixed zoom;
  QSFixed pageWidth, pageHeight;
  QSInt32 targetPage;
  QSInt16 tallBottom;
  QSInt16 continuous;
  QSInt32 columns, firstColumn;
  QSFixed maxPageWidth, maxPageHeight;
  QSInt32 cellWidth, cellHeight;
  QSInt16 fixedBounds;
  QSInt32 layoutMode;
  QSInt16 pendingRedraws;
};

namespace qvpv {

// (v + 0x8000) >> 16.
inline QSInt32 Round(QSFixed v) { return (QSInt32)(((int64_t)v + 0x8000) >> 16); }
PDDoc DocOf(QVPageView pv);
QSInt32 PageCount(QVPageView pv);
// Rebuilds both matrices from the current page and zoom; errors as for a
// page change.
void RebuildMatrices(QVPageView pv);
// Raises 0x300a0014 again, reports other errors not of severity 3.
void ReportPageError(QVPageView pv, QSErrorCode code);

}  // namespace qvpv

#endif
