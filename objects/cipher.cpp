// The cipher kit: algorithm and key objects, information types, the
// handler and the chooser walk.
#include "cipher_priv.h"

#include "lym_cipher.h"

#include <cstring>

#include "qs_mem.h"
#include "qs_text.h"

// One kind of information. Algorithm types use add, makeHandler and
// readBack; key types use set and readBack.
struct CryptInfoType {
  // Records the type in the algorithm's information list. CryptAlgSetInfo calls makeHandler
  // straight afterwards, and refuses a type that lacks either one.
  QSInt32 (*add)(CryptAlgorithm *algorithm, const CryptInfoType *type, const void *parameter);
  // Must leave a handler in the algorithm; CryptAlgSetInfo treats CryptOK with a null handler as a
  // failure.
  QSInt32 (*makeHandler)(CryptAlgorithm *algorithm, const CryptInfoType *type);
  // Null for algorithm types, which makes CryptKeySetInfo answer CryptErrWrongKind for them.
  QSInt32 (*set)(CryptKeyObject *key, const CryptInfoType *type, const void *info);
  // Derives the information when the object does not hold it.
  QSInt32 (*readBack)(void **value, const void *object, const CryptInfoType *type);
};

namespace {

constexpr QSUns32 kAlgorithmKind = 0x7A1C3E59;
constexpr QSUns32 kKeyKind = 0x4B3D9E17;
constexpr QSUns32 kCipherHandlerKind = 0x31E8C6A5;
constexpr QSUns32 kListGrowBy = 10;

// A block owned by an object. With a null freeProc the block is cleared before it is freed;
// otherwise freeProc does the cleanup in place of the clearing.
struct MemEntry {
  void *block;
  QSUns32 size;
  void (*freeProc)(void *block, QSUns32 size);
};

struct MemList {
  QSUns32 count;
  QSUns32 capacity;
  MemEntry *entries;
};

// Types are told apart by address, so each must be a single shared constant. The value is not
// owned here: it points into the object's memory list, or is null when the type carries no data.
struct InfoEntry {
  const CryptInfoType *type;
  void *value;
};

struct InfoList {
  QSUns32 count;
  QSUns32 capacity;
  InfoEntry *entries;
};

struct Handler;

// Operations of a handler, in this order.
struct HandlerOps {
  void (*destroy)(Handler *h);
  QSUns32 (*blockSize)(Handler *h);
  QSInt32 (*encryptInit)(Handler *h, CryptKeyObject *key, const CryptChooserEntry *const *chooser);
  QSInt32 (*decryptInit)(Handler *h, CryptKeyObject *key, const CryptChooserEntry *const *chooser);
  QSInt32 (*encryptUpdate)(Handler *h, unsigned char *out, QSUns32 *outLength, QSUns32 room, const unsigned char *in,
                           QSUns32 inLength);
  QSInt32 (*decryptUpdate)(Handler *h, unsigned char *out, QSUns32 *outLength, QSUns32 room, const unsigned char *in,
                           QSUns32 inLength);
  QSInt32 (*encryptFinal)(Handler *h, unsigned char *out, QSUns32 *outLength, QSUns32 room);
  QSInt32 (*decryptFinal)(Handler *h, unsigned char *out, QSUns32 *outLength, QSUns32 room);
};

// Joins an algorithm to the method picked at init. The method stays null until ChooserWalk
// succeeds, and the context is owned by the handler and holds contextSize bytes of method state.
struct Handler {
  QSUns32 kind;
  const CryptMethod *method;
  const CryptInfoType *algInfoType;
  void *algInfoValue;
  QSInt32 (*setUp)(Handler *h, const CryptMethod *method, const void *keyInfo);
  void *context;
  QSUns32 contextSize;
  const HandlerOps *ops;
};

}  // namespace

struct CryptAlgorithm {
  MemList memory;
  InfoList info;
  // Allocated outside the memory list, so CryptAlgDestroy has to release it separately through its
  // ops.
  Handler *handler;
  QSInt32 initialised;  // 0, or the direction of the last successful init + 1
  QSUns32 kind;
  // Holds the object's own address; a byte copy of the structure at another address fails the
  // validity check.
  CryptAlgorithm *self;
  CryptAlgorithm *liveNext;
};

struct CryptKeyObject {
  MemList memory;
  InfoList info;
  QSUns32 kind;
  CryptKeyObject *self;
  CryptKeyObject *liveNext;
};

namespace {

// Live objects. A handle is looked up here before it is read, so a stale
// or foreign pointer is refused without touching freed memory.
CryptAlgorithm *gLiveAlgorithms = nullptr;
CryptKeyObject *gLiveKeys = nullptr;

// Compares addresses while following the links of the live objects, so the object asked about is
// never dereferenced. The cost grows with the number of live objects.
template <class T>
bool IsLive(T *head, const T *object) {
  for (T *p = head; p; p = p->liveNext)
    if (p == object) return true;
  return false;
}

// Works on the link that points to the object, so the head and a middle element are removed in the
// same way. It must run before the object is freed, because IsLive reads liveNext of everything in
// the list.
template <class T>
void Unlink(T **head, T *object) {
  for (T **p = head; *p; p = &(*p)->liveNext) {
    if (*p == object) {
      *p = object->liveNext;
      return;
    }
  }
}

// The order of the tests matters: self and kind may be read only after IsLive has found the
// address.
bool ValidAlgorithm(const CryptAlgorithm *a) {
  return a && IsLive(gLiveAlgorithms, a) && a->self == a && a->kind == kAlgorithmKind;
}

bool ValidKey(const CryptKeyObject *k) { return k && IsLive(gLiveKeys, k) && k->self == k && k->kind == kKeyKind; }

// The size must cover the whole block, since bytes beyond it would be freed without being cleared.
// It is also reached with null and 0 for a list or context that was never allocated.
void ClearAndFree(void *block, QSUns32 size) {
  QSMemSecureClear(block, size);
  QSMemFree(block);
}

/* ---- Memory list ---- */

QSInt32 MemListAdd(MemList *list, void *block, QSUns32 size, void (*freeProc)(void *, QSUns32)) {
  // Capacity grows in steps of kListGrowBy, 0 to 10 to 20. If the allocation fails the list is
  // unchanged and the new block still belongs to the caller.
  if (list->count == list->capacity) {
    QSUns32 capacity = list->capacity + kListGrowBy;
    MemEntry *grown = static_cast<MemEntry *>(QSMemAlloc(capacity * (QSUns32)sizeof(MemEntry)));
    if (!grown) return CryptErrNoMemory;
    if (list->count) std::memcpy(grown, list->entries, list->count * sizeof(MemEntry));
    // The old array is wiped as well as freed, because its entries hold the addresses and sizes of
    // the object's blocks.
    ClearAndFree(list->entries, list->capacity * (QSUns32)sizeof(MemEntry));
    list->entries = grown;
    list->capacity = capacity;
  }
  list->entries[list->count++] = MemEntry{block, size, freeProc};
  return CryptOK;
}

// The returned block belongs to the list and its contents are not initialised. If it cannot be
// recorded it is freed at once, so a null result leaves nothing behind.
void *MemListAlloc(MemList *list, QSUns32 size) {
  void *block = QSMemAlloc(size);
  if (!block) return nullptr;
  if (MemListAdd(list, block, size, nullptr) != CryptOK) {
    QSMemFree(block);
    return nullptr;
  }
  return block;
}

// The freeProc must not free the block itself, since QSMemFree follows in both cases.
void ReleaseEntry(const MemEntry &e) {
  if (e.freeProc) {
    e.freeProc(e.block, e.size);
  } else {
    QSMemSecureClear(e.block, e.size);
  }
  QSMemFree(e.block);
}

void MemListRemove(MemList *list, void *block) {
  for (QSUns32 n = 0; n < list->count; ++n) {
    if (list->entries[n].block == block) {
      ReleaseEntry(list->entries[n]);
      // The last entry fills the gap, so removal does not keep the order: removing A from A, B, C
      // leaves C, B.
      list->entries[n] = list->entries[--list->count];
      return;
    }
  }
}

void MemListFreeAll(MemList *list) {
  // Blocks are released newest first, so a later block may still refer to an earlier one while its
  // freeProc runs.
  for (QSUns32 n = list->count; n > 0; --n) ReleaseEntry(list->entries[n - 1]);
  ClearAndFree(list->entries, list->capacity * (QSUns32)sizeof(MemEntry));
  *list = MemList{};
}

/* ---- Information list ---- */

QSInt32 InfoListAdd(InfoList *list, const CryptInfoType *type, void *value) {
  // Same growth rule as MemListAdd. The array may move here, so an InfoEntry pointer obtained
  // earlier from InfoListFind must not be used after an add.
  if (list->count == list->capacity) {
    QSUns32 capacity = list->capacity + kListGrowBy;
    InfoEntry *grown = static_cast<InfoEntry *>(QSMemAlloc(capacity * (QSUns32)sizeof(InfoEntry)));
    if (!grown) return CryptErrNoMemory;
    if (list->count) std::memcpy(grown, list->entries, list->count * sizeof(InfoEntry));
    ClearAndFree(list->entries, list->capacity * (QSUns32)sizeof(InfoEntry));
    list->entries = grown;
    list->capacity = capacity;
  }
  list->entries[list->count++] = InfoEntry{type, value};
  return CryptOK;
}

InfoEntry *InfoListFind(InfoList *list, const CryptInfoType *type) {
  for (QSUns32 n = 0; n < list->count; ++n)
    if (list->entries[n].type == type) return &list->entries[n];
  return nullptr;
}

// Frees the array alone. The values it points to are released through the object's memory list.
void InfoListFree(InfoList *list) {
  ClearAndFree(list->entries, list->capacity * (QSUns32)sizeof(InfoEntry));
  *list = InfoList{};
}

/* ---- Method statuses ---- */

QSInt32 KitStatus(QSInt32 methodStatus) {
  // Translates a method's own status numbers into kit errors. Unlisted numbers, such as 2 or 8,
  // become CryptErrMethodOther. The mapping also steers ChooserWalk: 128 becomes CryptErrNoMemory,
  // which ends the walk, while 12 becomes CryptErrBadKeyLength, which lets the next entry be
  // tried.
  switch (methodStatus) {
    case 0: return CryptOK;
    case 1: return CryptErrMethod1;
    case 3: return CryptErrMethod3;
    case 4: return CryptErrMethod4;
    case 5: return CryptErrMethod5;
    case 6: return CryptErrMethod6;
    case 7: return CryptErrMethod7;
    case 9: return CryptErrInfoNotFound;
    case 10: return CryptErrOutputTooSmall;
    case 11: return CryptErrNotKeyed;
    case 12: return CryptErrBadKeyLength;
    case 13: return CryptErrMethod13;
    case 15: return CryptErrMethod15;
    case 128: return CryptErrNoMemory;
    default: return CryptErrMethodOther;
  }
}

// Tells the failures that stop ChooserWalk from those that only rule out one entry.
bool EndsWalk(QSInt32 status) {
  return status == CryptErrNoMemory || status == CryptErrMethod1 || status == CryptErrEndWalk;
}

/* ---- The cipher handler ---- */

void HandlerDestroy(Handler *h) {
  // The context goes first, because its address and size are stored in the handler that the next
  // line wipes.
  ClearAndFree(h->context, h->contextSize);
  ClearAndFree(h, sizeof *h);
}

// Gives 0 while no method is chosen, that is before the first init and after a failed one.
QSUns32 HandlerBlockSize(Handler *h) { return h->method ? h->method->blockSize(h->context) : 0; }

// Asks the method how much context it needs for this key, provides a block of exactly that size,
// then keys it. It does not set h->method; ChooserWalk does so once this has succeeded.
QSInt32 HandlerSetUp(Handler *h, const CryptMethod *method, const void *keyInfo) {
  QSUns32 size = 0;
  QSInt32 status = KitStatus(method->contextSize(&size, keyInfo));
  if (status != CryptOK) return status;
  if (size != h->contextSize || !h->context) {
    // A new block rather than a resize, so no keyed state is copied around;
    // the old one is zero-filled and freed.
    void *context = QSMemAlloc(size);
    // The old context is still in place at this point, so a failed allocation leaves block and
    // size consistent for HandlerDestroy.
    if (!context) return CryptErrNoMemory;
    ClearAndFree(h->context, h->contextSize);
    h->context = context;
    h->contextSize = size;
  }
  // Needed for a reused block too: when the size is unchanged it still holds the state of the
  // previous key.
  QSMemSecureClear(h->context, h->contextSize);
  return KitStatus(method->init(h->context, keyInfo));
}

// A key without any information is reported differently from one holding another type. Only the
// latter gets a chance to derive the value through readBack.
QSInt32 KeyInfoFor(void **value, CryptKeyObject *key, const CryptInfoType *type) {
  if (key->info.count == 0) return CryptErrNoKeyInfo;
  if (InfoEntry *e = InfoListFind(&key->info, type)) {
    *value = e->value;
    return CryptOK;
  }
  return type->readBack ? type->readBack(value, key, type) : CryptErrKeyInfoNoReadBack;
}

// Tries the entries in array order and keeps the first whose method accepts the key. With
// CryptProgramChooser and the decrypt direction, kRC4Encrypt is skipped on its direction,
// kRC4Decrypt is set up, and the null terminator is never reached.
QSInt32 ChooserWalk(Handler *h, CryptKeyObject *key, const CryptChooserEntry *const *chooser, QSInt32 direction) {
  QSInt32 status = CryptErrNoChooserEntry;
  // Cleared first, so that a walk that fails cannot leave the method of an earlier init paired
  // with a context that may have been rewritten.
  h->method = nullptr;
  for (const CryptChooserEntry *const *p = chooser; p && *p; ++p) {
    const CryptChooserEntry *entry = *p;
    // Skipped entries do not touch status, so a list with no match, or a null chooser, returns
    // CryptErrNoChooserEntry.
    if (entry->algInfoType != h->algInfoType || entry->direction != direction || !entry->method) continue;
    void *keyInfo = nullptr;
    // An entry without a key information type is set up with a null keyInfo, and the key's
    // contents are not looked at.
    if (entry->keyInfoType) {
      status = KeyInfoFor(&keyInfo, key, entry->keyInfoType);
      if (status != CryptOK) {
        if (EndsWalk(status)) return status;
        continue;
      }
    }
    status = h->setUp(h, entry->method, keyInfo);
    if (status == CryptOK) {
      h->method = entry->method;
      return CryptOK;
    }
    if (EndsWalk(status)) return status;
  }
  // When several entries were tried, the caller sees the failure of the last one.
  return status;
}

QSInt32 HandlerEncryptInit(Handler *h, CryptKeyObject *key, const CryptChooserEntry *const *chooser) {
  return ChooserWalk(h, key, chooser, CryptDirectionEncrypt);
}
QSInt32 HandlerDecryptInit(Handler *h, CryptKeyObject *key, const CryptChooserEntry *const *chooser) {
  return ChooserWalk(h, key, chooser, CryptDirectionDecrypt);
}

// Relies on h->method being set, which CheckRunning confirms before each call. The direction plays
// no part here, because it was settled when ChooserWalk chose the method.
QSInt32 HandlerUpdate(Handler *h, unsigned char *out, QSUns32 *outLength, QSUns32 room, const unsigned char *in,
                      QSUns32 inLength) {
  return KitStatus(h->method->update(h->context, out, outLength, room, in, inLength));
}

QSInt32 HandlerFinal(Handler *h, unsigned char *out, QSUns32 *outLength, QSUns32 room) {
  return KitStatus(h->method->final(h->context, out, outLength, room));
}

// Update and final appear twice because both directions share one function; keeping encrypt and
// decrypt calls apart is the work of CheckRunning.
const HandlerOps kCipherHandlerOps = {HandlerDestroy, HandlerBlockSize, HandlerEncryptInit, HandlerDecryptInit,
                                      HandlerUpdate,  HandlerUpdate,    HandlerFinal,       HandlerFinal};

/* ---- Information types ---- */

QSInt32 RC4Add(CryptAlgorithm *a, const CryptInfoType *type, const void *) {
  // The parameter is ignored and a null value is stored: the entry's presence is the whole
  // information. CryptAlgGetInfo therefore succeeds for it and hands back null.
  return InfoListAdd(&a->info, type, nullptr);
}

// The handler starts with no method and no context; both come with the first init. Its memory is
// not on the algorithm's list, since HandlerDestroy frees it.
QSInt32 RC4MakeHandler(CryptAlgorithm *a, const CryptInfoType *type) {
  Handler *h = static_cast<Handler *>(QSMemAlloc(sizeof(Handler)));
  if (!h) return CryptErrNoMemory;
  *h = Handler{kCipherHandlerKind, nullptr, type, nullptr, HandlerSetUp, nullptr, 0, &kCipherHandlerOps};
  a->handler = h;
  return CryptOK;
}

QSInt32 RC4ReadBack(void **, const void *, const CryptInfoType *) { return CryptErrAlgInfoNoReadBack; }

// Copies the key bytes into memory owned by the key object, so the caller may change or release
// its own buffer afterwards.
QSInt32 ItemSet(CryptKeyObject *k, const CryptInfoType *type, const void *info) {
  const CryptItem *item = static_cast<const CryptItem *>(info);
  // An empty item is accepted even with a null data pointer; a positive length without data is
  // not.
  if (!item || (item->len > 0 && !item->data)) return CryptErrBadKeyLength;
  // Keeps the 32-bit sum below from wrapping, which would allocate a small block and then copy a
  // huge length into it.
  if (item->len > 0xFFFFFFFFu - sizeof(CryptItem)) return CryptErrNoMemory;
  // One block: the recorded item followed by the copied bytes.
  QSUns32 size = (QSUns32)sizeof(CryptItem) + item->len;
  CryptItem *copy = static_cast<CryptItem *>(MemListAlloc(&k->memory, size));
  if (!copy) return CryptErrNoMemory;
  // The bytes start right after the structure. With a 16-byte CryptItem and a 5-byte key the block
  // is 21 bytes and data points at offset 16; clearing that one block wipes the key as well.
  copy->data = reinterpret_cast<unsigned char *>(copy + 1);
  copy->len = item->len;
  if (item->len) std::memcpy(copy->data, item->data, item->len);
  QSInt32 status = InfoListAdd(&k->info, type, copy);
  // Without an information entry the copy could not be found again, so it is wiped and freed now
  // instead of staying until the key is destroyed.
  if (status != CryptOK) MemListRemove(&k->memory, copy);
  return status;
}

QSInt32 ItemReadBack(void **, const void *, const CryptInfoType *) { return CryptErrKeyInfoNoReadBack; }

const CryptInfoType kAlgInfoRC4 = {RC4Add, RC4MakeHandler, nullptr, RC4ReadBack};
const CryptInfoType kKeyInfoItem = {nullptr, nullptr, ItemSet, ItemReadBack};

// The two entries differ in direction alone and name the same method.
const CryptChooserEntry kRC4Encrypt = {&kAlgInfoRC4, CryptDirectionEncrypt, &kKeyInfoItem, &CryptMethodRC4};
const CryptChooserEntry kRC4Decrypt = {&kAlgInfoRC4, CryptDirectionDecrypt, &kKeyInfoItem, &CryptMethodRC4};

/* ---- Shared checks of the update and final calls ---- */

QSInt32 CheckRunning(CryptAlgorithm *a, CryptAlgorithm *randomAlgorithm, QSInt32 direction) {
  if (!ValidAlgorithm(a)) return CryptErrBadAlgObject;
  // The random algorithm is optional. When given it must be a live object, but it is not handed on
  // to the method.
  if (randomAlgorithm && !ValidAlgorithm(randomAlgorithm)) return CryptErrBadRandomObject;
  if (!a->handler) return CryptErrNoAlgInfo;
  if (a->handler->kind != kCipherHandlerKind) return CryptErrWrongKind;
  // The stored value is the direction plus one, so 0 can mean not initialised whatever number a
  // direction has. A decrypt call after an encrypt init fails here.
  if (a->initialised != direction + 1 || !a->handler->method) return CryptErrNotInitialised;
  return CryptOK;
}

// Both objects are checked before any state changes, so a bad key handle leaves an earlier
// successful init usable.
QSInt32 Init(CryptAlgorithm *a, CryptKeyObject *key, const CryptChooserEntry *const *chooser, QSInt32 direction) {
  if (!ValidAlgorithm(a)) return CryptErrBadAlgObject;
  if (!ValidKey(key)) return CryptErrBadKeyObject;
  if (!a->handler) return CryptErrNoAlgInfo;
  if (a->handler->kind != kCipherHandlerKind) return CryptErrWrongKind;
  // A failed init leaves nothing usable from an earlier one.
  a->initialised = 0;
  Handler *h = a->handler;
  QSInt32 status =
      direction == CryptDirectionEncrypt ? h->ops->encryptInit(h, key, chooser) : h->ops->decryptInit(h, key, chooser);
  if (status == CryptOK) a->initialised = direction + 1;
  return status;
}

}  // namespace

// Returns 0 for success, the reverse of CryptKeyInfoItem. CryptAlgSetInfo and CryptAlgGetInfo test
// for exactly that, so the two getter kinds cannot be swapped.
extern "C" QSInt32 CryptAlgInfoRC4(const CryptInfoType **type) {
  if (!type) return 1;
  *type = &kAlgInfoRC4;
  return 0;
}

// Returns 1 for success, as CryptKeySetInfo and CryptKeyGetInfo expect.
extern "C" QSInt32 CryptKeyInfoItem(const CryptInfoType **type) {
  if (!type) return 0;
  *type = &kKeyInfoItem;
  return 1;
}

// The closing null is what ends ChooserWalk; new entries go before it, and earlier ones are
// preferred.
extern "C" const CryptChooserEntry *const CryptProgramChooser[] = {&kRC4Encrypt, &kRC4Decrypt, nullptr};

/* ---- Algorithm objects ---- */

extern "C" QSInt32 CryptAlgCreate(CryptAlgorithm **algorithm) {
  if (!algorithm) return CryptErrBadAlgObject;
  *algorithm = nullptr;
  CryptAlgorithm *a = static_cast<CryptAlgorithm *>(QSMemAlloc(sizeof(CryptAlgorithm)));
  if (!a) return CryptErrNoMemory;
  *a = CryptAlgorithm{};
  a->kind = kAlgorithmKind;
  a->self = a;
  // Linked in once kind and self are set, so an object found in the list also passes the other
  // checks.
  a->liveNext = gLiveAlgorithms;
  gLiveAlgorithms = a;
  *algorithm = a;
  return CryptOK;
}

extern "C" QSInt32 CryptAlgDestroy(CryptAlgorithm **algorithm) {
  if (!algorithm) return CryptErrBadAlgObject;
  CryptAlgorithm *a = *algorithm;
  *algorithm = nullptr;
  // The caller's pointer is already null by now, even when the handle is refused. A null handle is
  // an error here, unlike in CryptKeyDestroy.
  if (!ValidAlgorithm(a)) return CryptErrBadAlgObject;
  // Unlinking comes before any release, so the handle stops being valid before its parts
  // disappear.
  Unlink(&gLiveAlgorithms, a);
  if (a->handler) a->handler->ops->destroy(a->handler);
  MemListFreeAll(&a->memory);
  InfoListFree(&a->info);
  ClearAndFree(a, sizeof *a);
  return CryptOK;
}

extern "C" QSInt32 CryptAlgSetInfo(CryptAlgorithm *algorithm, CryptAlgInfoGetter getter, const void *parameter) {
  if (!ValidAlgorithm(algorithm)) return CryptErrBadAlgObject;
  const CryptInfoType *type = nullptr;
  if (!getter || getter(&type) != 0 || !type || !type->add || !type->makeHandler) return CryptErrAlgInfoGetter;
  // An algorithm takes its information once; a different one needs a new object.
  if (algorithm->info.count > 0) return CryptErrAlgInfoAlreadySet;
  QSInt32 status = type->add(algorithm, type, parameter);
  if (status != CryptOK) return status;
  status = type->makeHandler(algorithm, type);
  if (status != CryptOK || !algorithm->handler) {
    // Without a handler the information is taken back, so the call can be repeated.
    algorithm->info.count = 0;
    // Any makeHandler failure is reported as lack of memory, whatever status it returned.
    return CryptErrNoMemory;
  }
  return CryptOK;
}

extern "C" QSInt32 CryptAlgGetInfo(void **value, CryptAlgorithm *algorithm, CryptAlgInfoGetter getter) {
  if (!ValidAlgorithm(algorithm)) return CryptErrBadAlgObject;
  const CryptInfoType *type = nullptr;
  if (!getter || getter(&type) != 0 || !type) return CryptErrAlgInfoGetter;
  if (algorithm->info.count == 0) return CryptErrNoAlgInfo;
  void *found = nullptr;
  if (InfoEntry *e = InfoListFind(&algorithm->info, type)) {
    found = e->value;
  } else {
    QSInt32 status = type->readBack ? type->readBack(&found, algorithm, type) : CryptErrAlgInfoNoReadBack;
    if (status != CryptOK) return status;
  }
  // The value pointer is optional, so a caller can pass null just to learn whether the information
  // is available.
  if (value) *value = found;
  return CryptOK;
}

/* ---- Key objects ---- */

extern "C" QSInt32 CryptKeyCreate(CryptKeyObject **key) {
  if (!key) return CryptErrBadKeyObject;
  *key = nullptr;
  CryptKeyObject *k = static_cast<CryptKeyObject *>(QSMemAlloc(sizeof(CryptKeyObject)));
  if (!k) return CryptErrNoMemory;
  *k = CryptKeyObject{};
  k->kind = kKeyKind;
  k->self = k;
  k->liveNext = gLiveKeys;
  gLiveKeys = k;
  *key = k;
  return CryptOK;
}

extern "C" QSInt32 CryptKeyDestroy(CryptKeyObject **key) {
  if (!key) return CryptErrBadKeyObject;
  CryptKeyObject *k = *key;
  *key = nullptr;
  // Destroying a null key succeeds, so cleanup code may call this without testing first.
  if (!k) return CryptOK;
  if (!ValidKey(k)) return CryptErrBadKeyObject;
  Unlink(&gLiveKeys, k);
  // The information entries point into these blocks, but InfoListFree does not follow its values,
  // so this order is harmless.
  MemListFreeAll(&k->memory);
  InfoListFree(&k->info);
  ClearAndFree(k, sizeof *k);
  return CryptOK;
}

extern "C" QSInt32 CryptKeySetInfo(CryptKeyObject *key, CryptKeyInfoGetter getter, const void *info) {
  if (!ValidKey(key)) return CryptErrBadKeyObject;
  const CryptInfoType *type = nullptr;
  if (!getter || !getter(&type) || !type || !type->set) return CryptErrWrongKind;
  // Key information is set once per object. A failed set adds no entry, so the call can be
  // repeated.
  if (key->info.count > 0) return CryptErrKeyInfoAlreadySet;
  return type->set(key, type, info);
}

extern "C" QSInt32 CryptKeyGetInfo(void **value, CryptKeyObject *key, CryptKeyInfoGetter getter) {
  if (!ValidKey(key)) return CryptErrBadKeyObject;
  const CryptInfoType *type = nullptr;
  if (!getter || !getter(&type) || !type) return CryptErrWrongKind;
  void *found = nullptr;
  // Uses the same lookup as ChooserWalk, so it reports what an init would find for this type.
  QSInt32 status = KeyInfoFor(&found, key, type);
  if (status != CryptOK) return status;
  if (value) *value = found;
  return CryptOK;
}

/* ---- Encryption and decryption ---- */

extern "C" QSInt32 CryptEncryptInit(CryptAlgorithm *algorithm, CryptKeyObject *key,
                                    const CryptChooserEntry *const *chooser, void *) {
  // The unnamed last argument is ignored, here and in the calls below.
  return Init(algorithm, key, chooser, CryptDirectionEncrypt);
}

extern "C" QSInt32 CryptDecryptInit(CryptAlgorithm *algorithm, CryptKeyObject *key,
                                    const CryptChooserEntry *const *chooser, void *) {
  return Init(algorithm, key, chooser, CryptDirectionDecrypt);
}

extern "C" QSInt32 CryptEncryptUpdate(CryptAlgorithm *algorithm, unsigned char *out, QSUns32 *outLength, QSUns32 room,
                                      const unsigned char *in, QSUns32 inLength, CryptAlgorithm *randomAlgorithm,
                                      void *) {
  QSInt32 status = CheckRunning(algorithm, randomAlgorithm, CryptDirectionEncrypt);
  if (status != CryptOK) return status;
  Handler *h = algorithm->handler;
  // A failed update leaves the initialised mark alone, so the next call again reaches the method.
  return h->ops->encryptUpdate(h, out, outLength, room, in, inLength);
}

extern "C" QSInt32 CryptDecryptUpdate(CryptAlgorithm *algorithm, unsigned char *out, QSUns32 *outLength, QSUns32 room,
                                      const unsigned char *in, QSUns32 inLength, CryptAlgorithm *randomAlgorithm,
                                      void *) {
  QSInt32 status = CheckRunning(algorithm, randomAlgorithm, CryptDirectionDecrypt);
  if (status != CryptOK) return status;
  Handler *h = algorithm->handler;
  return h->ops->decryptUpdate(h, out, outLength, room, in, inLength);
}

extern "C" QSInt32 CryptEncryptFinal(CryptAlgorithm *algorithm, unsigned char *out, QSUns32 *outLength, QSUns32 room,
                                     CryptAlgorithm *randomAlgorithm, void *) {
  QSInt32 status = CheckRunning(algorithm, randomAlgorithm, CryptDirectionEncrypt);
  if (status != CryptOK) return status;
  Handler *h = algorithm->handler;
  return h->ops->encryptFinal(h, out, outLength, room);
}

extern "C" QSInt32 CryptDecryptFinal(CryptAlgorithm *algorithm, unsigned char *out, QSUns32 *outLength, QSUns32 room,
                                     CryptAlgorithm *randomAlgorithm, void *) {
  QSInt32 status = CheckRunning(algorithm, randomAlgorithm, CryptDirectionDecrypt);
  if (status != CryptOK) return status;
  Handler *h = algorithm->handler;
  // Final does not reset the initialised mark either; later calls in the same direction still pass
  // CheckRunning, and the method decides what they do.
  return h->ops->decryptFinal(h, out, outLength, room);
}

/* ---- Bit length ---- */

extern "C" QSUns32 CryptSignificantBits(const unsigned char *bytes, QSUns32 length) {
  if (!bytes) return 0;
  QSUns32 n = 0;
  while (n < length && bytes[n] == 0) ++n;
  // Empty input and input made up of zero bytes have no significant bits.
  if (n == length) return 0;
  QSUns32 bits = 0;
  // Counts the bits of the first non-zero byte up to its highest set bit: 0x01 gives 1, 0x1F gives
  // 5, 0x80 gives 8.
  for (unsigned char top = bytes[n]; top; top >>= 1) ++bits;
  QSUns32 rest = length - n - 1;
  // Caps the result where rest * 8 + bits would exceed 32 bits. With bits at 8 the largest rest
  // let through is 536870910.
  if (rest > (0xFFFFFFFFu - bits) / 8) return 0xFFFFFFFFu;
  // The bytes 00 01 FF skip one byte, give bits = 1 and rest = 1, and so the result is 9.
  return rest * 8 + bits;
}
