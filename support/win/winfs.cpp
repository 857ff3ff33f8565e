// The default file system on Windows: Win32 files. Paths are ANSI texts in
// heap blocks, passed to the system as they are.
#include "platform_fs_priv.h"

#include <windows.h>

#include <string>

#include "qs_error.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "win/winpath_priv.h"

namespace {

HANDLE H(QSFileHandle h) { return static_cast<HANDLE>(h); }
const char *Text(QSPathName p) { return static_cast<const char *>(p); }
// Keeps the low 16 bits of the Windows code: file not found, code 2, becomes QSErrPlatformBase |
// 2. Call it straight after the failing call, since a later system call can replace the code.
QSErrorCode LastError() { return QSErrPlatformBase | (GetLastError() & 0xFFFF); }

QSErrorCode QSCALL Open(QSPathName path, QSFileMode mode, QSFileHandle *handle) {
  *handle = nullptr;
  if (!path) return QSErrFileFailed;
  DWORD access, share, disposition;
  // The strongest mode wins when several bits are set: create, then read-write, then read. Create
  // empties a file that already exists.
  if (mode & QSFileModeCreate) {
    access = GENERIC_READ | GENERIC_WRITE, share = 0, disposition = CREATE_ALWAYS;
  } else if (mode & QSFileModeReadWrite) {
    access = GENERIC_READ | GENERIC_WRITE, share = 0, disposition = OPEN_EXISTING;
  } else if (mode & QSFileModeRead) {
    // Readers can share the file with other readers. The writing modes above share with no one, so
    // a file open here cannot be opened for writing at the same time.
    access = GENERIC_READ, share = FILE_SHARE_READ, disposition = OPEN_EXISTING;
  } else {
    return QSErrFileFailed;
  }
  HANDLE h = CreateFileA(Text(path), access, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
  // CreateFileA reports failure by this value and not by null. The caller's handle is still null
  // then.
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *handle = h;
  return 0;
}

QSErrorCode QSCALL Close(QSFileHandle h) { return CloseHandle(H(h)) ? 0 : QSErrFileFailed; }

QSErrorCode QSCALL Flush(QSFileHandle h) {
  // The result is not passed on. Windows refuses to flush a handle opened only for reading, and
  // that also gives 0 here.
  FlushFileBuffers(H(h));
  return 0;
}

// Moves in 64 bits and can report where it landed. A move of 0 from FILE_CURRENT just asks for the
// position.
bool Seek(QSFileHandle h, LONGLONG to, DWORD from, LONGLONG *at) {
  LARGE_INTEGER d, r;
  d.QuadPart = to;
  if (!SetFilePointerEx(H(h), d, &r, from)) return false;
  if (at) *at = r.QuadPart;
  return true;
}

QSErrorCode QSCALL SetPos(QSFileHandle h, QSInt32 position) {
  return position >= 0 && Seek(h, position, FILE_BEGIN, nullptr) ? 0 : QSErrFileFailed;
}

QSErrorCode QSCALL GetPos(QSFileHandle h, QSInt32 *position) {
  LONGLONG at;
  // A position past 2 GB - 1 does not fit the caller's 32 bits and counts as a failure.
  if (!Seek(h, 0, FILE_CURRENT, &at) || at > INT32_MAX) return QSErrFileFailed;
  *position = (QSInt32)at;
  return 0;
}

QSErrorCode QSCALL SetEOF(QSFileHandle h, QSInt32 length) {
  // SetEndOfFile cuts or extends the file at the current position, so that is moved first. It
  // stays at the new end afterwards.
  if (length < 0 || !Seek(h, length, FILE_BEGIN, nullptr) || !SetEndOfFile(H(h))) return QSErrFileFailed;
  return 0;
}

// Finds the length by moving to the end, so the old position is saved first.
QSErrorCode QSCALL GetEOF(QSFileHandle h, QSInt32 *length) {
  LONGLONG at, end;
  if (!Seek(h, 0, FILE_CURRENT, &at) || !Seek(h, 0, FILE_END, &end)) return QSErrFileFailed;
  // The position is restored before the length is judged, so a file too long to report still keeps
  // its place.
  if (!Seek(h, at, FILE_BEGIN, nullptr) || end > INT32_MAX) return QSErrFileFailed;
  *length = (QSInt32)end;
  return 0;
}

// Multiplies in 64 bits, so an overflow is seen: 70000 * 70000 is 4900000000, beyond INT32_MAX,
// and gives -1. Negative arguments give -1 too.
int64_t Total(QSInt32 size, QSInt32 count) {
  int64_t n = (int64_t)size * count;
  return (size < 0 || count < 0 || n > INT32_MAX) ? -1 : n;
}

// Returns bytes, not items. At the end of the file the result is smaller than asked, or 0, with no
// error set.
QSInt32 QSCALL Read(void *buffer, QSInt32 size, QSInt32 count, QSFileHandle h, QSErrorCode *error) {
  int64_t want = Total(size, count);
  DWORD got = 0;
  *error = 0;
  if (want < 0 || !ReadFile(H(h), buffer, (DWORD)want, &got, nullptr)) {
    *error = QSErrFileIO;
    return 0;
  }
  return (QSInt32)got;
}

// Returns bytes written, so a caller that counts items must divide by size.
QSInt32 QSCALL Write(const void *buffer, QSInt32 size, QSInt32 count, QSFileHandle h, QSErrorCode *error) {
  int64_t want = Total(size, count);
  DWORD done = 0;
  *error = 0;
  if (want < 0 || !WriteFile(H(h), buffer, (DWORD)want, &done, nullptr)) {
    *error = QSErrFileIO;
    return 0;
  }
  return (QSInt32)done;
}

// Paths are ANSI already; converting them from the OEM code page would
// remove some other file when the name holds non-ASCII characters.
QSErrorCode QSCALL Remove(QSPathName path) {
  if (!path) return QSErrFileFailed;
  return DeleteFileA(Text(path)) ? 0 : LastError();
}

// The file is closed first, because Open does not share deletion and Windows would refuse to move
// a file held that way. Success leaves a new read-only handle at the start of the file, so the old
// position and write access are gone. MoveFileA does not replace an existing file.
QSErrorCode QSCALL Rename(QSFileHandle *h, QSPathName oldPath, QSPathName newPath) {
  BOOL closed = CloseHandle(H(*h));
  *h = nullptr;
  if (!closed) return QSErrFileFailed;
  if (!newPath) return QSErrFileFailed;
  if (!oldPath || !MoveFileA(Text(oldPath), Text(newPath))) {
    // The old file is opened again so that the caller still has a handle. If that fails too, the
    // handle stays null.
    Open(oldPath, QSFileModeRead, h);
    return (QSErrorCode)-1;
  }
  return Open(newPath, QSFileModeRead, h);
}

QSBool QSCALL IsSameFile(QSFileHandle, QSPathName a, QSPathName b) {
  // Compares the texts without regard to case. Two spellings of one file, such as a short and a
  // long name, count as different.
  return a && b && lstrcmpiA(Text(a), Text(b)) == 0;
}

const char *LastSeparator(const char *p) {
  const char *last = nullptr;
  for (; *p; ++p)
    if (*p == '\\' || *p == '/') last = p;
  return last;
}

QSErrorCode QSCALL GetName(QSPathName path, char *buffer, QSInt32 size) {
  if (!path) return QSErrFileFailed;
  const char *sep = LastSeparator(Text(path));
  // A path without a separator is a bare name and is copied whole. The result is cut to size.
  QSStrLCopy(buffer, sep ? sep + 1 : Text(path), size);
  return 0;
}

// Creates a file "aa" + six characters in folder that did not exist
// before; the name is taken by the creation itself, so no one else can
// take it between naming and use.
// The name of a file made here. Short memory raises QSErrNoMemory (the file
// goes again); only a file that cannot be made gives none.
QSPathName KeepMadeFile(const char *name) {
  QSPathName p = QSStrDup(name);
  if (!p) {
    DeleteFileA(name);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  return p;
}

QSPathName CreateUniqueNextTo(const std::string &folder) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static DWORD counter = 0;
  // The process and the time vary the seed, and the counter keeps two calls within one clock step
  // apart.
  DWORD seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    DWORD v = seed + (++counter) * 40503u;
    std::string name = folder + "aa";
    // Writes v in base 36, lowest digit first: 37 gives b, b and then four times a, so the name
    // ends in "aabbaaaa".
    for (int i = 0; i < 6; ++i, v /= 36) name += kChars[v % 36];
    HANDLE h =
        CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return KeepMadeFile(name.c_str());
    }
    DWORD e = GetLastError();
    // Only a taken name is worth another try; a missing folder, for one, would fail for every
    // name.
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return nullptr;
  }
  return nullptr;
}

QSPathName QSCALL GetTempPathName(QSPathName nextTo) {
  if (nextTo) {
    std::string folder = Text(nextTo);
    const char *sep = LastSeparator(folder.c_str());
    // Keeps the text up to and including the last separator: C:\docs\a.txt gives C:\docs\. Without
    // one the folder is empty, which means the current folder.
    folder.erase(sep ? (size_t)(sep - folder.c_str()) + 1 : 0);
    return CreateUniqueNextTo(folder);
  }
  DWORD n = GetTempPathA(0, nullptr);
  if (n == 0) return nullptr;
  std::string folder(n, '\0');
  n = GetTempPathA(n, folder.data());
  // The first call counts the terminator and the second does not, so n reaches the size only if
  // the path grew in between.
  if (n == 0 || n >= folder.size()) return nullptr;
  folder.resize(n);
  DWORD attrs = GetFileAttributesA(folder.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) folder.resize(3);
  char name[MAX_PATH];
  // The number 0 makes Windows pick a free name and create the file. Of the prefix it uses only
  // the first three letters.
  if (!GetTempFileNameA(folder.c_str(), "Quil", 0, name)) return nullptr;
  return KeepMadeFile(name);
}

QSPathName QSCALL CopyPath(QSPathName path) { return path ? QSStrDup(Text(path)) : nullptr; }
void QSCALL DisposePath(QSPathName path) { QSMemFree(path); }
QSAtom QSCALL GetFileSysName(void) { return QSAtomDefaultFileSys; }

QSInt32 QSCALL FreeBytes(QSPathName path) {
  if (!path) return -1;
  std::string root = QSWinVolumeRoot(Text(path));
  if (root.empty()) return -1;
  DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
  if (!GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return -1;
  // Multiplied in 64 bits and then capped: 1000000 clusters of 8 sectors of 512 bytes are
  // 4096000000 bytes and give 0x7FFFFFFF. A result of -1 means the space is not known.
  unsigned long long bytes = (unsigned long long)freeClusters * sectorsPerCluster * bytesPerSector;
  return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (QSInt32)bytes;
}

QSPathName QSCALL PathFromPlatformPath(QSAtom type, const void *platformPath, void *) {
  // Checked first, because the untyped pointer is read as a C string next.
  QSPlatCheckCStringType(type);
  return QSPathFromCString(static_cast<const char *>(platformPath));
}

QSFileSysRec gWinFileSys = QS_DEFAULT_FILESYS_REC(QSWinDIPathFromPath, QSWinPathFromDIPath);

}  // namespace

extern "C" QSFileSys QSCALL QSGetDefaultFileSys(void) { return &gWinFileSys; }

extern "C" void QSWinSetHandleCount(void) { SetHandleCount(32); }
