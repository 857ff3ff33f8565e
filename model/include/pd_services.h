// What the model asks of the layers above it, as procedure records those
// layers register.
//
// Who registers what: page content registers PDContentProcs, document fonts
// register PDFontProcs, each at its own start-up, before PDStartup. The
// model never links them; while a record (or one of its slots) is missing
// the model uses a safe answer of its own, given beside each slot below.
//
// A record begins with its size in bytes (sizeof the record as the caller
// was built); slots past that size, and null slots, take the safe answer.
// The model keeps the pointer, not a copy: the record must stay valid and
// unchanged until it is replaced or withdrawn (register null).
#ifndef PD_SERVICES_H
#define PD_SERVICES_H

#include "pd_font.h"
#include "pd_model.h"
#include "qs_hft.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PDContentProcs {
  QSUns32 size;
  // Model start-up and shutdown. Safe answer: nothing.
  void (*startup)(void);
  void (*shutdown)(void);
  // The value given to PDSetContentClientValue. Safe answer: nothing.
  void (*setClient)(void *value);
  // Purge procedures the model registers at priorities 150 and 140 while it
  // is up. Safe answer: nothing freed (false).
  QSBool(QSCALL *purgeParsedContents)(QSInt32 bytesWanted, void *clientData);
  QSBool(QSCALL *purgeType3GlyphProcs)(QSInt32 bytesWanted, void *clientData);
  // A document's font table, made at document creation and destroyed at
  // teardown; creation may raise. Safe answer: none, and nothing to destroy.
  void *(*docFontTableCreate)(PDDoc doc);
  void (*docFontTableDestroy)(void *fontTable);
  // The document's cached word finder. Safe answer: none.
  void *(*wordFinderCreate)(PDDoc doc, QSInt32 a, QSInt32 b, QSInt32 c, QSInt32 d, QSInt32 flags, QSInt32 e);
  void (*wordFinderDestroy)(void *wordFinder);
  // Releases the document's page records' parsed contents. Safe answer:
  // nothing.
  void (*docReleaseAllPages)(PDDoc doc);
  // Purges the document's decoded-stream cache (clearing in-use marks
  // first when asked). Safe answer: nothing.
  void (*docFlushDecodedStreams)(PDDoc doc, QSBool clearInUse);
  // The colour calibration record. Safe answer: the model keeps the record
  // itself (refusing none) and there are no devices to update (true).
  QSBool (*calibSetRecord)(const PDColorCalibration *calibration);
  void (*calibGetRecord)(PDColorCalibration *calibration);
  QSBool (*calibUpdateAllDevices)(void);
  // Frees the text breakers' tables kept in the model's global record.
  // Safe answer: nothing.
  void (*charTypeTablesDestroy)(void *tables);
  // Big-endian UTF-16 units to host text and back; size 0 answers the length
  // needed; neither writes more than size bytes. Safe answer: the model's
  // own conversion through the host code page.
  QSInt32 (*unicodeToHostText)(QSUns32 codePage, const unsigned char *units, QSInt32 lengthBytes, char *dst,
                               QSInt32 size);
  QSInt32 (*hostTextToUnicode)(QSUns32 codePage, const char *src, QSInt32 n, unsigned char *dst, QSInt32 size);
  // Puts page content's procedures into their slots of the "PDModel" table
  // being built. Safe answer: nothing (the slots stay empty).
  void (*fillModelTable)(HFT table);
  // A page record gives up its parsed content (before it is reused, freed
  // or renumbered). Safe answer: nothing is cached, nothing to release.
  void (*pageReleaseContent)(struct PDPageRec *page);
  // A page's Contents or Resources changed. Safe answer: nothing.
  void (*pageRefreshContent)(struct PDPageRec *page);
  // Records a page's content once so that its marks box becomes known;
  // may raise. Safe answer: nothing (the crop box stands for the marks).
  void (*pageScanContents)(struct PDPageRec *page);
  // Drops the parsed contents of the document's pages that nobody else
  // holds (before a full save). Safe answer: nothing.
  void (*docPurgePageContents)(PDDoc doc);
  // The document's loaded fonts in table order, empty slots left out,
  // until proc answers false (text null); may raise. Safe answer: no fonts.
  void (*docEnumLoadedFonts)(PDDoc doc, PDFontEnumProc proc, void *clientData);
  // Every font the page uses once, Type 3 fonts never, until proc answers
  // false; may raise. Safe answer: no fonts.
  void (*pageEnumFonts)(struct PDPageRec *page, PDFontEnumProc proc, void *clientData);
  // A loaded font's enumerated mark. Safe answer: never marked, nothing
  // kept.
  QSBool (*fontGetEnumerated)(PDFont font);
  void (*fontSetEnumerated)(PDFont font, QSBool on);
  // Draws the page's contents, and with drawFlags its annotations'
  // appearances, into a port (a GPort) whose matrix maps the page's user
  // space onto the device, without a glyph renderer; cancel (may be null)
  // is asked on the way. Answers true when cancel stopped it; may raise.
  // Safe answer: nothing drawn, not cancelled.
  QSBool (*pageDrawToPort)(struct PDPageRec *page, void *port, QSFixed scale, QSUns32 drawFlags,
                           QSBool(QSCALL *cancel)(void *clientData), void *cancelData);
  // Gives the display calibration to a device (a DevRecord) of a gray or
  // RGB format. Safe answer: nothing given (false).
  QSBool (*calibApplyToDevice)(void *device);
  // Pages first..last of the document were inserted (kind 0), deleted (1)
  // or changed (other PDPageChange kinds): the cached word finder's list
  // follows its page or is dropped. Safe answer: nothing.
  void (*wordFinderNotePageChange)(PDDoc doc, QSInt32 kind, QSInt32 first, QSInt32 last, QSErrorCode error);
} PDContentProcs;

typedef struct PDFontProcs {
  QSUns32 size;
  // Fills the two 256-entry tables (-1: no counterpart); false fails model
  // start-up. Safe answer: printable ASCII and the Latin-1 range that the
  // document encoding shares with the host's single-byte code page.
  QSBool (*docEncodingTablesInit)(QSInt16 *docToHost, QSInt16 *hostToDoc);
  // The predefined encodings kept in the model's global record; false fails
  // model start-up. Safe answer: none loaded (true), nothing to free.
  QSBool (*stdEncodingsInit)(PDModelGlobals *globals);
  void (*stdEncodingsFree)(PDModelGlobals *globals);
  // The binding to the font server, at model start-up and shutdown. Safe
  // answer: nothing.
  void (*fontServerBindStartup)(void);
  void (*fontServerBindShutdown)(void);
  // Merges the CID widths under W or W2 of one CIDFont dictionary into
  // another's: the source's width of a CID wins; an error leaves the
  // destination's entry as it was. Safe answer: nothing merged.
  void (*mergeCIDWidths)(LymObj source, LymObj destination, QSAtom key);
  // The font's widths are read again at their next use. Safe answer:
  // nothing (no widths are cached).
  void (*fontForgetMetrics)(PDFont font);
  // Whether a font dictionary is non-symbolic (the linearized save does not
  // count what lies under such a font's descriptor as needed with it); may
  // not raise. Safe answer: no font is (false).
  QSBool (*fontDictIsNonsymbolic)(LymObj fontDict);
  // Puts the document fonts' procedures into their slots of the "PDModel"
  // table being built. Safe answer: nothing (the slots stay empty).
  void (*fillModelTable)(HFT table);
} PDFontProcs;

// Each answers the record registered before (none at first). Null withdraws
// the record; a record whose size does not cover its size field is taken as
// null.
const PDContentProcs *PDSetContentProcs(const PDContentProcs *procs);
const PDFontProcs *PDSetFontProcs(const PDFontProcs *procs);

// For the builder of the "PDModel" table: fills the slots that the
// registered layers publish.
void PDModelFillNeighbourSlots(HFT table);

#ifdef __cplusplus
}
#endif

#endif
