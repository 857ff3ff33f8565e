// Document fonts: every font dictionary a page names becomes one record in
// its document's font table, with its encoding, widths and descriptor
// metrics. The table belongs to page content (pd_doc_fonts.h); this layer
// fills it through the procedures PDDocFontsRegister installs.
//
// Ownership: font records live until their table is destroyed with the
// document. Acquire/Release pairs below count uses; everything else
// borrows. Problems of a font's dictionary are warnings recorded once per
// document, and the font falls back; what raises is said beside each call.
#ifndef PD_DOCFONT_H
#define PD_DOCFONT_H

#include "fs_server.h"
#include "lym_obj.h"
#include "pd_doc_fonts.h"
#include "pd_font.h"
#include "qs_fixed.h"

// Encoding indexes: -1 the font's own, 0-4 the predefined ones, 5 and up
// the custom encodings of one table.
enum {
  PDEncodingBuiltIn = -1,
  PDEncodingMacRoman = 0,
  PDEncodingMacExpert = 1,
  PDEncodingWinAnsi = 2,
  PDEncodingStandard = 3,
  PDEncodingPDFDoc = 4,
  PDEncodingFirstCustom = 5
};
typedef QSInt16 PDEncodingIndex;

// Character-set classes.
enum { PDCharSetSymbolic = 0, PDCharSetStandard = 1, PDCharSetExpert = 2 };

// Bits of a font's flag word.
enum {
  PDFontNoGlyph13 = 0x1,
  PDFontNoGlyph10 = 0x2,
  PDFontCode32IsSpaceBit = 0x4,
  PDFontSubstituteAll = 0x8,
  PDFontNoGlyph9 = 0x20,
  PDFontNoGlyph0 = 0x40,
  PDFontProgramWriteFailed = 0x200,
  PDFontLookupOption = 0x400,
  PDFontProgramWritten = 0x800,
  PDFontNeedsGlyphBoxesBit = 0x2000,
  PDFontServerIDHeld = 0x4000,
  PDFontKnownEmbedded = 0x10000,
  PDFontKnownNotEmbedded = 0x20000,
  PDFontServerSubstitute = 0x40000
};

// One encoding: glyph names and the host and document characters of each
// code. For a composite font only the code width and class mean anything.
typedef struct PDEncodingRec {
  LymObj encoding;  // the font's Encoding entry; null for predefined records
  QSInt16 useCount;
  QSInt16 index;  // -1 free or built-in
  QSUns32 lastUse;
  QSInt16 codeClass;
  QSInt16 allMapped;
  QSInt16 cidCodeBytes;    // composite fonts without a usable CMap: bytes a code takes (2)
  QSInt16 toHost[256];     // -1: none
  QSInt16 toDoc[256];      // -1: none
  const char *names[256];  // interned; null where the encoding names no glyph
  // Composite fonts: the CMap of the Encoding, which cuts their codes and
  // selects the descendant (one use held); null otherwise.
  struct PDCodeMapRec *codeMap;
} PDEncodingRec;

// PDFontMetrics.bbox holds left, top, right, bottom in glyph units.

// Widths of a simple font in text space (1.0 is the font size).
typedef struct PDFontWidths {
  QSInt16 first;
  QSInt16 last;
  QSFixed widths[256];
} PDFontWidths;

// Widths of a CIDFont: DW over 1000, the DW2 defaults, W and W2 by CID.
typedef struct PDCIDWidthsTableRec *PDCIDWidthsTable;
typedef struct PDCIDWidths {
  QSFixed dw;
  QSFixed w1y;
  QSFixed vy;
  PDCIDWidthsTable w;
  PDCIDWidthsTable w2;
} PDCIDWidths;

struct PDFontMetricsEntry;
typedef struct PDFontMetricsProcs {
  QSInt16 (*NextCodeWidth)(struct PDFontMetricsEntry *e, const unsigned char **cursor, QSInt32 *left);
  QSFixed (*NextCodeWidthFixed)(struct PDFontMetricsEntry *e, const unsigned char **cursor, QSInt32 *left);
  void (*NextCodeDisplacement)(struct PDFontMetricsEntry *e, const unsigned char **cursor, QSInt32 *left, QSFixed *w,
                               QSFixed v[2]);
  void (*Release)(struct PDFontMetricsEntry *e);
} PDFontMetricsProcs;

typedef struct PDFontMetricsKey {
  QSAtom name;
  QSAtom subtype;
  QSInt16 encodingIndex;
} PDFontMetricsKey;

// One cached metrics record of a font table, shared by its callers.
typedef struct PDFontMetricsEntry {
  const PDFontMetricsProcs *procs;  // null while free
  QSInt32 useCount;                 // 1 while only the cache holds it
  PDFont font;
  PDEncodingRec *encoding;  // acquired while held by callers
  void *widths;             // PDFontWidths, or the composite record
  PDFontMetricsKey key;
  QSInt32 score;
} PDFontMetricsEntry;

// A text-cache slot of a font table; text showing owns what it holds.
typedef struct PDFontTextCacheEntry {
  void *data;  // null while empty
  void (*freeData)(void *data);
  QSInt32 inUse;
} PDFontTextCacheEntry;

// Receives a font program in the segments of a PFB file: each segment is
// announced by a call without data and with its byte count, then its data
// follow in pieces. A null procedure is skipped; answering 0 stops.
enum { PDSegmentText = 1, PDSegmentBinary = 2, PDSegmentEnd = 3 };
typedef struct PDFontProgramSink {
  QSUns32 size;  // not read
  QSInt16 (*begin)(void *client);
  void (*end)(QSBool success, void *client);
  QSInt16 (*segment)(QSInt32 type, const void *data, QSInt32 count, void *client);
} PDFontProgramSink;

// Option of the program writer: a compact program goes out as it is.
enum { PDFontProgramCompactAsIs = 1 };
// No embedded program is read past this many decoded bytes.
#define PDFontProgramMaxBytes (16 * 1024 * 1024)

// The substitution request handed to FSfindfont, filled from the font's
// descriptor metrics; widths in host-encoding order.
typedef struct PDFontSubstRequest {
  QSInt32 flags;
  QSInt16 count;    // 256
  QSFixed bbox[4];  // left, top, right, bottom
  QSInt32 missingWidth;
  QSInt16 missingCode;  // 32, or 0x95 for widths taken in host order
  QSInt32 stemV, stemH, capHeight, xHeight, ascent, descent, leading, maxWidth, avgWidth, italicAngle;
  QSInt32 latin;
  QSInt16 *widths;  // the request's own array
  QSInt16 widthArray[256];
} PDFontSubstRequest;

#ifdef __cplusplus
extern "C" {
#endif

// Installs the font table procedures with page content and the encoding
// procedures with the model; call before PDStartup. Withdraw undoes it.
void PDDocFontsRegister(void);
void PDDocFontsWithdraw(void);

// ---- Records and the table ----
// The index of the font of that dictionary (or, with a null dictionary, of
// the bare name), added when new. Raises 0x20030001 for a dictionary that
// cannot be a font, errors of the object layer unchanged.
QSInt16 PDDocFindFont(PDDocFontTable table, LymObj dict, const char *name);
// Null for an index the table does not hold.
PDFont PDDocFontTableGetFont(PDDocFontTable table, QSInt16 index);
// Holds the document and the font; 0x40000003 for a bad index.
PDFont PDDocAcquireFont(PDDoc doc, QSInt16 index);
void PDFontRelease(PDFont font);

// Validated accessors raise 0x40000003 unless the font belongs to an open
// document's table.
QSInt32 PDFontGetName(PDFont font, char *buffer, QSInt32 size);
QSAtom PDFontGetSubtype(PDFont font);
QSInt16 PDFontGetCharSet(PDFont font);
PDEncodingIndex PDFontGetEncodingIndex(PDFont font);
QSBool PDFontIsEmbedded(PDFont font);
QSBool PDFontHasEmbeddedProgram(PDFont font);
QSAtom PDFontGetNameAtom(PDFont font);
QSBool PDFontIsCIDFont(PDFont font);
QSUns16 PDFontGetFlags(PDFont font);
QSUns32 PDFontCode32IsSpace(PDFont font);
QSBool PDFontNeedsGlyphBoxes(PDFont font);
QSBool PDFontIsSubstituted(PDFont font);
QSBool PDFontFlag12Clear(PDFont font);
void PDFontGetTextSpaceBBox(PDFont font, QSFixedRect *box);
void PDFontSetTextSpaceBBox(PDFont font, const QSFixedRect *box);
// A Type 3 font's record of glyph procedures, added on the first request
// (null for another font). Before one is added, while more than four
// records hold glyph machines, those not in use lose theirs, oldest first.
struct PDType3Record *PDFontGetType3Record(PDFont font);
QSInt16 PDFontGetIndex(PDFont font);
PDDoc PDFontGetDoc(PDFont font);
QSInt16 PDFontGetNumDescendants(PDFont font);
PDFont PDFontGetDescendant(PDFont font, QSInt16 n);
const char *PDFontGetEncodingName(PDFont font);
QSAtom PDFontGetEncodingAtom(PDFont font);
QSAtom PDFontGetCharCollection(PDFont font);
QSInt16 PDFontIsVertical(PDFont font);
QSInt16 PDFontGetCodeClass(PDFont font);
QSBool PDFontIsSubset(PDFont font);
QSBool PDFontSetLookupOption(PDFont font, QSBool on);
QSInt32 PDFontGetTextMode(PDFont font, char *character);
void PDFontSetSubstChar(PDFont font, char character);
void PDFontSetUsedFontName(PDFont font, const char *name);
QSInt32 PDFontGetUsedFontName(PDFont font, char *buffer, QSInt32 size);
QSBool PDFontDictIsNonsymbolic(LymObj dict);
QSInt16 PDFontGetDefaultWidth(PDFont font);

// ---- Encodings ----
QSBool PDEncodingsInit(void);
void PDEncodingsShutdown(void);
QSBool PDBuildDocEncodingHostMaps(QSInt16 *docToHost, QSInt16 *hostToDoc);
PDEncodingIndex PDEncodingIndexFromObj(PDDoc doc, LymObj encoding, QSBool nonsymbolic, QSBool type0);
PDEncodingRec *PDFontFindEncodingRec(PDFont font);
PDEncodingRec *PDFontAcquireEncoding(PDFont font);
void PDFontReleaseEncoding(PDEncodingRec *rec);
const char *const *PDFontAcquireGlyphNames(PDFont font);
void PDFontReleaseGlyphNames(const char *const *names);
// A simple font shown through its built-in encoding: the 256 glyph names
// of its program's encoding (of its standard metrics when not embedded),
// kept with the font; null for other fonts and when none can be read.
// *standardSet: the font's character set is the standard Latin one.
const char *const *PDFontGetBuiltInGlyphNames(PDFont font, QSBool *standardSet);
const QSInt16 *PDFontAcquireHostMap(PDFont font);
void PDFontReleaseHostMap(const QSInt16 *map);
const char *const *PDGetPDFDocEncodingGlyphNames(void);
void PDFontRemapToHost(PDFont font, const QSInt16 *in, QSInt16 *out);
QSBool PDFontTranslateToHost(PDFont font, const unsigned char *codes, unsigned char *out, QSInt32 count);
QSBool PDFontTranslateToHostStrict(PDFont font, const unsigned char *codes, unsigned char *out, QSInt32 count);
void PDFontTranslateToDocEncoding(PDFont font, const unsigned char *codes, unsigned char *out, QSInt32 count);
void PDFontCheckUnmappedCodes(PDFont font, const unsigned char *codes, QSInt32 count);
// Each code comes with a pair whose first value is its advance; out gets
// one or two characters a code (outCapacity at most), with their pairs.
QSBool PDFontCodesToHostText(PDFont font, const unsigned char *codes, char *out, const QSFixed (*pairsIn)[2],
                             QSFixed (*pairsOut)[2], QSInt32 count, QSInt32 outCapacity, QSInt32 *outCount,
                             QSBool *unmapped);

// ---- Widths ----
// The standard metrics of the name; false when it has none.
QSBool PDLoadBase14Metrics(const char *name, PDFontMetrics *out);
QSFixed *PDFontFillBase14Widths(PDFont font, const char *name, PDFontWidths *record);
PDFontWidths *PDFontBuildWidths(PDFont font);
void PDFontFreeWidths(PDFontWidths *widths);
QSBool PDFontGetWidths(PDFont font, QSInt16 *out);
QSBool PDFontGetWidthsForKey(PDFont font, QSAtom key, QSInt16 *out);
PDCIDWidthsTable PDFontReadCIDWidths(LymObj dict, QSAtom key);
QSBool PDFontReadDW2(LymObj dict, QSFixed *w1y, QSFixed *vy);
PDCIDWidthsTable PDCIDWidthsTableNew(QSAtom key);
QSBool PDCIDWidthsMerge(LymObj dict, QSAtom key, PDCIDWidthsTable table);
void PDCIDWidthsTableDestroy(PDCIDWidthsTable table);
// W or W2 of one CIDFont dictionary merged into another's (the source's
// value of a CID wins), rewritten as a direct array; an error while reading
// leaves the destination as it was.
void PDFontMergeCIDWidths(LymObj source, LymObj destination, QSAtom key);
// The font's widths are read again at their next use.
void PDFontForgetMetrics(PDFont font);
// Values of the CID (one for W, three for W2); null when absent.
const QSFixed *PDCIDWidthsTableFind(PDCIDWidthsTable table, QSInt32 cid);
PDFontTextCacheEntry *PDFontGetMetricsEntry(PDFont font);
QSBool PDTextCacheEntryFree(PDFontTextCacheEntry *entry);

// ---- Metrics procedures ----
PDFontMetricsEntry *PDFontAcquireMetricsProcs(PDFont font);
PDFontMetricsEntry *PDFontBuildMetricsProcs(PDFont font);
QSBool QSCALL PDFontTablePurge(QSInt32 amount, void *table);
// Entries of the table's cache in list order (for reports and tests).
QSInt32 PDMetricsProcsCacheCount(PDDocFontTable table);
PDFontMetricsEntry *PDMetricsProcsCacheGet(PDDocFontTable table, QSInt32 i);

// ---- Descriptor metrics ----
PDFontCachedMetrics *PDFontAcquireMetrics(PDFont font);
void PDFontReleaseMetrics(PDFont font);
void PDFontGetMetrics(PDFont font, void *buffer, QSInt32 size);
void PDFontGetMetricsForKey(PDFont font, QSAtom key, void *buffer, QSInt32 size);
QSInt32 PDFontGetDescriptorFlags(PDFont font);
QSInt16 PDFontGetStemV(PDFont font);
QSInt16 PDFontGetItalicAngle(PDFont font);
void PDFontGetBBox(PDFont font, QSFixedRect *box);

// ---- Embedded programs ----
// Hands the font's embedded program to the sink (null: read and dropped),
// a compact Type 1 program converted to Type 1 unless the option says
// otherwise. Raises 0x40030019 for a program that cannot be written (bad
// lengths, short data, past PDFontProgramMaxBytes, refused by the sink);
// any failure but 0x400A0013 is also recorded once as 0x20030031.
void PDFontWriteEmbeddedProgram(PDFont font, QSUns32 options, const PDFontProgramSink *sink, void *client);
// The compact part: the stream's decoded program, converted or passed on.
void PDFontWriteCompactProgram(QSStream stream, QSUns32 options, const PDFontProgramSink *sink, void *client);

// ---- The font-server font of a document font ----
// The font's server font, matched on first use; -1 for Type 3 fonts.
// Raises what matching raises (no ID is held then).
FSFontID PDFontGetFontServerID(PDFont font);
void PDFontReleaseFontServerID(PDFont font);
void PDFontSetFontServerID(PDFont font, FSFontID id);
QSBool PDFontHasFontServerID(PDFont font);
// The server font for the font (the default font when nothing better is
// found; -1 only without one), with a use of its client data taken.
FSFontID PDFontMatch(PDFont font);
// Lets go of what PDFontMatch took.
void PDFontUnmatch(FSFontID id, PDFont font);
// The embedded program defined under the name in a server of the type
// mask; -1 when it cannot be (the temporary font is gone then). Raises
// only 0x400A0013.
FSFontID PDFontDefineEmbedded(PDFont font, const char *name, QSUns32 typeMask);
void PDFontFillSubstRequest(PDFont font, QSAtom key, PDFontSubstRequest *request);
// The font server's reader of a PDFontSubstRequest (FSRgstSubstRequestReader).
QSInt32 QSCALL PDFontReadSubstRequest(const void *request, FSSubstValues *out);
// Matches the font again when its server font was retired; *id the one to use.
void PDFontRefreshIfRetired(PDFont font, FSFontID *id);
// Forgets the retired server fonts (font system shut-down).
void PDFontMatcherShutdown(void);

#ifdef __cplusplus
}
#endif

#endif
