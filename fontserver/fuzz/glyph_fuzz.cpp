// Runs random charstrings through the glyph builder: an outline or a
// metrics build at one of several matrices. Input: a flags byte (bit 0 Type
// 2, bit 1 metrics only, bits 2-4 the matrix, bit 5 a width override, bit 6
// a run image too, at three times the size, with global hint analysis), a
// count of subroutines (bit 4 of that byte: the run image is hinted
// directly instead), each as a length byte and its bytes, then the
// glyph's charstring. The subroutines serve as local and global ones and,
// by code, as the components of accented characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/fs_builder_priv.h"
#include "raster/fs_scanconv_priv.h"

namespace {

// Holds the subroutines in two forms: separate strings for Fetch, and one block with a table of
// offsets for the charstring source. The block starts with a filler byte, so no subroutine has
// offset 0. Subroutines of 3 and 5 bytes start at 1 and 4, and the block is 9 bytes long.
struct Input {
  std::vector<std::string> subrs;
  std::string offsets;
  std::string data = "x";
};

void *Alloc(QSUns32 n, void *) { return std::malloc(n ? n : 1); }
void Free(void *p, void *) { std::free(p); }
// Here n is the number of bytes to add, not the new total. The buffer changes only on success;
// after a failed realloc the old block is still valid and still owned by it. The limit is tested
// on the old size, so one growth may pass it.
QSInt32 Grow(FSBuffer *b, QSInt32 n, QSInt32, void *) {
  if (n < 0 || b->size > 0x100000) return 0;
  void *p = std::realloc(b->data, (size_t)(b->size + n));
  if (!p) return 0;
  b->data = p;
  b->size += n;
  return 1;
}
// Takes the index modulo the number of subroutines, so each code from 0 up finds a component: with
// 3 of them, code 65 gives number 2. The bytes returned still belong to Input.
const unsigned char *Fetch(QSInt32 kind, FSCharstringSource *src, QSInt32 *len, void *cd) {
  auto *in = static_cast<Input *>(cd);
  if (kind != FSKindComponent || in->subrs.empty() || src->requestedIndex < 0) return nullptr;
  const std::string &s = in->subrs[(size_t)src->requestedIndex % in->subrs.size()];
  *len = (QSInt32)s.size();
  return reinterpret_cast<const unsigned char *>(s.data());
}
// Capacity counts bytes, although data points to 16-bit words, so n is added to it unscaled.
QSInt32 GrowImage(QSInt32 n, void *image, QSInt32, void *) {
  auto *im = static_cast<GlyphRunImage *>(image);
  if (n < 0 || im->capacity > 0x100000) return 0;
  void *p = std::realloc(im->data, (size_t)(im->capacity + n));
  if (!p) return 0;
  im->data = static_cast<QSInt16 *>(p);
  im->capacity += n;
  return 1;
}
void Point(const QSFixed *, void *) {}
void Curve(const QSFixed *, const QSFixed *, const QSFixed *, const QSFixed *, void *) {}
void Plain(void *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 0x10000) return 0;
  uint8_t flags = data[0];
  size_t count = data[1] % 16, pos = 2;
  Input in;
  for (size_t i = 0; i < count && pos < size; ++i) {
    size_t n = data[pos++];
    // A length byte that asks for too much is cut to what is left, so pos cannot pass size. The
    // glyph's charstring may then be empty.
    if (n > size - pos) n = size - pos;
    in.subrs.emplace_back(reinterpret_cast<const char *>(data + pos), n);
    pos += n;
  }
  for (const std::string &s : in.subrs) {
    uint32_t off = (uint32_t)in.data.size();
    // Writes the offset high byte first, in four bytes to match the offset size given to the
    // source below: 258 becomes 0, 0, 1, 2.
    for (int k = 24; k >= 0; k -= 8) in.offsets += (char)(off >> k);
    in.data += s;
  }
  std::string glyph(reinterpret_cast<const char *>(data + pos), size - pos);

  // The hints pointer below is only a view into this vector, which must neither grow nor go away
  // while the instance exists.
  std::vector<unsigned char> holder(FSType1PrivateSize(1));
  auto *hints = reinterpret_cast<FSType1Private *>(holder.data());
  FSType1PrivateInit(hints);
  hints->h.charstringType = (flags & 1) ? 2 : 1;
  hints->h.fontMatrix[0] = hints->h.fontMatrix[3] = 1073742;
  hints->h.subrCount = (QSInt16)in.subrs.size();
  hints->h.gsubrCount = (QSInt32)in.subrs.size();
  hints->h.initialRandomSeed = flags;
  const bool runImage = (flags & 0x40) != 0;
  if (runImage && !(data[1] & 0x10)) hints->h.languageGroup = 1;
  static const QSFixed matrices[8][6] = {{0x10000, 0, 0, 0x10000, 0, 0},  {-0x10000, 0, 0, 0x10000, 0, 0},
                                         {0, 0x10000, -0x10000, 0, 0, 0}, {0x800, 0, 0x100, 0x800, 0, 0},
                                         {0x10000, 0, 0, -0x10000, 0, 0}, {0, -0x30000, 0x20000, 0, 0, 0},
                                         {0x50000, 0, 0, 0x50000, 0, 0},  {0x100, 0x7000, 0x7000, 0x100, 0, 0}};
  FSBuilderClientProcs procs{};
  procs.GrowBuffer = Grow;
  procs.Alloc = Alloc;
  procs.Free = Free;
  procs.FetchCharstring = Fetch;
  procs.GrowRunImage = GrowImage;
  FSTransformInfo info{0, 0, 1, 0};
  FSBuilderInstance *inst = nullptr;
  QSFixed matrix[6];
  for (int i = 0; i < 6; ++i) matrix[i] = matrices[(flags >> 2) & 7][i] * (runImage ? 3 : 1);
  if (FSBuilderNewInstance(hints, matrix, nullptr, &info, &procs, &inst, &in) != 0) return 0;

  FSCharstringSource src{};
  src.direct = reinterpret_cast<const unsigned char *>(glyph.data());
  src.directLength = (QSInt32)glyph.size();
  // These pointers reach straight into the strings of in, so nothing may be appended to them from
  // here on.
  const auto *base = reinterpret_cast<const unsigned char *>(in.data.data());
  const auto *offs = reinterpret_cast<const unsigned char *>(in.offsets.data());
  src.localBase = src.globalBase = base;
  src.localOffsets = src.globalOffsets = offs;
  src.localOffsetSize = src.globalOffsetSize = 4;
  src.localCount = src.globalCount = (QSInt32)in.subrs.size();
  src.localSize = src.globalSize = (QSInt32)in.data.size();
  FSBuffer buffers[5] = {};
  FSGlyphMetrics metrics{};
  if (flags & 0x20) {
    metrics.overrideMode = 4;
    metrics.widthX = 0x12340000;
    metrics.sbX = -0x7000000;
  }
  QSFixed bbox[4] = {};
  // The request only points to the buffers, metrics and box. Both builds share it, so the second
  // starts with whatever the first left there.
  FSGlyphRequest req{buffers, &metrics, bbox, {0x8000, -0x4000}};
  FSBuildPathProcs path{Plain, Point, Point, Curve, Plain, Plain, nullptr};
  QSInt32 r = (flags & 2) ? FSBuilderMetrics(inst, &procs, &src, &req, &in)
                          : FSBuilderOutline(inst, &procs, &src, &req, &path, flags >> 7, &in);
  // A pending build is waited for before the instance is used again or disposed of.
  if (r == FSBuildPending) FSBuilderWaitResult(inst);
  // Metrics only wins over the run image: flags 0x42 still triple the matrix, but no image is
  // built.
  if (runImage && !(flags & 2)) {
    GlyphRunImage image{};
    r = FSBuilderBitmap(inst, &procs, &src, &req, nullptr, &image, &in);
    if (r == FSBuildPending) FSBuilderWaitResult(inst);
    std::free(image.data);
  }
  FSBuilderDisposeInstance(inst, &procs, &in);
  // Freed after the instance that worked with them. A buffer that never grew holds null, which
  // free accepts.
  for (FSBuffer &b : buffers) std::free(b.data);
  return 0;
}
