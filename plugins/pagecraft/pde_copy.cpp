// Copies of object-layer values into another document, made through the
// host's "Lym" table.
#include "pde_copy.h"

#include <new>
#include <vector>

#include "pc_entry_priv.h"
#include "pc_host.h"

namespace {

// The layer's code for a copy that goes too deep (until the shared list of
// the layer's codes lands).
constexpr QSErrorCode kCopyTooDeep = QSErrArrayTooBig;

// One whole copy: how deep it is and every stored object it made, so that a
// failed copy takes back what it put into the target.
struct CopyRun {
  explicit CopyRun(LymDoc t) : target(t) {}
  LymDoc target;
  QSInt32 depth = 0;
  std::vector<LymObj> made;

  void Remember(LymObj obj) {
    bool stored = true;
    try {
      made.push_back(obj);
    } catch (const std::bad_alloc &) {
      stored = false;
    }
    if (!stored) {
      PC_LYM(LymObjDestroy)(obj);
      QSPlugInRaise(QSErrNoMemory);
    }
  }

  void TakeBack() {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      LymObj obj = *it;
      QSPlugInTry([&] { PC_LYM(LymObjDestroy)(obj); });
    }
    made.clear();
  }
};

// The pairs of a dictionary, or the elements of an array (value null),
// gathered first so that nothing raises inside the host's enumeration.
struct Items {
  std::vector<LymObj> keys;
  std::vector<LymObj> values;
  bool short_of_memory = false;
};

QSBool QSCALL Gather(LymObj key, LymObj value, void *clientData) {
  auto *items = static_cast<Items *>(clientData);
  try {
    items->keys.push_back(key);
    items->values.push_back(value);
  } catch (const std::bad_alloc &) {
    items->short_of_memory = true;
    return 0;
  }
  return 1;
}

// The host calls Gather back through a callable of this extension, made
// for the walk and released after it.
void GatherItems(LymObj container, Items &items) {
  auto enumerate = PC_LYM(LymObjEnum);
  void *gather = PCCallable(reinterpret_cast<void *>(Gather));
  QSErrorCode code = QSPlugInTry([&] { enumerate(container, reinterpret_cast<LymObjEnumProc>(gather), &items); });
  PC_CORE(CallbackDestroy, void(QSCALL *)(void *))(gather);
  if (code) QSPlugInRaise(code);
  if (items.short_of_memory) QSPlugInRaise(QSErrNoMemory);
}

QSAtom Atom(const char *text) {
  return QSTableCall(QSPlugInCore, QSCoreAtomFromStringSel, QSCoreAtomFromStringProc)(text);
}

// Closes a stream opened for reading on every path.
struct StreamCloser {
  QSStream stream;
  ~StreamCloser() {
    if (stream) PC_SUPPORT(StreamClose, QSStreamClose)(stream);
  }
};

LymObj CopyValue(CopyRun &run, LymObj obj, QSInt32 indirect, bool recurse, bool foreign);

// One value inside a copy. False when the value is left out.
bool CopyElement(CopyRun &run, LymObj v, bool recurse, bool foreign, LymObj *out) {
  const bool ind = PC_LYM(LymObjIsIndirect)(v) != 0;
  if (!foreign && ind) {
    if (PC_LYM(LymObjGetDoc)(v) != run.target) return false;
    *out = v;
    return true;
  }
  LymDoc t = run.target;
  LymObj copy;
  switch (PC_LYM(LymObjGetType)(v)) {
    case LymTypeNull: *out = PC_LYM(LymObjGetNull)(); return true;
    case LymTypeInteger: copy = PC_LYM(LymIntegerNew)(t, ind, PC_LYM(LymIntegerGetValue)(v)); break;
    case LymTypeFixed:
      // A direct real is its own copy, with the decimal it was read with.
      if (!ind) {
        *out = v;
        return true;
      }
      copy = PC_LYM(LymFixedNew)(t, ind, PC_LYM(LymFixedGetValue)(v));
      break;
    case LymTypeBoolean: copy = PC_LYM(LymBooleanNew)(t, ind, PC_LYM(LymBooleanGetValue)(v)); break;
    case LymTypeName: copy = PC_LYM(LymNameNew)(t, ind, PC_LYM(LymNameGetAtom)(v)); break;
    case LymTypeString: {
      QSInt32 count = 0;
      const unsigned char *bytes = PC_LYM(LymStringGetBytes)(v, &count);
      copy = PC_LYM(LymStringNew)(t, ind, bytes, count);
      run.Remember(copy);
      *out = copy;
      return true;
    }
    case LymTypeDict:
    case LymTypeArray:
    case LymTypeStream:
      if (!recurse) return false;
      if (++run.depth > PDECopyMaxDepth) QSPlugInRaise(kCopyTooDeep);
      *out = CopyValue(run, v, ind, true, foreign);
      --run.depth;
      return true;
    default: return false;
  }
  if (ind) run.Remember(copy);
  *out = copy;
  return true;
}

// A stream: its still-encoded data with a deep copy of its dictionary. The
// dictionary counts at the stream's own depth, so that a cycle through
// streams still reaches the depth limit.
LymObj CopyStream(CopyRun &run, LymObj stream) {
  LymObj attributes = CopyValue(run, PC_LYM(LymStreamGetDict)(stream), 0, true, true);
  LymObj parms = CopyValue(run, PC_LYM(LymDictGetValue)(stream, Atom("DecodeParms")), 0, true, true);
  StreamCloser data{PC_LYM(LymStreamOpenData)(stream, 1)};
  LymObj copy = PC_LYM(LymStreamNew)(run.target, 1, data.stream, -1, 0, attributes, parms, -1);
  run.Remember(copy);
  return copy;
}

LymObj CopyValue(CopyRun &run, LymObj obj, QSInt32 indirect, bool recurse, bool foreign) {
  const QSBool ind = indirect == -1 ? PC_LYM(LymObjIsIndirect)(obj) : (QSBool)(indirect != 0);
  switch (PC_LYM(LymObjGetType)(obj)) {
    case LymTypeDict: {
      Items items;
      GatherItems(obj, items);
      LymObj copy = PC_LYM(LymDictNew)(run.target, ind, 5);
      run.Remember(copy);
      for (size_t i = 0; i < items.keys.size(); ++i) {
        LymObj value;
        if (CopyElement(run, items.values[i], recurse, foreign, &value))
          PC_LYM(LymDictPutValue)(copy, PC_LYM(LymNameGetAtom)(items.keys[i]), value);
      }
      return copy;
    }
    case LymTypeArray: {
      Items items;
      GatherItems(obj, items);
      LymObj copy = PC_LYM(LymArrayNew)(run.target, ind, PC_LYM(LymArrayGetLength)(obj));
      run.Remember(copy);
      QSInt32 next = 0;
      for (const LymObj &element : items.keys) {
        LymObj value;
        if (CopyElement(run, element, recurse, foreign, &value)) PC_LYM(LymArrayPutElem)(copy, next++, value);
      }
      return copy;
    }
    case LymTypeStream: return CopyStream(run, obj);
    default: {
      LymObj value;
      return CopyElement(run, obj, recurse, foreign, &value) ? value : PC_LYM(LymObjGetNull)();
    }
  }
}

}  // namespace

extern "C" LymObj QSCALL PDECopyLymObj(LymDoc target, LymObj obj, QSInt32 indirect, QSBool recurse, QSBool foreign) {
  CopyRun run(target);
  LymObj result{};
  QSErrorCode err = QSPlugInTry([&] { result = CopyValue(run, obj, indirect, recurse != 0, foreign != 0); });
  if (err) {
    run.TakeBack();
    QSPlugInRaise(err);
  }
  return result;
}

extern "C" LymObj QSCALL PDECopyLymObjShallow(LymDoc target, LymObj obj, QSBool indirect) {
  return PDECopyLymObj(target, obj, indirect ? 1 : 0, 0, 1);
}

extern "C" LymObj QSCALL PDECopyLymObjDeep(LymDoc target, LymObj obj, QSBool indirect) {
  return PDECopyLymObj(target, obj, indirect ? 1 : 0, 1, 1);
}

extern "C" LymObj QSCALL PDECopyLymObjLinked(LymDoc target, LymObj obj, QSBool indirect) {
  return PDECopyLymObj(target, obj, indirect ? 1 : 0, 1, 0);
}
