// The common element interface over stand-in kinds: a path that keeps its
// data, a text whose box is computed, a place without matrix or state, and
// clips that log their destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pc_test_docs.h"
#include "pde_element.h"
#include "pde_test_kinds.h"

using namespace pctest;

namespace {

// Scales to 16.16 and truncates, so F(2) is 0x20000. The whole numbers given to it in these tests
// convert exactly.
constexpr QSFixed F(double v) { return (QSFixed)(v * 65536.0); }

// The data block is released first, while the record can still be read. PDEElementFree then gives
// up the clip and the graphics state that the common part holds.
void DestroyPath(PDEObject o) {
  PDEPathRec *p = reinterpret_cast<PDEPathRec *>(o);
  PDEMemFree(p->data);
  PDEElementFree(o);
}

// A plain store into the common part. Text and place leave this slot null, and PDEElementSetMatrix
// is expected to refuse both.
void SetPathMatrix(PDEObject o, const QSFixedMatrix *m) { reinterpret_cast<PDEElementRec *>(o)->matrix = *m; }

// Declared ahead because the procedure table below names it, while its body needs NewPath, which
// in turn needs the table.
PDEObject CopyPath(PDEObject o, QSUns32 flags);

// Hands the walk over the held state to the common helper and passes the path itself as the owner
// of what is found.
QSBool PathResources(PDEObject o, PDEEnumResourcesProc proc, void *cd) {
  return PDEGStateEnumResources(reinterpret_cast<PDEElementRec *>(o)->gstate, o, proc, cd);
}

// The last slot, the computed box, stays null, so PDEElementGetBBox works from the bbox stored in
// the record. Text fills that slot instead.
const PDEObjectProcs kPathProcs = {DestroyPath,   nullptr,  nullptr,       nullptr,
                                   SetPathMatrix, CopyPath, PathResources, nullptr};

// The caller gets the one reference to the new path. With empty data no block is allocated, and
// CopyPath relies on data then being null.
PDEObject NewPath(const std::string &data = "", QSInt32 paintOp = 1) {
  PDEObject o = PDEObjectNew(kPDEPath, sizeof(PDEPathRec), &kPathProcs);
  PDEPathRec *p = reinterpret_cast<PDEPathRec *>(o);
  PDEMatrixSetIdentity(&p->elem.matrix);
  p->paintOp = paintOp;
  if (!data.empty()) {
    // The block must come from PDEMemAlloc, because DestroyPath hands it back with PDEMemFree.
    p->data = PDEMemAlloc((QSUns32)data.size());
    std::memcpy(p->data, data.data(), data.size());
    p->dataLength = (QSInt32)data.size();
  }
  return o;
}

// Shares the state unless flags bit 0, and then the clip when bit 1.
PDEObject CopyPath(PDEObject o, QSUns32 flags) {
  const PDEPathRec *p = reinterpret_cast<PDEPathRec *>(o);
  // The copy gets its own data block, built from the stored length, so zero bytes inside the data
  // survive and both paths can free their block.
  PDEObject c =
      NewPath(p->data ? std::string(static_cast<const char *>(p->data), (size_t)p->dataLength) : "", p->paintOp);
  PDEPathRec *q = reinterpret_cast<PDEPathRec *>(c);
  q->elem.bbox = p->elem.bbox;
  q->elem.matrix = p->elem.matrix;
  // Flags 0 shares the state alone and 2 the state and the clip, while 1 and 3 carry over neither.
  // The clip test is nested here, so a path without a state also loses its clip in the copy.
  if (!(flags & 1) && p->elem.gstate) {
    PDEElementSetGState(c, p->elem.gstate, sizeof(PDEGraphicState));
    if (flags & 2) PDEElementSetClip(c, p->elem.clip);
  }
  return c;
}

// Gives 30 and 10 in the wrong horizontal order, so a caller sees left 10 and right 30 only if
// PDEElementGetBBox normalises computed boxes too.
void TextBox(PDEObject, QSFixedRect *box) { *box = {F(30), F(5), F(10), F(20)}; }
const PDEObjectProcs kTextProcs = {PDEElementFree, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, TextBox};
const PDEObjectProcs kPlaceProcs = {PDEElementFree, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Allocates just the common record. Such an object must not be read as a PDEPathRec, whose further
// fields lie past its end.
PDEObject NewElement(PDEType kind, const PDEObjectProcs *procs) {
  return PDEObjectNew(kind, sizeof(PDEElementRec), procs);
}

class PDEElements : public PageCraftTest {
 protected:
  // The log of destroyed resources is shared by the tests. It is emptied here because they compare
  // it with exact lists.
  void SetUp() override {
    PageCraftTest::SetUp();
    DestroyedResources().clear();
  }
};

TEST_F(PDEElements, OperationsRefuseWhatIsNotAnElementAndWhatHasNoMatrixOrState) {
  PDEObject text = NewElement(kPDEText, &kTextProcs);
  PDEObject place = NewElement(kPDEPlace, &kPlaceProcs);
  PDEObject clip = NewTestResource(kPDEClip, 1);
  // Bare records on the stack that serve only to show a kind which is not an element. They must
  // not be released.
  PDEObjectRec content = {kPDEContent, 1, nullptr}, space = {kPDEColorSpace, 1, nullptr};
  PDEGraphicState gs = {};
  QSFixedMatrix m;
  PDEMatrixSetIdentity(&m);
  QSFixedRect box;
  using Op = std::function<void(PDEObject)>;
  // The two flags say what text and place do. Null and the kinds that are not elements are tested
  // against each operation without a flag.
  struct Case {
    const char *name;
    Op op;
    bool refusesText, refusesPlace;
  } ops[] = {
      {"GetBBox", [&](PDEObject e) { PDEElementGetBBox(e, &box); }, false, false},
      {"GetGState", [&](PDEObject e) { PDEElementGetGState(e, &gs, sizeof gs); }, true, true},
      {"SetGState", [&](PDEObject e) { PDEElementSetGState(e, &gs, sizeof gs); }, true, true},
      {"GetMatrix", [&](PDEObject e) { PDEElementGetMatrix(e, &m); }, true, true},
      {"SetMatrix", [&](PDEObject e) { PDEElementSetMatrix(e, &m); }, true, true},  // places have no SetMatrix
      {"GetClip", [&](PDEObject e) { PDEElementGetClip(e); }, false, false},
      {"SetClip", [&](PDEObject e) { PDEElementSetClip(e, nullptr); }, false, false},
      {"Copy", [&](PDEObject e) { PDEElementCopy(e, 0); }, true, true},  // neither stand-in copies
      {"GetExtGState", [&](PDEObject e) { PDEElementGetExtGState(e); }, true, true},
      {"EnumResources", [&](PDEObject e) { PDEElementEnumResources(e, nullptr, nullptr); }, false, false},
      {"Free", [&](PDEObject e) { PDEElementFree(e); }, false, false},
  };
  for (const Case &c : ops) {
    SCOPED_TRACE(c.name);
    // Free needs its own handling twice: null is accepted, and the loop must not run it on text or
    // place, which PDERelease still needs after the loop.
    const bool isFree = std::string(c.name) == "Free";
    for (PDEObject bad : {(PDEObject) nullptr, &content, clip, &space}) {
      // Freeing nothing does nothing.
      EXPECT_EQ(Raised([&] { c.op(bad); }), isFree && !bad ? 0u : PDEErrBadParm) << (bad ? bad->kind : -1);
    }
    if (isFree) continue;
    EXPECT_EQ(Raised([&] { c.op(text); }), c.refusesText ? PDEErrBadParm : 0u);
    EXPECT_EQ(Raised([&] { c.op(place); }), c.refusesPlace ? PDEErrBadParm : 0u);
  }
  // A clip that is not a clip object.
  EXPECT_EQ(Raised([&] { PDEElementSetClip(place, &space); }), PDEErrBadParm);
  PDERelease(text);
  PDERelease(place);
  PDERelease(clip);
}

TEST_F(PDEElements, BoxesComeBackNormalised) {
  PDEObject path = NewPath();
  // Written straight into the record with left 20 beyond right 10. The getter has to swap them,
  // since nothing did so on the way in.
  reinterpret_cast<PDEElementRec *>(path)->bbox = {F(20), F(1), F(10), F(2)};
  QSFixedRect box;
  PDEElementGetBBox(path, &box);
  EXPECT_EQ(box.left, F(10));
  EXPECT_EQ(box.right, F(20));
  EXPECT_EQ(box.bottom, F(1));
  EXPECT_EQ(box.top, F(2));
  PDEObject text = NewElement(kPDEText, &kTextProcs);  // computes its box
  PDEElementGetBBox(text, &box);
  EXPECT_EQ(box.left, F(10));
  EXPECT_EQ(box.right, F(30));
  EXPECT_EQ(box.bottom, F(5));
  EXPECT_EQ(box.top, F(20));
  PDERelease(text);
  PDERelease(path);
}

TEST_F(PDEElements, GraphicsStatesAreCopiedInAndOutAndSharedBetweenEqualElements) {
  // Equal but separate paths, so a state pointer found in both can only come from sharing the
  // state.
  PDEObject a = NewPath("m"), b = NewPath("m");
  PDEGraphicState out;
  EXPECT_EQ(Raised([&] { PDEElementGetGState(a, &out, sizeof out); }), PDEErrBadParm);  // none held
  EXPECT_EQ(PDEElementGetExtGState(a), nullptr);

  PDEObject ext = NewTestResource(kPDEExtGState, 1);
  PDEGraphicState gs = {};
  gs.flags = kPDELineWidthSet;
  gs.lineWidth = F(2);
  gs.extGState = ext;
  PDEElementSetGState(a, &gs, sizeof gs);
  PDEElementSetGState(b, &gs, sizeof gs);
  EXPECT_EQ(reinterpret_cast<PDEElementRec *>(a)->gstate, reinterpret_cast<PDEElementRec *>(b)->gstate);
  // One reference is the test's own and one comes with each element's SetGState. The shared state
  // record does not reduce this to 2.
  EXPECT_EQ(ext->refCount, 3u);
  EXPECT_EQ(PDEElementGetExtGState(a), ext);

  // Cut to the caller's size; a larger buffer gets zeroes past the record.
  std::vector<unsigned char> big(sizeof gs + 16, 0xEE);
  // Here 16 bytes lie past the record. The 0xEE fill makes a byte that was not zeroed stand out.
  PDEElementGetGState(a, big.data(), (QSInt32)big.size());
  std::memcpy(&out, big.data(), sizeof out);
  EXPECT_EQ(out.flags, (QSUns32)kPDELineWidthSet);
  EXPECT_EQ(out.lineWidth, F(2));
  EXPECT_EQ(out.extGState, ext);
  for (size_t i = sizeof gs; i < big.size(); ++i) EXPECT_EQ(big[i], 0) << i;
  QSUns32 flagsOnly = 0xEEEEEEEE;
  unsigned char after = 0xEE;
  // One byte more than is asked for. It must keep its 0xEE when the getter stops at the four bytes
  // of flags, the first field.
  unsigned char small[sizeof flagsOnly + 1];
  std::memset(small, 0xEE, sizeof small);
  PDEElementGetGState(a, small, sizeof flagsOnly);
  std::memcpy(&flagsOnly, small, sizeof flagsOnly);
  EXPECT_EQ(flagsOnly, (QSUns32)kPDELineWidthSet);
  EXPECT_EQ(small[sizeof flagsOnly], after);

  std::vector<PDEObject> seen;
  // The callback captures nothing, so the vector travels through the cd pointer. Returning true
  // keeps the walk going, and the list must hold the ExtGState once.
  EXPECT_TRUE(PDEElementEnumResources(
      a,
      [](PDEObject r, PDEObject, void *cd) -> QSBool {
        static_cast<std::vector<PDEObject> *>(cd)->push_back(r);
        return true;
      },
      &seen));
  EXPECT_EQ(seen, std::vector<PDEObject>{ext});

  // The test's own reference goes first, so the two elements alone keep ext alive. Nothing may be
  // logged until the second of them is released.
  PDERelease(ext);
  PDERelease(a);
  EXPECT_TRUE(DestroyedResources().empty());
  PDERelease(b);  // the last holder of the state and of the ExtGState
  EXPECT_EQ(DestroyedResources(), std::vector<int>{1});
  EXPECT_EQ(PDESharedCount(), 0);
}

TEST_F(PDEElements, ClipsAreCountedOnceWhateverIsSetAgain) {
  PDEObject e = NewPath();
  PDEElementSetClip(e, nullptr);  // no clip: nothing happens
  EXPECT_EQ(PDEElementGetClip(e), nullptr);
  PDEObject c1 = NewTestResource(kPDEClip, 1), c2 = NewTestResource(kPDEClip, 2);
  PDEElementSetClip(e, c1);
  PDEElementSetClip(e, c1);
  // One reference for the test and one for the element. Setting the same clip twice must not count
  // it twice.
  EXPECT_EQ(c1->refCount, 2u);
  EXPECT_EQ(PDEElementGetClip(e), c1);  // not acquired by the getter
  EXPECT_EQ(c1->refCount, 2u);
  PDERelease(c1);  // the element is the only holder now
  // The element now holds the last reference. Releasing the old clip before acquiring the new one
  // would destroy c1 here, although it is the clip being set.
  PDEElementSetClip(e, c1);
  EXPECT_EQ(c1->refCount, 1u);
  // Replacing c1 drops its last reference, so its destruction is logged at once and not when the
  // element goes.
  PDEElementSetClip(e, c2);
  EXPECT_EQ(DestroyedResources(), std::vector<int>{1});
  PDERelease(c2);
  PDERelease(e);  // frees the clip it held last
  EXPECT_EQ(DestroyedResources(), (std::vector<int>{1, 2}));
}

TEST_F(PDEElements, CopiesAndMatricesGoThroughTheKindsProcedures) {
  PDEObject clip = NewTestResource(kPDEClip, 1);
  PDEObject p = NewPath("data");
  const QSFixedMatrix m = {F(2), 0, 0, F(3), F(10), F(20)};
  PDEElementSetMatrix(p, &m);
  PDEGraphicState gs = {};
  // An empty state is enough, but it is needed: CopyPath passes the clip on only together with a
  // state.
  PDEElementSetGState(p, &gs, sizeof gs);
  PDEElementSetClip(p, clip);
  for (const pctest::CopyFlagsCase &c : pctest::kCopyFlagsCases) {
    SCOPED_TRACE(c.flags);
    PDEObject q = PDEElementCopy(p, c.flags);
    EXPECT_EQ(q->refCount, 1u);
    QSFixedMatrix got;
    PDEElementGetMatrix(q, &got);
    EXPECT_TRUE(PDEMatrixEqual(&got, &m));
    EXPECT_EQ(reinterpret_cast<PDEElementRec *>(q)->gstate != nullptr, c.state);
    EXPECT_EQ(PDEElementGetClip(q) == clip, c.clip);
    PDERelease(q);
  }
  // One for the test and one for p. The references taken by the copies must have gone with them.
  EXPECT_EQ(clip->refCount, 2u);
  PDERelease(clip);
  PDERelease(p);
  EXPECT_EQ(DestroyedResources(), std::vector<int>{1});
}

TEST_F(PDEElements, PathsAreEqualOnlyWithTheSameClipMatrixStatePaintAndData) {
  PDEObject clip = NewTestResource(kPDEClip, 1);
  PDEGraphicState gs = {}, wide = {};
  wide.lineWidth = F(3);
  // Returns a path the caller must release. A null state leaves the path without one, which
  // differs from holding an empty state.
  auto make = [&](const std::string &data, QSInt32 paint, const PDEGraphicState *state, PDEObject withClip) {
    PDEObject p = NewPath(data, paint);
    if (state) PDEElementSetGState(p, state, sizeof *state);
    PDEElementSetClip(p, withClip);
    return p;
  };
  PDEObject base = make("0 0 m 10 10 l", 1, &gs, clip);
  PDEObject moved = make("0 0 m 10 10 l", 1, &gs, clip);
  const QSFixedMatrix shift = {QSFixedOne, 0, 0, QSFixedOne, F(1), 0};
  // The matrix is the one property make does not take, so this path is built before the table and
  // then shifted by one unit.
  PDEElementSetMatrix(moved, &shift);
  PDEObject text = NewElement(kPDEText, &kTextProcs);
  const pctest::PathEqualCase cases[] = {
      {"the same object", base, true},
      {"an equal path", make("0 0 m 10 10 l", 1, &gs, clip), true},
      {"other data", make("0 0 m 10 10 L", 1, &gs, clip), false},
      {"shorter data", make("0 0 m 10 10", 1, &gs, clip), false},
      {"another paint", make("0 0 m 10 10 l", 3, &gs, clip), false},
      {"another state", make("0 0 m 10 10 l", 1, &wide, clip), false},
      {"no state", make("0 0 m 10 10 l", 1, nullptr, clip), false},
      {"no clip", make("0 0 m 10 10 l", 1, &gs, nullptr), false},
      {"another matrix", moved, false},
      {"not a path", text, false},
      {"null", nullptr, false},
  };
  pctest::ExpectPathEqualBothWays(base, cases);
  for (const pctest::PathEqualCase &c : cases) {
    // The loop also releases text. base and moved are held back because they have their own
    // releases below, and a second one would be too many.
    if (c.other != base && c.other != moved) PDERelease(c.other);
  }
  PDERelease(moved);
  PDERelease(base);
  PDERelease(clip);
  EXPECT_EQ(PDESharedCount(), 0);
}

// Every path of a page drawn in DeviceGray holds a state naming the one
// gray colour space twice; far more paths than 16-bit counts allow.
TEST_F(PDEElements, OneHundredThousandPathsShareOneStateAndFreeItsColourSpaceOnce) {
  PDEObject gray = NewTestResource(kPDEColorSpace, 1);
  PDEGraphicState gs = {};
  gs.fillColor.space = gray;
  gs.strokeColor.space = gray;
  constexpr int kPaths = 100000;
  std::vector<PDEObject> paths(kPaths);
  for (PDEObject &p : paths) {
    p = NewPath();
    PDEElementSetGState(p, &gs, sizeof gs);
  }
  // Each path takes two references, one for the fill and one for the stroke colour. With the
  // test's own that makes 200001, past the 65535 of a 16-bit count.
  EXPECT_EQ(gray->refCount, 1u + 2u * kPaths);
  EXPECT_EQ(PDESharedCount(), 1);
  // From here the paths are the only holders, so the colour space must be logged exactly once,
  // when the last of them goes.
  PDERelease(gray);
  for (auto p = paths.rbegin(); p != paths.rend(); ++p) PDERelease(*p);
  EXPECT_EQ(DestroyedResources(), std::vector<int>{1});
  EXPECT_EQ(PDESharedCount(), 0);
}

}  // namespace
