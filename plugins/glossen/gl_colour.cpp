// Colour records of the palette and their Windows colours.
#include "gl_colour.h"

#include "gl_geometry.h"
#include "pde_colorspace.h"

namespace {

constexpr QSFixed kOne = 0x10000;

// Windows colours hold red in the lowest byte, then green, then blue; Rgb packs them the same way.
QSUns32 Red(QSUns32 c) { return c & 0xFF; }
QSUns32 Green(QSUns32 c) { return (c >> 8) & 0xFF; }
QSUns32 Blue(QSUns32 c) { return (c >> 16) & 0xFF; }
QSUns32 Rgb(QSUns32 r, QSUns32 g, QSUns32 b) { return r | (g << 8) | (b << 16); }

// 0xFFFF - c - k when c + k stays below 1, else 0.
QSFixed FromCmyk(QSFixed c, QSFixed k) {
  // Summed in 64 bits, because two large fixed values could overflow 32. For example, c = 0x8000
  // and k = 0x4000 give 0xFFFF - 0xC000 = 0x3FFF.
  const long long sum = (long long)c + k;
  return sum < kOne ? (QSFixed)(0xFFFF - sum) : 0;
}

bool Near(QSUns32 pixel, QSUns32 r, QSUns32 g, QSUns32 b) {
  // The values are unsigned, so the smaller is taken from the larger.
  auto close = [](QSUns32 a, QSUns32 z) { return (a > z ? a - z : z - a) <= 15; };
  return close(Red(pixel), r) && close(Green(pixel), g) && close(Blue(pixel), b);
}

}  // namespace

QSFixed ColourComponentFromByte(QSUns32 byte) {
  if (byte > 255) byte = 255;
  const QSFixed v = FxDiv((QSFixed)(byte << 16), 255 << 16);
  // Full intensity is stored as 0xFFFF instead of 0x10000; ColourByteFromComponent rounds it back
  // to 255.
  return v == kOne ? 0xFFFF : v;
}

QSUns32 ColourByteFromComponent(QSFixed component) {
  const long long v = ((long long)FxMul(component, 255 << 16) + 0x8000) >> 16;
  return v < 0 ? 0 : v > 255 ? 255 : (QSUns32)v;
}

// Gives kPaletteColourUnknown for a null record, a missing space or a space not named here.
QSUns32 PaletteColorWinColour(const PaletteColor *colour) {
  if (!colour || !colour->spec.space) return kPaletteColourUnknown;
  const QSAtom name = GL_READ(PDEColorSpaceGetName)(colour->spec.space);
  const QSFixed *v = colour->spec.value;
  if (name == GLAtom("DeviceRGB") || name == GLAtom("CalRGB"))
    return Rgb(ColourByteFromComponent(v[0]), ColourByteFromComponent(v[1]), ColourByteFromComponent(v[2]));
  if (name == GLAtom("DeviceGray") || name == GLAtom("CalGray")) {
    const QSUns32 g = ColourByteFromComponent(v[0]);
    return Rgb(g, g, g);
  }
  if (name == GLAtom("DeviceCMYK"))
    return Rgb(ColourByteFromComponent(FromCmyk(v[0], v[3])), ColourByteFromComponent(FromCmyk(v[1], v[3])),
               ColourByteFromComponent(FromCmyk(v[2], v[3])));
  return kPaletteColourUnknown;
}

// Compares the converted 8-bit colours, so a gray and an RGB record can be equal.
bool PaletteColorsEqual(const PaletteColor *a, const PaletteColor *b) {
  return a && b && PaletteColorWinColour(a) == PaletteColorWinColour(b);
}

void SetColourFromRGB(PaletteColor *colour, QSUns32 windowsColour) {
  if (!colour) return;
  // Made before the record is touched, so an error here leaves the old colour in place.
  PDEColorSpace rgb = GL_WRITE(PDEColorSpaceCreateFromName)(GLAtom("DeviceRGB"));
  PDEColorSpace oldSpace = colour->spec.space;
  PDEPattern oldPattern = colour->spec.pattern;
  colour->spec.space = rgb;
  colour->spec.pattern = nullptr;
  for (QSFixed &v : colour->spec.value) v = 0;
  colour->spec.value[0] = ColourComponentFromByte(Red(windowsColour));
  colour->spec.value[1] = ColourComponentFromByte(Green(windowsColour));
  colour->spec.value[2] = ColourComponentFromByte(Blue(windowsColour));
  colour->none = 0;
  GL_READ(PDERelease)(oldSpace);
  GL_READ(PDERelease)(oldPattern);
}

void PaletteColorRelease(PaletteColor *colour) {
  if (!colour) return;
  // The record is cleared before the releases, so it does not keep pointers to released objects.
  PDEColorSpace space = colour->spec.space;
  PDEPattern pattern = colour->spec.pattern;
  *colour = PaletteColor{};
  GL_READ(PDERelease)(space);
  GL_READ(PDERelease)(pattern);
}

QSUns32 RecolourPixel(QSUns32 pixel, QSUns32 face, QSUns32 shadow) {
  // Cyan becomes face and purple becomes shadow, with 15 steps of tolerance per channel: (10, 250,
  // 245) still counts as cyan.
  if (Near(pixel, 0, 255, 255)) return face;
  if (Near(pixel, 128, 0, 128)) return shadow;
  return pixel;
}
