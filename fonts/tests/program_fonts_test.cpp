// The font system started as quiltess32.exe starts it: from what the
// build lays beside the program (qs_program_fonts, copied beside this test
// program), found through the running program's own folder, on a machine
// whose Windows directory holds no font lists. Pages made on this machine
// by groff, LibreOffice, cairo and qpdf, and a Japanese page whose fonts
// are not embedded, drawn at 72 and 150 dpi and judged beside pdftoppm's
// drawing made at build time (tools/make_program_pages.py); the same page
// without its text must fail.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "doc_layers.h"
#include "page_render_util.h"
#include "pd_fontsys.h"
#include "qs_mem.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "made_pages.h"
#include "text_judge.h"

namespace {

using namespace textjudge;

const std::string kPages = std::string(QS_PROGRAM_PAGES_DIR) + "/";

std::string ProgramFolder() {
  char b[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(nullptr, b, sizeof b);
  std::string s(b, n);
  return s.substr(0, s.find_last_of('\\') + 1);
}

class ProgramFonts : public ::testing::Test {
 protected:
  void SetUp() override { session_.emplace(true, pagerender::FontsFrom::ProgramFolder); }
  void TearDown() override { session_.reset(); }
  std::optional<doclayers::Session> session_;
};

// The fonts the start-up requires are found beside the program: the font
// lists and both font servers are up, the default font is the standard
// Helvetica, and a standard font's files are the FONTS folder's.
TEST_F(ProgramFonts, StartUpFindsTheFontsBesideTheProgram) {
  EXPECT_EQ(PDFontSysGetState(), 0x3);
  EXPECT_STREQ(PDFontSysGetDefaultBaseName(), "Helvetica");
  EXPECT_NE(PDFontSysGetDefaultFontID(), FSNoFont);
  for (const auto &[name, stem] : {std::pair{"Times-Roman", "tir_____"}, {"ZapfDingbats", "zd______"}}) {
    char *outline = PDFontSysLookupFontFile(name, "QUILTESS.INI", "Fonts", 2, ',');
    ASSERT_NE(outline, nullptr) << name;
    EXPECT_EQ(std::string(outline), ProgramFolder() + "FONTS\\" + stem + ".pfb");
    QSMemFree(outline);
  }
}

class ProgramPages : public ::testing::TestWithParam<Tolerance> {
 protected:
  void SetUp() override {
    QS_REQUIRE(qstest::ReadWholeFile(kPages + "status").rfind("0", 0) == 0,
               "the pages made at build time (groff, soffice, python3-cairo, qpdf, fonts-ipafont, pdftoppm)");
    session_.emplace(true, pagerender::FontsFrom::ProgramFolder);
    ASSERT_EQ(PDFontSysGetState(), 0x3) << "the font system did not start from the program's folder";
  }
  void TearDown() override { session_.reset(); }
  std::optional<doclayers::Session> session_;
};

TEST_P(ProgramPages, EveryPageMatchesPdftoppmAt72And150Dpi) {
  if (!session_) return;
  madepages::ExpectEveryPageMatches(kPages, GetParam(), session_->Renderer(), "program-",
                                    [&](const std::vector<std::string> &warnings) {
                                      for (const std::string &w : warnings)
                                        std::printf("%s: %s\n", GetParam().file, w.c_str());
                                    });
}

// From what the pages measure under Wine, with a little room. The
// Japanese lines of ja-plain.pdf are drawn with the IPA faces through GDI
// and by pdftoppm through FreeType, a pixel apart here and there; drawn
// with the default font instead they cover under 70 % of the text.
INSTANTIATE_TEST_SUITE_P(MadeHere, ProgramPages,
                         ::testing::Values(
                             // 0.6 % and 0.3 % differ, 0.5 and 0.1 unmatched, all covered, 1.11 times
                             Tolerance{"groff-man.pdf", 0.01, 2, 0.99, 1.2},
                             // 0.3 % and 0.1 % differ, 0.5 and 0.1 unmatched, 99.6 % covered, 1.06 times
                             Tolerance{"lo-writer.pdf", 0.01, 2, 0.98, 1.15},
                             // 0.7 % differ, 0.2 and 3.8 unmatched, 99.2 % covered, 0.95 times
                             Tolerance{"cairo-ja.pdf", 0.015, 6, 0.98, 1.05},
                             // 3.2 % and 3.3 % differ, 14 and 163 unmatched, 97.5 % and 82.1 % covered
                             Tolerance{"ja-plain.pdf", 0.045, 220, 0.78, 1.1},
                             // 1.2 % to 3.0 % differ, 1 to 7.5 unmatched, 99.9 % covered, 1.17 times
                             Tolerance{"manual.pdf", 0.04, 10, 0.99, 1.25}),
                         ParamName);

}  // namespace
#endif
