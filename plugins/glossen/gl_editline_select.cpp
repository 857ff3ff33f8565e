// Edit-line selections: hit tests, drag, word and line selection, the
// caret moves of the arrow keys, the selection box, and the layout of a
// record's line (fitting, margins).
#include <cstdint>
#include <cstdlib>

#include "gl_editline.h"
#include "gl_errors.h"
#include "gl_geometry.h"
#include "gl_layout.h"
#include "gl_pagecache.h"

namespace {

constexpr QSFixed kCaretPastEnd = 2;  // raw units right of the last advance
// Narrows the drag box at its left and right, so that merely touching the edge of a neighbouring
// character doesn't select it.
constexpr QSFixed kDragInset = 2;
constexpr unsigned char kSpace = 32;

PDEText TextOf(const EditLine *r) { return r && r->line ? LineGetText(r->line) : nullptr; }

QSInt32 Count(PDEText t) { return t ? GL_READ(PDETextGetNumChars)(t) : 0; }

unsigned char CharAt(PDEText t, QSInt32 i) {
  unsigned char c = 0;
  GL_READ(PDETextGetText)(t, kPDETextChar, i, &c);
  return c;
}

// Whether character i is followed by a gap that parts words: the line's
// spacing normalisation puts the distance to the next run into the char
// spacing of the character before it (in units of the font's size); a
// spacing the next character shares is the text's letter spacing.
constexpr QSFixed kWordGap = 0x2666;  // 0.15 of the size; kerns stay below
QSFixed CharSpacing(PDEText t, QSInt32 i) {
  PDETextState ts{};
  GL_READ(PDETextGetTextState)(t, kPDETextChar, i, &ts, sizeof ts);
  return ts.charSpacing;
}
// Compares the spacing with that of the next character. 0x3000 followed by 0 is a word gap, but
// 0x3000 on both is letter spacing and gives a difference of 0. The last character has no
// successor and never counts. The 64-bit difference can't overflow.
bool GapAfter(PDEText t, QSInt32 i, QSInt32 n) {
  if (i < 0 || i + 1 >= n) return false;
  return (int64_t)CharSpacing(t, i) - CharSpacing(t, i + 1) >= kWordGap;
}

// The sum is formed in 64 bits, since two large coordinates could overflow the fixed type.
QSFixed Centre(const QSFixedRect &b) { return (QSFixed)(((int64_t)b.left + b.right) / 2); }

// x right after the last character.
QSFixed EndX(PDEText t, QSInt32 n) { return TextCharOrigin(t, n - 1) + TextAdvances(t, n - 1, 1) + kCaretPastEnd; }

QSInt32 SelEnd(const EditLine *r) { return r->rangeCount > 0 ? r->ranges[r->rangeCount - 1].end : r->ranges[0].end; }

// A caret is one empty range with a count of 0. Anchor and box are left alone, so callers set the
// anchor themselves and finish with EditLineUpdateBox.
void Caret(EditLine *r, QSInt32 at) {
  r->ranges[0] = {at, at};
  r->rangeCount = 1;
  r->selCount = 0;
}

// start, end (of the whole selection) and count set as one range.
void Span(EditLine *r, QSInt32 start, QSInt32 end) {
  r->ranges[0] = {start, end};
  r->rangeCount = 1;
  r->selCount = end - start;
}

EditLine *Done(EditLine *r) {
  EditLineUpdateBox(r);
  return r;
}

// Ends a move that can't be made: the copy goes back to the pool and the caller, getting null,
// keeps its old record.
EditLine *None(EditLine *r) {
  EditLineRelease(r);
  return nullptr;
}

// Keeps the character indices, not the horizontal position, when going to the next line. A bounded
// record never leaves its line: up goes to lineStart, down to lineEnd. Extending vertically isn't
// supported and gives null.
EditLine *MoveVertical(const EditLine *record, bool extend, bool up) {
  if (!record || !record->line || extend) return nullptr;
  PDEContainer other = nullptr;
  // The neighbour is looked up before copying, so at the first or last line no record is taken
  // from the pool.
  if (!record->bounded) {
    other = up ? LinePrevious(record->line) : LineNext(record->line);
    if (!other) return nullptr;
  }
  EditLine *r = EditLineCopy(record);
  if (!r) return nullptr;
  if (record->bounded) {
    Caret(r, up ? r->lineStart : r->lineEnd);
    r->anchor = r->ranges[0].start;
    return Done(r);
  }
  QSInt32 start = r->ranges[0].start, end = SelEnd(r);
  const QSInt32 c = Count(LineGetText(other));
  r->line = other;
  // A shorter line clips the selection. With 8 to 12 selected, a line of 10 characters gives 8 to
  // 10, and one of 5 gives a caret at 5.
  if (c < end) {
    end = c;
    if (start > c) start = c;
    r->selCount = end - start;
  }
  r->ranges[0] = {start, end};
  r->rangeCount = 1;
  r->anchor = start;
  return Done(r);
}

}  // namespace

// Returns a caret index from 0 to the character count, or -1 if no run's box holds the point. With
// character centres at 100 and 110, x = 107 gives 1 with side 0 and x = 112 gives 2 with side 1.
// The side is written only on a hit.
QSInt32 TextHitChar(PDEText t, QSInt32 firstRun, QSInt32 lastRun, const QSFixedPoint &point, QSInt16 *side) {
  if (!t) return -1;
  const QSInt32 n = Count(t);
  QSInt32 hit = -1, nearest = -1;
  int64_t best = 0;
  for (QSInt32 run = firstRun; run <= lastRun; ++run) {
    if (!RectContains(TextQuadBox(t, kPDETextRun, run), point)) continue;
    const QSInt32 at = GL_READ(PDETextRunGetCharOffset)(t, run);
    const QSInt32 len = GL_READ(PDETextRunGetNumChars)(t, run);
    bool nearer = false;
    QSFixed centre = 0;
    for (QSInt32 i = at; i < at + len; ++i) {
      const QSFixed c = Centre(TextCharBox(t, i));
      const int64_t d = std::llabs((int64_t)point.h - c);
      // The best distance carries over from run to run, so where runs overlap a later one wins
      // only with a closer character.
      if (nearest < 0 || d < best) {
        nearest = i;
        best = d;
        centre = c;
        nearer = true;
      }
    }
    // This run holds the point but has no closer character, so the earlier hit stands.
    if (!nearer) break;
    if (centre < point.h) {
      hit = nearest + 1;
      if (side) *side = 1;
    } else {
      hit = nearest;
      if (side) *side = 0;
    }
    if (hit == n) break;
  }
  return hit;
}

EditLine *EditLineAtPoint(PDPage page, const QSFixedPoint &point, const EditLine *current) {
  PDEContent content = PageContentGet(page, false);
  if (!content) return nullptr;
  PDEContainer line = nullptr;
  QSInt32 hit = -1;
  QSInt16 side = 0;
  // The current line is tried first, so where lines overlap, a click stays in the line being
  // edited.
  if (current && current->line && current->page &&
      GL_MODEL(PDPageGetDoc)(current->page) == GL_MODEL(PDPageGetDoc)(page) &&
      GL_MODEL(PDPageGetNumber)(current->page) == GL_MODEL(PDPageGetNumber)(page)) {
    PDEText t = LineGetText(current->line);
    if (t) hit = TextHitChar(t, 0, GL_READ(PDETextGetNumRuns)(t) - 1, point, &side);
    if (hit >= 0) line = current->line;
  }
  const QSInt32 elems = GL_READ(PDEContentGetNumElems)(content);
  for (QSInt32 i = 0; i < elems && !line; ++i) {
    PDEElement e = GL_READ(PDEContentGetElem)(content, i);
    if (!LineIsLine(e)) continue;
    PDEText t = LineGetText(e);
    if (!t) continue;
    const QSInt32 runs = GL_READ(PDETextGetNumRuns)(t);
    // A line without runs has no character boxes to hit, so a box is built from its stored
    // attributes. With matrix.h 100, baseline 700 and a and d both 12 it spans 100 to 112 across
    // and 700 to 712 upwards; the sole caret index is 0.
    if (runs == 0) {
      const CharAttrs *a = CharAttrsStored(e);
      if (!a) continue;
      const QSFixedRect box = {a->matrix.h, a->baseline + a->matrix.d, a->matrix.h + a->matrix.a, a->baseline};
      if (RectContains(box, point)) {
        line = e;
        hit = 0;
        side = 1;
      }
      continue;
    }
    hit = TextHitChar(t, 0, runs - 1, point, &side);
    if (hit >= 0) line = e;
  }
  if (!line) return nullptr;
  EditLine *r = EditLineNew(kEditLineOrdinary, page);
  if (!r) return nullptr;
  r->line = line;
  Caret(r, hit);
  r->anchor = hit;
  r->caretSide = side;
  return Done(r);
}

// Moves the caret of a bounded record in place, searching just the runs that cover its stretch.
// When it returns false the record is unchanged, as every test comes before the first write.
bool EditLinePlaceCaret(EditLine *record, const QSFixedPoint &point) {
  if (!record || !record->bounded || !RectContains(record->bounds, point)) return false;
  PDEText t = TextOf(record);
  if (!t || record->lineStart >= record->lineEnd) return false;
  QSInt32 first = 0, last = -1;
  TextRunsForRange(t, record->lineStart, record->lineEnd, &first, &last);
  QSInt16 side = 0;
  const QSInt32 hit = TextHitChar(t, first, last, point, &side);
  if (hit < 0) return false;
  Caret(record, hit);
  record->anchor = hit;
  record->caretSide = side;
  EditLineUpdateBox(record);
  return true;
}

// More than kEditLineMaxRanges ranges: the rest join the last one.
void EditLineExtendToPoint(EditLine *record, const QSFixedPoint &point) {
  PDEText t = TextOf(record);
  if (!t) return;
  const QSInt32 n = Count(t);
  // The drag box runs from the anchor to the point. An anchor at or past the character count, or
  // an unset one, has no character to measure, so the line's end is used.
  QSFixed ax = point.h;
  if (record->anchor >= 0 && record->anchor < n)
    ax = TextCharOrigin(t, record->anchor);
  else if (n > 0)
    ax = EndX(t, n);
  QSFixedRect box;
  LineGetQuadBox(record->line, &box);
  // Vertically the box runs from the middle of the line to the point. It therefore still meets the
  // line when the pointer is far above or below it.
  const QSFixed m = (QSFixed)(((int64_t)box.bottom + box.top) / 2);
  const QSFixedRect sel = RectInset(
      {ax < point.h ? ax : point.h, point.v > m ? point.v : m, ax < point.h ? point.h : ax, point.v < m ? point.v : m},
      kDragInset, 0);
  QSInt32 first = 0, last = GL_READ(PDETextGetNumRuns)(t) - 1;
  if (record->bounded) TextRunsForRange(t, record->lineStart, record->lineEnd, &first, &last);
  // The selection is rebuilt from nothing at each call while the anchor stays, so a drag can
  // shrink or cross over the anchor.
  record->kind = kEditLineOrdinary;
  record->selCount = 0;
  record->rangeCount = 0;
  record->selBox = RectEmpty();
  bool open = false;
  for (QSInt32 run = first; run <= last; ++run) {
    if (!RectOverlap(TextQuadBox(t, kPDETextRun, run), sel)) continue;
    const QSInt32 at = GL_READ(PDETextRunGetCharOffset)(t, run);
    const QSInt32 len = GL_READ(PDETextRunGetNumChars)(t, run);
    for (QSInt32 i = at; i < at + len; ++i) {
      const QSFixedRect c = TextCharBox(t, i);
      if (!RectOverlap(c, sel)) {
        open = false;
        continue;
      }
      // Within a run, touching characters extend the range begun before them: hits on 3, 4, 5 and
      // 9 give {3, 6} and {9, 10} with selCount 4. When the ranges are used up the last one
      // stretches over the gap, but selCount still counts only characters hit.
      if (open || record->rangeCount == kEditLineMaxRanges) {
        record->ranges[record->rangeCount - 1].end = i + 1;
      } else {
        record->ranges[record->rangeCount++] = {i, i + 1};
      }
      open = true;
      ++record->selCount;
      record->selBox = RectUnion(record->selBox, c);
    }
  }
}

// Widens the selection to whole words and takes in the spaces that follow. In "one two three" a
// caret at 5 becomes 4 to 8, "two" with its space. A bounded record doesn't grow past lineStart or
// lineEnd.
void EditLineSelectWord(EditLine *record) {
  PDEText t = TextOf(record);
  if (!t) return;
  const QSInt32 n = Count(t);
  const QSInt32 lo = record->bounded ? record->lineStart : 0;
  const QSInt32 hi = record->bounded ? record->lineEnd : n;
  QSInt32 s = record->ranges[0].start, e = SelEnd(record);
  // Words end at a space or at a gap after a character: most producers
  // (TeX, groff) part words by moving on, without space characters.
  auto endsWord = [&](QSInt32 i) { return CharAt(t, i) == kSpace || GapAfter(t, i, n); };
  if (lo < s && s - 1 < n) {
    while (s > lo + 1 && !endsWord(s - 1)) --s;
    // The loop stops one short of the lower limit; this last step takes in the first character
    // unless a word ends there.
    if (s == lo + 1 && !endsWord(s - 1)) s = lo;
  }
  if (e < hi && hi <= n) {
    while (e < hi && CharAt(t, e) != kSpace) {
      ++e;
      // Tested after the step, so the character before the gap still belongs to the word.
      if (GapAfter(t, e - 1, n)) break;
    }
    while (e < hi && CharAt(t, e) == kSpace) ++e;
  }
  if (e < s) e = s;
  Span(record, s, e);
  EditLineUpdateBox(record);
}

void EditLineSelectLine(EditLine *record) {
  PDEText t = TextOf(record);
  if (!t) return;
  if (record->bounded)
    Span(record, record->lineStart, record->lineEnd);
  else
    Span(record, 0, Count(t));
  EditLineUpdateBox(record);
}

// Works on a copy and returns it, leaving the given record untouched; null means there is nowhere
// to go. The caller owns the result.
EditLine *EditLineMoveLeft(const EditLine *record, bool extend) {
  PDEText t = TextOf(record);
  if (!t) return nullptr;
  EditLine *r = EditLineCopy(record);
  if (!r) return nullptr;
  const QSInt32 start = r->ranges[0].start, end = SelEnd(r);
  if (extend) {
    // The first extension from a caret fixes the anchor on the side that stays: from 5 the range
    // becomes 4 to 5 with anchor 5.
    if (r->selCount <= 0) {
      if (start == 0) return None(r);
      Span(r, start - 1, end);
      r->anchor = end;
    } else if (std::abs(r->anchor - start) < std::abs(r->anchor - end)) {
      // The anchor is nearer the start, so the end is the moving side and the selection shrinks: 5
      // to 7 with anchor 5 becomes 5 to 6.
      Span(r, start, end - 1);
    } else {
      if (start == 0) return None(r);
      Span(r, start - 1, end);
    }
    return Done(r);
  }
  if (r->selCount > 0) {
    // Without extending, a selection collapses to its left edge and the caret doesn't step
    // further.
    Caret(r, start);
  } else if (r->bounded && start == r->lineStart) {
    return None(r);
  } else if (start == 0) {
    // From index 0 the caret goes to the end of the previous line. A bounded record at its own
    // start has already returned above.
    PDEContainer before = LinePrevious(r->line);
    if (!before) return None(r);
    r->line = before;
    Caret(r, Count(LineGetText(before)));
  } else {
    Caret(r, start - 1);
  }
  // Anchor and caret coincide again, so a later extension or drag starts from here.
  r->anchor = r->ranges[0].start;
  return Done(r);
}

// The mirror of EditLineMoveLeft, with the same ownership: a new record, or null when nothing can
// move.
EditLine *EditLineMoveRight(const EditLine *record, bool extend) {
  PDEText t = TextOf(record);
  if (!t) return nullptr;
  const QSInt32 n = Count(t);
  EditLine *r = EditLineCopy(record);
  if (!r) return nullptr;
  const QSInt32 start = r->ranges[0].start, end = SelEnd(r);
  if (extend) {
    if (r->selCount <= 0) {
      if (end >= n) return None(r);
      Span(r, start, end + 1);
      r->anchor = start;
    } else if (std::abs(r->anchor - end) <= std::abs(r->anchor - start)) {
      // The anchor lies at the end, so the start moves: 3 to 5 with anchor 5 becomes 4 to 5. On
      // equal distances this branch is the one taken.
      Span(r, start + 1, end);
    } else {
      if (end >= n) return None(r);
      Span(r, start, end + 1);
    }
    return Done(r);
  }
  if (r->selCount > 0) {
    Caret(r, end);
  } else if (r->bounded && start == r->lineEnd) {
    return None(r);
  } else if (start < n) {
    Caret(r, start + 1);
  } else {
    // Past the last character the caret goes to index 0 of the next line, if there is one.
    PDEContainer after = LineNext(r->line);
    if (!after) return None(r);
    r->line = after;
    Caret(r, 0);
  }
  r->anchor = r->ranges[0].start;
  return Done(r);
}

EditLine *EditLineMoveUp(const EditLine *record, bool extend) { return MoveVertical(record, extend, true); }
EditLine *EditLineMoveDown(const EditLine *record, bool extend) { return MoveVertical(record, extend, false); }

// Recomputes selBox from the ranges and must follow each change to them. Selected characters give
// the union of their boxes, a caret gives a box of zero width, and a record without text gets the
// empty rectangle.
void EditLineUpdateBox(EditLine *record) {
  if (!record) return;
  record->selBox = RectEmpty();
  PDEText t = TextOf(record);
  if (!t) return;
  const QSInt32 n = Count(t);
  QSFixedRect box = RectEmpty();
  if (record->selCount > 0) {
    for (QSInt32 k = 0; k < record->rangeCount && k < kEditLineMaxRanges; ++k) {
      // Ranges are clipped to the present text, so stale ends can't lead to reads outside it.
      const QSInt32 from = record->ranges[k].start < 0 ? 0 : record->ranges[k].start;
      const QSInt32 to = record->ranges[k].end > n ? n : record->ranges[k].end;
      for (QSInt32 i = from; i < to; ++i) box = RectUnion(box, TextCharBox(t, i));
    }
  } else if (n > 0) {
    const QSInt32 s = record->ranges[0].start < 0 ? 0 : record->ranges[0].start;
    // A caret after the last character borrows that character's height: with 5 characters and a
    // caret at 5, character 4 supplies top and bottom while EndX supplies x.
    const QSInt32 at = s < n ? s : n - 1;
    GL_READ(PDETextGetBBox)(t, kPDETextChar, at, &box);
    box.left = box.right = s < n ? TextCharOrigin(t, s) : EndX(t, n);
  } else if (const CharAttrs *a = CharAttrsStored(record->line)) {
    // At the stored caret: a raised or lowered look keeps its height.
    box.bottom = a->matrix.v;
    box.top = a->matrix.v + a->matrix.d;
    // An empty line has no character to place the caret by, so the justification decides: between
    // 100 and 500 a centred caret stands at 300.
    switch (a->justification) {
      case kGLJustRight: box.left = a->lineRight; break;
      case kGLJustCentre: box.left = (QSFixed)(((int64_t)a->lineLeft + a->lineRight) / 2); break;
      case kGLJustBounded: box.left = record->bounds.left; break;
      default: box.left = a->lineLeft; break;
    }
    box.right = box.left;
  } else {
    // With no stored attributes either, the matrix of run 0 is tried. If that raises, the box
    // stays empty.
    QSPlugInTry([&] {
      QSFixedMatrix m;
      GL_READ(PDETextGetMatrix)(t, kPDETextRun, 0, &m);
      box = {m.h, m.v + m.d, m.h, m.v};
    });
  }
  record->selBox = box;
}

// Fits just the stretch fixed by EditLineFixBounds; without bounds there is nothing to fit to and
// the result is false.
bool LineFitToBounds(EditLine *record, QSFixedRect *area) {
  if (!record || !record->bounded || !record->line) return false;
  return LineFitRange(record->line, record->lineStart, record->lineEnd, record->bounds, area);
}

// The margins are set on the line itself, which the record and the returned copy share. The copy
// carries the same selection with its box measured after the change.
EditLine *EditLineSetMargins(EditLine *record, QSFixed left, QSFixed right, QSFixedRect *area) {
  if (area) *area = RectEmpty();
  if (!record) return nullptr;
  EditLine *copy = nullptr;
  const QSErrorCode code = QSPlugInTry([&] {
    LineSetMargins(record->line, left, right, area);
    copy = EditLineCopy(record);
    if (!copy) QSPlugInRaise(GLErrNoMemory);
    EditLineUpdateBox(copy);
  });
  if (code) {
    // The copy is declared outside the lambda, so one made before the error can still be returned
    // to the pool.
    EditLineRelease(copy);
    return nullptr;
  }
  return copy;
}
