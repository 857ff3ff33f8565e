/*
 * Exercises a heap that hands out blocks from page-rounded segments and can slide them together,
 * asking a client procedure before it moves one. Checker is such a client: it records every live
 * block by address and fills it with a pattern, so a lost, overlapped or badly copied block shows
 * up. During compaction it answers FSHeapMayMove, does the copying for FSHeapMove and files its
 * record under the new address. Tests that pass no client check sizes, limits and misuse alone,
 * and the last one uses a client that frees blocks when asked to purge.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "cache/fs_heap_priv.h"
#include "fs_test_util.h"

namespace {

// A heap client that knows every block it was given by its id and size,
// checks the bytes of each block after every move, and refuses to move the
// blocks it pins.
struct Checker {
  struct Block {
    int id;
    QSInt32 size;
  };
  std::map<unsigned char *, Block> live;
  // Holds addresses, which stay valid because a pinned block never moves. An entry must go when
  // its block is freed, since the heap may hand the same address out again.
  std::set<unsigned char *> pinned;
  // Proc only counts faults; the random test asserts after each operation that there are none.
  int moves = 0, refusals = 0, faults = 0;
  std::vector<int> messages;

  // Depends on both id and offset, so shifted or swapped contents fail: id 1 starts 32, 39, 46 and
  // id 2 starts 63.
  static unsigned char Pattern(int id, QSInt32 i) { return (unsigned char)(id * 31 + i * 7 + 1); }
  void Fill(unsigned char *p, int id, QSInt32 size) {
    for (QSInt32 i = 0; i < size; ++i) p[i] = Pattern(id, i);
  }
  bool Intact(const unsigned char *p, const Block &b) const {
    for (QSInt32 i = 0; i < b.size; ++i)
      if (p[i] != Pattern(b.id, i)) return false;
    return true;
  }
  bool AllIntact() const {
    for (const auto &[p, b] : live)
      if (!Intact(p, b)) return false;
    return true;
  }

  // For a move, a is the destination, b the source and n the byte count; for FSHeapMayMove, a is
  // the block in question. The word is the Checker given to FSHeapCreate.
  static QSInt32 Proc(QSInt32 message, void *a, void *b, QSInt32 n, void *word) {
    auto *c = static_cast<Checker *>(word);
    c->messages.push_back(message);
    auto *to = static_cast<unsigned char *>(a);
    auto *from = static_cast<unsigned char *>(b);
    switch (message) {
      case FSHeapMayMove:
        if (c->pinned.count(to)) {
          ++c->refusals;
          return 0;
        }
        return 1;
      case FSHeapMove: {
        auto it = c->live.find(from);
        // An unknown source means the heap and the record disagree, and an n below the requested
        // size would cut the contents short.
        if (it == c->live.end() || n < it->second.size) {
          ++c->faults;
          return 0;
        }
        // The client does the copying. Source and destination overlap when a block slides by less
        // than its own length, hence memmove.
        std::memmove(to, from, (size_t)n);
        // Copied out before the erase, which ends the life of the record that the iterator refers
        // to.
        Block blk = it->second;
        c->live.erase(it);
        c->live[to] = blk;
        if (!c->Intact(to, blk)) ++c->faults;
        ++c->moves;
        return 0;
      }
      default: return 0;
    }
  }
};

struct HeapCase {
  unsigned seed;
  QSInt32 limit;
  int pinEvery;  // every n-th block refuses to move (0: none)
  QSInt32 largest;
};

TEST(FSHeap, RandomAllocateFreeCompactKeepsEveryBlockIntact) {
  const HeapCase cases[] = {{1, 0, 0, 3000}, {2, 300000, 7, 3000}, {3, 0, 3, 20000}, {4, 120000, 0, 9000}};
  for (const HeapCase &hc : cases) {
    SCOPED_TRACE(hc.seed);
    Checker c;
    FSHeap *h = FSHeapCreate(Checker::Proc, &c, hc.limit, 0, nullptr);
    ASSERT_NE(h, nullptr);
    // The generator's output is fixed by the C++ standard, and plain remainders are used on it, so
    // a failing seed draws the same numbers again.
    std::mt19937 rng(hc.seed);
    int next = 1;
    for (int op = 0; op < 4000; ++op) {
      unsigned r = rng() % 100;
      // About 55 in 100 steps allocate, 40 free and 5 compact, so the heap tends to fill. With
      // nothing live there is nothing to free, so the step allocates.
      if (r < 55 || c.live.empty()) {
        QSInt32 n = (QSInt32)(rng() % (unsigned)hc.largest);
        auto *p = static_cast<unsigned char *>(FSHeapAlloc(h, n));
        if (!p) {
          ASSERT_GT(hc.limit, 0) << "only a limited heap refuses";
          continue;
        }
        ASSERT_GE(FSHeapBlockSize(p), n + 4);
        ASSERT_EQ(c.live.count(p), 0u);
        c.Fill(p, next, n);
        c.live[p] = {next, n};
        // Ids start at 1: with pinEvery 7, blocks 7, 14, 21 and so on are pinned.
        if (hc.pinEvery && next % hc.pinEvery == 0) c.pinned.insert(p);
        ++next;
      } else if (r < 95) {
        auto it = c.live.begin();
        std::advance(it, rng() % c.live.size());
        c.pinned.erase(it->first);
        ASSERT_TRUE(c.Intact(it->first, it->second));
        FSHeapFree(h, it->first);
        c.live.erase(it);
      } else {
        FSHeapCompact(h, rng() % 2);
      }
      ASSERT_EQ(FSHeapCheck(h), 1) << "op " << op;
      ASSERT_EQ(c.faults, 0);
      FSHeapFigures f = FSHeapGetFigures(h);
      if (hc.limit > 0) {
        // The limit may be passed by one largest block and two pages; for the second case that is
        // 3000 + 16384 bytes above the maximum.
        ASSERT_LE(f.segmentBytes, f.maximum + hc.largest + 2 * FSHeapPage);
      }
    }
    EXPECT_TRUE(c.AllIntact());
    EXPECT_GT(c.moves, 0);
    if (hc.pinEvery) {
      EXPECT_GT(c.refusals, 0);
    }
    for (auto &[p, b] : c.live) FSHeapFree(h, p);
    c.live.clear();
    FSHeapCompact(h, true);
    EXPECT_EQ(FSHeapGetFigures(h).segmentBytes, 0) << "empty segments go back";
    FSHeapDestroy(h);
  }
}

TEST(FSHeap, LimitsRoundToPagesAndANegativeLimitIsPurgeable) {
  // 100000 bytes are 12.2 pages of 8192 and round up to 13, 106496; zero means no limit. The
  // lowest 32-bit value has no positive counterpart, so its maximum is 0x7FFFE000, the largest
  // page multiple that fits.
  struct Case {
    QSInt32 limit, maximum;
    bool purgeable;
  } cases[] = {{-100000, 106496, true}, {100000, 106496, false}, {0, 0x7FFFFFFF, false},
               {-1, 8192, true},        {8192, 8192, false},     {(QSInt32)0x80000000, 0x7FFFE000, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.limit);
    FSHeap *h = FSHeapCreate(nullptr, nullptr, k.limit, 0, nullptr);
    ASSERT_NE(h, nullptr);
    FSHeapFigures f = FSHeapGetFigures(h);
    EXPECT_EQ(f.maximum, k.maximum);
    EXPECT_EQ(f.purgeable, k.purgeable);
    FSHeapDestroy(h);
  }
}

TEST(FSHeap, SmallRequestsTakeTheLeastBlockAndAnEmptySegmentIsFreed) {
  FSHeap *h = FSHeapCreate(nullptr, nullptr, 0, 0, nullptr);
  const QSInt32 least = FSHeapBlockSize(FSHeapAlloc(h, 0));
  EXPECT_EQ(least, sizeof(void *) == 4 ? 12 : 20);
  for (QSInt32 n : {1, 4, 8}) {
    void *p = FSHeapAlloc(h, n);
    // Even the largest request, 8 + 4 = 12, fits the least block at either pointer size, so all
    // three get the least size.
    EXPECT_EQ(FSHeapBlockSize(p), n + 4 <= least ? least : (n + 4 + 3) / 4 * 4);
  }
  FSHeapDestroy(h);

  h = FSHeapCreate(nullptr, nullptr, 0, 0, nullptr);
  void *a = FSHeapAlloc(h, 100);
  EXPECT_EQ(FSHeapGetFigures(h).segmentBytes, FSHeapPage);
  void *big = FSHeapAlloc(h, 3 * FSHeapPage);  // a segment of its own, rounded to pages
  // One page for a, and four for big, whose three pages of data leave no room for the overhead.
  EXPECT_EQ(FSHeapGetFigures(h).segmentBytes, 5 * FSHeapPage);
  FSHeapFree(h, big);
  EXPECT_EQ(FSHeapGetFigures(h).segmentBytes, FSHeapPage);
  FSHeapFree(h, a);
  EXPECT_EQ(FSHeapGetFigures(h).segmentBytes, 0);
  EXPECT_EQ(FSHeapGetFigures(h).inUse, 0);
  FSHeapDestroy(h);
}

TEST(FSHeap, ARestTooSmallForAFreeBlockIsHandedOutWithTheBlock) {
  FSHeap *h = FSHeapCreate(nullptr, nullptr, 0, 0, nullptr);
  const QSInt32 least = sizeof(void *) == 4 ? 12 : 20;
  // With 8-byte pointers this is 8192 - 24 - 4 = 8164.
  const QSInt32 area = FSHeapPage - (sizeof(void *) == 4 ? 12 : 24) - 4;  // a one-page segment's free block
  for (QSInt32 rest : {least - 4, least}) {
    SCOPED_TRACE(rest);
    // With 8-byte pointers, a rest of 16 asks for 8144 and gets all 8164, as 16 bytes cannot form
    // a free block. A rest of 20 asks for 8140 and gets 8144, and the 20 are split off.
    void *p = FSHeapAlloc(h, area - rest - 4);
    EXPECT_EQ(FSHeapBlockSize(p), rest < least ? area : area - rest);
    EXPECT_EQ(FSHeapGetFigures(h).segmentBytes, FSHeapPage);
    EXPECT_EQ(FSHeapCheck(h), 1);
    FSHeapFree(h, p);
  }
  FSHeapDestroy(h);
}

TEST(FSHeap, AClientThatRefusesEveryMoveLeavesTheHeapForTheNextCompaction) {
  Checker c;
  FSHeap *h = FSHeapCreate(Checker::Proc, &c, 0, 0, nullptr);
  std::vector<unsigned char *> blocks;
  for (int i = 0; i < 20; ++i) {
    auto *p = static_cast<unsigned char *>(FSHeapAlloc(h, 100));
    c.Fill(p, i, 100);
    c.live[p] = {i, 100};
    c.pinned.insert(p);
    blocks.push_back(p);
  }
  for (int i = 0; i < 20; i += 2) {
    FSHeapFree(h, blocks[i]);
    c.live.erase(blocks[i]);
    // The address is free for reuse, so neither record may keep it.
    c.pinned.erase(blocks[i]);
  }
  FSHeapCompact(h, false);
  EXPECT_EQ(c.moves, 0);
  EXPECT_GT(c.refusals, 0);
  ASSERT_FALSE(c.messages.empty());
  // The list runs from the heap's creation, so this also shows that allocating and freeing sent no
  // other message first.
  EXPECT_EQ(c.messages.front(), FSHeapBegin);
  EXPECT_EQ(c.messages.back(), FSHeapEnd);
  c.pinned.clear();
  FSHeapCompact(h, true);  // the refusal left the heap marked
  EXPECT_GT(c.moves, 0);
  EXPECT_TRUE(c.AllIntact());
  EXPECT_EQ(FSHeapCheck(h), 1);
  FSHeapDestroy(h);
}

TEST(FSHeap, FreeingABlockThatIsNotAllocatedCannotHappen) {
  FSCantHappenThrows guard;
  FSHeap *h = FSHeapCreate(nullptr, nullptr, 0, 0, nullptr);
  // Keeps the segment from becoming empty and being given back when p is freed, so the second free
  // still looks at memory the heap owns.
  void *keep = FSHeapAlloc(h, 40);
  void *p = FSHeapAlloc(h, 40);
  FSHeapFree(h, p);
  EXPECT_THROW(FSHeapFree(h, p), FSCantHappen);
  EXPECT_THROW(FSHeapMessage(h, 99, 0, nullptr), FSCantHappen);
  FSHeapFree(h, keep);
  FSHeapDestroy(h);
}

// A purgeable heap over its limit asks its client to purge before it grows.
TEST(FSHeap, APurgeableHeapAsksItsClientBeforeGrowingPastItsLimit) {
  struct Owner {
    FSHeap *heap = nullptr;
    std::vector<void *> blocks;
    int purges = 0;
    static QSInt32 Proc(QSInt32 message, void *, void *, QSInt32, void *word) {
      auto *o = static_cast<Owner *>(word);
      // The blocks are remembered by raw address, so none may move.
      if (message == FSHeapMayMove) return 0;
      if (message != FSHeapPurgeHard || o->blocks.empty()) return 0;
      ++o->purges;
      // Frees the oldest block from inside the heap's own call; returning 1 reports that something
      // was released, 0 that nothing was.
      FSHeapFree(o->heap, o->blocks.front());
      o->blocks.erase(o->blocks.begin());
      return 1;
    }
  } o;
  o.heap = FSHeapCreate(Owner::Proc, &o, -2 * FSHeapPage, 0, nullptr);
  // Forty blocks need over 40000 bytes, about five pages against a limit of two, so purging has to
  // happen.
  for (int i = 0; i < 40; ++i) {
    void *p = FSHeapAlloc(o.heap, 1000);
    ASSERT_NE(p, nullptr);
    // Recorded only once the allocation has returned, so a purge during it cannot pick the new
    // block.
    o.blocks.push_back(p);
  }
  EXPECT_GT(o.purges, 0);
  EXPECT_LE(FSHeapGetFigures(o.heap).segmentBytes, 3 * FSHeapPage);
  FSHeapDestroy(o.heap);
}

}  // namespace
