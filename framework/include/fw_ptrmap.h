// A map from pointer-sized keys to pointer-sized values (window handles to
// window objects, command ids to menu items). Nodes come from blocks of a
// fixed number of nodes that the map keeps until RemoveAll or destruction.
#ifndef FW_PTRMAP_H
#define FW_PTRMAP_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

class CFwPtrMap {
 public:
  // blockSize: nodes per allocation block (at least 1).
  explicit CFwPtrMap(int blockSize = 10);
  ~CFwPtrMap();
  CFwPtrMap(const CFwPtrMap &) = delete;
  CFwPtrMap &operator=(const CFwPtrMap &) = delete;

  // True and the value when the key is present.
  bool Lookup(uintptr_t key, uintptr_t &value) const;
  // Enters or replaces. Throws std::bad_alloc when memory is short; the
  // map is then unchanged.
  void SetAt(uintptr_t key, uintptr_t value);
  // True when the key was present.
  bool RemoveKey(uintptr_t key);
  void RemoveAll();
  size_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  // Calls f(key, value) for every entry; f must not change the map.
  template <class F>
  void ForEach(F f) const {
    for (size_t b = 0; b < bucketCount_; ++b)
      for (const Node *n = buckets_[b]; n; n = n->next) f(n->key, n->value);
  }

 private:
  struct Node {
    Node *next;
    uintptr_t key;
    uintptr_t value;
  };
  struct Block {
    Block *next;
  };
  size_t Bucket(uintptr_t key, size_t count) const;
  Node *NewNode();
  void Grow();

  Node **buckets_ = nullptr;
  size_t bucketCount_ = 0;
  size_t count_ = 0;
  Node *free_ = nullptr;
  Block *blocks_ = nullptr;
  int blockSize_;
};

// The same map for typed keys and values (pointers or integers).
template <class K, class V>
class CFwTypedMap {
 public:
  explicit CFwTypedMap(int blockSize = 10) : map_(blockSize) {}
  bool Lookup(K key, V &value) const {
    uintptr_t raw;
    if (!map_.Lookup(ToRaw(key), raw)) return false;
    value = FromRaw<V>(raw);
    return true;
  }
  void SetAt(K key, V value) { map_.SetAt(ToRaw(key), ToRaw(value)); }
  bool RemoveKey(K key) { return map_.RemoveKey(ToRaw(key)); }
  void RemoveAll() { map_.RemoveAll(); }
  size_t GetCount() const { return map_.GetCount(); }
  template <class F>
  void ForEach(F f) const {
    map_.ForEach([&](uintptr_t k, uintptr_t v) { f(FromRaw<K>(k), FromRaw<V>(v)); });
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
  CFwPtrMap map_;
};

#endif
