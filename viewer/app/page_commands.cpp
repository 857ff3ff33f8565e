// The page commands of a viewer document: crop with its live outline,
// rotate, delete, extract, insert, replace, dropped files and the
// thumbnails of all pages.
#include "qv_doc_commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app_priv.h"
#include "doc_commands_priv.h"
#include "doc_priv.h"
#include "lym_doc.h"
#include "pd_insert.h"
#include "pd_misc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pd_security.h"
#include "pd_thumb.h"
#include "pageview_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_mem.h"
#include "qv_alert.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_pageview_track.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_toolbar.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_window.h"

namespace {

constexpr QSInt32 kWaitCursor = 1112;
constexpr QSInt32 kMinCropSpan = 72;  // points kept between opposite crop edges

// Language strings.
enum : QSInt32 {
  kStrSecured = QV_STR_SECURED,
  kStrNewerVersion = QV_STR_NEWER_VERSION,
  kStrSameDoc = QV_STR_SAME_DOC,
  kStrExtractNumber = QV_STR_EXTRACT_NUMBER,
  kStrDeleteThumbs = QV_STR_DELETE_THUMBS,
  kStrExtractPrefix = QV_STR_EXTRACT_PREFIX,
  kStrExtractSuffix = QV_STR_EXTRACT_SUFFIX,
  kStrReplaceTitle = QV_STR_REPLACE_TITLE,
  kStrReplaceButton = QV_STR_REPLACE_BUTTON,
  kStrInsertTitle = QV_STR_INSERT_TITLE,
  kStrInsertButton = QV_STR_INSERT_BUTTON,
  kStrExtractSecured = QV_STR_EXTRACT_SECURED,
  kStrCropPage = QV_STR_CROP_PAGE,
  kStrRotatePage = QV_STR_ROTATE_PAGE,
  kStrDeletePage = QV_STR_DELETE_PAGE,
  kStrDropFiles = QV_STR_DROP_FILES,
};

// Kind 0 is set at the end, not the cursor shown before, so an inner WaitCursor would end the wait
// of an outer one.
struct WaitCursor {
  WaitCursor() { QVSysSetCursorByKind(kWaitCursor, 0); }
  ~WaitCursor() { QVSysSetCursorByKind(0, 0); }
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;
};

// Locals declared after it are destroyed first, so the buttons are updated when source documents
// are already released. Errors are ignored because none may leave a destructor.
struct ToolBarUpdate {
  ~ToolBarUpdate() {
    QSTryIgnore([] { QVToolBarUpdateButtonStates(); });
  }
};

QSInt32 CurrentPage(QVDoc d) { return d->pageView ? QVPageViewGetPageNum(d->pageView) : 0; }
QSInt32 PageCount(QVDoc d) {
  QSInt32 n = 0;
  QVTryOptional([&] { n = PDDocGetNumPages(d->pdDoc); });
  return n;
}

void ClearSelection(QVDoc d) {
  QVTryOptional([&] { QVDocClearSelection(d, 1); });
}

void Report(QVDoc d, QSErrorCode code) {
  if (code) QVDocReportError(d, code, QV_ERR_CONTEXT_NONE);
}

bool SkipWarnings() { return QVAppGetPreference(qvpSkipDeleteWarnings) != 0; }

// The confirmation of a range: one page (base), a range (base + 1) or all
// pages (base + 2), with 1-based numbers. A failed load counts as No.
bool ConfirmRange(QVDoc d, QSInt32 base, QSInt32 first, QSInt32 last, QSInt32 count) {
  if (SkipWarnings()) return true;
  // Of 10 pages, 0 to 9 gives base + 2, 3 to 3 gives base with the number 4, and 2 to 5 gives base
  // + 1 with 3 and 6. The test for all pages comes first, so a document of one page gets that
  // wording.
  QSInt32 number = base + 1;
  if (first == 0 && last == count - 1)
    number = base + 2;
  else if (first == last)
    number = base;
  char *format = QVSysLoadStringCopy(number);
  if (!format) return false;
  char message[256];
  const QSInt32 pages[2] = {first + 1, last + 1};
  QVFormatWithNumbers(message, sizeof message, format, pages, 2);
  QSMemFree(format);
  return QVDocAlertConfirm(d, message) != 0;
}

PDProgressMonitor Monitor(QVDoc d, void **data) {
  QVPageView pv = nullptr;
  PDProgressMonitor m = QVDocGetProgressMonitor(d, &pv);
  *data = pv;
  return m;
}

// Runs the operation with the wait cursor; its error is reported for the
// document.
template <class Body>
void RunReported(QVDoc d, Body &&body) {
  WaitCursor wait;
  Report(d, QSTry(std::forward<Body>(body)));
}

/* ---- Crop ---- */

// Whole points in the page's display space, y upwards.
struct Box {
  QSInt32 left, bottom, right, top;
};

QSInt32 RoundPoints(QSFixed v) { return (QSInt32)(((int64_t)v + 0x8000) >> 16); }

Box RoundBox(const QSFixedRect &r) {
  return {RoundPoints(r.left), RoundPoints(r.bottom), RoundPoints(r.right), RoundPoints(r.top)};
}

}  // namespace

// The state of a running crop: one loaded page with its boxes, and the margins the user has set.
// The margins stay when CropPages loads another page, while the boxes are computed anew.
struct QVCropStateRec {
  void *initialWindow;
  QVPageView pageView;
  Box crop, media;
  // Leads from display space back to the page's own space.
  QSFixedMatrix inverse;
  // Index of the page the boxes belong to, -1 before the first load.
  QSInt32 page;
  // Distances from the media box inwards to the crop box, in display space.
  QSInt16 left, right, top, bottom;
};

namespace {

// One crop runs at a time. QVDocCropPagesCmd sets both fields, clears them at its end, and owns
// and frees the state.
struct {
  QVDoc doc;
  QVCropState state;
} gCrop;

// The last confirmed answers of the insert dialog, offered again the next time. Dropped files
// neither use nor change them.
struct {
  QSInt16 placement = QVInsertAfter;
  QSInt32 position = QVInsertAtPage;
} gInsert;

// With keepMargins the margins are read from the page's own crop box; without it the margins
// already in the state are laid on the new page. Margins of 36 left and right and 72 at bottom and
// top on a media box of 612 by 792 give a crop box of 36, 72, 576, 720.
void LoadCropPage(QVCropState s, PDDoc pd, QSInt32 p, bool keepMargins) {
  // A loaded page is not read again, so margins the user has applied to it survive.
  if (p == s->page) return;
  QVTryOptional([&] {
    PDPage page = PDDocAcquirePage(pd, p);
    auto release = QSScopeExit([&] { PDPageRelease(page); });
    QSFixedRect crop, media, shownCrop, shownMedia;
    PDPageGetCropBox(page, &crop);
    PDPageGetMediaBox(page, &media);
    QSFixedMatrix m;
    PDPageGetDefaultMatrix(page, &m);
    QSFixedMatrixTransformRect(&shownCrop, &m, &crop);
    QSFixedMatrixTransformRect(&shownMedia, &m, &media);
    s->media = RoundBox(shownMedia);
    QSFixedMatrixInvert(&s->inverse, &m);
    // Set after the last library call, so an error before it leaves the old number. CropPages
    // tells a failed load by that.
    s->page = p;
    if (keepMargins) {
      s->crop = RoundBox(shownCrop);
      s->left = (QSInt16)(s->crop.left - s->media.left);
      s->bottom = (QSInt16)(s->crop.bottom - s->media.bottom);
      s->right = (QSInt16)(s->media.right - s->crop.right);
      s->top = (QSInt16)(s->media.top - s->crop.top);
    } else {
      s->crop = {s->media.left + s->left, s->media.bottom + s->bottom, s->media.right - s->right,
                 s->media.top - s->top};
    }
  });
}

// Display-space point to device space through the page view.
void ToDevice(QVCropState s, QSInt32 x, QSInt32 y, QSInt32 *dx, QSInt32 *dy) {
  QSFixedMatrix toDevice, m;
  QVPageViewGetPageToDeviceMatrix(s->pageView, &toDevice);
  // inverse takes the point back to the page's own space, then the page view's matrix takes it to
  // the device.
  QSFixedMatrixConcat(&m, &toDevice, &s->inverse);
  // Whole points become 16.16 values. The result has 32 bits, so coordinates must stay within
  // -32768 and 32767.
  const QSFixedPoint in{(QSFixed)(x * 65536), (QSFixed)(y * 65536)};
  QSFixedPoint out;
  QSFixedMatrixTransform(&out, &m, &in);
  *dx = RoundPoints(out.h);
  *dy = RoundPoints(out.v);
}

// One pixel inverted along the segment between two display-space points.
void XorLine(QVCropState s, QSInt32 x1, QSInt32 y1, QSInt32 x2, QSInt32 y2) {
  QSInt32 ax, ay, bx, by;
  ToDevice(s, x1, y1, &ax, &ay);
  ToDevice(s, x2, y2, &bx, &by);
  QSDevRect r;
  r.left = (QSInt16)std::min(ax, bx);
  r.top = (QSInt16)std::min(ay, by);
  // A vertical or horizontal line has no extent one way, so it gets one pixel: (100, 20) to (100,
  // 300) fills 100 to 101 across and 20 to 300 down. The points must lie on such a line, else a
  // whole rectangle is inverted.
  r.right = (QSInt16)(std::max(ax, bx) + (ax == bx ? 1 : 0));
  r.bottom = (QSInt16)(std::max(ay, by) + (ay == by ? 1 : 0));
  QVPageViewXorFillRect(s->pageView, &r);
}

// Drawing inverts pixels, so drawing the same edge again removes it. old therefore takes the
// former lines away and now adds the new ones; an edge that has not moved is inverted twice and
// looks the same. A call must match what is on the screen, or stale lines stay.
void DrawOutline(QVCropState s, QSInt32 mask, const Box *old, const Box &now) {
  if (!s->pageView) return;
  QVTryOptional([&] {
    static const QVColor red{1, {QSFixedOne, 0, 0, 0}};
    QVPageViewSetColor(s->pageView, &red);
    const Box &m = s->media;
    for (const Box *b : {old, &now}) {
      if (!b) continue;
      if (mask & QVCropLeft) XorLine(s, b->left, m.bottom, b->left, m.top);
      if (mask & QVCropRight) XorLine(s, b->right, m.bottom, b->right, m.top);
      if (mask & QVCropBottom) XorLine(s, m.left, b->bottom, m.right, b->bottom);
      if (mask & QVCropTop) XorLine(s, m.left, b->top, m.right, b->top);
    }
  });
}

void QSCALL DrawCropOutline(QVPageView pv, QSDevRect *, void *clientData) {
  auto s = static_cast<QVCropState>(clientData);
  if (s && pv == s->pageView && QVPageViewGetPageNum(pv) == s->page)
    DrawOutline(s, QVCropLeft | QVCropBottom | QVCropRight | QVCropTop, nullptr, s->crop);
}

// Applies the margins in the state to the range, both ends included. Media boxes and rotation can
// differ, so each page is loaded and cropped on its own. An error skips that page and the loop
// goes on.
void CropPages(QVDoc d, QVCropState s, QSInt32 first, QSInt32 last) {
  void *data;
  PDProgressMonitor monitor = Monitor(d, &data);
  for (QSInt32 p = first; p <= last; p++) {
    QVTryOptional([&] {
      LoadCropPage(s, d->pdDoc, p, false);
      if (s->page != p) return;
      QSFixedRect crop{(QSFixed)(s->crop.left * 65536), (QSFixed)(s->crop.top * 65536),
                       (QSFixed)(s->crop.right * 65536), (QSFixed)(s->crop.bottom * 65536)};
      QSFixedRect media{(QSFixed)(s->media.left * 65536), (QSFixed)(s->media.top * 65536),
                        (QSFixed)(s->media.right * 65536), (QSFixed)(s->media.bottom * 65536)};
      QSFixedRect uc, um;
      // The margins were set as the page is displayed, but the crop call gets them in the page's
      // own space. Turning both boxes back takes care of rotation: on a page turned by 90 degrees,
      // a left margin on the screen ends up at the top or bottom.
      QSFixedMatrixTransformRect(&uc, &s->inverse, &crop);
      QSFixedMatrixTransformRect(&um, &s->inverse, &media);
      // Each margin is a distance between media and crop box: 0 to 612 with a crop of 36 to 576
      // gives 36 left and 612 - 576 = 36 right.
      PDDocCropPages(d->pdDoc, p, p, uc.left - um.left, uc.bottom - um.bottom, um.right - uc.right, um.top - uc.top,
                     monitor, data);
    });
  }
}

/* ---- Sources ---- */

bool SecuredForNextSave(PDDoc pd) {
  bool secured = false;
  QVTryOptional([&] {
    // A crypt handler alone is no obstacle; the document counts as secured when full access is
    // also lacking.
    secured = PDDocGetNewCryptHandler(pd) != PDNoCryptHandler && !(PDDocGetPermissions(pd) & PDPermFullAccess);
  });
  return secured;
}

std::string NameOf(QVDoc d) {
  char buffer[257] = "";
  if (d->hasTempTitle) {
    std::snprintf(buffer, sizeof buffer, "%s", d->tempTitle.c_str());
  } else {
    QVTryOptional([&] { PDDocGetFileName(d->pdDoc, buffer, sizeof buffer); });
    buffer[sizeof buffer - 1] = 0;
  }
  return buffer;
}

void InsertAfter(QVDoc d, QSInt32 page, PDDoc source, QSInt32 flags) {
  void *data;
  PDProgressMonitor monitor = Monitor(d, &data);
  PDDocInsertPages(d->pdDoc, page, source, 0, PDAllPages, (PDInsertFlags)flags, monitor, data);
}

// The page to insert after: the dialog's answer turned into an index.
QSInt32 InsertionPage(const QVInsertPagesRequest &r) {
  // In a document of 10 pages, after the last gives 9 and before the last 8. Before index 5 gives
  // 4, and before the first gives -1, which puts the new pages in front.
  QSInt32 page = r.page;
  if (r.position == QVInsertAtFirst)
    page = 0;
  else if (r.position == QVInsertAtLast)
    page = r.pageCount - 1;
  if (r.placement == QVInsertBefore) page = page > 0 ? page - 1 : -1;
  return page;
}

// Whether the volume holding the document's scratch data has room for k of
// its n pages: twice their share of the file and 40000 bytes.
bool RoomToExtract(PDDoc pd, QSInt32 n, QSInt32 k) {
  QSFile file = PDDocGetFile(pd);
  int64_t length = file ? QSFileGetEOF(file) : 0;
  QSFile scratch = LymDocGetScratchFile(PDDocGetLymDoc(pd));
  QSFile where = scratch ? scratch : file;
  QSInt32 free = -1;
  if (where) {
    QSPathName path = QSFileGetPath(where);
    QSFileSys fs = QSFileGetFileSys(where);
    if (path) {
      QSTryIgnore([&] { free = QSFileSysGetFreeSpace(fs, path); });
      QSFileSysReleasePath(fs, path);
    }
  }
  // A file of 1000000 bytes with 100 pages, of which 5 are taken, needs 10000 * 5 * 2 + 40000 =
  // 140000. Without a page count the whole length is the share, which also avoids a division by
  // zero. An unknown free space of -1 is below any need.
  const int64_t need = (n > 0 ? length / n : length) * k * 2 + 40000;
  return (int64_t)free >= need;
}

}  // namespace

/* ---- Crop margins ---- */

QVCropState QVDocGetCropState(QVDoc doc) { return doc && gCrop.doc == doc ? gCrop.state : nullptr; }

void QVCropMarginsGet(QVCropState s, QSInt16 *left, QSInt16 *bottom, QSInt16 *right, QSInt16 *top) {
  if (!s) return;
  if (left) *left = s->left;
  if (bottom) *bottom = s->bottom;
  if (right) *right = s->right;
  if (top) *top = s->top;
}

// Gives the largest margin each side may have, not the present one: an edge must stay 72 points
// from the opposite crop edge. With a media box from 0 to 612 and a crop from 36 to 576 the left
// margin may reach 576 - 0 - 72 = 504.
void QVCropMarginsFromBoxes(QVCropState s, QSInt16 *left, QSInt16 *bottom, QSInt16 *right, QSInt16 *top) {
  if (!s) return;
  const Box &c = s->crop, &m = s->media;
  if (left) *left = (QSInt16)(c.right - m.left - kMinCropSpan);
  if (bottom) *bottom = (QSInt16)(c.top - m.bottom - kMinCropSpan);
  if (right) *right = (QSInt16)(m.right - c.left - kMinCropSpan);
  if (top) *top = (QSInt16)(m.top - c.bottom - kMinCropSpan);
}

// Takes over the margins named in mask. One above its limit is ignored, not cut down to it, and
// the old value stays. mask also says which edges are redrawn.
void QVCropMarginsApply(QVCropState s, QSInt32 mask, QSInt16 left, QSInt16 bottom, QSInt16 right, QSInt16 top) {
  if (!s) return;
  QSInt16 most[4];
  QVCropMarginsFromBoxes(s, &most[0], &most[1], &most[2], &most[3]);
  Box next = s->crop;
  const Box &m = s->media;
  if ((mask & QVCropLeft) && left <= most[0]) {
    s->left = left;
    next.left = m.left + left;
  }
  if ((mask & QVCropBottom) && bottom <= most[1]) {
    s->bottom = bottom;
    next.bottom = m.bottom + bottom;
  }
  if ((mask & QVCropRight) && right <= most[2]) {
    s->right = right;
    next.right = m.right - right;
  }
  if ((mask & QVCropTop) && top <= most[3]) {
    s->top = top;
    next.top = m.top - top;
  }
  // Box is four 32-bit integers without padding, so comparing bytes compares values.
  if (std::memcmp(&next, &s->crop, sizeof next) == 0) return;
  const Box old = s->crop;
  s->crop = next;
  DrawOutline(s, mask, &old, next);
}

/* ---- Range commands ---- */

void QVDocCropPagesCmd(QVDoc d) {
  if (!d || !d->pdDoc || !d->pageView || gCrop.state) return;
  auto *s = static_cast<QVCropState>(QSMemCalloc(1, sizeof(QVCropStateRec)));
  if (!s) return;
  s->initialWindow = d->initialWindow;
  s->pageView = d->pageView;
  // -1 matches no page, so LoadCropPage does not take the zeroed state for page 0.
  s->page = -1;
  LoadCropPage(s, d->pdDoc, CurrentPage(d), true);
  gCrop.doc = d;
  gCrop.state = s;
  DrawOutline(s, QVCropLeft | QVCropBottom | QVCropRight | QVCropTop, nullptr, s->crop);
  QVPageViewRegisterDrawProc(DrawCropOutline, s);
  // Order matters: the draw procedure is removed before the outline is inverted away, so it cannot
  // bring it back. The crop box must be the one last drawn, and the globals are cleared before the
  // state is freed so that QVDocGetCropState cannot return a dead pointer.
  auto end = QSScopeExit([&] {
    QVPageViewUnregisterDrawProc(DrawCropOutline);
    DrawOutline(s, QVCropLeft | QVCropBottom | QVCropRight | QVCropTop, nullptr, s->crop);
    gCrop.doc = nullptr;
    gCrop.state = nullptr;
    QSMemFree(s);
  });
  ClearSelection(d);
  const QSInt32 count = PageCount(d);
  QVCropPagesRequest r{CurrentPage(d), CurrentPage(d), count};
  if (QVDialogCropPages(d, &r) != 0) return;
  if (!ConfirmRange(d, kStrCropPage, r.firstPage, r.lastPage, count)) return;
  // Applying loads every page into the state; the outline on the page is
  // the one shown before.
  const QVCropStateRec shown = *s;
  RunReported(d, [&] { CropPages(d, s, r.firstPage, r.lastPage); });
  *s = shown;
}

void QVDocRotatePagesCmd(QVDoc d) {
  if (!d || !d->pdDoc) return;
  ClearSelection(d);
  const QSInt32 count = PageCount(d);
  QVRotatePagesRequest r{0, CurrentPage(d), CurrentPage(d), count};
  if (QVDialogRotatePages(d, &r) != 0) return;
  if (!ConfirmRange(d, kStrRotatePage, r.firstPage, r.lastPage, count)) return;
  RunReported(d, [&] {
    void *data;
    PDProgressMonitor monitor = Monitor(d, &data);
    PDDocRotatePages(d->pdDoc, r.firstPage, r.lastPage, r.direction == 0 ? 90 : 270, monitor, data);
  });
}

void QVDocDeletePagesCmd(QVDoc d) {
  if (!d || !d->pdDoc) return;
  ToolBarUpdate update;
  ClearSelection(d);
  const QSInt32 count = PageCount(d);
  QVDeletePagesRequest r{CurrentPage(d), CurrentPage(d), count};
  if (QVDialogDeletePages(d, &r) != 0) return;
  if (!ConfirmRange(d, kStrDeletePage, r.firstPage, r.lastPage, count)) return;
  RunReported(d, [&] {
    void *data;
    PDProgressMonitor monitor = Monitor(d, &data);
    PDDocDeletePages(d->pdDoc, r.firstPage, r.lastPage, monitor, data);
  });
}

void QVDocMakeExtractTitle(QVDoc d, char *buffer, QSInt32 size, QSInt32 prefix, QSInt32 suffix) {
  if (!d || !buffer || size <= 0) return;
  buffer[0] = 0;
  auto append = [&](const std::string &part) {
    const size_t used = std::strlen(buffer);
    // A part that does not fit with its final zero is dropped whole; a shorter one after it may
    // still be added.
    if (used + part.size() < (size_t)size) std::memcpy(buffer + used, part.c_str(), part.size() + 1);
  };
  auto str = [](QSInt32 n) {
    char text[256] = "";
    QVSysLoadString(n, text, sizeof text);
    return std::string(text);
  };
  append(str(prefix));
  append(NameOf(d));
  append(str(suffix));
  // The count belongs to the source document and goes up with each call, even if the extraction
  // fails later. The first title has no number, the second carries 2.
  if (++d->extractCount > 1) {
    append(str(kStrExtractNumber));
    append(std::to_string(d->extractCount));
  }
}

void QVDocExtractPagesCmd(QVDoc d) {
  if (!d || !d->pdDoc) return;
  QSAtom handler = PDNoCryptHandler;
  QVTryOptional([&] { handler = PDDocGetNewCryptHandler(d->pdDoc); });
  if (handler != PDNoCryptHandler) {
    if (!(PDDocGetPermissions(d->pdDoc) & PDPermFullAccess)) {
      Report(d, PDErrNoPermission);
      return;
    }
    if (!QVDocAlertById(d, kStrExtractSecured)) return;
  }
  ClearSelection(d);
  const QSInt32 count = PageCount(d);
  QVExtractPagesRequest r{count, CurrentPage(d), CurrentPage(d), 0};
  if (QVDialogExtractPages(d, &r) != 0) return;
  if (r.deleteAfter && !ConfirmRange(d, kStrDeletePage, r.firstPage, r.lastPage, count)) return;
  ToolBarUpdate update;
  WaitCursor wait;
  PDDoc made = nullptr;
  bool opened = false;
  QSErrorCode err = QSTry([&] {
    const QSInt32 k = r.lastPage - r.firstPage + 1;
    if (k <= 0 || r.firstPage < 0 || r.lastPage >= count) QSRaiseNoReturn(QSErrBadParm);
    if (!RoomToExtract(d->pdDoc, count, k)) QSRaiseNoReturn(PDErrNoDiskSpace);
    made = PDDocCreate();
    void *data;
    PDProgressMonitor monitor = Monitor(d, &data);
    PDDocInsertPages(made, -1, d->pdDoc, r.firstPage, k, 0, monitor, data);
    char title[512];
    QVDocMakeExtractTitle(d, title, sizeof title, kStrExtractPrefix, kStrExtractSuffix);
    PDDocSetFlags(made, PDDocRequiresFullSave | PDDocDeleteOnClose);
    // The new document must stand before the source loses its pages.
    opened = QVDocOpenFromPDDocWithParams(made, title, nullptr) != nullptr;
    // A document that could not be opened counts as cancelled: the source keeps its pages and
    // nothing is reported.
    if (!opened) QSRaiseNoReturn(PDErrCancelled);
  });
  // Once opened, the new document is left to the viewer, so it is released here only if that was
  // not reached.
  if (err && !opened && made) QSTryIgnore([&] { PDDocRelease(made); });
  if (!err && r.deleteAfter && !QVDocIsDead(d)) {
    err = QSTry([&] {
      void *data;
      PDProgressMonitor monitor = Monitor(d, &data);
      PDDocDeletePages(d->pdDoc, r.firstPage, r.lastPage, monitor, data);
    });
  }
  if (err != PDErrCancelled) Report(d, err);
}

/* ---- Insert and replace ---- */

PDDoc QVDocChooseSourceDoc(QVDoc d, QSInt32 titleString, QSInt32 buttonString, char *name, QSInt32 size) {
  if (!d) return nullptr;
  char title[256] = "", button[256] = "";
  QVSysLoadString(titleString, title, sizeof title);
  QVSysLoadString(buttonString, button, sizeof button);
  // A refusal or an error asks for another file; only cancelling or an accepted source ends the
  // loop. The caller owns the returned source and must release it with PDDocRelease.
  for (;;) {
    QVFileDialogRequest request{};
    request.filterChoice = 0;
    request.title = title;
    request.buttonLabel = button;
    request.kind = titleString == kStrInsertTitle ? 2 : titleString == kStrReplaceTitle ? 1 : 0;
    request.doc = d;
    if (QVDialogOpenFile(&request) != 0 || !request.chosenPath) {
      if (request.chosenPath) QSFileSysReleasePath(nullptr, request.chosenPath);
      return nullptr;
    }
    QSPathName path = request.chosenPath;
    auto releasePath = QSScopeExit([&] { QSFileSysReleasePath(nullptr, path); });
    PDDoc source = nullptr;
    const QSErrorCode err = QSTry([&] { source = PDDocOpen(path, nullptr, nullptr, 1); });
    // The top four bits are left out of the comparison, so the same error with other bits there
    // also counts as not authorized.
    if ((err & 0x0FFFFFFF) == (PDErrNotAuthorized & 0x0FFFFFFF)) {
      (void)QVDocAlertNoteById(d, kStrSecured);
      continue;
    }
    if (err || !source) {
      Report(d, err ? err : QSErrFailed);
      continue;
    }
    QSInt32 refusal = 0;
    // The first reason that applies is the one told. Opening the target's own file can give back
    // the same document, which the pointer comparison finds.
    if (SecuredForNextSave(source))
      refusal = kStrSecured;
    else if (source == d->pdDoc)
      refusal = kStrSameDoc;
    else if (PDDocGetFlags(source) & PDDocNewMajorVersion)
      refusal = kStrNewerVersion;
    if (refusal) {
      QSTryIgnore([&] { PDDocRelease(source); });
      (void)QVDocAlertNoteById(d, refusal);
      continue;
    }
    if (name && size > 0) {
      name[0] = 0;
      (void)QSFileSysGetNameFromPath(nullptr, path, name, size);
      name[size - 1] = 0;
    }
    return source;
  }
}

void QVDocInsertPagesCmd(QVDoc d) {
  if (!d || !d->pdDoc) return;
  ToolBarUpdate update;
  ClearSelection(d);
  char name[256] = "";
  PDDoc source = QVDocChooseSourceDoc(d, kStrInsertTitle, kStrInsertButton, name, sizeof name);
  if (!source) return;
  auto release = QSScopeExit([&] { QSTryIgnore([&] { PDDocRelease(source); }); });
  QVInsertPagesRequest r{PageCount(d), gInsert.placement, gInsert.position, CurrentPage(d), name};
  if (QVDialogInsertPages(d, &r) != 0) return;
  gInsert.placement = r.placement;
  gInsert.position = r.position;
  const QSInt32 page = InsertionPage(r);
  RunReported(d, [&] { InsertAfter(d, page, source, PDInsFlagOutline | PDInsFlagThreads); });
  // The first inserted page follows the insertion point: after 4 it is 5, and from -1 it is 0.
  if (d->pageView) QVTryOptional([&] { QVPageViewGoTo(d->pageView, page + 1); });
}

void QVDocInsertFiles(QVDoc d, QVDropHandle drop, QSInt32 count, QSInt32 page) {
  if (!d || !d->pdDoc || !QVDocHasPermission(d, PDPermEdit)) return;
  (void)QVAppRestoreMainWindow();
  QVInsertPagesRequest r{PageCount(d), QVInsertAfter, QVInsertAtPage, page, nullptr};
  char text[256] = "";
  QVSysLoadString(kStrDropFiles, text, sizeof text);
  r.fileName = text;
  // Ctrl skips the dialog, and the values set above put the files after the given page.
  if (!QVSysIsCtrlKeyDown() && QVDialogInsertPages(d, &r) != 0) return;
  QSInt32 after = InsertionPage(r);
  QVView view = d->pageView ? d->pageView->view : nullptr;
  if (!view) view = QVWindowGetRootView(QVDocGetWindow(d));
  WaitCursor wait;
  // A file that cannot be used is passed over and the rest go on. The guards inside the loop
  // release source and path at the end of each round.
  for (QSInt32 i = 0; i < count; i++) {
    char file[256] = "";
    QVViewGetDroppedFileName(view, drop, i, file, sizeof file);
    file[sizeof file - 1] = 0;
    QSPathName path = QSPathFromCString(file);
    if (!path) continue;
    auto releasePath = QSScopeExit([&] { QSFileSysReleasePath(nullptr, path); });
    PDDoc source = nullptr;
    const QSErrorCode err = QSTry([&] { source = PDDocOpen(path, nullptr, nullptr, 1); });
    if (err || !source) {
      Report(d, err ? err : QSErrFailed);
      continue;
    }
    auto release = QSScopeExit([&] { QSTryIgnore([&] { PDDocRelease(source); }); });
    if (SecuredForNextSave(source)) {
      (void)QVDocAlertNoteById(d, kStrSecured);
      continue;
    }
    const QSInt32 pages = PageCount(d);
    Report(d, QSTry([&] { InsertAfter(d, after, source, PDInsFlagOutline | PDInsFlagThreads); }));
    // Moves on by the pages really added so that the files keep their order: after 4, a file of 3
    // pages makes 7. A failed one that added none moves it by 0.
    after += PageCount(d) - pages;
  }
}

void QVDocReplacePagesCmd(QVDoc d) {
  if (!d || !d->pdDoc) return;
  ToolBarUpdate update;
  ClearSelection(d);
  PDDoc source = QVDocChooseSourceDoc(d, kStrReplaceTitle, kStrReplaceButton, nullptr, 0);
  if (!source) return;
  auto release = QSScopeExit([&] { QSTryIgnore([&] { PDDocRelease(source); }); });
  QVReplacePagesRequest r{};
  QVTryOptional([&] { r.sourceCount = PDDocGetNumPages(source); });
  r.targetFirst = r.targetLast = CurrentPage(d);
  r.targetCount = PageCount(d);
  QVTryOptional([&] { PDDocGetFileName(source, r.sourceName, sizeof r.sourceName); });
  r.sourceName[sizeof r.sourceName - 1] = 0;
  std::snprintf(r.targetName, sizeof r.targetName, "%s", NameOf(d).c_str());
  if (QVDialogReplacePages(d, &r) != 0) return;
  RunReported(d, [&] {
    void *data;
    PDProgressMonitor monitor = Monitor(d, &data);
    // The source range includes both ends: 2 to 4 gives 3 pages. They go in from targetFirst on.
    PDDocReplacePages(d->pdDoc, r.targetFirst, source, r.sourceFirst, r.sourceLast - r.sourceFirst + 1, 1, monitor,
                      data);
  });
}

/* ---- Thumbnails ---- */

void QVDocCreateAllThumbsCmd(QVDoc d) {
  if (!d || !d->pdDoc) return;
  void *cancelData = nullptr;
  QVPollProc cancel = QVAppGetCancelProc(&cancelData);
  // 768 bytes are 256 entries of three DeviceRGB components, matching the 255 passed below as the
  // top index.
  auto *palette = static_cast<uint8_t *>(QSMemAlloc(768));
  if (!palette) return;
  auto freePalette = QSScopeExit([&] { QSMemFree(palette); });
  PDThumbGetPalette(palette);
  Report(d, QSTry([&] {
           void *data;
           PDProgressMonitor monitor = Monitor(d, &data);
           PDDocCreateThumbs(d->pdDoc, 0, PDLastPage, nullptr, nullptr, QSAtomFromString("DeviceRGB"), 8, 255, palette,
                             monitor, data, (PDCancelProc)cancel, cancelData);
         }));
}

void QVDocDeleteAllThumbsCmd(QVDoc d) {
  if (!d || !d->pdDoc) return;
  char *message = QVSysLoadStringCopy(kStrDeleteThumbs);
  if (!message) return;
  auto freeMessage = QSScopeExit([&] { QSMemFree(message); });
  if (!SkipWarnings() && !QVDocAlertConfirm(d, message)) return;
  WaitCursor wait;
  // An error is swallowed here, not reported for the document as in the other page commands.
  QVTryOptional([&] {
    void *data;
    PDProgressMonitor monitor = Monitor(d, &data);
    PDDocDeleteThumbs(d->pdDoc, 0, PDLastPage, monitor, data);
  });
}

void QVPageCommandsResetState(void) {
  // Only the pointers are dropped and nothing is freed, since the state belongs to the crop
  // command that made it.
  gCrop.doc = nullptr;
  gCrop.state = nullptr;
  gInsert.placement = QVInsertAfter;
  gInsert.position = QVInsertAtPage;
}
