// Menus: titled, named, reference-counted lists of menu items that hang in
// the menu bar or under an item as its submenu, mirrored to the platform
// through QVMenuProcs; the title syntax of menu strings; menus built from
// tables; and the Window menu's list of open documents.
#ifndef QV_MENU_H
#define QV_MENU_H

#include "qs_ext.h"
#include "qv_types.h"

typedef void(QSCALL *QVMenuExecuteProc)(void *clientData);
typedef QSBool(QSCALL *QVMenuComputeEnabledProc)(void *clientData);
typedef QSInt16(QSCALL *QVMenuComputeMarkedProc)(void *clientData);
typedef QSBool(QSCALL *QVMenuPredicate)(QVMenu menu, void *clientData);
typedef QSBool(QSCALL *QVMenuItemPredicate)(QVMenuItem item, void *clientData);

// What menus ask of menu items and of the menu bar; served by the menu item
// code. Without it no item is made, items have no submenu and no parent,
// and menu-bar steps are skipped.
typedef struct QVMenuItemProcs {
  QSUns32 size;
  // A new item with one reference; raises when it cannot be made.
  QVMenuItem(QSCALL *New)(const char *title, const char *name, QVMenu submenu, QSBool longMenus, QSInt16 key,
                          QSInt16 modifiers, void *icon, QSExtension owner);
  QVMenuItem(QSCALL *Acquire)(QVMenuItem item);
  void(QSCALL *Release)(QVMenuItem item);
  QVMenu(QSCALL *GetParentMenu)(QVMenuItem item);
  void(QSCALL *SetParentMenu)(QVMenuItem item, QVMenu menu);
  QVMenu(QSCALL *AcquireSubmenu)(QVMenuItem item);
  void(QSCALL *SetTitle)(QVMenuItem item, const char *title);
  void(QSCALL *SetExecuteProc)(QVMenuItem item, QVMenuExecuteProc proc, void *clientData);
  void(QSCALL *SetComputeEnabledProc)(QVMenuItem item, QVMenuComputeEnabledProc proc, void *clientData);
  void(QSCALL *SetComputeMarkedProc)(QVMenuItem item, QVMenuComputeMarkedProc proc, void *clientData);
  void(QSCALL *SetFlags)(QVMenuItem item, QSUns32 flags);
  void(QSCALL *SetHelpText)(QVMenuItem item, const char *text);
  QSInt16(QSCALL *IsMarked)(QVMenuItem item);
  // The menu bar: the menu of that name at any depth, acquired; removal of
  // a menu from the bar; adding at an index (-2 appends).
  QVMenu(QSCALL *AcquireMenuByName)(QVMenubar bar, const char *name);
  void(QSCALL *RemoveMenu)(QVMenubar bar, QVMenu menu);
  void(QSCALL *AddMenu)(QVMenubar bar, QVMenu menu, QSInt32 index);
  // The item of that name at any depth, acquired.
  QVMenuItem(QSCALL *AcquireMenuItemByName)(QVMenubar bar, const char *name);
} QVMenuItemProcs;

// A row of a menu table.
enum {
  QVMenuRowMenu = 0,
  QVMenuRowItem = 1,
  QVMenuRowSubmenu = 2,
  QVMenuRowSeparator = 3,
  QVMenuRowEnd = 4,
  QVMenuRowTableEnd = 5
};
typedef struct QVMenuTableRow {
  QSInt32 kind;
  const char *name;
  QSInt32 title;  // language string number
  QSInt32 help;   // language string number; 0 none
  QVMenuExecuteProc execute;
  void *executeData;
  QVMenuComputeEnabledProc computeEnabled;
  void *enabledData;
  QVMenuComputeMarkedProc computeMarked;
  void *markedData;
  QSUns32 flags;
} QVMenuTableRow;

#ifdef __cplusplus
extern "C" {
#endif

// The record is kept, not copied; none forgets it.
void QVMenuSetItemProcs(const QVMenuItemProcs *procs);

// One reference; the platform menu is made. Raises (having freed what it
// made) when the record or the platform menu cannot be made.
QVMenu QSCALL QVMenuNew(const char *title, const char *name, QSExtension owner);
QVMenu QSCALL QVMenuAcquire(QVMenu menu);  // none passes
void QSCALL QVMenuRelease(QVMenu menu);
// A submenu stays; a menu of the bar leaves it.
QSInt32 QSCALL QVMenuRemove(QVMenu menu);
QSAtom QSCALL QVMenuGetName(QVMenu menu);  // [-1]
QSInt32 QSCALL QVMenuGetTitle(QVMenu menu, char *buffer, QSInt32 size);
QSInt32 QSCALL QVMenuGetNumMenuItems(QVMenu menu);
QVMenuItem QSCALL QVMenuAcquireMenuItemByIndex(QVMenu menu, QSInt32 index);  // [none]
QSInt32 QSCALL QVMenuGetMenuItemIndex(QVMenu menu, QVMenuItem item);         // [-1]
QVMenubar QSCALL QVMenuGetParentMenubar(QVMenu menu);
QVMenuItem QSCALL QVMenuGetParentMenuItem(QVMenu menu);
void QVMenuSetParentMenubar(QVMenu menu, QVMenubar bar);
void QVMenuSetParentItem(QVMenu menu, QVMenuItem item);
// -2 or past the end appends, another negative position means 0. Nothing
// when the item already sits in a menu.
void QSCALL QVMenuAddMenuItem(QVMenu menu, QVMenuItem item, QSInt32 position);
QSInt32 QVMenuRemoveMenuItem(QVMenu menu, QVMenuItem item);  // the position, [-1]
QVMenu QVMenuFindMenuByPredicate(QVMenu menu, QVMenuPredicate predicate, void *clientData);
QVMenuItem QVMenuFindItemByPredicate(QVMenu menu, QVMenuItemPredicate predicate, void *clientData);
QVMenu QVMenuFindParentOfItem(QVMenu menu, QVMenuItem item);
QSInt32 QVMenuGetFirstMarkedIndex(QVMenu menu);  // [-1]
QVPlatMenu QVMenuGetPlatformMenu(QVMenu menu);

// Removes the "&" markers in place; "&&" leaves one "&".
void QVMenuTitleStripMnemonics(char *text);
// Splits "Title|c,s-O" (or "-0107" for a key code): the title up to "|"
// (at most titleSize - 1 bytes, double-byte characters kept whole), the
// modifier bits (m, c, o: 8; s: 1) and the key; 0 and 0 without "|" or
// without "-".
void QVMenuParseTitle(const char *string, char *title, QSInt32 titleSize, QSInt16 *key, QSInt16 *modifiers);
// A menu from a table that starts with a kind-0 row, its items' client data
// replaced by `substitute` when not none; none when the first row is not
// kind 0.
QVMenu QVMenuNewFromTable(const QVMenuTableRow *table, void *substitute);
// Every menu of the table (up to its kind-5 row) appended to the bar.
void QVMenubarAddMenusFromTable(QVMenubar bar, const QVMenuTableRow *table);

// The edit pop-up menu (undo; cut, copy, paste, clear, select all;
// properties) shown at the mouse for a right click in the view.
void QVViewShowPopupMenu(QVView view);

// The Window menu: one slot per allowed open document; an item per
// document window. The title of slot n is n + 1 with "&" before its last
// digit, a space, and the document's title.
void QVAppSetupWindowMenu(QVMenubar bar, QSInt32 slots);
void QVAppTeardownWindowMenu(void);
QVMenuItem QVAppAddDocToWindowMenu(QVDoc doc, const char *title);
void QVAppUpdateWindowMenuTitle(QVMenuItem item, const char *title);
void QVAppRemoveDocFromWindowMenu(QVMenuItem item);
// Writes the title of a slot (none: no number) into the buffer.
void QVAppWindowMenuTitle(QSInt32 slot, const char *title, char *buffer, QSInt32 size);

#ifdef __cplusplus
}
#endif

#endif
