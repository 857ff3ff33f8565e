// The least collector of a page's resources for PostScript output, and the
// registration that printing takes over.
#include <unordered_set>
#include <vector>

#include "pd_annot.h"
#include "pd_ps_resources.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_record.h"

// Gathers the font resources a page can reach and offers them through a table of procedures that
// another table can replace. A collector is made, given pages, enumerated and at last freed.
// Adding a page walks its Resources and then its annotations' appearances, going down into forms
// and tiling patterns. The collector's set of seen objects ties these walks together: it prevents
// duplicates and ends cycles. Only fonts are recorded, so enumerating another category yields
// nothing.
struct PSResourceRec {
  QSAtom category;
  LymObj object;
};

struct PSResourceCollectorRec {
  // LeastEnum hands out pointers to these elements, so they hold only until another page is added
  // or the collector is freed.
  std::vector<PSResourceRec> resources;
  // Objects already collected or walked: resources, Resources
  // dictionaries, forms and patterns.
  std::unordered_set<uint64_t> seen;
};

namespace {

// Forms inside forms inside patterns deeper than this are not walked.
constexpr int kMaxDepth = 32;

// What makes a stored object itself: its id, its indirect flag and its
// generation.
uint64_t Identity(LymObj obj) {
  return (uint64_t)obj.id | ((uint64_t)(obj.head & (LymObjIndirectFlag | 0xFFFF0000u)) << 32);
}

// Asking also marks the object, so a second call for it returns false. Test the type first, and
// call this only when the object is about to be handled.
bool FirstVisit(PSResourceCollector c, LymObj obj) { return c->seen.insert(Identity(obj)).second; }

LymObj DictOf(LymObj obj) {
  const LymObjType t = LymObjGetType(obj);
  if (t == LymTypeStream) return LymStreamGetDict(obj);
  return t == LymTypeDict ? obj : LymObjGetNull();
}

void WalkResources(PSResourceCollector c, LymObj resources, int depth);

struct Walk {
  PSResourceCollector c;
  int depth;
};

// A bad entry loses itself only; memory running out stops the walk.
template <class Body>
void Guarded(Body &&body) {
  QSTryIgnoreButNoMemory(std::forward<Body>(body));
}

QSBool QSCALL CollectFont(LymObj, LymObj value, void *clientData) {
  auto *w = static_cast<Walk *>(clientData);
  Guarded([&] {
    if (LymObjGetType(value) == LymTypeDict && FirstVisit(w->c, value)) w->c->resources.push_back({QSAtom_Font, value});
  });
  return 1;
}

// A form XObject or a tiling pattern: a stream whose own Resources hold
// more of the page's resources.
void WalkNested(Walk *w, LymObj stream, QSAtom key, QSInt32 want) {
  Guarded([&] {
    if (LymObjGetType(stream) != LymTypeStream) return;
    const LymObj dict = LymStreamGetDict(stream);
    const LymObj kind = LymDictGetValue(dict, key);
    // The key selects the test: an XObject must have the name Form as its Subtype, which leaves
    // images out, while a pattern must have the integer in want, 1 for tiling.
    const bool match = key == QSAtom_Subtype
                           ? LymObjGetType(kind) == LymTypeName && LymNameGetAtom(kind) == QSAtom_Form
                           : LymObjGetType(kind) == LymTypeInteger && LymIntegerGetValue(kind) == want;
    if (!match || !FirstVisit(w->c, stream)) return;
    // A stream without a Resources dictionary ends here, because WalkResources ignores anything
    // that is not a dictionary.
    WalkResources(w->c, LymDictGetValue(dict, QSAtom_Resources), w->depth + 1);
  });
}

QSBool QSCALL VisitXObject(LymObj, LymObj value, void *clientData) {
  WalkNested(static_cast<Walk *>(clientData), value, QSAtom_Subtype, 0);
  return 1;
}

QSBool QSCALL VisitPattern(LymObj, LymObj value, void *clientData) {
  WalkNested(static_cast<Walk *>(clientData), value, QSAtom_PatternType, 1);
  return 1;
}

void WalkCategory(Walk *w, LymObj resources, QSAtom category, LymObjEnumProc proc) {
  // Each category has its own guard, so a damaged XObject dictionary costs neither the fonts
  // already found nor the patterns still to come.
  Guarded([&] {
    const LymObj entries = LymDictGetValue(resources, category);
    if (LymObjGetType(entries) == LymTypeDict) LymObjEnum(entries, proc, w);
  });
}

void WalkResources(PSResourceCollector c, LymObj resources, int depth) {
  // The page's own Resources are at depth 0, so levels 0 to 32 are walked. The depth is tested
  // before the visit is marked; a dictionary refused as too deep can still be walked if a shorter
  // way leads to it.
  if (depth > kMaxDepth || LymObjGetType(resources) != LymTypeDict || !FirstVisit(c, resources)) return;
  Walk w{c, depth};
  WalkCategory(&w, resources, QSAtom_Font, CollectFont);
  WalkCategory(&w, resources, QSAtom_XObject, VisitXObject);
  WalkCategory(&w, resources, QSAtom_Pattern, VisitPattern);
}

PSResourceCollector LeastNew(PDPage page) {
  PDPageCheckValid(page);
  return new PSResourceCollectorRec;
}

void LeastAddPage(PSResourceCollector c, PDPage page) {
  if (!c) QSRaiseNoReturn(QSErrBadParm);
  WalkResources(c, PDPageGetResources(page), 0);
  QSInt32 count = 0;
  // If the count raises it stays 0, and the page keeps the fonts found in its own Resources.
  Guarded([&] { count = PDPageGetNumAnnots(page); });
  for (QSInt32 i = 0; i < count; ++i) {
    Guarded([&] {
      LymObj appearance;
      const PDAnnot annot = PDPageGetAnnot(page, i);
      if (LymObjGetType(annot) != LymTypeDict || !PDAnnotGetAppearance(annot, &appearance)) return;
      if (!FirstVisit(c, appearance)) return;
      // An appearance starts at depth 1, like a form placed directly on the page. One shared by
      // several annotations is walked once.
      WalkResources(c, LymDictGetValue(DictOf(appearance), QSAtom_Resources), 1);
    });
  }
}

void LeastEnum(PSResourceCollector c, QSAtom category, PSResourceEnumProc proc, void *clientData) {
  if (!c || !proc) return;
  for (PSResourceRec &r : c->resources)
    if (r.category == category) proc(&r, clientData);
}

LymObj LeastGetObject(PSResource resource) { return resource ? resource->object : LymObjGetNull(); }

void LeastFree(PSResourceCollector c) { delete c; }

const PDContentPSProcs kLeast = {
    sizeof(PDContentPSProcs), LeastNew, LeastAddPage, LeastEnum, LeastGetObject, LeastFree,
};

QSProcRegistration<PDContentPSProcs> gProcs(kLeast);

}  // namespace

// The registration starts with kLeast, so PDGetContentPSProcs has a table to give even before
// anything is registered.
extern "C" const PDContentPSProcs *PDSetContentPSProcs(const PDContentPSProcs *procs) { return gProcs.Register(procs); }
extern "C" const PDContentPSProcs *PDGetContentPSProcs(void) { return &gProcs.InForce(); }
