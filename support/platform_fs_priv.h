// Pieces shared by the Windows and POSIX file systems.
#ifndef QS_PLATFORM_FS_PRIV_H
#define QS_PLATFORM_FS_PRIV_H

#include "qs_filesys.h"

// Raises 0x40000003 unless type is the atom of "Cstring", the one kind of
// platform path the default file systems take.
void QSPlatCheckCStringType(QSAtom type);

#endif
