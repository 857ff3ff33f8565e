// Shared value blocks and graphics-state records: interning by content,
// use counts past 16 bits, the references a holder owns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc_test_host.h"
#include "pde_gstate.h"
#include "pde_test_kinds.h"

using namespace pctest;

namespace {

using PDEGState = PageCraftTest;

struct Block {
  std::string bytes;
  QSUns32 uses;
};

std::vector<Block> SharedBlocks(int stopAfter = 0) {
  struct Walk {
    std::vector<Block> blocks;
    int stopAfter;
  } w{{}, stopAfter};
  PDEEnumSharedValues(
      [](const void *data, QSUns32 uses, QSUns32 length, void *cd) -> QSBool {
        Walk *w = static_cast<Walk *>(cd);
        w->blocks.push_back({std::string(static_cast<const char *>(data), length), uses});
        return (int)w->blocks.size() != w->stopAfter;
      },
      &w);
  return w.blocks;
}

TEST_F(PDEGState, EqualBytesShareOneBlockUntilTheLastUseGoes) {
  EXPECT_TRUE(SharedBlocks().empty());
  const char a[] = "abcdef", b[] = "abcdef";
  const void *sa = PDESharedIntern(a, 6);
  const void *sb = PDESharedIntern(b, 6);
  EXPECT_EQ(sa, sb);
  EXPECT_NE(sa, static_cast<const void *>(a));
  ASSERT_EQ(SharedBlocks().size(), 1u);
  EXPECT_EQ(SharedBlocks()[0].uses, 2u);
  PDESharedRelease(a, 6);  // equal bytes find the block as well as its pointer
  EXPECT_EQ(SharedBlocks()[0].uses, 1u);
  PDESharedRelease("abcdeg", 6);  // never interned: nothing happens
  PDESharedRelease(sa, 5);
  EXPECT_EQ(PDESharedCount(), 1);
  PDESharedRelease(sb, 6);
  EXPECT_EQ(PDESharedCount(), 0);
  EXPECT_TRUE(SharedBlocks().empty());
}

TEST_F(PDEGState, OddLastBytesHashAlikeButMakeTwoBlocks) {
  // The last byte of an odd length is not hashed.
  const void *x = PDESharedIntern("abcde", 5);
  const void *y = PDESharedIntern("abcdY", 5);
  const void *z = PDESharedIntern("abcd", 4);
  EXPECT_NE(x, y);
  EXPECT_NE(y, z);
  // Same bucket (5 and 4 bytes hash alike too): walked in insertion order.
  const std::vector<Block> blocks = SharedBlocks();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].bytes, "abcde");
  EXPECT_EQ(blocks[1].bytes, "abcdY");
  EXPECT_EQ(blocks[2].bytes, "abcd");
  EXPECT_EQ(SharedBlocks(2).size(), 2u);  // a false answer stops the walk
  PDESharedRelease(x, 5);
  PDESharedRelease(y, 5);
  PDESharedRelease(z, 4);
  EXPECT_EQ(PDESharedCount(), 0);

  EXPECT_EQ(Raised([] { PDESharedIntern(nullptr, 4); }), PDEErrBadParm);
  EXPECT_EQ(Raised([] { PDESharedIntern("x", 0x10000); }), PDEErrBadParm);
  {
    FailingAllocator fail(1);
    EXPECT_EQ(Raised([] { PDESharedIntern("abc", 3); }), PDEErrNoMemory);
  }
  {
    FailingAllocator fail({5});  // the table is built (four blocks), the block is refused
    EXPECT_EQ(Raised([] { PDESharedIntern("abc", 3); }), PDEErrNoMemory);
  }
  EXPECT_EQ(PDESharedCount(), 0);
  EXPECT_TRUE(SharedBlocks().empty());
}

// A graphics state naming one colour space for fill and stroke, as every
// state of a page drawn in DeviceGray does.
TEST_F(PDEGState, AStateUsedOneHundredThousandTimesIsFreedOnceAndFreesItsObjectsOnce) {
  DestroyedResources().clear();
  PDEObject gray = NewTestResource(kPDEColorSpace, 1);
  PDEGraphicState gs = {};
  gs.flags = kPDEFillCSpaceSet | kPDEStrokeCSpaceSet;
  gs.fillColor.space = gray;
  gs.strokeColor.space = gray;
  gs.lineWidth = QSFixedOne;
  constexpr int kUses = 100000;
  std::vector<const PDEGraphicState *> held(kUses);
  for (const PDEGraphicState *&h : held) h = PDEGStateHold(nullptr, &gs, sizeof gs);
  for (const PDEGraphicState *h : held) ASSERT_EQ(h, held[0]);
  EXPECT_EQ(gray->refCount, 1u + 2u * kUses);
  ASSERT_EQ(SharedBlocks().size(), 1u);
  EXPECT_EQ(SharedBlocks()[0].uses, (QSUns32)kUses);
  PDERelease(gray);  // the holders keep it alive
  for (int i = 1; i < kUses; ++i) PDEGStateDrop(held[i]);
  EXPECT_TRUE(DestroyedResources().empty());
  EXPECT_EQ(gray->refCount, 2u);
  ASSERT_EQ(SharedBlocks().size(), 1u);
  EXPECT_EQ(SharedBlocks()[0].uses, 1u);
  PDEGStateDrop(held[0]);
  EXPECT_EQ(DestroyedResources(), std::vector<int>{1});
  EXPECT_EQ(PDESharedCount(), 0);
}

TEST_F(PDEGState, HoldingAcquiresTheNewObjectsAndReleasesTheOld) {
  DestroyedResources().clear();
  PDEObject fill = NewTestResource(kPDEColorSpace, 1), pattern = NewTestResource(kPDEPattern, 2),
            ext = NewTestResource(kPDEExtGState, 3), stroke = NewTestResource(kPDEColorSpace, 4);
  PDEGraphicState one = {};
  one.fillColor.space = fill;
  one.fillColor.pattern = pattern;
  one.extGState = ext;
  const PDEGraphicState *h = PDEGStateHold(nullptr, &one, sizeof one);
  EXPECT_EQ(fill->refCount, 2u);
  EXPECT_EQ(pattern->refCount, 2u);
  EXPECT_EQ(ext->refCount, 2u);

  // A record cut before the stroke colour: nothing after the fill counts.
  PDEGraphicState two = {};
  two.fillColor.space = stroke;
  two.strokeColor.space = fill;
  two.extGState = ext;
  h = PDEGStateHold(h, &two, offsetof(PDEGraphicState, strokeColor));
  EXPECT_EQ(h->strokeColor.space, nullptr);
  EXPECT_EQ(h->extGState, nullptr);
  EXPECT_EQ(stroke->refCount, 2u);
  EXPECT_EQ(fill->refCount, 1u);
  EXPECT_EQ(pattern->refCount, 1u);
  EXPECT_EQ(ext->refCount, 1u);

  // A bad object in the record: nothing is acquired, the old state kept.
  PDEObjectRec forged = {kPDEKindCount, 1, nullptr};
  PDEGraphicState bad = one;
  bad.strokeColor.space = &forged;
  EXPECT_EQ(Raised([&] { h = PDEGStateHold(h, &bad, sizeof bad); }), PDEErrBadParm);
  EXPECT_EQ(fill->refCount, 1u);
  EXPECT_EQ(stroke->refCount, 2u);

  // Refused memory for the block: the new references are given back.
  {
    FailingAllocator fail(1);
    EXPECT_EQ(Raised([&] { h = PDEGStateHold(h, &one, sizeof one); }), PDEErrNoMemory);
  }
  EXPECT_EQ(fill->refCount, 1u);
  EXPECT_EQ(stroke->refCount, 2u);

  PDEGStateDrop(h);
  for (PDEObject o : {fill, pattern, ext, stroke}) PDERelease(o);
  EXPECT_EQ(DestroyedResources().size(), 4u);
  EXPECT_EQ(PDESharedCount(), 0);
}

TEST_F(PDEGState, ResourcesAreWalkedFillStrokeThenExtGState) {
  PDEObjectRec fill = {kPDEColorSpace, 1, nullptr}, fillPattern = {kPDEPattern, 1, nullptr},
               strayPattern = {kPDEPattern, 1, nullptr}, stroke = {kPDEColorSpace, 1, nullptr},
               ext = {kPDEExtGState, 1, nullptr};
  PDEGraphicState gs = {};
  gs.fillColor = {&fill, {}, &fillPattern};
  gs.strokeColor = {nullptr, {}, &strayPattern};  // no space: the colour is skipped
  gs.extGState = &ext;
  struct Walk {
    std::vector<PDEObject> seen;
    size_t stopAfter;
  };
  auto run = [&](const PDEGraphicState *g, size_t stopAfter, std::vector<PDEObject> *seen) {
    Walk w{{}, stopAfter};
    QSBool done = PDEGStateEnumResources(
        g, &fill,
        [](PDEObject o, PDEObject a, void *cd) -> QSBool {
          Walk *w = static_cast<Walk *>(cd);
          EXPECT_EQ(a->kind, kPDEColorSpace);
          w->seen.push_back(o);
          return w->seen.size() != w->stopAfter;
        },
        &w);
    *seen = w.seen;
    return done;
  };
  std::vector<PDEObject> seen;
  EXPECT_TRUE(run(&gs, 0, &seen));
  EXPECT_EQ(seen, (std::vector<PDEObject>{&fill, &fillPattern, &ext}));
  EXPECT_FALSE(run(&gs, 2, &seen));
  EXPECT_EQ(seen.size(), 2u);
  gs.strokeColor.space = &stroke;
  EXPECT_TRUE(run(&gs, 0, &seen));
  EXPECT_EQ(seen, (std::vector<PDEObject>{&fill, &fillPattern, &stroke, &strayPattern, &ext}));
  EXPECT_TRUE(run(nullptr, 1, &seen));
  EXPECT_TRUE(seen.empty());
}

}  // namespace
