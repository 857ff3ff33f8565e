// The kit's entry: the first stage against hosts serving different tables,
// the real host joining a kit plug-in, and the language blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin_kit.h"
#include "qs_plugin_host.h"
#include "qv_menu.h"
#include "qv_viewer_slots.h"

namespace {

// A "Core" table whose FindByName serves what `served` says.
std::vector<std::string> gAtoms;
// For a table name, the versions FakeFind hands out. A name left out is refused at whatever
// version is asked.
std::map<std::string, std::set<QSUns32>> gServed;
// Names in the order they were asked for, refused requests included, so a test can tell both where
// the handshake stopped and how often it tried.
std::vector<std::string> gAsked;
// Its address is the non-null handle returned for a served table.
int gTableBytes[8];

// An atom is the index of its text in gAtoms. The list is not cleared between cases, so atoms
// handed out earlier stay valid; the same text asked for twice gets two atoms, which does no harm
// because FakeFind goes back to the text.
QSAtom QSCALL FakeAtom(const char *text) {
  gAtoms.push_back(text);
  return static_cast<QSAtom>(gAtoms.size() - 1);
}
// gAtoms.at throws on an atom FakeAtom did not make. The request is recorded before the version is
// looked up, so a refusal still counts as a request.
HFT QSCALL FakeFind(QSAtom atom, QSUns32 version) {
  const std::string &name = gAtoms.at(atom);
  gAsked.push_back(name);
  auto it = gServed.find(name);
  return it != gServed.end() && it->second.count(version) ? reinterpret_cast<HFT>(gTableBytes) : nullptr;
}
// Hands the procedure back unwrapped, so a pointer the kit registers can be compared or called
// directly by the test.
void *QSCALL FakeCallback(QSExtension, void *proc) { return proc; }

// Names the plug-in through the core table, so QSPlugInCore must be set by the time it runs. It
// accepts stage version 0x20000 alone.
QSBool QSCALL SecondStage(QSUns32 version, QSExtHandshakeDataRec *data) {
  if (version != 0x20000u || !data) return 0;
  data->extensionName = QSTableCall(QSPlugInCore, QSCoreAtomFromStringSel, QSCoreAtomFromStringProc)("KitTest");
  return 1;
}
// 25 is the string id where the block of translations begins: in the language test "FRA" sits at
// 25 and gives base 25.
const PlugInKitValues kValues = {25, SecondStage};

// One host and the expected outcome. modelVersion is what gPlugInModelVersion must hold
// afterwards, also where the handshake is refused: a refusal over Win or QuilView comes after the
// PDModel version has been settled.
struct HandshakeCase {
  const char *what;
  std::map<std::string, std::set<QSUns32>> served;
  QSUns32 version;
  QSBool accepted;
  QSUns32 modelVersion;
};

// PDModel may fall back to an older version: served at 0x20000 alone it is still accepted, with
// 0x20000 recorded. Win may not: served at 0x20001 alone it makes the handshake fail.
TEST(PlugInKitEntry, FirstStageTakesTheNewestTableAndRefusesWhatIsMissing) {
  const std::set<QSUns32> all = {0x20000u, 0x20001u, 0x20002u};
  const HandshakeCase cases[] = {
      {"every table at 0x20002",
       {{"QuilSupport", all}, {"Lym", all}, {"PDModel", all}, {"QuilView", all}, {"Win", all}},
       0x20000u,
       1,
       0x20002u},
      {"PDModel at 0x20000 only",
       {{"QuilSupport", all}, {"Lym", all}, {"PDModel", {0x20000u}}, {"QuilView", all}, {"Win", all}},
       0x20000u,
       1,
       0x20000u},
      {"Win at 0x20001 only",
       {{"QuilSupport", all}, {"Lym", all}, {"PDModel", all}, {"QuilView", all}, {"Win", {0x20001u}}},
       0x20000u,
       0,
       0x20002u},
      {"no QuilView", {{"QuilSupport", all}, {"Lym", all}, {"PDModel", all}, {"Win", all}}, 0x20000u, 0, 0x20002u},
      {"stage version 0x20001",
       {{"QuilSupport", all}, {"Lym", all}, {"PDModel", all}, {"QuilView", all}, {"Win", all}},
       0x20001u,
       0,
       0},
  };
  // Just the three core slots below are filled. A call through another slot would go to a null
  // pointer, so a handshake that needs more core procedures must have them added here.
  void *core[16] = {};
  core[QSCoreAtomFromStringSel] = reinterpret_cast<void *>(FakeAtom);
  core[QSCoreFindByNameSel] = reinterpret_cast<void *>(FakeFind);
  core[QSCoreExtCreateCallbackSel] = reinterpret_cast<void *>(FakeCallback);
  PlugInKitSetValues(&kValues);
  for (const HandshakeCase &c : cases) {
    SCOPED_TRACE(c.what);
    gServed = c.served;
    // Cleared per case, because the counts below must cover the requests of this handshake alone.
    gAsked.clear();
    QSExtHandshakeRec rec = {0x20000u, nullptr, reinterpret_cast<HFT>(core), nullptr};
    EXPECT_EQ(PlugInHandshake(c.version, &rec), c.accepted);
    EXPECT_EQ(rec.secondStage != nullptr, c.accepted != 0);
    // The last case is refused for its stage version, and its modelVersion of 0 is not compared.
    // The checks below apply to stage version 0x20000.
    if (c.version != 0x20000u) continue;
    EXPECT_EQ(gPlugInModelVersion, c.modelVersion);
    if (!c.served.count("QuilView")) {
      // Nothing after the missing table is asked for.
      EXPECT_EQ(std::count(gAsked.begin(), gAsked.end(), "Win"), 0);
    }
    // Refused although QuilView is there, which leaves the Win case. A count of 1 shows that no
    // second, older version was tried after 0x20002 failed.
    if (!c.accepted && c.served.count("QuilView")) {
      EXPECT_EQ(std::count(gAsked.begin(), gAsked.end(), "Win"), 1) << "Win is asked for at 0x20002 only";
    }
  }
  // The handshake left the global pointing at the local core array, which ends with this test.
  QSPlugInCore = nullptr;
}

// The answer is the lower of the host's version and 0x20000: a host at 0x30000 gets 0x20000, one
// at 0x10000 gets 0x10000. The older host is still answered with 1.
TEST(PlugInKitEntry, MainAnswersAtMostItsOwnVersion) {
  for (QSUns32 host : {0x30000u, 0x20000u, 0x10000u}) {
    QSUns32 version = 0;
    QSExtHandshakeProc proc = nullptr;
    int window = 0, module = 0;
    QSPlugInAppData data = {&window, &module};
    EXPECT_EQ(PlugInKitMain(host, &version, &proc, &data), 1);
    EXPECT_EQ(version, host < 0x20000u ? host : 0x20000u);
    EXPECT_EQ(proc, PlugInHandshake);
    EXPECT_EQ(gPlugInMainWindow, &window);
    EXPECT_EQ(gPlugInModule, &module);
  }
  // Both globals hold addresses of variables local to the loop body, so they are reset before a
  // later test can follow them.
  gPlugInMainWindow = gPlugInModule = nullptr;
}

// Runs the same entry without the fake tables: the host loads PlugInKitMain under a file name and
// serves its own tables. The checks on gPlugInWinVersion and gPlugInView show that the kit took up
// those tables.
TEST(PlugInKitEntry, TheRealHostJoinsAKitPlugIn) {
  PlugInKitSetValues(&kValues);
  qstest::PlugInHost host;
  ASSERT_TRUE(host.Start({{"kittest.qpi", PlugInKitMain}}));
  EXPECT_TRUE(host.failures.empty());
  EXPECT_TRUE(host.Running("kittest.qpi"));
  EXPECT_EQ(gPlugInWinVersion, 0x20002u);
  EXPECT_NE(gPlugInView, nullptr);
  host.Stop();
  // Reset after Stop, so that the host can still use the plug-in while it shuts down.
  QSPlugInCore = nullptr;
}

// The scan plug-in's string table: the English block and the codes of the
// other languages at 25 to 30; dialog 2003 is the only translation.
std::map<QSInt32, std::string> gStrings;
// A missing id returns false and leaves the buffer as it was. strncpy does not end a text that
// fills the buffer, so the last byte is set to zero by hand; size must be at least 1.
bool FakeString(void *, QSInt32 id, char *buffer, QSInt32 size) {
  auto it = gStrings.find(id);
  if (it == gStrings.end()) return false;
  std::strncpy(buffer, it->second.c_str(), static_cast<size_t>(size) - 1);
  buffer[size - 1] = 0;
  return true;
}
// Dialog 1003 and its counterpart 2003 exist, and 999 does not, so the test covers both a
// translated id and one that has to come back unchanged.
bool FakeDialog(void *, QSInt32 id) { return id == 2003 || id == 1003; }
const char *gViewerLanguage = "ENU";
void FakeGetLanguage(char *buffer, QSInt32 size) {
  std::strncpy(buffer, gViewerLanguage, static_cast<size_t>(size) - 1);
  buffer[size - 1] = 0;
}

// With base 25, string 7 is looked up as 7 + 25 = 32, "Sept". String 10 would be 35, which the
// table lacks, so the text at 10 itself is returned.
TEST(PlugInKitLanguage, BlockFromTheViewerLanguage) {
  gStrings = {{0, "ENU"}, {1, "Scan"}, {7, "Seven"}, {10, "Ten"}, {25, "FRA"}, {26, "DEU"}, {27, "ITA"}, {32, "Sept"}};
  PlugInKitSystem sys = PlugInKitDefaultSystem();
  sys.loadString = FakeString;
  sys.hasDialog = FakeDialog;
  PlugInKitSetSystem(&sys);
  PlugInKitSetValues(&kValues);
  // Sized for the full slot numbering, but just the language slot is filled, so the code under
  // test must not call another viewer procedure.
  void *view[QVViewerSlotCount + 1] = {};
  view[QVAppGetLanguageSEL] = reinterpret_cast<void *>(FakeGetLanguage);
  gPlugInView = reinterpret_cast<HFT>(view);
  struct {
    // The code must match in case, as "fra" gives 0. Being listed is not enough either: "DEU"
    // stands at 26 and still gives 0. An unknown or empty code falls back to 0.
    const char *code;
    QSUns16 base;
  } const cases[] = {{"FRA", 25}, {"ENU", 0}, {"fra", 0}, {"DEU", 0}, {"XYZ", 0}, {"", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    gViewerLanguage = c.code;
    // The base is kept after its first use, so without this the second case would still see the
    // base of the first.
    PlugInKitForgetLanguage();
    EXPECT_EQ(PlugInGetLanguageBase(), c.base);
    // The translated dialog is 1000 above the English one, and is expected for base 25 alone.
    EXPECT_EQ(PlugInLocalDialogId(1003), c.base == 25 ? 2003 : 1003);
    EXPECT_EQ(PlugInLocalDialogId(999), 999);
  }
  gViewerLanguage = "FRA";
  PlugInKitForgetLanguage();
  char text[32];
  EXPECT_STREQ(PlugInLoadString(7, text, sizeof text), "Sept");
  EXPECT_STREQ(PlugInLoadString(10, text, sizeof text), "Ten") << "missing translation falls back to English";
  gStrings[-1] = "minus one";
  EXPECT_STREQ(PlugInLoadString(-1, text, sizeof text), "minus one") << "no base below 0";
  // Computed once: a later change of the viewer's language is not seen.
  gViewerLanguage = "ENU";
  EXPECT_EQ(PlugInGetLanguageBase(), 25);
  PlugInKitForgetLanguage();
  // The view table and the system record are locals of this test, so both pointers must be dropped
  // before it returns.
  gPlugInView = nullptr;
  PlugInKitSetSystem(nullptr);
}

}  // namespace

namespace {

// A viewer whose menus are records of calls.
struct FakeMenus {
  bool haveAbout = true;
  // Counts of items and menus handed out and given back. The menu bar is not counted, as
  // FakeGetBar acquires nothing.
  int acquired = 0, released = 0;
  std::vector<std::string> calls;
  // Kept as plain pointers so that one record can hold both procedure types; the test casts back
  // before calling.
  void *executeProc = nullptr, *enabledProc = nullptr;
} gMenus;
// The addresses of these four serve as distinct handles, which lets the fakes check that the right
// object is passed on.
int gBar, gAboutItem, gSubmenu, gNewItem;

QVMenubar QSCALL FakeGetBar() { return reinterpret_cast<QVMenubar>(&gBar); }
// The lookup is recorded before it can fail, so the test sees the name asked for even when no item
// is found. A null result acquires nothing and owes no release.
QVMenuItem QSCALL FakeByName(QVMenubar bar, const char *name) {
  gMenus.calls.push_back(std::string("byName ") + name);
  if (bar != FakeGetBar() || !gMenus.haveAbout || std::strcmp(name, "AboutExtensions") != 0) return nullptr;
  ++gMenus.acquired;
  return reinterpret_cast<QVMenuItem>(&gAboutItem);
}
QVMenu QSCALL FakeSubmenu(QVMenuItem item) {
  EXPECT_EQ(item, reinterpret_cast<QVMenuItem>(&gAboutItem));
  ++gMenus.acquired;
  return reinterpret_cast<QVMenu>(&gSubmenu);
}
// The item must be plain, with no submenu, shortcut key or icon. Creating it counts as acquiring
// it, so the caller owes a release even after the item has been added to a menu.
QVMenuItem QSCALL FakeNew(const char *title, const char *name, QVMenu submenu, QSBool, QSInt16 key, QSInt16, void *icon,
                          QSExtension) {
  gMenus.calls.push_back(std::string("new ") + title + " " + name);
  EXPECT_EQ(submenu, nullptr);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(icon, nullptr);
  ++gMenus.acquired;
  return reinterpret_cast<QVMenuItem>(&gNewItem);
}
void QSCALL FakeSetExecute(QVMenuItem, QVMenuExecuteProc proc, void *) {
  gMenus.executeProc = reinterpret_cast<void *>(proc);
}
void QSCALL FakeSetEnabled(QVMenuItem, QVMenuComputeEnabledProc proc, void *) {
  gMenus.enabledProc = reinterpret_cast<void *>(proc);
}
// Checks that the new item goes into the submenu of the about item, not into the bar.
void QSCALL FakeAdd(QVMenu menu, QVMenuItem item, QSInt32 position) {
  EXPECT_EQ(menu, reinterpret_cast<QVMenu>(&gSubmenu));
  EXPECT_EQ(item, reinterpret_cast<QVMenuItem>(&gNewItem));
  gMenus.calls.push_back("add at " + std::to_string(position));
}
void QSCALL FakeReleaseItem(QVMenuItem) { ++gMenus.released; }
// A release of null is let through uncounted, so it cannot hide a menu that was not given back.
void QSCALL FakeReleaseMenu(QVMenu menu) {
  if (menu) ++gMenus.released;
}
// The frame procedures do nothing. They are present because the kit's code may call through these
// slots, and no fake here raises an exception.
void QSCALL FakePush(void *, QSRestoreProc) {}
void QSCALL FakePop() {}

// Follows the item from lookup to submenu, creation and insertion, then repeats with the about
// item absent.
TEST(PlugInKitAbout, ItemJoinsTheEndOfTheAboutSubmenu) {
  void *core[16] = {};
  core[QSCoreExtCreateCallbackSel] = reinterpret_cast<void *>(FakeCallback);
  core[QSCorePushExceptionFrameSel] = reinterpret_cast<void *>(FakePush);
  core[QSCorePopExceptionFrameSel] = reinterpret_cast<void *>(FakePop);
  void *view[QVViewerSlotCount + 1] = {};
  view[QVAppGetMenubarSEL] = reinterpret_cast<void *>(FakeGetBar);
  view[QVMenubarAcquireMenuItemByNameSEL] = reinterpret_cast<void *>(FakeByName);
  view[QVMenuItemAcquireSubmenuSEL] = reinterpret_cast<void *>(FakeSubmenu);
  view[QVMenuItemNewSEL] = reinterpret_cast<void *>(FakeNew);
  view[QVMenuItemSetExecuteProcSEL] = reinterpret_cast<void *>(FakeSetExecute);
  view[QVMenuItemSetComputeEnabledProcSEL] = reinterpret_cast<void *>(FakeSetEnabled);
  view[QVMenuAddMenuItemSEL] = reinterpret_cast<void *>(FakeAdd);
  view[QVMenuItemReleaseSEL] = reinterpret_cast<void *>(FakeReleaseItem);
  view[QVMenuReleaseSEL] = reinterpret_cast<void *>(FakeReleaseMenu);
  QSPlugInCore = reinterpret_cast<HFT>(core);
  gPlugInView = reinterpret_cast<HFT>(view);

  gMenus = FakeMenus{};
  EXPECT_TRUE(PlugInAddAboutItem("About Kit Test...", "KitTest:About"));
  EXPECT_EQ(gMenus.calls,
            (std::vector<std::string>{"byName AboutExtensions", "new About Kit Test... KitTest:About", "add at 9999"}));
  // Three were acquired: the about item, its submenu and the new item.
  EXPECT_EQ(gMenus.acquired, gMenus.released) << "every item and menu acquired is released";
  ASSERT_NE(gMenus.enabledProc, nullptr);
  EXPECT_TRUE(reinterpret_cast<QVMenuComputeEnabledProc>(gMenus.enabledProc)(nullptr));
  EXPECT_NE(gMenus.executeProc, nullptr);

  // A fresh record drops the calls and counts of the first pass, so the comparison below sees the
  // second pass alone.
  gMenus = FakeMenus{};
  gMenus.haveAbout = false;
  EXPECT_FALSE(PlugInAddAboutItem("About Kit Test...", "KitTest:About"));
  EXPECT_EQ(gMenus.calls, (std::vector<std::string>{"byName AboutExtensions"})) << "nothing made";
  // Both tables are arrays on this test's stack.
  QSPlugInCore = nullptr;
  gPlugInView = nullptr;
}

}  // namespace
