// Keyed record caches: two process-wide slots, each a small store of byte
// records found by a 16-bit key and optionally two byte strings inside the
// record, evicting the least recently used record when full. Fixed mode
// keeps equal-size records in slots; variable mode keeps records of any
// size in blocks of one data area.
#ifndef FS_KEYED_PRIV_H
#define FS_KEYED_PRIV_H
#include "qs_types.h"

constexpr QSInt32 FSKeyedSlots = 2;
constexpr QSInt32 FSKeyedMaxRecords = 8192;
constexpr QSInt32 FSKeyedMaxCapacity = 65280;

// Results are 0 for success and -1 for failure unless said otherwise.
QSInt32 FSKeyedCacheStart();  // 0, -2 when started, -3 when memory is short
void FSKeyedCacheStop();
QSInt32 FSKeyedCacheOpen(QSInt32 *slot, QSInt32 capacity, QSInt32 variable, QSInt32 recordSize, QSInt32 maximum,
                         QSInt32 key1Offset, QSInt32 key1Length, QSInt32 key2Offset, QSInt32 key2Length);
QSInt32 FSKeyedCacheClose(QSInt32 slot);
QSInt32 FSKeyedCacheReset(QSInt32 slot);
// stored receives the record's bytes in the cache (valid until the next
// add, reset or close of the slot).
QSInt32 FSKeyedCacheAdd(QSInt32 slot, const void *data, QSInt16 key, QSInt32 size, void **stored);
// s1 and s2 (null: not compared) must equal the record's key strings.
QSInt32 FSKeyedCacheFind(QSInt32 slot, QSInt16 key, const void *s1, const void *s2, void **stored);
QSInt32 FSKeyedCacheRemove(QSInt32 slot, QSInt16 key, const void *s1, const void *s2);

struct FSKeyedFigures {
  QSInt32 capacity, bytesUsed, recordSize, maximum, records, bucketCount, variable;
};
QSInt32 FSKeyedCacheFigures(QSInt32 slot, FSKeyedFigures *out);  // 0, or -1 for a slot not open
#endif
