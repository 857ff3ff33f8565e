// What text drawing asks of the glyph renderer that a run was given.
//
// The glyph renderer belongs to the font layer, which registers these
// procedures at its start-up. While none are registered (or a slot is null
// or past the record's size) page content draws each code as its box: the
// code's advance wide and the font's text-space box high, which puts text
// where it belongs on the page without drawing its shapes.
#ifndef PD_GLYPH_RENDER_H
#define PD_GLYPH_RENDER_H

#include "pd_font.h"
#include "pd_page_content.h"
#include "qs_fixed.h"

typedef struct PDGlyphRendererProcs {
  QSUns32 size;
  // Sets the bits of the codes' glyphs in a cleared 1-bit bitmap whose
  // rows (rowBytes each, high bit leftmost) cover box in device pixels.
  // matrix maps unscaled text space (1.0 = one em) to device space; the
  // advances are one (x, y) pair per byte of codes, in unscaled text space,
  // the pair of a code at its first byte. Answers non-zero when it drew,
  // 0 when it declines (a matrix it cannot draw): the caller then draws the
  // codes upright at a bounded size and transforms the result itself.
  QSInt16 (*showGlyphsToBitmap)(PDGlyphRenderer renderer, unsigned char *bits, const QSDevRect *box,
                                QSInt32 rowBytes, PDFont font, const unsigned char *codes, QSInt32 length,
                                const QSFixedMatrix *matrix, const QSFixedRect *textBox, const QSFixed *advances);
} PDGlyphRendererProcs;

#ifdef __cplusplus
extern "C" {
#endif

// Answers the record registered before (none at first). Null withdraws.
// The record is kept by pointer and must outlive its registration.
const PDGlyphRendererProcs *PDSetGlyphRendererProcs(const PDGlyphRendererProcs *procs);
// The procedures in force: the registered slots, the glyph boxes elsewhere.
const PDGlyphRendererProcs *PDGetGlyphRendererProcs(void);

#ifdef __cplusplus
}
#endif

#endif
