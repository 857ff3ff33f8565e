// Image drawing through the port: samples in memory in one call, streamed
// images band by band through the image reader (shared scratch buffer or
// the image sample cache), lookup tables, Decode arrays, reduction of
// 1-bit images, progressive drawing, and the BI replay action.
#include "image_priv.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "pd_model.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_time.h"

namespace {

GPort *Port(PDContentMachine m) { return static_cast<GPort *>(m->port); }

// Serves twice: as the default buffer size when neither the document nor the scratch block sets
// one, and as the target size of a band read into a cache entry, so cached images still draw in
// slices.
constexpr QSUns32 kScratchDefault = 0xC000;
// Compared with >=, so a length of exactly 0x20000 bytes still counts as small.
constexpr QSUns32 kLargeImage = 0x20001;
constexpr QSUns32 kProgressTicks = 120;

// One block lent to a single reader at a time: OpenReader takes it when users is 0, so an image
// opened while another is unfinished gets its own buffer.
struct Scratch {
  unsigned char *block = nullptr;
  QSUns32 size = 0;
  QSInt32 users = 0;
};
Scratch gScratch;

// Coordinates are 16.16 fixed, so 0x10000 is 1.0: images occupy the unit square of the current
// matrix, and filling it covers the image's area in the current colour.
void UnitSquare(GPort *port) {
  GPortPoint p[4] = {{0, 0}, {0x10000, 0}, {0x10000, 0x10000}, {0, 0x10000}};
  GPortNewPath(port);
  GPortMoveTo(port, &p[0]);
  for (int i = 1; i < 4; ++i) GPortLineTo(port, &p[i]);
  GPortFill(port);
}

// Stands in for an image that is not drawn. The save and restore keep the half-gray from leaking
// into the page's current colour.
void GrayBox(PDContentMachine m) {
  GPort *port = Port(m);
  GPortColor half{};
  half.tint = 0x10000;
  half.model = GPortGray;
  half.c[0] = 0x8000;
  GPortGSave(port);
  GPortSetColor(port, &half);
  UnitSquare(port);
  GPortGRestore(port);
}

QSInt16 ModelOf(QSAtom family) {
  if (family == QSAtom_DeviceRGB || family == QSAtom_CalRGB) return GPortRGB;
  if (family == QSAtom_DeviceCMYK) return GPortCMYK;
  if (family == QSAtom_Lab) return GPortLab;
  return GPortGray;
}

// Calibrated spaces hand their parameters to the port before the samples.
void SendSpace(PDContentMachine m, const PDImageRecord *rec) {
  if (rec->mask || rec->spaceClass != PDSpaceCIE || LymObjGetType(rec->base) == LymTypeNull) return;
  PDContentSendSpaceParameters(m, rec->base);
}

// Nothing counts as calibrated while the global switch is off. DeviceCMYK counts as well as the
// Cal and Lab families; DeviceGray and DeviceRGB do not.
bool Calibrated(QSAtom family) {
  PDModelGlobals *g = PDGetModelGlobals();
  if (!g || !g->useColorCalibration) return false;
  return family == QSAtom_DeviceCMYK || family == QSAtom_CalGray || family == QSAtom_CalRGB || family == QSAtom_Lab;
}

// ---- Reduction of 1-bit gray images ----

bool ReduceFactor(PDContentMachine m, const PDImageRecord *rec, QSInt32 *factor) {
  if (PDGetSecondDisplayThreshold() == 0 || rec->bpc != 1 || rec->effective != 1 || rec->mask || rec->lookup)
    return false;
  if (rec->family != QSAtom_DeviceGray && rec->family != QSAtom_CalGray) return false;
  // Decode is 16.16, so the pairs accepted are [0 1] and [1 0]. DrawReduced relies on this when it
  // tells inversion from decode[0] alone.
  if (rec->hasDecode) {
    bool plain = rec->decode[0] == 0 && rec->decode[1] == 0x10000;
    bool inverted = rec->decode[0] == 0x10000 && rec->decode[1] == 0;
    if (!plain && !inverted) return false;
  }
  GPortMatrix pm;
  if (GPortGetMatrix(Port(m), &pm, nullptr) != 1) return false;
  // The lengths of the two transformed unit axes are the image's drawn width and height in port
  // units, whatever its rotation.
  double sx = std::hypot(pm.a / 65536.0, pm.b / 65536.0), sy = std::hypot(pm.c / 65536.0, pm.d / 65536.0);
  if (sx <= 0 || sy <= 0) return false;
  // Samples per port unit on the denser axis: 2400 x 3300 samples drawn at 600 x 825 give 4. The
  // small subtraction before rounding up keeps noise such as 2.0000000001 from becoming 3.
  double f = std::max(rec->width / sx, rec->height / sy);
  // Written as a negation so that a NaN fails too; the bound also keeps the conversion to an
  // integer in range.
  if (!(f < 1e6)) return false;
  *factor = (QSInt32)std::ceil(f - 1e-9);
  return *factor > 1;
}

// A gray image with a one-pixel border on every side, so the smoothing can read all four
// neighbours of an edge pixel without bounds tests.
struct Grid {
  QSInt32 w, h, stride;
  std::vector<unsigned char> px;
  // Accepts x from -1 to w and y from -1 to h. With w = 10 the stride is 12 and at(0, 0) is
  // px[13].
  unsigned char &at(QSInt32 x, QSInt32 y) { return px[(size_t)(y + 1) * stride + (x + 1)]; }
  // The side columns come first: the top and bottom border rows are copies of whole rows, corners
  // included, so they need the sides already filled.
  void Borders() {
    for (QSInt32 y = 0; y < h; ++y) at(-1, y) = at(0, y), at(w, y) = at(w - 1, y);
    std::memcpy(&px[0], &px[(size_t)stride], (size_t)stride);
    std::memcpy(&px[(size_t)(h + 1) * stride], &px[(size_t)h * stride], (size_t)stride);
  }
};

// Expands, halves while the factor is at least 4 and smooths; then draws
// the 8-bit result over the same area.
bool DrawReduced(GPort *port, const PDImageRecord *rec, const GPortImage &im, QSInt32 factor, QSInt32 flags) {
  QSInt32 w = im.x1 - im.x0, h = im.y1 - im.y0;
  Grid g{w, h, w + 2, {}};
  // When this allocation fails the answer is false, and DrawRows goes on to draw the rows
  // unreduced.
  try {
    g.px.assign((size_t)(w + 2) * (size_t)(h + 2), 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  bool invert = rec->hasDecode && rec->decode[0] == 0x10000;
  for (QSInt32 y = 0; y < h; ++y) {
    const unsigned char *row = im.samples + (size_t)y * (size_t)im.rowBytes;
    for (QSInt32 x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted right by
      // 5.
      bool bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
      // Decode is applied here, once; the reduced image is handed over without a decode array, so
      // it is not inverted a second time.
      g.at(x, y) = (bit != invert) ? 0xFF : 0x00;
    }
  }
  g.Borders();
  // Leaves a factor of 2 or 3 for the smoothing: 4 and 5 are halved once to 2, 7 once to 3, 8
  // twice to 2.
  while (factor >= 4) {
    // Rounds up so that an odd last column or row survives: 5 columns become 3. The cells there
    // average just the source pixels that exist.
    QSInt32 nw = (g.w + 1) / 2, nh = (g.h + 1) / 2;
    Grid n{nw, nh, nw + 2, std::vector<unsigned char>((size_t)(nw + 2) * (size_t)(nh + 2), 0)};
    for (QSInt32 y = 0; y < nh; ++y) {
      for (QSInt32 x = 0; x < nw; ++x) {
        bool right = 2 * x + 1 < g.w, down = 2 * y + 1 < g.h;
        int a = g.at(2 * x, 2 * y);
        if (right && down)
          n.at(x, y) =
              (unsigned char)((a + g.at(2 * x + 1, 2 * y) + g.at(2 * x, 2 * y + 1) + g.at(2 * x + 1, 2 * y + 1) + 2) /
                              4);
        else if (right)
          n.at(x, y) = (unsigned char)((a + g.at(2 * x + 1, 2 * y) + 1) / 2);
        else if (down)
          n.at(x, y) = (unsigned char)((a + g.at(2 * x, 2 * y + 1) + 1) / 2);
        else
          n.at(x, y) = (unsigned char)a;
      }
    }
    n.Borders();
    g = std::move(n);
    factor /= 2;
  }
  // A remaining factor of 2 gets one pass, 3 gets two.
  for (QSInt32 pass = 0; pass < (factor + 1) / 2; ++pass) {
    Grid s = g;
    // The weights add up to 8, so a flat area keeps its value: 255 gives (1020 + 1020) / 8 = 255.
    // Reading g while writing s keeps already smoothed neighbours out of the sum.
    for (QSInt32 y = 0; y < g.h; ++y)
      for (QSInt32 x = 0; x < g.w; ++x)
        s.at(x, y) =
            (unsigned char)((4 * g.at(x, y) + g.at(x, y - 1) + g.at(x, y + 1) + g.at(x - 1, y) + g.at(x + 1, y)) / 8);
    // The loop wrote interior pixels only; the next pass reads the border and needs it to match
    // them.
    s.Borders();
    g = std::move(s);
  }
  // The reduced rows, packed, covering source rows y0 .. y1 of the image.
  std::vector<unsigned char> packed((size_t)g.w * (size_t)g.h);
  for (QSInt32 y = 0; y < g.h; ++y) std::memcpy(&packed[(size_t)y * g.w], &g.at(0, y), (size_t)g.w);
  GPortImage out{};
  // The reduced rows are numbered from 0 even for a later band; the matrix below carries the
  // band's position.
  out.x0 = 0, out.y0 = 0, out.x1 = (QSInt16)g.w, out.y1 = (QSInt16)g.h;
  out.samples = packed.data();
  out.rowBytes = g.w;
  out.colorKind = GPortGray;
  out.bitsPerPixel = 8;
  float W = (float)rec->width, H = (float)rec->height;
  float sx = (float)w / (float)g.w, sy = (float)h / (float)g.h;
  // Maps reduced pixels to the band's strip of the unit square, with y running down from the top.
  // For H = 100 and rows 20 to 60 halved to 20 rows, sy is 2: the strip starts at 0.8 and ends at
  // 0.8 - 20 * 0.02 = 0.4, exactly where the next band begins.
  float matrix[6] = {sx / W, 0, 0, -sy / H, 0, 1.0f - (float)im.y0 / H};
  GPortDrawImage(port, &out, matrix, flags);
  return true;
}

// Lookup tables of RGB-like bases go to the port with four bytes an entry.
const unsigned char *PortPalette(const PDImageRecord *rec, unsigned char *wide) {
  // The result is either the record's own table or `wide`, which must hold 1024 bytes and outlive
  // the use of the pointer.
  if (!rec->lookup) return nullptr;
  QSAtom b = rec->baseFamily;
  if (b != QSAtom_DeviceRGB && b != QSAtom_CalRGB && b != QSAtom_Lab) return rec->lookup;
  // The cap of 256 entries keeps the writes within the caller's 1024 bytes.
  QSInt32 entries = std::min<QSInt32>(rec->hival + 1, 256);
  for (QSInt32 i = 0; i < entries; ++i) {
    wide[4 * i] = 0;
    for (int k = 0; k < 3; ++k) {
      QSUns32 at = (QSUns32)(3 * i + k);
      // A table shorter than hival promises is filled out with zeros. Entry 2 takes source bytes 6
      // to 8 and lands in bytes 9 to 11, after a zero byte at 8.
      wide[4 * i + 1 + k] = at < rec->lookupLength ? rec->lookup[at] : 0;
    }
  }
  return wide;
}

}  // namespace

// Draws rows first .. first + count - 1 held at `rows`.
static void DrawRows(PDContentMachine m, const PDImageRecord *rec, const unsigned char *rows, QSInt32 first,
                     QSInt32 count) {
  if (count < 1) return;
  GPort *port = Port(m);
  // A mask has no colours of its own: it is painted with the fill paint, which must be on the port
  // before the draw.
  if (rec->mask) PDContentSetFillPaint(m);
  GPortImage im{};
  // Rows keep their numbers within the whole image, so the same matrix places every band and the
  // strips line up.
  im.x0 = 0, im.y0 = (QSInt16)first, im.x1 = rec->width, im.y1 = (QSInt16)(first + count);
  im.samples = rows;
  im.rowBytes = rec->rowBytes;
  im.colorKind = (uint8_t)(rec->mask ? (QSInt16)GPortGray : ModelOf(rec->baseFamily));
  im.bitsPerPixel = (QSInt16)(rec->effective * rec->bpc);
  im.decode = rec->hasDecode ? rec->decode : nullptr;
  // Declared out here because im.palette may point into it until the draw call returns.
  unsigned char wide[1024];
  if (!rec->mask && rec->lookup) {
    im.paletteCount = rec->hival + 1;
    im.palette = PortPalette(rec, wide);
  }
  QSInt32 flags = GPortImageFloatMatrix | (rec->mask ? GPortImageMask : 0) |
                  (!rec->mask && Calibrated(rec->baseFamily) ? GPortImageCalibrated : 0);
  QSInt32 factor = 0;
  if (ReduceFactor(m, rec, &factor) && DrawReduced(port, rec, im, factor, flags)) return;
  // Scales sample coordinates to the unit square and flips them: row 0 lies at y = 1, the bottom
  // edge at y = 0.
  float matrix[6] = {1.0f / rec->width, 0, 0, -1.0f / rec->height, 0, 1};
  GPortDrawImage(port, &im, matrix, flags);
}

// Null means the samples are not in memory, and PDImageDraw then has to stream them. A negative
// storeHandle stands for none.
const unsigned char *PDImageSamples(PDContentMachine m, const PDImageRecord *rec) {
  if (rec->data) return rec->data;
  if (rec->storeHandle >= 0)
    return static_cast<const unsigned char *>(QSByteStoreGetPtr(m->byteStore, (QSUns32)rec->storeHandle));
  return nullptr;
}

// ---- The image reader ----

namespace {

// State of one streamed image, kept across time slices. Rows go either into `entry`, which holds
// the whole image, or, without an entry, into `buffer`, which holds one band. The record is zeroed
// on allocation, so PDImageReaderClose can take one that is only partly set up.
struct Reader {
  PDImageRecord rec;
  PDImageCacheKey key;
  PDImageCacheEntry entry;
  // The entry was found in the cache: all rows come from it and no stream is opened.
  bool hit;
  unsigned char *buffer;
  QSUns32 bufferSize;
  bool shared;
  QSInt32 nextRow;
  QSInt32 readRows;     // rows read from the stream so far
  QSInt32 bufferFirst;  // first row held in the buffer
  QSStream stream;
  bool reopen;  // the stream failed for want of data: open it again
  bool committed;
  QSInt32 overlap, granularity;
  QSUns16 flags;
  // The reader's save is open on the port; kept in step with the machine's contSaveOpen.
  bool saved;
  bool progressive;
  QSUns32 startTick;
};

// The field is cleared before the close, so a close that raises is not tried again on the same
// stream.
void CloseStream(Reader *r) {
  if (!r->stream) return;
  QSStream s = r->stream;
  r->stream = nullptr;
  QSTryIgnore([&] { QSStreamClose(s); });
}

}  // namespace

// Frees the reader: an entry it was still filling goes out of the cache.
void PDImageReaderClose(void *reader) {
  auto *r = static_cast<Reader *>(reader);
  if (!r) return;
  PDImageCache cache = PDImageCacheGetShared();
  CloseStream(r);
  if (r->entry) {
    // Data that may be incomplete never stay.
    if (!r->hit && !r->committed) PDImageCacheRemove(cache, r->entry);
    PDImageCacheRelease(cache, r->entry);
    r->entry = nullptr;
  }
  // The shared block is handed back by the count alone; a private buffer is freed.
  if (r->shared)
    --gScratch.users;
  else
    QSMemFree(r->buffer);
  QSTryIgnore([&] { LymObjUnload(r->rec.head.object); });
  QSMemFree(r);
}

namespace {

Reader *OpenReader(PDContentMachine m, const PDImageRecord *rec, QSInt32 overlap, QSInt32 granularity,
                   bool cacheAllowed) {
  auto *r = static_cast<Reader *>(QSMemCallocChecked(1, sizeof(Reader)));
  QS_DURING
    r->rec = *rec;
    r->flags = m->slowFile ? 0x4000 : 0;
    // A one-row image gets no overlap, and a 5-row image asked for 12 gets 4, so a band can always
    // reach past its overlap.
    r->overlap = std::max(0, std::min<QSInt32>(overlap, rec->height - 1));
    r->granularity = granularity < 1 ? 1 : granularity;
    QSUns32 rowBytes = rec->rowBytes;
    QSUns32 size = m->docValue > 0 ? (QSUns32)m->docValue : gScratch.size ? gScratch.size : kScratchDefault;
    // Every band holds at least one row beyond the overlap.
    QSUns32 least = std::max<QSUns32>((QSUns32)r->overlap * rowBytes * 2, ((QSUns32)r->overlap + 1) * rowBytes);
    size = std::max(size, least);
    PDImageCache cache = cacheAllowed ? PDImageCacheGetShared() : nullptr;
    if (cache) {
      QSInt32 serial = 0;
      QSTryIgnore([&] { serial = LymDocGetSerial(LymObjGetDoc(rec->head.object)); });
      r->key = PDImageCacheKey{rec->head.object, (QSUns32)serial, LymObjHashKey(rec->head.object)};
      r->entry = PDImageCacheGet(cache, &r->key);
      r->hit = r->entry != nullptr;
    }
    if (!r->hit) {
      r->stream = PDImageOpenData(rec);
      if (cache) r->entry = PDImageCachePut(cache, &r->key, rec->length);
    }
    // Reached without an entry both when caching is off and when the cache gave none; either way
    // the image is read through a buffer.
    if (!r->entry) {
      if (!gScratch.users && gScratch.block && gScratch.size >= size) {
        r->buffer = gScratch.block;
        r->bufferSize = gScratch.size;
        r->shared = true;
        ++gScratch.users;
      } else {
        // Settles for less when memory is short, but not below `least`: with 0xC000 bytes wanted
        // and 13000 needed it tries 49152 and 24576, then gives up.
        for (QSUns32 s = size; s >= least && s > 0 && !r->buffer; s /= 2) {
          r->buffer = static_cast<unsigned char *>(QSMemAlloc(s));
          if (r->buffer) r->bufferSize = s;
        }
        if (!r->buffer) QSRaiseNoReturn(QSErrNoMemory);
      }
    }
    QS_HANDLER
    PDImageReaderClose(r);
    QS_RERAISE();
  QS_END_HANDLER
  return r;
}

// Reads rows readRows .. upTo - 1 to `dest` (which holds row readRows at
// its start); answers the rows read, fewer at the end of the data.
QSInt32 ReadRows(Reader *r, unsigned char *dest, QSInt32 upTo) {
  // The stream was closed at a pause. A new one starts at the first byte, so the bytes of the rows
  // already held are read and thrown away first.
  if (r->reopen) {
    r->stream = PDImageOpenData(&r->rec);
    r->reopen = false;
    uint64_t skip = (uint64_t)r->readRows * r->rec.rowBytes;
    unsigned char sink[512];
    while (skip > 0) {
      QSInt32 n = QSStreamRead(sink, 1, (QSInt32)std::min<uint64_t>(skip, sizeof sink), r->stream);
      if (n <= 0) return 0;
      skip -= (uint64_t)n;
    }
  }
  uint64_t want = (uint64_t)(upTo - r->readRows) * r->rec.rowBytes, got = 0;
  while (got < want) {
    QSInt32 n = QSStreamRead(dest + got, 1, (QSInt32)std::min<uint64_t>(want - got, 0x40000000), r->stream);
    if (n <= 0) break;
    got += (uint64_t)n;
  }
  // Only whole rows count: 250 bytes at 100 a row make 2 rows. readRows moves after the reading is
  // over, so when a read raises, the next attempt starts again at the same row.
  QSInt32 rows = (QSInt32)(got / r->rec.rowBytes);
  r->readRows += rows;
  return rows;
}

// `data` points into the cache entry or the reader's buffer; in the buffer it holds until the next
// NextBand, which moves rows and reads over them. `last` is also set when the data ran out early.
struct Band {
  const unsigned char *data;
  QSInt32 first, rows;
  bool last, shortRead;
};

Band NextBand(Reader *r) {
  const PDImageRecord &rec = r->rec;
  QSInt32 height = rec.height;
  QSUns32 capacity = r->entry ? 0x7FFFFFFF : r->bufferSize;
  QSInt32 fit = (QSInt32)std::min<QSUns32>(capacity / rec.rowBytes, 0x7FFF);
  // With an entry the room is no limit, so the band is sized for about 0xC000 bytes: 100 bytes a
  // row give 491 rows, and a granularity of 12 cuts that to 480.
  QSInt32 d = r->entry ? std::max<QSInt32>(1, (QSInt32)(kScratchDefault / rec.rowBytes)) : fit;
  d = r->granularity * (d / r->granularity);
  if (d < r->overlap + 1) d = std::min(fit, r->overlap + 1);
  if (d < 1) d = 1;
  Band b{};
  b.first = r->nextRow;
  QSInt32 end = std::min(height, b.first + d);
  b.last = end >= height;
  if (r->hit) {
    b.data = PDImageCacheEntryData(r->entry) + (size_t)b.first * rec.rowBytes;
    b.rows = end - b.first;
  } else {
    unsigned char *base;
    if (r->entry) {
      base = PDImageCacheEntryData(r->entry) + (size_t)r->readRows * rec.rowBytes;
      b.data = PDImageCacheEntryData(r->entry) + (size_t)b.first * rec.rowBytes;
    } else {
      // Rows already read (the overlap) move to the front.
      QSInt32 kept = r->readRows - b.first;
      if (kept > 0 && b.first > r->bufferFirst)
        std::memmove(r->buffer, r->buffer + (size_t)(b.first - r->bufferFirst) * rec.rowBytes,
                     (size_t)kept * rec.rowBytes);
      // Noted before reading: if the read raises and the band is asked for again, the test above
      // finds nothing left to move and the kept rows stay intact.
      r->bufferFirst = b.first;
      base = r->buffer + (size_t)(r->readRows - b.first) * rec.rowBytes;
      b.data = r->buffer;
    }
    // Only rows not yet held are read; the overlap comes from the earlier band.
    if (r->readRows < end) ReadRows(r, base, end);
    b.rows = std::max(0, std::min(end, r->readRows) - b.first);
    if (r->readRows < end) {
      b.shortRead = true;
      b.last = true;
    }
    if (b.last) {
      CloseStream(r);
      // An entry is committed only with all its rows present. After a short read it stays
      // uncommitted, and PDImageReaderClose removes it from the cache.
      if (r->entry && !b.shortRead) {
        PDImageCacheCommit(PDImageCacheGetShared(), r->entry);
        r->committed = true;
      }
    }
  }
  // The next band repeats the last `overlap` rows: after rows 0 to 479 with an overlap of 12 it
  // starts at row 468.
  r->nextRow = b.last ? height : end - r->overlap;
  // Guarantees progress: when the overlap would lead back to this band's start or before it, the
  // next band starts without one.
  if (r->nextRow <= b.first) r->nextRow = end;
  return b;
}

// 0xFFFFFFFF means no deadline. The signed difference survives a wrap of the tick counter: tick 5
// against deadline 0xFFFFFFF0 gives 21, which is past.
bool DeadlinePassed(QSUns32 deadline) { return deadline != 0xFFFFFFFFu && (QSInt32)(QSGetTicks() - deadline) > 0; }

// Draws bands until the image ends (true) or the slice or a cancel stops it.
bool DrawBands(PDContentMachine m, Reader *r) {
  const PDImageRecord &rec = r->rec;
  bool shortRead = false;
  for (;;) {
    if (PDContentMachineCheckCancel(m, 1)) {
      m->cancelled = 1;
      return false;
    }
    Band b = NextBand(r);
    if (b.rows > 0) {
      // The band's strip of the unit square in 16.16: in a 100-row image, rows 20 to 59 span 0.8
      // down to 0.4. The shift is done in 64 bits because a height of 32768 or more would overflow
      // 32.
      QSFixed top = (QSFixed)(((int64_t)(rec.height - b.first) << 16) / rec.height);
      QSFixed bottom = (QSFixed)(((int64_t)(rec.height - b.first - b.rows) << 16) / rec.height);
      QSFixedRect strip{0, top, 0x10000, bottom}, dev;
      QSFixedMatrixTransformRect(&dev, &m->gstate->ctm, &strip);
      QSDevRect box, hit;
      QSFixedRectToDevRect(&dev, &box);
      // A band outside the clip is still read, as the rows after it follow in the stream; just its
      // drawing is skipped. Inside a form the test is not used and the band is drawn.
      if (m->gstate->formDepth != 0 || QSDevRectIntersect(&box, &m->gstate->clip, &hit))
        DrawRows(m, &rec, b.data, b.first, b.rows);
    }
    if (b.last) {
      shortRead = b.shortRead;
      break;
    }
    // RunReader catches this, closes the stream and keeps the reader, so the next run goes on from
    // nextRow.
    if (r->progressive && QSGetTicks() - r->startTick > kProgressTicks) QSRaiseNoReturn(PDErrContentDataNotHere);
    if (DeadlinePassed(m->deadline)) return false;
  }
  if (shortRead) PDContentMachineReportError(m, PDErrContentShortImageData, nullptr);
  return true;
}

void QSCALL ContinueImage(PDContentMachine m, QSInt32 id, void *data);
void QSCALL FreeReader(PDContentMachine, QSInt32, void *data) { PDImageReaderClose(data); }

// Draws bands of the continuation's reader; clears the continuation when
// the image is done or fails.
void RunReader(PDContentMachine m, Reader *r) {
  // The run that made the save ended without the image and restored it.
  if (r->saved && !m->contSaveOpen) r->saved = false;
  // Errors are caught so that the save on the port can be undone before they go further.
  QSErrorCode err = QSTry([&] {
    if (!r->saved) {
      GPortGSave(Port(m));
      r->saved = true;
      m->contSaveOpen = 1;
      SendSpace(m, &r->rec);
    }
    // False leaves the save and the continuation in place, and the next slice carries on without
    // saving or sending the space again.
    if (DrawBands(m, r)) {
      // Both marks are cleared before the restore: if the restore itself raises, the error path
      // below does not restore twice.
      r->saved = false;
      m->contSaveOpen = 0;
      GPortGRestore(Port(m));
      PDContentMachineResetContinuation(m);
    }
  });
  if (!err) return;
  if (r->saved) {
    r->saved = false;
    m->contSaveOpen = 0;
    GPortGRestore(Port(m));
  }
  if (err == PDErrContentDataNotHere && r->progressive) {
    // The image goes on where it stopped at the next run.
    if (r->stream) {
      CloseStream(r);
      r->reopen = true;
    }
    // Each run gets a fresh time allowance; with the old start the next one would stop after its
    // first band.
    r->startTick = QSGetTicks();
    QSRaiseNoReturn(err);
  }
  // The reader belongs to the continuation, with FreeReader as its cleanup, so r is not touched
  // from here on.
  PDContentMachineResetContinuation(m);
  PDContentDrawPast(m, err);
  GrayBox(m);
}

void QSCALL ContinueImage(PDContentMachine m, QSInt32, void *data) { RunReader(m, static_cast<Reader *>(data)); }

}  // namespace

void PDImageDraw(PDContentMachine m, PDImageRecord *rec, QSInt32 contId, bool progressive) {
  GPort *port = Port(m);
  if (!port) return;
  if (m->blackOnly) {
    PDContentSetFillPaint(m);
    UnitSquare(port);
    return;
  }
  if (!PDGetDisplayLargeImages() && rec->length >= kLargeImage) {
    GrayBox(m);
    return;
  }
  if (const unsigned char *samples = PDImageSamples(m, rec)) {
    GPortGSave(port);
    // Caught so that the port is restored before the error goes to the caller.
    QSErrorCode err = QSTry([&] {
      SendSpace(m, rec);
      DrawRows(m, rec, samples, 0, rec->height);
    });
    GPortGRestore(port);
    QSRaiseIfError(err);
    return;
  }
  if (LymObjGetType(rec->head.object) != LymTypeStream) {
    GrayBox(m);
    return;
  }
  Reader *r = nullptr;
  // 1-bit images are read with 12 rows of overlap and in multiples of 12 rows, others with 2 rows
  // and no rounding. A run for the page cache bypasses the image cache.
  bool oneBit = rec->bpc == 1 && rec->effective == 1;
  QSErrorCode err =
      QSTry([&] { r = OpenReader(m, rec, oneBit ? 12 : 2, oneBit ? 12 : 1, !(m->options & PDRunForPageCache)); });
  if (err) {
    PDContentDrawPast(m, err);
    GrayBox(m);
    return;
  }
  r->progressive = progressive;
  r->startTick = QSGetTicks();
  PDContentMachineResetContinuation(m);
  // From here the continuation owns the reader. It is set before the first slice because RunReader
  // clears it when the image ends and relies on it when the slice runs out.
  PDContentMachineSetContinuation(m, ContinueImage, contId, r, FreeReader);
  RunReader(m, r);
}

void PDImageActInline(PDContentMachine m) {
  QSUns16 offset = (QSUns16)PDContentMachineRead16(m);
  // Items are only 4-byte aligned: the record is read and written by copy.
  auto *stored = static_cast<unsigned char *>(PDContentMachineItemAt(m, offset, sizeof(PDImageRecord)));
  if (!stored) return;
  PDImageRecord rec;
  std::memcpy(&rec, stored, sizeof rec);
  // Only the box is written back; the rest of the stored record stays as it was.
  if (m->playSwitches & PDPlayStoreBoxes) {
    PDImageMeasure(m, &rec.head);
    std::memcpy(stored + offsetof(PDXObjectHead, box), &rec.head.box, sizeof rec.head.box);
  }
  if (m->runMode == PDRunModeUpdates && !PDContentHitsUpdateList(m, rec.head.box)) return;
  // A procedure that answers false sets `stopped`, but this image still goes through the drawing
  // steps below.
  if ((m->playSwitches & PDPlayElements) && m->elementProc && !m->elementProc(m, 4, (QSInt32)offset, 0, m->procData))
    m->stopped = 1;
  if (!(m->playSwitches & PDPlayDraw) || !m->port) return;
  QSDevRect hit;
  PDImageMeasure(m, &rec.head);
  if (m->gstate->formDepth == 0 && !QSDevRectIntersect(&rec.head.box, &m->gstate->clip, &hit)) return;
  // Comes after the clip test, so an image that is entirely clipped away does not trigger the
  // erase.
  PDContentEraseIfPending(m);
  PDImageDraw(m, &rec, offset, false);
}

// Rewrites the samples in place, so a second call would apply Decode again. Depths other than 1,
// 2, 4 and 8 are left alone, as is an incomplete last row.
void PDImageApplyDecode(const PDImageRecord *rec, unsigned char *samples, QSUns32 length) {
  if (!rec->hasDecode || rec->rowBytes == 0) return;
  QSInt32 bits = rec->bpc, comps = rec->effective;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return;
  QSUns32 rows = length / rec->rowBytes;
  QSInt32 top = (1 << bits) - 1;
  // Decode of an indexed image is in table indexes, so its upper end is the largest index, such as
  // 15 at 4 bits; otherwise it is 1.0.
  QSFixed maximum = rec->lookup ? (QSFixed)(top << 16) : 0x10000;
  bool allInverted = true;
  for (QSInt32 k = 0; k < comps && k < 4; ++k)
    if (rec->decode[2 * k] != maximum || rec->decode[2 * k + 1] != 0) allInverted = false;
  // A full inversion is a plain complement at every depth handled here: a 4-bit 3 becomes 12.
  // Whole bytes can be flipped without unpacking.
  if (allInverted) {
    for (QSUns32 i = 0; i < rows * rec->rowBytes; ++i) samples[i] = (unsigned char)~samples[i];
    return;
  }
  for (QSUns32 y = 0; y < rows; ++y) {
    unsigned char *row = samples + (size_t)y * rec->rowBytes;
    for (QSInt32 x = 0; x < rec->width; ++x) {
      for (QSInt32 k = 0; k < comps && k < 4; ++k) {
        // The sample's bit offset in the row: at 4 bits and 3 components, x = 2 and k = 1 give bit
        // 28, which is byte 3 with a shift of 0.
        uint64_t bit = ((uint64_t)x * comps + k) * bits;
        unsigned char *p = row + bit / 8;
        int shift = 8 - bits - (int)(bit % 8);
        QSInt32 s = (*p >> shift) & top;
        QSFixed dmin = rec->decode[2 * k], dmax = rec->decode[2 * k + 1];
        QSFixed step = QSFixedDivide((QSFixed)((int64_t)s << 16), (QSFixed)(top << 16));
        double v = dmin / 65536.0 + (step / 65536.0) * ((dmax - dmin) / 65536.0);
        // Colour values scale by 256 at 8 bits, so 0.5 becomes 128 and 1.0 becomes 256, which the
        // clamp brings to 255. Indexed values are already indexes and are just rounded down.
        QSInt32 out = rec->lookup ? (QSInt32)std::floor(v) : (QSInt32)(v * (1 << bits));
        out = std::max(0, std::min(top, out));
        *p = (unsigned char)((*p & ~(top << shift)) | (out << shift));
      }
    }
  }
}

extern "C" void PDImageScratchAllocate(QSUns32 size) {
  PDImageScratchFree();
  if (size == 0) size = kScratchDefault;
  gScratch.block = static_cast<unsigned char *>(QSMemAlloc(size));
  // A failed allocation leaves the size at 0, and OpenReader then gives readers their own buffers.
  gScratch.size = gScratch.block ? size : 0;
}

extern "C" void PDImageScratchFree(void) {
  // A reader still using it keeps it: it is freed once nobody does.
  if (gScratch.users) return;
  QSMemFree(gScratch.block);
  gScratch = Scratch{};
}
