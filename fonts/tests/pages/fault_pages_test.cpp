// One-page files with a fault in one thing the page uses (a colour space's
// tint transform, a font object, an annotation appearance's font), which
// must cost that thing only: each page is drawn, with the fault reported
// as a warning, beside pdftoppm's aliased drawing, and its words are read
// beside pdftotext's.
#include <gtest/gtest.h>

#include <optional>
#include <algorithm>
#include <sstream>

#include "font_system_util.h"
#include "page_render_util.h"
#include "doc_layers.h"
#include "one_page.h"
#include "text_judge.h"
#include "pd_page.h"
#include "pd_word_finder.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

using namespace textjudge;

using onepage::OurWords;
using onepage::Stream;

// A page of 200 x 100 points whose Font resources hold /F1 (Helvetica,
// object 5) and `fonts`; its other objects are numbered from 6.
struct FaultPage {
  const char *name;
  const char *warning;  // the code reported, as eight hex digits
  std::string content;
  std::string fonts;
  std::string resources;  // more resource categories
  std::string pageExtra;  // more page entries
  std::vector<std::string> objects;
};

std::string Build(const FaultPage &p) {
  return onepage::Build(200, 100, p.content, p.fonts, p.resources, p.pageExtra, p.objects);
}

void PrintTo(const FaultPage &p, std::ostream *os) { *os << p.name; }

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

const char *const kTools[] = {"pdftoppm", "pdftotext"};

class FaultPages : public ::testing::TestWithParam<FaultPage> {
 protected:
  void SetUp() override {
    for (const char *tool : kTools) QS_REQUIRE_TOOL(tool);
    session_.emplace(true);
  }
  void TearDown() override { session_.reset(); }
  qstest::TempFolder dir_{"faultpages"};
  std::optional<doclayers::Session> session_;
};

TEST_P(FaultPages, DrawAndReadLikePoppler) {
  if (!session_) return;
  const FaultPage &p = GetParam();
  const std::string path = dir_.Write(std::string(p.name) + ".pdf", Build(p));
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(path, false, &doc), 0);
  // Each kind of warning is recorded once a page.
  std::vector<std::string> warnings;
  for (int dpi : {72, 150}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    ASSERT_EQ(
        qstest::RunCommand("pdftoppm -q -cropbox -aa no -aaVector no -r " + std::to_string(dpi) + " -singlefile " +
                           qstest::ShellQuote(path) + " " + qstest::ShellQuote(dir_.Path("ref"))),
        0);
    qstest::Raster ref, ours;
    ASSERT_TRUE(qstest::ParsePpm(dir_.Read("ref.ppm"), &ref));
    EXPECT_EQ(pagerender::DrawPage(doc, 0, dpi, ref.width, ref.height, &ours, &warnings, session_->Renderer()), 0);
    const Judged j = Judge(ref, ours);
    PrintMeasures(p.name, 1, dpi, j);
    KeepPictures(std::string(p.name) + "-" + std::to_string(dpi), ref, ours);
    ExpectWithin(j, Tolerance{p.name, 0.02, 4, 0.99, 1.1});
  }
  if (p.warning) {
    bool warned = false;
    for (const std::string &w : warnings) warned = warned || w.rfind(p.warning, 0) == 0;
    EXPECT_TRUE(warned) << p.warning << " is not among the warnings";
  } else {
    EXPECT_EQ(warnings, std::vector<std::string>{});
  }
  int status = -1;
  const std::string text = qstest::CommandOutput("pdftotext -q -raw " + qstest::ShellQuote(path) + " -", &status);
  ASSERT_EQ(status, 0);
  std::vector<std::string> theirs;
  std::istringstream in(text);
  for (std::string w; in >> w;) theirs.push_back(w);
  EXPECT_EQ(Sorted(OurWords(doc)), Sorted(theirs));
  PDDocRelease(doc);
}

// Text before and after the thing at fault, in the font that works.
const std::string kBefore = "BT /F1 18 Tf 10 75 Td (Before) Tj ET ";
const std::string kAfter = " BT /F1 18 Tf 110 75 Td (After) Tj ET";

// A rectangle filled and a line stroked in the Separation space /CS0 over
// the alternate, with the tint transform object 6.
FaultPage Separation(const char *name, const char *warning, const char *alternate, const std::string &function) {
  return FaultPage{name,
                   warning,
                   kBefore + "/CS0 cs 0.6 scn 10 10 80 40 re f /CS0 CS 1 SCN 6 w 110 20 m 190 50 l S" + kAfter,
                   "",
                   std::string("/ColorSpace << /CS0 [/Separation /Spot /") + alternate + " 6 0 R] >>",
                   "",
                   {function}};
}

std::string Calculator(const char *ranges, const std::string &program) {
  return Stream(program, "/FunctionType 4 /Domain [0 1] /Range [" + std::string(ranges) + "]");
}

// Text in /F2 (Helvetica, object 6, given) between the text in /F1; object
// 7 is what object 6 refers to.
FaultPage FontPage(const char *name, const std::string &font, const std::string &seven) {
  return FaultPage{name, "2007001a",   kBefore + "BT /F2 18 Tf 10 40 Td (Middle) Tj ET" + kAfter, "/F2 6 0 R", "",
                   "",   {font, seven}};
}

std::string ParamName(const ::testing::TestParamInfo<FaultPage> &info) {
  std::string name;
  for (const char *c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// The appearance of a square annotation names a font its resources do not
// hold, then shows its text in one they do.
const FaultPage kAppearance{
    "appearance-font-missing",
    "2007001a",
    kBefore + kAfter,
    "",
    "",
    "/Annots [6 0 R]",
    {"<< /Type /Annot /Subtype /Square /Rect [100 5 190 45] /AP << /N 7 0 R >> >>",
     Stream("BT /F9 12 Tf /F1 12 Tf 5 12 Td (Note) Tj ET",
            "/Type /XObject /Subtype /Form /BBox [0 0 90 40] /Resources << /Font << /F1 5 0 R >> >>")}};

INSTANTIATE_TEST_SUITE_P(
    OnePage, FaultPages,
    ::testing::Values(
        // An exponential tint transform is evaluated.
        Separation("separation-exponential", nullptr, "DeviceRGB",
                   "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 0.5] /C1 [0.1 0.3 0.9] /N 2 >>"),
        // One that cannot be evaluated gives its input to every output:
        // what these two compute.
        Separation("separation-unevaluated-gray", "2007003c", "DeviceGray", Calculator("0 1", "{ }")),
        Separation("separation-unevaluated-rgb", "2007003c", "DeviceRGB", Calculator("0 1 0 1 0 1", "{ dup dup }")),
        // Objects that cannot be read (a dictionary without its end): the
        // font is drawn in the substitute, Helvetica.
        FontPage("font-dictionary-damaged", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 ",
                 "null"),
        FontPage("font-encoding-damaged", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 7 0 R >>",
                 "<< /Type /Encoding /Differences [32 /space 77 /M] /BaseEncoding /WinAnsiEncoding"),
        kAppearance),
    ParamName);

}  // namespace
