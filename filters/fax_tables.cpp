// Code tables of T.4 and T.6 and the decoding look-ups built from them.
#include "fax_codec_priv.h"

#include <array>

namespace {

// Holds the fax code words as bit strings and expands them, while compiling, into direct look-up
// tables. The encoder indexes the code arrays by run length or mode; the decoder indexes the
// look-ups by the next input bits and gets back a code's length and meaning in one step. Both
// directions thus share one set of codes, and a change to a string reaches the two together. An
// entry's place in its array is its meaning, so the order of the strings matters as much as their
// bits.
constexpr CCITTCode C(const char *s) {
  CCITTCode c{0, 0};
  for (; *s; ++s) {
    c.bits = static_cast<QSUns16>((c.bits << 1) | (*s == '1' ? 1 : 0));
    ++c.len;
  }
  return c;
}

}  // namespace

// clang-format off
constexpr CCITTCode kCCITTWhiteCodes[64 + 27] = {
    // terminating codes 0..63
    C("00110101"), C("000111"), C("0111"), C("1000"), C("1011"), C("1100"), C("1110"), C("1111"),
    C("10011"), C("10100"), C("00111"), C("01000"), C("001000"), C("000011"), C("110100"), C("110101"),
    C("101010"), C("101011"), C("0100111"), C("0001100"), C("0001000"), C("0010111"), C("0000011"),
    C("0000100"), C("0101000"), C("0101011"), C("0010011"), C("0100100"), C("0011000"), C("00000010"),
    C("00000011"), C("00011010"), C("00011011"), C("00010010"), C("00010011"), C("00010100"),
    C("00010101"), C("00010110"), C("00010111"), C("00101000"), C("00101001"), C("00101010"),
    C("00101011"), C("00101100"), C("00101101"), C("00000100"), C("00000101"), C("00001010"),
    C("00001011"), C("01010010"), C("01010011"), C("01010100"), C("01010101"), C("00100100"),
    C("00100101"), C("01011000"), C("01011001"), C("01011010"), C("01011011"), C("01001010"),
    C("01001011"), C("00110010"), C("00110011"), C("00110100"),
    // make-up codes 64..1728
    C("11011"), C("10010"), C("010111"), C("0110111"), C("00110110"), C("00110111"), C("01100100"),
    C("01100101"), C("01101000"), C("01100111"), C("011001100"), C("011001101"), C("011010010"),
    C("011010011"), C("011010100"), C("011010101"), C("011010110"), C("011010111"), C("011011000"),
    C("011011001"), C("011011010"), C("011011011"), C("010011000"), C("010011001"), C("010011010"),
    C("011000"), C("010011011"),
};

// Index 0..63 is the run length itself; a make-up length m sits at 64 + m / 64 - 1, so 128 is
// entry 65. The white array has the same layout.
constexpr CCITTCode kCCITTBlackCodes[64 + 27] = {
    // terminating codes 0..63
    C("0000110111"), C("010"), C("11"), C("10"), C("011"), C("0011"), C("0010"), C("00011"),
    C("000101"), C("000100"), C("0000100"), C("0000101"), C("0000111"), C("00000100"), C("00000111"),
    C("000011000"), C("0000010111"), C("0000011000"), C("0000001000"), C("00001100111"),
    C("00001101000"), C("00001101100"), C("00000110111"), C("00000101000"), C("00000010111"),
    C("00000011000"), C("000011001010"), C("000011001011"), C("000011001100"), C("000011001101"),
    C("000001101000"), C("000001101001"), C("000001101010"), C("000001101011"), C("000011010010"),
    C("000011010011"), C("000011010100"), C("000011010101"), C("000011010110"), C("000011010111"),
    C("000001101100"), C("000001101101"), C("000011011010"), C("000011011011"), C("000001010100"),
    C("000001010101"), C("000001010110"), C("000001010111"), C("000001100100"), C("000001100101"),
    C("000001010010"), C("000001010011"), C("000000100100"), C("000000110111"), C("000000111000"),
    C("000000100111"), C("000000101000"), C("000001011000"), C("000001011001"), C("000000101011"),
    C("000000101100"), C("000001011010"), C("000001100110"), C("000001100111"),
    // make-up codes 64..1728
    C("0000001111"), C("000011001000"), C("000011001001"), C("000001011011"), C("000000110011"),
    C("000000110100"), C("000000110101"), C("0000001101100"), C("0000001101101"), C("0000001001010"),
    C("0000001001011"), C("0000001001100"), C("0000001001101"), C("0000001110010"),
    C("0000001110011"), C("0000001110100"), C("0000001110101"), C("0000001110110"),
    C("0000001110111"), C("0000001010010"), C("0000001010011"), C("0000001010100"),
    C("0000001010101"), C("0000001011010"), C("0000001011011"), C("0000001100100"),
    C("0000001100101"),
};

// Make-up codes for 1792 to 2560 in steps of 64, used for both colours.
constexpr CCITTCode kCCITTExtCodes[13] = {
    C("00000001000"), C("00000001100"), C("00000001101"), C("000000010010"), C("000000010011"),
    C("000000010100"), C("000000010101"), C("000000010110"), C("000000010111"), C("000000011100"),
    C("000000011101"), C("000000011110"), C("000000011111"),
};

// Indexed by CCITTMode, so the order must follow that enum. The overlap check cannot notice two
// swapped entries.
constexpr CCITTCode kCCITTModeCodes[CCITTModeExt + 1] = {
    {0, 0},        C("0001"),    C("001"),     C("1"),       C("011"),    C("000011"),
    C("0000011"),  C("010"),     C("000010"),  C("0000010"), C("0000001"),
};
// clang-format on

namespace {

// Must be no less than the longest code, 13 bits, or the shift in Put would go wrong.
constexpr int kRunBits = CCITT_RUN_LOOKUP_BITS;
using RunTable = std::array<QSUns16, 1u << kRunBits>;

// Fills each index that begins with the code, whatever bits follow. In a 13-bit table the white
// code 0111 for run 2 has shift 9 and covers entries 3584 to 4095, each holding 0x4002.
constexpr void Put(RunTable &t, CCITTCode c, unsigned value) {
  const unsigned shift = kRunBits - c.len;
  const unsigned first = static_cast<unsigned>(c.bits) << shift;
  for (unsigned i = 0; i < (1u << shift); ++i) {
    // Codes of one table never share a prefix; a clash stops the build.
    if (t[first + i] != 0) throw "overlapping codes";
    // Length in the top four bits, value in the low twelve. The length keeps the entry nonzero
    // even for run 0, so 0 can mean "no code".
    t[first + i] = static_cast<QSUns16>((c.len << 12) | value);
  }
}

constexpr RunTable BuildRuns(const CCITTCode *codes) {
  RunTable t{};
  for (unsigned i = 0; i < 64; ++i) Put(t, codes[i], i);
  for (unsigned i = 0; i < 27; ++i) Put(t, codes[64 + i], 64 * (i + 1));
  for (unsigned i = 0; i < 13; ++i) Put(t, kCCITTExtCodes[i], 1792 + 64 * i);
  Put(t, CCITTCode{CCITT_EOL_BITS, CCITT_EOL_LEN}, CCITT_RUN_EOL);
  // These are eight zeros, a one and the three bits of x. Only x = 7 enters uncompressed mode; the
  // rest are entered so that the decoder can reject them.
  for (unsigned x = 0; x < 8; ++x)
    Put(t, CCITTCode{static_cast<QSUns16>(0x8 | x), 12}, x == 7 ? CCITT_RUN_UNCOMPRESSED : CCITT_RUN_OTHER_EXT);
  return t;
}

// Same scheme with a 7-bit index, the length above a 4-bit mode. The one-bit V0 code alone fills
// entries 64 to 127.
constexpr std::array<uint8_t, 128> BuildModes() {
  std::array<uint8_t, 128> t{};
  for (unsigned m = CCITTModePass; m <= CCITTModeExt; ++m) {
    const CCITTCode c = kCCITTModeCodes[m];
    const unsigned shift = 7 - c.len;
    for (unsigned i = 0; i < (1u << shift); ++i) {
      if (t[(static_cast<unsigned>(c.bits) << shift) + i] != 0) throw "overlapping codes";
      t[(static_cast<unsigned>(c.bits) << shift) + i] = static_cast<uint8_t>((c.len << 4) | m);
    }
  }
  // The mode codes cover the other 127 entries. Seven zeros may begin an EOL and are no mode, so
  // Decode2D fails the row on this entry.
  t[0] = static_cast<uint8_t>((7 << 4) | CCITTModeZeros);
  return t;
}

// Being constexpr, the tables are built by the compiler, which is what turns a clash into a build
// error.
constexpr RunTable kWhite = BuildRuns(kCCITTWhiteCodes);
constexpr RunTable kBlack = BuildRuns(kCCITTBlackCodes);
constexpr std::array<uint8_t, 128> kModes = BuildModes();

}  // namespace

const QSUns16 *const kCCITTWhiteLookup = kWhite.data();
const QSUns16 *const kCCITTBlackLookup = kBlack.data();
const uint8_t *const kCCITTModeLookup = kModes.data();
