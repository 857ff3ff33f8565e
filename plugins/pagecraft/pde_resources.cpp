// Content resources: the distinct resources of a content's elements, the
// content's font cache, and the names resources were read by.
#include "pde_resources.h"

#include "pagecraft.h"
#include "pc_host.h"
#include "pde_content.h"
#include "pde_element.h"
#include "pde_font.h"
#include "pde_rescache.h"

namespace {

constexpr QSInt32 kSetBuckets = 37;

// A raise here ends the call, so the cast is reached only when the validated type is kPDEContent.
PDEContentRec *Content(PDEObject o) {
  if (PDEObjectValidate(o) != kPDEContent) PDERaise(PDEErrBadParm);
  return reinterpret_cast<PDEContentRec *>(o);
}

// The key is the handle's own bytes, so a resource used by several elements is stored once. The
// set has zero-size values, and kNoValue only supplies an address to pass.
QSBool QSCALL AddToSet(PDEObject resource, PDEObject, void *clientData) {
  PDEHashTable set = static_cast<PDEHashTable>(clientData);
  static const char kNoValue = 0;
  if (!PDEHashFind(set, &resource)) PDEHashAdd(set, &resource, &kNoValue);
  return true;
}

struct Gather {
  QSInt32 kind;
  PDEObject *out;
  QSInt32 count;
};

QSBool Collect(void *clientData, void *key, void *) {
  auto *g = static_cast<Gather *>(clientData);
  PDEObject resource = *static_cast<PDEObject *>(key);
  if (g->kind == -1 || PDEObjectGetType(resource) == g->kind) {
    // With a null array the pass only counts, so a caller can ask for the count first and then
    // call again with an array of at least that many slots.
    if (g->out) g->out[g->count] = resource;
    ++g->count;
  }
  return true;
}

}  // namespace

QSInt32 QSCALL PDEContentGetResources(PDEContent content, QSInt32 kind, PDEObject *resources) {
  const PDEContentRec *c = Content(content);
  PDEHashTable set = PDEHashNew(kSetBuckets, sizeof(PDEObject), 0, nullptr, nullptr);
  Gather g = {kind, resources, 0};
  // Enumerating may raise midway. The handler destroys the set on that path, and the call after it
  // does so on the normal one.
  PDEDuring(
      [&] {
        for (QSInt32 i = 0, n = c->elems ? PDEPtrListCount(c->elems) : 0; i < n; ++i)
          PDEElementEnumResources(static_cast<PDEElement>(PDEPtrListGet(c->elems, i)), AddToSet, set);
        PDEHashEnum(set, Collect, &g);
      },
      [&] { PDEHashDestroy(set); });
  PDEHashDestroy(set);
  return g.count;
}

PDEFont PDEContentGetFont(PDEContent content, QSInt32 name, const LymObj *dict) {
  PDEContentRec *c = Content(content);
  if (!dict || !c->fontCache) PDERaise(PDEErrBadParm);
  PDEFont font = nullptr;
  if (PDEHashFindCopy(c->fontCache, dict, &font)) {
    // Another name for a font already made is recorded too.
    if (name != -1) PDEResCacheAddName(gPCAtoms[PCAtomFont], (QSAtom)name, *dict);
    // A hit adds one reference for the caller; the cache keeps its own.
    PDEAcquire(font);
    return font;
  }
  font = PDEFontCreateFromLymObj(dict);
  bool cached = false;
  PDEDuring(
      [&] {
        PDEHashAdd(c->fontCache, dict, &font);
        cached = true;
        if (name != -1) PDEResCacheAddName(gPCAtoms[PCAtomFont], (QSAtom)name, *dict);
      },
      [&] {
        // If recording the name raises after the add, the entry must go as well, or the cache
        // would still list a font whose creation reference is released next.
        if (cached) PDEHashRemove(c->fontCache, dict);
        PDERelease(font);
      });
  // The creation reference stays with the cache and this second one goes to the caller. It is
  // taken after the protected steps, so the handler has just one reference to give back.
  PDEAcquire(font);
  return font;
}

void PDEContentRecordXObjectName(PDEContent content, QSAtom name, PDEElement element) {
  Content(content);
  PDEElementCheck(element);
  PDEResCacheAddName(gPCAtoms[PCAtomXObject], name, PDEObjectGetLymObj(element));
}
