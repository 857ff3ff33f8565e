// pagecraft32's own kit: allocation that raises, block pools, growable
// arrays with a 64 KB store, pointer lists, hash tables, rings and 16.16
// fixed-point routines. Memory comes from the host's allocator through
// "QuilSupport"; failures raise through "Core" (codes in pde_errors.h).
#ifndef PDE_KIT_H
#define PDE_KIT_H

#include "pde_errors.h"
#include "qs_fixed.h"
#include "qs_plugin.h"
#include "qs_types.h"

#include <utility>

// Raises a code through the host; does not return.
[[noreturn]] void PDERaise(QSErrorCode code);

// Runs body under a frame of the plug-in; when anything raises inside it,
// runs cleanup and raises the same code again.
template <class Body, class Cleanup>
void PDEDuring(Body &&body, Cleanup &&cleanup) {
  QSErrorCode code = QSPlugInTry(std::forward<Body>(body));
  if (code) {
    cleanup();
    PDERaise(code);
  }
}

// Allocation over the host's QSMemAlloc, QSMemRealloc and QSMemFree.
void *PDEMemAlloc(QSUns32 size);                       // raises 2 on failure
void *PDEMemCalloc(QSUns32 count, QSUns32 size);       // zeroed; null on failure
void *PDEMemCallocRaise(QSUns32 count, QSUns32 size);  // zeroed; raises 2 on failure
void *PDEMemRealloc(void *block, QSUns32 size);        // raises 2; the old block stays valid then
void PDEMemFree(void *block);                          // null does nothing

// Block pool: elements of one size, handed out from chunks and kept on a
// free list; memory goes back to the heap only when the pool is destroyed.
typedef struct PDEPoolRec *PDEPool;
// perChunk 0 or -1: 1020 / size; limit 0 or -1: no limit, else the number
// of elements past which Alloc raises the limit code; preallocated > 0
// makes one block for that many elements at once.
PDEPool PDEPoolNew(QSInt32 elementSize, QSInt32 perChunk, QSInt32 limit, QSInt32 preallocated);
void *PDEPoolAlloc(PDEPool pool);  // not zeroed
void PDEPoolFree(PDEPool pool, void *element);
void PDEPoolDestroy(PDEPool pool);  // null does nothing
QSInt32 PDEPoolElementSize(PDEPool pool);
QSInt32 PDEPoolPerChunk(PDEPool pool);
QSInt32 PDEPoolCount(void);  // pools alive

// Growable array: cells of one size, or pointers to records of one size.
// The cell store stays below 65,536 bytes.
typedef struct PDEArrayRec *PDEArray;
PDEArray PDEArrayNew(QSInt32 cellSize);
PDEArray PDEArrayNewRecords(QSInt32 recordSize, QSInt32 chunkBytes);
QSInt32 PDEArrayCount(PDEArray array);
QSInt32 PDEArrayCapacity(PDEArray array);
// The cell (or the record) at the index; raises 0x40000003 outside the count.
void *PDEArrayGet(PDEArray array, QSInt32 index);
// Appends a copy of data (zeroes when null); answers the new index.
QSInt32 PDEArrayAppend(PDEArray array, const void *data);
void PDEArrayRemove(PDEArray array, QSInt32 index);
void PDEArrayDestroy(PDEArray array);  // null does nothing

// Pointer list.
typedef struct PDEPtrListRec *PDEPtrList;
typedef QSBool (*PDEPtrListFindProc)(void *item, void *clientData);  // false: found
PDEPtrList PDEPtrListNew(QSInt32 capacity);
QSInt32 PDEPtrListCount(PDEPtrList list);
QSInt32 PDEPtrListCapacity(PDEPtrList list);
void *PDEPtrListGet(PDEPtrList list, QSInt32 index);
void PDEPtrListInsert(PDEPtrList list, QSInt32 index, void *item);  // index clamped to 0..count
void PDEPtrListRemove(PDEPtrList list, QSInt32 index);
void *PDEPtrListFindFirst(PDEPtrList list, PDEPtrListFindProc proc, void *clientData);
void PDEPtrListDestroy(PDEPtrList list);  // null does nothing

// Hash table of fixed-size keys and values, copied in.
typedef struct PDEHashTableRec *PDEHashTable;
// Answers the bucket, 0 .. buckets - 1.
typedef QSUns32 (*PDEHashProc)(const void *key, QSInt32 keySize, QSInt32 buckets);
typedef QSBool (*PDEHashEqualProc)(const void *a, const void *b, QSInt32 keySize);
typedef QSBool (*PDEHashEnumProc)(void *clientData, void *key, void *value);  // false stops
QSUns32 PDEHashDefault(const void *key, QSInt32 keySize, QSInt32 buckets);
PDEHashTable PDEHashNew(QSInt32 buckets, QSInt32 keySize, QSInt32 valueSize, PDEHashProc hash, PDEHashEqualProc equal);
void *PDEHashFind(PDEHashTable table, const void *key);
QSBool PDEHashFindCopy(PDEHashTable table, const void *key, void *value);
void PDEHashAdd(PDEHashTable table, const void *key, const void *value);
QSBool PDEHashRemove(PDEHashTable table, const void *key);
void PDEHashEnum(PDEHashTable table, PDEHashEnumProc proc, void *clientData);
void PDEHashDestroy(PDEHashTable table);  // null does nothing

// Ring: an empty ring's head points to itself both ways.
typedef struct PDERing {
  struct PDERing *prev, *next;
} PDERing;
typedef QSBool (*PDERingEnumProc)(PDERing *node, void *clientData);  // false stops
void PDERingInit(PDERing *head);
void PDERingInsert(PDERing *head, PDERing *node);  // the node becomes the newest
void PDERingRemove(PDERing *node);
// Newest first; answers the node where the walk stopped, or the head.
PDERing *PDERingEnum(PDERing *head, PDERingEnumProc proc, void *clientData);

// Fixed point.
QSFixed PDEFixedMul(QSFixed a, QSFixed b);
void PDEMatrixSetIdentity(QSFixedMatrix *m);
QSBool PDEMatrixEqual(const QSFixedMatrix *a, const QSFixedMatrix *b);
QSBool PDEMatrixIsIdentity(const QSFixedMatrix *m);
// Moves the origin by (x, y) of the matrix's own space.
void PDEMatrixTranslate(QSFixedMatrix *m, QSFixed x, QSFixed y);
void PDEMatrixTransformVector(const QSFixedMatrix *m, QSFixedPoint *p);
void PDEMatrixTransformPoint(const QSFixedMatrix *m, QSFixedPoint *p);
void PDEMatrixTransformPoints(const QSFixedMatrix *m, QSFixedPoint p[4]);
void PDERectNormalize(QSFixedRect *r);
void PDERectInset(QSFixedRect *r, QSFixed dx, QSFixed dy);
void PDERectUnion(QSFixedRect *out, const QSFixedRect *a, const QSFixedRect *b);
// (left, top), (right, top), (left, bottom), (right, bottom).
void PDERectToPoints(const QSFixedRect *r, QSFixedPoint p[4]);
// An optional sign and decimal digits; the value saturates. Answers the
// position after them (text itself, value 0, when there are no digits).
const char *PDEParseInt(const char *text, QSInt32 *value);

#endif
