// Rectangle arithmetic, written once for both rectangle types.
#include "qv_rect.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Taking the coordinate type from the rectangle itself lets one template body serve both the
// 16-bit QSDevRect and QVLongRect, with Clamp picking its limits to match.
template <class Rect>
using Coord = decltype(Rect::left);

// Sums arrive as long long, so the addition can't overflow before the range check; a result out of
// range sticks at the nearest limit instead of wrapping. For QSDevRect, 32760 + 10 gives 32767.
template <class Rect>
Coord<Rect> Clamp(long long value) {
  using T = Coord<Rect>;
  return (T)std::clamp<long long>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

// Each edge is clamped by itself, so a rectangle pushed against the limit loses size: left 32760
// and right 32766 moved by 10 both become 32767.
template <class Rect>
void Offset(Rect *r, long long dx, long long dy) {
  r->left = Clamp<Rect>(r->left + dx);
  r->right = Clamp<Rect>(r->right + dx);
  r->top = Clamp<Rect>(r->top + dy);
  r->bottom = Clamp<Rect>(r->bottom + dy);
}

template <class Rect>
void Normalize(Rect *r) {
  if (r->right < r->left) std::swap(r->left, r->right);
  if (r->bottom < r->top) std::swap(r->top, r->bottom);
}

template <class Rect>
QSBool Equal(const Rect *a, const Rect *b) {
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Half-open: left and top belong to the rectangle, right and bottom don't, so a point on the edge
// shared by two neighbours counts for one of them.
template <class Rect>
QSBool Contains(long long x, long long y, const Rect *r) {
  return r->left <= x && x < r->right && r->top <= y && y < r->bottom;
}

// Empty when it has no area: a zero width or height counts, as for
// QSDevRectIsEmpty.
template <class Rect>
bool Empty(const Rect &r) {
  return r.right <= r.left || r.bottom <= r.top;
}

// The clamped intersection: empty exactly when the plain one is, but kept
// inside b.
template <class Rect>
QSBool Intersect(const Rect *a, const Rect *b, Rect *out) {
  // Built in a local, so out may be the same rectangle as a or b.
  Rect r;
  r.top = std::min(std::max(a->top, b->top), b->bottom);
  r.left = std::min(std::max(a->left, b->left), b->right);
  // The outer max keeps the far edge from falling before the near one. With a spanning 0 to 10 and
  // b 20 to 30, the near edge is 20 and the far edge max(10, 20) = 20: empty, at b's border.
  r.bottom = std::max(std::min(a->bottom, b->bottom), r.top);
  r.right = std::max(std::min(a->right, b->right), r.left);
  if (out) *out = r;
  return !Empty(r);
}

}  // namespace

void QVRectSet(QSDevRect *rect, QSInt16 left, QSInt16 top, QSInt16 right, QSInt16 bottom) {
  *rect = QSDevRect{left, top, right, bottom};
}
void QVRectOffset(QSDevRect *rect, QSInt32 dx, QSInt32 dy) { Offset(rect, dx, dy); }
// Edges may cross, and nothing reorders them: insetting 0 to 10 by 6 gives 6 to 4, which
// QVRectIsEmpty reports as empty. Negative amounts grow the rectangle.
void QVRectInset(QSDevRect *rect, QSInt32 dx, QSInt32 dy) {
  rect->left = Clamp<QSDevRect>((long long)rect->left + dx);
  rect->right = Clamp<QSDevRect>((long long)rect->right - dx);
  rect->top = Clamp<QSDevRect>((long long)rect->top + dy);
  rect->bottom = Clamp<QSDevRect>((long long)rect->bottom - dy);
}
void QVRectNormalize(QSDevRect *rect) { Normalize(rect); }
QSBool QVRectIsEmpty(const QSDevRect *rect) { return Empty(*rect); }
QSBool QVRectEqual(const QSDevRect *a, const QSDevRect *b) { return Equal(a, b); }
QSBool QVRectContainsPoint(QSInt32 x, QSInt32 y, const QSDevRect *rect) { return Contains(x, y, rect); }
QSBool QVRectsIntersect(const QSDevRect *a, const QSDevRect *b) {
  return a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom;
}
QSBool QVRectIntersect(const QSDevRect *a, const QSDevRect *b, QSDevRect *out) { return Intersect(a, b, out); }
void QVRectUnion(const QSDevRect *a, const QSDevRect *b, QSDevRect *out) {
  *out = QSDevRect{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                   std::max(a->bottom, b->bottom)};
}
// The bounds start at the first point and widen over the other three; even indices are x, odd ones
// y. Right and bottom equal the largest coordinates, so QVRectContainsPoint excludes points lying
// on them.
void QVQuadBounds(const QSInt16 points[8], QSDevRect *out) {
  *out = QSDevRect{points[0], points[1], points[0], points[1]};
  for (int i = 2; i < 8; i += 2) {
    out->left = std::min(out->left, points[i]);
    out->right = std::max(out->right, points[i]);
    out->top = std::min(out->top, points[i + 1]);
    out->bottom = std::max(out->bottom, points[i + 1]);
  }
}

void QVLongRectSet(QVLongRect *rect, QSInt32 left, QSInt32 top, QSInt32 right, QSInt32 bottom) {
  *rect = QVLongRect{left, top, right, bottom};
}
void QVLongRectOffset(QVLongRect *rect, QSInt32 dx, QSInt32 dy) { Offset(rect, dx, dy); }
void QVLongRectNormalize(QVLongRect *rect) { Normalize(rect); }
QSBool QVLongRectEqual(const QVLongRect *a, const QVLongRect *b) { return Equal(a, b); }
QSBool QVLongRectContainsPoint(QSInt32 x, QSInt32 y, const QVLongRect *rect) { return Contains(x, y, rect); }
QSBool QVLongRectIntersect(const QVLongRect *a, const QVLongRect *b, QVLongRect *out) { return Intersect(a, b, out); }
