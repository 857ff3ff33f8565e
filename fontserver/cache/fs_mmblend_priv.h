// Multiple-master glyph support: the current weights of a font from a
// design vector, and the fit of a substitute's glyph to the width of the
// font it stands in for.
#ifndef FS_MMBLEND_PRIV_H
#define FS_MMBLEND_PRIV_H
#include "parser/fs_fontdata_priv.h"

// With a normalized design vector (one value per axis) the font's current
// weights become its weights; without one a font of two masters or more
// gets its default weights back. The current weights, or null when the
// vector cannot be converted; *masterCount the font's master count. A
// null font cannot happen.
const QSFixed *FSBlendSetDesign(FSFontData *font, const QSFixed *design, QSInt32 *masterCount);

// Fits glyph of a multiple-master master font (with its metrics tables) to
// a target width (1/1000 units, 0 when unknown) and a substitute value (the
// vertical stem of the missing font, 0 when unknown), with the master
// measurements multiplied by scale (16.16): the normalized design goes to
// design (one value per axis), the font's current weights are set from it,
// and *expandCompress is the horizontal factor (positive, 16.16) that
// compresses the glyph to the target, a negative value whose half shifts a
// glyph too narrow to the middle of its width, or 0.
void FSBlendGlyph(FSFontData *font, QSInt32 glyph, QSInt32 targetWidth, QSInt32 substituteValue, QSFixed scale,
                  QSFixed *design, QSFixed *expandCompress);
#endif
