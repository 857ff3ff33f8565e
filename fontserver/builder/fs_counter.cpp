// Counter control: the white spaces between parallel stems are kept equal
// in pixels where they are equal in the design, and a chain of stems and
// counters fills the pixels the outline spans.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "fs_hint_priv.h"
#include "qs_fixed.h"

namespace {

constexpr QSFixed kPixel = 0x10000;

QSFixed Clamp64(int64_t v) { return (QSFixed)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
int64_t Whole(int64_t v) { return v >= 0 ? v >> 16 : -((-v) >> 16); }  // fraction cut
int64_t Floor(int64_t v) { return v >= 0 ? v / kPixel * kPixel : -((-v + kPixel - 1) / kPixel) * kPixel; }
int64_t RoundHalfUp(int64_t v) { return Floor(v + kPixel / 2); }
bool Excluded(const FSStemNode &n) { return (n.flags & (FSNodeTopGhost | FSNodeBottomGhost)) != 0; }

}  // namespace

// stems[0] is S0, the top of the chain; stems[k] lies below stems[k - 1]
// across counters[k].
void FSHints::Distribute(QSInt32 *stems, QSInt32 *counters, QSInt32 n, QSFixed allowance, bool group) {
  FSStemNode *N = pool->n;
  FSCounterRecord *C = pool->c;
  // The chain ends at the first placed stem after S0.
  for (QSInt32 k = 1; k <= n; ++k)
    if (N[stems[k]].flags & FSNodePlaced) {
      n = k;
      break;
    }
  if (n < 1) return;
  FSStemNode &s0 = N[stems[0]], &last = N[stems[n]];
  int64_t stemSum = 0;
  for (QSInt32 k = 0; k <= n; ++k) stemSum += Whole(N[stems[k]].width);
  if (n > 2)
    for (QSInt32 k = 0; k <= n; ++k) N[stems[k]].flags &= ~(QSUns32)FSNodeLate;
  // Tolerance: 12 character units in device space, at most 0.6 pixel.
  int64_t devWidth = (int64_t)s0.devHigh - s0.devLow, charWidth = (int64_t)s0.charHigh - s0.charLow;
  if (!group) devWidth = Abs64(devWidth);
  int64_t t = 39322;
  if (charWidth != 0) t = std::min<int64_t>(t, 12 * devWidth * kPixel / charWidth);
  // Classes of equal counters, merged pair by pair from the closest.
  for (QSInt32 k = 1; k <= n; ++k) {
    FSCounterRecord &c = C[counters[k]];
    c.classId = k - 1;
    c.classMin = c.classMax = c.work = c.width;
  }
  bool looked[FSStemPool::kNodes] = {};
  for (;;) {
    QSInt32 best = -1;
    int64_t bestDiff = INT64_MAX;
    for (QSInt32 k = 1; k < n; ++k) {
      if (looked[k]) continue;
      const int64_t d = Abs64((int64_t)C[counters[k]].width - C[counters[k + 1]].width);
      if (d < bestDiff) best = k, bestDiff = d;
    }
    if (best < 0) break;
    looked[best] = true;
    FSCounterRecord &a = C[counters[best]], &b = C[counters[best + 1]];
    const QSFixed lo = std::min(a.classMin, b.classMin), hi = std::max(a.classMax, b.classMax);
    if ((int64_t)hi - lo > t) continue;
    const QSInt32 from = a.classId, to = b.classId;
    for (QSInt32 k = 1; k <= n; ++k) {
      FSCounterRecord &c = C[counters[k]];
      if (c.classId == from || c.classId == to) {
        c.classId = to;
        c.classMin = lo;
        c.classMax = hi;
      }
    }
  }
  for (QSInt32 k = 1; k <= n; ++k) {
    FSCounterRecord &c = C[counters[k]];
    c.work = (c.classMax >> 1) + (c.classMin >> 1);
  }
  // The order of rounding down: the smaller fraction first, counters under
  // a pixel last; within a class by position.
  QSInt32 order[FSStemPool::kNodes];
  for (QSInt32 k = 0; k < n; ++k) order[k] = counters[k + 1];
  auto before = [&](QSInt32 x, QSInt32 y) {
    const FSCounterRecord &a = C[x], &b = C[y];
    if (a.classId != b.classId) {
      const bool aLast = a.work >= kPixel / 2 && a.work < kPixel, bLast = b.work >= kPixel / 2 && b.work < kPixel;
      if (aLast != bLast) return bLast;
      const QSFixed fa = a.work & 0xFFFF, fb = b.work & 0xFFFF;
      if (fa != fb) return fa < fb;
    }
    const FSStemNode &la = N[a.lower], &lb = N[b.lower];
    return (la.flags & FSNodeHorizontal) ? la.charLow < lb.charLow : la.charLow > lb.charLow;
  };
  for (QSInt32 i = 0; i < n; ++i) {
    QSInt32 pick = i;
    for (QSInt32 j = i + 1; j < n; ++j)
      if (before(order[j], order[pick])) pick = j;
    std::swap(order[i], order[pick]);
  }
  // Class ids become the index of each class's last member in the order.
  QSInt32 id[FSStemPool::kNodes];
  for (QSInt32 i = 0; i < n;) {
    QSInt32 j = i;
    while (j + 1 < n && C[order[j + 1]].classId == C[order[i]].classId) ++j;
    for (QSInt32 k = i; k <= j; ++k) id[k] = j;
    i = j + 1;
  }
  // The span the chain fills.
  const bool s0Placed = (s0.flags & FSNodePlaced) != 0, lastPlaced = (last.flags & FSNodePlaced) != 0;
  const int64_t top = s0Placed ? s0.placedHigh : s0.devHigh, bottom = lastPlaced ? last.placedLow : last.devLow;
  const int64_t span = Abs64(top - bottom);
  int64_t e = allowance;
  if (s0Placed) e -= allowance / 2;
  if (lastPlaced) e -= allowance / 2;
  int64_t counterSum = 0;
  for (QSInt32 k = 0; k < n; ++k) counterSum += Whole(C[order[k]].work);
  int64_t g = counterSum + stemSum + n - (RoundHalfUp(span) >> 16);
  // Bounded: a span far from the chain's sum gives up after a few rounds.
  for (int guard = 0; g < 0 && guard < 4096; ++guard) {
    for (QSInt32 k = 0; k < n; ++k) C[order[k]].work = Clamp64((int64_t)C[order[k]].work + kPixel);
    g += n;
  }
  for (int guard = 0; g > n && guard < 4096; ++guard) {
    for (QSInt32 k = 0; k < n; ++k) C[order[k]].work = Clamp64((int64_t)C[order[k]].work - kPixel);
    g -= n;
  }
  g = std::clamp<int64_t>(g, 0, n);
  // A class split by the rounding rounds as one where the allowance lets it.
  int64_t split = g;
  const int64_t h = (int64_t)QSFixedMultiply(Clamp64(span), Clamp64(e));
  if (h >= kPixel / 2 && h <= 32767 * kPixel + kPixel / 2 && g > 0) {
    const QSInt32 l = id[g - 1];
    if (l != g - 1) {
      QSInt32 j = (QSInt32)g - 1;
      while (j > 0 && id[j - 1] == l) --j;
      const int64_t hp = RoundHalfUp(h) >> 16;
      if (hp >= g - j)
        split = j;
      else if (hp >= l - g + 1)
        split = l + 1;
    }
  }
  int64_t rounded[FSStemPool::kNodes];
  int64_t roundedSum = 0;
  for (QSInt32 k = 0; k < n; ++k) {
    const FSCounterRecord &c = C[order[k]];
    int64_t r = (Whole(c.work) + (k < split ? 0 : 1)) << 16;
    if (group && c.work == 0xFFFF) r = kPixel;
    rounded[k] = r;
    roundedSum += r;
  }
  auto roundedOf = [&](QSInt32 counter) {
    for (QSInt32 k = 0; k < n; ++k)
      if (order[k] == counter) return rounded[k];
    return (int64_t)0;
  };
  // Place S0, then walk down the chain.
  const int64_t w = (int64_t)s0.placedHigh - s0.placedLow;
  const int64_t M = (stemSum << 16) + roundedSum;
  const bool usual = s0.devLow <= s0.devHigh;
  if (!s0Placed) {
    int64_t high;
    if (lastPlaced) {
      high = usual ? M + last.placedLow : (int64_t)last.placedLow - M;
    } else if (group) {
      const int64_t l0 = s0.devLow, h0 = s0.devHigh, l1 = last.devLow, h1 = last.devHigh, pl1 = last.placedLow,
                    ph1 = last.placedHigh;
      const int64_t v = Whole((w + M + l0 + h0 - span) / 2 + kPixel / 2) << 16;
      const int64_t B = Whole((span + pl1 + l1 + h1 - M - ph1) / 2 + kPixel / 2) << 16;
      const int64_t A = (M / 2 - v) * 4 + w + pl1 + l1 + h1 + l0 + h0 - ph1;
      const int64_t U = l0 + h0 + w + pl1 + l1 + h1 - 2 * (B + M) - ph1;
      high = Abs64(A) < Abs64(U) ? v : M + B;
    } else if (usual) {
      high = RoundHalfUp((int64_t)s0.devHigh + (M - span) / 2);
    } else {
      high = -RoundHalfUp(-((int64_t)s0.devHigh - (M - span) / 2));
    }
    s0.placedHigh = Clamp64(high);
    s0.placedLow = Clamp64(high - w);
    s0.flags |= FSNodePlaced;
    s0.chain = 0;
  }
  for (QSInt32 k = 1; k <= n; ++k) {
    FSStemNode &prev = N[stems[k - 1]], &cur = N[stems[k]];
    if (cur.flags & FSNodePlaced) break;
    const int64_t width = (int64_t)cur.placedHigh - cur.placedLow;
    const int64_t gap = roundedOf(counters[k]);
    const int64_t high = usual ? (int64_t)prev.placedLow - gap : (int64_t)prev.placedLow + gap;
    cur.placedHigh = Clamp64(high);
    cur.placedLow = Clamp64(high - width);
    cur.flags |= FSNodePlaced;
  }
}

bool FSHints::CounterControlGlobal(QSFixed allowance) {
  FSStemNode *N = pool->n;
  FSCounterRecord *C = pool->c;
  const QSInt32 count = pool->nodes;
  if (pool->counters == 0) return true;
  // Stems by axis, then by character low edge; every one to be placed at
  // the end unless a long chain places it.
  QSInt32 sorted[FSStemPool::kNodes], index[FSStemPool::kNodes];
  for (QSInt32 i = 0; i < count; ++i) sorted[i] = i;
  std::stable_sort(sorted, sorted + count, [&](QSInt32 a, QSInt32 b) {
    if ((N[a].flags & FSNodeHorizontal) != (N[b].flags & FSNodeHorizontal))
      return (N[a].flags & FSNodeHorizontal) < (N[b].flags & FSNodeHorizontal);
    return N[a].charLow < N[b].charLow;
  });
  for (QSInt32 k = 0; k < count; ++k) {
    index[sorted[k]] = k;
    N[sorted[k]].flags |= FSNodeLate;
  }
  // Visible counters: the stems in between leave at least half of the
  // shared extent free.
  QSInt32 kept = 0;
  for (QSInt32 c = 0; c < pool->counters; ++c) {
    const FSCounterRecord &r = C[c];
    const FSStemNode &a = N[r.lower], &b = N[r.upper];
    const int64_t lo = std::max(a.extMin, b.extMin) >> 16, hi = std::min(a.extMax, b.extMax) >> 16;
    if (hi <= lo) continue;
    // Covered intervals, at most 24 ends (12 intervals), merged as they come.
    int64_t from[12], to[12];
    QSInt32 intervals = 0;
    const QSInt32 i0 = std::min(index[r.lower], index[r.upper]), i1 = std::max(index[r.lower], index[r.upper]);
    for (QSInt32 k = i0 + 1; k < i1; ++k) {
      const FSStemNode &m = N[sorted[k]];
      if (Excluded(m) || m.extMax < m.extMin) continue;
      int64_t f = std::max<int64_t>(m.extMin >> 16, lo), t = std::min<int64_t>(m.extMax >> 16, hi);
      if (t <= f) continue;
      QSInt32 j = 0;
      while (j < intervals) {
        if (t < from[j] || f > to[j]) {
          ++j;
          continue;
        }
        f = std::min(f, from[j]);
        t = std::max(t, to[j]);
        from[j] = from[intervals - 1];
        to[j] = to[intervals - 1];
        --intervals;
        j = 0;
      }
      if (intervals < 12) {
        from[intervals] = f;
        to[intervals] = t;
        ++intervals;
      }
    }
    int64_t covered = 0;
    for (QSInt32 j = 0; j < intervals; ++j) covered += to[j] - from[j];
    const int64_t free = (hi - lo) - covered;
    if (free <= 0 || free * 2 < hi - lo) continue;
    C[kept] = r;
    C[kept].overlap = (QSInt32)(hi - lo);
    ++kept;
  }
  pool->counters = kept;
  // Chains, longest first.
  for (int round = 0; round < FSStemPool::kNodes; ++round) {
    QSInt32 bestStem = -1, bestLength = 0;
    for (QSInt32 k = 0; k < count; ++k) {
      FSStemNode &s = N[sorted[k]];
      s.chain = 0;
      s.pred = -1;
      if (s.flags & FSNodePlaced) continue;
      for (QSInt32 c = 0; c < kept; ++c) {
        if (C[c].upper != sorted[k]) continue;
        const FSStemNode &l = N[C[c].lower];
        const QSInt32 length = (l.flags & FSNodePlaced) ? 1 : l.chain + 1;
        bool better = length > s.chain;
        if (length == s.chain && s.pred >= 0) {
          const FSCounterRecord &now = C[s.pred];
          better = C[c].overlap > now.overlap || (C[c].overlap == now.overlap && C[c].width < now.width);
        }
        if (better) {
          s.chain = length;
          s.pred = c;
        }
      }
      if (s.chain > bestLength) bestLength = s.chain, bestStem = sorted[k];
    }
    if (bestStem < 0) break;
    QSInt32 stems[FSStemPool::kNodes], counters[FSStemPool::kNodes];
    QSInt32 n = 0;
    stems[0] = bestStem;
    for (QSInt32 at = bestStem; n + 1 < FSStemPool::kNodes && N[at].pred >= 0;) {
      const QSInt32 c = N[at].pred;
      counters[n + 1] = c;
      stems[n + 1] = C[c].lower;
      ++n;
      at = C[c].lower;
      if (N[at].flags & FSNodePlaced) break;
    }
    Distribute(stems, counters, n, allowance, false);
  }
  CounterGroupsFinish();
  return true;
}

void FSHints::CounterGroupsFinish() {
  for (QSInt32 i = 0; i < pool->nodes; ++i) {
    FSStemNode &s = pool->n[i];
    if (s.flags & FSNodeZone) {
      // A zone holds it where it is.
    } else if (s.flags & FSNodeLate) {
      PlaceByGroup(i);
    } else if (!Excluded(s)) {
      // A stem a long chain placed: whole pixels, its width kept.
      const int64_t width = std::max<int64_t>(Floor((int64_t)s.placedHigh - s.placedLow + kPixel / 2), kPixel);
      const int64_t low = RoundHalfUp(s.placedLow);
      s.placedLow = Clamp64(low);
      s.placedHigh = Clamp64(low + width);
    }
  }
}
