// The print job's portable parts: how a page sits on the paper, whether it
// is drawn as raster and in which bands, the page range and spool name, the
// GDI page loop and the PostScript pass-through senders over a printer
// reached through procedures (the Windows printer DC, or a recording
// stand-in in tests), and the printer-file feature probes.
//
// Nothing here raises unless its comment says so.
#ifndef PRINT_JOB_H
#define PRINT_JOB_H

#include "qs_fixed.h"
#include "qs_types.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Records of a print request ----
// The printer of a print request (480 bytes on 32-bit Windows); crosses
// the plug-in boundary beside QVDocPrintParams.
typedef struct QVPrinterSpec {
  QSUns32 size;
  char driverName[64];
  char deviceName[64];  // empty: the default printer (picture output)
  char portName[64];
  QSUns16 pictureEnabled;
  char picturePath[274];  // the enhanced metafile's file
  QSInt32 pictureDepth;   // below 2: one bit a pixel, else eight
  QSInt32 reserved;
} QVPrinterSpec;

// The print-job record of one run.
typedef struct PrintJob {
  void *port;  // the printer DC's port (GPort); none for pass-through
  QSInt32 passThrough;
  QSInt32 shrinkToFit;
  QSInt32 psLevel;
  QSInt32 binaryOK;
  QSInt32 halftones;
  void *cancelDialog;
  QSInt32 fontWarningShown;
  QSFixed scale;  // dmScale / 100
  QSInt32 lowQuality;
  QSInt32 forceRaster;
  QSInt32 rasterBits;
  QSInt32 rasterXRes, rasterYRes;
  QSInt32 printQuality;
  QSInt32 silent;
  QSInt32 showCancelDialog;
  const char *outputPath;
  QSInt32 annotFlag;
} PrintJob;

// The settings "NewPrinting" and "PrintRasterMode": read once through the
// reader (the program's settings file, section "OrvaneViewer") the first
// time they are asked for; 0 without a reader. Set replaces them.
typedef QSInt32 (*PrintSettingReader)(const char *key, QSInt32 defaultValue, void *data);
void PrintSetSettingReader(PrintSettingReader reader, void *data);
void PrintSetRasterSettings(QSInt32 newPrinting, QSInt32 rasterMode);
void PrintGetRasterSettings(QSInt32 *newPrinting, QSInt32 *rasterMode);
// The drawing flags of a printed page: annotation appearances with the
// print flag, bit 0 added for picture output.
QSUns32 PrintDrawFlags(const PrintJob *job);

// ---- Printer facts ----
// What layout and raster arithmetic read of a printer (GetDeviceCaps).
typedef struct PrintDeviceCaps {
  QSInt32 horzRes, vertRes;  // printable area in device units
  QSInt32 logPixelsX, logPixelsY;
  QSInt32 scalingFactorX, scalingFactorY;
  QSInt32 physicalWidth, physicalHeight;
  QSInt32 bitsPixel, planes, numColors;
} PrintDeviceCaps;

// LOGPIXELS x 65536 / 72, shifted right by a positive scaling factor.
void PrintDeviceScaleFromCaps(const PrintDeviceCaps *caps, QSFixed *x, QSFixed *y);

// ---- Page layout ----
typedef struct PrintPageLayout {
  QSFixed scaleX, scaleY;  // device units per point, after shrinking
  QSFixedRect cropBox;
  QSFixed pageWidth, pageHeight;  // points, then device units
  QSFixed paperWidth, paperHeight;
  QSInt32 paperRect[4];  // left, top, right, bottom
  QSInt32 pageRect[4];   // left, top, right, bottom
  QSFixedRect visibleArea;
  QSInt32 shrinkToFit;
  QSInt32 rotate;
  QSFixedMatrix matrix;   // page space to device space
  QSFixedMatrix inverse;  // device space to page space
  QSFixedRect pageRectFixed;
  QSInt32 lowQuality;
} PrintPageLayout;

// Places a page of the crop box and size (whole points as 16.16) whose
// default matrix flipped so that y grows downwards is `flipped`: turned a
// quarter when the orientations differ and it does not fit with an inch to
// spare (or the quality is low), shrunk (or, low quality, fitted) and
// centred on the paper.
void PrintLayoutCompute(const QSFixedRect *cropBox, QSFixed pageWidth, QSFixed pageHeight, const QSFixedMatrix *flipped,
                        const PrintDeviceCaps *caps, QSBool shrinkToFit, QSBool lowQuality, PrintPageLayout *layout);
// The enclosing device rectangle of the fixed rectangle through the matrix
// (left and top down, right and bottom up).
void PrintPageRectToDevRect(const QSFixedMatrix *matrix, const QSFixedRect *rect, QSInt32 out[4]);

// ---- Raster decision and bands ----
typedef struct PrintContentStats {
  QSInt32 visibleText;
  QSInt32 complexElements;
  QSInt32 images;
  int64_t imageArea;  // whole square points
} PrintContentStats;

// Counts the page's contents for the decision; false when counting failed.
typedef QSBool (*PrintStatsProc)(PrintContentStats *stats, void *clientData);

typedef struct PrintRasterChoice {
  QSBool raster;
  QSInt32 bits;  // 1 or 8
  QSInt32 xRes, yRes;
} PrintRasterChoice;

// newPrinting is the setting's value (0 direct, 1 complex pages as raster,
// other: every page); forced asks for raster whatever it says. The job's
// bits and resolutions are used when non-zero. cropArea is the crop box in
// whole square points. stats runs only when the answer depends on it.
void PrintDecideRaster(QSInt32 newPrinting, QSBool forced, QSInt32 rasterBits, QSInt32 rasterXRes, QSInt32 rasterYRes,
                       const PrintDeviceCaps *caps, int64_t cropArea, PrintStatsProc stats, void *clientData,
                       PrintRasterChoice *out);

typedef struct PrintBandPlan {
  QSInt32 width;       // pixels per row
  QSInt32 rows;        // end of the raster (exclusive), from the top of the paper
  QSInt32 inches;      // whole inches covering rows
  QSInt32 firstRow;    // rows firstRow to rows are drawn
  QSInt32 bandInches;  // first try; the drawer lowers it when a band cannot be had
  QSInt32 yRes;
} PrintBandPlan;

// The raster of a page: the paper's full height and printable width (both
// scaled to the render resolution when the job set one), limited to the
// page rectangle, in bands as many inches high as the available memory
// holds (at least one). False when the raster cannot be addressed (a side
// beyond 32767 pixels or a resolution of 0).
QSBool PrintPlanBands(const PrintDeviceCaps *caps, QSInt32 rasterXRes, QSInt32 rasterYRes, QSInt32 yRes,
                      const QSInt32 pageRect[4], uint64_t availableMemory, PrintBandPlan *plan);
// The number of bands of bandInches each and the rows of band i.
QSInt32 PrintBandCount(const PrintBandPlan *plan, QSInt32 bandInches);
void PrintBandRows(const PrintBandPlan *plan, QSInt32 bandInches, QSInt32 band, QSInt32 *top, QSInt32 *bottom);

// ---- Range and spool name ----
typedef struct PrintRange {
  QSInt32 from, to;  // 1-based, clamped
  QSInt32 step;      // 1, or -1 for a reversed range
  QSInt32 end;       // one step past to
} PrintRange;
void PrintComputeRange(QSInt32 from, QSInt32 to, QSInt32 minPage, QSInt32 maxPage, PrintRange *range);
// From a print record's firstPage and lastPage (0-based; -1 first: all).
void PrintRecordRange(QSInt32 firstPage, QSInt32 lastPage, QSInt32 pageCount, QSInt32 *from, QSInt32 *to);
// The spool job's name: the title cut to 31 characters when longer.
void PrintDocName(const char *title, char out[32]);

// ---- The printer ----
// A printer reached through procedures; results are those of the GDI calls
// of the same names (StartDoc above 0 on success, EndPage below 0 on
// failure). querySupport asks QUERYESCSUPPORT (ext: through ExtEscape).
typedef struct PrintDevice {
  QSInt32 (*startDoc)(const char *docName, const char *output, void *data);
  QSInt32 (*startPage)(void *data);
  QSInt32 (*endPage)(void *data);
  QSInt32 (*endDoc)(void *data);
  QSInt32 (*abortDoc)(void *data);
  QSInt32 (*querySupport)(QSInt32 escape, QSBool ext, void *data);
  QSInt32 (*escape)(QSInt32 escape, QSInt32 inCount, const void *in, QSInt32 outCount, void *out, QSBool ext,
                    void *data);
  QSUns32 (*lastError)(void *data);
  void *data;
} PrintDevice;

enum {
  PrintEscQuerySupport = 8,
  PrintEscSetCopyCount = 17,
  PrintEscPassThrough = 19,
  PrintEscEPSPrinting = 33,
  PrintEscDownloadHeader = 4111,
  PrintEscPostScriptPassThrough = 4115,
  PrintEscPageFonts = 4565,
  PrintEscHeader = 4567,
  PrintEscSpecialPassThrough = 4568
};
#define PrintErrorCancelled 63u

// What the page loop does with each page; draw raises on a page error.
typedef struct PrintPageProcs {
  QSBool (*dataMissing)(void *data);  // the file's data will not come
  void (*pageStatus)(QSInt32 page, void *data);
  void (*beforePage)(QSInt32 page, void *data);  // 0-based
  void (*draw)(QSInt32 page, void *data);        // 0-based
  void (*reportError)(QSInt32 error, void *data);
  void (*afterPage)(QSInt32 page, QSInt32 error, void *data);
  QSBool (*aborted)(void *data);  // the cancel dialog or the interrupt test
  void *data;
} PrintPageProcs;

// How a GDI page loop ended.
enum { PrintLoopDone = 0, PrintLoopCancelled = 1, PrintLoopPageError = 2, PrintLoopEndPageFailed = 3 };

// Pages from range.from to range.end by range.step (1-based), each between
// StartPage and EndPage. Returns how the loop ended; the caller ends the
// document with PrintFinishDoc.
QSInt32 PrintPageLoop(const PrintDevice *device, const PrintRange *range, const PrintPageProcs *procs);
// EndDoc after a loop that finished or was cancelled between pages;
// AbortDoc after a page error or a failed EndPage, so that no half job is
// left spooling.
void PrintFinishDoc(const PrintDevice *device, QSInt32 loopResult);

// One GDI printing run of a document (a PDDoc): StartDoc with the spool
// name and output file; then, with the page drawing's text threshold at 0
// and large images on (both restored after), PDDocBeforePrint with the
// range's 0-based first and last page, the page loop with
// PDDocBeforePrintPage and PDDocAfterPrintPage around each page,
// PDDocAfterPrint, and EndDoc or AbortDoc as PrintFinishDoc says. Answers
// the loop's result, or -1 when StartDoc failed (nothing else was done).
QSInt32 PrintRunDocument(const PrintDevice *device, void *doc, const char *docName, const char *output,
                         const PrintRange *range, QSInt32 binaryOK, const PrintPageProcs *procs);
// Whether a page of from..to (1-based, either order) uses a composite
// (Type0) font; pages that cannot be read count as none.
QSBool PrintDocHasCompositeFonts(void *doc, QSInt32 from, QSInt32 to);
// A printer the program does not print to: its name equals one of the
// two refused names (empty names refuse nothing).
QSBool PrintPrinterRefused(const char *printer, const char *refused1, const char *refused2);
// The checks of a printer chosen in the print dialog: 18254 for a refused
// printer; 18264 when its print quality is above 1200 dpi, pass-through is
// turned off and a page of from..to uses a composite font; else 0.
QSInt32 PrintCheckChoice(const char *printer, const char *refused1, const char *refused2, QSInt32 printQuality,
                         QSBool passThroughOff, void *doc, QSInt32 from, QSInt32 to);

// ---- PostScript pass-through ----
// Sends the bytes with PASSTHROUGH, each escape a 16-bit count and at most
// 32765 bytes. 1, or 0 when an escape fails.
QSInt32 PrintSendPassThrough(const PrintDevice *device, const void *bytes, size_t count);
// Sends a header buffer with escape 4567 in pieces each led by its own
// 16-bit length (at most 32765 bytes each), so that a header over 64 KB is
// never cut short by the length field. 1, or 0 when an escape fails.
QSInt32 PrintSendHeader(const PrintDevice *device, const void *bytes, size_t count);
// The text that asks the printer for copies (none for 1 or fewer).
size_t PrintCopiesText(QSInt32 copies, char *out, size_t size);

// The page-framing sets and the header decision.
enum { PrintFramingA = 0, PrintFramingB = 1, PrintFramingC = 2 };
typedef struct PrintFramingState {
  const PrintDevice *device;
  QSInt32 set;
  QSBool headerFlag;    // set B buffers the driver header
  QSBool cancelled;     // the job was cancelled
  QSInt32 lastOfFirst;  // 0-based last page of the first range
  QSBool pageFonts;     // set C: the driver takes page fonts (4565)
  void (*resetPageGlyphs)(void *data);
  void (*downloadPageFonts)(QSInt32 page, void *data);
  void *data;
} PrintFramingState;
// Which set serves the printer: C with escape 4568, B with 4567, else A.
QSInt32 PrintChooseFramingSet(const PrintDevice *device);
// Set B buffers the header unless the driver's file shows the performance
// feature without watermarks and page layout (each probe only after the
// one before it could run).
QSBool PrintHeaderFlag(QSBool perfRan, QSInt32 perf, QSBool marksRan, QSInt32 marks, QSBool nupRan, QSInt32 nup);
QSBool PrintFramingBeginJob(PrintFramingState *state);
void PrintFramingBeginPage(PrintFramingState *state, QSInt32 page);
void PrintFramingEndPage(PrintFramingState *state, QSInt32 page);
void PrintFramingEndJob(PrintFramingState *state);

// The pass-through job: the document's PostScript sent to the driver in
// escapes, framed by the set chosen for the printer.
struct PDDocRec;
typedef struct PrintPassThroughParams {
  struct PDDocRec *document;
  const PrintDevice *device;
  const char *docName;
  const char *output;
  QSInt32 from, to;  // 1-based; a reversed range is printed ascending
  QSInt32 copies;
  QSInt32 framingSet;
  QSBool headerFlag;
  QSBool askHeaderName;             // send the driver's header dictionary (DOWNLOADHEADER)
  QSInt32 paperWidth, paperHeight;  // points
  PrintJob *printJob;
  QSBool (*aborted)(void *data);  // the abort flag or the Esc key
  void (*pageStatus)(QSInt32 page, void *data);
  void (*message)(QSInt32 number, void *data);  // 18262 once when a font cannot be sent
  void *data;
  // The printer's own fonts (none: the printer is taken to hold none) and
  // the print scale factor the job stores for them (0 counts as 1).
  const struct PSPrinterFontProcs *printerFonts;
  QSInt32 fontScale;
} PrintPassThroughParams;
// Runs the job: the printer's fonts listed (PSFontsStart), StartDoc
// (before the writer, or after the document setup for set C and set B with
// the header flag), the driver's header, the copies, the writer, with each
// page's text announced to a set C driver that takes page fonts (escape
// 4565); AbortDoc when cancelled, else EndDoc; the font lists ended. True when the
// writer finished without error; *error holds the error raised (0x20010002
// when StartDoc failed), *startDocResult StartDoc's result and *cancelled
// whether the spooler or the user cancelled.
QSBool PrintPostScriptJob(const PrintPassThroughParams *params, QSInt32 *startDocResult, QSInt32 *error,
                          QSBool *cancelled);

// ---- Printer-file feature probes ----
// Profile reads: file null means WIN.INI. Answers the length read (0 for
// a missing key).
typedef struct PrintProfileProcs {
  QSInt32 (*getString)(const char *file, const char *section, const char *key, char *out, QSInt32 size, void *data);
  QSInt32 (*getWindowsDir)(char *out, QSInt32 size, void *data);
  void *data;
} PrintProfileProcs;

enum { PrintProbePerformance = 0, PrintProbeWaterMarks = 1, PrintProbeLayoutNup = 2 };
// True when the driver is the maker's PostScript driver, its printer file
// was found through WIN.INI and ENUM.EBF, the feature word occurs in it and
// its value could be read into *value.
QSBool PrintProbePrinterFile(const PrintProfileProcs *profile, const char *driver, const char *device, const char *port,
                             QSInt32 feature, QSInt32 *value);
// The first offset of the word in the open file (read from its start in
// chunks of 4096 bytes), or -1.
int64_t PrintFindWordInFile(FILE *file, const char *word);
// Reads the value of a feature whose word lies at offset in the file.
QSBool PrintReadFeatureValue(FILE *file, QSInt32 feature, int64_t offset, QSInt32 *value);

#ifdef __cplusplus
}
#endif

#endif
