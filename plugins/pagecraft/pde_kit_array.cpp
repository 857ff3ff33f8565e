// The kit's growable arrays and pointer lists.
#include "pde_kit.h"

#include <cstring>

#include "pc_host.h"
#include "qs_mem.h"

namespace {

// Implements arrays that hold cells in place or pointers to separate records, and lists of plain
// pointers. Both keep their heads in a shared pool that lives just as long as some head does, so
// each head taken must be matched by one freed. A record array uses its cells for pointers and
// takes the records from its own pool when they are small, or one by one from the host when they
// are not. Removal shrinks the stores again, and a failed shrink is ignored. Nothing here locks
// the shared pools and counts.
constexpr QSInt32 kStoreLimit = 0x10000;  // the cell store stays below this
constexpr QSInt32 kGrowBy = 32;
constexpr QSInt32 kHeadsPreallocated = 200;
constexpr QSInt32 kPooledRecordLimit = 100;

}  // namespace

struct PDEArrayRec {
  // These fields are 16 bits wide, so PDEArrayNew and SetStore test their values before they are
  // narrowed.
  QSUns16 cellSize;
  QSUns16 count;
  QSUns16 capacity;
  QSUns16 growBy;
  char *cells;
  QSInt32 recordSize;  // 0 for a cell array; rounded up to 4
  QSInt32 dataSize;    // the record size asked for
  QSInt32 perChunk;    // records per chunk of the record pool
  PDEPool records;     // made at the first append of a small record
};

struct PDEPtrListRec {
  QSInt32 count;
  QSInt32 capacity;
  void **items;
};

namespace {

// Array heads come from one pool, made with the first head and destroyed
// with the last; pointer-list heads likewise.
PDEPool gArrayHeads = nullptr;
QSInt32 gArrayHeadCount = 0;
PDEPool gListHeads = nullptr;
QSInt32 gListHeadCount = 0;

PDEArrayRec *NewArrayHead() {
  if (!gArrayHeads) gArrayHeads = PDEPoolNew(sizeof(PDEArrayRec), 0, 0, kHeadsPreallocated);
  PDEArrayRec *a = static_cast<PDEArrayRec *>(PDEPoolAlloc(gArrayHeads));
  gArrayHeadCount++;
  std::memset(a, 0, sizeof *a);
  return a;
}

void FreeArrayHead(PDEArrayRec *a) {
  PDEPoolFree(gArrayHeads, a);
  // Destroying the pool with its last head also returns the preallocated block; the null makes
  // NewArrayHead build a new pool next time.
  if (--gArrayHeadCount == 0) {
    PDEPoolDestroy(gArrayHeads);
    gArrayHeads = nullptr;
  }
}

// Sets the cell store to hold `capacity` cells; raises the array's codes.
void SetStore(PDEArrayRec *a, QSInt32 capacity) {
  const int64_t bytes = (int64_t)capacity * a->cellSize;
  // The store has to stay under 64 KB. 8-byte cells grow from 4 in steps of 32 up to 8164; the
  // next step, 8196 cells or 65568 bytes, raises here.
  if (capacity > 0xFFFF || bytes > kStoreLimit) PDERaise(PDEErrLimit);
  // A store of exactly 64 KB raises a different code from a larger one: four cells of 16384 bytes
  // end here, four of 20000 on the line above.
  if (bytes == kStoreLimit) PDERaise(PDEErrArrayNoMemory);
  void *p = a->cells ? PC_SUPPORT(MemRealloc, QSMemRealloc)(a->cells, (QSUns32)bytes)
                     : PC_SUPPORT(MemAlloc, QSMemAlloc)((QSUns32)bytes);
  if (!p) PDERaise(PDEErrArrayNoMemory);
  // The fields change after the allocation has succeeded, so a raise leaves the array with its old
  // store and capacity.
  a->cells = static_cast<char *>(p);
  a->capacity = (QSUns16)capacity;
}

PDEArrayRec *NewArray(QSInt32 cellSize) {
  PDEArrayRec *a = NewArrayHead();
  a->cellSize = (QSUns16)cellSize;
  a->growBy = kGrowBy;
  // The first store is made at once, so a cell size too big for four cells fails on creation; the
  // head is then given back.
  PDEDuring([&] { SetStore(a, 4); }, [&] { FreeArrayHead(a); });
  return a;
}

void **RecordCell(PDEArrayRec *a, QSInt32 index) {
  return reinterpret_cast<void **>(a->cells + (size_t)index * a->cellSize);
}

void FreeRecord(PDEArrayRec *a, void *record) {
  // The presence of the pool tells how the record was allocated, since PDEArrayAppend makes one
  // just for small records.
  if (a->records) {
    PDEPoolFree(a->records, record);
  } else {
    PDEMemFree(record);
  }
}

void CheckArray(PDEArray a) {
  if (!a) PDERaise(PDEErrBadParm);
}

}  // namespace

PDEArray PDEArrayNew(QSInt32 cellSize) {
  if (cellSize <= 0 || cellSize > 0xFFFF) PDERaise(PDEErrBadParm);
  return NewArray(cellSize);
}

PDEArray PDEArrayNewRecords(QSInt32 recordSize, QSInt32 chunkBytes) {
  // The upper bound leaves room for rounding up to a multiple of four without overflow.
  if (recordSize <= 0 || recordSize > 0x7FFF0000) PDERaise(PDEErrBadParm);
  PDEArrayRec *a = NewArray((QSInt32)sizeof(void *));
  a->recordSize = (recordSize + 3) & ~3;
  a->dataSize = recordSize;
  if (chunkBytes <= 0) chunkBytes = 1024;
  // A record larger than the chunk still gets a chunk of one. With the default 1024 bytes, records
  // of 12 bytes come 85 to a chunk.
  a->perChunk = chunkBytes / a->recordSize > 0 ? chunkBytes / a->recordSize : 1;
  return a;
}

QSInt32 PDEArrayCount(PDEArray a) {
  CheckArray(a);
  return a->count;
}

QSInt32 PDEArrayCapacity(PDEArray a) {
  CheckArray(a);
  return a->capacity;
}

void *PDEArrayGet(PDEArray a, QSInt32 index) {
  CheckArray(a);
  if (index < 0 || index >= a->count) PDERaise(PDEErrBadParm);
  // A record stays where it is when the array grows, but a pointer to a cell goes stale as soon as
  // the store is reallocated or cells are moved by a removal.
  return a->recordSize ? *RecordCell(a, index) : a->cells + (size_t)index * a->cellSize;
}

QSInt32 PDEArrayAppend(PDEArray a, const void *data) {
  CheckArray(a);
  // Growing comes before anything else is changed. As the count is raised last, a failure in any
  // step leaves the elements as they were.
  if (a->count == a->capacity) SetStore(a, a->capacity + a->growBy);
  const QSInt32 index = a->count;
  if (a->recordSize) {
    void *record;
    if (a->recordSize <= kPooledRecordLimit) {
      if (!a->records) a->records = PDEPoolNew(a->recordSize, a->perChunk, 0, 0);
      record = PDEPoolAlloc(a->records);
    } else {
      record = PDEMemAlloc((QSUns32)a->recordSize);
    }
    std::memset(record, 0, (size_t)a->recordSize);
    // Just the size asked for is read from the caller. The bytes added by rounding stay zero, as
    // does the whole record when `data` is null.
    if (data) std::memcpy(record, data, (size_t)a->dataSize);
    *RecordCell(a, index) = record;
  } else {
    char *cell = a->cells + (size_t)index * a->cellSize;
    if (data) {
      std::memcpy(cell, data, a->cellSize);
    } else {
      std::memset(cell, 0, a->cellSize);
    }
  }
  a->count++;
  return index;
}

void PDEArrayRemove(PDEArray a, QSInt32 index) {
  CheckArray(a);
  if (index < 0 || index >= a->count) PDERaise(PDEErrBadParm);
  // The record is freed while its cell still holds the pointer; the move below overwrites the
  // cell.
  if (a->recordSize) FreeRecord(a, *RecordCell(a, index));
  char *cell = a->cells + (size_t)index * a->cellSize;
  std::memmove(cell, cell + a->cellSize, (size_t)(a->count - index - 1) * a->cellSize);
  a->count--;
  // Shrinking waits until more than one step is unused, so a free cell remains afterwards:
  // capacity 68 with 35 left becomes 36, and an append right after it needs no growth.
  if (a->capacity - a->count > a->growBy) {
    const QSInt32 capacity = a->capacity - a->growBy;
    // A null answer is not an error here: the array keeps its larger store and capacity.
    if (void *p = PC_SUPPORT(MemRealloc, QSMemRealloc)(a->cells, (QSUns32)capacity * a->cellSize)) {
      a->cells = static_cast<char *>(p);
      a->capacity = (QSUns16)capacity;
    }
  }
}

void PDEArrayDestroy(PDEArray a) {
  if (!a) return;
  if (a->records) {
    // The pool takes all its records with it, so they need not be freed one by one; large records
    // have no pool and do.
    PDEPoolDestroy(a->records);
  } else if (a->recordSize) {
    for (QSInt32 i = 0; i < a->count; ++i) PDEMemFree(*RecordCell(a, i));
  }
  PDEMemFree(a->cells);
  FreeArrayHead(a);
}

// ---- Pointer lists

namespace {

void CheckList(PDEPtrList l) {
  if (!l) PDERaise(PDEErrBadParm);
}

void FreeListHead(PDEPtrListRec *l) {
  PDEPoolFree(gListHeads, l);
  if (--gListHeadCount == 0) {
    PDEPoolDestroy(gListHeads);
    gListHeads = nullptr;
  }
}

}  // namespace

PDEPtrList PDEPtrListNew(QSInt32 capacity) {
  if (capacity < 0) capacity = 0;
  if (capacity > 0x3FFFFFFF / (QSInt32)sizeof(void *)) PDERaise(PDEErrBadParm);
  if (!gListHeads) gListHeads = PDEPoolNew(sizeof(PDEPtrListRec), 32, 0, 0);
  PDEPtrListRec *l = nullptr;
  PDEDuring([&] { l = static_cast<PDEPtrListRec *>(PDEPoolAlloc(gListHeads)); },
            [&] {
              // Only a pool without heads may go, that is, one just made for this list; otherwise
              // other lists still live in it.
              if (gListHeadCount == 0) {
                PDEPoolDestroy(gListHeads);
                gListHeads = nullptr;
              }
            });
  gListHeadCount++;
  l->count = 0;
  l->capacity = 0;
  l->items = nullptr;
  if (capacity > 0) {
    // The head is already counted here, so a failure returns it through FreeListHead, which lowers
    // the count again.
    PDEDuring([&] { l->items = static_cast<void **>(PDEMemAlloc((QSUns32)(capacity * sizeof(void *)))); },
              [&] { FreeListHead(l); });
    l->capacity = capacity;
  }
  return l;
}

QSInt32 PDEPtrListCount(PDEPtrList l) {
  CheckList(l);
  return l->count;
}

QSInt32 PDEPtrListCapacity(PDEPtrList l) {
  CheckList(l);
  return l->capacity;
}

void *PDEPtrListGet(PDEPtrList l, QSInt32 index) {
  CheckList(l);
  if (index < 0 || index >= l->count) PDERaise(PDEErrBadParm);
  return l->items[index];
}

void PDEPtrListInsert(PDEPtrList l, QSInt32 index, void *item) {
  CheckList(l);
  // Positions out of range are clamped, not refused: a negative one inserts at the front and one
  // past the count appends.
  if (index < 0) index = 0;
  if (index > l->count) index = l->count;
  if (l->count == l->capacity) {
    // The test keeps the doubled capacity, in bytes, within 32 bits.
    if (l->capacity > 0x3FFFFFFF / (QSInt32)sizeof(void *)) PDERaise(PDEErrLimit);
    QSInt32 attempt = l->capacity ? l->capacity * 2 : 1;
    const QSInt32 floor = l->count > 1 ? l->count : 1;
    for (;;) {
      void *p = l->items ? PC_SUPPORT(MemRealloc, QSMemRealloc)(l->items, (QSUns32)(attempt * sizeof(void *)))
                         : PC_SUPPORT(MemAlloc, QSMemAlloc)((QSUns32)(attempt * sizeof(void *)));
      if (p) {
        l->items = static_cast<void **>(p);
        l->capacity = attempt;
        break;
      }
      // When memory is short the extra room is halved until it is gone. A full list of 8 tries 16,
      // 12, 10 and 9; the next value is 8, which has no room for the new item, so it raises.
      QSInt32 half = l->count + (attempt - l->count) / 2;
      if (half < 1) half = 1;
      if (half == floor) PDERaise(PDEErrNoMemory);
      attempt = half;
    }
  }
  std::memmove(l->items + index + 1, l->items + index, (size_t)(l->count - index) * sizeof(void *));
  l->items[index] = item;
  l->count++;
}

void PDEPtrListRemove(PDEPtrList l, QSInt32 index) {
  CheckList(l);
  if (index < 0 || index >= l->count) PDERaise(PDEErrBadParm);
  // Removing the last item frees the store, which also keeps the shrinking below from asking for a
  // size of zero.
  if (l->count == 1) {
    PDEMemFree(l->items);
    l->items = nullptr;
    l->count = 0;
    l->capacity = 0;
    return;
  }
  std::memmove(l->items + index, l->items + index + 1, (size_t)(l->count - index - 1) * sizeof(void *));
  l->count--;
  // The store is halved when less than half is used, so at least one slot stays free: capacity 16
  // with 7 left becomes 8. This also gives up room reserved by PDEPtrListNew.
  if (l->count < l->capacity / 2) {
    const QSInt32 capacity = l->capacity / 2;
    if (void *p = PC_SUPPORT(MemRealloc, QSMemRealloc)(l->items, (QSUns32)(capacity * sizeof(void *)))) {
      l->items = static_cast<void **>(p);
      l->capacity = capacity;
    }
  }
}

void *PDEPtrListFindFirst(PDEPtrList l, PDEPtrListFindProc proc, void *clientData) {
  CheckList(l);
  for (QSInt32 i = 0; i < l->count; ++i) {
    // The callback answers zero for the item it wants, as a comparison does. A stored null pointer
    // that matches cannot be told from no match.
    if (!proc(l->items[i], clientData)) return l->items[i];
  }
  return nullptr;
}

void PDEPtrListDestroy(PDEPtrList l) {
  if (!l) return;
  // Just the list's own store and head are freed; what the pointers refer to remains the caller's
  // business.
  PDEMemFree(l->items);
  FreeListHead(l);
}
