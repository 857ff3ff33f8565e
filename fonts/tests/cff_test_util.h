// Helpers of the converter tests: run a conversion into segments, join
// them as PFB, read and write files.
#ifndef CFF_TEST_UTIL_H
#define CFF_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cff_conv.h"

namespace cfftest {

struct Segment {
  uint32_t encrypted;
  std::string bytes;
};

struct Conversion {
  int create = -1;
  int result = -1;
  std::vector<std::pair<int, uint32_t>> warnings;  // code, glyph
  std::vector<Segment> pieces;                     // as the sink received them
  std::vector<Segment> segments;                   // neighbouring pieces of one kind joined

  std::string Text() const {
    std::string all;
    for (const Segment& s : segments) all += s.bytes;
    return all;
  }
  // As a PFB file. `header` goes in front of the program: FreeType knows
  // a Type 1 program only by its "%!FontType1" comment, which the
  // converter does not write.
  std::string Pfb(const std::string& header = "%!FontType1-1.0: converted\r\n") const {
    std::string out;
    bool first = true;
    for (Segment s : segments) {
      if (first && !s.encrypted) s.bytes = header + s.bytes;
      first = false;
      out += '\x80';
      out += s.encrypted ? '\x02' : '\x01';
      uint32_t n = static_cast<uint32_t>(s.bytes.size());
      for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 255);
      out += s.bytes;
    }
    out += "\x80\x03";
    return out;
  }
};

inline void CollectSink(const uint8_t* bytes, uint16_t length, uint32_t encrypted, void* data) {
  auto* conv = static_cast<Conversion*>(data);
  std::string piece(reinterpret_cast<const char*>(bytes), length);
  conv->pieces.push_back({encrypted, piece});
  if (!conv->segments.empty() && conv->segments.back().encrypted == encrypted)
    conv->segments.back().bytes += piece;
  else
    conv->segments.push_back({encrypted, piece});
}

inline void CollectWarning(int code, uint32_t glyph, void* data) {
  static_cast<Conversion*>(data)->warnings.emplace_back(code, glyph);
}

struct Options {
  int lenIV = 4;
  int hex = 0;
  int eexec = 1;
  int fontType = 1;
  uint16_t bufferSize = 2046;
  bool cidFont = false;  // written as a CIDFont program (the settings above do not apply)
};

inline Conversion Convert(const std::string& data, Options o = {}) {
  Conversion conv;
  CFFConvCallbacks procs = *CFFConvStandardCallbacks();
  procs.sink = CollectSink;
  procs.warning = CollectWarning;
  CFFConvContext* ctx = nullptr;
  conv.create = CFFConvCreate(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), &ctx,
                              &procs, o.bufferSize, &conv);
  if (conv.create != 0) return conv;
  conv.result =
      o.cidFont ? CFFConvWriteCIDFont(ctx, 0) : CFFConvWriteType1(ctx, 0, o.lenIV, o.hex, o.eexec, o.fontType);
  CFFConvDestroy(&ctx);
  return conv;
}

// Converts a font cut short at 16 places and with 40 single bytes changed:
// every result and every glyph warning is one of the converter's codes.
// Cut data always fails.
inline void ExpectDamageGivesCodes(const std::string& whole, Options o = {}) {
  const std::set<int> codes = {0, 1, 2, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 21};
  const std::set<int> glyphCodes = {1, 2, 3, 4, 11, 14, 15, 18};
  auto check = [&](const Conversion& conv, size_t at) {
    int rc = conv.create ? conv.create : conv.result;
    EXPECT_EQ(codes.count(rc), 1u) << rc << " at " << at;
    for (const auto& w : conv.warnings) EXPECT_EQ(glyphCodes.count(w.first), 1u) << w.first;
    return rc;
  };
  for (int i = 1; i <= 16; ++i) {
    size_t n = whole.size() * static_cast<size_t>(i) / 17;
    EXPECT_NE(check(Convert(whole.substr(0, n), o), n), 0) << "cut at " << n;
  }
  uint32_t seed = 12345;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::string damaged = whole;
    size_t at = (seed >> 8) % damaged.size();
    damaged[at] = static_cast<char>(damaged[at] ^ (1 + (seed >> 24) % 255));
    check(Convert(damaged, o), at);
  }
}

}  // namespace cfftest

#endif
