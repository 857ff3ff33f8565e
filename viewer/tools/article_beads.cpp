// Article beads on the page view while the article tool is active: their
// frames and labels, the selected bead's corner handles and plus box, the
// hit test, and the selected bead as the document's "Thread" selection.
#include <algorithm>
#include <cstring>
#include <string>

#include "article_tool_priv.h"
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
#include "qv_pageview_track.h"
#include "qv_rect.h"
#include "qv_selection.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"

namespace qvarticle {

namespace {

// Draws, invalidates and hit-tests article beads, and serves the selected bead as a document
// selection. BeadRect, LabelBox and PlusBox give the geometry that drawing, invalidation and hit
// testing share, so what is painted and what is clicked agree. Those rectangles are measured on
// the page view's current page, so code that reaches other pages switches the page first and
// switches back afterwards. The selection state lives in the ArticleTool: QVArticleSelectBead
// fills it, and LosingSelection and Delete clear beadSelected.
constexpr QSInt32 kDeleteMessage = QV_STR_BEAD_DELETE_ASK, kDeleteBead = QV_STR_BEAD, kDeleteArticle = QV_STR_ARTICLE,
                  kCancel = QV_STR_CANCEL;
constexpr QSInt32 kMessageSize = 200, kButtonSize = 20;
constexpr QSInt16 kCautionIcon = 2;

// Pins a value to the 16-bit range instead of wrapping: 40000 becomes 32767, where a plain cast
// would give -25536.
QSInt16 Clamp16(QSInt32 v) { return (QSInt16)std::clamp<QSInt32>(v, -32768, 32767); }

// Meaningful while the bead's page is current. QVPageViewGetBeadRect swallows its errors and
// leaves an all-zero rectangle when measuring fails.
QSDevRect BeadRect(QVPageView pv, PDBead bead) {
  QSDevRect r{};
  QVPageViewGetBeadRect(pv, bead, &r);
  return r;
}

// Raises what reading the bead's thread raised.
std::string LabelText(QVPageView pv, PDBead bead) {
  // Both indices count from 0 and the label from 1, so article index 0 and bead index 2 read
  // "1-3".
  const QSInt32 article = PDDocGetThreadIndex(QVPageViewGetPDDoc(pv), PDBeadGetThread(bead));
  const QSInt32 index = PDBeadGetIndex(bead);
  char text[16] = "";
  (void)QVArticleBeadLabel(article + 1, index + 1, text, sizeof text);
  return text;
}

// Centred over the rectangle, its bottom on the rectangle's top.
QSDevRect LabelBox(QVPageView pv, const QSDevRect &r, const std::string &text) {
  QSInt32 w = 0, h = 0;
  QVPageViewMeasureText(pv, QVTextFontSystem, text.data(), (QSInt32)text.size(), &w, &h);
  // Two units of margin on each side. With a bead from 100 to 200 and text 36 wide, the box is 40
  // wide and runs from 130 to 170.
  const QSInt32 width = w + 4;
  const QSInt32 left = (r.right - r.left) / 2 + r.left - width / 2;
  return QSDevRect{Clamp16(left), Clamp16(r.top - h), Clamp16(left + width), r.top};
}

// A 9 by 9 box hanging under the bead's bottom edge near its right corner. A right edge of 200 and
// a bottom of 300 give 182 to 191 across and 300 to 309 down.
QSDevRect PlusBox(const QSDevRect &r) {
  return QSDevRect{Clamp16(r.right - 18), r.bottom, Clamp16(r.right - 9), Clamp16(r.bottom + 9)};
}

bool Contains(const QSDevRect &r, QSInt32 x, QSInt32 y) { return QVRectContainsPoint(x, y, &r) != 0; }

void FillWhite(QVPageView pv, const QSDevRect &r) {
  // The caller's colour is put back afterwards, so DrawPlusBox and DrawLabelBox can go on drawing
  // in it.
  QVColor current{};
  QVPageViewGetColor(pv, &current);
  QVPageViewSetColor(pv, &QVWhite);
  QVPageViewDrawRect(pv, &r);
  QVPageViewSetColor(pv, &current);
}

// Light text on a dark box: the text on white, then the box inverted.
void DrawLabelBox(QVPageView pv, const QSDevRect &box, const std::string &text) {
  FillWhite(pv, box);
  // Takes off the two units per side that LabelBox added, which leaves the text its measured
  // width.
  const QSDevRect inner{Clamp16(box.left + 2), box.top, Clamp16(box.right - 2), box.bottom};
  QVPageViewDrawTextBox(pv, QVTextFontSystem, text.data(), (QSInt32)text.size(), &inner);
  QVPageViewXorFillRect(pv, &box);
}

// Fills the box in the current colour, which callers set to black, then cuts two white bars one
// unit thick. For a box at 182, 300 they cross at 186, 304, the middle of its nine units.
void DrawPlusBox(QVPageView pv, const QSDevRect &p) {
  QVPageViewDrawRect(pv, &p);
  FillWhite(pv, QSDevRect{Clamp16(p.left + 4), Clamp16(p.top + 2), Clamp16(p.left + 5), Clamp16(p.bottom - 2)});
  FillWhite(pv, QSDevRect{Clamp16(p.left + 2), Clamp16(p.top + 4), Clamp16(p.right - 2), Clamp16(p.top + 5)});
}

// Gives -1 when the bead has no page or reading it raises, so callers can test the number without
// a frame of their own.
QSInt32 PageOf(QVPageView pv, PDBead bead) {
  QSInt32 n = -1;
  QVTryOptional([&] {
    PDPage page = PDBeadGetPage(bead, QVPageViewGetPDDoc(pv));
    if (!page) return;
    n = PDPageGetNumber(page);
    // The page from PDBeadGetPage has to be released here; the one EachBead takes from the page
    // view is not.
    PDPageRelease(page);
  });
  return n;
}

// Each valid bead of the current page, in the page's order; false from the
// procedure stops.
template <class Each>
void EachBead(QVPageView pv, Each &&each) {
  PDPage page = QVPageViewGetPage(pv);
  if (!page) return;
  const QSInt32 count = PDPageGetNumBeads(page);
  for (QSInt32 i = 0; i < count; i++) {
    PDBead b = PDPageGetBead(page, i);
    // Validity is tested first, so the procedure is not handed an invalid bead.
    if (PDBeadIsValid(b) && !each(b)) return;
  }
}

// Each visible page made current in turn; the current page comes back.
template <class Each>
void EachVisiblePage(QVPageView pv, Each &&each) {
  const QSInt32 current = QVPageViewGetPageNum(pv);
  // Restores the page on a raise as well. A negative current page means there was none to return
  // to.
  auto restore = QSScopeExit([&] {
    if (current >= 0 && QVPageViewGetPageNum(pv) != current) QVPageViewSetPageNum(pv, current);
  });
  const QSInt32 first = QVPageViewGetFirstVisiblePageNum(pv), last = QVPageViewGetLastVisiblePageNum(pv);
  for (QSInt32 p = std::max<QSInt32>(first, 0); p <= last; p++) {
    // A page between the first and the last visible one may itself be hidden.
    if (!QVPageViewIsPageVisible(pv, p)) continue;
    // One frame per page, so a page that fails does not keep the later ones from their turn.
    QVTryOptional([&] {
      if (QVPageViewGetPageNum(pv) != p) QVPageViewSetPageNum(pv, p);
      each();
    });
  }
}

bool IsSelected(ArticleTool *t, QVPageView pv, PDBead bead) {
  // The bead is compared last, since t->bead has a meaning only while beadSelected is set.
  return t && t->beadSelected && t->pageView == pv && PDBeadEqual(bead, t->bead);
}

// The beads of the current page drawn or invalidated, each in a frame of its
// own.
void DrawPage(QVPageView pv, bool draw, ArticleTool *t) {
  // The label text, the border and the plus box rely on black being current. The outer frame
  // catches a failing page, the inner one a single failing bead.
  QVPageViewSetColor(pv, &QVBlack);
  QVTryOptional([&] {
    EachBead(pv, [&](PDBead b) {
      QVTryOptional([&] {
        if (draw)
          DrawBead(pv, b, IsSelected(t, pv, b));
        else
          InvalidateDecorations(pv, b);
      });
      return true;
    });
  });
}

// The selection data is the tool itself, as passed by QVArticleSelectBead, so the callbacks here
// do not free it.
ArticleTool *ToolOf(void *data) { return static_cast<ArticleTool *>(data); }

QSAtom QSCALL ServerType(void) { return QSAtomFromString("Thread"); }

void QSCALL LosingSelection(QVDoc doc, void *data, QSBool) {
  ArticleTool *t = ToolOf(data);
  if (!t) return;
  // A loss that happens while t->selecting is set leaves adding mode running; any other loss ends
  // it.
  if (t->adding && !t->selecting) {
    EndAddingMode(t, doc);
    t->viewRemembered = 0;
  }
  // Cleared before the invalidation, so the repaint sees the bead as unselected and leaves out its
  // handles and plus box.
  t->beadSelected = 0;
  // A closing document may have no page view left.
  QVPageView pv = QVDocGetPageView(doc);
  if (!pv || pv != t->pageView) return;
  const QSInt32 page = PageOf(pv, t->bead);
  if (page < 0 || !QVPageViewIsPageVisible(pv, page)) return;
  const QSInt32 current = QVPageViewGetPageNum(pv);
  QVTryOptional([&] {
    if (current != page) QVPageViewSetPageNum(pv, page);
    // Just the handles and plus box need repainting, because the frame and label look the same for
    // an unselected bead.
    const QSDevRect r = BeadRect(pv, t->bead), plus = PlusBox(r);
    QVPageViewInvalidateRect(pv, &plus);
    QVPageViewInvalidateCornerHandles(pv, &r);
  });
  // Kept outside the frame above, so the page returns even if measuring raised, and in its own so
  // that a failed return goes no further.
  if (current >= 0 && QVPageViewGetPageNum(pv) != current) QVTryOptional([&] { QVPageViewSetPageNum(pv, current); });
}

void QSCALL Properties(QVDoc doc, void *data) {
  ArticleTool *t = ToolOf(data);
  if (!t) return;
  if (QSErrorCode code = QSTry([&] { QVDocGetArticleInfo(doc, PDBeadGetThread(t->bead)); }))
    QVDocReportError(doc, code, kContext);
}

std::string UIString(QSInt32 number, QSInt32 size) {
  std::string text((size_t)size, '\0');
  QVSysLoadString(number, text.data(), size);
  // Cuts the string at its first zero byte; strnlen stays within the buffer if there is none.
  text.resize(strnlen(text.c_str(), (size_t)size));
  return text;
}

// Every bead of the thread's ring, each once.
void InvalidateRing(QVPageView pv, PDThread thread) {
  const PDBead first = PDThreadGetFirstBead(thread);
  // The bead count bounds the walk, so a ring that does not lead back to its first bead still
  // ends.
  const QSInt32 limit = PDThreadGetNumBeads(thread);
  PDBead b = first;
  for (QSInt32 i = 0; i < limit && PDBeadIsValid(b); i++) {
    QVArticleInvalidateBead(pv, b);
    b = PDBeadGetNext(b);
    if (PDBeadEqual(b, first)) break;
  }
}

// Asks whether to delete the bead (answer 1) or the whole article (answer 2); other answers return
// 0 and change nothing. A return of 1 means that something was removed, even if a later step
// raised and was reported.
QSBool QSCALL Delete(QVDoc doc, void *data) {
  ArticleTool *t = ToolOf(data);
  if (!t || !t->beadSelected) return 0;
  const std::string message = UIString(kDeleteMessage, kMessageSize), bead = UIString(kDeleteBead, kButtonSize),
                    article = UIString(kDeleteArticle, kButtonSize), cancel = UIString(kCancel, kButtonSize);
  const QSInt16 answer = QVDocAlert(doc, kCautionIcon, message.c_str(), bead.c_str(), article.c_str(), cancel.c_str());
  if (answer != 1 && answer != 2) return 0;
  QVPageView pv = t->pageView;
  PDDoc pd = QVDocGetPDDoc(doc);
  bool deleted = false;
  const QSErrorCode code = QSTry([&] {
    // Fetched before the bead is destroyed, because the check for an empty article needs the
    // thread afterwards.
    const PDThread thread = PDBeadGetThread(t->bead);
    if (answer == 2) {
      const QSInt32 index = PDDocGetThreadIndex(pd, thread);
      if (index < 0) QSRaise(PDErrBadThread);
      // Invalidation comes before removal, while the beads can still be measured and their labels
      // made.
      InvalidateRing(pv, thread);
      // Removing an article moves the later ones down, so a label "3-1" becomes "2-1" once article
      // 2 goes. The labels on the visible pages must be repainted.
      QVArticleInvalidateAllBeads(pv, 1);
      PDDocRemoveThread(pd, index);
      deleted = true;
      return;
    }
    QVArticleInvalidateBead(pv, t->bead);
    QVArticleInvalidateAllBeads(pv, 1);
    PDBeadDestroy(t->bead);
    // Set as soon as the bead is gone: an error while removing the emptied article must not report
    // the deletion as not done.
    deleted = true;
    // The article's only bead: the article goes too.
    if (!PDBeadIsValid(PDThreadGetFirstBead(thread))) {
      const QSInt32 index = PDDocGetThreadIndex(pd, thread);
      if (index >= 0) PDDocRemoveThread(pd, index);
    }
  });
  if (code) QVDocReportError(doc, code, kContext);
  if (!deleted) return 0;
  EndAddingMode(t, doc);
  t->beadSelected = 0;
  return 1;
}

// Callbacks not set here stay null. The record is static because registration passes its address.
QVSelectionServerRec gServer = [] {
  QVSelectionServerRec s{};
  s.size = sizeof s;
  s.GetType = ServerType;
  s.LosingSelection = LosingSelection;
  s.Properties = Properties;
  s.Delete = Delete;
  return s;
}();

}  // namespace

void EndAddingMode(ArticleTool *t, QVDoc doc) {
  // Read before the flag is cleared, so the status is updated only on leaving mode 1, and after
  // the new value is in place.
  const bool was = t->adding == 1;
  t->adding = 0;
  if (was && doc) QVDocUpdateStatus(doc, kStatusTag);
}

// The bead's page must be current and the colour set by the caller. The border and label are drawn
// for either state, then the handles and plus box for a selected bead.
void DrawBead(QVPageView pv, PDBead bead, bool selected) {
  const QSDevRect r = BeadRect(pv, bead);
  QVPageViewDrawRectBorder(pv, &r, 1, nullptr, 0);
  const std::string text = LabelText(pv, bead);
  DrawLabelBox(pv, LabelBox(pv, r, text), text);
  if (!selected) return;
  QVPageViewDrawCornerHandles(pv, &r);
  DrawPlusBox(pv, PlusBox(r));
}

void DrawLabel(QVPageView pv, PDBead bead) {
  const QSDevRect r = BeadRect(pv, bead);
  const std::string text = LabelText(pv, bead);
  DrawLabelBox(pv, LabelBox(pv, r, text), text);
}

// Covers the handles and plus box even for an unselected bead, so one call serves before and after
// a selection change.
void InvalidateDecorations(QVPageView pv, PDBead bead) {
  const QSDevRect r = BeadRect(pv, bead), plus = PlusBox(r);
  // The label needs the bead's thread, which may fail to read; the frame lets the remaining parts
  // be invalidated anyway.
  QVTryOptional([&] {
    const QSDevRect label = LabelBox(pv, r, LabelText(pv, bead));
    QVPageViewInvalidateRect(pv, &label);
  });
  QVPageViewInvalidateRect(pv, &plus);
  QVPageViewInvalidateCornerHandles(pv, &r);
  // Grown by one unit on each side, so edges at 100 and 200 become 99 and 201.
  const QSDevRect around{Clamp16(r.left - 1), Clamp16(r.top - 1), Clamp16(r.right + 1), Clamp16(r.bottom + 1)};
  QVPageViewInvalidateRectFrame(pv, &around, 2);
}

void DrawAllBeads(QVPageView pv, ArticleTool *t) {
  EachVisiblePage(pv, [&] { DrawPage(pv, true, t); });
}

void RegisterSelectionServer() { QVDocRegisterSelectionServer(&gServer); }

}  // namespace qvarticle

using namespace qvarticle;

QSInt32 QVArticleBeadLabel(QSInt32 articleNumber, QSInt32 beadNumber, char *buffer, QSInt32 size) {
  // The size includes the terminating zero. Numbers above 999 show as 999, so article 1200, bead 5
  // gives "999-5"; a buffer of 4 takes "999" and the return value is 3.
  if (!buffer || size <= 0) return 0;
  auto number = [](QSInt32 n) { return n > 999 ? std::string("999") : std::to_string(n); };
  const std::string text = number(articleNumber) + "-" + number(beadNumber);
  const size_t n = std::min(text.size(), (size_t)size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return (QSInt32)n;
}

// A non-null drawFlag draws and a null one invalidates. Just the current page is handled, and
// nothing happens unless the article tool is active.
void QSCALL QVArticleDrawBeads(QVPageView pv, QSDevRect *, void *drawFlag) {
  if (!pv) return;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  QVTool active = QVAppGetActiveTool();
  // The tool's type is checked before Of turns it into an ArticleTool.
  if (!doc || QVDocIsExternal(doc) || !IsArticleTool(active)) return;
  DrawPage(pv, drawFlag != nullptr, Of(active));
}

void QVArticleInvalidateBead(QVPageView pv, PDBead bead) {
  if (!pv) return;
  const QSInt32 current = QVPageViewGetPageNum(pv);
  QSInt32 page = PageOf(pv, bead);
  // A bead whose page cannot be found is taken to lie on the current page.
  if (page < 0) page = current;
  if (page < 0 || !QVPageViewIsPageVisible(pv, page)) return;
  QVTryOptional([&] {
    if (page != current) QVPageViewSetPageNum(pv, page);
    InvalidateDecorations(pv, bead);
  });
  if (current >= 0 && QVPageViewGetPageNum(pv) != current) QVTryOptional([&] { QVPageViewSetPageNum(pv, current); });
}

// With labelsOnly the frames stay untouched, which is enough when a deletion merely renumbers
// beads.
void QVArticleInvalidateAllBeads(QVPageView pv, QSBool labelsOnly) {
  if (!pv) return;
  EachVisiblePage(pv, [&] {
    EachBead(pv, [&](PDBead b) {
      QVTryOptional([&] {
        if (!labelsOnly) {
          InvalidateDecorations(pv, b);
          return;
        }
        const QSDevRect label = LabelBox(pv, BeadRect(pv, b), LabelText(pv, b));
        QVPageViewInvalidateRect(pv, &label);
      });
      return true;
    });
  });
}

// The selected bead has priority: its plus box, then its label, then its corners and inside. Other
// beads follow in page order. A label hit ends the search, while an inside hit lets it go on, so a
// later bead's label, or the last of several overlapping beads, wins. The bead is written only on
// a hit, and an error counts as no hit.
QSInt32 QVArticleHitTest(QVPageView pv, QSInt32 x, QSInt32 y, PDBead *bead, QVTool tool) {
  QSInt32 code = QVArticleHitNone;
  PDBead found = LymObjGetNull();
  const QSErrorCode err = QSTry([&] {
    if (!pv || !QVPageViewGetPage(pv)) return;
    ArticleTool *t = tool ? Of(tool) : nullptr;
    // The selected bead counts only while its own page is current, as its rectangle would
    // otherwise be measured against the wrong page.
    if (t && t->beadSelected && t->pageView == pv && PageOf(pv, t->bead) == QVPageViewGetPageNum(pv)) {
      const QSDevRect r = BeadRect(pv, t->bead);
      if (Contains(PlusBox(r), x, y))
        code = QVArticleHitPlusBox;
      else if (Contains(LabelBox(pv, r, LabelText(pv, t->bead)), x, y))
        code = QVArticleHitSelectedLabel;
      else if (Contains(r, x, y)) {
        const QSInt32 corner = QVRectHitCornerHandle(&r, x, y);
        // A nonzero corner number is returned directly as the hit code.
        code = corner ? corner : QVArticleHitSelected;
      }
      if (code) {
        found = t->bead;
        return;
      }
    }
    EachBead(pv, [&](PDBead b) {
      const QSDevRect r = BeadRect(pv, b);
      bool onLabel = false;
      // A bead whose label cannot be made has none to hit.
      QVTryOptional([&] { onLabel = Contains(LabelBox(pv, r, LabelText(pv, b)), x, y); });
      if (onLabel) {
        code = QVArticleHitOtherLabel;
        found = b;
        return false;
      }
      if (Contains(r, x, y)) {
        code = QVArticleHitOther;
        found = b;
      }
      return true;
    });
  });
  if (err) return QVArticleHitNone;
  if (bead && code) *bead = found;
  return code;
}

void QVArticleSelectBead(QVTool tool, QVDoc doc, PDBead bead) {
  if (!tool || !doc) return;
  ArticleTool *t = Of(tool);
  (void)QVDocSetSelection(doc, QSAtomFromString("Thread"), t, 1);
  // Set after QVDocSetSelection, because a LosingSelection call for the former bead needs the old
  // t->bead to repaint it and clears beadSelected.
  t->bead = bead;
  t->beadSelected = 1;
  QVPageView pv = QVDocGetPageView(doc);
  t->pageView = pv;
  QSInt32 pageNum = -1;
  const QSErrorCode code = QSTry([&] {
    PDDoc pd = QVDocGetPDDoc(doc);
    t->articleIndex = PDDocGetThreadIndex(pd, PDBeadGetThread(bead));
    t->beadIndex = PDBeadGetIndex(bead);
    PDPage page = PDBeadGetPage(bead, pd);
    // A bead without a page, or a document without a page view, is handled as a failure, so the
    // code after the frame can rely on both.
    if (!page) QSRaise(QSErrFailed);
    pageNum = PDPageGetNumber(page);
    PDPageRelease(page);
    if (!pv) QSRaise(QSErrFailed);
  });
  if (code) {
    QVDocReportError(doc, code, kContext);
    // Undoes the state set above, so a bead that could not be read does not stay marked as
    // selected.
    EndAddingMode(t, doc);
    t->beadSelected = 0;
    return;
  }
  // On another page the view goes there and nothing is drawn directly; on the current page the
  // selected look is painted at once.
  if (pageNum != QVPageViewGetPageNum(pv)) {
    if (QSErrorCode err = QSTry([&] { QVPageViewGoTo(pv, pageNum); })) QVDocReportError(doc, err, kContext);
    return;
  }
  QVPageViewSetColor(pv, &QVBlack);
  QVTryOptional([&] { DrawBead(pv, bead, true); });
}
