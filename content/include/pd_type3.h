// Type 3 glyph procedures: a Type 3 font's CharProcs are recorded lazily,
// one piece per character code, into one display list held by a glyph
// machine of the font's Type 3 record, so that showing a string only
// replays pieces.
//
// The font layer keeps one record per Type 3 font in the document's font
// table and hands it out through the getType3Record slot of
// PDContentFontProcs; the fields below belong to this code.
#ifndef PD_TYPE3_H
#define PD_TYPE3_H

#include "pd_content.h"
#include "pd_font.h"

// Where a recorded glyph starts in the glyph machine's display list (code,
// string, item and record positions). Replaying from there stops at the
// glyph's end.
typedef struct PDType3Glyph {
  QSUns32 start[4];
} PDType3Glyph;

// Bit of PDType3Record.flags: the font's glyphs cannot be used.
enum { PDType3Unusable = 0x01 };

// The value of fontMatrix[0] of a font whose glyphs cannot be used.
#define PDType3MatrixUnusable 0x7FFFFFFE

typedef struct PDType3Record {
  PDContentMachine machine;  // the glyph machine, or null
  QSFixed fontMatrix[6];
  PDType3Glyph *glyphs;  // glyphCapacity entries, glyphCount used
  QSInt16 *codeMap;      // 256 glyph numbers by code; -1 not recorded
  QSInt16 glyphCount;
  QSInt16 glyphCapacity;
  uint8_t flags;
  QSInt16 useCount;        // raised while a recording or a showing uses the machine
  QSInt16 noOwnResources;  // glyphs use the Resources of the showing content
} PDType3Record;

#ifdef __cplusplus
extern "C" {
#endif

// Records the glyph procedures of the codes not recorded yet; answers
// whether the font's glyphs can be used. Problems go to the showing
// machine's error procedure (raised without one) and make the font
// unusable, except a recording asked for from inside the font's own glyph
// procedures (or nested too deep), which only answers false. Data of the
// file that has not arrived raises PDErrContentDataNotHere after the
// recording was dropped. For a font whose glyph boxes are learned, the
// font's text-space box grows to cover every glyph recorded so far.
QSBool PDType3RecordGlyphs(PDContentMachine machine, PDFont font, const unsigned char *codes, QSInt32 count);
// Frees the glyph machine and the glyph table and marks the font unusable.
void PDType3DropRecording(PDFont font);
// Frees what the record holds and clears it; answers whether it held
// anything. Null is allowed.
QSBool PDType3ClearEntry(PDType3Record *record);
// A font of a font table being destroyed: its Type 3 record is cleared
// whatever its use count.
void PDType3ReleaseFont(PDFont font);

#ifdef __cplusplus
}
#endif

#endif
