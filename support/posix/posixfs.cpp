// The default file system of the native build: POSIX files, behaving like
// the Windows file system wherever that one has a counterpart. Paths are
// zero-terminated texts in heap blocks; handles are descriptors + 1, so a
// null handle is none.
#include "platform_fs_priv.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "path_convert_priv.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_text.h"

namespace {

int Fd(QSFileHandle h) { return (int)((intptr_t)h - 1); }
QSFileHandle HandleOf(int fd) { return (QSFileHandle)(intptr_t)(fd + 1); }
const char *Text(QSPathName p) { return static_cast<const char *>(p); }
QSErrorCode SysError(int e) { return QSErrPlatformBase | ((QSUns32)e & 0xFFFF); }

QSErrorCode QSCALL Open(QSPathName path, QSFileMode mode, QSFileHandle *handle) {
  *handle = nullptr;
  if (!path) return QSErrFileFailed;
  int flags;
  if (mode & QSFileModeCreate)
    flags = O_RDWR | O_CREAT;  // truncated below, once the file is ours
  else if (mode & QSFileModeReadWrite)
    flags = O_RDWR;
  else if (mode & QSFileModeRead)
    flags = O_RDONLY;
  else
    return QSErrFileFailed;
  int fd;
  do fd = open(Text(path), flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return SysError(errno);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    // Windows refuses to open a folder as a file.
    close(fd);
    return SysError(EISDIR);
  }
  // Sharing as on Windows: readers share with readers; a file opened for
  // writing is shared with no one.
  if (flock(fd, (flags == O_RDONLY ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    return SysError(EWOULDBLOCK);
  }
  if ((mode & QSFileModeCreate) && ftruncate(fd, 0) != 0) {
    int e = errno;
    close(fd);
    return SysError(e);
  }
  *handle = HandleOf(fd);
  return 0;
}

QSErrorCode QSCALL Close(QSFileHandle h) { return close(Fd(h)) == 0 ? 0 : QSErrFileFailed; }

QSErrorCode QSCALL Flush(QSFileHandle h) {
  fsync(Fd(h));
  return 0;
}

QSErrorCode QSCALL SetPos(QSFileHandle h, QSInt32 position) {
  return position >= 0 && lseek(Fd(h), position, SEEK_SET) >= 0 ? 0 : QSErrFileFailed;
}

QSErrorCode QSCALL GetPos(QSFileHandle h, QSInt32 *position) {
  off_t at = lseek(Fd(h), 0, SEEK_CUR);
  if (at < 0 || at > INT32_MAX) return QSErrFileFailed;
  *position = (QSInt32)at;
  return 0;
}

QSErrorCode QSCALL SetEOF(QSFileHandle h, QSInt32 length) {
  if (length < 0 || lseek(Fd(h), length, SEEK_SET) < 0 || ftruncate(Fd(h), length) != 0) return QSErrFileFailed;
  return 0;
}

QSErrorCode QSCALL GetEOF(QSFileHandle h, QSInt32 *length) {
  struct stat st;
  if (fstat(Fd(h), &st) != 0 || st.st_size > INT32_MAX) return QSErrFileFailed;
  *length = (QSInt32)st.st_size;
  return 0;
}

// Byte count of size x count, or -1 when it is negative or too large.
int64_t Total(QSInt32 size, QSInt32 count) {
  int64_t n = (int64_t)size * count;
  return (size < 0 || count < 0 || n > INT32_MAX) ? -1 : n;
}

QSInt32 QSCALL Read(void *buffer, QSInt32 size, QSInt32 count, QSFileHandle h, QSErrorCode *error) {
  int64_t want = Total(size, count), got = 0;
  *error = 0;
  if (want < 0) {
    *error = QSErrFileIO;
    return 0;
  }
  while (got < want) {
    ssize_t n = read(Fd(h), static_cast<char *>(buffer) + got, (size_t)(want - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = QSErrFileIO;
      return 0;
    }
    if (n == 0) break;
    got += n;
  }
  return (QSInt32)got;
}

QSInt32 QSCALL Write(const void *buffer, QSInt32 size, QSInt32 count, QSFileHandle h, QSErrorCode *error) {
  int64_t want = Total(size, count), done = 0;
  *error = 0;
  if (want < 0) {
    *error = QSErrFileIO;
    return 0;
  }
  while (done < want) {
    ssize_t n = write(Fd(h), static_cast<const char *>(buffer) + done, (size_t)(want - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = QSErrFileIO;
      return 0;
    }
    done += n;
  }
  return (QSInt32)done;
}

QSErrorCode QSCALL Remove(QSPathName path) {
  if (!path) return QSErrFileFailed;
  return unlink(Text(path)) == 0 ? 0 : SysError(errno);
}

// Moves without replacing an existing file, as Windows does.
bool MoveNoReplace(const char *from, const char *to) {
  if (link(from, to) == 0) return unlink(from) == 0 || (unlink(to), false);
  if (errno == EEXIST) return false;
  // The file system has no hard links: accept the race of a check.
  if (access(to, F_OK) == 0) return false;
  return rename(from, to) == 0;
}

QSErrorCode QSCALL Rename(QSFileHandle *h, QSPathName oldPath, QSPathName newPath) {
  if (close(Fd(*h)) != 0) {
    *h = nullptr;
    return QSErrFileFailed;
  }
  *h = nullptr;
  if (!newPath) return QSErrFileFailed;
  if (!oldPath || !MoveNoReplace(Text(oldPath), Text(newPath))) {
    Open(oldPath, QSFileModeRead, h);
    return (QSErrorCode)-1;
  }
  return Open(newPath, QSFileModeRead, h);
}

QSBool QSCALL IsSameFile(QSFileHandle, QSPathName a, QSPathName b) {
  return a && b && QSStrCompare(Text(a), Text(b)) == 0;
}

QSErrorCode QSCALL GetName(QSPathName path, char *buffer, QSInt32 size) {
  if (!path) return QSErrFileFailed;
  const char *slash = QSStrRChr(Text(path), '/');
  QSStrLCopy(buffer, slash ? slash + 1 : Text(path), size);
  return 0;
}

// Makes a unique file from a template ending in six X and returns its
// path; the file exists when the name comes back, so no one else can take
// it between naming and use.
// Short memory raises QSErrNoMemory (the file made goes again); only a
// file that cannot be made gives none.
QSPathName MakeUnique(std::string tmpl) {
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  close(fd);
  QSPathName p = QSStrDup(tmpl.c_str());
  if (!p) {
    unlink(tmpl.c_str());
    QSRaiseNoReturn(QSErrNoMemory);
  }
  return p;
}

QSPathName QSCALL GetTempPathName(QSPathName nextTo) {
  if (nextTo) {
    std::string folder = Text(nextTo);
    folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
    return MakeUnique(folder + "aaXXXXXX");
  }
  const char *dir = getenv("TMPDIR");
  struct stat st;
  if (!dir || !*dir || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) dir = "/tmp";
  std::string folder = dir;
  if (folder.back() != '/') folder += '/';
  return MakeUnique(folder + "QuilXXXXXX");
}

QSPathName QSCALL CopyPath(QSPathName path) { return path ? QSStrDup(Text(path)) : nullptr; }

char *QSCALL DIPathFromPath(QSPathName path, QSPathName base) {
  if (!path) return nullptr;
  return qs::pathconv::SlotResult([&] { return qs::pathconv::PosixDIPathFromPath(Text(path), Text(base)); });
}

QSPathName QSCALL PathFromDIPath(const char *text, QSPathName base) {
  if (!text) return nullptr;
  return qs::pathconv::SlotResult([&] { return qs::pathconv::PosixPathFromDIPath(text, Text(base)); });
}

void QSCALL DisposePath(QSPathName path) { QSMemFree(path); }

QSAtom QSCALL GetFileSysName(void) { return QSAtomDefaultFileSys; }

QSInt32 QSCALL FreeBytes(QSPathName path) {
  if (!path) return -1;
  struct statvfs vs;
  std::string p = Text(path);
  if (statvfs(p.c_str(), &vs) != 0) {
    // The file need not exist yet: ask about its folder.
    size_t slash = p.rfind('/');
    p = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    if (statvfs(p.c_str(), &vs) != 0) return -1;
  }
  unsigned long long bytes = (unsigned long long)vs.f_bavail * vs.f_frsize;
  return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (QSInt32)bytes;
}

QSPathName QSCALL PathFromPlatformPath(QSAtom type, const void *platformPath, void *) {
  QSPlatCheckCStringType(type);
  return QSPathFromCString(static_cast<const char *>(platformPath));
}

QSFileSysRec gPosixFileSys = QS_DEFAULT_FILESYS_REC(DIPathFromPath, PathFromDIPath);

}  // namespace

extern "C" QSFileSys QSCALL QSGetDefaultFileSys(void) { return &gPosixFileSys; }

extern "C" QSPathName QSCALL QSPathFromCString(const char *name) {
  if (!name) return QSStrDup("");
  try {
    std::string cwd;
    if (name[0] != '/') {
      char *c = getcwd(nullptr, 0);
      if (!c) return QSStrDup(name);
      cwd = c;
      free(c);
    }
    auto full = qs::pathconv::PosixFullPath(name, cwd);
    return QSStrDup(full ? full->c_str() : name);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
