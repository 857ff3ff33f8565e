// Menus: the title syntax, items and positions, searches, menus built from
// tables and the Window menu.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_priv.h"
#include "doc_priv.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qv_app.h"
#include "qv_menu.h"
#include "qv_prefs.h"
#include "menu_test_util.h"
#include "viewer_test_util.h"

namespace {

using namespace qvtest;

// Checks title parsing, item placement, searches, table-built menus and the Window menu against
// fake menu items. The fixture registers kItemProcs with the menu code, so each item a test makes
// becomes a record in Items() whose count, parent and callbacks can be read directly. Tests drive
// the menus through the QVMenu and QVApp calls and compare Titles() with the expected order.
// Several end by releasing what they acquired and checking that every count is zero, so a lookup
// that returns a reference must be paired with a release.
class Menus : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    fake.Install();
    ResetMenuFake();
    QVMenuSetItemProcs(&kItemProcs);
  }
  void TearDown() override {
    // This runs before ResetMenuFake, which frees the item records that Window menu handles point
    // to. It also runs after tests that never set up a Window menu.
    QVAppTeardownWindowMenu();
    ViewerTest::TearDown();
    ResetMenuFake();
  }
  // The caller owns the one reference the new item starts with. The item has no name, submenu or
  // shortcut.
  static QVMenuItem NewItem(const char *title) {
    return kItemProcs.New(title, nullptr, nullptr, 1, 0, 0, nullptr, nullptr);
  }
};

TEST(MenuTitles, SplitIntoTitleModifiersAndKey) {
  struct Case {
    const char *string;
    const char *title;
    QSInt16 mods;
    QSInt16 key;
  };
  // The modifiers add up: c gives 8 and s gives 1, so "s,c" gives 9. Unknown letters add nothing
  // but do not spoil the key. A key written in digits is read as decimal, so 0107 is 107 and not a
  // character.
  const Case cases[] = {
      {"&Open...|c-O", "&Open...", 8, 'O'},
      {"Zoom &In|s,c-0107", "Zoom &In", 9, 107},
      {"Full &Screen|m,o-L", "Full &Screen", 8, 'L'},
      {"&Close", "&Close", 0, 0},
      {"Broken|cs", "Broken", 0, 0},  // "|" without "-": no key
      {"Letters|x,y-P", "Letters", 0, 'P'},
      {"|c-", "", 8, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.string);
    char title[64];
    // Starting from -1 shows that the parser writes 0 when there is no key or modifier, rather
    // than leaving the outputs alone.
    QSInt16 key = -1, mods = -1;
    QVMenuParseTitle(c.string, title, sizeof title, &key, &mods);
    EXPECT_STREQ(title, c.title);
    EXPECT_EQ(mods, c.mods);
    EXPECT_EQ(key, c.key);
  }
  // Four bytes hold three characters and the terminator. The key and modifier outputs may be null.
  char small[4];
  QVMenuParseTitle("Properties|c-P", small, sizeof small, nullptr, nullptr);
  EXPECT_STREQ(small, "Pro");
}

TEST(MenuTitles, DoubleByteCharactersStayWhole) {
  PDStartup();
  static unsigned char lead[256] = {};
  // Marking 0x81 as a lead byte makes the parser take the byte after it as part of the same
  // character.
  lead[0x81] = 1;
  PDSetHostCodePage(932, lead);
  // The second byte of the character is "|": it is not the separator.
  const char string[] = "\x81|X|c-Q";
  char title[16];
  QSInt16 key = 0, mods = 0;
  QVMenuParseTitle(string, title, sizeof title, &key, &mods);
  EXPECT_STREQ(title, "\x81|X");
  EXPECT_EQ(key, 'Q');
  char cut[3];  // room for one character: the pair is not split
  // The whole title needs four bytes with its terminator. Filling all three would leave a lone
  // lead byte at the end, so the cut falls back to "A".
  QVMenuParseTitle("A\x81|B", cut, sizeof cut, nullptr, nullptr);
  EXPECT_STREQ(cut, "A");
  PDShutdown();
}

TEST(MenuTitles, StrippingMnemonicsKeepsDoubledAmpersands) {
  // The array is writable because the text is changed in place. A single ampersand goes, a doubled
  // one becomes one, and one at the very end goes too.
  char text[] = "&Save && Close&";
  QVMenuTitleStripMnemonics(text);
  EXPECT_STREQ(text, "Save & Close");
}

TEST_F(Menus, ItemsGoWhereThePositionSays) {
  QVMenu menu = QVMenuNew("File", "File", nullptr);
  EXPECT_EQ(QVMenuGetName(menu), QSAtomFromString("File"));
  QVMenuItem a = NewItem("a"), b = NewItem("b"), c = NewItem("c"), d = NewItem("d");
  // The order grows as a, then b a, then b a c, and d at index 1 gives b d a c.
  QVMenuAddMenuItem(menu, a, -2);
  QVMenuAddMenuItem(menu, b, -5);  // front
  QVMenuAddMenuItem(menu, c, 99);  // past the end: appended
  QVMenuAddMenuItem(menu, d, 1);
  EXPECT_EQ(Titles(menu), (std::vector<std::string>{"b", "d", "a", "c"}));
  EXPECT_EQ(fake.CallsTo("Menu.InsertMenuItem").size(), 4u);
  // An item that sits in another menu is not added.
  QVMenu other = QVMenuNew(nullptr, nullptr, nullptr);
  QVMenuAddMenuItem(other, a, 0);
  EXPECT_EQ(QVMenuGetNumMenuItems(other), 0);
  // Removal returns the index the item had, and -1 once it is no longer there. With d gone, c
  // moves from 3 to 2.
  EXPECT_EQ(QVMenuRemoveMenuItem(menu, d), 1);
  EXPECT_EQ(QVMenuRemoveMenuItem(menu, d), -1);
  EXPECT_EQ(QVMenuGetMenuItemIndex(menu, c), 2);
  char title[3];
  // The result is the number of characters copied, 2 in a three-byte buffer. With a null buffer it
  // is the full length, 4 for "File".
  EXPECT_EQ(QVMenuGetTitle(menu, title, sizeof title), 2);
  EXPECT_STREQ(title, "Fi");
  EXPECT_EQ(QVMenuGetTitle(menu, nullptr, 0), 4);
  for (QVMenuItem item : {a, b, c, d}) kItemProcs.Release(item);
  QVMenuRelease(other);
  QVMenuRelease(menu);
  // Records stay in Items() after their last release, so their counts can still be read here.
  for (auto &item : Items()) EXPECT_EQ(item->refs, 0) << item->title;
  EXPECT_EQ(fake.CallsTo("Menu.DestroyMenu").size(), 2u);
}

TEST_F(Menus, AFailedPlatformInsertTakesTheItemOutAgain) {
  QVMenu menu = QVMenuNew("Edit", nullptr, nullptr);
  QVMenuItem a = NewItem("a");
  fake.menu.InsertMenuItem = [](QVMenu, QSInt32) { QSRaise(QSErrFailed); };
  // The error must reach the caller with the insert undone: no item in the menu, no parent left on
  // it, and only the test's own reference. A parent left behind would keep the item out of other
  // menus.
  EXPECT_EQ(QSTry([&] { QVMenuAddMenuItem(menu, a, -2); }), QSErrFailed);
  EXPECT_EQ(QVMenuGetNumMenuItems(menu), 0);
  EXPECT_EQ(I(a)->parent, nullptr);
  EXPECT_EQ(I(a)->refs, 1);
  kItemProcs.Release(a);
  QVMenuRelease(menu);
}

TEST_F(Menus, SearchesGoDepthFirstAndASubmenuIsNotRemoved) {
  QVMenu top = QVMenuNew("Top", "Top", nullptr);
  QVMenu sub = QVMenuNew("Sub", "Sub", nullptr);
  QVMenuItem inner = NewItem("inner");
  QVMenuAddMenuItem(sub, inner, -2);
  // The new item takes its own reference to sub and becomes its parent item, so the test still has
  // to release sub itself.
  QVMenuItem holder = kItemProcs.New("holder", nullptr, sub, 1, 0, 0, nullptr, nullptr);
  QVMenuItem after = NewItem("after");
  QVMenuAddMenuItem(top, holder, -2);
  QVMenuAddMenuItem(top, after, -2);
  auto byTitle = [](QVMenuItem item, void *data) -> QSBool { return I(item)->title == (const char *)data; };
  QVMenuItem found = QVMenuFindItemByPredicate(top, byTitle, (void *)"inner");
  EXPECT_EQ(found, inner);
  kItemProcs.Release(found);
  auto named = [](QVMenu menu, void *data) -> QSBool {
    if (QVMenuGetName(menu) == QSAtomFromString("Top")) QSRaise(QSErrFailed);  // counts as no
    return QVMenuGetName(menu) == QSAtomFromString((const char *)data);
  };
  // The predicate raises on Top, the first menu tried, so finding Sub shows that the search
  // carries on past an error.
  QVMenu subFound = QVMenuFindMenuByPredicate(top, named, (void *)"Sub");
  EXPECT_EQ(subFound, sub);
  QVMenuRelease(subFound);
  QVMenu parent = QVMenuFindParentOfItem(top, inner);
  EXPECT_EQ(parent, sub);
  QVMenuRelease(parent);
  EXPECT_EQ(QVMenuGetParentMenuItem(sub), holder);
  // This menu hangs from an item rather than from the bar, so the call leaves the link to holder
  // in place.
  QVMenuRemove(sub);
  EXPECT_EQ(QVMenuGetParentMenuItem(sub), holder);
  for (QVMenuItem item : {inner, holder, after}) kItemProcs.Release(item);
  QVMenuRelease(sub);
  QVMenuRelease(top);
  for (auto &item : Items()) EXPECT_EQ(item->refs, 0) << item->title;
}

void QSCALL Noop(void *) {}

TEST_F(Menus, TablesBuildMenusSubmenusAndSeparators) {
  // The keys are the numbers in the rows' third column for titles and fourth column for help
  // texts.
  fake.uiStrings[200] = "&View";
  fake.uiStrings[201] = "&Zoom In|s,c-0107";
  fake.uiStrings[202] = "&Pages";
  fake.uiStrings[203] = "&First|c-F";
  fake.uiStrings[204] = "Go to the first page";
  // Rows nest like brackets: the first end row closes Pages, the second closes View, and the last
  // row ends the table.
  const QVMenuTableRow table[] = {
      {QVMenuRowMenu, "View", 200, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
      {QVMenuRowItem, "ZoomIn", 201, 0, Noop, (void *)1, nullptr, nullptr, nullptr, nullptr, 1},
      {QVMenuRowSeparator, "sep", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
      {QVMenuRowSubmenu, "Pages", 202, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
      {QVMenuRowItem, "First", 203, 204, Noop, (void *)2, nullptr, nullptr, nullptr, nullptr, 0},
      {QVMenuRowEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
      {QVMenuRowEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
      {QVMenuRowTableEnd, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
  };
  int view = 0;
  // The non-null data pointer replaces the one in the rows, so ZoomIn executes with &view instead
  // of 1.
  QVMenu menu = QVMenuNewFromTable(table, &view);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Titles(menu), (std::vector<std::string>{"&Zoom In", "-", "&Pages"}));
  QVMenuItem zoom = QVMenuAcquireMenuItemByIndex(menu, 0);
  EXPECT_EQ(I(zoom)->key, 0);  // pop-up items get no shortcut
  EXPECT_EQ(I(zoom)->executeData, &view);
  EXPECT_EQ(I(zoom)->flags, 1u);
  kItemProcs.Release(zoom);
  QVMenuItem pages = QVMenuAcquireMenuItemByIndex(menu, 2);
  QVMenu sub = kItemProcs.AcquireSubmenu(pages);
  EXPECT_EQ(Titles(sub), (std::vector<std::string>{"&First"}));
  QVMenuItem first = QVMenuAcquireMenuItemByIndex(sub, 0);
  EXPECT_EQ(I(first)->help, "Go to the first page");
  kItemProcs.Release(first);
  QVMenuRelease(sub);
  kItemProcs.Release(pages);
  QVMenuRelease(menu);
  for (auto &item : Items()) EXPECT_EQ(item->refs, 0) << item->title;
  // Starting one row later puts an item row first. Without a menu row to open it, no menu is
  // built.
  EXPECT_EQ(QVMenuNewFromTable(table + 1, nullptr), nullptr);

  // In the menu bar items keep their shortcuts.
  QVMenubarAddMenusFromTable(nullptr, table);
  // The check must stop the test on failure, because the next line indexes the list.
  ASSERT_EQ(BarMenus().size(), 1u);
  zoom = QVMenuAcquireMenuItemByIndex(BarMenus()[0], 0);
  EXPECT_EQ(I(zoom)->key, 107);
  EXPECT_EQ(I(zoom)->mods, 9);
  EXPECT_EQ(I(zoom)->executeData, (void *)1);
  kItemProcs.Release(zoom);
}

TEST(WindowMenuTitles, NumberTheSlotsWithTheMnemonicOnTheLastDigit) {
  struct Case {
    QSInt32 slot;
    const char *title;
  };
  // Slots count from 0 and titles from 1, so slot 9 shows as 10 with the mnemonic before its 0.
  // Slot -1 gives the bare title.
  const Case cases[] = {{0, "&1 a.pdf"}, {8, "&9 a.pdf"}, {9, "1&0 a.pdf"}, {11, "1&2 a.pdf"}, {-1, "a.pdf"}};
  for (const Case &c : cases) {
    char text[64];
    QVAppWindowMenuTitle(c.slot, "a.pdf", text, sizeof text);
    EXPECT_STREQ(text, c.title);
  }
  std::string longTitle(300, 'x');
  char text[300];
  QVAppWindowMenuTitle(0, longTitle.c_str(), text, sizeof text);
  // The title stops at 254 characters even though the buffer has room for 299.
  EXPECT_EQ(strlen(text), 254u);
}

TEST_F(Menus, TheWindowMenuListsTheFirstTenDocuments) {
  QVAppLoadPreferences();
  QVMenu window = QVMenuNew("&Window", "Window", nullptr);
  // The list takes over the test's reference without adding one, which matters for the cleanup at
  // the end.
  BarMenus().push_back(window);
  QVMenuItem cascade = NewItem("Cascade");
  QVMenuAddMenuItem(window, cascade, -2);
  QVAppSetupWindowMenu(nullptr, (QSInt32)QVAppGetPreference(qvpMaxOpenDocuments));
  // Eleven documents are one more than the menu lists, so the last one gets no item.
  std::vector<QVDocRec> docs(11);
  std::vector<QVMenuItem> items;
  int pd = 0;
  for (size_t i = 0; i < docs.size(); ++i) {
    docs[i].defaultKind = 1;
    docs[i].pdDoc = reinterpret_cast<PDDoc>(&pd);
    QVAppAddDoc(&docs[i]);
    items.push_back(QVAppAddDocToWindowMenu(&docs[i], ("d" + std::to_string(i)).c_str()));
  }
  EXPECT_EQ(items[10], nullptr);
  std::vector<std::string> titles = Titles(window);
  // Twelve is Cascade, the separator and ten documents.
  ASSERT_EQ(titles.size(), 12u);
  EXPECT_EQ(titles[1], "-");
  EXPECT_EQ(titles[2], "&1 d0");
  EXPECT_EQ(titles[11], "1&0 d9");
  // The marked item is the active document's.
  QVAppSetFrontDoc(&docs[3]);
  // Cascade and the separator take indexes 0 and 1, so the document in slot 3 is at 5.
  EXPECT_EQ(QVMenuGetFirstMarkedIndex(window), 5);
  // A freed slot is taken by the next document, after the earlier slot.
  QVAppRemoveDocFromWindowMenu(items[0]);
  QVAppRemoveDocFromWindowMenu(items[1]);
  // Slots 0 and 1 are both free, and the lower one is taken. The document d2 keeps its number 3
  // although it now stands at index 3, right behind d10.
  QVMenuItem again = QVAppAddDocToWindowMenu(&docs[10], "d10");
  titles = Titles(window);
  EXPECT_EQ(titles[1], "-");
  EXPECT_EQ(titles[2], "&1 d10");
  EXPECT_EQ(titles[3], "&3 d2");
  QVAppUpdateWindowMenuTitle(again, "renamed");
  EXPECT_EQ(I(again)->title, "&1 renamed");
  // When the last document goes, the separator goes with it.
  for (QVDocRec &d : docs) QVAppRemoveDoc(&d);
  // Both original items were removed above, so the new item replaces the first and the second is
  // skipped. The last entry was null from the start.
  items[0] = again;
  items[1] = nullptr;
  for (QVMenuItem item : items)
    if (item) QVAppRemoveDocFromWindowMenu(item);
  EXPECT_EQ(Titles(window), (std::vector<std::string>{"Cascade"}));
  kItemProcs.Release(cascade);
  QVAppTeardownWindowMenu();
  QVMenuRelease(window);
  // The reference was released just above, so the list is emptied before ResetMenuFake could
  // release the menu again.
  BarMenus().clear();
  for (auto &item : Items()) EXPECT_EQ(item->refs, 0) << item->title;
}

}  // namespace
