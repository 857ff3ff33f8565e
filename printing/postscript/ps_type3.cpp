// Type 3 fonts of the document as PostScript Type 3 fonts: the encoding
// with runs of unnamed codes given to nND, and one glyph procedure for each
// code the printed contents show that has a name and a CharProcs stream,
// its content written as page contents are. BuildChar and BuildGlyph come from T3Defs.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"

using namespace psw;

namespace {

bool IsNameByte(unsigned char c) { return c > ' ' && c < 127 && !std::strchr("()<>[]{}/%", c); }

bool IsPlainName(const char *name) {
  if (!name || !*name || std::strlen(name) > 127) return false;
  for (const char *c = name; *c; ++c)
    if (!IsNameByte(static_cast<unsigned char>(*c))) return false;
  return true;
}

double NumberOf(LymObj v) {
  if (LymObjGetType(v) == LymTypeInteger) return LymIntegerGetValue(v);
  if (LymObjGetType(v) == LymTypeFixed) return LymFixedGetValue(v) / 65536.0;
  return NAN;
}

// An array of count numbers of the file, written as one; false (nothing
// written) when it is not one.
bool WriteNumbers(QSStream s, LymObj array, QSInt32 count) {
  if (LymObjGetType(array) != LymTypeArray || LymArrayGetLength(array) != count) return false;
  double v[6];
  for (QSInt32 i = 0; i < count; ++i)
    if (!std::isfinite(v[i] = NumberOf(LymArrayGetElem(array, i)))) return false;
  std::string text = "[";
  for (QSInt32 i = 0; i < count; ++i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, i ? " %.8g" : "%.8g", v[i]);
    text += buf;
  }
  text += "]";
  QSStreamWriteCString(s, text.c_str());
  return true;
}

std::string Decimal(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.8g", v);
  return buf;
}

}  // namespace

void psw::WriteType3Font(LymObj fontDict, PDDoc doc, QSStream s, PSPrintOptions *options, PSResCollector collector) {
  PDFont font = PSFindResourceFont(doc, fontDict);
  if (!font || PDFontGetSubtype(font) != QSAtom_Type3) return;
  const LymObj charProcs = Get(fontDict, Atom("CharProcs"));
  if (LymObjGetType(charProcs) != LymTypeDict) return;
  const LymObj resources = Get(fontDict, QSAtom_Resources);
  const bool level1 = options && options->psLevel < 2;

  const char *const *names = PDFontAcquireGlyphNames(font);
  auto release = QSScopeExit([&] { PDFontReleaseGlyphNames(names); });
  // The codes shown, when the collector's survey knows them.
  bool shown[256];
  std::fill(std::begin(shown), std::end(shown), true);
  if (collector && collector->usageKnown) {
    const PSResourceEntry *e = PSCollectorFindEntry(collector, fontDict);
    for (int code = 0; code < 256; ++code) shown[code] = e && !e->codes.empty() && e->codes[code];
  }
  // The codes written: shown, with a plain name and a glyph procedure.
  bool used[256] = {};
  std::set<std::string> procs;
  for (int code = 0; code < 256; ++code) {
    if (!shown[code] || !names || !IsPlainName(names[code]) || std::strcmp(names[code], ".notdef") == 0) continue;
    const LymObj proc = LymDictGetValue(charProcs, QSAtomFromString(names[code]));
    if (LymObjGetType(proc) != LymTypeStream) continue;
    used[code] = true;
    procs.insert(names[code]);
  }

  // Codes without a procedure still advance by their width: each gets a
  // procedure that only sets it.
  double advance[256] = {};
  const LymObj first = Get(fontDict, Atom("FirstChar")), widths = Get(fontDict, Atom("Widths"));
  if (LymObjGetType(first) == LymTypeInteger && LymObjGetType(widths) == LymTypeArray) {
    const QSInt32 from = LymIntegerGetValue(first), count = LymArrayGetLength(widths);
    for (QSInt32 i = 0; i < count && i < 256; ++i) {
      const double w = NumberOf(LymArrayGetElem(widths, i));
      if (from >= 0 && from + i < 256 && shown[from + i] && !used[from + i] && std::isfinite(w) && w != 0 &&
          std::fabs(w) < 1e9)
        advance[from + i] = w;
    }
  }
  char made[256][8];
  for (int code = 0; code < 256; ++code) std::snprintf(made[code], sizeof made[code], ".w%d", code);
  auto nameOf = [&](int code) -> const char * { return used[code] ? names[code] : made[code]; };
  auto written = [&](int code) { return used[code] || advance[code] != 0; };

  const std::string ref = RefName(fontDict, true);
  QSStreamPrintf(s, "9 dict begin\nT3Defs\n/FontType 3 def\n/FontName %s def\n", ref.c_str());
  QSStreamWriteCString(s, "/FontMatrix ");
  if (!WriteNumbers(s, Get(fontDict, Atom("FontMatrix")), 6)) QSStreamWriteCString(s, "[0.001 0 0 0.001 0 0]");
  QSStreamPrintf(s, " def\n/FontBBox ");
  if (!WriteNumbers(s, Get(fontDict, Atom("FontBBox")), 4)) QSStreamWriteCString(s, "[0 0 0 0]");
  QSStreamPrintf(s, " def\n");

  // The encoding: runs of codes without a glyph as "n nND".
  QSStreamWriteCString(s, "/Encoding [");
  int skipped = 0;
  size_t line = 0;
  for (int code = 0; code < 256; ++code) {
    if (!written(code)) {
      ++skipped;
      continue;
    }
    if (skipped) {
      QSStreamPrintf(s, "\n%d nND\n", skipped);
      skipped = 0;
      line = 0;
    }
    const size_t length = std::strlen(nameOf(code));
    if (line + length > 64) {
      QSStreamPrintf(s, "\n");
      line = 0;
    }
    QSStreamPrintf(s, "/%s", nameOf(code));
    line += length + 1;
  }
  if (skipped) QSStreamPrintf(s, "\n%d nND", skipped);
  QSStreamPrintf(s, "] def\n");

  int widthOnly = 0;
  for (int code = 0; code < 256; ++code) widthOnly += advance[code] != 0;
  QSStreamPrintf(s, "/GlyphProcs %d dict begin\n/.notdef {250 0 d0} bind def\n", (int)procs.size() + widthOnly + 1);
  for (int code = 0; code < 256; ++code)
    if (advance[code] != 0) QSStreamPrintf(s, "/%s {%s 0 d0} bind def\n", made[code], Decimal(advance[code]).c_str());
  for (const std::string &name : procs) {
    const LymObj proc = LymDictGetValue(charProcs, QSAtomFromString(name.c_str()));
    QSStreamPrintf(s, "/%s { save", name.c_str());
    if (level1) QSStreamWriteCString(s, " {");
    QSStreamPrintf(s, "\n");
    WriteGlyphContent(s, doc, proc, resources, options, collector);
    if (level1) QSStreamWriteCString(s, "} exec ");
    QSStreamPrintf(s, " restore } bind def\n");
  }
  QSStreamPrintf(s, "currentdict end def\n");
  QSStreamPrintf(s, "FontName currentdict end\ndefinefont pop\n");
}
