// State of the device-context devices, shared by their source files.
#ifndef DEVICES_WIN_DC_WIN_PRIV_H
#define DEVICES_WIN_DC_WIN_PRIV_H

#include "dc_priv.h"
#include "memdev_priv.h"

struct DCBrushEntry {
  HBRUSH brush;
  QSUns32 colour;  // 0x00BBGGRR
  QSInt32 px, py;  // -1, -1: the brush does not depend on the phase
};

struct DCState {
  bool hiRes = false, printer = false;
  HDC dc = nullptr;
  HPALETTE savedPalette = nullptr;
  bool paletteSaved = false;
  HGDIOBJ dcBrush = nullptr;
  bool brushSaved = false;
  COLORREF savedText = 0, savedBack = 0;
  bool coloursSaved = false;
  QSInt32 technology = DT_RASDISPLAY;
  HPALETTE palette = nullptr;
  QSInt32 phaseX = 0, phaseY = 0;          // the port's pattern phase
  QSInt32 fillPhaseX = 0, fillPhaseY = 0;  // the brush phase of the current fill
  DCBrushEntry cache[16] = {};
  int cacheCount = 0;
  QSInt32 planes = 1;
  DevBool (*memSetColour)(DevRecord *, QSInt32, DevBool, const GPortColorFull *, const void *, QSInt32,
                          const QSDevRect *, QSInt16, QSInt16) = nullptr;
  DevBool (*memFillCoverageRows)(DevRecord *, QSInt32, const uint8_t *, QSInt32) = nullptr;
  DevBool (*memFillSpans)(DevRecord *, const QSInt16 *, QSInt32) = nullptr;
  DevBool (*memFillMaskRows)(DevRecord *, QSInt32, QSInt32, const uint8_t *, QSInt32) = nullptr;
  // The fill in progress.
  QSInt32 kind = 0;
  bool xorMode = false, buffered = false, bracket = false, bandDirty = false;
  QSDevRect rect = {0, 0, 0, 0};
  QSInt32 row = 0;
  QSUns32 colour = 0;  // 0x00BBGGRR of the fill's brush
  // The 1-bit band of mask fills (and of span fills on non-display DCs).
  HDC bandDC = nullptr;
  HBITMAP bandBitmap = nullptr;
  HGDIOBJ bandOld = nullptr;
  QSInt32 bandX = 0, bandY = 0, bandEnd = 0, bandW = 0, bandH = 0;
  // Buffered mask rows.
  uint8_t *maskBuf = nullptr;
  QSInt32 maskCapacity = 0, maskRowBytes = 0, maskFirst = 0, maskEnd = 0;
  bool maskPending = false;
  DevDCSpanMerger merger;
  // Image rows: header with colour table, a bottom-up batch buffer.
  BITMAPINFO *imageInfo = nullptr;
  uint8_t *imageBuf = nullptr;
  size_t imageBufSize = 0;
  QSInt32 imageRowBytes = 0, imageCapacity = 0;
  QSInt32 batchX = 0, batchW = 0, batchFirst = 0, batchEnd = 0;
  // Read-back.
  HDC readDC = nullptr;
  HPALETTE readSavedPalette = nullptr;
  BITMAPINFO *readInfo = nullptr;
  uint8_t *readPixels = nullptr;
  QSDevRect readRect = {0, 0, 0, 0};
  int readConversion = 0;  // 0 none, 1 5-6-5, 2 16-bit masks, 3 32-bit masks
  QSUns32 readMasks[3] = {0, 0, 0};
};

inline DCState *DCOf(const DevRecord *dev) {
  const MemDevState *s = static_cast<const MemDevState *>(dev->state);
  return s != nullptr ? static_cast<DCState *>(s->ext) : nullptr;
}

// The message procedure of the three kinds.
DevBool DCDeviceMessage(DevRecord *dev, QSInt32 msg, void *arg1, void *arg2, bool hiRes, bool printer);

// Fills (dc_fill.cpp).
void DCBeginFill(DevRecord *dev, DCState *s, QSInt32 kind, DevBool second, QSInt32 flags, const QSDevRect *rect);
DevBool DCMaskRows(DevRecord *dev, QSInt32 firstRow, QSInt32 rowCount, const uint8_t *mask, QSInt32 rowBytes);
DevBool DCSpans(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount);
void DCEndFill(DevRecord *dev);
void DCBandFree(DCState *s);

// Images and pixel access (dc_image.cpp).
void DCInstallImageProcs(DevRecord *dev, DCState *s);
void DCImageRowsFree(DevRecord *dev, DCState *s);
void DCReadBackFree(DevRecord *dev, DCState *s);

// The screen palette (dc_palette.cpp): made at library start on the desktop.
bool DevScreenPaletteStart(void);
void DevScreenPaletteEnd(void);

// The GDI calls that tests count.
extern BOOL(WINAPI *DevDCPatBlt)(HDC, int, int, int, int, DWORD);

#endif
