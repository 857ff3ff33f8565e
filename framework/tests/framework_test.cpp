// The portable part of the application framework: the pointer map,
// message maps and command routing, documents and their views, and the
// text helpers of data exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fw_cmd.h"
#include "fw_doc.h"
#include "fw_ptrmap.h"
#include "fw_text.h"

namespace {

// ---- Pointer map ----

TEST(FwPtrMap, EntersReplacesFindsAndRemoves) {
  CMapDWordToDWord map(10);
  uintptr_t v = 0;
  EXPECT_FALSE(map.Lookup(1, v));
  // Removing a key that is not there answers false and changes nothing.
  EXPECT_FALSE(map.RemoveKey(1));
  map.SetAt(1, 100);
  map.SetAt(6000, 200);
  // A second SetAt on the same key replaces the value without adding an entry, so the count is 2
  // and not 3.
  map.SetAt(1, 101);
  EXPECT_EQ(map.GetCount(), 2);
  ASSERT_TRUE(map.Lookup(1, v));
  EXPECT_EQ(v, 101u);
  ASSERT_TRUE(map.Lookup(6000, v));
  EXPECT_EQ(v, 200u);
  EXPECT_TRUE(map.RemoveKey(1));
  EXPECT_FALSE(map.Lookup(1, v));
  EXPECT_FALSE(map.RemoveKey(1));
  EXPECT_EQ(map.GetCount(), 1);
}

TEST(FwPtrMap, KeepsThousandsOfAlignedPointerKeysThroughLongChainsAndNodeReuse) {
  // Repeats the whole run with the smallest block size and with a larger one.
  for (int blockSize : {1, 10}) {
    SCOPED_TRACE(blockSize);
    CMapDWordToDWord map(blockSize);
    std::vector<long> objects(5000);
    // The keys are addresses of neighbouring longs, so their lowest bits are all zero. A hash that
    // relied on those bits would crowd the entries into few chains.
    for (size_t i = 0; i < objects.size(); ++i) map.SetAt(reinterpret_cast<uintptr_t>(&objects[i]), i);
    // Remove every other one, then enter them again with new values.
    for (size_t i = 0; i < objects.size(); i += 2) EXPECT_TRUE(map.RemoveKey(reinterpret_cast<uintptr_t>(&objects[i])));
    EXPECT_EQ(map.GetCount(), static_cast<int32_t>(objects.size() / 2));
    // The value i + 1 differs from the i stored at first, so a stale entry would show in the
    // lookups below.
    for (size_t i = 0; i < objects.size(); i += 2) map.SetAt(reinterpret_cast<uintptr_t>(&objects[i]), i + 1);
    size_t sum = 0;
    // GetNextAssoc fills key and value and moves p on; a null position ends the walk.
    for (auto p = map.GetStartPosition(); p;) {
      uintptr_t key, value;
      map.GetNextAssoc(p, key, value);
      sum += value;
    }
    size_t expected = 0;
    // The numbers 0 to 4999 add up to 12497500, and the 2500 re-entered keys add 1 each, giving
    // 12500000. No stored value is 0, so a node lost or visited twice would change the sum.
    for (size_t i = 0; i < objects.size(); ++i) expected += (i % 2 == 0) ? i + 1 : i;
    EXPECT_EQ(sum, expected);
    for (size_t i = 0; i < objects.size(); ++i) {
      uintptr_t v = 0;
      ASSERT_TRUE(map.Lookup(reinterpret_cast<uintptr_t>(&objects[i]), v));
      EXPECT_EQ(v, (i % 2 == 0) ? i + 1 : i);
    }
    map.RemoveAll();
    EXPECT_TRUE(map.IsEmpty());
    // The map has to take entries again after RemoveAll, not merely be empty.
    map.SetAt(7, 8);
    EXPECT_EQ(map.GetCount(), 1);
  }
}

TEST(FwPtrMap, TypedMapKeepsFullPointerWidth) {
  CFwTypedMap<void *, const char *> map;
  // The low 32 bits of this key are 0x12345678. The lookup further down uses just those bits and
  // must fail, which it would not if keys were cut to 32 bits.
  void *key = reinterpret_cast<void *>(uintptr_t{0x7ff812345678});
  map.SetAt(key, "value");
  const char *v = nullptr;
  ASSERT_TRUE(map.Lookup(key, v));
  EXPECT_STREQ(v, "value");
  EXPECT_FALSE(map.Lookup(reinterpret_cast<void *>(uintptr_t{0x12345678}), v));
  // Counts the callbacks, because the checks inside the lambda would pass unnoticed if it did not
  // run at all.
  size_t seen = 0;
  map.ForEach([&](void *k, const char *value) {
    EXPECT_EQ(k, key);
    EXPECT_STREQ(value, "value");
    seen++;
  });
  EXPECT_EQ(seen, 1u);
}

// ---- Message maps and command routing ----

std::vector<std::string> g_calls;

// Handlers write to g_calls, so a test can see which class answered and in what order. They are
// not virtual: the message map picks the handler, not overriding.
class Base : public CFwCmdTarget {
 public:
  void OnShared(unsigned id) { g_calls.push_back("base shared " + std::to_string(id)); }
  void OnBaseOnly(unsigned id) { g_calls.push_back("base only " + std::to_string(id)); }
  FwResult OnPaint(FwWParam w, FwLParam) {
    g_calls.push_back("base paint");
    // Adding 1 lets the test see both that the first parameter arrived and that the result came
    // back.
    return static_cast<FwResult>(w) + 1;
  }
  FW_DECLARE_MESSAGE_MAP()
};

// The second name is the class whose entries serve when this map has none for a message.
FW_BEGIN_MESSAGE_MAP(Base, CFwCmdTarget)
FW_ON_COMMAND(10, OnShared)
FW_ON_COMMAND(11, OnBaseOnly)
FW_ON_MESSAGE(15, OnPaint)
FW_END_MESSAGE_MAP()

class Derived : public Base {
 public:
  // Shares command 10 with the handler in Base; the entry of the more derived map must be the one
  // that runs.
  void OnShared(unsigned id) { g_calls.push_back("derived shared " + std::to_string(id)); }
  void OnRange(unsigned id) { g_calls.push_back("range " + std::to_string(id)); }
  void OnUpdateRange(CFwCmdState &state) {
    // Even numbers are enabled and odd ones disabled, and 24 alone is checked: 22 gives enabled
    // and unchecked, 23 disabled, 24 enabled and checked.
    state.Enable(state.Id() % 2 == 0);
    state.SetCheck(state.Id() == 24 ? 1 : 0);
  }
  // Leaves the state untouched, so the outcome for 26 depends on whether a command handler exists.
  void OnIgnoringUpdate(CFwCmdState &) {}
  void OnClicked(unsigned id) { g_calls.push_back("clicked " + std::to_string(id)); }
  void OnNotify(unsigned id, void *, FwResult *result) {
    g_calls.push_back("notify " + std::to_string(id));
    *result = 7;
  }
  FW_DECLARE_MESSAGE_MAP()
};

// Ranges include both ends. The update entries cover 22 to 26 inside the command range 20 to 29,
// which leaves 21 with a command handler and no update handler.
FW_BEGIN_MESSAGE_MAP(Derived, Base)
FW_ON_COMMAND(10, OnShared)
FW_ON_COMMAND_RANGE(20, 29, OnRange)
FW_ON_UPDATE_RANGE(22, 25, OnUpdateRange)
FW_ON_UPDATE(26, OnIgnoringUpdate)
FW_ON_CONTROL(5, 300, OnClicked)
FW_ON_NOTIFY(-520, 0, 65535, OnNotify)
FW_END_MESSAGE_MAP()

TEST(FwMessageMap, TheMostDerivedEntryWinsAndBaseEntriesStillServe) {
  // The log is shared between tests, so it is emptied before the calls that are compared.
  g_calls.clear();
  Derived d;
  EXPECT_TRUE(d.OnCmdMsg(10, FwCmdCode::Command, nullptr));
  EXPECT_TRUE(d.OnCmdMsg(11, FwCmdCode::Command, nullptr));
  // 29 is the last number of the range, and 30 is the first one past it.
  EXPECT_TRUE(d.OnCmdMsg(29, FwCmdCode::Command, nullptr));
  EXPECT_FALSE(d.OnCmdMsg(30, FwCmdCode::Command, nullptr));
  FwResult r = 0;
  // The handler adds 1 to the 41 passed here, so r becomes 42.
  EXPECT_TRUE(d.DispatchMapMessage(15, 41, 0, &r));
  EXPECT_EQ(r, 42);
  EXPECT_FALSE(d.DispatchMapMessage(16, 0, 0, &r));
  EXPECT_TRUE(d.DispatchMapControl(5, 300));
  // A control entry matches only when both numbers agree; this line changes the first and the next
  // one changes the second.
  EXPECT_FALSE(d.DispatchMapControl(6, 300));
  EXPECT_FALSE(d.DispatchMapControl(5, 301));
  r = 0;
  // The negative code is passed in its unsigned form and must still match the entry written as
  // -520.
  EXPECT_TRUE(d.DispatchMapNotify(static_cast<unsigned>(-520), 44, nullptr, &r));
  EXPECT_EQ(r, 7);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"derived shared 10", "base only 11", "range 29", "base paint",
                                               "clicked 300", "notify 44"}));
}

// A class registered for dynamic creation is made from its name alone.
class FwMadeByName : public CFwCmdTarget {
 public:
  int value = 7;
};

TEST(FwDynamicCreation, MakesARegisteredClassByItsName) {
  FwRegisterDynamicClass("FwMadeByName", [] { return (CFwCmdTarget *)new FwMadeByName; });
  CFwCmdTarget *made = FwCreateObject("FwMadeByName");
  auto *typed = dynamic_cast<FwMadeByName *>(made);
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->value, 7);
  // The caller owns an object made by name and has to delete it.
  delete made;
  // The first registration of a name holds.
  FwRegisterDynamicClass("FwMadeByName", [] { return (CFwCmdTarget *)nullptr; });
  made = FwCreateObject("FwMadeByName");
  // Had the second registration replaced the first, its function would have answered null here.
  EXPECT_NE(made, nullptr);
  delete made;
  EXPECT_EQ(FwCreateObject("NoSuchClass"), nullptr);
  EXPECT_EQ(FwCreateObject(nullptr), nullptr);
}

TEST(FwCmdState, UpdateHandlerThenCommandHandlerThenDisable) {
  Derived d;
  struct Case {
    unsigned id;
    // When this is false, a command that nobody handles keeps the state it started with, which is
    // enabled, as the last case shows.
    bool disableIfNoHandler;
    bool enabled;
    int checked;
  };
  // clang-format off
  const Case cases[] = {
      {22, true, true, 0},    // update handler enables
      {23, true, false, 0},   // update handler disables
      {24, true, true, 1},    // and checks
      {26, true, true, 0},    // an update handler that does nothing: the command handler enables
      {21, true, true, 0},    // command handler only
      {11, true, true, 0},    // base command handler
      {99, true, false, 0},   // nothing: disabled
      {99, false, true, 0},   // nothing, left as it was
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    CFwCmdState state(c.id);
    state.DoUpdate(&d, c.disableIfNoHandler);
    EXPECT_EQ(state.Enabled(), c.enabled);
    EXPECT_EQ(state.Checked(), c.checked);
    EXPECT_EQ(state.Id(), c.id);
  }
}

// Logs its own name when command 1 reaches it, so the log tells which target in a chain took the
// command.
class Recorder : public CFwCmdTarget {
 public:
  explicit Recorder(const char *name) : name_(name) {}
  void OnCmd(unsigned) { g_calls.push_back(name_); }
  const char *name_;
  FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(Recorder, CFwCmdTarget)
FW_ON_COMMAND(1, OnCmd)
FW_END_MESSAGE_MAP()

TEST(FwRouting, StopsAtTheFirstTargetThatTakesTheCommand) {
  g_calls.clear();
  Recorder a("a"), b("b");
  Base none;
  // Base has no entry for command 1 and the null is skipped, so the first recorder takes the
  // command and the second is not reached.
  CFwCmdTarget *chain[] = {&none, nullptr, &a, &b};
  EXPECT_TRUE(FwRouteCommand(chain, 4, 1, FwCmdCode::Command, nullptr));
  EXPECT_FALSE(FwRouteCommand(chain, 4, 2, FwCmdCode::Command, nullptr));
  CFwCmdTarget *tail[] = {&b};
  // A probe asks whether a handler exists without running it, so the answer is true while the log
  // still holds a single name.
  EXPECT_TRUE(FwRouteCommand(tail, 1, 1, FwCmdCode::Probe, nullptr));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a"}));
}

// ---- Documents ----

int g_docsDeleted = 0;

// The destructor counts, which lets a test see that a document deleted itself without touching the
// freed object.
class CountedDoc : public CFwDoc {
 public:
  ~CountedDoc() override { ++g_docsDeleted; }
};

// Joins its document on construction and leaves it when told to close its frame, which is the
// cooperation that closing a document relies on.
class FakeView : public CFwDocView {
 public:
  explicit FakeView(CFwDoc *doc) : doc_(doc) { doc->AddView(this); }
  void CloseFrameOfView() override {
    closed = true;
    // Taking out the last view can delete the document, so doc_ is not used after this.
    doc_->RemoveView(this);
  }
  CFwDoc *doc_;
  bool closed = false;
};

// Keeps plain pointers and deletes nothing; a document enters and leaves the list through these
// two calls.
class Owner : public CFwDocOwner {
 public:
  void AddDocument(CFwDoc *doc) override { docs.push_back(doc); }
  void RemoveDocument(CFwDoc *doc) override { std::erase(docs, doc); }
  std::vector<CFwDoc *> docs;
};

TEST(FwDoc, ClosesAndDeletesItselfWhenItsLastViewGoes) {
  g_docsDeleted = 0;
  Owner owner;
  // Made with new because it deletes itself when the last view leaves; the test must not delete it
  // again.
  auto *doc = new CountedDoc;
  doc->SetOwner(&owner);
  FakeView a(doc), b(doc);
  EXPECT_EQ(doc->ViewCount(), 2u);
  doc->RemoveView(&a);
  EXPECT_EQ(g_docsDeleted, 0);
  doc->RemoveView(&b);
  EXPECT_EQ(g_docsDeleted, 1);
  EXPECT_TRUE(owner.docs.empty());
}

TEST(FwDoc, CloseClosesEveryFrameOnceAndHonoursAutoDelete) {
  g_docsDeleted = 0;
  Owner owner;
  auto *doc = new CountedDoc;
  doc->SetOwner(&owner);
  FakeView a(doc), b(doc);
  // With automatic deletion off, closing removes the views but keeps the document in the owner's
  // list. The second close, with it on again and no views left, deletes the document.
  doc->SetAutoDelete(false);
  doc->OnCloseDocument();
  EXPECT_TRUE(a.closed);
  EXPECT_TRUE(b.closed);
  EXPECT_EQ(doc->ViewCount(), 0u);
  EXPECT_EQ(g_docsDeleted, 0);
  EXPECT_EQ(owner.docs.size(), 1u);
  doc->SetAutoDelete(true);
  doc->OnCloseDocument();
  EXPECT_EQ(g_docsDeleted, 1);
  EXPECT_TRUE(owner.docs.empty());
}

TEST(FwDoc, AViewThatDoesNotLeaveDoesNotHangTheClose) {
  g_docsDeleted = 0;
  // Does not take itself out of the document, so a close that waited for the view list to become
  // empty would not end.
  struct Stuck : CFwDocView {
    void CloseFrameOfView() override {}
  } stuck;
  auto *doc = new CountedDoc;
  doc->AddView(&stuck);
  doc->OnCloseDocument();
  EXPECT_EQ(g_docsDeleted, 1);
}

// ---- Text helpers ----

TEST(FwText, ParsesWholeNumbersStrictly) {
  struct Case {
    const char *text;
    bool ok;
    long value;
  };
  // clang-format off
  const Case cases[] = {
      {"12", true, 12},
      {"  -800 ", true, -800},
      {"+7", true, 7},
      {"0", true, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"-", false, 0},
      {"12a", false, 0},
      {"1 2", false, 0},
      {"0x10", false, 0},
      {"1.5", false, 0},
      {"99999999999999999999999", false, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // No successful case has the value -1, so a failed parse that wrote to its output would show.
    long v = -1;
    EXPECT_EQ(FwParseLong(c.text, &v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : -1);
  }
  unsigned long u = 0;
  // strtoul alone would accept this text and wrap it round to the largest value.
  EXPECT_FALSE(FwParseULong("-1", &u));
  EXPECT_TRUE(FwParseULong("+42", &u));
  EXPECT_EQ(u, 42u);
  EXPECT_FALSE(FwParseLong(nullptr, nullptr));
}

TEST(FwText, ParsesDecimalNumbersWithoutWords) {
  struct Case {
    const char *text;
    bool ok;
    double value;
  };
  // clang-format off
  const Case cases[] = {
      {"1.25", true, 1.25},
      {" -.5 ", true, -0.5},
      {"3.", true, 3.0},
      {"1e2", true, 100.0},
      {".", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"0x1p3", false, 0},
      {"1e", false, 0},
      {"1,5", false, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // As with the whole numbers, a value that no case expects shows that a failed parse leaves the
    // output alone.
    double v = -9;
    EXPECT_EQ(FwParseDouble(c.text, &v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : -9);
  }
}

TEST(FwText, FormatsArgumentsAndFilters) {
  EXPECT_EQ(FwFormatArgs("from %1 to %2.", "1", "99"), "from 1 to 99.");
  // The null second argument adds nothing, %1 gives a, and both %3 and the lone percent sign at
  // the end are copied as they stand.
  EXPECT_EQ(FwFormatArgs("%2%1%3%", "a", nullptr), "a%3%");
  EXPECT_EQ(FwFormatArgs(nullptr, "a"), "");
  std::string f = FwFilterFromBars("PDF|*.pdf|All|*.*|");
  // The length is given because the text holds NULs. The 18 characters end with a bar that became
  // a NUL, so one more makes 19.
  EXPECT_EQ(f, std::string("PDF\0*.pdf\0All\0*.*\0\0", 19));
  std::string g = FwFilterFromBars("PDF|*.pdf");
  // Nine characters without a closing bar need two NULs, which makes 11.
  EXPECT_EQ(g, std::string("PDF\0*.pdf\0\0", 11));
}

TEST(FwResourceChoice, AnswersThePreviousChoiceForSwitchingBack) {
  int program = 0, library = 0;
  CFwResourceChoice choice(&program, &library);
  EXPECT_EQ(choice.Current(), &program);
  // The answer is the choice before the call, 1 for the program and 2 for the library, so a caller
  // can pass it back later to restore it.
  EXPECT_EQ(choice.Select(2), 1);
  EXPECT_EQ(choice.Select(2), 2);
  EXPECT_EQ(choice.Current(), &library);
  EXPECT_EQ(choice.Select(1), 2);
  EXPECT_EQ(choice.Select(1), 1);
  EXPECT_EQ(choice.Current(), &program);
  // A number other than 1 or 2 changes nothing but still answers the current choice.
  EXPECT_EQ(choice.Select(7), 1);
  EXPECT_EQ(choice.Current(), &program);
}

}  // namespace
