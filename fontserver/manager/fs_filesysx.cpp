// The file-system extension calls: the procedures are the host's, so each
// call traps what they throw and answers as for a missing procedure.
#include "fs_filesysx.h"

#include "core/fs_error_priv.h"

extern "C" {

// Passes each file-system extension request to the matching procedure of a host's record, and
// answers null, 0 or nothing when the record, a needed argument or that procedure is missing. The
// path calls hand their arguments straight on, while the two calls that take an open file first
// turn it into the platform handle the host's procedures expect. No state is kept between calls,
// so their order does not matter.
QSPathName QSCALL QSFileSysXPathFromPlatformPath(const QSFileSysXProcs *procs, const void *platformPath) {
  if (!procs || !platformPath || !procs->pathFromPlatformPath) return nullptr;
  return FSTrap<QSPathName>([&] { return procs->pathFromPlatformPath(platformPath); }, nullptr);
}

void QSCALL QSFileSysXDeComposePath(const QSFileSysXProcs *procs, QSPathName path, QSPathName *outDirectory) {
  if (!procs || !path || !outDirectory || !procs->decomposePath) return;
  FSTrapAll([&] { procs->decomposePath(path, outDirectory); });
}

QSPathName QSCALL QSFileSysXComposePath(const QSFileSysXProcs *procs, QSPathName directory, const char *fileName) {
  if (!procs || !procs->composePath) return nullptr;
  return FSTrap<QSPathName>([&] { return procs->composePath(directory, fileName); }, nullptr);
}

unsigned char QSCALL QSFileSysXFileExists(const QSFileSysXProcs *procs, QSPathName path) {
  if (!procs || !path || !procs->fileExists) return 0;
  return FSTrap<unsigned char>([&] { return procs->fileExists(path); }, 0);
}

void *QSCALL QSFileSysXFileMMap(const QSFileSysXProcs *procs, QSFile file, QSInt32 offset, QSInt32 length) {
  QSFileHandle handle = nullptr;
  // The handle is asked for last, and a file that yields none answers null without reaching the
  // host.
  if (!procs || !file || !procs->mapFile || !QSFileGetHandle(file, &handle, nullptr)) return nullptr;
  return FSTrap<void *>([&] { return procs->mapFile(handle, offset, length); }, nullptr);
}

unsigned char QSCALL QSFileSysXFileIsMappable(const QSFileSysXProcs *procs, QSFile file) {
  QSFileHandle handle = nullptr;
  if (!procs || !file || !procs->fileIsMappable || !QSFileGetHandle(file, &handle, nullptr)) return 0;
  return FSTrap<unsigned char>([&] { return procs->fileIsMappable(handle); }, 0);
}

}  // extern "C"
