// Extras of the Windows file system.
#ifndef QS_WINFS_H
#define QS_WINFS_H

#include "qs_filesys.h"

#ifdef _WIN32
#ifdef __cplusplus
extern "C" {
#endif

// Start-up: asks the system for 32 file handles.
void QSWinSetHandleCount(void);

// For an explicit user action only (such as following a link the user
// chose): like the file system's pathFromDIPath, but a network share that
// no drive maps is connected, and a path that names no existing file or
// folder gives none. Paths from documents never go through here on their
// own.
QSPathName QSWinPathFromDIPathForUser(const char *diPath, QSPathName relativeTo);

#ifdef __cplusplus
}
#endif
#endif

#endif
