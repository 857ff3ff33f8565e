// A document font's dictionary, a Type 3 font's matrix and the writing of
// metrics into the font's FontDescriptor.
#include "pd_font.h"

#include <cstring>

#include "qs_atom.h"
#include "qs_error.h"

namespace {

// Hands out a font's dictionary, reads a Type 3 font's matrix, and writes metrics to both the
// font's loaded record and its FontDescriptor. The entry points raise QSErrBadParm for null
// arguments. They also divide the fonts: the matrix call accepts only Type 3, which the metrics
// call refuses.
constexpr QSInt32 kMetricsSize = 48;

bool IsType3(PDFont font) { return font->subtype == QSAtom_Type3; }

}  // namespace

extern "C" LymObj QSCALL PDFontGetLymObj(PDFont font) {
  if (!font) QSRaiseNoReturn(QSErrBadParm);
  return font->dict;
}

extern "C" void QSCALL PDFontGetFontMatrix(PDFont font, QSFixed matrix[6]) {
  if (!font || !matrix || !IsType3(font)) QSRaiseNoReturn(QSErrBadParm);
  LymObj m = LymDictGetValue(font->dict, QSAtom_FontMatrix);
  if (LymObjGetType(m) != LymTypeArray || LymArrayGetLength(m) < 6) QSRaiseNoReturn(LymTypeError(LymTypeArray));
  // Read into a local array first, so the caller's matrix stays untouched if reading raises.
  QSFixed v[6] = {0, 0, 0, 0, 0, 0};
  LymArrayGetFixedValues(m, v, 6);
  std::memcpy(matrix, v, sizeof v);
}

extern "C" void QSCALL PDFontSetMetrics(PDFont font, const PDFontMetrics *metrics, QSInt32 length) {
  if (!font || !metrics || length < kMetricsSize) QSRaiseNoReturn(QSErrBadParm);
  PDFontMetrics m;
  std::memcpy(&m, metrics, sizeof m);
  // Pairs each descriptor key with its value and its member in the loaded record. Flags has a null
  // member pointer because the pointer type only fits 16-bit fields.
  struct Entry {
    QSAtom key;
    QSInt32 value;
    QSInt16 PDFontMetrics::*field;
  } entries[] = {
      {QSAtom_Ascent, m.ascent, &PDFontMetrics::ascent},
      {QSAtom_CapHeight, m.capHeight, &PDFontMetrics::capHeight},
      {QSAtom_Descent, m.descent, &PDFontMetrics::descent},
      {QSAtom_Flags, m.flags, nullptr},
      {QSAtom_ItalicAngle, m.italicAngle, &PDFontMetrics::italicAngle},
      {QSAtom_StemV, m.stemV, &PDFontMetrics::stemV},
      {QSAtom_AvgWidth, m.avgWidth, &PDFontMetrics::avgWidth},
      {QSAtom_Leading, m.leading, &PDFontMetrics::leading},
      {QSAtom_MaxWidth, m.maxWidth, &PDFontMetrics::maxWidth},
      {QSAtom_MissingWidth, m.missingWidth, &PDFontMetrics::missingWidth},
      {QSAtom_StemH, m.stemH, &PDFontMetrics::stemH},
      {QSAtom_XHeight, m.xHeight, &PDFontMetrics::xHeight},
  };
  for (const Entry &e : entries) {
    // Raises in the first round, before anything is written, so a Type 3 font stays unchanged.
    if (IsType3(font)) QSRaiseNoReturn(QSErrBadParm);
    if (font->metrics) {
      if (e.field)
        font->metrics->metrics.*e.field = (QSInt16)e.value;
      else
        font->metrics->metrics.flags = e.value;
    }
    LymDoc doc = LymObjGetDoc(font->dict);
    LymObj desc = LymDictGetValue(font->dict, QSAtom_FontDescriptor);
    // The first round creates a missing descriptor and attaches it to the font; later rounds find
    // that one.
    if (LymObjGetType(desc) != LymTypeDict) {
      desc = LymDictNew(doc, 1, 2);
      LymDictPutValue(desc, QSAtom_Type, LymNameNew(doc, 0, QSAtom_FontDescriptor));
      LymDictPutValue(font->dict, QSAtom_FontDescriptor, desc);
    }
    LymDictPutValue(desc, e.key, LymIntegerNew(doc, 0, e.value));
  }
}
