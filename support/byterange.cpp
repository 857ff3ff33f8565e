// Byte-range lists.
#include "qs_byterange.h"

#include "qs_error.h"
#include "qs_mem.h"
#include "qs_text.h"

namespace {

// Keeps byte ranges as start and length pairs in a growable array, unsorted and unmerged, so plain
// appends may leave overlaps. Adding and subtracting both rest on Classify, which finds the first
// listed range that meets a given one and says how; the caller then deals with that range and
// looks again at what is left. Positions are computed in 64 bits because an end may be 2^31, one
// past the largest QSInt32. Slots from the count up to the capacity stay zeroed.
constexpr QSInt32 kGrowBy = 20;
// Bounds the recursion of AddUncovered. Past it a piece is appended unchecked, so the target may
// then list bytes that the reference already covers.
constexpr QSInt32 kMaxAddDepth = 9;
// Leaves room for one more growth step, so the byte size worked out in Reserve still fits in 31
// bits.
constexpr QSInt32 kMaxCapacity = 0x7FFFFFFF / (QSInt32)sizeof(QSByteRange) - kGrowBy;

// How a range R = [a, a + b) meets the first listed range that overlaps it.
enum Overlap { StartsInsideEndsBeyond = 0, Exact = 1, EndsInside = 2, Inside = 3, Covers = 4, NoOverlap = 5 };

// Start and length are those of the listed range, not of the range asked about. The index is -1
// when nothing overlaps.
struct Found {
  Overlap kind;
  QSInt32 index;
  int64_t start, length;
};

// A range every operation accepts: non-negative and ending by 2^31.
bool ValidRange(int64_t start, int64_t length) { return start >= 0 && length >= 0 && start + length <= 0x80000000LL; }

// The kind describes the listed range as seen from R. For R = [10, 20), a listed [15, 25) gives
// StartsInsideEndsBeyond, [5, 12) gives EndsInside, [12, 15) gives Inside and [5, 20) gives
// Covers.
Found Classify(QSByteRangeList list, int64_t a, int64_t b) {
  int64_t end = a + b;
  for (QSInt32 i = 0; i < list->count; ++i) {
    int64_t c = list->ranges[i].start, e = list->ranges[i].length;
    int64_t listedEnd = c + e;
    // Ranges that only touch do not overlap: a listed [0, 10) ends at 10 and is passed over for R
    // = [10, 20).
    if (e <= 0 || c >= end || listedEnd <= a) continue;
    Overlap kind;
    if (c > a)
      kind = listedEnd > end ? StartsInsideEndsBeyond : Inside;
    else if (c == a)
      kind = e == b ? Exact : (e < b ? Inside : Covers);
    else
      kind = listedEnd < end ? EndsInside : Covers;
    return Found{kind, i, c, e};
  }
  return Found{NoOverlap, -1, 0, 0};
}

// Makes room so that storing one more range still leaves a spare slot.
void Reserve(QSByteRangeList list) {
  // With a capacity of 20, the twentieth range already triggers growth: a count of 19 is not below
  // 19. The count therefore never reaches the capacity.
  if (list->count < list->capacity - 1) return;
  if (list->capacity > kMaxCapacity) QSRaiseNoReturn(QSErrNoMemory);
  QSInt32 capacity = list->capacity + kGrowBy;
  auto *grown =
      static_cast<QSByteRange *>(QSMemReallocChecked(list->ranges, (QSUns32)capacity * (QSUns32)sizeof(QSByteRange)));
  // Reallocation leaves the added tail undefined, so it is cleared to keep unused slots zero.
  QSMemClear(grown + list->capacity, kGrowBy * (QSInt32)sizeof(QSByteRange));
  list->ranges = grown;
  list->capacity = capacity;
}

void AppendPieces(QSByteRangeList list, int64_t start, int64_t length) {
  // A range longer than QSByteRangeMaxPiece becomes several adjacent entries. Room is reserved for
  // each piece in turn, so a raise part way leaves the earlier pieces in the list.
  while (length > 0) {
    int64_t piece = length > QSByteRangeMaxPiece ? QSByteRangeMaxPiece : length;
    Reserve(list);
    list->ranges[list->count].start = (QSInt32)start;
    list->ranges[list->count].length = (QSInt32)piece;
    ++list->count;
    start += piece;
    length -= piece;
  }
}

void RemoveAt(QSByteRangeList list, QSInt32 index) {
  // Closes the gap while keeping the order of the remaining ranges; the freed last slot is zeroed
  // below.
  QSMemMove(list->ranges + index, list->ranges + index + 1, (list->count - index - 1) * (QSInt32)sizeof(QSByteRange));
  --list->count;
  list->ranges[list->count].start = 0;
  list->ranges[list->count].length = 0;
}

// The adding rule. Raises on out of memory. Past the nesting limit the
// rest of the range is appended whole.
void AddUncovered(QSByteRangeList reference, QSByteRangeList target, int64_t a, int64_t b, int depth) {
  if (b <= 0) return;
  if (depth >= kMaxAddDepth) {
    AppendPieces(target, a, b);
    return;
  }
  // With [10, 20) in the reference, adding [5, 30) is classified as Inside and recurses on [5, 10)
  // and [20, 30), which are both appended. The list is searched afresh on each call, so reference
  // and target may be the same list even though appends can move its array.
  Found f = Classify(reference, a, b);
  switch (f.kind) {
    case NoOverlap: AppendPieces(target, a, b); break;
    case Exact:
    case Covers: break;
    // Only the front part needs another look, since the listed range covers everything from its
    // start to the end of R.
    case StartsInsideEndsBeyond: AddUncovered(reference, target, a, f.start - a, depth + 1); break;
    case Inside:
      AddUncovered(reference, target, a, f.start - a, depth + 1);
      AddUncovered(reference, target, f.start + f.length, a + b - (f.start + f.length), depth + 1);
      break;
    case EndsInside:
      AddUncovered(reference, target, f.start + f.length, a + b - (f.start + f.length), depth + 1);
      break;
  }
}

// Put-back during a subtract: a failure loses only that piece.
void AddBack(QSByteRangeList list, int64_t a, int64_t b) {
  if (b <= 0) return;
  // Uses the list as its own reference, so bytes that another listed range still holds are not
  // listed twice, up to the nesting limit.
  QSTryIgnore([&] { AddUncovered(list, list, a, b, 0); });
}

}  // namespace

extern "C" QSByteRangeList QSByteRangeListNew(void) {
  auto *list = static_cast<QSByteRangeList>(QSMemCallocChecked(1, sizeof(QSByteRangeListRec)));
  list->ranges = static_cast<QSByteRange *>(QSMemCalloc(kGrowBy, sizeof(QSByteRange)));
  // The head is freed before raising, as no caller would ever receive it.
  if (!list->ranges) {
    QSMemFree(list);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  list->capacity = kGrowBy;
  return list;
}

extern "C" void QSByteRangeListDestroy(QSByteRangeList list) {
  if (!list) return;
  QSMemFree(list->ranges);
  QSMemFree(list);
}

extern "C" QSInt32 QSByteRangeListGetCount(QSByteRangeList list) { return list ? list->count : 0; }

// Lends the list's own array, which an append may move and a destroy frees. That is why releasing
// it does nothing.
extern "C" const QSByteRange *QSByteRangeListGetRanges(QSByteRangeList list) { return list ? list->ranges : nullptr; }

extern "C" void QSByteRangeListReleaseRanges(const QSByteRange *) {}

extern "C" QSBool QSByteRangeListGetRange(QSByteRangeList list, QSInt32 index, QSInt32 *start, QSInt32 *length) {
  // Answering false past the end lets callers loop without asking for the count. The outputs are
  // then left untouched.
  if (!list || index < 0 || index >= list->count) return false;
  if (start) *start = list->ranges[index].start;
  if (length) *length = list->ranges[index].length;
  return true;
}

extern "C" void QSByteRangeListClear(QSByteRangeList list) {
  if (!list) return;
  // The array keeps its capacity for reuse.
  QSMemClear(list->ranges, list->capacity * (QSInt32)sizeof(QSByteRange));
  list->count = 0;
}

extern "C" QSBool QSByteRangeListAppend(QSByteRangeList list, QSInt32 start, QSInt32 length) {
  if (!list) return false;
  // Tested before the range check, so an empty range is accepted whatever its start, and nothing
  // is stored.
  if (length == 0) return true;
  if (!ValidRange(start, length)) return false;
  AppendPieces(list, start, length);
  return true;
}

extern "C" QSBool QSByteRangeListAppendArray(QSByteRangeList list, const QSByteRange *ranges, QSInt32 count) {
  if (!list) return false;
  if (count > 0 && !ranges) return false;
  bool ok = true;
  // Turns a raise from growth into a false answer. Ranges appended before the failure stay in the
  // list.
  QSErrorCode code = QSTry([&] {
    for (QSInt32 i = 0; i < count && ok; ++i) ok = QSByteRangeListAppend(list, ranges[i].start, ranges[i].length);
  });
  return ok && code == 0;
}

extern "C" QSBool QSByteRangeListAdd(QSByteRangeList reference, QSByteRangeList target, QSInt32 start, QSInt32 length) {
  if (!reference || !target || !ValidRange(start, length)) return false;
  // Unlike QSByteRangeListAppend, running out of memory gives false here and not a raise; pieces
  // already added remain.
  return QSTry([&] { AddUncovered(reference, target, start, length, 0); }) == 0;
}

extern "C" QSBool QSByteRangeListAddMissing(QSByteRangeList reference, QSByteRangeList source, QSByteRangeList target) {
  // Source and target must differ because the target is cleared before the source is read.
  if (!reference || !source || !target || source == target) return false;
  QSByteRangeListClear(target);
  for (QSInt32 i = 0; i < source->count; ++i) {
    if (!QSByteRangeListAdd(reference, target, source->ranges[i].start, source->ranges[i].length)) return false;
  }
  return true;
}

extern "C" QSBool QSByteRangeListSubtract(QSByteRangeList list, QSInt32 start, QSInt32 length) {
  if (!list || length == 0 || !ValidRange(start, length)) return false;
  int64_t a = start, b = length;
  for (;;) {
    // Each pass handles one overlapping range. Subtracting 20 bytes at 40 from [0, 100) finds
    // Covers, removes the range and puts back [0, 40) and [60, 100); the next pass finds no
    // overlap, as both only touch the hole.
    Found f = Classify(list, a, b);
    if (f.kind == NoOverlap) break;
    // Must come before any put-back: AddBack checks against this same list, and would take the
    // remainders as covered if the range were still in it.
    RemoveAt(list, f.index);
    int64_t c = f.start, e = f.length;
    switch (f.kind) {
      case Exact:
      case Inside: break;
      case StartsInsideEndsBeyond:
        AddBack(list, a + b, c + e - (a + b));
        b = c - a;
        break;
      case EndsInside:
        AddBack(list, c, a - c);
        b = a + b - (c + e);
        a = c + e;
        break;
      case Covers:
        // The removal above freed a slot, so the first piece put back never needs the array to
        // grow; later ones may.
        AddBack(list, c, a - c);
        AddBack(list, a + b, c + e - (a + b));
        break;
      case NoOverlap: break;
    }
    if (b <= 0) break;
  }
  return true;
}

extern "C" QSBool QSByteRangeListRemove(QSByteRangeList list, QSInt32 start, QSInt32 length) {
  if (!list) return false;
  for (QSInt32 i = 0; i < list->count; ++i) {
    // Matches only an identical pair and takes out just the first one. The answer is true even
    // when none matched.
    if (list->ranges[i].start == start && list->ranges[i].length == length) {
      RemoveAt(list, i);
      break;
    }
  }
  return true;
}
