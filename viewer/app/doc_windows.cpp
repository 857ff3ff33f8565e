// The core's document-window types ("default", "QVWindow", "EXTERNAL"),
// the window handler of document windows, attaching a document to its
// window, and the final close of a document.
#include <algorithm>
#include <functional>
#include <cstring>

#include "app_priv.h"
#include "doc_priv.h"
#include "pd_page_cache.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_notify.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_alert.h"
#include "qv_menu.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_string_ids.h"
#include "qv_toolbar.h"
#include "qv_try.h"
#include "qv_views.h"
#include "qv_sys.h"
#include "qv_view.h"
#include "qv_window.h"

namespace {

// Ties documents to windows through three window types, tables of procedures that open, fill and
// close. They share one window handler, which finds the document in the window's owner data and
// passes events on. An open procedure supplies the window, and the type's view procedure later
// attaches the document to it. Closing runs from QVDocCanClose, which may ask and save, through
// QVDocClose to QVDocDestroy, which frees the document. Owner data is cleared before a document's
// window is destroyed, so that DidClose finds no document to close again. The later functions
// handle keys, view mode, splitter, window state and alerts.
constexpr QSInt32 kWaitCursor = 1112;

QVDoc OwnerOf(QVWindow window) { return static_cast<QVDoc>(QVWindowGetOwnerData(window)); }

// A window without a document may close at once; otherwise the user's answer decides.
QSBool QSCALL WillClose(QVWindow window, QSBool) {
  QVDoc doc = OwnerOf(window);
  return doc ? QVDocCanClose(doc) : 1;
}

void QSCALL DidClose(QVWindow window) {
  // The 1 means no question about saving: that belongs to WillClose, while the window can still be
  // kept.
  if (QVDoc doc = OwnerOf(window)) (void)QVDocCloseViaTable(doc, 1);
}

void QSCALL KeyDown(QVWindow window, QSInt32 key, QSUns16) {
  QVDoc doc = OwnerOf(window);
  if (!doc) return;
  // The low byte is taken with its sign: 0x1B stays 27 and 0x7F stays 127, but 0xE9 becomes -23.
  const QSInt16 low = (QSInt16)(signed char)(key & 0xFF);
  (void)QVDocKeyDown(doc, low, QVSysGetModifiers());
}

void QSCALL PerformEditCommand(QVWindow window, QSInt32 command) {
  if (QVDoc doc = OwnerOf(window)) QVDocDoEditCommand(doc, command);
}

QSBool QSCALL IsEditCommandEnabled(QVWindow window, QSInt32 command) {
  QVDoc doc = OwnerOf(window);
  return doc ? QVDocIsEditCommandEnabled(doc, command) : 0;
}

// Members not assigned stay null. The size tells readers of the table how much of it is present.
const QVWindowHandler kDocWindowHandler = [] {
  QVWindowHandler h{};
  h.size = sizeof h;
  h.WillClose = WillClose;
  h.DidClose = DidClose;
  h.KeyDown = KeyDown;
  h.PerformEditCommand = PerformEditCommand;
  h.IsEditCommandEnabled = IsEditCommandEnabled;
  return h;
}();

// A size of 0 marks a document opened without parameters, which is passed on as null.
const QVDocOpenParams *Params(QVDoc doc) { return doc->params.size ? &doc->params : nullptr; }

// The class counts only if the record is large enough to hold the field, its given flag is set and
// the pointer is not null.
const char *ViewClass(QVDoc doc, const char *fallback) {
  const QVDocOpenParams *p = Params(doc);
  return QVDOC_HAS(p, viewClass) && p->viewClassGiven && p->viewClass ? p->viewClass : fallback;
}

// A window that a failed open may already have taken down.
void DestroyIfAlive(QVWindow window) {
  // The pointer is only compared with the windows still listed, never followed, so it may already
  // be stale.
  for (QSInt32 i = 0; QVWindow w = QVWindowGetNth(i); i++)
    if (w == window) {
      QVWindowDestroy(window);
      return;
    }
}

QVDoc QSCALL DefaultOpen(PDDoc pdDoc, const char *title, void *params) {
  QVWindow window = QVWindowNew(1, 0xee000000u, &kDocWindowHandler, nullptr);
  // The window exists before the document, so a raise while opening must take it down again. After
  // Dismiss the window stays.
  auto undo = QSOnRaise([&] { DestroyIfAlive(window); });
  QVDoc doc = QVDocOpenWithParams(pdDoc, title, static_cast<const QVDocOpenParams *>(params), window);
  undo.Dismiss();
  return doc;
}

QVDoc QSCALL WindowOpen(PDDoc pdDoc, const char *title, void *params) {
  auto *p = static_cast<const QVDocOpenParams *>(params);
  QVWindow window = QVDOC_HAS(p, window) ? static_cast<QVWindow>(p->window) : nullptr;
  // The window is the caller's, so here it is required, and it is not destroyed if opening raises.
  if (!window) QSRaiseNoReturn(QSErrBadParm);
  QVWindowSetHandler(window, &kDocWindowHandler);
  return QVDocOpenWithParams(pdDoc, title, p, window);
}

QVDoc QSCALL ExternalOpen(PDDoc pdDoc, const char *title, void *params) {
  auto *p = static_cast<const QVDocOpenParams *>(params);
  // For this type the window parameter holds a descriptor, not a QVWindow as in WindowOpen.
  auto *desc = QVDOC_HAS(p, window) ? static_cast<const QVExternalWindowDesc *>(p->window) : nullptr;
  if (!desc) QSRaiseNoReturn(QSErrBadParm);
  QVWindow window =
      QVWindowCreate(0, 0x80000000u, &kDocWindowHandler, QSExtGetHost(), "QVExternalWindow", desc->window);
  auto undo = QSOnRaise([&] { DestroyIfAlive(window); });
  QVDoc doc = QVDocOpenWithParams(pdDoc, title, p, window);
  undo.Dismiss();
  return doc;
}

QSInt32 QSCALL AttachViews(QVDoc doc) {
  QVDocViewAttachDoc(doc, static_cast<QVWindow>(doc->initialWindow));
  return 0;
}

QSInt32 QSCALL ExternalViews(QVDoc doc) {
  const QVDocOpenParams *p = Params(doc);
  QVWindow window = static_cast<QVWindow>(doc->initialWindow);
  // Giving up returns 0 just like success, so the result does not tell whether views were made.
  if (!QVDOC_HAS(p, window) || !p->window || !window) return 0;
  // The document keeps its own copy, so the caller's descriptor need not outlive the open.
  // ExternalCloseWindows or QVDocDestroy frees it.
  auto *copy = new (std::nothrow) QVExternalWindowDesc(*static_cast<const QVExternalWindowDesc *>(p->window));
  if (!copy) return 0;
  // The platform window belongs to the viewer's window now.
  copy->window = nullptr;
  doc->external = copy;
  // The parameters must point to the copy as well, or they would still lead to the caller's
  // record.
  doc->params.window = copy;
  QVWindowSetOwnerData(window, doc);
  QVDocAddWindow(doc, window);
  const char *cls = ViewClass(doc, "QVExternalView");
  QVView root = QVWindowEnsureRootView(window, cls, doc);
  // The button attributes are meant for the built-in view class; a class chosen by the caller does
  // not receive them.
  if (root && copy->buttonProc && std::strcmp(cls, "QVExternalView") == 0) {
    QVViewSetAttribute(root, QVExternalAttrButtonProc, (QVAttrValue)copy->buttonProc);
    QVViewSetAttribute(root, QVExternalAttrButtonData, (QVAttrValue)copy->buttonData);
  }
  return 0;
}

QSInt32 QSCALL CloseWindows(QVDoc doc) {
  QVDocViewDetachDoc(doc);
  return 0;
}

QSInt32 QSCALL ExternalCloseWindows(QVDoc doc) {
  // The descriptor goes and both pointers to it are cleared before the window is taken down, so
  // code run by that teardown cannot reach freed memory. The delete in QVDocDestroy then meets
  // null.
  delete doc->external;
  doc->external = nullptr;
  doc->params.window = nullptr;
  QVDocViewDetachDoc(doc);
  return 0;
}

void QSCALL ShowTitle(QVDoc doc, const char *title, const char *) {
  if (QVWindow w = QVDocGetWindow(doc)) QVWindowSetTitle(w, title);
}

void QSCALL MoveToWindow(QVDoc newDoc, QVDoc oldDoc) { QVDocViewMoveToWindow(newDoc, oldDoc); }

// Lets the program that owns the source document's window open the target. Without a descriptor or
// an openProc the result is null.
QVDoc QSCALL ExternalOpenForAction(QSPathName path, QSFileSys fileSys, void *value, QVDoc source, LymObj) {
  const QVExternalWindowDesc *desc = source ? source->external : nullptr;
  return desc && desc->openProc ? desc->openProc(path, fileSys, value, source, desc->openData) : nullptr;
}

// OpenForAction stays null here; the default and external types add theirs afterwards, the
// "QVWindow" type does not. The name pointer is kept, so it must outlive the type.
QVDocWindowType MakeType(const char *name, QVDoc(QSCALL *open)(PDDoc, const char *, void *),
                         QSInt32(QSCALL *views)(QVDoc), QSInt32(QSCALL *close)(QVDoc)) {
  QVDocWindowType t{};
  t.size = sizeof t;
  t.name = name;
  t.OpenDocument = open;
  t.MakeViews = views;
  t.CloseWindows = close;
  t.ShowTitle = ShowTitle;
  t.MoveToWindow = MoveToWindow;
  return t;
}

const QVDocWindowType kDefaultType = [] {
  QVDocWindowType t = MakeType("default", DefaultOpen, AttachViews, CloseWindows);
  t.OpenForAction = QVOpenDocForAction;
  return t;
}();
const QVDocWindowType kWindowType = MakeType("QVWindow", WindowOpen, AttachViews, CloseWindows);
const QVDocWindowType kExternalType = [] {
  QVDocWindowType t = MakeType("EXTERNAL", ExternalOpen, ExternalViews, ExternalCloseWindows);
  t.OpenForAction = ExternalOpenForAction;
  return t;
}();

// Set for the length of QVDocDestroyKeepingPDDoc. Any document destroyed meanwhile keeps its PDDoc
// too.
bool gKeepPDDoc = false;

// Asks for the count of documents without looking at their window type.
bool AnyDefaultDocLeft() { return QVAppCountDocs() > 0; }

void EndFullScreenNow() {
  using Proc = void(QSCALL *)(void);
  if (Proc end = QVViewerLayerSlot<Proc>(34)) end();
}

}  // namespace

// The types are registered by address; being static constants, they stay valid while the program
// runs.
void QVAppRegisterCoreDocWindowTypes(void) {
  QVAppRegisterDocWindowKind(&kDefaultType);
  QVAppRegisterDocWindowKind(&kWindowType);
  QVAppRegisterDocWindowKind(&kExternalType);
}

// Duplicates are not checked: a window added twice is listed twice, and QVDocRemoveWindow takes
// out one entry.
void QVDocAddWindow(QVDoc doc, QVWindow window) {
  if (doc && window) doc->windows.push_back(window);
}

void QVDocRemoveWindow(QVDoc doc, QVWindow window) {
  if (!doc) return;
  auto it = std::find(doc->windows.begin(), doc->windows.end(), window);
  if (it != doc->windows.end()) doc->windows.erase(it);
}

void QVDocViewAttachDoc(QVDoc doc, QVWindow window) {
  if (!doc || !window) return;
  const char *cls = ViewClass(doc, "QVDocView");
  // Owner and window list are set before the views hear of the document, so views can already find
  // one from the other. A window that has a root view keeps it, and the view class then plays no
  // part.
  QVWindowSetOwnerData(window, doc);
  QVDocAddWindow(doc, window);
  if (QVView root = QVWindowGetRootView(window))
    QVViewBroadcastAttribute(root, QVViewAttrDoc, (QVAttrValue)doc);
  else
    (void)QVWindowEnsureRootView(window, cls, doc);
}

// Handles one window; QVDocDestroy clears up whatever else is listed. The entry is removed before
// the window is destroyed, so the list never holds a dead window.
void QVDocViewDetachDoc(QVDoc doc) {
  QVWindow w = QVDocGetWindow(doc);
  if (!w) return;
  QVDocRemoveWindow(doc, w);
  QVWindowSetOwnerData(w, nullptr);
  QVWindowDestroy(w);
}

// The views let go of the old document before the window changes owner, then receive the new one.
// The front document is none in between, so nobody sees a front document without its window. The
// old document is not closed here.
void QVDocViewMoveToWindow(QVDoc newDoc, QVDoc oldDoc) {
  QVWindow w = QVDocGetWindow(oldDoc);
  if (!w || !newDoc) return;
  const bool wasFront = QVAppGetFrontDoc() == oldDoc;
  if (wasFront) QVAppSetFrontDoc(nullptr);
  QVView root = QVWindowGetRootView(w);
  if (root) QVViewBroadcastAttribute(root, QVViewAttrDoc, 0);
  QVDocRemoveWindow(oldDoc, w);
  QVWindowSetOwnerData(w, nullptr);
  QVWindowSetOwnerData(w, newDoc);
  QVDocAddWindow(newDoc, w);
  if (root) QVViewBroadcastAttribute(root, QVViewAttrDoc, (QVAttrValue)newDoc);
  if (wasFront) QVAppSetFrontDoc(newDoc);
}

// QVDocCanClose reads the answer: 1 saves, 3 keeps the document open, and anything else closes
// without saving. A platform procedure, if present, replaces the whole question.
QSInt16 QVDocAskToSave(QVDoc doc, QSBool flag) {
  if (auto ask = QV_PLAT_ENTRY(QVAlertGetPlatProcs(), QVAlertProcs, AskToSave)) return ask(doc, flag);
  char name[258] = "";
  (void)QVDocGetName(doc, name, sizeof name);
  char format[256] = "", yes[64] = "", no[64] = "", cancel[64] = "";
  QVSysLoadString(QV_STR_SAVE_CHANGES, format, sizeof format);
  QVSysLoadString(QV_STR_YES, yes, sizeof yes);
  QVSysLoadString(QV_STR_NO, no, sizeof no);
  QVSysLoadString(QV_STR_CANCEL, cancel, sizeof cancel);
  if (!*format || !*yes || !*no || !*cancel) return 2;
  char message[600];
  QVFormatWithText(message, sizeof message, format, name);
  QVDoc old = QVAlertSetAlertDoc(doc);
  // Restores the previous alert owner on each way out, including a raise.
  auto restore = QSScopeExit([&] { (void)QVAlertSetAlertDoc(old); });
  return QVAlertViaTable(2, message, yes, no, cancel, 0);
}

// Returns 1 when closing may go on. An unchanged document is never asked about.
QSBool QVDocCanClose(QVDoc doc) {
  if (!doc || !QVDocIsDirty(doc)) return 1;
  const QSInt16 answer = QVDocAskToSave(doc, 0);
  if (answer == 3) return 0;
  if (answer != 1) return 1;
  using SaveProc = QSBool(QSCALL *)(QVDoc);
  // A document that requires a full save goes to Save As (243), others to plain Save (210). The
  // fallback below must keep the same pairing.
  const QSInt32 slot = (PDDocGetFlags(doc->pdDoc) & PDDocRequiresFullSave) ? 243 : 210;
  SaveProc save = QVViewerLayerSlot<SaveProc>(slot);
  if (!save) save = slot == 243 ? QVDocDoSaveAs : QVDocDoSave;
  QSBool saved = 0;
  const QSErrorCode err = QSTry([&] { saved = save(doc); });
  if (err) {
    // The changes were not saved: the document stays open with them.
    QVDocReportError(doc, err, QV_ERR_CONTEXT_NONE);
    return 0;
  }
  // A cancelled Save As gives 0 here, so the document stays open.
  return saved;
}

QSBool QSCALL QVDocClose(QVDoc doc, QSBool noSave) {
  if (!doc) return 0;
  // This is the one place where a close can be refused; once the notification below is sent, it
  // goes through.
  if (!noSave && !QVDocCanClose(doc)) return 0;
  if (doc->pageView) QSTryIgnore([&] { QVPageViewEndAnnotHover(doc->pageView); });
  if (auto clear = QVAppGetDocProcs()->clearSelection) QSTryIgnore([&] { clear(doc); });
  QSNotifyQVDocBeforeClose(doc);
  return QVDocDestroy(doc, 1);
}

QSBool QVDocCloseViaTable(QVDoc doc, QSBool noSave) { return QVViewerSlot<QVDocCloseSEL>()(doc, noSave); }

QSBool QVDocDestroy(QVDoc doc, QSBool callCloseWindows) {
  if (!doc) return 0;
  // Set first, so that code called during the teardown can tell through QVDocIsDead that the
  // document is going away.
  doc->dead = 1;
  QVCursor cursor = QVSysGetCursor();
  QVSysSetCursorByKind(kWaitCursor, 0);
  QVDocUnregisterSaveHooks(doc);
  // The document is still counted here, so 1 means it is the last one. Moving this after
  // QVAppRemoveDoc would break the test.
  if (doc->defaultKind && QVAppCountDocs() == 1) QSTryIgnore([] { QVAppShowMenubar(1); });
  // The type takes down its own window first. A raise is ignored so that the remaining steps still
  // run.
  if (callCloseWindows)
    if (auto close = QV_PLAT_ENTRY(doc->type, QVDocWindowType, CloseWindows)) QSTryIgnore([&] { close(doc); });
  while (!doc->windows.empty()) {
    QVWindow w = doc->windows.front();
    // Erased before the destroy call, so the loop ends even if that call raises.
    doc->windows.erase(doc->windows.begin());
    QSTryIgnore([&] {
      QVWindowSetOwnerData(w, nullptr);
      QVWindowDestroy(w);
    });
  }
  // Must come before the full-screen check below, which needs the count without this document.
  QVAppRemoveDoc(doc);
  QVDocDestroyOwnHistory(doc);
  if (doc->pdDoc && !gKeepPDDoc) {
    PDDoc pdDoc = doc->pdDoc;
    // Cached pages are dropped while their PDDoc is still open.
    QSTryIgnore([&] { PDPageCacheFlushDoc(pdDoc); });
    QSTryIgnore([&] { PDDocClose(pdDoc); });
  }
  if (QVAppCallIsFullScreen() && !AnyDefaultDocLeft()) QSTryIgnore([] { EndFullScreenNow(); });
  if (doc->windowMenuItem) QSTryIgnore([&] { QVAppRemoveDocFromWindowMenu(doc->windowMenuItem); });
  doc->windowMenuItem = nullptr;
  QVSysSetCursor(cursor);
  // Listeners still get a valid pointer, but must not keep it: the document is freed right after.
  QSNotifyQVDocAfterClose(doc);
  delete doc->external;
  delete doc;
  return 1;
}

void QVDocDestroyKeepingPDDoc(QVDoc doc) {
  gKeepPDDoc = true;
  // The flag is put back on any exit, so later closes release their PDDoc again.
  auto restore = QSScopeExit([] { gKeepPDDoc = false; });
  (void)QVDocDestroy(doc, 1);
}

namespace {

void EndFullScreen() {
  using Proc = void(QSCALL *)(void);
  if (Proc end = QVViewerLayerSlot<Proc>(34)) end();
}

QVView RootOf(QVDoc d) {
  QVWindow w = QVDocGetWindow(d);
  return w ? QVWindowGetRootView(w) : nullptr;
}

bool PaneIs(QVView pane, const char *cls) {
  auto name = reinterpret_cast<const char *>(QVViewGetAttribute(pane, QVOverAttrPaneClass));
  return name && std::strcmp(name, cls) == 0;
}

QSInt16 PrefSplitterPos() { return (QSInt16)QVAppGetPreference(qvpDefaultSplitterPos); }

// The splitter's requested position becomes the remembered one (the
// preference when it is 0).
void RememberSplitter(QVDoc d, QVView splitter) {
  // Takes the requested position, not the effective one that the closed test uses.
  d->splitterPos = (QSInt16)QVViewGetAttribute(splitter, QVSplitterAttrRequested);
  if (d->splitterPos == 0) d->splitterPos = PrefSplitterPos();
}

bool IsDefaultType(QVDoc d) { return d->type && d->type->name && std::strcmp(d->type->name, "default") == 0; }

// Leaves the cursor alone when a default document is shown full screen and the full-screen cursor
// preference is on; otherwise it is set anew.
void ReadjustCursor(QVDoc d) {
  if (d->defaultKind && QVAppIsFullScreenNow() && !QVDocViewerPref(d, "DisableFullscreen") &&
      QVAppGetPreference(qvpFullScreenCursor))
    return;
  QVTryOptional([] { QVPageViewReadjustCursor(); });
}

// Makes the document the owner of one alert and then restores the former owner, so an alert raised
// inside another leaves the outer owner intact.
QSInt16 WithOwner(QVDoc d, const std::function<QSInt16()> &alert) {
  QVDoc old = QVAlertSetAlertDoc(d);
  auto restore = QSScopeExit([&] { (void)QVAlertSetAlertDoc(old); });
  return alert();
}

}  // namespace

// The order decides who gets a key: the command target takes everything, then Escape may end full
// screen, then come selection, page view and finally Delete. Returns whether somebody used the
// key.
QSBool QVDocKeyDown(QVDoc d, QSInt16 key, QSUns16 modifiers) {
  if (!d) return 0;
  if (d->commandTarget) {
    // The key sits in the upper 16 bits, the modifiers in the lower: key 27 with modifiers 1 gives
    // 0x001B0001. The step through QSUns16 keeps a negative key to its own half.
    QVViewSetAttribute(d->commandTarget, QVTargetAttrKey, (QVAttrValue)(((QSUns32)(QSUns16)key << 16) | modifiers));
    return 1;
  }
  if (key == 27 && QVAppIsFullScreenNow() && QVAppGetPreference(qvpFullScreenEscape) &&
      !QVDocViewerPref(d, "DisableFullscreen")) {
    EndFullScreen();
    return 1;
  }
  ReadjustCursor(d);
  QSBool handled = QVDocSelectionKeyDown(d, key, modifiers);
  if (!handled && d->pageView) handled = QVPageViewKeyDown(d->pageView, key, modifiers) != 0;
  // Key 127 deletes the selection only if neither the selection code nor the page view wanted it.
  if (!handled && key == 127) handled = QVDocDeleteSelection(d);
  ReadjustCursor(d);
  return handled;
}

QSInt16 QSCALL QVDocGetViewMode(QVDoc d) {
  if (!d) return QVViewModePageOnly;
  if (QVView root = RootOf(d)) {
    // The window setting outranks the panes: 1 reports full screen and 2 no window UI, whatever
    // pane is open.
    const QVAttrValue ui = QVViewGetAttribute(root, QVViewAttrWindowUI);
    if (ui == 1) return QVViewModeFullScreen;
    if (ui == 2) return QVViewModeNoWindowUI;
  }
  QVView splitter = QVDocGetSplitter(d);
  QVView pane = QVDocGetNavigationPane(d);
  // A closed splitter hides the pane although the pane keeps its class, so its position is tested
  // first. Without a splitter the pane counts as shown.
  if ((!splitter || QVViewGetAttribute(splitter, QVSplitterAttrEffective) != 0) && pane) {
    if (PaneIs(pane, "QVBookmarkView")) return QVViewModeBookmarks;
    if (PaneIs(pane, "QVThumbView")) return QVViewModeThumbs;
  }
  return QVViewModePageOnly;
}

void QSCALL QVDocSetViewMode(QVDoc d, QSInt16 m) {
  if (!d) return;
  const QSInt16 c = QVDocGetViewMode(d);
  // A mode of 0 requests no change, and neither does the current mode.
  if (QVDocViewerPref(d, "HideWindowUI") || m == 0 || m == c) return;
  // In full screen, documents of the default type, or with no named type, keep their mode; the
  // other types go on.
  if (QVAppIsFullScreenNow() && (!d->type || !d->type->name || IsDefaultType(d))) return;
  if (m == QVViewModeNoWindowUI || c == QVViewModeNoWindowUI) {
    // Entering the mode without window UI sets 2 and stops. Leaving it sets 0 and continues,
    // because the new mode still has to arrange the pane.
    d->windowUIMode = m == QVViewModeNoWindowUI ? 2 : 0;
    if (QVView root = RootOf(d)) QVViewBroadcastAttribute(root, QVViewAttrWindowUI, d->windowUIMode);
    if (m == QVViewModeNoWindowUI) return;
  }
  const QSAtom type = QVDocGetSelectionType(d);
  const QSAtom bookmark = QSAtomFromString("Bookmark"), editBookmark = QSAtomFromString("EditBookmark"),
               thumb = QSAtomFromString("Thumbnail");
  const bool bookmarkSel = type == bookmark || type == editBookmark;
  // A selection living in the pane about to disappear is cleared: bookmarks when thumbnails come,
  // thumbnails when bookmarks come, and both when the pane closes.
  if ((m == QVViewModeThumbs && bookmarkSel) || (m == QVViewModeBookmarks && type == thumb) ||
      (m == QVViewModePageOnly && (bookmarkSel || type == thumb)))
    (void)QVDocClearSelection(d, 1);
  // The class is changed before the splitter opens, so the pane does not first appear with its old
  // contents.
  if (QVView pane = QVDocGetNavigationPane(d)) {
    if (m == QVViewModeThumbs) QVViewSetAttribute(pane, QVOverAttrPaneClass, (QVAttrValue) "QVThumbView");
    if (m == QVViewModeBookmarks) QVViewSetAttribute(pane, QVOverAttrPaneClass, (QVAttrValue) "QVBookmarkView");
  }
  if (QVView splitter = QVDocGetSplitter(d)) {
    const bool closed = QVViewGetAttribute(splitter, QVSplitterAttrEffective) == 0;
    // Opening uses the remembered position and closing records it: a pane requested at 180 closes
    // with 180 remembered and opens there again. If the pane is already open, its splitter is not
    // moved.
    if (closed && m != QVViewModePageOnly) {
      if (d->splitterPos == 0) RememberSplitter(d, splitter);
      QVViewSetAttribute(splitter, QVSplitterAttrRequested, d->splitterPos);
    } else if (!closed && m == QVViewModePageOnly) {
      RememberSplitter(d, splitter);
      QVViewSetAttribute(splitter, QVSplitterAttrRequested, 0);
    }
  }
  QVToolBarUpdateButtonStates();
}

QSInt16 QSCALL QVDocGetSplitterPosition(QVDoc d) {
  QVView splitter = QVDocGetSplitter(d);
  return splitter ? (QSInt16)QVViewGetAttribute(splitter, QVSplitterAttrEffective) : 0;
}

void QSCALL QVDocSetSplitterPosition(QVDoc d, QSInt16 p) {
  QVView splitter = QVDocGetSplitter(d);
  if (!splitter) return;
  // Position 0 closes the pane, so the present one is remembered first. Other values are not
  // recorded until a later close.
  if (p == 0) RememberSplitter(d, splitter);
  QVViewSetAttribute(splitter, QVSplitterAttrRequested, p);
}

// Pane fields are written only when there is a splitter, and hasPanes is never cleared here, so
// the caller should pass a cleared record.
void QVDocReadWindowState(QVDoc d, QVViewState *s) {
  if (!d || !s) return;
  if (QVView splitter = QVDocGetSplitter(d)) {
    s->hasPanes = 1;
    s->viewMode = QVDocGetViewMode(d);
    s->splitterPos = (QSInt16)QVViewGetAttribute(splitter, QVSplitterAttrEffective);
    s->paneX = s->paneY = 0;
    QVView pane = nullptr;
    // The thumbnail view is asked for first, the bookmark view only if there is none. With
    // neither, the origin stays 0, 0.
    if (auto thumbs = QVAppGetDocProcs()->getThumbPaneView) pane = thumbs(d);
    if (!pane)
      if (auto marks = QVAppGetDocProcs()->getBookmarkPaneView) pane = marks(d);
    if (pane) QVViewGetOrigin(pane, &s->paneX, &s->paneY);
  }
  if (QVWindow w = QVDocGetWindow(d)) QVWindowGetFrame(w, &s->frame);
}

void QVDocApplyWindowState(QVDoc d, const QVViewState *s) {
  if (!d || !s) return;
  if (s->hasPanes) {
    // The mode comes first because setting it can move the splitter; the saved position is then
    // applied over it.
    QVDocSetViewMode(d, s->viewMode);
    if (QVView splitter = QVDocGetSplitter(d)) {
      // A pane saved as closed still needs a position to open at later: the requested one, or the
      // preference if that is 0.
      if (s->splitterPos == 0) d->splitterPos = (QSInt16)QVViewGetAttribute(splitter, QVSplitterAttrRequested);
      if (d->splitterPos == 0) d->splitterPos = PrefSplitterPos();
      QVViewSetAttribute(splitter, QVSplitterAttrRequested, s->splitterPos);
    }
    QVView pane = nullptr;
    if (auto thumbs = QVAppGetDocProcs()->getThumbPaneView) pane = thumbs(d);
    if (!pane)
      if (auto marks = QVAppGetDocProcs()->getBookmarkPaneView) pane = marks(d);
    if (pane) QVViewScrollTo(pane, s->paneX, s->paneY);
  }
  // The frame is applied only if hasFrame is set, independently of the panes.
  if (s->hasFrame)
    if (QVWindow w = QVDocGetWindow(d)) QVWindowSetFrame(w, &s->frame);
}

QSInt16 QVDocAlert(QVDoc d, QSInt16 icon, const char *message, const char *button1, const char *button2,
                   const char *button3) {
  return WithOwner(d, [&] { return QVAlertViaTable(icon, message, button1, button2, button3, 0); });
}

QSInt16 QVDocAlertNote(QVDoc d, const char *message) {
  return WithOwner(d, [&] { return QVAlertNote(message); });
}

QSBool QVDocAlertConfirm(QVDoc d, const char *message) {
  // WithOwner carries a QSInt16, so the yes or no travels as a number and is turned back by the
  // comparison.
  return WithOwner(d, [&] { return (QSInt16)QVAlertConfirm(message); }) != 0;
}

// QVDocDoSave depends on this answer: 0 stops the save.
QSBool QVDocAlertById(QVDoc d, QSInt32 number) {
  return WithOwner(d, [&] { return (QSInt16)QVAlertConfirmById(number); }) != 0;
}

QSBool QVDocAlertYesNoById(QVDoc d, QSInt32 message, QSInt32 button1, QSInt32 button2) {
  return WithOwner(d, [&] { return (QSInt16)QVAlertAskById(message, button1, button2); }) != 0;
}

QSInt16 QVDocAlertNoteWithAtom(QVDoc d, QSInt32 number, QSAtom atom) {
  return WithOwner(d, [&] { return QVAlertWithAtom(number, atom); });
}

// The note about many appended updates comes through here, with its answer ignored.
QSInt16 QVDocAlertNoteById(QVDoc d, QSInt32 number) {
  return WithOwner(d, [&] { return QVAlertForStringId(number); });
}
