// Device-space regions (rectangles, run lists, bit and coverage masks) and their holders.
#include "gport_region.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "dev_fixed.h"
#include "dev_memory.h"

namespace {

// Stores a clip area as one variable-length record, a box followed by optional row data, and
// intersects such records into a block that is reused or replaced. Rectangles and run lists stay
// run lists, while a mask that is not simply copied leads to a bit mask, or to a coverage mask if
// either input has coverage. Run rows vary in length, so they are read in order from the top, and
// results are normalized back to a plain rectangle or an empty region where possible. Holders own
// a region or borrow another holder's, and swap it with a scratch block on each intersection.
constexpr size_t kRunHead = GPortRegionHeadSize + 2;   // head + maximum runs
constexpr size_t kMaskHead = GPortRegionHeadSize + 4;  // head + row length

// Skips the word with the maximum run count; that word is therefore at index -1 of the result.
QSInt16 *runData(GPortRegion *r) { return reinterpret_cast<QSInt16 *>(reinterpret_cast<uint8_t *>(r) + kRunHead); }
const QSInt16 *runData(const GPortRegion *r) {
  return reinterpret_cast<const QSInt16 *>(reinterpret_cast<const uint8_t *>(r) + kRunHead);
}
// Computed in 32 bits, because a box from -32767 to 32767 is 65534 wide, too much for the 16-bit
// fields.
QSInt32 width(const GPortRegion *r) { return static_cast<QSInt32>(r->box.right) - r->box.left; }
QSInt32 height(const GPortRegion *r) { return static_cast<QSInt32>(r->box.bottom) - r->box.top; }
bool contains(const QSDevRect &outer, const QSDevRect &inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}
QSInt32 bitRowBytes(const GPortRegion *r) {
  QSInt32 v;
  std::memcpy(&v, reinterpret_cast<const uint8_t *>(r) + GPortRegionHeadSize, 4);
  return v;
}

// Walks the rows of a run list in order, never past the record's size.
struct RunCursor {
  // Each row is a count followed by that many pairs of left and right x, right exclusive. The
  // words 2, 5, 9, 20, 30 mean the runs 5 to 9 and 20 to 30, and the next row starts five words
  // on.
  const QSInt16 *p, *end;
  explicit RunCursor(const GPortRegion *r)
      : p(runData(r)), end(reinterpret_cast<const QSInt16 *>(reinterpret_cast<const uint8_t *>(r) + r->size)) {}
  // Runs of the next row; n = 0 when the record ends early.
  const QSInt16 *next(QSInt32 *n) {
    if (p >= end) {
      *n = 0;
      return p;
    }
    // A negative count is read as zero, and a count that reaches past the record is cut to the
    // whole pairs still left.
    QSInt32 c = *p < 0 ? 0 : *p;
    if (end - (p + 1) < 2 * static_cast<ptrdiff_t>(c)) c = static_cast<QSInt32>((end - (p + 1)) / 2);
    const QSInt16 *runs = p + 1;
    p = runs + 2 * c;
    *n = c;
    return runs;
  }
};

// Makes room for a result of the given size; the old content is not carried over. The new block is
// obtained before the old one is freed, so on failure the target is unchanged. The target must not
// be one of the inputs, which could otherwise be freed or overwritten here.
bool ensure(GPortRegion **target, size_t size, const GPortAllocator *alloc) {
  if (*target != nullptr && GPortBlockSize(*target) >= size) return true;
  GPortRegion *fresh = GPortRegionNew(alloc, size);
  if (fresh == nullptr) return false;
  GPortRegionFree(alloc, *target);
  *target = fresh;
  return true;
}

bool copyRegion(const GPortRegion *src, GPortRegion **target, const GPortAllocator *alloc) {
  // A record never becomes shorter than its head, so the copied box and kind are complete.
  const size_t size = src->size < GPortRegionHeadSize ? GPortRegionHeadSize : static_cast<size_t>(src->size);
  if (!ensure(target, size, alloc)) return false;
  std::memcpy(*target, src, size);
  (*target)->size = static_cast<QSInt32>(size);
  return true;
}

// Row y of any region over [x0, x0 + w) as bytes 0..255.
void rowBytes(const GPortRegion *r, RunCursor *cursor, QSInt32 y, QSInt32 x0, QSInt32 w, uint8_t *out) {
  // The span must lie inside the region's box, as an intersection box does. For run lists y is not
  // used: the cursor supplies the next row, so the rows have to be requested one by one from top
  // to bottom.
  switch (r->kind) {
    case GPortRegionRuns:
      if (GPortRegionIsRect(r)) {
        std::memset(out, 255, w);
        return;
      } else {
        std::memset(out, 0, w);
        QSInt32 n;
        const QSInt16 *runs = cursor->next(&n);
        for (QSInt32 i = 0; i < n; ++i) {
          QSInt32 a = runs[2 * i] - x0, b = runs[2 * i + 1] - x0;
          if (a < 0) a = 0;
          if (b > w) b = w;
          if (a < b) std::memset(out + a, 255, b - a);
        }
      }
      return;
    case GPortRegionBits: {
      const uint8_t *row = GPortRegionMaskRow(r, y);
      for (QSInt32 i = 0; i < w; ++i) {
        const QSInt32 x = x0 + i - r->box.left;
        // The leftmost pixel is the highest bit of its byte: column 0 tests 0x80, column 9 tests
        // 0x40 in the second byte.
        out[i] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      }
      return;
    }
    default: std::memcpy(out, GPortRegionMaskRow(r, y) + (x0 - r->box.left), w); return;
  }
}

void skipRows(const GPortRegion *r, RunCursor *c, QSInt32 rows) {
  if (r->kind != GPortRegionRuns || GPortRegionIsRect(r)) return;
  QSInt32 n;
  // Rows have no index, so the rows above the common box have to be read to get past them.
  for (QSInt32 i = 0; i < rows; ++i) c->next(&n);
}

// a and b are run lists, neither a plain rectangle: merge row by row.
bool mergeRuns(const GPortRegion *a, const GPortRegion *b, const QSDevRect &box, GPortRegion **target,
               const GPortAllocator *alloc) {
  // A merged row has at most as many runs as both inputs together, so the two sizes cover the
  // pairs; the rest is room for the head and one count per row.
  const size_t bound = static_cast<size_t>(a->size) + static_cast<size_t>(b->size) + kRunHead +
                       2 * static_cast<size_t>(box.bottom - box.top);
  if (!ensure(target, bound, alloc)) return false;
  GPortRegion *t = *target;
  RunCursor ca(a), cb(b);
  skipRows(a, &ca, box.top - a->box.top);
  skipRows(b, &cb, box.top - b->box.top);
  QSInt16 *out = runData(t);
  for (QSInt32 y = box.top; y < box.bottom; ++y) {
    QSInt32 na, nb;
    const QSInt16 *ra = ca.next(&na), *rb = cb.next(&nb);
    // The count's place is reserved before the runs are known and is raised as each one is
    // written.
    QSInt16 *count = out++;
    *count = 0;
    QSInt32 i = 0, j = 0;
    while (i < na && j < nb) {
      const QSInt32 lo = ra[2 * i] > rb[2 * j] ? ra[2 * i] : rb[2 * j];
      const QSInt32 hi = ra[2 * i + 1] < rb[2 * j + 1] ? ra[2 * i + 1] : rb[2 * j + 1];
      if (lo < hi) {
        *out++ = static_cast<QSInt16>(lo);
        *out++ = static_cast<QSInt16>(hi);
        ++*count;
      }
      // Moves past the run that ends first, since the other can still overlap the one after it.
      // With 0 to 10 and 20 to 30 against 5 to 25 the row becomes 5 to 10 and 20 to 25.
      if (ra[2 * i + 1] < rb[2 * j + 1])
        ++i;
      else
        ++j;
    }
  }
  t->kind = GPortRegionRuns;
  t->box = box;
  t->size = static_cast<QSInt32>(reinterpret_cast<uint8_t *>(out) - reinterpret_cast<uint8_t *>(t));
  // Needed to fill in the maximum run count, which the loop leaves unset, and to reduce a uniform
  // result to a rectangle. The box is not tightened when only its outer rows are empty.
  GPortRegionNormalize(t);
  return true;
}

// o is a run list, the box lies inside a plain rectangle: clip o's rows.
bool clipRuns(const GPortRegion *o, const QSDevRect &box, GPortRegion **target, const GPortAllocator *alloc) {
  if (!ensure(target, static_cast<size_t>(o->size) + kRunHead + 2 * static_cast<size_t>(box.bottom - box.top), alloc))
    return false;
  GPortRegion *t = *target;
  RunCursor c(o);
  skipRows(o, &c, box.top - o->box.top);
  QSInt16 *out = runData(t);
  for (QSInt32 y = box.top; y < box.bottom; ++y) {
    QSInt32 n;
    const QSInt16 *runs = c.next(&n);
    QSInt16 *count = out++;
    *count = 0;
    for (QSInt32 i = 0; i < n; ++i) {
      QSInt32 x0 = runs[2 * i], x1 = runs[2 * i + 1];
      // Runs that only touch the box edge are dropped. With a box from 10 to 20, the runs 5 to 12
      // and 18 to 25 become 10 to 12 and 18 to 20.
      if (x1 <= box.left || x0 >= box.right) continue;
      if (x0 < box.left) x0 = box.left;
      if (x1 > box.right) x1 = box.right;
      *out++ = static_cast<QSInt16>(x0);
      *out++ = static_cast<QSInt16>(x1);
      ++*count;
    }
  }
  t->kind = GPortRegionRuns;
  t->box = box;
  t->size = static_cast<QSInt32>(reinterpret_cast<uint8_t *>(out) - reinterpret_cast<uint8_t *>(t));
  GPortRegionNormalize(t);
  return true;
}

bool maskResult(const GPortRegion *a, const GPortRegion *b, const QSDevRect &box, bool coverage, GPortRegion **target,
                const GPortAllocator *alloc) {
  const QSInt32 w = static_cast<QSInt32>(box.right) - box.left, h = static_cast<QSInt32>(box.bottom) - box.top;
  const QSInt32 rowLen = coverage ? w : GPortRegionBitRowBytes(w);
  // Computed in 64 bits, since a coverage mask of 65534 by 65534 would not fit the signed 32-bit
  // size field; such a result is refused.
  const uint64_t size = (coverage ? GPortRegionHeadSize : kMaskHead) + static_cast<uint64_t>(rowLen) * h;
  if (size > INT32_MAX || !ensure(target, static_cast<size_t>(size), alloc)) return false;
  GPortRegion *t = *target;
  t->kind = coverage ? GPortRegionCoverage : GPortRegionBits;
  t->box = box;
  t->size = static_cast<QSInt32>(size);
  if (!coverage) std::memcpy(reinterpret_cast<uint8_t *>(t) + GPortRegionHeadSize, &rowLen, 4);
  // One row of each input is widened to bytes here, which lets different kinds be combined by a
  // single loop. The memory comes from the caller's allocator, and a failure to get it ends in a
  // false return.
  DevVector<uint8_t> ra{DevAllocator<uint8_t>(alloc)}, rb{DevAllocator<uint8_t>(alloc)};
  if (!DevTry([&] {
        ra.resize(static_cast<size_t>(w)), rb.resize(static_cast<size_t>(w));
        return true;
      }))
    return false;
  RunCursor ca(a), cb(b);
  skipRows(a, &ca, box.top - a->box.top);
  skipRows(b, &cb, box.top - b->box.top);
  for (QSInt32 y = box.top; y < box.bottom; ++y) {
    rowBytes(a, &ca, y, box.left, w, ra.data());
    rowBytes(b, &cb, y, box.left, w, rb.data());
    uint8_t *out = const_cast<uint8_t *>(GPortRegionMaskRow(t, y));
    if (coverage) {
      // Adding 255 before the shift makes full coverage neutral: 255 * 255 gives 255 and 255 * 128
      // gives 128. Two non-zero values never round down to zero, as 1 * 1 gives 1.
      for (QSInt32 i = 0; i < w; ++i) out[i] = static_cast<uint8_t>((ra[i] * rb[i] + 255) >> 8);
    } else {
      // Clears the padding bits as well, because the emptiness test looks at whole rows of bytes.
      std::memset(out, 0, rowLen);
      for (QSInt32 i = 0; i < w; ++i)
        if (ra[i] && rb[i]) out[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
    }
  }
  return true;
}

}  // namespace

GPortRegion *GPortRegionNew(const GPortAllocator *alloc, size_t size) {
  if (size < GPortRegionMinBlock) size = GPortRegionMinBlock;
  GPortRegion *r = static_cast<GPortRegion *>(GPortAlloc(alloc, size));
  // A new block is a valid empty region at once, whatever its allocated size.
  if (r != nullptr) GPortRegionSetEmpty(r);
  return r;
}

void GPortRegionFree(const GPortAllocator *alloc, GPortRegion *r) { GPortFree(alloc, r); }

void GPortRegionSetRect(GPortRegion *r, const QSDevRect *rect) {
  r->kind = GPortRegionRuns;
  r->size = GPortRegionHeadSize;
  if (QSDevRectIsEmpty(rect))
    DevRectSetEmpty(&r->box);
  else
    r->box = *rect;
}

void GPortRegionSetEmpty(GPortRegion *r) {
  QSDevRect e;
  DevRectSetEmpty(&e);
  GPortRegionSetRect(r, &e);
}

void GPortRegionSetInfinite(GPortRegion *r) {
  // The same bounds that the offset code enforces, so a region this large cannot be moved in any
  // direction.
  const QSDevRect inf = {-32767, -32767, 32767, 32767};
  GPortRegionSetRect(r, &inf);
}

// A run-list kind with no data behind the head means the whole box. An empty region has this form
// too.
DevBool GPortRegionIsRect(const GPortRegion *r) { return r->kind == GPortRegionRuns && r->size <= GPortRegionHeadSize; }

DevBool GPortRegionIsEmpty(const GPortRegion *r) {
  if (QSDevRectIsEmpty(&r->box)) return 1;
  // Only bit masks are scanned. Normalized run lists with no runs have already become an empty
  // box, and a coverage mask with a non-empty box counts as non-empty even if its bytes are zero.
  if (r->kind != GPortRegionBits) return 0;
  const QSInt32 len = bitRowBytes(r), h = height(r);
  const uint8_t *p = GPortRegionMaskRow(r, r->box.top);
  for (int64_t i = 0; i < static_cast<int64_t>(len) * h; ++i)
    if (p[i]) return 0;
  return 1;
}

// Returns the address of the row's count word, not of its first run, and null for a plain
// rectangle or a y outside the box. The search starts at the top each time, so the cost grows with
// y.
const QSInt16 *GPortRegionRow(const GPortRegion *r, QSInt32 y) {
  if (r->kind != GPortRegionRuns || GPortRegionIsRect(r) || y < r->box.top || y >= r->box.bottom) return nullptr;
  RunCursor c(r);
  QSInt32 n;
  for (QSInt32 i = r->box.top; i < y; ++i) c.next(&n);
  return c.p < c.end ? c.p : nullptr;
}

const uint8_t *GPortRegionMaskRow(const GPortRegion *r, QSInt32 y) {
  const uint8_t *base = reinterpret_cast<const uint8_t *>(r);
  // Meant for the two mask kinds; y is an absolute device row that the caller keeps inside the
  // box. The offset is 64-bit because rows times width can exceed 32 bits.
  const int64_t row = static_cast<int64_t>(y) - r->box.top;
  if (r->kind == GPortRegionBits) return base + kMaskHead + row * bitRowBytes(r);
  return base + GPortRegionHeadSize + row * width(r);
}

// Rounds up to a multiple of four bytes: widths 1 and 32 give 4, and 33 gives 8.
QSInt32 GPortRegionBitRowBytes(QSInt32 w) { return ((w + 31) >> 3) & ~3; }

DevBool GPortRegionIntersect(const GPortRegion *a, const GPortRegion *b, GPortRegion **target,
                             const GPortAllocator *alloc) {
  QSDevRect box;
  // Disjoint boxes still produce a valid empty target and count as success.
  if (!QSDevRectIntersect(&a->box, &b->box, &box)) {
    if (!ensure(target, GPortRegionHeadSize, alloc)) return 0;
    GPortRegionSetEmpty(*target);
    return 1;
  }
  bool ok;
  // A rectangle that covers the other box changes nothing, so the other region is copied in its
  // own kind and the row work is avoided.
  if (GPortRegionIsRect(b) && contains(b->box, a->box)) {
    ok = copyRegion(a, target, alloc);
  } else if (GPortRegionIsRect(a) && contains(a->box, b->box)) {
    ok = copyRegion(b, target, alloc);
  } else if (a->kind == GPortRegionRuns && b->kind == GPortRegionRuns) {
    if (GPortRegionIsRect(a) && GPortRegionIsRect(b)) {
      ok = ensure(target, GPortRegionHeadSize, alloc);
      if (ok) GPortRegionSetRect(*target, &box);
    } else if (GPortRegionIsRect(a) || GPortRegionIsRect(b)) {
      ok = clipRuns(GPortRegionIsRect(a) ? b : a, box, target, alloc);
    } else {
      ok = mergeRuns(a, b, box, target, alloc);
    }
  } else {
    ok = maskResult(a, b, box, a->kind == GPortRegionCoverage || b->kind == GPortRegionCoverage, target, alloc);
  }
  // A result that failed midway may have a new head with unfinished data, so the target is reset
  // to empty.
  if (!ok && *target != nullptr) GPortRegionSetEmpty(*target);
  return ok ? 1 : 0;
}

void GPortRegionNormalize(GPortRegion *r) {
  if (GPortRegionIsRect(r)) return;
  RunCursor c(r);
  QSInt32 maxRuns = 0, n;
  bool same = true;
  QSInt16 x0 = 0, x1 = 0;
  for (QSInt32 y = r->box.top; y < r->box.bottom; ++y) {
    const QSInt16 *runs = c.next(&n);
    if (n > maxRuns) maxRuns = n;
    // A row with no run or several rules out a rectangle. Three rows that each hold the single run
    // 10 to 50 collapse to a box from 10 to 50, three rows high.
    if (n != 1) {
      same = false;
    } else if (y == r->box.top) {
      x0 = runs[0], x1 = runs[1];
    } else if (runs[0] != x0 || runs[1] != x1) {
      same = false;
    }
  }
  runData(r)[-1] = static_cast<QSInt16>(maxRuns);
  if (maxRuns == 0) {
    GPortRegionSetEmpty(r);
  } else if (maxRuns == 1 && same) {
    const QSDevRect rect = {x0, r->box.top, x1, r->box.bottom};
    GPortRegionSetRect(r, &rect);
  }
}

DevBool GPortRegionOffset(GPortRegion *r, QSInt32 dx, QSInt32 dy) {
  if (QSDevRectIsEmpty(&r->box) || (dx == 0 && dy == 0)) return 1;
  const int64_t l = static_cast<int64_t>(r->box.left) + dx, rt = static_cast<int64_t>(r->box.right) + dx;
  const int64_t t = static_cast<int64_t>(r->box.top) + dy, b = static_cast<int64_t>(r->box.bottom) + dy;
  // Tested before anything is written, so a refused move leaves the region unchanged.
  if (l < -32767 || rt > 32767 || t < -32767 || b > 32767) return 0;
  r->box = {static_cast<QSInt16>(l), static_cast<QSInt16>(t), static_cast<QSInt16>(rt), static_cast<QSInt16>(b)};
  // Runs hold absolute x values and must move with the box. Rows are implied by the box top and
  // mask data is relative to the box, so those need no change.
  if (r->kind == GPortRegionRuns && !GPortRegionIsRect(r)) {
    RunCursor c(r);
    QSInt32 n;
    for (QSInt32 y = r->box.top; y < r->box.bottom; ++y) {
      QSInt16 *runs = const_cast<QSInt16 *>(c.next(&n));
      for (QSInt32 i = 0; i < 2 * n; ++i) runs[i] = static_cast<QSInt16>(runs[i] + dx);
    }
  }
  return 1;
}

DevBool GPortRegionCheck(const GPortRegion *r, size_t length) {
  // Checks a record against the bytes available before its size or counts are used to walk it.
  // Data left over after the last row is accepted.
  if (r == nullptr || length < GPortRegionHeadSize || r->size < GPortRegionHeadSize ||
      static_cast<size_t>(r->size) > length)
    return 0;
  // With an empty box the data is not looked at; only the kind has to be a known one.
  if (QSDevRectIsEmpty(&r->box)) return r->kind >= 0 && r->kind <= 2;
  const int64_t w = width(r), h = height(r);
  switch (r->kind) {
    case GPortRegionRuns: {
      if (r->size == GPortRegionHeadSize) return 1;
      if (static_cast<size_t>(r->size) < kRunHead) return 0;
      const QSInt16 *p = runData(r);
      const QSInt16 *end = reinterpret_cast<const QSInt16 *>(reinterpret_cast<const uint8_t *>(r) + r->size);
      for (int64_t y = 0; y < h; ++y) {
        if (p >= end || *p < 0 || end - (p + 1) < 2 * static_cast<ptrdiff_t>(*p)) return 0;
        const QSInt32 n = *p++;
        QSInt32 last = INT32_MIN;
        // Runs must be non-empty and in ascending order. A run may start exactly where the last
        // one ended, so 5 to 9 followed by 9 to 12 is accepted.
        for (QSInt32 i = 0; i < n; ++i, p += 2)
          if (p[0] >= p[1] || p[0] < last)
            return 0;
          else
            last = p[1];
      }
      return 1;
    }
    case GPortRegionBits:
      // The size test comes first because the row length can be read only if the record contains
      // it. A width of 9 needs at least 2 bytes per row, which also rejects a negative length
      // before the unsigned product.
      return static_cast<size_t>(r->size) >= kMaskHead && bitRowBytes(r) >= (w + 7) / 8 &&
             static_cast<uint64_t>(kMaskHead) + static_cast<uint64_t>(bitRowBytes(r)) * h <=
                 static_cast<uint64_t>(r->size);
    case GPortRegionCoverage:
      return GPortRegionHeadSize + static_cast<uint64_t>(w * h) <= static_cast<uint64_t>(r->size);
    default: return 0;
  }
}

DevBool GPortRegionHolderInit(GPortRegionHolder *h, const GPortAllocator *alloc, const QSDevRect *rect) {
  h->alloc = *alloc;
  h->shared = 0;
  h->region = GPortRegionNew(alloc, GPortRegionMinBlock);
  h->scratch = GPortRegionNew(alloc, GPortRegionMinBlock);
  if (h->region != nullptr) {
    if (rect)
      GPortRegionSetRect(h->region, rect);
    else
      GPortRegionSetInfinite(h->region);
  }
  // Both blocks are required. If only one was obtained, the holder is invalid but still owns that
  // block, and the release function frees it.
  h->valid = h->region != nullptr && h->scratch != nullptr;
  return h->valid;
}

DevBool GPortRegionHolderInitShared(GPortRegionHolder *h, const GPortRegionHolder *other) {
  h->alloc = other->alloc;
  // Borrowed, not copied: the view holds only as long as the other holder keeps this region and
  // does not change it, since an intersection there swaps and reuses its blocks.
  h->region = other->region;
  h->shared = 1;
  h->scratch = nullptr;  // made on the first intersection: a shared view costs nothing
  h->valid = other->valid;
  return h->valid;
}

void GPortRegionHolderRelease(GPortRegionHolder *h) {
  // A borrowed region stays with its owner, while the scratch block is always the holder's own.
  if (!h->shared) GPortRegionFree(&h->alloc, h->region);
  GPortRegionFree(&h->alloc, h->scratch);
  h->region = h->scratch = nullptr;
  h->shared = 0;
  h->valid = 0;
}

DevBool GPortRegionHolderSet(GPortRegionHolder *h, const GPortRegion *r) {
  // A borrowed region must not be overwritten, so a null start makes the copy allocate a fresh
  // block; an owned block is reused if it is large enough. On failure the holder keeps what it
  // had.
  GPortRegion *own = h->shared ? nullptr : h->region;
  if (own == r) return 1;
  if (!copyRegion(r, &own, &h->alloc)) return 0;
  h->region = own;
  h->shared = 0;
  h->valid = 1;
  return 1;
}

DevBool GPortRegionHolderAssign(GPortRegionHolder *h, const GPortRegionHolder *other, DevBool share) {
  if (h == other) return 1;
  // Copies only from a valid source; without a usable region there is nothing to copy, and the
  // code below takes over the pointer and the flag instead.
  if (!share && other->valid && other->region != nullptr) return GPortRegionHolderSet(h, other->region);
  if (!h->shared && h->region != other->region) GPortRegionFree(&h->alloc, h->region);
  h->region = other->region;
  h->shared = 1;
  h->valid = other->valid;
  return 1;
}

DevBool GPortRegionHolderResetToOwn(GPortRegionHolder *h) {
  if (!h->shared && h->region != nullptr) return 1;
  // A holder that borrowed gets a new empty region, not a copy of the borrowed one. One that
  // already owns its region keeps the content.
  GPortRegion *r = GPortRegionNew(&h->alloc, GPortRegionMinBlock);
  if (r == nullptr) return 0;
  h->region = r;
  h->shared = 0;
  return 1;
}

DevBool GPortRegionHolderIntersect(GPortRegionHolder *h, const GPortRegion *r) {
  // A borrowed region is copied first, because the swap below would otherwise turn another
  // holder's block into this one's scratch.
  if (h->region == nullptr || (h->shared && !GPortRegionHolderSet(h, h->region))) {
    h->valid = 0;
    return 0;
  }
  if (!GPortRegionIntersect(h->region, r, &h->scratch, &h->alloc)) {
    h->valid = 0;
    return 0;
  }
  GPortRegion *t = h->region;
  // The result was built in scratch, as the inputs must stay readable meanwhile. After the swap
  // the old region's block serves as the target of the next intersection, so repeated clipping
  // allocates only when a result needs more room.
  h->region = h->scratch;
  h->scratch = t;
  h->valid = 1;
  return 1;
}
