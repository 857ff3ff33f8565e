// The pass-through job over a recording printer: the order of StartDoc,
// the driver header, the copies and the pages for each framing set, a
// cancelled StartDoc, and the PostScript sent, run by gs beside pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "doc_layers.h"
#include "page_render_util.h"
#include "pd_fontsys.h"
#include "print_recorder.h"
#include "qfm_pages.h"
#include "pd_page.h"
#include "print_job.h"
#include "ps_util.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

// Runs whole jobs through PrintPostScriptJob against a fake driver and examines what arrives
// there. Device wires a Printer to the driver callbacks: document and page calls are noted by
// name, and escape strips the length fields and sorts the text by channel. The fixtures start the
// services, open generated PDFs and fill in the parameters, which hold plain pointers to the
// document, device and job, so these must outlive the call. The drawing tests wrap the sent text
// as a PostScript program, run it in gs and compare the pixels with a drawing of the file itself.
struct Printer {
  std::vector<std::string> calls;
  std::string passed, special, header;
  std::map<int, int> supported;
  int startDocResult = 1;
  QSUns32 lastError = 0;
  std::string headerName;  // the DOWNLOADHEADER answer
};

// Builds the callbacks around pr, which must outlive the device. Page and document calls succeed
// by returning 1, except StartDoc, whose answer a test can choose.
PrintDevice Device(Printer *pr) {
  PrintDevice d{};
  d.data = pr;
  d.startDoc = [](const char *name, const char *, void *p) -> QSInt32 {
    auto r = static_cast<Printer *>(p);
    r->calls.push_back(std::string("StartDoc ") + name);
    // A test sets 0 here together with lastError to play a user who cancels in the driver's
    // dialog.
    return r->startDocResult;
  };
  d.startPage = [](void *p) -> QSInt32 {
    static_cast<Printer *>(p)->calls.push_back("StartPage");
    return 1;
  };
  d.endPage = [](void *p) -> QSInt32 {
    static_cast<Printer *>(p)->calls.push_back("EndPage");
    return 1;
  };
  d.endDoc = [](void *p) -> QSInt32 {
    static_cast<Printer *>(p)->calls.push_back("EndDoc");
    return 1;
  };
  d.abortDoc = [](void *p) -> QSInt32 {
    static_cast<Printer *>(p)->calls.push_back("AbortDoc");
    return 1;
  };
  d.querySupport = [](QSInt32 esc, QSBool, void *p) -> QSInt32 {
    auto r = static_cast<Printer *>(p);
    // Escapes not listed count as unsupported, so each test names just those its driver should
    // have.
    return r->supported.count(esc) ? r->supported[esc] : 0;
  };
  // Handles the question for the header name and the three sending escapes. Any other number
  // returns 0 and leaves no trace in the record.
  d.escape = [](QSInt32 esc, QSInt32 n, const void *in, QSInt32 outSize, void *out, QSBool, void *p) -> QSInt32 {
    auto r = static_cast<Printer *>(p);
    auto b = static_cast<const char *>(in);
    if (esc == PrintEscDownloadHeader) {
      // Clearing the buffer first ends a shorter name with a zero byte, and the copy below is
      // limited to the buffer's size.
      std::memset(out, 0, (size_t)outSize);
      std::memcpy(out, r->headerName.data(), std::min<size_t>(r->headerName.size(), (size_t)outSize));
      return 1;
    }
    // Reads a 16-bit length stored low byte first.
    const auto len = [&](int at) { return (unsigned char)b[at] | ((unsigned char)b[at + 1] << 8); };
    std::string *sink = nullptr;
    const char *name = "";
    int head = 2;
    if (esc == PrintEscPassThrough) sink = &r->passed, name = "Pass";
    // The special escape has four bytes before its length, so its text starts at 6 and the length
    // sits at 4, which head - 2 gives for both layouts.
    if (esc == PrintEscSpecialPassThrough) sink = &r->special, name = "Special", head = 6;
    if (esc == PrintEscHeader) sink = &r->header, name = "Header";
    if (!sink) return 0;
    // The stated length has to cover exactly the bytes after the prefix, so a piece with a wrong
    // count fails in whichever test sends it.
    EXPECT_EQ(len(head - 2) + head, n);
    sink->append(b + head, n - head);
    // Runs of one kind are recorded once.
    if (r->calls.empty() || r->calls.back() != name) r->calls.push_back(name);
    // The byte count is returned as the sign of success.
    return n;
  };
  d.lastError = [](void *p) { return static_cast<Printer *>(p)->lastError; };
  return d;
}

std::string Join(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

// Two pages of 200 x 100 points, a blue rectangle on the first and a red one on the second. They
// use no fonts, so these job tests do not depend on font handling, and a swapped page order would
// show in the colours.
std::string TwoPages() {
  const std::string a = "0 0 1 rg 20 20 100 60 re f", b = "1 0 0 rg 50 50 40 40 re f";
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
  // The stated length is that of the drawing commands alone; the line breaks around them belong to
  // the stream syntax.
  pdf.Add(4, "<< /Length " + std::to_string(a.size()) + " >>\nstream\n" + a + "\nendstream");
  pdf.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 6 0 R >>");
  pdf.Add(6, "<< /Length " + std::to_string(b.size()) + " >>\nstream\n" + b + "\nendstream");
  return pdf.Build();
}

class PrintPassThroughJob : public ::testing::Test {
 protected:
  qstest::TempFolder dir{"printpass"};
  PDDoc doc = nullptr;
  // The services have to run before a document can be opened, and a failed open ends the test here
  // instead of passing null to the job.
  void SetUp() override {
    doclayers::Start();
    doc = pstest::OpenBytes(dir, "two.pdf", TwoPages());
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    // The document is released while the services still run. It may be null when SetUp failed.
    if (doc) PDDocRelease(doc);
    doclayers::Stop();
  }
  // A member rather than a local of Params, because the parameters returned there keep a pointer
  // to it.
  PrintJob job{};
  // Fills in a job for both pages; a test then changes single fields. The result points into the
  // fixture, so it must not be used after the test.
  PrintPassThroughParams Params(const PrintDevice *dev, QSInt32 set, QSBool header, QSInt32 copies) {
    PrintPassThroughParams p{};
    p.document = doc;
    p.device = dev;
    p.docName = "two.pdf";
    p.from = 2;
    p.to = 1;  // reversed: printed ascending
    p.copies = copies;
    p.framingSet = set;
    p.headerFlag = header;
    p.paperWidth = 200;
    p.paperHeight = 100;
    job.psLevel = 2;
    job.scale = QSFixedOne;
    p.printJob = &job;
    return p;
  }
};

// In sets A and B without a header the text of both pages runs together as one Pass, and the only
// driver page comes at the end. The other two send their prolog by its own escape before StartDoc,
// then give each page a StartPage and EndPage.
TEST_F(PrintPassThroughJob, FramesTheJobForEachSet) {
  struct Case {
    const char *name;
    QSInt32 set;
    QSBool header;
    QSInt32 copies;
    const char *calls;
  } cases[] = {
      {"set A", PrintFramingA, 0, 2, "StartDoc two.pdf,Pass,StartPage,EndPage,EndDoc"},
      {"set B without header", PrintFramingB, 0, 1, "StartDoc two.pdf,Pass,StartPage,EndPage,EndDoc"},
      {"set B with header", PrintFramingB, 1, 1,
       "Header,StartDoc two.pdf,Pass,StartPage,Pass,EndPage,Pass,StartPage,Pass,EndPage,EndDoc"},
      {"set C", PrintFramingC, 0, 1,
       "Special,StartDoc two.pdf,Pass,StartPage,Pass,EndPage,Pass,StartPage,Pass,EndPage,EndDoc"},
  };
  // (The writer's per-page opening text goes out before the page's framing.)
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Printer pr;
    PrintDevice dev = Device(&pr);
    PrintPassThroughParams p = Params(&dev, c.set, c.header, c.copies);
    // Both start at values the job has to replace or keep: startDoc must become 1, and error must
    // stay 0.
    QSInt32 startDoc = 0, error = 0;
    QSBool cancelled = 0;
    EXPECT_TRUE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(startDoc, 1);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(Join(pr.calls), c.calls);
    std::string fault;
    // Counts the pages from the calls and the text together, since in set A the first page ends in
    // the text and the second in a driver call.
    const int pages = printtest::PagesPrinted(pr.calls, pr.passed, &fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(pages, 2);
    // The start of the copies text is enough to recognise it. It may appear only in the case that
    // asks for two copies.
    const bool copies = pr.passed.find("[{2 \n/languagelevel") != std::string::npos;
    EXPECT_EQ(copies, c.copies == 2);
    if (c.set == PrintFramingA) {
      // No page comment before the first page, none of the showpage after the last.
      EXPECT_EQ(pr.passed.find("%%Page: 1 1"), std::string::npos);
      EXPECT_NE(pr.passed.find("%%Page: 2 2\r\n"), std::string::npos);
      // Two pages need one showpage between them. The first search finds it, the second starts
      // just behind it and must find nothing, and it has to stand before the comment of page 2.
      const size_t show = pr.passed.find("gsave showpage grestore");
      ASSERT_NE(show, std::string::npos);
      EXPECT_EQ(pr.passed.find("gsave showpage grestore", show + 1), std::string::npos);
      EXPECT_LT(show, pr.passed.find("%%Page: 2 2"));
    }
    if (c.header) {
      // With a header or in set C the prolog travels on its own channel, so its dictionary is
      // looked for there and not in the pass-through text.
      EXPECT_NE(pr.header.find("PDFVars"), std::string::npos);
    }
    if (c.set == PrintFramingC) {
      EXPECT_NE(pr.special.find("PDFVars"), std::string::npos);
    }
  }
}

TEST_F(PrintPassThroughJob, CancelledStartDocSendsNothingMore) {
  for (QSInt32 set : {PrintFramingA, PrintFramingC}) {
    SCOPED_TRACE(set);
    Printer pr;
    pr.startDocResult = 0;
    // A StartDoc result of 0 alone is a failure; this error code is what makes it a cancel.
    pr.lastError = PrintErrorCancelled;
    PrintDevice dev = Device(&pr);
    PrintPassThroughParams p = Params(&dev, set, 0, 1);
    // -5 is a value the job would not produce, so the check for 0 below proves that the result was
    // stored.
    QSInt32 startDoc = -5, error = 0;
    QSBool cancelled = 0;
    EXPECT_FALSE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
    EXPECT_EQ(error, 0x20010002);
    EXPECT_EQ(startDoc, 0);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(pr.passed, "");
    // Only the last call is compared, since set C has already sent its prolog by the special
    // escape before StartDoc.
    EXPECT_EQ(pr.calls.back(), "StartDoc two.pdf");
  }
  // Cancelling while set B buffers its header: nothing reaches the driver.
  Printer pr;
  PrintDevice dev = Device(&pr);
  PrintPassThroughParams p = Params(&dev, PrintFramingB, 1, 1);
  // Answers yes from the first question on, so the job stops while the header is still being
  // collected.
  p.aborted = [](void *) -> QSBool { return 1; };
  QSInt32 startDoc = 0, error = 0;
  QSBool cancelled = 0;
  PrintPostScriptJob(&p, &startDoc, &error, &cancelled);
  EXPECT_TRUE(cancelled);
  // Not even StartDoc is called, because in this set the finished header has to go out before the
  // document starts.
  EXPECT_EQ(Join(pr.calls), "");
}

// The driver's header dictionary is opened only when the driver names one.
TEST_F(PrintPassThroughJob, OpensTheDriversHeaderDictionaryByItsName) {
  for (const char *name : {"DrvDict", ""}) {
    SCOPED_TRACE(name);
    Printer pr;
    // Both passes support the escape and differ only in the name it returns, so the test separates
    // a driver without a name from one without the escape.
    pr.supported[PrintEscDownloadHeader] = 1;
    pr.headerName = name;
    PrintDevice dev = Device(&pr);
    PrintPassThroughParams p = Params(&dev, PrintFramingA, 0, 1);
    // Without this flag the job is not asked to query the driver for its dictionary.
    p.askHeaderName = 1;
    QSInt32 startDoc = 0, error = 0;
    QSBool cancelled = 0;
    ASSERT_TRUE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
    // With a name, its begin has to follow the prolog comment directly. Without one the next line
    // has to be another comment, so the expected text runs up to its percent sign.
    const std::string expected = *name ? "%%BeginProlog\r\nDrvDict begin\r\n" : "%%BeginProlog\r\n%";
    // Compares just the opening of the sent text and shows its first 60 characters on a mismatch.
    EXPECT_EQ(pr.passed.compare(0, expected.size(), expected), 0) << pr.passed.substr(0, 60);
    // No "begin" without a dictionary before it.
    EXPECT_EQ(pr.passed.find("\n begin"), std::string::npos);
  }
}

TEST_F(PrintPassThroughJob, SentPostScriptRunsInGsLikeTheDocument) {
  // Both programs are needed, one for each side of the comparison, so the test ends early when
  // either is absent.
  if (!qstest::RequireTool("gs") || !qstest::RequireTool("pdftoppm")) return;
  // Also through a driver that answers DOWNLOADHEADER without a name.
  for (bool header : {false, true}) {
    SCOPED_TRACE(header);
    Printer pr;
    if (header) pr.supported[PrintEscDownloadHeader] = 1;
    PrintDevice dev = Device(&pr);
    PrintPassThroughParams p = Params(&dev, PrintFramingA, 0, 1);
    p.askHeaderName = 1;
    QSInt32 startDoc = 0, error = 0;
    QSBool cancelled = 0;
    ASSERT_TRUE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
    // The driver's EndPage ends the last page.
    const std::string ps = "%!PS\n" + pr.passed + "\nshowpage\n";
    for (int page = 1; page <= 2; ++page) {
      SCOPED_TRACE(page);
      qstest::Raster ours, ref;
      std::string log;
      // At 72 dpi one point is one pixel, so the page of 200 x 100 points gives a picture of 200 x
      // 100.
      ASSERT_TRUE(pstest::RenderPs(ps, page, 72, 200, 100, &ours, &log)) << log;
      ASSERT_TRUE(pstest::RenderPdf(dir.Path("two.pdf"), page, 72, &ref));
      const auto d = qstest::ComparePages(ref, ours, 1);
      // The two programs smooth edges differently, so a small share of pixels and small
      // differences are allowed.
      EXPECT_LT(d.share, 0.02);
      EXPECT_LE(d.nearLargest, 8);
    }
  }
}

// Fonts through pass-through: the font servers' programs of fonts the file
// does not embed, and the page text of faces a set C driver downloads.
class PrintPassThroughFonts : public ::testing::Test {
 protected:
  qstest::TempFolder dir{"printpassfonts"};
  // Optional so that the session begins in SetUp and ends in TearDown, before the temporary
  // folder, which is declared above it, is removed.
  std::optional<doclayers::Session> session;
  PrintJob job{};
  void SetUp() override { session.emplace(true); }
  void TearDown() override { session.reset(); }
  // One page by default; tests with two pages change from or to afterwards. The caller keeps the
  // document and releases it after the job.
  PrintPassThroughParams Params(PDDoc doc, const PrintDevice *dev, QSInt32 set, int width, int height) {
    PrintPassThroughParams p{};
    p.document = doc;
    p.device = dev;
    p.docName = "fonts.pdf";
    p.from = p.to = 1;
    p.copies = 1;
    p.framingSet = set;
    p.paperWidth = width;
    p.paperHeight = height;
    // Filled in anew on each call because the fixture holds one job for all the parameter sets of
    // a test.
    job.psLevel = 2;
    job.scale = QSFixedOne;
    p.printJob = &job;
    return p;
  }
};

// The rows from top to bottom (exclusive) cut out of a picture.
qstest::Raster Rows(const qstest::Raster &r, int top, int bottom) {
  qstest::Raster out;
  out.width = r.width;
  out.height = bottom - top;
  // The cast makes the product a size_t before the width is multiplied in, so large pictures do
  // not overflow an int.
  out.rgb.assign(r.rgb.begin() + 3 * (size_t)top * r.width, r.rgb.begin() + 3 * (size_t)bottom * r.width);
  return out;
}

// The box of the dark pixels (left, top, right, bottom) and their number.
std::vector<int> Ink(const qstest::Raster &r) {
  // Starts inside out, so the first dark pixel sets every side. A blank picture keeps this start
  // and a count of 0, which fails a comparison with real text.
  std::vector<int> box{r.width, r.height, -1, -1, 0};
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      if (r.at(x, y)[0] < 128) {
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y), box[4] + 1};
      }
  return box;
}

// A page whose fonts are not embedded: the missing font goes out as the
// Type 1 server's substitute on its multiple-master master, once, and gs
// draws what the driver was sent as pdftoppm draws the file: the standard
// font's line alike, the missing font's line over the same extent (its
// widths are the file's), in another design and weight.
TEST_F(PrintPassThroughFonts, FontsNotEmbeddedGoOutAsTheServersSendThem) {
  if (!qstest::RequireTool("gs") || !qstest::RequireTool("pdftoppm")) return;
  // The missing font writes at y = 75 and the standard one at y = 25 of 120 points. Counted from
  // the top these baselines are rows 45 and 95, so cutting the picture at row 60 separates the two
  // lines.
  const std::string content = "BT /F1 22 Tf 10 75 Td (Hamburg Quilt) Tj ET BT /F2 22 Tf 10 25 Td (Waxy Jumps) Tj ET";
  std::string widths;
  // One width for each code from 32 to 126, matching FirstChar and LastChar below. The substitute
  // has to follow these widths, which is why the extent of its line can be compared.
  for (int c = 32; c <= 126; ++c) widths += std::to_string(c == 'W' || c == 'm' ? 880 : c == ' ' ? 260 : 540) + " ";
  const std::string pdf = pstest::FontsPage(
      "/F1 5 0 R /F2 6 0 R", content,
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Optima /FirstChar 32 /LastChar 126 /Widths [" + widths +
           "] /FontDescriptor 7 0 R /Encoding /WinAnsiEncoding >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
       "<< /Type /FontDescriptor /FontName /Optima /Flags 32 /FontBBox [-100 -220 1000 900] /ItalicAngle 0 "
       "/Ascent 720 /Descent -210 /CapHeight 700 /XHeight 480 /StemV 90 >>"});
  const std::string path = dir.Write("fonts.pdf", pdf);
  PDDoc doc = nullptr;
  // OpenFile returns an error number, so 0 is success.
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  Printer pr;
  PrintDevice dev = Device(&pr);
  printtest::PrinterFonts printer;  // no device fonts of its own
  // The parameters point to this copy, so it has to live until the job is done.
  const PSPrinterFontProcs procs = printer.Procs();
  PrintPassThroughParams p = Params(doc, &dev, PrintFramingA, 300, 120);
  p.printerFonts = &procs;
  std::vector<QSInt32> messages;
  p.data = &messages;
  // Gathers the numbers of the messages the job would show. A substituted font must not cause one,
  // so the list stays empty.
  p.message = [](QSInt32 number, void *data) { static_cast<std::vector<QSInt32> *>(data)->push_back(number); };
  QSInt32 startDoc = 0, error = 0;
  QSBool cancelled = 0;
  ASSERT_TRUE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
  // The checks below need just the sent text, and releasing here frees the document even if one of
  // them ends the test.
  PDDocRelease(doc);
  EXPECT_TRUE(messages.empty());
  const std::string &sent = pr.passed;
  // The substitute is no complete font program: it names the master it builds on, so that master
  // has to be in the sent text too.
  const std::string begin = "%%BeginFont: Optima\nuserdict begin\n/$$$SUBSTITUTEBASE /OrvaneSansMM";
  ASSERT_NE(sent.find(begin), std::string::npos) << sent.substr(0, 2000);
  EXPECT_EQ(pstest::Count(sent, begin), 1u);
  // The percent and exclamation mark right after the comment show that a font program follows, and
  // the count shows that it went out just once.
  EXPECT_EQ(pstest::Count(sent, "%%BeginFont: OrvaneSansMM\n%!"), 1u);
  // The standard font is the printer's: not sent.
  EXPECT_EQ(sent.find("%%BeginFont: Times-Roman"), std::string::npos);
  // The font lists end with the job.
  EXPECT_EQ(PDFontSysIsNameSent("Optima"), 0);
  const std::string ps = "%!PS\n" + sent + "\nshowpage\n";
  // When the variable names a folder, the input of both programs is kept there for looking into a
  // failed comparison.
  if (const char *keep = std::getenv("QS_KEEP_PICTURES")) {
    qstest::WriteWholeFile(std::string(keep) + "/pass.ps", ps);
    qstest::WriteWholeFile(std::string(keep) + "/pass.pdf", pdf);
  }
  qstest::Raster ours, ref;
  std::string log;
  ASSERT_TRUE(pstest::RenderPs(ps, 1, 72, 300, 120, &ours, &log)) << log;
  // gs can draw a page and still complain about a font, so its output has to be empty as well.
  EXPECT_EQ(log, "");
  ASSERT_TRUE(pstest::RenderPdf(path, 1, 72, &ref));
  // The row cuts below go up to 120 and would read outside a shorter picture.
  ASSERT_EQ(ref.height, 120);
  // Rows 60 to 120 hold the standard font, which both programs draw from their own copy, so the
  // pixels themselves can be compared.
  const auto d = qstest::ComparePages(Rows(ref, 60, 120), Rows(ours, 60, 120), 1, 8);
  std::printf("pass-through standard font: %.3f%% differ, %d unmatched\n", 100 * d.share, d.unmatched);
  EXPECT_LE(d.share, 0.02);
  EXPECT_LE(d.unmatched, 20);
  // The upper line differs in design, so only its box and its amount of ink are compared; a is
  // pdftoppm's drawing and b the one of gs.
  const std::vector<int> a = Ink(Rows(ref, 0, 60)), b = Ink(Rows(ours, 0, 60));
  std::printf("substitute ink: pdftoppm %d %d %d %d (%d), gs %d %d %d %d (%d)\n", a[0], a[1], a[2], a[3], a[4], b[0],
              b[1], b[2], b[3], b[4]);
  // The first four entries are the sides of the box; the fifth, the ink, is checked by itself
  // below.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 3) << i;
  // The designs differ in weight, not by half the ink.
  EXPECT_GT(b[4], a[4] / 2);
  EXPECT_LT(b[4], a[4] * 2);
}

// A set C driver that takes page fonts is told each page's text in the
// composite and TrueType faces it downloads; fonts
// it does not hold are not announced.
TEST_F(PrintPassThroughFonts, SetCAnnouncesThePageTextOfDriverFaces) {
  using namespace std::string_literals;
  // The first font takes two-byte codes, so <00410042> is the characters 41 and 42 in one string.
  // The array at the end holds two strings and therefore has to give two announcements, while the
  // text in Optima gives none.
  const std::string content =
      "BT /F1 20 Tf 10 70 Td <00410042> Tj ET BT /F2 20 Tf 10 30 Td (Waxy) Tj ET BT /F1 20 Tf 10 10 Td [<0043> 5 "
      "<0044>] TJ ET";
  const std::string path = dir.Write(
      "fonts.pdf",
      pstest::FontsPage("/F1 5 0 R /F2 6 0 R", content,
                        {"<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /DescendantFonts "
                         "[7 0 R] >>",
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Optima /Encoding /WinAnsiEncoding >>",
                         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry "
                         "(Std) /Ordering (Identity) /Supplement 0 >> /DW 600 >>"}));
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  // The two passes differ only in whether the driver supports the page font escape. Without it the
  // set C job still has to succeed, with no announcement at all.
  for (bool pageFonts : {true, false}) {
    SCOPED_TRACE(pageFonts);
    Printer pr;
    pr.supported[PrintEscSpecialPassThrough] = 1;
    if (pageFonts) pr.supported[PrintEscPageFonts] = 1;
    PrintDevice dev = Device(&pr);
    printtest::PrinterFonts printer;
    // The printer holds only Arial, so Optima is the font it does not know.
    printer.Add("Arial", 400, false, true, "Arial", 1);
    const PSPrinterFontProcs procs = printer.Procs();
    PrintPassThroughParams p = Params(doc, &dev, PrintFramingC, 300, 120);
    p.printerFonts = &procs;
    QSInt32 startDoc = 0, error = 0;
    QSBool cancelled = 0;
    ASSERT_TRUE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
    std::vector<std::string> pages;
    // The recorder also notes other calls, so only the page strings and the downloads are kept, in
    // their order. Each string has to be followed by its own download.
    for (const std::string &c : printer.calls)
      if (c.rfind("page ", 0) == 0 || c == "download 1") pages.push_back(c);
    // The codes contain zero bytes, so the expected text carries the s suffix; a plain literal
    // would end at the first of them.
    if (pageFonts)
      EXPECT_EQ(printtest::Join(pages),
                "page Arial \0A\0B,download 1,page Arial \0C,download 1,page Arial \0D,download 1"s);
    else
      EXPECT_TRUE(pages.empty()) << printtest::Join(pages);
    // Each font selected into the device has to be taken out again, in both passes.
    EXPECT_EQ(printer.selects, printer.deselects);
  }
  PDDocRelease(doc);
}

// The font manager's glyph list starts empty on each page and takes only
// the elements of fonts the printer holds: the list's length is read as
// each string reaches the driver.
TEST_F(PrintPassThroughFonts, SetCPageGlyphListIsPerPageAndHoldsOnlyPrinterFonts) {
  using namespace std::string_literals;
  const std::string res = "/Resources << /Font << /F1 7 0 R /F2 8 0 R >> >>";
  // The page opens with a string in Tahoma, which the printer does not hold. If it were counted,
  // the first Arial string would meet a length of 2 instead of 1.
  const std::string one =
      "BT /F2 20 Tf 10 70 Td <00570061> Tj ET BT /F1 20 Tf 10 50 Td <0041> Tj ET "
      "BT /F1 20 Tf 10 10 Td [<0042> 5 <0043>] TJ ET";
  // Here Arial comes first, so a length of 1 shows that nothing was carried over from the page
  // before.
  const std::string two = "BT /F1 20 Tf 10 10 Td <0044> Tj ET BT /F2 20 Tf 10 50 Td <0078> Tj ET";
  const std::string cid = "/CIDSystemInfo << /Registry (Std) /Ordering (Identity) /Supplement 0 >> /DW 600";
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] " + res + " /Contents 4 0 R >>");
  b.Add(4, "<< /Length " + std::to_string(one.size()) + " >>\nstream\n" + one + "\nendstream");
  b.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] " + res + " /Contents 6 0 R >>");
  b.Add(6, "<< /Length " + std::to_string(two.size()) + " >>\nstream\n" + two + "\nendstream");
  b.Add(7, "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /DescendantFonts [9 0 R] >>");
  b.Add(8, "<< /Type /Font /Subtype /Type0 /BaseFont /Tahoma /Encoding /Identity-H /DescendantFonts [10 0 R] >>");
  b.Add(9, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial " + cid + " >>");
  b.Add(10, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Tahoma " + cid + " >>");
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(dir.Write("twopages.pdf", b.Build()), false, &doc), 0);
  Printer pr;
  pr.supported[PrintEscSpecialPassThrough] = 1;
  pr.supported[PrintEscPageFonts] = 1;
  PrintDevice dev = Device(&pr);
  printtest::PrinterFonts printer;
  printer.Add("Arial", 400, false, true, "Arial", 1);
  // The recorder's escape, with the list's length noted at each page string.
  static PSPrinterFontProcs inner;
  // Static like inner, as the callback below is a plain function pointer and cannot capture
  // locals. It is cleared before use so that a repeated run starts empty.
  static std::vector<QSInt32> lengths;
  inner = printer.Procs();
  lengths.clear();
  PSPrinterFontProcs procs = inner;
  procs.escape = [](QSInt32 number, QSInt32 inCount, const void *in, QSInt32 outCount, void *out, QSBool ext,
                    void *data) -> QSInt32 {
    // Noted before the call is passed on, so the length is the one at the moment the string
    // reaches the driver.
    if (number == PSEscapePageFonts) lengths.push_back(QFMPageGlyphCount());
    return inner.escape(number, inCount, in, outCount, out, ext, data);
  };
  PrintPassThroughParams p = Params(doc, &dev, PrintFramingC, 300, 120);
  p.printerFonts = &procs;
  // Params sets a single page, and this test needs both.
  p.to = 2;
  QSInt32 startDoc = 0, error = 0;
  QSBool cancelled = 0;
  ASSERT_TRUE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
  PDDocRelease(doc);
  std::vector<std::string> pages;
  for (const std::string &c : printer.calls)
    if (c.rfind("page ", 0) == 0) pages.push_back(c);
  EXPECT_EQ(printtest::Join(pages), "page Arial \0A,page Arial \0B,page Arial \0C,page Arial \0D"s);
  // The first string finds one element. The array is one element with two strings, so both of them
  // find two. The new page starts from nothing and finds one again.
  EXPECT_EQ(lengths, (std::vector<QSInt32>{1, 2, 2, 1}));
  // The list is also emptied when the job ends.
  EXPECT_EQ(QFMPageGlyphCount(), 0);
}

// A file Ghostscript made without embedding its fonts: the fonts the
// machine has go out as the Type 1 server's font files (the standard one
// stays the printer's), and gs draws what the driver was sent as pdftoppm
// and gs draw the file; damaged copies print or fail cleanly.
TEST_F(PrintPassThroughFonts, AFileWithoutItsFontsFromGhostscriptPrintsLikePdftoppm) {
  if (!qstest::RequireTool("gs") || !qstest::RequireTool("pdftoppm")) return;
  // The baselines at y = 75 and y = 30 of 120 become rows 45 and 90, so the cut at row 60 again
  // parts the first line from the others.
  const std::string ps = dir.Write("made.ps",
                                   "%!PS\n<< /PageSize [300 120] >> setpagedevice\n"
                                   "/URWGothic-Book findfont 22 scalefont setfont 10 75 moveto (Hamburg Quilt) show\n"
                                   "/Times-Roman findfont 22 scalefont setfont 10 30 moveto (Waxy Jumps) show\n"
                                   "/URWBookman-Light findfont 14 scalefont setfont 170 30 moveto (again) show\n"
                                   "showpage\n");
  const std::string path = dir.Path("made.pdf");
  // Tells gs to leave the fonts out of the PDF, so the job has to find them on the machine.
  ASSERT_EQ(qstest::RunCommand("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dEmbedAllFonts=false -sOutputFile=" +
                               qstest::ShellQuote(path) + " " + qstest::ShellQuote(ps)),
            0);
  // Prints one file in set A and returns whether the job succeeded. A file that cannot be opened
  // gives false and leaves sent as it was; otherwise sent holds what reached the driver, even from
  // a failed job.
  const auto print = [&](const std::string &file, std::string *sent) {
    PDDoc doc = nullptr;
    if (pagerender::OpenFile(file, true, &doc)) return false;
    Printer pr;
    PrintDevice dev = Device(&pr);
    PrintPassThroughParams p = Params(doc, &dev, PrintFramingA, 300, 120);
    QSInt32 startDoc = 0, error = 0;
    QSBool cancelled = 0;
    const bool ok = PrintPostScriptJob(&p, &startDoc, &error, &cancelled);
    // Released on success and on failure alike, as the damaged copies below may fail in the middle
    // of the job.
    PDDocRelease(doc);
    *sent = pr.passed;
    return ok;
  };
  std::string sent;
  ASSERT_TRUE(print(path, &sent));
  if (const char *keep = std::getenv("QS_KEEP_PICTURES")) {
    qstest::WriteWholeFile(std::string(keep) + "/made.ps", "%!PS\n" + sent + "\nshowpage\n");
    qstest::WriteWholeFile(std::string(keep) + "/made.pdf", qstest::ReadWholeFile(path));
  }
  for (const char *name : {"URWGothic-Book", "URWBookman-Light"}) {
    SCOPED_TRACE(name);
    // The font file's own opening line has to follow the comment directly, once for each font.
    EXPECT_EQ(pstest::Count(sent, std::string("%%BeginFont: ") + name + "\n%!"), 1u);
  }
  EXPECT_EQ(sent.find("%%BeginFont: Times-Roman"), std::string::npos);
  qstest::Raster ours, ref;
  std::string log;
  ASSERT_TRUE(pstest::RenderPs("%!PS\n" + sent + "\nshowpage\n", 1, 72, 300, 120, &ours, &log)) << log;
  EXPECT_EQ(log, "");
  // pdftoppm finds no font of that name for the first line: the lines below
  // are compared with it, and the whole page with gs's drawing of the file.
  ASSERT_TRUE(pstest::RenderPdf(path, 1, 72, &ref));
  ASSERT_EQ(ref.height, 120);
  const auto d = qstest::ComparePages(Rows(ref, 60, 120), Rows(ours, 60, 120), 1, 8);
  qstest::Raster file;
  // gs also reads PDF, so the file goes through the same function as the sent text and gives a
  // second reference.
  ASSERT_TRUE(pstest::RenderPs(qstest::ReadWholeFile(path), 1, 72, 300, 120, &file, &log)) << log;
  const auto whole = qstest::ComparePages(file, ours, 1, 8);
  std::printf("gs file without fonts: beside pdftoppm %.3f%% differ, %d unmatched; beside gs %.3f%%, %d\n",
              100 * d.share, d.unmatched, 100 * whole.share, whole.unmatched);
  EXPECT_LE(d.share, 0.02);
  EXPECT_LE(d.unmatched, 20);
  // Tighter limits than beside pdftoppm, since gs draws both sides of this comparison.
  EXPECT_LE(whole.share, 0.01);
  EXPECT_LE(whole.unmatched, 10);
  const std::string bytes = qstest::ReadWholeFile(path);
  // The seed picks the damage, so a failure can be repeated. The result is ignored on purpose: a
  // damaged file may print or be refused, and the job only has to come back.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    (void)print(dir.Write("damaged.pdf", qstest::DamagedCopy(bytes, seed)), &sent);
  }
}

// With set B's buffered header each page is the driver's own page: the
// fonts that are not embedded go out again on every page.
TEST_F(PrintPassThroughFonts, SetBWithItsHeaderSendsFontsOnEveryPage) {
  const std::string a = "BT /F1 20 Tf 10 70 Td (Quilt) Tj ET", b = "BT /F1 20 Tf 10 30 Td (Waxy) Tj ET";
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // The page size and the font stand on the parent node, so both pages inherit them and use the
  // same font object.
  pdf.Add(2,
          "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 120] "
          "/Resources << /Font << /F1 7 0 R >> >> >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  pdf.Add(4, "<< /Length " + std::to_string(a.size()) + " >>\nstream\n" + a + "\nendstream");
  pdf.Add(5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
  pdf.Add(6, "<< /Length " + std::to_string(b.size()) + " >>\nstream\n" + b + "\nendstream");
  pdf.Add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Optima /Encoding /WinAnsiEncoding >>");
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(dir.Write("two.pdf", pdf.Build()), false, &doc), 0);
  // The same document with and without the buffered header. Without it the pages share one run of
  // text, so a font sent on page 1 is still there on page 2.
  for (bool header : {true, false}) {
    SCOPED_TRACE(header);
    Printer pr;
    pr.supported[PrintEscHeader] = 1;
    PrintDevice dev = Device(&pr);
    PrintPassThroughParams p = Params(doc, &dev, PrintFramingB, 300, 120);
    p.headerFlag = header;
    // Both pages in ascending order, since the parameters from Params cover just one.
    p.from = 1;
    p.to = 2;
    QSInt32 startDoc = 0, error = 0;
    QSBool cancelled = 0;
    ASSERT_TRUE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
    // The prolog may travel on the header channel, so both channels are searched together and a
    // font cannot be missed.
    const std::string all = pr.header + pr.passed;
    // Two pages with the header give two copies of the font; without it one copy serves both.
    EXPECT_EQ(pstest::Count(all, "%%BeginFont: Optima\n"), header ? 2u : 1u);
    // The master has to be repeated along with the substitute built on it, or the second page
    // would refer to a font that is no longer there.
    EXPECT_EQ(pstest::Count(all, "%%BeginFont: OrvaneSansMM\n"), header ? 2u : 1u);
  }
  PDDocRelease(doc);
}

}  // namespace
