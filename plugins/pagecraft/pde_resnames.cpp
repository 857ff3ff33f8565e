// Resource names of a content and its Resources dictionary.
#include "pde_resnames.h"

#include <cstdio>
#include <cstring>

#include "pc_host.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pde_clip.h"
#include "pde_colorspace.h"
#include "pde_content.h"
#include "pde_copy.h"
#include "pde_element.h"
#include "pde_gstate.h"
#include "pde_kit.h"
#include "pde_marked.h"
#include "pde_opaque.h"
#include "pde_rescache.h"
#include "pde_text.h"

namespace {

constexpr QSInt32 kNameBuckets = 37;
// Must stay equal to the -1 that PDEResCacheMakeName returns when it gives up, as NameEntry tests
// for both with this one constant.
constexpr QSInt32 kUnnamed = -1;
// Lets the first CalRGB and the first CalGray space without a usable cached name become DefaultRGB
// and DefaultGray.
constexpr QSUns32 kNameDefaultSpaces = 0x40;

QSAtom Atom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }
const char *Text(QSAtom atom) { return PC_CORE(AtomGetString, QSCoreAtomGetStringProc)(atom); }

LymObj Null() { return PC_LYM(LymObjGetNull)(); }
LymObjType TypeOf(LymObj o) { return PC_LYM(LymObjGetType)(o); }
bool IsNull(LymObj o) { return TypeOf(o) == LymTypeNull; }
LymObj Get(LymObj dict, const char *key) { return PC_LYM(LymDictGetValue)(dict, Atom(key)); }

// State of one PDEContentBuildResources call. The first pass uses only names the cache already
// knows and sets unnamed when an object is left over; second marks the pass that may make new
// names. defaultRGB and defaultGray remember which space took each default name, so that each is
// given once.
struct Naming {
  PDEContent content;
  QSUns32 flags;
  PDEColorSpace defaultRGB;
  PDEColorSpace defaultGray;
  LymDoc doc;
  LymObj resources;
  QSAtom readCategory;
  bool unnamed;
  bool second;
};

PDEContentRec *Rec(PDEContent content) { return reinterpret_cast<PDEContentRec *>(content); }
// A content's names while it is written: the table, its objects in the
// order they were met (names are made in that order, so that the same
// content always gets the same names), and the default ExtGState made for
// it (its one reference).
struct NameSet {
  // Maps each object to its name atom held as a QSInt32, or to kUnnamed until a pass has named it.
  PDEHashTable table;
  PDEPtrList order;
  PDEExtGState made;
  PDEArray reserved;  // PDEOpaqueResource: names kept for opaque elements
};

// Null until names have been built and again after they are freed, so the exported lookups test
// resNames first.
NameSet *Set(PDEContent content) { return static_cast<NameSet *>(Rec(content)->resNames); }
PDEHashTable Table(PDEContent content) { return Set(content)->table; }

PDEContent CheckContent(PDEContent content) {
  if (PDEObjectValidate(content) != kPDEContent) PDERaise(PDEErrBadParm);
  return content;
}

// Categories and prefixes as names; looked up once per call, cheap enough.
QSAtom SubtypeOf(LymObj v) {
  if (TypeOf(v) != LymTypeDict && TypeOf(v) != LymTypeStream) return QSAtomNull;
  LymObj dict = TypeOf(v) == LymTypeStream ? PC_LYM(LymStreamGetDict)(v) : v;
  LymObj s = Get(dict, "Subtype");
  return TypeOf(s) == LymTypeName ? PC_LYM(LymNameGetAtom)(s) : QSAtomNull;
}

bool SameLym(LymObj a, LymObj b) { return PC_LYM(LymObjEqual)(a, b) != 0; }

// No other entry of the table holds `name` for a different value.
struct FreeProbe {
  QSAtom name;
  LymObj value;
  bool taken;
};
// An equal value under the same name is no clash, since two objects may stand for one document
// value. Categories are not compared, so a name used by a font is also refused to an image.
// Returning false ends the walk at the first clash.
QSBool NameTakenProc(void *cd, void *key, void *value) {
  FreeProbe *p = static_cast<FreeProbe *>(cd);
  QSInt32 n;
  std::memcpy(&n, value, sizeof n);
  if (n != static_cast<QSInt32>(p->name)) return true;
  PDEObject o;
  std::memcpy(&o, key, sizeof o);
  LymObj v = PDEObjectGetLymObj(o);
  if (!SameLym(v, p->value)) {
    p->taken = true;
    return false;
  }
  return true;
}
// Reserved names are checked apart from the table, because opaque elements refer to them in text
// that will not be rewritten.
bool NameFree(PDEContent content, QSAtom name, LymObj value) {
  if (PDEArray reserved = Set(content)->reserved) {
    for (QSInt32 i = 0, n = PDEArrayCount(reserved); i < n; ++i) {
      const PDEOpaqueResource *r = static_cast<const PDEOpaqueResource *>(PDEArrayGet(reserved, i));
      if (r->name == name && !SameLym(r->value, value)) return false;
    }
  }
  FreeProbe p = {name, value, false};
  PDEHashEnum(Table(content), NameTakenProc, &p);
  return !p.taken;
}

// Reusing a name from the cache lets an object keep one name across several contents. A cached
// name is passed over when this content already uses it for something else.
QSInt32 FirstFreeCachedName(Naming *n, LymObj v) {
  QSInt32 count = 0;
  QSAtom *names = PDEResCacheNamesOf(n->doc, v, &count);
  QSInt32 found = kUnnamed;
  for (QSInt32 i = 0; names && i < count && found == kUnnamed; ++i) {
    if (NameFree(n->content, names[i], v)) found = names[i];
  }
  PDEMemFree(names);
  return found;
}

bool IsCalFamily(PDEObject o, const char *family) {
  if (PDEObjectGetType(o) != kPDEColorSpace) return false;
  return std::strcmp(Text(PDEColorSpaceGetName(o)), family) == 0;
}

void NameEntry(Naming *n, PDEObject o, QSInt32 *slot) {
  LymObj v = PDEObjectGetLymObj(o);
  // Nothing to put into Resources here; a colour space that is just a name, such as DeviceRGB, is
  // one case. The slot stays kUnnamed, and PDEResourceGetName reports that.
  if (IsNull(v) || TypeOf(v) == LymTypeName) return;
  const QSAtom category = PDEResourceCategory(o);
  const PDEType kind = PDEObjectGetType(o);
  const QSAtom subtype = (kind == kPDEFont || category == Atom("XObject")) ? SubtypeOf(v) : QSAtomNull;
  if (!n->second) {
    // An object of another document cannot have names in this document's cache, so it waits for
    // the second pass without a search.
    QSInt32 name = PC_LYM(LymObjGetDoc)(v) == n->doc ? FirstFreeCachedName(n, v) : kUnnamed;
    if (name == kUnnamed) {
      n->unnamed = true;
      return;
    }
    *slot = name;
    PDEResourcesPut(n->resources, category, static_cast<QSAtom>(name), v);
    return;
  }
  // From here on the value must belong to the target document, since it goes into that document's
  // Resources and cache.
  if (PC_LYM(LymObjGetDoc)(v) != n->doc) v = PDEObjectGetLymObjInDoc(o, n->doc);
  // Asked again because ReadPageNames has filled the cache since the first pass.
  QSInt32 name = FirstFreeCachedName(n, v);
  bool registered = true;
  // These names depend on their role in this content, so they are not registered for the object. A
  // second CalRGB space falls through and gets an ordinary name with the prefix CS.
  if (name == kUnnamed && (n->flags & kNameDefaultSpaces)) {
    if (!n->defaultRGB && IsCalFamily(o, "CalRGB")) {
      n->defaultRGB = o;
      name = Atom("DefaultRGB");
      registered = false;
    } else if (!n->defaultGray && IsCalFamily(o, "CalGray")) {
      n->defaultGray = o;
      name = Atom("DefaultGray");
      registered = false;
    }
  }
  if (name == kUnnamed) name = PDEResCacheMakeName(n->doc, v, category, subtype);
  // A resource without a name would be written as a bare "/".
  if (name == kUnnamed) PDERaise(PDEErrLimit);
  *slot = name;
  PDEResourcesPut(n->resources, category, static_cast<QSAtom>(name), v);
  // Registering keeps PDEResCacheMakeName from offering the name again in this category, and lets
  // later contents of the document reuse it.
  if (registered) PDEResCacheAddName(category, static_cast<QSAtom>(name), v);
}

// Walks the order list, not the hash table, to keep naming repeatable. Entries named by an earlier
// pass are skipped, so the second pass deals only with what is left.
void NamePass(Naming *n, NameSet *set) {
  const QSInt32 count = PDEPtrListCount(set->order);
  for (QSInt32 i = 0; i < count; ++i) {
    PDEObject o = static_cast<PDEObject>(PDEPtrListGet(set->order, i));
    // Points into the table and is written through after NameEntry returns. This holds because
    // NameEntry only reads the table; adding entries there could move the slot.
    void *value = PDEHashFind(set->table, &o);
    QSInt32 slot;
    std::memcpy(&slot, value, sizeof slot);
    if (slot != kUnnamed) continue;
    NameEntry(n, o, &slot);
    std::memcpy(value, &slot, sizeof slot);
  }
}

// Enters each object once, at the place where it was first met, so an object used by many elements
// gets one slot.
QSBool QSCALL CollectProc(PDEObject resource, PDEObject, void *cd) {
  NameSet *set = static_cast<NameSet *>(cd);
  if (!PDEHashFind(set->table, &resource)) {
    PDEPtrListInsert(set->order, PDEPtrListCount(set->order), resource);
    const QSInt32 unnamed = kUnnamed;
    // List and table must hold the same objects: NamePass looks up each list entry and uses the
    // result without a test. If the table cannot take the object, it leaves the list again.
    PDEDuring([&] { PDEHashAdd(set->table, &resource, &unnamed); },
              [&] { PDEPtrListRemove(set->order, PDEPtrListCount(set->order) - 1); });
  }
  return true;
}

// A form reports only itself; the state and the clip it is drawn under
// are written before it and need their names too (a clip made of text
// names its fonts). An XObject element (a PostScript one, say) reports
// nothing as a resource, yet its Do needs its name.
void CollectFormStates(PDEContent content, NameSet *set) {
  const QSInt32 count = PDEPtrListCount(Rec(content)->elems);
  for (QSInt32 i = 0; i < count; ++i) {
    PDEElement e = static_cast<PDEElement>(PDEPtrListGet(Rec(content)->elems, i));
    const PDEType kind = PDEObjectGetType(e);
    if (kind == kPDEXObject || kind == kPDEForm) {
      const PDEElementRec *r = reinterpret_cast<PDEElementRec *>(e);
      if (kind == kPDEXObject) CollectProc(e, e, set);
      if (kind == kPDEForm && r->gstate) PDEGStateEnumResources(r->gstate, e, CollectProc, set);
      if (r->clip) PDEClipEnumResources(r->clip, CollectProc, set);
    } else if (kind == kPDEContainer) {
      // Forms inside a container are reached through its own content, at any depth of nesting.
      if (PDEContent inner = PDEContainerGetContent(e)) CollectFormStates(inner, set);
    }
  }
}

// Graphics-state holders with and without an ExtGState.
struct Holders {
  QSInt32 all;
  QSInt32 withExt;
};
// Text counts once for each run, since runs carry their own states; paths, images and forms count
// once each. Containers add what is inside them and are not counted themselves.
void CountHolders(PDEContent content, Holders *h) {
  const QSInt32 count = PDEPtrListCount(Rec(content)->elems);
  for (QSInt32 i = 0; i < count; ++i) {
    PDEElement e = static_cast<PDEElement>(PDEPtrListGet(Rec(content)->elems, i));
    switch (PDEObjectGetType(e)) {
      case kPDEText: {
        const QSInt32 runs = PDETextGetNumRuns(e);
        // A run without a state holds none: it has no ExtGState.
        for (QSInt32 r = 0; r < runs; ++r) {
          ++h->all;
          if (PDETextGetExtGState(e, kPDETextRun, r)) ++h->withExt;
        }
        break;
      }
      case kPDEPath:
      case kPDEImage:
      case kPDEForm: {
        const PDEGraphicState *gs = reinterpret_cast<PDEElementRec *>(e)->gstate;
        ++h->all;
        if (gs && gs->extGState) ++h->withExt;
        break;
      }
      case kPDEContainer: {
        PDEContent inner = PDEContainerGetContent(e);
        if (inner) CountHolders(inner, h);
        break;
      }
      default: break;
    }
  }
}

struct FindDoc {
  LymDoc target;
  PDDoc found;
};
// False ends the enumeration at the match. If no open PDDoc wraps the LymDoc, found stays null and
// ReadPageNames raises.
QSBool QSCALL FindDocProc(PDDoc doc, void *cd) {
  FindDoc *f = static_cast<FindDoc *>(cd);
  if (PC_MODEL(PDDocGetLymDoc)(doc) != f->target) return true;
  f->found = doc;
  return false;
}

// Enters one resource of a page into the cache. True is returned for skipped entries as well,
// because false would end the enumeration of the category.
QSBool QSCALL ReadNameProc(LymObj key, LymObj value, void *cd) {
  const QSAtom category = *static_cast<QSAtom *>(cd);
  if (TypeOf(key) != LymTypeName) return true;
  LymDoc doc = PC_LYM(LymObjGetDoc)(value);
  if (!doc) return true;
  QSInt32 count = 0;
  // Only the count matters, so the array is freed at once. An object that already has a name keeps
  // it, and a second name from another page is not added.
  QSAtom *names = PDEResCacheNamesOf(doc, value, &count);
  PDEMemFree(names);
  if (count == 0) PDEResCacheAddName(category, PC_LYM(LymNameGetAtom)(key), value);
  // Fonts are entered with their encodings and descriptors, so that later requests for an equal
  // one find what the document already has.
  if (category == Atom("Font") && TypeOf(value) == LymTypeDict) {
    LymObj enc = Get(value, "Encoding");
    if (TypeOf(enc) == LymTypeDict) PDEResCacheAddEncoding(doc, enc);
    LymObj fd = Get(value, "FontDescriptor");
    if (TypeOf(fd) == LymTypeDict) PDEResCacheAddFontDescriptor(fd);
    PDEResCacheAddFont(value);
  }
  return true;
}

// Skips categories that are not dictionaries, such as the ProcSet array. The category travels to
// ReadNameProc through readCategory, which is overwritten for each category in turn.
QSBool QSCALL ReadCategoryProc(LymObj key, LymObj value, void *cd) {
  Naming *n = static_cast<Naming *>(cd);
  if (TypeOf(key) != LymTypeName || TypeOf(value) != LymTypeDict) return true;
  n->readCategory = PC_LYM(LymNameGetAtom)(key);
  PC_LYM(LymObjEnum)(value, ReadNameProc, &n->readCategory);
  return true;
}

// Registers the names the pages of the target document give their
// resources.
void ReadPageNames(Naming *n) {
  FindDoc f = {n->doc, nullptr};
  PC_MODEL(PDEnumDocs)(FindDocProc, &f);
  if (!f.found) PDERaise(PDEErrBadParm);
  const QSInt32 pages = PC_MODEL(PDDocGetNumPages)(f.found);
  for (QSInt32 i = 0; i < pages; ++i) {
    PDPage page = PC_MODEL(PDDocAcquirePage)(f.found, i);
    LymObj dict = Null();
    // The second lambda runs only on failure, so the page is released exactly once: there, or on
    // the next line.
    PDEDuring([&] { dict = PC_MODEL(PDPageGetLymObj)(page); }, [&] { PC_MODEL(PDPageRelease)(page); });
    PC_MODEL(PDPageRelease)(page);
    // Resources may be inherited from a parent node of the page tree, so reading the page
    // dictionary alone could miss them.
    LymObj res = PDEInheritedValue(dict, Atom("Resources"));
    if (TypeOf(res) == LymTypeDict) PC_LYM(LymObjEnum)(res, ReadCategoryProc, n);
  }
}

bool IsKey(QSAtom key, const char *text) { return std::strcmp(Text(key), text) == 0; }

// Indirect objects pass unchanged, whatever document they belong to, so callers must bring foreign
// ones over first, as NameEntry and ReserveProc do. Direct values are copied.
LymObj IntoDoc(LymDoc doc, LymObj value) {
  if (PC_LYM(LymObjIsIndirect)(value)) return value;
  return PDECopyLymObjLinked(doc, value, false);
}

// Serves two levels: dest is the whole Resources dictionary in MergeCategoryProc and a single
// category's dictionary in MergeNameProc.
struct MergeCtx {
  LymDoc doc;
  LymObj dest;
};

bool ArrayHasName(LymObj array, QSAtom name) {
  const QSInt32 len = PC_LYM(LymArrayGetLength)(array);
  for (QSInt32 i = 0; i < len; ++i) {
    LymObj e = PC_LYM(LymArrayGetElem)(array, i);
    if (TypeOf(e) == LymTypeName && PC_LYM(LymNameGetAtom)(e) == name) return true;
  }
  return false;
}

// The destination wins: a name it already has keeps its value, even when the source gives that
// name to something else.
QSBool QSCALL MergeNameProc(LymObj key, LymObj value, void *cd) {
  MergeCtx *m = static_cast<MergeCtx *>(cd);
  if (TypeOf(key) != LymTypeName) return true;
  const QSAtom name = PC_LYM(LymNameGetAtom)(key);
  if (!PC_LYM(LymDictHasKey)(m->dest, name)) PC_LYM(LymDictPutValue)(m->dest, name, IntoDoc(m->doc, value));
  return true;
}

QSBool QSCALL MergeCategoryProc(LymObj key, LymObj value, void *cd) {
  MergeCtx *m = static_cast<MergeCtx *>(cd);
  if (TypeOf(key) != LymTypeName) return true;
  const QSAtom category = PC_LYM(LymNameGetAtom)(key);
  const bool procSet = IsKey(category, "ProcSet");
  LymObj into = PC_LYM(LymDictGetValue)(m->dest, category);
  if (IsNull(into)) {
    into = procSet ? PC_LYM(LymArrayNew)(m->doc, 0, 0) : PC_LYM(LymDictNew)(m->doc, 0, 0);
    PC_LYM(LymDictPutValue)(m->dest, category, into);
    // Read back so that the entries below go into the object the dictionary now holds.
    into = PC_LYM(LymDictGetValue)(m->dest, category);
  }
  // ProcSet is an array of names, so merging forms a union in the destination's order: [PDF Text]
  // with [PDF ImageC] gives [PDF Text ImageC].
  if (procSet) {
    if (TypeOf(value) != LymTypeArray || TypeOf(into) != LymTypeArray) return true;
    const QSInt32 len = PC_LYM(LymArrayGetLength)(value);
    for (QSInt32 i = 0; i < len; ++i) {
      LymObj e = PC_LYM(LymArrayGetElem)(value, i);
      if (TypeOf(e) != LymTypeName || ArrayHasName(into, PC_LYM(LymNameGetAtom)(e))) continue;
      PC_LYM(LymArrayInsertElem)(into, PC_LYM(LymArrayGetLength)(into), IntoDoc(m->doc, e));
    }
    return true;
  }
  static const char *const kNamed[] = {"Font", "XObject", "ColorSpace", "Properties", "Pattern", "ExtGState"};
  bool named = false;
  for (const char *k : kNamed) named = named || IsKey(category, k);
  // Entries are merged name by name only for the listed categories, and only when both sides are
  // dictionaries; anything else leaves the destination's entries alone.
  if (!named || TypeOf(value) != LymTypeDict || TypeOf(into) != LymTypeDict) return true;
  MergeCtx inner = {m->doc, into};
  PC_LYM(LymObjEnum)(value, MergeNameProc, &inner);
  return true;
}

// Operators kept as text name their resources as they were read: those
// names go into the Resources first and no other object gets them.
bool ReserveProc(const PDEOpaqueResource *r, void *cd) {
  Naming *n = static_cast<Naming *>(cd);
  NameSet *set = Set(n->content);
  // Made on first use, so a null array tells NameFree that no names are reserved.
  if (!set->reserved) set->reserved = PDEArrayNew(sizeof(PDEOpaqueResource));
  // The reserved entry keeps the value as it was read, and NameFree compares with that one; the
  // copy made below goes only into the Resources.
  PDEArrayAppend(set->reserved, r);
  LymObj value = r->value;
  // A resource of another document goes with the content into this one.
  if (PC_LYM(LymObjIsIndirect)(value) && PC_LYM(LymObjGetDoc)(value) != n->doc)
    value = PDECopyLymObjDeep(n->doc, value, true);
  PDEResourcesPut(n->resources, r->category, r->name, value);
  // Only indirect objects of the target document enter its cache, and only when they have no name
  // there yet.
  if (PC_LYM(LymObjIsIndirect)(r->value) && PC_LYM(LymObjGetDoc)(r->value) == n->doc) {
    QSInt32 count = 0;
    PDEMemFree(PDEResCacheNamesOf(n->doc, r->value, &count));
    if (count == 0) PDEResCacheAddName(r->category, r->name, r->value);
  }
  return true;
}
void ReserveOpaqueNames(Naming *n, NameSet *) { PDEOpaqueEnumContent(n->content, ReserveProc, n); }

}  // namespace

QSAtom PDEResourceCategory(PDEObject object) {
  switch (PDEObjectGetType(object)) {
    case kPDEImage:
    case kPDEForm:
    case kPDEPS:
    case kPDEXObject: return Atom("XObject");
    case kPDEFont: return Atom("Font");
    case kPDEColorSpace: return Atom("ColorSpace");
    case kPDEExtGState: return Atom("ExtGState");
    // Marked content points to its property list by name, and the PDF format keeps those names
    // under Properties.
    case kPDEPlace:
    case kPDEContainer: return Atom("Properties");
    case kPDEPattern: return Atom("Pattern");
    default: PDERaise(PDEErrBadParm);
  }
}

// Collects the objects the content uses, reserves the names of opaque elements, then names the
// rest in one or two passes while filling the returned dictionary. The names stay attached to the
// content for PDEResourceGetName until PDEContentFreeResourceNames or the next build.
LymObj PDEContentBuildResources(PDEContent content, QSUns32 flags, LymDoc doc, PDEExtGState *defaultExtGState) {
  CheckContent(content);
  if (defaultExtGState) *defaultExtGState = nullptr;
  PDEContentFreeResourceNames(content);
  Naming n = {};
  n.content = content;
  n.flags = flags;
  n.doc = doc;
  NameSet *set = static_cast<NameSet *>(PDEMemCallocRaise(1, sizeof(NameSet)));
  // Attached before it is filled, because the failure lambda frees the set by way of the content.
  Rec(content)->resNames = set;
  PDEDuring(
      [&] {
        set->table = PDEHashNew(kNameBuckets, sizeof(PDEObject), sizeof(QSInt32), nullptr, nullptr);
        set->order = PDEPtrListNew(8);
        const QSInt32 count = PDEPtrListCount(Rec(content)->elems);
        for (QSInt32 i = 0; i < count; ++i) {
          PDEElementEnumResources(static_cast<PDEElement>(PDEPtrListGet(Rec(content)->elems, i)), CollectProc, set);
        }
        CollectFormStates(content, set);
      },
      [&] { PDEContentFreeResourceNames(content); });
  Holders h = {};
  CountHolders(content, &h);
  // Only mixed content needs a default state: with three paths, one ExtGState among them makes
  // one, while none or three make none.
  if (h.withExt > 0 && h.withExt < h.all) {
    LymObj dict = PC_LYM(LymDictNew)(doc, 1, 0);
    // The table keeps no reference; the object's one reference lives
    // until the names are freed.
    set->made = PDEExtGStateCreate(&dict);
    CollectProc(set->made, nullptr, set);
  }
  n.resources = PC_LYM(LymDictNew)(doc, 0, 5);
  // Has to come before the first NamePass, or a cached name could be given to one object while
  // opaque text uses it for another.
  ReserveOpaqueNames(&n, set);
  NamePass(&n, set);
  // Reading every page is costly, so it is done only when the cache left something without a name.
  if (n.unnamed) {
    ReadPageNames(&n);
    n.second = true;
    NamePass(&n, set);
  }
  // Borrowed: the name set holds the one reference, so the pointer is valid only until the
  // content's names are freed.
  if (defaultExtGState) *defaultExtGState = set->made;
  return n.resources;
}

// Gives kUnnamed when no names were built, when the object was not collected, and when it has no
// entry in Resources because its value is null or a plain name.
QSInt32 PDEResourceGetName(PDEContent content, PDEObject object) {
  CheckContent(content);
  if (!Rec(content)->resNames) return kUnnamed;
  QSInt32 name = kUnnamed;
  return PDEHashFindCopy(Table(content), &object, &name) ? name : kUnnamed;
}

namespace {
struct FindValue {
  LymObj value;
  PDEObject found;
};
// Stops at the first object with an equal value; when several share it, which one is found depends
// on the table's order.
QSBool FindValueProc(void *cd, void *key, void *) {
  FindValue *f = static_cast<FindValue *>(cd);
  PDEObject o;
  std::memcpy(&o, key, sizeof o);
  if (!SameLym(PDEObjectGetLymObj(o), f->value)) return true;
  f->found = o;
  return false;
}
}  // namespace

// The reverse of PDEResourceGetName, by document value. It gives null until the names have been
// built, and adds no reference to the object it returns.
PDEObject PDEResourceFindObject(PDEContent content, LymObj value) {
  CheckContent(content);
  if (!Rec(content)->resNames) return nullptr;
  FindValue f = {value, nullptr};
  PDEHashEnum(Table(content), FindValueProc, &f);
  return f.found;
}

void PDEContentWriteProcSet(PDEContent content, LymDoc doc, LymObj resources) {
  CheckContent(content);
  if (Rec(content)->procSets == 0) return;
  LymObj array = PC_LYM(LymArrayNew)(doc, 0, 5);
  static const struct {
    QSUns32 flag;
    const char *name;
  } kSets[] = {{0, "PDF"}, {1, "Text"}, {2, "ImageB"}, {4, "ImageC"}, {8, "ImageI"}};
  QSInt32 at = 0;
  for (const auto &s : kSets) {
    // A flag of 0 means the set is written whenever any flag is present. With procSets 5 the array
    // is [PDF Text ImageC]. The index at advances only on insertion, so skipped sets leave no
    // gaps.
    if (s.flag && !(Rec(content)->procSets & s.flag)) continue;
    PC_LYM(LymArrayInsertElem)(array, at++, PC_LYM(LymNameNew)(doc, 0, Atom(s.name)));
  }
  PC_LYM(LymDictPutValue)(resources, Atom("ProcSet"), array);
}

// May be called again or before any build, as a content without names returns at once. The set is
// detached first, so the content does not point to it while it is being taken apart.
void PDEContentFreeResourceNames(PDEContent content) {
  CheckContent(content);
  NameSet *set = Set(content);
  if (!set) return;
  Rec(content)->resNames = nullptr;
  PDEHashDestroy(set->table);
  PDEPtrListDestroy(set->order);
  PDEArrayDestroy(set->reserved);
  // Comes after the table is destroyed, since the table holds this object as a key without a
  // reference.
  PDERelease(set->made);
  PDEMemFree(set);
}

// Makes the category's dictionary on demand, also when the entry exists with another type. The
// document comes from resources, so that dictionary must already belong to the target.
void PDEResourcesPut(LymObj resources, QSAtom category, QSAtom name, LymObj value) {
  LymDoc doc = PC_LYM(LymObjGetDoc)(resources);
  LymObj dict = PC_LYM(LymDictGetValue)(resources, category);
  if (TypeOf(dict) != LymTypeDict) {
    PC_LYM(LymDictPutValue)(resources, category, PC_LYM(LymDictNew)(doc, 0, 5));
    dict = PC_LYM(LymDictGetValue)(resources, category);
  }
  PC_LYM(LymDictPutValue)(dict, name, IntoDoc(doc, value));
}

// Writes the name as PDF syntax. A null or too small buffer gets nothing and the needed size,
// terminator included, is returned; after writing, the result is the length without it. For "A B"
// a size of 7 is asked for, then "/A#20B" is written and 6 returned.
QSInt32 PDEResourceNameText(QSAtom name, char *buffer, QSInt32 size) {
  const char *text = name == QSAtomNull ? "" : Text(name);
  if (!text || !*text) PDERaise(PDEErrBadParm);
  QSInt32 need = 1;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    // The same test decides below what is written. The two must stay alike, or the count no longer
    // matches the bytes stored.
    const bool plain = *p > 0x20 && *p < 0x7F && !std::strchr("#()<>[]{}/%", *p);
    need += plain ? 1 : 3;
  }
  if (!buffer || size <= need) return need + 1;
  QSInt32 at = 0;
  buffer[at++] = '/';
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    const bool plain = *p > 0x20 && *p < 0x7F && !std::strchr("#()<>[]{}/%", *p);
    if (plain) {
      buffer[at++] = static_cast<char>(*p);
    } else {
      // Four bytes hold '#', two hex digits and a terminator, which the next character or the
      // final terminator overwrites.
      std::snprintf(buffer + at, 4, "#%02X", *p);
      at += 3;
    }
  }
  buffer[at] = '\0';
  return at;
}

// Changes the destination dictionary in place and leaves the pointer as it is. Both sides must be
// dictionaries; new containers and copies of direct values are made in doc, so that should be the
// destination's document.
void QSCALL PDEMergeResources(LymObj *destination, LymDoc doc, const LymObj *source) {
  if (!destination || !source) PDERaise(PDEErrBadParm);
  if (TypeOf(*destination) != LymTypeDict || TypeOf(*source) != LymTypeDict) PDERaise(PDEErrBadParm);
  MergeCtx m = {doc, *destination};
  PC_LYM(LymObjEnum)(*source, MergeCategoryProc, &m);
}
