// Full-screen mode: its state, the shell's side of entering and leaving
// it, the slide timer, cursor hiding and the click strip along the right
// and bottom edges.
#include "qv_fullscreen.h"

#include <cstdlib>
#include <cstring>

#include "app_priv.h"
#include "doc_priv.h"
#include "lym_doc.h"
#include "pd_catalog.h"
#include "pd_doc.h"
#include "pd_trans.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_fixed.h"
#include "qs_notify.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_idle.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_toolbar.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_window.h"

namespace {

constexpr QSInt32 kHiddenCursor = 1203;
constexpr QSInt32 kStrNoTransition = QV_STR_NO_TRANSITION;
constexpr QSUns32 kCursorHideDelay = 180;
constexpr QSInt32 kEdgeStrip = 10;
constexpr QSInt32 kStillMove = 3;
// Two durations that set no timer of their own: minus one, which also stands for a page not asked
// or one that failed to answer, and the largest fixed value.
constexpr QSFixed kNoDuration = -QSFixedOne;
constexpr QSFixed kForever = 0x7FFFFFFF;

struct FullScreen {
  QVColor color{};
  QSBool on = 0;
  LymDoc transDoc = nullptr;
  LymObj transition{};
  QSBool transitionsOn = 0;
  // Written by QVAppHideMenuAndToolBars and read by QVAppRestoreMenuAndToolBars, so a tool bar
  // that was already hidden stays hidden.
  QSInt16 toolBarWasVisible = 0;
  // Where the cursor was last hidden, and the mouse as the page view last
  // reported it.
  QSInt16 hiddenX = 0, hiddenY = 0;
  QSInt32 mouseX = 0, mouseY = 0;
  // The due tick of the pending cursor hide.
  bool hidePending = false;
  QSUns32 hideDue = 0;
};
FullScreen gFs;
QVFullScreenTransitionProc gTransitionProc = nullptr;

bool DisabledFor(QVDoc doc) { return doc && QVDocViewerPref(doc, "DisableFullscreen"); }

// The hidden cursor, the status text back to the idle message.
void HideCursor() { QVSysSetCursorByKind(kHiddenCursor, 1); }

// Runs once when the hide delay is over. It keeps the last position CursorProc saw, so that later
// small moves around that point do not count as movement.
void QSCALL CursorHideIdle(void *) {
  gFs.hidePending = false;
  HideCursor();
  gFs.hiddenX = (QSInt16)gFs.mouseX;
  gFs.hiddenY = (QSInt16)gFs.mouseY;
}

// The flag goes down together with the idle entry; left up, CursorProc would carry on with the due
// tick of a hide that no longer exists.
void RemoveCursorHides() {
  QVAppUnregisterIdleProc(CursorHideIdle, nullptr);
  gFs.hidePending = false;
}

// One page on (to the first after the last when wrapping), or back.
void TurnPage(QVPageView pv, bool backwards) {
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (!doc || !doc->pdDoc) return;
  const QSInt32 count = PDDocGetNumPages(doc->pdDoc);
  // With fewer than two pages there is nowhere to turn, even when wrapping.
  if (count < 2) return;
  const QSInt32 current = QVPageViewGetPageNum(pv);
  const bool wrap = QVAppGetPreference(qvpWrapSlideShowPages) != 0;
  // Wrapping acts only at the ends: of 5 pages, going on from page 4 leads to page 0, and going
  // back from page 0 leads to the last. Without wrapping the next or previous call is made there
  // too.
  if (backwards) {
    if (current <= 0 && wrap)
      QVPageViewDeferLastPage(pv);
    else
      QVPageViewDeferPrevPage(pv);
  } else if (current >= count - 1 && wrap) {
    QVPageViewDeferFirstPage(pv);
  } else {
    QVPageViewDeferNextPage(pv);
  }
}

// The active document is looked up when the timer fires, so it may differ from the one whose
// drawing started the timer.
void AdvanceActive() {
  QVDoc doc = QVAppGetActiveDoc();
  if (QVPageView pv = doc ? QVDocGetPageView(doc) : nullptr) TurnPage(pv, false);
}

void QSCALL SlideIdle(void *) { AdvanceActive(); }

// After a page view has drawn: the slide timer of the page shown.
void QSCALL SlideTimerAfterDraw(void *pageView, void *) {
  // Each draw cancels the pending turn first, so at most one is waiting and its delay counts from
  // the latest draw.
  QVAppUnregisterIdleProc(SlideIdle, nullptr);
  auto *pv = static_cast<QVPageView>(pageView);
  QVDoc doc = pv ? QVPageViewGetQVDoc(pv) : nullptr;
  if (!doc) return;
  QSFixed duration = kNoDuration;
  if (QVAppGetPreference(qvpUsePageDurations))
    if (PDPage page = QVPageViewGetPage(pv)) QVTryOptional([&] { duration = PDPageGetDuration(page); });
  const bool hasDuration = duration != kNoDuration && duration != kForever;
  bool timer = hasDuration;
  // This preference gives a timer to pages without a duration as well. A page's own duration still
  // sets the delay when it has one.
  if (QVAppGetPreference(qvpUseSlideTimer) && !DisabledFor(doc)) timer = true;
  if (!timer) return;
  // Delays are in ticks, taken as 60 to the second. A duration of 2.5 is 0x28000 in 16.16 form;
  // times 60, plus one half for rounding, shifted right by 16, it gives 150. The product can
  // exceed 32 bits, hence the wider type.
  long long delay;
  if (!hasDuration)
    delay = (long long)QVAppGetPreference(qvpDefaultSlideTimer) * 60;
  else
    delay = ((long long)duration * 60 + 0x8000) >> 16;
  if (delay <= 0) {
    AdvanceActive();
    return;
  }
  // The limit is applied before the cast, so a very long delay becomes the maximum period and is
  // not cut to its low 32 bits.
  QVAppAddIdleProcOnce(SlideIdle, nullptr, delay > (long long)QVIdleMaxPeriod ? QVIdleMaxPeriod : (QSUns32)delay);
}

bool NearEdge(QVPageView pv, QSInt32 x, QSInt32 y) {
  QSDevRect visible{};
  QVPageViewGetAperture(pv, &visible);
  // Only the right and bottom edges count. With a right edge of 800 the strip starts at x = 790
  // and has no outer limit.
  return x >= visible.right - kEdgeStrip || y >= visible.bottom - kEdgeStrip;
}

// Answers 1 where the cursor is to stay hidden and 0 where it is left to others. The position is
// stored before any test, because CursorHideIdle reads it later.
QSBool QSCALL CursorProc(QVPageView pv, QSInt32 x, QSInt32 y, void *) {
  QVDoc doc = QVPageViewGetQVDoc(pv);
  gFs.mouseX = x;
  gFs.mouseY = y;
  const QVPrefValue mode = QVAppGetPreference(qvpFullScreenCursor);
  // Mode 0 never hides the cursor, mode 1 hides it on every call, and other modes hide it after a
  // delay. A visible menu bar turns hiding off.
  if (DisabledFor(doc) || mode == 0 || QVAppGetPreference(qvpMenubarVisible)) return 0;
  if (mode == 1) {
    HideCursor();
    return 1;
  }
  // Both values are read before RemoveCursorHides clears the pending flag.
  const bool pending = gFs.hidePending;
  const QSUns32 due = gFs.hideDue;
  RemoveCursorHides();
  // Hidden at (100, 100), the cursor counts as still at (102, 98) but as moved at (103, 100).
  if (std::abs(x - gFs.hiddenX) < kStillMove && std::abs(y - gFs.hiddenY) < kStillMove) return 1;
  if (NearEdge(pv, x, y)) {
    HideCursor();
    return 1;
  }
  // A first move waits the full delay. Later moves keep the due tick of the pending hide: due at
  // 1180 and now 1130, the new entry gets 50 ticks, and an overdue one gets 0.
  QSUns32 delay = kCursorHideDelay;
  if (pending) {
    const QSInt32 left = (QSInt32)(due - QSGetTicks());
    delay = left > 0 ? (QSUns32)left : 0;
  }
  QVAppAddIdleProcOnce(CursorHideIdle, nullptr, delay);
  gFs.hidePending = true;
  gFs.hideDue = QSGetTicks() + delay;
  return 0;
}

QSBool QSCALL ClickProc(QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32, void *) {
  if (DisabledFor(QVPageViewGetQVDoc(pv))) return 0;
  if (!NearEdge(pv, x, y)) return 0;
  // The low bit of the flags turns the page back instead of on.
  TurnPage(pv, (flags & 1) != 0);
  return 1;
}

void DropTransition() {
  gFs.transitionsOn = 0;
  // The transition object belongs to transDoc, so it is forgotten before that document is closed.
  // Clearing transDoc first also makes a second call do nothing, even when the close fails.
  gFs.transition = LymObj{};
  if (LymDoc doc = gFs.transDoc) {
    gFs.transDoc = nullptr;
    QSTryIgnore([&] { LymDocClose(doc); });
  }
}

void MakeTransition() {
  // The preference value carries a pointer to the transition's name. An empty name, or one equal
  // to the loaded "no transition" string, leaves transitions off.
  const char *name = reinterpret_cast<const char *>(QVAppGetPreference(qvpFullScreenTransitionType));
  if (!name || !*name) return;
  char none[256] = "";
  QVSysLoadString(kStrNoTransition, none, sizeof none);
  if (std::strcmp(name, none) == 0 || !gTransitionProc) return;
  // The dictionary needs a document to live in. It is stored in gFs at once, so DropTransition can
  // still close it if a later step raises; transitionsOn is set only when all steps have
  // succeeded.
  gFs.transDoc = LymDocNew(0);
  LymObj dict = LymDictNew(gFs.transDoc, 0, 4);
  gFs.transition = gTransitionProc(dict, name);
  gFs.transitionsOn = 1;
}

QSBool QSCALL PrepareDoc(QVDoc doc, void *) {
  if (!doc->defaultKind) return 1;
  for (QVWindow w : doc->windows)
    if (QVView root = QVWindowGetRootView(w)) QVViewBroadcastAttribute(root, QVViewAttrWindowUI, 1);
  // Each step has its own guard, so a selection that cannot be cleared does not keep the page from
  // being zoomed or laid out.
  QVTryOptional([&] { (void)QVDocClearSelection(doc, 1); });
  QVPageView pv = doc->pageView;
  if (!pv) return 1;
  bool goTo = false;
  QVTryOptional([&] {
    LymObj action = PDDocGetOpenAction(doc->pdDoc);
    if (LymObjGetType(action) == LymTypeDict)
      goTo = LymNameGetAtom(LymDictGetValue(action, QSAtomFromString("S"))) == QSAtomFromString("GoTo");
  });
  // A document still being opened whose open action is a "GoTo" keeps the view that action asks
  // for; the others are zoomed to fit the page.
  if (!(goTo && doc == QVAppDocBeingOpened())) QVTryOptional([&] { QVPageViewZoomTo(pv, QVZoomFitPage, QSFixedOne); });
  QVTryOptional([&] { QVPageViewSetLayoutMode(pv, 1); });
  return 1;
}

// Sends each window the document's own UI mode in place of the 1 sent by PrepareDoc. The
// selection, zoom and layout changed there are not put back.
QSBool QSCALL RestoreDoc(QVDoc doc, void *) {
  if (!doc->defaultKind) return 1;
  for (QVWindow w : doc->windows)
    if (QVView root = QVWindowGetRootView(w)) QVViewBroadcastAttribute(root, QVViewAttrWindowUI, doc->windowUIMode);
  return 1;
}

}  // namespace

QSBool QSCALL QVAppBeginFullScreen(const QVColor *color) {
  // A second call while full screen is on stops here, so the procedures below are not registered
  // twice.
  if (gFs.on) return 0;
  if (QVAppCountDocs() == 0 && !QVAppDocBeingOpened()) return 0;
  QVSuspendDrawing();
  const auto *pref = reinterpret_cast<const QVColor *>(QVAppGetPreference(qvpFullScreenColor));
  // The caller's color goes before the preference; with neither, the color used last stays.
  if (color)
    gFs.color = *color;
  else if (pref)
    gFs.color = *pref;
  const QSErrorCode err = QSTry([] {
    gFs.on = 1;
    if (auto begin = QV_PLAT_ENTRY(QVAppGetPlatProcs(), QVShellProcs, BeginFullScreen)) gFs.on = begin();
  });
  // Drawing resumes before the error is raised again, since the raise would skip everything after
  // it.
  QVResumeDrawing(QVAppGetActiveDoc());
  if (err) QSRaise(err);
  QSNotifierRegister(QSNotifQVPageViewAfterDraw, QSExtGetHost(), (void *)SlideTimerAfterDraw, nullptr);
  if (QVTool hand = QVAppGetToolByName((QSAtom)QSAtom_Hand)) QVAppSetActiveTool(hand, 1);
  QVPageViewRegisterCursorProc(CursorProc, nullptr);
  QVPageViewRegisterClickProc(ClickProc, nullptr);
  QVTryOptional([] { MakeTransition(); });
  return gFs.on;
}

// The page view procedures, timers and notification go first, so none of them acts while the shell
// leaves full screen. The unregister calls must name the same procedures and data as the
// registering ones.
void QSCALL QVAppEndFullScreen(void) {
  QVPageViewUnregisterClickProc(ClickProc);
  QVPageViewUnregisterCursorProc(CursorProc);
  RemoveCursorHides();
  QVAppUnregisterIdleProc(SlideIdle, nullptr);
  QSNotifierUnregister(QSNotifQVPageViewAfterDraw, QSExtGetHost(), (void *)SlideTimerAfterDraw, nullptr);
  if (auto end = QV_PLAT_ENTRY(QVAppGetPlatProcs(), QVShellProcs, EndFullScreen)) end();
  // Cleared only after the shell's end procedure, which can therefore still see full screen as on;
  // the tool bar buttons are updated after it.
  gFs.on = 0;
  QVTryOptional([] { QVToolBarUpdateButtonStates(); });
  DropTransition();
}

QSBool QSCALL QVAppIsFullScreen(void) { return QVAppExists() && gFs.on; }

const QVColor *QVAppGetFullScreenColor(void) { return &gFs.color; }
QSBool QVAppTransitionsOn(void) { return gFs.transitionsOn; }
LymObj QVAppGetFullScreenTransition(void) { return gFs.transition; }

void QVAppHideMenuAndToolBars(void) {
  QVAppShowMenubar(0);
  QVToolBar bar = QVAppGetToolBar();
  // Must be read before the bar is hidden, or the restore would always find it invisible.
  gFs.toolBarWasVisible = bar && QVToolBarIsVisible(bar);
  if (bar) QVToolBarHide(bar);
  QVAppEnumDocs(PrepareDoc, nullptr);
}

void QVAppRestoreMenuAndToolBars(void) {
  QVAppEnumDocs(RestoreDoc, nullptr);
  QVDoc active = QVAppGetActiveDoc();
  // The active document may ask for a hidden menu bar or tool bar; that wish holds after full
  // screen too.
  if (!active || !QVDocViewerPref(active, "HideMenubar")) QVAppShowMenubar(1);
  if (gFs.toolBarWasVisible && (!active || !QVDocViewerPref(active, "HideToolbar")))
    if (QVToolBar bar = QVAppGetToolBar()) QVToolBarShow(bar);
}

void QVAppSetFullScreenTransitionProc(QVFullScreenTransitionProc proc) { gTransitionProc = proc; }

void QVAppServeFullScreenSlots(void) {
  QVViewerTableSetEntry(QVAppBeginFullScreenSEL, (void *)&QVAppBeginFullScreen);
  QVViewerTableSetEntry(QVAppEndFullScreenSEL, (void *)&QVAppEndFullScreen);
  QVViewerTableSetEntry(QVAppIsFullScreenSEL, (void *)&QVAppIsFullScreen);
}

void QVAppFillFullScreenBuiltIns(QVAppBuiltInProcs *procs) {
  if (!procs) return;
  procs->isFullScreen = [] { return QVAppIsFullScreen(); };
  procs->transitionsOn = QVAppTransitionsOn;
  procs->getFullScreenTransition = QVAppGetFullScreenTransition;
}

void QVAppFullScreenResetState(void) {
  // Has to come before the assignment, which would otherwise lose transDoc and leave the document
  // open.
  DropTransition();
  gFs = FullScreen{};
}
