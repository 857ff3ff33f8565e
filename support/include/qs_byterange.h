// Byte-range lists: small unsorted lists of (start, length) file ranges
// with overlap-aware add and subtract. A range covers the bytes start ..
// start + length - 1. Ranges stay in the order in which they were added;
// no stored range is longer than 30000 bytes (longer ones are stored in
// pieces). Ranges with a negative start or length, or that run past
// offset 0x7FFFFFFF, are refused.
#ifndef QS_BYTERANGE_H
#define QS_BYTERANGE_H

#include "qs_types.h"

typedef struct QSByteRange {
  QSInt32 start;
  QSInt32 length;
} QSByteRange;

typedef struct QSByteRangeListRec {
  QSInt32 count;
  QSInt32 capacity;  // always keeps one spare slot
  QSByteRange *ranges;
} QSByteRangeListRec;
typedef QSByteRangeListRec *QSByteRangeList;

#define QSByteRangeMaxPiece 30000

#ifdef __cplusplus
extern "C" {
#endif

// New empty list with room for 20 ranges; raises QSErrNoMemory when out of memory.
QSByteRangeList QSByteRangeListNew(void);
// Frees the list; null does nothing.
void QSByteRangeListDestroy(QSByteRangeList list);
QSInt32 QSByteRangeListGetCount(QSByteRangeList list);  // 0 for null
// Read-only view, valid until the list changes; hand it back through
// QSByteRangeListReleaseRanges. Null for no list.
const QSByteRange *QSByteRangeListGetRanges(QSByteRangeList list);
void QSByteRangeListReleaseRanges(const QSByteRange *ranges);
// False when there is no list or index is outside 0 .. count - 1.
QSBool QSByteRangeListGetRange(QSByteRangeList list, QSInt32 index, QSInt32 *start, QSInt32 *length);
// Zeroes every slot and sets the count to 0; the capacity stays.
void QSByteRangeListClear(QSByteRangeList list);

// Appends without looking at what is listed. Length 0 answers true; no
// list or a refused range answers false; out of memory raises QSErrNoMemory.
QSBool QSByteRangeListAppend(QSByteRangeList list, QSInt32 start, QSInt32 length);
// Appends each range under a handler frame; false when any append failed
// or raised.
QSBool QSByteRangeListAppendArray(QSByteRangeList list, const QSByteRange *ranges, QSInt32 count);
// Appends to target the parts of the range that reference does not cover
// (the two are often the same list). Never raises; false on error.
QSBool QSByteRangeListAdd(QSByteRangeList reference, QSByteRangeList target, QSInt32 start, QSInt32 length);
// Clears target, then adds each range of source by the rule of
// QSByteRangeListAdd. False at the first failure, when any list is
// missing, or when source is target (clearing would lose the source).
QSBool QSByteRangeListAddMissing(QSByteRangeList reference, QSByteRangeList source, QSByteRangeList target);
// Takes the range out of the list, keeping the listed bytes outside it.
// False when length is 0 (or the range is refused), else true.
QSBool QSByteRangeListSubtract(QSByteRangeList list, QSInt32 start, QSInt32 length);
// Removes the first range with exactly this start and length; true also
// when none matches; false for no list.
QSBool QSByteRangeListRemove(QSByteRangeList list, QSInt32 start, QSInt32 length);

#ifdef __cplusplus
}
#endif

#endif
