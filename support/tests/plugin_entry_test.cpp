// What every plug-in built here shares: the guard (QSPlugInTry) over the
// real host's frames, and the entry and handshake steps against a "Core"
// that serves what each case says.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ext_fixture.h"
#include "qs_plugin_entry.h"

namespace {

// Keeps the plug-in side's "Core" of the test program as it was.
struct CoreScope {
  // Taken at construction, so the scope must exist before a test changes QSPlugInCore. The
  // destructor restores the value even when an ASSERT leaves the test early.
  HFT kept = QSPlugInCore;
  ~CoreScope() { QSPlugInCore = kept; }
};

using PlugInGuardTest = ExtHostTest;

TEST_F(PlugInGuardTest, AnswersTheRaisedCodeTheMemoryCodeOrNothing) {
  CoreScope scope;
  // QSPlugInRaise goes through this table, so the real host's Core has to be in place before the
  // cases run.
  QSPlugInCore = HFTFindByName(QSAtomFromString("Core"), QSCoreTableVersion);
  ASSERT_NE(QSPlugInCore, nullptr);
  struct Case {
    const char *what;
    std::function<void()> body;
    QSErrorCode code;
  };
  const Case cases[] = {
      {"nothing raised", [] {}, 0},
      {"the host raises", [] { QSRaise(0x40030015u); }, 0x40030015u},
      {"the plug-in raises through Core", [] { QSPlugInRaise(0x400b0007u); }, 0x400b0007u},
      {"an allocation fails", [] { throw std::bad_alloc(); }, QSErrNoMemory},
      {"an allocation fails inside a host frame's handler",
       [] {
         // QSTry has already returned with 0x40000003 when the throw happens. The guard must
         // answer the memory code, not the code that was caught earlier.
         const QSErrorCode inner = QSTry([] { QSRaise(0x40000003u); });
         if (inner) throw std::bad_alloc();
       },
       QSErrNoMemory},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Measured for each case instead of assuming 0, so frames already open around the test do not
    // matter.
    const QSInt32 depth = QSExceptionFrameDepth();
    EXPECT_EQ(QSPlugInTry(c.body), c.code);
    EXPECT_EQ(QSExceptionFrameDepth(), depth) << "the guard's frame is popped on every path";
  }
  // A raise after the guard still reaches the host's own frame.
  EXPECT_EQ(QSTry([] { QSRaise(0x40000003u); }), 0x40000003u);
}

// A "Core" whose FindByName serves what `gServed` says and whose callables
// are noted in the order they are made.
std::vector<std::string> gAtoms;
// Maps a table name to the versions it is found under. A name that is absent is a missing table.
std::map<std::string, std::set<QSUns32>> gServed;
// Gets one entry per question, so a name that appears three times was tried under three versions.
std::vector<std::string> gAsked;
std::vector<void *> gMade;
// Only the address matters: it is the non-null answer for a table that was found.
int gTableBytes[8];

// An atom is the position of its text in gAtoms. Asking for the same text again makes a new atom,
// and FakeFind uses the position to get the name back.
QSAtom QSCALL FakeAtom(const char *text) {
  gAtoms.push_back(text);
  return static_cast<QSAtom>(gAtoms.size() - 1);
}
HFT QSCALL FakeFind(QSAtom atom, QSUns32 version) {
  const std::string &name = gAtoms.at(atom);
  // Noted before the answer is known, so misses are counted as well.
  gAsked.push_back(name);
  auto it = gServed.find(name);
  return it != gServed.end() && it->second.count(version) ? reinterpret_cast<HFT>(gTableBytes) : nullptr;
}
// Returns the procedure unchanged, so tests can compare the resulting callables directly with the
// functions they passed in.
void *QSCALL FakeCallback(QSExtension, void *proc) {
  gMade.push_back(proc);
  return proc;
}

// A function table made of plain slots, of which only the three calls used by these steps are
// filled. The scope member is declared after the slots, so it is destroyed first and restores
// QSPlugInCore while the slots still exist. The table must not be used after this object is gone.
struct FakeCore {
  void *slots[QSCoreSlotCount + 1] = {};
  CoreScope scope;
  FakeCore() {
    slots[QSCoreAtomFromStringSel] = reinterpret_cast<void *>(FakeAtom);
    slots[QSCoreFindByNameSel] = reinterpret_cast<void *>(FakeFind);
    slots[QSCoreExtCreateCallbackSel] = reinterpret_cast<void *>(FakeCallback);
    gAtoms.clear();
    gAsked.clear();
    gMade.clear();
  }
  HFT table() { return reinterpret_cast<HFT>(slots); }
};

// This and the four phases below serve by address; five separate functions let the tests tell
// which one ended up where.
QSBool QSCALL SecondStage(QSUns32, QSExtHandshakeDataRec *) { return 1; }
QSBool QSCALL Phase1() { return 1; }
QSBool QSCALL Phase2() { return 1; }
QSBool QSCALL Phase3() { return 1; }
QSBool QSCALL Phase4() { return 1; }

TEST(PlugInBinding, BindsTheWantedTablesInOrderAndRefusesOneTooOldOrMissing) {
  const std::set<QSUns32> all = {0x20000u, 0x20001u, 0x20002u};
  const std::map<std::string, std::set<QSUns32>> full = {
      {"QuilSupport", all}, {"Lym", all}, {"PDModel", all}, {"QuilView", all}, {"Win", all}};
  // One handshake: what the host serves, which of the required parts are present, and what should
  // come of it. The expected versions are 0 for a table that was not found or not reached.
  struct Case {
    const char *what;
    std::map<std::string, std::set<QSUns32>> served;
    QSUns32 stageVersion, recordVersion;
    bool withCore, withSecondStage;
    QSBool accepted;
    std::vector<std::string> asked;  // a table once per version asked for
    QSUns32 supportVersion, lymVersion, viewVersion;
  };
  // Each table is found under the first version asked for, 0x20002, so each name appears once.
  const std::vector<std::string> once = {"QuilSupport", "Lym", "PDModel", "QuilView"};
  // QuilView is tried as 0x20002, 0x20001 and 0x20000, going down to the lowest version it
  // accepts.
  const std::vector<std::string> allAsked = {"QuilSupport", "Lym", "PDModel", "QuilView", "QuilView", "QuilView"};
  const std::vector<std::string> supportThrice = {"QuilSupport", "QuilSupport", "QuilSupport",
                                                  "Lym",         "PDModel",     "QuilView"};
  std::map<std::string, std::set<QSUns32>> lymOld = full, viewOld = full, supportOld = full, noView = full;
  // Only 0x20001 is served, but Lym accepts nothing except 0x20002. It is asked once, the
  // handshake is refused, and PDModel and QuilView are not asked at all.
  lymOld["Lym"] = {0x20001u};
  // This version lies below the lowest accepted one, 0x20000, so all three questions miss, just as
  // they do when the table is missing.
  viewOld["QuilView"] = {0x10000u};
  supportOld["QuilSupport"] = {0x20000u};
  noView.erase("QuilView");
  std::map<std::string, std::set<QSUns32>> viewAt0 = full;
  viewAt0["QuilView"] = {0x20000u};
  const Case cases[] = {
      {"every table served", full, 0x20000u, 0x20000u, true, true, 1, once, 0x20002u, 0x20002u, 0x20002u},
      {"the oldest accepted versions", viewAt0, 0x20000u, 0x20000u, true, true, 1, allAsked, 0x20002u, 0x20002u,
       0x20000u},
      {"QuilSupport at the lowest it accepts", supportOld, 0x20000u, 0x20000u, true, true, 1, supportThrice, 0x20000u,
       0x20002u, 0x20002u},
      {"Lym too old for an exact version",
       lymOld,
       0x20000u,
       0x20000u,
       true,
       true,
       0,
       {"QuilSupport", "Lym"},
       0x20002u,
       0,
       0},
      {"QuilView older than its lowest", viewOld, 0x20000u, 0x20000u, true, true, 0, allAsked, 0x20002u, 0x20002u, 0},
      {"QuilView missing", noView, 0x20000u, 0x20000u, true, true, 0, allAsked, 0x20002u, 0x20002u, 0},
      {"stage version 0x20001", full, 0x20001u, 0x20000u, true, true, 0, {}, 0, 0, 0},
      {"record version 0x10000", full, 0x20000u, 0x10000u, true, true, 0, {}, 0, 0, 0},
      {"no Core in the record", full, 0x20000u, 0x20000u, false, true, 0, {}, 0, 0, 0},
      {"no second stage", full, 0x20000u, 0x20000u, true, false, 0, once, 0x20002u, 0x20002u, 0x20002u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeCore core;
    gServed = c.served;
    // Left over from an earlier handshake: cleared before the lookups.
    HFT support = reinterpret_cast<HFT>(&core), lym = support, model = support, view = support;
    // A 9 left afterwards means the value was not touched, while a 0 means it was cleared and no
    // table was found.
    QSUns32 supportVersion = 9, lymVersion = 9, modelVersion = 9, viewVersion = 9;
    // Each entry gives the name, the preferred version, the lowest accepted one, and where to put
    // the table and the version found. Lym and PDModel have equal bounds, so just one version will
    // do.
    const QSPlugInTableWant wants[] = {{"QuilSupport", 0x20002u, 0x20000u, &support, &supportVersion},
                                       {"Lym", 0x20002u, 0x20002u, &lym, &lymVersion},
                                       {"PDModel", 0x20002u, 0x20002u, &model, &modelVersion},
                                       {"QuilView", 0x20002u, 0x20000u, &view, &viewVersion}};
    int extension = 0;
    QSExtension self = nullptr;
    QSExtHandshakeRec rec = {c.recordVersion, reinterpret_cast<QSExtension>(&extension),
                             c.withCore ? core.table() : nullptr, nullptr};
    // The three checks made before anything is stored. A missing second stage is not among them:
    // that case still looks up its tables and is refused only afterwards.
    const bool entered = c.stageVersion == 0x20000u && c.recordVersion == 0x20000u && c.withCore;
    EXPECT_EQ(QSPlugInBindHost(c.stageVersion, &rec, self, wants, c.withSecondStage ? SecondStage : nullptr),
              c.accepted);
    // FakeCallback returns the procedure itself, so an accepted handshake leaves SecondStage in
    // the record; a refused one leaves null.
    EXPECT_EQ(rec.secondStage, c.accepted ? SecondStage : nullptr);
    if (!entered) {
      // Refused before anything was kept or asked.
      EXPECT_EQ(self, nullptr);
      EXPECT_TRUE(gAsked.empty());
      EXPECT_EQ(supportVersion, 9u);
      continue;
    }
    EXPECT_EQ(self, rec.extension);
    EXPECT_EQ(QSPlugInCore, core.table());
    EXPECT_EQ(gAsked, c.asked);
    EXPECT_EQ(supportVersion, c.supportVersion);
    EXPECT_EQ(lymVersion, c.lymVersion);
    EXPECT_EQ(viewVersion, c.viewVersion);
    // The pointer started as a leftover value, so null here proves that it was cleared and not
    // merely left unset.
    EXPECT_EQ(view != nullptr, c.viewVersion != 0);
    EXPECT_EQ(gMade.size(), c.accepted ? 1u : 0u) << "only the second stage becomes a callable";
  }
}

TEST(PlugInBinding, MainAnswersAtMostOurVersionAndKeepsTheRecord) {
  for (QSUns32 host : {0x30000u, 0x20000u, 0x10000u}) {
    SCOPED_TRACE(host);
    QSUns32 version = 0;
    QSExtHandshakeProc proc = nullptr;
    // Only the addresses of these two are used, to see that both pointers are passed through
    // unchanged.
    int window = 0, module = 0;
    QSPlugInAppData data = {&window, &module};
    void *keptWindow = nullptr, *keptModule = nullptr;
    EXPECT_EQ(QSPlugInAnswerMain(host, &version, &proc, &data, reinterpret_cast<QSExtHandshakeProc>(SecondStage),
                                 keptWindow, keptModule),
              1);
    // The answer is the lower of the host's version and 0x20000: 0x30000 gives 0x20000, while
    // 0x10000 stays 0x10000.
    EXPECT_EQ(version, host < 0x20000u ? host : 0x20000u);
    EXPECT_EQ(proc, reinterpret_cast<QSExtHandshakeProc>(SecondStage));
    EXPECT_EQ(keptWindow, &window);
    EXPECT_EQ(keptModule, &module);
    // Without a record nothing is kept; without out arguments nothing is written.
    EXPECT_EQ(QSPlugInAnswerMain(host, nullptr, nullptr, nullptr, nullptr, keptWindow, keptModule), 1);
    // The call before had stored both pointers, so null shows that a missing record overwrites
    // them.
    EXPECT_EQ(keptWindow, nullptr);
    EXPECT_EQ(keptModule, nullptr);
  }
}

TEST(PlugInBinding, SecondStageNamesTheExtensionAndHandsOverItsPhasesInOrder) {
  FakeCore core;
  // Binding does not run in this test, so the table is put in place by hand; the scope inside
  // FakeCore restores the former one.
  QSPlugInCore = core.table();
  const QSPlugInPhases phases = {"Probe", Phase1, Phase2, Phase3, Phase4};
  int extension = 0;
  // The name starts as 0xFFFF because 0 is the first atom FakeAtom hands out, so an untouched name
  // can be told from a written one.
  QSExtHandshakeDataRec data = {0x20000u, 357, 0xFFFF, nullptr, nullptr, nullptr, nullptr};
  // A wrong version and a missing record are both refused before an atom or a callable is made, as
  // the checks on the name and gMade confirm.
  EXPECT_EQ(QSPlugInNamePhases(0x20001u, &data, reinterpret_cast<QSExtension>(&extension), phases), 0);
  EXPECT_EQ(QSPlugInNamePhases(0x20000u, nullptr, reinterpret_cast<QSExtension>(&extension), phases), 0);
  EXPECT_EQ(data.extensionName, 0xFFFF);
  EXPECT_TRUE(gMade.empty());
  EXPECT_EQ(QSPlugInNamePhases(0x20000u, &data, reinterpret_cast<QSExtension>(&extension), phases), 1);
  ASSERT_EQ(gAtoms.size(), 1u);
  EXPECT_EQ(gAtoms[data.extensionName], "Probe");
  const std::vector<void *> order = {reinterpret_cast<void *>(Phase1), reinterpret_cast<void *>(Phase2),
                                     reinterpret_cast<void *>(Phase3), reinterpret_cast<void *>(Phase4)};
  // The callables are made in the order export, import, init, unload, and each lands in the field
  // of its own phase.
  EXPECT_EQ(gMade, order);
  EXPECT_EQ(data.exportProc, Phase1);
  EXPECT_EQ(data.importProc, Phase2);
  EXPECT_EQ(data.initProc, Phase3);
  EXPECT_EQ(data.unloadProc, Phase4);
  // A plug-in without a phase hands over none.
  const QSPlugInPhases none = {"Probe", nullptr, Phase2, Phase3, Phase4};
  // The record still holds Phase1 from the call above, so the null below shows that an absent
  // phase is written over the old value, not skipped.
  EXPECT_EQ(QSPlugInNamePhases(0x20000u, &data, reinterpret_cast<QSExtension>(&extension), none), 1);
  EXPECT_EQ(data.exportProc, nullptr);
}

}  // namespace
