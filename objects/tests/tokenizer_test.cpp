/*
 * Feeds short in-memory inputs to LymScanToken and compares what comes out with expected tokens.
 * Scan flattens a whole input into one line of text, joining the pieces of long strings and adding
 * the code of a raised error, so a test can be a table of Case rows. Tests that care about the
 * return value, the stream position or collected string data call LymScanToken or LymReadToken
 * themselves. One test scans unpacked PDF page contents twice, the second time with other white
 * space bytes, and expects equal token lists.
 */
#include "obj_test_util.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

using namespace objtest;

namespace {

// Every token of `input` as "i:12", "f:8000", "k:obj", "n:/Name", "s:bytes",
// followed by "!xxxxxxxx" when scanning raised.
std::string Scan(const std::string &input, bool skipComments = true, QSInt32 chunk = 7) {
  QSStream s = MemStream(input, chunk);
  LymToken tok{};
  std::string out, str;
  // Collects the pieces of a string that the scanner hands over before the token is complete. The
  // last piece does not come this way: it stays in the token's own text.
  LymChunkProc proc = [](LymToken *t, void *p) { static_cast<std::string *>(p)->append(t->text, (size_t)t->length); };
  QSErrorCode err = Raised([&] {
    for (;;) {
      // Without this, the pieces of an earlier long string would be put in front of the next one.
      str.clear();
      LymScanToken(s, skipComments, proc, &str, &tok);
      if (tok.kind == LymTokenEnd) break;
      if (!out.empty()) out += ' ';
      char buf[16];
      switch (tok.kind) {
        case LymTokenInteger: out += "i:" + std::to_string(tok.value); break;
        case LymTokenFixed:
          // Printed as unsigned hex of the 16.16 value, so a negative number shows its two's
          // complement: -0.5 is -0x8000 and gives ffff8000.
          snprintf(buf, sizeof buf, "f:%x", (unsigned)tok.value);
          out += buf;
          break;
        // Names and keywords share one token kind, and the leading slash tells them apart.
        case LymTokenName: out += (tok.text[0] == '/' ? "n:" : "k:") + std::string(tok.text, (size_t)tok.length); break;
        case LymTokenString: out += "s:" + str + std::string(tok.text, (size_t)tok.length); break;
      }
    }
  });
  // Closed after Raised has returned, so the stream is released whether or not scanning failed.
  QSStreamClose(s);
  if (err) {
    char buf[16];
    snprintf(buf, sizeof buf, "!%08x", (unsigned)err);
    // Added without a space, behind the tokens read before the error. The separator is written
    // after a successful scan, so a failing one leaves no stray space.
    out += buf;
  }
  return out;
}

// One table row: a label for the trace, the bytes to scan and the exact text Scan must return.
struct Case {
  const char *what;
  std::string input;
  std::string tokens;
};

}  // namespace

TEST(Tokenizer, LiteralStrings) {
  // Octal escapes take three digits at most, so \0053 is byte 5 followed by the character 3, and
  // \777 is 511, which modulo 256 is 0xff. The expected "\x05" and "3" are separate literals
  // because a C++ hex escape would otherwise take in the 3. An unknown escape such as \q just
  // loses its backslash.
  const Case cases[] = {
      {"balanced parentheses", "(a(b)c)", "s:a(b)c"},
      {"escaped parenthesis", "(a\\)b)", "s:a)b"},
      {"octal 101", "(\\101)", "s:A"},
      {"at most three octal digits", "(\\0053)",
       "s:\x05"
       "3"},
      {"octal modulo 256", "(\\777)", "s:\xff"},
      {"short octal before a letter", "(\\7x)", std::string("s:\x07x")},
      {"named escapes", "(\\n\\r\\t\\b\\f\\\\\\q)", "s:\n\r\t\b\f\\q"},
      {"CR LF becomes LF", "(a\r\nb)", "s:a\nb"},
      {"lone CR becomes LF", "(a\rb)", "s:a\nb"},
      {"line continuation", "(a\\\r\nb\\\nc\\\rd)", "s:abcd"},
      {"empty", "()", "s:"},
      {"unbalanced at end of data", "(abc", "!2002000e"},
      {"unbalanced nesting", "(a(b)", "!2002000e"},
      {"backslash at end of data", "(a\\", "!2002000e"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Scan(c.input), c.tokens);
  }
}

TEST(Tokenizer, LongStringGoesToTheChunkProcedureIn511ByteChunks) {
  std::string body(1200, 'x');
  // The letters repeat every 26 bytes and 511 is not a multiple of 26 (it leaves 17), so chunks
  // joined in the wrong order would not match the body.
  for (size_t i = 0; i < body.size(); ++i) body[i] = (char)('a' + i % 26);
  EXPECT_EQ(Scan("(" + body + ")"), "s:" + body);
}

TEST(Tokenizer, HexStrings) {
  // An odd last digit counts as the high half of a byte: 4 becomes 0x40, which is "@". A bad digit
  // and a missing closing bracket raise the same error.
  const Case cases[] = {
      {"pairs and odd digit", "<41 42\n4>", "s:AB@"},
      {"lower case", "<6a6B>", "s:jk"},
      {"empty", "<>", "s:"},
      {"bad digit", "<4G>", "!20020011"},
      {"end of data", "<414", "!20020011"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Scan(c.input), c.tokens);
  }
}

TEST(Tokenizer, NamesKeywordsAndDelimiters) {
  // The limit of 510 bytes includes the slash, hence 509 letters fit and 510 do not. A # without
  // two hex digits after it stays in the name as it is. A reference comes out as three separate
  // tokens. The NUL case passes its length because a plain C string would end at the NUL.
  const Case cases[] = {
      {"dictionary brackets", "<</A 1>>", "k:<< n:/A i:1 k:>>"},
      {"name with #42", "/A#42", "n:/AB"},
      {"#4 and a non-hex letter", "/A#4x", "n:/A#4x"},
      {"# and a delimiter", "/A#/B", "n:/A# n:/B"},
      {"#00 is refused", "/A#00", "!2002001d"},
      {"self-delimiting bytes", "[/a]{x}", "k:[ n:/a k:] k:{ k:x k:}"},
      {"reference", "12 0 R", "i:12 i:0 k:R"},
      {"form feed ends a keyword", "a\fb c", "k:a k:b k:c"},
      {"NUL ends a keyword", std::string("a\0b", 3), "k:a k:b"},
      {"lone closing angle", "> x", "k:> k:x"},
      {"510 bytes fit", "/" + std::string(509, 'n'), "n:/" + std::string(509, 'n')},
      {"511 bytes are refused", "/" + std::string(510, 'n'), "!20020010"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Scan(c.input), c.tokens);
  }
}

TEST(Tokenizer, NumbersAtTheirLimits) {
  // Fixed values are 16.16: 12.5 * 65536 is 0xc8000, and 0.00001 * 65536 is about 0.66, which
  // rounds to 1. Numbers out of range go to the nearest limit and raise nothing. A second point
  // ends the value, so 1.5.3 reads as 1.5.
  const Case cases[] = {
      {"leading zeros", "007", "i:7"},
      {"lone signs", "+ -", "i:0 i:0"},
      {"minus point five", "-.5", "f:ffff8000"},
      {"fixed 12.5", "12.5", "f:c8000"},
      {"two points", "1.5.3", "f:18000"},
      {"biggest integer", "2147483647", "i:2147483647"},
      {"integer clamps", "99999999999", "i:2147483647"},
      {"negative integer clamps", "-99999999999", "i:-2147483648"},
      {"fixed saturates", "40000.5", "f:7fffffff"},
      {"negative fixed saturates", "-40000.5", "f:80000000"},
      {"fixed rounds to 16 bits", "0.00001", "f:1"},
      {"exponent is a keyword", "1e5", "k:1e5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Scan(c.input), c.tokens);
  }
}

TEST(Tokenizer, CommentsAndEndOfFileMarker) {
  EXPECT_EQ(Scan("%comment\n12"), "i:12");
  // With comment skipping off, the end-of-file marker comes back as a keyword; with it on, the
  // marker vanishes like a comment.
  EXPECT_EQ(Scan("%%EOF\n", false), "k:%%EOF");
  EXPECT_EQ(Scan("%%EOF", true), "");
  QSStream s = MemStream("  %abc\r\n 12");
  LymToken tok{};
  // The result counts the bytes passed over before the token: 2 spaces, 4 of the comment, CR, LF
  // and 1 space make 9. No chunk procedure is needed as the input holds no string.
  EXPECT_EQ(LymScanToken(s, 1, nullptr, nullptr, &tok), 9);
  EXPECT_EQ(tok.kind, LymTokenInteger);
  EXPECT_EQ(tok.value, 12);
  QSStreamClose(s);
}

// NUL, TAB, LF, FF, CR and space are white space; a comment runs to the
// end of its line, across NUL and form feed.
TEST(Tokenizer, WhiteSpaceAndCommentEnds) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes, which would cut off a plain literal. In "\0003" the octal
  // escape ends after three digits, leaving NUL and then the character 3.
  const Case cases[] = {
      {"between numbers", "1\f2\0003\t4"s, "i:1 i:2 i:3 i:4"},
      {"ending a name", "/A\f/B\0/C"s, "n:/A n:/B n:/C"},
      {"ending a number before a keyword", "5\fR 6\0obj"s, "i:5 k:R i:6 k:obj"},
      {"inside a hex string", "<41\f42\0 43>"s, "s:ABC"},
      {"kept in a literal string", "(a\fb\0c)"s, "s:a\fb\0c"s},
      {"only white space", "\f\0 \f"s, ""},
      {"NUL inside a comment", "%a\0b\n7"s, "i:7"},
      {"form feed inside a comment", "%a\fb\r7"s, "i:7"},
      {"comment at the end of data", "7 %a\0b"s, "i:7"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Scan(c.input), c.tokens);
  }
  QSStream s = MemStream("\f\0%x\0y\n\f12"s);
  LymToken tok{};
  EXPECT_EQ(LymScanToken(s, 1, nullptr, nullptr, &tok), 8);
  EXPECT_EQ(tok.kind, LymTokenInteger);
  EXPECT_EQ(tok.value, 12);
  QSStreamClose(s);
}

// The page contents of manuals a real producer wrote read as the same
// tokens when their spaces and line feeds become NUL and form feed bytes.
TEST(Tokenizer, RealContentReadsTheSameWithNulAndFormFeedAsWhiteSpace) {
  QS_NATIVE_ONLY("the manuals and qpdf");
  QS_REQUIRE_TOOL("qpdf");
  qstest::TempFolder dir("tokreal");
  // Every token of the data: kind and text, or a string's kind and length.
  auto tokens = [](const std::string &data) {
    QSStream s = MemStream(data, 4096);
    std::vector<std::string> out;
    LymToken tok{};
    QSInt32 strLength = 0;
    LymChunkProc proc = [](LymToken *t, void *p) { *static_cast<QSInt32 *>(p) += t->length; };
    QSErrorCode err = Raised([&] {
      for (;;) {
        strLength = 0;
        LymScanToken(s, 1, proc, &strLength, &tok);
        if (tok.kind == LymTokenEnd) break;
        // A string is recorded by its total length and not its bytes, because the changed white
        // space also falls inside strings, where it is content.
        out.push_back(tok.kind == LymTokenString ? "s" + std::to_string(strLength + tok.length)
                                                 : std::to_string(tok.kind) + std::string(tok.text, tok.length));
      }
    });
    QSStreamClose(s);
    // The error code goes in as the last entry, so comparing two lists also compares how the scans
    // ended.
    out.push_back(std::to_string(err));
    return out;
  };
  int pages = 0;
  for (const char *name : {"letter", "typesetting"}) {
    SCOPED_TRACE(name);
    const std::string gz = std::string("/usr/share/doc/groff-base/examples/mom/") + name + ".pdf.gz";
    const std::string qdf = dir / (std::string(name) + ".qdf");
    ASSERT_EQ(qstest::RunCommand("zcat " + qstest::ShellQuote(gz) + " > " + qstest::ShellQuote(dir / "in.pdf") +
                                 " && qpdf --qdf --object-streams=disable " + qstest::ShellQuote(dir / "in.pdf") + " " +
                                 qstest::ShellQuote(qdf)),
              0);
    const std::string file = qstest::ReadWholeFile(qdf);
    for (size_t at = file.find("%% Contents for page"); at != std::string::npos;
         at = file.find("%% Contents for page", at + 1)) {
      // The data starts 7 bytes after this position, the length of "stream\n", and runs up to the
      // endstream keyword.
      const size_t from = file.find("stream\n", at), to = file.find("endstream", from);
      ASSERT_NE(to, std::string::npos);
      const std::string data = file.substr(from + 7, to - from - 7);
      ASSERT_EQ(data.find("BI"), std::string::npos);  // no image data to change
      std::string changed = data;
      int spaces = 0;
      // Spaces become NUL and form feed in turn. Some line feeds must stay: in a string, CR LF
      // counts as one byte and a backslash before a line feed removes both, so changing those
      // would alter string lengths.
      for (size_t i = 0; i < changed.size(); ++i) {
        if (changed[i] == ' ') changed[i] = spaces++ % 2 ? '\f' : '\0';
        // A line feed that is neither half of CR LF nor escaped.
        if (changed[i] == '\n' && i > 0 && data[i - 1] != '\r' && data[i - 1] != '\\') changed[i] = '\f';
      }
      const std::vector<std::string> want = tokens(data);
      EXPECT_GT(want.size(), 50u);
      EXPECT_EQ(want.back(), "0");
      EXPECT_EQ(tokens(changed), want);
      ++pages;
    }
  }
  // Guards against a run that finds no page markers, where the inner loop would compare nothing
  // and still pass.
  EXPECT_GE(pages, 3);
}

TEST(Tokenizer, TokenEndingAtADelimiterLeavesItInTheStream) {
  QSStream s = MemStream("obj\r\nrest", 2);
  LymToken tok{};
  LymScanToken(s, 1, nullptr, nullptr, &tok);
  EXPECT_STREQ(tok.text, "obj");
  // The CR that ended the keyword is still unread, so LymSkipLine can take CR LF as one line end
  // and stop at 5.
  EXPECT_EQ(QSStreamTell(s), 3);
  EXPECT_TRUE(LymSkipLine(s));
  EXPECT_EQ(QSStreamTell(s), 5);
  QSStreamClose(s);
}

TEST(Tokenizer, ReadTokenCollectsStringsAndQuietSwallowsFormatErrors) {
  LymDoc doc = LymDocAlloc(0);
  std::string big(70000, 'z');
  std::string input = "/Type (" + std::string(1000, 'q') + ") (" + big + ") <zz>";
  QSStream s = MemStream(input, 64);
  LymToken tok{};
  QSAtom atom = 0;
  LymReadToken(doc, s, 1, 0, &tok, &atom);
  EXPECT_EQ(atom, A("Type"));
  LymReadToken(doc, s, 1, 0, &tok, &atom);
  EXPECT_EQ(atom, QSAtomNull);
  ASSERT_NE(tok.stringData, nullptr);
  EXPECT_EQ(static_cast<LymStringData *>(tok.stringData)->count, 1000);
  // A string of 70000 bytes is refused, while the one of 1000 bytes before it was collected whole.
  EXPECT_EQ(Raised([&] { LymReadToken(doc, s, 1, 0, &tok, &atom); }), LymErrStringTooLong);
  LymStringDataFree(doc, tok.stringData);
  tok.stringData = nullptr;
  // The failed read stopped somewhere in the long string, so the stream is placed on the bad hex
  // string by hand.
  QSStreamSeek(s, (QSInt32)input.find("<zz>"), 0);
  LymReadTokenQuiet(doc, s, 1, 0, &tok, &atom);
  // The quiet reader reports a malformed token as the end of data, so the token kind alone does
  // not tell the two apart.
  EXPECT_EQ(tok.kind, LymTokenEnd);
  QSStreamClose(s);
  LymDocDestroy(doc);
}
