// The page view record: its current page, the matrices between page and
// device space, and the conversions between the four spaces.
#include <algorithm>
#include <new>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_doc.h"
#include "pd_misc.h"
#include "qs_error.h"
#include "qv_prefs.h"
#include "qv_port.h"
#include "qv_string_ids.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

// Keeps the state of one view onto a document's page and converts points and rectangles between
// page space, device space and the scrolling view. A page change acquires the new page, stores its
// size and rebuilds both matrices, which the page-to-device conversions then read; conversions to
// view space add the page's position instead. Drawing holds are counted for the whole program
// rather than per view, and views that postpone a draw are invalidated when the last hold ends.
// Operations must be begun and ended in pairs, and a record must leave the postponed list before
// it is deleted.
constexpr QSDevRect kNoDrawRect = {-32768, -32768, 32767, 32767};

// Saturates instead of wrapping, so 40000 becomes 32767 and a far-off edge stays on its own side
// of the page.
QSInt16 Clamp16(QSInt32 v) { return (QSInt16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Runs the body; a raised error goes through the page view's error rule.
template <class Body>
void Guarded(QVPageView pv, Body &&body) {
  // The body may have done part of its work when it fails, and the caller then carries on with
  // whatever was written. Codes for data still to come are raised again from here, so code after a
  // Guarded call may not run.
  if (QSErrorCode code = QSTry(std::forward<Body>(body))) qvpv::ReportPageError(pv, code);
}

// One hold serves all page views, so a hold taken through one view also stops the others.
struct DrawingHold {
  QSInt16 count = 0;
  std::vector<QVPageView> postponed;  // skipped a draw while held
};
DrawingHold gHold;

// Held by value; an empty entry means that the event is not passed on.
QVPageViewArticleProcs gArticleProcs{};

}  // namespace

namespace qvpv {

PDDoc DocOf(QVPageView pv) { return pv && pv->doc ? pv->doc->pdDoc : nullptr; }

// The count starts at 0 and a negative answer is turned into 0, so callers can use it as a loop
// bound without a test of their own.
QSInt32 PageCount(QVPageView pv) {
  PDDoc doc = DocOf(pv);
  QSInt32 count = 0;
  if (doc) QVTryOptional([&] { count = PDDocGetNumPages(doc); });
  return count > 0 ? count : 0;
}

// Returns normally for errors that were reported or are silent, so the caller must cope with a
// half-finished result. The view must not be null.
void ReportPageError(QVPageView pv, QSErrorCode code) {
  // Data still to come is the caller's to wait for, not the user's to see.
  if (code == QSErrFileNeverComes || code == QSErrFileNotYet) QSRaiseNoReturn(code);
  if (QSErrorSeverityOf(code) != QSErrSilent) QVDocReportError(pv->doc, code, QV_ERR_CONTEXT_NONE);
}

bool DrawingHeld() { return gHold.count > 0; }

// The flag keeps a view from being listed twice. It is set after the push, so a set flag means
// that the view really is in the list, which QVPageViewDestroy relies on.
void PostponeDraw(QVPageView pv) {
  if (pv->drawPostponed) return;
  try {
    gHold.postponed.push_back(pv);
    pv->drawPostponed = 1;
  } catch (const std::bad_alloc &) {
    // Unrecorded, the view is invalidated again at once.
    QVViewInvalidate(pv->view);
  }
}

// Scales the page's flipped matrix by the zoom and inverts the result for the way back. With a
// zoom of 0x18000, which is 1.5, a distance of 100 page units becomes 150 pixels. Call it after
// either the page or the zoom changes; without a page the matrices keep their last values.
void RebuildMatrices(QVPageView pv) {
  if (!pv->page) return;
  Guarded(pv, [&] {
    QSFixedMatrix flipped;
    PDPageGetFlippedMatrix(pv->page, &flipped);
    QSFixedMatrix scale = {pv->zoom, 0, 0, pv->zoom, 0, 0};
    QSFixedMatrix toDevice;
    QSFixedMatrixConcat(&toDevice, &scale, &flipped);
    pv->pageToDevice = toDevice;
    QSFixedMatrixInvert(&pv->deviceToPage, &toDevice);
  });
}

}  // namespace qvpv

// Raises when memory runs out, so the result is not null. The braces zero the whole record first,
// and the lines below set just the fields whose starting value is something else.
QVPageView QVPageViewNew(QVView view, QVDoc doc) {
  auto *pv = new (std::nothrow) QVPageViewRec{};
  if (!pv) QSRaiseNoReturn(QSErrNoMemory);
  pv->view = view;
  pv->doc = doc;
  pv->platProcs = QVPageViewGetPlatProcs();
  pv->layoutPending = 1;
  pv->drawRect = kNoDrawRect;
  pv->pageNum = -1;
  pv->targetPage = -1;
  pv->articleThread = -1;
  pv->currentBead = LymObjGetNull();
  pv->lastShownPage = pv->lastOpenedPage = -1;
  pv->loadingPage = -1;
  pv->color = QVBlack;
  pv->columns = 1;
  pv->zoomType = (QSInt32)QVAppGetPreference(qvpDefaultZoomType);
  pv->zoom = (QSFixed)QVAppGetPreference(qvpDefaultZoomScale);
  pv->tallBottom = QVAppGetPreference(qvpFullScrolling) ? 1 : 0;
  // Identity matrices keep conversions defined before a first page is set: one page unit then
  // counts as one pixel.
  QSFixedMatrixSetIdentity(&pv->pageToDevice);
  QSFixedMatrixSetIdentity(&pv->deviceToPage);
  if (doc) doc->pageView = pv;
  return pv;
}

// Drawing, deferred work and notifications are ended before the page is released, while the record
// they refer to is still complete.
void QVPageViewDestroy(QVPageView pv) {
  if (!pv) return;
  QVPageViewEndProgressiveDraw(pv, 1);
  qvpv::CancelDeferredPage(pv);
  QVPageViewUnregisterNotifications(pv);
  QVPageViewReleasePage(pv);
  qvpv::ForgetDeferredReport(pv);
  // QVResumeDrawing follows every pointer in the list, so a deleted view left there would be used
  // after its memory is gone.
  if (pv->drawPostponed)
    gHold.postponed.erase(std::remove(gHold.postponed.begin(), gHold.postponed.end(), pv), gHold.postponed.end());
  // The document may point to another page view by now, and that link must stay.
  if (pv->doc && pv->doc->pageView == pv) pv->doc->pageView = nullptr;
  delete pv;
}

void QVPageViewDestroyByRef(QVPageView *slot) {
  if (!slot || !*slot) return;
  // The caller's slot is emptied before the teardown starts, so code that reads the slot meanwhile
  // finds null and not a record being taken apart.
  QVPageView pv = *slot;
  *slot = nullptr;
  QVPageViewDestroy(pv);
}

QVDoc QSCALL QVPageViewGetQVDoc(QVPageView pv) { return pv ? pv->doc : nullptr; }
QVView QVPageViewGetView(QVPageView pv) { return pv ? pv->view : nullptr; }
PDPage QSCALL QVPageViewGetPage(QVPageView pv) { return pv ? pv->page : nullptr; }
QSFixed QSCALL QVPageViewGetZoom(QVPageView pv) { return pv ? pv->zoom : 0; }
QVZoomType QSCALL QVPageViewGetZoomType(QVPageView pv) { return pv ? pv->zoomType : QVZoomNoVary; }
// The page must be held as well: after QVPageViewReleasePage the field keeps its number, but the
// answer here is -1.
QSInt32 QSCALL QVPageViewGetPageNum(QVPageView pv) { return pv && pv->page ? pv->pageNum : -1; }
QSInt16 QVPageViewGetChangeFlags(QVPageView pv) { return pv ? pv->changeFlags : 0; }

// Makes page n current and returns the number stored before, or -1 without a view. If the page
// can't be acquired and the error is merely reported, the view ends up with number n and no page.
QSInt32 QSCALL QVPageViewSetPageNum(QVPageView pv, QSInt32 n) {
  if (!pv) return -1;
  QSInt32 previous = pv->pageNum;
  // Setting the same number again does nothing while the page is held, but acquires it anew once
  // it has been released.
  if (n == -1 || (n == pv->pageNum && pv->page)) return previous;
  PDPage page = nullptr;
  QSFixed width = 0, height = 0;
  // The new page is acquired while the old one is still in place. An error for data still to come
  // leaves the function here, so the old page, number and matrices stay in use.
  Guarded(pv, [&] {
    page = PDDocAcquirePage(qvpv::DocOf(pv), n);
    PDPageGetSize(page, &width, &height);
    // The largest width and height are tracked separately and just grow: pages of 600 by 800 and
    // then 900 by 500 give 900 by 800.
    bool grew = false;
    if (width > pv->maxPageWidth) pv->maxPageWidth = width, grew = true;
    if (height > pv->maxPageHeight) pv->maxPageHeight = height, grew = true;
    // A larger page changes the cells: the fit types count it.
    if (grew && pv->continuous && pv->page) {
      // The record still holds the old page here, since the switch happens after the guarded
      // block.
      QVPageViewZoomTo(pv, pv->zoomType, pv->zoom);
      QVViewInvalidate(pv->view);
    }
  });
  QVPageViewReleasePage(pv);
  pv->page = page;
  pv->pageNum = n;
  pv->targetPage = n;
  pv->pageWidth = width;
  pv->pageHeight = height;
  // Must follow the assignments above, because the matrices are built from the page now stored.
  qvpv::RebuildMatrices(pv);
  return previous;
}

// May be called again without harm, since a view with no page returns at once. The field is
// cleared before the release, so nothing reached from there finds a page that is being given up.
void QVPageViewReleasePage(QVPageView pv) {
  if (!pv || !pv->page) return;
  PDPage page = pv->page;
  pv->page = nullptr;
  QSTryIgnore([&] { PDPageRelease(page); });
}

// Operations nest: after two begins and one end, opNesting is 1 and drawing is still held. Each
// begin adds one to the view's own count and one to the program-wide hold.
void QSCALL QVPageViewBeginOperation(QVPageView pv) {
  if (!pv) return;
  QVViewSuspendBlitScroll(pv->view);
  ++pv->opNesting;
  QVSuspendDrawing();
}

void QSCALL QVPageViewEndOperation(QVPageView pv) {
  if (!pv) return;
  QVViewResumeBlitScroll(pv->view);
  // Only an operation that was begun gives back its hold.
  if (pv->opNesting <= 0) return;
  --pv->opNesting;
  QVResumeDrawing(pv->doc);
}

// Stops at the top of the 16-bit range, because a wrapped count would be negative and DrawingHeld
// would report no hold.
void QVSuspendDrawing(void) {
  if (gHold.count < 32767) ++gHold.count;
}

// Just the resume that brings the count to 0 goes on to redraw. A surplus resume takes the count
// to -1; it is put back to 0 so that the next hold counts from there.
void QVResumeDrawing(QVDoc doc) {
  if (--gHold.count > 0) return;
  gHold.count = 0;
  std::vector<QVPageView> postponed;
  // The list is taken out first, so a view postponed during the loop goes into a fresh list and
  // does not disturb the iteration.
  postponed.swap(gHold.postponed);
  for (QVPageView pv : postponed) {
    // Cleared before the invalidation so that the view can be postponed again from within it.
    pv->drawPostponed = 0;
    QVTryOptional([&] { QVViewInvalidate(pv->view); });
  }
  if (doc && doc->pageView) QVPageViewReportChange(doc->pageView, 0);
}

QSInt16 QVGetDrawingHoldCount(void) { return gHold.count; }

QSInt32 QSCALL QVPageViewGetArticleIndex(QVPageView pv) { return pv ? pv->articleThread : -1; }

// Ignored while the article is held. Indexes below -1 count as -1, which means no thread and also
// drops the current bead.
void QSCALL QVPageViewSetArticleIndex(QVPageView pv, QSInt32 index) {
  if (!pv || !pv->doc || pv->articleHold > 0) return;
  if (index < -1) index = -1;
  QSInt32 old = pv->articleThread;
  pv->articleThread = index;
  if (index == -1) pv->currentBead = LymObjGetNull();
  // Choosing thread 3 while 3 is current still notifies, but going from none to none does not.
  if (old == index && index == -1) return;
  if (gArticleProcs.indexChanged) QVTryOptional([&] { gArticleProcs.indexChanged(pv, old); });
}

// A bead stored while no thread is chosen is hidden here until an index is set.
LymObj QSCALL QVPageViewGetCurrentBead(QVPageView pv) {
  return pv && pv->articleThread != -1 ? pv->currentBead : LymObjGetNull();
}

void QSCALL QVPageViewSetCurrentBead(QVPageView pv, LymObj bead) {
  if (pv) pv->currentBead = bead;
}

// Holds are counted, so each needs its own QVPageViewReleaseArticle before the index can change
// again.
void QVPageViewHoldArticle(QVPageView pv) {
  if (pv) ++pv->articleHold;
}

void QVPageViewReleaseArticle(QVPageView pv) {
  if (pv && pv->articleHold > 0) --pv->articleHold;
}

// The table is copied, so the caller's structure need not outlive the call; null removes all the
// procedures.
void QVPageViewSetArticleProcs(const QVPageViewArticleProcs *procs) {
  gArticleProcs = procs ? *procs : QVPageViewArticleProcs{};
}

void QVPageViewRecordResetState(void) {
  // The flags must go with the list: a view still flagged but no longer listed would be turned
  // away by PostponeDraw.
  for (QVPageView pv : gHold.postponed) pv->drawPostponed = 0;
  gHold = DrawingHold{};
  gArticleProcs = QVPageViewArticleProcs{};
}

namespace qvpv {

void ReadThread(QVPageView pv, LymObj thread) {
  if (gArticleProcs.readThread) gArticleProcs.readThread(pv, thread);
}

}  // namespace qvpv

void QSCALL QVPageViewGetPageToDeviceMatrix(QVPageView pv, QSFixedMatrix *matrix) {
  if (pv && matrix) *matrix = pv->pageToDevice;
}

void QSCALL QVPageViewGetDeviceToPageMatrix(QVPageView pv, QSFixedMatrix *matrix) {
  if (pv && matrix) *matrix = pv->deviceToPage;
}

// Rounds to the nearest pixel, so 10.5 becomes 11. Either output may be null, and without a view
// or a point both are left as they were.
void QSCALL QVPageViewPointToDevice(QVPageView pv, const QSFixedPoint *point, QSInt16 *x, QSInt16 *y) {
  if (!pv || !point) return;
  QSFixedPoint out;
  QSFixedMatrixTransform(&out, &pv->pageToDevice, point);
  if (x) *x = Clamp16(qvpv::Round(out.h));
  if (y) *y = Clamp16(qvpv::Round(out.v));
}

// Takes the pixel's coordinate as it is, with no half pixel added towards its centre.
void QSCALL QVPageViewDevicePointToPage(QVPageView pv, QSInt16 x, QSInt16 y, QSFixedPoint *point) {
  if (!pv || !point) return;
  QSFixedPoint in = {QSIntToFixed(x), QSIntToFixed(y)};
  QSFixedMatrixTransform(point, &pv->deviceToPage, &in);
}

// Each edge is rounded to the nearest pixel by itself, so edges at 10.4 and 20.4 become 10 and 20.
// Use QVPageViewPageToDevRect where the result must enclose the whole area.
void QSCALL QVPageViewRectToDevice(QVPageView pv, const QSFixedRect *rect, QSDevRect *out) {
  if (!pv || !rect || !out) return;
  QSFixedRect box;
  QSFixedMatrixTransformRect(&box, &pv->pageToDevice, rect);
  // Device y grows downward: the bounded box's top is the device bottom.
  QSInt32 a = qvpv::Round(box.top), b = qvpv::Round(box.bottom);
  out->left = Clamp16(qvpv::Round(box.left));
  out->right = Clamp16(qvpv::Round(box.right));
  // Ordering the two values keeps top at or above bottom whichever way the matrix turns y: 50 and
  // 20 give top 20 and bottom 50.
  out->top = Clamp16(a < b ? a : b);
  out->bottom = Clamp16(a < b ? b : a);
}

void QSCALL QVPageViewDeviceRectToPage(QVPageView pv, const QSDevRect *rect, QSFixedRect *out) {
  if (!pv || !rect || !out) return;
  // Bottom and top change places on the way in, since device y grows downward and page y upward.
  QSFixedRect device = {QSIntToFixed(rect->left), QSIntToFixed(rect->bottom), QSIntToFixed(rect->right),
                        QSIntToFixed(rect->top)};
  QSFixedMatrixTransformRect(out, &pv->deviceToPage, &device);
}

QSInt32 QVPageViewGetWidth(QVPageView pv) {
  QSInt32 w = 0;
  if (pv) QVViewGetSize(pv->view, &w, nullptr);
  return w;
}

QSInt32 QVPageViewGetHeight(QVPageView pv) {
  QSInt32 h = 0;
  if (pv) QVViewGetSize(pv->view, nullptr, &h);
  return h;
}

// Gives the view's scroll origin relative to the page. With the view at 0 and the page placed 20
// pixels in, x is -20.
void QVPageViewGetOrigin(QVPageView pv, QSInt32 *x, QSInt32 *y) {
  QSInt32 sx = 0, sy = 0;
  if (pv) QVViewGetOrigin(pv->view, &sx, &sy);
  if (x) *x = sx - QVPageViewGetPageX(pv);
  if (y) *y = sy - QVPageViewGetPageY(pv);
}

// The visible part of the view in device coordinates: an origin of -20 and a width of 600 give
// left -20 and right 580.
void QSCALL QVPageViewGetAperture(QVPageView pv, QSDevRect *aperture) {
  if (!aperture) return;
  QSInt32 x = 0, y = 0;
  QVPageViewGetOrigin(pv, &x, &y);
  *aperture = {Clamp16(x), Clamp16(y), Clamp16(x + QVPageViewGetWidth(pv)), Clamp16(y + QVPageViewGetHeight(pv))};
}

// Adds the page's position in the view, so a device left of 10 on a page at 120 becomes 130. The
// result is 32 bits wide and needs no clamping.
void QVPageViewDeviceRect(QVPageView pv, const QSDevRect *rect, QVLongRect *out) {
  if (!rect || !out) return;
  QSInt32 px = QVPageViewGetPageX(pv), py = QVPageViewGetPageY(pv);
  *out = {rect->left + px, rect->top + py, rect->right + px, rect->bottom + py};
}

// The reverse of QVPageViewDeviceRect as long as the result fits 16 bits; edges beyond that are
// clamped and do not convert back.
void QVPageViewViewRectToDevice(QVPageView pv, const QVLongRect *rect, QSDevRect *out) {
  if (!rect || !out) return;
  QSInt32 px = QVPageViewGetPageX(pv), py = QVPageViewGetPageY(pv);
  *out = {Clamp16(rect->left - px), Clamp16(rect->top - py), Clamp16(rect->right - px), Clamp16(rect->bottom - py)};
}

PDDoc QVPageViewGetPDDoc(QVPageView pv) { return qvpv::DocOf(pv); }
QSBool QVPageViewHasPage(QVPageView pv) { return pv && pv->page; }

// Stores the type alone; neither the zoom nor the matrices are worked out again here.
void QVPageViewSetZoomType(QVPageView pv, QVZoomType type) {
  if (pv) pv->zoomType = type;
}

QSBool QVPageViewIsBusy(QVPageView pv) { return pv && (pv->opNesting || pv->pendingRedraws); }

void QSCALL QVPageViewGetColor(QVPageView pv, QVColor *color) {
  if (!color) QSRaiseNoReturn(QSErrBadParm);
  if (pv) *color = pv->color;
}

// Other colour spaces are ignored. One differing component is enough to replace the stored colour
// as a whole.
void QSCALL QVPageViewSetColor(QVPageView pv, const QVColor *color) {
  if (!pv || !color || color->space != QVColorRGB) return;
  for (int i = 0; i < 3; i++)
    if (color->value[i] != pv->color.value[i]) {
      pv->color = *color;
      return;
    }
}

// The first use keeps the port and asks the platform for a context; later uses share both. Each
// successful or empty answer for a view counts as a use and needs its own release.
QVPlatContext QSCALL QVPageViewAcquirePlatformPort(QVPageView pv) {
  if (!pv) return nullptr;
  QVPort port = QVViewAcquirePort(pv->view);
  if (pv->platContextUses++ == 0) {
    pv->platPort = port;
    if (auto begin = QV_PLAT_ENTRY(pv->platProcs, QVPageViewPlatProcs, AcquireDrawContext))
      QSBoundaryIgnore([&] { pv->platContext = begin(pv); });
  } else {
    // One port use is held for all the lender's uses.
    QVViewReleasePort(pv->view, port);
  }
  return pv->platContext;
}

void QSCALL QVPageViewReleasePlatformPort(QVPageView pv) {
  if (!pv || pv->platContextUses <= 0) return;
  if (--pv->platContextUses > 0) return;
  QVPlatContext context = pv->platContext;
  // The context leaves the record before the platform ends it, and the port is given back last,
  // after the platform has finished with the context.
  pv->platContext = nullptr;
  if (auto end = QV_PLAT_ENTRY(pv->platProcs, QVPageViewPlatProcs, ReleaseDrawContext))
    QSBoundaryIgnore([&] { end(pv, context); });
  QVPort port = pv->platPort;
  pv->platPort = nullptr;
  if (port) QVViewReleasePort(pv->view, port);
}

void QVPageViewGetClipRegion(QVPageView pv, QVRegion region) {
  if (!pv || !region) return;
  if (QVPort port = QVViewAcquirePort(pv->view)) {
    QVPortGetClipRegion(port, region);
    QVViewReleasePort(pv->view, port);
  }
}

void QVPageViewSetClipRegion(QVPageView pv, QVRegion region) {
  if (!pv) return;
  if (QVPort port = QVViewAcquirePort(pv->view)) {
    QVPortSetClipRegion(port, region);
    QVViewReleasePort(pv->view, port);
  }
}

void QVPageViewSetRegionRect(QVPageView pv, QVRegion region, const QSDevRect *rect) {
  if (!pv || !region || !rect) return;
  QVLongRect view;
  QVPageViewDeviceRect(pv, rect, &view);
  QVRegionSetRect(region, &view);
}

// Points are x and y in turn, so even entries move by the page's x and odd ones by its y.
void QVPageViewSetRegionQuad(QVPageView pv, QVRegion region, const QSInt16 points[8]) {
  if (!pv || !region || !points) return;
  QSInt32 px = QVPageViewGetPageX(pv), py = QVPageViewGetPageY(pv);
  QSInt16 moved[8];
  for (int i = 0; i < 8; i += 2) {
    moved[i] = Clamp16(points[i] + px);
    moved[i + 1] = Clamp16(points[i + 1] + py);
  }
  QVRegionSetQuad(region, moved);
}

void QVPageViewCopySelection(QVPageView pv) {
  if (!pv) return;
  if (auto copy = QV_PLAT_ENTRY(pv->platProcs, QVPageViewPlatProcs, CopyTextSelection))
    QSBoundaryIgnore([&] { copy(pv); });
}

namespace {}

void QVPageViewShowProgress(QVPageView pv) {
  if (!pv) return;
  // The attribute belongs to the parent of the page's view; without a parent nothing is shown.
  if (QVView parent = QVViewGetParent(pv->view)) QVViewSetAttribute(parent, QVScrollAttrProgressShown, 1);
}

void QVPageViewHideProgress(QVPageView pv) {
  if (!pv) return;
  if (QVView parent = QVViewGetParent(pv->view)) QVViewSetAttribute(parent, QVScrollAttrProgressShown, 0);
}

void QVPageViewPageToDevRect(QVPageView pv, const QSFixedRect *rect, QSDevRect *out) {
  if (!pv || !rect || !out) return;
  QSFixedRect box;
  QSFixedMatrixTransformRect(&box, &pv->pageToDevice, rect);
  // The bounded box holds device y in its top/bottom fields the other way
  // round: the enclosing rectangle rounds outwards on both axes.
  QSFixed lowY = box.top < box.bottom ? box.top : box.bottom, highY = box.top < box.bottom ? box.bottom : box.top;
  // Shifting rounds towards the lower pixel, also below zero: 10.25 gives 10 and -0.5 gives -1.
  // Adding 0xFFFF first rounds up, so 10.25 gives 11 while 10.0 stays 10. The sum is made in 64
  // bits because it could overflow 32.
  auto floor16 = [](QSFixed v) { return Clamp16((QSInt32)((int64_t)v >> 16)); };
  auto ceil16 = [](QSFixed v) { return Clamp16((QSInt32)(((int64_t)v + 0xFFFF) >> 16)); };
  *out = {floor16(box.left), floor16(lowY), ceil16(box.right), ceil16(highY)};
}

void QVPageViewPageToDevQuad(QVPageView pv, const QSFixedPoint quad[4], QSInt16 x[4], QSInt16 y[4]) {
  if (!pv || !quad || !x || !y) return;
  for (int i = 0; i < 4; i++) QVPageViewPointToDevice(pv, &quad[i], &x[i], &y[i]);
}

// The result is still in device space: the rectangle goes to page space and back, and the second
// pass starts from the first one's rounded pixels. The working copy lets out be the same rectangle
// as the input.
void QVPageViewDevToPageRect(QVPageView pv, const QSDevRect *rect, QSDevRect *out) {
  if (!pv || !rect || !out) return;
  QSDevRect device = *rect;
  for (int pass = 0; pass < 2; pass++) {
    QSFixedRect page;
    QVPageViewDeviceRectToPage(pv, &device, &page);
    QVPageViewRectToDevice(pv, &page, &device);
  }
  *out = device;
}

void QVPageViewGetApertureRect(QVPageView pv, QSDevRect *rect) {
  if (rect) *rect = {0, 0, Clamp16(QVPageViewGetWidth(pv)), Clamp16(QVPageViewGetHeight(pv))};
}

// Every output is optional. Without a page the rectangle is empty and both sizes are 0.
void QVPageViewGetPageDeviceRect(QVPageView pv, QSDevRect *rect, QSInt32 *width, QSInt32 *height) {
  QSDevRect local = {0, 0, 0, 0};
  // A stand-by rectangle lets the sizes be worked out when the caller wants nothing else.
  if (!rect) rect = &local;
  *rect = local;
  if (pv && pv->page)
    QVTryOptional([&] {
      QSFixedRect crop;
      PDPageGetCropBox(pv->page, &crop);
      QVPageViewRectToDevice(pv, &crop, rect);
    });
  if (width) *width = rect->right - rect->left;
  if (height) *height = rect->bottom - rect->top;
}
