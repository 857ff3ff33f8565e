// Finishing an open (title, the document's viewer preferences, initial
// view, open action, window size and visibility), window titles, and the
// rules every document operation shares: permissions, unsaved changes and
// how errors are reported for a document.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "qv_selection.h"
#include "pd_action.h"
#include "pd_catalog.h"
#include "pd_page.h"
#include "pd_text_convert.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qv_alert.h"
#include "qv_doc.h"
#include "qv_menu.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_string_ids.h"
#include "qv_toolbar.h"
#include "qv_try.h"
#include "qv_view.h"
#include "qv_window.h"

namespace {

// Room for 255 characters and the end.
constexpr QSInt32 kTitleSize = 256;

// The order is fixed: a key's place here is its QVDocPref number and its index in the document's
// viewerPrefs, so both must change together.
const char *const kPrefKeys[QVDocPrefCount] = {"HideMenubar",     "HideToolbar",  "HideWindowUI", "DisableFullscreen",
                                               "DisableKeyboard", "CenterWindow", "FitWindow"};

// Goes through QVDocGetViewerPref, so a document that ignores its viewer preferences reads as 0
// for each key here too.
QSBool Pref(QVDoc d, int index) { return QVDocGetViewerPref(d, QSAtomFromString(kPrefKeys[index])); }

void EndFullScreen() {
  using Proc = void(QSCALL *)(void);
  // Does nothing outside full screen, so QVDocFinishOpen can call it before each step that needs a
  // normal window.
  if (!QVAppIsFullScreenNow()) return;
  if (Proc end = QVViewerLayerSlot<Proc>(34)) end();
}

// The file's path as text for the title procedure, or none.
std::string PathText(PDDoc pdDoc) {
  std::string text;
  // A file system that raises must not stop a retitle: the text then stays as it was, empty if
  // nothing had been copied yet.
  QVTryOptional([&] {
    QSFile file = PDDocGetFile(pdDoc);
    if (!file) return;
    QSFileSys fs = QSFileGetFileSys(file);
    QSPathName path = QSFileGetPath(file);
    if (!path) return;
    if (char *di = QSFileSysDIPathFromPath(fs, path, nullptr)) {
      // The text is copied before the path it came from is released.
      text = di;
      QSFileSysReleasePath(fs, (QSPathName)di);
    }
    QSFileSysReleasePath(fs, path);
  });
  return text;
}

// Gives the window and its menu item the same title. The path goes to the platform beside the
// title, empty when the document has no file. A document not yet in the window menu gets only the
// window title.
void Retitle(QVDoc d) {
  char title[kTitleSize] = "";
  QVDocBuildTitle(d, d->pdDoc, d->hasTempTitle ? d->tempTitle.c_str() : nullptr, 1, title, sizeof title);
  const std::string path = PathText(d->pdDoc);
  if (auto show = QV_PLAT_ENTRY(d->type, QVDocWindowType, ShowTitle)) show(d, title, path.c_str());
  if (d->windowMenuItem) QVAppUpdateWindowMenuTitle(d->windowMenuItem, title);
}

bool IsGoTo(LymObj action) { return PDActionGetSubtype(action) == (QSAtom)PDActionGoTo; }

void SetViewMode(QVDoc d, QSInt16 mode) {
  using Proc = void(QSCALL *)(QVDoc, QSInt16);
  if (Proc set = QVViewerLayerSlot<Proc>(52)) set(d, mode);
}

// A view's frame in the coordinates of its window.
QVLongRect BoundsInWindow(QVView view) {
  // Starts from the view's frame in its parent and adds each ancestor's offset in turn. With a
  // frame left of 10 in a parent whose frame left is 100 and origin 20, the result is 10 + 100 -
  // 20 = 90.
  QVLongRect r{};
  QVViewGetFrameRect(view, &r);
  for (QVView parent = QVViewGetParent(view); parent; parent = QVViewGetParent(parent)) {
    QVLongRect f{};
    QVViewGetFrameRect(parent, &f);
    QSInt32 ox = 0, oy = 0;
    QVViewGetOrigin(parent, &ox, &oy);
    const QSInt32 dx = f.left - ox, dy = f.top - oy;
    r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  }
  return r;
}

// The window sized to the page at the current zoom plus the views around
// the page view (16-bit arithmetic, as the platform's frames are).
void FitWindowToPage(QVDoc d, QVWindow w, QVPageView pv) {
  // Works in two passes. The window first gets the bare page size, then what surrounds the page
  // view is measured in that layout and added. The measuring must follow the first resize, because
  // the views' bounds are read from the window as it then stands.
  PDPage page = QVPageViewGetPage(pv);
  QSFixedRect crop{};
  PDPageGetCropBox(page, &crop);
  QSDevRect r{};
  QVPageViewRectToDevice(pv, &crop, &r);
  // The larger side is taken first, so the size is positive whichever way the device's axes run.
  const QSInt16 width = (QSInt16)(r.right > r.left ? r.right - r.left : r.left - r.right);
  const QSInt16 height = (QSInt16)(r.bottom > r.top ? r.bottom - r.top : r.top - r.bottom);
  QSDevRect frame{};
  QVWindowGetFrame(w, &frame);
  QSDevRect sized{frame.left, frame.top, (QSInt16)(frame.left + width), (QSInt16)(frame.top + height)};
  QVWindowSetFrame(w, &sized);
  QVView root = QVWindowGetRootView(w);
  QVView view = QVPageViewGetView(pv);
  // Without a root or page view there is nothing to measure, and the window keeps the bare page
  // size.
  if (!root || !view) return;
  const QVLongRect rootBounds = BoundsInWindow(root), viewBounds = BoundsInWindow(view);
  const QSInt16 m = (QSInt16)QVPageViewGetMargin(pv);
  // Each side gets the margin plus the gap between root and page view. For a page 600 wide, margin
  // 5, root 0 to 600 and view 20 to 590, dl is 25 and dr is 15, so the window becomes 640 wide and
  // leaves the view 610: the page and two margins.
  const QSInt16 dl = (QSInt16)(m - rootBounds.left + viewBounds.left);
  const QSInt16 dt = (QSInt16)(m - rootBounds.top + viewBounds.top);
  const QSInt16 dr = (QSInt16)(m - viewBounds.right + rootBounds.right);
  const QSInt16 db = (QSInt16)(m - viewBounds.bottom + rootBounds.bottom);
  // Read again, so the final frame starts from the corner the window has after the first resize.
  QVWindowGetFrame(w, &frame);
  QSDevRect fitted{frame.left, frame.top, (QSInt16)(frame.left + width + dl + dr),
                   (QSInt16)(frame.top + height + dt + db)};
  QVWindowSetFrame(w, &fitted);
  (void)d;
}

// Decides whether an error is dropped unseen: there is no living document to report for, the code
// is 0, the severity is 3, or it is a warning (severity 2) and the document's warnings are turned
// off.
bool ReportsNothing(QVDoc d, QSErrorCode code) {
  if (!d || !d->pdDoc || d->dead || !code) return true;
  const QSUns32 severity = QSErrorSeverityOf(code);
  if (severity == 3) return true;
  return severity == 2 && (PDDocGetFlags(d->pdDoc) & PDDocSuppressErrors);
}

bool NewerVersion(PDDoc pdDoc) { return (PDDocGetFlags(pdDoc) & (PDDocNewMajorVersion | PDDocNewMinorVersion)) != 0; }

// Yes turns the document's warnings off.
bool AskToSilenceWarnings(QVDoc d) {
  // The question belongs to this document; the earlier alert document comes back on each way out,
  // also when the alert raises.
  QVDoc old = QVAlertSetAlertDoc(d);
  auto restore = QSScopeExit([&] { (void)QVAlertSetAlertDoc(old); });
  // Only a file of a newer major version is told it is newer: 1.3 to 1.7
  // are versions this program reads.
  const QSInt32 question =
      (PDDocGetFlags(d->pdDoc) & PDDocNewMajorVersion) ? QV_STR_NEWER_FORMAT_SILENCE : QV_STR_WARNINGS_SILENCE;
  if (!QVAlertAskById(question, QV_STR_YES, QV_STR_NO)) return false;
  PDDocSetFlags(d->pdDoc, PDDocSuppressErrors);
  return true;
}

// Shows one error at once, or hands it to the document's error list while another alert is up. The
// kind is the context that QVAlertForErrorCode puts before the text.
void ReportErrorRule(QVDoc d, QSErrorCode code, QSInt32 kind) {
  if (ReportsNothing(d, code)) return;
  if (QVAlertIsUp()) {
    // Reported with the document's other errors once that alert is answered.
    QSTryIgnore([&] { (void)PDDocRecordError(d->pdDoc, code, nullptr); });
    // The document waits at most once in the alert list, however many errors are recorded
    // meanwhile; ReportOpenErrorsRule later shows them together.
    QVAlertReportOpenErrorsAfter(d);
    return;
  }
  {
    // This block ends before the question below, so the earlier alert document is back by then and
    // AskToSilenceWarnings sets its own.
    QVDoc old = QVAlertSetAlertDoc(d);
    auto restore = QSScopeExit([&] { (void)QVAlertSetAlertDoc(old); });
    QVAlertForErrorCode(kind, code);
  }
  if (QSErrorSeverityOf(code) == 2 && NewerVersion(d->pdDoc)) (void)AskToSilenceWarnings(d);
}

// Shows the errors recorded in the document one after another, each with its own argument text.
// While an alert is up it only queues the document, and the list stays untouched until then.
void ReportOpenErrorsRule(QVDoc d) {
  if (!d || !d->pdDoc) return;
  if (QVAlertIsUp()) {
    QVAlertReportOpenErrorsAfter(d);
    return;
  }
  // The list is taken and cleared before the first alert: a report that
  // starts while an alert is up (a paint in its modal loop) finds it empty.
  struct Collected {
    QSErrorCode code = 0;
    char text[80] = "";
  };
  // A negative count is raised to 0 first; turned straight into a size it would ask for a huge
  // vector.
  std::vector<Collected> errors((size_t)std::max<QSInt32>(PDDocGetErrorCount(d->pdDoc), 0));
  for (size_t i = 0; i < errors.size(); i++)
    (void)PDDocGetError(d->pdDoc, (QSInt32)i, &errors[i].code, errors[i].text, sizeof errors[i].text);
  PDDocClearErrors(d->pdDoc);
  // The question about warnings comes at most once per run, after the first warning shown; a No is
  // not asked again for the later ones.
  bool asked = false;
  for (const Collected &e : errors) {
    const bool warning = QSErrorSeverityOf(e.code) == 2;
    // The flag is read in each round, not once before the loop, so warnings turned off while an
    // alert was up are skipped from then on.
    if (warning && (PDDocGetFlags(d->pdDoc) & PDDocSuppressErrors)) continue;
    {
      QVDoc old = QVAlertSetAlertDoc(d);
      auto restore = QSScopeExit([&] { (void)QVAlertSetAlertDoc(old); });
      QVAlertForErrorCodeWithArg(e.code, e.text);
    }
    if (warning && !asked && NewerVersion(d->pdDoc)) {
      asked = true;
      if (AskToSilenceWarnings(d)) break;
    }
  }
}

QSBool ViewerPrefProc(QVDoc d, QSAtom key) { return QVDocGetViewerPref(d, key); }
QVDoc BeingOpened(void) { return QVDocBeingOpened(); }
// Mode 2 is what QVDocFinishOpen stores when the document asks for HideWindowUI.
QSBool HidesWindowUI(QVDoc d) { return d && d->windowUIMode == 2; }
void BringToFront(QVDoc d) {
  if (QVWindow w = QVDocGetWindow(d)) QVWindowBringToFront(w);
}
QSBool CloseProc(QVDoc d, QSBool noSave) { return QVDocCloseViaTable(d, noSave); }
QSBool OwnTitle(QVDoc d, char *buffer, QSInt32 size) {
  // Answers 0 and leaves the buffer untouched when there is no temporary title, so the caller can
  // tell that from an empty one.
  if (!d || !d->hasTempTitle || !buffer || size <= 0) return 0;
  QSStrLCopy(buffer, d->tempTitle.c_str(), size);
  return 1;
}

}  // namespace

void QVDocRetitle(QVDoc d) {
  if (!d) return;
  Retitle(d);
  if (d->defaultKind) QVDocNoteRecentFile(d);
}

// The steps depend on each other: titles and frame first, then window parts and view, then size
// and visibility, and the open action near the end, when the window is in place. Most failures are
// caught so that the opening goes on.
void QVDocFinishOpen(QVDoc d, const QVViewState *s, QSBool a) {
  QSInt16 &depth = QVDocFinishDepth();
  depth++;
  // Runs on each way out, so an error that escapes cannot leave the document marked as opening or
  // the shared depth raised.
  auto lower = QSScopeExit([&] {
    d->opening = 0;
    depth--;
  });
  // Holds the last error the guarded steps raised; an earlier one is overwritten. It is reported
  // once, after the open action.
  QSErrorCode remembered = 0;
  auto caught = [&](auto &&body) {
    if (QSErrorCode e = QSTry(body)) remembered = e;
  };
  const QVDocOpenParams *p = QVDocGetOwnOpenParams(d);
  QVWindow w = QVDocGetWindow(d);
  QVView root = w ? QVWindowGetRootView(w) : nullptr;
  const bool frameGiven = QVDOC_HAS(p, frame) && p->frameGiven;

  Retitle(d);
  if (d->defaultKind) QVTryOptional([&] { QVDocNoteRecentFile(d); });
  // A document with its own window is listed in the window menu; an external one gets a history of
  // its own instead.
  if (!QVDocIsExternal(d)) {
    char title[kTitleSize] = "";
    QVDocBuildTitle(d, d->pdDoc, d->hasTempTitle ? d->tempTitle.c_str() : nullptr, 1, title, sizeof title);
    d->windowMenuItem = QVAppAddDocToWindowMenu(d, title);
  } else {
    (void)QVDocMakeOwnHistory(d);
  }
  // A given frame counts only when the caller set the flag a. Full screen ends first for the
  // default kind, so the frame goes to a normal window.
  if (a && frameGiven && w) {
    if (d->defaultKind) EndFullScreen();
    QVWindowSetFrame(w, &p->frame);
  }
  // Must come before the view mode: hidden window parts (mode 2) make the page mode step below
  // fall away.
  d->windowUIMode = Pref(d, QVDocPrefHideWindowUI) ? 2 : 0;
  if (root) QVViewBroadcastAttribute(root, QVViewAttrWindowUI, d->windowUIMode);
  if (d->windowUIMode == 0)
    caught([&] {
      QSInt16 mode = (QSInt16)PDDocGetPageMode(d->pdDoc);
      // A document that states no page mode gets the user's preferred one.
      if (mode == 0) mode = (QSInt16)QVAppGetPreference(qvpDefaultOverviewType);
      SetViewMode(d, mode);
    });
  LymObj action{};
  bool valid = false, goTo = false;
  // Both flags start as false, so an action that cannot be read counts as none and the opening
  // goes on.
  caught([&] {
    action = PDDocGetOpenAction(d->pdDoc);
    valid = LymObjGetType(action) != LymTypeNull && PDActionIsValid(action);
    goTo = valid && IsGoTo(action);
  });
  QVPageView pv = d->pageView;
  caught([&] {
    // The first source that applies wins: the state passed in, then one in the open parameters,
    // then the document's own layout. With either saved state a go-to open action is not
    // performed, here or later.
    if (s) {
      QVDocSetViewState(d, s);
    } else if (QVDOC_HAS(p, viewState) && p->viewStateGiven && p->viewState) {
      QVDocSetViewState(d, p->viewState);
    } else if (pv) {
      QSInt32 layout = (QSInt32)PDDocGetPageLayout(d->pdDoc);
      if (layout == 0) layout = (QSInt32)QVAppGetPreference(qvpPageViewLayoutMode);
      QVPageViewSetLayoutMode(pv, layout);
      // A go-to open action decides the first page shown.
      if (goTo) QVDocPerformAction(d, action);
    }
  });
  // Read again after the calls above, so the steps below use the page view the document has now.
  pv = d->pageView;
  // Whatever was tried above, a page view still without a page shows the first one.
  if (pv && !QVPageViewHasPage(pv)) QVPageViewGoTo(pv, 0);

  // Centring needs the flag a, fitting does not; but a frame given along with a wins over
  // FitWindow, because it was set on purpose for this window.
  const bool centre = a && w && d->defaultKind && Pref(d, QVDocPrefCenterWindow);
  const bool fit =
      w && pv && QVPageViewHasPage(pv) && d->defaultKind && Pref(d, QVDocPrefFitWindow) && !(a && frameGiven);
  if (centre || fit) {
    EndFullScreen();
    QVWindowMaximize(w, 0);
    // Only a window that was visible is marked, so the step below does not show one that was
    // hidden before.
    if (QVWindowIsVisible(w)) {
      QVWindowHide(w);
      d->hiddenForResize = 1;
    }
  }
  // Asked again because the resize step above may just have ended full screen. The menu bar is set
  // either way; the toolbar is hidden for the document, shown if the user's preference says so, or
  // else left alone.
  if (!QVAppIsFullScreenNow() && d->defaultKind) {
    QVAppShowMenubar(!Pref(d, QVDocPrefHideMenubar));
    if (Pref(d, QVDocPrefHideToolbar))
      QVToolBarHide(QVAppGetToolBar());
    else if (QVAppGetPreference(qvpShowToolbar))
      QVToolBarShow(QVAppGetToolBar());
  }
  if (fit) caught([&] { FitWindowToPage(d, w, pv); });
  // After the fitting, so that the final size is centred.
  if (centre) QVWindowCenter(w);
  if (w) {
    // A visibility stated by the caller wins over showing again a window hidden for resizing.
    if (a && QVDOC_HAS(p, visible) && p->visibilityGiven) {
      if (p->visible)
        QVWindowShow(w);
      else
        QVWindowHide(w);
    } else if (d->hiddenForResize) {
      QVWindowShow(w);
    }
  }
  QVTryOptional([&] { QVDocUpdateStatus(d, 0); });
  if (PDDocGetFlags(d->pdDoc) & PDDocWasRepaired) {
    // The user is told why a file never changed asks to be saved.
    QVDoc old = QVAlertSetAlertDoc(d);
    auto restore = QSScopeExit([&] { (void)QVAlertSetAlertDoc(old); });
    (void)QVAlertForStringId(QV_STR_REPAIRED);
  }
  // Marks the document for as long as its own open action runs. The guard around the action
  // catches what it raises, so the mark is taken off again.
  d->performingAction = 1;
  // A go-to action is left out, since the view step above has performed it or let a saved state
  // take its place.
  if (a && valid && !goTo) caught([&] { QVDocPerformAction(d, action); });
  d->performingAction = 0;
  if (remembered) ReportErrorRule(d, remembered, 1);
  if (PDDocGetFlags(d->pdDoc) & PDDocNewMajorVersion) {
    QVDoc old = QVAlertSetAlertDoc(d);
    auto restore = QSScopeExit([&] { (void)QVAlertSetAlertDoc(old); });
    (void)QVAlertForStringId(QV_STR_NEWER_FORMAT);
  }
}

// Tries three sources in turn: the explicit title as given, the Title entry, the file name. The
// result ends within size, and the buffer stays empty when no source gives a text.
void QVDocBuildTitle(QVDoc doc, PDDoc pdDoc, const char *explicitTitle, QSBool useDocTitle, char *buffer,
                     QSInt32 size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  // Tests for null only, so an empty explicit title gives an empty title and stops the search.
  if (explicitTitle) {
    QSStrLCopy(buffer, explicitTitle, size);
    return;
  }
  (void)doc;
  // The Title entry counts only in a document whose FitWindow preference is set. If reading that
  // raises, the caller's choice stands.
  QVTryOptional([&] {
    if (!PDDocGetViewerPrefBool(pdDoc, QSAtomFromString("FitWindow"), 0)) useDocTitle = 0;
  });
  QSInt32 titleLength = 0, nameLength = 0;
  QVTryOptional([&] { titleLength = PDDocGetInfo(pdDoc, "Title", nullptr, 0); });
  QVTryOptional([&] { nameLength = PDDocGetFileName(pdDoc, nullptr, 0); });
  // A Title too long for the buffer is passed over, not cut: with size 256 one of 255 bytes is
  // used, one of 256 gives way to the file name.
  if (useDocTitle && titleLength > 0 && titleLength < size) {
    std::string raw((size_t)titleLength + 1, '\0');
    bool read = false;
    QVTryOptional([&] {
      PDDocGetInfo(pdDoc, "Title", raw.data(), (QSInt32)raw.size());
      QSUns32 codePage = 0;
      PDTextToHost(reinterpret_cast<const unsigned char *>(raw.data()), titleLength, &codePage, buffer, size);
      buffer[size - 1] = 0;
      // Set only after the conversion went through; if anything raised before, the file name is
      // used.
      read = true;
    });
    if (read) return;
  }
  if (nameLength <= 0) return;
  // The file name, cut to size - 1 characters when longer.
  QVTryOptional([&] { PDDocGetFileName(pdDoc, buffer, size); });
  buffer[size - 1] = 0;
}

// The caller owns the block, which comes from QSMemAlloc; null means there was no memory.
char *QVDocNewTitle(PDDoc pdDoc, const char *explicitTitle) {
  char *title = static_cast<char *>(QSMemAlloc(kTitleSize));
  if (!title) return nullptr;
  QVDocBuildTitle(nullptr, pdDoc, explicitTitle, 1, title, kTitleSize);
  return title;
}

QSInt32 QVDocGetTitle(QVDoc doc, char *buffer, QSInt32 size) {
  if (!doc || !buffer || size <= 0) return 0;
  // Passes no explicit title and turns the Title entry off, so this answers the file name even
  // while a temporary title is shown.
  QVDocBuildTitle(doc, doc->pdDoc, nullptr, 0, buffer, size);
  return (QSInt32)std::strlen(buffer);
}

QSInt32 QVDocGetDisplayTitle(QVDoc doc, char *buffer, QSInt32 size) {
  if (!doc || !buffer || size <= 0) return 0;
  // A temporary title replaces the file name.
  QVDocBuildTitle(doc, doc->pdDoc, doc->hasTempTitle ? doc->tempTitle.c_str() : nullptr, 1, buffer, size);
  return (QSInt32)std::strlen(buffer);
}

QSInt32 QVDocGetName(QVDoc doc, char *buffer, QSInt32 size) {
  if (!doc || !buffer || size <= 0) return 0;
  // Emptied first, since a file name that cannot be read leaves the buffer alone and the length is
  // taken from it.
  buffer[0] = 0;
  if (doc->hasTempTitle)
    QSStrLCopy(buffer, doc->tempTitle.c_str(), size);
  else
    QVTryOptional([&] { PDDocGetFileName(doc->pdDoc, buffer, size); });
  buffer[size - 1] = 0;
  return (QSInt32)std::strlen(buffer);
}

void QVDocLoadViewerPrefs(QVDoc d) {
  if (!d || d->viewerPrefsLoaded) return;
  for (QSBool &v : d->viewerPrefs) v = 0;
  QVTryOptional([&] {
    for (int i = 0; i < QVDocPrefCount; i++)
      d->viewerPrefs[i] = PDDocGetViewerPrefBool(d->pdDoc, QSAtomFromString(kPrefKeys[i]), 0) ? 1 : 0;
  });
  // Set also when a read raised: the values not reached stay 0 and are not tried again, so the
  // document answers the same from then on.
  d->viewerPrefsLoaded = true;
}

QSBool QVDocGetViewerPref(QVDoc d, QSAtom key) {
  if (!d || d->ignoreViewerPrefs) return 0;
  QVDocLoadViewerPrefs(d);
  // Compares all keys but the last; what matches none of them gets the value of FitWindow, the
  // last one. Callers should therefore pass a key from the list.
  for (int i = 0; i < QVDocPrefCount - 1; i++)
    if (key == QSAtomFromString(kPrefKeys[i])) return d->viewerPrefs[i];
  return d->viewerPrefs[QVDocPrefFitWindow];
}

QSBool QVDocHasPermission(QVDoc d, PDPerms mask) {
  if (!d || !d->pdDoc) return 0;
  const QVDocOpenParams *p = QVDocGetOwnOpenParams(d);
  // Opening without changes refuses these two masks before the document's own permissions are
  // looked at.
  if ((mask == PDPermEdit || mask == PDPermEditNotes) && QVDOC_HAS(p, noChanges) && p->noChanges) return 0;
  // Each bit of the mask must be granted: with permissions 0x8 the mask 0xC gives 0x8, which is
  // not 0xC, so the answer is no.
  return (PDDocGetPermissions(d->pdDoc) & mask) == mask;
}

// Like QVDocHasPermission, but a refusal is also told to the user by way of ReportErrorRule, or
// queued while an alert is up.
QSBool QVDocCheckPermission(QVDoc d, PDPerms mask) {
  if (QVDocHasPermission(d, mask)) return 1;
  ReportErrorRule(d, PDErrNoPermission, 3);
  return 0;
}

QSBool QVDocIsDirty(QVDoc d) {
  if (!d || !d->pdDoc) return 0;
  const QVDocOpenParams *p = QVDocGetOwnOpenParams(d);
  if (QVDOC_HAS(p, noChanges) && p->noChanges) return 0;
  // Either of the two permissions is enough here, unlike in QVDocHasPermission; with neither, the
  // document counts as unchanged.
  if (!(PDDocGetPermissions(d->pdDoc) & (PDPermEdit | PDPermEditNotes))) return 0;
  // A repaired file counts as changed although the user edited nothing.
  return (PDDocGetFlags(d->pdDoc) & (PDDocNeedsSave | PDDocWasRepaired)) != 0;
}

namespace {

// The document's selection as the page views and the close paths reach it.
void InstallSelectionProcs(QVAppDocProcs &procs) {
  if (!procs.clearSelection) procs.clearSelection = [](QVDoc d) { (void)QVDocClearSelection(d, 1); };
  if (!procs.getSelectionType) procs.getSelectionType = [](QVDoc d) { return QVDocGetSelectionType(d); };
  if (!procs.getSelection) procs.getSelection = [](QVDoc d) { return QVDocGetSelection(d); };
  if (!procs.setSelection)
    procs.setSelection = [](QVDoc d, QSAtom type, void *data, QSBool highlight) {
      (void)QVDocSetSelection(d, type, data, highlight);
    };
  if (!procs.highlightSelection) procs.highlightSelection = QVDocRunHighlightSelection;
}

}  // namespace

void QVDocInstallAppProcs(void) {
  // Entries set before (by a layer or a test) stay.
  QVAppDocProcs procs = *QVAppGetDocProcs();
  if (!procs.close) procs.close = CloseProc;
  if (!procs.bringToFront) procs.bringToFront = BringToFront;
  if (!procs.hidesWindowUI) procs.hidesWindowUI = HidesWindowUI;
  if (!procs.reportError) procs.reportError = ReportErrorRule;
  if (!procs.reportOpenErrors) procs.reportOpenErrors = ReportOpenErrorsRule;
  if (!procs.getViewerPref) procs.getViewerPref = ViewerPrefProc;
  if (!procs.getDocBeingOpened) procs.getDocBeingOpened = BeingOpened;
  if (!procs.reopen) procs.reopen = QVDocReopenForHistory;
  if (!procs.getOwnTitle) procs.getOwnTitle = OwnTitle;
  InstallSelectionProcs(procs);
  // The copy is set only once complete, so entries that were there before go back unchanged with
  // the new ones.
  QVAppSetDocProcs(&procs);
  QVDocInstallStatusProc();
  QVDocServeViewerSlots();
}
