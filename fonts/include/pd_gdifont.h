// The system's TrueType fonts as a font server: the naming reader of
// TrueType files (every platform), and on Windows the GDI system-font
// server with its drawing-context pool and font cache.
//
// Everything runs on the program's one thread. Nothing here raises.
#ifndef PD_GDIFONT_H
#define PD_GDIFONT_H

#include "fs_server.h"
#include "qs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reads the names GDI lists a TrueType file under: the family (name 1),
// style (name 2) and full name (name 4) of the Microsoft English records,
// or of the Macintosh Roman records when none of the three has a usable
// Microsoft one; each cut to its buffer with a terminator (a null buffer
// or a size of 0 skips it). The weight class is -1 without an OS/2 table,
// the style bits (1 bold, 2 italic) 0 without a head table. 0 when the
// file cannot be opened, else 1 with whatever was found.
QSInt32 TTReadNames(const char *path, char *family, QSInt32 familySize, char *style, QSInt32 styleSize, char *full,
                    QSInt32 fullSize, QSInt32 *outWeight, QSInt32 *outMacStyle);

#ifdef _WIN32

// What the GDI server is given by its host at registration: the font-file
// segment writer and the host encoding's glyph names.
typedef struct GDIServerHost {
  QSInt32(QSCALL *writeSegment)(QSFile file, QSInt32 unused, const void *data, QSInt32 length);
  QSInt32(QSCALL *acquireHostEncoding)(QSInt32 *count, const char ***names);
  void(QSCALL *releaseHostEncoding)(QSInt32 count, const char **names);
} GDIServerHost;

// The server record to hand to FSRgstServer. The host record is kept by
// pointer and must outlive the server.
const FSServerProcs *GDIServerGetProcs(void);
void GDIServerSetHost(const GDIServerHost *host);

// The target of GDIServerEmitPostScript: the printer's device context and
// the buffer that receives the PostScript name of the downloaded face.
typedef struct GDIPrinterFontTarget {
  void *deviceContext;  // HDC
  char name[64];
} GDIPrinterFontTarget;

// The drawing-context pool's start and stop (they nest), and the three
// platform procedures of the document-font layer: a context record for a
// caller's device context (bitmapOnly 0) or for a memory context of the
// pool (bitmapOnly 1), its reset, and its release. Records are the pool's.
QSInt32 GDIPoolInit(void);
QSInt32 GDIPoolShutdown(void);
void *PDFontPlatContextNew(void *deviceContext, QSBool bitmapOnly);
void PDFontPlatContextReset(void *record);
void PDFontPlatContextFree(void *record);

#endif  // _WIN32

#ifdef __cplusplus
}
#endif
#endif
