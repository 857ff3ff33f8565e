// The registry of file systems and the operations that dispatch to a file
// system's procedures.
#include "file_priv.h"

#include "qs_containers.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Keeps the list of file systems that can be found by name, and forwards path and file operations
// to the procedures in a file system's record. The first successful registration makes the list
// and the reset destroys it, so a null list means that nothing is registered. The forwarding calls
// don't consult the list: they take a record, or null for the default one, and test for the slot
// before calling through it. Copying a file between two file systems builds on these calls and on
// the open-file calls.
QSPtrList gRegistry = nullptr;

// Giving 0 for a missing list keeps the loops below from passing a null list to Registered.
QSInt32 RegisteredCount() { return gRegistry ? QSPtrListCount(gRegistry) : 0; }

QSFileSys Registered(QSInt32 i) { return static_cast<QSFileSys>(QSPtrListGet(gRegistry, i)); }

constexpr QSInt32 kCopyPiece = 4096;

}  // namespace

// A record must be long enough to reach getFreeSpace and must have a name procedure, because the
// lookups call getFileSysName on registered records without testing for it. A record whose name is
// already taken is refused.
extern "C" QSBool QSCALL QSFileSysRegister(void *, QSFileSys fs) {
  if (!fs || !QSSizeCovers(fs, QSFileSysRec, getFreeSpace) || !fs->getFileSysName) return 0;
  QSAtom name = fs->getFileSysName();
  for (QSInt32 i = 0; i < RegisteredCount(); ++i)
    if (Registered(i)->getFileSysName() == name) return 0;
  if (!gRegistry) gRegistry = QSPtrListNew(2);
  QSPtrListInsert(gRegistry, QSPtrListCount(gRegistry), fs);
  return 1;
}

// Matches by the record's address, not by its name. A list that becomes empty is kept for the next
// registration.
extern "C" QSBool QSCALL QSFileSysUnregister(void *, QSFileSys fs) {
  QSInt32 i = gRegistry ? QSPtrListIndexOf(gRegistry, fs) : -1;
  if (i < 0) return 0;
  QSPtrListRemoveAt(gRegistry, i);
  return 1;
}

extern "C" QSFileSys QSCALL QSFileSysGetByName(QSAtom name) {
  for (QSInt32 i = 0; i < RegisteredCount(); ++i)
    if (Registered(i)->getFileSysName() == name) return Registered(i);
  return nullptr;
}

extern "C" void QSFileSysRegistryReset(void) {
  if (gRegistry) QSPtrListDestroy(gRegistry);
  gRegistry = nullptr;
}

extern "C" QSAtom QSFileSysGetName(QSFileSys fileSys) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  return QS_FS_SLOT(fs, getFileSysName) ? fs->getFileSysName() : QSAtomNull;
}

extern "C" QSPathName QSFileSysGetTempPathName(QSFileSys fileSys, QSPathName nextTo) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  return QS_FS_SLOT(fs, getTempPathName) ? fs->getTempPathName(nextTo) : nullptr;
}

extern "C" QSErrorCode QSCALL QSFileSysRemoveFile(QSFileSys fileSys, QSPathName path) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  return QS_FS_SLOT(fs, remove) ? fs->remove(path) : QSErrFileSysNoProc;
}

extern "C" QSPathName QSCALL QSFileSysCopyPath(QSFileSys fileSys, QSPathName path) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  return QS_FS_SLOT(fs, copyPath) ? fs->copyPath(path) : nullptr;
}

extern "C" void QSCALL QSFileSysReleasePath(QSFileSys fileSys, QSPathName path) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  if (path && QS_FS_SLOT(fs, disposePath)) fs->disposePath(path);
}

extern "C" char *QSCALL QSFileSysDIPathFromPath(QSFileSys fileSys, QSPathName path, QSPathName relativeTo) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  return QS_FS_SLOT(fs, diPathFromPath) ? fs->diPathFromPath(path, relativeTo) : nullptr;
}

extern "C" QSPathName QSCALL QSFileSysPathFromDIPath(QSFileSys fileSys, const char *diPath, QSPathName relativeTo) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  return QS_FS_SLOT(fs, pathFromDIPath) ? fs->pathFromDIPath(diPath, relativeTo) : nullptr;
}

extern "C" QSPathName QSCALL QSFileSysPathFromPlatformPath(QSFileSys fileSys, QSAtom type, const void *platformPath,
                                                           void *extra) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  // This call raises when the procedure is missing, where the other path calls return null.
  if (!QS_FS_SLOT(fs, pathFromPlatformPath)) QSRaiseNoReturn(QSErrFileSysNoProc);
  return fs->pathFromPlatformPath(type, platformPath, extra);
}

extern "C" QSErrorCode QSFileSysGetNameFromPath(QSFileSys fileSys, QSPathName path, char *buffer, QSInt32 size) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  return QS_FS_SLOT(fs, getName) ? fs->getName(path, buffer, size) : QSErrFileSysNoProc;
}

extern "C" QSInt32 QSFileSysGetFreeSpace(QSFileSys fileSys, QSPathName path) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  // -1 means that there is no procedure to ask, which keeps it distinct from 0 bytes free.
  return QS_FS_SLOT(fs, getFreeSpace) ? fs->getFreeSpace(path) : -1;
}

extern "C" QSInt32 QSFileSysAfterSave(QSFileSys fileSys, QSPathName path) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  return QS_FS_SLOT(fs, afterSave) ? fs->afterSave(path) : 0;
}

// Within one file system only the path is copied, not the file. Otherwise the source's own copy
// procedure is tried first, and a null result or a missing slot falls back to copying the bytes
// into a temporary file of the destination. The caller gets a destination path in each case.
extern "C" QSPathName QSCALL QSFileSysCopyFileToFileSys(QSFileSys source, QSPathName path, QSFileSys destination) {
  QSFileSys src = QSFileSysOrDefault(source);
  QSFileSys dst = QSFileSysOrDefault(destination);
  if (src == dst) return QSFileSysCopyPath(src, path);
  if (QS_FS_SLOT(src, copyToFileSys))
    if (QSPathName copied = src->copyToFileSys(path, dst)) return copied;
  QSPathName temp = QSFileSysGetTempPathName(dst, nullptr);
  if (!temp) QSRaiseNoReturn(QSErrFileFailed);
  QSFile in = nullptr, out = nullptr;
  QSErrorCode first = 0;
  auto note = [&](QSErrorCode e) {
    // Only the first error is kept, so a later failure while closing can't hide the cause.
    if (e && !first) first = e;
  };
  QS_DURING
    note(QSFileSysOpenFile(src, path, QSFileModeRead | QSFileModeSequential, &in));
    // The output is opened only after the input, so an unreadable source doesn't create a file.
    if (!first) note(QSFileSysOpenFile(dst, temp, QSFileModeCreate | QSFileModeReadWrite, &out));
    if (!first) {
      auto *piece = static_cast<char *>(QSMemAllocChecked(kCopyPiece));
      // The inner handler exists to free the buffer; it then raises again so that the outer
      // handler records the error and both files still get closed.
      QS_DURING
        for (QSInt32 n; (n = QSFileRead(in, piece, kCopyPiece)) > 0;) QSFileWrite(out, piece, n);
        QS_HANDLER
        QSMemFree(piece);
        QS_RERAISE();
      QS_END_HANDLER
      QSMemFree(piece);
    }
    QS_HANDLER
    note(ERRORCODE);
  QS_END_HANDLER
  if (in) note(QSTry([&] { QSFileClose(in); }));
  // Closing the output can fail by its return value or by raising. The inner note takes the first
  // and the outer note the second, and either one makes the whole copy fail.
  if (out) note(QSTry([&] { note(QSFileClose(out)); }));
  if (first) {
    // The temporary file exists once its name was made; take it away.
    QSTryIgnore([&] { QSFileSysRemoveFile(dst, temp); });
    QSFileSysReleasePath(dst, temp);
    QSRaiseNoReturn(first);
  }
  return temp;
}
