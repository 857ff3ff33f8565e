// CJK system fonts: a list of CJK fonts with their PostScript names, face
// names and classification (the family class and PANOSE bytes of the
// TrueType OS/2 table), built on first use from the program's font
// property resource, the fonts installed on the system and the CID fonts of
// the program's INI file; and the questions the font matcher and printing
// ask of it.
//
// Everything runs on the program's one thread. Nothing here raises.
#ifndef PD_CJKFONTS_H
#define PD_CJKFONTS_H

#include "qs_types.h"

// Classification bytes, in order.
enum {
  CJKClassFamily = 0,      // family class (8 sans serif)
  CJKClassSubclass = 1,    // family subclass
  CJKClassFamilyType = 2,  // PANOSE family type
  CJKClassSerif = 3,       // PANOSE serif style
  CJKClassWeight = 4,      // PANOSE weight
  CJKClassProportion = 5,  // PANOSE proportion
  CJKClassBytes = 6
};

// Entry flags.
enum {
  CJKFontUsePSName = 0x1,  // the PostScript name is the one to use
  CJKFontInResource = 0x2  // the entry is one of the resource's
};

enum { CJKFontNameMax = 64 };

// A copy of a list entry. The face name is the PostScript name when the
// source gave none.
typedef struct CJKFontInfo {
  char psName[CJKFontNameMax];
  char faceName[CJKFontNameMax];
  unsigned char classification[CJKClassBytes];
  unsigned char source;  // resource byte; 0 from an OS/2 table, 128 made up
  unsigned char flags;
} CJKFontInfo;

// The classification of a document font: found is 1 when the list knows
// the font, else the script code of its collection.
typedef struct CJKClassification {
  unsigned char found;
  unsigned char bytes[CJKClassBytes];
} CJKClassification;

// A face the system reports, as the enumeration sees it.
typedef struct CJKInstalledFace {
  const char *faceName;
  QSInt32 charSet;
  QSBool trueType;
  QSUns32 pitchAndFamily;
  QSBool hasOS2;
  unsigned char os2[CJKClassBytes];  // bytes 30 to 35 of the OS/2 table
  const char *psName;                // name 6 of the name table, or null
} CJKInstalledFace;

// Calls the procedure with each installed face until it answers false.
typedef QSBool (*CJKFaceProc)(const CJKInstalledFace *face, void *clientData);
typedef void (*CJKFaceEnumerator)(CJKFaceProc proc, void *clientData);

#ifdef __cplusplus
extern "C" {
#endif

// The system's enumeration: on Windows the GDI fonts, elsewhere none. Null
// puts the system's back; answers the one before. The list is built again
// on next use.
CJKFaceEnumerator CJKFontSetEnumerator(CJKFaceEnumerator enumerator);

// Builds the list (empty when the resource is missing); Reset forgets it so
// that the next use builds it again.
void CJKFontListBuild(void);
void CJKFontListReset(void);
// Entries of the list (for reports and tests): resource entries, then the
// added ones in their sorted order.
QSInt32 CJKFontListCount(void);
QSBool CJKFontListGet(QSInt32 index, CJKFontInfo *out);

// Finds a font by PostScript name, else by face name (either may be
// null). A name ending in a digit 2 to 9 also finds the entry of the same
// name ending in 1, with the asked digit and a weight raised by the
// difference.
QSBool CJKFontLookup(const char *psName, const char *faceName, CJKFontInfo *out);
// The classification of a document font from its name (encoding suffixes
// stripped) or face name: 1 when the list knows it. Otherwise made-up bytes
// with the collection's script code and 0.
QSInt32 CJKFontClassify(const char *fontName, const char *faceName, QSAtom collection, CJKClassification *out);
// Copies the name of the installed font that best matches into out (cut
// to size): 1 when it is a PostScript name, 0 for a face name, -1 when the
// list has no added font.
QSInt32 CJKFontChoose(char *out, QSInt32 size, const CJKClassification *request);
QSBool CJKFontIsSans(const CJKClassification *c);
QSBool CJKFontIsSansSub9(const CJKClassification *c);
// "@" and the name, cut to size.
void CJKVerticalName(const char *name, char *out, QSInt32 size);
// The built-in names of a collection (null for none).
const char *CJKDefaultFontName(QSAtom collection, QSBool gothic);
const char *CJKDefaultPSName(QSAtom collection, QSBool gothic);
// 1 Japan1, 3 Korea1, 25 GB1, 2 CNS1, else 0.
QSInt32 CJKScriptCode(QSAtom collection);

// The PostScript name (name 6) of a TrueType name table, bounded: false
// when the table has none that reads.
QSBool CJKReadPSName(const unsigned char *table, QSInt32 size, char *out, QSInt32 outSize);

#ifdef __cplusplus
}
#endif

#endif
