// The document font table, the registration of the font layer's
// procedures, and the least answers page content gives while no font layer
// is registered.
#include "pd_doc_fonts.h"
#include "pd_type3.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_record.h"

namespace {

// Page content reaches fonts through a set of procedures held in gProcs, and until a font layer
// registers its own, the kLeast set answers. That set keeps plain records in the table's item
// array, finds or adds them by dictionary or by standard name, and gives neutral answers for
// metrics, glyph names and encodings. The table functions at the end look up the set in force at
// each call and leave filling and releasing to it. A table must be filled before fonts are added,
// since filling creates the array.
PDLeastFontRec *LeastFont(PDDocFontTable table, QSInt32 i) {
  return static_cast<PDLeastFontRec *>(QSItemArrayGet(table->fonts, i));
}

void LeastFill(PDDocFontTable table) { table->fonts = QSItemArrayNew(sizeof(PDLeastFontRec), 0); }

// The least records hold nothing of their own.
void LeastRelease(PDDocFontTable) {}

bool IsFontSubtype(QSAtom subtype) {
  switch (subtype) {
    case QSAtom_Type0:
    case QSAtom_Type1:
    case QSAtom_Type1C:
    case QSAtom_MMType1:
    case QSAtom_Type3:
    case QSAtom_TrueType:
    case QSAtom_CIDFontType0:
    case QSAtom_CIDFontType2: return true;
    default: return false;
  }
}

QSInt16 LeastAdd(PDDocFontTable table, QSAtom subtype, LymObj dict, QSAtom stdName) {
  PDLeastFontRec rec{};
  rec.head.subtype = subtype;
  rec.head.dict = dict;
  rec.head.doc = table->doc;
  rec.stdName = stdName;
  // The local record is copied into the array, and its index is known only then, so it is written
  // into the stored copy.
  const QSInt16 index = PDDocFontTableAddFont(table, &rec);
  LeastFont(table, index)->index = index;
  return index;
}

// Returns the index of a matching record or adds a new one, so asking twice for the same font
// gives the same index. A null dictionary means a font known only by its fallback name; without a
// name PDErrBadFont is raised.
QSInt16 LeastFind(PDDocFontTable table, LymObj dict, const char *fallback) {
  if (!table || !table->fonts) QSRaiseNoReturn(QSErrBadParm);
  const QSInt32 count = QSArrayCount(table->fonts);
  if (LymObjGetType(dict) == LymTypeNull) {
    if (!fallback || !*fallback) QSRaiseNoReturn(PDErrBadFont);
    const QSAtom name = QSAtomFromString(fallback);
    for (QSInt32 i = 0; i < count; ++i)
      if (LeastFont(table, i)->stdName == name) return (QSInt16)i;
    return LeastAdd(table, QSAtom_Type1, LymObjGetNull(), name);
  }
  for (QSInt32 i = 0; i < count; ++i) {
    const PDLeastFontRec *f = LeastFont(table, i);
    // Records with a standard name hold a null dictionary and are passed over here. A dictionary
    // already in the table is found before its type and subtype are checked.
    if (!f->stdName && LymObjEqualProc(&f->head.dict, &dict, 0)) return (QSInt16)i;
  }
  if (LymObjGetType(dict) != LymTypeDict) QSRaiseNoReturn(PDErrBadFont);
  const LymObj subtype = LymDictGetValue(dict, QSAtom_Subtype);
  if (LymObjGetType(subtype) != LymTypeName || !IsFontSubtype(LymNameGetAtom(subtype))) QSRaiseNoReturn(PDErrBadFont);
  return LeastAdd(table, LymNameGetAtom(subtype), dict, 0);
}

QSInt16 LeastIndex(PDFont font) {
  if (!font) QSRaiseNoReturn(QSErrBadParm);
  // The cast from the font to the whole record holds only while head is the first member of
  // PDLeastFontRec.
  return reinterpret_cast<PDLeastFontRec *>(font)->index;
}

// An index out of range gives null and no error, which PDDocFontTableEnumFonts takes as a font to
// skip.
PDFont LeastFromIndex(PDDocFontTable table, QSInt16 index) {
  if (!table || !table->fonts || index < 0 || index >= (QSInt32)QSArrayCount(table->fonts)) return nullptr;
  return &LeastFont(table, index)->head;
}

QSBool LeastGetEnumerated(PDFont font) { return font ? reinterpret_cast<PDLeastFontRec *>(font)->enumerated : 0; }

void LeastSetEnumerated(PDFont font, QSBool on) {
  if (font) reinterpret_cast<PDLeastFontRec *>(font)->enumerated = on ? 1 : 0;
}

const char *LeastEncodingName(PDFont) { return nullptr; }
QSAtom LeastCharCollection(PDFont) { return 0; }
// Without a font layer no font has glyph names, so Type 3 glyphs are never
// recorded.
PDType3Record *LeastType3Record(PDFont, QSBool) { return nullptr; }
const char *const *LeastGlyphNames(PDFont) { return nullptr; }
void LeastReleaseGlyphNames(const char *const *) {}
QSBool LeastNeedsGlyphBoxes(PDFont) { return 0; }
void LeastGetTextBox(PDFont, QSFixedRect *box) { *box = QSFixedRect{0x7FFFFFFE, 0, 0, 0}; }
void LeastSetTextBox(PDFont, const QSFixedRect *) {}
// Without metrics every byte is a code of no width.
void *LeastAcquireMetrics(PDFont) { return nullptr; }
// Uses up one byte at each call, so a loop over a string ends: 3 bytes take three calls, each with
// width 0. With nothing left the cursor stays where it is.
QSFixed LeastNextWidth(void *, const unsigned char **cursor, QSInt32 *left) {
  if (*left > 0) ++*cursor, --*left;
  return 0;
}
void LeastNextDisplacement(void *, const unsigned char **cursor, QSInt32 *left, QSFixed *w, QSFixed v[2]) {
  LeastNextWidth(nullptr, cursor, left);
  *w = 0, v[0] = v[1] = 0;
}
void LeastReleaseMetrics(void *) {}
QSUns32 LeastFlags(PDFont) { return 0; }
QSInt16 LeastVertical(PDFont) { return 0; }
QSUns32 LeastCode32IsSpace(PDFont) { return 0; }
const char *const *LeastBuiltInGlyphNames(PDFont, QSBool *standardSet) {
  if (standardSet) *standardSet = 1;
  return nullptr;
}

// The entries are matched to the fields by position, so their order must follow the declaration of
// PDContentFontProcs, with the size of the record first.
const PDContentFontProcs kLeast = {
    sizeof(PDContentFontProcs),
    LeastFill,
    LeastRelease,
    LeastFind,
    LeastIndex,
    LeastFromIndex,
    LeastGetEnumerated,
    LeastSetEnumerated,
    LeastEncodingName,
    LeastCharCollection,
    LeastType3Record,
    LeastGlyphNames,
    LeastReleaseGlyphNames,
    LeastNeedsGlyphBoxes,
    LeastGetTextBox,
    LeastSetTextBox,
    LeastAcquireMetrics,
    LeastNextWidth,
    LeastNextDisplacement,
    LeastReleaseMetrics,
    LeastFlags,
    LeastVertical,
    LeastCode32IsSpace,
    LeastBuiltInGlyphNames,
};

QSProcRegistration<PDContentFontProcs> gProcs(kLeast);

}  // namespace

extern "C" const PDContentFontProcs *PDSetContentFontProcs(const PDContentFontProcs *procs) {
  return gProcs.Register(procs);
}
// The pointer is to the set in force now; a caller that keeps it will not follow a later
// registration.
extern "C" const PDContentFontProcs *PDGetContentFontProcs(void) { return &gProcs.InForce(); }

extern "C" PDDocFontTable PDDocFontTableCreate(PDDoc doc) {
  auto *table = static_cast<PDDocFontTable>(QSMemCallocChecked(1, sizeof(PDDocFontTableRec)));
  table->doc = doc;
  // An error while filling is caught so that the half-made table can be destroyed, and is then
  // raised again for the caller.
  const QSErrorCode err = QSTry([&] { gProcs.InForce().fillTable(table); });
  if (err) {
    PDDocFontTableDestroy(table);
    QSRaiseNoReturn(err);
  }
  return table;
}

extern "C" void PDDocFontTableDestroy(PDDocFontTable table) {
  if (!table) return;
  // An error from the release procedure is swallowed, so the array and the table are still freed.
  // The array may be missing if filling failed.
  QSTryIgnore([&] { gProcs.InForce().releaseTable(table); });
  if (table->fonts) QSItemArrayDestroy(table->fonts);
  QSMemFree(table);
}

// font must point to a record of the size the array was made with, which is the choice of the set
// that filled the table.
extern "C" QSInt16 PDDocFontTableAddFont(PDDocFontTable table, const void *font) {
  if (!table || !table->fonts || !font) QSRaiseNoReturn(QSErrBadParm);
  return (QSInt16)QSItemArrayAdd(table->fonts, font);
}

extern "C" void PDDocFontTableEnumFonts(PDDocFontTable table, PDFontEnumProc proc, void *clientData) {
  if (!table || !proc) return;
  const PDContentFontProcs &procs = gProcs.InForce();
  // The count is read again each round: proc may load fonts.
  for (QSInt32 i = 0; table->fonts && i < (QSInt32)QSArrayCount(table->fonts) && i <= 0x7FFF; ++i) {
    PDFont font = procs.fontFromIndex(table, (QSInt16)i);
    if (font && !proc(font, nullptr, clientData)) return;
  }
}
