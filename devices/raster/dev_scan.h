// Scan conversion of device-space paths into run-list regions, by the
// "touched" rule: a pixel belongs to a filled shape when the shape reaches
// into it at all. Three uses: non-zero fills, even-odd fills and thin lines
// (strokes under 1.5 pixels, drawn one pixel wide).
#ifndef DEV_SCAN_H
#define DEV_SCAN_H

#include "dev_path.h"
#include "gport_region.h"

// Rows are computed only between box->top and box->bottom. *target gets
// the region (reallocated when too small). False, with the empty region
// where *target exists, when memory ran out or the path needs more than
// DevScanMaxEntries row entries.
#define DevScanMaxEntries (8 * 1024 * 1024)
#ifdef __cplusplus
extern "C" {
#endif
DevBool DevScanConvert(const GPortPathPoint *points, QSInt32 count, DevBool evenOdd, DevBool thin, const QSDevRect *box,
                       GPortRegion **target, const GPortAllocator *alloc);
// The same into a holder's own region.
DevBool DevScanConvertInto(const GPortPathPoint *points, QSInt32 count, DevBool evenOdd, DevBool thin,
                           const QSDevRect *box, GPortRegionHolder *holder);
#ifdef __cplusplus
}
#endif

#endif
