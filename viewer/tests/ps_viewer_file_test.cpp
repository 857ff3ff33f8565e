// The viewer's print-to-file writer: the print record's range, level and
// kind become the job's, and gs reads the program: every page of the range,
// or one page as EPS.
#include <gtest/gtest.h>

#include <string>

#include "doc_layers.h"
#include "lym_reader.h"
#include "page_render_util.h"
#include "ps_file_route.h"
#include "qs_error.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

// Adds each piece to the string and returns the full count, so the stream sees all its bytes as
// taken.
QSInt32 QSCALL Collect(const void *bytes, QSInt32 count, void *data) {
  static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), (size_t)count);
  return count;
}

// The pages are objects 3 to 5 and share content stream 6. Its filled square gives every page some
// ink for gs to measure.
std::string ThreePages() {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int i = 0; i < 3; i++) b.Add(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 6 0 R >>");
  const std::string box = "10 10 50 50 re f";
  b.Add(6, "<< /Length " + std::to_string(box.size()) + " >>\nstream\n" + box + "\nendstream");
  return b.Build();
}

class PSViewerFile : public ::testing::Test {
 protected:
  qstest::TempFolder dir{"psviewerfile"};
  void SetUp() override { doclayers::Start(); }
  void TearDown() override { doclayers::Stop(); }
};

// Each case is written to a string through a stream, checked by its first line, then saved and run
// through gs to count the pages.
TEST_F(PSViewerFile, TheRecordsRangeAndKindReachTheProgramThatGsReads) {
  QS_REQUIRE_TOOL("gs");
  PDDoc doc = nullptr;
  pagerender::OpenFile(dir.Write("three.pdf", ThreePages()), false, &doc);
  ASSERT_NE(doc, nullptr);
  struct Case {
    QSInt32 first, last;
    QSUns16 outputKind;
    size_t pages;
    const char *epsf;  // what the conformance line adds
  };
  // A first page of -1 asks for all pages, so the 5 beside it is harmless in a file of three. With
  // outputKind 1 the range 1 to 2 still gives one page.
  const Case cases[] = {
      {0, 2, 0, 3, ""},
      {1, 2, 0, 2, ""},
      {-1, 5, 0, 3, ""},  // all pages
      {1, 2, 1, 1, " EPSF-3.0"},
  };
  for (const Case &c : cases) {
    // Makes a distinct number for each case: 2, 12, -5 and 112.
    SCOPED_TRACE(c.first * 10 + c.last + 100 * c.outputKind);
    QVDocPrintParams p{};
    p.size = sizeof p;
    p.firstPage = c.first;
    p.lastPage = c.last;
    p.psLevel = 2;
    p.emitToFile = 1;
    p.outputKind = c.outputKind;
    std::string text;
    QSStream out = QSProcWriteStreamOpen(Collect, &text);
    const QSErrorCode err = QSTry([&] { PSWriteViewerFile(doc, &p, nullptr, out, nullptr); });
    // Closed before the error is checked and the text read, and also reached after a raise, which
    // QSTry has caught.
    QSStreamClose(out);
    ASSERT_EQ(err, 0);
    // Compared for equality up to the first line end, so an ordinary job must add nothing after
    // the header comment.
    EXPECT_EQ(text.substr(0, text.find_first_of("\r\n")), LymDscHeaderComment + std::string(c.epsf));
    const std::string file = dir.Write("out.ps", text);
    std::string log;
    // gs takes an EPS file as one and shows its page itself.
    ASSERT_EQ(
        qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox " + qstest::ShellQuote(file) + " 2>&1", &log),
        0)
        << log;
    size_t pages = 0;
    // The bbox device reports one such line for each page, on the error output, hence the
    // redirection above. Its HiRes lines do not match this text and are not counted twice.
    for (size_t at = log.find("%%BoundingBox"); at != std::string::npos; at = log.find("%%BoundingBox", at + 1))
      pages++;
    EXPECT_EQ(pages, c.pages) << log;
  }
  // Released while the layers are still running; TearDown stops them.
  PDDocRelease(doc);
}

}  // namespace
