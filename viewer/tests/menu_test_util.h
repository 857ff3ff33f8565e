// A fake of the menu items and the menu bar for the menu tests: items are
// counted records with their parent, submenu, title and procedures; the bar
// is a list of menus searched depth first.
#ifndef QV_MENU_TEST_UTIL_H
#define QV_MENU_TEST_UTIL_H

#include <memory>
#include <string>
#include <vector>

#include "qv_menu.h"

namespace qvtest {

struct Item {
  int refs = 1;
  std::string title;
  std::string name;
  QVMenu parent = nullptr;
  QVMenu submenu = nullptr;
  QSInt16 key = 0, mods = 0;
  QVMenuExecuteProc execute = nullptr;
  void *executeData = nullptr;
  QVMenuComputeMarkedProc marked = nullptr;
  void *markedData = nullptr;
  QSUns32 flags = 0;
  std::string help;
};
inline Item *I(QVMenuItem item) { return reinterpret_cast<Item *>(item); }
inline QVMenuItem H(Item *item) { return reinterpret_cast<QVMenuItem>(item); }

// Every item made, and the menus of the bar (each holding a reference).
std::vector<std::unique_ptr<Item>> &Items();
std::vector<QVMenu> &BarMenus();
extern const QVMenuItemProcs kItemProcs;
// Releases the bar's menus and forgets the items.
void ResetMenuFake();
// The titles of the menu's items in order.
std::vector<std::string> Titles(QVMenu menu);

}  // namespace qvtest

#endif
