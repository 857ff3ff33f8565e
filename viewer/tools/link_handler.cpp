// The Link annotation handler: the border and highlight of a link, following
// it on release, and, under the Link tool or in its open properties
// dialog, selecting, moving and resizing it.
#include <algorithm>

#include "pd_action.h"
#include "pd_annot.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qv_annot_layer.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_link_handlers.h"
#include "qv_pageview.h"
#include "qv_pageview_track.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "qv_try.h"

namespace {

constexpr QSInt32 kLinkCursor = 1100, kCursorDiagonal = 1204, kCursorAntiDiagonal = 1205;

// Shared by drawing, clicking and cursor handling. Selected and Editing test dialogOpen before
// they compare annot, because annot means nothing while no dialog is open.
struct EditState {
  bool dialogOpen = false;
  LymObj annot{};
};
EditState gEdit;

bool Same(LymObj a, LymObj b) { return a.head == b.head && a.id == b.id; }

// flags starts at 0, so a link whose flags cannot be read counts as visible.
bool Invisible(LymObj annot) {
  QSUns32 flags = 0;
  QVTryOptional([&] { flags = PDAnnotGetFlags(annot); });
  return (flags & 1u) != 0;
}

bool Selected(QVDoc doc, LymObj annot) {
  return QVDocIsAnnotSelected(doc, annot) || (gEdit.dialogOpen && Same(gEdit.annot, annot));
}

// Requires edit permission. While the dialog is open, only its own link is being edited, even
// under the Link tool; otherwise the active tool puts every link in editing.
bool Editing(QVDoc doc, LymObj annot) {
  if (!QVDocHasPermission(doc, PDPermEdit)) return false;
  return gEdit.dialogOpen ? Same(gEdit.annot, annot) : QVLinkToolIsActive() != 0;
}

bool ToolUsable(QVDoc doc) { return QVLinkToolIsActive() && !QVDocIsExternal(doc); }

// Right and bottom are excluded: with left 10 and right 20, x = 10 is inside and x = 20 is not.
bool Inside(const QSDevRect &r, QSInt32 x, QSInt32 y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void Inset(QSDevRect *r, QSInt32 by) {
  r->left = (QSInt16)(r->left + by);
  r->top = (QSInt16)(r->top + by);
  r->right = (QSInt16)(r->right - by);
  r->bottom = (QSInt16)(r->bottom - by);
}

QSBool QSCALL PtIn(QVAnnotHandler, QVPageView pv, LymObj annot, QSInt32 x, QSInt32 y) {
  QSDevRect r;
  return QVPageViewGetAnnotVisibleRect(pv, annot, &r) && Inside(r, x, y);
}

void QSCALL Invalidate(QVAnnotHandler, LymObj annot, QVPageView pv) {
  if (QVPageViewFindAnnotPageVisible(pv, annot) < 0) return;
  QSDevRect r;
  QVPageViewGetAnnotRect(pv, annot, &r);
  QVPageViewInvalidateRect(pv, &r);
}

// The order of the tests matters: selection and the Link tool come before the invisible flag, so
// hidden links still show while they can be edited.
void QSCALL Draw(QVAnnotHandler, LymObj annot, QVPageView pv) {
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (Selected(doc, annot))
    QVLinkDrawAnnot(annot, pv, QVLinkDrawSelected);
  else if (QVLinkToolIsActive() && !QVDocIsExternal(doc))
    QVLinkDrawAnnot(annot, pv, QVLinkDrawEditing);
  else if (!Invisible(annot))
    QVLinkDrawAnnot(annot, pv, QVLinkDrawNormal);
}

void Perform(QVDoc doc, LymObj annot) {
  QVTryOptional([&] { QVDocPerformAction(doc, PDLinkAnnotGetAction(annot)); });
}

// Returns 1 when the click is used up. Only an invisible link that is not being edited gives 0.
QSBool QSCALL DoClick(QVAnnotHandler h, LymObj annot, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32, QSInt32 clicks) {
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (Editing(doc, annot)) {
    // Reached when the dialog is open without a usable Link tool: the click is swallowed, and the
    // link is neither followed nor moved.
    if (!ToolUsable(doc)) return 1;
    if (!Selected(doc, annot)) {
      if (QVDocIsEditable(doc)) {
        (void)QVDocSelectAnnot(doc, annot);
        // Shows the corner handles before the tracking below takes over the mouse.
        QVPageViewDrawNow(pv);
      }
      if (!Selected(doc, annot)) return 1;
    }
    if (clicks > 1) {
      (void)QVAnnotHandlerDoProperties(h, annot, doc);
      return 1;
    }
    QSDevRect r, out;
    QVPageViewGetAnnotRect(pv, annot, &r);
    const QSInt32 corner = QVRectHitCornerHandle(&r, x, y);
    // out starts equal to r, so a click without a drag compares equal below and leaves the
    // annotation's rectangle unwritten.
    out = r;
    QVPageViewTrackRect(pv, (QSInt16)x, (QSInt16)y, &r, &out, corner, nullptr);
    if (out.left != r.left || out.top != r.top || out.right != r.right || out.bottom != r.bottom)
      QVPageViewSetAnnotRectFromDevice(pv, annot, &out);
    return 1;
  }
  if (Invisible(annot)) return 0;
  // inside starts true so that a button released before the first pass still follows the link; lit
  // starts false so that the first pass inside turns the highlight on.
  bool inside = true, lit = false;
  while (QVSysMouseIsStillDown()) {
    QSInt16 mx = 0, my = 0;
    QVPageViewGetMouseAutoScroll(pv, &mx, &my);
    QSDevRect r;
    // Read again on each pass, since auto-scrolling can move the link under the pointer.
    inside = QVPageViewGetAnnotVisibleRect(pv, annot, &r) && Inside(r, mx, my);
    // Draws only on a change, because inverting twice cancels itself: the passes in, in, out give
    // one highlight on and one off.
    if (inside != lit) {
      QVLinkDrawAnnot(annot, pv, inside ? QVLinkDrawHighlightOn : QVLinkDrawHighlightOff);
      lit = inside;
    }
  }
  // Removed before the action runs, while the view still shows the link where it was inverted.
  if (lit) QVLinkDrawAnnot(annot, pv, QVLinkDrawHighlightOff);
  if (inside) Perform(doc, annot);
  return 1;
}

QSBool QSCALL AdjustCursor(QVAnnotHandler, LymObj annot, QVPageView pv, QSInt32 x, QSInt32 y) {
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (Editing(doc, annot)) {
    if (!ToolUsable(doc)) return 1;
    if (Selected(doc, annot)) {
      QSDevRect r;
      QVPageViewGetAnnotRect(pv, annot, &r);
      const QSInt32 corner = QVRectHitCornerHandle(&r, x, y);
      QVSysSetCursorByKind(corner == 0 ? 0 : corner == 1 || corner == 3 ? kCursorDiagonal : kCursorAntiDiagonal, 0);
    } else if (QVDocIsEditable(doc)) {
      QVSysSetCursorByKind(0, 0);
    }
    QVAppSetStatusTextById(-1);
    return 1;
  }
  if (Invisible(annot)) return 0;
  // The target's objects are read before a click.
  QVTryOptional([&] {
    LymObj action = PDLinkAnnotGetAction(annot);
    if (PDActionIsValid(action)) PDActionPrefetch(action);
  });
  QVSysSetCursorByKind(kLinkCursor, 0);
  QVAppSetStatusTextById(-1);
  return 1;
}

QSAtom QSCALL GetType(QVAnnotHandler) { return (QSAtom)QSAtom_Link; }
// 1.0 in 16.16 fixed point.
QSFixed QSCALL GetLayer(QVAnnotHandler, LymObj) { return 0x10000; }

// The single handler record, allocated at the first registration and kept until
// QVAnnotReleaseLinkHandler.
QVAnnotHandler gLink;

}  // namespace

// Reads all of the link's attributes first, then draws by mode, so a failed read never leaves a
// half-drawn link.
void QVLinkDrawAnnot(LymObj annot, QVPageView pv, QSInt32 mode) {
  QSDevRect r{};
  QSAtom highlight = (QSAtom)QSAtom_I;
  PDLinkAnnotBorder border{};
  QVColor color{};
  color.space = QVColorRGB;
  const QSErrorCode code = QSTry([&] {
    QVPageViewGetAnnotRect(pv, annot, &r);
    highlight = PDLinkAnnotGetHighlightMode(annot);
    PDLinkAnnotGetBorder(annot, &border);
    QVColor c{};
    if (PDAnnotGetColor(annot, &c)) color = c;
  });
  // One failed read drops all the attributes for defaults, but r is kept, so a rectangle already
  // read still places the drawing.
  if (code) {
    highlight = (QSAtom)QSAtom_I;
    border = PDLinkAnnotBorder{};
    color = QVColor{};
    color.space = QVColorRGB;
  }
  const QSInt32 width = std::clamp<QSInt32>(border.width, -1, 1000);
  // Keeps the count within dashArray, whatever length the annotation reported.
  const QSInt32 dashes = std::clamp<QSInt32>(border.dashArrayLen, 0, PDLinkAnnotMaxDashes);
  switch (mode) {
    case QVLinkDrawNormal:
    case QVLinkDrawEditing:
    case QVLinkDrawSelected: {
      QSInt32 w = width;
      const QSFixed *dash = dashes ? border.dashArray : nullptr;
      QSInt32 count = dashes;
      // A link without a border would be invisible to someone editing it. With width 0, normal
      // mode draws nothing, while the editing modes draw a solid frame of width 1 in the default
      // colour.
      if (mode != QVLinkDrawNormal && w <= 0) {
        w = 1;
        color = QVColor{};
        color.space = QVColorRGB;
        dash = nullptr;
        count = 0;
      }
      if (w <= 0) return;
      QVColor old{};
      QVPageViewGetColor(pv, &old);
      QVPageViewSetColor(pv, &color);
      auto restore = QSScopeExit([&] { QVPageViewSetColor(pv, &old); });
      QVTryOptional([&] { QVPageViewDrawRectBorder(pv, &r, w, dash, count); });
      if (mode == QVLinkDrawSelected) QVPageViewDrawCornerHandles(pv, &r);
      return;
    }
    case QVLinkDrawHighlightOn:
    case QVLinkDrawHighlightOff:
      // Inversion undoes itself, so on and off run the same code here and in the outline case.
      if (highlight == (QSAtom)QSAtom_I) {
        QVPageViewInvertRect(pv, &r, 0);
      } else if (highlight == QSAtomFromString("O")) {
        QSDevRect ring = r;
        // One outline per unit of border width, each 1 further in: width 3 on a rectangle from 0
        // to 20 inverts 0..20, 1..19 and 2..18. Width 0 still gets one.
        for (QSInt32 i = 0; i < std::max<QSInt32>(width, 1); i++) {
          QVPageViewInvertRectOutline(pv, &ring);
          Inset(&ring, 1);
        }
      } else if (highlight == QSAtomFromString("P")) {
        QSDevRect inner = r;
        // The effect stays inside the border; a negative width insets by nothing.
        Inset(&inner, std::max<QSInt32>(width, 0));
        QVPageViewDrawInsetRect(pv, &inner, mode == QVLinkDrawHighlightOn);
      }
      return;
    default: return;
  }
}

QSBool QVLinkIsDialogOpen(void) { return gEdit.dialogOpen; }
LymObj QVLinkGetEditedAnnot(void) { return gEdit.annot; }
void QVLinkSetEditState(QSBool dialogOpen, LymObj annot) {
  gEdit.dialogOpen = dialogOpen != 0;
  // Closing clears the link whatever the caller passed.
  gEdit.annot = dialogOpen ? annot : LymObjGetNull();
}

void QVAnnotReleaseLinkHandler(void) {
  QSMemFree(gLink);
  gLink = nullptr;
}

void QVAnnotRegisterLinkHandler(void) {
  // A repeated call reuses the record. Zeroed memory leaves the procedures not set below null.
  if (!gLink) gLink = static_cast<QVAnnotHandler>(QSMemCalloc(1, sizeof(QVAnnotHandlerRec)));
  QVAnnotHandler h = gLink;
  if (!h) QSRaiseNoReturn(QSErrNoMemory);
  h->size = sizeof *h;
  h->DoClick = DoClick;
  h->AdjustCursor = AdjustCursor;
  h->PtInAnnotViewBBox = PtIn;
  h->GetAnnotViewBBox = QVAnnotGenericGetBBox;
  h->NotifyAnnotRemovedFromSelection = Invalidate;
  h->NotifyAnnotAddedToSelection = Invalidate;
  h->DrawAnnot = Draw;
  h->GetType = GetType;
  h->Destroy = QVAnnotGenericDestroy;
  h->DoProperties = QVLinkDoProperties;
  h->GetLayer = GetLayer;
  // Starts with no dialog open, dropping any link kept from an earlier registration.
  gEdit = EditState{};
  QVAppRegisterAnnotHandler(h);
}
