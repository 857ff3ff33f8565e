// The relocatable block heap over page-sized segments.
#include "fs_heap_priv.h"

#include <cstdint>
#include <cstring>

#include "core/fs_shims_priv.h"

// Every block starts with a 32-bit size word whose low two bits are a tag:
// 0 free (then the previous and next free blocks), 1 allocated (then the
// client's bytes), 2 the end marker of a segment. Links are stored and
// read bytewise: behind a 4-byte size word a pointer is not aligned.
namespace {

constexpr QSUns32 kTagFree = 0, kTagUsed = 1, kTagEnd = 2;
constexpr QSInt32 kPtr = (QSInt32)sizeof(void *);
constexpr QSInt32 kMinBlock = (4 + 2 * kPtr + 3) & ~3;
constexpr QSInt32 kMaxRequest = 0x7FFF0000;

struct Seg {
  Seg *prev;
  Seg *next;
  QSInt32 size;
};
constexpr QSInt32 kSegHeader = ((QSInt32)sizeof(Seg) + 3) & ~3;

using Byte = unsigned char;

QSUns32 Word(const Byte *b) {
  QSUns32 w;
  std::memcpy(&w, b, 4);
  return w;
}
void SetWord(Byte *b, QSUns32 w) { std::memcpy(b, &w, 4); }
Byte *Prev(const Byte *b) {
  Byte *p;
  std::memcpy(&p, b + 4, sizeof p);
  return p;
}
Byte *Next(const Byte *b) {
  Byte *p;
  std::memcpy(&p, b + 4 + kPtr, sizeof p);
  return p;
}
void SetPrev(Byte *b, Byte *p) { std::memcpy(b + 4, &p, sizeof p); }
void SetNext(Byte *b, Byte *p) { std::memcpy(b + 4 + kPtr, &p, sizeof p); }

[[noreturn]] void CantHappen(int line) { FSReportCantHappen(__FILE__, line); }

}  // namespace

struct FSHeap {
  FSHeapClientProc client;
  void *clientWord;
  QSInt32 maximum;
  QSInt32 inUse;
  QSInt32 segmentBytes;
  QSInt32 growth;
  FSHeapSegmentProcs pages;
  FSHeap *next;
  QSInt32 largestFree;
  QSInt32 freedBytes;
  QSUns32 flags;             // bit 0: freed or refused since the last compaction; bit 1: purgeable
  Byte freeHead[kMinBlock];  // sentinel of the free list; its size word is the end tag
  Seg segHead;
  QSInt32 segments;
};

namespace {

FSHeap *gHeaps = nullptr;

QSInt32 Msg(FSHeap *h, QSInt32 message, void *a = nullptr, void *b = nullptr, QSInt32 n = 0) {
  return h->client ? h->client(message, a, b, n, h->clientWord) : 0;
}

void ListClear(FSHeap *h) {
  SetWord(h->freeHead, kTagEnd);
  SetNext(h->freeHead, h->freeHead);
  SetPrev(h->freeHead, h->freeHead);
}
void ListAppend(FSHeap *h, Byte *b) {
  Byte *tail = Prev(h->freeHead);
  SetNext(tail, b);
  SetPrev(b, tail);
  SetNext(b, h->freeHead);
  SetPrev(h->freeHead, b);
}
void ListUnlink(Byte *b) {
  Byte *p = Prev(b), *n = Next(b);
  SetNext(p, n);
  SetPrev(n, p);
}
QSInt32 ListLargest(FSHeap *h) {
  QSInt32 best = 0;
  for (Byte *b = Next(h->freeHead); b != h->freeHead; b = Next(b))
    if ((QSInt32)Word(b) > best) best = (QSInt32)Word(b);
  return best;
}

Byte *FirstBlock(Seg *s) { return reinterpret_cast<Byte *>(s) + kSegHeader; }
QSInt32 SegBlockBytes(const Seg *s) { return s->size - kSegHeader - 4; }

// Checks a block's size word against the segment it lies in.
QSUns32 Tagged(const Byte *b) {
  QSUns32 w = Word(b);
  if ((w & 3) == 3) CantHappen(__LINE__);
  return w;
}

// Takes into b every free block that directly follows it; those are
// unlinked from the free list when they are on it.
void Absorb(Byte *b, bool linked) {
  QSUns32 size = Word(b) & ~3u;
  for (;;) {
    QSUns32 w = Tagged(b + size);
    if ((w & 3) != kTagFree) break;
    if (w < (QSUns32)kMinBlock) CantHappen(__LINE__);
    if (linked) ListUnlink(b + size);
    size += w;
  }
  SetWord(b, size);
}

bool AddSegment(FSHeap *h, QSInt32 f) {
  QSInt32 pages = f / FSHeapPage;
  void *p = h->pages.allocate ? h->pages.allocate(pages, h->pages.word) : FSAlloc((QSUns32)f);
  if (!p) return false;
  Seg *s = static_cast<Seg *>(p);
  s->size = f;
  s->next = &h->segHead;
  s->prev = h->segHead.prev;
  h->segHead.prev->next = s;
  h->segHead.prev = s;
  Byte *first = FirstBlock(s);
  SetWord(first, (QSUns32)SegBlockBytes(s));
  SetWord(reinterpret_cast<Byte *>(s) + f - 4, (QSUns32)(f - 2));
  ListAppend(h, first);
  h->segmentBytes += f;
  ++h->segments;
  return true;
}

// The segment's single free block is not on the free list.
void ReleaseSegment(FSHeap *h, Seg *s) {
  s->prev->next = s->next;
  s->next->prev = s->prev;
  h->segmentBytes -= s->size;
  --h->segments;
  QSInt32 pages = s->size / FSHeapPage;
  if (h->pages.release)
    h->pages.release(s, pages, h->pages.word);
  else
    FSFree(s);
}

// The segment whose only block is b, when b spans a whole segment.
Seg *WholeSegment(Byte *b) {
  QSUns32 size = Word(b) & ~3u;
  QSUns32 end = Word(b + size);
  if ((end & 3) != kTagEnd) return nullptr;
  QSUns32 segSize = end + 2;
  Byte *start = b + size + 4 - segSize;
  return start + kSegHeader == b ? reinterpret_cast<Seg *>(start) : nullptr;
}

void CloseGap(FSHeap *h, Byte *gap, QSInt32 size) {
  SetWord(gap, (QSUns32)size);
  ListAppend(h, gap);
  if (size > h->largestFree) h->largestFree = size;
}

// Takes c bytes of the free block f off the free list; a rest too small
// for a free block goes with them. The bytes taken.
QSInt32 TakeFree(FSHeap *h, Byte *f, QSInt32 c) {
  QSInt32 size = (QSInt32)Word(f);
  ListUnlink(f);
  if (size - c < kMinBlock) return size;
  SetWord(f + c, (QSUns32)(size - c));
  ListAppend(h, f + c);
  return c;
}

// Slides movable blocks towards the front. `gap` is the free run that ends
// where the current block begins; `run` is free room left behind in an
// earlier segment, which blocks of later segments move into first so that
// the last segments empty and go back.
void Compact(FSHeap *h, bool quiet) {
  if (!(h->flags & 1)) return;
  if (!quiet) Msg(h, FSHeapBegin);
  h->largestFree = 0;
  h->freedBytes = 0;
  h->flags &= ~1u;
  ListClear(h);
  Byte *run = nullptr;
  QSInt32 runSize = 0;
  for (Seg *s = h->segHead.next, *nextSeg; s != &h->segHead; s = nextSeg) {
    nextSeg = s->next;
    Byte *gap = nullptr;
    QSInt32 gapSize = 0;
    Byte *b = FirstBlock(s);
    Byte *end = reinterpret_cast<Byte *>(s) + s->size - 4;
    auto widenGap = [&](QSInt32 n) {  // the n bytes at b are free from now on
      if (!gap) {
        gap = b;
        gapSize = 0;
      }
      gapSize += n;
      b += n;
    };
    for (;;) {
      QSUns32 w = Tagged(b);
      if ((w & 3) == kTagEnd) {
        if (b != end) CantHappen(__LINE__);
        break;
      }
      QSInt32 size = (QSInt32)(w & ~3u);
      if (size < kMinBlock || size > end - b) CantHappen(__LINE__);
      if ((w & 3) == kTagFree) {
        widenGap(size);
        continue;
      }
      if (run && runSize < size) {
        CloseGap(h, run, runSize);
        run = nullptr;
      }
      bool candidate = run || gap || h->largestFree >= size;
      if (candidate && Msg(h, FSHeapMayMove, b + 4, nullptr, size - 4)) {
        Byte *to = nullptr;
        QSInt32 taken = size;
        if (run) {
          to = run;
          if (runSize - size >= kMinBlock) {
            run += size;
            runSize -= size;
          } else {
            taken = runSize;
            run = nullptr;
          }
        } else if (gap) {
          // Slide down into the run; its bytes lie free behind the block.
          Msg(h, FSHeapMove, gap + 4, b + 4, size - 4);
          SetWord(gap, (QSUns32)size | kTagUsed);
          gap += size;
          b += size;
          continue;
        } else {
          // Into the smallest free block that holds it.
          for (Byte *f = Next(h->freeHead); f != h->freeHead; f = Next(f))
            if ((QSInt32)Word(f) >= size && (!to || Word(f) < Word(to))) to = f;
          if (to) {
            QSInt32 bs = (QSInt32)Word(to);
            taken = TakeFree(h, to, size);
            if (bs >= h->largestFree) h->largestFree = ListLargest(h);
          }
        }
        if (to) {
          Msg(h, FSHeapMove, to + 4, b + 4, size - 4);
          SetWord(to, (QSUns32)taken | kTagUsed);
          h->inUse += taken - size;
          widenGap(size);
          continue;
        }
      } else if (candidate) {
        h->flags |= 1;  // refused: the next compaction tries again
      }
      if (gap) CloseGap(h, gap, gapSize);
      gap = nullptr;
      b += size;
    }
    if (gap && gap == FirstBlock(s) && gapSize == SegBlockBytes(s)) {
      ReleaseSegment(h, s);
    } else if (gap) {
      if (run) CloseGap(h, run, runSize);
      run = gap;
      runSize = gapSize;
    }
  }
  if (run) CloseGap(h, run, runSize);
  if (!quiet) Msg(h, FSHeapEnd);
}

void *FirstFit(FSHeap *h, QSInt32 c) {
  for (Byte *b = Next(h->freeHead); b != h->freeHead; b = Next(b)) {
    Absorb(b, true);
    if ((QSInt32)Word(b) < c) continue;
    QSInt32 size = TakeFree(h, b, c);
    SetWord(b, (QSUns32)size | kTagUsed);
    h->inUse += size;
    return b + 4;
  }
  return nullptr;
}

QSInt32 RoundPages(int64_t n) {
  int64_t r = (n + FSHeapPage - 1) / FSHeapPage * FSHeapPage;
  return r > 0x7FFFE000 ? 0x7FFFE000 : (QSInt32)r;
}

QSInt32 MaximumOf(QSInt32 limit) {
  int64_t v = limit < 0 ? -(int64_t)limit : limit;
  return v < 1 ? 0x7FFFFFFF : RoundPages(v);
}

}  // namespace

FSHeap *FSHeapCreate(FSHeapClientProc clientProc, void *clientWord, QSInt32 limit, QSInt32 growth,
                     const FSHeapSegmentProcs *segmentProcs) {
  auto *h = static_cast<FSHeap *>(FSCalloc(1, sizeof(FSHeap)));
  if (!h) return nullptr;
  h->client = clientProc;
  h->clientWord = clientWord;
  h->maximum = MaximumOf(limit);
  if (limit < 0) h->flags |= 2;
  h->growth = growth <= 0 ? FSHeapPage : RoundPages(growth);
  if (segmentProcs) h->pages = *segmentProcs;
  ListClear(h);
  h->segHead.next = h->segHead.prev = &h->segHead;
  h->next = gHeaps;
  gHeaps = h;
  return h;
}

void FSHeapDestroy(FSHeap *h) {
  if (!h) return;
  while (h->segHead.next != &h->segHead) ReleaseSegment(h, h->segHead.next);
  for (FSHeap **at = &gHeaps; *at; at = &(*at)->next)
    if (*at == h) {
      *at = h->next;
      break;
    }
  FSFree(h);
}

void *FSHeapAlloc(FSHeap *h, QSInt32 n) {
  if (!h || n < 0 || n > kMaxRequest) return nullptr;
  QSInt32 c = n + 4 < kMinBlock ? kMinBlock : (n + 4 + 3) & ~3;
  // Each round either gives a block or frees or adds memory; the bound
  // keeps a client that claims to free what it does not from looping.
  for (int round = 0; round < 256; ++round) {
    if (void *p = FirstFit(h, c)) return p;
    if ((int64_t)h->inUse * 4 < (int64_t)h->segmentBytes * 3 && (int64_t)h->freedBytes * 4 > h->segmentBytes) {
      h->flags |= 1;
      Compact(h, false);
      if (h->largestFree >= c) continue;
    }
    QSInt32 f = RoundPages((int64_t)c + kSegHeader + 3);
    if (f < h->growth) f = h->growth;
    if ((int64_t)h->segmentBytes + c <= h->maximum) {
      if (AddSegment(h, f)) continue;
    } else if (h->flags & 2) {
      QSInt32 want = h->segmentBytes / 10 < f ? h->segmentBytes / 10 : f;
      Msg(h, FSHeapBegin);
      QSInt32 freed = Msg(h, FSHeapPurgeHard, nullptr, nullptr, want);
      Msg(h, FSHeapEnd);
      if (freed) continue;
      if (AddSegment(h, f)) continue;
    }
    if (h->flags & 1) {
      Compact(h, false);
      if (h->largestFree >= c) continue;
    }
    return nullptr;
  }
  return nullptr;
}

void FSHeapFree(FSHeap *h, void *p) {
  if (!h || !p) return;
  Byte *b = static_cast<Byte *>(p) - 4;
  QSUns32 w = Word(b);
  if ((w & 3) != kTagUsed) CantHappen(__LINE__);
  QSInt32 size = (QSInt32)(w & ~3u);
  SetWord(b, (QSUns32)size);
  h->inUse -= size;
  h->freedBytes += size;
  ListAppend(h, b);
  h->flags |= 1;
  Absorb(b, true);
  if (Seg *s = WholeSegment(b)) {
    ListUnlink(b);
    ReleaseSegment(h, s);
  }
}

void FSHeapSetLimit(FSHeap *h, QSInt32 limit) {
  if (!h) return;
  if (limit < 0)
    h->flags |= 2;
  else
    h->flags &= ~2u;
  h->maximum = MaximumOf(limit);
  while (h->segmentBytes > h->maximum) {
    Compact(h, false);
    if (h->segmentBytes <= h->maximum) break;
    Msg(h, FSHeapBegin);
    QSInt32 freed = Msg(h, FSHeapShrink, nullptr, nullptr, h->segmentBytes - h->maximum);
    Msg(h, FSHeapEnd);
    if (!freed) break;
  }
}

void FSHeapCompact(FSHeap *h, bool quiet) {
  if (h) Compact(h, quiet);
}

FSHeapFigures FSHeapGetFigures(const FSHeap *h) {
  if (!h) return FSHeapFigures{};
  return FSHeapFigures{h->maximum, h->inUse, h->segmentBytes, h->largestFree, h->segments, (h->flags & 2) != 0};
}

QSInt32 FSHeapBlockSize(const void *p) { return (QSInt32)(Word(static_cast<const Byte *>(p) - 4) & ~3u); }

FSHeap *FSHeapFirst() { return gHeaps; }
FSHeap *FSHeapNext(const FSHeap *h) { return h ? h->next : nullptr; }

QSInt32 FSHeapMessage(FSHeap *h, QSInt32 message, QSInt32 n, void *segmentBlock) {
  if (!h) return 0;
  switch (message) {
    case FSHeapPurge:
    case FSHeapPurgeHard: {
      if (h->segHead.next == &h->segHead) return 0;
      QSInt32 before = h->segmentBytes;
      QSInt32 bytes = n < 0 ? 0 : n > 0x7FFFFFFF / FSHeapPage ? 0x7FFFFFFF : n * FSHeapPage;
      Msg(h, message, nullptr, nullptr, bytes);
      Compact(h, true);
      return before - h->segmentBytes;
    }
    case FSHeapBegin:
    case FSHeapEnd: return Msg(h, message);
    case FSHeapMayMove: {
      for (Seg *s = h->segHead.next; s != &h->segHead; s = s->next) {
        Byte *end = reinterpret_cast<Byte *>(s) + s->size - 4;
        Byte *b = FirstBlock(s);
        if (!(segmentBlock >= b && segmentBlock < end)) continue;
        for (; b < end; b += Word(b) & ~3u) {
          QSUns32 w = Tagged(b);
          if ((w & 3) == kTagUsed && !Msg(h, FSHeapMayMove, b + 4, nullptr, (QSInt32)(w & ~3u) - 4)) return 0;
        }
        return 1;
      }
      return 0;
    }
    case FSHeapMove:  // segments never move: the page allocator does not move them
    case FSHeapShrink: return 0;
    default: CantHappen(__LINE__);
  }
}

QSInt32 FSHeapCheck(const FSHeap *h) {
  if (!h) return 0;
  int64_t used = 0, segBytes = 0, freeBlocks = 0, listed = 0;
  for (const Seg *s = h->segHead.next; s != &h->segHead; s = s->next) {
    segBytes += s->size;
    const Byte *b = reinterpret_cast<const Byte *>(s) + kSegHeader;
    const Byte *end = reinterpret_cast<const Byte *>(s) + s->size - 4;
    if (Word(end) != (QSUns32)(s->size - 2)) return 0;
    while (b < end) {
      QSUns32 w = Word(b);
      QSInt32 size = (QSInt32)(w & ~3u);
      if ((w & 3) > 1 || size < kMinBlock || size > end - b) return 0;
      if ((w & 3) == 1)
        used += size;
      else
        ++freeBlocks;
      b += size;
    }
    if (b != end) return 0;
  }
  for (const Byte *b = Next(h->freeHead); b != h->freeHead; b = Next(b)) {
    if ((Word(b) & 3) != 0 || Prev(Next(b)) != b) return 0;
    if (++listed > freeBlocks) return 0;
  }
  return listed == freeBlocks && used == h->inUse && segBytes == h->segmentBytes ? 1 : 0;
}
