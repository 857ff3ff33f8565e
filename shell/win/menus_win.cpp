// The viewer's menus on Windows: the menu bar is the main frame's menu,
// each viewer menu a pop-up menu kept by its full handle, each item a
// command id of the extension manager that routes the frame's commands
// back to it.
#include "qs_resource_ids.h"
#include "qv_string_ids.h"
#include "shell_menus.h"

#include <new>

#include "qs_error.h"
#include "qs_mem.h"
#include "qv_menu.h"
#include "qv_menu_items.h"
#include "qv_startup.h"
#include "qv_sys.h"
#include "shell_app.h"
#include "shell_ext_manager.h"

namespace {

// These limits leave out the terminating zero, which is why each buffer is declared one larger.
constexpr int kTitleMax = 255;
constexpr int kStringMax = 50;
constexpr QSInt32 kStrCtrl = QV_STR_KEY_CTRL, kStrShift = QV_STR_KEY_SHIFT, kStrAlt = QV_STR_KEY_ALT;
constexpr QSInt32 kStrEnter = QV_STR_KEY_ENTER, kStrTab = QV_STR_KEY_TAB, kStrEsc = QV_STR_KEY_ESC,
                  kStrDelete = QV_STR_KEY_DELETE;

// Items whose shortcut the frames' own keys fix (the language module's
// accelerator tables hold them).
struct FixedShortcut {
  const char *name;
  QSInt16 modifiers;
  // The number after the F, so 5 stands for F5; zero would mean no function key.
  int functionKey;
};
// ShellShortcutText searches this table before asking the item, and the first matching name wins.
// "TileHorizontal" reads as Shift+F4.
const FixedShortcut kFixed[] = {{"Cascade", QVMenuModShift, 5},
                                {"TileHorizontal", QVMenuModShift, 4},
                                {"TileVertical", QVMenuModShift, 3},
                                {"Quit", QVMenuModAlt, 4},
                                {"FindAgain", 0, 3}};

// The buffer starts empty, so a load that writes nothing gives an empty string.
std::string SysString(QSInt32 number) {
  char text[kStringMax + 1] = "";
  QVSysLoadString(number, text, sizeof text);
  return text;
}

// Null until the application object has a main window with a handle.
HWND MainWindow() {
  CViewerApp *app = ShellGetApp();
  return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

HMENU PopupOf(QVMenu menu) { return static_cast<HMENU>(QVMenuGetPlatformMenu(menu)); }

// The record is what PlatNewMenubar returned; the core keeps it as the bar's platform handle, and
// the menu bar callbacks fetch it back here.
ShellMenubarRec *RecordOf(QVMenubar bar) {
  return bar ? static_cast<ShellMenubarRec *>(QVMenubarGetPlatformMenubar(bar)) : nullptr;
}

// Windows does not repaint the bar by itself after its menu changes.
void Redraw(const ShellMenubarRec *record) {
  if (record && record->frame) DrawMenuBar(record->frame);
}

// Title and shortcut share one string, parted by a tab that Windows uses to align the shortcuts in
// a column.
std::string ItemText(QVMenuItem item) {
  char title[kTitleMax + 1] = "";
  QVMenuItemGetTitle(item, title, sizeof title);
  return title + ShellShortcutText(item);
}

/* ---- QVMenuProcs ---- */

QVPlatMenubar QSCALL PlatNewMenubar() {
  auto *record = static_cast<ShellMenubarRec *>(QSMemCalloc(1, sizeof(ShellMenubarRec)));
  if (!record) return nullptr;
  // The frame is looked up once, here. If it does not exist yet, the bar is created but never
  // attached, and the hide and show callbacks do nothing.
  record->frame = MainWindow();
  record->defaultMenu = record->frame ? GetMenu(record->frame) : nullptr;
  record->menu = CreateMenu();
  if (record->menu && record->frame) {
    SetMenu(record->frame, record->menu);
    // The MDI client must know the frame's new menu as well. The window menu passed is null, so no
    // list of open children is given a place.
    if (HWND client = FindWindowExA(record->frame, nullptr, "MDICLIENT", nullptr))
      SendMessageA(client, WM_MDISETMENU, reinterpret_cast<WPARAM>(record->menu), 0);
  }
  Redraw(record);
  return record;
}

void QSCALL PlatDestroyMenubar(QVMenubar bar) {
  ShellMenubarRec *record = RecordOf(bar);
  if (!record) return;
  if (record->menu) {
    // The menu is taken off the frame before it is destroyed, but only if it is the one showing; a
    // different menu is left alone. DestroyMenu also destroys pop-ups still attached, while those
    // taken out by PlatRemoveMenu survive.
    if (record->frame && GetMenu(record->frame) == record->menu) SetMenu(record->frame, nullptr);
    DestroyMenu(record->menu);
  }
  QSMemFree(record);
}

void QSCALL PlatHideMenubar(QVMenubar bar) {
  ShellMenubarRec *record = RecordOf(bar);
  if (!record || !record->frame) return;
  // Detaching does not destroy the menu, so PlatShowMenubar can put the same handle back.
  SetMenu(record->frame, nullptr);
  Redraw(record);
}

void QSCALL PlatShowMenubar(QVMenubar bar) {
  ShellMenubarRec *record = RecordOf(bar);
  if (!record || !record->frame) return;
  SetMenu(record->frame, record->menu);
  Redraw(record);
}

// The handle returned here is what PopupOf later reads back from the menu.
QVPlatMenu QSCALL PlatNewMenu(QVMenu) { return CreatePopupMenu(); }

void QSCALL PlatDestroyPopup(QVMenu menu) {
  if (HMENU popup = PopupOf(menu)) DestroyMenu(popup);
}

void QSCALL PlatAddMenu(QVMenubar bar, QVMenu menu, QSInt32 position) {
  ShellMenubarRec *record = RecordOf(bar);
  HMENU popup = PopupOf(menu);
  if (!record || !record->menu || !popup) return;
  char title[kTitleMax + 1] = "";
  QVMenuGetTitle(menu, title, sizeof title);
  // The core counts only its own menus; ShellMenubarPosition turns that into the place in the real
  // bar.
  InsertMenuA(record->menu, static_cast<UINT>(ShellMenubarPosition(record->frame, position)),
              MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), title);
  Redraw(record);
}

void QSCALL PlatRemoveMenu(QVMenubar bar, QVMenu menu, QSInt32 position) {
  ShellMenubarRec *record = RecordOf(bar);
  if (!record || !record->menu || !PopupOf(menu)) return;
  // By position: the pop-up itself lives on until its menu is destroyed.
  ::RemoveMenu(record->menu, static_cast<UINT>(ShellMenubarPosition(record->frame, position)), MF_BYPOSITION);
  Redraw(record);
}

// The platform handle of an item is its command id, an integer in a pointer's clothing and not an
// address. It is 0 when there is no extension manager.
QVPlatMenuItem QSCALL PlatNewMenuItem(QVMenuItem item) {
  CExtensionManager *manager = ShellGetExtensionManager();
  const uint32_t id = manager ? manager->AllocCommandId() : 0;
  QSInt16 key = 0, modifiers = 0;
  // A shortcut that carries QVModCtrlBit is rewritten with QVModCtrl, its other modifiers
  // unchanged.
  if (QVMenuItemGetShortcut(item, &key, &modifiers) && (modifiers & QVModCtrlBit))
    QVMenuItemSetShortcutModifiers(item, static_cast<QSInt16>((modifiers & ~QVModCtrlBit) | QVModCtrl));
  if (manager && id) {
    try {
      manager->MapCommand(item, id);
    } catch (const std::bad_alloc &) {
      // Without a mapping the id would be lost, so it is given back before the error is raised;
      // the C++ exception is turned into the core's own error.
      manager->FreeCommandId(id);
      QSRaise(QSErrNoMemory);
    }
  }
  return reinterpret_cast<QVPlatMenuItem>(static_cast<uintptr_t>(id));
}

// Mirrors an item the core already holds at this position into the Windows pop-up, as a submenu, a
// separator or a plain command.
void QSCALL PlatInsertMenuItem(QVMenu menu, QSInt32 position) {
  QVMenuItem item = QVMenuAcquireMenuItemByIndex(menu, position);
  if (!item) return;
  // Gives the acquired item back on each of the returns below.
  struct Release {
    QVMenuItem item;
    ~Release() { QVMenuItemRelease(item); }
  } release{item};
  HMENU popup = PopupOf(menu);
  if (!popup) return;
  if (QVMenuItemHasSubmenu(item)) {
    QVMenu submenu = QVMenuItemAcquireSubmenu(item);
    char title[kTitleMax + 1] = "";
    QVMenuItemGetTitle(item, title, sizeof title);
    InsertMenuA(popup, static_cast<UINT>(position), MF_BYPOSITION | MF_POPUP | MF_STRING,
                reinterpret_cast<UINT_PTR>(PopupOf(submenu)), title);
    // Windows now holds the pop-up handle, so the reference acquired for reading it can go.
    QVMenuRelease(submenu);
    return;
  }
  // Two characters are enough to tell a lone "-", which is a separator, from a title that merely
  // begins with a dash: "-a" leaves 'a' in the second place.
  char title[2 + 1] = "";
  QVMenuItemGetTitle(item, title, sizeof title);
  if (title[0] == '-' && title[1] == 0) {
    InsertMenuA(popup, static_cast<UINT>(position), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    return;
  }
  const UINT_PTR id = reinterpret_cast<UINT_PTR>(QVMenuItemGetPlatformItem(item));
  InsertMenuA(popup, static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, id, ItemText(item).c_str());
}

void QSCALL PlatRemoveMenuItem(QVMenu menu, QSInt32 position) {
  // RemoveMenu only detaches, so a submenu's pop-up outlives its item until PlatDestroyPopup.
  if (HMENU popup = PopupOf(menu)) ::RemoveMenu(popup, static_cast<UINT>(position), MF_BYPOSITION);
}

void QSCALL PlatDestroyMenuItem(QVMenuItem item) {
  CExtensionManager *manager = ShellGetExtensionManager();
  if (!manager || !item) return;
  // Returns the id PlatNewMenuItem took and drops its mapping, so commands are no longer routed to
  // this item.
  manager->FreeCommandId(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(QVMenuItemGetPlatformItem(item))));
  manager->UnmapCommand(item);
}

void QSCALL PlatSetMenuItemTitle(QVMenuItem item) {
  QVMenubar bar = QVAppGetMenubar();
  // The item does not know its pop-up, so it is searched for in the menu bar; an item not found
  // there is left alone.
  QVMenu menu = bar ? QVMenubarFindMenuOfItem(bar, item) : nullptr;
  HMENU popup = PopupOf(menu);
  if (!popup) return;
  const UINT_PTR id = reinterpret_cast<UINT_PTR>(QVMenuItemGetPlatformItem(item));
  // Found by command id, as its position is not known here. The text is built anew because the
  // shortcut is part of it.
  ModifyMenuA(popup, static_cast<UINT>(id), MF_BYCOMMAND | MF_STRING, id, ItemText(item).c_str());
}

QSInt32 QSCALL PlatTrackPopup(QVMenu menu, QSInt16 x, QSInt16 y, QSBool rightButton) {
  HMENU popup = PopupOf(menu);
  HWND frame = MainWindow();
  if (!popup || !frame) return 0;
  TrackPopupMenu(popup, rightButton ? TPM_RIGHTBUTTON : TPM_LEFTBUTTON, x, y, 0, frame, nullptr);
  // The choice arrives as a posted command: run it before answering.
  MSG msg;
  // The filter lets only WM_COMMAND through, and at most one message is taken. With nothing chosen
  // the queue is normally empty and the call does not wait.
  if (PeekMessageA(&msg, frame, WM_COMMAND, WM_COMMAND, PM_REMOVE)) DispatchMessageA(&msg);
  return 0;
}

QVMenuProcs MakeMenuProcs() {
  // The braces zero the table first, so a slot not assigned below is null.
  QVMenuProcs procs{};
  procs.size = sizeof procs;
  procs.NewMenubar = PlatNewMenubar;
  procs.DestroyMenubar = PlatDestroyMenubar;
  procs.HideMenubar = PlatHideMenubar;
  procs.ShowMenubar = PlatShowMenubar;
  procs.NewMenu = PlatNewMenu;
  procs.DestroyMenu = PlatDestroyPopup;
  procs.AddMenu = PlatAddMenu;
  procs.RemoveMenu = PlatRemoveMenu;
  procs.NewMenuItem = PlatNewMenuItem;
  procs.InsertMenuItem = PlatInsertMenuItem;
  procs.RemoveMenuItem = PlatRemoveMenuItem;
  procs.DestroyMenuItem = PlatDestroyMenuItem;
  procs.SetMenuItemTitle = PlatSetMenuItemTitle;
  procs.TrackPopup = PlatTrackPopup;
  return procs;
}

}  // namespace

// Filled by a function call at program start, so static initialisers in other source files cannot
// rely on it being ready.
const QVMenuProcs gWinMenuProcs = MakeMenuProcs();

// Builds a tab, the modifier names in the order control, alt, shift, and then the key. "FindAgain"
// gives "\tF3"; an item with no shortcut gives an empty string without the tab.
std::string ShellShortcutText(QVMenuItem item) {
  QSInt16 key = 0, modifiers = 0;
  int functionKey = 0;
  bool fixed = false;
  for (const FixedShortcut &f : kFixed) {
    if (QVMenuItemMatchesName(item, f.name)) {
      modifiers = f.modifiers;
      functionKey = f.functionKey;
      fixed = true;
      break;
    }
  }
  if (!fixed) {
    // The core's keys are characters and a few key codes; function keys
    // come only from the table above.
    if (!QVMenuItemGetShortcut(item, &key, &modifiers)) return std::string();
  }
  std::string text = "\t";
  if (modifiers & QVMenuModControl) text += SysString(kStrCtrl);
  if (modifiers & QVMenuModAlt) text += SysString(kStrAlt);
  if (modifiers & QVMenuModShift) text += SysString(kStrShift);
  if (functionKey) return text + "F" + std::to_string(functionKey);
  // These keys have no printable character, so their names come from the viewer's strings.
  switch (key) {
    case 13: return text + SysString(kStrEnter);
    case 9: return text + SysString(kStrTab);
    case 27: return text + SysString(kStrEsc);
    case 46: return text + SysString(kStrDelete);
    default: break;
  }
  const unsigned char c = static_cast<unsigned char>(key);
  // Letters are shown in capitals: 'p' is 112, and 112 - 97 + 65 is 80, 'P'. Other characters stay
  // as they are.
  return text + static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// When an MDI child is maximised, Windows puts its system menu at the left end of the frame's bar,
// so position 2 becomes 3. Without a frame, client or maximised child the position is unchanged.
int ShellMenubarPosition(HWND frame, int position) {
  HWND client = frame ? FindWindowExA(frame, nullptr, "MDICLIENT", nullptr) : nullptr;
  if (!client) return position;
  BOOL maximised = FALSE;
  HWND active = reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximised)));
  return active && maximised ? position + 1 : position;
}
