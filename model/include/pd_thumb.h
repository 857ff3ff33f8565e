// Thumbnails: small images of pages stored under their Thumb key, made by
// drawing each page into an offscreen memory device, read back into
// use-counted records kept by the document, drawn into a port, deleted,
// and the fixed 256-colour palette for indexed thumbnails.
//
// A thumbnail is 1/8 of the page's size in pixels with no side above 106.
// RGB thumbnails are stored [/ASCII85Decode /DCTDecode], all others
// [/ASCII85Decode /LZWDecode]. Reading accepts gray and RGB thumbnails,
// direct or indexed; anything else reads as no thumbnail.
#ifndef PD_THUMB_H
#define PD_THUMB_H

#include "gport.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_seqwriter.h"

typedef struct PDThumbRec *PDThumb;

// The caller's procedures for PDDocCreateThumbs; each may be null, and the
// record is read only as far as its size covers.
typedef struct PDThumbCreationProcs {
  QSUns32 size;
  // False stops the run before that page.
  QSBool(QSCALL *continueProc)(QSInt32 pageNum, void *clientData);
  // Fills the pixel buffer (width x height, unpadded rows of the thumbnail's
  // format) itself and answers true; false stops the run.
  QSBool(QSCALL *drawProc)(PDPage page, QSFixed scale, QSInt32 width, QSInt32 height, void *pixels, void *clientData);
  // Called after a page's thumbnail was stored.
  void(QSCALL *storedProc)(PDThumb thumb, void *clientData);
} PDThumbCreationProcs;

#ifdef __cplusplus
extern "C" {
#endif

// The pixel size of a page's thumbnail and the scale from points to pixels.
void PDThumbSizeForPage(QSInt32 pageWidth, QSInt32 pageHeight, QSInt32 *width, QSInt32 *height, QSFixed *scale);

// Makes thumbnails for the pages first..last (PDLastPage, PDAllPages as in
// page ranges) that have none. colorSpace is DeviceGray, DeviceRGB or
// DeviceCMYK; with a lookup table of (hival + 1) x components bytes the
// thumbnails are indexed over that space. A CMYK request makes RGB
// thumbnails: the drawing devices and the readers of thumbnails know gray
// and RGB only. Supported: 8 bits per component for RGB, 1, 2, 4 or 8 for
// gray and for indexed spaces (4 or 8 over RGB). A cancel ends the run
// without an error, storing nothing for that page. Raises QSErrBadParm
// (closed document, bad range or colour arguments), PDErrNoPermission,
// QSErrNoMemory, PDErrThumbPort, or the first error of a page after
// closing the device and sending PDDocAfterThumbsChange.
void PDDocCreateThumbs(PDDoc doc, QSInt32 first, QSInt32 last, const PDThumbCreationProcs *procs, void *clientData,
                       QSAtom colorSpace, QSInt32 bitsPerComponent, QSInt32 hival, const uint8_t *lookup,
                       PDProgressMonitor monitor, void *monitorData, PDCancelProc cancel, void *cancelData);
// Removes Thumb from the pages first..last (the streams are left to the
// object layer).
void PDDocDeleteThumbs(PDDoc doc, QSInt32 first, QSInt32 last, PDProgressMonitor monitor, void *monitorData);
// The page's thumbnail with its use count raised and a reference on the
// document, or none when the page has none, the document's thumbnails
// failed to read before, or this one cannot be read. The caller releases it.
PDThumb PDDocAcquireThumb(PDDoc doc, QSInt32 pageNum);
// Null does nothing. QSErrBadParm for a record not of its document;
// PDErrRefUnderflow when released more often than acquired.
void PDThumbRelease(PDThumb thumb);
void PDThumbGetSize(PDThumb thumb, QSInt32 *width, QSInt32 *height);
// Draws the image into the port, one unit per sample.
void PDThumbDraw(PDThumb thumb, GPort *port);
// 256 RGB entries: a 6 x 6 x 6 colour cube, ten grays, then white.
void PDThumbGetPalette(uint8_t palette[768]);
// Asks ahead for the byte ranges of the thumbnails of a document read with
// linearization hints; nothing for others.
void PDDocRequestThumbs(PDDoc doc, QSInt32 first, QSInt32 count);
// Removes the page's thumbnail, keeping its shared colour space.
void PDPageRemoveThumb(PDPage page);

#ifdef __cplusplus
}
#endif

#endif
