// Private state of memory devices, shared by the device library and the
// fill procedures.
#ifndef MEMDEV_PRIV_H
#define MEMDEV_PRIV_H

#include "dev_device.h"

struct MemDevState {
  QSInt32 originX, width;
  QSInt32 wordPixelMask, wordPixelShift, depthShift;
  QSInt32 rowY;
  QSUns32 cellWords[8];
  uint8_t *rowAddress;
  QSInt32 rowBytes;
  DevFrame *frame;
  uint8_t *base;
  QSInt32 depth;
  uint8_t hiRes, skipWhite, xorMode, nothing;  // nothing: the current fills paint nothing
  QSUns32 cachedColour;
  QSInt32 cachedPhase;
  const uint8_t *thresholds, *grayThresholds;
  uint8_t *quantTables;
  size_t quantSize;
  QSUns32 cell[8][4];  // device pixel of cell row r (device row mod 8), column (word position mod 4)
  uint8_t coverageColour[3];
  QSInt16 x0, y0;             // phase origin of the last setColour
  QSDevRect fillRect;         // rectangle of the last setColour
  QSUns32 pixelColour;        // direct formats: the device pixel
  uint8_t grayLevelCell;      // gray: whether the cell came from the gray ramp
  void *imageTables;          // prepared per-image conversion tables, made on first use
  uint8_t imageTablesFailed;  // the last choice of a converter could not get its tables
  void *ext;                  // what a device kind adds (the device-context devices' state)
  // Cell rows as frame bytes, made on first use after setColour: kPatternBytes
  // bytes (whole cell periods at every depth) twice over, so that any phase
  // can be copied from in one piece; patternByte is the byte of a pattern
  // of one repeated byte, else -1.
  static constexpr int kPatternBytes = 48;
  uint8_t pattern[8][2 * kPatternBytes];
  QSInt16 patternByte[8];
  uint8_t patternRows;    // bit r: row r is made
  QSInt32 patternFormat;  // the frame format the rows were made for
};

// A row converter: count pixels from the intermediate form of the image's
// colour kind (1 byte gray; 4 bytes otherwise: CMYK in bytes 0-3, the
// three components of RGB and Lab in bytes 1-3) into the device's (1 byte
// gray, or 0, R, G, B). in and out may be the same buffer.
typedef void (*MemRowConverter)(DevRecord *dev, const void *spaceCopy, const uint8_t *in, uint8_t *out, QSInt32 count);
// The device slot chooseImageConverter: none when the image's components
// already are the device's (or the tables could not be had: then the
// state's imageTablesFailed is set). spaceCopy null: uncalibrated.
MemRowConverter MemChooseImageConverter(DevRecord *dev, const GPortImage *image, const void *spaceCopy);
void MemImageTablesFree(DevRecord *dev);
// The device slot blitImage: copies an image of the frame's own format
// placed by a whole-pixel translation (x, y) into the clip rectangle; false
// when the image does not qualify.
DevBool MemImageBlit(DevRecord *dev, const GPortImage *image, QSInt32 x, QSInt32 y, const QSDevRect *clip,
                     const DevMatrix *matrix);

// Frame row length for a width and depth, in 64 bits: whole 32-bit words.
int64_t MemDevMinRowBytes(QSInt32 width, QSInt32 depth);
DevBool MemDevOpen(DevRecord *dev, bool hiRes);
// The device pixel for an RGB colour at (x, y), dithered where the frame
// dithers (phase from MemDevSetPhase); storing one pixel, clipped to the frame.
QSUns32 MemDevPackRGB(DevRecord *dev, int R, int G, int B, QSInt32 x, QSInt32 y);
void MemDevPutPixel(DevRecord *dev, QSInt32 x, QSInt32 y, QSUns32 v);
void MemDevSetPhase(DevRecord *dev, QSInt16 x0, QSInt16 y0);
// Paints the current colour cell at (x, y); reads a pixel back as R, G, B.
void MemDevPaintCell(DevRecord *dev, QSInt32 x, QSInt32 y);
void MemDevReadRGB(DevRecord *dev, QSInt32 x, QSInt32 y, int rgb[3]);
// Paints the cell over x <= px < e of row y, as MemDevPaintCell pixel by pixel.
void MemDevPaintSpan(DevRecord *dev, QSInt32 x, QSInt32 e, QSInt32 y);
// Reads count pixels of row y from x as MemDevReadRGB gives them, in
// intermediate form (size 1: the red byte; 4: 0, R, G, B).
void MemDevReadRow(DevRecord *dev, QSInt32 x, QSInt32 y, QSInt32 count, uint8_t *out, int size);
// Images through the stages: fetch, decode tables, the chosen converter,
// soft-mask blending, packing. spaceCopy null: uncalibrated.
DevBool MemImageDraw(DevRecord *dev, const GPortImage *image, const DevMatrix *matrix, const DevMatrix *inverse,
                     const QSDevRect *bounds, const GPortRegion *clip, const void *spaceCopy, QSInt16 x0, QSInt16 y0,
                     DevBool imageMask, const GPortColorFull *colour, QSInt32 flags);
// The same drawing converting every pixel on its own through convertColour,
// and painting image masks pixel by pixel. Kept as the reference for the stages.
DevBool MemImageDrawPerPixel(DevRecord *dev, const GPortImage *image, const DevMatrix *matrix, const DevMatrix *inverse,
                             const QSDevRect *bounds, const GPortRegion *clip, const void *spaceCopy, QSInt16 x0,
                             QSInt16 y0, DevBool imageMask, const GPortColorFull *colour, QSInt32 flags);
// Stores count intermediate pixels (size 1: gray bytes; 4: 0, R, G, B)
// into row y from x as MemDevPutPixel(MemDevPackRGB) would, one by one.
void MemDevStoreRow(DevRecord *dev, QSInt32 x, QSInt32 y, const uint8_t *px, int size, QSInt32 count);
// True when a stored pixel depends on its colour alone, not on where it
// lands (no dithering).
bool MemDevStoresUndithered(DevRecord *dev);
// Copies pixels x <= px < x + count of row fromY into row toY (frames
// of whole-byte pixels), clipped to the frame.
void MemDevCopyPixels(DevRecord *dev, QSInt32 x, QSInt32 count, QSInt32 fromY, QSInt32 toY);
// The span fill painting every pixel on its own through the cell; kept as
// the reference for the row fills.
DevBool MemDevFillSpansPerPixel(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount);
// Coverage rows blended pixel by pixel; the reference for fillCoverageRows.
DevBool MemDevFillCoverageRowsPerPixel(DevRecord *dev, QSInt32 rowCount, const uint8_t *coverage,
                                       QSInt32 coverageRowBytes);
// writeRow storing pixel by pixel; the reference for the row copy.
DevBool MemDevWriteRowPerPixel(DevRecord *dev, const void *words, QSInt32 firstX, QSInt32 count, QSInt32 y,
                               uint8_t *row);
DevBool MemDevFillRegion(DevRecord *dev, const GPortRegion *clip, const GPortRegion *fill, QSInt16 x0, QSInt16 y0,
                         const GPortColorFull *colour, const void *space, QSInt32 flags);
DevBool MemDevMessage(DevRecord *dev, QSInt32 msg, void *arg1, void *arg2, bool hiRes);

// The procedures MemDevOpen installs, from the files of their jobs.
// Colour: the threshold matrices and quantization tables of the state's
// frame (false when memory ran out), and the colour cell of setColour.
void MemDevChooseThresholds(MemDevState *s);
bool MemDevRebuildQuant(DevRecord *dev, MemDevState *s);
DevBool MemDevSetColour(DevRecord *dev, QSInt32 target, DevBool, const GPortColorFull *colour, const void *params,
                        QSInt32 flags, const QSDevRect *rect, QSInt16 x0, QSInt16 y0);
// Fills with the colour cell.
DevBool MemDevFillSpans(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount);
DevBool MemDevFillMaskRows(DevRecord *dev, QSInt32, QSInt32 rowCount, const uint8_t *mask, QSInt32 maskRowBytes);
DevBool MemDevFillCoverageRows(DevRecord *dev, QSInt32 rowCount, const uint8_t *coverage, QSInt32 coverageRowBytes);
// Rows: device words written into a frame row; an image row blended over
// its backdrop under a mask.
DevBool MemDevWriteRow(DevRecord *dev, const void *words, QSInt32 firstX, QSInt32 count, QSInt32 y, uint8_t *row);
void MemDevBlendRow(uint8_t *backdrop, uint8_t *image, const uint8_t *mask, QSInt32 count, QSInt32 n);

#endif
