// The fax codec core: exact codes, round trips and hostile data.
// Its tables spell codes as strings of bits and keep their layout.
// clang-format off
#include <gtest/gtest.h>

#include "fax_test_util.h"

using namespace faxtest;

namespace {

const std::string kEOL = "000000000001";

std::vector<uint8_t> Rows(const std::vector<std::vector<uint8_t>> &rows) { return Join(rows); }

// Tag bits of data whose EOLs end on byte boundaries: the bit after each.
std::string AlignedTags(const std::vector<uint8_t> &out) {
  std::string tags;
  for (size_t i = 1; i + 1 < out.size(); ++i)
    if (out[i] == 0x01 && (out[i - 1] & 0x0F) == 0) tags += (out[i + 1] & 0x80) ? '1' : '0';
  return tags;
}

}  // namespace

TEST(FaxTables, EveryCodeLooksUpToItsRun) {
  struct Table {
    const CCITTCode *codes;
    const QSUns16 *lookup;
  } tables[] = {{kCCITTWhiteCodes, kCCITTWhiteLookup}, {kCCITTBlackCodes, kCCITTBlackLookup}};
  for (const Table &t : tables) {
    for (int i = 0; i < 64 + 27 + 13; ++i) {
      const CCITTCode c = i < 91 ? t.codes[i] : kCCITTExtCodes[i - 91];
      const int run = i < 64 ? i : i < 91 ? 64 * (i - 63) : 1792 + 64 * (i - 91);
      SCOPED_TRACE(run);
      const QSUns16 e = t.lookup[static_cast<unsigned>(c.bits) << (CCITT_RUN_LOOKUP_BITS - c.len)];
      EXPECT_EQ(e >> 12, c.len);
      EXPECT_EQ(e & 0xFFF, run);
    }
  }
}

TEST(FaxEncoder, WritesExactCodesForKnownRows) {
  struct Case {
    const char *name;
    CCITTParams p;
    std::vector<uint8_t> row;  // one row, codec convention
    std::string bits;          // whole output
  };
  CCITTParams allWhite = Params(0, 1728);
  CCITTParams longRun = Params(0, 6000);
  longRun.EndOfBlock = 0;
  CCITTParams g4 = Params(-1, 16);
  CCITTParams blackIs1 = Params(0, 10);
  blackIs1.BlackIs1 = 1;
  blackIs1.EndOfBlock = 0;
  const std::string rtc = kEOL + kEOL + kEOL + kEOL + kEOL + kEOL;
  const Case cases[] = {
      // make-up 1728, terminating 0, then RTC
      {"AllWhite1728", allWhite, std::vector<uint8_t>(216, 0xFF), "010011011" "00110101" + rtc},
      // 6000 = 2560 + 2560 + 832 + 48
      {"Run6000", longRun, std::vector<uint8_t>(750, 0xFF), "000000011111" "000000011111" "011010010" "00001011"},
      // first row two-dimensional against white: V0 at the end; then EOFB
      {"Group4White", g4, {0xFF, 0xFF}, "1" + kEOL + kEOL},
      // black 3 white 7 with 1 = black: white 0, black 3, white 7
      {"BlackIs1", blackIs1, {0xE0, 0x00}, "00110101" "10" "1111"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = BitString(EncodeCore(c.p, c.row));
    std::string want = c.bits;
    while (want.size() % 8) want += '0';
    EXPECT_EQ(got, want);
  }
}

TEST(FaxEncoder, ByteAlignedEolsEndOnByteBoundariesAndTagsFollowTheKCycle) {
  // Identical rows make every allowed 2-D row shorter than its 1-D form.
  Bitmap bm = MakeBitmap(300, 9, 7);
  for (int y = 1; y < bm.height; ++y) std::copy(bm.Row(0), bm.Row(0) + bm.BytesPerRow(), bm.Row(y));
  for (int k : {1, 2, 4}) {
    SCOPED_TRACE(k);
    CCITTParams p = Params(k, bm.width);
    p.EndOfLine = 1;
    p.EncodedByteAlign = 1;
    p.EndOfBlock = 0;
    const std::vector<uint8_t> out = EncodeCore(p, CodecRows(bm, false));
    std::string want;
    for (int y = 0; y < bm.height; ++y) want += (y % k == 0) ? '1' : '0';
    EXPECT_EQ(AlignedTags(out), want);
    const Decoded d = DecodeCore(p, out);
    EXPECT_FALSE(d.damaged);
    EXPECT_EQ(Rows(d.rows), CodecRows(bm, false));
  }
}

TEST(FaxEncoder, MixedCodingKeepsOneDimensionalRowsWhenTheyAreShorter) {
  // White rows between striped rows: against either neighbour the 2-D form
  // needs horizontal modes and is longer, so every row stays 1-D.
  Bitmap bm = MakeBitmap(64, 6, 3);
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x) bm.Set(x, y, (y & 1) && (x / 3) % 2 == 0);
  CCITTParams p = Params(2, bm.width);
  p.EndOfLine = 1;
  p.EncodedByteAlign = 1;
  p.EndOfBlock = 0;
  const std::vector<uint8_t> out = EncodeCore(p, CodecRows(bm, false));
  EXPECT_EQ(AlignedTags(out), "111111");
  const Decoded d = DecodeCore(p, out);
  EXPECT_FALSE(d.damaged);
  EXPECT_EQ(Rows(d.rows), CodecRows(bm, false));
}

TEST(FaxCodec, EncodedRowsDecodeBackForEveryCoding) {
  struct Shape {
    int width, height;
    uint32_t seed;
  } shapes[] = {{1, 5, 1}, {7, 9, 2}, {8, 4, 3}, {37, 23, 4}, {1728, 30, 5}, {2600, 8, 6}, {6001, 4, 7}};
  struct Coding {
    int k;
    bool eol, align, eob, blackIs1;
  } codings[] = {{0, false, false, true, false}, {0, true, false, true, false}, {0, false, true, false, true},
                 {0, true, true, true, false},   {-1, false, false, true, false}, {-1, true, true, true, true},
                 {-1, false, true, false, false}, {3, false, false, true, false}, {3, true, true, true, false},
                 {1, true, false, false, true},   {1000, false, true, true, false}};
  for (const Shape &s : shapes) {
    const Bitmap bm = MakeBitmap(s.width, s.height, s.seed);
    for (const Coding &c : codings) {
      SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " K " << c.k << " eol " << c.eol << " align "
                                      << c.align << " eob " << c.eob << " blackIs1 " << c.blackIs1);
      CCITTParams p = Params(c.k, s.width);
      p.EndOfLine = c.eol;
      p.EncodedByteAlign = c.align;
      p.EndOfBlock = c.eob;
      p.BlackIs1 = c.blackIs1;
      const std::vector<uint8_t> rows = CodecRows(bm, c.blackIs1);
      const std::vector<uint8_t> coded = EncodeCore(p, rows);
      for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}}) {
        const Decoded d = DecodeCore(p, coded, chunk);
        EXPECT_FALSE(d.damaged);
        EXPECT_EQ(Rows(d.rows), rows) << "chunk " << chunk;
        if (c.eob) {
          EXPECT_EQ(d.endPosition, coded.size()) << "chunk " << chunk;
        }
      }
    }
  }
}

TEST(FaxDecoder, DecodesHandWrittenRows) {
  struct Case {
    const char *name;
    CCITTParams p;
    std::string bits;
    std::vector<uint8_t> rows;
    bool damaged;
  };
  CCITTParams blackIs1 = Params(0, 10);
  blackIs1.BlackIs1 = 1;
  CCITTParams unc = Params(0, 10);
  unc.Uncompressed = 1;
  CCITTParams unc2d = Params(-1, 10);
  unc2d.Uncompressed = 1;
  CCITTParams eolK4 = Params(4, 8);
  eolK4.EndOfLine = 1;
  CCITTParams rows2 = Params(-1, 8, 2);
  const Case cases[] = {
      // white 2 black 3 white 5; 1 = black sets the black bits
      {"BlackIs1", blackIs1, "0111" "10" "1100", {0x38, 0x00}, false},
      {"WhiteIs1", Params(0, 10), "0111" "10" "1100", {0xC7, 0xC0}, false},
      // end of the source after a whole row ends the data without error
      {"EndsAtSourceEnd", Params(0, 8), "10011" "10011", {0xFF, 0xFF}, false},
      // uncompressed: "01" "00001" then exit with one white, next run black 3
      {"Uncompressed1D", unc, "000000001111" "01" "00001" "000000011" "11", {0xBD, 0x00}, false},
      // 2-D: uncompressed "1", exit with no white and white next; V0 to the end
      {"Uncompressed2D", unc2d, "0000001111" "1" "00000010" "1", {0x7F, 0xC0}, false},
      {"UncompressedRefused", Params(0, 10), "1000" "000000001111" "1", {}, true},
      // K 4 with EOLs: a 1-D row (tag 1), then a 2-D row (tag 0) that copies it
      {"TagsChooseTheCoding", eolK4, kEOL + "1" "0111" "011" "0111" + kEOL + "0" "111", {0xC3, 0xC3}, false},
      // an EOL right after a 2-D tag: a row with no data
      {"TagZeroThenEol", eolK4, kEOL + "1" "0111" "011" "0111" + kEOL + "0" + kEOL + "1" "10011", {0xC3}, true},
      // fill bits between the EOLs of RTC, as byte-aligned writers put them
      {"RtcWithFill", Params(0, 8), "10011" "000" + kEOL + "0000" + kEOL + "0000" + kEOL + "0000" + kEOL + "0000" +
       kEOL + "0000" + kEOL + "10011", {0xFF}, false},
      // Rows 2 stops after two rows even though a third follows
      {"RowsLimit", rows2, "1" "1" "1", {0xFF, 0xFF}, false},
      // three EOLs where RTC needs six
      {"CutRtc", Params(0, 8), "10011" + kEOL + kEOL + kEOL + "10011", {0xFF}, true},
      // a run past the end of the row
      {"RunTooLong", Params(0, 8), "10011" "10100", {0xFF}, true},
      // EOL in the middle of a row
      {"EolInsideRow", Params(0, 16), "10011" "011" + kEOL, {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeCore(c.p, FromBitString(c.bits));
    EXPECT_EQ(d.damaged, c.damaged);
    EXPECT_EQ(Rows(d.rows), c.rows);
  }
}

TEST(FaxDecoder, RtcAndEofbEndTheDataBeforeTheBytesThatFollow) {
  struct Case {
    int k;
    bool eol, align;
  } cases[] = {{0, false, false}, {0, true, true}, {2, true, false}, {-1, false, false}, {-1, false, true}};
  const Bitmap bm = MakeBitmap(77, 11, 9);
  for (const Case &c : cases) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{5}, size_t{4096}}) {
      SCOPED_TRACE(testing::Message() << "K " << c.k << " eol " << c.eol << " chunk " << chunk);
      CCITTParams p = Params(c.k, bm.width);
      p.EndOfLine = c.eol;
      p.EncodedByteAlign = c.align;
      std::vector<uint8_t> coded = EncodeCore(p, CodecRows(bm, false));
      const size_t end = coded.size();
      coded.insert(coded.end(), {'X', 'Y', 'Z'});
      const Decoded d = DecodeCore(p, coded, chunk);
      EXPECT_FALSE(d.damaged);
      EXPECT_EQ(d.rows.size(), static_cast<size_t>(bm.height));
      EXPECT_EQ(d.endPosition, end);
    }
  }
}

TEST(FaxDecoder, SkipsWhatPrecedesTheFirstEolAndFillBits) {
  // Junk before the first EOL, fill bits before later EOLs.
  const std::string row = "10011";  // white 8
  const std::string bits = "1011011" + kEOL + row + "0000000" + kEOL + row + "000" + kEOL + kEOL + kEOL + kEOL +
                           kEOL + kEOL;
  CCITTParams p = Params(0, 8);
  p.EndOfLine = 1;
  const Decoded d = DecodeCore(p, FromBitString(bits));
  EXPECT_FALSE(d.damaged);
  EXPECT_EQ(d.rows.size(), 2u);
}

TEST(FaxDecoder, HostileDataGivesGoodRowsThenTheErrorFlag) {
  const Bitmap bm = MakeBitmap(200, 40, 11);
  const std::vector<uint8_t> rows = CodecRows(bm, false);
  const size_t bpr = static_cast<size_t>(bm.BytesPerRow());
  for (int k : {0, 2, -1}) {
    CCITTParams p = Params(k, bm.width);
    p.EndOfLine = k == 2;
    std::vector<QSUns32> ends;
    const std::vector<uint8_t> coded = EncodeCore(p, rows, &ends);
    // A row in the middle that spans several bytes; the damage hits its
    // middle, so the rows before it are whole.
    size_t r = static_cast<size_t>(bm.height) / 2;
    while (ends[r + 1] - ends[r] < 64) ++r;
    const size_t mid = (ends[r] + ends[r + 1]) / 16;
    struct Damage {
      const char *name;
      std::vector<uint8_t> data;
      size_t failAfter;
      size_t maxRows;  // zero padding may complete the cut row
    };
    std::vector<uint8_t> zeros = coded;
    zeros[mid - 1] = zeros[mid] = zeros[mid + 1] = 0;  // no code has 11 zeros
    CCITTParams narrow = p;
    narrow.Columns = bm.width / 2;
    const Damage damages[] = {
        {"Truncated", std::vector<uint8_t>(coded.begin(), coded.begin() + static_cast<long>(mid)), SIZE_MAX, r + 1},
        {"BadCodes", zeros, SIZE_MAX, r},
        {"SourceError", coded, mid, r + 1},
    };
    for (const Damage &dm : damages) {
      for (size_t chunk : {size_t{1}, size_t{4096}}) {
        SCOPED_TRACE(testing::Message() << dm.name << " K " << k << " chunk " << chunk);
        const Decoded d = DecodeCore(p, dm.data, chunk, dm.failAfter);
        EXPECT_TRUE(d.damaged);
        EXPECT_GE(d.rows.size(), r);
        EXPECT_LE(d.rows.size(), dm.maxRows);
        const std::vector<uint8_t> got = Rows(d.rows);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(r * bpr), rows.begin()));
      }
    }
    // Rows wider than Columns: the first row already runs past the end.
    const Decoded d = DecodeCore(narrow, coded);
    EXPECT_TRUE(d.damaged);
    EXPECT_EQ(d.rows.size(), 0u);
  }
}

TEST(FaxDecoder, RandomAndMutatedDataNeverOverrunsOrLoops) {
  Rng r(2024);
  const Bitmap bm = MakeBitmap(97, 12, 13);
  for (int round = 0; round < 600; ++round) {
    CCITTParams p = Params(r.Below(3) - 1 + (r.Below(4) == 0 ? 3 : 0), 1 + r.Below(3) * 48 + (round & 1) * 48);
    p.EndOfLine = r.Below(2);
    p.EncodedByteAlign = r.Below(2);
    p.Uncompressed = r.Below(2);
    std::vector<uint8_t> data;
    if (round % 3 == 0) {
      data.resize(static_cast<size_t>(r.Below(400)));
      for (uint8_t &b : data) b = static_cast<uint8_t>(r.Next() >> (r.Below(2) ? 0 : 5));
    } else {
      CCITTParams ep = p;
      ep.Columns = bm.width;
      data = EncodeCore(ep, CodecRows(bm, false));
      const int flips = 1 + r.Below(6);
      for (int i = 0; i < flips && !data.empty(); ++i)
        data[static_cast<size_t>(r.Below(static_cast<int>(data.size())))] ^= static_cast<uint8_t>(1 << r.Below(8));
      if (round % 3 == 2) data.resize(data.size() * static_cast<size_t>(r.Below(100)) / 100);
    }
    const Decoded d = DecodeCore(p, data, 1 + static_cast<size_t>(r.Below(7)));
    // Each row uses at least one bit.
    EXPECT_LE(d.rows.size(), data.size() * 8 + 1);
  }
}
