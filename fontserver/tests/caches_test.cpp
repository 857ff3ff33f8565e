/*
 * Exercises the font server's four caches together: fonts, font instances, glyph bitmaps and
 * charstrings. Settings go in through the glyph sink before the start, which sizes each table from
 * its byte budget; tests then fill the caches and purge them. Glyphs belong to an instance and go
 * with it, while use counts decide what a purge may take. The caches are shared state, so each
 * test stops them and clears the sink before the next one runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cache/fs_caches_priv.h"
#include "fs_test_util.h"
#include "qs_mem.h"

namespace {

class FSCaches : public testing::Test {
 protected:
  // The defaults are budgets in bytes, and a test overrides the one it is about. The asserts
  // inside return from this helper alone, so a failed start is recorded but does not end the
  // calling test.
  void Start(QSInt32 glyphBytes = 307200, QSInt32 charstringBytes = 204800, QSInt32 scratch = 12288) {
    FSMemSettings s{nullptr, nullptr, glyphBytes, charstringBytes, scratch};
    ASSERT_EQ(FSSetGlyphSink(&s), 1);
    ASSERT_EQ(FSCachesStart(), 0);
  }
  // This also runs after tests that never started the caches or whose start was refused, so the
  // stop has to accept that. The settings are cleared after the stop, because the caches were
  // built from them.
  void TearDown() override {
    FSCachesStop();
    FSMemSettings none{};
    FSSetGlyphSink(&none);
  }

  static FSFontData *NewFont() {
    FSFontData *f = nullptr;
    EXPECT_EQ(FSFontDataCreate(&f), 0);
    // Each code maps to itself, so a later read of the table shows whether the font's memory is
    // still intact.
    for (int i = 0; i < 256; ++i) f->encoding[i] = (QSInt16)i;
    return f;
  }

  // A glyph of w x h pixels added to the instance.
  static FSGlyphEntry *AddGlyph(FSInstanceEntry *inst, QSInt32 code, QSInt32 w, QSInt32 h) {
    FSGlyphHandle *bm = FSGlyphMemNewHandle(FSGlyphBitmapBytes(w, h));
    if (!bm) return nullptr;
    bm->width = (QSUns16)w;
    bm->height = (QSUns16)h;
    // The advance is 16.16 fixed point, so a width of 12 becomes 0xC0000.
    FSGlyphMetricsRec m{w << 16, 0, 0, 0};
    FSGlyphEntry *e = FSGlyphCacheAdd(inst, code, 0, bm, &m, nullptr);
    // A refused add leaves the bitmap handle with the caller, and without this it would leak.
    if (!e) FSGlyphMemFreeHandle(bm);
    return e;
  }
};

// The identity matrix in 16.16 fixed point, where 0x10000 is 1.0.
const QSFixed kUnit[4] = {0x10000, 0, 0, 0x10000};

TEST_F(FSCaches, ABudgetDividesIntoGlyphsAndInstances) {
  struct Case {
    QSInt32 budget, total, glyphs, instances, step;
  } cases[] = {{307200, 307200, 2946, 184, 18}, {500, 1000, 9, 0, 0}, {200000000, 100000000, 65535, 4095, 409}};
  for (const Case &c : cases) {
    FSBudgetSizes z = FSBudgetSizesOf(c.budget);
    EXPECT_EQ(z.total, c.total);
    EXPECT_EQ(z.glyphs, c.glyphs);
    EXPECT_EQ(z.instances, c.instances);
    EXPECT_EQ(z.instanceStep, c.step);
  }
  Start();
  // The tables round their maximum up to whole pool chunks, so the limits are at least the
  // computed figures and not equal to them.
  EXPECT_GE(FSGlyphCacheTable()->maxEntries, 2946);
  EXPECT_EQ(FSInstanceCacheTable()->purgeStep, 18);
  EXPECT_GE(FSInstanceCacheTable()->maxEntries, 184);
  QSInt32 used = 0, possible = 0;
  FSCacheMemoryFigures(&used, &possible);
  EXPECT_GT(possible, 307200);  // the glyph budget and the charstring cache's
  EXPECT_LT(possible, 307200 + 204800 + 64 * 1024);
}

TEST_F(FSCaches, StartTwiceAnswersTwoAndScratchZeroLeavesGlyphMemoryUnset) {
  // With no charstring or scratch bytes the start still succeeds, but just the font cache comes
  // up.
  Start(307200, 0, 0);
  EXPECT_EQ(FSCachesStart(), -2);
  EXPECT_EQ(FSGlyphMemGetState().heap, nullptr);
  EXPECT_FALSE(FSCacheTableReady(FSGlyphCacheTable()));
  EXPECT_FALSE(FSCacheTableReady(FSInstanceCacheTable()));
  EXPECT_EQ(FSCharstringCacheHeap(), nullptr);
  EXPECT_TRUE(FSCacheTableReady(FSFontCacheTable()));
  FSCachesStop();
  EXPECT_FALSE(FSCachesStarted());
  // A stop must leave nothing behind that blocks a full start with other settings.
  Start();
  EXPECT_NE(FSGlyphMemGetState().heap, nullptr);
  EXPECT_NE(FSCharstringCacheHeap(), nullptr);
}

TEST_F(FSCaches, ABudgetTooSmallForTheCharstringTableIsRefused) {
  // The settings are installed by hand because the fixture's helper asserts that the start
  // succeeds. Sixty bytes cannot hold the charstring table, hence -3 and no heap.
  FSMemSettings s{nullptr, nullptr, 307200, 60, 12288};
  FSSetGlyphSink(&s);
  EXPECT_EQ(FSCachesStart(), -3);
  EXPECT_EQ(FSCharstringCacheHeap(), nullptr);
}

TEST_F(FSCaches, InstancesShareWithinTheMatrixTolerance) {
  Start();
  struct Case {
    QSFixed a1, a2;
    bool shared;
  } cases[] = {{0x10000 - 25, 0x10000 + 25, true}, {0x10000 - 32, 0x10000 + 33, false}, {0x10000, 0x10000, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a2 - c.a1);
    const QSFixed m1[4] = {c.a1, 0, 0, 0x10000}, m2[4] = {c.a2, 0, 0, 0x10000};
    FSInstanceEntry *e1 = FSInstanceAcquire(1, m1, 7, 1, 2, nullptr);
    FSInstanceEntry *e2 = FSInstanceAcquire(1, m2, 7, 1, 2, nullptr);
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(e1 == e2, c.shared);
    // Every acquire needs its own release, even when both calls returned the same entry.
    FSInstanceDone(e1);
    FSInstanceDone(e2);
    // Empties the cache between cases; otherwise an instance from an earlier case could match the
    // next matrix.
    FSInstanceCachePurge(0);
  }
  // Other words or another font never share.
  FSInstanceEntry *a = FSInstanceAcquire(1, kUnit, 7, 1, 2, nullptr);
  FSInstanceEntry *b = FSInstanceAcquire(1, kUnit, 7, 1, 3, nullptr);
  FSInstanceEntry *c = FSInstanceAcquire(1, kUnit, 8, 1, 2, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  for (FSInstanceEntry *e : {a, b, c}) FSInstanceDone(e);
}

TEST_F(FSCaches, InstancesInUseAreNeverReleasedAndRefusalsAnswerNull) {
  Start(1000);
  std::vector<FSInstanceEntry *> held;
  // Keys start at 1, so the entry at index i must still carry key i + 1 below. A recycled entry
  // would show a different key.
  for (QSUns32 k = 1; k < 1000; ++k) {
    FSInstanceEntry *e = FSInstanceAcquire(2, kUnit, k, 0, 0, nullptr);
    if (!e) break;
    held.push_back(e);
  }
  ASSERT_FALSE(held.empty());
  // Fewer than 999 means the loop ended on a null answer and not by running out of keys.
  EXPECT_LT(held.size(), 999u);
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_FALSE(FSInstanceGone(held[i]));
    EXPECT_EQ(held[i]->key.fontKey, i + 1);
    EXPECT_EQ(held[i]->useCount, 1);
  }
  // Asks for everything to go, yet the count must not change while each entry has a user.
  FSInstanceCachePurge(0);
  EXPECT_EQ(FSInstanceCacheTable()->entryCount, (QSInt32)held.size());
  for (FSInstanceEntry *e : held) FSInstanceDone(e);
  FSInstanceEntry *after = FSInstanceAcquire(1, kUnit, 5000, 0, 0, nullptr);
  EXPECT_NE(after, nullptr);
  FSInstanceDone(after);
}

TEST_F(FSCaches, BoundsTrackingStopsAtAdvancesOfMixedSign) {
  Start();
  FSInstanceEntry *e = FSInstanceAcquire(1, kUnit, 9, 0, 0, nullptr);
  // 0x28000 is 2.5 and rounds up to 3. The expected maxima lie 2 beyond offset plus size: -1 + 10
  // + 2 = 11 and -2 + 12 + 2 = 12.
  FSInstanceTrackGlyph(e, 0x28000, 0, 10, 12, -0x10000, -0x20000);
  EXPECT_EQ(e->maxAdvanceX, 3);
  EXPECT_EQ(e->minLeft, -1);
  EXPECT_EQ(e->maxRight, 11);
  EXPECT_EQ(e->minBottom, -2);
  EXPECT_EQ(e->maxTop, 12);
  EXPECT_TRUE(e->flags & FSInstanceTracking);
  // A negative advance after a positive one clears the tracking flag.
  FSInstanceTrackGlyph(e, -0x10000, 0, 0, 0, 0, 0);
  EXPECT_FALSE(e->flags & FSInstanceTracking);
  FSInstanceDone(e);
}

TEST_F(FSCaches, KeptGlyphsAreTrimmedAndEmptyOnesStillCached) {
  Start();
  FSInstanceEntry *inst = FSInstanceAcquire(1, kUnit, 11, 0, 0, nullptr);
  struct Case {
    QSInt32 code, w, h, bytes;
  } cases[] = {{65, 20, 10, 40}, {32, 0, 10, 0}, {66, 17, 3, 12}, {67, 16, 1, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    FSGlyphBuffer buf{};
    FSGlyphBufferBegin(&buf);
    ASSERT_NE(buf.handle, nullptr);
    ASSERT_GE(buf.size, 8100);
    std::memset(buf.data, 0xA5, (size_t)c.bytes);
    FSGlyphMetricsRec m{0x50000, 0, 0, 0};
    FSGlyphBuildResult r{c.w, c.h, 3};
    FSGlyphHandle *left = nullptr;
    FSGlyphEntry *e = FSGlyphBufferKeep(&buf, inst, c.code, 0, &m, &r, &left);
    FSGlyphBufferEnd(&buf);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(FSGlyphCacheFind(inst, c.code, 0), e);
    EXPECT_EQ(e->bitmap->extra, 3);
    if (c.bytes == 0) {
      EXPECT_EQ(e->bitmap->data, nullptr);
    } else {
      const QSInt32 least = sizeof(void *) == 4 ? 12 : 20;
      // The block begins 4 bytes before the data. For 40 bytes the size is 48, far below the 8100
      // the buffer had, which proves the trim; 2 bytes come to 12 and are raised to the 20-byte
      // minimum with 8-byte pointers.
      EXPECT_EQ(FSHeapBlockSize(e->bitmap->data - 4), std::max(least, (c.bytes + 8 + 3) / 4 * 4));
      EXPECT_EQ(e->bitmap->data[c.bytes - 1], 0xA5);
    }
  }
  EXPECT_EQ(inst->glyphCount, 4);
  EXPECT_FALSE(FSGlyphMemGetState().reserveHandedOut);
  FSInstanceDone(inst);
  // A build that claims more than its buffer is not kept.
  FSGlyphBuffer buf{};
  FSGlyphBufferBegin(&buf);
  // At 500 bytes a row this would need 2000000 bytes, more than the whole glyph budget.
  FSGlyphBuildResult huge{4000, 4000, 0};
  FSGlyphHandle *left = nullptr;
  EXPECT_EQ(FSGlyphBufferKeep(&buf, inst, 70, 0, nullptr, &huge, &left), nullptr);
  EXPECT_EQ(left, nullptr);
  FSGlyphBufferEnd(&buf);
}

TEST_F(FSCaches, APurgeAimsAtAShareOfTheEntries) {
  // A small request of 500 is raised to 10000, while one of 50000 already exceeds its share and
  // stands. The last figures must stop at the largest 32-bit value instead of wrapping.
  EXPECT_EQ(FSPurgeTarget(500, 100, 10, 1000), 10000);
  EXPECT_EQ(FSPurgeTarget(50000, 100, 10, 1000), 50000);
  EXPECT_EQ(FSPurgeTarget(1, 0x7FFFFFFF, 100, 65535), 0x7FFFFFFF);
}

TEST_F(FSCaches, ADiscardedInstanceTakesItsGlyphsAlong) {
  Start();
  FSInstanceEntry *gone = FSInstanceAcquire(1, kUnit, 21, 0, 0, nullptr);
  FSInstanceEntry *kept = FSInstanceAcquire(1, kUnit, 22, 0, 0, nullptr);
  // Both instances get the same codes, alternately, so removal by instance cannot be confused with
  // removal by code.
  for (QSInt32 code = 0; code < 5; ++code) {
    ASSERT_NE(AddGlyph(gone, code, 12, 12), nullptr);
    ASSERT_NE(AddGlyph(kept, code, 12, 12), nullptr);
  }
  EXPECT_EQ(FSGlyphCacheTable()->entryCount, 10);
  FSInstanceDone(gone);
  FSInstanceCachePurge(1);  // five glyphs protect it
  EXPECT_EQ(FSGlyphCacheTable()->entryCount, 10);
  // With a limit of 0 the glyph count no longer protects the released instance. The other one
  // still has a user and keeps its five glyphs.
  FSInstanceCachePurge(0);
  EXPECT_EQ(FSGlyphCacheTable()->entryCount, 5);
  for (QSInt32 code = 0; code < 5; ++code) EXPECT_NE(FSGlyphCacheFind(kept, code, 0), nullptr);
  EXPECT_EQ(kept->glyphCount, 5);
  FSGlyphCacheRemoveCode(3);
  EXPECT_EQ(kept->glyphCount, 4);
  FSInstanceDone(kept);
}

TEST_F(FSCaches, ASupportLayerPurgeFreesFontHeapPages) {
  Start();
  FSInstanceEntry *inst = FSInstanceAcquire(1, kUnit, 31, 0, 0, nullptr);
  // Each bitmap takes 6 * 40 = 240 bytes, 480000 in all against a budget of 307200, so the later
  // adds succeed only if earlier glyphs make room.
  for (QSInt32 code = 0; code < 2000; ++code) ASSERT_NE(AddGlyph(inst, code, 40, 40), nullptr) << code;
  FSInstanceDone(inst);
  FSHeap *heap = FSGlyphMemGetState().heap;
  const QSInt32 before = FSHeapGetFigures(heap).segmentBytes;
  ASSERT_GT(before, 8 * FSHeapPage);
  EXPECT_TRUE(QSMemPurge(0));
  EXPECT_LT(FSHeapGetFigures(heap).segmentBytes, before);
  EXPECT_EQ(FSHeapCheck(heap), 1);
  // And charstring pages too.
  std::vector<unsigned char> bytes(3000, 7);
  // The fixture's address serves merely as an owner key. Sixty strings of 3000 bytes make 180000,
  // within the charstring budget.
  for (QSInt32 g = 0; g < 60; ++g) ASSERT_NE(FSCharstringCacheAdd(this, g, bytes.data(), 3000), nullptr);
  FSCacheAgePass(FSCharstringCacheTable(), 0x7FFF, nullptr);  // clears their protection
  const QSInt32 csBefore = FSHeapGetFigures(FSCharstringCacheHeap()).segmentBytes;
  while (QSMemPurge(0)) {
  }
  EXPECT_LT(FSHeapGetFigures(FSCharstringCacheHeap()).segmentBytes, csBefore);
}

TEST_F(FSCaches, CharstringsAreKeptByOwnerAndWord) {
  Start();
  const unsigned char a[] = {1, 2, 3}, b[] = {9, 8};
  // Only the addresses of these two matter, as owner keys; both owners use word 5 to show that the
  // word alone does not identify a string.
  int owner1 = 0, owner2 = 0;
  const unsigned char *s1 = FSCharstringCacheAdd(&owner1, 5, a, 3);
  const unsigned char *s2 = FSCharstringCacheAdd(&owner2, 5, b, 2);
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(FSCharstringCacheAdd(&owner1, 5, b, 2), s1) << "a second add keeps the first";
  QSInt32 n = 0;
  EXPECT_EQ(FSCharstringCacheFind(&owner1, 5, &n), s1);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::memcmp(s1, a, 3), 0);
  FSCharstringCacheRemoveOwner(&owner1);
  EXPECT_EQ(FSCharstringCacheFind(&owner1, 5, &n), nullptr);
  EXPECT_EQ(FSCharstringCacheFind(&owner2, 5, &n), s2);
  // The array holds three bytes, so this length must be refused before anything is copied.
  EXPECT_EQ(FSCharstringCacheAdd(&owner1, 6, a, 0x10000), nullptr);
}

TEST_F(FSCaches, FontsStayWhileUsersHoldThemAndKeepMarksHoldUntilShutdown) {
  Start();
  FSFontData *used = NewFont(), *kept = NewFont(), *plain = NewFont();
  FSFontCacheEntry *e = FSFontCacheInsert(used, 1, 2, 101, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(FSFontCacheInsert(plain, 1, 2, 101, 0), e) << "the key's first entry stays";
  ASSERT_NE(FSFontCacheInsert(kept, 1, 3, 102, 1), nullptr);
  ASSERT_NE(FSFontCacheInsert(plain, 4, 5, 103, 0), nullptr);
  QSUns32 key = 0;
  EXPECT_EQ(FSFontCacheFindByOwner(1, 3, &key), kept);
  EXPECT_EQ(key, 102u);
  FSFontDataUse(used);  // a user of its own
  // Purging with 1 respects users and keep marks, however often it runs; purging with 0 further
  // down drops the entries regardless.
  for (int pass = 0; pass < 5; ++pass) FSFontCachePurge(1);
  EXPECT_EQ(FSFontCacheFind(101), used);
  EXPECT_EQ(FSFontCacheFind(102), kept);
  EXPECT_EQ(FSFontCacheFind(103), nullptr);  // nobody held it
  FSFontCacheRemove(102);
  EXPECT_EQ(FSFontCacheFind(102), kept) << "a keep mark is not removed";
  FSFontCachePurge(0);
  EXPECT_EQ(FSFontCacheFind(101), nullptr);
  EXPECT_EQ(FSFontCacheFind(102), nullptr);
  // The user's font outlived its entry.
  EXPECT_EQ(used->useCount, 1);
  EXPECT_EQ(used->encoding[65], 65);
  FSFontDataDone(used);
}

TEST_F(FSCaches, AFontHeldByAUserSurvivesPurgesUntilNothingElseCanBeFreed) {
  Start();
  FSFontData *fonts[6];
  for (QSUns32 i = 0; i < 6; ++i) {
    fonts[i] = NewFont();
    ASSERT_NE(FSFontCacheInsert(fonts[i], 0, 0, 200 + i, 0), nullptr);
  }
  FSFontData *held = fonts[2];
  FSFontDataUse(held);
  // The instance carries the held font's key, 200 + 2, so purging it and its glyphs must not touch
  // that font.
  FSInstanceEntry *inst = FSInstanceAcquire(1, kUnit, 202, 0, 0, nullptr);
  for (QSInt32 code = 0; code < 500; ++code) AddGlyph(inst, code, 30, 30);
  FSInstanceDone(inst);
  // Every purge there is, each until it frees nothing more.
  while (QSMemPurge(0)) {
  }
  for (int pass = 0; pass < 3; ++pass) {
    FSFontCachePurge(1);
    FSFontCachePurge(0);
    FSInstanceCachePurge(0);
    FSGlyphMemPurge(0x7FFFFFFF, 1);
    FSCharstringCachePurgeAll();
  }
  while (QSMemPurge(-1)) {
  }
  // The font cache is empty by now, so the test's own use is all that keeps the font alive.
  EXPECT_EQ(FSFontCacheTable()->entryCount, 0);
  EXPECT_EQ(FSGlyphCacheTable()->entryCount, 0);
  // Read back under the sanitizers: nothing of it was freed.
  EXPECT_EQ(held->useCount, 1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(held->encoding[i], i);
  EXPECT_NE(held->strings, nullptr);
  FSFontDataDone(held);
}

TEST_F(FSCaches, ServerNumbersCount) {
  // Numbers may have been handed out before, so only the lower bound and the step of one are
  // checked.
  QSInt32 a = FSNextServerNumber();
  EXPECT_EQ(FSNextServerNumber(), a + 1);
  EXPECT_GE(a, 1);
}

}  // namespace
