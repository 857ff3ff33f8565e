// The extension manager's command ids and the routing of commands, update
// requests and shortcuts to the viewer's tool buttons and menu items.
#include "shell_ext_manager.h"

#include "qs_mem.h"
#include "qv_menu_items.h"
#include "qv_startup.h"
#include "qv_tool_buttons.h"
#include "qv_toolbar.h"

namespace {

// Hands out command ids from a bitmap and routes commands, state updates and shortcuts to tool
// buttons and menu items. Init must succeed before ids can be allocated. The bitmap and the
// id-to-item map are independent: allocating or freeing an id neither adds nor removes a map
// entry. A command is offered to the toolbar first and to the map second, while shortcuts are
// looked up in the menubar without using the map.
constexpr uint32_t kBitmapBytes = SHELL_COMMAND_ID_COUNT / 8;

}  // namespace

CExtensionManager::CExtensionManager() = default;

CExtensionManager::~CExtensionManager() { FreeBitmap(); }

bool CExtensionManager::Init() {
  // An existing bitmap is kept, so a second Init does not forget the ids already handed out.
  if (!bitmap_) bitmap_ = static_cast<uint8_t *>(QSMemCalloc(kBitmapBytes, 1));
  return bitmap_ != nullptr;
}

void CExtensionManager::FreeBitmap() {
  QSMemFree(bitmap_);
  bitmap_ = nullptr;
}

// Gives the lowest free id, or 0 when there is no bitmap or every id is taken. Index 10, for
// instance, is bit 2 of byte 1.
uint32_t CExtensionManager::AllocCommandId() {
  if (!bitmap_) return 0;
  for (uint32_t i = 0; i < SHELL_COMMAND_ID_COUNT; ++i) {
    const uint8_t bit = static_cast<uint8_t>(1u << (i % 8));
    if (bitmap_[i / 8] & bit) continue;
    bitmap_[i / 8] |= bit;
    return SHELL_FIRST_COMMAND_ID + i;
  }
  return 0;
}

// Returns the id's offset from the first command id, even when no bit was cleared. Ids below the
// range come back unchanged, since the unsigned subtraction would wrap. A freed id can be handed
// out again by the next allocation, so its map entry has to be removed separately.
uint32_t CExtensionManager::FreeCommandId(uint32_t id) {
  if (id < SHELL_FIRST_COMMAND_ID) return id;
  const uint32_t index = id - SHELL_FIRST_COMMAND_ID;
  // The bitmap has no bits past the last id.
  if (bitmap_ && index < SHELL_COMMAND_ID_COUNT) bitmap_[index / 8] &= static_cast<uint8_t>(~(1u << (index % 8)));
  return index;
}

void CExtensionManager::MapCommand(QVMenuItem item, uint32_t id) { map_.SetAt(id, item); }

void CExtensionManager::UnmapCommand(QVMenuItem item) {
  if (!item) return;
  // The key is the item's platform value cut to 32 bits, so the entry is found only if the item
  // was mapped under that same number.
  map_.RemoveKey(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(QVMenuItemGetPlatformItem(item))));
}

QVMenuItem CExtensionManager::FindMenuItem(uint32_t id) const {
  QVMenuItem item = nullptr;
  return map_.Lookup(id, item) ? item : nullptr;
}

// True means the id belongs to a button or item here, even if the code was neither an update nor a
// command and nothing was done.
bool CExtensionManager::OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) {
  const bool update = code == FwCmdCode::Update && state;
  if (QVToolButton button = QVToolBarFindButtonByCommand(QVAppGetToolBar(), static_cast<QSInt32>(id))) {
    if (update) {
      state->Enable(QVToolButtonIsEnabled(button) != 0);
      state->SetCheck(QVToolButtonIsMarked(button) ? 1 : 0);
    } else if (code == FwCmdCode::Command) {
      QVToolButtonExecute(button);
    }
    return true;
  }
  if (QVMenuItem item = FindMenuItem(id)) {
    if (update) {
      state->Enable(QVMenuItemIsEnabled(item) != 0);
      state->SetCheck(QVMenuItemIsMarked(item) ? 1 : 0);
    } else if (code == FwCmdCode::Command) {
      QVMenuItemExecute(item);
    }
    return true;
  }
  return false;
}

bool CExtensionManager::TranslateKey(int16_t key, int16_t modifiers) {
  QVMenubar bar = QVAppGetMenubar();
  if (!bar) return false;
  QVMenuItem item = QVMenubarFindItemByShortcut(bar, key, modifiers);
  if (!item) return false;
  // The found item is released on leaving the scope, which is after its command has run.
  struct Release {
    QVMenuItem item;
    ~Release() { QVMenuItemRelease(item); }
  } release{item};
  QVMenuItemDoCommand(item);
  return true;
}
