// Start-up and shutdown of the support layer.
#include "qs_startup.h"

#include "qs_atom.h"
#include "qs_file.h"
#include "qs_filesys.h"
#ifdef _WIN32
#include "qs_winfs.h"
#endif

extern "C" void QSSupportStartup(void) {
  QSAtomTableInit();
#ifdef _WIN32
  QSWinSetHandleCount();
#endif
  QSFileSysRegister(nullptr, QSGetDefaultFileSys());
}

extern "C" void QSSupportShutdown(void) {
  QSFileCloseAll();
  QSFileSysRegistryReset();
  QSAtomTableDestroy();
}
