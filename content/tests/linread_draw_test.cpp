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

  // Each file made by the tools, linearized, open whole and through a
  // remote file: f(whole document, remote document, remote file).
  template <class F>
  void ForEachFile(F &&f) {
    for (const char *tool : {"qpdf", "gs", "img2pdf", "tiff2pdf", "tiffcp"}) QS_REQUIRE_TOOL(tool);
    qstest::TempFolder dir("lindraw");
    std::string error;
    const std::vector<std::string> files = pagerender::MakeRenderFiles(dir.Path("tools"), &error);
    ASSERT_FALSE(files.empty()) << error;
    int n = 0;
    for (const std::string &file : files) {
      SCOPED_TRACE(file);
      const std::string lin = dir.Path("lin-" + std::to_string(n++) + ".pdf");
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
      f(whole, doc, remote);
    }
  }
  std::vector<std::unique_ptr<qstest::RemoteFile>> remotes_;
};

TEST_F(LinearizedDraw, PagesReadThroughByteRangesEqualThePagesOfTheWholeFile) {
  int pages = 0;
  ForEachFile([&](PDDoc whole, PDDoc doc, qstest::RemoteFile &remote) {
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
  });
  if (IsSkipped()) return;  // a tool is missing outside CI
  EXPECT_GE(pages, 5);
}

// A page drawn before its bytes were asked for raises the not-yet error
// (or, where the drawing waits, gets its bytes through the yield) and is
// whole once they came: nothing missing is taken for an empty page.
TEST_F(LinearizedDraw, PagesDrawnBeforeTheirBytesCameAreWholeOnceTheyCome) {
  int raised = 0;
  ForEachFile([&](PDDoc whole, PDDoc doc, qstest::RemoteFile &remote) {
    remote.onYield = [&] { remote.PushAsked(); };
    for (QSInt32 i = PDDocGetNumPages(whole) - 1; i >= 0; --i) {
      SCOPED_TRACE(i);
      int w = 0, h = 0;
      pagerender::PageSize(whole, i, 72, &w, &h);
      qstest::Raster expected, got;
      std::vector<std::string> warnings;
      ASSERT_EQ(pagerender::DrawPage(whole, i, 72, w, h, &expected, &warnings), 0u);
      int tries = 0;
      ASSERT_EQ(remote.Deliver([&] { return pagerender::DrawPage(doc, i, 72, w, h, &got, &warnings); }, &tries), 0u);
      raised += tries > 1;
      EXPECT_TRUE(got.rgb == expected.rgb);
    }
  });
  if (IsSkipped()) return;
  EXPECT_GT(raised, 0);
}

}  // namespace
