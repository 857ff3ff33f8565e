// The pass-through job over a recording printer: the order of StartDoc,
// the driver header, the copies and the pages for each framing set, a
// cancelled StartDoc, and the PostScript sent, run by gs beside pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "doc_layers.h"
#include "pd_page.h"
#include "print_job.h"
#include "ps_util.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

struct Printer {
  std::vector<std::string> calls;
  std::string passed, special, header;
  std::map<int, int> supported;
  int startDocResult = 1;
  QSUns32 lastError = 0;
  std::string headerName;  // the DOWNLOADHEADER answer
};

PrintDevice Device(Printer *pr) {
  PrintDevice d{};
  d.data = pr;
  d.startDoc = [](const char *name, const char *, void *p) -> QSInt32 {
    auto r = static_cast<Printer *>(p);
    r->calls.push_back(std::string("StartDoc ") + name);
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
    return r->supported.count(esc) ? r->supported[esc] : 0;
  };
  d.escape = [](QSInt32 esc, QSInt32 n, const void *in, QSInt32 outSize, void *out, QSBool, void *p) -> QSInt32 {
    auto r = static_cast<Printer *>(p);
    auto b = static_cast<const char *>(in);
    if (esc == PrintEscDownloadHeader) {
      std::memset(out, 0, (size_t)outSize);
      std::memcpy(out, r->headerName.data(), std::min<size_t>(r->headerName.size(), (size_t)outSize));
      return 1;
    }
    const auto len = [&](int at) { return (unsigned char)b[at] | ((unsigned char)b[at + 1] << 8); };
    std::string *sink = nullptr;
    const char *name = "";
    int head = 2;
    if (esc == PrintEscPassThrough) sink = &r->passed, name = "Pass";
    if (esc == PrintEscSpecialPassThrough) sink = &r->special, name = "Special", head = 6;
    if (esc == PrintEscHeader) sink = &r->header, name = "Header";
    if (!sink) return 0;
    EXPECT_EQ(len(head - 2) + head, n);
    sink->append(b + head, n - head);
    // Runs of one kind are recorded once.
    if (r->calls.empty() || r->calls.back() != name) r->calls.push_back(name);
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

std::string TwoPages() {
  const std::string a = "0 0 1 rg 20 20 100 60 re f", b = "1 0 0 rg 50 50 40 40 re f";
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
  pdf.Add(4, "<< /Length " + std::to_string(a.size()) + " >>\nstream\n" + a + "\nendstream");
  pdf.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 6 0 R >>");
  pdf.Add(6, "<< /Length " + std::to_string(b.size()) + " >>\nstream\n" + b + "\nendstream");
  return pdf.Build();
}

class PrintPassThroughJob : public ::testing::Test {
 protected:
  qstest::TempFolder dir{"printpass"};
  PDDoc doc = nullptr;
  void SetUp() override {
    doclayers::Start();
    doc = pstest::OpenBytes(dir, "two.pdf", TwoPages());
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    if (doc) PDDocRelease(doc);
    doclayers::Stop();
  }
  PrintJob job{};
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

TEST_F(PrintPassThroughJob, FramesTheJobForEachSet) {
  struct Case {
    const char *name;
    QSInt32 set;
    QSBool header;
    QSInt32 copies;
    const char *calls;
  } cases[] = {
      {"set A", PrintFramingA, 0, 2, "StartDoc two.pdf,Pass,EndPage,EndDoc"},
      {"set B without header", PrintFramingB, 0, 1, "StartDoc two.pdf,Pass,EndDoc"},
      {"set B with header", PrintFramingB, 1, 1,
       "Header,StartDoc two.pdf,Pass,StartPage,Pass,EndPage,Pass,StartPage,Pass,EndDoc"},
      {"set C", PrintFramingC, 0, 1,
       "Special,StartDoc two.pdf,Pass,StartPage,Pass,EndPage,Pass,StartPage,Pass,EndPage,EndDoc"},
  };
  // (The writer's per-page opening text goes out before the page's framing.)
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Printer pr;
    PrintDevice dev = Device(&pr);
    PrintPassThroughParams p = Params(&dev, c.set, c.header, c.copies);
    QSInt32 startDoc = 0, error = 0;
    QSBool cancelled = 0;
    EXPECT_TRUE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(startDoc, 1);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(Join(pr.calls), c.calls);
    const bool copies = pr.passed.find("[{2 \n/languagelevel") != std::string::npos;
    EXPECT_EQ(copies, c.copies == 2);
    if (c.set == PrintFramingA) {
      // No page comment before the first page, none of the showpage after the last.
      EXPECT_EQ(pr.passed.find("%%Page: 1 1"), std::string::npos);
      EXPECT_NE(pr.passed.find("%%Page: 2 2\r\n"), std::string::npos);
      const size_t show = pr.passed.find("gsave showpage grestore");
      ASSERT_NE(show, std::string::npos);
      EXPECT_EQ(pr.passed.find("gsave showpage grestore", show + 1), std::string::npos);
      EXPECT_LT(show, pr.passed.find("%%Page: 2 2"));
    }
    if (c.header) {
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
    pr.lastError = PrintErrorCancelled;
    PrintDevice dev = Device(&pr);
    PrintPassThroughParams p = Params(&dev, set, 0, 1);
    QSInt32 startDoc = -5, error = 0;
    QSBool cancelled = 0;
    EXPECT_FALSE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
    EXPECT_EQ(error, 0x20010002);
    EXPECT_EQ(startDoc, 0);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(pr.passed, "");
    EXPECT_EQ(pr.calls.back(), "StartDoc two.pdf");
  }
  // Cancelling while set B buffers its header: nothing reaches the driver.
  Printer pr;
  PrintDevice dev = Device(&pr);
  PrintPassThroughParams p = Params(&dev, PrintFramingB, 1, 1);
  p.aborted = [](void *) -> QSBool { return 1; };
  QSInt32 startDoc = 0, error = 0;
  QSBool cancelled = 0;
  PrintPostScriptJob(&p, &startDoc, &error, &cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(Join(pr.calls), "");
}

// The driver's header dictionary is opened only when the driver names one.
TEST_F(PrintPassThroughJob, OpensTheDriversHeaderDictionaryByItsName) {
  for (const char *name : {"DrvDict", ""}) {
    SCOPED_TRACE(name);
    Printer pr;
    pr.supported[PrintEscDownloadHeader] = 1;
    pr.headerName = name;
    PrintDevice dev = Device(&pr);
    PrintPassThroughParams p = Params(&dev, PrintFramingA, 0, 1);
    p.askHeaderName = 1;
    QSInt32 startDoc = 0, error = 0;
    QSBool cancelled = 0;
    ASSERT_TRUE(PrintPostScriptJob(&p, &startDoc, &error, &cancelled));
    const std::string expected = *name ? "%%BeginProlog\r\nDrvDict begin\r\n" : "%%BeginProlog\r\n%";
    EXPECT_EQ(pr.passed.compare(0, expected.size(), expected), 0) << pr.passed.substr(0, 60);
    // No "begin" without a dictionary before it.
    EXPECT_EQ(pr.passed.find("\n begin"), std::string::npos);
  }
}

TEST_F(PrintPassThroughJob, SentPostScriptRunsInGsLikeTheDocument) {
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
      ASSERT_TRUE(pstest::RenderPs(ps, page, 72, 200, 100, &ours, &log)) << log;
      ASSERT_TRUE(pstest::RenderPdf(dir.Path("two.pdf"), page, 72, &ref));
      const auto d = qstest::ComparePages(ref, ours, 1);
      EXPECT_LT(d.share, 0.02);
      EXPECT_LE(d.nearLargest, 8);
    }
  }
}

}  // namespace
