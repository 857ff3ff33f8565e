// Encryption handlers: the registry, the security state of documents and
// the built-in standard handler's procedures.
#include "security_priv.h"

#include "pd_security.h"

#include <cstddef>
#include <cstring>

#include "lym_security.h"
#include "model_priv.h"
#include "qs_atom.h"
#include "qs_record.h"
#include "qs_mem.h"
#include "qs_text.h"

// Finds the handler that a document's encryption dictionary names and carries its data, rights and
// key through opening, changing and saving. A document holds two pairs of handler and data: the
// current one it was opened with and the new one for the next save. Opening points both at the
// same block, so the code that frees data compares the two pointers first. Setters alter the new
// pair; PDDocPrepareSaveSecurity writes it to the dictionary, then PDDocAdoptSaveSecurity makes it
// current. PDDocResetNewSecurity drops it instead. Registration needs PDCryptRegistryInit to have
// run.
struct PDCryptHandlerRec {
  PDCryptHandlerProcs *procs;
  QSAtom filter;
  QSAtom uiName;
  void *clientValue;
  PDCryptHandlerRec *next;
};

namespace {

struct Registry {
  PDCryptHandlerRec *first;
  PDCryptHandlerRec *last;
  PDCryptHandlerRec builtin;  // Standard, when nobody registered it
};

// A shorter record that ends before freeSecurityData is accepted, so that callback is used only
// after QSSizeCovers confirms that the record holds it.
constexpr QSUns32 kMinProcsSize = offsetof(PDCryptHandlerProcs, freeSecurityData);

Registry *Reg() {
  PDModelGlobals *g = PDGetModelGlobals();
  return g ? static_cast<Registry *>(g->cryptHandlers) : nullptr;
}

// Registered handlers are tried first, so one registered for Standard takes precedence over the
// built-in one. Gives null when nothing matches.
PDCryptHandlerRec *Find(QSAtom filter) {
  Registry *r = Reg();
  if (!r) return nullptr;
  for (PDCryptHandlerRec *h = r->first; h; h = h->next)
    if (h->filter == filter) return h;
  if (r->builtin.procs && filter == r->builtin.filter) return &r->builtin;
  return nullptr;
}

PDCryptHandlerRec *Handler(void *h) { return static_cast<PDCryptHandlerRec *>(h); }

PDCryptHandlerProcs *Procs(void *h) { return h ? Handler(h)->procs : nullptr; }

// Data go back to the handler given here, which has to be their maker. If its record is too short
// for the callback or leaves it null, the data are released with QSMemFree and must be a single
// block from that allocator.
void FreeSecurityData(PDDoc doc, void *handler, void *data) {
  if (!data) return;
  PDCryptHandlerProcs *p = Procs(handler);
  if (p && QSSizeCovers(p, PDCryptHandlerProcs, freeSecurityData) && p->freeSecurityData)
    p->freeSecurityData(doc, data);
  else
    QSMemFree(data);
}

// Replaces the new security data, freeing the old unless the opening
// handler still holds it.
void ReplaceNewData(PDDoc doc, void *freeWith, void *data) {
  if (data == doc->newSecurityData) return;
  if (doc->newSecurityData && doc->newSecurityData != doc->securityData)
    FreeSecurityData(doc, freeWith, doc->newSecurityData);
  doc->newSecurityData = data;
}

void *FreshData(PDDoc doc, PDCryptHandlerRec *h) {
  PDCryptHandlerProcs *p = h->procs;
  if (!p || !p->newSecurityData) return nullptr;
  return p->newSecurityData(doc, LymObjGetNull());
}

void FreeKey(unsigned char *key, QSInt32 length) {
  if (!key) return;
  if (length > 0) QSMemSecureClear(key, (QSUns32)length);
  QSMemFree(key);
}

// The size field serves as a tag: a block of another size counts as no data, which makes
// authorizing give no rights and the key stay null.
LymStdSecurityData *StdData(void *data) {
  auto *d = static_cast<LymStdSecurityData *>(data);
  return d && d->size == LymStdSecurityDataSize ? d : nullptr;
}

void QSCALL FreeStdData(PDDoc, void *data) { LymStdSecurityDataFree(static_cast<LymStdSecurityData *>(data)); }

}  // namespace

// A second call does nothing. The globals get the registry only once the built-in handler exists,
// so a raise frees the partial registry and leaves them unset.
void PDCryptRegistryInit(void) {
  PDModelGlobals *g = PDGetModelGlobals();
  if (!g || g->cryptHandlers) return;
  auto *r = static_cast<Registry *>(QSMemCallocChecked(1, sizeof(Registry)));
  QSErrorCode err = QSTry([&] {
    r->builtin.filter = QSAtom_Standard;
    r->builtin.uiName = r->builtin.filter;
    r->builtin.procs = LymStdSecurityCreateHandler();
  });
  if (err) {
    QSMemFree(r);
    QSRaiseNoReturn(err);
  }
  g->cryptHandlers = r;
}

// Frees the entries and the built-in procs, which were allocated here; the procs of registered
// handlers stay with whoever registered them.
void PDCryptRegistryDestroy(void) {
  PDModelGlobals *g = PDGetModelGlobals();
  Registry *r = g ? static_cast<Registry *>(g->cryptHandlers) : nullptr;
  if (!r) return;
  for (PDCryptHandlerRec *h = r->first; h;) {
    PDCryptHandlerRec *next = h->next;
    QSMemFree(h);
    h = next;
  }
  QSMemFree(r->builtin.procs);
  QSMemFree(r);
  g->cryptHandlers = nullptr;
}

// The procs record is kept by pointer, not copied, so it has to outlive the registry. A size below
// kMinProcsSize or above 65535 raises, and so does a filter or UI name that a registered handler
// already has.
extern "C" PDCryptHandler QSCALL PDRegisterCryptHandlerEx(PDCryptHandlerProcs *procs, const char *filter,
                                                          const char *uiName, void *clientValue) {
  Registry *r = Reg();
  if (!r || !procs || !filter || !uiName || procs->size < kMinProcsSize || procs->size > 0xFFFF)
    QSRaiseNoReturn(PDErrNotOpen);
  QSAtom f = QSAtomFromString(filter);
  QSAtom ui = QSAtomFromString(uiName);
  for (PDCryptHandlerRec *h = r->first; h; h = h->next)
    if (h->filter == f || h->uiName == ui) QSRaiseNoReturn(PDErrHandlerExists);
  auto *h = static_cast<PDCryptHandlerRec *>(QSMemCallocChecked(1, sizeof(PDCryptHandlerRec)));
  h->procs = procs;
  h->filter = f;
  h->uiName = ui;
  h->clientValue = clientValue;
  if (r->last)
    r->last->next = h;
  else
    r->first = h;
  r->last = h;
  return h;
}

extern "C" PDCryptHandler QSCALL PDRegisterCryptHandler(PDCryptHandlerProcs *procs, const char *filter,
                                                        const char *uiName) {
  return PDRegisterCryptHandlerEx(procs, filter, uiName, nullptr);
}

extern "C" void PDEnumCryptHandlers(PDCryptHandlerEnumProc proc, void *clientData) {
  Registry *r = Reg();
  if (!r || !proc) return;
  for (PDCryptHandlerRec *h = r->first; h; h = h->next)
    if (!proc(h->filter, clientData)) break;
}

extern "C" const char *PDCryptHandlerGetUIName(QSAtom filter) {
  Registry *r = Reg();
  if (!r) return "";
  for (PDCryptHandlerRec *h = r->first; h; h = h->next)
    if (h->filter == filter) return QSAtomGetString(h->uiName);
  return "";
}

// Version 5, or version 4 whose stream or string filter's method is an
// AES one.
static bool UsesAES(LymObj encrypt, QSInt32 version) {
  if (version == 5) return true;
  if (version != 4) return false;
  LymObj filters = LymDictGetValue(encrypt, QSAtomFromString("CF"));
  if (LymObjGetType(filters) != LymTypeDict) return false;
  // Either filter is enough: each key names an entry of CF, whose CFM gives the method. If StmF
  // leads to AESV2, StrF is not looked at. A missing or wrongly typed step moves on to the next
  // key.
  for (const char *key : {"StmF", "StrF"}) {
    LymObj name = LymDictGetValue(encrypt, QSAtomFromString(key));
    if (LymObjGetType(name) != LymTypeName) continue;
    LymObj filter = LymDictGetValue(filters, LymNameGetAtom(name));
    if (LymObjGetType(filter) != LymTypeDict) continue;
    LymObj method = LymDictGetValue(filter, QSAtomFromString("CFM"));
    if (LymObjGetType(method) != LymTypeName) continue;
    const char *text = QSAtomGetString(LymNameGetAtom(method));
    if (text && (!std::strcmp(text, "AESV2") || !std::strcmp(text, "AESV3"))) return true;
  }
  return false;
}

// Handler and data are stored on the document before authorizing, because the callbacks look for
// them there. A raise in a later step leaves them set for PDDocReleaseSecurity to free.
void PDDocOpenSecurity(PDDoc doc, PDAuthProc plain, PDAuthProcEx ex, void *clientData) {
  LymObj encrypt = LymDocGetEncrypt(doc->lymDoc);
  if (LymObjGetType(encrypt) != LymTypeDict) return;
  LymObj filter = LymDictGetValue(encrypt, QSAtom_Filter);
  LymObj v = LymDictGetValue(encrypt, QSAtom_V);
  QSInt32 version = LymObjGetType(v) == LymTypeInteger ? LymIntegerGetValue(v) : 0;
  // Versions up to 1 go on, and a missing V counts as 0. Version 2 raises PDErrCryptDictVersion;
  // version 4 with an AESV2 filter raises PDErrCryptAES.
  if (version > 1) QSRaiseNoReturn(UsesAES(encrypt, version) ? PDErrCryptAES : PDErrCryptDictVersion);
  PDCryptHandlerRec *h = LymObjGetType(filter) == LymTypeName ? Find(LymNameGetAtom(filter)) : nullptr;
  if (!h) QSRaiseNoReturn(PDErrNoCryptHandler);
  doc->openHandler = doc->newHandler = h;
  if (h->procs && h->procs->newSecurityData) {
    void *data = h->procs->newSecurityData(doc, encrypt);
    doc->securityData = doc->newSecurityData = data;
  }
  doc->perms = 0;
  if (!h->procs) QSRaiseNoReturn(PDErrNoHandler);
  if (h->procs->authorize) doc->perms |= h->procs->authorize(doc, nullptr, PDPermOpen);
  if (!(doc->perms & PDPermOpen)) {
    QSBool ok = 0;
    if (plain)
      ok = plain(doc);
    else if (ex)
      ok = ex(doc, clientData);
    else
      QSRaiseNoReturn(PDErrNotAuthorized);
    // The callback's yes is not enough: the open right must be in perms by now, which a call to
    // PDDocAuthorize from the callback can bring about.
    if (!ok || !(doc->perms & PDPermOpen)) QSRaiseNoReturn(PDErrNotAuthorized);
  }
  if (h->procs->getCryptKey) {
    unsigned char *key = nullptr;
    QSInt32 length = 0;
    h->procs->getCryptKey(doc, &key, &length);
    // The key block is cleared and freed even when LymDocSetCryptKey raises; the error goes on
    // only afterwards.
    QSErrorCode err = QSTry([&] { LymDocSetCryptKey(doc->lymDoc, version, key, length); });
    FreeKey(key, length);
    QSRaiseIfError(err);
  }
}

// A block shared by both fields is skipped by the first test and freed once by the second. Each
// free is guarded separately, so a raise in one does not prevent the other.
void PDDocReleaseSecurity(PDDoc doc) {
  if (doc->securityData && doc->securityData != doc->newSecurityData)
    QSTryIgnore([&] { FreeSecurityData(doc, doc->openHandler, doc->securityData); });
  if (doc->newSecurityData) QSTryIgnore([&] { FreeSecurityData(doc, doc->newHandler, doc->newSecurityData); });
  doc->securityData = doc->newSecurityData = nullptr;
}

// Rights only accumulate here. The result holds all rights gained so far, not just those wanted,
// so a caller has to test the bits it needs.
extern "C" PDPerms QSCALL PDDocAuthorize(PDDoc doc, PDPerms wanted, void *authData) {
  PDDocCheckOpen(doc);
  PDCryptHandlerProcs *p = Procs(doc->openHandler);
  if (!p) QSRaiseNoReturn(PDErrNoHandler);
  if (p->authorize) doc->perms |= p->authorize(doc, authData, wanted);
  return doc->perms;
}

extern "C" QSBool PDDocGetAuthData(PDDoc doc, PDPerms wanted, void **authData) {
  PDDocCheckOpen(doc);
  PDCryptHandlerProcs *p = Procs(doc->openHandler);
  if (!p || !p->getAuthData) return 0;
  return p->getAuthData(doc, wanted, authData);
}

extern "C" void PDDocFreeAuthData(PDDoc doc, void *authData) {
  PDDocCheckOpen(doc);
  if (!authData) return;
  PDCryptHandlerProcs *p = Procs(doc->openHandler);
  if (p && QSSizeCovers(p, PDCryptHandlerProcs, freeAuthData) && p->freeAuthData)
    p->freeAuthData(doc, authData);
  else
    QSMemFree(authData);
}

extern "C" void *QSCALL PDDocGetCryptHandlerClientData(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->openHandler ? Handler(doc->openHandler)->clientValue : nullptr;
}

extern "C" void *QSCALL PDDocGetSecurityData(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->securityData;
}

extern "C" void *QSCALL PDDocGetNewSecurityData(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->newSecurityData;
}

extern "C" void *QSCALL PDDocNewSecurityData(PDDoc doc) {
  PDDocCheckOpen(doc);
  if (!doc->newHandler) QSRaiseNoReturn(PDErrNoHandler);
  return FreshData(doc, Handler(doc->newHandler));
}

// The document takes over securityData and frees the block it replaces. The handler's
// setSecurityData runs first, while the old data are still in place.
extern "C" void QSCALL PDDocSetNewSecurityData(PDDoc doc, void *securityData) {
  PDDocCheckPermission(doc, PDPermSecure);
  if (!doc->newHandler) QSRaiseNoReturn(PDErrNoHandler);
  PDCryptHandlerProcs *p = Procs(doc->newHandler);
  if (p && p->setSecurityData) p->setSecurityData(doc, securityData);
  ReplaceNewData(doc, doc->newHandler, securityData);
}

extern "C" void QSCALL PDDocSetNewCryptHandler(PDDoc doc, QSAtom filter) {
  PDDocCheckPermission(doc, PDPermSecure);
  PDCryptHandlerRec *h = nullptr;
  if (filter != PDNoCryptHandler) {
    h = Find(filter);
    if (!h) QSRaiseNoReturn(PDErrNoCryptHandler);
  }
  if (h == doc->newHandler) return;
  // Fresh data are made before the old are dropped, so a raise here changes nothing. newHandler
  // changes last because the old handler has to free its own data.
  void *data = h ? FreshData(doc, h) : nullptr;
  ReplaceNewData(doc, doc->newHandler, data);
  doc->newHandler = h;
}

extern "C" QSAtom QSCALL PDDocGetNewCryptHandler(PDDoc doc) {
  PDDocCheckOpen(doc);
  return doc->newHandler ? Handler(doc->newHandler)->filter : PDNoCryptHandler;
}

extern "C" void QSCALL PDDocGetNewSecurityInfo(PDDoc doc, PDPerms *rights) {
  PDDocCheckOpen(doc);
  PDCryptHandlerProcs *p = Procs(doc->newHandler);
  if (p && p->getSecurityInfo) {
    p->getSecurityInfo(doc, rights);
    return;
  }
  if (rights) *rights = 0xFFFC;
}

extern "C" QSBool PDDocNewSecurityDataFromUser(PDDoc doc) {
  PDDocCheckOpen(doc);
  PDCryptHandlerProcs *p = Procs(doc->newHandler);
  if (!p || !QSSizeCovers(p, PDCryptHandlerProcs, newSecurityDataFromUser) || !p->newSecurityDataFromUser) return 0;
  QSAtom filter = doc->newHandler ? Handler(doc->newHandler)->filter : PDNoCryptHandler;
  void *data = nullptr;
  // The callback may change filter as well as data, so the filter is looked up again after it
  // returns.
  if (!p->newSecurityDataFromUser(doc, &filter, &data)) return 0;
  PDDocCheckPermission(doc, PDPermSecure);
  PDCryptHandlerRec *h = nullptr;
  if (filter != PDNoCryptHandler) {
    h = Find(filter);
    if (!h) QSRaiseNoReturn(PDErrNoCryptHandler);
  }
  if (h != doc->newHandler) {
    // The old handler frees its own data here; the new handler's fresh data hold the place until
    // the chosen data replace them below.
    ReplaceNewData(doc, doc->newHandler, h ? FreshData(doc, h) : nullptr);
    doc->newHandler = h;
  }
  ReplaceNewData(doc, doc->newHandler, data);
  return 1;
}

extern "C" void PDDocResetNewSecurity(PDDoc doc) {
  PDDocCheckOpen(doc);
  void *old = doc->newSecurityData;
  doc->newSecurityData = doc->securityData;
  // The data go back to the handler that made them.
  if (old && old != doc->securityData) FreeSecurityData(doc, doc->newHandler, old);
  // Changed last, since newHandler has to name the maker of the dropped data while they are freed.
  doc->newHandler = doc->openHandler;
}

// The caller owns the key it gets and passes it to PDDocAdoptSaveSecurity, which clears and frees
// it. Without a handler or a getCryptKey callback it stays null with length 0.
extern "C" void PDDocPrepareSaveSecurity(PDDoc doc, unsigned char **key, QSInt32 *length) {
  PDDocCheckOpen(doc);
  *key = nullptr;
  *length = 0;
  LymDoc lym = doc->lymDoc;
  // Rewriting the dictionary for a save must not count as an edit, so the flag is put back
  // afterwards, even after a raise.
  QSBool dirty = LymDocIsDirty(lym);
  LymObj encrypt = LymDocGetEncrypt(lym);
  PDCryptHandlerRec *h = Handler(doc->newHandler);
  QSErrorCode err = QSTry([&] {
    if (h) {
      // The dictionary is reused only for an unchanged handler. Another handler starts from a new
      // one, so no entries of the former handler remain.
      if (h != doc->openHandler || LymObjGetType(encrypt) != LymTypeDict) {
        encrypt = LymDictNew(lym, 1, 6);
        LymDictPutValue(encrypt, QSAtom_Filter, LymNameNew(lym, 0, h->filter));
      }
      LymObj v = LymDictGetValue(encrypt, QSAtom_V);
      if (LymObjGetType(v) != LymTypeInteger || LymIntegerGetValue(v) != 1)
        LymDictPutValue(encrypt, QSAtom_V, LymIntegerNew(lym, 0, 1));
      if (h->procs && h->procs->fillEncryptDict) h->procs->fillEncryptDict(doc, encrypt);
      LymDocSetEncrypt(lym, encrypt);
    } else if (LymObjGetType(encrypt) == LymTypeDict) {
      LymDocSetEncrypt(lym, LymObjGetNull());
    }
  });
  LymDocSetDirty(lym, dirty);
  QSRaiseIfError(err);
  if (h && h->procs && h->procs->getCryptKey) h->procs->getCryptKey(doc, key, length);
}

extern "C" void PDDocAdoptSaveSecurity(PDDoc doc, QSBool copy, unsigned char *key, QSInt32 length) {
  // Done first, so the key is wiped on each way out, including a raise from PDDocCheckOpen.
  FreeKey(key, length);
  PDDocCheckOpen(doc);
  if (copy) return;
  if (doc->newSecurityData != doc->securityData) {
    // The old data go back to the handler that opened the document, so openHandler may change only
    // after this.
    FreeSecurityData(doc, doc->openHandler, doc->securityData);
    doc->securityData = doc->newSecurityData;
  }
  doc->openHandler = doc->newHandler;
  // With full access the rights stay as they are. Otherwise the four rights in kSaved follow the
  // security just saved, and the other bits are kept.
  if (!(doc->perms & PDPermFullAccess)) {
    PDPerms info = 0xFFFC;
    PDDocGetNewSecurityInfo(doc, &info);
    const PDPerms kSaved = PDPermPrint | PDPermEdit | PDPermCopy | PDPermEditNotes;
    doc->perms = (doc->perms & ~kSaved) | (info & kSaved);
  }
}

// The built-in standard handler.

extern "C" PDCryptHandlerProcs *LymStdSecurityCreateHandler(void) {
  auto *p = static_cast<PDCryptHandlerProcs *>(QSMemCallocChecked(1, sizeof(PDCryptHandlerProcs)));
  p->size = sizeof(PDCryptHandlerProcs);
  p->authorize = LymStdSecurityAuthorize;
  p->newSecurityData = LymStdSecurityNewData;
  p->getCryptKey = LymStdSecurityGetKey;
  // Its data hold passwords and keys: they are freed zero-filled.
  p->freeSecurityData = FreeStdData;
  return p;
}

extern "C" void *QSCALL LymStdSecurityNewData(PDDoc doc, LymObj encryptDict) {
  return LymStdSecurityDataNew(doc->lymDoc, encryptDict);
}

// Checks against the current data, not the new, so pending changes do not affect who is let in.
extern "C" PDPerms QSCALL LymStdSecurityAuthorize(PDDoc doc, void *authData, PDPerms wanted) {
  LymStdSecurityData *d = StdData(PDDocGetSecurityData(doc));
  if (!d) return 0;
  return LymStdSecurityCheck(d, doc->lymDoc, static_cast<const char *>(authData), wanted);
}

// Uses the new data, so a save gets the key of the chosen security; at opening both fields hold
// the same data. The caller has to free the block.
extern "C" void QSCALL LymStdSecurityGetKey(PDDoc doc, unsigned char **key, QSInt32 *length) {
  *key = nullptr;
  *length = 0;
  LymStdSecurityData *d = StdData(PDDocGetNewSecurityData(doc));
  if (!d) return;
  *key = static_cast<unsigned char *>(QSMemAllocChecked(LymDocKeyMax));
  std::memcpy(*key, d->documentKey, LymDocKeyMax);
  *length = LymDocKeyMax;
}
