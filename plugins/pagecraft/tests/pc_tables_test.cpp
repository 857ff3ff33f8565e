// The three tables pagecraft32 serves, asked for through the host as other
// plug-ins ask: the versions each serves, their sizes and slot numbers,
// built once on the first request, and not one slot replaceable.
#include <gtest/gtest.h>

#include "pagecraft.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_hft.h"
#include "pc_test_host.h"

namespace {

class PageCraftTables : public pctest::PageCraftTest {
 protected:
  static HFT Find(const char *name, QSUns32 version) { return Served(name, version); }
};

struct TableCase {
  const char *name;
  QSInt32 count;
  QSUns32 served[3];  // the highest, and others that give the same table
  QSUns32 refused[4];
};
const TableCase kTables[] = {
    {PageCraftReadTableName, 65, {6, 6, 6}, {5, 7, 0, 0x20000}},
    {PageCraftWriteTableName, 53, {7, 6, 6}, {5, 8, 0, 0x20000}},
    {PDSysFontTableName, 8, {6, 0, 3}, {7, 8, 0x20000, 0xFFFFFFFF}},
};

void QSCALL Stand(void) {}

TEST_F(PageCraftTables, EachServesItsVersionsWithOneTableOfItsSize) {
  for (const TableCase &c : kTables) {
    SCOPED_TRACE(c.name);
    HFT table = Find(c.name, c.served[0]);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(HFTGetHeader(table)->count, c.count);
    for (QSUns32 v : c.served) EXPECT_EQ(Find(c.name, v), table) << v;
    for (QSUns32 v : c.refused) EXPECT_EQ(Find(c.name, v), nullptr) << v;
    // A slot whose procedure is still to come raises the host's empty-slot
    // error when called.
    for (QSInt32 sel = 1; sel <= c.count; ++sel) {
      if (table[sel] != reinterpret_cast<HFTEntry>(&HFTEmptySlotProc)) continue;
      EXPECT_EQ(QSTry([&] { reinterpret_cast<void(QSCALL *)(void)>(table[sel])(); }), QSErrHFTEmptySlot) << sel;
    }
  }
  EXPECT_EQ(PageCraftReadSlotCount, 65);
  EXPECT_EQ(PageCraftWriteSlotCount, 53);
  EXPECT_EQ(PDSysFontSlotCount, 8);
}

TEST_F(PageCraftTables, NoSlotCanBeReplacedThroughTheSupportTable) {
  HFT support = Find("QuilSupport", 0x20002);
  ASSERT_NE(support, nullptr);
  auto replace = reinterpret_cast<HFTEntry(QSCALL *)(HFT, QSInt32, HFTEntry, QSUns32)>(support[10]);
  for (const TableCase &c : kTables) {
    SCOPED_TRACE(c.name);
    HFT table = Find(c.name, c.served[0]);
    ASSERT_NE(table, nullptr);
    for (QSInt32 sel = 1; sel <= c.count; ++sel) {
      HFTEntry before = table[sel];
      for (QSUns32 flags : {0u, HFTSlotReplaceable}) {
        EXPECT_EQ(QSTry([&] { replace(table, sel, reinterpret_cast<HFTEntry>(&Stand), flags); }),
                  QSErrHFTNotReplaceable)
            << sel;
      }
      EXPECT_EQ(table[sel], before) << sel;
    }
  }
  EXPECT_EQ(QSErrHFTNotReplaceable, 0x400b0006u);
}

// Numbers other plug-ins are built against, written out apart from the lists.
TEST_F(PageCraftTables, SlotsKeepTheirPublishedNumbers) {
  const struct {
    int selector, number;
  } known[] = {
      {PDEContentCreateFromLymObjSEL, 1}, {PDEElementGetBBoxSEL, 6},    {PDETextGetTextSEL, 22},
      {PDEObjectGetTypeSEL, 50},          {PDEAcquireSEL, 51},          {PDEReleaseSEL, 52},
      {PDEEnumSharedValuesSEL, 55},       {PDEDefaultGStateSEL, 64},    {PDEPatternGetLymObjSEL, 65},
      {PDEContentCreateSEL, 1},           {PDEContentToLymObjSEL, 2},   {PDEObjectSetClientDataSEL, 39},
      {PDEMergeResourcesSEL, 42},         {PDETextReplaceCharsSEL, 53}, {PDEEnumSysFontsSEL, 1},
      {PDESysFontGetNameSEL, 8},
  };
  for (const auto &k : known) EXPECT_EQ(k.selector, k.number);
}

TEST_F(PageCraftTables, BuiltOnTheFirstRequestAndAgainAfterTheServerDestroyedIt) {
  for (const TableCase &c : kTables) {
    SCOPED_TRACE(c.name);
    HFT first = Find(c.name, c.served[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Find(c.name, c.served[0]), first);
    HFTServer server = HFTGetHeader(first)->server;
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->name, QSAtomFromString(c.name));
    // The server's own procedures, as the host calls them.
    server->destroy(server, server->clientData);
    HFT fresh = server->provide(server, c.served[0], server->clientData);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(HFTGetHeader(fresh)->count, c.count);
    EXPECT_EQ(HFTGetHeader(fresh)->server, server);
    EXPECT_EQ(Find(c.name, c.served[1]), fresh);
  }
}

}  // namespace
