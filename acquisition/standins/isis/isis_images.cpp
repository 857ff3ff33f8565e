// Image files as the conversion stand-ins read them: BMP (1, 4, 8, 24 and
// 32 bits, uncompressed), TIFF (every page; uncompressed, PackBits, LZW
// with or without the horizontal predictor, fax T.4 one- and
// two-dimensional and T.6; one plane; 16-bit samples handed on as 8), PCX
// and DCX (run-length rows of 1 to 4 planes), GIF (every image of the file
// a page). No offset or count of a file is trusted, and no page decodes to
// more than its coding allows for the file's size (256 MB at most).
#include "isis_images.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qs_error.h"
#include "qs_fax.h"
#include "qs_filters.h"
#include "qs_stream_kinds.h"

namespace {

// With both sides at the limit, three-byte pixels need 2.7 billion bytes, more than a signed
// 32-bit number holds, so size products are formed in 64 bits.
constexpr uint32_t kMaxSide = 30000;
constexpr uint64_t kMaxBytes = 256u << 20;

// Numbers are put together byte by byte, so neither the alignment nor the byte order of the
// machine matters. The caller must have checked the range.
uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// What a TIFF page's tags say beyond IsisImageInfo: where its strips
// lie and how its samples are stored in them.
struct IsisImageFile::TiffLayout {
  // The two lists run in parallel, one entry a strip; TiffInfo refuses a page where their lengths
  // differ.
  std::vector<uint32_t> offsets, counts;
  // Never more than the page length once TiffInfo has succeeded, and the last strip may hold fewer
  // rows.
  uint32_t rowsPerStrip = 0;
  uint32_t fileBits = 0;  // bits of a sample in the file; 16 are handed on as 8
  uint32_t predictor = 1, fillOrder = 1, faxOptions = 0;
  // Works on the bits stored in the file, not those handed on. A 16-bit RGB row of 10 pixels takes
  // 60 bytes here, while the caller receives 30.
  uint64_t FileRowBytes(const IsisImageInfo &info) const {
    return (uint64_t(fileBits) * info.samplesPerPixel * info.width + 7) / 8;
  }
};

// The limit grows with the file, so a small file cannot claim a huge page: 1000 bytes allow
// 134096. The added 4096 leaves room for tiny files.
uint64_t IsisImageFile::DecodeCap() const {
  // PackBits and PCX runs expand at most 128 and 63 times.
  return std::min<uint64_t>(kMaxBytes, uint64_t(bytes_.size()) * 130 + 4096);
}

// Picks the format from the first bytes, lists the pages and checks the first one. Faults in later
// pages show only when Info or Decode is called for them.
int IsisImageFile::Open() {
  pages_.clear();
  const size_t n = bytes_.size();
  const uint8_t *b = bytes_.data();
  // The 26 bytes are the 14-byte file header and the smallest info header of 12, which BmpInfo
  // reads without a further length check.
  if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
    kind_ = Bmp;
    pages_.push_back({0, n});
    IsisImageInfo info;
    size_t data;
    bool up;
    uint32_t bits;
    return BmpInfo(&info, &data, &up, &bits);
  }
  if (n >= 8 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                 (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42))) {
    kind_ = Tiff;
    bigEndian_ = b[0] == 'M';
    return OpenTiff();
  }
  if (n >= 8 && Le32(b) == 0x3ADE68B1u) {
    kind_ = Dcx;
    return OpenDcx();
  }
  // The four bytes cover both GIF87a and GIF89a. The 13 bytes are the signature and the screen
  // descriptor, which OpenGif and GifInfo rely on.
  if (n >= 13 && std::memcmp(b, "GIF8", 4) == 0) {
    kind_ = Gif;
    return OpenGif();
  }
  // This test comes last because it rests on only two bytes, far weaker than the other signatures.
  // The 128 bytes are the fixed header.
  if (n >= 128 && b[0] == 10 && b[2] == 1) {
    kind_ = Pcx;
    pages_.push_back({0, n});
    IsisImageInfo info;
    uint32_t planes, line, bits;
    return PcxInfo(pages_[0], &info, &planes, &line, &bits);
  }
  kind_ = None;
  return IsisImageUnsupported;
}

// Reads the headers afresh on each call and decodes no rows. Pages count from 0, and after an
// error the info may be partly filled.
int IsisImageFile::Info(size_t n, IsisImageInfo *info) const {
  if (n >= pages_.size()) return IsisImageBadPage;
  *info = IsisImageInfo{};
  switch (kind_) {
    case Bmp: {
      size_t data;
      bool up;
      uint32_t bits;
      return BmpInfo(info, &data, &up, &bits);
    }
    case Tiff: {
      TiffLayout layout;
      return TiffInfo(pages_[n], info, &layout);
    }
    case Pcx:
    case Dcx: {
      uint32_t planes, line, bits;
      return PcxInfo(pages_[n], info, &planes, &line, &bits);
    }
    case Gif: {
      bool interlaced;
      size_t data;
      return GifInfo(pages_[n], info, &interlaced, &data);
    }
    default: return IsisImageUnsupported;
  }
}

// Rows are cleared first, but a decoder that fails midway may leave some behind, so use them only
// when the result is IsisImageOk.
int IsisImageFile::Decode(size_t n, std::vector<uint8_t> *rows) const {
  rows->clear();
  if (n >= pages_.size()) return IsisImageBadPage;
  switch (kind_) {
    case Bmp: return DecodeBmp(rows);
    case Tiff: return DecodeTiff(pages_[n], rows);
    case Pcx:
    case Dcx: return DecodePcx(pages_[n], rows);
    case Gif: return DecodeGif(pages_[n], rows);
    default: return IsisImageUnsupported;
  }
}

// BMP

int IsisImageFile::BmpInfo(IsisImageInfo *info, size_t *dataOffset, bool *bottomUp, uint32_t *bits) const {
  const uint8_t *b = bytes_.data();
  const size_t n = bytes_.size();
  // The size of the info header tells the two layouts apart: 12 bytes has 16-bit sides and 3-byte
  // palette entries, 40 or more has 32-bit sides and 4-byte entries.
  const uint32_t headerSize = Le32(b + 14);
  int64_t width, height;
  uint32_t compression = 0, used = 0;
  size_t paletteAt, entryBytes;
  if (headerSize == 12) {
    width = Le16(b + 18);
    height = int16_t(Le16(b + 20));
    *bits = Le16(b + 24);
    paletteAt = 26;
    // Requiring the whole header inside the file covers every field read below, the last of which
    // ends at byte 50.
    entryBytes = 3;
  } else if (headerSize >= 40 && headerSize <= 256 && n >= 14 + size_t(headerSize)) {
    width = int32_t(Le32(b + 18));
    height = int32_t(Le32(b + 22));
    *bits = Le16(b + 28);
    compression = Le32(b + 30);
    used = Le32(b + 46);
    paletteAt = 14 + headerSize;
    entryBytes = 4;
  } else {
    return IsisImageCorrupt;
  }
  if (compression != 0 && !(compression == 3 && *bits == 32)) return IsisImageCompression;
  *bottomUp = height > 0;
  // A negative height means rows stored from the top. The value is 64 bits wide, so even the
  // lowest 32-bit number can be negated.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return IsisImageCorrupt;
  info->width = uint32_t(width);
  info->length = uint32_t(height);
  *dataOffset = Le32(b + 10);
  // With the offset below the file size, the subtraction in DecodeBmp cannot wrap.
  if (*dataOffset >= n) return IsisImageCorrupt;
  switch (*bits) {
    case 1:
    case 4:
    case 8: {
      const uint32_t max = 1u << *bits;
      // A count of 0 means the full palette, and so does one too large: at 4 bits 0 or 20 reads 16
      // entries, while 10 reads 10.
      const uint32_t count = used == 0 || used > max ? max : used;
      if (paletteAt + size_t(count) * entryBytes > n) return IsisImageCorrupt;
      info->bitsPerSample = *bits;
      info->samplesPerPixel = 1;
      info->photometric = 3;
      // The palette is sized for all possible indices, so a pixel beyond the stored entries still
      // finds one, which is black.
      info->palette.resize(size_t(max) * 3);
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *e = b + paletteAt + size_t(i) * entryBytes;
        // The file stores blue, green, red; the palette handed on is red, green, blue.
        info->palette[i * 3] = e[2];
        info->palette[i * 3 + 1] = e[1];
        info->palette[i * 3 + 2] = e[0];
      }
      // A palette of pure black and white becomes a plain two-level page: photometric 1 when index
      // 0 is black, 0 when it is white. Other colour pairs stay indexed.
      if (*bits == 1) {
        const std::vector<uint8_t> &p = info->palette;
        const bool black0 = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255 && p[4] == 255 && p[5] == 255;
        const bool white0 = p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 0 && p[4] == 0 && p[5] == 0;
        if (black0 || white0) {
          info->photometric = black0 ? 1 : 0;
          info->palette.clear();
        }
      }
      break;
    }
    case 24:
    case 32:
      info->bitsPerSample = 8;
      info->samplesPerPixel = 3;
      info->photometric = 2;
      break;
    default: return IsisImageCompression;
  }
  return IsisImageOk;
}

int IsisImageFile::DecodeBmp(std::vector<uint8_t> *rows) const {
  IsisImageInfo info;
  size_t data;
  bool up;
  uint32_t bits;
  if (int code = BmpInfo(&info, &data, &up, &bits)) return code;
  // Stored rows are padded to four bytes. Five 24-bit pixels are 120 bits, so the stride is 16
  // bytes although the row handed on has 15.
  const uint64_t stride = ((uint64_t(bits) * info.width + 31) / 32) * 4;
  const uint64_t rowBytes = info.RowBytes();
  // Checked before the rows are allocated, so the sides in the header cannot ask for more than the
  // file holds.
  if (stride * info.length > bytes_.size() - data) return IsisImageBadPage;
  rows->assign(size_t(rowBytes * info.length), 0);
  for (uint32_t y = 0; y < info.length; ++y) {
    // In a file stored from the bottom, output row 0 comes from the last stored row.
    const uint8_t *src = bytes_.data() + data + stride * (up ? info.length - 1 - y : y);
    uint8_t *dst = rows->data() + rowBytes * y;
    if (bits <= 8) {
      std::memcpy(dst, src, size_t(rowBytes));
    } else {
      const uint32_t step = bits / 8;
      // Blue, green, red are turned round for each pixel. At 32 bits the step of 4 passes over the
      // fourth byte.
      for (uint32_t x = 0; x < info.width; ++x) {
        dst[x * 3] = src[x * step + 2];
        dst[x * 3 + 1] = src[x * step + 1];
        dst[x * 3 + 2] = src[x * step];
      }
    }
  }
  return IsisImageOk;
}

// TIFF

namespace {

// Reads numbers in the byte order of the file. U16 and U32 do not check their position, so Has
// must have covered it first.
struct TiffReader {
  const std::vector<uint8_t> &bytes;
  bool big;
  // Subtracting after the first test, rather than adding the two numbers, keeps a large size from
  // wrapping round and passing.
  bool Has(uint64_t at, uint64_t size) const { return at <= bytes.size() && size <= bytes.size() - at; }
  uint16_t U16(size_t at) const {
    const uint8_t *p = bytes.data() + at;
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8);
  }
  uint32_t U32(size_t at) const {
    const uint8_t *p = bytes.data() + at;
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3] : Le32(p);
  }
  // The values of entry `at` (12 bytes) as numbers; false when they lie
  // outside the file or are not whole numbers.
  bool Values(size_t at, std::vector<uint32_t> *out, uint32_t limit) const {
    // An entry is a 2-byte tag, a 2-byte type, a 4-byte count and a 4-byte field for the value or
    // its offset.
    const uint16_t type = U16(at + 2);
    const uint32_t count = U32(at + 4);
    const uint32_t size = type == 3 ? 2 : type == 4 ? 4 : type == 1 ? 1 : 0;
    // The count is held to the limit before the vector grows, and a count of 0 is refused, so
    // callers may use the first value without a test.
    if (size == 0 || count == 0 || count > limit) return false;
    uint64_t from = at + 8;
    // Values of up to four bytes lie in the entry itself. Two 16-bit numbers fit there; three need
    // 6 bytes, so the field is then their offset.
    if (uint64_t(size) * count > 4) from = U32(at + 8);
    if (!Has(from, uint64_t(size) * count)) return false;
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t p = size_t(from + uint64_t(i) * size);
      (*out)[i] = size == 4 ? U32(p) : size == 2 ? U16(p) : bytes[p];
    }
    return true;
  }
};

}  // namespace

// Follows the chain of directories and makes each one a page. TiffInfo later reads the entries
// without range checks, relying on those made here.
int IsisImageFile::OpenTiff() {
  TiffReader r{bytes_, bigEndian_};
  uint32_t next = r.U32(4);
  std::vector<uint32_t> seen;
  while (next != 0) {
    // A chain that returns to a directory already seen would never end. It is cut there, and the
    // pages found so far are kept.
    if (pages_.size() >= 10000 || std::find(seen.begin(), seen.end(), next) != seen.end()) break;
    // A broken link fails the file only when no page came before it; otherwise the list just ends.
    if (!r.Has(next, 2)) return pages_.empty() ? IsisImageCorrupt : IsisImageOk;
    seen.push_back(next);
    const uint16_t entries = r.U16(next);
    // The range covers all the entries and the 4-byte link to the next directory behind them.
    if (!r.Has(next + 2u, uint64_t(entries) * 12 + 4)) return pages_.empty() ? IsisImageCorrupt : IsisImageOk;
    // The page starts at its directory but has no end of its own, as its strips may lie anywhere
    // in the file.
    pages_.push_back({next, bytes_.size()});
    next = r.U32(next + 2u + entries * 12u);
  }
  if (pages_.empty()) return IsisImageCorrupt;
  IsisImageInfo info;
  TiffLayout layout;
  return TiffInfo(pages_[0], &info, &layout);
}

// Collects the tags it knows, then refuses each combination DecodeTiff has no path for. DecodeTiff
// calls it first and relies on the relations checked here.
int IsisImageFile::TiffInfo(const Page &page, IsisImageInfo *info, TiffLayout *layout) const {
  TiffReader r{bytes_, bigEndian_};
  const uint16_t entries = r.U16(page.offset);
  // The defaults stand for absent tags: the largest rows per strip means one strip for the page,
  // and 0xffff marks a photometric to be derived below.
  uint32_t rowsPerStrip = 0xffffffffu, planar = 1, photometric = 0xffff, t4 = 0, t6 = 0;
  std::vector<uint32_t> v, colorMap;
  *layout = TiffLayout{};
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t at = page.offset + 2 + size_t(i) * 12;
    const uint16_t tag = r.U16(at);
    // Strip lists may have 1048576 entries and colour maps 196608; the other tags are held to 16
    // values.
    const uint32_t limit = tag == 273 || tag == 279 ? 1u << 20 : tag == 320 ? 3 * 65536 : 16;
    // Unknown tags are passed over before their values are read, so one of an unsupported type
    // does not fail the page.
    if (tag != 256 && tag != 257 && tag != 258 && tag != 259 && tag != 262 && tag != 266 && tag != 273 && tag != 277 &&
        tag != 278 && tag != 279 && tag != 284 && tag != 292 && tag != 293 && tag != 317 && tag != 320)
      continue;
    if (!r.Values(at, &v, limit)) return IsisImageCorrupt;
    switch (tag) {
      case 256: info->width = v[0]; break;
      case 257: info->length = v[0]; break;
      case 258: info->bitsPerSample = v[0]; break;
      case 259: info->compression = v[0]; break;
      case 262: photometric = v[0]; break;
      case 266: layout->fillOrder = v[0]; break;
      case 273: layout->offsets = v; break;
      case 277: info->samplesPerPixel = v[0]; break;
      case 278: rowsPerStrip = v[0]; break;
      case 279: layout->counts = v; break;
      case 284: planar = v[0]; break;
      case 292: t4 = v[0]; break;
      case 293: t6 = v[0]; break;
      case 317: layout->predictor = v[0]; break;
      case 320: colorMap = v; break;
    }
  }
  if (info->width == 0 || info->length == 0 || info->width > kMaxSide || info->length > kMaxSide)
    return IsisImageCorrupt;
  if (layout->offsets.empty() || layout->offsets.size() != layout->counts.size()) return IsisImageCorrupt;
  const uint32_t compression = info->compression;
  // The codings are 1 for none, 32773 for PackBits, 5 for LZW, and 3 and 4 for fax.
  if (compression != 1 && compression != 32773 && compression != 5 && compression != 3 && compression != 4)
    return IsisImageCompression;
  // Without the tag, three samples are taken as RGB and anything else as grey with 0 as black.
  if (photometric == 0xffff) photometric = info->samplesPerPixel == 3 ? 2 : 1;
  info->photometric = photometric;
  const uint32_t bps = info->bitsPerSample, spp = info->samplesPerPixel;
  const bool grey =
      (photometric == 0 || photometric == 1) && spp == 1 && (bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16);
  // Samples must be interleaved for RGB. With a single sample the plane arrangement makes no
  // difference, so the other kinds do not test it.
  const bool rgb = photometric == 2 && spp == 3 && (bps == 8 || bps == 16) && (planar == 1);
  const bool indexed = photometric == 3 && spp == 1 && (bps == 1 || bps == 2 || bps == 4 || bps == 8);
  if (!grey && !rgb && !indexed) return IsisImageUnsupported;
  // Fax codings carry one bit a pixel; the horizontal predictor goes with
  // LZW on whole bytes or 16-bit samples only.
  if ((compression == 3 || compression == 4) && (bps != 1 || spp != 1)) return IsisImageCompression;
  if (layout->predictor != 1 && (layout->predictor != 2 || compression != 5 || (bps != 8 && bps != 16)))
    return IsisImageCompression;
  if (layout->fillOrder != 1 && layout->fillOrder != 2) return IsisImageCorrupt;
  layout->faxOptions = compression == 3 ? t4 : compression == 4 ? t6 : 0;
  if (indexed) {
    const size_t entriesN = size_t(1) << bps;
    // The map holds all reds, then all greens, then all blues, as 16-bit values whose high bytes
    // are kept. With 16 entries, the colour of index 5 comes from places 5, 21 and 37.
    if (colorMap.size() != entriesN * 3) return IsisImageCorrupt;
    info->palette.resize(entriesN * 3);
    for (size_t i = 0; i < entriesN; ++i)
      for (size_t c = 0; c < 3; ++c) info->palette[i * 3 + c] = uint8_t(colorMap[c * entriesN + i] >> 8);
  }
  const uint64_t rps = std::min<uint64_t>(rowsPerStrip, info->length);
  // The strip count must match the rows exactly: 100 rows at 30 a strip need 4. DecodeTiff relies
  // on this to keep coded strips inside its buffer.
  if (rps == 0 || (info->length + rps - 1) / rps != layout->offsets.size()) return IsisImageCorrupt;
  layout->rowsPerStrip = uint32_t(rps);
  // 16-bit samples are handed on as their high 8 bits, as a PDF of this
  // version carries no more.
  layout->fileBits = bps;
  // From here the info describes the rows handed on, and only fileBits still tells that the file
  // holds 16 bits.
  if (bps == 16) info->bitsPerSample = 8;
  return IsisImageOk;
}

namespace {

// Decodes one LZW or fax strip into exactly `want` bytes at `out`; false
// when the data ends early or is damaged.
bool DecodeStrip(const uint8_t *data, size_t size, uint32_t compression, const CCITTParams &fax, uint8_t *out,
                 uint64_t want) {
  // The stream calls take 32-bit signed counts, so larger sizes are refused before the casts.
  if (want > uint64_t(INT32_MAX) || size > size_t(INT32_MAX)) return false;
  // Stays -1 when an error cuts the decoding short, which can never equal the wanted count.
  QSInt32 got = -1;
  const QSErrorCode err = QSTry([&] {
    QSStream below = QSMemStreamOpen(data, QSInt32(size));
    QSStream filter = nullptr;
    // The open has its own QSTry so that an error in it still leads to closing the stream below,
    // which this function closes itself only when no filter was opened.
    const QSErrorCode opened = QSTry([&] {
      filter = compression == 5 ? FilterLZWDecodeOpen(below, nullptr) : CCITTFaxDecodeOpenFromParams(below, &fax);
    });
    if (opened || !filter) {
      QSStreamClose(below);
      return;
    }
    got = QSStreamRead(out, 1, QSInt32(want), filter);
    QSStreamClose(filter);
  });
  return !err && got == QSInt32(want);
}

// Swaps the halves, then the pairs, then the neighbouring bits: 0x01 becomes 0x10, 0x40 and
// finally 0x80.
uint8_t Reversed(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

// Works in three stages: the strips are decoded into one buffer in the file's sample form, the
// predictor is undone, and 16-bit samples are cut to 8. The order matters, as the differences
// carry across both bytes of a sample.
int IsisImageFile::DecodeTiff(const Page &page, std::vector<uint8_t> *rows) const {
  IsisImageInfo info;
  TiffLayout layout;
  if (int code = TiffInfo(page, &info, &layout)) return code;
  const uint64_t fileRow = layout.FileRowBytes(info);
  const uint64_t total = fileRow * info.length;
  const bool runs = info.compression == 1 || info.compression == 32773;
  // Raw and PackBits data expand by a bounded factor, so their limit follows the file size. LZW
  // and fax can shrink blank pages far more, so only the fixed limit applies.
  if (total > (runs ? DecodeCap() : kMaxBytes)) return IsisImageBadPage;
  std::vector<uint8_t> raw(size_t(total), 0);
  TiffReader r{bytes_, bigEndian_};
  std::vector<uint8_t> reversed;
  size_t filled = 0;
  for (size_t s = 0; s < layout.offsets.size() && filled < total; ++s) {
    if (!r.Has(layout.offsets[s], layout.counts[s])) return IsisImageBadPage;
    const uint8_t *src = bytes_.data() + layout.offsets[s];
    const size_t n = layout.counts[s];
    // With fill order 2 the first pixel sits in the lowest bit. The strip is copied with its bytes
    // turned round, whatever its coding, so the decoders see one order only.
    if (layout.fillOrder == 2) {
      reversed.resize(n);
      for (size_t i = 0; i < n; ++i) reversed[i] = Reversed(src[i]);
      src = reversed.data();
    }
    if (!runs) {
      // Each strip codes its own rows from a fresh start.
      const uint64_t first = uint64_t(s) * layout.rowsPerStrip;
      // The last strip may be shorter: with 100 rows at 30 a strip, strip 3 starts at row 90 and
      // has 10.
      const uint32_t count = uint32_t(std::min<uint64_t>(layout.rowsPerStrip, info.length - first));
      CCITTParams fax;
      CCITTParamsSetDefaults(&fax);
      // A negative K selects T.6, 0 one-dimensional T.4 and a positive K the mixed form, which bit
      // 0 of the T.4 options announces.
      fax.K = info.compression == 4 ? -1 : (layout.faxOptions & 1) ? 1 : 0;
      fax.Columns = QSInt32(info.width);
      fax.Rows = QSInt32(count);
      fax.EndOfLine = info.compression == 3;
      fax.EncodedByteAlign = info.compression == 3 && (layout.faxOptions & 4) != 0;
      // The strip ends after its known number of rows, so no end-of-block code is expected.
      fax.EndOfBlock = false;
      // The codes name black and white runs; a black run is 1 bits in the
      // file's samples, whichever photometric reads them.
      fax.BlackIs1 = true;
      fax.Uncompressed = (layout.faxOptions & 2) != 0;
      // Each strip must give its full number of bytes, which keeps the next one starting on its
      // proper row.
      if (!DecodeStrip(src, n, info.compression, fax, raw.data() + filled, fileRow * count)) return IsisImageBadPage;
      filled += size_t(fileRow * count);
      continue;
    }
    if (info.compression == 1) {
      // Bytes beyond the page are dropped. Too few are not noticed here but by the comparison with
      // total after the loop.
      const size_t take = std::min<size_t>(n, size_t(total) - filled);
      std::memcpy(raw.data() + filled, src, take);
      filled += take;
      continue;
    }
    for (size_t i = 0; i < n && filled < total;) {
      // The control byte is signed: 0 to 127 copies the next c + 1 bytes, -1 to -127 repeats the
      // next byte 1 - c times, and -128 does nothing. Thus 0xFE, or -2, gives three copies.
      const int8_t c = int8_t(src[i++]);
      if (c >= 0) {
        size_t take = size_t(c) + 1;
        // The literal bytes must lie inside the strip. This is tested before the count is trimmed
        // to the room left in the page.
        if (take > n - i) return IsisImageBadPage;
        take = std::min(take, size_t(total) - filled);
        std::memcpy(raw.data() + filled, src + i, take);
        // Moves over all the literal bytes, even when only some of them were kept.
        i += size_t(c) + 1;
        filled += take;
      } else if (c != -128) {
        if (i >= n) return IsisImageBadPage;
        const size_t take = std::min<size_t>(size_t(1 - c), size_t(total) - filled);
        std::memset(raw.data() + filled, src[i++], take);
        filled += take;
      }
    }
  }
  if (filled != total) return IsisImageBadPage;
  const uint32_t spp = info.samplesPerPixel;
  if (layout.predictor == 2) {
    // Each sample was stored as its difference from the one before it in
    // the row.
    for (uint32_t y = 0; y < info.length; ++y) {
      uint8_t *row = raw.data() + fileRow * y;
      if (layout.fileBits == 8) {
        // Sums wrap at 8 bits, so 250 and a difference of 10 give 4. The loop must run from left
        // to right, since each sample builds on the restored one a pixel before it.
        for (uint64_t i = spp; i < uint64_t(info.width) * spp; ++i) row[i] = uint8_t(row[i] + row[i - spp]);
        continue;
      }
      const size_t hi = bigEndian_ ? 0 : 1, lo = 1 - hi;
      for (uint64_t i = spp; i < uint64_t(info.width) * spp; ++i) {
        uint8_t *p = row + i * 2, *q = row + (i - spp) * 2;
        // The bytes are joined before adding so that the carry passes: 0x00FF and a difference of
        // 1 give 0x0100. The result goes back in the file's byte order for the step below.
        const uint16_t sum = uint16_t((p[hi] << 8 | p[lo]) + (q[hi] << 8 | q[lo]));
        p[hi] = uint8_t(sum >> 8);
        p[lo] = uint8_t(sum);
      }
    }
  }
  if (layout.fileBits != 16) {
    *rows = std::move(raw);
    return IsisImageOk;
  }
  // Each 16-bit sample becomes its high byte.
  const size_t hi = bigEndian_ ? 0 : 1;
  // Rows of 16-bit samples have no padding, so half the bytes is exactly the size of the 8-bit
  // page.
  rows->resize(raw.size() / 2);
  for (size_t i = 0; i < rows->size(); ++i) (*rows)[i] = raw[i * 2 + hi];
  return IsisImageOk;
}

// PCX and DCX

int IsisImageFile::OpenDcx() {
  // The offset table follows the 4-byte signature and ends at a zero entry, or after 1023 offsets.
  for (size_t i = 0; i < 1023; ++i) {
    const size_t at = 4 + i * 4;
    if (at + 4 > bytes_.size()) return IsisImageCorrupt;
    const uint32_t offset = Le32(bytes_.data() + at);
    if (offset == 0) break;
    if (offset > bytes_.size() - 128) return IsisImageCorrupt;
    pages_.push_back({offset, bytes_.size()});
  }
  // Each page runs to the start of the next one that follows it.
  for (Page &p : pages_)
    for (const Page &q : pages_)
      if (q.offset > p.offset && q.offset < p.end) p.end = q.offset;
  if (pages_.empty()) return IsisImageCorrupt;
  IsisImageInfo info;
  uint32_t planes, line, bits;
  return PcxInfo(pages_[0], &info, &planes, &line, &bits);
}

int IsisImageFile::PcxInfo(const Page &page, IsisImageInfo *info, uint32_t *planes, uint32_t *lineBytes,
                           uint32_t *bits) const {
  // Each page must hold a full header. This matters for DCX pages too, whose ends are drawn in to
  // the start of the next page.
  if (page.end < page.offset + 128) return IsisImageCorrupt;
  const uint8_t *h = bytes_.data() + page.offset;
  if (h[0] != 10) return IsisImageUnsupported;
  if (h[2] != 1) return IsisImageCompression;
  *bits = h[3];
  *planes = h[65];
  *lineBytes = Le16(h + 66);
  // The header gives the first and last pixel, both included, so 0 to 639 is a width of 640.
  const int32_t w = int32_t(Le16(h + 8)) - Le16(h + 4) + 1, l = int32_t(Le16(h + 10)) - Le16(h + 6) + 1;
  if (w <= 0 || l <= 0 || uint32_t(w) > kMaxSide || uint32_t(l) > kMaxSide) return IsisImageCorrupt;
  info->width = uint32_t(w);
  info->length = uint32_t(l);
  // One plane's line must cover the width: 10 pixels at 1 bit need 2 bytes. DecodePcx relies on
  // this when it indexes by pixel.
  if (uint64_t(*lineBytes) * 8 < uint64_t(*bits) * info->width) return IsisImageCorrupt;
  if (*bits == 8 && *planes == 3) {
    info->bitsPerSample = 8;
    info->samplesPerPixel = 3;
    info->photometric = 2;
  } else if (*bits == 8 && *planes == 1) {
    // The 256-colour palette follows the data behind a 12.
    if (page.end < page.offset + 128 + 769 || bytes_[page.end - 769] != 12) return IsisImageCorrupt;
    info->bitsPerSample = 8;
    info->photometric = 3;
    // The palette is the last 768 bytes of the page, which in a DCX file means those just before
    // the next page.
    info->palette.assign(bytes_.begin() + long(page.end - 768), bytes_.begin() + long(page.end));
  } else if (*bits == 1 && (*planes == 1 || *planes == 4)) {
    // Four planes of one bit are handed on as one 4-bit index, so the plane count becomes the
    // sample size. Their 16 colours stand in the header from byte 16.
    info->bitsPerSample = *planes;
    info->photometric = 3;
    const size_t entries = size_t(1) << *planes;
    info->palette.assign(h + 16, h + 16 + entries * 3);
    if (*planes == 1) {
      // Two-colour files mean black and white whatever their header says.
      info->photometric = 1;
      info->palette.clear();
    }
  } else {
    return IsisImageUnsupported;
  }
  return IsisImageOk;
}

int IsisImageFile::DecodePcx(const Page &page, std::vector<uint8_t> *rows) const {
  IsisImageInfo info;
  uint32_t planes, lineBytes, bits;
  if (int code = PcxInfo(page, &info, &planes, &lineBytes, &bits)) return code;
  // The runs code all planes of a row one after another, so a row is unpacked whole before its
  // planes are combined.
  const uint64_t scan = uint64_t(planes) * lineBytes;
  if (scan * info.length > DecodeCap()) return IsisImageBadPage;
  const uint64_t rowBytes = info.RowBytes();
  rows->assign(size_t(rowBytes * info.length), 0);
  std::vector<uint8_t> line(static_cast<size_t>(scan));
  size_t at = page.offset + 128;
  for (uint32_t y = 0; y < info.length; ++y) {
    for (size_t filled = 0; filled < scan;) {
      if (at >= page.end) return IsisImageBadPage;
      uint8_t c = bytes_[at++];
      size_t run = 1;
      // A byte with both top bits set holds a count in its low six bits, and the value follows: C5
      // 20 gives five bytes of 20. A count of 0 adds nothing but still uses up input, so the loop
      // ends.
      if ((c & 0xc0) == 0xc0) {
        run = c & 0x3f;
        if (at >= page.end) return IsisImageBadPage;
        c = bytes_[at++];
      }
      // A run may cross into the next line: what spills over is dropped.
      run = std::min<size_t>(run, size_t(scan) - filled);
      std::memset(line.data() + filled, c, run);
      filled += run;
    }
    uint8_t *dst = rows->data() + rowBytes * y;
    if (planes == 1) {
      // A single plane already has the output layout; only the padding at the end of the line is
      // left behind.
      std::memcpy(dst, line.data(), size_t(rowBytes));
    } else if (bits == 8) {
      for (uint32_t x = 0; x < info.width; ++x)
        for (uint32_t p = 0; p < 3; ++p) dst[x * 3 + p] = line[p * lineBytes + x];
    } else {
      // Four bit planes become 4-bit palette indices.
      for (uint32_t x = 0; x < info.width; ++x) {
        uint32_t v = 0;
        // Pixel 3 is bit 4 of the first byte in each plane, and plane p supplies bit p of the
        // index.
        for (uint32_t p = 0; p < 4; ++p) v |= ((line[p * lineBytes + x / 8] >> (7 - x % 8)) & 1u) << p;
        // Even pixels take the high half of the byte and odd ones the low half. Joining them with
        // "or" relies on the rows having been filled with zeros.
        dst[x / 2] |= uint8_t(x % 2 ? v : v << 4);
      }
    }
  }
  return IsisImageOk;
}

// GIF

namespace {

// The bytes after a run of sub-blocks that starts at `at`; 0 when the run
// does not end inside the file.
size_t SkipBlocks(const std::vector<uint8_t> &b, size_t at) {
  while (at < b.size()) {
    const size_t n = b[at];
    // A block of length 0 closes the run. The position after it is at least 1, so 0 is free to
    // mean failure.
    if (n == 0) return at + 1;
    at += n + 1;
  }
  return 0;
}

}  // namespace

// Walks the blocks from start to end without decoding and records where each image lies. The range
// checks made here are what GifInfo and DecodeGif build on.
int IsisImageFile::OpenGif() {
  const std::vector<uint8_t> &b = bytes_;
  size_t at = 13;
  // The low three bits give the table size: 7 means 3 << 8 = 768 bytes, or 256 colours.
  if (b[10] & 0x80) at += size_t(3) << ((b[10] & 7) + 1);
  // A file that ends without its closing 0x3B is accepted if the last block was complete.
  while (at < b.size() && pages_.size() < 10000) {
    if (b[at] == 0x3B) break;
    // An extension is its mark, a label byte and a run of sub-blocks. It is passed over whole, so
    // its contents have no effect on the pages.
    if (b[at] == 0x21) {
      if (at + 2 > b.size()) return IsisImageCorrupt;
      at = SkipBlocks(b, at + 2);
      if (!at) return IsisImageCorrupt;
    } else if (b[at] == 0x2C) {
      if (at + 10 > b.size()) return IsisImageCorrupt;
      const size_t descriptor = at;
      at += 10;
      if (b[descriptor + 9] & 0x80) at += size_t(3) << ((b[descriptor + 9] & 7) + 1);
      // After the tables come the byte with the minimum code size and at least the first length
      // byte.
      if (at + 1 >= b.size()) return IsisImageCorrupt;
      at = SkipBlocks(b, at + 1);
      if (!at) return IsisImageCorrupt;
      // The page runs from the image descriptor to just past the closing empty block.
      pages_.push_back({descriptor, at});
    } else {
      return IsisImageCorrupt;
    }
  }
  if (pages_.empty()) return IsisImageCorrupt;
  IsisImageInfo info;
  bool interlaced;
  size_t data;
  return GifInfo(pages_[0], &info, &interlaced, &data);
}

int IsisImageFile::GifInfo(const Page &page, IsisImageInfo *info, bool *interlaced, size_t *data) const {
  const uint8_t *d = bytes_.data() + page.offset;
  // The size is that of the image itself; the screen size and the place of the image on it are not
  // used.
  info->width = Le16(d + 5);
  info->length = Le16(d + 7);
  if (info->width == 0 || info->length == 0) return IsisImageCorrupt;
  *interlaced = (d[9] & 0x40) != 0;
  size_t table = 0, entries = 0;
  // An image's own colour table takes precedence over the one shared by the file. An image with
  // neither is refused.
  if (d[9] & 0x80) {
    table = page.offset + 10;
    entries = size_t(1) << ((d[9] & 7) + 1);
  } else if (bytes_[10] & 0x80) {
    table = 13;
    entries = size_t(1) << ((bytes_[10] & 7) + 1);
  } else {
    return IsisImageCorrupt;
  }
  // A shared table always starts at byte 13, and a table of an image never can, as its descriptor
  // comes first. The next line uses this to find the data, behind the descriptor or behind the own
  // table.
  if (table + entries * 3 > bytes_.size()) return IsisImageCorrupt;
  *data = table == 13 ? page.offset + 10 : table + entries * 3;
  info->bitsPerSample = 8;
  info->samplesPerPixel = 1;
  info->photometric = 3;
  info->compression = 1;
  // The page is always 8 bits with 256 entries, so an index beyond a smaller table reads as black.
  info->palette.assign(768, 0);
  std::memcpy(info->palette.data(), bytes_.data() + table, entries * 3);
  return IsisImageOk;
}

int IsisImageFile::DecodeGif(const Page &page, std::vector<uint8_t> *rows) const {
  IsisImageInfo info;
  bool interlaced;
  size_t at;
  if (int code = GifInfo(page, &info, &interlaced, &at)) return code;
  const size_t pixels = size_t(info.width) * info.length;
  // Tested before anything is allocated for the pixels: a file of 100 bytes may hold at most 17096
  // of them.
  if (pixels > DecodeCap()) return IsisImageBadPage;
  const unsigned minimum = bytes_[at++];
  if (minimum < 2 || minimum > 8) return IsisImageBadPage;
  // The sub-blocks joined.
  std::vector<uint8_t> code;
  // The codes run on across sub-block borders, so the blocks are joined before any code is read.
  while (at < page.end && bytes_[at] != 0) {
    const size_t n = bytes_[at];
    if (at + 1 + n > page.end) return IsisImageBadPage;
    code.insert(code.end(), bytes_.begin() + long(at + 1), bytes_.begin() + long(at + 1 + n));
    at += n + 1;
  }
  // LZW: prefix and suffix of each code; strings are written backwards.
  const unsigned clear = 1u << minimum, end = clear + 1;
  std::vector<uint16_t> prefix(4096);
  // The stack has one place more than the table, as the leading byte is pushed after a walk of up
  // to 4096 steps.
  std::vector<uint8_t> suffix(4096), stack(4097);
  for (unsigned i = 0; i < clear; ++i) suffix[i] = uint8_t(i);
  std::vector<uint8_t> out;
  out.reserve(pixels);
  // Codes have at most 12 bits, so 4096 can stand for "no code before this one". New strings are
  // numbered from just after the end code.
  unsigned size = minimum + 1, next = end + 1, old = 4096;
  uint8_t first = 0;
  uint32_t bits = 0, held = 0;
  for (size_t i = 0; out.size() < pixels;) {
    // Codes are packed from the low bit up. At most 11 bits are held before a byte is added, so 32
    // bits are ample.
    while (held < size && i < code.size()) {
      bits |= uint32_t(code[i++]) << held;
      held += 8;
    }
    // Data that runs out is no error; the pixels still missing are filled in after the loop.
    if (held < size) break;
    const unsigned c = bits & ((1u << size) - 1);
    bits >>= size;
    held -= size;
    if (c == clear) {
      // The table itself need not be wiped, since codes above the next free one are refused until
      // they are defined again.
      size = minimum + 1;
      next = end + 1;
      old = 4096;
      continue;
    }
    if (c == end) break;
    if (old == 4096) {
      // The first code after a clear has nothing to build on, so it must be a plain pixel value,
      // and it adds no table entry.
      if (c >= clear) return IsisImageBadPage;
      out.push_back(uint8_t(c));
      old = c;
      first = uint8_t(c);
      continue;
    }
    // A code may be at most the next one to be defined. That one stands for the previous string
    // followed by its own first byte: with minimum 2, the codes 1 and 6 give 1, then 1 1.
    if (c > next || (c == next && next >= 4096)) return IsisImageBadPage;
    size_t top = 0;
    unsigned walk = c;
    if (c == next) {
      stack[top++] = first;
      walk = old;
    }
    // Each prefix leads to an earlier code, so the walk collects the string from its last byte to
    // its first and ends at a plain value.
    while (walk >= clear) {
      if (top >= 4096) return IsisImageBadPage;
      stack[top++] = suffix[walk];
      walk = prefix[walk];
    }
    stack[top++] = uint8_t(walk);
    // The walk ends on the leading byte, which completes the table entry made below and may be
    // needed by the next code.
    first = uint8_t(walk);
    while (top && out.size() < pixels) out.push_back(stack[--top]);
    // A full table stays as it is, and its 4096 codes remain usable until a clear.
    if (next < 4096) {
      prefix[next] = uint16_t(old);
      suffix[next] = first;
      ++next;
      // Codes grow by a bit when the next number no longer fits: with minimum 2 they start at 3
      // bits and turn to 4 when next reaches 8. They stop growing at 12.
      if (next == (1u << size) && size < 12) ++size;
    }
    old = c;
  }
  // A short image keeps its missing pixels at 0, as readers do.
  out.resize(pixels, 0);
  if (!interlaced) {
    *rows = std::move(out);
    return IsisImageOk;
  }
  rows->assign(pixels, 0);
  size_t source = 0;
  // Interlaced rows are stored in four passes. For 10 rows the order in the file is 0, 8, 4, 2, 6,
  // 1, 3, 5, 7, 9, and source moves on by one row each time.
  const uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (uint32_t y = starts[pass]; y < info.length; y += steps[pass], source += info.width)
      std::memcpy(rows->data() + size_t(y) * info.width, out.data() + source, info.width);
  return IsisImageOk;
}
