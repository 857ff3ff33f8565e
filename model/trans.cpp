// Page transitions, display durations and hidden pages.
#include "pd_trans.h"

#include "nav_priv.h"
#include "lym_doc.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_fixed.h"

namespace {

// Trans, Dur and Hid are not predefined names: their atoms are looked up
// each time, never kept across a restart of the atom table.
QSAtom KeyTrans() { return QSAtomFromString("Trans"); }
QSAtom KeyDur() { return QSAtomFromString("Dur"); }
QSAtom KeyHid() { return QSAtomFromString("Hid"); }

// The result starts as false, so an object whose lookup raises inside QSTryIgnore counts as
// invalid and the error goes no further.
bool Valid(LymObj obj) {
  bool valid = false;
  QSTryIgnore([&] {
    // S only has to be something other than null here. Its type is not checked, which is why
    // PDTransGetSubtype tests for a name again.
    valid = LymObjGetType(obj) == LymTypeDict && LymObjGetType(LymDictGetValue(obj, QSAtom_S)) != LymTypeNull;
  });
  return valid;
}

LymObj PageDict(PDPage page) {
  PDPageCheckValid(page);
  return PDPageGetLymObj(page);
}

// The setters call this once they know something will change and before their first dictionary
// write, so a refused edit leaves the page as it was.
void CheckModify(PDPage page) { PDDocCheckPermission(PDPageGetDoc(page), PDPermEdit); }

}  // namespace

extern "C" QSInt16 QSCALL PDTransIsValid(LymObj obj) { return Valid(obj) ? 1 : 0; }

extern "C" PDTrans QSCALL PDTransNull(void) { return LymObjGetNull(); }

extern "C" PDTrans QSCALL PDTransFromLymObj(LymObj obj) {
  if (!Valid(obj)) QSRaiseNoReturn(PDErrBadTransition);
  return obj;
}

extern "C" PDTrans QSCALL PDTransFromLymObjOrNull(LymObj obj) { return Valid(obj) ? obj : LymObjGetNull(); }

// Two nulls are equal, and a null differs from any non-null object. Two non-null objects must both
// pass Valid as well, so an integer object gives 0 even when compared with itself.
extern "C" QSInt16 QSCALL PDTransEqual(PDTrans a, PDTrans b) {
  bool nullA = LymObjGetType(a) == LymTypeNull, nullB = LymObjGetType(b) == LymTypeNull;
  if (nullA || nullB) return nullA && nullB;
  return Valid(a) && Valid(b) && LymObjEqual(a, b);
}

extern "C" PDTrans QSCALL PDTransNew(LymDoc doc, QSAtom style, QSFixed duration) {
  // A model document's store changes only with the right to modify it.
  if (auto *owner = static_cast<PDDoc>(LymDocGetClientData(doc))) PDDocCheckPermission(owner, PDPermEdit);
  LymObj dict = LymDictNew(doc, 1, 2);
  LymDictPutValue(dict, QSAtom_S, LymNameNew(doc, 0, style));
  // A duration of one is left out because PDTransGetDuration answers QSFixedOne when D is missing:
  // 1.0 writes no D, 2.0 writes one.
  if (duration != QSFixedOne) LymDictPutValue(dict, QSAtom_D, LymFixedNew(doc, 0, duration));
  if (!Valid(dict)) QSRaiseNoReturn(PDErrBadTransition);
  return dict;
}

extern "C" PDTrans QSCALL PDTransNewForDoc(PDDoc doc, QSAtom style, QSFixed duration) {
  return PDTransNew(PDDocGetLymDoc(doc), style, duration);
}

extern "C" QSAtom QSCALL PDTransGetSubtype(PDTrans trans) {
  QSAtom atom = QSAtom_Unknown;
  QSTryIgnore([&] {
    if (!Valid(trans)) return;
    LymObj s = LymDictGetValue(trans, QSAtom_S);
    if (LymObjGetType(s) == LymTypeName) atom = LymNameGetAtom(s);
  });
  return atom;
}

extern "C" QSFixed QSCALL PDTransGetDuration(PDTrans trans) {
  QSFixed d = QSFixedOne;
  QSTryIgnore([&] {
    if (!Valid(trans)) return;
    QSFixed v;
    if (PDReadFixedNumber(LymDictGetValue(trans, QSAtom_D), &v)) d = v;
  });
  return d;
}

// Tests presence alone: a Trans dictionary without S gives 1 here, while PDPageGetTransition
// returns null for it.
extern "C" QSInt16 QSCALL PDPageHasTransition(PDPage page) {
  bool has = false;
  QSTryIgnore([&] { has = LymObjGetType(LymDictGetValue(PageDict(page), KeyTrans())) != LymTypeNull; });
  return has ? 1 : 0;
}

extern "C" PDTrans QSCALL PDPageGetTransition(PDPage page) {
  LymObj t = LymObjGetNull();
  QSTryIgnore([&] { t = PDTransFromLymObjOrNull(LymDictGetValue(PageDict(page), KeyTrans())); });
  return t;
}

// An invalid or null trans asks for removal of the entry. Setting content equal to the current one
// returns before the permission check, so it succeeds without edit rights.
extern "C" void QSCALL PDPageSetTransition(PDPage page, PDTrans trans) {
  LymObj dict = PageDict(page);
  LymObj current = PDPageGetTransition(page);
  bool valid = Valid(trans);
  bool nullNew = !valid, nullOld = LymObjGetType(current) == LymTypeNull;
  if (nullNew && nullOld) return;
  if (valid && !nullOld && LymObjEqual(trans, current)) return;
  CheckModify(page);
  if (LymDictHasKey(dict, KeyTrans())) LymDictRemoveKey(dict, KeyTrans());
  if (valid) LymDictPutValue(dict, KeyTrans(), trans);
}

extern "C" QSFixed QSCALL PDPageGetDuration(PDPage page) {
  QSFixed d = PDNoDuration;
  QSTryIgnore([&] {
    QSFixed v;
    if (PDReadFixedNumber(LymDictGetValue(PageDict(page), KeyDur()), &v)) d = v;
  });
  return d;
}

extern "C" void QSCALL PDPageSetDuration(PDPage page, QSFixed seconds) {
  LymObj dict = PageDict(page);
  // PDPageGetDuration reports a missing Dur as PDNoDuration, so clearing a page that has none ends
  // here, with no permission needed.
  if (seconds == PDPageGetDuration(page)) return;
  CheckModify(page);
  if (LymDictHasKey(dict, KeyDur())) LymDictRemoveKey(dict, KeyDur());
  // PDNoDuration is represented by the absence of the key and is not written as a number.
  if (seconds != PDNoDuration)
    LymDictPutValue(dict, KeyDur(), LymFixedNew(PDDocGetLymDoc(PDPageGetDoc(page)), 0, seconds));
}

extern "C" QSInt16 PDPageIsHidden(PDPage page) {
  bool hidden = false;
  QSTryIgnore([&] {
    LymObj h = LymDictGetValue(PageDict(page), KeyHid());
    // Only a boolean counts; a number or name under Hid leaves the page visible.
    if (LymObjGetType(h) == LymTypeBoolean) hidden = LymBooleanGetValue(h) != 0;
  });
  return hidden ? 1 : 0;
}
