// Drawing a page view: the background and frame around pages, one page
// drawn directly or from the page cache, every visible page of a grid, the
// page open and close actions, transitions, and the page to render ahead.
#include <algorithm>

#include "app_priv.h"
#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_doc.h"
#include "pd_trans.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_fixed.h"
#include "qs_notify.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_port.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "qv_view.h"
#include "view_priv.h"

// Paints a page view. QVPageViewDraw is the entry the view toolkit calls: it settles pending
// state, then sends continuous layouts to DrawGrid and single pages through the close action, an
// optional transition and QVPageViewDrawPage. Both routes end in QVPageViewDrawPage, which paints
// margins and frame and takes the content from the page cache or from the content machine.
// lastShownPage and lastOpenedPage carry over from draw to draw and decide which transition and
// page actions are due, so the order in which they are read and set matters. An answer of 1 means
// the draw needs no continuation, 0 that it is unfinished.
const QVColor QVBlack = {QVColorRGB, {0, 0, 0, 0}};
const QVColor QVWhite = {QVColorRGB, {QSFixedOne, QSFixedOne, QSFixedOne, 0}};
const QVColor QVLightGrey = {QVColorRGB, {49344, 49344, 49344, 0}};
const QVColor QVMidGrey = {QVColorRGB, {QSFixedOne / 2, QSFixedOne / 2, QSFixedOne / 2, 0}};
const QVColor QVRed = {QVColorRGB, {QSFixedOne, 0, 0, 0}};

namespace {

// Given to the page cache in full screen in place of the measured drawTicks, so the hint there
// does not vary with how long the last page took.
constexpr QSUns32 kFullScreenHint = 30;
constexpr QSInt32 kWaitCursor = 1112;

bool Empty(const QSDevRect &r) { return QSDevRectIsEmpty(&r); }

// The intersection, all zero when empty.
QSDevRect Intersect(const QSDevRect &a, const QSDevRect &b) {
  // r has no value unless the call reports an overlap, hence the explicit zero rectangle, which
  // later Empty tests and fills skip.
  QSDevRect r;
  return QSDevRectIntersect(&a, &b, &r) ? r : QSDevRect{0, 0, 0, 0};
}

// Turns a 16-bit device rectangle into the 32-bit view rectangle that port calls take;
// QVPageViewViewRectToDevice goes the other way.
QVLongRect ToView(QVPageView pv, const QSDevRect &r) {
  QVLongRect out;
  QVPageViewDeviceRect(pv, &r, &out);
  return out;
}

// Uses whatever colour the port has at the moment, so SetColor comes first.
void Fill(QVPageView pv, QVPort port, const QSDevRect &r) {
  if (Empty(r)) return;
  QVLongRect v = ToView(pv, r);
  QVPortFillRect(port, &v);
}

// Records the colour in the page view as well, so that pv->color and the port agree.
void SetColor(QVPageView pv, QVPort port, const QVColor &color) {
  pv->color = color;
  QVPortSetColor(port, &color);
}

// The poll that stops a direct draw: the platform's interrupt poll for the
// page view, else the application's cancel procedure.
QVPollProc CancelProc(QVPageView pv, void **data) {
  *data = nullptr;
  // Stays none when the platform's query raises an error that is dropped: the application's
  // procedure is the choice for platforms without the entry, not a second try. The draw then runs
  // without a poll.
  QVPollProc proc = nullptr;
  if (auto get = QV_PLAT_ENTRY(pv->platProcs, QVPageViewPlatProcs, GetDrawInterruptProc))
    QVTryOptional([&] { proc = get(pv, data); });
  else
    proc = QVAppGetCancelProc(data);
  return proc;
}

// The page's additional action of that key ("O" or "C"), performed with the
// document's performing-action flag set; errors are dropped.
void PerformPageAction(QVPageView pv, QSInt32 pageNum, const char *key) {
  // The page is acquired by number because a page being closed is no longer the view's current
  // one.
  QVDoc doc = pv->doc;
  doc->performingAction = 1;
  PDPage page = nullptr;
  QSTryIgnore([&] {
    page = PDDocAcquirePage(qvpv::DocOf(pv), pageNum);
    LymObj aa = LymDictGetValue(PDPageGetLymObj(page), QSAtomFromString("AA"));
    // The returns in here leave just the lambda, so the page is still released and the flag still
    // cleared below.
    if (LymObjGetType(aa) != LymTypeDict) return;
    QSAtom which = QSAtomFromString(key);
    if (!LymDictHasKey(aa, which)) return;
    QVDocPerformAction(doc, LymDictGetValue(aa, which));
  });
  // Has its own frame so that an error while releasing cannot skip clearing the flag.
  QSTryIgnore([&] { PDPageRelease(page); });
  doc->performingAction = 0;
}

// Asks the page cache to keep the current page and render the next one.
void SetCacheTargets(QVPageView pv) {
  PDDoc pdDoc = qvpv::DocOf(pv);
  // Needs a current page and a running cache, and waits until the document has finished loading.
  if (!pdDoc || !pv->page || PDPageCacheIsSuspended() || pv->doc->loadState) return;
  QVTryOptional([&] {
    PDDoc nextDoc = nullptr;
    QSInt32 next = -1;
    QSFixed nextZoom = 0;
    // Called through the viewer table's slot, so whatever procedure the slot holds decides. With
    // no next page, as on the last one, next stays -1 and the current page is still given to the
    // cache as a target.
    if (!QVViewerSlot<QVPageViewGetPageToPrefetchSEL>()(pv, &nextDoc, &next, &nextZoom)) next = -1;
    QSUns32 hint = QVDocIsFullScreen(pv->doc) ? kFullScreenHint : pv->drawTicks;
    PDPageCacheSetTargets(pdDoc, pv->pageNum, pv->zoom, nextDoc, next, nextZoom, hint);
  });
}

bool IsNull(LymObj obj) { return LymObjGetType(obj) == LymTypeNull; }

// The transition due on this draw, or a null object: a one-shot transition
// of full-screen mode (taken in any case), else the page's own, else in full
// screen the default one. The one-shot one is due even on the page shown
// last.
LymObj DueTransition(QVPageView pv) {
  LymObj trans = QVAppTakePendingTransition();
  // Noted before trans is overwritten below, since a one-shot transition also passes the test
  // against the page shown last.
  bool oneShot = !IsNull(trans);
  if (!oneShot && pv->page)
    QVTryOptional([&] {
      if (PDPageHasTransition(pv->page)) trans = PDPageGetTransition(pv->page);
    });
  if (IsNull(trans) && QVDocIsFullScreen(pv->doc) && QVAppCallTransitionsOn() &&
      !QVDocViewerPref(pv->doc, "DisableFullscreen"))
    trans = QVAppCallGetFullScreenTransition();
  if (pv->doc->ignoreViewerPrefs || IsNull(trans)) return LymObj{};
  // A repaint must not play the transition again: with page 4 current and lastShownPage 4 none is
  // due, while after a move from page 3 it is.
  if (pv->pageNum == pv->lastShownPage && !oneShot) return LymObj{};
  return trans;
}

// A slide show with a hidden cursor keeps it hidden while a transition is
// prepared.
bool ShowsWaitCursor(QVPageView pv) {
  return !(QVDocIsFullScreen(pv->doc) && QVAppGetPreference(qvpUseSlideTimer) &&
           QVAppGetPreference(qvpFullScreenCursor) == 1);
}

}  // namespace

QVColor QVPageViewBackgroundColor(QVPageView pv) {
  if (pv && QVDocIsFullScreen(pv->doc)) {
    if (QVDocViewerPref(pv->doc, "DisableFullscreen")) return QVBlack;
    // This preference holds the address of a colour, not a number; with none set the grey below
    // applies.
    const auto *color = reinterpret_cast<const QVColor *>(QVAppGetPreference(qvpFullScreenColor));
    if (color) return *color;
  }
  return QVMidGrey;
}

// Places the page at (0, 0) in its zoomed size and splits the rest of the aperture into four
// strips. Each output may be none. Without a page the outputs are left untouched, so callers set
// them beforehand, as QVPageViewDrawPage does with zeros.
void QVPageViewGetPageMargins(QVPageView pv, QSDevRect *page, QSDevRect *top, QSDevRect *left, QSDevRect *bottom,
                              QSDevRect *right) {
  if (!pv || !pv->page) return;
  QSInt32 zw = qvpv::Round(QSFixedMultiply(pv->pageWidth, pv->zoom));
  QSInt32 zh = qvpv::Round(QSFixedMultiply(pv->pageHeight, pv->zoom));
  // Device rectangles are 16-bit: without the limit a page 40000 pixels wide would wrap to a
  // negative right edge.
  QSDevRect p{0, 0, (QSInt16)std::min(zw, (QSInt32)32767), (QSInt16)std::min(zh, (QSInt32)32767)};
  QSDevRect a;
  QVPageViewGetAperture(pv, &a);
  // In a grid the strips stop at the page's own cell; otherwise they would paint over the
  // neighbouring pages.
  if (pv->continuous) {
    QSDevRect cell;
    QVPageViewGetPageCellBounds(pv, &cell);
    a = Intersect(a, cell);
  }
  // An edge of the aperture that lies inside the page gives an inverted strip, which becomes the
  // zero rectangle. With the aperture starting at x = 50, the left strip would run from 50 to 0
  // and is dropped.
  auto strip = [](QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) {
    return r <= l || b <= t ? QSDevRect{0, 0, 0, 0} : QSDevRect{(QSInt16)l, (QSInt16)t, (QSInt16)r, (QSInt16)b};
  };
  if (page) *page = p;
  // Left and right take the full height including the corners, top and bottom just the page's
  // width, so nothing is painted twice. For a page of 600 by 800 in an aperture from (-20, -10) to
  // (640, 820), left is (-20, -10, 0, 820) and top is (0, -10, 600, 0).
  if (left) *left = strip(a.left, a.top, p.left, a.bottom);
  if (right) *right = strip(p.right, a.top, a.right, a.bottom);
  if (top) *top = strip(p.left, a.top, p.right, p.top);
  if (bottom) *bottom = strip(p.left, p.bottom, p.right, a.bottom);
}

// Paints in layers: margins in the background colour, the page in white if asked, then the black
// outline and shadow. The outline and shadow lie in the margins, so they must come after the
// strips. strips may be none.
void QVPageViewDrawPageFrame(QVPageView pv, const QSDevRect *pageRect, const QSDevRect strips[4], QSBool fill) {
  if (!pv || !pageRect) return;
  QVPort port = QVViewAcquirePort(pv->view);
  if (!port) return;
  // Covers the early returns below for an empty page and an embedded document.
  auto release = QSScopeExit([&] { QVViewReleasePort(pv->view, port); });
  SetColor(pv, port, QVPageViewBackgroundColor(pv));
  if (strips)
    for (int i = 0; i < 4; i++) Fill(pv, port, strips[i]);
  const QSDevRect &p = *pageRect;
  if (Empty(p)) return;
  if (fill) {
    SetColor(pv, port, QVWhite);
    Fill(pv, port, p);
  }
  if (QVDocIsEmbedded(pv->doc)) return;
  SetColor(pv, port, QVBlack);
  // One pixel outside the page, so the outline does not cover content.
  QSDevRect f{(QSInt16)(p.left - 1), (QSInt16)(p.top - 1), (QSInt16)(p.right + 1), (QSInt16)(p.bottom + 1)};
  QVLongRect frame = ToView(pv, f);
  QVPortFrameRect(port, &frame);
  // A shadow two pixels thick, shifted down and right. For a page from (0, 0) to (100, 200) the
  // outline reaches (101, 201), this bar covers (1, 201) to (103, 203) and the next one (101, 1)
  // to (103, 203).
  Fill(pv, port, {(QSInt16)(f.left + 2), f.bottom, (QSInt16)(f.right + 2), (QSInt16)(f.bottom + 2)});
  Fill(pv, port, {f.right, (QSInt16)(f.top + 2), (QSInt16)(f.right + 2), (QSInt16)(f.bottom + 2)});
}

// Draws the current page in one of several ways, tried in this order: frame alone, cached page or
// nothing yet, blank page while printing, margins alone, a progressive step, or a whole direct
// draw. rect is in view coordinates and is turned into device coordinates at once.
QSBool QVPageViewDrawPage(QVPageView pv, const QVLongRect *rect, QSInt32 state, QSBool backgroundOnly,
                          QSBool incremental) {
  if (!pv || !rect) return 1;
  QVView view = pv->view;
  QVPort port = QVViewAcquirePort(view);
  if (!port) return 1;
  auto releasePort = QSScopeExit([&] { QVViewReleasePort(view, port); });
  QSDevRect update;
  QVPageViewViewRectToDevice(pv, rect, &update);
  QSDevRect page{}, strips[4]{};
  QVPageViewGetPageMargins(pv, &page, &strips[0], &strips[1], &strips[2], &strips[3]);
  // The strips are cut to the update area; the page rectangle stays whole, as the frame and shadow
  // are worked out from its edges.
  for (QSDevRect &s : strips) s = Intersect(s, update);
  PDDoc pdDoc = qvpv::DocOf(pv);
  if (backgroundOnly) {
    QVPageViewDrawPageFrame(pv, &page, strips, 1);
    return 1;
  }
  // In this mode content is not drawn here: a page missing from the cache at this zoom shows as a
  // white sheet, and the request flag together with the answer 0 keeps the draw open.
  if (pv->cacheOnly && !PDPageCacheLookup(pdDoc, pv->pageNum, pv->zoom)) {
    QVPageViewDrawPageFrame(pv, &page, strips, 1);
    view->redrawRequested = 1;
    return 0;
  }
  // No content is run while the application prints; the answer 1 means the blank page is not
  // continued.
  if (QVAppIsPrinting()) {
    QVPageViewDrawPageFrame(pv, &page, strips, 1);
    QVSysSetCursorByKind(kWaitCursor, 0);
    return 1;
  }
  QSDevRect inPage = Intersect(update, page);
  QSBool done = 1;
  // The update touches margins alone, so neither cache nor content is needed.
  if (Empty(inPage)) {
    QVPageViewDrawPageFrame(pv, &page, strips, 1);
  } else if (incremental) {
    done = qvpv::DrawPageProgressive(pv, &inPage, &page, strips, state);
  } else {
    // A whole draw replaces any progressive draw still under way, which is ended first.
    if (pv->progContent) QVPageViewEndProgressiveDraw(pv, 1);
    void *cancelData = nullptr;
    QVPollProc cancel = CancelProc(pv, &cancelData);
    // Holds the start time from here until the elapsed ticks replace it after the draw;
    // SetCacheTargets later passes that duration on as its hint.
    pv->drawTicks = QSGetTicks();
    QVTryOptional([&] { QVPageViewDrawPageFrame(pv, &page, strips, 1); });
    // Device and renderer come from the port when it is offscreen and from the view's window
    // otherwise; the release below has to follow the same choice.
    bool offscreen = port->offscreen != 0;
    GPort *device = offscreen ? QVPortAcquireDevice(port) : QVViewAcquireWindowDevice(view);
    QVGlyphRenderer renderer = offscreen ? QVPortAcquireGlyphRenderer(port) : QVViewAcquireGlyphRenderer(view);
    // Unfinished until proven otherwise: no device, no content or a dropped error leaves the
    // answer at 0.
    done = 0;
    if (device) {
      GPortGSave(device);
      // What the content met is in the document's log; the page stays as
      // far as it was drawn.
      QVTryOptional([&] {
        QVLongRect pageInView = ToView(pv, page);
        // The rectangle is in view coordinates, so the clip is set before the page matrix goes
        // onto the device.
        QVPortClipGPortToRect(view, device, &pageInView);
        GPortConcatMatrix(device, &pv->pageToDevice, 0);
        // A cached picture spares running the content. The return leaves the lambda, so the
        // graphics state is still restored and the device released.
        if (PDPageCacheDrawPage(device, pdDoc, pv->pageNum, pv->zoom)) {
          done = 1;
          return;
        }
        PDContent content = PDPageAcquireContent(pv->page);
        if (!content) return;
        auto releaseContent = QSScopeExit([&] { PDContentRelease(content); });
        QSFixedRect pageUpdate;
        // Limits the content run to the part of the page being updated, in page units.
        QVPageViewDeviceRectToPage(pv, &inPage, &pageUpdate);
        QVViewBeginDeviceDrawing(view, device);
        GPortControl(device, GPortControlBegin);
        // The error is held back so that the two closing calls below run and balance their opening
        // ones; it is then raised to the enclosing QVTryOptional, which decides whether it goes
        // on.
        QSErrorCode drawErr = QSTry([&] {
          // Starts the content from a reset machine and not from the state an earlier draw left.
          PDContentResetMachine(content);
          (void)PDContentDrawToDevice(content, device, renderer, pv->zoom, 0, 0, &pageUpdate, cancel, cancelData,
                                      nullptr, nullptr);
        });
        GPortControl(device, GPortControlEnd);
        QVViewEndDeviceDrawing(view, device);
        QSRaiseIfError(drawErr);
        // QVPageViewDraw clears the flag before drawing, so a set flag means this draw was stopped
        // and the page is incomplete.
        done = !pv->drawInterrupted;
      });
      GPortGRestore(device);
    }
    if (offscreen) {
      QVPortReleaseGlyphRenderer(port, renderer);
      QVPortReleaseDevice(port, device);
    } else {
      QVViewReleaseGlyphRenderer(view, renderer);
      QVViewReleaseWindowDevice(view, device);
    }
    pv->drawTicks = QSGetTicks() - pv->drawTicks;
  }
  if (done) {
    // Tools and plug-ins draw over the page (annotations, outlines), then
    // the selection its highlight.
    qvpv::RunDrawProcs(pv, &update, true);
    if (QVAppGetPreference(qvpSkipHiddenPages)) {
      QSBool hidden = 0;
      // If the query fails the page counts as not hidden and gets no cross.
      QVTryOptional([&] { hidden = PDPageIsHidden(pv->page); });
      if (hidden) {
        QVLongRect crop = ToView(pv, page);
        QVViewDrawHiddenPageCross(view, &crop);
      }
    }
    // A page is on the screen: the cache may render ahead from now on.
    PDPageCacheArm(1);
  } else if (pv->zoomRectTracking) {
    // The zoom rectangle's outline survives a page still being drawn.
    qvpv::RunDrawProcs(pv, &update, false);
  }
  return done;
}

// The order of the early exits matters: a held drawing is postponed before anything else is looked
// at, and a missing document or page is dealt with before code that relies on them.
QSBool QSCALL QVPageViewDraw(QVView view, const QVLongRect *rect, QSInt32 state) {
  auto *pv = static_cast<QVPageView>(QVViewGetClientData(view));
  if (!pv || !rect) return 1;
  // Drawing is held: the view is drawn whole once the hold ends.
  if (qvpv::DrawingHeld()) {
    qvpv::PostponeDraw(pv);
    return 1;
  }
  if (!pv->doc || pv->deferPending) {
    QVViewFillRectWithColor(view, rect, &QVMidGrey);
    return 1;
  }
  // Nothing can be painted yet; the invalidation asks for another draw while this one counts as
  // finished.
  if (!pv->page) {
    QVViewInvalidate(view);
    return 1;
  }
  // The update may cover just a part, so the whole view is invalidated and this pass paints
  // nothing. Clearing the flag lets the next draw through.
  if (pv->redrawAll) {
    QVViewInvalidate(view);
    pv->redrawAll = 0;
    return 1;
  }
  bool erase = false;
  if (pv->layoutPending) {
    // Setting the mode the view already has makes the layout be worked out anew.
    QVPageViewSetLayoutMode(pv, QVPageViewGetLayoutMode(pv));
    pv->layoutPending = 0;
    erase = true;
  }
  // Must precede all drawing, since QVPageViewDrawPage and the test below read it as the outcome
  // of this draw.
  pv->drawInterrupted = 0;
  QSBool done = 1;
  bool drawn = false, openDue = false;
  if (pv->continuous) {
    done = qvpv::DrawGrid(pv, rect, state);
    drawn = done != 0;
  } else {
    // The close action can run document actions, and these may switch to full screen. The draw
    // then stops unfinished instead of going on with decisions made for the old mode.
    bool wasFullScreen = QVDocIsFullScreen(pv->doc) != 0;
    QVPageViewRunPageCloseAction(pv);
    if (!wasFullScreen && QVDocIsFullScreen(pv->doc)) return 0;
    // Worked out after the close action, which resets lastOpenedPage. Going from page 3 to 4 runs
    // "C" on 3, sets both fields to -1 and finds 4 new; a later repaint of 4 finds it equal and
    // runs neither action.
    bool newPage = !pv->doc->ignoreViewerPrefs && pv->pageNum != pv->lastOpenedPage;
    LymObj trans = DueTransition(pv);
    if (LymObjGetType(trans) != LymTypeNull) {
      // Without an offscreen port the transition is passed over and the page is drawn directly
      // further down.
      if (QVPort offscreen = QVViewCreateOffscreenPort(view)) {
        bool waitCursor = ShowsWaitCursor(pv);
        if (waitCursor) QVSysSetCursorByKind(kWaitCursor, 0);
        // The offscreen port is not installed yet, so this fill goes to the view itself and clears
        // what the old layout left there.
        if (erase) {
          QVColor fill = QVDocIsFullScreen(pv->doc) ? QVPageViewBackgroundColor(pv) : QVWhite;
          QVViewFillRectWithColor(view, rect, &fill);
        }
        // If the offscreen draw does not finish, drawn stays false and the direct draw below takes
        // over.
        if (QVPageViewDrawPageOffscreen(pv, rect, offscreen)) {
          drawn = true;
          // When no handler can perform the transition the finished picture is simply copied.
          if (!QVPageViewRunTransition(pv, rect, offscreen, trans)) QVPageViewCopyToScreen(pv, rect, offscreen);
        }
        if (waitCursor) QVSysSetCursorByKind(0, 0);
        QVPortDestroy(offscreen);
      }
    }
    if (!drawn) {
      done = QVPageViewDrawPage(pv, rect, state, 0, state == 1 || state == 2);
      drawn = done != 0;
    }
    openDue = newPage && drawn;
    // An interrupted draw counts as over but skips the notification and the cache targets. The
    // last-page fields stay as they were, so the open action is still due at the next draw.
    if (pv->drawInterrupted) return 1;
    if (drawn) QSNotifyQVPageViewAfterDraw(pv);
  }
  if (done) {
    pv->pendingRedraws = 0;
    SetCacheTargets(pv);
  }
  if (drawn) {
    pv->lastShownPage = pv->pageNum;
    if (openDue) {
      // Recorded before the action runs, so a draw set off by the action does not find the page
      // new and perform it again.
      pv->lastOpenedPage = pv->pageNum;
      PerformPageAction(pv, pv->pageNum, "O");
    }
  }
  return done;
}

namespace qvpv {

// Every visible page of the grid: a quick pass of frames (or background
// while the file arrives), then the pages one at a time, the page being
// loaded first.
QSBool DrawGrid(QVPageView pv, const QVLongRect *rect, QSInt32 state) {
  QVView view = pv->view;
  PDDoc pdDoc = DocOf(pv);
  QSInt32 count = PageCount(pv);
  // The loops below make one page after another current, as the drawing routines work on the
  // current page; this one is put back at the end.
  QSInt32 before = pv->pageNum;
  const QVColor background = QVPageViewBackgroundColor(pv);
  // A continuing pass (state 2) skips the whole block and works with the page range and loading
  // fields an earlier call left in pv.
  if (state == 0 || state == 1) {
    if (QVPort port = QVViewAcquirePort(view)) {
      SetColor(pv, port, background);
      QVPortSetDrawMode(port, 0);
      auto fillSlot = [&](QSInt32 slot) {
        // Slots run row by row: with 3 columns slot 4 is column 1 of row 1, so its cell starts at
        // (cellWidth, cellHeight).
        QVLongRect cell{(slot % pv->columns) * pv->cellWidth, (slot / pv->columns) * pv->cellHeight, 0, 0};
        cell.right = cell.left + pv->cellWidth;
        cell.bottom = cell.top + pv->cellHeight;
        if (cell.left < rect->right && rect->left < cell.right && cell.top < rect->bottom && rect->top < cell.bottom)
          QVPortFillRect(port, &cell);
      };
      // Page n sits in slot n + firstColumn. The slots before the first page and after the last
      // have no page to paint them, so they get plain background here.
      for (QSInt32 slot = 0; slot < pv->firstColumn; slot++) fillSlot(slot);
      QVLongRect content;
      QVViewGetContentRect(view, &content);
      // Stays -1, which skips the loop below, when the cells or the update have no positive
      // extent; the test also prevents a division by zero. Slots outside the update are dropped by
      // fillSlot.
      QSInt32 lastSlot = -1;
      if (pv->cellWidth > 0 && pv->cellHeight > 0 && rect->right > 0 && rect->bottom > 0)
        lastSlot = std::min((rect->right - 1) / pv->cellWidth, pv->columns - 1) +
                   pv->columns * (std::min(rect->bottom, content.bottom) - 1) / pv->cellHeight;
      for (QSInt32 slot = count + pv->firstColumn; slot <= lastSlot; slot++) fillSlot(slot);
      if (rect->right > content.right) {
        QVLongRect r{std::max(rect->left, content.right), rect->top, rect->right, rect->bottom};
        QVPortFillRect(port, &r);
      }
      if (rect->bottom > content.bottom) {
        QVLongRect r{rect->left, std::max(rect->top, content.bottom), rect->right, rect->bottom};
        QVPortFillRect(port, &r);
      }
      QVViewReleasePort(view, port);
    }
    pv->drawFirst = QVPageViewPageAtPoint(pv, rect->left, rect->top);
    pv->drawLast = QVPageViewPageAtPoint(pv, rect->right - 1, rect->bottom - 1);
    pv->drawFirstDone = 1;
    pv->loadingFirst = 0;
    pv->loadingPage = -1;
    if (pv->drawLast < pv->drawFirst || count == 0) return 1;
    // While the file arrives, a current page inside the visible range is drawn first and the
    // request for the range waits until that is done. If it is outside, the whole range is
    // requested at once.
    if (pv->doc->loadState) {
      if (before < pv->drawFirst || before > pv->drawLast)
        QVTryOptional([&] { PDDocRequestPages(pdDoc, pv->drawFirst, pv->drawLast - pv->drawFirst + 1); });
      else
        pv->loadingFirst = 1, pv->loadingPage = before;
    }
    for (QSInt32 p = pv->drawFirst; p <= pv->drawLast; p++) {
      if (pv->loadingFirst && p == pv->loadingPage) continue;
      // Each page has its own frame, so a page that fails does not keep the others from getting
      // their sheet.
      QVTryOptional([&] {
        if (!pv->doc->loadState) {
          QVPageViewSetPageNum(pv, p);
          QVLongRect cell;
          QVPageViewGetCellRect(pv, p, &cell);
          QVPageViewDrawPage(pv, &cell, state, 1, 0);
        } else {
          QVLongRect cell;
          QVPageViewGetCellRect(pv, p, &cell);
          QVViewFillRectWithColor(view, &cell, &background);
        }
      });
    }
  }
  QVPort port = QVViewAcquirePort(view);
  QVRegion saved = QVRegionNew(view), cellRegion = QVRegionNew(view);
  while (pv->drawFirstDone && pv->drawFirst <= pv->drawLast) {
    QSInt32 p = pv->loadingFirst ? pv->loadingPage : pv->drawFirst;
    // True from the start, so a page that is skipped, or whose error is dropped, counts as dealt
    // with and the loop moves on.
    bool finished = true;
    // A page drawn out of turn is not drawn again when its number comes up. With pages 4 to 7
    // visible and 6 loading, the order is 6, 4, 5, 7.
    if (QVPageViewIsPageVisible(pv, p) && (pv->loadingFirst || p != pv->loadingPage)) {
      if (state == 2 && pv->drawFirstDone) state = 1;
      QVTryOptional([&] {
        QVPageViewSetPageNum(pv, p);
        // Narrows the clip to the page's cell so that its drawing cannot spill onto neighbours.
        // Intersecting with the saved clip keeps the update limits in force.
        if (port && saved && cellRegion) {
          QVPortGetClipRegion(port, saved);
          QSDevRect cellBounds;
          QVPageViewGetPageCellBounds(pv, &cellBounds);
          QVLongRect cell = ToView(pv, cellBounds);
          QVRegionSetRect(cellRegion, &cell);
          QVRegionIntersect(cellRegion, saved, cellRegion);
          QVPortSetClipRegion(port, cellRegion);
        }
        finished = QVPageViewDrawPage(pv, rect, state, 0, state == 1 || state == 2) != 0;
        if (finished) QSNotifyQVPageViewAfterDraw(pv);
        if (port && saved && cellRegion) QVPortSetClipRegion(port, saved);
        if (finished) {
          QVLongRect cell;
          QVPageViewGetCellRect(pv, p, &cell);
          QVViewMarkDrawn(view, &cell);
        }
      });
    }
    if (!finished) {
      pv->drawFirstDone = 0;
      break;
    }
    if (pv->loadingFirst) {
      // drawFirst is not advanced here: the page just handled was taken out of turn and the range
      // has yet to be walked from its start.
      pv->loadingFirst = 0;
      QVTryOptional([&] { PDDocRequestPages(pdDoc, pv->drawFirst, pv->drawLast - pv->drawFirst + 1); });
    } else {
      pv->drawFirst++;
    }
    pv->drawFirstDone = 1;
  }
  QVRegionDestroy(cellRegion);
  QVRegionDestroy(saved);
  QVViewReleasePort(view, port);
  QVTryOptional([&] { QVPageViewSetPageNum(pv, before); });
  // Finished once drawFirst has passed the end of the range.
  return pv->drawLast < pv->drawFirst;
}

}  // namespace qvpv

// Makes the offscreen port the view's external port, so the ordinary drawing code paints into it
// unchanged. The former port is put back before an error is raised again; otherwise later drawing
// would still go offscreen.
QSBool QVPageViewDrawPageOffscreen(QVPageView pv, const QVLongRect *rect, QVPort offscreen) {
  if (!pv || !offscreen) return 0;
  QVPort previous = QVViewSetExternalPort(pv->view, offscreen);
  QSBool done = 0;
  QSErrorCode err = QSTry([&] { done = QVPageViewDrawPage(pv, rect, 0, 0, 0); });
  QVViewSetExternalPort(pv->view, previous);
  QSRaiseIfError(err);
  return done;
}

QSBool QVPageViewCopyToScreen(QVPageView pv, const QVLongRect *rect, QVPort offscreen) {
  if (!pv || !rect || !offscreen) return 0;
  QVPort port = QVViewAcquirePort(pv->view);
  if (!port) return 0;
  // The same rectangle serves both sides, as the offscreen picture uses the view's coordinates.
  QVPortCopyBits(offscreen, rect, port, rect);
  QVViewReleasePort(pv->view, port);
  return 1;
}

// Answers 0 when no handler was run, which tells the caller to copy the picture itself. Once a
// handler has been called the answer is 1, even if it raised something that was dropped.
QSBool QVPageViewRunTransition(QVPageView pv, const QVLongRect *rect, QVPort offscreen, LymObj transition) {
  if (!pv || !rect || !offscreen) return 0;
  QVTransHandler handler = nullptr;
  QSFixed duration = 0;
  QVTryOptional([&] {
    handler = QVAppGetTransHandlerByType(PDTransGetSubtype(transition));
    duration = PDTransGetDuration(transition);
  });
  if (!handler || !handler->Perform) return 0;
  QVPort screen = QVViewAcquirePort(pv->view);
  void *from = QVPortBeginRectDrawing(offscreen, rect);
  void *to = screen ? QVPortBeginRectDrawing(screen, rect) : nullptr;
  QVTryOptional([&] { handler->Perform(handler, transition, from, to, duration); });
  QVPortEndRectDrawing(offscreen, from);
  if (screen) {
    QVPortEndRectDrawing(screen, to);
    QVViewReleasePort(pv->view, screen);
  }
  return 1;
}

// Answers the following page of the same document with the zoom it would be shown at. The outputs
// may be none and are written on success alone. On page 9 of 10, counted from 0, next is 10 and
// the answer is 0.
QSBool QSCALL QVPageViewGetPageToPrefetch(QVPageView pv, PDDoc *doc, QSInt32 *pageNum, QSFixed *zoom) {
  if (!pv) return 0;
  QSInt32 next = pv->pageNum + 1;
  if (pv->pageNum < 0 || next >= qvpv::PageCount(pv)) return 0;
  QSFixed nextZoom = 0;
  PDPage page = nullptr;
  QSErrorCode err = QSTry([&] {
    page = PDDocAcquirePage(qvpv::DocOf(pv), next);
    // Worked out for the next page itself, since a zoom type that depends on page size can give
    // each page a different zoom.
    nextZoom = QVPageViewComputeZoom(pv, page, pv->zoomType, pv->zoom);
  });
  // Released before the error is looked at, so the failing path gives the page back too.
  QSTryIgnore([&] { PDPageRelease(page); });
  if (err) return 0;
  if (doc) *doc = qvpv::DocOf(pv);
  if (pageNum) *pageNum = next;
  if (zoom) *zoom = nextZoom;
  return 1;
}

void QVPageViewRunPageCloseAction(QVPageView pv) {
  if (!pv || pv->continuous || !pv->doc || pv->doc->ignoreViewerPrefs) return;
  QSInt32 left = pv->lastShownPage;
  // -1 means no page is waiting to be closed; the same number means a repaint, not a page change.
  if (left == -1 || left == pv->pageNum) return;
  // Both are reset before the action runs, so a draw it sets off cannot close the page twice, and
  // coming back to a page counts as opening it again.
  pv->lastShownPage = -1;
  pv->lastOpenedPage = -1;
  PerformPageAction(pv, left, "C");
}

// Strokes both diagonals as one path, each end moved in by inset. For a rectangle of 200 by 100
// and inset 6 they run from (6, 6) to (194, 94) and from (6, 94) to (194, 6).
void QVPortDrawCross(GPort *device, const QSDevRect *r, QSInt32 inset) {
  if (!device || !r) return;
  auto point = [](QSInt32 x, QSInt32 y) { return GPortPoint{QSIntToFixed(x), QSIntToFixed(y)}; };
  GPortPoint a = point(r->left + inset, r->top + inset), b = point(r->right - inset, r->bottom - inset);
  GPortPoint c = point(r->left + inset, r->bottom - inset), d = point(r->right - inset, r->top + inset);
  GPortNewPath(device);
  GPortMoveTo(device, &a);
  GPortLineTo(device, &b);
  GPortMoveTo(device, &c);
  GPortLineTo(device, &d);
  GPortStroke(device);
}

void QVViewDrawHiddenPageCross(QVView view, const QVLongRect *rect) {
  if (!view || !rect) return;
  QVPort port = QVViewAcquirePort(view);
  if (!port) return;
  bool offscreen = port->offscreen != 0;
  GPort *device = offscreen ? QVPortAcquireDevice(port) : QVViewAcquireWindowDevice(view);
  if (device) {
    GPortGSave(device);
    QVTryOptional([&] {
      QVPortClipGPortToRect(view, device, rect);
      QSInt32 w = rect->right - rect->left, h = rect->bottom - rect->top;
      // The thickness is a fortieth of the longer side, at least 4. A rectangle of 600 by 800
      // gives c = 20 and half = 10, with the ends 30 in from the corners.
      QSInt32 c = std::max({w / 40, h / 40, (QSInt32)4}), half = c / 2;
      QSDevRect r{0, 0, (QSInt16)std::min(w, (QSInt32)32767), (QSInt16)std::min(h, (QSInt32)32767)};
      GPortSetLineCap(device, 2);
      GPortSetRGBColor(device, 0, 0, 0);
      GPortSetLineWidth(device, QSIntToFixed(c));
      QVPortDrawCross(device, &r, c + half);
      GPortSetRGBColor(device, QSFixedOne, 0, 0);
      // The thinner red cross goes over the black one along the same lines, leaving a black
      // border: 10 over 20 leaves 5 on each side.
      GPortSetLineWidth(device, QSIntToFixed(c - half));
      QVPortDrawCross(device, &r, c + half);
    });
    GPortGRestore(device);
  }
  if (offscreen)
    QVPortReleaseDevice(port, device);
  else
    QVViewReleaseWindowDevice(view, device);
  QVViewReleasePort(view, port);
}

// Draws a page to any port without a page view. The matrix added to the device stays there on
// return, so a caller that goes on using the port saves and restores its graphics state around the
// call.
void QVDrawPageToPort(PDPage page, GPort *device, QVGlyphRenderer renderer, QSFixed zoom, const QSDevRect *rect,
                      QVPollProc cancel, void *cancelData) {
  if (!page || !device) return;
  QSFixedMatrix flipped, toDevice, toPage;
  PDPageGetFlippedMatrix(page, &flipped);
  QSFixedMatrix scale = {zoom, 0, 0, zoom, 0, 0};
  QSFixedMatrixConcat(&toDevice, &scale, &flipped);
  // The inverse takes the device rectangle back to page units: at twice the size, 200 by 100
  // pixels become 100 by 50. Without a rectangle no update limit is passed on.
  QSFixedMatrixInvert(&toPage, &toDevice);
  QSFixedRect update, *updateP = nullptr;
  if (rect) {
    // This local hides the port parameter of the same name until the block ends.
    QSFixedRect device = {QSIntToFixed(rect->left), QSIntToFixed(rect->bottom), QSIntToFixed(rect->right),
                          QSIntToFixed(rect->top)};
    QSFixedMatrixTransformRect(&update, &toPage, &device);
    updateP = &update;
  }
  GPortConcatMatrix(device, &toDevice, 0);
  PDPageDrawContentsToDevice(page, device, renderer, zoom, PDDrawErase | PDDrawAnnots, updateP, cancel, cancelData);
}
