// The caches of the font server, each an aging table: loaded fonts,
// scaled-font instances, glyphs (with the scratch buffers of a glyph
// build) and decrypted charstrings; and the set-up that sizes them from a
// budget and hands a purge procedure to the program's allocator.
//
// Ownership: a cache holds one use of what it keeps. A purge takes away
// only that use; data that a user still holds is never freed under it.
#ifndef FS_CACHES_PRIV_H
#define FS_CACHES_PRIV_H
#include "fs_server.h"
#include "fs_cachetable_priv.h"
#include "parser/fs_fontdata_priv.h"
#include "fs_glyphmem_priv.h"

// Release-test record of the font and instance caches: respect = 0 lets
// entries go whatever their keep marks and glyphs (never their users).
struct FSRespect {
  QSInt32 respect;
};

// ---- Loaded fonts, by font key number ----
struct FSFontCacheEntry {
  void *link;
  QSUns32 owner;
  QSUns32 key;
  QSUns32 client;
  FSFontData *font;  // one use of it belongs to the entry
  QSInt32 keep;      // nonzero: only a purge that ignores keep marks removes it
};

QSInt32 FSFontCacheSetUp(QSInt32 maxEntries, QSInt32 purgeStep, QSInt32 depth);
// The entry (the key's entry unchanged when it is there), or null.
FSFontCacheEntry *FSFontCacheInsert(FSFontData *font, QSUns32 client, QSUns32 owner, QSUns32 key, QSInt32 keep);
FSFontData *FSFontCacheFind(QSUns32 key);
FSFontData *FSFontCacheFindByOwner(QSUns32 client, QSUns32 owner, QSUns32 *key);
void FSFontCacheRemove(QSUns32 key);
void FSFontCachePurge(QSInt32 respect);
// Purges ignoring keep marks and frees the pool and buckets when nothing
// is left.
void FSFontCacheShutdown();
void FSFontCacheBytes(QSInt32 *used, QSInt32 *possible);
FSCacheTable *FSFontCacheTable();
// A user's end of a use: the font is freed when that was its last use.
void FSFontDataDone(FSFontData *font);

// ---- Scaled-font instances ----
struct FSInstanceKey {
  QSFixed a, b, c, d;
  QSUns32 fontKey;
  QSUns32 word1, word2;
};

struct FSInstanceEntry;
typedef void (*FSMasterReleaseProc)(void *master, void *context);

struct FSInstanceEntry {
  void *link;
  FSInstanceEntry **descendants;  // descendantCount references
  void **masters;                 // masterCount master records (null ones are not released)
  FSMasterReleaseProc releaseMaster;
  FSInstanceKey key;
  void *context;
  QSUns16 useCount;
  QSUns16 referencedBy;
  QSUns16 glyphCount;
  QSUns16 descendantCount;
  QSUns16 masterCount;
  QSInt32 maxAdvanceX, maxAdvanceY;
  QSInt32 minLeft, maxRight, minBottom, maxTop;
  QSUns32 flags;
};
enum : QSUns32 { FSInstanceTracking = 1, FSInstanceDiscarded = 2 };
inline bool FSInstanceGone(const FSInstanceEntry *e) { return (e->flags & FSInstanceDiscarded) != 0; }

QSInt32 FSInstanceCacheSetUp(QSInt32 maxEntries, QSInt32 purgeStep, QSInt32 depth);
// The entry with one more use (the caller ends it with FSInstanceDone), or
// null when no entry can be had.
FSInstanceEntry *FSInstanceAcquire(QSInt32 masterCount, const QSFixed *matrix, QSUns32 fontKey, QSUns32 word1,
                                   QSUns32 word2, void *context);
void FSInstanceDone(FSInstanceEntry *e);
void FSInstanceCachePurge(QSInt32 respect);
void FSInstanceCacheShutdown();
void FSInstanceCacheClear();
void FSInstanceCacheBytes(QSInt32 *used, QSInt32 *possible);
FSCacheTable *FSInstanceCacheTable();
// Bounds of a glyph added to a tracking instance (16.16 advance and
// origin, bitmap size in pixels).
void FSInstanceTrackGlyph(FSInstanceEntry *e, QSFixed advX, QSFixed advY, QSInt32 w, QSInt32 h, QSFixed ox, QSFixed oy);
QSUns32 FSInstanceHash(const FSInstanceKey *k);

// ---- Glyphs ----
struct FSGlyphEntry {
  void *link;
  FSGlyphHandle *bitmap;  // owned by the entry
  QSFixed advanceX, advanceY;
  QSFixed originX, originY;
  QSInt32 second[4];
  FSInstanceEntry *instance;
  QSUns16 code, variant;
};

struct FSGlyphMetricsRec {
  QSFixed advanceX, advanceY, originX, originY;
};

QSInt32 FSGlyphCacheSetUp(QSInt32 maxEntries, QSInt32 purgePercent, QSInt32 depth);
FSGlyphEntry *FSGlyphCacheFind(FSInstanceEntry *instance, QSInt32 code, QSInt32 variant);
// Takes the bitmap handle when it answers an entry.
FSGlyphEntry *FSGlyphCacheAdd(FSInstanceEntry *instance, QSInt32 code, QSInt32 variant, FSGlyphHandle *bitmap,
                              const FSGlyphMetricsRec *metrics, const QSInt32 *second);
void FSGlyphCachePurgeAll();
// Removes up to count glyphs of discarded instances: the number removed.
QSInt32 FSGlyphCacheRemoveDiscarded(QSInt32 count);
void FSGlyphCacheRemoveCode(QSInt32 code);
void FSGlyphCacheShutdown();
void FSGlyphCacheClear();  // forgets the table (pool included) and registers the purge client
QSInt32 FSGlyphCachePurgeClient(QSInt32 averageRequest, QSInt32 wanted);
void FSGlyphCacheFigures(QSInt32 *entries, QSInt32 *capacity);
void FSGlyphCacheBytes(QSInt32 *used, QSInt32 *possible);
FSCacheTable *FSGlyphCacheTable();
// The bytes a purge aims at: max(wanted, average x percent % of entries).
QSInt32 FSPurgeTarget(QSInt32 wanted, QSInt32 average, QSInt32 percent, QSInt32 entries);

// Scratch bitmap of one glyph build.
struct FSGlyphBuffer {
  FSGlyphHandle *handle;
  void *data;
  QSInt32 size;
};
struct FSGlyphBuildResult {
  QSInt32 width, height;
  QSInt16 extra;
};
void FSGlyphBufferBegin(FSGlyphBuffer *buffer);
QSInt32 FSGlyphBufferGrow(FSGlyphBuffer *buffer, QSInt32 size);
// The cached glyph, or null. bitmap receives the trimmed handle when the
// cache did not take it (the caller frees it), else null.
FSGlyphEntry *FSGlyphBufferKeep(FSGlyphBuffer *buffer, FSInstanceEntry *instance, QSInt32 code, QSInt32 variant,
                                const FSGlyphMetricsRec *metrics, const FSGlyphBuildResult *result,
                                FSGlyphHandle **bitmap);
void FSGlyphBufferEnd(FSGlyphBuffer *buffer);

// ---- Charstrings ----
// 0 when set up or shut down; -1 when the budget cannot hold the table.
QSInt32 FSCharstringCacheSetUp(QSInt32 bytes);
void FSCharstringCachePurgeAll();
void FSCharstringCacheRemoveOwner(const void *owner);
void FSCharstringCacheBytes(QSInt32 *used, QSInt32 *possible);
FSCacheTable *FSCharstringCacheTable();
FSHeap *FSCharstringCacheHeap();

// ---- Set-up, budget and purge ----
QSInt32 FSCachesStart();  // 0, -2 when started, -3 when a cache could not be set up
void FSCachesStop();
bool FSCachesStarted();
QSInt32 FSGlyphMemoryStart(QSInt32 total);
QSInt32 FSGlyphMemorySetBudget(QSInt32 total);
// How a budget divides: the budget as clamped, glyph entries, instance
// entries and the instance cache's purge step.
struct FSBudgetSizes {
  QSInt32 total, glyphs, instances, instanceStep;
};
FSBudgetSizes FSBudgetSizesOf(QSInt32 total);
QSBool QSCALL FSMemPurgeProc(QSInt32 amount, void *clientData);
void FSCacheMemoryFigures(QSInt32 *used, QSInt32 *possible);
QSInt32 FSNextServerNumber();

// The purge percent of the glyph and charstring caches.
constexpr QSInt32 FSPurgePercent = 10;
#endif
