// The "QuilOle" table: served by version, one table for every fetch, the
// automation lock by name, the user-control flag and the external lock
// counter that never goes below 0.
#include <gtest/gtest.h>

#include "qs_atom.h"
#include "qs_hft.h"
#include "qv_ole.h"
#include "qv_shell.h"
#include "tools_app_fixture.h"

namespace {

// Checks the "QuilOle" function table by calling it as a client would: each test fetches the table
// by name and version, casts a numbered slot to a function type and calls through it. Direct QVOle
// calls then confirm the effect on the module's state. That state is shared by the whole process,
// so the fixture resets it before registering the table and again after unregistering it, keeping
// a lock or count from leaking into the next test.
class QuilOle : public qvtools_test::ToolsApp {
 protected:
  void SetUp() override {
    ToolsApp::SetUp();
    QVOleResetState();
    QVOleRegisterTable();
  }
  void TearDown() override {
    QVOleUnregisterTable();
    QVOleResetState();
    ToolsApp::TearDown();
  }
  static HFT Fetch(QSUns32 version) { return HFTFindByName(QSAtomFromString("QuilOle"), version); }
  // Proc must match the slot's real signature and calling convention, since the cast hides any
  // mismatch from the compiler. The table must be registered, because the fetch result is indexed
  // without a null check.
  template <class Proc>
  static Proc Slot(QSInt32 n) {
    return reinterpret_cast<Proc>(Fetch(0x20000)[n]);
  }
};

TEST_F(QuilOle, ServedUpToItsVersionAsOneTable) {
  EXPECT_EQ(Fetch(0x20001), nullptr);
  EXPECT_EQ(Fetch(0x30000), nullptr);
  HFT table = Fetch(0x20000);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Fetch(0x10000), table);
  EXPECT_EQ(Fetch(0), table);
  EXPECT_EQ(HFTGetHeader(table)->count, 24);
  // Slots count from 1, so the last of the 24 is table[24].
  for (QSInt32 slot = 1; slot <= 24; slot++) {
    EXPECT_TRUE(HFTEntryIsValid(table, slot)) << slot;
    // No slot may be replaced.
    EXPECT_NE(QSTry([&] { HFTReplaceEntry(table, slot, (void *)&QVOleDoNothing, 0); }), 0) << slot;
  }
  EXPECT_EQ(table[1], (HFTEntry)&QVOleSetLock);
  EXPECT_EQ(table[24], (HFTEntry)&QVOleEndBusy);
  // After the server goes a new one builds a new table.
  QVOleUnregisterTable();
  EXPECT_EQ(Fetch(0x20000), nullptr);
  QVOleRegisterTable();
  EXPECT_NE(Fetch(0x20000), nullptr);
}

TEST_F(QuilOle, LockIsHeldByOneName) {
  // The two lock slots are plain function pointers, without the QSCALL the other slots here are
  // called with.
  auto setLock = Slot<QSBool (*)(QSBool, const char *)>(1);
  auto isLocked = Slot<QSBool (*)(void)>(2);
  ASSERT_EQ(isLocked(), 0);
  EXPECT_EQ(setLock(1, "A"), 1);
  EXPECT_EQ(isLocked(), 1);
  EXPECT_EQ(setLock(1, "B"), 0);
  EXPECT_EQ(setLock(0, "B"), 0);  // unlocking under another name
  EXPECT_EQ(isLocked(), 1);
  EXPECT_EQ(setLock(0, "a"), 0);  // names compare exactly
  EXPECT_EQ(setLock(0, "A"), 1);
  EXPECT_EQ(isLocked(), 0);
  EXPECT_EQ(setLock(1, "B"), 1);
  EXPECT_EQ(setLock(0, "B"), 1);
}

TEST_F(QuilOle, BusyCounterNeverGoesBelowZero) {
  auto begin = Slot<void(QSCALL *)(void)>(23);
  auto end = Slot<void(QSCALL *)(void)>(24);
  end();
  EXPECT_EQ(QVOleGetBusyCount(), 0);
  begin();
  begin();
  end();
  EXPECT_EQ(QVOleGetBusyCount(), 1);
  end();
  // The count is already 0 here. Were these two calls to take it to -2, the later begin would give
  // -1 instead of 1.
  end();
  end();
  EXPECT_EQ(QVOleGetBusyCount(), 0);
  begin();
  EXPECT_EQ(QVOleGetBusyCount(), 1);
}

TEST_F(QuilOle, UserControlFlagIsTheApplicationsWhenBound) {
  auto set = Slot<QSBool(QSCALL *)(QSBool)>(15);
  auto get = Slot<QSBool(QSCALL *)(void)>(16);
  EXPECT_EQ(get(), 1);
  EXPECT_EQ(set(0), 0);
  EXPECT_EQ(get(), 0);
  bool app = true;
  QVOleBindUserControl(&app);
  // The module's own flag was just set to 0, so reading 1 shows that the bound variable is now
  // consulted.
  EXPECT_EQ(get(), 1);
  EXPECT_EQ(set(0), 0);
  EXPECT_FALSE(app);
  app = true;
  EXPECT_EQ(get(), 1);
  // The bound variable is a local that dies before TearDown runs, so its pointer is dropped here.
  QVOleBindUserControl(nullptr);
}

TEST_F(QuilOle, StubsAndForwarders) {
  EXPECT_EQ(Slot<QSBool(QSCALL *)(QSBool)>(4)(1), 1);
  EXPECT_EQ(Slot<QSBool(QSCALL *)(void *, void *, void *)>(5)(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Slot<QSBool(QSCALL *)(void)>(6)(), 0);
  EXPECT_EQ(Slot<QSInt32(QSCALL *)(void)>(7)(), 0);
  EXPECT_EQ(Slot<QSBool(QSCALL *)(void *, void *, void *, void *)>(18)(nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Slot<QSBool(QSCALL *)(void)>(19)(), 0);
  QVDoc doc = Open("ole.pdf", qvtools_test::PagesFile(3));
  ASSERT_NE(doc, nullptr);
  QVPageView view = QVDocGetPageView(doc);
  EXPECT_EQ(Slot<PDDoc(QSCALL *)(QVPageView)>(12)(view), QVDocGetPDDoc(doc));
  char name[64] = "";
  EXPECT_GT(Slot<QSInt32(QSCALL *)(PDDoc, char *, QSInt32)>(11)(QVDocGetPDDoc(doc), name, sizeof name), 0);
  EXPECT_NE(std::string(name).find("ole.pdf"), std::string::npos);
  // This call leaves no document open, so it comes last: doc and view must not be used after it.
  EXPECT_EQ(Slot<QSBool(QSCALL *)(QSBool)>(9)(1), 1);
  EXPECT_EQ(QVAppGetNumDocs(), 0);
}

}  // namespace
