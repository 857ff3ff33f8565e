// Set-up of a scaled instance: the matrix check, blending of the hint
// values over the masters, snap tables and blue zones in device space.
#include "fs_builder_priv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/fs_transform_priv.h"
#include "qs_fixed.h"

namespace {

// INT32_MIN has no positive counterpart in 32 bits, so it becomes INT32_MAX instead of overflowing
// on negation.
QSFixed Abs(QSFixed v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }
QSFixed Mul(QSFixed a, QSFixed b) { return QSFixedMultiply(a, b); }
// Sums and products are formed in 64 bits and narrowed here, so an out-of-range result sticks at
// the nearest limit instead of wrapping round.
QSFixed Clamp64(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (QSFixed)v; }
constexpr QSFixed kPixel = 0x10000;

// Sum over masters of weight x value.
QSFixed Blend(const FSType1Private *h, QSInt32 masters, const QSFixed *w, size_t offset) {
  int64_t sum = 0;
  for (QSInt32 i = 0; i < masters; ++i) {
    const char *m = reinterpret_cast<const char *>(&h->m[i]);
    QSFixed v;
    // The field is named by its byte offset, which lets one loop blend many fields. memcpy reads
    // it without breaking the aliasing rules.
    memcpy(&v, m + offset, sizeof v);
    sum += Mul(w[i], v);
  }
  return Clamp64(sum);
}

// The output starts as a copy of master 0, so whatever follows nominalWidthX in the struct keeps
// that master's value.
void BlendPrivate(const FSType1Private *h, QSInt32 masters, const QSFixed *w, FSType1Master *out) {
  *out = h->m[0];
  // Every 16.16 field of the block up to nominalWidthX is blended.
  const size_t end = offsetof(FSType1Master, nominalWidthX) + sizeof(QSFixed);
  // Stepping by sizeof(QSFixed) from offset 0 requires that everything up to nominalWidthX is a
  // QSFixed or an array of them, with no padding. A field of another type placed there would be
  // blended as if it were a number.
  for (size_t off = 0; off < end; off += sizeof(QSFixed)) {
    QSFixed v = Blend(h, masters, w, off);
    memcpy(reinterpret_cast<char *>(out) + off, &v, sizeof v);
  }
  // A blend can come out below zero, for instance with a negative weight. Zero makes
  // FSInstanceSetup fall back to the smallest stem snap value.
  if (out->stdHW < 0) out->stdHW = 0;
  if (out->stdVW < 0) out->stdVW = 0;
  int64_t boldWeight = 0;
  for (QSInt32 i = 0; i < masters; ++i)
    if (h->m[i].forceBold & 1) boldWeight += w[i];
  if (boldWeight > h->h.forceBoldThreshold) out->forceBold |= 1;
}

// Device width of a character width on one axis.
QSFixed DeviceWidth(QSFixed w, bool yAxis, bool hinting) {
  // With hinting, the width is moved along its own axis and just that component of the result
  // counts. Without hinting, yAxis has no influence, since both directions pass the same pair to
  // FSVectorLength.
  QSFixed o[2];
  if (hinting) {
    if (yAxis) {
      FSTransformForwardDelta(0, w, o);
      return Abs(o[1]);
    }
    FSTransformForwardDelta(w, 0, o);
    return Abs(o[0]);
  }
  QSFixed pair[2] = {w, 0};
  return FSVectorLength(pair);
}

// Stores limit / gap as the ratio and the device width times that ratio as the target. With limit
// 0x5700, gap 0x2B80 and a width of 0x10000, the ratio is 2.0 and the target 0x20000. A gap that
// is zero, negative or above the limit leaves both at 0, which SnapTableToDevice later reads as
// "no target".
void SetRange(FSSnapTable *t, int i, QSFixed limit, QSFixed gap) {
  if (gap > 0 && gap <= limit) {
    t->ratio[i] = QSFixedDivide(limit, gap);
    t->target[i] = Mul(t->devWidth[i], t->ratio[i]);
  } else {
    t->ratio[i] = t->target[i] = 0;
  }
}

void SnapTableToDevice(FSSnapTable *t, QSFixed stdWidth, const QSFixed *snaps, QSInt32 n, bool yAxis, bool hinting,
                       QSInt32 factor) {
  *t = FSSnapTable{};
  // 1.5 pixels, scaled by the supersampling factor: a factor of 4 gives 0x60000, or 6.0.
  QSFixed threshold = 0x18000 * factor;
  QSFixed stdDev = DeviceWidth(stdWidth, yAxis, hinting);
  // A thin standard width, or a list with fewer than two entries, reduces the table to the
  // standard width alone. A standard width of zero does not count as thin, so a longer list is
  // still worked through.
  if ((stdDev != 0 && stdDev < threshold) || n < 2) {
    t->charWidth[0] = stdWidth;
    t->devWidth[0] = stdDev;
    t->count = stdDev > 0xFF0000 ? 0 : 1;
    return;
  }
  n = std::min<QSInt32>(n, FSMaxStems);
  bool set[FSMaxStems] = {};
  // If no snap value equals the standard width, the smallest entry, index 0, serves as the anchor.
  // The list must arrive sorted and free of duplicates, as FSSnapListClean leaves it.
  int anchor = 0;
  for (int i = 0; i < n; ++i) {
    t->charWidth[i] = snaps[i];
    t->devWidth[i] = DeviceWidth(snaps[i], yAxis, hinting);
    if (snaps[i] == stdWidth) anchor = i;
  }
  set[anchor] = true;
  // The two ends are settled first, each measured from the anchor. Afterwards entry 0 and entry n
  // - 1 are both set, whether as anchor or as end, so each open entry lies between two settled
  // ones.
  if (anchor > 0) {
    SetRange(t, 0, 0x5700, t->devWidth[anchor] - t->devWidth[0]);
    set[0] = true;
  }
  if (anchor < n - 1) {
    SetRange(t, n - 1, 0xAE00, t->devWidth[n - 1] - t->devWidth[anchor]);
    set[n - 1] = true;
  }
  // Each pass settles one entry in each gap between settled neighbours, which splits that gap for
  // the next pass. The loop ends because a pass either settles something or finds no gap left.
  for (;;) {
    bool any = false;
    for (int lo = 0; lo < n; ++lo) {
      if (!set[lo]) continue;
      int hi = lo + 1;
      while (hi < n && !set[hi]) ++hi;
      if (hi >= n || hi == lo + 1) continue;
      int best = -1;
      int64_t bestScore = INT64_MIN;
      for (int i = lo + 1; i < hi; ++i) {
        // The score peaks two thirds of the way from lo to hi. With lo 20 and hi 80, a width of 50
        // scores min(60, 30) = 30 and a width of 60 scores min(40, 40) = 40, so 60 is settled
        // first.
        int64_t score = std::min<int64_t>(2 * ((int64_t)t->charWidth[hi] - t->charWidth[i]),
                                          (int64_t)t->charWidth[i] - t->charWidth[lo]);
        if (score > bestScore) bestScore = score, best = i;
      }
      // The entry is tied to the upper neighbour if that is less than half as far away as the
      // lower one, otherwise to the lower. With up 0x2000 and down 0x6000, 0x4000 is below 0x6000,
      // so the ratio is 0x5700 / 0x2000, about 2.72. If the chosen side exceeds its limit, the
      // entry gets no target.
      QSFixed up = t->devWidth[hi] - t->devWidth[best], down = t->devWidth[best] - t->devWidth[lo];
      if (2 * (int64_t)up < down && up <= 0x5700)
        SetRange(t, best, 0x5700, up);
      else if (2 * (int64_t)up >= down && down <= 0xAE00)
        SetRange(t, best, 0xAE00, down);
      else
        t->ratio[best] = t->target[best] = 0;
      set[best] = true;
      any = true;
    }
    if (!any) break;
  }
  int counted = 0;
  bool untargeted = false;
  // A negative device width marks an entry that has a target. Counting stops at the first entry of
  // 255 pixels or more.
  for (; counted < n && t->devWidth[counted] < 0xFF0000; ++counted) {
    if (t->target[counted] > 0)
      t->devWidth[counted] = -t->devWidth[counted];
    else
      untargeted = true;
  }
  // The count is 0 unless at least one counted entry lacks a target, so a table in which each
  // counted entry has one is reported as empty.
  t->count = untargeted ? counted : 0;
}

QSFixed DeviceY(QSFixed y) {
  QSFixed o[2];
  FSTransformForwardDelta(0, y, o);
  return o[1];
}

void ZonesToDevice(FSBuilderInstance *inst, const FSType1Private *h, const FSType1Master *m, QSFixed stdHWDev,
                   bool hinting) {
  // Both counts come from the font data and are clamped because they index arrays of FSMaxZones
  // entries.
  QSInt32 count = std::clamp<QSInt32>(h->h.zoneCount, 0, FSMaxZones);
  QSInt32 familyCount = std::clamp<QSInt32>(h->h.familyZoneCount, 0, FSMaxZones);
  inst->zoneCount = count;
  inst->bottomMask = h->h.bottomMask;
  for (QSInt32 i = 0; i < count; ++i) {
    FSZone &z = inst->zones[i];
    z.top = m->blueZones[i][0];
    z.bottom = m->blueZones[i][1];
    z.devTop = DeviceY(z.top);
    z.devBottom = DeviceY(z.bottom);
    bool bottomKind = (h->h.bottomMask >> i) & 1;
    // One unit more than a pixel, so a family edge exactly one pixel away still passes the "less
    // than best" test. Top and bottom keep separate records and may come from different family
    // zones.
    QSFixed bestTop = kPixel + 1, bestBottom = kPixel + 1;
    for (QSInt32 f = 0; f < familyCount; ++f) {
      if ((((h->h.familyBottomMask >> f) & 1) != 0) != bottomKind) continue;
      QSFixed ft = DeviceY(m->familyZones[f][0]), fb = DeviceY(m->familyZones[f][1]);
      QSFixed dt = Abs(ft - z.devTop), db = Abs(fb - z.devBottom);
      if (dt <= kPixel && dt < bestTop) bestTop = dt, z.devTop = ft;
      if (db <= kPixel && db < bestBottom) bestBottom = db, z.devBottom = fb;
    }
  }
  QSInt32 factor = inst->supersample;
  if (hinting && stdHWDev < 2 * kPixel * factor) {
    QSFixed unit = kPixel * factor;
    // The loop starts after zone 0 and stops at the first bottom zone instead of skipping it, so
    // top zones listed behind a bottom zone are not adjusted.
    for (QSInt32 i = 1; i < count && !((h->h.bottomMask >> i) & 1); ++i) {
      FSZone &z = inst->zones[i];
      QSFixed d = z.devTop;
      // Division truncates toward zero, so negative values need the extra step to round down. With
      // a unit of 0x10000, d = -0x8000 gives cell -1, not 0.
      int64_t cell = (int64_t)d >= 0 ? d / unit : -((-(int64_t)d + unit - 1) / unit);
      int64_t cell2 = (int64_t)d - stdHWDev / 2;
      cell2 = cell2 >= 0 ? cell2 / unit : -((-cell2 + unit - 1) / unit);
      int64_t rest = (int64_t)d - cell * unit;
      // The edge moves when it is more than an eighth of a unit from a grid line and stays in the
      // same cell after being lowered by half a standard stem. At 5.375 pixels with a stem of 0.5
      // and a unit of 1.0, both cells are 5, so the top goes to 6.0, or to 5.0 if the bottom lies
      // above it.
      int64_t nearest = std::min<int64_t>(rest, unit - rest);
      if (cell == cell2 && nearest > unit / 8)
        z.devTop = Clamp64(z.devBottom > z.devTop ? cell * unit : (cell + 1) * unit);
    }
  }
  if (count >= 3 && inst->zones[0].devTop == 0) {
    for (QSInt32 i = 1; i < count; ++i) {
      if (!((h->h.bottomMask >> i) & 1)) continue;
      QSFixed t = inst->zones[i].devTop;
      // 98305 is 0x18001, one unit past 1.5 pixels. A bottom zone between 1 and 1.5 pixels from
      // zero is pushed just beyond that mark with its sign kept, so -0x14000 becomes -98305.
      if (Abs(t) > kPixel && Abs(t) < 0x18000) inst->zones[i].devTop = t < 0 ? -98305 : 98305;
    }
  }
}

// Zero stays zero, because the caller takes it to mean that there is no width. Other widths round
// to whole pixels but at least to one: 0.25 gives 1.0 and 1.5 gives 2.0.
QSFixed RoundPixels(QSFixed v) {
  if (v == 0) return 0;
  QSFixed r = (QSFixed)(((int64_t)v + 0x8000) & ~(int64_t)0xFFFF);
  return r < kPixel ? kPixel : r;
}

}  // namespace

// Sorts in place, then drops duplicates and values that are not positive: {50, 0, 30, 50} becomes
// {30, 50} and returns 2. Array entries beyond the returned count hold leftovers and must not be
// read.
QSInt32 FSSnapListClean(QSInt32 count, QSFixed *list) {
  if (count <= 0) return 0;
  std::sort(list, list + count);
  QSInt32 n = (QSInt32)(std::unique(list, list + count) - list);
  QSInt32 lead = 0;
  while (lead < n && list[lead] <= 0) ++lead;
  for (QSInt32 i = lead; i < n; ++i) list[i - lead] = list[i];
  return n - lead;
}

QSInt32 FSMatrixCheck(QSFixed *matrix, QSFixed unitsPerEm, FSBuilderInstance *inst, const FSTransformInfo *info,
                      QSInt32 *hintX, QSInt32 *hintY) {
  QSFixed *m = inst->matrix;
  for (int i = 0; i < 6; ++i) m[i] = matrix[i];
  QSInt32 factor = info ? info->supersample : 1;
  // The allowed translation is half a pixel per supersampling step: 0.5, 1.0 or 2.0.
  QSFixed limit = factor == 4 ? 0x20000 : factor == 2 ? 0x10000 : 0x8000;
  if (Abs(m[4]) > limit || Abs(m[5]) > limit) return FSBuildTranslation;
  // A small translation is accepted but then dropped, so the swap and sign changes below act on
  // zeros in these two places.
  m[4] = m[5] = 0;
  // Caps the scale so that coordinates stay within 16.16 range. For 1000.0 units per em the
  // divisor is 6000.0 and the limit about 5.46. The result 1 is turned into FSBuildOutOfRange by
  // FSInstanceSetup.
  QSFixed l = QSFixedDivide(0x7FFFFFFF, Clamp64(4 * (int64_t)unitsPerEm + 2000 * (int64_t)0x10000));
  if ((int64_t)Abs(m[0]) + Abs(m[1]) > l || (int64_t)Abs(m[2]) + Abs(m[3]) > l) return 1;
  // A quarter turn has zeros on the diagonal, so the output axes are exchanged and the flag
  // records it. {0, 1, -1, 0} becomes {1, 0, 0, -1}, and the sign step below then makes m[3]
  // positive and sets FSInstMirrorY.
  if (m[0] == 0 || m[3] == 0) {
    std::swap(m[0], m[1]);
    std::swap(m[2], m[3]);
    std::swap(m[4], m[5]);
    inst->flags |= FSInstSwapped;
  }
  if (m[0] < 0) {
    m[0] = -m[0], m[2] = -m[2], m[4] = -m[4];
    inst->flags |= FSInstMirrorX;
  }
  if (m[3] < 0) {
    m[1] = -m[1], m[3] = -m[3], m[5] = -m[5];
    inst->flags |= FSInstMirrorY;
  }
  *hintX = m[2] == 0;
  *hintY = m[1] == 0;
  // The forward transform calls in this code take no matrix argument, so they depend on this
  // set-up having succeeded first.
  return FSTransformSetup(m);
}

QSInt32 FSInstanceSetup(const FSType1Private *h, const QSFixed *matrix, const QSFixed *weights,
                        const FSTransformInfo *info, FSMatrixCheckProc check, FSBuilderClientProcs *procs,
                        FSBuilderInstance *inst) {
  static uint64_t serials = 0;
  *inst = FSBuilderInstance{};
  inst->serial = ++serials;
  inst->transient = nullptr;
  inst->state = FSBuildReady;
  inst->charstringType = h->h.charstringType == 2 ? 2 : 1;
  if (procs) procs->ninth = 0x10000;
  QSInt32 masters = std::clamp<QSInt32>(h->h.masterCount, 1, FSMaxMasters);
  FSType1Master m;
  if (masters == 1 || !weights) {
    masters = 1;
    m = h->m[0];
    inst->weights[0] = 0x10000;
  } else {
    // The weights are copied into the instance because registry[0] points at them after the
    // caller's array may be gone.
    for (QSInt32 i = 0; i < masters; ++i) inst->weights[i] = weights[i];
    BlendPrivate(h, masters, inst->weights, &m);
  }
  inst->masterCount = masters;
  // Cleaning must follow blending, since a blend can change the order of the values or make two of
  // them equal. It works on the local copy and leaves the font data unchanged.
  QSInt32 hCount = FSSnapListClean(std::clamp<QSInt32>(h->h.stemSnapHCount, 0, FSMaxStems), m.stemSnapH);
  QSInt32 vCount = FSSnapListClean(std::clamp<QSInt32>(h->h.stemSnapVCount, 0, FSMaxStems), m.stemSnapV);
  // The cleaned list is sorted and positive, so entry 0 is the smallest usable stem width.
  if (m.stdHW <= 0) m.stdHW = hCount ? m.stemSnapH[0] : 0;
  if (m.stdVW <= 0) m.stdVW = vCount ? m.stemSnapV[0] : 0;
  inst->subrCount = h->h.subrCount;
  inst->gsubrCount = h->h.gsubrCount;
  inst->transientSize = h->h.lenBuildCharArray;
  inst->subrBias = h->h.subroutineNumberBias;
  inst->gsubrBias = h->h.gSubNumberBias;
  inst->randomSeed = h->h.initialRandomSeed;
  inst->expansionFactor = h->h.expansionFactor;
  inst->uniqueID = h->h.uniqueID;
  inst->paintType = h->h.paintType;
  if (inst->paintType == 2) inst->strokeWidth = h->h.strokeWidth;
  inst->defaultSbX = m.defaultSidebearingX;
  inst->defaultSbY = m.defaultSidebearingY;
  inst->defaultWidthX = m.defaultWidthX;
  inst->defaultWidthY = m.defaultWidthY;
  inst->nominalWidthX = m.nominalWidthX;
  inst->supersample = info && (info->supersample == 2 || info->supersample == 4) ? info->supersample : 1;
  inst->secondFactor = info ? info->secondFactor : 0;
  if (info) inst->transformInfo[0] = info->x, inst->transformInfo[1] = info->y;

  QSFixed u = FSMatrixMinScaleInverse(h->h.fontMatrix);
  QSFixed mat[6];
  for (int i = 0; i < 6; ++i) mat[i] = matrix[i];
  QSInt32 hintX = 0, hintY = 0;
  // A caller's check takes the place of FSMatrixCheck and must likewise fill in the instance
  // matrix, its flags and the transform, since all device values below rely on them.
  QSInt32 r = (check ? check : FSMatrixCheck)(mat, u, inst, info, &hintX, &hintY);
  if (r == 1) return FSBuildOutOfRange;
  if (r == 2) return FSBuildDegenerate;
  if (r != 0) return r;

  QSFixed box[4];
  for (int i = 0; i < 4; ++i) box[i] = m.fontBBox[i];
  // An all-zero box stands for "not given" and is replaced by 2.5 times u in each direction: with
  // u = 1000.0 it runs from -2500.0 to 2500.0.
  if (!box[0] && !box[1] && !box[2] && !box[3]) {
    QSFixed e = Clamp64((int64_t)u * 5 / 2);
    box[0] = box[1] = -e;
    box[2] = box[3] = e;
  }
  for (int axis = 0; axis < 2; ++axis) {
    // The growth is rounded to whole units and capped at 31. A side of 1000.0 with a factor of
    // 0x400 (1/64) gives 15.625, so 16 units are added at each end.
    int64_t grow = ((int64_t)Mul(Clamp64((int64_t)box[axis + 2] - box[axis]), inst->expansionFactor) + 0x8000) >> 16;
    if (grow > 31) grow = 31;
    box[axis] = Clamp64((int64_t)box[axis] - (grow << 16));
    box[axis + 2] = Clamp64((int64_t)box[axis + 2] + (grow << 16));
  }
  const QSFixed cornersIn[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
  // All four corners are transformed because, under rotation or slant, any of them can supply an
  // extreme of the device box.
  for (int i = 0; i < 4; ++i) {
    FSTransformForward(cornersIn[i][0], cornersIn[i][1], &inst->corners[2 * i]);
    QSFixed x = inst->corners[2 * i], y = inst->corners[2 * i + 1];
    if (i == 0 || x < inst->deviceBox[0]) inst->deviceBox[0] = x;
    if (i == 0 || y < inst->deviceBox[1]) inst->deviceBox[1] = y;
    if (i == 0 || x > inst->deviceBox[2]) inst->deviceBox[2] = x;
    if (i == 0 || y > inst->deviceBox[3]) inst->deviceBox[3] = y;
  }
  FSUnitLengths(u, &inst->extentX, &inst->extentY);
  QSFixed s = std::max(inst->extentX, inst->extentY);
  if (s <= 8 * kPixel)
    inst->sizeFactor = 0x9000;
  else if (s >= 50 * kPixel)
    inst->sizeFactor = 0x19000;
  else
    inst->sizeFactor = 0x19000 + FSFracMul(s - 8 * kPixel, 25565281);
  // Hinting needs at least one axis free of slant and a size of 4 pixels or more. The snap tables
  // and zones below depend on this choice.
  bool hinting = (hintX || hintY) && s > 0x3FFFF;
  SnapTableToDevice(&inst->snapY, m.stdHW, m.stemSnapH, hCount, true, hinting, inst->supersample);
  SnapTableToDevice(&inst->snapX, m.stdVW, m.stemSnapV, vCount, false, hinting, inst->supersample);
  QSFixed devH = DeviceWidth(m.stdHW, true, hinting), devV = DeviceWidth(m.stdVW, false, hinting);
  if (hinting) ZonesToDevice(inst, h, &m, devH, true);
  QSFixed rh = RoundPixels(devH), rv = RoundPixels(devV), avgRounded, avg;
  // With both widths present the averages are used, otherwise the one that exists. For 0.5 and
  // 1.25 pixels both round to 1.0, so avgRounded is 1.0 and sets FSInstThinStems, while the stored
  // figure is the unrounded 0.875.
  if (rh && rv) {
    avgRounded = (rh + rv) / 2;
    avg = (QSFixed)(((int64_t)devH + devV) / 2);
  } else {
    avgRounded = rh ? rh : rv;
    avg = devH ? devH : devV;
  }
  inst->stdWidthFigure = avg;
  inst->stdWidthLarger = std::max(devH, devV);
  inst->blueScale = m.blueScale;
  inst->blueFuzz = m.blueFuzz;
  inst->blueShift = m.blueShift;
  if (hinting) {
    if (hintX) inst->flags |= FSInstHintX;
    if (hintY) inst->flags |= FSInstHintY;
    if (s > 0x68000 && s < 0x118000) inst->flags |= FSInstMidSize;
    if (h->h.languageGroup == 1) inst->flags |= FSInstGlobalHints;
  }
  if (avgRounded && avgRounded <= kPixel && inst->stdWidthFigure) inst->flags |= FSInstThinStems;
  if (m.forceBold & 1) inst->flags |= FSInstForceBold;
  // This entry points into the instance itself, so a plain copy of the struct would still refer to
  // the weights of the original.
  inst->registry[0] = FSRegistryItem{masters, inst->weights};
  inst->registry[1] = inst->registry[2] = FSRegistryItem{0, nullptr};
  return 0;
}

// The return value says whether an answer was given; the answer itself goes through the pointer.
// It is 1 for a force-bold instance whose standard width is above zero and below 1.5 pixels.
QSInt32 FSFontIsSmallAndFlagged(const FSBuilderInstance *inst, QSInt32 *answer) {
  if (!inst || !answer) return 0;
  *answer = (inst->flags & FSInstForceBold) && inst->stdWidthFigure > 0 && inst->stdWidthFigure < 0x18000 ? 1 : 0;
  return 1;
}

void FSPixelThresholds(const FSBuilderInstance *inst, QSInt32 *x, QSInt32 *y) {
  QSFixed d[2] = {0, 0};
  FSTransformPointOriented(inst->matrix, inst->flags, 27 << 16, 0xC3000, d);
  // Adds 0xCC00 (about 0.8) and drops the fraction, so a length rounds up once its fraction
  // reaches about 0.2: 2.25 gives 3, while 2.125 gives 2.
  auto pixels = [](QSFixed v) { return (QSInt32)(((int64_t)std::abs((int64_t)v) + 0xCC00) >> 16); };
  *x = pixels(d[0]);
  *y = pixels(d[1]);
}
