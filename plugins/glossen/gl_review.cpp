// The review of recognition suspects: hiding and restoring a suspect's
// picture, accepting it, the walk to the next suspect, the review window's
// state and notifications, and the red boxes of the suspects.
#include "gl_review.h"

#include "gl_discover.h"
#include "gl_editops.h"
#include "gl_geometry.h"
#include "gl_pagecache.h"
#include "gl_selection.h"
#include "pde_tostream.h"

namespace {

constexpr QSFixed kOne = 0x10000;
// A picture is hidden 1000 units to the left of its place.
constexpr QSFixed kHidingOffset = 1000 * kOne;
constexpr QSFixed kMaxScale = 30 * kOne;
// The frame a picture is fitted into, and the margin before it on both axes, as
// ReviewPictureMatrix uses them.
constexpr QSInt32 kFrameWidth = 292, kFrameHeight = 92, kFrameMargin = 5;
constexpr QSInt32 kWaitCursor = 1112;
constexpr QSInt32 kBeep = 42;
constexpr QSInt32 kPageChanged = 0x2;

using WrapProc = QVWindow(QSCALL *)(QSInt32, QSUns32, const void *, void *, void *);
using UserCloseProc = QSBool(QSCALL *)(QVWindow, QSBool);
using UnwrapProc = void(QSCALL *)(QVWindow);
using DocProc = QSBool(QSCALL *)(QVDoc);
using CallbackDestroyProc = void(QSCALL *)(void *);
using PageNumProc = QSInt32(QSCALL *)(QVPageView);
using PageViewDocProc = QVDoc(QSCALL *)(QVPageView);
using InvalidateProc = void(QSCALL *)(QVPageView, const QSDevRect *);
using ColorProc = void(QSCALL *)(QVPageView, QVColor *);
using SetColorProc = void(QSCALL *)(QVPageView, const QVColor *);
using DrawProc = void(QSCALL *)(QVPageView, QSDevRect *, void *);
using RegisterDrawProc = void(QSCALL *)(DrawProc, void *);
using UnregisterDrawProc = void(QSCALL *)(DrawProc);
using DeviceToPageProc = void(QSCALL *)(QVPageView, const QSDevRect *, QSFixedRect *);

// State of the single review. A viewerWindow that is not null means the window is open, doc and
// pageNumber name what is under review, and clearOnClose carries CloseReview's choice over to
// ReviewWindowGone, which may be reached by way of the host's close call.
struct Review {
  void *window = nullptr;  // the platform's window
  QVWindow viewerWindow = nullptr;
  LymObj picture{};  // the null object when none
  // True while picture is a stream that DropPicture has to destroy.
  bool pictureStored = false;
  QSFixedRect pictureRect{};
  QVDoc doc = nullptr;
  QSInt32 pageNumber = -1;
  QSInt16 clearOnClose = 0;
};
Review gR;

// Registered once, at the first window, and gone at unload.
void *gNotes[2] = {};
// The suspect boxes.
QSInt16 gShowSuspects = 0;
void *gDrawCallable = nullptr;
void *gRedrawCallable = nullptr;

// This helper and the next two pass a null on as null, so calls can be chained with one test at
// the end.
PDDoc PDDocOf(QVDoc doc) { return doc ? GL_VIEW_AS(QVDocGetPDDoc, GLQVDocGetPDDocProc)(doc) : nullptr; }
QVPageView ViewOf(QVDoc doc) { return doc ? GL_VIEW_AS(QVDocGetPageView, GLQVDocGetPageViewProc)(doc) : nullptr; }
PDPage PageOf(QVPageView pv) { return pv ? GL_VIEW_AS(QVPageViewGetPage, GLQVPageViewGetPageProc)(pv) : nullptr; }
void DrawNow(QVPageView pv) {
  if (pv) GL_VIEW_AS(QVPageViewDrawNow, GLQVPageViewDrawNowProc)(pv);
}
QSDevRect ToDevice(QVPageView pv, const QSFixedRect &r) {
  QSDevRect d{};
  GL_VIEW_AS(QVPageViewRectToDevice, GLQVPageViewRectToDeviceProc)(pv, &r, &d);
  return d;
}
void Invalidate(QVPageView pv, const QSFixedRect &r) {
  if (!pv || RectIsEmpty(r)) return;
  QSDevRect d = ToDevice(pv, r);
  GL_VIEW_AS(QVPageViewInvalidateRect, InvalidateProc)(pv, &d);
}
QSDevRect Grown(QSDevRect d, QSInt16 by) {
  d.left = (QSInt16)(d.left - by);
  d.top = (QSInt16)(d.top - by);
  d.right = (QSInt16)(d.right + by);
  d.bottom = (QSInt16)(d.bottom + by);
  return d;
}
QSFixedRect Outset(const QSFixedRect &r, QSFixed by) { return RectInset(r, -by, -by); }

bool SamePage(PDPage a, PDPage b) {
  return a && b &&
         (a == b || (GL_MODEL(PDPageGetDoc)(a) == GL_MODEL(PDPageGetDoc)(b) &&
                     GL_MODEL(PDPageGetNumber)(a) == GL_MODEL(PDPageGetNumber)(b)));
}

// The record belongs to the selection, so clearing or replacing the selection can end it.
EditLine *OurSelection(QVDoc doc) {
  if (!doc || GL_VIEW(QVDocGetSelectionType)(doc) != EditLineSelectionType()) return nullptr;
  return static_cast<EditLine *>(GL_VIEW(QVDocGetSelection)(doc));
}

bool IsNull(LymObj obj) { return GL_LYM(LymObjGetType)(obj) == LymTypeNull; }

void DropPicture() {
  if (gR.pictureStored) {
    const LymObj picture = gR.picture;
    // Both fields are reset before the object is destroyed, so that an error or a call back into
    // this function cannot destroy it twice.
    gR.pictureStored = false;
    gR.picture = GL_LYM(LymObjGetNull)();
    QSPlugInTry([&] {
      if (!IsNull(picture)) GL_LYM(LymObjDestroy)(picture);
    });
  }
  gR.picture = GL_LYM(LymObjGetNull)();
}

// Shows the wait cursor for the length of a scope and puts the former one back on every way out.
// Copying is barred because each copy would restore the cursor once more.
class WaitCursor {
 public:
  WaitCursor() : before_(GL_VIEW(QVSysGetCursor)()) {
    GL_VIEW(QVSysSetCursor)(GL_VIEW(QVSysGetStandardCursor)(kWaitCursor));
  }
  ~WaitCursor() { GL_VIEW(QVSysSetCursor)(before_); }
  WaitCursor(const WaitCursor &) = delete;
  WaitCursor &operator=(const WaitCursor &) = delete;

 private:
  QVCursor before_;
};

// ---------------------------------------------------------------- notifications

void QSCALL OnPageViewChanged(void *pageView, QSInt32 flags, void *) {
  QSPlugInTry([&] {
    auto pv = static_cast<QVPageView>(pageView);
    if (!gR.viewerWindow || !gR.doc || !(flags & kPageChanged) || ViewOf(gR.doc) != pv) return;
    // ShowSuspect stores the new page number before the walk shows the new selection, so the
    // walk's own move to that page finds equal numbers here and does not close the window. A move
    // to any other page ends the review.
    if (GL_VIEW_AS(QVPageViewGetPageNum, PageNumProc)(pv) == gR.pageNumber || !OurSelection(gR.doc)) return;
    CloseReview(true);
  });
}

void QSCALL OnDocClosing(void *doc, void *) {
  QSPlugInTry([&] {
    // The closing of another document leaves the review alone. For its own, ReviewWindowGone puts
    // the picture back while the document is still there.
    if (gR.viewerWindow && static_cast<QVDoc>(doc) == gR.doc) CloseReview(false);
  });
}

void RegisterNotifications() {
  // The first slot doubles as the mark that both are registered, so opening the window again adds
  // nothing.
  if (gNotes[0]) return;
  gNotes[0] = GLCallable(reinterpret_cast<void *>(OnPageViewChanged));
  gNotes[1] = GLCallable(reinterpret_cast<void *>(OnDocClosing));
  GL_VIEW(QSNotifierRegister)(QSNotifQVPageViewAfterChange, gGLSelf, gNotes[0], nullptr);
  GL_VIEW(QSNotifierRegister)(QSNotifQVDocBeforeClose, gGLSelf, gNotes[1], nullptr);
}

void UnregisterNotifications() {
  const QSInt32 kinds[2] = {QSNotifQVPageViewAfterChange, QSNotifQVDocBeforeClose};
  for (int i = 0; i < 2; ++i) {
    if (!gNotes[i]) continue;
    GL_VIEW(QSNotifierUnregister)(kinds[i], gGLSelf, gNotes[i], nullptr);
    GL_CORE(CallbackDestroy, CallbackDestroyProc)(gNotes[i]);
    gNotes[i] = nullptr;
  }
}

// An open window is left as it is. On failure the platform window is destroyed and gR.window is
// null again, so the next call starts afresh.
bool OpenWindow() {
  if (gR.viewerWindow) return true;
  DropPicture();
  void *window = ReviewWindowCreate();
  if (!window) return false;
  gR.window = window;
  gR.clearOnClose = 0;
  if (QSPlugInTry([&] {
        gR.viewerWindow = GLSlot<WrapProc>(gGLView, QVWindowNewFromPlatformThingSEL)(2, 0, nullptr, gGLSelf, window);
      }) != 0 ||
      !gR.viewerWindow) {
    gR.window = nullptr;
    ReviewWindowDestroy(window);
    return false;
  }
  RegisterNotifications();
  return true;
}

// ---------------------------------------------------------------- suspect boxes

bool ShownDoc(QVDoc doc) { return doc && !GLSlot<DocProc>(gGLView, QVDocIsExternalSEL)(doc); }

void QSCALL DrawSuspects(QVPageView pv, QSDevRect *update, void *) {
  QSPlugInTry([&] {
    QSInt32 n = 0;
    QVDoc doc = pv ? GL_VIEW_AS(QVPageViewGetQVDoc, PageViewDocProc)(pv) : nullptr;
    if (!ShownDoc(doc)) return;
    PDPage page = PageOf(pv);
    SuspectRec *list = nullptr;
    if (!page || (n = SuspectList(page, &list)) <= 0) return;
    QSFixedRect crop{}, area{};
    GL_MODEL(PDPageGetCropBox)(page, &crop);
    // No rectangle, or one over the full 16-bit height, stands for the whole view; the test
    // against the updated area is then left out.
    const bool everywhere = !update || (update->top == -32768 && update->bottom == 32767);
    if (!everywhere) GL_VIEW_AS(QVPageViewDeviceRectToPage, DeviceToPageProc)(pv, update, &area);
    QVColor saved{};
    GL_VIEW_AS(QVPageViewGetColor, ColorProc)(pv, &saved);
    QVColor red{};
    red.space = QVColorRGB;
    red.value[0] = kOne;
    GL_VIEW_AS(QVPageViewSetColor, SetColorProc)(pv, &red);
    // Caught on its own, so that an error in the middle of the drawing still lets the saved colour
    // be set again below.
    QSPlugInTry([&] {
      for (QSInt32 i = 0; i < n; ++i) {
        if (!RectOverlap(list[i].box, crop) || (!everywhere && !RectOverlap(list[i].box, area))) continue;
        // The border lies one device unit outside the box. RedrawDoc grows its rectangles by the
        // same amount; if the two differed, parts of a border could be left on the screen.
        const QSDevRect d = Grown(ToDevice(pv, list[i].box), 1);
        GL_VIEW(QVPageViewDrawRectBorder)(pv, &d, 1, nullptr, 0);
      }
    });
    GL_VIEW_AS(QVPageViewSetColor, SetColorProc)(pv, &saved);
  });
}

QSBool QSCALL RedrawDoc(QVDoc doc, void *) {
  QSPlugInTry([&] {
    QVPageView pv = ViewOf(doc);
    if (!pv || !ShownDoc(doc)) return;
    PDPage page = PageOf(pv);
    SuspectRec *list = nullptr;
    const QSInt32 n = page ? SuspectList(page, &list) : 0;
    QSFixedRect crop{};
    if (page) GL_MODEL(PDPageGetCropBox)(page, &crop);
    for (QSInt32 i = 0; i < n; ++i) {
      if (!RectOverlap(list[i].box, crop)) continue;
      QSDevRect d = Grown(ToDevice(pv, list[i].box), 1);
      GL_VIEW_AS(QVPageViewInvalidateRect, InvalidateProc)(pv, &d);
    }
    DrawNow(pv);
  });
  // Nonzero lets QVAppEnumDocs go on to the next document, even after an error in this one.
  return 1;
}

// ---------------------------------------------------------------- the walk

EditLine *FirstSuspectAfter(PDDoc doc, QSInt32 number) {
  EditLine *found = nullptr;
  const QSInt32 pages = GL_MODEL(PDDocGetNumPages)(doc);
  // Only pages after the given one are searched, with no return to the start of the document, and
  // a page that cannot be acquired is passed over.
  for (QSInt32 n = number + 1; n < pages && !found; ++n) {
    PDPage page = nullptr;
    QSPlugInTry([&] { page = GL_MODEL(PDDocAcquirePage)(doc, n); });
    if (!page) continue;
    QSPlugInTry([&] { found = EditLineNextSuspect(page, nullptr); });
    // Released although the record may have been found on it: callers read found->page afterwards,
    // so they count on the record having its own hold.
    GL_MODEL(PDPageRelease)(page);
  }
  return found;
}

// The picture of a suspect under review put back; lines that are no
// suspect, or whose picture was accepted, keep their text as it is.
void PutBack(EditLine *line, QSFixedRect *area) {
  if (area) *area = RectEmpty();
  if (line && line->kind == kEditLineSuspect && line->suspect) RestorePicture(line, area);
}

// No suspect left: the current one accepted or put back, the window
// closed, the selection cleared and a beep.
void NoneLeft(QVDoc doc, QVPageView pv, EditLine *current, bool skip) {
  if (current) {
    // Closing clears the selection, which lets go of current.
    EditLine *held = EditLineCopy(current);
    const QSFixedRect bounds = EditLineGetBounds(current);
    if (!skip) {
      // Has to come before the closing: it clears current->suspect, so ReviewWindowGone finds no
      // picture to put back.
      AcceptSuspect(current);
      CloseReview(true);
      if (gShowSuspects && pv) Invalidate(pv, Outset(bounds, 3 * kOne));
    } else {
      // Here the line still has its suspect, and ReviewWindowGone puts the picture back.
      CloseReview(true);
    }
    if (held) {
      // The copy still gives the page now that the selection and its record are gone.
      LinesMergeAdjacent(held->page);
      EditLineRelease(held);
    }
  }
  GL_VIEW(QVDocClearSelection)(doc, 1);
  GL_VIEW(QVSysBeep)(kBeep);
}

}  // namespace

// ---------------------------------------------------------------- pictures

PDEImage HidePicture(EditLine *line, QSFixedRect *rect) {
  if (rect) *rect = RectEmpty();
  PDEImage hidden = nullptr;
  QSPlugInTry([&] {
    if (!line || !line->bounded) return;
    QSFixedRect area = RectEmpty();
    if (!EditLineShowBoundedText(line, &area) || !line->suspect) return;
    QSFixedRect box{};
    GL_READ(PDEElementGetBBox)(line->suspect, &box);
    // Read before the move, so the area covers the place the picture leaves.
    RectAddTo(&area, box);
    QSFixedMatrix m{};
    GL_READ(PDEElementGetMatrix)(line->suspect, &m);
    // The offset is taken from whatever the matrix holds, so each hiding needs exactly one
    // RestorePicture, or an AcceptSuspect that removes the picture. A picture at 72 goes to -928
    // and comes back to 72.
    m.h -= kHidingOffset;
    GL_WRITE(PDEElementSetMatrix)(line->suspect, &m);
    if (rect) *rect = area;
    hidden = line->suspect;
  });
  return hidden;
}

// The picture and the text are handled in separate tries, so the text is hidden again even when
// the picture cannot be moved. The result speaks for the picture alone.
bool RestorePicture(EditLine *line, QSFixedRect *rect) {
  if (rect) *rect = RectEmpty();
  bool done = false;
  QSFixedRect box{};
  QSPlugInTry([&] {
    if (!line || !line->suspect) return;
    QSFixedMatrix m{};
    GL_READ(PDEElementGetMatrix)(line->suspect, &m);
    m.h += kHidingOffset;
    GL_WRITE(PDEElementSetMatrix)(line->suspect, &m);
    // Read after the move, so this is the place the picture returns to.
    GL_READ(PDEElementGetBBox)(line->suspect, &box);
    done = true;
  });
  QSFixedRect area = RectEmpty();
  QSPlugInTry([&] {
    if (line && line->bounded) EditLineHideBoundedText(line, &area);
  });
  if (done) RectAddTo(&area, box);
  if (rect) *rect = area;
  return done;
}

// Makes the text stand for good: the suspect leaves the page's list and its picture leaves the
// content. Nothing is written to the page here; that waits for a later EditLineCommit.
void AcceptSuspect(EditLine *line) {
  if (!line || line->kind != kEditLineSuspect || !line->suspect || !line->page) return;
  PDEContent content = PageContentGet(line->page, false);
  if (!content) return;
  PDEImage image = line->suspect;
  QSPlugInTry([&] {
    // Looked up by the picture itself, since line->suspectIndex can lag behind after earlier
    // removals from the list.
    const QSInt32 at = SuspectFind(line->page, image, nullptr);
    if (at >= 0) SuspectRemove(line->page, at);
    const QSInt32 n = GL_READ(PDEContentGetNumElems)(content);
    for (QSInt32 k = 0; k < n; ++k) {
      if (GL_READ(PDEContentGetElem)(content, k) != image) continue;
      QSPlugInTry([&] { GL_WRITE(PDEContentRemoveElem)(content, k); });
      break;
    }
  });
  // The picture is gone: nothing is put back for this line.
  line->suspect = nullptr;
  line->suspectIndex = -1;
}

// Fits the picture into the frame with one scale for both axes and y flipped, so that the top edge
// gets the smaller y. A picture 146 wide and 23 high, with left 100 and top 700, could grow 2
// times by width and 4 by height, so s is 2. Then y is 5 + (92 - 46) / 2 = 28, and the matrix is
// 2, 0, 0, -2, 5 - 200 = -195, 28 + 1400 = 1428.
QSFixedMatrix ReviewPictureMatrix(const QSFixedRect &picture) {
  const long long left = picture.left < picture.right ? picture.left : picture.right;
  const long long top = picture.top > picture.bottom ? picture.top : picture.bottom;
  const long long w =
      picture.right > picture.left ? (long long)picture.right - picture.left : (long long)picture.left - picture.right;
  const long long h =
      picture.top > picture.bottom ? (long long)picture.top - picture.bottom : (long long)picture.bottom - picture.top;
  // 16.16 quotients; a side of no size allows any enlargement.
  const long long sx = w > 0 ? ((long long)kFrameWidth << 32) / w : kMaxScale;
  // Of the 32 bits, 16 bring the frame size to 16.16 and 16 more keep the quotient in that form,
  // which is why the sums are done in 64 bits.
  const long long sy = h > 0 ? ((long long)kFrameHeight << 32) / h : kMaxScale;
  long long s = 0, x = kFrameMargin * (long long)kOne, y = x;
  if (sx < sy) {
    s = sx < kMaxScale ? sx : kMaxScale;
    y += (((long long)kFrameHeight << 16) - ((h * s) >> 16)) / 2;
  } else {
    s = sy < kMaxScale ? sy : kMaxScale;
    x += (((long long)kFrameWidth << 16) - ((w * s) >> 16)) / 2;
  }
  auto clamp = [](long long v) -> QSFixed {
    // Results beyond 32 bits stop at the nearest limit instead of wrapping round.
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFFLL - 1 ? (QSFixed)(-0x7FFFFFFFLL - 1) : (QSFixed)v;
  };
  return {clamp(s), 0, 0, clamp(-s), clamp(x - ((left * s) >> 16)), clamp(y + ((top * s) >> 16))};
}

// ---------------------------------------------------------------- the window

bool ShowSuspect(QVDoc doc, PDPage page, PDEImage image) {
  DropPicture();
  if (!doc || !image) {
    CloseReview(false);
    return false;
  }
  if (!OpenWindow()) return false;
  bool made = false;
  QSPlugInTry([&] {
    // The window shows a stream of its own, made from a temporary content that holds just this
    // image. The inner try sees to it that the content is released after an error as well.
    PDEContent content = GL_WRITE(PDEContentCreate)();
    QSPlugInTry([&] {
      GL_WRITE(PDEContentAddElem)(content, -1, image);
      QSFixedRect box{};
      // Both callers have already hidden the picture, so this box and the stream both give the
      // moved place and agree with each other.
      GL_READ(PDEElementGetBBox)(image, &box);
      LymObj stream{}, resources{};
      GL_WRITE(PDEContentToLymObj)
      (content, 1, nullptr, 0, GL_MODEL(PDDocGetLymDoc)(PDDocOf(doc)), nullptr, &stream, &resources);
      gR.picture = stream;
      // Noted before the next call that can raise: made then stays false, and DropPicture below
      // destroys the stream.
      gR.pictureStored = true;
      gR.pictureRect = box;
      GL_LYM(LymDictPutValue)(stream, GLAtom("Resources"), resources);
      made = true;
    });
    GL_READ(PDERelease)(content);
  });
  if (!made) DropPicture();
  // Set even when no picture could be made, because the window is open and ReviewWindowGone needs
  // the document.
  gR.doc = doc;
  gR.pageNumber = page ? GL_MODEL(PDPageGetNumber)(page) : -1;
  ReviewWindowRefresh(gR.window);
  return made;
}

void CloseReview(bool clearSelection) {
  // Set ahead of the close call, because ReviewWindowGone reads it when the closing gets there.
  gR.clearOnClose = clearSelection ? 1 : 0;
  if (!gR.viewerWindow) return;
  DropPicture();
  QSPlugInTry([&] { GLSlot<UserCloseProc>(gGLView, QVWindowUserCloseSEL)(gR.viewerWindow, 0); });
  // Read only after the host's close call: if that has led to ReviewWindowGone, gR.window is null
  // and nothing is destroyed here.
  void *window = gR.window;
  gR.window = nullptr;
  if (window) ReviewWindowDestroy(window);
  // A window that could not tell its end still lets go of its state.
  if (gR.viewerWindow) ReviewWindowGone();
}

void ReviewWindowGone() {
  QVWindow viewerWindow = gR.viewerWindow;
  // Cleared before the calls below, so that a CloseReview reached from one of them returns early
  // instead of closing a second time.
  gR.viewerWindow = nullptr;
  gR.window = nullptr;
  if (viewerWindow) QSPlugInTry([&] { GLSlot<UnwrapProc>(gGLView, QVWindowDestroySEL)(viewerWindow); });
  DropPicture();
  QVDoc doc = gR.doc;
  gR.doc = nullptr;
  gR.pageNumber = -1;
  QSPlugInTry([&] {
    EditLine *current = OurSelection(doc);
    if (!current) return;
    QSFixedRect area = RectEmpty();
    // An accepted line has no suspect any more and keeps its text. Otherwise the picture returns
    // to its place, and the commit after it writes that to the page.
    PutBack(current, &area);
    EditLineCommit(current);
    // Follows the last use of current, which the clearing may end; area is a local copy and can
    // still be repainted.
    if (gR.clearOnClose) GL_VIEW(QVDocClearSelection)(doc, 1);
    Invalidate(ViewOf(doc), area);
  });
}

void ReviewButton(bool skip) {
  QSPlugInTry([&] {
    QVDoc doc = GL_VIEW(QVAppGetActiveDoc)();
    if (doc) FindNextSuspect(doc, ViewOf(doc), skip);
  });
}

bool ReviewIsOpen() { return gR.viewerWindow != nullptr; }
void *ReviewWindow() { return gR.window; }
void *ReviewViewerWindow() { return gR.viewerWindow; }
LymObj ReviewPicture() { return gR.pictureStored ? gR.picture : GL_LYM(LymObjGetNull)(); }
QSFixedRect ReviewPictureRect() { return gR.pictureRect; }

void ReviewStop() {
  // Comes first, so that a hidden picture is put back and the page written before the state is
  // reset.
  CloseReview(false);
  UnregisterNotifications();
  if (gDrawCallable) {
    if (gShowSuspects)
      GL_VIEW_AS(QVPageViewUnregisterDrawProc, UnregisterDrawProc)(reinterpret_cast<DrawProc>(gDrawCallable));
    // Destroyed only after the host has stopped drawing through it.
    GL_CORE(CallbackDestroy, CallbackDestroyProc)(gDrawCallable);
    gDrawCallable = nullptr;
  }
  if (gRedrawCallable) GL_CORE(CallbackDestroy, CallbackDestroyProc)(gRedrawCallable);
  gRedrawCallable = nullptr;
  gShowSuspects = 0;
  gR = Review{};
}

// ---------------------------------------------------------------- walking

void FindNextSuspect(QVDoc doc, QVPageView pv, bool skip) {
  if (!doc) return;
  if (!pv) pv = ViewOf(doc);
  PDPage page = PageOf(pv);
  if (!page) return;
  EditLine *current = OurSelection(doc);
  const QSInt32 number = GL_MODEL(PDPageGetNumber)(page);
  EditLine *found = nullptr;
  // The next suspect is found and its picture hidden before the current one is settled, because
  // when none is left NoneLeft has to end the review instead.
  QSPlugInTry([&] { found = EditLineNextSuspect(page, current); });
  if (!found) {
    WaitCursor wait;
    // The later pages are tried only when this page has no further suspect; going through them can
    // take long, hence the wait cursor.
    found = FirstSuspectAfter(PDDocOf(doc), number);
  }
  QSFixedRect pictureRect = RectEmpty();
  PDEImage image = found ? HidePicture(found, &pictureRect) : nullptr;
  if (!image) {
    EditLineRelease(found);
    NoneLeft(doc, pv, current, skip);
    return;
  }
  WaitCursor wait;
  QSFixedRect refresh = RectEmpty();
  const bool samePage = current && SamePage(current->page, found->page);
  if (current) {
    if (!skip) {
      AcceptSuspect(current);
      // Accepting took an entry out of a suspect list. If that was the list found is in, an index
      // of 3 may now have to be 2, so it is looked up again.
      EditLineFindSuspectIndex(found);
      // The margin takes in the red box, which has to vanish together with the accepted suspect.
      if (gShowSuspects && samePage) refresh = Outset(EditLineGetBounds(current), 3 * kOne);
    } else {
      PutBack(current, &refresh);
    }
    if (!samePage) {
      LinesMergeAdjacent(current->page);
      // The old page is committed here because the commit of found below goes to another page.
      // When both lines are on one page, that single commit covers both changes.
      EditLineCommit(current);
    }
  }
  ShowSuspect(doc, found->page, image);
  EditLineCommit(found);
  if (pv) {
    if (samePage || !current) {
      if (current && (skip || gShowSuspects)) Invalidate(pv, refresh);
    } else {
      // The walk has left the page pv was showing, so the view is asked for again before it is
      // used.
      pv = ViewOf(doc);
    }
    Invalidate(pv, pictureRect);
    EditLineUpdateBox(found);
    // The selection passes from current to found here, so current must not be used after this
    // call.
    InstallSelection(doc, pv, current, found);
    EditLineRelease(found);
    GL_VIEW(QVDocShowSelection)(doc);
    DrawNow(pv);
  } else {
    EditLineRelease(found);
  }
}

bool ClickSuspect(QVDoc doc, QVPageView pv, const QSFixedPoint &point, EditLine *current) {
  bool handled = false;
  EditLine *line = nullptr;
  QSPlugInTry([&] {
    PDPage page = PageOf(pv);
    if (!page) return;
    line = EditLineSuspectAtPoint(page, point);
    QSFixedRect pictureRect = RectEmpty();
    PDEImage image = line ? HidePicture(line, &pictureRect) : nullptr;
    if (!image) {
      // A click beside the suspects ends the review, which puts the current picture back, and is
      // reported as not handled.
      if (current) CloseReview(false);
      return;
    }
    WaitCursor wait;
    QSFixedRect refresh = RectEmpty();
    // A click puts the current suspect's picture back, where the walk without skip would accept
    // it.
    if (current) PutBack(current, &refresh);
    ShowSuspect(doc, page, image);
    EditLineCommit(line);
    if (current) Invalidate(pv, refresh);
    Invalidate(pv, pictureRect);
    DrawNow(pv);
    EditLineUpdateBox(line);
    // Only the document's own record takes the suspect in; the caller's
    // other records stay the caller's.
    InstallSelection(doc, pv, current && current->shown ? current : nullptr, line);
    GL_VIEW(QVDocShowSelection)(doc);
    handled = true;
  });
  // Stands outside the try, so the record is released after an error as well.
  EditLineRelease(line);
  return handled;
}

// ---------------------------------------------------------------- suspect boxes

void SetShowSuspects(bool on) {
  // Asking for the present state does nothing, so the drawing procedure is not registered twice.
  if ((gShowSuspects != 0) == on) return;
  if (on) {
    // Made once and kept while the boxes are off, as unregistering has to name the same callable;
    // ReviewStop destroys it.
    if (!gDrawCallable) gDrawCallable = GLCallable(reinterpret_cast<void *>(DrawSuspects));
    GL_VIEW_AS(QVPageViewRegisterDrawProc, RegisterDrawProc)(reinterpret_cast<DrawProc>(gDrawCallable), nullptr);
  } else if (gDrawCallable) {
    GL_VIEW_AS(QVPageViewUnregisterDrawProc, UnregisterDrawProc)(reinterpret_cast<DrawProc>(gDrawCallable));
  }
  gShowSuspects = on ? 1 : 0;
  if (!gRedrawCallable) gRedrawCallable = GLCallable(reinterpret_cast<void *>(RedrawDoc));
  // RedrawDoc repaints the boxes' places in the open documents. As DrawSuspects is registered or
  // unregistered by now, this makes the boxes appear or vanish.
  GL_VIEW(QVAppEnumDocs)(reinterpret_cast<QVDocEnumProc>(gRedrawCallable), nullptr);
}

bool GetShowSuspects() { return gShowSuspects != 0; }
