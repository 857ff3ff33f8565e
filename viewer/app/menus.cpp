// Menus: the record and its items, the title syntax and menus built from
// tables.
#include "qv_menu.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "pd_model.h"
#include "qs_text.h"
#include "qv_startup.h"
#include "qv_sys.h"
#include "qv_view.h"

// A reference-counted menu. It holds one reference on each of its items, while bar and parentItem
// are plain back pointers: their setters acquire nothing.
struct QVMenuRec {
  QVPlatMenu platMenu = nullptr;
  QSExtension owner = nullptr;
  QSInt32 references = 1;
  QVMenubar bar = nullptr;
  QVMenuItem parentItem = nullptr;
  std::string title;
  QSAtom name = (QSAtom)-1;
  std::vector<QVMenuItem> items;
};

namespace {

const QVMenuItemProcs *gItemProcs;
#define ITEM_ENTRY(field) QV_PLAT_ENTRY(gItemProcs, QVMenuItemProcs, field)
#define MENU_PLAT(field) QV_PLAT_ENTRY(QVMenuGetPlatformProcs(), QVMenuProcs, field)

constexpr QSInt32 kMaxTableTitle = 200;
constexpr QSInt32 kMaxHelp = 150;

void ReleaseItem(QVMenuItem item) {
  if (!item) return;
  if (auto release = ITEM_ENTRY(Release)) release(item);
}

// The submenu comes with a reference that the caller gives back with QVMenuRelease. An item
// without a submenu may yield null, which the functions here accept.
QVMenu ItemSubmenu(QVMenuItem item) {
  auto acquire = ITEM_ENTRY(AcquireSubmenu);
  return acquire ? acquire(item) : nullptr;
}

void SetItemParent(QVMenuItem item, QVMenu menu) {
  if (auto set = ITEM_ENTRY(SetParentMenu)) set(item, menu);
}

// The buffer has one byte more than the size asked for, and that last byte is set to zero after
// loading, so the string ends inside the buffer in any case.
std::string LoadString(QSInt32 number, QSInt32 size) {
  std::vector<char> buffer((size_t)size + 1, 0);
  QVSysLoadString(number, buffer.data(), size + 1);
  buffer[(size_t)size] = 0;
  return buffer.data();
}

bool IsLeadByte(const char *c) { return PDHostCharIsLeadByte(reinterpret_cast<const unsigned char *>(c)) != 0; }

}  // namespace

void QVMenuSetItemProcs(const QVMenuItemProcs *procs) { gItemProcs = procs; }
const QVMenuItemProcs *QVMenuGetItemProcs(void) { return gItemProcs; }

QVMenu QSCALL QVMenuNew(const char *title, const char *name, QSExtension owner) {
  auto *menu = new QVMenuRec;
  auto undo = QSOnRaise([&] { delete menu; });
  menu->title = title ? title : "";
  if (name) menu->name = QSAtomFromString(name);
  menu->owner = owner;
  menu->items.reserve(12);
  undo.Dismiss();
  // Up to here a plain delete undoes the work. Once the platform may have made its side of the
  // menu, the undoing has to go through QVMenuRelease, which calls DestroyMenu as well.
  auto release = QSOnRaise([&] { QVMenuRelease(menu); });
  if (auto make = MENU_PLAT(NewMenu)) menu->platMenu = make(menu);
  release.Dismiss();
  return menu;
}

QVMenu QSCALL QVMenuAcquire(QVMenu menu) {
  if (menu) menu->references++;
  return menu;
}

void QSCALL QVMenuRelease(QVMenu menu) {
  if (!menu || --menu->references > 0) return;
  // The list is emptied before the items are released, so a release that reaches back into this
  // menu finds no items half gone.
  std::vector<QVMenuItem> items;
  items.swap(menu->items);
  for (QVMenuItem item : items) ReleaseItem(item);
  // The platform still needs the record, so this comes before the delete, and an error raised here
  // is dropped so that the delete is reached.
  if (auto destroy = MENU_PLAT(DestroyMenu)) QSBoundaryIgnore([&] { destroy(menu); });
  delete menu;
}

QSInt32 QSCALL QVMenuRemove(QVMenu menu) {
  // A submenu hanging on an item is not taken off here. The answer is 0 on every path.
  if (!menu || menu->parentItem) return 0;
  if (QVMenubar bar = menu->bar) {
    if (auto remove = ITEM_ENTRY(RemoveMenu)) remove(bar, menu);
    menu->bar = nullptr;
  }
  return 0;
}

QSAtom QSCALL QVMenuGetName(QVMenu menu) { return menu ? menu->name : (QSAtom)-1; }

QSInt32 QSCALL QVMenuGetTitle(QVMenu menu, char *buffer, QSInt32 size) {
  if (!menu) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  // Without a buffer the answer is the full length, without the closing zero, so a caller can size
  // its buffer first. With one it is the length copied: "Window" into 5 bytes gives "Wind" and 4.
  if (!buffer) return (QSInt32)menu->title.size();
  if (size <= 0) return 0;
  QSInt32 n = std::min((QSInt32)menu->title.size(), size - 1);
  memcpy(buffer, menu->title.data(), (size_t)n);
  buffer[n] = 0;
  return n;
}

QSInt32 QSCALL QVMenuGetNumMenuItems(QVMenu menu) { return menu ? (QSInt32)menu->items.size() : 0; }

// The item is acquired for the caller, who has to release it. An index out of range gives null.
QVMenuItem QSCALL QVMenuAcquireMenuItemByIndex(QVMenu menu, QSInt32 index) {
  if (!menu || index < 0 || index >= (QSInt32)menu->items.size()) return nullptr;
  QVMenuItem item = menu->items[(size_t)index];
  if (auto acquire = ITEM_ENTRY(Acquire)) acquire(item);
  return item;
}

QSInt32 QSCALL QVMenuGetMenuItemIndex(QVMenu menu, QVMenuItem item) {
  if (!menu || !item) return -1;
  auto it = std::find(menu->items.begin(), menu->items.end(), item);
  return it == menu->items.end() ? -1 : (QSInt32)(it - menu->items.begin());
}

QVMenubar QSCALL QVMenuGetParentMenubar(QVMenu menu) { return menu ? menu->bar : nullptr; }
QVMenuItem QSCALL QVMenuGetParentMenuItem(QVMenu menu) { return menu ? menu->parentItem : nullptr; }
void QVMenuSetParentMenubar(QVMenu menu, QVMenubar bar) {
  if (menu) menu->bar = bar;
}
void QVMenuSetParentItem(QVMenu menu, QVMenuItem item) {
  if (menu) menu->parentItem = item;
}

void QSCALL QVMenuAddMenuItem(QVMenu menu, QVMenuItem item, QSInt32 position) {
  auto acquire = ITEM_ENTRY(Acquire);
  auto parent = ITEM_ENTRY(GetParentMenu);
  if (!menu || !item || !acquire) return;
  // An item sits in one menu at a time; one that already has a parent is left where it is, without
  // an error.
  if (parent && parent(item)) return;
  QSInt32 count = (QSInt32)menu->items.size();
  // -2 or a position past the end appends, and other negative positions mean the front. With 3
  // items, -2 and 7 become 3, and -1 becomes 0.
  if (position == -2 || position > count)
    position = count;
  else if (position < 0)
    position = 0;
  // Room is made before the reference is taken and the parent set, so that running out of memory
  // cannot leave the item half added.
  menu->items.reserve(menu->items.size() + 1);
  acquire(item);
  SetItemParent(item, menu);
  menu->items.insert(menu->items.begin() + position, item);
  // The platform gets only the menu and a position, so the item must already be in the list. If it
  // raises, the list entry, the parent and the reference are undone and the error goes on.
  QSErrorCode error = QSTry([&] {
    if (auto insert = MENU_PLAT(InsertMenuItem)) insert(menu, position);
  });
  if (error) {
    menu->items.erase(menu->items.begin() + position);
    SetItemParent(item, nullptr);
    ReleaseItem(item);
    QSRaiseNoReturn(error);
  }
}

QSInt32 QVMenuRemoveMenuItem(QVMenu menu, QVMenuItem item) {
  QSInt32 position = QVMenuGetMenuItemIndex(menu, item);
  if (position < 0) return -1;
  // The platform is told while the position still names this item in the list. The release at the
  // end may drop the last reference, so a caller that goes on using the item needs its own.
  if (auto remove = MENU_PLAT(RemoveMenuItem)) remove(menu, position);
  menu->items.erase(menu->items.begin() + position);
  SetItemParent(item, nullptr);
  ReleaseItem(item);
  return position;
}

// Searches depth first, testing a menu before its submenus. The menu found is acquired for the
// caller.
QVMenu QVMenuFindMenuByPredicate(QVMenu menu, QVMenuPredicate predicate, void *clientData) {
  if (!menu || !predicate) return nullptr;
  QSBool match = 0;
  // A predicate that raises leaves match at 0, which counts as no match, and the search goes on.
  QSBoundaryIgnore([&] { match = predicate(menu, clientData); });
  if (match) return QVMenuAcquire(menu);
  // The loop walks a copy because a predicate may add or remove items, which would invalidate
  // iterators into the menu's own list.
  for (QVMenuItem item : std::vector<QVMenuItem>(menu->items)) {
    QVMenu sub = ItemSubmenu(item);
    QVMenu found = QVMenuFindMenuByPredicate(sub, predicate, clientData);
    // The submenu can be released before the result is looked at, because the menu found carries
    // its own reference.
    QVMenuRelease(sub);
    if (found) return found;
  }
  return nullptr;
}

// An item is tested before the items of its submenu, so the outer one wins when both match. The
// answer is acquired for the caller.
QVMenuItem QVMenuFindItemByPredicate(QVMenu menu, QVMenuItemPredicate predicate, void *clientData) {
  if (!menu || !predicate) return nullptr;
  for (QVMenuItem item : std::vector<QVMenuItem>(menu->items)) {
    QSBool match = 0;
    QSBoundaryIgnore([&] { match = predicate(item, clientData); });
    if (match) {
      if (auto acquire = ITEM_ENTRY(Acquire)) acquire(item);
      return item;
    }
    QVMenu sub = ItemSubmenu(item);
    QVMenuItem found = QVMenuFindItemByPredicate(sub, predicate, clientData);
    QVMenuRelease(sub);
    if (found) return found;
  }
  return nullptr;
}

// Finds the menu at any depth below the given one that directly holds the item, and acquires it
// for the caller.
QVMenu QVMenuFindParentOfItem(QVMenu menu, QVMenuItem item) {
  if (!menu || !item) return nullptr;
  if (QVMenuGetMenuItemIndex(menu, item) >= 0) return QVMenuAcquire(menu);
  for (QVMenuItem each : std::vector<QVMenuItem>(menu->items)) {
    QVMenu sub = ItemSubmenu(each);
    QVMenu found = QVMenuFindParentOfItem(sub, item);
    QVMenuRelease(sub);
    if (found) return found;
  }
  return nullptr;
}

QSInt32 QVMenuGetFirstMarkedIndex(QVMenu menu) {
  auto marked = ITEM_ENTRY(IsMarked);
  if (!menu || !marked) return -1;
  for (size_t i = 0; i < menu->items.size(); ++i)
    if (marked(menu->items[i])) return (QSInt32)i;
  return -1;
}

QVPlatMenu QVMenuGetPlatformMenu(QVMenu menu) { return menu ? menu->platMenu : nullptr; }

// Works in place, which is possible because the output never gets ahead of the input. "&File"
// becomes "File" and "A && B" becomes "A & B"; a single "&" at the end is dropped.
void QVMenuTitleStripMnemonics(char *text) {
  if (!text) return;
  char *out = text;
  for (const char *in = text; *in; ++in) {
    if (*in == '&') {
      if (in[1] != '&') continue;
      ++in;
    }
    *out++ = *in;
  }
  *out = 0;
}

// Splits a string of the form title, "|", modifier letters, "-", key. "Save|c-S" gives the title
// "Save", modifiers 8 and the code of "S" as key. Key and modifiers stay 0 when the string has no
// such part.
void QVMenuParseTitle(const char *string, char *title, QSInt32 titleSize, QSInt16 *key, QSInt16 *modifiers) {
  QSInt16 scratchKey, scratchMods;
  if (!key) key = &scratchKey;
  if (!modifiers) modifiers = &scratchMods;
  *key = 0;
  *modifiers = 0;
  if (title && titleSize > 0) title[0] = 0;
  if (!string) return;
  const char *p = string;
  QSInt32 n = 0;
  bool full = !title || titleSize <= 0;
  while (*p && *p != '|') {
    // A two-byte character is taken whole, so a second byte that equals "|" does not end the
    // title. The p[1] test keeps a lone lead byte at the end from carrying the scan over the zero.
    QSInt32 width = IsLeadByte(p) && p[1] ? 2 : 1;
    // The strict comparison leaves a byte for the zero: "Save" with a size of 4 gives "Sav". The
    // scan still runs on to find the "|".
    if (!full && n + width < titleSize) {
      memcpy(title + n, p, (size_t)width);
      n += width;
    } else {
      full = true;  // a character that does not fit ends the title
    }
    p += width;
  }
  if (title && titleSize > 0) title[n] = 0;
  if (*p != '|') return;
  // The modifier letters up to "-"; without "-" the string has no key.
  QSInt16 bits = 0;
  // "m", "c" and "o" all set the same bit, 8, and "s" sets 1, so "ms" gives 9. Other letters are
  // passed over.
  for (++p; *p && *p != '-'; ++p) {
    if (*p == 'm' || *p == 'c' || *p == 'o')
      bits |= 8;
    else if (*p == 's')
      bits |= 1;
  }
  if (*p != '-') return;
  ++p;
  *modifiers = bits;
  // A leading 0 marks a decimal key number: "0114" gives 114. The value is held at 0x7FFF after
  // each digit, so a long row of digits cannot overflow.
  if (*p == '0') {
    QSInt32 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = std::min(value * 10 + (*p - '0'), 0x7FFF);
    *key = (QSInt16)value;
  } else {
    *key = (QSInt16)(unsigned char)*p;
  }
}

namespace {

// A substitute replaces the client data of all three procedures, so one table can serve different
// targets.
void SetItemProcs(QVMenuItem item, const QVMenuTableRow &row, void *substitute) {
  auto pick = [&](void *data) { return substitute ? substitute : data; };
  if (auto set = ITEM_ENTRY(SetExecuteProc)) set(item, row.execute, pick(row.executeData));
  if (auto set = ITEM_ENTRY(SetComputeEnabledProc)) set(item, row.computeEnabled, pick(row.enabledData));
  if (auto set = ITEM_ENTRY(SetComputeMarkedProc)) set(item, row.computeMarked, pick(row.markedData));
}

// Appends the item to the menu and drops the builder's reference.
void AppendItem(QVMenu menu, QVMenuItem item) {
  // The menu takes its own reference when it adds the item, so the builder's goes in either case,
  // also when adding raises.
  auto release = QSScopeExit([&] { ReleaseItem(item); });
  QVMenuAddMenuItem(menu, item, -2);
}

QVMenuItem NewItem(const std::string &title, const char *name, QVMenu submenu, QSInt16 key, QSInt16 mods) {
  auto make = ITEM_ENTRY(New);
  if (!make) return nullptr;
  return make(title.c_str(), name, submenu, 1, key, mods, nullptr, QSExtGetHost());
}

// Fills the menu from the rows after its kind-0 or kind-2 row up to the
// matching kind-4 row; answers the row after that one.
const QVMenuTableRow *FillMenu(QVMenu menu, const QVMenuTableRow *row, void *substitute, bool shortcuts) {
  for (; row->kind != QVMenuRowEnd && row->kind != QVMenuRowTableEnd; ++row) {
    if (row->kind == QVMenuRowItem) {
      char title[kMaxTableTitle + 1];
      QSInt16 key = 0, mods = 0;
      QVMenuParseTitle(LoadString(row->title, kMaxTableTitle).c_str(), title, sizeof title, &key, &mods);
      // The key part is parsed even when unwanted, because parsing is what takes it off the title.
      if (!shortcuts) key = mods = 0;
      QVMenuItem item = NewItem(title, row->name, nullptr, key, mods);
      if (!item) continue;
      // Covers the item only while it is being set up. It is dismissed before AppendItem, which
      // releases the item itself; otherwise a raise there would release it twice.
      auto release = QSOnRaise([&] { ReleaseItem(item); });
      SetItemProcs(item, *row, substitute);
      if (auto set = ITEM_ENTRY(SetFlags)) set(item, row->flags);
      if (row->help)
        if (auto set = ITEM_ENTRY(SetHelpText)) set(item, LoadString(row->help, kMaxHelp).c_str());
      release.Dismiss();
      AppendItem(menu, item);
    } else if (row->kind == QVMenuRowSubmenu) {
      // Submenu titles do not go through QVMenuParseTitle, so a key part in one would stay in the
      // title.
      std::string title = LoadString(row->title, kMaxTableTitle);
      QVMenu sub = QVMenuNew(title.c_str(), row->name, QSExtGetHost());
      auto releaseSub = QSScopeExit([&] { QVMenuRelease(sub); });
      const QVMenuTableRow *end = FillMenu(sub, row + 1, substitute, shortcuts);
      QVMenuItem item = NewItem(title, row->name, sub, 0, 0);
      if (item) {
        auto release = QSOnRaise([&] { ReleaseItem(item); });
        SetItemProcs(item, *row, substitute);
        release.Dismiss();
        AppendItem(menu, item);
      }
      // The loop's own step then lands on end: the row after the submenu's end row, or the table
      // end, where this loop stops as well.
      row = end - 1;
      if (end[-1].kind == QVMenuRowTableEnd) return end - 1;
    } else if (row->kind == QVMenuRowSeparator) {
      if (QVMenuItem item = NewItem("-", row->name, nullptr, 0, 0)) AppendItem(menu, item);
    }
  }
  // The table end row is answered as it is, not passed, so that a caller looping over the table
  // still meets it.
  return row->kind == QVMenuRowEnd ? row + 1 : row;
}

// Moves the caller's row on to the one after the menu. A raise while filling releases the partly
// built menu, and on success the caller owns the reference.
QVMenu BuildMenu(const QVMenuTableRow *&row, void *substitute, bool shortcuts) {
  std::string title = LoadString(row->title, kMaxTableTitle);
  QVMenu menu = QVMenuNew(title.c_str(), row->name, QSExtGetHost());
  auto release = QSOnRaise([&] { QVMenuRelease(menu); });
  row = FillMenu(menu, row + 1, substitute, shortcuts);
  return menu;
}

}  // namespace

QVMenu QVMenuNewFromTable(const QVMenuTableRow *table, void *substitute) {
  if (!table || table->kind != QVMenuRowMenu) return nullptr;
  const QVMenuTableRow *row = table;
  // Builds only the first menu of the table, with shortcut keys left out.
  return BuildMenu(row, substitute, false);
}

void QVMenubarAddMenusFromTable(QVMenubar bar, const QVMenuTableRow *table) {
  if (!table) return;
  const QVMenuTableRow *row = table;
  while (row->kind != QVMenuRowTableEnd) {
    if (row->kind != QVMenuRowMenu) {
      // Rows outside a menu are skipped one by one; for a menu row BuildMenu does the advancing.
      ++row;
      continue;
    }
    QVMenu menu = BuildMenu(row, nullptr, true);
    // The reference from building ends with each turn of the loop, so a bar that keeps the menu
    // has to hold its own.
    auto release = QSScopeExit([&] { QVMenuRelease(menu); });
    if (auto add = ITEM_ENTRY(AddMenu)) add(bar, menu, -2);
  }
}

void QVViewShowPopupMenu(QVView view) {
  const QVAppBuiltInProcs *procs = QVAppGetBuiltInProcs();
  auto popup = QV_PLAT_ENTRY(procs, QVAppBuiltInProcs, menuDoPopup);
  if (!popup) return;
  const QVMenuCommand *commands = QV_PLAT_ENTRY(procs, QVAppBuiltInProcs, editCommands);
  constexpr QSInt32 kTitles[] = {121, 122, 123, 124, 125, 126, 127};
  constexpr QSInt32 kPasteTitle = 124;
  std::vector<QVMenuTableRow> table;
  // The rows follow the layout FillMenu reads: a menu row, the items, an end row and the table
  // end. With the separators the menu shows 121, a line, 122 to 126, a line and 127.
  table.push_back({QVMenuRowMenu, nullptr, 120, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0});
  for (QSInt32 i = 0; i < 7; i++) {
    QVMenuTableRow row{QVMenuRowItem, nullptr, kTitles[i], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
    if (commands) {
      // Commands are matched to titles by position, so the array needs at least seven entries in
      // the order of kTitles. Without it the rows keep null procedures.
      row.execute = commands[i].execute;
      row.executeData = commands[i].executeData;
      row.computeEnabled = commands[i].computeEnabled;
      row.enabledData = commands[i].enabledData;
    }
    if (kTitles[i] == kPasteTitle) row.flags = 1;
    // Undo stands alone, and so do the properties.
    if (i == 6)
      table.push_back({QVMenuRowSeparator, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0});
    table.push_back(row);
    if (i == 0)
      table.push_back({QVMenuRowSeparator, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0});
  }
  table.push_back({QVMenuRowEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0});
  // FillMenu steps past the end row above, so this row has to follow it.
  table.push_back({QVMenuRowTableEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0});
  QVMenu menu = QVMenuNewFromTable(table.data(), nullptr);
  if (!menu) return;
  auto release = QSScopeExit([&] { QVMenuRelease(menu); });
  QSInt32 x = 0, y = 0;
  QVViewGetScreenMousePos(view, &x, &y);
  (void)popup(menu, x, y, 1, 0);
}

// Only the pointer is dropped; the table belongs to whoever set it.
void QVMenuResetState(void) { gItemProcs = nullptr; }
