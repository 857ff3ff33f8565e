// Allocation failure, one allocation at a time, for the walks that prove
// cleanup paths under the sanitizers.
#ifndef QS_TEST_MEMORY_H
#define QS_TEST_MEMORY_H

#include "qs_mem.h"

namespace qstest {

// Runs run(n) with allocation n failing, for n = 1, 2, ... until a run no
// longer reaches allocation n; answers the number of runs that met a
// failure.
template <class Run>
QSUns32 WalkAllocationFailures(Run &&run) {
  for (QSUns32 n = 1;; ++n) {
    QSPlatMemFailAt(n);
    run(n);
    bool reached = !QSPlatMemFailPending();
    QSPlatMemFailAt(0);
    if (!reached) return n - 1;
  }
}

}  // namespace qstest

#endif
