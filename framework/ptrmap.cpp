#include "fw_ptrmap.h"

#include <cstdlib>
#include <new>

namespace {
constexpr size_t kFirstBuckets = 17;
}

CFwPtrMap::CFwPtrMap(int blockSize) : blockSize_(blockSize < 1 ? 1 : blockSize) {}

CFwPtrMap::~CFwPtrMap() { RemoveAll(); }

size_t CFwPtrMap::Bucket(uintptr_t key, size_t count) const {
  // Handles and pointers are aligned: mix the low bits away.
  uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 32) % count;
}

bool CFwPtrMap::Lookup(uintptr_t key, uintptr_t &value) const {
  if (!buckets_) return false;
  for (const Node *n = buckets_[Bucket(key, bucketCount_)]; n; n = n->next)
    if (n->key == key) {
      value = n->value;
      return true;
    }
  return false;
}

CFwPtrMap::Node *CFwPtrMap::NewNode() {
  if (!free_) {
    void *raw = std::malloc(sizeof(Block) + sizeof(Node) * static_cast<size_t>(blockSize_));
    if (!raw) throw std::bad_alloc();
    Block *block = static_cast<Block *>(raw);
    block->next = blocks_;
    blocks_ = block;
    Node *nodes = reinterpret_cast<Node *>(block + 1);
    for (int i = blockSize_ - 1; i >= 0; --i) {
      nodes[i].next = free_;
      free_ = &nodes[i];
    }
  }
  Node *n = free_;
  free_ = n->next;
  return n;
}

void CFwPtrMap::Grow() {
  size_t newCount = bucketCount_ ? bucketCount_ * 2 + 1 : kFirstBuckets;
  Node **fresh = static_cast<Node **>(std::calloc(newCount, sizeof(Node *)));
  if (!fresh) {
    if (buckets_) return;  // a full table still works, only slower
    throw std::bad_alloc();
  }
  for (size_t b = 0; b < bucketCount_; ++b) {
    Node *n = buckets_[b];
    while (n) {
      Node *next = n->next;
      size_t to = Bucket(n->key, newCount);
      n->next = fresh[to];
      fresh[to] = n;
      n = next;
    }
  }
  std::free(buckets_);
  buckets_ = fresh;
  bucketCount_ = newCount;
}

void CFwPtrMap::SetAt(uintptr_t key, uintptr_t value) {
  if (buckets_) {
    for (Node *n = buckets_[Bucket(key, bucketCount_)]; n; n = n->next)
      if (n->key == key) {
        n->value = value;
        return;
      }
  }
  if (!buckets_ || count_ >= bucketCount_ * 2) Grow();
  Node *n = NewNode();
  size_t b = Bucket(key, bucketCount_);
  n->key = key;
  n->value = value;
  n->next = buckets_[b];
  buckets_[b] = n;
  ++count_;
}

bool CFwPtrMap::RemoveKey(uintptr_t key) {
  if (!buckets_) return false;
  for (Node **link = &buckets_[Bucket(key, bucketCount_)]; *link; link = &(*link)->next) {
    Node *n = *link;
    if (n->key != key) continue;
    *link = n->next;
    n->next = free_;
    free_ = n;
    --count_;
    return true;
  }
  return false;
}

void CFwPtrMap::RemoveAll() {
  std::free(buckets_);
  buckets_ = nullptr;
  bucketCount_ = 0;
  count_ = 0;
  free_ = nullptr;
  while (blocks_) {
    Block *next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
}
