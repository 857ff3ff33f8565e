// The metrics file of a multiple-master font (NAME.MMM beside it): per
// master the widths of the character codes and of extra glyphs, and per
// glyph its corner values, spread over the font's glyphs by name.
#ifndef FS_MMM_PRIV_H
#define FS_MMM_PRIV_H
#include "parser/fs_fontdata_priv.h"
#include "qs_file.h"

// Reads an open metrics file for a font of axes and masters with
// glyphCount glyphs named by names. On success (0) out holds new blocks
// (FSAlloc) of glyphCount x masters widths, glyphCount x axes x 2^axes
// corner values (null when the file has no corner tables), glyphCount
// codes (-1 for glyphs no code reaches), the axis indices and the
// per-master values. -1 for a bad version, counts that differ from the
// font's, offsets or sizes past the file, or memory; nothing is kept.
QSInt32 FSMMMRead(QSFile file, QSInt32 axes, QSInt32 masters, QSInt32 glyphCount, const FSGlyphNameTable *names,
                  FSMetricsTables *out);
// Frees the blocks of tables read by FSMMMRead and clears them.
void FSMMMFreeTables(FSMetricsTables *tables);
#endif
