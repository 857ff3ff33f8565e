// The page-bitmap cache: pages drawn at a scale kept as bitmaps in a
// least-recently-used list under a byte budget, drawn ahead in idle steps
// and painted back at the page's place.
#include "pd_page_cache.h"

#include "page_cache_priv.h"
#include "pd_misc.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qs_time.h"

namespace {

// What an entry costs the budget besides its bitmap (its size on the
// 32-bit platform, so that budgets mean the same everywhere).
constexpr int64_t kEntryCost = 44;

// One page the cache knows. Find goes by doc and page alone and its callers compare the scale, so
// a page is kept at one scale at a time.
struct Entry {
  Entry *next;
  PDDoc doc;
  QSInt32 page;
  QSFixed scale;
  DevRecord *bitmap;  // null: the page is only remembered as done
  void *handle;
  // Bytes counted in the cache's total for the bitmap; Remove subtracts the same figure.
  int64_t size;
  QSUns32 stamp;
  QSUns32 renderTime;
  // While above 0 the entry cannot be evicted, and Remove only sets the remove mark, which Unlock
  // acts on later.
  QSInt32 lock;
  QSInt16 remove;
};

// A page to draw ahead; page -1 means there is none.
struct Target {
  PDDoc doc = nullptr;
  QSInt32 page = -1;
  QSFixed scale = 0;
};

struct Cache {
  bool installed = false;
  QSInt32 budget = 0;
  GPortAllocator alloc{};
  PDPageCacheBusyProc busy = nullptr;
  PDPageCacheNoticeProc notice = nullptr;
  PDPageCacheDrawProc draw = nullptr;
  PDPageCacheCreateProc create = nullptr;
  PDPageCacheFreeProc free = nullptr;
  PDPageCacheValidateProc validate = nullptr;
  PDPageCacheReleaseProc release = nullptr;
  void *client = nullptr;

  Entry *head = nullptr;
  // Bitmap sizes plus kEntryCost for each entry, compared with the budget in BitmapAlloc.
  int64_t total = 0;
  QSUns32 counter = 0;
  QSFixed maxScale = 0x20000;
  QSUns32 minRenderTime = 12;
  Target primary, secondary;
  // Ticks the primary page is expected to take. Below minRenderTime the page is not worth a
  // bitmap.
  QSUns32 estimated = 0;
  // Zero stops prerendering. The value is also passed to the create procedure, so bitmaps belong
  // to the value they were made under.
  QSInt32 armed = 0;
  bool suspended = false;
  bool drawing = false;
  // Set while the secondary target is drawn; eviction then stops at one entry.
  bool secondaryPhase = false;
  PDPage prerendering = nullptr;
};

Cache gCache;

void *QSCALL BitmapAlloc(size_t size, void *data);
void QSCALL BitmapFree(void *block, void *data);
// Handed to the create and free procedures in place of the client's allocator, so that making a
// bitmap can push old pages out.
const GPortAllocator kBitmapAlloc = {BitmapAlloc, BitmapFree, nullptr};

QSInt32 EntryCount() {
  QSInt32 n = 0;
  for (Entry *e = gCache.head; e; e = e->next) ++n;
  return n;
}

// Finds the page's entry and makes it the most recently used.
Entry *Find(PDDoc doc, QSInt32 page) {
  if (!doc || page < 0) return nullptr;
  for (Entry *e = gCache.head; e; e = e->next)
    if (e->doc == doc && e->page == page) {
      // Every lookup counts as a use, even the ones in NeedsWork, so asking whether there is work
      // keeps the targets' entries young.
      e->stamp = gCache.counter++;
      return e;
    }
  return nullptr;
}

void Unlink(Entry *entry) {
  for (Entry **at = &gCache.head; *at; at = &(*at)->next)
    if (*at == entry) {
      *at = entry->next;
      return;
    }
}

// Frees the record alone, whatever its lock; a bitmap must already be gone or never have been
// attached.
void FreeEntry(Entry *entry) {
  Unlink(entry);
  gCache.alloc.free(entry, gCache.alloc.data);
  gCache.total -= kEntryCost;
}

// Drops the entry and its bitmap; a locked entry goes when it is unlocked.
void Remove(Entry *entry) {
  if (entry->lock > 0) {
    entry->remove = 1;
    return;
  }
  if (entry->bitmap) {
    DevRecord *bitmap = entry->bitmap;
    // Cleared before the free procedure runs, so that the entry no longer offers a bitmap that is
    // being taken down.
    entry->bitmap = nullptr;
    QSBoundaryIgnore(
        [&] { gCache.free(gCache.client, nullptr, bitmap, entry->handle, nullptr, nullptr, &kBitmapAlloc); });
    gCache.total -= entry->size;
  }
  FreeEntry(entry);
}

// Only the last unlock calls release and carries out a removal that was put off. With two locks
// held, the first call just lowers the count to 1.
void Unlock(Entry *entry) {
  if (--entry->lock > 0) return;
  entry->lock = 0;
  if (entry->bitmap && gCache.release)
    QSBoundaryIgnore([&] { gCache.release(gCache.client, entry->bitmap, entry->handle); });
  if (entry->remove) Remove(entry);
}

void RemoveUnlocked() {
  for (Entry *e = gCache.head, *next; e; e = next) {
    // The next pointer is read first because Remove may free the entry.
    next = e->next;
    if (e->lock <= 0) Remove(e);
  }
}

// Locked entries are passed over. Among equal stamps the one further down the list wins, which is
// the older, as new entries go in front.
Entry *LeastRecentlyUsed() {
  Entry *best = nullptr;
  for (Entry *e = gCache.head; e; e = e->next)
    if (e->lock <= 0 && (!best || e->stamp <= best->stamp)) best = e;
  return best;
}

// A new entry at the front of the list, or null when memory is short.
Entry *NewEntry(QSInt32 lock) {
  auto *e =
      static_cast<Entry *>(gCache.alloc.allocate ? gCache.alloc.allocate(sizeof(Entry), gCache.alloc.data) : nullptr);
  if (!e) return nullptr;
  *e = Entry{};
  // Page -1 and a null doc hide the entry from Find until it is filled in.
  e->page = -1;
  e->lock = lock;
  e->next = gCache.head;
  gCache.head = e;
  gCache.total += kEntryCost;
  return e;
}

// A budget of 0 turns prerendering off, while a negative one means no limit. The client must also
// have armed the cache and set a primary target, and the cache must not be suspended.
bool CanPrerender() {
  return gCache.budget != 0 && gCache.draw && gCache.primary.doc && gCache.primary.page >= 0 && gCache.armed &&
         !gCache.suspended;
}

// Work is needed while the primary page or an existing secondary target has
// no entry.
bool NeedsWork() {
  if (!Find(gCache.primary.doc, gCache.primary.page)) return true;
  return gCache.secondary.page >= 0 && !Find(gCache.secondary.doc, gCache.secondary.page);
}

// Usable when in use or when the platform says it is still good.
bool Usable(Entry *e) {
  // The client is asked only when nobody holds the entry. This mirrors Unlock, which calls release
  // only when the last lock goes.
  if (e->lock > 0) return true;
  bool ok = false;
  if (!gCache.validate) return true;
  QSBoundaryIgnore([&] { ok = gCache.validate(gCache.client, e->bitmap, e->handle) != 0; });
  return ok;
}

// The entry of the page at that scale with a usable bitmap; one at another
// scale is dropped.
Entry *FindDrawable(PDDoc doc, QSInt32 page, QSFixed scale) {
  Entry *e = Find(doc, page);
  if (!e) return nullptr;
  if (e->scale != scale) {
    Remove(e);
    return nullptr;
  }
  // An entry without a bitmap says the page needs no prerendering, but there is nothing to paint
  // from it.
  if (!e->bitmap || !Usable(e)) return nullptr;
  return e;
}

void *QSCALL BitmapAlloc(size_t size, void *) {
  auto take = [&]() -> void * { return gCache.alloc.allocate(size, gCache.alloc.data); };
  if (gCache.budget < 0) return take();
  // The request is not added to the total here; DrawTarget counts a bitmap once it is stored.
  const auto fits = [&] { return gCache.total + static_cast<int64_t>(size) <= gCache.budget; };
  if (!fits()) {
    // PDPageCachePrerender has just looked up the primary page, so its entry is the youngest and
    // the last to be left. Refusing here keeps it from being given up for the secondary page.
    if (gCache.secondaryPhase && EntryCount() <= 1) return nullptr;
    // Evicts from the oldest on until the request fits. With a budget of 1000000 and a total of
    // 900000, a request for 200000 removes entries until the total is at most 800000.
    while (!fits()) {
      if (gCache.secondaryPhase && EntryCount() <= 1) break;
      Entry *lru = LeastRecentlyUsed();
      if (!lru) break;
      Remove(lru);
    }
    if (!fits()) return nullptr;
  }
  return take();
}

void QSCALL BitmapFree(void *block, void *) {
  if (block) gCache.alloc.free(block, gCache.alloc.data);
}

int64_t BitmapBytes(const DevRecord *device) {
  const DevFrame *f = device ? device->frame : nullptr;
  if (!f) return 0;
  const int64_t width = f->right - f->left, height = f->bottom - f->top;
  // The same padding to 32-bit words as in PageBitmapPortCreate, so the budget is charged with the
  // pixel bytes really allocated.
  return ((f->depth * width + 31) >> 5) * 4 * height;
}

// Whole pixels of a length in points at the scale, rounded.
QSInt32 Scaled(QSFixed points, QSFixed scale) {
  // The product is taken in 64 bits and stays 16.16 fixed; adding one half then rounds it. 50.5
  // points at scale 1.5 give 75.75, which becomes 76.
  const int64_t v = (static_cast<int64_t>(points) * scale) >> 16;
  return static_cast<QSInt32>((v + 0x8000) >> 16);
}

// What one prerender step drew, for the clean-up after it.
struct Step {
  PDPage page = nullptr;
  GPort *port = nullptr;
  DevRecord *device = nullptr;
  void *handle = nullptr;
  Entry *pending = nullptr;
  PDPageCacheStopRec stop{};
  bool stored = false;
};

// Draws the target into a new bitmap and stores it as an entry. Everything obtained is put in the
// step at once, so that PDPageCachePrerender can clean up after an error or a stop at any point.
void DrawTarget(const Target &target, Step &s) {
  s.page = PDDocAcquirePage(target.doc, target.page);
  gCache.prerendering = s.page;
  const QSUns32 t0 = QSGetTicks();
  QSFixed w = 0, h = 0;
  PDPageGetSize(s.page, &w, &h);
  const QSFixed scale = target.scale;
  const QSInt32 width = Scaled(w, scale), height = Scaled(h, scale);
  QSFixedMatrix m;
  PDPageGetFlippedMatrix(s.page, &m);
  // The translation is scaled along with the other four values, so the page still lands at the
  // bitmap's origin.
  for (QSFixed *v : {&m.a, &m.b, &m.c, &m.d, &m.h, &m.v}) *v = QSFixedMultiply(*v, scale);
  s.port = gCache.create(gCache.client, gCache.armed, 0, 0, width, height, &s.device, &s.handle, &kBitmapAlloc);
  if (!s.port) QSRaiseNoReturn(QSErrNoMemory);
  // Made with a lock, so that evictions caused by the drawing cannot take it.
  s.pending = NewEntry(1);
  if (!s.pending) QSRaiseNoReturn(QSErrNoMemory);
  GPortConcatMatrix(s.port, &m, 0);
  bool drawn = false;
  if (!GPortCheckError(s.port)) {
    drawn = gCache.draw(gCache.client, s.page, s.port, s.device, s.handle, scale, PDPageCacheStopProc, &s.stop) != 0;
    if (GPortCheckError(s.port)) drawn = false;
  }
  // The entry stays in s.pending, and the caller frees it together with the bitmap.
  if (s.stop.stopped || !drawn) return;
  const QSUns32 elapsed = QSGetTicks() - t0;
  Entry *e = s.pending;
  s.pending = nullptr;
  s.stored = true;
  e->doc = target.doc;
  e->page = target.page;
  e->scale = scale;
  e->stamp = gCache.counter++;
  --e->lock;
  // A secondary page drawn in, say, 7 ticks against a minimum of 12 is noted as done without a
  // bitmap, since drawing it again is cheap. The primary page was judged by its estimate before
  // drawing.
  const bool fast = gCache.secondaryPhase && elapsed < gCache.minRenderTime;
  const bool failedOrEmpty = (PDPageGetFlags(s.page) & (PDPageBadBox | PDPageNoContents)) != 0;
  if (!fast && !failedOrEmpty) {
    e->bitmap = s.device;
    e->handle = s.handle;
    e->size = BitmapBytes(s.device);
    e->renderTime = elapsed;
    gCache.total += e->size;
    // The bitmap now belongs to the entry; with the device null, the clean-up frees only the port.
    s.device = nullptr;
    s.handle = nullptr;
    if (gCache.release) gCache.release(gCache.client, e->bitmap, e->handle);
  }
  if (e->lock <= 0 && e->remove) Remove(e);
}

}  // namespace

// Passes the question on to the client's procedure and notes a yes, so that a stopped drawing can
// be told from a failed one. Without a procedure nothing is stopped.
QSBool QSCALL PDPageCacheStopProc(void *stopRecord) {
  auto *s = static_cast<PDPageCacheStopRec *>(stopRecord);
  if (!s->proc || !s->proc(s->data)) return 0;
  s->stopped = true;
  return 1;
}

// Puts the frame's top left pixel at x, y in device space, whatever matrix the port has. The
// frame's own left and top serve only to find its size, so a frame with moved bounds is not
// shifted twice.
void PDBlitFrame(GPort *port, const DevFrame *f, QSFixed x, QSFixed y) {
  GPortImage image{};
  image.x1 = static_cast<QSInt16>(f->right - f->left), image.y1 = static_cast<QSInt16>(f->bottom - f->top);
  image.samples = f->base;
  image.rowBytes = f->rowBytes;
  image.colorKind = f->colourKind;
  image.formatFlags = f->formatFlags;
  image.bitsPerPixel = f->depth;
  image.decode = f->decode;
  image.paletteCount = f->paletteCount;
  image.palette = f->palette;
  static const GPortMatrix kIdentity = {QSFixedOne, 0, 0, QSFixedOne, 0, 0};
  GPortGSave(port);
  GPortSetMatrix(port, &kIdentity, 0);
  GPortTranslate(port, x, y);
  GPortDrawImage(port, &image, &kIdentity, 0);
  GPortGRestore(port);
}

PDPageCacheBitmapProcs PDPageCacheGetBitmapProcs() {
  // Create is offered only while the cache is installed, but free stays after PDPageCacheEnd, so a
  // bitmap made earlier can still be given back.
  return {gCache.installed ? gCache.create : nullptr, gCache.free, gCache.client};
}

extern "C" void PDPageCacheInit(QSInt32 budget, const GPortAllocator *alloc, PDPageCacheBusyProc busy,
                                PDPageCacheNoticeProc notice, PDPageCacheDrawProc draw, PDPageCacheCreateProc create,
                                PDPageCacheFreeProc free, PDPageCacheValidateProc validate,
                                PDPageCacheReleaseProc release, void *clientData) {
  // The old entries must go through the procedures that made them, before the assignment below
  // forgets both.
  if (gCache.installed) PDPageCacheEnd();
  gCache = Cache{};
  gCache.budget = budget;
  gCache.alloc = *alloc;
  gCache.busy = busy;
  gCache.notice = notice;
  gCache.draw = draw;
  gCache.create = create;
  gCache.free = free;
  gCache.validate = validate;
  gCache.release = release;
  gCache.client = clientData;
  gCache.minRenderTime = 12;
  QSNotifierRegister(QSNotifPDDocAfterPagesChange, nullptr, reinterpret_cast<void *>(&PDPageCacheForgetDoc), nullptr);
  QSMemRegisterPurgeProc(PDPageCachePurge, nullptr, 300);
  gCache.installed = true;
}

extern "C" void PDPageCacheSetMaxScale(QSFixed scale) { gCache.maxScale = scale; }

extern "C" void PDPageCacheSetMinRenderTime(QSUns32 ticks) {
  if (ticks == gCache.minRenderTime) return;
  gCache.minRenderTime = ticks;
  // Which pages got a bitmap was decided by the old limit, so the entries are dropped. Clearing
  // armed stops prerendering until PDPageCacheArm is called again.
  RemoveUnlocked();
  gCache.armed = 0;
}

// Unlike PDPageCacheEmpty this also suspends the cache, so both PDPageCacheResume and
// PDPageCacheArm are needed before pages are drawn ahead again.
extern "C" void PDPageCacheFlushAll(void) {
  RemoveUnlocked();
  gCache.armed = 0;
  gCache.suspended = true;
}

extern "C" void PDPageCacheResume(void) { gCache.suspended = false; }
extern "C" QSBool PDPageCacheIsSuspended(void) { return gCache.suspended ? 1 : 0; }

extern "C" void PDPageCacheEmpty(void) {
  RemoveUnlocked();
  gCache.armed = 0;
}

extern "C" QSBool PDPageCacheIsBlocked(void) { return 0; }

extern "C" void PDPageCacheSetTargets(PDDoc doc1, QSInt32 page1, QSFixed scale1, PDDoc doc2, QSInt32 page2,
                                      QSFixed scale2, QSUns32 estimatedTicks) {
  // Without a primary page the call changes nothing and the earlier targets stay.
  if (page1 < 0) return;
  gCache.primary = {doc1, page1, scale1};
  gCache.secondary = page2 < 0 ? Target{} : Target{doc2, page2, scale2};
  if (Entry *e = Find(doc2, page2); e && e->scale != scale2) Remove(e);
  Entry *e = Find(doc1, page1);
  if (e && e->scale != scale1) {
    Remove(e);
    e = nullptr;
  }
  gCache.estimated = estimatedTicks;
  // A time measured earlier outweighs a lower guess: with an estimate of 5, a measured 40 and a
  // minimum of 12, the page counts as slow and keeps its bitmap.
  if (e && !e->remove && e->renderTime > estimatedTicks) gCache.estimated = e->renderTime;
}

extern "C" void PDPageCacheArm(QSInt32 value) {
  if (value != gCache.armed) RemoveUnlocked();
  gCache.armed = value;
}

extern "C" QSBool PDPageCacheLookup(PDDoc doc, QSInt32 page, QSFixed scale) {
  Entry *e = FindDrawable(doc, page, scale);
  if (!e) return 0;
  // The lock is taken and dropped so that Unlock calls release to match the validate call in
  // FindDrawable.
  ++e->lock;
  Unlock(e);
  return 1;
}

extern "C" QSBool PDPageCacheDrawPage(GPort *port, PDDoc doc, QSInt32 pageNum, QSFixed scale) {
  // While a page is being drawn ahead the entries are changing, so the caller has to draw the page
  // itself.
  if (gCache.drawing || gCache.suspended) return 0;
  Entry *entry = nullptr;
  PDPage page = nullptr;
  bool painted = false;
  const QSErrorCode err = QSTry([&] {
    entry = FindDrawable(doc, pageNum, scale);
    if (!entry) return;
    // Held until the blit is over, because acquiring the page may need memory and a purge must not
    // take this bitmap.
    ++entry->lock;
    GPortMatrix pm{};
    const bool fixedForm = GPortGetMatrix(port, &pm, nullptr) == 1;
    page = PDDocAcquirePage(doc, pageNum);
    painted = true;
    if (!fixedForm) return;
    QSFixed w = 0, h = 0;
    PDPageGetSize(page, &w, &h);
    QSFixedRect crop;
    PDPageGetCropBox(page, &crop);
    const QSFixed s = scale, L = crop.left, B = crop.bottom;
    const QSFixed ws = QSFixedMultiply(w, s), hs = QSFixedMultiply(h, s), ls = QSFixedMultiply(L, s),
                  bs = QSFixedMultiply(B, s);
    QSFixed x = 0, y = 0;
    switch (PDPageGetRotate(page)) {
      // Works back from where the page's origin lands to the bitmap's top left corner. With a
      // height of 792, scale 1.5, crop left 20 and bottom 10, and a translation of 100, 1300, x is
      // 100 + 30 = 130 and y is 1300 - 1188 - 15 = 97.
      case 0: x = pm.tx + ls, y = pm.ty - hs - bs; break;
      case 90: x = pm.tx + bs, y = pm.ty + ls; break;
      case 180: x = pm.tx - ws - ls, y = pm.ty + bs; break;
      case 270: x = pm.tx - ws - bs, y = pm.ty - hs - ls; break;
      default: painted = false; return;  // other angles are drawn directly
    }
    PDBlitFrame(port, entry->bitmap->frame, x, y);
  });
  if (entry) Unlock(entry);
  if (page) QSTryIgnore([&] { PDPageRelease(page); });
  return !err && painted ? 1 : 0;
}

extern "C" void PDPageCacheFlushDoc(PDDoc doc) {
  if (!doc) return;
  for (Entry *e = gCache.head, *next; e; e = next) {
    next = e->next;
    if (e->doc != doc) continue;
    for (Target *t : {&gCache.primary, &gCache.secondary})
      if (t->doc == doc && t->page == e->page) *t = Target{};
    Remove(e);
  }
  // Covers a primary page that had no entry for the loop to meet. Without a primary document
  // CanPrerender fails, so nothing is drawn ahead until new targets are set.
  if (gCache.primary.doc == doc) gCache.primary.doc = nullptr;
}

extern "C" void QSCALL PDPageCacheForgetDoc(void *doc, QSInt32, QSInt32, QSInt32, QSErrorCode, void *) {
  PDPageCacheFlushDoc(static_cast<PDDoc>(doc));
}

// Does one idle step: draws the primary page if it still needs a bitmap, otherwise the secondary.
// Returns 1 only when the stop procedure ended the drawing; 0 covers success, failure and nothing
// to do.
extern "C" QSBool PDPageCachePrerender(PDContentQueryProc stop, void *stopData) {
  if (!CanPrerender() || !NeedsWork()) return 0;
  bool busy = false;
  if (gCache.busy) QSBoundaryIgnore([&] { busy = gCache.busy() != 0; });
  if (busy) return 0;

  Target target = gCache.primary;
  Entry *primary = Find(target.doc, target.page);
  if (gCache.estimated < gCache.minRenderTime) {
    if (!primary) {
      // A fast page counts as cached without a bitmap.
      primary = NewEntry(0);
      if (!primary) return 0;
      primary->doc = target.doc, primary->page = target.page, primary->scale = target.scale;
      primary->stamp = gCache.counter++;
    }
  } else if (primary && !primary->bitmap) {
    // The page was noted as done without a bitmap but is now expected to be slow, so the note is
    // dropped and the page drawn.
    Remove(primary);
    primary = Find(target.doc, target.page);  // still there when locked
  }
  // The primary page is settled, so this step can go to the secondary one, unless there is none or
  // it has an entry too.
  if (primary) {
    if (gCache.secondary.page < 0 || Find(gCache.secondary.doc, gCache.secondary.page)) return 0;
    target = gCache.secondary;
    gCache.secondaryPhase = true;
  }
  if (target.scale > gCache.maxScale) {
    // Undone here because the early return skips the reset at the end.
    gCache.secondaryPhase = false;
    return 0;
  }

  gCache.drawing = true;
  if (gCache.notice) QSBoundaryIgnore([] { gCache.notice(1); });
  Step s;
  s.stop.proc = stop;
  s.stop.data = stopData;
  const QSErrorCode err = QSBoundary([&] { DrawTarget(target, s); });
  if (err && QSErrorSystemOf(err) == 7) QSTryIgnore([&] { PDDocRecordError(target.doc, err, nullptr); });
  if (gCache.notice) QSBoundaryIgnore([] { gCache.notice(0); });
  gCache.prerendering = nullptr;
  if (s.page) QSTryIgnore([&] { PDPageRelease(s.page); });
  if (s.port)
    QSBoundaryIgnore([&] { gCache.free(gCache.client, s.port, s.device, s.handle, nullptr, nullptr, &kBitmapAlloc); });
  if (!s.port && !s.stop.stopped && gCache.armed && !s.stored) {
    // Nothing can be drawn into the cache until new targets come.
    const QSInt32 n = EntryCount();
    // No bitmap could be made although there was nothing left to evict, so the same try would fail
    // at every idle step. Dropping the primary document makes PDPageCacheHasWork answer no.
    if (n == 0 || (n == 1 && gCache.secondaryPhase)) gCache.primary.doc = nullptr;
  }
  // Still locked and without a bitmap: Remove would only mark it, so the record is freed directly.
  if (s.pending) FreeEntry(s.pending);
  gCache.drawing = false;
  gCache.secondaryPhase = false;
  return s.stop.stopped ? 1 : 0;
}

extern "C" QSBool PDPageCacheHasWork(void) { return CanPrerender() && NeedsWork() ? 1 : 0; }

extern "C" QSBool PDPageCacheIsPrerendering(PDPage page) {
  return page && gCache.drawing && gCache.prerendering == page ? 1 : 0;
}

// Gives up one page per call and returns 1 if it did, so the memory manager can ask again. The
// last entry is kept during the secondary phase, as in BitmapAlloc.
extern "C" QSBool QSCALL PDPageCachePurge(QSInt32, void *) {
  if (gCache.secondaryPhase && EntryCount() <= 1) return 0;
  Entry *lru = LeastRecentlyUsed();
  if (!lru) return 0;
  Remove(lru);
  return 1;
}

extern "C" void PDPageCacheEnd(void) {
  // Comes first, while the client's free procedure is still set and can take the bitmaps.
  PDPageCacheEmpty();
  if (!gCache.installed) return;
  QSNotifierUnregister(QSNotifPDDocAfterPagesChange, nullptr, reinterpret_cast<void *>(&PDPageCacheForgetDoc), nullptr);
  QSMemUnregisterPurgeProc(PDPageCachePurge, nullptr);
  gCache.installed = false;
}
