// Font keys: one reference-counted record per distinct font identity
// (UniqueID, XUID or name serial), each with a key number whose remainder
// by 23 is its chain; and font faces, a loaded font seen under a name with
// its own encoding and widths.
#ifndef FS_KEYS_PRIV_H
#define FS_KEYS_PRIV_H
#include "parser/fs_fontdata_priv.h"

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
  // Set when a scaled instance of the face could not be built (the show
  // engine marks it for the servers).
  QSInt32 failed;
  QSInt32 coordinateSize;
  QSFixed *coordinates;
  // A substitute's per-glyph data: design vectors (glyphs x axes; a
  // vector whose first value is FSDesignNotComputed is computed on first
  // use) and expand/compress words (glyphs).
  QSInt32 glyphDataSize;  // glyphs
  QSInt32 glyphDataAxes;
  QSFixed *designVectors;
  QSFixed *expandCompress;
};
constexpr QSFixed FSDesignNotComputed = 0x1000000;

// 0 or -1. With a source the new face is a copy of it under its own key.
QSInt32 FSFaceMake(FSFontFace **out, const FSFontFace *source, QSInt32 kind, QSInt32 count, const QSInt32 *values,
                   const char *name);
void FSFaceRelease(FSFontFace **face);
void FSFaceMakePlain(FSFontFace *face);
// Names by code (null for none) and widths (1/1000 units) of count codes.
// Without names the face uses the font's encoding again. 0 or -1.
QSInt32 FSFaceSetEncoding(FSFontFace *face, const FSFontData *font, const char *const *names, const QSInt16 *widths,
                          QSInt32 count);
QSInt32 FSFaceMakeWidthBlock(FSFontFace *face, QSInt32 glyphCount);
// A multiple-master instance of the font under a name, at design
// coordinates (one a design axis). A use of fontKey is taken unless keep
// is set. 0, or -1 when the font has no axes or memory is short.
QSInt32 FSFaceMakeInstance(FSFontFace *face, const FSFontData *font, const char *name, const QSFixed *coordinates,
                           QSUns32 fontKey, bool keep);
// A substitute: the master (a multiple-master font with its metrics-file
// tables) stands in for the font the substitution request describes, with
// that font's widths, box, angle, stem and capitals. 0, or -1 when no
// request reader is registered, the reader fails, the master will not do
// or memory is short.
// The registered reader's values of a request (zeroed first): 1, or 0 when
// there is no reader or it fails.
QSInt32 FSReadSubstRequest(const void *request, FSSubstValues *out);
QSInt32 FSFaceMakeSubstitute(FSFontFace *face, const FSFontData *master, const void *request, QSUns32 fontKey,
                             const char *name);
void FSFaceSetFontKey(FSFontFace *face, QSUns32 fontKey);
// The values of the face's own key (at most 16), the kind tag taken off
// the first: 1, or 0 when the key is gone.
QSInt32 FSFaceKeyValues(const FSFontFace *face, QSInt32 *count, QSInt32 *values);
// An instance's coordinates, else a substitute's design vectors, else null.
const QSFixed *FSFaceDesignCoordinates(const FSFontFace *face);
// The design vector of a glyph of a substitute (computed on first use by
// the width fit, which leaves the font's current weights at it; normalized)
// or of an instance (its design coordinates): one value per axis into out.
// A substitute's glyph may be drawn as another glyph of the master (a
// capital) at a horizontal and vertical scale: the fit then measures that
// glyph, scaled. 0, or -1 for other faces and glyphs past the face's data.
QSInt32 FSFaceGlyphDesign(FSFontFace *face, FSFontData *font, QSInt32 glyph, QSFixed *out, QSInt32 drawn = -1,
                          QSFixed scale = 0x10000);
const char *FSFaceNameText(const FSFontFace *face);          // null without a name
const char *FSFacePreviousNameText(const FSFontFace *face);  // the name before it became a substitute

// The glyph of a code: the face's encoding, else the font's.
QSInt32 FSFaceGlyphOf(const FSFontFace *face, const FSFontData *font, QSInt32 code);
#endif
