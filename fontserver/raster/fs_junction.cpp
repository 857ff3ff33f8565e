// Junction pixel repair. At small sizes two stretches of outline that meet
// leave spans touching only at a corner, or overlapping by one column: a
// clump or a stair step where the strokes join. Each such junction is a pair
// of pixels; the 3x3 neighbourhood of each is classified through a rule
// table, and one of the two pixels is deleted or moved by one row or column.
//
// A changed span end carries SCJunction and is never changed again. The
// neighbourhoods are read as sampled (before any repair): a shrunk end
// counts one pixel further out, a grown one (SCJunctionGrew) one further in.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "core/fs_transform_priv.h"
#include "fs_scanconv_state.h"

namespace {

ScanConvState &g = ScanConvG;

// The sampled state of an end that a move extended into a row.
constexpr QSUns16 SCJunctionGrew = 0x4000;
constexpr QSUns32 kLeaveAlone = 255;
// Rows with more crossings than this are left alone.
constexpr int kRowMax = 64;

int64_t gBudget = 0;

// What the repair of one glyph reads over and over and its own changes leave
// as they are: the next crossing each way along the contour from a record
// (kept plus two, 0 until looked up; the crossings of the rows are filled in
// one walk round each contour), and each row's crossings in x order with
// every crossing's place in its row. Built when the repair starts; a glyph
// whose memo cannot be had is left as it is.
struct Memo {
  bool on = false;
  QSInt32 records = 0, rowBase = 0, rows = 0;  // as when built
  std::vector<QSInt32> walk;                   // 2 per record: backward, forward
  std::vector<QSInt32> order;                  // crossings row by row
  std::vector<QSInt32> rowStart;               // per row of the table, into order; one more at the end
  std::vector<QSInt32> place;                  // per record: index in its row plus one, 0 for none
  std::vector<unsigned char> arch;             // per row: whether a crossing has a same-row neighbour
  std::vector<QSInt32> patternColumn;          // 2 per record: a column of the span it starts
  std::vector<QSUns32> pattern;                // and that pixel's pattern as sampled, plus one
  std::vector<uint64_t> crossingMarks;         // a bit per record: a crossing of a row list
} gMemo;

bool Memoised(QSInt32 i) { return i >= 0 && i < gMemo.records; }
// The memo's index of a row, or -1 outside the table.
int64_t MemoRow(QSInt32 row) {
  const int64_t t = (int64_t)row - gMemo.rowBase;
  return t >= 0 && t < gMemo.rows ? t : -1;
}

ScanConvRecord &R(QSInt32 i) { return g.pool[i]; }
bool IsLink(QSInt32 i) { return (R(i).flags & SCLink) != 0; }
bool IsCrossing(QSInt32 i) { return (R(i).flags & SCVertex) == 0; }
bool IsLeft(QSInt32 i) { return (R(i).flags & SCLeft) != 0; }
QSInt32 RowOf(QSInt32 i) { return R(i).y >> 16; }
QSInt16 Pixel(int64_t v) { return (QSInt16)std::clamp<int64_t>(v, -32768, 32767); }

void Spend() {
  if (--gBudget < 0) FSRaise(FSRaiseDropoutSpent);
}

QSInt32 Step(QSInt32 i, int dir) {
  QSInt32 j = i + dir;
  for (int n = 0; j >= 0 && j < g.free && IsLink(j); ++n) {
    int64_t t = (int64_t)j + (dir > 0 ? R(j).x : R(j).y);
    if (n > 64 || t < 0 || t >= g.free) FSRaise(FSRaiseDropoutSpent);
    j = (QSInt32)t;
  }
  if (j < 0 || j >= g.free) FSRaise(FSRaiseDropoutSpent);
  Spend();
  return j;
}

QSInt32 WalkToCrossing(QSInt32 i, int dir) {
  QSInt32 j = Step(i, dir);
  while (!IsCrossing(j) && j != i) j = Step(j, dir);
  return j;
}

// The walk when the memo does not know the answer yet (kept out of line:
// the memo answers almost always).
[[gnu::noinline]] QSInt32 WalkAndKeep(QSInt32 i, int dir) {
  const QSInt32 j = WalkToCrossing(i, dir);
  if (Memoised(i)) gMemo.walk[2 * (size_t)i + (dir > 0)] = j + 2;
  return j;
}

QSInt32 NextCrossing(QSInt32 i, int dir) {
  if (Memoised(i)) {
    const QSInt32 m = gMemo.walk[2 * (size_t)i + (dir > 0)];
    if (m != 0) return m - 2;
  }
  return WalkAndKeep(i, dir);
}

QSInt32 FindLowerNeighbour(QSInt32 x) {
  QSUns16 f = R(x).flags;
  if (f & SCPrevLower) return NextCrossing(x, -1);
  if (f & SCNextLower) return NextCrossing(x, 1);
  return -1;
}

QSInt32 FindHigherNeighbour(QSInt32 x) {
  if (!(R(x).flags & SCHigher)) return -1;
  QSInt32 n = NextCrossing(x, 1);
  if (R(n).y > R(x).y) return n;
  QSInt32 p = NextCrossing(x, -1);
  return R(p).y > R(x).y ? p : -1;
}

QSInt32 LowerNeighbour(QSInt32 x) { return FindLowerNeighbour(x); }
QSInt32 HigherNeighbour(QSInt32 x) { return FindHigherNeighbour(x); }

// A same-row contour neighbour of x in direction dir, or -1.
QSInt32 SameRowNeighbour(QSInt32 x, int dir) {
  QSInt32 z = NextCrossing(x, dir);
  return (z != x && RowOf(z) == RowOf(x)) ? z : -1;
}

// The crossings of one row in x order.
struct Row {
  QSInt32 k = 0;
  int n = 0;
  bool full = false;
  const QSInt32 *rec = nullptr;
  void Load(QSInt32 row) {
    k = row;
    n = 0;
    full = false;
    const int64_t t = MemoRow(row);
    if (t < 0) return;
    rec = gMemo.order.data() + gMemo.rowStart[(size_t)t];
    const QSInt32 count = gMemo.rowStart[(size_t)t + 1] - gMemo.rowStart[(size_t)t];
    full = count > kRowMax;
    n = full ? kRowMax : count;
  }
  int IndexOf(QSInt32 c) const {
    if (!Memoised(c)) return -1;
    const QSInt32 i = gMemo.place[(size_t)c] - 1;
    return i >= 0 && i < n && rec[i] == c ? i : -1;
  }
};

// A span's first column and the column after its last, as it stands or as
// sampled.
QSInt32 StartOf(QSInt32 left, bool sampled) {
  QSInt32 p = R(left).pixel;
  QSUns16 f = R(left).flags;
  if (sampled && (f & SCJunction)) p += (f & SCJunctionGrew) ? 1 : -1;
  return p;
}
QSInt32 EndOf(QSInt32 right, bool sampled) {
  QSInt32 p = R(right).pixel;
  QSUns16 f = R(right).flags;
  if (sampled && (f & SCJunction)) p += (f & SCJunctionGrew) ? -1 : 1;
  return p;
}

// Which of columns column - 1, column and column + 1 (bits 0, 1, 2) a pair
// of the row, from index first to index last, lights.
unsigned LitAround(const Row &row, int first, int last, QSInt32 column, bool sampled) {
  unsigned m = 0;
  const int64_t lo = (int64_t)column - 1;
  for (int i = first & ~1; i + 1 < row.n && i <= last; i += 2) {
    const int64_t a = std::max<int64_t>(StartOf(row.rec[i], sampled), lo);
    const int64_t b = std::min<int64_t>(EndOf(row.rec[i + 1], sampled), lo + 3);
    if (a < b) m |= ((1u << (b - a)) - 1) << (a - lo);
    if (m == 7) break;
  }
  return m;
}

// The span range of an adjacent row read through the vertical neighbours of
// the crossings of row k before S's right crossing: the first neighbour
// must start a span there and the second end one, further right. False when
// the neighbourhood cannot be read.
bool AdjacentRange(const Row &rk, int iRight, bool up, int *firstK, int *lastK, int *firstN, int *lastN, Row *adj) {
  int i1 = -1;
  QSInt32 n1 = -1;
  for (int i = 0; i < iRight; ++i) {
    QSInt32 nb = up ? HigherNeighbour(rk.rec[i]) : LowerNeighbour(rk.rec[i]);
    if (nb >= 0 && (n1 < 0 || R(nb).x > R(n1).x)) i1 = i, n1 = nb;
  }
  if (n1 < 0) return false;
  int i2 = -1;
  QSInt32 n2 = -1;
  for (int i = i1 + 1; i < rk.n; ++i) {
    QSInt32 nb = up ? HigherNeighbour(rk.rec[i]) : LowerNeighbour(rk.rec[i]);
    if (nb >= 0 && (n2 < 0 || R(nb).x < R(n2).x)) i2 = i, n2 = nb;
  }
  if (n2 < 0 || !IsLeft(n1) || IsLeft(n2)) return false;
  adj->Load(RowOf(n1));
  if (adj->full || RowOf(n2) != adj->k) return false;
  int j1 = adj->IndexOf(n1), j2 = adj->IndexOf(n2);
  if (j1 < 0 || j2 < 0 || j1 >= j2) return false;
  *firstK = i1, *lastK = i2, *firstN = j1, *lastN = j2;
  return true;
}

}  // namespace

// The neighbourhood pattern of pixel (column, row of the span) of the span
// whose left crossing is given: bit k set when the neighbour in direction k
// is lit; 255 leaves the pixel alone.
namespace {

// Whether a pixel whose pattern has these bits in the rows read so far
// (stage 0: the row below, or above when up; 1: both) could still find a
// rule toward the other pixel in direction dir.
bool MayHaveRule(int stage, int up, QSUns32 bits, int dir);
// What PatternOf answers when asked for a direction no rule can serve.
constexpr QSUns32 kNoRule = 0x100;

// With dir (0 to 7), the reading stops as soon as the rows read show that
// no rule can apply toward dir.
QSUns32 PatternOf(QSInt32 left, QSInt32 column, bool sampled, int dir = -1) {
  QSInt32 right = R(left).link;
  if (right < 0 || R(left).x == R(right).x) return kLeaveAlone;
  Row rk;
  rk.Load(RowOf(left));
  if (rk.full) return kLeaveAlone;
  const int iL = rk.IndexOf(left), iR = rk.IndexOf(right);
  if (iL < 0 || iR < 0) return kLeaveAlone;
  // Arches over the pixel: a contour that leaves row k on one side and comes
  // back beyond S's left crossing hides that side's row.
  bool readUp = true, readDown = true;
  for (int i = 0; i < iR; ++i) {
    const QSInt32 c = rk.rec[i];
    // A crossing left of its same-row neighbour carries the flag.
    const QSUns16 f = R(c).flags;
    if (!(f & (SCNextSameLeft | SCPrevSameLeft))) continue;
    for (int dir : {1, -1}) {
      if (!(f & (dir > 0 ? SCNextSameLeft : SCPrevSameLeft))) continue;
      QSInt32 z = SameRowNeighbour(c, dir);
      if (z < 0 || rk.IndexOf(z) <= iL || R(z).x < R(c).x) continue;
      if (IsLeft(c) == IsLeft(z)) return kLeaveAlone;
      if (R(Step(c, dir)).y > R(c).y)
        readUp = false;
      else
        readDown = false;
    }
  }
  QSUns32 bits = 0;
  int first = 0, last = rk.n - 1;
  bool any = false;
  const int rowBits[2][3] = {{6, 5, 4}, {0, 1, 2}};
  // Toward the row below (directions 0 to 2) the row above is the more
  // telling one to read first, and the row below toward the row above.
  const int firstUp = dir >= 0 && dir <= 2 ? 1 : 0;
  for (int stage = 0; stage < 2; ++stage) {
    const int up = stage ? 1 - firstUp : firstUp;
    const bool read = up ? readUp : readDown;
    if (!read) {
      for (QSInt32 c : {left, right})
        if ((up ? HigherNeighbour(c) : LowerNeighbour(c)) >= 0) return kLeaveAlone;
    } else {
      Row adj;
      int fk, lk, fn, ln;
      if (!AdjacentRange(rk, iR, up != 0, &fk, &lk, &fn, &ln, &adj)) return kLeaveAlone;
      const unsigned lit = LitAround(adj, fn, ln, column, sampled);
      for (int d = -1; d <= 1; ++d)
        if (lit & (1u << (d + 1))) bits |= 1u << rowBits[up][d + 1];
      first = any ? std::min(first, fk) : fk;
      last = any ? std::max(last, lk) : lk;
      any = true;
    }
    if (dir >= 0 && !MayHaveRule(stage, up, bits, dir)) return kNoRule;
  }
  const unsigned lit = LitAround(rk, first, last, column, sampled);
  if (lit & 1) bits |= 0x80;
  if (lit & 4) bits |= 0x08;
  return bits == 0xFF ? kLeaveAlone : bits;
}

}  // namespace

namespace {

// The sampled pattern, or kNoRule when dir is given and no rule can apply.
// As sampled, a pixel's pattern stays what it was all through the repair
// (changed ends are read back where they were); two are kept per span.
QSUns32 SampledPattern(QSInt32 left, QSInt32 column, int dir) {
  if (!Memoised(left)) return PatternOf(left, column, true, dir);
  // A kept slot: the pattern plus one in bits 0-8 (0 when not read whole),
  // and from bit 16 the directions no rule can serve.
  QSInt32 *col = gMemo.patternColumn.data() + 2 * (size_t)left;
  QSUns32 *slot = gMemo.pattern.data() + 2 * (size_t)left;
  int at = -1;
  for (int i = 0; i < 2 && at < 0; ++i)
    if (slot[i] != 0 && col[i] == column) at = i;
  if (at >= 0) {
    if (slot[at] & 0x1FF) return (slot[at] & 0x1FF) - 1;
    if (dir >= 0 && ((slot[at] >> (16 + dir)) & 1)) return kNoRule;
  }
  const QSUns32 a = PatternOf(left, column, true, dir);
  if (at < 0) {
    at = slot[0] == 0 ? 0 : 1;
    col[at] = column;
    slot[at] = 0;
  }
  slot[at] |= a == kNoRule ? 1u << (16 + dir) : a + 1;
  return a;
}

}  // namespace

QSUns32 ScanConvPattern(QSInt32 left, QSInt32 column, bool sampled) {
  // Rows are read through the repair's memo: outside the repair every pixel
  // is left alone.
  if (!gMemo.on) return kLeaveAlone;
  return sampled ? SampledPattern(left, column, -1) : PatternOf(left, column, false);
}

namespace {

enum ActKind : unsigned char { kDelete, kMove };
struct Act {
  ActKind kind;
  unsigned char weight, dir;
};

// The rules: (canonical pattern << 8 | canonical direction of the other
// pixel) and the actions tried in order. Actions and lists are shared.
constexpr Act kActs[] = {
    {kDelete, 24, 0}, {kDelete, 10, 0}, {kDelete, 6, 0}, {kDelete, 20, 0}, {kDelete, 18, 0}, {kDelete, 8, 0},
    {kDelete, 22, 0}, {kDelete, 4, 0},  {kMove, 32, 0},  {kMove, 14, 0},   {kMove, 36, 0},   {kMove, 40, 0},
};
enum { kD24, kD10, kD6, kD20, kD18, kD8, kD22, kD4, kM32, kM14, kM36, kM40, kNone = 255 };
struct Ref {
  unsigned char act, dir;
};
constexpr Ref kLists[3][3] = {
    {{kM40, 7}, {kD24, 0}, {kNone, 0}},  // move left, else delete
    {{kM40, 7}, {kM40, 1}, {kD24, 0}},   // move left, else up, else delete
    {{kM40, 1}, {kD24, 0}, {kNone, 0}},  // move up, else delete
};
struct Rule {
  QSUns16 key;
  signed char list;  // a shared list, or -1
  Ref one;
};
constexpr Rule kRules[] = {
    {0x0102, 0, {}},         {0x0103, 0, {}},         {0x0104, 1, {}},         {0x0105, 2, {}},
    {0x0106, 2, {}},         {0x0203, -1, {kD10, 0}}, {0x0204, -1, {kD24, 0}}, {0x0205, -1, {kD24, 0}},
    {0x0206, -1, {kD24, 0}}, {0x0207, -1, {kD10, 0}}, {0x0303, -1, {kD6, 0}},  {0x0304, -1, {kD20, 0}},
    {0x0305, -1, {kD20, 0}}, {0x0306, -1, {kD20, 0}}, {0x0504, -1, {kM32, 1}}, {0x0505, -1, {kM32, 1}},
    {0x0506, -1, {kM32, 1}}, {0x0604, -1, {kD20, 0}}, {0x0605, -1, {kD20, 0}}, {0x0606, -1, {kD20, 0}},
    {0x0607, -1, {kD6, 0}},  {0x0704, -1, {kD18, 0}}, {0x0705, -1, {kD18, 0}}, {0x0706, -1, {kD18, 0}},
    {0x0905, -1, {kM14, 1}}, {0x0906, -1, {kM36, 1}}, {0x0A05, -1, {kD8, 0}},  {0x0A06, -1, {kD22, 0}},
    {0x0A07, -1, {kD8, 0}},  {0x0B05, -1, {kD8, 0}},  {0x0B06, -1, {kD22, 0}}, {0x0E05, -1, {kD4, 0}},
    {0x0E06, -1, {kD18, 0}}, {0x0E07, -1, {kD4, 0}},  {0x0F05, -1, {kD4, 0}},  {0x0F06, -1, {kD18, 0}},
    {0x1206, -1, {kM36, 3}}, {0x1207, -1, {kM14, 3}}, {0x1306, -1, {kM36, 3}}, {0x1706, -1, {kM36, 3}},
    {0x1906, -1, {kM36, 1}}, {0x1A06, -1, {kD22, 0}}, {0x1A07, -1, {kD8, 0}},  {0x1B06, -1, {kD18, 0}},
    {0x1E06, -1, {kD18, 0}}, {0x1E07, -1, {kD4, 0}},
};
static_assert(std::size(kRules) == 46);
constexpr bool Sorted() {
  for (size_t i = 1; i < std::size(kRules); ++i)
    if (kRules[i - 1].key >= kRules[i].key) return false;
  return true;
}
static_assert(Sorted(), "the rules are searched by binary search");

// One pixel of a junction with its list of actions.
struct JPixel {
  QSInt32 left;  // the span's left crossing
  QSInt32 column, row;
  QSUns32 pattern;
  Act acts[3];
  int count;
};

QSUns32 Rotate(QSUns32 v, int r) { return ((v << r) | (v >> (8 - r))) & 0xFF; }

// Direction from (c0, r0) to (c1, r1), 8 when they are the same pixel or
// not neighbours.
int Direction(QSInt32 c0, QSInt32 r0, QSInt32 c1, QSInt32 r1) {
  static const int table[3][3] = {{6, 5, 4}, {7, 8, 3}, {0, 1, 2}};
  int64_t dr = (int64_t)r1 - r0, dc = (int64_t)c1 - c0;
  if (dr < -1 || dr > 1 || dc < -1 || dc > 1) return 8;
  return table[dr + 1][dc + 1];
}

// The canonical form of pattern a (the least of its rotations by quarter
// turns) and the rotation that makes it.
QSUns32 Canonical(QSUns32 a, int *r) {
  QSUns32 e = 0x100;
  for (int rot = 0; rot < 8; rot += 2) {
    const QSUns32 v = Rotate(a, rot);
    if (v < e) e = v, *r = rot;
  }
  return e;
}

// The rule for canonical pattern e toward canonical direction d, or null.
const Rule *FindRule(QSUns32 e, int d) {
  const QSUns32 key = e << 8 | (QSUns32)d;
  const Rule *lo = std::begin(kRules), *hi = std::end(kRules);
  const Rule *it = std::lower_bound(lo, hi, key, [](const Rule &x, QSUns32 k) { return x.key < k; });
  return it == hi || it->key != key ? nullptr : it;
}

// For each direction and the bits of the row below or above alone (the
// first read), or of both: whether some pattern with those bits has a rule.
struct RuleReach {
  bool below[8][8], above[8][8], both[64][8];
  RuleReach() {
    for (int dir = 0; dir < 8; ++dir) {
      for (QSUns32 v = 0; v < 64; ++v) both[v][dir] = false;
      for (QSUns32 v = 0; v < 8; ++v) below[v][dir] = above[v][dir] = false;
      for (QSUns32 a = 1; a < 256; ++a) {
        int r = 0;
        const QSUns32 e = Canonical(a, &r);
        if (!FindRule(e, (dir + r) & 7)) continue;
        below[(a >> 4) & 7][dir] = true;
        above[a & 7][dir] = true;
        both[((a >> 4) & 7) | ((a & 7) << 3)][dir] = true;
      }
    }
  }
};

bool MayHaveRule(int stage, int up, QSUns32 bits, int dir) {
  static const RuleReach reach;
  if (stage == 0) return up ? reach.above[bits & 7][dir] : reach.below[(bits >> 4) & 7][dir];
  return reach.both[((bits >> 4) & 7) | ((bits & 7) << 3)][dir];
}

void ActionList(JPixel *p, const JPixel &q) {
  p->count = 0;
  p->pattern = kLeaveAlone;
  const int c = Direction(p->column, p->row, q.column, q.row);
  if (c == 8) return;
  QSUns32 a = SampledPattern(p->left, p->column, c);
  if (a == kLeaveAlone || a == kNoRule) return;
  p->pattern = a;
  QSUns32 e = 0;
  int r = 0;
  if (a != 0) {
    e = Canonical(a, &r);
    if ((e == 1 || e == 2) && ScanConvPattern(p->left, p->column, false) == 0) a = 0;
  }
  if (a == 0) {
    // An isolated pixel: no rule has pattern 0, so its list stays empty.
    e = 0;
    r = (-c - 2) & 6;
  }
  const Rule *it = FindRule(e, (c + r) & 7);
  if (!it) return;
  const Ref *refs = it->list >= 0 ? kLists[it->list] : &it->one;
  const int n = it->list >= 0 ? 3 : 1;
  for (int i = 0; i < n && refs[i].act != kNone; ++i) {
    Act act = kActs[refs[i].act];
    act.dir = (unsigned char)((refs[i].dir - r) & 7);
    p->acts[p->count++] = act;
  }
}

void Mark(QSInt32 crossing, bool grew) {
  R(crossing).flags |= SCJunction;
  if (grew) R(crossing).flags |= SCJunctionGrew;
}
bool Marked(QSInt32 crossing) { return (R(crossing).flags & SCJunction) != 0; }

// Whether a span was changed at either end.
bool SpanMarked(QSInt32 left) { return Marked(left) || Marked(R(left).link); }

// Takes column a off the end of span (left, right); false when a is not an
// end or the span was changed before. A span loses at most one pixel, and a
// delete never empties it, so no stroke is cut through; a move may take a
// span's only pixel, which lands next door.
bool TakeEnd(QSInt32 left, QSInt32 a, bool apply, bool mayEmpty) {
  QSInt32 right = R(left).link;
  if (SpanMarked(left) || (!mayEmpty && R(right).pixel - R(left).pixel < 2)) return false;
  if (a == R(left).pixel) {
    if (apply) {
      R(left).pixel = Pixel(a + 1);
      Mark(left, false);
    }
    return true;
  }
  if (a == R(right).pixel - 1) {
    if (apply) {
      R(right).pixel = Pixel(a);
      Mark(right, false);
    }
    return true;
  }
  return false;
}

// Row t takes pixel a next to the lit neighbour the pattern names: the span
// that ends at a or starts at a + 1 grows by it.
bool Accept(QSInt32 t, QSInt32 a, bool leftLit, bool rightLit) {
  Row row;
  row.Load(t);
  if (row.full) return false;
  for (int i = 0; i + 1 < row.n; i += 2) {
    QSInt32 l = row.rec[i], r = row.rec[i + 1];
    if (SpanMarked(l)) continue;
    if (leftLit && R(r).pixel == a && R(l).pixel < a) {
      R(r).pixel = Pixel(a + 1);
      Mark(r, true);
      return true;
    }
    if (rightLit && R(l).pixel == a + 1 && R(r).pixel > a + 1) {
      R(l).pixel = Pixel(a);
      Mark(l, true);
      return true;
    }
  }
  return false;
}

// How many spans of a row light a column (overlapping spans can share one).
int Coverage(QSInt32 column, QSInt32 row) {
  int n = 0;
  for (QSInt32 c = ScanConvRowHead(row); c >= 0; c = R(c).link) {
    Spend();
    QSInt32 r = R(c).link;
    if (r < 0) break;
    if (column >= R(c).pixel && column < R(r).pixel) ++n;
    c = r;
  }
  return n;
}

bool ApplyAction(const JPixel &p, const Act &act) {
  const QSInt32 left = p.left, right = R(left).link, a = p.column, k = p.row;
  if (right < 0) return false;
  auto lit = [](QSInt32 col, QSInt32 row) { return ScanConvPixelLit(col, row); };
  if (act.kind == kDelete) return TakeEnd(left, a, true, false);
  // A pixel another span also lights would stay where it is: moving it
  // would only add one.
  if (Coverage(a, k) != 1) return false;
  switch (act.dir) {
    case 1:
    case 5: {
      const int s = act.dir == 1 ? 1 : -1;
      if (s > 0 ? k >= g.top - 1 : k <= g.bottom) return false;
      if (lit(a - 1, k + 2 * s) || lit(a, k + 2 * s) || lit(a + 1, k + 2 * s) || lit(a, k + s)) return false;
      if (!TakeEnd(left, a, false, true)) return false;
      const bool leftLit = (p.pattern & (s > 0 ? 0x01u : 0x40u)) != 0;
      const bool rightLit = (p.pattern & (s > 0 ? 0x04u : 0x10u)) != 0;
      if (!Accept(k + s, a, leftLit, rightLit)) return false;
      return TakeEnd(left, a, true, true);
    }
    case 3:
    case 7: {
      const int s = act.dir == 3 ? 1 : -1;
      if (R(right).pixel - R(left).pixel != 1 || R(left).pixel != a) return false;
      if (s > 0 ? a >= g.colMax - 1 : a <= g.colMin) return false;
      if (lit(a + 2 * s, k - 1) || lit(a + 2 * s, k) || lit(a + 2 * s, k + 1) || lit(a + s, k)) return false;
      if (SpanMarked(left)) return false;
      R(left).pixel = Pixel(a + s);
      R(right).pixel = Pixel(a + 1 + s);
      Mark(left, s < 0);
      Mark(right, s > 0);
      return true;
    }
    default: return false;
  }
}

// Whether pixel p lies lower than q in character space, or level with it
// and further right.
bool LiesLower(const JPixel &p, const JPixel &q) {
  auto centre = [](QSInt32 v) {
    return (QSFixed)std::clamp<int64_t>((int64_t)v * 0x10000 + 0x8000, INT32_MIN, INT32_MAX);
  };
  QSFixed a[2], b[2];
  FSTransformInverse(centre(p.column), centre(p.row), a);
  FSTransformInverse(centre(q.column), centre(q.row), b);
  return a[1] < b[1] || (a[1] == b[1] && a[0] > b[0]);
}

}  // namespace

// Resolves the junction between pixel (columnA of spanA's row) and pixel
// (columnB of spanB's row); spans are given by their left crossings.
void ScanConvJunction(QSInt32 spanA, QSInt32 columnA, QSInt32 spanB, QSInt32 columnB) {
  if (!gMemo.on) return;  // only inside the repair, whose memo it reads
  JPixel p{spanA, columnA, RowOf(spanA), 0, {}, 0}, q{spanB, columnB, RowOf(spanB), 0, {}, 0};
  // Every action on a pixel of a span changed before fails and changes
  // nothing, so such a pixel has no list to weigh.
  auto changed = [](QSInt32 left) { return R(left).link >= 0 && SpanMarked(left); };
  if (!changed(p.left)) ActionList(&p, q);
  if (!changed(q.left)) ActionList(&q, p);
  int ip = 0, iq = 0, bonusP = 0, bonusQ = 0;
  for (;;) {
    int wp = ip < p.count ? p.acts[ip].weight + bonusP : 0;
    int wq = iq < q.count ? q.acts[iq].weight + bonusQ : 0;
    if (wp == 0 && wq == 0) return;
    if (wp == wq) {
      if (LiesLower(p, q))
        ++bonusP;
      else
        ++bonusQ;
      continue;
    }
    const bool usesP = wp > wq;
    JPixel &who = usesP ? p : q;
    int &at = usesP ? ip : iq;
    const bool took = ApplyAction(who, who.acts[at]);
    ++at;
    if (took) return;
  }
}

namespace {

QSInt32 Start(QSInt32 left) { return R(left).pixel; }
QSInt32 End(QSInt32 left) { return R(R(left).link).pixel; }
bool Empty(QSInt32 left) { return R(left).link < 0 || Start(left) >= End(left); }

// The junction of two spans, a starting first.
void SpanJunction(QSInt32 a, QSInt32 b) {
  if (Empty(a) || Empty(b)) return;
  if (Start(b) < Start(a)) std::swap(a, b);
  if (End(a) == Start(b)) {
    ScanConvJunction(a, End(a) - 1, b, Start(b));
    return;
  }
  if (RowOf(a) == RowOf(b)) return;
  QSInt32 lo = std::max(Start(a), Start(b)), hi = std::min(End(a), End(b));
  if (hi - lo == 1)
    ScanConvJunction(a, lo, b, lo);
  else if (End(a) - Start(a) == 1 && Start(b) <= Start(a) && Start(a) < End(b))
    ScanConvJunction(a, Start(a), b, Start(a));
  else if (End(b) - Start(b) == 1 && Start(a) <= Start(b) && Start(b) < End(a))
    ScanConvJunction(a, Start(b), b, Start(b));
}

// A corner between row k's gap (after span s, before span s2 or none) and
// row k-1's gap after the span that holds x.
void CheckGap(QSInt32 s, QSInt32 s2, QSInt32 x) {
  Row below;
  below.Load(RowOf(x));
  if (below.full) return;
  const int ix = below.IndexOf(x);
  if (ix < 0) return;
  // The gap on row k-1 after the span that holds x, or before x when it
  // starts a span.
  const int jl = (ix & 1) ? ix - 1 : ix - 2;
  if (jl < 0) return;
  const QSInt32 t = below.rec[jl];
  const QSInt32 t2 = jl + 2 < below.n ? below.rec[jl + 2] : -1;
  if (t2 >= 0 && End(t) >= Start(t2)) return;
  if (s2 >= 0 && End(s) >= Start(s2)) return;
  if (t2 >= 0 && !Empty(t2) && !Empty(s) && End(s) == Start(t2)) SpanJunction(s, t2);
  if (s2 >= 0 && !Empty(s2) && !Empty(t) && End(t) == Start(s2)) SpanJunction(t, s2);
}

// Whether a crossing of the row has a same-row neighbour (the one left of
// the other carries the flag).
bool HasArch(QSInt32 row) {
  const int64_t t = MemoRow(row);
  return t >= 0 && gMemo.arch[(size_t)t];
}

// Whether a span of row k - 1 starts where span l ends or ends where span
// l2 starts: without one, the gap between them meets no corner below.
bool CornerBelow(QSInt32 k, QSInt32 l, QSInt32 l2) {
  Row below;
  below.Load(k - 1);
  if (below.full) return true;
  const QSInt32 end = End(l);
  const bool next = l2 >= 0 && !Empty(l2);
  const QSInt32 start = next ? Start(l2) : 0;
  for (int j = 0; j + 1 < below.n; j += 2) {
    const QSInt32 t = below.rec[j];
    if (Empty(t)) continue;
    if (Start(t) == end || (next && End(t) == start)) return true;
  }
  return false;
}

void RepairRow(QSInt32 k) {
  Row rk;
  rk.Load(k);
  if (rk.full) return;
  // Spans of one row that touch.
  for (int i = 0; i + 3 < rk.n; i += 2) {
    const QSInt32 a = rk.rec[i], ar = rk.rec[i + 1], b = rk.rec[i + 2];
    if (Empty(a) || Empty(b) || End(a) < Start(b)) continue;
    if (SameRowNeighbour(ar, 1) >= 0 || SameRowNeighbour(ar, -1) >= 0) continue;
    SpanJunction(a, b);
  }
  const bool arches = HasArch(k);
  for (int i = 0; i + 1 < rk.n; i += 2) {
    const QSInt32 l = rk.rec[i], r = rk.rec[i + 1];
    if (Empty(l)) continue;
    // Arches: the spans on the arch's side that meet this one.
    for (int dir : {1, -1}) {
      QSInt32 z = arches ? SameRowNeighbour(l, dir) : -1;
      if (z < 0 || IsLeft(z)) continue;
      const QSInt32 side = R(Step(l, dir)).y > R(l).y ? k + 1 : k - 1;
      Row other;
      other.Load(side);
      if (other.full) continue;
      for (int j = 0; j + 1 < other.n; j += 2) {
        const QSInt32 t = other.rec[j];
        if (Empty(t) || Empty(l)) continue;
        if (Start(t) <= End(l) && Start(l) <= End(t)) SpanJunction(l, t);
      }
    }
    // The gap to the next span against the row below.
    const QSInt32 l2 = i + 2 < rk.n ? rk.rec[i + 2] : -1;
    if (!CornerBelow(k, l, l2)) continue;
    const QSInt32 rLow = LowerNeighbour(r);
    const QSInt32 lLow = l2 >= 0 ? LowerNeighbour(l2) : -1;
    if (rLow >= 0 && RowOf(rLow) == k - 1) CheckGap(l, l2, rLow);
    if (lLow >= 0 && RowOf(lLow) == k - 1 && lLow != rLow) CheckGap(l, l2, lLow);
  }
}

// The non-empty spans of a row as (start, end) pairs; false when there are
// more than fit.
struct Spans {
  int n = 0;
  QSInt32 s[kRowMax], e[kRowMax];
  bool Load(QSInt32 row) {
    n = 0;
    const int64_t t = MemoRow(row);
    if (t < 0) return true;
    const QSInt32 *o = gMemo.order.data() + gMemo.rowStart[(size_t)t];
    const QSInt32 count = gMemo.rowStart[(size_t)t + 1] - gMemo.rowStart[(size_t)t];
    for (QSInt32 i = 0; i + 1 < count; i += 2) {
      const QSInt32 l = R(o[i]).pixel, r = R(o[i + 1]).pixel;
      if (l < r) {
        if (n == kRowMax) return false;
        s[n] = l, e[n] = r, ++n;
      }
    }
    return true;
  }
};

// Whether two spans could form a junction (see SpanJunction).
bool MayJoin(QSInt32 s0, QSInt32 e0, QSInt32 s1, QSInt32 e1, bool sameRow) {
  if (e0 == s1 || e1 == s0) return true;
  if (sameRow) return false;
  const QSInt32 lo = std::max(s0, s1), hi = std::min(e0, e1);
  return hi - lo == 1 || (hi > lo && (e0 - s0 == 1 || e1 - s1 == 1));
}

// A cheap test on pixels alone: whether any span of row k could form a
// junction with one of its own row or of the rows next to it. Spans of
// different rows that overlap form one only under an arch of row k, and
// without one only corners with the row below are row k's to mend (those
// with the row above are row k + 1's). Most rows can form none, and are
// passed over.
bool RowMayJoin(const Spans &below, const Spans &here, const Spans &above, bool arches) {
  for (int i = 0; i + 1 < here.n; ++i)
    if (MayJoin(here.s[i], here.e[i], here.s[i + 1], here.e[i + 1], true)) return true;
  for (const Spans *o : {&below, &above})
    for (int i = 0; i < here.n && (arches || o == &below); ++i)
      for (int j = 0; j < o->n; ++j)
        if (arches ? MayJoin(here.s[i], here.e[i], o->s[j], o->e[j], false)
                   : here.e[i] == o->s[j] || o->e[j] == here.s[i])
          return true;
  return false;
}

void Run() {
  Spans rows[3];
  Spans *below = &rows[0], *here = &rows[1], *above = &rows[2];
  bool fresh = false;  // here and above hold rows k and k + 1 as they stand
  bool read = false;
  for (QSInt32 k = g.top - 1; k >= g.bottom; --k) {
    if (fresh) {
      // Rows k + 1 and k were read as the row below and the row before it,
      // and no repair ran since.
      std::swap(above, here);
      std::swap(here, below);
      read = read && below->Load(k - 1);
    } else {
      read = above->Load(k + 1) && here->Load(k) && below->Load(k - 1);
    }
    fresh = true;
    if (read && !RowMayJoin(*below, *here, *above, HasArch(k))) continue;
    RepairRow(k);
    fresh = false;
  }
}

}  // namespace

namespace {

// The record after i along its contour, following links; -1 where the
// links lead out of the pool or round in a chain.
QSInt32 Follow(QSInt32 i, int dir) {
  QSInt32 j = i + dir;
  for (int n = 0; j >= 0 && j < g.free && IsLink(j); ++n) {
    const int64_t t = (int64_t)j + (dir > 0 ? R(j).x : R(j).y);
    if (n > 64 || t < 0 || t >= g.free) return -1;
    j = (QSInt32)t;
  }
  return j >= 0 && j < g.free ? j : -1;
}

// Fills the walk entries of the rows' crossings (the first `count` of the
// row order) going once round each contour. Going forward from one
// crossing to the next and back are the same link steps undone, so both
// entries come from the forward walk. Where a contour does not come back
// to where it started, every entry is left to be walked when asked.
// The contours as the converter lays them out, each between a start link
// that jumps forward to its last record and an end link that jumps back to
// its first. Every crossing is in a row list, so the memo has marked each
// one: going from contour to contour by the links, a contour's crossings
// are its marks in record order, and no vertex need be read. False (and
// nothing known) where dropout control added a detour, which changes the
// links, or where the links say otherwise.
bool ScanContours() {
  const ScanConvRecord *pool = g.pool;
  if (g.free != g.rowTable + g.RowTableRecords()) return false;  // records after the row table: detours
  QSInt32 *walk = gMemo.walk.data();
  const uint64_t *marks = gMemo.crossingMarks.data();
  const QSInt32 end = g.rowTable;  // the contours' records
  QSInt32 j = 0;
  while (j < end) {
    const QSInt32 start = j, first = j + 1;
    if (!(pool[start].flags & SCLink)) return false;
    const int64_t k = (int64_t)start + pool[start].y + 1;  // the end link
    if (k == first) return first == end;                   // only the start link of a contour never begun
    if (k < first || k >= end || !(pool[k].flags & SCLink) || (int64_t)pool[k].x != (int64_t)first - k) return false;
    QSInt32 firstCrossing = -1, last = -1;
    const QSInt32 w0 = first >> 6, w1 = (QSInt32)((k - 1) >> 6);
    for (QSInt32 w = w0; w <= w1; ++w) {
      uint64_t m = marks[w];
      if (w == w0) m &= ~0ull << (first & 63);
      if (w == w1) m &= ~0ull >> (63 - ((k - 1) & 63));
      for (; m != 0; m &= m - 1) {
        const QSInt32 c = w * 64 + std::countr_zero(m);
        if (last >= 0) {
          walk[2 * (size_t)last + 1] = c + 2;
          walk[2 * (size_t)c] = last + 2;
        } else {
          firstCrossing = c;
        }
        last = c;
      }
    }
    if (firstCrossing >= 0) {
      walk[2 * (size_t)last + 1] = firstCrossing + 2;
      walk[2 * (size_t)firstCrossing] = last + 2;
    }
    j = (QSInt32)k + 1;
  }
  return true;
}

void WalkContours(QSInt32 count) {
  if (ScanContours()) return;
  std::fill_n(gMemo.walk.begin(), 2 * (size_t)g.free, 0);
  QSInt32 *walk = gMemo.walk.data();
  const QSInt32 *order = gMemo.order.data();
  const ScanConvRecord *pool = g.pool;
  const QSInt32 free = g.free;
  int64_t budget = 4 * (int64_t)free + 64;
  for (QSInt32 o = 0; o < count; ++o) {
    const QSInt32 start = order[o];
    if (walk[2 * (size_t)start + 1] != 0) continue;
    QSInt32 at = start;
    do {
      QSInt32 j = at;
      do {
        ++j;
        if (j >= free || (pool[j].flags & SCLink)) j = j < free ? Follow(j - 1, 1) : -1;
        if (j < 0 || --budget < 0 || (j != start && walk[2 * (size_t)j + 1] != 0)) {
          std::fill_n(gMemo.walk.begin(), 2 * (size_t)g.free, 0);
          return;
        }
      } while ((pool[j].flags & SCVertex) && j != at);
      walk[2 * (size_t)at + 1] = j + 2;
      walk[2 * (size_t)j] = at + 2;
      at = j;
    } while (at != start);
  }
}

// Fills the memo for the glyph; false when it cannot be had (no memory, or
// row lists that do not hold each crossing once).
bool BuildMemo() {
  Memo &m = gMemo;
  m.on = false;
  if (g.free <= 0 || g.rowCount < 0) return false;
  try {
    // The vectors only grow: what a glyph reads it writes first, save the
    // places and patterns, which start empty.
    auto atLeast = [](auto &v, size_t n) {
      if (v.size() < n) v.resize(n);
    };
    atLeast(m.walk, 2 * (size_t)g.free);  // filled by WalkContours
    atLeast(m.crossingMarks, (size_t)g.free / 64 + 1);
    std::fill_n(m.crossingMarks.begin(), (size_t)g.free / 64 + 1, 0);
    atLeast(m.place, (size_t)g.free);
    atLeast(m.pattern, 2 * (size_t)g.free);
    atLeast(m.patternColumn, 2 * (size_t)g.free);
    atLeast(m.arch, (size_t)g.rowCount);
    atLeast(m.order, (size_t)g.free);
    atLeast(m.rowStart, (size_t)g.rowCount + 1);
    std::fill_n(m.place.begin(), g.free, 0);
    std::fill_n(m.pattern.begin(), 2 * (size_t)g.free, 0u);
  } catch (const std::bad_alloc &) {
    return false;
  }
  QSInt32 *order = m.order.data(), *place = m.place.data();
  uint64_t *marks = m.crossingMarks.data();
  const QSInt32 free = g.free;
  QSInt32 at = 0;
  // The row table: one head a row, after the contours' records.
  const auto *heads = reinterpret_cast<const unsigned char *>(g.pool + g.rowTable);
  for (QSInt32 t = 0; t < g.rowCount; ++t) {
    m.rowStart[(size_t)t] = at;
    QSInt32 i = 0;
    QSUns16 flags = 0;
    QSInt32 head;
    std::memcpy(&head, heads + sizeof head * (size_t)t, sizeof head);
    for (QSInt32 c = head; c >= 0; c = R(c).link) {
      // Each crossing once: so at most free of them.
      if (c >= free || place[c] > 0) return false;
      place[c] = ++i;
      marks[c >> 6] |= 1ull << (c & 63);
      order[at++] = c;
      flags |= R(c).flags;
    }
    m.arch[(size_t)t] = (flags & (SCNextSameLeft | SCPrevSameLeft)) != 0;
  }
  m.rowStart[(size_t)g.rowCount] = at;
  m.records = free;
  m.rowBase = g.rowBase;
  m.rows = g.rowCount;
  WalkContours(at);
  return true;
}

}  // namespace

void ScanConvJunctionRepair() {
  gBudget = ((int64_t)1 << 22) + (int64_t)g.free * 64;
  gMemo.on = BuildMemo();
  if (!gMemo.on) return;
  QSInt32 raised = FSTry([] { Run(); });
  gMemo.on = false;
  // Spent: keep what was repaired so far.
  if (raised && raised != FSRaiseDropoutSpent) FSRaise(raised);
}
