/*
 * Checks the LZW, RunLength and Flate filters, the predictors they share and the mapping from
 * effort to zlib settings. Some tests compare against bytes worked out by hand or made with zlib
 * itself, which catches an encoder and a decoder that are wrong in the same way. Others send
 * generated data through an encoder and back and compare it with the input. The helpers supply
 * hand-packed LZW codes, repeatable data and parameter sets. The decode tests check the error flag
 * along with the output, since data before a fault must still come out.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "qs_test_streams.h"
#include "qs_error.h"
#include "qs_filters.h"

using namespace qstest;

namespace {

// Packs codes most significant bit first with the given widths.
std::string PackCodes(const std::vector<std::pair<int, int>> &codes) {
  std::string out;
  // Bits already written stay in acc and drop off its top as it shifts; n counts the low bits
  // still to be written.
  QSUns32 acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    acc = (acc << width) | (QSUns32)code;
    n += width;
    while (n >= 8) {
      n -= 8;
      out.push_back((char)((acc >> n) & 0xFF));
    }
  }
  // The last byte is padded with zero bits. Codes 256 and 257 at 9 bits each make 18 bits, so the
  // bytes are 80 40 40.
  if (n > 0) out.push_back((char)((acc << (8 - n)) & 0xFF));
  return out;
}

// The same n and seed give the same bytes on each run, so a failing case can be repeated. The
// unsigned arithmetic is meant to wrap.
std::string Pattern(size_t n, int seed = 1) {
  std::string s;
  QSUns32 x = (QSUns32)seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Mostly repetitive text with some noise, so that tables fill and reset.
    s.push_back((char)((x >> 16) % 7 == 0 ? (x >> 8) & 0xFF : "abcab"[i % 5]));
  }
  return s;
}

QSFilterParams Params(int predictor, int columns, int colors, int bits, int early = 1, int effort = -1) {
  QSFilterParams p;
  // Defaults are loaded first so that fields not set below still hold valid values.
  QSFilterParamsDefault(&p);
  p.predictor = (QSInt16)predictor;
  p.columns = (QSInt16)columns;
  p.colors = (QSInt16)colors;
  p.bitsPerComponent = (QSInt16)bits;
  p.earlyChange = (QSInt16)early;
  p.effort = (QSInt16)effort;
  return p;
}

}  // namespace

TEST(LZWDecode, DecodesCodesAndFlagsBadOrUnendedData) {
  // The flag starts as true so that the check for false passes only if decoding cleared it.
  bool err = true;
  // 256 clears the table, and reading B after A adds "AB" as entry 258. The codes A, B and 258
  // therefore give "ABAB", and 257 ends the data.
  std::string in = PackCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}});
  EXPECT_EQ(Decode(
                in, [](QSStream s) { return FilterLZWDecodeOpen(s, nullptr); }, &err),
            "ABAB");
  EXPECT_FALSE(err);
  in = PackCodes({{256, 9}, {300, 9}, {65, 9}, {257, 9}});
  // Right after a clear the table has no entry 300, so the decoder must report an error without
  // output.
  EXPECT_EQ(Decode(
                in, [](QSStream s) { return FilterLZWDecodeOpen(s, nullptr); }, &err),
            "");
  EXPECT_TRUE(err);
  in = PackCodes({{256, 9}, {65, 9}});  // no end code
  // The missing end code is an error, yet the byte decoded before it is still delivered.
  EXPECT_EQ(Decode(
                in, [](QSStream s) { return FilterLZWDecodeOpen(s, nullptr); }, &err),
            "A");
  EXPECT_TRUE(err);
}

TEST(LZWDecode, CodeWidthGrowsOneCodeEarlyOnlyWithEarlyChange) {
  // 253 single bytes after clear fill entries 258..510; the next code makes
  // the next free code 511: with EarlyChange 1 the code after it is 10 bits.
  for (int early : {1, 0}) {
    SCOPED_TRACE(early);
    std::vector<std::pair<int, int>> codes = {{256, 9}};
    std::string expected;
    // The first code after a clear adds no entry, so it takes 254 codes to add 253 entries.
    for (int i = 0; i < 254; ++i) {
      codes.push_back({'a' + i % 20, 9});
      expected.push_back((char)('a' + i % 20));
    }
    // Now 253 entries were added: next free code is 511.
    int w = early ? 10 : 9;
    codes.push_back({'Z', w});  // adds entry 511; next becomes 512
    expected.push_back('Z');
    // With the next free code at 512, which doesn't fit in 9 bits, both settings use 10 bits from
    // here on.
    codes.push_back({'Y', 10});
    expected.push_back('Y');
    codes.push_back({257, 10});
    QSFilterParams p = Params(1, 1, 1, 8, early);
    bool err = true;
    EXPECT_EQ(Decode(
                  PackCodes(codes), [&](QSStream s) { return FilterLZWDecodeOpen(s, &p); }, &err),
              expected);
    EXPECT_FALSE(err);
  }
}

TEST(LZWEncode, EmptyStreamIsClearAndEndInThreeBytes) {
  // Two 9-bit codes fill 18 bits, which round up to three bytes.
  EXPECT_EQ(Encode("", [](QSStream s) { return FilterLZWEncodeOpen(s, nullptr); }), PackCodes({{256, 9}, {257, 9}}));
}

TEST(LZW, RoundTripsAcrossTableResetsAndPredictors) {
  // The sizes are whole rows. 13 columns of 2 colors at 4 bits take 13 bytes, and 21 one-bit
  // columns take 3 bytes with 3 bits of padding, which must survive the trip as well.
  struct Case {
    const char *name;
    QSFilterParams p;
    size_t size;
  } cases[] = {
      {"plain", Params(1, 1, 1, 8), 50000},
      {"early0", Params(1, 1, 1, 8, 0), 30000},
      {"tiff rgb8", Params(2, 37, 3, 8), 3 * 37 * 100},
      {"tiff 4bit", Params(2, 13, 2, 4), 13 * 50},
      {"tiff 1bit", Params(2, 21, 1, 1), 3 * 40},
      {"tiny", Params(1, 1, 1, 8), 1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = Pattern(c.size, (int)c.size);
    std::string enc = Encode(in, [&](QSStream s) { return FilterLZWEncodeOpen(s, &c.p); });
    bool err = true;
    std::string out = Decode(
        enc, [&](QSStream s) { return FilterLZWDecodeOpen(s, &c.p); }, &err, 13);
    // Comparing inside EXPECT_TRUE makes a failure print two sizes instead of dumping both
    // strings.
    EXPECT_TRUE(out == in) << out.size() << " bytes of " << in.size();
    EXPECT_FALSE(err);
  }
}

// Rows of three bytes are coded as differences from the left neighbour, and each row starts
// afresh: 10 20 25 becomes 10 10 05, and 05 05 06 becomes 05 00 01. Decoding with predictor 1
// leaves these differences visible.
TEST(LZW, TiffPredictorEncodesDifferences) {
  QSFilterParams p = Params(2, 3, 1, 8);
  std::string in = "\x10\x20\x25\x05\x05\x06";
  std::string enc = Encode(in, [&](QSStream s) { return FilterLZWEncodeOpen(s, &p); });
  QSFilterParams plain = Params(1, 1, 1, 8);
  // The explicit length is needed because the expected data contains a zero byte.
  EXPECT_EQ(Decode(enc, [&](QSStream s) { return FilterLZWDecodeOpen(s, &plain); }),
            std::string("\x10\x10\x05\x05\x00\x01", 6));
}

TEST(RunLengthDecode, Cases) {
  bool err = true;
  // 02 announces three literal bytes, and FE is 254, which repeats the next byte 257 - 254 = 3
  // times.
  std::string in("\x02\x41\x42\x43\xFE\x44\x80", 7);
  EXPECT_EQ(Decode(in, FilterRunLengthDecodeOpen, &err), "ABCDDD");
  EXPECT_FALSE(err);
  EXPECT_EQ(Decode(std::string("\x00\x41\xFE", 3), FilterRunLengthDecodeOpen, &err), "A");
  EXPECT_TRUE(err);  // source ends after a run length
  // 03 promises four literals but only two follow; both are kept and the error is set.
  EXPECT_EQ(Decode(std::string("\x03\x41\x42", 3), FilterRunLengthDecodeOpen, &err), "AB");
  EXPECT_TRUE(err);
  // Runs that do not fit one 256-byte fill wait for the next one.
  std::string big;
  // 81 is 129, so each pair stands for 128 copies. Five pairs give 640 bytes, which take fills of
  // 256, 256 and 128.
  for (int i = 0; i < 5; ++i) big += std::string("\x81\x5A", 2);
  big.push_back('\x80');
  EXPECT_EQ(Decode(big, FilterRunLengthDecodeOpen, &err), std::string(640, 'Z'));
  EXPECT_FALSE(err);
}

TEST(RunLengthEncode, Cases) {
  auto enc = [](const std::string &in, int record) {
    return Encode(in, [&](QSStream s) { return FilterRunLengthEncodeOpen(s, record); });
  };
  // 300 splits into 128, 128 and 44; the last length byte is 257 - 44 = 213, or D5.
  EXPECT_EQ(enc(std::string(300, 'q'), 0), std::string("\x81q\x81q\xD5q\x80", 7));
  // Records of 4 split the eight bytes into two runs, each with length byte 257 - 4 = 253, or FD.
  // The literal is broken up because A is a hex digit and would otherwise extend the escape.
  EXPECT_EQ(enc("AAAAAAAA", 4), std::string("\xFD"
                                            "A\xFD"
                                            "A\x80",
                                            5));
  EXPECT_EQ(enc("", 0), std::string("\x80", 1));
  std::string data = Pattern(2000, 3) + std::string(500, 'x') + Pattern(300, 9);
  // 0 means no records, 1 forces groups of a single byte, and 300 is longer than the largest
  // group.
  for (int record : {0, 1, 7, 128, 300}) {
    SCOPED_TRACE(record);
    bool err = true;
    EXPECT_EQ(Decode(enc(data, record), FilterRunLengthDecodeOpen, &err), data);
    EXPECT_FALSE(err);
  }
  // A null sink is fine here because the negative record size is refused before the sink is used.
  EXPECT_EQ(FilterRunLengthEncodeOpen(nullptr, -1), nullptr);
}

// Data embedded in a larger source must be readable past its end. The decoder may read ahead, but
// whatever it didn't need has to be back in the source once the plain data is complete.
TEST(FlateDecode, LeavesBytesAfterCompressedDataInSource) {
  std::string plain = Pattern(10000, 5);
  uLongf len = compressBound(plain.size());
  std::string z(len, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(z.data()), &len, reinterpret_cast<const Bytef *>(plain.data()),
                      plain.size(), 6),
            Z_OK);
  // compress2 stores the real size in len; without the cut, unused zero bytes would sit between
  // the data and "endstream".
  z.resize(len);
  std::string in = z + "endstream";
  for (size_t chunk : {1u, 3u, 256u}) {
    SCOPED_TRACE(chunk);
    QSStream src = NewStringSource(&in, chunk);
    QSStream f = FilterFlateDecodeOpen(src, nullptr);
    bool err = true;
    EXPECT_EQ(ReadAll(f, &err), plain);
    EXPECT_FALSE(err);
    // Nine characters plus a zero, so that the bytes read form a terminated string.
    char rest[10] = {};
    EXPECT_EQ(QSStreamRead(rest, 1, 9, src), 9);
    EXPECT_STREQ(rest, "endstream");
    QSStreamClose(f);
  }
}

TEST(FlateDecode, PngPredictorRowsAndBadTag) {
  // Predictor 12, Columns 4: rows of a tag (2 = Up) and 4 bytes.
  std::string rows = std::string("\x02\x01\x02\x03\x04\x02\x01\x01\x01\x01", 10);
  std::string z(256, '\0');
  uLongf len = z.size();
  compress2(reinterpret_cast<Bytef *>(z.data()), &len, reinterpret_cast<const Bytef *>(rows.data()), rows.size(), 6);
  z.resize(len);
  QSFilterParams p = Params(12, 4, 1, 8);
  bool err = true;
  // Up adds the byte above. The first row has zeros above it and stays 1 2 3 4; the second adds 1
  // to each and becomes 2 3 4 5.
  EXPECT_EQ(Decode(
                z, [&](QSStream s) { return FilterFlateDecodeOpen(s, &p); }, &err),
            std::string("\x01\x02\x03\x04\x02\x03\x04\x05", 8));
  EXPECT_FALSE(err);
  // Each row takes five bytes with its tag, so index 5 is the second tag. PNG row filters are
  // numbered 0 to 4.
  rows[5] = 5;  // a bad tag on the second row
  // len has to be set back to the full capacity, since the first compress2 call replaced it with
  // the compressed size.
  len = 256;
  z.assign(256, '\0');
  compress2(reinterpret_cast<Bytef *>(z.data()), &len, reinterpret_cast<const Bytef *>(rows.data()), rows.size(), 6);
  z.resize(len);
  Decode(
      z, [&](QSStream s) { return FilterFlateDecodeOpen(s, &p); }, &err);
  EXPECT_TRUE(err);
}

TEST(FlateDecode, CorruptDataSetsErrorAndInvalidPredictorFailsCleanly) {
  bool err = false;
  Decode(
      "not compressed at all", [](QSStream s) { return FilterFlateDecodeOpen(s, nullptr); }, &err);
  EXPECT_TRUE(err);
  // The compressed data for this case is valid, so the failure can come only from the predictor
  // number 7.
  QSFilterParams bad = Params(7, 4, 1, 8);
  std::string z(64, '\0');
  uLongf len = z.size();
  compress2(reinterpret_cast<Bytef *>(z.data()), &len, reinterpret_cast<const Bytef *>("abcd"), 4, 6);
  z.resize(len);
  EXPECT_EQ(Decode(
                z, [&](QSStream s) { return FilterFlateDecodeOpen(s, &bad); }, &err),
            "");
  EXPECT_TRUE(err);
}

TEST(Flate, RoundTripsWithEveryPredictor) {
  struct Case {
    int predictor, columns, colors, bits;
  } cases[] = {{1, 1, 1, 8},  {2, 17, 3, 8}, {2, 9, 1, 2},  {10, 7, 3, 8},  {11, 7, 3, 8}, {12, 7, 3, 8},
               {13, 7, 3, 8}, {14, 7, 3, 8}, {15, 5, 4, 8}, {15, 33, 1, 1}, {12, 3, 2, 16}};
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.predictor << "/" << c.columns << "/" << c.colors << "/" << c.bits);
    QSFilterParams p = Params(c.predictor, c.columns, c.colors, c.bits, 1, 6);
    // Rows are rounded up to whole bytes: 33 columns of one bit take 5 bytes.
    int bpr = (c.columns * c.colors * c.bits + 7) / 8;
    // 400 whole rows, so no short last row is involved here.
    std::string in = Pattern((size_t)bpr * 400, c.predictor);
    std::string enc = Encode(in, [&](QSStream s) { return FilterFlateEncodeOpen(s, &p); });
    bool err = true;
    std::string out = Decode(
        enc, [&](QSStream s) { return FilterFlateDecodeOpen(s, &p); }, &err, 100);
    EXPECT_TRUE(out == in) << out.size() << " bytes of " << in.size();
    EXPECT_FALSE(err);
  }
}

// Producers write PNG-predicted data whose last row is cut short (a Columns
// that counts pixels of 4-bit samples as bytes, say); its bytes are still data.
TEST(PngPredictor, LastRowCutShortIsDecodedNotDropped) {
  // Tag 2 (Up) row of 4 bytes, then tag 1 (Sub) with only 2 of its 4 bytes.
  const std::string tagged("\x02\x01\x02\x03\x04\x01\x05\x01", 8);
  // Sub adds the byte to the left: 5 stays 5, then 5 + 1 gives 6. The two absent bytes must not be
  // filled in.
  const std::string plain("\x01\x02\x03\x04\x05\x06", 6);
  // Predictor 1 encodes the tagged rows untouched, which lets the test choose the tags and the cut
  // itself.
  QSFilterParams none = Params(1, 1, 1, 8);
  QSFilterParams png = Params(12, 4, 1, 8);
  struct Codec {
    const char *name;
    std::function<QSStream(QSStream, const QSFilterParams *)> encode, decode;
  } codecs[] = {{"Flate", FilterFlateEncodeOpen, FilterFlateDecodeOpen},
                {"LZW", FilterLZWEncodeOpen, FilterLZWDecodeOpen}};
  for (auto &c : codecs) {
    SCOPED_TRACE(c.name);
    std::string enc = Encode(tagged, [&](QSStream s) { return c.encode(s, &none); });
    bool err = true;
    EXPECT_EQ(Decode(
                  enc, [&](QSStream s) { return c.decode(s, &png); }, &err),
              plain);
    EXPECT_FALSE(err);
  }
}

TEST(PngPredictor, RoundTripsThroughFlateAndLZWWhateverTheLength) {
  struct Codec {
    const char *name;
    std::function<QSStream(QSStream, const QSFilterParams *)> encode, decode;
  } codecs[] = {{"Flate", FilterFlateEncodeOpen, FilterFlateDecodeOpen},
                {"LZW", FilterLZWEncodeOpen, FilterLZWDecodeOpen}};
  struct Case {
    int predictor, columns, colors, bits;
    // The values go up to one byte less than a row: 3000 columns of 3 colors make rows of 9000
    // bytes, and 8999 are added.
    size_t extra;  // bytes past the last whole row
  } cases[] = {{10, 7, 3, 8, 0},  {11, 7, 3, 8, 5},   {12, 201, 1, 8, 60},   {13, 5, 4, 8, 19},
               {14, 33, 1, 1, 3}, {15, 3, 2, 16, 11}, {15, 3000, 3, 8, 8999}};
  for (auto &codec : codecs) {
    for (auto &c : cases) {
      SCOPED_TRACE(testing::Message() << codec.name << " " << c.predictor << "/" << c.columns << "/" << c.colors << "/"
                                      << c.bits << "+" << c.extra);
      QSFilterParams p = Params(c.predictor, c.columns, c.colors, c.bits, 1, 6);
      size_t bpr = ((size_t)c.columns * c.colors * c.bits + 7) / 8;
      std::string in = Pattern(bpr * 30 + c.extra, c.predictor);
      std::string enc = Encode(in, [&](QSStream s) { return codec.encode(s, &p); });
      bool err = true;
      std::string out = Decode(
          enc, [&](QSStream s) { return codec.decode(s, &p); }, &err, 100);
      EXPECT_TRUE(out == in) << out.size() << " bytes of " << in.size();
      EXPECT_FALSE(err);
    }
  }
}

// Each entry gives an effort and the level, window bits and memory level expected for it. 20 is
// held to level 9, and negative efforts give level -1, zlib's default. From 5 to 8 the window and
// memory rise by one per step, from 11 and 4 to 14 and 7.
TEST(FlateEncode, EffortSelectsSettings) {
  struct {
    int effort, level, window, mem;
  } cases[] = {{20, 9, 15, 8}, {-5, -1, 12, 5}, {-1, -1, 12, 5}, {0, 0, 10, 3},
               {4, 4, 10, 3},  {5, 5, 11, 4},   {8, 8, 14, 7}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.effort);
    QSInt32 level, window, mem;
    FilterFlateSettingsForEffort(c.effort, &level, &window, &mem);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(window, c.window);
    EXPECT_EQ(mem, c.mem);
  }
  // Output of the highest effort is a valid zlib stream.
  QSFilterParams p = Params(1, 1, 1, 8, 1, 20);
  std::string in = Pattern(70000, 2);
  std::string enc = Encode(in, [&](QSStream s) { return FilterFlateEncodeOpen(s, &p); });
  std::string back(in.size(), '\0');
  // uncompress takes the capacity in len and stores the real size there, so the buffer has exactly
  // the size of the input.
  uLongf len = back.size();
  ASSERT_EQ(
      uncompress(reinterpret_cast<Bytef *>(back.data()), &len, reinterpret_cast<const Bytef *>(enc.data()), enc.size()),
      Z_OK);
  EXPECT_EQ(back, in);
}

TEST(Predictor, ValidityOfParameterCombinations) {
  struct {
    int predictor, columns, colors, bits;
    bool valid;
  } cases[] = {{1, 0, 0, 0, true},
               {-1, 1, 1, 8, false},
               {3, 1, 1, 8, false},
               {9, 1, 1, 8, false},
               {16, 1, 1, 8, false},
               {2, 1, 1, 3, false},
               {2, 0, 1, 8, false},
               {2, 4, 3, 4, true},
               {10, 1, 1, 16, true},
               {15, 1, 0, 8, false},
               {12, 32767, 32767, 32767, false}};
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.predictor << "/" << c.columns << "/" << c.colors << "/" << c.bits);
    QSFilterParams p = Params(c.predictor, c.columns, c.colors, c.bits);
    QSPredictor s = FilterPredictorNew(&p, 4096, 0);
    EXPECT_EQ(s != nullptr, c.valid);
    // Invalid cases pass null here, so destroying a null predictor has to be harmless.
    FilterPredictorDestroy(s);
  }
}
