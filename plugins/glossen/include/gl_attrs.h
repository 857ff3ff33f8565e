// Character attributes of a range [b, c) of a line element's text: font,
// size, spacing, horizontal scaling, baseline shift, render mode and
// colours, each applied run by run after the range is made whole runs;
// the check whether the font being edited may be edited; and character
// codes converted between a Roman font's encoding and the host's
// character set. Each range operation answers false for a non-line or an
// empty range; with reflow set the line is re-laid after the change of
// width; `area` (may be null) receives the page rectangle touched.
#ifndef GL_ATTRS_H
#define GL_ATTRS_H

#include "gl_fontlist.h"
#include "gl_host.h"

bool RangeSetFont(PDEContainer line, QSInt32 b, QSInt32 c, const FontListEntry *entry, bool reflow, QSFixedRect *area);
bool RangeSetSize(PDEContainer line, QSInt32 b, QSInt32 c, QSFixed size, bool reflow, QSFixedRect *area);
bool RangeSetCharSpacing(PDEContainer line, QSInt32 b, QSInt32 c, QSFixed value, bool reflow, QSFixedRect *area);
bool RangeSetWordSpacing(PDEContainer line, QSInt32 b, QSInt32 c, QSFixed value, bool reflow, QSFixedRect *area);
// 1.0 is 100%.
bool RangeSetHScale(PDEContainer line, QSInt32 b, QSInt32 c, QSFixed scale, bool reflow, QSFixedRect *area);
// The runs sit at the line's baseline + shift; nothing moves sideways.
bool RangeSetBaselineShift(PDEContainer line, QSInt32 b, QSInt32 c, QSFixed shift, QSFixedRect *area);
// fill and stroke may be null (kept).
bool RangeSetRenderAndColours(PDEContainer line, QSInt32 b, QSInt32 c, QSInt32 mode, const PDEColorSpec *fill,
                              const PDEColorSpec *stroke, QSFixedRect *area);

// Codes of a Roman font to the host character set and back through the
// host font's code map; other fonts' codes stay as they are.
void RomanToHost(unsigned char *codes, QSInt32 n, PDEFont font, PDFont hostFont);
void HostToRoman(unsigned char *codes, QSInt32 n, PDEFont font, PDFont hostFont);

// May the font of the text at `start` be edited? With count > 0 the
// character at start is looked at, with a caret the character whose look
// typing takes (an empty line: its stored look). With `ask` a problem font
// is put to the user (and may be replaced by the installed font or
// unembedded); without, a problem answers false. *entry: the entry found.
bool FontCheckAt(PDEContainer line, QSInt32 start, QSInt32 count, QVDoc doc, bool ask, FontListEntry **entry);

#endif
