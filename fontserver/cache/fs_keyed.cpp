// Keyed record caches: two process-wide stores of byte records found by key.
#include "fs_keyed_priv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/fs_shims_priv.h"

namespace {

// Keeps byte records in stores sized by the caller, found through a hash of a 16-bit key and up to
// two byte ranges of the record itself. One index stands for a node, its record and, in variable
// mode, its block; between calls a node is either on one bucket's chain or on the free chain.
// Adding takes a node through RoomFixed or RoomVariable, which evict when they must, and then
// links it into its bucket. Adds and finds stamp records from one clock shared by both slots, and
// eviction compares these stamps. FSKeyedCacheStart must run before a slot can be opened, and no
// lock is taken.
constexpr QSInt16 kFreeSlot = 0x7FFF;
constexpr QSInt32 kPrimes[] = {3, 5, 11, 17, 37, 67, 131, 257, 521, 1031, 2053, 4099, 8209, 16411, 32771};

struct Bucket {
  QSUns32 lowest;  // lowest use stamp in the chain when it was last refreshed
  QSInt32 head;    // node index, -1 empty
};
struct Node {
  QSInt16 key;  // -1 free
  QSUns32 stamp;
  QSInt32 next;
};
// The blocks of used and free nodes together cover the data area, so their sizes add up to
// capacity. A free node of size 0 is a spare that a split can use.
struct Block {
  QSInt32 offset;
  QSInt32 size;  // 0: no block
};

struct Cache {
  QSInt16 slot;
  // In variable mode recordSize is 0 and bytesUsed counts whole blocks, padding included.
  QSInt32 capacity, bytesUsed, recordSize, maximum, records, bucketCount, variable;
  QSInt32 k1Offset, k1Length, k2Offset, k2Length;
  Bucket *buckets;
  Node *nodes;
  QSInt32 freeNodes;
  Block *blocks;
  unsigned char *data;
};

// Null before the start and after the stop; a started slot that is not open carries kFreeSlot.
Cache *gSlots[FSKeyedSlots];
QSUns32 gClock = 0;

Cache *Get(QSInt32 slot) {
  if (slot < 0 || slot >= FSKeyedSlots || !gSlots[slot] || gSlots[slot]->slot == kFreeSlot) return nullptr;
  return gSlots[slot];
}

void FreeAreas(Cache *c) {
  FSFree(c->buckets);
  FSFree(c->nodes);
  FSFree(c->blocks);
  FSFree(c->data);
  *c = Cache{};
  // The clearing leaves 0 here, which is a valid slot number, so the closed mark must be written
  // after it.
  c->slot = kFreeSlot;
}

// Byte i is shifted left by 4, 8, 12 or 16 bits in turn. Key 5 with the first string {1, 2} and no
// second gives 5 ^ 16 ^ 512 = 533, which is bucket 2 of 3. The remainder is taken unsigned, so a
// negative key still gives a valid index.
QSInt32 BucketOf(const Cache *c, QSInt16 key, const unsigned char *s1, const unsigned char *s2) {
  QSUns32 h = (QSUns32)(QSInt32)key;
  if (s1)
    for (QSInt32 i = 0; i < c->k1Length; ++i) h ^= (QSUns32)s1[i] << ((i % 4) * 4 + 4);
  if (s2)
    for (QSInt32 i = 0; i < c->k2Length; ++i) h ^= (QSUns32)s2[i] << ((i % 4) * 4 + 4);
  return (QSInt32)(h % (QSUns32)c->bucketCount);
}

unsigned char *RecordOf(const Cache *c, QSInt32 index) {
  return c->variable ? c->data + c->blocks[index].offset : c->data + (size_t)index * (size_t)c->recordSize;
}
QSInt32 SizeOf(const Cache *c, QSInt32 index) { return c->variable ? c->blocks[index].size : c->recordSize; }

void Refresh(Cache *c, Bucket *b) {
  b->lowest = 0xFFFFFFFFu;
  for (QSInt32 i = b->head; i >= 0; i = c->nodes[i].next)
    if (c->nodes[i].stamp < b->lowest) b->lowest = c->nodes[i].stamp;
}

// The node's block is left alone, so in variable mode the freed bytes stay with the free node
// until TakeFit or Merge uses them.
void PushFree(Cache *c, QSInt32 i) {
  c->nodes[i].key = -1;
  c->nodes[i].stamp = 0xFFFFFFFFu;
  c->nodes[i].next = c->freeNodes;
  c->freeNodes = i;
}

// b must be the bucket that holds index: the counts drop and the node is freed even if the walk
// does not meet it.
void Unlink(Cache *c, Bucket *b, QSInt32 index) {
  for (QSInt32 *at = &b->head; *at >= 0; at = &c->nodes[*at].next)
    if (*at == index) {
      *at = c->nodes[index].next;
      break;
    }
  --c->records;
  c->bytesUsed -= SizeOf(c, index);
  PushFree(c, index);
}

// The least recently used record goes; false when there is none.
bool Evict(Cache *c) {
  // The stored lowest stamps choose the bucket, so only one chain has to be walked for the victim.
  Bucket *best = nullptr;
  for (QSInt32 i = 0; i < c->bucketCount; ++i) {
    Bucket *b = &c->buckets[i];
    if (b->head >= 0 && (!best || b->lowest < best->lowest)) best = b;
  }
  if (!best) return false;
  QSInt32 victim = -1;
  for (QSInt32 i = best->head; i >= 0; i = c->nodes[i].next)
    if ((!c->variable || c->blocks[i].size > 0) && (victim < 0 || c->nodes[i].stamp < c->nodes[victim].stamp))
      victim = i;
  if (victim < 0) return false;
  Unlink(c, best, victim);
  return true;
}

void Reset(Cache *c) {
  c->bytesUsed = c->records = 0;
  for (QSInt32 i = 0; i < c->bucketCount; ++i) c->buckets[i] = Bucket{0xFFFFFFFFu, -1};
  c->freeNodes = -1;
  // Pushed from last to first, so node 0 heads the free chain.
  for (QSInt32 i = c->maximum - 1; i >= 0; --i) PushFree(c, i);
  if (c->variable) {
    std::memset(c->blocks, 0, sizeof(Block) * (size_t)c->maximum);
    // Node 0 owns the entire data area; the other nodes start as spares.
    c->blocks[0] = Block{0, c->capacity};
  }
}

// Free blocks that touch become one.
void Merge(Cache *c) {
  // Without memory for the sort the blocks stay as they are, and the caller goes on with them
  // unmerged.
  auto *order = static_cast<QSInt32 *>(FSAlloc((QSUns32)c->maximum * sizeof(QSInt32)));
  if (!order) return;
  QSInt32 n = 0;
  for (QSInt32 i = c->freeNodes; i >= 0; i = c->nodes[i].next)
    if (c->blocks[i].size > 0) order[n++] = i;
  std::sort(order, order + n, [c](QSInt32 a, QSInt32 b) { return c->blocks[a].offset < c->blocks[b].offset; });
  // Free blocks at 0 (12 bytes) and 12 (20 bytes) become one of 32 bytes at 0, and the second node
  // becomes a spare. A block at 40 does not touch it and begins a new run.
  for (QSInt32 k = 0, into = -1; k < n; ++k) {
    Block &b = c->blocks[order[k]];
    if (into >= 0 && c->blocks[into].offset + c->blocks[into].size == b.offset) {
      c->blocks[into].size += b.size;
      b = Block{};
    } else {
      into = order[k];
    }
  }
  FSFree(order);
}

// Takes the first free node whose block holds n off the free chain.
QSInt32 TakeFit(Cache *c, QSInt32 n) {
  // The walk holds the address of the link, so the head and later nodes are taken off alike. n is
  // at least 1, so spares never match.
  for (QSInt32 *at = &c->freeNodes; *at >= 0; at = &c->nodes[*at].next) {
    QSInt32 i = *at;
    if (c->blocks[i].size >= n) {
      *at = c->nodes[i].next;
      return i;
    }
  }
  return -1;
}

// Tries the cheapest way first: a free block as it is, then merged blocks, then eviction, and last
// a full reset.
QSInt32 RoomVariable(Cache *c, QSInt32 n) {
  QSInt32 i = TakeFit(c, n);
  if (i < 0) {
    Merge(c);
    i = TakeFit(c, n);
  }
  for (int round = 0; i < 0 && round < 2 && c->records > 0; ++round) {
    // Free bytes may be scattered, so enough in total need not give one block. For n = 100 the
    // first round evicts until 100 bytes are free, the second until 150 are.
    int64_t target = round == 0 ? n : (int64_t)n + n / 2;
    while (c->capacity - c->bytesUsed < target && Evict(c)) {
    }
    Merge(c);
    i = TakeFit(c, n);
  }
  if (i < 0) {
    // Every record is dropped here. The single block that results holds any size FSKeyedCacheAdd
    // lets through, since that is at most capacity.
    Reset(c);
    i = TakeFit(c, n);
  }
  if (i < 0) return -1;
  QSInt32 taken = (n + 3) & ~3;
  // A block is split only when more than 16 bytes would be left over. For n = 10 in a block of
  // 100, the record keeps 12 bytes and a spare node gets the other 88. Rounding up to four keeps
  // block offsets multiples of four; with no spare node the record keeps the whole block.
  if (c->blocks[i].size > n + 16 && taken < c->blocks[i].size) {
    for (QSInt32 j = c->freeNodes; j >= 0; j = c->nodes[j].next)
      if (c->blocks[j].size == 0) {
        c->blocks[j] = Block{c->blocks[i].offset + taken, c->blocks[i].size - taken};
        c->blocks[i].size = taken;
        break;
      }
  }
  return i;
}

QSInt32 RoomFixed(Cache *c, QSInt32 n) {
  if (n > c->recordSize) return -1;
  // A successful eviction puts its node on the free chain, where the next lines pick it up.
  if (c->records >= c->maximum && !Evict(c)) return -1;
  QSInt32 i = c->freeNodes;
  if (i < 0) return -1;
  c->freeNodes = c->nodes[i].next;
  return i;
}

// A string that is passed must hold the full key length set at open, as that many bytes are read.
bool KeysEqual(const Cache *c, QSInt32 index, const void *s1, const void *s2) {
  const unsigned char *r = RecordOf(c, index);
  QSInt32 size = SizeOf(c, index);
  if (s1 && c->k1Length > 0 &&
      (c->k1Offset + c->k1Length > size || std::memcmp(r + c->k1Offset, s1, (size_t)c->k1Length) != 0))
    return false;
  if (s2 && c->k2Length > 0 &&
      (c->k2Offset + c->k2Length > size || std::memcmp(r + c->k2Offset, s2, (size_t)c->k2Length) != 0))
    return false;
  return true;
}

QSInt32 FindNode(Cache *c, QSInt16 key, const void *s1, const void *s2, Bucket **bucket) {
  Bucket *b =
      &c->buckets[BucketOf(c, key, static_cast<const unsigned char *>(s1), static_cast<const unsigned char *>(s2))];
  *bucket = b;
  for (QSInt32 i = b->head; i >= 0; i = c->nodes[i].next)
    if (c->nodes[i].key == key && KeysEqual(c, i, s1, s2)) return i;
  return -1;
}

}  // namespace

QSInt32 FSKeyedCacheStart() {
  if (gSlots[0]) return -2;
  for (QSInt32 s = 0; s < FSKeyedSlots; ++s) {
    gSlots[s] = static_cast<Cache *>(FSCalloc(1, sizeof(Cache)));
    if (!gSlots[s]) {
      FSKeyedCacheStop();
      return -3;
    }
    // Zeroed memory would read as an open slot 0, so the closed mark is set at once.
    gSlots[s]->slot = kFreeSlot;
  }
  return 0;
}

void FSKeyedCacheStop() {
  for (Cache *&c : gSlots) {
    if (!c) continue;
    FreeAreas(c);
    FSFree(c);
    c = nullptr;
  }
}

QSInt32 FSKeyedCacheOpen(QSInt32 *slot, QSInt32 capacity, QSInt32 variable, QSInt32 recordSize, QSInt32 maximum,
                         QSInt32 key1Offset, QSInt32 key1Length, QSInt32 key2Offset, QSInt32 key2Length) {
  if (!slot || maximum < 1 || maximum > FSKeyedMaxRecords || capacity < 1) return -1;
  if (key1Offset < 0 || key1Length < 0 || key2Offset < 0 || key2Length < 0 || key1Offset > 0xFFFF ||
      key1Length > 0xFFFF || key2Offset > 0xFFFF || key2Length > 0xFFFF)
    return -1;
  if (!variable && (recordSize < 1 || key1Offset + key1Length > recordSize || key2Offset + key2Length > recordSize))
    return -1;
  if (capacity >= FSKeyedMaxCapacity) {
    capacity = FSKeyedMaxCapacity;
    // The count worked out here replaces the caller's maximum: records of 100 bytes give 652 - 1 =
    // 651.
    if (!variable) maximum = FSKeyedMaxCapacity / recordSize - 1;
  }
  // Fixed-size records must all fit the data area.
  if (!variable && maximum > capacity / recordSize) maximum = capacity / recordSize;
  if (maximum < 1) return -1;
  Cache *c = nullptr;
  for (QSInt32 s = 0; s < FSKeyedSlots && !c; ++s)
    if (gSlots[s] && gSlots[s]->slot == kFreeSlot) c = gSlots[s], *slot = s;
  if (!c) return -1;
  QSInt32 buckets = kPrimes[sizeof kPrimes / sizeof kPrimes[0] - 1];
  // Takes the first prime not below a third of maximum, so full chains average about three records
  // or fewer: 100 records need 34 and get 37 buckets. One-byte records can raise maximum to 65279,
  // which needs 21760, still below the last prime.
  for (QSInt32 p : kPrimes)
    if (p >= (maximum + 2) / 3) {
      buckets = p;
      break;
    }
  c->buckets = static_cast<Bucket *>(FSCalloc((QSUns32)buckets, sizeof(Bucket)));
  c->nodes = static_cast<Node *>(FSCalloc((QSUns32)maximum, sizeof(Node)));
  c->data = static_cast<unsigned char *>(FSAlloc((QSUns32)capacity));
  c->blocks = variable ? static_cast<Block *>(FSCalloc((QSUns32)maximum, sizeof(Block))) : nullptr;
  if (!c->buckets || !c->nodes || !c->data || (variable && !c->blocks)) {
    FreeAreas(c);
    return -1;
  }
  // The slot counts as open from here on, so this waits until the allocations have succeeded.
  c->slot = (QSInt16)*slot;
  c->capacity = capacity;
  c->recordSize = variable ? 0 : recordSize;
  c->maximum = maximum;
  c->bucketCount = buckets;
  c->variable = variable ? 1 : 0;
  c->k1Offset = key1Offset;
  c->k1Length = key1Length;
  c->k2Offset = key2Offset;
  c->k2Length = key2Length;
  Reset(c);
  return 0;
}

QSInt32 FSKeyedCacheClose(QSInt32 slot) {
  Cache *c = Get(slot);
  if (!c) return -1;
  FreeAreas(c);
  return 0;
}

QSInt32 FSKeyedCacheReset(QSInt32 slot) {
  Cache *c = Get(slot);
  if (!c) return -1;
  Reset(c);
  return 0;
}

// No search for an equal record is made. A duplicate goes to the head of the chain, so finds meet
// the newest first and removing it uncovers the older one.
QSInt32 FSKeyedCacheAdd(QSInt32 slot, const void *data, QSInt16 key, QSInt32 size, void **stored) {
  Cache *c = Get(slot);
  if (stored) *stored = nullptr;
  if (!c || !data || size < 1 || size > c->capacity || (!c->variable && size != c->recordSize)) return -1;
  // Both key ranges must lie inside the record, because they are hashed from its own bytes below.
  if (c->k1Offset + c->k1Length > size || c->k2Offset + c->k2Length > size) return -1;
  QSInt32 i = c->variable ? RoomVariable(c, size) : RoomFixed(c, size);
  if (i < 0) return -1;
  const auto *bytes = static_cast<const unsigned char *>(data);
  Bucket *b = &c->buckets[BucketOf(c, key, bytes + c->k1Offset, bytes + c->k2Offset)];
  c->nodes[i].key = key;
  c->nodes[i].stamp = ++gClock;
  c->nodes[i].next = b->head;
  b->head = i;
  Refresh(c, b);
  unsigned char *r = RecordOf(c, i);
  std::memcpy(r, data, (size_t)size);
  ++c->records;
  c->bytesUsed += SizeOf(c, i);
  if (stored) *stored = r;
  return 0;
}

QSInt32 FSKeyedCacheFind(QSInt32 slot, QSInt16 key, const void *s1, const void *s2, void **stored) {
  Cache *c = Get(slot);
  if (stored) *stored = nullptr;
  if (!c) return -1;
  Bucket *b = nullptr;
  QSInt32 i = FindNode(c, key, s1, s2, &b);
  if (i < 0) return -1;
  c->nodes[i].stamp = ++gClock;
  // The record may have held the chain's lowest stamp, so the stored value is worked out again.
  Refresh(c, b);
  if (stored) *stored = RecordOf(c, i);
  return 0;
}

QSInt32 FSKeyedCacheRemove(QSInt32 slot, QSInt16 key, const void *s1, const void *s2) {
  Cache *c = Get(slot);
  if (!c || c->records == 0) return -1;
  Bucket *b = nullptr;
  QSInt32 i = FindNode(c, key, s1, s2, &b);
  if (i < 0) return -1;
  Unlink(c, b, i);
  return 0;
}

QSInt32 FSKeyedCacheFigures(QSInt32 slot, FSKeyedFigures *out) {
  Cache *c = Get(slot);
  if (!c || !out) return -1;
  *out = FSKeyedFigures{c->capacity, c->bytesUsed, c->recordSize, c->maximum, c->records, c->bucketCount, c->variable};
  return 0;
}
