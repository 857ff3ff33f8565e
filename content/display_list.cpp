// The display list of a content: four chunked byte streams (code, strings,
// items, records), positions into them, the chunk switch and replay.
#include "content_priv.h"

#include "qs_error.h"
#include "qs_mem.h"
#include "qs_time.h"

namespace {

// Recording appends to four current chunks, one for each stream, and replay walks the code stream,
// running each operator's action, which reads its operands through the machine's cursor. A
// position packs a chunk identity in its upper 16 bits and a byte offset in its lower 16. When a
// chunk runs short, PDDisplayListSwitchChunks records a switch operator carrying the four
// positions to go on from, and replay follows it. PDDisplayListCreate must have run before
// anything is recorded, and a replay takes its positions from the caller and stores back where it
// stopped.
constexpr QSInt32 kChunkCapacity = 5120;
constexpr QSUns16 kItemLimit = 4096;
constexpr QSUns16 kPtr = (QSUns16)sizeof(PDChunk *);

QSInt32 GrowthOf(int stream, bool first) {
  switch (stream) {
    case PDStreamCode: return first ? 256 : 128;
    case PDStreamString: return 256;
    default: return 5120;
  }
}

PDChunk **Table(PDContentMachine m) { return static_cast<PDChunk **>(m->chunkTable->data); }

void DestroyChunk(PDChunk *c) {
  if (!c) return;
  if (c->bytes) QSArrayDestroy(c->bytes);
  QSMemFree(c);
}

// The identity is the table index times the pointer size: with 8-byte pointers, index 3 gives
// identity 24, and offset 16 in that chunk is position 0x00180010. Index 0 stays empty, so a code
// position of 0 can mean the end of a piece.
PDChunk *NewChunk(PDContentMachine m, int stream, bool first) {
  if (m->chunkTable->count == 0) QSArrayAppend(m->chunkTable, nullptr);  // identity 0 names nothing
  PDChunk *c = static_cast<PDChunk *>(QSMemCallocChecked(1, sizeof(PDChunk)));
  QS_DURING
    c->bytes = QSArrayNewEx(1, kChunkCapacity, GrowthOf(stream, first));
    c->kind = (QSUns16)(stream + 1);
    QSUns16 index = QSArrayAppend(m->chunkTable, &c);
    // The identity must fit the upper half of a position. With 8-byte pointers index 8191 gives
    // 65528 and still fits, while index 8192 raises the error.
    if ((QSUns32)index * kPtr > 0xFFFF) QSRaiseNoReturn(QSErrArrayTooBig);
    c->id = (QSUns16)(index * kPtr);
    QS_HANDLER
    // The chunk may already be in the table: take it out again.
    if (m->chunkTable->count && Table(m)[m->chunkTable->count - 1] == c) --m->chunkTable->count;
    DestroyChunk(c);
    QS_RERAISE();
  QS_END_HANDLER
  return c;
}

// The margin is kept free so that the operators recorded before the next check, and the 18 bytes
// of a switch operator, still fit in the chunk.
bool CodeNeedsRoom(QSArray code) {
  return (QSUns32)code->capacity < (QSUns32)code->count + 4u * (QSUns32)PDContentLongestSignature() + 96u;
}
bool StringNeedsRoom(QSArray s) { return (QSUns32)s->capacity < (QSUns32)s->count + s->growBy + 1u; }

[[noreturn]] void Damaged() { QSRaiseNoReturn(QSErrFailed); }

// The address of a code position, which must lie within its chunk.
const unsigned char *Address(PDContentMachine m, PDDLPosition pos) {
  PDChunk *c = PDChunkByIdentity(m, (QSUns16)(pos >> 16));
  // An offset equal to the count is accepted, since a position may stand at the end of what has
  // been recorded.
  if (!c || (pos & 0xFFFF) > c->bytes->count) Damaged();
  return static_cast<const unsigned char *>(c->bytes->data) + (pos & 0xFFFF);
}

// 0xFFFFFFFF means no deadline. The signed difference survives a wrap of the tick counter:
// deadline 0xFFFFFFF0 and ticks 0x10 differ by 32, so the deadline has passed.
bool DeadlinePassed(QSUns32 deadline) { return deadline != 0xFFFFFFFFu && (QSInt32)(QSGetTicks() - deadline) > 0; }

}  // namespace

// Gives null for an identity that is no multiple of the pointer size, for index 0, for an index
// past the table and for a chunk that has been purged.
PDChunk *PDChunkByIdentity(PDContentMachine m, QSUns16 id) {
  if (id % kPtr) return nullptr;
  QSUns16 index = (QSUns16)(id / kPtr);
  if (index == 0 || index >= m->chunkTable->count) return nullptr;
  return Table(m)[index];
}

QSArray PDChunkBytes(PDContentMachine m, int stream) { return m->current[stream]->bytes; }

void PDDisplayListCreate(PDContentMachine m, bool setReplay) {
  QSUns16 before = m->chunkTable->count;
  // All four chunks are made before the machine is touched, so a failure leaves its current chunks
  // and positions as they were and the table at its old count.
  PDChunk *made[4] = {};
  QS_DURING
    for (int s = 0; s < 4; ++s) made[s] = NewChunk(m, s, true);
    QS_HANDLER
    for (PDChunk *c : made) DestroyChunk(c);
    m->chunkTable->count = before;
    QS_RERAISE();
  QS_END_HANDLER
  for (int s = 0; s < 4; ++s) {
    m->current[s] = made[s];
    m->start.p[s] = PDDisplayListPosition(made[s]->id, 0);
    m->recordedEnd.p[s] = m->start.p[s];
    if (setReplay) m->replay.p[s] = m->start.p[s];
  }
  m->codePos = m->start.p[PDStreamCode];
}

void PDDisplayListDestroyChunks(PDContentMachine m) {
  if (!m->chunkTable) return;
  for (QSUns16 i = 0; i < m->chunkTable->count; ++i) DestroyChunk(Table(m)[i]);
  m->chunkTable->count = 0;
  // The current pointers are cleared with the chunks; the error path of PDDisplayListReplay tests
  // them before it stores positions.
  for (PDChunk *&c : m->current) c = nullptr;
}

// Throws away everything recorded and returns the machine to its unopened state with four empty
// chunks. Only a full discard also resets the run and moves the replay position to the new start.
void PDDisplayListDiscard(PDContentMachine m, bool full) {
  PDContentMachineCloseStream(m);
  m->pathPos = m->firstSegment = -1;
  PDOperandsClear(m);
  m->contentState = PDContentNotOpened;
  m->restart = 0;
  m->complete = 0;
  m->compatDepth = 0;
  m->tokensRead = 0;
  m->nextStream = 0;
  if (full) PDContentMachineResetRun(m);
  if (m->ownedBlocks) {
    for (QSInt32 i = 0; i < QSPtrListCount(m->ownedBlocks); ++i) QSMemFree(QSPtrListGet(m->ownedBlocks, i));
    while (QSPtrListCount(m->ownedBlocks)) QSPtrListRemoveAt(m->ownedBlocks, 0);
  }
  if (m->xobjectIndex) m->xobjectIndex->count = 0;  // its records go with the chunks
  PDDisplayListDestroyChunks(m);
  PDDisplayListCreate(m, full);
  // The new store is made before the old one goes, so an error here leaves the machine with a
  // valid store.
  QSByteStore fresh = QSByteStoreNew(0);
  QSByteStoreDestroy(m->byteStore);
  m->byteStore = fresh;
  m->purged = 0;
}

// All four identities are checked before any chunk becomes current. The positions passed in are
// used up: they read PDDLPositionNone until PDDisplayListStorePositions fills them again.
void PDDisplayListLoadPositions(PDContentMachine m, PDDLPositions *positions) {
  PDChunk *chunks[4];
  for (int s = 0; s < 4; ++s) {
    chunks[s] = PDChunkByIdentity(m, (QSUns16)(positions->p[s] >> 16));
    if (!chunks[s]) Damaged();
  }
  m->codePos = positions->p[PDStreamCode];
  for (int s = 0; s < 4; ++s) {
    m->current[s] = chunks[s];
    positions->p[s] = PDDLPositionNone;
  }
}

void PDDisplayListStorePositions(PDContentMachine m, PDDLPositions *out) {
  out->p[PDStreamCode] = m->codePos;
  // Only the code stream needs an offset. Operands in the code carry their own offsets into the
  // other streams, so the chunk alone is enough there.
  for (int s = 1; s < 4; ++s) out->p[s] = PDDisplayListPosition(m->current[s]->id, 0);
}

bool PDDisplayListNeedsSwitch(PDContentMachine m) {
  return CodeNeedsRoom(PDCode(m)) || StringNeedsRoom(PDStrings(m)) || PDItems(m)->count > kItemLimit ||
         m->current[PDStreamRecord]->bytes->count > kItemLimit;
}

void PDDisplayListSwitchChunks(PDContentMachine m) {
  PDChunk *oldCode = m->current[PDStreamCode];
  PDRecord16(m, PDOp_ChunkSwitch);
  PDDLPosition next[4];
  PDChunk *code = oldCode;
  if (CodeNeedsRoom(oldCode->bytes)) {
    code = NewChunk(m, PDStreamCode, false);
    next[0] = PDDisplayListPosition(code->id, 0);
  } else {
    // The row number is already in the chunk, so the next operator starts after the 16 bytes of
    // positions still to come. With a count of 102 at this point, the code goes on at offset 118.
    next[0] = PDDisplayListPosition(oldCode->id, (QSUns16)(oldCode->bytes->count + 16));
  }
  PDChunk *fresh[4] = {code, m->current[1], m->current[2], m->current[3]};
  if (StringNeedsRoom(PDStrings(m))) {
    QSArrayCompact(PDStrings(m));
    fresh[PDStreamString] = NewChunk(m, PDStreamString, false);
  }
  for (int s : {PDStreamItem, PDStreamRecord}) {
    if (m->current[s]->bytes->count > kItemLimit) {
      QSArrayCompact(m->current[s]->bytes);
      fresh[s] = NewChunk(m, s, false);
    }
  }
  for (int s = 1; s < 4; ++s) next[s] = PDDisplayListPosition(fresh[s]->id, 0);
  // These are the 16 bytes that replay copies into its next positions, so they must be written in
  // stream order and to the old chunk, even when a new code chunk takes over.
  for (PDDLPosition p : next) QSByteArrayAppend32(oldCode->bytes, &p);
  if (code != oldCode) QSArrayCompact(oldCode->bytes);
  // The current chunks change last, because the tests and compactions above still work on the old
  // ones.
  for (int s = 0; s < 4; ++s) m->current[s] = fresh[s];
}

void PDDisplayListCompact(PDContentMachine m) {
  for (QSUns16 i = 1; i < m->chunkTable->count; ++i)
    if (Table(m)[i]) QSArrayCompact(Table(m)[i]->bytes);
  QSArrayCompact(m->chunkTable);
  QSArrayCompact(m->operands);
  QSByteStoreCompact(m->byteStore);
}

// Gives the number of operand bytes after a row number, or -1 when the row is unknown, the count
// is out of range or the operands would pass the end of the chunk. Replay relies on it both to
// check an operator and to step over it.
QSInt32 PDRecordedOperandSize(QSInt16 row, const unsigned char *p, QSInt32 avail) {
  const PDContentOperator *op = PDContentOperatorRow(row);
  if (!op) return -1;
  QSInt32 size = -1;
  QSInt16 count = 0;
  switch (op->family) {
    case PDFamilyGeneric:
      size = 0;
      // An 'f' in the signature takes 4 bytes and any other letter 2, so six 'f' make 24 bytes.
      for (QSInt32 i = 0; i < op->count; ++i) size += op->signature[i] == 'f' ? 4 : 2;
      break;
    case PDFamilyColour:
      if (avail < 2) return -1;
      std::memcpy(&count, p, 2);
      if (count < 0 || count > 4) return -1;
      // The count comes first and then 4 bytes for each component: three components take 2 + 12 =
      // 14 bytes.
      size = 2 + 4 * count;
      break;
    case PDFamilyPatternColour:
      if (avail < 4) return -1;
      std::memcpy(&count, p + 2, 2);
      if (count < 0 || count > 4) return -1;
      size = 4 + 4 * count;
      break;
    case PDFamilyTextShow: size = row == PDOp_DoubleQuote ? 10 : 2; break;
    case PDFamilyTextArray:
    case PDFamilyString:
    case PDFamilyInlineImage: size = 2; break;
    case PDFamilyDash: size = 6; break;
    case PDFamilyFlatness:
    case PDFamilyMiterLimit:
    case PDFamilyLineWidth: size = 4; break;
    case PDFamilyNone: size = row == PDOp_Path ? 2 : 16; break;
    default: return -1;  // never recorded
  }
  return size <= avail ? size : -1;
}

void PDDisplayListReplay(PDContentMachine m, PDDLPositions *positions, QSInt16 playSwitches, bool interruptible) {
  QSUns32 deadline = m->copy ? 0xFFFFFFFFu : m->deadline;
  // This test precedes the setting of the guard and lies outside the handler, so a refused nested
  // replay leaves the outer one's guard in place.
  if (m->replayGuard) QSRaiseNoReturn(PDErrContentReentered);
  m->replayGuard = 1;
  m->interruptible = interruptible ? 1 : 0;
  m->playSwitches = playSwitches;
  QS_DURING
    PDDisplayListLoadPositions(m, positions);
    m->cursor = Address(m, m->codePos);
    QSInt32 items = 0;
    // A pending continuation runs before any further operator, even when the code is already at
    // its recorded end.
    while (m->contProc || m->codePos != m->recordedEnd.p[PDStreamCode]) {
      if (m->contProc) {
        m->contProc(m, m->contId, m->contData);
      } else {
        PDChunk *code = PDChunkByIdentity(m, (QSUns16)(m->codePos >> 16));
        QSInt32 avail = (QSInt32)code->bytes->count - (QSInt32)(m->codePos & 0xFFFF);
        if (avail < 2) Damaged();
        const unsigned char *at = m->cursor;
        QSInt16 row;
        std::memcpy(&row, at, 2);
        QSInt32 size = PDRecordedOperandSize(row, at + 2, avail - 2);
        if (size < 0) Damaged();
        if (row == PDOp_ChunkSwitch) {
          PDDLPositions next;
          std::memcpy(next.p, at + 2, 16);
          if (next.p[PDStreamCode] == 0) {
            // The end of a recorded piece (a Type 3 glyph).
            m->codePos = 0;
            break;
          }
          PDDisplayListLoadPositions(m, &next);
          m->cursor = Address(m, m->codePos);
        } else {
          PDDLPosition before = m->codePos;
          m->cursor = at + 2;
          const PDContentOperator *op = PDContentOperatorRow(row);
          if (op->action) op->action(m);
          // Actions read operands by moving the cursor, not codePos. An unchanged codePos
          // therefore means no jump, and the computed size sets the next start however much the
          // action read.
          if (m->codePos == before) {
            // Whatever the action read, the next operator starts here.
            m->codePos += (QSUns32)(2 + size);
            m->cursor = at + 2 + size;
          } else if (m->codePos == 0) {
            break;
          } else {
            m->cursor = Address(m, m->codePos);
          }
        }
      }
      if (m->stopped) break;
      if (interruptible) {
        if (PDContentMachineCheckCancel(m, 0)) m->cancelled = 1;
        if (m->cancelled) break;
      }
      ++items;
      // The clock is first looked at after 8 steps and then after every fourth, at 12, 16 and so
      // on, so a run makes some progress even when its deadline has already passed.
      if (items >= 8 && items % 4 == 0) {
        if (DeadlinePassed(deadline)) break;
        if (interruptible && PDContentMachineCheckYield(m)) break;
      }
    }
    QS_HANDLER
    m->replayGuard = 0;
    // A suspension keeps an image's continuation: the next run resumes it.
    bool suspends = ERRORCODE == PDErrContentDataNotHere && (m->options & PDRunInterruptible);
    if (m->contProc && !suspends) PDContentMachineResetContinuation(m);
    if (m->current[0]) PDDisplayListStorePositions(m, positions);
    QS_RERAISE();
  QS_END_HANDLER
  m->replayGuard = 0;
  PDDisplayListStorePositions(m, positions);
}

// Frees, for each stream, the chunks before the first that the machine
// still uses (its current chunks, its replay and recorded-end positions).
// The content is recorded again at the next run.
QSBool QSCALL PDContentMachinePurgeChunks(QSInt32, void *clientData) {
  auto m = static_cast<PDContentMachine>(clientData);
  if (!m || m->keepList || !m->chunkTable || m->chunkTable->count == 0) return 0;
  bool freed = false;
  for (int s = 0; s < 4; ++s) {
    // An identity has only 16 bits, so 0xFFFFFFFF matches no chunk when the stream has no current
    // one.
    QSUns32 keep[3] = {m->current[s] ? m->current[s]->id : 0xFFFFFFFFu, m->replay.p[s] >> 16,
                       m->recordedEnd.p[s] >> 16};
    for (QSUns16 i = 1; i < m->chunkTable->count; ++i) {
      PDChunk *c = Table(m)[i];
      if (!c || c->kind != s + 1) continue;
      if (c->id == keep[0] || c->id == keep[1] || c->id == keep[2]) break;
      DestroyChunk(c);
      // The entry is emptied, not removed, because identities are table indexes and the chunks
      // behind it must keep theirs.
      Table(m)[i] = nullptr;
      freed = true;
    }
  }
  if (freed) m->purged = 1;
  return freed ? 1 : 0;
}

// Reads through memcpy because operands follow one another without alignment. Nothing is checked
// here: replay has measured the operands, and an action must read no more than its row records.
extern "C" QSInt16 PDContentMachineRead16(PDContentMachine m) {
  QSInt16 v;
  std::memcpy(&v, m->cursor, 2);
  m->cursor += 2;
  return v;
}

extern "C" QSInt32 PDContentMachineRead32(PDContentMachine m) {
  QSInt32 v;
  std::memcpy(&v, m->cursor, 4);
  m->cursor += 4;
  return v;
}

extern "C" void *PDContentMachineItemAt(PDContentMachine m, QSUns16 offset, QSUns16 size) {
  PDChunk *c = m->current[PDStreamItem];
  // The sum is made in 32 bits, so an offset near 0xFFFF cannot wrap round and pass.
  if (!c || (QSUns32)offset + size > c->bytes->count) return nullptr;
  return static_cast<char *>(c->bytes->data) + offset;
}

// The offset names the first byte of the string, and its 16-bit length lies just before it, hence
// the least offset of 2. A 5-byte string at offset 2 needs a count of at least 7. On a null result
// length is left untouched.
extern "C" const unsigned char *PDContentMachineStringAt(PDContentMachine m, QSUns16 offset, QSUns16 *length) {
  PDChunk *c = m->current[PDStreamString];
  if (!c || offset < 2 || offset > c->bytes->count) return nullptr;
  QSUns16 n;
  std::memcpy(&n, static_cast<char *>(c->bytes->data) + offset - 2, 2);
  if ((QSUns32)offset + n > c->bytes->count) return nullptr;
  if (length) *length = n;
  return static_cast<const unsigned char *>(c->bytes->data) + offset;
}
