/*
 * Checks the notifier, which calls registered procedures newest first and shields the sender from
 * whatever they raise or throw. Most tests register one procedure several times with different
 * Call records; each record scripts what its call does, and the calls leave a log that reads as a
 * string such as "CBA". This covers removal, registration and nested sends while a walk is under
 * way. The last part uses templates and the kind table to run each sender once and compare the
 * arguments that arrive.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qs_error.h"
#include "qs_notify.h"

namespace {

// Makes an address that serves as an identity only; the tests do not dereference it.
QSExtension Owner(int n) { return reinterpret_cast<QSExtension>(static_cast<uintptr_t>(0x1000 * n)); }

// Registration takes a void pointer, so the compiler no longer checks that a procedure's
// parameters fit the kind it is registered for.
template <class F>
void *Proc(F *f) {
  return reinterpret_cast<void *>(f);
}

class NotifyTest : public ::testing::Test {
 protected:
  // Registrations hold pointers to Calls that live on a test's stack. Clearing them on both sides
  // keeps one test's pointers out of the next.
  void SetUp() override { QSNotifierInit(); }
  void TearDown() override { QSNotifierInit(); }
};

// Procedures of kind 33 (document, error code). The client data is a
// Call record that says what to do; every call is logged.
struct Call;
std::vector<std::string> gLog;
using SaveProc = void(QSCALL *)(void *doc, QSErrorCode error, void *clientData);

struct Call {
  explicit Call(std::string n, QSErrorCode r = 0) : name(std::move(n)), raise(r) {}
  std::string name;
  QSErrorCode raise;                                       // raise this after logging
  std::vector<std::pair<Call *, QSExtension>> unregister;  // remove these
  Call *registerNew = nullptr;                             // register this (owner 1)
  bool nestedSend = false;                                 // send kind 33 again, once
  std::function<void()> beforeNested;                      // run before that send
  QSInt32 depth = -1;                                      // frame depth seen
  int foreign = 0;                                         // 1: throw a plug-in's own exception, 2: std::bad_alloc
};

// Declared ahead because Register needs its address while its body calls Register.
void QSCALL OnSave(void *doc, QSErrorCode error, void *clientData);

void Register(Call *c, QSExtension owner = Owner(1)) {
  QSNotifierRegister(QSNotifPDDocAfterSave, owner, Proc(&OnSave), c);
}
void Unregister(Call *c, QSExtension owner = Owner(1)) {
  QSNotifierUnregister(QSNotifPDDocAfterSave, owner, Proc(&OnSave), c);
}

// Raising and throwing come last, so the log, the depth and any registration changes are complete
// before control leaves the procedure.
void QSCALL OnSave(void *, QSErrorCode, void *clientData) {
  auto *c = static_cast<Call *>(clientData);
  gLog.push_back(c->name);
  c->depth = QSExceptionFrameDepth();
  for (auto &[other, owner] : c->unregister) Unregister(other, owner);
  if (c->registerNew) Register(c->registerNew);
  if (c->nestedSend) {
    // Cleared before the send; otherwise this procedure, if the nested walk reached it, would send
    // again without end.
    c->nestedSend = false;
    if (c->beforeNested) c->beforeNested();
    gLog.push_back("(");
    QSNotifyPDDocAfterSave(nullptr, 0);
    gLog.push_back(")");
  }
  if (c->raise) QSRaise(c->raise);
  if (c->foreign == 1) throw std::runtime_error("not ours");
  if (c->foreign == 2) throw std::bad_alloc();
}

// Sends once and joins the log, so the result shows both who ran and in what order.
std::string Send() {
  gLog.clear();
  QSNotifyPDDocAfterSave(nullptr, 0);
  std::string s;
  for (const std::string &n : gLog) s += n;
  return s;
}

}  // namespace

TEST_F(NotifyTest, NewestRegistrationRunsFirstEachUnderItsOwnFrame) {
  Call a{"A"}, b{"B"}, c{"C"};
  Register(&a);
  Register(&b);
  Register(&c);
  EXPECT_EQ(Send(), "CBA");
  // Each procedure sees depth 1. If frames were left behind, C, B and A would see 1, 2 and 3.
  for (Call *x : {&a, &b, &c}) EXPECT_EQ(x->depth, 1) << x->name;

  // The handler's own frame adds one level, so the same procedure now sees 2.
  QS_DURING
    gLog.clear();
    QSNotifyPDDocAfterSave(nullptr, 0);
    EXPECT_EQ(a.depth, 2);
    QS_HANDLER
    ADD_FAILURE() << "a send raised " << ERRORCODE;
  QS_END_HANDLER
}

TEST_F(NotifyTest, ErrorInOneProcedureDoesNotStopTheOthers) {
  Call a{"A"}, b{"B", 0x40000077}, c{"C", QSErrNoMemory};
  Register(&a);
  Register(&b);
  Register(&c);
  // A result of 0 means that neither error left the send, and the log shows that B and A still ran
  // after C raised.
  EXPECT_EQ(QSTry([] { EXPECT_EQ(Send(), "CBA"); }), 0u);
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
  // Raising does not cost a procedure its registration: the next send calls all three again.
  EXPECT_EQ(Send(), "CBA");
}

TEST_F(NotifyTest, ForeignExceptionOrAllocationFailureStopsAtTheProcedure) {
  Call a{"A"}, b{"B"}, c{"C"};
  b.foreign = 1;
  c.foreign = 2;
  Register(&a);
  Register(&b);
  Register(&c);
  // C throws std::bad_alloc and B a foreign exception. Both end at the procedure that threw them,
  // so A still runs and the frame depth returns to 0.
  EXPECT_EQ(QSTry([] { EXPECT_EQ(Send(), "CBA"); }), 0u);
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
}

TEST_F(NotifyTest, ProceduresMayUnregisterThemselvesOrOthersDuringASend) {
  struct Case {
    const char *what;
    // Who the middle registration B removes (by name), and the expected
    // logs of this send and the next.
    std::string removes;
    const char *first;
    const char *second;
  } cases[] = {
      {"itself", "B", "CBA", "CA"},
      {"the next one", "A", "CB", "CB"},
      {"the one before", "C", "CBA", "BA"},
      {"everyone", "ABC", "CB", ""},
      {"nobody matching (other owner)", "", "CBA", "CBA"},
  };
  // The walk goes C, B, A, and B does the removing. Removing A takes effect at once, because A has
  // not run yet; removing C shows only in the next send. When B removes everyone, the first log is
  // "CB" and the second is empty.
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.what);
    QSNotifierInit();
    Call a{"A"}, b{"B"}, c{"C"};
    Call *byName[] = {&a, &b, &c};
    for (char n : tc.removes) b.unregister.push_back({byName[n - 'A'], Owner(1)});
    // Owner 2 never registered B, so this removal matches nothing.
    if (tc.removes.empty()) b.unregister.push_back({&b, Owner(2)});
    Register(&a);
    Register(&b);
    Register(&c);
    EXPECT_EQ(Send(), tc.first);
    // Without this, B would repeat its removals and the second log would no longer show the effect
    // of the first send alone.
    b.unregister.clear();
    EXPECT_EQ(Send(), tc.second);
  }
}

TEST_F(NotifyTest, RegistrationDuringASendWaitsForTheNextSend) {
  Call a{"A"}, b{"B"}, late{"L"};
  b.registerNew = &late;
  Register(&a);
  Register(&b);
  EXPECT_EQ(Send(), "BA");
  // Stops B from registering L a second time. As the newest registration, L now runs first.
  b.registerNew = nullptr;
  EXPECT_EQ(Send(), "LBA");
}

TEST_F(NotifyTest, NestedSendOfTheSameKindSurvivesRemovalInside) {
  // B sends again; inside the nested send, C removes B, which the outer
  // walk is still inside, and A, which it has not reached yet.
  Call a{"A"}, b{"B"}, c{"C"};
  b.nestedSend = true;
  // The removals are given to C only after its call in the outer walk, so C performs them in the
  // nested one. There it logs, removes A and B, and leaves nothing to follow. The outer walk then
  // returns from B and finds A gone, which gives "CB(C)".
  b.beforeNested = [&] { c.unregister = {{&a, Owner(1)}, {&b, Owner(1)}}; };
  Register(&a);
  Register(&b);
  Register(&c);
  EXPECT_EQ(Send(), "CB(C)");
  c.unregister.clear();
  EXPECT_EQ(Send(), "C");
}

TEST_F(NotifyTest, DuplicatesAndClientDataAreSeparateRegistrations) {
  Call a{"A"}, b{"B"};
  Register(&a);
  Register(&b);
  Register(&a);
  EXPECT_EQ(Send(), "ABA");
  Unregister(&a, Owner(2));  // another owner: nothing goes
  EXPECT_EQ(Send(), "ABA");
  // The order is newer A, B, older A. Dropping the newer one leaves "BA"; dropping the older would
  // have left "AB".
  Unregister(&a);  // removes the newest of the two
  EXPECT_EQ(Send(), "BA");
  Unregister(&a);
  Unregister(&a);  // nothing left to remove
  EXPECT_EQ(Send(), "B");
}

TEST_F(NotifyTest, UnregisterOwnerRemovesEveryKindOfThatOwner) {
  Call a{"A"}, b{"B"}, c{"C"};
  Register(&a, Owner(1));
  Register(&b, Owner(2));
  Register(&c, Owner(1));
  QSNotifierRegister(QSNotifPDDocBeforeSave, Owner(1), Proc(&OnSave), &a);
  QSNotifierUnregisterOwner(Owner(1));
  EXPECT_EQ(Send(), "B");

  // Also during a send: B unloads owner 1, whose A comes after it.
  QSNotifierInit();
  // Takes the owner to remove from its client data. It is itself registered under owner 2, so it
  // survives its own call.
  struct Unloader {
    static void QSCALL Run(void *, QSErrorCode, void *clientData) {
      gLog.push_back("U");
      QSNotifierUnregisterOwner(static_cast<QSExtension>(clientData));
    }
  };
  Register(&a, Owner(1));
  QSNotifierRegister(QSNotifPDDocAfterSave, Owner(2), Proc(&Unloader::Run), Owner(1));
  Register(&c, Owner(1));
  // The walk is C, U, A. C has already run when U removes owner 1, and A is dropped before its
  // turn.
  EXPECT_EQ(Send(), "CU");
  EXPECT_EQ(Send(), "U");
}

TEST_F(NotifyTest, BadKindsAndMissingProceduresAreRefused) {
  Call a{"A"};
  for (QSInt32 kind : {-1, 57, 1000}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(QSTry([&] { QSNotifierRegister(kind, Owner(1), Proc(&OnSave), &a); }), QSErrBadParm);
    // Unlike registering, unregistering a bad kind must return quietly; no QSTry surrounds this
    // call.
    QSNotifierUnregister(kind, Owner(1), Proc(&OnSave), &a);
  }
  EXPECT_EQ(QSTry([&] { QSNotifierRegister(QSNotifPDDocAfterSave, Owner(1), nullptr, &a); }), QSErrBadParm);
  EXPECT_EQ(Send(), "");
}

// Every sender delivers its event arguments in order, then the client
// data; kinds that carry an error code deliver it at its place.
namespace {

std::vector<uint64_t> gArgs;
void *gClient = nullptr;
int gCalls = 0;

// Brings each argument to one comparable width. Numbers pass through QSUns32 first, so -1 becomes
// 0xFFFFFFFF instead of being sign-extended to 64 bits.
template <class T>
uint64_t Word(T v) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(v);
  else
    return static_cast<QSUns32>(v);
}

// The pack stands before the client data and cannot be deduced, so users name the types, as in
// Record<A...>. The braces store the words from left to right.
template <class... A>
void QSCALL Record(A... args, void *clientData) {
  gArgs = {Word(args)...};
  gClient = clientData;
  ++gCalls;
}

// Gives each position of a kind its own value, so swapped arguments show. For kind 3 and position
// 2 a number is 3002 and a pointer is 0x10310; the error position gets 0x40050003. A negative
// errorArg matches no position.
template <class T>
T Value(QSInt32 kind, size_t i, QSInt32 errorArg) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(0x10000 + 0x100 * kind + 8 * i));
  } else if (static_cast<QSInt32>(i) == errorArg) {
    return static_cast<T>(0x40050000u + kind);
  } else {
    return static_cast<T>(1000 * kind + i);
  }
}

// Registers a recorder of the sender's exact parameter types, sends once and compares. The index
// pack supplies the position of each argument, and both the sent and the wanted values come from
// Value, so they agree unless the notifier changes or moves one.
template <class... A, size_t... I>
void Exercise(QSInt32 kind, void (*sender)(A...), std::index_sequence<I...>) {
  const QSInt32 errorArg = QSNotificationErrorArg(kind);
  void *client = &gArgs;
  QSNotifierRegister(kind, Owner(1), Proc(&Record<A...>), client);
  gArgs.clear();
  gClient = nullptr;
  gCalls = 0;
  sender(Value<A>(kind, I, errorArg)...);
  EXPECT_EQ(gCalls, 1);
  const std::vector<uint64_t> want = {Word(Value<A>(kind, I, errorArg))...};
  EXPECT_EQ(gArgs, want);
  EXPECT_EQ(gClient, client);
  // The kind table's signature has one character per event argument; the client data is not
  // counted.
  EXPECT_EQ(std::string(QSNotificationKinds[kind].signature).size(), sizeof...(A));
  if (errorArg >= 0) {
    EXPECT_EQ(gArgs.at(errorArg), 0x40050000u + kind);
  }
  QSNotifierUnregister(kind, Owner(1), Proc(&Record<A...>), client);
}

template <class... A>
void Exercise(QSInt32 kind, void (*sender)(A...)) {
  Exercise(kind, sender, std::index_sequence_for<A...>{});
}

}  // namespace

TEST_F(NotifyTest, EverySenderDeliversItsArgumentsAndErrorCodeInOrder) {
  // The macro list makes one case for each named kind, pairing its number with its sender. Numbers
  // without a notification expand to nothing here.
  struct Case {
    QSInt32 kind;
    void (*run)();
  } cases[] = {
#define QS_TEST_CASE_(num, name, sig, params, args) {num, [] { Exercise(num, &QSNotify##name); }},
#define QS_TEST_NONE_(num)
      QS_NOTIFICATION_KINDS(QS_TEST_CASE_, QS_TEST_NONE_)
#undef QS_TEST_CASE_
#undef QS_TEST_NONE_
  };
  int withError = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(QSNotificationKinds[c.kind].name);
    c.run();
    if (QSNotificationErrorArg(c.kind) >= 0) ++withError;
  }
  EXPECT_EQ(std::size(cases), 56u);
  EXPECT_EQ(withError, 15);
  // A number without a notification still has a row in the table, with a null name.
  EXPECT_EQ(QSNotificationKinds[53].name, nullptr);
  // After the last source page of a replacement comes its error code.
  EXPECT_EQ(QSNotificationErrorArg(QSNotifPDDocAfterReplacePages), 6);
}
