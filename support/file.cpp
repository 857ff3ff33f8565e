// Open files: the open-file list, plain reads and writes through the file
// system, and the byte-range read path.
#include "file_priv.h"

#include <cstring>

#include "qs_containers.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_time.h"

namespace {

// Keeps a list of open files and passes their operations to the file system each was opened with,
// tracking the position itself. A file whose system delivers byte ranges also has a block cache
// and a list of pending ranges; a non-null cache sends reads down that path. A read that misses
// requests the data and then either raises "not yet" or yields until QSFilePushData has filled the
// cache. Yielding can run other code, even code that closes the file, so the list is asked
// afterwards whether the record still exists.
QSPtrList gOpenFiles = nullptr;
QSInt32 gWaiting = 0;  // reads now waiting for byte-range data

void CheckOpen(QSFile f) {
  // handleLost marks a record whose file could not be opened again; QSFileClose and QSFileCloseAll
  // still accept it, so that it can be freed.
  if (!f || !f->fileSys || f->handleLost) QSRaiseNoReturn(QSErrFileClosed);
}

// Looks the pointer up without reading through it, so it can be asked about a record that may have
// been freed.
bool StillOpen(QSFile f) { return gOpenFiles && QSPtrListIndexOf(gOpenFiles, f) >= 0; }

QSInt32 OpenCount() { return gOpenFiles ? QSPtrListCount(gOpenFiles) : 0; }

// The slots every open goes through.
bool HasFileProcs(QSFileSys fs) {
  return QS_FS_SLOT(fs, getFreeSpace) && fs->open && fs->close && fs->flush && fs->setPos && fs->getPos && fs->setEOF &&
         fs->getEOF && fs->read && fs->write;
}

void DisposePath(QSFileSys fs, QSPathName path) {
  if (path && QS_FS_SLOT(fs, disposePath)) fs->disposePath(path);
}

QSPathName CopyPath(QSFileSys fs, QSPathName path) { return QS_FS_SLOT(fs, copyPath) ? fs->copyPath(path) : nullptr; }

bool IsByteRangeFileSys(QSFileSys fs, QSFileHandle h, QSFileMode mode) {
  // The mode must be exactly read: with any other bit set the file takes the plain path, whatever
  // its flags say.
  if (mode != QSFileModeRead || !QS_FS_SLOT(fs, readRequests) || !QS_FS_SLOT(fs, getFileFlags)) return false;
  return (fs->getFileFlags(h) & QSFileFlagByteRanges) != 0;
}

void DropByteRangeState(QSFile f) {
  QSBlockCacheDestroy(f->cache);
  f->cache = nullptr;
  QSByteRangeListDestroy(f->pending);
  f->pending = nullptr;
}

// Makes the cache and pending ranges of a byte-range file; false when
// either cannot be made.
bool MakeByteRangeState(QSFile f) {
  f->cache = QSBlockCacheNew();
  // A raise here becomes a null pending list, and the cache is then dropped as well: a file has
  // both or neither.
  if (f->cache) QSTryIgnore([&] { f->pending = QSByteRangeListNew(); });
  if (f->cache && f->pending) return true;
  DropByteRangeState(f);
  return false;
}

// Opens f's path with mode into f->handle, making the byte-range state
// when the file is one. Returns the open's code, or 2.
QSErrorCode OpenHandle(QSFile f, QSFileMode mode) {
  QSFileSys fs = f->fileSys;
  f->handle = nullptr;
  QSErrorCode err = fs->open(f->path, mode, &f->handle);
  if (err) {
    // The file system may have written a handle before failing; null keeps the record from
    // pointing at it.
    f->handle = nullptr;
    return err;
  }
  if (IsByteRangeFileSys(fs, f->handle, mode)) {
    if (!MakeByteRangeState(f)) {
      if (QS_FS_SLOT(fs, close)) fs->close(f->handle);
      f->handle = nullptr;
      return QSErrNoMemory;
    }
    // An empty request gives the file system the QSFile before the first read asks for data.
    fs->readRequests(f->handle, f, nullptr, 0);
  }
  return 0;
}

// Takes the record out of the list and frees it with what it owns; the
// handle must be closed already.
void FreeRecord(QSFile f) {
  if (gOpenFiles) {
    QSInt32 i = QSPtrListIndexOf(gOpenFiles, f);
    if (i >= 0) QSPtrListRemoveAt(gOpenFiles, i);
  }
  // Both are read now, because the path is disposed of after the record is gone.
  QSFileSys fs = f->fileSys;
  QSPathName path = f->path;
  DropByteRangeState(f);
  std::memset(f, 0, sizeof *f);
  QSMemFree(f);
  DisposePath(fs, path);
}

QSUns32 Status(QSFile f) {
  QSFileSys fs = f->fileSys;
  return QS_FS_SLOT(fs, getStatus) ? fs->getStatus(f->handle) : 0;
}

[[noreturn]] void RaiseNeverComes(QSFile f) {
  // The flag stays set, so later reads fail at once without asking the file system; QSFileReopen
  // clears it.
  f->neverComes = 1;
  QSRaiseNoReturn(QSErrFileNeverComes);
}

// Pushed data resets lastDataTime, so a slow file that keeps delivering does not time out: the
// limit is on silence and not on the whole wait.
bool TimedOut(QSFile f) { return QSGetTime() - f->lastDataTime >= f->timeout; }

// Byte-range requests: the parts of the ranges that are neither in the
// cache nor already pending go to the file system.
QSErrorCode Request(QSFile f, const QSByteRange *ranges, QSInt32 count) {
  QSByteRangeList wanted = nullptr, missing = nullptr, toAsk = nullptr;
  QSErrorCode result = 0;
  QS_DURING
    CheckOpen(f);
    QSFileSys fs = f->fileSys;
    wanted = QSByteRangeListNew();
    QSInt32 length = 0;
    // A length of 0 stands for unknown here, and ranges are then not clipped.
    if (QS_FS_SLOT(fs, getEOF) && fs->getEOF(f->handle, &length)) length = 0;
    for (QSInt32 i = 0; i < count; ++i) {
      // Widened so that start + len cannot overflow. In a file of 1000 bytes, 900 + 200 is cut to
      // 900 + 100, and a range starting at 1000 is dropped.
      int64_t start = ranges[i].start, len = ranges[i].length;
      if (start < 0 || len <= 0) continue;
      if (length > 0) {
        if (start >= length) continue;
        if (start + len > length) len = length - start;
      }
      QSByteRangeListAppend(wanted, (QSInt32)start, (QSInt32)len);
    }
    missing = QSBlockCacheMissing(f->cache, wanted);
    toAsk = QSByteRangeListNew();
    QSInt32 start, len;
    for (QSInt32 i = 0; QSByteRangeListGetRange(missing, i, &start, &len); ++i)
      if (!QSByteRangeListAdd(f->pending, toAsk, start, len)) QSRaiseNoReturn(QSErrNoMemory);
    // Noted as pending before the file system is called: if it pushes data from inside
    // readRequests, QSFilePushData can already subtract it.
    for (QSInt32 i = 0; QSByteRangeListGetRange(toAsk, i, &start, &len); ++i)
      if (!QSByteRangeListAppend(f->pending, start, len)) QSRaiseNoReturn(QSErrNoMemory);
    if (QSByteRangeListGetCount(toAsk) > 0) {
      const QSByteRange *view = QSByteRangeListGetRanges(toAsk);
      result = fs->readRequests(f->handle, f, view, QSByteRangeListGetCount(toAsk));
      QSByteRangeListReleaseRanges(view);
    }
    f->lastDataTime = QSGetTime();
    f->timeout = QSFileDataTimeout;
    // An error becomes the result instead of travelling on, so the three lists are destroyed on
    // both paths.
    QS_HANDLER
    result = ERRORCODE;
  QS_END_HANDLER
  QSByteRangeListDestroy(wanted);
  QSByteRangeListDestroy(missing);
  QSByteRangeListDestroy(toAsk);
  return result;
}

void CopyOut(QSFile f, void *buffer, QSInt32 n) {
  // The position moves only after the copy succeeded, so a failed read can be repeated from the
  // same place.
  if (!QSBlockCacheRead(f->cache, f->position, n, buffer)) QSRaiseNoReturn(QSErrFileFailed);
  f->position += n;
}

// Calls the yield procedure while counted as a waiting read. False when
// the file was closed from inside the yield.
bool YieldCounted(QSFile f) {
  // Both are taken from f before the yield, during which f may be closed and freed.
  QSFileSys fs = f->fileSys;
  QSFileHandle h = f->handle;
  gWaiting++;
  // Caught so that gWaiting is counted down before the error goes on; otherwise
  // QSFileIsWaitingForData would stay true.
  QSErrorCode err = QSTry([&] { fs->yield(h); });
  gWaiting--;
  QSRaiseIfError(err);
  return StillOpen(f);
}

QSInt32 ReadByteRanges(QSFile f, void *buffer, QSInt32 count) {
  QSFileSys fs = f->fileSys;
  if (Status(f) & QSFileStatusNeverComes) RaiseNeverComes(f);
  QSInt32 length = QSFileGetEOF(f);
  if (length > 0 && f->position >= length) {
    f->position = length;
    return 0;
  }
  QSInt32 n = count;
  // At position 950 of 1000, a read of 100 becomes 50, and only those 50 bytes need to be in the
  // cache.
  if (length > 0 && (int64_t)f->position + n > length) n = length - f->position;
  // All n bytes or none: a partly cached range counts as a miss, so this path gives no short read
  // before the end of the file.
  if (QSBlockCacheHasRange(f->cache, f->position, n)) {
    CopyOut(f, buffer, n);
    return n;
  }
  QSByteRange range = {f->position, n};
  if (QSErrorCode err = Request(f, &range, 1)) QSRaiseNoReturn(err);
  bool canYield = QS_FS_SLOT(fs, yield) != nullptr;
  if (f->noWait) {
    if (Status(f) & QSFileStatusNeverComes) RaiseNeverComes(f);
    if (TimedOut(f)) QSRaiseNoReturn(QSErrFileTimedOut);
    // One yield gives the file system a chance to deliver. The read still ends in "not yet" with
    // the position unmoved, so the caller can simply repeat it.
    if (canYield && !(f->callerFlags & QSFileFlagNoYieldOnMiss) && !YieldCounted(f)) QSRaiseNoReturn(QSErrFileClosed);
    QSRaiseNoReturn(QSErrFileNotYet);
  }
  // Code run by a yield may read the same file again; that inner read raises instead of waiting
  // inside the outer wait.
  if (f->waitNesting > 0) QSRaiseNoReturn(QSErrFileWaitNested);
  // Without a yield procedure nothing can deliver the data while this
  // read waits: answer as a no-wait read would instead of spinning.
  if (!canYield) QSRaiseNoReturn(QSErrFileNotYet);
  f->waitNesting++;
  QS_DURING
    while (!QSBlockCacheHasRange(f->cache, f->position, n)) {
      if (TimedOut(f)) QSRaiseNoReturn(QSErrFileTimedOut);
      if (Status(f) & QSFileStatusNeverComes) RaiseNeverComes(f);
      if (!YieldCounted(f)) {
        // The record is freed, and the null tells the handler below not to count down in it.
        f = nullptr;
        QSRaiseNoReturn(QSErrFileClosed);
      }
    }
    QS_HANDLER
    if (f) f->waitNesting--;
    QS_RERAISE();
  QS_END_HANDLER
  f->waitNesting--;
  CopyOut(f, buffer, n);
  return n;
}

}  // namespace

extern "C" QSErrorCode QSCALL QSFileSysOpenFile(QSFileSys fileSys, QSPathName path, QSFileMode mode, QSFile *out) {
  if (!out) return QSErrBadParm;
  *out = nullptr;
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  if (!HasFileProcs(fs)) return QSErrFileSysNoProc;
  if (!gOpenFiles) gOpenFiles = QSPtrListNew(12);
  auto f = static_cast<QSFile>(QSMemCallocChecked(1, sizeof(QSFileRec)));
  QSErrorCode err = 0;
  // From here on the list holds the record, and each failure below has to go through FreeRecord.
  QSPtrListAppendOrFree(gOpenFiles, f);
  QS_DURING
    f->fileSys = fs;
    f->path = CopyPath(fs, path);
    f->mode = mode;
    // A null path is allowed; a null copy of a real path means that copying failed.
    err = (path && !f->path) ? QSErrNoMemory : OpenHandle(f, mode);
    QS_HANDLER
    // A procedure of the file system raised: leave nothing behind.
    FreeRecord(f);
    QS_RERAISE();
  QS_END_HANDLER
  if (err) {
    FreeRecord(f);
    return err;
  }
  // QSFileReopen may fall back on the stored mode, and that must not create the file again.
  f->mode &= (QSUns16)~QSFileModeCreate;
  *out = f;
  return 0;
}

extern "C" QSErrorCode QSCALL QSFileReopen(QSFile f, QSFileMode mode) {
  CheckOpen(f);
  QSFileSys fs = f->fileSys;
  fs->close(f->handle);
  f->handle = nullptr;
  DropByteRangeState(f);
  QSUns16 oldMode = f->mode;
  f->mode = mode;
  // The new handle starts at the beginning, so the position and the "never comes" mark of the old
  // one no longer hold.
  f->position = 0;
  f->neverComes = 0;
  QSErrorCode err = OpenHandle(f, mode);
  if (!err) {
    f->mode &= (QSUns16)~QSFileModeCreate;
    return 0;
  }
  f->mode = oldMode;
  // The old mode is tried so that the file stays usable. The first error is returned even when
  // this works, and the position is then 0.
  if (OpenHandle(f, oldMode)) f->handleLost = 1;
  return err;
}

extern "C" QSErrorCode QSCALL QSFileClose(QSFile f) {
  // CheckOpen is not used here, since it would refuse a lost handle and the record could not be
  // freed.
  if (!f || !f->fileSys) QSRaiseNoReturn(QSErrFileClosed);
  QSErrorCode err = QSErrFileClosed;
  if (!f->handleLost) err = f->fileSys->close(f->handle);
  // Freed also when the close failed, so f must not be used after this call, whatever the code
  // says.
  FreeRecord(f);
  return err;
}

extern "C" QSErrorCode QSFileCloseAndRemove(QSFile f) {
  QSFileSys fs = nullptr;
  QSPathName copy = nullptr;
  QSErrorCode result = 0;
  QS_DURING
    CheckOpen(f);
    fs = f->fileSys;
    // QSFileClose disposes of the record's own path, so the removal needs a copy. A close that
    // fails leaves the file in place.
    copy = CopyPath(fs, f->path);
    result = QSFileClose(f);
    if (!result) result = QS_FS_SLOT(fs, remove) ? fs->remove(copy) : QSErrFileSysNoProc;
    QS_HANDLER
    result = QSErrFileCloseRemove;
  QS_END_HANDLER
  if (fs) DisposePath(fs, copy);
  return result;
}

extern "C" QSErrorCode QSFileRename(QSFile f, QSPathName newPath) {
  CheckOpen(f);
  QSFileSys fs = f->fileSys;
  if (!QS_FS_SLOT(fs, rename)) return QSErrFileSysNoProc;
  // The handle goes by address because the file system replaces it; null afterwards means it could
  // not open the file again.
  QSErrorCode err = fs->rename(&f->handle, f->path, newPath);
  if (!err) {
    QSPathName copy = CopyPath(fs, newPath);
    DisposePath(fs, f->path);
    f->path = copy;
  }
  // Either way the file system closed the handle and opened the file again
  // for reading at its start: keep the host's position and mode true to it.
  if (!f->handle) {
    f->handleLost = 1;
  } else {
    f->mode = QSFileModeRead;
    // If the old place cannot be reached, the file stays at its start and the position says so.
    if (f->position && fs->setPos(f->handle, f->position)) f->position = 0;
  }
  return err;
}

extern "C" void QSCALL QSFileSetPos(QSFile f, QSInt32 position) {
  CheckOpen(f);
  if (position == f->position) return;
  if (QSErrorCode err = f->fileSys->setPos(f->handle, position)) QSRaiseNoReturn(err);
  f->position = position;
}

extern "C" QSInt32 QSCALL QSFileGetPos(QSFile f) {
  CheckOpen(f);
  return f->position;
}

extern "C" void QSCALL QSFileSetEOF(QSFile f, QSInt32 length) {
  CheckOpen(f);
  QSFileSys fs = f->fileSys;
  if (QSErrorCode err = fs->setEOF(f->handle, length)) QSRaiseNoReturn(err);
  // A new length can move the file system's position, so it is read back and not assumed.
  QSInt32 pos = 0;
  if (QSErrorCode err = fs->getPos(f->handle, &pos)) QSRaiseNoReturn(err);
  f->position = pos;
  if (f->cache) {
    // Cached blocks and pending ranges were made for the old length, so both start afresh.
    DropByteRangeState(f);
    if (!MakeByteRangeState(f)) QSRaiseNoReturn(QSErrNoMemory);
  }
}

extern "C" QSInt32 QSCALL QSFileGetEOF(QSFile f) {
  CheckOpen(f);
  QSInt32 length = 0;
  if (QSErrorCode err = f->fileSys->getEOF(f->handle, &length)) QSRaiseNoReturn(err);
  return length;
}

extern "C" QSInt32 QSCALL QSFileRead(QSFile f, void *buffer, QSInt32 count) {
  CheckOpen(f);
  // Asking for nothing gives 0 even on a file whose data will never come.
  if (count < 1) return 0;
  if (f->neverComes) QSRaiseNoReturn(QSErrFileNeverComes);
  if (f->cache) return ReadByteRanges(f, buffer, count);
  QSErrorCode err = 0;
  QSInt32 n = f->fileSys->read(buffer, 1, count, f->handle, &err);
  if (n < 0 || n > count) n = 0;
  // Moved before the error is raised: if 60 of 100 bytes arrive together with an error, the
  // position still follows the 60.
  f->position += n;
  QSRaiseIfError(err);
  return n;
}

extern "C" QSInt32 QSCALL QSFileWrite(QSFile f, const void *buffer, QSInt32 count) {
  CheckOpen(f);
  if (count < 1) return 0;
  QSErrorCode err = 0;
  QSInt32 n = f->fileSys->write(buffer, 1, count, f->handle, &err);
  if (n < 0 || n > count) n = 0;
  f->position += n;
  QSRaiseIfError(err);
  // Writing 40 of 100 bytes without an error code still raises, after the position has moved by
  // 40.
  if (n < count) QSRaiseNoReturn(QSErrFileShortWrite);
  return n;
}

extern "C" void QSCALL QSFileFlush(QSFile f) {
  CheckOpen(f);
  QSFileSys fs = f->fileSys;
  if (QSErrorCode err = fs->flush(f->handle)) QSRaiseNoReturn(err);
  QSInt32 pos = 0;
  if (QSErrorCode err = fs->getPos(f->handle, &pos)) QSRaiseNoReturn(err);
  f->position = pos;
}

extern "C" QSPathName QSCALL QSFileGetPath(QSFile f) {
  CheckOpen(f);
  // The caller gets a copy, as the record's own path is disposed of on close; null when the file
  // system cannot copy paths.
  return CopyPath(f->fileSys, f->path);
}

extern "C" QSFileSys QSCALL QSFileGetFileSys(QSFile f) {
  CheckOpen(f);
  return f->fileSys;
}

extern "C" void QSCALL QSFilePushData(QSFile f, const void *data, QSInt32 offset, QSInt32 length) {
  CheckOpen(f);
  // Files without a cache ignore pushed data, so a late delivery after a change to another mode
  // does no harm.
  if (!f->cache || !data || offset < 0 || length <= 0) return;
  QSInt32 fileLength = QSFileGetEOF(f);
  if (fileLength > 0) {
    if (offset >= fileLength) return;
    // In a file of 1000 bytes, 200 bytes at offset 900 are cut to 100. With the length unknown,
    // the end is held to INT32_MAX instead.
    if ((int64_t)offset + length > fileLength) length = fileLength - offset;
  } else if ((int64_t)offset + length > INT32_MAX) {
    length = INT32_MAX - offset;
  }
  QSBlockCacheStore(f->cache, offset, length, data, fileLength);
  // Subtracted after the store, so a range that later falls out of the cache counts as missing and
  // can be requested again.
  QSByteRangeListSubtract(f->pending, offset, length);
  f->lastDataTime = QSGetTime();
}

extern "C" QSErrorCode QSFileRequestRanges(QSFile f, const QSByteRange *ranges, QSInt32 count) {
  CheckOpen(f);
  // Asks ahead of a read without waiting; a plain file answers 0, as it has nothing to request.
  if (!f->cache || f->neverComes || !ranges || count <= 0) return 0;
  return Request(f, ranges, count);
}

extern "C" void QSFileClearPendingRanges(QSFile f) {
  CheckOpen(f);
  QSByteRangeListClear(f->pending);
}

extern "C" void QSFileCancelReadRequests(QSFile f) {
  CheckOpen(f);
  // Unlike QSFileClearPendingRanges, this also tells the file system to drop its requests, if it
  // has a procedure for that.
  QSByteRangeListClear(f->pending);
  if (QS_FS_SLOT(f->fileSys, clearRequests)) f->fileSys->clearRequests(f->handle);
}

extern "C" QSUns32 QSFileGetFileFlags(QSFile f) {
  CheckOpen(f);
  return QS_FS_SLOT(f->fileSys, getFileFlags) ? f->fileSys->getFileFlags(f->handle) : 0;
}

extern "C" QSUns32 QSFileGetStatus(QSFile f) {
  CheckOpen(f);
  return Status(f);
}

extern "C" QSInt16 QSFileSetWaitFlag(QSFile f, QSInt16 noWait) {
  CheckOpen(f);
  QSInt16 old = f->noWait;
  f->noWait = noWait;
  return old;
}

extern "C" QSUns32 QSCALL QSFileSetFlags(QSFile f, QSUns32 bits, QSUns32 mask) {
  CheckOpen(f);
  QSUns32 old = f->callerFlags;
  // Only bits in mask change: with old 6, bits 5 and mask 3 the flags become 1 | 4 = 5, and 6 is
  // returned. A mask of 0 just reads them.
  f->callerFlags = (bits & mask) | (old & ~mask);
  return old;
}

extern "C" QSBool QSFileRefersToPath(QSFile f, QSFileSys fileSys, QSPathName path) {
  CheckOpen(f);
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  if (fs != f->fileSys || !QS_FS_SLOT(fs, isSameFile)) return 0;
  return fs->isSameFile(f->handle, f->path, path) ? 1 : 0;
}

extern "C" QSBool QSFileIsWaitingForData(void) { return gWaiting > 0; }

extern "C" QSBool QSCALL QSFileGetHandle(QSFile f, QSFileHandle *handle, QSFileSys *fileSys) {
  // Answers 0 instead of raising, and then leaves both outputs unwritten.
  if (!f || !f->fileSys || f->handleLost) return 0;
  if (handle) *handle = f->handle;
  if (fileSys) *fileSys = f->fileSys;
  return 1;
}

extern "C" QSBool QSCALL QSFileFromHandle(QSFileHandle handle, QSFileSys fileSys, QSFile *out) {
  if (out) *out = nullptr;
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  for (QSInt32 i = 0; i < OpenCount(); ++i) {
    auto f = static_cast<QSFile>(QSPtrListGet(gOpenFiles, i));
    // A record with a lost handle is passed over, as its handle field no longer names an open
    // file.
    if (f->fileSys == fs && f->handle == handle && !f->handleLost) {
      if (out) *out = f;
      return 1;
    }
  }
  return 0;
}

extern "C" QSBool QSFileSysIsFileOpen(QSFileSys fileSys, QSPathName path) {
  QSFileSys fs = QSFileSysOrDefault(fileSys);
  if (!QS_FS_SLOT(fs, isSameFile)) return 0;
  for (QSInt32 i = 0; i < OpenCount(); ++i) {
    auto f = static_cast<QSFile>(QSPtrListGet(gOpenFiles, i));
    if (f->fileSys == fs && fs->isSameFile(f->handle, f->path, path)) return 1;
  }
  return 0;
}

extern "C" void QSFileCloseAll(void) {
  // The count is taken anew each time, since closing one file may run code that closes others.
  // FreeRecord takes the record out of the list first, so the loop moves on even when disposing of
  // the path raises.
  while (OpenCount() > 0) {
    auto f = static_cast<QSFile>(QSPtrListGet(gOpenFiles, OpenCount() - 1));
    if (!f->handleLost) QSTryIgnore([&] { f->fileSys->close(f->handle); });
    QSTryIgnore([&] { FreeRecord(f); });
  }
  if (gOpenFiles) QSPtrListDestroy(gOpenFiles);
  gOpenFiles = nullptr;
}
