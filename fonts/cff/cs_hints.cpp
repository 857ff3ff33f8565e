// Type 2 stems, hint masks, counter masks and flex rewritten as Type 1
// stems, hint-replacement subroutines, stem triples and flex sequences.
#include "cff_priv.h"

#include <cstdlib>

namespace {

int32_t Add(int32_t a, int32_t b) { return CFFSaturateInt32(int64_t{a} + b); }

void WriteStem(CSConverter* cv, T1CharBuffer* t, const CSStem& s) {
  T1BufAppendFixed(cv, t, s.pos);
  T1BufAppendFixed(cv, t, s.width);
  T1BufAppendOp(cv, t, s.op);
}

// A full set of three goes out as one hstem3 or vstem3. One or two stems cannot use that operator
// and are written as ordinary stems.
void WriteGroup(CSConverter* cv, T1CharBuffer* t, const CSStem* group, int n, uint16_t triple) {
  if (n == 3) {
    for (int i = 0; i < 3; ++i) {
      T1BufAppendFixed(cv, t, group[i].pos);
      T1BufAppendFixed(cv, t, group[i].width);
    }
    T1BufAppendOp(cv, t, triple);
    return;
  }
  for (int i = 0; i < n; ++i) WriteStem(cv, t, group[i]);
}

// Reads the mask that follows hintmask or cntrmask: one bit per stem. The
// bytes are read only while the charstring has them.
int ReadMask(CSConverter* cv, uint8_t* mask) {
  // Rounded up to whole bytes: 9 stems take 2. All stems must be known by now, or the cursor would
  // stop inside the mask and its rest would be read as operators.
  int bytes = (cv->stemCount + 7) / 8;
  if (cv->end - cv->cursor < bytes) return CFFBadCharstring;
  for (int i = 0; i < bytes; ++i) mask[i] = *cv->cursor++;
  return CFFOk;
}

// Stem 0 is the highest bit of the first byte; stem 9 is bit 6 of mask[1].
bool Selected(const uint8_t* mask, int i) { return (mask[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

// Turns edge-relative stems into absolute ones: the operands 10 20 30 40 give a stem at 10 of
// width 20, then one at 10 + 20 + 30 = 60 of width 40. The running edge starts at 0 again for each
// operator.
void CSAddStems(CSConverter* cv, uint16_t op) {
  int32_t edge = 0;
  for (int i = 0; i + 1 < cv->count; i += 2) {
    if (cv->stemCount >= CFFMaxStems) {
      cv->error = CFFTooManyStems;
      return;
    }
    int32_t a = cv->stack[i].value, b = cv->stack[i + 1].value;
    CSStem& s = cv->stems[cv->stemCount++];
    s.pos = Add(edge, a);
    s.width = b;
    s.op = op;
    s.counter = 0;
    edge = Add(s.pos, b);
  }
}

// Writes stems to target, in maskMode only those chosen by the mask at the cursor. Counter stems
// are held back and written last as triples. Without maskMode the cursor is not touched, so
// CSPrepareOp can call this in the middle of another operator.
int CSEmitHints(CSConverter* cv, T1CharBuffer* target, bool maskMode) {
  uint8_t mask[CFFMaxStems / 8] = {};
  if (maskMode) {
    int rc = ReadMask(cv, mask);
    if (rc) return rc;
  }
  CSStem h[3], v[3];
  int nh = 0, nv = 0;
  for (int i = 0; i < cv->stemCount; ++i) {
    if (maskMode && !Selected(mask, i)) continue;
    const CSStem& s = cv->stems[i];
    if (!s.counter) {
      WriteStem(cv, target, s);
      continue;
    }
    CSStem* group = s.op == FSCodeHstem ? h : v;
    int& n = s.op == FSCodeHstem ? nh : nv;
    if (n == 3) {
      cv->error = CFFBadCharstring;
      return CFFBadCharstring;
    }
    group[n++] = s;
  }
  WriteGroup(cv, target, h, nh, FSCodeHstem3);
  WriteGroup(cv, target, v, nv, FSCodeVstem3);
  cv->initialHints = 0;
  return CFFOk;
}

int CSHintMask(CSConverter* cv) {
  // Operands left before the mask are vertical stems whose operator was omitted. They are added
  // first because the length of the mask depends on stemCount.
  if (cv->count > 0) {
    CSPrepareOp(cv, 0, 0, true, cv->count & ~1);
    CSAddStems(cv, FSCodeVstem);
    if (cv->error) return static_cast<int>(cv->error);
  }
  // The first set of hints goes straight into the glyph. Later sets replace hints already in
  // force, so each gets a Subrs entry of its own.
  if (cv->hintState == 1 || cv->initialHints) {
    cv->hintState = 2;
    return CSEmitHints(cv, &cv->chars, true);
  }
  cv->hintState = 2;
  int rc = T1BufBeginEntry(cv, &cv->subrs);
  if (rc) return rc;
  int32_t k = static_cast<int32_t>(cv->subrs.entryCount - 1);
  // Writes "k 4 callsubr": entry 4 passes k to othersubr 3 and calls the subroutine number it pops
  // back.
  T1BufAppendInt(cv, &cv->chars, k);
  T1BufAppendInt(cv, &cv->chars, 4);
  T1BufAppendOp(cv, &cv->chars, FSCodeCallsubr);
  return CSEmitHints(cv, &cv->subrs, true);
}

// Writes nothing itself. The marks last for the rest of the glyph and show up the next time
// CSEmitHints runs.
int CSCounterMask(CSConverter* cv) {
  if (cv->count > 0) {
    CSPrepareOp(cv, 0, 0, true, cv->count & ~1);
    CSAddStems(cv, FSCodeVstem);
    if (cv->error) return static_cast<int>(cv->error);
  }
  uint8_t mask[CFFMaxStems / 8] = {};
  int rc = ReadMask(cv, mask);
  if (rc) return rc;
  for (int i = 0; i < cv->stemCount; ++i)
    if (Selected(mask, i)) cv->stems[i].counter = 1;
  return CFFOk;
}

namespace {

void Call(CSConverter* cv, int subr) {
  T1BufAppendInt(cv, &cv->chars, subr);
  T1BufAppendOp(cv, &cv->chars, FSCodeCallsubr);
}

void FlexPoint(CSConverter* cv, int32_t dx, int32_t dy) {
  T1CharBuffer* t = &cv->chars;
  if (dx == 0) {
    T1BufAppendFixed(cv, t, dy);
    T1BufAppendOp(cv, t, FSCodeVmoveto);
  } else if (dy == 0) {
    T1BufAppendFixed(cv, t, dx);
    T1BufAppendOp(cv, t, FSCodeHmoveto);
  } else {
    T1BufAppendFixed(cv, t, dx);
    T1BufAppendFixed(cv, t, dy);
    T1BufAppendOp(cv, t, FSCodeRmoveto);
  }
  Call(cv, 2);
}

// Writes a Type 1 flex: Subrs 1 opens it, seven moves each followed by Subrs 2 give the reference
// point and the six curve points, and Subrs 0 closes it with the depth and the absolute end point.
void Flex(CSConverter* cv, const int32_t d[12], int32_t depth) {
  cv->flexUsed = 1;
  int32_t x0 = cv->x, y0 = cv->y;
  int64_t sx = 0, sy = 0;
  for (int i = 0; i < 6; ++i) sx += d[2 * i], sy += d[2 * i + 1];
  int32_t xe = CFFSaturateInt32(x0 + sx), ye = CFFSaturateInt32(y0 + sy);
  int32_t rx, ry;  // reference point
  // The reference point lies level with the end point, at the joint of the two curves. From (0, 0)
  // with x deltas 10 20 20 20 20 10 and no net y, it is (50, 0).
  if (std::llabs(int64_t{xe} - x0) > std::llabs(int64_t{ye} - y0)) {
    rx = CFFSaturateInt32(int64_t{x0} + d[0] + d[2] + d[4]);
    ry = ye;
  } else {
    rx = xe;
    ry = CFFSaturateInt32(int64_t{y0} + d[1] + d[3] + d[5]);
  }
  CSPrepareOp(cv, 2, 1, false, 0);
  Call(cv, 1);
  int32_t mx = CFFSaturateInt32(int64_t{rx} - x0), my = CFFSaturateInt32(int64_t{ry} - y0);
  T1CharBuffer* t = &cv->chars;
  if (mx != 0 && my != 0) {
    T1BufAppendFixed(cv, t, mx);
    T1BufAppendFixed(cv, t, my);
    T1BufAppendOp(cv, t, FSCodeRmoveto);
  } else if (mx != 0) {
    T1BufAppendFixed(cv, t, mx);
    T1BufAppendOp(cv, t, FSCodeHmoveto);
  } else {
    T1BufAppendFixed(cv, t, my);
    T1BufAppendOp(cv, t, FSCodeVmoveto);
  }
  Call(cv, 2);
  // The first curve point is given from the reference point, not from the start: in that example 0
  // + 10 - 50 = -40. The other points follow one another as usual.
  FlexPoint(cv, CFFSaturateInt32(int64_t{x0} + d[0] - rx), CFFSaturateInt32(int64_t{y0} + d[1] - ry));
  for (int i = 1; i < 6; ++i) FlexPoint(cv, d[2 * i], d[2 * i + 1]);
  T1BufAppendFixed(cv, t, depth);
  T1BufAppendFixed(cv, t, xe);
  T1BufAppendFixed(cv, t, ye);
  Call(cv, 0);
  cv->x = xe;
  cv->y = ye;
}

}  // namespace

// Spreads the four operators into six dx dy pairs for Flex, with absent deltas left at 0. The
// exact operand count is checked first, so the fixed indexes below stay within what was read.
int CSFlexOperator(CSConverter* cv) {
  int32_t d[12] = {};
  int32_t depth = 50 * 65536;
  auto a = [cv](int i) { return cv->stack[i].value; };
  if (cv->count != FSCharOperands(cv->op, 2)) return CFFBadCharstring;
  switch (cv->op) {
    case FSCodeFlex:
      for (int i = 0; i < 12; ++i) d[i] = a(i);
      depth = a(12);
      break;
    case FSCodeHflex:  // hflex: dx1 dx2 dy2 dx3 dx4 dx5 dx6
      d[0] = a(0);
      d[2] = a(1), d[3] = a(2);
      d[4] = a(3);
      d[6] = a(4);
      // The second curve undoes the rise of the first, which brings the end back to the starting
      // height.
      d[8] = a(5), d[9] = CFFSaturateInt32(-int64_t{a(2)});
      d[10] = a(6);
      break;
    case FSCodeHflex1:  // hflex1: dx1 dy1 dx2 dy2 dx3 dx4 dx5 dy5 dx6
      d[0] = a(0), d[1] = a(1);
      d[2] = a(2), d[3] = a(3);
      d[4] = a(4);
      d[6] = a(5);
      d[8] = a(6), d[9] = a(7);
      d[10] = a(8), d[11] = CFFSaturateInt32(-(int64_t{a(1)} + a(3) + a(7)));
      break;
    default: {  // flex1: dx1 dy1 ... dx5 dy5 d6
      int64_t sx = 0, sy = 0;
      for (int i = 0; i < 10; ++i) {
        d[i] = a(i);
        (i % 2 ? sy : sx) += a(i);
      }
      // The last operand follows the longer axis, and the other one returns to its start: sums of
      // 80 and 6 give d[10] = a(10) and d[11] = -6.
      if (std::llabs(sx) > std::llabs(sy)) {
        d[10] = a(10);
        d[11] = CFFSaturateInt32(-sy);
      } else {
        d[10] = CFFSaturateInt32(-sx);
        d[11] = a(10);
      }
      break;
    }
  }
  Flex(cv, d, depth);
  return static_cast<int>(cv->error);
}
