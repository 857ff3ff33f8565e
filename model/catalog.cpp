// Catalog settings and Info entries.
#include "pd_catalog.h"

#include <cstring>

#include "model_priv.h"
#include "pd_misc.h"
#include "qs_atom.h"

namespace {

// The names of page modes and page layouts 1-4; the two-column layouts and
// the viewer-preference keys are not predefined names and are looked up.
QSAtom ModeName(QSInt32 n) {
  // The index is the mode number itself, with slot 0 as filler for "no mode". There is no range
  // check, so callers must keep n within 0 to 4.
  static constexpr QSAtom kNames[] = {QSAtomNull, QSAtom_UseNone, QSAtom_UseThumbs, QSAtom_UseOutlines,
                                      QSAtom_FullScreen};
  return kNames[n];
}
// Every number outside 1 to 3 falls to the last name, so callers have to limit n to 1 to 4
// themselves.
QSAtom LayoutName(QSInt32 n) {
  switch (n) {
    case 1: return QSAtom_SinglePage;
    case 2: return QSAtom_OneColumn;
    case 3: return QSAtomFromString("TwoColumnLeft");
    default: return QSAtomFromString("TwoColumnRight");
  }
}
using NameOf = QSAtom (*)(QSInt32);

QSAtom KeyViewerPreferences() { return QSAtomFromString("ViewerPreferences"); }
QSAtom KeyNonFullScreenPageMode() { return QSAtomFromString("NonFullScreenPageMode"); }

bool IsDict(LymObj o) { return LymObjGetType(o) == LymTypeDict; }

// Inverse of the name functions: each of the four names is tried in turn, so UseOutlines with
// ModeName gives 3. A missing entry, a value that is not a name and an unknown name all give 0.
QSInt32 NameToNumber(LymObj name, NameOf names) {
  if (LymObjGetType(name) != LymTypeName) return 0;
  QSAtom a = LymNameGetAtom(name);
  for (QSInt32 i = 1; i <= 4; ++i)
    if (a == names(i)) return i;
  return 0;
}

LymObj Catalog(PDDoc doc) {
  PDDocCheckOpen(doc);
  return PDDocGetCatalog(doc);
}

LymObj ViewerPrefs(LymObj catalog) { return LymDictGetValue(catalog, KeyViewerPreferences()); }

// The dictionary is made only when something is about to be written, so plain reads never add one
// to the catalog. A value of another type is replaced.
LymObj ViewerPrefsForWriting(PDDoc doc, LymObj catalog) {
  LymObj vp = ViewerPrefs(catalog);
  if (IsDict(vp)) return vp;
  vp = LymDictNew(doc->lymDoc, 0, 3);
  LymDictPutValue(catalog, KeyViewerPreferences(), vp);
  return vp;
}

// Number 0 means no setting and removes the key, so names is never called with 0.
void PutName(PDDoc doc, LymObj dict, QSAtom key, NameOf names, QSInt32 n) {
  if (n == 0)
    LymDictRemoveKey(dict, key);
  else
    LymDictPutValue(dict, key, LymNameNew(doc->lymDoc, 0, names(n)));
}

QSInt32 RawPageMode(LymObj catalog) { return NameToNumber(LymDictGetValue(catalog, QSAtom_PageMode), ModeName); }

// While PageMode says full screen, the mode to return to is kept in the viewer preferences. A
// missing dictionary or entry gives 0.
QSInt32 NonFullScreenMode(LymObj catalog) {
  LymObj vp = ViewerPrefs(catalog);
  if (!IsDict(vp)) return 0;
  return NameToNumber(LymDictGetValue(vp, KeyNonFullScreenPageMode()), ModeName);
}

void CheckModify(PDDoc doc) {
  PDDocCheckOpen(doc);
  PDDocCheckPermission(doc, PDPermEdit);
}

}  // namespace

// For a document in full screen this reports the mode behind it; whether full screen is on has to
// be asked with PDDocGetFullScreen.
extern "C" PDPageMode QSCALL PDDocGetPageMode(PDDoc doc) {
  LymObj cat = Catalog(doc);
  QSInt32 m = RawPageMode(cat);
  return (PDPageMode)(m == PDFullScreen ? NonFullScreenMode(cat) : m);
}

extern "C" void QSCALL PDDocSetPageMode(PDDoc doc, PDPageMode mode) {
  CheckModify(doc);
  LymObj cat = PDDocGetCatalog(doc);
  // Out-of-range and unchanged values are ignored without an error.
  if ((QSInt32)mode < 0 || (QSInt32)mode > 4 || mode == PDDocGetPageMode(doc)) return;
  if (mode == PDFullScreen) {
    PDDocSetFullScreen(doc, 1);
    return;
  }
  // In full screen only the remembered mode changes and the document stays in full screen.
  // Otherwise PageMode itself is written, and any leftover remembered mode is removed.
  if (RawPageMode(cat) == PDFullScreen) {
    PutName(doc, ViewerPrefsForWriting(doc, cat), KeyNonFullScreenPageMode(), ModeName, mode);
  } else {
    LymObj vp = ViewerPrefs(cat);
    if (IsDict(vp)) LymDictRemoveKey(vp, KeyNonFullScreenPageMode());
    PutName(doc, cat, QSAtom_PageMode, ModeName, mode);
  }
}

extern "C" QSBool QSCALL PDDocGetFullScreen(PDDoc doc) { return RawPageMode(Catalog(doc)) == PDFullScreen; }

extern "C" void QSCALL PDDocSetFullScreen(PDDoc doc, QSBool on) {
  CheckModify(doc);
  LymObj cat = PDDocGetCatalog(doc);
  QSInt32 current = RawPageMode(cat);
  // Asking for the current state changes nothing. This matters when full screen is on already:
  // going on would overwrite the remembered mode with full screen itself.
  if ((current == PDFullScreen) == (on != 0)) return;
  if (on) {
    // The old mode is saved before PageMode is overwritten. Starting from UseThumbs,
    // NonFullScreenPageMode becomes UseThumbs and PageMode becomes FullScreen.
    PutName(doc, ViewerPrefsForWriting(doc, cat), KeyNonFullScreenPageMode(), ModeName, current);
    PutName(doc, cat, QSAtom_PageMode, ModeName, PDFullScreen);
  } else {
    // The remembered mode has to be read before its entry is removed below. If none was stored,
    // the 0 makes PutName remove PageMode.
    PutName(doc, cat, QSAtom_PageMode, ModeName, NonFullScreenMode(cat));
    LymObj vp = ViewerPrefs(cat);
    if (IsDict(vp)) LymDictRemoveKey(vp, KeyNonFullScreenPageMode());
  }
}

extern "C" PDLayoutMode PDDocGetPageLayout(PDDoc doc) {
  return (PDLayoutMode)NameToNumber(LymDictGetValue(Catalog(doc), QSAtom_PageLayout), LayoutName);
}

// Layout 0 removes the entry; values outside 0 to 4 and the present layout are ignored.
extern "C" void PDDocSetPageLayout(PDDoc doc, PDLayoutMode layout) {
  CheckModify(doc);
  if ((QSInt32)layout < 0 || (QSInt32)layout > 4 || layout == PDDocGetPageLayout(doc)) return;
  PutName(doc, PDDocGetCatalog(doc), QSAtom_PageLayout, LayoutName, layout);
}

// The default stands in for a missing dictionary, a missing key and a value that is not a boolean.
extern "C" QSBool PDDocGetViewerPrefBool(PDDoc doc, QSAtom key, QSBool defaultValue) {
  LymObj vp = ViewerPrefs(Catalog(doc));
  if (!IsDict(vp)) return defaultValue;
  LymObj v = LymDictGetValue(vp, key);
  return LymObjGetType(v) == LymTypeBoolean ? (QSBool)(LymBooleanGetValue(v) != 0) : defaultValue;
}

extern "C" void PDDocSetViewerPrefBool(PDDoc doc, QSAtom key, QSBool value) {
  CheckModify(doc);
  // A missing or non-boolean entry counts as false.
  if ((PDDocGetViewerPrefBool(doc, key, 0) != 0) == (value != 0)) return;
  // Reached only when the value really changes, so setting an absent preference to false neither
  // writes an entry nor creates the dictionary.
  LymObj vp = ViewerPrefsForWriting(doc, PDDocGetCatalog(doc));
  LymDictPutValue(vp, key, LymBooleanNew(doc->lymDoc, 0, value ? 1 : 0));
}

extern "C" LymObj QSCALL PDDocGetOpenAction(PDDoc doc) { return LymDictGetValue(Catalog(doc), QSAtom_OpenAction); }

// Null removes the entry; any other object is stored without a check of its type.
extern "C" void QSCALL PDDocSetOpenAction(PDDoc doc, LymObj action) {
  CheckModify(doc);
  LymObj cat = PDDocGetCatalog(doc);
  if (LymObjGetType(action) == LymTypeNull)
    LymDictRemoveKey(cat, QSAtom_OpenAction);
  else
    LymDictPutValue(cat, QSAtom_OpenAction, action);
}

extern "C" QSInt32 QSCALL PDDocGetInfo(PDDoc doc, const char *key, char *buffer, QSInt32 size) {
  PDDocCheckOpen(doc);
  // The buffer is emptied before the lookups, so the caller finds an empty string there when no
  // Info dictionary exists or key is null.
  if (buffer && size > 0) buffer[0] = 0;
  LymObj info = LymDocGetInfo(doc->lymDoc);
  if (!IsDict(info) || !key) return 0;
  return PDDictCopyText(info, key, buffer, size);
}

extern "C" void QSCALL PDDocSetInfo(PDDoc doc, const char *key, const char *bytes, QSInt32 length) {
  CheckModify(doc);
  // A null bytes pointer is accepted only with length 0, which stores an empty string and does not
  // remove the entry.
  if (!key || length < 0 || (length > 0 && !bytes)) QSRaiseNoReturn(QSErrBadParm);
  LymObj info = LymDocGetInfo(doc->lymDoc);
  // The Info dictionary is created on the first write and attached to the document before the
  // entry is added.
  if (!IsDict(info)) {
    info = LymDictNew(doc->lymDoc, 1, 4);
    LymDocSetInfo(doc->lymDoc, info);
  }
  LymDictPutValue(info, QSAtomFromString(key), LymStringNew(doc->lymDoc, 0, bytes, length));
}
