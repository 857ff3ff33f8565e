// The application's settings and saved positions over a profile in memory,
// the idle timer's rules and the "Win" table's versions and slots.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_hft.h"
#include "qs_startup.h"
#include "shell_idle.h"
#include "shell_settings.h"
#include "shell_win_table.h"
#include "memory_profile.h"

namespace {

using shelltest::MemoryProfile;

TEST(ShellSettings, DefaultsWhenTheFileIsEmpty) {
  MemoryProfile profile;
  ShellSettings s;
  s.Load(profile);
  EXPECT_EQ(s.hideFindDialog, 1);
  EXPECT_EQ(s.closeAllOnOpen, 0);
  EXPECT_EQ(s.maxDoc, 1);
  EXPECT_EQ(s.maxApp, 1);
  EXPECT_EQ(s.customColors[0], 16777215u);
  // -32768 marks a position that was never saved; later tests rely on it to tell an empty slot
  // from a real one.
  EXPECT_EQ(s.slots[4][3], -32768);
  EXPECT_EQ(s.printToFile, 0);
}

TEST(ShellSettings, ColoursAndNumbersReadByTheirRules) {
  MemoryProfile profile;
  // An empty colour counts as missing and gives white, while "0" is a real value and gives black.
  profile["CustomColor0"] = "";
  profile["CustomColor1"] = "0";
  profile["CustomColor2"] = "255";
  // Text that is no number reads as 0, not as the default of 1 that a missing key gets. Digits
  // before other text still count, so "7x" is 7.
  profile["MaxDoc"] = "junk";
  profile["PrintToFile"] = "7x";
  ShellSettings s;
  s.Load(profile);
  EXPECT_EQ(s.customColors[0], 16777215u);
  EXPECT_EQ(s.customColors[1], 0u);
  EXPECT_EQ(s.customColors[2], 255u);
  EXPECT_EQ(s.maxDoc, 0);
  EXPECT_EQ(s.printToFile, 7);
}

TEST(ShellSettings, SavedValuesReadBackTheSame) {
  MemoryProfile profile;
  ShellSettings s;
  s.maxDoc = 0;
  s.maxApp = 0;
  s.printToFile = 1;
  // A different value for each slot, so colours saved under the wrong index are noticed.
  for (int i = 0; i < 16; i++) s.customColors[i] = 0x10203u * static_cast<uint32_t>(i);
  s.Save(profile);
  // Writes to the profile by itself, after Save has run. The negative x is a valid position and
  // must not be mistaken for an empty one.
  s.SaveWindowRect(profile, 2, -5, 6, 700, 500, 1024, 768);
  // A fresh object, so whatever it holds can only have come from the profile.
  ShellSettings back;
  back.Load(profile);
  EXPECT_EQ(back.maxDoc, 0);
  EXPECT_EQ(back.maxApp, 0);
  EXPECT_EQ(back.printToFile, 1);
  for (int i = 0; i < 16; i++) EXPECT_EQ(back.customColors[i], s.customColors[i]) << i;
  int32_t x, y, w, h;
  ASSERT_TRUE(back.GetSavedWindowRect(profile, 2, 1024, 768, &x, &y, &w, &h));
  EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{-5, 6, 700, 500}));
  // Settings the shell only reads are not written.
  EXPECT_EQ(profile.keys.count("OrvaneViewer/HideFindDialog"), 0u);
}

TEST(ShellSettings, ANewResolutionForgetsEveryOtherPosition) {
  MemoryProfile profile;
  ShellSettings s;
  s.SaveWindowRect(profile, 0, 1, 2, 3, 4, 1024, 768);
  s.SaveWindowRect(profile, 1, 5, 6, 7, 8, 1024, 768);
  // Each output may be null, which lets a caller ask only whether a position exists.
  EXPECT_TRUE(s.GetSavedWindowRect(profile, 1, 1024, 768, nullptr, nullptr, nullptr, nullptr));
  // Positions belong to the resolution they were saved under; a different height alone is enough
  // to hide them.
  EXPECT_FALSE(s.GetSavedWindowRect(profile, 1, 1024, 600, nullptr, nullptr, nullptr, nullptr));
  // Saving under 1024 by 600 first empties every slot, in the profile too, and then stores this
  // one. Otherwise the positions made for 768 lines would come back as if they fitted the new
  // screen.
  s.SaveWindowRect(profile, 3, 9, 9, 9, 9, 1024, 600);
  EXPECT_EQ(profile["xRes"], "1024");
  EXPECT_EQ(profile["yRes"], "600");
  EXPECT_EQ(profile["DialogH0"], "-32768");
  EXPECT_EQ(profile["DialogX1"], "-32768");
  EXPECT_EQ(profile["DialogW3"], "9");
  // Loading again shows that the old positions are gone from the profile and not just from the
  // first object.
  ShellSettings back;
  back.Load(profile);
  EXPECT_FALSE(back.GetSavedWindowRect(profile, 0, 1024, 600, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(back.GetSavedWindowRect(profile, 3, 1024, 600, nullptr, nullptr, nullptr, nullptr));
}

TEST(ShellSettings, AnEmptyHeightIsNeverRestored) {
  MemoryProfile profile;
  profile["xRes"] = "800";
  profile["yRes"] = "600";
  profile["DialogX0"] = "10";
  profile["DialogY0"] = "10";
  profile["DialogW0"] = "10";
  // The other three values are good, so the marker in the height alone must be enough to refuse
  // the slot. Slot 5 has no keys at all and is refused too.
  profile["DialogH0"] = "-32768";
  ShellSettings s;
  s.Load(profile);
  EXPECT_FALSE(s.GetSavedWindowRect(profile, 0, 800, 600, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(s.GetSavedWindowRect(profile, 5, 800, 600, nullptr, nullptr, nullptr, nullptr));
  // Resolutions compare as 16-bit values.
  profile["DialogH0"] = "20";
  // Values are taken from the profile when loading, so the changed height needs a second Load.
  s.Load(profile);
  // 800 + 65536 has the same low 16 bits as 800, so it counts as the same width.
  EXPECT_TRUE(s.GetSavedWindowRect(profile, 0, 800 + 65536, 600, nullptr, nullptr, nullptr, nullptr));
}

TEST(ShellSettings, ProfileLongsRoundTrip) {
  MemoryProfile profile;
  EXPECT_EQ(ShellGetProfileLong(profile, "S", "k", -5), -5);
  // The lowest 32-bit value, written as a subtraction because 2147483648 alone does not fit a
  // 32-bit long. Its sign and all its digits must survive the text form.
  ShellWriteProfileLong(profile, "S", "k", -2147483647L - 1);
  EXPECT_EQ(ShellGetProfileLong(profile, "S", "k", 0), -2147483647L - 1);
  profile.Write("S", "e", "");
  EXPECT_EQ(ShellGetProfileLong(profile, "S", "e", 3), 3);
}

struct FakeTimer {
  std::vector<std::string> log;
  bool refuse = false;
};
// The timer keeps a pointer to the fake, so the fake must outlive it; the tests declare it first
// for that reason.
ShellTimerOps Ops(FakeTimer &t) {
  return {[](void *d) {
            auto *t = static_cast<FakeTimer *>(d);
            t->log.push_back("start");
            return !t->refuse;
          },
          [](void *d) { static_cast<FakeTimer *>(d)->log.push_back("stop"); }, &t};
}

TEST(ShellIdle, EnablingTwiceKeepsOneTimer) {
  FakeTimer t;
  ShellIdleTimer timer(Ops(t));
  // Enable answers the state before the call, hence 0, 1, 1, 0. Only real changes reach the timer
  // operations, so the log holds one start and one stop.
  EXPECT_EQ(timer.Enable(true), 0);
  EXPECT_EQ(timer.Enable(true), 1);
  EXPECT_EQ(timer.Enable(false), 1);
  EXPECT_EQ(timer.Enable(false), 0);
  EXPECT_EQ(t.log, (std::vector<std::string>{"start", "stop"}));
}

TEST(ShellIdle, IdleProceduresRunOnlyAfterTheCoreStartedWithTheTimerStopped) {
  FakeTimer t;
  ShellIdleTimer timer(Ops(t));
  struct Run {
    FakeTimer *t;
    ShellIdleTimer *timer;
    bool stopInside = false;
  } run{&t, &timer};
  // Captures nothing, so it can be passed as a plain function; all it needs comes through the Run
  // pointer. It logs a different text if the timer still runs, which would break the expected
  // order below.
  auto idle = [](void *d) {
    auto *r = static_cast<Run *>(d);
    r->t->log.push_back(r->timer->Running() ? "idle with timer" : "idle");
    if (r->stopInside) r->timer->Enable(false);
  };
  timer.Enable(true);
  // Before the core has started, a tick neither calls the procedure nor touches the timer.
  timer.Tick(false, idle, &run);
  EXPECT_EQ(t.log, (std::vector<std::string>{"start"}));
  timer.Tick(true, idle, &run);
  EXPECT_EQ(t.log, (std::vector<std::string>{"start", "stop", "idle", "start"}));
  // An idle procedure that stops the timer does not keep it stopped.
  run.stopInside = true;
  t.log.clear();
  // The procedure's own Enable(false) finds the timer already stopped and logs nothing, and Tick
  // starts it again afterwards.
  timer.Tick(true, idle, &run);
  EXPECT_EQ(t.log, (std::vector<std::string>{"stop", "idle", "start"}));
  EXPECT_TRUE(timer.Running());
}

int gAdded;
void QSCALL AddWindow(void *) { gAdded++; }

TEST(WinTable, BuiltOnceForVersionsUpTo20002WithItsFiveSlots) {
  QSSupportStartup();
  // Only the first procedure is given; the four null ones stand for what a platform lacks.
  WinTableProcs procs{reinterpret_cast<void *>(AddWindow), nullptr, nullptr, nullptr, nullptr};
  WinTableSetProcs(&procs);
  WinTableRegister();
  QSAtom name = QSAtomFromString("Win");
  // A request newer than the table fails, while the older 0x20000 below gets the very same table,
  // not a second one.
  EXPECT_EQ(HFTFindByName(name, 0x20003), nullptr);
  HFT table = HFTFindByName(name, 0x20002);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(HFTFindByName(name, 0x20000), table);
  EXPECT_EQ(HFTGetHeader(table)->count, 5);
  // Slots count from 1, so the first procedure is at index 1.
  reinterpret_cast<void(QSCALL *)(void *)>(table[1])(nullptr);
  EXPECT_EQ(gAdded, 1);
  // A slot the platform lacks stays empty: calling it raises.
  EXPECT_EQ(QSTry([&] { reinterpret_cast<void(QSCALL *)(void *)>(table[2])(nullptr); }), QSErrHFTEmptySlot);
  // Slots are not replaceable.
  EXPECT_NE(QSTry([&] { HFTReplaceEntry(table, 1, reinterpret_cast<HFTEntry>(AddWindow), 0); }), 0);
  // Taken down before the support layer it was registered with, and the procedures are cleared so
  // that later tests start without them.
  HFTServerDestroy(WinTableServer());
  WinTableReset();
  WinTableSetProcs(nullptr);
  QSSupportShutdown();
}

}  // namespace
