// The Article tool on real pages: the bead labels and their cap, the hit
// codes, new articles and beads by dragging, the plus box, joining two
// articles, deleting a bead or an article, walking the ring with Enter, the
// view given back when adding ends, the tool's menu item and cursors, and a
// new article saved and read back by qpdf.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "doc_priv.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pd_thread.h"
#include "qs_test_tools.h"
#include "qv_app.h"
#include "qv_article_read.h"
#include "qv_article_tool.h"
#include "qv_builtin_tools.h"
#include "qv_pageview.h"
#include "qv_selection.h"
#include "qv_tool.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

using qvtools_test::gMouse;
using qvtools_test::MousePosition;
using qvtools_test::StillDown;

// Label texts as drawn, 6 pixels a character and 10 high.
std::vector<std::string> gTexts;
void QSCALL MeasureText(QVPort, const char *, QSInt32 length, QSInt32 *width, QSInt32 *height) {
  if (width) *width = 6 * length;
  if (height) *height = 10;
}
void QSCALL DrawText(QVPort, const char *text, QSInt32 length, QSInt16, QSInt16) {
  gTexts.emplace_back(text, (size_t)length);
}

int gArticleDialogs;
QSInt16 QSCALL ArticleDialog(QVDoc, void *) {
  gArticleDialogs++;
  return 1;
}

// Three 300 x 300 pages. Article "A": two beads across the top of page 1
// and one on page 2; article "B": two overlapping beads low on page 1, the
// second one's label inside the first one.
std::string BeadsFile() {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Threads [10 0 R 11 0 R] >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /B [20 0 R 21 0 R 30 0 R 31 0 R] >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /B [22 0 R] >>");
  b.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>");
  b.Add(10, "<< /Type /Thread /F 20 0 R /I << /Title (A) >> >>");
  b.Add(11, "<< /Type /Thread /F 30 0 R /I << /Title (B) >> >>");
  b.Add(20, "<< /Type /Bead /T 10 0 R /N 21 0 R /V 22 0 R /P 3 0 R /R [20 150 140 280] >>");
  b.Add(21, "<< /Type /Bead /N 22 0 R /V 20 0 R /P 3 0 R /R [160 150 280 280] >>");
  b.Add(22, "<< /Type /Bead /N 20 0 R /V 21 0 R /P 4 0 R /R [20 20 280 280] >>");
  b.Add(30, "<< /Type /Bead /T 11 0 R /N 31 0 R /V 31 0 R /P 3 0 R /R [20 20 140 130] >>");
  b.Add(31, "<< /Type /Bead /N 30 0 R /V 30 0 R /P 3 0 R /R [60 60 200 120] >>");
  return b.Build();
}

class ArticleTool : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;
  QVTool tool = nullptr;

  void SetUp() override {
    fake.uiStrings[349] = "&Article";
    ToolsApp::SetUp();
    gMouse.points.clear();
    gMouse.next = 0;
    gTexts.clear();
    gArticleDialogs = 0;
    fake.sys.MouseStillDown = StillDown;
    fake.viewKinds[0].GetMousePosition = MousePosition;
    fake.port.MeasureText = MeasureText;
    fake.port.DrawText = DrawText;
    fake.dialog.ArticleProperties = ArticleDialog;
    fake.uiStrings[268] = "The article box is too small.";
    fake.uiStrings[397] = "Adding beads: click here to end";
    fake.uiStrings[267] = "Delete the bead or the whole article?";
    fake.uiStrings[270] = "Bead";
    fake.uiStrings[269] = "Article";
    fake.uiStrings[31] = "Cancel";
    tool = QVThreadToolGet();
    ASSERT_EQ(QVAppGetToolByName(QSAtomFromString("Thread")), tool);
  }
  void TearDown() override {
    if (doc) QVDocClearSelection(doc, 0);
    QVAppSetActiveTool(QVAppGetDefaultTool(), 1);
    ToolsApp::TearDown();
  }
  void Show(const std::string &bytes, const char *name = "beads.pdf") {
    doc = Open(name, bytes);
    ASSERT_NE(doc, nullptr);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
    QVPageViewGoTo(pv, 0);
    QVPageViewScrollTo(pv, 0, 0);
    QVAppSetActiveTool(tool, 1);
    ASSERT_EQ(QVAppGetActiveTool(), tool);
  }
  PDDoc Pd() { return QVDocGetPDDoc(doc); }
  PDThread Thread(QSInt32 i) { return PDDocGetThread(Pd(), i); }
  // Bead i of article a, walking from its first bead.
  PDBead Bead(QSInt32 a, QSInt32 i) {
    PDBead b = PDThreadGetFirstBead(Thread(a));
    while (i-- > 0) b = PDBeadGetNext(b);
    return b;
  }
  // A page point at 100%: y grows downwards from the page's top.
  static std::pair<int, int> Dev(int x, int y) { return {x, 300 - y}; }
  QSDevRect Rect(PDBead bead) {
    QSDevRect r{};
    QVPageViewGetBeadRect(pv, bead, &r);
    return r;
  }
  // A press at the device point, the mouse then at these device points.
  void Press(QSInt32 x, QSInt32 y, const std::vector<std::pair<int, int>> &moves, QSInt32 flags = 0,
             QSInt32 clicks = 1) {
    qvtools_test::PlayMoves(pv, moves);
    QVToolDispatchClick(tool, pv, x, y, flags, clicks);
  }
  // A drag from one device point to another on the current page.
  void Drag(int x0, int y0, int x1, int y1, QSInt32 flags = 0) { Press(x0, y0, {{x1, y1}, {x1, y1}}, flags); }
  QSInt32 Beads(QSInt32 a) { return PDThreadGetNumBeads(Thread(a)); }
  std::string ArticleTitle(QSInt32 a) {
    char t[32] = "";
    const QSInt32 n = PDThreadGetInfo(Thread(a), "Title", t, sizeof t);
    return std::string(t, (size_t)std::max<QSInt32>(n, 0));
  }
  std::vector<std::string> LabelsDrawn(QSInt32 page) {
    gTexts.clear();
    const QSInt32 current = QVPageViewGetPageNum(pv);
    QVPageViewSetPageNum(pv, page);
    QVArticleDrawBeads(pv, nullptr, (void *)1);
    QVPageViewSetPageNum(pv, current);
    std::vector<std::string> texts = gTexts;
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  bool Selected(PDBead bead) {
    PDBead s = LymObjGetNull();
    return QVArticleToolGetSelection(tool, &s, nullptr, nullptr) && PDBeadEqual(s, bead);
  }
  // The new article of the drags on the current page: the first starts
  // it.
  void AddBeads(const std::vector<QSDevRect> &rects) {
    for (const QSDevRect &r : rects) Drag(r.left, r.top, r.right, r.bottom);
  }
};

TEST_F(ArticleTool, LabelsNumberTheArticleAndTheBeadWithNumbersAbove999Capped) {
  struct Case {
    QSInt32 article, bead;
    const char *text;
  };
  const Case cases[] = {{1, 1, "1-1"},      {3, 12, "3-12"},    {999, 999, "999-999"},
                        {1000, 5, "999-5"}, {2, 1000, "2-999"}, {123456, 70000, "999-999"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    char text[16] = "";
    EXPECT_EQ(QVArticleBeadLabel(c.article, c.bead, text, sizeof text), (QSInt32)std::string(c.text).size());
    EXPECT_STREQ(text, c.text);
  }
  char small[4] = "";
  EXPECT_EQ(QVArticleBeadLabel(3, 12, small, sizeof small), 3);
  EXPECT_STREQ(small, "3-1");

  // On the page: the file's beads, then bead 12 of a third article and
  // articles 1000 and 1001 on the third page.
  Show(BeadsFile());
  EXPECT_EQ(LabelsDrawn(0), (std::vector<std::string>{"1-1", "1-2", "2-1", "2-2"}));
  EXPECT_EQ(LabelsDrawn(1), (std::vector<std::string>{"1-3"}));
  PDPage third = PDDocAcquirePage(Pd(), 2);
  const QSFixedRect r{10 << 16, 50 << 16, 50 << 16, 10 << 16};
  PDThread twelve = PDThreadNew(Pd());
  PDDocAddThread(Pd(), -2, twelve);
  PDBead last = PDBeadNew(third, &r);
  PDThreadSetFirstBead(twelve, last);
  for (int i = 1; i < 12; i++) {
    PDBead b = PDBeadNew(third, &r);
    PDBeadInsert(last, b);
    last = b;
  }
  while (PDDocGetNumThreads(Pd()) < 1001) {
    PDThread t = PDThreadNew(Pd());
    PDDocAddThread(Pd(), -2, t);
    PDThreadSetFirstBead(t, PDBeadNew(third, &r));
  }
  PDPageRelease(third);
  const std::vector<std::string> labels = LabelsDrawn(2);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "3-12"), 1);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "998-1"), 1);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "999-1"), 3);  // articles 999, 1000 and 1001
}

TEST_F(ArticleTool, HitCodesTellHandlesLabelsPlusBoxAndWhichBeadIsUnderThePoint) {
  Show(BeadsFile());
  const PDBead a1 = Bead(0, 0), a2 = Bead(0, 1), b1 = Bead(1, 0), b2 = Bead(1, 1);
  const PDBead none = LymObjGetNull();
  struct Case {
    const char *what;
    bool a1Selected;
    std::pair<int, int> point;  // device
    QSInt32 code;
    PDBead bead;
  };
  const Case cases[] = {
      {"a1's middle", false, Dev(80, 215), QVArticleHitOther, a1},
      {"a1's label", false, Dev(80, 285), QVArticleHitOtherLabel, a1},
      {"a1's right edge", false, Dev(140, 215), QVArticleHitNone, none},
      {"a1's bottom edge", false, {80, 150}, QVArticleHitNone, none},
      {"both B beads: the later", false, Dev(100, 100), QVArticleHitOther, b2},
      {"b2's label inside b1", false, Dev(125, 125), QVArticleHitOtherLabel, b2},
      {"only b1", false, Dev(30, 30), QVArticleHitOther, b1},
      {"empty area", false, Dev(290, 10), QVArticleHitNone, none},
      {"top-left handle", true, {22, 22}, 1, a1},
      {"top-right handle", true, {137, 22}, 2, a1},
      {"bottom-right handle", true, {137, 147}, 3, a1},
      {"bottom-left handle", true, {22, 147}, 4, a1},
      {"inside the selected", true, {80, 85}, QVArticleHitSelected, a1},
      {"selected label", true, {80, 15}, QVArticleHitSelectedLabel, a1},
      {"plus box", true, {126, 154}, QVArticleHitPlusBox, a1},
      {"another bead", true, {200, 85}, QVArticleHitOther, a2},
      {"another label", true, {220, 15}, QVArticleHitOtherLabel, a2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.a1Selected)
      QVArticleSelectBead(tool, doc, a1);
    else
      QVDocClearSelection(doc, 1);
    PDBead found = LymObjGetNull();
    EXPECT_EQ(QVArticleHitTest(pv, c.point.first, c.point.second, &found, tool), c.code);
    if (c.code) {
      EXPECT_TRUE(PDBeadEqual(found, c.bead));
    }
  }
  // A selected bead on another page does not count on this one.
  QVArticleSelectBead(tool, doc, Bead(0, 2));
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  QVPageViewGoTo(pv, 0);
  PDBead found = LymObjGetNull();
  EXPECT_EQ(QVArticleHitTest(pv, 80, 85, &found, tool), QVArticleHitOther);
  EXPECT_TRUE(PDBeadEqual(found, a1));
}

TEST_F(ArticleTool, ADragOf8PixelsIsRefusedAndALargerOneStartsAnArticleAtTheEnd) {
  Show(BeadsFile());
  fake.calls.clear();
  Drag(200, 270, 208, 278);
  EXPECT_EQ(PDDocGetNumThreads(Pd()), 2);
  bool told = false;
  for (const std::string &c : fake.CallsTo("Alert"))
    told |= c.find("The article box is too small.") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 0);
  // 9 pixels one way are enough.
  Drag(200, 270, 209, 272);
  ASSERT_EQ(PDDocGetNumThreads(Pd()), 3);
  EXPECT_EQ(Beads(2), 1);
  EXPECT_TRUE(Selected(Bead(2, 0)));
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 1);
  EXPECT_EQ(QVDocGetSelectionType(doc), QSAtomFromString("Thread"));
  EXPECT_EQ(doc->statusText, "Adding beads: click here to end");
  EXPECT_EQ(doc->statusValue2, 397);
  EXPECT_EQ(LabelsDrawn(0), (std::vector<std::string>{"1-1", "1-2", "2-1", "2-2", "3-1"}));
  // The status line's click ends adding and shows the page size again.
  QVAppGetDocProcs()->statusClick(doc);
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 0);
  EXPECT_EQ(doc->statusValue2, 0);
  EXPECT_EQ(gArticleDialogs, 1);
}

TEST_F(ArticleTool, ABeadDrawnAfterThePlusBoxIsInsertedAndTheFollowingLabelsRenumber) {
  Show(BeadsFile());
  // A new article of five beads in a column on page 3.
  QVPageViewGoTo(pv, 2);
  AddBeads({{20, 10, 100, 50}, {20, 60, 100, 100}, {20, 110, 100, 150}, {20, 160, 100, 200}, {20, 210, 100, 250}});
  ASSERT_EQ(PDDocGetNumThreads(Pd()), 3);
  ASSERT_EQ(Beads(2), 5);
  QVAppGetDocProcs()->statusClick(doc);
  ASSERT_EQ(QVArticleToolGetAddingMode(tool), 0);
  QVPageViewGoTo(pv, 2);
  // The third bead selected; its plus box starts adding after it.
  const PDBead third = Bead(2, 2);
  const QSDevRect r = Rect(third);
  Press((r.left + r.right) / 2, (r.top + r.bottom) / 2, {});
  ASSERT_TRUE(Selected(third));
  Press(r.right - 14, r.bottom + 4, {});
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 1);
  EXPECT_EQ(doc->statusValue2, 397);
  gTexts.clear();
  Drag(150, 110, 250, 150);
  ASSERT_EQ(Beads(2), 6);
  EXPECT_EQ(PDBeadGetIndex(Bead(2, 3)), 3);
  QSDevRect added = Rect(Bead(2, 3));
  EXPECT_EQ(added.left, 150);
  EXPECT_EQ(added.right, 250);
  EXPECT_TRUE(Selected(Bead(2, 3)));
  // The former beads 4 and 5 were drawn again as 5 and 6.
  std::sort(gTexts.begin(), gTexts.end());
  EXPECT_TRUE(std::count(gTexts.begin(), gTexts.end(), "3-5") == 1 &&
              std::count(gTexts.begin(), gTexts.end(), "3-6") == 1)
      << ::testing::PrintToString(gTexts);
  EXPECT_EQ(LabelsDrawn(2), (std::vector<std::string>{"3-1", "3-2", "3-3", "3-4", "3-5", "3-6"}));
  // Adding went on from the plus box: no view was remembered, so ending it
  // opens no properties.
  const QSInt32 dialogs = gArticleDialogs;
  EXPECT_TRUE(QVToolDispatchKeyDown(tool, 13, 0));
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 0);
  EXPECT_EQ(gArticleDialogs, dialogs);
}

TEST_F(ArticleTool, ACtrlClickWhileAddingJoinsTheOtherArticleToTheEnd) {
  Show(BeadsFile());
  // Article 3 of two beads on page 3, and article 4 of three beads there.
  QVPageViewGoTo(pv, 2);
  AddBeads({{20, 10, 100, 50}, {20, 60, 100, 100}});
  QVToolDispatchKeyDown(tool, 27, 0);
  QVPageViewGoTo(pv, 2);
  AddBeads({{150, 10, 250, 50}, {150, 60, 250, 100}, {150, 110, 250, 150}});
  QVToolDispatchKeyDown(tool, 27, 0);
  ASSERT_EQ(PDDocGetNumThreads(Pd()), 4);
  std::vector<PDBead> expected;
  for (QSInt32 i = 0; i < 2; i++) expected.push_back(Bead(2, i));
  for (QSInt32 i = 0; i < 3; i++) expected.push_back(Bead(3, i));
  // Adding again after article 3's last bead, then Ctrl on article 1's
  // second bead: not the same article, but a join of the fourth instead.
  QVPageViewGoTo(pv, 2);
  const QSDevRect last = Rect(Bead(2, 1));
  Press(last.left + 40, last.top + 20, {});
  Press(last.right - 14, last.bottom + 4, {});
  ASSERT_EQ(QVArticleToolGetAddingMode(tool), 1);
  const QSDevRect other = Rect(Bead(3, 1));
  Press(other.left + 40, other.top + 20, {}, QVModCtrl);
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 0);
  ASSERT_EQ(PDDocGetNumThreads(Pd()), 3);
  ASSERT_EQ(Beads(2), 5);
  for (QSInt32 i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(PDBeadEqual(Bead(2, i), expected[(size_t)i]));
    EXPECT_TRUE(PDThreadEqual(PDBeadGetThread(Bead(2, i)), Thread(2)));
  }
  EXPECT_EQ(LabelsDrawn(2), (std::vector<std::string>{"3-1", "3-2", "3-3", "3-4", "3-5"}));

  // Joining an earlier article: the later numbers shift down.
  QVPageViewGoTo(pv, 1);
  const QSDevRect a3 = Rect(Bead(0, 2));
  Press(a3.left + 40, a3.top + 40, {});
  Press(a3.right - 14, a3.bottom - 20, {});  // inside: a move of nothing
  QVPageViewGoTo(pv, 0);
  QVArticleSelectBead(tool, doc, Bead(1, 1));
  const QSDevRect b2 = Rect(Bead(1, 1));
  Press(b2.right - 14, b2.bottom + 4, {});
  ASSERT_EQ(QVArticleToolGetAddingMode(tool), 1);
  const QSDevRect a1 = Rect(Bead(0, 0));
  Press(a1.left + 40, a1.top + 40, {}, QVModCtrl);
  ASSERT_EQ(PDDocGetNumThreads(Pd()), 2);
  EXPECT_EQ(ArticleTitle(0), "B");
  EXPECT_EQ(Beads(0), 5);
  EXPECT_EQ(LabelsDrawn(0), (std::vector<std::string>{"1-1", "1-2", "1-3", "1-4"}));
  EXPECT_EQ(LabelsDrawn(2), (std::vector<std::string>{"2-1", "2-2", "2-3", "2-4", "2-5"}));
}

TEST_F(ArticleTool, DeleteAsksWhetherABeadOrTheArticleGoes) {
  Show(BeadsFile());
  struct Case {
    const char *what;
    QSInt32 article, bead;
    QSInt32 answer;
    bool deleted;
    QSInt32 articles;             // after
    std::vector<QSInt32> counts;  // beads of each article after
  };
  const Case cases[] = {
      {"cancel", 0, 1, 3, false, 2, {3, 2}},        {"the middle bead", 0, 1, 1, true, 2, {2, 2}},
      {"the whole article", 0, 0, 2, true, 1, {2}}, {"a bead", 0, 0, 1, true, 1, {1}},
      {"the only bead", 0, 0, 1, true, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QVPageViewGoTo(pv, 0);
    QVArticleSelectBead(tool, doc, Bead(c.article, c.bead));
    fake.answers["Alert.AlertBox"] = c.answer;
    fake.calls.clear();
    EXPECT_EQ(QVDocDeleteSelection(doc) != 0, c.deleted);
    const std::vector<std::string> alerts = fake.CallsTo("Alert.AlertBox");
    ASSERT_EQ(alerts.size(), 1u);
    const std::string &a = alerts[0];
    const size_t m = a.find("Delete the bead or the whole article?"), b1 = a.find("Bead"), b2 = a.find("Article"),
                 b3 = a.find("Cancel");
    EXPECT_TRUE(m != std::string::npos && m < b1 && b1 < b2 && b2 < b3 && b3 != std::string::npos) << a;
    ASSERT_EQ(PDDocGetNumThreads(Pd()), c.articles);
    std::vector<QSInt32> counts;
    for (QSInt32 i = 0; i < c.articles; i++) counts.push_back(Beads(i));
    EXPECT_EQ(counts, c.counts);
    QSInt32 index = -1;
    EXPECT_EQ(QVArticleToolGetSelection(tool, nullptr, &index, nullptr) != 0, !c.deleted);
    if (c.deleted) {
      EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
    }
  }
  fake.answers["Alert.AlertBox"] = 1;
  // The B beads became article 1 and were renumbered; page 1 holds them
  // alone now.
}

TEST_F(ArticleTool, DeletingTheMiddleBeadRenumbersTheLabelsAfterIt) {
  Show(BeadsFile());
  QVArticleSelectBead(tool, doc, Bead(0, 1));
  fake.answers["Alert.AlertBox"] = 1;
  ASSERT_TRUE(QVDocDeleteSelection(doc));
  EXPECT_EQ(LabelsDrawn(0), (std::vector<std::string>{"1-1", "2-1", "2-2"}));
  EXPECT_EQ(LabelsDrawn(1), (std::vector<std::string>{"1-2"}));
}

TEST_F(ArticleTool, EnterWalksTheRingAndShiftEnterWalksItBack) {
  Show(BeadsFile());
  QVArticleSelectBead(tool, doc, Bead(0, 2));
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  struct Step {
    QSInt32 flags;
    QSInt32 bead, page;
  };
  const Step steps[] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 1}, {0, 0, 0}, {QVModShift, 2, 1}, {QVModShift, 1, 0}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.bead);
    EXPECT_TRUE(QVToolDispatchKeyDown(tool, 13, s.flags));
    QSInt32 article = -1, bead = -1;
    ASSERT_TRUE(QVArticleToolGetSelection(tool, nullptr, &article, &bead));
    EXPECT_EQ(article, 0);
    EXPECT_EQ(bead, s.bead);
    EXPECT_EQ(QVPageViewGetPageNum(pv), s.page);
  }
  // Other keys, and Enter with nothing selected, are left to the page view.
  EXPECT_FALSE(QVToolDispatchKeyDown(tool, 'a', 0));
  QVDocClearSelection(doc, 1);
  EXPECT_FALSE(QVToolDispatchKeyDown(tool, 13, 0));
  // A document closed while adding takes the selection and adding along.
  QVArticleSelectBead(tool, doc, Bead(0, 0));
  const QSDevRect r = Rect(Bead(0, 0));
  Press(r.right - 14, r.bottom + 4, {});
  ASSERT_EQ(QVArticleToolGetAddingMode(tool), 1);
  ASSERT_TRUE(QVDocClose(doc, 1));
  doc = nullptr;
  pv = nullptr;
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 0);
  EXPECT_FALSE(QVArticleToolGetSelection(tool, nullptr, nullptr, nullptr));
  EXPECT_FALSE(QVToolDispatchKeyDown(tool, 13, 0));
  EXPECT_FALSE(QVToolDispatchKeyDown(tool, 27, 0));
}

TEST_F(ArticleTool, AddingOnOtherPagesThenEnterGivesTheViewBackAndOpensTheProperties) {
  Show(BeadsFile());
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x20000);
  QVPageViewGoTo(pv, 2);
  QVPageViewScrollTo(pv, 40, 60);
  QSInt32 x0 = 0, y0 = 0;
  QVPageViewGetOrigin(pv, &x0, &y0);
  ASSERT_TRUE(x0 > 0 && y0 > 0);
  Drag(x0 + 10, y0 + 10, x0 + 80, y0 + 60);
  ASSERT_EQ(PDDocGetNumThreads(Pd()), 3);
  // On to other pages, another zoom, and more beads.
  QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
  for (QSInt32 page : {0, 1}) {
    QVPageViewGoTo(pv, page);
    QVPageViewScrollTo(pv, 0, 0);
    Drag(200, 200, 260, 260);
  }
  ASSERT_EQ(Beads(2), 3);
  QSInt32 pages[3];
  for (QSInt32 i = 0; i < 3; i++) {
    PDPage p = PDBeadGetPage(Bead(2, i), Pd());
    pages[i] = PDPageGetNumber(p);
    PDPageRelease(p);
  }
  EXPECT_EQ(std::vector<QSInt32>(pages, pages + 3), (std::vector<QSInt32>{2, 0, 1}));
  EXPECT_EQ(gArticleDialogs, 0);
  EXPECT_TRUE(QVToolDispatchKeyDown(tool, 13, 0));
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 0);
  EXPECT_EQ(gArticleDialogs, 1);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 2);
  EXPECT_EQ(QVPageViewGetZoom(pv), 0x20000);
  QSInt32 x1 = 0, y1 = 0;
  QVPageViewGetOrigin(pv, &x1, &y1);
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0);
  EXPECT_EQ(doc->statusValue2, 0);
  // The bead stays selected; Esc is not handled once adding ended.
  EXPECT_TRUE(Selected(Bead(2, 1)) || Selected(Bead(2, 2)));
  EXPECT_FALSE(QVToolDispatchKeyDown(tool, 27, 0));
}

TEST_F(ArticleTool, BeadsAreMovedByTheirInsideAndResizedByTheirCorners) {
  Show(BeadsFile());
  const PDBead a1 = Bead(0, 0);
  const QSDevRect r = Rect(a1);  // (20, 20, 140, 150)
  // Selected and moved by (30, 40) in one press.
  Press(80, 85, {{80, 85}, {110, 125}, {110, 125}});
  EXPECT_TRUE(Selected(a1));
  QSFixedRect page{};
  PDBeadGetRect(a1, &page);
  EXPECT_EQ(page.left, 50 << 16);
  EXPECT_EQ(page.right, 170 << 16);
  EXPECT_EQ(page.top, 240 << 16);
  EXPECT_EQ(page.bottom, 110 << 16);
  // The bottom-right corner pulled out by (20, 10).
  const QSDevRect moved = Rect(a1);
  EXPECT_EQ(moved.left, r.left + 30);
  Press(moved.right - 2, moved.bottom - 2, {{moved.right - 2, moved.bottom - 2}, {moved.right + 18, moved.bottom + 8}});
  PDBeadGetRect(a1, &page);
  EXPECT_EQ(page.left, 50 << 16);
  EXPECT_EQ(page.top, 240 << 16);
  EXPECT_EQ(page.right, 190 << 16);
  EXPECT_EQ(page.bottom, 100 << 16);
  // A double click on a bead opens its article's properties.
  Press(200, 85, {}, 0, 2);
  EXPECT_EQ(gArticleDialogs, 1);
}

TEST_F(ArticleTool, BeadsAreNeitherDrawnNorHitUnderAnotherToolOrInAnotherProgramsWindow) {
  Show(BeadsFile());
  EXPECT_EQ(LabelsDrawn(0).size(), 4u);
  // Another tool while adding to a new article: its properties open where
  // the view is, the selection is given up, nothing is drawn.
  Drag(200, 270, 260, 290);
  ASSERT_EQ(QVArticleToolGetAddingMode(tool), 1);
  QVPageViewGoTo(pv, 1);
  QVAppSetActiveTool(QVAppGetDefaultTool(), 1);
  EXPECT_EQ(gArticleDialogs, 1);
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 0);
  EXPECT_EQ(QVPageViewGetPageNum(pv), 1);
  EXPECT_EQ(doc->statusValue2, 0);
  QVPageViewGoTo(pv, 0);
  ASSERT_EQ(PDDocGetNumThreads(Pd()), 3);
  EXPECT_FALSE(QVArticleToolGetSelection(tool, nullptr, nullptr, nullptr));
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);
  EXPECT_TRUE(LabelsDrawn(0).empty());
  // The Hand's click on a bead reads the article, it does not select it.
  QVToolDispatchClick(QVHandToolGet(), pv, 80, 85, 0, 1);
  EXPECT_FALSE(QVArticleToolGetSelection(tool, nullptr, nullptr, nullptr));

  // Inside another program's window: nothing drawn, clicks make nothing.
  QVAppSetActiveTool(tool, 1);
  const QVDocWindowType *own = doc->type;
  QVDocWindowType external = *own;
  external.name = "EXTERNAL";
  doc->type = &external;
  EXPECT_TRUE(LabelsDrawn(0).empty());
  Drag(200, 270, 260, 290);
  EXPECT_EQ(PDDocGetNumThreads(Pd()), 3);
  doc->type = own;
  // A document that may not change makes nothing either.
  QVDoc locked = Open("locked.pdf", BeadsFile(), true);
  ASSERT_NE(locked, nullptr);
  QVPageView lpv = QVDocGetPageView(locked);
  gMouse.points = {{200, 270}, {260, 290}};
  gMouse.next = 0;
  QVToolDispatchClick(tool, lpv, 200, 270, 0, 1);
  EXPECT_EQ(PDDocGetNumThreads(QVDocGetPDDoc(locked)), 2);
  EXPECT_EQ(PDDocGetNumThreads(Pd()), 3);
}

TEST_F(ArticleTool, TheToolHasItsMenuItemAndCursors) {
  QVMenuItem item = Item("Thread");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Title(item), "&Article");
  QVMenu tools = QVMenubarAcquireMenuByName(QVAppGetMenubar(), "Tools");
  const std::vector<std::string> names = ItemNames(tools);
  QVMenuRelease(tools);
  const auto at = std::find(names.begin(), names.end(), "Thread");
  ASSERT_NE(at, names.end());
  EXPECT_EQ(*(at - 1), "Link");
  Show(BeadsFile());
  QVAppSetActiveTool(QVAppGetDefaultTool(), 1);
  EXPECT_TRUE(Enabled("Thread"));
  Choose("Thread");
  EXPECT_EQ(QVAppGetActiveTool(), tool);
  EXPECT_TRUE(Marked("Thread"));

  auto cursor = [&](std::pair<int, int> p, QSUns16 modifiers) {
    fake.calls.clear();
    fake.answers["Sys.GetModifiers"] = modifiers;
    QVToolDispatchAdjustCursor(tool, pv, p.first, p.second);
    fake.answers["Sys.GetModifiers"] = 0;
    const std::vector<std::string> set = fake.CallsTo("Sys.GetStandardCursor");
    return set.empty() ? -1 : std::atoi(set.back().c_str() + set.back().find('(') + 1);
  };
  EXPECT_EQ(cursor(Dev(290, 10), 0), 1000);
  EXPECT_EQ(cursor({80, 85}, 0), 0);
  QVArticleSelectBead(tool, doc, Bead(0, 0));
  EXPECT_EQ(cursor({22, 22}, 0), 1204);
  EXPECT_EQ(cursor({137, 147}, 0), 1204);
  EXPECT_EQ(cursor({137, 22}, 0), 1205);
  EXPECT_EQ(cursor({126, 154}, 0), 1119);
  // Adding: a bead of another article joins under Ctrl, Ctrl+Shift ends.
  Press(126, 154, {});
  ASSERT_EQ(QVArticleToolGetAddingMode(tool), 1);
  EXPECT_EQ(cursor(Dev(290, 10), 0), 1119);
  EXPECT_EQ(cursor(Dev(30, 30), QVModCtrl), 1211);
  EXPECT_EQ(cursor({200, 85}, QVModCtrl), 1119);  // the same article
  EXPECT_EQ(cursor(Dev(30, 30), QVModCtrl | QVModShift), 1212);
  Press(290, 290, {}, QVModCtrl | QVModShift);
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 0);
}

// Page 1 lists a sound bead, a number, a bead of no article whose ring
// loops on itself, and a dictionary without R; article 2's ring runs into
// a bead that points back to the middle (rho-shaped).
std::string DamagedFile() {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Threads [10 0 R 11 0 R] >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /B [20 0 R 5 21 0 R 22 0 R 30 0 R 31 0 R] >>");
  b.Add(10, "<< /Type /Thread /F 20 0 R >>");
  b.Add(11, "<< /Type /Thread /F 30 0 R >>");
  b.Add(20, "<< /Type /Bead /T 10 0 R /N 20 0 R /V 20 0 R /P 3 0 R /R [20 150 140 280] >>");
  b.Add(21, "<< /Type /Bead /N 21 0 R /V 21 0 R /P 3 0 R /R [160 150 280 280] >>");
  b.Add(22, "<< /Type /Bead /N 22 0 R /P 3 0 R >>");
  b.Add(30, "<< /Type /Bead /T 11 0 R /N 31 0 R /V 32 0 R /P 3 0 R /R [20 20 140 130] >>");
  b.Add(31, "<< /Type /Bead /N 32 0 R /V 30 0 R /P 3 0 R /R [160 20 280 130] >>");
  b.Add(32, "<< /Type /Bead /N 31 0 R /V 31 0 R /P 3 0 R /R [0 0 10 10] >>");
  return b.Build();
}

TEST_F(ArticleTool, DamagedBeadsAreShownAndEditedWithoutHangingOrCrashing) {
  Show(DamagedFile());
  // Beads whose ring never reaches their article's first bead have no
  // label, and cannot be selected.
  EXPECT_EQ(LabelsDrawn(0), (std::vector<std::string>{"1-1", "2-1"}));
  PDBead found = LymObjGetNull();
  EXPECT_EQ(QVArticleHitTest(pv, 200, 85, &found, tool), QVArticleHitOther);
  Press(200, 85, {});
  EXPECT_FALSE(QVArticleToolGetSelection(tool, nullptr, nullptr, nullptr));
  QVArticleSelectBead(tool, doc, Bead(1, 0));
  ASSERT_TRUE(QVArticleToolGetSelection(tool, nullptr, nullptr, nullptr));
  EXPECT_TRUE(QVToolDispatchKeyDown(tool, 13, 0));
  EXPECT_FALSE(QVArticleToolGetSelection(tool, nullptr, nullptr, nullptr));
  // Joining the looping article walks it once.
  QVArticleSelectBead(tool, doc, Bead(0, 0));
  const QSDevRect r = Rect(Bead(0, 0));
  Press(r.right - 14, r.bottom + 4, {});
  ASSERT_EQ(QVArticleToolGetAddingMode(tool), 1);
  Press(30, 200, {}, QVModCtrl);
  EXPECT_EQ(QVArticleToolGetAddingMode(tool), 0);
  ASSERT_EQ(PDDocGetNumThreads(Pd()), 1);
  EXPECT_GE(Beads(0), 2);
  // Deleting the whole article ends on its ring too.
  QVArticleSelectBead(tool, doc, Bead(0, 0));
  fake.answers["Alert.AlertBox"] = 2;
  EXPECT_TRUE(QVDocDeleteSelection(doc));
  fake.answers["Alert.AlertBox"] = 1;
  EXPECT_EQ(PDDocGetNumThreads(Pd()), 0);
}

// A new article of two beads on the pages of a Ghostscript file, saved,
// opened again and read by qpdf.
TEST_F(ArticleTool, ANewArticleIsSavedWithItsBeadsAndQpdfReadsThem) {
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("python3");
  const std::string ps = folder.Write("two.ps",
                                      "%!PS\n<< /PageSize [300 300] >> setpagedevice\n"
                                      "/Times-Roman findfont 12 scalefont setfont\n"
                                      "20 270 moveto (One) show showpage 20 270 moveto (Two) show showpage\n");
  const std::string made = folder / "gs-two.pdf";
  ASSERT_EQ(qstest::RunCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                               qstest::ShellQuote(made) + " " + qstest::ShellQuote(ps)),
            0);
  Show(folder.Read("gs-two.pdf"), "gs.pdf");
  ASSERT_EQ(PDDocGetNumThreads(Pd()), 0);
  Drag(20, 30, 150, 140);
  QVPageViewGoTo(pv, 1);
  QVPageViewScrollTo(pv, 0, 0);
  Drag(100, 100, 280, 290);
  EXPECT_TRUE(QVToolDispatchKeyDown(tool, 13, 0));
  ASSERT_EQ(PDDocGetNumThreads(Pd()), 1);
  ASSERT_EQ(Beads(0), 2);

  const std::string path = folder.Path("saved.pdf");
  QSPathName name = QSPathFromCString(path.c_str());
  PDDocSave(Pd(), PDSaveFull, name, nullptr, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, name);
  ASSERT_TRUE(qstest::QpdfAccepts(path));
  // Opened again by us: one article, its beads on pages 1 and 2.
  name = QSPathFromCString(path.c_str());
  PDDoc back = PDDocOpen(name, nullptr, nullptr, 0);
  QSFileSysReleasePath(nullptr, name);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(PDDocGetNumThreads(back), 1);
  EXPECT_EQ(PDThreadGetNumBeads(PDDocGetThread(back, 0)), 2);
  PDDocClose(back);
  // qpdf: the catalog's Threads, the ring through N and V from F, each
  // bead's R, and each page's B listing its bead.
  const char *const kWalk =
      "import json,sys\n"
      "d=json.load(sys.stdin)['qpdf'][1]\n"
      "v=lambda r:d['obj:'+r]['value']\n"
      "cat=v(d['trailer']['value']['/Root'])\n"
      "pages=v(cat['/Pages'])['/Kids']\n"
      "ts=cat['/Threads']\n"
      "ts=v(ts) if isinstance(ts,str) else ts\n"
      "print(len(ts))\n"
      "f=v(ts[0])['/F'];b=f;out=[]\n"
      "while True:\n"
      "  o=v(b);pg=pages.index(o['/P']);out.append('%d:%s:%s'%(pg,o['/R'],b in v(o['/P'])['/B']))\n"
      "  assert v(o['/N'])['/V']==b\n"
      "  b=o['/N']\n"
      "  if b==f: break\n"
      "print(' '.join(out))\n";
  const std::string script = folder.Write("walk.py", kWalk);
  int status = -1;
  const std::string out = qstest::CommandOutput(
      "qpdf --json=2 " + qstest::ShellQuote(path) + " | python3 " + qstest::ShellQuote(script), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "1\n0:[20, 160, 150, 270]:True 1:[100, 10, 280, 200]:True\n");
}

}  // namespace
