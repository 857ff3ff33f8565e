// The Type 2 escapes: arithmetic, the stack and the flex family.
#include "fs_charstring_priv.h"

#include <cstdint>

#include "core/fs_pfloat_priv.h"
#include "qs_fixed.h"

// Runs the Type 2 escapes on the operand stack, popping the last operand first. Put, get, load and
// store move values between the stack, the transient array and the registry. The four flex
// operators are reduced to six absolute points, which go to DrawFlexType2 when hinted output is
// being drawn and to DrawFlex otherwise. Broken limits leave through Fail, so a returned value is
// 0 unless RestartGlobal supplies it.
QSInt32 FSCharRun::Type2Escape(int e) {
  switch (e) {
    case FSEscAnd: Binary([](QSFixed a, QSFixed b) { return (a && b) ? kOne : 0; }); return 0;
    case FSEscOr: Binary([](QSFixed a, QSFixed b) { return (a || b) ? kOne : 0; }); return 0;
    case FSEscNot: Push(Pop() ? 0 : kOne); return 0;
    case FSEscStore: {
      QSFixed *a = Top(4);
      QSInt32 item = Int(a[0]), i = Int(a[1]), j = Int(a[2]), count = Int(a[3]);
      sp -= 4;
      // A bad item or range makes store do nothing, with its operands already taken, instead of
      // failing the glyph; load behaves the same way.
      if (item < 0 || item > 2 || i < 0 || j < 0 || count < 0) return 0;
      FSRegistryItem &r = inst->registry[item];
      if ((int64_t)i + count > r.count || (int64_t)j + count > inst->transientSize || !r.values) return 0;
      QSFixed *t = Transient();
      for (QSInt32 k = 0; k < count; ++k) r.values[i + k] = t[j + k];
      return 0;
    }
    case FSEscLoad: {
      QSFixed *a = Top(3);
      QSInt32 item = Int(a[0]), j = Int(a[1]), count = Int(a[2]);
      sp -= 3;
      if (item < 0 || item > 2 || j < 0 || count < 0) return 0;
      FSRegistryItem &r = inst->registry[item];
      if (count > r.count || (int64_t)j + count > inst->transientSize || !r.values) return 0;
      QSFixed *t = Transient();
      // Load has no registry offset: it copies from the first value on, where store can begin at
      // i.
      for (QSInt32 k = 0; k < count; ++k) t[j + k] = r.values[k];
      return 0;
    }
    case FSEscAbs: {
      QSFixed a = Pop();
      // Neg wraps, so the most negative value comes back unchanged.
      Push(a < 0 ? Neg(a) : a);
      return 0;
    }
    case FSEscAdd: Binary(Add); return 0;
    case FSEscSub: Binary(Sub); return 0;
    case FSEscNeg: Push(Neg(Pop())); return 0;
    case FSEscEq: Binary([](QSFixed a, QSFixed b) { return a == b ? kOne : 0; }); return 0;
    case FSEscDrop: Pop(); return 0;
    case FSEscPut: {
      QSInt32 at = Int(Pop());
      QSFixed v = Pop();
      TransientAt(at) = v;
      return 0;
    }
    case FSEscGet: {
      QSInt32 at = Int(Pop());
      Push(TransientAt(at));
      return 0;
    }
    case FSEscIfelse: {
      QSFixed v2 = Pop(), v1 = Pop(), s2 = Pop(), s1 = Pop();
      Push(v1 <= v2 ? s1 : s2);
      return 0;
    }
    case FSEscMul: Binary([](QSFixed a, QSFixed b) { return QSFixedMultiply(a, b); }); return 0;
    case FSEscQuotient: Binary([](QSFixed a, QSFixed b) { return QSFixedDivide(a, b); }); return 0;
    case FSEscSqrt: {
      QSFixed a = Pop();
      // Zero and negative operands give 0 and never reach the root.
      Push(a <= 0 ? 0 : FSPFloatToFixed(FSPFloatSqrt(FSPFloatFromFixed(a))));
      return 0;
    }
    case FSEscDup: {
      QSFixed a = Pop();
      Push(a);
      Push(a);
      return 0;
    }
    case FSEscExch: {
      QSFixed b = Pop(), a = Pop();
      Push(b);
      Push(a);
      return 0;
    }
    case FSEscIndex: {
      QSInt32 i = Int(Pop());
      if (i < 0) i = 0;
      // The index counts down from the operand just below it: with 10 20 30 and index 2, the
      // result is 10. A negative index copies the top one.
      if (i >= sp) Fail();
      Push(st[sp - 1 - i]);
      return 0;
    }
    case FSEscRoll: {
      QSInt32 j = Int(Pop()), n = Int(Pop());
      if (n < 0 || n > sp) Fail();
      if (n > 0) {
        QSFixed tmp[kStack];
        QSFixed *base = st + sp - n;
        // Brings a shift of either sign into 0 to n - 1: j = -1 with n = 3 gives 2, so a b c
        // becomes b c a. The test for n > 0 keeps the remainder from dividing by zero.
        QSInt32 shift = ((j % n) + n) % n;
        for (QSInt32 i = 0; i < n; ++i) tmp[(i + shift) % n] = base[i];
        for (QSInt32 i = 0; i < n; ++i) base[i] = tmp[i];
      }
      return 0;
    }
    case FSEscHflex:
    case FSEscFlex:
    case FSEscHflex1:
    case FSEscFlex1: {
      static const int counts[] = {7, 13, 9, 11};
      // The table follows the codes from 34 up, so its order must match hflex, flex, hflex1,
      // flex1.
      int need = counts[e - 34];
      if (sp < need) Fail();
      QSFixed *a = st + sp - need;
      QSFixed x0 = cur[0], y0 = cur[1];
      QSFixed p[6][2];
      if (e == FSEscHflex) {
        p[0][0] = Add(x0, a[0]), p[0][1] = y0;
        p[1][0] = Add(p[0][0], a[1]), p[1][1] = Add(y0, a[2]);
        p[2][0] = Add(p[1][0], a[3]), p[2][1] = p[1][1];
        p[3][0] = Add(p[2][0], a[4]), p[3][1] = p[1][1];
        p[4][0] = Add(p[3][0], a[5]), p[4][1] = y0;
        p[5][0] = Add(p[4][0], a[6]), p[5][1] = y0;
      } else if (e == FSEscFlex) {
        QSFixed x = x0, y = y0;
        for (int i = 0; i < 6; ++i) {
          x = Add(x, a[2 * i]);
          y = Add(y, a[2 * i + 1]);
          p[i][0] = x, p[i][1] = y;
        }
      } else if (e == FSEscHflex1) {
        p[0][0] = Add(x0, a[0]), p[0][1] = Add(y0, a[1]);
        p[1][0] = Add(p[0][0], a[2]), p[1][1] = Add(p[0][1], a[3]);
        p[2][0] = Add(p[1][0], a[4]), p[2][1] = p[1][1];
        p[3][0] = Add(p[2][0], a[5]), p[3][1] = p[1][1];
        p[4][0] = Add(p[3][0], a[6]), p[4][1] = Add(p[3][1], a[7]);
        // The end returns to the starting y whatever the earlier y steps add up to.
        p[5][0] = Add(p[4][0], a[8]), p[5][1] = y0;
      } else {  // flex1
        QSFixed x = x0, y = y0;
        for (int i = 0; i < 5; ++i) {
          x = Add(x, a[2 * i]);
          y = Add(y, a[2 * i + 1]);
          p[i][0] = x, p[i][1] = y;
        }
        int64_t dx = (int64_t)x - x0, dy = (int64_t)y - y0;
        // The last operand runs along the axis with the larger total so far, and the other
        // coordinate returns to the start. Totals of 100 and -8 make it an x step; a tie makes it
        // a y step.
        if ((dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy))
          p[5][0] = Add(x, a[10]), p[5][1] = y0;
        else
          p[5][0] = x0, p[5][1] = Add(y, a[10]);
      }
      // flex carries its depth; the other three take half a pixel.
      const QSFixed height = e == FSEscFlex ? a[12] : 50 * kOne;
      sp -= need;
      if (!widthSeen) Settle(false, 0);
      if (!hinting || Collecting()) {
        DrawFlex(p);
      } else {
        // Stems must be locked first, because the flex points are mapped through the hints as they
        // are drawn.
        LockBeforeDrawing();
        DrawFlexType2(p, height);
      }
      // In a Type 2 run this also clears operands below those the flex used; otherwise they stay.
      if (type2) sp = 0;
      return 0;
    }
    case FSEscRestart: return RestartGlobal();
    default: Fail();
  }
}
