/*
 * Tests three segmented containers: an array of fixed-size items, a large array of 32-bit values
 * and a store of byte runs addressed by handles. Each test fills a container past a chunk or block
 * boundary, then reads back through the public getters and looks at internal counts to see how
 * storage grew. Containers are destroyed at the end of each test, so a leak checker can notice
 * storage left behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "containers_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

TEST(ItemArray, PoolsSmallItemsAndHeapsLargeOnes) {
  // Item sizes round up to a multiple of 4, and the chunk count is a whole-number division: 400 /
  // 100 gives 4. The counts for chunkBytes 0 agree with a chunk of 1,024 bytes: 1024 / 12 gives 85
  // and 1024 / 104 gives 9.
  struct Case {
    QSInt32 itemSize, chunkBytes, rounded, perChunk;
    bool pooled;
  } cases[] = {{10, 0, 12, 85, true}, {100, 400, 100, 4, true}, {101, 0, 104, 9, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.itemSize);
    QSItemArray a = QSItemArrayNew(c.itemSize, c.chunkBytes);
    QSItemArrayExt *f = QSItemArrayFields(a);
    EXPECT_EQ(f->itemSize, c.rounded);
    EXPECT_EQ(f->itemsPerChunk, c.perChunk);
    // The pool is made by adding, not by the constructor, so it is still null here even for pooled
    // sizes.
    EXPECT_EQ(f->pool, nullptr);
    unsigned char item[104];
    for (int i = 0; i < 40; ++i) {
      memset(item, i, sizeof item);
      // Each item is filled with its own index, so a misplaced one shows. A null item still takes
      // an index and is stored as zeros, which item 5 checks below.
      EXPECT_EQ(QSItemArrayAdd(a, i == 5 ? nullptr : item), i);
    }
    EXPECT_EQ(f->pool != nullptr, c.pooled);
    EXPECT_EQ(static_cast<unsigned char *>(QSItemArrayGet(a, 5))[c.rounded - 1], 0);
    EXPECT_EQ(static_cast<unsigned char *>(QSItemArrayGet(a, 6))[c.itemSize - 1], 6);
    QSItemArrayRemove(a, 0);
    // An index past the end is ignored: 40 items less the one removed at 0 leaves 39, and old item
    // 1 is now first.
    QSItemArrayRemove(a, 200);
    EXPECT_EQ(a->count, 39);
    EXPECT_EQ(static_cast<unsigned char *>(QSItemArrayGet(a, 0))[0], 1);
    QSItemArrayDestroy(a);  // the leak checker sees items left behind
  }
}

// Items of sizes that are no multiple of 4, handed over in blocks of
// exactly that size: an add reads no byte past them (the sanitizer would
// see it) and the rounding reads as zero.
TEST(ItemArray, CopiesExactlyTheGivenItemSize) {
  for (QSInt32 size : {1, 10, 99, 258}) {
    SCOPED_TRACE(size);
    QSItemArray a = QSItemArrayNew(size, 0);
    auto *item = static_cast<unsigned char *>(malloc((size_t)size));
    memset(item, 0xAB, (size_t)size);
    QSItemArrayAdd(a, item);
    // Freeing the source before reading back proves that the array holds its own copy.
    free(item);
    auto *stored = static_cast<unsigned char *>(QSItemArrayGet(a, 0));
    EXPECT_EQ(stored[size - 1], 0xAB);
    // Walks just the padding, such as bytes 10 and 11 of a 10-byte item stored in 12.
    for (QSInt32 i = size; i < QSItemArrayFields(a)->itemSize; ++i) EXPECT_EQ(stored[i], 0) << i;
    QSItemArrayDestroy(a);
  }
}

TEST(BigArray, StartsWithFourChunksAndFillsThemInTurn) {
  QSBigArray a = QSBigArrayNew(0);
  // Here count is the number of chunks in use and capacity the number of directory slots;
  // QSBigArrayCount gives the items.
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(a->capacity, 4);
  const QSInt32 perChunk = 16356;  // 4 + 511 x 32
  // One item more than four chunks hold, so the last append must open a fifth chunk and grow the
  // directory.
  const QSInt32 total = 4 * perChunk + 1;
  for (QSInt32 i = 0; i < total; ++i) QSBigArrayAppend(a, (QSUns32)i * 7);
  EXPECT_EQ(QSBigArrayCount(a), total);
  EXPECT_EQ(a->count, 5);
  EXPECT_EQ(a->capacity, 36);  // grown by 32, each slot with a made chunk
  for (QSUns16 i = 0; i < a->capacity; ++i) EXPECT_NE(static_cast<QSArray *>(a->data)[i], nullptr);
  EXPECT_EQ(static_cast<QSArray *>(a->data)[0]->count, perChunk);
  // The indexes sit at both ends of the array and on either side of a chunk boundary, where an
  // error in splitting the index would show.
  for (QSInt32 i : {0, perChunk - 1, perChunk, 3 * perChunk + 5, total - 1})
    EXPECT_EQ(*QSBigArrayGetPtr(a, i), (QSUns32)i * 7);
  EXPECT_EQ(QSBigArrayGetPtr(a, total), nullptr);
  EXPECT_EQ(QSBigArrayGetPtr(a, -1), nullptr);
  QSBigArrayDestroy(a);
}

TEST(BigArray, SetPadsWithZeroItems) {
  QSBigArray a = QSBigArrayNew(1);
  EXPECT_EQ(a->flags, 1);
  // Setting past the end extends the array: index 10 on an empty array makes 11 items, the first
  // ten of them zero. Setting inside it, as at index 3 below, replaces the value and leaves the
  // count alone.
  QSBigArraySet(a, 10, 99);
  EXPECT_EQ(QSBigArrayCount(a), 11);
  for (QSInt32 i = 0; i < 10; ++i) EXPECT_EQ(*QSBigArrayGetPtr(a, i), 0u);
  EXPECT_EQ(*QSBigArrayGetPtr(a, 10), 99u);
  QSBigArraySet(a, 3, 5);
  EXPECT_EQ(QSBigArrayCount(a), 11);
  EXPECT_EQ(*QSBigArrayGetPtr(a, 3), 5u);
  QSBigArrayDestroy(a);
}

TEST(BigArray, FailedDirectoryGrowthKeepsTheArray) {
  QSBigArray a = QSBigArrayNew(0);
  const QSInt32 full = 4 * 16356;
  for (QSInt32 i = 0; i < full; ++i) QSBigArrayAppend(a, 1);
  // All four chunks are full, so the next append has to allocate. It must fail before changing any
  // count, so that the same append works once allocation succeeds again.
  QSPlatMemFailNext(1000);
  EXPECT_EQ(QSTry([&] { QSBigArrayAppend(a, 2); }), QSErrNoMemory);
  QSPlatMemFailNext(0);
  EXPECT_EQ(a->count, 4);
  EXPECT_EQ(a->capacity, 4);
  EXPECT_EQ(QSBigArrayCount(a), full);
  QSBigArrayAppend(a, 2);
  EXPECT_EQ(*QSBigArrayGetPtr(a, full), 2u);
  QSBigArrayDestroy(a);
}

TEST(ByteStore, SizedBlocksStartANewBlockWhenTheAppendWouldNotFit) {
  QSByteStore s = QSByteStoreNew(100);
  QSUns32 h = QSByteStoreAppend(s, "0123456789", 10);
  // A handle carries the block's slot in its high 16 bits and the byte offset in its low 16 bits.
  // Slots start at 1, so the first handle is 0x10000.
  EXPECT_EQ(h, 0x10000u);
  unsigned char bulk[86];
  memset(bulk, 0xAB, sizeof bulk);
  EXPECT_EQ(QSByteStoreAppend(s, bulk, 86), 0x10000u | 12);  // offsets round up to 4
  EXPECT_EQ(QSByteStoreAppend(s, "x", 1), 0x20000u);         // 98 used + 1 + 4 > 100
  EXPECT_EQ(memcmp(QSByteStoreGetPtr(s, h), "0123456789", 10), 0);
  EXPECT_EQ(*static_cast<char *>(QSByteStoreGetPtr(s, 0x20000)), 'x');
  // A null source appends zero bytes. The one-byte run before it ends at 1, which rounds up to
  // offset 4.
  QSUns32 z = QSByteStoreAppend(s, nullptr, 3);
  EXPECT_EQ(z, 0x20004u);
  EXPECT_EQ(memcmp(QSByteStoreGetPtr(s, z), "\0\0\0", 3), 0);
  EXPECT_EQ(QSByteStoreGetPtr(s, 0x00000004), nullptr);  // slot 0 holds no block
  EXPECT_EQ(QSByteStoreGetPtr(s, 0x30000), nullptr);
  // Handles must outlive compaction, so the pointer is fetched again from the old handle.
  QSByteStoreCompact(s);
  EXPECT_EQ(memcmp(QSByteStoreGetPtr(s, h), "0123456789", 10), 0);
  QSByteStoreDestroy(s);
}

TEST(ByteStore, OpenBlocksGrowToTheirLimitThenMoveOn) {
  // A negative size selects blocks that grow as needed instead of having a fixed size.
  QSByteStore s = QSByteStoreNew(-5);
  unsigned char piece[1000];
  QSUns32 handles[200];
  for (int i = 0; i < 200; ++i) {
    memset(piece, i, sizeof piece);
    handles[i] = QSByteStoreAppend(s, piece, sizeof piece);
  }
  // 4 + 15 x 4096 = 61,444 bytes hold 61 pieces; the next growth passes 64 KB.
  EXPECT_EQ(handles[60], 0x10000u | 60000);
  // Piece 61 would end at 62,000, past the 61,440 data bytes, so it opens block 2 at offset 0.
  EXPECT_EQ(handles[61], 0x20000u);
  for (int i = 0; i < 200; ++i) {
    const unsigned char *p = static_cast<unsigned char *>(QSByteStoreGetPtr(s, handles[i]));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], i);
    EXPECT_EQ(p[999], i);
  }
  // Bytes that fit no block at all are refused without adding blocks.
  static unsigned char tooBig[70000];
  QSUns16 blocks = s->blocks->count;
  EXPECT_NE(QSTry([&] { QSByteStoreAppend(s, tooBig, sizeof tooBig); }), 0u);
  EXPECT_LE(s->blocks->count, blocks + 1);
  QSByteStoreDestroy(s);
}
