// Internals of text showing: the recorded text items and TJ arrays, the
// measuring shared by the operators and the drawing, and the glyph runs.
#ifndef TEXT_PRIV_H
#define TEXT_PRIV_H

#include "content_priv.h"
#include "pd_doc_fonts.h"
#include "pd_glyph_render.h"
#include "qs_atom.h"

#include <algorithm>
#include <cstdint>

// Sums of 16.16 values saturate instead of wrapping.
inline QSFixed PDTextSat(int64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < INT32_MIN ? INT32_MIN : (QSFixed)v; }

// The recorded text item of a Tj, TJ, ' or ".
struct PDTextItem {
  QSInt16 box[4];
  QSInt32 advance;  // 0x7FFFFFFE until measured
  QSFixed startX, startY;
  QSUns16 position;  // of the string, or of the TJ array
  QSInt16 shown;     // Tj: the trimmed length; TJ: 1 when it moves back past its start
};
static_assert(sizeof(PDTextItem) == 24, "text item layout");

constexpr QSInt32 PDTextNotMeasured = 0x7FFFFFFE;
constexpr QSUns16 PDTJNumber = 30005, PDTJString = 30006;

// Render-mode bits: 1 fill, 2 stroke, 4 add to the clip.
constexpr QSUns16 kPDRenderModeBits[8] = {1, 2, 3, 0, 5, 6, 7, 4};
inline QSUns16 PDRenderBits(QSInt16 mode) { return mode >= 0 && mode < 8 ? kPDRenderModeBits[mode] : 0; }

// One element of a recorded TJ array.
struct PDTJElement {
  QSInt32 value;
  QSUns16 kind;
};

// A TJ array as recorded: the element count and the elements, bounds
// checked against the item chunk.
struct PDTJArray {
  const unsigned char *at = nullptr;
  QSInt32 count = 0;
  PDTJElement Element(QSInt32 i) const {
    PDTJElement e;
    std::memcpy(&e.value, at + 4 + 8 * i, 4);
    std::memcpy(&e.kind, at + 8 + 8 * i, 2);
    return e;
  }
};
bool PDTextReadArray(PDContentMachine m, QSUns16 position, PDTJArray *out);
// The string of a TJ element (null and 0 when it cannot be read).
const unsigned char *PDTextArrayString(PDContentMachine m, const PDTJElement &e, QSInt32 *length);

// The font index of the Font resource of that name; a missing or bad font
// is reported (0x2007001A) and replaced by Helvetica. -1 without a table.
extern "C" QSInt16 PDContentMachineFindFont(PDContentMachine m, QSAtom name);
// The font of the state's font index, or null.
PDFont PDTextCurrentFont(PDContentMachine m);

// The font's code metrics, held while in scope.
class PDCodeMetrics {
 public:
  explicit PDCodeMetrics(PDFont font);
  ~PDCodeMetrics();
  PDCodeMetrics(const PDCodeMetrics &) = delete;
  PDCodeMetrics &operator=(const PDCodeMetrics &) = delete;
  // The next code's width; steps at least one byte.
  QSFixed NextWidth(const unsigned char **cursor, QSInt32 *left);
  void NextDisplacement(const unsigned char **cursor, QSInt32 *left, QSFixed *w, QSFixed v[2]);

 private:
  const PDContentFontProcs *procs_;
  void *metrics_;
};

// Measuring (spacing values unscaled, divided by the size here).
QSFixed PDTextGetStringWidth(PDFont font, const unsigned char *bytes, QSInt32 length, QSFixed charSpacing,
                             QSFixed wordSpacing, QSFixed fontSize);
// One (x, y) pair per byte into out (2 x length values).
void PDTextGetCharAdvances(QSFixed *out, PDFont font, const unsigned char *bytes, QSInt32 length, QSFixed charSpacing,
                           QSFixed wordSpacing, QSFixed fontSize, QSFixedPoint *origin);
QSInt16 PDTextTrimShownLength(PDFont font, unsigned char *bytes, QSInt32 length, bool blank);
void PDTextComputeRenderMatrix(PDContentMachine m, const QSFixedMatrix *line, QSFixedMatrix *out);
void PDTextGetRenderMatrix(PDContentMachine m, QSFixedMatrix *out);
// Measures the item once (advance, shown length, start point) and moves
// the current point; *box gets its text-space box in user space.
void PDTextItemMeasure(PDContentMachine m, QSUns16 item, bool array, QSFixedRect *box);

// TJ layout: the greatest running position; with advances (2 per byte of
// the concatenated strings) and concat (the strings' bytes) filled.
struct PDTextLayout {
  QSFixed adjustSum = 0;
  QSFixed least = 0;
  QSInt32 chars = 0;
};
QSFixed PDTextArrayLayout(PDContentMachine m, const PDTJArray &array, unsigned char *concat, QSFixed *advances,
                          PDFont font, QSFixedMatrix *matrix, bool tabs, bool widthOnly, PDTextLayout *out);
QSInt32 PDTextArrayCharCount(PDContentMachine m, const PDTJArray &array);

// Drawing.
void PDTextShowRun(PDContentMachine m, const QSFixedMatrix &matrix, PDFont font, bool array, QSUns16 item,
                   const unsigned char *codes, QSInt32 length);
void PDTextApplyClip(PDContentMachine m);
void PDTextClearClipRuns(PDContentMachine m);
bool PDTextGreekIfSmall(PDContentMachine m, const QSFixedMatrix &matrix, PDFont font, QSFixed advance,
                        const unsigned char *bytes, QSInt32 length);
QSFixed PDTextGlyphPixelSize(PDContentMachine m, const QSFixedMatrix &matrix, PDFont font);
// The font's text-space box with its top at least 1.0 and bottom at most -0.5.
QSFixedRect PDTextFontBox(PDFont font);

// Oversampling for a coverage mask of a box of w x h pixels: fills *fx
// and *fy (8 x 4, 4 x 4 or 4 x 2); false when the box is too large for one.
bool PDTextCoverageFactors(QSInt32 width, QSInt32 height, QSInt32 *fx, QSInt32 *fy);
// The size in pixels at which glyphs a matrix cannot draw are drawn upright.
QSInt32 PDTextFallbackSize(const QSFixedMatrix &matrix, QSFixed boxHeight);

PDContentActionProc PDContentTextAction(QSInt16 row);
// The showing operators' actions (Tj, TJ, ' and ").
PDContentActionProc PDContentShowAction(QSInt16 row);

#endif
