// Reads a TrueType program's Unicode character map for the glyphs of
// Unicode values. The program comes from a document: nothing in it is
// trusted, and a read past the data only leaves a glyph unfound.
#include "tt_cmap.h"

#include <cstring>

namespace {

struct Bytes {
  const unsigned char *data;
  size_t size;
  bool Has(size_t at, size_t n) const { return at <= size && n <= size - at; }
  QSUns32 U16(size_t at) const { return Has(at, 2) ? (QSUns32)data[at] << 8 | data[at + 1] : 0; }
  QSUns32 U32(size_t at) const { return Has(at, 4) ? U16(at) << 16 | U16(at + 2) : 0; }
};

// The offset and length of a table; false when absent or outside the data.
bool FindTable(const Bytes &b, const char *tag, size_t *at, size_t *length) {
  if (!b.Has(0, 12)) return false;
  const QSUns32 tables = b.U16(4);
  if (tables == 0 || tables > 64 || !b.Has(12, (size_t)tables * 16)) return false;
  for (QSUns32 i = 0; i < tables; ++i) {
    const size_t entry = 12 + (size_t)i * 16;
    if (std::memcmp(b.data + entry, tag, 4) != 0) continue;
    const size_t offset = b.U32(entry + 8), n = b.U32(entry + 12);
    if (!b.Has(offset, n)) return false;
    *at = offset;
    *length = n;
    return true;
  }
  return false;
}

// The glyph of u in a format 4 map at `at` (within the cmap table `t`).
QSUns32 Format4(const Bytes &t, size_t at, QSUns32 u) {
  if (u > 0xFFFF) return 0;
  const size_t length = t.U16(at + 2);
  if (length < 16 || !t.Has(at, length)) return 0;
  const Bytes m{t.data + at, length};
  const size_t segments = m.U16(6) / 2;
  const size_t ends = 14, starts = ends + segments * 2 + 2, deltas = starts + segments * 2,
               ranges = deltas + segments * 2;
  if (!m.Has(ranges, segments * 2)) return 0;
  for (size_t s = 0; s < segments; ++s) {
    if (u > m.U16(ends + s * 2)) continue;
    const QSUns32 start = m.U16(starts + s * 2);
    if (u < start) return 0;
    const QSUns32 delta = m.U16(deltas + s * 2);
    const size_t rangeAt = ranges + s * 2;
    const QSUns32 range = m.U16(rangeAt);
    if (range == 0) return (u + delta) & 0xFFFF;
    const size_t glyphAt = rangeAt + range + (size_t)(u - start) * 2;
    if (!m.Has(glyphAt, 2)) return 0;
    const QSUns32 g = m.U16(glyphAt);
    return g == 0 ? 0 : (g + delta) & 0xFFFF;
  }
  return 0;
}

// The glyph of u in a format 12 map at `at`.
QSUns32 Format12(const Bytes &t, size_t at, QSUns32 u) {
  const size_t length = t.U32(at + 4);
  if (length < 16 || !t.Has(at, length)) return 0;
  const Bytes m{t.data + at, length};
  const size_t groups = m.U32(12);
  if (groups > (length - 16) / 12) return 0;
  // Groups are sorted by their first value.
  size_t lo = 0, hi = groups;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const size_t g = 16 + mid * 12;
    const QSUns32 first = m.U32(g), last = m.U32(g + 4);
    if (u < first)
      hi = mid;
    else if (u > last)
      lo = mid + 1;
    else
      return m.U32(g + 8) + (u - first);
  }
  return 0;
}

}  // namespace

bool TTGlyphsOfUnicodes(const unsigned char *data, size_t size, const QSUns32 *unicodes, QSUns16 *glyphs,
                        size_t count) {
  for (size_t i = 0; i < count; ++i) glyphs[i] = 0;
  if (!data) return false;
  const Bytes b{data, size};
  size_t at = 0, length = 0, maxpAt = 0, maxpLength = 0;
  if (!FindTable(b, "cmap", &at, &length)) return false;
  const QSUns32 glyphCount = FindTable(b, "maxp", &maxpAt, &maxpLength) && maxpLength >= 6 ? b.U16(maxpAt + 4) : 0;
  const Bytes t{data + at, length};
  const size_t maps = t.U16(2);
  if (!t.Has(4, maps * 8)) return false;
  // The best Unicode map: full repertoire first, then the basic plane,
  // then a Unicode platform map.
  size_t chosen = 0;
  int rank = 0;
  for (size_t i = 0; i < maps; ++i) {
    const size_t entry = 4 + i * 8;
    const QSUns32 platform = t.U16(entry), encoding = t.U16(entry + 2);
    const size_t offset = t.U32(entry + 4);
    const QSUns32 format = t.U16(offset);
    if (!t.Has(offset, 8) || (format != 4 && format != 12)) continue;
    const int r = platform == 3 && encoding == 10 ? 3 : platform == 3 && encoding == 1 ? 2 : platform == 0 ? 1 : 0;
    if (r > rank) rank = r, chosen = offset;
  }
  if (rank == 0) return false;
  const bool twelve = t.U16(chosen) == 12;
  for (size_t i = 0; i < count; ++i) {
    const QSUns32 u = unicodes[i];
    if (u == 0) continue;
    const QSUns32 g = twelve ? Format12(t, chosen, u) : Format4(t, chosen, u);
    if (g < glyphCount && g <= 0xFFFF) glyphs[i] = (QSUns16)g;
  }
  return true;
}
