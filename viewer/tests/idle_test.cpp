// Idle procedures on an injected tick: due times, one-shot entries,
// removal during a run, dropped errors, the busy counters and the wrap of
// the tick count.
#include <string>
#include <vector>

#include "qs_error.h"
#include "qs_time.h"
#include "qv_idle.h"
#include "qv_shell.h"
#include "viewer_test_util.h"

namespace {

// The injected clock, in milliseconds. SetTick writes it and FakeMilliseconds hands it to the code
// under test.
QSUns32 gMilliseconds;
QSUns32 QSCALL FakeMilliseconds(void) { return gMilliseconds; }

// Labels in the order the procedures ran. RunAt empties it before a run and returns a copy.
std::vector<std::string> gRan;

void QSCALL Note(void *data) { gRan.push_back(static_cast<const char *>(data)); }
// Notes its label before raising, so the log shows that it ran even though it does not return
// normally.
void QSCALL Raise(void *data) {
  gRan.push_back(static_cast<const char *>(data));
  QSRaiseNoReturn(QSErrBadParm);
}

// Writable arrays, because the procedures take their data as a plain void pointer, which a string
// literal does not convert to.
char A[] = "A", B[] = "B", C[] = "C";

class IdleProcs : public ViewerTest {
 protected:
  // The fake clock goes in before the tick is set, and entries the tests add start from tick 1000.
  // TearDown puts the old clock back before the base class cleans up.
  void SetUp() override {
    ViewerTest::SetUp();
    old_ = QSSetMillisecondProc(FakeMilliseconds);
    SetTick(1000);
    gRan.clear();
  }
  void TearDown() override {
    QSSetMillisecondProc(old_);
    ViewerTest::TearDown();
  }
  // A tick is 16 milliseconds, so tick 1000 is 16000. The shift leaves 28 bits for ticks, hence
  // the wrap after 0x0FFFFFFF.
  static void SetTick(QSUns32 tick) { gMilliseconds = tick << 4; }
  // Runs the list at that tick; what ran, in order.
  static std::vector<std::string> RunAt(QSUns32 tick) {
    SetTick(tick);
    gRan.clear();
    QVAppRunIdleProcs();
    return gRan;
  }
  using Ran = std::vector<std::string>;

 private:
  QSMillisecondProc old_ = nullptr;
};

}  // namespace

// A new repeating entry is due at once whatever its period, so A runs at 1000 and then at 1010.
// With period 0, B runs on each later tick tried.
TEST_F(IdleProcs, RunNewestFirstFromTheNextTickAndThenByPeriod) {
  fake.Install();
  QVAppRegisterIdleProc(Note, A, 10);
  QVAppRegisterIdleProc(Note, B, 0);
  EXPECT_EQ(fake.CallsTo("Shell.IdleProcsChanged"),
            (Ran{"Shell.IdleProcsChanged(1000)", "Shell.IdleProcsChanged(1000)"}));
  EXPECT_EQ(RunAt(1000), (Ran{"B", "A"}));
  EXPECT_EQ(RunAt(1001), (Ran{"B"}));
  EXPECT_EQ(RunAt(1009), (Ran{"B"}));
  EXPECT_EQ(RunAt(1010), (Ran{"B", "A"}));
}

TEST_F(IdleProcs, AnswerTheEarliestDueTick) {
  EXPECT_EQ(QVAppRunIdleProcs(), 0xFFFFFFFFu);
  QVAppRegisterIdleProc(Note, A, 30);
  QVAppAddIdleProcOnce(Note, B, 12);
  SetTick(1005);
  // A runs here, late, and its next time counts from this run: 1005 + 30 = 1035. B's 1000 + 12 =
  // 1012 is earlier and is the answer.
  EXPECT_EQ(QVAppRunIdleProcs(), 1012u);
  SetTick(1012);
  EXPECT_EQ(QVAppRunIdleProcs(), 1035u);
}

TEST_F(IdleProcs, OneShotEntriesGoWithTheirDuplicates) {
  QVAppRegisterIdleProc(Note, A, 100);
  QVAppRegisterIdleProc(Note, B, 100);
  // The list now reads A once, B, A repeating. Running the one-shot entry also removes the older
  // one with the same procedure and data, so A appears once at 1000 and not at 1100.
  QVAppAddIdleProcOnce(Note, A, 0);
  EXPECT_EQ(RunAt(1000), (Ran{"A", "B"}));
  EXPECT_EQ(RunAt(1100), (Ran{"B"}));
  // The clock still stands at 1100 from the last run, so C is due at 1105.
  QVAppAddIdleProcOnce(Note, C, 5);
  EXPECT_EQ(RunAt(1104), Ran{});
  EXPECT_EQ(RunAt(1105), (Ran{"C"}));
  EXPECT_EQ(RunAt(1200), (Ran{"B"}));
}

TEST_F(IdleProcs, EntriesRemovedDuringARunAreSkippedAndAddedOnesWait) {
  static bool added;
  struct Procs {
    static void QSCALL RemoveNext(void *) {
      gRan.push_back("remover");
      QVAppUnregisterIdleProc(Note, B);
    }
    static void QSCALL RemoveSelf(void *data) {
      gRan.push_back("self");
      QVAppUnregisterIdleProc(RemoveSelf, data);
    }
    static void QSCALL Adds(void *) {
      gRan.push_back("adder");
      if (!added) QVAppRegisterIdleProc(Note, C, 0);
      added = true;
    }
  };
  // The flag is static and outlives the test body, so it is reset in case the test is repeated in
  // one process.
  added = false;
  QVAppRegisterIdleProc(Note, B, 0);
  QVAppRegisterIdleProc(Procs::RemoveNext, nullptr, 0);
  QVAppRegisterIdleProc(Procs::RemoveSelf, nullptr, 0);
  QVAppRegisterIdleProc(Procs::Adds, nullptr, 0);
  // Newest first, the run meets Adds, RemoveSelf, RemoveNext and B. B is taken out just before its
  // turn, and C, added at the front, waits for the next run.
  EXPECT_EQ(RunAt(1000), (Ran{"adder", "self", "remover"}));
  EXPECT_EQ(RunAt(1001), (Ran{"C", "adder", "remover"}));
}

TEST_F(IdleProcs, RaisedErrorsAreDroppedAndTheEntryStays) {
  fake.Install();
  QVAppRegisterIdleProc(Raise, A, 3);
  QVAppRegisterIdleProc(Note, B, 3);
  EXPECT_EQ(RunAt(1000), (Ran{"B", "A"}));
  // The raising entry is rescheduled like the other, at 1000 + 3. The checks below show that the
  // run left no exception frame or busy count behind.
  EXPECT_EQ(RunAt(1003), (Ran{"B", "A"}));
  EXPECT_TRUE(fake.CallsTo("Alert.").empty());
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
  EXPECT_TRUE(QVAppIsIdle());
}

TEST_F(IdleProcs, TheTickWrapsWithoutStrandingAnEntry) {
  // Ticks run to 0x0FFFFFFF and start again at 0.
  SetTick(0x0FFFFFFA);
  // The second due tick is 0x0FFFFFFA + 10 = 0x10000004, which wraps to 4. Compared as a plain
  // number, 4 would look long past at 0x0FFFFFFF.
  QVAppRegisterIdleProc(Note, A, 10);
  EXPECT_EQ(RunAt(0x0FFFFFFA), (Ran{"A"}));
  EXPECT_EQ(RunAt(0x0FFFFFFF), Ran{});
  EXPECT_EQ(RunAt(3), Ran{});
  EXPECT_EQ(RunAt(4), (Ran{"A"}));
  EXPECT_EQ(RunAt(13), Ran{});
  EXPECT_EQ(RunAt(14), (Ran{"A"}));
  // A huge period is capped, and still waits rather than running at once.
  QVAppUnregisterIdleProc(Note, A);
  SetTick(15);
  QVAppAddIdleProcOnce(Note, B, 0xFFFFFFFFu);
  EXPECT_EQ(RunAt(15), Ran{});
  EXPECT_EQ(RunAt(15 + QVIdleMaxPeriod - 1), Ran{});
  EXPECT_EQ(RunAt(15 + QVIdleMaxPeriod), (Ran{"B"}));
}

TEST_F(IdleProcs, IdleMeansNothingOrOnlyAnIdleProcedureOrDialogRuns) {
  static QSBool idleInside;
  struct Procs {
    static void QSCALL Check(void *) { idleInside = QVAppIsIdle(); }
    static QSInt16 QSCALL Prefs(void *) {
      idleInside = QVAppIsIdle();
      return 0;
    }
  };
  fake.dialog.GeneralPrefs = Procs::Prefs;
  fake.Install();
  EXPECT_TRUE(QVAppIsIdle());
  QVAppRegisterIdleProc(Procs::Check, nullptr, 0);
  RunAt(1000);
  EXPECT_TRUE(idleInside);
  // Inside a command: busy, unless a dialog of the platform is up.
  QVAppAdjustIdleNesting(1);
  EXPECT_FALSE(QVAppIsIdle());
  // The dialog excuses one level of nesting: with a count of 1 its procedure sees idle, with 2 it
  // sees busy.
  QVDialogGeneralPrefs(nullptr);
  EXPECT_TRUE(idleInside);
  QVAppAdjustIdleNesting(1);
  QVDialogGeneralPrefs(nullptr);
  EXPECT_FALSE(idleInside);
  // Two calls with 0 undo the two with 1, bringing the count back to idle.
  QVAppAdjustIdleNesting(0);
  QVAppAdjustIdleNesting(0);
  EXPECT_TRUE(QVAppIsIdle());
}
