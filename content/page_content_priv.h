// The parsed content record shared by the page content sources.
#ifndef PAGE_CONTENT_PRIV_H
#define PAGE_CONTENT_PRIV_H

#include "pd_page_content.h"

struct PDContentRec {
  PDContentMachine machine;
  PDDoc doc;
  QSInt32 clientValue;
  QSDevRect crop;
  QSDevRect media;
  QSDevRect drawn;  // empty until a complete run
  QSInt16 useCount;
  QSInt16 empty;  // no contents, or unreadable: drawing erases the crop
};

// Resets the content's machine and runs it without a device, keeping its
// display list, with the element proc: the scans that measure elements.
void PDContentScanElements(PDContent content, PDContentElementProc proc, void *procData);

// The element proc of PDContentGetFontRunBoxes: counts each text element
// whose current font is the searched one and, with boxes, stores its
// device box (zero when its item cannot be read) at the next place.
struct PDFontRunSearch {
  QSInt16 font;
  QSInt32 count;
  QSFixedRect *boxes;
};
QSBool QSCALL PDFontRunBoxFilter(PDContentMachine m, QSInt32 key, QSInt32 offset, QSInt32, void *clientData);

// Ports, devices and bitmaps of page content take their memory from the
// support layer's allocator through this record.
const GPortAllocator *PDContentHeapAllocator();

// The glyph renderers of the ports page content makes itself, made by the
// font layer for a device context (null: bitmaps only). Null while no
// font layer is registered (the port then draws no text); raises 2 when
// the font layer cannot make one. Destroy takes null.
PDGlyphRenderer PDContentCreateRenderer(void *deviceContext);
void PDContentDestroyRenderer(PDGlyphRenderer renderer);

#endif
