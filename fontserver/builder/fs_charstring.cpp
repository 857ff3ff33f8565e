// The charstring interpreter for Type 1 and Type 2 charstrings. Every push,
// pop, buffer store and array index is checked: a charstring that breaks a
// limit ends the glyph with -1.
#include "fs_builder_priv.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "fs_pfloat_priv.h"
#include "qs_fixed.h"

namespace {

// Type 1 operands fit 43 entries; the Type 2 format allows 48, and real
// compact fonts use them.
constexpr int kStack = 48;
constexpr int kStackType1 = 43;
constexpr int kCalls = 11;
constexpr int kPops = 10;
constexpr int kFlex = 10;
// Bytes one glyph may run through: subroutines called in loops could
// otherwise run for ever and fill memory with outline.
constexpr QSInt32 kMaxSteps = 1 << 20;
constexpr QSFixed kOne = 0x10000;

struct Stop {
  QSInt32 code;
};
struct Restart {};

[[noreturn]] void Fail(QSInt32 code = FSBuildBad) { throw Stop{code}; }

QSFixed Add(QSFixed a, QSFixed b) { return (QSFixed)((QSUns32)a + (QSUns32)b); }
QSFixed Sub(QSFixed a, QSFixed b) { return (QSFixed)((QSUns32)a - (QSUns32)b); }
QSFixed Neg(QSFixed v) { return (QSFixed)(0u - (QSUns32)v); }
QSInt32 Int(QSFixed v) { return v >> 16; }

struct Level {
  const unsigned char *data;
  QSInt32 pos, len;
  QSInt32 index;
  QSInt32 kind;
  bool fetched;
};

// Reads entry index of an offset table; false when it is not resident.
bool Entry(const unsigned char *base, const unsigned char *offsets, QSInt32 offSize, QSInt32 count, QSInt32 size,
           QSInt32 index, const unsigned char **data, QSInt32 *len) {
  if (!base || !offsets || offSize < 2 || offSize > 4 || index < 0 || index >= count || size <= 0) return false;
  auto read = [&](QSInt32 i) {
    QSUns32 v = 0;
    for (QSInt32 k = 0; k < offSize; ++k) v = v << 8 | offsets[(size_t)i * offSize + k];
    return v;
  };
  QSUns32 off = read(index);
  if (off == 0 || off >= (QSUns32)size) return false;
  QSUns32 end = (QSUns32)size;
  if (index + 1 < count) {
    QSUns32 next = read(index + 1);
    if (next > off && next < end) end = next;
  }
  *data = base + off;
  *len = (QSInt32)(end - off);
  return true;
}

struct Run {
  FSBuilderInstance *inst;
  const FSBuilderClientProcs *procs;
  void *cd;
  FSCharstringSource *src;
  FSGlyphRequest *req;
  const FSBuildPathProcs *path;
  QSUns32 *opts;
  bool type2 = false, metricsOnly = false, stopAtSbw = false;

  QSFixed st[kStack];
  int sp = 0;
  Level lv[kCalls + 1];
  int depth = 0;
  QSInt32 steps = 0;
  QSFixed pops[kPops];
  int popCount = 0, popNext = 0, popSatisfied = 0;
  QSFixed cur[2] = {0, 0}, sb[2] = {0, 0}, flexStart[2] = {0, 0};
  QSFixed flex[kFlex][2];
  int flexCount = 0;
  bool flexing = false;
  QSInt32 hstems = 0, vstems = 0;
  bool widthSeen = false, open = false, largeInt = false;
  // An accented character built in one run: the codes and the accent's
  // offset in character space.
  bool seacInRun = false;
  QSInt32 baseCode = 0, accentCode = 0;
  QSFixed accentOffset[2] = {0, 0};

  void Push(QSFixed v) {
    if (sp >= (type2 ? kStack : kStackType1)) Fail();
    st[sp++] = v;
  }
  QSFixed Pop() {
    if (sp <= 0) Fail();
    return st[--sp];
  }
  // The top n operands (Type 1 operators take theirs from the top).
  QSFixed *Top(int n) {
    if (sp < n) Fail();
    return st + sp - n;
  }

  int Byte() {
    Level &l = lv[depth];
    if (l.pos >= l.len || ++steps > kMaxSteps) Fail();
    return l.data[l.pos++];
  }

  // --- output -----------------------------------------------------------
  void Device(const QSFixed *p, QSFixed *out) { FSTransformForward(p[0], p[1], out); }
  void MoveTo(QSFixed x, QSFixed y) {
    if (flexing) {
      int times = (flexCount == 0 || flexCount == 4) ? 2 : 1;
      for (int i = 0; i < times; ++i) {
        if (flexCount >= kFlex) Fail();
        flex[flexCount][0] = x;
        flex[flexCount][1] = y;
        ++flexCount;
      }
      cur[0] = x, cur[1] = y;
      return;
    }
    CloseOpen();
    cur[0] = x, cur[1] = y;
    if (path && path->moveTo) {
      QSFixed d[2];
      Device(cur, d);
      path->moveTo(d, path->data);
    }
  }
  void LineTo(QSFixed x, QSFixed y) {
    if (!widthSeen) Settle(false, 0);
    cur[0] = x, cur[1] = y;
    open = true;
    if (path && path->lineTo) {
      QSFixed d[2];
      Device(cur, d);
      path->lineTo(d, path->data);
    }
  }
  void CurveTo(const QSFixed *p1, const QSFixed *p2, const QSFixed *p3) {
    if (!widthSeen) Settle(false, 0);
    QSFixed d[4][2];
    Device(cur, d[0]);
    Device(p1, d[1]);
    Device(p2, d[2]);
    Device(p3, d[3]);
    cur[0] = p3[0], cur[1] = p3[1];
    open = true;
    if (path && path->curveTo) path->curveTo(d[0], d[1], d[2], d[3], path->data);
  }
  void RCurve(QSFixed dx1, QSFixed dy1, QSFixed dx2, QSFixed dy2, QSFixed dx3, QSFixed dy3) {
    QSFixed p1[2] = {Add(cur[0], dx1), Add(cur[1], dy1)};
    QSFixed p2[2] = {Add(p1[0], dx2), Add(p1[1], dy2)};
    QSFixed p3[2] = {Add(p2[0], dx3), Add(p2[1], dy3)};
    CurveTo(p1, p2, p3);
  }
  void CloseOpen() {
    if (!open) return;
    open = false;
    if (path && path->close) path->close(path->data);
  }

  // --- width and side bearing ----------------------------------------------
  void Sbw(QSFixed sbx, QSFixed sby, QSFixed wx, QSFixed wy) {
    widthSeen = true;
    FSGlyphMetrics *m = req ? req->metrics : nullptr;
    if (m) {
      QSInt32 mode = m->overrideMode;
      bool sbOver = mode == 2 || mode == 4, wOver = mode == 1 || mode == 2 || mode == 4;
      auto sbBad = [](QSFixed v) { return v > 2000 * kOne || v < -2000 * kOne; };
      auto wBad = [](QSFixed v) { return v > 0x17CFFFFF || v < -0x17CFFFFF; };
      if (wOver) {
        if (wBad(m->widthX) || (mode == 4 && wBad(m->widthY)))
          FSRaiseBuildError(266, "sidebearing or width override out of bounds");
        wx = m->widthX;
        if (mode == 4) wy = m->widthY;
      }
      if (sbOver) {
        if (sbBad(m->sbX) || (mode == 4 && sbBad(m->sbY)))
          FSRaiseBuildError(266, "sidebearing or width override out of bounds");
        sbx = m->sbX;
        if (mode == 4) sby = m->sbY;
      }
    }
    if (req && (req->origin[0] || req->origin[1])) {
      QSFixed n[2], c[2];
      // Device to the instance's orientation, then to character space.
      QSFixed x = req->origin[0], y = req->origin[1];
      if (inst->flags & FSOrientSwap) std::swap(x, y);
      if (inst->flags & FSOrientNegateX) x = Neg(x);
      if (inst->flags & FSOrientNegateY) y = Neg(y);
      n[0] = x, n[1] = y;
      FSTransformInverseDelta(n[0], n[1], c);
      sbx = Add(sbx, c[0]);
      sby = Add(sby, c[1]);
    }
    sbx = Add(sbx, accentOffset[0]);
    sby = Add(sby, accentOffset[1]);
    // The composite's own side bearing and width stand: neither component
    // of an accented character replaces them.
    if (m && !(*opts & (FSReqAccent | FSReqBase))) {
      m->sbX = sbx, m->sbY = sby, m->widthX = wx, m->widthY = wy;
      FSTransformPointOriented(inst->matrix, inst->flags, sbx, sby, m->devSb);
      FSTransformPointOriented(inst->matrix, inst->flags, wx, wy, m->devWidth);
    }
    if (stopAtSbw) throw Stop{0};
    sb[0] = sbx, sb[1] = sby;
    MoveTo(sbx, sby);
  }
  // The width of a Type 2 charstring, or the defaults of a Type 1 one
  // without hsbw.
  void Settle(bool extra, QSFixed value) {
    if (widthSeen) return;
    if (type2)
      Sbw(0, 0, extra ? Add(inst->nominalWidthX, value) : inst->defaultWidthX, 0);
    else
      Sbw(inst->defaultSbX, inst->defaultSbY, inst->defaultWidthX, inst->defaultWidthY);
  }
  // Type 2: settles the width from an extra first operand; answers the
  // index of the first real operand.
  int Type2Width(bool extra) {
    if (widthSeen) return 0;
    Settle(extra, extra ? st[0] : 0);
    return extra ? 1 : 0;
  }

  // --- charstrings and subroutines ----------------------------------------------
  const unsigned char *Fetch(QSInt32 kind, QSInt32 index, QSInt32 *len) {
    src->requestedIndex = index;
    const unsigned char *p = procs && procs->FetchCharstring ? procs->FetchCharstring(kind, src, len, cd) : nullptr;
    if (!p || *len < 0) Fail(FSBuildNoData);
    return p;
  }
  void Enter(QSInt32 kind, QSInt32 index, const unsigned char *data, QSInt32 len, bool fetched) {
    lv[depth] = Level{data, 0, len, index, kind, fetched};
  }
  void StartGlyph() {
    depth = 0;
    const unsigned char *data = nullptr;
    QSInt32 len = 0;
    if (*opts & (FSReqBase | FSReqAccent)) {
      if (!seacInRun && !req->bbox) Fail();
      QSInt32 code = seacInRun ? ((*opts & FSReqAccent) ? accentCode : baseCode)
                               : ((*opts & FSReqAccent) ? req->bbox[3] : req->bbox[2]);
      data = Fetch(FSKindComponent, code, &len);
      Enter(FSKindComponent, code, data, len, true);
      return;
    }
    if (src->direct) {
      if (src->directLength < 0) Fail(FSBuildNoData);
      Enter(FSKindCharstring, -1, src->direct, src->directLength, false);
      return;
    }
    QSInt32 index = src->requestedIndex;
    if (Entry(src->charBase, src->charOffsets, src->charOffsetSize, src->charCount, src->charSize, index, &data,
              &len)) {
      Enter(FSKindCharstring, index, data, len, false);
      return;
    }
    data = Fetch(FSKindCharstring, index, &len);
    Enter(FSKindCharstring, index, data, len, true);
  }
  void CallSubr(bool global) {
    QSInt32 n = Int(Pop());
    QSInt32 index = n + (global ? inst->gsubrBias : inst->subrBias);
    QSInt32 limit = global ? inst->gsubrCount : inst->subrCount;
    QSInt32 tableCount = global ? src->globalCount : src->localCount;
    if (depth >= kCalls || index < 0 || index >= limit) Fail();
    const unsigned char *data = nullptr;
    QSInt32 len = 0;
    bool fetched = false;
    bool found = global ? Entry(src->globalBase, src->globalOffsets, src->globalOffsetSize, tableCount,
                                src->globalSize, index, &data, &len)
                        : Entry(src->localBase, src->localOffsets, src->localOffsetSize, tableCount,
                                src->localSize, index, &data, &len);
    QSInt32 kind = global ? FSKindGlobalSubr : FSKindLocalSubr;
    if (!found) {
      data = Fetch(kind, index, &len);
      fetched = true;
    }
    ++depth;
    Enter(kind, index, data, len, fetched);
  }
  void Return() {
    if (depth == 0) Fail();
    --depth;
    Level &l = lv[depth];
    if (l.fetched) {
      // The routine may have moved while the callee ran.
      QSInt32 len = 0;
      const unsigned char *data = Fetch(l.kind, l.index, &len);
      if (len != l.len) Fail(FSBuildNoData);
      l.data = data;
    }
  }

  // --- transient array -----------------------------------------------------
  QSFixed *Transient() {
    if (!inst->transient) {
      QSInt32 n = inst->transientSize;
      if (n <= 0 || n > 0x10000 || !procs || !procs->Alloc) Fail();
      void *p = procs->Alloc((QSUns32)n * sizeof(QSFixed), cd);
      if (!p) Fail();
      memset(p, 0, (size_t)n * sizeof(QSFixed));
      inst->transient = static_cast<QSFixed *>(p);
    }
    return inst->transient;
  }
  QSFixed &TransientAt(QSInt32 i) {
    QSFixed *t = Transient();
    if (i < 0 || i >= inst->transientSize) Fail();
    return t[i];
  }

  // --- flex --------------------------------------------------------------
  void DrawFlex(const QSFixed (*p)[2]) {
    // p: the six points of the two curves.
    CurveTo(p[0], p[1], p[2]);
    CurveTo(p[3], p[4], p[5]);
  }

  // --- seac --------------------------------------------------------------
  QSInt32 Seac(QSFixed asb, QSFixed adx, QSFixed ady, QSInt32 base, QSInt32 accent) {
    *opts |= FSReqUsedSeac;
    if (*opts & (FSReqBase | FSReqAccent)) Fail();
    if ((*opts & FSReqOutline) && (!req || !req->bbox)) Fail();
    QSFixed off[2] = {Add(Sub(adx, asb), sb[0]), Add(ady, sb[1])};
    if (*opts & FSReqOutline) {
      QSFixed d[2];
      FSTransformForwardDelta(off[0], off[1], d);
      FSApplyOrientation(d[0], d[1], d, inst->flags);
      req->bbox[0] = d[0];
      req->bbox[1] = d[1];
      req->bbox[2] = base;
      req->bbox[3] = accent;
      return 1;
    }
    seacInRun = true;
    baseCode = base;
    accentCode = accent;
    accentOffset[0] = Sub(off[0], sb[0]);
    accentOffset[1] = Sub(off[1], sb[1]);
    *opts |= FSReqAccent;
    throw Restart{};
  }

  QSInt32 EndChar() {
    if (*opts & FSReqNoDraw) return 0;
    if (type2 && (sp == 4 || sp == 5)) {
      int b = Type2Width(sp == 5);
      return Seac(0, st[b], st[b + 1], Int(st[b + 2]), Int(st[b + 3]));
    }
    if (type2) Type2Width(sp == 1);
    if (!widthSeen) Settle(false, 0);
    CloseOpen();
    if (*opts & FSReqAccent && seacInRun) {
      // A run image finishes the accent on its own; the base starts afresh
      // and is united with it.
      if ((*opts & FSReqRunImage) && path) {
        if (path->end) path->end(path->data);
        if (path->begin) path->begin(path->data);
      }
      *opts = (*opts & ~(QSUns32)FSReqAccent) | FSReqBase;
      accentOffset[0] = accentOffset[1] = 0;
      throw Restart{};
    }
    if (path && path->end) path->end(path->data);
    return 0;
  }

  QSInt32 Masters() const {
    return inst->masterCount < 1 ? 1 : inst->masterCount > FSMaxMasters ? FSMaxMasters : inst->masterCount;
  }
  // k results over the masters: k base values, then k x (masters - 1)
  // deltas; the results replace the base values.
  void Blend(QSFixed *args, QSInt32 k) {
    QSInt32 m = Masters();
    for (QSInt32 i = 0; i < k; ++i) {
      int64_t sum = args[i];
      for (QSInt32 j = 1; j < m; ++j) sum += QSFixedMultiply(inst->weights[j], args[k + i * (m - 1) + (j - 1)]);
      args[i] = (QSFixed)sum;
    }
  }
  void Binary(QSFixed (*f)(QSFixed, QSFixed)) {
    QSFixed b = Pop(), a = Pop();
    Push(f(a, b));
  }

  QSInt32 CallOtherSubr();
  QSInt32 Escape();
  QSInt32 Operator(int op);
  void Number(int b);
  QSInt32 Interpret();
};

void Run::Number(int b) {
  if (b >= 32 && b <= 246) {
    Push((QSFixed)((b - 139) * kOne));
  } else if (b >= 247 && b <= 250) {
    Push((QSFixed)(((b - 247) * 256 + Byte() + 108) * kOne));
  } else if (b >= 251 && b <= 254) {
    Push((QSFixed)((-(b - 251) * 256 - Byte() - 108) * kOne));
  } else if (b == 28) {
    int hi = Byte(), lo = Byte();
    Push((QSFixed)((int16_t)(hi << 8 | lo) * kOne));
  } else {  // 255
    QSUns32 v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | (QSUns32)Byte();
    QSInt32 n = (QSInt32)v;
    if (!type2 && n >= -32000 && n <= 32000) {
      Push((QSFixed)(n * kOne));
    } else {
      Push(n);
      // Type 1 integers beyond 16.16 are divided by the next div; a Type 2
      // 255-number is already 16.16.
      if (!type2) largeInt = true;
    }
  }
}

QSInt32 Run::CallOtherSubr() {
  QSInt32 number = Int(Pop());
  QSInt32 n = Int(Pop());
  if (n < 0 || n > sp) Fail();
  QSFixed *args = st + sp - n;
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
      QSFixed end[2] = {args[1], args[2]};
      sp -= 3;
      const QSFixed pts[6][2] = {{flex[2][0], flex[2][1]}, {flex[3][0], flex[3][1]}, {flex[4][0], flex[4][1]},
                                 {flex[6][0], flex[6][1]}, {flex[7][0], flex[7][1]}, {flex[8][0], flex[8][1]}};
      cur[0] = flexStart[0], cur[1] = flexStart[1];
      DrawFlex(pts);
      toPops(end, 2);
      return 0;
    }
    case 1:
      sp -= n;
      flexing = true;
      flexCount = 0;
      flexStart[0] = cur[0], flexStart[1] = cur[1];
      return 0;
    case 2:
      sp -= n;
      return 0;
    case 3: {
      need(1);
      QSFixed v = args[0];
      sp -= 1;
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
    case 6:
      need(0);
      return 0;
    case 12:
    case 13:
      if (n < 1 || n > 22) Fail();
      sp -= n;  // no counter control without hinting
      return 0;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18: {
      static const int results[] = {1, 2, 3, 4, 6};
      int k = results[number - 14];
      if (n != k * Masters()) Fail();
      Blend(args, k);
      sp = sp - n + k;
      popSatisfied = k;
      return 0;
    }
    case 19: {
      need(1);
      QSInt32 at = Int(args[0]);
      sp -= 1;
      QSFixed *t = Transient();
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

QSInt32 Run::Escape() {
  int e = Byte();
  switch (e) {
    case 0:  // dotsection
      sp = 0;
      return 0;
    case 1:
    case 2:
      Top(6);
      if (!widthSeen) Settle(false, 0);
      sp -= 6;
      return 0;
    case 3:
      Binary([](QSFixed a, QSFixed b) { return (a && b) ? kOne : 0; });
      return 0;
    case 4:
      Binary([](QSFixed a, QSFixed b) { return (a || b) ? kOne : 0; });
      return 0;
    case 5:
      Push(Pop() ? 0 : kOne);
      return 0;
    case 6: {
      QSFixed *a = Top(5);
      QSFixed asb = a[0], adx = a[1], ady = a[2];
      QSInt32 base = Int(a[3]), accent = Int(a[4]);
      sp -= 5;
      return Seac(asb, adx, ady, base, accent) == 1 ? 1 : 0;
    }
    case 7: {
      QSFixed *a = Top(4);
      QSFixed v[4] = {a[0], a[1], a[2], a[3]};
      sp -= 4;
      Sbw(v[0], v[1], v[2], v[3]);
      return 0;
    }
    case 8: {
      QSFixed *a = Top(4);
      QSInt32 item = Int(a[0]), i = Int(a[1]), j = Int(a[2]), count = Int(a[3]);
      sp -= 4;
      if (item < 0 || item > 2 || i < 0 || j < 0 || count < 0) return 0;
      FSRegistryItem &r = inst->registry[item];
      if ((int64_t)i + count > r.count || (int64_t)j + count > inst->transientSize || !r.values) return 0;
      QSFixed *t = Transient();
      for (QSInt32 k = 0; k < count; ++k) r.values[i + k] = t[j + k];
      return 0;
    }
    case 13: {
      QSFixed *a = Top(3);
      QSInt32 item = Int(a[0]), j = Int(a[1]), count = Int(a[2]);
      sp -= 3;
      if (item < 0 || item > 2 || j < 0 || count < 0) return 0;
      FSRegistryItem &r = inst->registry[item];
      if (count > r.count || (int64_t)j + count > inst->transientSize || !r.values) return 0;
      QSFixed *t = Transient();
      for (QSInt32 k = 0; k < count; ++k) t[j + k] = r.values[k];
      return 0;
    }
    case 9: {
      QSFixed a = Pop();
      Push(a < 0 ? Neg(a) : a);
      return 0;
    }
    case 10:
      Binary(Add);
      return 0;
    case 11:
      Binary(Sub);
      return 0;
    case 12: {
      QSFixed b = Pop(), a = Pop();
      if (largeInt) {
        b >>= 16;
        largeInt = false;
      }
      Push(QSFixedDivide(a, b));
      return 0;
    }
    case 14:
      Push(Neg(Pop()));
      return 0;
    case 15:
      Binary([](QSFixed a, QSFixed b) { return a == b ? kOne : 0; });
      return 0;
    case 16:
      return CallOtherSubr();
    case 17:
      if (popSatisfied > 0) {
        --popSatisfied;
      } else if (popNext < popCount) {
        Push(pops[popNext++]);
      } else {
        Fail();
      }
      return 0;
    case 18:
      Pop();
      return 0;
    case 20: {
      QSInt32 at = Int(Pop());
      QSFixed v = Pop();
      TransientAt(at) = v;
      return 0;
    }
    case 21: {
      QSInt32 at = Int(Pop());
      Push(TransientAt(at));
      return 0;
    }
    case 22: {
      QSFixed v2 = Pop(), v1 = Pop(), s2 = Pop(), s1 = Pop();
      Push(v1 <= v2 ? s1 : s2);
      return 0;
    }
    case 24:
      Binary([](QSFixed a, QSFixed b) { return QSFixedMultiply(a, b); });
      return 0;
    case 25:
      Binary([](QSFixed a, QSFixed b) { return QSFixedDivide(a, b); });
      return 0;
    case 26: {
      QSFixed a = Pop();
      Push(a <= 0 ? 0 : FSPFloatToFixed(FSPFloatSqrt(FSPFloatFromFixed(a))));
      return 0;
    }
    case 27: {
      QSFixed a = Pop();
      Push(a);
      Push(a);
      return 0;
    }
    case 28: {
      QSFixed b = Pop(), a = Pop();
      Push(b);
      Push(a);
      return 0;
    }
    case 29: {
      QSInt32 i = Int(Pop());
      if (i < 0) i = 0;
      if (i >= sp) Fail();
      Push(st[sp - 1 - i]);
      return 0;
    }
    case 30: {
      QSInt32 j = Int(Pop()), n = Int(Pop());
      if (n < 0 || n > sp) Fail();
      if (n > 0) {
        QSFixed tmp[kStack];
        QSFixed *base = st + sp - n;
        QSInt32 shift = ((j % n) + n) % n;
        for (QSInt32 i = 0; i < n; ++i) tmp[(i + shift) % n] = base[i];
        for (QSInt32 i = 0; i < n; ++i) base[i] = tmp[i];
      }
      return 0;
    }
    case 33: {
      QSFixed *a = Top(2);
      cur[0] = a[0], cur[1] = a[1];
      sp -= 2;
      return 0;
    }
    case 34:
    case 35:
    case 36:
    case 37: {
      static const int counts[] = {7, 13, 9, 11};
      int need = counts[e - 34];
      if (sp < need) Fail();
      QSFixed *a = st + sp - need;
      QSFixed x0 = cur[0], y0 = cur[1];
      QSFixed p[6][2];
      if (e == 34) {  // hflex
        p[0][0] = Add(x0, a[0]), p[0][1] = y0;
        p[1][0] = Add(p[0][0], a[1]), p[1][1] = Add(y0, a[2]);
        p[2][0] = Add(p[1][0], a[3]), p[2][1] = p[1][1];
        p[3][0] = Add(p[2][0], a[4]), p[3][1] = p[1][1];
        p[4][0] = Add(p[3][0], a[5]), p[4][1] = y0;
        p[5][0] = Add(p[4][0], a[6]), p[5][1] = y0;
      } else if (e == 35) {  // flex
        QSFixed x = x0, y = y0;
        for (int i = 0; i < 6; ++i) {
          x = Add(x, a[2 * i]);
          y = Add(y, a[2 * i + 1]);
          p[i][0] = x, p[i][1] = y;
        }
      } else if (e == 36) {  // hflex1
        p[0][0] = Add(x0, a[0]), p[0][1] = Add(y0, a[1]);
        p[1][0] = Add(p[0][0], a[2]), p[1][1] = Add(p[0][1], a[3]);
        p[2][0] = Add(p[1][0], a[4]), p[2][1] = p[1][1];
        p[3][0] = Add(p[2][0], a[5]), p[3][1] = p[1][1];
        p[4][0] = Add(p[3][0], a[6]), p[4][1] = Add(p[3][1], a[7]);
        p[5][0] = Add(p[4][0], a[8]), p[5][1] = y0;
      } else {  // flex1
        QSFixed x = x0, y = y0;
        for (int i = 0; i < 5; ++i) {
          x = Add(x, a[2 * i]);
          y = Add(y, a[2 * i + 1]);
          p[i][0] = x, p[i][1] = y;
        }
        int64_t dx = (int64_t)x - x0, dy = (int64_t)y - y0;
        if ((dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy))
          p[5][0] = Add(x, a[10]), p[5][1] = y0;
        else
          p[5][0] = x0, p[5][1] = Add(y, a[10]);
      }
      sp -= need;
      if (!widthSeen) Settle(false, 0);
      DrawFlex(p);
      if (type2) sp = 0;
      return 0;
    }
    case 38:
      return 0;
    default:
      Fail();
  }
}

QSInt32 Run::Operator(int op) {
  switch (op) {
    case 1:
    case 18:
    case 3:
    case 23: {
      if (type2) {
        int b = Type2Width(sp % 2 == 1);
        ((op == 1 || op == 18) ? hstems : vstems) += (sp - b) / 2;
        sp = 0;
      } else {
        Top(2);
        if (!widthSeen) Settle(false, 0);
        sp -= 2;
      }
      return 0;
    }
    case 19:
    case 20: {
      if (type2) {
        int b = Type2Width(sp % 2 == 1);
        vstems += (sp - b) / 2;
        sp = 0;
      } else if (!widthSeen) {
        Settle(false, 0);
      }
      QSInt32 bytes = (hstems + vstems + 7) / 8;
      for (QSInt32 i = 0; i < bytes; ++i) Byte();
      return 0;
    }
    case 4:
    case 21:
    case 22: {
      int want = op == 21 ? 2 : 1;
      QSFixed *a;
      if (type2) {
        int b = Type2Width(sp > want);
        if (sp - b < want) Fail();
        a = st + b;
      } else {
        a = Top(want);
        if (!widthSeen) Settle(false, 0);
      }
      QSFixed dx = op == 4 ? 0 : a[0], dy = op == 4 ? a[0] : op == 21 ? a[1] : 0;
      sp = type2 ? 0 : sp - want;
      MoveTo(Add(cur[0], dx), Add(cur[1], dy));
      return 0;
    }
    case 15: {
      QSFixed *a = Top(2);
      QSFixed x = Add(sb[0], a[0]), y = a[1];
      sp -= 2;
      if (!widthSeen) Settle(false, 0);
      MoveTo(x, y);
      return 0;
    }
    case 5:
    case 6:
    case 7: {
      int count = type2 ? sp : (op == 5 ? 2 : 1);
      QSFixed *a = Top(count);
      if (op == 5) {
        for (int i = 0; i + 1 < count; i += 2) LineTo(Add(cur[0], a[i]), Add(cur[1], a[i + 1]));
      } else {
        bool horizontal = op == 6;
        for (int i = 0; i < count; ++i, horizontal = !horizontal)
          horizontal ? LineTo(Add(cur[0], a[i]), cur[1]) : LineTo(cur[0], Add(cur[1], a[i]));
      }
      sp -= count;
      return 0;
    }
    case 8: {
      int count = type2 ? sp : 6;
      QSFixed *a = Top(count);
      for (int i = 0; i + 5 < count; i += 6) RCurve(a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
      sp -= count;
      return 0;
    }
    case 24: {
      QSFixed *a = st;
      int count = sp, i = 0;
      for (; i + 5 < count - 2; i += 6) RCurve(a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
      if (i + 1 < count) LineTo(Add(cur[0], a[i]), Add(cur[1], a[i + 1]));
      sp = 0;
      return 0;
    }
    case 25: {
      QSFixed *a = st;
      int count = sp, i = 0;
      for (; i + 1 < count - 6; i += 2) LineTo(Add(cur[0], a[i]), Add(cur[1], a[i + 1]));
      if (i + 5 < count) RCurve(a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
      sp = 0;
      return 0;
    }
    case 26:
    case 27: {
      QSFixed *a = st;
      int count = sp, i = 0;
      QSFixed first = 0;
      if (count % 4 == 1) first = a[i++];
      for (; i + 3 < count; i += 4) {
        if (op == 26)
          RCurve(first, a[i], a[i + 1], a[i + 2], 0, a[i + 3]);
        else
          RCurve(a[i], first, a[i + 1], a[i + 2], a[i + 3], 0);
        first = 0;
      }
      sp = 0;
      return 0;
    }
    case 30:
    case 31: {
      int count = type2 ? sp : 4;
      QSFixed *a = Top(count);
      bool vertical = op == 30;
      for (int i = 0; i + 3 < count; i += 4, vertical = !vertical) {
        QSFixed last = (count - i == 5) ? a[i + 4] : 0;
        if (vertical)
          RCurve(0, a[i], a[i + 1], a[i + 2], a[i + 3], last);
        else
          RCurve(a[i], 0, a[i + 1], a[i + 2], last, a[i + 3]);
      }
      sp -= count;
      return 0;
    }
    case 9:
      CloseOpen();
      if (!type2) sp = 0;
      return 0;
    case 10:
    case 29:
      CallSubr(op == 29);
      return 0;
    case 11:
      Return();
      return 0;
    case 12:
      return Escape();
    case 13: {
      QSFixed *a = Top(2);
      QSFixed sbx = a[0], wx = a[1];
      sp -= 2;
      Sbw(sbx, 0, wx, 0);
      return 0;
    }
    case 16: {
      QSInt32 k = Int(Pop());
      QSInt32 m = Masters();
      if (k < 0 || (int64_t)k * m > sp) Fail();
      Blend(st + sp - k * m, k);
      sp = sp - k * m + k;
      return 0;
    }
    case 17: {
      QSFixed *a = Top(6);
      QSFixed p1[2] = {Add(sb[0], a[0]), a[1]}, p2[2] = {Add(sb[0], a[2]), a[3]}, p3[2] = {Add(sb[0], a[4]), a[5]};
      sp -= 6;
      CurveTo(p1, p2, p3);
      return 0;
    }
    default:  // 0, 2 and anything unknown
      Fail();
  }
}

QSInt32 Run::Interpret() {
  for (;;) {
    int b = Byte();
    if (b >= 32 || b == 28) {
      Number(b);
      continue;
    }
    if (b == 14) return EndChar();
    QSInt32 r = Operator(b);
    if (r == 1) return 1;
  }
}

}  // namespace

QSInt32 FSInterpretCharstring(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, void *clientData,
                              FSCharstringSource *source, FSGlyphRequest *request, const FSBuildPathProcs *path,
                              QSUns32 *options) {
  if (!inst || !source || !options) return FSBuildBad;
  Run r;
  r.inst = inst;
  r.procs = procs;
  r.cd = clientData;
  r.src = source;
  r.req = request;
  r.path = path;
  r.opts = options;
  r.type2 = inst->charstringType == 2;
  r.metricsOnly = (*options & (FSReqMetrics | FSReqNoDraw)) != 0;
  r.stopAtSbw = (*options & FSReqMetrics) != 0;
  if (!r.metricsOnly && request && request->buffers) {
    FSBuffer *edges = &request->buffers[4];
    if (edges->size < 6168) {
      if (!procs || !procs->GrowBuffer || !procs->GrowBuffer(edges, 6168 - edges->size, 0, clientData))
        return FSBuildNoMemory;
    }
  }
  if ((*options & (FSReqBase | FSReqAccent)) && !request) return FSBuildBad;
  if (!r.metricsOnly && path && path->begin) path->begin(path->data);
  for (;;) {
    try {
      r.sp = 0;
      r.depth = 0;
      r.popCount = r.popNext = r.popSatisfied = 0;
      r.cur[0] = r.cur[1] = r.sb[0] = r.sb[1] = 0;
      r.flexing = false;
      r.flexCount = 0;
      r.hstems = r.vstems = 0;
      r.widthSeen = r.open = r.largeInt = false;
      r.StartGlyph();
      return r.Interpret();
    } catch (const Stop &s) {
      return s.code;
    } catch (const Restart &) {
      continue;
    }
  }
}
