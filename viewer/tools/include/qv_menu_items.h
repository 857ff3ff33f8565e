// Menu items and the menu bar: counted items with a title, a name, a
// shortcut and their execute, compute-enabled and compute-marked
// procedures, an optional submenu and a help text; the application's bar of
// menus. Every change is mirrored through the platform menu table.
#ifndef QV_MENU_ITEMS_H
#define QV_MENU_ITEMS_H

#include "qs_ext.h"
#include "qv_menu.h"
#include "qv_types.h"

// Shortcut modifier bits.
enum { QVMenuModShift = 1, QVMenuModOption = 2, QVMenuModAlt = 4, QVMenuModControl = 8 };

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Items ---- */
// One reference. A null title is "", a null name none; 'a'..'z' keys are
// kept upper-cased; a submenu given is acquired. Raises, having released
// the half-made item.
QVMenuItem QSCALL QVMenuItemNew(const char *title, const char *name, QVMenu submenu, QSBool longOnly, QSInt16 key,
                                QSInt16 modifiers, void *icon, QSExtension owner);
QVMenuItem QSCALL QVMenuItemAcquire(QVMenuItem item);  // none passes
void QSCALL QVMenuItemRelease(QVMenuItem item);
// Out of its menu, if any.
void QSCALL QVMenuItemRemove(QVMenuItem item);
QSAtom QSCALL QVMenuItemGetName(QVMenuItem item);  // [-1]
// Copies at most size - 1 bytes and answers the count; without a buffer
// the title's length.
QSInt32 QSCALL QVMenuItemGetTitle(QVMenuItem item, char *buffer, QSInt32 size);
void QSCALL QVMenuItemSetTitle(QVMenuItem item, const char *title);
// True with the key and modifiers; false with 0 and 0.
QSBool QSCALL QVMenuItemGetShortcut(QVMenuItem item, QSInt16 *key, QSInt16 *modifiers);
// The platform's spelling of the shortcut's modifiers (its key is kept).
void QVMenuItemSetShortcutModifiers(QVMenuItem item, QSInt16 modifiers);
QSBool QSCALL QVMenuItemGetLongOnly(QVMenuItem item);
void QSCALL QVMenuItemSetExecuteProc(QVMenuItem item, QVMenuExecuteProc proc, void *clientData);
void QSCALL QVMenuItemSetComputeEnabledProc(QVMenuItem item, QVMenuComputeEnabledProc proc, void *clientData);
void QSCALL QVMenuItemSetComputeMarkedProc(QVMenuItem item, QVMenuComputeMarkedProc proc, void *clientData);
QVMenu QSCALL QVMenuItemAcquireSubmenu(QVMenuItem item);  // [none]
// The procedures run with the idle nesting raised, inside a frame (a
// raise answers false); while the application is busy an item is enabled
// and unmarked.
QSBool QSCALL QVMenuItemIsEnabled(QVMenuItem item);
QSBool QSCALL QVMenuItemIsMarked(QVMenuItem item);
// Runs the item when it has an execute procedure, the application is not
// busy and it is enabled; an error of the procedure becomes one alert; the
// tool bar's states are recomputed afterwards.
void QSCALL QVMenuItemExecute(QVMenuItem item);
void QVMenuItemDoCommand(QVMenuItem item);
QVMenu QSCALL QVMenuItemGetParentMenu(QVMenuItem item);  // not acquired
QVPlatMenuItem QVMenuItemGetPlatformItem(QVMenuItem item);
void QVMenuItemSetParentMenu(QVMenuItem item, QVMenu menu);
void QVMenuItemSetFlags(QVMenuItem item, QSUns32 flags);
QSUns32 QVMenuItemGetFlags(QVMenuItem item);
QVMenuExecuteProc QVMenuItemGetExecuteProc(QVMenuItem item);
QSBool QVMenuItemHasSubmenu(QVMenuItem item);
void QVMenuItemSetHelpText(QVMenuItem item, const char *text);  // none clears
const char *QVMenuItemGetHelpText(QVMenuItem item);
void *QVMenuItemGetIcon(QVMenuItem item);
QSExtension QVMenuItemGetOwner(QVMenuItem item);
// The item when the predicate takes it, else the first hit in its submenu;
// acquired.
QVMenuItem QVMenuItemFind(QVMenuItem item, QVMenuItemPredicate predicate, void *clientData);
QVMenu QVMenuItemEnumSubmenu(QVMenuItem item, QVMenuPredicate predicate, void *clientData);
// Whether the name's existing atom is the item's or menu's (no atom is
// added; a name atom of 0 never matches).
QSBool QVMenuItemMatchesName(QVMenuItem item, const char *name);
QSBool QVMenuMatchesName(QVMenu menu, const char *name);
// Items alive now (tests).
QSInt32 QVMenuItemCountLive(void);

/* ---- The menu bar ---- */
QVMenubar QVMenubarNew(void);
void QVMenubarDestroy(QVMenubar bar);
void QSCALL QVMenubarShow(QVMenubar bar);
void QSCALL QVMenubarHide(QVMenubar bar);
QSBool QVMenubarIsVisible(QVMenubar bar);
QSInt32 QSCALL QVMenubarGetNumMenus(QVMenubar bar);
// Depth first in bar order, a menu before its submenus; acquired.
QVMenu QSCALL QVMenubarAcquireMenuByName(QVMenubar bar, const char *name);
QVMenu QSCALL QVMenubarAcquireMenuByIndex(QVMenubar bar, QSInt32 index);
QVMenu QSCALL QVMenubarAcquireMenuByPredicate(QVMenubar bar, QVMenuPredicate predicate, void *clientData);
// Depth first, an item before its submenu's items; acquired.
QVMenuItem QSCALL QVMenubarAcquireMenuItemByName(QVMenubar bar, const char *name);
QVMenuItem QSCALL QVMenubarAcquireMenuItemByPredicate(QVMenubar bar, QVMenuItemPredicate predicate, void *clientData);
QSInt32 QSCALL QVMenubarGetMenuIndex(QVMenubar bar, QVMenu menu);  // [-1]
// -2 or past the end appends; another negative index means 0.
void QSCALL QVMenubarAddMenu(QVMenubar bar, QVMenu menu, QSInt32 index);
void QVMenubarRemoveMenu(QVMenubar bar, QVMenu menu);
// The first item whose key and modifiers are both equal; acquired.
QVMenuItem QVMenubarFindItemByShortcut(QVMenubar bar, QSInt16 key, QSInt16 modifiers);
QVMenu QVMenubarFindMenuOfItem(QVMenubar bar, QVMenuItem item);
QVPlatMenubar QVMenubarGetPlatformMenubar(QVMenubar bar);
// The platform's pop-up tracking; 0 without it.
QSInt32 QVMenuDoPopup(QVMenu menu, QSInt32 x, QSInt32 y, QSBool rightButton, QSInt32 index);

// The core's record of item and menu-bar procedures, served by this code.
const QVMenuItemProcs *QVMenuItemGetProcs(void);

#ifdef __cplusplus
}
#endif

#endif
