/*
 * Exercises tables of callable slots: creation, replacement of entries, chains back to the
 * replaced ones, invalidation, servers that hand out tables by name and version, callback hooks,
 * and withdrawal of an owner's entries. Selectors count from 1, so t[sel] is described by
 * slots[sel - 1] in the header. Errors are raised rather than returned, and the tests catch them
 * as codes through QSTry. The fixture sets up the atom table that server names need. Chain tests
 * share one global table pointer, which must be set before a slot holding a tracing procedure is
 * called.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_hft.h"

namespace {

// The cast keeps the pointer's value, so two entries made from the same function compare equal.
template <class F>
HFTEntry Entry(F *f) {
  return reinterpret_cast<HFTEntry>(f);
}

class HFTTest : public ::testing::Test {
 protected:
  void SetUp() override { QSAtomTableInit(); }
  void TearDown() override {
    // The lists belong to the test that set them, so recording ends before anything else is torn
    // down.
    HFTSetRecordingLists(nullptr, nullptr);
    // Server names are atoms, so the servers go before the atom table does.
    HFTServerDropAll();
    QSAtomTableDestroy();
  }
};

// A replaceable operation: each link of the chain records its letter and
// passes the work on to the procedure it replaced, when there is one.
using TraceProc = void(QSCALL *)(std::string *trace);
// The tracing procedures get no table argument and find the next link through this pointer, so it
// must name the table whose slot is being called.
HFT gChainTable = nullptr;
constexpr QSInt32 kChainSel = 2;

// Looks up which entry self replaced and calls that one. The first procedure put into an empty
// slot has none, and this null ends the chain.
void PassOn(HFTEntry self, std::string *trace) {
  HFTEntry prev = HFTGetReplacedEntry(gChainTable, kChainSel, self);
  if (prev) reinterpret_cast<TraceProc>(prev)(trace);
}
void QSCALL ProcA(std::string *t) {
  *t += 'A';
  PassOn(Entry(&ProcA), t);
}
void QSCALL ProcB(std::string *t) {
  *t += 'B';
  PassOn(Entry(&ProcB), t);
}
void QSCALL ProcC(std::string *t) {
  *t += 'C';
  PassOn(Entry(&ProcC), t);
}
// Ends a chain, since it does not pass the call on. It also needs no chain table, which makes it
// fit for slots of other tables.
void QSCALL ProcD(std::string *t) { *t += 'D'; }

// Calls the slot without arguments, so it suits slots expected to raise; a tracing procedure would
// miss its string pointer.
QSErrorCode CallSlot(HFT table, QSInt32 sel) {
  return QSTry([&] { reinterpret_cast<void(QSCALL *)(void)>(table[sel])(); });
}

}  // namespace

TEST_F(HFTTest, NewTableSlotsAreReplaceableAndRaiseEmptySlotWhenCalled) {
  HFT t = HFTNew(nullptr, 4);
  HFTHeader *h = HFTGetHeader(t);
  EXPECT_EQ(h->count, 4);
  EXPECT_EQ(h->server, nullptr);
  for (QSInt32 sel = 1; sel <= 4; ++sel) {
    SCOPED_TRACE(sel);
    EXPECT_EQ(h->slots[sel - 1].flags, HFTSlotReplaceable);
    EXPECT_TRUE(HFTEntryIsValid(t, sel));
    EXPECT_EQ(CallSlot(t, sel), QSErrHFTEmptySlot);
  }
  // An empty slot raises whatever arguments it is called with.
  QSErrorCode code = QSTry([&] { reinterpret_cast<void(QSCALL *)(int, const char *, double)>(t[3])(7, "x", 1.5); });
  EXPECT_EQ(code, QSErrHFTEmptySlot);
  // Valid selectors run from 1 to the count, so 0 and 5 fall just outside a table of 4.
  EXPECT_FALSE(HFTEntryIsValid(t, 0));
  EXPECT_FALSE(HFTEntryIsValid(t, 5));
  EXPECT_FALSE(HFTEntryIsValid(nullptr, 1));
  HFTDestroy(t);
  HFTDestroy(nullptr);
}

TEST_F(HFTTest, NewTableRefusesBadCounts) {
  EXPECT_EQ(QSTry([] { HFTNew(nullptr, -1); }), QSErrBadParm);
  // This count is not negative and so passes as a parameter; it is the size of the table that
  // cannot be had, hence the other error code.
  EXPECT_EQ(QSTry([] { HFTNew(nullptr, INT_MAX); }), QSErrNoMemory);
  HFT empty = HFTNew(nullptr, 0);
  EXPECT_EQ(HFTGetHeader(empty)->count, 0);
  EXPECT_FALSE(HFTEntryIsValid(empty, 1));
  HFTDestroy(empty);
}

TEST_F(HFTTest, ReplacedSlotCallsThroughChainAndEndsAtNone) {
  gChainTable = HFTNew(nullptr, 3);
  HFT t = gChainTable;
  ASSERT_EQ(HFTReplaceEntry(t, kChainSel, Entry(&ProcA), 1), Entry(&ProcA));
  HFTReplaceEntry(t, kChainSel, Entry(&ProcB), 1);
  // Bit 1 keeps the slot replaceable; the extra bit 0x100 shows below that the flags are stored
  // whole.
  HFTReplaceEntry(t, kChainSel, Entry(&ProcC), 0x101);

  EXPECT_EQ(HFTGetReplacedEntry(t, kChainSel, Entry(&ProcC)), Entry(&ProcB));
  EXPECT_EQ(HFTGetReplacedEntry(t, kChainSel, Entry(&ProcB)), Entry(&ProcA));
  EXPECT_EQ(HFTGetReplacedEntry(t, kChainSel, Entry(&ProcA)), nullptr);
  EXPECT_EQ(HFTGetReplacedEntry(t, kChainSel, Entry(&ProcD)), nullptr);

  std::string trace;
  // The slot holds ProcC, which writes C and finds ProcB; that one finds ProcA, and ProcA finds
  // nothing, giving "CBA".
  reinterpret_cast<TraceProc>(t[kChainSel])(&trace);
  EXPECT_EQ(trace, "CBA");

  // The slot keeps the flags it was given, other bits included; each
  // replaced entry keeps the flags it had.
  HFTSlotRec &slot = HFTGetHeader(t)->slots[kChainSel - 1];
  EXPECT_EQ(slot.flags, 0x101u);
  ASSERT_NE(slot.replaced, nullptr);
  EXPECT_EQ(slot.replaced->procedure, Entry(&ProcB));
  EXPECT_EQ(slot.replaced->flags, 1u);
  // Neighbouring slots are untouched.
  EXPECT_EQ(CallSlot(t, 1), QSErrHFTEmptySlot);
  EXPECT_EQ(CallSlot(t, 3), QSErrHFTEmptySlot);
  HFTDestroy(t);
  gChainTable = nullptr;
}

TEST_F(HFTTest, ReplacingFixedSlotOrBadSelectorRaisesAndChangesNothing) {
  HFT t = HFTNew(nullptr, 3);
  HFTReplaceEntry(t, 1, Entry(&ProcD), 0);  // now fixed
  struct Case {
    QSInt32 selector;
  } cases[] = {{1}, {0}, {-1}, {4}, {INT_MAX}, {INT_MIN}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, c.selector, Entry(&ProcA), 1); }), QSErrHFTNotReplaceable);
  }
  EXPECT_EQ(t[1], Entry(&ProcD));
  EXPECT_EQ(HFTGetHeader(t)->slots[0].flags, 0u);
  // Filling an empty slot leaves no replaced record, and the refused attempts must not have added
  // one.
  EXPECT_EQ(HFTGetHeader(t)->slots[0].replaced, nullptr);
  EXPECT_EQ(HFTReplaceEntry(nullptr, 1, Entry(&ProcA), 1), nullptr);
  HFTDestroy(t);
}

TEST_F(HFTTest, GetReplacedEntryRefusesBadSelectorsSafely) {
  HFT t = HFTNew(nullptr, 2);
  HFTReplaceEntry(t, 2, Entry(&ProcA), 1);
  HFTReplaceEntry(t, 2, Entry(&ProcB), 1);
  // Shows that ProcB does have a predecessor in slot 2, so the null answers below come from the
  // selector and not from an empty chain.
  ASSERT_EQ(HFTGetReplacedEntry(t, 2, Entry(&ProcB)), Entry(&ProcA));
  const QSInt32 selectors[] = {0, -1, 3, 1000000, INT_MAX, INT_MIN};
  for (QSInt32 sel : selectors) {
    SCOPED_TRACE(sel);
    EXPECT_EQ(HFTGetReplacedEntry(t, sel, Entry(&ProcB)), nullptr);
  }
  EXPECT_EQ(HFTGetReplacedEntry(nullptr, 2, Entry(&ProcB)), nullptr);
  HFTDestroy(t);
}

TEST_F(HFTTest, InvalidatedTableRaisesEmptySlotEverywhereAndRefusesReplacement) {
  HFT t = HFTNew(nullptr, 3);
  // Each slot gets a chain and ends up fixed, so invalidation has both replaced records and flags
  // to clear away.
  for (QSInt32 sel = 1; sel <= 3; ++sel) {
    HFTReplaceEntry(t, sel, Entry(&ProcA), 1);
    HFTReplaceEntry(t, sel, Entry(&ProcB), 0);
  }
  HFTInvalidate(t);
  // The count outlives the slot records, so code that walks the header must check slots for null
  // and not rely on the count.
  EXPECT_EQ(HFTGetHeader(t)->count, 3);
  EXPECT_EQ(HFTGetHeader(t)->slots, nullptr);
  for (QSInt32 sel = 1; sel <= 3; ++sel) {
    SCOPED_TRACE(sel);
    EXPECT_EQ(CallSlot(t, sel), QSErrHFTEmptySlot);
    EXPECT_EQ(HFTGetReplacedEntry(t, sel, t[sel]), nullptr);
    EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, sel, Entry(&ProcC), 1); }), QSErrHFTNotReplaceable);
  }
  // Invalidating twice is allowed, and the table still has to be destroyed afterwards.
  HFTInvalidate(t);
  HFTDestroy(t);
}

namespace {

// A server built like the host's own: highest version 0x20002, one table
// per server whatever the version asked, slot 1 fixed, slot 2 replaceable.
struct BuiltIn {
  HFT table = nullptr;
  int provides = 0;
  int destroys = 0;
};

// Counts the request before looking at the version, so refused requests show up in provides too.
// The table is built on the first accepted request and handed out again for later ones; slot 3 is
// left empty on purpose of the empty slot check.
HFT QSCALL BuiltInProvide(HFTServer server, QSUns32 version, void *clientData) {
  auto *b = static_cast<BuiltIn *>(clientData);
  ++b->provides;
  if (version > 0x20002) return nullptr;
  if (!b->table) {
    b->table = HFTNew(server, 3);
    HFTReplaceEntry(b->table, 1, QSExtCreateCallback(nullptr, Entry(&ProcD)), 0);
    HFTReplaceEntry(b->table, 2, QSExtCreateCallback(nullptr, Entry(&ProcD)), 1);
  }
  return b->table;
}

// Clearing the pointer lets a later request build a new table. When no table was built, HFTDestroy
// gets null, which it accepts.
void QSCALL BuiltInDestroy(HFTServer, void *clientData) {
  auto *b = static_cast<BuiltIn *>(clientData);
  ++b->destroys;
  HFTDestroy(b->table);
  b->table = nullptr;
}

}  // namespace

TEST_F(HFTTest, ServerBuildsOneTableAndAnswersNoneAboveItsHighestVersion) {
  BuiltIn b;
  HFTServer s = HFTServerNew("Tester", BuiltInProvide, BuiltInDestroy, &b);
  QSAtom name = QSAtomFromString("Tester");
  EXPECT_EQ(s->name, name);

  // 0x20003 is one above the highest version, so the answer is null and no table is built yet.
  EXPECT_EQ(HFTFindByName(name, 0x20003), nullptr);
  HFT t = HFTFindByName(name, 0x20000);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(HFTFindByName(name, 0x20002), t);
  EXPECT_EQ(HFTGetHeader(t)->server, s);
  EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, 1, Entry(&ProcA), 1); }), QSErrHFTNotReplaceable);
  EXPECT_EQ(HFTReplaceEntry(t, 2, Entry(&ProcA), 1), Entry(&ProcA));
  // Without hooks QSExtCreateCallback answers the procedure itself, so the replaced entry is plain
  // ProcD.
  EXPECT_EQ(HFTGetReplacedEntry(t, 2, Entry(&ProcA)), Entry(&ProcD));
  EXPECT_EQ(CallSlot(t, 3), QSErrHFTEmptySlot);
  EXPECT_EQ(HFTFindByName(QSAtomFromString("Nobody"), 0x20000), nullptr);

  HFTServerDestroy(s);
  EXPECT_EQ(b.destroys, 1);
  // The server record stays readable after being destroyed, but with its procs cleared. That is
  // why the second destroy below does not run the destroy proc again.
  EXPECT_EQ(s->provide, nullptr);
  EXPECT_EQ(s->destroy, nullptr);
  EXPECT_EQ(s->clientData, nullptr);
  EXPECT_EQ(HFTFindByName(name, 0x20000), nullptr);
  HFTServerDestroy(s);
  EXPECT_EQ(b.destroys, 1);
}

TEST_F(HFTTest, NewerServerShadowsOlderOfTheSameName) {
  BuiltIn older, newer;
  HFTServer s1 = HFTServerNew("Twin", BuiltInProvide, BuiltInDestroy, &older);
  HFTServer s2 = HFTServerNew("Twin", BuiltInProvide, BuiltInDestroy, &newer);
  QSAtom name = QSAtomFromString("Twin");
  HFT t = HFTFindByName(name, 0x20000);
  EXPECT_EQ(t, newer.table);
  // The newer server answered, so the older one was not even asked.
  EXPECT_EQ(older.provides, 0);

  // Unregistering withdraws the newer one without its destroy proc.
  HFTServerUnregister(s2);
  EXPECT_EQ(newer.destroys, 0);
  EXPECT_EQ(s2->provide, nullptr);
  EXPECT_EQ(HFTFindByName(name, 0x20000), older.table);
  EXPECT_NE(older.table, nullptr);
  HFTServerDestroy(s1);
  EXPECT_EQ(older.destroys, 1);
  // Unregistering skipped the destroy proc, so this table is still the test's to free.
  HFTDestroy(newer.table);
}

TEST_F(HFTTest, RecordingListsCollectTablesAndServersOnlyWhileSet) {
  QSPtrList tables = QSPtrListNew(0);
  QSPtrList servers = QSPtrListNew(0);
  HFTSetRecordingLists(tables, servers);
  HFT t1 = HFTNew(nullptr, 1);
  HFTServer s1 = HFTServerNew("Rec", nullptr, nullptr, nullptr);
  HFTSetRecordingLists(nullptr, nullptr);
  // Made after the lists were taken away, so this table and the next server must not appear in
  // them.
  HFT t2 = HFTNew(nullptr, 1);
  HFTServer s2 = HFTServerNew("Rec2", nullptr, nullptr, nullptr);

  ASSERT_EQ(QSPtrListCount(tables), 1);
  EXPECT_EQ(QSPtrListGet(tables, 0), t1);
  ASSERT_EQ(QSPtrListCount(servers), 1);
  EXPECT_EQ(QSPtrListGet(servers, 0), s1);
  // A server without a provide proc answers none.
  EXPECT_EQ(HFTFindByName(QSAtomFromString("Rec"), 0x20000), nullptr);
  HFTServerUnregister(s1);
  HFTServerDestroy(s2);
  HFTDestroy(t1);
  HFTDestroy(t2);
  QSPtrListDestroy(tables);
  QSPtrListDestroy(servers);
}

namespace {

QSExtension gMadeFor = nullptr;
void *QSCALL Wrapped(void) { return nullptr; }
// Notes the extension it was called for and swaps ProcA for another address, so the test can tell
// a hooked callback from a plain one. Other procedures come back unchanged.
void *MakeHook(QSExtension ext, void *proc) {
  gMadeFor = ext;
  return proc == reinterpret_cast<void *>(&ProcA) ? reinterpret_cast<void *>(&Wrapped) : proc;
}
int gReleased = 0;
// The two hooks add different amounts, so one number shows both: 11 means one call of this hook
// and one of the next.
void DestroyHook(QSExtension, void *) { ++gReleased; }
void ReleaseHook(void *) { gReleased += 10; }

}  // namespace

TEST(HFTCallbacks, ProcedureIsItsOwnCallableUntilTheHostInstallsHooks) {
  // The address only serves as a recognisable non-null handle; the hooks here compare or ignore
  // it.
  auto *ext = reinterpret_cast<QSExtension>(&gMadeFor);
  gReleased = 0;
  void *a = reinterpret_cast<void *>(&ProcA);
  EXPECT_EQ(QSExtCreateCallback(ext, a), a);
  QSExtDestroyCallback(ext, a);
  QSCallbackDestroy(a);

  QSExtSetCallbackHooks(MakeHook, DestroyHook, ReleaseHook);
  EXPECT_EQ(QSExtCreateCallback(ext, a), reinterpret_cast<void *>(&Wrapped));
  EXPECT_EQ(gMadeFor, ext);
  QSExtDestroyCallback(ext, a);
  QSCallbackDestroy(a);
  EXPECT_EQ(gReleased, 11);

  // The hooks are global. Leaving them set would change the entries that later tests expect to be
  // the procedures themselves.
  QSExtSetCallbackHooks(nullptr, nullptr, nullptr);
  EXPECT_EQ(QSExtCreateCallback(ext, a), a);
}

TEST(HFTServers, FailedRegistrationCallsDestroyProcAndRaisesAgain) {
  // Without an atom table the name cannot become an atom.
  QSAtomTableDestroy();
  BuiltIn b;
  EXPECT_EQ(QSTry([&] { HFTServerNew("Early", BuiltInProvide, BuiltInDestroy, &b); }), QSErrFailed);
  // The caller gets no server back, so the destroy proc has to run here to let go of the client
  // data, although the provide proc was not called.
  EXPECT_EQ(b.destroys, 1);
  EXPECT_EQ(b.provides, 0);
  QSAtomTableInit();
  EXPECT_EQ(HFTFindByName(QSAtomFromString("Early"), 0x20000), nullptr);
  HFTServerDropAll();
  QSAtomTableDestroy();
}

namespace {

// Makes distinct handles, such as 0x100 and 0x200, that serve as identities and point to no real
// extension.
QSExtension OwnerNo(int n) { return reinterpret_cast<QSExtension>(static_cast<uintptr_t>(0x100 * n)); }

TEST_F(HFTTest, WithdrawnOwnerLeavesEachSlotAsItWouldBeWithoutIt) {
  HFT t = HFTNew(nullptr, 3);
  gChainTable = t;
  HFTReplaceEntry(t, kChainSel, Entry(&ProcD), 1);  // nobody's
  // The owner set here is credited with the replacements that follow, until another owner or null
  // is set.
  HFTSetReplacingOwner(OwnerNo(1));
  HFTReplaceEntry(t, kChainSel, Entry(&ProcA), 1);
  HFTReplaceEntry(t, 3, Entry(&ProcA), 0);  // fixed by the owner
  HFTSetReplacingOwner(OwnerNo(2));
  HFTReplaceEntry(t, kChainSel, Entry(&ProcB), 1);
  HFTSetReplacingOwner(nullptr);

  std::string trace;
  reinterpret_cast<TraceProc>(t[kChainSel])(&trace);
  EXPECT_EQ(trace, "BAD");

  // Takes out the middle link of B, A, D. ProcB now finds ProcD as the entry it replaced, so the
  // same call gives "BD".
  HFTWithdrawOwner(OwnerNo(1));
  trace.clear();
  reinterpret_cast<TraceProc>(t[kChainSel])(&trace);
  EXPECT_EQ(trace, "BD");
  EXPECT_EQ(HFTGetReplacedEntry(t, kChainSel, Entry(&ProcA)), nullptr);
  // The slot it fixed is empty and replaceable again.
  EXPECT_EQ(CallSlot(t, 3), QSErrHFTEmptySlot);
  EXPECT_EQ(HFTGetHeader(t)->slots[2].flags, HFTSlotReplaceable);

  HFTWithdrawOwner(OwnerNo(2));
  EXPECT_EQ(t[kChainSel], Entry(&ProcD));
  EXPECT_EQ(HFTGetHeader(t)->slots[kChainSel - 1].replaced, nullptr);
  HFTDestroy(t);
}

TEST_F(HFTTest, OwnerOfADestroyedTableIsWithdrawnSafely) {
  HFT t = HFTNew(nullptr, 1);
  HFTSetReplacingOwner(OwnerNo(3));
  HFTReplaceEntry(t, 1, Entry(&ProcD), 1);
  HFTSetReplacingOwner(nullptr);
  HFTDestroy(t);
  HFTWithdrawOwner(OwnerNo(3));  // must not touch the freed table

  HFT u = HFTNew(nullptr, 1);
  HFTSetReplacingOwner(OwnerNo(3));
  HFTReplaceEntry(u, 1, Entry(&ProcD), 1);
  HFTSetReplacingOwner(nullptr);
  // The slot records are gone but the table is not yet freed, so withdrawing the owner must cope
  // with a table that has nothing left to restore.
  HFTInvalidate(u);
  HFTWithdrawOwner(OwnerNo(3));
  EXPECT_EQ(CallSlot(u, 1), QSErrHFTEmptySlot);
  HFTDestroy(u);
}

}  // namespace
