// Annotations: the page's list and the annotation accessors.
#include "pd_annot.h"

#include <cstring>
#include <utility>

#include "model_priv.h"
#include "nav_priv.h"
#include "page_priv.h"
#include "pd_bookmark.h"
#include "qs_error.h"
#include "qs_notify.h"

namespace {

// AP and AS are not predefined names: looked up each time, never kept
// across a restart of the atom table.
QSAtom KeyAP() { return QSAtomFromString("AP"); }
QSAtom KeyAS() { return QSAtomFromString("AS"); }

// Blue part of the default color of text annotations; DefaultColor sets red and green to full.
constexpr QSFixed kPaleYellowBlue = 0x9999;
// Colors this close count as equal when PDAnnotSetColor decides whether C has to be written at
// all.
constexpr QSFixed kColorTolerance = 256;

LymObjType Type(LymObj o) { return LymObjGetType(o); }
bool IsNull(LymObj o) { return Type(o) == LymTypeNull; }
LymObj Get(LymObj d, QSAtom k) { return LymDictGetValue(d, k); }

// Returns its argument so that the check can stand inside an expression. It asks only for a
// dictionary, which is less than PDAnnotIsValid, where Rect must be present too.
LymObj Need(LymObj annot) {
  if (Type(annot) != LymTypeDict) QSRaiseNoReturn(PDErrBadAnnot);
  return annot;
}

// Text annotations need only the right to edit notes; other subtypes, and a missing one, need the
// full right to edit.
PDPerms RightFor(QSAtom subtype) { return subtype == QSAtom_Text ? PDPermEditNotes : PDPermEdit; }

QSAtom SubtypeOf(LymObj annot) {
  // A missing or odd Subtype gives 0xFFFF, which callers compare like any other atom.
  LymObj s = Get(annot, QSAtom_Subtype);
  return Type(s) == LymTypeName ? LymNameGetAtom(s) : (QSAtom)0xFFFF;
}

// Storing null means removing the key, and removing an absent key is skipped.
void Put(LymObj d, QSAtom k, LymObj v) {
  if (IsNull(v)) {
    if (LymDictHasKey(d, k)) LymDictRemoveKey(d, k);
  } else {
    LymDictPutValue(d, k, v);
  }
}

// The change protocol of every setter.
template <class F>
void Change(LymObj annot, QSAtom key, F &&f) {
  PDAnnotNotifyWillChange(annot, key);
  // The error is held back so that the closing notification is sent on failure too, with the error
  // code. Listeners thus get a matching pair before the error goes on to the caller.
  QSErrorCode err = QSTry(std::forward<F>(f));
  PDAnnotNotifyDidChange(annot, key, err);
  QSRaiseIfError(err);
}

// Setters change an annotation that is already on a page: the rights are
// checked where annotations are created, added and removed.
template <class F>
void Setter(LymObj annot, QSAtom key, F &&f) {
  // Comes before the first notification, so a wrong object is refused without listeners hearing of
  // a change.
  Need(annot);
  Change(annot, key, std::forward<F>(f));
}

// Pale yellow for text annotations, black for the rest. PDAnnotGetColor reports this when C is
// absent, and PDAnnotSetColor removes C when asked for it, so the two must agree.
QVColor DefaultColor(LymObj annot) {
  QVColor c = {1, {0, 0, 0, 0}};
  if (SubtypeOf(annot) == QSAtom_Text) {
    c.value[0] = c.value[1] = QSFixedOne;
    c.value[2] = kPaleYellowBlue;
  }
  return c;
}

// C as RGB when it holds three numbers.
bool ReadColor(LymObj annot, QVColor *out) {
  LymObj c = Get(annot, QSAtom_C);
  if (Type(c) != LymTypeArray || LymArrayGetLength(c) < 3) return false;
  // Collected apart from the output, which stays untouched if a later element is not a number.
  // Elements past the third are ignored.
  QVColor v = {1, {0, 0, 0, 0}};
  for (QSInt32 i = 0; i < 3; ++i)
    if (!PDReadFixedNumber(LymArrayGetElem(c, i), &v.value[i])) return false;
  *out = v;
  return true;
}

// Stores the sides as whole numbers in the order left, bottom, right, top, the order ReadRect
// expects. The rounding loses fractions: a left side of 10.6 is read back as 11.
LymObj RectArray(LymDoc doc, const QSFixedRect &r) {
  LymObj a = LymArrayNew(doc, 0, 4);
  const QSFixed sides[4] = {r.left, r.bottom, r.right, r.top};
  for (QSInt32 i = 0; i < 4; ++i) LymArrayPutElem(a, i, LymIntegerNew(doc, 0, PDFixedRound(sides[i])));
  return a;
}

// The output is zeroed before anything is tested, so a failed read leaves an empty rectangle.
// PDAnnotGetAppearanceMatrix relies on that when it ignores the result for Rect.
bool ReadRect(LymObj array, QSFixedRect *r) {
  *r = QSFixedRect{0, 0, 0, 0};
  if (Type(array) != LymTypeArray || LymArrayGetLength(array) < 4) return false;
  QSFixed v[4];
  for (QSInt32 i = 0; i < 4; ++i)
    if (!PDReadFixedNumber(LymArrayGetElem(array, i), &v[i])) return false;
  r->left = v[0];
  r->bottom = v[1];
  r->right = v[2];
  r->top = v[3];
  return true;
}

// Returns whatever is stored under the key. Each caller tests for an array itself, because they
// differ in what a missing list means: a count of 0, an index of -1 or an error.
LymObj Annots(PDPage page) {
  PDPageCheckValid(page);
  return Get(PDPageGetLymObj(page), QSAtom_Annots);
}

QSInt32 CopyString(LymObj s, char *buffer, QSInt32 size) {
  // An absent text reads as the empty text.
  if (Type(s) != LymTypeString && buffer && size > 0) buffer[0] = 0;
  return PDCopyStringBytes(s, buffer, size);
}

}  // namespace

extern "C" QSInt32 QSCALL PDPageGetNumAnnots(PDPage page) {
  LymObj list = Annots(page);
  return Type(list) == LymTypeArray ? LymArrayGetLength(list) : 0;
}

extern "C" PDAnnot QSCALL PDPageGetAnnot(PDPage page, QSInt32 index) {
  LymObj list = Annots(page);
  // No list at all is the array type error; callers ask for the count.
  if (Type(list) != LymTypeArray) QSRaiseNoReturn(LymErrNeedArray);
  // With a list present, an index outside it gives null and not an error.
  if (index < 0 || index >= LymArrayGetLength(list)) return LymObjGetNull();
  return LymArrayGetElem(list, index);
}

extern "C" QSInt32 QSCALL PDPageGetAnnotIndex(PDPage page, PDAnnot annot) {
  LymObj list = Annots(page);
  if (Type(list) != LymTypeArray) return -1;
  return LymArrayFindElem(list, annot);
}

// Builds the dictionary but does not put it on the page; PDPageAddAnnot does that. The page is
// needed for its document, its rights and the notification.
extern "C" PDAnnot QSCALL PDPageCreateAnnot(PDPage page, QSAtom subtype, const QSFixedRect *rect) {
  PDPageCheckValid(page);
  if (!rect) QSRaiseNoReturn(QSErrBadParm);
  PDDoc doc = PDPageGetDoc(page);
  // Checked before anything is created, so a refusal leaves no object behind.
  PDDocCheckPermission(doc, RightFor(subtype));
  LymDoc lym = PDDocGetLymDoc(doc);
  LymObj annot = LymDictNew(lym, 1, 3);
  LymDictPutValue(annot, QSAtom_Type, LymNameNew(lym, 0, QSAtom_Annot));
  LymDictPutValue(annot, QSAtom_Subtype, LymNameNew(lym, 0, subtype));
  LymDictPutValue(annot, QSAtom_Rect, RectArray(lym, *rect));
  // Sent once Type, Subtype and Rect are in place, so listeners see a complete annotation.
  QSNotifyPDPageAfterCreateAnnot(annot.head, annot.id, page);
  return annot;
}

extern "C" void QSCALL PDPageAddAnnot(PDPage page, QSInt32 index, PDAnnot annot) {
  PDPageCheckValid(page);
  LymObj s = Get(Need(annot), QSAtom_Subtype);
  // Subtype decides which right is needed below, so an annotation without one can't be added.
  if (Type(s) != LymTypeName) QSRaiseNoReturn(LymErrNeedName);
  PDDocCheckPermission(PDPageGetDoc(page), RightFor(LymNameGetAtom(s)));
  // The checks are done by now, so a refused addition sends no notification; from here on the
  // closing one follows even on failure.
  QSNotifyPDPageBeforeAddAnnot(page, index, annot.head, annot.id);
  QSErrorCode err = QSTry([&] {
    LymObj dict = PDPageGetLymObj(page);
    LymObj list = Get(dict, QSAtom_Annots);
    // The page's list is made when first needed. Anything else stored under the key is replaced.
    if (Type(list) != LymTypeArray) {
      list = LymArrayNew(PDDocGetLymDoc(PDPageGetDoc(page)), 1, 4);
      LymDictPutValue(dict, QSAtom_Annots, list);
    }
    // The index names the annotation to insert after, and -2 means the end. In a list of three, -2
    // gives position 3, -1 gives 0 (the front) and 1 gives 2.
    QSInt32 at = index == -2 ? LymArrayGetLength(list) : index + 1;
    LymArrayInsertElem(list, at, annot);
  });
  QSNotifyPDPageAfterAddAnnot(page, annot.head, annot.id, err);
  QSRaiseIfError(err);
}

extern "C" PDAnnot QSCALL PDPageAddNewAnnot(PDPage page, QSInt32 index, QSAtom subtype, const QSFixedRect *rect) {
  LymObj annot = PDPageCreateAnnot(page, subtype, rect);
  PDPageAddAnnot(page, index, annot);
  return annot;
}

extern "C" void QSCALL PDPageRemoveAnnot(PDPage page, QSInt32 index) {
  LymObj list = Annots(page);
  if (Type(list) != LymTypeArray) QSRaiseNoReturn(LymErrNeedArray);
  LymObj annot = LymArrayGetElem(list, index);
  if (Type(annot) != LymTypeDict) QSRaiseNoReturn(PDErrBadAnnot);
  // The right depends on the annotation's subtype, so the element has to be fetched and checked
  // first.
  PDDocCheckPermission(PDPageGetDoc(page), RightFor(SubtypeOf(annot)));
  QSNotifyPDPageBeforeRemoveAnnot(page, index);
  QSErrorCode err = QSTry([&] {
    LymArrayRemoveElem(list, annot);
    // The last annotation takes the list with it. Afterwards PDPageGetNumAnnots gives 0, but
    // PDPageGetAnnot raises LymErrNeedArray. The annotation object itself is not destroyed here.
    if (LymArrayGetLength(list) == 0) LymDictRemoveKey(PDPageGetLymObj(page), QSAtom_Annots);
  });
  QSNotifyPDPageAfterRemoveAnnot(page, index, err);
  QSRaiseIfError(err);
}

// Asks for a dictionary with a Rect entry, without looking at what Rect holds. An error while
// reading counts as not valid.
extern "C" QSInt16 QSCALL PDAnnotIsValid(LymObj obj) {
  bool valid = false;
  QSTryIgnore([&] { valid = Type(obj) == LymTypeDict && LymDictHasKey(obj, QSAtom_Rect); });
  return valid;
}

extern "C" QSAtom QSCALL PDAnnotGetSubtype(PDAnnot annot) { return SubtypeOf(Need(annot)); }

// Returns 0 with a zeroed rectangle when Rect is missing or malformed; only a null pointer or a
// wrong object raises.
extern "C" QSBool QSCALL PDAnnotGetRect(PDAnnot annot, QSFixedRect *rect) {
  if (!rect) QSRaiseNoReturn(QSErrBadParm);
  return ReadRect(Get(Need(annot), QSAtom_Rect), rect) ? 1 : 0;
}

extern "C" void QSCALL PDAnnotSetRect(PDAnnot annot, const QSFixedRect *rect) {
  if (!rect) QSRaiseNoReturn(QSErrBadParm);
  // A new array replaces the old one, so the old one's elements are not edited.
  Setter(annot, QSAtom_Rect, [&] { LymDictPutValue(annot, QSAtom_Rect, RectArray(LymObjGetDoc(annot), *rect)); });
}

extern "C" QSInt16 QSCALL PDAnnotEqual(PDAnnot a, PDAnnot b) { return LymObjEqual(Need(a), b); }

// Returns 1 for a stored color and 0 when the default was filled in. A malformed C raises here,
// while ReadColor just reports false.
extern "C" QSBool QSCALL PDAnnotGetColor(PDAnnot annot, QVColor *color) {
  if (!color) QSRaiseNoReturn(QSErrBadParm);
  Need(annot);
  LymObj c = Get(annot, QSAtom_C);
  if (IsNull(c)) {
    *color = DefaultColor(annot);
    return 0;
  }
  // A C that is not three numbers is the object layer's type error.
  if (Type(c) != LymTypeArray) QSRaiseNoReturn(LymErrNeedArray);
  QVColor v = {1, {0, 0, 0, 0}};
  for (QSInt32 i = 0; i < 3; ++i) {
    // A C with two elements reaches i = 2 with a null in place of the third and so raises
    // LymErrNeedNumber.
    LymObj e = i < LymArrayGetLength(c) ? LymArrayGetElem(c, i) : LymObjGetNull();
    if (!PDReadFixedNumber(e, &v.value[i])) QSRaiseNoReturn(LymErrNeedNumber);
  }
  *color = v;
  return 1;
}

// Keeps C absent for the default color and writes only real changes. Asking for the default
// removes C, a color close to the stored one does nothing, and other colors are stored. When
// nothing is to be done no notification is sent.
extern "C" void QSCALL PDAnnotSetColor(PDAnnot annot, const QVColor *color) {
  if (!color) QSRaiseNoReturn(QSErrBadParm);
  if (color->space != 1) QSRaiseNoReturn(PDErrBadAnnotColor);
  Need(annot);
  QVColor def = DefaultColor(annot);
  bool isDefault = PDColorValuesEqual(&def, color, kColorTolerance);
  LymObj c = Get(annot, QSAtom_C);
  if (IsNull(c)) {
    // Without C the default already shows.
    if (isDefault) return;
  } else if (!isDefault) {
    QVColor current;
    // A malformed C makes ReadColor fail, so it is not taken for equal and gets overwritten.
    if (ReadColor(annot, &current) && PDColorValuesEqual(&current, color, kColorTolerance)) return;
  }
  Change(annot, QSAtom_C, [&] {
    LymDoc lym = LymObjGetDoc(annot);
    if (isDefault) {
      LymDictRemoveKey(annot, QSAtom_C);
      return;
    }
    // An existing array is changed in place; a new one is made only when C is absent or not an
    // array.
    LymObj array = c;
    if (Type(array) != LymTypeArray) {
      array = LymArrayNew(lym, 0, 3);
      LymDictPutValue(annot, QSAtom_C, array);
    }
    for (QSInt32 i = 0; i < 3; ++i) LymArrayPutElem(array, i, LymFixedNew(lym, 0, color->value[i]));
  });
}

extern "C" QSInt32 QSCALL PDAnnotGetTitle(PDAnnot annot, char *buffer, QSInt32 size) {
  return CopyString(Get(Need(annot), QSAtom_T), buffer, size);
}

extern "C" void QSCALL PDAnnotSetTitle(PDAnnot annot, const char *bytes, QSInt32 length) {
  // An empty title removes T, whereas PDTextAnnotSetContents stores an empty string.
  // PDAnnotGetTitle reads both forms as empty text.
  Setter(annot, QSAtom_T, [&] {
    if (!bytes || length <= 0)
      Put(annot, QSAtom_T, LymObjGetNull());
    else
      LymDictPutValue(annot, QSAtom_T, LymStringNew(LymObjGetDoc(annot), 0, bytes, length));
  });
}

extern "C" QSBool QSCALL PDAnnotGetDate(PDAnnot annot, QSTimeRec *date) {
  LymObj m = Get(Need(annot), QSAtom_M);
  // An absent date is answered before `date` is looked at, so a null pointer raises only when
  // there is a date to return.
  if (IsNull(m)) return 0;
  if (Type(m) != LymTypeString) QSRaiseNoReturn(PDErrBadAnnot);
  if (!date) QSRaiseNoReturn(QSErrBadParm);
  char text[64];
  QSInt32 n = CopyString(m, text, sizeof text);
  (void)n;
  return PDDateFromText(text, date);
}

extern "C" void QSCALL PDAnnotSetDate(PDAnnot annot, const QSTimeRec *date) {
  Setter(annot, QSAtom_M, [&] {
    // A null date removes M.
    if (!date) {
      Put(annot, QSAtom_M, LymObjGetNull());
      return;
    }
    // One more than the text length, for the terminating zero that strlen relies on below.
    char text[PDDateTextLength + 1];
    PDDateToText(date, text, sizeof text);
    LymDictPutValue(annot, QSAtom_M, LymStringNew(LymObjGetDoc(annot), 0, text, (QSInt32)std::strlen(text)));
  });
}

// A missing or non-integer F reads as no flags, which is why PDAnnotSetFlags can remove the key
// for 0.
extern "C" QSUns32 QSCALL PDAnnotGetFlags(PDAnnot annot) {
  LymObj f = Get(Need(annot), QSAtom_F);
  return Type(f) == LymTypeInteger ? (QSUns32)LymIntegerGetValue(f) : 0;
}

extern "C" void QSCALL PDAnnotSetFlags(PDAnnot annot, QSUns32 flags) {
  // The flags are stored as a signed integer and cast back by the getter, so one with the top bit
  // set is negative in the file but reads back unchanged.
  Setter(annot, QSAtom_F, [&] {
    if (flags == 0)
      Put(annot, QSAtom_F, LymObjGetNull());
    else
      LymDictPutValue(annot, QSAtom_F, LymIntegerNew(LymObjGetDoc(annot), 0, (QSInt32)flags));
  });
}

extern "C" void QSCALL PDAnnotNotifyWillChange(PDAnnot annot, QSAtom key) {
  QSNotifyPDAnnotBeforeChange(annot.head, annot.id, key);
}

extern "C" void QSCALL PDAnnotNotifyDidChange(PDAnnot annot, QSAtom key, QSErrorCode error) {
  QSNotifyPDAnnotAfterChange(annot.head, annot.id, key, error);
}

extern "C" LymObj PDAnnotGetKeyValue(PDAnnot annot, QSAtom key) {
  LymObj v = LymObjGetNull();
  // The pseudo key stands for no dictionary entry: it asks for the destination or action, wherever
  // that is kept. Any error, also for an ordinary key, comes out as PDErrBadDest.
  QSErrorCode err = QSTry([&] { v = key == PDAnnotActionPseudoKey ? PDGetDestOrAction(annot) : Get(annot, key); });
  if (err) QSRaiseNoReturn(PDErrBadDest);
  return v;
}

extern "C" void PDAnnotSetKeyValue(PDAnnot annot, QSAtom key, LymObj value) {
  if (key == PDAnnotActionPseudoKey) {
    // Listeners hear of this change under the key A, not the pseudo key, since
    // PDLinkAnnotSetAction sends the notifications.
    PDLinkAnnotSetAction(annot, value);
    return;
  }
  Change(annot, key, [&] { LymDictPutValue(annot, key, value); });
}

// Tells only that AP is present. PDAnnotGetAppearance can still find no usable stream in it.
extern "C" QSBool PDAnnotHasAppearance(PDAnnot annot) {
  bool has = false;
  QSTryIgnore([&] { has = LymDictHasKey(annot, KeyAP()); });
  return has;
}

// N is either the appearance stream itself or a dictionary of states, from which AS names the
// current one: with AS set to On, the entry On of N is taken. Errors while reading count as not
// found.
extern "C" QSBool PDAnnotGetAppearance(PDAnnot annot, LymObj *appearance) {
  bool found = false;
  QSTryIgnore([&] {
    LymObj ap = Get(annot, KeyAP());
    if (Type(ap) != LymTypeDict) return;
    LymObj n = Get(ap, QSAtom_N);
    if (Type(n) == LymTypeDict) {
      LymObj as = Get(annot, KeyAS());
      if (Type(as) != LymTypeName) return;
      LymObj s = Get(n, LymNameGetAtom(as));
      // Written before the type is tested, so the output may hold something other than a stream;
      // only a result of 1 makes it usable.
      if (appearance) *appearance = s;
      found = Type(s) == LymTypeStream;
    } else if (Type(n) == LymTypeStream) {
      if (appearance) *appearance = n;
      found = true;
    }
  });
  return found;
}

// Works out the matrix that places the appearance in the annotation's Rect: the form's own Matrix
// first, then a scale and a shift that fit the transformed BBox to Rect.
extern "C" void PDAnnotGetAppearanceMatrix(PDAnnot annot, QSFixedMatrix *matrix) {
  LymObj stream;
  // The stream is set whenever PDAnnotGetAppearance returns true, so it can be used below without
  // another check.
  if (!matrix || !PDAnnotGetAppearance(annot, &stream)) QSRaiseNoReturn(QSErrBadParm);
  Need(annot);
  QSFixedRect r;
  ReadRect(Get(annot, QSAtom_Rect), &r);
  LymObj attrs = LymStreamGetDict(stream);
  QSFixedMatrix m;
  QSFixedMatrixSetIdentity(&m);
  LymObj mat = Get(attrs, QSAtom_Matrix);
  if (Type(mat) == LymTypeArray && LymArrayGetLength(mat) >= 6) {
    QSFixed v[6];
    bool ok = true;
    for (QSInt32 i = 0; i < 6; ++i) ok = ok && PDReadFixedNumber(LymArrayGetElem(mat, i), &v[i]);
    // Used only if all six numbers could be read; otherwise the identity stays.
    if (ok) QSFixedMatrixSet(&m, v[0], v[1], v[2], v[3], v[4], v[5]);
  }
  // These values hold when there is no readable BBox: no scaling, and a shift to the lower left
  // corner of Rect.
  QSFixed sx = QSFixedOne, sy = QSFixedOne;
  QSFixedRect b = {0, 0, 0, 0};
  QSFixedRect box;
  if (ReadRect(Get(attrs, QSAtom_BBox), &box)) {
    // The box is measured after Matrix has acted on it, because that is the shape that has to fit
    // Rect.
    QSFixedMatrixTransformRect(&b, &m, &box);
    sx = QSFixedDivide(r.right - r.left, b.right - b.left);
    sy = QSFixedDivide(r.top - r.bottom, b.top - b.bottom);
  }
  QSFixedMatrix fit;
  // With an identity Matrix, a BBox of 0 0 50 20 and a Rect of 100 200 200 240, both scales are 2
  // and the shift is 100, 200. The box corner 50, 20 then lands on 200, 240.
  QSFixedMatrixSet(&fit, sx, 0, 0, sy, r.left - QSFixedMultiply(b.left, sx), r.bottom - QSFixedMultiply(b.bottom, sy));
  QSFixedMatrixConcat(matrix, &fit, &m);
}

// Tests validity only, not the subtype: an annotation of another kind passes through unchanged.
// The same goes for PDTextAnnotFromAnnot, which raises where this gives null.
extern "C" PDTextAnnot QSCALL PDTextAnnotFromAnnotOrNull(PDAnnot annot) {
  return PDAnnotIsValid(annot) ? annot : LymObjGetNull();
}

extern "C" PDTextAnnot QSCALL PDTextAnnotFromAnnot(PDAnnot annot) {
  if (!PDAnnotIsValid(annot)) QSRaiseNoReturn(PDErrBadAnnot);
  return annot;
}

extern "C" QSInt32 QSCALL PDTextAnnotGetContents(PDTextAnnot annot, char *buffer, QSInt32 size) {
  return CopyString(Get(Need(annot), QSAtom_Contents), buffer, size);
}

extern "C" void QSCALL PDTextAnnotSetContents(PDTextAnnot annot, const char *bytes, QSInt32 length) {
  // A null pointer is accepted with length 0, which stores an empty text.
  if (length < 0 || (length > 0 && !bytes)) QSRaiseNoReturn(QSErrBadParm);
  Setter(annot, QSAtom_Contents, [&] {
    LymDictPutValue(annot, QSAtom_Contents, LymStringNew(LymObjGetDoc(annot), 0, bytes, length));
    QSTimeRec now;
    QSGetLocalTimeRec(&now);
    // Runs inside the change of Contents, so the notifications for M come between the two for
    // Contents. An error in it is reported as a failed change of Contents although the text is
    // already stored.
    PDAnnotSetDate(annot, &now);
  });
}

extern "C" QSBool QSCALL PDTextAnnotIsOpen(PDTextAnnot annot) {
  LymObj o = Get(Need(annot), QSAtom_Open);
  // A missing or non-boolean Open reads as closed.
  return Type(o) == LymTypeBoolean && LymBooleanGetValue(o) ? 1 : 0;
}

extern "C" void QSCALL PDTextAnnotSetOpen(PDTextAnnot annot, QSBool open) {
  Need(annot);
  LymDoc lym = LymObjGetDoc(annot);
  // Opening or closing a note is not to count as an edit, so the document's dirty flag is saved
  // here and put back below.
  QSBool dirty = LymDocIsDirty(lym);
  QSErrorCode err = 0;
  // Both sides are reduced to true or false, so any nonzero `open` equals an open note; without a
  // difference nothing is written or announced.
  if ((PDTextAnnotIsOpen(annot) != 0) != (open != 0))
    err = QSTry([&] {
      Change(annot, QSAtom_Open, [&] { LymDictPutValue(annot, QSAtom_Open, LymBooleanNew(lym, 0, open ? 1 : 0)); });
    });
  // Must come before the raise, or a failed change would leave the flag altered.
  LymDocSetDirty(lym, dirty);
  QSRaiseIfError(err);
}

extern "C" void QSCALL PDLinkAnnotGetBorder(PDLinkAnnot annot, PDLinkAnnotBorder *border) {
  if (!border) QSRaiseNoReturn(QSErrBadParm);
  std::memset(border, 0, sizeof *border);
  // The border of an annotation without a Border entry: width 1, square corners, no dashes. An
  // element that can't be read as a number keeps its default.
  border->width = 1;
  LymObj b = Get(Need(annot), QSAtom_Border);
  if (Type(b) != LymTypeArray) return;
  QSInt32 *fields[3] = {&border->hCornerRadius, &border->vCornerRadius, &border->width};
  for (QSInt32 i = 0; i < 3; ++i) {
    LymObj v = LymArrayGetElem(b, i);
    QSFixed f;
    // An integer is taken directly, with no detour through the fixed form; other numbers are
    // rounded.
    if (PDReadFixedNumber(v, &f)) *fields[i] = Type(v) == LymTypeInteger ? LymIntegerGetValue(v) : PDFixedRound(f);
  }
  LymObj dash = LymArrayGetElem(b, 3);
  if (Type(dash) != LymTypeArray) return;
  QSInt32 n = LymArrayGetLength(dash);
  // The structure has room for this many dashes; further ones in the file are ignored.
  if (n > PDLinkAnnotMaxDashes) n = PDLinkAnnotMaxDashes;
  border->dashArrayLen = n;
  for (QSInt32 i = 0; i < n; ++i) PDReadFixedNumber(LymArrayGetElem(dash, i), &border->dashArray[i]);
}

// A null border removes the entry. Otherwise the array is filled in, reusing one that is already
// there.
extern "C" void QSCALL PDLinkAnnotSetBorder(PDLinkAnnot annot, const PDLinkAnnotBorder *border) {
  Need(annot);
  LymObj current = Get(annot, QSAtom_Border);
  if (!border) {
    // Nothing to remove, so no notification goes out.
    if (IsNull(current)) return;
    Setter(annot, QSAtom_Border, [&] {
      // Unhooked from the annotation first, so the annotation never refers to a destroyed array.
      LymDictRemoveKey(annot, QSAtom_Border);
      // Only an array of this annotation's own; a shared one stays.
      if (!LymObjIsIndirect(current)) LymObjDestroyDeep(current);
    });
    return;
  }
  Setter(annot, QSAtom_Border, [&] {
    LymDoc lym = LymObjGetDoc(annot);
    LymObj array = current;
    if (Type(array) != LymTypeArray) {
      array = LymArrayNew(lym, 0, border->dashArrayLen >= 1 ? 4 : 3);
      LymDictPutValue(annot, QSAtom_Border, array);
    }
    LymArrayPutElem(array, 0, LymIntegerNew(lym, 0, border->hCornerRadius));
    LymArrayPutElem(array, 1, LymIntegerNew(lym, 0, border->vCornerRadius));
    LymArrayPutElem(array, 2, LymIntegerNew(lym, 0, border->width));
    // A border without width has no dashes, whatever the structure says.
    QSInt32 count = border->width >= 1 ? border->dashArrayLen : 0;
    if (count > PDLinkAnnotMaxDashes) count = PDLinkAnnotMaxDashes;
    if (count <= 0) {
      // Cuts off an earlier dash array, which would otherwise still make the border dashed.
      if (LymArrayGetLength(array) > 3) LymArraySetLength(array, 3);
      return;
    }
    LymObj dash = LymArrayGetElem(array, 3);
    if (Type(dash) != LymTypeArray) {
      dash = LymArrayNew(lym, 0, count);
      LymArrayPutElem(array, 3, dash);
    }
    for (QSInt32 i = 0; i < count; ++i) LymArrayPutElem(dash, i, LymFixedNew(lym, 0, border->dashArray[i]));
  });
}

extern "C" void QSCALL PDLinkAnnotSetAction(PDLinkAnnot annot, LymObj value) {
  Need(annot);
  // The change is announced under A whether a destination or an action is set.
  Change(annot, QSAtom_A, [&] { PDSetDestOrAction(annot, value); });
}

extern "C" LymObj QSCALL PDLinkAnnotGetAction(PDLinkAnnot annot) { return PDGetDestOrAction(annot); }

extern "C" void PDLinkAnnotSetHighlightMode(PDLinkAnnot annot, QSAtom mode) {
  // Needs Rect as well as a dictionary, since PDAnnotIsValid asks for both.
  if (!PDAnnotIsValid(annot)) QSRaiseNoReturn(LymErrNeedDict);
  LymDictPutValue(annot, QSAtom_H, LymNameNew(LymObjGetDoc(annot), 0, mode));
}

extern "C" QSAtom PDLinkAnnotGetHighlightMode(PDLinkAnnot annot) {
  if (!PDAnnotIsValid(annot)) QSRaiseNoReturn(LymErrNeedDict);
  LymObj h = Get(annot, QSAtom_H);
  // A missing or non-name H reads as mode I.
  return Type(h) == LymTypeName ? LymNameGetAtom(h) : (QSAtom)QSAtom_I;
}
