// The entry points the object fuzz targets share: each includes this once
// and defines objfuzz::FuzzOne, which sees inputs of at most 1 MiB with
// their length as the object layer counts it.
#ifndef QS_OBJECTS_FUZZ_OBJ_FUZZ_H
#define QS_OBJECTS_FUZZ_OBJ_FUZZ_H

#include <cstddef>
#include <cstdint>

#include "lym_doc.h"
#include "qs_atom.h"

namespace objfuzz {
void FuzzOne(const uint8_t *data, size_t size, QSInt32 len);
}  // namespace objfuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  QSAtomTableInit();
  LymInit(nullptr, nullptr, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  objfuzz::FuzzOne(data, size, (QSInt32)size);
  return 0;
}

#endif
