// Pages with embedded TrueType text (cairo with Liberation and DejaVu,
// LibreOffice Writer, Japanese lines in IPAGothic from both, Latin text in
// CID-keyed TrueType fonts by Identity-H from cairo and written here)
// drawn under Windows, where TrueType programs, simple and CID-keyed, are
// installed into GDI by the system-font server and drawn through it (the
// CID-keyed ones by glyph number), with the font system started as the
// program starts it. Each page at 72 and 150 dpi is judged beside
// pdftoppm's aliased drawing made at build time (tools/make_tt_pages.sh),
// as the native text pages are; the same page without its text must fail.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <optional>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "font_system_util.h"
#include "page_render_util.h"
#include "doc_layers.h"
#include "made_pages.h"
#include "text_judge.h"
#include "pd_content_register.h"
#include "pd_docfont.h"
#include "pd_fontsys.h"
#include "pd_model.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

using namespace textjudge;

const std::string kPages = std::string(QS_GDI_REFERENCE_DIR) + "/pages/";

class TrueTypePages : public ::testing::TestWithParam<Tolerance> {
 protected:
  void SetUp() override {
    QS_REQUIRE(qstest::ReadWholeFile(kPages + "status").rfind("0", 0) == 0,
               "the TrueType pages made at build time (python3-cairo, soffice, fonts-ipafont-gothic, pdftoppm)");
    session_.emplace(true);
    ASSERT_EQ(PDFontSysGetState() & 0x2, 0x2u) << "the system-font server is not registered";
  }
  void TearDown() override { session_.reset(); }
  std::optional<doclayers::Session> session_;
};

TEST_P(TrueTypePages, EveryPageMatchesPdftoppmAt72And150Dpi) {
  if (!session_) return;
  madepages::ExpectEveryPageMatches(kPages, GetParam(), session_->Renderer(), "",
                                    [&](const std::vector<std::string> &warnings) {
                                      // Every font is the document's own: nothing is substituted.
                                      EXPECT_EQ(warnings, std::vector<std::string>{});
                                    });
}

// From what the pages measure under Wine, with a little room. GDI and
// pdftoppm rasterize the same programs (GDI with their hints) and round
// glyph edges apart by a pixel here and there.
INSTANTIATE_TEST_SUITE_P(MadeHere, TrueTypePages,
                         ::testing::Values(
                             // 1.5 % and 0.7 % differ, 1.4 and 2.7 unmatched, 99.4 % covered, 1.06 times
                             Tolerance{"cairo-text.pdf", 0.02, 4, 0.99, 1.1},
                             // 0.7 % and 0.2 % differ, 3.1 and 0.7 unmatched, 98.6 % covered, 0.98 times
                             Tolerance{"lo-text.pdf", 0.01, 5, 0.97, 1.1},
                             // 0.05 % differ, no unmatched, all covered, 0.94 times
                             Tolerance{"lo-cjk.pdf", 0.002, 1, 0.99, 1.05},
                             // 0.7 % and 0.8 % differ, 0 and 3.3 unmatched, 99.6 % covered, 0.95 times
                             Tolerance{"cairo-cjk.pdf", 0.01, 4, 0.99, 1.05},
                             // 0.7 % and 0.3 % differ, 3.0 and 2.3 unmatched, 98.6 % covered, 0.98 times
                             Tolerance{"lo-cairo.pdf", 0.01, 4, 0.97, 1.05},
                             // Whole Liberation programs, which GDI hints more than the subsets:
                             // 3.1 % and 1.2 % differ, 5.7 and 5.9 unmatched, 99.4 % covered, 0.91 times
                             Tolerance{"cid-latin.pdf", 0.04, 7, 0.99, 1.0}),
                         ParamName);

}  // namespace
#endif
