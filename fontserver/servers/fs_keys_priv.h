// Font keys: one reference-counted record per distinct font identity
// (UniqueID, XUID or name serial), each with a key number whose remainder
// by 23 is its chain; and font faces, a loaded font seen under a name with
// its own encoding and widths.
#ifndef FS_KEYS_PRIV_H
#define FS_KEYS_PRIV_H
#include "../cache/fs_fontdata_priv.h"

// Key values: n > 0 an XUID of n - 1 values; -1 a UniqueID; -2 a name
// serial (one value each); 0 none.
enum { FSKeyUniqueID = -1, FSKeyNameSerial = -2 };

QSInt32 FSKeyTableStart();  // 0, 2 when started already, -1 on failure
QSInt32 FSKeyTableStop();
// The key number for the identity (a use of it is taken), or 0.
QSUns32 FSKeyFor(QSInt32 kind, QSInt32 count, const QSInt32 *values, const char *name);
void FSKeyAddUse(QSUns32 number);
void FSKeyReleaseUse(QSUns32 number);
QSInt32 FSKeyUseCount(QSUns32 number);  // 0 when there is no such key
// Whether a UniqueID may be trusted: no key has it under another name.
bool FSKeyCheckUniqueID(QSInt32 kind, QSInt32 uniqueID, const char *name);

enum { FSFaceNew = 0, FSFaceSubstitute = 1, FSFaceInstance = 2, FSFacePlain = 3 };

struct FSFontFace {
  QSAtom nameAtom;
  QSAtom previousNameAtom;
  QSUns32 ownKey;
  QSInt32 kind;
  QSUns32 fontKey;
  QSFixed stemWidth;
  QSInt32 capitalsMode;
  QSFixed xHeightScale;
  char name[65];
  QSFixed substitutedBBox[4];
  QSInt16 italicAngle;
  QSInt32 encodingSize;
  QSInt16 *encoding;  // null: the font's encoding
  QSInt32 widthSize;
  QSInt16 *widths;
  QSInt32 coordinateSize;
  QSFixed *coordinates;
};

// 0 or -1. With a source the new face is a copy of it under its own key.
QSInt32 FSFaceMake(FSFontFace **out, const FSFontFace *source, QSInt32 kind, QSInt32 count, const QSInt32 *values,
                   const char *name);
void FSFaceRelease(FSFontFace **face);
void FSFaceMakePlain(FSFontFace *face);
// Names by code (null for none) and widths (1/1000 units) of count codes.
// Without names the face uses the font's encoding again. 0 or -1.
QSInt32 FSFaceSetEncoding(FSFontFace *face, const FSFontData *font, const char *const *names,
                          const QSInt16 *widths, QSInt32 count);
QSInt32 FSFaceMakeWidthBlock(FSFontFace *face, QSInt32 glyphCount);
// The glyph of a code: the face's encoding, else the font's.
QSInt32 FSFaceGlyphOf(const FSFontFace *face, const FSFontData *font, QSInt32 code);
#endif
