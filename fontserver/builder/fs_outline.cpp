// Outline memory, the orientation point emitters and curve flattening.
#include "fs_builder_priv.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace {

// Records glyph paths as runs of words in a chain of fixed-size blocks, plays them back through
// path callbacks, and flattens curves. The recorder callbacks append elements through one writer
// that fetches a new block before space runs out; replay walks the same layouts, adds the current
// offset and gathers a bounding box. Separately, a table of generated functions turns points back
// from eight orientations and sends them to a callback or to one shared point buffer. Flattening
// works in 8.8, after halving curves too large for it.
constexpr QSInt32 kBlockWords = 200;

// Ten free words cover the longest element, nine words for a curve, plus one for the next-block
// mark. At pos 190 a curve still fits and leaves word 199 for the mark; at 191 a new block is
// taken first.
void Put(FSOutlineMemory *o, std::initializer_list<QSInt32> words) {
  if (!o->first || o->limit - o->pos < 10) OutlineGetMemory(o);
  for (QSInt32 w : words) o->last->words[o->pos++] = w;
}

void PutPoint(FSOutlineMemory *o, QSInt32 op, const QSFixed *p) { Put(o, {op, 0, 0, p[0], p[1]}); }

// A move is held back until a line, curve or close needs it, so of several moves in a row only the
// last is recorded.
void FlushMove(FSOutlineMemory *o) {
  if (!o->pendingMove) return;
  o->pendingMove = 0;
  PutPoint(o, FSElemMove, o->pending);
}

void RecBegin(void *d) { static_cast<FSOutlineMemory *>(d)->pendingMove = 0; }
void RecMove(const QSFixed *p, void *d) {
  auto *o = static_cast<FSOutlineMemory *>(d);
  o->pendingMove = 1;
  o->pending[0] = p[0];
  o->pending[1] = p[1];
}
void RecLine(const QSFixed *p, void *d) {
  auto *o = static_cast<FSOutlineMemory *>(d);
  FlushMove(o);
  PutPoint(o, FSElemLine, p);
  o->drawn = 1;
}
void RecCurve(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *d) {
  auto *o = static_cast<FSOutlineMemory *>(d);
  FlushMove(o);
  Put(o, {FSElemCurve, p0[0], p0[1], p1[0], p1[1], p2[0], p2[1], p3[0], p3[1]});
  o->drawn = 1;
}
void RecClose(void *d) {
  auto *o = static_cast<FSOutlineMemory *>(d);
  FlushMove(o);
  Put(o, {FSElemClose, 0, 0});
}
// A move still pending here is not written; RecBegin drops it when the next path starts.
void RecEnd(void *d) { Put(static_cast<FSOutlineMemory *>(d), {FSElemCharEnd}); }

QSFixed Neg(QSFixed v) { return (QSFixed)(0u - (QSUns32)v); }
QSFixed Add(QSFixed a, QSFixed b) { return (QSFixed)((QSUns32)a + (QSUns32)b); }

void Extend(QSFixed *box, bool *started, const QSFixed *p) {
  if (!*started) {
    box[0] = box[2] = p[0];
    box[1] = box[3] = p[1];
    *started = true;
    return;
  }
  if (p[0] < box[0]) box[0] = p[0];
  if (p[1] < box[1]) box[1] = p[1];
  if (p[0] > box[2]) box[2] = p[0];
  if (p[1] > box[3]) box[3] = p[1];
}

// Maps a point back from the normalised orientation: mirror, then swap.
template <int Index>
void Orient(const QSFixed *p, QSFixed *out) {
  // With Index 5 the point (3, 7) becomes (-3, 7) and is then swapped to (7, -3).
  QSFixed x = p[0], y = p[1];
  if (Index & 4) x = Neg(x);
  if (Index & 2) y = Neg(y);
  if (Index & 1) {
    out[0] = y;
    out[1] = x;
  } else {
    out[0] = x;
    out[1] = y;
  }
}

void BufferAdd(const QSFixed *p, bool replace) {
  FSPointBuffer &b = FSScanPointBuffer;
  // With one or two points held, a move overwrites the newest one; otherwise it is appended like a
  // line point.
  if (replace && (b.count == 1 || b.count == 2)) {
    b.points[b.count - 1][0] = p[0];
    b.points[b.count - 1][1] = p[1];
    return;
  }
  if (b.count >= FSPointBufferSize) {
    if (b.addPoints) b.addPoints(b.points, b.count, 0, b.data);
    b.count = 0;
  }
  b.points[b.count][0] = p[0];
  b.points[b.count][1] = p[1];
  ++b.count;
}

template <int Index, bool Move>
void Emit(const QSFixed *p, void *wrap) {
  QSFixed q[2];
  Orient<Index & 7>(p, q);
  // Bit 3 picks the shared buffer; wrap is not read then.
  if (Index & 8) {
    BufferAdd(q, Move);
    return;
  }
  const FSBuildPathProcs *c = static_cast<FSEmitterWrap *>(wrap)->caller;
  if (!c) return;
  if (Move) {
    if (c->moveTo) c->moveTo(q, c->data);
  } else if (c->lineTo) {
    c->lineTo(q, c->data);
  }
}

template <bool Move, int... I>
void FillTable(FSPointEmitter *t, std::integer_sequence<int, I...>) {
  ((t[I] = &Emit<I, Move>), ...);
}

// Flattening of a piece that fits 8.8 arithmetic.
struct Curve8 {
  // Offsets from the low corner of the curve's control box, in 8.8. Extents under 127.0 keep them
  // below 0x7F00.
  int32_t x[4], y[4];
  int depth;
};

bool Monotone(const int32_t *v) {
  return (v[0] <= v[1] && v[1] <= v[2] && v[2] <= v[3]) || (v[0] >= v[1] && v[1] >= v[2] && v[2] >= v[3]);
}

int32_t IAbs(int32_t v) { return v < 0 ? -v : v; }

// An evenly paced straight piece has its control points at one and two thirds of the span. For 0,
// 90, 200, 300 the tests give |300 - 270| = 30 and |600 - 600| = 0. Absolute values lose the
// direction, so Monotone must hold as well.
bool Close(const int32_t *v, int32_t tol) {
  int32_t d = IAbs(v[3] - v[0]);
  return IAbs(d - 3 * IAbs(v[1] - v[0])) <= tol && IAbs(2 * d - 3 * IAbs(v[2] - v[0])) <= tol;
}

// De Casteljau split at the middle: 0, 100, 200, 300 gives 0, 50, 100, 150 and 150, 200, 250, 300.
// Sharing m keeps the halves joined.
void Halve(const int32_t *v, int32_t *a, int32_t *b) {
  int32_t p01 = (v[0] + v[1]) >> 1, p12 = (v[1] + v[2]) >> 1, p23 = (v[2] + v[3]) >> 1;
  int32_t q0 = (p01 + p12) >> 1, q1 = (p12 + p23) >> 1, m = (q0 + q1) >> 1;
  a[0] = v[0], a[1] = p01, a[2] = q0, a[3] = m;
  b[0] = m, b[1] = q1, b[2] = p23, b[3] = v[3];
}

void Flatten8(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, QSFixed minX, QSFixed minY,
              FSLineSink *sink) {
  // A tolerance of 1.0 becomes 256 in 8.8, then 64, then 96. Close compares tripled distances, so
  // a control point may stray by 32/256, or 1/8.
  int32_t tol = (int32_t)(int16_t)(sink->tolerance >> 8);
  tol >>= 2;
  tol += tol >> 1;
  if (tol < 8) tol = 8;
  Curve8 stack[8];
  int top = 0;
  const QSFixed *pts[4] = {p0, p1, p2, p3};
  for (int i = 0; i < 4; ++i) {
    stack[0].x[i] = (int32_t)(((int64_t)pts[i][0] - minX) >> 8);
    stack[0].y[i] = (int32_t)(((int64_t)pts[i][1] - minY) >> 8);
  }
  stack[0].depth = 1;
  top = 1;
  while (top > 0) {
    Curve8 &c = stack[top - 1];
    bool flat = Monotone(c.x) && Monotone(c.y) && Close(c.x, tol) && Close(c.y, tol);
    // Depth starts at 1 and a piece at depth 6 is accepted as it is, so a curve yields at most 32
    // lines and the stack holds at most six pieces.
    if (flat || c.depth >= 6) {
      QSFixed q[2];
      // The lowest slot holds the curve's final piece, so the end is p3 itself and not its
      // truncated 8.8 value.
      if (top == 1) {
        q[0] = p3[0];
        q[1] = p3[1];
      } else {
        q[0] = (QSFixed)(((int64_t)c.x[3] << 8) + minX);
        q[1] = (QSFixed)(((int64_t)c.y[3] << 8) + minY);
      }
      --top;
      sink->lineTo(q, sink->data);
      continue;
    }
    Curve8 first, second;
    Halve(c.x, first.x, second.x);
    Halve(c.y, first.y, second.y);
    // c refers to the slot overwritten next, so its depth must be read first. The second half goes
    // underneath to keep the lines in curve order.
    first.depth = second.depth = c.depth + 1;
    stack[top - 1] = second;
    stack[top++] = first;
  }
}

}  // namespace

FSPointEmitter FSPointEmitters[2][16];
FSPointBuffer FSScanPointBuffer;

// Must run before an emitter is used. Row 0 takes line points, row 1 move points.
void FSFillPointEmitters() {
  FillTable<false>(FSPointEmitters[0], std::make_integer_sequence<int, 16>());
  FillTable<true>(FSPointEmitters[1], std::make_integer_sequence<int, 16>());
}

void OutlineGetMemory(FSOutlineMemory *o) {
  auto *b = static_cast<FSOutlineBlock *>(
      o->procs && o->procs->Alloc ? o->procs->Alloc(sizeof(FSOutlineBlock), o->clientData) : nullptr);
  if (!b) FSRaise(FSRaiseNoMemory, "GetMemory failed in OutlineGetMemory");
  b->next = nullptr;
  if (o->first) {
    o->last->next = b;
    // Written at the old pos, before pos is reset, so that a reader knows where the full block
    // ends.
    o->last->words[o->pos] = FSElemNextBlock;
  } else {
    o->first = b;
  }
  o->last = b;
  o->pos = 0;
  o->limit = kBlockWords;
}

void FSOutlineFree(FSOutlineMemory *o) {
  for (FSOutlineBlock *b = o->first; b;) {
    FSOutlineBlock *n = b->next;
    if (o->procs && o->procs->Free) o->procs->Free(b, o->clientData);
    b = n;
  }
  o->first = o->last = nullptr;
  o->pos = o->limit = 0;
}

FSBuildPathProcs FSOutlineRecorder(FSOutlineMemory *o) {
  return FSBuildPathProcs{RecBegin, RecMove, RecLine, RecCurve, RecClose, RecEnd, o};
}

void FSOutlineAddOffset(const QSFixed *p, FSOutlineMemory *o) {
  if (p)
    Put(o, {FSElemOffset, 1, 0, p[0], p[1]});
  else
    Put(o, {FSElemOffset, 0, 0, 0, 0});
}

void FSOutlineAddEnd(FSOutlineMemory *o) { Put(o, {FSElemEnd}); }

QSInt32 FSOutlineReplay(const FSOutlineBlock *first, const FSBuilderClientProcs *, const FSBuildPathProcs *pp,
                        QSFixed *bbox, QSInt32 swapXY, QSInt32, void *) {
  if (pp->begin) pp->begin(pp->data);
  QSFixed off[2] = {0, 0}, box[4] = {0, 0, 0, 0}, lastMove[2] = {0, 0};
  // Every subpath's move point joins the box with its first segment.
  bool started = false, endCalled = false, moveCounted = true;
  const FSOutlineBlock *b = first;
  QSInt32 i = 0;
  auto pt = [&](QSInt32 at, QSFixed *out) {
    QSFixed x = b->words[at], y = b->words[at + 1];
    // The swap comes before the offset, which is itself not swapped: words (3, 7) with offset (10,
    // 20) give (17, 23).
    if (swapXY) {
      QSFixed t = x;
      x = y;
      y = t;
    }
    out[0] = Add(x, off[0]);
    out[1] = Add(y, off[1]);
  };
  QSInt32 result = 0;
  while (b) {
    if (i >= kBlockWords) {
      result = -2;
      break;
    }
    QSInt32 op = b->words[i];
    auto need = [&](QSInt32 n) { return i + n <= kBlockWords; };
    if (op == 21 || op == 4 || op == 22) {
      if (!need(5)) return -2;
      pt(i + 3, lastMove);
      moveCounted = false;
      if (pp->moveTo) pp->moveTo(lastMove, pp->data);
      i += 5;
    } else if (op == 5 || op == 6 || op == 7) {
      if (!need(5)) return -2;
      QSFixed p[2];
      pt(i + 3, p);
      if (!moveCounted) Extend(box, &started, lastMove), moveCounted = true;
      Extend(box, &started, p);
      if (pp->lineTo) pp->lineTo(p, pp->data);
      i += 5;
    } else if (op == 8 || op == 30 || op == 31) {
      if (!need(9)) return -2;
      QSFixed p[4][2];
      for (int k = 0; k < 4; ++k) pt(i + 1 + 2 * k, p[k]);
      if (!moveCounted) Extend(box, &started, lastMove), moveCounted = true;
      // Control points count too, so the box can be larger than the curve itself.
      for (auto &q : p) Extend(box, &started, q);
      if (pp->curveTo) pp->curveTo(p[0], p[1], p[2], p[3], pp->data);
      i += 9;
    } else if (op == 9) {
      if (pp->close) pp->close(pp->data);
      i += 3;
    } else if (op == 15) {
      if (pp->end) pp->end(pp->data);
      endCalled = true;
      i += 1;
    } else if (op == 14) {
      i += 1;
      // With an offset in force the walk goes on to the next element. end is called here only if
      // no earlier op called it.
      if (off[0] == 0 && off[1] == 0) {
        if (!endCalled && pp->end) pp->end(pp->data);
        break;
      }
    } else if (op == 16) {
      b = b->next;
      i = 0;
    } else if (op == 1548) {
      if (!need(5)) return -2;
      // A new vector replaces the former offset and is not added to it; a zero flag word clears
      // it.
      if (b->words[i + 1]) {
        off[0] = b->words[i + 3];
        off[1] = b->words[i + 4];
      } else {
        off[0] = off[1] = 0;
      }
      i += 5;
    } else {
      result = -2;
      break;
    }
  }
  if (bbox) {
    if (started) {
      bbox[0] = box[0];
      bbox[1] = box[1];
      bbox[2] = Add(box[2], 1);
      bbox[3] = Add(box[3], 1);
    } else {
      bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
    }
  }
  return result;
}

// The sink gets only the end point of each line, so it must already stand at p0.
void FSCurveFlatten(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, FSLineSink *sink) {
  const QSFixed *pts[4] = {p0, p1, p2, p3};
  int64_t minX = p0[0], minY = p0[1], maxX = p0[0], maxY = p0[1];
  for (const QSFixed *p : pts) {
    if (p[0] < minX) minX = p[0];
    if (p[0] > maxX) maxX = p[0];
    if (p[1] < minY) minY = p[1];
    if (p[1] > maxY) maxY = p[1];
  }
  if (maxX - minX < 0x7F0000 && maxY - minY < 0x7F0000) {
    Flatten8(p0, p1, p2, p3, (QSFixed)minX, (QSFixed)minY, sink);
    return;
  }
  // Halve until the pieces fit; wide sums so that nothing wraps.
  QSFixed a[4][2], b[4][2];
  for (int k = 0; k < 2; ++k) {
    int64_t v0 = p0[k], v1 = p1[k], v2 = p2[k], v3 = p3[k];
    int64_t p01 = (v0 + v1) >> 1, p12 = (v1 + v2) >> 1, p23 = (v2 + v3) >> 1;
    int64_t q0 = (p01 + p12) >> 1, q1 = (p12 + p23) >> 1, m = (q0 + q1) >> 1;
    a[0][k] = (QSFixed)v0, a[1][k] = (QSFixed)p01, a[2][k] = (QSFixed)q0, a[3][k] = (QSFixed)m;
    b[0][k] = (QSFixed)m, b[1][k] = (QSFixed)q1, b[2][k] = (QSFixed)p23, b[3][k] = (QSFixed)v3;
  }
  // Each half has a smaller control box than the whole, so the recursion ends.
  FSCurveFlatten(a[0], a[1], a[2], a[3], sink);
  FSCurveFlatten(b[0], b[1], b[2], b[3], sink);
}

bool FSEmptyEmitters() { return FSPointEmitters[0][0] == nullptr; }
