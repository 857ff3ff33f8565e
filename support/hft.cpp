// Host function tables: making, replacing and withdrawing their slots.
#include "hft_priv.h"

#include "qs_hft.h"

#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Replaced-entry records, made on the first HFTNew; given back at support
// shut-down when none is left.
QSPool gReplacedPool = nullptr;
QSInt32 gLiveReplaced = 0;

void FreeReplaced(HFTReplacedEntry *r) {
  QSPoolFree(gReplacedPool, r);
  --gLiveReplaced;
}

HFTHeader *HeaderOf(HFT table) { return static_cast<HFTHeader *>(table[0]); }

void FreeChain(HFTReplacedEntry *r) {
  while (r) {
    HFTReplacedEntry *next = r->next;
    FreeReplaced(r);
    r = next;
  }
}

void FreeSlots(HFTHeader *h) {
  if (!h->slots) return;
  for (QSInt32 i = 0; i < h->count; ++i) FreeChain(h->slots[i].replaced);
  QSMemFree(h->slots);
  h->slots = nullptr;
}

// Entries put into tables while an owner was set, newest first, so that
// the owner's unload can take them out again.
struct OwnedEntry {
  HFT table;
  QSInt32 selector;
  HFTEntry procedure;
  QSExtension owner;
  OwnedEntry *next;
};
OwnedEntry *gOwned = nullptr;
QSExtension gReplacingOwner = nullptr;
void (*gDestroyObserver)(HFT) = nullptr;

void ForgetTable(HFT table) {
  for (OwnedEntry **p = &gOwned; *p;) {
    if ((*p)->table == table) {
      OwnedEntry *dead = *p;
      *p = dead->next;
      QSMemFree(dead);
    } else {
      p = &(*p)->next;
    }
  }
}

// Byte size of n elements of `size` bytes, or 0 when it does not fit the
// allocator's 32-bit sizes.
QSUns32 BytesFor(QSInt32 n, size_t size) {
  if (n < 0 || (QSUns32)n > 0xFFFFFFFFu / size) return 0;
  return (QSUns32)n * (QSUns32)size;
}

}  // namespace

extern "C" void QSCALL HFTEmptySlotProc(void) { QSRaise(QSErrHFTEmptySlot); }

static HFTEntry EmptySlot() { return reinterpret_cast<HFTEntry>(&HFTEmptySlotProc); }

extern "C" HFT QSCALL HFTNew(HFTServer server, QSInt32 count) {
  if (count < 0) QSRaiseNoReturn(QSErrBadParm);
  if (!gReplacedPool) gReplacedPool = QSPoolNew((QSInt32)sizeof(HFTReplacedEntry), 0, 0, 0, 0);

  QSUns32 entryBytes = count < 0x7FFFFFFF ? BytesFor(count + 1, sizeof(HFTEntry)) : 0;
  QSUns32 slotBytes = BytesFor(count, sizeof(HFTSlotRec));
  if (entryBytes == 0 || (count > 0 && slotBytes == 0)) QSRaiseNoReturn(QSErrNoMemory);

  HFT table = static_cast<HFT>(QSMemAllocChecked(entryBytes));
  HFTHeader *h = static_cast<HFTHeader *>(QSMemAlloc(sizeof(HFTHeader)));
  HFTSlotRec *slots = count > 0 ? static_cast<HFTSlotRec *>(QSMemAlloc(slotBytes)) : nullptr;
  if (!h || (count > 0 && !slots)) {
    QSMemFree(slots);
    QSMemFree(h);
    QSMemFree(table);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  h->server = server;
  h->count = count;
  h->slots = slots;
  table[0] = h;
  for (QSInt32 i = 0; i < count; ++i) {
    table[i + 1] = EmptySlot();
    slots[i].flags = HFTSlotReplaceable;
    slots[i].replaced = nullptr;
  }

  if (QSPtrList tables = HFTRecordingTables()) {
    QS_DURING
      QSPtrListInsert(tables, QSPtrListCount(tables), table);
      QS_HANDLER
      HFTDestroy(table);
      QS_RERAISE();
    QS_END_HANDLER
  }
  return table;
}

extern "C" void QSCALL HFTDestroy(HFT table) {
  if (!table) return;
  if (gDestroyObserver) gDestroyObserver(table);
  ForgetTable(table);
  HFTHeader *h = HeaderOf(table);
  if (h) {
    FreeSlots(h);
    QSMemFree(h);
  }
  QSMemFree(table);
}

extern "C" HFTEntry QSCALL HFTReplaceEntry(HFT table, QSInt32 selector, HFTEntry procedure, QSUns32 flags) {
  if (!table) return nullptr;
  HFTHeader *h = HeaderOf(table);
  if (!h || selector < 1 || selector > h->count || !h->slots) QSRaiseNoReturn(QSErrHFTNotReplaceable);
  HFTSlotRec &slot = h->slots[selector - 1];
  if (!(slot.flags & HFTSlotReplaceable)) QSRaiseNoReturn(QSErrHFTNotReplaceable);

  // An empty slot replaces nothing, so a chain ends at none rather than at
  // a procedure that raises.
  HFTEntry current = table[selector];
  OwnedEntry *owned = nullptr;
  if (gReplacingOwner) {
    owned = static_cast<OwnedEntry *>(QSMemAllocChecked(sizeof(OwnedEntry)));
    *owned = {table, selector, procedure, gReplacingOwner, gOwned};
  }
  if (current && current != EmptySlot()) {
    auto *r = static_cast<HFTReplacedEntry *>(QSPoolAlloc(gReplacedPool));
    if (!r) {
      QSMemFree(owned);
      QSRaiseNoReturn(QSErrNoMemory);
    }
    ++gLiveReplaced;
    r->flags = slot.flags;
    r->procedure = current;
    r->next = slot.replaced;
    slot.replaced = r;
  }
  if (owned) gOwned = owned;
  slot.flags = flags;
  table[selector] = procedure;
  return procedure;
}

extern "C" HFTEntry QSCALL HFTGetReplacedEntry(HFT table, QSInt32 selector, HFTEntry procedure) {
  if (!table) return nullptr;
  HFTHeader *h = HeaderOf(table);
  if (!h || selector < 1 || selector > h->count || !h->slots) return nullptr;
  HFTReplacedEntry *r = h->slots[selector - 1].replaced;
  if (table[selector] == procedure) return r ? r->procedure : nullptr;
  for (; r; r = r->next) {
    if (r->procedure == procedure) return r->next ? r->next->procedure : nullptr;
  }
  return nullptr;
}

extern "C" QSBool HFTEntryIsValid(HFT table, QSInt32 selector) {
  if (!table) return 0;
  HFTHeader *h = HeaderOf(table);
  return h && selector >= 1 && selector <= h->count && table[selector] != nullptr;
}

extern "C" void HFTInvalidate(HFT table) {
  if (!table) return;
  HFTHeader *h = HeaderOf(table);
  if (!h) return;
  ForgetTable(table);
  for (QSInt32 i = 1; i <= h->count; ++i) table[i] = EmptySlot();
  FreeSlots(h);
}

void HFTSetDestroyObserver(void (*observer)(HFT table)) { gDestroyObserver = observer; }

extern "C" QSExtension HFTSetReplacingOwner(QSExtension owner) {
  QSExtension old = gReplacingOwner;
  gReplacingOwner = owner;
  return old;
}

// Takes one procedure out of a slot: a current entry gives the slot back to
// the entry it replaced (with that entry's flags); an entry further down
// the chain is unlinked, so that the newer entry now passes work on to the
// older one.
static void Withdraw(HFT table, QSInt32 selector, HFTEntry procedure) {
  HFTHeader *h = HeaderOf(table);
  if (!h || !h->slots || selector < 1 || selector > h->count) return;
  HFTSlotRec &slot = h->slots[selector - 1];
  if (table[selector] == procedure) {
    if (HFTReplacedEntry *r = slot.replaced) {
      table[selector] = r->procedure;
      slot.flags = r->flags;
      slot.replaced = r->next;
      FreeReplaced(r);
    } else {
      table[selector] = EmptySlot();
      slot.flags = HFTSlotReplaceable;
    }
    return;
  }
  for (HFTReplacedEntry **p = &slot.replaced; *p; p = &(*p)->next) {
    if ((*p)->procedure == procedure) {
      HFTReplacedEntry *dead = *p;
      *p = dead->next;
      FreeReplaced(dead);
      return;
    }
  }
}

extern "C" void HFTWithdrawOwner(QSExtension owner) {
  if (!owner) return;
  // Newest first, so that an owner that replaced a slot twice unwinds its
  // own entries in reverse order.
  for (OwnedEntry **p = &gOwned; *p;) {
    OwnedEntry *e = *p;
    if (e->owner == owner) {
      *p = e->next;
      Withdraw(e->table, e->selector, e->procedure);
      QSMemFree(e);
    } else {
      p = &e->next;
    }
  }
}

extern "C" void HFTReleasePool(void) {
  if (!gReplacedPool || gLiveReplaced != 0) return;
  QSPoolDestroy(gReplacedPool);
  gReplacedPool = nullptr;
}
