// PostScript output of a document: the job record and its options, the
// document writer, the resource collector and walk, the resource and font
// writers shared by the page writers.
//
// Ownership: the caller owns the job, its options and its ranges; the
// writer holds pages, contents and the collector only for the call and
// releases them on every path. Errors raise to the caller's frame after
// that cleanup.
#ifndef PS_PRINT_H
#define PS_PRINT_H

#include "lym_obj.h"
#include "pd_docfont.h"
#include "pd_doc.h"
#include "pd_content_elements.h"
#include "pd_page.h"
#include "qs_stream.h"

#include <stdint.h>

// Kinds of a page range.
enum { PSRangeAll = -3, PSRangeOdd = -4, PSRangeEven = -5 };

typedef struct PSPageRange {
  QSInt32 first;  // 0-based, inclusive
  QSInt32 last;
  QSInt32 kind;
} PSPageRange;

// Font placement: 0 in the document setup, 1 in each page's setup, 2 never.
typedef struct PSPrintOptions {
  PSPageRange *ranges;
  QSInt32 rangeCount;
  QSUns16 shrinkToFit;
  QSUns16 annotations;
  QSUns16 emitStructure;
  QSInt32 psLevel;
  QSUns16 eps;
  QSUns16 standardFonts;
  QSUns16 embeddedFonts;
  QSUns16 type1Fonts;
  QSUns16 type3Fonts;
  QSUns16 trueTypeFonts;
  QSUns16 cidFonts;
  QSUns16 procsetPlacement;
  QSInt16 resourcePlacement;
  QSUns16 pageSave;
  QSUns16 groupFonts;
  QSUns16 pageSize;
  QSUns16 dscComments;
  QSUns16 pdfVars;
  QSUns16 separations;
  QSUns16 binaryOK;
  QSUns16 noLZW;
  float scalePercent;
  QSUns16 externalData;
  QSUns16 halftones;
  QSUns16 pageSetupOption;
  QSUns16 fontNames;
} PSPrintOptions;

typedef struct PSPrintJob PSPrintJob;
typedef struct PSWriterState PSWriterState;

struct PSPrintJob {
  PDDoc document;
  PSPrintOptions *options;
  QSBool (*beginJob)(PSPageRange *ranges, QSInt32 count, QSStream stream, PSPrintJob *job);
  void (*setupDone)(QSStream stream, PSPrintJob *job);
  void (*pageStatus)(PDPage page, PSPrintJob *job);
  QSBool (*beginPage)(QSStream stream, PDPage page, PSPrintJob *job);
  void (*endPage)(QSStream stream, PDPage page, QSBool isLast, PSPrintJob *job);
  void (*endJob)(QSStream stream, PSPrintJob *job);
  QSInt16 (*encodingFontTest)(PDFont font, PSPrintJob *job);
  QSBool (*pollCancel)(PSPrintJob *job);
  QSInt32 (*write)(const void *bytes, QSInt32 count, PSPrintJob *job);
  QSInt32 (*prologWrite)(const void *bytes, QSInt32 count, PSPrintJob *job);
  void (*sendProcSet)(QSStream stream, QSInt32 number, PSPrintJob *job);
  QSBool (*fontSupplied)(PDFont font, PSPrintJob *job);
  QSBool (*downloadFont)(QSStream stream, PDFont font, PSPrintJob *job);
  QSStream outStream;
  // Told of each page element left out because it cannot be written (an
  // image, a shading, an operator); the page is written without it. May be
  // null.
  void (*warning)(QSErrorCode code, const char *what, PSPrintJob *job);
};

// The collector of the resources the printed pages use.
typedef struct PSResCollectorRec *PSResCollector;
typedef struct PSResourceEntry PSResourceEntry;
// Walk procedures answer false to stop the walk.
typedef QSBool (*PSEntryProc)(PSResourceEntry *entry, void *clientData);

// Flags of procedure sets in use, in the state's procSets.
enum { PSProcPDF, PSProcText, PSProcImages, PSProcMono, PSProcColour, PSProcIndexed, PSProcCount };

struct PSWriterState {
  PSPrintJob *job;
  QSStream stream;
  QSStream prologStream;
  QSUns16 procSets[PSProcCount];
  QSInt32 pageOrdinal;
  void *colourTable;  // custom colours by colorant atom (private)
  void *fontTable;    // supplied flags by font (private)
  QSInt32 rgbColours, cmykColours;
  QSInt32 suppliedFonts, neededFonts;
  QSBool notAllEmitted;
  PDPage page;  // the page held for a content (document setup), or the page being written
  QSInt32 contentPage;
  QSUns16 pageLevel;
  QSInt16 fontGroup;
  PSResCollector collector;
};

#ifdef __cplusplus
extern "C" {
#endif

// ---- Options and the document writer ----
void PSPrintOptionsInit(PSPrintOptions *options);
// Writes the document; 0 without writing when no range remains. Raises
// 0x40000003 when structure is asked for without write, sendProcSet or
// downloadFont.
QSInt32 PSWriteDocument(PSPrintJob *job);
void PSWriteProcSets(PSWriterState *state);
// The page ranges that remain, normalised against a document of pageCount
// pages (eps keeps the first page of the first range only).
QSInt32 PSNormaliseRanges(const PSPageRange *ranges, QSInt32 count, QSInt32 pageCount, QSBool eps, PSPageRange *out);

// ---- Procedure sets ----
// The text of procedure set n (1 to 13, 101, 102); null for another number.
// 101 and 102 are built from the predefined encodings.
const char *PSGetProcSetText(QSInt32 number);
// A sendProcSet that writes PSGetProcSetText; 0x40000007 for a missing one.
void PSSendBuiltInProcSet(QSStream stream, QSInt32 number, PSPrintJob *job);

// ---- Resource collector ----
PSResCollector PSCollectorNew(PDPage page);
PSResCollector PSCollectorAddPage(PSResCollector collector, PDPage page);
PSResCollector PSCollectorAddAnnots(PSResCollector collector, PDPage page);
void PSCollectorDestroy(PSResCollector collector);
// kind QSAtomNull offers every entry.
QSBool PSCollectorEnum(PSResCollector collector, QSAtom kind, PSEntryProc proc, void *clientData);
QSBool PSCollectorWalkDocument(PSResCollector collector, PSEntryProc proc, void *clientData);
QSBool PSCollectorWalkEntry(PSResourceEntry *entry, PSEntryProc proc, void *clientData);
QSBool PSCollectorWalkPage(PSResCollector collector, QSInt32 pageNumber, PSEntryProc proc, void *clientData);
PSResourceEntry *PSCollectorFindEntry(PSResCollector collector, LymObj object);
LymObj PSEntryGetObject(const PSResourceEntry *entry);
QSInt32 PSEntryGetKind(const PSResourceEntry *entry);  // -1 for null
// Sizes are 64-bit and saturate; a resource reaching itself counts once.
uint64_t PSEntryGetTotalSize(const PSResourceEntry *entry);
uint64_t PSEntryComputeTotal(PSResourceEntry *entry);
QSInt32 PSEntryGetFirstPage(const PSResourceEntry *entry);
QSInt16 PSEntryGetSinglePage(const PSResourceEntry *entry);
// Form sizes above this are written in place, not defined.
#define PSFormDefineLimit 4000

// Walk procedures of the document writer (client data: PSWriterState).
QSBool PSSurveyResourceEntry(PSResourceEntry *entry, void *state);
QSBool PSWriteResourceEntry(PSResourceEntry *entry, void *state);
QSBool PSWritePageFontEntry(PSResourceEntry *entry, void *state);

// ---- Resource references and definitions ----
typedef struct PSResContext {
  QSStream stream;
  void *machine;
  PDFont font;
  QSFixed fontSize;
  PSPrintOptions *options;
  PSResCollector collector;
} PSResContext;

void PSWriteResourceRef(LymObj object, QSAtom category, PSResContext *context);
void PSDefineResource(LymObj object, QSAtom category, PDDoc document, QSStream stream, PSPrintOptions *options,
                      void *machine, PSResCollector collector);
void PSWriteDictEntry(LymObj dict, QSAtom key, PSResContext *context);
void PSOpenDict(QSInt32 count, PSResContext *context);
void PSWriteDataSection(LymObj stream, const char *readOperator, PSResContext *context);

// ---- Fonts and encodings ----
PDFont PSFindResourceFont(PDDoc document, LymObj fontDict);
// The placement of a font under the options (0, 1 or 2).
QSInt16 PSFontPlacement(PDFont font, const PSPrintOptions *options);
void PSWriteFontResource(PSResourceEntry *entry, PSWriterState *state);
void PSWriteFontEncoding(PSResourceEntry *entry, PSWriterState *state);
void PSWriteCompositeEncoding(QSStream stream, PDFont font, const char *refName, const char *composedName,
                              const char *cmapName);
void PSWriteEncodingDelta(QSStream stream, PDFont font, PSPrintJob *job);
QSBool PSDownloadEmbeddedType1(QSStream stream, PDFont font, PSPrintJob *job);
QSBool PSIsEmbeddedType1(PDFont font, PSPrintJob *job);
// An embedded TrueType program as a Type 42 font (level 2 and up), under
// the name the font's encoding refers to; the TrueType descendants of a
// composite font as CIDFonts over Type 42 under their base names. Level 1
// gets the programs' outlines in Type 3 fonts.
QSBool PSDownloadEmbeddedTrueType(QSStream stream, PDFont font, PSPrintJob *job);
QSBool PSIsEmbeddedTrueType(PDFont font, PSPrintJob *job);
// Either of the two above: the downloadFont and fontSupplied of a job that
// sends every embedded program it can.
QSBool PSDownloadEmbeddedFont(QSStream stream, PDFont font, PSPrintJob *job);
QSBool PSIsEmbeddedFont(PDFont font, PSPrintJob *job);
// Writes one part of a font program: kind 1 as it is, kind 2 as it is
// with binaryOK, else as lower-case hexadecimal in lines of 64 digits each
// ended by CR. Always true.
QSBool PSWriteFontProgramChunk(const void *bytes, QSInt32 kind, QSInt32 count, QSStream stream, QSBool binaryOK);

// ---- Host download records and printer fonts ----
// The procedures the host gives the font servers' download emitters: asks
// whether a font must be sent (kind 1, a re-encoded copy, never; a name
// already sent this job, no), notes a font as sent, and writes PostScript
// into outArg, the QSStream being written (1, or 0 when the write fails;
// nothing is raised into the server).
QSInt32 QSCALL PSHostNeedsFont(const char *name, QSInt32 flag, void *outArg, QSInt32 *outValue);
QSInt32 QSCALL PSHostMarkSent(const char *name);
void QSCALL PSHostDownloaded(const char *name, void *outArg);
QSInt32 QSCALL PSHostWrite(const char *text, QSInt32 length, void *outArg);

// Printer escapes of raw PostScript.
enum { PSEscapeQuerySupport = 8, PSEscapePassThrough = 19, PSEscapeSpecialPassThrough = 4568 };
// Sends one escape: (device, number, input bytes, input) -> the driver's answer.
typedef QSInt32 (*PSEscapeProc)(void *dc, QSInt32 number, QSInt32 count, const void *input);
// Writes the bytes through pass-through escapes in blocks whose 16-bit
// count holds the header: the special escape (a 32-bit 0, the 16-bit
// length, the data) when the driver has it and cid is false, else the
// plain one (the 16-bit length, the data). 1, or 0 when an escape fails.
QSInt32 PSPassThroughWrite(const void *data, QSInt32 length, PSEscapeProc escape, void *dc, QSBool cid);

// The printer's fonts, reached through procedures (the printer DC on
// Windows, a recording stand-in in tests).
enum { PSEscapeGetFaceName = 513, PSEscapeDownloadFace = 514, PSEscapePageFonts = 4565 };
// One face of the printer's device context as its enumeration gives it.
typedef struct PSPrinterFace {
  char faceName[32];
  QSInt32 weight;
  QSBool italic;
  QSBool trueType;      // a TrueType face
  QSBool device;        // a device font
  uint8_t logFont[64];  // the platform's own record of the face, kept for selecting it
} PSPrinterFace;
typedef void (*PSPrinterFaceProc)(const PSPrinterFace *face, void *client);
typedef struct PSPrinterFontProcs {
  // Hands each face of the printer's device font families to proc.
  void (*enumFaces)(PSPrinterFaceProc proc, void *client, void *data);
  // Creates the face at height -128 and selects it: a token for deselect,
  // or null when it cannot.
  void *(*selectFace)(const PSPrinterFace *face, void *data);
  void (*deselectFace)(void *token, void *data);
  // ExtEscape (ext) or Escape on the printer; the driver's answer.
  QSInt32 (*escape)(QSInt32 number, QSInt32 inCount, const void *in, QSInt32 outCount, void *out, QSBool ext,
                    void *data);
  void *data;
} PSPrinterFontProcs;
// The printer font name of a face: the face name without spaces, then for
// italic faces the separator and "Italic" (weight up to 500) or
// "BoldItalic", for upright faces above 500 the separator and "Bold"; the
// separator is "," for TrueType faces, "-" for others. At most 63 bytes.
void PSPrinterFontName(const PSPrinterFace *face, char out[64]);

// The job's fonts: the printer's own device fonts (by printer font name),
// those found resident, and those sent. Start installs the host download
// procedures and lists the printer's fonts (none without procedures); 1, or
// 0 with nothing kept when it failed.
QSInt32 PSFontsStart(const PSPrinterFontProcs *printer);
void PSFontsForgetSent(void);
QSInt32 PSFontsEnd(void);
// The font is one the printer holds under its own name (listed as resident).
QSBool PSFontsIsResident(PDFont font);
// The font's name is one of the printer's device fonts.
QSBool PSFontsIsPrinterFont(PDFont font);
// 1 when the driver downloaded the font's TrueType face under an "MSTT"
// name (that name becomes the font's used name); a face the printer holds
// under the font's name is listed resident.
QSBool PSFontsCheckPrinterFace(PDFont font);
// Makes the font available to the printer: resident, already sent,
// downloaded by the driver (a printer face), a Type 3 font (defined by the
// document writer), or sent now through its font server's download
// procedure into the stream. 1 when handled.
QSInt16 PSFontsPrepare(PDFont font, QSAtom kind, QSStream stream);
// Announces each string of the text element to the driver (escape 4565:
// a 32-bit 0, the 16-bit length, the bytes) with the font's face selected,
// and lets it download the face's glyphs. 1.
QSInt32 PSFontsAnnounceText(PDFont font, PDContentElement textElement);
// How the font's encoding goes out: 0 by its encoding, 1 the program's
// own, 2 through the host's code map (the font layer's download kind).
QSInt16 PSFontsDownloadKind(PDFont font);
// The print scale factor (1, or a power of two from the printer's
// scaling factor); 1 until set.
void PSFontsSetScale(QSInt32 factor);
QSInt32 PSFontsGetScale(void);
// The fontSupplied and downloadFont of a job that also sends the programs
// of the font servers: embedded programs as PSIsEmbeddedFont and
// PSDownloadEmbeddedFont; a font the printer holds is needed, not sent.
QSBool PSIsHostFont(PDFont font, PSPrintJob *job);
QSBool PSDownloadHostFont(QSStream stream, PDFont font, PSPrintJob *job);

// ---- Page contents ----
// Writes the page's body with the procedure-set operators: the clip to the
// crop box (not for eps), the contents, then the normal appearances of the
// annotations to print (with the annotations option).
void PSWritePageContents(PDPage page, QSStream stream, PSPrintOptions *options, PSResCollector collector);
// The transform that puts the page on paper of the size given (points) for
// pass-through printing: the page's rotation, a quarter turn when the page
// fits better turned, centring, and the shrink-to-fit call.
void PSWritePageSetup(PDPage page, QSInt32 paperHeight, QSInt32 paperWidth, QSStream stream, QSBool shrink,
                      QSBool centre);
// The OPI 1.3 comments of an OPI dictionary's "1.3" value, ending with the
// opening of the object.
void PSWriteOPIComments(LymObj opi, PSResContext *context);

// ---- Colour spaces, functions, graphics states and halftones ----
// Raise 0x20070037 for a colour space the cache cannot decode and
// 0x2007003C for a function; a halftone that level 1 cannot express
// raises 0x20040023.
void PSWriteColorSpace(LymObj space, PSResContext *context);
// role: SpotFunction, TransferFunction, TintTransform, BG or UCR.
void PSDefineFunction(QSAtom role, LymObj function, PSResContext *context);
void PSWriteExtGState(LymObj gstate, PSResContext *context);
void PSWriteHalftone(LymObj halftone, PSResContext *context);
// The text of a number: an integer without a fraction, else six decimals.
void PSFormatNumber(double value, char *buffer);
// Maps the number on the operand stack from [x0, x1] to [y0, y1], clamped.
void PSWriteInterpolation(QSStream stream, double x0, double x1, double y0, double y1);

#ifdef __cplusplus
}
#endif

#endif
