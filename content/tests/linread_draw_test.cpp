// Files made by outside tools, linearized by qpdf and read through a file
// system that delivers only the byte ranges asked for: every page drawn
// that way equals the page drawn from the whole file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drawing_test.h"
#include "page_render_util.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "qs_file.h"
#include "qs_test_folder.h"
#include "qs_test_remote.h"
#include "qs_test_tools.h"

namespace {

class LinearizedDraw : public contenttest::DrawingTest {
 protected:
  // The documents go before the files they are read through.
  void TearDown() override {
    for (PDDoc d : docs_) PDDocRelease(d);
    docs_.clear();
    remotes_.clear();
    contenttest::DrawingTest::TearDown();
  }
  std::vector<std::unique_ptr<qstest::RemoteFile>> remotes_;
};

TEST_F(LinearizedDraw, PagesReadThroughByteRangesEqualThePagesOfTheWholeFile) {
  for (const char *tool : {"qpdf", "gs", "img2pdf", "tiff2pdf", "tiffcp"}) QS_REQUIRE_TOOL(tool);
  qstest::TempFolder dir("lindraw");
  std::string error;
  const std::vector<std::string> files = pagerender::MakeRenderFiles(dir.Path("tools"), &error);
  ASSERT_FALSE(files.empty()) << error;
  int pages = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    const std::string lin = dir.Path("lin-" + std::to_string(pages) + ".pdf");
    // qpdf answers 3 for a file it read with warnings.
    const int status = qstest::RunCommand("qpdf --linearize --object-streams=disable " + qstest::ShellQuote(file) +
                                          " " + qstest::ShellQuote(lin));
    ASSERT_TRUE(status == 0 || status == 3) << status;
    PDDoc whole = nullptr, doc = nullptr;
    ASSERT_EQ(pagerender::OpenFile(lin, false, &whole), 0u);
    docs_.push_back(whole);
    qstest::RemoteFile &remote = *remotes_.emplace_back(std::make_unique<qstest::RemoteFile>());
    ASSERT_TRUE(remote.Load(qstest::ReadWholeFile(lin)));
    ASSERT_EQ(remote.Deliver([&] { return QSTry([&] { doc = PDDocOpenFromFile(remote.file(), nullptr, 0); }); }), 0u);
    docs_.push_back(doc);
    // Reads of bytes still to come raise, as the viewer has them do.
    QSFileSetWaitFlag(remote.file(), 1);
    EXPECT_TRUE(PDDocIsLinearized(doc));
    // From the last page back, so that each page's bytes are asked for
    // on their own.
    for (QSInt32 i = PDDocGetNumPages(whole) - 1; i >= 0; --i) {
      SCOPED_TRACE(i);
      int w = 0, h = 0;
      pagerender::PageSize(whole, i, 72, &w, &h);
      qstest::Raster expected, got;
      std::vector<std::string> warnings;
      ASSERT_EQ(pagerender::DrawPage(whole, i, 72, w, h, &expected, &warnings), 0u);
      // As the page view does: the page's ranges first, then the drawing.
      ASSERT_EQ(remote.Deliver([&] {
                  return QSTry([&] {
                    PDDocRequestPages(doc, i, 1);
                    PDPageRelease(PDDocAcquirePage(doc, i));
                  });
                }),
                0u);
      remote.PushAsked();
      ASSERT_EQ(remote.Deliver([&] { return pagerender::DrawPage(doc, i, 72, w, h, &got, &warnings); }), 0u);
      EXPECT_TRUE(got.rgb == expected.rgb);
      ++pages;
    }
  }
  EXPECT_GE(pages, 5);
}

}  // namespace
