// The extension host with scripted in-process extensions: each phase's
// failure, the once-only calls, and what an unloaded extension leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ext_fixture.h"

namespace {

// What a scripted extension does; every call is counted.
struct Script {
  // The defaults describe an extension that passes each phase, so a test changes just the field it
  // is about.
  const char *label = "x";
  bool loadOk = true;
  QSUns32 version = 0x20000;
  bool giveHandshake = true;
  bool handshakeOk = true;
  bool giveSecondStage = true;
  bool secondOk = true;
  const char *name = nullptr;  // none: 0xFFFF
  bool exportOk = true, importOk = true, initOk = true;
  // Non-zero makes Init raise this code instead of returning initOk.
  QSErrorCode raiseInInit = 0;
  bool makeTable = false;     // export: a server and a table "<label>Table"
  bool replaceGreet = false;  // import: greeting adds `greet`
  QSInt32 greet = 0;
  bool notify = false;  // import: a notification that logs "<label>:notified"
  int calls[5] = {};    // export, import, init, unload, kind unload
};

template <int N>
struct Scripted {
  // The procs get no pointer to their script, so each N has its own statics and its own set of
  // procs. Two extensions loaded together need different N.
  static inline Script *s = nullptr;
  // Set in Handshake; Import passes it on as the owner of the notification, which is how an unload
  // can find and remove it.
  static inline QSExtension self = nullptr;

  static QSInt32 QSCALL Greet(void) {
    // The entry below is asked for on each call, not saved at import. When an extension in the
    // middle of the stack is unloaded, a saved pointer would still lead to its proc.
    auto previous = reinterpret_cast<TestGreetProc>(
        HFTGetReplacedEntry(ExtHostTest::TestHost(), TestHostGreetSel, reinterpret_cast<HFTEntry>(&Greet)));
    return s->greet + (previous ? previous() : 0);
  }
  static void QSCALL Notified(void *) { gExtLog.push_back(std::string(s->label) + ":notified"); }
  static inline HFT table = nullptr;
  static HFT QSCALL Provide(HFTServer, QSUns32, void *) { return table; }

  static QSBool QSCALL Export(void) {
    ++s->calls[0];
    if (s->makeTable) {
      // The server comes first because HFTNew needs it. Provide reads the static table only when a
      // client asks, so it may still be null here.
      HFTServer server = HFTServerNew((std::string(s->label) + "Table").c_str(), Provide, nullptr, nullptr);
      table = HFTNew(server, 2);
      HFTReplaceEntry(table, 1, reinterpret_cast<HFTEntry>(&Greet), 0);
    }
    return s->exportOk;
  }
  static QSBool QSCALL Import(void) {
    ++s->calls[1];
    if (s->replaceGreet)
      HFTReplaceEntry(ExtHostTest::TestHost(), TestHostGreetSel, reinterpret_cast<HFTEntry>(&Greet),
                      HFTSlotReplaceable);
    // Import runs after the handshake, so self is already set. QSNotifyQVAppAfterInit is what
    // triggers this registration in the tests.
    if (s->notify) QSNotifierRegister(0, self, reinterpret_cast<void *>(&Notified), nullptr);
    return s->importOk;
  }
  static QSBool QSCALL Init(void) {
    // Counted before the raise, so a failing run shows in calls too.
    ++s->calls[2];
    if (s->raiseInInit) QSRaise(s->raiseInInit);
    return s->initOk;
  }
  static QSBool QSCALL Unload(void) {
    ++s->calls[3];
    // The raise leaves the proc here. Tests that unload an extension thus also check that a
    // failing unload proc does not keep the kind's unload from running.
    QSRaise(QSErrFailed);  // swallowed by the host
    return 1;
  }
  static QSBool QSCALL Second(QSUns32, QSExtHandshakeDataRec *d) {
    EXPECT_EQ(d->hostName, 357);
    EXPECT_EQ(d->extensionName, QSAtomNull);
    // Without a name the atom stays null, and two such extensions do not clash.
    if (s->name) d->extensionName = QSAtomFromString(s->name);
    // The procs are filled in even when secondOk is false, so that case shows that a known unload
    // proc is still not called after a failed handshake.
    d->exportProc = Export;
    d->importProc = Import;
    d->initProc = Init;
    d->unloadProc = Unload;
    return s->secondOk;
  }
  static QSBool QSCALL Handshake(QSUns32 version, QSExtHandshakeRec *r) {
    EXPECT_EQ(version, 0x20000u);
    EXPECT_EQ(r->core, HFTFindByName(332, 0x20000));
    EXPECT_EQ(r->secondStage, nullptr);
    self = r->extension;
    if (s->giveSecondStage) r->secondStage = Second;
    return s->handshakeOk;
  }
  static QSBool QSCALL Load(QSExtKindProcs, void *, void **handshake, QSUns32 *version) {
    *version = s->version;
    // When not given, the caller's handshake pointer is left as it came, which the host must
    // report as QSErrExtCannotLoad.
    if (s->giveHandshake) *handshake = reinterpret_cast<void *>(&Handshake);
    return s->loadOk;
  }
  static void QSCALL KindUnload(QSExtKindProcs, void *) { ++s->calls[4]; }
  // Returns the label's full length even when the buffer is null or too short. With the label
  // "good" and size 3 the buffer gets "go" and a terminator, and the result is 4.
  static QSInt32 QSCALL Name(QSExtKindProcs, void *, char *buffer, QSInt32 size) {
    if (buffer && size > 0) {
      std::strncpy(buffer, s->label, (size_t)size - 1);
      buffer[size - 1] = 0;
    }
    return (QSInt32)std::strlen(s->label);
  }
  // The leading size tells the host how much of the record it may read; here it covers the whole
  // record.
  static inline QSExtKindProcsRec procs = {sizeof(QSExtKindProcsRec), Load, KindUnload, Name, nullptr, nullptr};

  // Registers the kind 1000 + N and adds one extension of it.
  static QSExtension Add(Script *script) {
    // The script is set before the host can call any proc. A kind can be registered once per
    // started host, so Add may run once for each N between SetUp and TearDown.
    s = script;
    QSExtRegisterKind((QSAtom)(1000 + N), &procs);
    return QSExtNew((QSAtom)(1000 + N), nullptr);
  }
};

// The scripts outlive the tear-down, which unloads what is still loaded.
class ExtensionTest : public ExtHostTest {
 protected:
  Script s_[4];
};

// Each case spoils one field of the first extension and leaves the second intact. The host must
// report exactly one error, unload the first and still carry the second through init.
TEST_F(ExtensionTest, EachFailingStepUnloadsWithItsCode) {
  struct Case {
    const char *what;
    void (*change)(Script &);
    // 0 covers load and handshake, 1 export, 2 import and 3 init.
    QSInt32 phase;
    QSErrorCode code;
  } cases[] = {
      {"load false", [](Script &s) { s.loadOk = false; }, 0, QSErrExtCannotLoad},
      {"old version", [](Script &s) { s.version = 0x10000; }, 0, QSErrExtBadHandshake},
      {"no handshake proc", [](Script &s) { s.giveHandshake = false; }, 0, QSErrExtCannotLoad},
      {"handshake false", [](Script &s) { s.handshakeOk = false; }, 0, QSErrExtBadHandshake},
      {"no second stage", [](Script &s) { s.giveSecondStage = false; }, 0, QSErrExtCannotLoad},
      {"second stage false", [](Script &s) { s.secondOk = false; }, 0, QSErrExtBadHandshake},
      {"export false", [](Script &s) { s.exportOk = false; }, 1, QSErrExtPhaseFailed},
      {"import false", [](Script &s) { s.importOk = false; }, 2, QSErrExtPhaseFailed},
      {"init false", [](Script &s) { s.initOk = false; }, 3, QSErrExtPhaseFailed},
      {"init raises", [](Script &s) { s.raiseInInit = 0x40070001; }, 3, 0x40070001},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp, so each round tears that host down and starts another,
    // which lets kinds 1000 and 1001 be registered again. The last round leaves a host up for the
    // framework's own TearDown.
    TearDown();
    SetUp();
    events_.clear();
    // Reset only after the tear-down, whose unloads still count in the scripts of the round
    // before.
    s_[0] = s_[1] = Script{};
    Script &bad = s_[0], &good = s_[1];
    bad.label = "bad";
    good.label = "good";
    c.change(bad);
    QSExtension b = Scripted<0>::Add(&bad);
    QSExtension g = Scripted<1>::Add(&good);
    StartAll();
    EXPECT_EQ(Errors(), (std::vector<PhaseEvent>{{c.phase, c.code, "bad"}}));
    EXPECT_TRUE(QSExtIsUnloaded(b));
    EXPECT_FALSE(QSExtIsUnloaded(g));
    EXPECT_EQ(good.calls[2], 1);
    EXPECT_EQ(bad.calls[4], 1);  // the kind let go of it
    // The unload proc runs only for a plug-in that got through its handshake.
    EXPECT_EQ(bad.calls[3], c.phase > 0 ? 1 : 0);
  }
}

// The first extension to claim a name keeps it and the second is unloaded in phase 0. The error
// carries "b", the label from the kind, and not the clashing name "Same".
TEST_F(ExtensionTest, NamesMustDifferUnlessUnnamed) {
  Script &a = s_[0], &b = s_[1], &c = s_[2], &d = s_[3];
  a.label = "a", b.label = "b", c.label = "c", d.label = "d";
  a.name = b.name = "Same";
  QSExtension ea = Scripted<0>::Add(&a);
  QSExtension eb = Scripted<1>::Add(&b);
  QSExtension ec = Scripted<2>::Add(&c);
  QSExtension ed = Scripted<3>::Add(&d);
  StartAll();
  EXPECT_EQ(Errors(), (std::vector<PhaseEvent>{{0, QSErrExtDuplicateName, "b"}}));
  EXPECT_FALSE(QSExtIsUnloaded(ea));
  EXPECT_TRUE(QSExtIsUnloaded(eb));
  EXPECT_FALSE(QSExtIsUnloaded(ec));
  EXPECT_FALSE(QSExtIsUnloaded(ed));
  EXPECT_EQ(QSExtGetNameAtom(ec), QSAtomNull);
}

TEST_F(ExtensionTest, PhaseProcsRunOnceAndUnloadIsFinal) {
  Script &a = s_[0];
  QSExtension e = Scripted<0>::Add(&a);
  StartAll();
  StartAll();
  EXPECT_EQ(a.calls[0], 1);
  EXPECT_EQ(a.calls[1], 1);
  EXPECT_EQ(a.calls[2], 1);
  // A second unload, and then UnloadAll, must find nothing left to do: the counts below stay at 1.
  QSExtUnload(e);
  QSExtUnload(e);
  QSExtUnloadAll(nullptr, nullptr, nullptr);
  EXPECT_EQ(a.calls[3], 1);
  EXPECT_EQ(a.calls[4], 1);
  // A request to unload the host extension itself has no effect.
  QSExtUnload(QSExtGetHost());
  EXPECT_FALSE(QSExtIsUnloaded(QSExtGetHost()));
}

TEST_F(ExtensionTest, FailedExportLosesItsTablesAndServers) {
  Script &a = s_[0], &b = s_[1];
  a.label = "a", b.label = "b";
  a.makeTable = b.makeTable = true;
  // Export makes its server and table first and then answers false, so there is something to take
  // back.
  a.exportOk = false;
  Scripted<0>::Add(&a);
  Scripted<1>::Add(&b);
  StartAll();
  EXPECT_EQ(Errors(), (std::vector<PhaseEvent>{{1, QSErrExtPhaseFailed, "a"}}));
  EXPECT_EQ(Find("aTable"), nullptr);
  EXPECT_EQ(Find("bTable"), Scripted<1>::table);
  // A client that kept the table finds every slot empty.
  HFT lost = Scripted<0>::table;
  // The table's memory must still be readable after the failure; slot 1 now leads to a proc that
  // raises instead of to Greet.
  EXPECT_EQ(QSTry([&] { reinterpret_cast<void(QSCALL *)(void)>(lost[1])(); }), QSErrHFTEmptySlot);
}

TEST_F(ExtensionTest, UnloadRestoresReplacedSlotsAndRemovesNotifications) {
  // Three greetings stacked on the host's: a (+10), b (+100), c (+1000).
  Script &a = s_[0], &b = s_[1], &c = s_[2];
  a.label = "a", b.label = "b", c.label = "c";
  a.greet = 10, b.greet = 100, c.greet = 1000;
  for (Script *s : {&a, &b, &c}) s->replaceGreet = s->notify = true;
  QSExtension ea = Scripted<0>::Add(&a);
  QSExtension eb = Scripted<1>::Add(&b);
  QSExtension ec = Scripted<2>::Add(&c);
  StartAll();
  // The newest replacement runs first and each adds its own share: 1000 + 100 + 10 + the host's 1.
  EXPECT_EQ(Greet(), 1111);

  // The middle one goes: the top one now passes on to the bottom one.
  QSExtUnload(eb);
  EXPECT_EQ(Greet(), 1011);
  // The top one goes: the slot is the bottom one's again, and replaceable.
  QSExtUnload(ec);
  EXPECT_EQ(Greet(), 11);
  // The slot now holds the entry of a, which still has the host's greeting beneath it.
  EXPECT_NE(HFTGetReplacedEntry(TestHost(), TestHostGreetSel, TestHost()[TestHostGreetSel]), nullptr);
  gExtLog.clear();
  QSNotifyQVAppAfterInit();
  // Both b and c registered the same kind of notification, but theirs went with them.
  EXPECT_EQ(gExtLog, std::vector<std::string>{"a:notified"});
  QSExtUnload(ea);
  EXPECT_EQ(Greet(), 1);
  // Null means that nothing lies beneath the current entry, so the slot is back to the host's own
  // greeting.
  EXPECT_EQ(HFTGetReplacedEntry(TestHost(), TestHostGreetSel, TestHost()[TestHostGreetSel]), nullptr);
  gExtLog.clear();
  QSNotifyQVAppAfterInit();
  EXPECT_TRUE(gExtLog.empty());
}

// Sits in a record beyond the size that the record states, so being called at all is the failure.
QSBool QSCALL NeverCalledLoad(QSExtKindProcs, void *, void **, QSUns32 *) {
  ADD_FAILURE() << "read past the record's size";
  return 0;
}

TEST_F(ExtensionTest, KindRecordIsReadOnlyAsFarAsItsSize) {
  // A record that covers only its size field: no load (success), nothing
  // else, so the handshake finds no version.
  static QSExtKindProcsRec small = {(QSUns32)sizeof(QSUns32), NeverCalledLoad, nullptr, nullptr, nullptr, nullptr};
  QSExtRegisterKind(1100, &small);
  QSExtension e = QSExtNew(1100, nullptr);
  StartAll();
  // The name proc lies beyond the stated size as well, so the event carries an empty name and the
  // length below is 0.
  EXPECT_EQ(Errors(), (std::vector<PhaseEvent>{{0, QSErrExtBadHandshake, ""}}));
  EXPECT_TRUE(QSExtIsUnloaded(e));
  EXPECT_EQ(QSExtGetName(e, nullptr, 0), 0);
}

TEST_F(ExtensionTest, HostAndKindsRegisterOnce) {
  EXPECT_EQ(QSTry([] { QSExtRegisterHost(); }), QSErrAlreadyRegistered);
  static QSExtKindProcsRec procs = {sizeof(QSExtKindProcsRec), nullptr, nullptr, nullptr, nullptr, nullptr};
  QSExtRegisterKind(1200, &procs);
  EXPECT_EQ(QSTry([] { QSExtRegisterKind(1200, &procs); }), QSErrAlreadyRegistered);
  char buf[3];
  EXPECT_EQ(QSExtGetName(QSExtGetHost(), nullptr, 0), 4);
  // Three bytes hold two characters and the terminator, yet the result is still the full length of
  // 4, so a caller can tell that the name was cut.
  EXPECT_EQ(QSExtGetName(QSExtGetHost(), buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "Ho");
}

}  // namespace
