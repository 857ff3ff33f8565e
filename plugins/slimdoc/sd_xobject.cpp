// Duplicate XObjects: every page's own XObject entries are compared with
// those seen before (deeply, streams by their raw bytes) and an entry equal
// to an earlier one is pointed at that earlier object, so that the save
// writes it once.
#include <cstdint>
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

// Name is skipped only in the dictionary of the objects compared: there it
// is the resource name an old file gave the XObject, which no reader uses.
// Deeper (an optional content group's Name) it tells objects apart.
struct DictVisit {
  LymObj other;
  QSAtom skipped;  // QSAtomNull when no key is skipped
  int depth;
  bool equal;
  QSInt32 count;
};

// a's pairs against b: every key but the skipped one must hold an equal
// value.
QSBool QSCALL VisitPair(LymObj key, LymObj value, void *clientData) {
  auto *v = static_cast<DictVisit *>(clientData);
  const QSAtom atom = SD_LYM(LymNameGetAtom)(key);
  if (v->skipped != QSAtomNull && atom == v->skipped) return 1;
  ++v->count;
  if (!Equal(value, SD_LYM(LymDictGetValue)(v->other, atom), v->depth + 1)) {
    v->equal = false;
    return 0;
  }
  return 1;
}

QSBool QSCALL CountPair(LymObj key, LymObj, void *clientData) {
  auto *v = static_cast<DictVisit *>(clientData);
  if (v->skipped == QSAtomNull || SD_LYM(LymNameGetAtom)(key) != v->skipped) ++v->count;
  return 1;
}

// Dictionaries are equal when they hold the same keys (Name aside in the
// compared objects' own dictionaries) with equal values: a key only b holds
// makes them different too.
bool DictEqual(LymObj a, LymObj b, int depth, bool own) {
  const QSAtom name = own ? SDAtom("Name") : QSAtomNull;
  DictVisit visit{b, name, depth, true, 0};
  SD_LYM(LymObjEnum)(a, VisitPair, &visit);
  if (!visit.equal) return false;
  DictVisit other{a, name, depth, true, 0};
  SD_LYM(LymObjEnum)(b, CountPair, &other);
  return other.count == visit.count;
}

bool StreamEqual(LymObj a, LymObj b, int depth) {
  if (!DictEqual(SD_LYM(LymStreamGetDict)(a), SD_LYM(LymStreamGetDict)(b), depth, depth == 0)) return false;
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
    case LymTypeDict: return DictEqual(a, b, depth, depth == 0);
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
  QSUns32 first, second;  // the keys, once made
};

// The keys of an entry come from what the comparison looks at, so that
// equal objects get equal keys and only objects that may be equal are
// compared: a stream's Length, the keys of its own dictionary (Name aside)
// with their plain values, and its raw bytes. Many pictures of one length
// then no longer meet in one chain.
class Digest {
 public:
  void Add(const void *bytes, size_t n) {
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * kPrime;
  }
  void Add(QSUns32 v) { Add(&v, sizeof v); }
  uint64_t Value() const { return h_; }

 private:
  static constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t h_ = 14695981039346656037ull;
};

// A value as far as a key can tell without following it: its type and,
// for numbers, names and strings, the value itself.
uint64_t ValueKey(LymObj v) {
  Digest d;
  const LymObjType type = SD_LYM(LymObjGetType)(v);
  d.Add((QSUns32)type);
  switch (type) {
    case LymTypeInteger: d.Add((QSUns32)SD_LYM(LymIntegerGetValue)(v)); break;
    case LymTypeFixed: d.Add((QSUns32)SD_LYM(LymFixedGetValue)(v)); break;
    case LymTypeBoolean: d.Add((QSUns32)SD_LYM(LymBooleanGetValue)(v)); break;
    case LymTypeName: d.Add((QSUns32)SD_LYM(LymNameGetAtom)(v)); break;
    case LymTypeString: {
      QSInt32 n = 0;
      const unsigned char *p = SD_LYM(LymStringGetBytes)(v, &n);
      if (p && n > 0) d.Add(p, (size_t)n);
      break;
    }
    case LymTypeArray: d.Add((QSUns32)SD_LYM(LymArrayGetLength)(v)); break;
    default: break;
  }
  return d.Value();
}

struct PairKeys {
  QSAtom name;
  uint64_t sum;  // pairs in any order give the same sum
  QSUns32 count;
};

QSBool QSCALL KeyOfPair(LymObj key, LymObj value, void *clientData) {
  auto *k = static_cast<PairKeys *>(clientData);
  const QSAtom atom = SD_LYM(LymNameGetAtom)(key);
  if (atom == k->name) return 1;
  Digest d;
  d.Add((QSUns32)atom);
  const uint64_t v = ValueKey(value);
  d.Add(&v, sizeof v);
  k->sum += d.Value();
  ++k->count;
  return 1;
}

void MakeKeys(XObjectEntry &e) {
  e.first = 0;
  e.second = 1;
  if (SD_LYM(LymObjGetType)(e.value) != LymTypeStream) return;
  const QSInt32 length = SD_LYM(LymStreamGetLength)(e.value);
  e.first = (QSUns32)length;
  const QSErrorCode err = QSPlugInTry([&] {
    PairKeys pairs{SDAtom("Name"), 0, 0};
    SD_LYM(LymObjEnum)(SD_LYM(LymStreamGetDict)(e.value), KeyOfPair, &pairs);
    Digest d;
    d.Add((QSUns32)length);
    d.Add(&pairs.sum, sizeof pairs.sum);
    d.Add(pairs.count);
    // The bytes the comparison reads: up to Length, or to the end of the
    // data when they end first.
    SDData data(e.value, 0);
    char block[4096];
    QSInt32 read = 0;
    while (read < length) {
      const QSInt32 want = length - read < (QSInt32)sizeof block ? length - read : (QSInt32)sizeof block;
      const QSInt32 n = data.Read(block, want);
      if (n <= 0) break;
      d.Add(block, (size_t)n);
      read += n;
    }
    const uint64_t h = d.Value();
    e.first = (QSUns32)h;
    e.second = (QSUns32)(h >> 32) | 1u;
  });
  // Data that cannot be read keep the Length as their key: the comparison
  // reports what is wrong with them, as it always did.
  if (err == QSErrNoMemory || err == QSErrArrayNoMemory) QSPlugInRaise(err);
  if (err) {
    e.first = (QSUns32)length;
    e.second = 1;
  }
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
  const QSErrorCode err = QSPlugInTry([&] {
    const Atoms atoms{SDAtom("Name"), SDAtom("Resources"), SDAtom("XObject")};
    const QSInt32 count = SD_MODEL(PDDocGetNumPages)(doc);
    progress.Begin();
    progress.Duration(count);
    progress.Value(0);
    SDHash<XObjectEntry> hash(
        [](XObjectEntry &e) {
          MakeKeys(e);
          return e.first;
        },
        [](XObjectEntry &e) { return e.second; },
        [](const XObjectEntry &fresh, const XObjectEntry &stored) { return Equal(fresh.value, stored.value, 0); });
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
        const XObjectEntry *found = hash.FindOrAdd({i, p.key, p.value, 0, 0});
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
