// The program's own hash map from pointer-sized keys to pointer-sized
// values (window handles to window objects, command ids to menu items, the
// DDE server's string handles and objects), and a typed face of it.
// Buckets hold chains of nodes taken from blocks; a removed node goes to a
// free list and blocks are freed only by RemoveAll or the destructor. The
// bucket of a key is (key >> 4) modulo the bucket count.
#ifndef FW_PTRMAP_H
#define FW_PTRMAP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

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
  // failure throws std::bad_alloc before anything changes.
  void SetAt(Key key, Value value);
  bool RemoveKey(Key key);
  void RemoveAll();

  // The first node of the lowest non-empty bucket; none when empty.
  Position GetStartPosition() const;
  // The node's key and value; the position moves past it, so the key just
  // returned may be removed before the next call.
  void GetNextAssoc(Position &position, Key &key, Value &value) const;

  // Appends the map as the count and then every key and value, bucket by
  // bucket, each a 32-bit little-endian word. False, with nothing
  // appended, when a key or value does not fit in 32 bits (pointers do not
  // belong in a file).
  bool Store(std::string &out) const;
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

// The same map for typed keys and values (pointers or integers).
template <class K, class V>
class CFwTypedMap {
 public:
  explicit CFwTypedMap(int blockSize = 10) : map_(blockSize) {}
  bool Lookup(K key, V &value) const {
    CMapDWordToDWord::Value raw;
    if (!map_.Lookup(ToRaw(key), raw)) return false;
    value = FromRaw<V>(raw);
    return true;
  }
  void SetAt(K key, V value) { map_.SetAt(ToRaw(key), ToRaw(value)); }
  bool RemoveKey(K key) { return map_.RemoveKey(ToRaw(key)); }
  void RemoveAll() { map_.RemoveAll(); }
  size_t GetCount() const { return static_cast<size_t>(map_.GetCount()); }
  // Calls f(key, value) for every entry; f must not change the map.
  template <class F>
  void ForEach(F f) const {
    for (CMapDWordToDWord::Position p = map_.GetStartPosition(); p;) {
      CMapDWordToDWord::Key k;
      CMapDWordToDWord::Value v;
      map_.GetNextAssoc(p, k, v);
      f(FromRaw<K>(k), FromRaw<V>(v));
    }
  }

 private:
  template <class T>
  static uintptr_t ToRaw(T t) {
    if constexpr (std::is_pointer_v<T>)
      return reinterpret_cast<uintptr_t>(t);
    else
      return static_cast<uintptr_t>(t);
  }
  template <class T>
  static T FromRaw(uintptr_t raw) {
    if constexpr (std::is_pointer_v<T>)
      return reinterpret_cast<T>(raw);
    else
      return static_cast<T>(raw);
  }
  CMapDWordToDWord map_;
};

#endif
