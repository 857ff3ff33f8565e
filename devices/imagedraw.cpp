// Images drawn on memory devices.
#include "memdev_priv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dev_colour.h"
#include "raster/dev_fixed.h"
#include "raster/dev_memory.h"
#include "dev_pattern.h"

namespace {

// A 16.16 value of a double, held within the 16.16 range (decoded values
// of a file's decode array can lie anywhere).
QSFixed clampedFixed(double v) {
  if (!(v > -32767.0)) return -32767 * 65536;
  if (v > 32767.0) return 32767 * 65536;
  return static_cast<QSFixed>(v * 65536.0);
}

// Reads `bits` bits at bit offset `at` of a row, most significant first.
QSUns32 readBits(const uint8_t *row, int64_t at, int bits) {
  QSUns32 v = 0;
  for (int i = 0; i < bits; ++i, ++at) v = (v << 1) | ((row[at >> 3] >> (7 - (at & 7))) & 1);
  return v;
}

struct Format {
  int components;  // 1 gray, 3 RGB/Lab, 4 CMYK
  int compBits;    // bits per component; 0 for whole-sample formats below
  bool palette;
};

// Which sample formats can be drawn; false for the rest.
bool formatOf(const GPortImage *im, Format *f) {
  const int bpp = im->bitsPerPixel;
  if (im->formatFlags & 2) return false;  // device pixels: only by the blit
  if (im->paletteCount > 0 && im->palette != nullptr) {
    if (im->colorKind == GPortGray) return false;
    *f = {im->colorKind == GPortCMYK ? 4 : 3, 0, true};
    return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8;
  }
  switch (im->colorKind) {
    case GPortGray: *f = {1, bpp, false}; return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8;
    case GPortRGB:
      if (bpp == 16 || bpp == 32) {
        *f = {3, 0, false};
        return true;
      }
      [[fallthrough]];
    case GPortLab:
      if (bpp == 32 && im->colorKind == GPortLab) {
        *f = {3, 0, false};
        return true;
      }
      *f = {3, bpp / 3, false};
      return bpp == 3 || bpp == 6 || bpp == 12 || bpp == 24;
    case GPortCMYK: *f = {4, bpp / 4, false}; return bpp == 4 || bpp == 8 || bpp == 16 || bpp == 32;
    default: return false;
  }
}

// The Lab ranges of a Lab image: its space's, or the library default's.
const GPortLabSpace *labRanges(const void *space) {
  return space ? &static_cast<const LabCopy *>(space)->params : GPortDefaultLabSpace();
}

// Sample (sx, sy) in intermediate form: one byte for gray images, four
// (CMYK in bytes 0-3; the components of RGB and Lab in bytes 1-3) else.
void fetchBytes(const GPortImage *im, const Format &f, int64_t sx, int64_t sy, uint8_t *out) {
  const uint8_t *row = im->samples + (sy - im->y0) * static_cast<int64_t>(im->rowBytes);
  const int64_t col = sx - im->x0;
  const int bpp = im->bitsPerPixel;
  const bool le = im->formatFlags & 1;
  if (f.palette) {
    const QSUns32 idx = readBits(row, col * bpp, bpp);
    std::memcpy(out, im->palette + 4 * static_cast<int64_t>(std::min<QSUns32>(idx, im->paletteCount - 1)), 4);
    return;
  }
  if (f.compBits == 0) {
    const uint8_t *p = row + col * (bpp / 8);
    out[0] = 0;
    if (bpp == 16) {
      const QSUns32 v = le ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]);
      for (int k = 0; k < 3; ++k) out[1 + k] = static_cast<uint8_t>(((v >> (10 - 5 * k)) & 31) << 3);
    } else {
      for (int k = 0; k < 3; ++k) out[1 + k] = le ? p[2 - k] : p[1 + k];
    }
    return;
  }
  const int n = f.components, b = f.compBits;
  // Widening a component to a byte: 1 bit x 255, 2 bits x 85, 4 bits x 17.
  const int scale = b == 1 ? 255 : b == 2 ? 85 : b == 4 ? 17 : 1;
  uint8_t *dst = n == 1 ? out : n == 3 ? out + 1 : out;
  if (n == 3) out[0] = 0;
  for (int k = 0; k < n; ++k)
    dst[k] = static_cast<uint8_t>(readBits(row, col * bpp + static_cast<int64_t>(k) * b, b) * scale);
  if (bpp == 24 && le && n == 3) std::swap(out[1], out[3]);
}

// Components of sample (sx, sy) as fractions of their full value (palette
// entries and whole-sample formats come out in 0 .. 1 as well).
void fetch(const GPortImage *im, const Format &f, int64_t sx, int64_t sy, double c[4]) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  fetchBytes(im, f, sx, sy, bytes);
  const int first = f.components == 3 ? 1 : 0;
  for (int k = 0; k < f.components; ++k) c[k] = bytes[first + k] / 255.0;
}

uint8_t ByteOfFraction(double v) {
  const int q = static_cast<int>(std::clamp(v, 0.0, 1.0) * 65536.0 + 0.5);
  return static_cast<uint8_t>(std::min(255, q >> 8));
}

// Decode tables, one per component that has a decode other than the
// default (for Lab: other than its ranges); null entries need none.
struct DecodeTables {
  uint8_t table[4][256];
  bool used[4] = {false, false, false, false};
};

void decodeTablesInit(const GPortImage *im, const Format &f, const void *space, DecodeTables *d) {
  if (f.palette || im->decode == nullptr) return;
  const bool lab = im->colorKind == GPortLab;
  const GPortLabSpace *ranges = labRanges(space);
  for (int i = 0; i < f.components && i < 4; ++i) {
    const QSFixed lo = im->decode[2 * i], hi = im->decode[2 * i + 1];
    QSFixed rmin = 0, rmax = 0x10000;
    if (lab && i > 0) rmin = i == 1 ? ranges->aMin : ranges->bMin, rmax = i == 1 ? ranges->aMax : ranges->bMax;
    if (lab && i == 0) rmax = 100 << 16;
    if (lo == rmin && hi == rmax) continue;
    d->used[i] = true;
    // In doubles: decode arrays and Lab ranges come from files and lists.
    const double span = (static_cast<double>(rmax) - rmin) / 65536.0;
    for (int v = 0; v < 256; ++v) {
      const double value = (lo + v * (static_cast<double>(hi) - lo) / 255) / 65536.0;
      d->table[i][v] = ByteOfFraction(span > 0 ? (value - rmin / 65536.0) / span : 0);
    }
  }
}

void applyDecode(const DecodeTables &d, int components, uint8_t *px, QSInt32 count) {
  const int size = components == 1 ? 1 : 4, first = components == 3 ? 1 : 0;
  for (int k = 0; k < components; ++k) {
    if (!d.used[k]) continue;
    for (QSInt32 i = 0; i < count; ++i) px[size * i + first + k] = d.table[k][px[size * i + first + k]];
  }
}

// Whether an image has a soft mask that can be drawn.
bool usableMask(const GPortImage *im) {
  const int mb = im->maskBits;
  return im->maskSamples != nullptr && (mb == 1 || mb == 2 || mb == 4 || mb == 8);
}

// How much of the device pixel a mask level v keeps: 255 keeps the device
// pixel, 0 the image's.
uint8_t maskLevelByte(const GPortImage *im, QSUns32 v) {
  const int mb = im->maskBits;
  double mv = v / static_cast<double>((1u << mb) - 1);
  if (im->maskDecode != nullptr)
    mv = im->maskDecode[0] / 65536.0 + mv * (im->maskDecode[1] - im->maskDecode[0]) / 65536.0;
  return static_cast<uint8_t>(std::clamp(mv, 0.0, 1.0) * 255 + 0.5);
}

// The mask byte at sample (sx, sy); -1 without a usable mask.
int maskByte(const GPortImage *im, int64_t sx, int64_t sy) {
  if (!usableMask(im)) return -1;
  const int mb = im->maskBits;
  const uint8_t *mrow = im->maskSamples + (sy - im->y0) * static_cast<int64_t>(im->maskRowBytes);
  return maskLevelByte(im, readBits(mrow, (sx - im->x0) * mb, mb));
}

// Mask bytes of count samples (sxs[i], sys[i], or sy for every one when
// sys is null), through a table of the mask's levels.
void maskRow(const GPortImage *im, const uint8_t levels[256], const int64_t *sxs, const int64_t *sys, int64_t sy,
             QSInt32 count, uint8_t *out) {
  const int mb = im->maskBits;
  const QSUns32 top = (1u << mb) - 1;
  for (QSInt32 i = 0; i < count; ++i) {
    const uint8_t *mrow = im->maskSamples + ((sys ? sys[i] : sy) - im->y0) * static_cast<int64_t>(im->maskRowBytes);
    const int64_t bit = (sxs[i] - im->x0) * mb;
    out[i] = levels[(mrow[bit >> 3] >> (8 - mb - (bit & 7))) & top];
  }
}

// The drawing both ways share: the inverse matrix and the device
// rectangle cut by the clip and the frame; false when nothing is drawn.
// The inverse is taken in double from the matrix: a 16.16 inverse of a
// scaled image is short by up to a part in a few hundred, which moves
// sample edges by pixels on a page.
bool walkInit(DevRecord *dev, const DevMatrix *matrix, const DevMatrix * /*inverse*/, const QSDevRect *bounds,
              const GPortRegion *clip, double inv[6], QSDevRect *out) {
  double v[6];
  DevMatrixGetDouble(matrix, v);
  const double det = v[0] * v[3] - v[1] * v[2];
  double s = 0;
  for (int i = 0; i < 4; ++i) s = std::fmax(s, std::fabs(v[i]));
  // A degenerate matrix draws nothing (the test DevMatrixInvert makes).
  if (!(s > 0) || !(std::fabs(det) > 1e-7 * s * s) || !std::isfinite(det)) return false;
  inv[0] = v[3] / det, inv[1] = -v[1] / det, inv[2] = -v[2] / det, inv[3] = v[0] / det;
  inv[4] = -(v[4] * inv[0] + v[5] * inv[2]), inv[5] = -(v[4] * inv[1] + v[5] * inv[3]);
  const DevFrame *fr = dev->frame;
  const QSDevRect frame = {fr->left, fr->top, fr->right, fr->bottom};
  return QSDevRectIntersect(bounds, &clip->box, out) && QSDevRectIntersect(out, &frame, out);
}

// Samples in intermediate form, as fetchBytes gives them, of columns
// sampleCol(i) in rows sampleRow(i). Gray and palette images of 1, 2, 4
// and 8 bits and 24 and 32-bit RGB, Lab and CMYK are read here straight
// from the rows; the rest sample by sample.
template <class RowOf, class ColOf>
void fetchSamples(const GPortImage *im, const Format &f, QSInt32 n, RowOf sampleRow, ColOf sampleCol, uint8_t *out) {
  const int bpp = im->bitsPerPixel;
  auto rowAt = [&](QSInt32 i) { return im->samples + (sampleRow(i) - im->y0) * static_cast<int64_t>(im->rowBytes); };
  auto col = [&](QSInt32 i) { return sampleCol(i) - im->x0; };
  // A sample of 1, 2, 4 or 8 bits; such samples never cross a byte.
  auto small = [&](QSInt32 i) {
    const int64_t bit = col(i) * bpp;
    return static_cast<QSUns32>((rowAt(i)[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1u << bpp) - 1));
  };
  if (f.palette) {
    const QSUns32 last = static_cast<QSUns32>(im->paletteCount - 1);
    for (QSInt32 i = 0; i < n; ++i)
      std::memcpy(out + 4 * i, im->palette + 4 * static_cast<int64_t>(std::min(small(i), last)), 4);
  } else if (f.components == 1 && bpp == 8) {
    for (QSInt32 i = 0; i < n; ++i) out[i] = rowAt(i)[col(i)];
  } else if (f.components == 1) {
    const int scale = bpp == 1 ? 255 : bpp == 2 ? 85 : 17;
    for (QSInt32 i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(small(i) * scale);
  } else if (f.compBits == 8 && f.components == 3) {
    const bool swap = im->formatFlags & 1;
    for (QSInt32 i = 0; i < n; ++i) {
      const uint8_t *p = rowAt(i) + 3 * col(i);
      uint8_t *o = out + 4 * i;
      o[0] = 0, o[1] = swap ? p[2] : p[0], o[2] = p[1], o[3] = swap ? p[0] : p[2];
    }
  } else if (f.compBits == 8 && f.components == 4) {
    for (QSInt32 i = 0; i < n; ++i) std::memcpy(out + 4 * i, rowAt(i) + 4 * col(i), 4);
  } else {
    const int size = f.components == 1 ? 1 : 4;
    for (QSInt32 i = 0; i < n; ++i) fetchBytes(im, f, sampleCol(i), sampleRow(i), out + size * i);
  }
}

// Sample values of every byte for 1, 2 and 4-bit samples ([0], [1], [2]),
// first sample first.
struct UnpackTables {
  uint8_t v[3][256][8];
};
const UnpackTables &unpackTables() {
  static const UnpackTables tables = [] {
    UnpackTables t = {};
    for (int k = 0; k < 3; ++k) {
      const int bpp = 1 << k, per = 8 / bpp;
      for (int byte = 0; byte < 256; ++byte)
        for (int i = 0; i < per; ++i)
          t.v[k][byte][i] = static_cast<uint8_t>((byte >> (8 - bpp * (i + 1))) & ((1 << bpp) - 1));
    }
    return t;
  }();
  return tables;
}

// The n sample values of 1, 2 or 4 bits from column col of a row, whole
// bytes through the table.
void unpackSamples(const uint8_t *row, int64_t col, QSInt32 n, int bpp, uint8_t *out) {
  const int k = bpp == 1 ? 0 : bpp == 2 ? 1 : 2, per = 8 / bpp;
  const uint8_t(*table)[8] = unpackTables().v[k];
  const uint8_t *p = row + (col * bpp >> 3);
  QSInt32 i = 0;
  for (int lead = static_cast<int>(col % per); lead != 0 && lead < per && i < n; ++lead) out[i++] = table[*p][lead];
  if (col % per != 0) ++p;
  for (; n - i >= per; i += per) std::memcpy(out + i, table[*p++], static_cast<size_t>(per));
  for (int j = 0; i < n; ++i, ++j) out[i] = table[*p][j];
}

// Samples of sample row sy: columns cols[i], or first + i when cols is null.
void fetchRow(const GPortImage *im, const Format &f, int64_t sy, const int64_t *cols, int64_t first, QSInt32 n,
              uint8_t *out) {
  const int bpp = im->bitsPerPixel;
  if (!cols && bpp < 8 && (f.palette || f.components == 1)) {
    // Values unpacked in place at the end of the output, then widened
    // from there (each value read before its output is written).
    const int size = f.palette ? 4 : 1;
    uint8_t *values = out + static_cast<int64_t>(size - 1) * n;
    unpackSamples(im->samples + (sy - im->y0) * static_cast<int64_t>(im->rowBytes), first - im->x0, n, bpp, values);
    if (f.palette) {
      const QSUns32 last = static_cast<QSUns32>(im->paletteCount - 1);
      for (QSInt32 i = 0; i < n; ++i)
        std::memcpy(out + 4 * i, im->palette + 4 * static_cast<int64_t>(std::min<QSUns32>(values[i], last)), 4);
    } else {
      const int scale = bpp == 1 ? 255 : bpp == 2 ? 85 : 17;
      for (QSInt32 i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(values[i] * scale);
    }
    return;
  }
  auto row = [sy](QSInt32) { return sy; };
  if (cols)
    fetchSamples(
        im, f, n, row, [cols](QSInt32 i) { return cols[i]; }, out);
  else
    fetchSamples(
        im, f, n, row, [first](QSInt32 i) { return first + i; }, out);
}

// Calls walk(region) with the clip as a run list (a bit mask converted);
// false when memory ran out.
template <class Walk>
bool onRunList(DevRecord *dev, const GPortRegion *clip, Walk &&walk) {
  GPortRegion *runs = nullptr;
  const GPortRegion *region = clip;
  if (clip->kind == GPortRegionBits) {
    runs = MaskRegionToRunList(&dev->alloc, clip);
    if (runs == nullptr) return false;
    region = runs;
  }
  const bool ok = DevTry([&] {
    walk(region);
    return true;
  });
  GPortRegionFree(&dev->alloc, runs);
  return ok;
}

// The spans of row y of a run list, as pairs of x.
void rowSpans(const GPortRegion *region, QSInt32 y, DevVector<QSInt16> *spans) {
  spans->clear();
  if (GPortRegionIsRect(region)) {
    *spans = {region->box.left, region->box.right};
  } else if (const QSInt16 *row = GPortRegionRow(region, y)) {
    for (QSInt32 i = 0; i < row[0]; ++i) spans->push_back(row[1 + 2 * i]), spans->push_back(row[2 + 2 * i]);
  }
}

// Calls run(y, x, count, sxs, sys) for each run of device pixels along the
// clip's rows whose centres fall inside the image, with the sample under
// each pixel (nearest sample). False when memory ran out.
template <class Run>
bool walkRuns(DevRecord *dev, const GPortImage *im, const double *inv, const QSDevRect *bounds, const GPortRegion *clip,
              const QSDevRect &out, Run &&run) {
  return onRunList(dev, clip, [&](const GPortRegion *region) {
    const double *m = inv;
    // Source movement per device pixel to the right; a movement that stays
    // under one sample over the whole drawing width is none at all.
    double stepX = m[0], stepY = m[1];
    const double width = bounds->right - bounds->left;
    if (std::fabs(stepX) < 1 && std::fabs(stepX) * width < 1) stepX = 0;
    if (std::fabs(stepY) < 1 && std::fabs(stepY) * width < 1) stepY = 0;
    const size_t widest = static_cast<size_t>(out.right - out.left) + 1;
    const DevAllocator<int64_t> words(&dev->alloc);
    DevVector<int64_t> sxs(widest, words), sys(widest, words);
    DevVector<QSInt16> spans{DevAllocator<QSInt16>(&dev->alloc)};
    for (QSInt32 y = out.top; y < out.bottom; ++y) {
      rowSpans(region, y, &spans);
      for (size_t k = 0; k < spans.size(); k += 2) {
        const QSInt32 b = std::max<QSInt32>(spans[k], out.left), e = std::min<QSInt32>(spans[k + 1], out.right);
        if (b >= e) continue;
        // The sample under the centre of the span's first pixel.
        const double sx0 = (b + 0.5) * m[0] + (y + 0.5) * m[2] + m[4];
        const double sy0 = (b + 0.5) * m[1] + (y + 0.5) * m[3] + m[5];
        QSInt32 start = b, count = 0;
        for (QSInt32 x = b; x <= e; ++x) {
          bool inside = false;
          if (x < e) {
            const double px = stepX == m[0] ? (x + 0.5) * m[0] + (y + 0.5) * m[2] + m[4] : sx0 + (x - b) * stepX;
            const double py = stepY == m[1] ? (x + 0.5) * m[1] + (y + 0.5) * m[3] + m[5] : sy0 + (x - b) * stepY;
            inside = px >= im->x0 && px < im->x1 && py >= im->y0 && py < im->y1;
            if (inside) {
              if (count == 0) start = x;
              sxs[count] = static_cast<int64_t>(std::floor(px));
              sys[count] = static_cast<int64_t>(std::floor(py));
              ++count;
            }
          }
          if (!inside && count > 0) {
            run(y, start, count, sxs.data(), sys.data());
            count = 0;
          }
        }
      }
    }
  });
}

// As walkRuns, calling run(y, x, count, sxs, sys, sy); an image whose
// sample column does not change along device columns nor its sample row
// along device rows (no rotation or skew) has the columns worked out once
// per call, and run gets sys null with every pixel's sample row in sy.
template <class Run>
bool walkRunsAligned(DevRecord *dev, const GPortImage *im, const double *inv, const QSDevRect *bounds,
                     const GPortRegion *clip, const QSDevRect &out, Run &&run) {
  const double *m = inv;
  // The same test walkRuns makes: a tiny step taken as none starts each
  // span afresh, which only the general walk does.
  const double width = bounds->right - bounds->left;
  const bool tinyStep = std::fabs(m[0]) < 1 && std::fabs(m[0]) * width < 1 && m[0] != 0;
  if (m[1] != 0 || m[2] != 0 || tinyStep)
    return walkRuns(dev, im, inv, bounds, clip, out,
                    [&](QSInt32 y, QSInt32 b, QSInt32 n, const int64_t *sxs, const int64_t *sys) {
                      run(y, b, n, sxs, sys, int64_t{0});
                    });
  return onRunList(dev, clip, [&](const GPortRegion *region) {
    // The very sums the general walk makes, with the terms that are zero left out.
    const size_t widest = static_cast<size_t>(out.right - out.left);
    DevVector<int64_t> sxs(widest, DevAllocator<int64_t>(&dev->alloc));
    DevVector<uint8_t> inside(widest, DevAllocator<uint8_t>(&dev->alloc));
    for (QSInt32 x = out.left; x < out.right; ++x) {
      const double px = (x + 0.5) * m[0] + m[4];
      inside[x - out.left] = px >= im->x0 && px < im->x1;
      sxs[x - out.left] = inside[x - out.left] ? static_cast<int64_t>(std::floor(px)) : 0;
    }
    DevVector<QSInt16> spans{DevAllocator<QSInt16>(&dev->alloc)};
    for (QSInt32 y = out.top; y < out.bottom; ++y) {
      const double py = (y + 0.5) * m[3] + m[5];
      if (!(py >= im->y0 && py < im->y1)) continue;
      const int64_t sy = static_cast<int64_t>(std::floor(py));
      rowSpans(region, y, &spans);
      for (size_t k = 0; k < spans.size(); k += 2) {
        QSInt32 x = std::max<QSInt32>(spans[k], out.left);
        const QSInt32 e = std::min<QSInt32>(spans[k + 1], out.right);
        while (x < e) {
          while (x < e && !inside[x - out.left]) ++x;
          const QSInt32 start = x;
          while (x < e && inside[x - out.left]) ++x;
          if (x > start) run(y, start, x - start, sxs.data() + (start - out.left), nullptr, sy);
        }
      }
    }
  });
}

}  // namespace

DevBool MemImageDrawPerPixel(DevRecord *dev, const GPortImage *im, const DevMatrix *matrix, const DevMatrix *inverse,
                             const QSDevRect *bounds, const GPortRegion *clip, const void *space, QSInt16 x0,
                             QSInt16 y0, DevBool imageMask, const GPortColorFull *colour, QSInt32 flags) {
  Format fmt;
  if (imageMask) {
    if (im->colorKind != GPortGray || im->bitsPerPixel != 1) return 0;  // masks are 1-bit gray
    fmt = {1, 1, false};
  } else if (!formatOf(im, &fmt)) {
    return 0;
  }
  if (clip->kind == GPortRegionCoverage) return 0;
  if (im->x1 <= im->x0 || im->y1 <= im->y0 || im->samples == nullptr) return 1;
  double inv[6];
  QSDevRect out;
  if (!walkInit(dev, matrix, inverse, bounds, clip, inv, &out)) return 1;
  if (imageMask) {
    const QSDevRect cellRect = out;
    if (!dev->setColour(dev, DevFillRuns, 0, colour, space, flags, &cellRect, x0, y0)) return 0;
  } else {
    MemDevSetPhase(dev, x0, y0);
  }
  const bool paintsOnOne = im->decode != nullptr && im->decode[0] > im->decode[1];
  double prev[4] = {-1, -1, -1, -1};
  int prevRGB[3] = {0, 0, 0};
  const bool ok = walkRuns(
      dev, im, inv, bounds, clip, out, [&](QSInt32 y, QSInt32 b, QSInt32 n, const int64_t *sxs, const int64_t *sys) {
        for (QSInt32 i = 0; i < n; ++i) {
          const QSInt32 x = b + i;
          const int64_t sx = sxs[i], sy = sys[i];
          double c[4] = {0, 0, 0, 0};
          fetch(im, fmt, sx, sy, c);
          if (imageMask) {
            if ((c[0] >= 0.5) == paintsOnOne) MemDevPaintCell(dev, x, y);
            continue;
          }
          // Decode pairs per component.
          const int nc = fmt.palette ? 0 : fmt.components;
          for (int k = 0; k < nc; ++k)
            if (im->decode != nullptr) {
              const double lo = im->decode[2 * k] / 65536.0, hi = im->decode[2 * k + 1] / 65536.0;
              c[k] = lo + c[k] * (hi - lo);
            }
          int rgb[3];
          if (std::equal(c, c + 4, prev)) {
            std::copy(prevRGB, prevRGB + 3, rgb);
          } else {
            GPortColorFull col = {{nullptr, 0x10000, im->colorKind, space != nullptr ? 1 : 0, {}}, 0};
            if (im->colorKind == GPortLab) {
              const GPortLabSpace *lab = labRanges(space);
              const bool decoded = im->decode != nullptr;
              col.color.c[0] = clampedFixed(decoded ? c[0] : c[0] * 100);
              for (int k = 1; k < 3; ++k) {
                const double lo = (k == 1 ? lab->aMin : lab->bMin) / 65536.0,
                             hi = (k == 1 ? lab->aMax : lab->bMax) / 65536.0;
                col.color.c[k] = clampedFixed(decoded ? c[k] : lo + c[k] * (hi - lo));
              }
            } else {
              for (int k = 0; k < 4; ++k) col.color.c[k] = static_cast<QSFixed>(std::clamp(c[k], 0.0, 1.0) * 65536.0);
            }
            QSFixed o[4];
            dev->convertColour(dev, &col, space, o);
            for (int k = 0; k < 3; ++k) rgb[k] = std::min(255, static_cast<int>(o[k] >> 8));
            std::copy(c, c + 4, prev);
            std::copy(rgb, rgb + 3, prevRGB);
          }
          const int mbyte = maskByte(im, sx, sy);
          if (mbyte >= 0) {
            int back[3];
            MemDevReadRGB(dev, x, y, back);
            const int64_t a = mbyte * 257 + (mbyte >> 7);
            for (int k = 0; k < 3; ++k) rgb[k] = rgb[k] + static_cast<int>((a * (back[k] - rgb[k])) >> 16);
          }
          MemDevPutPixel(dev, x, y, MemDevPackRGB(dev, rgb[0], rgb[1], rgb[2], x, y));
        }
      });
  if (imageMask && dev->endFill) dev->endFill(dev);
  return ok ? 1 : 0;
}

namespace {

// An image mask: the colour's cell painted over the runs of pixels whose
// sample is the painting bit (0, or 1 under a decode of (1, 0)).
DevBool drawImageMask(DevRecord *dev, const GPortImage *im, const DevMatrix *matrix, const DevMatrix *inverse,
                      const QSDevRect *bounds, const GPortRegion *clip, const void *space, QSInt16 x0, QSInt16 y0,
                      const GPortColorFull *colour, QSInt32 flags) {
  if (im->colorKind != GPortGray || im->bitsPerPixel != 1) return 0;  // masks are 1-bit gray
  if (clip->kind == GPortRegionCoverage) return 0;
  if (im->x1 <= im->x0 || im->y1 <= im->y0 || im->samples == nullptr) return 1;
  double inv[6];
  QSDevRect out;
  if (!walkInit(dev, matrix, inverse, bounds, clip, inv, &out)) return 1;
  const QSDevRect cellRect = out;
  if (!dev->setColour(dev, DevFillRuns, 0, colour, space, flags, &cellRect, x0, y0)) return 0;
  const unsigned paintBit = im->decode != nullptr && im->decode[0] > im->decode[1] ? 1 : 0;
  const bool ok = walkRunsAligned(
      dev, im, inv, bounds, clip, out,
      [&](QSInt32 y, QSInt32 b, QSInt32 n, const int64_t *sxs, const int64_t *sys, int64_t sy) {
        QSInt32 start = -1;
        for (QSInt32 i = 0; i <= n; ++i) {
          bool on = false;
          if (i < n) {
            const uint8_t *row = im->samples + ((sys ? sys[i] : sy) - im->y0) * static_cast<int64_t>(im->rowBytes);
            const int64_t c = sxs[i] - im->x0;
            on = ((row[c >> 3] >> (7 - (c & 7))) & 1u) == paintBit;
          }
          if (on && start < 0) start = i;
          if (!on && start >= 0) {
            MemDevPaintSpan(dev, b + start, b + i, y);
            start = -1;
          }
        }
      });
  if (dev->endFill) dev->endFill(dev);
  return ok ? 1 : 0;
}

}  // namespace

DevBool MemImageDraw(DevRecord *dev, const GPortImage *im, const DevMatrix *matrix, const DevMatrix *inverse,
                     const QSDevRect *bounds, const GPortRegion *clip, const void *space, QSInt16 x0, QSInt16 y0,
                     DevBool imageMask, const GPortColorFull *colour, QSInt32 flags) {
  if (imageMask) return drawImageMask(dev, im, matrix, inverse, bounds, clip, space, x0, y0, colour, flags);
  Format fmt;
  if (!formatOf(im, &fmt)) return 0;
  if (clip->kind == GPortRegionCoverage) return 0;
  if (im->x1 <= im->x0 || im->y1 <= im->y0 || im->samples == nullptr) return 1;
  // An unscaled image of the frame's format is copied.
  if (clip->kind == GPortRegionRuns && GPortRegionIsRect(clip) && space == nullptr && dev->blitImage != nullptr &&
      !DevMatrixIsFloat(matrix)) {
    const QSFixed tx = matrix->v.fx[4], ty = matrix->v.fx[5];
    QSDevRect cut;
    if ((tx & 0xFFFF) == 0 && (ty & 0xFFFF) == 0 && QSDevRectIntersect(bounds, &clip->box, &cut)) {
      auto blit = reinterpret_cast<DevBool (*)(DevRecord *, const GPortImage *, QSInt32, QSInt32, const QSDevRect *,
                                               const DevMatrix *)>(dev->blitImage);
      if (blit(dev, im, tx >> 16, ty >> 16, &cut, matrix)) return 1;
    }
  }
  double inv[6];
  QSDevRect out;
  if (!walkInit(dev, matrix, inverse, bounds, clip, inv, &out)) return 1;
  MemRowConverter convert = nullptr;
  if (dev->chooseImageConverter != nullptr) {
    auto choose =
        reinterpret_cast<MemRowConverter (*)(DevRecord *, const GPortImage *, const void *)>(dev->chooseImageConverter);
    convert = choose(dev, im, space);
    if (static_cast<MemDevState *>(dev->state)->imageTablesFailed) return 0;
  }
  const int inSize = fmt.components == 1 ? 1 : 4, outSize = dev->frame->colourKind == 0 ? 1 : 4;
  if (convert == nullptr && inSize != outSize) return 0;  // a pair that cannot be drawn
  DecodeTables decode;
  decodeTablesInit(im, fmt, space, &decode);
  MemDevSetPhase(dev, x0, y0);
  const int nc = fmt.palette ? 0 : fmt.components;
  const bool softMask = usableMask(im);
  uint8_t maskLevels[256] = {};
  if (softMask)
    for (QSUns32 v = 0; v < (1u << im->maskBits); ++v) maskLevels[v] = maskLevelByte(im, v);
  const bool copyRows = !softMask && MemDevStoresUndithered(dev);
  const DevAllocator<uint8_t> bytes(&dev->alloc);
  DevVector<uint8_t> buf(bytes), back(bytes), mask(bytes), seg(bytes);
  if (!DevTry([&] {
        const size_t widest = static_cast<size_t>(out.right - out.left) + 1;
        buf.resize(widest * 4), back.resize(widest * 4), mask.resize(widest), seg.resize(widest * 4);
        return true;
      }))
    return 0;
  // The converted samples of part of one sample row, and the last run stored.
  int64_t segRow = 0, segFirst = 1, segLast = 0;
  QSInt32 lastY = 0, lastB = 0, lastN = 0;
  int64_t lastSy = 0;
  bool lastAligned = false;
  const bool ok = walkRunsAligned(
      dev, im, inv, bounds, clip, out,
      [&](QSInt32 y, QSInt32 b, QSInt32 n, const int64_t *sxs, const int64_t *sys, int64_t sy) {
        const bool aligned = sys == nullptr;
        if (aligned && copyRows && lastAligned && y == lastY + 1 && b == lastB && n == lastN && sy == lastSy) {
          // The same samples in the same columns: the row above, copied.
          MemDevCopyPixels(dev, b, n, y - 1, y);
          lastY = y;
          return;
        }
        const int64_t lo = aligned ? std::min(sxs[0], sxs[n - 1]) : 0, hi = aligned ? std::max(sxs[0], sxs[n - 1]) : 0;
        if (aligned && hi - lo < n) {
          // No more samples than pixels: each sample converted once (columns
          // only grow or only shrink along the run).
          if (sy != segRow || lo < segFirst || hi > segLast) {
            const QSInt32 count = static_cast<QSInt32>(hi - lo + 1);
            fetchRow(im, fmt, sy, nullptr, lo, count, seg.data());
            applyDecode(decode, nc, seg.data(), count);
            if (convert) convert(dev, space, seg.data(), seg.data(), count);
            segRow = sy, segFirst = lo, segLast = hi;
          }
          if (outSize == 1)
            for (QSInt32 i = 0; i < n; ++i) buf[i] = seg[sxs[i] - segFirst];
          else
            for (QSInt32 i = 0; i < n; ++i) std::memcpy(&buf[4 * i], &seg[4 * (sxs[i] - segFirst)], 4);
        } else {
          if (aligned)
            fetchRow(im, fmt, sy, sxs, 0, n, buf.data());
          else
            fetchSamples(
                im, fmt, n, [sys](QSInt32 i) { return sys[i]; }, [sxs](QSInt32 i) { return sxs[i]; }, buf.data());
          applyDecode(decode, nc, buf.data(), n);
          if (convert) convert(dev, space, buf.data(), buf.data(), n);
        }
        if (softMask) {
          maskRow(im, maskLevels, sxs, sys, sy, n, mask.data());
          MemDevReadRow(dev, b, y, n, back.data(), outSize);
          dev->blendRow(back.data(), buf.data(), mask.data(), n, outSize == 1 ? 1 : 3);
        }
        MemDevStoreRow(dev, b, y, buf.data(), outSize, n);
        lastY = y, lastB = b, lastN = n, lastSy = sy, lastAligned = aligned;
      });
  return ok ? 1 : 0;
}
