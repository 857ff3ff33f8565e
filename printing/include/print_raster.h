// Raster printing of a page: drawn band by band into an offscreen memory
// device and each band handed to a sink (the printer, or a test).
#ifndef PRINT_RASTER_H
#define PRINT_RASTER_H

#include "pd_content.h"
#include "pd_page.h"
#include "pd_page_content.h"
#include "print_job.h"

#ifdef __cplusplus
extern "C" {
#endif

// One band: rows top to bottom of the raster, padded to 4 bytes a row;
// for 8 bits a palette of 256 entries of 4 bytes (0, red, green, blue).
typedef struct PrintBandImage {
  QSInt32 width, top, bottom;
  QSInt32 bits;
  QSInt32 rowBytes;
  const uint8_t *pixels;
  const uint8_t *palette;
} PrintBandImage;
typedef void (*PrintBandSink)(const PrintBandImage *band, void *data);

// The layout of the page on the printer's paper (its crop box, size and
// flipped default matrix through PrintLayoutCompute).
void PrintComputePageLayout(PDPage page, const PrintDeviceCaps *caps, QSBool shrinkToFit, QSBool lowQuality,
                            PrintPageLayout *layout);
// Counts the page's contents for the raster decision: visible and complex
// text (render modes), complex paths (anything but one rectangle or one
// straight line along an axis, in a space that keeps axes), images and
// their area in whole square points. Raises what the content run raised.
void PrintCountPageStats(PDPage page, PrintContentStats *stats);
// ((bits x width + 31) / 32) x 4.
QSInt32 PrintBandRowBytes(QSInt32 bits, QSInt32 width);
// The band palette where the printer gives none of its own: the thumbnail
// palette (a 6 x 6 x 6 colour cube, greys, white).
void PrintDefaultBandPalette(uint8_t palette[1024]);
// The band palette from the printer's palette of count entries (red,
// green, blue each; at most 256 used): each entry as it is, then, after a
// system palette of 16 or 20 entries, the first entries of the thumbnail
// palette, else white. A printer without palette entries gets the
// thumbnail palette whole (an all-white table would print blank pages).
void PrintBandPaletteFromEntries(const uint8_t *rgb, QSInt32 count, uint8_t palette[1024]);
// Draws the page through the layout's matrix into the bands of the plan
// (bits 1 or 8; 8 needs the palette), each band cleared to white before it
// is drawn. One pixel buffer serves every band; when it cannot be had the
// bands are made an inch lower, down to one. Raises what drawing raised,
// or 2 (no memory) when not even one inch can be had.
void PrintDrawPageBands(PDPage page, const PrintPageLayout *layout, const PrintBandPlan *plan, QSInt32 bits,
                        const uint8_t *palette, QSUns32 drawFlags, PDGlyphRenderer renderer, PrintBandSink sink,
                        void *sinkData, PDContentQueryProc cancel, void *cancelData);

#ifdef __cplusplus
}
#endif

#endif
