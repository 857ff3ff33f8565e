// Program resources: built-in data (encoding vectors, glyph-name lists,
// metrics of the 14 standard fonts, the PostScript header, character maps
// and CJK font data) loaded by row number as a zero-terminated heap copy.
#ifndef QS_RESOURCE_H
#define QS_RESOURCE_H

#include "qs_types.h"

// Rows of the program's own resources.
enum {
  QSResPDFDocEncoding = 0,
  QSResMacRomanEncoding = 1,
  QSResMacExpertEncoding = 2,
  QSResEncodeGlyphs = 3,
  QSResStdEncoding = 4,
  QSResHostEncoding = 5,
  QSResFirstStdFontMetrics = 6,  // 14 rows: Courier ... ZapfDingbats
  QSResGlyphNameList = 20,
  QSResHostExpertEncoding = 21,
  QSResPDFDocEncodingList = 22,
  QSResPSHeader = 23,
  QSResDefaultCharTypes = 24,
  QSResFullStdEncoding = 25,
  QSResExpertEncoding = 26,
  QSResProgramRows = 27
};

// Rows of the resource library (the caller appends a suffix to the name).
enum {
  QSLibResCMap = 0,        // "CMAP_" + CMap name
  QSLibResCharTypes = 1,   // "CHARTYPE_" + collection
  QSLibResFontProps = 2,   // "OS2" + collection
  QSLibResCJKNormal = 3,   // "CJKNormal" + collection
  QSLibResCJKBold = 4,     // "CJKBold" + collection
  QSLibResCJKOblique = 5,  // "CJKOblique" + collection
  QSLibResRows = 6
};

#ifdef __cplusplus
extern "C" {
#endif

// A copy of the row's resource plus a zero byte; *size (when given) gets
// the byte count without it. Null when the row is unknown, the resource is
// missing or empty, or memory runs out.
void *QSCALL QSLoadProgramResource(QSInt32 row, QSInt32 *size);
// The same from the resource library QUILRES.DLL in the program's folder;
// the name is the row's prefix followed by the suffix (none when null).
void *QSCALL QSLoadLibraryResource(const char *suffix, QSInt32 row, QSInt32 *size);
// Frees a copy; null is ignored.
void QSCALL QSFreeResourceData(void *copy);

#ifdef __cplusplus
}
#endif

#endif
