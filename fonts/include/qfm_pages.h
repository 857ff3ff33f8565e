// The font manager's per-page glyph downloads. The manager has no printer
// of its own: a print job registers its printer for the job's run, and the
// page glyphs go to it. With none registered no font is downloadable and
// nothing is sent.
#ifndef QFM_PAGES_H
#define QFM_PAGES_H

#include "pd_content_elements.h"
#include "pd_font.h"
#include "qs_types.h"

// The job's printer: whether it holds a font, and sending the glyphs of a
// text element in the font of that index.
typedef struct QFMPagePrinter {
  QSBool (*holdsFont)(PDFont font, void *data);
  void (*sendGlyphs)(QSInt32 fontIndex, PDContentElement element, void *data);
  void *data;
} QFMPagePrinter;

#ifdef __cplusplus
extern "C" {
#endif

// Registers the job's printer (copied); null clears it and the glyph list.
void QFMSetPagePrinter(const QFMPagePrinter *printer);

QSBool QFMIsDownloadableFont(PDFont font);
// Adds the element's glyphs to the page's list and sends them.
void QFMDownloadPageGlyphs(QSInt32 fontIndex, PDContentElement element);
// Empties the page's glyph list.
void QFMResetPageGlyphs(void);
// The text elements in the page's list.
QSInt32 QFMPageGlyphCount(void);

#ifdef __cplusplus
}
#endif
#endif
