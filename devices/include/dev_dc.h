// Devices that draw on a Windows device context ("ORVANE_WinDCDevice",
// "ORVANE_WinHiResDCDevice", "ORVANE_WinPrinter"), the library's screen
// palette, and frames read from device contexts.
//
// A DC device never owns its device context: the port that uses it lends
// one for each pass (DevDCSetDC) and takes it back (DevDCSetDC with null
// after DevDCRestoreDC). Nothing here raises; failures answer false or
// leave the area unpainted.
#ifndef DEV_DC_H
#define DEV_DC_H

#include "dev_device.h"

// The library's screen palette (displays of 8 bits or fewer; count 0
// above). Entries are 4 bytes (0, R, G, B); on palette hardware an entry's
// position is the pixel value the hardware uses. Owned by the library from
// DevLibraryStart to the last DevLibraryEnd.
typedef struct DevScreenPalette {
  QSInt32 count;
  uint8_t *entries;
  void *handle;   // the HPALETTE, null when there is no palette
  uint8_t stock;  // the handle is the stock default palette (never deleted)
  // The entries as words (bytes 0, R, G, B, little-endian) sorted ascending,
  // with the palette index of each: the colour lookup.
  QSUns32 *lookupWords;
  QSUns16 *lookupIndex;
} DevScreenPalette;

// A caller's copy of the screen palette's colours.
typedef struct DevScreenPaletteCopy {
  QSInt32 count;
  uint8_t entries[256 * 4];
} DevScreenPaletteCopy;

#ifdef __cplusplus
extern "C" {
#endif

// The palette record (count 0 where the desktop has none); never null.
const DevScreenPalette *DevGetScreenPalette(void);
// Copies count and entries (at most 256) into out.
void DevCopyScreenPalette(DevScreenPaletteCopy *out);

#ifdef __cplusplus
}
#endif

#ifdef _WIN32
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Reads a frame (no pixels: base null, rowBytes 0) from a device context
// and, when given, the bitmap selected into it: the bounds start at the
// DC's window origin and have the bitmap's size, else HORZRES x VERTRES.
// At 8 bits or fewer the frame shares the screen palette's entries. False
// when nothing sensible could be read.
DevBool DevFrameFromDC(DevFrame *frame, HDC dc, HBITMAP bitmap);
// Frees the frame's palette when it is its own (display clear); a display
// frame's palette is the screen palette's and stays.
void DevFrameFree(DevFrame *frame, DevBool display);

// The device context lent to a DC device for the current pass, or null.
void DevDCSetDC(DevRecord *dev, HDC dc);
HDC DevDCGetDC(const DevRecord *dev);
// The pattern phase: the device position of the DC's origin modulo 8, so
// that halftone brushes line up across passes and windows.
void DevDCSetPatternPhase(DevRecord *dev, QSInt32 x, QSInt32 y);
// GetDeviceCaps TECHNOLOGY of the lent DC (DT_RASDISPLAY after open).
void DevDCSetTechnology(DevRecord *dev, QSInt32 technology);
// The screen palette's handle for displays, null for other DCs.
HPALETTE DevDCPaletteHandle(const DevRecord *dev);
// Selects and realizes the device's palette in the lent DC, keeping the
// DC's own palette to give back (no effect without a palette handle).
void DevDCSelectPalette(DevRecord *dev);
// Sets text colour black and background white, keeping the DC's colours.
void DevDCSetTextColours(DevRecord *dev);
// Gives the lent DC back what the device changed: its palette (realized),
// its brush and its text and background colours; forgets them.
void DevDCRestoreDC(DevRecord *dev);
// Deletes the band DC of mask fills, and the read-back DC (its palette
// selected back first); both are made again when needed.
void DevDCDeleteBandDC(DevRecord *dev);
void DevDCDeleteReadBackDC(DevRecord *dev);

#ifdef __cplusplus
}
#endif

#endif  // _WIN32

#endif
