// Menus and the tool bar on Windows: the viewer's menu bar is the main
// frame's menu, each viewer menu a pop-up menu and each menu item a command
// id of the extension manager; the viewer's tool bar is the main frame's
// extensible tool bar.
#ifndef SHELL_MENUS_H
#define SHELL_MENUS_H

#ifndef _WIN32
#error "shell_menus.h is for Windows builds"
#endif

#include <windows.h>

#include <string>

#include "qv_platform.h"
#include "qv_types.h"

// The platform record of the viewer's menu bar.
struct ShellMenubarRec {
  HMENU menu;         // the frame's menu bar; none when it could not be made
  HWND frame;         // the main frame's window
  HMENU defaultMenu;  // the frame's menu before (kept, not used again)
};

extern const QVMenuProcs gWinMenuProcs;

// What follows an item's title in its menu: a tab, the modifier prefixes
// (Ctrl, Alt, Shift) and the key; empty for an item without a shortcut.
std::string ShellShortcutText(QVMenuItem item);

// The core's menu position in the frame's menu bar: one more while the
// active document window is maximised (its system menu comes first).
int ShellMenubarPosition(HWND frame, int position);

#endif
