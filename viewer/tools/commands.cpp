// The command procedures of the built-in menus and tool buttons: each picks
// the document it acts on, tests whether it applies and calls the core,
// the shell's dialogs or the shell's edit commands.
#include <cstdint>

#include "app_priv.h"
#include "doc_priv.h"
#include "pd_doc.h"
#include "pd_thread.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qv_app.h"
#include "qv_bookmark_pane.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_doc_info.h"
#include "qv_history.h"
#include "qv_menu_items.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_toolbar.h"
#include "qv_tools.h"
#include "qv_try.h"
#include "tools_priv.h"

namespace {

constexpr QSInt32 kOpenTitle = QV_STR_OPEN_TITLE;
// The question's string number, followed by the numbers of its two buttons, as SetBookmarkDest
// passes them.
constexpr QSInt32 kSetDestQuestion = 246, kYes = 32, kNo = 33;
constexpr QSInt32 kThumbCursor = 1112;
constexpr QSInt32 kToolBarShown = QV_STR_RETITLE_HIDE_TOOL_BAR, kToolBarHidden = QV_STR_RETITLE_SHOW_TOOL_BAR;
constexpr QSInt32 kClipHidden = QV_STR_RETITLE_SHOW_CLIPBOARD, kClipShown = QV_STR_RETITLE_HIDE_CLIPBOARD;
// Characters of a menu title read by Retitle, not counting the terminating zero.
constexpr QSInt32 kMaxRetitle = 50;
// 1.0 in 16.16 fixed point, which is a zoom of 100%.
constexpr QSFixed kOne = 0x10000;
// The largest positive 32-bit value; QVCmdFitPageButton passes it as the scale.
constexpr QSFixed kLargestScale = 0x7FFFFFFF;

// Single bits of the permission mask that Permits hands to the document; the menu tables use them
// as template arguments of UsableWith.
enum : QSUns32 { kPermPrint = 0x04, kPermChange = 0x08, kPermCopy = 0x10, kPermNotes = 0x20, kPermSaveAs = 0x40 };

// Client data, when given, names the document. The rows made with ITEM pass null, so those
// commands act on whichever document is active when they run.
QVDoc Target(void *clientData) { return clientData ? static_cast<QVDoc>(clientData) : QVAppGetActiveDoc(); }

// A target with a model document, alive, with a page view; none otherwise.
QVDoc Usable(void *clientData) {
  // The commands rely on these tests: once Usable answers a document, they read pdDoc and pageView
  // without checking them again.
  QVDoc doc = Target(clientData);
  if (!doc || !doc->pdDoc || doc->dead || !doc->pageView) return nullptr;
  return doc;
}

// Null covers both a missing target and an unusable one, so callers need a single test.
QVPageView PageViewOf(void *clientData) {
  QVDoc doc = Usable(clientData);
  return doc ? doc->pageView : nullptr;
}

// Accepts a null document and answers false, which lets callers pass the result of Usable straight
// in.
bool Permits(QVDoc doc, QSUns32 mask) { return doc && QVDocHasPermission(doc, mask); }

// Without an isEditable callback in the document procedures, any document counts as editable; a
// null document never does.
bool Editable(QVDoc doc) {
  auto editable = QVAppGetDocProcs()->isEditable;
  return doc && (!editable || editable(doc));
}

// Answers 0 without a document and also when the count cannot be read, so tests such as more than
// one page fail quietly instead of raising.
QSInt32 PageCount(QVDoc doc) {
  QSInt32 n = 0;
  if (doc && doc->pdDoc) QVTryOptional([&] { n = PDDocGetNumPages(doc->pdDoc); });
  return n;
}

// Fewer documents open than preference 54 allows.
bool RoomForMore() { return QVAppGetNumDocs() < (QSInt32)QVAppGetPreference(qvpMaxOpenDocuments); }

// Opening one more is possible, closing one of the default kind if needed.
bool OpenRoom() { return RoomForMore() || QVAppCountDocs() > 0; }

// Answers 0 when there is no page view, so an enabled or marked procedure can call it without a
// document open.
QSInt32 Layout(QVPageView pv) { return pv ? QVPageViewGetLayoutMode(pv) : 0; }

// Does nothing without a usable document, so the zoom commands need no test of their own.
void ZoomTo(void *data, QVZoomType type, QSFixed scale) {
  if (QVPageView pv = PageViewOf(data)) QVPageViewZoomTo(pv, type, scale);
}

QSInt16 ZoomTypeIs(void *data, QVZoomType type) {
  QVPageView pv = PageViewOf(data);
  return pv && QVPageViewGetZoomType(pv) == type;
}

// Close and Quit refuse documents of other programs' windows and documents
// running their page-close action.
void RefuseBusyTarget(void *data) {
  QVDoc doc = Usable(data);
  if (!doc) return;
  // The raise leaves the calling command before it has closed anything. Run through
  // QVCommandProcs::Run, it ends as an error report or an alert.
  if (QVDocIsExternal(doc)) QSRaiseNoReturn(QVErrExternalDoc);
  if (doc->performingAction) QSRaiseNoReturn(QVErrPageCloseRunning);
}

// Skips the call when the mode is already set, so choosing the marked item again changes nothing.
void SetViewMode(void *data, QSInt16 mode) {
  QVDoc doc = Usable(data);
  if (doc && QVDocGetViewMode(doc) != mode) QVDocSetViewMode(doc, mode);
}

QSInt16 ViewModeIs(void *data, QSInt16 mode) {
  QVDoc doc = Usable(data);
  return doc && QVDocGetViewMode(doc) == mode;
}

// Looks up an entry of the viewer layer by its selector and gives it the caller's procedure type.
// The callers test the result for null before calling it.
template <class Proc>
Proc LayerSlot(QSInt32 selector) {
  return QVViewerLayerSlot<Proc>(selector);
}

/* ---- File ---- */

void QSCALL Open(void *) {
  char title[256] = {0};
  QVSysLoadString(kOpenTitle, title, sizeof title);
  QVFileDialogRequest request{};
  request.title = title;
  // A nonzero answer means no file was chosen. The path is tested as well, because both the
  // opening and the release below need one.
  if (QVDialogOpenFile(&request) != 0 || !request.chosenPath) return;
  // The dialog's path belongs to this procedure once chosen and is released when the scope ends,
  // after the document has been opened from it.
  auto release = QSScopeExit([&] { QSFileSysReleasePath(nullptr, request.chosenPath); });
  (void)QVDocOpenFromFile(request.chosenPath, nullptr, nullptr);
}
QSBool QSCALL CanOpen(void *) { return OpenRoom(); }

void QSCALL Close(void *data) {
  // Must come before the edit command: it raises for a document that may not be closed now. With
  // no usable document it lets the command through.
  RefuseBusyTarget(data);
  (void)QVAppDoEditCommand(523);
}

void QSCALL Save(void *data) {
  QVDoc doc = Usable(data);
  if (!doc) return;
  // If the flags cannot be read they stay 0, which leads to an ordinary save.
  PDDocFlags flags = 0;
  QVTryOptional([&] { flags = PDDocGetFlags(doc->pdDoc); });
  // A document that needs a full save cannot be saved in place, so Save takes the Save As path for
  // it.
  if (flags & PDDocRequiresFullSave)
    (void)QVDocSaveAsViaTable(doc);
  else
    (void)QVDocSaveViaTable(doc);
}
// Save is offered only while there are unsaved changes; permission is not asked here, unlike for
// Save As.
QSBool QSCALL CanSave(void *data) {
  QVDoc doc = Usable(data);
  return doc && QVDocIsDirty(doc);
}

void QSCALL SaveAs(void *data) {
  if (QVDoc doc = Usable(data)) (void)QVDocSaveAsViaTable(doc);
}
QSBool QSCALL CanSaveAs(void *data) { return Permits(Usable(data), kPermSaveAs); }

// One instance per permission bit gives the tables a plain procedure for each, without client data
// to carry the mask.
template <QSUns32 mask>
QSBool QSCALL UsableWith(void *data) {
  return Permits(Usable(data), mask);
}

// A document command of the core, run on the item's document.
template <void (*command)(QVDoc)>
void QSCALL OnDoc(void *data) {
  // The command is a template argument, so each core command gets its own procedure of the menu's
  // type, and commands never see a null document.
  if (QVDoc doc = Usable(data)) command(doc);
}

void QSCALL PageSetup(void *) { (void)QVAppDoPageSetup(); }

// Wraps an application command that takes no arguments; the client data is ignored.
template <void (*command)(void)>
void QSCALL OnApp(void *) {
  command();
}
QSBool QSCALL HasDocOfKind(void *) { return QVAppCountDocs() > 0; }

void QSCALL Quit(void *data) {
  // Quitting is refused for the same two reasons as closing, judged on the target document alone.
  RefuseBusyTarget(data);
  (void)QVAppQuit();
}

/* ---- Edit ---- */

template <QSInt32 command>
void QSCALL Edit(void *) {
  (void)QVAppDoEditCommand(command);
}
// Must be given the same number as the Edit instance in its row, since the two are tied together
// only by the table.
template <QSInt32 command>
QSBool QSCALL CanEdit(void *) {
  return QVAppIsEditCommandEnabled(command);
}

using SelectionPropsProc = void(QSCALL *)(QVDoc doc);

QSBool QSCALL CanProperties(void *data) {
  QVDoc doc = Usable(data);
  return doc && QVDocCanDoSelectionProperties(doc);
}
void QSCALL Properties(void *data) {
  QVDoc doc = Usable(data);
  if (!doc) return;
  // Without an entry in the layer the command does nothing.
  if (auto run = LayerSlot<SelectionPropsProc>(QVDocDoSelectionPropertiesSEL)) run(doc);
}
// Asks CanProperties itself, so a call that skipped the enabled test still does nothing when the
// selection has no properties.
void QSCALL MyProperties(void *data) {
  if (CanProperties(data)) Properties(data);
}

/* ---- Document ---- */

QSBool QSCALL CanCrop(void *data) {
  QVDoc doc = Usable(data);
  // Permits rejects a null document first, so the page view is read only for a usable one.
  // Cropping is offered in single page layout only.
  return Permits(doc, kPermChange) && Layout(doc->pageView) == QVLayoutSinglePage;
}
// Besides the change permission this needs room for one more open document. Unlike OpenRoom,
// having one that could be closed is not enough.
QSBool QSCALL CanExtract(void *data) { return RoomForMore() && Permits(Usable(data), kPermChange); }
QSBool QSCALL CanDeletePages(void *data) {
  QVDoc doc = Usable(data);
  // At least two pages are needed, so a document with a single page never offers the command.
  return Permits(doc, kPermChange) && PageCount(doc) > 1;
}
QSBool QSCALL CanNewBookmark(void *data) {
  QVDoc doc = Usable(data);
  return Permits(doc, kPermChange) && Editable(doc);
}
// One bookmark selected, its subtree closed, no title being edited.
QSBool QSCALL CanSetBookmarkDest(void *data) {
  QVDoc doc = Usable(data);
  // The document may have no bookmark pane record, and then there is nothing to set.
  QVBookmarkPane pane = doc ? QVDocGetBookmarkPaneRec(doc) : nullptr;
  return pane && QVBookmarkPaneSelectedRowSpan(pane, QVBookmarkRowsMarked | QVBookmarkRowsEdit) == 1;
}
void QSCALL SetBookmarkDest(void *data) {
  QVDoc doc = Usable(data);
  if (!doc) return;
  // Uses the same preference as bookmark deletion: when it is set the question is skipped,
  // otherwise anything but yes leaves the destination as it was.
  if (!QVAppGetPreference(qvpSkipDeleteWarnings) && !QVDocAlertYesNoById(doc, kSetDestQuestion, kYes, kNo)) return;
  if (QVBookmarkPane pane = QVDocGetBookmarkPaneRec(doc); pane && doc->pageView)
    QVBookmarkPaneSetDestination(pane, doc->pageView);
}

void QSCALL CreateAllThumbs(void *data) {
  QVDoc doc = Usable(data);
  if (!doc) return;
  // Remembered before the cursor changes, so that the user's own cursor comes back after the
  // dialog.
  QVCursor saved = QVSysGetCursor();
  QVSysSetCursorByKind(kThumbCursor, 1);
  {
    // The inner scope puts the cursor back before the view mode switches to the thumbnails below.
    auto restore = QSScopeExit([&] { QVSysSetCursor(saved); });
    (void)QVDialogCreateThumbs(doc);
  }
  QVDocSetViewMode(doc, QVViewModeThumbs);
}

/* ---- View ---- */

void QSCALL FitPage(void *data) { ZoomTo(data, QVZoomFitPage, kOne); }
void QSCALL FitWidth(void *data) { ZoomTo(data, QVZoomFitWidth, kOne); }
void QSCALL FitVisible(void *data) { ZoomTo(data, QVZoomFitVisibleWidth, kOne); }
QSInt16 QSCALL IsFitWidth(void *data) { return ZoomTypeIs(data, QVZoomFitWidth); }
QSInt16 QSCALL IsFitVisible(void *data) { return ZoomTypeIs(data, QVZoomFitVisibleWidth); }
// Fitting the visible width is offered only in single page layout; ZoomDialog applies the same
// rule to its choice.
QSBool QSCALL CanFitVisible(void *data) { return Layout(PageViewOf(data)) == QVLayoutSinglePage; }

void QSCALL ZoomDialog(void *data) {
  QVDoc doc = Usable(data);
  if (!doc) return;
  QVPageView pv = doc->pageView;
  QVZoomToRequest request{};
  // The request starts with the current zoom, so the dialog shows it and the comparison below can
  // tell whether the user changed anything.
  request.offerFitVisible = Layout(pv) == QVLayoutSinglePage;
  request.zoomType = QVPageViewGetZoomType(pv);
  request.scale = QVPageViewGetZoom(pv);
  // A nonzero answer means the dialog was left without a choice, and the zoom stays.
  if (QVDialogZoomTo(doc, &request) != 0) return;
  if (request.zoomType != QVPageViewGetZoomType(pv) || request.scale != QVPageViewGetZoom(pv))
    QVPageViewZoomTo(pv, (QVZoomType)request.zoomType, request.scale);
}

using BeginFullScreenProc = void(QSCALL *)(const QVColor *colour);
using EndFullScreenProc = void(QSCALL *)(void);

void QSCALL FullScreen(void *data) {
  QVDoc doc = Usable(data);
  if (!doc) return;
  // Raised before the toggle, so an external document can neither enter nor leave full screen
  // through this command.
  if (QVDocIsExternal(doc)) QSRaiseNoReturn(QVErrExternalDoc);
  // One command serves both directions: the current state picks which entry of the layer is
  // called.
  if (QVAppIsFullScreenNow()) {
    if (auto end = LayerSlot<EndFullScreenProc>(QVAppEndFullScreenSEL)) end();
  } else if (auto begin = LayerSlot<BeginFullScreenProc>(QVAppBeginFullScreenSEL)) {
    // This preference's value is an address: it is cast to a colour pointer and passed on as it
    // is.
    begin(reinterpret_cast<const QVColor *>(QVAppGetPreference(qvpFullScreenColor)));
  }
}

void QSCALL GoToPageDialog(void *data) {
  QVDoc doc = Usable(data);
  if (!doc) return;
  // The current page goes in first and the page count second; the dialog writes the chosen page
  // back into pageNum.
  QVGoToPageRequest request{QVPageViewGetPageNum(doc->pageView), PageCount(doc)};
  // Cancelling, or choosing the page already shown, leaves the view where it is.
  if (QVDialogGoToPage(doc, &request) != 0 || request.pageNum == QVPageViewGetPageNum(doc->pageView)) return;
  QVPageViewGoTo(doc->pageView, request.pageNum);
}
// One page gives nothing to go to, so more than one is required.
QSBool QSCALL HasPages(void *data) { return PageCount(Usable(data)) > 1; }

template <QSInt32 mode>
void QSCALL SetLayout(void *data) {
  if (QVPageView pv = PageViewOf(data)) QVPageViewSetLayoutMode(pv, mode);
}
QSInt16 QSCALL IsSinglePage(void *data) { return Layout(PageViewOf(data)) == QVLayoutSinglePage; }
QSInt16 QSCALL IsOneColumn(void *data) { return Layout(PageViewOf(data)) == QVLayoutOneColumn; }
// Both two-column layouts mark the item, although the menu itself sets only the one with the first
// page alone.
QSInt16 QSCALL IsTwoColumns(void *data) {
  QSInt32 mode = Layout(PageViewOf(data));
  return mode == QVLayoutTwoColumns || mode == QVLayoutTwoColumnsFirstAlone;
}

void QSCALL Articles(void *data) {
  if (QVDoc doc = Usable(data)) (void)QVDialogArticles(doc);
}
QSBool QSCALL HasArticles(void *data) {
  QVDoc doc = Usable(data);
  // Stays 0 if the count cannot be read, which disables the item rather than raising from an
  // enabled test.
  QSInt32 n = 0;
  if (doc) QVTryOptional([&] { n = PDDocGetNumThreads(doc->pdDoc); });
  return n > 0;
}

/* ---- Tools ---- */

void QSCALL FindAgain(void *data) {
  if (QVDoc doc = Usable(data)) (void)QVDialogFindAgain(doc);
}

// Find again needs an earlier search with a result.
QSBool QSCALL CanFindAgain(void *data) {
  QVDoc doc = Usable(data);
  return doc && QVDocIsEditable(doc) && QVDocGetFindResult(doc);
}

// Needs room for one more open document as well as permission to copy.
QSBool QSCALL CanCreateNotesFile(void *data) { return RoomForMore() && Permits(Usable(data), kPermCopy); }
QSBool QSCALL UsableEditable(void *data) { return Editable(Usable(data)); }

/* ---- Window ---- */

// The visibility each retitling item saw last, per start-up.
QSBool gToolBarSeen = 1;
// The clipboard starts as hidden and the tool bar as shown. An item is retitled only once the real
// state differs from the value held here.
QSBool gClipSeen = 0;

void Retitle(const char *name, QSInt32 number) {
  // The item is acquired, so it must be released again; the scope exit below does so on leaving. A
  // menu without the item is left alone.
  QVMenuItem item = QVMenubarAcquireMenuItemByName(QVAppGetMenubar(), name);
  if (!item) return;
  auto release = QSScopeExit([&] { QVMenuItemRelease(item); });
  char title[kMaxRetitle + 1] = {0};
  QVSysLoadString(number, title, sizeof title);
  QVMenuItemSetTitle(item, title);
}

void QSCALL ToggleToolBar(void *) {
  QVToolBar bar = QVAppGetToolBar();
  if (!bar) return;
  const QSBool show = !QVToolBarIsVisible(bar);
  // The new state is stored before the bar changes. For a visible bar show is 0, so 0 is stored
  // and the bar is hidden.
  QVAppSetPreference(qvpShowToolbar, show);
  if (show)
    QVToolBarShow(bar);
  else
    QVToolBarHide(bar);
}
// Uses the enabled test as a hook: it brings the title up to date when the item's state is asked
// for, and answers 1 in every case.
QSBool QSCALL RetitleToolBarItem(void *) {
  QVToolBar bar = QVAppGetToolBar();
  if (!bar) return 1;
  QSBool visible = QVToolBarIsVisible(bar) ? 1 : 0;
  if (visible != gToolBarSeen) {
    gToolBarSeen = visible;
    // The title names what the click will do, so a visible bar gets the hide text.
    Retitle("ShowHideToolBar", visible ? kToolBarShown : kToolBarHidden);
  }
  return 1;
}

void QSCALL ToggleMenubar(void *) {
  QVMenubar bar = QVAppGetMenubar();
  // In full screen the command is ignored and the preference keeps its value.
  if (!bar || QVAppIsFullScreenNow()) return;
  const QSBool show = !QVMenubarIsVisible(bar);
  QVAppSetPreference(qvpMenubarVisible, show);
  QVAppShowMenubar(show);
}

void QSCALL ToggleClipboard(void *) { QVAppToggleClipViewer(); }
QSBool QSCALL RetitleClipboardItem(void *) {
  // Reduced to 0 or 1, so comparing with the stored value cannot differ merely because another
  // nonzero number came back.
  QSBool shown = QVAppIsClipViewerShown() ? 1 : 0;
  if (shown != gClipSeen) {
    gClipSeen = shown;
    Retitle("ShowHideClipboard", shown ? kClipShown : kClipHidden);
  }
  return 1;
}

void QSCALL Cascade(void *) { QVAppCascadeWindows(); }
// Tile<1> is the horizontal item of the Window menu and Tile<0> the vertical one.
template <QSBool horizontal>
void QSCALL Tile(void *) {
  QVAppTileWindows(horizontal);
}
// Arranging needs at least one document counted by QVAppCountDocs and is not offered in full
// screen.
QSBool QSCALL CanArrange(void *) { return !QVAppIsFullScreenNow() && QVAppCountDocs() > 0; }

void QSCALL CloseAll(void *data) {
  QVDoc doc = Usable(data);
  // Only a running page-close action in the target stops this; unlike Close, it does not refuse an
  // external document.
  if (doc && doc->performingAction) QSRaiseNoReturn(QVErrPageCloseRunning);
  (void)QVAppCloseAllDocs(0);
}

/* ---- Help ---- */

void QSCALL OpenHelp(void *kind) { (void)QVAppOpenHelpDoc((QSInt32)(intptr_t)kind); }
QSBool QSCALL CanOpenHelp(void *) { return OpenRoom(); }
void QSCALL About(void *) { (void)QVDialogAbout(); }

/* ---- Zoom pop-up ---- */

constexpr QSFixed kScales[] = {0x4000, 0x8000, 0xC000, 0x10000, 0x14000, 0x18000, 0x20000, 0x40000, 0x80000};

// The index picks from kScales, and the rows of kZoomPopup must follow the same order: index 2 is
// 0xC000, or 0.75, and belongs to the 75% row.
template <int index>
void QSCALL ZoomScale(void *data) {
  QVPageView pv = PageViewOf(data);
  if (!pv) return;
  // Already at this fixed scale, so nothing is done. A fit mode that happens to give the same
  // scale does not count and is still turned into a fixed zoom.
  if (QVPageViewGetZoomType(pv) == QVZoomNoVary && QVPageViewGetZoom(pv) == kScales[index]) return;
  QVPageViewZoomTo(pv, QVZoomNoVary, kScales[index]);
}
// Marks the row only for a fixed zoom of exactly this scale; 110% or a fit mode marks none of the
// nine.
template <int index>
QSInt16 QSCALL IsZoomScale(void *data) {
  QVPageView pv = PageViewOf(data);
  return pv && QVPageViewGetZoomType(pv) == QVZoomNoVary && QVPageViewGetZoom(pv) == kScales[index];
}

}  // namespace

/* ---- Shared with the button table ---- */

// Enabled as the menu's Print; prints through the core's print command.
void QSCALL QVCmdPrintButton(void *data) {
  if (QVDoc doc = Usable(data)) QVDocPrintCmd(doc);
}
QSBool QSCALL QVCmdCanPrint(void *data) { return Permits(Usable(data), kPermPrint); }
void QSCALL QVCmdPageOnly(void *data) { SetViewMode(data, QVViewModePageOnly); }
void QSCALL QVCmdShowBookmarks(void *data) { SetViewMode(data, QVViewModeBookmarks); }
void QSCALL QVCmdShowThumbs(void *data) { SetViewMode(data, QVViewModeThumbs); }
QSBool QSCALL QVCmdCanChangeViewMode(void *data) {
  QVDoc doc = Usable(data);
  // A document whose viewer preference hides the window's controls may not switch the pane, so the
  // three view items and their buttons are disabled together.
  return doc && !QVDocViewerPref(doc, "HideWindowUI");
}
QSInt16 QSCALL QVCmdIsPageOnly(void *data) { return ViewModeIs(data, QVViewModePageOnly); }
QSInt16 QSCALL QVCmdIsShowingBookmarks(void *data) { return ViewModeIs(data, QVViewModeBookmarks); }
QSInt16 QSCALL QVCmdIsShowingThumbs(void *data) { return ViewModeIs(data, QVViewModeThumbs); }
void QSCALL QVCmdFirstPage(void *data) {
  // Page numbers count from 0.
  if (QVPageView pv = PageViewOf(data)) QVPageViewGoTo(pv, 0);
}
void QSCALL QVCmdPrevPage(void *data) {
  if (QVPageView pv = PageViewOf(data)) QVPageViewGoPrevPage(pv);
}
void QSCALL QVCmdNextPage(void *data) {
  if (QVPageView pv = PageViewOf(data)) QVPageViewGoNextPage(pv);
}
void QSCALL QVCmdLastPage(void *data) {
  QVDoc doc = Usable(data);
  if (doc) QVPageViewGoTo(doc->pageView, PageCount(doc) - 1);
}
QSBool QSCALL QVCmdCanGoEarlier(void *data) {
  QVPageView pv = PageViewOf(data);
  // Page 0 is the first, so both First Page and Previous Page are disabled there.
  return pv && QVPageViewGetPageNum(pv) > 0;
}
QSBool QSCALL QVCmdCanGoLater(void *data) {
  QVDoc doc = Usable(data);
  // With 10 pages the last one is number 9, and 9 < 9 disables going on. A page count of 0 also
  // answers false.
  return doc && QVPageViewGetPageNum(doc->pageView) < PageCount(doc) - 1;
}
void QSCALL QVCmdGoBack(void *data) {
  // Target rather than Usable, because going back must also work with no document open. An
  // external document keeps its own history; otherwise the application's is used.
  QVDoc doc = Target(data);
  if (doc && QVDocIsExternal(doc))
    QVDocGoBack(doc);
  else
    QVAppGoBack();
}
void QSCALL QVCmdGoForward(void *data) {
  QVDoc doc = Target(data);
  if (doc && QVDocIsExternal(doc))
    QVDocGoForward(doc);
  else
    QVAppGoForward();
}
// Makes the same choice between the two histories as QVCmdGoBack, so that the item's state matches
// what it will do.
QSBool QSCALL QVCmdCanGoBack(void *data) {
  QVDoc doc = Target(data);
  return doc && QVDocIsExternal(doc) ? QVDocCanGoBack(doc) : QVAppCanGoBack();
}
QSBool QSCALL QVCmdCanGoForward(void *data) {
  QVDoc doc = Target(data);
  return doc && QVDocIsExternal(doc) ? QVDocCanGoForward(doc) : QVAppCanGoForward();
}
// A fixed zoom of 1.0, which no longer follows the window's size.
void QSCALL QVCmdActualSize(void *data) { ZoomTo(data, QVZoomNoVary, kOne); }
QSBool QSCALL QVCmdUsable(void *data) { return Usable(data) != nullptr; }
void QSCALL QVCmdFitPageButton(void *data) {
  QVPageView pv = PageViewOf(data);
  if (!pv) return;
  // The button toggles: pressed while the page is fitted, it keeps the present scale but makes it
  // fixed, so the view does not jump.
  if (QVPageViewGetZoomType(pv) == QVZoomFitPage)
    QVPageViewZoomTo(pv, QVZoomNoVary, QVPageViewGetZoom(pv));
  else
    QVPageViewZoomTo(pv, QVZoomFitPage, kLargestScale);
}
QSInt16 QSCALL QVCmdIsFitPage(void *data) { return ZoomTypeIs(data, QVZoomFitPage); }
void QSCALL QVCmdFitWidthButton(void *data) {
  QVPageView pv = PageViewOf(data);
  if (!pv) return;
  QVZoomType current = QVPageViewGetZoomType(pv);
  // Ctrl asks for the visible width whatever the current mode is. Without it, either width mode is
  // switched off to a fixed zoom, and other modes change to fit width.
  QVZoomType wanted = QVSysIsCtrlKeyDown()                                            ? QVZoomFitVisibleWidth
                      : current == QVZoomFitVisibleWidth || current == QVZoomFitWidth ? QVZoomNoVary
                                                                                      : QVZoomFitWidth;
  // With Ctrl held while the visible width is already fitted, wanted equals current and nothing
  // happens. The present scale is passed along in every other case.
  if (wanted != current) QVPageViewZoomTo(pv, wanted, QVPageViewGetZoom(pv));
}
QSInt16 QSCALL QVCmdIsFitWidthButton(void *data) {
  QVPageView pv = PageViewOf(data);
  if (!pv) return 0;
  QVZoomType type = QVPageViewGetZoomType(pv);
  // Both width modes show the button as pressed, matching the states in which a plain click
  // switches it off.
  return type == QVZoomFitWidth || type == QVZoomFitVisibleWidth;
}
void QSCALL QVCmdFind(void *data) {
  if (QVDoc doc = Usable(data)) (void)QVDialogFind(doc, nullptr, nullptr);
}
QSBool QSCALL QVCmdCanFind(void *data) { return Editable(Usable(data)); }

/* ---- The tables ---- */

namespace {

// The columns of a row are kind, name, title, help, then execute, enabled and marked, each
// followed by its client data, and last the flags.
#define MENU(name, title) \
  { QVMenuRowMenu, name, title, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0 }
// A submenu takes an enabled procedure but no execute. Null leaves it without a test, as for
// Import and Prefs.
#define SUBMENU(name, title, enabled) \
  { QVMenuRowSubmenu, name, title, 0, nullptr, nullptr, enabled, nullptr, nullptr, nullptr, 0 }
// The three client data columns are null, so the procedures fall back on the active document.
#define ITEM(name, title, help, exec, enabled, marked, flags) \
  { QVMenuRowItem, name, title, help, exec, nullptr, enabled, nullptr, marked, nullptr, flags }
// Adds client data for the execute procedure only; the enabled procedure still receives null.
#define ITEMD(name, title, help, exec, data, enabled, flags) \
  { QVMenuRowItem, name, title, help, exec, data, enabled, nullptr, nullptr, nullptr, flags }
#define SEP(name) \
  { QVMenuRowSeparator, name, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0 }
// Closes the innermost open MENU or SUBMENU, so each of those needs its own END, even when it has
// no items.
#define END \
  { QVMenuRowEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0 }
// Must be the last row: the accessors below return the bare table without a length.
#define TABLE_END \
  { QVMenuRowTableEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0 }
// A help document of that kind (1 to 10), titled by a UI string.
#define HELP(kind, title) ITEMD("HelpDoc" #kind, title, -1, OpenHelp, (void *)(intptr_t)kind, CanOpenHelp, 0)

// clang-format off
const QVMenuTableRow kMenus[] = {
  MENU("File", QV_STR_MENU_FILE),
    ITEM("Open", QV_STR_ITEM_OPEN, 0, Open, CanOpen, nullptr, 0),
    ITEM("Close", QV_STR_ITEM_CLOSE, QV_STR_TIP_CLOSE, Close, CanEdit<523>, nullptr, 0),
    SEP("endFileAccessGroup"),
    ITEM("Save", QV_STR_ITEM_SAVE, QV_STR_TIP_SAVE, Save, CanSave, nullptr, 0),
    ITEM("SaveAs", QV_STR_ITEM_SAVE_AS, QV_STR_TIP_SAVE_AS, SaveAs, CanSaveAs, nullptr, 0),
    SEP("endSaveGroup"),
    SUBMENU("Import", QV_STR_MENU_IMPORT, nullptr),
      ITEM("ImportNotes", QV_STR_ITEM_IMPORT_NOTES, -1, OnDoc<QVDocImportNotesCmd>, UsableWith<kPermNotes>, nullptr, 0),
    END,
    SUBMENU("Export", QV_STR_MENU_EXPORT, QVCmdUsable),
      ITEM("ExportNotes", QV_STR_ITEM_EXPORT_NOTES, -1, OnDoc<QVDocExportNotesCmd>, UsableWith<kPermCopy>, nullptr, 0),
    END,
    SEP("endImportExportGroup"),
    SUBMENU("DocInfo", QV_STR_MENU_DOC_INFO, QVCmdUsable),
      ITEM("GeneralInfo", QV_STR_ITEM_GENERAL_INFO, -1, OnDoc<QVDocGeneralInfoCmd>, QVCmdUsable, nullptr, 0),
      SEP("endGeneralInfoGroup"),
      ITEM("OpenInfo", QV_STR_ITEM_OPEN_INFO, -1, OnDoc<QVDocOpenInfoCmd>, UsableWith<kPermChange>, nullptr, 0),
      ITEM("FontsInfo", QV_STR_ITEM_FONTS_INFO, -1, OnDoc<QVDocFontsInfoCmd>, QVCmdUsable, nullptr, 0),
      ITEM("SecurityInfo", QV_STR_ITEM_SECURITY_INFO, -1, OnDoc<QVDocSecurityInfoCmd>, QVCmdUsable, nullptr, 0),
    END,
    SEP("endDocInfoGroup"),
    ITEM("Print", QV_STR_ITEM_PRINT, QV_STR_TIP_PRINT, OnDoc<QVDocPrintCmd>, QVCmdCanPrint, nullptr, 0),
    ITEM("PageSetup", QV_STR_ITEM_PAGE_SETUP, -1, PageSetup, HasDocOfKind, nullptr, 0),
    SEP("endPrintGroup"),
    SUBMENU("Prefs", QV_STR_MENU_PREFS, nullptr),
      ITEM("GeneralPrefs", QV_STR_ITEM_GENERAL_PREFS, -1, OnApp<QVAppDoGeneralPrefs>, nullptr, nullptr, 0),
      SEP("endGeneralPrefsGroup"),
      ITEM("NotePrefs", QV_STR_ITEM_NOTE_PREFS, -1, OnApp<QVAppDoNotePrefs>, nullptr, nullptr, 0),
      ITEM("FullScreenPrefs", QV_STR_ITEM_FULL_SCREEN_PREFS, -1, OnApp<QVAppDoFullScreenPrefs>, nullptr, nullptr, 0),
    END,
    SEP("endPreferencesGroup"),
    ITEM("RecentFile1", QV_STR_ITEM_RECENT_FILE1, 0, nullptr, nullptr, nullptr, 0),
    SEP("endRecentFileGroup"),
    ITEM("Quit", QV_STR_ITEM_QUIT, QV_STR_TIP_QUIT, Quit, nullptr, nullptr, 0),
  END,
  MENU("Edit", QV_STR_MENU_EDIT),
    ITEM("Undo", QV_STR_ITEM_UNDO, -1, Edit<541>, CanEdit<541>, nullptr, 0),
    SEP("endUndoGroup"),
    ITEM("Cut", QV_STR_ITEM_CUT, -1, Edit<543>, CanEdit<543>, nullptr, 1),
    ITEM("Copy", QV_STR_ITEM_COPY, -1, Edit<544>, CanEdit<544>, nullptr, 1),
    ITEM("Paste", QV_STR_ITEM_PASTE, -1, Edit<545>, CanEdit<545>, nullptr, 1),
    ITEM("Clear", QV_STR_ITEM_CLEAR, -1, Edit<546>, CanEdit<546>, nullptr, 0),
    ITEM("SelectAll", QV_STR_ITEM_SELECT_ALL, -1, Edit<547>, CanEdit<547>, nullptr, 0),
    SEP("endEditGroup"),
    ITEM("Properties", QV_STR_ITEM_PROPERTIES, -1, Properties, CanProperties, nullptr, 0),
  END,
  MENU("Document", QV_STR_MENU_DOCUMENT),
    ITEM("CropPages", QV_STR_ITEM_CROP_PAGES, -1, OnDoc<QVDocCropPagesCmd>, CanCrop, nullptr, 0),
    ITEM("RotatePages", QV_STR_ITEM_ROTATE_PAGES, -1, OnDoc<QVDocRotatePagesCmd>, UsableWith<kPermChange>, nullptr, 0),
    SEP("endPageOpGroup"),
    ITEM("InsertPages", QV_STR_ITEM_INSERT_PAGES, -1, OnDoc<QVDocInsertPagesCmd>, UsableWith<kPermChange>, nullptr, 0),
    ITEM("ExtractPages", QV_STR_ITEM_EXTRACT_PAGES, -1, OnDoc<QVDocExtractPagesCmd>, CanExtract, nullptr, 0),
    ITEM("ReplacePages", QV_STR_ITEM_REPLACE_PAGES, -1, OnDoc<QVDocReplacePagesCmd>, UsableWith<kPermChange>, nullptr, 0),
    ITEM("DeletePages", QV_STR_ITEM_DELETE_PAGES, -1, OnDoc<QVDocDeletePagesCmd>, CanDeletePages, nullptr, 0),
    SEP("endDocumentOpGroup"),
    ITEM("NewBookmark", QV_STR_ITEM_NEW_BOOKMARK, -1, OnDoc<QVDocNewBookmarkCmd>, CanNewBookmark, nullptr, 0),
    ITEM("SetBookmarkDest", QV_STR_ITEM_SET_BOOKMARK_DEST, -1, SetBookmarkDest, CanSetBookmarkDest, nullptr, 0),
    SEP("endBookmarkOpGroup"),
    ITEM("CreateAllThumbs", QV_STR_ITEM_CREATE_ALL_THUMBS, -1, CreateAllThumbs, UsableWith<kPermChange>, nullptr, 0),
    ITEM("DeleteAllThumbs", QV_STR_ITEM_DELETE_ALL_THUMBS, -1, OnDoc<QVDocDeleteAllThumbsCmd>, UsableWith<kPermChange>, nullptr, 0),
  END,
  MENU("View", QV_STR_MENU_VIEW),
    ITEM("ActualSize", QV_STR_ITEM_ACTUAL_SIZE, QV_STR_TIP_ACTUAL_SIZE, QVCmdActualSize, QVCmdUsable, nullptr, 1),
    ITEM("FitPage", QV_STR_ITEM_FIT_PAGE, QV_STR_TIP_FIT_PAGE, FitPage, QVCmdUsable, QVCmdIsFitPage, 1),
    ITEM("FitWidth", QV_STR_ITEM_FIT_WIDTH, -1, FitWidth, QVCmdUsable, IsFitWidth, 1),
    ITEM("FitVisible", QV_STR_ITEM_FIT_VISIBLE, QV_STR_TIP_FIT_WIDTH, FitVisible, CanFitVisible, IsFitVisible, 1),
    ITEM("ZoomTo", QV_STR_ITEM_ZOOM_TO, -1, ZoomDialog, QVCmdUsable, nullptr, 1),
    SEP("endZoomTypeGroup"),
    ITEM("FullScreen", QV_STR_ITEM_FULL_SCREEN, QV_STR_TIP_FULL_SCREEN, FullScreen, QVCmdUsable, nullptr, 1),
    SEP("endFullScreenGroup"),
    ITEM("FirstPage", QV_STR_ITEM_FIRST_PAGE, QV_STR_TIP_FIRST_PAGE, QVCmdFirstPage, QVCmdCanGoEarlier, nullptr, 1),
    ITEM("PrevPage", QV_STR_ITEM_PREV_PAGE, QV_STR_TIP_PREV_PAGE, QVCmdPrevPage, QVCmdCanGoEarlier, nullptr, 1),
    ITEM("NextPage", QV_STR_ITEM_NEXT_PAGE, QV_STR_TIP_NEXT_PAGE, QVCmdNextPage, QVCmdCanGoLater, nullptr, 1),
    ITEM("LastPage", QV_STR_ITEM_LAST_PAGE, QV_STR_TIP_LAST_PAGE, QVCmdLastPage, QVCmdCanGoLater, nullptr, 1),
    ITEM("GoToPage", QV_STR_ITEM_GO_TO_PAGE, -1, GoToPageDialog, HasPages, nullptr, 1),
    SEP("endPageNavGroup"),
    ITEM("GoBack", QV_STR_ITEM_GO_BACK, QV_STR_TIP_GO_BACK, QVCmdGoBack, QVCmdCanGoBack, nullptr, 1),
    ITEM("GoForward", QV_STR_ITEM_GO_FORWARD, QV_STR_TIP_GO_FORWARD, QVCmdGoForward, QVCmdCanGoForward, nullptr, 1),
    SEP("endGoBackGroup"),
    ITEM("SinglePage", QV_STR_ITEM_SINGLE_PAGE, -1, SetLayout<QVLayoutSinglePage>, QVCmdUsable, IsSinglePage, 0),
    ITEM("OneColumn", QV_STR_ITEM_ONE_COLUMN, -1, SetLayout<QVLayoutOneColumn>, HasPages, IsOneColumn, 0),
    ITEM("TwoColumns", QV_STR_ITEM_TWO_COLUMNS, -1, SetLayout<QVLayoutTwoColumnsFirstAlone>, HasPages, IsTwoColumns, 0),
    SEP("endPageLayoutGroup"),
    ITEM("ArticleThreads", QV_STR_ITEM_ARTICLE_THREADS, QV_STR_TIP_ARTICLES, Articles, HasArticles, nullptr, 0),
    SEP("endArticlesGroup"),
    ITEM("PageOnly", QV_STR_ITEM_PAGE_ONLY, QV_STR_TIP_PAGE_ONLY, QVCmdPageOnly, QVCmdCanChangeViewMode, QVCmdIsPageOnly, 0),
    ITEM("ShowBookmarks", QV_STR_ITEM_SHOW_BOOKMARKS, QV_STR_TIP_SHOW_BOOKMARKS, QVCmdShowBookmarks, QVCmdCanChangeViewMode, QVCmdIsShowingBookmarks, 0),
    ITEM("ShowThumbs", QV_STR_ITEM_SHOW_THUMBS, QV_STR_TIP_SHOW_THUMBS, QVCmdShowThumbs, QVCmdCanChangeViewMode, QVCmdIsShowingThumbs, 0),
  END,
  MENU("Tools", QV_STR_MENU_TOOLS),
    SEP("endToolsGroup"),
    ITEM("Find", QV_STR_ITEM_FIND, QV_STR_TIP_FIND, QVCmdFind, QVCmdCanFind, nullptr, 0),
    ITEM("FindAgain", QV_STR_ITEM_FIND_AGAIN, -1, FindAgain, CanFindAgain, nullptr, 0),
    SEP("endFindGroup"),
    ITEM("FindNextNote", QV_STR_ITEM_FIND_NEXT_NOTE, -1, OnDoc<QVDocFindNextNoteCmd>, UsableEditable, nullptr, 0),
    ITEM("CreateNotesFile", QV_STR_ITEM_CREATE_NOTES_FILE, -1, OnDoc<QVDocCreateNotesFileCmd>, CanCreateNotesFile, nullptr, 0),
  END,
  MENU("Extensions", QV_STR_MENU_EXTENSIONS),
  END,
  MENU("Window", QV_STR_MENU_WINDOW),
    ITEM("ShowHideToolBar", QV_STR_ITEM_SHOW_HIDE_TOOL_BAR, -1, ToggleToolBar, RetitleToolBarItem, nullptr, 0),
    ITEM("ShowHideMenuBar", QV_STR_ITEM_SHOW_HIDE_MENU_BAR, 0, ToggleMenubar, nullptr, nullptr, 0),
    ITEM("ShowHideClipboard", QV_STR_ITEM_SHOW_HIDE_CLIPBOARD, -1, ToggleClipboard, RetitleClipboardItem, nullptr, 0),
    SEP("endShowHideGroup"),
    ITEM("Cascade", QV_STR_ITEM_CASCADE, -1, Cascade, CanArrange, nullptr, 0),
    ITEM("TileHorizontal", QV_STR_ITEM_TILE_HORIZONTAL, -1, Tile<1>, CanArrange, nullptr, 0),
    ITEM("TileVertical", QV_STR_ITEM_TILE_VERTICAL, -1, Tile<0>, CanArrange, nullptr, 0),
    ITEM("CloseAll", QV_STR_ITEM_CLOSE_ALL, QV_STR_TIP_CLOSE_ALL, CloseAll, HasDocOfKind, nullptr, 0),
  END,
  MENU("Help", QV_STR_MENU_HELP),
    HELP(1, QV_STR_ITEM_HELP_DOC1), HELP(2, QV_STR_ITEM_HELP_DOC2), HELP(3, QV_STR_ITEM_HELP_DOC3),
    SEP("endGuideGroup"),
    HELP(4, QV_STR_ITEM_HELP_DOC4), HELP(5, QV_STR_ITEM_HELP_DOC5), HELP(6, QV_STR_ITEM_HELP_DOC6),
    SEP("endViewerGroup"),
    HELP(7, QV_STR_ITEM_HELP_DOC7), HELP(8, QV_STR_ITEM_HELP_DOC8), HELP(9, QV_STR_ITEM_HELP_DOC9), HELP(10, QV_STR_ITEM_HELP_DOC10),
    SEP("endCreateGroup"),
    SUBMENU("UsingExtensions", QV_STR_MENU_USING_EXTENSIONS, nullptr),
    END,
    SEP("endUsingGroup"),
    ITEM("About", QV_STR_ITEM_ABOUT, -1, About, nullptr, nullptr, 0),
    SUBMENU("AboutExtensions", QV_STR_MENU_ABOUT_EXTENSIONS, nullptr),
    END,
  END,
  TABLE_END,
};

// Shares its procedures with the main menus, except that the properties item runs MyProperties,
// which tests for itself whether it applies.
const QVMenuTableRow kContextMenu[] = {
  MENU(nullptr, QV_STR_MENU_EDIT),
    ITEM("GoBack", QV_STR_ITEM_GO_BACK, QV_STR_TIP_GO_BACK, QVCmdGoBack, QVCmdCanGoBack, nullptr, 1),
    ITEM("GoForward", QV_STR_ITEM_GO_FORWARD, QV_STR_TIP_GO_FORWARD, QVCmdGoForward, QVCmdCanGoForward, nullptr, 1),
    SEP(nullptr),
    ITEM("Cut", QV_STR_ITEM_CUT, -1, Edit<543>, CanEdit<543>, nullptr, 1),
    ITEM("Copy", QV_STR_ITEM_COPY, -1, Edit<544>, CanEdit<544>, nullptr, 1),
    ITEM("Paste", QV_STR_ITEM_PASTE, -1, Edit<545>, CanEdit<545>, nullptr, 1),
    ITEM("Clear", QV_STR_ITEM_CLEAR, -1, Edit<546>, CanEdit<546>, nullptr, 0),
    ITEM("SelectAll", QV_STR_ITEM_SELECT_ALL, -1, Edit<547>, CanEdit<547>, nullptr, 0),
    SEP(nullptr),
    ITEM("MyProperties", QV_STR_ITEM_PROPERTIES, 0, MyProperties, CanProperties, nullptr, 0),
  END,
  TABLE_END,
};

// The scale rows have no enabled procedure, so they are not disabled without a document; ZoomScale
// then finds no page view and returns.
const QVMenuTableRow kZoomPopup[] = {
  MENU(nullptr, QV_STR_NO_ACTION),
    ITEM(nullptr, QV_STR_ZOOM_25, -1, ZoomScale<0>, nullptr, IsZoomScale<0>, 0),
    ITEM(nullptr, QV_STR_ZOOM_50, -1, ZoomScale<1>, nullptr, IsZoomScale<1>, 0),
    ITEM(nullptr, QV_STR_ZOOM_75, -1, ZoomScale<2>, nullptr, IsZoomScale<2>, 0),
    ITEM(nullptr, QV_STR_ZOOM_100, -1, ZoomScale<3>, nullptr, IsZoomScale<3>, 0),
    ITEM(nullptr, QV_STR_ZOOM_125, -1, ZoomScale<4>, nullptr, IsZoomScale<4>, 0),
    ITEM(nullptr, QV_STR_ZOOM_150, -1, ZoomScale<5>, nullptr, IsZoomScale<5>, 0),
    ITEM(nullptr, QV_STR_ZOOM_200, -1, ZoomScale<6>, nullptr, IsZoomScale<6>, 0),
    ITEM(nullptr, QV_STR_ZOOM_400, -1, ZoomScale<7>, nullptr, IsZoomScale<7>, 0),
    ITEM(nullptr, QV_STR_ZOOM_800, -1, ZoomScale<8>, nullptr, IsZoomScale<8>, 0),
    SEP(nullptr),
    ITEM("FitPage", QV_STR_ITEM_FIT_PAGE, QV_STR_TIP_FIT_PAGE, FitPage, QVCmdUsable, QVCmdIsFitPage, 0),
    ITEM("FitWidth", QV_STR_ITEM_FIT_WIDTH, -1, FitWidth, QVCmdUsable, IsFitWidth, 0),
    ITEM("FitVisible", QV_STR_ITEM_FIT_VISIBLE, QV_STR_TIP_FIT_WIDTH, FitVisible, CanFitVisible, IsFitVisible, 0),
    SEP(nullptr),
    ITEM(nullptr, QV_STR_ITEM_ZOOM_TO, -1, ZoomDialog, QVCmdUsable, nullptr, 0),
  END,
  TABLE_END,
};

// Single page is offered even for a document of one page, while the two continuous layouts need
// more than one.
const QVMenuTableRow kLayoutPopup[] = {
  MENU(nullptr, QV_STR_NO_ACTION),
    ITEM(nullptr, QV_STR_SINGLE_PAGE, -1, SetLayout<QVLayoutSinglePage>, nullptr, IsSinglePage, 0),
    ITEM(nullptr, QV_STR_CONTINUOUS, -1, SetLayout<QVLayoutOneColumn>, HasPages, IsOneColumn, 0),
    ITEM(nullptr, QV_STR_CONTINUOUS_FACING, -1, SetLayout<QVLayoutTwoColumnsFirstAlone>, HasPages, IsTwoColumns, 0),
  END,
  TABLE_END,
};

// The edit pop-up of the core's views: undo, cut, copy, paste, clear,
// select all, properties.
const QVMenuCommand kEditCommands[] = {
  {Edit<541>, nullptr, CanEdit<541>, nullptr},
  {Edit<543>, nullptr, CanEdit<543>, nullptr},
  {Edit<544>, nullptr, CanEdit<544>, nullptr},
  {Edit<545>, nullptr, CanEdit<545>, nullptr},
  {Edit<546>, nullptr, CanEdit<546>, nullptr},
  {Edit<547>, nullptr, CanEdit<547>, nullptr},
  {MyProperties, nullptr, CanProperties, nullptr},
};
// clang-format on

}  // namespace

const QVMenuTableRow *QVToolsMenuTable(void) { return kMenus; }
const QVMenuTableRow *QVToolsContextMenuTable(void) { return kContextMenu; }
const QVMenuTableRow *QVToolsZoomPopupTable(void) { return kZoomPopup; }
const QVMenuTableRow *QVToolsLayoutPopupTable(void) { return kLayoutPopup; }
// This table has no end row, so the caller must know its seven entries and their order.
const QVMenuCommand *QVToolsEditCommands(void) { return kEditCommands; }

// Back to the values the items' first titles stand for, so that a new start compares against the
// right state.
void QVToolsResetCommandState(void) {
  gToolBarSeen = 1;
  gClipSeen = 0;
}

/* ---- The main frame's commands ---- */

QSBool QVCmdFindAgainIsEnabled(QVDoc doc) { return CanFindAgain(doc); }
// The document travels as client data, so a null one means the active document here too.
void QVCmdFindAgainExecute(QVDoc doc) { FindAgain(doc); }
QSBool QVCmdHelpIsEnabled(void) { return CanOpenHelp(nullptr); }
// Open ignores its client data, so null will do.
void QVCmdOpenExecute(void) { Open(nullptr); }
