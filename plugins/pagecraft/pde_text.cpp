// Text elements: runs, their metrics (advances, boxes, quadrilaterals),
// and edits by run or by character.
#include "pde_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "pde_clip.h"
#include "pde_font.h"
#include "pde_kit.h"

namespace {

// Marks a run's box as stale through its left edge. A real edge that saturates to the same value
// is merely computed again.
constexpr QSFixed kNotComputed = 0x7FFFFFFF;
// The square root of 2 in 16.16: 92682 / 65536 = 1.41421.
constexpr QSFixed kSqrt2 = 92682;
constexpr unsigned char kSpace = 32;

struct Run {
  // NewRun zeroes the whole struct, so DestroyRun can tell which parts of an unfinished run were
  // set.
  QSFixedMatrix matrix;
  QSFixedRect box;  // left kNotComputed: not computed
  const PDEGraphicState *gstate;
  PDETextState *state;          // owned, or null
  const QSFixedMatrix *stroke;  // shared block, or null for the identity
  PDEFont font;
  unsigned char *codes;  // owned
  QSInt32 count;
};

QSFixed Saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (QSFixed)v; }
QSFixed Add(QSFixed a, QSFixed b) { return Saturate((int64_t)a + b); }

PDETextRec *Rec(PDEObject o) { return reinterpret_cast<PDETextRec *>(o); }

PDETextRec *Check(PDEText text) {
  if (PDEObjectValidate(text) != kPDEText) PDERaise(PDEErrBadParm);
  return Rec(text);
}

QSInt32 RunCount(PDETextRec *t) { return PDEPtrListCount(t->runs); }
// Raises for an index out of range, which is why some callers invoke it and drop the result.
Run *RunAt(PDETextRec *t, QSInt32 i) {
  if (i < 0 || i >= RunCount(t)) PDERaise(PDEErrBadParm);
  return static_cast<Run *>(PDEPtrListGet(t->runs, i));
}

QSInt32 CharCount(PDETextRec *t) {
  int64_t n = 0;
  for (QSInt32 i = 0, runs = RunCount(t); i < runs; ++i) n += RunAt(t, i)->count;
  return n > INT32_MAX ? INT32_MAX : (QSInt32)n;
}

// The run holding a character and the character's offset in it.
QSInt32 FindChar(PDETextRec *t, QSInt32 ch, QSInt32 *offset) {
  if (ch >= 0) {
    // With runs of 3, 0 and 5 codes, character 4 becomes 1 after the first run, passes the empty
    // one and ends at offset 1 of run 2.
    for (QSInt32 i = 0, runs = RunCount(t); i < runs; ++i) {
      const QSInt32 n = RunAt(t, i)->count;
      if (ch < n) {
        *offset = ch;
        return i;
      }
      ch -= n;
    }
  }
  PDERaise(PDEErrBadParm);
}

// What an addressed operation covers: a run, or one character of it.
struct Target {
  QSInt32 index;
  Run *run;
  bool isChar;
  // Stays 0 for a run, so codes + offset is right for both kinds.
  QSInt32 offset;
};

// With both bits in flags, `runFirst` decides: the geometry and text calls pass true and get the
// run, the state and font calls pass false and get the run of the character. With neither bit it
// raises.
Target Locate(PDETextRec *t, QSUns32 flags, QSInt32 index, bool runFirst) {
  const bool byRun = (flags & kPDETextRun) && (runFirst || !(flags & kPDETextChar));
  if (byRun) return Target{index, RunAt(t, index), false, 0};
  if (!(flags & kPDETextChar)) PDERaise(PDEErrBadParm);
  Target target{0, nullptr, true, 0};
  target.index = FindChar(t, index, &target.offset);
  target.run = RunAt(t, target.index);
  return target;
}

// Advance of codes from..to of the run, in 16.16 em units of its matrix.
QSFixed Advance(const Run *r, QSInt32 from, QSInt32 to) {
  // An empty run asks for 0 to -1 and gets 0 without a look at the font.
  if (to < from) return 0;
  QSInt16 widths[256];
  PDEFontGetWidths(r->font, widths);
  int64_t sum = 0, spaces = 0;
  // Both ends count. Widths are thousandths of an em: codes of 500 and 250 sum to 750, and 750 *
  // 65536 / 1000 = 49152, which is 0.75.
  for (QSInt32 i = from; i <= to; ++i) {
    sum += widths[r->codes[i]];
    spaces += r->codes[i] == kSpace;
  }
  // The fixed-point divide holds while sum × 65536 fits 32 bits; beyond it
  // the double keeps long runs exact.
  int64_t a =
      (sum > -32768 && sum < 32767) ? sum * 65536 / 1000 : (int64_t)std::floor((double)sum * 0.001 * 65536.0 + 0.5);
  // Character spacing is added for each code, the last one included, and word spacing for each
  // code 32: three codes with one space get three times charSpacing and one wordSpacing.
  if (r->state) {
    const int64_t n = (int64_t)to - from + 1;
    if (r->state->charSpacing) a += (int64_t)r->state->charSpacing * n;
    if (r->state->wordSpacing) a += (int64_t)r->state->wordSpacing * spaces;
  }
  return Saturate(a);
}

// The run's matrix with its origin at the character at `offset`.
QSFixedMatrix MatrixAt(const Run *r, QSInt32 offset) {
  QSFixedMatrix m = r->matrix;
  if (offset > 0) {
    // An advance has no vertical part, so only a and b matter: 0.75 em under a = 12 moves h by 9.
    // The linear entries stay as they were.
    const QSFixed a = Advance(r, 0, offset - 1);
    m.h = Add(m.h, PDEFixedMul(m.a, a));
    m.v = Add(m.v, PDEFixedMul(m.b, a));
  }
  return m;
}

// Moves a run's origin past its codes 0..k-1.
void MoveOrigin(Run *r, QSInt32 k) {
  r->matrix = MatrixAt(r, k);
  r->box.left = kNotComputed;
}

// 250 font units become 16384, a quarter in 16.16.
QSFixed EmOf(QSInt32 fontUnits) { return Saturate((int64_t)fontUnits * 65536 / 1000); }

void TransformRect(const QSFixedMatrix &m, QSFixedRect &r) {
  QSFixedPoint p[4];
  PDERectToPoints(&r, p);
  PDEMatrixTransformPoints(&m, p);
  // All four corners are compared, because a rotation or flip can make any of them the extreme
  // one; top is the larger v.
  r = {p[0].h, p[0].v, p[0].h, p[0].v};
  for (const QSFixedPoint &q : p) {
    if (q.h < r.left) r.left = q.h;
    if (q.h > r.right) r.right = q.h;
    if (q.v > r.top) r.top = q.v;
    if (q.v < r.bottom) r.bottom = q.v;
  }
}

// The right edge of the covered codes: a font box reaching past one em
// adds only what it reaches past.
QSFixed RightEdge(QSFixed right, const Run *r, QSInt32 from, QSInt32 to) {
  // A right edge of 1.2 em with an advance of 3 em ends at 3.2 em.
  if (right > QSFixedOne) right -= QSFixedOne;
  return Add(right, Advance(r, from, to));
}

QSFixedRect BoxOf(const Run *r, bool isChar, QSInt32 offset) {
  PDEFontAttrs a;
  PDEFontGetAttrs(r->font, &a, sizeof a);
  QSFixedRect box = {EmOf(a.left), EmOf(a.top), EmOf(a.right), EmOf(a.bottom)};
  box.right = isChar ? RightEdge(box.right, r, offset, offset) : RightEdge(box.right, r, 0, r->count - 1);
  // The advance was added in em space, before the matrix turns or scales the box. A character's
  // box is placed with the matrix moved to its own origin.
  TransformRect(isChar ? MatrixAt(r, offset) : r->matrix, box);
  // Modes 1 and 2 stroke the outlines, so the line reaches outside the glyphs. Without a graphics
  // state there is no line width to add.
  if (r->state && (r->state->renderMode == 1 || r->state->renderMode == 2) && r->gstate) {
    // Half the line width times the square root of 2: a width of 2.0 grows the box by 1.41421
    // before the stroke matrix.
    const QSFixed w = PDEFixedMul(r->gstate->lineWidth / 2, kSqrt2);
    QSFixedPoint grow = {w, w};
    if (r->stroke) PDEMatrixTransformVector(r->stroke, &grow);
    // Outward whatever the stroke matrix's signs.
    const QSFixed x = grow.h < 0 ? Saturate(-(int64_t)grow.h) : grow.h;
    const QSFixed y = grow.v < 0 ? Saturate(-(int64_t)grow.v) : grow.v;
    box.left = Saturate((int64_t)box.left - x);
    box.right = Add(box.right, x);
    box.bottom = Saturate((int64_t)box.bottom - y);
    box.top = Add(box.top, y);
  }
  PDERectNormalize(&box);
  return box;
}

void Changed(Run *r) { r->box.left = kNotComputed; }

// Nothing here unlinks the run, so it must not be in a list that lives on.
void DestroyRun(Run *r) {
  if (!r) return;
  PDEGStateDrop(r->gstate);
  if (r->stroke) PDESharedRelease(r->stroke, sizeof *r->stroke);
  PDEMemFree(r->state);
  PDEMemFree(r->codes);
  PDERelease(r->font);
  PDEMemFree(r);
}

// A run with count codes copied from `codes`, nothing else set.
Run *NewRun(const unsigned char *codes, QSInt32 count) {
  Run *r = static_cast<Run *>(PDEMemCallocRaise(1, sizeof(Run)));
  r->box.left = kNotComputed;
  // Only the allocation can raise here, and then `codes` is still null, so freeing the struct is
  // enough.
  PDEDuring(
      [&] {
        r->codes = static_cast<unsigned char *>(PDEMemAlloc(count > 0 ? (QSUns32)count : 1u));
        if (count > 0) std::memcpy(r->codes, codes, (size_t)count);
        r->count = count;
      },
      [&] { PDEMemFree(r); });
  return r;
}

// A copy of the run holding its codes from..from+count-1.
Run *CopyRun(const Run *from, QSInt32 first, QSInt32 count, bool withGState) {
  Run *r = NewRun(from->codes + first, count);
  // The source's origin is taken as it is; callers that copy from a later code set the matrix from
  // MatrixAt afterwards.
  r->matrix = from->matrix;
  r->font = from->font;
  // Acquired before the steps below that can raise, so that DestroyRun's release of the font is
  // matched.
  PDEAcquire(r->font);
  PDEDuring(
      [&] {
        if (from->state) {
          r->state = static_cast<PDETextState *>(PDEMemAlloc(sizeof(PDETextState)));
          *r->state = *from->state;
        }
        // Interned again, so that the copy holds its own claim and either run can be destroyed
        // first.
        if (from->stroke)
          r->stroke = static_cast<const QSFixedMatrix *>(PDESharedIntern(from->stroke, sizeof *from->stroke));
        if (withGState && from->gstate) r->gstate = PDEGStateHold(nullptr, from->gstate, sizeof *from->gstate);
      },
      [&] { DestroyRun(r); });
  return r;
}

// The text state kept for a caller's record: null when it sets nothing.
PDETextState *StateOf(const void *record, QSInt32 size) {
  if (!record || size <= 0) return nullptr;
  PDETextState s = {};
  std::memcpy(&s, record, (size_t)size < sizeof s ? (size_t)size : sizeof s);
  // A state that sets nothing is not stored: Advance and BoxOf skip a null state, and
  // PDETextGetTextState reports it as zeros.
  if (!s.charSpacing && !s.wordSpacing && !s.renderMode) return nullptr;
  PDETextState *kept = static_cast<PDETextState *>(PDEMemAlloc(sizeof s));
  *kept = s;
  return kept;
}

void CheckFont(PDEFont font) {
  if (PDEObjectValidate(font) != kPDEFont) PDERaise(PDEErrBadParm);
}

// Inserts an owned run; on failure the run is destroyed.
void InsertRun(PDETextRec *t, QSInt32 at, Run *r) {
  PDEDuring([&] { PDEPtrListInsert(t->runs, at, r); }, [&] { DestroyRun(r); });
}

void RemoveRun(PDETextRec *t, QSInt32 i) {
  Run *r = RunAt(t, i);
  PDEPtrListRemove(t->runs, i);
  DestroyRun(r);
}

// Splits run i before its code k (0 < k < count): the tail becomes run i+1.
void SplitRun(PDETextRec *t, QSInt32 i, QSInt32 k) {
  Run *r = RunAt(t, i);
  Run *tail = CopyRun(r, k, r->count - k, true);
  // The tail's origin moves by the advance of the k codes before it, so the text keeps its place.
  tail->matrix = MatrixAt(r, k);
  InsertRun(t, i + 1, tail);
  // Shortened only after the insertion worked, so a raise before this leaves the run whole.
  r->count = k;
  Changed(r);
}

// Removes codes k1..k2 of run i.
void RemoveInRun(PDETextRec *t, QSInt32 i, QSInt32 k1, QSInt32 k2) {
  Run *r = RunAt(t, i);
  // Four cases: the whole run, its start, its end or its middle. What remains keeps its position,
  // leaving a gap where the codes were. Removing 2 to 3 of "abcdef" leaves "ab" and a new run
  // "ef".
  const bool toEnd = k2 >= r->count - 1;
  if (k1 == 0 && toEnd) {
    RemoveRun(t, i);
  } else if (k1 == 0) {
    // The origin is measured from the codes about to go, so this comes before the memmove.
    MoveOrigin(r, k2 + 1);
    std::memmove(r->codes, r->codes + k2 + 1, (size_t)(r->count - k2 - 1));
    r->count -= k2 + 1;
  } else if (toEnd) {
    r->count = k1;
    Changed(r);
  } else {
    // The tail is copied and inserted before the head is cut, so a failure leaves the run
    // unchanged.
    Run *tail = CopyRun(r, k2 + 1, r->count - k2 - 1, true);
    tail->matrix = MatrixAt(r, k2 + 1);
    InsertRun(t, i + 1, tail);
    r->count = k1;
    Changed(r);
  }
}

// Object procedures.
void Destroy(PDEObject o) {
  PDETextRec *t = Rec(o);
  if (PDEPtrList runs = t->runs) {
    t->runs = nullptr;
    for (QSInt32 i = 0, n = PDEPtrListCount(runs); i < n; ++i) DestroyRun(static_cast<Run *>(PDEPtrListGet(runs, i)));
    PDEPtrListDestroy(runs);
  }
  PDEElementFree(o);
}

QSBool Dump(PDEObject, QSInt32, PDEObjectDumpProc, void *) { return true; }

// Bit 1 of flags leaves out the graphics states, bit 2 brings the clip along. The runs are copied
// one by one, and an error releases the unfinished element.
PDEObject Copy(PDEObject o, QSUns32 flags) {
  PDETextRec *from = Rec(o);
  PDEText to = PDETextCreate();
  PDEDuring(
      [&] {
        Rec(to)->elem.bbox = from->elem.bbox;
        for (QSInt32 i = 0, n = RunCount(from); i < n; ++i) {
          const Run *r = RunAt(from, i);
          InsertRun(Rec(to), i, CopyRun(r, 0, r->count, !(flags & 1)));
        }
        if ((flags & 2) && from->elem.clip) PDEElementSetClip(to, from->elem.clip);
      },
      [&] { PDERelease(to); });
  return to;
}

QSBool EnumResources(PDEObject o, PDEEnumResourcesProc proc, void *clientData) {
  PDETextRec *t = Rec(o);
  // A false answer from proc, directly or through a graphics state, ends the walk before the clip
  // is reached.
  for (QSInt32 i = 0, n = RunCount(t); i < n; ++i) {
    const Run *r = RunAt(t, i);
    if (r->gstate && !PDEGStateEnumResources(r->gstate, o, proc, clientData)) return false;
    if (!proc(r->font, o, clientData)) return false;
  }
  return t->elem.clip ? PDEClipEnumResources(t->elem.clip, proc, clientData) : true;
}

void GetBBox(PDEObject o, QSFixedRect *box) {
  PDETextRec *t = Rec(o);
  QSFixedRect all = {0, 0, 0, 0};
  for (QSInt32 i = 0, n = RunCount(t); i < n; ++i) {
    QSFixedRect r;
    PDETextGetBBox(o, kPDETextRun, i, &r);
    // The first box replaces the zero rectangle; a union with it would pull the origin into the
    // result. An element without runs keeps the zeros.
    if (i == 0) {
      all = r;
    } else {
      PDERectUnion(&all, &all, &r);
    }
  }
  PDERectNormalize(&all);
  t->elem.bbox = all;
  *box = all;
}

const PDEObjectProcs kTextProcs = {Destroy, nullptr, nullptr, Dump, nullptr, Copy, EnumResources, GetBBox};

void CopyOut(const void *record, size_t length, void *buffer, QSInt32 size) {
  if (size < 0 || (!buffer && size > 0)) PDERaise(PDEErrBadParm);
  // A short buffer gets the leading part, a long one is padded with zeros, and a null record gives
  // zeros throughout.
  const size_t n = (size_t)size < length ? (size_t)size : length;
  if (record && n) std::memcpy(buffer, record, n);
  if (!record) std::memset(buffer, 0, (size_t)size);
  if (record && (size_t)size > n) std::memset(static_cast<char *>(buffer) + n, 0, (size_t)size - n);
}

}  // namespace

PDEText QSCALL PDETextCreate(void) {
  PDEText t = PDEObjectNew(kPDEText, sizeof(PDETextRec), &kTextProcs);
  PDEDuring([&] { Rec(t)->runs = PDEPtrListNew(1); }, [&] { PDERelease(t); });
  return t;
}

QSInt32 QSCALL PDETextGetNumChars(PDEText text) { return CharCount(Check(text)); }
QSInt32 QSCALL PDETextGetNumRuns(PDEText text) { return RunCount(Check(text)); }

QSInt32 QSCALL PDETextRunGetCharOffset(PDEText text, QSInt32 run) {
  PDETextRec *t = Check(text);
  // Called for its range check alone. The sum below stops before the run, so with runs of 3 and 5
  // codes run 1 starts at 3.
  RunAt(t, run);
  int64_t n = 0;
  for (QSInt32 i = 0; i < run; ++i) n += RunAt(t, i)->count;
  return n > INT32_MAX ? INT32_MAX : (QSInt32)n;
}

QSInt32 QSCALL PDETextGetRunForChar(PDEText text, QSInt32 ch) {
  QSInt32 offset;
  return FindChar(Check(text), ch, &offset);
}

QSInt32 QSCALL PDETextRunGetNumChars(PDEText text, QSInt32 run) { return RunAt(Check(text), run)->count; }

void QSCALL PDETextGetBBox(PDEText text, QSUns32 flags, QSInt32 index, QSFixedRect *box) {
  const Target at = Locate(Check(text), flags, index, true);
  if (!box) PDERaise(PDEErrBadParm);
  if (at.isChar) {
    *box = BoxOf(at.run, true, at.offset);
    return;
  }
  // Only whole-run boxes are cached; a character's is worked out at each call.
  if (at.run->box.left == kNotComputed) at.run->box = BoxOf(at.run, false, 0);
  *box = at.run->box;
}

void QSCALL PDETextGetGState(PDEText text, QSUns32 flags, QSInt32 index, void *buffer, QSInt32 size) {
  const Target at = Locate(Check(text), flags, index, false);
  // A missing graphics state is an error here, while PDETextGetTextState answers a missing state
  // with zeros.
  if (!at.run->gstate) PDERaise(PDEErrBadParm);
  CopyOut(at.run->gstate, sizeof *at.run->gstate, buffer, size);
}

void QSCALL PDETextGetTextState(PDEText text, QSUns32 flags, QSInt32 index, void *buffer, QSInt32 size) {
  const Target at = Locate(Check(text), flags, index, false);
  CopyOut(at.run->state, sizeof(PDETextState), buffer, size);
}

PDEFont QSCALL PDETextGetFont(PDEText text, QSUns32 flags, QSInt32 index) {
  // The font comes back without an added reference; a caller that keeps it has to acquire its own.
  return Locate(Check(text), flags, index, false).run->font;
}

void QSCALL PDETextGetMatrix(PDEText text, QSUns32 flags, QSInt32 index, QSFixedMatrix *matrix) {
  const Target at = Locate(Check(text), flags, index, true);
  if (!matrix) PDERaise(PDEErrBadParm);
  *matrix = at.isChar ? MatrixAt(at.run, at.offset) : at.run->matrix;
}

void QSCALL PDETextGetStrokeMatrix(PDEText text, QSUns32 flags, QSInt32 index, QSFixedMatrix *matrix) {
  const Target at = Locate(Check(text), flags, index, false);
  if (!matrix) PDERaise(PDEErrBadParm);
  if (at.run->stroke) {
    *matrix = *at.run->stroke;
  } else {
    PDEMatrixSetIdentity(matrix);
  }
}

void QSCALL PDETextGetAdvanceWidth(PDEText text, QSUns32 flags, QSInt32 index, QSFixedPoint *advance) {
  const Target at = Locate(Check(text), flags, index, true);
  if (!advance) PDERaise(PDEErrBadParm);
  const QSFixed a = at.isChar ? Advance(at.run, at.offset, at.offset) : Advance(at.run, 0, at.run->count - 1);
  *advance = {a, 0};
  // Otherwise the result stays in em units along the baseline. As a vector it takes the matrix's
  // scale and rotation but not its origin: 0.75 under a = 12 gives 9.
  if (flags & kPDETextPageSpace) PDEMatrixTransformVector(&at.run->matrix, advance);
}

QSInt32 QSCALL PDETextGetText(PDEText text, QSUns32 flags, QSInt32 index, unsigned char *buffer) {
  const Target at = Locate(Check(text), flags, index, true);
  const QSInt32 n = at.isChar ? 1 : at.run->count;
  // No terminator is written; a call with a null buffer tells the length needed.
  if (buffer && n > 0) std::memcpy(buffer, at.run->codes + at.offset, (size_t)n);
  return n;
}

void QSCALL PDETextGetQuad(PDEText text, QSUns32 flags, QSInt32 index, QSFixedPoint quad[4]) {
  const Target at = Locate(Check(text), flags, index, true);
  if (!quad) PDERaise(PDEErrBadParm);
  PDEFontAttrs a;
  PDEFontGetAttrs(at.run->font, &a, sizeof a);
  // By default the quad runs from the origin to the advance; the font's left and right edges come
  // in only with the flag. Top and bottom are the font box's either way.
  QSFixedRect r = {0, EmOf(a.top), 0, EmOf(a.bottom)};
  if (flags & kPDETextFontBox) {
    r.left = EmOf(a.left);
    r.right = EmOf(a.right);
  }
  r.right =
      at.isChar ? RightEdge(r.right, at.run, at.offset, at.offset) : RightEdge(r.right, at.run, 0, at.run->count - 1);
  PDERectToPoints(&r, quad);
  const QSFixedMatrix m = at.isChar ? MatrixAt(at.run, at.offset) : at.run->matrix;
  PDEMatrixTransformPoints(&m, quad);
}

PDEExtGState PDETextGetExtGState(PDEText text, QSUns32 flags, QSInt32 index) {
  const Run *r = Locate(Check(text), flags, index, false).run;
  return r->gstate ? r->gstate->extGState : nullptr;
}

void QSCALL PDETextRunSetGState(PDEText text, QSInt32 run, const void *gstate, QSInt32 size) {
  Run *r = RunAt(Check(text), run);
  if (!gstate || size <= 0) PDERaise(PDEErrBadParm);
  r->gstate = PDEGStateHold(r->gstate, gstate, size);
  Changed(r);
}

void QSCALL PDETextRunSetTextState(PDEText text, QSInt32 run, const void *state, QSInt32 size) {
  Run *r = RunAt(Check(text), run);
  // Built before the old one is freed, so an allocation error leaves the run as it was. A null
  // record clears the state.
  PDETextState *kept = StateOf(state, size);
  PDEMemFree(r->state);
  r->state = kept;
  Changed(r);
}

void QSCALL PDETextRunSetFont(PDEText text, QSInt32 run, PDEFont font) {
  Run *r = RunAt(Check(text), run);
  CheckFont(font);
  // The new one first: it may be the one held now.
  PDEAcquire(font);
  PDERelease(r->font);
  r->font = font;
  Changed(r);
}

void QSCALL PDETextRunSetMatrix(PDEText text, QSInt32 run, const QSFixedMatrix *matrix) {
  Run *r = RunAt(Check(text), run);
  if (!matrix) PDERaise(PDEErrBadParm);
  r->matrix = *matrix;
  Changed(r);
}

void QSCALL PDETextRunSetStrokeMatrix(PDEText text, QSInt32 run, const QSFixedMatrix *matrix) {
  Run *r = RunAt(Check(text), run);
  const QSFixedMatrix *kept = nullptr;
  if (matrix && !PDEMatrixIsIdentity(matrix))
    kept = static_cast<const QSFixedMatrix *>(PDESharedIntern(matrix, sizeof *matrix));
  // Released only after the new block is interned, so an error changes nothing, and a matrix
  // inside the held block can still be read above.
  if (r->stroke) PDESharedRelease(r->stroke, sizeof *r->stroke);
  r->stroke = kept;
  Changed(r);
}

void QSCALL PDETextAdd(PDEText text, QSUns32 flags, QSInt32 index, const unsigned char *codes, QSInt32 count,
                       PDEFont font, const void *gstate, QSInt32 gstateSize, const void *state, QSInt32 stateSize,
                       const QSFixedMatrix *textMatrix, const QSFixedMatrix *strokeMatrix) {
  PDETextRec *t = Check(text);
  if (!(flags & (kPDETextRun | kPDETextChar)) || count < 0 || (!codes && count > 0) || !textMatrix)
    PDERaise(PDEErrBadParm);
  CheckFont(font);
  Run *r = NewRun(codes, count);
  r->font = font;
  PDEAcquire(font);
  r->matrix = *textMatrix;
  PDEDuring(
      [&] {
        if (gstate && gstateSize > 0) r->gstate = PDEGStateHold(nullptr, gstate, gstateSize);
        r->state = StateOf(state, stateSize);
        if (strokeMatrix)
          r->stroke = static_cast<const QSFixedMatrix *>(PDESharedIntern(strokeMatrix, sizeof *strokeMatrix));
      },
      [&] { DestroyRun(r); });
  const QSInt32 runs = RunCount(t);
  if (flags & kPDETextRun) {
    // The run bit is tested first, so it wins over the character bit. An index out of range is
    // clamped to the front or the end.
    InsertRun(t, index < 0 ? 0 : index > runs ? runs : index, r);
    return;
  }
  if (index < 1) {
    InsertRun(t, 0, r);
    return;
  }
  // Also catches an element with no characters, so FindChar below gets a position that exists.
  if (index >= CharCount(t)) {
    InsertRun(t, runs, r);
    return;
  }
  QSInt32 k;
  const QSInt32 i = FindChar(t, index, &k);
  if (k == 0) {
    InsertRun(t, i, r);
    return;
  }
  // Inside run i: the new run goes between its two halves.
  Run *held = RunAt(t, i);
  // Character 4 of a six-code run leaves 4 codes at i, the new run at i + 1 and the last 2 at i +
  // 2. `held` is untouched until both are in, so each handler only has to undo the insertion
  // before it and destroy the new runs.
  Run *tail = nullptr;
  PDEDuring([&] { tail = CopyRun(held, k, held->count - k, true); }, [&] { DestroyRun(r); });
  tail->matrix = MatrixAt(held, k);
  PDEDuring([&] { PDEPtrListInsert(t->runs, i + 1, r); },
            [&] {
              DestroyRun(r);
              DestroyRun(tail);
            });
  PDEDuring([&] { PDEPtrListInsert(t->runs, i + 2, tail); },
            [&] {
              PDEPtrListRemove(t->runs, i + 1);
              DestroyRun(r);
              DestroyRun(tail);
            });
  held->count = k;
  Changed(held);
}

void QSCALL PDETextRemove(PDEText text, QSUns32 flags, QSInt32 index, QSInt32 count) {
  PDETextRec *t = Check(text);
  if (flags & kPDETextRun) {
    RunAt(t, index);
    // The same index each time, because the later runs move down.
    for (QSInt32 n = 0; n < count; ++n) RemoveRun(t, index);
    return;
  }
  if (!(flags & kPDETextChar)) PDERaise(PDEErrBadParm);
  if (count <= 0) return;
  // Keeps index + count - 1 below from overflowing 32 bits.
  if ((int64_t)index + count - 1 > INT32_MAX) PDERaise(PDEErrBadParm);
  QSInt32 k1, k2;
  // Both ends are looked up before anything is removed, so a range past the end raises with the
  // text intact.
  const QSInt32 r1 = FindChar(t, index, &k1);
  const QSInt32 r2 = FindChar(t, index + count - 1, &k2);
  if (r1 == r2) {
    RemoveInRun(t, r1, k1, k2);
    return;
  }
  // Worked from the back, so that r1 and the runs still to go keep their indices. With runs of 4,
  // 3 and 5 codes, index 2 and count 7 take codes 0 to 1 of run 2, all of run 1 and codes 2 to 3
  // of run 0.
  RemoveInRun(t, r2, 0, k2);
  for (QSInt32 i = r2 - 1; i > r1; --i) RemoveRun(t, i);
  RemoveInRun(t, r1, k1, RunAt(t, r1)->count - 1);
}

void QSCALL PDETextSplitRunAt(PDEText text, QSInt32 ch) {
  PDETextRec *t = Check(text);
  QSInt32 k;
  const QSInt32 i = FindChar(t, ch, &k);
  // A character that already starts a run needs no split.
  if (k > 0) SplitRun(t, i, k);
}

void QSCALL PDETextReplaceChars(PDEText text, QSUns32 flags, QSInt32 index, const unsigned char *codes, QSInt32 count) {
  PDETextRec *t = Check(text);
  const Target at = Locate(t, flags, index, true);
  if (count <= 0) return;
  if (!codes) PDERaise(PDEErrBadParm);
  if (!at.isChar) {
    // Surplus codes are ignored and a shorter input leaves the rest; the run's length never
    // changes.
    std::memcpy(at.run->codes, codes, (size_t)(count < at.run->count ? count : at.run->count));
    return;
  }
  QSInt32 i = at.index, k = at.offset, given = 0;
  // Only the first run starts at the offset; `k = 0` in the step sends the later ones to their
  // first code. With runs of 3 and 4, five codes from index 1 fill two and then three places. Past
  // the last run the remainder is dropped.
  for (const QSInt32 runs = RunCount(t); i < runs && given < count; ++i, k = 0) {
    Run *r = RunAt(t, i);
    for (; k < r->count && given < count; ++k) r->codes[k] = codes[given++];
  }
}
