// Object copy between documents and the deep comparison of objects.
//
// The copy keeps two stacks: the work stack holds sources still to be
// visited or finished, the result stack the copies that finished children
// leave for their parent. A parent visited for the first time pushes its
// children above itself; when it comes back to the top, every child has
// left exactly one copy on the result stack, first child on top.
#include "pd_objcopy.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nav_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_stream.h"
#include "qs_stream_kinds.h"

namespace {

LymObjType Type(LymObj o) { return LymObjGetType(o); }
bool IsComposite(LymObjType t) { return t == LymTypeDict || t == LymTypeArray || t == LymTypeStream; }
bool Pushed(LymObj o) { return LymObjIsIndirect(o) || IsComposite(Type(o)); }

struct Child {
  LymObj value;
  QSAtom atom;
  QSInt32 index;
};

// The positions below an object, as the filter sees them.
std::vector<Child> ChildrenOf(LymObj x) {
  std::vector<Child> out;
  LymObjType t = Type(x);
  if (t == LymTypeStream) {
    out.push_back({LymStreamGetDict(x), 0, 0});
  } else if (t == LymTypeDict) {
    LymObjEnum(
        x,
        [](LymObj key, LymObj value, void *data) -> QSBool {
          auto *v = static_cast<std::vector<Child> *>(data);
          v->push_back({value, LymNameGetAtom(key), (QSInt32)v->size()});
          return 1;
        },
        &out);
  } else if (t == LymTypeArray) {
    QSInt32 n = LymArrayGetLength(x);
    out.reserve((size_t)n);
    for (QSInt32 i = 0; i < n; ++i) out.push_back({LymArrayGetElem(x, i), 0, i});
  }
  return out;
}

// A new scalar or string of the same value; null for anything else.
LymObj ScalarCopy(LymObj v, LymDoc dest, QSBool indirect) {
  switch (Type(v)) {
    case LymTypeInteger: return LymIntegerNew(dest, indirect, LymIntegerGetValue(v));
    case LymTypeFixed: return LymFixedCopy(dest, indirect, v);
    case LymTypeBoolean: return LymBooleanNew(dest, indirect, LymBooleanGetValue(v));
    case LymTypeName: return LymNameNew(dest, indirect, LymNameGetAtom(v));
    case LymTypeString: {
      QSInt32 n = 0;
      const unsigned char *bytes = LymStringGetBytes(v, &n);
      // The bytes are taken aside: making the new string may page them out.
      std::vector<unsigned char> copy(bytes, bytes + n);
      return LymStringNew(dest, indirect, copy.data(), n);
    }
    default: return LymObjGetNull();
  }
}

enum State { kBegun = 0, kFinished = 1, kSettled = 2 };

struct Entry {
  LymObj copy;
  QSInt32 pos;
  QSInt32 children;
  QSInt32 state;
};

struct PosKey {
  unsigned long long parent;
  QSAtom atom;
  QSInt32 index;
  bool operator==(const PosKey &o) const { return parent == o.parent && atom == o.atom && index == o.index; }
};
struct PosHash {
  size_t operator()(const PosKey &k) const { return (size_t)(k.parent * 1000003u + k.atom * 31u + (QSUns32)k.index); }
};

class Copier {
 public:
  Copier(LymDoc dest, const LymObjCopyProcsRec *procs, void *clientData)
      : dest_(dest), procs_(procs), clientData_(clientData) {}

  LymObj Run(LymObj source) {
    work_.push_back(source);
    while (!work_.empty()) {
      LymObj x = work_.back();
      QSInt32 d = (QSInt32)work_.size() - 1;
      auto found = map_.find(PDObjIdentity(x));
      if (found == map_.end()) {
        FirstVisit(x, d);
        continue;
      }
      Entry &e = found->second;
      if (e.state == kFinished || (e.state == kSettled && e.pos != d)) {
        results_.push_back(e.copy);
      } else if (e.pos == d) {
        Finish(x, found->second);
      } else {
        // Met again below itself: the shell stands for it now and is
        // filled when its own slot comes back.
        if (Type(e.copy) == LymTypeNull) e.copy = Shell(x, false);
        results_.push_back(e.copy);
        e.state = kSettled;
      }
      work_.pop_back();
    }
    return Pop();
  }

 private:
  LymObj Pop() {
    if (results_.empty()) QSRaiseNoReturn(QSErrBadParm);
    LymObj v = results_.back();
    results_.pop_back();
    return v;
  }

  void FirstVisit(LymObj x, QSInt32 d) {
    QSInt32 pushed = 0;
    for (const Child &c : ChildrenOf(x)) {
      if (LymObjIsIndirect(c.value) && procs_ && procs_->filter) {
        LymObj out = LymObjGetNull();
        QSInt32 answer = procs_->filter(clientData_, c.value, x, c.atom, c.index, &out);
        if (answer == LymCopyNull || answer == LymCopyFixup || answer == LymCopyReplace) {
          LymObj copy = answer == LymCopyNull ? LymObjGetNull() : out;
          auto at = map_.find(PDObjIdentity(c.value));
          if (at != map_.end()) {
            at->second.copy = copy;
            at->second.state = kSettled;
          } else {
            map_.emplace(PDObjIdentity(c.value), Entry{copy, -1, -1, kSettled});
          }
          if (answer == LymCopyFixup) fixups_.insert({PDObjIdentity(x), c.atom, c.index});
        }
      }
      if (Pushed(c.value)) {
        work_.push_back(c.value);
        ++pushed;
      }
    }
    LymObj shell = Shell(x, pushed == 0);
    map_[PDObjIdentity(x)] = Entry{shell, d, pushed, kBegun};
  }

  // The copy of x with nothing in it yet, or whole when x has no child
  // that was pushed.
  LymObj Shell(LymObj x, bool complete) {
    LymObjType t = Type(x);
    QSBool indirect = LymObjIsIndirect(x);
    LymObj shell;
    switch (t) {
      case LymTypeDict: shell = LymDictNew(dest_, indirect, 5); break;
      case LymTypeArray: shell = LymArrayNew(dest_, indirect, LymArrayGetLength(x)); break;
      case LymTypeStream: {
        QSStream empty = QSMemStreamOpen("", 0);
        QSErrorCode err =
            QSTry([&] { shell = LymStreamNew(dest_, 1, empty, 0, 0, LymObjGetNull(), LymObjGetNull(), 0); });
        QSStreamClose(empty);
        QSRaiseIfError(err);
        break;
      }
      default: shell = ScalarCopy(x, dest_, indirect); break;
    }
    if (complete && IsComposite(t)) Fill(x, shell);
    if (indirect && procs_ && procs_->copied) procs_->copied(clientData_, x, shell);
    return shell;
  }

  // The copy of one child while its parent is filled.
  LymObj Take(LymObj v) { return Pushed(v) ? Pop() : ScalarCopy(v, dest_, 0); }

  void Fill(LymObj x, LymObj copy) {
    switch (Type(x)) {
      case LymTypeDict:
        for (const Child &c : ChildrenOf(x)) LymDictPutValue(copy, c.atom, Take(c.value));
        break;
      case LymTypeArray:
        for (const Child &c : ChildrenOf(x)) LymArrayPutElem(copy, LymArrayGetLength(copy), Take(c.value));
        break;
      case LymTypeStream: {
        LymObj dict = Pop();
        // Decrypted, not decoded; only the bytes stored in the document,
        // never an external file that F may name.
        QSStream data = LymStreamOpenData(x, 1 | LymStreamInFileOnly);
        QSErrorCode err =
            QSTry([&] { LymStreamSetData(copy, data, -1, 0, dict, LymObjGetNull(), LymStreamGetLength(x)); });
        QSStreamClose(data);
        QSRaiseIfError(err);
        break;
      }
      default: break;
    }
  }

  void Finish(LymObj x, Entry &entry) {
    LymObj copy = entry.copy;
    QSInt32 children = entry.children;
    LymObjType ct = Type(copy);
    if (children > 0) {
      if (ct == LymTypeNull) {
        copy = Shell(x, true);
      } else if (ct == Type(x)) {
        Fill(x, copy);
      } else {
        // A replacement of another kind takes nothing from the children.
        for (QSInt32 i = 0; i < children; ++i) Pop();
      }
    }
    if (procs_ && procs_->fixup && !fixups_.empty()) {
      unsigned long long id = PDObjIdentity(x);
      for (const Child &c : ChildrenOf(x))
        if (fixups_.count({id, c.atom, c.index})) procs_->fixup(clientData_, copy, x, c.atom, c.index);
    }
    // The fix-up may have run code that added entries: look again.
    Entry &e = map_[PDObjIdentity(x)];
    e = Entry{copy, -1, -1, kFinished};
    results_.push_back(copy);
  }

  LymDoc dest_;
  const LymObjCopyProcsRec *procs_;
  void *clientData_;
  std::vector<LymObj> work_, results_;
  std::unordered_map<unsigned long long, Entry> map_;
  std::unordered_set<PosKey, PosHash> fixups_;
};

QSInt32 QSCALL DropEveryReference(void *, LymObj, LymObj, QSAtom, QSInt32, LymObj *) { return LymCopyNull; }

// The raw stored bytes of two streams of equal length.
bool SameBytes(LymObj a, LymObj b, QSInt32 length) {
  QSStream sa = LymStreamOpenData(a, 0 | LymStreamInFileOnly);
  QSStream sb = nullptr;
  bool same = true;
  QSErrorCode err = QSTry([&] {
    sb = LymStreamOpenData(b, 0 | LymStreamInFileOnly);
    char ba[80], bb[80];
    for (QSInt32 left = length; left > 0 && same;) {
      QSInt32 want = left < 80 ? left : 80;
      QSInt32 ga = QSStreamRead(ba, 1, want, sa), gb = QSStreamRead(bb, 1, want, sb);
      same = ga == want && gb == want && std::memcmp(ba, bb, (size_t)want) == 0;
      left -= want;
    }
  });
  QSStreamClose(sa);
  if (sb) QSStreamClose(sb);
  QSRaiseIfError(err);
  return same;
}

}  // namespace

extern "C" LymObj LymObjCopy(LymObj source, LymDoc destination, const LymObjCopyProcsRec *procs, void *clientData) {
  Copier copier(destination, procs, clientData);
  return copier.Run(source);
}

extern "C" LymObj LymObjCopyDirect(LymObj source, LymDoc destination) {
  LymObjCopyProcsRec procs = {DropEveryReference, nullptr, nullptr};
  return LymObjCopy(source, destination, &procs, nullptr);
}

// Pairs are compared from an explicit stack; a pair met again while it is
// being compared counts as equal, so cyclic graphs end.
extern "C" QSInt16 LymObjDeepEqual(LymObj first, LymObj second) {
  struct Pair {
    LymObj a, b;
  };
  std::vector<Pair> todo{{first, second}};
  std::unordered_map<unsigned long long, std::vector<unsigned long long>> seen;
  while (!todo.empty()) {
    Pair p = todo.back();
    todo.pop_back();
    if (LymObjEqual(p.a, p.b)) continue;
    LymObjType t = Type(p.a);
    if (t != Type(p.b)) return 0;
    switch (t) {
      case LymTypeInteger:
        if (LymIntegerGetValue(p.a) != LymIntegerGetValue(p.b)) return 0;
        continue;
      case LymTypeFixed:
        if (LymFixedGetValue(p.a) != LymFixedGetValue(p.b)) return 0;
        continue;
      case LymTypeBoolean:
        if ((LymBooleanGetValue(p.a) != 0) != (LymBooleanGetValue(p.b) != 0)) return 0;
        continue;
      case LymTypeName:
        if (LymNameGetAtom(p.a) != LymNameGetAtom(p.b)) return 0;
        continue;
      case LymTypeString: {
        QSInt32 na = 0, nb = 0;
        const unsigned char *ba = LymStringGetBytes(p.a, &na);
        std::vector<unsigned char> aside(ba, ba + na);
        const unsigned char *bb = LymStringGetBytes(p.b, &nb);
        if (na != nb || (na > 0 && std::memcmp(aside.data(), bb, (size_t)na) != 0)) return 0;
        continue;
      }
      case LymTypeDict:
      case LymTypeArray:
      case LymTypeStream: break;
      default: return 0;
    }
    // Composites: each pair is expanded once.
    std::vector<unsigned long long> &partners = seen[PDObjIdentity(p.a)];
    unsigned long long idB = PDObjIdentity(p.b);
    bool again = false;
    for (unsigned long long q : partners) again = again || q == idB;
    if (again) continue;
    partners.push_back(idB);
    if (t == LymTypeStream) {
      QSInt32 length = LymStreamGetLength(p.a);
      if (length != LymStreamGetLength(p.b)) return 0;
      if (!SameBytes(p.a, p.b, length)) return 0;
      todo.push_back({LymStreamGetDict(p.a), LymStreamGetDict(p.b)});
    } else if (t == LymTypeDict) {
      for (const Child &c : ChildrenOf(p.a)) todo.push_back({c.value, LymDictGetValue(p.b, c.atom)});
    } else {
      QSInt32 n = LymArrayGetLength(p.a);
      if (n != LymArrayGetLength(p.b)) return 0;
      for (QSInt32 i = 0; i < n; ++i) todo.push_back({LymArrayGetElem(p.a, i), LymArrayGetElem(p.b, i)});
    }
  }
  return 1;
}
