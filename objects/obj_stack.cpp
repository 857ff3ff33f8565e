// The segmented value stack and decimal text conversions.
#include "lym_stack.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

namespace {
constexpr QSInt32 kSegmentMax = 8192;  // values in one segment
constexpr QSInt32 kSegmentGrowBy = 32;
constexpr QSInt32 kSegmentsGrowBy = 4;

struct Segment {
  LymObj *values;
  QSInt32 count;
  QSInt32 capacity;
};
}  // namespace

// Values run from segments[0] upward, with the newest at the end of segment inUse - 1. Segments
// past inUse are empty but keep their blocks for reuse, and count is the sum of the segments'
// counts.
struct LymStackRec {
  Segment *segments;
  QSInt32 allocated;  // segments made
  QSInt32 inUse;      // segments holding the values (at least 1)
  QSInt32 count;
};

LymStack LymStackNew(void) {
  auto *st = static_cast<LymStack>(QSMemCallocChecked(1, sizeof(LymStackRec)));
  st->segments = static_cast<Segment *>(QSMemCalloc(4, sizeof(Segment)));
  if (!st->segments) {
    QSMemFree(st);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  // Set before the loop so that a failure partway lets LymStackDestroy walk all four entries;
  // those not yet filled are null from the zeroed allocation.
  st->allocated = 4;
  st->inUse = 1;
  for (int i = 0; i < 4; ++i) {
    st->segments[i].values = static_cast<LymObj *>(QSMemAlloc(4 * sizeof(LymObj)));
    st->segments[i].capacity = 4;
    if (!st->segments[i].values) {
      LymStackDestroy(st);
      QSRaiseNoReturn(QSErrNoMemory);
    }
  }
  return st;
}

void LymStackDestroy(LymStack st) {
  if (!st) return;
  for (QSInt32 i = 0; i < st->allocated; ++i) QSMemFree(st->segments[i].values);
  QSMemFree(st->segments);
  QSMemFree(st);
}

QSInt32 LymStackCount(LymStack st) { return st->count; }

void LymStackPush(LymStack st, LymObj obj) {
  Segment *top = &st->segments[st->inUse - 1];
  // A full segment grows by 32 until that would pass kSegmentMax; then the next one is used. The
  // first four, starting at 4, stop at 8164, since 8196 is too many; later ones start at 0 and
  // reach 8192.
  if (top->count == top->capacity && top->capacity + kSegmentGrowBy > kSegmentMax) {
    if (st->inUse == st->allocated) {
      QSInt32 n = st->allocated + kSegmentsGrowBy;
      auto *segs = static_cast<Segment *>(QSMemReallocChecked(st->segments, (QSUns32)n * sizeof(Segment)));
      st->segments = segs;
      for (QSInt32 i = st->allocated; i < n; ++i) {
        segs[i].values = nullptr;
        segs[i].count = segs[i].capacity = 0;
      }
      st->allocated = n;
    }
    // If the growth below raises, this segment stays in use though empty, which the pop and peek
    // loops allow for.
    st->inUse++;
    top = &st->segments[st->inUse - 1];
  }
  if (top->count == top->capacity) {
    QSInt32 cap = top->capacity + kSegmentGrowBy;
    top->values = static_cast<LymObj *>(QSMemReallocChecked(top->values, (QSUns32)cap * sizeof(LymObj)));
    top->capacity = cap;
  }
  top->values[top->count++] = obj;
  st->count++;
}

LymObj LymStackPop(LymStack st) {
  if (st->count == 0) QSRaiseNoReturn(LymErrStackUnderflow);
  Segment *top = &st->segments[st->inUse - 1];
  while (top->count == 0) {
    st->inUse--;
    top = &st->segments[st->inUse - 1];
  }
  LymObj v = top->values[--top->count];
  st->count--;
  if (top->count == 0 && st->inUse > 1) st->inUse--;
  return v;
}

// The range is checked first, so an underflow removes nothing. With 3 values in the top segment,
// popping 10 takes those 3, then 7 from below.
void LymStackPopN(LymStack st, QSInt32 n) {
  if (n < 0 || n > st->count) QSRaiseNoReturn(LymErrStackUnderflow);
  while (n > 0) {
    Segment *top = &st->segments[st->inUse - 1];
    QSInt32 take = n < top->count ? n : top->count;
    top->count -= take;
    st->count -= take;
    n -= take;
    if (top->count == 0 && st->inUse > 1) st->inUse--;
  }
}

// Index 0 is the newest value. With 3 values in the top segment, i = 5 becomes 2 in the segment
// below.
LymObj LymStackPeek(LymStack st, QSInt32 i) {
  if (i < 0 || i >= st->count) QSRaiseNoReturn(LymErrStackUnderflow);
  for (QSInt32 s = st->inUse - 1; s >= 0; --s) {
    Segment *seg = &st->segments[s];
    if (i < seg->count) return seg->values[seg->count - 1 - i];
    i -= seg->count;
  }
  QSRaiseNoReturn(LymErrStackUnderflow);
}

LymObj LymStackTop(LymStack st) { return LymStackPeek(st, 0); }

// The stack is left as it was and the order kept: destination[n - 1] receives the top value, so
// the destination needs room for n.
void LymStackCopyTop(LymObj *destination, LymStack st, QSInt32 n) {
  if (n < 0 || n > st->count) QSRaiseNoReturn(LymErrStackUnderflow);
  // Walk down from the top, filling the destination from its end.
  QSInt32 k = n;
  for (QSInt32 s = st->inUse - 1; s >= 0 && k > 0; --s) {
    Segment *seg = &st->segments[s];
    QSInt32 take = k < seg->count ? k : seg->count;
    std::memcpy(destination + (k - take), seg->values + (seg->count - take), (size_t)take * sizeof(LymObj));
    k -= take;
  }
}

// The buffer holds at least 12 bytes: sign, ten digits and the terminator.
void QSIntToDecimal(QSInt32 value, char *buffer) { std::snprintf(buffer, 12, "%ld", (long)value); }

void QSShortToDecimal(QSInt16 value, char *buffer) { QSIntToDecimal(value, buffer); }

// Reading stops at the first character that is not a digit; no digits give 0, and values out of
// range are clamped.
QSInt32 QSDecimalToInt(const char *text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool neg = false;
  if (*text == '+' || *text == '-') neg = *text++ == '-';
  int64_t v = 0;
  while (*text >= '0' && *text <= '9') {
    // Once past 2147483648, v stops growing, so long input cannot overflow it, yet it stays large
    // enough to be clamped. The bound itself is let through for INT_MIN.
    if (v <= (int64_t)INT_MAX + 1) v = v * 10 + (*text - '0');
    ++text;
  }
  if (neg) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (QSInt32)v;
}
