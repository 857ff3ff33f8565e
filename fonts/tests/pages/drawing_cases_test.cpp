// One-page files, each drawing one thing real pages hold that was once
// drawn wrong (make_drawing_cases.py), drawn with the font system started
// at 72 and 150 dpi beside pdftoppm's aliased drawing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "font_system_util.h"
#include "page_render_util.h"
#include "doc_layers.h"
#include "made_pages.h"
#include "text_judge.h"
#include "pd_page.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

using namespace textjudge;

const char *const kTools[] = {"python3", "pdftoppm", "gs", "t1disasm", "t1asm"};

class DrawingCases : public doclayers::MadeFilesSuite<DrawingCases, Tolerance> {
 public:
  static std::span<const char *const> Tools() { return kTools; }
  static constexpr const char *kFolder = "drawingcases";
  static constexpr bool kWithFonts = false;
  static void MakeFiles(const std::string &dir, std::string *error) {
    const std::string script = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/make_drawing_cases.py";
    std::string output;
    if (qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(dir), &output) !=
        0)
      *error = "make_drawing_cases.py failed: " + output;
  }
};

// The file pdftoppm draws for a case: the page itself, or the same page
// with its font whole where ours holds a damaged one, whose program is
// reported once as one that cannot be written.
std::string ReferenceOf(const std::string &file) { return file == "cid-damaged.pdf" ? "cid-intact.pdf" : file; }
std::vector<std::string> WarningsOf(const std::string &file) {
  if (file == "cid-damaged.pdf") return {"20030031 QSCIDF+NimbusSans"};
  return {};
}

TEST_P(DrawingCases, DrawnAsPdftoppmDrawsIt) {
  if (!session_) return;
  session_->StartFonts();
  const Tolerance &t = GetParam();
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(dir_->Path(t.file), false, &doc), 0);
  madepages::ExpectFirstPageMatches(doc, dir_->Path(ReferenceOf(t.file)), dir_->Path("ref"), t, session_->Renderer(),
                                    [&](int dpi, const std::vector<std::string> &warnings) {
                                      EXPECT_EQ(warnings, dpi == 72 ? WarningsOf(t.file) : std::vector<std::string>{});
                                    });
  PDDocRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawingCases,
                         ::testing::Values(Tolerance{"winansi-type1.pdf", 0.025, 5, 0.99, 1.1},
                                           Tolerance{"winansi-type1c.pdf", 0.025, 7, 0.99, 1.1},
                                           Tolerance{"winansi-type1c-gs.pdf", 0.025, 5, 0.99, 1.1},
                                           Tolerance{"standard-builtin.pdf", 0.025, 5, 0.99, 1.15},
                                           Tolerance{"cid-cairo.pdf", 0.03, 15, 0.985, 1.1},
                                           Tolerance{"cid-gs.pdf", 0.03, 15, 0.985, 1.1},
                                           Tolerance{"cid-damaged.pdf", 0.03, 15, 0.985, 1.1},
                                           Tolerance{"rule-masks.pdf", 0.01, 1, 0.999, 1.1}),
                         ParamName);

}  // namespace
