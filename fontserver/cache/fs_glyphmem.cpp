// Movable glyph memory: the glyph heap, its handles, the reserve block and the purge clients.
#include "fs_glyphmem_priv.h"

#include <cstdint>
#include <cstring>

#include "core/fs_shims_priv.h"

namespace {

using Byte = unsigned char;
// Keeps bitmaps in one relocatable heap behind a table of handles, so that blocks can slide while
// callers hold on to the handle. The heap calls back through Client, which says which blocks may
// move and repoints the owning handle or the reserve after a move. When an allocation fails, the
// purge clients are asked to free blocks and it is tried again. The state sits in the single value
// g: FSGlyphMemSetUp has to build it before a handle can be taken, and shutting down wipes it, the
// list of purge clients included.
constexpr QSUns16 kNoHandle = 0xFFFF;
// Indices end at 65534, so none equals kNoHandle and each fits the 16 bits in the block header.
constexpr QSInt32 kMaxHandles = 65535;
constexpr QSInt32 kMaxClients = 8;

struct Mem {
  FSHeap *heap;
  FSGlyphHandle *handles;
  QSInt32 count;
  FSGlyphHandle *freeChain;
  QSInt32 inUse;
  // A freed handle held back from the chain for FSGlyphMemTakeBuffer, so that a scratch buffer can
  // still get one when the chain is empty. It is not counted in inUse.
  FSGlyphHandle *spare;
  Byte *reserve;  // data of the reserve block; null when there is none
  QSInt32 reserveSize;
  bool reserveOut;
  QSInt32 fixedBlocks;
  QSInt32 average;
  bool segmentGuard;
  bool purging;
  FSGlyphMemPurgeClient clients[kMaxClients];  // newest first
  QSInt32 clientCount;
};
Mem g;

[[noreturn]] void CantHappen(int line) { FSReportCantHappen(__FILE__, line); }

// The header in front of a block's data: state, a spare byte, handle index.
Byte StateOf(const Byte *data) { return data[-4]; }
QSUns16 IndexOf(const Byte *data) {
  QSUns16 i;
  std::memcpy(&i, data - 2, 2);
  return i;
}
void SetHeader(Byte *data, Byte state, QSUns16 index) {
  data[-4] = state;
  data[-3] = 0;
  std::memcpy(data - 2, &index, 2);
}
QSUns16 IndexOfHandle(const FSGlyphHandle *h) { return (QSUns16)(h - g.handles); }

void *PagesAlloc(QSInt32 pages, void *) {
  // While FSAlloc runs, Client answers 0 to every message, so a request that comes back into this
  // heap moves and purges nothing in the middle of adding a segment.
  g.segmentGuard = true;
  void *p = FSAlloc((QSUns32)pages * (QSUns32)FSHeapPage);
  g.segmentGuard = false;
  return p;
}
void PagesFree(void *p, QSInt32, void *) { FSFree(p); }

Byte *RawAlloc(QSInt32 n) {
  if (n < 0 || n > 0x7FFF0000 - 4 || !g.heap) return nullptr;
  // A new try makes sense only after a purge that freed something. The bound ends the loop when
  // clients keep reporting bytes but no large enough block appears.
  for (int round = 0; round < 64; ++round) {
    if (void *p = FSHeapAlloc(g.heap, n + 4)) {
      Byte *data = static_cast<Byte *>(p) + 4;
      SetHeader(data, FSGlyphBlockFixed, kNoHandle);
      return data;
    }
    if (!FSGlyphMemPurge(n + 4, 1)) break;
  }
  return nullptr;
}

// A block without a handle (state 2).
Byte *AllocBlock(QSInt32 n) {
  if (n < 0) return nullptr;
  // A running mean that gives the newest request one eighth of the weight: from 200, a request of
  // 1000 bytes gives (1400 + 1004) / 8 = 300. Failed requests count too.
  g.average = (QSInt32)(((int64_t)g.average * 7 + n + 4) / 8);
  Byte *data = RawAlloc(n);
  if (data) ++g.fixedBlocks;
  return data;
}

void FreeData(Byte *data) {
  Byte state = StateOf(data);
  if (state == FSGlyphBlockFixed)
    --g.fixedBlocks;
  else if (state != FSGlyphBlockOwned)
    CantHappen(__LINE__);
  FSHeapFree(g.heap, data - 4);
}

void ChainAll() {
  g.freeChain = nullptr;
  // Counting down leaves handle 0 at the head of the chain, so a fresh table is handed out in
  // rising order.
  for (QSInt32 i = g.count - 1; i >= 0; --i) {
    g.handles[i] = FSGlyphHandle{};
    g.handles[i].data = reinterpret_cast<Byte *>(g.freeChain);
    g.freeChain = &g.handles[i];
  }
}

FSGlyphHandle *Claim(FSGlyphHandle *h) {
  *h = FSGlyphHandle{};
  h->flags = FSGlyphHandleInUse;
  ++g.inUse;
  return h;
}

FSGlyphHandle *TakeHandle() {
  for (int round = 0; !g.freeChain; ++round) {
    // Asks for the mean heap bytes per handle in use, roughly one bitmap. The first handle a purge
    // frees may become g.spare and leave the chain empty, so further rounds can be needed.
    QSInt32 avg = g.inUse > 0 ? FSHeapGetFigures(g.heap).inUse / g.inUse : g.average;
    if (round >= 64 || !FSGlyphMemPurge(avg, 1)) return nullptr;
  }
  FSGlyphHandle *h = g.freeChain;
  // The link is stored in data, which Claim wipes, so it must be read first.
  g.freeChain = reinterpret_cast<FSGlyphHandle *>(h->data);
  return Claim(h);
}

void DropSpare() {
  if (!g.spare) return;
  g.spare->data = reinterpret_cast<Byte *>(g.freeChain);
  g.freeChain = g.spare;
  g.spare = nullptr;
}

QSInt32 Client(QSInt32 message, void *a, void *b, QSInt32 n, void *) {
  if (g.segmentGuard) return 0;
  switch (message) {
    // Owned blocks and an idle reserve may move; a fixed block keeps its address until it is freed
    // or relabelled.
    case FSHeapMayMove: return StateOf(static_cast<Byte *>(a) + 4) != FSGlyphBlockFixed;
    case FSHeapMove: {
      Byte *to = static_cast<Byte *>(a) + 4, *from = static_cast<Byte *>(b) + 4;
      // State and index are read before the copy, because the areas may overlap and memmove can
      // then overwrite the old header.
      Byte state = StateOf(from);
      QSUns16 index = IndexOf(from);
      std::memmove(a, b, (size_t)n);
      if (state == FSGlyphBlockOwned && index < g.count) g.handles[index].data = to;
      if (from == g.reserve) g.reserve = to;
      return 0;
    }
    case FSHeapPurge: FSGlyphMemSetReserve(FSReserveMin); return 0;
    case FSHeapPurgeHard:
    case FSHeapShrink: return FSGlyphMemPurge(n, 1);
    default: return 0;
  }
}

void ShutDown() {
  // The clients must let go of their handles while the heap and the table still exist.
  FSGlyphMemPurge(0x7FFFFFFF, 1);
  DropSpare();
  FSHeapDestroy(g.heap);
  FSFree(g.handles);
  g = Mem{};
}

}  // namespace

QSInt32 FSGlyphMemSetUp(QSInt32 bytes, QSInt32 handles) {
  if (bytes == 0 && handles == 0) {
    if (g.heap) ShutDown();
    return 0;
  }
  if (bytes < 0 || handles < 0) return -1;
  QSInt32 count = handles > kMaxHandles - 50 ? kMaxHandles : handles + 50;
  if (!g.heap) {
    g.handles = static_cast<FSGlyphHandle *>(FSCalloc((QSUns32)count, sizeof(FSGlyphHandle)));
    if (!g.handles) return -1;
    g.count = count;
    ChainAll();
    g.average = 200;
    // Handles are paid for out of the budget: 300000 bytes and 200 handles make 250 handles
    // costing 4000, which leaves 296000 for the heap. That is above 32 pages (262144), so it grows
    // by four pages at a time.
    int64_t f = (int64_t)bytes - (int64_t)count * FSGlyphHandleBytes;
    if (f < FSReserveMin) f = FSReserveMin;
    QSInt32 growth = f >= 32 * FSHeapPage ? 4 * FSHeapPage : FSHeapPage;
    FSHeapSegmentProcs pages{PagesAlloc, PagesFree, nullptr};
    g.heap = FSHeapCreate(Client, nullptr, (QSInt32)f, growth, &pages);
    if (g.heap) FSGlyphMemSetReserve(FSReserveMin);
    if (!g.heap || !g.reserve) {
      ShutDown();
      return -1;
    }
    return 0;
  }
  QSInt32 n = g.count;
  // The table is rebuilt only for a change of more than a tenth: with 250 handles, a new count of
  // 275 keeps it and 276 does not.
  if ((int64_t)n < 10 * (int64_t)(count > n ? count - n : n - count)) {
    FSGlyphMemPurge(0x7FFFFFFF, 1);
    DropSpare();
    // Callers hold pointers into the table, so it can be replaced only when no handle is out.
    if (g.inUse == 0) {
      if (auto *a = static_cast<FSGlyphHandle *>(FSCalloc((QSUns32)count, sizeof(FSGlyphHandle)))) {
        FSFree(g.handles);
        g.handles = a;
        g.count = count;
        ChainAll();
      }
    }
  }
  int64_t limit = (int64_t)bytes - (int64_t)g.count * FSGlyphHandleBytes;
  FSHeapSetLimit(g.heap, (QSInt32)(limit > g.reserveSize ? limit : g.reserveSize));
  return 0;
}

FSGlyphHandle *FSGlyphMemNewHandle(QSInt32 n) {
  if (!g.heap) return nullptr;
  FSGlyphHandle *h = TakeHandle();
  if (!h || n <= 0) return h;
  Byte *data = AllocBlock(n);
  if (!data) {
    FSGlyphMemFreeHandle(h);
    return nullptr;
  }
  // AllocBlock counted the block as fixed. Once owned, it may be moved by a later compaction,
  // which rewrites h->data; a copied address goes stale then.
  --g.fixedBlocks;
  SetHeader(data, FSGlyphBlockOwned, IndexOfHandle(h));
  h->data = data;
  return h;
}

FSGlyphHandle *FSGlyphMemTakeBuffer(QSInt32 n, QSInt32 spare, QSInt32 *got) {
  if (got) *got = 0;
  if (!g.heap || n < 0) return nullptr;
  FSGlyphHandle *h = nullptr;
  if (g.spare) {
    h = Claim(g.spare);
    g.spare = nullptr;
  } else {
    h = TakeHandle();
  }
  if (!h) return nullptr;
  // With a reserve of 8160, n = 10000 and spare = 12000 regrow it to 12000, and got reports all
  // 12000. With spare = 0 the caller gets a block of its own instead.
  if (g.reserveSize < n && spare >= n) FSGlyphMemSetReserve(spare);
  Byte *data;
  QSInt32 size;
  if (!g.reserve || g.reserveSize < n || g.reserveOut) {
    data = n <= FSReserveMax ? AllocBlock(n) : nullptr;
    size = n;
  } else {
    data = g.reserve;
    size = g.reserveSize;
    g.reserveOut = true;
  }
  if (!data) {
    FSGlyphMemFreeHandle(h);
    return nullptr;
  }
  // The fixed state also pins the reserve for as long as it is handed out.
  SetHeader(data, FSGlyphBlockFixed, IndexOfHandle(h));
  h->data = data;
  if (got) *got = size;
  return h;
}

QSInt32 FSGlyphMemRelease(FSGlyphHandle *h, QSInt32 options) {
  if (!h || !(h->flags & FSGlyphHandleInUse)) CantHappen(__LINE__);
  if (h->flags & FSGlyphHandleLockMask) {
    if (options == 1 || options == 2) return -1;
    h->flags |= FSGlyphHandleFreeUnlocked;
    return 0;
  }
  // Read before the block is freed. The size counts both 4-byte headers, so a 100-byte bitmap
  // gives at least 108; the reserve gives 0 because its block stays in the heap.
  QSInt32 bytes = h->data && h->data != g.reserve ? FSHeapBlockSize(h->data - 4) : 0;
  FSGlyphMemFreeHandle(h);
  return bytes;
}

void FSGlyphMemFreeHandle(FSGlyphHandle *h) {
  if (!h || !g.handles || h < g.handles || h >= g.handles + g.count || !(h->flags & FSGlyphHandleInUse))
    CantHappen(__LINE__);
  if (h->data) {
    if (h->data == g.reserve) {
      if (!g.reserveOut) CantHappen(__LINE__);
      // The reserve is only relabelled, which lets it move again, and is ready for the next
      // buffer.
      SetHeader(g.reserve, FSGlyphBlockReserve, kNoHandle);
      g.reserveOut = false;
    } else {
      FreeData(h->data);
    }
  }
  *h = FSGlyphHandle{};
  --g.inUse;
  if (!g.spare) {
    g.spare = h;
  } else {
    h->data = reinterpret_cast<Byte *>(g.freeChain);
    g.freeChain = h;
  }
}

void FSGlyphMemSetReserve(QSInt32 n) {
  if (!g.heap || g.reserveOut) return;
  QSInt32 size = n < FSReserveMin ? FSReserveMin : n > FSReserveMax ? FSReserveMax : n;
  if (g.reserve && size == g.reserveSize) return;
  QSInt32 old = g.reserveSize;
  // The old block goes first, so that the heap never has to hold both; if the new size fails, the
  // old size is tried again.
  if (g.reserve) FSHeapFree(g.heap, g.reserve - 4);
  g.reserve = nullptr;
  g.reserveSize = 0;
  Byte *data = RawAlloc(size);
  if (!data && old > 0) {
    size = old;
    data = RawAlloc(size);
  }
  // Without a reserve every scratch buffer is a block of its own.
  if (!data) return;
  SetHeader(data, FSGlyphBlockReserve, kNoHandle);
  g.reserve = data;
  g.reserveSize = size;
}

void FSGlyphMemAddPurgeClient(FSGlyphMemPurgeClient proc) {
  if (!proc) return;
  for (QSInt32 i = 0; i < g.clientCount; ++i)
    if (g.clients[i] == proc) return;
  if (g.clientCount >= kMaxClients) CantHappen(__LINE__);
  std::memmove(g.clients + 1, g.clients, sizeof(g.clients[0]) * (size_t)g.clientCount);
  g.clients[0] = proc;
  ++g.clientCount;
}

QSInt32 FSGlyphMemPurge(QSInt32 n, QSInt32) {
  // A client that ends up here again is told that nothing was freed, which stops the retry loops
  // from nesting.
  if (g.purging) return 0;
  g.purging = true;
  int64_t freed = 0;
  for (QSInt32 i = 0; i < g.clientCount && freed < n; ++i) {
    // Each client is asked only for what is still lacking, newest client first, until n is
    // reached.
    QSInt32 r = g.clients[i](g.average, (QSInt32)(n - freed));
    if (r > 0) freed += r;
  }
  g.purging = false;
  return freed > 0 ? 1 : 0;
}

void FSGlyphMemFigures(QSInt32 *used, QSInt32 *possible) {
  FSHeapFigures f = FSHeapGetFigures(g.heap);
  if (used) *used = f.inUse + g.inUse * FSGlyphHandleBytes;
  if (possible) *possible = g.heap ? f.maximum + g.count * FSGlyphHandleBytes : 0;
}

FSGlyphMemState FSGlyphMemGetState() {
  return FSGlyphMemState{g.heap, g.count, g.inUse, g.reserveSize, g.fixedBlocks, g.average, g.reserveOut};
}
