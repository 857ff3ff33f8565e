// Fonts and encodings in the PostScript output: placement, the TZ modes,
// composite fonts with the Japan1 replacements, embedded Type 1 programs
// written in hexadecimal and read back by t1disasm, and embedded TrueType
// programs as Type 42 fonts drawn by gs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "doc_layers.h"
#include "pd_page.h"
#include "ps_util.h"
#include "qs_stream_kinds.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "text_judge.h"

namespace {

using pstest::Between;

const char kUrwSans[] = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// /Length counts the data alone, not the newline put before endstream, so the data may hold any
// bytes, a whole binary font included. For "1000 0 d0 0 0 1000 1000 re f" it comes to 28.
std::string Stream(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The three parts of a PFB file joined, with their lengths.
bool ReadPfb(const std::string &pfb, std::string *data, int lengths[3]) {
  // Each part of a PFB file is a 0x80 byte, a type byte, a four-byte length and then the data. The
  // loop steps from header to header and drops the headers, which an embedded program does not
  // have.
  size_t at = 0;
  // The loop also ends when fewer than six bytes remain, and the result is then still true.
  // Lengths of parts not reached keep the caller's values, so the caller must set them to zero
  // first.
  for (int part = 0; part < 3 && at + 6 <= pfb.size(); ++part) {
    if (static_cast<unsigned char>(pfb[at]) != 0x80) return false;
    const auto *p = reinterpret_cast<const unsigned char *>(pfb.data() + at + 2);
    // The length is little-endian: 00 10 00 00 gives 0x1000, or 4096. The top byte is widened
    // before its shift because a value of 0x80 or more, shifted by 24 as an int, would run into
    // the sign bit.
    const size_t n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<size_t>(p[3]) << 24;
    // A part that claims more bytes than the file has is refused. Parts read before it are already
    // in data, so data is of use only when the result is true.
    if (at + 6 + n > pfb.size()) return false;
    data->append(pfb, at + 6, n);
    lengths[part] = static_cast<int>(n);
    at += 6 + n;
  }
  return true;
}

// Tests build their documents through Make, which keeps them in docs_ for the release at the end.
// A test therefore must not release a document itself, and it may leave early through an ASSERT
// without leaking one.
class PSFonts : public ::testing::Test {
 protected:
  void SetUp() override { doclayers::Start(); }
  // Documents go back before the layers that made them are stopped; the other order would release
  // them into layers no longer running.
  void TearDown() override {
    for (PDDoc d : docs_) PDDocRelease(d);
    doclayers::Stop();
  }
  // One page showing text in each font given (resource names F0, F1, ...).
  PDDoc Make(const std::vector<std::string> &fonts, const std::vector<std::pair<int, std::string>> &more = {},
             const std::string &text = "") {
    // Objects 1 to 4 are the catalog, page tree, page and contents, and font i is object 20 + i.
    // The tests' expected name N20 follows from that number. Further objects must keep clear of
    // these: 21 is free only when a single font is given.
    qstest::PdfBuilder b;
    std::string res, content = text;
    for (size_t i = 0; i < fonts.size(); ++i) {
      const int n = 20 + static_cast<int>(i);
      res += "/F" + std::to_string(i) + " " + std::to_string(n) + " 0 R ";
      b.Add(n, fonts[i]);
      // Without a text of its own each font gets one line, 14 units above the one before: F0 at y
      // = 20, F1 at y = 34. A given text replaces all of these lines and has to select its fonts
      // itself.
      if (text.empty())
        content += "BT /F" + std::to_string(i) + " 12 Tf 10 " + std::to_string(20 + 14 * i) + " Td (Ab) Tj ET\n";
    }
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + res +
                 ">> >> /Contents 4 0 R >>");
    b.Add(4, Stream("", content));
    for (auto &o : more) b.Add(o.first, o.second);
    b.root = 1;
    pdf_ = b.Build();
    // The count of open documents numbers the file, so a second document does not overwrite the
    // file of one that is still open: f0.pdf, then f1.pdf.
    PDDoc doc = pstest::OpenBytes(dir_, "f" + std::to_string(docs_.size()) + ".pdf", pdf_);
    // A document that fails to open is returned as null and not kept, so TearDown has no null to
    // release. Callers assert on the result before they use it.
    if (doc) docs_.push_back(doc);
    return doc;
  }
  qstest::TempFolder dir_{"psfonts"};
  std::vector<PDDoc> docs_;
  // The bytes of the document built last, which the tests write out again for pdftoppm. Another
  // call of Make replaces them, so they must be used before it.
  std::string pdf_;
};

// The number before TZ tells the encodings apart: 1 for WinAnsi, 0 for MacRoman, and -1 for
// Standard, for Symbol without an encoding and for the Type 3 font. The Type 3 line also has its
// names the other way round: the font's /Name comes first and N20 second.
TEST_F(PSFonts, ReencodesSimpleFontsByTheirEncoding) {
  struct Case {
    const char *font;
    const char *line;  // from "[" to the TZ line's end
  };
  const Case cases[] = {
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", "[/N20/Helvetica 1 TZ\r\n"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >>",
       "[/N20/Helvetica 0 TZ\r\n"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /StandardEncoding >>",
       "[/N20/Helvetica -1 TZ\r\n"},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "[/N20/Symbol -1 TZ\r\n"},
      {"<< /Type /Font /Subtype /Type3 /Name /T3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
       "/CharProcs << /a 30 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] "
       ">>",
       "[/T3/N20 -1 TZ\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.font);
    // Object 30 is the glyph procedure of the Type 3 case. The other cases carry it too, but
    // nothing in them refers to it.
    PDDoc doc = Make({c.font}, {{30, Stream("", "1000 0 d0 0 0 1000 1000 re f")}});
    ASSERT_TRUE(doc);
    pstest::Output out;
    pstest::Write(doc, &out);
    // The whole text between the two comments is compared, so a second TZ line or a stray list of
    // differences would fail the case as well.
    const std::string setup = Between(out.text, "% Begin encoding-delta\r\n", "% End encoding-delta");
    EXPECT_EQ(setup, c.line);
  }
}

// Font and glyph names of the file may hold any byte: each goes out as one
// name token (or not at all), so a name cannot end a comment or add
// program text.
TEST_F(PSFonts, NamesOfTheFileCannotAddProgramText) {
  // In a PDF name #xx stands for one byte, so the font name reads Evil, a newline, "showpage
  // (x){quit}". Written raw, the newline would end a comment line and the words behind it would
  // run as operators.
  PDDoc doc =
      Make({"<< /Type /Font /Subtype /Type1 /BaseFont /Evil#0Ashowpage#20#28x#29#7Bquit#7D "
            "/Encoding << /Differences [65 /A#0Aquit /B#20erasepage] >> >>"});
  ASSERT_TRUE(doc);
  pstest::Output out;
  // QSTry gives 0 when nothing was raised, so odd names must not make the writer give up either.
  ASSERT_EQ(QSTry([&] { pstest::Write(doc, &out); }), 0);
  // Each string here could appear only if a raw byte or the second glyph name got through. A bare
  // showpage is not in the list, because the cleaned font name holds that word too.
  for (const char *line : {"Evil\r\n", "Evil\n", "\nquit", "A\r\n", "erasepage", "{quit}", "(x)"})
    EXPECT_EQ(out.text.find(line), std::string::npos) << line;
  // Newline, space, parentheses and braces each become one underscore: ") {" style neighbours are
  // not merged, so "(x){quit}" ends as "_x__quit_". The space at the end of the search string
  // shows that the token stops there.
  EXPECT_NE(out.text.find("/Evil_showpage__x__quit_ "), std::string::npos);
  // The checks above need no outside program, so gs is asked for only here. The run shows that the
  // output is still a working program; its picture is not compared.
  QS_REQUIRE_TOOL("gs");
  qstest::Raster page;
  std::string log;
  ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, 200, 200, &page, &log)) << log;
}

TEST_F(PSFonts, WritesTheDifferencesOfACustomEncoding) {
  // Codes 32 to 38 take a to g, and 40 takes h. Code 39 has no entry and keeps its base encoding,
  // so h needs a start code of its own in the output.
  PDDoc doc =
      Make({"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
            "/StandardEncoding /Differences [32 /a /b /c /d /e /f /g 40 /h] >> >>"});
  ASSERT_TRUE(doc);
  pstest::Output out;
  pstest::Write(doc, &out);
  const std::string body = Between(out.text, "% Begin encoding-delta\r\n", "% End encoding-delta");
  // Runs of codes start with their code; six names a line.
  EXPECT_EQ(body, "[ 32 /a/b/c/d/e/f\r\n/g 40 /h\r\n/N20/Helvetica -1 TZ\r\n");
}

// Helvetica follows standardFonts and Optima follows type1Fonts. For both options 0 puts the
// include comment into the document setup, 1 into the page setup, and 2 writes none. The second
// row, 1 and 0, shows that the two are independent: only Helvetica moves to the page.
TEST_F(PSFonts, PlacesFontsByTheirKindAndTheOptions) {
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string other = "<< /Type /Font /Subtype /Type1 /BaseFont /Optima >>";
  struct Case {
    QSUns16 standard, type1;
    const char *setup, *page;  // where each comment goes
  };
  const Case cases[] = {
      {0, 0, "%%IncludeResource: font Optima\r\n%%IncludeResource: font Helvetica\r\n", ""},  // the walk's order
      {1, 0, "%%IncludeResource: font Optima\r\n", "%%IncludeResource: font Helvetica\r\n"},
      {2, 1, "", "%%IncludeResource: font Optima\r\n"},
      {2, 2, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.standard) + " " + std::to_string(c.type1));
    PDDoc doc = Make({helvetica, other});
    ASSERT_TRUE(doc);
    pstest::Output out;
    out.options.standardFonts = c.standard;
    out.options.type1Fonts = c.type1;
    pstest::Write(doc, &out);
    // Picks out the include comments and joins them in the order found, so other text in the same
    // section does not matter, but order and repeats do. The \w+ takes names without a hyphen,
    // which is enough for the two fonts used here.
    auto includes = [](const std::string &part) {
      std::string found;
      static const std::regex kInclude("%%IncludeResource: font \\w+\r\n");
      for (std::sregex_iterator it(part.begin(), part.end(), kInclude), end; it != end; ++it) found += it->str();
      return found;
    };
    EXPECT_EQ(includes(Between(out.text, "%%BeginSetup", "%%EndSetup")), c.setup);
    EXPECT_EQ(includes(Between(out.text, "%%BeginPageSetup", "%%EndPageSetup")), c.page);
    // Encodings of fonts not downloaded go into the document setup.
    EXPECT_NE(Between(out.text, "%%BeginSetup", "%%EndSetup").find("/N20/Helvetica"),
              std::string::npos || c.standard == 1);
  }
}

// Two of the three CMaps give a pair: N20 with a replacement CMap and N20AJ3 with the matching Ext
// one. 90ms-RKSJ-V keeps its own name and gives N20 alone. The vectors hold each comment followed
// by its definition, so a wrong order fails too.
TEST_F(PSFonts, DefinesJapan1CompositeFontsInPairs) {
  struct Case {
    const char *cmap;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Identity-H",
       {"%PDF_BeginEncoding: N20 (Ryumin-Light-83pv-RKSJ-H)", "/N20 (Ryumin-Light-83pv-RKSJ-H) /83pv-RKSJ-H",
        "%PDF_BeginEncoding: N20AJ3 (Ryumin-Light-Ext-RKSJ-H)", "/N20AJ3 (Ryumin-Light-Ext-RKSJ-H) /Ext-RKSJ-H"}},
      {"90pv-RKSJ-H",
       {"%PDF_BeginEncoding: N20 (Ryumin-Light-RKSJ-V)", "/N20 (Ryumin-Light-RKSJ-V) /RKSJ-V",
        "%PDF_BeginEncoding: N20AJ3 (Ryumin-Light-Ext-RKSJ-V)", "/N20AJ3 (Ryumin-Light-Ext-RKSJ-V) /Ext-RKSJ-V"}},
      {"90ms-RKSJ-V",
       {"%PDF_BeginEncoding: N20 (Ryumin-Light-90ms-RKSJ-V)", "/N20 (Ryumin-Light-90ms-RKSJ-V) /90ms-RKSJ-V"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmap);
    // The composite font is object 20, its descendant 21 and the descriptor 22. The descendant's
    // Ordering, Japan1, makes it a font of this kind. The text shows one two-byte code, so the
    // page really uses the font.
    PDDoc doc = Make({std::string("<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /") + c.cmap +
                      " /DescendantFonts [21 0 R] >>"},
                     {{21,
                       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << "
                       "/Registry (Std) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 22 0 R >>"},
                      {22,
                       "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6 /FontBBox [0 -141 1000 859] "
                       "/ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>"}},
                     "BT /F0 12 Tf 10 10 Td <8260> Tj ET");
    ASSERT_TRUE(doc);
    pstest::Output out;
    pstest::Write(doc, &out);
    const std::string setup = Between(out.text, "%%BeginSetup", "%%EndSetup");
    std::vector<std::string> lines;
    // The first group takes the comment up to its line end, the second a definition as far as the
    // CMap name. One match fills just one of the groups, and the loop below keeps the one that
    // matched.
    static const std::regex kLine("(%PDF_BeginEncoding: [^\r]*)\r\n|(/N20[^ ]* \\([^)]*\\) /[^ \n]*)");
    for (std::sregex_iterator it(setup.begin(), setup.end(), kLine), end; it != end; ++it)
      lines.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    EXPECT_EQ(lines, c.lines) << setup;
    EXPECT_NE(setup.find("[ (Ryumin-Light) ] [ /"), std::string::npos);
    EXPECT_NE(setup.find("] TZzero\n"), std::string::npos);
  }
}

// The second argument is the part of the program, the last one says whether binary output is
// allowed. Of the four calls the first gives hexadecimal, the second clear text, the third nothing
// at all, and the fourth raw bytes.
TEST_F(PSFonts, SplitsBinaryProgramPartsIntoHexLines) {
  std::string text;
  // The sink captures nothing, so it can be passed as a plain function pointer; the string reaches
  // it through the user pointer.
  QSStream s = QSProcWriteStreamOpen(
      [](const void *b, QSInt32 n, void *d) -> QSInt32 {
        static_cast<std::string *>(d)->append(static_cast<const char *>(b), n);
        return n;
      },
      &text);
  std::string bytes(70, '\0');
  // The values start at 200, 237 and 18 (274 less 256), which is c8ed12 in hexadecimal. The first
  // two are above 0x7f, so digits made from a signed char without a mask would show.
  for (int i = 0; i < 70; ++i) bytes[i] = static_cast<char>(i * 37 + 200);
  PSWriteFontProgramChunk(bytes.data(), 2, 70, s, 0);
  PSWriteFontProgramChunk("clear\n", 1, 6, s, 0);
  PSWriteFontProgramChunk(bytes.data(), 3, 70, s, 0);
  PSWriteFontProgramChunk(bytes.data(), 2, 3, s, 1);
  // The text is looked at only after the close, so bytes the stream still held back cannot be
  // missed.
  QSStreamClose(s);
  // 70 bytes make 140 digits, in lines of 64, 64 and 12. The pattern ends with the clear text and
  // must match everything but the last three bytes, so the 70 bytes given as part 3 may leave no
  // trace.
  const std::regex kShape("[0-9a-f]{64}\r[0-9a-f]{64}\r[0-9a-f]{12}\rclear\n");
  EXPECT_TRUE(std::regex_match(text.substr(0, text.size() - 3), kShape)) << text;
  EXPECT_EQ(text.substr(0, 6), "c8ed12");
  EXPECT_EQ(text.substr(text.size() - 3), bytes.substr(0, 3));
}

// An embedded Type 1 program downloaded in hexadecimal: t1disasm reads it
// back, and gs draws the page as pdftoppm draws the PDF.
TEST_F(PSFonts, DownloadsAnEmbeddedType1ProgramThatT1disasmReads) {
  QS_REQUIRE_TOOL("t1disasm");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  QS_REQUIRE_TOOL("t1binary");
  QS_REQUIRE(qstest::ReadWholeFile(kUrwSans).size() > 1000, std::string(kUrwSans) + " (fonts-urw-base35)");
  // The font as a PFB file gives the three parts of an embedded program.
  ASSERT_EQ(qstest::RunCommand("t1binary " + qstest::ShellQuote(kUrwSans) + " " + qstest::ShellQuote(dir_ / "s.pfb")),
            0);
  std::string program;
  // The zeros matter, since ReadPfb leaves the entries of parts it does not reach as they are.
  int lengths[3] = {0, 0, 0};
  ASSERT_TRUE(ReadPfb(dir_.Read("s.pfb"), &program, lengths));
  // t1binary keeps the zeros and cleartomark in the binary part; a file
  // gives them as the third part.
  const size_t zeros = program.find(std::string(64, '0'), lengths[0]);
  ASSERT_NE(zeros, std::string::npos);
  // The second part now ends where the zeros begin, and the third takes the rest, so the three
  // lengths still add up to the program's size. With a clear part of 1000 bytes, zeros at 30000
  // and 30530 bytes in all, they are 1000, 29000 and 530.
  lengths[1] = static_cast<int>(zeros) - lengths[0];
  lengths[2] = static_cast<int>(program.size() - zeros);
  // The widths run from code 65 to 98, 34 in all, which covers the letters A, B, a and b of the
  // text. The lengths in the stream dictionary are the corrected ones from above, since they say
  // where the encrypted part begins and ends.
  PDDoc doc =
      Make({"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 65 /LastChar 98 /Widths [667 "
            "611 722 722 667 611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 722 667 944 667 667 611 278 "
            "278 278 469 556 333 556 556] /FontDescriptor 21 0 R >>"},
           {{21,
             "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-200 -300 1200 1000] "
             "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 22 0 R >>"},
            {22, Stream("/Length1 " + std::to_string(lengths[0]) + " /Length2 " + std::to_string(lengths[1]) +
                            " /Length3 " + std::to_string(lengths[2]),
                        program)}},
           "BT /F0 40 Tf 10 100 Td (AbBa) Tj ET");
  ASSERT_TRUE(doc);
  pstest::Output out;
  // Without leave for binary data the encrypted part has to go out as hexadecimal digits, which
  // the 7-bit check on the font below relies on.
  out.options.binaryOK = 0;
  pstest::Write(doc, &out);
  EXPECT_NE(out.text.find("%%DocumentData: Clean7Bit\r\n"), std::string::npos);
  EXPECT_NE(out.text.find("%%DocumentSuppliedResources:\r\n%%+ font NimbusSans-Regular\r\n"), std::string::npos);
  const std::string font = Between(out.text, "%%BeginResource: font NimbusSans-Regular\r\n", "%%EndResource");
  // An empty section would pass the loop over its characters without one check, so it is ruled out
  // first.
  ASSERT_FALSE(font.empty());
  for (char c : font) ASSERT_TRUE(c == '\r' || c == '\n' || (c >= 32 && c < 127)) << static_cast<int>(c);
  const std::string path = dir_.Write("font.pfa", font);
  // The value -1 is no success, so a command that never sets the status fails the test.
  int status = -1;
  const std::string disasm = qstest::CommandOutput("t1disasm " + qstest::ShellQuote(path), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(disasm.find("/FontName /NimbusSans-Regular def"), std::string::npos);
  // The glyph procedures lie in the encrypted part. They can be read here only if the digits, the
  // line breaks and the place where that part starts all came through intact.
  EXPECT_NE(disasm.find("/A {"), std::string::npos) << disasm.substr(0, 2000);
  EXPECT_NE(disasm.find("closepath"), std::string::npos);

  if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
    qstest::WriteWholeFile(std::string(keep) + "/t1.ps", out.text);
  const std::string pdf = dir_.Write("t1.pdf", pdf_);
  qstest::Raster ref, ours;
  ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
  std::string log;
  // The page is drawn at the size of pdftoppm's picture, so the two can be compared pixel by
  // pixel.
  ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
  EXPECT_EQ(log, "");
  // As the text pages judge glyphs of two rasterizers.
  const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 8);
  EXPECT_LE(d.share, 0.025);
  // The count is scaled to 10,000 pixels, so the limit does not depend on the page size. This page
  // has 200 by 200 pixels, and 40 in 10,000 allows 160 of them.
  EXPECT_LE(d.unmatched * 10000.0 / (ref.width * ref.height), 40);
  const textjudge::Dark dark = textjudge::CompareDark(ref, ours);
  EXPECT_GE(dark.covered, 0.95);
  EXPECT_LE(dark.ratio, 1.2);
}

// A whole TrueType program (its glyf table far past one string) as a
// Type 42 font under the document's subset name: the sfnts strings stay
// within the string limit, and gs draws the codes of the WinAnsi and of a
// custom encoding (names mapped through the Unicode map) as pdftoppm does.
// Below level 2 its outlines go as a Type 3 font, drawn alike. Glyphs are placed one by one (the
// font gives no widths).
TEST_F(PSFonts, DownloadsAnEmbeddedTrueTypeProgramAsType42) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  const std::string program = qstest::ReadWholeFile(kDejaVuSans);
  // The size does more than show that the font is installed: a program of over 200,000 bytes needs
  // at least four strings of 65,535 bytes, so it has to be split.
  QS_REQUIRE(program.size() > 200000, std::string(kDejaVuSans) + " (fonts-dejavu-core)");
  struct Case {
    const char *encoding;
    const char *text;
  };
  // The octal codes \200 and \344 are 128 and 228, the Euro and adieresis of WinAnsi. In the
  // second case A and B change places, so a writer that ignored the differences would draw the
  // wrong letters; \310 and \311 are 200 and 201, for Euro and uni0416.
  const Case cases[] = {
      {"/WinAnsiEncoding", "(A) Tj 45 0 Td (b) Tj 45 0 Td (\\200) Tj 45 0 Td (\\344) Tj"},
      {"<< /BaseEncoding /WinAnsiEncoding /Differences [65 /B /A 200 /Euro /uni0416] >>",
       "(A) Tj 45 0 Td (B) Tj 45 0 Td (\\310) Tj 45 0 Td (\\311) Tj"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encoding);
    PDDoc doc = Make({std::string("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSans /Encoding ") +
                      c.encoding + " /FontDescriptor 21 0 R >>"},
                     {{21,
                       "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 "
                       "1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 22 0 R >>"},
                      {22, Stream("/Length1 " + std::to_string(program.size()), program)}},
                     std::string("BT /F0 40 Tf 10 100 Td ") + c.text + " ET");
    ASSERT_TRUE(doc);
    // The same document is written at level 1 first and with the default options after, and both
    // texts are kept for the pictures below.
    pstest::Output low;
    low.options.psLevel = 1;
    pstest::Write(doc, &low);
    EXPECT_EQ(low.text.find("/FontType 42"), std::string::npos);
    EXPECT_NE(low.text.find("/FontName /ABCDEF+DejaVuSans def\r\n/FontType 3 def"), std::string::npos);

    pstest::Output out;
    pstest::Write(doc, &out);
    const std::string font = Between(out.text, "%%BeginResource: font ABCDEF+DejaVuSans", "%%EndResource");
    ASSERT_NE(font.find("/FontName /ABCDEF+DejaVuSans def"), std::string::npos);
    ASSERT_NE(font.find("/FontType 42 def"), std::string::npos);
    const std::string sfnts = Between(font, "/sfnts [\n", "] def");
    size_t strings = 0, digits = 0;
    // Digits are counted up to each closing bracket, two for a byte, so 65,535 bytes allow 131,070
    // digits. Line breaks and opening brackets are passed over. An odd count would mean a byte cut
    // in two.
    for (char ch : sfnts) {
      if (ch == '>') {
        ++strings;
        EXPECT_LE(digits, 2u * 65535) << "string " << strings;
        EXPECT_EQ(digits % 2, 0u);
        digits = 0;
      } else if (std::isxdigit(static_cast<unsigned char>(ch))) {
        ++digits;
      }
    }
    // The strings must be enough to hold the whole program. For 750,000 bytes the division gives
    // 11, and at least 12 strings are needed.
    EXPECT_GT(strings, program.size() / 65535);

    const std::string pdf = dir_.Write("tt.pdf", pdf_);
    if (const char *keep = std::getenv("QS_KEEP_PICTURES")) {
      qstest::WriteWholeFile(std::string(keep) + "/tt.ps", out.text);
      qstest::WriteWholeFile(std::string(keep) + "/tt1.ps", low.text);
      qstest::WriteWholeFile(std::string(keep) + "/tt.pdf", pdf_);
    }
    // Type 42 at level 2, outlines in a Type 3 font at level 1 (filled as
    // the font rasterizers fill glyphs).
    qstest::Raster ref;
    ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
    // Both texts are held against one reference picture. The loop goes over pointers so that the
    // address tells which text is being drawn; only the level-1 text passes true as the last
    // argument of RenderPs.
    for (const std::string *ps : {&out.text, &low.text}) {
      SCOPED_TRACE(ps == &out.text ? "level 2" : "level 1");
      qstest::Raster ours;
      std::string log;
      ASSERT_TRUE(pstest::RenderPs(*ps, 1, 72, ref.width, ref.height, &ours, &log, ps == &low.text)) << log;
      EXPECT_EQ(log, "");
      const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 8);
      EXPECT_LE(d.share, 0.02);
      // At 200 by 200 pixels this allows 8 unmatched pixels, far fewer than the 160 of the Type 1
      // test.
      EXPECT_LE(d.unmatched * 10000.0 / (ref.width * ref.height), 2);
      const textjudge::Dark dark = textjudge::CompareDark(ref, ours);
      EXPECT_GE(dark.covered, 0.99);
      EXPECT_LE(dark.ratio, 1.05);
    }
  }
}

}  // namespace

namespace {

// A Type 3 font with glyphs A (a filled box, d1) and B (a triangle in its
// own colour, d0) at codes 65 and 66, shown at both levels: the encoding
// gives the unnamed codes to nND, each glyph is a save-restore procedure
// (at level 1 in parts run by exec), and gs draws the page as pdftoppm does.
TEST_F(PSFonts, DefinesType3FontsFromTheirGlyphProcedures) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftoppm");
  std::string box = "100 0 0 0 90 90 d1\n";
  // A long procedure: more operators than one level-1 part holds.
  for (int i = 0; i < 100; ++i) box += std::to_string(i % 60) + " " + std::to_string(i) + " 30 30 re\n";
  box += "f\n";
  // The second matrix has a string where a number belongs. The font must then go out with the
  // matrix 0.001 0 0 0.001 0 0, and the string must not reach the output.
  const char *const matrices[] = {"[0.1 0 0 0.1 0 0]", "[0.1 0 0 (x) 0 0]"};
  for (const char *matrix : matrices) {
    SCOPED_TRACE(matrix);
    // A glyph is 100 units wide, which the matrix and font size 1 turn into 10 points, so ABAB
    // runs from x = 20 to 60. The text colour is blue while B sets red itself, so a mix-up of the
    // two colour rules would show in the picture.
    PDDoc doc = Make({std::string("<< /Type /Font /Subtype /Type3 /FontMatrix ") + matrix +
                      " /FontBBox [0 0 100 100] /CharProcs << /A 30 0 R /B 31 0 R >> /Encoding << /Differences "
                      "[65 /A /B] >> /FirstChar 65 /LastChar 66 /Widths [100 100] >>"},
                     {{30, Stream("", box)}, {31, Stream("", "100 0 d0 1 0 0 rg 0 0 m 90 0 l 45 90 l h f")}},
                     "BT /F0 1 Tf 0 0 1 rg 20 40 Td (ABAB) Tj ET\n");
    ASSERT_TRUE(doc);
    for (int level : {1, 2}) {
      SCOPED_TRACE(level);
      pstest::Output out;
      out.options.psLevel = level;
      pstest::Write(doc, &out);
      // The file name holds the level but not the matrix, so the files that remain are those of
      // the last matrix.
      if (const char *keep = std::getenv("QS_KEEP_PICTURES"))
        qstest::WriteWholeFile(std::string(keep) + "/t3-" + std::to_string(level) + ".ps", out.text);
      const std::string font = Between(out.text, "T3Defs\r\n", "definefont pop");
      EXPECT_NE(font.find("/FontName /N20 def\r\n"), std::string::npos) << font;
      // The codes below 65 and the 189 above 66 go to nND; with the two names that makes 65 + 2 +
      // 189 = 256 entries, a full encoding.
      EXPECT_NE(font.find("/Encoding [\r\n65 nND\r\n/A/B\r\n189 nND] def\r\n"), std::string::npos) << font;
      EXPECT_EQ(font.find("(x)"), std::string::npos);
      const std::string a = Between(font, "/A { save", "bind def");
      // A search with rfind from position 0 can match only at the start, so this tests how the
      // procedure begins: with an inner brace at level 1, with a plain line end at level 2.
      EXPECT_EQ(a.rfind(level == 1 ? " {\r\n" : "\r\n", 0), 0u) << a;
      // The comparison works both ways: the split into parts must be there at level 1 and must be
      // absent at level 2.
      EXPECT_EQ(a.find("} exec {") != std::string::npos, level == 1);
      EXPECT_NE(a.find("/sfc {} def"), std::string::npos);  // d1: the text's colour
      EXPECT_EQ(Between(font, "/B { save", "bind def").find("/sfc {} def"), std::string::npos);
      // For the damaged matrix the text is all that is checked. The picture is left out, as the
      // replaced matrix gives another glyph size than the one in the file.
      if (std::string(matrix).find("(x)") != std::string::npos) {
        EXPECT_NE(font.find("/FontMatrix [0.001 0 0 0.001 0 0] def\r\n"), std::string::npos);
        continue;
      }
      const std::string pdf = dir_.Write("t3.pdf", pdf_);
      qstest::Raster ref, ours;
      ASSERT_TRUE(pstest::RenderPdf(pdf, 1, 72, &ref));
      std::string log;
      ASSERT_TRUE(pstest::RenderPs(out.text, 1, 72, ref.width, ref.height, &ours, &log)) << log;
      EXPECT_EQ(log, "");
      const qstest::PageDifference d = qstest::ComparePages(ref, ours, 1, 8);
      EXPECT_LE(d.share, 0.01);
      EXPECT_LE(d.unmatched, 20);
    }
  }
}

// Level-1 outlines of damaged programs (bytes of the glyph data changed,
// composites made to hold themselves): written or left out, and what is
// written runs in gs.
TEST_F(PSFonts, WritesOutlinesOfDamagedTrueTypeProgramsSafely) {
  QS_REQUIRE_TOOL("gs");
  const std::string program = qstest::ReadWholeFile(kDejaVuSans);
  QS_REQUIRE(program.size() > 200000, std::string(kDejaVuSans) + " (fonts-dejavu-core)");
  // The glyf table's place in the program.
  size_t glyf = 0, glyfLength = 0;
  // TrueType numbers are big-endian. The casts to unsigned char keep bytes above 0x7f from turning
  // negative before they are joined.
  const auto u16 = [&](size_t at) {
    return static_cast<unsigned char>(program[at]) << 8 | static_cast<unsigned char>(program[at + 1]);
  };
  const auto u32 = [&](size_t at) { return static_cast<size_t>(u16(at)) << 16 | u16(at + 2); };
  // The table count is at byte 4, and records of 16 bytes follow from byte 12: tag, checksum,
  // offset, length. The third record starts at 44, with its offset at 52 and its length at 56.
  for (int i = 0; i < u16(4); ++i)
    if (program.compare(12 + 16 * i, 4, "glyf") == 0) glyf = u32(12 + 16 * i + 8), glyfLength = u32(12 + 16 * i + 12);
  // If no glyf record was found the length is still 0, and the remainder taken below would divide
  // by zero.
  ASSERT_GT(glyfLength, 1000u);
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    // Each seed starts from the intact program, so the damage of one round does not add to the
    // next.
    std::string damaged = program;
    // The numbers come from a fixed formula, so a seed that fails does the same damage on every
    // run.
    unsigned x = seed * 2654435761u;
    for (int i = 0; i < 400; ++i) {
      x = x * 1103515245u + 12345u;
      // The low bits of such a generator repeat after a few steps, so they are shifted out. The
      // remainder keeps the position inside the glyf table, so the table directory stays intact.
      const size_t at = glyf + (x >> 8) % glyfLength;
      // Odd seeds write bytes at random, even ones a composite flag word
      // that points back at glyph numbers of the font.
      if (seed % 2)
        damaged[at] = static_cast<char>(x >> 3);
      else if (at + 4 < damaged.size())
        damaged.replace(at, 4, std::string("\x00\x21\x00\x24", 4));
    }
    PDDoc doc = Make({"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
                      "/FontDescriptor 21 0 R >>"},
                     {{21,
                       "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000] "
                       "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 22 0 R >>"},
                      {22, Stream("/Length1 " + std::to_string(damaged.size()), damaged)}},
                     "BT /F0 20 Tf 10 100 Td (AbcDEFghijk) Tj ET");
    ASSERT_TRUE(doc);
    pstest::Output out;
    out.options.psLevel = 1;
    // Damage may cost outlines but must not raise an error out of the writer, and the font must
    // still be defined for the text that uses it.
    ASSERT_EQ(QSTry([&] { pstest::Write(doc, &out); }), 0);
    EXPECT_NE(out.text.find("/FontName /DejaVuSans def\r\n/FontType 3 def"), std::string::npos);
    qstest::Raster ours;
    std::string log;
    // What counts is that gs gets through the program. The picture is not compared, and the log is
    // shown only on failure, since nobody can say how a damaged glyph should look.
    EXPECT_TRUE(pstest::RenderPs(out.text, 1, 72, 200, 200, &ours, &log, true)) << log;
  }
}

}  // namespace
