// The GDI port's decisions, kept apart from GDI so that they are tested on
// every platform: colour bytes, which route a fill takes, whether a GDI
// pen can draw a stroke and which pen, and the point lists that paths,
// polygons, masks and clip boxes become. The lists live on the port's
// allocator; running short raises std::bad_alloc for DevTry to answer.
#ifndef GDI_PLAN_H
#define GDI_PLAN_H

#include <cstdint>
#include <utility>

#include "raster/dev_memory.h"
#include "raster/dev_path.h"

// Point types of a GDI path: the values GDI gives them.
enum { GdiPtClose = 1, GdiPtLine = 2, GdiPtBezier = 4, GdiPtMove = 6 };

// A 16.16 colour component as a byte: v >> 8, 0 at or below 0, 255 at or above 1.0.
uint8_t GdiColorByte(QSFixed v);

// The path is exactly moveto, lineto (or moveto, lineto, closepath).
bool GdiPathIsSingleLine(const GPortPathPoint *pts, QSInt32 count);

enum GdiRoute { GdiRoutePath, GdiRoutePolygon };
// code 2 fill, 3 even-odd fill, 4 stroke.
GdiRoute GdiChooseRoute(QSInt32 platform, QSInt32 code, const GPortPathPoint *pts, QSInt32 count);

// Whether a geometric GDI pen can draw the stroke; *scale receives the
// device scale factor (1 on NT). m: a, b, c, d of the current matrix.
bool GdiPenUsable(QSInt32 platform, const double m[4], QSFixed lineWidth, QSInt32 dashCount, const GPortPathPoint *pts,
                  QSInt32 count, double *scale);

enum GdiPenStyle { GdiPenSolid, GdiPenDash, GdiPenDot, GdiPenDashDot, GdiPenDashDotDot, GdiPenUser };
enum GdiEnd { GdiEndFlat, GdiEndRound, GdiEndSquare };
enum GdiJoin { GdiJoinMiter, GdiJoinRound, GdiJoinBevel };

struct GdiPenPlan {
  explicit GdiPenPlan(const GPortAllocator *alloc) : dashes(DevAllocator<uint32_t>(alloc)) {}
  bool geometric = true;
  GdiEnd end = GdiEndRound;
  GdiJoin join = GdiJoinRound;
  GdiPenStyle style = GdiPenSolid;
  QSInt32 width = 1;
  DevVector<uint32_t> dashes;  // GdiPenUser
  bool setMiter = false;
  double miterLimit = 10;
};
// `unit`: pen units a user unit (the stroke transform divides by it, so
// that fractional widths and dashes survive GDI's integer pens).
GdiPenPlan GdiPlanPen(const GPortAllocator *alloc, QSInt32 platform, QSFixed lineWidth, QSInt32 lineCap,
                      QSInt32 lineJoin, QSFixed miterLimit, const QSFixed *dashes, QSInt32 dashCount, double scale,
                      double unit);

struct GdiPoint {
  QSInt32 x, y;
};
struct GdiDot {
  QSInt32 x, y;
};
struct GdiPathPlan {
  explicit GdiPathPlan(const GPortAllocator *alloc)
      : points(DevAllocator<GdiPoint>(alloc)), types(DevAllocator<uint8_t>(alloc)), dots(DevAllocator<GdiDot>(alloc)) {}
  DevVector<GdiPoint> points;
  DevVector<uint8_t> types;
  DevVector<GdiDot> dots;  // zero-length subpaths drawn as round dots
};
// The path as GDI points: to the nearest whole number for areas, the
// pixel a point lies in for strokes (GDI's lines run through pixel
// centres). closeOpen: every subpath ends closed (fills, clips);
// roundDots: zero-length subpaths become dots.
void GdiPlanPath(const GPortPathPoint *pts, QSInt32 count, bool closeOpen, bool roundDots, GdiPathPlan *out,
                 bool stroke = false);
// Piecewise filling of a stroke outline: the index ranges [start, end) of
// the plan's points, cut at every second moveto.
typedef DevVector<std::pair<size_t, size_t>> GdiPieceList;
GdiPieceList GdiPieces(const GdiPathPlan &plan);

// One polygon a subpath, curve points skipped; counts receives the size
// of each polygon.
void GdiPlanPolygons(const GPortPathPoint *pts, QSInt32 count, DevVector<GdiPoint> *points, DevVector<QSInt32> *counts);

// 255 when the rectangle misses the clip box, 1 when it lies wholly inside, else 0.
uint8_t GdiClassify(const QSDevRect &rect, const QSDevRect &clipBox);

struct GdiRect {
  QSInt32 left, top, right, bottom;
};
// The runs of set bits of a 1-bit mask (rows of rowBytes covering rect)
// as one-row rectangles in device space.
void GdiMaskRects(const uint8_t *rows, QSInt32 rowBytes, const QSDevRect &rect, DevVector<GdiRect> *out);
// Sorted by left edge, then top; vertically adjacent rectangles with the
// same left and right merged.
void GdiMergeRects(DevVector<GdiRect> *rects);
// Coarser: also merges vertically adjacent rectangles whose left and right
// edges differ by at most `slack`, into their common bounds.
void GdiMergeRects(DevVector<GdiRect> *rects, QSInt32 slack);

// The image can go to GDI as it is: no rotation, shear or flip, not
// calibrated, gray or RGB. m: a, b, c, d of the image-to-device matrix.
bool GdiImageFastPath(const double m[4], QSInt32 flags, QSInt32 colorKind);

#endif
