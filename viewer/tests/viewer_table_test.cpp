// The "QuilView" table: every slot in order from the one list, the versions
// served, which slots a plug-in may replace, the entries layers above put
// in, and the program's own calls reaching a replacement.
#include <set>
#include <string>

#include "app_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_hft.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_pageview.h"
#include "qv_startup.h"
#include "qv_viewer_slots.h"
#include "viewer_test_util.h"

namespace {

// Checks a table of function pointers that is looked up by name and version and indexed by
// selector, counted from 1. A test registers the server, may put in entries of its own, and then
// asks for a version; that first successful lookup builds the table and closes it to further
// entries. After that, changes go through HFTReplaceEntry, which works on replaceable slots alone.
// This helper casts functions to the table's entry type so that they can be stored and compared.
template <class F>
HFTEntry E(F *f) {
  return reinterpret_cast<HFTEntry>(f);
}

// Serves as a recognisable address. Its signature does not match the slots it is put in, so the
// tests compare it and do not call it through them.
void QSCALL Stand(void) {}

class ViewerTable : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    fake.Install();
  }
  // Runs after each test, also where the test has ended the server itself or has not registered
  // one, so the destroy call has to accept both. It comes before the base class takes down the
  // rest.
  void TearDown() override {
    QVQuilViewServerDestroy();
    ViewerTest::TearDown();
  }
  static HFT Find(QSUns32 version) { return HFTFindByName(QSAtomFromString("QuilView"), version); }
};

TEST_F(ViewerTable, ServesOneTableUpToItsVersionWithEverySlotInOrder) {
  QVRegisterQuilViewServer();
  EXPECT_EQ(QSAtomFromString("QuilView"), 336u);
  // One above the highest version served, 0x20002, is refused, while lower requests and 0 all get
  // the same table pointer.
  EXPECT_EQ(Find(0x20003), nullptr);
  EXPECT_EQ(QVAppGetViewerTable(), nullptr);  // nothing built for a refusal
  HFT t = Find(0x20002);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Find(0x20001), t);
  EXPECT_EQ(Find(0x20000), t);
  EXPECT_EQ(Find(0), t);
  EXPECT_EQ(QVAppGetViewerTable(), t);
  ASSERT_EQ(HFTGetHeader(t)->count, 249);
  const std::set<QSInt32> replaceable = {4, 11, 44, 47, 210, 234, 243};
  std::set<std::string> names;
  for (QSInt32 i = 0; i < QVViewerSlotCount; ++i) {
    const QVViewerTableSlot &s = QVViewerTableSlots[i];
    SCOPED_TRACE(s.name);
    // The list counts from 0 and selectors from 1, so entry 0 must carry selector 1. This is an
    // ASSERT because the checks below index the table with the selector.
    ASSERT_EQ(s.selector, i + 1);
    // insert reports false in second when the name is already there, so a duplicate name fails
    // here.
    EXPECT_TRUE(names.insert(s.name).second);
    // A slot without an entry in the list is not null in the table; it holds HFTEmptySlotProc,
    // which raises when called.
    EXPECT_EQ(t[s.selector], s.entry ? s.entry : E(HFTEmptySlotProc));
    EXPECT_EQ(s.replaceable != 0, replaceable.count(s.selector) == 1);
    if (!replaceable.count(s.selector)) {
      // QSTry turns the raise into its error code, and 0 stands for no raise.
      EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, s.selector, E(Stand), 1); }), QSErrHFTNotReplaceable);
    }
  }
  // Every replaceable slot takes a replacement that can pass work back.
  for (QSInt32 selector : replaceable) {
    SCOPED_TRACE(selector);
    // Kept before the replacement, because the slot afterwards holds only the new entry.
    HFTEntry old = t[selector];
    EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, selector, E(Stand), HFTSlotReplaceable); }), 0);
    EXPECT_EQ(t[selector], E(Stand));
    // A replacement of an empty slot gets null as its predecessor, not the raising procedure, so
    // it can tell that there is nothing to pass work on to.
    EXPECT_EQ(HFTGetReplacedEntry(t, selector, E(Stand)), old == E(HFTEmptySlotProc) ? nullptr : old);
  }
  // Outside the table.
  EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, 250, E(Stand), 1); }), QSErrHFTNotReplaceable);
  // Slots run from 1 to 249, so 250 and 0 are the nearest numbers outside on either side.
  EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, 0, E(Stand), 1); }), QSErrHFTNotReplaceable);
  // The server's end takes the table with it.
  QVQuilViewServerDestroy();
  EXPECT_EQ(QVAppGetViewerTable(), nullptr);
  EXPECT_EQ(Find(0x20002), nullptr);
}

// Numbers plug-ins are built against, written out apart from the list.
TEST_F(ViewerTable, SlotsKeepTheirPublishedNumbers) {
  const struct {
    int selector, number;
    const char *name;
  } known[] = {
      {QVActionHandlerGetTypeSEL, 1, "QVActionHandlerGetType"},
      {QVAlertSEL, 4, "QVAlert"},
      {QVAppCanQuitSEL, 11, "QVAppCanQuit"},
      {QVAppRegisterIdleProcSEL, 39, "QVAppRegisterIdleProc"},
      {QSNotifierRegisterSEL, 41, "QSNotifierRegister"},
      {QVDocOpenFromFileWithParamsSEL, 44, "QVDocOpenFromFileWithParams"},
      {QVDocCloseSEL, 47, "QVDocClose"},
      {QVDocPerformActionSEL, 67, "QVDocPerformAction"},
      {QVPageViewGetQVDocSEL, 107, "QVPageViewGetQVDoc"},
      {QVPageViewGoToSEL, 117, "QVPageViewGoTo"},
      {QVPageViewGoBackSEL, 123, "QVPageViewGoBack"},
      {QVPageViewDeviceRectToPageSEL, 155, "QVPageViewDeviceRectToPage"},
      {QVWindowPlatformProc20SEL, 204, "QVWindowPlatformProc20"},
      {QVDocDoSaveSEL, 210, "QVDocDoSave"},
      {QVPageViewSetPageNumSEL, 222, "QVPageViewSetPageNum"},
      {QVPageViewGetPageToPrefetchSEL, 234, "QVPageViewGetPageToPrefetch"},
      {QVDocGetViewStateSEL, 235, "QVDocGetViewState"},
      {QVDocDoSaveAsSEL, 243, "QVDocDoSaveAs"},
      {QVPageViewGoToDestSEL, 248, "QVPageViewGoToDest"},
      {QVSecurityRequestOpenPermissionSEL, 249, "QVSecurityRequestOpenPermission"},
  };
  for (const auto &k : known) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.selector, k.number);
    // Two separate checks: the constant must equal the written number, and the list must hold that
    // name at the number less one. For QVAlert, selector 4 reads index 3.
    EXPECT_STREQ(QVViewerTableSlots[k.selector - 1].name, k.name);
  }
  EXPECT_EQ(QVViewerSlotCount, 249);
  // The core's own entries of this part.
  EXPECT_EQ(QVViewerTableSlots[QVPageViewGoToSEL - 1].entry, E(QVPageViewGoTo));
  EXPECT_EQ(QVViewerTableSlots[QVPageViewGoToDestSEL - 1].entry, E(QVPageViewGoToDest));
}

TEST_F(ViewerTable, LayersAboveFillTheirSlotsBeforeTheTableIsServed) {
  QVRegisterQuilViewServer();
  // The call answers false and changes nothing when the core already fills the slot or the number
  // is out of range.
  EXPECT_FALSE(QVViewerTableSetEntry(QVAlertSEL, E(Stand)));  // the core's
  EXPECT_FALSE(QVViewerTableSetEntry(0, E(Stand)));
  EXPECT_FALSE(QVViewerTableSetEntry(250, E(Stand)));
  EXPECT_TRUE(QVViewerTableSetEntry(QVDocDoSaveSEL, E(Stand)));
  EXPECT_TRUE(QVViewerTableSetEntry(QVMenuItemNewSEL, E(Stand)));
  HFT t = Find(0x20002);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[QVDocDoSaveSEL], E(Stand));
  EXPECT_EQ(t[QVMenuItemNewSEL], E(Stand));
  // The layer's fixed slot stays fixed, its open slot can be wrapped.
  EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, QVMenuItemNewSEL, E(QVAlert), 1); }), QSErrHFTNotReplaceable);
  // QVAlert is used here just as a second address that differs from Stand. Replacing slot 210
  // leaves Stand, the layer's entry, as the one that work is passed back to.
  EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, QVDocDoSaveSEL, E(QVAlert), 1); }), 0);
  EXPECT_EQ(HFTGetReplacedEntry(t, QVDocDoSaveSEL, E(QVAlert)), E(Stand));
  // Once served, nothing more goes in.
  EXPECT_FALSE(QVViewerTableSetEntry(QVMenuItemAcquireSEL, E(Stand)));
  // An empty slot raises when called.
  EXPECT_EQ(QSTry([&] { reinterpret_cast<void(QSCALL *)(void)>(t[QVMenuItemAcquireSEL])(); }), QSErrHFTEmptySlot);
}

TEST_F(ViewerTable, TheProgramsAlertsGoThroughAReplacedSlotFour) {
  // Static, because the replacement is a plain function and cannot capture a local. It is set to 0
  // separately so that a repeated run in one process starts afresh.
  static int calls;
  calls = 0;
  struct Replacement {
    static QSInt16 QSCALL Alert(QSInt16, const char *, const char *, const char *, const char *, QSBool) {
      ++calls;
      // Differs from the 1 that the fake alert box would give, so the result shows which of the
      // two answered.
      return 3;
    }
  };
  fake.answers["Alert.AlertBox"] = 1;
  QVRegisterQuilViewServer();
  HFT t = Find(0x20002);
  ASSERT_NE(t, nullptr);
  HFTReplaceEntry(t, QVAlertSEL, E(Replacement::Alert), HFTSlotReplaceable);
  EXPECT_EQ(QVAlertNote("to the replacement"), 3);
  EXPECT_EQ(QVAlertForErrorCode(2, QSErrBadParm), 3);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(fake.CallsTo("Alert.AlertBox").empty());
}

}  // namespace
