// Memory procedures of the glyph builder's client record, for tests.
#ifndef FS_BUILDER_UTIL_H
#define FS_BUILDER_UTIL_H
#include <cstdlib>

#include "builder/fs_builder.h"

inline void *TestAlloc(QSUns32 n, void *) { return std::malloc(n ? n : 1); }
inline void TestFree(void *p, void *) { std::free(p); }
inline QSInt32 TestGrow(FSBuffer *b, QSInt32 n, QSInt32, void *) {
  void *p = std::realloc(b->data, (size_t)(b->size + n));
  if (!p) return 0;
  b->data = p;
  b->size += n;
  return 1;
}
#endif
