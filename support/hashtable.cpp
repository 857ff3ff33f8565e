// Hash tables with fixed-size keys and values, chained per bucket.
#include "containers_priv.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Values start at the key stride; a pointer-sized stride keeps values that
// hold pointers aligned.
constexpr QSUns32 kStrideUnit = sizeof(void *) > 4 ? sizeof(void *) : 4;

// An entry is one block: the key at its start, padding up to the key stride, then the value.
char *KeyOf(void *entry) { return static_cast<char *>(entry); }
void *ValueOf(QSHashTable t, void *entry) { return static_cast<char *>(entry) + t->keyStride; }

QSUns16 BucketOf(QSHashTable t, const void *key) {
  // A caller's hash procedure may return a number beyond the bucket count; the next line folds it
  // into range instead of indexing past the cells.
  QSUns16 h = t->hash(key, t->keySize, t->bucketCount);
  return h < t->bucketCount ? h : (QSUns16)(h % t->bucketCount);
}

// The key looked up is passed first and the stored key second, which matters to an equality
// procedure that treats them differently.
bool Matches(QSHashTable t, const void *key, void *entry) { return t->equal(key, KeyOf(entry), t->keySize) != 0; }

}  // namespace

extern "C" QSUns16 QSHashBytes(const void *key, QSUns16 keySize, QSUns16 bucketCount) {
  if (bucketCount == 0) return 0;
  const unsigned char *p = static_cast<const unsigned char *>(key);
  QSUns32 h = 0;
  // Reducing at every step keeps h below 65535, so h * 32 plus a byte fits in 32 bits. Key bytes
  // 1, 2 with 10 buckets give 1, then 34 % 10 = 4.
  for (QSUns16 i = 0; i < keySize; ++i) h = (h * 32 + p[i]) % bucketCount;
  return (QSUns16)h;
}

// Compares raw bytes, so a struct used as a key needs its padding set consistently.
extern "C" QSInt16 QSHashKeysEqual(const void *a, const void *b, QSUns16 keySize) {
  return std::memcmp(a, b, keySize) == 0 ? 1 : 0;
}

extern "C" QSHashTable QSHashTableNew(QSUns16 bucketCount, QSUns16 keySize, QSUns16 valueSize, QSHashProc hash,
                                      QSHashEqualProc equal) {
  if (bucketCount == 0) QSRaiseNoReturn(QSErrBadParm);
  size_t bytes = offsetof(QSHashTableRec, cells) + (size_t)bucketCount * sizeof(QSHashNode);
  // The cells follow the header in the same block. Zeroed memory makes every bucket start empty.
  QSHashTable t = static_cast<QSHashTable>(QSMemCallocChecked(1, (QSUns32)bytes));
  t->bucketCount = bucketCount;
  t->keySize = keySize;
  // Rounds the key size up to the stride unit: with 8-byte pointers a 5-byte key takes 8 bytes.
  t->keyStride = (QSUns16)((keySize + kStrideUnit - 1) / kStrideUnit * kStrideUnit);
  t->valueSize = valueSize;
  t->hash = hash ? hash : QSHashBytes;
  t->equal = equal ? equal : QSHashKeysEqual;
  QSErrorCode err = QSTry([&] {
    t->nodePool = QSPoolNew(sizeof(QSHashNode), 0, 0, 0, 0);
    t->entryPool = QSPoolNew((QSInt32)t->keyStride + valueSize, 0, 0, 0, 0);
  });
  if (err) {
    // Making the entry pool is the last step that can fail, so on an error there is no entry pool
    // to give back.
    QSPoolDestroy(t->nodePool);
    QSMemFree(t);
    QSRaiseNoReturn(err);
  }
  return t;
}

// Doesn't look for an equal key. A duplicate goes to the end of its chain, where the older entry
// hides it from QSHashTableFind until that one is removed.
extern "C" void QSHashTableAdd(QSHashTable t, const void *key, const void *value) {
  void *entry = QSPoolAllocChecked(t->entryPool);
  // Clears the padding, and leaves the value all zero when the caller passes none.
  std::memset(entry, 0, (size_t)t->keyStride + t->valueSize);
  std::memcpy(KeyOf(entry), key, t->keySize);
  if (t->valueSize > 0 && value) std::memcpy(ValueOf(t, entry), value, t->valueSize);
  QSHashNode *cell = &t->cells[BucketOf(t, key)];
  // The first entry of a bucket sits in the cell itself; only further ones need a node from the
  // pool.
  if (!cell->entry) {
    cell->entry = entry;
    return;
  }
  // The unchecked allocation lets the entry be returned to its pool before the error is raised.
  QSHashNode *node = static_cast<QSHashNode *>(QSPoolAlloc(t->nodePool));
  if (!node) {
    QSPoolFree(t->entryPool, entry);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  node->entry = entry;
  node->next = nullptr;
  QSHashNode **at = &cell->next;
  while (*at) at = &(*at)->next;
  *at = node;
}

// The result points into the stored entry, so the value can be changed in place. It stays usable
// until that entry is removed or the table destroyed; removing other entries doesn't move it.
extern "C" void *QSHashTableFind(QSHashTable t, const void *key) {
  if (!t) return nullptr;
  QSHashNode *cell = &t->cells[BucketOf(t, key)];
  if (!cell->entry) return nullptr;
  if (Matches(t, key, cell->entry)) return ValueOf(t, cell->entry);
  for (QSHashNode *n = cell->next; n; n = n->next)
    if (Matches(t, key, n->entry)) return ValueOf(t, n->entry);
  return nullptr;
}

extern "C" QSBool QSHashTableRemove(QSHashTable t, const void *key) {
  if (!t) return 0;
  QSHashNode *cell = &t->cells[BucketOf(t, key)];
  if (!cell->entry) return 0;
  if (Matches(t, key, cell->entry)) {
    QSPoolFree(t->entryPool, cell->entry);
    QSHashNode *first = cell->next;
    if (first) {
      // The next entry moves up into the cell and its node is freed. An empty cell must mean an
      // empty chain, because lookups stop at a cell without an entry.
      cell->entry = first->entry;
      cell->next = first->next;
      QSPoolFree(t->nodePool, first);
    } else {
      cell->entry = nullptr;
    }
    return 1;
  }
  for (QSHashNode **at = &cell->next; *at; at = &(*at)->next) {
    QSHashNode *n = *at;
    if (Matches(t, key, n->entry)) {
      *at = n->next;
      QSPoolFree(t->entryPool, n->entry);
      QSPoolFree(t->nodePool, n);
      return 1;
    }
  }
  return 0;
}

// Goes bucket by bucket, in order of insertion within each bucket, and stops as soon as the
// procedure returns 0.
extern "C" void QSHashTableEnum(QSHashTable t, QSHashEnumProc proc, void *clientData) {
  if (!t) return;
  for (QSUns16 b = 0; b < t->bucketCount; ++b) {
    QSHashNode *cell = &t->cells[b];
    if (!cell->entry) continue;
    QSHashNode *next = cell->next;
    if (!proc(clientData, KeyOf(cell->entry), ValueOf(t, cell->entry))) return;
    for (QSHashNode *n = next; n; n = next) {
      next = n->next;
      if (!proc(clientData, KeyOf(n->entry), ValueOf(t, n->entry))) return;
    }
  }
}

// Frees the entries with their pools, but nothing that the stored keys or values point to; that
// remains the caller's.
extern "C" void QSHashTableDestroy(QSHashTable t) {
  if (!t) return;
  QSPoolDestroy(t->nodePool);
  QSPoolDestroy(t->entryPool);
  QSMemFree(t);
}
