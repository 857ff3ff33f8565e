// The charstring machine and the one-byte operators of both formats.
#include "fs_charstring_priv.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "core/fs_pfloat_priv.h"
#include "qs_fixed.h"

namespace {

// Reads entry index of an offset table; false when it is not resident.
bool Entry(const unsigned char *base, const unsigned char *offsets, QSInt32 offSize, QSInt32 count, QSInt32 size,
           QSInt32 index, const unsigned char **data, QSInt32 *len) {
  // These checks run before any table byte is read. Index below count and an offset size of 2 to 4
  // keep each read inside the table.
  if (!base || !offsets || offSize < 2 || offSize > 4 || index < 0 || index >= count || size <= 0) return false;
  auto read = [&](QSInt32 i) {
    QSUns32 v = 0;
    for (QSInt32 k = 0; k < offSize; ++k) v = v << 8 | offsets[(size_t)i * offSize + k];
    return v;
  };
  // Offsets are big-endian: with offSize 2 the bytes 01 2C give 300. An offset of 0, or one at or
  // past size, makes the entry unavailable, and the callers then turn to Fetch.
  QSUns32 off = read(index);
  if (off == 0 || off >= (QSUns32)size) return false;
  // The length is not stored, so it comes from the next entry. In a block of 500 bytes, offsets
  // 100 and 140 give length 40; if the next offset is 0, smaller, or past the end, the data runs
  // to the end of the block, here 400 bytes.
  QSUns32 end = (QSUns32)size;
  if (index + 1 < count) {
    QSUns32 next = read(index + 1);
    if (next > off && next < end) end = next;
  }
  *data = base + off;
  *len = (QSInt32)(end - off);
  return true;
}

}  // namespace

// In a flex the moves are collected as curve points and nothing reaches the path; otherwise a move
// ends the open subpath and starts a new one.
void FSCharRun::MoveTo(QSFixed x, QSFixed y) {
  if (flexing) {
    // The first point and the one that lands in slot 4 are stored twice, so seven moves fill slots
    // 0 to 8. The limit is tested before each write because the charstring decides how many moves
    // come.
    int times = (flexCount == 0 || flexCount == 4) ? 2 : 1;
    for (int i = 0; i < times; ++i) {
      if (flexCount >= kFlex) Fail();
      flex[flexCount][0] = x;
      flex[flexCount][1] = y;
      ++flexCount;
    }
    // The current point follows the flex moves too, since relative moves add to it.
    cur[0] = x, cur[1] = y;
    return;
  }
  // This must come before cur and subStart change: while stems are collected, CloseOpen measures
  // the closing edge between the old values of both.
  CloseOpen();
  cur[0] = x, cur[1] = y;
  subStart[0] = x, subStart[1] = y;
  if (Collecting()) return;
  if (path && path->moveTo) {
    QSFixed d[2];
    Device(cur, d);
    path->moveTo(d, path->data);
  }
}

void FSCharRun::LineTo(QSFixed x, QSFixed y) {
  if (!widthSeen) Settle(false, 0);
  LockBeforeDrawing();
  drewInPass = true;
  // Measured before cur is updated, because the edge starts at the old current point.
  if (Collecting()) hints.Measure(cur[0], cur[1], x, y);
  cur[0] = x, cur[1] = y;
  open = true;
  if (Collecting()) return;
  if (path && path->lineTo) {
    QSFixed d[2];
    Device(cur, d);
    path->lineTo(d, path->data);
  }
}

void FSCharRun::CurveTo(const QSFixed *p1, const QSFixed *p2, const QSFixed *p3) {
  if (!widthSeen) Settle(false, 0);
  LockBeforeDrawing();
  drewInPass = true;
  if (Collecting()) {
    // The collecting pass looks at the three legs of the control polygon, not at the curve, and
    // sends nothing to the path.
    hints.Measure(cur[0], cur[1], p1[0], p1[1]);
    hints.Measure(p1[0], p1[1], p2[0], p2[1]);
    hints.Measure(p2[0], p2[1], p3[0], p3[1]);
    cur[0] = p3[0], cur[1] = p3[1];
    open = true;
    return;
  }
  QSFixed d[4][2];
  // The start point is converted before cur moves on to p3.
  DeviceCurrent(d[0]);
  Device(p1, d[1]);
  Device(p2, d[2]);
  Device(p3, d[3]);
  cur[0] = p3[0], cur[1] = p3[1];
  open = true;
  if (path && path->curveTo) path->curveTo(d[0], d[1], d[2], d[3], path->data);
}

// Each pair of deltas counts from the point before it. From (10,0), the deltas (5,0), (0,5), (5,5)
// give the points (15,0), (15,5) and (20,10).
void FSCharRun::RCurve(QSFixed dx1, QSFixed dy1, QSFixed dx2, QSFixed dy2, QSFixed dx3, QSFixed dy3) {
  QSFixed p1[2] = {Add(cur[0], dx1), Add(cur[1], dy1)};
  QSFixed p2[2] = {Add(p1[0], dx2), Add(p1[1], dy2)};
  QSFixed p3[2] = {Add(p2[0], dx3), Add(p2[1], dy3)};
  CurveTo(p1, p2, p3);
}

// The operands from b up are pairs of a gap from the previous stem's far edge and a width. For 10
// 20 30 40 the first stem starts at 10 and is 20 wide; the second starts at 30 + 30 = 60 and is 40
// wide. The edge starts from 0 again on each call.
void FSCharRun::Type2Stems(int b, bool horizontal) {
  QSFixed edge = 0;
  for (int i = b; i + 1 < sp; i += 2) {
    QSFixed low = Add(edge, st[i]), width = st[i + 1];
    QSInt32 at = hstems + vstems;
    if (at < kStems) {
      stemEdge[at] = low;
      stemWidth[at] = width;
      stemAxis[at] = horizontal ? 1 : 0;
    }
    // Counted even when the arrays are full, because the byte length of a hint mask follows from
    // the number of declared stems.
    ++(horizontal ? hstems : vstems);
    edge = Add(low, width);
  }
}

// Hands the declared stems to the hinter; a null mask selects them all. Mask bits run from the
// high bit down, so stem 0 is bit 0x80 of byte 0 and stem 9 is bit 0x40 of byte 1.
void FSCharRun::LockType2(const unsigned char *mask) {
  const QSInt32 n = hstems + vstems < kStems ? hstems + vstems : kStems;
  for (QSInt32 i = 0; i < n; ++i) {
    if (mask && !((mask[i >> 3] >> (7 - (i & 7))) & 1)) continue;
    const int ax = stemAxis[i];
    hints.Stem(ax, stemEdge[i], stemWidth[i], sb[ax]);
  }
}

void FSCharRun::CloseOpen() {
  if (!open) return;
  // Cleared first, so a second close without drawing in between does nothing.
  open = false;
  if (Collecting()) {
    hints.Measure(cur[0], cur[1], subStart[0], subStart[1]);
    return;
  }
  if (path && path->close) path->close(path->data);
}

// Settles side bearing and width in a fixed order: overrides, then the request's origin, then the
// accent offset. The result is recorded in the metrics, and the pen moves to the side bearing
// point, from which relative moves count.
void FSCharRun::Sbw(QSFixed sbx, QSFixed sby, QSFixed wx, QSFixed wy) {
  widthSeen = true;
  FSGlyphMetrics *m = req ? req->metrics : nullptr;
  if (m) {
    QSInt32 mode = m->overrideMode;
    // Mode 1 replaces the x width, mode 2 the x width and x side bearing, and mode 4 both values
    // on both axes.
    bool sbOver = mode == 2 || mode == 4, wOver = mode == 1 || mode == 2 || mode == 4;
    auto sbBad = [](QSFixed v) { return v > 2000 * kOne || v < -2000 * kOne; };
    // The limit is just under 6096 units in 16.16. A value beyond it raises a code that
    // FSInterpretCharstring passes on instead of turning into a result.
    auto wBad = [](QSFixed v) { return v > 0x17CFFFFF || v < -0x17CFFFFF; };
    if (wOver) {
      if (wBad(m->widthX) || (mode == 4 && wBad(m->widthY)))
        FSRaise(FSRaiseOutOfRange, "sidebearing or width override out of bounds");
      wx = m->widthX;
      if (mode == 4) wy = m->widthY;
    }
    if (sbOver) {
      if (sbBad(m->sbX) || (mode == 4 && sbBad(m->sbY)))
        FSRaise(FSRaiseOutOfRange, "sidebearing or width override out of bounds");
      sbx = m->sbX;
      if (mode == 4) sby = m->sbY;
    }
  }
  if (req && (req->origin[0] || req->origin[1])) {
    QSFixed n[2], c[2];
    // Device to the instance's orientation, then to character space.
    QSFixed x = req->origin[0], y = req->origin[1];
    // The swap comes first, so the negations act on the swapped axes: an origin of (3,5) with swap
    // and x negated becomes (-5,3).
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
  // A metrics request ends here, after the metrics are written and before any drawing; the raise
  // becomes result 0.
  if (stopAtSbw) FSRaise(FSRaiseStopped);
  sb[0] = sbx, sb[1] = sby;
  MoveTo(sbx, sby);
}

// Supplies the width when the charstring gave none of its own. In Type 2 an extra operand is
// relative to the nominal width: nominal 500 and operand 20 give 520. Sbw sets widthSeen, so this
// takes effect once per pass.
void FSCharRun::Settle(bool extra, QSFixed value) {
  if (widthSeen) return;
  if (type2)
    Sbw(0, 0, extra ? Add(inst->nominalWidthX, value) : inst->defaultWidthX, 0);
  else
    Sbw(inst->defaultSbX, inst->defaultSbY, inst->defaultWidthX, inst->defaultWidthY);
}

// Returns how many operands at the bottom of the stack belong to the width, so callers start
// reading at st[0] or st[1]. Once the width is known the answer is 0, whatever the operand count.
int FSCharRun::Type2Width(bool extra) {
  if (widthSeen) return 0;
  Settle(extra, extra ? st[0] : 0);
  return extra ? 1 : 0;
}

const unsigned char *FSCharRun::Fetch(QSInt32 kind, QSInt32 index, QSInt32 *len) {
  // Written before the call, since the client reads the wanted index from the source.
  src->requestedIndex = index;
  const unsigned char *p = procs && procs->FetchCharstring ? procs->FetchCharstring(kind, src, len, cd) : nullptr;
  if (!p || *len < 0) Fail(FSBuildNoData);
  return p;
}

// Fills the level at the current depth, so a caller going deeper raises depth first. The fetched
// mark tells Return to ask for the data again.
void FSCharRun::Enter(QSInt32 kind, QSInt32 index, const unsigned char *data, QSInt32 len, bool fetched) {
  lv[depth] = Level{data, 0, len, index, kind, fetched};
}

void FSCharRun::StartGlyph() {
  depth = 0;
  const unsigned char *data = nullptr;
  QSInt32 len = 0;
  if (*opts & (FSReqBase | FSReqAccent)) {
    if (!seacInRun && !req->bbox) Fail();
    // The codes come from this run when Seac restarted it, otherwise from the request's box, where
    // an outline build left the base code in slot 2 and the accent code in slot 3.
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
  if (Entry(src->charBase, src->charOffsets, src->charOffsetSize, src->charCount, src->charSize, index, &data, &len)) {
    Enter(FSKindCharstring, index, data, len, false);
    return;
  }
  data = Fetch(FSKindCharstring, index, &len);
  Enter(FSKindCharstring, index, data, len, true);
}

void FSCharRun::CallSubr(bool global) {
  QSInt32 n = Int(Pop());
  // The operand is stored minus the bias: with a bias of 107, operand -107 calls subroutine 0.
  QSInt32 index = n + (global ? inst->gsubrBias : inst->subrBias);
  QSInt32 limit = global ? inst->gsubrCount : inst->subrCount;
  QSInt32 tableCount = global ? src->globalCount : src->localCount;
  // The instance's count decides whether the number is valid at all. The table's own count only
  // decides whether the data is resident; an index beyond it goes to Fetch.
  if (depth >= kCalls || index < 0 || index >= limit) Fail();
  const unsigned char *data = nullptr;
  QSInt32 len = 0;
  bool fetched = false;
  bool found = global ? Entry(src->globalBase, src->globalOffsets, src->globalOffsetSize, tableCount, src->globalSize,
                              index, &data, &len)
                      : Entry(src->localBase, src->localOffsets, src->localOffsetSize, tableCount, src->localSize,
                              index, &data, &len);
  QSInt32 kind = global ? FSKindGlobalSubr : FSKindLocalSubr;
  if (!found) {
    data = Fetch(kind, index, &len);
    fetched = true;
  }
  ++depth;
  Enter(kind, index, data, len, fetched);
}

void FSCharRun::Return() {
  if (depth == 0) Fail();
  --depth;
  Level &l = lv[depth];
  if (l.fetched) {
    // The routine may have moved while the callee ran.
    QSInt32 len = 0;
    const unsigned char *data = Fetch(l.kind, l.index, &len);
    // The read position of the caller's level is kept, so it must still fit the data. A changed
    // length means other data, and the build stops.
    if (len != l.len) Fail(FSBuildNoData);
    l.data = data;
  }
}

// Allocated and zeroed on first use, then kept in the instance, so stored values outlive the run.
// The cap of 65536 entries keeps the byte count well inside QSUns32.
QSFixed *FSCharRun::Transient() {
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

QSFixed &FSCharRun::TransientAt(QSInt32 i) {
  QSFixed *t = Transient();
  if (i < 0 || i >= inst->transientSize) Fail();
  return t[i];
}

void FSCharRun::DrawFlex(const QSFixed (*p)[2]) {
  // p: the six points of the two curves.
  CurveTo(p[0], p[1], p[2]);
  // The second curve starts at p[2], where the first one left the current point.
  CurveTo(p[3], p[4], p[5]);
}

// Handles an accented character in one of two ways. An outline build gets the offset and both
// codes in bbox with result 1; other builds restart within this run, accent first and then base. A
// component that is itself accented fails.
QSInt32 FSCharRun::Seac(QSFixed asb, QSFixed adx, QSFixed ady, QSInt32 base, QSInt32 accent) {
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
  // Sbw adds this to the accent's own side bearing, so the composite's is taken out again. With
  // asb 50, adx 200 and sb 30, off is 180 and the value kept here is 150.
  accentOffset[0] = Sub(off[0], sb[0]);
  accentOffset[1] = Sub(off[1], sb[1]);
  *opts |= FSReqAccent;
  return kRestart;
}

QSInt32 FSCharRun::RestartGlobal() {
  // Only a glyph hinted directly whose stem pool held; once, so that a glyph
  // whose analysis falls back to direct hinting cannot loop. A run image
  // starts its converter afresh; an outline already recorded cannot be
  // taken back, so there the restart comes before anything is drawn.
  if (!hinting || hints.pass != 2 || restartedGlobal || !hints.pool || hints.pool->overflow) return 0;
  if (drewInPass && !(*opts & FSReqRunImage)) return 0;
  // This mark stays set and refuses a second restart; globalRestart is cleared by the loop in
  // FSInterpretCharstring once it has acted on it.
  restartedGlobal = true;
  globalRestart = true;
  return kRestart;
}

QSInt32 FSCharRun::EndChar() {
  if (*opts & FSReqNoDraw) return 0;
  // A Type 2 endchar with four operands describes an accented character: offset x and y, base
  // code, accent code. A fifth operand at the bottom is the width.
  if (type2 && (sp == 4 || sp == 5)) {
    int b = Type2Width(sp == 5);
    return Seac(0, st[b], st[b + 1], Int(st[b + 2]), Int(st[b + 3]));
  }
  if (type2) Type2Width(sp == 1);
  if (!widthSeen) Settle(false, 0);
  // Closed before the pass can end, so that the last subpath's closing edge is measured or drawn.
  CloseOpen();
  if (Collecting()) {
    // The stems are known: place them together, then draw in pass 3 (or
    // directly when the analysis cannot be done).
    nextPass = hints.PostPass() ? 3 : 2;
    passRestart = true;
    return kRestart;
  }
  if (*opts & FSReqAccent && seacInRun) {
    // A run image finishes the accent on its own; the base starts afresh
    // and is united with it.
    if ((*opts & FSReqRunImage) && path) {
      if (path->end) path->end(path->data);
      if (path->begin) path->begin(path->data);
    }
    *opts = (*opts & ~(QSUns32)FSReqAccent) | FSReqBase;
    // The offset belongs to the accent alone. With FSReqBase now set, the restart makes StartGlyph
    // load the base.
    accentOffset[0] = accentOffset[1] = 0;
    return kRestart;
  }
  if (path && path->end) path->end(path->data);
  return 0;
}

// The k values come first, followed by m - 1 deltas for each. With k 2 and m 3, args[2] and
// args[3] belong to args[0], args[4] and args[5] to args[1]. The first master counts in full, so
// weight 0 is not used: value 100, delta 40 and weight 0.25 give 110.
void FSCharRun::Blend(QSFixed *args, QSInt32 k) {
  QSInt32 m = Masters();
  for (QSInt32 i = 0; i < k; ++i) {
    int64_t sum = args[i];
    for (QSInt32 j = 1; j < m; ++j) sum += QSFixedMultiply(inst->weights[j], args[k + i * (m - 1) + (j - 1)]);
    args[i] = (QSFixed)sum;
  }
}

void FSCharRun::Binary(QSFixed (*f)(QSFixed, QSFixed)) {
  // The right operand lies on top and is popped first, so 10 3 calls f(10, 3).
  QSFixed b = Pop(), a = Pop();
  Push(f(a, b));
}

void FSCharRun::Number(int b) {
  // One byte covers -107 to 107, with 139 standing for 0. The two-byte forms below go on from
  // there, covering 108 to 1131 and -108 to -1131.
  if (b >= 32 && b <= 246) {
    Push((QSFixed)((b - 139) * kOne));
  } else if (b >= 247 && b <= 250) {
    Push((QSFixed)(((b - 247) * 256 + Byte() + 108) * kOne));
  } else if (b >= 251 && b <= 254) {
    Push((QSFixed)((-(b - 251) * 256 - Byte() - 108) * kOne));
  } else if (b == FSCharShortInt) {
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

QSInt32 FSCharRun::Escape() {
  int e = Byte();
  QSInt32 result = 0;
  if (Type1Escape(e, &result)) return result;
  return Type2Escape(e);
}

QSInt32 FSCharRun::Operator(int op) {
  switch (op) {
    case FSOpHstem:
    case FSOpHstemhm:
    case FSOpVstem:
    case FSOpVstemhm: {
      const int ax = (op == FSOpHstem || op == FSOpHstemhm) ? 1 : 0;
      if (type2) {
        int b = Type2Width(sp % 2 == 1);
        Type2Stems(b, ax == 1);
        sp = 0;
      } else {
        QSFixed *a = Top(2);
        if (!widthSeen) Settle(false, 0);
        if (hinting) hints.Stem(ax, a[0], a[1], sb[ax]);
        sp -= 2;
      }
      return 0;
    }
    case FSOpHintmask:
    case FSOpCntrmask: {
      if (type2) {
        int b = Type2Width(sp % 2 == 1);
        // Operands still on the stack at a mask are vertical stems whose operator was left out.
        // They must be counted before the mask length is worked out: 11 stems need 2 bytes.
        Type2Stems(b, false);
        sp = 0;
      } else if (!widthSeen) {
        Settle(false, 0);
      }
      QSInt32 bytes = (hstems + vstems + 7) / 8;
      unsigned char mask[kStems / 8] = {};
      // Bytes beyond the array are still read, or the next operator would be taken from inside the
      // mask.
      for (QSInt32 i = 0; i < bytes; ++i) {
        int m = Byte();
        if (i < kStems / 8) mask[i] = (unsigned char)m;
      }
      if (op == FSOpHintmask && hinting) {
        // A mask after the first replaces the hints.
        if (masked && hints.Replace()) return Redraw();
        masked = stemsLocked = true;
        LockType2(mask);
      }
      return 0;
    }
    case FSOpVmoveto:
    case FSOpRmoveto:
    case FSOpHmoveto: {
      int want = op == FSOpRmoveto ? 2 : 1;
      QSFixed *a;
      if (type2) {
        int b = Type2Width(sp > want);
        if (sp - b < want) Fail();
        a = st + b;
      } else {
        a = Top(want);
        if (!widthSeen) Settle(false, 0);
      }
      QSFixed dx = op == FSOpVmoveto ? 0 : a[0], dy = op == FSOpVmoveto ? a[0] : op == FSOpRmoveto ? a[1] : 0;
      sp = type2 ? 0 : sp - want;
      LockBeforeDrawing();
      MoveTo(Add(cur[0], dx), Add(cur[1], dy));
      return 0;
    }
    case FSOpMoveto: {
      QSFixed *a = Top(2);
      QSFixed x = Add(sb[0], a[0]), y = a[1];
      sp -= 2;
      if (!widthSeen) Settle(false, 0);
      MoveTo(x, y);
      return 0;
    }
    case FSOpRlineto:
    case FSOpHlineto:
    case FSOpVlineto: {
      // Type 2 operators use the whole stack and repeat, while Type 1 operators take a fixed
      // number of operands. For hlineto, 10 20 30 draws right 10, up 20, right 30.
      int count = type2 ? sp : (op == FSOpRlineto ? 2 : 1);
      QSFixed *a = Top(count);
      if (op == FSOpRlineto) {
        for (int i = 0; i + 1 < count; i += 2) LineTo(Add(cur[0], a[i]), Add(cur[1], a[i + 1]));
      } else {
        bool horizontal = op == FSOpHlineto;
        for (int i = 0; i < count; ++i, horizontal = !horizontal)
          horizontal ? LineTo(Add(cur[0], a[i]), cur[1]) : LineTo(cur[0], Add(cur[1], a[i]));
      }
      sp -= count;
      return 0;
    }
    case FSOpRrcurveto: {
      int count = type2 ? sp : 6;
      QSFixed *a = Top(count);
      for (int i = 0; i + 5 < count; i += 6) RCurve(a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
      sp -= count;
      return 0;
    }
    case FSOpRcurveline: {
      QSFixed *a = st;
      int count = sp, i = 0;
      // The last two operands are kept back for the line: with 8 operands one curve uses the first
      // six.
      for (; i + 5 < count - 2; i += 6) RCurve(a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
      if (i + 1 < count) LineTo(Add(cur[0], a[i]), Add(cur[1], a[i + 1]));
      sp = 0;
      return 0;
    }
    case FSOpRlinecurve: {
      QSFixed *a = st;
      int count = sp, i = 0;
      // The last six operands are kept back for the curve: with 10 operands two lines come first.
      for (; i + 1 < count - 6; i += 2) LineTo(Add(cur[0], a[i]), Add(cur[1], a[i + 1]));
      if (i + 5 < count) RCurve(a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
      sp = 0;
      return 0;
    }
    case FSOpVvcurveto:
    case FSOpHhcurveto: {
      QSFixed *a = st;
      int count = sp, i = 0;
      QSFixed first = 0;
      // One operand over a multiple of four is the cross-axis start delta of the first curve only.
      // With 9 operands the curves begin at a[1] and a[5].
      if (count % 4 == 1) first = a[i++];
      for (; i + 3 < count; i += 4) {
        if (op == FSOpVvcurveto)
          RCurve(first, a[i], a[i + 1], a[i + 2], 0, a[i + 3]);
        else
          RCurve(a[i], first, a[i + 1], a[i + 2], a[i + 3], 0);
        first = 0;
      }
      sp = 0;
      return 0;
    }
    case FSOpVhcurveto:
    case FSOpHvcurveto: {
      int count = type2 ? sp : 4;
      QSFixed *a = Top(count);
      bool vertical = op == FSOpVhcurveto;
      for (int i = 0; i + 3 < count; i += 4, vertical = !vertical) {
        // A fifth operand left at the last curve gives its end a delta on the other axis as well.
        // With 9 operands the first curve ends straight and the second takes a[8].
        QSFixed last = (count - i == 5) ? a[i + 4] : 0;
        if (vertical)
          RCurve(0, a[i], a[i + 1], a[i + 2], a[i + 3], last);
        else
          RCurve(a[i], 0, a[i + 1], a[i + 2], last, a[i + 3]);
      }
      sp -= count;
      return 0;
    }
    case FSOpClosepath:
      // The current point stays where drawing ended, so a following relative move counts from
      // there and not from the subpath's start.
      CloseOpen();
      if (!type2) sp = 0;
      return 0;
    case FSOpCallsubr:
    case FSOpCallgsubr: CallSubr(op == FSOpCallgsubr); return 0;
    case FSOpReturn: Return(); return 0;
    case FSCharEscapeByte: return Escape();
    case FSOpHsbw: {
      QSFixed *a = Top(2);
      QSFixed sbx = a[0], wx = a[1];
      sp -= 2;
      Sbw(sbx, 0, wx, 0);
      return 0;
    }
    case FSOpBlend: {
      QSInt32 k = Int(Pop());
      QSInt32 m = Masters();
      // Multiplied in 64 bits so that a huge k cannot wrap round and pass the test. Of the k * m
      // operands used, k results stay on the stack.
      if (k < 0 || (int64_t)k * m > sp) Fail();
      Blend(st + sp - k * m, k);
      sp = sp - k * m + k;
      return 0;
    }
    case FSOpCurveto: {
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

QSInt32 FSCharRun::Interpret() {
  for (;;) {
    int b = Byte();
    if (b >= 32 || b == FSCharShortInt) {
      Number(b);
      continue;
    }
    // Handled apart from Operator, whose result 0 means carry on; here 0 ends the run.
    if (b == FSOpEndchar) return EndChar();
    QSInt32 r = Operator(b);
    if (r == 1 || r == kRestart) return r;
  }
}

// Runs one glyph, interpreting its charstring again from the start as often as needed: to draw
// after collecting stems, to switch to collected stems, to draw without separation, or to go from
// accent to base.
QSInt32 FSInterpretCharstring(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, void *clientData,
                              FSCharstringSource *source, FSGlyphRequest *request, const FSBuildPathProcs *path,
                              QSUns32 *options) {
  if (!inst || !source || !options) return FSBuildBad;
  FSCharRun r;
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
    // The fifth work buffer is brought to full size before the path begins, so a failure here
    // leaves nothing started.
    if (edges->size < FSCharRun::kEdgeBytes) {
      if (!procs || !procs->GrowBuffer || !procs->GrowBuffer(edges, FSCharRun::kEdgeBytes - edges->size, 0, clientData))
        return FSBuildNoMemory;
    }
  }
  if ((*options & (FSReqBase | FSReqAccent)) && !request) return FSBuildBad;
  const bool hinting = !r.metricsOnly && (*options & FSReqHint) && (inst->flags & (FSInstHintX | FSInstHintY));
  // Pass 0 collects stems without drawing, and EndChar then chooses pass 3, or pass 2 if the
  // analysis cannot be done. Pass 2 hints directly while drawing.
  const int firstPass = hinting && (inst->flags & FSInstGlobalHints) ? 0 : 2;
  r.nextPass = firstPass;
  r.hints.BeginGlyph();
  if (!r.metricsOnly && path && path->begin) path->begin(path->data);
  // The run's own ends are results here; other raises (a pool to grow, an
  // override out of range) go on to the build's frame.
  for (;;) {
    QSInt32 result = 0;
    QSInt32 raised = FSTry([&] {
      // State that belongs to one reading of the charstring is cleared here. The accent codes and
      // offset, restartedGlobal and noSeparation are left alone, because they must carry over a
      // restart.
      r.sp = 0;
      r.depth = 0;
      r.popCount = r.popNext = r.popSatisfied = 0;
      r.cur[0] = r.cur[1] = r.sb[0] = r.sb[1] = 0;
      r.flexing = false;
      r.flexCount = 0;
      r.hstems = r.vstems = 0;
      r.widthSeen = r.open = r.largeInt = false;
      r.hinting = hinting;
      r.lastValid = false;
      r.stemsLocked = r.masked = false;
      r.counterCount = 0;
      r.counterDropped = r.drewInPass = false;
      if (hinting) r.hints.Start(inst, true, (*options & FSReqRunImage) && !r.noSeparation, r.nextPass);
      r.StartGlyph();
      result = r.Interpret();
    });
    // Gives 0 for a stopped run (256), -1 for a bad charstring (257) and -11 for missing data
    // (267).
    if (raised == FSRaiseStopped || raised == FSRaiseBad || raised == FSRaiseNoData) return FSRaiseFirst - raised;
    if (raised) FSRaise(raised);
    if (result != FSCharRun::kRestart) return result;
    if (r.globalRestart) {
      // From the top with the stems collected first; what was drawn so far
      // is dropped.
      r.globalRestart = false;
      r.nextPass = 0;
      r.hints.BeginGlyph();
      if (path && path->begin) path->begin(path->data);
    } else if (r.passRestart) {
      // EndChar has already set nextPass. The collected stems must survive, so BeginGlyph is not
      // called, and the collecting pass drew nothing that would need dropping.
      r.passRestart = false;
    } else if (!r.redraw) {
      // The next component of an accented character starts afresh.
      r.nextPass = firstPass;
      r.restartedGlobal = false;
      r.hints.BeginGlyph();
    }
    if (r.redraw) {
      // Drawn again from the start, with no stems moved apart.
      r.redraw = false;
      // Stays set for the rest of the run, so later passes and components are not separated
      // either.
      r.noSeparation = true;
      if (path && path->begin) path->begin(path->data);
    }
  }
}
