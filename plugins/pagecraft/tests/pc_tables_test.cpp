// The three tables pagecraft32 serves, asked for through the host as other
// plug-ins ask: the versions each serves, their sizes and slot numbers,
// built once on the first request, and not one slot replaceable.
#include <gtest/gtest.h>

#include "pagecraft.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_hft.h"
#include "pc_test_host.h"
#include "pde_clip.h"
#include "pde_content.h"
#include "pde_element.h"
#include "pde_gstate.h"
#include "pde_test_kinds.h"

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

// The slot's procedure, typed as the declaration of its name.
#define SLOT(table, name) reinterpret_cast<decltype(&name)>((table)[name##SEL])

// A client builds a content with a clipped element, reads it back, keeps
// client data on it and lets go, all through the two tables.
TEST_F(PageCraftTables, ClientsReachTheObjectsThroughTheSlots) {
  HFT read = Find(PageCraftReadTableName, 6), write = Find(PageCraftWriteTableName, 6);
  ASSERT_TRUE(read && write);
  pctest::DestroyedElements().clear();
  PDEContent content = SLOT(write, PDEContentCreate)();
  EXPECT_EQ(SLOT(read, PDEObjectGetType)(content), kPDEContent);
  PDEObject path = pctest::NewTestElement(kPDEPath, 1);
  PDEClip clip = SLOT(write, PDEClipCreate)();
  SLOT(write, PDEClipAddElem)(clip, -1, pctest::NewTestElement(kPDEPath, 2));
  SLOT(read, PDERelease)(SLOT(read, PDEClipGetElem)(clip, 0));  // the clip holds it now
  EXPECT_EQ(SLOT(read, PDEClipGetNumElems)(clip), 1);
  SLOT(write, PDEElementSetClip)(path, clip);
  SLOT(read, PDERelease)(clip);
  SLOT(write, PDEContentAddElem)(content, 0x7FFFFFFF, path);
  SLOT(read, PDERelease)(path);
  EXPECT_EQ(SLOT(read, PDEContentGetNumElems)(content), 1);
  EXPECT_EQ(SLOT(read, PDEContentGetElem)(content, 0), path);
  EXPECT_EQ(SLOT(read, PDEElementGetClip)(path), clip);
  EXPECT_EQ(SLOT(read, PDEAcquire)(path), kPDEPath);
  EXPECT_EQ(path->refCount, 2u);
  SLOT(read, PDERelease)(path);
  // Errors come back to the caller's frame.
  EXPECT_EQ(Raised([&] { SLOT(read, PDEContentGetElem)(content, 1); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { SLOT(read, PDEElementGetClip)(content); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { SLOT(read, PDEAcquire)(nullptr); }), PDEErrBadParm);

  SLOT(write, PDEObjectSetClientData)(content, 7, 8, &read);
  SLOT(write, PDEObjectSetClientData)(content, 7, 8, &write);
  EXPECT_EQ(SLOT(write, PDEObjectGetClientData)(content, 7, 8), &read);
  SLOT(write, PDEObjectRemoveClientData)(content, 7, 8);
  EXPECT_EQ(SLOT(write, PDEObjectGetClientData)(content, 7, 8), &write);

  PDEContentAttrs attrs;
  SLOT(read, PDEContentGetAttrs)(content, &attrs, sizeof attrs);
  EXPECT_EQ(attrs.flags, 0u);
  std::vector<std::string> lines;
  auto record = [](PDEObject, const char *line, void *cd) -> QSBool {
    static_cast<std::vector<std::string> *>(cd)->push_back(line);
    return true;
  };
  EXPECT_TRUE(SLOT(read, PDEObjectDump)(content, 1, record, &lines));
  SLOT(read, PDEObjectDumpAll)(record, &lines);
  ASSERT_EQ(lines.size(), 5u);  // the content, then the four live objects
  EXPECT_EQ(lines[0].rfind("Content (0) #1 ", 0), 0u) << lines[0];
  int shared = 0;
  SLOT(read, PDEEnumSharedValues)
  ([](const void *, QSUns32, QSUns32, void *cd) -> QSBool { return ++*static_cast<int *>(cd) > 0; }, &shared);
  EXPECT_EQ(shared, 0);

  SLOT(write, PDEContentRemoveElem)(content, 0);
  EXPECT_EQ(pctest::DestroyedElements(), (std::vector<int>{1, 2}));
  SLOT(read, PDERelease)(content);
}

}  // namespace
