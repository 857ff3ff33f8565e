// Saving files in the shapes real producers write, and real files, with and
// without dropping unreachable objects; the copies are judged by qpdf,
// pdfinfo and pdftotext against the originals.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model_test_util.h"
#include "pd_page.h"
#include "pd_save.h"

using namespace modeltest;

#ifndef _WIN32

namespace {

// The tools the judgement needs (required in CI).
#define NEED_TOOLS()                                                     \
  for (const char *tool : {"qpdf", "pdfinfo", "pdftotext", "python3"}) \
  QS_REQUIRE_TOOL(tool)

std::string Pages(const std::string &file) {
  std::string info = qstest::CommandOutput("pdfinfo '" + file + "' 2>/dev/null");
  size_t at = info.find("Pages:");
  if (at == std::string::npos) return "?";
  at = info.find_first_not_of(' ', at + 6);
  return info.substr(at, info.find('\n', at) - at);
}

std::string Text(const std::string &file) {
  return qstest::CommandOutput("pdftotext -q '" + file + "' - 2>/dev/null");
}

class SaveFiles : public ModelTest {
 protected:
  TempFolder dir;

  // Opens `src` with repair, saves a full copy with `flags` to `dst`.
  QSErrorCode SaveCopy(const std::string &src, const std::string &dst, PDSaveFlags flags) {
    Path in(src), out(dst);
    PDDoc doc = nullptr;
    QSErrorCode err = Raised([&] { doc = PDDocOpen(in.p, nullptr, nullptr, 1); });
    if (err) return err;
    // Every page is read first, as a viewer does before saving.
    err = Raised([&] {
      for (QSInt32 i = 0; i < PDDocGetNumPages(doc); ++i) PDPageRelease(PDDocAcquirePage(doc, i));
      PDDocSave(doc, flags, out.p, nullptr, nullptr, nullptr);
    });
    PDDocRelease(doc);
    return err;
  }

  // Saves `src` with and without garbage collection and compares each copy
  // with the original.
  void SaveAndJudge(const std::string &src) {
    std::string pages = Pages(src), text = Text(src);
    ASSERT_NE(pages, "?");
    for (PDSaveFlags gc : {(PDSaveFlags)0, (PDSaveFlags)0x20}) {
      SCOPED_TRACE(gc ? "collecting garbage" : "keeping everything");
      std::string dst = dir.Path(gc ? "gc.pdf" : "all.pdf");
      ASSERT_EQ(SaveCopy(src, dst, (PDSaveFlags)(0x01 | 0x02 | gc)), 0u);
      EXPECT_TRUE(qstest::QpdfAccepts(dst));
      EXPECT_EQ(Pages(dst), pages);
      EXPECT_EQ(Text(dst), text);
    }
  }
};

}  // namespace

TEST_F(SaveFiles, ProducerShapesKeepPagesAndTextWithAndWithoutGarbageCollection) {
  NEED_TOOLS();
  std::string d = dir.Path("producers");
  std::string cmd = "python3 '" + std::string(QS_SOURCE_DIR) + "/objects/tests/fixtures/make_pdfs.py' --producers '" +
                    d + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the fixture generator failed";
  std::ifstream manifest(d + "/manifest.txt");
  std::string name;
  int files = 0;
  while (manifest >> name) {
    SCOPED_TRACE(name);
    SaveAndJudge(d + "/" + name);
    ++files;
  }
  EXPECT_GT(files, 0);
}

#endif  // _WIN32
