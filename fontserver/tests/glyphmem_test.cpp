/*
 * Checks the memory that glyph blocks live in: handles whose data pointers follow the blocks as
 * the heap moves them, and a reserve lent out as a scratch buffer. Each test sets the memory up
 * with its own byte and handle figures, works through handles, and compares the state and heap
 * figures. That state is shared by the whole process, so the fixture sets it up again with zeros
 * after each test. A block has to be reached through its handle's data each time, since compaction
 * can change the address.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cache/fs_glyphmem_priv.h"
#include "fs_test_util.h"

namespace {

class GlyphMem : public testing::Test {
 protected:
  void TearDown() override { FSGlyphMemSetUp(0, 0); }
};

TEST_F(GlyphMem, SetUpCountsHandlesAndLimitsTheHeap) {
  ASSERT_EQ(FSGlyphMemSetUp(100000, 100), 0);
  FSGlyphMemState s = FSGlyphMemGetState();
  EXPECT_EQ(s.handleCount, 150);
  EXPECT_EQ(s.reserveSize, FSReserveMin);
  FSHeapFigures f = FSHeapGetFigures(s.heap);
  // The handles come off the budget first: 100000 - 150 * 16 = 97600, just under 12 pages of 8192,
  // and 12 * 8192 = 98304.
  EXPECT_EQ(f.maximum, 98304);  // 97600 rounded to pages
  std::vector<FSGlyphHandle *> hs;
  for (int i = 0; i < 120; ++i) {
    QSInt32 was = FSHeapGetFigures(s.heap).segmentBytes;
    hs.push_back(FSGlyphMemNewHandle(200));
    ASSERT_NE(hs.back(), nullptr);
    QSInt32 grew = FSHeapGetFigures(s.heap).segmentBytes - was;
    ASSERT_TRUE(grew == 0 || grew == FSHeapPage) << "grows one page at a time: " << grew;
  }
  QSInt32 used = 0, possible = 0;
  FSGlyphMemFigures(&used, &possible);
  // The possible figure counts all 150 handles, handed out or not: 98304 + 2400 = 100704. The used
  // figure below counts only the 120 taken.
  EXPECT_EQ(possible, 98304 + 150 * 16);
  EXPECT_EQ(used, FSHeapGetFigures(s.heap).inUse + 120 * 16);
  for (FSGlyphHandle *h : hs) FSGlyphMemFreeHandle(h);
}

TEST_F(GlyphMem, ScratchBuffersComeFromTheReserveOrABlockOfTheirOwn) {
  ASSERT_EQ(FSGlyphMemSetUp(300000, 1000), 0);
  QSInt32 got = -1;
  EXPECT_EQ(FSGlyphMemTakeBuffer(40000, 0, &got), nullptr);
  // A refusal writes 0 over the -1, so got is set even when no buffer comes back.
  EXPECT_EQ(got, 0);
  FSGlyphHandle *a = FSGlyphMemTakeBuffer(8100, 0, &got);
  ASSERT_NE(a, nullptr);
  // The first taker gets the whole reserve, not just the 8100 bytes it asked for; while that is
  // out, the next taker gets a block of exactly its size.
  EXPECT_EQ(got, FSReserveMin);
  EXPECT_TRUE(FSGlyphMemGetState().reserveHandedOut);
  FSGlyphHandle *b = FSGlyphMemTakeBuffer(8100, 0, &got);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(got, 8100);
  EXPECT_NE(a->data, b->data);
  FSGlyphMemFreeHandle(a);
  EXPECT_FALSE(FSGlyphMemGetState().reserveHandedOut);
  // A larger wish with room for it grows the reserve.
  FSGlyphHandle *c = FSGlyphMemTakeBuffer(20000, 24000, &got);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(got, 24000);
  FSGlyphMemFreeHandle(c);
  FSGlyphMemFreeHandle(b);
}

TEST_F(GlyphMem, ALockedHandleIsMarkedOrRefusedNeverFreed) {
  ASSERT_EQ(FSGlyphMemSetUp(100000, 100), 0);
  FSGlyphHandle *h = FSGlyphMemNewHandle(100);
  ASSERT_NE(h, nullptr);
  h->flags |= 4;  // one lock
  unsigned char *data = h->data;
  // Mode 2 must leave the flags as they were, and mode 1 refuses too. Mode 0 returns 0 and only
  // marks the handle, whose data stays in place and still counts as in use.
  EXPECT_EQ(FSGlyphMemRelease(h, 2), -1);
  EXPECT_EQ(h->flags, FSGlyphHandleInUse | 4u);
  EXPECT_EQ(FSGlyphMemRelease(h, 1), -1);
  EXPECT_EQ(FSGlyphMemRelease(h, 0), 0);
  EXPECT_EQ(h->flags & FSGlyphHandleFreeUnlocked, FSGlyphHandleFreeUnlocked);
  EXPECT_EQ(h->data, data);
  EXPECT_EQ(FSGlyphMemGetState().handlesInUse, 1);
  // Both the lock and the mark are cleared by hand, so the same call that refused above can now
  // free the block.
  h->flags &= ~(FSGlyphHandleLockMask | FSGlyphHandleFreeUnlocked);
  EXPECT_EQ(FSGlyphMemRelease(h, 2), 108);  // 100 + header + size word
  EXPECT_EQ(FSGlyphMemGetState().handlesInUse, 0);
}

TEST_F(GlyphMem, CompactionMovesBitmapsAndTheirHandlesFollow) {
  ASSERT_EQ(FSGlyphMemSetUp(400000, 2000), 0);
  std::vector<FSGlyphHandle *> handles;
  for (int i = 0; i < 1500; ++i) {
    FSGlyphHandle *h = FSGlyphMemNewHandle(40 + i % 90);
    ASSERT_NE(h, nullptr);
    h->extra = (QSInt16)i;
    for (int k = 0; k < 40 + i % 90; ++k) h->data[k] = (unsigned char)(i + k);
    handles.push_back(h);
  }
  FSGlyphHandle *fixed = FSGlyphMemTakeBuffer(3000, 0, nullptr);  // the reserve: never moves
  ASSERT_NE(fixed, nullptr);
  unsigned char *fixedData = fixed->data;
  std::vector<unsigned char *> before;
  for (size_t i = 0; i < handles.size(); ++i) {
    before.push_back(handles[i]->data);
    // Freeing every other block leaves 750 holes between the survivors for compaction to close.
    if (i % 2 == 0) {
      FSGlyphMemFreeHandle(handles[i]);
      handles[i] = nullptr;
    }
  }
  FSHeap *heap = FSGlyphMemGetState().heap;
  const QSInt32 segments = FSHeapGetFigures(heap).segmentBytes;
  FSHeapCompact(heap, false);
  EXPECT_EQ(FSHeapCheck(heap), 1);
  EXPECT_LT(FSHeapGetFigures(heap).segmentBytes, segments);
  int moved = 0;
  for (size_t i = 1; i < handles.size(); i += 2) {
    FSGlyphHandle *h = handles[i];
    moved += h->data != before[i];
    for (int k = 0; k < 40 + (int)i % 90; ++k) ASSERT_EQ(h->data[k], (unsigned char)(i + k)) << i;
    FSGlyphMemFreeHandle(h);
  }
  EXPECT_GT(moved, 0);
  EXPECT_EQ(fixed->data, fixedData);
  FSGlyphMemFreeHandle(fixed);
}

TEST_F(GlyphMem, FreeingAHandleTwiceCannotHappen) {
  // Turns the report into an exception that EXPECT_THROW can catch, and restores the former
  // procedure when the test ends.
  FSCantHappenThrows guard;
  ASSERT_EQ(FSGlyphMemSetUp(100000, 100), 0);
  FSGlyphHandle *h = FSGlyphMemNewHandle(10);
  FSGlyphMemFreeHandle(h);
  EXPECT_THROW(FSGlyphMemFreeHandle(h), FSCantHappen);
  EXPECT_THROW(FSGlyphMemRelease(h, 0), FSCantHappen);
}

}  // namespace
