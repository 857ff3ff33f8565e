// A document font's dictionary, a Type 3 font's matrix and the writing of
// metrics into the font's FontDescriptor.
#include "pd_font.h"

#include <cstring>

#include "qs_atom.h"
#include "qs_error.h"

namespace {

constexpr QSInt32 kMetricsSize = 48;

bool IsType3(PDFont font) { return font->subtype == QSAtomFromString("Type3"); }

}  // namespace

extern "C" LymObj QSCALL PDFontGetLymObj(PDFont font) {
  if (!font) QSRaiseNoReturn(QSErrBadParm);
  return font->dict;
}

extern "C" void QSCALL PDFontGetFontMatrix(PDFont font, QSFixed matrix[6]) {
  if (!font || !matrix || !IsType3(font)) QSRaiseNoReturn(QSErrBadParm);
  LymObj m = LymDictGetValue(font->dict, QSAtomFromString("FontMatrix"));
  if (LymObjGetType(m) != LymTypeArray || LymArrayGetLength(m) < 6) QSRaiseNoReturn(LymTypeError(LymTypeArray));
  QSFixed v[6] = {0, 0, 0, 0, 0, 0};
  LymArrayGetFixedValues(m, v, 6);
  std::memcpy(matrix, v, sizeof v);
}

extern "C" void QSCALL PDFontSetMetrics(PDFont font, const PDFontMetrics *metrics, QSInt32 length) {
  if (!font || !metrics || length < kMetricsSize) QSRaiseNoReturn(QSErrBadParm);
  PDFontMetrics m;
  std::memcpy(&m, metrics, sizeof m);
  struct Entry {
    const char *key;
    QSInt32 value;
    QSInt16 PDFontMetrics::*field;
  } entries[] = {
      {"Ascent", m.ascent, &PDFontMetrics::ascent},
      {"CapHeight", m.capHeight, &PDFontMetrics::capHeight},
      {"Descent", m.descent, &PDFontMetrics::descent},
      {"Flags", m.flags, nullptr},
      {"ItalicAngle", m.italicAngle, &PDFontMetrics::italicAngle},
      {"StemV", m.stemV, &PDFontMetrics::stemV},
      {"AvgWidth", m.avgWidth, &PDFontMetrics::avgWidth},
      {"Leading", m.leading, &PDFontMetrics::leading},
      {"MaxWidth", m.maxWidth, &PDFontMetrics::maxWidth},
      {"MissingWidth", m.missingWidth, &PDFontMetrics::missingWidth},
      {"StemH", m.stemH, &PDFontMetrics::stemH},
      {"XHeight", m.xHeight, &PDFontMetrics::xHeight},
  };
  for (const Entry &e : entries) {
    if (IsType3(font)) QSRaiseNoReturn(QSErrBadParm);
    if (font->metrics) {
      if (e.field)
        font->metrics->metrics.*e.field = (QSInt16)e.value;
      else
        font->metrics->metrics.flags = e.value;
    }
    LymDoc doc = LymObjGetDoc(font->dict);
    QSAtom fd = QSAtomFromString("FontDescriptor");
    LymObj desc = LymDictGetValue(font->dict, fd);
    if (LymObjGetType(desc) != LymTypeDict) {
      desc = LymDictNew(doc, 1, 2);
      LymDictPutValue(desc, QSAtomFromString("Type"), LymNameNew(doc, 0, fd));
      LymDictPutValue(font->dict, fd, desc);
    }
    LymDictPutValue(desc, QSAtomFromString(e.key), LymIntegerNew(doc, 0, e.value));
  }
}
