// The buttons and Tools-menu items of the built-in tools.
#include "tool_install_priv.h"

#include "qs_atom.h"
#include "qs_error.h"
#include "qv_menu_items.h"
#include "qv_startup.h"
#include "qv_sys.h"
#include "qv_tool_buttons.h"

namespace qvtools {

namespace {

// Builds Tools-menu items from ToolItem records and inserts them at a position, and puts buttons
// into the tool bar. AddToolItem only finds the position; AddToolItemAt then acquires the menu
// again and builds the item. With no tool bar or no menu bar, nothing is added.
constexpr QSInt32 kTitleSize = 25;
constexpr QSInt32 kMaxHelp = 255;

QVMenu ToolsMenu() { return QVAppGetMenubar() ? QVMenubarAcquireMenuByName(QVAppGetMenubar(), "Tools") : nullptr; }

}  // namespace

void AddToolButton(const QVToolButtonTableEntry &row) {
  QVToolBar bar = QVAppGetToolBar();
  if (!bar) return;
  (void)QVToolBarAddButtonFromRow(bar, &row, 1, QVToolBarGetButtonByName(bar, QSAtomFromString("endToolsGroup")));
}

void AddToolItemAt(const ToolItem &item, QSInt32 position) {
  QVMenu menu = ToolsMenu();
  if (!menu) return;
  auto release = QSScopeExit([&] { QVMenuRelease(menu); });
  char title[kTitleSize] = {0};
  QVSysLoadString(item.title, title, sizeof title);
  QVMenuItem made = QVMenuItemNew(title, item.name, nullptr, item.longOnly, item.key, item.modifiers,
                                  QVSysCallGetStandardIcon(item.icon), item.owner);
  // Declared after the menu's guard, so the item's reference is dropped before the menu's.
  auto drop = QSScopeExit([&] { QVMenuItemRelease(made); });
  QVMenuItemSetExecuteProc(made, item.execute, item.executeData);
  QVMenuItemSetComputeEnabledProc(made, item.enabled, item.enabledData);
  QVMenuItemSetComputeMarkedProc(made, item.marked, item.markedData);
  char help[kMaxHelp + 1] = {0};
  QVSysLoadString(item.help, help, sizeof help);
  QVMenuItemSetHelpText(made, help);
  QVMenuItemSetFlags(made, item.flags);
  QVMenuAddMenuItem(menu, made, position);
}

QSInt32 AddToolItem(const ToolItem &item, QSInt32 fallback) {
  QVMenu menu = ToolsMenu();
  if (!menu) return -1;
  QSInt32 position = fallback;
  {
    // The inner block gives back this menu reference before AddToolItemAt acquires its own.
    auto release = QSScopeExit([&] { QVMenuRelease(menu); });
    for (QSInt32 i = 0; i < QVMenuGetNumMenuItems(menu); i++) {
      QVMenuItem it = QVMenuAcquireMenuItemByIndex(menu, i);
      const bool end = QVMenuItemGetName(it) == QSAtomFromString("endToolsGroup");
      QVMenuItemRelease(it);
      if (end) {
        // Taking the marker's own index keeps the new item inside the group: with the marker at 4,
        // the item goes in at 4 and the marker moves to 5, where the next call finds it.
        position = i;
        break;
      }
    }
  }
  AddToolItemAt(item, position);
  return position;
}

}  // namespace qvtools
