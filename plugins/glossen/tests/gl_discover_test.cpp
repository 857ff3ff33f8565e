// Line discovery on pages made by gs, cairo and LibreOffice and on small
// hand-written pages: lines by baseline, superscripts, marked content and
// its question, lines kept from an earlier edit, suspects.
#include <cmath>
#include <cstdio>
#include <map>

#include "gl_discover.h"
#include "gl_test_docs.h"
#include "qv_doc.h"

namespace gltest {
namespace {

class DiscoverTest : public GlossenTest {
 protected:
  void SetUp() override {
    GlossenTest::SetUp();
    QS_NATIVE_ONLY("pages made by gs, cairo, LibreOffice and qpdf");
    Files();
  }
  void TearDown() override {
    for (PDPage p : pages) PDPageRelease(p);
    for (PDDoc d : docs) CloseDoc(d);
    GlossenTest::TearDown();
  }
  PDPage Page(const std::string &name, QSInt32 number = 0) {
    PDDoc doc = OpenDoc(Files() + "/" + name);
    docs.push_back(doc);
    PDPage page = PDDocAcquirePage(doc, number);
    pages.push_back(page);
    return page;
  }
  std::vector<PDDoc> docs;
  std::vector<PDPage> pages;
};

struct ExpectedLine {
  double baseline;
  const char *text;
};

// One line per baseline: three shows on one baseline with wide gaps get
// spaces between them; a superscript 0.8 above stays in its line, one 1.5
// above makes a line of its own.
TEST_F(DiscoverTest, ShowsOnOneBaselineMakeOneLineAndHighSuperscriptsSplit) {
  QS_NATIVE_ONLY("gs and cairo");
  const ExpectedLine expected[] = {
      {700, "One two three"}, {650, "Basesup"}, {600, "Base"}, {601.5, "high"}, {550, "Last line of the page"}};
  for (const char *file : {"gs.pdf", "cairo.pdf"}) {
    SCOPED_TRACE(file);
    PDEContent content = PageContentGet(Page(file), false);
    ASSERT_NE(content, nullptr);
    const std::vector<LineSeen> lines = LinesOf(content);
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NEAR(lines[i].baseline, expected[i].baseline, 0.1) << i;
      EXPECT_EQ(lines[i].text, expected[i].text) << i;
    }
    // The superscript is a run of the line at 650, 0.8 above it.
    PDEText sup = LineGetText(lines[1].line);
    QSFixedMatrix m;
    PDETextGetMatrix(sup, kPDETextRun, PDETextGetNumRuns(sup) - 1, &m);
    EXPECT_NEAR(D(m.v), 650.8, 0.1);
    // Nothing is left as plain text.
    for (QSInt32 i = 0; i < PDEContentGetNumElems(content); ++i)
      EXPECT_NE(PDEObjectGetType(PDEContentGetElem(content, i)), kPDEText);
  }
}

// Every character of a LibreOffice page is in a line, in order.
TEST_F(DiscoverTest, AnOfficePageKeepsEveryCharacterInItsLines) {
  QS_NATIVE_ONLY("LibreOffice and pdftotext");
  QS_REQUIRE_TOOL("pdftotext");
  PDEContent content = PageContentGet(Page("office.pdf"), false);
  ASSERT_NE(content, nullptr);
  // Each character as its font and code: every subset font numbers its own.
  std::vector<std::pair<PDEFont, char>> ours;
  const std::vector<LineSeen> lines = LinesOf(content);
  EXPECT_GE(lines.size(), 2u);
  for (const LineSeen &l : lines) {
    PDEText t = LineGetText(l.line);
    for (QSInt32 i = 0; i < PDETextGetNumChars(t); ++i) ours.push_back({PDETextGetFont(t, kPDETextChar, i), l.text[i]});
  }
  const std::string theirs =
      qstest::CommandOutput("pdftotext -q " + qstest::ShellQuote(Files() + "/" + "office.pdf") + " -");
  // The subset font's codes stand one for one for pdftotext's characters.
  std::string plain;
  for (char c : theirs)
    if (c != '\n' && c != '\f') plain += c;
  ASSERT_EQ(ours.size(), plain.size()) << plain;
  std::map<std::pair<PDEFont, char>, char> to;
  std::map<std::pair<PDEFont, char>, std::pair<PDEFont, char>> from;
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(to.emplace(ours[i], plain[i]).first->second, plain[i]) << i;
    EXPECT_EQ(from.emplace(std::make_pair(ours[i].first, plain[i]), ours[i]).first->second, ours[i]) << i;
  }
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_GT(std::fabs(lines[i].baseline - lines[i - 1].baseline), 1.0);
}

// Text in marked content: the question once, then "Yes all" holds for the
// next page; "No" leaves the page without content and is not asked again.
TEST_F(DiscoverTest, MarkedContentAsksOnceAndYesAllHoldsForLaterPages) {
  host.fake.answers["Alert.AlertBox"] = 3;
  PDEContent first = PageContentGet(Page("marked.pdf", 0), false);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(host.fake.CallsTo("Alert.AlertBox").size(), 1u);
  EXPECT_NE(host.fake.CallsTo("Alert.AlertBox")[0].find("This page contains hidden information."), std::string::npos);
  EXPECT_EQ(LinesOf(first).size(), 1u);
  EXPECT_EQ(LinesOf(first)[0].text, "Hidden words");
  EXPECT_NE(PageContentGet(Page("marked.pdf", 1), false), nullptr);
  EXPECT_EQ(host.fake.CallsTo("Alert.AlertBox").size(), 1u);
}

TEST_F(DiscoverTest, NoToTheQuestionLeavesThePageWithoutContent) {
  host.fake.answers["Alert.AlertBox"] = 2;
  PDPage page = Page("marked.pdf", 0);
  EXPECT_EQ(PageContentGet(page, false), nullptr);
  EXPECT_EQ(PageContentGet(page, false), nullptr);
  EXPECT_EQ(host.fake.CallsTo("Alert.AlertBox").size(), 1u);
  ASSERT_EQ(PageContentCount(), 1);
  EXPECT_EQ(PageContentEntryAt(0)->lockCount, 1);
}

// Lines written by an earlier edit are kept, and no question is asked.
TEST_F(DiscoverTest, LinesOfAnEarlierEditAreKeptWithoutAQuestion) {
  PDEContent content = PageContentGet(Page("lines.pdf"), false);
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(host.fake.CallsTo("Alert.AlertBox").empty());
  const std::vector<LineSeen> lines = LinesOf(content);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Centred line");
  EXPECT_EQ(LineGetJustification(lines[0].line), kGLJustCentre);
  EXPECT_EQ(LineGetParent(lines[0].line), content);
  EXPECT_EQ(LineGetParent(lines[1].line), content);
}

// An invisible word over a picture 0.18 to its left is a suspect, with its
// marker path right after its line; visible text is not.
TEST_F(DiscoverTest, AnInvisibleWordOverItsPictureIsASuspect) {
  PDPage page = Page("suspect.pdf");
  PDEContent content = PageContentGet(page, false);
  ASSERT_NE(content, nullptr);
  SuspectRec *list = nullptr;
  ASSERT_EQ(SuspectList(page, &list), 1);
  EXPECT_EQ(list[0].position, 0);
  EXPECT_EQ(list[0].length, 4);
  EXPECT_EQ(PDEObjectGetType(list[0].image), kPDEImage);
  EXPECT_NEAR(D(list[0].box.left), 71.82, 0.01);
  QSInt32 at = -1;
  for (QSInt32 i = 0; i < PDEContentGetNumElems(content); ++i)
    if (PDEContentGetElem(content, i) == list[0].marker) at = i;
  ASSERT_GT(at, 0);
  EXPECT_TRUE(LineIsLine(PDEContentGetElem(content, at - 1)));
  EXPECT_EQ(PDEPathGetPaintOp(list[0].marker), kPDEFill);
  EXPECT_EQ(SuspectFind(page, list[0].image, nullptr), 0);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

class ShownPageTest : public DiscoverTest {
 protected:
  ShownPageTest() { windows = true; }
};

// A page of a viewer document: the wait cursor while it is prepared, and
// closing the document drops its entries.
TEST_F(ShownPageTest, PreparingShowsTheWaitCursorAndClosingDropsTheEntries) {
  QSPathName p = QSPathFromCString((Files() + "/gs.pdf").c_str());
  QVDoc view = QVDocOpenFromFile(p, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, p);
  ASSERT_NE(view, nullptr);
  PDDoc doc = QVDocGetPDDoc(view);
  PDPage page = PDDocAcquirePage(doc, 0);
  host.fake.calls.clear();
  PDEContent content = PageContentGet(page, false);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(host.fake.CallsTo("Sys.GetStandardCursor"), std::vector<std::string>{"Sys.GetStandardCursor(1112)"});
  EXPECT_EQ(host.fake.CallsTo("Sys.SetCursor").size(), 2u);
  PDPageRelease(page);
  EXPECT_EQ(PageContentCount(), 1);
  PDEResCacheDrop(PDDocGetLymDoc(doc));
  EXPECT_TRUE(QVDocClose(view, 1));
  EXPECT_EQ(PageContentCount(), 0);
}

}  // namespace
}  // namespace gltest
