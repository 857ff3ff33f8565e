// Duplicate XObjects: every page's own XObject entries are compared with
// those seen before (deeply, streams by their raw bytes) and an entry equal
// to an earlier one is pointed at that earlier object, so that the save
// writes it once.
#include <cstring>
#include <string>
#include <vector>

#include "sd_hash.h"
#include "sd_host.h"
#include "sd_util.h"
#include "slimdoc.h"

namespace {

// Objects nested deeper than this (a form whose resources hold itself)
// count as different, and so do objects whose comparison would visit more
// values than the budget (many paths to the same values).
constexpr int kMaxDepth = 64;
constexpr long kMaxVisits = 200000;
long gVisits = 0;
constexpr QSInt32 kBlock = 80;

struct Atoms {
  QSAtom name, resources, xobject;
};

bool Equal(LymObj a, LymObj b, int depth);

struct DictVisit {
  LymObj other;
  QSAtom name;
  int depth;
  bool equal;
  QSInt32 count;
};

// a's pairs against b: every key but Name must hold an equal value.
QSBool QSCALL VisitPair(LymObj key, LymObj value, void *clientData) {
  auto *v = static_cast<DictVisit *>(clientData);
  const QSAtom atom = SD_LYM(LymNameGetAtom)(key);
  if (atom == v->name) return 1;
  ++v->count;
  if (!Equal(value, SD_LYM(LymDictGetValue)(v->other, atom), v->depth + 1)) {
    v->equal = false;
    return 0;
  }
  return 1;
}

QSBool QSCALL CountPair(LymObj key, LymObj, void *clientData) {
  auto *v = static_cast<DictVisit *>(clientData);
  if (SD_LYM(LymNameGetAtom)(key) != v->name) ++v->count;
  return 1;
}

// Dictionaries are equal when they hold the same keys (Name aside) with
// equal values: a key only b holds makes them different too.
bool DictEqual(LymObj a, LymObj b, int depth) {
  const QSAtom name = SDAtom("Name");
  DictVisit visit{b, name, depth, true, 0};
  SD_LYM(LymObjEnum)(a, VisitPair, &visit);
  if (!visit.equal) return false;
  DictVisit other{a, name, depth, true, 0};
  SD_LYM(LymObjEnum)(b, CountPair, &other);
  return other.count == visit.count;
}

bool StreamEqual(LymObj a, LymObj b, int depth) {
  if (!DictEqual(SD_LYM(LymStreamGetDict)(a), SD_LYM(LymStreamGetDict)(b), depth)) return false;
  const QSInt32 length = SD_LYM(LymStreamGetLength)(a);
  if (length != SD_LYM(LymStreamGetLength)(b)) return false;
  SDData da(a, 0), db(b, 0);
  QSInt32 compared = 0;
  char ba[kBlock], bb[kBlock];
  while (compared < length) {
    const QSInt32 want = length - compared < kBlock ? length - compared : kBlock;
    const QSInt32 na = da.Read(ba, want);
    const QSInt32 nb = db.Read(bb, want);
    if (na != nb) return false;
    if (na <= 0) return true;
    if (std::memcmp(ba, bb, (size_t)na) != 0) return false;
    compared += na;
  }
  return true;
}

bool Equal(LymObj a, LymObj b, int depth) {
  if (SD_LYM(LymObjEqual)(a, b)) return true;
  if (depth == 0) gVisits = 0;
  if (depth > kMaxDepth || ++gVisits > kMaxVisits) return false;
  const LymObjType type = SD_LYM(LymObjGetType)(a);
  if (type != SD_LYM(LymObjGetType)(b)) return false;
  switch (type) {
    case LymTypeInteger: return SD_LYM(LymIntegerGetValue)(a) == SD_LYM(LymIntegerGetValue)(b);
    case LymTypeFixed: return SD_LYM(LymFixedGetValue)(a) == SD_LYM(LymFixedGetValue)(b);
    case LymTypeBoolean: return SD_LYM(LymBooleanGetValue)(a) == SD_LYM(LymBooleanGetValue)(b);
    case LymTypeName: return SD_LYM(LymNameGetAtom)(a) == SD_LYM(LymNameGetAtom)(b);
    case LymTypeString: {
      // a's bytes are copied first: fetching b may reuse the storage.
      QSInt32 na = 0, nb = 0;
      const unsigned char *pa = SD_LYM(LymStringGetBytes)(a, &na);
      const std::string copy(reinterpret_cast<const char *>(pa), pa && na > 0 ? (size_t)na : 0);
      const unsigned char *pb = SD_LYM(LymStringGetBytes)(b, &nb);
      if (na != nb) return false;
      return nb <= 0 || (pb && std::memcmp(copy.data(), pb, (size_t)nb) == 0);
    }
    case LymTypeDict: return DictEqual(a, b, depth);
    case LymTypeArray: {
      const QSInt32 n = SD_LYM(LymArrayGetLength)(a);
      if (n != SD_LYM(LymArrayGetLength)(b)) return false;
      for (QSInt32 i = n - 1; i >= 0; --i)
        if (!Equal(SD_LYM(LymArrayGetElem)(a, i), SD_LYM(LymArrayGetElem)(b, i), depth + 1)) return false;
      return true;
    }
    case LymTypeStream: return StreamEqual(a, b, depth);
    default: return false;
  }
}

struct XObjectEntry {
  QSInt32 page;
  QSAtom key;
  LymObj value;
};

QSUns32 LengthKey(const XObjectEntry &e) {
  return SD_LYM(LymObjGetType)(e.value) == LymTypeStream ? (QSUns32)SD_LYM(LymStreamGetLength)(e.value) : 0u;
}

struct Pair {
  QSAtom key;
  LymObj value;
};

QSBool QSCALL CollectPair(LymObj key, LymObj value, void *clientData) {
  static_cast<std::vector<Pair> *>(clientData)->push_back({SD_LYM(LymNameGetAtom)(key), value});
  return 1;
}

// The page's own XObject dictionary; null when it has none.
LymObj OwnXObjects(const SDPage &page, const Atoms &atoms) {
  const LymObj resources = SD_LYM(LymDictGetValue)(page.Dict(), atoms.resources);
  if (SD_LYM(LymObjGetType)(resources) != LymTypeDict) return SD_LYM(LymObjGetNull)();
  const LymObj xobjects = SD_LYM(LymDictGetValue)(resources, atoms.xobject);
  if (SD_LYM(LymObjGetType)(xobjects) != LymTypeDict) return SD_LYM(LymObjGetNull)();
  return xobjects;
}

}  // namespace

extern "C" QSBool QSCALL OptObjEqual(LymObj a, LymObj b) { return Equal(a, b, 0) ? 1 : 0; }

extern "C" void QSCALL MergeDuplicateXObjects(PDDoc doc, PDProgressMonitor monitor, void *monitorData,
                                              LymCancelProc cancel, void *cancelData) {
  if (!doc) return;
  const SDMonitor progress{monitor, monitorData};
  const QSErrorCode err = SDTry([&] {
    const Atoms atoms{SDAtom("Name"), SDAtom("Resources"), SDAtom("XObject")};
    const QSInt32 count = SD_MODEL(PDDocGetNumPages)(doc);
    progress.Begin();
    progress.Duration(count);
    progress.Value(0);
    SDHash<XObjectEntry> hash(LengthKey, LengthKey, [](const XObjectEntry &fresh, const XObjectEntry &stored) {
      return Equal(fresh.value, stored.value, 0);
    });
    std::vector<Pair> pairs;
    for (QSInt32 i = 0; i < count; ++i) {
      progress.Value(i);
      if (cancel && cancel(cancelData)) QSPlugInRaise(PDErrSaveCancelled);
      pairs.clear();
      {
        SDPage page(doc, i);
        const LymObj xobjects = OwnXObjects(page, atoms);
        if (SD_LYM(LymObjGetType)(xobjects) == LymTypeNull) continue;
        SD_LYM(LymObjEnum)(xobjects, CollectPair, &pairs);
      }
      for (const Pair &p : pairs) {
        const XObjectEntry *found = hash.FindOrAdd({i, p.key, p.value});
        if (!found) continue;
        SDPage page(doc, i);
        const LymObj xobjects = OwnXObjects(page, atoms);
        if (SD_LYM(LymObjGetType)(xobjects) != LymTypeNull && SD_LYM(LymDictHasKey)(xobjects, p.key))
          SD_LYM(LymDictPutValue)(xobjects, p.key, found->value);
      }
    }
  });
  progress.End();
  if (err) QSPlugInRaise(err);
}
