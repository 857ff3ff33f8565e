// Helpers of the fax tests: test bitmaps, in-memory sources and sinks for
// the codec core, PBM and minimal TIFF files, and outside tools.
#ifndef QS_FAX_TEST_UTIL_H
#define QS_FAX_TEST_UTIL_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fax_codec_priv.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace faxtest {

// A bilevel image, packed rows, most significant bit first, 1 = black.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;
  int BytesPerRow() const { return (width + 7) / 8; }
  uint8_t *Row(int y) { return bits.data() + static_cast<size_t>(y) * BytesPerRow(); }
  const uint8_t *Row(int y) const { return bits.data() + static_cast<size_t>(y) * BytesPerRow(); }
  bool Black(int x, int y) const { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  void Set(int x, int y, bool black) {
    uint8_t &b = Row(y)[x >> 3];
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    b = static_cast<uint8_t>(black ? (b | m) : (b & ~m));
  }
  bool operator==(const Bitmap &o) const = default;
};

// Small deterministic generator (the same on every platform).
struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed * 2654435761u + 1) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// Rows of many kinds: white, black, noise, long runs, the row above shifted
// a little (vertical modes) or copied, runs that start black.
inline Bitmap MakeBitmap(int width, int height, uint32_t seed) {
  Bitmap bm;
  bm.width = width;
  bm.height = height;
  bm.bits.assign(static_cast<size_t>(bm.BytesPerRow()) * height, 0);
  Rng r(seed);
  for (int y = 0; y < height; ++y) {
    const int kind = y == 0 ? 3 : r.Below(8);
    switch (kind) {
      case 0: break;
      case 1:
        for (int x = 0; x < width; ++x) bm.Set(x, y, true);
        break;
      case 2:
        for (int x = 0; x < width; ++x) bm.Set(x, y, r.Below(2));
        break;
      case 3:
      case 7: {
        bool black = r.Below(2);
        for (int x = 0; x < width;) {
          const int limit = kind == 3 ? width : 200;
          int run = 1 + r.Below(std::max(1, r.Below(2) ? 12 : limit));
          for (int i = 0; i < run && x < width; ++i, ++x) bm.Set(x, y, black);
          black = !black;
        }
        break;
      }
      case 4:
      case 5: {
        const int shift = kind == 5 ? 0 : r.Below(7) - 3;
        for (int x = 0; x < width; ++x) {
          const int sx = x - shift;
          bm.Set(x, y, sx >= 0 && sx < width && bm.Black(sx, y - 1));
        }
        if (kind == 4 && width > 4)
          for (int i = 0; i < 3; ++i) {
            const int x = r.Below(width);
            bm.Set(x, y, !bm.Black(x, y));
          }
        break;
      }
      case 6:
        for (int x = 0; x < width; ++x) bm.Set(x, y, (x / 3) % 2 == 0);
        break;
    }
  }
  return bm;
}

// The packed rows as the codec takes them: black is 0 bits unless blackIs1.
inline std::vector<uint8_t> CodecRows(const Bitmap &bm, bool blackIs1) {
  std::vector<uint8_t> out = bm.bits;
  if (!blackIs1) {
    for (uint8_t &b : out) b = static_cast<uint8_t>(~b);
    if (bm.width & 7)
      for (int y = 0; y < bm.height; ++y)
        out[static_cast<size_t>(y + 1) * bm.BytesPerRow() - 1] &= static_cast<uint8_t>(0xFF << (8 - (bm.width & 7)));
  }
  return out;
}

inline CCITTParams Params(int k, int columns, int rows = 0) {
  CCITTParams p;
  CCITTParamsSetDefaults(&p);
  p.K = k;
  p.Columns = columns;
  p.Rows = rows;
  return p;
}

/* ---- Codec core over memory ---- */

// Hands out the data in windows of `chunk` bytes.
struct MemSource {
  CCITTByteSource src{};
  const uint8_t *data;
  size_t size;
  size_t chunk;
  size_t failAt;  // refill fails (an error) once this many bytes went out
  MemSource(const std::vector<uint8_t> &d, size_t chunkSize, size_t failAfter = SIZE_MAX)
      : data(d.data()), size(d.size()), chunk(chunkSize ? chunkSize : 1), failAt(failAfter) {
    src.next = src.limit = src.start = data;
    src.refill = Refill;
    src.unget = Unget;
    src.client = this;
  }
  size_t Position() const { return static_cast<size_t>(src.next - data); }
  static int Refill(CCITTByteSource *s) {
    auto *m = static_cast<MemSource *>(s->client);
    const size_t off = static_cast<size_t>(s->next - m->data);
    if (off >= m->failAt) {
      s->failed = true;
      return -1;
    }
    if (off >= m->size) return -1;
    s->start = s->next = m->data + off + 1;
    s->limit = m->data + std::min({off + m->chunk, m->size, m->failAt});
    return m->data[off];
  }
  static bool Unget(CCITTByteSource *s, uint8_t) {
    auto *m = static_cast<MemSource *>(s->client);
    if (s->next <= m->data) return false;
    s->start = --s->next;
    return true;
  }
};

struct Decoded {
  std::vector<std::vector<uint8_t>> rows;
  bool damaged = false;
  size_t endPosition = 0;  // where the source stands after the end
};

inline Decoded DecodeCore(const CCITTParams &p, const std::vector<uint8_t> &data, size_t chunk = 4096,
                          size_t failAfter = SIZE_MAX, size_t maxRows = 1u << 20) {
  Decoded out;
  std::vector<uint64_t> lines((CCITTLineBytes(p.Columns) + 7) / 8, 0);
  CCITTDecoder d;
  CCITTDecoderInit(&d, &p, lines.data());
  MemSource m(data, chunk, failAfter);
  for (;;) {
    const CCITTRowResult r = CCITTDecodeRow(&d, &m.src);
    if (r == CCITTRowDone) {
      out.rows.emplace_back(d.row, d.row + d.bytesPerRow);
      if (out.rows.size() > maxRows) break;
      continue;
    }
    out.damaged = r == CCITTRowDamaged;
    break;
  }
  out.endPosition = m.Position();
  return out;
}

struct VecSink {
  CCITTByteSink sink{};
  std::vector<uint8_t> bytes;
  size_t failAt = SIZE_MAX;
  VecSink() {
    sink.put = Put;
    sink.client = this;
  }
  static int Put(CCITTByteSink *s, uint8_t b) {
    auto *v = static_cast<VecSink *>(s->client);
    if (v->bytes.size() >= v->failAt) return -1;
    v->bytes.push_back(b);
    return b;
  }
};

// Encodes whole rows; `ends` gets the bit count written after each row.
inline std::vector<uint8_t> EncodeCore(const CCITTParams &p, const std::vector<uint8_t> &rows,
                                       std::vector<QSUns32> *ends = nullptr) {
  std::vector<uint64_t> lines((CCITTLineBytes(p.Columns) + 7) / 8, 0);
  VecSink sink;
  CCITTEncoder e;
  CCITTEncoderInit(&e, &p, lines.data(), &sink.sink);
  const size_t bpr = static_cast<size_t>(CCITTBytesPerRow(p.Columns));
  if (ends) ends->assign(1, 0);
  for (size_t off = 0; off + bpr <= rows.size(); off += bpr) {
    CCITTEncodeRow(&e, rows.data() + off);
    if (ends) ends->push_back(e.written);
  }
  CCITTEncodeFinish(&e);
  return sink.bytes;
}

inline std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>> &rows) {
  std::vector<uint8_t> out;
  for (const auto &r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Bits as text, for exact comparisons of short codes.
inline std::string BitString(const std::vector<uint8_t> &bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
  return s;
}

inline std::vector<uint8_t> FromBitString(std::string bits) {
  std::string clean;
  for (char c : bits)
    if (c == '0' || c == '1') clean += c;
  while (clean.size() % 8) clean += '0';
  std::vector<uint8_t> out;
  for (size_t i = 0; i < clean.size(); i += 8) {
    uint8_t b = 0;
    for (size_t j = 0; j < 8; ++j) b = static_cast<uint8_t>((b << 1) | (clean[i + j] == '1'));
    out.push_back(b);
  }
  return out;
}

/* ---- Files and outside tools ---- */

inline std::string ToPBM(const Bitmap &bm) {
  std::string s = "P4\n" + std::to_string(bm.width) + " " + std::to_string(bm.height) + "\n";
  s.append(reinterpret_cast<const char *>(bm.bits.data()), bm.bits.size());
  return s;
}

// Reads a raw PBM (P4) with single-space headers as the netpbm tools write.
inline bool FromPBM(const std::string &s, Bitmap *bm) {
  int w = 0, h = 0, used = 0;
  if (sscanf(s.c_str(), "P4 %d %d%n", &w, &h, &used) != 2 || w <= 0 || h <= 0) return false;
  bm->width = w;
  bm->height = h;
  const size_t n = static_cast<size_t>(bm->BytesPerRow()) * h;
  const size_t start = static_cast<size_t>(used) + 1;
  if (s.size() < start + n) return false;
  bm->bits.assign(s.begin() + static_cast<long>(start), s.begin() + static_cast<long>(start + n));
  return true;
}

// Values of a classic little- or big-endian TIFF's first directory.
struct TiffInfo {
  uint32_t width = 0, height = 0, compression = 0, t4options = 0, fillOrder = 1;
  uint32_t rowsPerStrip = 0xFFFFFFFF;
  std::vector<uint32_t> stripOffsets, stripCounts;
};

inline bool ReadTiff(const std::string &f, TiffInfo *info) {
  if (f.size() < 8) return false;
  const bool le = f[0] == 'I';
  auto u16 = [&](size_t o) -> uint32_t {
    if (o + 2 > f.size()) return 0;
    const uint8_t a = static_cast<uint8_t>(f[o]), b = static_cast<uint8_t>(f[o + 1]);
    return le ? (a | b << 8) : (a << 8 | b);
  };
  auto u32 = [&](size_t o) -> uint32_t {
    const uint32_t a = u16(o), b = u16(o + 2);
    return le ? (a | b << 16) : (a << 16 | b);
  };
  const size_t ifd = u32(4);
  const uint32_t n = u16(ifd);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    const size_t size = type == 3 ? 2 : 4;
    const size_t at = count * size <= 4 ? e + 8 : u32(e + 8);
    std::vector<uint32_t> v;
    for (uint32_t j = 0; j < count && j < 100000; ++j) v.push_back(size == 2 ? u16(at + 2 * j) : u32(at + 4 * j));
    if (v.empty()) continue;
    switch (tag) {
      case 256: info->width = v[0]; break;
      case 257: info->height = v[0]; break;
      case 259: info->compression = v[0]; break;
      case 266: info->fillOrder = v[0]; break;
      case 273: info->stripOffsets = v; break;
      case 278: info->rowsPerStrip = v[0]; break;
      case 279: info->stripCounts = v; break;
      case 292: info->t4options = v[0]; break;
    }
  }
  return info->width && info->height && info->stripOffsets.size() == 1 && info->stripCounts.size() == 1 &&
         static_cast<size_t>(info->stripOffsets[0]) + info->stripCounts[0] <= f.size();
}

// A one-strip bilevel TIFF (min-is-white) around coded data.
inline std::string MakeTiff(int width, int height, int compression, uint32_t t4options,
                            const std::vector<uint8_t> &data) {
  std::string f = "II*";
  f += '\0';
  auto p16 = [&](uint32_t v) {
    f += static_cast<char>(v & 0xFF);
    f += static_cast<char>(v >> 8 & 0xFF);
  };
  auto p32 = [&](uint32_t v) {
    p16(v & 0xFFFF);
    p16(v >> 16);
  };
  const uint32_t dataAt = 8;
  const uint32_t ifdAt = static_cast<uint32_t>(dataAt + data.size() + (data.size() & 1));
  p32(ifdAt);
  f.append(data.begin(), data.end());
  if (data.size() & 1) f += '\0';
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  std::vector<Entry> es = {{256, 4, static_cast<uint32_t>(width)},
                           {257, 4, static_cast<uint32_t>(height)},
                           {258, 3, 1},
                           {259, 3, static_cast<uint32_t>(compression)},
                           {262, 3, 0},
                           {273, 4, dataAt},
                           {277, 3, 1},
                           {278, 4, static_cast<uint32_t>(height)},
                           {279, 4, static_cast<uint32_t>(data.size())}};
  if (compression == 3) es.push_back({292, 4, t4options});
  p16(static_cast<uint32_t>(es.size()));
  for (const Entry &e : es) {
    p16(e.tag);
    p16(e.type);
    p32(1);
    if (e.type == 3) {
      p16(e.value);
      p16(0);
    } else {
      p32(e.value);
    }
  }
  p32(0);
  return f;
}

#ifndef _WIN32
inline int RunTool(const std::string &cmd) { return system((cmd + " 2>/dev/null").c_str()); }
#endif

using qstest::TempFolder;

}  // namespace faxtest

#endif
