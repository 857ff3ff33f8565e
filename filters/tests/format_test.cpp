// Formatted output: exact bytes of every writer and the short-write error.
#include <gtest/gtest.h>

#include <string>

#include "qs_test_streams.h"
#include "format_atoms_priv.h"
#include "qs_error.h"
#include "qs_format.h"

namespace {

// GoogleTest takes ownership of the registered object and runs SetUp before the first test and
// TearDown after the last, so the atoms that the tests create with QSAtomFromString exist only
// between those two calls.
class AtomTableEnv : public ::testing::Environment {
 public:
  void SetUp() override { QSAtomTableInit(); }
  void TearDown() override { QSAtomTableDestroy(); }
};
::testing::Environment *const kAtomEnv = ::testing::AddGlobalTestEnvironment(new AtomTableEnv);

// A write stream that takes at most `limit` bytes, then refuses.
struct LimitSink {
  // NewLimitSink hands &p->h to the stream and LimitSinkPut casts s->priv straight back to
  // LimitSink, so this has to stay the first member.
  QSStreamPrivHead h;
  // Borrowed, not owned: the string must outlive the stream that writes to it.
  std::string *out;
  size_t limit;
  unsigned char buf[8];
};

// Drains the buffered bytes into the string, then starts the emptied buffer with c. The result is
// -1 on refusal and otherwise c & 0xFF, which keeps a byte such as 0xFF from looking like a
// refusal.
QSInt32 QSCALL LimitSinkPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<LimitSink *>(s->priv);
  // Copying byte by byte fills the string to exactly the limit before refusing: with a limit of 20
  // and full 8-byte buffers it takes 8, 8 and 4 bytes, then returns -1.
  for (unsigned char *q = s->base; q < s->cur; ++q) {
    if (p->out->size() >= p->limit) return -1;
    p->out->push_back((char)*q);
  }
  s->cur = s->base;
  // One of the 8 slots goes to c just below, which leaves 7.
  s->avail = (QSInt16)(sizeof p->buf - 1);
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}

const QSStreamProcs kLimitSinkProcs = {LimitSinkPut, nullptr, nullptr, nullptr, nullptr, nullptr};

QSStream NewLimitSink(std::string *out, size_t limit) {
  auto *p = static_cast<LimitSink *>(QSMemCallocChecked(1, sizeof(LimitSink)));
  p->out = out;
  p->limit = limit;
  QSStream s = QSStreamInitPriv(&p->h, &kLimitSinkProcs, nullptr);
  // The buffer starts empty with its 8 slots free, so the first bytes are held here and reach the
  // string only when LimitSinkPut drains them.
  s->base = s->cur = p->buf;
  s->avail = (QSInt16)sizeof p->buf;
  return s;
}

// Runs the writer on a string sink and answers what reached the sink.
template <class F>
std::string Out(F &&write) {
  std::string out;
  QSStream s = qstest::NewStringSink(&out);
  // QSTry turns a raised error into a code, so a failing writer is reported and the stream is
  // still closed before `out` is returned.
  QSErrorCode err = QSTry([&] { write(s); });
  EXPECT_EQ(err, 0u);
  QSStreamClose(s);
  return out;
}

// Takes ints so that tables can list values above 127 without a narrowing error, and keeps zero
// bytes because the string grows by push_back rather than from a C string.
std::string Bin(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back((char)b);
  return s;
}

TEST(FormatOut, NumbersAndPlainWritersGiveExactText) {
  // The expected text needs its explicit length of 12, since the zero byte inside it would
  // otherwise end the string after "a".
  EXPECT_EQ(Out([](QSStream s) {
              QSStreamPutChar(s, 'x');
              QSStreamPutCR(s);
              QSStreamPutSpace(s);
              QSStreamWriteCRLF(s);
              QSStreamWriteBytes(s, "a\0b", 3);
              QSStreamWriteCString(s, "text");
              // A null pointer adds nothing: the expected bytes stop at "text".
              QSStreamWriteCString(s, nullptr);
            }),
            std::string("x\r \r\na\0btext", 12));
  struct Case {
    QSInt32 value;
    const char *text;
  } ints[] = {{0, "0"}, {-1, "-1"}, {2147483647, "2147483647"}, {(QSInt32)0x80000000, "-2147483648"}};
  for (const Case &c : ints) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Out([&](QSStream s) { QSStreamWriteInt(s, c.value); }), c.text);
    EXPECT_EQ(Out([&](QSStream s) { QSStreamWriteIntSpace(s, c.value); }), std::string(c.text) + " ");
  }
  // Values are 16.16 fixed point, cut to four decimals without rounding and stripped of trailing
  // zeros. 0x7FFFFFFF is 32767.99998 and gives 32767.9999, 0x00010008 is 1.00012 and gives 1.0001,
  // and 1/65536 leaves just 0.
  Case fixed[] = {{0x10000, "1 "},   {-0x18000, "-1.5 "},         {0x4000, "0.25 "},
                  {1, "0 "},         {0x7FFFFFFF, "32767.9999 "}, {(QSInt32)0x80000000, "-32768 "},
                  {0x1199A, "1.1 "}, {0x00010008, "1.0001 "}};
  for (const Case &c : fixed) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Out([&](QSStream s) { QSStreamWriteFixedSpace(s, c.value); }), c.text);
  }
}

TEST(FormatOut, HexWritersUseLowerCaseDigits) {
  std::string bytes = Bin({0x00, 0xAB, 0x7F, 0xFF});
  EXPECT_EQ(Out([&](QSStream s) { QSStreamWriteHexBytes(s, bytes.data(), 4); }), "00ab7fff");
  EXPECT_EQ(Out([&](QSStream s) { QSStreamWriteHexString(s, bytes.data(), 4); }), "<00ab7fff>");
  EXPECT_EQ(Out([&](QSStream s) { QSStreamWriteHexString(s, "", 0); }), "<>");
  // Longer than the writer's own piece size.
  std::string many(300, '\x5a');
  std::string hex;
  for (int i = 0; i < 300; ++i) hex += "5a";
  EXPECT_EQ(Out([&](QSStream s) { QSStreamWriteHexBytes(s, many.data(), 300); }), hex);
}

TEST(FormatOut, PSStringsEscapeAsTheTableSays) {
  struct Case {
    const char *name;
    std::string in;
    // When set, control and high bytes go out unchanged, while parentheses, backslash, CR and LF
    // are still escaped.
    bool raw;
    std::string out;
  } cases[] = {
      {"plain", "Hello", false, "(Hello)"},
      {"empty", "", false, "()"},
      {"delimiters", Bin({'a', '(', 'b', ')', '\\', 0xE9}), false, "(a\\(b\\)\\\\\\351)"},
      {"line ends", "a\r\nb", false, "(a\\r\\nb)"},
      {"controls", Bin({8, 9, 12, 0, 1, 31, 127, 128, 255}), false, "(\\b\\t\\f\\000\\001\\037\x7f\\200\\377)"},
      {"raw keeps high and control bytes", Bin({8, 9, 0, 0xE9, '(', '\r', '\n'}), true,
       Bin({'(', 8, 9, 0, 0xE9, '\\', '(', '\\', 'r', '\\', 'n', ')'})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The length is passed on its own because some inputs contain zero bytes.
    EXPECT_EQ(Out([&](QSStream s) { QSStreamWritePSString(s, c.in.data(), (QSInt32)c.in.size(), c.raw); }), c.out);
  }
}

TEST(FormatOut, PSStringsContinueLinesAtTheLimit) {
  std::string hundred(100, 'x');
  // This form breaks after 72 columns: a backslash and CR follow the 72nd character, and the
  // remaining 28 start the next line.
  EXPECT_EQ(Out([&](QSStream s) { QSStreamWritePSString(s, hundred.data(), 100, 0); }),
            "(" + std::string(72, 'x') + "\\\r" + std::string(28, 'x') + ")");
  // Escapes count two or four columns and are never split.
  std::string octal(20, '\x01');
  std::string expect = "(";
  for (int i = 0; i < 20; ++i) {
    // Each escape takes four columns, so a limit of 16 breaks after every fourth one. The
    // twentieth also completes a line, which puts a break right before the closing parenthesis.
    expect += "\\001";
    if (i % 4 == 3) expect += "\\\r";  // every 16 columns
  }
  expect += ")";
  EXPECT_EQ(Out([&](QSStream s) { QSStreamWritePSStringEx(s, octal.data(), 20, 0, 16); }), expect);
  // The break comes once the count reaches or passes the limit: the first escape ends at column 2,
  // the second at 4, and only then is the line continued.
  EXPECT_EQ(Out([&](QSStream s) { QSStreamWritePSStringEx(s, "(((", 3, 0, 3); }), "(\\(\\(\\\r\\()");
  // Long strings cross the writer's pieces intact.
  std::string big(5000, '\xE9');
  // A limit of 0 turns line breaks off, so the size is exactly 5000 escapes of four characters
  // plus the two parentheses.
  std::string got = Out([&](QSStream s) { QSStreamWritePSStringEx(s, big.data(), 5000, 0, 0); });
  EXPECT_EQ(got.size(), 2u + 5000u * 4u);
  EXPECT_EQ(got.substr(got.size() - 5), "\\351)");
}

TEST(FormatOut, NamesInPSAndPDFForm) {
  struct Case {
    const char *text;
    const char *ps;
    // Expected text when the last argument is 1: the string form loses its "cvn cvlit", while
    // names that can be written with a slash stay as they are.
    const char *psStringOnly;
    // Without a leading slash; bytes that a PDF name can't hold directly become # and two
    // upper-case hex digits, so # itself turns into #23.
    const char *pdf;
  } cases[] = {
      {"Helvetica", "/Helvetica ", "/Helvetica ", "Helvetica"},
      {"Two Words", "(Two Words) cvn cvlit ", "(Two Words) ", "Two#20Words"},
      {"", "() cvn cvlit ", "() ", ""},
      {"a#b", "/a#b ", "/a#b ", "a#23b"},
      {"p(q)<r>[s]{t}/u%v", "(p\\(q\\)<r>[s]{t}/u%v) cvn cvlit ", "(p\\(q\\)<r>[s]{t}/u%v) ",
       "p#28q#29#3Cr#3E#5Bs#5D#7Bt#7D#2Fu#25v"},
      {"\xE9t\xE9\x7F", "(\\351t\\351\x7F) cvn cvlit ", "(\\351t\\351\x7F) ", "#E9t#E9#7F"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    QSAtom a = QSAtomFromString(c.text);
    EXPECT_EQ(Out([&](QSStream s) { QSStreamWritePSName(s, a, 0, 0); }), c.ps);
    EXPECT_EQ(Out([&](QSStream s) { QSStreamWritePSName(s, a, 0, 1); }), c.psStringOnly);
    EXPECT_EQ(Out([&](QSStream s) { QSStreamWritePDFName(s, a); }), c.pdf);
    EXPECT_EQ(Out([&](QSStream s) { QSStreamWriteAtom(s, a); }), c.text);
  }
  EXPECT_EQ(Out([](QSStream s) { QSStreamWriteAtom(s, QSAtomNull); }), "");
  // The raw flag passes on to the string form.
  QSAtom high = QSAtomFromString("x\xE9");
  // The high byte forces the string form, and the raw flag then keeps it as one byte instead of
  // \351.
  EXPECT_EQ(Out([&](QSStream s) { QSStreamWritePSName(s, high, 1, 1); }), "(x\xE9) ");
}

TEST(FormatOut, PrintfDirectivesAndLineEnds) {
  QSAtom font = QSAtomFromString("Times-Roman");
  // Starts at a value that neither success (0) nor failure (-1) gives, so the check fails if the
  // call never assigns it.
  QSInt32 result = 99;
  EXPECT_EQ(Out([&](QSStream s) { result = QSStreamPrintf(s, "%d%%%s", 12, "ab"); }), "12%ab");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Out([&](QSStream s) { result = QSStreamPrintf(s, "%q"); }), "");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Out([&](QSStream s) { result = QSStreamPrintf(s, "a\nb\n"); }), "a\r\nb\r\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Out([&](QSStream s) {
              // Variadic arguments are not converted to a parameter type, so the casts fix what
              // each directive reads; %f takes a fixed-point number here, not a double. The line
              // feed inside the %S argument is escaped, while the one in the format becomes CR LF.
              result = QSStreamPrintf(s, "/%a findfont %f scalefont %d\n%S show", (int)font, (QSFixed)0x18000,
                                      (QSInt32)0x80000000, "(\xE9)\n");
            }),
            "/Times-Roman findfont 1.5 scalefont -2147483648\r\n(\\(\\351\\)\\n) show");
  EXPECT_EQ(result, 0);
  // What came before a bad directive or a lone percent sign stays written.
  EXPECT_EQ(Out([&](QSStream s) { result = QSStreamPrintf(s, "ok %x more"); }), "ok ");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Out([&](QSStream s) { result = QSStreamPrintf(s, "end%"); }), "end");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Out([&](QSStream s) { result = QSStreamPrintf(s, ""); }), "");
  EXPECT_EQ(result, 0);
}

TEST(FormatOut, EveryWriterRaisesOnAShortWrite) {
  // The spaces force the longer forms. One PostScript name takes 28 bytes, but one PDF name only
  // 19, which would fit under the limit of 20, hence the repeated writes.
  QSAtom a = QSAtomFromString("Name With Space");
  struct Case {
    const char *name;
    // A plain function pointer accepts only lambdas without captures, so the atom comes in as an
    // argument.
    void (*write)(QSStream, QSAtom);
  } cases[] = {
      {"PutChar",
       [](QSStream s, QSAtom) {
         for (int i = 0; i < 40; ++i) QSStreamPutChar(s, 'x');
       }},
      {"WriteBytes", [](QSStream s, QSAtom) { QSStreamWriteBytes(s, std::string(40, 'x').data(), 40); }},
      {"CString", [](QSStream s, QSAtom) { QSStreamWriteCString(s, "0123456789012345678901234567890123456789"); }},
      {"IntSpace",
       [](QSStream s, QSAtom) {
         for (int i = 0; i < 10; ++i) QSStreamWriteIntSpace(s, -123456);
       }},
      {"FixedSpace",
       [](QSStream s, QSAtom) {
         for (int i = 0; i < 10; ++i) QSStreamWriteFixedSpace(s, -0x18000);
       }},
      {"HexString", [](QSStream s, QSAtom) { QSStreamWriteHexString(s, std::string(30, 'x').data(), 30); }},
      {"PSString", [](QSStream s, QSAtom) { QSStreamWritePSString(s, std::string(40, '\1').data(), 40, 0); }},
      {"PSName",
       [](QSStream s, QSAtom n) {
         for (int i = 0; i < 3; ++i) QSStreamWritePSName(s, n, 0, 0);
       }},
      {"PDFName",
       [](QSStream s, QSAtom n) {
         for (int i = 0; i < 3; ++i) QSStreamWritePDFName(s, n);
       }},
      {"Printf", [](QSStream s, QSAtom) { QSStreamPrintf(s, "%s\n%d\n", "0123456789012345678901234567890", 7); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    QSStream s = NewLimitSink(&out, 20);
    QSErrorCode err = QSTry([&] {
      c.write(s, a);
      QSStreamPutChar(s, 0);  // whatever the sink holds has to go through
      // Flush reports failure by its result, so the test raises the error itself; a writer whose
      // last bytes were still buffered then ends with the same code as one that raised earlier.
      if (QSStreamFlush(s) != 0) QSRaiseNoReturn(QSErrShortWrite);
    });
    EXPECT_EQ(err, QSErrShortWrite);
    // The bytes before the refusal must have arrived, up to the limit exactly.
    EXPECT_EQ(out.size(), 20u);
    QSStreamCloseNoFinish(s);
  }
}

}  // namespace
