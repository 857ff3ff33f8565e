// The file side of a font server: font directories, new-font files and the open-file cache.
#include "fs_fontdir_priv.h"

#include <cstring>

#include "fs_fontpath_priv.h"
#include "core/fs_shims_priv.h"

namespace {

// Finds font files by name in an ordered list of directories, counts references to temporary font
// files, and reads one open font file through a buffered window. Directories are added first; a
// lookup then yields an entry and a path, and that pair opens the cache from which reads are
// served. Calls into the file system run in traps, so a raised error turns into the failure value
// given beside the call. The lists and the cache belong to the caller, while the name serials are
// shared by the whole module.
template <class T>
bool Grow(T **items, QSInt32 count, QSInt32 *capacity) {
  if (count < *capacity) return true;
  const QSInt32 want = *capacity ? *capacity * 2 : 4;
  // Capacity goes 4, 8, 16 and so on up to 65536 entries. A refusal leaves the list's pointer and
  // capacity unchanged.
  if (want > 0x10000) return false;
  void *p = FSRealloc(*items, (QSUns32)want * sizeof(T));
  if (!p) return false;
  *items = static_cast<T *>(p);
  *capacity = want;
  return true;
}

void ReleasePath(QSFileSys fs, QSPathName path) {
  if (path) FSTrapAll([&] { QSFileSysReleasePath(fs, path); });
}

// The file name part of a path, at most 63 characters; false when none.
bool FileNameOf(QSFileSys fs, QSPathName path, char (&name)[64]) {
  name[0] = 0;
  if (!path) return false;
  const QSErrorCode e = FSTrap<QSErrorCode>([&] { return QSFileSysGetNameFromPath(fs, path, name, 64); }, -1);
  // The name is terminated here too, so the result does not depend on how the file system ends a
  // name that fills the buffer.
  name[63] = 0;
  return e == 0 && name[0] != 0;
}

struct SerialNode {
  char name[64];
  QSUns32 serial;
};
constexpr int kSerialNodes = 10;
SerialNode gSerials[kSerialNodes];  // most recently used first
// Nodes at this index and beyond hold nothing valid, so a reset only has to zero the count.
QSInt32 gSerialsUsed = 0;
QSUns32 gSerialCounter = 0;

}  // namespace

// The entry keeps the pointers as given, so the directory record must outlive the list.
QSInt32 FSFontDirAdd(FSFontDirList *list, const FSFontDirRecord *dir, QSPathName path, FSSegmentReaderProc reader,
                     void *metricsReader) {
  if (!list || !dir) return -1;
  if (!Grow(&list->entries, list->count, &list->capacity)) return -1;
  list->entries[list->count] = FSFontDirEntry{dir, path, reader, metricsReader};
  return list->count++;
}

// Frees the array only; the records and the path handles in the entries are not released here.
void FSFontDirListFree(FSFontDirList *list) {
  if (!list) return;
  FSFree(list->entries);
  *list = FSFontDirList{};
}

bool FSFontDirLookup(const FSFontDirList *list, const char *name, const FSFontDirEntry **entry, QSPathName *path) {
  if (path) *path = nullptr;
  if (!list || !FSFontNameIsSafeFileName(name)) return false;
  for (QSInt32 i = 0; i < list->count; ++i) {
    const FSFontDirEntry &e = list->entries[i];
    QSPathName p = FSTrap<QSPathName>([&] { return QSFileSysXComposePath(e.dir->procs, e.path, name); }, nullptr);
    // A directory that cannot compose the path is passed over and the search goes on with the next
    // one.
    if (!p) continue;
    if (FSTrap<unsigned char>([&] { return QSFileSysXFileExists(e.dir->procs, p); }, 0)) {
      // This points into the list's array. A later FSFontDirAdd may move that array, so the
      // pointer must not be kept across an add.
      if (entry) *entry = &e;
      // Ownership of the path goes to a caller that asked for it; otherwise it is released at
      // once.
      if (path)
        *path = p;
      else
        ReleasePath(e.dir->fileSys, p);
      return true;
    }
    ReleasePath(e.dir->fileSys, p);
  }
  return false;
}

QSInt32 FSTempFileAddRef(FSTempFileList *list, QSFileSys fs, QSPathName path) {
  char name[64];
  if (!list || !FileNameOf(fs, path, name)) return 0;
  FSTempFile *free = nullptr;
  for (QSInt32 i = 0; i < list->count; ++i) {
    FSTempFile &t = list->entries[i];
    if (!t.name[0]) {
      // The first free slot is only remembered. The scan must go on, because the name may be
      // listed further along and would otherwise be entered twice.
      if (!free) free = &t;
    } else if (std::strcmp(t.name, name) == 0) {
      ++t.refs;
      return 1;
    }
  }
  if (!free) {
    if (!Grow(&list->entries, list->count, &list->capacity)) return 0;
    // The count grows only when no freed slot exists, so it is a high-water mark and not the
    // number of listed files.
    free = &list->entries[list->count++];
  }
  std::memcpy(free->name, name, sizeof name);
  free->refs = 1;
  return 1;
}

QSInt32 FSTempFileDropRef(FSTempFileList *list, QSFileSys fs, QSPathName path) {
  char name[64];
  if (!list || !FileNameOf(fs, path, name)) return -1;
  for (QSInt32 i = 0; i < list->count; ++i) {
    FSTempFile &t = list->entries[i];
    if (t.name[0] && std::strcmp(t.name, name) == 0) {
      // An empty name marks the slot free for FSTempFileAddRef. The file on disk is not removed
      // here.
      if (--t.refs <= 0) {
        t.name[0] = 0;
        t.refs = 0;
        return 0;
      }
      return t.refs;
    }
  }
  return -1;
}

void FSTempFileRemoveAll(FSTempFileList *list, const FSFontDirEntry *newFontsDir) {
  if (!list) return;
  // Reference counts are ignored: a file still referenced is removed too. Without a directory no
  // file is removed, but the list is freed all the same.
  for (QSInt32 i = 0; newFontsDir && newFontsDir->dir && i < list->count; ++i) {
    const FSTempFile &t = list->entries[i];
    if (!t.name[0]) continue;
    const FSFontDirRecord *d = newFontsDir->dir;
    QSPathName p =
        FSTrap<QSPathName>([&] { return QSFileSysXComposePath(d->procs, newFontsDir->path, t.name); }, nullptr);
    if (!p) continue;
    FSTrapAll([&] { QSFileSysRemoveFile(d->fileSys, p); });
    ReleasePath(d->fileSys, p);
  }
  FSFree(list->entries);
  *list = FSTempFileList{};
}

QSInt32 FSTempFileCreate(FSTempFileList *list, const FSFontDirEntry *newFontsDir, QSPathName *path, QSFile *file) {
  if (!path || !file) return 0;
  *path = nullptr;
  *file = nullptr;
  if (!list || !newFontsDir || !newFontsDir->dir) return 0;
  QSFileSys fs = newFontsDir->dir->fileSys;
  QSPathName p = FSTrap<QSPathName>([&] { return QSFileSysGetTempPathName(fs, newFontsDir->path); }, nullptr);
  if (!p) return 0;
  QSFile f = nullptr;
  const QSErrorCode e = FSTrap<QSErrorCode>(
      [&] { return QSFileSysOpenFile(fs, p, (QSFileMode)(QSFileModeReadWrite | QSFileModeCreate), &f); }, -1);
  if (e != 0 || !f) {
    ReleasePath(fs, p);
    return 0;
  }
  // A file that is not listed would be missed by FSTempFileRemoveAll, so when it cannot be counted
  // it is closed and removed right away.
  if (!FSTempFileAddRef(list, fs, p)) {
    FSTrapAll([&] { QSFileCloseAndRemove(f); });
    ReleasePath(fs, p);
    return 0;
  }
  *path = p;
  *file = f;
  return 1;
}

QSFile FSOpenForReading(QSFileSys fs, QSPathName path) {
  if (!path) return nullptr;
  QSFile f = nullptr;
  const QSErrorCode e = FSTrap<QSErrorCode>([&] { return QSFileSysOpenFile(fs, path, QSFileModeRead, &f); }, -1);
  return e == 0 ? f : nullptr;
}

void FSOpenFileCacheClose(FSOpenFileCache *cache) {
  if (!cache) return;
  if (cache->file) FSTrapAll([&] { QSFileClose(cache->file); });
  // The window's block is carried over the reset, because clearing the struct would lose the only
  // pointer to it.
  unsigned char *window = cache->window;
  *cache = FSOpenFileCache{};
  cache->window = window;
  // Must be -1 and not the 0 left by the reset: 0 would be taken for the length of an empty file
  // and every windowed read would fail.
  cache->fileLength = -1;
}

void FSOpenFileCacheFree(FSOpenFileCache *cache) {
  if (!cache) return;
  // Closing keeps the window pointer, so the block can still be freed afterwards.
  FSOpenFileCacheClose(cache);
  FSFree(cache->window);
  cache->window = nullptr;
}

QSInt32 FSOpenFileCacheRead(FSOpenFileCache *cache, QSInt32 offset, void *buffer, QSInt32 length) {
  if (!cache || !cache->file || offset < 0 || length < 0 || (length > 0 && !buffer)) return -1;
  if (length == 0) return 0;
  // The sum is made in 64 bits, since offset plus length can pass the 32-bit range.
  const int64_t end = (int64_t)offset + length;
  // Served from memory when the whole range lies in the window. With a window of 16384 bytes
  // starting at 1000, offset 17000 and length 384 end exactly at 17384 and hit; one byte more
  // misses.
  if (offset >= cache->windowStart && end <= (int64_t)cache->windowStart + cache->windowLength) {
    std::memcpy(buffer, cache->window + (offset - cache->windowStart), (size_t)length);
    return 0;
  }
  // A request larger than the window goes straight to the caller's buffer and leaves the window as
  // it was.
  if (length > FSReadWindowSize) return FSFileReadAt(cache->file, offset, buffer, length);
  if (!cache->window && !(cache->window = static_cast<unsigned char *>(FSAlloc(FSReadWindowSize))))
    return FSFileReadAt(cache->file, offset, buffer, length);
  // Asked once for each opened file. If the question fails the length stays -1 and is asked again
  // at the next refill.
  if (cache->fileLength < 0) cache->fileLength = FSTrap<QSInt32>([&] { return QSFileGetEOF(cache->file); }, -1);
  int64_t want = FSReadWindowSize;
  // The fill is cut at the file's end: in a file of 20000 bytes, offset 18000 leaves 2000, so a
  // request for 2001 fails below.
  if (cache->fileLength >= 0 && (int64_t)offset + want > cache->fileLength) want = cache->fileLength - (int64_t)offset;
  if (want < length) return -1;  // past the file's end
  // Emptied before the read, because a failed read may have overwritten part of the block that the
  // old range described.
  cache->windowLength = 0;
  // When the file's length is unknown, a full fill near the end comes up short and counts as
  // failed; the exact request may still succeed.
  if (FSFileReadAt(cache->file, offset, cache->window, (QSInt32)want) != 0)
    return FSFileReadAt(cache->file, offset, buffer, length);
  cache->windowStart = offset;
  cache->windowLength = (QSInt32)want;
  std::memcpy(buffer, cache->window, (size_t)length);
  return 0;
}

QSInt32 FSOpenFileCacheOpen(FSOpenFileCache *cache, const FSFontDirEntry *entry, QSPathName path, QSUns32 key) {
  if (!cache) return -1;
  // The old file is closed before the arguments are tested, so every failure below leaves the
  // cache empty.
  FSOpenFileCacheClose(cache);
  if (!entry || !entry->dir) return -1;
  cache->file = FSOpenForReading(entry->dir->fileSys, path);
  if (!cache->file) return -1;
  cache->key = key;
  return 0;
}

bool FSIsDefinedFontName(const char *name) {
  if (!name) return false;
  const char *dollar = std::strrchr(name, '$');
  // Only the last '$' counts: "A$1" qualifies, "A$1$b" does not.
  return dollar && dollar[1] >= '0' && dollar[1] <= '9';
}

QSInt32 FSParseFontName(const char *name, char *base, QSInt32 baseSize, QSFixed *coords, QSInt32 maxCoords,
                        QSInt32 *count) {
  if (count) *count = 0;
  if (!name || !base || baseSize <= 0) return -1;
  const size_t n = std::strlen(name);
  // A long name is cut to fit base, and the coordinates are parsed from that cut copy.
  const size_t keep = n < (size_t)baseSize - 1 ? n : (size_t)baseSize - 1;
  std::memcpy(base, name, keep);
  base[keep] = 0;
  // A subset name returns -1 before any splitting, so separators in it stay in base.
  if (n > 6 && name[6] == '+') {
    bool subset = true;
    for (int i = 0; i < 6; ++i) subset = subset && name[i] >= 'A' && name[i] <= 'Z';
    if (subset) return -1;
  }
  QSInt32 found = 0;
  char *cut = std::strpbrk(base, " _");
  if (!cut) return -1;
  const char *p = cut;
  *cut = 0;
  ++p;
  // The parts are read in place behind the terminator just set: "Ab_400_600" leaves base "Ab" and
  // gives 400 * 65536 and 600 * 65536.
  while (true) {
    const char *end = std::strpbrk(p, " _");
    const size_t len = end ? (size_t)(end - p) : std::strlen(p);
    // A part that is not a whole decimal number reads as 0 and is skipped.
    long v = 0;
    bool number = len > 0;
    size_t i = 0;
    bool negative = false;
    if (len > 1 && (p[0] == '-' || p[0] == '+')) {
      negative = p[0] == '-';
      i = 1;
    }
    for (; number && i < len; ++i) {
      // Digits stop being added once v passes 32767, so v never exceeds 327679 and a long digit
      // string cannot overflow.
      if (p[i] < '0' || p[i] > '9')
        number = false;
      else if (v <= 32767)
        v = v * 10 + (p[i] - '0');
    }
    if (!number || v > 32767) v = 0;  // 16.16 holds no more
    if (negative) v = -v;
    // Zero parts take no place, so "Ab_0_500" yields the single coordinate 500. Parts beyond
    // maxCoords are dropped and not counted.
    if (v != 0 && found < maxCoords && coords) coords[found++] = (QSFixed)(v * 65536);
    if (!end) break;
    p = end + 1;
  }
  if (count) *count = found;
  return found > 0 ? 0 : -1;
}

QSUns32 FSNameSerial(const char *name) {
  // A null name gets a fresh serial each time and is not remembered.
  if (!name) return ++gSerialCounter;
  for (QSInt32 i = 0; i < gSerialsUsed; ++i) {
    // Only 63 characters are stored and compared, so longer names with the same first 63 share a
    // serial.
    if (std::strncmp(gSerials[i].name, name, 63) == 0) {
      // Copied out first, because the shift below moves nodes 0 to i-1 down by one and overwrites
      // node i.
      const SerialNode hit = gSerials[i];
      std::memmove(&gSerials[1], &gSerials[0], (size_t)i * sizeof(SerialNode));
      gSerials[0] = hit;
      return hit.serial;
    }
  }
  // The least recently used node takes the name.
  const QSInt32 slot = gSerialsUsed < kSerialNodes ? gSerialsUsed++ : kSerialNodes - 1;
  // With all ten nodes in use the slot is 9, and the shift overwrites the last node, whose name is
  // thereby forgotten.
  std::memmove(&gSerials[1], &gSerials[0], (size_t)slot * sizeof(SerialNode));
  SerialNode &node = gSerials[0];
  std::strncpy(node.name, name, 63);
  node.name[63] = 0;
  node.serial = ++gSerialCounter;
  return node.serial;
}

void FSNameSerialsReset() { gSerialsUsed = 0; }

void FSPutBigEndian(unsigned char *bytes, QSUns32 value, QSInt32 count) {
  if (!bytes || count <= 0) return;
  if (count > 4) count = 4;
  // Filled from the last byte backwards: 0x1234 with a count of 3 gives 00 12 34.
  for (QSInt32 i = count - 1; i >= 0; --i, value >>= 8) bytes[i] = (unsigned char)value;
}

QSUns32 FSGetBigEndian(const unsigned char *bytes, QSInt32 count) {
  QSUns32 v = 0;
  if (!bytes) return 0;
  if (count > 4) count = 4;
  for (QSInt32 i = 0; i < count; ++i) v = (v << 8) | bytes[i];
  return v;
}
