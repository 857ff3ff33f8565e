// The Hand tool, the default tool: clicks go to the annotations first; a
// press that moves more than 8 units drags the page, a plain click reads
// the article on, clears the selection or, full screen, turns the page.
#include <algorithm>
#include <cstdlib>

#include "doc_priv.h"
#include "pageview_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_annot_layer.h"
#include "qv_app.h"
#include "qv_article_read.h"
#include "qv_builtin_tools.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_pageview_track.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "qv_try.h"
#include "tool_install_priv.h"

namespace {

// Tested on each axis by itself with <=, so a move of 8 across and 8 down is still a click, while
// 9 on either axis starts a drag.
constexpr QSInt32 kClickSlop = 8;
constexpr QSInt32 kHandCursor = 1002, kGrabCursor = 1012;
constexpr QSInt32 kOnCursor = 1202, kBackCursor = 1207, kEndCursor = 1208, kRestartCursor = 1209, kStartCursor = 1210;

QSAtom QSCALL GetType(QVTool) { return QSAtomFromString("Hand"); }

// True when either axis has a range to scroll through. The two current positions are fetched only
// because the call fills all six values.
bool Scrollable(QVPageView pv) {
  QSInt16 hMin = 0, hValue = 0, hMax = 0, vMin = 0, vValue = 0, vMax = 0;
  QVPageViewComputeScrollModel(pv, &hMin, &hValue, &hMax, &vMin, &vValue, &vMax);
  return hMax > hMin || vMax > vMin;
}

// The null test comes first, so a press without a document never reaches the calls that take one.
bool FullScreenClick(QVDoc doc) {
  return doc && QVDocIsFullScreen(doc) && QVAppGetPreference(qvpFullScreenClick) &&
         !QVDocViewerPref(doc, "DisableFullscreen");
}

// The bead a press is on: while an article is read any press counts as
// one on the current bead.
bool BeadOfPress(QVPageView pv, QSInt32 x, QSInt32 y, PDBead *bead) {
  // An index of -1 means no article is being read. With any other index the point is not looked
  // at.
  if (QVPageViewGetArticleIndex(pv) != -1) {
    *bead = QVPageViewGetCurrentBead(pv);
    return true;
  }
  return QVPageViewFindBeadAtPoint(pv, x, y, bead) != 0;
}

QSBool QSCALL DoClick(QVTool, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  if (QVPageViewOfferClickToAnnots(pv, x, y, flags, clicks)) return 1;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  PDBead bead = LymObjGetNull();
  bool onBead = BeadOfPress(pv, x, y, &bead);
  // A bead wins over the full screen page turn, so the two flags are never both true.
  bool fullScreen = !onBead && FullScreenClick(doc);
  const bool scrollable = Scrollable(pv);
  bool cursorChanged = false;
  if (scrollable && !fullScreen && !onBead) {
    QVSysSetCursorByKind(kGrabCursor, 0);
    cursorChanged = true;
  }
  // The press point stays fixed for the whole loop. Each pass measures the mouse against it, both
  // for the slop and for the scroll distance.
  const QSInt32 x0 = x, y0 = y;
  bool dragging = false;
  QVPageViewHoldChanges(pv);
  QVPageViewHoldArticle(pv);
  // An error raised while dragging is kept in code, so that both holds are released before it is
  // raised again.
  QSErrorCode code = QSTry([&] {
    while (QVSysMouseIsStillDown()) {
      QSInt16 mx = 0, my = 0;
      QVPageViewGetMousePosition(pv, &mx, &my);
      if (!dragging) {
        if (std::abs(mx - x0) <= kClickSlop && std::abs(my - y0) <= kClickSlop) continue;
        // Once set this stays set: bringing the mouse back to the press point does not turn the
        // drag into a click again.
        dragging = true;
        // Dropping both flags keeps the release after a drag from turning the page or acting on
        // the bead.
        fullScreen = onBead = false;
        // A press on a bead or in a full screen click kept its cursor so far, and gets the grab
        // cursor only now that it is a drag.
        if (scrollable && !cursorChanged) {
          QVSysSetCursorByKind(kGrabCursor, 0);
          cursorChanged = true;
        }
      }
      // While an article is read the page moves only up and down, and
      // the current bead stays in the window.
      QSInt32 ny0 = my;
      if (QVPageViewGetArticleIndex(pv) != -1) {
        mx = (QSInt16)x0;
        QSDevRect a{}, b{};
        QVPageViewGetAperture(pv, &a);
        QVPageViewGetCurrentBeadRect(pv, &b);
        // With y0 300, a window bottom of 600 and a bead bottom of 650, the limit is 250: a mouse
        // at 200 counts as 250 and the page scrolls by 50, not 100. The next line limits downward
        // moves by the top edges in the same way.
        if (ny0 < y0) ny0 = std::max<QSInt32>(ny0, a.bottom - b.bottom + y0);
        if (ny0 > y0) ny0 = std::min<QSInt32>(ny0, a.top - b.top + y0);
        my = (QSInt16)ny0;
      }
      // With x pinned to the press point, a purely sideways drag in an article ends here.
      if (mx == x0 && my == y0) continue;
      QSInt32 ox = 0, oy = 0, nx = 0, ny = 0;
      QVPageViewGetOrigin(pv, &ox, &oy);
      QVPageViewScrollByDelta(pv, (QSInt16)(x0 - mx), (QSInt16)(y0 - my));
      QVPageViewGetOrigin(pv, &nx, &ny);
      // The origin is compared before and after, so a scroll that moved nothing causes no redraw.
      if (nx != ox || ny != oy) QVPageViewUpdateNow(pv);
    }
  });
  QVPageViewReleaseArticle(pv);
  QVPageViewReleaseChanges(pv);
  // A raise here leaves the function, so a failed drag performs none of the click actions below.
  QSRaiseIfError(code);
  // At most one branch runs. After a drag none does, as both flags were dropped and dragging rules
  // out the last.
  if (fullScreen)
    QVPageViewTurnPageByClick(pv);
  else if (onBead)
    QVPageViewClickBead(pv, bead);
  else if (!dragging && doc)
    (void)QVDocClearSelection(doc, 1);
  if (cursorChanged) QVSysSetCursorByKind(kHandCursor, 1);
  QVTryOptional([&] { QVPageViewCheckArticleEnd(pv); });
  return 1;
}

// The cursor tells what a click would do to the article.
QSInt32 ReadingCursor(QVPageView pv, QSInt32 x, QSInt32 y) {
  PDBead bead = LymObjGetNull();
  bool onBead = false;
  QSInt32 thread = -1;
  QVTryOptional([&] {
    onBead = QVPageViewFindBeadAtPoint(pv, x, y, &bead) != 0;
    if (onBead) thread = PDDocGetThreadIndex(QVPageViewGetPDDoc(pv), PDBeadGetThread(bead));
  });
  const QSInt32 reading = QVPageViewGetArticleIndex(pv);
  if (reading == -1 && !onBead) return kHandCursor;
  // While thread 2 is read, a bead of thread 3 gives the start cursor. A bead of thread 2, or a
  // point off every bead, goes on to the key tests.
  if (onBead && (reading == -1 || thread != reading)) return kStartCursor;
  // Ctrl is tested before Shift, so holding both shows the restart cursor.
  if (QVSysIsCtrlKeyDown()) return kRestartCursor;
  if (QVSysIsShiftKeyDown()) return QVPageViewArticleStartInView(pv) ? kRestartCursor : kBackCursor;
  return QVPageViewArticleEndInView(pv) ? kEndCursor : kOnCursor;
}

QSBool QSCALL AdjustCursor(QVTool, QVPageView pv, QSInt32 x, QSInt32 y) {
  if (QVPageViewAdjustCursorForAnnots(pv, x, y)) return 1;
  QVSysSetCursorByKind(ReadingCursor(pv, x, y), 1);
  return 1;
}

// The record starts zeroed, so every callback not assigned here stays null.
QVToolRec gHand = [] {
  QVToolRec t{};
  t.size = sizeof t;
  t.GetType = GetType;
  t.DoClick = DoClick;
  t.AdjustCursor = AdjustCursor;
  return t;
}();

}  // namespace

QVTool QVHandToolGet(void) { return &gHand; }

// The default tool, the button and the tool item all get the address of the same static record,
// which QVHandToolGet returns too.
void QVHandToolRegister(void) {
  QVAppSetDefaultTool(&gHand);
  // The values are matched to the fields by position, so their order must follow the declaration
  // of the entry, as it must for the item below.
  const QVToolButtonTableEntry row{"Hand",
                                   15,
                                   21,
                                   QVToolBarShowBoth,
                                   0,
                                   0,
                                   QVToolButtonSelectTool,
                                   &gHand,
                                   QVToolButtonNeedsPermission,
                                   nullptr,
                                   QVToolButtonIsToolActive,
                                   &gHand};
  qvtools::AddToolButton(row);
  qvtools::ToolItem item{"Hand",
                         QV_STR_TOOL_HAND,
                         QV_STR_TIP_HAND,
                         '1',
                         9,
                         0,
                         1,
                         QVToolButtonSelectTool,
                         QVToolButtonNeedsPermission,
                         QVToolButtonIsToolActive,
                         &gHand,
                         nullptr,
                         &gHand};
  (void)qvtools::AddToolItem(item, 0);
}
