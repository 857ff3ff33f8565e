// Font objects: attributes and widths of a font dictionary, the cache of
// width tables, new font dictionaries made from an attribute record, and
// the copy of a font into another document.
#include "pde_font.h"

#include <cmath>
#include <cstring>

#include "pagecraft.h"
#include "pc_entry_priv.h"
#include "pc_host.h"
#include "pde_content.h"
#include "pde_copy.h"
#include "pde_kit.h"
#include "pde_rescache.h"
#include "pde_stdfonts.h"
#include "pde_sysfont.h"

namespace {

// Reads a font dictionary into an attribute record or a table of 256 widths, builds such
// dictionaries in the scratch document, and copies them into other documents. A font object is
// little more than its dictionary and the document whose map it is entered in; through that map a
// dictionary already in use gives back its existing object. PDEFontGetWidths looks in a small
// table cache shared by all fonts before computing. InDoc, reached through the procedure table,
// asks the resource cache for earlier copies of the font, descriptor and encoding.
// PDEFontForgetWidths drops a document's cached tables.
constexpr QSInt32 kWidthCount = 256;
constexpr QSInt32 kCacheSize = 8;

QSAtom Atom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }
QSAtom K(PCAtomIndex index) { return gPCAtoms[index]; }

LymObjType TypeOf(LymObj obj) { return PC_LYM(LymObjGetType)(obj); }
LymObj Get(LymObj dict, QSAtom key) { return PC_LYM(LymDictGetValue)(dict, key); }

// An integer, or a real rounded to the nearest; 0 for null.
QSInt32 IntOf(LymObj obj) {
  switch (TypeOf(obj)) {
    case LymTypeNull: return 0;
    case LymTypeFixed: {
      const int64_t f = PC_LYM(LymFixedGetValue)(obj);
      // Adding half and shifting rounds a half upward: 1.5 gives 2 and -1.5 gives -1. The 64-bit
      // copy keeps the addition from overflowing near the top of the range.
      return (QSInt32)((f + 0x8000) >> 16);
    }
    default: return PC_LYM(LymIntegerGetValue)(obj);
  }
}

// A font-unit value in a 16-bit field: out of range saturates.
QSInt16 Int16Of(LymObj obj) {
  const QSInt32 v = IntOf(obj);
  return (QSInt16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// A Widths element: a real is rounded; anything but a number (a missing
// element too) raises the object layer's type error.
QSInt16 WidthOf(LymObj obj) {
  const QSInt32 v = TypeOf(obj) == LymTypeFixed ? IntOf(obj) : PC_LYM(LymIntegerGetValue)(obj);
  return (QSInt16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

PDEFontRec *Rec(PDEObject o) { return reinterpret_cast<PDEFontRec *>(o); }

PDEFontRec *Check(PDEFont font) {
  if (PDEObjectValidate(font) != kPDEFont) PDERaise(PDEErrBadParm);
  return Rec(font);
}

// The cache of width tables.
struct CacheEntry {
  LymObj dict;
  LymDoc doc;
  QSInt16 *widths;  // owned, 256 values
};
CacheEntry gCache[kCacheSize];
QSInt32 gCached = 0;

// Fills the hole with the last entry, so the used slots stay contiguous but their order changes.
// With 8 entries, dropping slot 2 moves slot 7 into it and clears slot 7, which leaves a single
// owner for the moved table.
void DropEntry(QSInt32 i) {
  PDEMemFree(gCache[i].widths);
  gCache[i] = gCache[--gCached];
  gCache[gCached] = CacheEntry{};
}

bool FromCache(LymObj dict, QSInt16 widths[kWidthCount]) {
  for (QSInt32 i = 0; i < gCached; ++i) {
    if (PC_LYM(LymObjEqual)(gCache[i].dict, dict)) {
      std::memcpy(widths, gCache[i].widths, kWidthCount * sizeof(QSInt16));
      return true;
    }
  }
  return false;
}

// Expects that FromCache has just missed, as it does not look for an entry of the same dictionary.
// The copy is made before an entry is dropped, so running out of memory costs no cached table.
void ToCache(LymObj dict, const QSInt16 widths[kWidthCount]) {
  QSInt16 *copy = static_cast<QSInt16 *>(PDEMemCalloc(kWidthCount, sizeof(QSInt16)));
  if (!copy) return;  // no memory: the widths are still answered
  std::memcpy(copy, widths, kWidthCount * sizeof(QSInt16));
  if (gCached == kCacheSize) DropEntry(PDERand() % gCached);
  gCache[gCached++] = CacheEntry{dict, PC_LYM(LymObjGetDoc)(dict), copy};
}

// The standard name a dictionary without Widths or FontDescriptor must have.
QSAtom StandardBaseFont(LymObj dict) {
  LymObj base = Get(dict, K(PCAtomBaseFont));
  if (TypeOf(base) != LymTypeName) PDERaise(PDEErrBadParm);
  const QSAtom name = PC_LYM(LymNameGetAtom)(base);
  if (!PDEFontIsStandard(name, true)) PDERaise(PDEErrBadParm);
  return name;
}

// Thousandths of an em per glyph-space unit of a Type 3 font: its
// FontMatrix's horizontal scale times 1000 (1 for other fonts, and for the
// usual 0.001, which 16.16 holds only as its nearest step).
double GlyphScale(LymObj dict, bool vertical) {
  if (TypeOf(Get(dict, K(PCAtomSubtype))) != LymTypeName ||
      PC_LYM(LymNameGetAtom)(Get(dict, K(PCAtomSubtype))) != K(PCAtomType3))
    return 1;
  LymObj matrix = Get(dict, Atom("FontMatrix"));
  if (TypeOf(matrix) != LymTypeArray || PC_LYM(LymArrayGetLength)(matrix) != 6) return 1;
  LymObj a = PC_LYM(LymArrayGetElem)(matrix, vertical ? 3 : 0);
  double v = 0;
  if (TypeOf(a) == LymTypeFixed) {
    const QSFixed f = PC_LYM(LymFixedGetValue)(a);
    // 0.001 is 65.536 steps of 1/65536 and is held as 66, which read back literally is about
    // 0.001007: a width of 1000 would come out as 1007.
    if (f == 66 || f == -66) return f < 0 ? -1 : 1;  // 0.001
    v = f / 65536.0;
  } else if (TypeOf(a) == LymTypeInteger) {
    v = PC_LYM(LymIntegerGetValue)(a);
  } else {
    return 1;
  }
  v = std::fabs(v) * 1000.0;
  // A scale of 0 would flatten the widths to 0, so 1 is used instead. An entry of 32 steps,
  // 1/2048, gives 0.48828125, and a width of 2048 then becomes 1000.
  return v > 0 ? v : 1;
}

// A glyph-space value in thousandths of an em, within the limit given.
QSInt32 Scaled(LymObj obj, double scale, double limit = 32767) {
  double v;
  if (TypeOf(obj) == LymTypeFixed) {
    v = PC_LYM(LymFixedGetValue)(obj) / 65536.0;
  } else {
    v = PC_LYM(LymIntegerGetValue)(obj);
  }
  v = std::nearbyint(v * scale);
  // Clamped while still a double, since converting one outside the integer's range is undefined.
  // The default limit gives -32768 to 32767, so ComputeWidths can narrow the result to 16 bits.
  return (QSInt32)(v < -limit - 1 ? -limit - 1 : v > limit ? limit : v);
}

void ComputeWidths(LymObj dict, QSInt16 widths[kWidthCount]) {
  LymObj array = Get(dict, K(PCAtomWidths));
  if (TypeOf(array) == LymTypeNull) {
    // Without a Widths array only a font with a standard name is accepted, and its widths come
    // from the standard-font tables according to its encoding.
    PDEStdFontGetWidths(StandardBaseFont(dict), Get(dict, K(PCAtomEncoding)), widths);
    return;
  }
  const QSInt32 first = IntOf(Get(dict, K(PCAtomFirstChar)));
  const QSInt32 last = IntOf(Get(dict, K(PCAtomLastChar)));
  // Absent bounds read as 0. The check comes before the loop because c indexes the 256-entry
  // table: with FirstChar 32 and LastChar 34, elements 0 to 2 go to codes 32 to 34, and other
  // codes stay 0.
  if (first < 0 || first > last || last > 255) PDERaise(PDEErrBadParm);
  std::memset(widths, 0, kWidthCount * sizeof(QSInt16));
  // A Type 3 font's widths are in its glyph space: kept in thousandths of
  // an em as every other font's are.
  const double scale = GlyphScale(dict, false);
  for (QSInt32 c = first; c <= last; ++c) {
    LymObj w = PC_LYM(LymArrayGetElem)(array, c - first);
    widths[c] = scale == 1 ? WidthOf(w) : (QSInt16)Scaled(w, scale);
  }
}

void ReadBox(LymObj box, PDEFontAttrs &a) {
  if (TypeOf(box) != LymTypeArray) return;
  QSInt32 v[4] = {};
  const QSInt32 n = PC_LYM(LymArrayGetLength)(box);
  for (QSInt32 i = 0; i < 4 && i < n; ++i) v[i] = IntOf(PC_LYM(LymArrayGetElem)(box, i));
  a.left = v[0];
  a.bottom = v[1];
  a.right = v[2];
  a.top = v[3];
}

void FillAttrs(LymObj dict, PDEFontAttrs &a) {
  // Clears any padding too, as PDEFontGetAttrs copies the record out byte for byte, and gives 0 to
  // the fields that the branch taken below does not set.
  std::memset(&a, 0, sizeof a);
  a.type = PC_LYM(LymNameGetAtom)(Get(dict, K(PCAtomSubtype)));
  const bool type3 = a.type == K(PCAtomType3);
  // Type 3 fonts of real producers often leave out the optional Name.
  LymObj name = Get(dict, type3 ? K(PCAtomName) : K(PCAtomBaseFont));
  a.name = type3 && TypeOf(name) == LymTypeNull ? QSAtomNull : PC_LYM(LymNameGetAtom)(name);
  LymObj encoding = Get(dict, K(PCAtomEncoding));
  a.encoding = TypeOf(encoding) == LymTypeName ? PC_LYM(LymNameGetAtom)(encoding) : QSAtomNull;
  LymObj descriptor = Get(dict, K(PCAtomFontDescriptor));
  if (type3) {
    ReadBox(Get(dict, K(PCAtomFontBBox)), a);
    // Its box too is in glyph space.
    const double sx = GlyphScale(dict, false), sy = GlyphScale(dict, true);
    LymObj box = Get(dict, K(PCAtomFontBBox));
    // Read again from the array rather than scaled from ReadBox's result, which is already
    // rounded: with a matrix entry of 1 the scale is 1000, and an edge of 0.75 must become 750,
    // not 1000.
    if ((sx != 1 || sy != 1) && TypeOf(box) == LymTypeArray && PC_LYM(LymArrayGetLength)(box) >= 4) {
      a.left = Scaled(PC_LYM(LymArrayGetElem)(box, 0), sx, 1e9);
      a.bottom = Scaled(PC_LYM(LymArrayGetElem)(box, 1), sy, 1e9);
      a.right = Scaled(PC_LYM(LymArrayGetElem)(box, 2), sx, 1e9);
      a.top = Scaled(PC_LYM(LymArrayGetElem)(box, 3), sy, 1e9);
    }
  } else if (TypeOf(descriptor) != LymTypeNull) {
    ReadBox(Get(descriptor, K(PCAtomFontBBox)), a);
    a.flags = (QSUns32)IntOf(Get(descriptor, K(PCAtomFlags)));
    // Each field is paired with the key at the same position in the second array, so both must be
    // extended together. A missing key gives 0, and values too large for the field saturate.
    QSInt16 *const fields[] = {&a.missingWidth, &a.stemV,   &a.stemH,    &a.capHeight, &a.xHeight,    &a.ascent,
                               &a.descent,      &a.leading, &a.maxWidth, &a.avgWidth,  &a.italicAngle};
    const char *const keys[] = {"MissingWidth", "StemV",   "StemH",    "CapHeight", "XHeight",    "Ascent",
                                "Descent",      "Leading", "MaxWidth", "AvgWidth",  "ItalicAngle"};
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) *fields[i] = Int16Of(Get(descriptor, Atom(keys[i])));
  } else {
    PDEStdFontMetrics m;
    if (!PDEStdFontGetMetrics(StandardBaseFont(dict), &m)) PDERaise(PDEErrBadParm);
    a.flags = m.flags;
    a.left = m.box[0];
    a.top = m.box[1];
    a.right = m.box[2];
    a.bottom = m.box[3];
    // Fills missingWidth and the fields after it as one block, so their order in the record has to
    // match the order of m.more.
    std::memcpy(&a.missingWidth, m.more, sizeof m.more);
  }
  a.charSet = (a.flags & 0x20) ? K(PCAtomRoman) : QSAtomNull;
}

// Object procedures.
void Destroy(PDEObject o) {
  PDEFontRec *f = Rec(o);
  // The map must lose its entry before the memory goes, or a later PDEFontCreateFromLymObj could
  // be handed a freed object.
  if (f->doc) PDEResCacheRemoveObject(f->doc, f->dict);
  PDEObjectFree(o);
}

LymObj GetObj(PDEObject o) { return Rec(o)->dict; }

bool HasFontFile(LymObj descriptor) {
  for (const char *key : {"FontFile", "FontFile2", "FontFile3"}) {
    if (PC_LYM(LymDictHasKey)(descriptor, Atom(key))) return true;
  }
  return false;
}

// The nested values of a font other than its descriptor, encoding and
// widths (ToUnicode, a Type 3 font's CharProcs, FontMatrix and Resources, a
// Type 0 font's DescendantFonts) go into the copy whole: without them the
// copy would not draw. The host's walk only gathers them.
struct Nested {
  static constexpr QSInt32 kMax = 32;
  QSAtom keys[kMax];
  LymObj values[kMax];
  QSInt32 count;
};

QSBool QSCALL GatherNested(LymObj key, LymObj value, void *data) {
  Nested *n = static_cast<Nested *>(data);
  const LymObjType type = PC_LYM(LymObjGetType)(value);
  if (type != LymTypeArray && type != LymTypeDict && type != LymTypeStream) return 1;
  // Past 32 values the walk goes on but gathers nothing more, which keeps the arrays within
  // bounds.
  if (PC_LYM(LymObjGetType)(key) != LymTypeName || n->count == Nested::kMax) return 1;
  n->keys[n->count] = PC_LYM(LymNameGetAtom)(key);
  n->values[n->count++] = value;
  return 1;
}

void CopyNested(LymObj font, LymObj copy, LymDoc doc) {
  Nested n = {};
  void *gather = PCCallable(reinterpret_cast<void *>(GatherNested));
  QSErrorCode code = QSPlugInTry([&] { PC_LYM(LymObjEnum)(font, reinterpret_cast<LymObjEnumProc>(gather), &n); });
  PC_CORE(CallbackDestroy, void(QSCALL *)(void *))(gather);
  if (code) PDERaise(code);
  for (QSInt32 i = 0; i < n.count; ++i) {
    const QSAtom key = n.keys[i];
    if (key == K(PCAtomFontDescriptor) || key == K(PCAtomEncoding) || key == K(PCAtomWidths)) continue;
    PC_LYM(LymDictPutValue)(copy, key, PDECopyLymObjDeep(doc, n.values[i], PC_LYM(LymObjIsIndirect)(n.values[i])));
  }
}

// Finds or makes the copy of the font in doc. A shallow copy carries the plain values, CopyNested
// the containers, and the descriptor, encoding and widths are then added one by one. A new copy is
// entered in the resource cache last, so a raise on the way does not leave a partial font there.
LymObj InDoc(PDEObject o, LymDoc doc) {
  const LymObj font = Rec(o)->dict;
  LymObj copy;
  const bool cached = PDEResCacheFindFont(doc, font, &copy);
  if (!cached) {
    copy = PDECopyLymObjShallow(doc, font, 1);
    CopyNested(font, copy, doc);
  }
  LymObj descriptor = Get(font, K(PCAtomFontDescriptor));
  if (TypeOf(descriptor) == LymTypeDict) {
    LymObj dcopy;
    if (!PDEResCacheFindFontDescriptor(doc, descriptor, &dcopy)) {
      dcopy = PDEResCacheAddFontDescriptor(PDECopyLymObjDeep(doc, descriptor, 1));
    } else if (!HasFontFile(dcopy)) {
      // Each font file goes into the document once: only a descriptor
      // copy without one takes the source's.
      for (PCAtomIndex key : {PCAtomFontFile, PCAtomFontFile2}) {
        LymObj file = Get(descriptor, K(key));
        if (TypeOf(file) == LymTypeStream) {
          PC_LYM(LymDictPutValue)(dcopy, K(key), PDECopyLymObjDeep(doc, file, 1));
          break;
        }
      }
    }
    PC_LYM(LymDictPutValue)(copy, K(PCAtomFontDescriptor), dcopy);
  }
  // The descriptor step above also runs for a font copied earlier, because its descriptor copy may
  // still need a font file; the rest was put in place when that copy was made.
  if (cached) return copy;
  LymObj encoding = Get(font, K(PCAtomEncoding));
  if (TypeOf(encoding) == LymTypeDict) {
    LymObj ecopy;
    if (!PDEResCacheFindEncoding(doc, encoding, &ecopy)) {
      ecopy = PDECopyLymObjShallow(doc, encoding, PC_LYM(LymObjIsIndirect)(encoding));
      // The shallow copy leaves arrays out, so Differences has to be put back; its numbers and
      // names are plain values, for which another shallow copy is enough.
      LymObj differences = Get(encoding, K(PCAtomDifferences));
      if (TypeOf(differences) == LymTypeArray) {
        PC_LYM(LymDictPutValue)(ecopy, K(PCAtomDifferences), PDECopyLymObjShallow(doc, differences, 0));
      }
      ecopy = PDEResCacheAddEncoding(doc, ecopy);
    }
    PC_LYM(LymDictPutValue)(copy, K(PCAtomEncoding), ecopy);
  }
  LymObj widths = Get(font, K(PCAtomWidths));
  if (TypeOf(widths) == LymTypeArray) {
    PC_LYM(LymDictPutValue)(copy, K(PCAtomWidths), PDECopyLymObjShallow(doc, widths, PC_LYM(LymObjIsIndirect)(widths)));
  }
  return PDEResCacheAddFont(copy);
}

QSBool Dump(PDEObject, QSInt32, PDEObjectDumpProc, void *) { return true; }

const PDEObjectProcs kFontProcs = {Destroy, GetObj, InDoc, Dump, nullptr, nullptr, nullptr, nullptr};

// A new object for the dictionary, entered in its document's map.
PDEFont NewMapped(LymObj dict) {
  PDEFont font = PDEObjectNew(kPDEFont, sizeof(PDEFontRec), &kFontProcs);
  Rec(font)->dict = dict;
  const LymDoc doc = PC_LYM(LymObjGetDoc)(dict);
  // A dictionary without a document has no map to go in, so each call for it makes a separate
  // object.
  if (doc) {
    PDEDuring([&] { PDEResCacheSetObject(doc, dict, font); }, [&] { PDEObjectFree(font); });
    // Set only once the map holds the font, since Destroy takes a non-null doc to mean there is an
    // entry to remove.
    Rec(font)->doc = doc;
  }
  return font;
}

// (value + 0.5) of a 16.16 value, as an integer.
QSInt32 RoundFixed(QSFixed v) { return (QSInt32)(((int64_t)v + 0x8000) >> 16); }

LymObj Int(LymDoc doc, QSInt32 v) { return PC_LYM(LymIntegerNew)(doc, 0, v); }
LymObj Name(LymDoc doc, QSAtom a) { return PC_LYM(LymNameNew)(doc, 0, a); }

void Put(LymObj dict, const char *key, LymObj value) { PC_LYM(LymDictPutValue)(dict, Atom(key), value); }

LymObj MakeDescriptor(LymDoc doc, const PDEFontAttrs &a, QSStream file, QSInt32 l1, QSInt32 l2, QSInt32 l3) {
  LymObj d = PC_LYM(LymDictNew)(doc, 1, 16);
  Put(d, "Type", Name(doc, Atom("FontDescriptor")));
  Put(d, "FontName", Name(doc, a.name));
  LymObj box = PC_LYM(LymArrayNew)(doc, 0, 4);
  const QSFixed edges[4] = {a.left, a.bottom, a.right, a.top};
  for (QSInt32 i = 0; i < 4; ++i) PC_LYM(LymArrayPutElem)(box, i, Int(doc, RoundFixed(edges[i])));
  Put(d, "FontBBox", box);
  Put(d, "Flags", Int(doc, (QSInt32)a.flags));
  Put(d, "CapHeight", Int(doc, a.capHeight));
  Put(d, "Ascent", Int(doc, a.ascent));
  Put(d, "Descent", Int(doc, a.descent));
  Put(d, "StemV", Int(doc, a.stemV));
  Put(d, "ItalicAngle", Int(doc, a.italicAngle));
  const struct {
    const char *key;
    QSInt16 value;
  } optional[] = {{"StemH", a.stemH},
                  {"XHeight", a.xHeight},
                  {"Leading", a.leading},
                  {"AvgWidth", a.avgWidth},
                  {"MaxWidth", a.maxWidth}};
  for (const auto &o : optional) {
    // Zero is left out, and FillAttrs reads an absent key back as 0.
    if (o.value) Put(d, o.key, Int(doc, o.value));
  }
  if (file) {
    LymObj attributes = PC_LYM(LymDictNew)(doc, 0, 3);
    Put(attributes, "Length1", Int(doc, l1));
    if (l2) Put(attributes, "Length2", Int(doc, l2));
    if (l3) Put(attributes, "Length3", Int(doc, l3));
    LymObj stream = PC_LYM(LymStreamNew)(doc, 1, file, -1, 0, attributes, PC_LYM(LymObjGetNull)(), -1);
    Put(d, "FontFile", stream);
  }
  return d;
}

// Answers a plain name or null when there are no glyph names, otherwise a dictionary. glyphNames
// must then have 256 entries, with null for a code without a glyph.
LymObj MakeEncoding(LymDoc doc, const char *const *glyphNames, QSAtom base) {
  if (!glyphNames) return base == QSAtomNull ? PC_LYM(LymObjGetNull)() : Name(doc, base);
  LymObj e = PC_LYM(LymDictNew)(doc, 1, 2);
  LymObj differences = PC_LYM(LymArrayNew)(doc, 0, 16);
  // A code number is written only where a run begins: glyphs at 65, 66 and 70 give 65, two names,
  // 70, one name. Starting previous at -2 makes code 0 begin a run too; with -1 its number would
  // be missing.
  QSInt32 n = 0, previous = -2;
  for (QSInt32 code = 0; code < kWidthCount; ++code) {
    const char *glyph = glyphNames[code];
    if (!glyph) continue;
    if (code != previous + 1) PC_LYM(LymArrayInsertElem)(differences, n++, Int(doc, code));
    PC_LYM(LymArrayInsertElem)(differences, n++, Name(doc, Atom(glyph)));
    previous = code;
  }
  Put(e, "Differences", differences);
  if (base != QSAtomNull) Put(e, "BaseEncoding", Name(doc, base));
  return e;
}

}  // namespace

void QSCALL PDEFontGetAttrs(PDEFont font, void *buffer, QSInt32 size) {
  PDEFontRec *f = Check(font);
  if (size < 0 || (!buffer && size > 0)) PDERaise(PDEErrBadParm);
  PDEFontAttrs a;
  FillAttrs(f->dict, a);
  const size_t n = (size_t)size < sizeof a ? (size_t)size : sizeof a;
  std::memcpy(buffer, &a, n);
  if ((size_t)size > n) std::memset(static_cast<char *>(buffer) + n, 0, (size_t)size - n);
}

void QSCALL PDEFontGetWidths(PDEFont font, QSInt16 widths[256]) {
  PDEFontRec *f = Check(font);
  if (!widths) PDERaise(PDEErrBadParm);
  if (FromCache(f->dict, widths)) return;
  // Computed straight into the caller's array; if that raises, ToCache is not reached and no
  // partial table is kept.
  ComputeWidths(f->dict, widths);
  ToCache(f->dict, widths);
}

void QSCALL PDEFontGetLymObj(PDEFont font, LymObj *dict) {
  PDEFontRec *f = Check(font);
  if (!dict) PDERaise(PDEErrBadParm);
  *dict = f->dict;
}

PDEFont QSCALL PDEFontCreateFromLymObj(const LymObj *dict) {
  if (!dict || TypeOf(*dict) != LymTypeDict) PDERaise(PDEErrBadParm);
  if (const LymDoc doc = PC_LYM(LymObjGetDoc)(*dict)) {
    if (PDEObject found = PDEResCacheGetObject(doc, *dict)) {
      if (found->kind != kPDEFont) PDERaise(PDEErrBadParm);
      // The object found may have other holders, so this caller gets a reference of its own.
      PDEAcquire(found);
      return found;
    }
  }
  return NewMapped(*dict);
}

PDEFont QSCALL PDEFontCreate(const void *attrs, QSInt32 size, QSInt32 firstCode, QSInt32 lastCode,
                             const QSInt16 *widths, const char *const *glyphNames, QSAtom baseEncoding,
                             QSStream fontFile, QSInt32 length1, QSInt32 length2, QSInt32 length3) {
  if (!attrs || size <= 0) PDERaise(PDEErrBadParm);
  if (widths && (firstCode < 0 || firstCode > lastCode || lastCode > 255)) PDERaise(PDEErrBadParm);
  PDEFontAttrs a;
  std::memset(&a, 0, sizeof a);
  std::memcpy(&a, attrs, (size_t)size < sizeof a ? (size_t)size : sizeof a);
  const LymDoc doc = PDEScratchDoc();
  PDEFont font = PDEObjectNew(kPDEFont, sizeof(PDEFontRec), &kFontProcs);
  PDEDuring(
      [&] {
        LymObj dict = PC_LYM(LymDictNew)(doc, 1, 8);
        Put(dict, "Type", Name(doc, K(PCAtomFont)));
        Put(dict, "BaseFont", Name(doc, a.name));
        Put(dict, "Subtype", Name(doc, a.type));
        // For a standard name neither Widths nor a descriptor is written, and the widths and font
        // file passed in go unused; the readers above then turn to the standard tables by that
        // name.
        if (!PDEFontIsStandard(a.name, false)) {
          if (widths) {
            Put(dict, "FirstChar", Int(doc, firstCode));
            Put(dict, "LastChar", Int(doc, lastCode));
            // The caller's widths start at firstCode: for codes 32 to 34 the array has 3 elements,
            // and widths[0] belongs to 32.
            LymObj array = PC_LYM(LymArrayNew)(doc, 1, lastCode - firstCode + 1);
            for (QSInt32 c = firstCode; c <= lastCode; ++c)
              PC_LYM(LymArrayPutElem)(array, c - firstCode, Int(doc, widths[c - firstCode]));
            Put(dict, "Widths", array);
          }
          Put(dict, "FontDescriptor", MakeDescriptor(doc, a, fontFile, length1, length2, length3));
        }
        LymObj encoding = MakeEncoding(doc, glyphNames, baseEncoding);
        if (TypeOf(encoding) != LymTypeNull) Put(dict, "Encoding", encoding);
        Rec(font)->dict = dict;
        PDEResCacheSetObject(doc, dict, font);
        Rec(font)->doc = doc;
      },
      [&] { PDEObjectFree(font); });
  return font;
}

void PDEFontForgetWidths(LymDoc doc) {
  // Runs from the end because DropEntry moves the last entry into the hole; going down, that entry
  // has already been looked at, while going up it would be skipped. A null doc empties the cache.
  for (QSInt32 i = gCached - 1; i >= 0; --i) {
    if (!doc || gCache[i].doc == doc) DropEntry(i);
  }
}

QSInt32 PDEFontCachedWidths(void) { return gCached; }

// A font of the system font's attributes and its 256 widths, no font file.
PDEFont QSCALL PDEFontCreateFromSysFont(PDESysFont sysFont, QSUns32) {
  PDEFontAttrs a;
  PDESysFontGetAttrs(sysFont, &a, sizeof a);
  QSInt16 widths[256];
  PDESysFontGetWidths(sysFont, widths);
  // If this is still null after the call below, the new dictionary gets no Encoding entry, as no
  // glyph names are passed either.
  QSAtom encoding = QSAtomNull;
  PDESysFontGetEncoding(sysFont, &encoding);
  return PDEFontCreate(&a, sizeof a, 0, 255, widths, nullptr, encoding, nullptr, 0, 0, 0);
}
