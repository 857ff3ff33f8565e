// The program's own hash map from pointer-sized keys to pointer-sized
// values (string handles, heap copies of names, objects). Buckets hold
// chains of nodes taken from blocks; a removed node goes to a free list and
// blocks are freed only by RemoveAll or the destructor. The bucket of a key
// is (key >> 4) modulo the bucket count.
#ifndef DDE_MAP_H
#define DDE_MAP_H

#include <cstddef>
#include <cstdint>
#include <string>

class CMapDWordToDWord {
 public:
  using Key = std::uintptr_t;
  using Value = std::uintptr_t;
  struct Assoc;
  // Where an iteration stands; none at the end.
  using Position = Assoc *;

  // Nodes are allocated blockSize at a time (at least 1).
  explicit CMapDWordToDWord(std::int32_t blockSize = 10);
  ~CMapDWordToDWord();
  CMapDWordToDWord(const CMapDWordToDWord &) = delete;
  CMapDWordToDWord &operator=(const CMapDWordToDWord &) = delete;

  std::int32_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  std::uint32_t GetHashTableSize() const { return bucketCount_; }
  // Changes the bucket count; only before the first insertion (ignored
  // afterwards, and for 0).
  void InitHashTable(std::uint32_t buckets);

  bool Lookup(Key key, Value &value) const;
  // Adds the key or gives an existing one the new value. Allocation
  // failure throws before anything changes.
  void SetAt(Key key, Value value);
  bool RemoveKey(Key key);
  void RemoveAll();

  // The first node of the lowest non-empty bucket; none when empty.
  Position GetStartPosition() const;
  // The node's key and value; the position moves past it, so the key just
  // returned may be removed before the next call.
  void GetNextAssoc(Position &position, Key &key, Value &value) const;

  // The map as the count and then every key and value, bucket by bucket,
  // each a 32-bit little-endian word. Raises QSErrBadParm when a key or
  // value does not fit in 32 bits (pointers do not belong in a file).
  void Store(std::string &out) const;
  // Reads what Store wrote, adding each pair with SetAt. False, with the
  // map unchanged, when the data is shorter than its count says.
  bool Load(const void *data, std::size_t size);

 private:
  struct Block;
  Assoc *NewAssoc();
  Assoc *Find(Key key, std::uint32_t *bucket) const;

  Assoc **buckets_ = nullptr;
  std::uint32_t bucketCount_ = 17;
  std::int32_t count_ = 0;
  Assoc *free_ = nullptr;
  Block *blocks_ = nullptr;
  std::int32_t blockSize_;
};

#endif
