// Tool buttons (the portable record of one button of the application tool
// bar: name, icon, command id, procedures, help text, the bars it shows
// in), the built-in buttons, and "QVToolBarView", the tool bar that the
// viewer draws itself inside a document shown in another program's window.
#ifndef QV_TOOL_BUTTONS_H
#define QV_TOOL_BUTTONS_H

#include "qv_menu.h"
#include "qv_toolbar.h"
#include "qv_types.h"

// One row of the built-in button table; a row with a null name ends it.
typedef struct QVToolButtonTableEntry {
  const char *name;
  QSInt32 help;  // language string; -1 none
  QSInt32 icon;  // standard icon; 0 none
  QSUns16 flags;
  QSUns16 longOnly;
  QSUns16 separator;
  QVMenuExecuteProc execute;
  void *executeData;
  QVMenuComputeEnabledProc computeEnabled;
  void *enabledData;
  QVMenuComputeMarkedProc computeMarked;
  void *markedData;
} QVToolButtonTableEntry;

// The standard icon of a button made without one.
enum { QVToolButtonDefaultIcon = 58 };

#ifdef __cplusplus
extern "C" {
#endif

// Flags 1, no procedures, a command id from the platform. Raises, having
// undone what it made.
QVToolButton QSCALL QVToolButtonNew(QSAtom name, void *icon, QSBool longOnly, QSBool separator);
void QSCALL QVToolButtonDestroy(QVToolButton button);
void QSCALL QVToolButtonRemove(QVToolButton button);
QSBool QSCALL QVToolButtonIsSeparator(QVToolButton button);
QSAtom QSCALL QVToolButtonGetName(QVToolButton button);
// As a menu item's execution, without the tool bar's refresh.
void QSCALL QVToolButtonExecute(QVToolButton button);
void QSCALL QVToolButtonSetExecuteProc(QVToolButton button, QVMenuExecuteProc proc, void *clientData);
void QSCALL QVToolButtonSetComputeEnabledProc(QVToolButton button, QVMenuComputeEnabledProc proc, void *clientData);
void QSCALL QVToolButtonSetComputeMarkedProc(QVToolButton button, QVMenuComputeMarkedProc proc, void *clientData);
// False without an execute procedure; otherwise as a menu item.
QSBool QSCALL QVToolButtonIsEnabled(QVToolButton button);
QSBool QSCALL QVToolButtonIsMarked(QVToolButton button);
void QSCALL QVToolButtonSetHelpText(QVToolButton button, const char *text);  // none clears
const char *QVToolButtonGetHelpText(QVToolButton button);
void QSCALL QVToolButtonSetFlags(QVToolButton button, QSUns32 flags);
QSUns32 QVToolButtonGetFlags(QVToolButton button);
void *QVToolButtonGetIcon(QVToolButton button);
QSInt32 QVToolButtonGetCommandId(QVToolButton button);
QSBool QVToolButtonGetLongOnly(QVToolButton button);
QVToolBar QVToolButtonGetToolBar(QVToolButton button);
// The position among the main bar's buttons.
QSInt32 QVToolButtonGetIndex(QVToolButton button);

// The built-in rows, once, each after the previous one.
void QVToolBarAddBuiltInButtons(QVToolBar bar);
// Destroys the buttons that call made (shut-down).
void QVToolBarDestroyBuiltInButtons(void);
// A button made from a row and added before (or after) the other button;
// it goes with the built-in buttons. Raises, having destroyed it.
QVToolButton QVToolBarAddButtonFromRow(QVToolBar bar, const QVToolButtonTableEntry *row, QSBool before,
                                       QVToolButton other);
const QVToolButtonTableEntry *QVToolBarBuiltInTable(void);

// The core's records served by this code.
const QVToolButtonProcs *QVToolButtonGetProcs(void);
const struct QVExternalButtonProcs *QVToolButtonGetExternalProcs(void);

/* ---- "QVToolBarView" ---- */
enum {
  QVToolBarViewThickness = 29,
  QVToolBarViewMargin = 6,
  QVToolBarViewButtonSize = 23,
  QVToolBarViewSeparatorLength = 6,
  QVToolBarViewMaxEntries = 50
};
// Edges.
enum { QVToolBarEdgeTop = 0, QVToolBarEdgeRight = 1, QVToolBarEdgeLeft = 2, QVToolBarEdgeBottom = 3 };
void QVToolBarViewRegisterClass(void);
// The edge a bar of thickness T docks at for the pointer in the parent's
// bounds; the current edge in the corner squares.
QSInt16 QVToolBarViewNearestEdge(const QVLongRect *parent, QSInt32 thickness, QSInt32 x, QSInt32 y, QSInt16 current);
// The first entry whose rectangle holds the point (right and bottom
// excluded): its button, or none; the end button counts.
QVToolButton QVToolBarViewButtonAt(QVView view, QSInt32 x, QSInt32 y);
// The number of entries, an entry's rectangle and button (the end button
// at index -1); false out of range.
QSInt32 QVToolBarViewGetNumEntries(QVView view);
QSBool QVToolBarViewGetEntry(QVView view, QSInt32 index, QVLongRect *rect, QVToolButton *button);
// The states drawn last of an entry (-1: the end button).
QSBool QVToolBarViewGetEntryStates(QVView view, QSInt32 index, QSBool *marked, QSBool *enabled);
// Recomputes the states; with force draws the faces at once.
void QVToolBarViewUpdateStates(QVView view, QSBool force);
// The edge new tool-bar views take (the last one chosen).
QSInt16 QVToolBarViewGetDefaultEdge(void);
void QVToolBarViewSetDefaultEdge(QSInt16 edge);

#ifdef __cplusplus
}
#endif

#endif
