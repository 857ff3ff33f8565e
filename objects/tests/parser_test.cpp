/*
 * Checks parsing of single objects by building small PDFs in memory, reading their objects through
 * references and comparing the value or the error code that comes back. PdfBuilder collects
 * numbered objects and FileDoc opens them; some tests hand FileDoc raw bytes, or give
 * LymDocParseObj a bare memory stream. An object is loaded when it is first asked about, so table
 * entries, byte counts and the repair mark are looked at after that call. Failure tests also look
 * at the parser stack and the data counters, which belong to the document and outlive a failed
 * parse.
 */
#include "obj_test_util.h"
#include "lym_write.h"
#include "qs_stream_kinds.h"
#include "reader_test_util.h"

using namespace objtest;

TEST(Parser, ScalarObjectIsStoredInItsEntry) {
  PdfBuilder b;
  b.Add(7, "42");
  FileDoc f(b);
  LymObj ref = f.Ref(7);
  EXPECT_EQ(LymObjGetType(ref), LymTypeInteger);
  EXPECT_EQ(LymIntegerGetValue(ref), 42);
  LymEntry *e = LymDocGetEntry(f.doc, 7, 1);
  EXPECT_TRUE(e->flags & LymEntryTypeKnown);
  EXPECT_EQ(e->value.i, 42);
  EXPECT_FALSE(LymDocIsDirty(f.doc));
}

TEST(Parser, DictionaryWithReferenceArrayAndNestedParts) {
  PdfBuilder b;
  b.Add(2, "(two)", 3);
  b.Add(5, "<< /B [2 3 R] /C << /D [[1 2] [/x (y)]] >> /E -1.25 /F true /G null >>");
  FileDoc f(b);
  LymObj d = f.Ref(5);
  ASSERT_EQ(LymObjGetType(d), LymTypeDict);
  LymObj arr = LymDictGetValue(d, A("B"));
  EXPECT_FALSE(LymObjIsIndirect(arr));
  ASSERT_EQ(LymArrayGetLength(arr), 1);
  LymObj r = LymArrayGetElem(arr, 0);
  EXPECT_EQ(LymObjHeadType(r.head), (QSUns32)LymTypeUnknown);  // open until used
  EXPECT_EQ(LymObjGetNumber(r), 2);
  EXPECT_EQ(LymObjHeadGen(r.head), 3);
  EXPECT_EQ(Bytes(r), "two");
  LymObj inner = LymArrayGetElem(LymDictGetValue(LymDictGetValue(d, A("C")), A("D")), 1);
  EXPECT_EQ(LymNameGetAtom(LymArrayGetElem(inner, 0)), A("x"));
  EXPECT_EQ(Bytes(LymArrayGetElem(inner, 1)), "y");
  // Fixed values carry 16 fraction bits: -1.25 * 65536 = -81920, which is -0x14000.
  EXPECT_EQ(LymFixedGetValue(LymDictGetValue(d, A("E"))), -0x14000);
  EXPECT_EQ(LymBooleanGetValue(LymDictGetValue(d, A("F"))), 1);
  EXPECT_FALSE(LymDictHasKey(d, A("G")));
  // Changing a direct part of a parsed object dirties the document.
  EXPECT_FALSE(LymDocIsDirty(f.doc));
  // inner holds two elements, so index 2 is one past its end and the put extends the array. inner
  // has no object number of its own, yet the change must still reach the document's dirty state.
  LymArrayPutElem(inner, 2, LymObjGetNull());
  EXPECT_TRUE(LymDocIsDirty(f.doc));
}

TEST(Parser, ReferencesBeyondSizeGrowTheTableAndReadNull) {
  PdfBuilder b;
  b.Add(1, "[900 0 R 3 0 R]");
  // Size 10 gives the table numbers 0 to 9. 3 0 R falls inside it on a line without an object,
  // while 900 0 R lies past it and makes the table grow to 900 + 1 = 901 slots during the parse.
  b.size = 10;
  FileDoc f(b);
  LymObj arr = f.Ref(1);
  EXPECT_EQ(LymArrayGetLength(arr), 2);
  EXPECT_EQ(LymDocGetObjCount(f.doc), 901);
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(arr, 0)), LymTypeNull);
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(arr, 1)), LymTypeNull);  // a free line
  // A lookup past the table raises instead of leaving it.
  EXPECT_EQ(Raised([&] { LymObjGetType(f.Ref(901)); }), LymErrBadIndex);
  EXPECT_EQ(Raised([&] { LymDocGetEntry(f.doc, 5000, 1); }), LymErrBadIndex);
}

TEST(Parser, ReferenceOperandsAreChecked) {
  // 8388608 is 2^23, one more than the number accepted at the end of this test, and 4294967296 is
  // 2^32, which would become a plausible 0 if it were cut to 32 bits. In the same way generation
  // 65536 would become 0 in 16 bits. The mark cases make sure that an operator in an inner array
  // cannot take values pushed by the outer one.
  struct Case {
    const char *what;
    const char *body;
    QSErrorCode code;
  } cases[] = {
      {"number that does not fit the id", "[8388608 0 R]", LymErrBadReference},
      {"far too big number", "[4294967296 0 R]", LymErrBadReference},
      {"negative number", "[-1 0 R]", LymErrBadReference},
      {"generation beyond 16 bits", "[1 65536 R]", LymErrBadReference},
      {"name operand", "[/a 0 R]", LymErrNeedNumber},
      {"one operand", "[0 R]", LymErrStackUnderflow},
      {"operand below the mark", "[1 [0 R]]", LymErrStackUnderflow},
      {"F with two values", "[1 2 F]", LymErrStackUnderflow},
      {"F across a mark", "[1 2 [3 F]]", LymErrStackUnderflow},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    b.Add(1, c.body);
    FileDoc f(b);
    EXPECT_EQ(Raised([&] { LymObjGetType(f.Ref(1)); }), c.code);
    // The two slots are numbers 0 and 1: a refused reference must raise before it enlarges the
    // table.
    EXPECT_EQ(LymDocGetObjCount(f.doc), 2);
    // The parser stack is back where it was.
    EXPECT_EQ(LymStackCount(f.doc->parserStack), 0);
  }
  {
    // A reference is no operand: it is not loaded in the middle of a parse.
    PdfBuilder b;
    // The second R finds the reference 2 0 R where it wants a number. Object 2 is an integer, so
    // resolving the reference would make the operand look valid; the absent data flag below shows
    // that object 2 was not read.
    b.Add(1, "[2 0 R 0 R]");
    b.Add(2, "5");
    FileDoc f(b);
    EXPECT_EQ(Raised([&] { LymObjGetType(f.Ref(1)); }), LymErrNeedNumber);
    EXPECT_EQ(LymStackCount(f.doc->parserStack), 0);
    EXPECT_FALSE(LymDocGetEntry(f.doc, 2, 1)->flags & LymEntryDataPresent);
  }
  PdfBuilder b;
  // F takes 1 2 3 and leaves one null, so the array ends up with two elements. 8388607 is 2^23 - 1
  // and still fits the id, and the table then needs 8388607 + 1 slots.
  b.Add(1, "[1 2 3 F 8388607 0 R]");
  FileDoc f(b);
  LymObj arr = f.Ref(1);
  ASSERT_EQ(LymArrayGetLength(arr), 2);
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(arr, 0)), LymTypeNull);
  EXPECT_EQ(LymDocGetObjCount(f.doc), 8388608);
}

TEST(Parser, MalformedObjectsRaiseTheirParseErrors) {
  struct Case {
    const char *what;
    std::string text;
    QSErrorCode code;
  } cases[] = {
      {"wrong number in header", "2 0 obj 1 endobj", LymErrBadObjHeader},
      {"missing obj", "1 0 xbj 1 endobj", LymErrBadObjHeader},
      {"unknown keyword", "1 0 obj foo endobj", LymErrBadKeyword},
      {"stray array end", "1 0 obj << /A ] >> endobj", LymErrStrayArrayEnd},
      {"stray dictionary end", "1 0 obj [ >> >> endobj", LymErrStrayDictEnd},
      {"odd dictionary", "1 0 obj << /A >> endobj", LymErrOddDict},
      {"endobj inside", "1 0 obj [ 1 endobj", LymErrBadExpectedType},
      {"endstream outside a stream", "1 0 obj [ endstream ]", LymErrStrayEndstream},
      {"array closed as a dictionary", "1 0 obj [ >> endobj", LymErrBadExpectedType},
      {"ID in an object", "1 0 obj << /A 1 ID", LymErrBadKeyword},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The first line is 9 bytes long, so the object starts at offset 9, the number written in the
    // second entry line.
    std::string bytes = "%PDF-1.4\n" + c.text + "\n";
    std::string lines = "0000000000 65535 f\r\n0000000009 00000 n\r\n";
    FileDoc f(bytes + "xref\n0 2\n" + lines + "trailer\n", 2, (int)bytes.size() + 9);
    EXPECT_EQ(Raised([&] { LymObjGetType(f.Ref(1)); }), c.code);
    EXPECT_EQ(LymStackCount(f.doc->parserStack), 0);
  }
}

// A damaged word among the values of an array or dictionary reads as a
// string of its text, as qpdf reads it; the object keeps its other values.
TEST(Parser, DamagedWordsInsideObjectsReadAsStrings) {
  struct Case {
    const char *what;
    std::string text;
    const char *key;  // the value under this key, or element 1 of an array
    const char *word;
    const char *after;  // a key after the word, with an integer value (arrays: 4 values)
  } cases[] = {
      {"junk as a value", "<< /K junk /L 1 >>", "K", "junk", "L"},
      {"a damaged true", "<< /A tru /B 2 >>", "A", "tru", "B"},
      {"a name without its slash", "<< /PageMode UseOutlines /B 3 >>", "PageMode", "UseOutlines", "B"},
      {"junk in an array", "[1 junk 2 /N]", nullptr, "junk", nullptr},
      {"a damaged null deep inside", "<< /X << /Y [1 nul] >> /Z 3 >>", "X", "nul", "Z"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    b.Add(1, c.text);
    FileDoc f(b);
    LymObj obj = f.Ref(1);
    LymObj word;
    if (!c.key) {
      ASSERT_EQ(LymArrayGetLength(obj), 4);
      word = LymArrayGetElem(obj, 1);
    } else {
      // The key behind the word is found with its integer only if the word used up exactly one
      // value; otherwise the pairs after it would have shifted.
      EXPECT_EQ(LymObjGetType(LymDictGetValue(obj, A(c.after))), LymTypeInteger);
      word = LymDictGetValue(obj, A(c.key));
      if (LymObjGetType(word) == LymTypeDict) word = LymArrayGetElem(LymDictGetValue(word, A("Y")), 1);
    }
    ASSERT_EQ(LymObjGetType(word), LymTypeString);
    EXPECT_EQ(Bytes(word), c.word);
    EXPECT_FALSE(LymDocIsDirty(f.doc));
  }
}

namespace {

// Counts pairs by enumeration instead of looking up known keys, so a pair left under an unexpected
// key, even one that is not a name, still shows in the number. The callback returns 1 to go on to
// the next pair.
QSInt32 Pairs(LymObj dict) {
  QSInt32 n = 0;
  LymObjEnum(
      dict, [](LymObj, LymObj, void *cd) -> QSBool { return ++*static_cast<QSInt32 *>(cd), 1; }, &n);
  return n;
}

QSInt32 QSCALL Append(const void *buffer, QSInt32 length, void *cd) {
  static_cast<std::string *>(cd)->append(static_cast<const char *>(buffer), (size_t)length);
  return length;
}

// Runs the writer under QSTry so that the stream is closed on success and on failure, and only
// then raises the error again. The stream writes through a pointer to the local out, so it must
// not outlive this function.
std::string WriteText(LymObj obj) {
  std::string out;
  QSStream s = QSProcWriteStreamOpen(Append, &out);
  QSErrorCode err = QSTry([&] { LymObjWriteFile(obj, s); });
  QSStreamClose(s);
  QSRaiseIfError(err);
  return out;
}

}  // namespace

// A damaged word where a key must stand goes with the value after it, or
// alone when the values are odd; the dictionary keeps the rest and never
// holds a key that is not a name.
TEST(Parser, DamagedWordInKeyPositionIsDroppedNeverTheDictionary) {
  struct Case {
    const char *what;
    const char *text;
    // Here -1 stands for the string junk and -2 for a nested dictionary that holds just /Y 2;
    // other numbers are the integer itself. Whether the parts are even decides what goes: /A 1
    // Type /Page /B 2 has six, so Type leaves together with /Page, while /A 1 junk /B 2 has five
    // and junk leaves alone.
    std::vector<std::pair<const char *, int>> pairs;  // what is left, in order
  } cases[] = {
      {"a key without its slash", "<< /A 1 Type /Page /B 2 >>", {{"A", 1}, {"B", 2}}},
      {"a stray word between pairs", "<< /A 1 junk /B 2 >>", {{"A", 1}, {"B", 2}}},
      {"a word after a word value", "<< /K junk junk2 /L 1 >>", {{"K", -1}, {"L", 1}}},
      {"a damaged key in a nested dictionary", "<< /X << Foo 1 /Y 2 >> /Z 3 >>", {{"X", -2}, {"Z", 3}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    b.Add(1, c.text);
    FileDoc f(b);
    LymObj obj = LymObjGetNull();
    ASSERT_EQ(Raised([&] {
                obj = f.Ref(1);
                (void)LymObjGetType(obj);
              }),
              0u);
    ASSERT_EQ(Pairs(obj), (QSInt32)c.pairs.size());
    for (auto [key, value] : c.pairs) {
      LymObj v = LymDictGetValue(obj, A(key));
      if (value == -1) {
        EXPECT_EQ(Bytes(v), "junk");
      } else if (value == -2) {
        ASSERT_EQ(Pairs(v), 1);
        EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(v, A("Y"))), 2);
      } else {
        EXPECT_EQ(LymIntegerGetValue(v), value);
      }
    }
    // Lookups of absent keys and the writer meet only names.
    EXPECT_EQ(Raised([&] { LymDictGetValue(obj, A("Absent")); }), 0u);
    std::string text;
    EXPECT_EQ(Raised([&] { text = WriteText(obj); }), 0u);
    // An opening parenthesis marks a string in the output. Where /K keeps the value junk, the
    // first one must begin (junk); in the other cases none may appear, so no dropped word was
    // written out.
    EXPECT_EQ(text.find('('), c.pairs[0].second == -1 ? text.find("(junk)") : std::string::npos);
    EXPECT_FALSE(LymDocIsDirty(f.doc));
  }
}

TEST(Parser, DeepNestingRaisesInsteadOfRecursing) {
  PdfBuilder b;
  b.Add(1, std::string(100000, '[') + std::string(100000, ']'));
  b.Add(2, std::string(200, '[') + std::string(200, ']'));
  std::string dicts;
  for (int i = 0; i < 50000; ++i) dicts += "<</A ";
  b.Add(3, dicts);
  FileDoc f(b);
  EXPECT_EQ(Raised([&] { LymObjGetType(f.Ref(1)); }), LymErrIncomplete);
  EXPECT_EQ(Raised([&] { LymObjGetType(f.Ref(3)); }), LymErrIncomplete);
  LymObj a = f.Ref(2);
  // Each step goes one level down through an array of length 1, so after 199 steps a is the
  // innermost of the 200 arrays, the empty one.
  for (int depth = 0; depth < 199; ++depth) {
    ASSERT_EQ(LymArrayGetLength(a), 1);
    a = LymArrayGetElem(a, 0);
  }
  EXPECT_EQ(LymArrayGetLength(a), 0);
  LymObjDestroyDeep(f.Ref(2));
  EXPECT_EQ(LymObjGetType(f.Ref(2)), LymTypeNull);
}

TEST(Parser, StreamDataStartAfterEachLineEnd) {
  struct Case {
    const char *what;
    const char *eol;
  } cases[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"lone CR", "\r"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    b.Add(1, std::string("<< /Length 5 >>\nstream") + c.eol + "Xabcd\nendstream");
    b.Add(2, "<< /Length 3 0 R >>stream  \r\nxyz\nendstream");
    b.Add(3, "3");
    FileDoc f(b, 5);
    LymObj s = f.Ref(1);
    ASSERT_EQ(LymObjGetType(s), LymTypeStream);
    // The dictionary with its line end takes 16 bytes and the keyword 6, which leaves 8 of the 30
    // for "1 0 obj" and the byte after it. The data begin right behind the line end, so a lone CR
    // counts as one byte and must not swallow the X.
    EXPECT_EQ(LymStreamGetDataPos(s), (QSInt32)b.offsets[1] + 30 + (int)strlen(c.eol));
    QSStream in = LymStreamOpenData(s, 2);
    EXPECT_EQ(ReadAll(in), "Xabcd");
    QSStreamClose(in);
    char buf[8] = {};
    EXPECT_EQ(LymStreamReadData(f.Ref(2), buf, 8), 3);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(LymObjGetType(LymStreamGetDict(s)), LymTypeDict);
  }
}

TEST(Parser, TwoStreamsReadTheOneFileAtOnce) {
  PdfBuilder b;
  b.Add(1, "<< /Length 600 >>\nstream\n" + std::string(600, 'a') + "\nendstream");
  b.Add(2, "<< /Length 600 >>\nstream\n" + std::string(600, 'b') + "\nendstream");
  FileDoc f(b, 50);
  QSStream s1 = LymStreamOpenData(f.Ref(1), 2);
  QSStream s2 = LymStreamOpenData(f.Ref(2), 2);
  std::string r1, r2;
  // Taking one byte from each stream in turn mixes their reads of the one file. A stream that
  // relied on the file position left by the other would deliver the wrong letter.
  for (int i = 0; i < 600; ++i) {
    r1 += (char)QSStreamGetc(s1);
    r2 += (char)QSStreamGetc(s2);
  }
  EXPECT_EQ(r1, std::string(600, 'a'));
  EXPECT_EQ(r2, std::string(600, 'b'));
  EXPECT_EQ(QSStreamGetc(s1), -1);
  QSStreamClose(s1);
  QSStreamClose(s2);
}

TEST(Parser, RepairedDocumentMeasuresAWrongStreamLength) {
  PdfBuilder b;
  // The measured data run to the real keyword: endstreamx has one letter too many and counts as
  // data. That makes 5 + 1 + 10 + 1 + 5 = 22 bytes, without the line end just before the final
  // endstream.
  b.Add(1, "<< /Length 99 >>\nstream\nhello\nendstreamx\nworld\nendstream");
  b.Add(2, "<< /Length 5 >>\nstream\nright\nendstream");
  FileDoc f(b);
  LymDocSetRepaired(f.doc, 1);
  LymObj s = f.Ref(1);
  char buf[32] = {};
  EXPECT_EQ(LymStreamReadData(s, buf, sizeof buf), 22);
  EXPECT_STREQ(buf, "hello\nendstreamx\nworld");
  EXPECT_EQ(LymStreamGetLength(s), 22);
  EXPECT_FALSE(LymDocIsDirty(f.doc));
  EXPECT_EQ(LymStreamGetLength(f.Ref(2)), 5);
}

// Without any "endstream" the data are read by their Length, unless the
// file was rebuilt: then the stream fails.
TEST(Parser, StreamWithoutEndstreamIsReadByItsLengthUnlessRebuilt) {
  PdfBuilder b;
  b.Add(1, "<< /Type /Catalog >>");
  b.Add(2, "<< /Length 5 >>\nstream\nhello");
  b.Add(3, "<< /Length 500 >>\nstream\nshort");
  b.root = 1;
  std::string file = b.Build();
  {
    readertest::ReadDoc r(file, false);
    ASSERT_EQ(r.code, 0u);
    EXPECT_EQ(readertest::StreamData(r.Ref(2), 0), "hello");
    EXPECT_FALSE(LymDocWasRepaired(r.doc));
    // A Length past the end of the file cannot hold.
    EXPECT_EQ(Raised([&] { LymObjGetType(r.Ref(3)); }), LymErrNoStream);
  }
  // The same objects in a file without a usable tail are rebuilt.
  std::string damaged = file.substr(0, file.rfind("startxref")) + "startxref\n999999\n%%EOF\n";
  // The start offset 999999 lies outside the file, so opening it takes a rebuild. Object 2, read
  // by its Length a moment ago, now raises.
  readertest::ReadDoc r(damaged, true);
  ASSERT_EQ(r.code, 0u);
  EXPECT_EQ(Raised([&] { LymObjGetType(r.Ref(2)); }), LymErrNoStream);
}

// A Length that cannot be read is measured up to "endstream" like a
// missing one, and the repair is recorded.
TEST(Parser, UnreadableStreamLengthIsMeasuredAndRecorded) {
  struct Case {
    const char *what;
    std::vector<std::string> objects;  // 1 is the stream
  } cases[] = {
      {"a reference to the stream itself", {"<< /Length 1 0 R >>\nstream\nabc\nendstream"}},
      {"a cycle through another stream",
       {"<< /Length 2 0 R >>\nstream\nabc\nendstream", "<< /Length 1 0 R >>\nstream\nxy\nendstream"}},
      {"a length object run into endobj", {"<< /Length 2 0 R >>\nstream\nabc\nendstream", "12endobj"}},
      {"a length that is a string", {"<< /Length (3) >>\nstream\nabc\nendstream"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    for (const std::string &o : c.objects) b.Add(o);
    FileDoc f(b);
    LymObj s = f.Ref(1);
    ASSERT_EQ(Raised([&] { EXPECT_EQ(LymObjGetType(s), LymTypeStream); }), 0u);
    EXPECT_EQ(readertest::StreamData(s, 0), "abc");
    // The measured length takes the place of the unreadable value: abc gives 3, even where the
    // dictionary held a reference or a string.
    EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(s, QSAtom_Length)), 3);
    EXPECT_TRUE(LymDocWasRepaired(f.doc));
    EXPECT_FALSE(LymDocIsDirty(f.doc));
  }
}

TEST(Parser, InlineImageDictionaryEndsAtID) {
  LymDoc doc = LymDocAlloc(0);
  QSStream s = MemStream(" /W 4 /H 2 /CS /G ID \x01\x02 EI", 3);
  LymObj d = LymDocParseObj(doc, s);
  ASSERT_EQ(LymObjGetType(d), LymTypeDict);
  int pairs = 0;
  LymObjEnum(
      d,
      [](LymObj, LymObj, void *n) -> QSBool {
        ++*static_cast<int *>(n);
        return 1;
      },
      &pairs);
  EXPECT_EQ(pairs, 3);
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(d, A("H"))), 2);
  // The parser stops directly behind ID, so the blank that separates it from the image bytes is
  // still unread and is left to the caller.
  EXPECT_EQ(QSStreamGetc(s), ' ');
  QSStreamClose(s);
  s = MemStream(" /W 4 /H ID");
  EXPECT_EQ(Raised([&] { LymDocParseObj(doc, s); }), LymErrOddDict);
  EXPECT_EQ(LymStackCount(doc->parserStack), 0);
  QSStreamClose(s);
  s = MemStream(" /W [1 2");
  EXPECT_EQ(Raised([&] { LymDocParseObj(doc, s); }), LymErrNoValue);
  QSStreamClose(s);
  s = MemStream(" /W 4 stream\n");
  EXPECT_EQ(Raised([&] { LymDocParseObj(doc, s); }), LymErrStreamInDirect);
  QSStreamClose(s);
  s = MemStream(" /W 4 /H 5 >> ");
  EXPECT_EQ(LymObjGetType(LymDocParseObj(doc, s)), LymTypeDict);
  QSStreamClose(s);
  LymDocDestroy(doc);
}

TEST(Parser, ArrayWhereDictionaryExpectedRaises) {
  PdfBuilder b;
  b.Add(1, "[1 2]");
  b.Add(2, "(str)");
  FileDoc f(b);
  LymEntry *e = LymDocGetEntry(f.doc, 1, 1);
  // Planting the type in the entry makes the loader expect a dictionary where the file has an
  // array. The mismatch comes out as an error at the array's closing bracket.
  e->typeMarks = LymTypeDict;
  e->flags |= LymEntryTypeKnown;
  EXPECT_EQ(Raised([&] { LymObjLoad(f.Ref(1)); }), LymErrStrayArrayEnd);
  EXPECT_EQ(LymDocReadObjAt(f.doc, LymTypeUnknown, (QSInt32)b.offsets[2]).id, f.Ref(2).id);
  EXPECT_EQ(Bytes(f.Ref(2)), "str");
}

TEST(Parser, ReadObjAtRefusesNumbersOutsideTheIdField) {
  std::string bytes = "%PDF-1.4\n8388608 0 obj 1 endobj\n";
  FileDoc f(bytes, 1, -1);
  EXPECT_EQ(Raised([&] { LymDocReadObjAt(f.doc, LymTypeUnknown, 9); }), LymErrBadObjHeader);
}

TEST(Parser, FailedReadReleasesThePartsItMade) {
  PdfBuilder b;
  b.Add(1, "[ (a) [ (b) << /C (c) >> ] stream ]");
  b.Add(2, "<< /Length 3 /X [(x)] >> stream\nabc\nendstream");
  b.Add(3, "[1 2]");
  b.Add(4, "[(a) (b) 0 R]");
  b.Add(5, "[(a) [(b)] << /C (c) >> F]");
  FileDoc f(b);
  EXPECT_EQ(Raised([&] { LymObjGetType(f.Ref(1)); }), LymErrBadKeyword);
  // The baseline is taken after the first failure, so the checks below compare later reads with
  // this state and not with a freshly opened document.
  QSUns32 before = f.doc->dataBytes;
  EXPECT_EQ(Raised([&] { LymObjGetType(f.Ref(4)); }), LymErrNeedNumber);
  EXPECT_EQ(f.doc->dataBytes, before);
  // F drops its operands: only the array of one null stays.
  EXPECT_EQ(LymArrayGetLength(f.Ref(5)), 1);
  // The 12 bytes belong to the array with its one null; the strings (a), (b) and (c) and their
  // containers have been given back.
  EXPECT_EQ(f.doc->dataBytes, before + 12);
  QSInt32 directAfterFirst = f.doc->direct.count;
  QSUns32 bytesAfterFirst = f.doc->dataBytes;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Raised([&] { LymObjGetType(f.Ref(1)); }), LymErrBadKeyword);
  EXPECT_EQ(f.doc->direct.count, directAfterFirst);
  EXPECT_EQ(f.doc->dataBytes, bytesAfterFirst);
  // A stream whose number is free in the table leaves nothing behind either.
  LymEntry *e = LymDocGetEntry(f.doc, 2, 1);
  // The entry is made free by hand while the object's text still stands in the file, so a read by
  // offset meets a well-formed object whose number may not be used.
  e->location = LymLocFree;
  EXPECT_EQ(Raised([&] { LymDocReadObjAt(f.doc, LymTypeUnknown, (QSInt32)b.offsets[2]); }), LymErrFreeObject);
  EXPECT_EQ(f.doc->dataBytes, bytesAfterFirst);
  EXPECT_EQ(LymArrayGetLength(f.Ref(3)), 2);
}

TEST(Parser, ReferenceWithAnotherGenerationReadsNull) {
  PdfBuilder b;
  // Object 2 has generation 1. The stale reference is asked first, so its null answer must not be
  // kept where the right reference would find it.
  b.Add(1, "[2 0 R 2 1 R]");
  b.Add(2, "(gen one)", 1);
  FileDoc f(b);
  LymObj arr = f.Ref(1);
  LymObj stale = LymArrayGetElem(arr, 0);
  EXPECT_EQ(LymObjGetType(stale), LymTypeNull);
  EXPECT_TRUE(LymObjEqual(stale, LymObjGetNull()));
  EXPECT_EQ(Bytes(LymArrayGetElem(arr, 1)), "gen one");
  EXPECT_TRUE(LymObjEqual(LymArrayGetElem(arr, 1), f.Ref(2, 1)));
}

TEST(Parser, ReadObjAtGrowsTheTableForAHeaderPastIt) {
  std::string bytes = "%PDF-1.4\n";
  // The table starts with one slot. The header at offset 9 names object 40, so the table has to
  // reach 41 slots to hold it.
  FileDoc f(bytes + "40 0 obj << /K 1 >> endobj\n", 1, -1);
  LymObj o = LymDocReadObjAt(f.doc, LymTypeUnknown, 9);
  EXPECT_EQ(LymDocGetObjCount(f.doc), 41);
  EXPECT_EQ(LymObjGetType(o), LymTypeDict);
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(o, A("K"))), 1);
  // Read again at the same place: the loaded object comes back.
  LymObj again = LymDocReadObjAt(f.doc, LymTypeUnknown, 9);
  EXPECT_TRUE(LymObjEqual(o, again));
}
