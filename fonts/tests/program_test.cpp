// Whole Type 1 programs: creation checks, segments and encryption, the
// font and Private dictionaries, encodings, and text from the font kept
// inside its strings and names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "cff_builder.h"
#include "cff_priv.h"
#include "cff_test_util.h"

namespace cfftest {
namespace {

// Both encryptions are switched off whatever the caller's options say, eexec with 0 and the
// charstrings with lenIV -1, so that a test can search the returned text directly. A nonzero
// creation code takes precedence in result; otherwise it holds the conversion's code, so a failure
// in either step shows.
std::string ClearText(const CffFont& f, int* result = nullptr, Options o = {}) {
  o.eexec = 0;
  o.lenIV = -1;
  Conversion conv = Convert(f.Build(), o);
  if (result) *result = conv.create ? conv.create : conv.result;
  return conv.Text();
}

// Undoes eexec encryption: the key starts at 55665, its high byte is XORed with each cipher byte,
// and the cipher byte, not the plain one, feeds the next key. The four lead-in bytes stay at the
// front of the result, so program text begins at offset 4.
std::string Decrypt(const std::string& cipher) {
  std::string plain;
  uint16_t r = 55665;
  for (unsigned char c : cipher) {
    plain += static_cast<char>(c ^ (r >> 8));
    // The unsigned constants keep the product, which can pass the range of a signed int, in
    // wrapping arithmetic; the cast then keeps the low 16 bits as the next key.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return plain;
}

int g_blocks = 0;
// Counts blocks, not bytes: a first allocation adds one, freeing a held block takes one away, and
// growing a block changes nothing.
int CountingResize(void** block, uint32_t size) {
  if (size == 0) {
    if (*block) --g_blocks;
    std::free(*block);
    *block = nullptr;
    return 1;
  }
  if (*block == nullptr) ++g_blocks;
  void* p = std::realloc(*block, size);
  // When realloc fails the old block is still valid, so *block is left alone and can still be
  // freed.
  if (!p) return 0;
  *block = p;
  return 1;
}

TEST(CffConvCreate, RejectsBadFontSetsAndFreesEverything) {
  std::string good = CffFont{}.Build();
  std::string v2 = good;
  v2[0] = 2;
  CffFont badStrings;
  badStrings.strings = {"abc"};
  std::string offSize5 = badStrings.Build();
  size_t at = offSize5.find(Index({"abc"}));
  // An INDEX opens with a two-byte count, so its offset size is the third byte; the format allows
  // 1 to 4 there.
  offSize5[at + 2] = 5;
  struct Case {
    const char* what;
    std::string data;
    int result;
  } cases[] = {
      {"49 bytes", std::string(49, '\x01'), 1},
      {"major version 2", v2, 9},
      {"String INDEX offset size 5", offSize5, 10},
      {"cut in the Top DICT INDEX", good.substr(0, 50), 11},
  };
  CFFConvCallbacks procs = *CFFConvStandardCallbacks();
  procs.resize = CountingResize;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_blocks = 0;
    CFFConvContext* ctx = nullptr;
    EXPECT_EQ(CFFConvCreate(reinterpret_cast<const uint8_t*>(c.data.data()), static_cast<uint32_t>(c.data.size()), &ctx,
                            &procs, 0, nullptr),
              c.result);
    // A refused font leaves the caller no context to destroy, so creation itself must have given
    // back what it took, which the block count then shows.
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(g_blocks, 0);
  }
  CFFConvContext* none = nullptr;
  EXPECT_EQ(CFFConvDestroy(&none), 0);
}

TEST(CffConvCreate, AcceptsAnEmptyStringIndex) {
  int rc;
  ClearText(CffFont{}, &rc);
  EXPECT_EQ(rc, 0);
}

TEST(CffConvWrite, HandsTextThenEexecThenTextSegments) {
  Conversion conv = Convert(CffFont{}.Build());
  ASSERT_EQ(conv.result, 0);
  ASSERT_EQ(conv.segments.size(), 3u);
  EXPECT_EQ(conv.segments[0].encrypted, 0u);
  EXPECT_EQ(conv.segments[1].encrypted, 1u);
  EXPECT_EQ(conv.segments[2].encrypted, 0u);
  const std::string& head = conv.segments[0].bytes;
  EXPECT_EQ(head.substr(head.size() - 18), "currentfile eexec ");
  std::string plain = Decrypt(conv.segments[1].bytes);
  EXPECT_EQ(plain.substr(4, 16), "dup /Private 12 ");
  EXPECT_EQ(plain.substr(plain.size() - 27), "mark currentfile closefile\n");
  // Eight lines of 64 make the 512 zeros that end a Type 1 program, padding for readers that read
  // ahead during eexec; cleartomark then drops them along with the mark pushed at the end of the
  // encrypted part.
  std::string zeros(64, '0');
  std::string tail = "\r\n";
  for (int i = 0; i < 8; ++i) tail += zeros + "\r\n";
  EXPECT_EQ(conv.segments[2].bytes, tail + "cleartomark\r\n");
}

TEST(CffConvWrite, OutputPiecesFollowTheBufferSize) {
  CffFont f;
  // The 300 glyphs make the program long enough to fill the largest buffer; with a total below
  // 4095 bytes no piece could reach the size expected.
  f.glyphs.assign(300, N(500) + O(14));
  struct Case {
    // Sizes 0 and 10000 are both expected to give pieces of up to 4095 bytes: zero selects a
    // default and a large request is capped.
    uint16_t size;
    size_t biggest;  // flushed before full; longer writes pass whole
  } cases[] = {{0, 4095}, {10000, 4095}, {2046, 2045}, {100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Options o;
    o.bufferSize = c.size;
    Conversion conv = Convert(f.Build(), o);
    ASSERT_EQ(conv.result, 0);
    size_t biggest = 0;
    for (const Segment& s : conv.pieces) biggest = std::max(biggest, s.bytes.size());
    EXPECT_EQ(biggest, c.biggest);
  }
}

TEST(CffConvWrite, ClampsLenIV) {
  // A Type 1 reader assumes 4, so that value needs no line; 7 is brought down to 4 and writes none
  // either, while -5 is brought up to -1.
  struct Case {
    int lenIV;
    const char* line;  // nullptr: no lenIV line
  } cases[] = {{4, nullptr}, {7, nullptr}, {0, "/lenIV 0 def"}, {-5, "/lenIV -1 def"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lenIV);
    Options o;
    o.eexec = 0;
    o.lenIV = c.lenIV;
    std::string text = Convert(CffFont{}.Build(), o).Text();
    size_t at = text.find("/lenIV");
    if (c.line)
      EXPECT_EQ(text.substr(at, std::strlen(c.line)), c.line);
    else
      EXPECT_EQ(at, std::string::npos);
  }
}

TEST(FontDictionary, WritesDefaultsAndTopDictEntries) {
  CffFont f;
  f.topEntries = N(2) + E(5) + N(1) + N(2) + N(3) + N(4) + O(5);
  std::string text = ClearText(f);
  // FontInfo is sized two above its entries: the four defaults give 6 here, and a font that adds
  // FullName gets 7.
  EXPECT_EQ(text.substr(0, 41), "11 dict begin\r\n/FontInfo 6 dict dup begin");
  EXPECT_NE(text.find("begin\r\n/ItalicAngle 0 def\r\n/isFixedPitch false def\r\n"
                      "/UnderlinePosition -100 def\r\n/UnderlineThickness 50 def\r\n"
                      "end readonly def\r\n/FontName /TestFont def\r\n/FontType 1 def\r\n"
                      "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\r\n"
                      "/Encoding StandardEncoding def\r\n/PaintType 2 def\r\n"
                      "/FontBBox { 1 2 3 4 } readonly def\r\ncurrentdict end\r\n"),
            std::string::npos)
      << text;
  // No eexec: the program ends with definefont.
  EXPECT_EQ(text.substr(text.size() - 38), "dup/FontName get exch definefont pop\r\n");
}

TEST(FontDictionary, FontInfoKeysAreGatheredWhateverTheirOrder) {
  // FontBBox, then FullName and UnderlinePosition: the order many producers write.
  CffFont f;
  // SIDs 0 to 390 are the standard strings, so 391 is the font's first own string, here "Full".
  f.topEntries = N(1) + N(2) + N(3) + N(4) + O(5) + N(391) + O(2) + N(-90) + E(3);
  f.strings = {"Full"};
  int rc;
  std::string text = ClearText(f, &rc);
  ASSERT_EQ(rc, 0);
  // The font's -90 replaces the default -100 instead of following it, so UnderlinePosition is
  // written after the defaults that remain.
  EXPECT_NE(text.find("11 dict begin\r\n/FontInfo 7 dict dup begin\r\n/ItalicAngle 0 def\r\n"
                      "/isFixedPitch false def\r\n/UnderlineThickness 50 def\r\n"
                      "/FullName (Full) readonly def\r\n/UnderlinePosition -90 def\r\n"
                      "end readonly def\r\n"),
            std::string::npos)
      << text;
  EXPECT_LT(text.find("end readonly def"), text.find("/FontBBox { 1 2 3 4 }"));
}

TEST(FontDictionary, CidKeyedFontsAreRefused) {
  CffFont f;
  // ROS (Orvane, Identity, 0), then FDArray and FDSelect offsets.
  f.topEntries = N(391) + N(392) + N(0) + E(30) + N(0) + E(36) + N(0) + E(37);
  f.strings = {"Orvane", "Identity"};
  int rc;
  ClearText(f, &rc);
  EXPECT_EQ(rc, CFFCIDKeyed);
}

TEST(FontDictionary, TextFromTheFontCannotLeaveItsStringOrName) {
  CffFont f;
  f.name = "Bad Name/x)";
  f.strings = {"a) show (b\\", std::string("\x01\xff", 2), "odd/name"};
  f.topEntries = N(391) + O(1) + N(392) + E(0);
  f.privateEntries = N(391) + E(21);
  f.topEntries += N(391) + E(21);              // PostScript entries
  f.charset = std::string("\x00\x01\x89", 3);  // glyph 1 is "odd/name" (SID 393)
  // The charset data leaves out glyph 0, which is .notdef, so a second glyph is needed to bring in
  // the odd name.
  f.glyphs = {N(0) + O(14), N(0) + O(14)};
  int rc;
  std::string text = ClearText(f, &rc);
  ASSERT_EQ(rc, 0);
  // Unescaped, the first parenthesis would close the string and show would run as an operator. The
  // escaped form also keeps this line from matching the later search for the raw text.
  EXPECT_NE(text.find("/Notice (a\\) show \\(b\\\\) readonly def"), std::string::npos);
  EXPECT_NE(text.find("/Copyright (\\001\\377) readonly def"), std::string::npos);
  // A space, slash or parenthesis would end a PostScript name, so each becomes # and its two hex
  // digits: 0x20, 0x2f and 0x29 here.
  EXPECT_NE(text.find("/FontName /Bad#20Name#2fx#29 def"), std::string::npos);
  EXPECT_NE(text.find("\r\n/odd#2fname "), std::string::npos);
  // The PostScript entries are not copied into the program.
  EXPECT_EQ(text.find("a) show"), std::string::npos);
}

TEST(PrivateDictionary, KeysWithoutOperandsAreEmptyArrays) {
  CffFont f;
  f.privateEntries = O(6) + O(8) + O(7) + E(12) + N(5) + O(10);
  int rc;
  std::string text = ClearText(f, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NE(text.find("/BlueValues [ ] |-\r\n/FamilyBlues [ ] |-\r\n/OtherBlues [ ] |-\r\n"
                      "/StemSnapH [ ] |-\r\n/StdHW [ 5 ] |-\r\n"),
            std::string::npos)
      << text;
  // The empty array written as a required entry is for fonts without the key; a BlueValues without
  // operands already counts as present.
  EXPECT_EQ(text.find("/BlueValues [] def"), std::string::npos);
  // A number key still needs its operand.
  f.privateEntries = E(9);
  ClearText(f, &rc);
  EXPECT_EQ(rc, CFFMissingOperands);
}

TEST(PrivateDictionary, TurnsDeltasIntoValuesAndAddsRequiredEntries) {
  CffFont f;
  // Each array value is the sum of the operands so far: -15, then -15+15=0, 0+485=485 and
  // 485+15=500.
  f.privateEntries =
      N(-15) + N(15) + N(485) + N(15) + O(6) + N(80) + O(10) + N(50) + N(30) + E(12) + N(80) + N(5) + N(5) + E(13);
  std::string text = ClearText(f);
  EXPECT_NE(text.find("/BlueValues [ -15 0 485 500 ] |-\r\n"), std::string::npos);
  EXPECT_NE(text.find("/StemSnapH [ 50 80 ] |-\r\n"), std::string::npos);
  // A run-time check follows the StemSnapV array before it is stored: the array is swapped for [0
  // 90] when systemdict has no internaldict or the number fetched is below 3.
  EXPECT_NE(text.find("/StemSnapV [ 80 85 90 ] \r\n systemdict /internaldict known"), std::string::npos);
  EXPECT_NE(text.find("get 3 lt} {pop pop true} ifelse}\r\n{true} ifelse {pop [0 90]} if |-\r\n"), std::string::npos);
  EXPECT_NE(text.find("/ForceBold false def\r\n"), std::string::npos);
  EXPECT_EQ(text.find("/BlueValues [] def"), std::string::npos);
  std::string bare = ClearText(CffFont{});
  EXPECT_NE(bare.find("/ForceBold false def\r\n/BlueValues [] def\r\n"), std::string::npos);
}

TEST(Charsets, GlyphsOutsideTheDataAreNotdef) {
  struct Case {
    const char* what;
    std::string charset;
    // Format 1 gives a first SID of 5 and one more, so glyphs 1 and 2 get 5 and 6 and glyph 3
    // falls back to 0. Format 2 has a two-byte count: 7 and two more.
    std::vector<uint32_t> sids;  // glyphs 0 to 3
  } cases[] = {
      {"format 1 range of two", std::string("\x01\x00\x05\x01", 4), {0, 5, 6, 0}},
      {"format 2 range", std::string("\x02\x00\x07\x00\x02", 5), {0, 7, 8, 9}},
      {"format 0 cut short", std::string("\x00\x00\x05", 3), {0, 5, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CffFont f;
    f.charset = c.charset;
    f.glyphs.assign(4, N(0) + O(14));
    std::string data = f.Build();
    // Cut the data right after the charset so nothing follows it.
    size_t at = data.find(c.charset);
    std::string cut = data;
    CFFConvContext* ctx = nullptr;
    // Only the size passed in ends at the charset; the buffer still holds the bytes behind it, so
    // reading too far could show up as a nonzero SID.
    ASSERT_EQ(CFFConvCreate(reinterpret_cast<const uint8_t*>(cut.data()), static_cast<uint32_t>(at + c.charset.size()),
                            &ctx, CFFConvStandardCallbacks(), 0, nullptr),
              0);
    ctx->charsetFormat = static_cast<uint8_t>(c.charset[0]);
    // Glyph SIDs are looked up from these context fields, set by hand since no conversion runs
    // here; the data starts after the format byte.
    ctx->charsetData = ctx->start + at + 1;
    for (uint32_t g = 0; g < c.sids.size(); ++g) EXPECT_EQ(CFFGlyphSID(ctx, g), c.sids[g]) << g;
    CFFConvDestroy(&ctx);
  }
}

TEST(Encodings, CustomAndExpertEncodingsListTheirGlyphs) {
  CffFont f;
  // Format 0x81: one range (code 65, two glyphs), one supplement (code 200,
  // SID 9 "parenleft").
  std::string enc("\x81\x01\x41\x01\x01\xc8\x00\x09", 8);
  f.glyphs.assign(3, N(0) + O(14));
  // The encoding follows the font data; point the Encoding key at it.
  f.topEntries = Int32(0) + O(16);
  size_t size = f.Build().size();
  // The first build only measures the font. The offset is right only if this operand takes as many
  // bytes as the zero did, so that both builds have the same length.
  f.topEntries = Int32(static_cast<int32_t>(size)) + O(16);
  std::string data = f.Build() + enc;
  Options o;
  o.eexec = 0;
  std::string text = Convert(data, o).Text();
  EXPECT_NE(text.find("for\r\ndup 65 /space put\r\ndup 66 /exclam put\r\ndup 200 /parenleft "
                      "put\r\nreadonly def"),
            std::string::npos)
      << text;

  CffFont expert;
  // An Encoding value of 1 names the predefined Expert encoding and is not an offset.
  expert.topEntries = N(1) + O(16);
  expert.charset = std::string("\x00\x00\xe5\x00\xe6", 5);  // exclamsmall, Hungarumlautsmall
  expert.glyphs.assign(3, N(0) + O(14));
  text = ClearText(expert);
  EXPECT_NE(text.find("for\r\ndup 33 /exclamsmall put\r\ndup 34 /Hungarumlautsmall put\r\n"
                      "readonly def"),
            std::string::npos)
      << text;
  // "percent" has no Expert code: it stays unencoded, the others keep theirs.
  expert.charset = std::string("\x00\x00\x05\x00\xe5", 5);
  int rc;
  text = ClearText(expert, &rc);
  ASSERT_EQ(rc, 0);
  // exclamsmall has moved from glyph 1 to glyph 2 and keeps code 33, so codes follow the SID and
  // not the glyph's position.
  EXPECT_NE(text.find("for\r\ndup 33 /exclamsmall put\r\nreadonly def"), std::string::npos) << text;
}

}  // namespace
}  // namespace cfftest
