// Menu items and the menu bar on the fake platform: titles, names and
// shortcuts, the title syntax of built-in strings, finding, adding menus,
// running items whose procedures raise, references, the drawing hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_startup.h"
#include "qv_menu_items.h"
#include "qv_pageview.h"
#include "qv_platform.h"
#include "qv_toolbar.h"
#include "qv_tools.h"

namespace {

using qvtest::FakePlatform;

constexpr QSErrorCode kRaised = (QSErrorCode)0x40000003;

// Runs the menu code on the fake platform, whose call log shows what reached it. Items are counted
// before and after, so a test that leaves a reference behind fails in TearDown.
class MenuItems : public ::testing::Test {
 protected:
  FakePlatform fake;
  QVMenubar bar = nullptr;
  QSInt32 liveBefore = 0;
  void SetUp() override {
    // Taken before anything is made, so items left over from elsewhere don't disturb the
    // comparison.
    liveBefore = QVMenuItemCountLive();
    QSSupportStartup();
    fake.answers["Alert.AlertBox"] = 1;
    fake.Install();
    QVToolsRegisterBuiltIns(nullptr);
    bar = QVMenubarNew();
  }
  void TearDown() override {
    // The bar goes first and takes its menus and items along, so the count after it shows items
    // that something else still holds.
    QVMenubarDestroy(bar);
    EXPECT_EQ(QVMenuItemCountLive(), liveBefore);
    QVToolsUnregister();
    QSSupportShutdown();
  }
  // The creator's reference is dropped once the bar holds its own, so the returned menu is
  // borrowed: it lives as long as the bar keeps it. An index of -2 appends.
  QVMenu AddMenu(const char *name, QSInt32 index = -2) {
    QVMenu menu = QVMenuNew(name, name, nullptr);
    QVMenubarAddMenu(bar, menu, index);
    QVMenuRelease(menu);
    return menu;
  }
  // The same borrowing as in AddMenu, with the menu as the holder. A test that needs the item
  // after removing it has to acquire it first.
  QVMenuItem AddItem(QVMenu menu, const char *name, QSInt16 key = 0, QSInt16 mods = 0) {
    QVMenuItem item = QVMenuItemNew(name, name, nullptr, 0, key, mods, nullptr, nullptr);
    QVMenuAddMenuItem(menu, item, -2);
    QVMenuItemRelease(item);
    return item;
  }
  std::string Title(QVMenuItem item) {
    char buffer[64];
    QVMenuItemGetTitle(item, buffer, sizeof buffer);
    return buffer;
  }
  size_t Alerts() const { return fake.CallsTo("Alert.AlertBox").size(); }
};

TEST_F(MenuItems, TitleStringsSplitIntoTitleModifiersAndKey) {
  // The part after the bar is modifiers, a dash and the key. The letters c, o and m give 8 and s
  // gives 1, so "c,s-S" is 8 + 1 = 9. Unknown letters are skipped, digits such as 013 are a
  // character code, and without a dash the modifiers are dropped as well.
  struct Case {
    const char *string, *title;
    QSInt16 key, mods;
  };
  // clang-format off
  const Case cases[] = {
    {"Print|c-P", "Print", 'P', 8},
    {"Save &As|c,s-S", "Save &As", 'S', 9},
    {"Enter|-013", "Enter", 13, 0},
    {"Plain", "Plain", 0, 0},
    {"Other|o-O", "Other", 'O', 8},
    {"Meta|m-M", "Meta", 'M', 8},
    {"NoKey|c", "NoKey", 0, 0},
    {"Skip|xc-Z", "Skip", 'Z', 8},
  };
  // clang-format on
  for (const Case &c : cases) {
    char title[32];
    // Starting at -1 shows that the parser writes zeros for a title without a shortcut and doesn't
    // just leave the values alone.
    QSInt16 key = -1, mods = -1;
    QVMenuParseTitle(c.string, title, sizeof title, &key, &mods);
    EXPECT_STREQ(title, c.title) << c.string;
    EXPECT_EQ(key, c.key) << c.string;
    EXPECT_EQ(mods, c.mods) << c.string;
  }
}

TEST_F(MenuItems, NewItemsKeepTitleNameAndShortcutAndReachThePlatform) {
  QVMenuItem plain = QVMenuItemNew(nullptr, nullptr, nullptr, 1, 0, 0, nullptr, nullptr);
  EXPECT_EQ(Title(plain), "");
  EXPECT_EQ(QVMenuItemGetTitle(plain, nullptr, 0), 0);
  // An item without a name has the atom -1, not 0.
  EXPECT_EQ(QVMenuItemGetName(plain), (QSAtom)-1);
  EXPECT_TRUE(QVMenuItemGetLongOnly(plain));
  // Set to 1 so that the zeros below prove that both are cleared even when the call returns false.
  QSInt16 key = 1, mods = 1;
  EXPECT_FALSE(QVMenuItemGetShortcut(plain, &key, &mods));
  EXPECT_EQ(key, 0);
  EXPECT_EQ(mods, 0);
  QVMenuItemRelease(plain);

  QVMenu file = AddMenu("File");
  QVMenuItem quit = AddItem(file, "Quit", 'q', QVMenuModControl);
  EXPECT_TRUE(QVMenuItemGetShortcut(quit, &key, &mods));
  // The key is stored in upper case, so a search for 'q' finds it as well. The modifiers must
  // match exactly: adding Shift finds nothing.
  EXPECT_EQ(key, 'Q');
  EXPECT_EQ(mods, QVMenuModControl);
  // Two items were made, but only the one put into a menu was inserted.
  EXPECT_EQ(fake.CallsTo("Menu.NewMenuItem").size(), 2u);
  EXPECT_EQ(fake.CallsTo("Menu.InsertMenuItem").size(), 1u);

  QVMenuItem found = QVMenubarFindItemByShortcut(bar, 'q', QVMenuModControl);
  EXPECT_EQ(found, quit);
  QVMenuItemRelease(found);
  EXPECT_EQ(QVMenubarFindItemByShortcut(bar, 'Q', QVMenuModControl | QVMenuModShift), nullptr);
  EXPECT_EQ(QVMenubarFindItemByShortcut(bar, 0, 0), nullptr);

  QVMenuItemSetTitle(quit, "Exit");
  EXPECT_EQ(Title(quit), "Exit");
  EXPECT_EQ(fake.CallsTo("Menu.SetMenuItemTitle").size(), 1u);
  char small[3];
  // The buffer holds two characters and the terminator. The result is the number of characters
  // copied, not the length of the full title.
  EXPECT_EQ(QVMenuItemGetTitle(quit, small, sizeof small), 2);
  EXPECT_STREQ(small, "Ex");
}

TEST_F(MenuItems, NamesAreFoundDepthFirstWithoutMakingAtoms) {
  QVMenu file = AddMenu("File");
  QVMenu sub = QVMenuNew("Import", "Import", nullptr);
  QVMenuItem holder = QVMenuItemNew("Import", "Import", sub, 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(QVMenuGetParentMenuItem(sub), holder);
  // The item that opens the submenu holds it now, so sub stays usable without this reference.
  QVMenuRelease(sub);
  QVMenuAddMenuItem(file, holder, -2);
  QVMenuItemRelease(holder);
  QVMenuItem inner = AddItem(sub, "ImportNotes");
  AddMenu("Edit");

  QVMenuItem found = QVMenubarAcquireMenuItemByName(bar, "ImportNotes");
  EXPECT_EQ(found, inner);
  QVMenuItemRelease(found);
  QVMenu menu = QVMenubarAcquireMenuByName(bar, "Import");
  EXPECT_EQ(menu, sub);
  QVMenuRelease(menu);
  QVMenu byIndex = QVMenubarAcquireMenuByIndex(bar, 1);
  // Only menus directly on the bar have an index. File is 0 and Edit is 1, since Import hangs
  // below an item.
  EXPECT_EQ(QVMenubarGetMenuIndex(bar, byIndex), 1);
  QVMenuRelease(byIndex);
  EXPECT_EQ(QVMenubarAcquireMenuByIndex(bar, 2), nullptr);

  const char *never = "NeverMadeIntoAnAtom-4711";
  EXPECT_EQ(QVMenubarAcquireMenuItemByName(bar, never), nullptr);
  EXPECT_EQ(QVMenubarAcquireMenuByName(bar, never), nullptr);
  QSAtom atom;
  // A failed lookup must not add the name to the atom table, which would grow with each unknown
  // name asked for.
  EXPECT_FALSE(QSAtomExistsForString(never, &atom));
  EXPECT_EQ(QVMenubarAcquireMenuItemByName(bar, nullptr), nullptr);

  QVMenu parent = QVMenubarFindMenuOfItem(bar, inner);
  EXPECT_EQ(parent, sub);
  QVMenuRelease(parent);
}

TEST_F(MenuItems, MenusGoInAtTheirIndexAndLeaveTheBar) {
  for (const char *name : {"A", "B", "C", "D", "E", "F", "G"}) AddMenu(name);
  // An index past the end appends, so this menu becomes number 7 after A to G. The negative index
  // below puts the next one in front, which moves it on to 8.
  QVMenu late = AddMenu("Late", 99);
  QVMenu first = AddMenu("First", -5);
  EXPECT_EQ(QVMenubarGetNumMenus(bar), 9);
  EXPECT_EQ(QVMenubarGetMenuIndex(bar, late), 8);
  EXPECT_EQ(QVMenubarGetMenuIndex(bar, first), 0);
  EXPECT_EQ(QVMenuGetParentMenubar(first), bar);
  EXPECT_EQ(fake.CallsTo("Menu.AddMenu").size(), 9u);

  // Removing drops the bar's reference, which is the only one, so the menu has to be held for the
  // checks that follow.
  QVMenuAcquire(first);
  QVMenuRemove(first);
  EXPECT_EQ(QVMenubarGetMenuIndex(bar, first), -1);
  EXPECT_EQ(QVMenuGetParentMenubar(first), nullptr);
  EXPECT_EQ(fake.CallsTo("Menu.RemoveMenu").size(), 1u);
  QVMenuRelease(first);
  EXPECT_EQ(QVMenubarGetNumMenus(bar), 8);

  QVMenubarHide(bar);
  EXPECT_FALSE(QVMenubarIsVisible(bar));
  QVMenubarShow(bar);
  EXPECT_TRUE(QVMenubarIsVisible(bar));
}

int gRuns;
void QSCALL RunOnce(void *) { gRuns++; }
void QSCALL RunAndRaise(void *) {
  // Counted before raising, so the test can tell a procedure that ran and failed from one that
  // wasn't called.
  gRuns++;
  QSRaise(kRaised);
}
QSBool QSCALL RaiseInTest(void *) {
  QSRaise(kRaised);
  return 1;
}
QSBool QSCALL No(void *) { return 0; }
QSInt16 QSCALL MarkRaise(void *) {
  QSRaise(kRaised);
  return 1;
}
QSInt16 QSCALL Mark(void *) { return 1; }

TEST_F(MenuItems, RunningAnItemAsksItsEnabledProcedureAndAlertsItsErrorOnce) {
  QVMenu menu = AddMenu("M");
  QVMenuItem item = AddItem(menu, "I");
  gRuns = 0;
  // An enabled procedure that says no or raises keeps the item from running, and its error is not
  // shown. An error from the execute procedure is alerted once. An item without an execute
  // procedure still counts as enabled.
  struct Case {
    QVMenuExecuteProc execute;
    QVMenuComputeEnabledProc enabled;
    int runs;
    size_t alerts;
    bool isEnabled;
  };
  // clang-format off
  const Case cases[] = {
    {RunOnce, nullptr, 1, 0, true},
    {RunOnce, No, 0, 0, false},
    {RunOnce, RaiseInTest, 0, 0, false},
    {RunAndRaise, nullptr, 1, 1, true},
    {nullptr, nullptr, 0, 0, true},
  };
  // clang-format on
  for (const Case &c : cases) {
    gRuns = 0;
    // The log isn't cleared between rows, so each row compares with the totals from before it.
    size_t alerts = Alerts();
    size_t updates = fake.CallsTo("ToolBar.UpdateButtons").size();
    QVMenuItemSetExecuteProc(item, c.execute, nullptr);
    QVMenuItemSetComputeEnabledProc(item, c.enabled, nullptr);
    EXPECT_EQ(QVMenuItemIsEnabled(item) != 0, c.isEnabled);
    QVMenuItemExecute(item);
    EXPECT_EQ(gRuns, c.runs);
    EXPECT_EQ(Alerts() - alerts, c.alerts);
    // The bar is refreshed whenever the item ran through its steps.
    EXPECT_EQ(fake.CallsTo("ToolBar.UpdateButtons").size() - updates, c.execute ? 1u : 0u);
  }
  EXPECT_FALSE(QVMenuItemIsEnabled(nullptr));
  EXPECT_FALSE(QVMenuItemIsMarked(item));
  QVMenuItemSetComputeMarkedProc(item, Mark, nullptr);
  EXPECT_TRUE(QVMenuItemIsMarked(item));
  QVMenuItemSetComputeMarkedProc(item, MarkRaise, nullptr);
  EXPECT_FALSE(QVMenuItemIsMarked(item));
}

TEST_F(MenuItems, AMenuKeepsItsItemsAliveAndSubmenusFollowTheirItems) {
  QVMenu menu = AddMenu("M");
  QVMenuItem item = QVMenuItemNew("I", "I", nullptr, 0, 0, 0, nullptr, nullptr);
  QVMenuAddMenuItem(menu, item, -2);
  QVMenuItemRelease(item);
  // The menu's reference keeps it.
  EXPECT_EQ(QVMenuItemGetParentMenu(item), menu);
  EXPECT_EQ(QVMenuItemCountLive(), liveBefore + 1);
  QVMenuItemSetHelpText(item, "help");
  EXPECT_STREQ(QVMenuItemGetHelpText(item), "help");
  QVMenuItemSetHelpText(item, nullptr);
  EXPECT_EQ(QVMenuItemGetHelpText(item), nullptr);

  // Removal of an item held elsewhere only unlinks it.
  QVMenuItemAcquire(item);
  // The menu's reference goes, and the one acquired above keeps the item alive until it is
  // released. Only then is the platform's item destroyed too.
  QVMenuItemRemove(item);
  EXPECT_EQ(QVMenuItemGetParentMenu(item), nullptr);
  EXPECT_EQ(QVMenuGetNumMenuItems(menu), 0);
  EXPECT_EQ(QVMenuItemCountLive(), liveBefore + 1);
  QVMenuItemRelease(item);
  EXPECT_EQ(QVMenuItemCountLive(), liveBefore);
  EXPECT_EQ(fake.CallsTo("Menu.DestroyMenuItem").size(), 1u);

  // An item held past the bar's end outlives it.
  QVMenuItem kept = AddItem(menu, "Kept");
  QVMenuItemAcquire(kept);
  QVMenubarDestroy(bar);
  // TearDown destroys whatever bar is here, so the destroyed one has to be replaced.
  bar = QVMenubarNew();
  EXPECT_EQ(QVMenuItemCountLive(), liveBefore + 1);
  EXPECT_EQ(Title(kept), "Kept");
  // Has to come before the end of the test, or the live count in TearDown would be one too high.
  QVMenuItemRelease(kept);
}

TEST_F(MenuItems, TheDrawingHoldNeverGoesBelowZero) {
  QVSuspendDrawing();
  QVSuspendDrawing();
  QVResumeDrawing(nullptr);
  EXPECT_EQ(QVGetDrawingHoldCount(), 1);
  QVResumeDrawing(nullptr);
  // One resume more than there were suspends. If it took the count to -1, the next suspend would
  // only reach 0 and drawing would not be held.
  QVResumeDrawing(nullptr);
  EXPECT_EQ(QVGetDrawingHoldCount(), 0);
  QVSuspendDrawing();
  EXPECT_EQ(QVGetDrawingHoldCount(), 1);
  QVResumeDrawing(nullptr);
}

}  // namespace
