// The plug-in's place in the viewer: its batch item where the viewer's own
// menu services find it, the fonts it keeps from init to unload, and
// the callables it gives back at unload.
#include <algorithm>
#include <string>
#include <vector>

#include "qv_menu.h"
#include "qv_viewer_slots.h"
#include "sd_host.h"
#include "sd_plat.h"
#include "sd_test_host.h"

namespace sdtest {
namespace {

template <class F>
F View(QSInt32 sel) {
  return reinterpret_cast<F>(gSDView[sel]);
}

std::string NameOf(QVMenuItem item) {
  return QSAtomGetString(View<QSAtom(QSCALL *)(QVMenuItem)>(QVMenuItemGetNameSEL)(item));
}
std::string TitleOf(QVMenuItem item) {
  char title[256] = "";
  View<QSInt32(QSCALL *)(QVMenuItem, char *, QSInt32)>(QVMenuItemGetTitleSEL)(item, title, sizeof title);
  return title;
}
// The names of the menu's items in order.
std::vector<std::string> Names(QVMenu menu) {
  std::vector<std::string> names;
  const QSInt32 n = View<QSInt32(QSCALL *)(QVMenu)>(QVMenuGetNumMenuItemsSEL)(menu);
  for (QSInt32 i = 0; i < n; ++i) {
    QVMenuItem item = View<QVMenuItem(QSCALL *)(QVMenu, QSInt32)>(QVMenuAcquireMenuItemByIndexSEL)(menu, i);
    names.push_back(item ? NameOf(item) : "");
    if (item) View<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL)(item);
  }
  return names;
}

// Read through the viewer's menu services over the program's own menu
// table: "Batch Optimi&ze..." right after Save As in the File menu. (The
// about item is opened from its menu in the program's own test: this host
// joins plug-ins after the viewer has pruned the empty extensions menus.)
TEST_F(SlimDocTest, BatchItemSitsRightAfterSaveAs) {
  host.Stop();
  host.withMenus = true;
  ASSERT_TRUE(host.Start({{"slimdoc32.qpi", SlimDocPlugInMain}}));
  ASSERT_TRUE(host.failures.empty());
  QVMenubar bar = View<QVMenubar(QSCALL *)()>(QVAppGetMenubarSEL)();
  ASSERT_NE(bar, nullptr);
  auto byName = View<QVMenuItem(QSCALL *)(QVMenubar, const char *)>(QVMenubarAcquireMenuItemByNameSEL);
  auto release = View<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL);
  auto parentOf = View<QVMenu(QSCALL *)(QVMenuItem)>(QVMenuItemGetParentMenuSEL);

  QVMenuItem saveAs = byName(bar, "SaveAs");
  QVMenuItem batch = byName(bar, "Optimizer:SaveAsOpt");
  ASSERT_NE(saveAs, nullptr);
  ASSERT_NE(batch, nullptr);
  QVMenu file = parentOf(saveAs);
  EXPECT_EQ(parentOf(batch), file);
  const std::vector<std::string> names = Names(file);
  const auto at = std::find(names.begin(), names.end(), "SaveAs");
  ASSERT_NE(at, names.end());
  ASSERT_NE(at + 1, names.end());
  EXPECT_EQ(*(at + 1), "Optimizer:SaveAsOpt");
  EXPECT_EQ(TitleOf(batch), "Batch Optimi&ze...");
  release(batch);
  release(saveAs);
}

// What unload gives back through "Core", recorded.
std::vector<void *> gDestroyed;
void QSCALL RecordDestroy(void *callable) { gDestroyed.push_back(callable); }

// The fonts exist from init to unload; unload gives back the about
// command's callable and the one always-true test both items share.
TEST_F(SlimDocTest, FontsLastUntilUnloadWhichGivesBackTheAboutAndEnabledCallables) {
  EXPECT_TRUE(SDFontsMade());
  HFT core = QSPlugInCore;
  std::vector<HFTEntry> copy(core, core + QSCoreExtDestroyCallbackSel + 1);
  copy[QSCoreCallbackDestroySel] = reinterpret_cast<HFTEntry>(RecordDestroy);
  gDestroyed.clear();
  QSPlugInCore = copy.data();
  host.Stop();
  QSPlugInCore = core;
  EXPECT_FALSE(SDFontsMade());
  ASSERT_EQ(gDestroyed.size(), 2u);
  EXPECT_NE(gDestroyed[0], nullptr);
  EXPECT_NE(gDestroyed[1], nullptr);
  EXPECT_NE(gDestroyed[0], gDestroyed[1]);
  ASSERT_TRUE(host.Start({{"slimdoc32.qpi", SlimDocPlugInMain}}));
}

}  // namespace
}  // namespace sdtest
