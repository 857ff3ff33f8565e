// The chained hash of both passes: 311 buckets, each entry with a first
// key (the bucket's choice), a second key computed only when first keys
// collide (0 = not yet), and its item. A lookup walks the bucket from its
// head; the first entry with equal keys that the match procedure accepts
// is the answer; a miss puts the new item at the head of its bucket.
#ifndef SD_HASH_H
#define SD_HASH_H

#include <functional>
#include <memory>
#include <vector>

#include "qs_types.h"

template <class T>
class SDHash {
 public:
  using Key = std::function<QSUns32(T &)>;
  using Match = std::function<bool(const T &fresh, const T &stored)>;

  SDHash(Key first, Key second, Match match)
      : first_(std::move(first)), second_(std::move(second)), match_(std::move(match)), buckets_(kBuckets) {}

  // The stored item matching item, or null once item has been stored.
  const T *FindOrAdd(T item) {
    const QSUns32 k1 = first_(item);
    QSUns32 k2 = 0;
    for (Entry *e = buckets_[k1 % kBuckets].get(); e; e = e->next.get()) {
      if (e->first != k1) continue;
      if (k2 == 0) k2 = second_(item);
      if (e->second == 0) e->second = second_(e->item);
      if (e->second == k2 && match_(item, e->item)) return &e->item;
    }
    auto entry = std::make_unique<Entry>();
    entry->first = k1;
    entry->second = k2;
    entry->item = std::move(item);
    entry->next = std::move(buckets_[k1 % kBuckets]);
    buckets_[k1 % kBuckets] = std::move(entry);
    return nullptr;
  }

  ~SDHash() {
    // Chains are unlinked one by one, never by deep recursion.
    for (auto &head : buckets_)
      while (head) head = std::move(head->next);
  }

 private:
  static constexpr QSUns32 kBuckets = 311;
  struct Entry {
    QSUns32 first = 0, second = 0;
    T item{};
    std::unique_ptr<Entry> next;
  };
  Key first_, second_;
  Match match_;
  std::vector<std::unique_ptr<Entry>> buckets_;
};

#endif
