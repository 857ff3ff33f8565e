// The object text writer: exact bytes of values, objects, streams and
// cross-reference lines, the PostScript form, and a whole file judged by
// qpdf.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "lym_write.h"
#include "lym_parse.h"
#include "obj_test_util.h"
#include "qs_filters.h"
#include "qs_format.h"
#include "qs_test_tools.h"

using namespace objtest;

namespace {

// A write stream into a string that answers tell and refuses bytes past
// `limit`.
struct SinkPriv {
  // Must stay the first member: the stream is set up with the address of h, and the procedures
  // cast the priv pointer back to the whole SinkPriv.
  QSStreamPrivHead h;
  std::string *out;
  size_t limit;
  QSErrorCode raise;  // raised past the limit instead of refusing
  // Small on purpose of coverage: with 16 bytes, even short texts pass through SinkPut several
  // times, and up to 16 bytes can be waiting here while out lags behind.
  unsigned char buf[16];
};

// Moves the buffered bytes to the string, then stores c as the first byte of the emptied buffer.
// On refusal it returns -1 before the reset, so c is not stored. With limit 5 and 16 bytes
// waiting, five reach the string and the sixth is refused.
QSInt32 QSCALL SinkPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<SinkPriv *>(s->priv);
  for (unsigned char *q = s->base; q < s->cur; ++q) {
    // Tested before each byte, so the string ends up holding exactly limit bytes at most, and a
    // limit of 0 refuses the very first one.
    if (p->out->size() >= p->limit) {
      if (p->raise) QSRaiseNoReturn(p->raise);
      return -1;
    }
    p->out->push_back((char)*q);
  }
  s->cur = s->base;
  // One of the 16 places is taken by c in the next line, which leaves 15.
  s->avail = (QSInt16)(sizeof p->buf - 1);
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}

// Counts the bytes still in the buffer as well as those in the string. The writer records object
// offsets from this position, so leaving out the buffered part would put cross-reference lines up
// to 16 bytes too low.
QSInt32 QSCALL SinkTell(QSStream s) {
  auto *p = static_cast<SinkPriv *>(s->priv);
  return (QSInt32)(p->out->size() + (size_t)(s->cur - s->base));
}

// No close procedure is given because the string belongs to the caller and the sink has nothing of
// its own to release.
const QSStreamProcs kSinkProcs = {SinkPut, nullptr, nullptr, nullptr, nullptr, SinkTell};

// The string is borrowed and must outlive the stream. The default limit is the largest size_t, in
// effect no limit, and a raise of 0 selects refusal by -1 instead of an error.
QSStream NewSink(std::string *out, size_t limit = (size_t)-1, QSErrorCode raise = 0) {
  auto *p = static_cast<SinkPriv *>(QSMemCallocChecked(1, sizeof(SinkPriv)));
  p->out = out;
  p->limit = limit;
  p->raise = raise;
  QSStream s = QSStreamInitPriv(&p->h, &kSinkProcs, nullptr);
  s->base = s->cur = p->buf;
  // The buffer starts empty with all 16 places free, unlike after SinkPut, which has already
  // stored one byte.
  s->avail = (QSInt16)sizeof p->buf;
  return s;
}

// A document with no file behind it, destroyed at the end of the scope. Objects made in it are for
// use within that scope.
struct NewDoc {
  LymDoc doc = LymDocAlloc(0);
  ~NewDoc() { LymDocDestroy(doc); }
};

// What a write produced, and the code it raised.
template <class F>
std::string Written(F &&write, QSErrorCode *err = nullptr) {
  // Declared before the sink because the sink writes into it until it is closed.
  std::string out;
  QSStream s = NewSink(&out);
  // Catching the raise here lets the stream be closed on failure too. A caller that passes err
  // judges the code itself and gets the text written up to the error; without err, a raise fails
  // the test.
  QSErrorCode e = QSTry([&] { write(s); });
  if (err)
    *err = e;
  else
    EXPECT_EQ(e, 0u);
  // Up to 16 bytes may still be in the sink's buffer, so the text is complete only after the
  // close.
  QSStreamClose(s);
  return out;
}

// The form an object takes in the file body: an indirect one gets its "n g obj" header and endobj,
// a direct one just its text.
std::string File(LymObj obj) {
  return Written([&](QSStream s) { LymObjWriteFile(obj, s); });
}

// The form an object takes inside another one: an indirect object becomes a reference such as "5 0
// R ", a direct one is written out.
std::string Value(LymObj obj) {
  return Written([&](QSStream s) { LymObjWriteValue(obj, s); });
}

// A null document and a 0 for indirect make a direct value that belongs to no document, so it can
// be put into objects of different documents.
LymObj Int(QSInt32 v) { return LymIntegerNew(nullptr, 0, v); }
LymObj Name(const char *t) { return LymNameNew(nullptr, 0, A(t)); }
// The size is passed along with the bytes, so strings with zero bytes inside keep their full
// length.
LymObj Str(LymDoc doc, const std::string &b, bool indirect = false) {
  return LymStringNew(doc, indirect, b.data(), (QSInt32)b.size());
}

// A length of -2 stands for the size of data. It cannot be -1, because LymStreamNew takes that as
// an unknown length. The source is closed before the object is returned, so tests that read the
// data later rely on LymStreamNew having finished with the source by then.
LymObj NewStream(LymDoc doc, const std::string &data, QSInt32 length = -2) {
  QSStream src = MemStream(data);
  LymObj s =
      LymStreamNew(doc, 1, src, 0, 0, LymObjGetNull(), LymObjGetNull(), length == -2 ? (QSInt32)data.size() : length);
  QSStreamClose(src);
  return s;
}

TEST(ObjWrite, DirectValuesGiveExactText) {
  NewDoc d;
  struct Case {
    const char *what;
    LymObj obj;
    std::string text;
  } cases[] = {
      {"null", LymObjGetNull(), "null "},
      {"zero", Int(0), "0 "},
      {"largest integer", Int(2147483647), "2147483647 "},
      {"smallest integer", Int((QSInt32)0x80000000), "-2147483648 "},
      {"fixed", LymFixedNew(nullptr, 0, -0x18000), "-1.5 "},
      {"fixed whole", LymFixedNew(nullptr, 0, 0x20000), "2 "},
      {"fixed smallest step", LymFixedNew(nullptr, 0, 1), "0.00002 "},
      {"fixed with five decimals", LymFixedNew(nullptr, 0, 658), "0.01004 "},
      {"fixed limit", LymFixedNew(nullptr, 0, (QSFixed)0x80000000), "-32768 "},
      {"true", LymBooleanNew(nullptr, 0, 1), "true "},
      {"false", LymBooleanNew(nullptr, 0, 0), "false "},
      {"name", Name("Type"), "/Type "},
      {"name with space", Name("A B"), "/A#20B "},
      {"name with number sign and delimiters", Name("a#(b)/c%"), "/a#23#28b#29#2Fc#25 "},
      {"name with high and control bytes", Name("\xE9\x01~"), "/#E9#01~ "},
      {"empty array", LymArrayNew(d.doc, 0, 0), "[ ] "},
      {"empty dictionary", LymDictNew(d.doc, 0, 0), "<< >> "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // These objects are direct, so the file form and the value form must agree, including the
    // space that ends each text.
    EXPECT_EQ(File(c.obj), c.text);
    EXPECT_EQ(Value(c.obj), c.text);
  }
}

// Every 16.16 fraction, written and read back by the tokenizer, gives the
// value written: a save changes no number it read.
TEST(ObjWrite, EveryFixedValueReadsBackAsWritten) {
  // The outer two are the ends of the range: 32767 with the last fraction is 0x7FFFFFFF, and
  // -32768 with fraction 0 is 0x80000000, so the products below stay within 32 bits. For -1 the
  // values run from -1 up to just under 0, which covers a minus sign before a zero whole part.
  const QSInt32 wholes[] = {0, 1, -1, 255, -4096, 32767, -32768};
  for (QSInt32 whole : wholes) {
    SCOPED_TRACE(whole);
    std::string text = Written([&](QSStream s) {
      // Five decimals are enough for this to work: rounding is off by at most 0.000005, less than
      // half of a 16.16 step, which is about 0.0000076. The nearest step is therefore the value
      // that was written.
      for (QSInt32 f = 0; f < 0x10000; ++f) LymObjWriteValue(LymFixedNew(nullptr, 0, (QSFixed)(whole * 65536 + f)), s);
    });
    // MemStream cuts the 4096 down to its own 256-byte buffer, so numbers still run across
    // refills.
    QSStream in = MemStream(text, 4096);
    LymToken tok{};
    QSInt32 mismatches = 0, first = -1;
    for (QSInt32 f = 0; f < 0x10000; ++f) {
      LymScanToken(in, 1, nullptr, nullptr, &tok);
      QSFixed want = (QSFixed)(whole * 65536 + f);
      // With fraction 0 the text has no decimal point, and the tokenizer returns an integer token.
      // Its value is the whole number itself, not the 16.16 form, so it is compared with whole.
      bool same =
          tok.kind == LymTokenFixed ? tok.value == want : tok.kind == LymTokenInteger && (f == 0) && tok.value == whole;
      // Mismatches are counted and just the first fraction is kept, so a systematic error gives
      // one failure per whole number instead of 65536.
      if (!same && mismatches++ == 0) first = f;
    }
    QSStreamClose(in);
    EXPECT_EQ(mismatches, 0) << "first at fraction " << first;
  }
}

// A real read from a file is written back with the value the file gave,
// whatever its 16.16 value: small matrix entries, long decimals, values
// past the 16.16 range; a real the program makes is written as its 16.16
// value. The PostScript form and copies keep the decimal.
TEST(ObjWrite, RealsReadFromAFileAreWrittenBackWithTheirValue) {
  // The value is the decimal times 65536, rounded and held to the 32-bit range: 0.001 gives 65.536
  // and so 66, 0.0000001 gives 0, and 40000.5 is held at 0x7FFFFFFF. The written text shows that
  // the decimal survives apart from that value. It is only tidied: a leading zero is supplied, and
  // a plus sign, needless zeros and the sign of zero are dropped.
  struct Case {
    const char *text;     // as the file has it
    const char *written;  // as a save writes it
    QSFixed value;        // what readers of the 16.16 value get
  } const cases[] = {
      {"0.001", "0.001", 66},
      {"-0.001", "-0.001", -66},
      {"0.0000001", "0.0000001", 0},
      {"-.0000001", "-0.0000001", 0},
      {"0.00048828125", "0.00048828125", 32},
      {"0.333333", "0.333333", 21845},
      {"0.123456789012345678", "0.123456789012345678", 8091},
      {"12.3456789012", "12.3456789012", 809086},
      {"40000.5", "40000.5", 0x7FFFFFFF},
      {"-123456.25", "-123456.25", (QSFixed)0x80000000},
      {"0.5", "0.5", 0x8000},
      {"+.25", "0.25", 0x4000},
      {"612.0", "612", 612 << 16},
      {"00.100", "0.1", 6554},
      {"-0.0", "0", 0},
  };
  PdfBuilder b;
  std::string array = "[";
  // One array element per case, in order, so index i below belongs to case i. The length assertion
  // guards that pairing.
  for (const Case &c : cases) array += std::string(c.text) + " ";
  b.Add(1, array + "]");
  b.Add(2, "0.001");
  FileDoc f(b);
  LymObj reals = f.Ref(1);
  ASSERT_EQ(LymArrayGetLength(reals), (QSInt32)std::size(cases));
  NewDoc other;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.text);
    LymObj v = LymArrayGetElem(reals, (QSInt32)i);
    // Values such as 612.0 and -0.0 remain reals in memory although they are written without a
    // point.
    ASSERT_EQ(LymObjGetType(v), LymTypeFixed);
    EXPECT_EQ(LymFixedGetValue(v), c.value);
    EXPECT_EQ(Value(v), std::string(c.written) + " ");
    EXPECT_EQ(Written([&](QSStream s) { LymObjWrite(v, s, 0, 0); }), std::string(c.written) + " ");
    // Copies into another document and indirect copies keep it.
    EXPECT_EQ(Value(LymFixedCopy(other.doc, 0, v)), std::string(c.written) + " ");
    // The copy gets a number of its own in the other document, so the search begins after that
    // number, at "obj".
    EXPECT_NE(File(LymFixedCopy(other.doc, 1, v)).find(std::string("obj\r") + c.written + " \rendobj"),
              std::string::npos);
  }
  // The same decimal read twice is the same value; a 16.16 value of the
  // program is another.
  LymObj small = LymArrayGetElem(reals, 0);
  EXPECT_TRUE(LymObjEqual(small, LymArrayGetElem(reals, 0)));
  // Both have the 16.16 value 66, but one also carries the decimal 0.001. The program's 66 is 66 /
  // 65536 = 0.001007 and is written as 0.00101, so treating them as equal would let one replace
  // the other and change the text.
  EXPECT_FALSE(LymObjEqual(small, LymFixedNew(nullptr, 0, 66)));
  EXPECT_EQ(Value(LymFixedNew(nullptr, 0, 66)), "0.00101 ");
  // An indirect real.
  EXPECT_EQ(LymFixedGetValue(f.Ref(2)), 66);
  EXPECT_EQ(File(f.Ref(2)), "2 0 obj\r0.001 \rendobj\r");
}

// The plain form writes control and high bytes as escapes, the raw form leaves them as bytes.
// Parentheses, backslashes and line ends are escaped in both. After 72 characters a backslash and
// CR break the line; a reader skips that pair, so the string's value does not change.
TEST(ObjWrite, StringsAreEscapedLiterals) {
  NewDoc d;
  struct Case {
    const char *what;
    std::string bytes;
    std::string plain;
    std::string raw;
  } cases[] = {
      {"plain", "Hello", "(Hello)", "(Hello)"},
      {"balanced parentheses", "a(b)c", "(a\\(b\\)c)", "(a\\(b\\)c)"},
      {"unbalanced parentheses", "))(", "(\\)\\)\\()", "(\\)\\)\\()"},
      {"backslash", "a\\b", "(a\\\\b)", "(a\\\\b)"},
      {"line ends", "1\r2\n3\r\n", "(1\\r2\\n3\\r\\n)", "(1\\r2\\n3\\r\\n)"},
      {"controls and high bytes", std::string("\t\b\f\0\xE9\xFF", 6), "(\\t\\b\\f\\000\\351\\377)",
       std::string("(\t\b\f\0\xE9\xFF)", 8)},
      {"long", std::string(80, 'x'), "(" + std::string(72, 'x') + "\\\r" + std::string(8, 'x') + ")",
       "(" + std::string(72, 'x') + "\\\r" + std::string(8, 'x') + ")"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LymObj s = Str(d.doc, c.bytes);
    // The same string object is written under both settings, so the flags have to be taken from
    // the document at the time of writing, not when the string is made.
    LymDocSetSaveFlags(d.doc, 0);
    EXPECT_EQ(File(s), c.plain);
    LymDocSetSaveFlags(d.doc, LymSaveRawStrings);
    EXPECT_EQ(File(s), c.raw);
  }
  LymDocSetSaveFlags(d.doc, 0);
}

// In the file form of an indirect container, pairs or elements begin on a new line after a CR. A
// string is closed by its parenthesis and gets no space after it, unlike names, numbers and
// references.
TEST(ObjWrite, IndirectObjectsGetHeaderPairsPerLineAndEndobj) {
  NewDoc d;
  LymObj dict = LymDictNew(d.doc, 1, 0);
  LymObj target = LymDictNew(d.doc, 1, 0);
  LymDictPutValue(dict, A("Type"), Name("Page"));
  LymDictPutValue(dict, A("Parent"), target);
  // A pair with a null value is left out of the file text. The PostScript form does write such a
  // pair, as "/N null" in its test.
  LymDictPutValue(dict, A("Gone"), LymObjGetNull());
  LymDictPutValue(dict, A("Title"), Str(d.doc, "(x"));
  // The document hands out the numbers, so the expected text is built from them instead of
  // assuming particular ones.
  QSInt32 n = LymObjGetNumber(dict), t = LymObjGetNumber(target);
  std::string head = std::to_string(n) + " 0 obj\r";
  EXPECT_EQ(File(dict),
            head + "<< \r/Type /Page \r/Parent " + std::to_string(t) + " 0 R \r/Title (\\(x)\r>> \rendobj\r");
  // As a value it is a reference.
  EXPECT_EQ(Value(dict), std::to_string(n) + " 0 R ");

  LymObj arr = LymArrayNew(d.doc, 1, 0);
  LymArrayPutElem(arr, 0, Int(1));
  LymArrayPutElem(arr, 1, LymBooleanNew(nullptr, 0, 1));
  EXPECT_EQ(File(arr), std::to_string(LymObjGetNumber(arr)) + " 0 obj\r[ \r1 true \r]\rendobj\r");

  LymObj num = LymIntegerNew(d.doc, 1, -7);
  EXPECT_EQ(File(num), std::to_string(LymObjGetNumber(num)) + " 0 obj\r-7 \rendobj\r");
}

TEST(ObjWrite, NestedDirectValuesAndLongLines) {
  NewDoc d;
  LymObj outer = LymArrayNew(d.doc, 0, 0);
  LymObj inner = LymArrayNew(d.doc, 0, 0);
  LymObj dict = LymDictNew(d.doc, 0, 0);
  LymArrayPutElem(inner, 0, Int(1));
  LymDictPutValue(dict, A("K"), Name("V"));
  // The null is dropped here as a dictionary value, but the null put into the outer array is
  // written, since leaving it out would shift the elements after it.
  LymDictPutValue(dict, A("Empty"), LymObjGetNull());
  LymArrayPutElem(outer, 0, inner);
  LymArrayPutElem(outer, 1, dict);
  LymArrayPutElem(outer, 2, LymObjGetNull());
  LymArrayPutElem(outer, 3, Str(d.doc, "s"));
  EXPECT_EQ(File(outer), "[ [ 1 ] << /K /V >> null (s)] ");

  // Forty integers: a CR after the element that takes the line past 64 bytes.
  LymObj forty = LymArrayNew(d.doc, 0, 0);
  // Up to and including 23 the line is 64 bytes long, which is not yet past the bound: 2 for the
  // bracket, 20 for the one-digit numbers, 42 for the fourteen two-digit ones. The 24 brings it to
  // 67, and the CR follows.
  for (int i = 0; i < 40; ++i) LymArrayPutElem(forty, i, Int(i));
  std::string expect =
      "[ 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 \r"
      "25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 ] ";
  EXPECT_EQ(File(forty), expect);

  // A long direct dictionary breaks between pairs the same way.
  LymObj wide = LymDictNew(d.doc, 0, 0);
  // A pair takes 14 bytes and the opening 3. Four pairs make 59 bytes, the fifth makes 73, so the
  // break comes after Key4.
  for (int i = 0; i < 8; ++i) LymDictPutValue(wide, A(("Key" + std::to_string(i)).c_str()), Int(1000000 + i));
  EXPECT_EQ(File(wide),
            "<< /Key0 1000000 /Key1 1000001 /Key2 1000002 /Key3 1000003 /Key4 1000004 \r"
            "/Key5 1000005 /Key6 1000006 /Key7 1000007 >> ");
}

// The table is indexed by the old number and holds the new one, with 0 for none. A reference to an
// object without a new number becomes null, yet its key is still written, because the value in the
// dictionary is not null itself.
TEST(ObjWrite, RenumberingTableRenamesAndDropsReferences) {
  NewDoc d;
  LymObj a = LymDictNew(d.doc, 1, 0);
  LymObj b = LymIntegerNew(d.doc, 1, 5);
  LymObj c = LymIntegerNew(d.doc, 1, 6);
  LymDictPutValue(a, A("B"), b);
  LymDictPutValue(a, A("C"), c);
  // Sized by the number of c, the object made last. The entries for a and b rely on their numbers
  // being lower.
  std::vector<QSInt32> table((size_t)LymObjGetNumber(c) + 1, 0);
  table[(size_t)LymObjGetNumber(a)] = 7;
  table[(size_t)LymObjGetNumber(b)] = 3;  // c has no new number
  LymDocSetRenumberTable(d.doc, table.data(), (QSInt32)table.size());
  EXPECT_EQ(File(a), "7 0 obj\r<< \r/B 3 0 R \r/C null \r>> \rendobj\r");
  EXPECT_EQ(File(c), "0 0 obj\r6 \rendobj\r");
  // Text for the scratch file keeps the document's own numbers.
  std::string scratchText;
  QSStream scratch = NewSink(&scratchText);
  LymDocSetScratchWriteStream(d.doc, scratch);
  EXPECT_EQ(QSTry([&] { LymObjWriteFile(b, scratch); }), 0u);
  // The text is compared before the sink is closed, so the buffered bytes have to be pushed into
  // the string first.
  QSStreamFlush(scratch);
  // The table is still set at this point and maps b to 3, yet b's own number must appear here.
  EXPECT_EQ(scratchText, std::to_string(LymObjGetNumber(b)) + " 0 obj\r5 \rendobj\r");
  LymEntry *e = LymDocGetEntry(d.doc, LymObjGetNumber(b), 1);
  EXPECT_EQ((QSUns32)e->scratchCopy, 0x80000000u);
  // Detached before the close, so that the document, which lives on until the end of the test, is
  // not left with a closed stream.
  LymDocSetScratchWriteStream(d.doc, nullptr);
  QSStreamClose(scratch);
  LymDocSetRenumberTable(d.doc, nullptr, 0);
  // With the table removed, c is referred to by its own number again instead of being dropped.
  EXPECT_EQ(Value(c), std::to_string(LymObjGetNumber(c)) + " 0 R ");
}

// A CR is added before endstream when the data do not end in CR or LF, and none is added for empty
// data. Length counts the data alone: for 10000 bytes it says 10000, although 10001 bytes precede
// endstream.
TEST(ObjWrite, StreamsCopyTheirDataAndEndTheLine) {
  NewDoc d;
  struct Case {
    const char *what;
    std::string data;
    std::string body;
  } cases[] = {
      {"data without a line end", "q 1 0 0 1 0 0 cm Q", "q 1 0 0 1 0 0 cm Q\r"},
      {"data ending in LF", "BT ET\n", "BT ET\n"},
      {"data ending in CR", "x\r", "x\r"},
      {"binary", std::string("\0\xFF\r\n(", 5), std::string("\0\xFF\r\n(\r", 6)},
      {"empty", "", ""},
      {"larger than the copy buffer", std::string(10000, 'z'), std::string(10000, 'z') + "\r"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LymObj s = NewStream(d.doc, c.data);
    std::string num = std::to_string(LymObjGetNumber(s));
    EXPECT_EQ(File(s), num + " 0 obj\r<< /Length " + std::to_string(c.data.size()) + " >> \rstream\r\n" + c.body +
                           "endstream\rendobj\r");
    // Writing just the data adds no line end, so the result must match the input byte for byte.
    EXPECT_EQ(Written([&](QSStream out) { LymStreamWriteData(s, out, nullptr, 0); }), c.data);
  }
}

TEST(ObjWrite, StreamLengthFollowsWhatWasWritten) {
  NewDoc d;
  // Data of unknown length, written as they are: Length is an indirect
  // integer that the writer brings up to date.
  QSStream src = MemStream("abcdef");
  LymObj s = LymStreamNew(d.doc, 1, src, 0, 1, LymObjGetNull(), LymObjGetNull(), -1);
  QSStreamClose(src);
  LymObj len = LymDictGetValue(s, A("Length"));
  ASSERT_TRUE(LymObjIsIndirect(len));
  // Stored directly in the loaded value to make the number wrong: 4 for data of 6 bytes. The dirty
  // flag is cleared next, so that finding it set after the write shows the writer's own correction
  // caused it.
  LymObjLoad(len)->value.i = 4;  // out of date
  LymDocSetDirty(d.doc, 0);
  std::string text = File(s);
  EXPECT_NE(text.find("stream\r\nabcdef\rendstream"), std::string::npos);
  EXPECT_EQ(LymIntegerGetValue(len), 6);
  EXPECT_TRUE(LymDocIsDirty(d.doc));
  // A direct Length cannot follow: writing for the scratch file refuses.
  LymDictPutValue(s, A("Length"), Int(2));
  std::string scratchText;
  QSStream scratch = NewSink(&scratchText);
  LymDocSetScratchWriteStream(d.doc, scratch);
  EXPECT_EQ(QSTry([&] { LymObjWriteFile(s, scratch); }), LymErrNotStored);
  LymDictPutValue(s, A("Length"), Name("Six"));
  // A Length that is not a number raises a different error from one that cannot be brought up to
  // date.
  EXPECT_EQ(QSTry([&] { LymObjWriteFile(s, scratch); }), LymErrNeedNumber);
  LymDocSetScratchWriteStream(d.doc, nullptr);
  QSStreamClose(scratch);
}

// The first object has a correct Length, the second claims 400 bytes for 5, and the third refers
// to an object that is a stream and not a number. For the last two, the data found before
// endstream decide.
TEST(ObjWrite, StreamsFromTheFileAreCopiedRawAndCheckedAgainstLength) {
  PdfBuilder b;
  b.Add(1, "<< /Length 5 >>\nstream\nHELLO\nendstream");
  b.Add(2, "<< /Length 400 >>\nstream\nshort\nendstream");
  b.Add(3, "<< /Length 2 0 R >>\nstream\nabc\nendstream");
  FileDoc f(b);
  EXPECT_EQ(File(f.Ref(1)), "1 0 obj\r<< /Length 5 >> \rstream\r\nHELLO\rendstream\rendobj\r");
  // Lengths that do not lead to "endstream" were measured when read.
  EXPECT_EQ(File(f.Ref(2)), "2 0 obj\r<< /Length 5 >> \rstream\r\nshort\rendstream\rendobj\r");
  EXPECT_NE(File(f.Ref(3)).find("stream\r\nabc\rendstream"), std::string::npos);
  // A Length changed since: too long, and not a number.
  LymDictPutValue(LymStreamGetDict(f.Ref(2)), A("Length"), Int(400));
  QSErrorCode err = 0;
  Written([&](QSStream s) { LymObjWriteFile(f.Ref(2), s); }, &err);
  EXPECT_EQ(err, LymErrWriteDataShort);
  LymDictPutValue(LymStreamGetDict(f.Ref(3)), A("Length"), Name("Three"));
  Written([&](QSStream s) { LymObjWriteFile(f.Ref(3), s); }, &err);
  EXPECT_EQ(err, LymErrNeedNumber);
}

// Takes plain data together with the filter that is to encode them. The encoding happens when the
// stream is written, so the length passed here is that of the plain data and is replaced by then.
LymObj EncodingStream(LymDoc doc, const std::string &data, LymObj filter) {
  LymObj attrs = LymDictNew(doc, 0, 1);
  LymDictPutValue(attrs, A("Filter"), filter);
  QSStream src = MemStream(data);
  LymObj s = LymStreamNew(doc, 1, src, 0, 1, attrs, LymObjGetNull(), (QSInt32)data.size());
  QSStreamClose(src);
  return s;
}

TEST(ObjWrite, EncodingOnWriteRunsTheFiltersAndFixesLength) {
  NewDoc d;
  LymObj s = EncodingStream(d.doc, "data\xFF", Name("AHx"));
  LymObj len = LymDictGetValue(s, A("Length"));
  // Length is written ahead of the data, but the encoded size is known only afterwards. A
  // reference can already be written at that point, and the integer behind it is set later.
  ASSERT_TRUE(LymObjIsIndirect(len));
  std::string text = File(s);
  EXPECT_NE(text.find("/Length " + std::to_string(LymObjGetNumber(len)) + " 0 R >> \rstream\r\n64617461FF>\rendstream"),
            std::string::npos)
      << text;
  // Five bytes become ten hex digits plus the closing ">", 11 in all. The check has to follow
  // File, which does the update.
  EXPECT_EQ(LymIntegerGetValue(len), 11);

  // Two filters: the data are deflated, then written as base-85 text.
  LymObj both = LymArrayNew(d.doc, 0, 2);
  // Filter names are listed in decoding order, so encoding runs from the last to the first: Fl
  // first, then A85. The decoders further down are opened in the listed order.
  LymArrayPutElem(both, 0, Name("A85"));
  LymArrayPutElem(both, 1, Name("Fl"));
  std::string data;
  for (int i = 0; i < 3000; ++i) data += "line " + std::to_string(i % 17) + "\n";
  s = EncodingStream(d.doc, data, both);
  std::string encoded = Written([&](QSStream o) { LymStreamWriteData(s, o, nullptr, 0); });
  ASSERT_GT(encoded.size(), 2u);
  EXPECT_EQ(encoded.substr(encoded.size() - 2), "~>");
  QSStream src = MemStream(encoded);
  QSStream a85 = FilterASCII85DecodeOpen(src);
  QSStream fl = FilterFlateDecodeOpen(a85, nullptr);
  EXPECT_EQ(ReadAll(fl), data);
  QSStreamClose(fl);

  // An unknown filter name is refused before any data go out.
  s = EncodingStream(d.doc, "data", Name("NoSuchFilter"));
  QSErrorCode err = 0;
  std::string out = Written([&](QSStream o) { LymObjWriteFile(s, o); }, &err);
  EXPECT_EQ(err, FilterErrUnknown);
  // The error may come after the object's header has been written, so the check is for the data
  // and not for an empty text.
  EXPECT_EQ(out.find("data"), std::string::npos);
}

// Each object's text is longer than 2000 bytes, so even the largest limit is reached. The smaller
// limits stop the write in or near the header, the larger ones within the body.
TEST(ObjWrite, ShortWritesRaise) {
  NewDoc d;
  LymObj dict = LymDictNew(d.doc, 1, 0);
  LymDictPutValue(dict, A("Key"), Str(d.doc, std::string(2000, 'v')));
  LymObj s = NewStream(d.doc, std::string(3000, 's'));
  // Deflated data that do not shrink reach the target only as the
  // encoder finishes.
  std::string noise(3000, 0);
  // A fixed seed gives the same bytes on each run. The byte is taken from bit 23 upwards because
  // the low bits of such a generator repeat with short periods, which deflate could shrink.
  QSUns32 seed = 12345;
  for (char &ch : noise) {
    seed = seed * 1103515245u + 12345u;
    ch = (char)(seed >> 23);
  }
  LymObj deflated = EncodingStream(d.doc, noise, Name("FlateDecode"));
  for (LymObj obj : {dict, s, deflated}) {
    for (size_t limit : {0, 5, 40, 120, 2000}) {
      SCOPED_TRACE(limit);
      std::string out;
      QSStream sink = NewSink(&out, limit);
      QSErrorCode err = QSTry([&] {
        LymObjWriteFile(obj, sink);
        // The last bytes may sit in the sink's buffer when the writer returns, so a refusal may
        // show up only in this flush. It is turned into the same error to have one check for both.
        if (QSStreamFlush(sink) != 0) QSRaiseNoReturn(QSErrShortWrite);
      });
      EXPECT_EQ(err, QSErrShortWrite);
      // The sink would go on refusing the bytes it still holds, so it is closed without finishing.
      QSStreamCloseNoFinish(sink);
    }
  }
  // A target that raises its own error has that error passed on, also
  // from inside the stream data and through encode filters.
  LymObj encoded;
  {
    QSStream src = MemStream(std::string(3000, 'e'));
    LymObj attrs = LymDictNew(d.doc, 0, 1);
    LymDictPutValue(attrs, A("Filter"), Name("AHx"));
    encoded = LymStreamNew(d.doc, 1, src, 0, 1, attrs, LymObjGetNull(), 3000);
    QSStreamClose(src);
  }
  for (LymObj obj : {dict, s, encoded}) {
    for (size_t limit : {10, 100, 1000}) {
      SCOPED_TRACE(limit);
      std::string out;
      // The sink now raises a code of its own. Getting exactly this code back shows that nothing
      // on the way replaced it with QSErrShortWrite.
      QSStream sink = NewSink(&out, limit, 0x400D0005);
      EXPECT_EQ(QSTry([&] {
                  LymObjWriteFile(obj, sink);
                  QSStreamFlush(sink);
                }),
                0x400D0005u);
      QSStreamCloseNoFinish(sink);
    }
  }
}

TEST(ObjWrite, KeyEncryptsStreamDataWithRC4) {
  NewDoc d;
  LymObj s = NewStream(d.doc, "secret");
  const unsigned char key[5] = {1, 2, 3, 4, 5};
  QSErrorCode err = 0;
  // The key and its length in bytes go to the data writer; a null key with length 0, as in the
  // tests above, leaves the data as they are.
  std::string out = Written([&](QSStream o) { LymStreamWriteData(s, o, key, 5); }, &err);
  EXPECT_EQ(err, 0u);
  // The same bytes through an independent RC4.
  unsigned char box[256];
  for (int i = 0; i < 256; ++i) box[i] = (unsigned char)i;
  for (int i = 0, j = 0; i < 256; ++i) {
    // The five key bytes are used over and over to mix the 256 places of the box.
    j = (j + box[i] + key[i % 5]) & 0xFF;
    std::swap(box[i], box[j]);
  }
  std::string expected = "secret";
  for (int n = 0, i = 0, j = 0; n < (int)expected.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + box[i]) & 0xFF;
    std::swap(box[i], box[j]);
    // RC4 combines each byte with one byte of the key stream by exclusive or, so the output is as
    // long as the input.
    expected[n] = (char)(expected[n] ^ box[(box[i] + box[j]) & 0xFF]);
  }
  EXPECT_EQ(out, expected);
}

TEST(ObjWrite, DeepNestingIsRefusedNotFollowedForever) {
  NewDoc d;
  // Builds arrays holding one another, with the top one counted as a level. The loop therefore
  // starts at 1, and nest(200) gives 200 arrays.
  auto nest = [&](int levels) {
    LymObj top = LymArrayNew(d.doc, 0, 1);
    LymObj cur = top;
    for (int i = 1; i < levels; ++i) {
      LymObj inner = LymArrayNew(d.doc, 0, 1);
      LymArrayPutElem(cur, 0, inner);
      cur = inner;
    }
    return top;
  };
  // The one-element arrays have no place between elements where a CR could go, so the long line is
  // not broken and the size is exactly 800.
  std::string ok = File(nest(200));
  EXPECT_EQ(ok.size(), 200u * 2 + 200u * 2);  // "[ " and "] " each
  QSErrorCode err = 0;
  // The depth allowed lies somewhere from 200 up to below 2000. Both writers, the file form and
  // the PostScript form, must raise instead of recursing on.
  Written([&](QSStream s) { LymObjWriteFile(nest(2000), s); }, &err);
  EXPECT_EQ(err, LymErrWriteTooDeep);
  Written([&](QSStream s) { LymObjWrite(nest(2000), s, 0, 0); }, &err);
  EXPECT_EQ(err, LymErrWriteTooDeep);
}

// A line is ten digits, a space, five digits, a space, a letter and CR LF, which makes 20 bytes.
// Readers find entry n by multiplying, so the width must not vary.
TEST(ObjWrite, XrefLinesAreTwentyBytes) {
  NewDoc d;
  LymObj a = LymDictNew(d.doc, 1, 0);
  LymObj gone = LymIntegerNew(d.doc, 1, 1);
  QSInt32 goneNumber = LymObjGetNumber(gone);
  LymObjDestroy(gone);  // free, generation 1, head of the free list
  std::string text = Written([&](QSStream s) {
    // Ten bytes come first, so the object starts at offset 10 and not at 0, which could not be
    // told from an offset never set. The writer records it, and the lines below print it.
    QSStreamWriteCString(s, "0123456789");
    LymObjWriteFile(a, s);
  });
  auto line = [&](QSInt32 n, bool zeroGen, bool zeroOffset) {
    return Written([&](QSStream s) { LymXrefWriteLine(s, n, d.doc, zeroGen, zeroOffset); });
  };
  EXPECT_EQ(line(LymObjGetNumber(a), 0, 0), "0000000010 00000 n\r\n");
  EXPECT_EQ(line(LymObjGetNumber(a), 0, 1), "0000000000 00000 n\r\n");
  EXPECT_EQ(line(goneNumber, 0, 0), "0000000000 00001 f\r\n");
  EXPECT_EQ(line(goneNumber, 1, 0), "0000000000 00000 f\r\n");
  // For a free entry the first field is the next free number, so entry 0 points to the destroyed
  // object. Nine zeros before it assume a number of one digit.
  EXPECT_EQ(line(0, 0, 0), "000000000" + std::to_string(goneNumber) + " 00000 f\r\n");
  LymEntry *head = LymDocGetEntry(d.doc, 0, 1);
  // A next number of 0 ends the free list, and 65535 is the generation the PDF format gives to
  // entry 0.
  head->value.i = 0;
  head->gen = 0xFFFF;
  EXPECT_EQ(line(0, 0, 0), "0000000000 65535 f\r\n");
  QSErrorCode err = 0;
  Written([&](QSStream s) { LymXrefWriteLine(s, 99999, d.doc, 0, 0); }, &err);
  EXPECT_EQ(err, LymErrBadIndex);
}

TEST(ObjWrite, RefNamesAreBounded) {
  NewDoc d;
  // Objects are made until the number has two digits. The names below expect to stop at exactly
  // 12, so numbers have to go up one at a time.
  LymObj obj = LymIntegerNew(d.doc, 1, 0);
  while (LymObjGetNumber(obj) < 12) obj = LymIntegerNew(d.doc, 1, 0);
  char buf[16];
  EXPECT_EQ(LymObjMakeRefName(obj, buf, sizeof buf, 1), 4);
  EXPECT_STREQ(buf, "/N12");
  EXPECT_EQ(LymObjMakeRefName(obj, buf, sizeof buf, 0), 3);
  EXPECT_STREQ(buf, "N12");
  // A direct array is stored in the document and has a number too; the prefix D sets it apart from
  // the N of indirect objects.
  LymObj direct = LymArrayNew(d.doc, 0, 0);
  LymObjMakeRefName(direct, buf, sizeof buf, 0);
  EXPECT_EQ(buf, "D" + std::to_string(LymObjGetNumber(direct)));
  // A short buffer gets what fits and the full length as the answer.
  char small[3] = {'x', 'x', 'x'};
  // Three places hold "/N" and the ending zero. The answer is still 4, the length of "/N12", so a
  // caller can tell that the name was cut; the null buffer of size 0 asks for the length alone.
  EXPECT_EQ(LymObjMakeRefName(obj, small, 3, 1), 4);
  EXPECT_STREQ(small, "/N");
  EXPECT_EQ(LymObjMakeRefName(obj, nullptr, 0, 1), 4);
  EXPECT_EQ(Raised([&] { LymObjMakeRefName(Int(3), buf, sizeof buf, 0); }), LymErrNotStored);
}

// Indirect objects are written out in place, since PostScript has no references of this kind. It
// has no number-sign escapes in names either, so a name with a space is written as a string and
// converted by cvn.
TEST(ObjWrite, PostScriptFormFollowsReferences) {
  NewDoc d;
  LymObj dict = LymDictNew(d.doc, 0, 0);
  LymObj shared = LymArrayNew(d.doc, 1, 0);
  LymArrayPutElem(shared, 0, LymFixedNew(nullptr, 0, 0x8000));
  LymArrayPutElem(shared, 1, Name("Odd Name"));
  LymDictPutValue(dict, A("Arr"), shared);
  LymDictPutValue(dict, A("Key With Space"), Str(d.doc, "t\xE9"));
  LymDictPutValue(dict, A("N"), LymObjGetNull());
  auto ps = [&](LymObj o, bool a85, bool raw) { return Written([&](QSStream s) { LymObjWrite(o, s, a85, raw); }); };
  EXPECT_EQ(ps(dict, 0, 0), "<</Arr [0.5 \r(Odd Name) cvn cvlit ]\r(Key With Space) (t\\351)\r/N null >> ");
  EXPECT_EQ(ps(dict, 0, 1), "<</Arr [0.5 \r(Odd Name) cvn cvlit ]\r(Key With Space) (t\xE9)\r/N null >> ");
  EXPECT_EQ(ps(Int(-3), 0, 0), "-3 ");

  LymObj s = NewStream(d.doc, "abc");
  // Stream data become a string, in hex or, with the a85 argument, in base 85, where the three
  // bytes "abc" give four characters.
  EXPECT_EQ(ps(s, 0, 0), " <\r616263>");
  EXPECT_EQ(ps(s, 1, 0), " <~\r@:E^~>");

  // A reference cycle ends in an error, not in endless output.
  LymObj loop = LymArrayNew(d.doc, 1, 0);
  LymArrayPutElem(loop, 0, loop);
  QSErrorCode err = 0;
  Written([&](QSStream o) { LymObjWrite(loop, o, 0, 0); }, &err);
  EXPECT_EQ(err, LymErrWriteTooDeep);
  // Shared references expanding without bound are cut off too.
  LymObj level = LymArrayNew(d.doc, 1, 0);
  // Each level holds the one below twice, so 40 levels expand to 2 to the power 40 copies of the
  // innermost array, about a million million, while the nesting is just 41 deep.
  for (int i = 0; i < 40; ++i) {
    LymObj up = LymArrayNew(d.doc, 1, 0);
    LymArrayPutElem(up, 0, level);
    LymArrayPutElem(up, 1, level);
    level = up;
  }
  std::string sink;
  QSStream nul = NewSink(&sink, 0);
  // Output is refused at once, so only the walk's own bound can end this
  // quickly; either error will do, an endless walk will not.
  EXPECT_NE(QSTry([&] { LymObjWrite(level, nul, 0, 0); }), 0u);
  QSStreamCloseNoFinish(nul);
}

// The PostScript form read by Ghostscript gives back the values written.
TEST(ObjWrite, PostScriptFormReadsBackInGhostscript) {
  QS_REQUIRE_TOOL("gs");
#ifndef _WIN32
  NewDoc d;
  std::string bin;
  // As 37 is odd, the first 256 steps give each byte value once, and the other 44 repeat from the
  // start. Both string encodings thus meet all byte values.
  for (int i = 0; i < 300; ++i) bin.push_back((char)(i * 37 + 11));
  // Combines what the string writer treats specially: line ends, a tab, parentheses, a backslash,
  // a high byte and a run long enough to be broken at 72 characters.
  std::string text = "line one\r\n(tab\there) \\ \xE9" + std::string(100, 'w');
  LymObj dict = LymDictNew(d.doc, 0, 0);
  LymObj arr = LymArrayNew(d.doc, 1, 0);
  LymArrayPutElem(arr, 0, LymFixedNew(nullptr, 0, -0x14000));
  LymArrayPutElem(arr, 1, LymBooleanNew(nullptr, 0, 1));
  LymArrayPutElem(arr, 2, Name("Odd (Name)"));
  LymArrayPutElem(arr, 3, Int(-2147483647));
  LymDictPutValue(dict, A("Arr"), arr);
  LymDictPutValue(dict, A("Text"), Str(d.doc, text));
  LymDictPutValue(dict, A("Key With Space"), Name("Regular"));
  LymDictPutValue(dict, A("Hex"), NewStream(d.doc, bin));
  // Kept in a second dictionary because the choice between hex and base 85 applies to a whole call
  // of LymObjWrite.
  LymObj a85 = LymDictNew(d.doc, 0, 0);
  LymDictPutValue(a85, A("Bin"), NewStream(d.doc, bin));
  // The expected bytes are put into the script as hex made here, so the comparison does not lean
  // on the writer's own escapes.
  std::string hexBin;
  for (unsigned char c : bin) {
    char h[3];
    snprintf(h, sizeof h, "%02x", c);
    hexBin += h;
  }
  std::string hexText;
  for (unsigned char c : text) {
    char h[3];
    snprintf(h, sizeof h, "%02x", c);
    hexText += h;
  }
  // The script defines the two written objects as x and y and compares their parts. The check
  // procedure takes a result and a label: on true it drops the label, on false it clears ok and
  // prints the label. "all good" appears only if no comparison failed.
  std::string ps = "%!\n/x " + Written([&](QSStream o) { LymObjWrite(dict, o, 0, 0); }) + " def\n/y " +
                   Written([&](QSStream o) { LymObjWrite(a85, o, 1, 0); }) +
                   " def\n"
                   "/ok true def\n"
                   "/check { exch { pop } { /ok false def (bad ) print = } ifelse } def\n"
                   "x /Arr get 0 get -1.25 eq (fixed) check\n"
                   "x /Arr get 1 get (bool) check\n"
                   "x /Arr get 2 get (Odd \\(Name\\)) cvn eq (name) check\n"
                   "x /Arr get 3 get -2147483647 eq (int) check\n"
                   "x /Text get <" +
                   hexText +
                   "> eq (text) check\n"
                   "x (Key With Space) get /Regular eq (key) check\n"
                   "x /Hex get <" +
                   hexBin +
                   "> eq (hex) check\n"
                   "y /Bin get <" +
                   hexBin +
                   "> eq (a85) check\n"
                   "ok { (all good) = } if\n";
  std::string dir = ::testing::TempDir();
  std::string in = dir + "obj_write_ps.ps", out = dir + "obj_write_ps.txt";
  std::ofstream(in, std::ios::binary) << ps;
  // Error messages go into the same file as the output, so they too make the comparison below
  // fail.
  std::string cmd = "gs -q -dNODISPLAY -dBATCH -dNOPAUSE -dSAFER '" + in + "' > '" + out + "' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream result(out, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "all good\n") << ps;
  std::remove(in.c_str());
  std::remove(out.c_str());
#endif
}

// Objects read from a file, written again and read back by the parser keep
// their values: the escapes of names and strings survive the trip.
TEST(ObjWrite, ParsedObjectsSurviveWriteAndReadBack) {
  PdfBuilder b;
  b.Add(1,
        "<< /S (a\\(b\\) \\\\ \\351 \\r\\n) /N /A#20B#23 /Odd#28#29 1 "
        "/Arr [1 -2.5 true null /X [ << /D <00FF28> >> ] ] /R 2 0 R >>");
  b.Add(2, "<< /Length 4 >>\nstream\nDATA\nendstream");
  b.Add(3, "(" + std::string(200, 'L') + ")");
  FileDoc f(b);
  std::string out;
  QSStream s = NewSink(&out);
  QSInt32 firstEntry = 0;
  // The objects must go out before the cross-reference lines, because writing an object is what
  // records the offset its line shows.
  EXPECT_EQ(QSTry([&] {
              QSStreamWriteCString(s, "%PDF-1.4\r");
              for (int n = 1; n <= 3; ++n) LymObjWriteFile(f.Ref(n), s);
              QSStreamWriteCString(s, "xref\r\n0 4\r\n");
              // Taken after the "0 4" line, because FileDoc expects the position of the first
              // entry line and not that of the word xref.
              firstEntry = QSStreamTell(s);
              for (int n = 0; n < 4; ++n) LymXrefWriteLine(s, n, f.doc, 0, 0);
              QSStreamWriteCString(s, "trailer\r\n<< /Size 4 >>\r\n");
            }),
            0u);
  QSStreamClose(s);

  // Reads the text just written, with four entries counting entry 0. The sink is closed by now, so
  // the text is complete.
  FileDoc g(out, 4, firstEntry);
  LymObj d = g.Ref(1);
  EXPECT_EQ(Bytes(LymDictGetValue(d, A("S"))), "a(b) \\ \xE9 \r\n");
  EXPECT_STREQ(QSAtomGetString(LymNameGetAtom(LymDictGetValue(d, A("N")))), "A B#");
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(d, A("Odd()"))), 1);
  LymObj arr = LymDictGetValue(d, A("Arr"));
  ASSERT_EQ(LymArrayGetLength(arr), 6);
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(arr, 0)), 1);
  // -2.5 times 65536 is -163840, or -0x28000.
  EXPECT_EQ(LymFixedGetValue(LymArrayGetElem(arr, 1)), -0x28000);
  EXPECT_EQ(LymBooleanGetValue(LymArrayGetElem(arr, 2)), 1);
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(arr, 3)), LymTypeNull);
  LymObj inner = LymArrayGetElem(LymArrayGetElem(arr, 5), 0);
  // The length is given because the string starts with a zero byte, which would otherwise end it
  // at once.
  EXPECT_EQ(Bytes(LymDictGetValue(inner, A("D"))), std::string("\0\xFF(", 3));
  EXPECT_EQ(LymObjGetNumber(LymDictGetValue(d, A("R"))), 2);
  QSStream data = LymStreamOpenData(g.Ref(2), 0);
  EXPECT_EQ(ReadAll(data), "DATA");
  QSStreamClose(data);
  // The writer broke this string after each 72 characters, and the reader must have removed both
  // breaks.
  EXPECT_EQ(Bytes(g.Ref(3)), std::string(200, 'L'));
}

// Writes a small complete file with these writers and lets qpdf check it.
TEST(ObjWrite, WholeFilePassesQpdfCheck) {
  QS_REQUIRE_TOOL("qpdf");
#ifndef _WIN32
  LymDoc doc = LymDocNew(1);
  LymObj root = LymDocGetRoot(doc);
  LymObj pages = LymDictNew(doc, 1, 0);
  LymObj page = LymDictNew(doc, 1, 0);
  LymObj kids = LymArrayNew(doc, 0, 1);
  LymObj box = LymArrayNew(doc, 0, 4);
  // Storing at the current length appends, so the four numbers keep their order.
  for (int i : {0, 0, 200, 200}) LymArrayPutElem(box, LymArrayGetLength(box), Int(i));
  LymArrayPutElem(kids, 0, page);
  LymDictPutValue(root, A("Type"), Name("Catalog"));
  LymDictPutValue(root, A("Pages"), pages);
  LymDictPutValue(pages, A("Type"), Name("Pages"));
  LymDictPutValue(pages, A("Kids"), kids);
  LymDictPutValue(pages, A("Count"), Int(1));
  LymDictPutValue(page, A("Type"), Name("Page"));
  LymDictPutValue(page, A("Parent"), pages);
  LymDictPutValue(page, A("MediaBox"), box);
  LymObj contents = LymArrayNew(doc, 0, 2);
  LymArrayPutElem(contents, 0, NewStream(doc, "0 0 m 100 100 l S"));
  LymArrayPutElem(contents, 1, EncodingStream(doc, std::string(500, ' ') + "0 0 m 50 10 l S\n", Name("FlateDecode")));
  LymDictPutValue(page, A("Contents"), contents);
  // Fetched before the object count is taken below, so that the info dictionary is among the
  // objects written.
  LymObj info = LymDocGetInfo(doc);
  LymDictPutValue(info, A("Title"), Str(doc, "Parens ( and \\ and \xE9\r\n"));
  // The number sign in the key has to be escaped in the file, or a reader would take it as the
  // start of an escape.
  LymDictPutValue(info, A("Odd#Name"), LymFixedNew(nullptr, 0, 0x18000));

  std::string out;
  QSStream s = NewSink(&out);
  QSInt32 size = LymDocGetObjCount(doc);
  QSErrorCode err = QSTry([&] {
    QSStreamPrintf(s, "%%PDF-1.4\n");
    // Number 0 is the head of the free list and has no object, so the loop starts at 1.
    for (QSInt32 n = 1; n < size; ++n) {
      // The reference is put together from the number and the entry's generation, with the type
      // left unknown until LymObjGetType looks it up. Numbers that turn out null are not written.
      LymObj obj = LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, LymDocGetEntry(doc, n, 1)->gen), LymIdOf(doc, true, n));
      if (LymObjGetType(obj) != LymTypeNull) LymObjWriteFile(obj, s);
    }
    // Noted before the table is begun, since startxref must give the offset of the word xref.
    QSInt32 xref = QSStreamTell(s);
    QSStreamPrintf(s, "xref\n0 %d\n", size);
    LymEntry *head = LymDocGetEntry(doc, 0, 1);
    head->gen = 0xFFFF;
    for (QSInt32 n = 0; n < size; ++n) LymXrefWriteLine(s, n, doc, 0, 0);
    QSStreamPrintf(s, "trailer\n<< /Size %d /Root ", size);
    // Root and info are indirect, so the value form puts references into the trailer, each with
    // the space that separates it from what follows.
    LymObjWriteValue(root, s);
    QSStreamWriteCString(s, "/Info ");
    LymObjWriteValue(info, s);
    QSStreamPrintf(s, ">>\nstartxref\n%d\n%%%%EOF\n", xref);
  });
  EXPECT_EQ(err, 0u);
  QSStreamClose(s);
  // The text is complete in memory, so the document can go before the file is written and checked.
  LymDocDestroy(doc);
  std::string path = ::testing::TempDir() + "obj_write_whole.pdf";
  std::ofstream(path, std::ios::binary) << out;
  EXPECT_TRUE(qstest::QpdfAccepts(path)) << out;
  std::remove(path.c_str());
#endif
}

}  // namespace
