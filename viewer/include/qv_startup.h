// Start-up and shut-down of the viewer core and the application record.
// The shell calls QVAppStartUp once with its call-backs and QVAppShutDown
// once at the end; shut-down takes down exactly the stages start-up reached.
#ifndef QV_STARTUP_H
#define QV_STARTUP_H

#include "lym_obj.h"
#include "pd_doc.h"
#include "qs_error.h"
#include "qv_menu.h"

// The procedures of one menu command: what it runs and when it is enabled.
typedef struct QVMenuCommand {
  QVMenuExecuteProc execute;
  void *executeData;
  QVMenuComputeEnabledProc computeEnabled;
  void *enabledData;
} QVMenuCommand;

// Procedures of the parts of the program built on top of the core (the
// document fonts, the core's view classes, the page view, the tools and
// handlers of the tool and annotation layer, the "QuilView" server). The
// record is kept, not copied; an empty entry makes nothing and takes
// nothing down.
typedef struct QVAppBuiltInProcs {
  QSUns32 size;
  // Layers that register with the model before it starts, and withdraw
  // after it has shut down.
  void (*registerLayers)(void);
  void (*withdrawLayers)(void);
  // The document-window kinds and the core's built-in view classes.
  void (*registerViewClasses)(void);
  // The menu bar with its platform counterpart; its destruction releases
  // its menus.
  QVMenubar (*newMenubar)(void);
  void (*destroyMenubar)(QVMenubar bar);
  // The built-in menu table; none makes no menus.
  const QVMenuTableRow *menuTable;
  // The built-in buttons appended to the tool bar.
  void (*addBuiltInButtons)(QVToolBar bar);
  // The built-in tools and transition handlers.
  void (*registerTools)(void);
  // The built-in action handlers and annotation handlers.
  void (*registerHandlers)(void);
  // The page view's view class, draw procedures and selection servers.
  void (*registerPageViewBuiltIns)(void);
  // The thumbnail and bookmark view classes with their selection servers.
  void (*registerPaneClasses)(void);
  // The view history of the page views, made with its limit (none when it
  // cannot be made) and destroyed at shut-down.
  QVViewHistory (*newViewHistory)(QSInt32 limit);
  void (*destroyViewHistory)(QVViewHistory history);
  // The built-in security handler.
  void (*registerSecurityHandler)(void);
  // Called before the core serves the "QuilView" table: the layers above
  // put their entries in (QVViewerTableSetEntry).
  void (*serveViewerTable)(void);
  // The view history's operations: record the document's view when it
  // changed; append an entry (none: the mark that the last document
  // closed); step back or forward; whether a step is possible.
  void (*recordView)(QVViewHistory history, QVDoc doc);
  void (*pushView)(QVViewHistory history, QVDoc doc);
  QVViewHistoryEntry (*goBack)(QVViewHistory history);
  QVViewHistoryEntry (*goForward)(QVViewHistory history);
  QSBool (*canGoBack)(QVViewHistory history);
  QSBool (*canGoForward)(QVViewHistory history);
  // Full-screen mode: whether it is on; whether its default transition is
  // on, and that transition; the one-shot transition waiting for the next
  // page drawn, handed out once (a null object when none).
  QSBool (*isFullScreen)(void);
  QSBool (*transitionsOn)(void);
  LymObj (*getFullScreenTransition)(void);
  LymObj (*takePendingTransition)(void);
  // The menu bar shown or hidden (its visible state recorded); a menu shown
  // as a pop-up at a screen point, the item of that index under the mouse.
  void (*menubarShow)(QVMenubar bar);
  void (*menubarHide)(QVMenubar bar);
  QSInt32 (*menuDoPopup)(QVMenu menu, QSInt32 x, QSInt32 y, QSInt16 rightButton, QSInt32 index);
  // The Edit menu's commands in the order of the edit pop-up menu: undo,
  // cut, copy, paste, clear, select all, properties (seven entries).
  const QVMenuCommand *editCommands;
  // The security layer's password prompt for opening encrypted documents.
  PDAuthProc requestOpenPermission;
} QVAppBuiltInProcs;

typedef void(QSCALL *QVAppStartUpStatusProc)(const char *text);
typedef void(QSCALL *QVAppStartUpProc)(void);

#ifdef __cplusplus
extern "C" {
#endif

void QVAppSetBuiltInProcs(const QVAppBuiltInProcs *procs);

// 1 when the core runs; 0 when start-up failed, after an alert with the
// error's text. lastChance none selects QVAppDefaultLastChanceProc; the
// page cache uses at most the smaller of memoryBudget and preference 27.
// status, registerPlatform and postInit may be none; reserved is unused.
QSInt16 QSCALL QVAppStartUp(QSLastChanceProc lastChance, QSInt32 imageCacheSize, QSInt32 memoryBudget,
                            QVAppStartUpStatusProc status, QSInt32 reserved, QVAppStartUpProc registerPlatform,
                            QVAppStartUpProc postInit);
void QSCALL QVAppShutDown(void);

// The application record and what it owns (menus, tool bar, tools,
// handlers, the Window menu); raises, having undone what it made.
void QVAppNew(void);
void QVAppDestroy(void);
QSBool QVAppExists(void);
QVMenubar QSCALL QVAppGetMenubar(void);  // [none]

// The view history of the page views; nothing (false) while there is none.
QVViewHistory QVAppGetViewHistory(void);
void QVAppGoBack(void);
void QVAppGoForward(void);
QSBool QVAppCanGoBack(void);
QSBool QVAppCanGoForward(void);

// The server of the "QuilView" table (the last step of QVAppNew); the
// table is built on its first request and destroyed with the server.
void QVRegisterQuilViewServer(void);
void QVQuilViewServerDestroy(void);
// A library above the core puts its procedure into a slot of the table
// that the core does not fill; false for a slot of the core's, a selector
// out of range, or once the table is built.
QSBool QVViewerTableSetEntry(QSInt32 selector, void *procedure);

// Tells the user that an error had no handler and quits.
void QSCALL QVAppDefaultLastChanceProc(QSErrorCode code);

// True while the view toolkit holds views waiting to be drawn.
QSBool QVAppViewsPending(void);

// The page cache's render-ahead: registered as an idle procedure when
// preference 22 is on, removed when nothing is left to render.
void QVAppStartRenderAhead(void);
void QSCALL QVAppRenderAheadIdle(void *clientData);
QSBool QVAppIsRenderingAhead(void);

#ifdef __cplusplus
}
#endif

#endif
