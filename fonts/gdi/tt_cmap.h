// The glyphs of Unicode values in a TrueType program, read from its
// Unicode character map. Portable; the matcher uses it for the codes of
// a simple embedded TrueType font that the host encoding cannot show.
#ifndef TT_CMAP_H
#define TT_CMAP_H

#include <cstddef>

#include "qs_types.h"

// The glyph of each of `count` Unicode values through the program's
// Unicode map (platform 3 encoding 10 or 1, else platform 0; formats 4
// and 12), 0 for a value it does not map or a glyph past the program's
// count. False, with every glyph 0, when the data has no sound table
// directory or no such map. Every offset and length is checked against
// the data; time is linear in the map's size and the count.
bool TTGlyphsOfUnicodes(const unsigned char *data, size_t size, const QSUns32 *unicodes, QSUns16 *glyphs, size_t count);

#endif
