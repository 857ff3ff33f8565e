// Line layout and justification.
#include "gl_layout.h"

#include "gl_geometry.h"
#include "gl_lines.h"

namespace {

// Moves and stretches the runs of a line when its text or its edges change. LineReflow picks the
// action by justification: a sideways shift of some runs, or for full justification a new spread
// between two edges. LineJustify and LineFitRange both end in Spread, which clears the old
// spacing, measures the runs and shares out the difference as word and character spacing. The
// boxes before and after a change are added to the caller's area, which may be null.
constexpr QSFixed kThreeQuarters = 0xC000;
constexpr QSFixed kNear = 100;  // raw units left of a change still count as after it
constexpr unsigned char kSpace = 32;

QSFixed RunX(PDEText t, QSInt32 run) {
  QSFixedMatrix m;
  GL_READ(PDETextGetMatrix)(t, kPDETextRun, run, &m);
  return m.h;
}

QSFixedRect RunBox(PDEText t, QSInt32 run) {
  QSFixedRect b;
  GL_READ(PDETextGetBBox)(t, kPDETextRun, run, &b);
  return b;
}

void MoveRun(PDEText t, QSInt32 run, QSFixed dx, QSFixedRect *area) {
  RectAddTo(area, RunBox(t, run));
  QSFixedMatrix m;
  GL_READ(PDETextGetMatrix)(t, kPDETextRun, run, &m);
  m.h += dx;
  GL_WRITE(PDETextRunSetMatrix)(t, run, &m);
  RectAddTo(area, RunBox(t, run));
}

QSFixed Advance(PDEText t, QSInt32 run) {
  QSFixedPoint a;
  GL_READ(PDETextGetAdvanceWidth)(t, kPDETextRun | kPDETextPageSpace, run, &a);
  return a.h;
}

// Steps 3 to 7 of justification over runs first..last between left and right.
void Spread(PDEText t, QSInt32 first, QSInt32 last, QSFixed left, QSFixed right, QSFixedRect *area) {
  QSFixed W = 0, N = 0;
  QSInt32 S = 0;
  for (QSInt32 r = first; r <= last; ++r) {
    PDETextState ts;
    GL_READ(PDETextGetTextState)(t, kPDETextRun, r, &ts, sizeof ts);
    if (ts.charSpacing != 0 || ts.wordSpacing != 0) {
      RectAddTo(area, RunBox(t, r));
      ts.charSpacing = ts.wordSpacing = 0;
      ts.flags |= kPDETextCharSpacingSet | kPDETextWordSpacingSet;
      GL_WRITE(PDETextRunSetTextState)(t, r, &ts, sizeof ts);
    }
    // Measured only after the spacing is cleared, so that W is the natural width; old spacing
    // would otherwise be counted as text.
    W += Advance(t, r);
    const QSInt32 n = GL_READ(PDETextRunGetNumChars)(t, r);
    const QSInt32 at = GL_READ(PDETextRunGetCharOffset)(t, r);
    for (QSInt32 i = 0; i < n; ++i) {
      unsigned char c = 0;
      GL_READ(PDETextGetText)(t, kPDETextChar, at + i, &c);
      if (c == kSpace) ++S;
    }
    QSFixedMatrix m;
    GL_READ(PDETextGetMatrix)(t, kPDETextRun, r, &m);
    // N is the width that a character spacing of 1 would add, since the run's matrix scales the
    // spacing.
    N += n * m.a;
  }
  const QSFixed g = (right - left) - W;
  QSFixed w = 0;
  if (S > 0) {
    // Three quarters of the gap goes to the spaces: with g = 40, S = 4 and N = 500 each space gets
    // 7.5, and the remaining 10 gives c = 10 / 500 = 0.02. With g = -10 the clamp below holds w at
    // 0 and c becomes -0.02, so a line that is too long is tightened by character spacing alone.
    w = FxDiv(FxMul(g, kThreeQuarters), S << 16);
    if (w < 0) w = 0;
  }
  const QSFixed c = N ? FxDiv(g - w * S, N) : 0;
  QSFixed x = left;
  for (QSInt32 r = first; r <= last; ++r) {
    RectAddTo(area, RunBox(t, r));
    QSFixedMatrix m;
    GL_READ(PDETextGetMatrix)(t, kPDETextRun, r, &m);
    if (m.h != x) {
      m.h = x;
      GL_WRITE(PDETextRunSetMatrix)(t, r, &m);
    }
    PDETextState ts;
    GL_READ(PDETextGetTextState)(t, kPDETextRun, r, &ts, sizeof ts);
    ts.flags |= kPDETextCharSpacingSet | kPDETextWordSpacingSet;
    ts.charSpacing = c;
    // w is a page distance, but word spacing is in units of the run's scale: 7.5 at scale 10 is
    // stored as 0.75.
    ts.wordSpacing = m.a ? FxDiv(w, m.a) : 0;
    GL_WRITE(PDETextRunSetTextState)(t, r, &ts, sizeof ts);
    // Read back after the new spacing is set, so the next run starts where this one now ends.
    x += Advance(t, r);
    RectAddTo(area, RunBox(t, r));
  }
}

// A first of -1 leaves no run out.
bool LeftOut(PDEText text, QSInt32 first, QSInt32 last, PDEText t, QSInt32 r) {
  return text == t && first >= 0 && r >= first && r <= last;
}

}  // namespace

void RunsShiftRight(PDEContainer line, QSFixed dx, QSFixed threshold, PDEText text, QSInt32 first, QSInt32 last,
                    QSFixedRect *area) {
  PDEText t = LineGetText(line);
  if (dx == 0 || !t) return;
  const QSInt32 runs = GL_READ(PDETextGetNumRuns)(t);
  for (QSInt32 r = 0; r < runs; ++r)
    if (RunX(t, r) >= threshold && !LeftOut(text, first, last, t, r)) MoveRun(t, r, dx, area);
}

// With the same arguments this moves exactly the runs that RunsShiftRight leaves alone, because
// the named runs are included here and excluded there.
void RunsShiftLeft(PDEContainer line, QSFixed dx, QSFixed threshold, PDEText text, QSInt32 first, QSInt32 last,
                   QSFixedRect *area) {
  PDEText t = LineGetText(line);
  if (dx == 0 || !t) return;
  const QSInt32 runs = GL_READ(PDETextGetNumRuns)(t);
  for (QSInt32 r = 0; r < runs; ++r)
    if (RunX(t, r) < threshold || LeftOut(text, first, last, t, r)) MoveRun(t, r, dx, area);
}

void LineReflow(PDEContainer line, QSFixed delta, QSFixed x, PDEText text, QSInt32 first, QSInt32 last, QSFixed left,
                QSFixed right, QSFixedRect *area) {
  const QSFixed t = x - kNear;
  switch (LineGetJustification(line)) {
    case kGLJustRight: RunsShiftLeft(line, -delta, t, text, first, last, area); break;
    case kGLJustCentre:
      RunsShiftRight(line, delta, t, text, first, last, area);
      // For delta = 10 the runs after x have just moved by 10; now the whole line goes back by 5,
      // so the growth is 5 to each side of the centre.
      RunsShiftRight(line, -FxDiv(delta, 2 << 16), kGLNoEdge, nullptr, -1, -1, area);
      break;
    case kGLJustFull: LineJustify(line, left, right, area); break;
    default: RunsShiftRight(line, delta, t, text, first, last, area); break;
  }
}

bool LineJustify(PDEContainer line, QSFixed left, QSFixed right, QSFixedRect *area) {
  QSFixedRect box;
  LineGetBox(line, &box);
  RectAddTo(area, box);
  // A missing edge keeps its present place, so the quad box has to be read before Spread moves the
  // runs.
  if (left == kGLNoEdge || right == kGLNoEdge) {
    QSFixedRect q;
    LineGetQuadBox(line, &q);
    if (left == kGLNoEdge) left = q.left;
    if (right == kGLNoEdge) right = q.right;
  }
  PDEText t = LineGetText(line);
  if (!t || GL_READ(PDETextGetNumChars)(t) == 0) return true;
  Spread(t, 0, GL_READ(PDETextGetNumRuns)(t) - 1, left, right, area);
  LineGetBox(line, &box);
  RectAddTo(area, box);
  return true;
}

bool LineFitRange(PDEContainer line, QSInt32 start, QSInt32 end, const QSFixedRect &bounds, QSFixedRect *area) {
  // Bounds still as RectEmpty made them give no edges to fit to.
  if (bounds.left == 0x7FFFFFFF || bounds.right == kGLNoEdge) return false;
  if (start >= end) return true;
  PDEText t = LineGetText(line);
  if (!t) return false;
  // Runs are taken whole. A range that begins or ends inside a run stretches all of that run
  // unless it was split beforehand, as TextRunsForRange does.
  Spread(t, GL_READ(PDETextGetRunForChar)(t, start), GL_READ(PDETextGetRunForChar)(t, end - 1), bounds.left,
         bounds.right, area);
  return true;
}

bool LineSetMargins(PDEContainer line, QSFixed left, QSFixed right, QSFixedRect *area) {
  if (area) *area = RectEmpty();
  if (!line) return false;
  QSFixedRect q;
  LineGetQuadBox(line, &q);
  const QSInt32 J = LineGetJustification(line);
  if ((left == q.left && right == q.right) || (J == kGLJustRight && right == q.right) ||
      (J == kGLJustLeft && left == q.left))
    return false;
  if (J == kGLJustFull) {
    if (right < left) return false;
    LineJustify(line, left, right, area);
    return true;
  }
  const QSFixed dx = J == kGLJustRight ? right - q.right : left - q.left;
  RunsShiftRight(line, dx, kGLNoEdge, nullptr, -1, -1, area);
  if (area) {
    // Widens the area to the line's old extent, at the height gathered so far. If no run moved,
    // the area is still inverted and so is this box, and the union stays empty.
    QSFixedRect old = {q.left, area->top, q.right, area->bottom};
    *area = RectUnion(*area, old);
  }
  return true;
}
