// The printer's Windows side: a printer device context behind the print
// job's procedures, its facts, the profile reads of the printer-file
// probes, the default printer, picture output to an enhanced metafile and
// the user-interface font record. Windows only; handles are passed as
// pointers (HDC) so that this header needs no system header.
#ifndef PRINT_WIN_H
#define PRINT_WIN_H

#include "pd_page.h"
#include "print_job.h"
#include "ui_font_info.h"

#ifdef __cplusplus
extern "C" {
#endif

// Messages of the print job go through this procedure (the shell shows
// them by number; tests record them). Without one nothing is shown. A
// number of 0 reports the error of a page (the document's error report).
typedef void (*PrintMessageProc)(QSInt32 number, QSInt32 error, void *data);
void PrintSetMessageProc(PrintMessageProc proc, void *data);
void PrintShowMessage(QSInt32 number);
void PrintReportError(QSInt32 error);

// Fills the procedures for the DC (the record keeps the DC as its data).
void PrintDeviceForDC(void *dc, PrintDevice *device);
// The printer fonts' procedures for the DC: its device font families and
// their faces, faces selected at height -128, and its escapes.
void PrintPrinterFontsForDC(void *dc, struct PSPrinterFontProcs *procs);
void PrintReadDeviceCaps(void *dc, PrintDeviceCaps *caps);
// WIN.INI, the named profile files and the Windows folder.
void PrintWinProfileProcs(PrintProfileProcs *procs);

// An information context (or, dc true, a device context) of the default
// printer, or null (message 18252, no printer installed, when the system
// has no default printer). The caller deletes it with DeleteDC.
void *PrintDefaultPrinterIC(void);
void *PrintDefaultPrinterDC(QSBool dc);
// The same with a copy of the default printer's device mode (malloc'd,
// the caller frees it; none when the printer gave none).
void *PrintDefaultPrinterWithMode(QSBool dc, void **modeCopy);

// A band sink (PrintBandSink) that places each band at its rows of the DC
// given as data, as a device-independent bitmap; raises 0x40090003 when
// the DC refuses it.
void PrintBandToDC(const struct PrintBandImage *band, void *dc);
// The band palette from the DC's own palette (PrintBandPaletteFromEntries).
void PrintMakeBandPalette(void *dc, uint8_t palette[1024]);

// Draws the page on the printer DC through the layout: as raster in bands
// when the settings and the printer ask for it (directly when that fails),
// else directly into the job's port. Raises a drawing or port error.
void PrintDrawPage(PDPage page, void *dc, const PrintJob *job, const PrintPageLayout *layout);
// One GDI printing run of the range on the DC: StartDoc (message 61702
// when it fails, unless the spooler says the job was cancelled), the
// page loop, EndDoc or, after a failure, AbortDoc. Answers the loop's
// result, or -1 when no page could be started.
QSInt32 PrintRunOnDC(PDDoc doc, void *dc, const char *title, const PrintRange *range, PrintJob *job);
// The device mode's part in the job (mode may be null): a landscape mode
// is turned to portrait and applied to the DC (the layout turns pages
// instead; message 18258 and false when the DC refuses it), dmScale / 100
// becomes the job's scale, and a print quality below 300 other than the
// high setting (-4) marks the job low quality.
QSBool PrintApplyDevMode(void *dc, void *devMode, PrintJob *job);
// Compares paths as the volume does: the full path, upper-cased on a
// volume that does not keep case. 1, or 0 with the path copied unchanged
// (or the full path) when it could not be made full (or the volume not
// read). out holds 260 bytes.
QSInt32 PrintCanonicalizePath(char *out, const char *path);

// The pass-through run on a PostScript printer's DC: the framing set for
// the driver (the printer-file probes with "DetectOrvanePS" in WIN.INI),
// EPSPRINTING, then PrintPostScriptJob. Messages 61702 (StartDoc failed,
// not cancelled) and the page error are shown. True when it printed.
QSBool PrintRunPassThrough(PDDoc doc, void *dc, const char *title, const PrintRange *range, PrintJob *job,
                           QSInt32 copies, const char *driver, const char *device, const char *port);
// The printer takes PostScript through POSTSCRIPT_PASSTHROUGH.
QSBool PrintQueryPassThrough(void *dc);

// The abort procedure of a printer DC: runs the application's message
// pump (PrintRunProcs) while messages wait, so that the cancel dialog works
// while the spooler does; false (stop) when the program is to quit.
QSBool PrintAbortProc(void *dc, QSInt32 code);
// The abort flag: set by Cancel and by the drawing's interrupt test.
void PrintSetAbortFlag(QSBool set);
QSBool PrintGetAbortFlag(void);

// The command that starts the compatibility helper for the program: the
// helper by its full path in the system folder, then the program's file
// name without folder and extension. False when the folder is unknown or
// the text does not fit.
QSBool PrintCompatCommand(const char *systemDir, const char *programPath, char *out, size_t size);

// Picture output: the page drawn as raster into an enhanced metafile of
// width x height pixels at the reference DC's resolution (or the default
// printer's when dc is null), halved until the bitmap fits 4 MB at the
// depth (1 bit below 2, else 8). Raises what drawing raised; false when
// the file or the reference could not be made.
QSBool PrintPageToMetafile(PDPage page, void *referenceDC, const char *path, QSInt32 width, QSInt32 height,
                           QSInt32 depth);
// The picture's final size and resolutions after halving.
void PrintPictureSize(QSInt32 *width, QSInt32 *height, QSInt32 *xRes, QSInt32 *yRes, QSInt32 bits);

// What a run asks of the program while it prints: its message pump and
// the cancel dialog's page line. Without procedures the abort procedure
// runs a loop of its own and no page is shown.
typedef struct PrintRunProcs {
  void (*cancelPage)(void *dialog, QSInt32 page, void *data);  // 1-based
  // Runs the application's message pump once; false when it should quit.
  QSBool (*pumpMessage)(void *data);
  void *data;
} PrintRunProcs;
void PrintSetRunProcs(const PrintRunProcs *procs);
const PrintRunProcs *PrintGetRunProcs(void);
// Sends the copy-count escape with the count when the printer takes it;
// true when the printer answered the same count.
QSBool PrintSetCopyCount(void *dc, QSInt32 copies, QSBool byDriver);

// The user-interface font record (ui_font_info.h).
// The font facts of the system: its version and the stock font's logical
// font, and a lead-byte test of its code page.
typedef struct PrintUIFontFacts {
  QSInt32 major, minor;
  char faceName[32];
  QSInt32 height;
  uint8_t charSet;
  QSBool (*isLeadByte)(uint8_t byte);
} PrintUIFontFacts;
void PlatUIFontInfoFromFacts(const PrintUIFontFacts *facts, QVUIFontInfo *info);
void PlatUIFontInfoInit(void);
const QVUIFontInfo *PlatUIFontInfoGet(void);

#ifdef __cplusplus
}
#endif

#endif
