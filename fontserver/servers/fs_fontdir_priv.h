// The file side of a font server: the font directories in which font
// files are found by name, the directory for new fonts with its
// reference-counted temporary files, the open-file cache, font-name
// parsing and the serial numbers of names. Each server keeps its own
// lists and cache.
#ifndef FS_FONTDIR_PRIV_H
#define FS_FONTDIR_PRIV_H
#include "fs_filesysx.h"
#include "fs_hostfile_priv.h"

struct FSFontDirEntry {
  const FSFontDirRecord *dir;
  QSPathName path;
  FSSegmentReaderProc reader;
  void *metricsReader;  // Type 1 directories; null elsewhere
};

struct FSFontDirList {
  FSFontDirEntry *entries;
  QSInt32 count, capacity;
};

// The entry's index, or -1 when the list cannot grow or the record is
// missing.
QSInt32 FSFontDirAdd(FSFontDirList *list, const FSFontDirRecord *dir, QSPathName path, FSSegmentReaderProc reader,
                     void *metricsReader);
void FSFontDirListFree(FSFontDirList *list);
// Looks the file of a font name up in each directory in order. A name that
// is not a plain file name (a path separator, "..", a drive colon, a
// control byte, or too long) is never joined to a directory. On success
// *entry and (when path is given) a new path of the entry's file system
// are set.
bool FSFontDirLookup(const FSFontDirList *list, const char *name, const FSFontDirEntry **entry, QSPathName *path);

// Temporary font files, by their file name (at most 63 characters).
struct FSTempFile {
  char name[64];  // empty: a free entry
  QSInt32 refs;
};
struct FSTempFileList {
  FSTempFile *entries;
  QSInt32 count, capacity;
};
// 1 when the path's name is referenced afterwards, 0 when it cannot be.
QSInt32 FSTempFileAddRef(FSTempFileList *list, QSFileSys fs, QSPathName path);
// The references left, or -1 when the name is not listed.
QSInt32 FSTempFileDropRef(FSTempFileList *list, QSFileSys fs, QSPathName path);
// Removes every listed file from the directory for new fonts and frees the
// list.
void FSTempFileRemoveAll(FSTempFileList *list, const FSFontDirEntry *newFontsDir);
// A new temporary path in the directory for new fonts, opened for writing:
// 1 with *path, *file set and one reference taken, else 0 and nothing kept.
QSInt32 FSTempFileCreate(FSTempFileList *list, const FSFontDirEntry *newFontsDir, QSPathName *path, QSFile *file);

// One open font file per server and the key of the font it belongs to,
// read through a window: the glyph programs of a font lie together, so
// one read of the file serves many of them.
constexpr QSInt32 FSReadWindowSize = 16384;
struct FSOpenFileCache {
  QSFile file;
  QSUns32 key;            // 0: none
  unsigned char *window;  // FSReadWindowSize bytes, kept across files
  QSInt32 windowStart;    // file offset of window[0]
  QSInt32 windowLength;   // bytes of the file in the window
  QSInt32 fileLength;     // -1: not asked yet
};
QSFile FSOpenForReading(QSFileSys fs, QSPathName path);  // null when it cannot be opened
// Closes the cached file, then opens the path for the font of key: 0, or
// -1 (the cache left empty).
QSInt32 FSOpenFileCacheOpen(FSOpenFileCache *cache, const FSFontDirEntry *entry, QSPathName path, QSUns32 key);
// Closes the file; the window's block is kept for the next file.
void FSOpenFileCacheClose(FSOpenFileCache *cache);
// Closes the file and frees the window.
void FSOpenFileCacheFree(FSOpenFileCache *cache);
// Reads length bytes at offset of the cached file: 0 when all were read,
// else -1. Moves the file's position.
QSInt32 FSOpenFileCacheRead(FSOpenFileCache *cache, QSInt32 offset, void *buffer, QSInt32 length);

// Splits a font name into its base name and design coordinates: 0 when it
// carries coordinates (16.16 values, at most maxCoords), else -1. A subset
// name (six capitals and '+') is taken whole.
QSInt32 FSParseFontName(const char *name, char *base, QSInt32 baseSize, QSFixed *coords, QSInt32 maxCoords,
                        QSInt32 *count);
// True for names whose last '$' is followed by a digit: the names of fonts
// that their callers define themselves, never looked up in files.
bool FSIsDefinedFontName(const char *name);

// The serial number of a name among the ten most recently asked; a name
// that fell out gets a new one.
QSUns32 FSNameSerial(const char *name);
void FSNameSerialsReset();  // forgets the names; serials go on counting

// Writes the low count bytes (at most 4) of value, most significant first.
void FSPutBigEndian(unsigned char *bytes, QSUns32 value, QSInt32 count);
// The value of count bytes (at most 4), most significant first.
QSUns32 FSGetBigEndian(const unsigned char *bytes, QSInt32 count);
#endif
