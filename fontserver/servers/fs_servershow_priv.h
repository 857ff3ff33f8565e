// What the Type 1 and CID servers share: reading a font file in blocks
// through a directory's segment reader, releasing a font's path, and
// setting up a show from the caller's show record.
#ifndef FS_SERVERSHOW_PRIV_H
#define FS_SERVERSHOW_PRIV_H

#include "../cache/fs_show_priv.h"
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
