// The page tree: page lookup by number and number by page, repair of
// missing counts, types and parents, insertion with node splitting,
// removal, skeletons for bulk insertion, and page creation and deletion.
#include "pd_page.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lin_hints_priv.h"
#include "model_priv.h"
#include "page_priv.h"
#include "qs_atom.h"
#include "qs_filesys.h"
#include "qs_notify.h"

namespace {

// No real page tree is this deep; a deeper walk is a cycle.
constexpr QSInt32 kMaxDepth = 256;
constexpr QSInt32 kMaxKids = 10;

bool IsDict(LymObj o) { return LymObjGetType(o) == LymTypeDict; }
bool IsNull(LymObj o) { return LymObjGetType(o) == LymTypeNull; }

LymObj Kids(LymObj node) {
  if (!IsDict(node)) return LymObjGetNull();
  LymObj k = LymDictGetValue(node, QSAtom_Kids);
  return LymObjGetType(k) == LymTypeArray ? k : LymObjGetNull();
}
bool HasKids(LymObj node) { return IsDict(node) && LymDictHasKey(node, QSAtom_Kids); }
QSInt32 KidCount(LymObj node) {
  LymObj k = Kids(node);
  return IsNull(k) ? 0 : LymArrayGetLength(k);
}

bool GetCount(LymObj node, QSInt32 *c) {
  if (!IsDict(node)) return false;
  LymObj v = LymDictGetValue(node, QSAtom_Count);
  if (LymObjGetType(v) == LymTypeInteger) {
    *c = LymIntegerGetValue(v);
    return true;
  }
  if (LymObjGetType(v) == LymTypeFixed) {
    *c = LymFixedGetValue(v) >> 16;
    return true;
  }
  return false;
}

void SetCount(LymDoc doc, LymObj node, QSInt32 c) { LymDictPutValue(node, QSAtom_Count, LymIntegerNew(doc, 0, c)); }

// A node's page count: its Count, 1 for a leaf or a null object.
QSInt32 NodeCount(LymObj node) {
  QSInt32 c = 1;
  if (!IsDict(node)) return 1;
  return GetCount(node, &c) ? c : 1;
}

// The count of a node, repairing an intermediate node whose Count is 0 or
// missing first.
QSInt32 RepairedCount(LymObj node) {
  QSInt32 c = 0;
  if (HasKids(node) && (!GetCount(node, &c) || c == 0)) {
    PDPageTreeRepair(node);
    if (!GetCount(node, &c)) c = 1;
    return c;
  }
  return NodeCount(node);
}

QSUns32 Key(LymObj o) { return o.id; }

// The model document an object belongs to, or null.
PDDoc ModelDocOf(LymObj obj) {
  PDDoc doc = nullptr;
  QSTryIgnore([&] { doc = static_cast<PDDoc>(LymDocGetClientData(LymObjGetDoc(obj))); });
  return doc;
}

// The running page counts of a Pages node's kids, as far as lookups have
// counted them, so that a later lookup skips the kids before its page. It
// holds while the node's Kids array, that array's length and the node's
// own Count are as they were when counting began; every change the model
// makes to the tree drops them all (PDPageTreeForget).
struct KidCounts {
  LymObj node = LymObjGetNull();
  LymObj kids = LymObjGetNull();
  QSInt32 length = -1;
  bool hasCount = false;
  QSInt32 count = 0;
  // False once a kid counted below 0: the running counts stop there.
  bool open = true;
  std::vector<LymObj> kid;                     // the kids counted so far, in order
  std::vector<int64_t> through;                // pages in kids 0..i
  std::unordered_map<QSUns32, QSInt32> first;  // a page or node's first index

  int64_t Before(size_t i) const { return i ? through[i - 1] : 0; }
  int64_t Total() const { return through.empty() ? 0 : through.back(); }
  void Add(LymObj k, QSInt32 c) {
    if (c < 0) open = false;
    if (!open) return;
    if (IsDict(k)) first.emplace(k.id, static_cast<QSInt32>(kid.size()));
    kid.push_back(k);
    through.push_back(Total() + c);
  }
};

struct TreeLookups {
  std::unordered_map<QSUns32, KidCounts> nodes;
  QSUns32 generation = 0;  // moves on whenever the lookups are dropped
};

TreeLookups *LookupsOf(PDDoc doc) {
  if (!doc) return nullptr;
  if (!doc->treeLookups) doc->treeLookups = new TreeLookups;
  return static_cast<TreeLookups *>(doc->treeLookups);
}

// The counts kept for `node`, begun anew when its Kids or Count changed.
KidCounts *CountsOf(TreeLookups *t, LymObj node, LymObj kids) {
  if (!t || IsNull(kids)) return nullptr;
  QSInt32 length = LymArrayGetLength(kids);
  QSInt32 count = 0;
  bool has = GetCount(node, &count);
  KidCounts &e = t->nodes[node.id];
  if (!LymObjEqual(e.node, node) || !LymObjEqual(e.kids, kids) || e.length != length || e.hasCount != has ||
      e.count != count) {
    e = KidCounts{};
    e.node = node;
    e.kids = kids;
    e.length = length;
    e.hasCount = has;
    e.count = count;
  }
  return &e;
}

// The page tree is being changed: lookups learned before and during the
// change are forgotten, also when it fails half way.
struct TreeEdit {
  PDDoc doc;
  explicit TreeEdit(PDDoc d) : doc(d) { PDPageTreeForget(doc); }
  ~TreeEdit() { PDPageTreeForget(doc); }
  TreeEdit(const TreeEdit &) = delete;
  TreeEdit &operator=(const TreeEdit &) = delete;
};

// A kid whose count can be read without repairing it first.
bool CountIsSound(LymObj kid) {
  QSInt32 c = 0;
  return !HasKids(kid) || (GetCount(kid, &c) && c != 0);
}

// The pages before `node` among its parent's kids as the plain walk
// counts them (up to the first kid equal to node; all of them when none
// is), from the kept counts; false when those cannot tell.
bool PagesBefore(KidCounts *e, LymObj kids, LymObj node, int64_t *pages) {
  auto it = e->first.find(node.id);
  if (it != e->first.end()) {
    const QSInt32 at = it->second;
    if (!LymObjEqual(e->kid[at], node) || !LymObjEqual(LymArrayGetElem(kids, at), node)) return false;
    *pages = e->Before(at);
    return true;
  }
  // Count on from where the counts end, over kids that need no repair.
  while (e->open && static_cast<QSInt32>(e->kid.size()) < e->length) {
    LymObj kid = LymArrayGetElem(kids, static_cast<QSInt32>(e->kid.size()));
    if (!CountIsSound(kid)) return false;
    const bool found = LymObjEqual(kid, node);
    const int64_t before = e->Total();
    e->Add(kid, NodeCount(kid));
    if (found) {
      *pages = before;
      return true;
    }
  }
  if (!e->open) return false;
  *pages = e->Total();
  return true;
}

template <class F>
QSErrorCode WithoutWaiting(LymObj obj, F &&body) {
  PDDoc doc = ModelDocOf(obj);
  QSFile file = doc ? doc->file : nullptr;
  QSInt16 old = file ? QSFileSetWaitFlag(file, 1) : 0;
  QSErrorCode err = QSTry(std::forward<F>(body));
  if (file) QSFileSetWaitFlag(file, old);
  return err;
}

LymDoc DocOf(LymObj o) { return LymObjGetDoc(o); }

// A new indirect dictionary holding the same entries as `from` (direct
// composites copied, as they can have one holder only), without Kids,
// Count and Parent, which the caller sets.
LymObj CloneDict(LymDoc doc, LymObj from) {
  LymObj n = LymDictNew(doc, 1, 4);
  PDCopyEntries(from, n);
  LymDictRemoveKey(n, QSAtom_Kids);
  LymDictRemoveKey(n, QSAtom_Count);
  LymDictRemoveKey(n, QSAtom_Parent);
  return n;
}

// A page the walk reached under `parent` whose own Parent chain leads
// elsewhere: a page listed twice, or a Parent that skips a level. A page
// that its Parent lists too is copied for this occurrence; otherwise its
// Parent is set to the node that lists it. Either way the occurrence
// inherits along the path that reached it. The repair does not count as an
// unsaved change.
LymObj TakePageAt(LymObj parent, QSInt32 at, LymObj page) {
  TreeEdit edit(ModelDocOf(page));
  LymDoc doc = DocOf(page);
  QSInt16 dirty = LymDocIsDirty(doc);
  LymObj result = page;
  QSErrorCode err = QSTry([&] {
    LymObj own = LymDictGetValue(page, QSAtom_Parent);
    LymObj ownKids = Kids(own);
    if (!IsNull(ownKids) && LymArrayFindElem(ownKids, page) >= 0) {
      result = LymDictNew(doc, 1, 4);
      PDCopyEntries(page, result);
      LymArrayPutElem(Kids(parent), at, result);
    }
    LymDictPutValue(result, QSAtom_Parent, parent);
  });
  LymDocSetDirty(doc, dirty);
  QSRaiseIfError(err);
  return result;
}

}  // namespace

void PDPageTreeForget(PDDoc doc) {
  if (!doc || !doc->treeLookups) return;
  auto *t = static_cast<TreeLookups *>(doc->treeLookups);
  t->nodes.clear();
  t->generation++;
}

void PDPageTreeFreeLookups(PDDoc doc) {
  if (!doc) return;
  delete static_cast<TreeLookups *>(doc->treeLookups);
  doc->treeLookups = nullptr;
}

extern "C" void PDPageTreeRepair(LymObj node) {
  if (!IsDict(node)) return;
  TreeEdit edit(ModelDocOf(node));
  LymDoc doc = DocOf(node);
  if (HasKids(node)) SetCount(doc, node, 0);
  struct Item {
    LymObj node;
    bool pushed;
  };
  std::vector<Item> stack;
  // A node reached a second time (a cycle, or a kid listed twice) is not
  // walked again, so the walk ends and counts stay finite.
  std::unordered_set<QSUns32> seen;
  stack.push_back({node, false});
  seen.insert(Key(node));
  while (!stack.empty()) {
    Item &top = stack.back();
    LymObj t = top.node;
    if (IsDict(t) && !LymDictHasKey(t, QSAtom_Type))
      LymDictPutValue(t, QSAtom_Type, LymNameNew(doc, 0, HasKids(t) ? QSAtom_Pages : QSAtom_Page));
    QSInt32 c = NodeCount(t);
    LymObj parent = IsDict(t) ? LymDictGetValue(t, QSAtom_Parent) : LymObjGetNull();
    if (c != 0) {
      if (IsDict(parent) && stack.size() > 1) {
        QSInt32 pc = 0;
        GetCount(parent, &pc);
        SetCount(doc, parent, pc + c);
      }
      stack.pop_back();
      continue;
    }
    QSInt32 n = KidCount(t);
    if (n > 0 && !top.pushed) {
      top.pushed = true;
      LymObj kids = Kids(t);
      std::vector<LymObj> add;
      for (QSInt32 i = 0; i < n; ++i) {
        LymObj kid = LymArrayGetElem(kids, i);
        if (IsDict(kid) && !seen.insert(Key(kid)).second) continue;
        if (IsDict(kid)) {
          LymDictPutValue(kid, QSAtom_Parent, t);
          if (HasKids(kid)) SetCount(doc, kid, 0);
        }
        add.push_back(kid);
      }
      for (LymObj kid : add) stack.push_back({kid, false});
      continue;
    }
    // Done with its kids, or none: an empty subtree keeps Count 0.
    if (top.pushed && IsDict(parent) && stack.size() > 1) {
      QSInt32 pc = 0;
      GetCount(parent, &pc);
      QSInt32 own = 0;
      GetCount(t, &own);
      if (own) SetCount(doc, parent, pc + own);
    }
    stack.pop_back();
  }
}

extern "C" QSInt32 PDPageTreeGetPageNum(LymObj page) {
  QSInt32 result = -1;
  PDDoc doc = ModelDocOf(page);
  // A file read through its hints knows where its pages lie.
  if (doc) {
    QSRaiseIfError(WithoutWaiting(page, [&] { result = PDHintsGetPageNum(doc, page); }));
    if (result >= 0) return result;
  }
  TreeLookups *lookups = LookupsOf(doc);
  QSErrorCode err = WithoutWaiting(page, [&] {
    if (!IsDict(page) || IsNull(LymDictGetValue(page, QSAtom_Parent))) return;
    result = 0;
    LymObj node = page;
    for (QSInt32 depth = 0;; ++depth) {
      LymObj parent = LymDictGetValue(node, QSAtom_Parent);
      if (IsNull(parent)) break;
      if (depth >= kMaxDepth || !IsDict(parent)) QSRaiseNoReturn(PDErrTreeInconsistent);
      LymObj kids = Kids(parent);
      int64_t before = 0;
      if (KidCounts *e = CountsOf(lookups, parent, kids); e && PagesBefore(e, kids, node, &before)) {
        result += static_cast<QSInt32>(before);
      } else {
        QSInt32 n = IsNull(kids) ? 0 : LymArrayGetLength(kids);
        for (QSInt32 i = 0; i < n; ++i) {
          LymObj kid = LymArrayGetElem(kids, i);
          if (LymObjEqual(kid, node)) break;
          result += NodeCount(kid);
        }
      }
      node = parent;
    }
  });
  QSRaiseIfError(err);
  return result;
}

extern "C" LymObj PDPageTreeGetPageObj(LymObj root, QSInt32 n) {
  QSInt32 total = HasKids(root) ? RepairedCount(root) : 1;
  if (n < 0 || n >= total) QSRaiseNoReturn(QSErrBadParm);
  LymObj found = LymObjGetNull();
  TreeLookups *lookups = LookupsOf(ModelDocOf(root));
  const QSUns32 generation = lookups ? lookups->generation : 0;
  // A repair on the way drops the kept counts: none are used after it.
  auto kept = [&] { return lookups && lookups->generation == generation; };
  QSErrorCode err = WithoutWaiting(root, [&] {
    LymObj node = root;
    LymObj parent = LymObjGetNull();
    QSInt32 at = -1;  // the node's index in its parent's Kids
    int64_t before = 0;
    for (QSInt32 depth = 0; HasKids(node); ++depth) {
      if (depth >= kMaxDepth) QSRaiseNoReturn(PDErrTreeInconsistent);
      LymObj kids = Kids(node);
      QSInt32 kc = IsNull(kids) ? 0 : LymArrayGetLength(kids);
      KidCounts *e = kept() ? CountsOf(lookups, node, kids) : nullptr;
      if (e && n < before + e->Total()) {
        // Counted before: the first kid whose pages reach past n.
        const auto j = static_cast<QSInt32>(std::upper_bound(e->through.begin(), e->through.end(), n - before) -
                                            e->through.begin());
        LymObj kid = LymArrayGetElem(kids, j);
        if (LymObjEqual(kid, e->kid[j])) {
          before += e->Before(j);
          parent = node;
          at = j;
          node = kid;
          continue;
        }
        // The array changed under the same length: count it anew.
        *e = KidCounts{};
        e = CountsOf(lookups, node, kids);
      }
      if (e && !e->kid.empty() &&
          !LymObjEqual(LymArrayGetElem(kids, static_cast<QSInt32>(e->kid.size()) - 1), e->kid.back())) {
        *e = KidCounts{};
        e = CountsOf(lookups, node, kids);
      }
      QSInt32 from = 0;
      if (e) {
        // Kids from one counted below 0 on are counted again each time.
        from = static_cast<QSInt32>(e->kid.size());
        before += e->Total();
      }
      bool descended = false;
      for (QSInt32 i = from; i < kc; ++i) {
        LymObj kid = LymArrayGetElem(kids, i);
        QSInt32 c = RepairedCount(kid);
        if (e && !kept()) e = nullptr;
        if (e && e->open) e->Add(kid, c);
        if (n < before + c) {
          parent = node;
          at = i;
          node = kid;
          descended = true;
          break;
        }
        before += c;
      }
      if (!descended) QSRaiseNoReturn(PDErrTreeInconsistent);
    }
    QSInt32 back = -1;
    QSErrorCode numErr = QSTry([&] { back = PDPageTreeGetPageNum(node); });
    if (numErr && QSErrorIsNoMemory(numErr)) QSRaiseNoReturn(numErr);
    if (back != n && IsDict(node) && IsDict(parent)) node = TakePageAt(parent, at, node);
    // A node found where it says it lies is not walked to again.
    if (back != n && PDPageTreeGetPageNum(node) != n) QSRaiseNoReturn(PDErrTreeInconsistent);
    if (!IsDict(node)) QSRaiseNoReturn(PDErrTreeNotDict);
    found = node;
  });
  // Bytes still on their way: the caller asks again once they arrive.
  if (err == QSErrFileNotYet || err == QSErrFileNeverComes) QSRaiseNoReturn(err);
  if (err) return LymObjGetNull();
  return found;
}

extern "C" void PDPageTreeInsertPage(LymDoc doc, LymObj root, LymObj page, QSInt32 after) {
  if (HasKids(page)) QSRaiseNoReturn(QSErrBadParm);
  TreeEdit edit(ModelDocOf(root));
  QSInt32 total = HasKids(root) ? RepairedCount(root) : 1;
  QSInt32 t = after < 0 ? 0 : (after + 1 < total ? after + 1 : total);
  LymObj node = root;
  QSInt32 r = RepairedCount(node);
  QSInt32 position = 0;
  for (QSInt32 depth = 0;; ++depth) {
    if (!HasKids(node)) QSRaiseNoReturn(PDErrTreeInconsistent);
    if (depth >= kMaxDepth) QSRaiseNoReturn(PDErrTreeInconsistent);
    LymObj kids = Kids(node);
    if (IsNull(kids)) {
      kids = LymArrayNew(doc, 0, kMaxKids);
      LymDictPutValue(node, QSAtom_Kids, kids);
    }
    QSInt32 kc = LymArrayGetLength(kids);
    if (kc >= kMaxKids) {
      // Move kids 5.. into a new sibling node.
      auto split = [&](LymObj owner, QSInt32 from, QSInt32 to) {
        LymObj n2 = CloneDict(doc, owner);
        LymObj newKids = LymArrayNew(doc, 0, kMaxKids);
        LymDictPutValue(n2, QSAtom_Kids, newKids);
        QSInt32 sum = 0;
        for (QSInt32 i = from; i < to; ++i) {
          LymObj kid = LymArrayGetElem(kids, i);
          LymArrayInsertElem(newKids, LymArrayGetLength(newKids), kid);
          if (IsDict(kid)) LymDictPutValue(kid, QSAtom_Parent, n2);
          sum += NodeCount(kid);
        }
        SetCount(doc, n2, sum);
        return n2;
      };
      LymObj parent = LymDictGetValue(node, QSAtom_Parent);
      if (IsDict(parent) && !LymObjEqual(node, root)) {
        LymObj n2 = split(node, 5, kc);
        QSInt32 moved = NodeCount(n2);
        LymObj pkids = Kids(parent);
        LymArrayInsertElem(pkids, position + 1, n2);
        LymDictPutValue(n2, QSAtom_Parent, parent);
        LymArraySetLength(kids, 5);
        SetCount(doc, node, NodeCount(node) - moved);
        if (t >= r - moved) {
          node = n2;
          position = position + 1;
        } else {
          r -= moved;
        }
      } else {
        LymObj n2 = split(node, 5, kc);
        LymObj b = split(node, 0, 5);
        LymDictPutValue(b, QSAtom_Parent, root);
        LymDictPutValue(n2, QSAtom_Parent, root);
        LymArraySetLength(kids, 0);
        LymArrayInsertElem(kids, 0, b);
        LymArrayInsertElem(kids, 1, n2);
      }
      continue;
    }
    if (kc == 0) {
      LymArrayInsertElem(kids, 0, page);
      LymDictPutValue(page, QSAtom_Parent, node);
      break;
    }
    bool placed = false;
    bool descended = false;
    for (QSInt32 i = kc - 1; i >= 0; --i) {
      LymObj kid = LymArrayGetElem(kids, i);
      QSInt32 c = RepairedCount(kid);
      r -= c;
      if (t >= r || i == 0) {
        if (HasKids(kid)) {
          r += c;
          position = i;
          node = kid;
          descended = true;
        } else {
          LymArrayInsertElem(kids, t <= r ? i : i + 1, page);
          LymDictPutValue(page, QSAtom_Parent, node);
          placed = true;
        }
        break;
      }
    }
    if (placed) break;
    if (!descended) QSRaiseNoReturn(PDErrTreeInconsistent);
  }
  LymObj a = LymDictGetValue(page, QSAtom_Parent);
  for (QSInt32 depth = 0; IsDict(a) && depth < kMaxDepth; ++depth) {
    SetCount(doc, a, NodeCount(a) + 1);
    a = LymDictGetValue(a, QSAtom_Parent);
  }
}

extern "C" void PDPageTreeRemovePage(LymObj page, QSBool destroy) {
  if (HasKids(page)) QSRaiseNoReturn(QSErrBadParm);
  TreeEdit edit(ModelDocOf(page));
  LymDoc doc = DocOf(page);
  if (destroy) {
    LymObj contents = LymDictGetValue(page, QSAtom_Contents);
    if (!IsNull(contents)) LymObjDestroyDeep(contents);
  }
  LymObj child = page;
  LymObj parent = LymDictGetValue(page, QSAtom_Parent);
  LymDictRemoveKey(page, QSAtom_Parent);
  bool removing = true;
  for (QSInt32 depth = 0; IsDict(parent); ++depth) {
    if (depth >= kMaxDepth) QSRaiseNoReturn(PDErrTreeInconsistent);
    LymObj a = parent;
    LymObj next = LymDictGetValue(a, QSAtom_Parent);
    if (removing) {
      LymObj kids = Kids(a);
      if (!IsNull(kids) && LymArrayGetLength(kids) > 0) LymArrayRemoveElem(kids, child);
      if (destroy && !LymObjEqual(child, page)) LymObjDestroyDeep(child);
    }
    QSInt32 d = RepairedCount(a);
    SetCount(doc, a, d - 1);
    removing = d == 1 && IsDict(next);
    if (removing) {
      child = a;
      LymDictRemoveKey(a, QSAtom_Parent);
    }
    parent = next;
  }
}

extern "C" void PDPageTreeBuildSkeleton(LymDoc doc, LymObj root, QSInt32 n, QSBool makeLeaves) {
  if (n <= 0) QSRaiseNoReturn(QSErrBadParm);
  TreeEdit edit(ModelDocOf(root));
  // Fills `node` with `slots` leaf slots spread over `levels` levels.
  struct Builder {
    LymDoc doc;
    QSBool makeLeaves;
    void Fill(LymObj node, QSInt32 slots, QSInt32 levels) {
      QSInt32 span = 1;
      for (QSInt32 i = 1; i < levels; ++i) span *= 10;
      QSInt32 kidsWanted = slots / span + (slots % span ? 1 : 0);
      LymDictPutValue(node, QSAtom_Type, LymNameNew(doc, 0, QSAtom_Pages));
      LymObj kids = LymArrayNew(doc, 0, kidsWanted);
      LymDictPutValue(node, QSAtom_Kids, kids);
      for (QSInt32 i = 0; i < kidsWanted; ++i) {
        QSInt32 covered = i < kidsWanted - 1 ? span : slots - span * (kidsWanted - 1);
        if (levels == 1) {
          if (makeLeaves) LymArrayInsertElem(kids, i, LymDictNew(doc, 1, 8));
          continue;
        }
        LymObj child = LymDictNew(doc, 1, 4);
        Fill(child, covered, levels - 1);
        LymArrayInsertElem(kids, i, child);
      }
    }
  } b{doc, makeLeaves};
  QSInt32 levels = 1;
  for (QSInt32 d = n; d > 10; d /= 10) ++levels;
  b.Fill(root, n, levels);
  PDPageTreeRepair(root);
}

extern "C" void PDPageTreePlacePage(LymObj root, QSInt32 n, LymObj page) {
  TreeEdit edit(ModelDocOf(root));
  LymObj node = root;
  QSInt32 before = 0;
  for (QSInt32 depth = 0; depth < kMaxDepth; ++depth) {
    LymObj kids = Kids(node);
    QSInt32 kc = IsNull(kids) ? 0 : LymArrayGetLength(kids);
    for (QSInt32 i = 0; i < kc; ++i) {
      LymObj kid = LymArrayGetElem(kids, i);
      QSInt32 c = RepairedCount(kid);
      if (n >= before + c) {
        before += c;
        continue;
      }
      if (HasKids(kid)) {
        node = kid;
        goto next;
      }
      LymArrayPutElem(kids, i, page);
      LymDictPutValue(page, QSAtom_Parent, node);
      if (!LymObjEqual(kid, page) && IsDict(kid)) LymObjDestroy(kid);
      return;
    }
    QSRaiseNoReturn(QSErrBadParm);
  next:;
  }
  QSRaiseNoReturn(PDErrTreeInconsistent);
}

extern "C" void PDDocNormalizePageRange(PDDoc doc, QSInt32 *first, QSInt32 *last, QSInt32 *count) {
  QSInt32 total = PDDocGetNumPages(doc);
  if (*first == PDAllPages) {
    *first = 0;
    *last = total - 1;
  }
  if (*last == PDLastPage) *last = total - 1;
  if (*first < 0 || *first > *last || *last >= total) QSRaiseNoReturn(QSErrBadParm);
  if (count) *count = *last - *first + 1;
}

extern "C" PDPage QSCALL PDDocCreatePage(PDDoc doc, QSInt32 after, QSFixedRect box) {
  PDDocCheckOpen(doc);
  PDDocCheckPermission(doc, PDPermEdit);
  QSInt32 before = PDDocGetNumPages(doc);
  LymDoc ldoc = doc->lymDoc;
  LymObj page = LymDictNew(ldoc, 1, 2);
  LymDictPutValue(page, QSAtom_Type, LymNameNew(ldoc, 0, QSAtom_Page));
  LymObj mb = LymArrayNew(ldoc, 0, 4);
  QSFixed sides[4] = {box.left, box.bottom, box.right, box.top};
  for (QSInt32 i = 0; i < 4; ++i) LymArrayInsertElem(mb, i, LymIntegerNew(ldoc, 0, PDFixedRound(sides[i])));
  LymDictPutValue(page, QSAtom_MediaBox, mb);
  QSNotifyPDDocBeforeInsertPages(doc, after, nullptr, 0, 0);
  QSErrorCode err = QSTry([&] {
    PDPageTreeInsertPage(ldoc, doc->pagesRoot, page, after);
    doc->pageCount = -1;
    PDDocRenumberPages(doc);
  });
  QSNotifyPDDocAfterInsertPages(doc, after, nullptr, 0, 0, err);
  QSNotifyPDDocAfterPagesChange(doc, PDPageChangeInsert, after, before + 1, err);
  if (PDDocGetNumPages(doc) > before)
    PDContent().wordFinderNotePageChange(doc, PDPageChangeInsert, after + 1, after + 1, 0);
  QSNotifyPDDocAfterThumbsChange(doc);
  QSRaiseIfError(err);
  return PDDocAcquirePage(doc, after + 1 < 0 ? 0 : after + 1);
}

extern "C" void QSCALL PDDocDeletePages(PDDoc doc, QSInt32 first, QSInt32 last, PDProgressMonitor monitor, void *data) {
  PDDocCheckOpen(doc);
  PDDocCheckPermission(doc, PDPermEdit);
  QSInt32 count = 0;
  PDDocNormalizePageRange(doc, &first, &last, &count);
  QSInt32 before = PDDocGetNumPages(doc);
  QSNotifyPDDocBeforePagesChange(doc, PDPageChangeDelete, first, last);
  QSNotifyPDDocBeforeDeletePages(doc, first, last);
  bool monitored = count > 1 && monitor;
  if (monitored) {
    PDMonitorBegin(monitor, data);
    PDMonitorSetDuration(monitor, count, data);
  }
  PDContent().docFlushDecodedStreams(doc, 0);
  doc->pageCount = -1;
  bool busy = false;
  QSErrorCode err = 0;
  for (QSInt32 round = 0; round < count && !err; ++round) {
    err = QSTry([&] {
      PDPage p = PDDocAcquirePage(doc, first);
      QSErrorCode inner = QSTry([&] {
        if (PDPageGetUseCount(p) != 1) {
          busy = true;
          return;
        }
        LymObj dict = PDPageGetLymObj(p);
        PDPageTreeRemovePage(dict, 0);
        PDPageClearDict(p);
        std::vector<QSAtom> keys;
        LymObjEnum(
            dict,
            [](LymObj key, LymObj, void *cd) -> QSBool {
              static_cast<std::vector<QSAtom> *>(cd)->push_back(LymNameGetAtom(key));
              return 1;
            },
            &keys);
        for (QSAtom key : keys) LymDictClearValue(dict, key);
        LymObjDestroy(dict);
        doc->pageCount = -1;
        PDDocRenumberPages(doc);
      });
      PDPageRelease(p);
      QSRaiseIfError(inner);
    });
    if (monitored) PDMonitorSetValue(monitor, round + 1, data);
  }
  if (monitored) PDMonitorEnd(monitor, data);
  doc->pageCount = -1;
  PDDocRenumberPages(doc);
  QSNotifyPDDocAfterDeletePages(doc, first, last, err);
  QSNotifyPDDocAfterPagesChange(doc, PDPageChangeDelete, first, before, err);
  // Pages go from first on, one at a time, until one fails or is in use:
  // the word finder hears of those that went.
  const QSInt32 gone = before - PDDocGetNumPages(doc);
  if (gone > 0) PDContent().wordFinderNotePageChange(doc, PDPageChangeDelete, first, first + gone - 1, 0);
  if (busy) QSRaiseNoReturn(PDErrPageInUse);
  QSRaiseIfError(err);
}
