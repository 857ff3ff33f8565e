// Pieces shared by the Windows and POSIX file systems.
#ifndef QS_PLATFORM_FS_PRIV_H
#define QS_PLATFORM_FS_PRIV_H

#include "qs_filesys.h"

// Raises QSErrBadParm unless type is the atom of "Cstring", the one kind of
// platform path the default file systems take.
void QSPlatCheckCStringType(QSAtom type);

// The default file system's record. Each platform's source defines the
// procedures under these names; the two path conversions are its own.
// Optional slots the default file systems have no use for stay empty.
#define QS_DEFAULT_FILESYS_REC(diPathFromPathProc, pathFromDIPathProc)                                                \
  {                                                                                                                   \
    .size = sizeof(QSFileSysRec), .open = Open, .close = Close, .flush = Flush, .setPos = SetPos, .getPos = GetPos,   \
    .setEOF = SetEOF, .getEOF = GetEOF, .read = Read, .write = Write, .remove = Remove, .rename = Rename,             \
    .isSameFile = IsSameFile, .getName = GetName, .getTempPathName = GetTempPathName, .copyPath = CopyPath,           \
    .diPathFromPath = diPathFromPathProc, .pathFromDIPath = pathFromDIPathProc, .disposePath = DisposePath,           \
    .getFileSysName = GetFileSysName, .getFreeSpace = FreeBytes, .afterSave = nullptr, .getFileFlags = nullptr,       \
    .reserved1 = nullptr, .reserved2 = nullptr, .cancelRequests = nullptr, .yield = nullptr, .readRequests = nullptr, \
    .getStatus = nullptr, .pathFromPlatformPath = PathFromPlatformPath, .copyToFileSys = nullptr,                     \
    .clearRequests = nullptr,                                                                                         \
  }

#endif
