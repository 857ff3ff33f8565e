// Viewer regions and drawing ports.
//
// A region holds window-local coordinates of its view, stamped with the
// view's origin at the time they were valid; every operation first moves
// its operands to the view's current origin.
//
// A port draws the viewer's own user interface into a view in the view's
// content coordinates: it turns them into 16-bit coordinates of the
// platform's drawing context (clamped to -32768..32767), keeps the current
// colour, draw mode and font so that unchanged settings are not sent again,
// and forwards everything to the registered QVPortProcs. Operations whose
// platform entry is missing do nothing (measurements report zeros).
#ifndef QV_PORT_H
#define QV_PORT_H

#include "gport.h"
#include "lym_obj.h"
#include "qv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Regions ---- */
// None when the allocation fails.
QVRegion QVRegionNew(QVView view);
void QVRegionDestroy(QVRegion region);
QVPlatRegion QVRegionGetPlatHandle(QVRegion region);
QVView QVRegionGetView(QVRegion region);
// The result takes a's stamp.
void QVRegionIntersect(QVRegion a, QVRegion b, QVRegion result);
void QVRegionUnion(QVRegion a, QVRegion b, QVRegion result);
void QVRegionSubtract(QVRegion a, QVRegion b, QVRegion result);
void QVRegionCopy(QVRegion source, QVRegion destination);
// In content coordinates.
void QVRegionSetRect(QVRegion region, const QVLongRect *rect);
void QVRegionSetQuad(QVRegion region, const QSInt16 points[8]);
void QVRegionGetBounds(QVRegion region, QVLongRect *bounds);
// Moves the region to its view's current origin.
void QVRegionRebase(QVRegion region);

/* ---- Ports of views ---- */
// The external port when one is installed, else the own port (made on
// first use and counted); none when it cannot be made.
QVPort QVViewAcquirePort(QVView view);
QVPort QVViewAcquireUnclippedPort(QVView view);
// Own and unclipped ports lose one use and go at 0; others are ignored.
void QVViewReleasePort(QVView view, QVPort port);
// Answers the previous external port; the new one gets the view.
QVPort QVViewSetExternalPort(QVView view, QVPort port);
// Owned by the caller (QVPortDestroy).
QVPort QVViewCreateOffscreenPort(QVView view);

/* ---- Ports: each New answers none on failure ---- */
QVPort QVPortNew(QVView view);
QVPort QVPortNewUnclipped(QVView view);
QVPort QVPortNewForContext(QVView view, QVPlatContext context);
QVPort QVPortNewOffscreen(QVView view);
void QVPortDestroy(QVPort port);

QVView QVPortGetView(QVPort port);
QVPlatContext QVPortGetPlatContext(QVPort port);
void QVPortSetColor(QVPort port, const QVColor *color);
void QVPortGetColor(QVPort port, QVColor *color);
void QVPortSetDrawMode(QVPort port, QSInt32 mode);
QSInt32 QVPortGetDrawMode(QVPort port);
// The face is copied.
void QVPortSetFont(QVPort port, const char *face, QSInt32 size, QSInt16 style);
void QVPortSetStdFont(QVPort port, QSAtom kind);
// The next colour, mode and font reach the platform even when unchanged.
void QVPortInvalidateState(QVPort port);
void QVPortSetClipRegion(QVPort port, QVRegion region);
void QVPortGetClipRegion(QVPort port, QVRegion region);

void QVPortDrawLine(QVPort port, QSInt32 x1, QSInt32 y1, QSInt32 x2, QSInt32 y2);
void QVPortFillRect(QVPort port, const QVLongRect *rect);
void QVPortFrameRect(QVPort port, const QVLongRect *rect);
// The first point is repeated at the end when the last one differs.
void QVPortFillPolygon(QVPort port, const QSInt32 *x, const QSInt32 *y, QSInt32 count);
void QVPortFramePolygon(QVPort port, const QSInt32 *x, const QSInt32 *y, QSInt32 count);
void QVPortFillRegion(QVPort port, QVRegion region);
// Text operations do nothing (and measure zeros) until a font is set.
void QVPortDrawText(QVPort port, const char *text, QSInt32 length, QSInt32 x, QSInt32 y);
void QVPortMeasureText(QVPort port, const char *text, QSInt32 length, QSInt32 *width, QSInt32 *height);
// Lays the text out in lines within the rectangle's width, breaking after
// spaces and whole double-byte characters and at carriage returns, while
// the lines fit above its bottom; answers the bottom of the last line. A
// character wider than the rectangle stands on a line of its own.
QSInt32 QVPortDrawTextInRect(QVPort port, const char *text, QSInt32 length, const QVLongRect *rect);
QSInt32 QVPortMeasureWrappedText(QVPort port, const char *text, QSInt32 length, const QVLongRect *rect);
// Without the platform entry: 155% and 122% of the size, and the size.
void QVPortGetFontMetrics(QVPort port, QSInt32 *ascent, QSInt32 *descent, QSInt32 *size);
void QVPortDrawBitmap(QVPort port, QVBitmap bitmap, QSInt32 x, QSInt32 y, QSBool normal);
void QVPortGetBitmapSize(QVPort port, QVBitmap bitmap, QSInt32 *width, QSInt32 *height);
// The platform stretches when the sizes differ.
void QVPortCopyBits(QVPort source, const QVLongRect *sourceRect, QVPort destination, const QVLongRect *destinationRect);

// Moves the graphics port's origin to the rectangle's top-left and clips it
// to the rectangle, both converted by the rule of the view's port.
void QVPortClipGPortToRect(QVView view, GPort *device, const QVLongRect *rect);
// Draws the form (an appearance) scaled into the rectangle, turned by the
// rotation (90, 180 or 270 degrees; other values none), with the drawing
// options of page content; nothing without a device and a glyph renderer.
// Raises what drawing the form raised, with the device as it was.
void QVPortDrawForm(QVPort port, LymObj form, const QVLongRect *rect, QSInt32 rotation, QSUns32 options);
// The matrix QVPortDrawForm puts on the device after moving it to the
// rectangle's top-left: form space to device pixels.
void QVPortFormMatrix(LymObj form, const QVLongRect *rect, QSInt32 rotation, QSFixedMatrix *out);

// Offscreen ports: counted device and glyph renderer of the platform.
GPort *QVPortAcquireDevice(QVPort port);
void QVPortReleaseDevice(QVPort port, GPort *device);
QVGlyphRenderer QVPortAcquireGlyphRenderer(QVPort port);
void QVPortReleaseGlyphRenderer(QVPort port, QVGlyphRenderer renderer);
// The platform's record; its first five words hold the port and the
// rectangle. Counted.
void *QVPortBeginRectDrawing(QVPort port, const QVLongRect *rect);
void QVPortEndRectDrawing(QVPort port, void *drawing);

#ifdef __cplusplus
}
#endif

#endif
