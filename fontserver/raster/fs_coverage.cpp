// The coverage fill: every pixel that the inside of an outline (nonzero
// winding) overlaps with positive area is lit. A pixel is lit when an edge
// passes through its interior, or when its centre lies inside; an edge that
// only runs along a pixel's border lights nothing by itself.
#include "fs_coverage_priv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Edge {  // 32 bytes: lower end, upper end, direction
  QSFixed xb, yb, xt, yt;
  QSInt32 dir;   // +1 drawn upwards, -1 downwards, 0 horizontal
  QSInt32 next;  // the next edge starting in the same row, or -1
  QSInt32 pad[2];
};

// The edges that start in one row; headers form a list sorted by row.
// Links are record indices, so a grown (moved) pool needs no rebasing.
struct Header {  // 16 bytes
  QSInt32 row;
  QSInt32 edges;  // first edge, or -1
  QSInt32 up, down;
};

struct State {
  FSBuffer *edges = nullptr;
  FSBuffer *headers = nullptr;
  const FSBuilderClientProcs *procs = nullptr;
  void *clientData = nullptr;
  QSInt32 count = 0;
  QSInt32 headerCount = 0;
  QSInt32 lowest = -1, highest = -1;  // ends of the header list
  QSInt32 cursor = -1;                // the header used last
  bool contourStart = true;
  QSFixed start[2] = {}, last[2] = {};
  QSFixed tolerance = 0x4000;
};

State g;

Edge *Edges() { return g.edges ? static_cast<Edge *>(g.edges->data) : nullptr; }
Header *Headers() { return g.headers ? static_cast<Header *>(g.headers->data) : nullptr; }

// Room for one more record of the given size in a pool: grown by whole
// records, doubling, so that long outlines copy little.
void Reserve(FSBuffer *pool, QSInt32 used, int64_t recordSize, const char *what) {
  if (!pool) FSRaise(FSRaiseNoMemory, what);
  int64_t need = ((int64_t)used + 1) * recordSize;
  if (need <= pool->size) return;
  int64_t extra = std::max<int64_t>(need - pool->size, std::min<int64_t>(pool->size, 1 << 20));
  extra = (extra + recordSize - 1) / recordSize * recordSize;
  if (need > INT32_MAX || extra > INT32_MAX - pool->size || !g.procs || !g.procs->GrowBuffer ||
      !g.procs->GrowBuffer(pool, (QSInt32)extra, 0, g.clientData) || pool->size < need || !pool->data)
    FSRaise(FSRaiseNoMemory, what);
}

// The header of a row, made when missing; the search starts at the cursor
// because consecutive segments mostly start in nearby rows.
QSInt32 HeaderFor(QSInt32 row) {
  Header *h = Headers();
  QSInt32 at = g.cursor;
  QSInt32 below = -1, above = -1;  // the neighbours of a new header
  if (at < 0) {
    above = g.lowest;
  } else if (h[at].row <= row) {
    while (h[at].row < row && h[at].up >= 0 && h[h[at].up].row <= row) at = h[at].up;
    if (h[at].row == row) return g.cursor = at;
    below = at;
    above = h[at].up;
  } else {
    while (h[at].down >= 0 && h[h[at].down].row >= row) at = h[at].down;
    if (h[at].row == row) return g.cursor = at;
    above = at;
    below = h[at].down;
  }
  Reserve(g.headers, g.headerCount, (int64_t)sizeof(Header), "coverage header pool exhausted");
  h = Headers();
  QSInt32 n = g.headerCount++;
  h[n] = Header{row, -1, above, below};
  if (below >= 0)
    h[below].up = n;
  else
    g.lowest = n;
  if (above >= 0)
    h[above].down = n;
  else
    g.highest = n;
  return g.cursor = n;
}

void AddEdge(QSFixed x0, QSFixed y0, QSFixed x1, QSFixed y1) {
  if (y0 == y1 && (y0 & 0xFFFF) == 0) return;  // along a row boundary: touches no interior
  if (x0 == x1 && y0 == y1) return;
  Reserve(g.edges, g.count, (int64_t)sizeof(Edge), "edge pool exhausted");
  Edge e{};
  if (y1 >= y0) {
    e = Edge{x0, y0, x1, y1, y1 > y0 ? 1 : 0, -1, {}};
  } else {
    e = Edge{x1, y1, x0, y0, -1, -1, {}};
  }
  QSInt32 hi = HeaderFor(e.yb >> 16);
  Header &h = Headers()[hi];
  e.next = h.edges;
  h.edges = g.count;
  std::memcpy(Edges() + g.count, &e, sizeof e);
  ++g.count;
}

void Begin(void *) {
  g.count = 0;
  g.headerCount = 0;
  g.lowest = g.highest = g.cursor = -1;
  g.contourStart = true;
}
void Point(const QSFixed *p, void *) {
  if (g.contourStart) {
    g.start[0] = p[0], g.start[1] = p[1];
    g.contourStart = false;
  } else {
    AddEdge(g.last[0], g.last[1], p[0], p[1]);
  }
  g.last[0] = p[0], g.last[1] = p[1];
}
void Curve(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *) {
  FSLineSink sink{g.tolerance, Point, nullptr};
  FSCurveFlatten(p0, p1, p2, p3, &sink);
}
void Close(void *) {
  if (!g.contourStart) AddEdge(g.last[0], g.last[1], g.start[0], g.start[1]);
  g.contourStart = true;
}

double X(const Edge &e, double y) {
  if (e.yt == e.yb) return e.xb;
  return e.xb + ((double)e.xt - e.xb) * ((y - e.yb) / ((double)e.yt - e.yb));
}

}  // namespace

void CoverageSetPools(FSBuffer *edgePool, FSBuffer *headerPool, const FSBuilderClientProcs *procs, void *clientData) {
  g.edges = edgePool;
  g.headers = headerPool;
  g.procs = procs;
  g.clientData = clientData;
}

void CoverageMakeProcs(FSBuildPathProcs *p, QSFixed tolerance) {
  g.tolerance = tolerance > 0 ? tolerance : 0x4000;
  *p = FSBuildPathProcs{Begin, Point, Point, Curve, Close, nullptr, nullptr};
}

QSInt32 CoverageFill(GlyphRunImage *image, QSFixed *bbox, void *cd) {
  auto clear = [&] {
    if (bbox) bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0;
    if (image) {
      image->xMin = image->xMax = image->yMin = image->yMax = 0;
      image->wordCount = 0;
      image->cleared = 0;
    }
  };
  // A last contour left open is a broken path even where its edges happen
  // to balance within every row (all of it inside one row, say).
  if (!g.contourStart && (g.last[0] != g.start[0] || g.last[1] != g.start[1])) {
    clear();
    return -2;
  }
  const Edge *edges = Edges();
  const Header *headers = Headers();
  if (g.count == 0 || !edges || g.lowest < 0 || !headers) {
    clear();
    return 0;
  }
  int64_t yLow = headers[g.lowest].row, yHigh = INT64_MIN;
  for (QSInt32 i = 0; i < g.count; ++i) {
    // A top on a row boundary reaches no pixel of that row.
    yHigh = std::max<int64_t>(yHigh, ((int64_t)edges[i].yt - 1) >> 16);
  }
  std::vector<QSInt32> active;
  std::vector<std::pair<int64_t, int64_t>> spans;  // columns [start, end)
  std::vector<std::pair<double, QSInt32>> cross;
  QSInt32 nextHeader = g.lowest;
  QSInt32 w = 0;
  int64_t rowMin = INT64_MAX, rowMax = INT64_MIN, colMin = INT64_MAX, colMax = INT64_MIN;
  if (image) image->cleared = 0;
  for (int64_t row = yLow; row <= yHigh; ++row) {
    const double r0 = (double)row * 65536.0, r1 = r0 + 65536.0, yc = r0 + 32768.0;
    if (nextHeader >= 0 && headers[nextHeader].row <= row) {
      for (QSInt32 e = headers[nextHeader].edges; e >= 0; e = edges[e].next) active.push_back(e);
      nextHeader = headers[nextHeader].up;
    }
    spans.clear();
    cross.clear();
    size_t keep = 0;
    for (QSInt32 i : active) {
      const Edge &e = edges[i];
      if ((double)e.yt <= r0) continue;  // finished
      active[keep++] = i;
      if ((double)e.yb >= r1) continue;
      // The piece inside this row, and the columns whose interior it passes.
      double lo = std::max<double>(e.yb, r0), hi = std::min<double>(e.yt, r1);
      double xa = X(e, lo), xb2 = X(e, hi);
      if (e.dir == 0) xa = e.xb, xb2 = e.xt;
      double xl = std::min(xa, xb2), xr = std::max(xa, xb2);
      int64_t c0 = (int64_t)std::floor(xl / 65536.0), c1 = (int64_t)std::ceil(xr / 65536.0);
      if (xl == xr && std::floor(xl / 65536.0) == xl / 65536.0) c1 = c0;  // on a column border
      if (c1 > c0) spans.emplace_back(c0, c1);
      if (e.dir != 0 && (double)e.yb <= yc && yc < (double)e.yt) cross.emplace_back(X(e, yc), e.dir);
    }
    active.resize(keep);
    std::sort(cross.begin(), cross.end());
    QSInt32 wind = 0;
    double enter = 0;
    for (const auto &c : cross) {
      QSInt32 before = wind;
      wind += c.second;
      if (before == 0 && wind != 0) enter = c.first;
      if (before != 0 && wind == 0) {
        // Columns whose centres lie inside: c + 0.5 in [enter, leave).
        int64_t a = (int64_t)std::ceil(enter / 65536.0 - 0.5);
        int64_t b = (int64_t)std::ceil(c.first / 65536.0 - 0.5);
        if (b > a) spans.emplace_back(a, b);
      }
    }
    if (wind != 0) {
      clear();
      return -2;
    }
    std::sort(spans.begin(), spans.end());
    size_t runs = 0;
    for (auto &s : spans) {
      if (runs > 0 && spans[runs - 1].second >= s.first) {
        spans[runs - 1].second = std::max(spans[runs - 1].second, s.second);
      } else {
        spans[runs++] = s;
      }
    }
    spans.resize(runs);
    if (runs == 0 && rowMin == INT64_MAX) continue;  // nothing yet: the image starts higher
    if (!image) continue;
    int64_t need = ((int64_t)w + 1 + 2 * (int64_t)runs) * 2;
    if (need + 16 > image->capacity) {
      // At least 2000 bytes, and half again as much as the image holds, so
      // that tall images are not copied once for every few rows.
      int64_t extra = std::max<int64_t>({2000, need + 16 - image->capacity, image->capacity / 2});
      extra = std::min<int64_t>(extra, INT32_MAX - std::max<QSInt32>(image->capacity, 0));
      if (need + 16 > INT32_MAX || !g.procs || !g.procs->GrowRunImage ||
          !g.procs->GrowRunImage((QSInt32)extra, image, 0, cd) || image->capacity < need || !image->data) {
        image->wordCount = 0;
        return RunImageNoRoom;
      }
    }
    image->data[w++] = (QSInt16)runs;
    for (auto &s : spans) {
      image->data[w++] = (QSInt16)std::clamp<int64_t>(s.first, -32768, 32767);
      image->data[w++] = (QSInt16)std::clamp<int64_t>(s.second, -32768, 32767);
    }
    if (runs > 0) {
      rowMin = std::min(rowMin, row);
      rowMax = row;
      colMin = std::min(colMin, spans.front().first);
      colMax = std::max(colMax, spans.back().second);
    }
  }
  if (rowMin == INT64_MAX) {
    clear();
    return 0;
  }
  // Rows above the last lit one were written as empty rows: drop them.
  if (image) {
    QSInt32 keepWords = 0;
    for (int64_t row = rowMin; row <= rowMax; ++row) keepWords += 1 + 2 * image->data[keepWords];
    image->wordCount = keepWords;
    image->xMin = (QSInt16)std::clamp<int64_t>(colMin, -32768, 32767);
    image->xMax = (QSInt16)std::clamp<int64_t>(colMax, -32768, 32767);
    image->yMin = (QSInt16)std::clamp<int64_t>(rowMin, -32768, 32767);
    image->yMax = (QSInt16)std::clamp<int64_t>(rowMax + 1, -32768, 32767);
  }
  if (bbox) {
    bbox[0] = (QSFixed)std::clamp<int64_t>(colMin * 65536, INT32_MIN, INT32_MAX);
    bbox[1] = (QSFixed)std::clamp<int64_t>(rowMin * 65536, INT32_MIN, INT32_MAX);
    bbox[2] = (QSFixed)std::clamp<int64_t>(colMax * 65536, INT32_MIN, INT32_MAX);
    bbox[3] = (QSFixed)std::clamp<int64_t>((rowMax + 1) * 65536, INT32_MIN, INT32_MAX);
  }
  return 0;
}

QSInt32 CoverageRenderGlyph(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                            FSGlyphRequest *request, GlyphRunImage *image, void *cd, const FSBuilderProcs *builder) {
  if (!inst || !request || !request->buffers || !builder || !builder->Outline || !builder->Result) return FSBuildBad;
  CoverageSetPools(&request->buffers[0], &request->buffers[2], procs, cd);
  FSBuildPathProcs path;
  CoverageMakeProcs(&path, inst->sizeFactor);
  return FSTrap<QSInt32>(
      [&] {
        QSInt32 r = builder->Outline(inst, procs, source, request, &path, 0, cd);
        if (r == FSBuildPending || r == FSBuildBusy) r = builder->Result(inst);
        if (r == FSBuildReady) r = FSBuildBad;  // nothing was collected
        if (r != 0) return r;
        return CoverageFill(image, request->bbox, cd);
      },
      [](QSInt32 raised) {
        return (raised >= FSRaiseFirst && raised <= FSRaiseLast) ? FSRaiseFirst - raised : FSBuildBad;
      },
      FSBuildNoMemory, FSBuildBad);
}
