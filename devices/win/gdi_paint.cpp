// Fills, strokes and clips of the GDI port.
#include "gdi_port_priv.h"

#include <algorithm>
#include <cmath>

#include "raster/dev_fixed.h"
#include "raster/dev_memory.h"
#include "raster/dev_stroke.h"

// Paints fills and strokes and sets clips by way of GDI paths, polygons and pens.
// GPortGdiFillOrStroke sends a fill to polygonFill or pathFill, and a stroke to penStroke or,
// where no pen will do, to outlineStroke, which fills the stroke's outline. Planning runs inside
// DevTry so that running out of memory ends in GdiFail; the planned points then reach the DC's
// path through emitPath, which path clips use too. BrushScope and FillModeScope put the DC's
// settings back when they end.
static_assert(sizeof(GdiPoint) == sizeof(POINT), "GDI points are pairs of 32-bit words");
static_assert(GdiPtMove == PT_MOVETO && GdiPtLine == PT_LINETO && GdiPtBezier == PT_BEZIERTO &&
                  GdiPtClose == PT_CLOSEFIGURE,
              "point types are GDI's");

namespace {

// Pen units a user unit when GDI's world transform draws the pen: integer
// widths and dashes at a sixteenth of a unit.
constexpr double kPenUnit = 16.0;

bool isNT() { return GPortGdiPlatform() == GPortGdiNT; }

// The cast relies on both point types having the same layout, whose size is asserted above.
const POINT *asPoints(const GdiPoint *p) { return reinterpret_cast<const POINT *>(p); }

// PolyDraw, or its effect from simpler calls where GDI lacks it.
bool polyDraw(HDC dc, const GdiPoint *pts, const uint8_t *types, size_t count) {
  if (count == 0) return true;
  if (isNT()) return PolyDraw(dc, asPoints(pts), types, static_cast<int>(count)) != 0;
  for (size_t i = 0; i < count;) {
    const uint8_t kind = types[i] & ~GdiPtClose;
    size_t last = i;
    bool ok;
    // A Bezier run ends at a closing point, so that the figure can be closed before the next one
    // starts. Curves take three points each: of 7 points 6 are drawn, and the one left over makes
    // the next round fail with n = 0.
    if (kind == GdiPtBezier) {
      size_t n = 0;
      while (i + n < count && (types[i + n] & ~GdiPtClose) == GdiPtBezier &&
             !(n > 0 && (types[i + n - 1] & GdiPtClose)))
        ++n;
      n -= n % 3;
      if (n == 0) return false;
      ok = PolyBezierTo(dc, asPoints(pts + i), static_cast<DWORD>(n)) != 0;
      last = i + n - 1;
      i += n;
    } else if (kind == GdiPtMove) {
      ok = MoveToEx(dc, pts[i].x, pts[i].y, nullptr) != 0;
      ++i;
    } else {
      ok = LineTo(dc, pts[i].x, pts[i].y) != 0;
      ++i;
    }
    if (!ok) return false;
    // The simpler calls know no close flag, so the figure is closed by hand after the last point
    // drawn.
    if ((types[last] & GdiPtClose) && !CloseFigure(dc)) return false;
  }
  return true;
}

// The points of the plan into the DC's path (BeginPath .. EndPath), with
// dots of radius `dotRadius`.
bool emitPath(HDC dc, const GdiPathPlan &plan, size_t from, size_t to, QSInt32 dotRadius) {
  if (!BeginPath(dc)) return false;
  bool ok = polyDraw(dc, plan.points.data() + from, plan.types.data() + from, to - from);
  // Ellipse leaves out the right and bottom edges, hence the + 1: radius 2 at x = 10 spans 8 to
  // 13, five pixels centred on 10. The range from..to does not limit the dots; all of the plan's
  // dots are drawn.
  for (const GdiDot &d : plan.dots)
    ok = ok && Ellipse(dc, d.x - dotRadius, d.y - dotRadius, d.x + dotRadius + 1, d.y + dotRadius + 1);
  // The path bracket is closed even when a drawing call failed.
  return EndPath(dc) && ok;
}

// Holds a solid brush in the DC for the length of a scope. The user must check ok(), since
// creating or selecting the brush can fail.
struct BrushScope {
  HDC dc;
  HBRUSH brush;
  HGDIOBJ old = nullptr;
  BrushScope(HDC d, COLORREF colour) : dc(d), brush(CreateSolidBrush(colour)) {
    if (brush != nullptr) old = SelectObject(dc, brush);
  }
  ~BrushScope() {
    // The old brush returns first, because a brush still selected must not be deleted.
    if (old != nullptr) SelectObject(dc, old);
    if (brush != nullptr) DeleteObject(brush);
  }
  bool ok() const { return brush != nullptr && old != nullptr; }
};

// Sets the polygon fill mode for a scope. An old value of 0 means that the call failed; users test
// for it, and nothing is restored then.
struct FillModeScope {
  HDC dc;
  int old;
  FillModeScope(HDC d, bool nonZero) : dc(d), old(SetPolyFillMode(d, nonZero ? WINDING : ALTERNATE)) {}
  ~FillModeScope() {
    if (old != 0) SetPolyFillMode(dc, old);
  }
};

void polygonFill(GdiPort *p, HDC dc, bool nonZero, const GPortPathPoint *pts, QSInt32 n) {
  DevVector<GdiPoint> points{DevAllocator<GdiPoint>(&p->base.alloc)};
  DevVector<QSInt32> counts{DevAllocator<QSInt32>(&p->base.alloc)};
  if (!DevTry([&] {
        GdiPlanPolygons(pts, n, &points, &counts);
        return true;
      }))
    return GdiFail(p);
  FillModeScope mode(dc, nonZero);
  if (mode.old == 0) return GdiFail(p);
  BrushScope brush(dc, GPortGdiColorToRGB(p));
  if (!brush.ok()) return GdiFail(p);
  // Polygon also outlines its shape with the current pen, and the null pen keeps that edge from
  // being drawn.
  const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  bool ok = true;
  // Several polygons go to GDI in one call so that the fill mode applies across them and holes
  // stay open. With no polygons nothing is drawn, which counts as success.
  if (counts.size() == 1)
    ok = Polygon(dc, asPoints(points.data()), counts[0]) != 0;
  else if (!counts.empty())
    ok = PolyPolygon(dc, asPoints(points.data()), reinterpret_cast<const INT *>(counts.data()),
                     static_cast<int>(counts.size())) != 0;
  SelectObject(dc, oldPen);
  if (!ok) GdiFail(p);
}

void pathFill(GdiPort *p, HDC dc, bool nonZero, const GPortPathPoint *pts, QSInt32 n) {
  GdiPathPlan plan(&p->base.alloc);
  if (!DevTry([&] {
        GdiPlanPath(pts, n, true, false, &plan);
        return true;
      }))
    return GdiFail(p);
  // An empty plan has nothing to fill and is no failure.
  if (plan.points.empty()) return;
  FillModeScope mode(dc, nonZero);
  if (mode.old == 0) return GdiFail(p);
  BrushScope brush(dc, GPortGdiColorToRGB(p));
  if (!brush.ok()) return GdiFail(p);
  if (!emitPath(dc, plan, 0, plan.points.size(), 0) || !FillPath(dc)) GdiFail(p);
}

// Callback that collects the stroker's points in the vector passed as data. Running out of memory
// here is caught by the DevTry in outlineStroke.
DevBool gather(void *data, const GPortPathPoint *pt) {
  static_cast<DevVector<GPortPathPoint> *>(data)->push_back(*pt);
  return 1;
}

// Strokes that no GDI pen can draw: the stroker's outline, filled piece by
// piece (each piece alone, so that pieces of opposite turning never cancel).
void outlineStroke(GdiPort *p, HDC dc, GPortState *g, const GPortPathPoint *pts, QSInt32 n) {
  DevVector<GPortPathPoint> outline{DevAllocator<GPortPathPoint>(&p->base.alloc)};
  GdiPathPlan plan(&p->base.alloc);
  GdiPieceList pieces{GdiPieceList::allocator_type(&p->base.alloc)};
  RECT box;
  if (GetClipBox(dc, &box) == ERROR) return GdiFail(p);
  // The clip box grows by a pixel on each side and is held within 16 bits: a left edge of 0
  // becomes -1.
  const QSDevRect clip = {static_cast<QSInt16>(std::max<LONG>(box.left - 1, -32767)),
                          static_cast<QSInt16>(std::max<LONG>(box.top - 1, -32767)),
                          static_cast<QSInt16>(std::min<LONG>(box.right + 1, 32767)),
                          static_cast<QSInt16>(std::min<LONG>(box.bottom + 1, 32767))};
  const StrokeStyle st = {
      g->lineWidth, g->lineCap, g->lineJoin, g->miterLimit, static_cast<uint8_t>(g->strokeAdjust != 0),
      g->dashCount, g->dashes,  g->dashPhase};
  if (!DevTry([&] {
        if (!DevStrokeOutline(&st, &g->path.matrix, pts, n, &clip, &p->base.alloc, gather, &outline)) return false;
        GdiPlanPath(outline.data(), static_cast<QSInt32>(outline.size()), true, false, &plan);
        // The pieces are index ranges into the plan's points, so they are made once the plan is
        // complete.
        pieces = GdiPieces(plan);
        return true;
      }))
    return GdiFail(p);
  FillModeScope mode(dc, true);
  if (mode.old == 0) return GdiFail(p);
  BrushScope brush(dc, GPortGdiColorToRGB(p));
  if (!brush.ok()) return GdiFail(p);
  for (const auto &piece : pieces)
    if (!emitPath(dc, plan, piece.first, piece.second, 0) || !FillPath(dc)) return GdiFail(p);
}

// The similarity scale of a matrix that turns and scales evenly, else 0.
double evenScale(const double m[4]) {
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  // The root of the determinant is the length scale. The matrix 2, 0, 0, 2 gives 2, and so does
  // the mirrored 2, 0, 0, -2; 2, 0, 0, 3 scales unevenly and gives 0.
  const double s = std::sqrt(std::fabs(a * d - b * c));
  // The tolerance grows with the matrix entries, so rounding noise in large matrices does not
  // count as uneven.
  const double tol = 1e-6 * (std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d));
  const bool even =
      (std::fabs(a - d) <= tol && std::fabs(b + c) <= tol) || (std::fabs(a + d) <= tol && std::fabs(b - c) <= tol);
  return even ? s : 0;
}

// Dashes in whole device pixels whose ends stay within half a pixel of
// the true ones over as many periods as GDI's 16 entries hold.
DevVector<QSFixed> pixelDashes(const GPortAllocator *alloc, const QSFixed *d, QSInt32 n, double scale) {
  DevVector<QSFixed> out{DevAllocator<QSFixed>(alloc)};
  if (n <= 0 || d == nullptr) return out;
  // As many whole repeats as fit in 16 entries: a pattern of 3 fits 5 times, which the next line
  // cuts to 4 to get an even 12.
  QSInt32 reps = n < 16 ? 16 / n : 1;
  if (n % 2 && reps % 2) reps = reps > 1 ? reps - 1 : 2;  // GDI's dashes come in pairs
  double at = 0;
  long before = 0;
  for (QSInt32 r = 0; r < reps; ++r)
    for (QSInt32 i = 0; i < n; ++i) {
      // The true end is summed and then rounded, so errors do not build up. A dash of 1.5 at scale
      // 1 ends at 1.5, 3, 4.5 and 6, which become lengths 2, 1, 2 and 1.
      at += d[i] / 65536.0 * scale;
      const long end = std::lround(std::min(at, 1e9));
      // Capping at 30000 pixels keeps the value within 32 bits once it is in 16.16 form.
      out.push_back(static_cast<QSFixed>(std::min<long>(end - before, 30000) * 65536));
      before = end;
    }
  return out;
}

HPEN makePen(const GdiPenPlan &pen, COLORREF colour) {
  LOGBRUSH lb;
  lb.lbStyle = BS_SOLID;
  lb.lbColor = colour;
  lb.lbHatch = 0;
  if (!pen.geometric) {
    DWORD style = PS_COSMETIC;
    switch (pen.style) {
      case GdiPenDash: style |= PS_DASH; break;
      case GdiPenDot: style |= PS_DOT; break;
      case GdiPenDashDot: style |= PS_DASHDOT; break;
      case GdiPenDashDotDot: style |= PS_DASHDOTDOT; break;
      default: style |= PS_SOLID; break;
    }
    // GDI requires width 1 for a cosmetic pen.
    return ExtCreatePen(style, 1, &lb, 0, nullptr);
  }
  DWORD style = PS_GEOMETRIC;
  style |= pen.end == GdiEndFlat ? PS_ENDCAP_FLAT : pen.end == GdiEndSquare ? PS_ENDCAP_SQUARE : PS_ENDCAP_ROUND;
  style |= pen.join == GdiJoinMiter ? PS_JOIN_MITER : pen.join == GdiJoinBevel ? PS_JOIN_BEVEL : PS_JOIN_ROUND;
  if (pen.style == GdiPenUser && !pen.dashes.empty()) {
    // GDI dashes come in pairs: an odd pattern is given twice; GDI takes 16.
    DWORD d[16];
    const size_t each = pen.dashes.size();
    // A pattern of 3 gives 6 entries, the three taken twice. A pattern of 9 would need 18 and is
    // cut off at 16.
    const size_t n = std::min<size_t>(each % 2 ? 2 * each : each, 16);
    for (size_t i = 0; i < n; ++i) d[i] = pen.dashes[i % each];
    return ExtCreatePen(style | PS_USERSTYLE, static_cast<DWORD>(pen.width), &lb, static_cast<DWORD>(n), d);
  }
  return ExtCreatePen(style | PS_SOLID, static_cast<DWORD>(pen.width), &lb, 0, nullptr);
}

void penStroke(GdiPort *p, HDC dc, GPortState *g, const GPortPathPoint *pts, QSInt32 n, const double m[6],
               double scale) {
  const bool nt = isNT();
  // A matrix that scales evenly gets a pen measured in device pixels; others
  // draw the pen through the world transform (NT only).
  const double even = nt ? evenScale(m) : 0;
  // Three cases follow: on NT an even scale has its pen measured in pixels and an uneven one uses
  // the world transform; elsewhere GdiPlanPen gets the scale itself.
  const bool transform = nt && even == 0;
  const GPortAllocator *alloc = &p->base.alloc;
  GdiPenPlan pen(alloc);
  GdiPathPlan plan(alloc), dots(alloc);
  if (!DevTry([&] {
        if (even > 0) {
          const DevVector<QSFixed> dashes = pixelDashes(alloc, g->dashes, g->dashCount, even);
          // Rounded to whole pixels but at least 1: 1.3 units at scale 2 are 2.6 and become 3. A
          // width of 0 stays 0.
          const double w = std::round(g->lineWidth / 65536.0 * even);
          const QSFixed width = g->lineWidth == 0 ? 0 : static_cast<QSFixed>(std::clamp(w, 1.0, 30000.0) * 65536.0);
          pen = GdiPlanPen(alloc, GPortGdiNT, width, g->lineCap, g->lineJoin, g->miterLimit, dashes.data(),
                           static_cast<QSInt32>(dashes.size()), 1.0, 1.0);
        } else {
          pen = GdiPlanPen(alloc, GPortGdiPlatform(), g->lineWidth, g->lineCap, g->lineJoin, g->miterLimit, g->dashes,
                           g->dashCount, scale, kPenUnit);
        }
        GdiPlanPath(pts, n, false, g->lineCap == 1, &plan, true);
        // The dots move to a plan of their own, since emitPath would otherwise put them into the
        // path that is stroked.
        dots.dots.swap(plan.dots);
        return true;
      }))
    return GdiFail(p);
  // Round dots: a disk of half the device width.
  double deviceWidth = pen.geometric ? pen.width : 1;
  // Under the transform the pen's width is in pen units, not pixels, so the dot size is taken from
  // the line width and the matrix instead.
  if (transform)
    deviceWidth = g->lineWidth / 65536.0 * std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
  else if (!nt && scale > 1.0)
    deviceWidth = pen.width;
  const QSInt32 radius = std::max<QSInt32>(1, static_cast<QSInt32>(std::lround(deviceWidth / 2)));
  if (plan.points.empty() && dots.dots.empty()) return;

  // The dots are filled, the rest stroked.
  if (!dots.dots.empty()) {
    BrushScope brush(dc, GPortGdiColorToRGB(p));
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    // The empty range 0..0 draws no points, just the dots.
    const bool ok = brush.ok() && emitPath(dc, dots, 0, 0, radius) && FillPath(dc);
    SelectObject(dc, oldPen);
    if (!ok) return GdiFail(p);
    if (plan.points.empty()) return;
  }

  // The path must be recorded before the world transform is set. GDI stores it in device
  // coordinates, so the transform then shapes the pen and leaves the points where they are.
  if (!emitPath(dc, plan, 0, plan.points.size(), 0)) return GdiFail(p);
  int oldMode = 0;
  XFORM oldXf;
  if (transform) {
    // GDI accepts a world transform only in the advanced graphics mode.
    oldMode = SetGraphicsMode(dc, GM_ADVANCED);
    if (oldMode == 0) return GdiFail(p);
    GetWorldTransform(dc, &oldXf);
    XFORM x;
    // Dividing by the pen unit undoes the finer pen measure: with m[0] = 2 the factor is 0.125, so
    // a pen 48 units wide covers 6 pixels.
    x.eM11 = static_cast<FLOAT>(m[0] / kPenUnit), x.eM12 = static_cast<FLOAT>(m[1] / kPenUnit);
    x.eM21 = static_cast<FLOAT>(m[2] / kPenUnit), x.eM22 = static_cast<FLOAT>(m[3] / kPenUnit);
    x.eDx = 0, x.eDy = 0;
    if (!ModifyWorldTransform(dc, &x, MWT_RIGHTMULTIPLY)) GdiFail(p);
  }
  // The pen is made and selected under the stroke transform, so that GDI
  // measures it there.
  HPEN hpen = makePen(pen, GPortGdiColorToRGB(p));
  HGDIOBJ oldPen = hpen != nullptr ? SelectObject(dc, hpen) : nullptr;
  // Keeps the gaps of a styled pen from being filled with the background colour.
  const int oldBk = SetBkMode(dc, TRANSPARENT);
  FLOAT oldMiter = 10;
  if (pen.setMiter) SetMiterLimit(dc, static_cast<FLOAT>(pen.miterLimit), &oldMiter);
  if (hpen == nullptr) {
    GdiFail(p);
    // No pen is there to use up the recorded path, so it is discarded rather than left in the DC.
    AbortPath(dc);
  } else {
    // StrokePath counts as failed only if it also sets an error code, so an old code has to be
    // cleared first.
    SetLastError(0);
    if (!StrokePath(dc) && GetLastError() != 0) GdiFail(p);
  }
  if (pen.setMiter) SetMiterLimit(dc, oldMiter, nullptr);
  if (oldBk != 0) SetBkMode(dc, oldBk);
  if (oldPen != nullptr) SelectObject(dc, oldPen);
  if (hpen != nullptr) DeleteObject(hpen);
  if (transform) {
    // The transform goes back before the mode, since GDI refuses to leave the advanced mode while
    // a world transform is in force.
    SetWorldTransform(dc, &oldXf);
    SetGraphicsMode(dc, oldMode);
  }
}

}  // namespace

// Code 4 strokes, code 2 fills with the nonzero rule, and other codes fill with the even-odd rule.
// The path is used up by drawing, but it is kept when no DC could be had.
void GPortGdiFillOrStroke(GdiPort *p, QSInt32 code) {
  GPortState *g = GdiState(p);
  {
    GdiDCBracket bracket(p);
    HDC dc = bracket.dc();
    if (dc == nullptr) {
      GdiFail(p);
      return;
    }
    if (!g->pathValid) {
      GPortStateNewPath(g);
      return;
    }
    const GPortPathPoint *pts = GPortPathPoints(&g->path);
    const QSInt32 n = GPortPathCount(&g->path);
    // A filled line is drawn as a hairline rather than not at all.
    const QSFixed width = g->lineWidth;
    if (code == 2 && GdiPathIsSingleLine(pts, n)) {
      code = 4;
      // Width 0 asks for the hairline. The change is made in the shared state, because the stroke
      // functions read it there, and is taken back after drawing.
      g->lineWidth = 0;
    }
    double m[6];
    DevMatrixGetDouble(&g->path.matrix, m);
    if (code == 4) {
      double scale = 1;
      // GdiPenUsable also fills in the scale that penStroke needs.
      if (GdiPenUsable(GPortGdiPlatform(), m, g->lineWidth, g->dashCount, pts, n, &scale))
        penStroke(p, dc, g, pts, n, m, scale);
      else
        outlineStroke(p, dc, g, pts, n);
    } else if (GdiChooseRoute(GPortGdiPlatform(), code, pts, n) == GdiRoutePolygon) {
      polygonFill(p, dc, code == 2, pts, n);
    } else {
      pathFill(p, dc, code == 2, pts, n);
    }
    g->lineWidth = width;
  }
  GPortStateNewPath(g);
}

void GPortGdiClipPath(GdiPort *p, bool nonZero) {
  GPortState *g = GdiState(p);
  GdiDCBracket bracket(p);
  HDC dc = bracket.dc();
  if (dc == nullptr) return GdiFail(p);
  // If this fails, the clip is left as it was.
  if (!GdiSaveOnce(p, dc)) return;
  GdiPathPlan plan(&p->base.alloc);
  if (!DevTry([&] {
        // An invalid path leaves the plan empty and so hides everything, just as an empty path
        // does.
        if (g->pathValid) GdiPlanPath(GPortPathPoints(&g->path), GPortPathCount(&g->path), true, false, &plan);
        return true;
      }))
    return GdiFail(p);
  if (plan.points.empty()) {
    // Nothing to clip to: nothing stays visible.
    if (IntersectClipRect(dc, 0, 0, 0, 0) == ERROR) GdiFail(p);
    return;
  }
  // SelectClipPath uses the DC's fill mode to decide what is inside, so the mode must hold until
  // it has run.
  FillModeScope mode(dc, nonZero);
  if (mode.old == 0) return GdiFail(p);
  if (!emitPath(dc, plan, 0, plan.points.size(), 0) || !SelectClipPath(dc, RGN_AND)) GdiFail(p);
}

void GPortGdiClipRect(GdiPort *p, const QSDevRect *r) {
  GdiDCBracket bracket(p);
  HDC dc = bracket.dc();
  if (dc == nullptr) return GdiFail(p);
  if (!GdiSaveOnce(p, dc)) return;
  // Three lines are enough, as CloseFigure adds the left edge. RGN_AND means that a clip can
  // shrink here but not grow.
  const bool ok = BeginPath(dc) && MoveToEx(dc, r->left, r->top, nullptr) && LineTo(dc, r->right, r->top) &&
                  LineTo(dc, r->right, r->bottom) && LineTo(dc, r->left, r->bottom) && CloseFigure(dc) && EndPath(dc) &&
                  SelectClipPath(dc, RGN_AND);
  if (!ok) GdiFail(p);
}
