// Character paths into TrueType glyph points: lines as on-curve points,
// cubic curves as runs of quadratic control points whose on-curve points
// between them are left implied.
#include "fs_ttwriter_priv.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Turns a glyph's path callbacks into one flat list of points. A move only notes the current
// point; the first line or curve after it opens a contour there, and closing marks the last point
// added. Cubics are cut into equal steps of t, each giving one off-curve control. The path procs
// return nothing, so the first error is kept in the writer and stops further points until the
// writer raises it at the glyph's end.
constexpr QSInt32 kPointStep = 100;
constexpr QSInt32 kMaxGlyphPoints = 0xFFFF;  // the format's point indices are 16-bit
constexpr QSInt32 kMaxGlyphContours = 0x7FFF;

QSInt32 Sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (QSInt32)v; }

// The 2.30 product: (v * t) / 2^30, rounded half away from zero.
QSInt32 MulFrac(QSInt32 v, QSInt32 t) {
  const int64_t p = (int64_t)v * t;
  const int64_t half = (int64_t)1 << 29;
  return Sat32(p >= 0 ? (p + half) >> 30 : -((-p + half) >> 30));
}

// Halves round upward: -0.5 gives 0 and 0.5 gives 1. The 64-bit sum can't wrap near the largest
// value.
QSInt32 RoundFixed(QSFixed v) { return (QSInt32)(((int64_t)v + 0x8000) >> 16); }

void SetError(TTWriter *w, QSInt32 code) {
  if (!w->error) w->error = code;
}

void AddPoint(TTWriter *w, QSFixed x, QSFixed y, bool onCurve) {
  if (w->error) return;
  // The box grows by rounded values while the point keeps its 16.16 ones. WriteGlyphEntry rounds
  // by the same rule, so the written points stay inside the written box.
  const QSInt32 rx = RoundFixed(x), ry = RoundFixed(y);
  if (rx < -32768 || rx > 32767 || ry < -32768 || ry > 32767) return SetError(w, TTErrTooLarge);
  TTGrowArray &a = w->points;
  if (a.count >= kMaxGlyphPoints) return SetError(w, TTErrTooLarge);
  if (!TTGrowArrayEnsure(&a, a.count)) return SetError(w, TTErrNoMemory);
  static_cast<TTGlyphPoint *>(a.data)[a.count++] = TTGlyphPoint{0, (QSInt16)(onCurve ? 1 : 0), x, y};
  QSInt32 *b = w->glyphBox;
  if (rx < b[0]) b[0] = rx;
  if (ry < b[1]) b[1] = ry;
  if (rx > b[2]) b[2] = rx;
  if (ry > b[3]) b[3] = ry;
}

// Adding the start point this late means a move with nothing drawn after it leaves no stray point.
void StartContour(TTWriter *w) {
  if (w->contourStarted) return;
  AddPoint(w, w->currentX, w->currentY, true);
  w->contourStarted = true;
}

TTWriter *Of(void *client) { return static_cast<TTWriter *>(client); }

void QSCALL Begin(void *client) { TTResetGlyph(Of(client)); }

void QSCALL MoveTo(void *client, const QSFixed *p) {
  TTWriter *w = Of(client);
  w->currentX = p[0];
  w->currentY = p[1];
}

void QSCALL LineTo(void *client, const QSFixed *p) {
  TTWriter *w = Of(client);
  StartContour(w);
  AddPoint(w, p[0], p[1], true);
  w->currentX = p[0];
  w->currentY = p[1];
}

void QSCALL CurveTo(void *client, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3) {
  TTWriter *w = Of(client);
  StartContour(w);
  TTCubicToQuadratic(w, p1, p2, p3);
}

void QSCALL Close(void *client) { TTCloseContour(Of(client)); }

const FSPathProcs kProcs = {Begin, MoveTo, LineTo, CurveTo, Close};

}  // namespace

bool TTGrowArrayEnsure(TTGrowArray *a, QSInt32 index) {
  if (index < a->capacity) return true;
  if (index < 0 || a->step <= 0 || a->elemSize <= 0) return false;
  // Capacity counts elements and grows in whole steps: with step 100, index 199 on an empty array
  // gives 200.
  int64_t capacity = a->capacity;
  while (capacity <= index) capacity += a->step;
  const int64_t bytes = capacity * a->elemSize;
  if (bytes > INT32_MAX) return false;
  TTWriter *w = a->owner;
  void *p = w->procs.reallocate(w->procs.client, a->data, (QSUns32)bytes);
  // On failure data and capacity stay as they were, so the old block can still be used and freed.
  if (!p) {
    if (w->procs.message) w->procs.message("*** Fatal Error ***\n");
    return false;
  }
  a->data = p;
  a->capacity = (QSInt32)capacity;
  return true;
}

// The point memory is kept for the next glyph. The error is left standing too, so a path that
// begins again can't hide it; TTNewGlyph clears it.
void TTResetGlyph(TTWriter *w) {
  w->currentX = w->currentY = 0;
  w->contourStarted = false;
  w->contours = 0;
  w->lastEnd = -1;
  w->points.count = 0;
  // The box of the points themselves: the maxima start below any point.
  w->glyphBox[0] = w->glyphBox[1] = 32767;
  w->glyphBox[2] = w->glyphBox[3] = -32768;
}

void TTCloseContour(TTWriter *w) {
  // A close with nothing drawn since the last one marks nothing.
  if (w->error || w->points.count - 1 <= w->lastEnd) {
    w->contourStarted = false;
    return;
  }
  if (w->contours >= kMaxGlyphContours) return SetError(w, TTErrTooLarge);
  static_cast<TTGlyphPoint *>(w->points.data)[w->points.count - 1].endOfContour = 1;
  w->lastEnd = w->points.count - 1;
  w->contourStarted = false;
  ++w->contours;
}

const FSPathProcs *TTPathProcs() { return &kProcs; }

// Cutting a cubic into k pieces divides its t^3 coefficient by k^3, so the edges at 8k^3 hold each
// piece's share to about 8 units. A coefficient of 100.0 passes 64 but not 216 and gives 3 pieces;
// from about 27000 on the count stays at 16.
QSInt32 TTCubicPieces(QSFixed m) {
  for (QSInt32 k = 1; k <= 15; ++k) {
    const int64_t edge = ((int64_t)(8 * k * k * k) << 16) + 8;
    if (m < edge) return k;
  }
  return 16;
}

void TTCubicToQuadratic(TTWriter *w, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3) {
  const QSFixed p0[2] = {w->currentX, w->currentY};
  w->currentX = p3[0];
  w->currentY = p3[1];
  // Coefficients a t^3 + b t^2 + c t + d per axis. A curve whose
  // coefficients pass 32 bits spans far more than the format's coordinate
  // range.
  QSInt32 a[2], b[2], c[2], d[2];
  for (int i = 0; i < 2; ++i) {
    const int64_t P0 = p0[i], P1 = p1[i], P2 = p2[i], P3 = p3[i];
    const int64_t A = (P1 - P2) * 3 + P3 - P0, B = (P0 - 2 * P1 + P2) * 3, C = (P1 - P0) * 3;
    if (A != Sat32(A) || B != Sat32(B) || C != Sat32(C)) return SetError(w, TTErrTooLarge);
    a[i] = (QSInt32)A;
    b[i] = (QSInt32)B;
    c[i] = (QSInt32)C;
    d[i] = (QSInt32)P0;
  }
  const QSInt32 m = std::max(std::abs((int64_t)a[0]), std::abs((int64_t)a[1])) > INT32_MAX
                        ? INT32_MAX
                        : (QSInt32)std::max(std::abs((int64_t)a[0]), std::abs((int64_t)a[1]));
  const QSInt32 n = TTCubicPieces(m);
  // One step of t in 2.30, rounded: 3 pieces give 357913941.
  const QSInt32 dt = (QSInt32)((((int64_t)1 << 30) + n / 2) / n);
  QSInt32 halfPrev[2], quarterTangentPrev[2];
  for (int i = 0; i < 2; ++i) {
    halfPrev[i] = d[i] / 2;
    quarterTangentPrev[i] = MulFrac(c[i], dt) / 4;
  }
  for (QSInt32 k = 1; k <= n; ++k) {
    const QSInt32 t = Sat32((int64_t)k * dt);
    QSFixed control[2];
    for (int i = 0; i < 2; ++i) {
      QSInt32 x = Sat32((int64_t)MulFrac(a[i], t) + b[i]);
      x = Sat32((int64_t)MulFrac(x, t) + c[i]);
      const QSInt32 half = Sat32(((int64_t)MulFrac(x, t) + d[i]) / 2);
      QSInt32 tangent = Sat32((int64_t)MulFrac(Sat32((int64_t)a[i] * 3), t) + (int64_t)b[i] * 2);
      tangent = Sat32((int64_t)MulFrac(tangent, t) + c[i]);
      tangent = MulFrac(tangent, dt);
      const QSInt32 quarter = tangent / 4;
      // The control is the mean of the piece's ends plus a quarter of the start tangent less the
      // end tangent, both scaled to the step. With ends 0 and 0 and cubic controls 20 and 20, the
      // tangents are 60 and -60, so it is 15 + 15 = 30.
      control[i] = Sat32((int64_t)half + halfPrev[i] + quarterTangentPrev[i] - quarter);
      halfPrev[i] = half;
      quarterTangentPrev[i] = quarter;
    }
    AddPoint(w, control[0], control[1], false);
  }
  // The end is taken from the input, not from the last step, as n * dt can miss 1.0 by rounding.
  AddPoint(w, p3[0], p3[1], true);
}
