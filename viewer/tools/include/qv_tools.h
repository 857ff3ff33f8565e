// The viewer's tools layer: its start-up registration and the built-in
// menu tables.
#ifndef QV_TOOLS_H
#define QV_TOOLS_H

#include "qv_menu.h"
#include "qv_startup.h"

#ifdef __cplusplus
extern "C" {
#endif

// Before QVAppStartUp: serves the core's menu-item, menu-bar and
// tool-button records and fills the menu and tool-bar entries of the
// built-in procedure record (the menu bar, the menu table, the built-in
// buttons, the edit pop-up, the "QVToolBarView" class and the layer's
// "QuilView" slots). Entries the record holds already for view classes and
// the table are called as well. The record is kept by the core; it must
// stay alive.
void QVToolsRegisterBuiltIns(QVAppBuiltInProcs *procs);
// Forgets what the registration set (tests).
void QVToolsUnregister(void);

// The built-in tables: the menu bar's, the page view's context menu, the
// zoom and page-layout pop-ups (their procedures take the document the
// pop-up is shown for as client data).
const QVMenuTableRow *QVToolsMenuTable(void);
const QVMenuTableRow *QVToolsContextMenuTable(void);
const QVMenuTableRow *QVToolsZoomPopupTable(void);
const QVMenuTableRow *QVToolsLayoutPopupTable(void);
// The edit pop-up's seven commands.
const QVMenuCommand *QVToolsEditCommands(void);
void QVToolsResetCommandState(void);

// The commands the main frame runs itself (null: the active document).
// Find Again: a usable, editable document whose last search found its
// text; the help documents: room for one more document, or one of the
// default kind open.
QSBool QVCmdFindAgainIsEnabled(QVDoc doc);
void QVCmdFindAgainExecute(QVDoc doc);
QSBool QVCmdHelpIsEnabled(void);
// The Open command: the open dialog, then the chosen file opened.
void QVCmdOpenExecute(void);

#ifdef __cplusplus
}
#endif

#endif
