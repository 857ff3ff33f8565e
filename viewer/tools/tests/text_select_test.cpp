// Text selection on real pages: runs in reading order, the gap rule of the
// highlight and of hit tests, dragging (backwards, on empty space, across
// pages), highlights in batches of region shapes with no area inverted
// twice and the shape limit halved on failure, Select All by layout, and
// drags over paragraphs of files made by outside tools, judged by
// pdftotext, as is the Link tool's link over words dragged with Ctrl.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "doc_priv.h"
#include "pd_annot.h"
#include "pd_docfont.h"
#include "pd_page.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_test_tools.h"
#include "qs_time.h"
#include "qv_pageview.h"
#include "qv_pageview_track.h"
#include "qv_rect.h"
#include "qv_window.h"
#include "qv_link_handlers.h"
#include "qv_selection.h"
#include "qv_text_select.h"
#include "qv_tool.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

// The mouse while the button is down, in the view's visible area.
// Before the point of that index is read, `before` runs (a redraw).
struct Script {
  std::vector<std::pair<int, int>> points;
  size_t next = 0;
  size_t beforeAt = (size_t)-1;
  std::function<void()> before;
};
Script gScript;
QSBool QSCALL StillDown(void) { return gScript.next < gScript.points.size(); }
void QSCALL MousePosition(QVView, QSInt16 *x, QSInt16 *y) {
  if (gScript.next == gScript.beforeAt && gScript.before) gScript.before();
  const size_t i = gScript.next < gScript.points.size() ? gScript.next++ : gScript.points.size() - 1;
  *x = (QSInt16)gScript.points[i].first;
  *y = (QSInt16)gScript.points[i].second;
}

// Each region filled (inverted), as its window-local rectangles.
std::vector<qvtest::Rects> gFills;
void QSCALL RecordFill(QVPort, QVRegion region) { gFills.push_back(qvtest::RegionRects(region)); }

// Region allocation failing from a call on (0: never), for a number of
// calls (-1: all later ones).
int gRegionCalls, gFailFrom, gFailCount;
QVPlatRegion(QSCALL *gNewRegion)(QVView);
QVPlatRegion QSCALL FailingNewRegion(QVView view) {
  ++gRegionCalls;
  if (gFailFrom && gRegionCalls >= gFailFrom && (gFailCount < 0 || gRegionCalls < gFailFrom + gFailCount))
    QSRaise(QSErrNoMemory);
  return gNewRegion(view);
}

// A file of pages of 400 x 300 with the Helvetica contents given; more
// catalog entries and objects (numbered from 100) when given.
std::string TextFile(const std::vector<std::string> &pages, int width = 400, int height = 300,
                     const std::string &catalog = "", const std::vector<std::string> &more = {}) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>");
  for (size_t i = 0; i < more.size(); ++i) b.Add(100 + (int)i, more[i]);
  // Widths of our own: 278 for the space, 556 for every other character.
  std::string widths = "278";
  for (int c = 33; c < 127; ++c) widths += " 556";
  b.Add(3,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
        "/LastChar 126 /Widths [" +
            widths + "] >>");
  std::string kids;
  int next = 4;
  for (const std::string &content : pages) {
    const int page = next++, stream = next++;
    kids += std::to_string(page) + " 0 R ";
    b.Add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "] /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>");
    b.Add(stream, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  return b.Build();
}

// Lines of text at 12 points, one per entry, from the top.
std::string Lines(const std::vector<std::string> &lines, int left = 20, int top = 260, int step = 20) {
  std::string s = "BT /F1 12 Tf\n";
  for (size_t i = 0; i < lines.size(); ++i)
    s += "1 0 0 1 " + std::to_string(left) + " " + std::to_string(top - (int)i * step) + " Tm (" + lines[i] + ") Tj\n";
  return s + "ET";
}

std::string Collapse(const std::string &text) {
  std::string out;
  for (char c : text) {
    const bool space = std::isspace((unsigned char)c) != 0;
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string TextOf(PDTextSelect selection) {
  std::string text;
  if (!selection) return text;
  PDTextSelectEnumText(
      selection,
      [](void *data, PDFont, QSFixed, const PDColorValueRec *, const char *t, QSInt32 n) -> QSBool {
        static_cast<std::string *>(data)->append(t, (size_t)n);
        return 1;
      },
      &text);
  return Collapse(text);
}

// The words of a text: its letters and digits, split at everything else.
std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if ((unsigned char)c < 0x80 && std::isalnum((unsigned char)c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The letters and digits of a text in order: words split differently
// still compare equal.
std::string Letters(const std::string &text) {
  std::string out;
  for (const std::string &w : Words(text)) out += w;
  return out;
}

std::vector<QSInt32> NodePages(PDTextSelect list, QSInt32 pages) {
  std::vector<QSInt32> out;
  for (QSInt32 p = 0; p < pages; ++p)
    if (list && PDTextSelectFindPage(list, p)) out.push_back(p);
  return out;
}

QSAtom QSCALL SelectType(QVTool) { return QSAtomFromString("Select"); }

// Pixel cover of regions, by window-local pixel.
using Cover = std::map<std::pair<int, int>, int>;
void AddCover(Cover *cover, const qvtest::Rects &rects) {
  for (const QSDevRect &r : rects)
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) ++(*cover)[{x, y}];
}

// The pixels an odd number of fills cover: what exclusive-or fills leave
// inverted.
std::set<std::pair<int, int>> Inverted(const std::vector<qvtest::Rects> &fills) {
  Cover cover;
  for (const auto &rects : fills) AddCover(&cover, rects);
  std::set<std::pair<int, int>> out;
  for (const auto &[at, n] : cover)
    if (n % 2) out.insert(at);
  return out;
}

class TextSelect : public ToolsApp {
 protected:
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;
  QSInt32 pages = 0;
  PDTextSelect owned = nullptr;
  static inline QVToolRec selectTool{};
  static inline int progressBegins = 0;
  static inline PDProgressMonitorRec monitor{};

  void SetUp() override {
    // Words need the document fonts.
    PDDocFontsRegister();
    ToolsApp::SetUp();
    gScript = {};
    gFills.clear();
    gRegionCalls = gFailFrom = gFailCount = 0;
    fake.sys.MouseStillDown = StillDown;
    fake.viewKinds[0].GetMousePosition = MousePosition;
    fake.port.FillRegion = RecordFill;
    gNewRegion = fake.region.NewRegion;
    fake.region.NewRegion = FailingNewRegion;
    fake.answers["Region.GetDragRepeatStart"] = 160;
    progressBegins = 0;
    monitor.size = sizeof monitor;
    monitor.beginOperation = [](void *) { ++progressBegins; };
    QVAppDocProcs procs = *QVAppGetDocProcs();
    procs.getProgressMonitor = [](QVDoc, QVPageView *) -> PDProgressMonitor { return &monitor; };
    QVAppSetDocProcs(&procs);
  }
  void TearDown() override {
    if (owned) PDTextSelectDestroy(owned);
    if (doc) QVDocClearSelection(doc, 0);
    ToolsApp::TearDown();
    PDDocFontsWithdraw();
  }

  void Show(const std::vector<std::string> &contents, int width = 400, int height = 300, bool column = false) {
    ShowFile(folder.Write("text.pdf", TextFile(contents, width, height)), column);
  }
  void ShowBytes(const std::string &bytes) { ShowFile(folder.Write("text.pdf", bytes)); }
  // In one column (continuous) when asked, else a page at a time.
  void ShowFile(const std::string &path, bool column = false) {
    QVDocOpenParams params{};
    params.size = sizeof params;
    params.viewClassGiven = 1;
    params.viewClass = "QVPageView";
    QSPathName name = QSPathFromCString(path.c_str());
    doc = QVDocOpenFromFileWithParams(name, nullptr, nullptr, &params);
    QSFileSysReleasePath(nullptr, name);
    ASSERT_NE(doc, nullptr);
    QVAppSetFrontDoc(doc);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    if (column) QVPageViewSetLayoutMode(pv, QVLayoutOneColumn);
    QVPageViewZoomTo(pv, QVZoomNoVary, 0x10000);
    QVPageViewDrawNow(pv);
    pages = PDDocGetNumPages(QVDocGetPDDoc(doc));
  }

  // The words of the current page in reading order with device rectangles.
  struct Word {
    std::string text;
    QSDevRect rect;
  };
  std::vector<Word> PageWords() {
    std::vector<Word> out;
    QVTextTrack t{};
    if (!QVPageViewAcquireWordList(pv, &t)) return out;
    for (QSInt32 i = 0; i < t.wordCount; ++i) {
      char buffer[256] = {0};
      PDWordGetString(t.readingOrder[i], buffer, sizeof buffer);
      QSFixedRect r;
      PDWordGetNthRect(t.readingOrder[i], 0, &r);
      QSDevRect d;
      QVPageViewRectToDevice(pv, &r, &d);
      QVRectNormalize(&d);
      out.push_back({buffer, d});
    }
    QVPageViewReleaseWordList(pv, &t);
    return out;
  }
  // A device rectangle as window-local rectangles, as regions hold it.
  QSDevRect Local(const QSDevRect &device) {
    QVRegion r = QVRegionNew(QVPageViewGetView(pv));
    QVPageViewSetRegionRect(pv, r, &device);
    QSDevRect out = qvtest::RegionRects(r).at(0);
    QVRegionDestroy(r);
    return out;
  }
  static bool Covered(const std::vector<qvtest::Rects> &fills, int x, int y) {
    int n = 0;
    for (const auto &rects : fills)
      for (const QSDevRect &r : rects) n += QVRectContainsPoint(x, y, &r) ? 1 : 0;
    return n % 2 == 1;
  }
  // The visible-area point of a device point of the current page (the
  // origin is the visible area's corner in device space).
  std::pair<int, int> Screen(QSInt32 x, QSInt32 y) {
    QSInt32 ox = 0, oy = 0;
    QVPageViewGetOrigin(pv, &ox, &oy);
    return {x - ox, y - oy};
  }
  static std::pair<int, int> Middle(const QSDevRect &r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  // The window painted whole, as the platform asks.
  void Paint() {
    QVView root = QVWindowGetRootView(QVDocGetWindow(doc));
    const QSDevRect all{0, 0, qvtest::kDocWidth, qvtest::kDocHeight};
    QVViewPaint(root, &all);
  }
  // What drawing the selection's highlight afresh inverts, page by page.
  std::set<std::pair<int, int>> FreshHighlight(PDTextSelect s) {
    gFills.clear();
    for (QSInt32 p = 0; p < pages; ++p)
      if (PDTextSelect node = PDTextSelectFindPage(s, p))
        QVPageViewDrawTextSelectHighlight(pv, p, node, QVHiliteInvert);
    auto out = Inverted(gFills);
    gFills.clear();
    return out;
  }
  // Presses at the device point of the current page and drags through the
  // visible-area points; the selection made.
  PDTextSelect Drag(std::pair<int, int> press, std::vector<std::pair<int, int>> through) {
    gScript.points = std::move(through);
    gScript.next = 0;
    return QVPageViewTrackTextSelection(pv, (QSInt16)press.first, (QSInt16)press.second, nullptr);
  }
};

TEST_F(TextSelect, ReadingRunsFollowTheReadingOrderNotTheContentOrder) {
  // Drawn bottom line first: content order differs from reading order.
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) lines.push_back("w" + std::to_string(i));
  std::string content = "BT /F1 12 Tf\n";
  for (int i = 11; i >= 0; --i)
    content += "1 0 0 1 20 " + std::to_string(270 - 20 * i) + " Tm (" + lines[(size_t)i] + ") Tj\n";
  Show({content + "ET"});
  const auto words = PageWords();
  ASSERT_EQ(words.size(), 12u);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(words[(size_t)i].text, lines[(size_t)i]);

  struct Case {
    std::vector<std::pair<int, int>> ranges;  // reading-order ranges put in the node
    bool one;
    int first, end;
    std::vector<std::pair<int, int>> runs;
  };
  const Case cases[] = {
      {{{3, 8}}, true, 3, 8, {}},   {{{3, 6}, {9, 10}}, false, 3, 6, {{3, 6}, {9, 10}}},
      {{{0, 1}}, true, 0, 1, {}},   {{{0, 1}, {11, 12}}, false, 0, 1, {{0, 1}, {11, 12}}},
      {{{0, 12}}, true, 0, 12, {}}, {{{1, 2}, {4, 5}, {7, 9}}, false, 1, 2, {{1, 2}, {4, 5}, {7, 9}}},
  };
  PDDoc pdDoc = QVDocGetPDDoc(doc);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.ranges.size()) + " ranges from " + std::to_string(c.first));
    PDTextSelect node = nullptr;
    std::string expected;
    for (auto [a, b] : c.ranges) {
      PDTextSelect part = QVTextSelectMakePageNode(pdDoc, 0, a, b);
      ASSERT_NE(part, nullptr);
      if (!node)
        node = part;
      else
        PDTextSelectAppend(node, part);
    }
    auto destroy = QSScopeExit([&] { PDTextSelectDestroy(node); });
    // The node holds the words of the reading-order ranges (copied in the
    // order the content layer copies).
    std::vector<std::string> want, words = Words(TextOf(node));
    for (auto [a, b] : c.ranges)
      for (int i = a; i < b; ++i) want.push_back(lines[(size_t)i]);
    std::sort(want.begin(), want.end());
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, want);

    QVTextTrack t{};
    ASSERT_TRUE(QVPageViewAcquireWordList(pv, &t));
    auto *mark = static_cast<unsigned char *>(QSMemCalloc((size_t)t.wordCount, 1));
    QSInt32 first = -1, end = -1;
    QSArray runs = nullptr;
    EXPECT_EQ(QVTextSelectGetReadingRuns(&t, node, &first, &end, &runs, mark) != 0, c.one);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(end, c.end);
    std::vector<std::pair<int, int>> got;
    if (runs) {
      for (QSInt32 i = 0; i < (QSInt32)QSArrayCount(runs); ++i) {
        const QVReadingRun &run = QSArrayElem(runs, QVReadingRun, i);
        EXPECT_EQ(run.zero1 | run.zero2, 0);
        got.push_back({run.first, run.end});
      }
      QSArrayDestroy(runs);
    }
    EXPECT_EQ(got, c.runs);
    QVPageViewReleaseWordList(pv, &t);
  }
  // Ranges with no word give no node.
  EXPECT_EQ(QVTextSelectMakePageNode(pdDoc, 0, 12, 20), nullptr);
  EXPECT_EQ(QVTextSelectMakePageNode(pdDoc, 0, 5, 5), nullptr);
}

TEST_F(TextSelect, AGapNotWiderThanTheLineJoinsTwoWordsInHighlightAndHitTest) {
  // Line 1: a space's gap; line 2: a gap of 100 points (wider than the
  // line), both of 12 points.
  Show({"BT /F1 12 Tf 1 0 0 1 20 250 Tm (near by) Tj 1 0 0 1 20 200 Tm (far) Tj 1 0 0 1 140 200 Tm (away) Tj ET"});
  const auto words = PageWords();
  ASSERT_EQ(words.size(), 4u);
  struct Case {
    const char *name;
    int a, b;  // reading-order words on one line
    bool joined;
  };
  const Case cases[] = {{"narrow gap", 0, 1, true}, {"wide gap", 2, 3, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QSDevRect &left = words[(size_t)c.a].rect, &right = words[(size_t)c.b].rect;
    ASSERT_EQ(left.top, right.top);
    ASSERT_LT(left.right, right.left);
    const int gx = (left.right + right.left) / 2, gy = (left.top + left.bottom) / 2;
    // Hit test of the pair.
    QVTextTrack t{};
    ASSERT_TRUE(QVPageViewAcquireWordList(pv, &t));
    EXPECT_EQ(QVTextSelectHitTest(pv, (QSInt16)gx, (QSInt16)gy, t.readingOrder, c.a, c.b + 1, t.wordCount) != 0,
              c.joined);
    EXPECT_TRUE(
        QVTextSelectHitTest(pv, (QSInt16)Middle(left).first, (QSInt16)gy, t.readingOrder, c.a, c.b + 1, t.wordCount));
    // The highlight of the pair.
    gFills.clear();
    QVPageViewHiliteWordRange(pv, &t, 0, 0, c.a, c.b + 1, QVHiliteInvert);
    QVPageViewReleaseWordList(pv, &t);
    ASSERT_FALSE(gFills.empty());
    const QSDevRect gap = Local(QSDevRect{(QSInt16)gx, (QSInt16)gy, (QSInt16)(gx + 1), (QSInt16)(gy + 1)});
    EXPECT_EQ(Covered(gFills, gap.left, gap.top), c.joined);
    const QSDevRect in = Local(left);
    EXPECT_TRUE(Covered(gFills, in.left + 1, in.top + 1));
  }
  // Between the two lines: no hit on a selection of all four words.
  QVTextTrack t{};
  ASSERT_TRUE(QVPageViewAcquireWordList(pv, &t));
  const int between = (words[0].rect.bottom + words[2].rect.top) / 2;
  EXPECT_FALSE(QVTextSelectHitTest(pv, (QSInt16)Middle(words[0].rect).first, (QSInt16)between, t.readingOrder, 0, 4,
                                   t.wordCount));
  QVPageViewReleaseWordList(pv, &t);
}

TEST_F(TextSelect, DragsSelectWordsInReadingOrder) {
  Show({Lines({"alpha beta gamma", "delta epsilon zeta"})});
  const auto w = PageWords();
  ASSERT_EQ(w.size(), 6u);
  auto screen = [&](const QSDevRect &r, int dx = 0) {
    auto m = Middle(r);
    return Screen(m.first + dx, m.second);
  };
  struct Case {
    const char *name;
    std::pair<int, int> press;
    std::vector<std::pair<int, int>> through;
    const char *text;  // nullptr: no selection
  };
  const QSDevRect empty{300, 150, 301, 151};  // right of and below every word
  const Case cases[] = {
      {"forward over a line break",
       Middle(w[1].rect),
       {screen(w[1].rect), screen(w[4].rect)},
       "beta gamma delta epsilon"},
      {"backward from the middle of a word", Middle(w[4].rect), {screen(w[2].rect)}, "gamma delta epsilon"},
      {"back over the anchor", Middle(w[2].rect), {screen(w[4].rect), screen(w[0].rect)}, "alpha beta gamma"},
      {"a click on a word", Middle(w[3].rect), {screen(w[3].rect)}, "delta"},
      {"a click on empty space", Middle(empty), {screen(empty)}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gFills.clear();
    PDTextSelect s = Drag(c.press, c.through);
    const auto shown = Inverted(gFills);
    if (!c.text) {
      EXPECT_EQ(s, nullptr);
      EXPECT_TRUE(shown.empty());
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TextOf(s), c.text);
    EXPECT_EQ(NodePages(s, pages), std::vector<QSInt32>{0});
    // The drag leaves inverted exactly the selection's highlight.
    EXPECT_EQ(shown, FreshHighlight(s));
    PDTextSelectDestroy(s);
  }
}

TEST_F(TextSelect, ADragExtendsAnExistingSelectionFromItsStart) {
  Show({Lines({"one two three four five"})});
  const auto w = PageWords();
  ASSERT_EQ(w.size(), 5u);
  PDTextSelect existing = QVTextSelectMakePageNode(QVDocGetPDDoc(doc), 0, 1, 3);
  ASSERT_NE(existing, nullptr);
  auto destroy = QSScopeExit([&] { PDTextSelectDestroy(existing); });
  gScript.points = {Screen(Middle(w[4].rect).first, Middle(w[4].rect).second)};
  gScript.next = 0;
  PDTextSelect s = QVPageViewTrackTextSelection(pv, 0, 0, existing);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(TextOf(s), "two three four five");
  PDTextSelectDestroy(s);
}

TEST_F(TextSelect, ADragFromPageTwoToPageFourInOneColumnMakesThreeNodes) {
  std::vector<std::string> contents;
  for (int p = 1; p <= 5; ++p)
    contents.push_back(
        Lines({"p" + std::to_string(p) + "a p" + std::to_string(p) + "b", "p" + std::to_string(p) + "c"}, 20, 40, 18));
  // Small pages: the drag stays clear of the edges where the view scrolls.
  Show(contents, 200, 60, true);
  selectTool = QVToolRec{};
  selectTool.size = sizeof selectTool;
  selectTool.GetType = SelectType;
  QVAppRegisterTool(&selectTool);
  QVAppSetActiveTool(&selectTool, 1);
  QVPageViewScrollViewTo(pv, 0, 0);
  ASSERT_TRUE(QVPageViewIsPageVisible(pv, 1));
  ASSERT_TRUE(QVPageViewIsPageVisible(pv, 3));
  // Press on "p2b", release on "p4a".
  (void)QVPageViewSetPageNum(pv, 3);
  const auto end = Screen(Middle(PageWords().at(0).rect).first, Middle(PageWords().at(0).rect).second);
  (void)QVPageViewSetPageNum(pv, 2);
  const auto mid = Screen(Middle(PageWords().at(1).rect).first, Middle(PageWords().at(1).rect).second);
  (void)QVPageViewSetPageNum(pv, 1);
  const auto press = Middle(PageWords().at(1).rect);
  // Out to page 4 and back: the pages passed over are cleared again.
  const QSInt32 last = pages - 1;
  (void)QVPageViewSetPageNum(pv, last);
  const auto beyond = Screen(Middle(PageWords().at(2).rect).first, Middle(PageWords().at(2).rect).second);
  (void)QVPageViewSetPageNum(pv, 1);
  gFills.clear();
  PDTextSelect s = Drag(press, {Screen(press.first, press.second), mid, beyond, end});
  QVAppSetActiveTool(QVAppGetDefaultTool(), 1);
  ASSERT_NE(s, nullptr);
  owned = s;
  const auto shown = Inverted(gFills);
  EXPECT_EQ(shown, FreshHighlight(s));
  // Runs are read only for the node of the page whose words are held.
  (void)QVPageViewSetPageNum(pv, 1);
  QVTextTrack t{};
  ASSERT_TRUE(QVPageViewAcquireWordList(pv, &t));
  QSInt32 from = -1, to = -1;
  EXPECT_FALSE(QVTextSelectGetReadingRuns(&t, PDTextSelectFindPage(s, 2), &from, &to, nullptr,
                                          static_cast<unsigned char *>(QSMemCalloc((size_t)t.wordCount, 1))));
  EXPECT_EQ(from, -1);
  EXPECT_TRUE(QVTextSelectGetReadingRuns(&t, PDTextSelectFindPage(s, 1), &from, &to, nullptr,
                                         static_cast<unsigned char *>(QSMemCalloc((size_t)t.wordCount, 1))));
  EXPECT_EQ(std::make_pair(from, to), std::make_pair(1, 3));
  QVPageViewReleaseWordList(pv, &t);
  EXPECT_EQ(NodePages(s, pages), (std::vector<QSInt32>{1, 2, 3}));
  EXPECT_EQ(TextOf(s), "p2b p2c p3a p3b p3c p4a");
}

// Rows of "ab" 30 points apart (gaps wider than the line), 10-point text on
// rows 6 points apart, so that the rows' boxes overlap: 200 shapes.
std::string Grid(int rows, int columns) {
  std::string s = "BT /F1 10 Tf\n";
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      s += "1 0 0 1 " + std::to_string(10 + 30 * c) + " " + std::to_string(280 - 6 * r) + " Tm (ab) Tj\n";
  return s + "ET";
}

TEST_F(TextSelect, LargeHighlightsGoInBatchesOfTheShapeLimitWithNoAreaInvertedTwice) {
  Show({Grid(20, 10)}, 400, 300);
  QVTextTrack t{};
  ASSERT_TRUE(QVPageViewAcquireWordList(pv, &t));
  ASSERT_EQ(t.wordCount, 200);
  // One batch gives the reference area.
  fake.answers["Region.GetDragRepeatStart"] = 1000;
  QVPageViewHiliteWordRange(pv, &t, 0, 0, 0, t.wordCount, QVHiliteInvert);
  ASSERT_EQ(gFills.size(), 1u);
  Cover reference;
  AddCover(&reference, gFills[0]);
  struct Case {
    const char *name;
    int limit, failFrom, failCount;
    size_t fills;
    int limitAfter;
  };
  const Case cases[] = {
      {"limit 160", 160, 0, 0, 2, 160},
      {"limit 50", 50, 0, 0, 4, 50},
      {"first batch fails once", 160, 3, 1, 3, 80},
      {"fails twice", 160, 3, 2, 5, 40},
      {"fails always", 160, 3, -1, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake.answers["Region.GetDragRepeatStart"] = c.limit;
    gFills.clear();
    gRegionCalls = 0;
    gFailFrom = c.failFrom;
    gFailCount = c.failCount;
    QVPageViewHiliteWordRange(pv, &t, 0, 0, 0, t.wordCount, QVHiliteInvert);
    gFailFrom = 0;
    EXPECT_EQ(gFills.size(), c.fills);
    EXPECT_EQ(QVTextSelectGetShapeLimit(), c.limitAfter);
    if (!c.fills) continue;
    Cover cover;
    for (const auto &rects : gFills) AddCover(&cover, rects);
    int twice = 0;
    for (const auto &[at, n] : cover) twice += n > 1 ? 1 : 0;
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(cover.size(), reference.size());
  }
  // The kept words are left out: the first row stays as it is.
  fake.answers["Region.GetDragRepeatStart"] = 160;
  gFills.clear();
  QVPageViewHiliteWordRange(pv, &t, 0, 10, 0, 20, QVHiliteInvert);
  Cover cover;
  for (const auto &rects : gFills) AddCover(&cover, rects);
  QVPageViewReleaseWordList(pv, &t);
  const auto words = PageWords();
  const QSDevRect firstRow = Local(words[0].rect), secondRowOnly = Local(words[10].rect);
  EXPECT_EQ(cover.count({firstRow.left + 1, firstRow.top + 1}), 0u);
  EXPECT_EQ(cover.count({secondRowOnly.left + 1, secondRowOnly.bottom - 1}), 1u);
}

TEST_F(TextSelect, HidingOnlyInvalidatesAndShowingInverts) {
  Show({Lines({"alpha beta"})});
  PDTextSelect s = QVTextSelectMakePageNode(QVDocGetPDDoc(doc), 0, 0, 0x7FFFFFFF);
  ASSERT_NE(s, nullptr);
  owned = s;
  QVPageViewDrawNow(pv);
  fake.calls.clear();
  QVPageViewHideTextSelectHighlight(pv, s);
  EXPECT_TRUE(gFills.empty());
  EXPECT_FALSE(fake.CallsTo("View.InvalidateRect").empty() && fake.CallsTo("View.InvalidateRegion").empty());
  QVPageViewShowTextSelectHighlight(pv, s);
  EXPECT_EQ(gFills.size(), 1u);
  const auto w = PageWords();
  const auto m = Middle(w[0].rect);
  EXPECT_TRUE(QVPageViewIsPointInTextSelection(pv, (QSInt16)m.first, (QSInt16)m.second, s));
  EXPECT_FALSE(QVPageViewIsPointInTextSelection(pv, (QSInt16)m.first, (QSInt16)(w[0].rect.bottom + 30), s));
}

TEST_F(TextSelect, SelectAllTakesTheCurrentPageInSinglePageLayoutAndEveryPageOtherwise) {
  struct Case {
    int pages;
    bool continuous;
    size_t nodes;
    int progress;
  };
  const Case cases[] = {{6, false, 1, 0}, {5, true, 5, 0}, {6, true, 6, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + (c.continuous ? " continuous" : " single"));
    std::vector<std::string> contents;
    for (int p = 0; p < c.pages; ++p) contents.push_back(Lines({"page" + std::to_string(p) + " text"}, 20, 60));
    if (doc) {
      QVDocClearSelection(doc, 0);
      (void)QVDocClose(doc, 1);
      doc = nullptr;
    }
    Show(contents, 200, 100, c.continuous);
    QVPageViewGoTo(pv, 2);
    progressBegins = 0;
    fake.answers["Shell.ClipboardTransaction"] = 1;
    ASSERT_TRUE(QVDocCanSelectAll(doc));
    fake.calls.clear();
    QVDocSelectAll(doc);
    ASSERT_EQ(QVDocGetSelectionType(doc), QSAtomFromString("Text"));
    auto *s = static_cast<PDTextSelect>(QVDocGetSelection(doc));
    const auto got = NodePages(s, pages);
    EXPECT_EQ(got.size(), c.nodes);
    if (!c.continuous) {
      EXPECT_EQ(got, std::vector<QSInt32>{2});
    }
    std::string text;
    for (int p = c.continuous ? 0 : 2; p < (c.continuous ? c.pages : 3); ++p)
      text += (text.empty() ? "" : " ") + ("page" + std::to_string(p) + " text");
    EXPECT_EQ(TextOf(s), text);
    EXPECT_EQ(progressBegins, c.progress);
    EXPECT_TRUE(QVDocCanCopySelection(doc));
    fake.calls.clear();
    QVDocCopySelection(doc);
    EXPECT_EQ(fake.CallsTo("PageView.CopyTextSelection").size(), 1u);
  }
}

// Files made by outside tools: a drag from the first word of the page to
// its last selects the words pdftotext reads there, in its order.
struct Maker {
  const char *name;
  const char *tools;   // separated by spaces
  const char *source;  // written as "in.<ext>"
  const char *ext;
  const char *command;  // run in the folder, makes out.pdf
};
const char kParagraph[] =
    "Selecting text drags over words in reading order and copies them for the user while the "
    "page keeps its highlight across every line of this short paragraph";

const char kGsParagraph[] =
    "%!PS\n/Times-Roman findfont 11 scalefont setfont\n"
    "72 700 moveto (Selecting text drags over words in reading order and copies them) show\n"
    "72 686 moveto (for the user while the page keeps its highlight across every line) show\n"
    "72 672 moveto (of this short paragraph) show showpage\n";

class RealFiles : public TextSelect, public ::testing::WithParamInterface<Maker> {};

TEST_P(RealFiles, ADragOverAParagraphSelectsTheWordsPdftotextReads) {
  const Maker &m = GetParam();
  QS_NATIVE_ONLY("files made by outside tools");
  std::istringstream tools(std::string(m.tools) + " pdftotext");
  for (std::string tool; tools >> tool;) QS_REQUIRE_TOOL(tool);
  folder.Write(std::string("in.") + m.ext, m.source);
  const std::string &dir = folder.dir();
  std::string log;
  ASSERT_EQ(qstest::RunCommand("cd " + qstest::ShellQuote(dir) + " && (" + m.command + ")", &log), 0)
      << m.command << log;
  const std::string path = folder.Path("out.pdf");
  const std::string reference = qstest::CommandOutput("pdftotext -f 1 -l 1 " + qstest::ShellQuote(path) + " -");
  ASSERT_GT(Words(reference).size(), 10u) << log;
  ShowFile(path);
  const auto w = PageWords();
  ASSERT_FALSE(w.empty());
  const auto first = Middle(w.front().rect), last = Middle(w.back().rect);
  PDTextSelect s = Drag(first, {Screen(first.first, first.second), Screen(last.first, last.second)});
  ASSERT_NE(s, nullptr);
  owned = s;
  EXPECT_EQ(Letters(TextOf(s)), Letters(reference));

  // Damaged copies: what opens and has words is selected by a drag and by
  // Select All, without a fault.
  PDTextSelectDestroy(owned);
  owned = nullptr;
  QVDocClearSelection(doc, 0);
  (void)QVDocClose(doc, 1);
  doc = nullptr;
  const std::string bytes = folder.Read("out.pdf");
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string damaged = folder.Write("damaged.pdf", qstest::DamagedCopy(bytes, seed));
    QVDocOpenParams params{};
    params.size = sizeof params;
    params.viewClassGiven = 1;
    params.viewClass = "QVPageView";
    QSPathName name = QSPathFromCString(damaged.c_str());
    QVDoc d = QVDocOpenFromFileWithParams(name, nullptr, nullptr, &params);
    QSFileSysReleasePath(nullptr, name);
    if (!d) continue;
    doc = d;
    pv = QVDocGetPageView(d);
    pages = PDDocGetNumPages(QVDocGetPDDoc(d));
    const auto words = PageWords();
    if (!words.empty()) {
      const auto a = Middle(words.front().rect), b = Middle(words.back().rect);
      PDTextSelect t = Drag(a, {Screen(a.first, a.second), Screen(b.first, b.second)});
      EXPECT_NE(t, nullptr);
      if (t) PDTextSelectDestroy(t);
    }
    QVDocSelectAll(d);
    QVDocClearSelection(d, 1);
    (void)QVDocClose(d, 1);
    doc = nullptr;
  }
}

const Maker kMakers[] = {
    {"gs", "gs", kGsParagraph, "ps", "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o out.pdf in.ps"},
    {"groff", "groff",
     ".nh\n.LP\nSelecting text drags over words in reading order and copies them for the user while "
     "the page keeps its highlight across every line of this short paragraph\n",
     "ms", "groff -ms -Tpdf in.ms > out.pdf"},
    {"LibreOffice", "soffice", kParagraph, "txt",
     "soffice --headless -env:UserInstallation=file://$PWD/profile --convert-to pdf in.txt >/dev/null 2>&1 && "
     "mv in.pdf out.pdf"},
    {"cairo", "gs pdftocairo", kGsParagraph, "ps",
     "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o in.pdf in.ps && pdftocairo -pdf in.pdf out.pdf"},
};
INSTANTIATE_TEST_SUITE_P(Tools, RealFiles, ::testing::ValuesIn(kMakers),
                         [](const ::testing::TestParamInfo<Maker> &info) { return std::string(info.param.name); });

// The words' boxes that pdftotext -bbox gives for the page, in page space
// (y up), by word.
struct BoxWord {
  std::string text;
  double left, bottom, right, top;
};
std::vector<BoxWord> PdftotextBoxes(const std::string &path) {
  const std::string html = qstest::CommandOutput("pdftotext -f 1 -l 1 -bbox " + qstest::ShellQuote(path) + " -");
  auto number = [&](size_t from, const char *key) {
    const size_t at = html.find(std::string(key) + "=\"", from);
    return at == std::string::npos ? 0.0 : std::stod(html.substr(at + std::strlen(key) + 2));
  };
  std::vector<BoxWord> out;
  const size_t page = html.find("<page ");
  if (page == std::string::npos) return out;
  const double height = number(page, "height");
  for (size_t at = html.find("<word ", page); at != std::string::npos; at = html.find("<word ", at + 1)) {
    const size_t open = html.find('>', at), close = html.find("</word>", at);
    if (open == std::string::npos || close == std::string::npos) break;
    out.push_back({html.substr(open + 1, close - open - 1), number(at, "xMin"), height - number(at, "yMax"),
                   number(at, "xMax"), height - number(at, "yMin")});
  }
  return out;
}

QVLinkProps *gLinkProps;
QSInt16 QSCALL KeepLinkProps(QVDoc, void *props) {
  gLinkProps = static_cast<QVLinkProps *>(props);
  return 0;
}

// Under the Link tool with Ctrl held a drag selects words, drawn in the
// link colour, and the new link covers their bounding box (as pdftotext
// reads the words there too); without words dragged over nothing is made.
TEST_F(TextSelect, ACtrlDragUnderTheLinkToolMakesALinkOverTheWordsDragged) {
  QS_NATIVE_ONLY("files made by outside tools");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdftotext");
  folder.Write("in.ps", kGsParagraph);
  std::string log;
  ASSERT_EQ(qstest::RunCommand("cd " + qstest::ShellQuote(folder.dir()) +
                                   " && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o out.pdf in.ps",
                               &log),
            0)
      << log;
  const std::string path = folder.Path("out.pdf");
  const std::vector<BoxWord> boxes = PdftotextBoxes(path);
  ASSERT_GE(boxes.size(), 5u);
  ShowFile(path);
  const auto words = PageWords();
  ASSERT_GE(words.size(), 5u);
  // "text drags over words" on the first line.
  for (size_t i = 1; i <= 4; ++i) ASSERT_EQ(words[i].text, boxes[i].text);

  gLinkProps = nullptr;
  fake.dialog.LinkProperties = KeepLinkProps;
  QVAppSetActiveTool(QVLinkToolGet(), 1);
  fake.answers["Sys.GetModifiers"] = QVModCtrl;
  QVColor before{}, during{}, after{};
  QVPageViewGetColor(pv, &before);
  const QVColor link = QVLinkToolDefaults()->color;
  auto press = [&](std::pair<int, int> from, std::pair<int, int> to) {
    gScript = {};
    gScript.points = {Screen(to.first, to.second), Screen(to.first, to.second)};
    gScript.beforeAt = 1;
    gScript.before = [&] { QVPageViewGetColor(pv, &during); };
    (void)QVToolDispatchClick(QVLinkToolGet(), pv, from.first, from.second, 0, 1);
  };
  auto annots = [&] {
    PDPage page = PDDocAcquirePage(QVDocGetPDDoc(doc), 0);
    const QSInt32 n = PDPageGetNumAnnots(page);
    PDPageRelease(page);
    return n;
  };

  // Empty space below the text: nothing is selected and no link made.
  const QSDevRect last = words.back().rect;
  press({last.left, last.bottom + 60}, {last.right, last.bottom + 80});
  EXPECT_EQ(annots(), 0);
  EXPECT_EQ(gLinkProps, nullptr);
  EXPECT_EQ(QVDocGetSelectionType(doc), (QSAtom)-1);

  gFills.clear();
  press(Middle(words[1].rect), Middle(words[4].rect));
  ASSERT_EQ(annots(), 1);
  ASSERT_NE(gLinkProps, nullptr);
  EXPECT_EQ(std::memcmp(&during, &link, sizeof link), 0);
  QVPageViewGetColor(pv, &after);
  EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
  // The drag inverted the words as it went.
  EXPECT_FALSE(gFills.empty());
  // The new link is the selection; no text selection is left.
  EXPECT_EQ(QVDocGetSelectionType(doc), QSAtomFromString("Annotation"));
  QSFixedRect rect{};
  ASSERT_TRUE(PDAnnotGetRect(gLinkProps->annot, &rect));
  EXPECT_EQ(PDAnnotGetSubtype(gLinkProps->annot), QSAtomFromString("Link"));
  // Our own word boxes exactly...
  QSFixedRect words14{};
  {
    QVTextTrack t{};
    ASSERT_TRUE(QVPageViewAcquireWordList(pv, &t));
    for (QSInt32 i = 1; i <= 4; ++i) {
      QSFixedRect r;
      PDWordGetNthRect(t.readingOrder[i], 0, &r);
      if (i == 1) words14 = r;
      words14.left = std::min(words14.left, r.left), words14.right = std::max(words14.right, r.right);
      words14.bottom = std::min(words14.bottom, r.bottom), words14.top = std::max(words14.top, r.top);
    }
    QVPageViewReleaseWordList(pv, &t);
  }
  // (the link's Rect holds whole numbers)
  auto whole = [](QSFixed v) { return (QSFixed)(std::lround(v / 65536.0) * 65536); };
  EXPECT_EQ(rect.left, whole(words14.left));
  EXPECT_EQ(rect.right, whole(words14.right));
  EXPECT_EQ(rect.bottom, whole(words14.bottom));
  EXPECT_EQ(rect.top, whole(words14.top));
  // ...and the words as pdftotext places them: the same extent across; up
  // and down it holds pdftotext's line (ascent to descent), within the
  // 11-point font's own box.
  const double left = boxes[1].left, right = boxes[4].right;
  const double bottom = std::min(boxes[1].bottom, boxes[4].bottom), top = std::max(boxes[1].top, boxes[4].top);
  EXPECT_NEAR(rect.left / 65536.0, left, 1.0);
  EXPECT_NEAR(rect.right / 65536.0, right, 1.0);
  EXPECT_LE(rect.bottom / 65536.0, bottom + 1.0);
  EXPECT_GE(rect.top / 65536.0, top - 1.0);
  EXPECT_LT((rect.top - rect.bottom) / 65536.0, 16.0);

  // Cancelled, the link goes again.
  EXPECT_EQ(QVLinkEndPropertiesEdit(doc, gLinkProps, 0), 1);
  EXPECT_EQ(annots(), 0);
  fake.answers["Sys.GetModifiers"] = 0;
  QVAppSetActiveTool(QVAppGetDefaultTool(), 1);
}

TEST_F(TextSelect, SelectAllWhileAnArticleIsReadTakesTheWordsInsideItsBeads) {
  // Five lines "inK outK"; bead K holds the left word of line K, in the
  // order 4, 0, 1, 2, 3.
  std::vector<std::string> lines;
  for (int k = 0; k < 5; ++k) lines.push_back("in" + std::to_string(k) + "            out" + std::to_string(k));
  const int order[5] = {4, 0, 1, 2, 3};
  std::vector<std::string> more = {"<< /Type /Thread /F 101 0 R >>"};
  for (int i = 0; i < 5; ++i) {
    const int k = order[i], y = 260 - 20 * k;
    more.push_back("<< /Type /Bead /T 100 0 R /N " + std::to_string(101 + (i + 1) % 5) + " 0 R /V " +
                   std::to_string(101 + (i + 4) % 5) + " 0 R /P 4 0 R /R [15 " + std::to_string(y - 3) + " 60 " +
                   std::to_string(y + 10) + "] >>");
  }
  ShowBytes(TextFile({Lines(lines)}, 400, 300, "/Threads [100 0 R]", more));
  fake.answers["Shell.ClipboardTransaction"] = 1;
  QVPageViewSetArticleIndex(pv, 0);
  ASSERT_EQ(QVPageViewGetArticleIndex(pv), 0);
  progressBegins = 0;
  QVDocSelectAll(doc);
  ASSERT_EQ(QVDocGetSelectionType(doc), QSAtomFromString("Text"));
  auto *s = static_cast<PDTextSelect>(QVDocGetSelection(doc));
  std::vector<std::string> words = Words(TextOf(s));
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::string>{"in0", "in1", "in2", "in3", "in4"}));
  EXPECT_EQ(progressBegins, 1);
  // Without the article: the whole page.
  QVDocClearSelection(doc, 0);
  QVPageViewSetArticleIndex(pv, -1);
  QVDocSelectAll(doc);
  EXPECT_EQ(Words(TextOf(static_cast<PDTextSelect>(QVDocGetSelection(doc)))).size(), 10u);
}

TEST_F(TextSelect, TheServerDrawsTheHighlightWhenGivenTheSelectionAndTakesItAwayWhenLosingIt) {
  Show({Lines({"first line of words", "second line", "third"})});
  PDTextSelect s = QVTextSelectMakePageNode(QVDocGetPDDoc(doc), 0, 2, 5);
  ASSERT_NE(s, nullptr);
  const auto fresh = FreshHighlight(s);
  ASSERT_FALSE(fresh.empty());
  gFills.clear();
  ASSERT_TRUE(QVDocSetSelection(doc, QSAtomFromString("Text"), s, 1));
  EXPECT_EQ(Inverted(gFills), fresh);
  const auto w = PageWords();
  const auto on = Middle(w[3].rect), off = Middle(w[0].rect);
  EXPECT_TRUE(QVPageViewIsPointInTextSelection(pv, (QSInt16)on.first, (QSInt16)on.second, s));
  EXPECT_FALSE(QVPageViewIsPointInTextSelection(pv, (QSInt16)off.first, (QSInt16)off.second, s));
  // Losing it with the highlight inverts the same area back.
  QVDocClearSelection(doc, 1);
  EXPECT_TRUE(Inverted(gFills).empty());
}

// A clock moving on by a set step at every read.
QSUns32 gNow, gStep;
QSUns32 QSCALL SteppingClock(void) { return gNow += gStep; }

TEST_F(TextSelect, ASlowHighlightShowsTheWaitCursorAndPutsTheOldOneBack) {
  Show({Grid(20, 10)}, 400, 300);
  QVTextTrack t{};
  ASSERT_TRUE(QVPageViewAcquireWordList(pv, &t));
  fake.answers["Region.GetDragRepeatStart"] = 50;
  fake.answers["Sys.GetCursor"] = 0x5150;
  struct Case {
    QSUns32 stepMs;
    QSInt16 mode;
    bool wait;
  };
  // 1600 ms a read: 100 ticks pass between any two reads.
  const Case cases[] = {{0, QVHiliteInvert, false}, {1600, QVHiliteInvert, true}, {1600, QVHiliteInvalidate, false}};
  QSMillisecondProc old = QSSetMillisecondProc(SteppingClock);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.stepMs) + " ms, mode " + std::to_string(c.mode));
    gNow = 0;
    gStep = c.stepMs;
    fake.calls.clear();
    QVPageViewHiliteWordRange(pv, &t, 0, 0, 0, t.wordCount, c.mode);
    const auto waits = fake.CallsTo("Sys.GetStandardCursor(1112)");
    EXPECT_EQ(waits.size(), c.wait ? 1u : 0u);
    const auto sets = fake.CallsTo("Sys.SetCursor");
    if (c.wait) {
      ASSERT_FALSE(sets.empty());
      EXPECT_EQ(sets.back(), "Sys.SetCursor(" + qvtest::Arg((const void *)0x5150) + ")");
    }
  }
  QSSetMillisecondProc(old);
  QVPageViewReleaseWordList(pv, &t);
}

TEST_F(TextSelect, ARedrawDuringTheDragInvertsTheCurrentRangeAgainAndNoneAfterIt) {
  Show({Lines({"alpha beta gamma", "delta epsilon zeta"})});
  const auto w = PageWords();
  ASSERT_EQ(w.size(), 6u);
  auto screen = [&](int i) { return Screen(Middle(w[(size_t)i].rect).first, Middle(w[(size_t)i].rect).second); };
  PDDoc pdDoc = QVDocGetPDDoc(doc);
  PDTextSelect two = QVTextSelectMakePageNode(pdDoc, 0, 0, 2);
  ASSERT_NE(two, nullptr);
  auto destroy = QSScopeExit([&] { PDTextSelectDestroy(two); });
  const auto twoShown = FreshHighlight(two);
  // The page is drawn again while "alpha beta" is selected: the fake
  // screen keeps the inversion, so that range is inverted twice over.
  gScript.beforeAt = 2;
  gScript.before = [&] { Paint(); };
  gFills.clear();
  PDTextSelect s = Drag(Middle(w[0].rect), {screen(0), screen(1), screen(4)});
  gScript.before = nullptr;
  ASSERT_NE(s, nullptr);
  owned = s;
  EXPECT_EQ(TextOf(s), "alpha beta gamma delta epsilon");
  const auto shown = Inverted(gFills);
  std::set<std::pair<int, int>> want;
  const auto all = FreshHighlight(s);
  std::set_symmetric_difference(all.begin(), all.end(), twoShown.begin(), twoShown.end(),
                                std::inserter(want, want.begin()));
  EXPECT_EQ(shown, want);
  // After the drag its redraw procedure is gone.
  gFills.clear();
  Paint();
  EXPECT_TRUE(gFills.empty());
}

TEST_F(TextSelect, ACopyThatFailsIsReportedAndThePendingErrorsBitIsCleared) {
  Show({Lines({"copy these words"})});
  PDTextSelect s = QVTextSelectMakePageNode(QVDocGetPDDoc(doc), 0, 0, 0x7FFFFFFF);
  ASSERT_NE(s, nullptr);
  // Bit 1 asks for the document's pending errors: shown, then cleared.
  PDTextSelectSetFlags(s, 3);
  QVTextTrack t{};
  ASSERT_TRUE(QVPageViewAcquireWordList(pv, &t));
  ASSERT_TRUE(QVPageViewSetTextAnchor(pv, &t, s, nullptr));
  QVPageViewReleaseWordList(pv, &t);
  EXPECT_EQ(PDTextSelectGetFlags(s), 1u);
  EXPECT_EQ(t.noAnchor, 0);
  EXPECT_EQ(std::make_pair(t.currentFirst, t.currentEnd), std::make_pair(0, 3));
  ASSERT_TRUE(QVDocSetSelection(doc, QSAtomFromString("Text"), s, 0));
  fake.answers["Shell.ClipboardTransaction"] = 1;
  fake.pageView.CopyTextSelection = [](QVPageView) { QSRaise(QSErrNoMemory); };
  fake.calls.clear();
  QVDocCopySelection(doc);
  EXPECT_EQ(fake.CallsTo("Alert.").size(), 1u);
  // The wait cursor while copying, the arrow after.
  EXPECT_EQ(fake.CallsTo("Sys.GetStandardCursor(1112)").size(), 1u);
}

}  // namespace
