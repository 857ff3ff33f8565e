// The records handed across the acquisition boundary: the request block
// the acquisition server hands to the acquisition library, the parameter
// block a device module receives, and the acknowledgement of a finished
// page. Packed, little-endian; the byte offsets given hold on 32-bit
// Windows, where every pointer and handle field is 4 bytes.
#ifndef TOVIK_BLOCKS_H
#define TOVIK_BLOCKS_H

#include <stddef.h>

#include "qs_types.h"

#if defined(_WIN32) && !defined(_WIN64)
#define TOVIKCALL __stdcall
#else
#define TOVIKCALL
#endif

typedef void *(TOVIKCALL *TovikAllocateProc)(QSUns32 size);
typedef void(TOVIKCALL *TovikFreeProc)(void *block);

// Document types, also the bits of DocumentFlavor.
enum TovikDocumentType {
  TovikSingleSidedPage = 1,
  TovikDoubleSidedPage = 2,
  TovikSingleSidedStack = 4,
  TovikDoubleSidedStack = 8
};

enum TovikStatus {
  TovikStatusSuccess = 0,
  TovikStatusPagePending = 1,
  TovikStatusCancelled = 2,
  TovikStatusNotSupported = 4,
  TovikStatusNoDevice = 5,
  TovikStatusDeviceFailure = 6,
  TovikStatusPaperJam = 7,
  TovikStatusNoPage = 8,
  TovikStatusDiskFull = 9,
  TovikStatusNoMemory = 10,
  TovikStatusBadFormat = 11
};

// Messages of a device module's ENTRYPOINT.
enum TovikModuleMessage {
  TovikMessageList = 52,
  TovikMessageConfigure = 101,
  TovikMessageInfo = 132,
  TovikMessageContinue = 157,
  TovikMessageOpen = 174,
  TovikMessageClose = 194
};

// Image kinds (imageKind and the bits of PixelFlavor).
enum TovikImageKind { TovikImageGrey = 1, TovikImagePalette = 2, TovikImageRGB = 4 };

typedef struct TovikAckRecord {
  QSUns32 identifier;
  QSUns16 status;
  QSUns16 pending;  // more pages of the same request follow
  char errorText[512];
  char file[512];  // full path of the page file just written
} TovikAckRecord;

typedef void(TOVIKCALL *TovikAcknowledgeProc)(void *context, TovikAckRecord *record);
typedef void(TOVIKCALL *TovikProgressProc)(void *context, QSInt32 percent);
typedef QSInt16(TOVIKCALL *TovikCancelProc)(void *context);

#pragma pack(push, 1)

typedef struct TovikRequestBlock {
  void *context;  // handed back as the first argument of the procedures
  void *window;
  void *instance;
  QSUns16 language;  // 0 English, 1 French, 2 Spanish, 3 German
  TovikAllocateProc allocate;
  TovikFreeProc free;
  QSUns32 reserved22;
  TovikAcknowledgeProc acknowledge;
  TovikProgressProc progress;
  TovikCancelProc cancel;
  QSUns16 pixelFlavor;
  QSUns16 documentFlavor;
  QSUns16 pluginFlavor;
  unsigned char reserved44[12];
  QSUns16 status;
  QSUns16 documentType;
  char product[256];
  char device[256];
  char file[512];
  char error[512];
  QSUns32 reserved1596;
} TovikRequestBlock;

typedef struct TovikModuleBlock {
  void *reserved0;
  void *window;    // owner of module dialogs
  void *instance;  // not read by the modules
  QSUns16 language;
  TovikAllocateProc allocate;
  TovikFreeProc free;
  void *reserved22[2];
  QSUns16 pixelFlavor;  // 0 means 7
  QSUns16 documentFlavor;
  QSUns16 pluginFlavor;
  unsigned char reserved36[12];
  QSUns32 imageKind;
  QSUns16 bitsPerSample;
  QSUns32 width;
  QSUns32 height;
  QSUns16 xResolution;
  QSUns16 yResolution;
  QSUns32 bytesPerLine;
  unsigned char paletteRed[256];
  unsigned char paletteGreen[256];
  unsigned char paletteBlue[256];
  QSInt32 bandTop;
  QSInt32 bandLeft;
  QSInt32 bandBottom;
  QSInt32 bandRight;
  QSUns16 status;
  QSUns16 documentType;
  QSUns16 reserved858;
  QSUns16 pagePending;
  char name[256];
  char device[256];
  char errorText[512];
  void *data;     // device list after List, band rows after Continue
  void *context;  // the module's per-run context
} TovikModuleBlock;

#pragma pack(pop)

typedef void(TOVIKCALL *TovikEntryProc)(QSUns32 message, TovikModuleBlock *block);

#ifdef __cplusplus
extern "C" {
#endif
// The bytes of a device list (its names with their NULs and the empty name
// that ends it) found within the first `length` bytes at `list`; 0 when
// the list does not end there.
QSUns32 TovikDeviceListSize(const char *list, QSUns32 length);
#ifdef __cplusplus
}
#endif

#endif
