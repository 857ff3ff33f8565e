// Measuring shown text: string widths, per-code advances, the trimming of
// line ends the font cannot show, TJ layout and the once-only measuring of
// a recorded text item.
#include "text_priv.h"

#include <cstdint>

#include "pd_type3.h"
#include "qs_error.h"

namespace {

// A spacing value per em: spacing / size, 0 for no spacing or no size.
QSFixed PerEm(QSFixed spacing, QSFixed size) { return spacing && size ? QSFixedDivide(spacing, size) : 0; }

// A null font counts as not one byte per code, so PDTextTrimShownLength leaves its bytes alone and
// PDTextArrayLayout takes the code-by-code walk.
bool OneBytePerCode(PDFont font) { return font && font->subtype != QSAtom_Type0; }

// Word spacing goes after every single-byte code 32, whatever glyph the
// font shows there.
bool IsWordSpace(const unsigned char *code, QSInt32 codeLength) { return codeLength == 1 && *code == 32; }

PDTextItem *ItemAt(PDContentMachine m, QSUns16 position) {
  return static_cast<PDTextItem *>(PDContentMachineItemAt(m, position, sizeof(PDTextItem)));
}

}  // namespace

// With a null font metrics_ stays null. The object can still be used: each byte then counts as one
// code of width 0.
PDCodeMetrics::PDCodeMetrics(PDFont font) : procs_(PDGetContentFontProcs()), metrics_(nullptr) {
  if (font) metrics_ = procs_->acquireCodeMetrics(font);
}

// Pairs with the acquire in the constructor, so the metrics are held just as long as the object is
// in scope.
PDCodeMetrics::~PDCodeMetrics() {
  if (metrics_) procs_->releaseCodeMetrics(metrics_);
}

// Moves the cursor past one code and lowers left by the same amount. Callers loop until left
// reaches 0, so the forced one-byte step is what ends their loops when the metrics are absent or
// consume nothing.
QSFixed PDCodeMetrics::NextWidth(const unsigned char **cursor, QSInt32 *left) {
  const unsigned char *before = *cursor;
  QSFixed w = 0;
  if (metrics_) w = procs_->nextCodeWidth(metrics_, cursor, left);
  // Every code takes at least one byte, whatever the metrics did.
  if (*cursor == before && *left > 0) ++*cursor, --*left;
  return w;
}

// The vertical counterpart of NextWidth: w is the advance along the column and v the glyph's
// position vector. All three outputs are zeroed first, so they hold defined values even without
// metrics.
void PDCodeMetrics::NextDisplacement(const unsigned char **cursor, QSInt32 *left, QSFixed *w, QSFixed v[2]) {
  const unsigned char *before = *cursor;
  *w = v[0] = v[1] = 0;
  if (metrics_) procs_->nextCodeDisplacement(metrics_, cursor, left, w, v);
  if (*cursor == before && *left > 0) ++*cursor, --*left;
}

// The result is in ems, not in text units, which is why the spacings are divided by the size
// first. At size 10 with a character spacing of 1, three codes 0.5 wide give 3 * (0.5 + 0.1) =
// 1.8; the last code gets its spacing too. The sum runs in 64 bits and is saturated once, at the
// end.
QSFixed PDTextGetStringWidth(PDFont font, const unsigned char *bytes, QSInt32 length, QSFixed charSpacing,
                             QSFixed wordSpacing, QSFixed fontSize) {
  if (!bytes || length <= 0) return 0;
  PDCodeMetrics metrics(font);
  const QSFixed cs = PerEm(charSpacing, fontSize), ws = PerEm(wordSpacing, fontSize);
  int64_t sum = 0;
  const unsigned char *p = bytes;
  QSInt32 left = length;
  while (left > 0) {
    const unsigned char *code = p;
    sum += metrics.NextWidth(&p, &left) + cs;
    // NextWidth has already moved p, so p - code is the length of the code just read. A two-byte
    // code that starts with 32 therefore gets no word spacing.
    if (ws && IsWordSpace(code, (QSInt32)(p - code))) sum += ws;
  }
  return PDTextSat(sum);
}

// out needs two values for every byte, not for every code. A code's entry sits at the index of its
// first byte and the entries of its other bytes stay 0: with two-byte codes the second code fills
// out[4] and out[5], while out[2] and out[3] remain 0. origin is set only for vertical fonts.
void PDTextGetCharAdvances(QSFixed *out, PDFont font, const unsigned char *bytes, QSInt32 length, QSFixed charSpacing,
                           QSFixed wordSpacing, QSFixed fontSize, QSFixedPoint *origin) {
  std::memset(out, 0, sizeof(QSFixed) * 2 * (size_t)length);
  origin->h = origin->v = 0;
  if (length <= 0) return;
  PDCodeMetrics metrics(font);
  const QSFixed cs = PerEm(charSpacing, fontSize), ws = PerEm(wordSpacing, fontSize);
  const unsigned char *p = bytes;
  QSInt32 left = length;
  if (!PDGetContentFontProcs()->isVertical(font)) {
    while (left > 0) {
      const unsigned char *code = p;
      QSFixed *entry = out + 2 * (code - bytes);
      // Only the horizontal half is written; entry[1] keeps the 0 from the memset.
      entry[0] = PDTextSat((int64_t)metrics.NextWidth(&p, &left) + cs);
      if (ws && IsWordSpace(code, (QSInt32)(p - code))) entry[0] = PDTextSat((int64_t)entry[0] + ws);
    }
    return;
  }
  // Vertical: each entry leads from one glyph's drawing origin (its
  // vertical origin minus its position vector) to the next one's.
  QSFixed *previous = nullptr;
  QSFixed pw = 0, pv[2] = {0, 0};
  while (left > 0) {
    const unsigned char *code = p;
    QSFixed w, v[2];
    metrics.NextDisplacement(&p, &left, &w, v);
    if (previous) {
      // Equal position vectors cancel out: with w = -1, no spacing and the same v for both glyphs,
      // the entry is (0, -1).
      previous[0] = PDTextSat((int64_t)pv[0] - v[0]);
      previous[1] = PDTextSat((int64_t)pw + cs + pv[1] - v[1]);
    } else {
      origin->h = v[0], origin->v = v[1];
    }
    previous = out + 2 * (code - bytes);
    pw = w, pv[0] = v[0], pv[1] = v[1];
    // Added to the carried advance, so that the word spacing lands in this code's entry when the
    // next glyph, or the end of the string, closes it.
    if (ws && IsWordSpace(code, (QSInt32)(p - code))) pw = PDTextSat((int64_t)pw + ws);
  }
  // The last glyph has no successor, so its entry ends at the following vertical origin.
  // PDTextArrayLayout subtracts the next string's origin from it to join the two. previous is set
  // here because length is above 0 and the loop ran at least once.
  previous[0] = pv[0];
  previous[1] = PDTextSat((int64_t)pw + cs + pv[1]);
}

// Changes bytes in place: tabs and zeros become spaces where the font's flags ask for it, whatever
// blank says. Only then are line ends dropped from the end. With both line-end flags "AB", 13, 10
// gives 2; with only 0x02 it gives 3, as the 13 stops the loop. The length is capped at 0x7FFF to
// fit the return type.
QSInt16 PDTextTrimShownLength(PDFont font, unsigned char *bytes, QSInt32 length, bool blank) {
  if (length > 0x7FFF) length = 0x7FFF;
  if (!OneBytePerCode(font) || length <= 0 || !bytes) return (QSInt16)(length < 0 ? 0 : length);
  const QSUns32 flags = PDGetContentFontProcs()->getFlags(font);
  for (QSInt32 i = 0; i < length; ++i) {
    if ((flags & 0x20) && bytes[i] == 9) bytes[i] = ' ';
    if ((flags & 0x40) && bytes[i] == 0) bytes[i] = ' ';
  }
  // A last byte of 0x21 or more can be neither 13 nor 10, so there is nothing to trim.
  if (bytes[length - 1] >= 0x21) return (QSInt16)length;
  const bool cr = (flags & 0x01) != 0, lf = (flags & 0x02) != 0;
  QSInt32 n = length;
  while (n > 0 && ((cr && bytes[n - 1] == 13) || (lf && bytes[n - 1] == 10))) {
    --n;
    if (blank) bytes[n] = ' ';
  }
  return (QSInt16)n;
}

// The array is a 4-byte head, whose first two bytes are the count, followed by 8 bytes per
// element. On success out points into the machine's storage and copies no elements; on failure it
// is left untouched.
bool PDTextReadArray(PDContentMachine m, QSUns16 position, PDTJArray *out) {
  auto *head = static_cast<const unsigned char *>(PDContentMachineItemAt(m, position, 4));
  if (!head) return false;
  QSInt16 count;
  std::memcpy(&count, head, 2);
  // The size is passed in 16 bits, so it is clamped before the cast: 8192 elements need 65540
  // bytes, which would otherwise wrap to 4. The last test then refuses such counts, leaving 8191
  // as the largest.
  if (count < 0 || !PDContentMachineItemAt(m, position, (QSUns16)std::min<QSInt32>(0xFFFF, 4 + 8 * count)) ||
      4 + 8 * (QSInt32)count > 0xFFFF)
    return false;
  out->at = head;
  out->count = count;
  return true;
}

// The element's value is the position of its string. A value outside 16 bits is rejected before
// the cast, which would turn it into some other position; the result is then null with length 0.
const unsigned char *PDTextArrayString(PDContentMachine m, const PDTJElement &e, QSInt32 *length) {
  QSUns16 n = 0;
  const unsigned char *s =
      e.value >= 0 && e.value <= 0xFFFF ? PDContentMachineStringAt(m, (QSUns16)e.value, &n) : nullptr;
  *length = s ? n : 0;
  return s;
}

// Counts bytes, not codes, so a two-byte code adds 2. Testing the limit after each string keeps
// the sum far from overflow.
QSInt32 PDTextArrayCharCount(PDContentMachine m, const PDTJArray &array) {
  QSInt32 sum = 0;
  for (QSInt32 i = 0; i < array.count; ++i) {
    PDTJElement e = array.Element(i);
    if (e.kind != PDTJString) continue;
    QSInt32 n;
    PDTextArrayString(m, e, &n);
    sum += n;
    if (sum >= 0x10000) QSRaiseNoReturn(QSErrArrayTooBig);
  }
  return sum;
}

// Walks the array with a pen p and returns the furthest point it reached. concat, if given, needs
// room for the bytes of all strings, and advances for twice as many values; advances may be null
// only with widthOnly. With widthOnly, numbers after the first string move p; otherwise they go
// into the advances, and p adds up string widths alone.
QSFixed PDTextArrayLayout(PDContentMachine m, const PDTJArray &array, unsigned char *concat, QSFixed *advances,
                          PDFont font, QSFixedMatrix *matrix, bool tabs, bool widthOnly, PDTextLayout *out) {
  const PDGState *g = m->gstate;
  const bool vertical = PDGetContentFontProcs()->isVertical(font) != 0;
  // Starting at the lowest value lets the first element set greatest even when its width is
  // negative. Only an empty array leaves it there, and it is turned into 0 before returning.
  int64_t p = 0, greatest = INT32_MIN, least = 0, sum = 0;
  bool seenString = false;
  QSInt32 at = 0;         // bytes laid out so far
  QSInt32 lastCode = -1;  // first byte of the previous string's last code
  for (QSInt32 i = 0; i < array.count; ++i) {
    const PDTJElement e = array.Element(i);
    const int64_t before = p;
    bool nonEmptyString = false;
    QSFixed lastWidth = 0;
    if (e.kind == PDTJNumber) {
      // Widened before negating, because the lowest 32-bit value has no 32-bit negative. A number
      // of 1000 moves the pen back by one em.
      QSFixed a = (QSFixed)(-(int64_t)e.value / 1000);
      if (!vertical && g->horizScale != 0x10000) a = QSFixedMultiply(a, g->horizScale);
      // Numbers ahead of all strings shift the matrix instead of the pen, so the first glyph
      // starts in the right place. With an unscaled -500 and a matrix scaling by 12, the start
      // moves 6 units along the line.
      if (!seenString) {
        QSFixedPoint v{vertical ? 0 : a, vertical ? a : 0}, d;
        QSFixedMatrixTransformVector(&d, matrix, &v);
        matrix->h = PDTextSat((int64_t)matrix->h + d.h);
        matrix->v = PDTextSat((int64_t)matrix->v + d.v);
      } else if (widthOnly) {
        p += a;
      } else if (lastCode >= 0) {
        // The space between two strings belongs to the last code before it, so the number is added
        // to that code's entry.
        QSFixed &slot = advances[2 * lastCode + (vertical ? 1 : 0)];
        slot = PDTextSat((int64_t)slot + a);
      }
      sum += a;
    } else if (e.kind == PDTJString) {
      QSInt32 n;
      const unsigned char *s = PDTextArrayString(m, e, &n);
      if (n > 0 && s) {
        nonEmptyString = true;
        seenString = true;
        unsigned char local[256];
        // Works on a copy, so that putting in blanks does not alter the recorded string.
        unsigned char *bytes = concat ? concat + at : (n <= (QSInt32)sizeof local ? local : nullptr);
        if (bytes) {
          std::memcpy(bytes, s, (size_t)n);
          // The returned length is ignored on purpose: trailing line ends become spaces and the
          // string keeps its n bytes, which keeps concat and advances in step.
          if (tabs) PDTextTrimShownLength(font, bytes, n, true);
        }
        const unsigned char *use = bytes ? bytes : s;
        const QSFixed w = PDTextGetStringWidth(font, use, n, g->charSpacing, g->wordSpacing, g->fontSize);
        if (widthOnly || !advances) {
          p += w;
        } else {
          QSFixedPoint origin;
          PDTextGetCharAdvances(advances + 2 * at, font, use, n, g->charSpacing, g->wordSpacing, g->fontSize, &origin);
          if (vertical) {
            // Joins vertical strings. The previous string's last entry ended at a vertical origin,
            // so this string's position vector is taken off it. For the first string there is no
            // such entry, and the matrix itself moves back by the vector.
            if (lastCode >= 0) {
              advances[2 * lastCode] = PDTextSat((int64_t)advances[2 * lastCode] - origin.h);
              advances[2 * lastCode + 1] = PDTextSat((int64_t)advances[2 * lastCode + 1] - origin.v);
            } else {
              QSFixedPoint d;
              QSFixedMatrixTransformVector(&d, matrix, &origin);
              matrix->h = PDTextSat((int64_t)matrix->h - d.h);
              matrix->v = PDTextSat((int64_t)matrix->v - d.v);
            }
          }
          p += w;
        }
        // The last code's first byte: one byte per code for simple fonts;
        // composite fonts step code by code.
        QSInt32 last = n - 1;
        if (!OneBytePerCode(font)) {
          PDCodeMetrics metrics(font);
          const unsigned char *c = use;
          QSInt32 left = n;
          while (left > 0) {
            last = (QSInt32)(c - use);
            lastWidth = metrics.NextWidth(&c, &left);
          }
        } else {
          PDCodeMetrics metrics(font);
          const unsigned char *c = use + last;
          QSInt32 left = 1;
          lastWidth = metrics.NextWidth(&c, &left);
        }
        // Kept as an index into the joined bytes, so that it also finds the code's pair in
        // advances.
        lastCode = at + last;
        at += n;
      }
    } else {
      QSRaiseNoReturn(PDErrContentBadTextElement);
    }
    // least changes only in a step that sets no new greatest. With widthOnly, a string 0.5 wide, a
    // number 1000 and another 0.5 string take p through 0.5, -0.5 and 0, giving greatest 0.5 and
    // least -0.5.
    if (p > greatest)
      greatest = p;
    else if (nonEmptyString && p < before)
      greatest += lastWidth;
    else if (p < least)
      least = p;
  }
  if (greatest == INT32_MIN) greatest = 0;
  out->adjustSum = PDTextSat(sum);
  out->least = PDTextSat(least);
  out->chars = at;
  return PDTextSat(greatest);
}

namespace {

// position is that of the string or array, not of the item that refers to it. In an array the
// first refused recording ends the walk.
void RecordLearningGlyphs(PDContentMachine m, PDFont font, QSUns16 position, bool array) {
  if (!array) {
    QSUns16 n = 0;
    const unsigned char *s = PDContentMachineStringAt(m, position, &n);
    if (s && n > 0) PDType3RecordGlyphs(m, font, s, n);
    return;
  }
  PDTJArray tj;
  if (!PDTextReadArray(m, position, &tj)) return;
  for (QSInt32 i = 0; i < tj.count; ++i) {
    const PDTJElement e = tj.Element(i);
    if (e.kind != PDTJString) continue;
    QSInt32 n = 0;
    const unsigned char *s = PDTextArrayString(m, e, &n);
    if (s && n > 0 && !PDType3RecordGlyphs(m, font, s, n)) return;
  }
}

}  // namespace

// The first call stores the advance, the shown value and the start point in the item; later calls
// see that advance is no longer PDTextNotMeasured and reuse them. Either way box is filled and the
// current point moves on, so items must be measured in the order they are shown.
void PDTextItemMeasure(PDContentMachine m, QSUns16 position, bool array, QSFixedRect *box) {
  PDFont font = PDTextCurrentFont(m);
  if (!font) QSRaiseNoReturn(PDErrContentNoFontSet);
  PDGState *g = m->gstate;
  PDTextItem *item = ItemAt(m, position);
  if (!item) QSRaiseNoReturn(PDErrContentBadContents);
  QSFixedMatrix t;
  PDTextComputeRenderMatrix(m, &g->textLineMatrix, &t);
  const bool vertical = PDGetContentFontProcs()->isVertical(font) != 0;
  QSFixed d = item->advance;
  QSFixed least = 0;
  if (item->advance == PDTextNotMeasured) {
    if (!array) {
      QSUns16 n = 0;
      // The trimming writes into the recorded string itself, so replaced tabs and zeros stay
      // spaces for later readers.
      auto *s = const_cast<unsigned char *>(PDContentMachineStringAt(m, item->position, &n));
      QSInt16 shown = s ? PDTextTrimShownLength(font, s, n, false) : 0;
      // Measured before trailing spaces are dropped: "Hi" with two spaces advances by four codes
      // but may show only two.
      item->advance = d = PDTextGetStringWidth(font, s, shown, g->charSpacing, g->wordSpacing, g->fontSize);
      // Trailing word spaces are not shown either (their width stays).
      if (s && OneBytePerCode(font) && PDGetContentFontProcs()->code32IsSpace(font)) {
        while (shown > 0 && s[shown - 1] == 32) --shown;
      }
      item->shown = shown;
    } else {
      PDTJArray tj;
      if (!PDTextReadArray(m, item->position, &tj)) QSRaiseNoReturn(PDErrContentBadContents);
      PDTextLayout layout;
      const bool tabs = (PDGetContentFontProcs()->getFlags(font) & 0x20) != 0;
      // Passes t itself, so leading numbers shift it before startX and startY are taken from it
      // below.
      item->advance = PDTextArrayLayout(m, tj, nullptr, nullptr, font, &t, tabs, true, &layout);
      // For arrays shown is not a length but a flag that the pen went behind its start.
      item->shown = layout.least < 0 ? 1 : 0;
      least = layout.least;
      d = layout.chars == 0 ? layout.adjustSum : item->advance;
    }
    item->startX = t.h;
    item->startY = t.v;
    // A Type 3 font that learns its box from its glyphs records the codes
    // shown now, so the box read below includes them.
    if (PDGetContentFontProcs()->needsGlyphBoxes(font)) RecordLearningGlyphs(m, font, item->position, array);
  } else {
    if (array) {
      // Later runs start at the stored point, leading numbers included.
      t.h = item->startX, t.v = item->startY;
    }
  }
  if (array && item->advance != PDTextNotMeasured && d == item->advance) {
    PDTJArray tj;
    if (PDTextReadArray(m, item->position, &tj) && PDTextArrayCharCount(m, tj) == 0) {
      PDTextLayout layout;
      QSFixedMatrix copy = t;
      PDTextArrayLayout(m, tj, nullptr, nullptr, font, &copy, false, true, &layout);
      d = layout.adjustSum;
    }
  }
  QSFixedRect b = PDTextFontBox(font);
  const QSFixed spacing = PDTextSat(-((int64_t)g->charSpacing + g->wordSpacing));
  // Negative spacing makes the advance fall short of the last glyph's edge, so that amount is
  // added back. A character spacing of -1.2 at size 12 adds 0.1 em; positive spacing adds nothing.
  const QSFixed extra = d + (spacing > 0 && g->fontSize ? QSFixedDivide(spacing, g->fontSize) : 0);
  if (vertical) {
    b.bottom = PDTextSat((int64_t)b.bottom - (extra > 0 ? extra : 0));
  } else {
    b.right = PDTextSat((int64_t)b.right + extra);
    if (array && item->shown && least < b.left) b.left = least;
  }
  QSFixedMatrix place = t;
  place.h = item->startX, place.v = item->startY;
  QSFixedMatrixTransformRect(box, &place, &b);
  if (PDRenderBits(g->renderMode) & 2) {
    const QSFixed h = QSFixedMultiply(g->lineWidth / 2, 0x16A0A);
    QSFixedPoint v{h, h}, dv;
    QSFixedMatrixTransformVector(&dv, &g->ctm, &v);
    // The absolute value keeps a mirrored matrix from shrinking the box.
    const QSFixed grow = dv.h < 0 ? -dv.h : dv.h;
    box->left = PDTextSat((int64_t)box->left - grow), box->bottom = PDTextSat((int64_t)box->bottom - grow);
    box->right = PDTextSat((int64_t)box->right + grow), box->top = PDTextSat((int64_t)box->top + grow);
  }
  // The current point moves along the writing direction.
  QSFixedPoint step{vertical ? 0 : d, vertical ? d : 0}, moved;
  QSFixedMatrixTransformVector(&moved, &place, &step);
  g->pointX = PDTextSat((int64_t)place.h + moved.h);
  g->pointY = PDTextSat((int64_t)place.v + moved.v);
  // Makes PDTextComputeRenderMatrix start the next run here instead of at the start of the line,
  // until a positioning operator clears the flag.
  g->pointMoved = 1;
}

// The box is in ems and reaches at least from -0.5 to 1.0 vertically: a top of 0.7 is raised to
// 1.0, while 1.3 stays.
QSFixedRect PDTextFontBox(PDFont font) {
  QSFixedRect b{0, 0x10000, 0x10000, -0x8000};
  if (font) PDGetContentFontProcs()->getTextSpaceBBox(font, &b);
  if (b.left == 0x7FFFFFFE) b = QSFixedRect{0, 0x10000, 0x10000, -0x8000};
  if (b.top < 0x10000) b.top = 0x10000;
  if (b.bottom > -0x8000) b.bottom = -0x8000;
  return b;
}
