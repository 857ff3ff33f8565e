// The GDI port's plans: colour bytes, fill routes, pens and the point lists of paths and clips.
#include "gdi_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gport.h"
#include "gport_gdi.h"
#include "qs_fixed.h"

namespace {

// Nearest whole pixel: GDI fills pixels from a left edge up to a right
// edge, which then agrees with sampling at pixel centres.
QSInt32 nearestPixel(QSFixed v) { return static_cast<QSInt32>((static_cast<int64_t>(v) + 0x8000) >> 16); }
// GDI's lines run through pixel centres: the pixel a point lies in.
QSInt32 pixelOf(QSFixed v) { return v >> 16; }

// The elements of one subpath: [begin, end) of the point list.
struct Span {
  QSInt32 begin, end;
};

// Each moveto opens a new span, and so does the first element if it is not a moveto, so the spans
// cover the list without gaps. Only a lone moveto at the very end is dropped; one in the middle
// keeps its one-element span.
DevVector<Span> subpaths(const GPortPathPoint *pts, QSInt32 count, const GPortAllocator *alloc) {
  DevVector<Span> out{DevAllocator<Span>(alloc)};
  for (QSInt32 i = 0; i < count; ++i) {
    if (pts[i].kind == GPortPathMove || out.empty())
      out.push_back({i, i + 1});
    else
      out.back().end = i + 1;
  }
  // A trailing lone moveto draws nothing.
  if (!out.empty() && out.back().end - out.back().begin == 1 && pts[out.back().begin].kind == GPortPathMove)
    out.pop_back();
  return out;
}

// A moveto followed only by linetos to the same point and closepaths,
// with at least one of them.
bool zeroLength(const GPortPathPoint *pts, const Span &s) {
  // Points are compared in 16.16 before any rounding, so a line shorter than a pixel still counts
  // as having length.
  if (s.end - s.begin < 2 || pts[s.begin].kind != GPortPathMove) return false;
  for (QSInt32 i = s.begin + 1; i < s.end; ++i) {
    const GPortPathPoint &p = pts[i];
    if (p.kind == GPortPathClose) continue;
    if (p.kind != GPortPathLine || p.x != pts[s.begin].x || p.y != pts[s.begin].y) return false;
  }
  return true;
}

}  // namespace

uint8_t GdiColorByte(QSFixed v) {
  if (v <= 0) return 0;
  if (v >= 0x10000) return 255;
  // The fraction is cut off, not rounded: 0x8000 gives 128 and 0xFFFF gives 255.
  return static_cast<uint8_t>(v >> 8);
}

bool GdiPathIsSingleLine(const GPortPathPoint *pts, QSInt32 count) {
  // The count is checked first because the tests below read up to three elements.
  if (count != 2 && count != 3) return false;
  if (pts[0].kind != GPortPathMove || pts[1].kind != GPortPathLine) return false;
  return count == 2 || pts[2].kind == GPortPathClose;
}

GdiRoute GdiChooseRoute(QSInt32 platform, QSInt32 code, const GPortPathPoint *pts, QSInt32 count) {
  if (platform == GPortGdiNT || code == 4) return GdiRoutePath;
  bool segment = false;
  for (QSInt32 i = 0; i < count; ++i) {
    // One curve anywhere decides for the path route, since GdiPlanPolygons leaves curve points
    // out.
    if (pts[i].kind == GPortPathCurve) return GdiRoutePath;
    if (pts[i].kind == GPortPathLine || pts[i].kind == GPortPathClose) segment = true;
  }
  // An empty list or one of movetos alone has nothing to make a polygon from and takes the path
  // route.
  return segment ? GdiRoutePolygon : GdiRoutePath;
}

bool GdiPenUsable(QSInt32 platform, const double m[4], QSFixed lineWidth, QSInt32 dashCount, const GPortPathPoint *pts,
                  QSInt32 count, double *scale) {
  *scale = 1.0;
  if (platform == GPortGdiNT) return true;
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  double factor = 1.0, ratio = 1.0;
  // Only a plain scale, or one with the axes swapped, gets a real factor and ratio. Any other
  // matrix keeps 1 for both and so passes the evenness test below.
  if (b == 0 && c == 0) {
    factor = std::fabs(a);
    // A collapsed axis gives an infinite ratio, which refuses the pen once the line is wide enough
    // for the ratio to matter.
    ratio = d != 0 ? std::fabs(a / d) : HUGE_VAL;
  } else if (a == 0 && d == 0) {
    factor = std::fabs(b);
    ratio = c != 0 ? std::fabs(b / c) : HUGE_VAL;
  }
  *scale = factor;
  const double w = lineWidth / 65536.0;
  const bool dashed = dashCount > 0;
  if (dashed && w > 1.0) return false;
  const double wx = w * std::hypot(a, b), wy = w * std::hypot(c, d);
  // Uneven scaling is tolerated while the line stays under 1.5 pixels both ways. With a = 2 and d
  // = 1, a width of 1 gives wx = 2 and is refused, while 0.5 gives 1 and passes.
  if ((wx >= 1.5 || wy >= 1.5) && !(ratio > 0.8 && ratio < 1.25)) return false;
  // GdiPlanPen rounds by the same rule when it receives this scale, so the limits below judge the
  // width the pen will get. Keep the two in step.
  const double device = factor > 1.0 ? std::round(w * factor) : w;
  if (device >= 2 && dashed) return false;
  if (device >= 6 && GdiPathIsSingleLine(pts, count)) return false;
  return true;
}

GdiPenPlan GdiPlanPen(const GPortAllocator *alloc, QSInt32 platform, QSFixed lineWidth, QSInt32 lineCap,
                      QSInt32 lineJoin, QSFixed miterLimit, const QSFixed *dashes, QSInt32 dashCount, double scale,
                      double unit) {
  GdiPenPlan pen(alloc);
  const bool nt = platform == GPortGdiNT;
  if (!nt) unit = 1.0;
  // Cap 1 and any unknown value become round; the join below falls back the same way.
  pen.end = lineCap == 0 ? GdiEndFlat : lineCap == 2 ? GdiEndSquare : GdiEndRound;
  pen.join = lineJoin == 0 ? GdiJoinMiter : lineJoin == 2 ? GdiJoinBevel : GdiJoinRound;
  const double w = lineWidth / 65536.0;
  double width = std::trunc(w * unit);
  // Off NT the scale goes into the pen itself: a width of 0.5 at scale 3 is 1.5 and rounds to 2.
  // On NT the width is in pen units instead, so 0.5 with a unit of 100 gives 50.
  if (!nt && scale > 1.0) width = std::round(w * scale);
  // The limit is applied before the cast, because converting a double outside the integer range is
  // undefined.
  pen.width = width > 1e6 ? 1000000 : static_cast<QSInt32>(width);
  if (dashCount > 0 && dashes != nullptr) {
    if (nt || pen.width >= 2) {
      pen.style = GdiPenUser;
      for (QSInt32 i = 0; i < dashCount; ++i) {
        const double len = std::trunc(dashes[i] / 65536.0 * unit);
        // No dash or gap falls below one pen unit, so a zero entry becomes 1.
        pen.dashes.push_back(len < 1 ? 1u : len > 1e6 ? 1000000u : static_cast<uint32_t>(len));
      }
    } else {
      // A thin dashed pen off NT has to use a stock style, chosen from the first dash and the
      // entry count: [3 3] gives dots, [3 1] dashes, four entries starting with 3 dash-dot.
      pen.geometric = false;
      if (dashes[0] < 2 * 0x10000 || dashCount == 1)
        pen.style = GdiPenDot;
      else if (dashCount == 2)
        pen.style = dashes[0] == dashes[1] ? GdiPenDot : GdiPenDash;
      else if (dashCount <= 4)
        pen.style = GdiPenDashDot;
      else
        pen.style = GdiPenDashDotDot;
    }
  }
  // A solid line that came out at zero width becomes a one-unit cosmetic pen. A user-dashed one
  // stays geometric and keeps its dashes.
  if (pen.width <= 0) {
    pen.width = 1;
    if (pen.style == GdiPenSolid) pen.geometric = false;
  }
  if (!pen.geometric) pen.width = 1;
  if (pen.geometric && pen.join == GdiJoinMiter) {
    pen.setMiter = true;
    pen.miterLimit = miterLimit / 65536.0;
    if (!nt && pen.miterLimit > 50.0) pen.miterLimit = 50.0;
  }
  return pen;
}

void GdiPlanPath(const GPortPathPoint *pts, QSInt32 count, bool closeOpen, bool roundDots, GdiPathPlan *out,
                 bool stroke) {
  QSInt32 (*const place)(QSFixed) = stroke ? pixelOf : nearestPixel;
  out->points.clear();
  out->types.clear();
  out->dots.clear();
  // Points and types grow together, so one index serves both; GdiPieces relies on that.
  auto push = [&](QSFixed x, QSFixed y, uint8_t type) {
    out->points.push_back({place(x), place(y)});
    out->types.push_back(type);
  };
  for (const Span &s : subpaths(pts, count, out->points.get_allocator().alloc)) {
    if (roundDots && zeroLength(pts, s)) {
      out->dots.push_back({place(pts[s.begin].x), place(pts[s.begin].y)});
      continue;
    }
    const GPortPathPoint &start = pts[s.begin];
    bool closed = false, drawn = false;
    for (QSInt32 i = s.begin; i < s.end; ++i) {
      const GPortPathPoint &p = pts[i];
      switch (p.kind) {
        case GPortPathMove: push(p.x, p.y, GdiPtMove); break;
        case GPortPathClose:
          // GDI closes figures on their last segment; a bare moveto stays open.
          if (!out->types.empty() && !closed && out->types.back() != GdiPtMove) out->types.back() |= GdiPtClose;
          // Set even if no segment was flagged, so that a segment after the closepath still begins
          // its own figure.
          closed = true;
          break;
        default:
          // A segment after a closepath starts a new figure at the subpath's start.
          if (closed) {
            push(start.x, start.y, GdiPtMove);
            closed = false;
          }
          push(p.x, p.y, p.kind == GPortPathCurve ? GdiPtBezier : GdiPtLine);
          drawn = true;
          break;
      }
    }
    // The drawn test keeps the close flag off a bare moveto. A figure reopened after a closepath
    // has cleared closed, so it is closed here too.
    if (closeOpen && !closed && drawn) out->types.back() |= GdiPtClose;
  }
}

GdiPieceList GdiPieces(const GdiPathPlan &plan) {
  GdiPieceList out{GdiPieceList::allocator_type(plan.types.get_allocator().alloc)};
  size_t start = 0;
  for (size_t i = 1; i < plan.types.size(); ++i) {
    // The close bit is masked off before comparing. Types 6, 2, 3, 6, 2 give the pieces [0, 3) and
    // [3, 5).
    if ((plan.types[i] & ~GdiPtClose) != GdiPtMove) continue;
    out.push_back({start, i});
    start = i;
  }
  if (start < plan.types.size()) out.push_back({start, plan.types.size()});
  return out;
}

void GdiPlanPolygons(const GPortPathPoint *pts, QSInt32 count, DevVector<GdiPoint> *points,
                     DevVector<QSInt32> *counts) {
  points->clear();
  counts->clear();
  QSInt32 open = 0;  // points of the polygon being gathered
  auto finish = [&] {
    // A polygon of fewer than two points is taken back off the list, so the counts always add up
    // to the number of points.
    if (open >= 2)
      counts->push_back(open);
    else
      points->resize(points->size() - static_cast<size_t>(open));
    open = 0;
  };
  GdiPoint start = {0, 0};
  bool closed = false;
  for (QSInt32 i = 0; i < count; ++i) {
    const GPortPathPoint &p = pts[i];
    const GdiPoint q = {nearestPixel(p.x), nearestPixel(p.y)};
    switch (p.kind) {
      case GPortPathMove:
        finish();
        start = q;
        points->push_back(q);
        open = 1;
        closed = false;
        break;
      case GPortPathLine:
        // Drawing on after a closepath starts another polygon at the subpath's start: moveto, two
        // linetos, closepath, lineto gives counts 3 and 2.
        if (closed) {
          finish();
          points->push_back(start);
          open = 1;
          closed = false;
        }
        points->push_back(q);
        ++open;
        break;
      case GPortPathClose: closed = true; break;
      default: break;  // curve points are skipped
    }
  }
  finish();
}

uint8_t GdiClassify(const QSDevRect &rect, const QSDevRect &clipBox) {
  QSDevRect both;
  if (!QSDevRectIntersect(&rect, &clipBox, &both)) return 255;
  return QSDevRectEqual(&both, &rect) ? 1 : 0;
}

void GdiMaskRects(const uint8_t *rows, QSInt32 rowBytes, const QSDevRect &rect, DevVector<GdiRect> *out) {
  out->clear();
  // The width is held to the bits a row really has, so a rectangle wider than its mask reads no
  // further.
  const QSInt32 w = std::min<QSInt32>(rect.right - rect.left, rowBytes * 8);
  for (QSInt32 y = rect.top; y < rect.bottom; ++y) {
    const uint8_t *row = rows + static_cast<size_t>(y - rect.top) * static_cast<size_t>(rowBytes);
    QSInt32 x = 0;
    while (x < w) {
      while (x < w && !(row[x >> 3] & (0x80 >> (x & 7)))) ++x;
      // The top bit is the leftmost pixel: a row byte of 0x6C gives the runs [1, 3) and [4, 6).
      const QSInt32 x0 = x;
      while (x < w && (row[x >> 3] & (0x80 >> (x & 7)))) ++x;
      if (x > x0) out->push_back({rect.left + x0, y, rect.left + x, y + 1});
    }
  }
}

void GdiMergeRects(DevVector<GdiRect> *rects) { GdiMergeRects(rects, 0); }

void GdiMergeRects(DevVector<GdiRect> *rects, QSInt32 slack) {
  // Exact merging: the rows of one column follow each other after sorting
  // by column. With slack, by rows, each joining a recent rectangle that
  // ends where it starts.
  std::sort(rects->begin(), rects->end(), [slack](const GdiRect &a, const GdiRect &b) {
    if (slack > 0 && a.top != b.top) return a.top < b.top;
    if (a.left != b.left) return a.left < b.left;
    if (a.right != b.right) return a.right < b.right;
    return a.top < b.top;
  });
  // Built on the same allocator as the input, which the swap at the end needs.
  DevVector<GdiRect> merged{rects->get_allocator()};
  for (const GdiRect &r : *rects) {
    bool joined = false;
    // Walks back from the newest rectangle, over at most 64 of them, which bounds the work on
    // large masks.
    for (size_t k = merged.size(); k-- > 0 && merged.size() - k <= 64 && !joined;) {
      GdiRect &m = merged[k];
      if (m.bottom == r.top && std::abs(m.left - r.left) <= slack && std::abs(m.right - r.right) <= slack) {
        // The joined rectangle may cover pixels neither part had. With slack 1, {0, 0, 10, 1} and
        // {1, 1, 11, 2} become {0, 0, 11, 2}.
        m.left = std::min(m.left, r.left), m.right = std::max(m.right, r.right), m.bottom = r.bottom;
        joined = true;
      }
      // In exact mode the sort puts a column's rows next to each other, so only the newest
      // rectangle can match.
      if (slack == 0) break;
    }
    if (!joined) merged.push_back(r);
  }
  rects->swap(merged);
}

bool GdiImageFastPath(const double m[4], QSInt32 flags, QSInt32 colorKind) {
  if (m[1] != 0 || m[2] != 0 || m[0] < 0 || m[3] < 0) return false;
  if (flags & GPortImageCalibrated) return false;
  return colorKind == GPortGray || colorKind == GPortRGB;
}
