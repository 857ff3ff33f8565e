// Link properties and action editing: the records the platform's link and
// action dialogs show, the back-ends of their action-type and
// magnification choices, writing a link back, and the view restored after
// the user looked for a destination.
#include <algorithm>
#include <cstring>
#include <string>

#include "doc_priv.h"
#include "lym_doc.h"
#include "pd_action.h"
#include "pd_annot.h"
#include "pd_catalog.h"
#include "pd_dest.h"
#include "pd_doc.h"
#include "pd_filespec.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_mem.h"
#include "qv_action_handlers.h"
#include "qv_app.h"
#include "qv_bookmark_pane.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_edit_records.h"
#include "qv_link_handlers.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_tool.h"
#include "qv_toolbar.h"
#include "qv_try.h"
#include "qv_window.h"

namespace {

// Turns link and action edits made in a platform dialog into changes of the document, translating
// between displayed strings and actions, destinations and borders. The dialog reaches these
// functions through one procedure table. A QVLinkProps record is filled from the annotation and
// the page view before the dialog opens, checked before it is accepted, then written back or
// dropped by QVLinkEndPropertiesEdit, which also frees it. Its action request carries the initial
// and the current action, and the made and changed flags decide what is rebuilt and stored.
constexpr QSInt32 kStrKeep = QV_STR_UNKNOWN_TYPE, kStrNone = QV_STR_NO_ACTION, kStrGoTo = QV_STR_GO_TO_VIEW;
constexpr QSInt32 kStrSameView = QV_STR_SAME_VIEW, kStrLayout = QV_STR_LAYOUT, kStrLayoutAsk = QV_STR_LAYOUT_ASK;
constexpr QSInt32 kCtxEdit = QV_ERR_CONTEXT_LINK, kCtxZoom = QV_ERR_CONTEXT_NONE;
// Marks a destination that inherits the zoom: QVPageViewMakeDestAction writes it and ChoiceOfDest
// reads it back, treating a zoom of 0 the same way.
constexpr QSFixed kNoZoom = (QSFixed)0x80000000;

// The magnification choices: their string, fit, zoom type and description.
struct ZoomChoice {
  QSInt32 text;
  QSAtom fit;
  QSInt32 zoomType;
  QSInt32 description;
};
// Rows are found by their loaded text, so the texts must differ from each other. The first two
// rows share fit and zoom type; only the string number 228 tells an inherited zoom from a fixed
// one.
const ZoomChoice kChoices[] = {
    {222, QSAtom_XYZ, QVZoomNoVary, 286},
    {228, QSAtom_XYZ, QVZoomNoVary, 292},
    {224, QSAtom_Fit, QVZoomFitPage, 288},
    {226, QSAtom_FitH, QVZoomFitWidth, 290},
    {225, QSAtom_FitV, QVZoomFitHeight, 289},
    {223, QSAtom_FitR, QVZoomNoVary, 287},
    {227, QSAtom_FitBH, QVZoomFitVisibleWidth, 291},
};
constexpr QSInt32 kInherit = 228, kCurrentZoom = 222, kVisibleRect = 223;

// The buffer starts empty, so a load that writes nothing gives an empty string.
std::string Load(QSInt32 number) {
  char text[256] = "";
  QVSysLoadString(number, text, sizeof text);
  return text;
}

// The result is a QSMemAlloc block that passes to the caller, terminating null included. Running
// out of memory raises instead of returning null.
char *Copy(const std::string &text) {
  auto *copy = static_cast<char *>(QSMemAlloc((QSUns32)text.size() + 1));
  if (!copy) QSRaiseNoReturn(QSErrNoMemory);
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Choices come back from the dialog as displayed text, so they are recognised by loading the
// string again and comparing whole texts. A null text matches nothing.
bool Is(const char *text, QSInt32 number) { return text && Load(number) == text; }

const ZoomChoice *ChoiceOf(const char *text) {
  if (!text || !*text) return nullptr;
  for (const ZoomChoice &c : kChoices)
    if (Is(text, c.text)) return &c;
  return nullptr;
}

bool IsGoTo(QSAtom type) { return type == (QSAtom)QSAtom_GoTo || type == (QSAtom)QSAtom_GoToR; }

// The value -1 stands for an invalid action or one whose subtype could not be read, so callers
// must test for it before they store the type.
QSAtom TypeOf(LymObj action) {
  QSAtom type = (QSAtom)-1;
  QVTryOptional([&] {
    if (PDActionIsValid(action)) type = PDActionGetSubtype(action);
  });
  return type;
}

// A document without a page view counts as none, which lets callers test one pointer and then use
// the view directly.
QVDoc ActiveWithView() {
  QVDoc doc = QVAppGetActiveDoc();
  return doc && QVDocGetPageView(doc) ? doc : nullptr;
}

void BringToFront(QVDoc doc) {
  if (QVWindow w = QVDocGetWindow(doc)) QVTryOptional([&] { QVWindowBringToFront(w); });
}

// The fit and inherit flag of a magnification text (FitR for none).
void FitOf(const char *zoomText, QSAtom *fit, QSBool *inherit) {
  // Text 228 gives XYZ with inherit set, 222 gives XYZ without it, and an empty or unknown text
  // gives FitR without it.
  const ZoomChoice *c = ChoiceOf(zoomText);
  *fit = c ? c->fit : (QSAtom)QSAtom_FitR;
  *inherit = c && c->text == kInherit;
}

// The magnification string of a destination (223 for anything else).
QSInt32 ChoiceOfDest(LymObj action, QVDoc doc) {
  QSInt32 text = kVisibleRect;
  QVTryOptional([&] {
    // A named destination, like an action of another type, leaves the preset 223, because no fit
    // is read from it.
    if (!IsGoTo(TypeOf(action)) || PDActionHasNamedDest(action)) return;
    // Resolving against the request's document comes first, since the attributes are read from the
    // resolved destination.
    PDViewDestination dest = PDDocResolveDest(PDActionGetDest(action), doc ? QVDocGetPDDoc(doc) : nullptr);
    QSInt32 page = 0;
    QSAtom fit = (QSAtom)-1;
    QSFixedRect rect{};
    QSFixed zoom = 0;
    PDViewDestGetAttr(dest, &page, &fit, &rect, &zoom);
    // An XYZ destination with zoom 0x18000 gives 222, while zoom 0 or kNoZoom gives 228. A fit not
    // named in this chain, FitBH among them, ends at 227.
    if (fit == (QSAtom)QSAtom_XYZ)
      text = zoom != 0 && zoom != kNoZoom ? kCurrentZoom : kInherit;
    else if (fit == (QSAtom)QSAtom_Fit)
      text = 224;
    else if (fit == (QSAtom)QSAtom_FitH)
      text = 226;
    else if (fit == (QSAtom)QSAtom_FitV)
      text = 225;
    else if (fit == (QSAtom)QSAtom_FitR)
      text = 223;
    else
      text = 227;
  });
  return text;
}

// The requests go before the array that points to them. Clearing the pointer and the count makes a
// second call do nothing, so both the failure path of QVLinkPropsNew and QVLinkPropsFree can use
// it.
void FreeEntries(QVLinkProps *props) {
  if (!props->actions) return;
  for (QSInt16 i = 0; i < props->actionCount; i++) QVActionRequestFreeChain(props->actions[i].request);
  QSMemFree(props->actions);
  props->actions = nullptr;
  props->actionCount = 0;
}

}  // namespace

/* ---- Action requests ---- */

char *QVActionRequestGetTypeText(QVActionRequest *request) {
  // A missing request and an invalid action both read as no action. GoTo and GoToR share one text,
  // and a type without a handler gets the kStrKeep text, which QVActionRequestSetType takes as an
  // order to keep the initial action. The caller owns the returned copy.
  if (!request || !PDActionIsValid(request->currentAction)) return Copy(Load(kStrNone));
  if (IsGoTo(request->currentType)) return Copy(Load(kStrGoTo));
  if (QVActionHandler h = QVAppGetActionHandlerByType(request->currentType)) return Copy(QVActionHandlerGetUIName(h));
  return Copy(Load(kStrKeep));
}

// Null means that there is no request or that the action has no file specification. A found path
// is copied out of the local buffer.
char *QVActionRequestGetFileText(QVActionRequest *request) {
  if (!request) return nullptr;
  char text[1024] = "";
  if (!QVActionGetFileSpec(request->doc, request->currentAction, text, sizeof text, nullptr, nullptr)) return nullptr;
  return Copy(text);
}

char *QVActionRequestSetType(QVActionRequest *request, const char *previous, const char *chosen, const char *fileText,
                             const char *zoomText) {
  if (!request || !chosen) return nullptr;
  // Choosing the same text again is not a change, and neither is any choice on a request that is
  // not editable. Only a real change may destroy, rebuild or mark the action.
  const bool change = (!previous || std::strcmp(previous, chosen) != 0) && request->editable;
  if (change) {
    QSTryIgnore([&] {
      LymObj current = request->currentAction;
      // The initial action is spared, because the branches below may put it back. Identity takes
      // both id and head; a difference in either means the current action was made during this
      // edit.
      if (PDActionIsValid(current) &&
          (current.id != request->initialAction.id || current.head != request->initialAction.head))
        PDActionDestroy(current);
    });
    request->made = 1;
    request->changed = 1;
  }
  if (Is(chosen, kStrKeep)) {
    // Going back to the initial action needs no rebuilding, since action and type were both kept
    // in the request.
    request->currentAction = request->initialAction;
    request->currentType = request->initialType;
    return nullptr;
  }
  if (Is(chosen, kStrNone)) {
    request->currentAction = LymObjGetNull();
    request->currentType = QSAtomFromString("null");
    return nullptr;
  }
  if (Is(chosen, kStrGoTo)) {
    // A file text suggests a remote destination, but this is provisional: when an action is built
    // below, its own subtype replaces the guess.
    request->currentType = fileText && *fileText ? (QSAtom)QSAtom_GoToR : (QSAtom)QSAtom_GoTo;
    if (!request->made) return nullptr;
    if (change) {
      QSAtom fit;
      QSBool inherit;
      FitOf(zoomText, &fit, &inherit);
      // The destination is taken from whatever document is active now, which may be another one
      // than the request's own if the user went looking for a target.
      request->currentAction = QVPageViewMakeDestAction(request->doc, QVAppGetActiveDoc(), fit, inherit);
      const QSAtom type = TypeOf(request->currentAction);
      if (type != (QSAtom)-1) request->currentType = type;
      return nullptr;
    }
    // Reached when GoTo was already chosen and an action exists. The magnification text of that
    // action is the result, the one case in which this function returns a string.
    char *text = nullptr;
    const QSErrorCode code = QSTry([&] { text = Copy(Load(ChoiceOfDest(request->currentAction, request->doc))); });
    if (code) QVDocReportError(request->doc, code, kCtxZoom);
    // A request that cannot be edited shows its destination instead: its document comes forward
    // first, then the action is performed there.
    if (!request->editable) {
      if (request->doc != QVAppGetActiveDoc()) BringToFront(request->doc);
      QVTryOptional([&] { QVDocPerformAction(request->doc, request->currentAction); });
    }
    return text;
  }
  const QSAtom type = QVAppGetActionTypeByUIName(chosen);
  request->currentType = type;
  if (!change) return nullptr;
  QVActionHandler handler = QVAppGetActionHandlerByType(type);
  // Returning to the starting type restores the original action if users cannot choose that type
  // themselves, rather than replacing it with a new one.
  if (type == request->initialType && handler && !QVActionHandlerIsUserChoosable(handler)) {
    request->currentAction = request->initialAction;
    return nullptr;
  }
  QVTryOptional([&] {
    PDDoc pdDoc = QVDocGetPDDoc(request->doc);
    // Flags and dirty state are saved before PDActionNew, as making the action may alter both.
    const PDDocFlags flags = PDDocGetFlags(pdDoc);
    LymDoc lym = PDDocGetLymDoc(pdDoc);
    const QSBool dirty = LymDocIsDirty(lym);
    // Making the action does not count as a change of the document.
    LymObj action = PDActionNew(pdDoc, type);
    // Only flags that appeared since the save are cleared: with 0x1 before and 0x5 after, the mask
    // is 0x4. This happens before NewAction is called, so changes made by the handler itself still
    // count.
    PDDocClearFlags(pdDoc, PDDocGetFlags(pdDoc) & ~flags);
    LymDocSetDirty(lym, dirty);
    // Stored before the handler runs, so the request already holds the action if NewAction fails.
    request->currentAction = action;
    QVActionHandlerProcs procs = QVActionHandlerGetProcs(handler);
    if (procs && procs->NewAction && QVDocHasPermission(request->doc, PDPermEdit))
      procs->NewAction(QVActionHandlerGetClientData(handler), action, request->doc);
  });
  return nullptr;
}

void QVActionRequestDoProperties(QVActionRequest *request) {
  if (!request) return;
  // Both flags are set before the handler is looked up, so the action is written back on
  // acceptance even if no handler changes it. The handler receives the current action itself and
  // edits it in place.
  request->made = 1;
  request->changed = 1;
  QVTryOptional([&] {
    QVActionHandler handler = QVAppGetActionHandlerByType(request->currentType);
    QVActionHandlerProcs procs = QVActionHandlerGetProcs(handler);
    if (procs && procs->DoProperties)
      procs->DoProperties(QVActionHandlerGetClientData(handler), request->currentAction, request->doc);
  });
}

/* ---- Magnification ---- */

char *QVLinkDlgZoomChoiceOfAction(QVActionRequest *request) {
  return Copy(Load(request ? ChoiceOfDest(request->currentAction, request->doc) : kVisibleRect));
}

// A fitted view decides the choice by its zoom type. Otherwise the view cannot tell a fixed zoom
// from an inherited one, so the dialog's text is kept if it is one of these two. With text 224 and
// a view that is no longer fitted, the result is 223.
char *QVLinkDlgZoomChoiceOfView(const char *zoomText) {
  QVDoc doc = ActiveWithView();
  const QSInt32 type = doc ? QVPageViewGetZoomType(QVDocGetPageView(doc)) : QVZoomNoVary;
  switch (type) {
    case QVZoomFitPage: return Copy(Load(224));
    case QVZoomFitWidth: return Copy(Load(226));
    case QVZoomFitHeight: return Copy(Load(225));
    case QVZoomFitVisibleWidth: return Copy(Load(227));
    default: break;
  }
  if (Is(zoomText, kCurrentZoom) || Is(zoomText, kInherit)) return Copy(zoomText);
  return Copy(Load(kVisibleRect));
}

char *QVLinkDlgZoomChoiceDescription(const char *zoomText) {
  const ZoomChoice *c = ChoiceOf(zoomText);
  // An unknown choice gives an allocated empty string rather than null.
  return Copy(c ? Load(c->description) : std::string());
}

void QVLinkDlgApplyZoomChoice(const char *zoomText) {
  QVDoc doc = ActiveWithView();
  const ZoomChoice *c = ChoiceOf(zoomText);
  if (!doc || !c) return;
  QVPageView pv = QVDocGetPageView(doc);
  // For the choices without a fit, the view keeps its present zoom and just stops following the
  // window. The others pass the current zoom along with the fit type.
  if (c->zoomType == QVZoomNoVary)
    QVPageViewSetZoomType(pv, QVZoomNoVary);
  else
    QVPageViewZoomTo(pv, (QVZoomType)c->zoomType, QVPageViewGetZoom(pv));
}

void QVLinkDlgSetDestFromZoomChoice(QVActionRequest *request, const char *zoomText) {
  // An unchanged request keeps its stored destination, so opening the dialog on an existing link
  // does not redirect it to the view on screen.
  if (!zoomText || !*zoomText || !request || !request->changed || !IsGoTo(request->currentType)) return;
  QSAtom fit;
  QSBool inherit;
  FitOf(zoomText, &fit, &inherit);
  request->currentAction = QVPageViewMakeDestAction(request->doc, QVAppGetActiveDoc(), fit, inherit);
}

// Page, visible rectangle and zoom come from the source's view, while the destination and action
// are created in the target's document. Without a source view or a target the result is the null
// action, which callers have to expect.
LymObj QVPageViewMakeDestAction(QVDoc target, QVDoc source, QSAtom fit, QSBool inherit) {
  LymObj action = LymObjGetNull();
  QVPageView pv = source ? QVDocGetPageView(source) : nullptr;
  if (!pv || !target) return action;
  QVTryOptional([&] {
    PDDoc targetDoc = QVDocGetPDDoc(target), sourceDoc = QVDocGetPDDoc(source);
    QSDevRect aperture{};
    QVPageViewGetAperture(pv, &aperture);
    QSFixedRect visible{};
    // The aperture is in device units, so it is converted to page coordinates before it can serve
    // as the destination rectangle.
    QVPageViewDeviceRectToPage(pv, &aperture, &visible);
    QSFixed zoom = QVPageViewGetZoom(pv);
    QSAtom destFit;
    // The view's own fit outranks the requested one: a view fitted to width gives FitH even if XYZ
    // was asked for. For an unfitted view, XYZ is honoured and any other request, such as FitH,
    // becomes FitR.
    switch (QVPageViewGetZoomType(pv)) {
      case QVZoomFitPage: destFit = QSAtom_Fit; break;
      case QVZoomFitWidth: destFit = QSAtom_FitH; break;
      case QVZoomFitHeight: destFit = QSAtom_FitV; break;
      case QVZoomFitVisibleWidth: destFit = QSAtom_FitBH; break;
      default:
        if (fit == (QSAtom)QSAtom_XYZ) {
          destFit = QSAtom_XYZ;
          if (inherit) zoom = kNoZoom;
        } else {
          destFit = QSAtom_FitR;
        }
    }
    PDViewDestination dest = PDViewDestCreate(targetDoc, QVPageViewGetPage(pv), destFit, &visible, zoom, -1);
    action = PDActionNewFromDest(targetDoc, dest, sourceDoc);
  });
  return action;
}

/* ---- Link properties ---- */

void QVLinkPropsNew(QVLinkProps *props, QVPageView pv, LymObj annot, QSInt32 annotIndex) {
  // The record is cleared without freeing anything, so it must not own entries yet, and a caller
  // sets newLink after this call.
  std::memset(props, 0, sizeof *props);
  const QSErrorCode code = QSTry([&] {
    props->doc = QVPageViewGetQVDoc(pv);
    props->pageView = pv;
    // Page, zoom, zoom type and origin are a snapshot of the view. QVLinkPropsCheckBeforeOK
    // compares against it and QVLinkPropsRestoreView returns to it.
    props->pageNum = QVPageViewGetPageNum(pv);
    props->zoom = QVPageViewGetZoom(pv);
    props->zoomType = QVPageViewGetZoomType(pv);
    QSInt32 ox = 0, oy = 0;
    QVPageViewGetOrigin(pv, &ox, &oy);
    props->originX = (QSInt16)ox;
    props->originY = (QSInt16)oy;
    props->actions = static_cast<QVActionEntry *>(QSMemCalloc(1, sizeof(QVActionEntry)));
    if (!props->actions) QSRaiseNoReturn(QSErrNoMemory);
    props->actionCount = 1;
    props->actions[0].request = QVActionRequestNew(props->doc, PDLinkAnnotGetAction(annot), nullptr);
    props->actions[0].request->kind = QVActionRequestKindLink;
    props->annot = annot;
    props->annotIndex = annotIndex;
    PDLinkAnnotBorder border{};
    PDLinkAnnotGetBorder(annot, &border);
    // A width of 0 makes the link an InvisibleRect, and 1 or more makes it a Rect. The same two
    // names select the width again when the border is written.
    props->linkType = border.width < 1 ? QSAtomFromString("InvisibleRect") : QSAtomFromString("Rect");
    props->color.space = QVColorRGB;
    // A link without a colour of its own gets the default value, and the colour space is set again
    // because the assignment overwrote it.
    if (!PDAnnotGetColor(annot, &props->color)) {
      props->color = QVColor{};
      props->color.space = QVColorRGB;
    }
    props->highlight = PDLinkAnnotGetHighlightMode(annot);
    // The field has 16 bits, so a width of 40000 is held at 32767 and a negative one at 0.
    props->borderWidth = (QSInt16)std::clamp<QSInt32>(border.width, 0, 32767);
    // Only a single dash of 3 in 16.16 fixed point, 196608, is shown as dashed. A single dash of 5
    // or a pattern of two entries becomes the other style, whose pattern is preserved on writing.
    if (border.dashArrayLen == 0)
      props->borderStyle = QVLinkBorderSolid;
    else if (border.dashArrayLen == 1 && border.dashArray[0] == 3 * 0x10000)
      props->borderStyle = QVLinkBorderDashed;
    else
      props->borderStyle = QVLinkBorderOther;
    (void)PDAnnotGetTitle(annot, props->title, sizeof props->title);
    props->title[sizeof props->title - 1] = 0;
  });
  if (code) {
    // The entries are released here but the record itself stays with the caller, which must free
    // it after the error arrives.
    FreeEntries(props);
    QSRaiseNoReturn(code);
  }
}

void QVLinkPropsFree(QVLinkProps *props) {
  if (!props) return;
  FreeEntries(props);
  QSMemFree(props);
}

// Returns 1 once the dialog is open and 0 if nothing was started. After a successful start the
// record belongs to the dialog until QVLinkEndPropertiesEdit frees it.
QSInt16 QSCALL QVLinkDoProperties(QVAnnotHandler, LymObj annot, QVDoc doc) {
  QVPageView pv = QVDocGetPageView(doc);
  // One edit at a time: a second dialog would share the application-wide edit state and reset it
  // too early.
  if (!pv || QVAppGetModelessEditWindow() || QVLinkIsDialogOpen()) return 0;
  auto *props = static_cast<QVLinkProps *>(QSMemCalloc(1, sizeof(QVLinkProps)));
  if (!props) return 0;
  // The index stays -1 if the page or the annotation's place on it cannot be found.
  QSInt32 index = -1;
  QVTryOptional([&] {
    if (PDPage page = QVPageViewGetPage(pv)) index = PDPageGetAnnotIndex(page, annot);
  });
  const QSErrorCode code = QSTry([&] { QVLinkPropsNew(props, pv, annot, index); });
  if (code) {
    // Only the block is left to free, since QVLinkPropsNew has already released its entries.
    QSMemFree(props);
    QSRaiseNoReturn(code);
  }
  // This setting and the edit state are application-wide. Both are undone either below, if no
  // dialog opens, or in QVLinkEndPropertiesEdit.
  QVAppSetActionsOpenInPlace(0);
  QVLinkSetEditState(1, annot);
  QVAppEnumDocs(
      [](QVDoc other, void *data) -> QSBool {
        // The edited document keeps its selection. Returning 1 continues the enumeration, so a
        // skipped document does not end it.
        if (other == static_cast<QVDoc>(data) || QVDocIsExternal(other)) return 1;
        if (QVDocGetSelectionType(other) == QSAtomFromString("Annotation")) {
          auto *a = static_cast<LymObj *>(QVDocGetSelection(other));
          if (a && PDAnnotGetSubtype(*a) == (QSAtom)QSAtom_Link) (void)QVDocClearSelection(other, 1);
        }
        return 1;
      },
      doc);
  if (QVDialogLinkProperties(doc, props) != 0) {
    // No dialog: nothing stays open.
    QVLinkSetEditState(0, LymObjGetNull());
    QVAppSetActionsOpenInPlace(1);
    QVLinkPropsFree(props);
    return 0;
  }
  return 1;
}

// Returns 1 to let the dialog close and 0 to keep it open. The questions concern destinations
// alone, so other action types pass at once, as does everything if the warnings are switched off.
QSBool QVLinkPropsCheckBeforeOK(QVLinkProps *props) {
  if (!props || !props->actions) return 1;
  const QSAtom type = props->actions[0].request->currentType;
  QVDoc active = ActiveWithView();
  if (QVAppGetPreference(qvpSkipDeleteWarnings) || !IsGoTo(type) || !active) return 1;
  QVPageView pv = QVDocGetPageView(active);
  if (props->newLink) {
    QSInt32 ox = 0, oy = 0;
    QVPageViewGetOrigin(pv, &ox, &oy);
    // The alert is the last operand, so it appears only if document, page, zoom and origin all
    // equal the snapshot, meaning the new link would lead to the view it was drawn in.
    if (active == props->doc && QVPageViewGetPageNum(pv) == props->pageNum &&
        QVPageViewGetZoomType(pv) == props->zoomType && QVPageViewGetZoom(pv) == props->zoom && ox == props->originX &&
        oy == props->originY && !QVDocAlertById(props->doc, kStrSameView))
      return 0;
  }
  const QSInt32 layout = QVPageViewGetLayoutMode(pv);
  // Starting from the view's own mode means that a failed lookup asks nothing. With mode 2 on
  // screen and 1 in the document the user is asked; with 2 in both, or 1 on screen, not.
  QSInt32 own = layout;
  QVTryOptional([&] { own = PDDocGetPageLayout(QVDocGetPDDoc(active)); });
  if (layout != 1 && layout != own) {
    const std::string ask = Load(kStrLayout) + Load(kStrLayoutAsk);
    if (!QVDocAlertConfirm(props->doc, ask.c_str())) return 0;
  }
  return 1;
}

// Returns 0 for an accepted edit, even if writing failed and was reported, and 1 for a cancelled
// one. The application-wide state is reset first, so that happens without a record too. Props is
// freed here and must not be used afterwards.
QSInt16 QVLinkEndPropertiesEdit(QVDoc doc, QVLinkProps *props, QSBool accepted) {
  QVAppSetModelessEditWindow(nullptr);
  QVLinkSetEditState(0, LymObjGetNull());
  QVAppSetActionsOpenInPlace(1);
  QVToolBarUpdateButtonStates();
  if (!props) return accepted ? 0 : 1;
  QSInt16 result = 0;
  LymObj annot = props->annot;
  QVActionRequest *request = props->actions ? props->actions[0].request : nullptr;
  if (accepted) {
    const QSErrorCode code = QSTry([&] {
      PDAnnotSetColor(annot, &props->color);
      PDLinkAnnotSetHighlightMode(annot, props->highlight);
      PDLinkAnnotBorder border{};
      const bool rect = props->linkType == QSAtomFromString("Rect");
      const bool invisible = props->linkType == QSAtomFromString("InvisibleRect");
      // Any other link type leaves the annotation's border, and later the default border,
      // untouched.
      if (rect || invisible) {
        PDLinkAnnotBorder old{};
        // The old border is read before it is overwritten, because the record keeps no dash
        // pattern for the other style.
        PDLinkAnnotGetBorder(annot, &old);
        border.width = rect ? props->borderWidth : 0;
        if (props->borderStyle == QVLinkBorderDashed) {
          border.dashArrayLen = 1;
          border.dashArray[0] = 3 * 0x10000;
        } else if (props->borderStyle == QVLinkBorderOther) {
          // The count is limited to the capacity of the dash array.
          border.dashArrayLen = std::clamp<QSInt32>(old.dashArrayLen, 0, PDLinkAnnotMaxDashes);
          std::memcpy(border.dashArray, old.dashArray, sizeof border.dashArray);
        }
        PDLinkAnnotSetBorder(annot, &border);
      }
      props->title[sizeof props->title - 1] = 0;
      PDAnnotSetTitle(annot, props->title, (QSInt32)std::strlen(props->title));
      if (props->newLink && request) {
        QVLinkDefaults *d = QVLinkToolDefaults();
        const QSAtom type = request->currentType;
        if (IsGoTo(type)) {
          // Both destination types are remembered as GoTo, so the next new link starts with a view
          // of its own document.
          d->actionType = QSAtom_GoTo;
          QVTryOptional([&] {
            PDViewDestination dest = PDDocResolveDest(PDActionGetDest(request->currentAction), QVDocGetPDDoc(doc));
            QSInt32 page = 0;
            QSAtom fit = (QSAtom)-1;
            QSFixedRect r{};
            QSFixed zoom = 0;
            PDViewDestGetAttr(dest, &page, &fit, &r, &zoom);
            // The fit is stored by name, and the Link tool turns the name back into an atom for
            // the next link. Inheritance is recorded for XYZ alone, leaving the earlier preference
            // in place for other fits.
            QVAppSetPreference(qvpDefaultFitType, (QVPrefValue)QSAtomGetString(fit));
            if (fit == (QSAtom)QSAtom_XYZ) QVAppSetPreference(qvpDefaultInheritZoom, zoom == 0 || zoom == kNoZoom);
          });
        } else if (type != (QSAtom)-1) {
          d->actionType = type;
        }
        d->color = props->color;
        if (rect || invisible) d->border = border;
        d->highlight = props->highlight;
      }
      // An untouched action is not rewritten. A changed request without a valid action stores the
      // null object.
      if (request && request->changed)
        PDAnnotSetKeyValue(annot, PDAnnotActionPseudoKey,
                           PDActionIsValid(request->currentAction) ? request->currentAction : LymObjGetNull());
    });
    if (code) QVDocReportError(props->doc, code, kCtxEdit);
  } else {
    result = 1;
    // Cancelling removes a link that was drawn for this edit, while an existing link simply keeps
    // its old values.
    if (props->newLink) {
      QVTryOptional([&] {
        // The selection is dropped first, so that it does not refer to an annotation already
        // removed.
        if (QVDocIsAnnotSelected(doc, annot)) (void)QVDocClearSelection(doc, 1);
        PDPage page = PDDocAcquirePage(QVDocGetPDDoc(props->doc), props->pageNum);
        auto release = QSScopeExit([&] { PDPageRelease(page); });
        // The index is looked up again, as annotations may have moved during the edit. The
        // recorded index serves if the lookup gives a negative result.
        const QSInt32 index = PDPageGetAnnotIndex(page, annot);
        PDPageRemoveAnnot(page, index >= 0 ? index : props->annotIndex);
      });
    }
  }
  QVTool linkTool = QVLinkToolGet();
  if (QVAppGetActiveTool() != linkTool) {
    if (QVDocGetSelectionType(doc) == QSAtomFromString("Annotation")) {
      auto *a = static_cast<LymObj *>(QVDocGetSelection(doc));
      if (a && PDAnnotGetSubtype(*a) == (QSAtom)QSAtom_Link) (void)QVDocClearSelection(doc, 1);
    }
  }
  // Restoring the view reads the record, so it has to come before QVLinkPropsFree.
  QVLinkPropsRestoreView(props);
  // A Link tool chosen for one use gives way after the edit to the last persistent tool, or to the
  // default tool if there is none.
  if (QVAppGetActiveTool() == linkTool && !QVToolIsPersistent(linkTool)) {
    QVTool last = QVAppGetLastActiveTool();
    QVAppSetActiveTool(last && last != linkTool && QVToolIsPersistent(last) ? last : QVAppGetDefaultTool(), 1);
  }
  QVLinkPropsFree(props);
  return result;
}

void QVLinkPropsRestoreView(QVLinkProps *props) {
  if (!props) return;
  QVTryOptional([&] {
    // Without an active document view nothing is restored. If the active view already matches the
    // snapshot, the operation is skipped as well.
    QVDoc active = ActiveWithView();
    if (!active) return;
    QVPageView pv = QVDocGetPageView(active);
    QSInt32 ox = 0, oy = 0;
    QVPageViewGetOrigin(pv, &ox, &oy);
    if (pv == props->pageView && QVPageViewGetPageNum(pv) == props->pageNum &&
        QVPageViewGetZoomType(pv) == props->zoomType && QVPageViewGetZoom(pv) == props->zoom && ox == props->originX &&
        oy == props->originY)
      return;
    BringToFront(props->doc);
    QVPageView own = props->pageView;
    QVPageViewBeginOperation(own);
    auto end = QSScopeExit([&] { QVPageViewEndOperation(own); });
    // Page and zoom are set before scrolling, because the saved origin belongs to that page at
    // that zoom.
    QVPageViewGoTo(own, props->pageNum);
    QVPageViewZoomTo(own, (QVZoomType)props->zoomType, props->zoom);
    QVPageViewScrollTo(own, props->originX, props->originY);
  });
}

/* ---- Document routines of the dialogs ---- */

char *QVDocGetDIPathRelativeTo(QVDoc base, QVDoc doc) {
  char *text = nullptr;
  QVTryOptional([&] {
    QSFile file = PDDocGetFile(QVDocGetPDDoc(doc));
    QSFile baseFile = base ? PDDocGetFile(QVDocGetPDDoc(base)) : nullptr;
    QSFileSys fs = QSFileGetFileSys(file);
    QSPathName path = QSFileGetPath(file);
    auto releasePath = QSScopeExit([&] { QSFileSysReleasePath(fs, path); });
    // A relative path is possible only within one file system. With no base, or a base on another
    // one, null is passed instead.
    QSPathName relative = baseFile && QSFileGetFileSys(baseFile) == fs ? QSFileGetPath(baseFile) : nullptr;
    auto releaseRelative = QSScopeExit([&] {
      if (relative) QSFileSysReleasePath(fs, relative);
    });
    text = QSFileSysDIPathFromPath(fs, path, relative);
  });
  return text;
}

QSInt32 QVDocGetFileLoadState(QVDoc doc) {
  QSInt32 state = 0;
  QVTryOptional([&] {
    // Only the two low flag bits are returned: flags of 6 give 2. Without a file the state stays
    // 0.
    if (QSFile file = PDDocGetFile(QVDocGetPDDoc(doc))) state = (QSInt32)(QSFileGetFileFlags(file) & 3u);
  });
  return state;
}

/* ---- The procedures the platform's action and link dialogs call ---- */

const QVEditDialogProcs *QVLinkGetEditDialogProcs(void) {
  // The table is built on the first call and lives until the program ends, so callers may keep the
  // pointer but must not free it.
  static const QVEditDialogProcs procs = [] {
    QVEditDialogProcs p{};
    p.size = sizeof p;
    p.GetTypeText = QVActionRequestGetTypeText;
    p.GetFileText = QVActionRequestGetFileText;
    p.SetType = QVActionRequestSetType;
    p.DoProperties = QVActionRequestDoProperties;
    p.ZoomChoiceOfAction = QVLinkDlgZoomChoiceOfAction;
    p.ZoomChoiceOfView = QVLinkDlgZoomChoiceOfView;
    p.ZoomChoiceDescription = QVLinkDlgZoomChoiceDescription;
    p.ApplyZoomChoice = QVLinkDlgApplyZoomChoice;
    p.SetDestFromZoomChoice = QVLinkDlgSetDestFromZoomChoice;
    p.RelativeDocName = QVDocGetDIPathRelativeTo;
    p.CheckLink = QVLinkPropsCheckBeforeOK;
    p.EndLinkEdit = QVLinkEndPropertiesEdit;
    p.EndBookmarkEdit = QVBookmarkEndPropertiesEditProc;
    return p;
  }();
  return &procs;
}
