// The multiple-master metrics file reader.
#include "fs_mmm_priv.h"

#include <cstdint>
#include <cstring>

#include "core/fs_error_priv.h"
#include "fs_fontdir_priv.h"
#include "fs_hostfile_priv.h"
#include "fs_fontpath_priv.h"
#include "fs_type1.h"

namespace {

// Builds the per-glyph tables of a multiple-master font from its metrics file. FSMMMReadMetrics
// joins the path, opens the file and hands it to FSMMMRead, which clears the output and runs Read
// under a trap. Read checks the header against the font, collects widths and corner values by
// character code and extra name, then moves them to glyph order through the glyph names. Blocks
// owns the raw pieces of the file until Read returns, while the finished tables belong to the
// caller. When Read fails, FSMMMRead frees whatever had already been put in the output.
constexpr QSInt32 kHeaderSize = 376, kAxisSize = 108, kMasterSize = 152;

QSInt32 U16(const unsigned char *p) { return p[0] | p[1] << 8; }
// The step through 16 bits gives the sign: bytes FF FF read as 65535 and come out as -1.
QSInt32 S16(const unsigned char *p) { return (QSInt16)(QSUns16)U16(p); }
// Returned in 64 bits so that a table start plus a record offset cannot wrap before Blocks checks
// its range.
int64_t U32(const unsigned char *p) {
  return (int64_t)((QSUns32)p[0] | (QSUns32)p[1] << 8 | (QSUns32)p[2] << 16 | (QSUns32)p[3] << 24);
}

// A block of the file, bounds checked: the file's read fails past its end,
// and no offset or size leaves 32 bits or a block's 64 KB.
struct Blocks {
  QSFile file;
  // Read takes at most six blocks (header, extra names, two offset lists, two corner tables), so
  // eight slots suffice; a ninth request is refused.
  void *made[8] = {};
  int count = 0;
  // Pointers handed out by Read die here, including the extra names, which point into their block.
  ~Blocks() {
    for (int i = 0; i < count; ++i) FSFree(made[i]);
  }
  const unsigned char *Read(int64_t offset, int64_t length) {
    if (offset < 0 || offset > INT32_MAX || length < 0 || length > 0xFFFF || count == 8) return nullptr;
    void *b = nullptr;
    if (FSFileReadNew(file, (QSInt32)offset, &b, (QSInt32)length) != 0) return nullptr;
    made[count++] = b;
    return static_cast<const unsigned char *>(b);
  }
  bool Bytes(int64_t offset, void *to, QSInt32 length) {
    return offset >= 0 && offset <= INT32_MAX && FSFileReadAt(file, (QSInt32)offset, to, length) == 0;
  }
  // count little-endian 16-bit values into to.
  bool Shorts(int64_t offset, QSInt32 count, QSInt16 *to) {
    if (count == 0) return true;
    // At most 0x7FFF values, so the byte length is at most 65534 and stays within 64 KB.
    if (offset < 0 || offset > INT32_MAX || count < 0 || count > 0x7FFF) return false;
    void *b = nullptr;
    if (FSFileReadNew(file, (QSInt32)offset, &b, 2 * count) != 0) return false;
    const auto *p = static_cast<const unsigned char *>(b);
    for (QSInt32 i = 0; i < count; ++i) to[i] = (QSInt16)S16(p + 2 * i);
    FSFree(b);
    return true;
  }
};

QSInt16 *NewShorts(int64_t count) {
  // A count of zero gives null just as a lack of memory does, so callers must ask only for tables
  // that have entries.
  if (count <= 0 || count > 0x1000000) return nullptr;
  return static_cast<QSInt16 *>(FSAlloc((QSUns32)(count * (int64_t)sizeof(QSInt16))));
}

bool Read(QSFile file, QSInt32 axes, QSInt32 masters, QSInt32 glyphCount, const FSGlyphNameTable *names,
          FSMetricsTables *out) {
  Blocks io{file};
  unsigned char version[2];
  if (!io.Bytes(0, version, 2) || U16(version) != 0x0107) return false;
  const unsigned char *h = io.Read(0, kHeaderSize);
  if (!h) return false;
  const QSInt32 fileAxes = U16(h + 196), fileMasters = U16(h + 198);
  if (fileAxes != axes || fileMasters != masters || masters < 2 || masters > FSMaxMasters || axes < 1 ||
      axes > FSMaxAxes)
    return false;
  const QSInt32 first = h[170], last = h[172];
  // Both ends are single bytes and inclusive, so there are 1 to 256 codes.
  if (last < first) return false;
  const QSInt32 codes = last - first + 1;
  const QSInt32 extraCount = U16(h + 182), extraBytes = U16(h + 184);
  // For 2 axes this is 2 << 2 = 8 values, one per axis at each of the 4 corners.
  const int64_t n = (int64_t)axes << axes;  // corner values per glyph

  // The extra glyph names, each ending in a zero inside the block.
  auto **extraNames = static_cast<const char **>(FSCalloc((QSUns32)(extraCount ? extraCount : 1), sizeof(char *)));
  auto freeNames = QSScopeExit([&] { FSFree(extraNames); });
  if (!extraNames) return false;
  const unsigned char *block = extraCount ? io.Read(U32(h + 320), extraBytes) : nullptr;
  // Each name needs at least its ending zero, so more names than bytes cannot be right.
  if (extraCount && (!block || extraCount > extraBytes)) return false;
  for (QSInt32 i = 0, at = 0; i < extraCount; ++i) {
    // The position may equal extraBytes after a name that fills the block; a further name then
    // fails instead of being searched for past the end.
    const void *end = at < extraBytes ? std::memchr(block + at, 0, (size_t)(extraBytes - at)) : nullptr;
    if (!end) return false;
    extraNames[i] = reinterpret_cast<const char *>(block + at);
    at = (QSInt32)(static_cast<const unsigned char *>(end) - block) + 1;
  }

  // The axes: the Weight and Width axes by name.
  out->weightAxis = out->widthAxis = -1;
  const int64_t axisTable = U32(h + 340);
  const unsigned char *axisOffsets = io.Read(axisTable, 4 * axes);
  if (!axisOffsets) return false;
  for (QSInt32 a = 0; a < axes; ++a) {
    // One byte more than is read, so the name is terminated even when all 32 bytes are used.
    char name[33] = {};
    // The offsets in the list count from the start of the axis table, and the name begins two
    // bytes into its record.
    if (!io.Bytes(axisTable + U32(axisOffsets + 4 * a) + 2, name, 32)) return false;
    if (std::strcmp(name, "Weight") == 0) out->weightAxis = a;
    if (std::strcmp(name, "Width") == 0) out->widthAxis = a;
  }

  // The masters: their values and widths.
  const int64_t masterTable = U32(h + 344);
  const unsigned char *masterOffsets = io.Read(masterTable, 4 * masters);
  if (!masterOffsets) return false;
  // Held one master after another: the width of code index c in master m is at m * codes + c.
  QSInt16 *codeWidths = NewShorts((int64_t)masters * codes);
  QSInt16 *extraWidths = extraCount ? NewShorts((int64_t)masters * extraCount) : nullptr;
  auto freeWidths = QSScopeExit([&] {
    FSFree(codeWidths);
    FSFree(extraWidths);
  });
  if (!codeWidths || (extraCount && !extraWidths)) return false;
  for (QSInt32 m = 0; m < masters; ++m) {
    // A master's offset counts from the master table, but the two width offsets inside its record
    // count from the record itself.
    const int64_t at = masterTable + U32(masterOffsets + 4 * m);
    unsigned char rec[kMasterSize];
    if (!io.Bytes(at, rec, kMasterSize)) return false;
    // Whole font units become 16.16 values: a height of 700 is stored as 700 * 65536 = 45875200.
    out->capHeight[m] = S16(rec + 42) * 65536;
    out->xHeight[m] = S16(rec + 44) * 65536;
    out->stem[m] = U16(rec + 52) * 65536;
    if (!io.Shorts(at + U32(rec + 132), codes, codeWidths + m * codes)) return false;
    if (extraCount && !io.Shorts(at + U32(rec + 136), extraCount, extraWidths + m * extraCount)) return false;
  }
  out->reference[0] = out->xHeight[0];
  out->reference[1] = out->capHeight[0];

  // The corner tables.
  const unsigned char *codeCorners = U32(h + 332) ? io.Read(U32(h + 332), codes * n * 2) : nullptr;
  if (U32(h + 332) && !codeCorners) return false;
  const unsigned char *extraCorners = U32(h + 336) && extraCount ? io.Read(U32(h + 336), extraCount * n * 2) : nullptr;
  if (U32(h + 336) && extraCount && !extraCorners) return false;

  // Spread over the font's glyphs by name.
  out->widths = NewShorts((int64_t)glyphCount * masters);
  out->widthCount = glyphCount * masters;
  out->glyphCodes = NewShorts(glyphCount);
  out->glyphCodeCount = glyphCount;
  const bool corners = codeCorners || extraCorners;
  out->corners = corners ? NewShorts(glyphCount * n) : nullptr;
  out->cornerCount = corners ? (QSInt32)(glyphCount * n) : 0;
  if (!out->widths || !out->glyphCodes || (corners && !out->corners)) return false;
  // Glyphs that neither the codes nor the extra names reach keep zero widths, zero corners and
  // code -1.
  std::memset(out->widths, 0, sizeof(QSInt16) * (size_t)out->widthCount);
  if (out->corners) std::memset(out->corners, 0, sizeof(QSInt16) * (size_t)out->cornerCount);
  for (QSInt32 g = 0; g < glyphCount; ++g) out->glyphCodes[g] = -1;
  // Copies one column of the file's tables to a glyph's row, turning master order into glyph
  // order. With 2 masters and 224 codes, index 33 is read at 33 and 257 and written at g * 2 and g
  // * 2 + 1. Names the font lacks are passed over, and a name met twice keeps the later values.
  auto spread = [&](const char *name, QSInt32 index, const QSInt16 *widths, QSInt32 stride,
                    const unsigned char *cornerRows, QSInt32 code) {
    const QSInt32 g = name ? FSGlyphNameFind(names, name, -1) : -1;
    if (g < 0 || g >= glyphCount) return;
    for (QSInt32 m = 0; m < masters; ++m) out->widths[g * masters + m] = widths[m * stride + index];
    if (cornerRows && out->corners)
      for (int64_t v = 0; v < n; ++v) out->corners[g * n + v] = (QSInt16)S16(cornerRows + 2 * (index * n + v));
    if (code >= 0) out->glyphCodes[g] = (QSInt16)code;
  };
  for (QSInt32 c = 0; c < codes; ++c)
    spread(FSWinGlyphNameOfCode(first + c), c, codeWidths, codes, codeCorners, first + c);
  // The extra glyphs pass code -1, so a code already recorded for the same glyph stays.
  for (QSInt32 e = 0; e < extraCount; ++e) spread(extraNames[e], e, extraWidths, extraCount, extraCorners, -1);
  return true;
}

}  // namespace

// Clears the pointers and counts, so a second call has nothing left to free; the axis indices and
// per-master values stay.
void FSMMMFreeTables(FSMetricsTables *t) {
  if (!t) return;
  FSFree(t->widths);
  FSFree(t->corners);
  FSFree(t->glyphCodes);
  t->widths = t->corners = t->glyphCodes = nullptr;
  t->widthCount = t->cornerCount = t->glyphCodeCount = 0;
}

QSInt32 FSMMMRead(QSFile file, QSInt32 axes, QSInt32 masters, QSInt32 glyphCount, const FSGlyphNameTable *names,
                  FSMetricsTables *out) {
  // The glyph limit keeps the products in Read small: 65535 glyphs with 2 axes make 524280 corner
  // values.
  if (!file || !names || !out || glyphCount < 1 || glyphCount > 0xFFFF) return -1;
  // Must come before Read, since the failure path frees whatever pointers are in the output.
  // Blocks it held before are forgotten, not freed.
  std::memset(out, 0, sizeof *out);
  const bool ok = FSTrap<bool>([&] { return Read(file, axes, masters, glyphCount, names, out); }, false);
  if (ok) return 0;
  FSMMMFreeTables(out);
  return -1;
}

extern "C" QSInt32 QSCALL FSMMMReadMetrics(void *tables, const FSFontDirRecord *dir, QSPathName dirPath,
                                           const char *fontName, QSInt32 axes, QSInt32 masters, QSInt32 glyphCount,
                                           QSInt32, const void *glyphNames) {
  auto *out = static_cast<FSMetricsTables *>(tables);
  if (!out || !dir || !dir->fileSys || !fontName || std::strlen(fontName) > 63) return -1;
  // A name with path characters is refused before it is joined to anything.
  QSPathName path =
      FSTrap<QSPathName>([&] { return FSComposeFontFilePath(dir->procs, dirPath, fontName, ".MMM"); }, nullptr);
  if (!path) return -1;
  QSFile file = FSTrap<QSFile>([&] { return FSOpenForReading(dir->fileSys, path); }, nullptr);
  QSInt32 r = -1;
  if (file) {
    r = FSMMMRead(file, axes, masters, glyphCount, static_cast<const FSGlyphNameTable *>(glyphNames), out);
    // Trapped by itself, so trouble on closing changes neither the result nor the release of the
    // path, which is also due when the file did not open.
    FSTrapAll([&] { QSFileClose(file); });
  }
  FSTrapAll([&] { QSFileSysReleasePath(dir->fileSys, path); });
  return r;
}
