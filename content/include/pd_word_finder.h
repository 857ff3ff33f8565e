// The word finder: the words of one page at a time, built from the strings
// its content shows, with their characters, classes, boxes and styles.
//
// A finder holds the word list of one page; acquiring another page
// replaces an unheld list. Words belong to the list and stay valid only
// while it is held (between acquire and release).
#ifndef PD_WORD_FINDER_H
#define PD_WORD_FINDER_H

#include "pd_model.h"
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
// Pages first..last were inserted (kind 0), deleted (1) or changed (other
// kinds; 4 changes nothing): the unheld list follows its page or is dropped.
void QSCALL PDWordFinderNotePageChange(PDWordFinder finder, QSInt32 kind, QSInt32 first, QSInt32 last);
// The low-memory procedure registered for every finder (priority 145).
QSBool QSCALL PDWordFinderPurgeProc(QSInt32 amount, void *clientData);

#ifdef __cplusplus
}
#endif

#endif
