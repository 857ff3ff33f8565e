// Start-up and shutdown of the support layer.
#include "qs_startup.h"

#include "blockcache_priv.h"
#include "hft_priv.h"
#include "qs_atom.h"
#include "qs_ext.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_notify.h"
#ifdef _WIN32
#include "qs_winfs.h"
#endif

extern "C" void QSSupportStartup(void) {
  QSAtomTableInit();
#ifdef _WIN32
  QSWinSetHandleCount();
#endif
  QSFileSysRegister(nullptr, QSGetDefaultFileSys());
  QSBlockCacheStartup();
  // The host is the first extension and serves "Core"; then "QuilSupport".
  // A second start-up keeps what the first made.
  if (!QSExtGetHost()) {
    QSExtRegisterHost();
    HFTSupportRegister();
  }
}

extern "C" void QSSupportShutdown(void) {
  QSExtShutdown();
  QSBlockCacheShutdown();
  QSFileCloseAll();
  QSFileSysRegistryReset();
  QSAtomTableDestroy();
  QSNotifierReleasePool();
  HFTReleasePool();
}
