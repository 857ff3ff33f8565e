// The allocator with purge-and-retry, the purge registry and the heap glue.
#include "qs_mem.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "qs_containers.h"
#include "qs_error.h"

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <malloc.h>
#include <unistd.h>
#endif

namespace {

// The list is kept with the highest priority first, which is the order in which a purge calls the
// procedures.
struct PurgeReg {
  PurgeReg *next;
  QSMemPurgeProc proc;
  void *clientData;
  QSUns32 priority;
};

PurgeReg *gHead = nullptr;
QSPool gRegPool = nullptr;
QSInt32 gRegCount = 0;
// Set while a purge procedure runs, so that an allocation made inside it cannot start another
// purge.
QSBool gPurging = 0;

QSUns32 gFreeCount = 0;
constexpr QSUns32 kShrinkMask = 0xFF;
// Bytes freed since the heap last shrank. Trimming walks the whole heap,
// so the check after every 256th free asks for it only once this much has
// been given back; less leaves next to nothing to return.
size_t gFreedBytes = 0;
constexpr size_t kShrinkAfterBytes = size_t{32} << 20;
QSInt32 gFailNext = 0;
int64_t gLiveBlocks = 0;
QSUns32 gFailAt = 0;

// gFailAt counts requests down and fails a single one: set to 3, it refuses the third. gFailNext
// refuses that many in a row. The retry after a purge is a request of its own and counts too.
bool InjectFailure() {
  if (gFailAt > 0 && --gFailAt == 0) return true;
  if (gFailNext > 0) {
    --gFailNext;
    return true;
  }
  return false;
}

size_t BlockSize(void *block) {
#if defined(_WIN32)
  return _msize(block);
#elif defined(__GLIBC__)
  return malloc_usable_size(block);
#else
  (void)block;
  // Where no size can be asked for, one block already counts as the full threshold.
  return kShrinkAfterBytes;
#endif
}

void HeapShrink() {
  gFreedBytes = 0;
#if defined(_WIN32)
  _heapmin();
#elif defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

/* ---- Platform glue ---- */

extern "C" void QSPlatMemFailNext(QSInt32 count) { gFailNext = count < 0 ? 0 : count; }

extern "C" void QSPlatMemFailAt(QSUns32 n) { gFailAt = n; }

extern "C" QSBool QSPlatMemFailPending(void) { return gFailAt > 0; }

extern "C" int64_t QSPlatMemLiveBlocks(void) { return gLiveBlocks; }

extern "C" void *QSPlatMemAlloc(QSUns32 size) {
  if (InjectFailure()) return nullptr;
  // malloc(0) may answer null, which callers would take for lack of memory, so at least one byte
  // is requested.
  void *block = std::malloc(size ? size : 1);
  if (block) ++gLiveBlocks;
  return block;
}

extern "C" void QSPlatMemFree(void *block) {
  if (!block) return;
  // The size must be read while the block is still allocated.
  const size_t size = BlockSize(block);  // counted up to the threshold, never past it
  // The sum stops at the threshold. With 30 MB counted and a 5 MB block, 5 >= 32 - 30 holds and
  // the count becomes 32 MB. Since it never exceeds the threshold, the subtraction cannot wrap.
  gFreedBytes = size >= kShrinkAfterBytes - gFreedBytes ? kShrinkAfterBytes : gFreedBytes + size;
  std::free(block);
  --gLiveBlocks;
  ++gFreeCount;
  if ((gFreeCount & kShrinkMask) == kShrinkMask && gFreedBytes >= kShrinkAfterBytes) HeapShrink();
}

extern "C" void *QSPlatMemRealloc(void *block, QSUns32 size) {
  if (!block) return QSPlatMemAlloc(size);
  if (size == 0) {
    QSPlatMemFree(block);
    return nullptr;
  }
  // On refusal the old block stays valid and still belongs to the caller. A resize leaves
  // gLiveBlocks alone, as one block takes the place of another.
  if (InjectFailure()) return nullptr;
  return std::realloc(block, size);
}

extern "C" void *QSPlatMemCalloc(QSUns32 count, QSUns32 size) {
  if (InjectFailure()) return nullptr;
  if (count == 0 || size == 0) count = size = 1;
  void *block = std::calloc(count, size);
  if (block) ++gLiveBlocks;
  return block;
}

extern "C" QSUns32 QSPlatMemAvailable(void) {
  uint64_t total = 0;
#if defined(_WIN32)
  MEMORYSTATUSEX ms;
  ms.dwLength = sizeof(ms);
  if (GlobalMemoryStatusEx(&ms)) total = ms.ullAvailPageFile + ms.ullAvailPhys;
#else
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) total = (uint64_t)pages * (uint64_t)pageSize;
#endif
  // The answer stops at the largest 32-bit value, so 8 GB reads as 0xFFFFFFFF; a failed system
  // query reads as 0.
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (QSUns32)total;
}

/* ---- Allocation with purge and one retry ---- */

extern "C" void *QSCALL QSMemAlloc(QSUns32 size) {
  void *p = QSPlatMemAlloc(size);
  // The retry happens only if some purge procedure reported memory freed. Inside a purge procedure
  // QSMemPurge answers 0, so the refusal comes back at once.
  if (!p && QSMemPurge(0)) p = QSPlatMemAlloc(size);
  return p;
}

extern "C" void *QSCALL QSMemRealloc(void *block, QSUns32 size) {
  // Null here means the block was freed; treating it as a failure would purge for nothing and then
  // allocate a new block.
  if (block && size == 0) return QSPlatMemRealloc(block, 0);  // freed: no retry
  void *p = QSPlatMemRealloc(block, size);
  if (!p && QSMemPurge(0)) p = QSPlatMemRealloc(block, size);
  return p;
}

extern "C" void *QSCALL QSMemCalloc(QSUns32 count, QSUns32 size) {
  // The product is checked in 64 bits: 0x10000 times 0x10000 would be 0 in 32 bits. No purge could
  // satisfy such a request, so none is tried.
  if (count && size && (uint64_t)count * size > 0xFFFFFFFFu) return nullptr;
  void *p = QSPlatMemCalloc(count, size);
  if (!p && QSMemPurge(0)) p = QSPlatMemCalloc(count, size);
  return p;
}

extern "C" void QSCALL QSMemFree(void *block) { QSPlatMemFree(block); }

extern "C" void *QSMemAllocChecked(QSUns32 size) {
  void *p = QSMemAlloc(size);
  if (!p) QSRaiseNoReturn(QSErrNoMemory);
  return p;
}

extern "C" void *QSMemReallocChecked(void *block, QSUns32 size) {
  void *p = QSMemRealloc(block, size);
  // For size 0 null is the normal answer and raises nothing. When this does raise, the caller
  // still owns the old block.
  if (!p && size != 0) QSRaiseNoReturn(QSErrNoMemory);
  return p;
}

extern "C" void *QSMemCallocChecked(QSUns32 count, QSUns32 size) {
  void *p = QSMemCalloc(count, size);
  if (!p) QSRaiseNoReturn(QSErrNoMemory);
  return p;
}

extern "C" QSUns32 QSMemAvailable(void) { return QSPlatMemAvailable(); }

extern "C" QSInt32 QSCALL QSMemControl(QSInt32 selector) {
  if (selector < 2 || selector > 14) return 0;
  if (selector == 6) return 1;
  if (selector == 12) {
    QSPlatMemPurgeAll();
    return 0;
  }
  return -1;
}

/* ---- Purge procedures ---- */

extern "C" void QSMemRegisterPurgeProc(QSMemPurgeProc proc, void *clientData, QSUns32 priority) {
  // The pool lives only while procedures are registered; removing the last one destroys it.
  if (!gRegPool) gRegPool = QSPoolNew(sizeof(PurgeReg), 0, 0, 0, 0);
  PurgeReg *r = static_cast<PurgeReg *>(QSPoolAllocChecked(gRegPool));
  r->proc = proc;
  r->clientData = clientData;
  r->priority = priority;
  PurgeReg **at = &gHead;
  while (*at && (*at)->priority >= priority) at = &(*at)->next;
  // The walk passes entries of equal priority, so those run in the order of registration: a new 3
  // put into 5, 3, 1 lands just before the 1.
  r->next = *at;
  *at = r;
  ++gRegCount;
}

// Both the procedure and its client data must match. One call removes one entry, so a pair
// registered twice needs two calls; an unknown pair changes nothing.
extern "C" void QSMemUnregisterPurgeProc(QSMemPurgeProc proc, void *clientData) {
  for (PurgeReg **at = &gHead; *at; at = &(*at)->next) {
    PurgeReg *r = *at;
    if (r->proc == proc && r->clientData == clientData) {
      *at = r->next;
      QSPoolFree(gRegPool, r);
      if (--gRegCount == 0) {
        QSPoolDestroy(gRegPool);
        gRegPool = nullptr;
      }
      return;
    }
  }
}

extern "C" QSBool QSMemIsPurging(void) { return gPurging; }

// Calls procedures from the highest priority down and stops at the first that reports memory
// freed, so later ones keep their caches. Answers 0 when none freed anything or a purge is already
// running.
extern "C" QSBool QSMemPurge(QSInt32 amount) {
  if (gPurging) return 0;
  PurgeReg *r = gHead;
  while (r) {
    // The procedure may unregister itself; read its successor first.
    PurgeReg *next = r->next;
    QSMemPurgeProc proc = r->proc;
    void *data = r->clientData;
    QSBool freed = 0;
    gPurging = 1;
    // The boundary turns a raised error into a code, so gPurging is always reset; left set, it
    // would block every later purge.
    QSErrorCode err = QSBoundary([&] { freed = proc(amount, data); });
    gPurging = 0;
    // A procedure that failed counts as having freed nothing, and the next one gets its turn.
    if (err) freed = 0;
    if (freed) return 1;
    r = next;
  }
  return 0;
}

extern "C" void QSPlatMemPurgeAll(void) {
  // Each success starts again at the highest priority, and the loop ends once a whole pass frees
  // nothing. Procedures must therefore answer 0 when they have nothing left.
  while (QSMemPurge(-1)) {
  }
  HeapShrink();
}

/* ---- The program's operator new ---- */

// Standard containers and `new` take their blocks from the allocator above,
// so a refused request purges and retries like any other; the failure that
// remains is std::bad_alloc, which frames turn into QSErrNoMemory
// (qs_error.h). Over-aligned requests keep the runtime's own allocator.

namespace {

void *NewBlock(std::size_t size) noexcept {
  // Without this test the cast would cut the size: 0x100000010 would become a block of 16 bytes.
  if (size > 0xFFFFFFFFu) return nullptr;
  return QSMemAlloc((QSUns32)size);
}

}  // namespace

void *operator new(std::size_t size) {
  void *p = NewBlock(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void *operator new[](std::size_t size) {
  void *p = NewBlock(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return NewBlock(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return NewBlock(size); }
// Every form of delete goes to QSMemFree, matching the forms of new above, so these blocks count
// in gLiveBlocks like all others. The size given to some forms is not needed.
void operator delete(void *p) noexcept { QSMemFree(p); }
void operator delete[](void *p) noexcept { QSMemFree(p); }
void operator delete(void *p, std::size_t) noexcept { QSMemFree(p); }
void operator delete[](void *p, std::size_t) noexcept { QSMemFree(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { QSMemFree(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { QSMemFree(p); }
