// Text selections, text search and the text writers that copy text out.
//
// A selection is a list of page nodes; each node names words of its page by
// their list indices in the word list of the document's cached word finder.
// Words are re-read through that finder on every use.
#ifndef PD_TEXT_SELECT_H
#define PD_TEXT_SELECT_H

#include "pd_word_finder.h"

// 16 bytes: words first..end-1 and, when endChars is not 0, word end.
typedef struct PDTextSelectRange {
  QSInt32 first;
  QSInt32 end;  // 0x7FFFFFFF: the page's end, replaced by the word count on first use
  QSInt32 offset;
  QSInt32 endChars;
} PDTextSelectRange;

typedef struct PDTextSelectRec *PDTextSelect;

typedef QSBool(QSCALL *PDTextSelectQuadProc)(void *clientData, QSInt32 page, QSFixedQuad quad);
// text holds length bytes (not NUL-terminated) and is the enumeration's.
typedef QSBool(QSCALL *PDTextSelectTextProc)(void *clientData, PDFont font, QSFixed size, const PDColorValueRec *colour,
                                             const char *text, QSInt32 length);

// Search.
typedef struct PDTextSearchRec *PDTextSearch;
enum {
  PDTextSearchWholeWords = 0x001,
  PDTextSearchMatchCase = 0x002,
  PDTextSearchBackward = 0x004,
  PDTextSearchAllHits = 0x008,
  PDTextSearchFoldWidths = 0x100
};
typedef QSBool(QSCALL *PDTextSearchCancelProc)(void *clientData);

// A text writer: Begin answers the selection's document; AddRun answers 1,
// or 0 when out of memory; Finish answers the length of the output, which
// then lies in the writer's buffer.
typedef struct PDTextWriterProcs {
  PDDoc(QSCALL *begin)(void *writer, PDTextSelect selection);
  QSInt16(QSCALL *addRun)(void *writer, PDFont font, QSFixed size, const PDColorValueRec *colour, const char *text,
                          QSInt32 length);
  QSInt32(QSCALL *finish)(void *writer);
  void(QSCALL *release)(void *writer);
} PDTextWriterProcs;

// With style non-null: stores the font's style (0 plain, 1 italic, 2 bold,
// 3 bold italic). With name non-null: writes at most size bytes of the
// font's name and answers its length (also for a missing font).
typedef QSInt32(QSCALL *PDTextWriterFontProc)(PDFont font, unsigned char *style, char *name, QSInt32 size);

// The RTF writer's record; the caller provides its storage.
typedef struct PDRtfWriter {
  const char *charSet;            // set by the caller after Begin
  PDTextWriterFontProc fontProc;  // set by the caller after Begin
  char *body;
  QSUns32 capacity;
  QSUns32 used;
  QSUns32 openGroups;
  void *fonts;    // the writer's own
  void *colours;  // the writer's own
  QSUns16 baseFont, lastFont;
  QSUns16 baseColour, lastColour;
  QSInt32 baseSize, lastSize;
  unsigned char baseStyle, lastStyle;
  PDDoc doc;
} PDRtfWriter;

#ifdef __cplusplus
extern "C" {
#endif

// ---- Selections.
PDTextSelect QSCALL PDDocCreateTextSelect(PDDoc doc, QSInt32 page, const QSFixedRect *rect);
void QSCALL PDTextSelectDestroy(PDTextSelect selection);
void QSCALL PDTextSelectEnumQuads(PDTextSelect selection, PDTextSelectQuadProc proc, void *clientData);
void QSCALL PDTextSelectEnumText(PDTextSelect selection, PDTextSelectTextProc proc, void *clientData);
QSInt32 QSCALL PDTextSelectGetPage(PDTextSelect node);
void QSCALL PDTextSelectGetBoundingRect(PDTextSelect node, QSFixedRect *rect);
// pairs: (character offset, length) and (word index, word count).
PDTextSelect QSCALL PDTextSelectCreatePageHilite(PDPage page, const QSUns16 *pairs, QSInt32 count);
PDTextSelect QSCALL PDTextSelectCreateWordHilite(PDPage page, const QSUns16 *pairs, QSInt32 count);
void QSCALL PDTextSelectGetRange(PDTextSelect node, QSInt32 n, PDTextSelectRange *range);
QSInt32 QSCALL PDTextSelectGetNumRanges(PDTextSelect node);
PDTextSelect QSCALL PDTextSelectCreateRanges(PDPage page, const PDTextSelectRange *ranges, QSInt32 count);

// Raises QSErrNoMemory.
PDTextSelect PDTextSelectNew(PDDoc doc, QSInt32 page);
// Consumes selection: it joins the list or is merged into its page's node
// and freed.
void PDTextSelectAppend(PDTextSelect list, PDTextSelect selection);
PDTextSelect PDTextSelectFindPage(PDTextSelect list, QSInt32 page);
void PDTextSelectSetColumnOrder(PDTextSelect node);
PDDoc PDTextSelectGetDoc(PDTextSelect node);
QSUns32 PDTextSelectGetFlags(PDTextSelect node);
void PDTextSelectSetFlags(PDTextSelect node, QSUns32 flags);
// A byte per word of the node's page (1 selected); free with
// PDTextSelectFreeWordMask.
unsigned char *PDTextSelectGetWordMask(PDTextSelect node, QSInt32 *selected);
void PDTextSelectFreeWordMask(unsigned char *mask);
// Keeps AE, ae, OE and oe as single characters in copied text.
void PDTextSelectSetKeepLigatures(QSBool on);

// ---- Search.
PDTextSearch PDTextSearchCreate(PDDoc doc);
void PDTextSearchDestroy(PDTextSearch search);
void PDTextSearchSetPage(PDTextSearch search, QSInt32 page);
QSInt32 PDTextSearchGetPage(PDTextSearch search);
PDDoc PDTextSearchGetDoc(PDTextSearch search);
// A new one-page selection of the hit (all hits with PDTextSearchAllHits),
// or null; the caller destroys it. cancel may be null.
PDTextSelect PDTextSearchFind(PDTextSearch search, const char *text, QSUns32 flags, QSInt32 unused1, QSInt32 unused2,
                              PDTextSearchCancelProc cancel, void *cancelData);

// ---- Writers.
const PDTextWriterProcs *PDGetRtfWriterProcs(void);

#ifdef __cplusplus
}
#endif

#endif
