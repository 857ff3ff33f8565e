// The caches and font-key table shared by every server, started and stopped with them.
#include "fs_engine_priv.h"

#include "cache/fs_caches_priv.h"
#include "fs_keys_priv.h"

namespace {
int gUsers = 0;
}

bool FSEngineStart() {
  if (gUsers == 0) {
    // Already running (a host started the caches itself) is fine.
    const QSInt32 keys = FSKeyTableStart();
    const QSInt32 caches = FSCachesStart();
    if ((keys != 0 && keys != 2) || (caches != 0 && caches != -2)) return false;
  }
  ++gUsers;
  return true;
}

void FSEngineStop() {
  if (gUsers == 0 || --gUsers > 0) return;
  FSCachesStop();
  FSKeyTableStop();
}
