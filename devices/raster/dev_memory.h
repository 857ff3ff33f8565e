// Device memory: the working buffers of scan conversion, fills, dashing and
// GDI planning come from the allocator of the port or device they work for
// (DevVector), and running short inside them is turned into an answer at
// one place (DevTry, DevTryOrFlag). Nothing here lets an exception out.
#ifndef DEV_MEMORY_H
#define DEV_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "gport.h"

// A standard allocator over a GPortAllocator record, which must outlive
// the container. Failure raises std::bad_alloc, caught by DevTry.
template <class T>
struct DevAllocator {
  using value_type = T;
  const GPortAllocator *alloc;
  explicit DevAllocator(const GPortAllocator *a) noexcept : alloc(a) {}
  template <class U>
  DevAllocator(const DevAllocator<U> &other) noexcept : alloc(other.alloc) {}
  T *allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void *p = GPortAlloc(alloc, n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) noexcept { GPortFree(alloc, p); }
  template <class U>
  bool operator==(const DevAllocator<U> &other) const noexcept {
    return alloc == other.alloc;
  }
};

template <class T>
using DevVector = std::vector<T, DevAllocator<T>>;

// Runs work, which answers true when it succeeded; false also when memory
// ran out inside it.
template <class Work>
bool DevTry(Work &&work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// Runs work as DevTry does and sets the port's sticky error flag when it
// did not succeed.
template <class Work>
void DevTryOrFlag(GPort *port, Work &&work) noexcept {
  if (!DevTry(work)) port->procs->SetError(port);
}

#endif
