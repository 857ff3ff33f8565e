// "QVExternalView": the root view of a document shown inside another
// program's window, a tool bar band and the document view.
#include <new>

#include "doc_priv.h"
#include "pd_catalog.h"
#include "qs_error.h"
#include "qv_sys.h"
#include "qv_text_edit.h"
#include "qv_toolbar.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

// Taken from the width for a side band and from the height for a top or bottom one.
constexpr QSInt32 kBand = 29;
constexpr QSInt32 kExtraButtonIcon = 44;

const QVExternalButtonProcs *gButtonProcs;

// Reads one entry of the registered table. The table states its own size, and an entry counts as
// present only when its last byte lies inside that size, so a shorter table gives nullptr here and
// callers must test each result.
template <class F>
F ButtonProc(F QVExternalButtonProcs::*field) {
  const QVExternalButtonProcs *p = gButtonProcs;
  if (!p || p->size < (QSUns32)((char *)&(p->*field) - (char *)p) + sizeof(F)) return nullptr;
  return p->*field;
}

struct External {
  QVView docView = nullptr;
  QVView toolBar = nullptr;
  QVDoc doc = nullptr;
  QVAttrValue owner = 0;
  QVToolButton button = nullptr;
  QVToolButtonExecProc proc = nullptr;
  void *clientData = nullptr;
};

External *ExternalOf(QVView view) { return static_cast<External *>(QVViewGetClientData(view)); }

// Both children are optional: their pointers start null and DidResize tests them, so the view also
// works with one or neither.
void *QSCALL Create(QVView view, void *doc) {
  auto *e = new External;
  e->doc = static_cast<QVDoc>(doc);
  QVTryOptional([&] { e->docView = QVViewNewByClassName("QVDocView", doc, nullptr, view); });
  QVToolBarViewArgs args{QVAppGetToolBar(), e->doc, 1};
  QVTryOptional([&] { e->toolBar = QVViewNewByClassName("QVToolBarView", &args, nullptr, view); });
  return e;
}

void QSCALL Destroy(QVView view) {
  External *e = ExternalOf(view);
  // The button was made through the table, so it is destroyed through it too. An error there is
  // ignored so that the record is still deleted.
  if (e->button)
    if (auto destroy = ButtonProc(&QVExternalButtonProcs::Destroy)) QSTryIgnore([&] { destroy(e->button); });
  delete e;
}

void QSCALL DidResize(QVView view, QSInt32, QSInt32) {
  External *e = ExternalOf(view);
  QVLongRect bounds;
  QVViewGetLocalBounds(view, &bounds);
  if (!e->toolBar) {
    if (e->docView) QVViewSetBounds(e->docView, &bounds);
    return;
  }
  bool hidden = false;
  if (e->doc) {
    hidden = QVDocViewerPref(e->doc, "HideToolbar");
    // Full screen is asked for only when the preference has not already hidden the bar.
    if (!hidden && e->doc->pdDoc) QVTryOptional([&] { hidden = PDDocGetFullScreen(e->doc->pdDoc); });
  }
  QVLongRect bar, rest;
  QVExternalViewLayout(&bounds, (QSInt32)QVViewGetAttribute(e->toolBar, QVToolBarAttrEdge), hidden, &bar, &rest);
  QVViewSetBounds(e->toolBar, &bar);
  if (e->docView) QVViewSetBounds(e->docView, &rest);
}

// Sends procedure and client data together, so the two attributes may arrive in either order.
// Until the button exists the values just wait in the record.
void UpdateButton(External *e) {
  if (!e->button) return;
  if (auto set = ButtonProc(&QVExternalButtonProcs::SetExecuteProc)) set(e->button, e->proc, e->clientData);
}

void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  External *e = ExternalOf(view);
  switch (attribute) {
    case QVExternalAttrButtonProc: {
      e->proc = reinterpret_cast<QVToolButtonExecProc>(value);
      auto make = ButtonProc(&QVExternalButtonProcs::New);
      // The button is made once, on the first procedure set while a tool bar exists; later ones
      // only replace its procedure.
      if (e->toolBar && !e->button && make) {
        e->button = make(0, QVSysCallGetStandardIcon(kExtraButtonIcon), nullptr, nullptr);
        if (e->button) {
          if (auto flags = ButtonProc(&QVExternalButtonProcs::SetFlags)) flags(e->button, QVToolBarShowSmall);
          // This pair is a local whose address travels as the attribute value, so it is valid only
          // during the call.
          QVToolBarViewButton pair{-1, e->button};
          QVViewSetAttribute(e->toolBar, QVToolBarAttrAddButton, reinterpret_cast<QVAttrValue>(&pair));
        }
      }
      UpdateButton(e);
      break;
    }
    case QVExternalAttrButtonData:
      e->clientData = reinterpret_cast<void *>(value);
      UpdateButton(e);
      break;
    case QVViewAttrDoc: e->doc = reinterpret_cast<QVDoc>(value); break;
    case QVViewAttrWindowUI:
      e->owner = value;
      // Leads back to DidResize through QVViewResize, which places both children again.
      QVViewUpdateLayout(view);
      QVViewInvalidate(view);
      break;
    default: break;
  }
}

QVAttrValue QSCALL GetAttribute(QVView view, QSInt32 attribute) {
  External *e = ExternalOf(view);
  if (attribute == QVViewAttrDoc) return reinterpret_cast<QVAttrValue>(e->doc);
  if (attribute == QVViewAttrWindowUI) return e->owner;
  return 0;
}

const QVViewClass gClass = [] {
  QVViewClass c{};
  c.name = "QVExternalView";
  c.Create = Create;
  c.Destroy = Destroy;
  c.SetAttribute = SetAttribute;
  c.GetAttribute = GetAttribute;
  c.DidResize = DidResize;
  return c;
}();

}  // namespace

void QVExternalViewRegisterClass(void) { QVViewRegisterClass(&gClass); }
// Keeps the pointer, not a copy, so the table must stay alive while views use it. Null makes
// ButtonProc answer nullptr for each entry.
void QVExternalViewSetButtonProcs(const QVExternalButtonProcs *procs) { gButtonProcs = procs; }

void QVExternalViewLayout(const QVLongRect *bounds, QSInt32 side, QSBool hidden, QVLongRect *toolBar,
                          QVLongRect *docView) {
  if (!bounds || !toolBar || !docView) return;
  // Works on copies and writes the results last, so an output may be the same rectangle as bounds.
  QVLongRect bar = *bounds, rest = *bounds;
  if (hidden) {
    bar = {0, 0, 0, 0};
  } else {
    // With bounds 0 to 800 across, side 1 gives the bar 771 to 800 and the document 0 to 771.
    // Unlisted sides put the band on top.
    switch (side) {
      case 1: bar.left = rest.right = bounds->right - kBand; break;
      case 2: bar.right = rest.left = bounds->left + kBand; break;
      case 3: bar.top = rest.bottom = bounds->bottom - kBand; break;
      default: bar.bottom = rest.top = bounds->top + kBand; break;
    }
  }
  *toolBar = bar;
  *docView = rest;
}
