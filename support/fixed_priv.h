// Helpers shared by the fixed-point sources.
#ifndef QS_FIXED_PRIV_H
#define QS_FIXED_PRIV_H

#include <stdint.h>

#include "qs_types.h"

namespace qsfixed {

constexpr QSFixed kMax = INT32_MAX;
constexpr QSFixed kMin = INT32_MIN;

inline QSFixed Clamp(int64_t x) {
  if (x > kMax) return kMax;
  if (x < kMin) return kMin;
  return (QSFixed)x;
}

// Saturating sums of 16.16 values.
inline QSFixed Sum(QSFixed a, QSFixed b) { return Clamp((int64_t)a + b); }
inline QSFixed Sum(QSFixed a, QSFixed b, QSFixed c) { return Clamp((int64_t)a + b + c); }

}  // namespace qsfixed

#endif
