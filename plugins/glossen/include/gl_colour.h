// The colour records the palette's wells show, and their conversions to
// and from Windows colours (0x00BBGGRR).
#ifndef GL_COLOUR_H
#define GL_COLOUR_H

#include <cstddef>

#include "gl_host.h"

// A fill or stroke colour as the content-editing layer keeps it, and
// whether there is none. The record owns one reference to its colour space
// and pattern.
typedef struct PaletteColor {
  PDEColorSpec spec;
  QSInt16 none;
} PaletteColor;

static_assert(sizeof(void *) != 4 || offsetof(PaletteColor, none) == 40, "the colour takes 40 bytes on 32-bit Windows");

// The Windows colour of a space the palette cannot show.
constexpr QSUns32 kPaletteColourUnknown = 0x42000000u;

// A byte 0 to 255 as a component (255 gives 0xFFFF, never 0x10000) and a
// component as a byte.
QSFixed ColourComponentFromByte(QSUns32 byte);
QSUns32 ColourByteFromComponent(QSFixed component);

// The Windows colour by the name of the colour space; kPaletteColourUnknown
// for other spaces and for none.
QSUns32 PaletteColorWinColour(const PaletteColor *colour);
// Both present and alike as Windows colours; the none flags are not compared.
bool PaletteColorsEqual(const PaletteColor *a, const PaletteColor *b);

// DeviceRGB with the three bytes of a Windows colour, no pattern, not none.
// Releases the space and pattern it replaces.
void SetColourFromRGB(PaletteColor *colour, QSUns32 windowsColour);
// Releases the colour space and pattern and clears the record.
void PaletteColorRelease(PaletteColor *colour);

// A pixel of an icon in the user's colours: within 15 of cyan in each of
// red, green and blue it becomes face, else within 15 of purple shadow;
// others stay.
QSUns32 RecolourPixel(QSUns32 pixel, QSUns32 face, QSUns32 shadow);

#endif
