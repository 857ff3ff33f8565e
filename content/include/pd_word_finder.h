// The word finder: the words of one page at a time, built from the strings
// its content shows, with their characters, classes, boxes and styles.
//
// A finder holds the word list of one page; acquiring another page
// replaces an unheld list. Words belong to the list and stay valid only
// while it is held (between acquire and release).
#ifndef PD_WORD_FINDER_H
#define PD_WORD_FINDER_H

#include "pd_font.h"
#include "pd_model.h"
#include "pd_page.h"
#include "qs_fixed.h"
#include "qs_types.h"

// Character classes (the class table's words).
enum {
  PDClassLetter = 0x0002,
  PDClassSpare = 0x0004,
  PDClassDigit = 0x0008,
  PDClassPunct = 0x0010,
  PDClassHyphen = 0x0020,
  PDClassLineEndHyphen = 0x0040,
  PDClassLigature = 0x0080,
  PDClassSpace = 0x0100,
  PDClassComma = 0x0200,
  PDClassPeriod = 0x0400,
  PDClassDiacritic = 0x0800,
  PDClassNone = 0x1000,
  PDClassClause = 0x2000,
  PDClassNoSplit = 0x4000,
  PDClassSeparator = 0x8000
};

// Word attributes.
enum {
  PDWordHasOther = 0x0001,
  PDWordHasLetter = 0x0002,
  PDWordHasSpare = 0x0004,
  PDWordHasDigit = 0x0008,
  PDWordHasPunct = 0x0010,
  PDWordHasHyphen = 0x0020,
  PDWordHasLineEndHyphen = 0x0040,
  PDWordHasLigature = 0x0080,
  PDWordFirstIsPunct = 0x0100,
  PDWordLastIsPunct = 0x0200,
  PDWordHasUnknown = 0x0400,
  PDWordGapAfter = 0x0800,
  PDWordRotated = 0x1000,
  PDWordVertical = 0x2000,
  PDWordNoSeparator = 0x4000,
  PDWordEndsLine = 0x8000
};

typedef struct PDWordChar {
  QSUns16 charClass;
  unsigned char host;  // the host (Windows ANSI) character, or the raw code
  unsigned char spare;
} PDWordChar;

// Further rectangles of an ordinary word (one per further line it spans).
typedef struct PDWordRect {
  QSFixedRect rect;
  struct PDWordRect *next;
} PDWordRect;

// The quadrilaterals of a word in rotated text, one per run.
typedef struct PDWordQuad {
  QSFixedPoint corner[4];  // A, B, C, D
  struct PDWordQuad *next;
} PDWordQuad;

typedef struct PDStyleTransition {
  struct PDStyleTransition *next;
  QSUns16 style;
  QSUns16 charIndex;
  struct PDWordFinderRec *owner;
} PDStyleTransition;

typedef struct PDWordRec {
  QSFixed left, top, right, bottom;  // the first rectangle, or the bounds of the quadrilaterals
  PDWordChar *chars;
  PDStyleTransition *styles;  // after the first style
  void *outline;              // PDWordRect (ordinary) or PDWordQuad (attribute PDWordRotated) nodes, or null
  QSUns16 charOffset;         // of the first character in the page's characters
  QSUns16 attributes;
  QSUns16 readingIndex;
  QSUns16 listIndex;
  signed char charDelta;  // characters added by expanding ligatures, negated
  unsigned char length;
  QSUns16 firstStyle;
} PDWordRec, *PDWord;

// A style: size on the page, colour (kind 0 gray, 1 RGB, 2 CMYK) and the
// font's index in the document's font table.
typedef struct PDStyleRec {
  QSFixed size;
  QSInt32 colourKind;
  QSFixed colour[4];
  QSInt16 font;
  QSInt16 reserved;
} PDStyleRec;

typedef struct PDWordFinderRec *PDWordFinder;

// A style as the accessors hand it out: a word's first style (the finder's
// scratch node, overwritten by the next call for index 0) or one of its
// transitions.
typedef PDStyleTransition *PDStyle;

// Four corners: top-left, top-right, bottom-left, bottom-right for one made
// from a rectangle; rotated words keep their runs' corner order.
typedef struct QSFixedQuad {
  QSFixedPoint tl, tr, bl, br;
} QSFixedQuad;

// A style's colour (16 bytes + 4 on 32-bit Windows): kind 0 gray, 1 RGB,
// 2 CMYK, then the components.
typedef struct PDColorValueRec {
  QSInt16 space;
  QSInt16 pad;
  QSFixed value[4];
} PDColorValueRec;

// A ligature table: names of up to 3 letters and their host codes.
typedef struct PDLigatureEntry {
  char name[4];
  QSInt16 code;
} PDLigatureEntry;
typedef struct PDLigatureTableRec {
  QSInt16 count;
  PDLigatureEntry entries[1];
} PDLigatureTableRec, *PDLigatureTable;
typedef QSBool(QSCALL *PDWordEnumProc)(PDWordFinder finder, PDWord word, QSInt32 page, void *clientData);

// Options.
enum { PDWordFinderKeepReadingOrder = 0x04, PDWordFinderKeepContentOrder = 0x08 };

#ifdef __cplusplus
extern "C" {
#endif

// classTable (256 class words), glyphNames (256 host glyph names) and
// ligatures (null-terminated) stay the caller's; null takes the defaults.
// version 0 (current), 1 or 2; anything else raises QSErrBadParm.
PDWordFinder QSCALL PDWordFinderCreate(PDDoc doc, const QSUns16 *classTable, const char *const *glyphNames,
                                       const char *const *ligatures, QSInt16 version, QSUns16 options,
                                       void *clientData);
// Does nothing for null or while the list is held.
void QSCALL PDWordFinderDestroy(PDWordFinder finder);
QSInt16 QSCALL PDWordFinderGetVersion(PDWordFinder finder);
// Builds (or reuses) the page's word list and holds it. *count gets the
// word count; with words, *first the first word and *contentOrder (when
// asked and option PDWordFinderKeepContentOrder is set) an array of the
// words in content order. readingOrder is left for the reading order
// (null is written when asked). Raises QSErrBadParm for bad arguments and
// 0x30000002 when the page's content could not be read.
void QSCALL PDWordFinderAcquireWordList(PDWordFinder finder, QSInt32 page, PDWord *first, PDWord **readingOrder,
                                        PDWord **contentOrder, QSInt32 *count);
// Raises PDErrRefUnderflow without a matching acquisition.
QSInt16 QSCALL PDWordFinderReleaseWordList(PDWordFinder finder, QSInt32 page);
PDWord QSCALL PDWordFinderGetNthWord(PDWordFinder finder, QSInt32 n);
// page -3: every page. proc answers false to stop.
QSBool QSCALL PDWordFinderEnumWords(PDWordFinder finder, QSInt32 page, PDWordEnumProc proc, void *clientData);
void QSCALL PDWordFinderFreeWordList(PDWordFinder finder);
// Pages first..last of the document were inserted (kind 0), deleted (1)
// or changed (other kinds; 4 changes nothing): the unheld list of the
// document's cached finder follows its page or is dropped. Nothing happens
// when error is not 0 (the last argument is not used).
void QSCALL PDWordFinderNotePageChange(PDDoc doc, QSInt16 kind, QSInt32 first, QSInt32 last, QSErrorCode error,
                                       QSInt32 unused);
// The low-memory procedure registered for every finder (priority 145).
QSBool QSCALL PDWordFinderPurgeProc(QSInt32 amount, void *clientData);

// The document's cached finder when its requested version is the one
// asked for (0 stands for 2); else null.
PDWordFinder QSCALL PDDocGetWordFinder(PDDoc doc, QSInt16 version);
QSBool PDFontIsType0(PDFont font);
QSBool PDPageHasType0Font(PDPage page);

// Reading order. The arrays below belong to the finder unless said.
PDWord *PDWordFinderBuildReadingOrder(PDWordFinder finder);
// Null unless option PDWordFinderKeepContentOrder is set.
PDWord *PDWordFinderBuildContentOrder(PDWordFinder finder);
// A new array the caller frees with QSMemFree: kind 0 reading order, 2 line
// order, 3 column order, other kinds content order. Null without words.
PDWord *PDWordFinderGetSortedWords(PDWordFinder finder, QSInt16 kind);
PDWord *PDWordFinderGetReadingOrderEntry(PDWordFinder finder, PDWord word);
QSInt32 PDWordFinderGetReadingOrderIndex(PDWordFinder finder, PDWord *entry);
QSInt32 PDWordGetIndex(PDWordFinder finder, PDWord word);
PDWord PDWordFinderFindWordAtCharOffset(PDWordFinder finder, QSInt32 offset);
PDWord *PDWordFinderFindWordNearPoint(PDWordFinder finder, QSFixed x, QSFixed y, QSBool *inside, QSBool preferFirst);

// Word accessors.
unsigned char QSCALL PDWordGetLength(PDWord word);
void QSCALL PDWordGetString(PDWord word, char *buffer, QSInt16 size);
QSUns16 QSCALL PDWordGetAttr(PDWord word);
void QSCALL PDWordGetCharFlags(PDWord word, QSUns16 *flags, QSInt16 count);
QSUns16 QSCALL PDWordGetCharOffset(PDWord word);
signed char QSCALL PDWordGetCharDelta(PDWord word);
QSInt16 QSCALL PDWordGetStyleTransitions(PDWord word, QSUns16 *indices, QSInt16 count);
PDStyle QSCALL PDWordGetStyleAt(PDWordFinder finder, PDWord word, QSInt16 index);
PDStyle PDWordGetFirstStyle(PDWordFinder finder, PDWord word);
QSInt16 QSCALL PDWordGetNumQuads(PDWord word);
QSBool QSCALL PDWordGetQuad(PDWord word, QSInt16 n, QSFixedQuad *quad);
QSBool QSCALL PDWordHasQuadOutline(PDWord word);
QSInt16 PDWordGetNumRects(PDWord word);
QSBool PDWordGetNthRect(PDWord word, QSInt16 n, QSFixedRect *rect);
QSBool PDWordGetNthLineRect(PDWord word, QSInt16 n, QSFixedRect *rect);
// True when characters were left out; *count gets the number copied.
QSBool QSCALL PDWordGetTrimmedString(PDWord word, char *buffer, QSInt16 size, QSInt16 *count);
PDFont QSCALL PDStyleGetFont(PDStyle style);
QSFixed QSCALL PDStyleGetFontSize(PDStyle style);
void QSCALL PDStyleGetColor(PDStyle style, PDColorValueRec *colour);

// Text utilities on host strings; classTable null loads the default class
// table. Trimming answers whether the length changed; the destination
// holds at least the source's length + 1 bytes.
QSBool QSCALL PDTextTrimPunctuation(const QSUns16 *classTable, char *dst, const char *src);
// Copies src into dst (room bytes, NUL included) with a space wherever the
// word finder would split words; answers the spaces inserted.
QSInt16 QSCALL PDTextInsertWordBreaks(const QSUns16 *classTable, char *dst, const char *src, QSInt16 room);

// Ligature tables. glyphNames null reads the host-encoding glyph-name
// resource. Destroy accepts null.
PDLigatureTable PDLigatureTableNew(const char *const *names, QSInt16 count, const char *glyphNames);
PDLigatureTable PDLigatureTableNewDefault(const char *glyphNames);
void PDLigatureTableDestroy(PDLigatureTable table);
void PDWordGetStringJoiningLigatures(PDWord word, char *buffer, QSInt16 size, PDLigatureTable table);
QSInt16 PDWordCountJoiningLigatures(PDWord word, PDLigatureTable table);
void PDTextExpandLigatures(const char *src, char *dst, QSInt32 size, PDLigatureTable table);

// Quadrilaterals.
void QSFixedRectToQuad(const QSFixedRect *rect, QSFixedQuad *quad);
void QSFixedQuadBounds(const QSFixedQuad *quad, QSFixedRect *rect);

#ifdef __cplusplus
}
#endif

#endif
