// The extension manager: command ids 6000 to 6799 taken lowest first and
// reused only once freed, and commands, update requests and shortcuts
// routed to the viewer's tool buttons and menu items on the recording
// platform, with the ids of both coming from the manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fake_app.h"
#include "qs_atom.h"
#include "qs_resource_ids.h"
#include "qv_menu.h"
#include "qv_menu_items.h"
#include "qv_platform.h"
#include "qv_startup.h"
#include "qv_tool_buttons.h"
#include "qv_toolbar.h"
#include "qv_tools.h"
#include "shell_ext_manager.h"

#ifdef _WIN32
#include "shell_app.h"
#endif

namespace {

/* ---- Command ids ---- */

TEST(CommandIds, AllEightHundredAreHandedOutInOrderAndThenNone) {
  CExtensionManager manager;
  ASSERT_TRUE(manager.Init());
  // The ids run without a gap: i = 0 gives 6000 and i = 799 gives 6799. ASSERT ends the test at
  // the first wrong one, since every later id would then be off too.
  for (uint32_t i = 0; i < 800; ++i) ASSERT_EQ(manager.AllocCommandId(), 6000 + i);
  // 0 stands for "no id" and cannot be mistaken for one, as the range starts at 6000.
  EXPECT_EQ(manager.AllocCommandId(), 0u);
  // A freed id is the next one handed out, and only once.
  EXPECT_EQ(manager.FreeCommandId(6005), 5u);
  EXPECT_EQ(manager.AllocCommandId(), 6005u);
  EXPECT_EQ(manager.AllocCommandId(), 0u);
}

// Each row takes all 800 ids, frees one number and asks again. Getting that number back shows that
// it was freed; 0 shows that nothing was.
TEST(CommandIds, FreeingAnswersTheIndexAndTouchesOnlyIdsOfTheRange) {
  struct Case {
    uint32_t id;
    // From 6000 up the answer is the id less 6000, even past the last index: 6800 gives 800. It
    // therefore does not tell whether anything was freed.
    uint32_t answer;
    bool frees;
  };
  const Case cases[] = {
      {0, 0, false},        // an item made while all ids were taken
      {5999, 5999, false},  // below the range: answered unchanged
      {6000, 0, true},
      {6799, 799, true},
      {6800, 800, false},  // past the bitmap
      {0xFFFFFFFFu, 0xFFFFFFFFu - 6000, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // A new manager for each row keeps an id freed by one row from answering the next.
    CExtensionManager manager;
    ASSERT_TRUE(manager.Init());
    for (int i = 0; i < 800; ++i) manager.AllocCommandId();
    EXPECT_EQ(manager.FreeCommandId(c.id), c.answer);
    EXPECT_EQ(manager.AllocCommandId(), c.frees ? c.id : 0u);
  }
}

// The ids 6000 to 6039 are taken, then three are freed out of order. They come back sorted, so the
// order of freeing plays no part, and only with the gaps filled does the count go on at 6040.
TEST(CommandIds, TheLowestFreeIdComesFirstAndTakenIdsAreNeverGivenTwice) {
  CExtensionManager manager;
  ASSERT_TRUE(manager.Init());
  std::set<uint32_t> taken;
  for (int i = 0; i < 40; ++i) taken.insert(manager.AllocCommandId());
  // The set drops duplicates, so a size of 40 means forty different ids.
  EXPECT_EQ(taken.size(), 40u);
  manager.FreeCommandId(6030);
  manager.FreeCommandId(6003);
  manager.FreeCommandId(6017);
  EXPECT_EQ(manager.AllocCommandId(), 6003u);
  EXPECT_EQ(manager.AllocCommandId(), 6017u);
  EXPECT_EQ(manager.AllocCommandId(), 6030u);
  EXPECT_EQ(manager.AllocCommandId(), 6040u);
  // Freeing twice frees once.
  manager.FreeCommandId(6001);
  // If the second call counted as another free id, 6001 would be handed out twice below, where
  // 6041 is expected.
  manager.FreeCommandId(6001);
  EXPECT_EQ(manager.AllocCommandId(), 6001u);
  EXPECT_EQ(manager.AllocCommandId(), 6041u);
}

TEST(CommandIds, WithoutTheBitmapThereAreNoIds) {
  CExtensionManager manager;
  EXPECT_EQ(manager.AllocCommandId(), 0u);
  // The index is worked out without a bitmap as well: 6001 - 6000 = 1.
  EXPECT_EQ(manager.FreeCommandId(6001), 1u);
  ASSERT_TRUE(manager.Init());
  EXPECT_EQ(manager.AllocCommandId(), 6000u);
  manager.FreeBitmap();
  EXPECT_FALSE(manager.HasBitmap());
  EXPECT_EQ(manager.AllocCommandId(), 0u);
}

/* ---- Routing on the recording platform ---- */

CExtensionManager *gManager = nullptr;
// Names in the order their procedures ran. SetUp empties it, and tests clear it between steps so
// that each comparison sees only its own commands.
std::vector<std::string> gRan;

// The platform entries that hand out and take back ids, as the Windows
// menus and tool bar do it.
QVPlatMenuItem QSCALL NewMenuItem(QVMenuItem item) {
  // The platform item is the id itself cast to a pointer. No object lies behind it, so it may only
  // be cast back, never dereferenced.
  const uint32_t id = gManager->AllocCommandId();
  gManager->MapCommand(item, id);
  return reinterpret_cast<QVPlatMenuItem>(static_cast<uintptr_t>(id));
}
void QSCALL DestroyMenuItem(QVMenuItem item) {
  // The id is read back from the item's platform pointer. Freeing it only makes the number
  // available again; the item's mapping has to be removed separately, or a lookup by the old id
  // could still find the dying item.
  gManager->FreeCommandId(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(QVMenuItemGetPlatformItem(item))));
  gManager->UnmapCommand(item);
}
#ifndef _WIN32
// Unlike a menu item, a button is not mapped here, yet the manager must still find it by the id it
// was given.
QSInt32 QSCALL AllocateCommandId(QVToolButton) { return static_cast<QSInt32>(gManager->AllocCommandId()); }
void QSCALL FreeCommandId(QVToolButton button) {
  gManager->FreeCommandId(static_cast<uint32_t>(QVToolButtonGetCommandId(button)));
}
#endif

// What a procedure does: its client data is the name it records, or
// (for the tests) the answer it gives.
void QSCALL Record(void *name) { gRan.push_back(static_cast<const char *>(name)); }
QSBool QSCALL Answer(void *value) { return static_cast<QSBool>(reinterpret_cast<uintptr_t>(value)); }
// The value is narrowed to the 16-bit result, so 0xFFFF arrives as -1, a mark that is neither 0
// nor positive.
QSInt16 QSCALL Mark(void *value) { return static_cast<QSInt16>(reinterpret_cast<uintptr_t>(value)); }
void *Value(uintptr_t v) { return reinterpret_cast<void *>(v); }

// Fixture that starts the viewer with platform entries drawing their ids from its own manager.
// Tests add buttons and items whose procedures record or answer fixed values, then send messages
// to the manager and compare gRan.
class Routing : public qvtest::FakeApp {
 protected:
  CExtensionManager manager;
#ifdef _WIN32
  // The tool bar's entries are the shell's own, reaching the manager
  // through the application object.
  CViewerApp app;
#endif

  void SetUp() override {
    // The manager and the replaced entries must be in place before StartViewer, because whatever
    // menu items and buttons start-up creates ask them for ids.
    ASSERT_TRUE(manager.Init());
    gManager = &manager;
    gRan.clear();
    fake.answers["Alert.AlertBox"] = 1;
    fake.menu.NewMenuItem = NewMenuItem;
    fake.menu.DestroyMenuItem = DestroyMenuItem;
#ifdef _WIN32
    app.extensionManager = &manager;
    fake.toolBar.AllocateCommandId = ShellToolBarAllocateCommandId;
    fake.toolBar.FreeCommandId = ShellToolBarFreeCommandId;
#else
    fake.toolBar.AllocateCommandId = AllocateCommandId;
    fake.toolBar.FreeCommandId = FreeCommandId;
#endif
    QVToolsRegisterBuiltIns(&builtIns);
    StartViewer();
  }
  void TearDown() override {
    // Destroying a button hands its id back through the tool bar entry, so this comes while the
    // viewer is up and the manager still reachable. The pointers to the manager are cleared last,
    // after the shut-down.
    for (QVToolButton button : buttons_) QVToolButtonDestroy(button);
    FakeApp::TearDown();
    QVToolsUnregister();
    gManager = nullptr;
#ifdef _WIN32
    app.extensionManager = nullptr;
#endif
  }

  // A button on the bar with those procedures; its id is the manager's.
  QVToolButton AddButton(const char *name, uintptr_t enabled, uintptr_t marked) {
    QVToolButton button = QVToolButtonNew(QSAtomFromString(name), nullptr, 0, 0);
    // The name is kept as client data and read when the command runs, so it must outlive the
    // button; the tests pass string literals. Record never writes to it, which makes the cast
    // harmless.
    QVToolButtonSetExecuteProc(button, Record, const_cast<char *>(name));
    QVToolButtonSetComputeEnabledProc(button, Answer, Value(enabled));
    QVToolButtonSetComputeMarkedProc(button, Mark, Value(marked));
    QVToolBarAddButton(QVAppGetToolBar(), button, 0, nullptr);
    buttons_.push_back(button);
    return button;
  }
  void DestroyButton(QVToolButton button) {
    // Taken off the list first, so that TearDown does not destroy it a second time. The button
    // must come from AddButton: erasing at end() is undefined.
    buttons_.erase(std::find(buttons_.begin(), buttons_.end(), button));
    QVToolButtonDestroy(button);
  }
  // An item of a new menu of the bar; its id is the manager's.
  QVMenuItem AddItem(const char *name, uintptr_t enabled, uintptr_t marked, QSInt16 key = 0, QSInt16 modifiers = 0) {
    // The first item of a test creates the menu, and later items share it.
    if (!menu_) {
      menu_ = QVMenuNew("Test", "TestMenu", nullptr);
      QVMenubarAddMenu(QVAppGetMenubar(), menu_, -2);
      QVMenuRelease(menu_);
    }
    QVMenuItem item = QVMenuItemNew(name, name, nullptr, 0, key, modifiers, nullptr, nullptr);
    QVMenuItemSetExecuteProc(item, Record, const_cast<char *>(name));
    QVMenuItemSetComputeEnabledProc(item, Answer, Value(enabled));
    QVMenuItemSetComputeMarkedProc(item, Mark, Value(marked));
    QVMenuAddMenuItem(menu_, item, -2);
    // From here the menu alone keeps the item alive. The returned pointer is borrowed and must not
    // be used once the item is removed.
    QVMenuItemRelease(item);
    return item;
  }
  static unsigned IdOf(QVMenuItem item) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(QVMenuItemGetPlatformItem(item)));
  }

 private:
  // Borrowed: AddItem releases its own reference after adding the menu to the bar.
  QVMenu menu_ = nullptr;
  std::vector<QVToolButton> buttons_;
};

struct Update {
  bool enabled;
  int checked;
};

// Sends an update request with a state preset to enabled and check 2. No row expects 2, so a check
// left untouched shows up as a failure, as does a button or item that should be disabled but stays
// enabled.
Update AskUpdate(CExtensionManager &manager, unsigned id, bool *handled) {
  CFwCmdState state(id);
  state.Enable(true);
  state.SetCheck(2);
  *handled = manager.OnCmdMsg(id, FwCmdCode::Update, &state);
  return {state.Enabled(), state.Checked()};
}

TEST_F(Routing, UpdatesSetTheStatesOfButtonsAndItemsAndCheckOnlyZeroOrOne) {
  struct Case {
    const char *name;
    uintptr_t enabled, marked;
    Update wanted;
  };
  const Case cases[] = {
      {"OnMarked", 1, 1, {true, 1}},
      {"OnMarkedTwo", 1, 2, {true, 1}},  // never the indeterminate state
      {"OffUnmarked", 0, 0, {false, 0}},
      {"OnMarkedMinus", 1, 0xFFFF, {true, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QVToolButton button = AddButton(c.name, c.enabled, c.marked);
    const unsigned buttonId = static_cast<unsigned>(QVToolButtonGetCommandId(button));
    ASSERT_GE(buttonId, 6000u);
    ASSERT_LE(buttonId, 6799u);
    bool handled = false;
    Update got = AskUpdate(manager, buttonId, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(got.enabled, c.wanted.enabled);
    EXPECT_EQ(got.checked, c.wanted.checked);

    QVMenuItem item = AddItem(c.name, c.enabled, c.marked);
    ASSERT_EQ(manager.FindMenuItem(IdOf(item)), item);
    got = AskUpdate(manager, IdOf(item), &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(got.enabled, c.wanted.enabled);
    EXPECT_EQ(got.checked, c.wanted.checked);
  }
  // Answering updates calls only the compute procedures; no command may run on the way.
  EXPECT_TRUE(gRan.empty());
}

TEST_F(Routing, CommandsRunTheOwnerAndAButtonWinsOverAnItemOfTheSameId) {
  QVToolButton button = AddButton("Mine", 1, 0);
  QVMenuItem item = AddItem("MyItem", 1, 0);
  const unsigned buttonId = static_cast<unsigned>(QVToolButtonGetCommandId(button));
  EXPECT_NE(buttonId, IdOf(item));

  EXPECT_TRUE(manager.OnCmdMsg(buttonId, FwCmdCode::Command, nullptr));
  EXPECT_TRUE(manager.OnCmdMsg(IdOf(item), FwCmdCode::Command, nullptr));
  EXPECT_EQ(gRan, (std::vector<std::string>{"Mine", "MyItem"}));

  // A probe says the command exists and runs nothing.
  gRan.clear();
  CFwCmdState state(IdOf(item));
  EXPECT_TRUE(manager.OnCmdMsg(IdOf(item), FwCmdCode::Probe, &state));
  EXPECT_TRUE(gRan.empty());

  // The same id on both: the button runs.
  manager.MapCommand(item, buttonId);
  // The item is now mapped to the button's id, so either could answer. The single "Mine" shows
  // that the button took the command and the item did not run as well.
  EXPECT_TRUE(manager.OnCmdMsg(buttonId, FwCmdCode::Command, nullptr));
  EXPECT_EQ(gRan, (std::vector<std::string>{"Mine"}));

  // An id nobody owns goes on to the framework.
  gRan.clear();
  // 6799 lies inside the range, but ids are given lowest first and this test never gets that far,
  // so it has no owner.
  EXPECT_FALSE(manager.OnCmdMsg(6799, FwCmdCode::Command, nullptr));
  EXPECT_FALSE(manager.OnCmdMsg(QS_CMD_EXIT, FwCmdCode::Command, nullptr));
  EXPECT_TRUE(gRan.empty());
}

TEST_F(Routing, AnIdGivenBackReachesNobodyUntilItIsHandedOutAgain) {
  QVToolButton button = AddButton("Mine", 1, 0);
  const uint32_t buttonId = static_cast<uint32_t>(QVToolButtonGetCommandId(button));
  QVMenuItem item = AddItem("MyItem", 1, 0);
  const uint32_t itemId = IdOf(item);
  DestroyButton(button);
  QVMenuItemRemove(item);  // the menu's reference was the last
  // Both ids were noted before their owners went, as neither the button nor the item may be asked
  // any more.
  EXPECT_EQ(manager.FindMenuItem(itemId), nullptr);
  EXPECT_FALSE(manager.OnCmdMsg(buttonId, FwCmdCode::Command, nullptr));
  EXPECT_FALSE(manager.OnCmdMsg(itemId, FwCmdCode::Command, nullptr));
  EXPECT_TRUE(gRan.empty());

  // The lower of the two comes back first, to the next item made.
  QVMenuItem next = AddItem("Next", 1, 0);
  // Taking the smaller of the two keeps the test independent of which was handed out first.
  EXPECT_EQ(IdOf(next), std::min(buttonId, itemId));
  EXPECT_TRUE(manager.OnCmdMsg(IdOf(next), FwCmdCode::Command, nullptr));
  EXPECT_EQ(gRan, (std::vector<std::string>{"Next"}));
}

TEST_F(Routing, ShortcutsTellCtrlShiftFromCtrlAndRunTheirItem) {
  AddItem("CtrlK", 1, 0, 'K', 8);
  AddItem("CtrlShiftK", 1, 0, 'K', 9);
  AddItem("AltK", 1, 0, 'K', 4);
  struct Case {
    QSInt16 modifiers;
    const char *runs;  // none: not consumed
  };
  // The modifiers add up: 8 is Ctrl, 1 Shift and 4 Alt, so 9 is Ctrl+Shift and 12 Ctrl+Alt. The
  // match is exact: 12 contains both 8 and 4 but runs neither CtrlK nor AltK.
  const Case cases[] = {{8, "CtrlK"}, {9, "CtrlShiftK"}, {4, "AltK"}, {1, nullptr}, {0, nullptr}, {12, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.modifiers);
    gRan.clear();
    EXPECT_EQ(manager.TranslateKey('K', c.modifiers), c.runs != nullptr);
    EXPECT_EQ(gRan, c.runs ? std::vector<std::string>{c.runs} : std::vector<std::string>{});
  }
}

#ifdef _WIN32
TEST_F(Routing, WithoutTheManagerButtonsGetNoIdAndGiveNoneBack) {
  app.extensionManager = nullptr;
  QVToolButton button = AddButton("Orphan", 1, 0);
  EXPECT_EQ(QVToolButtonGetCommandId(button), 0);
  app.extensionManager = &manager;
  // Taking an id and freeing it at once reveals the lowest free one without keeping it.
  const uint32_t next = manager.AllocCommandId();
  manager.FreeCommandId(next);
  // Its id 0 gives nothing back, and the next button gets the lowest free id.
  DestroyButton(button);
  EXPECT_EQ(QVToolButtonGetCommandId(AddButton("Next", 1, 0)), static_cast<QSInt32>(next));
}

TEST_F(Routing, KeyDownMessagesTakeTheModifiersHeldNow) {
  AddItem("CtrlShiftK", 1, 0, 'K', 9);
  AddItem("CtrlAltK", 1, 0, 'K', 12);
  BYTE keys[256] = {};
  struct Case {
    std::vector<int> held;
    UINT message;
    const char *runs;
  };
  // Ctrl alone runs nothing because no item here has K with 8. The last two rows hold the right
  // keys but send other messages, so only a key-down may trigger a shortcut.
  const Case cases[] = {{{VK_CONTROL, VK_SHIFT}, WM_KEYDOWN, "CtrlShiftK"},
                        {{VK_CONTROL, VK_MENU}, WM_KEYDOWN, "CtrlAltK"},
                        {{VK_CONTROL}, WM_KEYDOWN, nullptr},
                        {{VK_CONTROL, VK_SHIFT}, WM_KEYUP, nullptr},
                        {{VK_CONTROL, VK_SHIFT}, WM_CHAR, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.runs ? c.runs : "none");
    std::memset(keys, 0, sizeof keys);
    // The high bit of a key's byte marks it as held down.
    for (int key : c.held) keys[key] = 0x80;
    ASSERT_TRUE(SetKeyboardState(keys));
    gRan.clear();
    MSG msg{};
    msg.message = c.message;
    msg.wParam = 'K';
    EXPECT_EQ(manager.TranslateShortcut(&msg), c.runs != nullptr);
    EXPECT_EQ(gRan, c.runs ? std::vector<std::string>{c.runs} : std::vector<std::string>{});
  }
  // The keyboard state belongs to the thread and outlasts the test, so the keys are released for
  // the tests that follow.
  std::memset(keys, 0, sizeof keys);
  SetKeyboardState(keys);
}

TEST_F(Routing, KeypadAndFunctionKeysAreNoLetters) {
  // Their codes are the numbers of small letters, which the menu bar
  // compares as capitals.
  AddItem("CtrlK", 1, 0, 'K', 8);
  AddItem("CtrlM", 1, 0, 'M', 8);
  AddItem("CtrlO", 1, 0, 'O', 8);
  AddItem("CtrlF", 1, 0, 'F', 8);
  AddItem("CtrlR", 1, 0, 'R', 8);
  BYTE keys[256] = {};
  // Ctrl stays held for all rows, so the outcome depends on the key code alone.
  keys[VK_CONTROL] = 0x80;
  ASSERT_TRUE(SetKeyboardState(keys));
  struct Case {
    WPARAM key;
    const char *runs;
  };
  // VK_ADD is 0x6B, the code of 'k', which as a capital would match Ctrl+K; likewise VK_SUBTRACT
  // is 'm', VK_DIVIDE 'o', VK_NUMPAD6 'f' and VK_F3 'r'. The three letter rows show that the
  // shortcuts themselves do work.
  const Case cases[] = {{VK_ADD, nullptr}, {VK_SUBTRACT, nullptr}, {VK_DIVIDE, nullptr}, {VK_NUMPAD6, nullptr},
                        {VK_F3, nullptr},  {'K', "CtrlK"},         {'M', "CtrlM"},       {'O', "CtrlO"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    gRan.clear();
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = c.key;
    EXPECT_EQ(manager.TranslateShortcut(&msg), c.runs != nullptr);
    EXPECT_EQ(gRan, c.runs ? std::vector<std::string>{c.runs} : std::vector<std::string>{});
  }
  std::memset(keys, 0, sizeof keys);
  SetKeyboardState(keys);
}
#endif

}  // namespace
