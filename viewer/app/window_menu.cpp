// The Window menu: one numbered item per open document window.
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "qs_error.h"
#include "qs_text.h"
#include "qv_app.h"
#include "qv_menu.h"

namespace {

// In bytes, without the terminator: the callers' buffers are one larger.
constexpr QSInt32 kMaxTitle = 254;

// A slot's index is its item's number less one, and a null slot is a free number. The separator is
// kept here even while it is not in the menu.
struct WindowMenu {
  QVMenubar bar = nullptr;
  std::vector<QVMenuItem> slots;
  QVMenuItem separator = nullptr;
};
WindowMenu gWM;

const QVMenuItemProcs *Items() { return QVMenuGetItemProcs(); }
#define ITEM_ENTRY(field) QV_PLAT_ENTRY(Items(), QVMenuItemProcs, field)

void Release(QVMenuItem item) {
  if (!item) return;
  if (auto release = ITEM_ENTRY(Release)) release(item);
}

void QSCALL BringToFront(void *doc) { QVAppBringDocToFront(static_cast<QVDoc>(doc)); }
// Without the test for null, a null document would count as active whenever no document is.
QSInt16 QSCALL IsActive(void *doc) { return doc && doc == QVAppGetActiveDoc(); }

// A null item answers -1; otherwise it would match the first free slot.
QSInt32 SlotOf(QVMenuItem item) {
  for (size_t i = 0; i < gWM.slots.size(); ++i)
    if (item && gWM.slots[i] == item) return (QSInt32)i;
  return -1;
}

}  // namespace

// The ampersand goes before the last digit: slot 0 gives "&1 ", slot 11 gives "1&2 ". A negative
// slot gives the title alone, and a null title the number alone.
void QVAppWindowMenuTitle(QSInt32 slot, const char *title, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  std::string text;
  if (slot >= 0) {
    text = std::to_string(slot + 1);
    text.insert(text.size() - 1, "&");
    text += ' ';
  }
  if (title) text += title;
  if ((QSInt32)text.size() > kMaxTitle) text.resize((size_t)kMaxTitle);
  QSStrLCopy(buffer, text.c_str(), size);
}

// A count of zero or less leaves no slots, and QVAppAddDocToWindowMenu then answers none for every
// document.
void QVAppSetupWindowMenu(QVMenubar bar, QSInt32 slots) {
  QVAppTeardownWindowMenu();
  gWM.bar = bar;
  gWM.slots.assign((size_t)(slots > 0 ? slots : 0), nullptr);
  if (auto make = ITEM_ENTRY(New))
    gWM.separator = make("-", "WindowMenuSeparator", nullptr, 1, 0, 0, nullptr, QSExtGetHost());
}

void QVAppTeardownWindowMenu(void) {
  Release(gWM.separator);
  gWM = WindowMenu{};
}

// The document must already be counted when this runs, as a count of 1 is what brings the
// separator in. The caller keeps the item for retitling and removal; it gets none when the menu or
// a free slot is lacking.
QVMenuItem QVAppAddDocToWindowMenu(QVDoc doc, const char *title) {
  auto byName = ITEM_ENTRY(AcquireMenuByName);
  auto make = ITEM_ENTRY(New);
  if (!byName || !make) return nullptr;
  QVMenu menu = byName(gWM.bar, "Window");
  if (!menu) return nullptr;
  auto releaseMenu = QSScopeExit([&] { QVMenuRelease(menu); });
  if (QVAppCountDocs() == 1 && gWM.separator) QVMenuAddMenuItem(menu, gWM.separator, -2);
  QSInt32 slot = -1;
  // The lowest free slot is taken, so numbers are reused: after the second of three documents
  // closes, the next one opened becomes number 2.
  for (size_t i = 0; i < gWM.slots.size() && slot < 0; ++i)
    if (!gWM.slots[i]) slot = (QSInt32)i;
  if (slot < 0) return nullptr;
  char text[kMaxTitle + 1];
  QVAppWindowMenuTitle(slot, title, text, sizeof text);
  QVMenuItem item = make(text, nullptr, nullptr, 1, 0, 0, nullptr, QSExtGetHost());
  if (!item) return nullptr;
  // Until the item is in the menu a raise releases it; the slot is filled only afterwards, so it
  // stays free on failure.
  auto undo = QSOnRaise([&] { Release(item); });
  if (auto set = ITEM_ENTRY(SetExecuteProc)) set(item, BringToFront, doc);
  if (auto set = ITEM_ENTRY(SetComputeMarkedProc)) set(item, IsActive, doc);
  if (auto set = ITEM_ENTRY(SetHelpText)) set(item, "");
  // Right after the item of the nearest earlier slot, else after the
  // separator.
  QVMenuItem before = gWM.separator;
  // With slots 0 and 2 taken, a new item in slot 1 goes right after that of slot 0, which keeps
  // the menu in number order.
  for (QSInt32 i = slot - 1; i >= 0; --i)
    if (gWM.slots[(size_t)i]) {
      before = gWM.slots[(size_t)i];
      break;
    }
  QSInt32 at = QVMenuGetMenuItemIndex(menu, before);
  QVMenuAddMenuItem(menu, item, at < 0 ? -2 : at + 1);
  undo.Dismiss();
  gWM.slots[(size_t)slot] = item;
  return item;
}

// The number is worked out again from the item's slot, so a new title keeps it.
void QVAppUpdateWindowMenuTitle(QVMenuItem item, const char *title) {
  char text[kMaxTitle + 1];
  QVAppWindowMenuTitle(SlotOf(item), title, text, sizeof text);
  if (auto set = ITEM_ENTRY(SetTitle)) set(item, text);
}

// The separator leaves the menu when the count is already 0, so the closing document must be
// uncounted first. It is not released, and the next first document adds it again.
void QVAppRemoveDocFromWindowMenu(QVMenuItem item) {
  auto parent = ITEM_ENTRY(GetParentMenu);
  if (QVAppCountDocs() == 0 && gWM.separator && parent) QVMenuRemoveMenuItem(parent(gWM.separator), gWM.separator);
  QSInt32 slot = SlotOf(item);
  if (slot < 0) return;
  // Only this slot is freed; the other items keep their places and numbers.
  gWM.slots[(size_t)slot] = nullptr;
  if (parent) QVMenuRemoveMenuItem(parent(item), item);
  Release(item);
}
