// Article threads and beads.
#include "pd_thread.h"

#include "model_priv.h"
#include "pd_misc.h"
#include "qs_atom.h"
#include "qs_error.h"

namespace {

struct Keys {
  QSAtom threads = QSAtomFromString("Threads"), f = QSAtomFromString("F"), i = QSAtomFromString("I"),
         r = QSAtomFromString("R"), n = QSAtomFromString("N"), v = QSAtomFromString("V");
};
const Keys &K() {
  static Keys k;
  return k;
}

LymObjType Type(LymObj o) { return LymObjGetType(o); }

LymObj Threads(PDDoc doc) { return LymDictGetValue(PDDocGetCatalog(doc), K().threads); }

}  // namespace

extern "C" QSInt32 QSCALL PDDocGetNumThreads(PDDoc doc) {
  QSInt32 n = 0;
  QSTryIgnore([&] {
    LymObj threads = Threads(doc);
    if (Type(threads) == LymTypeArray) n = LymArrayGetLength(threads);
  });
  return n;
}

extern "C" PDThread QSCALL PDDocGetThread(PDDoc doc, QSInt32 index) {
  LymObj thread = LymObjGetNull();
  QSTryIgnore([&] {
    LymObj threads = Threads(doc);
    if (Type(threads) == LymTypeArray) thread = LymArrayGetElem(threads, index);
  });
  return thread;
}

extern "C" QSInt16 QSCALL PDThreadIsValid(LymObj obj) { return Type(obj) == LymTypeDict; }

extern "C" PDThread QSCALL PDThreadFromLymObjOrNull(LymObj obj) {
  return Type(obj) == LymTypeDict ? obj : LymObjGetNull();
}

extern "C" PDThread QSCALL PDThreadFromLymObj(LymObj obj) {
  if (Type(obj) != LymTypeDict) QSRaiseNoReturn(PDErrBadThread);
  return obj;
}

extern "C" PDBead QSCALL PDThreadGetFirstBead(PDThread thread) {
  return LymDictGetValue(PDThreadFromLymObj(thread), K().f);
}

extern "C" QSInt32 QSCALL PDThreadGetInfo(PDThread thread, const char *key, char *buffer, QSInt32 size) {
  LymObj info = LymDictGetValue(PDThreadFromLymObj(thread), K().i);
  if (Type(info) != LymTypeDict) return 0;
  return PDDictCopyText(info, key, buffer, size);
}

extern "C" QSInt16 QSCALL PDBeadIsValid(LymObj obj) {
  bool valid = false;
  QSTryIgnore([&] { valid = Type(obj) == LymTypeDict && LymDictHasKey(obj, K().r); });
  return valid;
}

extern "C" PDBead QSCALL PDBeadGetNext(PDBead bead) {
  if (Type(bead) == LymTypeNull) return bead;
  return LymDictGetValue(bead, K().n);
}

extern "C" PDBead QSCALL PDBeadGetPrev(PDBead bead) {
  if (Type(bead) == LymTypeNull) return bead;
  return LymDictGetValue(bead, K().v);
}
