// Contents as PostScript: the operator texts, the split of procedure
// bodies, forms, tiling patterns, the page body with its annotations, the
// page set-up transform and the OPI comments; built pages run in gs beside
// pdftoppm.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "cmap_priv.h"
#include "doc_layers.h"
#include "pd_page.h"
#include "ps_priv.h"
#include "ps_util.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filters.h"
#include "qs_mem.h"
#include "qs_stream.h"
#include "qs_stream_kinds.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

// Builds a stream object's text with its own /Length, counted from the data alone: the line break
// before endstream is left out of it. The data may hold any bytes, NUL included, because the size
// comes from the string and not from a terminator.
std::string Stream(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Joins n copies of the text; n of 0 gives an empty string. Tests use it to reach a limit by
// count, such as 900 operators in one procedure.
std::string Repeat(const std::string &text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

using pstest::Count;

// One page for Make, in pieces that are pasted into the PDF text. The constructor lets a test
// write a page as a braced list of two or three strings, the third being empty by default.
struct Page {
  Page(std::string c, std::string r, std::string e = "")
      : content(std::move(c)), resources(std::move(r)), extra(std::move(e)) {}
  // Goes unfiltered into the page's content stream, so a test may put damaged tokens or binary
  // image data here.
  std::string content;
  // The entries inside the /Resources dictionary, without the outer brackets, since Make adds
  // those together with its own /T entry.
  std::string resources;
  std::string extra;  // more entries of the page dictionary
};

// Fixture that builds small PDFs in a temporary folder, opens them and writes parts of them into
// strings. Documents from Make are kept in docs_ and released at the end; one opened in another
// way must be added to docs_ or released by the test itself.
class PSContents : public ::testing::Test {
 protected:
  // The layers must be up before the first document is opened, and TearDown takes things down in
  // the reverse order: documents first, then the layers.
  void SetUp() override { doclayers::Start(); }
  void TearDown() override {
    for (PDDoc d : docs_) PDDocRelease(d);
    doclayers::Stop();
  }

  // A document of the pages given; objects 100 on are added as they are.
  PDDoc Make(const std::vector<Page> &pages, const std::vector<std::pair<int, std::string>> &objects = {},
             std::string *bytes = nullptr) {
    // Page i becomes object 10 + 2i and its content the object after it: page 0 is 10 and 11, page
    // 1 is 12 and 13. Numbers stay below 100, where the test's own objects start, for up to 45
    // pages.
    qstest::PdfBuilder b;
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (size_t i = 0; i < pages.size(); ++i) {
      const int n = 10 + 2 * (int)i;
      // A page that names no /MediaBox gets one of 200 by 200, which is why many expected texts
      // begin with "0 0 200 200" and pictures at 72 dpi are compared at that size.
      const std::string extra = pages[i].extra.find("/MediaBox") == std::string::npos
                                    ? "/MediaBox [0 0 200 200] " + pages[i].extra
                                    : pages[i].extra;
      // The objects are named on the first page under /T for Obj.
      std::string names;
      // An object 100 gets the entry "/o100 100 0 R". The first page carries them all because Obj
      // looks only there.
      if (i == 0)
        for (auto &o : objects) names += "/o" + std::to_string(o.first) + " " + std::to_string(o.first) + " 0 R ";
      b.Add(n, "<< /Type /Page /Parent 2 0 R " + extra + " /Contents " + std::to_string(n + 1) + " 0 R /Resources << " +
                   pages[i].resources + " /T << " + names + " >> >> >>");
      b.Add(n + 1, Stream("", pages[i].content));
    }
    for (auto &o : objects) b.Add(o.first, o.second);
    b.root = 1;
    const std::string built = b.Build();
    // The caller gets the very bytes that are opened below, so pdftoppm can draw the same file
    // that the writer reads. They are handed over even if opening then fails.
    if (bytes) *bytes = built;
    // The name counts the documents already open, so a test that calls Make in a loop gets c0.pdf,
    // c1.pdf and so on, and does not write over a file still in use.
    PDDoc doc = pstest::OpenBytes(dir_, "c" + std::to_string(docs_.size()) + ".pdf", built);
    // A document that fails to open is returned as null and not kept, so tests assert on the
    // result before using it.
    if (doc) docs_.push_back(doc);
    return doc;
  }

  // Runs a writer into a string; answers the error raised.
  static QSErrorCode Text(const std::function<void(QSStream, PSPrintOptions *)> &write, std::string *text,
                          int level = 2, const std::function<void(PSPrintOptions *)> &tune = {}) {
    // Cleared first, so a test can use one string for several calls and see just the last one's
    // text.
    text->clear();
    // The stream appends what it is given to the string and answers the full count, so a write to
    // it does not come up short. Lengths are passed along, which keeps NUL bytes in the text.
    QSStream s = QSProcWriteStreamOpen(
        [](const void *b, QSInt32 n, void *d) -> QSInt32 {
          static_cast<std::string *>(d)->append(static_cast<const char *>(b), n);
          return n;
        },
        text);
    PSPrintOptions o;
    PSPrintOptionsInit(&o);
    o.psLevel = level;
    // Runs after the defaults and the level are set, so a test can change either of them.
    if (tune) tune(&o);
    // A raised error is caught here and becomes the return value. The stream is closed on that
    // path too, and the text keeps what was written before the error, which the OPI test checks.
    const QSErrorCode err = QSTry([&] { write(s, &o); });
    QSStreamClose(s);
    return err;
  }

  // The body of page index of the document, as the page writer writes it.
  static QSErrorCode Body(PDDoc doc, int index, std::string *text,
                          const std::function<void(PSPrintOptions *)> &tune = {}) {
    // The page is held just for the writing. Text answers errors instead of letting them through,
    // so the release below is reached when the writer fails as well.
    PDPage page = PDDocAcquirePage(doc, index);
    const QSErrorCode err =
        Text([&](QSStream s, PSPrintOptions *o) { PSWritePageContents(page, s, o, nullptr); }, text, 2, tune);
    PDPageRelease(page);
    return err;
  }

  // Object n of the document.
  static LymObj Obj(PDDoc doc, int n) {
    // Fetches the object through the /T dictionary that Make puts in the first page's resources.
    // The dictionary is still read after the page is released, so the result counts on the
    // document staying open, which docs_ sees to until TearDown.
    PDPage page = PDDocAcquirePage(doc, 0);
    const LymObj t = LymDictGetValue(PDPageGetResources(page), QSAtomFromString("T"));
    PDPageRelease(page);
    return LymDictGetValue(t, QSAtomFromString(("o" + std::to_string(n)).c_str()));
  }

  // Holds the PDF files of the test. TearDown runs before members are destroyed, so the documents
  // in docs_ are released while the folder still exists.
  qstest::TempFolder dir_{"pscontents"};
  std::vector<PDDoc> docs_;
};

// Each case is searched for as a part of the page body, which starts with the crop clip. Resources
// come out as /N and their object number, so /GS0, being object 100, is written as /N100. Numbers
// are rounded to four decimals: 1.23456 becomes 1.2346. For marked content the expected text
// starts at the RC of the clip, so anything written for BDC between it and "2 w" would fail the
// case.
TEST_F(PSContents, OperatorsAreWrittenWithTheirOperands) {
  struct Case {
    const char *content;
    const char *expected;
  };
  // clang-format off
  const Case cases[] = {
      {"0 0 1 RG", "0 0 1 RG\r\n"},
      {"q", "q\r\n"},
      {"/DeviceRGB cs", "/DeviceRGB cs\r\n\r\n"},
      {"10 20 30 40 re f", "10 20 30 40 re\r\nf \r\n"},
      {"0 0 m 5 5 l W* b*", "0 0 m\r\n5 5 l\r\nW* b* \r\n"},
      {"0 0 m 5 5 l W n", "5 5 l\r\nW n \r\n"},
      {"BT [] TJ", "[]TJ\r\n"},
      {"BT [(ab) -120 (cd)] TJ", "[(ab)-120 (cd)]TJ\r\n"},
      {"BT (x\\(y) Tj", "(x\\(y)Tj\r\n"},
      {"BT 1 2 (z) \"", "1 2 (z)\"\r\n"},
      {"[3 2] 0 d", "[3 2 ]0 d\r\n"},
      {"1 j 2 J", "1 j\r\n2 J\r\n"},
      {"0.5 0.25 0.125 rg", "0.5 0.25 0.125 rg\r\n"},
      {"1.23456 w", "1.2346 w\r\n"},
      {"/RelativeColorimetric ri", "/RelativeColorimetric ri\r\n"},
      {"/GS0 gs", "/N100 /ExtGState findRes gs\r\n\r\n"},
      {"/CS0 cs 0.5 sc", "/N101 /ColorSpace findRes cs\r\n\r\n0.5 sc\r\n"},
      // Marked content draws nothing: the operators go with their operands.
      {"/OC /MC0 BDC 2 w EMC", "RC\r\n2 w\r\n"},
      {"BT /F0 12 Tf (a) Tj", "/N102 12 Tf\r\n(a)Tj\r\n"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    // All cases share the same three resources, whether they use them or not, so that N100, N101
    // and N102 mean the same thing throughout the table.
    PDDoc doc =
        Make({{c.content, "/ExtGState << /GS0 100 0 R >> /ColorSpace << /CS0 101 0 R >> /Font << /F0 102 0 R >>"}},
             {{100, "<< /LW 2 >>"},
              {101, "[/Indexed /DeviceRGB 1 <FF000000FF00>]"},
              {102, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
    ASSERT_TRUE(doc);
    std::string t;
    ASSERT_EQ(Body(doc, 0, &t), 0);
    EXPECT_NE(t.find(c.expected), std::string::npos) << t;
  }
}

// Contents are read by page content's tokenizer, as the viewer reads them,
// with the writer's own number rule, and with NUL and form feed between
// tokens; inline image data are passed over, never read as tokens.
TEST_F(PSContents, ContentsAreReadAsPageContentReadsThem) {
  using namespace std::string_literals;
  struct Case {
    // A std::string and not a C string, because some cases hold a NUL between tokens; the s suffix
    // on the literals keeps the bytes after it.
    std::string content;
    const char *expected;  // written
    const char *absent;    // not written
  };
  // Malformed numbers are the subject of several cases: "--5 +-3" is read as 5 and -3, while
  // neither l with a bad operand, "1.2.3" or a lone "-", is written at all. The image cases carry
  // two bytes, 2 by 1 gray pixels, that are "(" and "%", plain or as hex 28 25. Read as tokens
  // they would open a string or a comment and swallow the path that follows, so finding "5 5 l"
  // shows that the data were skipped.
  const Case cases[] = {
      {"1\f2 m\f3 4 l\fS"s, "1 2 m\r\n3 4 l\r\nS \r\n", nullptr},
      {"1\0 2 m q\0Q"s, "1 2 m\r\nq\r\nQ\r\n", nullptr},
      {"1 > 2 m"s, "1 2 m\r\n", nullptr},
      {"--5 +-3 m 100000.5 -2000000 l"s, "5 -3 m\r\n100000.5 -2000000 l\r\n", nullptr},
      {"1 1.2.3 l 2 - l 1e5 w 4 5 m"s, "4 5 m\r\n", " l\r\n"},
      {"BT (a\r\nb\rc) Tj"s, "(a\\nb\\nc)Tj\r\n", nullptr},
      {"% a comment (\r1 2 m"s, "1 2 m\r\n", nullptr},
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID (% EI 0 0 m 5 5 l S"s, "5 5 l\r\n", nullptr},
      {"BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 28 25> EI 0 0 m 5 5 l S"s, "5 5 l\r\n", nullptr},
      // A token the tokenizer refuses ends the content there.
      {"0 0 1 rg <41 zz> Tj 0 0 5 5 re f"s, "0 0 1 rg\r\n", "re"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    PDDoc doc = Make({{c.content, ""}});
    ASSERT_TRUE(doc);
    std::string t;
    // With binaryOK at 0 the strings are expected in printable form, so the line ends inside the
    // shown string can be matched as the two characters \n.
    ASSERT_EQ(Body(doc, 0, &t, [](PSPrintOptions *o) { o->binaryOK = 0; }), 0);
    EXPECT_NE(t.find(c.expected), std::string::npos) << t;
    // Cases without a forbidden text leave this null, which must not reach find.
    if (c.absent) {
      EXPECT_EQ(t.find(c.absent), std::string::npos) << t;
    }
  }
  // Strings longer than a token's text come whole.
  PDDoc doc = Make({{"BT (" + std::string(300, 'x') + ") Tj <" + Repeat("79", 700) + "> Tj ET", ""}});
  ASSERT_TRUE(doc);
  std::string t;
  ASSERT_EQ(Body(doc, 0, &t), 0);
  // Counting single letters works because the rest of this body holds neither an x nor a y. The
  // second string is given in hex, where 79 is the letter y, so 700 pairs of digits must come back
  // as 700 letters.
  EXPECT_EQ(Count(t, "x"), 300u);
  EXPECT_EQ(Count(t, "y"), 700u);
}

// An operator whose resource is missing is left out; the page is written.
TEST_F(PSContents, ResourcesAnOperatorNamesMustExist) {
  // One operator for each kind of lookup: a colour space, a graphics state and a pattern, none of
  // them in the page's empty resources.
  for (const char *content : {"/CS9 cs", "/GS9 gs", "/P9 scn"}) {
    SCOPED_TRACE(content);
    PDDoc doc = Make({{std::string(content) + " 2 w", ""}});
    ASSERT_TRUE(doc);
    std::string t;
    EXPECT_EQ(Body(doc, 0, &t), 0);
    // "2 w" must follow the clip directly, which shows both that nothing of the operator or its
    // name was left behind and that writing went on after it.
    EXPECT_NE(t.find("RC\r\n2 w\r\n"), std::string::npos) << t;
  }
}

// A composite font's string is written as it stands for the font's own
// CMap: the operator never goes out without its operand.
TEST_F(PSContents, CompositeFontStringsKeepTheirOperand) {
  // The descendant font names a collection for which this test installs no CMap text, in contrast
  // to the next test, so the two-byte codes are expected back unchanged.
  PDDoc doc =
      Make({{"BT /F0 10 Tf <00010002> Tj [<0003> 50 <0004>] TJ ET", "/Font << /F0 100 0 R >>"}},
           {{100, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [101 0 R] >>"},
            {101,
             "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Std) "
             "/Ordering (Japan1) /Supplement 2 >> >>"}});
  ASSERT_TRUE(doc);
  std::string t;
  ASSERT_EQ(Body(doc, 0, &t, [](PSPrintOptions *o) { o->binaryOK = 0; }), 0);
  // The codes 0001 and 0002 stay four bytes in one string, written as octal escapes because
  // binaryOK is 0. In the TJ array each string keeps its place around the number 50.
  EXPECT_NE(t.find("(\\000\\001\\000\\002)Tj\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("[(\\000\\003)50 (\\000\\004)]TJ\r\n"), std::string::npos) << t;
}

// With the printer's CMap of the collection, a composite font's string goes
// through it in chunks, each its own string with the font selected again;
// a ' or " moves the line first.
TEST_F(PSContents, CompositeFontStringsGoThroughThePrintersCMap) {
  // Maps each two-byte code to the CID of the same number. Serving it both as the font's encoding
  // and as the printer's CMap makes the way there and back give the same codes, so the expected
  // strings can be read straight off the input. It is static so that the loader, which captures
  // nothing, can reach it.
  static const char kIdentity[] =
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n1 begincidrange <0000> <FFFF> 0 endcidrange\nendcmap\n";
  // The loader is set for the whole process, so the former one is kept and put back below. The
  // second name it answers to is made of the Registry and Ordering of the font in this test with
  // -PS-H after them; other names get null.
  const PDCMapTextLoader before = PDCMapSetTextLoader([](const char *name, QSInt32 *size) -> void * {
    const std::string n = name;
    if (n != "Identity-H" && n != "Test-Japan1-PS-H") return nullptr;
    // Each call makes a fresh copy in QSMemAlloc memory. The copy includes the closing NUL, but
    // the size reported leaves it out.
    void *copy = QSMemAlloc(sizeof kIdentity);
    std::memcpy(copy, kIdentity, sizeof kIdentity);
    *size = (QSInt32)std::strlen(kIdentity);
    return copy;
  });
  std::string codes;
  // 700 codes of two bytes make 1400 bytes. The high byte is 0 and the low byte runs from 1 to
  // 200, over and over. The braced list appends both characters, where a C string would end at the
  // NUL.
  for (int i = 0; i < 700; ++i) codes += {'\x00', static_cast<char>(i % 200 + 1)};
  std::string hex;
  // The loop variable is unsigned so that bytes above 7f print as two digits; as a negative char
  // such a byte would widen to more digits than h has room for.
  for (unsigned char c : codes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    hex += h;
  }
  PDDoc doc =
      Make({{"BT /F0 10 Tf <" + hex + "> Tj [<0003> 50 <0004>] TJ 1 2 <0005> \" ET", "/Font << /F0 100 0 R >>"}},
           {{100, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [101 0 R] >>"},
            {101,
             "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Test) "
             "/Ordering (Japan1) /Supplement 2 >> >>"}});
  std::string t;
  // A missing document becomes error 1 here instead of an assertion, because an ASSERT would leave
  // the test before the loader is put back.
  const QSErrorCode err = doc ? Body(doc, 0, &t, [](PSPrintOptions *o) { o->binaryOK = 0; }) : 1;
  // Put back before the first assertion, so that a failure here does not leave the test's loader
  // in place for later tests.
  PDCMapSetTextLoader(before);
  ASSERT_TRUE(doc);
  ASSERT_EQ(err, 0);
  // 1400 bytes in chunks of at most 1020: two strings, each after the font.
  EXPECT_EQ(Count(t, " /N100 10 Tf ("), 3u) << t;  // two chunks of Tj and the one of "
  // A space after Tj appears just between two chunks; the last chunk ends its line instead. Two
  // chunks therefore give one match.
  EXPECT_EQ(Count(t, ")Tj "), 1u) << t;
  // The array is divided as well: the number 50 stays with the string before it, and the font is
  // selected again for the second part.
  EXPECT_NE(t.find(" /N100 10 Tf [(\\000\\003)50 ]TJ  /N100 10 Tf [(\\000\\004)]TJ\r\n"), std::string::npos) << t;
  // The operands are word spacing 1 and character spacing 2. After exch the 1 is on top, so Tw
  // takes it and Tc takes the 2, and T* then moves to the next line before the string is shown.
  EXPECT_NE(t.find("1 2 exch Tw Tc T*  /N100 10 Tf (\\000\\005)Tj\r\n"), std::string::npos) << t;
}

// Level 1 procedure bodies are split just before the 401st operator; a
// glyph procedure allows one token fewer after each split. Level 2 does
// not split.
TEST_F(PSContents, ProcedureBodiesAreSplitAtLevel1) {
  // The page itself is empty; the form is reached through Obj and handed straight to the procedure
  // writer. Its 900 operators are enough for two splits.
  PDDoc doc = Make({{"", ""}}, {{100, Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", Repeat("q ", 900))}});
  ASSERT_TRUE(doc);
  const LymObj form = Obj(doc, 100);
  std::string t;
  ASSERT_EQ(Text(
                [&](QSStream s, PSPrintOptions *o) {
                  PSResContext ctx{s, nullptr, nullptr, 0, o, nullptr};
                  psw::WriteFormPaintProc(form, &ctx);
                },
                &t, 1),
            0);
  const std::string open = "/PaintProc { pop save {\r\n";
  // Asking rfind to look at position 0 alone is the test for "starts with", used in this way
  // throughout.
  ASSERT_EQ(t.rfind(open, 0), 0u) << t.substr(0, 100);
  const size_t first = t.find("} exec {\r\n");
  ASSERT_NE(first, std::string::npos);
  // The first piece is compared whole, so it holds 400 operators and nothing else between the
  // opening and the split.
  EXPECT_EQ(t.substr(open.size(), first - open.size()), Repeat("q\r\n", 400));
  const size_t second = t.find("} exec {\r\n", first + 1);
  // The second piece holds one more than the first, so the 900 operators go as 400, 401 and the
  // remaining 99.
  EXPECT_EQ(Count(t.substr(first, second - first), "q\r\n"), 401u);
  // The last piece must still be closed and run before restore, or the braces of the procedure
  // would not match.
  EXPECT_NE(t.find("} exec restore } bind\r\n"), std::string::npos);

  ASSERT_EQ(Text(
                [&](QSStream s, PSPrintOptions *o) {
                  PSResContext ctx{s, nullptr, nullptr, 0, o, nullptr};
                  psw::WriteFormPaintProc(form, &ctx);
                },
                &t, 2),
            0);
  // The same form at level 2 goes as one procedure, with no inner piece run by exec.
  EXPECT_EQ(t.find("} exec {"), std::string::npos);
}

// Shows how the count differs from that of forms: operands are counted here along with operators,
// and a later piece is one shorter than a form's.
TEST_F(PSContents, GlyphProceduresLoseATokenAtEachSplit) {
  PDDoc doc = Make({{"", ""}}, {{100, Stream("", "0 0 d0 " + Repeat("q ", 900))}});
  ASSERT_TRUE(doc);
  std::string t;
  ASSERT_EQ(Text([&](QSStream s,
                     PSPrintOptions *o) { psw::WriteGlyphContent(s, doc, Obj(doc, 100), LymObjGetNull(), o, nullptr); },
                 &t, 1),
            0);
  const size_t first = t.find("} exec {\r\n");
  ASSERT_NE(first, std::string::npos);
  // The limit of 400 less the three tokens "0 0 d0" leaves room for 397 operators in the first
  // piece.
  EXPECT_EQ(Count(t.substr(0, first), "q\r\n"), 397u);  // d0 counted with its two operands
  const size_t second = t.find("} exec {\r\n", first + 1);
  ASSERT_NE(second, std::string::npos);
  // The form above has 401 operators in its second piece; a glyph procedure has 400 there.
  EXPECT_EQ(Count(t.substr(first, second - first), "q\r\n"), 400u);
}

// Forms up to 4000 bytes of resources are looked up and run by EF; larger
// ones and forms with OPI information are written in place.
TEST_F(PSContents, FormsAreReferencedOrWrittenInPlace) {
  // One row of 8-bit gray pixels, so the width is also the number of bytes. That lets a case set
  // the size of the form's resources exactly.
  auto image = [](int w) {
    return Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(w) +
                      " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                  std::string(w, '\x80'));
  };
  // The form reaches object 110, the image, through its own resources; extra adds entries such as
  // /Matrix or /OPI to the form's dictionary.
  auto form = [](const std::string &extra) {
    return Stream("/Type /XObject /Subtype /Form /BBox [0 0 50 40] /Resources << /XObject << /I 110 0 R >> >> " + extra,
                  "q 50 0 0 40 0 0 cm /I Do Q");
  };
  struct Case {
    // Bytes of image data: 4000 and 4001 lie on the two sides of the limit, while 10 is far below
    // it, so that for those cases only the OPI entry can be the cause of writing in place.
    int width;
    std::string extra;
    bool inPlace;
    // The clip expected for a form written in place: its /BBox as a rectangle, after the /Matrix
    // if there is one, or, with OPI 1.3, the four corners of /Position taken in pairs. It is not
    // looked at for a form run by reference.
    const char *clip;
  };
  const Case cases[] = {
      {4000, "", false, ""},
      {4001, "", true, "0 0 50 40 rectclip\r\n"},
      {10, "/Matrix [2 0 0 2 5 5] /OPI << /2.0 << /F (x) >> >>", true, "2 0 0 2 5 5 cm\r\n0 0 50 40 rectclip\r\n"},
      {10, "/OPI << /1.3 << /F (hi.tif) /Size [10 10] /CropRect [0 0 10 10] /Position [1 2 3 4 5 6 7 8] >> >>", true,
       "1 2 m 3 4 l 5 6 l 7 8 l W n\r\n"},
  };
  // The texts are checked everywhere; gs, a native tool, where it runs.
  const bool withGs = qstest::RequireTool("gs");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    PDDoc doc = Make({{"/Fm0 Do", "/XObject << /Fm0 100 0 R >>"}}, {{100, form(c.extra)}, {110, image(c.width)}});
    ASSERT_TRUE(doc);
    pstest::Output out;
    ASSERT_EQ(pstest::Write(doc, &out), 1);
    // Just the page between its set-up and the trailer is searched, because the procedures defined
    // elsewhere in the output may hold the same words.
    const std::string body = pstest::Between(out.text, "%%EndPageSetup", "%%PageTrailer");
    if (!c.inPlace) {
      EXPECT_NE(body.find("/N100 /Form findRes EF\r\n"), std::string::npos) << body;
      // The definition is looked for in the whole output, since the page body only has to refer to
      // it.
      EXPECT_NE(out.text.find("/PaintProc { pop save {\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(body.find("EF\r\n"), std::string::npos) << body;
      EXPECT_NE(body.find(c.clip), std::string::npos) << body;
    }
    // Only version 1.3 information is expected to give ALD comments. The case with 2.0 is still
    // written in place, but must have neither the file name comment nor the closing %%EndObject.
    const bool opi13 = c.extra.find("/1.3") != std::string::npos;
    EXPECT_EQ(body.find("%ALDImageFileName: hi.tif\r\n") != std::string::npos, opi13) << body;
    EXPECT_EQ(body.find("%%EndObject\r\n") != std::string::npos, opi13) << body;
    // gs runs the whole file.
    qstest::Raster r;
    std::string log;
    if (withGs) {
      EXPECT_TRUE(pstest::RenderPs(out.text, 1, 72, 200, 200, &r, &log)) << log;
    }
  }
}

TEST_F(PSContents, TilingPatternsAreHandedToMakePat) {
  // Two tiling patterns for the two ways of colouring: 100 is uncoloured, PaintType 2, and takes
  // its colour from outside; 101 is coloured, sets its own red and also has a matrix.
  PDDoc doc = Make(
      {{"", ""}},
      {{100, Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", "0 0 5 5 re f")},
       {101, Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                    "/Matrix [1 0 0 1 5 5]",
                    "1 0 0 rg 0 0 5 5 re f")}});
  ASSERT_TRUE(doc);
  std::string t;
  ASSERT_EQ(Text(
                [&](QSStream s, PSPrintOptions *o) {
                  PSResContext ctx{s, nullptr, nullptr, 0, o, nullptr};
                  psw::WritePattern(Obj(doc, 100), &ctx);
                },
                &t),
            0);
  // At level 2 the dictionary is written with << and >>. A pattern without a /Matrix gets the
  // identity from the matrix operator.
  EXPECT_EQ(t.rfind("<<\r\n/PatternType 1", 0), 0u) << t;
  EXPECT_LT(t.find("/PaintType 2"), t.find("/YStep 10"));
  // An uncoloured cell takes the colour in force when it is painted, so sfc and ssc are made to do
  // nothing inside it.
  EXPECT_NE(t.find("/PaintProc {begin\r\nq /sfc {} store /ssc {} store\r\n0 0 5 5 re\r\nf \r\nQ end} bind >> matrix "
                   "makePat "),
            std::string::npos)
      << t;
  ASSERT_EQ(Text(
                [&](QSStream s, PSPrintOptions *o) {
                  PSResContext ctx{s, nullptr, nullptr, 0, o, nullptr};
                  psw::WritePattern(Obj(doc, 101), &ctx);
                },
                &t, 1),
            0);
  // At level 1 the dictionary is built with dict and begin, as the << syntax is a level 2 feature,
  // and each entry ends in def.
  EXPECT_EQ(t.rfind("8 dict dup begin\r\n/PatternType 1", 0), 0u) << t;
  // The coloured pattern must keep its colour procedures, or its red would be lost.
  EXPECT_EQ(t.find("/sfc {} store"), std::string::npos);
  // The matrix in file syntax, then makePat.
  EXPECT_NE(t.find("end} bind def end [1 "), std::string::npos) << t;
  // The closing text is 11 characters long, counting the spaces at both ends.
  EXPECT_EQ(t.substr(t.size() - 11), " ] makePat ");
}

// The crop clip, the contents inside save and restore, then each
// annotation to print with its normal appearance.
TEST_F(PSContents, PageBodiesPrintTheAnnotationsToPrint) {
  // A box of 20 by 10, so that the scale from it to the annotation's /Rect is easy to work out
  // below.
  const std::string ap = Stream("/Type /XObject /Subtype /Form /BBox [0 0 20 10]", "0 1 0 rg 0 0 20 10 re f");
  // The flags are those of PDF: 2 is Hidden and 4 is Print. Thus 4 is printed, 6 is marked to
  // print but hidden, and 0 is not marked to print.
  auto annot = [](int flags) {
    return "<< /Type /Annot /Subtype /Square /Rect [10.5 10.5 30.2 20.2] /F " + std::to_string(flags) +
           " /AP << /N 120 0 R >> >>";
  };
  PDDoc doc =
      Make({{"0 0 1 rg 0 0 50 50 re f", "", "/Annots [100 0 R 101 0 R 102 0 R]"}, {"", "", "/Annots [100 0 R]"}},
           {{100, annot(4)}, {101, annot(6)}, {102, annot(0)}, {120, ap}});
  ASSERT_TRUE(doc);
  std::string t;
  ASSERT_EQ(Body(doc, 0, &t), 0);
  // The clip is the /Rect widened to whole units: x from 10 to 31 and y from 10 to 21, which is
  // "10 10 21 11". The matrix fits the appearance to the exact /Rect: 19.7 / 20 is 0.985 and 9.7 /
  // 10 is 0.97.
  EXPECT_EQ(t.rfind("0 0 200 200 RC\r\nsave % Annots\r\n0 0 1 rg\r\n0 0 50 50 re\r\nf \r\nrestore % Annots\r\n"
                    "q\r\n10 10 21 11 RC\r\n0.985 0 0 0.97 10.5 10.5 cm\r\n",
                    0),
            0u)
      << t;
  // One clip for the page and one for the annotation with flags 4, so the other two wrote nothing.
  EXPECT_EQ(Count(t, "RC\r\n"), 2u) << t;
  // The last 31 characters are the appearance's content and the Q that closes its annotation.
  EXPECT_EQ(t.substr(t.size() - 31), "0 1 0 rg\r\n0 0 20 10 re\r\nf \r\nQ\r\n");
  ASSERT_EQ(Body(doc, 1, &t), 0);
  // The second page has empty content, so there is nothing to put inside save and restore, but its
  // annotation is still written after the crop clip.
  EXPECT_EQ(t.find("save % Annots"), std::string::npos) << t;
  EXPECT_EQ(Count(t, "RC\r\n"), 2u) << t;
  ASSERT_EQ(Body(doc, 0, &t, [](PSPrintOptions *o) { o->eps = 1, o->annotations = 0; }), 0);
  // With eps on and annotations off just the contents remain: no crop clip, no save and restore
  // and no appearance.
  EXPECT_EQ(t, "0 0 1 rg\r\n0 0 50 50 re\r\nf \r\n");
}

// A page of 792 by 612 on paper 612 wide is turned: "0 -612 translate" followed by the turn takes
// the corner 0,0 to 612,0, so the page lands on the paper. One of 500 by 300 fits as it is and is
// not turned; centred, it moves by (612 - 500) / 2 = 56 and (792 - 300) / 2 = 246. A page that
// fills the paper gets no centring step.
TEST_F(PSContents, PageSetupTurnsAndCentresThePage) {
  struct Case {
    const char *page;
    // The paper's height stands before its width, in the order of the arguments of
    // PSWritePageSetup.
    int height, width;
    bool shrink, centre;
    const char *expected;
  };
  // clang-format off
  const Case cases[] = {
      {"/MediaBox [0 0 612 792]", 792, 612, false, false, ""},
      {"/MediaBox [0 0 612 792]", 792, 612, false, true, ""},
      {"/MediaBox [0 0 792 612]", 792, 612, false, false, "90 rotate\r\n0 -612 translate\r\n"},
      {"/MediaBox [0 0 792 612]", 792, 612, false, true, "90 rotate\r\n0 -612 translate\r\n"},
      {"/MediaBox [0 0 500 300]", 792, 612, false, true, "56 246 translate\r\n"},
      {"/MediaBox [0 0 500 300]", 792, 612, false, false, ""},
      {"/MediaBox [0 0 612 792] /Rotate 90", 792, 612, false, false, "-90 rotate -792 0 translate\r\n"},
      {"/MediaBox [0 0 612 792]", 792, 612, true, false, "0 0 612 792 true PDF begin PDFVars begin AS end end\r\n"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.page) + (c.centre ? " centred" : "") + (c.shrink ? " shrunk" : ""));
    PDDoc doc = Make({{"", "", c.page}});
    ASSERT_TRUE(doc);
    PDPage page = PDDocAcquirePage(doc, 0);
    std::string t;
    EXPECT_EQ(
        Text([&](QSStream s, PSPrintOptions *) { PSWritePageSetup(page, c.height, c.width, s, c.shrink, c.centre); },
             &t),
        0);
    PDPageRelease(page);
    // For the page with /Rotate only the start of the text is compared, so further lines may
    // follow the turn; the other cases must match to the last character, and an empty expectation
    // means that nothing is written.
    if (std::string(c.page).find("Rotate") != std::string::npos)
      EXPECT_EQ(t.rfind(c.expected, 0), 0u) << t;
    else
      EXPECT_EQ(t, c.expected);
  }
}

// Object 100 has one of each entry, and the others vary a single thing: a parenthesis, an overlong
// name, a line break, a tag without its text, and a missing /F.
TEST_F(PSContents, OPICommentsFollowTheOrderOfTheStandard) {
  const std::string longName(300, 'n');
  PDDoc doc =
      Make({{"", ""}}, {{100,
                         "<< /F (hi.tif) /ID (id1) /Comments (a\\nb) /Size [640 480] /CropFixed [0 0 640.5 480] "
                         "/CropRect [0 0 640 480] /Position [0 0 64 0 64 48 0 48] /Resolution [300 300] "
                         "/ColorType /Process /Color [0 0 0 1 (Black)] /Tint 0.5 /Overprint true /ImageType [1 8] "
                         "/GrayMap [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19] /Transparency false "
                         "/Tags [270 (desc) 271 [(maker)]] >>"},
                        {101, "<< /F (\\(paren) /Size [1 1] /CropRect [0 0 1 1] >>"},
                        {102, "<< /F (" + longName + ") /Size [1 1] /CropRect [0 0 1 1] >>"},
                        {103, "<< /F (a\\nb) /Size [1 1] /CropRect [0 0 1 1] >>"},
                        {104, "<< /F (x) /Size [1 1] /CropRect [0 0 1 1] /Tags [270 (a) 271] >>"},
                        {105, "<< /Size [1 1] /CropRect [0 0 1 1] >>"}});
  ASSERT_TRUE(doc);
  // Writes the comments for object n and answers the error raised, with the text produced up to
  // then in t.
  auto write = [&](int n, std::string *t) {
    return Text(
        [&](QSStream s, PSPrintOptions *o) {
          PSResContext ctx{s, nullptr, nullptr, 0, o, nullptr};
          PSWriteOPIComments(Obj(doc, n), &ctx);
        },
        t);
  };
  std::string t;
  ASSERT_EQ(write(100, &t), 0);
  // A plain file name goes bare, while /Comments goes in parentheses with its line break escaped.
  // The 20 values of the gray map go eight to a line, as 8, 8 and 4, with %%+ starting each
  // further line. A tag's text may also stand in an array, as for 271, and is written just the
  // same.
  EXPECT_EQ(t,
            "%ALDImageFileName: hi.tif\r\n%ALDImageID: id1\r\n%ALDObjectComments: (a\\nb)\r\n"
            "%ALDImageDimensions: 640 480\r\n%ALDImageCropFixed: 0 0 640.5 480\r\n"
            "%ALDImageCropRect: 0 0 640 480\r\n%ALDImagePosition: 0 0 64 0 64 48 0 48\r\n"
            "%ALDImageResolution: 300 300\r\n%ALDImageColorType: Process\r\n%ALDImageColor: 0 0 0 1 (Black)\r\n"
            "%ALDImageTint: 0.5\r\n%ALDImageOverprint: true\r\n%ALDImageType: 1 8\r\n"
            "%ALDImageGrayMap: 0 1 2 3 4 5 6 7\r\n%%+ 8 9 10 11 12 13 14 15\r\n%%+ 16 17 18 19\r\n"
            "%ALDImageTransparency: false\r\n%ALDImageAsciiTag270: desc\r\n%ALDImageAsciiTag271: maker\r\n"
            "%%BeginObject: image\r\n");
  ASSERT_EQ(write(101, &t), 0);
  // A parenthesis in the name makes it go as a PostScript string, in parentheses and with the
  // escape.
  EXPECT_EQ(t.rfind("%ALDImageFileName: (\\(paren)\r\n", 0), 0u) << t;
  ASSERT_EQ(write(102, &t), 0);
  // Of the 300 letters the first 255 are written and the rest cut off.
  EXPECT_EQ(t.rfind("%ALDImageFileName: " + std::string(255, 'n') + "\r\n", 0), 0u);
  ASSERT_EQ(write(103, &t), 0);
  // A raw line break would end the comment in the middle of the name, so the name goes as an
  // escaped string.
  EXPECT_EQ(t.rfind("%ALDImageFileName: (a\\nb)\r\n", 0), 0u) << t;
  // Tag 271 has no text to go with it and raises an error, yet the complete pair before it has
  // already been written.
  EXPECT_NE(write(104, &t), 0);
  EXPECT_NE(t.find("%ALDImageAsciiTag270: a\r\n"), std::string::npos);
  // Without /F there is no file name for the first comment, which is an error.
  EXPECT_NE(write(105, &t), 0);
}

// Texts of the OPI dictionary stay on their comment lines however long
// they are or whatever bytes they hold, and gs runs the whole file.
TEST_F(PSContents, OPICommentsStayOnTheirLinesAndGsRunsTheFile) {
  // Each text is longer than the 255 characters kept, and several hold a parenthesis or a line end
  // as well, so cutting and escaping have to work together: a cut must not leave a string open or
  // part an escape from its backslash.
  const std::string opi = "/OPI << /1.3 << /F (\\(" + std::string(300, 'f') + ") /ID (a\\nb " + std::string(300, 'i') +
                          ") /Comments (" + std::string(300, 'c') + ") /Size [10 10] /CropRect [0 0 10 10] " +
                          "/Color [0 0 0 1 (\\)\\r" + std::string(300, 'k') + ")] /Tags [270 (t\\r" +
                          std::string(300, 't') + ")] >> >>";
  PDDoc doc = Make({{"/Fm0 Do", "/XObject << /Fm0 100 0 R >>"}},
                   {{100, Stream("/Type /XObject /Subtype /Form /BBox [0 0 50 40] " + opi, "0 0 10 10 re f")}});
  ASSERT_TRUE(doc);
  pstest::Output out;
  ASSERT_EQ(pstest::Write(doc, &out), 1);
  // The piece starts after the words %ALDImageFileName, so its first line has no percent sign;
  // that is why the check below begins with the second line.
  const std::string comments = pstest::Between(out.text, "%ALDImageFileName", "%%BeginObject");
  ASSERT_FALSE(comments.empty());
  std::string line;
  int lines = 0;
  // The added line break flushes the last line. Both CR and LF end a line here, and the empty
  // piece between the two is not counted.
  for (char c : comments + "\n") {
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    if (!line.empty()) {
      ++lines;
      // The longest text with its keyword still fits: 21 characters up to the opening parenthesis,
      // 253 of text and one closing make 275.
      EXPECT_LE(line.size(), 280u);
      if (lines > 1) {
        EXPECT_EQ(line[0], '%') << line;
      }
    }
    line.clear();
  }
  // One line each for the file name, ID, comments, dimensions, crop rectangle, colour and tag 270.
  // A text that broke out of its line would add to the count.
  EXPECT_EQ(lines, 7);
  // The two parentheses count towards the 255 characters, which leaves 253 letters of the 300.
  EXPECT_NE(comments.find("%ALDObjectComments: (" + std::string(253, 'c') + ")\r\n"), std::string::npos) << comments;
  EXPECT_NE(comments.find("%ALDImageColor: 0 0 0 1 (\\)\\r"), std::string::npos) << comments;
  // Asked for after the checks on the text, which need no tool.
  QS_REQUIRE_TOOL("gs");
  qstest::Raster r;
  std::string log;
  // The page of 200 points at 36 dpi gives 100 by 100 pixels.
  EXPECT_TRUE(pstest::RenderPs(out.text, 1, 36, 100, 100, &r, &log)) << log;
}

// Built pages of the operators this writer adds, run in gs beside
// pdftoppm: colour spaces and graphics states by resource, forms by
// reference and in place, tiling patterns, marked content, annotations.
TEST_F(PSContents, BuiltPagesDrawAsPdftoppmDrawsThem) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  const std::string content =
      "q /GS0 gs 0 0 1 RG 10 10 80 80 re S Q\n"
      "/CS0 cs 1 sc 100 10 40 40 re f /CS1 cs 0.2 0.6 0.3 sc 150 10 40 40 re f\n"
      "/OC /MC0 BDC q 1 0 0 1 10 100 cm /Fm0 Do Q EMC q 1 0 0 1 60 100 cm /Fm1 Do Q\n"
      "/Pattern cs /P0 scn 110 100 40 40 re f /CS2 cs 0 0 1 /P1 scn 160 100 30 30 re f\n"
      "0 g 10 150 m 60 190 l 90 150 l h f\n";
  // The image behind /I has 100 by 50 gray pixels, 5000 bytes, which is over the 4000 allowed for
  // a form run by reference. Drawn without a cm it covers one unit square, so it matters for its
  // size and hardly for the picture.
  const std::string bigContent = "0 0.5 0 rg " + Repeat("0 0 10 10 re f ", 10) + "/I Do";
  std::string bytes;
  PDDoc doc = Make(
      {{content,
        "/ExtGState << /GS0 100 0 R >> /ColorSpace << /CS0 101 0 R /CS1 102 0 R /CS2 [/Pattern /DeviceRGB] >> "
        "/XObject << /Fm0 103 0 R /Fm1 104 0 R >> /Pattern << /P0 105 0 R /P1 106 0 R >>",
        "/Annots [107 0 R]"}},
      {{100, "<< /Type /ExtGState /LW 6 /LJ 1 >>"},
       {101, "[/Indexed /DeviceRGB 1 <FF0000 00C000>]"},
       {102, "[/ICCBased 109 0 R]"},
       {103, Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << >>",
                    "1 0 0 rg 0 0 40 40 re f 0 0 1 rg 10 10 20 20 re f")},
       {104, Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << /XObject << /I 110 0 R >> >>",
                    bigContent)},
       {105, Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>",
                    "1 0.5 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f")},
       {106, Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 6 6] /XStep 6 /YStep 6 /Resources << >>",
                    "0 0 3 3 re f")},
       {107, "<< /Type /Annot /Subtype /Square /Rect [120 160 190 190] /F 4 /AP << /N 108 0 R >> >>"},
       {108, Stream("/Type /XObject /Subtype /Form /BBox [0 0 70 30]", "1 0 1 rg 0 0 70 30 re f")},
       {109, Stream("/N 3 /Alternate /DeviceRGB", "")},
       {110, Stream("/Type /XObject /Subtype /Image /Width 100 /Height 50 /ColorSpace /DeviceGray /BitsPerComponent 8",
                    std::string(5000, '\x60'))}},
      &bytes);
  ASSERT_TRUE(doc);
  const std::string pdf = dir_.Write("built.pdf", bytes);
  qstest::Raster ref;
  ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
  pstest::Output out;
  ASSERT_EQ(pstest::Write(doc, &out), 1);
  if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
    qstest::WriteWholeFile(std::string(keep) + "/built.ps", out.text),
        qstest::WriteWholeFile(std::string(keep) + "/built.pdf", bytes);
  // This and the next check make sure that both ways of drawing a form took part: Fm0, with empty
  // resources, by reference and Fm1 in place.
  EXPECT_NE(out.text.find("EF\r\n"), std::string::npos);
  EXPECT_NE(out.text.find("rectclip\r\n"), std::string::npos);
  qstest::Raster ours;
  std::string log;
  // The output is drawn at the size of pdftoppm's picture, so that the two can be compared pixel
  // by pixel.
  ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
  // An empty log is asked for as well as a good picture, so a message from gs fails the test even
  // if the page looks right.
  EXPECT_EQ(log, "");
  const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 40);
  std::printf("built contents: %.3f%% differ (%d pixels)\n", 100 * d.share, d.unmatched);
  // The two programs do not draw edges alike to the pixel, so a small difference is allowed: 3
  // percent by share, and 150 pixels by count.
  EXPECT_LE(d.share, 0.03);
  EXPECT_LE(d.unmatched, 150);
}

// Shadings go as procedures that make their dictionary, which "sh" and
// makeShPat run; what cannot be written is a procedure of null.
TEST_F(PSContents, ShadingsAreWrittenAsProceduresThatMakeThem) {
  // Used twice, by sh as the resource /A and through the pattern in object 103, so both ways of
  // writing one shading can be compared.
  const std::string axial =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true false] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
  PDDoc doc =
      Make({{"/A sh /Missing sh /Bad sh /Calc sh /Evil sh /Loop sh /Pattern cs /P scn 0 0 10 10 re f",
             "/Shading << /A 100 0 R /Bad << /ShadingType 9 /ColorSpace /DeviceGray >> /Calc 101 0 R /Evil 102 0 R "
             "/Loop << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function 106 0 R >> >> "
             "/Pattern << /P 103 0 R >>"}},
           {{100, axial},
            {101, "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 0 0 0 50] /Function 104 0 R >>"},
            {102, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1] /Function 105 0 R >>"},
            {103, "<< /PatternType 2 /Matrix [2 0 0 2 5 5] /Shading 100 0 R >>"},
            {104, Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ dup 0.5 gt { 1 exch sub } if 2 mul }")},
            {105, Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ pop (x) = 0 }")},
            {106, "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [106 0 R 106 0 R] >>"}});
  ASSERT_TRUE(doc);
  std::string t;
  ASSERT_EQ(Body(doc, 0, &t), 0);
  EXPECT_NE(t.find("{<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0 ] /Extend [true false ] /Function "
                   "<< /FunctionType 2 /Domain [0 1 ] /C0 [1 0 0 ] /C1 [0 0 1 ] /N 1 >> >> } sh\r\n"),
            std::string::npos)
      << t;
  // Six sh operators stand in the content. /Missing goes without a trace, while the three that
  // cannot be written keep their operator with null as the operand.
  EXPECT_EQ(Count(t, " sh\r\n"), 5u);        // the missing shading writes nothing
  EXPECT_EQ(Count(t, "{null} sh\r\n"), 3u);  // type 9, a calculator that prints, a function in itself
  // A calculator function goes as the samples the writer takes of it.
  EXPECT_NE(t.find("/Decode [0 1 ] /Size [256] /BitsPerSample 8 /DataSource <00020406"), std::string::npos) << t;
  std::string pattern;
  ASSERT_EQ(Text(
                [&](QSStream s, PSPrintOptions *o) {
                  PSResContext ctx{s, nullptr, nullptr, 0, o, nullptr};
                  psw::WritePattern(Obj(doc, 103), &ctx);
                },
                &pattern),
            0);
  // As a pattern the shading sits inside a PatternType 2 dictionary, again in a procedure, and the
  // pattern's matrix follows for makeShPat.
  EXPECT_EQ(pattern.rfind("{<< /PatternType 2 /Shading << /ShadingType 2 ", 0), 0u) << pattern;
  EXPECT_NE(pattern.find(">> >>} [2 0 0 2 5 5 ] makeShPat "), std::string::npos) << pattern;
}

// Axial, radial and function-based shadings by "sh" and as patterns, with
// exponential, stitching, sampled and calculator functions, and text that
// clips, run in gs beside pdftoppm.
TEST_F(PSContents, ShadingsAndTextClipsDrawAsPdftoppmDrawsThem) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  // The last two lines clip by text. Mode 7 only clips, so the shading shows through the letters
  // of "Clip". Mode 4 fills the letters green and clips too; the blue rectangle then reaches up to
  // 170 with the baseline at 160, so only the lower part of the letters turns blue.
  const std::string content =
      "q 10 10 80 40 re W n /Ax sh Q\n"
      "q 100 10 90 80 re W n /Rad sh Q\n"
      "q /Pattern cs /P0 scn 10 60 80 30 re f Q\n"
      "q 10 100 80 40 re W n /Calc sh Q\n"
      "q 100 100 90 40 re W n /Samp sh Q\n"
      "q BT /F1 36 Tf 7 Tr 10 150 Td (Clip) Tj ET 0 150 200 50 re W n /Ax2 sh Q\n"
      "q BT /F1 30 Tf 4 Tr 0 0.6 0 rg 110 160 Td (Ab) Tj ET 0 0 1 rg 100 150 100 20 re f Q\n";
  const std::string exp = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  std::string samples;
  // 16 samples of three bytes: red climbs by 17 from 0 to 255, green falls from 255 to 0 and blue
  // stays at hex 40. The count has to match /Size [16] in object 108.
  for (int i = 0; i < 16; ++i) samples += {static_cast<char>(i * 17), static_cast<char>(255 - i * 17), '\x40'};
  std::string bytes;
  PDDoc doc =
      Make({{content,
             "/Shading << /Ax 100 0 R /Rad 101 0 R /Calc 103 0 R /Samp 105 0 R /Ax2 106 0 R >> /Pattern "
             "<< /P0 102 0 R >> /Font << /F1 107 0 R >>"}},
           {{100, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 90 0] /Function " + exp + " >>"},
            {101,
             "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [145 50 0 145 50 45] /Extend [false true] "
             "/Function << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [" +
                 exp + " << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 1 0] /N 2 >>] >> >>"},
            {102,
             "<< /PatternType 2 /Matrix [1 0 0 1 10 60] /Shading << /ShadingType 2 /ColorSpace "
             "/DeviceGray /Coords [0 0 80 30] /Extend [true true] /Function << /FunctionType 2 /Domain "
             "[0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"},
            {103, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 90 0] /Function 104 0 R >>"},
            {104, Stream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ dup 1 exch sub 0.5 }")},
            {105, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 0 190 0] /Function 108 0 R >>"},
            {106,
             "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 150 120 150] /Function << "
             "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.8] /N 1 >> >>"},
            {107, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"},
            {108, Stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [16] /BitsPerSample 8", samples)}},
           &bytes);
  ASSERT_TRUE(doc);
  const std::string pdf = dir_.Write("shadings.pdf", bytes);
  qstest::Raster ref;
  ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
  pstest::Output out;
  ASSERT_EQ(pstest::Write(doc, &out), 1);
  if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
    qstest::WriteWholeFile(std::string(keep) + "/shadings.ps", out.text),
        qstest::WriteWholeFile(std::string(keep) + "/shadings.pdf", bytes);
  qstest::Raster ours;
  std::string log;
  ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
  EXPECT_EQ(log, "");
  const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 40);
  std::printf("shadings: %.3f%% differ (%d pixels)\n", 100 * d.share, d.unmatched);
  EXPECT_LE(d.share, 0.03);
  EXPECT_LE(d.unmatched, 150);
}

// Shadings as gs writes them into a PDF (shading patterns painted by scn,
// one clipped by glyph outlines), written again and run in gs beside
// pdftoppm's drawing of that PDF.
TEST_F(PSContents, ShadingsGsWritesDrawAsPdftoppmDrawsThem) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  // PostScript that gs turns into the PDF under test: an axial and a radial shading by shfill, a
  // shading pattern used as the colour of a rectangle, and a shading clipped to the outlines of
  // two letters.
  const char kSource[] =
      "%!PS\n<< /PageSize [300 200] >> setpagedevice\n"
      "gsave 10 10 120 80 rectclip << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 130 0] /Extend [true true]\n"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0.5 1] /N 1 >> >> shfill grestore\n"
      "gsave 150 10 140 120 rectclip << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [220 70 5 220 70 60]\n"
      " /Extend [true true] /Function << /FunctionType 3 /Domain [0 1] /Bounds [0.4] /Encode [0 1 0 1] /Functions [\n"
      " << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.6 0] /N 1 >>\n"
      " << /FunctionType 2 /Domain [0 1] /C0 [0 0.6 0] /C1 [0.2 0 0.6] /N 1 >> ] >> >> shfill grestore\n"
      "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 0 60] /Function\n"
      " << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> matrix makepattern setpattern\n"
      "10 110 120 60 rectfill\n"
      "/Helvetica-Bold findfont 40 scalefont setfont gsave 150 140 moveto (Sh) true charpath clip\n"
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [150 0 230 0] /Function << /FunctionType 2 /Domain [0 1]\n"
      " /C0 [0 0 1] /C1 [1 0 0] /N 1 >> >> shfill grestore showpage\n";
  const std::string ps = dir_.Write("gs-shadings.ps", kSource);
  const std::string pdf = (dir_ / "gs-shadings.pdf");
  std::string said;
  // Error output is joined to the normal output, so a failure of gs shows its messages in the
  // test's report.
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
                                   qstest::ShellQuote(pdf) + " " + qstest::ShellQuote(ps) + " 2>&1",
                               &said),
            0)
      << said;
  PDDoc doc = pstest::OpenBytes(dir_, "gs-shadings-copy.pdf", qstest::ReadWholeFile(pdf));
  ASSERT_TRUE(doc);
  // This document does not come from Make, so it has to be added here for TearDown to release it.
  docs_.push_back(doc);
  qstest::Raster ref;
  ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
  pstest::Output out;
  ASSERT_EQ(pstest::Write(doc, &out), 1);
  EXPECT_NE(out.text.find("makeShPat"), std::string::npos);
  qstest::Raster ours;
  std::string log;
  ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
  EXPECT_EQ(log, "");
  const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 40);
  std::printf("gs shadings: %.3f%% differ (%d pixels)\n", 100 * d.share, d.unmatched);
  EXPECT_LE(d.share, 0.03);
  EXPECT_LE(d.unmatched, 150);
  // Written at level 1 the page still runs: its shadings are left out.
  pstest::Output one;
  one.options.psLevel = 1;
  ASSERT_EQ(pstest::Write(doc, &one), 1);
  // The picture is only required to be drawn without messages. It is not compared, since the level
  // 1 page lacks its shadings and would differ from the reference.
  ASSERT_TRUE(pstest::RenderPs(one.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
  EXPECT_EQ(log, "");
  // Damaged copies are written or fail cleanly.
  const std::string original = qstest::ReadWholeFile(pdf);
  // The seeds are fixed, so a failure can be repeated from the number in the trace.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    PDDoc damaged = pstest::OpenBytes(dir_, "damaged.pdf", qstest::DamagedCopy(original, seed));
    // Refusing to open a damaged file is a good outcome, as is an error raised while writing,
    // which QSTry takes in; neither the result nor the text is checked.
    if (!damaged) continue;
    pstest::Output any;
    (void)QSTry([&] { pstest::Write(damaged, &any); });
    // Released in the loop and not left to TearDown, because the next round writes to the same
    // file name.
    PDDocRelease(damaged);
  }
}

// Inline images with filters go decoded; a damaged one is left out and the
// content after it still written.
TEST_F(PSContents, FilteredInlineImagesDrawAsPdftoppmDrawsThem) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  std::string hex;
  // 4 by 4 RGB pixels as hex. The parts stay within 0 to 255, the largest being 15 * 16 = 240 and
  // 3 * 80 = 240, so each takes two digits and the six fit in rgb with the closing NUL.
  for (int i = 0; i < 16; ++i) {
    char rgb[8];
    std::snprintf(rgb, sizeof rgb, "%02x%02x%02x", i * 16, 255 - i * 16, (i % 4) * 80);
    hex += rgb;
  }
  // Run-length data: 4 rows of 8 gray bytes, each row a repeat run.
  std::string rle;
  // In run-length data a length byte L above 128 repeats the next byte 257 - L times. Here 257 - 8
  // = 249 stands for 8 copies, one full row of the image.
  for (int row = 0; row < 4; ++row) rle += {static_cast<char>(257 - 8), static_cast<char>(row * 80)};
  // 128 marks the end of run-length data.
  rle += '\x80';
  const std::string content = "q 80 0 0 80 10 10 cm BI /W 4 /H 4 /CS /RGB /BPC 8 /F /AHx ID " + hex +
                              "> EI Q\n"
                              "q 80 0 0 80 110 10 cm BI /W 8 /H 4 /CS /G /BPC 8 /F [/RL] ID " +
                              rle + " EI Q\n";
  // "zz" is not hex, so the image cannot be decoded; the blue rectangle after it shows whether the
  // writer carried on.
  const std::string damaged =
      "q 20 0 0 20 10 120 cm BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID zz EI Q\n0 0 1 rg 110 120 40 40 re f\n";
  std::string bytes;
  PDDoc doc = Make({{content, "/ProcSet [/PDF /ImageC]"}, {damaged, "/ProcSet [/PDF /ImageC]"}}, {}, &bytes);
  ASSERT_TRUE(doc);
  std::string t;
  // Page index 1 is the damaged page. Only its text is checked; the pictures below compare the
  // first page.
  ASSERT_EQ(Body(doc, 1, &t), 0);
  EXPECT_EQ(t.find("image"), std::string::npos) << t;
  EXPECT_NE(t.find("110 120 40 40 re"), std::string::npos) << t;
  if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
    qstest::WriteWholeFile(std::string(keep) + "/inline.pdf", bytes);
  const std::string pdf = dir_.Write("inline.pdf", bytes);
  qstest::Raster ref;
  ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    pstest::Output out;
    out.options.psLevel = level;
    // Write answers the number of pages written, so the page with the damaged image counts too.
    ASSERT_EQ(pstest::Write(doc, &out), 2);
    qstest::Raster ours;
    std::string log;
    ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
    EXPECT_EQ(log, "");
    const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 40);
    std::printf("filtered inline images, level %d: %.3f%% differ (%d pixels)\n", level, 100 * d.share, d.unmatched);
    EXPECT_LE(d.share, 0.03);
    EXPECT_LE(d.unmatched, 150);
  }
}

// Inline images need the image procedure sets even where no ProcSet entry
// names them, in the page and in a form; a glyph's mask is drawn with
// imagemask.
TEST_F(PSContents, InlineImagesDrawWithoutAProcSetEntry) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  // Four gray pixels, 2 by 2, as hex: black, white and two grays between them.
  const std::string image = "BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID 00ff80c0> EI";
  std::string mask = "BI /IM true /W 8 /H 8 ID ";
  // Eight rows of one byte each, by turns all zeros and all ones. In an image mask a 0 bit paints
  // by default, so the glyph shows as horizontal stripes. Appending single characters keeps the
  // NUL bytes.
  for (int row = 0; row < 8; ++row) mask += row % 2 ? '\xff' : '\0';
  mask += " EI";
  // The strings are owned by the case because the mask in the glyph holds NUL bytes, at which a C
  // string would end.
  struct Case {
    const char *name;
    std::string content, resources;
    std::vector<std::pair<int, std::string>> objects;
  };
  const std::vector<Case> cases = {
      {"page", "q 100 0 0 100 50 50 cm " + image + " Q", "", {}},
      {"form",
       "/Fm0 Do",
       "/XObject << /Fm0 100 0 R >>",
       {{100, Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "q 100 0 0 100 50 50 cm " + image + " Q")}}},
      {"type 3 glyph",
       "BT /F0 60 Tf 20 60 Td (aa) Tj ET",
       "/Font << /F0 100 0 R >>",
       {{100,
         "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /a "
         "101 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [120] >>"},
        {101, Stream("", "100 0 0 0 100 100 d1 100 0 0 100 0 0 cm " + mask)}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    PDDoc doc = Make({{c.content, c.resources}}, c.objects, &bytes);
    ASSERT_TRUE(doc);
    const std::string pdf = dir_.Write("noprocset.pdf", bytes);
    qstest::Raster ref;
    ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
    // The image procedures are needed at both levels, so each case is written and drawn twice
    // against the one reference.
    for (int level : {1, 2}) {
      SCOPED_TRACE(level);
      pstest::Output out;
      out.options.psLevel = level;
      ASSERT_EQ(pstest::Write(doc, &out), 1);
      qstest::Raster ours;
      std::string log;
      ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
      EXPECT_EQ(log, "");
      if (const char *keep = std::getenv("QS_KEEP_PICTURES")) {
        qstest::WriteWholeFile(std::string(keep) + "/noprocset.pdf", bytes);
        qstest::WriteWholeFile(std::string(keep) + "/noprocset.ps", out.text);
      }
      const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 40);
      EXPECT_LE(d.share, 0.03);
    }
  }
}

// Filtered inline images in glyph procedures go as string literals: an
// ASCIIHex mask in a glyph that declares its box, a Flate gray image of two
// strings and an RGB image under ASCIIHex and Flate in glyphs of their own
// colour; an image that is no mask in a glyph that declares its box is left
// out. gs draws the page as pdftoppm does, at both levels.
TEST_F(PSContents, Type3GlyphsWriteFilteredInlineImagesAsStrings) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  // Compresses the data through the library's own encoder into a string.
  auto flate = [](const std::string &data) {
    std::string out;
    QSStream sink = QSProcWriteStreamOpen(
        [](const void *b, QSInt32 n, void *d) -> QSInt32 {
          static_cast<std::string *>(d)->append(static_cast<const char *>(b), n);
          return n;
        },
        &out);
    QSStream enc = FilterFlateEncodeOpen(sink, nullptr);
    QSStreamWrite(data.data(), 1, static_cast<QSInt32>(data.size()), enc);
    // The encoder may hold data back until it is closed, so the string is complete only after
    // this. The sink ends the chain without being closed by it and is closed on its own
    // afterwards.
    QSStreamCloseChain(enc, sink);
    QSStreamClose(sink);
    return out;
  };
  // Writes the data as ASCIIHex, with a line break after each 32 bytes and the closing mark that
  // ends the data.
  auto hex = [](const std::string &data) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
      out += kDigits[static_cast<unsigned char>(data[i]) >> 4];
      out += kDigits[static_cast<unsigned char>(data[i]) & 15];
      if (i % 32 == 31) out += '\n';
    }
    return out + ">";
  };
  std::string checks, gray, rgb;
  // Rows of f0 and 0f by turns: left half set, then right half set.
  for (int row = 0; row < 8; ++row) checks += row % 2 ? '\x0f' : '\xf0';
  // 40 by 40 gray pixels, 1600 bytes. The lower 20 rows are lighter by 15, and the largest value,
  // 39 * 6 + 15 = 249, still fits in a byte.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) gray += static_cast<char>(x * 6 + (y < 20 ? 0 : 15));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) rgb += std::string{static_cast<char>(x * 80), static_cast<char>(y * 80), '\x40'};
  // The d1 operator declares a box and makes the glyph take its colour from the text, so it may
  // hold a mask but no coloured image. The glyphs b and c start with d0 and set their own colours.
  const std::string a =
      "110 0 0 0 100 100 d1 q 100 0 0 100 0 0 cm BI /IM true /W 8 /H 8 /F /AHx ID\n" + hex(checks) + " EI Q";
  const std::string b =
      "110 0 d0 q 100 0 0 100 0 0 cm BI /W 40 /H 40 /CS /G /BPC 8 /F /Fl ID\n" + flate(gray) + "\nEI Q";
  const std::string c =
      "110 0 d0 q 100 0 0 100 0 0 cm BI /W 4 /H 4 /CS /RGB /BPC 8 /F [/AHx /Fl] ID\n" + hex(flate(rgb)) + " EI Q";
  // The filled box comes before the image, so the glyph still has something to draw once the image
  // is left out.
  const std::string d =
      "110 0 0 0 100 100 d1 0 0 100 100 re f q 100 0 0 100 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 "
      "/F /AHx ID 00ff> EI Q";
  std::string bytes;
  PDDoc doc = Make(
      {{"BT 0 0 1 rg /F0 40 Tf 10 130 Td (ab) Tj 0 -60 Td (cd) Tj 0 -60 Td (ba) Tj ET", "/Font << /F0 100 0 R >>"}},
      {{100,
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /a "
        "101 0 R /b 102 0 R /c 103 0 R /d 104 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b /c /d] >> "
        "/FirstChar 97 /LastChar 100 /Widths [110 110 110 110] >>"},
       {101, Stream("", a)},
       {102, Stream("", b)},
       {103, Stream("", c)},
       {104, Stream("", d)}},
      &bytes);
  ASSERT_TRUE(doc);
  const std::string pdf = dir_.Write("t3images.pdf", bytes);
  qstest::Raster ref;
  ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    pstest::Output out;
    out.options.psLevel = level;
    ASSERT_EQ(pstest::Write(doc, &out), 1);
    if (const char *keep = std::getenv("QS_KEEP_PICTURES")) {
      qstest::WriteWholeFile(std::string(keep) + "/t3images.pdf", bytes);
      qstest::WriteWholeFile(std::string(keep) + "/t3images-" + std::to_string(level) + ".ps", out.text);
    }
    // Cuts out one glyph's procedure, from its name to the bind def that ends it; the answer is
    // empty if the name is not found.
    auto glyph = [&](const char *name) {
      const size_t at = out.text.find(std::string("/") + name + " { save");
      return at == std::string::npos ? std::string() : out.text.substr(at, out.text.find("bind def", at) - at);
    };
    for (const char *name : {"a", "b", "c"}) {
      SCOPED_TRACE(name);
      const std::string proc = glyph(name);
      // A glyph procedure runs long after it was read, when the file no longer stands at the image
      // data. The data must therefore be strings inside the procedure, not read from currentfile,
      // and they are already decoded, so no filter is named.
      EXPECT_NE(proc.find("/DataSource {{"), std::string::npos) << proc;
      EXPECT_EQ(proc.find("currentfile"), std::string::npos) << proc;
      EXPECT_EQ(proc.find("/Filter"), std::string::npos) << proc;
    }
    EXPECT_NE(glyph("a").find("/ImageMask true"), std::string::npos);
    // The 1600 bytes take two strings. The index _i picks one and then moves on by one, modulo 2,
    // so each call of the data procedure hands out the next string and a second showing of the
    // glyph starts again with the first.
    EXPECT_NE(glyph("b").find("} _i get /_i _i 1 add 2 mod def}"), std::string::npos) << glyph("b");
    // The 48 bytes of the RGB image fit in a single string, so its index is always 0 and needs no
    // counter.
    EXPECT_NE(glyph("c").find("} 0 get}"), std::string::npos);
    EXPECT_EQ(glyph("d").find("BI"), std::string::npos) << glyph("d");
    qstest::Raster ours;
    std::string log;
    ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
    EXPECT_EQ(log, "");
    const qstest::PageDifference diff = qstest::ComparePages(ref, ours, 1, 40);
    EXPECT_LE(diff.share, 0.01);
  }
}

// A Type 3 font gets the glyphs of the codes shown, on the page and in a
// form; a font never shown is defined without glyphs.
TEST_F(PSContents, Type3FontsHoldOnlyTheCodesShown) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  // Two font objects share this text and the same four glyphs, so the difference in what is
  // written comes only from the codes shown.
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /A 101 "
      "0 R /B 102 0 R /C 103 0 R /D 104 0 R >> /Encoding << /Type /Encoding /Differences [65 /A /B /C /D] >> "
      "/FirstChar 65 /LastChar 68 /Widths [120 120 120 120] >>";
  // A bar 40 wide at its own distance from the left for each glyph, so a wrong glyph would show in
  // the picture.
  auto glyph = [](int x) { return Stream("", "100 0 0 0 100 100 d1 " + std::to_string(x) + " 0 40 100 re f"); };
  std::string bytes;
  // Code A is shown by Tj on the page and B by TJ in the form, both with font 100. Font 110 is in
  // the page's resources but no text uses it.
  PDDoc doc = Make(
      {{"BT /F0 40 Tf 20 120 Td (A) Tj ET /Fm0 Do", "/Font << /F0 100 0 R /F1 110 0 R >> /XObject << /Fm0 120 0 R >>"}},
      {{100, font},
       {101, glyph(0)},
       {102, glyph(30)},
       {103, glyph(60)},
       {104, glyph(10)},
       {110, font},
       {120, Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /F0 100 0 R >> >>",
                    "BT /F0 40 Tf 20 40 Td [(B)] TJ ET")}},
      &bytes);
  ASSERT_TRUE(doc);
  const std::string pdf = dir_.Write("t3used.pdf", bytes);
  qstest::Raster ref;
  ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    pstest::Output out;
    out.options.psLevel = level;
    ASSERT_EQ(pstest::Write(doc, &out), 1);
    const size_t shown = out.text.find("/FontName /N100 def");
    const size_t unshown = out.text.find("/FontName /N110 def");
    ASSERT_NE(shown, std::string::npos);
    ASSERT_NE(unshown, std::string::npos);
    // Each font's text is cut off at its definefont, so a glyph found in one font cannot be taken
    // for the other's.
    const std::string used = out.text.substr(shown, out.text.find("definefont", shown) - shown);
    // The encoding must still cover all 256 codes: 65 before A, then A and B, then 189 more, and
    // 65 + 2 + 189 is 256.
    EXPECT_NE(used.find("/Encoding [\r\n65 nND\r\n/A/B\r\n189 nND] def"), std::string::npos) << used;
    EXPECT_NE(used.find("/A { save"), std::string::npos);
    EXPECT_NE(used.find("/B { save"), std::string::npos);
    EXPECT_EQ(used.find("/C { save"), std::string::npos);
    EXPECT_EQ(used.find("/D { save"), std::string::npos);
    const std::string empty = out.text.substr(unshown, out.text.find("definefont", unshown) - unshown);
    // A font that was never shown is still defined, as its name may be looked up, but all of its
    // 256 codes are left without a glyph.
    EXPECT_NE(empty.find("/Encoding [\r\n256 nND] def"), std::string::npos) << empty;
    qstest::Raster ours;
    std::string log;
    ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
    EXPECT_EQ(log, "");
    const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 40);
    EXPECT_LE(d.share, 0.01);
  }
}

}  // namespace
