// Putting a built-in tool's button and Tools-menu item in place.
#ifndef QV_TOOL_INSTALL_PRIV_H
#define QV_TOOL_INSTALL_PRIV_H

#include "qs_ext.h"
#include "qv_menu.h"
#include "qv_tool_buttons.h"
#include "qv_toolbar.h"

namespace qvtools {

// A Tools-menu item: title and help by UI string, the shortcut with its
// modifier bits, the standard icon, the item flags and procedures.
struct ToolItem {
  const char *name;
  QSInt32 title, help;
  QSInt16 key, modifiers;
  QSInt32 icon;
  QSUns32 flags;
  QVMenuExecuteProc execute;
  QVMenuComputeEnabledProc enabled;
  QVMenuComputeMarkedProc marked;
  void *executeData, *enabledData, *markedData;
  QSBool longOnly = 0;
  QSExtension owner = nullptr;
};

// Before the "endToolsGroup" button, when there is a tool bar.
void AddToolButton(const QVToolButtonTableEntry &row);
// At the position of the "endToolsGroup" item of the "Tools" menu (the
// fallback position when it is missing), when there is a menu bar; the
// position the item took, -1 for none.
QSInt32 AddToolItem(const ToolItem &item, QSInt32 fallback);
// At a position of the "Tools" menu.
void AddToolItemAt(const ToolItem &item, QSInt32 position);

}  // namespace qvtools

#endif
