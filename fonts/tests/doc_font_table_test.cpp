// The document font record and table: finding fonts, the rules a record is
// made by, hostile dictionaries, the accessors, and descriptor metrics.
#include <cstring>

#include "docfont_priv.h"
#include "docfont_test_util.h"

namespace {

using docfonttest::D;
using docfonttest::DocFonts;
using docfonttest::Hex;
using docfonttest::Raised;

// Gives the whole name, where PDFontGetName cuts it to the caller's buffer.
const char *Name(PDFont f) { return QSAtomGetString(PDFontGetNameAtom(f)); }

TEST_F(DocFonts, FindingAFontAgainAnswersTheSameRecord) {
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  ASSERT_NE(doc, nullptr);
  // Font counts the dictionaries from 1, while their objects are numbered from 10, so font 1 is
  // object 10 and font 2 is object 11. References and the name "Type3-10" in the tests below rely
  // on this.
  PDFont a = Font(doc, 1), b = Font(doc, 2), c = Font(doc, 3);
  EXPECT_EQ(Font(doc, 1), a);  // the same dictionary
  EXPECT_EQ(b, a);             // the same name, subtype, encoding and style
  EXPECT_NE(c, a);             // another encoding
  // Four lookups of three dictionaries leave two records, so the third font gets index 1.
  EXPECT_EQ(QSArrayCount(Table(doc)->fonts), 2);
  EXPECT_EQ(PDFontGetIndex(c), 1);
}

// One line per dictionary: what the record says.
TEST_F(DocFonts, RecordsFollowTheRulesOfTheirDictionary) {
  struct Case {
    const char *dict;
    const char *name;
    QSAtom subtype;
    // In the cases below, codeClass is 1 for the simple fonts and 2 for the composite one,
    // encoding is -1 for the two symbolic fonts, and vertical is 1 only under Identity-V.
    int style, charSet, encoding, codeClass, vertical;
    QSUns32 flags;
  };
  // The pairs differ in one point each: ",BoldItalic" gives style 3 but ",Black" gives 0, and
  // descriptor Flags 32 gives character set 1 but Flags 4 gives 0. A Type 3 font without a Name is
  // called after its object, and "MyFont_400" gains a closing underscore.
  const Case cases[] = {
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial,BoldItalic >>", "Arial,BoldItalic", QSAtom_TrueType, 3, 1, 3,
       1, 0, 0x67},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Black >>", "Arial,Black", QSAtom_TrueType, 0, 1, 3, 1, 0,
       0x67},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Tt /FontDescriptor << /Flags 32 /FontBBox [0 -200 1000 900] >> "
       ">>",
       "Tt", QSAtom_TrueType, 0, 1, 3, 1, 0, 0x67},
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Sym /FontDescriptor << /Flags 4 /FontBBox [0 0 9 9] >> >>", "Sym",
       QSAtom_TrueType, 0, 0, -1, 1, 0, 0x07},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "Symbol", QSAtom_Type1, 0, 0, -1, 1, 0, 0x07},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /MacExpertEncoding >>", "Times-Roman",
       QSAtom_Type1, 0, 2, 1, 1, 0, 0x07},
      {"<< /Type /Font /Subtype /Type3 /Name /T3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 0] "
       "/CharProcs << >> /Encoding << /Differences [0 /a] >> >>",
       "T3", QSAtom_Type3, 0, 0, 5, 1, 0, 0x2000},
      {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << >> "
       "/Encoding << /Differences [0 /a] >> >>",
       "Type3-10", QSAtom_Type3, 0, 0, 5, 1, 0, 0},
      {"<< /Type /Font /Subtype /MMType1 /BaseFont /MyFont_400 >>", "MyFont_400_", QSAtom_MMType1, 0, 1, 3, 1, 0, 0x67},
      {"<< /Type /Font /Subtype /Type0 /BaseFont /Cjk /Encoding /Identity-V /DescendantFonts [<< /Type /Font "
       "/Subtype /CIDFontType2 /BaseFont /Cjk /CIDSystemInfo << /Registry (Orvane) /Ordering (Japan1) /Supplement 2 >> "
       "/FontDescriptor << /Flags 4 /FontBBox [0 -100 1000 900] >> >>] >>",
       "Cjk", QSAtom_Type0, 0, 0, 5, 2, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dict);
    // A fresh document for each case, so the font is object 10 every time and no earlier record
    // can be found in its place.
    PDDoc doc = Doc({c.dict});
    ASSERT_NE(doc, nullptr);
    PDFont f = Font(doc, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(Name(f), c.name);
    EXPECT_EQ(PDFontGetSubtype(f), c.subtype);
    EXPECT_EQ(PDFontGetCharSet(f), c.charSet);
    EXPECT_EQ(PDFontGetEncodingIndex(f), c.encoding);
    EXPECT_EQ(PDFontGetCodeClass(f), c.codeClass);
    EXPECT_EQ(PDFontIsVertical(f), c.vertical);
    EXPECT_EQ(reinterpret_cast<PDFontRec *>(f)->subtype, c.subtype);
    char buf[8];
    // The result is the full length even when the buffer is too small: "Arial,BoldItalic" gives 16
    // although only 8 bytes are offered.
    EXPECT_EQ(PDFontGetName(f, buf, sizeof buf), (QSInt32)strlen(c.name));
    QSFixedRect box;
    PDFontGetTextSpaceBBox(f, &box);
    // With this bit set the font has no box of its own yet, as with the all-zero FontBBox of T3,
    // and the left edge holds a marker value instead of a coordinate.
    if (c.flags & PDFontNeedsGlyphBoxesBit) {
      EXPECT_EQ(box.left, 0x7FFFFFFE);
      EXPECT_TRUE(PDFontNeedsGlyphBoxes(f));
    }
    // Flags are compared whole: PDFontGetFlags gives the low 16 bits.
    EXPECT_EQ(PDFontGetFlags(f), (QSUns16)c.flags);
  }
}

// Fonts can also be found by name alone, with a null dictionary. A leading underscore is dropped
// from the name and makes the font MMType1; a plain name makes it Type1.
TEST_F(DocFonts, BareNamesMakeOneRecordEach) {
  PDDoc doc = Doc({});
  ASSERT_NE(doc, nullptr);
  PDDocFontTable t = Table(doc);
  const QSInt16 a = PDDocFindFont(t, LymObjGetNull(), "_Foo_Bar");
  PDFont f = PDDocFontTableGetFont(t, a);
  EXPECT_STREQ(Name(f), "Foo_Bar");
  EXPECT_EQ(PDFontGetSubtype(f), QSAtom_MMType1);
  EXPECT_EQ(PDFontGetFlags(f), 0x07);
  EXPECT_EQ(PDFontGetCodeClass(f), 0);
  // The lookup takes the name as it was given, underscore included, and must still find the record
  // stored as "Foo_Bar".
  EXPECT_EQ(PDDocFindFont(t, LymObjGetNull(), "_Foo_Bar"), a);
  const QSInt16 h = PDDocFindFont(t, LymObjGetNull(), "Helvetica");
  EXPECT_NE(h, a);
  EXPECT_EQ(PDFontGetSubtype(PDDocFontTableGetFont(t, h)), QSAtom_Type1);
  EXPECT_EQ(Hex(Raised([&] { PDDocFindFont(t, LymObjGetNull(), nullptr); })), Hex(PDErrBadFont));
  // Nothing is left of the name once the underscore is dropped, so this is refused just as a null
  // name is.
  EXPECT_EQ(Hex(Raised([&] { PDDocFindFont(t, LymObjGetNull(), "_"); })), Hex(PDErrBadFont));
}

// Dictionaries that cannot be fonts raise 0x20030001 and add nothing; a
// composite font that leads back to itself is among them.
TEST_F(DocFonts, HostileDictionariesAreRefused) {
  // A name of 63 characters is refused. The MMType1 case below has only 62, but it ends in a
  // digit, so the added underscore would bring it to 63 as well.
  const std::string longName(63, 'N');
  struct Case {
    // The first dictionary is the one looked up, as object 10. A second one becomes object 11,
    // which lets two fonts name each other as descendants.
    std::vector<std::string> fonts;
    QSErrorCode want;
  };
  std::string kids257 = "[";
  // All 257 entries point at object 11, so one kid dictionary is enough to make the long list.
  for (int i = 0; i < 257; ++i) kids257 += "11 0 R ";
  kids257 += "]";
  const Case cases[] = {
      {{"<< /Type /Font /BaseFont /Helvetica >>"}, PDErrBadFont},
      {{"<< /Type /Font /Subtype /Type1 >>"}, PDErrBadFont},
      {{"<< /Type /Font /Subtype /Type1 /BaseFont /" + longName + " >>"}, PDErrBadFont},
      {{"<< /Type /Font /Subtype /Type1 /BaseFont () >>"}, PDErrBadFont},
      {{"<< /Type /Font /Subtype /Type3 /Name 12 /FontMatrix [1 0 0 1 0 0] >>"}, PDErrBadFont},
      {{"<< /Type /Font /Subtype /MMType1 /BaseFont /" + std::string(62, 'M').replace(61, 1, "1") + " >>"},
       PDErrBadFont},
      {{"<< /Type /Font /Subtype /Type0 /BaseFont /Self /DescendantFonts [10 0 R] >>"}, PDErrBadFont},
      {{"<< /Type /Font /Subtype /Type0 /BaseFont /A /DescendantFonts [11 0 R] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /B /DescendantFonts [10 0 R] >>"},
       PDErrBadFont},
      {{"<< /Type /Font /Subtype /Type0 /BaseFont /Many /DescendantFonts " + kids257 + " >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Kid >>"},
       PDErrBadFont},
      {{"<< /Type /Font /Subtype /Type0 /BaseFont /None /DescendantFonts [] >>"}, PDErrBadFont},
      {{"42"}, PDErrBadFont},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fonts[0].substr(0, 90));
    PDDoc doc = Doc(c.fonts);
    ASSERT_NE(doc, nullptr);
    QSErrorCode err = 0;
    EXPECT_EQ(Font(doc, 1, &err), nullptr);
    EXPECT_EQ(Hex(err), Hex(c.want));
    // Looks for composite records left behind: a Type0 font refused while its descendants were
    // being read must not stay in the table half made.
    for (QSInt32 i = 0; i < QSArrayCount(Table(doc)->fonts); ++i)
      EXPECT_NE(PDFontGetSubtype(PDDocFontTableGetFont(Table(doc), (QSInt16)i)), QSAtom_Type0);
  }
}

TEST_F(DocFonts, CharacterCollectionsAreJoinedAndCutSafely) {
  // Joined with a hyphen these make 50 + 1 + 40 = 91 characters. The expected name keeps the first
  // 63, which is the registry, the hyphen and 12 of the 40 letters.
  const std::string reg(50, 'R'), ord(40, 'O');
  PDDoc doc =
      Doc({"<< /Type /Font /Subtype /Type0 /BaseFont /A /Encoding /Identity-H /DescendantFonts [<< "
           "/Subtype /CIDFontType0 /BaseFont /A /CIDSystemInfo << /Registry (Orvane) /Supplement 0 >> >>] >>",
           "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /B /CIDSystemInfo << /Registry (" + reg + ") /Ordering (" +
               ord + ") >> >>",
           "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /C /CIDSystemInfo << /Registry (Orvane) /Ordering "
           "(Korea1) >> >>"});
  ASSERT_NE(doc, nullptr);
  PDFont a = Font(doc, 1);
  // The descendant has a Registry but no Ordering, so its collection is unknown, and the Type0
  // parent answers the same as its descendant.
  EXPECT_EQ(PDFontGetCharCollection(a), QSAtom_Unknown);
  EXPECT_EQ(PDFontGetNumDescendants(a), 1);
  EXPECT_EQ(PDFontGetCharCollection(PDFontGetDescendant(a, 0)), QSAtom_Unknown);
  // With one descendant only index 0 is valid. The descendant itself has none, so even index 0 is
  // refused there.
  EXPECT_EQ(Hex(Raised([&] { PDFontGetDescendant(a, 1); })), Hex(QSErrBadParm));
  EXPECT_EQ(Hex(Raised([&] { PDFontGetDescendant(PDFontGetDescendant(a, 0), 0); })), Hex(QSErrBadParm));
  const std::string cut = (reg + "-" + ord).substr(0, 63);
  EXPECT_EQ(QSAtomGetString(PDFontGetCharCollection(Font(doc, 2))), cut);
  EXPECT_STREQ(QSAtomGetString(PDFontGetCharCollection(Font(doc, 3))), "Orvane-Korea1");
  EXPECT_EQ(Errors(doc), std::vector<QSErrorCode>{PDErrBadFont});  // once per document
}

TEST_F(DocFonts, AccessorsOfNamesAndSubsets) {
  // Only the second name carries a subset tag, which is six capital letters and a plus sign. The
  // third has a small letter in the tag and the fourth has five letters.
  PDDoc doc = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times >>",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEf+Times >>",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDE+Times >>"});
  ASSERT_NE(doc, nullptr);
  PDFont h = Font(doc, 1);
  // Filled with a non-zero letter so that the terminator has to be written by the call: four bytes
  // hold "Hel" and the zero, while the result is still the full length 9.
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(PDFontGetName(h, buf, 4), 9);
  EXPECT_STREQ(buf, "Hel");
  // A null buffer of size 0 is allowed and asks for the length alone.
  EXPECT_EQ(PDFontGetName(h, nullptr, 0), 9);
  EXPECT_EQ(PDFontIsSubset(h), 0);
  EXPECT_EQ(PDFontIsSubset(Font(doc, 2)), 1);
  EXPECT_EQ(PDFontIsSubset(Font(doc, 3)), 0);
  EXPECT_EQ(PDFontIsSubset(Font(doc, 4)), 0);
  EXPECT_EQ(PDFontIsEmbedded(h), 0);
  // The setter answers the previous value, so setting 1 gives the initial 0, and setting 0 then
  // gives 1.
  EXPECT_EQ(PDFontSetLookupOption(h, 1), 0);
  EXPECT_EQ(PDFontSetLookupOption(h, 0), 1);
  PDFontSetUsedFontName(h, "NimbusSans-Regular");
  EXPECT_EQ(PDFontGetUsedFontName(h, buf, 4), 18);
  EXPECT_STREQ(buf, "Nim");
  // A null name clears the one set before, and the length goes back to 0.
  PDFontSetUsedFontName(h, nullptr);
  EXPECT_EQ(PDFontGetUsedFontName(h, buf, 4), 0);
  char sub = 0;
  EXPECT_EQ(PDFontGetTextMode(h, &sub), 0);
  EXPECT_EQ(Hex(Raised([&] { PDFontGetName(nullptr, buf, 4); })), Hex(QSErrBadParm));
  // The record points at a real document but is not in its table. It must be refused, so a
  // matching `doc` field is not enough to pass as a font.
  PDFontRec stray{};
  stray.doc = doc;
  EXPECT_EQ(Hex(Raised([&] { PDFontGetName(&stray, buf, 4); })), Hex(QSErrBadParm));

  // Acquiring by index gives the same record, not a copy. Each acquire is paired with a release,
  // and releasing null is allowed.
  PDFont held = PDDocAcquireFont(doc, PDFontGetIndex(h));
  EXPECT_EQ(held, h);
  PDFontRelease(held);
  PDFontRelease(nullptr);
  EXPECT_EQ(Hex(Raised([&] { PDDocAcquireFont(doc, 99); })), Hex(QSErrBadParm));

  // Neither dictionary has a descriptor, so the name has to decide: Helvetica counts as
  // nonsymbolic, "ABCDEF+Times" does not.
  EXPECT_EQ(PDFontDictIsNonsymbolic(Dict(doc, 1)), 1);
  EXPECT_EQ(PDFontDictIsNonsymbolic(Dict(doc, 2)), 0);
}

// ---- Descriptor metrics ----

struct MetricsCase {
  const char *fd;
  // The flags expected after checking, which can differ from the Flags entry in `fd`.
  QSInt32 flags;
  QSInt16 stemV, ascent, descent, capHeight, italic;
  // In 16.16 fixed point and with top before bottom, while a FontBBox in the dictionary runs left,
  // bottom, right, top.
  QSFixed box[4];  // left, top, right, bottom in glyph units
  // The whole list of errors the document reports, in order; empty when a value is replaced
  // silently.
  std::vector<QSErrorCode> reports;
};

TEST_F(DocFonts, DescriptorMetricsAreCheckedAndCompleted) {
  // The box given when FontBBox cannot be used: left -500, top 1500, right 1500, bottom -800.
  const QSFixed dflt[4] = {-500 << 16, 1500 << 16, 1500 << 16, -800 * 65536};
  // The case's entries, then these where the case gives none (the first
  // of two equal keys is the one read).
  const std::string base = "/FontBBox [-100 -200 900 800] /StemV 80 /CapHeight 700 /Ascent 750 /Descent -250 ";
  // Flags 0 becomes 34 (32 and the Serif bit 2) and is reported, and a slant of -12 adds 0x40.
  // StemV 0 or 5000 becomes 100, and CapHeight 0 becomes 900. An all-zero box is replaced
  // silently, an inverted one with a report; Ascent 0 and Descent 0 become 1000 and -800.
  const MetricsCase cases[] = {
      {"/Flags 0 /ItalicAngle 0",
       34,
       80,
       750,
       -250,
       700,
       0,
       {-100 << 16, 800 << 16, 900 << 16, -200 * 65536},
       {PDErrFontFlags}},
      {"/Flags 32 /ItalicAngle -12",
       32 | 0x40,
       80,
       750,
       -250,
       700,
       -12,
       {-100 << 16, 800 << 16, 900 << 16, -200 * 65536},
       {}},
      {"/Flags 32 /ItalicAngle 0 /StemV 0 /Descent 2000",
       32,
       100,
       750,
       -4000,
       700,
       0,
       {-100 << 16, 800 << 16, 900 << 16, -200 * 65536},
       {}},
      {"/Flags 32 /ItalicAngle 0 /FontBBox [0 0 0 0] /Ascent 0 /Descent 0",
       32,
       80,
       1000,
       -800,
       700,
       0,
       {dflt[0], dflt[1], dflt[2], dflt[3]},
       {}},
      {"/Flags 32 /ItalicAngle 0 /FontBBox [900 0 100 10]",
       32,
       80,
       750,
       -250,
       700,
       0,
       {dflt[0], dflt[1], dflt[2], dflt[3]},
       {PDErrFontBBox}},
      {"/Flags 32 /ItalicAngle 0 /CapHeight 0 /StemV 5000",
       32,
       100,
       750,
       -250,
       900,
       0,
       {-100 << 16, 800 << 16, 900 << 16, -200 * 65536},
       {}},
  };
  for (const MetricsCase &c : cases) {
    SCOPED_TRACE(c.fd);
    // The case's text has to come before `base`, because the first of two equal keys wins; the
    // other way round the overrides would have no effect.
    PDDoc doc = Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /F /FontDescriptor << " + std::string(c.fd) + " " +
                     base + " >> >>"});
    ASSERT_NE(doc, nullptr);
    PDFont f = Font(doc, 1);
    PDFontMetrics m;
    PDFontGetMetrics(f, &m, sizeof m);
    EXPECT_EQ(m.flags, c.flags);
    EXPECT_EQ(m.stemV, c.stemV);
    EXPECT_EQ(m.ascent, c.ascent);
    EXPECT_EQ(m.descent, c.descent);
    EXPECT_EQ(m.capHeight, c.capHeight);
    EXPECT_EQ(m.italicAngle, c.italic);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.bbox[i], c.box[i]) << i;
    // Each case has its own document, so the list holds only the reports of this one descriptor.
    EXPECT_EQ(Errors(doc), c.reports);
    // The single-value accessors must give the corrected values too, not the raw dictionary
    // entries.
    EXPECT_EQ(PDFontGetDescriptorFlags(f), c.flags);
    EXPECT_EQ(PDFontGetStemV(f), c.stemV);
    // Nothing held after the accessors.
    EXPECT_EQ(reinterpret_cast<PDFontRec *>(f)->metrics, nullptr);
  }
}

TEST_F(DocFonts, TheSerifSettingForcesTheSerifFlag) {
  // The descriptors differ in Flags alone: 32 is without the Serif bit, and 34 is 32 with the
  // Serif bit 2 added.
  PDDoc doc =
      Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /FaceA /FontDescriptor << /Flags 32 /FontBBox [0 -200 "
           "1000 900] /StemV 80 /CapHeight 700 /Ascent 900 /Descent -200 /ItalicAngle 0 >> >>",
           "<< /Type /Font /Subtype /Type1 /BaseFont /FaceB /FontDescriptor << /Flags 34 /FontBBox [0 -200 "
           "1000 900] /StemV 80 /CapHeight 700 /Ascent 900 /Descent -200 /ItalicAngle 0 >> >>"});
  ASSERT_NE(doc, nullptr);
  // Setting, then the Serif flag of Helvetica, Times-Roman and the two
  // described fonts; settings other than 1 and 2 leave each font's own.
  const struct {
    QSInt16 setting;
    // Expected values of `flags & 2`, so 2 means serif and 0 means not. Setting 1 clears the bit
    // for all four fonts, and setting 2 sets it for all four.
    int helvetica, times, sans, serif;
  } kCases[] = {{0, 0, 2, 0, 2}, {1, 0, 0, 0, 0}, {2, 2, 2, 2, 2}, {3, 0, 2, 0, 2}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.setting);
    // The same document serves every setting, so the test also shows that the setting takes effect
    // when metrics are read and is not fixed when the record is made.
    PDSetSerifSetting(c.setting);
    PDFontMetrics m;
    ASSERT_TRUE(PDLoadBase14Metrics("Helvetica", &m));
    EXPECT_EQ(m.flags & 2, c.helvetica);
    ASSERT_TRUE(PDLoadBase14Metrics("Times-Roman", &m));
    EXPECT_EQ(m.flags & 2, c.times);
    PDFontGetMetrics(Font(doc, 1), &m, sizeof m);
    EXPECT_EQ(m.flags & 2, c.sans);
    PDFontGetMetrics(Font(doc, 2), &m, sizeof m);
    EXPECT_EQ(m.flags & 2, c.serif);
  }
  // The setting takes no document, so it would carry over into later tests if it were not put
  // back.
  PDSetSerifSetting(0);
}

TEST_F(DocFonts, MetricsFallBackAndCopyWhatFits) {
  // The first descriptor lacks only ItalicAngle. That is enough for the whole of it to be dropped
  // in favour of Helvetica's metrics, not just the missing value.
  PDDoc doc =
      Doc({"<< /Type /Font /Subtype /Type1 /BaseFont /NoAngle /FontDescriptor << /Flags 32 /FontBBox [0 0 "
           "9 9] /StemV 1 /CapHeight 1 /Ascent 1 /Descent -1 >> >>",
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
           "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Cid /CIDSystemInfo << /Registry (A) /Ordering "
           "(B) >> /FontDescriptor << /Flags 4 /FontBBox [0 -100 1000 900] /StemV 70 /CapHeight 700 /Ascent "
           "880 /Descent -120 /ItalicAngle 0 /FD << /Proportional << /StemV 50 >> >> >> >>",
           "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [12 0 R] >>"});
  ASSERT_NE(doc, nullptr);
  PDFontMetrics helv;
  ASSERT_TRUE(PDLoadBase14Metrics("Helvetica", &helv));
  PDFontMetrics m;
  PDFontGetMetrics(Font(doc, 1), &m, sizeof m);
  // 48 bytes is the full metrics block; the oversized buffer below confirms that nothing but zeros
  // follows it.
  EXPECT_EQ(memcmp(&m, &helv, 48), 0);

  PDFontGetMetrics(Font(doc, 2), &m, sizeof m);
  // There is no descriptor here, so the values come from the built-in metrics of Helvetica-Bold.
  EXPECT_EQ(m.flags & 0x20, 0x20);
  EXPECT_EQ(m.stemV, 140);
  EXPECT_EQ(m.capHeight, 729);

  PDFont cid = Font(doc, 3);
  // The Proportional entry gives only StemV 50. What it lacks comes from the defaults and not from
  // the descriptor around it: Ascent is 1000, not 880, and the left edge is -500, not 0.
  PDFontGetMetricsForKey(cid, QSAtomFromString("Proportional"), &m, sizeof m);
  EXPECT_EQ(m.flags, 34);
  EXPECT_EQ(m.stemV, 50);
  EXPECT_EQ(m.ascent, 1000);
  EXPECT_EQ(m.descent, -800);
  EXPECT_EQ(m.capHeight, 900);
  EXPECT_EQ(m.bbox[0], -500 << 16);
  // A key that FD does not have falls back to the outer descriptor, hence StemV 70.
  PDFontGetMetricsForKey(cid, QSAtomFromString("Other"), &m, sizeof m);
  EXPECT_EQ(m.stemV, 70);

  unsigned char buf[100];
  // Filled with a pattern so that bytes the call writes as zero can be told from bytes it leaves
  // alone.
  memset(buf, 0xAA, sizeof buf);
  PDFontGetMetrics(cid, buf, sizeof buf);
  // `m` still holds the answer for the unknown key, which must equal the plain metrics byte for
  // byte. A buffer larger than the block has its remaining 52 bytes set to zero.
  EXPECT_EQ(memcmp(buf, &m, 48), 0);
  for (int i = 48; i < 100; ++i) EXPECT_EQ(buf[i], 0) << i;

  PDFont type0 = Font(doc, 4);
  memset(buf, 0xAA, sizeof buf);
  // Only the 20 bytes asked for may be written, so byte 20 must keep its pattern. A Type0 font has
  // no descriptor metrics of its own, and they read as zeros.
  PDFontGetMetrics(type0, buf, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buf[i], 0);
  EXPECT_EQ(buf[20], 0xAA);
  EXPECT_EQ(PDFontGetStemV(type0), 0);
  QSFixedRect box;
  // The box, unlike the metrics, does come from the descendant, object 12: its FontBBox [0 -100
  // 1000 900] gives top 900 and bottom -100.
  PDFontGetBBox(type0, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 900 << 16);
  EXPECT_EQ(box.bottom, -100 * 65536);
}

}  // namespace
