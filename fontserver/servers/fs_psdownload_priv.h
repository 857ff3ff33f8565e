// What the Type 1 server writes for a PostScript printer besides the font
// file: a re-encoded copy of a font, a blended multiple-master instance,
// and a substitute font built on a multiple-master master.
#ifndef FS_PSDOWNLOAD_PRIV_H
#define FS_PSDOWNLOAD_PRIV_H

#include <string>

#include "fs_keys_priv.h"
#include "fs_servershow_priv.h"

// The printer's write procedure with its argument; after the first failed
// write nothing more is written.
struct FSPSOut {
  FSPSWriteProc write;
  void *arg;
  bool failed;
  bool Put(const char *text, size_t length);
  bool Put(const std::string &text) { return Put(text.data(), text.size()); }
};

// Whether the text can be written as one PostScript name token (after its
// "/"): 1 to 63 printable ASCII bytes, none a delimiter.
bool FSPSPlainName(const char *name);

// A copy of the font source under newName with the 256 glyph names of
// names (a name that is null or not plain goes out as .notdef). 0, or 2
// after a failed write.
QSInt32 FSPSWriteReencoded(FSPSOut *out, const char *source, const char *newName, const char *const *names);

// The instance name made from the master by makeblendedfont with the
// weights (one per master). 0, or 2 after a failed write.
QSInt32 FSPSWriteBlended(FSPSOut *out, const char *instance, const char *master, const QSFixed *weights, QSInt32 count);

// A substitute face made from a master whose metrics tables were read:
// header, presence test, prolog, one line per glyph and trailer under the
// face's name. 0, 2 after a failed write, 3 when the face or the master
// lacks what it needs.
QSInt32 FSPSWriteSubstitute(FSPSOut *out, const char *name, const char *masterName, FSFontFace *face,
                            FSFontData *master);

#endif
