// Clip objects: where an element lands, what removal releases and when it
// raises, kind checks, destruction, copies without graphics state and the
// walk over the elements' resources.
#include "pde_clip.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc_test_host.h"
#include "pde_element.h"
#include "pde_test_kinds.h"

using namespace pctest;

namespace {

// Each test starts with both destruction logs empty, because the tests compare them as whole
// lists, in the order in which objects were destroyed.
class PDEClips : public PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    DestroyedElements().clear();
    DestroyedResources().clear();
  }
  // A clip of new paths with the ids given, the clip holding the only
  // reference to each.
  static PDEClip ClipOf(const std::vector<int> &ids) {
    // The largest index lies past the end of the list, so every add appends and the clip keeps the
    // order of ids.
    PDEClip clip = PDEClipCreate();
    for (int id : ids) {
      PDEObject e = NewTestElement(kPDEPath, id);
      PDEClipAddElem(clip, 0x7FFFFFFF, e);
      PDERelease(e);
    }
    return clip;
  }
  // PDEClipGetElem adds no reference, so nothing is released here. The cast holds only for
  // elements made by NewTestElement, which carry the id.
  static std::vector<int> Ids(PDEClip clip) {
    std::vector<int> ids;
    for (QSInt32 i = 0, n = PDEClipGetNumElems(clip); i < n; ++i)
      ids.push_back(reinterpret_cast<TestElement *>(PDEClipGetElem(clip, i))->id);
    return ids;
  }
};

TEST_F(PDEClips, AnAddedElementFollowsTheIndexGivenAndIsAcquired) {
  // The index names the element the new one goes after: 0 turns {1, 2} into {1, 9, 2}. Any
  // negative index puts it first, and an index at or past the last element appends.
  const struct {
    QSInt32 index;
    std::vector<int> after;
  } cases[] = {
      {-1, {9, 1, 2}}, {-100, {9, 1, 2}}, {0, {1, 9, 2}}, {1, {1, 2, 9}}, {5, {1, 2, 9}}, {0x7FFFFFFF, {1, 2, 9}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    PDEClip clip = ClipOf({1, 2});
    PDEObject x = NewTestElement(kPDEPath, 9);
    PDEClipAddElem(clip, c.index, x);
    EXPECT_EQ(Ids(clip), c.after);
    // One reference is the test's own from creation, the other the clip's.
    EXPECT_EQ(x->refCount, 2u);
    PDERelease(x);
    PDERelease(clip);
  }
  // The first element of an empty clip, whatever the index.
  for (QSInt32 index : {-1, 0, 3}) {
    PDEClip clip = ClipOf({});
    PDEObject x = NewTestElement(kPDEPath, 9);
    PDEClipAddElem(clip, index, x);
    EXPECT_EQ(Ids(clip), std::vector<int>{9}) << index;
    PDERelease(x);
    PDERelease(clip);
  }
}

TEST_F(PDEClips, AnElementTheListHasNoRoomForIsLetGoAgain) {
  PDEClip clip = ClipOf({1});
  PDEObject x = NewTestElement(kPDEPath, 9);
  {
    // The failing allocator lives only in this block, so the checks and releases below run with
    // memory available again.
    FailingAllocator fail(1);
    EXPECT_EQ(Raised([&] { PDEClipAddElem(clip, 0, x); }), PDEErrNoMemory);
  }
  // The failed add keeps no reference, so the caller still owes exactly the one release it owed
  // before.
  EXPECT_EQ(x->refCount, 1u);
  EXPECT_EQ(Ids(clip), std::vector<int>{1});
  PDERelease(x);
  PDERelease(clip);
}

TEST_F(PDEClips, RemovalReleasesEachElementAndRaisesAtTheFirstMissingPosition) {
  // A removal that runs off the end is not undone: from {1, 2, 3}, index 1 and count 3 destroys 2
  // and 3, then raises, leaving {1}. A negative index or one past the end raises with the clip
  // untouched, and a count of 0 does nothing.
  const struct {
    QSInt32 index, count;
    std::vector<int> left, released;
    QSErrorCode code;
  } cases[] = {
      {0, 2, {3}, {1, 2}, 0},
      {1, 3, {1}, {2, 3}, PDEErrBadParm},  // B and C go before the walk reaches the fourth
      {2, 1, {1, 2}, {3}, 0},
      {0, 0, {1, 2, 3}, {}, 0},
      {3, 1, {1, 2, 3}, {}, PDEErrBadParm},
      {-1, 1, {1, 2, 3}, {}, PDEErrBadParm},
      {0, 3, {}, {1, 2, 3}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << ", " << c.count);
    PDEClip clip = ClipOf({1, 2, 3});
    // Releasing the clip of the previous case logged the elements it still held, so the log is
    // emptied before each removal.
    DestroyedElements().clear();
    // Raised gives 0 when the call returns normally, which is what the zero codes in the table
    // stand for.
    EXPECT_EQ(Raised([&] { PDEClipRemoveElems(clip, c.index, c.count); }), c.code);
    EXPECT_EQ(Ids(clip), c.left);
    EXPECT_EQ(DestroyedElements(), c.released);
    PDERelease(clip);
  }
}

TEST_F(PDEClips, EveryOperationRefusesWhatIsNotAClipAndAddRefusesWhatIsNotAnElement) {
  PDEClip clip = ClipOf({1});
  PDEObject path = NewTestElement(kPDEPath, 2);
  PDEObject font = NewTestResource(kPDEFont, 3);
  // A bare record on the stack whose kind is neither a clip nor an element. It must never be
  // released, since it did not come from the allocator.
  PDEObjectRec stamped = {(PDEType)0xDDDD, 1, nullptr};
  for (PDEObject notClip : {(PDEObject) nullptr, path, font, &stamped}) {
    // A null object has no kind to read, so -1 stands in for it in the trace.
    SCOPED_TRACE(notClip ? notClip->kind : -1);
    EXPECT_EQ(Raised([&] { PDEClipGetNumElems(notClip); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEClipGetElem(notClip, 0); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEClipAddElem(notClip, 0, path); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEClipRemoveElems(notClip, 0, 1); }), PDEErrBadParm);
  }
  // Nothing that is not an element gets in, the clip itself least of all.
  for (PDEObject notElement : {(PDEObject) nullptr, font, clip, &stamped}) {
    EXPECT_EQ(Raised([&] { PDEClipAddElem(clip, 0, notElement); }), PDEErrBadParm);
  }
  EXPECT_EQ(PDEClipGetNumElems(clip), 1);
  // A refused add must take no reference. A clip that got into its own list would hold itself and
  // never reach a count of zero.
  EXPECT_EQ(clip->refCount, 1u);
  EXPECT_EQ(font->refCount, 1u);
  // The clip has one element, so 0 is the only valid index and 1 is the first past the end.
  for (QSInt32 index : {-1, 1, 0x7FFFFFFF}) EXPECT_EQ(Raised([&] { PDEClipGetElem(clip, index); }), PDEErrBadParm);
  PDERelease(path);
  PDERelease(font);
  PDERelease(clip);
}

TEST_F(PDEClips, DestroyingReleasesEachElementOnceAndSparesOnesHeldElsewhere) {
  PDEObject kept = NewTestElement(kPDEPath, 7);
  PDEClip clip = ClipOf({1, 2});
  // Index -1 puts the shared element in front, giving {7, 1, 2}. Destroying the clip must release
  // it first and still go on to 1 and 2.
  PDEClipAddElem(clip, -1, kept);
  PDERelease(clip);
  EXPECT_EQ(DestroyedElements(), (std::vector<int>{1, 2}));
  EXPECT_EQ(kept->refCount, 1u);
  PDERelease(kept);
  EXPECT_EQ(DestroyedElements(), (std::vector<int>{1, 2, 7}));
}

TEST_F(PDEClips, ACopyHoldsCopiesOfTheElementsWithoutGraphicsState) {
  PDEObject space = NewTestResource(kPDEColorSpace, 1);
  PDEGraphicState gs = {};
  gs.fillColor.space = space;
  gs.lineWidth = 3 << 16;
  PDEClip clip = ClipOf({1, 2});
  PDEElementSetGState(PDEClipGetElem(clip, 0), &gs, sizeof gs);
  // One reference belongs to the test and one to the graphics state now held by the first element.
  EXPECT_EQ(space->refCount, 2u);
  PDEClip copy = PDEClipCopy(clip);
  EXPECT_EQ(copy->refCount, 1u);
  // The test kind's copies carry the original id plus 1000, which tells them from the originals
  // here and in the destruction log.
  EXPECT_EQ(Ids(copy), (std::vector<int>{1001, 1002}));
  for (QSInt32 i = 0; i < 2; ++i) {
    PDEObject e = PDEClipGetElem(copy, i);
    EXPECT_EQ(e->refCount, 1u);
    EXPECT_NE(e, PDEClipGetElem(clip, i));
    EXPECT_EQ(reinterpret_cast<PDEElementRec *>(e)->gstate, nullptr);
  }
  // Still 2: the copied elements took no reference to the colour space.
  EXPECT_EQ(space->refCount, 2u);
  PDERelease(clip);
  // Destroying the originals frees the state that held the space, while the copy lives on without
  // it.
  EXPECT_EQ(space->refCount, 1u);
  PDERelease(copy);
  EXPECT_EQ(DestroyedElements(), (std::vector<int>{1, 2, 1001, 1002}));
  PDERelease(space);
}

TEST_F(PDEClips, ACopyThatFailsPartWayLeavesNothingBehind) {
  PDEClip clip = ClipOf({1, 2, 3});
  // Each element copy takes one block; the list of the new clip grows too.
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    QSErrorCode code;
    PDEClip copy = nullptr;
    {
      FailingAllocator fail(n);
      code = Raised([&] { copy = PDEClipCopy(clip); });
    }
    if (code == 0) {
      EXPECT_EQ(Ids(copy), (std::vector<int>{1001, 1002, 1003}));
      PDERelease(copy);
      continue;
    }
    EXPECT_EQ(code, PDEErrNoMemory);
    // The count covers all live objects, so a half-built clip or a stray element copy would push
    // it above 4.
    EXPECT_EQ(PDEObjectCountLive(), 4);  // the clip and its three paths
  }
  PDERelease(clip);
}

TEST_F(PDEClips, ResourcesOfTheElementsInOrderUntilTheProcedureStops) {
  PDEObject a = NewTestResource(kPDEColorSpace, 1), b = NewTestResource(kPDEExtGState, 2);
  PDEGraphicState first = {}, second = {};
  first.fillColor.space = a;
  second.extGState = b;
  PDEClip clip = ClipOf({1, 2});
  PDEObject place = NewTestElement(kPDEPlace, 3);  // a kind without resources of its own
  // Added after index 0, the element lands in the middle, {1, 3, 2}, so the second state below
  // goes to index 2. The walk has to pass over it to reach b.
  PDEClipAddElem(clip, 0, place);
  PDEElementSetGState(PDEClipGetElem(clip, 0), &first, sizeof first);
  PDEElementSetGState(PDEClipGetElem(clip, 2), &second, sizeof second);
  struct Walk {
    std::vector<PDEObject> seen;
    size_t stopAt;
  };
  // The size is compared after the push, so it is at least 1: a stopAt of 0 never stops the walk,
  // and 1 stops it right after the first resource. The walk then returns false.
  auto proc = [](PDEObject resource, PDEObject, void *cd) -> QSBool {
    Walk *w = static_cast<Walk *>(cd);
    w->seen.push_back(resource);
    return w->seen.size() != w->stopAt;
  };
  Walk all{{}, 0};
  EXPECT_TRUE(PDEClipEnumResources(clip, proc, &all));
  EXPECT_EQ(all.seen, (std::vector<PDEObject>{a, b}));
  Walk first_only{{}, 1};
  EXPECT_FALSE(PDEClipEnumResources(clip, proc, &first_only));
  EXPECT_EQ(first_only.seen, std::vector<PDEObject>{a});
  PDERelease(place);
  PDERelease(clip);
  PDERelease(a);
  PDERelease(b);
}

}  // namespace
