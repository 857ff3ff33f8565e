// File-system extension procedures of a font directory, and the six
// null-safe calls through which the font servers use them.
#ifndef FS_FILESYSX_H
#define FS_FILESYSX_H
#include "qs_file.h"
#include "qs_filesys.h"

typedef struct QSFileSysXProcs {
  QSPathName(QSCALL *pathFromPlatformPath)(const void *platformPath);
  void(QSCALL *decomposePath)(QSPathName path, QSPathName *outDirectory);
  // A new path, released with the file system's release-path operation.
  QSPathName(QSCALL *composePath)(QSPathName directory, const char *fileName);
  unsigned char(QSCALL *fileExists)(QSPathName path);
  void *(QSCALL *mapFile)(QSFileHandle handle, QSInt32 offset, QSInt32 length);
  unsigned char(QSCALL *fileIsMappable)(QSFileHandle handle);
} QSFileSysXProcs;

#ifdef __cplusplus
extern "C" {
#endif
QSPathName QSCALL QSFileSysXPathFromPlatformPath(const QSFileSysXProcs *procs, const void *platformPath);
void QSCALL QSFileSysXDeComposePath(const QSFileSysXProcs *procs, QSPathName path, QSPathName *outDirectory);
QSPathName QSCALL QSFileSysXComposePath(const QSFileSysXProcs *procs, QSPathName directory, const char *fileName);
unsigned char QSCALL QSFileSysXFileExists(const QSFileSysXProcs *procs, QSPathName path);
void *QSCALL QSFileSysXFileMMap(const QSFileSysXProcs *procs, QSFile file, QSInt32 offset, QSInt32 length);
unsigned char QSCALL QSFileSysXFileIsMappable(const QSFileSysXProcs *procs, QSFile file);
#ifdef __cplusplus
}
#endif
#endif
