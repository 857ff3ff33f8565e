// The Link tool: links of every page are shown for editing, a drag on empty
// page area draws a new link and opens its properties, with the look and
// action type of the last link made.
#include <cstdlib>

#include "pd_action.h"
#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_text_select.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qv_action_handlers.h"
#include "qv_annot_layer.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_link_handlers.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_pageview_track.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_text_select.h"
#include "qv_tool.h"
#include "qv_try.h"
#include "tool_install_priv.h"

namespace {

// Lets the user draw link annotations and hands each new one to the link properties dialog. A
// click goes to existing annotations first; otherwise a drag gives a page rectangle, and an
// annotation is created there with shared defaults, given a first action and wrapped in a
// QVLinkProps record marked as new. Once the dialog is open, QVLinkEndPropertiesEdit finishes that
// record and writes an accepted look back into the same defaults. QVLinkToolRegister must run
// before the tool is used, because it fills the defaults and registers the tool.
constexpr QSInt32 kLinkToolCursor = 1000, kTextLinkCursor = 1011;
constexpr QSInt32 kMinDrag = 8;
constexpr QSInt32 kCtxEdit = QV_ERR_CONTEXT_LINK;

struct LinkTool {
  // Must stay the first member: Of casts a pointer to this record back to the whole LinkTool.
  QVToolRec tool;
  QSInt16 persistent;
};

LinkTool *Of(QVTool tool) { return reinterpret_cast<LinkTool *>(tool); }

// Shared with the properties code through QVLinkToolDefaults, which updates it when a new link is
// accepted.
QVLinkDefaults gDefaults;

QSAtom QSCALL GetType(QVTool) { return (QSAtom)QSAtom_Link; }
QSBool QSCALL IsPersistent(QVTool tool) { return Of(tool)->persistent; }

bool Shown(QVDoc doc) { return doc && !QVDocIsExternal(doc); }

void InvalidateLinks(QVDoc doc) {
  if (QVPageView pv = QVDocGetPageView(doc)) QVPageViewInvalidateAnnots(pv, (QSAtom)QSAtom_Link);
}

// The selection type is checked before the data is read, because only an annotation selection may
// be treated as a LymObj pointer.
bool LinkSelected(QVDoc doc) {
  if (QVDocGetSelectionType(doc) != QSAtomFromString("Annotation")) return false;
  bool link = false;
  QVTryOptional([&] {
    auto *annot = static_cast<LymObj *>(QVDocGetSelection(doc));
    link = annot && PDAnnotGetSubtype(*annot) == (QSAtom)QSAtom_Link;
  });
  return link;
}

void QSCALL Activate(QVTool tool, QSBool persistent) {
  // QVLinkEndPropertiesEdit reads this through IsPersistent to decide whether the tool stays
  // active after one link.
  Of(tool)->persistent = persistent ? 1 : 0;
  QVAppEnumDocs(
      [](QVDoc doc, void *) -> QSBool {
        if (Shown(doc)) InvalidateLinks(doc);
        return 1;
      },
      nullptr);
}

void QSCALL Deactivate(QVTool) {
  QVAppEnumDocs(
      [](QVDoc doc, void *) -> QSBool {
        if (!Shown(doc)) return 1;
        // The selection is cleared before the links are invalidated, so the redraw shows them
        // without it.
        if (LinkSelected(doc)) (void)QVDocClearSelection(doc, 1);
        InvalidateLinks(doc);
        return 1;
      },
      nullptr);
}

// The first action of a new link.
LymObj FirstAction(QVDoc doc) {
  // The last used type applies if its handler exists and users may choose it. GoTo, GoToR and
  // everything else fall through to a destination made from the current view.
  const QSAtom type = gDefaults.actionType;
  QVActionHandler handler = QVAppGetActionHandlerByType(type);
  if (type != (QSAtom)QSAtom_GoTo && type != (QSAtom)QSAtom_GoToR && handler &&
      QVActionHandlerIsUserChoosable(handler)) {
    LymObj action = PDActionNew(QVDocGetPDDoc(doc), type);
    QVActionHandlerProcs procs = QVActionHandlerGetProcs(handler);
    if (QVDocHasPermission(doc, PDPermEdit) && procs->NewAction)
      procs->NewAction(QVActionHandlerGetClientData(handler), action, doc);
    return action;
  }
  const char *fit = reinterpret_cast<const char *>(QVAppGetPreference(qvpDefaultFitType));
  // An unset or empty preference falls back to XYZ.
  const QSAtom fitAtom = fit && *fit ? QSAtomFromString(fit) : (QSAtom)QSAtom_XYZ;
  // The document is both target and source, so a new link first points at the view in which it was
  // drawn.
  return QVPageViewMakeDestAction(doc, doc, fitAtom, QVAppGetPreference(qvpDefaultInheritZoom) != 0);
}

void ClearOtherLinkSelections(QVDoc doc) {
  QVAppEnumDocs(
      [](QVDoc other, void *data) -> QSBool {
        if (other != static_cast<QVDoc>(data) && Shown(other) && LinkSelected(other))
          (void)QVDocClearSelection(other, 1);
        return 1;
      },
      doc);
}

// The page rectangle of a rubber band dragged from the point; false when
// it is not wider or taller than kMinDrag device pixels.
bool RectFromDrag(QVPageView pv, QSInt32 x, QSInt32 y, QSFixedRect *rect) {
  QSDevRect device{};
  QVPageViewDragOutNewRect(pv, (QSInt16)x, (QSInt16)y, &device);
  // Both sides must be small for a rejection: 8 by 8 pixels is refused, while 9 by 3 is accepted.
  if (std::abs(device.right - device.left) <= kMinDrag && std::abs(device.bottom - device.top) <= kMinDrag)
    return false;
  QVPageViewDeviceRectToPage(pv, &device, rect);
  return true;
}

// The bounding box of the words of a text selection dragged from the point,
// highlighted in the link colour while the drag lasts; false when no words
// were selected.
bool RectFromText(QVPageView pv, QSInt32 x, QSInt32 y, QSFixedRect *rect) {
  QVColor old{};
  QVPageViewGetColor(pv, &old);
  // The view's colour comes back on every exit, including the one without a selection.
  auto restore = QSScopeExit([&] { QVPageViewSetColor(pv, &old); });
  QVPageViewSetColor(pv, &gDefaults.color);
  PDTextSelect made = QVPageViewTrackTextSelection(pv, (QSInt16)x, (QSInt16)y, nullptr);
  if (!made) return false;
  // The selection is destroyed on return, after its bounding rectangle has been copied out. Its
  // highlight is hidden while the link colour is still set.
  auto destroy = QSScopeExit([&] { PDTextSelectDestroy(made); });
  QVPageViewHideTextSelectHighlight(pv, made);
  PDTextSelectGetBoundingRect(made, rect);
  return true;
}

// Every path returns 1, so the click counts as handled even if no link results.
QSBool QSCALL DoClick(QVTool, QVPageView pv, QSInt32 x, QSInt32 y, QSInt32 flags, QSInt32 clicks) {
  if (QVPageViewOfferClickToAnnots(pv, x, y, flags, clicks)) return 1;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (!doc || !QVDocHasPermission(doc, PDPermEdit) || QVDocIsExternal(doc) || !QVDocIsEditable(doc) ||
      QVAppGetModelessEditWindow() || QVLinkIsDialogOpen())
    return 1;
  (void)QVDocClearSelection(doc, 1);
  // A button that is already up means a plain click, which clears the selection but draws nothing.
  if (!QVSysMouseIsStillDown()) return 1;
  // With Ctrl the link covers the words of a text selection.
  QSFixedRect rect{};
  if (!(QVSysIsCtrlKeyDown() ? RectFromText(pv, x, y, &rect) : RectFromDrag(pv, x, y, &rect))) {
    (void)QVDocClearSelection(doc, 1);
    return 1;
  }
  LymObj link = LymObjGetNull();
  const QSErrorCode code = QSTry([&] {
    {
      QVPageViewBeginOperation(pv);
      auto end = QSScopeExit([&] { QVPageViewEndOperation(pv); });
      PDPage page = QVPageViewGetPage(pv);
      if (!page) QSRaiseNoReturn(QSErrFailed);
      // On a page with 3 annotations the index passed is 2, that of the last one; on an empty page
      // it is -1.
      link = PDPageAddNewAnnot(page, PDPageGetNumAnnots(page) - 1, (QSAtom)QSAtom_Link, &rect);
      PDAnnotSetColor(link, &gDefaults.color);
      PDLinkAnnotSetHighlightMode(link, gDefaults.highlight);
      PDLinkAnnotSetBorder(link, &gDefaults.border);
    }
    (void)QVDocSelectAnnot(doc, link);
    LymObj action = FirstAction(doc);
    QVPageViewBeginOperation(pv);
    // The error is held back so that the operation is ended first, and then raised again for the
    // outer block to report.
    const QSErrorCode stored = QSTry([&] { PDLinkAnnotSetAction(link, action); });
    QVPageViewEndOperation(pv);
    QSRaiseIfError(stored);
  });
  if (code) {
    QVDocReportError(doc, code, kCtxEdit);
    return 1;
  }
  auto *props = static_cast<QVLinkProps *>(QSMemCalloc(1, sizeof(QVLinkProps)));
  if (!props) return 1;
  PDPage page = QVPageViewGetPage(pv);
  // The index is a fallback for removing the link if the edit is cancelled.
  const QSInt32 index = page ? PDPageGetAnnotIndex(page, link) : -1;
  if (QSBoundary([&] { QVLinkPropsNew(props, pv, link, index); })) {
    // QVLinkPropsNew has released the entries on failure, so just the block remains.
    QSMemFree(props);
    return 1;
  }
  // Set after QVLinkPropsNew, which clears the whole record. The request flags make the accepted
  // action get stored and let a magnification choice rebuild the destination.
  props->newLink = 1;
  props->actions[0].request->made = 1;
  props->actions[0].request->changed = 1;
  ClearOtherLinkSelections(doc);
  if (QVDialogLinkProperties(doc, props) != 0) {
    // No dialog: the link keeps the defaults.
    QVLinkPropsFree(props);
    return 1;
  }
  // The application-wide state is set once the dialog is up, so the path without a dialog has
  // nothing to undo. QVLinkEndPropertiesEdit resets it.
  QVAppSetActionsOpenInPlace(0);
  QVLinkSetEditState(1, link);
  return 1;
}

QSBool QSCALL AdjustCursor(QVTool, QVPageView pv, QSInt32 x, QSInt32 y) {
  // Existing annotations choose the cursor first, in the same order in which DoClick offers them
  // the click.
  if (QVPageViewAdjustCursorForAnnots(pv, x, y)) return 1;
  QVDoc doc = QVPageViewGetQVDoc(pv);
  if (!doc || !QVDocHasPermission(doc, PDPermEdit) || QVDocIsExternal(doc))
    QVSysSetCursorByKind(0, 1);
  else
    QVSysSetCursorByKind(QVSysIsCtrlKeyDown() ? kTextLinkCursor : kLinkToolCursor, 1);
  QVAppSetStatusTextById(-1);
  return 1;
}

LinkTool gTool = [] {
  LinkTool t{};
  // The size is that of the embedded record, without the private field behind it.
  t.tool.size = sizeof t.tool;
  t.tool.Activate = Activate;
  t.tool.Deactivate = Deactivate;
  t.tool.DoClick = DoClick;
  t.tool.AdjustCursor = AdjustCursor;
  t.tool.GetType = GetType;
  t.tool.IsPersistent = IsPersistent;
  t.tool.cursorKind = kLinkToolCursor;
  t.tool.ComputeEnabled = QVToolButtonNeedsEditPermission;
  // The permission mask travels inside the pointer value; it is not an address to read from.
  t.tool.computeEnabledData = (void *)(uintptr_t)PDPermEdit;
  return t;
}();

}  // namespace

// The tool is a single static object, so other code can recognise it by comparing this pointer.
QVTool QVLinkToolGet(void) { return &gTool.tool; }
QSBool QVLinkToolIsActive(void) { return QVAppGetActiveTool() == &gTool.tool; }
QVLinkDefaults *QVLinkToolDefaults(void) { return &gDefaults; }

void QVLinkToolResetDefaults(void) {
  gDefaults = QVLinkDefaults{};
  gDefaults.color.space = QVColorRGB;
  // Width 1 gives the first link a visible border, since QVLinkPropsNew shows anything below 1 as
  // invisible.
  gDefaults.border.width = 1;
  gDefaults.highlight = (QSAtom)QSAtom_I;
  gDefaults.actionType = (QSAtom)QSAtom_GoTo;
}

void QVLinkToolRegister(void) {
  // The defaults are filled before the tool is registered, so a link drawn right away already has
  // valid values.
  QVLinkToolResetDefaults();
  gTool.persistent = 0;
  QVAppRegisterTool(&gTool.tool);
  QVTool tool = &gTool.tool;
  void *mask = (void *)(uintptr_t)PDPermEdit;
  const QVToolButtonTableEntry row{"Link",
                                   17,
                                   26,
                                   QVToolBarShowBoth,
                                   0,
                                   0,
                                   QVToolButtonSelectTool,
                                   tool,
                                   QVToolButtonNeedsEditPermission,
                                   mask,
                                   QVToolButtonIsToolActive,
                                   tool};
  // The tool pointer is passed twice, once for the selecting callback and once for the one that
  // tests whether the tool is active.
  qvtools::AddToolButton(row);
  const qvtools::ToolItem item{"Link",
                               QV_STR_TOOL_LINK,
                               QV_STR_TIP_LINK,
                               '7',
                               9,
                               6,
                               1,
                               QVToolButtonSelectTool,
                               QVToolButtonNeedsEditPermission,
                               QVToolButtonIsToolActive,
                               tool,
                               mask,
                               tool};
  (void)qvtools::AddToolItem(item, 6);
}
