// Containers: block pools, growable arrays (data below 64 KB), pointer
// lists, item arrays, segmented arrays, byte stores, hash tables, rings,
// sorting and searching. All allocate through the allocator and raise on
// failure; none is thread-safe.
#ifndef QS_CONTAINERS_H
#define QS_CONTAINERS_H

#include "qs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Pools of fixed-size blocks ---- */
typedef struct QSPoolRec *QSPool;

typedef struct QSPoolStats {
  QSInt32 blocksPerChunk;
  QSInt32 blocksMade;  // chunk count x blocks per chunk + preallocated
  QSInt32 minChunks;
  QSInt32 chunkSize;
  QSInt32 chunkLimit;  // 0 = none
} QSPoolStats;

// blocksPerChunk 0 or -1: as many as fit 2172 bytes (at least 1);
// blockLimit 0 or -1: none. Bad counts raise QSErrBadParm; no memory raises QSErrNoMemory.
QSPool QSPoolNew(QSInt32 blockSize, QSInt32 blocksPerChunk, QSInt32 blockLimit, QSInt32 preallocated,
                 QSInt32 minChunks);
void *QSPoolAllocChecked(QSPool pool);
void *QSPoolAlloc(QSPool pool);
QSBool QSPoolAddChunk(QSPool pool, QSBool raiseOnFailure);
void QSPoolFree(QSPool pool, void *block);
void QSPoolDestroy(QSPool pool);
QSInt32 QSPoolGetStats(QSPool pool, QSPoolStats *stats);

/* ---- Growable arrays (data always below 0x10000 bytes) ---- */
typedef struct QSArrayRec {
  QSUns16 elemSize;
  QSUns16 count;
  QSUns16 capacity;
  QSUns16 growBy;
  void *data;
  uint8_t flags;
  // Room for the fields of records built on an array (name table, item
  // array, segmented array): they keep their own fields here.
  union {
    void *ptrs[6];
    QSInt32 ints[6];
    unsigned char bytes[6 * sizeof(void *)];
  } ext;
} QSArrayRec, *QSArray;

// Growth past the data limit raises QSErrArrayTooBig, or QSErrArrayNoMemory when the data
// would be exactly 0x10000 bytes (also for a first capacity that large);
// data the heap refuses raises QSErrArrayNoMemory at creation and QSErrNoMemory when growing.
// capacity and grow-by of 0 or less take 4 and 32.
QSArray QSArrayNewEx(QSUns16 elemSize, QSInt32 capacity, QSInt32 growBy);
QSArray QSArrayNew(QSUns16 elemSize);
QSArray QSArrayNewMarked(QSUns16 elemSize);
QSUns16 QSArrayAppend(QSArray a, const void *elem);
// Appends a pointer to an array of pointers, growing it first when full;
// answers the new index.
QSInt32 QSArrayPushPtr(QSArray a, void *ptr);
QSUns16 QSArrayDupLast(QSArray a);
// Nothing for an index at or past the count.
void QSArrayRemove(QSArray a, QSUns16 index);
void QSArrayGrow(QSArray a);
void QSArraySetCount(QSArray a, QSUns16 n);
void *QSArrayCompact(QSArray a);
void QSArrayReset(QSArray a);
void QSArrayDestroy(QSArray a);
#define QSArrayCount(a) ((a)->count)
#define QSArrayElem(a, type, i) (((type *)(a)->data)[i])
#define QSArrayElemPtr(a, i) ((void *)((char *)(a)->data + (size_t)(i) * (a)->elemSize))

/* ---- Pointer lists ---- */
typedef struct QSPtrListRec {
  QSInt32 count;
  QSInt32 capacity;
  void **items;
} QSPtrListRec, *QSPtrList;

typedef QSInt32 (*QSPtrListFindProc)(void *item, void *clientData);
typedef QSInt16 (*QSPtrCompareProc)(const void *a, const void *b, void *clientData);

// Raises QSErrNoMemory when memory is short; a failed growth leaves the list as it was.
QSPtrList QSPtrListNew(QSInt32 capacity);
void QSPtrListDestroy(QSPtrList list);
QSInt32 QSPtrListCount(QSPtrList list);
void *QSPtrListGet(QSPtrList list, QSInt32 index);
QSInt32 QSPtrListIndexOf(QSPtrList list, const void *item);
void *QSPtrListFind(QSPtrList list, QSPtrListFindProc proc, void *clientData);
void QSPtrListInsert(QSPtrList list, QSInt32 index, void *item);
// Appends a block from QSMemAlloc, which the list's owner frees; where the
// list cannot grow, frees the block and raises again.
void QSPtrListAppendOrFree(QSPtrList list, void *block);
void QSPtrListRemoveAt(QSPtrList list, QSInt32 index);
void QSPtrListSort(QSPtrList list, QSPtrCompareProc compare, void *clientData);

/* ---- Item arrays ---- */
typedef QSArray QSItemArray;
// Items (item size rounded up to 4) are owned by the array; items of up to
// 100 bytes come from a pool made on the first add. An add copies the item
// size given at creation and zeroes the rounding.
QSItemArray QSItemArrayNew(QSInt32 itemSize, QSInt32 chunkBytes);
QSUns16 QSItemArrayAdd(QSItemArray a, const void *item);
void QSItemArrayRemove(QSItemArray a, QSUns16 index);
void QSItemArrayDestroy(QSItemArray a);
#define QSItemArrayGet(a, i) (((void **)(a)->data)[i])

/* ---- Segmented arrays of 4-byte items ---- */
typedef QSArray QSBigArray;
// Flag bit 0 makes the arrays with QSArrayNewMarked. QSBigArraySet with a
// negative index raises QSErrBadParm.
QSBigArray QSBigArrayNew(QSInt32 flags);
void QSBigArrayAppend(QSBigArray a, QSUns32 item);
QSInt32 QSBigArrayCount(QSBigArray a);
QSUns32 *QSBigArrayGetPtr(QSBigArray a, QSInt32 n);
void QSBigArraySet(QSBigArray a, QSInt32 n, QSUns32 item);
void QSBigArrayDestroy(QSBigArray a);

/* ---- Byte stores addressed by 32-bit handles ---- */
typedef struct QSByteStoreRec *QSByteStore;
// Block size 0: blocks grow by 4096 bytes up to their limit; otherwise a
// block is started whenever used + length + 4 would pass the block size.
// Bytes are placed at offsets rounded up to 4. GetPtr answers none for a
// handle that names no block.
QSByteStore QSByteStoreNew(QSInt32 blockSize);
QSUns32 QSByteStoreAppend(QSByteStore store, const void *bytes, QSInt32 length);
void *QSByteStoreGetPtr(QSByteStore store, QSUns32 handle);
void QSByteStoreCompact(QSByteStore store);
void QSByteStoreDestroy(QSByteStore store);

/* ---- Hash tables with fixed-size keys and values ---- */
typedef struct QSHashTableRec *QSHashTable;
typedef QSUns16 (*QSHashProc)(const void *key, QSUns16 keySize, QSUns16 bucketCount);
typedef QSInt16 (*QSHashEqualProc)(const void *a, const void *b, QSUns16 keySize);
typedef QSInt32 (*QSHashEnumProc)(void *clientData, const void *key, void *value);

// A bucket count of 0 raises QSErrBadParm. Values start at the key size
// rounded up to the pointer size, so values may hold pointers. Find answers
// a pointer to the stored value (valid until the entry is removed).
QSHashTable QSHashTableNew(QSUns16 bucketCount, QSUns16 keySize, QSUns16 valueSize, QSHashProc hash,
                           QSHashEqualProc equal);
void QSHashTableAdd(QSHashTable t, const void *key, const void *value);
void *QSHashTableFind(QSHashTable t, const void *key);
QSBool QSHashTableRemove(QSHashTable t, const void *key);
void QSHashTableEnum(QSHashTable t, QSHashEnumProc proc, void *clientData);
void QSHashTableDestroy(QSHashTable t);
QSUns16 QSHashBytes(const void *key, QSUns16 keySize, QSUns16 bucketCount);
QSInt16 QSHashKeysEqual(const void *a, const void *b, QSUns16 keySize);

/* ---- Intrusive rings ---- */
typedef struct QSRingNode {
  struct QSRingNode *prev;
  struct QSRingNode *next;
} QSRingNode;
typedef QSInt32 (*QSRingEnumProc)(QSRingNode *node, void *clientData);

QSRingNode *QSRingInit(QSRingNode *head);
void QSRingInsertAfter(QSRingNode *node, QSRingNode *newNode);
void QSRingRemove(QSRingNode *node);
// Returns the node whose call returned 0 (low 16 bits), else the head.
QSRingNode *QSRingEnum(QSRingNode *head, QSRingEnumProc proc, void *clientData);
void QSRingDestroy(QSRingNode *head);

/* ---- Sorting and searching ---- */
typedef QSInt16 (*QSCompareProc)(const void *a, const void *b);
void QSSortArray4(void *array, QSInt32 count, QSInt32 elemSize, QSCompareProc compare);
void QSSortArray(void *array, QSInt32 count, QSInt32 elemSize, QSCompareProc compare);
void QSQuickSortCore(char *first, char *end);
void QSPtrQuickSort(void **first, void **end, QSPtrCompareProc compare, void *clientData);
void *QSBinarySearch(const void *key, const void *array, QSInt32 count, QSInt32 elemSize, QSCompareProc compare);

#ifdef __cplusplus
}
#endif

#endif
