// Glyph data of CID-keyed fonts read from their files on demand: the
// CIDMap, each font dictionary's subroutines, and the glyph program of a
// CID; and the CID of a two-byte code.
#ifndef FS_CIDDATA_PRIV_H
#define FS_CIDDATA_PRIV_H
#include "parser/fs_fontdata_priv.h"
#include "qs_file.h"

// Reads the CIDMap and every font dictionary's subroutine map and
// subroutines of a loaded CID font from its file, rebasing the maps so
// that the first subroutine starts at 1 and decrypting the subroutines by
// their dictionary's lenIV. Offsets that decrease, or that reach past the
// file's end, refuse the font. 1, or 0 with nothing kept.
QSInt32 FSCIDReadSubrs(QSFile file, FSCIDFontData *font);
// The glyph program of a CID (below CIDCount), read from the file through
// the CIDMap into buffer and decrypted by its dictionary's rule: the bytes
// (valid until the next fetch) with their length and dictionary, or null.
const unsigned char *FSCIDReadGlyph(QSFile file, FSCIDFontData *font, QSInt32 cid, FSBuffer *buffer, QSInt32 *fdIndex,
                                    QSInt32 *length);
// The CID of a code: with two bytes or more, the first two (high first)
// when below CIDCount, else 0, and two bytes used; with fewer, CID 0 and
// none used. *fdIndex gets the CID's dictionary from the CIDMap (0 without
// one).
QSInt32 FSCIDOfCode(const unsigned char *code, QSInt32 length, const FSCIDFontData *font, QSInt32 *fdIndex,
                    QSInt32 *used);
// Decrypts a charstring of length bytes in place, dropping the first n
// plain bytes: the plain program starts at the buffer's start; its length
// (length - n, or 0).
QSInt32 FSCharStringDecryptSkip(unsigned char *bytes, QSInt32 length, QSInt32 n);
#endif
