// The sequential writer and the text-flow converter: files written from
// scratch, judged by qpdf and pdftotext.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "model_test_util.h"
#include "notes_priv.h"
#include "pd_seqwriter.h"
#include "pd_textflow.h"

namespace {

using modeltest::Raised;

// What the writer under test puts out, kept in memory. Its address travels as client data, so a
// Sink must outlive the writer or flow that was given it.
struct Sink {
  std::string bytes;
  QSInt32 failAfter = -1;  // a short write once this many bytes are out
};

QSInt32 QSCALL Collect(void *clientData, const void *bytes, QSInt32 count) {
  auto *s = static_cast<Sink *>(clientData);
  // A write that would cross the limit keeps nothing and reports one byte less than asked, which
  // the caller has to take as a failure. With the default of -1 the test is skipped.
  if (s->failAfter >= 0 && (QSInt32)s->bytes.size() + count > s->failAfter) return count - 1;
  s->bytes.append(static_cast<const char *>(bytes), (size_t)count);
  return count;
}

struct Source {
  std::string text;
  size_t at = 0;
};

// Hands out the text in pieces of the size asked for and answers 0 once it is used up. The
// position stays in the Source, so a test can see afterwards how much was read.
QSInt32 QSCALL Feed(void *clientData, void *buffer, QSInt32 count) {
  auto *s = static_cast<Source *>(clientData);
  const size_t n = std::min((size_t)count, s->text.size() - s->at);
  memcpy(buffer, s->text.data() + s->at, n);
  s->at += n;
  return (QSInt32)n;
}

size_t Count(const std::string &hay, const std::string &needle) {
  size_t n = 0;
  // Moves on by one character, not by the needle's length, so overlapping matches count too.
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// The offset of "n 0 obj" at a line start.
size_t ObjectAt(const std::string &pdf, int n, const std::string &eol) {
  const std::string head = std::to_string(n) + " 0 obj" + eol;
  // A match must start the file or follow a line end; otherwise the search for "2 0 obj" would
  // stop inside "12 0 obj". Looking at the last character of eol is enough for the two-byte "\r\n"
  // as well.
  for (size_t at = pdf.find(head); at != std::string::npos; at = pdf.find(head, at + 1))
    if (at == 0 || pdf[at - 1] == eol.back()) return at;
  return std::string::npos;
}

// One font of 256 codes: widths of half an em, glyph names a..z at their
// codes, every code of variant 0.
struct OneFont {
  QSUns16 widths[256];
  std::string names[256];
  // Points into names of the same object, so a copied OneFont would still refer to the strings of
  // the one it came from. Codes outside a..z have an empty name, not a null pointer.
  const char *ptrs[256];
  uint8_t variants[256] = {};
  const char *base[1] = {"Helvetica"};
  OneFont() {
    for (int c = 0; c < 256; ++c) {
      // 0x4000 stands for a whole em, so 0x2000 is written to the file as 500 thousandths.
      widths[c] = 0x2000;
      if (c >= 'a' && c <= 'z') names[c] = std::string("/") + (char)c;
      ptrs[c] = names[c].c_str();
    }
  }
};

class SeqWriterTest : public modeltest::ModelTest {
 protected:
  modeltest::TempFolder dir;

  // A file of `pages` pages showing "Hello" with one font.
  std::string Write(const char *eol, int pages) {
    Sink sink;
    OneFont f;
    PDSeqWriter w = PDSeqWriterOpen(eol, &sink, Collect, "Maker (1)", "A. Writer", "D:20260101120000");
    const QSInt32 font = PDSeqWriterAddType1Font(w, f.widths, f.ptrs, f.variants, 1, f.base, 0);
    for (int p = 0; p < pages; ++p) {
      // The calls hand object numbers on: adding a page answers the number for its contents,
      // beginning that stream answers the number for its length, and ending the stream takes the
      // length's number back.
      const QSInt32 contents = PDSeqWriterAddPage(w, 612 * QSFixedOne, 792 * QSFixedOne);
      const QSInt32 length = PDSeqWriterBeginStream(w, contents);
      PDSeqWriterWriteText(w, "BT ");
      PDSeqWriterWriteFontName(w, font);
      PDSeqWriterWriteText(w, " 12 Tf 72 700 Td (Hello) Tj ET");
      PDSeqWriterWriteEOL(w);
      PDSeqWriterEndStream(w, length);
    }
    // The bytes are complete only after the close, so they are returned after it.
    PDSeqWriterClose(w);
    return sink.bytes;
  }
};

TEST_F(SeqWriterTest, OnePageAndOneFontMakeNineObjectsThatToolsRead) {
  for (const char *eol : {"\r", "\r\n", "\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    const std::string pdf = Write(eol, 1);
    ASSERT_EQ(pdf.rfind("%PDF-1.0", 0), 0u);
    const size_t xref = pdf.find(std::string("xref") + eol);
    ASSERT_NE(xref, std::string::npos);
    // Info, pages node, Catalog, font, widths, encoding, page, contents,
    // length; each entry of the table points at its object.
    EXPECT_NE(pdf.find(std::string("xref") + eol + "0 10" + eol), std::string::npos);
    // A table entry is 20 bytes whatever the line end: 18 characters up to the "n" or "f", then
    // two more, which are a space and a one-byte line end or "\r\n" alone.
    const std::string pad = strlen(eol) == 1 ? " " : "";
    // Steps over "xref" and "0 10", four characters each, and their line ends, to reach entry 0.
    // Entry n then lies 20 * n bytes further on.
    const size_t first = xref + 4 + strlen(eol) + 4 + strlen(eol);
    EXPECT_EQ(pdf.substr(first, 20), "0000000000 65535 f" + pad + eol);
    const char *kinds[] = {"/Creator",        "/Type /Pages", "/Type /Catalog", "/Type /Font", "[",
                           "/Type /Encoding", "/Type /Page",  "/Length",        nullptr};
    for (int n = 1; n <= 9; ++n) {
      const std::string entry = pdf.substr(first + 20 * (size_t)n, 20);
      const size_t offset = std::stoul(entry.substr(0, 10));
      EXPECT_EQ(entry.substr(10), " 00000 n" + pad + eol) << n;
      EXPECT_EQ(offset, ObjectAt(pdf, n, eol)) << n;
      // Object 9, the stream length, has no keyword to look for, so only its offset is checked.
      if (kinds[n - 1]) {
        EXPECT_NE(pdf.substr(offset, 40).find(kinds[n - 1]), std::string::npos) << n;
      }
    }
    EXPECT_NE(pdf.find(std::string("/Size 10") + eol), std::string::npos);
    EXPECT_NE(pdf.find(std::string("/Creator (Maker \\(1\\))") + eol), std::string::npos);
    EXPECT_NE(pdf.find(std::string("/Producer (Maker \\(1\\))") + eol), std::string::npos);
    const std::string path = dir.Write("one.pdf", pdf);
    EXPECT_TRUE(qstest::QpdfAccepts(path));
    if (qstest::RequireTool("pdftotext")) {
      // rfind with position 0 can match at the start alone, so this asks whether the output begins
      // with "Hello".
      EXPECT_EQ(qstest::CommandOutput("pdftotext -q " + qstest::ShellQuote(path) + " -").rfind("Hello\n", 0), 0u);
    }
  }
}

TEST_F(SeqWriterTest, ThirtyThirdPageMakesASecondPageTreeNode) {
  const std::string pdf = Write("\n", 33);
  // The first node (2) is full at 32 pages and goes below the new top node.
  const size_t first = ObjectAt(pdf, 2, "\n");
  ASSERT_NE(first, std::string::npos);
  const std::string node = pdf.substr(first, pdf.find("endobj", first) - first);
  EXPECT_NE(node.find("/Count 32\n"), std::string::npos);
  // The pattern wants /Parent as the last entry before the closing brackets. The match holds
  // iterators into node, so node must stay alive and unchanged while m is read.
  const std::smatch m = [&] {
    std::smatch r;
    std::regex_search(node, r, std::regex("/Parent (\\d+) 0 R\n\n>>"));
    return r;
  }();
  ASSERT_FALSE(m.empty()) << node;
  const int top = std::stoi(m[1]);
  const size_t at = ObjectAt(pdf, top, "\n");
  const std::string topNode = pdf.substr(at, pdf.find("endobj", at) - at);
  EXPECT_NE(topNode.find("/Kids [\n2 0 R\n"), std::string::npos) << topNode;
  // /Count gives the pages below a node at any depth, so the top node says 33 although its first
  // kid alone stands for 32 of them.
  EXPECT_NE(topNode.find("/Count 33\n"), std::string::npos);
  // The root of a page tree has no parent, and the Catalog must point at this new node and no
  // longer at object 2.
  EXPECT_EQ(topNode.find("/Parent"), std::string::npos);
  EXPECT_NE(pdf.find("/Pages " + std::to_string(top) + " 0 R"), std::string::npos);
  const std::string path = dir.Write("many.pdf", pdf);
  EXPECT_TRUE(qstest::QpdfAccepts(path));
  if (qstest::RequireTool("pdfinfo")) {
    EXPECT_NE(qstest::CommandOutput("pdfinfo " + qstest::ShellQuote(path)).find("Pages:           33"),
              std::string::npos);
  }
}

TEST_F(SeqWriterTest, WritesEscapedStringsAndWidthsInThousandths) {
  Sink sink;
  PDSeqWriter w = PDSeqWriterOpen("\n", &sink, Collect, "", "", "");
  // Opening has already written the start of the file; the comparison begins after it.
  const size_t before = sink.bytes.size();
  const unsigned char body[] = {'(', 'a', ')', 0xE9, '\\', 0x0A, 0x7F, '~'};
  PDSeqWriterWriteEscaped(w, body, sizeof body);
  // Brackets and the backslash get a backslash, and bytes outside printable ASCII become three
  // octal digits: 0xE9 is 351, 0x0A is 012 and 0x7F is 177. The tilde, 0x7E, still goes out as it
  // is.
  EXPECT_EQ(sink.bytes.substr(before), "\\(a\\)\\351\\\\\\012\\177~");
  OneFont f;
  f.widths['a'] = 0x4000;
  // 4555 * 1000 / 16384 is 278.01, written as 278.
  f.widths['b'] = 4555;
  f.variants['c'] = 1;  // the other variant's code is left out
  const char *bases[2] = {"Helvetica", "Courier"};
  const size_t fontStart = sink.bytes.size();
  // Info, the pages node and the Catalog hold numbers 1 to 3 from the opening on, so the first
  // font gets 4.
  EXPECT_EQ(PDSeqWriterAddType1Font(w, f.widths, f.ptrs, f.variants, 2, bases, 0), 4);
  const std::string font = sink.bytes.substr(fontStart);
  EXPECT_NE(font.find("\n1000\n278\n500\n"), std::string::npos);
  // A code number is written where a run begins. 97 covers a and b; leaving out c breaks the run,
  // so d needs its own 100.
  EXPECT_NE(font.find("/Differences [\n97 /a\n/b\n100 /d\n"), std::string::npos);
  PDSeqWriterClose(w);
}

TEST_F(SeqWriterTest, BadArgumentsAndShortWritesFailWithCodeOne) {
  OneFont f;
  const struct {
    const char *name;
    std::function<void()> call;
  } cases[] = {
      {"no line end", [] { PDSeqWriterOpen(nullptr, nullptr, Collect, "", "", ""); }},
      {"empty line end", [] { PDSeqWriterOpen("", nullptr, Collect, "", "", ""); }},
      {"long line end", [] { PDSeqWriterOpen("\r\n\n", nullptr, Collect, "", "", ""); }},
      {"no write procedure", [] { PDSeqWriterOpen("\n", nullptr, nullptr, "", "", ""); }},
      {"no writer", [] { PDSeqWriterAddPage(nullptr, 0, 0); }},
  };
  for (const auto &c : cases) EXPECT_EQ(Raised(c.call), QSErrFailed) << c.name;

  Sink sink;
  PDSeqWriter w = PDSeqWriterOpen("\n", &sink, Collect, "", "", "");
  // The writer has not yet given out number 4 as a contents object.
  EXPECT_EQ(Raised([&] { PDSeqWriterBeginStream(w, 4); }), QSErrFailed);
  EXPECT_EQ(Raised([&] { PDSeqWriterWriteRef(w, 0); }), QSErrFailed);
  // One base font is passed, so variant 1 is out of range.
  EXPECT_EQ(Raised([&] { PDSeqWriterAddType1Font(w, f.widths, f.ptrs, f.variants, 1, f.base, 1); }), QSErrFailed);
  // Leaves room for ten more bytes, so the page fails partway through its output. The limit stays
  // set, which makes the close below fail too.
  sink.failAfter = (QSInt32)sink.bytes.size() + 10;
  EXPECT_EQ(Raised([&] { PDSeqWriterAddPage(w, QSFixedOne, QSFixedOne); }), QSErrFailed);
  EXPECT_EQ(Raised([&] { PDSeqWriterClose(w); }), QSErrFailed);  // freed all the same
}

// ---- Text flow ----

class TextFlowTest : public modeltest::ModelTest {
 protected:
  modeltest::TempFolder dir;

  // The input run through the summary's layout on a 612 x 792 page.
  std::string Flow(const std::string &input, QSErrorCode *error = nullptr) {
    Source in{input};
    Sink out;
    // Declared outside the lambda so that the clean-up below can reach the flow after
    // PDTextFlowRun has raised an error.
    PDTextFlow flow = nullptr;
    const QSErrorCode err = Raised([&] {
      flow = PDNoteSummaryFlowNew(&in, Feed, &out, Collect, 612 * QSFixedOne, 792 * QSFixedOne, "test", "me",
                                  "D:20260101", nullptr, nullptr);
      PDTextFlowRun(flow);
    });
    if (error) *error = err;
    // A failed run is abandoned and answers an empty string; a good one is destroyed, and the
    // output is read after that. Callers that pass no error pointer can tell a failure by the
    // empty string alone.
    if (err) {
      PDTextFlowAbandon(flow);
      return std::string();
    }
    PDTextFlowDestroy(flow);
    return out.bytes;
  }

  std::string Text(const std::string &pdf, const std::string &name) {
    const std::string path = dir.Write(name, pdf);
    EXPECT_TRUE(qstest::QpdfAccepts(path));
    // Callers take an empty answer to mean that there is no text to judge and skip their checks on
    // it.
    if (!qstest::RequireTool("pdftotext")) return std::string();
    return qstest::CommandOutput("pdftotext -q -nopgbrk " + qstest::ShellQuote(path) + " -");
  }
};

// Builds a control record of 14 bytes: a zero byte that sets it apart from text, three 32-bit
// fields with the low byte first (kind 0, the style, the double-byte switch) and the "\r" that
// ends a paragraph.
std::string StyleRecord(QSInt32 style, QSInt32 doubleByte = 0) {
  std::string r(1, '\0');
  for (QSInt32 f : {0, style, doubleByte})
    for (int b = 0; b < 4; ++b) r.push_back((char)((QSUns32)f >> (8 * b)));
  return r + "\r";
}

TEST_F(TextFlowTest, PageHoldsFiftyFourLinesFromBaseline708To72) {
  std::string input;
  for (int i = 1; i <= 55; ++i) input += "line " + std::to_string(i) + "\r";
  const std::string pdf = Flow(input.substr(0, input.size() - 1));  // no empty last paragraph
  // The "\r" keeps "/Type /Pages" from being counted.
  EXPECT_EQ(Count(pdf, "/Type /Page\r"), 2u);
  // Each page starts at y = 720 and shows one leading lower with '.
  EXPECT_EQ(Count(pdf, "BT\r90 720 Td\r12 TL\r"), 2u);
  const size_t second = pdf.find("(line 55)'");
  ASSERT_NE(second, std::string::npos);
  const std::string firstPage = pdf.substr(0, pdf.rfind("BT\r90 720 Td", second));
  // 54 lines one leading apart: the last baseline is 720 - 54 x 12 = 72.
  EXPECT_EQ(Count(firstPage, ")'"), 54u);
  const std::string text = Text(pdf, "lines.pdf");
  if (!text.empty()) {
    EXPECT_EQ(Count(text, "line "), 55u);
  }
}

TEST_F(TextFlowTest, LinesBreakAtTheWidthAndAtSpaces) {
  // Full lines differ in length because the break goes by glyph widths: 81 of the digit fit where
  // only 55 of the wider m do. At a break between words both spaces are dropped, from the end of
  // one line and the start of the next. An empty paragraph shows no string, just T* to move down a
  // line.
  const struct {
    const char *name;
    std::string input;
    std::vector<std::string> shown;  // in order
  } cases[] = {
      {"90 digits split 81 + 9",
       std::string(90, '7'),
       {"(" + std::string(81, '7') + ")'", "(" + std::string(9, '7') + ")'"}},
      {"parentheses escaped", "a(b)", {"(a\\(b\\))'"}},
      {"tab as two spaces", "a\tb", {"(a  b)'"}},
      {"empty paragraph", "x\r\rz", {"(x)'", "T*", "(z)'"}},
      {"break at the last space",
       std::string(70, 'n') + "  " + std::string(20, 'n'),
       {"(" + std::string(70, 'n') + ")'", "(" + std::string(20, 'n') + ")'"}},
      {"word wider than the line cut",
       std::string(100, 'm'),
       {"(" + std::string(55, 'm') + ")'", "(" + std::string(45, 'm') + ")'"}},
      {"octal for high bytes", "caf\xe9", {"(caf\\351)'"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = Flow(c.input);
    size_t at = 0;
    for (const std::string &s : c.shown) {
      // Searching on from the last hit makes the order count, and the step past it keeps two equal
      // strings from matching at the same place.
      at = pdf.find(s + "\r", at);
      ASSERT_NE(at, std::string::npos) << s;
      ++at;
    }
  }
}

TEST_F(TextFlowTest, PdftotextGivesBackTheInputText) {
  const std::string paragraphs[] = {
      "The quick brown fox jumps over the lazy dog, and then it jumps back again over the very same dog.",
      "Short one.",
      "",
      "Parentheses (like these) and a backslash \\ survive; so do tabs\tand long runs of words that need "
      "wrapping across more than one line of the page, which is the point of this paragraph.",
  };
  std::string input;
  for (const std::string &p : paragraphs) input += p + "\r\n";
  Source in{input};
  Sink out;
  PDTextFlow flow = PDNoteSummaryFlowNew(&in, Feed, &out, Collect, 612 * QSFixedOne, 792 * QSFixedOne, "t", "a", "d",
                                         nullptr, nullptr);
  PDTextFlowRun(flow);
  PDTextFlowDestroy(flow);
  const std::string text = Text(out.bytes, "words.pdf");
  if (text.empty()) return;
  // Wrapping moves the line ends, so the texts are compared as words, split at blanks, tabs, line
  // ends and form feeds.
  auto words = [](const std::string &s) {
    std::vector<std::string> w;
    std::string cur;
    for (char c : s) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        if (!cur.empty()) w.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
  };
  EXPECT_EQ(words(text), words(input));
}

TEST_F(TextFlowTest, ControlRecordsSwitchStylesDrawRulesAndRefuseBadOnes) {
  std::string rule(1, '\0');
  // A rule record has kind 2 and the values 1.0 and -1.0. The page shows them as a line of width 1
  // at y = 707, one below the heading's baseline of 720 - 12 = 708. Drawing has to leave the text
  // object, so ET comes first and a new BT sets position, leading and font again.
  for (QSInt32 f : {2, QSFixedOne, -QSFixedOne})
    for (int b = 0; b < 4; ++b) rule.push_back((char)((QSUns32)f >> (8 * b)));
  const std::string pdf = Flow(StyleRecord(1) + "Heading\r" + StyleRecord(0) + rule + "\rbody");
  // Fonts 4, 7 and 10 are the three styles.
  EXPECT_NE(pdf.find("12 TL\r/F7 10 Tf\r(Heading)'\r12 TL\r/F4 10 Tf\rET\r1 w\r90 707 m\r540 707 l\rS\r"
                     "BT\r90 708 Td\r12 TL\r/F4 10 Tf\r(body)'"),
            std::string::npos);
  EXPECT_NE(pdf.find("/BaseFont /Helvetica-Oblique"), std::string::npos);
  EXPECT_TRUE(qstest::QpdfAccepts(dir.Write("styles.pdf", pdf)));

  // The lengths are spelled out because the records contain zero bytes. Styles run from 0 to 2, so
  // 3 is the first one refused. The negative space is 0xFFFF0000, which is -1.0 in 16.16 fixed
  // point.
  const struct {
    const char *name;
    std::string input;
  } bad[] = {
      {"style index 3 of 3", StyleRecord(3)},
      {"unknown kind", std::string("\x00\x07\x00\x00\x00\x00\x00\x00\x00", 9) + "\r"},
      {"short style record", std::string("\x00\x00\x00\x00\x00\x01", 6) + "\r"},
      {"negative space", std::string("\x00\x01\x00\x00\x00\x00\x00\xff\xff", 9) + "\r"},
  };
  for (const auto &b : bad) {
    QSErrorCode err = 0;
    Flow(b.input, &err);
    EXPECT_EQ(err, QSErrFailed) << b.name;
  }
}

TEST_F(TextFlowTest, DoubleByteHostsShowLeadBytePairsWithTheStylesTemplateFont) {
  unsigned char lead[256] = {0};
  // The two lead-byte ranges of code page 932. A byte in them forms one character with the byte
  // after it.
  for (int b = 0x81; b <= 0x9F; ++b) lead[b] = 1;
  for (int b = 0xE0; b <= 0xFC; ++b) lead[b] = 1;
  PDSetHostCodePage(932, lead);
  const std::string pdf = Flow(StyleRecord(1, 1) + "\x82\xa0\x82\xa2\r" + StyleRecord(0, 0) + "latin");
  // Put back before the first ASSERT, which would leave the test at once and skip it.
  PDSetHostCodePage(0, nullptr);
  ASSERT_FALSE(pdf.empty());
  // Three Type 1 fonts and one template of three objects a style: the bold
  // style's template font follows its Type 1 font and the normal template.
  EXPECT_EQ(Count(pdf, "/Subtype /Type0"), 3u);
  EXPECT_EQ(Count(pdf, "/Encoding /90ms-RKSJ-H"), 3u);
  EXPECT_NE(pdf.find("/BaseFont /QSSans-Japan1,Bold"), std::string::npos);
  EXPECT_EQ(pdf.find("%1"), std::string::npos);  // every marker replaced
  // Finds the object that holds the bold font by going back to the nearest " 0 obj" and then over
  // the digits before it. Fonts are named after their object number, so that number must appear as
  // /F in front of the Japanese text.
  const size_t bold = pdf.find("/BaseFont /QSSans-Japan1,Bold");
  const size_t header = pdf.rfind(" 0 obj", bold);
  size_t digits = header;
  while (digits > 0 && isdigit((unsigned char)pdf[digits - 1])) --digits;
  const std::string number = pdf.substr(digits, header - digits);
  // The bytes 0x82 0xA0 and 0x82 0xA2 stay together in one string, written in octal.
  EXPECT_NE(pdf.find("/F" + number + " 10 Tf\r(\\202\\240\\202\\242)'"), std::string::npos) << number;
  EXPECT_NE(pdf.find("(latin)'"), std::string::npos);
  EXPECT_TRUE(qstest::QpdfAccepts(dir.Write("double.pdf", pdf)));
}

TEST_F(TextFlowTest, CancelStopsTheRunBeforeABlock) {
  Source in{std::string(2000, 'x')};
  Sink out;
  int calls = 0;
  // Has no captures, so it converts to a plain procedure pointer; the counter comes in through the
  // data pointer instead. The third question is answered with yes.
  PDCancelProc cancel = [](void *data) -> QSBool { return ++*static_cast<int *>(data) == 3; };
  PDTextFlow flow =
      PDNoteSummaryFlowNew(&in, Feed, &out, Collect, 612 * QSFixedOne, 792 * QSFixedOne, "t", "a", "d", cancel, &calls);
  EXPECT_EQ(Raised([&] { PDTextFlowRun(flow); }), PDErrCancelled);
  // Two blocks of 512 bytes were read before the third question stopped the run, leaving 976 of
  // the 2000 bytes untouched.
  EXPECT_EQ(in.at, 1024u);
  PDTextFlowAbandon(flow);
}

}  // namespace
