// Fuzz target: random bytes as a page's content read into elements, with
// resources of every kind the operators look up (a font, an image, a form,
// a PostScript XObject, a colour space, a pattern, an ExtGState, marked-
// content properties). The form's own content is the same bytes, read on
// demand from each form element. The first byte may split the bytes into
// two streams of one contents array. Errors are expected; crashes, leaks
// and hangs are not.
#include <cstdint>
#include <cstring>

#include "lym_doc.h"
#include "lym_obj.h"
#include "pagecraft.h"
#include "pde_content.h"
#include "pde_form.h"
#include "pde_object.h"
#include "pde_rescache.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_plugin_host.h"
#include "qs_stream_kinds.h"

namespace {

QSAtom A(const char *text) { return QSAtomFromString(text); }

LymObj Name(LymDoc doc, const char *text) { return LymNameNew(doc, 0, A(text)); }

LymObj Numbers(LymDoc doc, std::initializer_list<int> values) {
  LymObj a = LymArrayNew(doc, 0, (QSInt32)values.size());
  QSInt32 i = 0;
  for (int v : values) LymArrayPutElem(a, i++, LymIntegerNew(doc, 0, v));
  return a;
}

LymObj Stream(LymDoc doc, const void *data, size_t size, LymObj dict) {
  QSStream source = QSMemStreamOpen(data, (QSInt32)size);
  LymObj s = LymStreamNew(doc, 1, source, -1, 1, dict, LymObjGetNull(), -1);
  QSStreamClose(source);
  return s;
}

LymObj Dict(LymDoc doc, std::initializer_list<std::pair<const char *, LymObj>> pairs) {
  LymObj d = LymDictNew(doc, 0, (QSInt32)pairs.size());
  for (const auto &[key, value] : pairs) LymDictPutValue(d, A(key), value);
  return d;
}

LymObj Resources(LymDoc doc, const uint8_t *data, size_t size) {
  static const unsigned char kPixels[4] = {0, 85, 170, 255};
  LymObj font =
      Dict(doc, {{"Type", Name(doc, "Font")}, {"Subtype", Name(doc, "Type1")}, {"BaseFont", Name(doc, "Helvetica")}});
  LymObj image = Stream(doc, kPixels, sizeof kPixels,
                        Dict(doc, {{"Subtype", Name(doc, "Image")},
                                   {"Width", LymIntegerNew(doc, 0, 2)},
                                   {"Height", LymIntegerNew(doc, 0, 2)},
                                   {"BitsPerComponent", LymIntegerNew(doc, 0, 8)},
                                   {"ColorSpace", Name(doc, "DeviceGray")}}));
  LymObj mask = Stream(doc, kPixels, 1,
                       Dict(doc, {{"Subtype", Name(doc, "Image")},
                                  {"Width", LymIntegerNew(doc, 0, 8)},
                                  {"Height", LymIntegerNew(doc, 0, 1)},
                                  {"ImageMask", LymBooleanNew(doc, 0, 1)}}));
  LymObj form = Stream(doc, data, size,
                       Dict(doc, {{"Subtype", Name(doc, "Form")},
                                  {"BBox", Numbers(doc, {0, 0, 100, 100})},
                                  {"Matrix", Numbers(doc, {1, 0, 0, 1, 0, 0})}}));
  LymObj ps = Stream(doc, "0 0 moveto", 10, Dict(doc, {{"Subtype", Name(doc, "PS")}}));
  LymObj indexed = LymArrayNew(doc, 0, 4);
  LymArrayPutElem(indexed, 0, Name(doc, "Indexed"));
  LymArrayPutElem(indexed, 1, Name(doc, "DeviceRGB"));
  LymArrayPutElem(indexed, 2, LymIntegerNew(doc, 0, 1));
  LymArrayPutElem(indexed, 3, LymStringNew(doc, 0, "\x00\x00\x00\xFF\xFF\xFF", 6));
  LymObj pattern = Stream(doc, "0 0 1 1 re f", 12,
                          Dict(doc, {{"PatternType", LymIntegerNew(doc, 0, 1)},
                                     {"PaintType", LymIntegerNew(doc, 0, 1)},
                                     {"TilingType", LymIntegerNew(doc, 0, 1)},
                                     {"BBox", Numbers(doc, {0, 0, 1, 1})},
                                     {"XStep", LymIntegerNew(doc, 0, 1)},
                                     {"YStep", LymIntegerNew(doc, 0, 1)}}));
  LymObj gs = Dict(doc, {{"Type", Name(doc, "ExtGState")}, {"LW", LymIntegerNew(doc, 0, 2)}});
  LymObj props = Dict(doc, {{"MCID", LymIntegerNew(doc, 0, 0)}});
  return Dict(doc, {{"Font", Dict(doc, {{"F1", font}})},
                    {"XObject", Dict(doc, {{"Im1", image}, {"Im2", mask}, {"Fm1", form}, {"PS1", ps}})},
                    {"ColorSpace", Dict(doc, {{"CS1", indexed}})},
                    {"Pattern", Dict(doc, {{"P1", pattern}})},
                    {"ExtGState", Dict(doc, {{"GS1", gs}})},
                    {"Properties", Dict(doc, {{"MC1", props}})}});
}

// Reads each form element's content, one level down.
void ReadForms(PDEContent c) {
  for (QSInt32 i = 0, n = PDEContentGetNumElems(c); i < n; ++i) {
    PDEElement e = PDEContentGetElem(c, i);
    if (PDEObjectGetType(reinterpret_cast<PDEObject>(e)) != kPDEForm) continue;
    PDEContent inner = nullptr;
    QSTryIgnore([&] { inner = PDEFormGetContent(reinterpret_cast<PDEForm>(e)); });
    if (inner) PDERelease(inner);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // One host for the whole run, never stopped.
  static auto *host = new qstest::PlugInHost;
  if (!host->Start({{"pagecraft32.qpi", PageCraftPlugInMain}}) || !host->failures.empty()) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 200000) return 0;
  LymDoc doc = nullptr;
  if (QSTry([&] { doc = LymDocNew(0); })) return 0;
  QSTryIgnore([&] {
    LymObj res = Resources(doc, data, size);
    LymObj contents;
    // A first byte below 0x20 splits the rest into two streams at the
    // second byte's share of it.
    if (size >= 2 && data[0] < 0x20) {
      const size_t rest = size - 2, at = rest * data[1] / 255;
      contents = LymArrayNew(doc, 0, 2);
      LymArrayPutElem(contents, 0, Stream(doc, data + 2, at, LymDictNew(doc, 0, 1)));
      LymArrayPutElem(contents, 1, Stream(doc, data + 2 + at, rest - at, LymDictNew(doc, 0, 1)));
    } else {
      contents = Stream(doc, data, size, LymDictNew(doc, 0, 1));
    }
    PDEContent c = nullptr;
    QSTryIgnore([&] { c = PDEContentCreateFromLymObj(&contents, &res); });
    if (c) {
      ReadForms(c);
      PDERelease(c);
    }
  });
  if (PDEObjectCountLive() != 0) __builtin_trap();  // an edit object was left alive
  PDEScratchDocClose();
  PDEResCacheCloseDoc(doc);
  return 0;
}
