// The Article tool: a drag on empty page area starts a new article and
// adding mode, in which every further drag appends a bead, on any page;
// Enter, Esc, a Ctrl+Shift click or the status line end adding and bring
// back the view of before. Beads are selected, moved and resized; the plus
// box resumes adding after a bead; Ctrl-clicking another article while
// adding joins it to the end of this one.
#include <cstdlib>
#include <string>
#include <vector>

#include "article_tool_priv.h"
#include "doc_priv.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_app.h"
#include "qv_article_read.h"
#include "qv_article_tool.h"
#include "qv_doc.h"
#include "qv_doc_info.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_pageview_track.h"
#include "qv_rect.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "qv_try.h"
#include "qv_window.h"
#include "tool_install_priv.h"

namespace qvarticle {

namespace {

// Turns mouse presses, keys and pointer moves in a page view into article and bead edits. One
// static record holds the selection, the adding flag and the remembered view, and the registered
// callbacks read and change it. DoClick hit-tests a press and starts a bead, a move or resize, a
// selection or a join; AdjustCursor repeats the hit test so the pointer shows what a press would
// do. NewBead raises the adding flag, and QVArticleEndAdding lowers it and restores the view.
// QVThreadToolRegister has to run first, as it fills the record and hooks the status line.
constexpr QSInt32 kToolCursor = 1000, kOtherViewCursor = 1118, kAddCursor = 1119, kCornerCursor = 1204,
                  kOtherCornerCursor = 1205, kMoveCursor = 1206, kJoinCursor = 1211, kEndCursor = 1212;
constexpr QSInt32 kAddingText = QV_STR_ADDING_BEADS, kAddingTextSize = 40, kTooSmall = QV_STR_ARTICLE_TOO_SMALL;
constexpr QSInt32 kMinDrag = 8;
constexpr QSInt32 kShift = QVModShift, kCtrl = QVModCtrl;
constexpr QSInt32 kEnter = 13, kEscape = 27;

// The QVToolRec is the first member, so the address handed out as a QVTool is also the address of
// the whole record; Of relies on this to cast back.
ArticleTool gTool;
// The status click handler that was in place before this tool registered, or null if there was
// none. StatusClick hands on the clicks it does not take.
void (*gOtherStatusClick)(QVDoc doc);

QSAtom QSCALL GetType(QVTool) { return QSAtomFromString("Thread"); }

bool Shown(QVDoc doc) { return doc && !QVDocIsExternal(doc); }

// A document that allows changes, has its own window and may be edited.
bool Editable(QVDoc doc) {
  return doc && QVDocHasPermission(doc, PDPermEdit) && !QVDocIsExternal(doc) && QVDocIsEditable(doc);
}

QVDoc DocOfSelection(ArticleTool *t) { return t->pageView ? QVPageViewGetQVDoc(t->pageView) : nullptr; }

PDThread ThreadOf(PDBead bead) { return PDBeadGetThread(bead); }

void OpenArticleProperties(QVDoc doc, PDBead bead) {
  if (QSErrorCode code = QSTry([&] { QVDocGetArticleInfo(doc, ThreadOf(bead)); }))
    QVDocReportError(doc, code, kContext);
}

void ShowAddingStatus(QVDoc doc) {
  char text[kAddingTextSize] = "";
  QVSysLoadString(kAddingText, text, sizeof text);
  QVDocSetStatusText(doc, text, 1, kStatusTag, nullptr);
}

// The status line's click while it shows our text ends adding.
void StatusClick(QVDoc doc) {
  // The tag tells our text from one that other code has put in the status line since. If any
  // condition fails, the click goes on to the earlier handler.
  if (doc && doc->hasStatusText && doc->statusValue2 == kStatusTag && gTool.adding) {
    QVArticleEndAdding(doc, &gTool.tool);
    return;
  }
  if (gOtherStatusClick) gOtherStatusClick(doc);
}

void QSCALL Activate(QVTool tool, QSBool) {
  ArticleTool *t = Of(tool);
  if (QVAppGetActiveDoc()) {
    QVAppEnumDocs(
        [](QVDoc doc, void *data) -> QSBool {
          if (!Shown(doc)) return 1;
          if (QVPageView pv = QVDocGetPageView(doc)) {
            // Resets the article index of the view before its beads are drawn for the tool.
            QVPageViewSetArticleIndex(pv, -1);
            DrawAllBeads(pv, static_cast<ArticleTool *>(data));
          }
          return 1;
        },
        t);
    if (t->adding) EndAddingMode(t, DocOfSelection(t));
  }
  // Registered once: it draws only while this tool is active.
  QVPageViewUnregisterDrawProc(QVArticleDrawBeads);
  QVPageViewRegisterDrawProc(QVArticleDrawBeads, (void *)1);
}

void QSCALL Deactivate(QVTool tool) {
  ArticleTool *t = Of(tool);
  if (t->beadSelected) {
    if (QVDoc doc = DocOfSelection(t)) {
      if (t->adding) {
        EndAddingMode(t, doc);
        // A remembered view means the article was begun in this adding session, so its properties
        // are still offered. Unlike QVArticleEndAdding, this path does not go back to the saved
        // page and zoom; it only drops the flag.
        if (t->viewRemembered) {
          OpenArticleProperties(doc, t->bead);
          t->viewRemembered = 0;
        }
      }
      (void)QVDocClearSelection(doc, 1);
    }
  }
  QVAppEnumDocs(
      [](QVDoc doc, void *) -> QSBool {
        if (Shown(doc))
          if (QVPageView pv = QVDocGetPageView(doc)) QVArticleInvalidateAllBeads(pv, 0);
        return 1;
      },
      nullptr);
}

void RememberView(ArticleTool *t, QVPageView pv) {
  t->savedPage = QVPageViewGetPageNum(pv);
  t->savedZoomType = QVPageViewGetZoomType(pv);
  t->savedZoom = QVPageViewGetZoom(pv);
  QVPageViewGetOrigin(pv, &t->savedX, &t->savedY);
}

// The selected bead moved or resized by dragging from the point.
void DragBead(ArticleTool *t, QVDoc doc, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 hit) {
  // A plain click, with the button already up, ends here, so it selects a bead without moving it.
  if (!QVSysMouseIsStillDown()) return;
  QSDevRect old{};
  QVPageViewGetBeadRect(pv, t->bead, &old);
  QSDevRect moved = old;
  // Hit codes 1 to 4 are the corners and resize from that corner; any other code is passed to the
  // tracker as 0 and moves the whole bead. Only a move changes the cursor, and it is put back
  // before the error check so that a failed track cannot leave it behind.
  const bool corner = hit >= 1 && hit <= 4;
  QVCursor previous = corner ? nullptr : QVSysGetCursor();
  if (!corner) QVSysSetCursorByKind(kMoveCursor, 0);
  const QSErrorCode tracked =
      QSTry([&] { QVPageViewTrackRect(pv, (QSInt16)x, (QSInt16)y, &old, &moved, corner ? hit : 0, nullptr); });
  if (!corner) QVSysSetCursor(previous);
  if (tracked) {
    QVDocReportError(doc, tracked, kContext);
    return;
  }
  // An unchanged rectangle returns before PDBeadSetRect, so a press without movement does not
  // write to the document.
  if (QVRectEqual(&old, &moved)) return;
  // Invalidated on both sides of the change: first the place the bead leaves, then, after
  // PDBeadSetRect, the place it takes.
  InvalidateDecorations(pv, t->bead);
  QSFixedRect rect{};
  QVPageViewDeviceRectToPage(pv, &moved, &rect);
  if (QSErrorCode code = QSTry([&] { PDBeadSetRect(t->bead, &rect); })) QVDocReportError(doc, code, kContext);
  InvalidateDecorations(pv, t->bead);
}

// Whether the bead belongs to another article than the selected bead's.
bool OtherArticle(QVDoc doc, ArticleTool *t, PDBead bead) {
  bool other = false;
  // A lookup that raises leaves the answer false, so a bead whose article cannot be read is never
  // offered for joining.
  QVTryOptional([&] { other = PDDocGetThreadIndex(QVDocGetPDDoc(doc), ThreadOf(bead)) != t->articleIndex; });
  return other;
}

// Takes every bead of the other article, in order, to the end of the
// selected bead's article; the emptied article is removed.
void Join(ArticleTool *t, QVDoc doc, QVPageView pv, PDBead other) {
  PDDoc pd = QVDocGetPDDoc(doc);
  QVArticleInvalidateAllBeads(pv, 1);
  const QSErrorCode code = QSTry([&] {
    const PDThread mine = ThreadOf(t->bead), theirs = ThreadOf(other);
    if (PDThreadEqual(mine, theirs)) return;
    const QSInt32 theirIndex = PDDocGetThreadIndex(pd, theirs);
    // Both articles must be listed in the document before anything is unlinked; raising here
    // leaves both of them untouched.
    if (theirIndex < 0 || PDDocGetThreadIndex(pd, mine) < 0) QSRaise(PDErrBadThread);
    // The beads form a ring, so the one before the first is the last, and the joined beads go in
    // after it.
    PDBead last = PDBeadGetPrev(PDThreadGetFirstBead(mine));
    // The ring is read whole first: unlinking changes it.
    std::vector<PDBead> moving;
    const PDBead first = PDThreadGetFirstBead(theirs);
    PDBead b = first;
    // The bead count bounds the walk and the comparison with the first bead ends it, so a damaged
    // ring can neither loop forever nor add its first bead twice.
    for (QSInt32 i = 0, n = PDThreadGetNumBeads(theirs); i < n && PDBeadIsValid(b); i++) {
      moving.push_back(b);
      b = PDBeadGetNext(b);
      if (PDBeadEqual(b, first)) break;
    }
    for (PDBead m : moving) {
      PDBeadUnlinkFromThread(m);
      PDBeadInsert(last, m);
      // Moving the insertion point along keeps the order: joining X, Y to A, B gives A, B, X, Y.
      // Inserting after B each time would give A, B, Y, X.
      last = m;
    }
    PDDocRemoveThread(pd, theirIndex);
    // Removing an article can shift the indexes behind it: with ours at 3 and the other at 1, ours
    // becomes 2. OtherArticle compares against this stored index, so it is read again.
    t->articleIndex = PDDocGetThreadIndex(pd, mine);
    t->beadIndex = PDBeadGetIndex(t->bead);
  });
  if (code) QVDocReportError(doc, code, kContext);
  QVArticleInvalidateAllBeads(pv, 1);
  // Adding ends whether the join succeeded or raised; in the second case the error has been
  // reported just before.
  QVArticleEndAdding(doc, &t->tool);
}

// The labels of the beads after the new one that lie on the current page,
// drawn with their new numbers.
void RelabelFollowing(QVPageView pv, PDBead added) {
  QVPageViewSetColor(pv, &QVBlack);
  QVTryOptional([&] {
    const PDBead first = PDThreadGetFirstBead(ThreadOf(added));
    const QSInt32 page = QVPageViewGetPageNum(pv), limit = PDThreadGetNumBeads(ThreadOf(added));
    PDBead b = PDBeadGetNext(added);
    // The walk stops on coming round to the first bead. With a new bead put in after the first of
    // three, the old second and third are relabelled; with one put in at the end, none are.
    for (QSInt32 i = 0; i < limit && PDBeadIsValid(b) && !PDBeadEqual(b, first); i++, b = PDBeadGetNext(b)) {
      PDPage p = PDBeadGetPage(b, QVPageViewGetPDDoc(pv));
      if (!p) continue;
      const bool here = PDPageGetNumber(p) == page;
      // The page is released before drawing, so a label that fails to draw cannot keep it held.
      PDPageRelease(p);
      if (here) QVTryOptional([&] { DrawLabel(pv, b); });
    }
  });
}

// Lets the user drag out a rectangle and makes a bead of it: after the selected bead while adding,
// otherwise as the first bead of a new article. The new bead then becomes the selection, which is
// why the next drag continues behind it.
void NewBead(ArticleTool *t, QVDoc doc, QVPageView pv, QSInt32 x, QSInt32 y) {
  if (!QVSysMouseIsStillDown()) return;
  const bool adding = t->adding != 0;
  // Taken before the drag, so that the saved position is the one from before any scrolling during
  // it. The values count only once viewRemembered is set further down.
  if (!adding) RememberView(t, pv);
  QSDevRect device{};
  QVPageViewDragOutNewRect(pv, (QSInt16)x, (QSInt16)y, &device);
  // Rejected only if both sides are short: 8 by 8 is refused, while 200 by 5 or 9 by 3 is
  // accepted. The mode stays as it was, so adding goes on after a refusal.
  if (std::abs(device.right - device.left) <= kMinDrag && std::abs(device.bottom - device.top) <= kMinDrag) {
    (void)QVDocAlertNoteById(doc, kTooSmall);
    return;
  }
  QSFixedRect rect{};
  QVPageViewDeviceRectToPage(pv, &device, &rect);
  PDDoc pd = QVDocGetPDDoc(doc);
  PDBead bead = LymObjGetNull();
  PDThread made = LymObjGetNull();
  if (!adding) t->viewRemembered = 1;
  const QSErrorCode code = QSTry([&] {
    PDPage page = QVPageViewGetPage(pv);
    if (!page) QSRaise(QSErrFailed);
    if (adding) {
      bead = PDBeadNew(page, &rect);
      PDBeadInsert(t->bead, bead);
      return;
    }
    made = PDThreadNew(pd);
    // The index given is that of the last article, for example 2 when there are three and -1 when
    // there are none, which puts the new one at the end.
    PDDocAddThread(pd, PDDocGetNumThreads(pd) - 1, made);
    bead = PDBeadNew(page, &rect);
    PDThreadSetFirstBead(made, bead);
  });
  if (code) {
    // An article left without a bead is no article: it goes again.
    if (!adding && PDThreadIsValid(made) && !PDBeadIsValid(bead))
      QSTryIgnore([&] {
        // If PDDocAddThread itself raised, the article may not be in the list; a negative index
        // then means there is nothing to remove.
        const QSInt32 index = PDDocGetThreadIndex(pd, made);
        if (index >= 0) PDDocRemoveThread(pd, index);
      });
    QVDocReportError(doc, code, kContext);
    EndAddingMode(t, doc);
    if (!adding) t->viewRemembered = 0;
    if (t->beadSelected) (void)QVDocClearSelection(doc, 1);
    t->beadSelected = 0;
    return;
  }
  // The new bead raises the numbers of those behind it, so their labels on this page are out of
  // date.
  if (adding) RelabelFollowing(pv, bead);
  // Set only for the span of the select call, marking the selection change as one made by this
  // tool while it adds a bead.
  t->selecting = 1;
  QVArticleSelectBead(&t->tool, doc, bead);
  t->selecting = 0;
  // Without a selected bead there is nothing for the next one to follow, so adding mode is not
  // switched on.
  if (!t->beadSelected) return;
  if (!adding) ShowAddingStatus(doc);
  t->adding = 1;
}

QSBool QSCALL DoClick(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  ArticleTool *t = Of(tool);
  if (QVPageViewOfferClickToAnnots(pv, x, y, flags, clicks)) return 1;
  // While adding or with a bead selected, the tool is tied to one page view; presses in another
  // are swallowed without effect.
  if ((t->adding || t->beadSelected) && pv != t->pageView) return 1;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (!Editable(doc)) return 1;
  PDBead hit = LymObjGetNull();
  const QSInt32 code = QVArticleHitTest(pv, x, y, &hit, tool);
  if (!t->adding) {
    if (code == QVArticleHitNone) {
      NewBead(t, doc, pv, x, y);
      return 1;
    }
    // Tested after the empty-area case, so hit names a bead here, and before the drag, so a double
    // click opens the properties instead of moving the bead.
    if (clicks > 1) {
      OpenArticleProperties(doc, hit);
      return 1;
    }
    // Resuming stores no view, because only a new article calls RememberView.
    if (code == QVArticleHitPlusBox) {
      ShowAddingStatus(doc);
      t->adding = 1;
      return 1;
    }
    // Another bead has to become the selection first, since DragBead works on the selected one;
    // the same press can then go on to move it.
    if (code == QVArticleHitOther || code == QVArticleHitOtherLabel) {
      QVArticleSelectBead(tool, doc, hit);
      if (!t->beadSelected) return 1;
    }
    DragBead(t, doc, pv, x, y, code);
    return 1;
  }
  // Must come before the join test, which looks at Ctrl alone and would otherwise take a
  // Ctrl+Shift click on another article.
  if ((flags & (kCtrl | kShift)) == (kCtrl | kShift)) {
    QVArticleEndAdding(doc, tool);
    return 1;
  }
  const bool onBead = code == QVArticleHitSelected || code == QVArticleHitSelectedLabel || code == QVArticleHitOther ||
                      code == QVArticleHitOtherLabel;
  if ((flags & kCtrl) && onBead && t->beadSelected && OtherArticle(doc, t, hit)) {
    Join(t, doc, pv, hit);
    return 1;
  }
  // Any other press while adding draws a new bead, even on top of an existing one.
  NewBead(t, doc, pv, x, y);
  return 1;
}

QSBool QSCALL DoKeyDown(QVTool tool, QSInt32 key, QSInt32 flags) {
  ArticleTool *t = Of(tool);
  // The page view is only known while adding or with a bead selected.
  QVDoc doc = t->adding || t->beadSelected ? DocOfSelection(t) : nullptr;
  if ((key == kEscape || key == kEnter) && t->adding) {
    if (doc) QVArticleEndAdding(doc, tool);
    // Cleared here too, because QVArticleEndAdding is not called when the document cannot be
    // found.
    t->adding = 0;
    return 1;
  }
  if (key != kEnter || !t->beadSelected || !doc) return 0;
  PDBead next = LymObjGetNull();
  // Enter goes to the next bead and Shift+Enter to the previous one. As the beads form a ring,
  // Enter on the last leads back to the first.
  if (QSErrorCode code = QSTry([&] { next = (flags & kShift) ? PDBeadGetPrev(t->bead) : PDBeadGetNext(t->bead); })) {
    QVDocReportError(doc, code, kContext);
    return 1;
  }
  if (PDBeadIsValid(next)) QVArticleSelectBead(tool, doc, next);
  return 1;
}

QSBool QSCALL AdjustCursor(QVTool tool, QVPageView pv, QSInt32 x, QSInt32 y) {
  ArticleTool *t = Of(tool);
  if (QVPageViewAdjustCursorForAnnots(pv, x, y)) return 1;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  QSInt32 cursor = kToolCursor;
  if (!doc || !QVDocHasPermission(doc, PDPermEdit) || QVDocIsExternal(doc)) {
    // Where the tool cannot edit, cursor kind 0 is used instead of one of the tool's own.
    cursor = 0;
  } else if ((t->adding || t->beadSelected) && pv != t->pageView) {
    cursor = kOtherViewCursor;
  } else {
    PDBead hit = LymObjGetNull();
    const QSInt32 code = QVArticleHitTest(pv, x, y, &hit, tool);
    const bool onBead = code == QVArticleHitSelected || code == QVArticleHitSelectedLabel ||
                        code == QVArticleHitOther || code == QVArticleHitOtherLabel;
    if (t->adding) {
      // The keys are read live, as no flags are passed in; the order of the tests matches DoClick,
      // with Ctrl+Shift ahead of Ctrl alone.
      const bool ctrl = QVSysIsCtrlKeyDown() != 0, shift = QVSysIsShiftKeyDown() != 0;
      cursor = kAddCursor;
      if (ctrl && shift) {
        cursor = kEndCursor;
      } else if (ctrl && onBead && t->beadSelected && OtherArticle(doc, t, hit)) {
        cursor = kJoinCursor;
      }
    } else if (code == QVArticleHitPlusBox) {
      cursor = kAddCursor;
    } else if (onBead) {
      cursor = 0;
    } else if (code == 1 || code == 3) {
      cursor = kCornerCursor;
    } else if (code == 2 || code == 4) {
      cursor = kOtherCornerCursor;
    }
  }
  QVSysSetCursorByKind(cursor, 1);
  QVAppSetStatusTextById(-1);
  return 1;
}

}  // namespace

bool IsArticleTool(QVTool tool) { return tool && tool == &gTool.tool; }

}  // namespace qvarticle

using namespace qvarticle;

QVTool QVThreadToolGet(void) { return &gTool.tool; }

QSBool QVArticleToolGetSelection(QVTool tool, PDBead *bead, QSInt32 *articleIndex, QSInt32 *beadIndex) {
  if (!tool) return 0;
  ArticleTool *t = Of(tool);
  // The outputs are optional and are filled even when no bead is selected, so a caller has to
  // check the result before using them.
  if (bead) *bead = t->bead;
  if (articleIndex) *articleIndex = t->articleIndex;
  if (beadIndex) *beadIndex = t->beadIndex;
  return t->beadSelected;
}

QSInt16 QVArticleToolGetAddingMode(QVTool tool) { return tool ? Of(tool)->adding : 0; }

void QVArticleEndAdding(QVDoc doc, QVTool tool) {
  if (!doc || !tool) return;
  ArticleTool *t = Of(tool);
  // Only an article begun in this session has a remembered view. Adding that was resumed from the
  // plus box ends without moving the view or opening the properties.
  if (t->viewRemembered) {
    if (QVPageView pv = QVDocGetPageView(doc)) {
      const QSErrorCode code = QSTry([&] {
        QVPageViewBeginOperation(pv);
        // Runs on a raise as well, so the operation begun above is closed even if a step fails.
        auto end = QSScopeExit([&] { QVPageViewEndOperation(pv); });
        if (QVWindow window = QVDocGetWindow(doc)) QVWindowBringToFront(window);
        // Page and zoom come before the scroll, because the saved offsets are added to the page
        // position that these two steps produce.
        QVPageViewGoTo(pv, t->savedPage);
        QVPageViewZoomTo(pv, t->savedZoomType, t->savedZoom);
        QVPageViewScrollViewTo(pv, QVPageViewGetPageX(pv) + t->savedX, QVPageViewGetPageY(pv) + t->savedY);
      });
      if (code) QVDocReportError(doc, code, kContext);
    }
    if (t->beadSelected) OpenArticleProperties(doc, t->bead);
  }
  t->adding = 0;
  t->viewRemembered = 0;
  QVDocUpdateStatus(doc, kStatusTag);
}

void QVThreadToolRegister(void) {
  // Starts from an empty record: no selection, no adding mode and no remembered view survive a
  // second registration.
  gTool = ArticleTool{};
  QVToolRec &rec = gTool.tool;
  rec.size = sizeof rec;
  rec.Activate = Activate;
  rec.Deactivate = Deactivate;
  rec.DoClick = DoClick;
  rec.AdjustCursor = AdjustCursor;
  rec.DoKeyDown = DoKeyDown;
  rec.GetType = GetType;
  rec.cursorKind = kToolCursor;
  rec.ComputeEnabled = QVToolButtonNeedsEditPermission;
  // The permission bits travel inside the pointer value itself; it points to nothing and must not
  // be dereferenced.
  rec.computeEnabledData = (void *)(uintptr_t)PDPermEdit;
  QVAppRegisterTool(&rec);
  RegisterSelectionServer();
  QVAppDocProcs procs = *QVAppGetDocProcs();
  // On a second registration the installed handler is already StatusClick. Saving it as the
  // earlier one would make it call itself without end.
  if (procs.statusClick != StatusClick) gOtherStatusClick = procs.statusClick;
  procs.statusClick = StatusClick;
  QVAppSetDocProcs(&procs);
  void *mask = (void *)(uintptr_t)PDPermEdit;
  const qvtools::ToolItem item{"Thread",
                               QV_STR_TOOL_ARTICLE,
                               QV_STR_TIP_ARTICLE,
                               '8',
                               9,
                               7,
                               1,
                               QVToolButtonSelectTool,
                               QVToolButtonNeedsEditPermission,
                               QVToolButtonIsToolActive,
                               &rec,
                               mask,
                               &rec};
  (void)qvtools::AddToolItem(item, 7);
}
