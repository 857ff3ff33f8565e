// What text drawing asks of the glyph renderer that a run was given.
//
// The glyph renderer belongs to the font layer, which registers these
// procedures at its start-up. While none are registered (or a slot is null
// or past the record's size) page content draws each code as its box: the
// code's advance wide and the font's text-space box high, which puts text
// where it belongs on the page without drawing its shapes; stroked text
// then strokes those boxes.
//
// The slots are called with the run's PDGlyphRenderer (the value the
// drawing was given) and the document font; the renderer finds the font's
// program itself. Codes are the bytes the content shows, as the font's
// encoding splits them (one byte a code for simple fonts).
#ifndef PD_GLYPH_RENDER_H
#define PD_GLYPH_RENDER_H

#include "pd_font.h"
#include "pd_page_content.h"
#include "qs_fixed.h"

// Receives one glyph's outline piece by piece: closed contours, each begun
// by moveTo, then lines and cubic curves (two control points and the end
// point), ended by closePath. Points are in the space the caller's matrix
// maps to. data is the caller's, handed back unchanged.
typedef struct PDGlyphOutlineProcs {
  void (*moveTo)(void *data, const QSFixedPoint *p);
  void (*lineTo)(void *data, const QSFixedPoint *p);
  void (*curveTo)(void *data, const QSFixedPoint *p1, const QSFixedPoint *p2, const QSFixedPoint *p3);
  void (*closePath)(void *data);
} PDGlyphOutlineProcs;

typedef struct PDGlyphRendererProcs {
  QSUns32 size;
  // Sets the bits of the codes' glyphs in a cleared 1-bit bitmap whose
  // rows (rowBytes each, high bit leftmost) cover box in device pixels.
  // matrix maps unscaled text space (1.0 = one em) to device space; the
  // advances are one (x, y) pair per byte of codes, in unscaled text space,
  // the pair of a code at its first byte. Answers non-zero when it drew,
  // 0 when it declines (a matrix it cannot draw): the caller then draws the
  // codes upright at a bounded size and transforms the result itself.
  QSInt16 (*showGlyphsToBitmap)(PDGlyphRenderer renderer, unsigned char *bits, const QSDevRect *box, QSInt32 rowBytes,
                                PDFont font, const unsigned char *codes, QSInt32 length, const QSFixedMatrix *matrix,
                                const QSFixedRect *textBox, const QSFixed *advances);
  // Hands the outline of one code (the codeLength bytes at code, one code of
  // the font's encoding) to procs, unhinted: matrix maps the glyph's
  // unscaled text space (1.0 = one em, the glyph's origin at 0, 0, y up) to
  // the space of the points the procedures get. Text drawing strokes text
  // this way and asks for user-space points (the text-space matrix with the
  // code's position as origin); the path then goes through the port, which
  // maps it to the device. A glyph without contours (a space) answers
  // non-zero and calls nothing. Answers 0 when the font has no outlines to
  // give: the caller then strokes the code's box. Like the bitmap slot it
  // may raise only the file layer's not-yet error (0x400A0013).
  QSInt16 (*getGlyphOutline)(PDGlyphRenderer renderer, PDFont font, const unsigned char *code, QSInt32 codeLength,
                             const QSFixedMatrix *matrix, const PDGlyphOutlineProcs *procs, void *data)
#ifdef __cplusplus
      = nullptr  // records that end before this slot need not name it
#endif
      ;
  // Fills the codes' glyphs straight onto the device the renderer draws on
  // (a GDI device context), without a mask. matrix maps unscaled text space
  // to device space; textBox is the font's text-space box; advances are as
  // for the bitmap slot; charSpacing and wordSpacing are per unit of font
  // size (0 for TJ arrays, fromArray 1). clipKind 0: the glyphs lie inside
  // the device's clip (clip null); 1: they meet the rectangle clip, which
  // the device clip is; 2: the clip is no rectangle. directColour is 1 when
  // the colour is black on the device (DeviceGray 0 is then passed).
  // Answers non-zero when it drew; 0 leaves the run to glyph masks. Like
  // the bitmap slot it may raise only the file layer's not-yet error.
  QSInt16 (*showGlyphsOnDevice)(PDGlyphRenderer renderer, PDFont font, const unsigned char *codes, QSInt32 length,
                                const QSFixedMatrix *matrix, const QSFixedRect *textBox, QSFixed charSpacing,
                                QSFixed wordSpacing, QSInt16 fromArray, const QSFixed *advances, QSInt32 clipKind,
                                const QSDevRect *clip, QSInt16 directColour, QSAtom colorSpace, const QSFixed *colour)
#ifdef __cplusplus
      = nullptr
#endif
      ;
  // Makes a renderer for a device context (a GDI HDC), or for bitmaps only
  // when deviceContext is null; the caller owns it and gives it to destroy.
  // Null when it cannot be made (memory). Page content makes the renderers
  // of the ports it makes itself (window and DC ports) through this slot;
  // while it is empty those ports get none and draw no text.
  PDGlyphRenderer (*create)(void *deviceContext)
#ifdef __cplusplus
      = nullptr
#endif
      ;
  void (*destroy)(PDGlyphRenderer renderer)  // null is ignored
#ifdef __cplusplus
      = nullptr
#endif
      ;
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
