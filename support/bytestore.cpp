// Segmented byte stores addressed by (block index << 16) | offset handles.
#include "containers_priv.h"

#include <cstring>

#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Packs byte strings into a list of growable blocks and hands out 32-bit handles that
// QSByteStoreGetPtr turns back into addresses. Appends go to the last block only, and a new block
// is opened when that one cannot take the bytes. A handle holds a block index and an offset, so it
// stays good when growth moves a block's data, while a pointer obtained earlier may not.
constexpr QSInt32 kOpenBlockRoom = 4;
constexpr QSInt32 kOpenBlockStep = 4096;
constexpr QSInt32 kSizedBlockStep = 32;

QSArray *Blocks(QSByteStore s) { return static_cast<QSArray *>(s->blocks->data); }
QSArray LastBlock(QSByteStore s) { return Blocks(s)[s->blocks->count - 1]; }

void AddBlock(QSByteStore s) {
  QSArray block = s->blockSize == 0 ? QSArrayNewEx(1, kOpenBlockRoom, kOpenBlockStep)
                                    : QSArrayNewEx(1, s->blockSize, kSizedBlockStep);
  // Until the append succeeds nothing else refers to the new block, so a failure must destroy it
  // here.
  QSErrorCode err = QSTry([&] { QSArrayAppend(s->blocks, &block); });
  if (err) {
    QSArrayDestroy(block);
    QSRaiseNoReturn(err);
  }
}

// Places the bytes at the used size rounded up to 4, growing the block as
// needed (which raises at its 64 KB limit); answers the offset.
QSUns16 AppendAligned(QSArray block, const void *bytes, QSInt32 length) {
  // A count of 5 gives offset 8, and the skipped bytes are not written.
  QSUns32 offset = ((QSUns32)block->count + 3) & ~3u;
  while (offset + (QSUns32)length >= block->capacity) QSArrayGrow(block);
  // Taken only after the growing, which can move the data.
  char *at = static_cast<char *>(block->data) + offset;
  if (bytes)
    std::memcpy(at, bytes, (size_t)length);
  else
    std::memset(at, 0, (size_t)length);
  block->count = (QSUns16)(offset + length);
  return (QSUns16)offset;
}

}  // namespace

extern "C" QSByteStore QSByteStoreNew(QSInt32 blockSize) {
  if (blockSize < 0) blockSize = 0;
  // Offsets have 16 bits in a handle, so a block size must fit in them too.
  if (blockSize >= 0x10000) QSRaiseNoReturn(QSErrArrayTooBig);
  QSByteStore s = static_cast<QSByteStore>(QSMemCallocChecked(1, sizeof(QSByteStoreRec)));
  s->blockSize = blockSize;
  QSErrorCode err = QSTry([&] {
    s->blocks = QSArrayNew(sizeof(QSArray));
    // Fills slot 0, so the first real block gets index 1 and no stored bytes ever have handle 0.
    QSArrayAppend(s->blocks, nullptr);
    AddBlock(s);
  });
  if (err) {
    QSArrayDestroy(s->blocks);
    QSMemFree(s);
    QSRaiseNoReturn(err);
  }
  return s;
}

extern "C" QSUns32 QSByteStoreAppend(QSByteStore s, const void *bytes, QSInt32 length) {
  if (length < 0) QSRaiseNoReturn(QSErrBadParm);
  QSUns16 offset = 0;
  if (s->blockSize == 0) {
    QSArray last = LastBlock(s);
    // An open-ended block grows until it raises, and that raise is the signal to start another
    // block.
    QSErrorCode err = QSTry([&] { offset = AppendAligned(last, bytes, length); });
    if (err) {
      // A block that holds nothing yet cannot take these bytes anywhere.
      if (last->count == 0) QSRaiseNoReturn(err);
      AddBlock(s);
      offset = AppendAligned(LastBlock(s), bytes, length);
    }
  } else {
    // The 4 allows for up to 3 alignment bytes and the spare byte AppendAligned insists on. With a
    // block size of 100 and 60 bytes used, 36 more still fit, but 37 open a new block. The sum is
    // in 64 bits so a huge length cannot wrap.
    if ((int64_t)s->blockSize < (int64_t)LastBlock(s)->count + length + 4) AddBlock(s);
    offset = AppendAligned(LastBlock(s), bytes, length);
  }
  // Offset 8 in block 2 gives 0x20008.
  return ((QSUns32)(s->blocks->count - 1) << 16) | offset;
}

extern "C" void *QSByteStoreGetPtr(QSByteStore s, QSUns32 handle) {
  QSUns32 index = handle >> 16;
  QSUns32 offset = handle & 0xFFFF;
  if (!s || index == 0 || index >= s->blocks->count) return nullptr;
  QSArray block = Blocks(s)[index];
  // An offset equal to the count is accepted, because an empty append at the end of a block gets
  // exactly that.
  if (offset > block->count) return nullptr;
  return static_cast<char *>(block->data) + offset;
}

extern "C" void QSByteStoreCompact(QSByteStore s) {
  for (QSUns16 i = 1; i < s->blocks->count; ++i) QSArrayCompact(Blocks(s)[i]);
  QSArrayCompact(s->blocks);
}

extern "C" void QSByteStoreDestroy(QSByteStore s) {
  if (!s) return;
  // Starts at 1 because slot 0 holds no block to destroy.
  for (QSUns16 i = 1; i < s->blocks->count; ++i) QSArrayDestroy(Blocks(s)[i]);
  QSArrayDestroy(s->blocks);
  QSMemFree(s);
}
