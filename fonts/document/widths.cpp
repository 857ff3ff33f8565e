// Font widths: the standard fonts' metrics from the program's resources,
// the widths of a simple font, the W/W2/DW/DW2 tables of CIDFonts, the
// widths accessor and the table's text-cache slots.
#include "docfont_priv.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pd_doc.h"
#include "pd_misc.h"
#include "qs_mem.h"
#include "qs_resource.h"

namespace {

// Names with standard metrics: the 14 fonts, then the Windows names of
// the same faces, each with its resource row.
struct StdName {
  const char *name;
  // Names of the same face share a row, and so share one parsed record: Helvetica and Arial both
  // use row 10.
  QSInt32 row;
};
// PDBase14Find compares whole names, case included, so a spelling that is not listed has no
// standard metrics.
constexpr StdName kStdNames[26] = {
    {"Courier", 6},
    {"Courier-Oblique", 7},
    {"Courier-Bold", 8},
    {"Courier-BoldOblique", 9},
    {"Helvetica", 10},
    {"Helvetica-Oblique", 11},
    {"Helvetica-Bold", 12},
    {"Helvetica-BoldOblique", 13},
    {"Times-Roman", 14},
    {"Times-Italic", 15},
    {"Times-Bold", 16},
    {"Times-BoldItalic", 17},
    {"Symbol", 18},
    {"ZapfDingbats", 19},
    {"CourierNew", 6},
    {"CourierNew,Italic", 7},
    {"CourierNew,Bold", 8},
    {"CourierNew,BoldItalic", 9},
    {"Arial", 10},
    {"Arial,Italic", 11},
    {"Arial,Bold", 12},
    {"Arial,BoldItalic", 13},
    {"TimesNewRoman", 14},
    {"TimesNewRoman,Italic", 15},
    {"TimesNewRoman,Bold", 16},
    {"TimesNewRoman,BoldItalic", 17},
};
constexpr QSInt32 kMaxStdGlyphs = 1024;

// One parsed record per resource row, indexed by the row less QSResFirstStdFontMetrics and filled
// at the first lookup. Pointers handed out by PDBase14Find point into these.
std::unique_ptr<PDBase14Data> gStd[14];
// Set only once parsing has succeeded. After a failed load or damaged text it stays false, and the
// next lookup tries again.
bool gStdTried[14];

// A quick 16-bit key that lets GlyphOfName skip most string comparisons. Different names can share
// a key: "AD" is 65 * 3 + 68 = 263 and "BA" is 66 * 3 + 65 = 263, so a match must still be
// confirmed by comparing the names.
QSUns16 GlyphKey(const char *name) {
  QSUns16 k = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) k = (QSUns16)(k * 3 + *p);
  return k;
}

QSInt16 Clamp16(long v) { return (QSInt16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Reads the metrics text (AFM lines) of a standard font. Raises
// 0x20030006 when it is damaged.
std::unique_ptr<PDBase14Data> ParseStd(const std::string &text, QSInt32 row) {
  auto d = std::make_unique<PDBase14Data>();
  PDFontMetrics &m = d->metrics;
  std::memset(&m, 0, sizeof m);
  bool italic = false, bold = false;
  long maxW = 0, sumW = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack its newline; it then runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Gives the text after a keyword, or null. The space after the key is required, so a longer
    // keyword that starts the same does not match. The pointer is into this line and is good for
    // this pass of the loop only.
    auto value = [&](const char *key) -> const char * {
      const size_t n = strlen(key);
      return line.compare(0, n, key) == 0 && line.size() > n && line[n] == ' ' ? line.c_str() + n + 1 : nullptr;
    };
    if (const char *v = value("FontBBox")) {
      long b[4] = {};
      char *e = const_cast<char *>(v);
      // Each call starts where the previous one stopped, which walks through the four numbers in
      // turn.
      for (long &x : b) x = strtol(e, &e, 10);
      // The text lists left, bottom, right, top, while the record wants left, top, right, bottom:
      // "0 -200 1000 900" is stored as 0, 900, 1000, -200, each in 16.16.
      m.bbox[0] = Clamp16(b[0]) << 16;
      m.bbox[1] = Clamp16(b[3]) << 16;
      m.bbox[2] = Clamp16(b[2]) << 16;
      m.bbox[3] = Clamp16(b[1]) << 16;
    } else if (const char *v = value("CapHeight")) {
      m.capHeight = Clamp16(strtol(v, nullptr, 10));
    } else if (const char *v = value("XHeight")) {
      m.xHeight = Clamp16(strtol(v, nullptr, 10));
    } else if (const char *v = value("Ascender")) {
      m.ascent = Clamp16(strtol(v, nullptr, 10));
    } else if (const char *v = value("Descender")) {
      m.descent = Clamp16(strtol(v, nullptr, 10));
    } else if (const char *v = value("ItalicAngle")) {
      m.italicAngle = Clamp16(lround(strtod(v, nullptr)));
      // Judged after rounding, so an angle of less than half a degree counts as upright.
      italic = m.italicAngle != 0;
    } else if (const char *v = value("IsFixedPitch")) {
      d->fixedPitch = !strncmp(v, "true", 4);
    } else if (const char *v = value("Weight")) {
      bold = !strncmp(v, "Bold", 4);
    } else if (line.compare(0, 2, "C ") == 0) {
      char name[64] = {};
      int code = 0, wx = 0;
      // The three fields must all be there or the metrics are refused. The limit of 63 characters
      // leaves room for the terminator in name.
      if (sscanf(line.c_str(), "C %d ; WX %d ; N %63s", &code, &wx, name) != 3) QSRaiseNoReturn(PDErrBadStdFontMetrics);
      if ((QSInt32)d->glyphs.size() >= kMaxStdGlyphs) QSRaiseNoReturn(PDErrBadStdFontMetrics);
      // A code outside 0 to 255 becomes -1: the glyph is not in the built-in encoding and can be
      // found by name only.
      PDBase14Glyph g{Clamp16(code < 0 || code > 255 ? -1 : code), Clamp16(wx), GlyphKey(name),
                      QSAtomGetString(QSAtomFromString(name))};
      d->glyphs.push_back(g);
      maxW = wx > maxW ? wx : maxW;
      sumW += wx;
    }
  }
  // Besides refusing empty metrics, this guarantees a glyph for the average below and for the
  // glyphs[0] that PDFontFillBase14Widths reads.
  if (d->glyphs.empty()) QSRaiseNoReturn(PDErrBadStdFontMetrics);
  // The rows are those of kStdNames: 18 and 19 are Symbol and ZapfDingbats, 6 to 9 the Courier
  // faces and 14 to 17 the Times faces.
  const bool symbolic = row == 18 || row == 19;
  const bool serif = (row >= 6 && row <= 9) || (row >= 14 && row <= 17);
  // The bits are 1 fixed pitch, 2 serif, 4 symbolic, 0x20 nonsymbolic and 0x40 italic. A
  // fixed-pitch, slanted Courier face gets 1 + 2 + 0x20 + 0x40 = 0x63.
  m.flags = (d->fixedPitch ? 1 : 0) | (serif ? 2 : 0) | (symbolic ? 4 : 0x20) | (italic ? 0x40 : 0);
  // The metrics text gives no stem widths: a regular and a bold value.
  m.stemV = bold ? 140 : 85;
  m.maxWidth = Clamp16(maxW);
  m.avgWidth = Clamp16(sumW / (long)d->glyphs.size());
  // Ends as the lowest code in the built-in encoding. Glyphs with code -1 are left out, and if no
  // glyph has a code it stays 255.
  d->firstCode = 255;
  for (const PDBase14Glyph &g : d->glyphs)
    if (g.code >= 0 && g.code < d->firstCode) d->firstCode = g.code;
  return d;
}

const PDBase14Glyph *GlyphOfCode(const PDBase14Data &d, int code) {
  for (const PDBase14Glyph &g : d.glyphs)
    if (g.code == code) return &g;
  return nullptr;
}

const PDBase14Glyph *GlyphOfName(const PDBase14Data &d, const char *name) {
  const QSUns16 key = GlyphKey(name);
  for (const PDBase14Glyph &g : d.glyphs)
    if (g.key == key && !strcmp(g.name, name)) return &g;
  return nullptr;
}

// Thousandths of an em to a 16.16 fraction: 500 becomes 0x8000. Values beyond 16 bits are clamped
// first.
QSFixed Per1000(QSInt32 v) { return QSFixedDivByShort(Clamp16(v), 1000, nullptr); }

// ---- CID widths tables ----

}  // namespace

// Values by CID over the CIDs seen (at most 65536). Ranges are painted in
// order, the first value of a CID kept, each CID visited once whatever the
// ranges overlap: "next" skips over painted runs.
struct PDCIDWidthsTableRec {
  // Also the stride of values: the numbers of a CID start at cid * per.
  int per;  // values per CID: 1 (W) or 3 (W2)
  std::vector<QSFixed> values;
  std::vector<uint8_t> present;
  // For an unpainted CID this is the CID itself; for a painted one, a later CID from which the
  // search goes on. After painting 5 to 7, a range 3 to 9 visits 3, 4, 8 and 9, and the values of
  // 5 to 7 stay.
  std::vector<QSInt32> next;

  explicit PDCIDWidthsTableRec(int n) : per(n) {}
  // next has one entry past the CIDs: a sentinel that is never painted.
  QSInt32 Next(QSInt32 c) {
    // The first CID at or after c not painted yet (path halving).
    while (next[(size_t)c] != c) {
      next[(size_t)c] = next[(size_t)next[(size_t)c]];
      c = next[(size_t)c];
    }
    return c;
  }
  // Gives each unpainted CID from first to last its values. With step, v holds one group per CID
  // counted from first; without it, the same group serves the whole range. Ranges are cut to 0 to
  // 0xFFFF, and a reversed one does nothing.
  void Paint(QSInt32 first, QSInt32 last, const QSFixed *v, bool step) {
    // Raising first would shift the groups of a stepped list, so callers that pass step must give
    // a first of at least 0, as ReadCIDArray does.
    if (first < 0) first = 0;
    if (last > 0xFFFF) last = 0xFFFF;
    if (first > last) return;
    if ((QSInt32)present.size() <= last) {
      // Only the new entries are set to point at themselves. The old sentinel already does, so it
      // becomes an ordinary unpainted CID, and painted runs that ended there still lead to the
      // right place.
      const size_t old = next.size();
      present.resize((size_t)last + 1, 0);
      values.resize(((size_t)last + 1) * (size_t)per, 0);
      next.resize((size_t)last + 2);
      for (size_t i = old; i < next.size(); ++i) next[i] = (QSInt32)i;
    }
    for (QSInt32 c = Next(first); c <= last; c = Next(c)) {
      present[(size_t)c] = 1;
      // With step, first 10 and three values per CID, CID 12 reads from offset 6.
      const QSFixed *src = step ? v + (size_t)(c - first) * (size_t)per : v;
      for (int k = 0; k < per; ++k) values[(size_t)c * (size_t)per + (size_t)k] = src[k];
      next[(size_t)c] = c + 1;
    }
  }
};

namespace {

// Measuring wants fractions of the em, so the value is divided by 1000. PDCIDWidthsMerge passes
// false because its numbers are written back to a dictionary in the file's own units.
QSFixed NumberOver(LymObj obj, bool over1000) {
  if (!PDObjIsNumber(obj)) QSRaiseNoReturn(PDErrFontWidths);
  const QSFixed v = LymFixedGetValue(obj);
  return over1000 ? QSFixedDivide(v, 1000 << 16) : v;
}

// Reads a W or W2 array into the table, keeping what it holds.
void ReadCIDArray(LymObj arr, PDCIDWidthsTableRec *t, bool over1000) {
  const QSInt32 n = LymArrayGetLength(arr);
  const int per = t->per;
  for (QSInt32 i = 0; i < n;) {
    const LymObj c0 = LymArrayGetElem(arr, i++);
    if (LymObjGetType(c0) != LymTypeInteger || i >= n) QSRaiseNoReturn(PDErrFontWidths);
    const QSInt32 first = LymIntegerGetValue(c0);
    const LymObj next = LymArrayGetElem(arr, i++);
    if (LymObjGetType(next) == LymTypeArray) {
      const QSInt32 m = LymArrayGetLength(next);
      // W2 lists hold three numbers per CID, so a leftover number means the array is damaged.
      if (per == 3 && m % 3) QSRaiseNoReturn(PDErrFontWidths);
      const QSInt32 count = m / per;
      // A list starting outside the CID range is skipped whole; the index has already moved past
      // it, so reading goes on with the next entry.
      if (first < 0 || first > 0xFFFF) continue;
      // Cuts a list that runs past the last CID: ten values from CID 65534 leave two usable ones.
      const QSInt32 usable = count < 0x10000 - first ? count : 0x10000 - first;
      std::vector<QSFixed> v((size_t)usable * (size_t)per);
      for (size_t k = 0; k < v.size(); ++k) v[k] = NumberOver(LymArrayGetElem(next, (QSInt32)k), over1000);
      if (usable > 0) t->Paint(first, first + usable - 1, v.data(), true);
    } else {
      // Checks that the shared values are all there before they are read, one for W and three for
      // W2.
      if (LymObjGetType(next) != LymTypeInteger || i + per > n) QSRaiseNoReturn(PDErrFontWidths);
      const QSInt32 last = LymIntegerGetValue(next);
      QSFixed v[3] = {};
      for (int k = 0; k < per; ++k) v[k] = NumberOver(LymArrayGetElem(arr, i++), over1000);
      t->Paint(first, last, v, false);
    }
  }
}

}  // namespace

extern "C" PDCIDWidthsTable PDCIDWidthsTableNew(QSAtom key) {
  return new PDCIDWidthsTableRec(key == QSAtom_W2 ? 3 : 1);
}

extern "C" void PDCIDWidthsTableDestroy(PDCIDWidthsTable table) { delete table; }

// Returns one value for W or three for W2, or null when the CID has none. A null table is
// accepted, so a font without the array needs no special case. The pointer is into the table and
// may go stale when the table is painted again.
extern "C" const QSFixed *PDCIDWidthsTableFind(PDCIDWidthsTable t, QSInt32 cid) {
  if (!t || cid < 0 || cid >= (QSInt32)t->present.size() || !t->present[(size_t)cid]) return nullptr;
  return &t->values[(size_t)cid * (size_t)t->per];
}

// A dictionary without the key gives null and not an empty table, and a value that is not an array
// raises. The caller owns the table it gets.
extern "C" PDCIDWidthsTable PDFontReadCIDWidths(LymObj dict, QSAtom key) {
  const LymObj arr = LymDictGetValue(dict, key);
  if (LymObjGetType(arr) == LymTypeNull) return nullptr;
  if (LymObjGetType(arr) != LymTypeArray) QSRaiseNoReturn(PDErrFontWidths);
  PDCIDWidthsTable t = PDCIDWidthsTableNew(key);
  auto guard = QSOnRaise([&] { delete t; });
  ReadCIDArray(arr, t, true);
  return t;
}

// Returns whether the key was there, even if its array is empty. The first value of a CID wins, so
// the order of several merges decides which source prevails.
extern "C" QSBool PDCIDWidthsMerge(LymObj dict, QSAtom key, PDCIDWidthsTable table) {
  const LymObj arr = LymDictGetValue(dict, key);
  if (LymObjGetType(arr) == LymTypeNull) return 0;
  if (LymObjGetType(arr) != LymTypeArray) QSRaiseNoReturn(PDErrFontWidths);
  ReadCIDArray(arr, table, false);
  return 1;
}

// Rewrites the destination's array as the union of both. The destination is not touched until both
// arrays have been read, so an error in either leaves it as it was, and the error is not passed
// on.
extern "C" void PDFontMergeCIDWidths(LymObj source, LymObj destination, QSAtom key) {
  PDCIDWidthsTable t = PDCIDWidthsTableNew(key);
  auto guard = QSScopeExit([&] { PDCIDWidthsTableDestroy(t); });
  bool any = false;
  // The source's widths first: the first value of a CID stays.
  if (QSTry([&] {
        any = PDCIDWidthsMerge(source, key, t);
        any = PDCIDWidthsMerge(destination, key, t) || any;
      }))
    return;
  if (!any) return;
  const LymDoc doc = LymObjGetDoc(destination);
  const LymObj out = LymArrayNew(doc, 0, 8);
  LymObj run = LymObjGetNull();
  QSInt32 previous = -1;
  for (QSInt32 cid = 0; cid < (QSInt32)t->present.size(); ++cid) {
    if (!t->present[(size_t)cid]) continue;
    // A gap in the CIDs starts a new run: widths for 1, 2 and 5 are written as [1 [a b] 5 [c]].
    // CID 0 needs its own test because previous starts at -1, which would make 0 look like the
    // continuation of a run that does not exist.
    if (cid == 0 || cid != previous + 1) {
      LymArrayInsertElem(out, LymArrayGetLength(out), LymIntegerNew(doc, 0, cid));
      run = LymArrayNew(doc, 0, 8);
      LymArrayInsertElem(out, LymArrayGetLength(out), run);
    }
    for (int k = 0; k < t->per; ++k)
      LymArrayInsertElem(run, LymArrayGetLength(run),
                         LymFixedNew(doc, 0, t->values[(size_t)cid * (size_t)t->per + (size_t)k]));
    previous = cid;
  }
  LymDictRemoveKey(destination, key);
  LymDictPutValue(destination, key, out);
}

extern "C" QSBool PDFontReadDW2(LymObj dict, QSFixed *w1y, QSFixed *vy) {
  const LymObj dw2 = LymDictGetValue(dict, QSAtom_DW2);
  // Without DW2 the advance is one em downwards and the origin 0.88 em up: 0xE148 is 57672, and
  // 57672 / 65536 is about 0.88.
  if (LymObjGetType(dw2) == LymTypeNull) {
    *w1y = -0x10000;
    *vy = 0xE148;
    return 1;
  }
  // A malformed array returns 0 and leaves both outputs as they were. In a good one the origin's y
  // comes first and the advance second.
  if (LymObjGetType(dw2) != LymTypeArray || LymArrayGetLength(dw2) != 2 || !PDObjIsNumber(LymArrayGetElem(dw2, 0)) ||
      !PDObjIsNumber(LymArrayGetElem(dw2, 1)))
    return 0;
  *vy = QSFixedDivide(LymFixedGetValue(LymArrayGetElem(dw2, 0)), 1000 << 16);
  *w1y = QSFixedDivide(LymFixedGetValue(LymArrayGetElem(dw2, 1)), 1000 << 16);
  return 1;
}

// ---- Standard-font metrics ----

const PDBase14Data *PDBase14Find(const char *name) {
  if (!name) return nullptr;
  for (const StdName &s : kStdNames) {
    if (strcmp(s.name, name)) continue;
    // Rows 6 to 19 map onto the 14 records, so an alias finds the record its standard name has
    // already loaded.
    const int i = s.row - QSResFirstStdFontMetrics;
    if (!gStdTried[i]) {
      QSInt32 size = 0;
      void *data = QSLoadProgramResource(s.row, &size);
      if (!data) return nullptr;  // asked again next time
      // The text is copied so that the resource can be given back before parsing, which may raise.
      std::string text(static_cast<const char *>(data), (size_t)size);
      QSFreeResourceData(data);
      gStd[i] = ParseStd(text, s.row);
      gStdTried[i] = true;
    }
    return gStd[i].get();
  }
  return nullptr;
}

// Pointers got from PDBase14Find are dead after this. The flags must be cleared along with the
// records, or a later lookup would return null instead of loading again.
void PDBase14Shutdown() {
  for (int i = 0; i < 14; ++i) {
    gStd[i].reset();
    gStdTried[i] = false;
  }
}

extern "C" QSBool PDLoadBase14Metrics(const char *name, PDFontMetrics *out) {
  const PDBase14Data *d = PDBase14Find(name);
  if (!d) return 0;
  *out = d->metrics;
  // Applied to the caller's copy, so the shared record keeps the values that were parsed.
  PDApplySerifSetting(out);
  return 1;
}

// Fills all 256 widths from a standard font and returns them, or returns null with nothing changed
// if the name is not a standard one. It also overwrites the font's default width and text box.
extern "C" QSFixed *PDFontFillBase14Widths(PDFont font, const char *name, PDFontWidths *record) {
  const PDBase14Data *d = PDBase14Find(name);
  if (!d) return nullptr;
  PDDocFontRec *f = DocFont(font);
  PDEncodingRec *enc = f->encodingIndex != PDEncodingBuiltIn ? PDFontAcquireEncoding(font) : nullptr;
  auto release = QSScopeExit([&] { PDFontReleaseEncoding(enc); });
  record->first = d->firstCode;
  record->last = 255;
  if (d->fixedPitch) {
    // All glyphs of a fixed-pitch font share one advance, so the first glyph's serves every code.
    f->defaultWidth = d->glyphs[0].width;
    for (QSFixed &w : record->widths) w = Per1000(f->defaultWidth);
  } else {
    // Codes without a glyph get the width of the space, or 0 if the metrics have no glyph at code
    // 32.
    const PDBase14Glyph *space = d->firstCode <= 32 ? GlyphOfCode(*d, 32) : nullptr;
    f->defaultWidth = space ? space->width : 0;
    const QSFixed dw = Per1000(f->defaultWidth);
    for (int c = 0; c < 256; ++c) {
      const char *name = enc ? enc->names[c] : nullptr;
      // A name from the encoding is looked up by name, and a name the metrics lack gets the
      // default width. Only a code with no name falls back to the font's own encoding.
      const PDBase14Glyph *g = name ? GlyphOfName(*d, name) : c >= d->firstCode ? GlyphOfCode(*d, c) : nullptr;
      record->widths[c] = g ? Per1000(g->width) : dw;
    }
  }
  const QSFixed *b = d->metrics.bbox;
  f->textBox = {QSFixedDivide(b[0], 1000 << 16), QSFixedDivide(b[1], 1000 << 16), QSFixedDivide(b[2], 1000 << 16),
                QSFixedDivide(b[3], 1000 << 16)};
  return record->widths;
}

namespace {

// The advance (w, 0) through a Type 3 font's matrix: its x part. Advances
// are vectors, so the matrix's translation plays no part.
QSFixed ThroughMatrix(const QSFixed m[6], QSFixed w) {
  const QSFixedMatrix mat{m[0], m[1], m[2], m[3], 0, 0};
  const QSFixedPoint p{w, 0};
  QSFixedPoint q;
  QSFixedMatrixTransformVector(&q, &mat, &p);
  return q.h;
}

// Returns false when the dictionary has no usable Widths, which lets the caller substitute others.
// A Type 3 font without a proper FontMatrix raises instead.
bool BuildFromWidths(PDDocFontRec *f, PDFontWidths *rec) {
  const LymObj dict = f->head.dict;
  QSInt32 first = 0, last = 0;
  const LymObj fc = LymDictGetValue(dict, QSAtom_FirstChar), lc = LymDictGetValue(dict, QSAtom_LastChar);
  if (LymObjGetType(fc) == LymTypeInteger) first = LymIntegerGetValue(fc);
  if (LymObjGetType(lc) == LymTypeInteger) last = LymIntegerGetValue(lc);
  const LymObj widths = LymDictGetValue(dict, QSAtom_Widths);
  // The limits on first and last also keep the count read below within the 256 slots of values.
  if (LymObjGetType(widths) != LymTypeArray || first < 0 || first > last || last > 255) return false;
  const LymObj fd = PDFontDescriptorOf(dict);
  QSInt32 missing = 0;
  if (LymObjGetType(fd) == LymTypeDict && PDObjGetInt(LymDictGetValue(fd, QSAtom_MissingWidth), &missing))
    f->defaultWidth = Clamp16(missing);
  QSFixed divisor = 1000 << 16;
  bool wholeMatrix = false;
  QSFixed m[6] = {};
  if (f->head.subtype == QSAtom_Type3) {
    const LymObj fm = LymDictGetValue(dict, QSAtom_FontMatrix);
    if (LymObjGetType(fm) != LymTypeArray || LymArrayGetLength(fm) < 6) QSRaiseNoReturn(PDErrPageDamaged);
    LymArrayGetFixedValues(fm, m, 6);
    // For a plain scaling matrix, dividing by 1 / m[0] does the work: with m[0] at 0.5 the divisor
    // is 2, and a width of 1 becomes 0.5. Anything slanted, mirrored or shifted goes through
    // ThroughMatrix.
    if (m[0] > 0 && m[3] > 0 && !m[1] && !m[2] && !m[4] && !m[5])
      divisor = QSFixedDivide(0x10000, m[0]);
    else
      wholeMatrix = true;
  }
  auto scale = [&](QSFixed w) { return wholeMatrix ? ThroughMatrix(m, w) : QSFixedDivide(w, divisor); };
  const QSFixed dflt = scale((QSFixed)f->defaultWidth << 16);
  // Every code starts with the scaled default, so those outside first to last have a width too.
  // The loop below then replaces the ones listed: with FirstChar 32, values[0] is the width of
  // code 32.
  for (QSFixed &w : rec->widths) w = dflt;
  QSFixed values[256] = {};
  LymArrayGetFixedValues(widths, values, last - first + 1);
  for (QSInt32 c = first; c <= last; ++c) rec->widths[c] = scale(values[c - first]);
  rec->first = (QSInt16)first;
  rec->last = (QSInt16)last;
  return true;
}

}  // namespace

// Widths in the dictionary win; without them a standard font is looked up by name. Apart from data
// not yet available, a failure to read them still ends in a filled record, with substitute widths.
// The caller frees it with PDFontFreeWidths.
extern "C" PDFontWidths *PDFontBuildWidths(PDFont font) {
  PDDocFontRec *f = DocFont(font);
  auto *rec = static_cast<PDFontWidths *>(QSMemCallocChecked(1, sizeof(PDFontWidths)));
  bool made = false;
  const QSErrorCode err = QSTry([&] {
    const LymObj dict = f->head.dict;
    if (LymObjGetType(dict) == LymTypeNull || !LymDictHasKey(dict, QSAtom_Widths)) {
      if (PDFontFillBase14Widths(font, PDFontName(f), rec)) {
        made = true;
        return;
      }
    }
    made = BuildFromWidths(f, rec);
  });
  // Substitutes here would hide the real widths once the data arrives, so the error is passed on.
  // The record is a plain allocation and must be freed by hand first.
  if (err == QSErrFileNotYet) {
    QSMemFree(rec);
    QSRaiseNoReturn(err);
  }
  if (!made || err) {
    // Half an em for each code, in case the Helvetica metrics cannot be loaded either; when they
    // can, they replace all of these.
    for (QSFixed &w : rec->widths) w = 0x8000;
    QSTryIgnore([&] { PDFontFillBase14Widths(font, "Helvetica", rec); });
    if (!err)
      PDFontReport(f, PDErrFontWidths);
    else if (!QSErrorIsNoMemory(err))
      QSTryIgnore([&] { PDDocRecordError(f->head.doc, err, nullptr); });
  }
  return rec;
}

extern "C" void PDFontFreeWidths(PDFontWidths *widths) { QSMemFree(widths); }

namespace {

// Rounded in 64 bits: the product saturates near the largest value.
QSInt16 Round1000(QSFixed w) { return (QSInt16)(((int64_t)QSFixedMultiply(w, 1000 << 16) + 0x8000) >> 16); }

}  // namespace

extern "C" QSBool PDFontGetWidths(PDFont font, QSInt16 *out) {
  return PDFontGetWidthsForKey(font, QSAtom_Default, out);
}

// The key argument is not used, so each key gives the same widths. The output is in thousandths of
// the em, and codes without a width stay 0.
extern "C" QSBool PDFontGetWidthsForKey(PDFont font, QSAtom, QSInt16 *out) {
  PDDocFontRec *f = PDFontValidate(font);
  memset(out, 0, 256 * sizeof(QSInt16));
  PDFontMetricsEntry *e = PDFontBuildMetricsProcs(font);
  // The entry comes without a hold, so one is taken here and given back on every way out, a raise
  // included.
  ++e->useCount;
  auto release = QSScopeExit([&] { e->procs->Release(e); });
  if (f->head.subtype == QSAtom_Type0) {
    PDDocFontRec *d = f->numDescendants > 0 ? f->descendants[0] : nullptr;
    if (!d || (d->head.subtype != QSAtom_CIDFontType0 && d->head.subtype != QSAtom_CIDFontType2)) return 0;
    const PDCIDWidths *cw = PDCompositeWidthsCID(e->widths, 0);
    bool any = false;
    // CIDs 1 to 95 are taken as the codes 32 to 126, so CID 34 fills out[65]. Only widths listed
    // in W count; DW is not used, and if W lists none of them the result is 0.
    for (QSInt32 cid = 1; cid <= 95; ++cid) {
      const QSFixed *w = cw ? PDCIDWidthsTableFind(cw->w, cid) : nullptr;
      if (w) {
        out[31 + cid] = Round1000(*w);
        any = true;
      }
    }
    return any;
  }
  const auto *w = static_cast<const PDFontWidths *>(e->widths);
  for (int c = w->first; c <= w->last && c < 256; ++c)
    if (c >= 0) out[c] = Round1000(w->widths[c]);
  return 1;
}

// ---- Text-cache slots ----

extern "C" QSBool PDTextCacheEntryFree(PDFontTextCacheEntry *entry) {
  if (!entry || !entry->data) return 0;
  void *data = entry->data;
  // Cleared before the callback runs, so a call that comes back to this entry finds it empty and
  // does not free the data twice.
  entry->data = nullptr;
  if (entry->freeData) entry->freeData(data);
  return 1;
}

// Returns the font's entry, making one if it has none. Entries are never taken out of the list
// here, only emptied, so the slots other fonts have stored stay valid.
extern "C" PDFontTextCacheEntry *PDFontGetMetricsEntry(PDFont font) {
  PDDocFontRec *f = DocFont(font);
  PDFontTableState *state = FontState(f);
  auto &list = state->textCache;
  if (f->textCacheSlot < 0 || f->textCacheSlot >= (QSInt32)list.size()) {
    if (list.size() > 4) {
      QSInt32 occupied = 0;
      for (PDFontTextCacheEntry *e : list) occupied += e->data ? 1 : 0;
      // Empties the oldest entries first until four still have data. Entries in use are passed
      // over, so more than four may remain.
      for (size_t i = 0; i < list.size() && occupied > 4; ++i)
        if (list[i]->data && !list[i]->inUse && PDTextCacheEntryFree(list[i])) --occupied;
    }
    // The slot is kept in 16 bits with negative values meaning none, so the index must not go past
    // 0x7FFE.
    if (list.size() >= 0x7FFF) QSRaiseNoReturn(QSErrArrayNoMemory);
    auto entry = std::make_unique<PDFontTextCacheEntry>();
    list.push_back(entry.get());
    entry.release();
    f->textCacheSlot = (QSInt16)(list.size() - 1);
  }
  return list[(size_t)f->textCacheSlot];
}
