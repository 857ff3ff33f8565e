// Devices: records that describe a drawing surface (a frame) and carry the
// procedures that put colour, masks, spans and images on it; opened by
// kind name, re-framed and closed through a message protocol. The library
// keeps one screen device open between DevLibraryStart and DevLibraryEnd.
#ifndef DEV_DEVICE_H
#define DEV_DEVICE_H

#include "gport.h"

// The frame a device draws into; owned by the opener. Pixel x of a row
// starts at bit (x - left) * depth; packed pixels (1..8 bits) put the
// leftmost pixel in the most significant bits of a byte.
typedef struct DevFrame {
  QSInt16 left, top, right, bottom;
  uint8_t *base;  // first byte of row `top`
  QSInt32 rowBytes;
  uint8_t colourKind;   // 0 gray, 1 RGB
  uint8_t formatFlags;  // bit 0: 16/24/32-bit pixels in little-endian order
  QSInt16 depth;
  const QSFixed *decode;  // level 0 and highest level; null means (0, 1.0)
  QSInt32 paletteCount;
  const uint8_t *palette;  // 4 bytes an entry: ignored, R, G, B
  QSInt32 reserved[4];
} DevFrame;

typedef struct DevFrameChange {
  const QSInt16 *rect;  // left, top, right, bottom
  uint8_t *base;
  QSInt32 rowBytes;
} DevFrameChange;

enum { DevMsgOpen = 0, DevMsgSetFrame = 1, DevMsgReconfigure = 2, DevMsgClose = 3, DevMsgSkipWhite = 4 };
enum { DevFillMask = 0, DevFillCoverage = 1, DevFillRuns = 2 };
enum { DevColourSkipWhite = 1, DevColourXor = 2 };
enum { DevFlagWordAligned = 1, DevFlagLendsFrame = 2, DevFlagCoverageBlend = 4 };

typedef struct DevRecord DevRecord;
struct PatternFillRequest;
typedef void (*DevProc)(void);  // slots filled by the image and pattern code

struct DevRecord {
  DevBool (*message)(DevRecord *dev, QSInt32 msg, void *arg1, void *arg2);
  void (*closeHook)(DevRecord *dev);
  DevFrame *frame;
  GPortAllocator alloc;
  QSFixed defaultMatrix[6];
  void *state;
  QSInt32 word;
  QSInt32 openMark;
  // Paints clip intersected with fill in the colour; phase origin (x0, y0).
  DevBool (*fillRegion)(DevRecord *dev, const GPortRegion *clip, const GPortRegion *fill, QSInt16 x0, QSInt16 y0,
                        const GPortColorFull *colour, const void *spaceCopy, QSInt32 flags);
  // target: DevFillMask .. DevFillRuns; flags: DevColourSkipWhite, DevColourXor.
  DevBool (*setColour)(DevRecord *dev, QSInt32 target, DevBool singleSpan, const GPortColorFull *colour,
                       const void *spaceParams, QSInt32 flags, const QSDevRect *rect, QSInt16 x0, QSInt16 y0);
  DevBool (*fillMaskRows)(DevRecord *dev, QSInt32 firstRow, QSInt32 rowCount, const uint8_t *mask,
                          QSInt32 maskRowBytes);
  DevBool (*fillCoverageRows)(DevRecord *dev, QSInt32 rowCount, const uint8_t *coverage, QSInt32 coverageRowBytes);
  DevBool (*fillSpans)(DevRecord *dev, const QSInt16 *runRow, QSInt32 rowCount);
  void (*endFill)(DevRecord *dev);
  // Draws an image through the image-to-device matrix (inverse may be null)
  // into bounds, clipped to a run-list or bit-mask region. An image mask
  // (1-bit gray only) paints the colour where its decoded sample is 0.
  DevBool (*drawImage)(DevRecord *dev, const GPortImage *image, const DevMatrix *matrix, const DevMatrix *inverse,
                       const QSDevRect *bounds, const GPortRegion *clip, const void *spaceCopy, QSInt16 x0, QSInt16 y0,
                       DevBool imageMask, const GPortColorFull *colour, QSInt32 flags);
  DevProc blitImage, chooseImageConverter, endImage, beginImageRows;
  // Stores count pixels from first x (relative to the frame's left); the
  // words are aligned like the frame's words.
  DevBool (*writeRow)(DevRecord *dev, const void *words, QSInt32 firstX, QSInt32 count, QSInt32 y, uint8_t *row);
  void (*blendRow)(uint8_t *backdrop, uint8_t *image, const uint8_t *mask, QSInt32 count, QSInt32 components);
  DevProc endImageRows;
  // Device components as 16.16: gray in [0], or R, G, B.
  DevBool (*convertColour)(DevRecord *dev, const GPortColorFull *colour, const void *spaceParams, QSFixed out[4]);
  void *calibration;
  DevBool (*getFrame)(DevRecord *dev, DevFrame *out);
  void (*endCoverageRows)(DevRecord *dev);
  QSInt32 flags;
  DevBool (*fillPattern)(const struct PatternFillRequest *request);
  DevProc beginPatternRows, spare1, packPatternRow, spare2;
};

#ifdef __cplusplus
extern "C" {
#endif

DevBool DevLibraryStart(void);
void DevLibraryEnd(void);
QSUns32 DevLibraryVersion(void);  // 0x00010020
QSInt32 DevLibraryUseCount(void);

// A kind is found by its exact name; anything else (a prefix, the empty
// name) opens nothing and leaves the message procedure null.
DevBool DevOpenByName(DevRecord *dev, const char *kind, const GPortAllocator *alloc, DevFrame *frame,
                      void (*closeHook)(DevRecord *));
DevBool DevReconfigure(DevRecord *dev, const QSInt16 *rect, uint8_t *base, QSInt32 rowBytes);
DevBool DevClose(DevRecord *dev);

// The library's open devices (the screen device).
void *DevIterBegin(void);
DevRecord *DevIterNext(void *cursor);
void DevIterEnd(void *cursor);

// Tables made by the library start (null while it is not started).
const uint8_t *DevChannelTable2(void);  // 768 bytes: red, green, blue maps
const uint8_t *DevChannelTable6(void);
const QSUns16 *DevExpand1To2(void);
const QSUns32 *DevExpand1To4(void);
const uint8_t *DevExpand1To8(void);  // 8 bytes an entry
const uint8_t *DevBlendTable(void);  // 64 x 64
const QSUns16 *DevNibbleToBytes(void);

// Threshold tables T1 .. T7 (8 rows of 4), by number; 8 is T1c.
const uint8_t *DevThresholdTable(int which);

// The screen device opens on the desktop's format where there is one (the
// Windows build); elsewhere, or once this is called, on a memory frame of
// the given colourKind, depth and size. Set before DevLibraryStart.
void DevSetScreenStandIn(QSInt32 colourKind, QSInt32 depth, QSInt32 width, QSInt32 height);

#ifdef __cplusplus
}
#endif

#endif
