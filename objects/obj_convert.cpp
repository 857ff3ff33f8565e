// Conversions between dictionary entries and names, arrays and strings.
#include "obj_priv.h"

#include <cstdarg>

#include "qs_atom.h"

// Turns a run of atoms into a name or an array of names, and reads and writes string values of a
// dictionary under a key given as text.
void LymNameOrArrayFromAtoms(LymObj *out, LymDoc doc, QSInt32 count, ...) {
  va_list ap;
  va_start(ap, count);
  if (count == 1) {
    *out = LymNameNew(nullptr, 0, (QSAtom)va_arg(ap, int));
    va_end(ap);
    return;
  }
  QSAtom atoms[64];
  // A count of 70 reads only the first 64 atoms; a negative count gives an empty array.
  QSInt32 n = count < 0 ? 0 : count > 64 ? 64 : count;
  for (QSInt32 i = 0; i < n; ++i) atoms[i] = (QSAtom)va_arg(ap, int);
  va_end(ap);
  LymObj arr = LymArrayNew(doc, 0, n);
  QSErrorCode err = QSTry([&] {
    for (QSInt32 i = 0; i < n; ++i) LymArrayPutElem(arr, i, LymNameNew(nullptr, 0, atoms[i]));
  });
  if (err) {
    LymObjDestroy(arr);
    QSRaiseNoReturn(err);
  }
  *out = arr;
}

const unsigned char *LymDictGetString(LymObj dict, const char *keyText, QSInt32 *length) {
  // Set first, so that a missing key or a value of another type gives length 0 with the null
  // result.
  if (length) *length = 0;
  if (LymObjGetType(dict) != LymTypeDict) return nullptr;
  LymObj v = LymDictGetValue(dict, QSAtomFromString(keyText));
  if (LymObjGetType(v) != LymTypeString) return nullptr;
  return LymStringGetBytes(v, length);
}

void LymDictPutString(LymObj dict, const char *keyText, const void *bytes, QSInt32 length) {
  LymObj s = LymStringNew(LymObjGetDoc(dict), 0, bytes, length);
  QSErrorCode err = QSTry([&] { LymDictPutValue(dict, QSAtomFromString(keyText), s); });
  if (err) {
    LymObjDestroy(s);
    QSRaiseNoReturn(err);
  }
}
