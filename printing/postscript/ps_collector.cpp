// The graph of the resources the printed pages use: collecting, linking,
// sizes and the walks over it.
#include <algorithm>
#include <utility>
#include <vector>

#include "lym_write.h"
#include "pd_annot.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"

namespace psw {

LymObj DictOf(LymObj obj) {
  const LymObjType t = LymObjGetType(obj);
  if (t == LymTypeStream) return LymStreamGetDict(obj);
  return t == LymTypeDict ? obj : LymObjGetNull();
}

LymObj Get(LymObj dictOrStream, QSAtom key) {
  const LymObj d = DictOf(dictOrStream);
  return LymObjGetType(d) == LymTypeDict ? LymDictGetValue(d, key) : LymObjGetNull();
}

bool IsName(LymObj obj, QSAtom atom) { return LymObjGetType(obj) == LymTypeName && LymNameGetAtom(obj) == atom; }

QSAtom NameOf(LymObj obj) { return LymObjGetType(obj) == LymTypeName ? LymNameGetAtom(obj) : QSAtomNull; }

std::string RefName(LymObj obj, bool slash) {
  char name[24] = "";
  LymObjMakeRefName(obj, name, sizeof name, slash);
  return name;
}

QSAtom XObjectSubtype(LymObj xobject) {
  const QSAtom s2 = NameOf(Get(xobject, QSAtom_Subtype2));
  return s2 != QSAtomNull ? s2 : NameOf(Get(xobject, QSAtom_Subtype));
}

QSAtom Atom(const char *text) { return QSAtomFromString(text); }

}  // namespace psw

using namespace psw;

namespace {

// One counter for all collectors: raised at the start of each walk.
QSUns32 gPass = 0;
// The counter of the computations of totals.
QSUns32 gTotals = 0;

constexpr int kMaxDepth = 64;

PSResourceEntry *Find(PSResCollector c, LymObj obj) {
  auto range = c->table.equal_range(LymObjHashKey(obj));
  for (auto it = range.first; it != range.second; ++it)
    if (LymObjEqual(it->second->object, obj)) return it->second;
  return nullptr;
}

PSResourceEntry *MakeEntry(PSResCollector c, LymObj obj, QSAtom kind, const PSResourceEntry *holder) {
  auto e = std::make_unique<PSResourceEntry>();
  e->object = obj;
  e->kind = kind;
  e->firstPage = holder->firstPage;
  e->name = QSAtomGetString(kind);
  if (LymObjIsIndirect(obj)) LymObjMakeRefName(obj, e->refName, sizeof e->refName, 1);
  PSResourceEntry *raw = e.get();
  c->entries.push_back(std::move(e));
  c->table.emplace(LymObjHashKey(obj), raw);
  return raw;
}

// A holder's search stops after this many steps; past it a resource met
// again that the search has not met is linked under the holder once more.
// That is harmless: every walk visits an entry once, and only the holder's
// total counts the resource twice. It keeps the collector linear in the
// resources however they share one another.
constexpr size_t kMostReachSteps = 1024;

// The frame of a holder being collected: made when its collection starts,
// dropped when it ends (also on error).
class ReachScope {
 public:
  ReachScope(PSResCollector c, PSResourceEntry *holder) : c_(c) {
    c_->reaching.emplace_back();
    c_->reaching.back().holder = holder;
  }
  ~ReachScope() { c_->reaching.pop_back(); }
  ReachScope(const ReachScope &) = delete;
  ReachScope &operator=(const ReachScope &) = delete;

 private:
  PSResCollector c_;
};

PSReachFrame *FrameOf(PSResCollector c, const PSResourceEntry *holder) {
  for (auto it = c->reaching.rbegin(); it != c->reaching.rend(); ++it)
    if (it->holder == holder) return &*it;
  return nullptr;
}

// Follows the children the frame has not yet covered, from a stack of its
// own, each entry once for this holder.
void Cover(PSReachFrame &f) {
  std::vector<const PSResourceEntry *> pending;
  while (!f.full && f.covered < f.holder->children.size()) {
    pending.push_back(f.holder->children[f.covered++]);
    while (!pending.empty()) {
      const PSResourceEntry *e = pending.back();
      pending.pop_back();
      bool &followed = f.met[e];
      if (followed) continue;
      if (++f.steps > kMostReachSteps) {
        f.full = true;
        return;
      }
      followed = true;
      pending.insert(pending.end(), e->children.begin(), e->children.end());
    }
  }
}

// Links child under parent unless parent already reaches it (is it one of
// parent's children or reachable from one of them?). An entry made for
// this link is reached from nothing but what it holds itself.
void Link(PSResCollector c, PSResourceEntry *parent, PSResourceEntry *child, bool made) {
  PSReachFrame *f = FrameOf(c, parent);
  if (!made) {
    if (f) {
      Cover(*f);
      if (f->met.count(child)) return;
    } else if (std::find(parent->children.begin(), parent->children.end(), child) != parent->children.end()) {
      return;
    }
  }
  parent->children.push_back(child);
  if (f) f->met.try_emplace(child, false);
}

struct Collecting {
  PSResCollector c;
  int depth;
};

void CollectCategories(PSResCollector c, LymObj resources, PSResourceEntry *holder, int depth);
void CollectColourSpaceChain(PSResCollector c, LymObj space, PSResourceEntry *holder, int depth);

// Finds or makes an entry of the kind for obj under holder; new entries
// get their dependencies through follow.
template <class Follow>
PSResourceEntry *Collect(PSResCollector c, LymObj obj, QSAtom kind, PSResourceEntry *holder, Follow &&follow) {
  PSResourceEntry *e = Find(c, obj);
  const bool made = !e;
  if (made) {
    e = MakeEntry(c, obj, kind, holder);
    ReachScope scope(c, e);
    follow(e);
  }
  Link(c, holder, e, made);
  return e;
}

void NoFollow(PSResourceEntry *) {}

// A followed space: an entry when indirect, else its needs go under holder.
void FollowSpace(PSResCollector c, LymObj space, PSResourceEntry *holder, int depth) {
  if (depth > kMaxDepth) return;
  if (LymObjIsIndirect(space) && LymObjGetType(space) == LymTypeArray)
    Collect(c, space, QSAtom_ColorSpace, holder,
            [&](PSResourceEntry *e) { CollectColourSpaceChain(c, space, e, depth + 1); });
  else
    CollectColourSpaceChain(c, space, holder, depth + 1);
}

void CollectColourSpaceChain(PSResCollector c, LymObj space, PSResourceEntry *holder, int depth) {
  if (LymObjGetType(space) != LymTypeArray || LymArrayGetLength(space) < 1 || depth > kMaxDepth) return;
  const QSAtom family = NameOf(LymArrayGetElem(space, 0));
  const QSInt32 n = LymArrayGetLength(space);
  if ((family == QSAtom_Indexed || (family == QSAtom_Pattern && n > 1)) && n > 1) {
    FollowSpace(c, LymArrayGetElem(space, 1), holder, depth);
  } else if (family == QSAtom_Separation && n > 3) {
    FollowSpace(c, LymArrayGetElem(space, 2), holder, depth);
    const LymObj tint = LymArrayGetElem(space, 3);
    if (LymObjGetType(tint) != LymTypeName) Collect(c, tint, QSAtom_TintTransform, holder, NoFollow);
  }
}

void CollectHalftone(PSResCollector c, LymObj ht, PSResourceEntry *holder, int depth) {
  if (LymObjGetType(ht) == LymTypeNull || depth > kMaxDepth) return;
  Collect(c, ht, QSAtom_HT, holder, [&](PSResourceEntry *e) {
    if (LymObjGetType(ht) == LymTypeName) return;
    const LymObj type = Get(ht, QSAtom_HalftoneType);
    const QSInt32 t = LymObjGetType(type) == LymTypeInteger ? LymIntegerGetValue(type) : 0;
    auto function = [&](QSAtom key, QSAtom kind) {
      const LymObj f = Get(ht, key);
      if (LymObjGetType(f) != LymTypeNull && LymObjGetType(f) != LymTypeName) Collect(c, f, kind, e, NoFollow);
    };
    if (t == 1) function(QSAtom_SpotFunction, QSAtom_SpotFunction);
    if (t == 1 || t == 6 || t == 10) function(QSAtom_TransferFunction, QSAtom_TransferFunction);
    if (t == 5) {
      struct Members {
        PSResCollector c;
        PSResourceEntry *e;
        int depth;
      } m{c, e, depth};
      LymObjEnum(
          DictOf(ht),
          [](LymObj, LymObj value, void *data) -> QSBool {
            auto *m = static_cast<Members *>(data);
            const LymObjType vt = LymObjGetType(value);
            if (vt == LymTypeDict || vt == LymTypeStream) CollectHalftone(m->c, value, m->e, m->depth + 1);
            return 1;
          },
          &m);
    }
  });
}

void CollectExtGState(PSResCollector c, LymObj gs, PSResourceEntry *e, int depth) {
  CollectHalftone(c, Get(gs, QSAtom_HT), e, depth + 1);
  auto function = [&](LymObj f, QSAtom kind) {
    const LymObjType t = LymObjGetType(f);
    if (t != LymTypeNull && t != LymTypeName) Collect(c, f, kind, e, NoFollow);
  };
  function(Get(gs, QSAtom_BG), QSAtom_TransferFunction);
  function(Get(gs, QSAtom_UCR), QSAtom_UCR);
  const LymObj tr = Get(gs, QSAtom_TR);
  if (LymObjGetType(tr) == LymTypeArray) {
    for (QSInt32 i = 0, n = LymArrayGetLength(tr); i < n && i < 4; ++i)
      function(LymArrayGetElem(tr, i), QSAtom_TransferFunction);
  } else {
    function(tr, QSAtom_TransferFunction);
  }
}

void CollectXObject(PSResCollector c, LymObj x, PSResourceEntry *e, int depth) {
  const QSAtom subtype = NameOf(Get(x, QSAtom_Subtype));
  if (subtype == QSAtom_Image) {
    const LymObj cs = Get(x, QSAtom_ColorSpace);
    if (LymObjGetType(cs) == LymTypeArray) FollowSpace(c, cs, e, depth);
    auto number = [&](QSAtom key) -> uint64_t {
      const LymObj v = Get(x, key);
      return LymObjGetType(v) == LymTypeInteger && LymIntegerGetValue(v) > 0 ? (uint64_t)LymIntegerGetValue(v) : 0;
    };
    // 64-bit: a large image must not wrap to a small size.
    const uint64_t bits = number(QSAtom_Width) * number(QSAtom_Height) * number(QSAtom_BitsPerComponent);
    e->ownSize = bits / 8;
  } else if (subtype == QSAtom_Form) {
    LymObj res = Get(x, QSAtom_Resources);
    CollectCategories(c, res, e, depth + 1);
  }
}

void CollectEntry(PSResCollector c, QSAtom category, LymObj value, PSResourceEntry *holder, int depth);

// A shading is written in place at each use; its colour space is a
// resource of its holder.
void CollectShadingSpace(PSResCollector c, LymObj shading, PSResourceEntry *holder, int depth) {
  const LymObjType t = LymObjGetType(shading);
  if ((t != LymTypeDict && t != LymTypeStream) || depth > kMaxDepth) return;
  const LymObj space = Get(shading, QSAtom_ColorSpace);
  if (LymObjGetType(space) != LymTypeNull) CollectEntry(c, QSAtom_ColorSpace, space, holder, depth);
}

void CollectEntry(PSResCollector c, QSAtom category, LymObj value, PSResourceEntry *holder, int depth) {
  if (category == QSAtom_ColorSpace) {
    Collect(c, value, QSAtom_ColorSpace, holder,
            [&](PSResourceEntry *e) { CollectColourSpaceChain(c, value, e, depth + 1); });
  } else if (category == QSAtom_Font || category == QSAtom_Pattern) {
    // A font that is no dictionary (a missing object) cannot be used: its
    // text is not shown.
    const LymObjType t = LymObjGetType(value);
    if (t != LymTypeDict && (category == QSAtom_Font || t != LymTypeStream)) return;
    Collect(c, value, category, holder, [&](PSResourceEntry *e) {
      CollectCategories(c, Get(value, QSAtom_Resources), e, depth + 1);
      if (category == QSAtom_Pattern) CollectShadingSpace(c, Get(value, psw::Atom("Shading")), e, depth + 1);
    });
  } else if (category == psw::Atom("Shading")) {
    CollectShadingSpace(c, value, holder, depth);
  } else if (category == QSAtom_XObject) {
    Collect(c, value, QSAtom_XObject, holder, [&](PSResourceEntry *e) { CollectXObject(c, value, e, depth + 1); });
  } else if (category == QSAtom_ExtGState) {
    Collect(c, value, QSAtom_ExtGState, holder, [&](PSResourceEntry *e) { CollectExtGState(c, value, e, depth); });
  } else if (category == QSAtom_ProcSet) {
    if (LymObjGetType(value) == LymTypeName) Collect(c, value, QSAtom_ProcSet, holder, NoFollow);
  }
}

void CollectCategories(PSResCollector c, LymObj resources, PSResourceEntry *holder, int depth) {
  if (LymObjGetType(resources) != LymTypeDict || depth > kMaxDepth) return;
  const QSAtom categories[] = {QSAtom_ColorSpace, QSAtom_Font,    QSAtom_XObject,      QSAtom_ProcSet,
                               QSAtom_ExtGState,  QSAtom_Pattern, psw::Atom("Shading")};
  for (QSAtom category : categories) {
    const LymObj entries = LymDictGetValue(resources, category);
    if (category == QSAtom_ProcSet) {
      if (LymObjGetType(entries) != LymTypeArray) continue;
      for (QSInt32 i = 0, n = LymArrayGetLength(entries); i < n; ++i)
        CollectEntry(c, category, LymArrayGetElem(entries, i), holder, depth);
      continue;
    }
    if (LymObjGetType(entries) != LymTypeDict) continue;
    // The values are taken first: collecting one reads other objects, which
    // may page this dictionary out, and reading a long one back at every
    // value would cost its length each time.
    std::vector<LymObj> values;
    LymObjEnum(
        entries,
        [](LymObj, LymObj value, void *data) -> QSBool {
          static_cast<std::vector<LymObj> *>(data)->push_back(value);
          return 1;
        },
        &values);
    for (const LymObj &value : values) CollectEntry(c, category, value, holder, depth);
  }
}

PSResourceEntry *PageEntry(PSResCollector c, PDPage page) {
  const LymObj dict = PDPageGetLymObj(page);
  PSResourceEntry *e = Find(c, dict);
  // A page entry is the root's child from the moment it is made.
  if (!e) {
    PSResourceEntry holder;
    holder.firstPage = PDPageGetNumber(page);
    e = MakeEntry(c, dict, QSAtom_Page, &holder);
    Link(c, &c->root, e, true);
  }
  return e;
}

// Depth first from the page entry, each entry once in the walk: an entry
// keeps its flag only while it and every entry above it on the way belong
// to this page alone.
void SetPageFlags(PSResourceEntry *top, QSInt32 page) {
  std::vector<std::pair<PSResourceEntry *, bool>> pending{{top, false}};
  while (!pending.empty()) {
    const auto [e, parentShared] = pending.back();
    pending.pop_back();
    if (e->passMark == gPass) continue;
    e->passMark = gPass;
    if (parentShared || e->firstPage != page) e->singlePage = 0;
    // The list's first (the last linked) is taken first.
    for (PSResourceEntry *child : e->children) pending.emplace_back(child, e->singlePage == 0);
  }
}

// Collects one page; the page entry's own walk or the annotations' walk.
void CollectPage(PSResCollector c, PDPage page, bool annots) {
  c->page = page;
  QSErrorCode err = QSTry([&] {
    PSResourceEntry *pe = PageEntry(c, page);
    ReachScope scope(c, pe);
    if (!annots) {
      CollectCategories(c, PDPageGetResources(page), pe, 0);
    } else {
      for (QSInt32 i = 0, n = PDPageGetNumAnnots(page); i < n; ++i) {
        LymObj appearance;
        const PDAnnot annot = PDPageGetAnnot(page, i);
        if (LymObjGetType(annot) != LymTypeDict || !PDAnnotGetAppearance(annot, &appearance)) continue;
        CollectCategories(c, Get(appearance, QSAtom_Resources), pe, 1);
      }
    }
    ++gPass;
    SetPageFlags(pe, PDPageGetNumber(page));
  });
  // A content the survey cannot read leaves every Type 3 code written.
  if (!err) {
    const QSErrorCode survey = QSTry([&] { psw::SurveyPageUsage(c, page, annots); });
    if (QSErrorIsNoMemory(survey)) QSRaiseNoReturn(survey);
    if (survey) c->usageKnown = false;
  }
  c->page = nullptr;
  QSRaiseIfError(err);
}

// The entry's total: its own size and its children's totals, each entry
// computed once in the computation `mark` (a resource reached by two paths
// counts in both). A resource that reaches itself adds nothing the second
// time round. The computation keeps its own stack.
uint64_t Total(PSResourceEntry *top, QSUns32 mark) {
  struct Frame {
    PSResourceEntry *e;
    size_t next;
    uint64_t sum;
  };
  std::vector<Frame> stack;
  uint64_t known = 0;
  // False with `known` set when the entry needs no frame.
  auto enter = [&](PSResourceEntry *e) {
    if (e->totalMark == mark) return known = e->totalSize, false;
    if (e->onPath) return known = 0, false;
    stack.push_back({e, 0, e->ownSize});
    e->onPath = true;
    return true;
  };
  try {
    if (!enter(top)) return known;
    for (;;) {
      Frame &f = stack.back();
      if (f.next < f.e->children.size()) {
        PSResourceEntry *child = f.e->children[f.next++];
        if (!enter(child)) f.sum = SatAdd(f.sum, known);
        continue;
      }
      const Frame done = f;
      stack.pop_back();
      done.e->onPath = false;
      done.e->totalSize = done.sum;
      done.e->totalMark = mark;
      if (stack.empty()) return done.sum;
      stack.back().sum = SatAdd(stack.back().sum, done.sum);
    }
  } catch (...) {
    for (Frame &f : stack) f.e->onPath = false;
    throw;
  }
}

void ComputeAll(PSResCollector c) {
  const QSUns32 mark = ++gTotals;
  for (auto &e : c->entries) Total(e.get(), mark);
}

}  // namespace

extern "C" PSResCollector PSCollectorNew(PDPage page) {
  auto c = std::make_unique<PSResCollectorRec>();
  c->root.kind = 5;
  c->root.name = "Root";
  c->root.firstPage = PDPageGetNumber(page);
  CollectPage(c.get(), page, false);
  return c.release();
}

extern "C" PSResCollector PSCollectorAddPage(PSResCollector c, PDPage page) {
  if (!c) QSRaiseNoReturn(QSErrBadParm);
  CollectPage(c, page, false);
  return c;
}

extern "C" PSResCollector PSCollectorAddAnnots(PSResCollector c, PDPage page) {
  if (!c) QSRaiseNoReturn(QSErrBadParm);
  CollectPage(c, page, true);
  return c;
}

extern "C" void PSCollectorDestroy(PSResCollector c) { delete c; }

extern "C" QSBool PSCollectorEnum(PSResCollector c, QSAtom kind, PSEntryProc proc, void *data) {
  if (!c) return 1;
  ComputeAll(c);
  for (size_t i = 0; i < c->entries.size(); ++i) {
    PSResourceEntry *e = c->entries[i].get();
    if ((kind == QSAtomNull || e->kind == kind) && !proc(e, data)) return 0;
  }
  return 1;
}

extern "C" QSBool PSCollectorWalkEntry(PSResourceEntry *e, PSEntryProc proc, void *data) {
  if (e->passMark == gPass) return 1;
  e->passMark = gPass;
  // Each entry is offered after its children, from a stack of our own.
  std::vector<std::pair<PSResourceEntry *, size_t>> stack{{e, 0}};
  while (!stack.empty()) {
    auto &[entry, next] = stack.back();
    if (next < entry->children.size()) {
      PSResourceEntry *child = entry->children[entry->children.size() - 1 - next++];
      if (child->passMark != gPass) {
        child->passMark = gPass;
        stack.emplace_back(child, 0);
      }
      continue;
    }
    PSResourceEntry *done = entry;
    stack.pop_back();
    if (!proc(done, data)) return 0;
  }
  return 1;
}

extern "C" QSBool PSCollectorWalkDocument(PSResCollector c, PSEntryProc proc, void *data) {
  if (!c) return 1;
  ComputeAll(c);
  ++gPass;
  for (auto p = c->root.children.rbegin(); p != c->root.children.rend(); ++p) {
    PSResourceEntry *page = *p;
    if (page->passMark == gPass) continue;
    page->passMark = gPass;
    for (auto child = page->children.rbegin(); child != page->children.rend(); ++child)
      if (!PSCollectorWalkEntry(*child, proc, data)) return 0;
    if (!proc(page, data)) return 0;
  }
  return 1;
}

extern "C" QSBool PSCollectorWalkPage(PSResCollector c, QSInt32 pageNumber, PSEntryProc proc, void *data) {
  if (!c) return 1;
  ++gPass;
  for (auto p = c->root.children.rbegin(); p != c->root.children.rend(); ++p)
    if ((*p)->firstPage == pageNumber) return PSCollectorWalkEntry(*p, proc, data);
  return 1;
}

extern "C" PSResourceEntry *PSCollectorFindEntry(PSResCollector c, LymObj object) {
  return c ? Find(c, object) : nullptr;
}
extern "C" LymObj PSEntryGetObject(const PSResourceEntry *e) { return e ? e->object : LymObjGetNull(); }
extern "C" QSInt32 PSEntryGetKind(const PSResourceEntry *e) { return e ? e->kind : -1; }
extern "C" uint64_t PSEntryGetTotalSize(const PSResourceEntry *e) { return e ? e->totalSize : 0; }
extern "C" QSInt32 PSEntryGetFirstPage(const PSResourceEntry *e) { return e ? e->firstPage : 0; }
extern "C" QSInt16 PSEntryGetSinglePage(const PSResourceEntry *e) { return e ? e->singlePage : 0; }
extern "C" uint64_t PSEntryComputeTotal(PSResourceEntry *e) { return e ? Total(e, ++gTotals) : 0; }
