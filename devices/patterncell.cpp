// Pattern cells: recording ports that keep their display list in a chain
// of memory blocks and carry the geometry of a tiling pattern.
#include "record_priv.h"

#include <cstring>

namespace {

// Blocks hold the list in order, and every block before the last is filled to its capacity.
// copyOut depends on that, since it walks the chain by capacity alone. The descriptor and its data
// are two allocations from the port's allocator, both released in cellDestroy.
struct Block {
  uint8_t *data;
  QSInt32 capacity;
  Block *next;
};

struct Cell;
// The base must stay the first member, because streamProc gets a pointer to it and casts that back
// to the whole sink to find the owner.
struct CellSink {
  GPortRecordSink base;
  Cell *owner;
};

// The recorder must stay first, since asCell and cellDestroy cast a GPort pointer straight to a
// Cell. The length is the total over the chain, while offset concerns the last block alone.
struct Cell {
  GPortRecorder rec;
  QSInt32 refs;
  QSFixed bbox[4];
  QSFixed step[2];
  QSInt32 flags;
  Block *first, *current;  // current: the last block, where writes go
  QSInt32 position;        // where reads start
  QSInt32 offset;          // bytes used in the current block
  QSInt32 length;
};

Cell *asCell(GPort *p) {
  return p != nullptr && p->kind == GPortKindPatternCell ? reinterpret_cast<Cell *>(p) : nullptr;
}

// Writes always go to the end of the list; the read position is separate
// and Tell after a write answers the new end.
bool append(Cell *c, const uint8_t *data, QSInt32 n) {
  if (n <= 0) return true;
  // Tested by subtraction, so that the sum of length and n is never formed when it would overflow.
  // A refused write leaves the list as it was.
  if (c->length > 0x7FFFFFFF - n) return false;
  const GPortAllocator *a = &c->rec.base.alloc;
  QSInt32 room = c->current != nullptr ? c->current->capacity - c->offset : 0;
  const QSInt32 here = room < n ? room : n;
  QSInt32 rest = n - here;
  if (rest > 0) {
    // A new block takes the largest of 100 bytes, twice the last block and twice this write. A
    // first write of 10 bytes gets 100; a following write of 150 puts 90 into the remaining room
    // and 60 into a new block of 300.
    int64_t cap = 100;
    if (c->current != nullptr && 2 * static_cast<int64_t>(c->current->capacity) > cap)
      cap = 2 * static_cast<int64_t>(c->current->capacity);
    if (2 * static_cast<int64_t>(n) > cap) cap = 2 * static_cast<int64_t>(n);
    if (cap > 0x7FFFFFFF) cap = 0x7FFFFFFF;
    // Both allocations come before any byte is copied or any link is set, so running out of memory
    // leaves the list unchanged.
    Block *b = static_cast<Block *>(GPortAlloc(a, sizeof(Block)));
    uint8_t *d = b != nullptr ? static_cast<uint8_t *>(GPortAlloc(a, static_cast<size_t>(cap))) : nullptr;
    if (d == nullptr) {
      GPortFree(a, b);
      return false;
    }
    *b = Block{d, static_cast<QSInt32>(cap), nullptr};
    if (here > 0) std::memcpy(c->current->data + c->offset, data, static_cast<size_t>(here));
    if (c->current != nullptr)
      c->current->next = b;
    else
      c->first = b;
    c->current = b;
    std::memcpy(b->data, data + here, static_cast<size_t>(rest));
    c->offset = rest;
  } else {
    std::memcpy(c->current->data + c->offset, data, static_cast<size_t>(n));
    c->offset += n;
  }
  c->length += n;
  c->position = c->length;
  return true;
}

// Copies n bytes from list offset `at`; false when they run past the end.
bool copyOut(const Cell *c, QSInt32 at, uint8_t *out, QSInt32 n) {
  // The subtraction also refuses an offset beyond the end, where length minus at is negative.
  // Reading 0 bytes exactly at the end succeeds.
  if (at < 0 || n < 0 || n > c->length - at) return false;
  const Block *b = c->first;
  // Finds the block holding the offset. With blocks of 100 and 300 bytes, offset 120 becomes
  // offset 20 in the second block.
  while (b != nullptr && at >= b->capacity) {
    at -= b->capacity;
    b = b->next;
  }
  while (n > 0 && b != nullptr) {
    const QSInt32 take = b->capacity - at < n ? b->capacity - at : n;
    std::memcpy(out, b->data + at, static_cast<size_t>(take));
    out += take;
    n -= take;
    at = 0;
    b = b->next;
  }
  return n == 0;
}

// The count carries the request in and the outcome back: a failed read or write sets it to 0,
// while a successful one leaves it alone. Reads are all or nothing, so asking for more than
// remains moves neither data nor position.
void streamProc(GPortRecordSink *sink, QSInt32 op, void *data, QSInt32 *count) {
  Cell *c = sink != nullptr ? reinterpret_cast<CellSink *>(sink)->owner : nullptr;
  if (c == nullptr || c->rec.base.kind != GPortKindPatternCell || count == nullptr) {
    if (count != nullptr) *count = 0;
    return;
  }
  switch (op) {
    case GPortSinkRead:
      if (copyOut(c, c->position, static_cast<uint8_t *>(data), *count))
        c->position += *count;
      else
        *count = 0;
      return;
    case GPortSinkWrite:
      if (!append(c, static_cast<const uint8_t *>(data), *count)) *count = 0;
      return;
    // Seeking clamps to the list, from 0 to its length. It affects later reads only, as append
    // writes at the end wherever the position is.
    case GPortSinkSeek: c->position = *count < 0 ? 0 : *count > c->length ? c->length : *count; return;
    case GPortSinkTell: *count = c->position; return;
    default: *count = 0;
  }
}

GPort *cellDestroy(GPort *p, QSInt32 flags) {
  Cell *c = reinterpret_cast<Cell *>(p);
  // The allocator is copied out because GPortBaseDestroy may free the port that contains it. The
  // blocks and sink go first, while the cell that points to them still exists.
  const GPortAllocator a = p->alloc;
  for (Block *b = c->first; b != nullptr;) {
    Block *next = b->next;
    GPortFree(&a, b->data);
    GPortFree(&a, b);
    b = next;
  }
  c->first = c->current = nullptr;
  GPortFree(&a, c->rec.sink);
  c->rec.sink = nullptr;
  return GPortBaseDestroy(p, flags);
}

const GPortProcs *cellProcs() {
  static const GPortProcs table = [] {
    GPortProcs t = *GPortRecorderProcs();
    t.Destroy = cellDestroy;
    return t;
  }();
  return &table;
}

Cell *make(const GPortAllocator *alloc, const QSFixed *bbox, const QSFixed *step, QSInt32 flags) {
  if (alloc == nullptr) return nullptr;
  Cell *c = static_cast<Cell *>(GPortAlloc(alloc, sizeof(Cell)));
  if (c == nullptr) return nullptr;
  // Zeroed memory is a valid empty list: no blocks, length and position 0. It also leaves bbox or
  // step at zero when the caller passes null.
  std::memset(c, 0, sizeof *c);
  CellSink *s = static_cast<CellSink *>(GPortAlloc(alloc, sizeof(CellSink)));
  if (s == nullptr) {
    GPortFree(alloc, c);
    return nullptr;
  }
  s->base.proc = streamProc;
  s->owner = c;
  GPortRecorderConstruct(&c->rec, cellProcs(), alloc, GPortKindPatternCell, &s->base);
  c->refs = 1;
  if (bbox != nullptr) std::memcpy(c->bbox, bbox, sizeof c->bbox);
  if (step != nullptr) std::memcpy(c->step, step, sizeof c->step);
  c->flags = flags;
  return c;
}

}  // namespace

bool GPortPatternCellSame(GPort *pa, GPort *pb) {
  const Cell *a = asCell(pa), *b = asCell(pb);
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  if (a->length != b->length || a->flags != b->flags || std::memcmp(a->bbox, b->bbox, sizeof a->bbox) != 0 ||
      std::memcmp(a->step, b->step, sizeof a->step) != 0)
    return false;
  // The two lists may be split into blocks differently, so their bytes are compared through fixed
  // buffers: a list of 600 bytes is compared as 256, 256 and 88. Read positions and reference
  // counts play no part.
  uint8_t x[256], y[256];
  for (QSInt32 at = 0; at < a->length; at += static_cast<QSInt32>(sizeof x)) {
    const QSInt32 n = a->length - at < static_cast<QSInt32>(sizeof x) ? a->length - at : static_cast<QSInt32>(sizeof x);
    if (!copyOut(a, at, x, n) || !copyOut(b, at, y, n) || std::memcmp(x, y, static_cast<size_t>(n)) != 0) return false;
  }
  return true;
}

void GPortPatternCellReadAll(GPort *p, uint8_t *out) {
  // The output must have room for GPortPatternCellLength bytes. The read position stays where it
  // is, and a port of another kind leaves the output untouched.
  if (const Cell *c = asCell(p)) copyOut(c, 0, out, c->length);
}

extern "C" {

GPort *GPortPatternCellCreate(const GPortAllocator *alloc, const QSFixed *bbox, const QSFixed *step, QSInt32 flags) {
  Cell *c = make(alloc, bbox, step, flags);
  return c != nullptr ? &c->rec.base : nullptr;
}

GPort *GPortPatternCellCopy(const GPortAllocator *alloc, GPort *source) {
  const Cell *src = asCell(source);
  if (src == nullptr) return nullptr;
  Cell *c = make(alloc, src->bbox, src->step, src->flags);
  if (c == nullptr) return nullptr;
  if (src->length > 0) {
    // One block of exactly the list's length.
    Block *b = static_cast<Block *>(GPortAlloc(alloc, sizeof(Block)));
    uint8_t *d = b != nullptr ? static_cast<uint8_t *>(GPortAlloc(alloc, static_cast<size_t>(src->length))) : nullptr;
    if (d == nullptr) {
      GPortFree(alloc, b);
      cellDestroy(&c->rec.base, 1);
      return nullptr;
    }
    copyOut(src, 0, d, src->length);
    *b = Block{d, src->length, nullptr};
    c->first = c->current = b;
    // The single block is exactly full, so the next append finds no room and links a new one. The
    // read position stays 0, unlike after an append.
    c->offset = c->length = src->length;
  }
  return &c->rec.base;
}

void GPortPatternCellRetain(GPort *p) {
  if (Cell *c = asCell(p)) ++c->refs;
}

void GPortPatternCellRelease(GPort *p) {
  // Dropping the last reference destroys the cell through its table, which leads to cellDestroy
  // and frees the storage too. The pointers from GPortPatternCellGetBBox and
  // GPortPatternCellGetStep point into the cell and end with it.
  Cell *c = asCell(p);
  if (c != nullptr && --c->refs <= 0) p->procs->Destroy(p, 1);
}

const QSFixed *GPortPatternCellGetBBox(GPort *p) {
  Cell *c = asCell(p);
  return c != nullptr ? c->bbox : nullptr;
}
const QSFixed *GPortPatternCellGetStep(GPort *p) {
  Cell *c = asCell(p);
  return c != nullptr ? c->step : nullptr;
}
QSInt32 GPortPatternCellGetFlags(GPort *p) {
  Cell *c = asCell(p);
  return c != nullptr ? c->flags : 0;
}
QSInt32 GPortPatternCellLength(GPort *p) {
  Cell *c = asCell(p);
  return c != nullptr ? c->length : 0;
}
DevBool GPortPatternCellAppend(GPort *p, const void *data, QSInt32 length) {
  Cell *c = asCell(p);
  return c != nullptr && (length <= 0 || data != nullptr) && append(c, static_cast<const uint8_t *>(data), length) ? 1
                                                                                                                   : 0;
}
DevBool GPortIsPatternCell(GPort *p) { return asCell(p) != nullptr ? 1 : 0; }

}  // extern "C"
