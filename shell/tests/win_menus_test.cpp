// The viewer's menus on Windows: items show their shortcut texts from the
// language module, separators and submenus become the Windows kinds, menu
// positions shift by one while a document window is maximised, and a
// pop-up runs the command chosen in it before it returns.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "qs_atom.h"
#include "qs_startup.h"
#include "qs_test_tools.h"
#include "qv_menu.h"
#include "qv_menu_items.h"
#include "qv_platform.h"
#include "qv_startup.h"
#include "shell_app.h"
#include "shell_ext_manager.h"
#include "shell_menus.h"
#include "shell_modules.h"
#include "win_test_util.h"

namespace {

using shelltest::HaveDisplay;

// A multi-document frame whose commands go to the extension manager first,
// as the main frame's do.
class TestFrame : public CFwMdiFrameWnd {
 public:
  // The extension manager has first refusal: a command it handles ends here with true, and only
  // what it declines goes on through the frame's own routing. Without a manager the frame routes
  // everything itself.
  bool OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) override {
    CExtensionManager *manager = ShellGetExtensionManager();
    if (manager && manager->OnCmdMsg(id, code, state)) return true;
    return CFwMdiFrameWnd::OnCmdMsg(id, code, state);
  }
};

// A global, because CountRun is registered with null data and has nowhere else to count; SetUp
// zeroes it for each test.
int gRuns = 0;
void QSCALL CountRun(void *) { ++gRuns; }

class WinMenus : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, but TearDown still runs, so TearDown must cope
  // with a half-made fixture, such as a null language module.
  void SetUp() override {
    QSSupportStartup();
    QVSysSetPlatProcs(&gSysProcs);
    app.languageModule = ShellLoadLanguageModule();
    ASSERT_NE(app.languageModule, nullptr);
    app.extensionManager = &manager;
    ASSERT_TRUE(manager.Init());
    // Both tables are in place before a test body makes its first menu, and TearDown takes them
    // out in the opposite order.
    QVMenuSetItemProcs(QVMenuItemGetProcs());
    QVMenuSetPlatformProcs(&gWinMenuProcs);
    gRuns = 0;
  }
  void TearDown() override {
    QVMenuSetPlatformProcs(nullptr);
    QVMenuSetItemProcs(nullptr);
    // The frame is a member of the fixture, not a heap object, so its window is detached first and
    // destroyed on its own. Tests that never called MakeFrame have no window and skip this.
    if (HWND window = frame.Detach()) DestroyWindow(window);
    app.m_pMainWnd = nullptr;
    app.extensionManager = nullptr;
    if (app.languageModule) FreeLibrary(app.languageModule);
    app.languageModule = nullptr;
    QVAppForgetPlatform();
    QSSupportShutdown();
  }
  bool MakeFrame() {
    if (!frame.CreateEx(0, FwRegisterClass(0), "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 300, nullptr,
                        nullptr))
      return false;
    // The client is made here only if creating the window has not already made one.
    if (!frame.m_hWndMDIClient && !frame.CreateClient(nullptr)) return false;
    app.m_pMainWnd = &frame;
    return true;
  }
  // The buffer starts empty, so an item without text, such as a separator, gives "". Text beyond
  // 299 characters would be cut.
  static std::string Text(HMENU menu, UINT position) {
    char text[300] = "";
    GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
    return text;
  }

  // Declared first and so destroyed last: app outlives the manager and frame it points to, which
  // is why TearDown clears both pointers.
  CViewerApp app;
  CExtensionManager manager;
  TestFrame frame;
};

TEST_F(WinMenus, ItemsShowTheirShortcutsAfterATab) {
  struct Case {
    const char *title;
    const char *name;
    QSInt16 key, modifiers;
    const char *shown;
  };
  // The rows show the modifier bits: 8 and 2 both read Ctrl, 1 is Shift and 4 is Alt. Some
  // shortcuts follow the item's name instead: "Quit" shows Alt+F4 although Ctrl+Q is passed, and
  // "Cascade" shows Shift+F5 with no key at all.
  const Case cases[] = {
      {"&Open...", "Open", 'O', 8, "&Open...\tCtrl+O"},
      {"Lower", "Lower", 'o', 8, "Lower\tCtrl+O"},
      {"Clear", "Clear", 46, 8 | 1, "Clear\tCtrl+Shift+Del"},
      {"Exit", "Quit", 'Q', 8, "Exit\tAlt+F4"},
      {"Cascade", "Cascade", 0, 0, "Cascade\tShift+F5"},
      {"Tile", "TileHorizontal", 0, 0, "Tile\tShift+F4"},
      {"Tile across", "TileVertical", 0, 0, "Tile across\tShift+F3"},
      {"Find Again", "FindAgain", 0, 0, "Find Again\tF3"},
      {"Plain", "Plain", 0, 0, "Plain"},
      {"Go", "Go", 13, 4, "Go\tAlt+Enter"},
      {"Next", "Next", 9, 2, "Next\tCtrl+Tab"},
      {"Stop", "Stop", 27, 0, "Stop\tEsc"},
  };
  QVMenu menu = QVMenuNew("File", "File", nullptr);
  ASSERT_NE(menu, nullptr);
  HMENU popup = static_cast<HMENU>(QVMenuGetPlatformMenu(menu));
  ASSERT_TRUE(IsMenu(popup));
  UINT position = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QVMenuItem item = QVMenuItemNew(c.title, c.name, nullptr, 0, c.key, c.modifiers, nullptr, nullptr);
    // Position -2 appends, so each row lands at the next index.
    QVMenuAddMenuItem(menu, item, -2);
    EXPECT_EQ(Text(popup, position), c.shown);
    const UINT id = GetMenuItemID(popup, static_cast<int>(position));
    EXPECT_GE(id, 6000u);
    // GetMenuItemID answers 0xFFFFFFFF on failure, which would pass the range check above; finding
    // the same item by its id rules that out.
    EXPECT_EQ(manager.FindMenuItem(id), item);
    QVMenuItemRelease(item);
    ++position;
  }
  QVMenuRelease(menu);
}

TEST_F(WinMenus, NewItemsTurnTheCtrlBitIntoTheMenuCtrlBit) {
  // Modifiers 2 | 1 = 3 go in and 8 | 1 = 9 come out: bit 2 is replaced by 8 and the Shift bit
  // stays.
  QVMenuItem item = QVMenuItemNew("Find", "Find", nullptr, 0, 'F', 2 | 1, nullptr, nullptr);
  QSInt16 key = 0, modifiers = 0;
  ASSERT_TRUE(QVMenuItemGetShortcut(item, &key, &modifiers));
  EXPECT_EQ(key, 'F');
  EXPECT_EQ(modifiers, 8 | 1);
  // The id goes back with the item and is handed out again.
  const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(QVMenuItemGetPlatformItem(item)));
  // The platform item is the command id carried in a pointer, not an address. The manager is new
  // for each test, so the first id is 6000.
  EXPECT_EQ(id, 6000u);
  QVMenuItemRelease(item);
  EXPECT_EQ(manager.FindMenuItem(id), nullptr);
  EXPECT_EQ(manager.AllocCommandId(), id);
}

TEST_F(WinMenus, SeparatorsAndSubmenusTakeTheWindowsKinds) {
  QVMenu menu = QVMenuNew("View", "View", nullptr);
  QVMenu sub = QVMenuNew("Zoom", "Zoom", nullptr);
  QVMenuItem separator = QVMenuItemNew("-", nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
  // Given Ctrl+Z on purpose, so that the bare title expected below proves a submenu drops its
  // shortcut.
  QVMenuItem parent = QVMenuItemNew("&Zoom", "ZoomItem", sub, 0, 'Z', 8, nullptr, nullptr);
  QVMenuAddMenuItem(menu, separator, -2);
  QVMenuAddMenuItem(menu, parent, -2);
  HMENU popup = static_cast<HMENU>(QVMenuGetPlatformMenu(menu));
  ASSERT_EQ(GetMenuItemCount(popup), 2);
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE;
  ASSERT_TRUE(GetMenuItemInfoA(popup, 0, TRUE, &info));
  EXPECT_TRUE(info.fType & MFT_SEPARATOR);
  EXPECT_EQ(Text(popup, 0), "");
  // A submenu shows its title only, and is the submenu's own pop-up.
  EXPECT_EQ(GetSubMenu(popup, 1), static_cast<HMENU>(QVMenuGetPlatformMenu(sub)));
  EXPECT_EQ(Text(popup, 1), "&Zoom");
  QVMenuItemRemove(separator);
  EXPECT_EQ(GetMenuItemCount(popup), 1);
  QVMenuItemRelease(separator);
  QVMenuItemRelease(parent);
  QVMenuRelease(sub);
  QVMenuRelease(menu);
}

// MDI children must pass messages to DefMDIChildProcA, not DefWindowProcA, for maximising to work
// with the client.
LRESULT CALLBACK ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefMDIChildProcA(window, message, wParam, lParam);
}

// Windows puts a maximised child's system menu at position 0 of the frame's menu bar, which pushes
// each menu one place to the right.
TEST_F(WinMenus, PositionsShiftByOneWhileADocumentWindowIsMaximised) {
  if (!HaveDisplay()) return;
  ASSERT_TRUE(MakeFrame());
  QVMenubar bar = QVMenubarNew();
  auto *record = static_cast<ShellMenubarRec *>(QVMenubarGetPlatformMenubar(bar));
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(IsMenu(record->menu));
  EXPECT_EQ(GetMenu(frame.m_hWnd), record->menu);
  QVMenu menus[3] = {QVMenuNew("&File", "File", nullptr), QVMenuNew("&Edit", "Edit", nullptr),
                     QVMenuNew("&View", "View", nullptr)};
  QVMenubarAddMenu(bar, menus[0], -2);
  QVMenubarAddMenu(bar, menus[1], -2);
  EXPECT_EQ(ShellMenubarPosition(frame.m_hWnd, 2), 2);

  WNDCLASSA wc{};
  wc.lpfnWndProc = ChildProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "WinMenusChild";
  RegisterClassA(&wc);
  HWND child = CreateMDIWindowA("WinMenusChild", "doc", WS_MAXIMIZE | WS_VISIBLE, 0, 0, 200, 100, frame.m_hWndMDIClient,
                                GetModuleHandleA(nullptr), 0);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(ShellMenubarPosition(frame.m_hWnd, 2), 3);
  // Logical place 2 becomes Windows position 3: system menu 0, File 1, Edit 2, View 3.
  QVMenubarAddMenu(bar, menus[2], 2);
  EXPECT_EQ(GetSubMenu(record->menu, 3), static_cast<HMENU>(QVMenuGetPlatformMenu(menus[2])));
  // Removal takes the same shifted place, and the pop-up lives on.
  QVMenubarRemoveMenu(bar, menus[2]);
  EXPECT_TRUE(IsMenu(static_cast<HMENU>(QVMenuGetPlatformMenu(menus[2]))));
  // The child is still maximised, so Edit remains at 2; removing by the unshifted place would have
  // taken Edit instead of View.
  EXPECT_EQ(GetSubMenu(record->menu, 2), static_cast<HMENU>(QVMenuGetPlatformMenu(menus[1])));

  // Destroying the child through the client also takes its system menu off the bar, so the shift
  // ends.
  SendMessageA(frame.m_hWndMDIClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0);
  EXPECT_EQ(ShellMenubarPosition(frame.m_hWnd, 2), 2);
  QVMenubarHide(bar);
  EXPECT_EQ(GetMenu(frame.m_hWnd), nullptr);
  QVMenubarShow(bar);
  EXPECT_EQ(GetMenu(frame.m_hWnd), record->menu);
  QVMenubarDestroy(bar);
  for (QVMenu menu : menus) QVMenuRelease(menu);
  // A class can be unregistered only once its windows are gone, and the child was destroyed above.
  UnregisterClassA("WinMenusChild", GetModuleHandleA(nullptr));
}

TEST_F(WinMenus, APopupRunsTheChosenCommandBeforeItReturns) {
  if (!HaveDisplay()) return;
  ASSERT_TRUE(MakeFrame());
  QVMenu menu = QVMenuNew("Popup", "Popup", nullptr);
  QVMenuItem item = QVMenuItemNew("Run", "Run", nullptr, 0, 0, 0, nullptr, nullptr);
  QVMenuItemSetExecuteProc(item, CountRun, nullptr);
  QVMenuAddMenuItem(menu, item, -2);
  // A pop-up menu needs its owner in the foreground to take keys and be dismissed properly.
  SetForegroundWindow(frame.m_hWnd);

  // Dismissed without a choice: nothing runs.
  PostMessageA(frame.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
  // The call blocks until the menu closes, so the keys are posted beforehand for the menu's own
  // loop to read. It returns 0 with or without a choice; only gRuns tells the two apart.
  EXPECT_EQ(QVMenuDoPopup(menu, 50, 50, 1, 0), 0);
  EXPECT_EQ(gRuns, 0);

  // Down selects the first item and Return chooses it.
  PostMessageA(frame.m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageA(frame.m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(QVMenuDoPopup(menu, 50, 50, 0, 0), 0);
  // No messages are pumped after the call, so a command merely left in the queue would still count
  // 0 here.
  EXPECT_EQ(gRuns, 1);

  QVMenuItemRelease(item);
  QVMenuRelease(menu);
}

}  // namespace

#endif
