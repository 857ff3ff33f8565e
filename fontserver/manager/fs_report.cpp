// The font server's report of what cannot happen, through the procedure the host sets.
#include "fs_server.h"

#include <cstdlib>

namespace {
FSCantHappenProc gCantHappen = nullptr;
}

extern "C" FSCantHappenProc QSCALL FSSetCantHappenProc(FSCantHappenProc proc) {
  FSCantHappenProc old = gCantHappen;
  gCantHappen = proc;
  return old;
}

extern "C" void QSCALL FSReportCantHappen(const char *file, QSInt32 line) {
  if (gCantHappen) gCantHappen(file, line);
  // Going on would run on a broken state.
  std::abort();
}
