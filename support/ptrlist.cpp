// Lists of pointers that grow by doubling and shrink by halving.
#include "containers_priv.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Keeps growable arrays of untyped pointers. A list is a small head taken from a pool shared by
// the live lists, plus an item block of its own while its capacity is above zero. Inserting makes
// room before anything moves; removing gives memory back. The pool comes with the first list and
// goes with the last, which the live count tracks. The pointers are stored, not owned: destroying
// a list does not free what they point at.
constexpr QSInt32 kHeadsPerChunk = 32;
// Keeps the byte size of an item block within a signed 32-bit number, so the unsigned product in
// Resize cannot wrap.
constexpr QSInt32 kMaxCapacity = 0x7FFFFFFF / (QSInt32)sizeof(void *);

QSPool gListPool = nullptr;
QSInt32 gLiveLists = 0;

void ReleaseHead(QSPtrList list) {
  QSPoolFree(gListPool, list);
  if (--gLiveLists == 0) {
    QSPoolDestroy(gListPool);
    gListPool = nullptr;
  }
}

void *Resize(void *items, QSInt32 capacity) { return QSMemRealloc(items, (QSUns32)capacity * (QSUns32)sizeof(void *)); }

// Makes room for one more item: doubles, and when memory refuses, tries
// smaller steps down to one slot more than the count before raising.
void MakeRoom(QSPtrList list) {
  QSInt32 count = list->count;
  if (count >= kMaxCapacity) QSRaiseNoReturn(QSErrNoMemory);
  QSInt32 attempt = list->capacity == 0 ? 1 : list->capacity > kMaxCapacity / 2 ? kMaxCapacity : list->capacity * 2;
  QSInt32 floor = count > 1 ? count : 1;
  for (;;) {
    void *items = Resize(list->items, attempt);
    if (items) {
      list->items = static_cast<void **>(items);
      list->capacity = attempt;
      return;
    }
    // Halves the distance to the count. With 8 items in 8 slots the attempts are 16, 12, 10 and 9;
    // the next value, 8, would hold no new item, so it raises. The old block and the list stay as
    // they were.
    attempt = (QSInt32)(((int64_t)count + attempt) / 2);
    if (attempt < 1) attempt = 1;
    if (attempt <= floor) QSRaiseNoReturn(QSErrNoMemory);
  }
}

}  // namespace

extern "C" QSPtrList QSPtrListNew(QSInt32 capacity) {
  if (capacity < 0) capacity = 0;
  if (capacity > kMaxCapacity) QSRaiseNoReturn(QSErrNoMemory);
  if (!gListPool) gListPool = QSPoolNew(sizeof(QSPtrListRec), kHeadsPerChunk, 0, 0, 0);
  QSPtrList list = static_cast<QSPtrList>(QSPoolAlloc(gListPool));
  if (!list) {
    // ReleaseHead drops the pool when the live count falls to zero, and this list was not counted
    // yet, so an unused pool has to go here.
    if (gLiveLists == 0) {
      QSPoolDestroy(gListPool);
      gListPool = nullptr;
    }
    QSRaiseNoReturn(QSErrNoMemory);
  }
  ++gLiveLists;
  list->count = 0;
  list->capacity = capacity;
  list->items = nullptr;
  if (capacity > 0) {
    list->items = static_cast<void **>(QSMemCalloc((QSUns32)capacity, sizeof(void *)));
    if (!list->items) {
      ReleaseHead(list);
      QSRaiseNoReturn(QSErrNoMemory);
    }
  }
  return list;
}

extern "C" void QSPtrListDestroy(QSPtrList list) {
  if (!list) return;
  QSMemFree(list->items);
  ReleaseHead(list);
}

extern "C" QSInt32 QSPtrListCount(QSPtrList list) { return list ? list->count : 0; }

extern "C" void *QSPtrListGet(QSPtrList list, QSInt32 index) {
  if (!list || index < 0 || index >= list->count) return nullptr;
  return list->items[index];
}

extern "C" QSInt32 QSPtrListIndexOf(QSPtrList list, const void *item) {
  if (!list) return -1;
  for (QSInt32 i = 0; i < list->count; ++i)
    if (list->items[i] == item) return i;
  return -1;
}

extern "C" void *QSPtrListFind(QSPtrList list, QSPtrListFindProc proc, void *clientData) {
  if (!list) return nullptr;
  for (QSInt32 i = 0; i < list->count; ++i)
    if (proc(list->items[i], clientData) == 0) return list->items[i];
  return nullptr;
}

extern "C" void QSPtrListInsert(QSPtrList list, QSInt32 index, void *item) {
  if (index < 0) index = 0;
  if (index > list->count) index = list->count;
  if (list->count >= list->capacity) MakeRoom(list);
  std::memmove(list->items + index + 1, list->items + index, (size_t)(list->count - index) * sizeof(void *));
  list->items[index] = item;
  ++list->count;
}

// Takes over the block in either case: the list holds it, or it is freed before the error travels
// on.
extern "C" void QSPtrListAppendOrFree(QSPtrList list, void *block) {
  QS_DURING
    QSPtrListInsert(list, list->count, block);
    QS_HANDLER
    QSMemFree(block);
    QS_RERAISE();
  QS_END_HANDLER
}

extern "C" void QSPtrListRemoveAt(QSPtrList list, QSInt32 index) {
  if (!list || index < 0 || index >= list->count) return;
  std::memmove(list->items + index, list->items + index + 1, (size_t)(list->count - index - 1) * sizeof(void *));
  --list->count;
  if (list->count == 0) {
    QSMemFree(list->items);
    list->items = nullptr;
    list->capacity = 0;
  } else if (list->count * 2 < list->capacity) {
    // Count x 2 below the capacity means the items fit into half of it: 3 items in 8 slots move to
    // 4. If memory refuses, the larger block simply stays in use.
    QSInt32 half = list->capacity / 2;
    void *items = Resize(list->items, half);
    if (items) {
      list->items = static_cast<void **>(items);
      list->capacity = half;
    }
  }
}

extern "C" void QSPtrListSort(QSPtrList list, QSPtrCompareProc compare, void *clientData) {
  if (!list || list->count < 2) return;
  QSPtrQuickSort(list->items, list->items + list->count, compare, clientData);
}
