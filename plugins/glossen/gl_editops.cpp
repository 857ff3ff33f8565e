// Attribute changes, the font check and typing through an edit-line record.
#include "gl_editops.h"

#include <vector>

#include "gl_attrs.h"
#include "gl_errors.h"
#include "gl_geometry.h"
#include "gl_menus.h"
#include "gl_pagecache.h"
#include "gl_typing.h"

namespace {

// Changes text through an edit-line record: the line is edited in place, and the caller gets a
// fresh copy of the record that fits the result. The attribute setters pass a small range
// operation to OnRanges, which runs it over the selection, copies the record and finishes the copy
// as After tells it. Typing takes its own path in EditLineApplyKeys, because it changes character
// counts and so has to move the caret, the bounds and the suspects too. Host errors are caught,
// and the callers see null or false instead. The area rectangle collects what the edits touched.
enum class After { FitAndBox, Box, Copy };

// The bounded copy fitted into its bounds; it stops being bounded when the
// text does not fit.
void Fit(EditLine *copy, QSFixedRect *area) {
  if (!copy->bounded) return;
  QSFixedRect fitted = RectEmpty();
  if (!LineFitToBounds(copy, &fitted)) copy->bounded = 0;
  RectAddTo(area, fitted);
}

// op(line, b, c, reflow, area) on every selection range, then a copy of the
// record finished as `after` says; null (nothing left over) on an error.
template <class Op, class Then>
EditLine *OnRanges(EditLine *record, QSFixedRect *area, After after, Op op, Then then) {
  if (area) *area = RectEmpty();
  if (!record || record->selCount <= 0) return nullptr;
  EditLine *copy = nullptr;
  const QSErrorCode code = QSPlugInTry([&] {
    // Bounded text is not reflowed by the range operation; Fit deals with its width afterwards on
    // the copy.
    const bool reflow = !record->bounded;
    // The count is capped at the size of the ranges array, so a larger rangeCount cannot lead the
    // loop past its end.
    const QSInt32 ranges = record->rangeCount < kEditLineMaxRanges ? record->rangeCount : kEditLineMaxRanges;
    for (QSInt32 k = 0; k < ranges; ++k) op(record->line, record->ranges[k].start, record->ranges[k].end, reflow, area);
    copy = EditLineCopy(record);
    if (!copy) QSPlugInRaise(GLErrNoMemory);
    // Fitting comes before the box update, so the box is worked out from the text as it stands
    // after the fit.
    if (after == After::FitAndBox) Fit(copy, area);
    if (after != After::Copy) EditLineUpdateBox(copy);
    then(copy);
  });
  if (code) {
    EditLineRelease(copy);
    return nullptr;
  }
  return copy;
}

void Nothing(EditLine *) {}

// Works on the span lineStart to lineEnd whatever is selected, passes no colours, and makes no new
// record. False means either an unbounded record or a caught error.
bool SetBoundedRender(EditLine *record, QSInt32 mode, QSFixedRect *area) {
  if (area) *area = RectEmpty();
  if (!record || !record->bounded) return false;
  return QSPlugInTry([&] {
           RangeSetRenderAndColours(record->line, record->lineStart, record->lineEnd, mode, nullptr, nullptr, area);
         }) == 0;
}

// Looks at the first range only; `ask` is the one difference between the two public checks.
bool Check(EditLine *record, QVDoc doc, bool ask, FontListEntry **entry) {
  if (entry) *entry = nullptr;
  if (!record) return false;
  return FontCheckAt(record->line, record->ranges[0].start, record->selCount, doc, ask, entry);
}

}  // namespace

EditLine *EditLineSetFont(EditLine *record, FontListEntry *entry, QSFixedRect *area) {
  if (area) *area = RectEmpty();
  if (!entry || !record || record->selCount <= 0) return nullptr;
  bool made = true;
  const QSErrorCode code = QSPlugInTry([&] {
    // An installed font gets its PDE font on first use and keeps it in the entry for later calls.
    // The owned flag makes the font list release it when the row is freed, so it must be set only
    // for a font created here.
    if (!entry->font && entry->sysFont) {
      entry->font = GL_WRITE(PDEFontCreateFromSysFont)(entry->sysFont, 0);
      if (entry->font) entry->flags |= kGLFontOwned;
    }
    made = entry->font != nullptr;
  });
  if (code || !made) return nullptr;
  return OnRanges(
      record, area, After::FitAndBox,
      [&](PDEContainer line, QSInt32 b, QSInt32 c, bool reflow, QSFixedRect *a) {
        RangeSetFont(line, b, c, entry, reflow, a);
      },
      [&](EditLine *copy) { FontListAddUsed(ViewerDocOfPDDoc(GL_MODEL(PDPageGetDoc)(copy->page)), entry); });
}

EditLine *EditLineSetSize(EditLine *record, QSFixed size, QSFixedRect *area) {
  return OnRanges(
      record, area, After::FitAndBox,
      [&](PDEContainer line, QSInt32 b, QSInt32 c, bool reflow, QSFixedRect *a) {
        RangeSetSize(line, b, c, size, reflow, a);
      },
      Nothing);
}

EditLine *EditLineSetCharSpacing(EditLine *record, QSFixed value, QSFixedRect *area) {
  return OnRanges(
      record, area, After::FitAndBox,
      [&](PDEContainer line, QSInt32 b, QSInt32 c, bool reflow, QSFixedRect *a) {
        RangeSetCharSpacing(line, b, c, value, reflow, a);
      },
      Nothing);
}

EditLine *EditLineSetWordSpacing(EditLine *record, QSFixed value, QSFixedRect *area) {
  return OnRanges(
      record, area, After::FitAndBox,
      [&](PDEContainer line, QSInt32 b, QSInt32 c, bool reflow, QSFixedRect *a) {
        RangeSetWordSpacing(line, b, c, value, reflow, a);
      },
      Nothing);
}

EditLine *EditLineSetHScale(EditLine *record, QSFixed scale, QSFixedRect *area) {
  return OnRanges(
      record, area, After::FitAndBox,
      [&](PDEContainer line, QSInt32 b, QSInt32 c, bool reflow, QSFixedRect *a) {
        RangeSetHScale(line, b, c, scale, reflow, a);
      },
      Nothing);
}

// Unlike the size and spacing setters, this ignores the reflow flag and makes no fit; only the box
// of the copy is recomputed.
EditLine *EditLineSetBaselineShift(EditLine *record, QSFixed shift, QSFixedRect *area) {
  return OnRanges(
      record, area, After::Box,
      [&](PDEContainer line, QSInt32 b, QSInt32 c, bool, QSFixedRect *a) {
        RangeSetBaselineShift(line, b, c, shift, a);
      },
      Nothing);
}

EditLine *EditLineSetRenderAndColours(EditLine *record, QSInt32 mode, const PDEColorSpec *fill,
                                      const PDEColorSpec *stroke, QSFixedRect *area) {
  return OnRanges(
      record, area, After::Copy,
      [&](PDEContainer line, QSInt32 b, QSInt32 c, bool, QSFixedRect *a) {
        RangeSetRenderAndColours(line, b, c, mode, fill, stroke, a);
      },
      Nothing);
}

bool EditLineShowBoundedText(EditLine *record, QSFixedRect *area) { return SetBoundedRender(record, 0, area); }

bool EditLineHideBoundedText(EditLine *record, QSFixedRect *area) { return SetBoundedRender(record, 3, area); }

bool EditLineCheckFonts(EditLine *record, QVDoc doc, FontListEntry **entry) { return Check(record, doc, false, entry); }

bool FontCheck(EditLine *record, QVDoc doc, FontListEntry **entry) { return Check(record, doc, true, entry); }

// Replaces the characters from b up to c with the n resolved ones and returns a record with a
// caret behind them. Null stands for an error as well as for keys that change nothing.
EditLine *EditLineApplyKeys(EditLine *record, const unsigned char *keys, QSInt32 count, PDEFont font,
                            QSFixedRect *area) {
  if (area) *area = RectEmpty();
  if (!record || count < 0 || (count > 0 && !keys)) return nullptr;
  PDEText t = LineIsLine(record->line) ? LineGetText(record->line) : nullptr;
  if (!t) return nullptr;
  EditLine *copy = nullptr;
  const QSErrorCode code = QSPlugInTry([&] {
    std::vector<unsigned char> typed(keys, keys + count);
    typed.push_back(0);  // never an empty buffer
    QSInt32 n = count, before = 0, after = 0;
    bool firstIsBackspace = false, firstIsDelete = false;
    // Resolving shrinks the keys to the n characters to insert, plus how many existing characters
    // go before the selection and how many after it.
    if (!KeyBufferResolve(typed.data(), &n, &before, &after, &firstIsBackspace, &firstIsDelete)) return;
    const QSInt32 start = record->ranges[0].start, end = record->ranges[0].end;
    // The first Backspace or Delete is spent on the selection itself. With 3 to 7 selected and
    // `before` at 1, it drops to 0 and just 3 to 7 is removed.
    if (record->selCount > 0) {
      if (firstIsBackspace)
        --before;
      else if (firstIsDelete)
        --after;
    }
    // Deletion stops at the edges of the bounded text, so neighbouring characters of the same line
    // stay.
    if (record->bounded) {
      if (before > start - record->lineStart) before = start - record->lineStart;
      if (after > record->lineEnd - end) after = record->lineEnd - end;
    }
    if (before < 0) before = 0;
    if (after < 0) after = 0;
    const QSInt32 k = GL_READ(PDETextGetNumChars)(t);
    QSInt32 b = start - before, c = end + after;
    if (b < 0) b = 0;
    // This test has to come before c is cut to the text length. With a caret at 10 in an unbounded
    // text of 10 and `after` at 1, c is 11, so the call goes on and returns a record.
    if (n == 0 && b == c) return;
    // A Delete past the end deletes nothing but still answers.
    if (c > k) c = k;
    if (b > c) b = c;
    if (!LineReplaceChars(record->line, b, c, n, typed.data(), font, !record->bounded, area)) return;
    copy = EditLineCopy(record);
    if (!copy) QSPlugInRaise(GLErrNoMemory);
    copy->ranges[0] = {b + n, b + n};
    copy->anchor = b + n;
    copy->rangeCount = 1;
    copy->selCount = 0;
    if (copy->bounded) {
      // The end moves by the inserted less the removed characters: replacing 3 to 7 by two
      // characters takes an end of 10 to 8. It is set before Fit, which works on this copy.
      copy->lineEnd += n + b - c;
      Fit(copy, area);
    }
    const QSInt32 q = EditLinePageIndex(PageContentGet(record->page, false), record->line, b);
    if (q >= 0) {
      // The removal is reported first as a negative count and the insertion second, both at the
      // page index of b.
      SuspectsAdjust(record->page, q, b - c, record->suspectIndex);
      SuspectsAdjust(record->page, q, n, record->suspectIndex);
    }
    if (copy->suspect) EditLineFindSuspectIndex(copy);
    EditLineUpdateBox(copy);
  });
  if (code) {
    EditLineRelease(copy);
    return nullptr;
  }
  return copy;
}
