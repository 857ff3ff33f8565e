// The fake of menu items and the menu bar.
#include "menu_test_util.h"

#include <algorithm>

#include "qs_atom.h"

namespace qvtest {

// Stands in for menu items and the menu bar, keeping both as plain data that tests can inspect. An
// item handle is the address of a record owned by Items(), and BarMenus() lists the bar's menus.
// The procedures in kItemProcs work on these two shared lists, which last for the whole process,
// so ResetMenuFake has to empty them between tests. A record outlives its last release and goes
// only at that reset.
std::vector<std::unique_ptr<Item>> &Items() {
  static std::vector<std::unique_ptr<Item>> items;
  return items;
}

std::vector<QVMenu> &BarMenus() {
  static std::vector<QVMenu> menus;
  return menus;
}

namespace {

// Tries the menu itself, then each item's submenu in order. The result carries no reference of its
// own, so the procedure that hands it out acquires it.
QVMenu FindMenu(QVMenu menu, QSAtom name) {
  if (!menu) return nullptr;
  if (QVMenuGetName(menu) == name) return menu;
  for (QSInt32 i = 0; i < QVMenuGetNumMenuItems(menu); ++i) {
    QVMenuItem item = QVMenuAcquireMenuItemByIndex(menu, i);
    QVMenu found = FindMenu(I(item)->submenu, name);
    kItemProcs.Release(item);
    if (found) return found;
  }
  return nullptr;
}

// An item is compared before its submenu is searched. The result is borrowed, as in FindMenu.
QVMenuItem FindItem(QVMenu menu, const std::string &name) {
  for (QSInt32 i = 0; menu && i < QVMenuGetNumMenuItems(menu); ++i) {
    QVMenuItem item = QVMenuAcquireMenuItemByIndex(menu, i);
    kItemProcs.Release(item);
    if (I(item)->name == name) return item;
    if (QVMenuItem found = FindItem(I(item)->submenu, name)) return found;
  }
  return nullptr;
}

}  // namespace

// The entries are matched by position, so their order must follow the fields of QVMenuItemProcs.
const QVMenuItemProcs kItemProcs = {
    sizeof(QVMenuItemProcs),
    [](const char *title, const char *name, QVMenu sub, QSBool, QSInt16 key, QSInt16 mods, void *,
       QSExtension) -> QVMenuItem {
      // Each record is allocated separately, so handles stay valid when the vector grows.
      Items().push_back(std::make_unique<Item>());
      Item *it = Items().back().get();
      it->title = title ? title : "";
      it->name = name ? name : "";
      it->submenu = QVMenuAcquire(sub);
      it->key = key;
      it->mods = mods;
      QVMenuSetParentItem(sub, H(it));
      return H(it);
    },
    [](QVMenuItem item) -> QVMenuItem {
      I(item)->refs++;
      return item;
    },
    [](QVMenuItem item) {
      // The last release gives up the submenu but keeps the record, so tests can check for a count
      // of 0.
      if (--I(item)->refs == 0) QVMenuRelease(I(item)->submenu);
    },
    [](QVMenuItem item) { return I(item)->parent; },
    [](QVMenuItem item, QVMenu menu) { I(item)->parent = menu; },
    [](QVMenuItem item) { return QVMenuAcquire(I(item)->submenu); },
    [](QVMenuItem item, const char *title) { I(item)->title = title; },
    [](QVMenuItem item, QVMenuExecuteProc proc, void *data) {
      I(item)->execute = proc;
      I(item)->executeData = data;
    },
    [](QVMenuItem, QVMenuComputeEnabledProc, void *) {},
    [](QVMenuItem item, QVMenuComputeMarkedProc proc, void *data) {
      I(item)->marked = proc;
      I(item)->markedData = data;
    },
    [](QVMenuItem item, QSUns32 flags) { I(item)->flags = flags; },
    [](QVMenuItem item, const char *text) { I(item)->help = text; },
    [](QVMenuItem item) -> QSInt16 { return I(item)->marked ? I(item)->marked(I(item)->markedData) : 0; },
    [](QVMenubar, const char *name) -> QVMenu {
      QSAtom atom = QSAtomFromString(name);
      for (QVMenu menu : BarMenus())
        if (QVMenu found = FindMenu(menu, atom)) return QVMenuAcquire(found);
      return nullptr;
    },
    [](QVMenubar, QVMenu menu) {
      auto &bar = BarMenus();
      auto it = std::find(bar.begin(), bar.end(), menu);
      if (it == bar.end()) return;
      bar.erase(it);
      // The link is cleared while the list's reference still holds the menu.
      QVMenuSetParentMenubar(menu, nullptr);
      QVMenuRelease(menu);
    },
    [](QVMenubar bar, QVMenu menu, QSInt32) {
      // The position is ignored and menus are always appended.
      BarMenus().push_back(QVMenuAcquire(menu));
      QVMenuSetParentMenubar(menu, bar);
    },
    [](QVMenubar, const char *name) -> QVMenuItem {
      for (QVMenu menu : BarMenus())
        if (QVMenuItem found = FindItem(menu, name)) return kItemProcs.Acquire(found);
      return nullptr;
    },
};

void ResetMenuFake() {
  // Menus go before the records, since releasing a menu can still call the procedures on its
  // items.
  for (QVMenu menu : BarMenus()) QVMenuRelease(menu);
  BarMenus().clear();
  Items().clear();
}

std::vector<std::string> Titles(QVMenu menu) {
  std::vector<std::string> all;
  for (QSInt32 i = 0; i < QVMenuGetNumMenuItems(menu); ++i) {
    // Each item is acquired and released again, so reading the titles leaves the counts unchanged.
    QVMenuItem item = QVMenuAcquireMenuItemByIndex(menu, i);
    all.push_back(I(item)->title);
    kItemProcs.Release(item);
  }
  return all;
}

}  // namespace qvtest
