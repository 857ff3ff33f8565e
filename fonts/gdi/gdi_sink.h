// The GDI glyph sink: the procedures through which the font server's show
// engine puts black one-bit glyph masks onto a Windows device context.
//
// A batch whose box fits the 16 KB band is combined into the band (ink
// clears bits) and blitted once with SRCAND at its end; any other batch
// blits each mask at once with a raster operation that paints the black
// brush where the mask has ink. Masks and band are rows of 16-bit words,
// the leftmost pixel in the high bit of a row's first byte; in a mask a 1
// bit is ink, in the band a 0 bit.
//
// The band logic is portable; only the blit and the brush need GDI, and off
// Windows the blit does nothing unless a test installs its own.
#ifndef GDI_SINK_H
#define GDI_SINK_H

#include "fs_server.h"

enum { GDISinkBandBytes = 16384 };
enum : QSInt32 { GDISinkGlyphBytes = 0x4B000, GDISinkCharstringBytes = 0x32000, GDISinkScratchBytes = 0x3000 };
// The brush where the mask is 1, the destination elsewhere; and SRCAND.
enum : QSUns32 { GDISinkRopDirect = 0xE20746, GDISinkRopBand = 0x8800C6 };

// The state of the batch in progress: bounds x0 y0 x1 y1 (x1 and y1 past
// the last pixel), the band's row bytes and rows, and the two flags.
struct GDISinkBatch {
  QSInt32 x0, y0, x1, y1;
  QSInt32 rowBytes, rows;
  bool direct;  // the band does not fit: every mask is blitted at once
  bool drawn;   // a mask went into the band
};

// ANDs the inverted glyph mask (width x height pixels, rows of maskRowBytes)
// into the band (rows of bandRowBytes, bandRows of them) with its first
// pixel at band column x, row y: every ink pixel clears one band pixel and
// no other band pixel changes. Pixels past the band, and mask bits past
// width, are left out.
void GDISinkCombine(unsigned char *band, QSInt32 bandRowBytes, QSInt32 bandRows, QSInt32 x, QSInt32 y,
                    const unsigned char *mask, QSInt32 maskRowBytes, QSInt32 width, QSInt32 height);

// Hands the font server the sink's procedures, its draw test and its
// memory sizes; true. The start step of the font system's glyph output.
QSBool GDISinkInstall(void);
// Before a show: 1 for bitmap targets (kind 0); for a device, 3 with a
// clip (nothing drawn), 2 unless the fill flag is 1 (not through this
// sink), else 1.
QSInt32 GDISinkDrawTest(void *target, QSInt32 kind, const QSInt16 *clip, QSInt32 fill, QSInt32 colorSpace,
                        const QSFixed *color);
const FSGlyphSinkProcs *GDISinkProcs(void);
const GDISinkBatch *GDISinkBatchState(void);
// The band as it stands (GDISinkBandBytes bytes).
const unsigned char *GDISinkBand(void);

// One blit: width x height pixels of a one-bit bitmap over bits (rows of
// rowBytes, at least width + srcX pixels and height + srcY rows), from
// (srcX, srcY) to (x, y) on the device context; direct picks the raster
// operation (GDISinkRopDirect, else GDISinkRopBand).
typedef void (*GDISinkBlitProc)(void *dc, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height,
                                const unsigned char *bits, QSInt32 srcX, QSInt32 srcY, QSInt32 rowBytes, bool direct);
// The GDI blit: nothing without a memory context, off Windows nothing.
void GDISinkBlit(void *dc, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height, const unsigned char *bits, QSInt32 srcX,
                 QSInt32 srcY, QSInt32 rowBytes, bool direct);
// Tests: blits go to proc instead (null: the GDI blit); answers the one before.
GDISinkBlitProc GDISinkSetBlitProc(GDISinkBlitProc proc);
// Deletes the memory context the blits keep (made again when needed).
void GDISinkReleaseMemoryContext(void);

#endif
