// pagecraft32 joining the host in process: the versions its entry and
// handshake accept, the host tables it requires and the ones that may fall
// back to older versions, and the init counter of the shared work.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "pagecraft.h"
#include "pc_host.h"
#include "qs_atom.h"
#include "qs_ext.h"
#include "qs_hft.h"
#include "qs_notify.h"
#include "qs_plugin_host.h"

namespace {

const char kName[] = "pagecraft32.qpi";

TEST(PageCraftEntry, AnswersTheLowerVersionAndItsHandshake) {
  const struct {
    QSUns32 host, answered;
  } cases[] = {{0x20000, 0x20000}, {0x30000, 0x20000}, {0xFFFFFFFF, 0x20000}, {0x10005, 0x10005}, {0, 0}};
  int window = 0, module = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.host);
    QSUns32 version = 0xDEAD;
    QSExtHandshakeProc proc = nullptr;
    QSPlugInAppData data = {&window, &module};
    EXPECT_EQ(PageCraftPlugInMain(c.host, &version, &proc, &data), 1);
    EXPECT_EQ(version, c.answered);
    EXPECT_EQ(proc, PageCraftHandshake);
    EXPECT_EQ(gPCMainWindow, &window);
    EXPECT_EQ(gPCModule, &module);
  }
}

TEST(PageCraftEntry, EitherHandshakeStageRefusesAnotherVersion) {
  const QSUns32 wrong[] = {0, 0x1FFFF, 0x20001, 0x20002};
  for (QSUns32 v : wrong) {
    SCOPED_TRACE(v);
    QSExtHandshakeRec record = {0x20000, nullptr, nullptr, nullptr};
    EXPECT_EQ(PageCraftHandshake(v, &record), 0);
    record.version = v;
    EXPECT_EQ(PageCraftHandshake(0x20000, &record), 0);
    EXPECT_EQ(record.secondStage, nullptr);
    QSExtHandshakeDataRec data = {0x20000, 357, QSAtomNull, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(PageCraftStage2(v, &data), 0);
    EXPECT_EQ(data.extensionName, QSAtomNull);
    EXPECT_EQ(data.exportProc, nullptr);
  }
}

/* ---- The host tables and their versions ---- */

// A server that stands in front of a host table's own and serves it only
// for the versions offered, noting each version asked.
struct Shadow {
  const char *name;
  std::set<QSUns32> offered;
  HFT real = nullptr;
  std::vector<QSUns32> asked;
};

HFT QSCALL ShadowProvide(HFTServer, QSUns32 version, void *clientData) {
  auto *s = static_cast<Shadow *>(clientData);
  s->asked.push_back(version);
  return s->offered.count(version) ? s->real : nullptr;
}

enum { kSupport, kLym, kModel, kView, kWin, kTables };
const char *const kTableNames[kTables] = {"QuilSupport", "Lym", "PDModel", "QuilView", "Win"};

const std::set<QSUns32> kAll = {0x20000, 0x20001, 0x20002};
const std::set<QSUns32> kNone = {};

TEST(PageCraftHandshake, TakesEachHostTableAtTheVersionsItAccepts) {
  struct Case {
    const char *what;
    std::set<QSUns32> offered[kTables];
    // The version each table was taken at; 0 where the handshake ended
    // without it. Tables after the first one missing are never asked.
    QSUns32 got[kTables];
  };
  const Case cases[] = {
      {"every table at its newest", {kAll, kAll, kAll, kAll, kAll}, {0x20002, 0x20002, 0x20002, 0x20002, 0x20002}},
      {"support, viewer and Win only at their first version",
       {{0x20000}, kAll, kAll, {0x20000}, {0x20000}},
       {0x20000, 0x20002, 0x20002, 0x20000, 0x20000}},
      {"viewer at the middle one",
       {kAll, kAll, kAll, {0x20001, 0x20000}, kAll},
       {0x20002, 0x20002, 0x20002, 0x20001, 0x20002}},
      {"Lym also newer", {kAll, {0x20002, 0x20003}, kAll, kAll, kAll}, {0x20002, 0x20002, 0x20002, 0x20002, 0x20002}},
      {"Lym only older", {kAll, {0x20001}, kAll, kAll, kAll}, {0x20002, 0, 0, 0, 0}},
      {"Lym only the first", {kAll, {0x20000}, kAll, kAll, kAll}, {0x20002, 0, 0, 0, 0}},
      {"model only older", {kAll, kAll, {0x20000, 0x20001}, kAll, kAll}, {0x20002, 0x20002, 0, 0, 0}},
      {"no support table", {kNone, kAll, kAll, kAll, kAll}, {0, 0, 0, 0, 0}},
      {"support only newer", {{0x20003}, kAll, kAll, kAll, kAll}, {0, 0, 0, 0, 0}},
      {"no viewer table", {kAll, kAll, kAll, kNone, kAll}, {0x20002, 0x20002, 0x20002, 0, 0}},
      {"no Win table", {kAll, kAll, kAll, kAll, kNone}, {0x20002, 0x20002, 0x20002, 0x20002, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Shadow> shadows;
    for (int t = 0; t < kTables; ++t) shadows.push_back({kTableNames[t], c.offered[t], nullptr, {}});
    qstest::PlugInHost host;
    host.beforePlugIns = [&] {
      for (Shadow &s : shadows) {
        s.real = HFTFindByName(QSAtomFromString(s.name), 0x20002);
        ASSERT_NE(s.real, nullptr) << s.name;
        HFTServerNew(s.name, ShadowProvide, nullptr, &s);
      }
    };
    ASSERT_TRUE(host.Start({{kName, PageCraftPlugInMain}}));
    const QSUns32 stored[kTables] = {gPCSupportVersion, gPCLymVersion, gPCModelVersion, gPCViewVersion, gPCWinVersion};
    const HFT tables[kTables] = {gPCSupport, gPCLym, gPCModel, gPCView, gPCWin};
    bool accepted = true;
    for (int t = 0; t < kTables; ++t) {
      SCOPED_TRACE(kTableNames[t]);
      const Shadow &s = shadows[t];
      EXPECT_EQ(stored[t], c.got[t]);
      EXPECT_EQ(tables[t], c.got[t] ? s.real : nullptr);
      accepted = accepted && c.got[t];
      // Asked from the newest down, and no further once found.
      const bool reached = t == 0 || c.got[t - 1];
      std::vector<QSUns32> asked;
      if (reached) {
        const QSUns32 lowest = t == kLym || t == kModel ? 0x20002 : 0x20000;
        for (QSUns32 v = 0x20002; v >= lowest && (asked.empty() || asked.back() != c.got[t]); --v) asked.push_back(v);
      }
      // The host's own lookups of these tables while it ran the phases
      // come after the handshake's.
      std::vector<QSUns32> first(s.asked.begin(), s.asked.begin() + std::min(s.asked.size(), asked.size()));
      EXPECT_EQ(first, asked);
      if (!reached) {
        EXPECT_TRUE(s.asked.empty());
      }
    }
    EXPECT_EQ(host.Running(kName), accepted);
    if (accepted) {
      EXPECT_TRUE(host.failures.empty());
      EXPECT_NE(HFTFindByName(QSAtomFromString(PageCraftReadTableName), 6), nullptr);
    } else {
      ASSERT_EQ(host.failures.size(), 1u);
      EXPECT_EQ(host.failures[0].plugIn, kName);
      EXPECT_EQ(host.failures[0].phase, QSExtPhaseHandshake);
      EXPECT_EQ(host.failures[0].code, QSErrExtBadHandshake);
      // Nothing is served by a plug-in that never joined.
      EXPECT_EQ(HFTFindByName(QSAtomFromString(PageCraftReadTableName), 6), nullptr);
      EXPECT_EQ(PageCraftInitCount(), 0);
    }
    host.Stop();
  }
}

/* ---- The shared start-up and shut-down work ---- */

struct HookCounts {
  int build = 0, freeFonts = 0, freeCache = 0, destroyOperators = 0;
  std::vector<void *> dropped;
};
HookCounts gCounts;

const PCLifeHooks kHooks = {
    [] { gCounts.build++; },     [] { gCounts.freeFonts++; },        [](void *doc) { gCounts.dropped.push_back(doc); },
    [] { gCounts.freeCache++; }, [] { gCounts.destroyOperators++; },
};

bool AtomsSet() {
  const char *const texts[PCAtomCount] = {
#define PC_ATOM(id, text) text,
#include "pc_atoms.def"
#undef PC_ATOM
  };
  for (int i = 0; i < PCAtomCount; ++i)
    if (gPCAtoms[i] != QSAtomFromString(texts[i])) return false;
  return true;
}

bool AtomsCleared() {
  for (QSAtom a : gPCAtoms)
    if (a != QSAtomNull) return false;
  return true;
}

// Whether the document-close notification still reaches the plug-in.
// The viewer's own listeners get a blank record, which they pass over.
bool HearsDocClose() {
  alignas(16) static unsigned char doc[1 << 16] = {};
  gCounts.dropped.clear();
  QSNotifyQVDocBeforeClose(doc);
  return gCounts.dropped == std::vector<void *>{doc};
}

TEST(PageCraftSharedWork, InitTwiceAndUnloadOnceKeepIt_TheSecondUnloadUndoesIt) {
  gCounts = HookCounts{};
  PCSetLifeHooks(&kHooks);
  qstest::PlugInHost host;
  EXPECT_TRUE(AtomsCleared());
  ASSERT_TRUE(host.Start({{kName, PageCraftPlugInMain}}));
  ASSERT_TRUE(host.failures.empty());
  EXPECT_EQ(PageCraftInitCount(), 1);
  EXPECT_EQ(PCAtomCount, 65);
  EXPECT_TRUE(AtomsSet());
  EXPECT_TRUE(HearsDocClose());
  EXPECT_EQ(gCounts.build, 1);

  EXPECT_EQ(PageCraftInit(), 1);
  EXPECT_EQ(PageCraftInitCount(), 2);
  EXPECT_EQ(gCounts.build, 2);   // the font list is built at every init
  EXPECT_TRUE(HearsDocClose());  // registered once only

  EXPECT_EQ(PageCraftUnload(), 1);
  EXPECT_EQ(PageCraftInitCount(), 1);
  EXPECT_TRUE(AtomsSet());
  EXPECT_TRUE(HearsDocClose());
  EXPECT_EQ(gCounts.freeCache, 0);
  EXPECT_EQ(gCounts.destroyOperators, 0);
  EXPECT_EQ(gCounts.freeFonts, 1);

  EXPECT_EQ(PageCraftUnload(), 1);
  EXPECT_EQ(PageCraftInitCount(), 0);
  EXPECT_TRUE(AtomsCleared());
  EXPECT_FALSE(HearsDocClose());
  EXPECT_EQ(gCounts.freeCache, 1);
  EXPECT_EQ(gCounts.destroyOperators, 1);

  // The host's own unload after that finds nothing left to undo.
  host.Stop();
  EXPECT_EQ(PageCraftInitCount(), 0);
  EXPECT_EQ(gCounts.freeCache, 1);
  EXPECT_EQ(gCounts.destroyOperators, 1);
  PCSetLifeHooks(nullptr);
}

TEST(PageCraftSharedWork, TheHostsUnloadEndsWhatItsInitStarted) {
  gCounts = HookCounts{};
  PCSetLifeHooks(&kHooks);
  qstest::PlugInHost host;
  ASSERT_TRUE(host.Start({{kName, PageCraftPlugInMain}}));
  EXPECT_EQ(PageCraftInitCount(), 1);
  host.Stop();
  EXPECT_EQ(PageCraftInitCount(), 0);
  EXPECT_TRUE(AtomsCleared());
  EXPECT_EQ(gCounts.freeFonts, 1);
  EXPECT_EQ(gCounts.freeCache, 1);
  EXPECT_EQ(gCounts.destroyOperators, 1);
  PCSetLifeHooks(nullptr);
}

}  // namespace
