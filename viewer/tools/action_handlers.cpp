// The built-in action handlers and the routines around them: guarded calls
// of a handler's text procedures, action requests for the dialogs, file
// specifications and Windows launch parameters, shortened paths.
#include "qv_action_handlers.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "pd_action.h"
#include "pd_annot.h"
#include "pd_dest.h"
#include "pd_doc.h"
#include "pd_filespec.h"
#include "lym_doc.h"
#include "pd_thread.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qv_article_read.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_history.h"
#include "qv_menu.h"
#include "qv_menu_items.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"

namespace {

// Contexts for Report: kCtxPerform goes with errors from performing an action, kCtxFileSpec with
// those from reading a file specification or Windows launch parameters.
constexpr QSInt32 kCtxFileSpec = QV_ERR_CONTEXT_FILE_SPEC, kCtxPerform = QV_ERR_CONTEXT_ACTION;
// Language strings of the summaries. kStrNone stands in for a missing target, kStrNoItem for a
// name that no menu item answers to.
constexpr QSInt32 kStrNone = QV_STR_NO_ACTION, kStrNoItem = QV_STR_NO_ITEM, kStrLaunchPrefix = QV_STR_DESTINATION,
                  kStrNamedPrefix = QV_STR_NAMED_PREFIX;
constexpr QSInt32 kStrThreadFile = QV_STR_THREAD_FILE, kStrThreadHere = QV_STR_THREAD_HERE,
                  kStrLaunchFailed = QV_STR_CANNOT_OPEN;
// Slot number and procedure type belong together: ThreadPerform fetches this slot as a ReadBead,
// so changing one without the other would call through a wrong signature.
constexpr QSInt32 kSlotReadBead = 144;
constexpr QSInt32 kMaxText = 1024;

bool IsDict(LymObj o) { return LymObjGetType(o) == LymTypeDict; }
LymObj Get(LymObj dict, const char *key) { return LymDictGetValue(dict, QSAtomFromString(key)); }

// Takes a zero code as nothing to report, so callers need not test first. An error raised while
// reporting is swallowed, which keeps it out of the action's caller.
void Report(QVDoc doc, QSErrorCode code, QSInt32 context) {
  if (code) QSTryIgnore([&] { QVDocReportError(doc, code, context); });
}

// Copies a language string into the buffer; its length.
QSInt32 CopyString(QSInt32 number, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return 0;
  QVSysLoadString(number, buffer, size);
  buffer[size - 1] = 0;
  return (QSInt32)std::strlen(buffer);
}

// Cuts the text to size - 1 bytes and returns the number copied, not the full length:
// "Destination" into 5 bytes gives "Dest" and 4. A null buffer or a size below 1 gives 0, so
// optional buffers can be passed straight in.
QSInt32 CopyText(const std::string &text, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return 0;
  const size_t n = std::min<size_t>(text.size(), (size_t)size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return (QSInt32)n;
}

std::string LoadString(QSInt32 number) {
  // Starts empty, so a load that writes nothing yields an empty string.
  char text[256] = "";
  QVSysLoadString(number, text, sizeof text);
  return text;
}

// Drawing held around a change of view, released for the document, or for
// none once it has closed (another document may have opened in its place).
struct HeldDrawing {
  // Null once the document has closed. GoToRPerform and ThreadPerform point it at the document
  // they opened, and from then on Closed watches that one.
  QVDoc doc;
  explicit HeldDrawing(QVDoc d) : doc(d) {
    // Registered before drawing is suspended: if registering raises, no destructor runs and
    // nothing would resume the drawing.
    QSNotifierRegister(QSNotifQVDocAfterClose, nullptr, (void *)Closed, this);
    QVSuspendDrawing();
  }
  ~HeldDrawing() {
    QSNotifierUnregister(QSNotifQVDocAfterClose, nullptr, (void *)Closed, this);
    QVResumeDrawing(doc);
  }
  // The notifier holds the address of this object. A copy would not be registered itself, and
  // would resume the drawing a second time.
  HeldDrawing(const HeldDrawing &) = delete;
  HeldDrawing &operator=(const HeldDrawing &) = delete;
  static void QSCALL Closed(void *closed, void *self) {
    auto *held = static_cast<HeldDrawing *>(self);
    // Compares the pointers without looking into the closed document.
    if (closed == held->doc) held->doc = nullptr;
  }
};

/* ---- Perform ---- */

}  // namespace

// Does nothing without a page view. The destination may be a name, which is looked up in this
// document, and the zoom read beforehand is handed on with the move. Drawing stays suspended until
// the move is over.
void QSCALL QVDocPerformGoToDest(QVDoc doc, LymObj dest) {
  QVPageView pv = QVDocGetPageView(doc);
  if (!pv) return;
  const QSFixed zoom = QVPageViewGetZoom(pv);
  HeldDrawing held(doc);
  QVTryOptional([&] { QVPageViewGoToDest(pv, PDDocResolveNamedDest(dest, QVDocGetPDDoc(doc)), zoom); });
}

namespace {

void QSCALL GoToPerform(void *, LymObj action, QVDoc doc) {
  if (!QVDocGetPageView(doc)) return;
  LymObj dest = LymObjGetNull();
  // An unreadable destination ends the action quietly, without a report.
  if (QSTry([&] { dest = PDActionGetDest(action); }) != 0) return;
  QVDocPerformGoToDest(doc, dest);
}

// Fit names not listed here, such as XYZ and FitR, give QVZoomNoVary, and so does the (QSAtom)-1
// that GoToRPerform starts from.
QSInt32 ZoomTypeOfFit(QSAtom fit) {
  if (fit == QSAtomFromString("Fit")) return QVZoomFitPage;
  if (fit == QSAtomFromString("FitH")) return QVZoomFitWidth;
  if (fit == QSAtomFromString("FitV")) return QVZoomFitHeight;
  if (fit == QSAtomFromString("FitBH")) return QVZoomFitVisibleWidth;
  return QVZoomNoVary;
}

// The target of a cross-document action: the file its F names (relative
// to the document's own file when both share a file system).
struct Target {
  // Owned, and released through fileSys, so fileSys has to be set before path and must not change
  // afterwards. ReadTarget fills them in that order.
  QSPathName path = nullptr;
  QSFileSys fileSys = nullptr;
  ~Target() {
    if (path) QSFileSysReleasePath(fileSys, path);
  }
};

// True when F is a valid file specification; raises when no path comes of it.
bool ReadTarget(QVDoc doc, LymObj action, Target *target) {
  // A missing or invalid specification is no error: the false return lets ThreadPerform stay in
  // the current document and makes GoToRPerform do nothing.
  LymObj spec = PDActionGetFileSpec(action);
  if (!PDFileSpecIsValid(spec)) return false;
  PDDoc pdDoc = QVDocGetPDDoc(doc);
  QSFile own = pdDoc ? PDDocGetFile(pdDoc) : nullptr;
  QSFileSys ownSys = own ? QSFileGetFileSys(own) : nullptr;
  target->fileSys = PDFileSpecGetFileSys(spec);
  // A specification that names no file system is taken to mean the document's own, or the default
  // one when the document has no file.
  if (!target->fileSys) target->fileSys = ownSys ? ownSys : QSGetDefaultFileSys();
  // A base path means something just within its own file system, so it is left null when the
  // target lies in another.
  QSPathName base = own && target->fileSys == ownSys ? QSFileGetPath(own) : nullptr;
  // Released on scope exit because both acquiring the path and the raise below can leave the
  // function early.
  auto releaseBase = QSScopeExit([&] {
    if (base) QSFileSysReleasePath(ownSys, base);
  });
  target->path = PDFileSpecAcquirePath(spec, base);
  if (!target->path) QSRaiseNoReturn(PDErrBadFileSpec);
  return true;
}

using OpenForActionProc = QVDoc(QSCALL *)(QSPathName, QSFileSys, void *, QVDoc, LymObj);

// Null for a null document, or one whose window type is missing or has no such entry. The perform
// routines then return without an error, and nothing is reported.
OpenForActionProc OpenProcOf(QVDoc doc) {
  const QVDocWindowType *type = doc ? doc->type : nullptr;
  return type ? QV_PLAT_ENTRY(type, QVDocWindowType, OpenForAction) : nullptr;
}

// Opens the target through the document window type's OpenForAction, passing an initial view state
// if the destination is explicit, then goes to the destination in the opened document. The state
// is freed when this returns, so OpenForAction must not keep the pointer.
void QSCALL GoToRPerform(void *, LymObj action, QVDoc doc) {
  QVDoc opened = nullptr;
  bool handedOver = false;
  QVViewState *state = nullptr;
  Target target;
  auto freeState = QSScopeExit([&] { QSMemFree(state); });
  const QSErrorCode code = QSTry([&] {
    HeldDrawing held(doc);
    if (!ReadTarget(doc, action, &target)) return;
    OpenForActionProc open = OpenProcOf(doc);
    if (!open) return;
    QVPageView source = QVDocGetPageView(doc);
    // Taken before anything is opened. This zoom serves wherever the destination gives none of its
    // own.
    const QSFixed keep = source ? QVPageViewGetZoom(source) : 0x10000;
    // From here on an error is not reported by this function; the Report at the end covers just
    // the steps before it.
    handedOver = true;
    LymObj dest = PDActionGetDest(action);
    // An explicit destination is an array and can be read without the target. A named one needs
    // the names of the target document, so it is resolved after opening and state stays null.
    if (LymObjGetType(dest) == LymTypeArray) {
      state = static_cast<QVViewState *>(QSMemCalloc(1, sizeof *state));
      if (state) {
        state->hasPageView = 1;
        state->layoutMode = 1;
        // A malformed array is tolerated: the state then keeps its zeroed page and zoom, and the
        // line after this block supplies the zoom.
        QVTryOptional([&] {
          QSInt32 page = 0;
          // Matches none of the known fits, should the call below leave it unset.
          QSAtom fit = (QSAtom)-1;
          QSFixedRect rect{};
          QSFixed zoom = 0;
          PDViewDestGetAttr(PDViewDestFromLymObj(dest), &page, &fit, &rect, &zoom);
          state->pageNum = page;
          state->zoomType = ZoomTypeOfFit(fit);
          // Zero and 0x80000000 both count as no zoom given, so the source view's zoom is kept.
          state->zoom = zoom == 0 || zoom == (QSFixed)0x80000000 ? keep : zoom;
        });
        if (!state->zoom) state->zoom = keep;
        state->x = state->y = -5;
        // Not left at the zero of the allocation, because ThreadPerform stores thread numbers in
        // this field.
        state->articleThread = -1;
      }
    }
    opened = open(target.path, target.fileSys, state, doc, action);
    if (!opened) return;
    // The hold moves to the opened document, so drawing is resumed for that one. This also
    // replaces the null left behind if the source document closed during the opening.
    held.doc = opened;
    QVPageView pv = QVDocGetPageView(opened);
    if (!pv) return;
    HeldDrawing again(opened);
    LymObj resolved = PDDocResolveNamedDest(dest, QVDocGetPDDoc(opened));
    QVPageViewGoToDest(pv, resolved, keep);
  });
  if (!handedOver) Report(doc, code, kCtxPerform);
}

// Follows an article thread, either in another file, which is opened first, or in the current
// document when the action has no valid file specification. Thread and bead are looked up after
// that, in whichever document was chosen.
void QSCALL ThreadPerform(void *, LymObj action, QVDoc doc) {
  QVViewState *state = nullptr;
  Target target;
  bool handedOver = false;
  auto freeState = QSScopeExit([&] { QSMemFree(state); });
  const QSErrorCode code = QSTry([&] {
    HeldDrawing held(doc);
    QVDoc targetDoc = doc;
    if (ReadTarget(doc, action, &target)) {
      OpenForActionProc open = OpenProcOf(doc);
      if (!open) return;
      LymObj dest = PDActionGetDest(action);
      // A thread given by number can go into the state before the target is open. Other forms
      // leave state null and are resolved by PDThreadActionGetThread below.
      if (LymObjGetType(dest) == LymTypeInteger) {
        state = static_cast<QVViewState *>(QSMemCalloc(1, sizeof *state));
        if (state) {
          state->hasPageView = 1;
          // Zoom and layout come from the preferences here, not from the source view as in
          // GoToRPerform.
          state->zoomType = (QSInt32)QVAppGetPreference(qvpDefaultZoomType);
          state->zoom = (QSFixed)QVAppGetPreference(qvpDefaultZoomScale);
          state->layoutMode = (QSInt16)QVAppGetPreference(qvpPageViewLayoutMode);
          state->x = state->y = -5;
          state->readBead = 1;
          state->articleThread = LymIntegerGetValue(dest);
        }
      }
      handedOver = true;
      targetDoc = open(target.path, target.fileSys, state, doc, action);
    }
    // Null when the opening gave no document, or when there was neither a file nor a current
    // document.
    if (!targetDoc) return;
    held.doc = targetDoc;
    PDThread thread = PDThreadActionGetThread(action, QVDocGetPDDoc(targetDoc));
    PDBead bead = PDThreadActionGetBead(action, thread);
    QVPageView pv = QVDocGetPageView(targetDoc);
    using ReadBead = void(QSCALL *)(QVPageView, LymObj);
    // Without the slot or a page view the target stays open and no bead is read.
    if (ReadBead read = QVViewerLayerSlot<ReadBead>(kSlotReadBead); read && pv) read(pv, bead);
  });
  if (!handedOver) Report(doc, code, kCtxPerform);
}

void QSCALL LaunchPerform(void *clientData, LymObj action, QVDoc doc) {
  PDDoc pdDoc = QVDocGetPDDoc(doc);
  // The handler of the file specification goes first; when it has performed the action, the shell
  // is not asked at all.
  if (pdDoc && PDFileSpecHandlerPerformAction(pdDoc, action)) return;
  // The shell's launch procedure asks the user before it starts anything
  // and refuses when the user does not agree.
  if (auto launch = QV_PLAT_ENTRY(QVAppGetPlatProcs(), QVShellProcs, LaunchAction)) launch(clientData, action, doc);
}

// Runs the menu item whose name is the action's N. A missing menubar, a value that is not a name
// and an unknown item end it quietly; errors raised by the item are reported.
void QSCALL NamedPerform(void *, LymObj action, QVDoc doc) {
  const QSErrorCode code = QSTry([&] {
    LymObj name = Get(action, "N");
    if (LymObjGetType(name) != LymTypeName) return;
    QVMenubar bar = QVAppGetMenubar();
    if (!bar) return;
    QVMenuItem item = QVMenubarAcquireMenuItemByName(bar, QSAtomGetString(LymNameGetAtom(name)));
    if (!item) return;
    auto release = QSScopeExit([&] { QVMenuItemRelease(item); });
    // The scope exits run in reverse order, also after an error: the modal document is popped
    // first and the item released after it.
    QVAppPushModalDoc(doc);
    auto pop = QSScopeExit([] { (void)QVAppPopModalDoc(); });
    QVMenuItemExecute(item);
  });
  Report(doc, code, kCtxPerform);
}

// Writes the flags when the state really changes and sets *changed just then; it does not reset
// it, so one call out of many is enough to mark a change. Targets that are not dictionaries are
// skipped.
void SetHidden(LymObj annot, bool hide, bool *changed) {
  if (!IsDict(annot)) return;
  const QSUns32 flags = PDAnnotGetFlags(annot);
  const bool hidden = (flags & PDAnnotFlagHidden) != 0;
  if (hide == hidden) return;
  PDAnnotSetFlags(annot, hide ? flags | PDAnnotFlagHidden : flags & ~PDAnnotFlagHidden);
  *changed = true;
}

// Shows or hides the annotations in T, which may be one annotation or an array of them. Dirty
// state and document flags are saved before the change and put back after it, then the page is
// redrawn if anything changed.
void QSCALL HidePerform(void *, LymObj action, QVDoc doc) {
  LymObj targets = LymObjGetNull();
  // Hiding is the default: H has to be a boolean false to show the targets.
  bool hide = true;
  QVTryOptional([&] {
    targets = Get(action, "T");
    LymObj h = Get(action, "H");
    if (LymObjGetType(h) == LymTypeBoolean) hide = LymBooleanGetValue(h) != 0;
  });
  PDDoc pdDoc = QVDocGetPDDoc(doc);
  const PDDocFlags flags = pdDoc ? PDDocGetFlags(pdDoc) : 0;
  LymDoc lym = LymObjGetDoc(action);
  const QSBool dirty = lym ? LymDocIsDirty(lym) : 0;
  bool changed = false;
  QVTryOptional([&] {
    if (LymObjGetType(targets) == LymTypeArray) {
      // Each element has its own try, so one bad annotation does not keep the rest from changing.
      for (QSInt32 i = 0; i < LymArrayGetLength(targets); i++)
        QVTryOptional([&] { SetHidden(LymArrayGetElem(targets, i), hide, &changed); });
    } else {
      SetHidden(targets, hide, &changed);
    }
  });
  // Showing and hiding never count as a change of the document.
  if (lym) LymDocSetDirty(lym, dirty);
  if (!changed) return;
  if (pdDoc) {
    // Clears the flags that appeared since they were saved, then sets the saved ones again. With 5
    // saved and 7 now, 7 & ~5 clears 2, and setting 5 restores 5.
    PDDocClearFlags(pdDoc, PDDocGetFlags(pdDoc) & ~flags);
    PDDocSetFlags(pdDoc, flags);
  }
  if (QVPageView pv = QVDocGetPageView(doc)) QVTryOptional([&] { QVPageViewDrawNow(pv); });
}

/* ---- Properties and texts ---- */

void QSCALL LaunchProperties(void *, LymObj action, QVDoc doc) {
  QVFileDialogRequest request{};
  char title[51] = "", button[26] = "";
  QVSysLoadString(QV_STR_CHOOSE_FILE, title, sizeof title);
  QVSysLoadString(QV_STR_OPEN_BUTTON, button, sizeof button);
  request.filterChoice = 1;
  request.title = title;
  request.buttonLabel = button;
  request.doc = doc;
  const QSInt16 answer = QVDialogOpenFile(&request);
  // The dialog can leave a path even when its answer is not 0, so the release is set up before the
  // answer is tested.
  if (!request.chosenPath) return;
  QSPathName chosen = request.chosenPath;
  auto releaseChosen = QSScopeExit([&] { QSFileSysReleasePath(nullptr, chosen); });
  if (answer != 0) return;
  PDDoc pdDoc = QVDocGetPDDoc(doc);
  QSFileSys def = QSGetDefaultFileSys();
  QSFile own = pdDoc ? PDDocGetFile(pdDoc) : nullptr;
  // The document's path serves as base just when its file lies in the default file system, the one
  // the chosen path belongs to.
  QSPathName base = own && QSFileGetFileSys(own) == def ? QSFileGetPath(own) : nullptr;
  // A failure leaves the action's old F in place. The error goes no further, so the release of
  // base below is still reached.
  QSTryIgnore([&] {
    LymObj spec = PDFileSpecGetLymObj(PDFileSpecNewFromPath(pdDoc, def, chosen, base));
    LymDictPutValue(action, (QSAtom)QSAtom_F, spec);
  });
  if (base) QSFileSysReleasePath(def, base);
}

QSInt32 QSCALL LaunchSummary(void *, LymObj action, char *buffer, QSInt32 size, QVDoc doc) {
  if (!buffer || size <= 0) return 0;
  // Capped at 50 bytes so that a long translation leaves room for the file name.
  const std::string prefix = LoadString(kStrLaunchPrefix).substr(0, 50);
  std::string text;
  if (!PDActionIsValid(action)) return CopyText(prefix + LoadString(kStrNone), buffer, size);
  char file[kMaxText] = "";
  // The Windows parameters take precedence over the plain file specification. An empty Windows
  // file name does not count, hence the test of *file.
  if (QVLaunchActionGetWinParams(doc, action, file, sizeof file, nullptr, 0, nullptr, 0, nullptr, 0) && *file)
    text = file;
  else if (QVActionGetFileSpec(doc, action, file, sizeof file, nullptr, nullptr))
    text = file;
  else
    text = LoadString(kStrNone);
  CopyText(prefix + text, buffer, size);
  QVAbbreviatePath(buffer, size - 1, '/', (QSInt32)std::min<size_t>(prefix.size(), (size_t)size - 1));
  return (QSInt32)std::strlen(buffer);
}

QSInt32 QSCALL ThreadSummary(void *, LymObj action, char *buffer, QSInt32 size, QVDoc doc) {
  if (!buffer || size <= 0) return 0;
  char file[kMaxText] = "";
  // False for an action without a valid specification and for one that failed to read; either way
  // the summary falls back to a thread of this document.
  if (QVActionGetFileSpec(doc, action, file, sizeof file, nullptr, nullptr)) {
    const std::string prefix = LoadString(kStrThreadFile);
    CopyText(prefix + file, buffer, size);
    QVAbbreviatePath(buffer, size - 1, '/', (QSInt32)std::min<size_t>(prefix.size(), (size_t)size - 1));
    return (QSInt32)std::strlen(buffer);
  }
  std::string title;
  // The title is decoration: if the thread cannot be read, title stays empty and the text for none
  // is shown.
  QVTryOptional([&] {
    PDThread thread = PDThreadActionGetThread(action, QVDocGetPDDoc(doc));
    char text[256] = "";
    if (QVDocGetArticleTitle(doc, thread, text, sizeof text) > 0) title = text;
  });
  return CopyText(LoadString(kStrThreadHere) + (title.empty() ? LoadString(kStrNone) : title), buffer, size);
}

// The menu item an action's N names, acquired; none.
QVMenuItem NamedItem(LymObj action, bool *isName) {
  *isName = false;
  // When no item comes back, isName tells the reasons apart: true if N was a name without a
  // matching item, false if it was no name at all. An item that does come back has to be released
  // by the caller.
  QVMenuItem item = nullptr;
  QVTryOptional([&] {
    LymObj name = Get(action, "N");
    if (LymObjGetType(name) != LymTypeName) return;
    *isName = true;
    if (QVMenubar bar = QVAppGetMenubar())
      item = QVMenubarAcquireMenuItemByName(bar, QSAtomGetString(LymNameGetAtom(name)));
  });
  return item;
}

// A menu title without its "&" markers, cut at its first tab.
std::string CleanTitle(const char *title) {
  // "&Open...\tCtrl+O" becomes "Open...".
  std::string out;
  for (const char *p = title; *p && *p != '\t'; p++)
    if (*p != '&') out += *p;
  return out;
}

// Describes the item by its menu path, built from the item upwards: "Open" first, then
// "File->Open".
QSInt32 QSCALL NamedSummary(void *, LymObj action, char *buffer, QSInt32 size, QVDoc) {
  const std::string prefix = LoadString(kStrNamedPrefix);
  bool isName = false;
  QVMenuItem item = NamedItem(action, &isName);
  if (!item) return CopyText(prefix + LoadString(isName ? kStrNoItem : kStrNone), buffer, size);
  std::string path;
  // An error on the way up keeps the part of the path gathered so far, and the item is still
  // released below.
  QSTryIgnore([&] {
    char title[256] = "";
    QVMenuItemGetTitle(item, title, sizeof title);
    path = CleanTitle(title);
    QVMenu menu = QVMenuItemGetParentMenu(item);
    // The bound of 16 levels ends the climb even if the menus' parents form a ring.
    for (int depth = 0; menu && depth < 16; depth++) {
      QVMenuGetTitle(menu, title, sizeof title);
      path = CleanTitle(title) + "->" + path;
      QVMenuItem parent = QVMenuGetParentMenuItem(menu);
      menu = parent ? QVMenuItemGetParentMenu(parent) : nullptr;
    }
  });
  QVMenuItemRelease(item);
  return CopyText(prefix + path, buffer, size);
}

// Gives the item's help text, or an empty string when there is no item or no help.
QSInt32 QSCALL NamedDetails(void *, LymObj action, char *buffer, QSInt32 size, QVDoc) {
  bool isName = false;
  QVMenuItem item = NamedItem(action, &isName);
  std::string help;
  if (item) {
    // Copied into a string before the release, since the text may belong to the item.
    if (const char *text = QVMenuItemGetHelpText(item)) help = text;
    QVMenuItemRelease(item);
  }
  return CopyText(help, buffer, size);
}

// Does nothing when called, but must be set: QVActionHandlerIsUserChoosable takes the presence of
// NewAction as the sign that users may pick the type.
void QSCALL NothingNew(void *, LymObj, QVDoc) {}

// The number is a template argument because the procedure signature has no place for it and the
// handlers are registered without client data.
template <QSInt32 N>
QSInt32 QSCALL StringText(void *, LymObj, char *buffer, QSInt32 size, QVDoc) {
  return CopyString(N, buffer, size);
}

// Entries not set afterwards stay null, which GuardedText answers with 0.
QVActionHandlerProcsRec Procs(void(QSCALL *perform)(void *, LymObj, QVDoc)) {
  QVActionHandlerProcsRec p{};
  p.size = sizeof p;
  p.Perform = perform;
  return p;
}

// Registered by address, so they need static storage.
QVActionHandlerProcsRec gGoTo, gGoToR, gLaunch, gThread, gHide, gNamed;

// A handler's procedure under its own frame; 0 when missing or raising.
QSInt32 GuardedText(QVActionHandler handler, QVActionTextProc QVActionHandlerProcsRec::*field, LymObj action,
                    char *buffer, QSInt32 size, QVDoc doc) {
  QVActionHandlerProcs procs = QVActionHandlerGetProcs(handler);
  // A 0 from here leaves the buffer as the caller passed it, and after a raise it holds whatever
  // the procedure had written. Callers should go by the result, not by the buffer.
  if (!procs || !(procs->*field)) return 0;
  QSInt32 n = 0;
  if (QSBoundary([&] { n = (procs->*field)(QVActionHandlerGetClientData(handler), action, buffer, size, doc); }))
    return 0;
  return n;
}

}  // namespace

// Fills the procedure records first and registers them at the end. GoTo and GoToR share their name
// and button text. Hide and Named get no NewAction, so they can be performed but not chosen for a
// new action.
void QVRegisterBuiltInActionHandlers(void) {
  gGoTo = Procs(GoToPerform);
  gGoTo.NewAction = NothingNew;
  gGoTo.GetButtonText = StringText<271>;
  gGoToR = Procs(GoToRPerform);
  gGoToR.NewAction = NothingNew;
  gGoToR.GetButtonText = StringText<271>;
  gLaunch = Procs(LaunchPerform);
  gLaunch.DoProperties = LaunchProperties;
  gLaunch.NewAction = NothingNew;
  gLaunch.GetButtonText = StringText<272>;
  gLaunch.GetInstructions = StringText<273>;
  gLaunch.GetSummary = LaunchSummary;
  gThread = Procs(ThreadPerform);
  gThread.DoProperties = QVThreadActionProperties;
  gThread.NewAction = NothingNew;
  gThread.GetButtonText = StringText<339>;
  gThread.GetInstructions = StringText<356>;
  gThread.GetSummary = ThreadSummary;
  gHide = Procs(HidePerform);
  gNamed = Procs(NamedPerform);
  gNamed.GetSummary = NamedSummary;
  gNamed.GetDetails = NamedDetails;
  const struct {
    QVActionHandlerProcsRec *procs;
    const char *type;
    QSInt32 name;
  } rows[] = {{&gGoTo, "GoTo", 218},     {&gGoToR, "GoToR", 218}, {&gLaunch, "Launch", 220},
              {&gThread, "Thread", 221}, {&gHide, "Hide", 219},   {&gNamed, "Named", 368}};
  for (const auto &row : rows) QVAppRegisterActionHandler(row.procs, nullptr, row.type, LoadString(row.name).c_str());
}

QSBool QVActionHandlerIsUserChoosable(QVActionHandler handler) {
  QVActionHandlerProcs procs = QVActionHandlerGetProcs(handler);
  return procs && procs->NewAction;
}

QSInt32 QVActionHandlerGetButtonText(QVActionHandler h, LymObj action, char *buffer, QSInt32 size, QVDoc doc) {
  return GuardedText(h, &QVActionHandlerProcsRec::GetButtonText, action, buffer, size, doc);
}
QSInt32 QVActionHandlerGetInstructions(QVActionHandler h, LymObj action, char *buffer, QSInt32 size, QVDoc doc) {
  return GuardedText(h, &QVActionHandlerProcsRec::GetInstructions, action, buffer, size, doc);
}
QSInt32 QVActionHandlerGetSummary(QVActionHandler h, LymObj action, char *buffer, QSInt32 size, QVDoc doc) {
  return GuardedText(h, &QVActionHandlerProcsRec::GetSummary, action, buffer, size, doc);
}
QSInt32 QVActionHandlerGetDetails(QVActionHandler h, LymObj action, char *buffer, QSInt32 size, QVDoc doc) {
  return GuardedText(h, &QVActionHandlerProcsRec::GetDetails, action, buffer, size, doc);
}

// Fills the caller's request, or a new one when request is null; a new one belongs to the caller
// and goes to QVActionRequestFreeChain.
QVActionRequest *QVActionRequestNew(QVDoc doc, LymObj action, QVActionRequest *request) {
  QVActionRequest *made = nullptr;
  if (!request) {
    made = static_cast<QVActionRequest *>(QSMemCalloc(1, sizeof *made));
    if (!made) QSRaiseNoReturn(QSErrNoMemory);
    request = made;
  }
  const QSErrorCode code = QSTry([&] {
    // This also wipes the next link, so a request must not carry a chain when it is passed in.
    std::memset(request, 0, sizeof *request);
    request->kind = QVActionRequestKindAction;
    request->editable = 1;
    request->doc = doc;
    request->initialAction = LymObjGetNull();
    // The type for no valid action; initialAction is then the null object.
    request->initialType = (QSAtom)-1;
    if (PDActionIsValid(action)) {
      request->initialAction = action;
      request->initialType = PDActionGetSubtype(action);
      // noHandler and notChoosable exclude each other: the second is tested just for a type that
      // has a handler.
      QVActionHandler handler = QVAppGetActionHandlerByType(request->initialType);
      if (!handler)
        request->noHandler = 1;
      else if (!QVActionHandlerIsUserChoosable(handler))
        request->notChoosable = 1;
    }
    request->currentAction = request->initialAction;
    request->currentType = request->initialType;
  });
  if (code) {
    // made is null when the caller supplied the request, so the caller's memory is not freed here.
    QSMemFree(made);
    QSRaiseNoReturn(code);
  }
  return request;
}

// The requests have to come from the heap. The link is read before its request is freed.
void QVActionRequestFreeChain(QVActionRequest *request) {
  while (request) {
    QVActionRequest *next = request->next;
    QSMemFree(request);
    request = next;
  }
}

// Writes *action and returns 1 just when the dialog was confirmed and something changed. If the
// resulting action is not valid, *action becomes the null object, which means no action.
QSBool QVDocDoActionDialog(QVDoc doc, LymObj *action, void *) {
  if (!action) return 0;
  QVActionRequest request{};
  const QSErrorCode code = QSTry([&] { (void)QVActionRequestNew(doc, *action, &request); });
  if (code) {
    QVActionRequestFreeChain(request.next);
    QSRaiseNoReturn(code);
  }
  const QSInt16 result = QVDialogAction(doc, &request);
  // Starts at next because the first request lives on the stack; those linked behind it are freed.
  QVActionRequestFreeChain(request.next);
  if (result != 0 || !request.changed) return 0;
  *action = PDActionIsValid(request.currentAction) ? request.currentAction : LymObjGetNull();
  return 1;
}

// Each output is optional and is reset first. A path that is returned is owned by the caller and
// is released through the file system returned with it. Returns 0 quietly when there is no valid
// specification, and after a report when reading it failed.
QSBool QVActionGetFileSpec(QVDoc doc, LymObj action, char *buffer, QSInt32 size, QSPathName *path, QSFileSys *fileSys) {
  if (buffer && size > 0) *buffer = 0;
  if (path) *path = nullptr;
  if (fileSys) *fileSys = nullptr;
  bool valid = false;
  const QSErrorCode code = QSTry([&] {
    LymObj spec = PDActionGetFileSpec(action);
    if (!PDFileSpecIsValid(spec)) return;
    valid = true;
    if (buffer && size > 0) {
      PDFileSpecGetDIPath(spec, buffer, size);
      buffer[size - 1] = 0;
    }
    QSFileSys own = nullptr;
    PDDoc pdDoc = QVDocGetPDDoc(doc);
    QSFile file = pdDoc ? PDDocGetFile(pdDoc) : nullptr;
    if (file) own = QSFileGetFileSys(file);
    QSFileSys target = PDFileSpecGetFileSys(spec);
    if (!target) target = QSGetDefaultFileSys();
    if (fileSys) *fileSys = target;
    // The path comes last, so an error cannot strand an acquired one. The buffer and *fileSys may
    // already be filled by then, even though the result is 0.
    if (path) {
      QSPathName base = file && own == target ? QSFileGetPath(file) : nullptr;
      auto release = QSScopeExit([&] {
        if (base) QSFileSysReleasePath(own, base);
      });
      *path = PDFileSpecAcquirePath(spec, base);
    }
  });
  if (code) {
    Report(doc, code, kCtxFileSpec);
    return 0;
  }
  return valid;
}

// Reads the strings F, D, O and P from the action's Win dictionary; a null buffer skips its field.
// Without Win it returns 0 quietly. A malformed Win is reported and also gives 0, while fields
// read before the bad one keep their text.
QSBool QVLaunchActionGetWinParams(QVDoc doc, LymObj action, char *file, QSInt32 fileSize, char *dir, QSInt32 dirSize,
                                  char *op, QSInt32 opSize, char *params, QSInt32 paramsSize) {
  struct Field {
    const char *key;
    char *buffer;
    QSInt32 size;
  } fields[] = {{"F", file, fileSize}, {"D", dir, dirSize}, {"O", op, opSize}, {"P", params, paramsSize}};
  for (const Field &f : fields)
    if (f.buffer && f.size > 0) *f.buffer = 0;
  bool has = false;
  const QSErrorCode code = QSTry([&] {
    if (!IsDict(action) || !LymDictHasKey(action, QSAtomFromString("Win"))) return;
    LymObj win = Get(action, "Win");
    // Win must be a dictionary with an F key; the other keys may be missing.
    if (!IsDict(win) || !LymDictHasKey(win, QSAtomFromString("F"))) QSRaiseNoReturn(PDErrBadDest);
    for (const Field &f : fields) {
      LymObj value = Get(win, f.key);
      if (LymObjGetType(value) == LymTypeNull) {
        // A missing operation means "open"; other missing fields stay empty.
        if (std::strcmp(f.key, "O") == 0) CopyText("open", f.buffer, f.size);
        continue;
      }
      if (LymObjGetType(value) != LymTypeString) QSRaiseNoReturn(PDErrBadDest);
      QSInt32 length = 0;
      const char *bytes = reinterpret_cast<const char *>(LymStringGetBytes(value, &length));
      // Built from pointer and length, because the bytes need not end in a zero; a null pointer
      // gives an empty string.
      CopyText(std::string(bytes ? bytes : "", bytes ? (size_t)length : 0), f.buffer, f.size);
    }
    has = true;
  });
  if (code) {
    Report(doc, code, kCtxFileSpec);
    return 0;
  }
  return has;
}

// Shortens a path in place to at most maxLength bytes, keeping its root and last component.
// "/disk/projects/reports/summary.pdf" has 34 bytes. With '/' and a limit of 24 it becomes
// "/disk/.../summary.pdf". With 16 the name no longer fits whole, and the result is
// "/disk/...ary.pdf". Text that already fits is left alone.
void QVAbbreviatePath(char *text, QSInt32 maxLength, char separator, QSInt32 start) {
  if (!text) return;
  const std::string s = text;
  const QSInt32 length = (QSInt32)s.size();
  if (length <= maxLength) return;
  // Character boundaries, a lead byte and its trail byte kept together.
  auto isLead = [](unsigned char c) { return PDHostCharIsLeadByte(&c) != 0; };
  std::vector<QSInt32> bounds;
  for (QSInt32 i = 0; i < length;) {
    bounds.push_back(i);
    // A lead byte at the very end has no trail byte and counts as one character.
    i += isLead((unsigned char)s[i]) && i + 1 < length ? 2 : 1;
  }
  bounds.push_back(length);
  // The last boundary at or before n.
  auto floorBound = [&](QSInt32 n) {
    QSInt32 best = 0;
    for (QSInt32 b : bounds)
      if (b <= n) best = b;
    return best;
  };
  // The first boundary at or after n.
  auto ceilBound = [&](QSInt32 n) {
    for (QSInt32 b : bounds)
      if (b >= n) return b;
    return length;
  };
  if (maxLength < 8) {
    // Too narrow for a head, "..." and a name: the start of the text.
    text[floorBound(std::max<QSInt32>(maxLength, 0))] = 0;
    return;
  }
  // Bytes before start, such as a label in front of the path, belong to the head and are not
  // examined as path.
  start = std::clamp<QSInt32>(start, 0, length);
  const char *p = s.c_str() + start;
  QSInt32 head = start;
  if (separator == '\\') {
    // Keeps the root: "C:\" for a drive, one backslash for a rooted path, "..\" for a parent. The
    // result may lie past the end of a short path; the limit below corrects that.
    if (std::isalpha((unsigned char)p[0]) && p[1] == ':')
      head = start + 3;
    else if (p[0] == '\\')
      head = start + 1;
    else if (p[0] == '.' && p[1] == '.')
      head = start + 3;
  } else {
    if (p[0] == '/' && p[1] == '/') {
      head = start + 2;
    } else if (p[0] == '/') {
      // Keeps the first component with its separator, "/disk/" in "/disk/projects". Without a
      // second separator the whole text would be head, and the limit below cuts it.
      const char *end = std::strchr(p + 1, separator);
      head = end ? (QSInt32)(end - s.c_str()) + 1 : length;
    } else if (p[0] == '.' && p[1] == '.') {
      head = start + 3;
    }
  }
  // Holding back 8 bytes leaves room for "..." and at least 5 bytes of the name.
  head = floorBound(std::min(head, maxLength - 8));
  // The last component after the head.
  QSInt32 last = -1;
  // Looks just at character starts: a trail byte can have the value of the separator, as the
  // backslash does in some double-byte code pages.
  for (size_t b = 0; b + 1 < bounds.size(); b++)
    if (bounds[b] >= head && s[bounds[b]] == separator) last = bounds[b];
  std::string tail = last >= 0 ? s.substr(last + 1) : s.substr(head);
  std::string out = s.substr(0, head) + "...";
  // The 4 stands for "..." and the separator after it.
  if (last >= 0 && head + 4 + (QSInt32)tail.size() <= maxLength) {
    out += separator;
    out += tail;
  } else {
    // Only the end of the last component.
    const QSInt32 keep = maxLength - (head + 3);
    const QSInt32 from = (QSInt32)s.size() - (QSInt32)tail.size();
    // Takes the last keep bytes but does not reach back before the component's start. Rounding up
    // to a boundary may drop a byte, so a character is not split and the limit holds.
    out += s.substr(ceilBound(length - keep < from ? from : length - keep));
  }
  // Fits the caller's buffer: the result has at most maxLength bytes, and the original was longer
  // than that.
  std::memcpy(text, out.c_str(), out.size() + 1);
}
