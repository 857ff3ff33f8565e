// Code maps, CMaps and text breakers: how the bytes of a shown string split
// into codes, what each code means, and where words break.
//
// Every user decodes through a code map's method table, whether it is a
// CMap or a single-byte glyph-name map, and finds breaks through a text
// breaker's. Records with a method table begin with it; Release gives the
// object back (CMaps count uses). Decoders never read past the length they
// are given and always step at least one byte while bytes remain.
#ifndef PD_CODE_MAP_H
#define PD_CODE_MAP_H

#include "lym_obj.h"
#include "pd_font.h"
#include "qs_types.h"

// Kinds of a decoded code.
enum {
  PDCodeDestination = 0,  // a code of another encoding (bfchar, bfrange)
  PDCodeCID = 1,          // cidchar, cidrange
  PDCodeNotdefCID = 2,    // notdefchar, notdefrange, or unmapped
  PDCodeString = 3,       // a destination string; a glyph name in single-byte maps
  PDCodeSpace = 4         // code-space ranges (never decoded)
};

// The longest value a code can carry (a destination string).
#define PDCodeMaxValueBytes 255

typedef struct PDDecodedCode {
  QSUns32 code;  // right-aligned
  QSUns16 codeLength;
  QSUns16 font;      // the usefont number in force for its range
  QSUns32 value;     // CID or destination code
  const void *data;  // PDCodeString: its bytes (not zero-terminated) or glyph name
  QSUns16 valueLength;
  QSUns16 kind;
} PDDecodedCode;

typedef struct PDCodeMapRec *PDCodeMap;
typedef struct PDCodeMapProcs {
  // True when a code was decoded (false only with nothing left); moves the
  // cursor past it. notdefOnly looks in the notdef table alone.
  QSBool (*Decode)(PDCodeMap map, const unsigned char **cursor, QSInt32 *left, QSBool notdefOnly, PDDecodedCode *out);
  // Writes the value of the next code (CIDs as two bytes big-endian, else
  // its bytes, PDCodeMaxValueBytes at most) and its font number; answers
  // the bytes written, 0 with nothing left.
  QSInt32 (*CopyCode)(PDCodeMap map, const unsigned char **cursor, QSInt32 *left, unsigned char *out, QSInt16 *font);
  // The next code; moves past it. 0 with nothing left.
  QSUns32 (*NextCode)(PDCodeMap map, const unsigned char **cursor, QSInt32 *left);
  // Byte length of the next code without moving (0 with nothing left).
  QSInt32 (*CodeLength)(PDCodeMap map, const unsigned char *p, QSInt32 left);
  void (*Release)(PDCodeMap map);
} PDCodeMapProcs;

typedef struct PDCodeMapRec {
  const PDCodeMapProcs *procs;
} PDCodeMapRec;

typedef struct PDTextBreakerRec *PDTextBreaker;
typedef struct PDTextBreakerProcs {
  QSInt32 (*Length)(PDTextBreaker b, const char *text);
  // The next word space (mode 0) or tab (mode 1); moves the cursor past it.
  // *offset gets its distance from the old cursor. None: null, the cursor
  // at the end, *left 0 and *offset the length that remained.
  const unsigned char *(*NextBreak)(PDTextBreaker b, const unsigned char **cursor, QSInt32 *left, QSInt32 *offset,
                                    QSInt32 mode);
  QSBool (*IsSpace)(PDTextBreaker b, const unsigned char *p, QSInt32 length);
  // Offset of the first byte of the last code (0 for an empty text).
  QSInt32 (*LastCodeOffset)(PDTextBreaker b, const unsigned char *text, QSInt32 length);
  void (*Release)(PDTextBreaker b);
  QSBool (*ClassTest1)(PDTextBreaker b, const unsigned char *p, QSInt32 length);
  QSBool (*ClassTest2)(PDTextBreaker b, const unsigned char *p, QSInt32 length);
  QSBool (*IsLineEnd)(PDTextBreaker b, const unsigned char *p);
} PDTextBreakerProcs;

typedef struct PDTextBreakerRec {
  const PDTextBreakerProcs *procs;
} PDTextBreakerRec;

// Character classes the multi-byte breaker tests.
enum {
  PDCharClassSpace = 0x100,
  PDCharClassNone = 0x1000,
  PDCharClassTest1 = 0x8000,
  PDCharClassTest2 = 0x100 | 0x10 | 0x08 | 0x02
};

typedef struct PDCMapRec *PDCMap;

// Where a byte of a shown string lies (the caller's units).
typedef struct PDTextPosition {
  QSInt32 x;
  QSInt32 y;
} PDTextPosition;

#ifdef __cplusplus
extern "C" {
#endif

// ---- CMaps ----
// The CMap of that name with one more use: from the cache, else loaded
// from the resource library and parsed. Raises 0x2003003C when it is
// missing or bad.
PDCMap PDCMapAcquire(const char *name);
// A Type0 font's Encoding: a name is acquired as above; a stream is parsed
// (not cached, one use held by the caller); anything else gives null.
PDCMap PDCMapFromLymObj(LymObj encoding);
// Parses CMap text up to endcmap; the CMap has one use, no name and is not
// cached. Raises 0x2003003C for bad or truncated text, 2 without memory.
PDCMap PDCMapParse(QSStream stream);
PDCodeMap PDCMapAsCodeMap(PDCMap cmap);
// Uses of a CMap (for reports and tests); 0 for null.
QSInt32 PDCMapGetUseCount(PDCMap cmap);

// ---- Code maps and breakers ----
// Over 256 glyph names, which stay the caller's (null: no names).
PDCodeMap PDCodeMapCreateGlyphNames(const char *const *names);
PDTextBreaker PDTextBreakerCreateSingleByte(void *owner);
// Classes from the character-type table of the font's collection (the
// table is shared per collection; none gives 0 ranges). The breaker
// borrows the code map.
PDTextBreaker PDTextBreakerCreateMultiByte(PDCodeMap map, PDFont font);
// The same over a collection name ("Japan1") as the library names it.
PDTextBreaker PDTextBreakerCreateForCollection(PDCodeMap map, const char *collection);
// Frees the shared character-type tables.
void PDCharTypeCacheDestroy(void);
QSUns16 PDCodeMapClassOfNextCode(PDTextBreaker breaker, const unsigned char *p, QSInt32 length);

// Splits a string into a run of one font number. *positionsIn (one entry
// per input byte, stepped on with the cursor) and positionsOut (one entry
// per output code, or per byte when counting bytes) may be null. *font is -1 until
// the first code. *outSize is the capacity in bytes and gets the bytes
// written. False when a Decode failed; true at a change of font number
// (the code is left unread), at the end of the input or with output full.
QSBool PDCodeMapTranscodeRun(PDCodeMap *map, const unsigned char **cursor, const PDTextPosition **positionsIn,
                             QSInt32 *left, QSInt32 *font, unsigned char *out, PDTextPosition *positionsOut,
                             QSInt32 *outSize, QSInt32 *count, QSBool countBytes);
// As above through a second map (null: one map).
QSBool PDCodeMapTranscode(PDCodeMap *source, PDCodeMap *target, const unsigned char **cursor,
                          const PDTextPosition **positionsIn, QSInt32 *left, QSInt32 *font, unsigned char *out,
                          PDTextPosition *positionsOut, QSInt32 *outSize, QSInt32 *count, QSBool countBytes);
// Bytes written, or minus the bytes needed when they do not fit (out may
// be null to count); 0 when a Decode failed.
QSInt32 PDCodeMapEncode(PDCodeMap map, const unsigned char *text, QSInt32 length, unsigned char *out, QSInt32 capacity);
QSInt32 PDCodeMapReencode(PDCodeMap source, PDCodeMap target, const unsigned char *text, QSInt32 length,
                          unsigned char *out, QSInt32 capacity);

// ---- For the font layer ----
// 0 for a font whose CMap is one of the host-encoding CMaps, else 1.
// The glyph-name list of a program resource row: 256 texts by code, null
// where the list names none (atoms' texts, never freed), in an array the
// caller frees with QSMemFree. Null when the resource is missing. The text
// is lines of tokens separated by spaces, tabs, CR or slashes: a decimal
// number sets the current code, each name is stored at the current code,
// which then grows by one, and an empty line passes over one code (the
// program's lists give one line a code). Parsing stops at a code past 255.
const char **PDGlyphNamesLoad(QSInt32 row);
// Big-endian UTF-16 (length in bytes) to host text, and host text to
// big-endian UTF-16, through the system's ANSI code page whatever code page
// is named; the input is left as it is. Answer the bytes written; with out
// size 0, the bytes needed. Fewer than 2 bytes of UTF-16 give 0.
QSInt32 PDUTF16ToHost(QSUns32 codePage, const unsigned char *text, QSInt32 length, char *out, QSInt32 outSize);
QSInt32 PDHostToUTF16(QSUns32 codePage, const char *text, QSInt32 length, unsigned char *out, QSInt32 outSize);
// The value a map gives a code of n bytes whole (not a CID): its bytes
// into out (room for PDCodeMaxValueBytes), their count; 0 when the map
// does not give it.
QSInt32 PDCMapValueOfCode(PDCMap cmap, const unsigned char *code, QSInt32 n, unsigned char *out);
// A Unicode value as a host character: -2 when the host has none.
QSInt16 PDUnicodeToHostChar(QSUns32 u);
QSInt16 PDFontCMapNeedsConversion(PDFont font);
QSInt16 PDCMapNameNeedsConversion(const char *name);
// The collection's name, "-H-", then the name; zero-terminated at the
// buffer's end; answers the full length.
QSInt32 PDFontMakeCIDFontName(PDFont font, const char *name, char *buffer, QSInt32 size);
// 254 for Japan1, 252 for Korea1, GB1 and CNS1, 475 else.
QSInt16 PDFontCollectionConstant(PDFont font);

#ifdef __cplusplus
}
#endif

#endif
