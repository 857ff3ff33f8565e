// File systems: records of procedures that open, read, write and name
// files, and the registry that finds them by name. A null QSFileSys
// argument always means the default file system.
//
// A plug-in may hand in a record shorter than QSFileSysRec: the host uses a
// slot only when the record's size covers it, and never calls a null slot.
#ifndef QS_FILESYS_H
#define QS_FILESYS_H

#include "qs_byterange.h"
#include "qs_error.h"
#include "qs_types.h"

// A path in its file system's own form (for the default file system a
// zero-terminated text in a heap block). Paths that a file system returns
// are new and go back through its disposePath.
typedef void *QSPathName;
// A file system's handle of an open file (pointer-sized).
typedef void *QSFileHandle;
typedef struct QSFileRec *QSFile;
typedef struct QSFileSysRec QSFileSysRec, *QSFileSys;
typedef QSUns16 QSFileMode;

enum {
  QSFileModeRead = 1,       // existing file, shared read
  QSFileModeReadWrite = 2,  // existing file, read and write
  QSFileModeCreate = 4,     // create or truncate, read and write
  QSFileModeSequential = 8  // added for a sequential whole-file read
};

// getFileFlags bits.
enum {
  QSFileFlagRemote = 1,
  QSFileFlagSlow = 2,
  QSFileFlagByteRanges = 4  // the file can be read by byte ranges
};

// getStatus bits.
enum { QSFileStatusNeverComes = 1 };

typedef QSErrorCode(QSCALL *QSFileSysOpenProc)(QSPathName path, QSFileMode mode, QSFileHandle *handle);
typedef QSErrorCode(QSCALL *QSFileSysHandleProc)(QSFileHandle handle);
typedef QSErrorCode(QSCALL *QSFileSysSetPosProc)(QSFileHandle handle, QSInt32 position);
typedef QSErrorCode(QSCALL *QSFileSysGetPosProc)(QSFileHandle handle, QSInt32 *position);
// Transfers size x count bytes; *error is 0 or the failure's code.
typedef QSInt32(QSCALL *QSFileSysReadProc)(void *buffer, QSInt32 size, QSInt32 count, QSFileHandle handle,
                                           QSErrorCode *error);
typedef QSInt32(QSCALL *QSFileSysWriteProc)(const void *buffer, QSInt32 size, QSInt32 count, QSFileHandle handle,
                                            QSErrorCode *error);
typedef QSErrorCode(QSCALL *QSFileSysRemoveProc)(QSPathName path);
typedef QSErrorCode(QSCALL *QSFileSysRenameProc)(QSFileHandle *handle, QSPathName oldPath, QSPathName newPath);
typedef QSBool(QSCALL *QSFileSysIsSameFileProc)(QSFileHandle handle, QSPathName filePath, QSPathName path);
typedef QSErrorCode(QSCALL *QSFileSysGetNameProc)(QSPathName path, char *buffer, QSInt32 size);
typedef QSPathName(QSCALL *QSFileSysPathProc)(QSPathName path);
typedef char *(QSCALL *QSFileSysDIPathFromPathProc)(QSPathName path, QSPathName relativeTo);
typedef QSPathName(QSCALL *QSFileSysPathFromDIPathProc)(const char *diPath, QSPathName relativeTo);
typedef void(QSCALL *QSFileSysDisposePathProc)(QSPathName path);
typedef QSAtom(QSCALL *QSFileSysGetNameAtomProc)(void);
typedef QSInt32(QSCALL *QSFileSysPathIntProc)(QSPathName path);
typedef QSUns32(QSCALL *QSFileSysHandleBitsProc)(QSFileHandle handle);
typedef void(QSCALL *QSFileSysHandleVoidProc)(QSFileHandle handle);
typedef QSErrorCode(QSCALL *QSFileSysReadRequestsProc)(QSFileHandle handle, QSFile file, const QSByteRange *ranges,
                                                       QSInt32 count);
typedef QSPathName(QSCALL *QSFileSysPathFromPlatformPathProc)(QSAtom type, const void *platformPath, void *extra);
typedef QSPathName(QSCALL *QSFileSysCopyToFileSysProc)(QSPathName path, QSFileSys destination);

struct QSFileSysRec {
  QSUns32 size;  // bytes of this record that the file system fills in
  QSFileSysOpenProc open;
  QSFileSysHandleProc close;
  QSFileSysHandleProc flush;
  QSFileSysSetPosProc setPos;
  QSFileSysGetPosProc getPos;
  QSFileSysSetPosProc setEOF;
  QSFileSysGetPosProc getEOF;
  QSFileSysReadProc read;
  QSFileSysWriteProc write;
  QSFileSysRemoveProc remove;
  QSFileSysRenameProc rename;
  QSFileSysIsSameFileProc isSameFile;
  QSFileSysGetNameProc getName;
  QSFileSysPathProc getTempPathName;  // path or null -> new temporary path
  QSFileSysPathProc copyPath;
  QSFileSysDIPathFromPathProc diPathFromPath;
  QSFileSysPathFromDIPathProc pathFromDIPath;
  QSFileSysDisposePathProc disposePath;  // frees what 14 to 17 returned
  QSFileSysGetNameAtomProc getFileSysName;
  QSFileSysPathIntProc getFreeSpace;  // -1 when it cannot be told
  // Optional slots: used only when size covers them.
  QSFileSysPathIntProc afterSave;
  QSFileSysHandleBitsProc getFileFlags;
  void *reserved1;
  void *reserved2;
  QSFileSysHandleVoidProc cancelRequests;
  QSFileSysHandleVoidProc yield;
  QSFileSysReadRequestsProc readRequests;
  QSFileSysHandleBitsProc getStatus;
  QSFileSysPathFromPlatformPathProc pathFromPlatformPath;
  QSFileSysCopyToFileSysProc copyToFileSys;
  QSFileSysHandleVoidProc clearRequests;
};

// Operating-system errors: the system's number in the low 16 bits.
#define QSErrPlatformBase ((QSErrorCode)0x400d0000)

// The default file system answers this name ("DOS").
#define QSAtomDefaultFileSys ((QSAtom)285)

#ifdef __cplusplus
extern "C" {
#endif

// The default file system's record (the Windows one, or the POSIX one in
// the native build). Never null.
QSFileSys QSCALL QSGetDefaultFileSys(void);
// A new full path of the default file system for a file name of the
// platform; names with a drive or a network prefix are kept. Null name:
// an empty path. None when out of memory.
QSPathName QSCALL QSPathFromCString(const char *name);

// False when a registered file system answers the same name, or when the
// record is too short for the slots every file system must have.
QSBool QSCALL QSFileSysRegister(void *extension, QSFileSys fileSys);
QSBool QSCALL QSFileSysUnregister(void *extension, QSFileSys fileSys);
QSFileSys QSCALL QSFileSysGetByName(QSAtom name);
QSAtom QSFileSysGetName(QSFileSys fileSys);
// Forgets every registration (support-layer shutdown and tests).
void QSFileSysRegistryReset(void);

QSPathName QSFileSysGetTempPathName(QSFileSys fileSys, QSPathName nextTo);
QSErrorCode QSCALL QSFileSysRemoveFile(QSFileSys fileSys, QSPathName path);
QSPathName QSCALL QSFileSysCopyPath(QSFileSys fileSys, QSPathName path);
void QSCALL QSFileSysReleasePath(QSFileSys fileSys, QSPathName path);
// The text goes back through QSFileSysReleasePath. Null when the file
// system has no such procedure or the path cannot be converted.
char *QSCALL QSFileSysDIPathFromPath(QSFileSys fileSys, QSPathName path, QSPathName relativeTo);
QSPathName QSCALL QSFileSysPathFromDIPath(QSFileSys fileSys, const char *diPath, QSPathName relativeTo);
// Raises QSErrFileSysNoProc when the file system has no such procedure.
QSPathName QSCALL QSFileSysPathFromPlatformPath(QSFileSys fileSys, QSAtom type, const void *platformPath, void *extra);
QSErrorCode QSFileSysGetNameFromPath(QSFileSys fileSys, QSPathName path, char *buffer, QSInt32 size);
QSInt32 QSFileSysGetFreeSpace(QSFileSys fileSys, QSPathName path);
QSInt32 QSFileSysAfterSave(QSFileSys fileSys, QSPathName path);
QSBool QSFileSysIsFileOpen(QSFileSys fileSys, QSPathName path);
// A new path in the destination holding a copy of the file; raises on
// failure.
QSPathName QSCALL QSFileSysCopyFileToFileSys(QSFileSys source, QSPathName path, QSFileSys destination);

#ifdef __cplusplus
}
#endif

#endif
