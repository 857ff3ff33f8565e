// Rectangles and the boxes of runs and characters.
#include "gl_geometry.h"

// Does rectangle arithmetic in fixed point and measures text by its quads and advances. Boxes are
// gathered starting from RectEmpty, whose inverted edges RectIsEmpty recognises, so RectUnion and
// RectAddTo can begin with it without pulling in the origin. The text functions read through the
// host's tables; TextRunsForRange also changes the text, by splitting runs.
QSFixedRect RectEmpty() {
  QSFixedRect r;
  r.left = 0x7FFFFFFF;
  r.right = (QSFixed)0x80000000;
  r.bottom = 0x7FFFFFFF;
  r.top = (QSFixed)0x80000000;
  return r;
}

bool RectIsEmpty(const QSFixedRect &r) { return !(r.left < r.right && r.bottom < r.top); }

// A box of zero width or height counts as empty and adds nothing. If both are empty, b comes back
// as it stands.
QSFixedRect RectUnion(const QSFixedRect &a, const QSFixedRect &b) {
  if (RectIsEmpty(a)) return b;
  if (RectIsEmpty(b)) return a;
  QSFixedRect r;
  r.left = a.left < b.left ? a.left : b.left;
  r.right = a.right > b.right ? a.right : b.right;
  r.bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  r.top = a.top > b.top ? a.top : b.top;
  return r;
}

// Boxes that only touch along an edge count as overlapping.
bool RectOverlap(const QSFixedRect &a, const QSFixedRect &b) {
  return b.right >= a.left && a.right >= b.left && b.top >= a.bottom && a.top >= b.bottom;
}

bool RectContains(const QSFixedRect &r, const QSFixedPoint &p) {
  return p.h >= r.left && p.h <= r.right && p.v >= r.bottom && p.v <= r.top;
}

// Negative amounts grow the box. Insetting a box 10 wide by 6 crosses its edges, which makes it
// empty for RectIsEmpty.
QSFixedRect RectInset(const QSFixedRect &r, QSFixed dx, QSFixed dy) {
  QSFixedRect out = r;
  out.left += dx;
  out.right -= dx;
  out.bottom += dy;
  out.top -= dy;
  return out;
}

bool RectStrictlyInside(const QSFixedRect &a, const QSFixedRect &b) {
  return a.left > b.left && a.right < b.right && a.bottom > b.bottom && a.top < b.top;
}

void RectAddTo(QSFixedRect *area, const QSFixedRect &b) {
  if (area) *area = RectUnion(*area, b);
}

QSFixedRect TextQuadBox(PDEText text, QSUns32 flags, QSInt32 index) {
  QSFixedPoint q[4];
  GL_READ(PDETextGetQuad)(text, flags, index, q);
  // The corners may come in any order, as with rotated text, so all four are compared.
  QSFixedRect r = {q[0].h, q[0].v, q[0].h, q[0].v};
  for (const QSFixedPoint &p : q) {
    if (p.h < r.left) r.left = p.h;
    if (p.h > r.right) r.right = p.h;
    if (p.v < r.bottom) r.bottom = p.v;
    if (p.v > r.top) r.top = p.v;
  }
  return r;
}

void TextRunsForRange(PDEText text, QSInt32 b, QSInt32 c, QSInt32 *firstRun, QSInt32 *lastRun) {
  const QSInt32 n = GL_READ(PDETextGetNumChars)(text);
  if (b < n) {
    const QSInt32 run = GL_READ(PDETextGetRunForChar)(text, b);
    if (GL_READ(PDETextRunGetCharOffset)(text, run) != b) GL_WRITE(PDETextSplitRunAt)(text, b);
  }
  if (c > 0 && c < n) {
    const QSInt32 run = GL_READ(PDETextGetRunForChar)(text, c);
    if (GL_READ(PDETextRunGetCharOffset)(text, run) != c) GL_WRITE(PDETextSplitRunAt)(text, c);
  }
  // Looked up only after both splits, since a split renumbers the runs behind it: one run of 10
  // characters with b = 3 and c = 7 becomes three runs, and both results are 1.
  if (firstRun) *firstRun = b < n ? GL_READ(PDETextGetRunForChar)(text, b) : GL_READ(PDETextGetNumRuns)(text);
  if (lastRun) *lastRun = c > 0 ? GL_READ(PDETextGetRunForChar)(text, c - 1) : 0;
}

QSFixed FxMul(QSFixed a, QSFixed b) { return GL_SUPPORT(FixedMul, QSFixedMultiply)(a, b); }
QSFixed FxDiv(QSFixed a, QSFixed b) { return GL_SUPPORT(FixedDiv, QSFixedDivide)(a, b); }

QSFixed TextAdvances(PDEText t, QSInt32 index, QSInt32 n) {
  QSFixed sum = 0;
  for (QSInt32 i = index; i < index + n; ++i) {
    QSFixedPoint a;
    GL_READ(PDETextGetAdvanceWidth)(t, kPDETextChar | kPDETextPageSpace, i, &a);
    sum += a.h;
  }
  return sum;
}
