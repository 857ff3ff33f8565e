// The edit-object header: kinds, procedure tables, reference counts,
// client data, the debug line and the live-object list.
#include "pde_object.h"

#include <cinttypes>
#include <cstdio>

#include "pc_host.h"

namespace {

// Gives each edit object its common header and routes work to the procedures of its kind.
// PDEObjectNew ties a kind to one procedure table and starts the count at 1; PDEAcquire and
// PDERelease move the count, and the release that reaches zero runs the kind's destroy procedure,
// which has to end in PDEObjectFree. Creation also enters the object in a live list and freeing
// takes it out, and the dump, the count and the reset of kinds rest on that list. Client data
// hangs off the header in an array made on first use.
const PDEObjectProcs *gProcs[kPDEKindCount] = {};

// Indexed by kind, so the order must follow the PDEType values.
const char *const kKindNames[kPDEKindCount] = {"Content",   "Text",    "Path",    "Image",      "Form",      "PS",
                                               "XObject",   "Clip",    "Font",    "ColorSpace", "ExtGState", "Place",
                                               "Container", "SysFont", "Pattern", "Opaque"};

struct ClientEntry {
  QSUns32 key1;
  QSUns32 key2;
  void *value;
};

// The live-object list: a ring of nodes from a pool, both made with the
// first object and dropped when the ring is empty again.
struct LiveNode {
  // Must stay the first member: the walks cast a ring pointer straight to its LiveNode.
  PDERing ring;
  PDEObject object;
};
PDERing gLive;
PDEPool gLiveNodes = nullptr;

void EnterLive(PDEObject object) {
  // A node that cannot be had leaves the object out of dumps and counts.
  QSPlugInTry([&] {
    if (!gLiveNodes) {
      gLiveNodes = PDEPoolNew(sizeof(LiveNode), 0, 0, 0);
      PDERingInit(&gLive);
    }
    LiveNode *node = static_cast<LiveNode *>(PDEPoolAlloc(gLiveNodes));
    node->object = object;
    PDERingInsert(&gLive, &node->ring);
  });
  // If the very first node fails after its pool was made, the pool goes again. A non-null
  // gLiveNodes thus means at least one listed object, which PDEObjectResetKinds relies on.
  if (gLiveNodes && gLive.next == &gLive) {
    PDEPoolDestroy(gLiveNodes);
    gLiveNodes = nullptr;
  }
}

// Searches the ring from the newest object on; one that was never listed just runs the loop out.
void LeaveLive(PDEObject object) {
  if (!gLiveNodes) return;
  for (PDERing *r = gLive.next; r != &gLive; r = r->next) {
    LiveNode *node = reinterpret_cast<LiveNode *>(r);
    if (node->object != object) continue;
    PDERingRemove(r);
    PDEPoolFree(gLiveNodes, node);
    break;
  }
  if (gLive.next == &gLive) {
    PDEPoolDestroy(gLiveNodes);
    gLiveNodes = nullptr;
  }
}

// The first entry with both keys wins. index is set only on a hit and may be null.
ClientEntry *FindClientEntry(PDEObject object, QSUns32 key1, QSUns32 key2, QSInt32 *index) {
  if (!object->clientData) return nullptr;
  const QSInt32 n = PDEArrayCount(object->clientData);
  for (QSInt32 i = 0; i < n; ++i) {
    ClientEntry *e = static_cast<ClientEntry *>(PDEArrayGet(object->clientData, i));
    if (e->key1 == key1 && e->key2 == key2) {
      if (index) *index = i;
      return e;
    }
  }
  return nullptr;
}

}  // namespace

PDEObject PDEObjectNew(PDEType kind, QSInt32 size, const PDEObjectProcs *procs) {
  if (kind < 0 || kind >= kPDEKindCount || size < (QSInt32)sizeof(PDEObjectRec) || !procs) PDERaise(PDEErrBadParm);
  // A kind keeps its first table until PDEObjectResetKinds; another table for it is refused, since
  // older objects would switch procedures too.
  if (gProcs[kind] && gProcs[kind] != procs) PDERaise(PDEErrBadParm);
  PDEObject object = static_cast<PDEObject>(PDEMemCallocRaise(1, (QSUns32)size));
  // Set after the allocation, so a failed one ties the kind to nothing.
  gProcs[kind] = procs;
  object->kind = kind;
  object->refCount = 1;
  EnterLive(object);
  return object;
}

PDEType PDEObjectValidate(PDEObject object) {
  if (!object || object->kind < 0 || object->kind >= kPDEKindCount) PDERaise(PDEErrBadParm);
  return object->kind;
}

const PDEObjectProcs *PDEObjectGetProcs(PDEObject object) {
  const PDEObjectProcs *procs = gProcs[PDEObjectValidate(object)];
  if (!procs) PDERaise(PDEErrBadParm);
  return procs;
}

const char *PDEObjectGetKindName(PDEObject object) { return kKindNames[PDEObjectValidate(object)]; }

LymObj PDEObjectGetLymObj(PDEObject object) {
  const PDEObjectProcs *procs = PDEObjectGetProcs(object);
  return procs->getLymObj ? procs->getLymObj(object) : PC_LYM(LymObjGetNull)();
}

LymObj PDEObjectGetLymObjInDoc(PDEObject object, LymDoc doc) {
  const PDEObjectProcs *procs = PDEObjectGetProcs(object);
  return procs->getLymObjInDoc ? procs->getLymObjInDoc(object, doc) : PC_LYM(LymObjGetNull)();
}

// Ignores the reference count: it is the last step of a destroy procedure, or of PDERelease for a
// kind without one.
void PDEObjectFree(PDEObject object) {
  if (!object) return;
  PDEObjectValidate(object);
  PDEArrayDestroy(object->clientData);
  // This mark lies outside the kind range, so PDEObjectValidate refuses the header from here on.
  object->kind = (PDEType)0xDDDD;
  object->clientData = reinterpret_cast<PDEArray>(~(uintptr_t)0);
  LeaveLive(object);
  PDEMemFree(object);
}

QSInt32 PDEObjectCountLive(void) {
  if (!gLiveNodes) return 0;
  QSInt32 n = 0;
  for (PDERing *r = gLive.next; r != &gLive; r = r->next) n++;
  return n;
}

// Refused while an object is listed, because PDERelease still needs the table of its kind.
QSBool PDEObjectResetKinds(void) {
  if (gLiveNodes) return false;
  for (const PDEObjectProcs *&p : gProcs) p = nullptr;
  return true;
}

PDEType QSCALL PDEObjectGetType(PDEObject object) { return PDEObjectValidate(object); }

PDEType QSCALL PDEAcquire(PDEObject object) {
  const PDEType kind = PDEObjectValidate(object);
  // One more would wrap the count to 0 and make a held object look unreferenced.
  if (object->refCount == 0xFFFFFFFFu) PDERaise(PDEErrLimit);
  object->refCount++;
  return kind;
}

void QSCALL PDERelease(PDEObject object) {
  if (!object) return;
  const PDEObjectProcs *procs = PDEObjectGetProcs(object);
  // An object under destruction already has count 0, so releasing it again from inside its destroy
  // procedure raises.
  if (object->refCount == 0) PDERaise(PDEErrBadParm);
  if (--object->refCount == 0) {
    if (procs->destroy) {
      procs->destroy(object);
    } else {
      PDEObjectFree(object);
    }
  }
}

QSBool QSCALL PDEObjectDump(PDEObject object, QSInt32, PDEObjectDumpProc proc, void *clientData) {
  const PDEType kind = PDEObjectValidate(object);
  char line[81];
  // Kind 1 with two references at address 1a2b reads "Text (1) #2 1a2b" and a tab. A longer line
  // is cut at 80 characters.
  std::snprintf(line, sizeof line, "%s (%d) #%" PRIu32 " %" PRIxPTR "\t", kKindNames[kind], kind, object->refCount,
                reinterpret_cast<uintptr_t>(object));
  return proc ? proc(object, line, clientData) : false;
}

// proc must not free the object it is shown, as the ring node is read again after the call. Its
// answer does not stop the walk.
void QSCALL PDEObjectDumpAll(PDEObjectDumpProc proc, void *clientData) {
  if (!gLiveNodes) return;
  for (PDERing *r = gLive.next; r != &gLive; r = r->next) {
    PDEObjectDump(reinterpret_cast<LiveNode *>(r)->object, 1, proc, clientData);
  }
}

// Appends without looking for the pair, so with equal keys the older value is found until
// PDEObjectRemoveClientData takes it out.
void QSCALL PDEObjectSetClientData(PDEObject object, QSUns32 key1, QSUns32 key2, void *value) {
  PDEObjectValidate(object);
  if (!object->clientData) object->clientData = PDEArrayNew(sizeof(ClientEntry));
  const ClientEntry e = {key1, key2, value};
  PDEArrayAppend(object->clientData, &e);
}

void *QSCALL PDEObjectGetClientData(PDEObject object, QSUns32 key1, QSUns32 key2) {
  PDEObjectValidate(object);
  const ClientEntry *e = FindClientEntry(object, key1, key2, nullptr);
  return e ? e->value : nullptr;
}

void QSCALL PDEObjectRemoveClientData(PDEObject object, QSUns32 key1, QSUns32 key2) {
  PDEObjectValidate(object);
  QSInt32 index = 0;
  if (FindClientEntry(object, key1, key2, &index)) PDEArrayRemove(object->clientData, index);
}
