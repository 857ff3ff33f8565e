/*
 * Checks how the allocator answers a refused request: registered purge procedures run by priority,
 * and a purge that reports success earns one more try. Each procedure adds one letter to a shared
 * string, so a test states the expected walk as text such as "RA". A test arms a number of failing
 * allocations just before the call it examines, and the fixture disarms them and unregisters its
 * procedures afterwards. Tests outside the fixture cover zero sizes, control selectors and size
 * overflow.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "qs_error.h"
#include "qs_mem.h"

namespace {

std::string gOrder;
struct Purger {
  char name;
  QSBool result;
  bool raise;
};

QSBool QSCALL RecordingPurge(QSInt32, void *data) {
  auto *p = static_cast<Purger *>(data);
  gOrder += p->name;
  // The letter is logged before the raise, so a skipped procedure still shows in the walk.
  if (p->raise) QSRaise(0x40000001);
  return p->result;
}

class MemoryPurge : public ::testing::Test {
 protected:
  void SetUp() override { gOrder.clear(); }
  void TearDown() override {
    // Registrations outlive the fixture while the Purgers do not, so all four pairs go, even those
    // the test did not register.
    for (Purger *p : {&a, &b, &c, &r}) QSMemUnregisterPurgeProc(RecordingPurge, p);
    QSPlatMemFailNext(0);
  }
  Purger a{'A', 0, false}, b{'B', 0, false}, c{'C', 0, false}, r{'R', 0, true};
};

}  // namespace

TEST_F(MemoryPurge, RunsByFallingPriorityEqualOnesInRegistrationOrder) {
  QSMemRegisterPurgeProc(RecordingPurge, &a, 10);
  QSMemRegisterPurgeProc(RecordingPurge, &b, 10);
  QSMemRegisterPurgeProc(RecordingPurge, &c, 20);
  // All three answer 0, so the walk reaches its end: C at 20, then A and B at 10.
  EXPECT_FALSE(QSMemPurge(0));
  EXPECT_EQ(gOrder, "CAB");
}

TEST_F(MemoryPurge, FirstSuccessEndsWalkAndRaisingProcIsSkipped) {
  a.result = 1;
  QSMemRegisterPurgeProc(RecordingPurge, &r, 30);
  QSMemRegisterPurgeProc(RecordingPurge, &a, 20);
  QSMemRegisterPurgeProc(RecordingPurge, &b, 10);
  // R at 30 raises and counts as no success, A at 20 answers 1, and B at 10 is not reached.
  EXPECT_TRUE(QSMemPurge(100));
  EXPECT_EQ(gOrder, "RA");
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
}

TEST_F(MemoryPurge, FailedAllocationPurgesOnceAndRetriesOnce) {
  a.result = 1;
  QSMemRegisterPurgeProc(RecordingPurge, &a, 5);
  QSPlatMemFailNext(1);
  void *p = QSMemAlloc(64);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(gOrder, "A");
  QSMemFree(p);

  // Both tries fail: plain calls answer none, checked calls raise 2.
  gOrder.clear();
  QSPlatMemFailNext(2);
  EXPECT_EQ(QSMemAlloc(64), nullptr);
  EXPECT_EQ(gOrder, "A");
  QSPlatMemFailNext(2);
  EXPECT_EQ(QSTry([] { QSMemAllocChecked(64); }), QSErrNoMemory);
  QSPlatMemFailNext(2);
  EXPECT_EQ(QSTry([] { QSMemCallocChecked(2, 8); }), QSErrNoMemory);
}

TEST_F(MemoryPurge, NoRetryWhenNothingWasPurged) {
  QSMemRegisterPurgeProc(RecordingPurge, &a, 5);  // frees nothing
  QSPlatMemFailNext(1);
  EXPECT_EQ(QSMemAlloc(16), nullptr);
  EXPECT_EQ(gOrder, "A");
}

TEST_F(MemoryPurge, PurgeInsidePurgeReturnsFalse) {
  // Starts at 1 so that a 0 proves the inner call ran. Being static, it needs no capture, which
  // lets the lambda convert to a plain function pointer.
  static QSBool nested = 1;
  auto reentrant = [](QSInt32, void *) -> QSBool {
    nested = QSMemPurge(0);
    return 0;
  };
  QSMemRegisterPurgeProc(reentrant, nullptr, 1);
  QSMemPurge(0);
  EXPECT_FALSE(nested);
  // TearDown knows only RecordingPurge, so this pair has to go here.
  QSMemUnregisterPurgeProc(reentrant, nullptr);
}

TEST_F(MemoryPurge, UnregisteringUnknownPairChangesNothing) {
  QSMemRegisterPurgeProc(RecordingPurge, &a, 5);
  QSMemUnregisterPurgeProc(RecordingPurge, &b);
  QSMemPurge(0);
  EXPECT_EQ(gOrder, "A");
}

TEST(Memory, ZeroSizesAndResizeToZero) {
  void *p = QSMemAlloc(0);
  ASSERT_NE(p, nullptr);
  QSMemFree(p);
  unsigned char *z = static_cast<unsigned char *>(QSMemCalloc(0, 100));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z[0], 0);
  QSMemFree(z);
  void *q = QSMemAlloc(10);
  EXPECT_EQ(QSMemRealloc(q, 0), nullptr);  // freed; ASan reports a leak otherwise
  void *n = QSMemRealloc(nullptr, 5);
  EXPECT_NE(n, nullptr);
  QSMemFree(n);
  QSMemFree(nullptr);
}

TEST(Memory, ControlSelectors) {
  struct {
    QSInt32 selector, expected;
  } cases[] = {{1, 0}, {15, 0}, {2, -1}, {6, 1}, {12, 0}, {14, -1}, {-3, 0}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(QSMemControl(c.selector), c.expected);
  }
}

// The product is 0x100010000, which wraps to 0x10000 in 32 bits and would then look like an
// ordinary request.
TEST(Memory, CallocOverflowAnswersNone) { EXPECT_EQ(QSMemCalloc(0x10000, 0x10001), nullptr); }

// operator new takes its blocks from the allocator: a refused request
// purges and retries like any other, and what remains is std::bad_alloc.
TEST_F(MemoryPurge, OperatorNewPurgesRetriesAndFailsAsBadAlloc) {
  a.result = 1;
  QSMemRegisterPurgeProc(RecordingPurge, &a, 5);
  QSPlatMemFailNext(1);
  // The refusal hits the vector object itself; after the purge the retry succeeds, and the 100
  // ints are then allocated normally.
  auto *p = new std::vector<int>(100);
  EXPECT_EQ(gOrder, "A");
  delete p;
  gOrder.clear();
  QSPlatMemFailNext(2);
  EXPECT_THROW(std::vector<int>(100), std::bad_alloc);
  EXPECT_EQ(gOrder, "A");
  QSPlatMemFailNext(2);
  EXPECT_EQ(new (std::nothrow) int[8], nullptr);
}

TEST_F(MemoryPurge, FailAtFailsOnlyTheNthAllocation) {
  QSPlatMemFailAt(3);
  void *p1 = QSMemAlloc(8), *p2 = QSMemAlloc(8);
  EXPECT_TRUE(QSPlatMemFailPending());
  void *p3 = QSMemAlloc(8);  // nothing purged: no retry
  EXPECT_FALSE(QSPlatMemFailPending());
  void *p4 = QSMemAlloc(8);
  EXPECT_NE(p1, nullptr);
  EXPECT_NE(p2, nullptr);
  EXPECT_EQ(p3, nullptr);
  EXPECT_NE(p4, nullptr);
  for (void *p : {p1, p2, p4}) QSMemFree(p);
}
