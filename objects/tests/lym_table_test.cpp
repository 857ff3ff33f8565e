// The "Lym" table that publishes the object layer to plug-ins.
#include "lym_slots.h"

#include "lym_reader.h"
#include "lym_save.h"
#include "lym_security.h"
#include "obj_test_util.h"

using namespace objtest;

namespace {

// Casts procedures of different signatures to one entry type, so that they fit in one array and
// can be compared with what the table holds.
template <class F>
HFTEntry E(F *f) {
  return reinterpret_cast<HFTEntry>(f);
}

struct Slot {
  QSInt32 number;
  QSInt32 selector;
  HFTEntry entry;
};

// What each slot holds, from the same list as the table and the selectors.
const Slot kSlots[] = {
#define LYM_SLOT(number, procedure) {number, procedure##SEL, E(procedure)},
#include "lym_slots.def"
#undef LYM_SLOT
};

// Kept as a literal so that a shift in atom numbering shows up: the first check below compares it
// with the atom looked up from the text.
constexpr QSAtom kLym = 334;

TEST(LymTable, EverySlotHoldsItsOperationInOrderAndNoneCanBeReplaced) {
  EXPECT_EQ(QSAtomFromString("Lym"), kLym);
  HFT t = HFTFindByName(kLym, LymTableVersion);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(HFTFindByName(kLym, LymTableVersion), t);
  // A request for 0x20000 is answered with the same table, while one above LymTableVersion gets
  // null.
  EXPECT_EQ(HFTFindByName(kLym, 0x20000), t);
  EXPECT_EQ(HFTFindByName(kLym, LymTableVersion + 1), nullptr);
  EXPECT_EQ(HFTFindByName(kLym, 0xFFFFFFFFu), nullptr);
  ASSERT_EQ(HFTGetHeader(t)->count, (QSInt32)std::size(kSlots));
  for (QSInt32 i = 0; i < (QSInt32)std::size(kSlots); ++i) {
    const Slot &s = kSlots[i];
    SCOPED_TRACE(s.number);
    // Numbers start at 1 and the array at 0, so index 0 must hold number 1. The number, not the
    // index, then selects the table entry.
    EXPECT_EQ(s.number, i + 1);
    EXPECT_EQ(s.selector, s.number);
    EXPECT_EQ(t[s.number], s.entry);
    // The attempt passes a real procedure and the replaceable flag and must still raise. The check
    // after it shows that the raise left the entry as it was.
    EXPECT_EQ(Raised([&] { HFTReplaceEntry(t, s.number, E(QSMemFree), HFTSlotReplaceable); }), QSErrHFTNotReplaceable);
    EXPECT_EQ(t[s.number], s.entry);
  }
}

// Numbers plug-ins are built against, written out independently of the
// list.
TEST(LymTable, SelectorsKeepTheirPublishedNumbers) {
  // With numbering from 1, the count equals the highest selector, here 42 for LymDocSetDirtySEL.
  EXPECT_EQ(LymSlotCount, 42);
  EXPECT_EQ(LymObjEqualSEL, 1);
  EXPECT_EQ(LymObjDestroySEL, 15);
  EXPECT_EQ(LymDictGetValueSEL, 21);
  EXPECT_EQ(LymStreamOpenDataSEL, 32);
  EXPECT_EQ(LymDocGetRootSEL, 34);
  EXPECT_EQ(LymDecryptDataSEL, 36);
  EXPECT_EQ(LymDocOpenSEL, 38);
  EXPECT_EQ(LymDocSaveToFileSEL, 41);
  EXPECT_EQ(LymDocSetDirtySEL, 42);
}

TEST(LymTable, CallsThroughTheTableReachTheObjectLayer) {
  HFT t = HFTFindByName(kLym, LymTableVersion);
  ASSERT_NE(t, nullptr);
  auto integerNew = reinterpret_cast<decltype(&LymIntegerNew)>(t[LymIntegerNewSEL]);
  auto getValue = reinterpret_cast<decltype(&LymIntegerGetValue)>(t[LymIntegerGetValueSEL]);
  auto getType = reinterpret_cast<decltype(&LymObjGetType)>(t[LymObjGetTypeSEL]);
  LymObj seven = integerNew(nullptr, 0, 7);
  EXPECT_EQ(getType(seven), LymObjGetType(seven));
  EXPECT_EQ(getValue(seven), 7);
}

// The server lives while the object layer does; a new start serves a new
// table.
TEST(LymTable, GoesWithTheObjectLayerAndComesBackWithIt) {
  ASSERT_NE(HFTFindByName(kLym, LymTableVersion), nullptr);
  LymTerminate();
  EXPECT_EQ(HFTFindByName(kLym, LymTableVersion), nullptr);
  // Later tests and the shared teardown need a running object layer, so the restart matters beyond
  // this test.
  LymInit(nullptr, nullptr, 0);
  HFT t = HFTFindByName(kLym, LymTableVersion);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[LymDocOpenSEL], E(LymDocOpen));
}

}  // namespace
