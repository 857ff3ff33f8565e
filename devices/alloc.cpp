// Allocator records of the graphics library and the library's own record.
#include "gport_alloc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dev_platform_priv.h"

namespace {

// Blocks keep the largest fundamental alignment; the size word (or the
// large-buffer handle) sits at the end of the header, just ahead of the
// block.
constexpr size_t kHeader =
    alignof(std::max_align_t) < 2 * sizeof(void *) ? 2 * sizeof(void *) : alignof(std::max_align_t);

// Valid just for blocks made by GPortAlloc: GPortLargeAlloc keeps a handle in the same place, so
// its blocks have no size to read.
QSUns32 *sizeWord(const void *block) {
  return reinterpret_cast<QSUns32 *>(static_cast<char *>(const_cast<void *>(block)) - sizeof(QSUns32));
}

void QSCALL largeFreeSlot(void *block, void *) { GPortLargeFree(block); }

// GPortAlloc through this record stacks two headers: the size header begins where
// GPortLargeAlloc's block begins, so the handle and the size word never share bytes.
const GPortAllocator libraryAllocator = {GPortLargeAlloc, largeFreeSlot, nullptr};

}  // namespace

void *GPortAlloc(const GPortAllocator *alloc, size_t size) {
  if (alloc == nullptr || alloc->allocate == nullptr) return nullptr;
  // The size must fit the 32-bit word and the sum must not wrap; with a 16-byte header the largest
  // request is 4294967279 bytes.
  if (static_cast<uint64_t>(size) > UINT32_MAX - kHeader) return nullptr;
  char *raw = static_cast<char *>(alloc->allocate(size + kHeader, alloc->data));
  if (raw == nullptr) return nullptr;
  char *block = raw + kHeader;
  *sizeWord(block) = static_cast<QSUns32>(size);
  return block;
}

void GPortFree(const GPortAllocator *alloc, void *block) {
  if (block == nullptr || alloc == nullptr || alloc->free == nullptr) return;
  alloc->free(static_cast<char *>(block) - kHeader, alloc->data);
}

size_t GPortBlockSize(const void *block) { return block ? *sizeWord(block) : 0; }

DevBool GPortGrow(const GPortAllocator *alloc, void **block, size_t newSize) {
  // The new block is obtained first, so a failure leaves *block and its contents as they were.
  // Bytes beyond the old size stay unset, and a smaller newSize keeps just the first newSize
  // bytes.
  void *fresh = GPortAlloc(alloc, newSize);
  if (fresh == nullptr) return 0;
  if (*block != nullptr) {
    size_t old = GPortBlockSize(*block);
    std::memcpy(fresh, *block, old < newSize ? old : newSize);
    GPortFree(alloc, *block);
  }
  *block = fresh;
  return 1;
}

void *GPortObjectNew(size_t size, const GPortAllocator *alloc) {
  if (alloc == nullptr || size < sizeof(GPortObjectHeader)) return nullptr;
  void *o = GPortAlloc(alloc, size);
  if (o == nullptr) return nullptr;
  std::memset(o, 0, size);
  static_cast<GPortObjectHeader *>(o)->alloc = *alloc;
  return o;
}

void GPortObjectFree(void *object) {
  if (object == nullptr) return;
  // The record lives inside the memory about to be released, so it is copied to the stack before
  // the free.
  GPortAllocator a = static_cast<GPortObjectHeader *>(object)->alloc;
  GPortFree(&a, object);
}

void *QSCALL GPortLargeAlloc(size_t size, void *) {
  if (static_cast<uint64_t>(size) > SIZE_MAX - kHeader) return nullptr;
  char *raw = nullptr;
  void *handle = nullptr;
  // A handle left null marks memory from malloc, and GPortLargeFree reads it back to pick the
  // matching release. Larger sizes, or a failed malloc, go to DevGlobalAlloc.
  if (static_cast<uint64_t>(size) <= 0xFFFFCFFCu) raw = static_cast<char *>(std::malloc(size + kHeader));
  if (raw == nullptr) {
    raw = static_cast<char *>(DevGlobalAlloc(size + kHeader, &handle));
    if (raw == nullptr) return nullptr;
  }
  char *block = raw + kHeader;
  std::memcpy(block - sizeof(void *), &handle, sizeof(void *));
  return block;
}

int GPortLargeFree(void *block) {
  if (block == nullptr) return 0;
  char *raw = static_cast<char *>(block) - kHeader;
  void *handle;
  std::memcpy(&handle, static_cast<char *>(block) - sizeof(void *), sizeof(void *));
  if (handle == nullptr)
    std::free(raw);
  else
    DevGlobalFree(handle);
  return 1;
}

const GPortAllocator *GPortLibraryAllocator(void) { return &libraryAllocator; }
