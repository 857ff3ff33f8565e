// Device-independent paths of the Windows file system.
#ifndef QS_WINPATH_PRIV_H
#define QS_WINPATH_PRIV_H

#include <string>

#include "qs_filesys.h"

char *QSCALL QSWinDIPathFromPath(QSPathName path, QSPathName relativeTo);
QSPathName QSCALL QSWinPathFromDIPath(const char *diPath, QSPathName relativeTo);
// "X:\" or "\\server\share\" for a path, empty when it has neither.
std::string QSWinVolumeRoot(const char *path);

#endif
