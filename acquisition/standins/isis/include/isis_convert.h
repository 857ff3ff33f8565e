// The conversion drivers of the ISIS stand-ins and the in-memory page
// they share: F_PIXIF reads image files, PIXMISIS fills a page, FROMPIXM
// reads a page out, PIXFPACK packs pages into a PDF file. A driver hands
// what it produces to the driver it is linked to (message 272) with the
// stand-ins' own page messages below. The logic is portable; each driver
// DLL is one copy of the same code that acts by its file name.
#ifndef ISIS_CONVERT_H
#define ISIS_CONVERT_H

#include "isis_toolkit.h"

// Messages and tags of the conversion drivers.
enum PixConvertMessage {
  PixMsgSetText = 800,  // argument: tag; result: the text
  // Between linked drivers: a page begins (result: PixPageHeader), rows
  // (argument: a PixRunStep with buffer and size), the page ends.
  PixMsgPageBegin = 0x7f04,
  PixMsgPageRows = 0x7f05,
  PixMsgPageEnd = 0x7f06
};
enum PixConvertTag {
  PixTagCompression = 259,
  PixTagPageCount = 1669,
  PixTagOutputFile = 1664,
  PixTagOutputBuffer = 2311,
  PixTagProgress = 1808,
  PixTagAddPage = 4881,
  PixTagPageNumber = 4103,
  PixTagInputFile = 4104
};
enum PixConvertCode {
  PixNoPermission = -4513,
  PixNoPermission2 = -4505,
  PixUnsupported = -4457,
  PixUnsupported2 = -4453,
  PixCorrupt = -4454,
  PixBadPage = -4456,
  PixOutOfMemory = -4610,
  PixWriteFailed = -4600  // the stand-ins' own: the output is not a file the packer made
};
// A driver result that carries a code: the code in the high 16 bits.
inline QSInt32 PixResult(QSInt32 code) { return static_cast<QSInt32>(static_cast<QSUns32>(code) << 16); }

typedef struct PixPageHeader {
  QSInt32 width, length, bitsPerSample, samplesPerPixel, photometric;
  QSInt32 paletteEntries;  // 0 or 2^bitsPerSample; 3 bytes each
  unsigned char palette[768];
  // How the packer stores the page: 1 uncompressed, 4 fax T.6, 5 LZW.
  QSInt32 compression;
} PixPageHeader;

// The in-memory page of pixmdln.
typedef struct PixmPage {
  PixPageHeader header;
  unsigned char *data;
  QSUns32 size, filled;  // bytes held and bytes written
} PixmPage;

// pixmdln's procedures (ordinals 5, 4, 10, 11, 13).
enum PixmOrdinal {
  PixmOrdDone = 4,
  PixmOrdInitialize = 5,
  PixmOrdPageNew = 10,
  PixmOrdPageFree = 11,
  PixmOrdGetTag = 13
};
extern "C" {
QSInt32 PIXCALL PixmPageNewImpl(PixmPage **page);
QSInt32 PIXCALL PixmPageFreeImpl(PixmPage *page);
// Tag 257: the rows filled so far.
QSInt32 PIXCALL PixmGetTagImpl(PixmPage *page, QSUns32 tag, QSInt32 *value);
}

// The pixdfltn ordinals that serve conversions, beyond those of
// isis_toolkit.h.
enum PixConvertOrdinal {
  PixOrdDrvLoadNamed = 71,  // as 29
  PixOrdPipeInit = 118,
  PixOrdPipeDone = 119,
  PixOrdPipeBuild = 120,  // (FROMPIXM record, tag list, out name of 256 bytes) -> 0 or code
  PixOrdPipeAppend = 122,
  PixOrdPipeTakeApart = 123,
  PixOrdPipeUnload = 72
};

// One conversion driver.
enum IsisConvertKind { IsisReader, IsisToPage, IsisFromPage, IsisPacker, IsisNotConverter };
IsisConvertKind IsisConvertKindOf(const char *baseName);
// The pipe builder of the stand-ins (pixdfltn 120): no pipe is needed, as
// FROMPIXM hands the page on in the form the output tags ask for (count,
// then tag and value pairs: compression 259 and photometric 262 are
// acted on) and the packer stores it so. The name is set empty.
QSInt32 IsisConvertPipeBuild(PixDriverRecord *fromPage, const QSInt32 *tags, char *name);
struct IsisConvertDriver;
IsisConvertDriver *IsisConvertNew(IsisConvertKind kind);
void IsisConvertFree(IsisConvertDriver *driver);
QSInt32 IsisConvertEntry(IsisConvertDriver *driver, QSUns32 message, uintptr_t argument, void *result);

#endif
