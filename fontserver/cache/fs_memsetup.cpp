// Start and stop of the font server's caches, the division of a memory
// budget between them, and the purge procedure the program's allocator
// runs when it is short.
#include "fs_caches_priv.h"

#include <cstdint>

#include "qs_mem.h"

namespace {

// Holds the settings the caches start from, starts and stops those caches, and splits one byte
// budget between lookup tables and glyph bitmaps. FSSetGlyphSink has to come before FSCachesStart,
// which reads the stored settings to decide what to set up. Once started, the purge procedure
// walks the heaps and asks them for pages when the allocator calls it.
FSMemSettings gSettings{};
bool gStarted = false;
QSInt32 gServerNumber = 0;

constexpr QSInt32 kBudgetMin = 1000, kBudgetMax = 100000000;
constexpr QSInt32 kBitmapBytesPerGlyph = 35;
constexpr QSInt32 kPurgePriority = 1000;
constexpr QSInt32 kHardPurgeBytes = 15360;

}  // namespace

// Returns 1 for success and 0 for null. The copy is shallow, so the sink it points to must outlive
// its use.
QSInt32 FSSetGlyphSink(const FSMemSettings *settings) {
  if (!settings) return 0;
  gSettings = *settings;
  return 1;
}

const FSMemSettings *FSGetMemSettings() { return &gSettings; }

bool FSCachesStarted() { return gStarted; }

QSInt32 FSCachesStart() {
  if (gStarted) return -2;
  // Set before the set-ups, so after a -3 FSCachesStop still tears down what was made, and another
  // start gives -2 until then.
  gStarted = true;
  if (FSFontCacheSetUp(10, 10, 3) != 0) return -3;
  if (gSettings.charstringBytes > 0 && FSCharstringCacheSetUp(gSettings.charstringBytes) != 0) return -3;
  if (gSettings.scratchSize != 0 && FSGlyphMemoryStart(gSettings.glyphBytes) != 0) return -3;
  if (QSTry([] { QSMemRegisterPurgeProc(FSMemPurgeProc, nullptr, kPurgePriority); }) != 0) return -3;
  return 0;
}

void FSCachesStop() {
  if (!gStarted) return;
  QSMemUnregisterPurgeProc(FSMemPurgeProc, nullptr);
  FSFontCacheShutdown();
  FSCharstringCacheSetUp(0);
  FSGlyphCacheShutdown();
  FSInstanceCacheShutdown();
  FSGlyphMemSetUp(0, 0);
  gStarted = false;
}

QSInt32 FSGlyphMemoryStart(QSInt32 total) {
  FSGlyphCacheClear();
  FSInstanceCacheClear();
  return FSGlyphMemorySetBudget(total);
}

// A total of 1000000 gives 9592 glyphs, 599 instances and a step of 59.
FSBudgetSizes FSBudgetSizesOf(QSInt32 total) {
  if (total < kBudgetMin) total = kBudgetMin;
  if (total > kBudgetMax) total = kBudgetMax;
  // Per glyph: 35 bitmap bytes, 64 of entry and handle, 84 / 16 of instance.
  QSInt32 n = (QSInt32)((int64_t)total * 4 / 417);
  if (n < 2) n = 2;
  if (n > 65535) n = 65535;
  return FSBudgetSizes{total, n, n / 16, n / 16 / 10};
}

QSInt32 FSGlyphMemorySetBudget(QSInt32 budget) {
  FSBudgetSizes z = FSBudgetSizesOf(budget);
  QSInt32 total = z.total;
  if (FSGlyphCacheSetUp(z.glyphs, FSPurgePercent, 3) != 0) return -1;
  if (FSInstanceCacheSetUp(z.instances, z.instanceStep, 7) != 0) return -1;
  QSInt32 gUsed = 0, gPossible = 0, iUsed = 0, iPossible = 0;
  FSGlyphCacheBytes(&gUsed, &gPossible);
  FSInstanceCacheBytes(&iUsed, &iPossible);
  int64_t tables = (int64_t)gPossible + iPossible;
  // Tables may claim half the budget, or what they already use if that is more. With a total of
  // 1000000, 700000 possible and 200000 used, tables count as 500000 and the rest allows 14285
  // handles.
  if (tables > total / 2) {
    int64_t used = (int64_t)gUsed + iUsed;
    // Tables that already use the whole budget leave no room for bitmaps.
    if (used > total) return -1;
    tables = used > total / 2 ? used : total / 2;
  }
  int64_t rest = total - tables;
  if (rest < 0) rest = 0;
  QSInt32 entries = 0, capacity = 0;
  FSGlyphCacheFigures(&entries, &capacity);
  int64_t handles = rest / kBitmapBytesPerGlyph;
  if (handles < capacity) handles = capacity;
  if (handles > 65535) handles = 65535;
  return FSGlyphMemSetUp((QSInt32)rest, (QSInt32)handles);
}

QSBool QSCALL FSMemPurgeProc(QSInt32 amount, void *) {
  QSInt32 level = FSHeapPurge;
  // A request of zero or less selects the hard level and a fixed amount.
  if (amount <= 0) {
    level = FSHeapPurgeHard;
    amount = kHardPurgeBytes;
  }
  int64_t freed = 0;
  for (FSHeap *h = FSHeapFirst(); h; h = FSHeapNext(h)) {
    // Heaps are asked in whole pages but answer in bytes; a remainder below one page ends the
    // walk.
    int64_t pages = (amount - freed) / FSHeapPage;
    if (pages <= 0) break;
    FSHeapMessage(h, FSHeapBegin, 0, nullptr);
    QSInt32 got = FSHeapMessage(h, level, (QSInt32)pages, nullptr);
    FSHeapMessage(h, FSHeapEnd, 0, nullptr);
    if (got > 0) freed += got;
    if (freed > amount) break;
  }
  return freed > 0 ? 1 : 0;
}

void FSCacheMemoryFigures(QSInt32 *used, QSInt32 *possible) {
  QSInt32 u[5] = {}, p[5] = {};
  FSFontCacheBytes(&u[0], &p[0]);
  FSCharstringCacheBytes(&u[1], &p[1]);
  FSGlyphCacheBytes(&u[2], &p[2]);
  FSInstanceCacheBytes(&u[3], &p[3]);
  FSGlyphMemFigures(&u[4], &p[4]);
  // Summed in 64 bits and capped, so large figures cannot wrap. Either result pointer may be null.
  int64_t su = 0, sp = 0;
  for (int i = 0; i < 5; ++i) {
    su += u[i];
    sp += p[i];
  }
  if (used) *used = su > 0x7FFFFFFF ? 0x7FFFFFFF : (QSInt32)su;
  if (possible) *possible = sp > 0x7FFFFFFF ? 0x7FFFFFFF : (QSInt32)sp;
}

// The first number is 1, and stopping the caches does not restart the count.
QSInt32 FSNextServerNumber() { return ++gServerNumber; }
