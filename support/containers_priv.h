// Internals of the containers shared by their sources and tests.
#ifndef QS_CONTAINERS_PRIV_H
#define QS_CONTAINERS_PRIV_H

#include "qs_containers.h"

// Arrays alive now (their heads share one pool that goes with the last).
QSInt32 QSArrayLiveCount();

// Fields that an item array keeps in its array head.
struct QSItemArrayExt {
  QSInt32 itemSize;       // rounded up to 4
  QSInt32 itemsPerChunk;  // chunk bytes / item size
  QSPool pool;            // items of up to 100 bytes, made on the first add
  QSInt32 givenSize;      // the caller's item size: the bytes an add copies
};

inline QSItemArrayExt *QSItemArrayFields(QSArray a) {
  static_assert(sizeof(QSItemArrayExt) <= sizeof(a->ext), "item array fields fit the head");
  return reinterpret_cast<QSItemArrayExt *>(a->ext.bytes);
}

struct QSByteStoreRec {
  QSArray blocks;  // slot 0 holds no block
  QSInt32 blockSize;
};

struct QSHashNode {
  void *entry;
  QSHashNode *next;
};

struct QSHashTableRec {
  QSUns16 bucketCount;
  QSUns16 keySize;
  QSUns16 keyStride;
  QSUns16 valueSize;
  QSPool nodePool;
  QSPool entryPool;
  QSHashProc hash;
  QSHashEqualProc equal;
  QSHashNode cells[1];  // bucketCount cells follow
};

#endif
