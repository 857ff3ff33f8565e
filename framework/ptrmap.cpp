// The program's own hash map (see fw_ptrmap.h).
#include "fw_ptrmap.h"

#include <algorithm>
#include <cstdlib>
#include <new>

// Entries hang in singly linked chains from a bucket array that the first SetAt allocates. Find
// serves both lookup and insertion, while RemoveKey walks the chain itself because it must patch
// the link that leads to the node. The next field links a node into its chain or, once removed,
// into the free list, so a node is in one of the two at a time.
struct CMapDWordToDWord::Assoc {
  Assoc *next;
  std::uint32_t bucket;
  Key key;
  Value value;
};

// A block's nodes follow it in the same allocation.
struct CMapDWordToDWord::Block {
  Block *next;
};

CMapDWordToDWord::CMapDWordToDWord(std::int32_t blockSize) : blockSize_(std::max<std::int32_t>(blockSize, 1)) {}

CMapDWordToDWord::~CMapDWordToDWord() { RemoveAll(); }

void CMapDWordToDWord::InitHashTable(std::uint32_t buckets) {
  // Once the array exists its length and every stored bucket number depend on this count.
  // RemoveAll drops the array, so the count can be set again after it.
  if (!buckets_ && buckets > 0) bucketCount_ = buckets;
}

CMapDWordToDWord::Assoc *CMapDWordToDWord::Find(Key key, std::uint32_t *bucket) const {
  // Keys 0x120 and 0x12F both shift to 18, which modulo 17 gives bucket 1.
  const std::uint32_t b = static_cast<std::uint32_t>((key >> 4) % bucketCount_);
  // Set even when there is no array yet, because SetAt needs the number right after allocating it.
  if (bucket) *bucket = b;
  if (!buckets_) return nullptr;
  for (Assoc *a = buckets_[b]; a; a = a->next)
    if (a->key == key) return a;
  return nullptr;
}

bool CMapDWordToDWord::Lookup(Key key, Value &value) const {
  Assoc *a = Find(key, nullptr);
  if (!a) return false;
  value = a->value;
  return true;
}

CMapDWordToDWord::Assoc *CMapDWordToDWord::NewAssoc() {
  if (!free_) {
    // The system's heap, not the program's: the window map outlives the
    // program's memory accounting.
    void *raw = std::malloc(sizeof(Block) + sizeof(Assoc) * static_cast<std::size_t>(blockSize_));
    if (!raw) throw std::bad_alloc();
    auto *block = static_cast<Block *>(raw);
    block->next = blocks_;
    blocks_ = block;
    Assoc *nodes = reinterpret_cast<Assoc *>(block + 1);
    // Pushing from last to first makes the free list hand the nodes out in address order.
    for (std::int32_t i = blockSize_ - 1; i >= 0; i--) {
      nodes[i].next = free_;
      free_ = &nodes[i];
    }
  }
  Assoc *a = free_;
  free_ = a->next;
  count_++;
  a->key = 0;
  a->value = 0;
  return a;
}

void CMapDWordToDWord::SetAt(Key key, Value value) {
  std::uint32_t bucket = 0;
  Assoc *a = Find(key, &bucket);
  if (!a) {
    if (!buckets_) {
      buckets_ = static_cast<Assoc **>(std::calloc(bucketCount_, sizeof(Assoc *)));
      if (!buckets_) throw std::bad_alloc();
    }
    a = NewAssoc();
    // Kept so that GetNextAssoc can find the following bucket without hashing the key again.
    a->bucket = bucket;
    a->key = key;
    a->next = buckets_[bucket];
    buckets_[bucket] = a;
  }
  a->value = value;
}

bool CMapDWordToDWord::RemoveKey(Key key) {
  if (!buckets_) return false;
  std::uint32_t bucket = 0;
  Find(key, &bucket);
  // Holding the address of the link lets the head of a chain be unlinked like any other node.
  for (Assoc **link = &buckets_[bucket]; *link; link = &(*link)->next) {
    Assoc *a = *link;
    if (a->key != key) continue;
    *link = a->next;
    // From here next leads into the free list, so a position still standing on this node can't
    // continue its iteration.
    a->next = free_;
    free_ = a;
    count_--;
    return true;
  }
  return false;
}

void CMapDWordToDWord::RemoveAll() {
  std::free(buckets_);
  buckets_ = nullptr;
  // Nodes lie inside the blocks, so this releases chained and free ones alike.
  while (blocks_) {
    Block *next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
  count_ = 0;
  free_ = nullptr;
}

CMapDWordToDWord::Position CMapDWordToDWord::GetStartPosition() const {
  if (count_ == 0 || !buckets_) return nullptr;
  for (std::uint32_t b = 0; b < bucketCount_; b++)
    if (buckets_[b]) return buckets_[b];
  return nullptr;
}

void CMapDWordToDWord::GetNextAssoc(Position &position, Key &key, Value &value) const {
  Assoc *a = position;
  key = a->key;
  value = a->value;
  Assoc *next = a->next;
  // With 17 buckets, the last node of bucket 3 sends the search through 4 to 16.
  for (std::uint32_t b = a->bucket + 1; !next && b < bucketCount_; b++) next = buckets_[b];
  position = next;
}

namespace {

void Put32(std::string &out, std::uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t Get32(const unsigned char *p) {
  return p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 | (std::uint32_t)p[3] << 24;
}

}  // namespace

bool CMapDWordToDWord::Store(std::string &out) const {
  // Collected apart so that a failure halfway leaves out as it was.
  std::string bytes;
  Put32(bytes, static_cast<std::uint32_t>(count_));
  for (Position p = GetStartPosition(); p;) {
    Key key;
    Value value;
    GetNextAssoc(p, key, value);
    if (key > 0xFFFFFFFFu || value > 0xFFFFFFFFu) return false;
    Put32(bytes, static_cast<std::uint32_t>(key));
    Put32(bytes, static_cast<std::uint32_t>(value));
  }
  out += bytes;
  return true;
}

bool CMapDWordToDWord::Load(const void *data, std::size_t size) {
  const auto *p = static_cast<const unsigned char *>(data);
  if (!p || size < 4) return false;
  const std::uint32_t count = Get32(p);
  // For 20 bytes, (20 - 4) / 8 allows 2 pairs, so a count of 3 fails; bytes beyond the counted
  // pairs are ignored.
  if ((size - 4) / 8 < count) return false;
  for (std::uint32_t i = 0; i < count; i++) SetAt(Get32(p + 4 + 8 * i), Get32(p + 8 + 8 * i));
  return true;
}
