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

#ifdef __cplusplus
}
#endif

#endif
