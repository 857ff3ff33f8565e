// The rendering port: port kind 0. It keeps a graphics-state stack, turns
// paths into device-space regions, limits them by the clip and hands them,
// with images, to the procedures of every device it draws on: the devices
// it was given, or every device the library has open.
#ifndef DEV_RENDER_H
#define DEV_RENDER_H

#include "dev_device.h"

// Called for every device of a pass: 0 a pass begins, 1 it ends, 2 the
// batch is suspended, 3 it resumes. clientData is the port's client data.
typedef void (*GPortBandProc)(QSInt32 code, DevRecord *device, void *clientData);

// A glyph whose outline a port can take: append adds the glyph's path to
// the port's path with the glyph's origin at device position (x, y).
typedef struct GlyphOutlineSource GlyphOutlineSource;
struct GlyphOutlineSource {
  void (*append)(GlyphOutlineSource *self, GPort *port, QSFixed x, QSFixed y);
};

enum { GlyphPlaceAbsolute = 1, GlyphPlaceRelative = 2 };

typedef struct GlyphPlacement {
  struct GlyphPlacement *next;
  GlyphOutlineSource *source;
  QSInt32 flags;  // GlyphPlaceAbsolute, GlyphPlaceRelative, or neither: continue
  QSFixed x, y;   // device space
} GlyphPlacement;

// Text rendering modes as bits: 1 fill, 2 stroke, 4 clip; 9 is a fill
// after which the path goes on at the end position.
enum { GlyphPaintFill = 1, GlyphPaintStroke = 2, GlyphPaintClip = 4, GlyphPaintFillContinue = 9 };

#ifdef __cplusplus
extern "C" {
#endif

// Registers the rendering port's constructor with GPortCreate. The library
// start does it too.
void GPortRenderingPortRegister(void);

void GPortSetBandProc(GPort *port, GPortBandProc proc);
// Only outside a batch; false inside one or when the list cannot grow.
DevBool GPortAddDevice(GPort *port, DevRecord *device);
// Removes the first equal entry; false when absent or inside a batch.
DevBool GPortRemoveDevice(GPort *port, DevRecord *device);
// The port's visible region (a copy is kept); drawing on the library's
// devices is limited to it.
void GPortSetVisibleRegion(GPort *port, const GPortRegion *region);
// The area of the current path against a device rectangle: 0 misses it or
// cannot be computed, 1 the area lies inside, 255 partly. stroke: the
// stroke's area, else the fill's with the rule (nonZero).
QSInt32 GPortClassifyPathRect(GPort *port, const QSDevRect *rect, DevBool stroke, DevBool nonZero);
// The current point in device space; false without one.
DevBool GPortCurrentDevicePoint(GPort *port, GPortPoint *out);
// Starts a subpath at a device-space point (not transformed); a failure
// sets the port's error flag.
void GPortMoveToDevice(GPort *port, const GPortPoint *p);

// The devices of a pass whose frames meet a box (the library's first when
// the port draws on every device, then its own). Beginning opens a pass
// when no batch is open; ending closes it. Null when memory ran out.
typedef struct GPortDeviceIter GPortDeviceIter;
GPortDeviceIter *GPortDeviceIterBegin(GPort *port, const QSDevRect *box);
DevRecord *GPortDeviceIterNext(GPortDeviceIter *it);
void GPortDeviceIterEnd(GPortDeviceIter *it);

// Builds one path from the placed glyphs and paints it by the mode bits;
// with a hit rectangle only answers, through *hit, whether the outlines
// meet it. Failures go to the port's error flag.
void GlyphOutlinesPaint(GPort *port, GlyphPlacement *first, QSInt32 mode, const QSDevRect *hitRect, DevBool *hit);

// An image, mask or not, covers at least one pixel across in each
// direction, as rectangles do: r, from sample space (the samples' bounds)
// to device space, is widened, for an image whose sides lie along the
// axes, to the one pixel a rectangle's side would round to wherever the
// image covers no pixel centre. True when it was widened.
DevBool DevImageAtLeastOnePixel(double r[6], const QSDevRect *samples);

#ifdef __cplusplus
}
#endif

#endif
