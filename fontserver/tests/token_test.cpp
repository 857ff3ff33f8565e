/*
 * These tests drive the font parser from raw bytes up to tokens: number conversion, bracket
 * skipping, eexec decryption and detection of the font kind. ScanFixture feeds a program to an
 * FSParser in blocks of a chosen size, and many tests repeat the same text with tiny blocks so
 * that tokens and hex pairs straddle block edges. Encrypted programs are built here with Encrypt
 * and Hex, then read back through the same scanner as clear text. Failures are raised as codes,
 * which FSTry returns and Tokens() records as a final pair with kind -100.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fs_parse_util.h"

namespace {

using Tokens = std::vector<std::pair<int, std::string>>;

std::string Encrypt(const std::string &plain) { return Encipher(plain, 55665); }

// Writes two digits per byte and a CR LF after every lineLength bytes, or no breaks when it is 0.
// Two bytes "AB" with lineLength 1 become "41", CR LF, "42", CR LF, so a break never splits a
// pair.
std::string Hex(const std::string &bytes, size_t lineLength) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast, a byte of 0x80 or more could be negative and index outside the digit
    // table.
    unsigned char c = (unsigned char)bytes[i];
    out += digits[c >> 4];
    out += digits[c & 15];
    if (lineLength && (i + 1) % lineLength == 0) out += "\r\n";
  }
  return out;
}

// A minus sign starts a number only if a digit, or a point and a digit, follows; "-|" and "-.x"
// stay executable names. Strings keep balanced inner parentheses and lose a backslash with its
// line break, while hex strings are returned as undecoded text. Comments vanish up to CR or LF,
// except the two %% keywords that have token kinds of their own.
TEST(FontTokenizer, TokenCases) {
  struct Case {
    const char *text;
    Tokens expected;
  } cases[] = {
      {"16#1F", {{FSTokNumber, "16#1"}, {FSTokExec, "F"}}},
      {"1.5e+3", {{FSTokNumber, "1.5e"}, {FSTokExec, "+3"}}},
      {"1.5e-3 -5 .5", {{FSTokNumber, "1.5e-3"}, {FSTokNumber, "-5"}, {FSTokNumber, ".5"}}},
      {"[.001 -.5e1]", {{FSTokOpen, "["}, {FSTokNumber, ".001"}, {FSTokNumber, "-.5e1"}, {FSTokClose, "]"}}},
      {"-.x -. .", {{FSTokExec, "-.x"}, {FSTokExec, "-."}, {FSTokExec, "."}}},
      {"-| |- -x", {{FSTokExec, "-|"}, {FSTokExec, "|-"}, {FSTokExec, "-x"}}},
      {"/Name/Other", {{FSTokLiteral, "Name"}, {FSTokLiteral, "Other"}}},
      {"/ x", {{FSTokLiteral, ""}, {FSTokExec, "x"}}},
      {"[{]}", {{FSTokOpen, "["}, {FSTokOpen, "{"}, {FSTokClose, "]"}, {FSTokClose, "}"}}},
      {"(a(b)c\\)\\101\\n\\\r\nz)", {{FSTokString, "a(b)c)A\nz"}}},
      {"(\\0101)", {{FSTokString, "A"}}},
      {"<00 41>x", {{FSTokHexString, "00 41"}, {FSTokExec, "x"}}},
      {"%%Whatever 1 2\n/a", {{FSTokLiteral, "a"}}},
      {"% plain\r/a%%CheckSum", {{FSTokLiteral, "a"}, {FSTokCheckSum, "CheckSum"}}},
      {"%%OriginalFont: X", {{FSTokOriginalFont, "OriginalFont:"}, {FSTokExec, "X"}}},
      {"\x08x", {{FSTokExec, "\x08x"}}},
      {"/abc", {{FSTokLiteral, "abc"}}},  // the end ends the name
      {"(abc", {{-100, "-4"}}},
      {"<41", {{-100, "-4"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // With one-byte blocks every longer token must survive a refill in its middle.
    for (size_t block : {size_t(4096), size_t(1), size_t(2)}) {
      ScanFixture f(c.text, block);
      EXPECT_EQ(f.Tokens(), c.expected) << "block size " << block;
    }
  }
}

// PostScript reads ".5" and "-.5" as reals, as it does "0.5".
TEST(FontTokenizer, LeadingPointNumbersAreReals) {
  // Fixed values carry 16 fraction bits and are rounded to nearest: .001 * 65536 is 65.536, hence
  // 66.
  struct Case {
    const char *text;
    QSFixed fixed;
  } cases[] = {{".5", 0x8000}, {"-.25", -0x4000}, {".001", 66}, {"-.5e1", -5 * 65536}, {"12.", 12 * 65536}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ScanFixture f(c.text, 1);
    ASSERT_EQ(FSScanToken(f.parser()), FSTokNumber);
    EXPECT_TRUE(f.parser()->real);
    EXPECT_EQ(FSTokenFixed(f.parser()), c.fixed);
  }
}

// Malformed text such as "1.5x" and values too large for 16.16, such as 100000.0, both give
// 0x7FFFFFFF instead of raising. FSParseInteger does raise, for text that is no number and for a
// radix of 37.
TEST(FontTokenizer, NumberConversions) {
  struct Case {
    const char *text;
    QSFixed fixed;
  } cases[] = {{"0.039625", 2597},    {"1.5e1", 15 * 65536},   {"-0.5", -32768},     {"16#1F", 31 * 65536},
               {"1e-3", 66},          {"32767.5", 0x7FFF8000}, {"1.5x", 0x7FFFFFFF}, {"100000.0", 0x7FFFFFFF},
               {"-2#101", -5 * 65536}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FSDecimalToFixed(c.text), c.fixed);
  }
  // Frac values carry 30 fraction bits: 0.001 * 2^30 is 1073741.8, rounded to 1073742.
  EXPECT_EQ(FSDecimalToFrac("0.001"), 1073742);
  EXPECT_EQ(FSDecimalToFrac("-1"), -0x40000000);
  EXPECT_EQ(FSParseInteger("8#777"), 511);
  EXPECT_EQ(FSParseInteger("-36#z"), -35);
  EXPECT_EQ(FSTry([] { FSParseInteger("x1"); }), FSParseSyntax);
  EXPECT_EQ(FSTry([] { FSParseInteger("37#1"); }), FSParseSyntax);
}

TEST(FontTokenizer, CurrentFileInsideASkippedProcedureIsNotActedOn) {
  ScanFixture f("{currentfile eexec (x}) [y]} /after");
  FSParser *p = f.parser();
  ASSERT_EQ(FSScanToken(p), FSTokOpen);
  // The opening bracket must already have been scanned. Acting on the eexec inside the braces
  // would start decrypting the clear text that follows.
  FSSkipBracket(p);
  EXPECT_FALSE(p->eexec);
  EXPECT_EQ(FSScanToken(p), FSTokLiteral);
  EXPECT_STREQ(FSTokenText(p), "after");
}

// A bracketed group is skipped whole unless FSTokOpen is itself wanted, so /x inside the array is
// not found and y is. A stray closing bracket or the end of input raises FSParseSyntax.
TEST(FontTokenizer, SkipUntilAnyStopsAtTheFirstWantedKind) {
  struct Case {
    const char *program;
    std::vector<QSInt32> kinds;
    QSInt32 found;  // or the raised code
    const char *text;
  } cases[] = {
      {"[ /x 1 ] 5 /y", {FSTokLiteral}, FSTokLiteral, "y"},
      {"[ /x 1 ] 5 /y", {FSTokLiteral, FSTokNumber}, FSTokNumber, "5"},
      {"{ 1 } [ /z", {FSTokOpen}, FSTokOpen, nullptr},
      {"/x ] 5", {FSTokNumber}, FSParseSyntax, nullptr},
      {"/x /y", {FSTokNumber}, FSParseSyntax, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    ScanFixture f(c.program);
    FSParser *p = f.parser();
    QSInt32 got = 0;
    // FSTry gives 0 when nothing was raised, so got keeps the kind found; otherwise the raised
    // code replaces it.
    if (QSInt32 raised = FSTry([&] { got = FSSkipUntilAny(p, c.kinds.data(), (QSInt32)c.kinds.size()); })) got = raised;
    EXPECT_EQ(got, c.found);
    if (c.text) {
      EXPECT_STREQ(FSTokenText(p), c.text);
    }
    EXPECT_FALSE(p->suppressCurrentFile && got > 0);
  }
}

// The braces balance, so it is the depth alone that raises the error.
TEST(FontTokenizer, DeepNestingIsRefused) {
  ScanFixture f(std::string(5000, '{') + std::string(5000, '}'));
  FSParser *p = f.parser();
  ASSERT_EQ(FSScanToken(p), FSTokOpen);
  EXPECT_EQ(FSTry([&] { FSSkipBracket(p); }), FSParseSyntax);
}

TEST(FontTokenizer, OverlongTokenIsRefused) {
  ScanFixture f("/" + std::string(200000, 'a'));
  EXPECT_EQ(f.Tokens(), (Tokens{{-100, "-4"}}));
}

// A program whose encrypted part says `secret` and then leaves eexec.
std::string EexecProgram(bool hex, size_t lineLength) {
  // The first four plain bytes are dropped after decryption, so "abcd" never shows up in a token.
  // The space after closefile ends that name while still inside the cipher text.
  std::string plain = "abcd/secret (text) 42 currentfile closefile ";
  std::string cipher = Encrypt(plain);
  std::string body = hex ? Hex(cipher, lineLength) : cipher;
  return "/before currentfile eexec\r\n" + std::string(hex ? "" : "") + body + "\n/after";
}

TEST(EexecInput, BinaryAndHexGiveTheSameTokens) {
  // The scanner consumes "currentfile eexec" without returning a token, and of the closing pair
  // only closefile is returned.
  Tokens expected = {{FSTokLiteral, "before"}, {FSTokLiteral, "secret"}, {FSTokString, "text"},
                     {FSTokNumber, "42"},      {FSTokExec, "closefile"}, {FSTokLiteral, "after"}};
  struct Case {
    bool hex;
    size_t line;
  } cases[] = {{false, 0}, {true, 0}, {true, 7}, {true, 1}};
  for (const auto &c : cases) {
    for (size_t block : {size_t(4096), size_t(1), size_t(3), size_t(5)}) {
      SCOPED_TRACE(testing::Message() << "hex " << c.hex << " line " << c.line << " block " << block);
      std::string program = EexecProgram(c.hex, c.line);
      // In binary form each byte after the separator counts as cipher text, so a single CR is
      // used; in hex form line breaks carry no data and CR LF can stay.
      if (!c.hex) program.replace(program.find("\r\n"), 2, "\r");
      ScanFixture f(program, block);
      EXPECT_EQ(f.Tokens(), expected);
    }
  }
}

// The item follows 12 enciphered bytes. Unbroken, its hex starts at 18 + 24 = 42 in the file; with
// a break after every 3 bytes, four CR LF pairs move it to 50.
TEST(EexecInput, HexPositionsCountLineBreaks) {
  std::string plain = "abcd/x 5 RD 12345 ND";
  std::string cipher = Encrypt(plain);
  for (size_t line : {size_t(0), size_t(3), size_t(1)}) {
    for (size_t block : {size_t(4096), size_t(7), size_t(2)}) {
      SCOPED_TRACE(testing::Message() << "line " << line << " block " << block);
      std::string head = "currentfile eexec\n";
      std::string program = head + Hex(cipher, line);
      ScanFixture f(program, block);
      FSParser *p = f.parser();
      ASSERT_EQ(FSScanToken(p), FSTokLiteral);
      QSInt32 n = 0, b = 0, off = 0;
      QSUns16 key = 0;
      // Reads the count, the RD name and one space itself, so only the /x literal is scanned
      // beforehand. It reports the block number, the offset in that block and the key state before
      // the item's first byte.
      const unsigned char *bytes = FSReadBinaryItem(p, &n, &b, &off, &key);
      ASSERT_EQ(n, 5);
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes), 5), "12345");
      // The offset, counted in the file, points at the hex text of the
      // item's first cipher byte; decrypting from the key gives '1'.
      size_t fileOffset = (size_t)off + (size_t)b * block;
      ASSERT_LT(fileOffset + 1, program.size());
      std::string pair = program.substr(fileOffset, 2);
      unsigned cipherByte = (unsigned)std::stoul(pair, nullptr, 16);
      // The high byte of the 16-bit key is what gets XORed with the cipher byte, so a key one step
      // early or late would not give '1'.
      EXPECT_EQ((char)(cipherByte ^ (key >> 8)), '1');
    }
  }
}

// When cipher text and tail share a block, the bytes after closefile must be read as they stand in
// the file, not decrypted.
TEST(EexecInput, LeavingEexecRestoresTheRestOfTheBlock) {
  std::string tail = " (clear (text)) /more";
  std::string program = "currentfile eexec\r" + Encrypt("abcd/in currentfile closefile\n") + tail;
  ScanFixture f(program);
  Tokens expected = {
      {FSTokLiteral, "in"}, {FSTokExec, "closefile"}, {FSTokString, "clear (text)"}, {FSTokLiteral, "more"}};
  EXPECT_EQ(f.Tokens(), expected);
}

// The end is sticky: further reads keep returning -1, and the scanner then reports FSTokEnd.
TEST(EexecInput, EndOfInputStays) {
  ScanFixture f("x");
  FSParser *p = f.parser();
  EXPECT_EQ(FSInputNextByte(p), 'x');
  EXPECT_EQ(FSInputNextByte(p), -1);
  EXPECT_EQ(FSInputNextByte(p), -1);
  EXPECT_EQ(FSScanToken(p), FSTokEnd);
}

// Ordinary comment lines before the header are passed over. With an empty, cut-off or undecided
// header, the kind passed as second argument comes back.
TEST(FontKind, HeaderCommentDecides) {
  struct Case {
    const char *text;
    int kind;
  } cases[] = {{"%!FontType1-1.0: Name 1\n", FSKindType1},
               {"%!PS-Font-1.0: Name 1\n", FSKindType1},
               {"%!PS-Thing-3.0 Resource-CIDFont\n", FSKindCIDFont},
               {"% comment\n%\n%!PS-Thing-3.0 Resource-CMap\n", FSKindCMap},
               {"%!PS-Thing-3.0 Resource-Font\n", 7},
               {"/FontName /X def", FSKindType1},
               {"%!PS\n", FSKindType1},
               {"%!PS-", FSKindType1},
               {"", FSKindType1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ScanFixture f(c.text);
    EXPECT_EQ(FSDetectFontKind(f.parser(), FSKindType1), c.kind);
  }
}

}  // namespace
