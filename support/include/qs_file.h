// Open files. Every operation goes through the file's file system. A closed
// record (one whose file system is gone) raises QSErrFileClosed.
//
// Byte-range files: a file opened with exactly QSFileModeRead on a file
// system that reports QSFileFlagByteRanges receives its bytes piecemeal
// through QSFilePushData. A read of bytes that have not arrived asks the
// file system for them and then waits (calling its yield procedure), or,
// with the no-wait flag set, raises QSErrFileNotYet so the caller can try
// again later.
#ifndef QS_FILE_H
#define QS_FILE_H

#include "qs_filesys.h"

// Caller flags (QSFileSetFlags).
enum { QSFileFlagNoYieldOnMiss = 1 };

// Seconds without new byte-range data after which a read gives up.
#define QSFileDataTimeout 300

#ifdef __cplusplus
extern "C" {
#endif

// Opens the path (null file system: the default). Returns 0 with *file
// set, or the file system's code with *file null and nothing left behind.
// Raises out-of-memory (QSErrNoMemory) when the file's record cannot be
// made, and whatever a procedure of the file system raises; *file is then
// null and nothing is left behind either.
QSErrorCode QSCALL QSFileSysOpenFile(QSFileSys fileSys, QSPathName path, QSFileMode mode, QSFile *file);
// Closes and opens again with the new mode; on failure the old mode is
// put back and the first error returned.
QSErrorCode QSCALL QSFileReopen(QSFile file, QSFileMode mode);
// Closes the file and frees the record; returns the close error.
QSErrorCode QSCALL QSFileClose(QSFile file);
// Closes the file and removes it; QSErrFileCloseRemove when anything raised.
QSErrorCode QSFileCloseAndRemove(QSFile file);
// On success the file's path becomes a copy of newPath.
QSErrorCode QSFileRename(QSFile file, QSPathName newPath);

// These raise the file system's errors.
void QSCALL QSFileSetPos(QSFile file, QSInt32 position);
QSInt32 QSCALL QSFileGetPos(QSFile file);
void QSCALL QSFileSetEOF(QSFile file, QSInt32 length);
QSInt32 QSCALL QSFileGetEOF(QSFile file);
QSInt32 QSCALL QSFileRead(QSFile file, void *buffer, QSInt32 count);
// Raises the file system's error, or QSErrFileShortWrite.
QSInt32 QSCALL QSFileWrite(QSFile file, const void *buffer, QSInt32 count);
void QSCALL QSFileFlush(QSFile file);

// A new copy of the path (release it with QSFileSysReleasePath).
QSPathName QSCALL QSFileGetPath(QSFile file);
QSFileSys QSCALL QSFileGetFileSys(QSFile file);

// Byte-range data arrived: the file system hands it to the host.
void QSCALL QSFilePushData(QSFile file, const void *data, QSInt32 offset, QSInt32 length);
// Asks a byte-range file ahead for ranges whose data can still come;
// returns the file system's code. Nothing (0) for other files.
QSErrorCode QSFileRequestRanges(QSFile file, const QSByteRange *ranges, QSInt32 count);
void QSFileClearPendingRanges(QSFile file);
void QSFileCancelReadRequests(QSFile file);
QSUns32 QSFileGetFileFlags(QSFile file);
QSUns32 QSFileGetStatus(QSFile file);
// The no-wait flag: while set, a read that misses byte-range data raises
// QSErrFileNotYet instead of waiting. Returns the old value.
QSInt16 QSFileSetWaitFlag(QSFile file, QSInt16 noWait);
// new = (bits & mask) | (old & ~mask); returns the old flags.
QSUns32 QSCALL QSFileSetFlags(QSFile file, QSUns32 bits, QSUns32 mask);
QSBool QSFileRefersToPath(QSFile file, QSFileSys fileSys, QSPathName path);
QSBool QSFileIsWaitingForData(void);
// Whether the record is open; the outputs are set when it is.
QSBool QSCALL QSFileGetHandle(QSFile file, QSFileHandle *handle, QSFileSys *fileSys);
QSBool QSCALL QSFileFromHandle(QSFileHandle handle, QSFileSys fileSys, QSFile *file);
// Shutdown: frees the records left open and the open-file list.
void QSFileCloseAll(void);

#ifdef __cplusplus
}
#endif

#endif
