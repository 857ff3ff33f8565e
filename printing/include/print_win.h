// The printer's Windows side: a printer device context behind the print
// job's procedures, its facts, the profile reads of the printer-file
// probes, the default printer, picture output to an enhanced metafile and
// the user-interface font record. Windows only; handles are passed as
// pointers (HDC) so that this header needs no system header.
#ifndef PRINT_WIN_H
#define PRINT_WIN_H

#include "pd_page.h"
#include "print_job.h"

#ifdef __cplusplus
extern "C" {
#endif

// Messages of the print job go through this procedure (the shell shows
// them by number; tests record them). Without one nothing is shown.
typedef void (*PrintMessageProc)(QSInt32 number, void *data);
void PrintSetMessageProc(PrintMessageProc proc, void *data);
void PrintShowMessage(QSInt32 number);

// Fills the procedures for the DC (the record keeps the DC as its data).
void PrintDeviceForDC(void *dc, PrintDevice *device);
void PrintReadDeviceCaps(void *dc, PrintDeviceCaps *caps);
// WIN.INI, the named profile files and the Windows folder.
void PrintWinProfileProcs(PrintProfileProcs *procs);

// An information context of the default printer, or null (message 18252,
// no printer installed, when the system has no default printer). The
// caller deletes it with DeleteDC.
void *PrintDefaultPrinterIC(void);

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

// The user-interface font record.
typedef struct QVUIFontInfo {
  char faceName[32];
  QSInt16 height;
  QSInt16 smallHeight;
  uint8_t charSet;
  uint8_t leadBytes[256];
} QVUIFontInfo;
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
