// The handler of annotations whose subtype has none of its own: the
// normal appearance, or a help-mark placeholder 32 pixels square at the
// top-left corner; a click selects, a double or triple click names the
// subtype in a note. Invisible annotations are left alone.
#include "qv_link_handlers.h"

#include <string>

#include "pd_annot.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qv_annot_layer.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_pageview.h"
#include "qv_pageview_track.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"

namespace {

constexpr QSInt32 kPlaceholder = 32;
constexpr QSInt32 kStrNoHandler = QV_STR_NO_ANNOT_HANDLER;

// flags starts at 0, so an annotation whose flags could not be read counts as visible. The lowest
// bit is the PDF Invisible flag.
bool Invisible(LymObj annot) {
  QSUns32 flags = 0;
  QVTryOptional([&] { flags = PDAnnotGetFlags(annot); });
  return (flags & 1u) != 0;
}

void QSCALL GetBBox(QVAnnotHandler, QVPageView pv, LymObj annot, QSDevRect *rect) {
  if (!rect) return;
  *rect = QSDevRect{0, 0, 0, 0};
  // The rectangle has already been zeroed, so an invisible annotation takes up no area.
  if (Invisible(annot)) return;
  QSFixedRect r{};
  PDAnnotGetRect(annot, &r);
  QVPageViewRectToDevice(pv, &r, rect);
  // Only the right and bottom edges are replaced: the placeholder stays at the annotation's
  // top-left and keeps its size in device pixels at any zoom.
  if (!PDAnnotHasAppearance(annot)) {
    rect->right = (QSInt16)(rect->left + kPlaceholder);
    rect->bottom = (QSInt16)(rect->top + kPlaceholder);
  }
}

void QSCALL Draw(QVAnnotHandler, LymObj annot, QVPageView pv) {
  if (Invisible(annot)) return;
  QSDevRect r;
  QVPageViewGetAnnotRect(pv, annot, &r);
  // An appearance that exists but cannot be fetched draws nothing; the placeholder is kept for
  // annotations that have none.
  if (PDAnnotHasAppearance(annot)) {
    LymObj form = LymObjGetNull();
    if (PDAnnotGetAppearance(annot, &form)) QVPageViewDrawLymObj(pv, form, &r);
    return;
  }
  // The styled rectangle is given with the page view's offsets added, and the sums are made in 32
  // bits because device coordinates are 16-bit.
  const QSInt32 px = QVPageViewGetPageX(pv), py = QVPageViewGetPageY(pv);
  const QVLongRect view{r.left + px, r.top + py, r.right + px, r.bottom + py};
  QVPageViewDrawRectStyled(pv, QVRectStyleHelp, &view, QVDocIsAnnotSelected(QVPageViewGetQVDoc(pv), annot));
}

// Returns 0 just for invisible annotations. In a document that cannot be edited the click still
// returns 1, although nothing is selected or shown.
QSBool QSCALL DoClick(QVAnnotHandler h, LymObj annot, QVPageView pv, QSInt32, QSInt32, QSInt32, QSInt32 clicks) {
  if (Invisible(annot)) return 0;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (!QVDocIsEditable(doc)) return 1;
  if (clicks == 1) {
    // A click on an annotation already selected leaves the selection as it is.
    if (!QVDocIsAnnotSelected(doc, annot)) (void)QVDocSelectAnnot(doc, annot);
  } else if (clicks == 2 || clicks == 3) {
    (void)QVAnnotHandlerDoProperties(h, annot, doc);
  }
  return 1;
}

QSBool QSCALL AdjustCursor(QVAnnotHandler, LymObj annot, QVPageView, QSInt32, QSInt32) {
  // Returning before the cursor and status text are touched leaves both as they were.
  if (Invisible(annot)) return 0;
  QVSysSetCursorByKind(0, 1);
  QVAppSetStatusTextById(-1);
  return 1;
}

// Serves both selection notices: Draw passes the selected state to the placeholder's style, so
// gaining or losing the selection needs a repaint.
void QSCALL Invalidate(QVAnnotHandler, LymObj annot, QVPageView pv) {
  QSDevRect r;
  QVPageViewGetAnnotRect(pv, annot, &r);
  QVPageViewInvalidateRect(pv, &r);
}

QSInt16 QSCALL DoProperties(QVAnnotHandler, LymObj annot, QVDoc doc) {
  if (Invisible(annot)) return 0;
  char format[256] = "";
  // The buffer starts as an empty string, so it holds valid text even if the load writes nothing.
  QVSysLoadString(kStrNoHandler, format, sizeof format);
  const QSAtom subtype = PDAnnotGetSubtype(annot);
  // 0xFFFF is handled before the lookup and gives an empty name, as does a null string from it.
  const char *name = subtype == (QSAtom)0xFFFF ? "" : QSAtomGetString(subtype);
  // The subtype comes from the file: put in as text, never as a format.
  std::string message = format;
  // Replaces the first %s alone; a string without one is shown unchanged.
  const size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, name ? name : "");
  (void)QVDocAlertNote(doc, message.c_str());
  return 1;
}

QSAtom QSCALL GetType(QVAnnotHandler) { return (QSAtom)QSAtom_Unknown; }

// Made once and kept for the program's life (a later start-up registers
// the same record again).
QVAnnotHandler gUnknown;

}  // namespace

// Unlike GetBBox above, this makes no exception for invisible annotations and never substitutes
// the placeholder size.
void QSCALL QVAnnotGenericGetBBox(QVAnnotHandler, QVPageView pv, LymObj annot, QSDevRect *rect) {
  if (!rect) return;
  QSFixedRect r{};
  PDAnnotGetRect(annot, &r);
  QVPageViewRectToDevice(pv, &r, rect);
}

void QSCALL QVAnnotGenericDestroy(QVAnnotHandler h) { QSMemFree(h); }

// Clearing the pointer lets a later registration allocate a new record. Anything still holding the
// old handler must not use it after this call.
void QVAnnotReleaseDefaultHandler(void) {
  QSMemFree(gUnknown);
  gUnknown = nullptr;
}

void QVAnnotRegisterDefaultHandler(void) {
  // The zeroed allocation leaves the callbacks not assigned below null. An existing record is
  // reused and its fields are written again.
  if (!gUnknown) gUnknown = static_cast<QVAnnotHandler>(QSMemCalloc(1, sizeof(QVAnnotHandlerRec)));
  QVAnnotHandler h = gUnknown;
  // Raises before any field is written, so nothing is registered when memory runs out.
  if (!h) QSRaiseNoReturn(QSErrNoMemory);
  h->size = sizeof *h;
  h->DoClick = DoClick;
  h->AdjustCursor = AdjustCursor;
  h->GetAnnotViewBBox = GetBBox;
  h->NotifyAnnotRemovedFromSelection = Invalidate;
  h->NotifyAnnotAddedToSelection = Invalidate;
  h->DrawAnnot = Draw;
  h->GetType = GetType;
  h->Destroy = QVAnnotGenericDestroy;
  h->DoProperties = DoProperties;
  QVAppRegisterAnnotHandler(h);
}
