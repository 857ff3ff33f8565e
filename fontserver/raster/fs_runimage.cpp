// Run images drawn into one-bit bitmaps, and the union of two run images
// (accented characters are merged so that their overlap stays lit).
#include "fs_scanconv_priv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Rows of a run image with their data offsets; false when the data does
// not hold what the counts claim.
bool RowOffsets(const GlyphRunImage *im, std::vector<QSInt32> *at) {
  // An empty or missing image counts as valid and leaves the vector empty, so callers must test
  // Empty() before indexing it.
  at->clear();
  if (!im || im->yMax <= im->yMin || im->xMax <= im->xMin || im->wordCount <= 0 || !im->data) return true;
  QSInt32 w = 0;
  for (QSInt32 row = im->yMin; row < im->yMax; ++row) {
    // The count word is tested against wordCount before it is read, as the runs of the row before
    // may have used up the data.
    if (w >= im->wordCount) return false;
    at->push_back(w);
    QSInt32 n = im->data[w];
    // A row takes one count word and two words per run. With w = 0 and n = 2 it needs words 0 to
    // 4, so wordCount must be at least 5.
    if (n < 0 || (int64_t)w + 1 + 2 * (int64_t)n > im->wordCount) return false;
    w += 1 + 2 * n;
  }
  return true;
}

// Uses the same tests as the early return in RowOffsets, so an image that is not empty and passes
// RowOffsets has one offset for each row.
bool Empty(const GlyphRunImage *im) {
  return !im || im->xMax <= im->xMin || im->yMax <= im->yMin || im->wordCount <= 0 || !im->data;
}

// Lights the half-open range s to e, the leftmost pixel in the highest bit. It needs 0 <= s < e.
// For s = 3 and e = 6, first is 0x1F and the end mask 0xFC, which leaves 0x1C: pixels 3, 4 and 5.
void SetBits(unsigned char *row, QSInt32 s, QSInt32 e) {
  static const unsigned char kEndMask[8] = {0, 128, 192, 224, 240, 248, 252, 254};
  unsigned char first = (unsigned char)(0xFF >> (s & 7));
  QSInt32 sb = s >> 3, eb = e >> 3;
  if (sb == eb) {
    row[sb] |= (unsigned char)(first & kEndMask[e & 7]);
    return;
  }
  row[sb] |= first;
  for (QSInt32 i = sb + 1; i < eb; ++i) row[i] = 0xFF;
  // When e is a multiple of 8 the run ends with the byte before, and row[eb] may already lie past
  // the row, so it must not be touched.
  if (e & 7) row[eb] |= kEndMask[e & 7];
}

}  // namespace

// A bytesPerRow of zero asks for the layout to be worked out from the image; any other value draws
// into the layout given. Bits are only ever added.
QSInt32 RunImageToBitmap(const GlyphRunImage *image, GlyphBitmap *bm, GlyphBitmapGrowProc grow, QSInt32 factor,
                         void *cd) {
  if (!image || !bm) return -7;
  if (bm->bytesPerRow == 0) {
    bm->cleared[0] = bm->cleared[1] = 0;
    if (factor == 2 || factor == 4) {
      QSInt32 mask = factor - 1;
      // Bounds grow outward to multiples of the factor. With factor 4, xMin = -3 and xMax = 5
      // become -4 and 8, giving width 12 and xOffset 4.
      QSInt32 x0 = image->xMin & ~mask, y0 = image->yMin & ~mask;
      QSInt32 x1 = (image->xMax + mask) & ~mask, y1 = (image->yMax + mask) & ~mask;
      bm->width = x1 - x0;
      bm->height = y1 - y0;
      bm->xOffset = -x0;
      bm->yOffset = -y0;
    } else {
      bm->width = image->xMax - image->xMin;
      bm->height = image->yMax - image->yMin;
      bm->xOffset = -image->xMin;
      bm->yOffset = -image->yMin;
    }
    bm->width = std::max(bm->width, 0);
    bm->height = std::max(bm->height, 0);
    // Rows are padded to 16 bits, so a width of 17 takes 4 bytes.
    bm->bytesPerRow = ((bm->width + 15) >> 4) * 2;
    int64_t need = (int64_t)bm->height * bm->bytesPerRow;
    // The callback is asked for the missing bytes only, and its success is checked again through
    // capacity and data.
    if (bm->capacity < need) {
      if (!grow || !grow((QSInt32)(need - std::max(bm->capacity, 0)), bm, cd) || bm->capacity < need || !bm->data)
        return RunImageBitmapNoRoom;
    }
    // SetBits ORs into the buffer, so old bits would show through unless the caller asked to keep
    // them.
    if (!bm->keepContents && bm->data && need > 0) std::memset(bm->data, 0, (size_t)need);
  }
  if (bm->height <= 0 || Empty(image)) return 0;
  // A record set up elsewhere is trusted only as far as its buffer goes.
  if (bm->width < 0 || bm->bytesPerRow < 0 || !bm->data || (int64_t)bm->height * bm->bytesPerRow > bm->capacity ||
      bm->width > (int64_t)bm->bytesPerRow * 8)
    return RunImageBitmapNoRoom;
  std::vector<QSInt32> at;
  if (!RowOffsets(image, &at)) return -7;
  QSInt32 result = 0;
  for (QSInt32 row = image->yMin; row < image->yMax; ++row) {
    int64_t y = (int64_t)row + bm->yOffset;
    const QSInt16 *runs = image->data + at[(size_t)(row - image->yMin)];
    QSInt32 n = runs[0];
    if (y < 0 || y >= bm->height) {
      // A row outside the bitmap is an error only if it has runs to draw.
      if (n > 0) result = -7;
      continue;
    }
    unsigned char *dst = bm->data + y * bm->bytesPerRow;
    for (QSInt32 i = 0; i < n; ++i) {
      int64_t s = (int64_t)runs[1 + 2 * i] + bm->xOffset, e = (int64_t)runs[2 + 2 * i] + bm->xOffset;
      int64_t cs = std::clamp<int64_t>(s, 0, bm->width), ce = std::clamp<int64_t>(e, 0, bm->width);
      // A clipped run is still drawn where it fits. With width 12, a run from 10 to 15 lights
      // columns 10 and 11 and the result is -7.
      if (cs != s || ce != e) result = -7;
      if (cs < ce) SetBits(dst, (QSInt32)cs, (QSInt32)ce);
    }
  }
  return result;
}

// Writes the union of a and b, with b shifted by dx and dy, into dest. Both sources must list
// their runs by rising start, since each row is a two-way merge.
QSInt32 RunImageMerge(const GlyphRunImage *a, const GlyphRunImage *b, QSInt32 dx, QSInt32 dy, GlyphRunImage *dest,
                      const FSBuilderClientProcs *procs, void *cd) {
  // Output is written while the sources are still being read, so dest may not share its data with
  // either.
  if (!dest || (dest->data && ((a && dest->data == a->data) || (b && dest->data == b->data)))) return -2;
  dest->cleared = 0;
  std::vector<QSInt32> atA, atB;
  if (!RowOffsets(a, &atA) || !RowOffsets(b, &atB)) return -2;
  bool ea = Empty(a), eb = Empty(b);
  auto clampPix = [](int64_t v) { return (QSInt16)std::clamp<int64_t>(v, -32768, 32767); };
  if (ea && eb) {
    dest->xMin = dest->xMax = dest->yMin = dest->yMax = 0;
    dest->wordCount = 0;
    return 0;
  }
  // Bounds of the union, the shifted second image included.
  int64_t bx0 = eb ? 0 : (int64_t)b->xMin + dx, bx1 = eb ? 0 : (int64_t)b->xMax + dx;
  int64_t by0 = eb ? 0 : (int64_t)b->yMin + dy, by1 = eb ? 0 : (int64_t)b->yMax + dy;
  int64_t x0 = ea ? bx0 : eb ? a->xMin : std::min<int64_t>(a->xMin, bx0);
  int64_t x1 = ea ? bx1 : eb ? a->xMax : std::max<int64_t>(a->xMax, bx1);
  int64_t y0 = ea ? by0 : eb ? a->yMin : std::min<int64_t>(a->yMin, by0);
  int64_t y1 = ea ? by1 : eb ? a->yMax : std::max<int64_t>(a->yMax, by1);
  if (x0 < -32768 || x1 > 32767 || y0 < -32768 || y1 > 32767) return RunImageNoRoom;
  // Upper limit in words: the run words of both sources plus one count word per row of the union.
  // Sources of 6 words in 2 rows and 3 words in 1 row, with a union of 2 rows, need at most 6 + 3
  // + 2 - 2 - 1 = 8.
  int64_t words = (ea ? 0 : a->wordCount) + (eb ? 0 : b->wordCount) + (y1 - y0) - (ea ? 0 : a->yMax - a->yMin) -
                  (eb ? 0 : b->yMax - b->yMin);
  words = std::max<int64_t>(words, y1 - y0);
  // Capacity is counted in bytes, two for each word.
  int64_t need = words * 2;
  if (need > INT32_MAX) return RunImageNoRoom;
  if (dest->capacity < need || !dest->data) {
    if (!procs || !procs->GrowRunImage ||
        !procs->GrowRunImage((QSInt32)(need - std::max(dest->capacity, 0)), dest, 0, cd) || dest->capacity < need ||
        !dest->data)
      return RunImageNoRoom;
  }
  QSInt16 *out = dest->data;
  int64_t w = 0;
  auto rowOf = [](const GlyphRunImage *im, const std::vector<QSInt32> &at, int64_t row) -> const QSInt16 * {
    if (at.empty() || row < im->yMin || row >= im->yMax) return nullptr;
    return im->data + at[(size_t)(row - im->yMin)];
  };
  for (int64_t row = y0; row < y1; ++row) {
    const QSInt16 *ra = ea ? nullptr : rowOf(a, atA, row);
    // Taking dy off turns a row of the union into a row of b; a row outside an image gives null
    // and counts as having no runs.
    const QSInt16 *rb = eb ? nullptr : rowOf(b, atB, row - dy);
    QSInt32 na = ra ? ra[0] : 0, nb = rb ? rb[0] : 0;
    int64_t countAt = w++;
    QSInt32 runs = 0, i = 0, j = 0;
    while (i < na || j < nb) {
      int64_t s, e;
      if (j >= nb || (i < na && ra[1 + 2 * i] <= (int64_t)rb[1 + 2 * j] + dx)) {
        s = ra[1 + 2 * i];
        e = ra[2 + 2 * i];
        ++i;
      } else {
        s = (int64_t)rb[1 + 2 * j] + dx;
        e = (int64_t)rb[2 + 2 * j] + dx;
        ++j;
      }
      // Touching runs join as well as overlapping ones: 2 to 5 and 5 to 8 become 2 to 8. The test
      // on runs keeps the count word from being read as a run end.
      if (runs > 0 && out[w - 1] >= s) {
        out[w - 1] = clampPix(std::max<int64_t>(out[w - 1], e));
        continue;
      }
      out[w++] = clampPix(s);
      out[w++] = clampPix(e);
      ++runs;
    }
    // The count is known only after joining, so its word is reserved first and filled in here.
    out[countAt] = (QSInt16)runs;
  }
  dest->xMin = (QSInt16)x0;
  dest->xMax = (QSInt16)x1;
  dest->yMin = (QSInt16)y0;
  dest->yMax = (QSInt16)y1;
  dest->wordCount = (QSInt32)w;
  return 0;
}
