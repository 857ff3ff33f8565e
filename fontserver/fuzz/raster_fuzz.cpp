// Random outlines through the crossing scan converter and the coverage
// fill, then into a bitmap and merged. Input: a flags byte (bit 0 band in
// y, bit 1 thinning, bits 2-3 the pool size, bit 4 builder mode, bit 5
// junction repair at 12 pixels per em), then
// points of 8 bytes (x, y as 32-bit 16.16, little-endian); an x of
// 0x7FFFFFFF closes the contour.
// Builder mode: a second byte (bits 0-2 the matrix, bit 3 supersampling by
// 2, bit 4 Type 2), then a charstring that the glyph builder draws into a
// run image, into a bitmap, and through the coverage fill. Components of
// accented characters: even codes are a square, odd codes the glyph itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "raster/fs_coverage_priv.h"

namespace {

// The limit is 16 MB for the whole image, not for one growth. Subtracting the capacity from the
// limit, instead of adding extra to the capacity, keeps the test from overflowing for a huge
// extra. At 100 bytes below the limit, 101 more are refused and the image stays as it was.
QSInt32 GrowImage(QSInt32 extra, void *image, QSInt32, void *) {
  auto *im = static_cast<GlyphRunImage *>(image);
  if (extra < 0 || extra > (16 << 20) - im->capacity) return 0;
  void *p = std::realloc(im->data, (size_t)(im->capacity + extra));
  if (!p) return 0;
  im->data = static_cast<QSInt16 *>(p);
  im->capacity += extra;
  return 1;
}
// Bitmaps stay below 1 MB: drawing larger ones only slows the search.
QSInt32 GrowBits(QSInt32 extra, GlyphBitmap *bm, void *) {
  if (extra < 0 || extra > (1 << 20) - bm->capacity) return 0;
  void *p = std::realloc(bm->data, (size_t)(bm->capacity + extra));
  if (!p) return 0;
  bm->data = static_cast<unsigned char *>(p);
  bm->capacity += extra;
  return 1;
}
QSInt32 GrowBuffer(FSBuffer *b, QSInt32 n, QSInt32, void *) {
  if (n < 0 || n > (4 << 20) - b->size) return 0;
  void *p = std::realloc(b->data, (size_t)(b->size + n));
  if (!p) return 0;
  b->data = p;
  b->size += n;
  return 1;
}

// Requests above 1 MB get null, so the builder also meets failed allocations. A request for 0
// bytes still gets a real block.
void *Alloc(QSUns32 n, void *) { return n > (1u << 20) ? nullptr : std::malloc(n ? n : 1); }
void Free(void *p, void *) { std::free(p); }

struct Glyph {
  std::string charstring;
};
const unsigned char *Fetch(QSInt32 kind, FSCharstringSource *src, QSInt32 *len, void *cd) {
  // 0 500 hsbw, a 160-unit square at (16, 16), endchar.
  static const unsigned char square[] = {139, 248, 136, 13, 155, 155, 21,  247, 52, 139, 5,
                                         139, 247, 52,  5,  251, 52,  139, 5,   9,  14};
  if (kind != FSKindComponent || src->requestedIndex < 0) return nullptr;
  // Code 66 gives the square and code 65 the glyph being built, so an accented character can name
  // itself as its own component.
  if (src->requestedIndex % 2 == 0) {
    *len = (QSInt32)sizeof square;
    return square;
  }
  const std::string &g = static_cast<Glyph *>(cd)->charstring;
  *len = (QSInt32)g.size();
  return reinterpret_cast<const unsigned char *>(g.data());
}

// Draws one charstring three ways with the same instance, request and buffers, so each drawing
// also runs on the state left by the one before. The three results go to separate images, and the
// instance is disposed of before any of their memory is freed.
void Builder(const uint8_t *data, size_t size) {
  if (size < 2) return;
  const uint8_t mode = data[1];
  Glyph glyph{std::string(reinterpret_cast<const char *>(data + 2), size - 2)};
  std::vector<unsigned char> holder(FSType1PrivateSize(1));
  auto *hints = reinterpret_cast<FSType1Private *>(holder.data());
  FSType1PrivateInit(hints);
  hints->h.charstringType = (mode & 0x10) ? 2 : 1;
  hints->h.fontMatrix[0] = hints->h.fontMatrix[3] = 1073742;
  // 62.5, 375 and 1000 pixels per em, tiny, mirrored, swapped, sheared.
  static const QSFixed matrices[8][6] = {{0x1000, 0, 0, 0x1000, 0, 0},          {0x6000, 0, 0, 0x6000, 0, 0},
                                         {0x10000, 0, 0, 0x10000, 0, 0},        {0x100, 0, 0, 0x100, 0, 0},
                                         {-0x1000, 0, 0, 0x1000, 0, 0},         {0, 0x1000, -0x1000, 0, 0, 0},
                                         {0x1000, 0x800, 0x300, -0x1000, 0, 0}, {0x80, 0x3000, 0x3000, 0x80, 0, 0}};
  FSBuilderClientProcs procs{};
  procs.GrowBuffer = GrowBuffer;
  procs.GrowRunImage = GrowImage;
  procs.Alloc = Alloc;
  procs.Free = Free;
  procs.FetchCharstring = Fetch;
  // This is how GrowBits is handed over for the bitmap drawing below. The cast hides its type, so
  // the compiler will not notice if its parameters change.
  procs.passThrough = reinterpret_cast<void *>(GrowBits);
  FSTransformInfo info{0, 0, (mode & 8) ? 2 : 1, 0};
  FSBuilderInstance *inst = nullptr;
  if (FSBuilderNewInstance(hints, matrices[mode & 7], nullptr, &info, &procs, &inst, &glyph) != 0) return;
  FSCharstringSource src{};
  src.direct = reinterpret_cast<const unsigned char *>(glyph.charstring.data());
  src.directLength = (QSInt32)glyph.charstring.size();
  FSBuffer buffers[5] = {};
  FSGlyphMetrics metrics{};
  QSFixed bbox[4] = {};
  FSGlyphRequest req{buffers, &metrics, bbox, {0, 0}};
  GlyphRunImage image{};
  if (FSBuilderBitmap(inst, &procs, &src, &req, nullptr, &image, &glyph) == FSBuildPending) FSBuilderResult(inst);
  GlyphBitmap bm{};
  // The glyph travels in this record as the client data, which Fetch needs, while the last
  // argument of the call below is null.
  FSCallerProcs caller{&glyph, &procs};
  if (FSBuilderBitmapWithProcs(inst, &caller, &src, &req, nullptr, &bm, nullptr) == FSBuildPending)
    FSBuilderResult(inst);
  FSBuilderProcs builder;
  FSBuilderProcsInit(&builder);
  GlyphRunImage filled{};
  CoverageRenderGlyph(inst, &procs, &src, &req, &filled, &glyph, &builder);
  FSBuilderDisposeInstance(inst, &procs, &glyph);
  std::free(image.data);
  std::free(filled.data);
  std::free(bm.data);
  for (FSBuffer &b : buffers) std::free(b.data);
}

QSInt32 Word(const uint8_t *p) {
  // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would not
  // fit a signed int. FF FF FF 7F gives 0x7FFFFFFF, the value that closes a contour.
  return (QSInt32)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Starts after the flags byte and ignores the y of a closing record. An incomplete record at the
// end is dropped: 20 bytes hold points at 1 and 9, and 3 bytes are left over. The last close
// always comes, so close must also cope with a contour without points.
template <class Point, class Close>
void Drive(const uint8_t *data, size_t size, Point point, Close close) {
  for (size_t i = 1; i + 8 <= size; i += 8) {
    QSFixed p[2] = {Word(data + i), Word(data + i + 4)};
    if (p[0] == 0x7FFFFFFF)
      close();
    else
      point(p);
  }
  close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 0x10) {
    Builder(data, size);
    return 0;
  }
  FSBuilderClientProcs procs{};
  procs.GrowRunImage = GrowImage;
  procs.GrowBuffer = GrowBuffer;
  // The two bits give 256, 1024, 4096 or 16384 records. This pool has a fixed size, unlike the
  // edge and header buffers of the coverage fill, which start empty and get GrowBuffer.
  std::vector<ScanConvRecord> pool((size_t)256 << (2 * ((data[0] >> 2) & 3)));
  FSBuffer poolBuf{pool.data(), (QSInt32)(pool.size() * sizeof(ScanConvRecord))};
  // The x limits are the ends of the 16-bit range, so only y is really cut, to between -5 and 40.
  ScanConvBand band{-32768, -5, 32767, 40};
  ScanConvBeginRecord begin{};
  begin.pixelSize = 20 << 16;
  begin.thinningFactor = 0x18000;
  begin.band = (data[0] & 1) ? &band : nullptr;
  begin.thinning = (data[0] >> 1) & 1;
  if (data[0] & 0x20) {
    begin.pixelSize = 12 << 16;
    begin.junctionA = begin.junctionB = 1;
  }
  GlyphRunImage a{}, b{};
  QSInt32 raised = FSTry([&] {
    ScanConvSetPool(&poolBuf);
    ScanConvBegin(&begin);
    bool first = true;
    Drive(
        data, size,
        [&](const QSFixed *p) {
          // The first point after a start or a close must replace the current point; appending it
          // would join it to the contour before.
          if (first)
            ScanConvPointReplace(p);
          else
            ScanConvPointAppend(p);
          first = false;
        },
        [&] {
          ScanConvClose(&begin);
          first = true;
        });
    QSFixed box[4];
    ScanConvFinish(&a, box, &procs, nullptr);
  });
  // A conversion that raised an error may leave a partial image. With a word count of 0 it goes
  // into the merge as empty, while its data is still freed below.
  if (raised) a.wordCount = 0;
  FSBuffer edges{nullptr, 0}, headers{nullptr, 0};
  raised = FSTry([&] {
    FSBuildPathProcs path;
    CoverageMakeProcs(&path, 0x4000);
    CoverageSetPools(&edges, &headers, &procs, nullptr);
    path.begin(nullptr);
    // The fill gets the same points as the scan converter, but all through lineTo, even the first
    // of a contour.
    Drive(
        data, size, [&](const QSFixed *p) { path.lineTo(p, nullptr); }, [&] { path.close(nullptr); });
    QSFixed box[4];
    // The fill can fail by its result or by raising an error, and either way b becomes empty. The
    // merge may therefore get one or two empty images.
    if (CoverageFill(&b, box, nullptr) != 0) b.wordCount = 0;
  });
  if (raised) b.wordCount = 0;
  GlyphRunImage merged{};
  RunImageMerge(&a, &b, 3, -2, &merged, &procs, nullptr);
  GlyphBitmap bm{};
  RunImageToBitmap(&merged, &bm, GrowBits, 2, nullptr);
  // These blocks come from realloc in the grow functions, or are null if nothing grew. The scan
  // converter's pool is missing here because its vector owns it.
  std::free(bm.data);
  std::free(merged.data);
  std::free(a.data);
  std::free(b.data);
  std::free(edges.data);
  std::free(headers.data);
  return 0;
}
