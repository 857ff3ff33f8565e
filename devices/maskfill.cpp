// FillMasks on the rendering port: the nodes of a mask chain produce their
// masks, which are merged into one region and painted, clipped to, or
// tested against a rectangle.
#include "dev_render.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/dev_fixed.h"
#include "raster/dev_memory.h"
#include "gport_record.h"
#include "patternpaint_priv.h"

namespace {

// Above this many bytes a merged mask is refused (the port's error is set).
constexpr int64_t kMaxMergedBytes = 64 << 20;
// A producer may ask for at most this many entries for one node.
constexpr QSInt32 kMaxEntries = 1 << 16;

// One node's output. The entry buffer in list is allocated here and filled by the producer, and
// both stay alive until Session releases them, because merge reads the masks long after produce
// has returned.
struct Produced {
  GPortMaskNode *node;
  GPortMaskEntryList list;
  QSInt32 result;
};

// Owns every produced list for the length of one call. Its destructor runs on each early return of
// fillMasks, so error paths there need no cleanup of their own for the lists.
struct Session {
  GPort *port;
  const GPortAllocator *alloc;
  DevVector<Produced> produced{DevAllocator<Produced>(alloc)};
  ~Session() { releaseAll(); }
  void releaseAll() {
    // The producer's release gets the list while the entries still exist, and the buffer is freed
    // after that. Swapping the two would hand the producer a dangling pointer.
    for (Produced &p : produced) {
      if (p.node->producer != nullptr && p.node->producer->release != nullptr)
        p.node->producer->release(p.node, &p.list);
      GPortFree(alloc, p.list.entries);
    }
    // Emptying the vector makes a second call do nothing, which matters because the outline route
    // calls this early and the destructor calls it again.
    produced.clear();
  }
};

// Grows by replacement: the old entries are not copied and count goes back to 0, so the producer
// has to fill the list again. On failure the old buffer and capacity stay as they were, still
// owned by the list.
bool growList(const GPortAllocator *alloc, GPortMaskEntryList *l, QSInt32 want) {
  if (want <= l->capacity) return true;
  if (want > kMaxEntries) return false;
  auto *e = static_cast<GPortMaskEntry *>(GPortAlloc(alloc, sizeof(GPortMaskEntry) * static_cast<size_t>(want)));
  if (e == nullptr) return false;
  GPortFree(alloc, l->entries);
  l->entries = e;
  l->capacity = want;
  l->count = 0;
  return true;
}

// Pixels a row of an entry covers.
int pixelsPerByte(QSInt32 result) { return result == GPortMaskOneBit ? 8 : result == GPortMaskFourBit ? 2 : 1; }

// The mask's width is in bytes, so it is scaled to pixels first: x = 10, width 3 and one bit per
// pixel give right = 10 + 24 = 34. The sums are made in 64 bits and capped at 32767, or the casts
// to 16 bits could turn a far edge negative.
QSDevRect entryBox(const GPortMaskEntry &e, QSInt32 result) {
  const int64_t right = static_cast<int64_t>(e.x) + static_cast<int64_t>(e.mask->width) * pixelsPerByte(result);
  const int64_t bottom = static_cast<int64_t>(e.y) + e.mask->height;
  QSDevRect r = {e.x, e.y, static_cast<QSInt16>(std::min<int64_t>(right, 32767)),
                 static_cast<QSInt16>(std::min<int64_t>(bottom, 32767))};
  return r;
}

// Coverage 0..255 of pixel i of a produced row.
int coverage(const uint8_t *row, int64_t i, QSInt32 result) {
  switch (result) {
    // The highest bit is the leftmost pixel. Pixel 10 is in byte 1 under the mask 0x80 >> 2 =
    // 0x20.
    case GPortMaskOneBit: return (row[i >> 3] & (0x80 >> (i & 7))) ? 255 : 0;
    // The high half of a byte is the left pixel, and multiplying by 17 spreads 0..15 over 0..255.
    // Byte 0xA7 gives 10 * 17 = 170 and then 7 * 17 = 119.
    case GPortMaskFourBit: return ((row[i >> 1] >> ((i & 1) ? 0 : 4)) & 15) * 17;
    default: return row[i];
  }
}

// The merged mask as a region (bits, or coverage when gray).
GPortRegion *merge(Session &s, const QSDevRect &box, bool gray) {
  const int64_t w = static_cast<int64_t>(box.right) - box.left, h = static_cast<int64_t>(box.bottom) - box.top;
  if (w <= 0) return nullptr;
  // A gray mask takes one byte per pixel, a plain one takes one bit. The choice must match the two
  // ways of writing drow below.
  const int64_t rowBytes = gray ? w : GPortRegionBitRowBytes(static_cast<QSInt32>(w));
  uint8_t *rows = nullptr;
  // The loops below raise bytes or set bits and clear nothing, so they count on rows that start
  // out as zero.
  GPortRegion *r = DevMaskRegionNew(s.alloc, &box, gray, rowBytes, kMaxMergedBytes, &rows);
  if (r == nullptr) return nullptr;
  for (const Produced &p : s.produced) {
    if (p.result < GPortMaskOneBit || p.result > GPortMaskEightBit) continue;
    for (QSInt32 k = 0; k < p.list.count; ++k) {
      const GPortMaskEntry &e = p.list.entries[k];
      if (e.mask == nullptr || e.mask->width <= 0 || e.mask->height <= 0) continue;
      // The pixel rows follow the mask header directly, each exactly width bytes long with no
      // padding.
      const uint8_t *src = reinterpret_cast<const uint8_t *>(e.mask + 1);
      const int64_t pixels = static_cast<int64_t>(e.mask->width) * pixelsPerByte(p.result);
      for (int64_t y = 0; y < e.mask->height; ++y) {
        // Pixels outside the box are dropped, here by row and below by column. An entry can reach
        // past the box because entryBox caps its edges at 32767.
        const int64_t dy = e.y + y - box.top;
        if (dy < 0 || dy >= h) continue;
        const uint8_t *srow = src + y * e.mask->width;
        uint8_t *drow = rows + dy * rowBytes;
        for (int64_t i = 0; i < pixels; ++i) {
          const int64_t dx = e.x + i - box.left;
          if (dx < 0 || dx >= w) continue;
          // Where masks overlap, gray keeps the larger coverage instead of the sum: 100 over 180
          // stays 180. A one-bit mask in a gray merge counts as 255. Without gray, each mask is
          // one-bit and its covered pixels set their bit.
          const int c = coverage(srow, i, p.result);
          if (c == 0) continue;
          if (gray)
            drow[dx] = static_cast<uint8_t>(std::max<int>(drow[dx], c));
          else
            drow[dx >> 3] |= static_cast<uint8_t>(0x80 >> (dx & 7));
        }
      }
    }
  }
  return r;
}

// A placed region in the form the port's region operations take.
GPortPlacedRegion *place(const GPortAllocator *alloc, const GPortRegion *r) {
  // A region varies in length, so the space is counted from the offset of the region member plus
  // the region's own size. sizeof would cut off the rows that follow the header.
  const size_t size = offsetof(GPortPlacedRegion, region) + static_cast<size_t>(r->size);
  auto *p = static_cast<GPortPlacedRegion *>(GPortAlloc(alloc, size));
  if (p == nullptr) return nullptr;
  p->format = 0;
  p->x = -32768;
  p->y = 0;
  std::memcpy(&p->region, r, static_cast<size_t>(r->size));
  return p;
}

// Clips through a temporary placed copy, so r still belongs to the caller. False means that the
// copy could not be allocated; the outcome of the clip itself is not reported.
bool clipTo(GPort *port, const GPortAllocator *alloc, const GPortRegion *r) {
  GPortPlacedRegion *p = place(alloc, r);
  if (p == nullptr) return false;
  GPortClipToRegion(port, p);
  GPortFree(alloc, p);
  return true;
}

// The outline route: each node becomes a glyph placement whose outline its
// producer draws.
struct OutlineSource {
  // Must stay the first member, because appendOutline casts a pointer to it back to the whole
  // OutlineSource.
  GlyphOutlineSource base;
  GPortMaskNode *node;
};

void appendOutline(GlyphOutlineSource *self, GPort *port, QSFixed x, QSFixed y) {
  GPortMaskNode *n = reinterpret_cast<OutlineSource *>(self)->node;
  // A node whose producer has no outline procedure adds nothing and raises no error.
  if (n->producer != nullptr && n->producer->outline != nullptr) n->producer->outline(n, port, x, y);
}

// Builds one source and one placement per node, then links them in a second loop. The pointers may
// be taken only after both vectors have stopped growing, since push_back can move the elements.
void drawOutlines(GPort *port, GPortMaskNode *first, const DevMatrix &m, QSInt32 mode) {
  DevVector<OutlineSource> sources{DevAllocator<OutlineSource>(&port->alloc)};
  DevVector<GlyphPlacement> places{DevAllocator<GlyphPlacement>(&port->alloc)};
  for (GPortMaskNode *n = first; n != nullptr; n = n->next) {
    sources.push_back(OutlineSource{{appendOutline}, n});
    GPortPoint at = {n->x, n->y};
    DevMatrixTransform(&m, &at, (n->flags & GPortMaskNodeAbsolute) ? 0 : 1);
    // The node's flags are masked with the placement flags as they are, so the two sets have to
    // agree on their bit values.
    places.push_back(
        GlyphPlacement{nullptr, nullptr, n->flags & (GlyphPlaceAbsolute | GlyphPlaceRelative), at.x, at.y});
  }
  for (size_t i = 0; i < places.size(); ++i) {
    places[i].source = &sources[i].base;
    places[i].next = i + 1 < places.size() ? &places[i + 1] : nullptr;
  }
  if (places.empty()) return;
  // The stroke is split off into a pass of its own that runs last, over the same placements. The
  // first pass gets the other mode bits.
  GlyphOutlinesPaint(port, places.data(), mode & ~GPortMasksStroke, nullptr, nullptr);
  if (mode & GPortMasksStroke) GlyphOutlinesPaint(port, places.data(), GPortMasksStroke, nullptr, nullptr);
}

// Collects the masks of all nodes and their common box first, and touches the page only when every
// node has succeeded. A failure half way through the chain therefore paints nothing.
void fillMasks(GPort *port, GPortMaskNode *first, QSInt32 mode, const QSDevRect *testRect, uint8_t *hit) {
  GPortMatrix fx;
  GPortFloatMatrix fl;
  DevMatrix m;
  const DevBool form = GPortGetMatrix(port, &fx, &fl);
  if (form == 1) {
    DevMatrixSetFixed(&m, fx.a, fx.b, fx.c, fx.d, fx.tx, fx.ty);
  } else if (form == 2) {
    const float v[6] = {fl.a, fl.b, fl.c, fl.d, fl.tx, fl.ty};
    DevMatrixSetFloat(&m, v);
  } else {
    return;  // no graphics state
  }
  GPortPoint origin;
  // An absolute first node needs no current point. Any other first node starts at the port's, and
  // without one the call ends with no error set. An empty chain goes on from 0, 0 so that a clip
  // request still takes effect.
  if (first != nullptr && (first->flags & GPortMaskNodeAbsolute)) {
    origin = GPortPoint{first->x, first->y};
    DevMatrixTransform(&m, &origin, 0);
  } else if (!GPortCurrentDevicePoint(port, &origin)) {
    if (first != nullptr) return;  // nowhere to start
    origin = GPortPoint{0, 0};
  }
  QSInt32 maskMode = 0, factor = 1;
  GPortSetMaskMode(port, &maskMode, &factor);  // reads the port's, then puts it back
  // Copies are passed to the second call, so whatever it writes back leaves maskMode and factor
  // intact for useFactor below.
  QSInt32 restoreMode = maskMode, restoreFactor = factor;
  GPortSetMaskMode(port, &restoreMode, &restoreFactor);
  const QSInt32 useFactor = maskMode == 2 ? factor : 1;

  Session s{port, &port->alloc};
  // An inside-out box: the first entry with pixels replaces all four sides through min and max. If
  // none comes, left stays above right and the chain counts as having no pixels.
  QSDevRect box = {32767, 32767, -32767, -32767};
  bool gray = false, outlines = false;
  for (GPortMaskNode *n = first; n != nullptr; n = n->next) {
    // An absolute node replaces the origin and an advance node adds to it. A node with neither
    // flag shares the origin of the one before. With an identity matrix, absolute 100, 50 followed
    // by advance 10, 0 puts the second node at 110, 50.
    if (n->flags & GPortMaskNodeAbsolute) {
      origin = GPortPoint{n->x, n->y};
      DevMatrixTransform(&m, &origin, 0);
    } else if (n->flags & GPortMaskNodeAdvance) {
      GPortPoint d = {n->x, n->y};
      DevMatrixTransform(&m, &d, 1);
      // Added as unsigned numbers, so an overflow wraps instead of being undefined.
      origin.x = static_cast<QSFixed>(static_cast<uint32_t>(origin.x) + static_cast<uint32_t>(d.x));
      origin.y = static_cast<QSFixed>(static_cast<uint32_t>(origin.y) + static_cast<uint32_t>(d.y));
    }
    if (n->producer == nullptr || n->producer->produce == nullptr) {
      port->procs->SetError(port);
      return;
    }
    // The node is recorded before its buffer is allocated, so that Session frees the buffer on any
    // exit from here on. The reference p is good until the next push_back and is used in this
    // round only.
    s.produced.push_back(Produced{n, {0, 0, nullptr, 0}, 0});
    Produced &p = s.produced.back();
    if (!growList(s.alloc, &p.list, 64)) {
      port->procs->SetError(port);
      return;
    }
    // Tells the producer whether more masks come after this node, either later in this chain or in
    // a following call.
    const QSInt32 request = (n->next != nullptr || (mode & GPortMasksMoreFollow)) ? 1 : 0;
    // A producer short of room reports the size it wants and is asked again: with 64 entries and
    // wanted = 200, the list grows to 200. After five calls, or a wanted size of zero or less, the
    // chain fails, so a producer that keeps asking cannot loop forever.
    for (int attempt = 0;; ++attempt) {
      p.list.count = 0;
      p.list.wanted = 0;
      p.result = n->producer->produce(n, &m, &origin, &p.list, request, useFactor);
      if (p.result != GPortMaskListTooSmall) break;
      if (attempt >= 4 || !growList(s.alloc, &p.list, p.list.wanted) || p.list.wanted <= 0) {
        port->procs->SetError(port);
        return;
      }
    }
    // One node without masks sends the whole chain down the outline route, including the nodes
    // that have already produced masks. The remaining producers are not asked.
    if (p.result == GPortMaskNoMasks) {
      outlines = true;
      break;
    }
    // The count comes from the producer, so it is checked against the capacity before any entry is
    // read.
    if (p.result < GPortMaskOneBit || p.result > GPortMaskEightBit || p.list.count < 0 ||
        p.list.count > p.list.capacity) {
      port->procs->SetError(port);
      return;
    }
    if (p.result != GPortMaskOneBit) gray = true;
    for (QSInt32 k = 0; k < p.list.count; ++k) {
      const GPortMaskEntry &e = p.list.entries[k];
      if (e.mask == nullptr || e.mask->width <= 0 || e.mask->height <= 0) continue;
      const QSDevRect r = entryBox(e, p.result);
      box.left = std::min(box.left, r.left), box.top = std::min(box.top, r.top);
      box.right = std::max(box.right, r.right), box.bottom = std::max(box.bottom, r.bottom);
    }
  }
  if (outlines) {
    // Release what was produced before the outlines are drawn.
    s.releaseAll();
    drawOutlines(port, first, m, mode);
    return;
  }
  // A chain without pixels leaves merged null and is no error. A null region for a box that has
  // pixels is one, and a clip request then clips to nothing rather than keeping the wider old
  // clip.
  const bool any = box.left < box.right && box.top < box.bottom;
  GPortRegion *merged = any ? merge(s, box, gray) : nullptr;
  if (any && merged == nullptr) {
    port->procs->SetError(port);
    if (mode & GPortMasksClip) {
      QSDevRect none = {0, 0, 0, 0};
      GPortRegion empty;
      GPortRegionSetRect(&empty, &none);
      clipTo(port, s.alloc, &empty);
    }
    return;
  }
  if (testRect != nullptr) {
    QSDevRect inter;
    *hit = 0;
    // The answer is 0 when box and rectangle do not meet and 1 when the whole box lies inside the
    // rectangle. Box 10, 10, 20, 20 in 0, 0, 50, 50 gives 1 without looking at the mask. A partial
    // overlap needs the real shape.
    if (merged != nullptr && QSDevRectIntersect(&box, testRect, &inter)) {
      if (QSDevRectEqual(&inter, &box)) {
        *hit = 1;
      } else {
        // The trial clip is made inside a save and restore, so the port's own clip comes back
        // unchanged.
        GPortGSave(port);
        if (clipTo(port, s.alloc, merged) && GPortClassifyRect(port, testRect) != 255) *hit = 255;
        GPortGRestore(port);
      }
    }
  } else if ((mode & GPortMasksPaint) && merged != nullptr) {
    GPortPlacedRegion *pl = place(s.alloc, merged);
    if (pl == nullptr)
      port->procs->SetError(port);
    else
      GPortFillRegion(port, pl);
    GPortFree(s.alloc, pl);
  }
  // Clipping follows painting, so the paint is bounded by the old clip alone. A null merged stands
  // for no pixels and becomes an empty region here.
  if (mode & GPortMasksClip) {
    GPortNewPath(port);
    GPortRegion empty;
    const QSDevRect none = {0, 0, 0, 0};
    GPortRegionSetRect(&empty, &none);
    if (!clipTo(port, s.alloc, merged != nullptr ? merged : &empty)) port->procs->SetError(port);
  }
  // Compared for equality, so any further mode bit turns it off. The current point moves to the
  // last node's origin, where a following chain without an absolute first node picks it up.
  if (mode == (GPortMasksPaint | GPortMasksMoreFollow)) GPortMoveToDevice(port, &origin);
  GPortRegionFree(s.alloc, merged);
}

}  // namespace

// Gives fillMasks a place to write hit when the caller has none. The lambda returns true even if
// fillMasks stopped early; such errors are reported through SetError.
extern "C" void GPortRenderFillMasks(GPort *port, GPortMaskNode *first, QSInt32 mode, const QSDevRect *testRect,
                                     uint8_t *hit) {
  if (port == nullptr) return;
  uint8_t ignored;
  if (hit == nullptr) hit = &ignored;
  DevTryOrFlag(port, [&] {
    fillMasks(port, first, mode, testRect, hit);
    return true;
  });
}
