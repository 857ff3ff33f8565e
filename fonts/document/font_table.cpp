// The document font record and the font table: finding a font's record
// (or making it), the small accessors, and the table procedures page
// content calls.
#include "docfont_priv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pd_doc.h"
#include "pd_misc.h"
#include "pd_page_records.h"
#include "qs_mem.h"

namespace {

// Keeps a document's fonts as records in a table and answers questions about them. PDDocFindFont
// is the way in: a dictionary already in the table returns its index, otherwise its entries are
// read into a local record, which Finish compares with stored ones, completes with box and flags,
// and adds. A composite font sends its descendants through the same path before its own record is
// stored. FillTable creates the state that these steps share with the encoding and metrics caches,
// and ReleaseTable takes it down. Page content reaches all this through kTableProcs, and the
// accessors in the second half read the finished records.
constexpr QSInt32 kMaxName = 62;  // longest base name, in bytes
constexpr QSInt32 kMaxDescendants = 256;

// Does no range check of its own; callers stay below FontCount or use PDDocFontTableGetFont.
PDDocFontRec *FontAt(PDDocFontTable table, QSInt32 i) {
  return static_cast<PDDocFontRec *>(QSItemArrayGet(table->fonts, i));
}
QSInt32 FontCount(PDDocFontTable table) { return table && table->fonts ? (QSInt32)QSArrayCount(table->fonts) : 0; }

bool IsCIDSubtype(QSAtom s) { return s == QSAtom_CIDFontType0 || s == QSAtom_CIDFontType2; }

// Copies a name or string value into buf (at most kMaxName bytes and a
// zero); false when it is neither, empty or too long. A string is cut at a
// zero byte.
bool ReadName(LymObj obj, char (&buf)[kMaxName + 2]) {
  const char *text = nullptr;
  QSInt32 n = 0;
  if (LymObjGetType(obj) == LymTypeName) {
    text = QSAtomGetString(LymNameGetAtom(obj));
    n = (QSInt32)strlen(text);
  } else if (LymObjGetType(obj) == LymTypeString) {
    text = reinterpret_cast<const char *>(LymStringGetBytes(obj, &n));
    // A PDF string carries its length and may contain zero bytes, while the name is used as C text
    // from here on.
    const void *zero = text ? memchr(text, 0, (size_t)n) : nullptr;
    if (zero) n = (QSInt32)(static_cast<const char *>(zero) - text);
  } else {
    return false;
  }
  // Longer names are refused rather than cut, so two long names cannot fall together.
  if (!text || n < 1 || n > kMaxName) return false;
  memcpy(buf, text, (size_t)n);
  buf[n] = 0;
  return true;
}

// "Registry-Ordering" of a CID font, cut to what an atom buffer of 64
// bytes holds; "Unknown" (with one report) when either is missing.
QSAtom Collection(PDDocFontRec *rec, QSAtom subtype, LymObj dict) {
  if (!IsCIDSubtype(subtype)) return QSAtom_Unknown;
  const LymObj info = LymDictGetValue(dict, QSAtom_CIDSystemInfo);
  LymObj reg = LymObjGetNull(), ord = LymObjGetNull();
  if (LymObjGetType(info) == LymTypeDict) {
    reg = LymDictGetValue(info, QSAtom_Registry);
    ord = LymDictGetValue(info, QSAtom_Ordering);
  }
  // The font remains usable with an unknown collection, so this is a report and not an error.
  if (LymObjGetType(reg) != LymTypeString || LymObjGetType(ord) != LymTypeString) {
    PDFontReport(rec, PDErrBadFont);
    return QSAtom_Unknown;
  }
  char joined[64];
  QSInt32 used = 0;
  auto append = [&](const unsigned char *bytes, QSInt32 n) {
    // Stops at 63 characters, leaving the last byte for the zero, and at a zero byte inside the
    // string. Both parts and the hyphen share this limit, so a long registry can push out the
    // ordering.
    for (QSInt32 i = 0; i < n && used < (QSInt32)sizeof joined - 1 && bytes[i]; ++i) joined[used++] = (char)bytes[i];
  };
  QSInt32 n = 0;
  const unsigned char *r = LymStringGetBytes(reg, &n);
  append(r, r ? n : 0);
  append(reinterpret_cast<const unsigned char *>("-"), 1);
  const unsigned char *o = LymStringGetBytes(ord, &n);
  append(o, o ? n : 0);
  joined[used] = 0;
  return QSAtomFromString(joined);
}

// Decides between symbolic and standard: composite and CID fonts are symbolic outright, a font
// descriptor decides by its Flags, and without one the name and a CharProcs entry do.
QSInt16 ComputeCharSet(PDDocFontRec *rec, const char *name) {
  const QSAtom s = rec->head.subtype;
  if (s == QSAtom_Type0 || IsCIDSubtype(s)) return PDCharSetSymbolic;
  const LymObj fd = PDFontDescriptorOf(rec->head.dict);
  if (LymObjGetType(fd) != LymTypeDict) {
    if (!strcmp(name, "Symbol") || !strcmp(name, "ZapfDingbats")) return PDCharSetSymbolic;
    if (LymDictHasKey(rec->head.dict, QSAtom_CharProcs)) return PDCharSetSymbolic;
    return PDCharSetStandard;
  }
  QSInt32 flags = 0;
  PDObjGetInt(LymDictGetValue(fd, QSAtom_Flags), &flags);
  // In the PDF font flags 4 means symbolic and 0x20 nonsymbolic. Flags 0x22 gives the standard
  // set; 4 gives the symbolic one; 0, or no readable Flags, is reported and counts as symbolic.
  // With both bits set 0x20 wins.
  if (!(flags & 0x24)) PDFontReport(rec, PDErrFontFlags);
  return (flags & 0x20) ? PDCharSetStandard : PDCharSetSymbolic;
}

// Glyph units to text space in 16.16 fixed point: 1000 becomes 0x10000 and -500 becomes
// 0xFFFF8000. Values are clamped first because the division takes a 16-bit number.
QSFixed Per1000(QSInt32 v) {
  if (v > 0x7FFF) v = 0x7FFF;
  if (v < -0x8000) v = -0x8000;
  return QSFixedDivByShort(v, 1000, nullptr);
}

void BoxFromGlyphUnits(QSFixedRect *box, QSInt32 l, QSInt32 b, QSInt32 r, QSInt32 t) {
  // An empty or inverted box, such as four zeros, is replaced by 0 to 1000 across and -500 to 1000
  // up, so the result has a positive size.
  if (l >= r || b >= t) {
    l = 0;
    t = 1000;
    r = 1000;
    b = -500;
  }
  box->left = Per1000(l);
  box->top = Per1000(t);
  box->right = Per1000(r);
  box->bottom = Per1000(b);
}

// Declared ahead because the box of a composite font is computed from those of its descendants.
bool ComputeBBox(PDDocFontRec *rec, const char *name);

// vy of a vertical composite font: DW2[0] / 1000, 0.88 without DW2.
QSFixed CompositeVY(LymObj dict) {
  QSFixed w1y = 0, vy = 0;
  if (!PDFontReadDW2(dict, &w1y, &vy)) vy = 0xE148;
  return vy;
}

// Takes the box from one of three places: FontBBox through FontMatrix for Type 3, the union of the
// descendants for composite fonts, and the descriptor or the standard font metrics for the rest.
// It may raise; ComputeBBox turns most errors into false.
bool ComputeBBoxInner(PDDocFontRec *rec, const char *name) {
  const LymObj dict = rec->head.dict;
  if (rec->head.subtype == QSAtom_Type3) {
    const LymObj bb = LymDictGetValue(dict, QSAtom_FontBBox), fm = LymDictGetValue(dict, QSAtom_FontMatrix);
    if (LymObjGetType(bb) != LymTypeArray || LymArrayGetLength(bb) < 4) return false;
    if (LymObjGetType(fm) != LymTypeArray || LymArrayGetLength(fm) < 6) return false;
    QSFixed b[4] = {}, m[6] = {};
    LymArrayGetFixedValues(bb, b, 4);
    LymArrayGetFixedValues(fm, m, 6);
    // Four zeros in a Type 3 font say that no box is given. That is not a failure: the flag asks
    // for boxes from the glyphs, and textBox keeps what Finish put there.
    if (!b[0] && !b[1] && !b[2] && !b[3]) {
      rec->flags |= PDFontNeedsGlyphBoxesBit;
      return true;
    }
    QSFixedMatrix mat;
    QSFixedMatrixSet(&mat, m[0], m[1], m[2], m[3], m[4], m[5]);
    const QSFixedPoint p0{b[0], b[1]}, p1{b[2], b[3]};
    QSFixedPoint q0, q1;
    QSFixedMatrixTransform(&q0, &mat, &p0);
    QSFixedMatrixTransform(&q1, &mat, &p1);
    // The matrix may flip an axis, so the transformed corners are sorted again: with a negative
    // vertical scale the second corner ends up below the first.
    rec->textBox.left = q0.h < q1.h ? q0.h : q1.h;
    rec->textBox.right = q0.h < q1.h ? q1.h : q0.h;
    rec->textBox.bottom = q0.v < q1.v ? q0.v : q1.v;
    rec->textBox.top = q0.v < q1.v ? q1.v : q0.v;
    return true;
  }
  if (rec->head.subtype == QSAtom_Type0) {
    // Starts inside out, left and bottom at the top of the range and right and top at the bottom,
    // so the first descendant's box replaces all four sides.
    QSFixedRect u{0x7FFFFFFE, (QSFixed)0x80000001, (QSFixed)0x80000001, 0x7FFFFFFE};
    for (QSInt16 i = 0; i < rec->numDescendants; ++i) {
      PDDocFontRec *d = rec->descendants[i];
      // ComputeBBox writes into the record it is given, so the descendant's own box and flags are
      // put back after its result is copied. A box set through PDFontSetTextSpaceBBox therefore
      // neither counts here nor gets lost.
      QSFixedRect saved = d->textBox;
      const QSUns32 flags = d->flags;
      // One descendant without a usable box fails the whole font, which then gets Finish's
      // fallback.
      if (!ComputeBBox(d, PDFontName(d))) return false;
      const QSFixedRect b = d->textBox;
      d->textBox = saved;
      d->flags = flags;
      if (b.left < u.left) u.left = b.left;
      if (b.bottom < u.bottom) u.bottom = b.bottom;
      if (b.right > u.right) u.right = b.right;
      if (b.top > u.top) u.top = b.top;
    }
    if (rec->vertical && rec->numDescendants > 0) {
      // Vertical text hangs from a point at the top centre of the glyph, so the box is centred
      // across and lowered by vy: 0 to 1.0 becomes -0.5 to 0.5, and a top of 0.88 becomes 0 with
      // the default vy. The 64-bit sum avoids overflow.
      const QSFixed mid = (QSFixed)(((int64_t)u.left + u.right) >> 1);
      u.left -= mid;
      u.right -= mid;
      // The vertical origin is read from the last descendant alone and applied to the united box.
      const QSFixed vy = CompositeVY(rec->descendants[rec->numDescendants - 1]->head.dict);
      u.top -= vy;
      u.bottom -= vy;
    }
    rec->textBox = u;
    return true;
  }
  const LymObj fd = PDFontDescriptorOf(dict);
  if (LymObjGetType(fd) == LymTypeDict) {
    const LymObj bb = LymDictGetValue(fd, QSAtom_FontBBox);
    // A descriptor without a usable FontBBox ends the search; the standard metrics below serve
    // fonts that have no descriptor.
    if (LymObjGetType(bb) != LymTypeArray || LymArrayGetLength(bb) < 4) return false;
    QSInt32 v[4];
    for (int i = 0; i < 4; ++i)
      if (!PDObjGetInt(LymArrayGetElem(bb, i), &v[i])) return false;
    BoxFromGlyphUnits(&rec->textBox, v[0], v[1], v[2], v[3]);
    return true;
  }
  const PDBase14Data *std = PDBase14Find(name);
  if (!std) return false;
  const QSFixed *b = std->metrics.bbox;  // left, top, right, bottom in glyph units
  // The metrics are 16.16 numbers, so the shift gives whole glyph units. The argument order is
  // left, bottom, right, top, unlike the array's.
  BoxFromGlyphUnits(&rec->textBox, b[0] >> 16, b[3] >> 16, b[2] >> 16, b[1] >> 16);
  return true;
}

// The text-space box; false when the font has none usable. Only an
// interruption passes.
bool ComputeBBox(PDDocFontRec *rec, const char *name) {
  bool ok = false;
  const QSErrorCode err = QSTry([&] { ok = ComputeBBoxInner(rec, name); });
  if (err == QSErrFileNotYet) QSRaiseNoReturn(err);
  return !err && ok;
}

// The flag bits of codes 13, 10, 9 and 0 that the font's Widths give a
// width: such a code draws a glyph of its own.
QSUns32 CodesWithWidths(LymObj dict) {
  QSUns32 drawn = 0;
  const QSErrorCode err = QSTry([&] {
    QSInt32 first = 0, last = -1;
    if (!PDObjGetInt(LymDictGetValue(dict, QSAtom_FirstChar), &first) ||
        !PDObjGetInt(LymDictGetValue(dict, QSAtom_LastChar), &last))
      return;
    const LymObj widths = LymDictGetValue(dict, QSAtom_Widths);
    // Codes above 13 are of no interest here, so a FirstChar beyond that leaves nothing to look
    // at.
    if (LymObjGetType(widths) != LymTypeArray || first < 0 || first > 13 || last < first || last > 255) return;
    QSFixed values[14] = {};
    // Reads no more than the codes up to 13, the declared range and the array allow. FirstChar 9
    // and LastChar 200 with a full array give the smaller of 5 and 192: five widths for codes 9 to
    // 13, with code 13 at values[4].
    const QSInt32 n = std::min<QSInt32>(14 - first, std::min<QSInt32>(last - first + 1, LymArrayGetLength(widths)));
    LymArrayGetFixedValues(widths, values, n);
    const struct {
      QSInt32 code;
      QSUns32 bit;
    } kCodes[] = {{13, PDFontNoGlyph13}, {10, PDFontNoGlyph10}, {9, PDFontNoGlyph9}, {0, PDFontNoGlyph0}};
    for (const auto &c : kCodes)
      if (c.code >= first && c.code - first < n && values[c.code - first] > 0) drawn |= c.bit;
  });
  if (err == QSErrFileNotYet) QSRaiseNoReturn(err);
  // An error counts as no widths at all, even if some bits were already collected; data that has
  // not arrived is raised instead so that the caller can try again.
  return err ? 0 : drawn;
}

QSUns32 FlagWord(PDDocFontRec *rec) {
  // A font shown through its own encoding may put letters on the control
  // codes (subset fonts number their glyphs from 1): a code with a width is
  // not taken for a line end, a tab or nothing.
  if (rec->encodingIndex >= PDEncodingBuiltIn && rec->encodingIndex < PDEncodingFirstCustom)
    return (rec->charSet == PDCharSetStandard ? 0x67u : 0x07u) & ~CodesWithWidths(rec->head.dict);
  // A font with a custom encoding that is not of the standard set gets none of these bits.
  if (rec->charSet != PDCharSetStandard) return 0;
  // Works on a record not yet in the table: the search needs its encodingIndex, dictionary and
  // table pointer, which are set by then. The result is not held, so it must be used before
  // another encoding is looked up.
  const PDEncodingRec *enc = PDFontFindEncodingRec(AsFont(rec));
  QSUns32 flags = 0;
  if (!enc->names[13]) flags |= PDFontNoGlyph13;
  if (!enc->names[10]) flags |= PDFontNoGlyph10;
  // The bits for codes 9 and 0 depend on code 32 having no name as well, so naming the space turns
  // all three off.
  if (!enc->names[32]) {
    flags |= PDFontCode32IsSpaceBit;
    if (!enc->names[9]) flags |= PDFontNoGlyph9;
    if (!enc->names[0]) flags |= PDFontNoGlyph0;
  }
  return flags;
}

// Reads the style from the text after the first comma: "Name,Bold" gives 2 and "Name,BoldItalic"
// 3. The match is exact, so "Name-Bold" and "Name,bold" give 0.
uint8_t Style(const char *name) {
  const char *comma = strchr(name, ',');
  if (!comma) return 0;
  if (!strcmp(comma + 1, "Italic")) return 1;
  if (!strcmp(comma + 1, "Bold")) return 2;
  if (!strcmp(comma + 1, "BoldItalic")) return 3;
  return 0;
}

// Steps shared by dictionaries and bare names: the name rules, finding an
// equal font, the box, the flags and adding the record.
// A bare name finds the record made for it before: asked for again and
// again it would otherwise grow the table without end.
QSInt16 Finish(PDDocFontTable table, PDDocFontRec &rec, char (&name)[kMaxName + 2], bool bare) {
  const size_t len = strlen(name);
  // A multiple master name ending in a digit is closed with an underscore, so "Foo_400" becomes
  // "Foo_400_". This comes before the atom is made, so that stored and new names compare alike. A
  // name of 62 bytes has no room for it and is refused.
  if (rec.head.subtype == QSAtom_MMType1 && len > 0 && name[len - 1] >= '0' && name[len - 1] <= '9') {
    if (len + 1 > (size_t)kMaxName) QSRaiseNoReturn(PDErrBadFont);
    name[len] = '_';
    name[len + 1] = 0;
  }
  rec.baseName = QSAtomFromString(name);
  // Type 3 fonts of one name still draw with glyph procedures of their own,
  // and CIDFonts of one name (subset tags repeat between files put
  // together) with widths and programs of their own.
  const bool shared = (rec.head.subtype != QSAtom_Type3 && !IsCIDSubtype(rec.head.subtype)) || bare;
  for (QSInt32 i = 0; shared && i < FontCount(table); ++i) {
    const PDDocFontRec *f = FontAt(table, i);
    // Returning an existing index drops the new record; its descendants array is still set then
    // and gets freed by the caller. The last condition keeps fonts with a dictionary apart from
    // bare names, which have a null one.
    if (f->baseName == rec.baseName && f->encodingIndex == rec.encodingIndex && f->head.subtype == rec.head.subtype &&
        f->style == rec.style && (LymObjGetType(f->head.dict) == LymTypeNull) == bare)
      return (QSInt16)i;
  }
  // Stays in place when a Type 3 font has no usable box or one of four zeros.
  if (rec.head.subtype == QSAtom_Type3) rec.textBox = {0x7FFFFFFE, 0, 0, 0};
  if (!ComputeBBox(&rec, name)) {
    if (rec.head.subtype == QSAtom_Type3) {
      rec.flags = 0;
    } else {
      // From 0 to 1 across and from -0.5 to 1.5 up, so that text in a font without a usable box
      // still takes up space. The font is reported but kept.
      rec.textBox = {0, 0x18000, 0x10000, (QSFixed)0xFFFF8000};
      PDFontReport(&rec, PDErrFontBBox);
    }
  }
  if (rec.head.subtype != QSAtom_Type3) rec.flags |= FlagWord(&rec);
  // Indexes are handed out as QSInt16, so the table ends before they would turn negative.
  if (FontCount(table) >= 0x7FFF) QSRaiseNoReturn(QSErrArrayNoMemory);
  const QSInt16 index = PDDocFontTableAddFont(table, &rec);
  rec.descendants = nullptr;  // the table's copy owns them now
  PDDocFontRec *stored = FontAt(table, index);
  // The index is known only after adding, so it goes into the stored copy. PDFontValidate relies
  // on it to find the record again.
  stored->index = (QSUns16)index;
  return index;
}

// The slots start at -1 because 0 is a valid slot. The table pointer is set here because reports
// and the encoding lookup reach the shared state through it before the record is stored.
PDDocFontRec NewRecord(PDDocFontTable table, QSAtom subtype, LymObj dict) {
  PDDocFontRec rec{};
  rec.head.subtype = subtype;
  rec.head.dict = dict;
  rec.head.doc = table->doc;
  rec.table = table;
  rec.metricsSlot = -1;
  rec.textCacheSlot = -1;
  rec.collection = QSAtom_Unknown;
  return rec;
}

QSInt16 FindBareName(PDDocFontTable table, const char *text) {
  if (!text) QSRaiseNoReturn(PDErrBadFont);
  // One leading underscore is dropped before the length check. An underscore left in the name
  // makes the font multiple master: "_Foo" is looked up as Type 1 "Foo", while "Foo_400" is
  // MMType1.
  if (*text == '_') ++text;
  const size_t n = strlen(text);
  if (n < 1 || n > (size_t)kMaxName) QSRaiseNoReturn(PDErrBadFont);
  char name[kMaxName + 2];
  memcpy(name, text, n + 1);
  // The null dictionary is what marks a record as made from a bare name; Finish and the search in
  // FindDict test for it.
  PDDocFontRec rec = NewRecord(table, strchr(name, '_') ? QSAtom_MMType1 : QSAtom_Type1, LymObjGetNull());
  rec.encodingIndex = PDEncodingBuiltIn;
  rec.collection = 0;
  return Finish(table, rec, name, true);
}

// Compares dictionaries before reading anything, so a font asked for again gives its old index.
// Sharing a record between different dictionaries is decided later, in Finish.
QSInt16 FindDict(PDDocFontTable table, LymObj dict) {
  PDFontTableState *state = TableState(table);
  for (QSInt32 i = 0; i < FontCount(table); ++i) {
    const PDDocFontRec *f = FontAt(table, i);
    if (LymObjGetType(f->head.dict) != LymTypeNull && LymObjEqual(f->head.dict, dict)) return (QSInt16)i;
  }
  // A composite font whose descendants lead back to a font being resolved
  // would recurse without end.
  for (const LymObj &v : state->visiting)
    if (LymObjEqual(v, dict)) QSRaiseNoReturn(PDErrBadFont);
  if (LymObjGetType(dict) != LymTypeDict) QSRaiseNoReturn(PDErrBadFont);
  // Marks the dictionary as being resolved while its descendants are looked up. The scope exit
  // takes the mark off even when an error is raised, or the font would be refused ever after.
  state->visiting.push_back(dict);
  auto pop = QSScopeExit([&] { state->visiting.pop_back(); });

  const LymObj subObj = LymDictGetValue(dict, QSAtom_Subtype);
  if (LymObjGetType(subObj) == LymTypeNull) QSRaiseNoReturn(PDErrBadFont);
  PDDocFontRec rec = NewRecord(table, LymNameGetAtom(subObj), dict);
  const QSAtom subtype = rec.head.subtype;
  char name[kMaxName + 2];
  // Type 3 fonts carry their name in Name, the others in BaseFont.
  const LymObj nameObj = LymDictGetValue(dict, subtype == QSAtom_Type3 ? QSAtom_Name : QSAtom_BaseFont);
  if (subtype == QSAtom_Type3 && LymObjGetType(nameObj) == LymTypeNull) {
    // Name is optional for Type 3 fonts and many producers leave it out:
    // such a font is named after its object, so that it stays apart.
    snprintf(name, sizeof name, "Type3-%ld", (long)(LymObjIsIndirect(dict) ? LymObjGetNumber(dict) : 0));
  } else if (!ReadName(nameObj, name)) {
    QSRaiseNoReturn(PDErrBadFont);
  }

  std::vector<PDDocFontRec *> kids;
  if (subtype == QSAtom_Type0) {
    const LymObj arr = LymDictGetValue(dict, QSAtom_DescendantFonts);
    if (LymObjGetType(arr) != LymTypeArray) QSRaiseNoReturn(LymTypeError(LymTypeArray));
    const QSInt32 n = LymArrayGetLength(arr);
    if (n < 1 || n > kMaxDescendants) QSRaiseNoReturn(PDErrBadFont);
    std::vector<QSInt16> indexes;
    // Calls back into this function for each descendant, so they are in the table before their
    // parent. A descendant that fails raises, and the parent is not added.
    for (QSInt32 i = 0; i < n; ++i) indexes.push_back(PDDocFindFont(table, LymArrayGetElem(arr, i), nullptr));
    // Records are found again by index: adding fonts may not move them, but
    // the list's own array may grow.
    for (QSInt16 i : indexes) kids.push_back(FontAt(table, i));
  }

  const LymObj enc = LymDictGetValue(dict, QSAtom_Encoding);
  // The collection of a composite font named by a CMap name with one
  // descendant is its descendant's.
  if (subtype == QSAtom_Type0 && kids.size() == 1 && LymObjGetType(enc) == LymTypeName)
    rec.collection = Collection(&rec, kids[0]->head.subtype, kids[0]->head.dict);
  else
    rec.collection = Collection(&rec, subtype, dict);

  // A CIDFont is reached through its composite font, whose Encoding cuts the codes, so it gets
  // fixed values and an Encoding entry of its own is not consulted.
  if (IsCIDSubtype(subtype)) {
    rec.encodingIndex = PDEncodingBuiltIn;
    rec.charSet = PDCharSetSymbolic;
    rec.codeClass = 2;
  } else {
    const LymObjType et = LymObjGetType(enc);
    if (et == LymTypeName) {
      const char *t = QSAtomGetString(LymNameGetAtom(enc));
      const size_t n = strlen(t);
      // The names of vertical CMaps end in V, as in Identity-V against Identity-H.
      rec.vertical = n > 0 && t[n - 1] == 'V';
    } else if (et == LymTypeDict) {
      QSInt32 wmode = 0;
      if (PDObjGetInt(LymDictGetValue(enc, QSAtom_WMode), &wmode)) rec.vertical = wmode == 1;
    }
    // Here -2 means not settled by one of the three names, which leaves the choice to
    // PDEncodingIndexFromObj.
    QSInt16 index = -2;
    if (et == LymTypeName) {
      const QSAtom a = LymNameGetAtom(enc);
      if (a == QSAtom_MacRomanEncoding) index = PDEncodingMacRoman;
      if (a == QSAtom_MacExpertEncoding) index = PDEncodingMacExpert;
      if (a == QSAtom_WinAnsiEncoding) index = PDEncodingWinAnsi;
    }
    rec.codeClass = subtype == QSAtom_Type0 ? 2 : 1;
    // Must come before the call below, which needs the character set to choose a dictionary's
    // default base.
    rec.charSet = index == PDEncodingMacExpert ? (QSInt16)PDCharSetExpert : ComputeCharSet(&rec, name);
    if (index == -2) {
      index = PDEncodingIndexFromObj(table->doc, enc, rec.charSet == PDCharSetStandard, subtype == QSAtom_Type0);
      // A nonsymbolic font without an encoding of its own uses the standard one, since the
      // built-in index would leave its codes without names.
      if (index == PDEncodingBuiltIn && rec.charSet == PDCharSetStandard) index = PDEncodingStandard;
    }
    rec.encodingIndex = index;
  }
  rec.style = Style(name);
  if (!kids.empty()) {
    rec.numDescendants = (QSInt16)kids.size();
    // Allocated with QSMem because the array passes to the table's copy, which ReleaseTable frees
    // with QSMemFree. The records it points to belong to the table.
    rec.descendants = static_cast<PDDocFontRec **>(QSMemCallocChecked((QSUns32)kids.size(), sizeof(PDDocFontRec *)));
    memcpy(rec.descendants, kids.data(), kids.size() * sizeof(PDDocFontRec *));
  }
  // Covers errors and the case where Finish returns an older record. After adding, Finish sets the
  // pointer to null, so the stored array is not freed here.
  auto freeKids = QSScopeExit([&] { QSMemFree(rec.descendants); });
  return Finish(table, rec, name, false);
}

// ---- The table procedures page content calls ----

void FillTable(PDDocFontTable table) {
  // The layer pointer is set before the name table and purge procedure are made, so a failure
  // there leaves a state that ReleaseTable can take down; purgeRegistered tells it whether to
  // unregister.
  table->fonts = QSItemArrayNew(sizeof(PDDocFontRec), 0);
  auto *state = new PDFontTableState;
  table->layer = state;
  state->names = QSNameTableNew(53, 0, 0, 0);
  QSMemRegisterPurgeProc(PDFontTablePurge, table, 190);
  state->purgeRegistered = true;
}

void ReleaseTable(PDDocFontTable table) {
  PDFontTableState *state = TableState(table);
  if (!state) return;
  // Comes first so that a purge cannot run on a table that is half released.
  if (state->purgeRegistered) QSMemUnregisterPurgeProc(PDFontTablePurge, table);
  for (QSInt32 i = 0; i < FontCount(table); ++i) {
    PDDocFontRec *f = FontAt(table, i);
    // Release steps that may raise are wrapped one by one, so a failing font does not keep the
    // others from being released.
    QSTryIgnore([&] { PDType3ReleaseFont(AsFont(f)); });
    f->type3 = nullptr;
    QSTryIgnore([&] {
      if (f->textCacheSlot >= 0 && f->textCacheSlot < (QSInt32)state->textCache.size())
        PDTextCacheEntryFree(state->textCache[(size_t)f->textCacheSlot]);
    });
    QSTryIgnore([&] { PDFontReleaseFontServerID(AsFont(f)); });
    PDFontMetricsFree(f);
    // Frees the list of pointers alone; the descendants are records of this same table and have
    // their own turn in the loop.
    QSMemFree(f->descendants);
    f->descendants = nullptr;
  }
  PDMetricsProcsCacheDestroy(table);
  PDEncodingCacheDestroy(state);
  for (PDFontTextCacheEntry *e : state->textCache) {
    PDTextCacheEntryFree(e);
    delete e;
  }
  if (state->names) QSNameTableDestroy(state->names);
  if (state->type3) QSItemArrayDestroy(state->type3);
  delete state;
  // A null layer makes a second release return at once and PDDocFindFont refuse the table.
  table->layer = nullptr;
}

QSInt16 GetIndex(PDFont font) {
  if (!font) QSRaiseNoReturn(QSErrBadParm);
  return (QSInt16)DocFont(font)->index;
}

QSBool GetEnumerated(PDFont font) { return font ? DocFont(font)->enumerated : 0; }
void SetEnumerated(PDFont font, QSBool on) {
  if (font) DocFont(font)->enumerated = on ? 1 : 0;
}

PDType3Record *Type3Record(PDFont font, QSBool create) {
  if (!font) return nullptr;
  // Without create the answer may be null for a Type 3 font that has no record yet.
  return create ? PDFontGetType3Record(font) : DocFont(font)->type3;
}

// Code metrics for text showing, through the font's metrics procedures.
void *AcquireCodeMetrics(PDFont font) { return font ? PDFontAcquireMetricsProcs(font) : nullptr; }
QSFixed NextCodeWidth(void *e, const unsigned char **cursor, QSInt32 *left) {
  auto *entry = static_cast<PDFontMetricsEntry *>(e);
  return entry->procs->NextCodeWidthFixed(entry, cursor, left);
}
void NextCodeDisplacement(void *e, const unsigned char **cursor, QSInt32 *left, QSFixed *w, QSFixed v[2]) {
  auto *entry = static_cast<PDFontMetricsEntry *>(e);
  entry->procs->NextCodeDisplacement(entry, cursor, left, w, v);
}
void ReleaseCodeMetrics(void *e) {
  // Accepts the null that AcquireCodeMetrics returns for a null font, whereas the two reading
  // procedures need a real entry.
  auto *entry = static_cast<PDFontMetricsEntry *>(e);
  if (entry) entry->procs->Release(entry);
}
QSUns32 FlagWord(PDFont font) { return font ? DocFont(font)->flags : 0; }

// Filled by position, so the order must follow the fields of PDContentFontProcs. Two procedures of
// the same type can be swapped here without the compiler noticing.
const PDContentFontProcs kTableProcs = {
    sizeof(PDContentFontProcs),
    FillTable,
    ReleaseTable,
    PDDocFindFont,
    GetIndex,
    PDDocFontTableGetFont,
    GetEnumerated,
    SetEnumerated,
    PDFontGetEncodingName,
    PDFontGetCharCollection,
    Type3Record,
    PDFontAcquireGlyphNames,
    PDFontReleaseGlyphNames,
    PDFontNeedsGlyphBoxes,
    PDFontGetTextSpaceBBox,
    PDFontSetTextSpaceBBox,
    AcquireCodeMetrics,
    NextCodeWidth,
    NextCodeDisplacement,
    ReleaseCodeMetrics,
    FlagWord,
    PDFontIsVertical,
    PDFontCode32IsSpace,
    PDFontGetBuiltInGlyphNames,
};

// The twelve standard Latin fonts; Symbol and ZapfDingbats are left out because
// PDFontDictIsNonsymbolic uses the list to recognise nonsymbolic fonts.
const char kStdLatin[12][24] = {"Courier",     "Courier-Oblique",   "Courier-Bold",   "Courier-BoldOblique",
                                "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
                                "Times-Roman", "Times-Italic",      "Times-Bold",     "Times-BoldItalic"};

// Returns the full length even when the copy is cut, so a caller can see the loss: "Times" with a
// size of 4 stores "Tim" and returns 5. A null buffer just measures.
QSInt32 CopyOut(const char *text, char *buffer, QSInt32 size) {
  const QSInt32 n = (QSInt32)strlen(text);
  if (buffer && size > 0) {
    const QSInt32 k = n < size - 1 ? n : size - 1;
    memcpy(buffer, text, (size_t)k);
    buffer[k] = 0;
  }
  return n;
}

}  // namespace

// ---- Shared helpers ----

bool PDObjIsNumber(LymObj obj) {
  const LymObjType t = LymObjGetType(obj);
  return t == LymTypeInteger || t == LymTypeFixed;
}

// Leaves out untouched when the object is not a number, so callers may set a default first and
// ignore the result.
bool PDObjGetInt(LymObj obj, QSInt32 *out) {
  if (!PDObjIsNumber(obj)) return false;
  *out = LymIntegerGetValue(obj);
  return true;
}

// Yields a null object unless both the font and its descriptor are dictionaries, so callers need a
// single type test.
LymObj PDFontDescriptorOf(LymObj dict) {
  if (LymObjGetType(dict) != LymTypeDict) return LymObjGetNull();
  const LymObj fd = LymDictGetValue(dict, QSAtom_FontDescriptor);
  return LymObjGetType(fd) == LymTypeDict ? fd : LymObjGetNull();
}

const char *PDFontName(const PDDocFontRec *font) { return QSAtomGetString(font->baseName); }

void PDFontReport(PDDocFontRec *font, QSErrorCode code, uint8_t kind) {
  PDFontTableState *state = FontState(font);
  if (!state || (state->reportFlags & kind)) return;
  // A kind is reported once per table, not once per font, because the flags sit in the shared
  // state. They are set before the report, so a failed one is not repeated.
  state->reportFlags |= kind;
  // A record being made has no base-name atom yet.
  const char *name = font->baseName ? PDFontName(font) : nullptr;
  QSTryIgnore([&] { PDDocRecordError(font->head.doc, code, name); });
}

PDDocFontRec *PDFontValidate(PDFont font) {
  if (!font) QSRaiseNoReturn(QSErrBadParm);
  PDDocFontRec *f = DocFont(font);
  PDDocCheckOpen(f->head.doc);
  auto *table = static_cast<PDDocFontTable>(PDDocGetFontTable(f->head.doc));
  // The pointer counts as valid only if the document's current table holds this very record at the
  // index stored in it. This catches a font of a table that has since been replaced.
  if (!table || table != f->table || f->index >= FontCount(table) || FontAt(table, f->index) != f)
    QSRaiseNoReturn(QSErrBadParm);
  return f;
}

extern "C" void PDDocFontsRegister(void) {
  PDSetContentFontProcs(&kTableProcs);
  PDDocFontsRegisterModel();
}

extern "C" void PDDocFontsWithdraw(void) {
  PDSetContentFontProcs(nullptr);
  PDDocFontsWithdrawModel();
}

// The name matters only when dict is a null object; otherwise the font is named from its
// dictionary.
extern "C" QSInt16 PDDocFindFont(PDDocFontTable table, LymObj dict, const char *name) {
  if (!table || !table->fonts || !table->layer) QSRaiseNoReturn(QSErrBadParm);
  if (LymObjGetType(dict) == LymTypeNull) return FindBareName(table, name);
  return FindDict(table, dict);
}

extern "C" PDFont PDDocFontTableGetFont(PDDocFontTable table, QSInt16 index) {
  if (!table || index < 0 || index >= FontCount(table)) return nullptr;
  return AsFont(FontAt(table, index));
}

extern "C" PDFont PDDocAcquireFont(PDDoc doc, QSInt16 index) {
  PDDocCheckOpen(doc);
  PDFont font = PDDocFontTableGetFont(static_cast<PDDocFontTable>(PDDocGetFontTable(doc)), index);
  if (!font) QSRaiseNoReturn(QSErrBadParm);
  // Takes two holds, one on the document and one on the font; PDFontRelease gives both back. They
  // come after the index check, so a bad index leaves no count raised.
  PDDocAddRef(doc);
  ++DocFont(font)->useCount;
  return font;
}

extern "C" void PDFontRelease(PDFont font) {
  if (!font) return;
  PDDocFontRec *f = DocFont(font);
  if (f->useCount > 0) --f->useCount;
  // Comes last because the record may go with the document; it must not be touched afterwards.
  PDDocDropRef(f->head.doc);
}

extern "C" QSInt32 PDFontGetName(PDFont font, char *buffer, QSInt32 size) {
  return CopyOut(PDFontName(PDFontValidate(font)), buffer, size);
}

extern "C" QSAtom PDFontGetSubtype(PDFont font) { return DocFont(font)->head.subtype; }
extern "C" QSInt16 PDFontGetCharSet(PDFont font) { return DocFont(font)->charSet; }
extern "C" PDEncodingIndex PDFontGetEncodingIndex(PDFont font) { return DocFont(font)->encodingIndex; }
extern "C" QSAtom PDFontGetNameAtom(PDFont font) { return DocFont(font)->baseName; }
extern "C" QSBool PDFontIsCIDFont(PDFont font) { return IsCIDSubtype(DocFont(font)->head.subtype); }
// Returns just the low 16 bits; the table procedure FlagWord gives the whole word.
extern "C" QSUns16 PDFontGetFlags(PDFont font) { return (QSUns16)DocFont(font)->flags; }
// Returns the bit itself, so a caller should test for nonzero and not for 1.
extern "C" QSUns32 PDFontCode32IsSpace(PDFont font) { return DocFont(font)->flags & PDFontCode32IsSpaceBit; }
extern "C" QSBool PDFontNeedsGlyphBoxes(PDFont font) { return (DocFont(font)->flags & PDFontNeedsGlyphBoxesBit) != 0; }
extern "C" QSBool PDFontIsSubstituted(PDFont font) { return (DocFont(font)->flags & PDFontServerSubstitute) != 0; }
// Answers 1 for any font without looking at it.
extern "C" QSBool PDFontFlag12Clear(PDFont) { return 1; }
extern "C" void PDFontGetTextSpaceBBox(PDFont font, QSFixedRect *box) { *box = DocFont(font)->textBox; }
extern "C" void PDFontSetTextSpaceBBox(PDFont font, const QSFixedRect *box) { DocFont(font)->textBox = *box; }
extern "C" PDType3Record *PDFontGetType3Record(PDFont font) {
  PDDocFontRec *f = DocFont(font);
  if (f->head.subtype != QSAtom_Type3) return nullptr;
  if (f->type3) return f->type3;
  PDFontTableState *state = FontState(f);
  // The list is made at the first Type 3 font that needs it, so state->type3 stays null in tables
  // without one.
  if (!state->type3) state->type3 = QSItemArrayNew(sizeof(PDType3Record), 0);
  QSItemArray records = state->type3;
  QSInt32 holding = 0;
  for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(records); ++i)
    if (static_cast<PDType3Record *>(QSItemArrayGet(records, i))->machine) ++holding;
  // Before a record is added, those with a machine are cut back to four where possible. With
  // seven, up to three idle ones are cleared in list order; ones in use are passed over, so more
  // than four may remain.
  for (QSInt32 i = 0; holding > 4 && i < (QSInt32)QSArrayCount(records); ++i) {
    auto *r = static_cast<PDType3Record *>(QSItemArrayGet(records, i));
    if (r->machine && r->useCount == 0) {
      PDType3ClearEntry(r);
      --holding;
    }
  }
  if (QSArrayCount(records) >= 0x7FFF) QSRaiseNoReturn(QSErrArrayNoMemory);
  const QSUns16 added = QSItemArrayAdd(records, nullptr);  // may move the array's data
  // Looked up after the add for that reason, then kept in the font, so later calls return the same
  // record.
  f->type3 = static_cast<PDType3Record *>(QSItemArrayGet(records, added));
  return f->type3;
}

extern "C" QSInt16 PDFontGetIndex(PDFont font) { return (QSInt16)DocFont(font)->index; }
extern "C" PDDoc PDFontGetDoc(PDFont font) { return DocFont(font)->head.doc; }
extern "C" QSInt16 PDFontGetNumDescendants(PDFont font) { return DocFont(font)->numDescendants; }
extern "C" QSAtom PDFontGetCharCollection(PDFont font) { return DocFont(font)->collection; }
extern "C" QSInt16 PDFontIsVertical(PDFont font) { return DocFont(font)->vertical; }
extern "C" QSInt16 PDFontGetCodeClass(PDFont font) { return DocFont(font)->codeClass; }
extern "C" QSInt16 PDFontGetDefaultWidth(PDFont font) { return DocFont(font)->defaultWidth; }

// The descendant comes back without a use count of its own, so it must not be passed to
// PDFontRelease on that account.
extern "C" PDFont PDFontGetDescendant(PDFont font, QSInt16 n) {
  PDDocFontRec *f = font ? DocFont(font) : nullptr;
  if (!f || f->head.subtype != QSAtom_Type0 || n < 0 || n >= f->numDescendants) QSRaiseNoReturn(QSErrBadParm);
  return AsFont(f->descendants[n]);
}

extern "C" const char *PDFontGetEncodingName(PDFont font) {
  const LymObj e = LymDictGetValue(DocFont(font)->head.dict, QSAtom_Encoding);
  // Null for an Encoding that is a dictionary or a stream, as those have no name to give.
  return LymObjGetType(e) == LymTypeName ? QSAtomGetString(LymNameGetAtom(e)) : nullptr;
}

extern "C" QSAtom PDFontGetEncodingAtom(PDFont font) {
  const LymObj e = LymDictGetValue(DocFont(font)->head.dict, QSAtom_Encoding);
  return LymObjGetType(e) == LymTypeName ? LymNameGetAtom(e) : 0;
}

extern "C" QSBool PDFontIsEmbedded(PDFont font) { return PDFontHasEmbeddedProgram(AsFont(PDFontValidate(font))); }

extern "C" QSBool PDFontHasEmbeddedProgram(PDFont font) {
  PDDocFontRec *f = DocFont(font);
  // Checked before the remembered answer, so switching the option takes effect at once and leaves
  // the known bits alone.
  if (f->charSet == PDCharSetStandard && (f->flags & PDFontLookupOption)) return 0;
  if (f->flags & PDFontKnownEmbedded) return 1;
  if (f->flags & PDFontKnownNotEmbedded) return 0;
  const LymObj fd = PDFontDescriptorOf(f->head.dict);
  // Only a stream counts as a program. The outcome is kept in one of two flag bits, so the
  // dictionary is searched once; a descriptor changed later is not noticed.
  for (QSAtom key : {QSAtom_FontFile, QSAtom_FontFile2, QSAtom_FontFile3}) {
    if (LymObjGetType(fd) == LymTypeDict && LymObjGetType(LymDictGetValue(fd, key)) == LymTypeStream) {
      f->flags |= PDFontKnownEmbedded;
      return 1;
    }
  }
  f->flags |= PDFontKnownNotEmbedded;
  return 0;
}

extern "C" QSBool PDFontIsSubset(PDFont font) {
  char name[kMaxName + 2];
  // A font made from a bare name has no dictionary.
  const LymObj dict = DocFont(font)->head.dict;
  if (LymObjGetType(dict) != LymTypeDict || !ReadName(LymDictGetValue(dict, QSAtom_BaseFont), name)) return 0;
  // A subset tag is six capital letters and a plus sign, as in "ABCDEF+Name". The length test
  // makes the index 6 valid.
  if (strlen(name) < 7 || name[6] != '+') return 0;
  for (int i = 0; i < 6; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return 0;
  return 1;
}

extern "C" QSBool PDFontSetLookupOption(PDFont font, QSBool on) {
  PDDocFontRec *f = DocFont(font);
  // The old setting is returned so that a caller can switch the option for a while and put it
  // back.
  const QSBool was = (f->flags & PDFontLookupOption) != 0;
  if (on)
    f->flags |= PDFontLookupOption;
  else
    f->flags &= ~(QSUns32)PDFontLookupOption;
  return was;
}

// Returns 2 when all characters are replaced by the substitute and 0 otherwise; character is
// written in the first case alone.
extern "C" QSInt32 PDFontGetTextMode(PDFont font, char *character) {
  const PDDocFontRec *f = DocFont(font);
  if (!(f->flags & PDFontSubstituteAll)) return 0;
  if (character) *character = (char)f->substChar;
  return 2;
}

extern "C" void PDFontSetSubstChar(PDFont font, char character) {
  PDDocFontRec *f = DocFont(font);
  // Fonts of the standard set keep their text: they store the character, but PDFontGetTextMode
  // goes on returning 0 unless the flag was set elsewhere.
  if (f->charSet != PDCharSetStandard) f->flags |= PDFontSubstituteAll;
  f->substChar = (uint8_t)character;
  PDFontReport(f, PDErrFontSubstChar);
}

extern "C" void PDFontSetUsedFontName(PDFont font, const char *name) {
  PDDocFontRec *f = DocFont(font);
  if (!name) {
    f->usedName = nullptr;
    return;
  }
  // The name is kept in the table's pool and the font points to that copy, so the caller's buffer
  // may go and equal names share one entry. The pool lives until ReleaseTable.
  QSNameTable names = FontState(f)->names;
  QSUns16 bucket = 0;
  QSUns16 i = QSNameTableLookup(names, name, &bucket);
  // 0xFFFF means not found; the bucket filled in by the lookup is handed on to the add.
  if (i == 0xFFFF) i = QSNameTableAdd(names, name, bucket);
  f->usedName = QSNameTableGetString(names, i);
}

// Returns 0 and leaves the buffer untouched when no name has been set.
extern "C" QSInt32 PDFontGetUsedFontName(PDFont font, char *buffer, QSInt32 size) {
  const PDDocFontRec *f = DocFont(font);
  if (!f->usedName) return 0;
  return CopyOut(f->usedName, buffer, size);
}

extern "C" QSBool PDFontDictIsNonsymbolic(LymObj dict) {
  if (LymObjGetType(dict) != LymTypeDict) return 0;
  char name[kMaxName + 2];
  if (!ReadName(LymDictGetValue(dict, QSAtom_BaseFont), name)) return 0;
  const LymObj fd = PDFontDescriptorOf(dict);
  if (LymObjGetType(fd) == LymTypeDict) {
    QSInt32 flags = 0;
    PDObjGetInt(LymDictGetValue(fd, QSAtom_Flags), &flags);
    // Flags that are missing or not a number stay 0 and mean no. Without a descriptor the answer
    // is yes for the twelve standard names alone, which is stricter than ComputeCharSet, where an
    // unknown name without CharProcs counts as standard.
    return (flags & 0x20) ? 1 : 0;
  }
  for (const char *s : kStdLatin)
    if (!strcmp(s, name)) return 1;
  return 0;
}
