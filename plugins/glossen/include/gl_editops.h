// The character attribute and typing operations on an edit-line record:
// each applies the line-element operation to the record's selection (or
// its line range), then gives back a new record (the caller releases it)
// with the line re-laid, or fitted into the bounds of a bounded record.
// The setters empty `area` first (it may be null) and answer null for a
// null record, a record with no selected character, or an error (the
// partial result is released).
#ifndef GL_EDITOPS_H
#define GL_EDITOPS_H

#include "gl_editline.h"
#include "gl_fontlist.h"

// The entry's font (made from its system font when it has none) on every
// range; the entry joins the font list of the page's viewer document.
EditLine *EditLineSetFont(EditLine *record, FontListEntry *entry, QSFixedRect *area);
EditLine *EditLineSetSize(EditLine *record, QSFixed size, QSFixedRect *area);
EditLine *EditLineSetCharSpacing(EditLine *record, QSFixed value, QSFixedRect *area);
EditLine *EditLineSetWordSpacing(EditLine *record, QSFixed value, QSFixedRect *area);
// 1.0 is 100%.
EditLine *EditLineSetHScale(EditLine *record, QSFixed scale, QSFixedRect *area);
EditLine *EditLineSetBaselineShift(EditLine *record, QSFixed shift, QSFixedRect *area);
// fill and stroke may be null (kept).
EditLine *EditLineSetRenderAndColours(EditLine *record, QSInt32 mode, const PDEColorSpec *fill,
                                      const PDEColorSpec *stroke, QSFixedRect *area);

// A bounded record's line range drawn (render mode 0) or hidden (3); true
// when it ran.
bool EditLineShowBoundedText(EditLine *record, QSFixedRect *area);
bool EditLineHideBoundedText(EditLine *record, QSFixedRect *area);

// May the font of the selection's first character (with a caret: the
// character whose look typing takes) be edited? EditLineCheckFonts asks
// nothing; FontCheck puts a problem font to the user. doc is the viewer
// document; *entry (may be null) receives the entry found.
bool EditLineCheckFonts(EditLine *record, QVDoc doc, FontListEntry **entry);
bool FontCheck(EditLine *record, QVDoc doc, FontListEntry **entry);

// One batch of keys (8 Backspace, 127 Delete, other codes typed in the
// font's encoding) typed at the record's caret or over its selection, in
// `font` (null: the look of the text around). The caller's keys are not
// changed. A new record with the caret after the typed text, or null (null
// record, nothing to do, or an error).
EditLine *EditLineApplyKeys(EditLine *record, const unsigned char *keys, QSInt32 count, PDEFont font,
                            QSFixedRect *area);

#endif
