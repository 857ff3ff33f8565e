// The Type 1 side of the interpreter: the other-subroutine calls (flex,
// hint replacement, multiple-master blends and arithmetic) and the Type 1
// escapes.
#include "fs_charstring_priv.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "qs_fixed.h"

// Runs the Type 1 escapes: Type1Escape takes operands from the top of the stack and hands
// callothersubr to CallOtherSubr, which pops a number and a count and works on the arguments
// below. Results return by two routes: values stored in pops, which later pop escapes push one by
// one, or values left on the stack, with popSatisfied counting the pops that then do nothing. For
// flex, call 1 records the start and call 0 needs nine collected points before DrawFlexHinted
// draws them. DrawFlexType2 recasts six Type 2 points into the same nine slots. A kRestart result
// passes up so that the glyph starts again.
QSInt32 FSCharRun::CallOtherSubr() {
  QSInt32 number = Int(Pop());
  QSInt32 n = Int(Pop());
  if (n < 0 || n > sp) Fail();
  QSFixed *args = st + sp - n;
  // Results of an earlier call that were not popped are dropped here, so a later pop cannot pick
  // up a stale value.
  popCount = popNext = popSatisfied = 0;
  auto toPops = [&](const QSFixed *v, int count) {
    if (count > kPops) Fail();
    for (int i = 0; i < count; ++i) pops[i] = v[i];
    popCount = count;
  };
  auto need = [&](int count) {
    if (n != count) Fail();
  };
  switch (number) {
    case 0: {
      need(3);
      if (!flexing || flexCount != 9) Fail();
      flexing = false;
      QSFixed end[2] = {args[1], args[2]}, height = args[0];
      sp -= 3;
      cur[0] = flexStart[0], cur[1] = flexStart[1];
      DrawFlexHinted(height);
      // The end point comes back as x, then y, the order in which setcurrentpoint reads its two
      // operands.
      toPops(end, 2);
      return 0;
    }
    case 1:
      sp -= n;
      flexing = true;
      flexCount = 0;
      flexStart[0] = cur[0], flexStart[1] = cur[1];
      return 0;
    case 2: sp -= n; return 0;
    case 3: {
      need(1);
      QSFixed v = args[0];
      sp -= 1;
      // Hint replacement: the stems that follow replace the ones in force.
      if (hinting && hints.Replace()) return Redraw();
      toPops(&v, 1);
      return 0;
    }
    case 4: {
      need(1);
      sp -= 1;
      QSFixed v = 3 * kOne;
      toPops(&v, 1);
      return 0;
    }
    case 6: need(0); return RestartGlobal();
    case 12:
    case 13: {
      if (n < 1 || n > 22) Fail();
      // Collected in the analysis pass; 13 places the declared counter
      // groups and draws the rest of the glyph in pass 3. Groups that come
      // after the outline began, or overflow the buffer, are dropped.
      if (hinting && hints.pass == 0 && !counterDropped) {
        // With 22 operands a call, 36 calls store 792 values and the next would need 814, over
        // 800. The flag then also keeps call 13 from placing the groups stored so far, and the
        // pass stays 0.
        if (counterCount + n > kCounterOps || drewInPass) {
          counterDropped = true;
        } else {
          for (QSInt32 i = 0; i < n; ++i) counterOps[counterCount++] = args[i];
        }
      }
      sp -= n;
      if (number == 13 && hinting && hints.pass == 0 && !counterDropped) {
        // Call 13 has at least one operand of its own, so it has just passed the drewInPass test
        // above: no outline was skipped in this pass, and drawing can begin from here. Either
        // answer leaves pass 0.
        hints.pass = hints.CounterStems(counterOps, counterCount, sb) ? 3 : 2;
        counterCount = 0;
      }
      return 0;
    }
    case 14:
    case 15:
    case 16:
    case 17:
    case 18: {
      static const int results[] = {1, 2, 3, 4, 6};
      int k = results[number - 14];
      if (n != k * Masters()) Fail();
      Blend(args, k);
      // The blended values stay on the stack in place of the arguments. Call 16 with 4 masters has
      // k = 3 and n = 12: sp falls by 9, and the next three pops push nothing.
      sp = sp - n + k;
      popSatisfied = k;
      return 0;
    }
    case 19: {
      need(1);
      QSInt32 at = Int(args[0]);
      sp -= 1;
      QSFixed *t = Transient();
      // The whole weight vector must fit: with 32 entries and 4 masters, the last valid start is
      // 28.
      if (at < 0 || (int64_t)at + Masters() > inst->transientSize) Fail();
      for (QSInt32 i = 0; i < Masters(); ++i) t[at + i] = inst->weights[i];
      return 0;
    }
    case 20:
    case 21:
    case 22:
    case 23: {
      need(2);
      QSFixed a = args[0], b = args[1];
      sp -= 2;
      QSFixed r = number == 20   ? Add(a, b)
                  : number == 21 ? Sub(a, b)
                  : number == 22 ? QSFixedMultiply(a, b)
                                 : QSFixedDivide(a, b);
      Push(r);
      popSatisfied = 1;
      return 0;
    }
    case 24:
    case 26: {
      need(2);
      QSFixed v = args[0];
      QSInt32 at = Int(args[1]);
      sp -= 2;
      TransientAt(at) = v;
      return 0;
    }
    case 25: {
      need(1);
      QSInt32 at = Int(args[0]);
      sp -= 1;
      Push(TransientAt(at));
      popSatisfied = 1;
      return 0;
    }
    case 27: {
      need(4);
      // Operands 5 7 2 3 give 5, since 2 <= 3; equal values also choose the first.
      QSFixed r = args[2] <= args[3] ? args[0] : args[1];
      sp -= 4;
      Push(r);
      popSatisfied = 1;
      return 0;
    }
    case 28: {
      need(0);
      QSUns32 seed = (QSUns32)inst->randomSeed * 1103515245u + 12345u;
      inst->randomSeed = (QSInt32)seed;
      // The raw result runs from 1 to 65536, that is from just above 0 to exactly 1.0, and is
      // never 0. The seed is kept in the instance, so the sequence goes on with the next call.
      Push((QSFixed)((seed >> 16) + 1));
      popSatisfied = 1;
      return 0;
    }
    case 29:
      need(1);
      Push(args[0]);
      return 0;
    case 30:
      need(2);
      std::swap(args[0], args[1]);
      return 0;
    default: {
      // This bound leaves room in copy for the number after the arguments. The pops return copy as
      // it stands after the hook; with no hook the arguments come back unchanged, first one first.
      if (n > kPops) Fail();
      QSFixed copy[kPops + 1];
      for (int i = 0; i < n; ++i) copy[i] = args[i];
      copy[n] = number * kOne;
      sp -= n;
      if (procs && procs->OtherSubrHook) procs->OtherSubrHook(n + 1, copy, cd);
      toPops(copy, n);
      return 0;
    }
  }
}

namespace {

// Flex output continues the path from the point before the flex.
struct FlexOut {
  const FSBuildPathProcs *path;
  // Where the output has got to. curveTo needs the start of its curve as well, so both callbacks
  // move this on even when there is no path to call.
  QSFixed at[2];
  static void Line(const QSFixed *p, void *d) {
    auto *o = static_cast<FlexOut *>(d);
    if (o->path && o->path->lineTo) o->path->lineTo(p, o->path->data);
    o->at[0] = p[0], o->at[1] = p[1];
  }
  static void Curve(const QSFixed *c1, const QSFixed *c2, const QSFixed *end, void *d) {
    auto *o = static_cast<FlexOut *>(d);
    if (o->path && o->path->curveTo) o->path->curveTo(o->at, c1, c2, end, o->path->data);
    o->at[0] = end[0], o->at[1] = end[1];
  }
};

}  // namespace

void FSCharRun::DrawFlexHinted(QSFixed height) {
  if (!widthSeen) Settle(false, 0);
  drewInPass = true;
  // The analysis pass sends nothing out, but cur and open must end as if the flex had been drawn,
  // or the relative moves after it would start from the wrong place.
  if (Collecting()) {
    cur[0] = flex[8][0], cur[1] = flex[8][1];
    open = true;
    return;
  }
  // Slots 0 to 8 as collected: the reference point twice, two controls,
  // the join twice, two controls, the end.
  FSFlexRecord f;
  for (int i = 0; i < 9; ++i) {
    // Slots 0 and 4 stay in character space while their twins 1 and 5 are mapped, so the record
    // holds the reference point and the join both unhinted and hinted. Slot 9 does the same for
    // the end in slot 8.
    if (hinting && i != 0 && i != 4) {
      hints.Map(flex[i], f.p[i]);
    } else {
      f.p[i][0] = flex[i][0], f.p[i][1] = flex[i][1];
    }
  }
  f.p[9][0] = flex[8][0], f.p[9][1] = flex[8][1];
  FlexOut out{path, {0, 0}};
  Device(flexStart, out.at);
  const FSFlexSink sink{FlexOut::Line, FlexOut::Curve, &out};
  if (hinting)
    FSFlexRender(&f, height, sink, kOne, inst->paintType == 2);
  else
    FSFlexDrawCurves(&f, sink);
  cur[0] = flex[8][0], cur[1] = flex[8][1];
  open = true;
}

void FSCharRun::DrawFlexType2(const QSFixed (*p)[2], QSFixed height) {
  // The reference point is where the chord from the start to the end lies
  // below (or beside) the join: the bump's depth is measured from it.
  const QSFixed x0 = cur[0], y0 = cur[1];
  const int64_t dx = (int64_t)p[5][0] - x0, dy = (int64_t)p[5][1] - y0;
  // Finds the chord's position at the join: from (0,0) to (100,10) with the join at x = 50 it
  // gives y = 5. A zero run means that start and end coincide, and the clamp keeps the conversion
  // back to an integer defined.
  auto along = [](QSFixed base, int64_t rise, int64_t run, int64_t at) {
    if (run == 0) return base;
    const double v = (double)base + (double)rise * (double)at / (double)run;
    return (QSFixed)std::clamp(v, (double)INT32_MIN, (double)INT32_MAX);
  };
  QSFixed ref[2];
  // Dividing by the longer extent keeps the slope at 1 or less and leaves a zero divisor only for
  // a chord without length.
  if ((dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy)) {
    ref[0] = p[2][0];
    ref[1] = along(y0, dy, dx, (int64_t)p[2][0] - x0);
  } else {
    ref[1] = p[2][1];
    ref[0] = along(x0, dx, dy, (int64_t)p[2][1] - y0);
  }
  // The Type 1 layout: the reference point and the join twice.
  const QSFixed *slots[9] = {ref, ref, p[0], p[1], p[2], p[2], p[3], p[4], p[5]};
  // The slots point into p, so p must not lie inside flex, which is overwritten here.
  for (int i = 0; i < 9; ++i) flex[i][0] = slots[i][0], flex[i][1] = slots[i][1];
  flexStart[0] = x0, flexStart[1] = y0;
  DrawFlexHinted(height);
}

bool FSCharRun::Type1Escape(int e, QSInt32 *result) {
  *result = 0;
  switch (e) {
    case FSEscDotsection: sp = 0; return true;
    case FSEscVstem3:
    case FSEscHstem3: {
      QSFixed *a = Top(6);
      if (!widthSeen) Settle(false, 0);
      const int ax = e == FSEscHstem3 ? 1 : 0;
      if (hinting) hints.Triple(ax, a, sb[ax]);
      sp -= 6;
      return true;
    }
    case FSEscSeac: {
      QSFixed *a = Top(5);
      QSFixed asb = a[0], adx = a[1], ady = a[2];
      QSInt32 base = Int(a[3]), accent = Int(a[4]);
      sp -= 5;
      *result = Seac(asb, adx, ady, base, accent);
      return true;
    }
    case FSEscSbw: {
      QSFixed *a = Top(4);
      QSFixed v[4] = {a[0], a[1], a[2], a[3]};
      sp -= 4;
      Sbw(v[0], v[1], v[2], v[3]);
      return true;
    }
    case FSEscDiv: {
      QSFixed b = Pop(), a = Pop();
      // With largeInt set, a is a plain integer instead of 16.16, so b is brought to the same
      // scale: 100000 and 10.0 divide as 100000 by 10, giving 10000.0. The fraction of b is lost.
      if (largeInt) {
        b >>= 16;
        largeInt = false;
      }
      Push(QSFixedDivide(a, b));
      return true;
    }
    case FSEscCallothersubr: *result = CallOtherSubr(); return true;
    case FSEscPop:
      // Results already on the stack are counted off first; only then does a pop push the next
      // stored value. With neither left, the glyph fails.
      if (popSatisfied > 0) {
        --popSatisfied;
      } else if (popNext < popCount) {
        Push(pops[popNext++]);
      } else {
        Fail();
      }
      return true;
    case FSEscSetcurrentpoint: {
      QSFixed *a = Top(2);
      cur[0] = a[0], cur[1] = a[1];
      sp -= 2;
      return true;
    }
    default: return false;
  }
}
