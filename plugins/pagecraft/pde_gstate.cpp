// Shared value blocks and the graphics-state records they hold.
#include "pde_gstate.h"

#include <cstring>

namespace {

constexpr QSInt32 kBuckets = 211;

// A block: its header, then the bytes. Holders keep the data pointer.
// Use counts are 32-bit, as reference counts are.
struct alignas(8) SharedBlock {
  // Zero while a block is being built, then the number of interns not yet matched by a release.
  // The block is freed when it returns to zero.
  QSUns32 useCount;
  QSUns32 length;
  const unsigned char *data;  // the bytes after the header; a probe's bytes
};

// The table exists while at least one block does: the first intern creates it and the last release
// destroys it.
PDEHashTable gBlocks = nullptr;
// Counts distinct blocks, not their uses.
QSInt32 gBlockCount = 0;

// Keys are block pointers; a probe is a block on the stack over the
// caller's bytes.
const SharedBlock *BlockOf(const void *key) {
  // The table hands over the address of a stored pointer, not the block itself, so the pointer is
  // copied out first.
  const SharedBlock *b;
  std::memcpy(&b, key, sizeof b);
  return b;
}

QSUns32 HashBlock(const void *key, QSInt32, QSInt32 buckets) {
  const SharedBlock *b = BlockOf(key);
  QSUns32 h = 0;
  // Testing i + 1 rather than length - 1 keeps the unsigned arithmetic right for length 0. With
  // length 5, the words at 0 and 2 are read and byte 4 is skipped.
  for (QSUns32 i = 0; i + 1 < b->length; i += 2) {  // an odd last byte is left out
    QSUns16 w;
    std::memcpy(&w, b->data + i, sizeof w);
    // XOR ignores word order and equal words cancel, so the bytes 01 02 01 02 hash to 0. Such
    // collisions are harmless because SameBlock compares the full contents.
    h ^= w;
  }
  return h % (QSUns32)buckets;
}

QSBool SameBlock(const void *stored, const void *probe, QSInt32) {
  const SharedBlock *a = BlockOf(stored), *b = BlockOf(probe);
  // The pointer test spares the byte comparison when a holder looks up the very data it was given.
  return a->length == b->length && (a->data == b->data || std::memcmp(a->data, b->data, a->length) == 0);
}

SharedBlock *Find(const void *data, QSInt32 length) {
  if (!gBlocks) return nullptr;
  SharedBlock probe = {0, (QSUns32)length, static_cast<const unsigned char *>(data)};
  const SharedBlock *key = &probe;
  void *value = PDEHashFind(gBlocks, &key);
  if (!value) return nullptr;
  SharedBlock *b;
  std::memcpy(&b, value, sizeof b);
  return b;
}

void DropTableWhenEmpty() {
  if (gBlockCount == 0) {
    PDEHashDestroy(gBlocks);
    gBlocks = nullptr;
  }
}

void CheckBytes(const void *data, QSInt32 length) {
  // The empty value is allowed, and it alone may come with a null pointer.
  if (length < 0 || length > 0xFFFF || (!data && length > 0)) PDERaise(PDEErrBadParm);
}

}  // namespace

// Equal bytes of equal length give the same pointer for as long as the block lives. Holders must
// not write through it, because the block is found again by hashing its contents.
const void *PDESharedIntern(const void *data, QSInt32 length) {
  CheckBytes(data, length);
  if (!gBlocks) gBlocks = PDEHashNew(kBuckets, sizeof(SharedBlock *), sizeof(SharedBlock *), HashBlock, SameBlock);
  if (SharedBlock *b = Find(data, length)) {
    // One more use would wrap the count to 0 and lose track of the existing holders.
    if (b->useCount == 0xFFFFFFFFu) PDERaise(PDEErrLimit);
    b->useCount++;
    return b->data;
  }
  SharedBlock *b = nullptr;
  PDEDuring(
      [&] {
        b = static_cast<SharedBlock *>(PDEMemAlloc((QSUns32)(sizeof(SharedBlock) + length)));
        unsigned char *bytes = reinterpret_cast<unsigned char *>(b + 1);
        if (length) std::memcpy(bytes, data, (size_t)length);
        b->useCount = 0;
        b->length = (QSUns32)length;
        b->data = bytes;
        // The block must be complete by now, since adding it hashes its length and data. The same
        // pointer serves as key and value.
        PDEHashAdd(gBlocks, &b, &b);
      },
      [&] {
        PDEMemFree(b);
        // Undoes the creation of the table if this was to be its first block. The count has not
        // been raised yet, so it still tells whether other blocks exist.
        DropTableWhenEmpty();
      });
  gBlockCount++;
  b->useCount = 1;
  return b->data;
}

void PDESharedRelease(const void *data, QSInt32 length) {
  if (length < 0 || length > 0xFFFF || (!data && length > 0)) return;
  // The lookup goes by contents, so length must be the one used for interning. A value that is not
  // found is ignored, and after three interns the third release frees the block.
  SharedBlock *b = Find(data, length);
  if (!b || --b->useCount > 0) return;
  const SharedBlock *key = b;
  // Removal comes before the free because hashing and comparing read the block.
  PDEHashRemove(gBlocks, &key);
  PDEMemFree(b);
  gBlockCount--;
  DropTableWhenEmpty();
}

QSInt32 PDESharedCount(void) { return gBlockCount; }

void QSCALL PDEEnumSharedValues(PDESharedValueEnumProc proc, void *clientData) {
  if (!gBlocks || !proc) return;
  struct Walk {
    PDESharedValueEnumProc proc;
    void *clientData;
  } walk = {proc, clientData};
  PDEHashEnum(
      gBlocks,
      [](void *cd, void *key, void *) -> QSBool {
        const Walk *w = static_cast<Walk *>(cd);
        const SharedBlock *b = BlockOf(key);
        // The callback's result goes back to the table walk unchanged.
        return w->proc(b->data, b->useCount, b->length, w->clientData);
      },
      &walk);
}

// ---- Graphics states

namespace {

// The five references of a record, in walking order.
void RefsOf(const PDEGraphicState *gs, PDEObject refs[5]) {
  refs[0] = gs->fillColor.space;
  refs[1] = gs->fillColor.pattern;
  refs[2] = gs->strokeColor.space;
  refs[3] = gs->strokeColor.pattern;
  refs[4] = gs->extGState;
}

PDEGraphicState CopyOf(const void *buffer, QSInt32 size) {
  if (size < 0 || (!buffer && size > 0)) PDERaise(PDEErrBadParm);
  PDEGraphicState gs;
  // A buffer shorter than the record leaves the remaining fields zero, which the acquiring code
  // treats as absent references; a longer one is cut to the record's size.
  std::memset(&gs, 0, sizeof gs);
  std::memcpy(&gs, buffer, (size_t)(size < (QSInt32)sizeof gs ? size : (QSInt32)sizeof gs));
  return gs;
}

}  // namespace

void PDEGStateAcquireRefs(const PDEGraphicState *gs) {
  if (!gs) return;
  PDEObject refs[5];
  RefsOf(gs, refs);
  // Every object is checked before any is acquired.
  for (PDEObject o : refs) {
    // A raise in this first pass leaves all use counts unchanged. An object that appears twice,
    // such as one space for fill and stroke, is acquired twice and released twice.
    if (o) PDEObjectValidate(o);
  }
  for (PDEObject o : refs) {
    if (o) PDEAcquire(o);
  }
}

void PDEGStateReleaseRefs(const PDEGraphicState *gs) {
  if (!gs) return;
  PDEObject refs[5];
  RefsOf(gs, refs);
  for (PDEObject o : refs) PDERelease(o);
}

void PDEGStateAcquireRefsOfCopy(const void *buffer, QSInt32 size) {
  const PDEGraphicState gs = CopyOf(buffer, size);
  PDEGStateAcquireRefs(&gs);
}

QSBool PDEGStateEnumResources(const PDEGraphicState *gs, PDEObject a, PDEEnumResourcesProc proc, void *b) {
  if (!gs) return true;
  for (const PDEColorSpec *c : {&gs->fillColor, &gs->strokeColor}) {
    // A pattern is reported only along with a space. The first false from the procedure ends the
    // walk.
    if (!c->space) continue;
    if (!proc(c->space, a, b)) return false;
    if (c->pattern && !proc(c->pattern, a, b)) return false;
  }
  if (gs->extGState && !proc(gs->extGState, a, b)) return false;
  return true;
}

const PDEGraphicState *PDEGStateHold(const PDEGraphicState *held, const void *buffer, QSInt32 size) {
  const PDEGraphicState gs = CopyOf(buffer, size);
  // Each holder takes its own references to the objects besides its use of the shared block. If
  // interning fails they are given back and the held state stays as it was.
  PDEGStateAcquireRefs(&gs);
  const void *shared = nullptr;
  PDEDuring([&] { shared = PDESharedIntern(&gs, sizeof gs); }, [&] { PDEGStateReleaseRefs(&gs); });
  // Dropped last, so that storing an unchanged state never brings its counts to zero: a block used
  // once goes to 2, then back to 1, and the same pointer is returned.
  PDEGStateDrop(held);
  return static_cast<const PDEGraphicState *>(shared);
}

void PDEGStateDrop(const PDEGraphicState *held) {
  if (!held) return;
  // The references are read from the block, so they go first; the next call may free it.
  PDEGStateReleaseRefs(held);
  PDESharedRelease(held, sizeof *held);
}
