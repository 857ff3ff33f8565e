// The resources both pagecraft fuzz targets read content with: one of
// every kind the operators look up (a font, an image, an image mask, a
// form whose content is the input again, a PostScript XObject, an indexed
// colour space, a pattern, an ExtGState, marked-content properties, and a
// shading whose name needs an escape).
#ifndef PDE_FUZZ_RESOURCES_H
#define PDE_FUZZ_RESOURCES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "lym_doc.h"
#include "lym_obj.h"
#include "qs_atom.h"
#include "qs_stream_kinds.h"

namespace pdefuzz {

// Builds a resource dictionary in the caller's document, with fixed names that random page content
// can refer to. The small helpers wrap the object calls, and Resources nests their results from
// the inside out, from single values up to one dictionary per category. Apart from the constant
// pixel bytes nothing is shared between calls, so each call makes a new set of objects.
inline QSAtom A(const char *text) { return QSAtomFromString(text); }

inline LymObj Name(LymDoc doc, const char *text) { return LymNameNew(doc, 0, A(text)); }

// Makes an array of integers in list order: {0, 0, 1, 1} fills indices 0 to 3.
inline LymObj Numbers(LymDoc doc, std::initializer_list<int> values) {
  LymObj a = LymArrayNew(doc, 0, (QSInt32)values.size());
  QSInt32 i = 0;
  for (int v : values) LymArrayPutElem(a, i++, LymIntegerNew(doc, 0, v));
  return a;
}

// PDF requires streams to be indirect objects, hence the 1 where the other helpers pass 0. The
// size is narrowed to QSInt32, so it must fit; both fuzz targets stop at 200000 bytes.
inline LymObj Stream(LymDoc doc, const void *data, size_t size, LymObj dict) {
  QSStream source = QSMemStreamOpen(data, (QSInt32)size);
  LymObj s = LymStreamNew(doc, 1, source, -1, 1, dict, LymObjGetNull(), -1);
  QSStreamClose(source);
  return s;
}

// Values are complete objects by the time they arrive here, which is what lets calls be nested.
inline LymObj Dict(LymDoc doc, std::initializer_list<std::pair<const char *, LymObj>> pairs) {
  LymObj d = LymDictNew(doc, 0, (QSInt32)pairs.size());
  for (const auto &[key, value] : pairs) LymDictPutValue(d, A(key), value);
  return d;
}

inline LymObj Resources(LymDoc doc, const uint8_t *data, size_t size) {
  static const unsigned char kPixels[4] = {0, 85, 170, 255};
  LymObj font =
      Dict(doc, {{"Type", Name(doc, "Font")}, {"Subtype", Name(doc, "Type1")}, {"BaseFont", Name(doc, "Helvetica")}});
  // 2 x 2 pixels at 8 bits of grey take 4 bytes, exactly the size of kPixels.
  LymObj image = Stream(doc, kPixels, sizeof kPixels,
                        Dict(doc, {{"Subtype", Name(doc, "Image")},
                                   {"Width", LymIntegerNew(doc, 0, 2)},
                                   {"Height", LymIntegerNew(doc, 0, 2)},
                                   {"BitsPerComponent", LymIntegerNew(doc, 0, 8)},
                                   {"ColorSpace", Name(doc, "DeviceGray")}}));
  // 8 x 1 pixels at one bit each take a single byte, so only the first of kPixels is used.
  LymObj mask = Stream(doc, kPixels, 1,
                       Dict(doc, {{"Subtype", Name(doc, "Image")},
                                  {"Width", LymIntegerNew(doc, 0, 8)},
                                  {"Height", LymIntegerNew(doc, 0, 1)},
                                  {"ImageMask", LymBooleanNew(doc, 0, 1)}}));
  // When the caller passes the page's own bytes, content that draws Fm1 reaches a form that names
  // Fm1 again. The matrix is the identity.
  LymObj form = Stream(doc, data, size,
                       Dict(doc, {{"Subtype", Name(doc, "Form")},
                                  {"BBox", Numbers(doc, {0, 0, 100, 100})},
                                  {"Matrix", Numbers(doc, {1, 0, 0, 1, 0, 0})}}));
  LymObj ps = Stream(doc, "0 0 moveto", 10, Dict(doc, {{"Subtype", Name(doc, "PS")}}));
  LymObj indexed = LymArrayNew(doc, 0, 4);
  LymArrayPutElem(indexed, 0, Name(doc, "Indexed"));
  LymArrayPutElem(indexed, 1, Name(doc, "DeviceRGB"));
  // The highest index is 1, so the table holds two RGB entries of 3 bytes: black, then white. The
  // length 6 is explicit because the string begins with zero bytes.
  LymArrayPutElem(indexed, 2, LymIntegerNew(doc, 0, 1));
  LymArrayPutElem(indexed, 3, LymStringNew(doc, 0, "\x00\x00\x00\xFF\xFF\xFF", 6));
  // The length 12 leaves out the literal's final NUL. Steps of 1 match the 1 x 1 box, so tiles
  // touch without gaps.
  LymObj pattern = Stream(doc, "0 0 1 1 re f", 12,
                          Dict(doc, {{"PatternType", LymIntegerNew(doc, 0, 1)},
                                     {"PaintType", LymIntegerNew(doc, 0, 1)},
                                     {"TilingType", LymIntegerNew(doc, 0, 1)},
                                     {"BBox", Numbers(doc, {0, 0, 1, 1})},
                                     {"XStep", LymIntegerNew(doc, 0, 1)},
                                     {"YStep", LymIntegerNew(doc, 0, 1)}}));
  LymObj gs = Dict(doc, {{"Type", Name(doc, "ExtGState")}, {"LW", LymIntegerNew(doc, 0, 2)}});
  LymObj props = Dict(doc, {{"MCID", LymIntegerNew(doc, 0, 0)}});
  LymObj shading = Dict(doc, {{"ShadingType", LymIntegerNew(doc, 0, 2)}, {"ColorSpace", Name(doc, "DeviceGray")}});
  // Content finds an entry by category and name. The space in "Sh 1" is byte 0x20, so content has
  // to write /Sh#201.
  return Dict(doc, {{"Font", Dict(doc, {{"F1", font}})},
                    {"XObject", Dict(doc, {{"Im1", image}, {"Im2", mask}, {"Fm1", form}, {"PS1", ps}})},
                    {"ColorSpace", Dict(doc, {{"CS1", indexed}})},
                    {"Pattern", Dict(doc, {{"P1", pattern}})},
                    {"ExtGState", Dict(doc, {{"GS1", gs}})},
                    {"Properties", Dict(doc, {{"MC1", props}})},
                    {"Shading", Dict(doc, {{"Sh 1", shading}})}});
}

}  // namespace pdefuzz

#endif
