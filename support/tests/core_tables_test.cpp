/*
 * Checks the two function tables, Core and QuilSupport, that plug-ins call through by selector.
 * The expected slots are expanded from the same .def lists as the tables, which shows that table,
 * list and selectors agree with each other. A second, handwritten set of numbers catches a change
 * to the lists themselves, which the first check would follow without failing. Calls through a
 * reserved slot and through the fixed-point slots show that the entries behave as well as match.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "core_tables_priv.h"
#include "ext_fixture.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_plugin.h"
#include "qs_stream.h"
#include "qs_stream_kinds.h"

namespace {

// Gives functions of any signature the one entry type, so that they can be compared with table
// slots. An entry must be cast back to its real signature before it is called.
template <class F>
HFTEntry E(F *f) {
  return reinterpret_cast<HFTEntry>(f);
}

struct Slot {
  QSInt32 selector;
  HFTEntry entry;  // none: reserved, stays empty
};

// What each slot holds, from the same lists as the tables and selectors.
#define QS_RESERVED_SLOT(n) {n, nullptr},
// Drops n and takes the number from the selector constant, so the test can compare that constant
// with the slot's position.
#define QS_SLOT(n, sel, proc) {QSCore##sel##Sel, E(proc)},
const Slot kCore[] = {
#include "qs_core_slots.def"
};
#undef QS_SLOT
// The same expansion with the other selector prefix, which is why QS_SLOT is redefined between the
// two includes.
#define QS_SLOT(n, sel, proc) {QSSupport##sel##Sel, E(proc)},
const Slot kSupport[] = {
#include "qs_support_slots.def"
};
#undef QS_SLOT
#undef QS_RESERVED_SLOT

struct TableCase {
  const char *name;
  QSAtom atom;
  // The highest version the table answers to; asking for one more finds nothing.
  QSUns32 highest;
  const Slot *expected;
  QSInt32 count;
  const QSTableSlot *list;
};

const TableCase kTables[] = {
    {"Core", 332, 0x20000, kCore, (QSInt32)std::size(kCore), QSCoreSlots},
    {"QuilSupport", 333, 0x20002, kSupport, (QSInt32)std::size(kSupport), QSSupportSlots},
};

class CoreTablesTest : public ExtHostTest {};

TEST_F(CoreTablesTest, EverySlotHoldsItsOperationAndIsFixed) {
  for (const TableCase &c : kTables) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QSAtomFromString(c.name), c.atom);
    HFT t = HFTFindByName(c.atom, c.highest);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(HFTFindByName(c.atom, c.highest + 1), nullptr);
    // Asking for the lower version 0x20000 gives the very same table, not a second one.
    EXPECT_EQ(HFTFindByName(c.atom, 0x20000), t);
    ASSERT_EQ(HFTGetHeader(t)->count, c.count);
    for (QSInt32 i = 0; i < c.count; ++i) {
      const Slot &s = c.expected[i];
      SCOPED_TRACE(s.selector);
      // Selectors count from 1 without gaps, so list index i belongs to selector i + 1, while the
      // table is indexed by the selector itself.
      ASSERT_EQ(s.selector, i + 1);
      EXPECT_EQ(c.list[i].selector, s.selector);
      EXPECT_EQ(t[s.selector], s.entry ? s.entry : E(HFTEmptySlotProc));
      // Reserved slots refuse replacement too, since this runs for each slot.
      EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, s.selector, E(QSMemFree), 1); }), QSErrHFTNotReplaceable);
    }
  }
}

TEST_F(CoreTablesTest, ReservedCoreSlotRaisesEmptySlot) {
  HFT core = HFTFindByName(332, 0x20000);
  // Slot 11 is reserved, yet it can be called: the filler procedure in it raises.
  EXPECT_EQ(QSTry([&] { reinterpret_cast<void(QSCALL *)(void)>(core[11])(); }), QSErrHFTEmptySlot);
}

// Numbers plug-ins are built against, written out independently of the
// lists.
TEST_F(CoreTablesTest, SelectorsKeepTheirPublishedNumbers) {
  const struct {
    const QSTableSlot *list;
    int selector;
    int number;
    const char *name;
  } known[] = {
      {QSCoreSlots, QSCoreRaiseSel, 1, "QSRaise"},
      {QSCoreSlots, QSCoreGetExceptionErrorCodeSel, 4, "QSGetExceptionErrorCode"},
      {QSCoreSlots, QSCoreAtomFromStringSel, 5, "QSAtomFromString"},
      {QSCoreSlots, QSCoreAtomGetStringSel, 7, "QSAtomGetString"},
      {QSCoreSlots, QSCoreFindByNameSel, 10, "HFTFindByName"},
      {QSCoreSlots, QSCoreExtDestroyCallbackSel, 12, "QSExtDestroyCallback"},
      {QSSupportSlots, QSSupportGetErrorStringSel, 4, "QSGetErrorString"},
      {QSSupportSlots, QSSupportRegisterErrorStringSel, 5, "QSRegisterErrorString"},
      {QSSupportSlots, QSSupportReplaceEntrySel, 10, "HFTReplaceEntry"},
      {QSSupportSlots, QSSupportMemControlSel, 39, "QSMemControl"},
      {QSSupportSlots, QSSupportFileSetFlagsSel, 54, "QSFileSetFlags"},
  };
  for (const auto &k : known) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.selector, k.number);
    EXPECT_STREQ(k.list[k.selector - 1].name, k.name);
  }
  EXPECT_STREQ(QSCoreSlots[10].name, "reserved");
  // These counts equal the last selectors in the table above, so a slot added at the end must be
  // entered here as well.
  EXPECT_EQ(QSCoreSlotCount, 12);
  EXPECT_EQ(QSSupportSlotCount, 54);
}

TEST_F(CoreTablesTest, FixedPointEntryPointsPassOnToTheArithmetic) {
  HFT s = HFTFindByName(333, 0x20002);
  using Two = QSFixed(QSCALL *)(QSFixed, QSFixed);
  // Values carry 16 fraction bits: 3.0 * 0.5 and 3.0 / 2.0 both give 1.5, which is 3 << 15.
  EXPECT_EQ(reinterpret_cast<Two>(s[QSSupportFixedMulSel])(3 << 16, 1 << 15), 3 << 15);
  EXPECT_EQ(reinterpret_cast<Two>(s[QSSupportFixedDivSel])(3 << 16, 2 << 16), 3 << 15);
  char buf[16];
  reinterpret_cast<void(QSCALL *)(QSFixed, char *, QSInt32, QSInt32)>(s[QSSupportFixedToCStringSel])(5 << 15, buf,
                                                                                                     sizeof buf, 2);
  EXPECT_STREQ(buf, "2.5");
  EXPECT_EQ(reinterpret_cast<QSFixed(QSCALL *)(const char *)>(s[QSSupportCStringToFixedSel])("-1.5"), -(3 << 15));
}

}  // namespace
