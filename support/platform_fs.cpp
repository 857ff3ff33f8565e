// Pieces shared by the Windows and POSIX file systems.
#include "platform_fs_priv.h"

#include "qs_atom.h"
#include "qs_error.h"

void QSPlatCheckCStringType(QSAtom type) {
  QSAtom cstring = QSAtomNull;
  if (!QSAtomExistsForString("Cstring", &cstring) || type != cstring) QSRaiseNoReturn(QSErrBadParm);
}
