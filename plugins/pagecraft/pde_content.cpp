// Content objects: attributes, the element list, the font cache made with
// each content, the scratch document and the default graphics state.
#include "pde_content.h"

#include <cstdio>
#include <cstring>

#include "lym_doc.h"
#include "pagecraft.h"
#include "pc_host.h"
#include "pde_colorspace.h"
#include "pde_element.h"
#include "pde_gstate.h"
#include "pde_rescache.h"

namespace {

// Makes, fills, edits and frees content objects, each a record of attributes, a list of elements
// and a cache of fonts. A new content starts empty; one made from a host object is then handed to
// the parser set through PDESetContentParser. The list holds a reference on each element added,
// which removal or destruction lets go. The scratch document is shared state: made on first use,
// it can be closed only once no object is alive.
constexpr QSInt32 kFontCacheBuckets = 37;

LymDoc gScratch = nullptr;
PDEContentParseProc gParse = nullptr;

PDEContentRec *Rec(PDEObject o) { return reinterpret_cast<PDEContentRec *>(o); }

PDEContentRec *CheckContent(PDEObject o) {
  if (PDEObjectValidate(o) != kPDEContent) PDERaise(PDEErrBadParm);
  return Rec(o);
}

QSBool ReleaseCachedFont(void *, void *, void *value) {
  PDERelease(*static_cast<PDEFont *>(value));
  return true;
}

void Destroy(PDEObject o) {
  // Below, each field is cleared before what it pointed to is released, so code reached through
  // those releases finds null and not a half-freed list. Null fields are skipped, which lets
  // PDEContentCreate release a content it only partly built.
  PDEContentRec *c = Rec(o);
  if (PDEPtrList elems = c->elems) {
    c->elems = nullptr;
    for (QSInt32 i = 0, n = PDEPtrListCount(elems); i < n; ++i)
      PDERelease(static_cast<PDEObject>(PDEPtrListGet(elems, i)));
    PDEPtrListDestroy(elems);
  }
  if (PDEHashTable cache = c->fontCache) {
    c->fontCache = nullptr;
    PDEHashEnum(cache, ReleaseCachedFont, nullptr);
    PDEHashDestroy(cache);
  }
  PDEObjectFree(o);
  // Comes after the free, because the scratch document closes only when the count of live objects
  // is 0, and this content must no longer be in it.
  PDEScratchDocClose();
}

QSBool Dump(PDEObject o, QSInt32 depth, PDEObjectDumpProc proc, void *clientData) {
  const PDEContentRec *c = Rec(o);
  // The three names take 12 + 10 + 12 = 34 characters plus the terminator, so 40 is enough; a
  // further name needs a larger array.
  char flags[40] = "";
  if (c->attrs.flags & kPDEContentCacheDevice) std::strcat(flags, "cachedevice ");
  if (c->attrs.flags & kPDEContentCharWidth) std::strcat(flags, "charwidth ");
  if (c->attrs.flags & kPDEContentFormMatrix) std::strcat(flags, "form matrix ");
  if (!flags[0]) std::strcpy(flags, "none");
  const QSInt32 n = c->elems ? PDEPtrListCount(c->elems) : 0;
  char line[81];
  std::snprintf(line, sizeof line, "Content flags: %s\tNum elems: %ld", flags, (long)n);
  const QSBool answer = proc ? proc(o, line, clientData) : false;
  if (depth >= 2) {
    for (QSInt32 i = 0; i < n; ++i)
      PDEObjectDump(static_cast<PDEObject>(PDEPtrListGet(c->elems, i)), depth - 1, proc, clientData);
  }
  return answer;
}

const PDEObjectProcs kContentProcs = {Destroy, nullptr, nullptr, Dump, nullptr, nullptr, nullptr, nullptr};

LymObj Null() { return PC_LYM(LymObjGetNull)(); }
bool IsDict(LymObj o) { return PC_LYM(LymObjGetType)(o) == LymTypeDict; }

// Position after + 1, kept within 0 .. count.
QSInt32 InsertionPoint(QSInt32 after, QSInt32 count) {
  // With 3 elements, after = -1 gives 0, 1 gives 2, and 2 or more gives 3. Comparing before adding
  // keeps the largest integer from overflowing.
  if (after < 0) return 0;
  return after >= count ? count : after + 1;
}

// Acquires the element and puts it at the position; a failure lets go of
// it again.
void InsertAcquired(PDEPtrList list, QSInt32 at, PDEObject element) {
  PDEAcquire(element);
  PDEDuring([&] { PDEPtrListInsert(list, at, element); }, [&] { PDERelease(element); });
}

}  // namespace

void PDESetContentParser(PDEContentParseProc parse) { gParse = parse; }

LymDoc PDEScratchDoc(void) {
  if (!gScratch) gScratch = PC_LYM(LymDocNew)(0);
  return gScratch;
}

void PDEScratchDocClose(void) {
  if (!gScratch || PDEObjectCountLive() != 0) return;
  LymDoc doc = gScratch;
  // Cleared before the close, so a call of PDEScratchDoc from then on makes a new document instead
  // of returning the one going away.
  gScratch = nullptr;
  PDEResCacheCloseDoc(doc);
}

LymObj PDEInheritedValue(LymObj dict, QSAtom key) {
  const QSAtom parent = gPCAtoms[PCAtomParent];
  // The chain is walked one step at a time and a second walker follows at
  // half the speed: when the two meet, the chain loops.
  LymObj node = dict, slow = dict;
  // The slow walker moves at odd steps only. A dictionary that is its own parent is caught at step
  // 0; when A and B are each other's parent, node runs B, A, B while slow runs A, B, B, and they
  // meet at step 2. The key is looked up before moving on, so a value found inside a loop is still
  // answered.
  for (QSUns32 step = 0;; ++step) {
    if (!IsDict(node)) return Null();
    LymObj value = PC_LYM(LymDictGetValue)(node, key);
    if (PC_LYM(LymObjGetType)(value) != LymTypeNull) return value;
    node = PC_LYM(LymDictGetValue)(node, parent);
    if (step & 1) slow = PC_LYM(LymDictGetValue)(slow, parent);
    if (IsDict(node) && PC_LYM(LymObjEqual)(node, slow)) PDERaise(PDErrTreeInconsistent);
  }
}

PDEContent QSCALL PDEContentCreate(void) {
  PDEContent c = PDEObjectNew(kPDEContent, sizeof(PDEContentRec), &kContentProcs);
  PDEDuring(
      [&] {
        Rec(c)->attrs.formXUID = Null();
        Rec(c)->elems = PDEPtrListNew(1);
        Rec(c)->fontCache = PDEHashNew(kFontCacheBuckets, sizeof(LymObj), sizeof(PDEFont), nullptr, nullptr);
      },
      [&] { PDERelease(c); });
  return c;
}

PDEContent QSCALL PDEContentCreateFromLymObj(const LymObj *object, const LymObj *resources) {
  if (!object) PDERaise(PDEErrBadParm);
  PDEContent c = PDEContentCreate();
  PDEDuring(
      [&] {
        LymObj obj = *object;
        LymObj res = resources ? *resources : Null();
        if (PC_LYM(LymObjGetType)(obj) == LymTypeNull) return;
        if (IsDict(obj)) {
          // A dictionary is read as a page: its Contents is parsed and, when the caller gave no
          // resources, the nearest Resources up the Parent chain is used. This must precede the
          // next line, which replaces obj.
          if (PC_LYM(LymObjGetType)(res) == LymTypeNull) res = PDEInheritedValue(obj, gPCAtoms[PCAtomResources]);
          obj = PC_LYM(LymDictGetValue)(obj, gPCAtoms[PCAtomContents]);
        }
        if (gParse) gParse(c, obj, res);
      },
      [&] { PDERelease(c); });
  return c;
}

void QSCALL PDEContentGetAttrs(PDEContent content, void *buffer, QSInt32 size) {
  const PDEContentRec *c = CheckContent(content);
  if (size < 0 || (!buffer && size > 0)) PDERaise(PDEErrBadParm);
  const size_t n = (size_t)size < sizeof c->attrs ? (size_t)size : sizeof c->attrs;
  if (n) std::memcpy(buffer, &c->attrs, n);
  if ((size_t)size > n) std::memset(static_cast<char *>(buffer) + n, 0, (size_t)size - n);
}

void PDEContentSetAttrs(PDEContent content, const PDEContentAttrs *attrs) {
  PDEContentRec *c = CheckContent(content);
  if (!attrs) PDERaise(PDEErrBadParm);
  c->attrs = *attrs;
}

QSInt32 QSCALL PDEContentGetNumElems(PDEContent content) { return PDEPtrListCount(CheckContent(content)->elems); }

PDEElement QSCALL PDEContentGetElem(PDEContent content, QSInt32 index) {
  return static_cast<PDEElement>(PDEPtrListGet(CheckContent(content)->elems, index));
}

void QSCALL PDEContentAddElem(PDEContent content, QSInt32 after, PDEElement element) {
  PDEContentRec *c = CheckContent(content);
  PDEElementCheck(element);
  InsertAcquired(c->elems, InsertionPoint(after, PDEPtrListCount(c->elems)), element);
}

void QSCALL PDEContentRemoveElem(PDEContent content, QSInt32 index) {
  PDEContentRec *c = CheckContent(content);
  // Read before the removal, as the list no longer has the handle afterwards, and released last,
  // so the list never holds an element that may be gone.
  PDEObject element = static_cast<PDEObject>(PDEPtrListGet(c->elems, index));
  PDEPtrListRemove(c->elems, index);
  PDERelease(element);
}

void QSCALL PDEDefaultGState(void *buffer, QSInt32 size) {
  if (!buffer || size < (QSInt32)sizeof(PDEGraphicState)) PDERaise(PDEErrBadParm);
  PDEColorSpace gray = PDEColorSpaceCreateFromName(gPCAtoms[PCAtomDeviceGray]);
  std::memset(buffer, 0, (size_t)size);
  PDEGraphicState *gs = static_cast<PDEGraphicState *>(buffer);
  gs->fillColor.space = gray;
  gs->strokeColor.space = gray;
  // These are 16.16 values: 0x10000 is 1.0, so line width and flatness are 1 and the miter limit
  // is 10.
  gs->lineWidth = 0x10000;
  gs->miterLimit = 10 * 0x10000;
  gs->flatness = 0x10000;
}
