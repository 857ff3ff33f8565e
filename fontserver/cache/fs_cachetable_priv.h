// The aging hash table under every cache of the font server: fixed-size
// entries from a block pool, buckets that are circular chains ordered by
// recency, and entries freed by an aging scan. The owner supplies hash,
// match, release test and flush; the table knows nothing of what an entry
// holds. An entry is any block whose first word is the chain link.
#ifndef FS_CACHETABLE_PRIV_H
#define FS_CACHETABLE_PRIV_H
#include <stdint.h>

#include "qs_containers.h"
#include "qs_types.h"

struct FSCacheBucket {
  void *head;  // first entry; an empty bucket points to itself
  uint8_t count;
  uint8_t protectedCount;  // entries at the front used or added since the last scan
};

struct FSCacheTable {
  QSUns32 (*hash)(const void *key);
  QSInt32 (*match)(const void *entry, const void *key);
  // Nonzero keeps the entry; 0 when it has released what the entry owns.
  QSInt32 (*release)(void *entry, void *user);
  void (*flush)(void *user);
  QSPool pool;
  // From here on FSCacheEmpty clears.
  void *deferred;  // entries freed while a flush procedure is set
  FSCacheBucket *first;
  FSCacheBucket *last;
  FSCacheBucket *cursor;
  QSInt32 bucketCount;
  QSInt32 maxEntries;
  QSInt32 entryCount;
  QSInt32 peak;
  QSInt32 purgeStep;
  QSInt32 depth;
  QSInt32 entrySize;
};

// A chain never holds more than this many entries.
constexpr QSInt32 FSCacheChainMax = 254;

// Error numbers of FSCacheInit.
enum { FSCacheErrRemain = 1, FSCacheErrArgs = 4, FSCacheErrBuckets = 5, FSCacheErrPool = 6 };

QSInt32 FSCacheInit(FSCacheTable *t, QSInt32 entrySize, QSInt32 maxEntries, QSInt32 purgeStep, QSInt32 depth);
QSInt32 FSCacheEmpty(FSCacheTable *t);  // 0, or 1 when entries that refuse release remain
QSInt32 FSCacheSetLimits(FSCacheTable *t, QSInt32 maxEntries, QSInt32 depth);
void FSCacheSetPurgeStep(FSCacheTable *t, QSInt32 purgeStep);
void FSCacheDestroyPool(FSCacheTable *t);  // after FSCacheEmpty answered 0
bool FSCacheTableHolds(const FSCacheTable *t);
bool FSCacheTableReady(const FSCacheTable *t);

// Entry or null; bucket receives the key's bucket.
void *FSCacheLookup(FSCacheTable *t, const void *key, FSCacheBucket **bucket);
// A block of the entry size or null; the caller fills it and links it
// with FSCacheLink.
void *FSCacheNewEntry(FSCacheTable *t, void *user, QSInt32 force);
// A block from the pool without aging (entry count and peak raised), or
// null when the pool is exhausted.
void *FSCacheTakeEntry(FSCacheTable *t);
// Links an entry at the head of its bucket. A full chain first tries to
// let its oldest entries go; 0 when it is still full (the entry is then
// not linked and the caller discards it).
QSInt32 FSCacheLink(FSCacheTable *t, FSCacheBucket *bucket, void *entry, void *user);
void FSCacheDiscardEntry(FSCacheTable *t, void *entry, void *user);
// Gives back an entry that was never linked, without its release test.
void FSCacheReturnEntry(FSCacheTable *t, void *entry);

// proc(bucket, isProtected, link, user): 0 next entry; 2 the procedure
// unlinked the entry itself (the walk stays on the link); else stops the
// walk with that value.
typedef QSInt32 (*FSCacheVisitProc)(FSCacheBucket *bucket, bool isProtected, void **link, void *user);
QSInt32 FSCacheForAll(FSCacheTable *t, FSCacheVisitProc proc, void *user);
// Unlinks the entry *link points at and frees it (deferred while a flush
// procedure is set); for visit procedures that answer 2.
void FSCacheUnlinkAt(FSCacheTable *t, FSCacheBucket *bucket, void **link);

QSInt32 FSCacheAgePass(FSCacheTable *t, QSInt32 want, void *user);
// An aging scan that stops when *remaining (bytes, counted down by the
// release test) reaches 0, after at most two full circles. Number freed.
QSInt32 FSCacheAgeBytes(FSCacheTable *t, const QSInt32 *remaining, void *user);
QSInt32 FSCachePurgeOldest(FSCacheTable *t, QSInt32 want, void *user);
// Calls flush when set, then returns the deferred entries to the pool.
void FSCacheFlush(FSCacheTable *t, void *user);

// What the owners share. FSCacheReleaseAll lets every entry go that its
// release test lets go (then flushes when any went): the number that went.
QSInt32 FSCacheReleaseAll(FSCacheTable *t, void *user);
// FSCacheReleaseAll, then the buckets and the pool go when nothing is left.
void FSCacheShutdown(FSCacheTable *t, void *user);
void FSCacheFigures(const FSCacheTable *t, QSInt32 *entries, QSInt32 *capacity);  // capacity: max(maximum, peak)
// Set-up of an owner's table (its procedures stored): depth above
// depthLimit gives FSCacheErrArgs; the purge step is at least the depth
// and the maximum at least the step. A table that holds entries is purged
// with respect first and only re-limited when entries remain.
QSInt32 FSCacheOwnerSetUp(FSCacheTable *t, QSInt32 entrySize, QSInt32 maxEntries, QSInt32 purgeStep, QSInt32 depth,
                          QSInt32 depthLimit);

// The bucket prime for a chain length: the first of the table not below
// ceil(n / per), the largest when none is.
QSInt32 FSCachePrime(QSInt32 n, QSInt32 per);
#endif
