// What the Type 1 and CID servers share: reading a font file in blocks
// through a directory's segment reader, releasing a font's path, and
// setting up a show from the caller's show record.
#ifndef FS_SERVERSHOW_PRIV_H
#define FS_SERVERSHOW_PRIV_H

#include "cache/fs_show_priv.h"
#include "core/fs_error_priv.h"
#include "fs_fontdir_priv.h"

constexpr QSInt32 kFSServerTransferSize = 2048;

// The data of FSServerReadBlock: the file, its directory's reader and a
// buffer of kFSServerTransferSize bytes the blocks are read into.
struct FSServerBlockReader {
  QSFile file;
  FSSegmentReaderProc reader;
  unsigned char *transfer;
};
// A block reader for the program loaders: 1 with the block (count 0 at the
// end), 0 when the reader answers a count it was not asked for.
QSInt32 FSServerReadBlock(void *data, unsigned char **block, QSInt32 blockSize, QSInt32 *skipped, QSInt32 *count);

void FSServerReleasePath(const FSFontDirEntry *dir, QSPathName path);

// The write procedure of PostScript download: non-zero on success.
typedef QSInt32(QSCALL *FSPSWriteProc)(const char *text, QSInt32 length, void *outArg);
// Writes the font file at path of the directory entry for a PostScript
// printer between "%%BeginFont: name" and "%%EndFont": text segments as
// they are; binary segments as they are with binary, else as upper-case
// hexadecimal with a line feed after every 32 bytes. transfer holds
// kFSServerTransferSize bytes. 0 done, 2 a write failed (nothing more is
// written), 3 no buffer or the file cannot be opened.
QSInt32 FSServerDownloadFontFile(FSPSWriteProc write, void *outArg, const char *name, const FSFontDirEntry *entry,
                                 QSPathName path, bool binary, unsigned char *transfer);

// Frees a server's glyph context at its shut-down. While other servers keep
// the shared caches running, the instances made through this context go
// first: their builder masters point into it.
void FSServerFreeContext(FSGlyphContext **context);

// Whether the directories hold every required font: 1, or 2 with the
// first one missing copied into missing (64 bytes) when given.
QSInt32 FSServerCheckRequired(const FSFontDirList *dirs, const char *const *required, char *missing);

// The findfont slot's frame over a server's records: a new record, filled
// by find behind the trap; freed when nothing was found.
template <class Rec, class Find>
QSInt32 FSServerFindFont(FSServerFont *out, Rec *(*make)(), void (*release)(Rec *), Find &&find) {
  *out = nullptr;
  Rec *rec = make();
  if (!rec) return 0;
  if (!FSTrap<QSInt32>([&] { return find(rec); }, 0)) {
    release(rec);
    return 0;
  }
  *out = rec;
  return 1;
}

// The createfile slot: a new record writing a new temporary file of the
// new-fonts directory.
template <class Rec>
QSInt32 FSServerCreateFile(FSServerFont *out, Rec *(*make)(), FSTempFileList *temps, FSFontDirEntry *newFonts) {
  if (!out) return 0;
  *out = nullptr;
  Rec *rec = make();
  if (!rec) return 0;
  if (!FSTempFileCreate(temps, newFonts, &rec->path, &rec->openFile)) {
    FSFree(rec);
    return 0;
  }
  rec->dir = newFonts;
  rec->temporary = 1;
  *out = rec;
  return 1;
}

// The writefontfileseg slot: into the file the record is being written to.
template <class Rec>
QSInt32 FSServerWriteSeg(const Rec *rec, FSSegmentWriterProc write, QSInt32 kind, const void *data, QSInt32 len) {
  if (!rec || !rec->openFile || !write) return 0;
  return write(rec->openFile, kind, data, len);
}

// A show being set up: the arguments point into the clip and destination.
struct FSServerShow {
  QSInt16 clip[4];
  FSDestBitmap dest;
  FSShowArgs args;
};
constexpr QSInt32 kFSServerShowGoOn = -1;
// Fills the show's target, clip, string, matrix, advances and modes from
// the show record (the server adds its face, font and glyph procedure).
// Answers kFSServerShowGoOn, or the show's result when it ends here: 3 when
// the target asks for nothing to be drawn, 0 for a refused target.
QSInt32 FSServerShowSetUp(FSServerShow *show, FSGlyphContext *context, const unsigned char *string,
                          const QSFixed *advances, QSInt32 length, FSShowRec *rec, const FSShowPath *outline,
                          bool widthOnly);

#endif
