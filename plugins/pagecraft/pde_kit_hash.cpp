// The kit's hash tables and rings.
#include "pde_kit.h"

#include <cstring>

namespace {

// Keys and values sit in one entry, each part aligned for a pointer.
constexpr QSInt32 kAlign = sizeof(void *) > 4 ? (QSInt32)sizeof(void *) : 4;

// kAlign is a power of two, so the mask clears the low bits: with kAlign 8, 5 gives 12 & ~7 = 8,
// and 8 stays 8.
QSInt32 RoundUp(QSInt32 n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// A bucket is the first node of its chain, held in the bucket array.
struct Node {
  char *entry;  // key, then value; null in an empty bucket
  Node *next;
};

}  // namespace

// A chained table in three parts: the bucket array with the first node of each chain, a pool for
// further nodes and a pool for entries.
struct PDEHashTableRec {
  QSInt32 buckets;
  QSInt32 keySize;
  QSInt32 keyStride;
  QSInt32 valueSize;
  PDEPool nodes;
  PDEPool entries;
  PDEHashProc hash;
  PDEHashEqualProc equal;
  Node *table;
};

namespace {

QSBool DefaultEqual(const void *a, const void *b, QSInt32 keySize) { return std::memcmp(a, b, (size_t)keySize) == 0; }

Node *BucketOf(PDEHashTableRec *t, const void *key) {
  // The result is reduced once more, so a caller's hash procedure may return a number past the
  // bucket count.
  return &t->table[t->hash(key, t->keySize, t->buckets) % (QSUns32)t->buckets];
}

void CheckTable(PDEHashTable t) {
  if (!t) PDERaise(PDEErrBadParm);
}

// Also the undo step of PDEHashNew, when the parts not yet made are still null from the zeroed
// record.
void FreeTable(PDEHashTableRec *t) {
  PDEPoolDestroy(t->nodes);
  PDEPoolDestroy(t->entries);
  PDEMemFree(t->table);
  PDEMemFree(t);
}

}  // namespace

QSUns32 PDEHashDefault(const void *key, QSInt32 keySize, QSInt32 buckets) {
  const unsigned char *k = static_cast<const unsigned char *>(key);
  QSUns32 h = 0;
  // Reducing at each step keeps h below the bucket count, so h * 32 cannot overflow within the
  // limit of PDEHashNew. With 37 buckets the key bytes 1, 2 give 1, then 34.
  for (QSInt32 i = 0; i < keySize; ++i) h = (h * 32 + k[i]) % (QSUns32)buckets;
  return h;
}

PDEHashTable PDEHashNew(QSInt32 buckets, QSInt32 keySize, QSInt32 valueSize, PDEHashProc hash, PDEHashEqualProc equal) {
  if (buckets <= 0 || buckets > 0xFFFF || keySize <= 0 || keySize > 0x8000 || valueSize < 0 || valueSize > 0x8000) {
    PDERaise(PDEErrBadParm);
  }
  PDEHashTableRec *t = static_cast<PDEHashTableRec *>(PDEMemCallocRaise(1, sizeof(PDEHashTableRec)));
  t->buckets = buckets;
  t->keySize = keySize;
  t->keyStride = RoundUp(keySize);
  t->valueSize = valueSize;
  t->hash = hash ? hash : PDEHashDefault;
  t->equal = equal ? equal : DefaultEqual;
  PDEDuring(
      [&] {
        t->table = static_cast<Node *>(PDEMemCallocRaise((QSUns32)buckets, sizeof(Node)));
        t->nodes = PDEPoolNew(sizeof(Node), 0, 0, 0);
        // With kAlign 8, a 5-byte key and a 3-byte value need 8 + 3 = 11 bytes, rounded up to 16.
        t->entries = PDEPoolNew(RoundUp(t->keyStride + valueSize), 0, 0, 0);
      },
      [&] { FreeTable(t); });
  return t;
}

// The answer points into the entry and holds until the key is removed or the table destroyed. With
// valueSize 0 it is still non-null, so it tells that the key is there.
void *PDEHashFind(PDEHashTable t, const void *key) {
  CheckTable(t);
  Node *n = BucketOf(t, key);
  if (!n->entry) return nullptr;
  for (; n; n = n->next) {
    if (t->equal(n->entry, key, t->keySize)) return n->entry + t->keyStride;
  }
  return nullptr;
}

// A miss leaves value untouched, so a caller can preset a default, as the parser's Execute does.
QSBool PDEHashFindCopy(PDEHashTable t, const void *key, void *value) {
  void *v = PDEHashFind(t, key);
  if (!v) return false;
  if (value && t->valueSize) std::memcpy(value, v, (size_t)t->valueSize);
  return true;
}

// The key is not looked up first: a duplicate goes to the end of the chain, and PDEHashFind
// answers the older entry until that one is removed.
void PDEHashAdd(PDEHashTable t, const void *key, const void *value) {
  CheckTable(t);
  Node *bucket = BucketOf(t, key);
  Node *node = nullptr;
  if (bucket->entry) node = static_cast<Node *>(PDEPoolAlloc(t->nodes));
  char *entry = nullptr;
  // Both allocations come before any linking, so a failure leaves the table as it was.
  PDEDuring([&] { entry = static_cast<char *>(PDEPoolAlloc(t->entries)); }, [&] { PDEPoolFree(t->nodes, node); });
  std::memcpy(entry, key, (size_t)t->keySize);
  if (t->valueSize) {
    if (value) {
      std::memcpy(entry + t->keyStride, value, (size_t)t->valueSize);
    } else {
      std::memset(entry + t->keyStride, 0, (size_t)t->valueSize);
    }
  }
  if (!node) {
    bucket->entry = entry;
    bucket->next = nullptr;
    return;
  }
  node->entry = entry;
  node->next = nullptr;
  Node *last = bucket;
  while (last->next) last = last->next;
  last->next = node;
}

QSBool PDEHashRemove(PDEHashTable t, const void *key) {
  CheckTable(t);
  Node *bucket = BucketOf(t, key);
  if (!bucket->entry) return false;
  Node *prev = nullptr;
  for (Node *n = bucket; n; prev = n, n = n->next) {
    if (!t->equal(n->entry, key, t->keySize)) continue;
    PDEPoolFree(t->entries, n->entry);
    if (n != bucket) {
      prev->next = n->next;
      PDEPoolFree(t->nodes, n);
    } else if (Node *second = bucket->next) {
      *bucket = *second;
      // The first node lives in the bucket array and cannot go back to the pool, so the second was
      // copied into it and its own node is freed.
      PDEPoolFree(t->nodes, second);
    } else {
      bucket->entry = nullptr;
    }
    return true;
  }
  return false;
}

// The next node is read after proc returns, so proc must not remove entries. A false answer ends
// the whole walk.
void PDEHashEnum(PDEHashTable t, PDEHashEnumProc proc, void *clientData) {
  CheckTable(t);
  for (QSInt32 b = 0; b < t->buckets; ++b) {
    if (!t->table[b].entry) continue;
    for (Node *n = &t->table[b]; n; n = n->next) {
      if (!proc(clientData, n->entry, n->entry + t->keyStride)) return;
    }
  }
}

void PDEHashDestroy(PDEHashTable t) {
  if (t) FreeTable(t);
}

// ---- Rings

void PDERingInit(PDERing *head) { head->prev = head->next = head; }

// The node goes right behind the head, so PDERingEnum meets the newest first.
void PDERingInsert(PDERing *head, PDERing *node) {
  node->prev = head;
  node->next = head->next;
  head->next->prev = node;
  head->next = node;
}

void PDERingRemove(PDERing *node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  // Linked to itself, the node can be removed again without touching the ring.
  node->prev = node->next = node;
}

// Next is read before the call, so proc may unlink or free the node it gets. The result is the
// node proc stopped at, or head after a full walk.
PDERing *PDERingEnum(PDERing *head, PDERingEnumProc proc, void *clientData) {
  for (PDERing *n = head->next; n != head;) {
    PDERing *next = n->next;
    if (!proc(n, clientData)) return n;
    n = next;
  }
  return head;
}
