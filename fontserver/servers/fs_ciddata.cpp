// Glyph data of CID-keyed fonts read from their files on demand.
#include "fs_ciddata_priv.h"

#include <cstdint>
#include <cstring>

#include "parser/fs_load_priv.h"
#include "fs_fontdir_priv.h"

namespace {

// Brings glyph data of CID-keyed fonts from the font file into memory, one checked block at a
// time. FSCIDReadSubrs runs first: it gives the font its CIDMap and the rebased, decrypted
// subroutines of its dictionaries. FSCIDReadGlyph and FSCIDOfCode then look CIDs up in that stored
// map, and only the former goes back to the file. Offsets in the maps count from the font's start
// of data, so the start is added before a read.
constexpr int64_t kMaxBlock = 64 * 1024 * 1024;

// The file's length, or -1.
int64_t FileLength(QSFile file) {
  // An error raised while asking becomes -1, which the caller refuses because it lies before the
  // start of data.
  return FSTrap<QSInt32>([&] { return QSFileGetEOF(file); }, -1);
}

// A new block of n bytes read at pos: null when it cannot be had or read.
unsigned char *ReadBlock(QSFile file, int64_t pos, int64_t n) {
  // The last test keeps pos + n within a signed 32-bit file position, so the casts below lose
  // nothing.
  if (pos < 0 || n < 0 || n > kMaxBlock || pos > 0x7FFFFFFF - n) return nullptr;
  // An empty block still gets one byte, so null means failure and never just "nothing to read".
  auto *b = static_cast<unsigned char *>(FSAlloc((QSUns32)(n ? n : 1)));
  if (!b) return nullptr;
  if (n && FSFileReadAt(file, (QSInt32)pos, b, (QSInt32)n) != 0) {
    FSFree(b);
    return nullptr;
  }
  return b;
}

// Offsets of count + 1 entries of width bytes (the offset in the last
// offBytes of each) must not decrease and must end inside limit.
bool OffsetsSound(const unsigned char *map, QSInt32 count, QSInt32 width, QSInt32 offBytes, int64_t limit) {
  // Starting at -1 lets the first offset be 0. Equal neighbours pass, since they describe an empty
  // entry.
  int64_t previous = -1;
  for (QSInt32 i = 0; i <= count; ++i) {
    const int64_t o = FSGetBigEndian(map + (int64_t)i * width + (width - offBytes), offBytes);
    if (o < previous || o > limit) return false;
    previous = o;
  }
  return true;
}

}  // namespace

QSInt32 FSCharStringDecryptSkip(unsigned char *bytes, QSInt32 length, QSInt32 n) {
  if (!bytes || length <= 0) return 0;
  FSCharStringDecrypt(bytes, length, bytes);
  if (n <= 0) return length;
  if (n >= length) return 0;
  // The two ranges overlap whenever more than n bytes remain, hence memmove and not memcpy.
  std::memmove(bytes, bytes + n, (size_t)(length - n));
  return length - n;
}

QSInt32 FSCIDReadSubrs(QSFile file, FSCIDFontData *font) {
  if (!file || !font) return 0;
  const int64_t start = FSCIDFontDataStartData(font), eof = FileLength(file);
  const QSInt32 fdBytes = FSCIDFontDataFDBytes(font), gdBytes = FSCIDFontDataGDBytes(font);
  const QSInt32 cidCount = FSCIDFontDataCIDCount(font);
  if (start < 0 || eof < start || fdBytes < 0 || fdBytes > 4 || gdBytes < 1 || gdBytes > 4 || cidCount < 0) return 0;
  const int64_t dataLength = eof - start;
  const QSInt32 width = fdBytes + gdBytes;
  // One entry beyond the last CID is read, because a program's length is the next entry's offset
  // minus its own.
  const int64_t mapSize = ((int64_t)cidCount + 1) * width;
  const int64_t mapAt = start + FSCIDFontDataCIDMapOffset(font);
  if (mapAt + mapSize > eof) return 0;
  unsigned char *map = ReadBlock(file, mapAt, mapSize);
  if (!map) return 0;
  // The font owns the map once it accepts it; until then it is freed here. Failures further down
  // leave the accepted map with the font, which Load releases as a whole.
  if (!OffsetsSound(map, cidCount, width, gdBytes, dataLength) ||
      FSCIDFontDataSetCIDMap(font, map, (QSInt32)mapSize) != 0) {
    FSFree(map);
    return 0;
  }
  for (QSInt32 fd = 0; fd < FSCIDFontDataDictCount(font); ++fd) {
    const QSInt32 sd = FSCIDFontDataDictSDBytes(font, fd), count = FSCIDFontDataDictSubrCount(font, fd);
    const int64_t at = start + (int64_t)FSCIDFontDataDictSubrMapOffset(font, fd);
    // Tested before the offset width, so a dictionary without subroutines may hold any width.
    if (count <= 0) continue;
    if (sd < 1 || sd > 4) return 0;
    const int64_t size = ((int64_t)count + 1) * sd;
    if (at < start || at + size > eof) return 0;
    unsigned char *subrMap = ReadBlock(file, at, size);
    if (!subrMap) return 0;
    if (!OffsetsSound(subrMap, count, sd, sd, dataLength)) {
      FSFree(subrMap);
      return 0;
    }
    const int64_t first = FSGetBigEndian(subrMap, sd), last = FSGetBigEndian(subrMap + (int64_t)count * sd, sd);
    unsigned char *bytes = ReadBlock(file, start + first, last - first);
    // Rebased offsets must still fit their bytes.
    if (!bytes || (sd < 4 && last - first + 1 >= ((int64_t)1 << (8 * sd)))) {
      FSFree(subrMap);
      FSFree(bytes);
      return 0;
    }
    const QSInt32 lenIV = FSCIDFontDataDictLenIV(font, fd);
    // Works forwards in place: entry i + 1 must still hold its file offset when the length of
    // subroutine i is taken. Offsets 100, 120, 150 become 1, 21, 51 over 50 bytes. The end entry
    // is rebased too but has nothing to decrypt.
    for (QSInt32 i = 0; i <= count; ++i) {
      unsigned char *entry = subrMap + (int64_t)i * sd;
      const int64_t o = FSGetBigEndian(entry, sd);
      if (i < count && lenIV != -1) {
        const int64_t next = FSGetBigEndian(entry + sd, sd);
        FSCharStringDecryptSkip(bytes + (o - first), (QSInt32)(next - o), lenIV);
      }
      FSPutBigEndian(entry, (QSUns32)(o - first + 1), sd);
    }
    if (FSCIDFontDataSetDictSubrs(font, fd, subrMap, (QSInt32)size, bytes, (QSInt32)(last - first)) != 0) {
      FSFree(subrMap);
      FSFree(bytes);
      return 0;
    }
  }
  return 1;
}

const unsigned char *FSCIDReadGlyph(QSFile file, FSCIDFontData *font, QSInt32 cid, FSBuffer *buffer, QSInt32 *fdIndex,
                                    QSInt32 *length) {
  if (!file || !font || !buffer || !length || cid < 0 || cid >= FSCIDFontDataCIDCount(font)) return nullptr;
  QSInt32 mapSize = 0;
  const unsigned char *map = FSCIDFontDataCIDMap(font, &mapSize);
  const QSInt32 fdBytes = FSCIDFontDataFDBytes(font), gdBytes = FSCIDFontDataGDBytes(font);
  const int64_t width = fdBytes + gdBytes;
  // Two entries are needed, the CID's own and the one after it, whose offset ends the program.
  // With one dictionary byte and two offset bytes, CID 5 has its entry at byte 15 and its end
  // offset at byte 19.
  if (!map || ((int64_t)cid + 2) * width > mapSize) return nullptr;
  const unsigned char *entry = map + cid * width;
  const QSInt32 fd = (QSInt32)FSGetBigEndian(entry, fdBytes);
  const int64_t from = FSGetBigEndian(entry + fdBytes, gdBytes), to = FSGetBigEndian(entry + width + fdBytes, gdBytes);
  if (to < from || to - from > 0xFFFF) return nullptr;
  const QSInt32 n = (QSInt32)(to - from);
  // Asks only for the shortfall; the buffer is kept between glyphs and so settles at the largest
  // size met.
  if (buffer->size < n && !FSGrowBuffer(buffer, n - buffer->size, 0, nullptr)) {
    return nullptr;
  }
  if (n && FSFileReadAt(file, (QSInt32)(FSCIDFontDataStartData(font) + from), buffer->data, n) != 0) return nullptr;
  const unsigned char *out = nullptr;
  if (FSFetchCIDCharString(font, fd, cid, static_cast<const unsigned char *>(buffer->data), n, &out, length) != 0)
    return nullptr;
  // Set only on success, so a caller can preset a value that no dictionary has, as GlyphId does
  // with -1.
  if (fdIndex) *fdIndex = fd;
  return out;
}

QSInt32 FSCIDOfCode(const unsigned char *code, QSInt32 length, const FSCIDFontData *font, QSInt32 *fdIndex,
                    QSInt32 *used) {
  if (fdIndex) *fdIndex = 0;
  if (used) *used = 0;
  if (!code || length < 2 || !font) return 0;
  if (used) *used = 2;
  QSInt32 cid = code[0] << 8 | code[1];
  if (cid >= FSCIDFontDataCIDCount(font)) cid = 0;
  QSInt32 mapSize = 0;
  const unsigned char *map = FSCIDFontDataCIDMap(font, &mapSize);
  const QSInt32 width = FSCIDFontDataFDBytes(font) + FSCIDFontDataGDBytes(font);
  // One entry is enough here because no length is taken. A code beyond the CID count has already
  // become CID 0, so it gets the dictionary of CID 0.
  if (fdIndex && map && (int64_t)(cid + 1) * width <= mapSize)
    *fdIndex = (QSInt32)FSGetBigEndian(map + (int64_t)cid * width, FSCIDFontDataFDBytes(font));
  return cid;
}
