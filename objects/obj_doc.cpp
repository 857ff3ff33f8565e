// The object layer's global record and the life of object documents.
#include "obj_priv.h"
#include "reader_priv.h"

#include <cstring>

#include "lym_slots.h"
#include "qs_mem.h"
#include "qs_text.h"

// Keeps one global record, made by LymInit and freed by LymTerminate, with a table of the open
// documents. SetUp builds a document and TearDown takes it apart, even half built, so failures and
// normal closing share one path. A document's slot is the top byte of its ids, which leads
// LymDocFromId back to it. Data blocks are charged to their document before they are allocated and
// uncharged when freed. A reread runs both steps on the same record, so the caller's LymDoc
// pointer stays good.
static LymGlobals *gLym = nullptr;

LymGlobals *LymGetGlobals(void) { return gLym; }

static void TearDown(LymDoc doc);

// A second call changes nothing, not even the budget. A budget of 50000 is raised to 100000.
void LymInit(LymScratchProvider scratch, LymFileSpecResolver resolver, QSInt32 budget) {
  if (gLym) return;
  gLym = static_cast<LymGlobals *>(QSMemCallocChecked(1, sizeof(LymGlobals)));
  gLym->scratchProvider = scratch;
  gLym->fileSpecResolver = resolver;
  gLym->budget = budget <= 100000 ? 100000 : budget;
  gLym->windowFirst = gLym->windowLast = -1;
  QSMemRegisterPurgeProc(LymPurgeProc, nullptr, 100);
  HFTLymRegister();
}

void LymTerminate(void) {
  if (!gLym) return;
  // An error here must not keep the documents and the global record from being freed.
  QSTryIgnore([] { HFTLymUnregister(); });
  for (int i = 0; i < LymMaxDocs; ++i) {
    LymDoc doc = gLym->docs[i];
    if (!doc) continue;
    // The owned stream is closed only after TearDown, which still has to drop the global window on
    // the document's read stream.
    QSStream owned = doc->ownedStream;
    TearDown(doc);
    if (owned) QSTryIgnore([&] { QSStreamClose(owned); });
    QSMemFree(doc);
  }
  QSMemUnregisterPurgeProc(LymPurgeProc, nullptr);
  QSMemFree(gLym);
  gLym = nullptr;
}

// Id 0x02000010 leads to docs[2]. The result is null once that document is gone.
LymDoc LymDocFromId(QSUns32 id) {
  if (!gLym) return nullptr;
  return gLym->docs[id >> 24];
}

// The charge comes first and is taken back if the allocation fails. LymDocFreeData must later get
// the same byte count, or the document's total drifts.
void *LymDocAllocData(LymDoc doc, QSUns32 bytes, bool zero) {
  LymDocReserve(doc, bytes);
  void *p = zero ? QSMemCalloc(1, bytes) : QSMemAlloc(bytes);
  if (!p) {
    LymDocUncharge(doc, bytes);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  return p;
}

void LymDocFreeData(LymDoc doc, void *block, QSUns32 bytes) {
  if (!block) return;
  QSMemFree(block);
  LymDocUncharge(doc, bytes);
}

LymStreamData *LymStreamDataNew(LymDoc doc) {
  // The charge is a flat 32, whatever the size of the struct, and LymDataSize gives the same
  // figure back on freeing.
  LymDocReserve(doc, 32);
  void *p = QSMemCalloc(1, sizeof(LymStreamData));
  if (!p) {
    LymDocUncharge(doc, 32);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  return static_cast<LymStreamData *>(p);
}

// Gives the bytes charged for a block, so it must agree with what was reserved. Arrays and
// dictionaries go by capacity, not count: capacity 4 makes 36, and growth in LymDictPutValue adds
// 8 for each slot. A string of 10 bytes makes 13.
QSUns32 LymDataSize(QSInt32 type, const void *block) {
  switch (type) {
    case LymTypeString: return (QSUns32) static_cast<const LymStringData *>(block)->count + 3;
    case LymTypeArray:
    case LymTypeDict: return 8u * static_cast<const LymArrayData *>(block)->capacity + 4;
    case LymTypeStream: return 32;
    default: return 0;
  }
}

void LymEntryFreeBlock(LymDoc doc, LymEntry *e) {
  QSInt32 type = e->typeMarks & 0x0F;
  void *block = e->value.block;
  if (type == LymTypeStream) {
    auto *sd = static_cast<LymStreamData *>(block);
    // The held bytes are reached through the stream's block, so they have to be freed before it.
    if (sd->held) LymDocFreeData(doc, sd->held, (QSUns32)sd->heldLength);
  }
  LymDocFreeData(doc, block, LymDataSize(type, block));
  e->value.block = nullptr;
  e->flags &= (uint8_t)~LymEntryDataPresent;
}

// Frees a composite's data block, where the entry holds one.
static void FreeBlock(LymDoc doc, LymEntry *e) {
  QSInt32 type = e->typeMarks & 0x0F;
  // Relies on the composite types being numbered in one run from LymTypeString to LymTypeStream.
  // For other types the value is no block and must not be freed.
  if (type < LymTypeString || type > LymTypeStream || !(e->flags & LymEntryDataPresent)) return;
  if (e->value.block) LymEntryFreeBlock(doc, e);
}

static void FreeTable(LymDoc doc, LymTable *t, QSInt32 perPage) {
  if (!t->pages) return;
  for (QSInt32 p = 0; p < t->pageCount; ++p) {
    LymEntry *entries = t->pages[p].entries;
    // A page can be without entries in memory; there is nothing to free for it then.
    if (!entries) continue;
    for (QSInt32 i = 0; i < perPage; ++i) FreeBlock(doc, &entries[i]);
    QSMemFree(entries);
  }
  QSMemFree(t->pages);
  t->pages = nullptr;
  t->pageCount = t->count = 0;
}

// Each part is tested or reset as it goes, so this also serves a document that SetUp left half
// built. The record itself, its owned stream and its keys are left to the caller.
static void TearDown(LymDoc doc) {
  FreeTable(doc, &doc->indirect, doc->entriesPerPage);
  FreeTable(doc, &doc->direct, doc->entriesPerPage);
  // The global window describes the read stream of one document. Left in place, it could be taken
  // for data of a later stream at the same address.
  if (gLym && gLym->windowStream && gLym->windowStream == doc->readStream) {
    gLym->windowStream = nullptr;
    gLym->windowFirst = gLym->windowLast = -1;
  }
  if (doc->parserStack) LymStackDestroy(doc->parserStack);
  doc->parserStack = nullptr;
  LymScratchClose(doc);
  for (int i = 0; i < 2; ++i) {
    QSMemFree(doc->id[i]);
    doc->id[i] = nullptr;
    doc->idLength[i] = 0;
  }
  // A document that never got a slot must not lower the count or clear another one's place.
  if (gLym && doc->slot >= 0 && doc->slot < LymMaxDocs && gLym->docs[doc->slot] == doc) {
    gLym->docs[doc->slot] = nullptr;
    gLym->docCount--;
  }
  doc->slot = -1;
}

static void InitTable(LymTable *t) {
  t->pages = static_cast<LymTablePage *>(QSMemCallocChecked(1, sizeof(LymTablePage)));
  t->pages[0].scratchPos = -2;
  t->pageCount = 1;
  t->count = 0;
}

// Expects a zeroed record, so that TearDown finds null for whatever wasn't reached.
static void SetUp(LymDoc doc, bool smallPages) {
  doc->slot = -1;
  doc->root = doc->info = doc->encrypt = gLym->null;
  // Major version in the high half, minor in the low byte: this is 1.2.
  doc->version = (1 << 16) | 2;
  doc->newestXref = -1;
  doc->sections = 0;
  doc->firstEntryPos = -1;
  doc->useStamp = gLym->useClock;
  doc->pageSize = smallPages ? 1024 : 4096;
  // Gives 51 entries for a page of 1024 bytes and 204 for one of 4096.
  doc->entriesPerPage = doc->pageSize / 20;
  QSErrorCode err = QSTry([&] {
    doc->parserStack = LymStackNew();
    LymScratchOpen(doc);
    InitTable(&doc->indirect);
    InitTable(&doc->direct);
    doc->tableBytes = 2 * 16;
    // The slot is taken after the steps that allocate, so a document enters the global table only
    // when the rest of it stands.
    int slot = -1;
    for (int i = 0; i < LymMaxDocs; ++i)
      if (!gLym->docs[i]) {
        slot = i;
        break;
      }
    if (slot < 0) QSRaiseNoReturn(LymErrTooManyDocs);
    gLym->docs[slot] = doc;
    gLym->docCount++;
    doc->slot = slot;
    // Slots are used again after a close; the serial tells apart documents that had the same one.
    doc->serial = gLym->serialCounter++;
  });
  if (err) {
    TearDown(doc);
    QSRaiseNoReturn(err);
  }
}

LymDoc LymDocAlloc(QSBool smallPages) {
  if (!gLym) QSRaiseNoReturn(QSErrBadParm);
  auto *doc = static_cast<LymDoc>(QSMemCallocChecked(1, sizeof(LymDocRec)));
  // SetUp has already cleaned up its own parts when it raises, so only the record is left to free.
  QSErrorCode err = QSTry([&] { SetUp(doc, smallPages != 0); });
  if (err) {
    QSMemFree(doc);
    QSRaiseNoReturn(err);
  }
  return doc;
}

LymDoc QSCALL LymDocNew(QSInt32 flags) {
  LymDoc doc = LymDocAlloc(false);
  QSErrorCode err = QSTry([&] {
    doc->root = LymDictNew(doc, true, 0);
    // Bit 0 of flags asks for an info dictionary; without it info stays null.
    if (flags & 1) doc->info = LymDictNew(doc, true, 0);
  });
  if (err) {
    LymDocDestroy(doc);
    QSRaiseNoReturn(err);
  }
  return doc;
}

// Leaves the owned stream open, which LymDocClose takes care of. The keys are wiped before the
// record goes back to the heap.
void LymDocDestroy(LymDoc doc) {
  if (!doc) return;
  TearDown(doc);
  QSMemSecureClear(doc->cryptKey, sizeof doc->cryptKey);
  QSMemSecureClear(doc->newCryptKey, sizeof doc->newCryptKey);
  QSMemFree(doc);
}

void QSCALL LymDocClose(LymDoc doc) {
  if (!doc) return;
  // Read out now, because the record is gone after LymDocDestroy.
  QSStream owned = doc->ownedStream;
  LymDocDestroy(doc);
  if (owned) QSTryIgnore([&] { QSStreamClose(owned); });
}

LymObj QSCALL LymDocGetRoot(LymDoc doc) { return doc->root; }
void LymDocSetRoot(LymDoc doc, LymObj root) { doc->root = root; }
LymObj QSCALL LymDocGetInfo(LymDoc doc) { return doc->info; }
void LymDocSetInfo(LymDoc doc, LymObj info) { doc->info = info; }
LymObj LymDocGetEncrypt(LymDoc doc) { return doc->encrypt; }
void LymDocSetEncrypt(LymDoc doc, LymObj encrypt) { doc->encrypt = encrypt; }
QSBool LymDocIsDirty(LymDoc doc) { return doc->dirty; }
void QSCALL LymDocSetDirty(LymDoc doc, QSBool dirty) { doc->dirty = dirty ? 1 : 0; }
QSBool LymDocWasRepaired(LymDoc doc) { return doc->repaired; }
void LymDocSetRepaired(LymDoc doc, QSBool repaired) { doc->repaired = repaired ? 1 : 0; }

void LymDocGetVersion(LymDoc doc, QSInt16 *major, QSInt16 *minor) {
  if (major) *major = (QSInt16)(doc->version >> 16);
  if (minor) *minor = (QSInt16)(doc->version & 0xFF);
}

// Only ever raises the minor number: from 1.2, minor 4 gives 1.4 and sets versionChanged, while
// minor 1 does nothing. The major number stays.
void LymDocRaiseMinorVersion(LymDoc doc, QSInt16 minor) {
  if ((doc->version & 0xFF) < minor) {
    doc->version = (doc->version & ~0xFFFF) | (minor & 0xFF);
    doc->versionChanged = 1;
  }
}

// The pointers lead into the document's own blocks and last until LymDocSetID replaces them or the
// document is torn down. With no ID at all, the outputs are left untouched.
QSBool LymDocGetID(LymDoc doc, const unsigned char **id1, const unsigned char **id2, QSInt32 *length1,
                   QSInt32 *length2) {
  if (!doc->id[0] && !doc->id[1]) return 0;
  if (id1) *id1 = doc->id[0];
  if (id2) *id2 = doc->id[1];
  if (length1) *length1 = doc->idLength[0];
  if (length2) *length2 = doc->idLength[1];
  return 1;
}

void LymDocSetID(LymDoc doc, const void *id1, const void *id2, QSInt32 length1, QSInt32 length2) {
  const void *src[2] = {id1, id2};
  QSInt32 len[2] = {length1 < 0 ? 0 : length1, length2 < 0 ? 0 : length2};
  for (int i = 0; i < 2; ++i) {
    if (!doc->id[i] || doc->idLength[i] != len[i]) {
      // The new block is made before the old one is freed, so running out of memory keeps the old
      // ID part. The extra byte gives an empty part a real block too.
      unsigned char *block = static_cast<unsigned char *>(QSMemAllocChecked((QSUns32)len[i] + 1));
      QSMemFree(doc->id[i]);
      doc->id[i] = block;
      doc->idLength[i] = len[i];
    }
    if (len[i] && src[i]) std::memcpy(doc->id[i], src[i], (size_t)len[i]);
  }
}

QSStream LymDocGetStream(LymDoc doc) { return doc->readStream; }

void LymDocSetStream(LymDoc doc, QSStream stream) {
  // The window holds data of the old stream, so it is dropped before the switch. The old stream
  // isn't closed here.
  if (gLym->windowStream && gLym->windowStream == doc->readStream) {
    gLym->windowStream = nullptr;
    gLym->windowFirst = gLym->windowLast = -1;
  }
  doc->readStream = stream;
}

void *LymDocGetClientData(LymDoc doc) { return doc->clientData; }
void LymDocSetClientData(LymDoc doc, void *data) { doc->clientData = data; }
QSInt32 LymDocGetSerial(LymDoc doc) { return doc->serial; }
QSInt32 LymDocGetObjCount(LymDoc doc) { return doc->indirect.count; }
QSInt32 LymDocGetSectionCount(LymDoc doc) { return doc->sections; }
QSFile LymDocGetScratchFile(LymDoc doc) { return doc->scratchFile; }
QSUns32 LymDocGetChargedBytes(LymDoc doc) { return doc->dataBytes + doc->tableBytes; }

// The reader starts over after a failed read: the document is torn down and
// set up again with the same page size, read stream and client data.
void LymDocResetForRead(LymDoc doc) {
  QSStream stream = doc->readStream;
  QSStream owned = doc->ownedStream;
  void *client = doc->clientData;
  bool smallPages = doc->pageSize == 1024;
  TearDown(doc);
  // Must follow TearDown, which needs the pointers this clears. The keys go as well, which is why
  // LymDocReread takes them out beforehand.
  std::memset(doc, 0, sizeof *doc);
  SetUp(doc, smallPages);
  doc->readStream = stream;
  doc->ownedStream = owned;
  doc->clientData = client;
}

// Moves the key out rather than copying it: the document counts as unencrypted until
// LymDocPutCryptState puts it back and wipes the state.
LymCryptState LymDocTakeCryptState(LymDoc doc) {
  LymCryptState st;
  st.method = doc->cryptMethod;
  st.keyLength = doc->cryptKeyLength;
  std::memcpy(st.key, doc->cryptKey, sizeof st.key);
  doc->cryptMethod = 0;
  doc->cryptKeyLength = 0;
  QSMemSecureClear(doc->cryptKey, sizeof doc->cryptKey);
  return st;
}

void LymDocPutCryptState(LymDoc doc, LymCryptState *st) {
  doc->cryptMethod = st->method;
  doc->cryptKeyLength = st->keyLength;
  std::memcpy(doc->cryptKey, st->key, sizeof st->key);
  QSMemSecureClear(st->key, sizeof st->key);
}

void LymDocReread(LymDoc doc, QSInt32 newestXref, QSInt32 firstEntryPos) {
  if (!doc || !doc->readStream) QSRaiseNoReturn(QSErrBadParm);
  QSStream stream = doc->readStream;
  LymCryptState st = LymDocTakeCryptState(doc);
  QSErrorCode err = QSTry([&] { LymDocResetForRead(doc); });
  // Done before the error is looked at, so that the copy of the key on the stack is wiped on both
  // paths.
  LymDocPutCryptState(doc, &st);
  QSRaiseIfError(err);
  // The key is back in place by now, so the read can use it.
  err = QSTry([&] { LymDocRead(doc, stream, nullptr, 0, newestXref, firstEntryPos, 1); });
  if (err) {
    // Nothing half read stays: the document is empty, and can be closed;
    // the read's own error is the one reported.
    QSTryIgnore([&] { LymDocResetForRead(doc); });
    QSRaiseNoReturn(err);
  }
}
