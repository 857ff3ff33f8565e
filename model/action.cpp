// Actions: construction, accessors and thread targets.
#include "pd_action.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "model_priv.h"
#include "nav_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"

namespace {

// Creates, checks and reads actions, and resolves or sets the thread and bead that a thread action
// points to. An action is either a dictionary with an S entry or a bare destination (a name,
// string or array), which reads as a GoTo. The constructors build on NewActionDict, and a target
// in another document also gets a file specification from SpecForFileOf. Several functions run
// their work inside QSTry and report any failure in it as PDErrBadDest, so callers don't see the
// inner error.
LymObjType Type(LymObj o) { return LymObjGetType(o); }

bool IsBareDest(LymObjType t) { return t == LymTypeName || t == LymTypeString || t == LymTypeArray; }

// Only the presence of S is tested, not its type, so a dictionary with a number under S passes
// here and has subtype 0xFFFF in PDActionGetSubtype. An error swallowed while reading counts as
// not valid.
bool Valid(LymObj obj) {
  bool valid = false;
  QSTryIgnoreButNoMemory([&] {
    LymObjType t = Type(obj);
    valid = IsBareDest(t) || (t == LymTypeDict && LymDictHasKey(obj, QSAtom_S));
  });
  return valid;
}

LymObj NewActionDict(PDDoc doc, QSAtom type) {
  LymDoc lym = PDDocGetLymDoc(doc);
  LymObj dict = LymDictNew(lym, 1, 4);
  LymDictPutValue(dict, QSAtom_S, LymNameNew(lym, 0, type));
  return dict;
}

// The model document holding a stored object.
PDDoc DocOf(LymObj obj) {
  auto *doc = static_cast<PDDoc>(LymDocGetClientData(LymObjGetDoc(obj)));
  if (!doc) QSRaiseNoReturn(PDErrNotOpen);
  return doc;
}

// Owns the path of a document's file and releases it to the file system it came from. Both members
// stay null for a document without a file. Copying is barred because two copies would release one
// path twice.
struct DocPath {
  QSFileSys fs = nullptr;
  QSPathName path = nullptr;
  explicit DocPath(PDDoc doc) {
    if (QSFile file = PDDocGetFile(doc)) {
      fs = QSFileGetFileSys(file);
      path = QSFileGetPath(file);
    }
  }
  ~DocPath() {
    if (path) QSFileSysReleasePath(fs, path);
  }
  DocPath(const DocPath &) = delete;
  DocPath &operator=(const DocPath &) = delete;
};

// A file specification in `doc` for the file of `target`, relative to
// doc's own file when both are on one file system.
LymObj SpecForFileOf(PDDoc doc, PDDoc target) {
  DocPath from(doc), to(target);
  // The target must have a file to be pointed at. The document holding the action need not:
  // without one, base is null.
  if (!to.path) QSRaiseNoReturn(PDErrBadDest);
  // A relative path makes sense only within one file system.
  QSPathName base = from.path && from.fs == to.fs ? from.path : nullptr;
  LymObj spec = PDFileSpecNewFromPath(doc, to.fs, to.path, base);
  if (Type(spec) == LymTypeNull) QSRaiseNoReturn(PDErrBadFileSpec);
  return spec;
}

// Touches a value so that it is read from the file.
void Fetch(LymObj value) { (void)LymObjGetType(value); }

}  // namespace

extern "C" PDAction QSCALL PDActionNew(PDDoc doc, QSAtom type) {
  PDDocCheckPermission(doc, PDPermEdit);
  return NewActionDict(doc, type);
}

extern "C" PDAction QSCALL PDActionNewFromDest(PDDoc doc, PDViewDestination dest, PDDoc destDoc) {
  PDDocCheckPermission(doc, PDPermEdit);
  // Within one document the destination is stored as it is and no file is named.
  if (doc == destDoc) {
    LymObj action = NewActionDict(doc, PDActionGoTo);
    LymDictPutValue(action, QSAtom_D, dest);
    return action;
  }
  // Stands outside the try below, so an error from it reaches the caller unchanged.
  PDDocCheckOpen(destDoc);
  LymObj action = NewActionDict(doc, PDActionGoToR);
  QSErrorCode err = QSTry([&] {
    LymDictPutValue(action, QSAtom_F, SpecForFileOf(doc, destDoc));
    LymDictPutValue(action, QSAtom_D, dest);
  });
  // Hides the inner error: PDErrBadFileSpec from SpecForFileOf also arrives as PDErrBadDest.
  if (err) QSRaiseNoReturn(PDErrBadDest);
  return action;
}

extern "C" PDAction QSCALL PDActionNewFromFileSpec(PDDoc doc, QSAtom type, PDFileSpec spec) {
  LymObj action = LymObjGetNull();
  QSErrorCode err = QSTry([&] {
    // Checked inside the try, so a refused permission comes out as PDErrBadDest here, unlike in
    // PDActionNew.
    PDDocCheckPermission(doc, PDPermEdit);
    action = NewActionDict(doc, type);
    LymDictPutValue(action, QSAtom_F, spec);
  });
  if (err) QSRaiseNoReturn(PDErrBadDest);
  return action;
}

extern "C" void QSCALL PDActionDestroy(PDAction action) { LymObjDestroy(action); }

extern "C" QSInt16 QSCALL PDActionIsValid(LymObj obj) { return Valid(obj) ? 1 : 0; }

extern "C" QSAtom QSCALL PDActionGetSubtype(PDAction action) {
  // Stays 0xFFFF for a dictionary whose S is not a name; that is a result, not an error.
  QSAtom atom = 0xFFFF;
  QSErrorCode err = QSTry([&] {
    LymObjType t = Type(action);
    if (IsBareDest(t)) {
      atom = PDActionGoTo;
      return;
    }
    if (t != LymTypeDict) QSRaiseNoReturn(PDErrBadDest);
    LymObj s = LymDictGetValue(action, QSAtom_S);
    if (Type(s) == LymTypeName) atom = LymNameGetAtom(s);
  });
  if (err) QSRaiseNoReturn(PDErrBadDest);
  return atom;
}

extern "C" QSInt16 QSCALL PDActionEqual(PDAction a, PDAction b) { return LymObjEqual(a, b); }

// A bare destination is its own answer. For a dictionary D is returned whatever the subtype, so
// for a thread action it is the thread target and not a view destination.
extern "C" LymObj QSCALL PDActionGetDest(PDAction action) {
  LymObj dest = LymObjGetNull();
  QSErrorCode err = QSTry([&] {
    LymObjType t = Type(action);
    if (IsBareDest(t)) {
      dest = action;
      return;
    }
    if (t != LymTypeDict) QSRaiseNoReturn(PDErrBadDest);
    dest = LymDictGetValue(action, QSAtom_D);
  });
  if (err) QSRaiseNoReturn(PDErrBadDest);
  return dest;
}

// Hands back the same object, with no copy and no conversion: a valid bare destination stays bare.
extern "C" PDAction QSCALL PDActionFromLymObjOrNull(LymObj obj) { return Valid(obj) ? obj : LymObjGetNull(); }

extern "C" PDAction QSCALL PDActionFromLymObj(LymObj obj) {
  if (!Valid(obj)) QSRaiseNoReturn(PDErrBadDest);
  return obj;
}

extern "C" LymObj QSCALL PDActionGetFileSpec(PDAction action) {
  // A bare destination has nowhere to hold a file, so it gives null and not an error.
  if (Type(action) != LymTypeDict) return LymObjGetNull();
  return LymDictGetValue(action, QSAtom_F);
}

namespace {

// D of a GoTo or GoToR dictionary when it names a destination, else null.
LymObj NamedDest(PDAction action) {
  if (Type(action) != LymTypeDict) return LymObjGetNull();
  QSAtom type = PDActionGetSubtype(action);
  if (type != PDActionGoTo && type != PDActionGoToR) return LymObjGetNull();
  LymObj d = LymDictGetValue(action, QSAtom_D);
  LymObjType t = Type(d);
  // An explicit destination array is not a named one and gives null.
  return t == LymTypeName || t == LymTypeString ? d : LymObjGetNull();
}

}  // namespace

extern "C" QSInt16 PDActionHasNamedDest(PDAction action) { return Type(NamedDest(action)) != LymTypeNull; }

// Returns the length of the text without its terminator. A null buffer asks for the full length;
// otherwise the text is cut to fit and always ended with a zero. An eight-character name with size
// 5 copies four characters, puts the zero at buffer[4] and returns 4.
extern "C" QSInt32 PDActionGetNamedDestText(PDAction action, char *buffer, QSInt32 size) {
  LymObj d = NamedDest(action);
  const char *text = nullptr;
  QSInt32 n = 0;
  if (Type(d) == LymTypeName) {
    text = QSAtomGetString(LymNameGetAtom(d));
    n = (QSInt32)std::strlen(text);
  } else if (Type(d) == LymTypeString) {
    text = reinterpret_cast<const char *>(LymStringGetBytes(d, &n));
  } else {
    // Without a named destination the buffer is not touched, not even to make it empty.
    return 0;
  }
  if (!buffer) return n;
  if (size < 1) return 0;
  if (n > size - 1) n = size - 1;
  if (n > 0) std::memcpy(buffer, text, (size_t)n);
  buffer[n] = 0;
  return n;
}

extern "C" void PDActionPrefetch(PDAction action) {
  QSTryIgnoreButNoMemory([&] {
    if (Type(action) != LymTypeDict) return;
    // Values are collected first and opened after the enumeration has ended, so the nested
    // enumerations below never run inside it.
    std::vector<LymObj> values;
    LymObjEnum(
        action,
        [](LymObj key, LymObj value, void *data) -> QSBool {
          QSAtom k = LymNameGetAtom(key);
          // The destination entries are passed over, so prefetching an action does not pull in
          // what it leads to.
          if (k != QSAtom_D && k != QSAtom_Dest) static_cast<std::vector<LymObj> *>(data)->push_back(value);
          return 1;
        },
        &values);
    for (LymObj v : values) {
      LymObjType t = Type(v);
      // Goes one level down: the members of these containers are touched, but not what those
      // members contain.
      if (t != LymTypeDict && t != LymTypeArray) continue;
      LymObjEnum(
          v,
          [](LymObj key, LymObj value, void *) -> QSBool {
            Fetch(key);
            Fetch(value);
            return 1;
          },
          nullptr);
    }
  });
}

// D may be a thread number, a thread title or the thread itself. A missing D raises PDErrBadDest,
// while a title that no thread has gives null.
extern "C" PDThread PDThreadActionGetThread(PDAction action, PDDoc doc) {
  LymObj d = Type(action) == LymTypeDict ? LymDictGetValue(action, QSAtom_D) : LymObjGetNull();
  switch (Type(d)) {
    case LymTypeNull: QSRaiseNoReturn(PDErrBadDest);
    case LymTypeInteger: return PDDocGetThread(doc, LymIntegerGetValue(d));
    case LymTypeString: {
      QSInt32 n = 0;
      const unsigned char *bytes = LymStringGetBytes(d, &n);
      // A copy of the title, so the comparison does not rely on `bytes` staying good while the
      // threads are read.
      std::vector<char> want(bytes, bytes + n);
      QSInt32 count = PDDocGetNumThreads(doc);
      for (QSInt32 i = 0; i < count; ++i) {
        LymObj thread = PDDocGetThread(doc, i);
        if (!PDThreadIsValid(thread)) continue;
        LymObj info = LymDictGetValue(thread, QSAtom_I);
        LymObj title = Type(info) == LymTypeDict ? LymDictGetValue(info, QSAtom_Title) : LymObjGetNull();
        QSInt32 length = 0;
        const unsigned char *text = Type(title) == LymTypeString ? LymStringGetBytes(title, &length) : nullptr;
        if (length != n) continue;
        // A thread without a string title has length 0 and a null text, so the zero test must come
        // before memcmp. An empty target therefore matches the first valid thread that has no
        // title or an empty one.
        if (n == 0 || std::memcmp(text, want.data(), (size_t)n) == 0) return thread;
      }
      return LymObjGetNull();
    }
    default: return PDThreadFromLymObj(d);
  }
}

// B may be the bead itself or a number of steps from the first bead. Without a usable B, or with a
// count of zero or less, the first bead is the answer.
extern "C" PDBead PDThreadActionGetBead(PDAction action, PDThread thread) {
  LymObj first = PDThreadGetFirstBead(thread);
  LymObj b = Type(action) == LymTypeDict ? LymDictGetValue(action, QSAtom_B) : LymObjGetNull();
  if (Type(b) == LymTypeDict) return b;
  if (Type(b) != LymTypeInteger) return first;
  QSInt32 steps = LymIntegerGetValue(b);
  if (steps <= 0) return first;
  // The ring is walked once; a count past its length wraps round it, also
  // when the chain loops back on a bead other than the first.
  std::vector<LymObj> path{first};
  // Maps each bead's identity to its position in `path`, which is how a return to an earlier bead
  // is noticed.
  std::unordered_map<unsigned long long, QSInt32> seen{{PDObjIdentity(first), 0}};
  LymObj bead = first;
  for (QSInt32 i = 1; i <= steps; ++i) {
    bead = LymDictGetValue(bead, QSAtom_N);
    // A chain that breaks off before the count is reached gives null, not the last bead found.
    if (Type(bead) != LymTypeDict) return LymObjGetNull();
    auto at = seen.find(PDObjIdentity(bead));
    if (at != seen.end()) {
      QSInt32 start = at->second, ring = i - start;
      // Take beads A, B, C, D where D leads back to B, and 9 steps. At i = 4 B is seen again, so
      // start is 1 and ring is 3; 1 + (9 - 1) % 3 is 3, which is D. This keeps a huge count from
      // walking the ring again and again.
      return path[(size_t)(start + (QSInt32)(((long long)steps - start) % ring))];
    }
    seen.emplace(PDObjIdentity(bead), i);
    path.push_back(bead);
  }
  return bead;
}

extern "C" void PDThreadActionClearTarget(PDAction action) {
  if (Type(action) != LymTypeDict) QSRaiseNoReturn(LymErrNeedDict);
  // The right is checked on the document that holds the action, found from the object itself.
  PDDocCheckPermission(DocOf(action), PDPermEdit);
  for (QSAtom key : {QSAtom_D, QSAtom_B, QSAtom_F})
    if (LymDictHasKey(action, key)) LymDictRemoveKey(action, key);
}

extern "C" void PDThreadActionSetTarget(PDAction action, PDDoc actionDoc, PDDoc threadDoc, QSInt32 threadIndex,
                                        QSInt32 beadCount) {
  if (!Valid(action) || Type(action) != LymTypeDict) QSRaiseNoReturn(LymErrNeedDict);
  PDDocCheckPermission(actionDoc, PDPermEdit);
  LymObj thread = PDDocGetThread(threadDoc, threadIndex);
  // An invalid thread leaves the action as it was and raises nothing.
  if (!PDThreadIsValid(thread)) return;
  LymDoc lym = PDDocGetLymDoc(actionDoc);
  if (threadDoc == actionDoc) {
    // In its own document the action refers to the thread object directly. An object of another
    // document can't be referred to that way, so the other branch stores the thread's index
    // together with the file.
    LymDictPutValue(action, QSAtom_D, thread);
  } else {
    LymDictPutValue(action, QSAtom_F, SpecForFileOf(actionDoc, threadDoc));
    LymDictPutValue(action, QSAtom_D, LymIntegerNew(lym, 0, threadIndex));
    LymDictPutValue(action, QSAtom_S, LymNameNew(lym, 0, PDActionThread));
  }
  // A count of -1 leaves any B entry alone; other values, zero included, are stored.
  if (beadCount != -1) LymDictPutValue(action, QSAtom_B, LymIntegerNew(lym, 0, beadCount));
}
