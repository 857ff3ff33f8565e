// Direct hinting: each stem is placed the moment the charstring declares
// it, and its edges go into the edge list of its axis.
#include "fs_hint_priv.h"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <cstring>

#include "qs_fixed.h"

namespace {

constexpr QSFixed kPixel = 0x10000;
constexpr QSFixed kSnapEdge = 0x20000;    // edges this close to a known edge take its value
constexpr QSFixed kNarrow = 4 * 0x10000;  // stems narrower than this are ignored
constexpr QSFixed kMaxSlope = 175636;     // about 2.68
// Computed rates are zero or above, so -1 cannot be mistaken for one.
constexpr QSInt32 kRateUnknown = -1;

QSFixed Clamp64(int64_t v) { return (QSFixed)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
QSFixed Mul(QSFixed a, QSFixed b) { return QSFixedMultiply(a, b); }

// Rounds toward minus infinity for negative input too, where plain division would cut toward zero:
// with a unit of one pixel, -0.25 pixel gives -1 pixel. The unit must be positive.
int64_t FloorUnit(int64_t v, int64_t unit) { return v >= 0 ? v / unit * unit : -((-v + unit - 1) / unit) * unit; }
// Halves go up on both sides of zero: 0.5 pixel gives 1 and -0.5 pixel gives 0.
QSFixed RoundUnit(int64_t v, int64_t unit) { return Clamp64(FloorUnit(v + unit / 2, unit)); }
// v * num / den for 0 <= num <= den: a num too large to multiply by loses
// low bits, den with it.
int64_t ScaleBy(int64_t v, int64_t num, int64_t den) {
  while (num >= ((int64_t)1 << 29)) num >>= 1, den >>= 1;
  // With num below 2^29, a v of up to 33 bits multiplies without leaving 64 bits. A den of zero or
  // less gives 0 instead of a division.
  return den > 0 ? v * num / den : 0;
}

// Any supersample value other than 2 or 4 counts as 1, so the rest of the code has only three grid
// units to deal with: 1, 2 and 4 pixels.
QSInt32 Factor(const FSBuilderInstance *inst) {
  return inst->supersample == 2 || inst->supersample == 4 ? inst->supersample : 1;
}

// f of the half width rule: 0.3018 x (v - 1.0) of the transform
// information's axis value.
QSFixed ThinBy(const FSBuilderInstance *inst) {
  int64_t v = inst->transformInfo[0];
  if (v <= kPixel) return 0;
  // Dividing by 4 and capping at 0x7FFF bounds the result: an axis value of 2.0 gives 19777, about
  // 0.30 pixel, and from about 3.0 upward it stays at 39552, about 0.60 pixel.
  int64_t q = std::min<int64_t>((v - kPixel) / 4, 0x7FFF);
  return (QSFixed)(q * 19777 / 16384);
}

bool Stroked(const FSBuilderInstance *inst) { return inst->paintType == 2; }

// A stroked font whose stroke, at the axis scale, rounds to an odd number
// of pixels or to one pixel or less: its stems' centres go where those of
// the other parity would, and a stem held by a zone is half a pixel wider.
bool StrokeFlips(const FSBuilderInstance *inst, QSFixed scale) {
  if (!Stroked(inst)) return false;
  const int64_t px = RoundUnit(Abs64(Mul(inst->strokeWidth, scale)), kPixel) >> 16;
  return px <= 1 || (px & 1) != 0;
}

}  // namespace

// Pulls the device width w toward a nearby standard width from the table. Plain entries compete to
// be the nearest; entries with a negative devWidth are ranged ones, which only cap or replace the
// result through their target. The search expects charWidth in ascending order, because it keeps
// the first plain entry at or above the stem and the last one below it. Without a usable table w
// comes back untouched.
QSFixed FSStemWidthSnap(QSFixed charWidth, QSFixed w, const FSSnapTable *t, bool *changed) {
  *changed = false;
  if (!t || t->count <= 0) return w;
  const QSInt32 n = std::min<QSInt32>(t->count, FSMaxStems);
  auto ranged = [&](QSInt32 i) { return t->devWidth[i] < 0; };
  auto dev = [&](QSInt32 i) { return t->devWidth[i] < 0 ? -(int64_t)t->devWidth[i] : (int64_t)t->devWidth[i]; };
  // The nearest plain entry: the first at or above the width when it is
  // closer than half the distance to the one below.
  QSInt32 below = -1, above = -1;
  for (QSInt32 i = 0; i < n; ++i) {
    if (ranged(i)) continue;
    if (t->charWidth[i] >= charWidth) {
      if (above < 0) above = i;
    } else {
      below = i;
    }
  }
  // The entry above wins only when it is less than half as far away as the one below. Between 80
  // and 100, a stem of 94 takes 100 (2 * 6 < 14), but one of 93 takes 80 (2 * 7 is not below 13).
  QSInt32 chosen;
  if (above < 0 && below < 0) return w;
  if (above < 0)
    chosen = below;
  else if (below < 0)
    chosen = above;
  else
    chosen = 2 * ((int64_t)t->charWidth[above] - charWidth) < (int64_t)charWidth - t->charWidth[below] ? above : below;
  // An exact match reports changed although w is returned as it came, so AddNode marks such a stem
  // as snapped too.
  if (t->charWidth[chosen] == charWidth) {
    *changed = true;
    return w;
  }
  const int64_t distance = Abs64((int64_t)t->charWidth[chosen] - charWidth);
  const int64_t e = dev(chosen);
  // The ranged entry with the smallest ratio on one side, among those no
  // farther from the stem than the chosen one.
  auto smallestRatio = [&](int step) {
    QSInt32 best = -1;
    for (QSInt32 i = chosen + step; i >= 0 && i < n; i += step) {
      // Stops at the first entry farther away than the chosen one, plain entries included, so the
      // walk never looks past it.
      if (Abs64((int64_t)t->charWidth[i] - charWidth) > distance) break;
      if (ranged(i) && (best < 0 || t->ratio[i] < t->ratio[best])) best = i;
    }
    return best;
  };
  int64_t out = w;
  if (e >= w) {
    QSInt32 r = smallestRatio(-1);
    int64_t limit = r >= 0 ? t->target[r] : INT64_MAX;
    // Up to about 0.34 pixel the stem grows all the way to the standard width, unless a ranged
    // entry's target caps it.
    if (e - w <= 22273) {
      out = std::min<int64_t>(e, limit);
    } else {
      // This equals 0.34 * e / (e - w), which meets e at the 0.34 pixel limit and falls off as the
      // distance grows. With w = 1.0 and e = 1.5 pixels it gives about 1.02; with e = 2.0 it gives
      // 0.68, which is below w, so the width stays.
      int64_t v = (int64_t)0x5700 * ((((int64_t)w << 16) / (e - w)) + kPixel) >> 16;
      v = std::min<int64_t>(v, limit);
      if (v > w) out = v;
    }
  } else {
    // Shrinking is allowed twice the distance of growing, about 0.68 pixel. Beyond that only a
    // ranged entry can still narrow the stem, and only if its own device width lies within the
    // same distance.
    if (w - e <= 44545) {
      out = e;
    } else {
      QSInt32 r = smallestRatio(1);
      if (r >= 0 && t->target[r] < w && w - dev(r) <= 0xAE00) out = t->target[r];
    }
  }
  out = std::max<int64_t>(out, 0);
  *changed = out != w;
  return Clamp64(out);
}

// Moves a stem's device centre c so that its edges fall on the grid. Without supersampling only
// the parity of the width matters; with it the grid unit is 2 or 4 pixels, and one edge is chosen
// to land on that grid.
QSFixed FSStemCentreRound(const FSBuilderInstance *inst, QSFixed charLow, FSGhostKind ghost, QSFixed deviceWidth,
                          QSFixed c, QSFixed deviceLow, QSFixed deviceHigh, QSFixed scale) {
  const QSInt32 factor = Factor(inst);
  if (factor == 1) {
    int64_t px = RoundUnit(deviceWidth, kPixel) >> 16;
    // A thin stem sits in the middle of its pixel (a stroked one counts as
    // one pixel wide).
    bool odd = px == 0 || (px & 1) != 0;
    if (StrokeFlips(inst, scale)) odd = !odd;
    // An odd width needs its centre in mid-pixel for both edges to meet pixel boundaries, an even
    // one needs it on a boundary. A centre of 10.3 goes to 10.5 for a width of 1 pixel and to 10.0
    // for a width of 2.
    if (odd) return Clamp64(FloorUnit(c, kPixel) + kPixel / 2);
    return RoundUnit(c, kPixel);
  }
  const int64_t unit = (int64_t)kPixel * factor;
  const int64_t half = deviceWidth / 2;
  const int64_t units = RoundUnit(deviceWidth, unit) / unit;
  // These stems are aligned by their bottom edge directly: bottom ghosts, stems starting at
  // character zero, and stems of at most one unit that start below 200 character units.
  if (ghost == FSBottomGhost || charLow == 0 || (units <= 1 && charLow < 200 * kPixel))
    return Clamp64(RoundUnit(deviceLow, unit) + half);
  if (ghost == FSTopGhost) return Clamp64(RoundUnit(deviceHigh, unit) - half);
  // The bit tells widths of 1 to under 3 pixels (clear, centre goes to the middle of a unit) from
  // 3 to under 5 (set, centre goes to a unit boundary), and so on in turn. The centre is only
  // provisional: the lines below round one edge and derive the final centre from it.
  int64_t moved = (((int64_t)deviceWidth - kPixel) & (2 * kPixel)) ? RoundUnit(c, unit) : FloorUnit(c, unit) + unit / 2;
  // Low stems settle on their bottom edge, the others on their top edge.
  if (charLow < 200 * kPixel) return Clamp64(RoundUnit(moved - half, unit) + half);
  return Clamp64(RoundUnit(moved + half, unit) - half);
}

// Returns half of the character width that, once scaled, draws the stem at its wanted pixel width
// less the thinning f. A stroked font or a scale that is not positive keeps the design's half
// width, which also keeps the division below away from zero.
QSFixed FSStemHalfWidth(const FSBuilderInstance *inst, QSFixed halfCharWidth, QSFixed deviceWidth, QSFixed snappedWidth,
                        QSFixed scale) {
  if (Stroked(inst) || scale <= 0) return halfCharWidth;
  const int64_t f = ThinBy(inst);
  const int64_t rounded = RoundUnit(snappedWidth, kPixel);
  int64_t target;
  if (rounded <= kPixel) {
    target = kPixel - f;
  } else {
    target = rounded - f;
    // A stem already at most 0x3000 (0.1875 pixel) under the target keeps its design width.
    if (deviceWidth >= target - 0x3000 && deviceWidth <= target) return halfCharWidth;
    // A stem that would grow stops 0.1875 pixel short of the target, but never below its snapped
    // width. With f = 0 and a snapped width of 1.7, the target 2.0 becomes 1.8125.
    if (target >= snappedWidth) target = std::max<int64_t>(snappedWidth, target - 0x3000);
  }
  return Clamp64(((int64_t)QSFixedDivide(Clamp64(target), scale)) / 2);
}

namespace {
// Each FSHints that calls BeginGlyph points here, so that call drops the stems and counters of any
// other object using the pool.
FSStemPool gStemPool;  // one glyph is built at a time
}  // namespace

// Only the counts are cleared. AddNode and AddCounter reset each record when they hand it out, so
// old contents do not leak into the new glyph.
void FSHints::BeginGlyph() {
  pool = &gStemPool;
  pool->nodes = pool->counters = 0;
  pool->overflow = false;
}

// Begins one pass over the glyph. The pool is set up only if there is none yet, so stems gathered
// in pass 0 are still there for the later passes; a new glyph needs its own BeginGlyph call.
void FSHints::Start(FSBuilderInstance *instance, bool on, bool sep, int startPass) {
  inst = instance;
  if (!pool) BeginGlyph();
  pass = startPass;
  separate = sep && (inst->flags & FSInstMidSize);
  moved = false;
  // An axis is hinted only with a positive scale. Stem, Triple and Measure ignore an axis that is
  // off, which keeps the divisions by scale from meeting zero.
  axis[0] = on && (inst->flags & FSInstHintX) && inst->matrix[0] > 0;
  axis[1] = on && (inst->flags & FSInstHintY) && inst->matrix[3] > 0;
  scale[0] = inst->matrix[0];
  scale[1] = inst->matrix[3];
  Reset();
}

void FSHints::Reset() {
  for (FSEdgeList &l : lists) {
    // Entry 0 is never used as an edge: stems sit in pairs at 1 and 2, 3 and 4 and so on, so count
    // is always odd and a low edge always has an odd index.
    l.count = 1;
    l.cursor = 1;
    l.scale = kPixel;
    // An empty range means no interval is remembered from an earlier lookup.
    l.from = l.to = 0;
  }
  preparedAxis[0] = preparedAxis[1] = false;
  ++generation;
}

// Drops the current edges when the charstring replaces its hints. In pass 0 the nodes stay in the
// pool and only lose their active mark, so that Measure credits later outline segments to newly
// declared stems alone. In the other passes true reports that Separate has moved a stem since
// Start; if none moved, separation is off until the next Start.
bool FSHints::Replace() {
  Reset();
  if (pass == 0) {
    for (QSInt32 i = 0; i < pool->nodes; ++i) pool->n[i].flags &= ~(QSUns32)FSNodeActive;
    return false;
  }
  if (moved) return true;
  separate = false;
  return false;
}

// Turns a declared edge and width into an ordered low and high with the side bearing added.
// Returns false for stems under 4 character units; the ghost kind is set even then. A negative
// width simply lies below its edge.
bool FSHints::Ready(int ax, QSFixed width, FSStem *s, QSFixed edge, QSFixed sb) const {
  s->ghost = width == FSGhostTopWidth ? FSTopGhost : width == FSGhostBottomWidth ? FSBottomGhost : FSNoGhost;
  if (Abs64(width) < kNarrow) return false;
  int64_t a = edge, b = (int64_t)edge + width;
  if (b < a) std::swap(a, b);
  // Edges close to the edges of stems already locked take their values,
  // both measured with the side bearing.
  a += sb, b += sb;
  const FSEdgeList &l = lists[ax];
  // All edges in the list are tried, whatever their flags, and a match changes the value the next
  // edge is compared with. With an edge known at 500, a new one at 501.5 becomes 500.
  for (QSInt32 i = 1; i < l.count; ++i) {
    if (Abs64(a - l.e[i].orig) <= kSnapEdge) a = l.e[i].orig;
    if (Abs64(b - l.e[i].orig) <= kSnapEdge) b = l.e[i].orig;
  }
  s->low = Clamp64(a);
  s->high = Clamp64(b);
  return true;
}

namespace {
// Stem placements kept by instance and stem: the same stems come back glyph
// after glyph (baseline, x-height, the standard stems).
struct PlaceMemo {
  // The entry is valid only for this serial, and other instance data is not compared. An instance
  // whose zones, snap tables or matrix change therefore needs a new serial, or old placements come
  // back.
  uint64_t serial;
  QSFixed low, high, scale;
  unsigned char ax, ghost, zones;
  FSStemPlace place;
};
// Static storage starts with serial 0, and Place skips the memo for serial 0, so an unused entry
// cannot match.
PlaceMemo gPlaceMemo[512];
}  // namespace

// Looks the placement up in a table with one slot per hash. The whole key is compared, so two
// stems sharing a slot only overwrite each other and cost a recalculation.
FSStemPlace FSHints::Place(int ax, const FSStem &s, bool zonesToo) const {
  PlaceMemo *m = nullptr;
  if (inst->serial != 0) {
    const uint64_t h = (inst->serial * 0x9E3779B97F4A7C15ull) ^ ((uint64_t)(QSUns32)s.low * 0xC2B2AE3D27D4EB4Full) ^
                       ((uint64_t)(QSUns32)s.high * 0x165667B19E3779F9ull) ^ (uint64_t)(ax * 2 + zonesToo) ^
                       ((uint64_t)s.ghost << 2);
    m = &gPlaceMemo[(h >> 40) % std::size(gPlaceMemo)];
    if (m->serial == inst->serial && m->low == s.low && m->high == s.high && m->scale == scale[ax] && m->ax == ax &&
        m->ghost == s.ghost && m->zones == zonesToo)
      return m->place;
  }
  const FSStemPlace p = PlaceNew(ax, s, zonesToo);
  if (m) *m = PlaceMemo{inst->serial, s.low, s.high, scale[ax], (unsigned char)ax, (unsigned char)s.ghost, zonesToo, p};
  return p;
}

// Finds the hinted position of one stem, trying three cases in turn: held by an alignment zone, a
// ghost edge, or a free stem. The result carries the edges in character units for the edge list,
// and the centre and width in device units for the analysis. Only the zone case returns a locked
// place.
FSStemPlace FSHints::PlaceNew(int ax, const FSStem &s, bool zonesToo) const {
  const QSFixed sc = scale[ax];
  auto dev = [&](int64_t c) { return (int64_t)Mul(Clamp64(c), sc); };
  auto chr = [&](int64_t d) { return QSFixedDivide(Clamp64(d), sc); };
  const QSInt32 factor = Factor(inst);
  const int64_t unit = (int64_t)kPixel * factor;
  // Zero or negative, half of the thinning. Subtracted for bottom ghosts and added for top ghosts,
  // it moves the edge toward the inside of the stem, as the thinning of a real stem does.
  const int64_t ghostOffset = -(int64_t)ThinBy(inst) / 2;
  const FSSnapTable *table = ax ? &inst->snapY : &inst->snapX;
  const QSFixed charWidth = Clamp64((int64_t)s.high - s.low);
  const QSFixed dw = s.ghost ? 0 : Clamp64(dev(s.high) - dev(s.low));
  bool snappedFlag = false;
  const QSFixed snapped = s.ghost ? 0 : FSStemWidthSnap(charWidth, dw, table, &snappedFlag);
  const QSFixed halfChar = s.ghost ? 0 : FSStemHalfWidth(inst, charWidth / 2, dw, snapped, sc);

  if (ax == 1 && zonesToo) {
    // The zone that holds the stem: first without fuzz, then with it.
    QSInt32 zone = -1;
    const QSInt32 zones = std::clamp<QSInt32>(inst->zoneCount, 0, FSMaxZones);
    // Two rounds make an exact hit in a later zone win over a hit in an earlier zone that needs
    // the fuzz.
    for (int pass = 0; pass < 2 && zone < 0; ++pass) {
      const int64_t fuzz = pass ? std::max<QSFixed>(inst->blueFuzz, 0) : 0;
      for (QSInt32 i = 0; i < zones && zone < 0; ++i) {
        const FSZone &z = inst->zones[i];
        const bool bottom = (inst->bottomMask >> i) & 1;
        const int64_t e = bottom ? s.low : s.high;
        // A bottom zone tests low edges and a top zone high ones, so a ghost that stands for the
        // opposite edge must not be caught here.
        if (bottom ? s.ghost == FSTopGhost : s.ghost == FSBottomGhost) continue;
        if (e >= (int64_t)z.bottom - fuzz && e <= (int64_t)z.top + fuzz) zone = i;
      }
    }
    if (zone >= 0) {
      const FSZone &z = inst->zones[zone];
      const bool bottom = (inst->bottomMask >> zone) & 1;
      const int64_t flat = bottom ? z.top : z.bottom;
      int64_t e = bottom ? s.low : s.high;
      // An edge within the fuzz of the flat edge counts as flat and gets no overshoot.
      if (Abs64(e - flat) <= std::max<QSFixed>(inst->blueFuzz, 0)) e = flat;
      int64_t at;
      // Overshoot suppression. A bottom zone's top is 0 or near it, so the
      // top zones' test cannot tell its size: below the size where the
      // device scale reaches BlueScale it lands on its flat edge too.
      const bool suppressed = bottom ? (int64_t)sc < (int64_t)inst->blueScale * factor
                                     : (RoundUnit(z.devBottom, kPixel) >> 16) <
                                           (RoundUnit((int64_t)Mul(inst->blueScale, z.top) * factor, kPixel) >> 16);
      if (suppressed) {
        // Both the flat and the round edges land here.
        at = RoundUnit(z.devTop, unit);
      } else {
        // Positive when the edge lies beyond the flat one, in either kind of zone: below it in a
        // bottom zone, above it in a top zone.
        const int64_t over = bottom ? flat - e : e - flat;
        int64_t overDev = dev(over);
        if (Abs64(over) >= inst->blueShift) {
          const int64_t limit = factor == 1 ? 0x7FFF : factor == 2 ? 0xFFFF : 0x1FFFF;
          // An overshoot of at least BlueShift gains up to about half a pixel so that it shows. At
          // factor 1 with a BlueScale of 0.04, 0.3 pixel gives a cut of 0.012 - 0.5 = -0.488, so
          // the overshoot becomes 0.788 and rounds to a whole pixel; without this step it would
          // round to nothing.
          int64_t cut = (int64_t)Mul(Mul(Clamp64(overDev), inst->blueScale), factor * kPixel) - kPixel / 2;
          overDev -= std::clamp<int64_t>(cut, -limit, limit);
        }
        // Flat edge and overshoot are rounded apart, so that flat stems in a zone share one line
        // whatever the round ones do.
        const int64_t base = RoundUnit(bottom ? z.devTop : z.devBottom, unit);
        const int64_t shift = RoundUnit(overDev, unit);
        at = bottom ? base - shift : base + shift;
      }
      if (s.ghost) {
        // A ghost has no width, so both edges get the same value and only the position of the held
        // edge counts.
        const QSFixed c = chr(bottom ? at - ghostOffset : at + ghostOffset);
        return {c, c, true, Clamp64(at), 0};
      }
      int64_t rounded = RoundUnit(snapped, unit);
      // A stem held by a zone keeps at least one pixel (one unit).
      if (rounded == 0) rounded = unit;
      const int64_t half = rounded / 2 + (StrokeFlips(inst, sc) ? kPixel / 2 : 0);
      // The centre is derived from the held edge, so the rounding of the width moves only the free
      // edge.
      int64_t centre = bottom ? at + half : at - half;
      if (factor != 1)
        centre = FSStemCentreRound(inst, s.low, s.ghost, Clamp64(rounded), Clamp64(centre),
                                   Clamp64(centre - rounded / 2), Clamp64(centre + rounded / 2), sc);
      const int64_t c = chr(centre);
      // The edges use halfChar and not the rounded width: the centre is set as for whole pixels,
      // while the drawn width keeps the thinning and snapping from FSStemHalfWidth.
      return {Clamp64(c - halfChar), Clamp64(c + halfChar), true, Clamp64(centre), Clamp64(rounded)};
    }
  }
  if (s.ghost) {
    const int64_t at = s.ghost == FSBottomGhost ? RoundUnit(dev(s.low), unit) - ghostOffset
                                                : RoundUnit(dev(s.high), unit) + ghostOffset;
    const QSFixed c = chr(at);
    return {c, c, false, Clamp64(at), 0};
  }
  const int64_t lowDev = dev(s.low), highDev = dev(s.high);
  const QSFixed centre = FSStemCentreRound(inst, s.low, s.ghost, snapped, Clamp64((lowDev + highDev) / 2),
                                           Clamp64(lowDev), Clamp64(highDev), sc);
  const int64_t c = chr(centre);
  return {Clamp64(c - halfChar), Clamp64(c + halfChar), false, centre,
          Clamp64(std::max<int64_t>(RoundUnit(snapped, unit), unit))};
}

// Adds a stem as two neighbouring entries, keeping the list sorted by original centre. A stem that
// would swap places with a neighbour after hinting is left out, even when it is locked, so earlier
// declarations win. An insert makes the prepared map stale, so that mark and the remembered
// interval are reset first.
void FSHints::Insert(int ax, QSFixed origLow, QSFixed origHigh, QSFixed low, QSFixed high, bool locked, bool ghost) {
  FSEdgeList &l = lists[ax];
  preparedAxis[ax] = false;
  l.from = l.to = 0;
  ++generation;
  if (l.count > FSEdgeList::kFull) FSRaise(FSRaiseBad, "EdgeList would overflow");
  const int64_t oc = ((int64_t)origLow + origHigh) / 2, hc = ((int64_t)low + high) / 2;
  auto origCentre = [&](QSInt32 i) { return ((int64_t)l.e[i].orig + l.e[i + 1].orig) / 2; };
  auto hintCentre = [&](QSInt32 i) { return ((int64_t)l.e[i].hinted + l.e[i + 1].hinted) / 2; };
  const QSUns32 flags = (locked ? (QSUns32)FSEdgeLocked : 0u) | (ghost ? (QSUns32)FSEdgeGhost : 0u);
  auto write = [&](QSInt32 i) {
    l.e[i] = FSEdgeEntry{0, 0, origLow, low, flags | FSEdgeLow, i + 1};
    l.e[i + 1] = FSEdgeEntry{0, 0, origHigh, high, flags | FSEdgeHigh, i};
  };
  QSInt32 at = 1;
  for (; at + 1 < l.count; at += 2) {
    const int64_t c = origCentre(at);
    if (c == oc) {
      // For an equal original centre the newer stem replaces the older one, except that a locked
      // stem does not give way to an unlocked one. This path skips the neighbour test below.
      if ((l.e[at].flags & FSEdgeLocked) && !locked) return;
      write(at);
      return;
    }
    if (c > oc) break;
  }
  // A stem whose hinted centre would pass a neighbour's is refused.
  if (at > 1 && hintCentre(at - 2) > hc) return;
  if (at + 1 < l.count && hintCentre(at) < hc) return;
  std::memmove(&l.e[at + 2], &l.e[at], sizeof(FSEdgeEntry) * (size_t)(l.count - at));
  l.count += 2;
  // The partner is stored as an index, so the entries moved up by two need theirs rewritten.
  for (QSInt32 i = at + 2; i < l.count; ++i) l.e[i].other = (l.e[i].flags & FSEdgeLow) ? i + 1 : i - 1;
  write(at);
}

// Neighbouring stems whose hinted centres lie less than 1.5 pixels apart
// move apart by a pixel where the stem beyond leaves room: the upper one up,
// else the lower one down. Locked stems and ghosts stay.
void FSHints::Separate(int ax) {
  FSEdgeList &l = lists[ax];
  const QSFixed sc = scale[ax];
  if (sc <= 0) return;
  // One pixel in character units, worked out when a stem moves.
  auto pixel = [sc] { return (int64_t)QSFixedDivide(kPixel, sc); };
  auto centre = [&](QSInt32 i) { return (int64_t)Mul(Clamp64(((int64_t)l.e[i].hinted + l.e[i + 1].hinted) / 2), sc); };
  auto ghost = [&](QSInt32 i) { return (l.e[i].flags & FSEdgeGhost) != 0; };
  auto locked = [&](QSInt32 i) { return (l.e[i].flags & FSEdgeLocked) != 0; };
  auto shift = [&](QSInt32 i, int64_t by) {
    l.e[i].hinted = Clamp64(l.e[i].hinted + by);
    l.e[i + 1].hinted = Clamp64(l.e[i + 1].hinted + by);
    moved = true;
  };
  for (QSInt32 lo = 1; lo + 3 < l.count; lo += 2) {
    const QSInt32 hi = lo + 2;
    if (ghost(lo) || ghost(hi)) continue;
    // Centres closer than 1.5 pixels are taken as too close.
    if (centre(hi) - centre(lo) >= kPixel * 3 / 2) continue;
    // With 2.5 pixels to the next stem, a move of one pixel still leaves 1.5, so the move does not
    // create a new pair that is too close. The last stem has nothing beyond it and can move
    // freely.
    const bool roomAbove = hi + 3 >= l.count || centre(hi + 2) - centre(hi) >= kPixel * 5 / 2;
    const bool roomBelow = lo < 3 || centre(lo) - centre(lo - 2) >= kPixel * 5 / 2;
    if (!locked(hi) && roomAbove)
      shift(hi, pixel());
    else if (!locked(lo) && roomBelow)
      shift(lo, -pixel());
  }
}

// Turns the stem list into a map that never decreases. The work is done on slope and offset, so
// the original and hinted edges stay as inserted and a later Insert can start from them.
void FSHints::Prepare(int ax) {
  FSEdgeList &l = lists[ax];
  // This changes the hinted edges themselves, so it has to come before they are copied into
  // offset.
  if (separate) Separate(ax);
  const QSInt32 n = l.count;
  // Overlapping stems: where an original edge is not above the one before
  // it, both take their average and the interval between them is flat.
  for (QSInt32 i = 1; i < n; ++i) {
    l.e[i].slope = l.e[i].orig;
    l.e[i].offset = l.e[i].hinted;
  }
  for (QSInt32 i = 2; i < n; ++i) {
    // Edges 100, 150, 140, 200 become 100, 145, 145, 200.
    if (l.e[i].slope <= l.e[i - 1].slope)
      l.e[i].slope = l.e[i - 1].slope = Clamp64(((int64_t)l.e[i].slope + l.e[i - 1].slope) / 2);
  }
  // Neither the originals nor the hinted values may go down.
  for (QSInt32 i = 2; i < n; ++i) {
    // The averaging can pull an edge below the one before it: 148, 150, 140 turns into 148, 145,
    // 145, and this step lifts both to 148.
    l.e[i].slope = std::max(l.e[i].slope, l.e[i - 1].slope);
    l.e[i].offset = std::max(l.e[i].offset, l.e[i - 1].offset);
  }
  // From here on slope holds the adjusted original and offset the adjusted
  // hinted value; a flat or empty interval maps to its start.
  // Rates are worked out when first looked up: many intervals never are.
  std::fill(l.rate + 1, l.rate + std::max<QSInt32>(n - 1, 1), kRateUnknown);
  l.cursor = 1;
  l.from = 0, l.to = 0;  // nothing looked up yet
  preparedAxis[ax] = true;
}

// Maps a character coordinate through the piecewise linear map and leaves the interval it used in
// from, to, at, base and step, so that values from from up to but not including to can be mapped
// by the same line. The largest value, 0x7FFFFFFF, passes through unmapped.
QSFixed FSHints::MapAxisLookup(int ax, QSFixed v) {
  if (v == 0x7FFFFFFF) return v;
  FSEdgeList &l = lists[ax];
  const QSInt32 n = l.count;
  if (n <= 1) {
    // No stems: every value maps to itself.
    l.from = INT64_MIN, l.to = 0x7FFFFFFF, l.at = 0, l.base = 0, l.step = 0x10000;
    l.cursor = 1;
    preparedAxis[ax] = true;
    return v;
  }
  if (!preparedAxis[ax]) Prepare(ax);
  const FSEdgeEntry *e = l.e;
  // Outside the outermost edges the outline just moves along with the nearest edge, at rate 1.
  if (v < e[1].slope) {
    l.to = e[1].slope, l.at = e[1].slope, l.base = e[1].offset, l.step = 0x10000;
    // The range is cut to the values whose result still fits in 32 bits, so mapping inside it
    // needs no clamp; the upper limit in the next branch works the same way.
    l.from = std::max<int64_t>(INT32_MIN, (int64_t)INT32_MIN + l.at - l.base);
  } else if (v >= e[n - 1].slope) {
    l.from = e[n - 1].slope, l.at = e[n - 1].slope, l.base = e[n - 1].offset, l.step = 0x10000;
    l.to = std::min<int64_t>(0x7FFFFFFF, (int64_t)INT32_MAX + l.at - l.base + 1);
  } else {
    // The search starts from the interval used last, which is short work when successive
    // coordinates lie close together. The clamp keeps i + 1 a valid edge.
    QSInt32 i = std::clamp<QSInt32>(l.cursor, 1, n - 2);
    while (i > 1 && v < e[i].slope) --i;
    while (i + 1 < n - 1 && v >= e[i + 1].slope) ++i;
    l.cursor = i;
    if (l.rate[i] == kRateUnknown) {
      const int64_t dOrig = (int64_t)e[i + 1].slope - e[i].slope, dHint = (int64_t)e[i + 1].offset - e[i].offset;
      // An interval of 50 units hinted to 60 gets a rate of 1.2. One of 10 hinted to 40 is held to
      // 2.68, so the map reaches 26.8 near its end and steps up to 40 at the next edge.
      l.rate[i] = dOrig <= 0 || dHint <= 0 ? 0 : (QSInt32)std::min<int64_t>((dHint << 16) / dOrig, kMaxSlope);
    }
    l.from = e[i].slope, l.to = e[i + 1].slope, l.at = e[i].slope, l.base = e[i].offset, l.step = l.rate[i];
  }
  return Clamp64(l.base + (((int64_t)v - l.at) * l.step >> 16));
}

// Routes a declared stem by pass: pass 0 only collects it, pass 3 uses the position the analysis
// found, and the others place it on the spot.
void FSHints::Stem(int ax, QSFixed edge, QSFixed width, QSFixed sb) {
  if (!axis[ax]) return;
  FSStem s;
  if (!Ready(ax, width, &s, edge, sb)) return;
  if (pass == 0) {
    Collect(ax, s);
    return;
  }
  // Ghost stems keep their zones in every pass.
  if (pass == 3 && !s.ghost) {
    Lock(ax, s);
    return;
  }
  FSStemPlace p = Place(ax, s);
  if (s.ghost) {
    // The pair is inserted with equal original edges, an empty interval that fixes one line only.
    const QSFixed at = s.ghost == FSBottomGhost ? s.low : s.high;
    Insert(ax, at, at, p.low, p.high, p.locked, true);
    return;
  }
  Insert(ax, s.low, s.high, p.low, p.high, p.locked, false);
}

// Places three stems at equal distances. Nothing is inserted until all three have been placed, so
// falling back to Stem halfway through adds no stem twice.
void FSHints::Triple(int ax, const QSFixed *pairs, QSFixed sb) {
  if (!axis[ax]) return;
  FSStem s[3];
  FSStemPlace p[3];
  for (int i = 0; i < 3; ++i) {
    if (pass != 2 || !Ready(ax, pairs[2 * i + 1], &s[i], pairs[2 * i], sb) || s[i].ghost) {
      // Not a triple after all, or one the analysis placed: each stem on
      // its own.
      for (int k = 0; k < 3; ++k) Stem(ax, pairs[2 * k], pairs[2 * k + 1], sb);
      return;
    }
    p[i] = Place(ax, s[i]);
  }
  int order[3] = {0, 1, 2};
  auto centre = [&](int i) { return ((int64_t)p[i].low + p[i].high) / 2; };
  std::sort(order, order + 3, [&](int a, int b) { return centre(a) < centre(b); });
  auto charCentre = [&](int i) { return ((int64_t)s[i].low + s[i].high) / 2; };
  const int64_t g1 = centre(order[1]) - centre(order[0]), g2 = centre(order[2]) - centre(order[1]);
  const int64_t c1 = charCentre(order[1]) - charCentre(order[0]), c2 = charCentre(order[2]) - charCentre(order[1]);
  // The hinted gap that keeps the relation of the character gaps.
  const int64_t gap = (c1 <= c2) == (g1 <= g2) ? std::min(g1, g2) : g1;
  for (int k = 1; k < 3; ++k) {
    const int i = order[k];
    const int64_t half = ((int64_t)p[i].high - p[i].low) / 2;
    const int64_t c = centre(order[0]) + k * gap;
    // Where the hinted half width is zero, the half width of the design stands in.
    p[i].low = Clamp64(c - (half ? half : ((int64_t)s[i].high - s[i].low) / 2));
    p[i].high = Clamp64(c + (half ? half : ((int64_t)s[i].high - s[i].low) / 2));
  }
  for (int k = 0; k < 3; ++k)
    Insert(ax, s[order[k]].low, s[order[k]].high, p[order[k]].low, p[order[k]].high, true, false);
}

// --- global analysis ------------------------------------------------------------

QSFixed FSHints::ToChar(int ax, int64_t device) const {
  // A scale that is not positive gives 0 instead of a division.
  return scale[ax] > 0 ? QSFixedDivide(Clamp64(device), scale[ax]) : 0;
}

// Two stems are one node when both edges agree within 2 character units; the first match wins.
// Comparing the flag with ax directly works only while FSNodeHorizontal has the value 1.
QSInt32 FSHints::FindNode(int ax, const FSStem &s) const {
  for (QSInt32 i = 0; i < pool->nodes; ++i) {
    const FSStemNode &n = pool->n[i];
    if ((int)(n.flags & FSNodeHorizontal) == ax && Abs64((int64_t)n.charLow - s.low) <= kSnapEdge &&
        Abs64((int64_t)n.charHigh - s.high) <= kSnapEdge)
      return i;
  }
  return -1;
}

QSInt32 FSHints::AddNode(int ax, const FSStem &s) {
  if (pool->nodes >= FSStemPool::kNodes) {
    // The mark stays until the next BeginGlyph and makes PostPass and CounterStems report failure,
    // so a full pool cannot pass for a complete analysis.
    pool->overflow = true;
    return -1;
  }
  FSStemNode &n = pool->n[pool->nodes];
  n = FSStemNode{};
  n.flags = (ax ? (QSUns32)FSNodeHorizontal : 0u) | (s.ghost == FSTopGhost ? (QSUns32)FSNodeTopGhost : 0u) |
            (s.ghost == FSBottomGhost ? (QSUns32)FSNodeBottomGhost : 0u);
  n.charLow = s.low;
  n.charHigh = s.high;
  n.devLow = Mul(s.low, scale[ax]);
  n.devHigh = Mul(s.high, scale[ax]);
  n.widthBefore = n.width = Clamp64((int64_t)n.devHigh - n.devLow);
  const FSSnapTable *table = ax ? &inst->snapY : &inst->snapX;
  bool snapped = false;
  if (!s.ghost) n.width = FSStemWidthSnap(Clamp64((int64_t)s.high - s.low), n.width, table, &snapped);
  if (snapped) n.flags |= FSNodeSnapped;
  // An extent with the minimum above the maximum means no outline segment has been seen; the first
  // one Measure finds replaces both ends. PostPass tests for this order to skip such stems.
  n.extMin = 16000 * kPixel;
  n.extMax = -16000 * kPixel;
  n.placedLow = n.devLow;
  n.placedHigh = n.devHigh;
  n.pred = -1;
  return pool->nodes++;
}

void FSHints::Collect(int ax, const FSStem &s) {
  if (s.ghost) return;
  QSInt32 i = FindNode(ax, s);
  if (i < 0) i = AddNode(ax, s);
  if (i >= 0) pool->n[i].flags |= FSNodeActive;
}

// Credits a nearly straight outline segment to the stem edge it runs along and widens that stem's
// extent by it. Segments shorter than 15 units, or drifting more than 2, are ignored. The extents
// later decide which stems face each other across a counter.
void FSHints::Measure(QSFixed x0, QSFixed y0, QSFixed x1, QSFixed y1) {
  const int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
  int ax;
  if (Abs64(dx) <= kSnapEdge && Abs64(dy) >= 15 * kPixel)
    ax = 0;
  else if (Abs64(dy) <= kSnapEdge && Abs64(dx) >= 15 * kPixel)
    ax = 1;
  else
    return;
  if (!axis[ax]) return;
  // Down or right runs along low edges, up or left along high ones.
  const bool low = ax == 0 ? dy < 0 : dx > 0;
  const int64_t at = ax == 0 ? ((int64_t)x0 + x1) / 2 : ((int64_t)y0 + y1) / 2;
  const QSFixed from = ax == 0 ? std::min(y0, y1) : std::min(x0, x1),
                to = ax == 0 ? std::max(y0, y1) : std::max(x0, x1);
  QSInt32 best = -1;
  // The extra 1 lets a distance of exactly 3 units pass the strict comparison below.
  int64_t bestDistance = 3 * kPixel + 1;
  for (QSInt32 i = 0; i < pool->nodes; ++i) {
    const FSStemNode &n = pool->n[i];
    if ((int)(n.flags & FSNodeHorizontal) != ax || !(n.flags & FSNodeActive) ||
        (n.flags & (FSNodeTopGhost | FSNodeBottomGhost)))
      continue;
    const int64_t d = Abs64((low ? n.charLow : n.charHigh) - at);
    if (d < bestDistance) best = i, bestDistance = d;
  }
  if (best < 0) return;
  FSStemNode &n = pool->n[best];
  n.extMin = std::min(n.extMin, from);
  n.extMax = std::max(n.extMax, to);
}

// Computes the position of a node in whole device pixels from Place. A node held by a zone is
// marked placed, and that mark is what makes Resolve and Distribute treat it as fixed.
void FSHints::NodePlace(QSInt32 i, bool zonesToo) {
  FSStemNode &n = pool->n[i];
  const int ax = n.flags & FSNodeHorizontal ? 1 : 0;
  const FSGhostKind ghost = n.flags & FSNodeTopGhost      ? FSTopGhost
                            : n.flags & FSNodeBottomGhost ? FSBottomGhost
                                                          : FSNoGhost;
  const FSStemPlace p = Place(ax, FSStem{n.charLow, n.charHigh, ghost}, zonesToo);
  if (ghost) {
    n.placedLow = n.placedHigh = p.devCentre;
    n.halfAdjust = 0;
  } else {
    // The pixels whose centres lie within the rounded width around the
    // centre.
    const int64_t w = std::max<int64_t>(p.devWidth, kPixel);
    // This is a ceiling. A centre of 10.5 with a width of 1 gives 9.5, rounded up to 10, so the
    // stem covers 10 to 11; a centre of 10 with a width of 2 covers 9 to 11.
    const int64_t low = -FloorUnit(-((int64_t)p.devCentre - w / 2 - kPixel / 2), kPixel);
    n.placedLow = Clamp64(low);
    n.placedHigh = Clamp64(low + w);
    n.halfAdjust = FSStemHalfWidth(inst, Clamp64(((int64_t)n.charHigh - n.charLow) / 2),
                                   Clamp64((int64_t)n.devHigh - n.devLow), Clamp64(w), scale[ax]);
  }
  if (p.locked) n.flags |= FSNodePlaced | FSNodeZone;
}

// Restores the design's order and nesting between node i and the others on its axis. Other nodes
// that are already placed never move here: an unplaced partner does, or node i itself. That is why
// bounds gathered from them early in the loop still hold at its end.
void FSHints::Resolve(QSInt32 i) {
  FSStemNode &n = pool->n[i];
  const QSUns32 axisBit = n.flags & FSNodeHorizontal;
  int64_t lowMin = INT64_MIN, lowMax = INT64_MAX, highMin = INT64_MIN, highMax = INT64_MAX;
  bool bounded = false;
  auto shift = [](FSStemNode &m, int64_t by) {
    m.placedLow = Clamp64(m.placedLow + by);
    m.placedHigh = Clamp64(m.placedHigh + by);
  };
  for (QSInt32 k = 0; k < pool->nodes; ++k) {
    FSStemNode &o = pool->n[k];
    if (k == i || (o.flags & FSNodeHorizontal) != axisBit) continue;
    const bool oPlaced = (o.flags & FSNodePlaced) != 0, nPlaced = (n.flags & FSNodePlaced) != 0;
    if (oPlaced) {
      bounded = true;
      if (n.devLow >= o.devLow) lowMin = std::max<int64_t>(lowMin, o.placedLow);
      if (n.devLow <= o.devLow) lowMax = std::min<int64_t>(lowMax, o.placedLow);
      if (n.devHigh >= o.devHigh) highMin = std::max<int64_t>(highMin, o.placedHigh);
      if (n.devHigh <= o.devHigh) highMax = std::min<int64_t>(highMax, o.placedHigh);
    }
    const bool nHoldsO = n.devLow <= o.devLow && o.devHigh <= n.devHigh;
    const bool oHoldsN = o.devLow <= n.devLow && n.devHigh <= o.devHigh;
    if (nHoldsO || oHoldsN) {
      if (nPlaced && oPlaced) continue;
      FSStemNode &inner = oHoldsN ? n : o, &outer = oHoldsN ? o : n;
      const bool outerPlaced = (outer.flags & FSNodePlaced) != 0;
      // If the outer stem is placed, the inner one is pushed inside: 9 to 10 against an outer 10
      // to 14 becomes 10 to 11. Otherwise the outer stem moves to cover the inner one.
      if (inner.placedLow < outer.placedLow) {
        if (outerPlaced)
          shift(inner, (int64_t)outer.placedLow - inner.placedLow);
        else
          shift(outer, (int64_t)inner.placedLow - outer.placedLow);
      } else if (inner.placedHigh > outer.placedHigh) {
        if (outerPlaced)
          shift(inner, (int64_t)outer.placedHigh - inner.placedHigh);
        else
          shift(outer, (int64_t)inner.placedHigh - outer.placedHigh);
      }
    } else if (o.devLow >= n.devHigh && o.placedLow < n.placedHigh) {
      shift(n, (int64_t)o.placedLow - n.placedHigh);
    } else if (o.devHigh >= n.devLow && o.devLow < n.devLow && o.placedHigh < n.placedLow) {
      shift(n, (int64_t)o.placedHigh - n.placedLow);
    }
  }
  if (bounded) {
    // The bounds can contradict each other, and clamping needs them in order, so in that case the
    // edge is left alone.
    if (lowMin <= lowMax) n.placedLow = Clamp64(std::clamp<int64_t>(n.placedLow, lowMin, lowMax));
    if (highMin <= highMax) n.placedHigh = Clamp64(std::clamp<int64_t>(n.placedHigh, highMin, highMax));
    // The two edges are clamped separately and may cross; the stem then shrinks to no width.
    if (n.placedHigh < n.placedLow) n.placedHigh = n.placedLow;
  }
}

// Records the white space between two stems and returns its index, or -1 with the overflow mark
// set. The order of the arguments matters, since the width is measured from the top of lower to
// the bottom of upper.
QSInt32 FSHints::AddCounter(QSInt32 lower, QSInt32 upper) {
  if (pool->counters >= FSStemPool::kCounters) {
    pool->overflow = true;
    return -1;
  }
  const FSStemNode &a = pool->n[lower], &b = pool->n[upper];
  FSCounterRecord &c = pool->c[pool->counters];
  c = FSCounterRecord{};
  c.lower = lower;
  c.upper = upper;
  c.width = Clamp64((int64_t)b.devLow - a.devHigh);
  c.overlap = (std::min(a.extMax, b.extMax) >> 16) - (std::max(a.extMin, b.extMin) >> 16);
  return pool->counters++;
}

// Inserts a stem at the position the analysis gave its node. The edges are rebuilt from the placed
// centre and halfAdjust, so the list gets the corrected width and not the whole-pixel one used for
// spacing.
void FSHints::Lock(int ax, const FSStem &s) {
  QSInt32 i = FindNode(ax, s);
  if (i < 0) {
    // A stem the analysis did not see (after a hint replacement).
    i = AddNode(ax, s);
    if (i < 0) return;
    PlaceLate(i);
    i = FindNode(ax, s);
    if (i < 0) FSRaise(FSRaiseBad, "not found after insert\n");
  }
  const FSStemNode &n = pool->n[i];
  const int64_t c = ToChar(ax, ((int64_t)n.placedLow + n.placedHigh) / 2);
  Insert(ax, s.low, s.high, Clamp64(c - n.halfAdjust), Clamp64(c + n.halfAdjust), true, false);
}

// Places a stem found only after the analysis, without moving any other. It goes to its own best
// position and is then squeezed into the free space between its neighbours.
void FSHints::PlaceLate(QSInt32 i) {
  NodePlace(i, false);
  FSStemNode &n = pool->n[i];
  n.flags &= ~(QSUns32)FSNodePlaced;
  const int ax = n.flags & FSNodeHorizontal ? 1 : 0;
  // Between the stems around it, starting from the font's device box.
  int64_t below = inst->deviceBox[ax], above = inst->deviceBox[ax + 2];
  // An empty or inverted box sets no limits.
  if (below >= above) below = INT64_MIN, above = INT64_MAX;
  const int64_t centre = ((int64_t)n.devLow + n.devHigh) / 2;
  for (QSInt32 k = 0; k < pool->nodes; ++k) {
    const FSStemNode &o = pool->n[k];
    if (k == i || (o.flags & FSNodeHorizontal) != (n.flags & FSNodeHorizontal) ||
        (o.flags & (FSNodeTopGhost | FSNodeBottomGhost)))
      continue;
    if (((int64_t)o.devLow + o.devHigh) / 2 <= centre)
      below = std::max<int64_t>(below, o.placedHigh);
    else
      above = std::min<int64_t>(above, o.placedLow);
  }
  if (below <= above) {
    n.placedLow = Clamp64(std::clamp<int64_t>(n.placedLow, below, above));
    n.placedHigh = Clamp64(std::clamp<int64_t>(n.placedHigh, below, above));
  }
  if ((int64_t)n.placedHigh - n.placedLow < kPixel) {
    // Squeezing can leave less than a pixel. A stem of 10.0 to 10.4 grows by 0.6 around its middle
    // to 9.7 to 10.7, even if that reaches into a neighbour.
    const int64_t grow = kPixel - ((int64_t)n.placedHigh - n.placedLow);
    n.placedLow = Clamp64(n.placedLow - grow / 2);
    n.placedHigh = Clamp64((int64_t)n.placedLow + kPixel);
  }
  n.flags |= FSNodePlaced | FSNodeLate;
  n.halfAdjust = ToChar(ax, ((int64_t)n.placedHigh - n.placedLow) / 2);
}

// Positions a stem that no long chain has settled. It is placed afresh, brought into order by
// Resolve, aligned with the first stem that contains it or lies inside it, and finally checked
// edge by edge against all others. The placed mark is off until the end so that Resolve may move
// it.
void FSHints::PlaceByGroup(QSInt32 i) {
  FSStemNode &n = pool->n[i];
  n.flags |= FSNodeLate;
  n.flags &= ~(QSUns32)FSNodePlaced;
  NodePlace(i, false);
  n.flags &= ~(QSUns32)FSNodePlaced;
  Resolve(i);
  const int ax = n.flags & FSNodeHorizontal ? 1 : 0;
  const int64_t width = (int64_t)n.placedHigh - n.placedLow;
  for (QSInt32 k = 0; k < pool->nodes; ++k) {
    const FSStemNode &o = pool->n[k];
    if (k == i || (o.flags & FSNodeHorizontal) != (n.flags & FSNodeHorizontal)) continue;
    const bool nInside = o.devLow <= n.devLow && n.devHigh <= o.devHigh;
    const bool oInside = n.devLow <= o.devLow && o.devHigh <= n.devHigh;
    if (!nInside && !oInside && o.devLow != n.devLow) continue;
    // The difference of the placed widths, split as the low edges lie.
    const FSStemNode &inner = nInside ? n : o, &outer = nInside ? o : n;
    const int64_t slack = ((int64_t)outer.devHigh - outer.devLow) - ((int64_t)inner.devHigh - inner.devLow);
    const int64_t placedSlack =
        ((int64_t)outer.placedHigh - outer.placedLow) - ((int64_t)inner.placedHigh - inner.placedLow);
    // The inner stem keeps its share of the free room. With an outer stem 0 to 10 placed at 0 to
    // 12 and an inner one 4 to 6 with a placed width of 2, the slack grows from 8 to 10, so the
    // inner stem starts at 10 * 4 / 8 = 5. Equal widths leave no slack and the low edges coincide.
    const int64_t off =
        slack > 0 ? RoundUnit(ScaleBy(placedSlack, (int64_t)inner.devLow - outer.devLow, slack), kPixel) : 0;
    const int64_t low = nInside ? (int64_t)o.placedLow + off : (int64_t)o.placedLow - off;
    n.placedLow = Clamp64(low);
    n.placedHigh = Clamp64(low + width);
    break;
  }
  // Keep the order of the character edges; an edge on another stem's edge
  // takes that stem's place.
  bool fixedLow = false, fixedHigh = false;
  for (QSInt32 k = 0; k < pool->nodes; ++k) {
    const FSStemNode &o = pool->n[k];
    if (k == i || (o.flags & FSNodeHorizontal) != (n.flags & FSNodeHorizontal)) continue;
    // Once an edge has matched a character edge exactly it is final; until then each later stem
    // may still push it.
    auto keep = [&](QSFixed nChar, QSFixed &nPlaced, bool &fixed, QSFixed oChar, QSFixed oPlaced) {
      if (fixed) return;
      if (nChar == oChar) {
        nPlaced = oPlaced;
        fixed = true;
      } else if ((nChar > oChar && nPlaced < oPlaced) || (nChar < oChar && nPlaced > oPlaced)) {
        nPlaced = oPlaced;
      }
    };
    keep(n.charLow, n.placedLow, fixedLow, o.charLow, o.placedLow);
    keep(n.charLow, n.placedLow, fixedLow, o.charHigh, o.placedHigh);
    keep(n.charHigh, n.placedHigh, fixedHigh, o.charLow, o.placedLow);
    keep(n.charHigh, n.placedHigh, fixedHigh, o.charHigh, o.placedHigh);
  }
  if (n.placedHigh < n.placedLow) n.placedHigh = n.placedLow;
  n.flags |= FSNodePlaced;
  n.halfAdjust = ToChar(ax, ((int64_t)n.placedHigh - n.placedLow) / 2);
}

// Analyses the stems collected in pass 0. The order matters: zones fix some stems, Resolve settles
// overlaps, the widths are then taken from the result, and only after that are the counters built
// and shared out. pass becomes 3 even when the analysis fails.
bool FSHints::PostPass() {
  pass = 3;
  if (pool->overflow) return false;
  const QSInt32 count = pool->nodes;
  for (QSInt32 i = 0; i < count; ++i) NodePlace(i, (pool->n[i].flags & FSNodeHorizontal) != 0);
  // Overlaps in list order: by axis, then position.
  QSInt32 order[FSStemPool::kNodes];
  for (QSInt32 i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order, order + count, [&](QSInt32 a, QSInt32 b) {
    const FSStemNode &x = pool->n[a], &y = pool->n[b];
    if ((x.flags & FSNodeHorizontal) != (y.flags & FSNodeHorizontal))
      return (x.flags & FSNodeHorizontal) < (y.flags & FSNodeHorizontal);
    return x.charLow < y.charLow;
  });
  for (QSInt32 k = 0; k < count; ++k) Resolve(order[k]);
  // width changes meaning here, from the snapped width to the placed one, which Distribute adds up
  // in whole pixels.
  for (QSInt32 i = 0; i < count; ++i) pool->n[i].width = Clamp64((int64_t)pool->n[i].placedHigh - pool->n[i].placedLow);
  // Counters: stems of one axis apart in character space whose extents
  // overlap by at least half the smaller extent.
  pool->counters = 0;
  for (QSInt32 a = 0; a < count; ++a)
    for (QSInt32 b = 0; b < count; ++b) {
      const FSStemNode &x = pool->n[a], &y = pool->n[b];
      // The strict order makes a the lower stem, so a pair yields at most one counter.
      if (a == b || (x.flags & FSNodeHorizontal) != (y.flags & FSNodeHorizontal) || x.charHigh >= y.charLow) continue;
      if (x.extMax < x.extMin || y.extMax < y.extMin) continue;
      const int64_t shared = (int64_t)std::min(x.extMax, y.extMax) - std::max(x.extMin, y.extMin);
      const int64_t smaller = std::min((int64_t)x.extMax - x.extMin, (int64_t)y.extMax - y.extMin);
      // Extents 0 to 400 and 300 to 600 share 100 of the smaller 300, less than half, so they form
      // no counter.
      if (shared * 2 < smaller || shared <= 0) continue;
      if (AddCounter(a, b) < 0) return false;
    }
  return CounterControlGlobal(inst->expansionFactor) && !pool->overflow;
}

// Reads counter groups the font states itself: for horizontal stems first, then vertical ones, a
// group count followed by delta and width pairs, with a negative width closing a group. Each group
// is spaced as soon as it is read, so stems an earlier group placed stay fixed for later ones.
bool FSHints::CounterStems(const QSFixed *ops, QSInt32 count, const QSFixed *sb) {
  QSInt32 at = 0, groups = 0;
  auto take = [&](QSFixed *v) {
    if (at >= count) return false;
    *v = ops[at++];
    return true;
  };
  for (int ax = 1; ax >= 0; --ax) {
    QSFixed number;
    if (!take(&number)) break;
    const QSInt32 n = number >> 16;
    for (QSInt32 g = 0; g < n; ++g) {
      // The count runs over both axes, and the 64th group is refused.
      if (++groups >= 64) {
        pool->overflow = true;
        return false;
      }
      QSInt32 stems[FSStemPool::kNodes], counters[FSStemPool::kNodes];
      QSInt32 members = 0;
      int64_t edge = sb[ax];
      for (bool last = false; !last;) {
        QSFixed delta, width;
        if (!take(&delta) || !take(&width)) {
          last = true;
          break;
        }
        if (width == 0) {
          pool->overflow = true;
          return false;
        }
        // Each delta starts from the upper edge of the stem before. After a stem ending at 150, a
        // delta of 80 with a width of -90 gives 230 and 140, so the closing stem is 140 to 230:
        // its delta leads to the top edge.
        int64_t low = edge + delta, high = low + width;
        if (width < 0) {
          std::swap(low, high);
          last = true;
        }
        edge = std::max(low, high);
        // The pairs of an axis that is off are still read, to keep the place in the operands.
        if (!axis[ax]) continue;
        const FSStem s{Clamp64(low), Clamp64(high), FSNoGhost};
        QSInt32 i = FindNode(ax, s);
        if (i < 0) {
          i = AddNode(ax, s);
          if (i < 0) return false;
          pool->n[i].flags |= FSNodeLate;
          NodePlace(i, false);
          pool->n[i].flags &= ~(QSUns32)FSNodePlaced;
        }
        if (members >= FSStemPool::kNodes) {
          pool->overflow = true;
          return false;
        }
        if (members > 0) {
          const QSInt32 c = AddCounter(stems[members - 1], i);
          if (c < 0) return false;
          counters[members] = c;
        }
        stems[members++] = i;
      }
      if (members < 2) continue;
      for (QSInt32 i = 0; i < pool->nodes; ++i) Resolve(i);
      for (QSInt32 i = 0; i < pool->nodes; ++i)
        pool->n[i].width = Clamp64((int64_t)pool->n[i].placedHigh - pool->n[i].placedLow);
      // The chain runs from the top stem down.
      QSInt32 chainStems[FSStemPool::kNodes], chainCounters[FSStemPool::kNodes];
      // The stems were read from the bottom up and are reversed here. With three members the chain
      // is stems 2, 1, 0, and its first counter is counters[2], the one between stems 2 and 1.
      for (QSInt32 k = 0; k < members; ++k) chainStems[k] = stems[members - 1 - k];
      for (QSInt32 k = 1; k < members; ++k) chainCounters[k] = counters[members - k];
      Distribute(chainStems, chainCounters, members - 1, inst->expansionFactor, true);
    }
  }
  CounterGroupsFinish();
  return !pool->overflow;
}

// --- flex ---------------------------------------------------------------------

namespace {

// Points are taken to device space before they reach the sink; a sink without a curve callback
// gets nothing.
void FlexCurve(const QSFixed *c1, const QSFixed *c2, const QSFixed *end, const FSFlexSink &sink) {
  QSFixed d[3][2];
  FSTransformForward(c1[0], c1[1], d[0]);
  FSTransformForward(c2[0], c2[1], d[1]);
  FSTransformForward(end[0], end[1], d[2]);
  if (sink.curve) sink.curve(d[0], d[1], d[2], sink.client);
}

}  // namespace

// Draws the flex as its two plain curves without adjustment. Like FSFlexRender it ends by copying
// p[9] into p[1], so the reference point of the record is used up by drawing.
void FSFlexDrawCurves(FSFlexRecord *f, const FSFlexSink &sink) {
  FlexCurve(f->p[2], f->p[3], f->p[5], sink);
  FlexCurve(f->p[6], f->p[7], f->p[8], sink);
  f->p[1][0] = f->p[9][0];
  f->p[1][1] = f->p[9][1];
}

// Draws a flex as two curves whose depth is fitted to the pixel grid, or as a straight line when
// the join ends up level with the end point. The fitting works only for transform kinds 1 and 2;
// otherwise the points are used as they are.
void FSFlexRender(FSFlexRecord *f, QSFixed flexHeight, const FSFlexSink &sink, QSFixed halfStep, bool keepWhole) {
  auto &P = f->p;
  // flexHeight counts hundredths of a device pixel: 50.0 gives a threshold of half a pixel.
  const int64_t threshold = Abs64(flexHeight) / 100;
  // The depth axis a in character space.
  const int a = Abs64((int64_t)P[1][0] - P[5][0]) < Abs64((int64_t)P[1][1] - P[5][1]) ? 1 : 0;
  const int kind = FSCurrentTransform().kind;
  const int sign = kind == 1 ? 1 : kind == 2 ? -1 : 0;
  // The device axis that carries the depth: the same axis without a turn,
  // the other under a quarter turn.
  const int devAxis = sign > 0 ? a : 1 - a;
  QSFixed c[4][2] = {{P[2][0], P[2][1]}, {P[3][0], P[3][1]}, {P[6][0], P[6][1]}, {P[7][0], P[7][1]}};
  QSFixed join[2] = {P[5][0], P[5][1]};
  if (sign != 0 && P[8][a] != P[5][a]) {
    auto delta = [&](int64_t along) {
      QSFixed v[2] = {0, 0}, d[2];
      v[a] = Clamp64(along);
      FSTransformForwardDelta(v[0], v[1], d);
      return (int64_t)d[devAxis];
    };
    const int64_t depth = delta(FloorUnit((int64_t)P[4][a] - P[0][a] + kPixel / 2, kPixel));
    if (Abs64(depth) < threshold) {
      // Flat: the controls close in on the end's level by the ratio that
      // brings the join onto the hinted reference point.
      const int64_t den = (int64_t)P[5][a] - P[8][a];
      // The outer test has ruled out a zero den. With the end at 0, the join at 10 and the
      // reference at 4, the ratio is 0.4 and a control at 5 moves to 2.
      const int64_t ratio = Abs64((((int64_t)P[1][a] - P[8][a]) << 16) / den);
      for (auto &q : c) q[a] = Clamp64(P[8][a] + (((int64_t)q[a] - P[8][a]) * ratio >> 16));
      join[0] = P[1][0];
      join[1] = P[1][1];
    }
    // The limit is about a thousandth of a character unit. After the flat case the join equals the
    // reference point, so this step is skipped.
    if (Abs64((int64_t)join[a] - P[1][a]) > 66) {
      // The join goes a whole number of pixels (at least one) from the
      // reference point, measured on the device grid.
      QSFixed ref[2];
      FSTransformForward(P[1][0], P[1][1], ref);
      int64_t r = ref[devAxis];
      const int64_t raw = delta(FloorUnit((int64_t)join[a] - P[1][a] + kPixel / 2, kPixel));
      int64_t step = RoundUnit(raw, kPixel);
      // A depth that rounds to nothing still gets one pixel, in the direction it had.
      if (step == 0) step = raw < 0 ? -kPixel : kPixel;
      // K mirrored within its pixel; with the half pixel taken off first,
      // K mirrored about its nearest pixel boundary, which lights the same
      // pixels as K.
      int64_t half = 0;
      if (!keepWhole && halfStep >= kPixel / 2) {
        half = kPixel / 2;
        r -= half;
      }
      const int64_t k = r + step;
      // Ceiling plus floor minus k: 10.3 becomes 10.7, and a whole number stays. With the half
      // pixel taken off, 9.8 becomes 9.2, and adding the half back gives 9.7, which is 10.3
      // mirrored about 10.
      const int64_t at = -FloorUnit(-k, kPixel) + FloorUnit(k, kPixel) - k + half;
      QSFixed dev[2], back[2];
      dev[devAxis] = Clamp64(at);
      dev[1 - devAxis] = ref[1 - devAxis];
      FSTransformInverse(dev[0], dev[1], back);
      const int64_t shift = (int64_t)back[a] - join[a];
      join[a] = back[a];
      // The controls on either side of the join move with it, so the curves still meet at the same
      // slope; the outer two stay.
      c[1][a] = Clamp64(c[1][a] + shift);
      c[2][a] = Clamp64(c[2][a] + shift);
    }
  }
  // A join that shares either coordinate with the end point has no depth left to draw, so one line
  // to the end replaces both curves.
  if (P[8][0] != join[0] && P[8][1] != join[1]) {
    FlexCurve(c[0], c[1], join, sink);
    FlexCurve(c[2], c[3], P[8], sink);
  } else {
    QSFixed d[2];
    FSTransformForward(P[8][0], P[8][1], d);
    if (sink.line) sink.line(d, sink.client);
  }
  P[1][0] = P[9][0];
  P[1][1] = P[9][1];
}
