#include <gtest/gtest.h>

#include <cstring>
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

template <class F>
HFTEntry E(F *f) {
  return reinterpret_cast<HFTEntry>(f);
}

struct Slot {
  QSInt32 selector;
  HFTEntry entry;  // none: reserved, stays empty
};

const Slot kCore[] = {
    {1, E(QSRaise)},
    {2, E(QSPushExceptionFrame)},
    {3, E(QSPopExceptionFrame)},
    {4, E(QSGetExceptionErrorCode)},
    {5, E(QSAtomFromString)},
    {6, E(QSAtomExistsForString)},
    {7, E(QSAtomGetString)},
    {8, E(QSExtCreateCallback)},
    {9, E(QSCallbackDestroy)},
    {10, E(HFTFindByName)},
    {11, nullptr},
    {12, E(QSExtDestroyCallback)},
};

const Slot kSupport[] = {
    {1, E(QSMemAlloc)},
    {2, E(QSMemRealloc)},
    {3, E(QSMemFree)},
    {4, E(QSGetErrorString)},
    {5, E(QSRegisterErrorString)},
    {6, E(HFTServerNew)},
    {7, E(HFTServerDestroy)},
    {8, E(HFTNew)},
    {9, E(HFTDestroy)},
    {10, E(HFTReplaceEntry)},
    {11, E(HFTGetReplacedEntry)},
    {12, E(QSFixedMul)},
    {13, E(QSFixedDiv)},
    {14, E(QSFixedToCString)},
    {15, E(QSCStringToFixed)},
    {16, E(QSFixedMatrixConcat)},
    {17, E(QSFixedMatrixInvert)},
    {18, E(QSFixedMatrixTransform)},
    {19, E(QSFixedMatrixTransformRect)},
    {20, E(QSPathFromCString)},
    {21, E(QSGetDefaultFileSys)},
    {22, E(QSFileSysDIPathFromPath)},
    {23, E(QSFileSysPathFromDIPath)},
    {24, E(QSFileSysCopyPath)},
    {25, E(QSFileSysReleasePath)},
    {26, E(QSFileSysOpenFile)},
    {27, E(QSFileSysRemoveFile)},
    {28, E(QSFileReopen)},
    {29, E(QSFileClose)},
    {30, E(QSFileSetPos)},
    {31, E(QSFileGetPos)},
    {32, E(QSFileSetEOF)},
    {33, E(QSFileGetEOF)},
    {34, E(QSFileRead)},
    {35, E(QSFileWrite)},
    {36, E(QSFileFlush)},
    {37, E(QSFileGetPath)},
    {38, E(QSFileGetFileSys)},
    {39, E(QSMemControl)},
    {40, E(QSFileStreamOpen)},
    {41, E(QSMemStreamOpen)},
    {42, E(QSProcStreamOpen)},
    {43, E(QSStreamRead)},
    {44, E(QSStreamWrite)},
    {45, E(QSStreamClose)},
    {46, E(QSFileSysUnregister)},
    {47, E(QSFilePushData)},
    {48, E(QSFileSysRegister)},
    {49, E(QSFileSysGetByName)},
    {50, E(QSFileFromHandle)},
    {51, E(QSFileGetHandle)},
    {52, E(QSFileSysPathFromPlatformPath)},
    {53, E(QSFileSysCopyFileToFileSys)},
    {54, E(QSFileSetFlags)},
};

struct TableCase {
  const char *name;
  QSAtom atom;
  QSUns32 highest;
  const Slot *expected;
  QSInt32 count;
  const QSTableSlot *list;
};

const TableCase kTables[] = {
    {"Core", 332, 0x20000, kCore, 12, QSCoreSlots},
    {"QuilSupport", 333, 0x20002, kSupport, 54, QSSupportSlots},
};

class CoreTablesTest : public ExtHostTest {};

TEST_F(CoreTablesTest, EverySlotHoldsItsOperationAndIsFixed) {
  for (const TableCase &c : kTables) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QSAtomFromString(c.name), c.atom);
    HFT t = HFTFindByName(c.atom, c.highest);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(HFTFindByName(c.atom, c.highest + 1), nullptr);
    EXPECT_EQ(HFTFindByName(c.atom, 0x20000), t);
    ASSERT_EQ(HFTGetHeader(t)->count, c.count);
    for (QSInt32 i = 0; i < c.count; ++i) {
      const Slot &s = c.expected[i];
      SCOPED_TRACE(s.selector);
      ASSERT_EQ(s.selector, i + 1);
      EXPECT_EQ(c.list[i].selector, s.selector);
      EXPECT_EQ(t[s.selector], s.entry ? s.entry : E(HFTEmptySlotProc));
      EXPECT_EQ(QSTry([&] { HFTReplaceEntry(t, s.selector, E(QSMemFree), 1); }), QSErrHFTNotReplaceable);
    }
  }
}

TEST_F(CoreTablesTest, ReservedCoreSlotRaisesEmptySlot) {
  HFT core = HFTFindByName(332, 0x20000);
  EXPECT_EQ(QSTry([&] { reinterpret_cast<void(QSCALL *)(void)>(core[11])(); }), QSErrHFTEmptySlot);
}

TEST_F(CoreTablesTest, PlugInSelectorsMatchTheLists) {
  EXPECT_STREQ(QSCoreSlots[QSCoreFindByNameSel - 1].name, "HFTFindByName");
  EXPECT_STREQ(QSCoreSlots[QSCoreExtDestroyCallbackSel - 1].name, "QSExtDestroyCallback");
  EXPECT_STREQ(QSSupportSlots[QSSupportReplaceEntrySel - 1].name, "HFTReplaceEntry");
  EXPECT_STREQ(QSSupportSlots[QSSupportMemControlSel - 1].name, "QSMemControl");
  EXPECT_STREQ(QSSupportSlots[QSSupportSlotCount - 1].name, "QSFileSetFlags");
  EXPECT_EQ(QSSupportSlotCount, 54);
}

TEST_F(CoreTablesTest, FixedPointEntryPointsPassOnToTheArithmetic) {
  HFT s = HFTFindByName(333, 0x20002);
  using Two = QSFixed(QSCALL *)(QSFixed, QSFixed);
  EXPECT_EQ(reinterpret_cast<Two>(s[QSSupportFixedMulSel])(3 << 16, 1 << 15), 3 << 15);
  EXPECT_EQ(reinterpret_cast<Two>(s[QSSupportFixedDivSel])(3 << 16, 2 << 16), 3 << 15);
  char buf[16];
  reinterpret_cast<void(QSCALL *)(QSFixed, char *, QSInt32, QSInt32)>(s[QSSupportFixedToCStringSel])(
      5 << 15, buf, sizeof buf, 2);
  EXPECT_STREQ(buf, "2.5");
  EXPECT_EQ(reinterpret_cast<QSFixed(QSCALL *)(const char *)>(s[QSSupportCStringToFixedSel])("-1.5"), -(3 << 15));
}

}  // namespace
