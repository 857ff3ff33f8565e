// Random outlines through the crossing scan converter and the coverage
// fill, then into a bitmap and merged. Input: a flags byte (bit 0 band in
// y, bit 1 thinning, bits 2-3 the pool size), then points of 8 bytes (x, y
// as 32-bit 16.16, little-endian); an x of 0x7FFFFFFF closes the contour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "raster/fs_coverage.h"

namespace {

QSInt32 GrowImage(QSInt32 extra, void *image, QSInt32, void *) {
  auto *im = static_cast<GlyphRunImage *>(image);
  if (extra < 0 || extra > (16 << 20) - im->capacity) return 0;
  void *p = std::realloc(im->data, (size_t)(im->capacity + extra));
  if (!p) return 0;
  im->data = static_cast<QSInt16 *>(p);
  im->capacity += extra;
  return 1;
}
QSInt32 GrowBits(QSInt32 extra, GlyphBitmap *bm, void *) {
  if (extra < 0 || extra > (16 << 20) - bm->capacity) return 0;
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

QSInt32 Word(const uint8_t *p) { return (QSInt32)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24); }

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
  FSBuilderClientProcs procs{};
  procs.GrowRunImage = GrowImage;
  procs.GrowBuffer = GrowBuffer;
  std::vector<ScanConvRecord> pool((size_t)256 << (2 * ((data[0] >> 2) & 3)));
  FSBuffer poolBuf{pool.data(), (QSInt32)(pool.size() * sizeof(ScanConvRecord))};
  ScanConvBand band{-32768, -5, 32767, 40};
  ScanConvBeginRecord begin{};
  begin.pixelSize = 20 << 16;
  begin.thinningFactor = 0x18000;
  begin.band = (data[0] & 1) ? &band : nullptr;
  begin.thinning = (data[0] >> 1) & 1;
  GlyphRunImage a{}, b{};
  try {
    ScanConvSetPool(&poolBuf);
    ScanConvBegin(&begin);
    bool first = true;
    Drive(data, size, [&](const QSFixed *p) {
      if (first) ScanConvPointReplace(p); else ScanConvPointAppend(p);
      first = false;
    }, [&] { ScanConvClose(&begin); first = true; });
    QSFixed box[4];
    ScanConvFinish(&a, box, &procs, nullptr);
  } catch (const FSBuildError &) {
    a.wordCount = 0;
  }
  FSBuffer edges{nullptr, 0}, headers{nullptr, 0};
  try {
    FSBuildPathProcs path;
    CoverageMakeProcs(&path, 0x4000);
    CoverageSetPools(&edges, &headers, &procs, nullptr);
    path.begin(nullptr);
    Drive(data, size, [&](const QSFixed *p) { path.lineTo(p, nullptr); }, [&] { path.close(nullptr); });
    QSFixed box[4];
    if (CoverageFill(&b, box, nullptr) != 0) b.wordCount = 0;
  } catch (const FSBuildError &) {
    b.wordCount = 0;
  }
  GlyphRunImage merged{};
  RunImageMerge(&a, &b, 3, -2, &merged, &procs, nullptr);
  GlyphBitmap bm{};
  RunImageToBitmap(&merged, &bm, GrowBits, 2, nullptr);
  std::free(bm.data);
  std::free(merged.data);
  std::free(a.data);
  std::free(b.data);
  std::free(edges.data);
  std::free(headers.data);
  return 0;
}
