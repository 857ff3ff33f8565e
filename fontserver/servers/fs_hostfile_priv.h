// The font-file procedures the host hands the font servers: plain writers,
// the PFB segment writer and reader, the chunk reader of CID font files,
// positioned reads, and the glyph name of a Windows character code.
//
// Every file call runs in a frame: an error raised by the file layer
// becomes the failure answer. One PFB file is read and one written at a
// time; the reader's and writer's states are module-wide.
#ifndef FS_HOSTFILE_PRIV_H
#define FS_HOSTFILE_PRIV_H
#include "fs_cid.h"
#include "qs_file.h"

// PFB segment kinds.
enum { FSSegText = 1, FSSegBinary = 2, FSSegEnd = 3 };

// The PFB segment writer. With data: writes them (1 when all were
// written). Without data: starts a segment of kind with length bytes
// (consecutive binary segments merge into one whose length field is
// patched when the next segment starts); no file, kind and length resets
// the writer. Any failure drops the open binary segment. 1 or 0.
// (FSPFBWriteSeg and FSPFBReadSeg: fs_type1.h.)
// (FSCIDReadChunk: fs_cid.h.)

// Positioned reads: 0 when the position (-1: the current one) was set and
// all length bytes were read, else -1. FSFileReadNew stores a new zeroed
// block of length bytes (at most 65535; FSFree) in *out and reads into
// it; on failure *out is null.
QSInt32 FSFileReadAt(QSFile file, QSInt32 position, void *buffer, QSInt32 length);
QSInt32 FSFileReadNew(QSFile file, QSInt32 position, void **out, QSInt32 length);

// The glyph name of a Windows character code (code page 1252): 1 is
// "dotlessi", 2 "caron"; null when the code has none.
const char *FSWinGlyphNameOfCode(QSInt32 code);
#endif
