// The kit's allocation wrappers, block pools and fixed-point routines.
#include "pde_kit.h"

#include <cstring>

#include "pc_host.h"
#include "qs_mem.h"

// Supplies raising wrappers over the host's memory calls, pools of equal-sized elements,
// saturating 16.16 arithmetic for matrices and rectangles, and an integer parser. A pool hands out
// freed elements first, then the unused part of its newest block, then a new chunk, and gives
// memory back to the host just when it is destroyed. Live pools are linked from gPools, which is
// changed without a lock. Matrix and rectangle sums go through Saturate, so results stop at the
// ends of the range instead of wrapping.
void PDERaise(QSErrorCode code) { QSPlugInRaise(code); }

// ---- Allocation

void *PDEMemAlloc(QSUns32 size) {
  // A size of 0 asks for one byte, so that a null answer can mean just one thing, lack of memory.
  void *p = PC_SUPPORT(MemAlloc, QSMemAlloc)(size ? size : 1);
  if (!p) PDERaise(PDEErrNoMemory);
  return p;
}

void *PDEMemCalloc(QSUns32 count, QSUns32 size) {
  const uint64_t total = (uint64_t)count * size;
  // The product is formed in 64 bits so that it cannot wrap; one too big for the host's 32-bit
  // size gives null, as a failed allocation does.
  if (total > 0xFFFFFFFFu) return nullptr;
  void *p = PC_SUPPORT(MemAlloc, QSMemAlloc)(total ? (QSUns32)total : 1);
  if (p) std::memset(p, 0, (size_t)total);
  return p;
}

void *PDEMemCallocRaise(QSUns32 count, QSUns32 size) {
  void *p = PDEMemCalloc(count, size);
  if (!p) PDERaise(PDEErrNoMemory);
  return p;
}

void *PDEMemRealloc(void *block, QSUns32 size) {
  void *p = PC_SUPPORT(MemRealloc, QSMemRealloc)(block, size ? size : 1);
  if (!p) PDERaise(PDEErrNoMemory);
  return p;
}

void PDEMemFree(void *block) {
  if (block) PC_SUPPORT(MemFree, QSMemFree)(block);
}

// ---- Block pools
//
// A chunk (and the initial block) starts with one link word to the next
// chunk; elements follow. A freed element holds the link of the free list.
// Links are read and written bytewise: elements are only 4-aligned.

struct PDEPoolRec {
  QSInt32 size;        // element size
  QSInt32 perChunk;    // elements per chunk
  QSUns32 chunkBytes;  // link word + size * perChunk
  QSInt32 chunkCount;  // chunks added so far (the initial block not counted)
  QSInt32 chunkLimit;  // -1: none
  char *chunks;        // newest chunk
  char *freeList;      // most recently freed element
  char *cur, *end;     // the unused part of the newest chunk or initial block
  char *initial;       // the initial block, or null
  PDEPoolRec *next;    // the global list, newest first
};

namespace {

constexpr QSInt32 kLinkBytes = (QSInt32)sizeof(char *);
PDEPoolRec *gPools = nullptr;

char *LinkOf(const char *at) {
  char *p;
  std::memcpy(&p, at, sizeof p);
  return p;
}
void SetLink(char *at, char *p) { std::memcpy(at, &p, sizeof p); }

}  // namespace

PDEPool PDEPoolNew(QSInt32 elementSize, QSInt32 perChunk, QSInt32 limit, QSInt32 preallocated) {
  if (elementSize <= 0 || elementSize > 0x10000 || perChunk < -1 || limit < -1 || preallocated < 0) {
    PDERaise(PDEErrBadParm);
  }
  // Four-byte multiples, and room for the free-list link.
  QSInt32 size = (elementSize + 3) & ~3;
  // A freed element stores a whole pointer, so it cannot be smaller than one. With 8-byte pointers
  // a request for 5 is rounded to 8 by the line above, and one for 3 becomes 4 there and 8 here.
  if (size < kLinkBytes) size = kLinkBytes;
  // By default a chunk holds about 1020 bytes of elements: size 12 gives 85 of them, and a size
  // above 1020 gives one.
  if (perChunk <= 0) perChunk = 1020 / size > 0 ? 1020 / size : 1;
  // The sums below are done in 32 bits, so both block sizes are tested in 64 bits first.
  if ((uint64_t)perChunk * (uint64_t)size + kLinkBytes > 0x7FFFFFFF) PDERaise(PDEErrBadParm);
  if ((uint64_t)preallocated * (uint64_t)size + kLinkBytes > 0x7FFFFFFF) PDERaise(PDEErrBadParm);
  PDEPoolRec *pool = static_cast<PDEPoolRec *>(PDEMemCallocRaise(1, sizeof(PDEPoolRec)));
  pool->size = size;
  pool->perChunk = perChunk;
  pool->chunkBytes = (QSUns32)(kLinkBytes + size * perChunk);
  pool->chunkLimit = -1;
  // A limit of 0 or -1 means none. Otherwise it is rounded up to whole chunks: limit 250 with 200
  // preallocated and 32 a chunk leaves 50, so 2 chunks are allowed and 264 elements fit.
  if (limit > 0) {
    const QSInt32 rest = limit - preallocated;
    pool->chunkLimit = rest <= 0 ? 0 : (QSInt32)(((int64_t)rest + perChunk - 1) / perChunk);
  }
  if (preallocated > 0) {
    pool->initial = static_cast<char *>(PC_SUPPORT(MemAlloc, QSMemAlloc)((QSUns32)(kLinkBytes + preallocated * size)));
    // The pool is not yet in the global list, so freeing the record is all the cleanup needed.
    if (!pool->initial) {
      PDEMemFree(pool);
      PDERaise(PDEErrNoMemory);
    }
    SetLink(pool->initial, nullptr);
    pool->cur = pool->initial + kLinkBytes;
    pool->end = pool->cur + (size_t)preallocated * size;
  }
  pool->next = gPools;
  gPools = pool;
  return pool;
}

void *PDEPoolAlloc(PDEPool pool) {
  if (!pool) PDERaise(PDEErrBadParm);
  // The most recently freed element is reused first. Its contents are not cleared, and its first
  // bytes still hold the old link.
  if (char *e = pool->freeList) {
    pool->freeList = LinkOf(e);
    return e;
  }
  // A new pool without an initial block has both pointers null, so its first allocation comes this
  // way too. Freed elements are reused even when the chunk limit has been reached.
  if (pool->cur == pool->end) {
    if (pool->chunkLimit >= 0 && pool->chunkCount >= pool->chunkLimit) PDERaise(PDEErrLimit);
    char *chunk = static_cast<char *>(PDEMemAlloc(pool->chunkBytes));
    SetLink(chunk, pool->chunks);
    pool->chunks = chunk;
    pool->chunkCount++;
    pool->cur = chunk + kLinkBytes;
    pool->end = chunk + pool->chunkBytes;
  }
  char *e = pool->cur;
  pool->cur += pool->size;
  return e;
}

void PDEPoolFree(PDEPool pool, void *element) {
  if (!pool || !element) return;
  char *e = static_cast<char *>(element);
  // The link overwrites the start of the element, so it must not be used after this. The element
  // must come from this pool and be freed once, since neither is checked.
  SetLink(e, pool->freeList);
  pool->freeList = e;
}

void PDEPoolDestroy(PDEPool pool) {
  if (!pool) return;
  // Walking the addresses of the links lets the first pool be unhooked in the same way as a later
  // one.
  for (PDEPoolRec **at = &gPools; *at; at = &(*at)->next) {
    if (*at == pool) {
      *at = pool->next;
      break;
    }
  }
  for (char *c = pool->chunks; c;) {
    // The link lies inside the chunk and has to be read before the chunk is freed.
    char *next = LinkOf(c);
    PDEMemFree(c);
    c = next;
  }
  PDEMemFree(pool->initial);
  PDEMemFree(pool);
}

QSInt32 PDEPoolElementSize(PDEPool pool) { return pool ? pool->size : 0; }
QSInt32 PDEPoolPerChunk(PDEPool pool) { return pool ? pool->perChunk : 0; }

QSInt32 PDEPoolCount(void) {
  QSInt32 n = 0;
  for (PDEPoolRec *p = gPools; p; p = p->next) n++;
  return n;
}

// ---- Fixed point

namespace {

QSFixed Saturate(int64_t v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  // The lower bound is written as a subtraction because the literal 0x80000000 is unsigned, and
  // negating it would not give a negative number.
  if (v < -0x7FFFFFFF - 1) return (QSFixed)0x80000000u;
  return (QSFixed)v;
}

QSFixed Add(QSFixed a, QSFixed b) { return Saturate((int64_t)a + b); }

}  // namespace

QSFixed PDEFixedMul(QSFixed a, QSFixed b) {
  if (a == QSFixedOne) return b;
  if (b == QSFixedOne) return a;
  // Negation is done in 64 bits because the most negative value has no positive counterpart in 32;
  // it saturates to 0x7FFFFFFF.
  if (a == -QSFixedOne) return Saturate(-(int64_t)b);
  if (b == -QSFixedOne) return Saturate(-(int64_t)a);
  if (a == 0 || b == 0) return 0;
  const bool aInt = (a & 0xFFFF) == 0, bInt = (b & 0xFFFF) == 0;
  if (aInt && bInt) {
    const int64_t p = (int64_t)(a >> 16) * (b >> 16);
    // Two whole numbers saturate to a whole number: 200 times 200 is 40000, which gives 32767.0
    // and not the largest fixed value.
    if (p > 32767) return 0x7FFF0000;
    if (p < -32768) return (QSFixed)0x80000000u;
    return (QSFixed)(p * 65536);
  }
  // With one whole factor the product is exact: 1.5 times 2 is 0x18000 * 2 = 0x30000, which is
  // 3.0. Just two fractional factors reach the host's routine.
  if (aInt) return Saturate((int64_t)b * (a >> 16));
  if (bInt) return Saturate((int64_t)a * (b >> 16));
  using Mul = QSFixed(QSCALL *)(QSFixed, QSFixed);
  return PCSlot<Mul>(gPCSupport, QSSupportFixedMulSel)(a, b);
}

void PDEMatrixSetIdentity(QSFixedMatrix *m) { *m = QSFixedMatrix{QSFixedOne, 0, 0, QSFixedOne, 0, 0}; }

QSBool PDEMatrixEqual(const QSFixedMatrix *a, const QSFixedMatrix *b) {
  return a->a == b->a && a->b == b->b && a->c == b->c && a->d == b->d && a->h == b->h && a->v == b->v;
}

QSBool PDEMatrixIsIdentity(const QSFixedMatrix *m) {
  const QSFixedMatrix id{QSFixedOne, 0, 0, QSFixedOne, 0, 0};
  return PDEMatrixEqual(m, &id);
}

void PDEMatrixTranslate(QSFixedMatrix *m, QSFixed x, QSFixed y) {
  // Without b and c the cross terms are zero and can be left out. The offset is scaled by the
  // matrix: with a = 2, h = 10 and x = 3 the new h is 16.
  if (m->b == 0 && m->c == 0) {
    m->h = Add(m->h, PDEFixedMul(m->a, x));
    m->v = Add(m->v, PDEFixedMul(m->d, y));
    return;
  }
  m->h = Add(m->h, Add(PDEFixedMul(m->a, x), PDEFixedMul(m->c, y)));
  m->v = Add(m->v, Add(PDEFixedMul(m->b, x), PDEFixedMul(m->d, y)));
}

void PDEMatrixTransformVector(const QSFixedMatrix *m, QSFixedPoint *p) {
  // Both inputs are saved first, since p->h is overwritten before the second line needs it.
  const QSFixed x = p->h, y = p->v;
  p->h = Add(PDEFixedMul(m->a, x), PDEFixedMul(m->c, y));
  p->v = Add(PDEFixedMul(m->b, x), PDEFixedMul(m->d, y));
}

void PDEMatrixTransformPoint(const QSFixedMatrix *m, QSFixedPoint *p) {
  PDEMatrixTransformVector(m, p);
  p->h = Add(p->h, m->h);
  p->v = Add(p->v, m->v);
}

void PDEMatrixTransformPoints(const QSFixedMatrix *m, QSFixedPoint p[4]) {
  for (int i = 0; i < 4; ++i) PDEMatrixTransformPoint(m, &p[i]);
}

void PDERectNormalize(QSFixedRect *r) {
  if (r->right < r->left) std::swap(r->left, r->right);
  // Top is the larger vertical value here, so the test runs opposite to the one for left and
  // right.
  if (r->top < r->bottom) std::swap(r->top, r->bottom);
}

void PDERectInset(QSFixedRect *r, QSFixed dx, QSFixed dy) {
  // Positive amounts shrink the rectangle and negative ones grow it; an inset of more than half
  // its size leaves the edges crossed.
  r->left = Add(r->left, dx);
  r->right = Saturate((int64_t)r->right - dx);
  r->bottom = Add(r->bottom, dy);
  r->top = Saturate((int64_t)r->top - dy);
}

void PDERectUnion(QSFixedRect *out, const QSFixedRect *a, const QSFixedRect *b) {
  // The result is built in a local, so `out` may be the same rectangle as `a` or `b`.
  const QSFixedRect r{a->left < b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
                      a->right > b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom};
  *out = r;
}

void PDERectToPoints(const QSFixedRect *r, QSFixedPoint p[4]) {
  p[0] = {r->left, r->top};
  p[1] = {r->right, r->top};
  p[2] = {r->left, r->bottom};
  p[3] = {r->right, r->bottom};
}

const char *PDEParseInt(const char *text, QSInt32 *value) {
  *value = 0;
  if (!text) return text;
  const char *s = text;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  // Without a digit the original pointer comes back, before any sign, so a caller can tell
  // "nothing read" from a parsed 0.
  if (*s < '0' || *s > '9') return text;
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    // Once the value is past the 32-bit range it stops growing, which keeps it within 64 bits, but
    // the remaining digits are still consumed. 99999999999 ends up as 0x7FFFFFFF.
    if (v <= 0x80000000LL) v = v * 10 + (*s - '0');
  }
  *value = Saturate(negative ? -v : v);
  return s;
}
