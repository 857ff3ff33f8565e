// The shell's document close in "QuilView" slot 47: the core started on the
// recording platform with the shell's post-initialisation finds the shell's
// entry in the slot already when it looks for plug-ins, and a plug-in's
// later replacement chains through the shell's to the core's. Windows only
// (under Wine).
#ifdef _WIN32

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "qs_atom.h"
#include "qs_ext.h"
#include "qs_hft.h"
#include "qv_doc.h"
#include "qv_platform.h"
#include "qv_startup.h"
#include "qv_viewer_slots.h"
#include "shell_app.h"
#include "shell_doc_frames.h"
#include "shell_win_table.h"

namespace {

using qvtest::FakePlatform;

HFT ViewerTable() { return HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion); }

// What slot 47 held when the core looked for plug-ins.
HFTEntry gSlotAtPlugIns = nullptr;
bool gLookedForPlugIns = false;

void *QSCALL LookForPlugIns(QVPlugInFoundProc, void *) {
  gLookedForPlugIns = true;
  HFT table = ViewerTable();
  gSlotAtPlugIns = table ? table[47] : nullptr;
  return nullptr;
}

void QSCALL RegisterPlatform() { FakePlatform::Current()->Install(); }

// A plug-in's replacement: counts, then calls the entry it replaced.
HFTEntry gPlugInEntry = nullptr;
int gPlugInCalls = 0;

QSBool QSCALL PlugInClose(QVDoc doc, QSBool noSave) {
  gPlugInCalls++;
  using Proc = QSBool(QSCALL *)(QVDoc, QSBool);
  auto previous = reinterpret_cast<Proc>(HFTGetReplacedEntry(ViewerTable(), 47, gPlugInEntry));
  return previous ? previous(doc, noSave) : 0;
}

TEST(ShellDocClose, HoldsSlot47BeforeAnyPlugInIsLookedForAndChainsPlugInReplacements) {
  FakePlatform fake;
  fake.answers["Alert.AlertBox"] = 1;
  fake.shell.EnumPlugIns = LookForPlugIns;
  QVAppSetPlatProcs(&fake.shell);
  QVSysSetPlatProcs(&fake.sys);
  QVAlertSetPlatProcs(&fake.alert);
  ASSERT_EQ(QVAppStartUp(nullptr, 0, 8 << 20, nullptr, 0, RegisterPlatform, ShellPostInit), 1);
  auto end = [] {
    if (HFTServer server = WinTableServer()) HFTServerDestroy(server);
    WinTableReset();
    QVAppShutDown();
    QVAppForgetPlatform();
    ShellForgetDocClose();
  };

  EXPECT_TRUE(gLookedForPlugIns);
  ASSERT_NE(ShellDocCloseEntry(), nullptr);
  EXPECT_EQ(gSlotAtPlugIns, ShellDocCloseEntry());
  HFT table = ViewerTable();
  ASSERT_NE(table, nullptr);
  // The shell's entry replaced the core's and may itself be replaced.
  EXPECT_NE(HFTGetReplacedEntry(table, 47, ShellDocCloseEntry()), nullptr);
  gPlugInEntry = QSExtCreateCallback(QSExtGetHost(), reinterpret_cast<void *>(PlugInClose));
  ASSERT_EQ(QSTry([&] { HFTReplaceEntry(table, 47, gPlugInEntry, HFTSlotReplaceable); }), 0);
  EXPECT_EQ(HFTGetReplacedEntry(table, 47, gPlugInEntry), ShellDocCloseEntry());
  // A close through the table goes through the plug-in's entry; without a
  // document nothing is closed.
  EXPECT_EQ(QVDocCloseViaTable(nullptr, 0) & 0xFFFF, 0);
  EXPECT_EQ(gPlugInCalls, 1);
  end();
}

}  // namespace

#endif
