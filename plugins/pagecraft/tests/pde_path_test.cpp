// Path elements: the box of the data with the stroke's outset and the
// element matrix, bad data, the data and paint getters, the paint-op rule,
// copies and equality, resources, and boxes judged against the marks
// Ghostscript makes for the same paths.
#include "pde_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc_test_docs.h"
#include "pde_clip.h"
#include "pde_content.h"
#include "pde_test_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

using namespace pctest;

namespace {

// The cast cuts toward zero instead of rounding, so expected values with no exact 16.16 form, such
// as root 2, are written as whole numbers instead.
constexpr QSFixed F(double v) { return (QSFixed)(v * 65536.0); }
// The two ends of the 16.16 range. They serve as the sides of the empty box and as the values at
// which sums saturate.
constexpr QSFixed kMin = (QSFixed)0x80000000u, kMax = 0x7FFFFFFF;
constexpr QSFixed kRoot2 = 92682;  // √2

using Ops = std::vector<QSInt32>;

// The operators' words: M(x, y), L(...), each operand in units.
Ops Op(QSInt32 code, std::initializer_list<double> operands) {
  // The code goes in as a plain integer and only the operands are scaled: a move to (10, 10)
  // becomes the code followed by 655360 twice.
  Ops out{code};
  for (double v : operands) out.push_back(F(v));
  return out;
}
Ops Join(std::initializer_list<Ops> parts) {
  Ops out;
  for (const Ops &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The length is given in bytes, four for each word, so a moveto with its two operands is 12 bytes.
void SetOps(PDEPath p, const Ops &ops) { PDEPathSetData(p, ops.data(), (QSInt32)(ops.size() * 4)); }

PDEPath NewPath(const Ops &ops, QSInt32 paint = kPDEStroke) {
  PDEPath p = PDEPathCreate();
  // Setting a length of 0 raises, so a path meant to be empty is left as it was created.
  if (!ops.empty()) SetOps(p, ops);
  PDEPathSetPaintOp(p, paint);
  return p;
}

PDEGraphicState Width(double w) {
  PDEGraphicState gs = {};
  // Only the width is marked as set; the other members stay zero.
  gs.flags = kPDELineWidthSet;
  gs.lineWidth = F(w);
  return gs;
}

// Left, bottom, right, top as the element answers them.
struct Box {
  QSFixed l, b, r, t;
};
Box BoxOf(PDEElement e) {
  QSFixedRect box;
  PDEElementGetBBox(e, &box);
  return {box.left, box.bottom, box.right, box.top};
}
// Five decimals are enough to tell any two values apart, since one step of 16.16 is about
// 0.000015. Comparing texts lets a failure show both boxes in units.
std::string Show(const Box &b) {
  char s[120];
  std::snprintf(s, sizeof s, "%.5f %.5f %.5f %.5f", b.l / 65536.0, b.b / 65536.0, b.r / 65536.0, b.t / 65536.0);
  return s;
}
// Arguments written as Box{...} need parentheses around them, because the preprocessor would split
// them at their commas.
#define EXPECT_BOX(got, want) EXPECT_EQ(Show(got), Show(want))

using PDEPaths = PageCraftTest;

TEST_F(PDEPaths, ANewPathHasNothingAndTheEmptyBox) {
  PDEPath p = PDEPathCreate();
  EXPECT_EQ(PDEObjectGetType(p), kPDEPath);
  // A null buffer of size 0 only asks for the length.
  EXPECT_EQ(PDEPathGetData(p, nullptr, 0), 0);
  EXPECT_EQ(PDEPathGetPaintOp(p), kPDEInvisible);
  QSFixedMatrix m;
  PDEElementGetMatrix(p, &m);
  EXPECT_TRUE(PDEMatrixIsIdentity(&m));
  EXPECT_EQ(PDEElementGetClip(p), nullptr);
  PDEGraphicState gs;
  // An element that was never given a graphics state raises instead of answering a default one.
  EXPECT_EQ(Raised([&] { PDEElementGetGState(p, &gs, sizeof gs); }), PDEErrBadParm);
  EXPECT_BOX(BoxOf(p), (Box{kMin, kMin, kMax, kMax}));  // normalised empty box
  // A matrix leaves a box without points alone.
  const QSFixedMatrix shift = {F(2), 0, 0, F(2), F(50), F(50)};
  // The empty box spans the whole range, so scaling or shifting it would give a box that looks
  // real or has overflowed; it must come back unchanged.
  PDEElementSetMatrix(p, &shift);
  EXPECT_BOX(BoxOf(p), (Box{kMin, kMin, kMax, kMax}));
  PDERelease(p);
}

TEST_F(PDEPaths, TheBoxCoversEveryPointGrownByTheStrokesReach) {
  const Ops moveLine = Join({Op(kPDEMoveTo, {10, 10}), Op(kPDELineTo, {20, 30})});
  // The outset used when there is no line width to go by, whether for want of a state or because
  // the width is zero or negative.
  const QSFixed q = F(0.25);
  const QSFixedMatrix identity = {QSFixedOne, 0, 0, QSFixedOne, 0, 0};
  const QSFixedMatrix scaleShift = {F(2), 0, 0, F(3), F(100), F(-10)};
  const QSFixedMatrix quarterTurn = {0, QSFixedOne, -QSFixedOne, 0, 0, 0};  // (x, y) -> (-y, x)
  // A positive width w pushes each side out by w / 2 times root 2: width 2 gives 92682, and width
  // 0.5 gives a quarter of root 2, 23170. The matrix comes after that and scales the outset too,
  // so with scaleShift the left side is 100 + 2 * (10 - 0.25) = 119.5.
  struct Case {
    const char *what;
    Ops ops;
    double width;  // NAN: no graphics state
    QSFixedMatrix m;
    Box want;
  } cases[] = {
      {"no state: a quarter unit", moveLine, NAN, identity, {F(10) - q, F(10) - q, F(20) + q, F(30) + q}},
      {"width 2: one times root 2",
       moveLine,
       2,
       identity,
       {F(10) - kRoot2, F(10) - kRoot2, F(20) + kRoot2, F(30) + kRoot2}},
      {"width 0.5: a quarter of root 2",
       moveLine,
       0.5,
       identity,
       {F(10) - 23170, F(10) - 23170, F(20) + 23170, F(30) + 23170}},
      {"width 0 counts as none", moveLine, 0, identity, {F(10) - q, F(10) - q, F(20) + q, F(30) + q}},
      {"negative width counts as none", moveLine, -0.5, identity, {F(10) - q, F(10) - q, F(20) + q, F(30) + q}},
      {"rectangle of negative width",
       Op(kPDERect, {10, 10, -5, 20}),
       NAN,
       identity,
       {F(5) - q, F(10) - q, F(10) + q, F(30) + q}},
      {"curve control points widen it",
       Join({Op(kPDEMoveTo, {0, 0}), Op(kPDECurveTo, {10, 50, 20, -40, 30, 0})}),
       NAN,
       identity,
       {-q, F(-40) - q, F(30) + q, F(50) + q}},
      {"v and y curves and closepath",
       Join({Op(kPDEMoveTo, {0, 0}), Op(kPDECurveToV, {-7, 3, 4, 4}), Op(kPDECurveToY, {1, 9, 2, 2}),
             Op(kPDEClosePath, {})}),
       NAN,
       identity,
       {F(-7) - q, -q, F(4) + q, F(9) + q}},
      {"only closepath: no points, no outset", Op(kPDEClosePath, {}), 3, identity, {kMin, kMin, kMax, kMax}},
      {"matrix after the outset",
       moveLine,
       NAN,
       scaleShift,
       {F(100) + 2 * (F(10) - q), F(-10) + 3 * (F(10) - q), F(100) + 2 * (F(20) + q), F(-10) + 3 * (F(30) + q)}},
      {"a turned matrix swaps the sides",
       moveLine,
       NAN,
       quarterTurn,
       {-(F(30) + q), F(10) - q, -(F(10) - q), F(20) + q}},
      {"sums past the range saturate",
       Join({Op(kPDERect, {30000, -30000, 30000, -30000})}),
       2,
       identity,
       {F(30000) - kRoot2, kMin, kMax, F(-30000) + kRoot2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDEPath p = PDEPathCreate();
    if (!std::isnan(c.width)) {
      const PDEGraphicState gs = Width(c.width);
      // The width has to be in place before the data, because setting a state does not compute the
      // box again.
      PDEElementSetGState(p, &gs, sizeof gs);
    }
    PDEElementSetMatrix(p, &c.m);  // the data set after: the box sees both
    SetOps(p, c.ops);
    EXPECT_BOX(BoxOf(p), c.want);
    PDERelease(p);
  }
}

TEST_F(PDEPaths, BadDataRaiseAfterBeingStoredAndLeaveTheEmptyBox) {
  // Two operators of three words each, 24 bytes, used as a valid start in front of the bad parts.
  const Ops good = Join({Op(kPDEMoveTo, {1, 2}), Op(kPDELineTo, {3, 4})});
  struct Case {
    const char *what;
    Ops ops;
    // Shortens the length passed on, not the vector, so the data can end in the middle of a word.
    int cutBytes;  // taken off the end
    QSErrorCode code;
  } cases[] = {
      {"unknown code 9", Join({good, Ops{9}}), 0, PDEErrBadParm},
      {"negative code", Join({Ops{-1, F(1), F(1)}}), 0, PDEErrBadParm},
      {"code 7", Join({Ops{7}, good}), 0, PDEErrBadParm},
      {"moveto with one operand", Ops{kPDEMoveTo, F(1)}, 0, PDEErrPathOperands},
      {"curveto with five", Join({good, Ops{kPDECurveTo, 1, 2, 3, 4, 5}}), 0, PDEErrPathOperands},
      {"rectangle with three", Ops{kPDERect, 1, 2, 3}, 0, PDEErrPathOperands},
      {"last operand cut short", good, 2, PDEErrPathOperands},
      {"stray bytes after closepath", Join({good, Ops{kPDEClosePath, 0}}), 2, PDEErrPathOperands},
  };
  EXPECT_EQ(PDEErrPathOperands, 0x2007000Du);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDEPath p = NewPath(good);
    // The getter must later answer this same length: the bad bytes are stored before they are
    // walked, and the raise does not undo that.
    const QSInt32 length = (QSInt32)(c.ops.size() * 4) - c.cutBytes;
    EXPECT_EQ(Raised([&] { PDEPathSetData(p, c.ops.data(), length); }), c.code);
    EXPECT_EQ(PDEPathGetData(p, nullptr, 0), length);
    EXPECT_BOX(BoxOf(p), (Box{kMin, kMin, kMax, kMax}));
    // A changed matrix walks the data again and raises again.
    const QSFixedMatrix m = {F(2), 0, 0, F(2), 0, 0};
    // The matrix setter computes the box from the stored data, so it meets the same bad operator
    // and raises the same code.
    EXPECT_EQ(Raised([&] { PDEElementSetMatrix(p, &m); }), c.code);
    PDERelease(p);
  }
  // Nothing to store keeps the old data and box.
  PDEPath p = NewPath(good);
  const Box before = BoxOf(p);
  // These arguments are refused before anything is stored, unlike the malformed data above, so the
  // old length and box survive.
  EXPECT_EQ(Raised([&] { PDEPathSetData(p, nullptr, 12); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { PDEPathSetData(p, good.data(), 0); }), PDEErrBadParm);
  EXPECT_EQ(Raised([&] { PDEPathSetData(p, good.data(), -4); }), PDEErrBadParm);
  EXPECT_EQ(PDEPathGetData(p, nullptr, 0), (QSInt32)(good.size() * 4));
  EXPECT_BOX(BoxOf(p), before);
  PDERelease(p);
}

TEST_F(PDEPaths, OnlyPathsAreTaken) {
  PDEContent content = PDEContentCreate();
  PDEObject text = NewTestElement(kPDEText, 1);
  const Ops ops = Op(kPDEMoveTo, {0, 0});
  QSInt32 buffer[4];
  // Covers a null handle, an object that is no element, and an element of another kind, since each
  // could pass a weaker check than the one for paths.
  for (PDEObject bad : {(PDEObject) nullptr, content, text}) {
    EXPECT_EQ(Raised([&] { PDEPathGetData(bad, buffer, sizeof buffer); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEPathGetPaintOp(bad); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEPathSetData(bad, ops.data(), 12); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEPathSetPaintOp(bad, 1); }), PDEErrBadParm);
  }
  PDERelease(text);
  PDERelease(content);
}

TEST_F(PDEPaths, DataComeBackCutToTheBufferAndZeroFilled) {
  const Ops ops = Join({Op(kPDEMoveTo, {1, 2}), Op(kPDELineTo, {3, 4})});  // 24 bytes
  PDEPath p = NewPath(ops);
  struct Case {
    QSInt32 size;
    // The sizes ask for nothing, for a cut inside the second word, for an exact fit, and for 16
    // bytes more than the data hold.
    size_t copied;
  } cases[] = {{0, 0}, {5, 5}, {24, 24}, {40, 24}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<unsigned char> buffer(64, 0xEE);
    // The answer is the full length of 24 whatever the buffer takes, so a caller can tell that its
    // copy was cut.
    EXPECT_EQ(PDEPathGetData(p, buffer.data(), c.size), 24);
    EXPECT_EQ(std::memcmp(buffer.data(), ops.data(), c.copied), 0);
    // Room within the given size but past the data is cleared, while the next loop checks that
    // bytes beyond the size keep their 0xEE.
    for (size_t i = c.copied; i < (size_t)c.size; ++i) EXPECT_EQ(buffer[i], 0) << i;
    for (size_t i = (size_t)c.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
  }
  QSInt32 word;
  EXPECT_EQ(Raised([&] { PDEPathGetData(p, &word, -1); }), PDEErrBadParm);
  PDERelease(p);
}

// The box follows a changed line width only when the paint op is set
// from one with stroke to anything but stroke alone.
TEST_F(PDEPaths, ChangingThePaintOpRecomputesOnlyWhenAStrokeStops) {
  const Ops ops = Join({Op(kPDEMoveTo, {0, 0}), Op(kPDELineTo, {10, 10})});
  // Bit 1 is the stroke. From 3 to 3 recomputes although nothing changes, since the old value
  // strokes and the new one is not stroke alone; from 2 to 3 does not, since the old value has no
  // stroke.
  struct Case {
    QSInt32 from, to;
    bool recomputed;
  } cases[] = {
      {1, 0, true},  {1, 2, true},  {1, 3, true},  {3, 2, true},  {5, 4, true},  {3, 3, true},
      {1, 1, false}, {3, 1, false}, {2, 3, false}, {0, 1, false}, {4, 5, false}, {2, 0, false},
  };
  const PDEGraphicState wide = Width(2);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    PDEPath p = NewPath(ops, c.from);
    // The data were set without a state, so this box has the outset of a quarter unit.
    const Box thinBox = BoxOf(p);
    PDEElementSetGState(p, &wide, sizeof wide);  // a state does not recompute
    EXPECT_BOX(BoxOf(p), thinBox);
    PDEPathSetPaintOp(p, c.to);
    EXPECT_EQ(PDEPathGetPaintOp(p), c.to);
    // When recomputed, the box takes in the width of 2 set earlier and reaches out by root 2;
    // otherwise it still shows the old outset.
    EXPECT_BOX(BoxOf(p), c.recomputed ? (Box{-kRoot2, -kRoot2, F(10) + kRoot2, F(10) + kRoot2}) : thinBox);
    PDERelease(p);
  }
}

TEST_F(PDEPaths, CopiesShareTheStateUnlessToldAndTheClipOnlyWhenAsked) {
  DestroyedResources().clear();
  PDEObject ext = NewTestResource(kPDEExtGState, 1);
  PDEGraphicState gs = Width(2);
  gs.extGState = ext;
  PDEClip clip = PDEClipCreate();
  PDEPath p = NewPath(Join({Op(kPDERect, {0, 0, 10, 10})}), kPDEFill | kPDEStroke);
  const QSFixedMatrix m = {F(2), 0, 0, F(2), F(5), 0};
  PDEElementSetMatrix(p, &m);
  PDEElementSetGState(p, &gs, sizeof gs);
  PDEElementSetClip(p, clip);
  // Kept to compare pointers later: a copy that keeps the state must point at this very record,
  // not at an equal one.
  const PDEGraphicState *held = reinterpret_cast<PDEElementRec *>(p)->gstate;
  for (const pctest::CopyFlagsCase &c : pctest::kCopyFlagsCases) {
    SCOPED_TRACE(c.flags);
    PDEPath q = PDEElementCopy(p, c.flags);
    EXPECT_EQ(q->refCount, 1u);
    EXPECT_EQ(PDEPathGetPaintOp(q), kPDEFill | kPDEStroke);
    const PDEPathRec *a = reinterpret_cast<PDEPathRec *>(p), *b = reinterpret_cast<PDEPathRec *>(q);
    ASSERT_EQ(b->dataLength, a->dataLength);
    // The path data are duplicated, so the copy and the original can be changed or released
    // independently.
    EXPECT_NE(b->data, a->data);
    EXPECT_EQ(std::memcmp(b->data, a->data, (size_t)a->dataLength), 0);
    EXPECT_TRUE(PDEMatrixEqual(&b->elem.matrix, &m));
    // The box is carried over as it stands. Computing it again for a copy without a state would
    // give the smaller quarter-unit outset.
    EXPECT_BOX(BoxOf(q), BoxOf(p));  // the same box, whatever state the copy has
    EXPECT_EQ(b->elem.gstate, c.state ? held : nullptr);
    // The test and the original hold one reference each, and a copy that keeps the state adds a
    // third. The clip is counted the same way below.
    EXPECT_EQ(ext->refCount, c.state ? 3u : 2u);
    EXPECT_EQ(PDEElementGetClip(q), c.clip ? clip : nullptr);
    EXPECT_EQ(clip->refCount, c.clip ? 3u : 2u);
    // A copy that lost its state or its clip differs from the original, so only one that keeps
    // both compares equal.
    EXPECT_EQ(PDEPathEqual(p, q), c.state && c.clip);
    PDERelease(q);
  }
  PDERelease(ext);
  PDERelease(clip);
  PDERelease(p);
  // The test gave up its own reference first, so the resource lives until the last path holding
  // the state is released, and it is destroyed once.
  EXPECT_EQ(DestroyedResources(), std::vector<int>{1});
  EXPECT_EQ(PDESharedCount(), 0);
}

TEST_F(PDEPaths, PathsAreEqualOnlyWithTheSameClipMatrixStatePaintAndData) {
  const Ops ops = Join({Op(kPDEMoveTo, {0, 0}), Op(kPDELineTo, {10, 10})});
  const PDEGraphicState gs = Width(1), wide = Width(3);
  PDEClip clip = PDEClipCreate(), other = PDEClipCreate();
  // Builds each path from scratch, so equality has to come from the values. A null state leaves
  // the path without one, and a null clip is passed on to the setter.
  auto make = [&](const Ops &data, QSInt32 paint, const PDEGraphicState *state, PDEClip withClip, QSFixed shift = 0) {
    PDEPath p = NewPath(data, paint);
    if (state) PDEElementSetGState(p, state, sizeof *state);
    PDEElementSetClip(p, withClip);
    const QSFixedMatrix m = {QSFixedOne, 0, 0, QSFixedOne, shift, 0};
    PDEElementSetMatrix(p, &m);
    return p;
  };
  PDEPath base = make(ops, 1, &gs, clip);
  PDEObject text = NewTestElement(kPDEText, 1);
  const pctest::PathEqualCase cases[] = {
      {"itself", base, true},
      {"made apart with equal values", make(ops, 1, &gs, clip), true},
      {"other data", make(Join({ops, Op(kPDEClosePath, {})}), 1, &gs, clip), false},
      {"another point", make(Join({Op(kPDEMoveTo, {0, 0}), Op(kPDELineTo, {10, 11})}), 1, &gs, clip), false},
      {"another paint", make(ops, 3, &gs, clip), false},
      {"another width", make(ops, 1, &wide, clip), false},
      {"no state", make(ops, 1, nullptr, clip), false},
      {"another clip", make(ops, 1, &gs, other), false},
      {"no clip", make(ops, 1, &gs, nullptr), false},
      {"moved", make(ops, 1, &gs, clip, F(1)), false},
      {"no data", make({}, 1, &gs, clip), false},
      {"not a path", text, false},
      {"null", nullptr, false},
  };
  pctest::ExpectPathEqualBothWays(base, cases);
  for (const pctest::PathEqualCase &c : cases) {
    // The base is listed as its own first case and is still needed, so it is released once, after
    // the loop. The null entry may go through, as releasing null does nothing.
    if (c.other != base) PDERelease(c.other);
  }
  PDERelease(base);
  PDERelease(clip);
  PDERelease(other);
  EXPECT_EQ(PDESharedCount(), 0);
}

// The state's objects in order, then each clipping element's; the first
// false answer ends the walk.
TEST_F(PDEPaths, ResourcesAreTheStatesThenTheClipsElements) {
  PDEObject fill = NewTestResource(kPDEColorSpace, 1), stroke = NewTestResource(kPDEColorSpace, 2);
  PDEObject ext = NewTestResource(kPDEExtGState, 3), clipSpace = NewTestResource(kPDEColorSpace, 4);
  PDEGraphicState gs = Width(1);
  gs.fillColor.space = fill;
  gs.strokeColor.space = stroke;
  gs.extGState = ext;
  PDEGraphicState clipState = Width(1);
  clipState.fillColor.space = clipSpace;
  PDEPath clipping = NewPath(Op(kPDERect, {0, 0, 5, 5}), kPDEInvisible);
  PDEElementSetGState(clipping, &clipState, sizeof clipState);
  PDEClip clip = PDEClipCreate();
  // The clip takes its own reference to the path, which is why the test still releases `clipping`
  // at the end.
  PDEClipAddElem(clip, -1, clipping);
  PDEPath p = NewPath(Op(kPDEMoveTo, {0, 0}));
  PDEElementSetGState(p, &gs, sizeof gs);
  PDEElementSetClip(p, clip);
  struct Walk {
    std::vector<PDEObject> seen, elements;
    // The number of calls after which the callback answers false. The first call already makes the
    // size 1, so 0 never matches and the walk runs to its end.
    size_t stopAt;
  };
  auto proc = [](PDEObject r, PDEObject e, void *cd) -> QSBool {
    Walk *w = static_cast<Walk *>(cd);
    w->seen.push_back(r);
    w->elements.push_back(e);
    return w->seen.size() != w->stopAt;
  };
  const std::vector<PDEObject> all = {fill, stroke, ext, clipSpace};
  for (size_t stopAt : {0u, 1u, 3u, 4u}) {
    SCOPED_TRACE(stopAt);
    Walk w{{}, {}, stopAt};
    // The result is true only if no callback refused. Stopping at 4 gives false although all four
    // resources were seen by then.
    EXPECT_EQ(PDEElementEnumResources(p, proc, &w), stopAt == 0);
    EXPECT_EQ(w.seen, std::vector<PDEObject>(all.begin(), all.begin() + (stopAt ? stopAt : all.size())));
    // The callback is also told which element uses the resource: the path for the first three, the
    // clipping path for the last one.
    for (size_t i = 0; i < w.elements.size(); ++i) EXPECT_EQ(w.elements[i], i < 3 ? p : clipping) << i;
  }
  EXPECT_EQ(Raised([&] { PDEElementEnumResources(p, nullptr, nullptr); }), PDEErrBadParm);
  for (PDEObject o : {p, (PDEObject)clip, clipping, fill, stroke, ext, clipSpace}) PDERelease(o);
  EXPECT_EQ(PDEObjectCountLive(), 0);
}

TEST_F(PDEPaths, ShortMemoryKeepsTheOldDataAndLeavesNothingBehind) {
  const Ops before = Op(kPDEMoveTo, {1, 1}), after = Join({Op(kPDERect, {0, 0, 100, 100})});
  PDEPath p = NewPath(before);
  const Box box = BoxOf(p);
  {
    // The new data need a block of their own. It must be had before the old one is let go, or the
    // failure would leave the path with neither.
    FailingAllocator refuse(1);
    EXPECT_EQ(Raised([&] { SetOps(p, after); }), PDEErrNoMemory);
  }
  EXPECT_EQ(PDEPathGetData(p, nullptr, 0), (QSInt32)(before.size() * 4));
  EXPECT_BOX(BoxOf(p), box);
  PDEGraphicState gs = Width(1);
  PDEElementSetGState(p, &gs, sizeof gs);
  // Every allocation of a copy refused in turn: a failed copy frees all
  // it took (the fixture counts the blocks).
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    PDEObject q = nullptr;
    QSErrorCode code;
    {
      FailingAllocator refuse(std::vector<int>{n});
      code = Raised([&] { q = PDEElementCopy(p, 2); });
    }
    if (!code) {
      PDERelease(q);
      // Success at the first try would mean that the copy never allocated and no failure was
      // tested.
      EXPECT_GT(n, 1);
      break;
    }
    EXPECT_EQ(code, PDEErrNoMemory);
    // Ends the loop if a copy should never succeed; without it the test would run forever.
    ASSERT_LT(n, 50);
  }
  PDERelease(p);
}

// Ghostscript strokes each path with square caps and bevel joins, which
// reach at most half the width times root 2 past the points; the box
// must hold every mark it makes, and not by much more than that reach.
TEST_F(PDEPaths, BoxesHoldTheMarksGhostscriptMakesForTheSamePaths) {
  QS_NATIVE_ONLY("gs");
  QS_REQUIRE_TOOL("gs");
  struct Case {
    const char *what;
    Ops ops;
    double width;
    const char *pdf;  // the same path as content-stream operators
  } cases[] = {
      {"diagonal line", Join({Op(kPDEMoveTo, {100, 100}), Op(kPDELineTo, {300, 250})}), 20, "100 100 m 300 250 l"},
      {"sharp turn", Join({Op(kPDEMoveTo, {100, 100}), Op(kPDELineTo, {300, 110}), Op(kPDELineTo, {100, 120})}), 16,
       "100 100 m 300 110 l 100 120 l"},
      {"curve", Join({Op(kPDEMoveTo, {50, 300}), Op(kPDECurveTo, {150, 500, 350, 100, 450, 300})}), 6,
       "50 300 m 150 500 350 100 450 300 c"},
      {"v and y curves closed",
       Join({Op(kPDEMoveTo, {200, 200}), Op(kPDECurveToV, {400, 400, 300, 100}), Op(kPDECurveToY, {150, 50, 100, 300}),
             Op(kPDEClosePath, {})}),
       10, "200 200 m 400 400 300 100 v 150 50 100 300 y h"},
      {"rectangle of negative height", Op(kPDERect, {120, 400, 200, -150}), 30, "120 400 200 -150 re"},
      {"hairline", Join({Op(kPDEMoveTo, {10, 10}), Op(kPDELineTo, {500, 500})}), 0, "10 10 m 500 500 l"},
  };
  qstest::TempFolder folder("pcpath");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDEPath p = NewPath(c.ops);
    const PDEGraphicState gs = Width(c.width);
    PDEElementSetGState(p, &gs, sizeof gs);
    // NewPath set the data before there was a state, so the box still has the outset of a quarter
    // unit. Setting the same data again makes it take in the width.
    SetOps(p, c.ops);
    const Box b = BoxOf(p);
    PDERelease(p);

    char head[64];
    std::snprintf(head, sizeof head, "2 J 2 j %g w ", c.width);
    const std::string content = std::string(head) + c.pdf + " S";
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    auto add = [&](const std::string &body) {
      // The offset is taken before the object is appended, since the cross-reference table must
      // point at its first byte.
      offsets.push_back(pdf.size());
      pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Contents 4 0 R >>");
    // The length counts only the operators, not the line break that separates them from endstream.
    add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const size_t xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t o : offsets) {
      char line[24];
      // Every entry must be exactly 20 bytes, so the number is padded to ten digits and a space
      // stands before the line break.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      pdf += line;
    }
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const std::string file = folder.Write("path.pdf", pdf);
    // The bbox device writes its result to the error stream, so that is joined to the output being
    // read.
    int status = 0;
    const std::string out = qstest::CommandOutput(
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox " + qstest::ShellQuote(file) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    double x0, y0, x1, y1;
    const size_t at = out.find("%%HiResBoundingBox:");
    ASSERT_NE(at, std::string::npos) << out;
    // In the format each pair of percent signs matches one, so four of them stand for the two in
    // the text.
    ASSERT_EQ(std::sscanf(out.c_str() + at, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4) << out;
    const double l = b.l / 65536.0, bt = b.b / 65536.0, r = b.r / 65536.0, t = b.t / 65536.0;
    const double slack = 1.5;  // the device's pixels
    // The box has to lie outside the marks on all four sides; the hundredth allows for the
    // rounding of the printed numbers.
    EXPECT_LE(l, x0 + 0.01) << Show(b) << " / " << out;
    EXPECT_LE(bt, y0 + 0.01) << Show(b) << " / " << out;
    EXPECT_GE(r, x1 - 0.01) << Show(b) << " / " << out;
    EXPECT_GE(t, y1 - 0.01) << Show(b) << " / " << out;
    // Curves stay inside their control points, so only the sides that
    // points reach are close; at least one side of each is.
    const double reach = c.width > 0 ? c.width / 2 * 1.41422 : 0.25;
    // Takes the side where the box is closest to the marks. For the line of width 20 the reach is
    // about 14.1, so at least one gap may be no more than about 15.6; a box that is far too large
    // on every side fails here.
    EXPECT_LE(std::min({x0 - l, y0 - bt, r - x1, t - y1}), reach + slack) << Show(b) << " / " << out;
  }
}

}  // namespace
