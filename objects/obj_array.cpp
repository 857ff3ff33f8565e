// Arrays: element access, put, insert, remove.
#include "obj_priv.h"

#include <cstddef>
#include <cstring>

#include "qs_mem.h"

// The result points into the array's current block. Grow may move that block, so use the pointer
// Grow returns afterwards.
static LymArrayData *ArrayData(LymObj array, LymEntry **entry) {
  return static_cast<LymArrayData *>(LymObjGetData(array, LymTypeArray, entry));
}

LymObj QSCALL LymArrayGetElem(LymObj array, QSInt32 index) {
  LymArrayData *a = ArrayData(array, nullptr);
  // Reading outside the array gives the null object, whereas LymArrayPutElem raises on a negative
  // index.
  if (index < 0 || index >= a->count) return LymObjGetNull();
  return a->slots[index];
}

QSInt32 QSCALL LymArrayGetLength(LymObj array) { return ArrayData(array, nullptr)->count; }

// Grows the block to hold exactly `capacity` values.
static LymArrayData *Grow(LymObj array, LymEntry *e, LymArrayData *a, QSInt32 capacity) {
  if (capacity > LymObjMaxValues) QSRaiseNoReturn(LymErrTooManyValues);
  if (capacity <= a->capacity) return a;
  LymDoc doc = LymObjGetDoc(array);
  QSUns32 grow = 8u * (QSUns32)(capacity - a->capacity);
  // The added bytes are charged before the block grows and given back if that fails; going from 4
  // to 6 values charges 16. On failure the entry still holds the old block, unchanged.
  LymDocReserve(doc, grow);
  void *p = QSMemRealloc(a, (QSUns32)offsetof(LymArrayData, slots) + 8u * (QSUns32)capacity);
  if (!p) {
    LymDocUncharge(doc, grow);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  a = static_cast<LymArrayData *>(p);
  std::memset(&a->slots[a->capacity], 0, grow);
  a->capacity = (QSUns16)capacity;
  // The block may have moved, so the entry must follow it.
  e->value.block = a;
  return a;
}

void QSCALL LymArrayPutElem(LymObj array, QSInt32 index, LymObj value) {
  if (index < 0) QSRaiseNoReturn(QSErrBadParm);
  LymEntry *e = nullptr;
  LymArrayData *a = ArrayData(array, &e);
  LymEntryLock lock(e);
  // Storing the value already there must stop here: the steps below would attach it and then
  // detach it as the old one. The array still counts as changed.
  if (index < a->count && a->slots[index].head == value.head && a->slots[index].id == value.id) {
    LymObjMarkChanged(array.id);
    return;
  }
  if (index >= a->capacity) a = Grow(array, e, a, index + 1);
  LymObjSetContainer(value, array.id, 1);
  LymObj old = a->slots[index];
  a->slots[index] = value;
  if (index < a->count) LymObjDetach(old, array.id);
  // A put past the end leaves a gap of zeroed slots: with count 2, index 5 makes the count 6 and
  // skips slots 2 to 4.
  if (index + 1 > a->count) a->count = (QSUns16)(index + 1);
  LymObjMarkChanged(array.id);
}

void QSCALL LymArrayInsertElem(LymObj array, QSInt32 index, LymObj value) {
  if (index < 0) index = 0;
  LymEntry *e = nullptr;
  LymArrayData *a = ArrayData(array, &e);
  // Unlike a put, an insert leaves no gap: with count 3, index 7 appends at 3.
  if (index >= a->count) {
    LymArrayPutElem(array, a->count, value);
    return;
  }
  LymEntryLock lock(e);
  if (a->count + 1 > a->capacity) a = Grow(array, e, a, a->count + 1);
  LymObjSetContainer(value, array.id, 1);
  // Needs the room made above: with count 5 and index 2, three values move up to slots 3 to 5.
  std::memmove(&a->slots[index + 1], &a->slots[index], sizeof(LymObj) * (size_t)(a->count - index));
  a->slots[index] = value;
  a->count = (QSUns16)(a->count + 1);
  LymObjMarkChanged(array.id);
}

QSInt32 LymArrayFindElem(LymObj array, LymObj value) {
  for (QSInt32 i = 0;; ++i) {
    LymArrayData *a = ArrayData(array, nullptr);
    if (i >= a->count) return -1;
    if (LymObjEqual(a->slots[i], value)) return i;
  }
}

void QSCALL LymArrayRemoveElem(LymObj array, LymObj value) {
  // Only the first equal element goes; without a match the array isn't marked changed.
  QSInt32 i = LymArrayFindElem(array, value);
  if (i < 0) return;
  LymArrayData *a = ArrayData(array, nullptr);
  LymObj old = a->slots[i];
  std::memmove(&a->slots[i], &a->slots[i + 1], sizeof(LymObj) * (size_t)(a->count - i - 1));
  a->slots[a->count - 1] = LymObjGetNull();
  a->count = (QSUns16)(a->count - 1);
  LymObjDetach(old, array.id);
  LymObjMarkChanged(array.id);
}

void LymArraySetLength(LymObj array, QSInt32 n) {
  if (n < 0) QSRaiseNoReturn(QSErrBadParm);
  LymArrayData *a = ArrayData(array, nullptr);
  if (n > a->count) {
    // Storing null in the last slot extends the count to n.
    LymArrayPutElem(array, n - 1, LymObjGetNull());
    return;
  }
  // Dropped elements are released, so that slots beyond the count hold null.
  for (QSInt32 i = n; i < a->count; ++i) {
    LymObjDetach(a->slots[i], array.id);
    a->slots[i] = LymObjGetNull();
  }
  a->count = (QSUns16)n;
  LymObjMarkChanged(array.id);
}

// Fills no more than the smaller of max and the length; the remaining values keep what the caller
// put there.
void LymArrayGetFixedValues(LymObj array, QSFixed *values, QSInt32 max) {
  QSInt32 n = LymArrayGetLength(array);
  for (QSInt32 i = 0; i < n && i < max; ++i) values[i] = LymFixedGetValue(LymArrayGetElem(array, i));
}
