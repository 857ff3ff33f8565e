// Start-up registration of the tools layer.
#include "qv_tools.h"

#include "qv_action_handlers.h"
#include "qv_app.h"
#include "qv_annot_layer.h"
#include "qv_article_read.h"
#include "qv_article_tool.h"
#include "qv_bookmark_pane.h"
#include "qv_builtin_tools.h"
#include "qv_edit_records.h"
#include "qv_link_handlers.h"
#include "qv_menu_items.h"
#include "qv_pageview_input.h"
#include "qv_security.h"
#include "qv_select_tools.h"
#include "qv_text_edit.h"
#include "qv_text_note.h"
#include "qv_text_select.h"
#include "qv_thumb_pane.h"
#include "qv_tool_buttons.h"
#include "qv_trans.h"
#include "qv_viewer_slots.h"

namespace {

// The slot contents found in the procs table before QVToolsRegisterBuiltIns puts this layer's
// wrappers there. A wrapper calls its saved predecessor as part of its own work, so layers stack
// instead of replacing one another. Null means there was no predecessor, which is why the wrappers
// test before calling.
void (*gOtherViewClasses)(void);
void (*gOtherTableEntries)(void);
void (*gOtherTools)(void);
void (*gOtherPageView)(void);
void (*gOtherWithdraw)(void);
void (*gOtherPaneClasses)(void);
QVAppBuiltInProcs *gProcs;

// The command state is reset before the bar is created, so a new menu bar does not start from
// state left by an earlier one.
QVMenubar NewMenubar() {
  QVToolsResetCommandState();
  return QVMenubarNew();
}

// The built-in buttons go with the menus, before the tool bar itself.
void DestroyMenubar(QVMenubar bar) {
  QVToolBarDestroyBuiltInButtons();
  QVMenubarDestroy(bar);
}

// These small adapters give the menu and tool bar functions the addresses stored in
// addBuiltInButtons, menubarShow, menubarHide and menuDoPopup. Popup is the one that hands a
// result back to its caller.
void AddButtons(QVToolBar bar) { QVToolBarAddBuiltInButtons(bar); }
void ShowBar(QVMenubar bar) { QVMenubarShow(bar); }
void HideBar(QVMenubar bar) { QVMenubarHide(bar); }
QSInt32 Popup(QVMenu menu, QSInt32 x, QSInt32 y, QSInt16 right, QSInt32 index) {
  return QVMenuDoPopup(menu, x, y, right, index);
}

// Runs through procs->registerViewClasses. The predecessor's classes are registered before the
// ones added here.
void RegisterViewClasses() {
  if (gOtherViewClasses) gOtherViewClasses();
  QVToolBarViewRegisterClass();
  QVBookmarkViewRegisterClass();
  QVNoteWindowRegisterClass();
}

void RegisterPaneClasses() {
  if (gOtherPaneClasses) gOtherPaneClasses();
  QVThumbViewRegisterClass();
}

// Hand first: it is the default tool.
void RegisterTools() {
  QVHandToolRegister();
  QVZoomToolRegister();
  QVSelectToolRegister();
  QVSelectGraphicsToolRegister();
  QVNoteToolRegister();
  QVLinkToolRegister();
  QVThreadToolRegister();
  QVRegisterBuiltInActionHandlers();
  QVAnnotRegisterDefaultHandler();
  QVAnnotRegisterLinkHandler();
  QVAnnotRegisterTextHandler();
  QVAppSetEditDialogProcs(QVLinkGetEditDialogProcs());
  // Unlike the class wrappers, this one calls its predecessor last, so tools from the earlier
  // layer are registered after the hand tool and the other built-in ones.
  if (gOtherTools) gOtherTools();
}

// The predecessor runs between text selection and the annotation layer, so its registrations land
// in the middle of the sequence. Moving the call changes the order in which the parts of the page
// view are registered.
void RegisterPageView() {
  QVTextSelectRegister();
  if (gOtherPageView) gOtherPageView();
  QVAnnotLayerRegister();
  QVArticleReadRegister();
  QVPageViewRegisterBuiltIns();
}

// The annotation layer stops following the model before support shuts
// down.
void Withdraw() {
  QVAnnotLayerStopWatching();
  // The dialog procs are cleared only while they are still the link ones set by RegisterTools.
  // Procs that another layer has installed since then stay in place.
  if (QVAppGetEditDialogProcs() == QVLinkGetEditDialogProcs()) QVAppSetEditDialogProcs(nullptr);
  if (gOtherWithdraw) gOtherWithdraw();
  QVAnnotReleaseLinkHandler();
  QVAnnotReleaseTextHandler();
  // The default handler was registered before the link and text handlers and is released after
  // them.
  QVAnnotReleaseDefaultHandler();
}

// Pastes SEL onto the function name to form its selector: SLOT(QVMenubarShow) stores QVMenubarShow
// under QVMenubarShowSEL. The cast to void * drops the signature, so the compiler cannot notice a
// function that does not match what callers of the slot expect.
#define SLOT(name) QVViewerTableSetEntry(name##SEL, (void *)name)

void ServeTable() {
  if (gOtherTableEntries) gOtherTableEntries();
  SLOT(QVPageViewTrackTextSelection);
  SLOT(QVPageViewShowTextSelectHighlight);
  SLOT(QVPageViewHideTextSelectHighlight);
  SLOT(QVPageViewIsPointInTextSelection);
  // clang-format off
  SLOT(QVMenubarShow); SLOT(QVMenubarHide); SLOT(QVMenubarGetNumMenus);
  SLOT(QVMenubarAcquireMenuByName); SLOT(QVMenubarAcquireMenuByIndex); SLOT(QVMenubarAcquireMenuByPredicate);
  SLOT(QVMenubarAcquireMenuItemByName); SLOT(QVMenubarAcquireMenuItemByPredicate); SLOT(QVMenubarGetMenuIndex);
  SLOT(QVMenubarAddMenu);
  SLOT(QVMenuItemNew); SLOT(QVMenuItemAcquire); SLOT(QVMenuItemRelease); SLOT(QVMenuItemRemove);
  SLOT(QVMenuItemGetName); SLOT(QVMenuItemGetTitle); SLOT(QVMenuItemSetTitle); SLOT(QVMenuItemGetShortcut);
  SLOT(QVMenuItemGetLongOnly); SLOT(QVMenuItemSetExecuteProc); SLOT(QVMenuItemSetComputeEnabledProc);
  SLOT(QVMenuItemSetComputeMarkedProc); SLOT(QVMenuItemAcquireSubmenu); SLOT(QVMenuItemIsEnabled);
  SLOT(QVMenuItemIsMarked); SLOT(QVMenuItemExecute); SLOT(QVMenuItemGetParentMenu);
  SLOT(QVToolButtonNew); SLOT(QVToolButtonDestroy); SLOT(QVToolButtonRemove); SLOT(QVToolButtonIsSeparator);
  SLOT(QVToolButtonGetName); SLOT(QVToolButtonExecute); SLOT(QVToolButtonSetExecuteProc);
  SLOT(QVToolButtonSetComputeEnabledProc); SLOT(QVToolButtonSetComputeMarkedProc); SLOT(QVToolButtonIsEnabled);
  SLOT(QVToolButtonIsMarked); SLOT(QVToolButtonSetHelpText); SLOT(QVToolButtonSetFlags);
  SLOT(QVPageViewFindAnnotAtPoint); SLOT(QVPageViewGetAnnotRect); SLOT(QVPageViewMoveAnnot);
  SLOT(QVPageViewGetSelectedAnnotPage);
  SLOT(QVPageViewFindBeadAtPoint); SLOT(QVGraphicSelectCreate); SLOT(QVGraphicSelectDestroy);
  SLOT(QVGraphicSelectGetBoundingRect);
  // Written out because the names differ: the ReadBead selector is served by QVPageViewReadThread,
  // which SLOT cannot express.
  QVViewerTableSetEntry(QVPageViewReadBeadSEL, (void *)QVPageViewReadThread);
  SLOT(QVActionHandlerGetType);
  SLOT(QVDocPerformGoToDest);
  // clang-format on
}

}  // namespace

void QVToolsRegisterBuiltIns(QVAppBuiltInProcs *procs) {
  QVMenuSetItemProcs(QVMenuItemGetProcs());
  QVToolBarSetButtonProcs(QVToolButtonGetProcs());
  QVExternalViewSetButtonProcs(QVToolButtonGetExternalProcs());
  // The item and button procs above are installed even when there is no table to fill.
  if (!procs) return;
  gProcs = procs;
  // The comparison keeps a slot that already holds this wrapper from being saved as its own
  // predecessor, which would make RegisterViewClasses call itself without end.
  if (procs->registerViewClasses != RegisterViewClasses) gOtherViewClasses = procs->registerViewClasses;
  if (procs->serveViewerTable != ServeTable) gOtherTableEntries = procs->serveViewerTable;
  if (procs->registerTools != RegisterTools) gOtherTools = procs->registerTools;
  if (procs->registerPageViewBuiltIns != RegisterPageView) gOtherPageView = procs->registerPageViewBuiltIns;
  if (procs->withdrawLayers != Withdraw) gOtherWithdraw = procs->withdrawLayers;
  if (procs->registerPaneClasses != RegisterPaneClasses) gOtherPaneClasses = procs->registerPaneClasses;
  procs->registerPaneClasses = RegisterPaneClasses;
  QVThumbPaneInstall();
  procs->withdrawLayers = Withdraw;
  procs->registerTools = RegisterTools;
  procs->registerPageViewBuiltIns = RegisterPageView;
  procs->newMenubar = NewMenubar;
  procs->destroyMenubar = DestroyMenubar;
  // menuTable and editCommands receive what these calls return now, while the wrapper slots take
  // function addresses that are called later.
  procs->menuTable = QVToolsMenuTable();
  procs->addBuiltInButtons = AddButtons;
  procs->registerViewClasses = RegisterViewClasses;
  procs->serveViewerTable = ServeTable;
  procs->menubarShow = ShowBar;
  procs->menubarHide = HideBar;
  procs->menuDoPopup = Popup;
  procs->editCommands = QVToolsEditCommands();
  QVTransFillBuiltIns(procs);
  // Must follow the assignment of serveViewerTable above. This call saves the slot's current
  // function as its predecessor and puts its own in front; done before that assignment, its
  // function would be overwritten and its table entry not served.
  QVSecurityFillBuiltIns(procs);
}

void QVToolsUnregister(void) {
  QVMenuSetItemProcs(nullptr);
  QVToolBarSetButtonProcs(nullptr);
  QVExternalViewSetButtonProcs(nullptr);
  // With the predecessors cleared, a wrapper that is still called afterwards does just its own
  // part.
  gOtherViewClasses = nullptr;
  gOtherTableEntries = nullptr;
  gOtherTools = nullptr;
  gOtherPageView = nullptr;
  gOtherWithdraw = nullptr;
  gOtherPaneClasses = nullptr;
  QVThumbPaneUninstall();
  QVAnnotLayerUnregister();
  QVArticleReadUnregister();
  gProcs = nullptr;
}
