#include "fs_filesysx.h"

extern "C" {

QSPathName QSCALL QSFileSysXPathFromPlatformPath(const QSFileSysXProcs *procs, const void *platformPath) {
  if (!procs || !platformPath || !procs->pathFromPlatformPath) return nullptr;
  return procs->pathFromPlatformPath(platformPath);
}

void QSCALL QSFileSysXDeComposePath(const QSFileSysXProcs *procs, QSPathName path, QSPathName *outDirectory) {
  if (!procs || !path || !outDirectory || !procs->decomposePath) return;
  procs->decomposePath(path, outDirectory);
}

QSPathName QSCALL QSFileSysXComposePath(const QSFileSysXProcs *procs, QSPathName directory,
                                        const char *fileName) {
  if (!procs || !procs->composePath) return nullptr;
  return procs->composePath(directory, fileName);
}

unsigned char QSCALL QSFileSysXFileExists(const QSFileSysXProcs *procs, QSPathName path) {
  if (!procs || !path || !procs->fileExists) return 0;
  return procs->fileExists(path);
}

void *QSCALL QSFileSysXFileMMap(const QSFileSysXProcs *procs, QSFile file, QSInt32 offset, QSInt32 length) {
  QSFileHandle handle = nullptr;
  if (!procs || !file || !procs->mapFile || !QSFileGetHandle(file, &handle, nullptr)) return nullptr;
  return procs->mapFile(handle, offset, length);
}

unsigned char QSCALL QSFileSysXFileIsMappable(const QSFileSysXProcs *procs, QSFile file) {
  QSFileHandle handle = nullptr;
  if (!procs || !file || !procs->fileIsMappable || !QSFileGetHandle(file, &handle, nullptr)) return 0;
  return procs->fileIsMappable(handle);
}

}  // extern "C"
