// Menu items and the menu bar.
#include "qv_menu_items.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "qs_atom.h"
#include "qs_containers.h"
#include "qs_error.h"
#include "command_procs.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_idle.h"
#include "qv_platform.h"
#include "qv_toolbar.h"

// A menu item on the pool, counted by reference: QVMenuItemNew hands it out with one reference,
// QVMenuItemAcquire adds one, and the QVMenuItemRelease that brings the count to zero lets go of
// the submenu and frees the block.
struct QVMenuItemRec {
  // What the platform's NewMenuItem returned; it stays null when the platform has no such entry.
  QVPlatMenuItem platItem = nullptr;
  QSExtension owner = nullptr;
  QSInt32 references = 1;
  // A plain back pointer: no reference is taken, so an item does not keep its parent menu alive.
  QVMenu parent = nullptr;
  std::string title;
  // -1 marks an item without a name, and NameMatches refuses that value.
  QSAtom name = (QSAtom)-1;
  // Held in upper case by QVMenuItemNew; 0 means there is no shortcut.
  QSInt16 key = 0;
  QSInt16 modifiers = 0;
  QSBool longOnly = 0;
  QSUns32 flags = 0;
  void *icon = nullptr;
  QVCommandProcs procs;
  // The item holds its own reference to the submenu and gives it back on its last release.
  QVMenu submenu = nullptr;
};

struct QVMenubarRec {
  QVPlatMenubar platBar = nullptr;
  // In bar order. The bar holds one reference to each menu here, taken in QVMenubarAddMenu and
  // given back on removal or when the bar is destroyed.
  std::vector<QVMenu> menus;
  QSBool visible = 1;
};

namespace {

constexpr QSInt32 kBlocksPerChunk = 32;

// The item pool lives while items or the bar do: a bar destroyed while an
// item is still held leaves the pool to the last release.
QSPool gPool;
// Items built and not yet freed; the pool may go only when this is zero.
QSInt32 gLive;
bool gBarGone = false;

// The entry may be null when the platform does not offer it, so callers test the result before
// calling it.
#define MENU_PLAT(field) QV_PLAT_ENTRY(QVMenuGetPlatformProcs(), QVMenuProcs, field)

// Called after each event that could end the pool's use: an item freed or the bar destroyed. While
// gBarGone is false a count of zero is not enough, so items made before there is a bar can come
// and go without losing the pool.
void DropPoolIfDone() {
  if (gPool && gLive == 0 && gBarGone) {
    QSPoolDestroy(gPool);
    gPool = nullptr;
  }
}

// The item was built in place inside a pool block, so its destructor is called by hand before the
// block goes back. The count drops only then, because DropPoolIfDone may destroy the pool that the
// block belongs to.
void FreeItem(QVMenuItem item) {
  item->~QVMenuItemRec();
  QSPoolFree(gPool, item);
  --gLive;
  DropPoolIfDone();
}

// Folds only the letters a to z: 's' (115) becomes 'S' (83), while digits and other codes pass
// through unchanged.
QSInt16 Upper(QSInt16 key) { return key >= 'a' && key <= 'z' ? (QSInt16)(key - 'a' + 'A') : key; }

}  // namespace

QVMenuItem QSCALL QVMenuItemNew(const char *title, const char *name, QVMenu submenu, QSBool longOnly, QSInt16 key,
                                QSInt16 modifiers, void *icon, QSExtension owner) {
  // The first item makes the pool, and so does the first one after the pool was dropped. Clearing
  // the flag keeps the new pool from being dropped at the next count of zero.
  if (!gPool) {
    gPool = QSPoolNew((QSInt32)sizeof(QVMenuItemRec), kBlocksPerChunk, 0, 0, 0);
    gBarGone = false;
  }
  void *block = QSPoolAllocChecked(gPool);
  std::memset(block, 0, sizeof(QVMenuItemRec));
  QVMenuItem item = new (block) QVMenuItemRec;
  // Count the item before arming the undo: the undo releases the single reference, which ends in
  // FreeItem and lowers the count again.
  ++gLive;
  auto undo = QSOnRaise([&] { QVMenuItemRelease(item); });
  item->title = title ? title : "";
  // Without a name the atom stays -1, and no lookup by name will find the item.
  if (name) item->name = QSAtomFromString(name);
  item->longOnly = longOnly;
  // QVMenubarFindItemByShortcut folds its key in the same way, so a shortcut given as 's' is found
  // under 'S'.
  item->key = Upper(key);
  item->modifiers = modifiers;
  item->icon = icon;
  item->owner = owner;
  if (submenu) {
    // The reference belongs to the item. The submenu also learns which item opens it, and that
    // link has to be cleared before the item dies.
    item->submenu = QVMenuAcquire(submenu);
    QVMenuSetParentItem(submenu, item);
  }
  // The platform gets only the item, so this waits until the fields it may read are filled in.
  if (auto make = MENU_PLAT(NewMenuItem)) item->platItem = make(item);
  undo.Dismiss();
  return item;
}

QVMenuItem QSCALL QVMenuItemAcquire(QVMenuItem item) {
  if (item) item->references++;
  return item;
}

// Null is ignored, and nothing more happens while other references remain. At zero the submenu
// goes first, then the platform's part, then the record itself.
void QSCALL QVMenuItemRelease(QVMenuItem item) {
  if (!item || --item->references > 0) return;
  if (QVMenu sub = item->submenu) {
    // Detach the submenu before calling out, so that code reached from these calls no longer finds
    // it through the dying item.
    item->submenu = nullptr;
    QVMenuSetParentItem(sub, nullptr);
    QVMenuRelease(sub);
  }
  // The record must still be whole here, since the platform is handed the item. An error from the
  // platform must not keep the block from being freed.
  if (auto destroy = MENU_PLAT(DestroyMenuItem)) QSBoundaryIgnore([&] { destroy(item); });
  FreeItem(item);
}

// Takes the item out of its parent menu; an item with no parent is left alone.
void QSCALL QVMenuItemRemove(QVMenuItem item) {
  if (!item || !item->parent) return;
  QVMenu menu = item->parent;
  // The menu's reference may be the last: hold one while it goes.
  QVMenuItemAcquire(item);
  QVMenuRemoveMenuItem(menu, item);
  // The extra reference is what makes it possible to write to the item here, after the menu has
  // let go of it.
  item->parent = nullptr;
  QVMenuItemRelease(item);
}

QSAtom QSCALL QVMenuItemGetName(QVMenuItem item) { return item ? item->name : (QSAtom)-1; }

// Without a buffer the result is the full length of the title, so a caller can size one. With a
// buffer it is the number of characters copied, not counting the closing zero.
QSInt32 QSCALL QVMenuItemGetTitle(QVMenuItem item, char *buffer, QSInt32 size) {
  if (!item) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  if (!buffer) return (QSInt32)item->title.size();
  if (size <= 0) return 0;
  // One place is kept for the closing zero: "Open" with a size of 3 gives "Op" and returns 2.
  QSInt32 n = std::min((QSInt32)item->title.size(), size - 1);
  std::memcpy(buffer, item->title.data(), (size_t)n);
  buffer[n] = 0;
  return n;
}

void QSCALL QVMenuItemSetTitle(QVMenuItem item, const char *title) {
  if (!item) return;
  // The platform call below is given the item and no text, so the new title has to be stored
  // first.
  item->title = title ? title : "";
  if (auto set = MENU_PLAT(SetMenuItemTitle)) set(item);
}

// Either output may be null. An item without a key reports 0 for both values, even if modifiers
// were stored with it.
QSBool QSCALL QVMenuItemGetShortcut(QVMenuItem item, QSInt16 *key, QSInt16 *modifiers) {
  bool has = item && item->key;
  if (key) *key = has ? item->key : 0;
  if (modifiers) *modifiers = has ? item->modifiers : 0;
  return has;
}

QSBool QSCALL QVMenuItemGetLongOnly(QVMenuItem item) { return item ? item->longOnly : 0; }

void QSCALL QVMenuItemSetExecuteProc(QVMenuItem item, QVMenuExecuteProc proc, void *clientData) {
  if (item) item->procs.SetExecute(proc, clientData);
}

void QSCALL QVMenuItemSetComputeEnabledProc(QVMenuItem item, QVMenuComputeEnabledProc proc, void *clientData) {
  if (item) item->procs.SetEnabled(proc, clientData);
}

void QSCALL QVMenuItemSetComputeMarkedProc(QVMenuItem item, QVMenuComputeMarkedProc proc, void *clientData) {
  if (item) item->procs.SetMarked(proc, clientData);
}

QVMenu QSCALL QVMenuItemAcquireSubmenu(QVMenuItem item) { return item ? QVMenuAcquire(item->submenu) : nullptr; }

QSBool QSCALL QVMenuItemIsEnabled(QVMenuItem item) { return item ? item->procs.IsEnabled() : 0; }

QSBool QSCALL QVMenuItemIsMarked(QVMenuItem item) { return item ? item->procs.IsMarked() : 0; }

// Does nothing, not even the button update, when the item's procedures are not ready.
void QSCALL QVMenuItemExecute(QVMenuItem item) {
  if (!item || !item->procs.Ready()) return;
  // The procedures may drop the item: hold it and its procedures while they
  // run.
  QVMenuItemAcquire(item);
  // Run from a copy: the command may replace the item's procedures while it is still running.
  const QVCommandProcs procs = item->procs;
  procs.Run();
  QVMenuItemRelease(item);
  // The command may have changed what is enabled or marked, so the buttons are updated after it.
  // The item is not touched again, as the release above may have freed it.
  QVToolBarUpdateButtonStates();
}

void QVMenuItemDoCommand(QVMenuItem item) { QVMenuItemExecute(item); }

QVMenu QSCALL QVMenuItemGetParentMenu(QVMenuItem item) { return item ? item->parent : nullptr; }
QVPlatMenuItem QVMenuItemGetPlatformItem(QVMenuItem item) { return item ? item->platItem : nullptr; }
// Sets only the back pointer; the menu's own list does not change. Use QVMenuItemRemove to take an
// item out of its menu.
void QVMenuItemSetParentMenu(QVMenuItem item, QVMenu menu) {
  if (item) item->parent = menu;
}
void QVMenuItemSetFlags(QVMenuItem item, QSUns32 flags) {
  if (item) item->flags = flags;
}
QSUns32 QVMenuItemGetFlags(QVMenuItem item) { return item ? item->flags : 0; }
QVMenuExecuteProc QVMenuItemGetExecuteProc(QVMenuItem item) { return item ? item->procs.execute : nullptr; }
QSBool QVMenuItemHasSubmenu(QVMenuItem item) { return item && item->submenu; }

void QVMenuItemSetHelpText(QVMenuItem item, const char *text) {
  if (item) item->procs.SetHelp(text);
}

const char *QVMenuItemGetHelpText(QVMenuItem item) { return item ? item->procs.Help() : nullptr; }
void *QVMenuItemGetIcon(QVMenuItem item) { return item ? item->icon : nullptr; }
QSExtension QVMenuItemGetOwner(QVMenuItem item) { return item ? item->owner : nullptr; }

// Tests the item itself before anything in its submenu, so an outer match wins over an inner one.
// When the item matches it comes back with a reference added, which the caller must release.
QVMenuItem QVMenuItemFind(QVMenuItem item, QVMenuItemPredicate predicate, void *clientData) {
  if (!item || !predicate) return nullptr;
  if (predicate(item, clientData)) return QVMenuItemAcquire(item);
  return item->submenu ? QVMenuFindItemByPredicate(item->submenu, predicate, clientData) : nullptr;
}

QVMenu QVMenuItemEnumSubmenu(QVMenuItem item, QVMenuPredicate predicate, void *clientData) {
  return item && item->submenu ? QVMenuFindMenuByPredicate(item->submenu, predicate, clientData) : nullptr;
}

namespace {

bool NameMatches(QSAtom own, const char *name) {
  QSAtom wanted = 0;
  // Looks for an atom that already exists. If the string has none, no item can bear that name and
  // the search is over.
  if (!name || !QSAtomExistsForString(name, &wanted)) return false;
  // Both 0 and -1 stand for no name, so two unnamed things never count as equal.
  return own != 0 && own != (QSAtom)-1 && own == wanted;
}

// The name travels through the untyped client data. The callers cast its const away only to fit
// the parameter, and it is cast back here before use.
QSBool QSCALL ItemNamed(QVMenuItem item, void *name) {
  return QVMenuItemMatchesName(item, static_cast<const char *>(name));
}
QSBool QSCALL MenuNamed(QVMenu menu, void *name) { return QVMenuMatchesName(menu, static_cast<const char *>(name)); }

struct Shortcut {
  QSInt16 key, modifiers;
};
// Key and modifiers must both be equal; an item with extra modifiers is no match.
QSBool QSCALL HasShortcut(QVMenuItem item, void *data) {
  auto *s = static_cast<Shortcut *>(data);
  return item->key == s->key && item->modifiers == s->modifiers;
}

}  // namespace

QSBool QVMenuItemMatchesName(QVMenuItem item, const char *name) { return item && NameMatches(item->name, name); }
QSBool QVMenuMatchesName(QVMenu menu, const char *name) { return menu && NameMatches(QVMenuGetName(menu), name); }
QSInt32 QVMenuItemCountLive(void) { return gLive; }

/* ---- The menu bar ---- */

QVMenubar QVMenubarNew(void) {
  auto *bar = new QVMenubarRec;
  // If the platform fails to make its bar, the new record is deleted on the way out.
  auto undo = QSOnRaise([&] { delete bar; });
  bar->menus.reserve(6);
  if (auto make = MENU_PLAT(NewMenubar)) bar->platBar = make();
  // With a bar alive again, the pool must outlast moments when no item exists. Items still held
  // from an earlier bar share the same pool.
  gBarGone = false;
  undo.Dismiss();
  return bar;
}

void QVMenubarDestroy(QVMenubar bar) {
  if (!bar) return;
  std::vector<QVMenu> menus;
  // Empty the bar's list before releasing anything, so that code called during the releases does
  // not find menus that are going away.
  menus.swap(bar->menus);
  for (QVMenu menu : menus) {
    // Clear the link to the bar while the reference still keeps the menu alive.
    QVMenuSetParentMenubar(menu, nullptr);
    QVMenuRelease(menu);
  }
  if (auto destroy = MENU_PLAT(DestroyMenubar)) QSBoundaryIgnore([&] { destroy(bar); });
  delete bar;
  // Set the flag only after the menus are released. If no items are left, the next call drops the
  // pool; if two are still held, the second of their releases does it from FreeItem.
  gBarGone = true;
  DropPoolIfDone();
}

void QSCALL QVMenubarShow(QVMenubar bar) {
  if (!bar) return;
  if (auto show = MENU_PLAT(ShowMenubar)) show(bar);
  // The flag follows the platform call, so if that call raises, the old state stays recorded.
  bar->visible = 1;
}

void QSCALL QVMenubarHide(QVMenubar bar) {
  if (!bar) return;
  if (auto hide = MENU_PLAT(HideMenubar)) hide(bar);
  bar->visible = 0;
}

QSBool QVMenubarIsVisible(QVMenubar bar) { return bar ? bar->visible : 0; }
QSInt32 QSCALL QVMenubarGetNumMenus(QVMenubar bar) { return bar ? (QSInt32)bar->menus.size() : 0; }

QVMenu QSCALL QVMenubarAcquireMenuByName(QVMenubar bar, const char *name) {
  if (!name) return nullptr;
  return QVMenubarAcquireMenuByPredicate(bar, MenuNamed, const_cast<char *>(name));
}

// Valid from 0 to one less than the number of menus; anything else gives null.
QVMenu QSCALL QVMenubarAcquireMenuByIndex(QVMenubar bar, QSInt32 index) {
  if (!bar || index < 0 || index >= (QSInt32)bar->menus.size()) return nullptr;
  return QVMenuAcquire(bar->menus[(size_t)index]);
}

QVMenu QSCALL QVMenubarAcquireMenuByPredicate(QVMenubar bar, QVMenuPredicate predicate, void *clientData) {
  if (!bar || !predicate) return nullptr;
  // Walks a copy of the list, because a predicate that adds or removes menus would otherwise upset
  // the loop. The first match in bar order wins.
  for (QVMenu menu : std::vector<QVMenu>(bar->menus))
    if (QVMenu found = QVMenuFindMenuByPredicate(menu, predicate, clientData)) return found;
  return nullptr;
}

QVMenuItem QSCALL QVMenubarAcquireMenuItemByName(QVMenubar bar, const char *name) {
  if (!name) return nullptr;
  return QVMenubarAcquireMenuItemByPredicate(bar, ItemNamed, const_cast<char *>(name));
}

QVMenuItem QSCALL QVMenubarAcquireMenuItemByPredicate(QVMenubar bar, QVMenuItemPredicate predicate, void *clientData) {
  if (!bar || !predicate) return nullptr;
  for (QVMenu menu : std::vector<QVMenu>(bar->menus))
    if (QVMenuItem found = QVMenuFindItemByPredicate(menu, predicate, clientData)) return found;
  return nullptr;
}

// Returns -1 for a menu that is not directly on the bar; submenus are not searched.
QSInt32 QSCALL QVMenubarGetMenuIndex(QVMenubar bar, QVMenu menu) {
  if (!bar || !menu) return -1;
  auto it = std::find(bar->menus.begin(), bar->menus.end(), menu);
  return it == bar->menus.end() ? -1 : (QSInt32)(it - bar->menus.begin());
}

void QSCALL QVMenubarAddMenu(QVMenubar bar, QVMenu menu, QSInt32 index) {
  if (!bar || !menu) return;
  QSInt32 count = (QSInt32)bar->menus.size();
  // -2 or an index past the end appends, and other negative values go to the front. With three
  // menus, -2 and 7 both become 3, -1 becomes 0 and 1 stays 1.
  if (index == -2 || index > count)
    index = count;
  else if (index < 0)
    index = 0;
  // Make room first: an allocation failure then comes before the menu has been acquired or linked,
  // and nothing needs undoing.
  bar->menus.reserve(bar->menus.size() + 1);
  QVMenuAcquire(menu);
  QVMenuSetParentMenubar(menu, bar);
  bar->menus.insert(bar->menus.begin() + index, menu);
  QSErrorCode error = QSTry([&] {
    if (auto add = MENU_PLAT(AddMenu)) add(bar, menu, index);
  });
  // Take back the steps above, so that a menu the platform refused is neither listed nor
  // referenced, then pass the same error on.
  if (error) {
    QVMenuSetParentMenubar(menu, nullptr);
    bar->menus.erase(bar->menus.begin() + index);
    QVMenuRelease(menu);
    QSRaiseNoReturn(error);
  }
}

void QVMenubarRemoveMenu(QVMenubar bar, QVMenu menu) {
  QSInt32 index = QVMenubarGetMenuIndex(bar, menu);
  if (index < 0) return;
  // The index was found before the erase, because the platform is told the place the menu used to
  // have.
  bar->menus.erase(bar->menus.begin() + index);
  if (auto remove = MENU_PLAT(RemoveMenu)) QSBoundaryIgnore([&] { remove(bar, menu, index); });
  QVMenuSetParentMenubar(menu, nullptr);
  // Last of all, since this may free the menu that the calls above still use.
  QVMenuRelease(menu);
}

QVMenuItem QVMenubarFindItemByShortcut(QVMenubar bar, QSInt16 key, QSInt16 modifiers) {
  // Items without a shortcut hold key 0, so a search for 0 would match one of those.
  if (!key) return nullptr;
  Shortcut wanted{Upper(key), modifiers};
  return QVMenubarAcquireMenuItemByPredicate(bar, HasShortcut, &wanted);
}

// Searches the menus in bar order, each through QVMenuFindParentOfItem, and gives null when none
// of them holds the item.
QVMenu QVMenubarFindMenuOfItem(QVMenubar bar, QVMenuItem item) {
  if (!bar || !item) return nullptr;
  for (QVMenu menu : std::vector<QVMenu>(bar->menus))
    if (QVMenu found = QVMenuFindParentOfItem(menu, item)) return found;
  return nullptr;
}

QVPlatMenubar QVMenubarGetPlatformMenubar(QVMenubar bar) { return bar ? bar->platBar : nullptr; }

// The last parameter is not used. Coordinates are cut to 16 bits for the platform, and the result
// is 0 when there is no menu or no TrackPopup entry.
QSInt32 QVMenuDoPopup(QVMenu menu, QSInt32 x, QSInt32 y, QSBool rightButton, QSInt32) {
  auto track = MENU_PLAT(TrackPopup);
  return menu && track ? track(menu, (QSInt16)x, (QSInt16)y, rightButton) : 0;
}

namespace {

QVMenuItem QSCALL ProcNew(const char *title, const char *name, QVMenu submenu, QSBool longMenus, QSInt16 key,
                          QSInt16 modifiers, void *icon, QSExtension owner) {
  return QVMenuItemNew(title, name, submenu, longMenus, key, modifiers, icon, owner);
}
// QVMenuItemSetFlags and some others are defined without QSCALL, so small functions with that
// calling convention stand in for them in the table.
void QSCALL ProcSetFlags(QVMenuItem item, QSUns32 flags) { QVMenuItemSetFlags(item, flags); }
void QSCALL ProcSetHelp(QVMenuItem item, const char *text) { QVMenuItemSetHelpText(item, text); }
QSInt16 QSCALL ProcIsMarked(QVMenuItem item) { return QVMenuItemIsMarked(item); }
QVMenu QSCALL ProcGetParent(QVMenuItem item) { return QVMenuItemGetParentMenu(item); }
void QSCALL ProcSetParent(QVMenuItem item, QVMenu menu) { QVMenuItemSetParentMenu(item, menu); }
void QSCALL ProcRemoveMenu(QVMenubar bar, QVMenu menu) { QVMenubarRemoveMenu(bar, menu); }

// Filled in once at start-up from a zeroed table, so a field not set below is null. The size tells
// a caller how much of the structure is present.
const QVMenuItemProcs kProcs = [] {
  QVMenuItemProcs p{};
  p.size = sizeof p;
  p.New = ProcNew;
  p.Acquire = QVMenuItemAcquire;
  p.Release = QVMenuItemRelease;
  p.GetParentMenu = ProcGetParent;
  p.SetParentMenu = ProcSetParent;
  p.AcquireSubmenu = QVMenuItemAcquireSubmenu;
  p.SetTitle = QVMenuItemSetTitle;
  p.SetExecuteProc = QVMenuItemSetExecuteProc;
  p.SetComputeEnabledProc = QVMenuItemSetComputeEnabledProc;
  p.SetComputeMarkedProc = QVMenuItemSetComputeMarkedProc;
  p.SetFlags = ProcSetFlags;
  p.SetHelpText = ProcSetHelp;
  p.IsMarked = ProcIsMarked;
  p.AcquireMenuByName = QVMenubarAcquireMenuByName;
  p.RemoveMenu = ProcRemoveMenu;
  p.AddMenu = QVMenubarAddMenu;
  p.AcquireMenuItemByName = QVMenubarAcquireMenuItemByName;
  return p;
}();

}  // namespace

// The table is static: callers share it and must not free it.
const QVMenuItemProcs *QVMenuItemGetProcs(void) { return &kProcs; }
