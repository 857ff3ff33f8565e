// Operations of page content, document fonts and text conversion that the
// model calls. Each lives with its own subsystem; until that subsystem is
// built, the services_*.cpp files beside this header give the least the
// model needs under the same names.
#ifndef PD_SERVICES_H
#define PD_SERVICES_H

#include "pd_model.h"

#ifdef __cplusplus
extern "C" {
#endif

// Page content.
void PDContentStartup(void);
void PDContentShutdown(void);
void PDContentSetClient(void *value);
QSBool QSCALL PDPurgeParsedContents(QSInt32 bytesWanted, void *clientData);
QSBool QSCALL PDPurgeType3GlyphProcs(QSInt32 bytesWanted, void *clientData);
void *PDDocFontTableCreate(PDDoc doc);
void PDDocFontTableDestroy(void *fontTable);
void *PDWordFinderCreate(PDDoc doc, QSInt32 a, QSInt32 b, QSInt32 c, QSInt32 d, QSInt32 flags, QSInt32 e);
void PDWordFinderDestroy(void *wordFinder);
void PDDocReleaseAllPages(PDDoc doc);
void PDDocFlushDecodedStreams(PDDoc doc, QSBool clearInUse);
QSBool PDCalibSetRecord(const PDColorCalibration *calibration);
void PDCalibGetRecord(PDColorCalibration *calibration);
QSBool PDCalibUpdateAllDevices(void);
void PDCharTypeTablesDestroy(void *tables);
// Big-endian units to host text and back; size 0 answers the length
// needed. Neither writes more than size bytes.
QSInt32 PDUnicodeToHostText(QSUns32 codePage, const unsigned char *units, QSInt32 lengthBytes, char *dst,
                            QSInt32 size);
QSInt32 PDHostTextToUnicode(QSUns32 codePage, const char *src, QSInt32 n, unsigned char *dst, QSInt32 size);

// Document fonts.
QSBool PDDocEncodingTablesInit(QSInt16 *docToHost, QSInt16 *hostToDoc);
QSBool PDStdEncodingsInit(PDModelGlobals *globals);
void PDStdEncodingsFree(PDModelGlobals *globals);
void PDFontServerBindStartup(void);
void PDFontServerBindShutdown(void);

// Platform conversion through a code page: UTF-16 units to host bytes and
// back. size 0 answers the length needed; never writes past size.
QSInt32 PDPlatWideToHost(QSUns32 codePage, const QSUns16 *units, QSInt32 count, char *dst, QSInt32 size);
QSInt32 PDPlatHostToWide(QSUns32 codePage, const char *src, QSInt32 n, QSUns16 *dst, QSInt32 size);

#ifdef __cplusplus
}
#endif

#endif
