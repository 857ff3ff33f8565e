// Edit-line records: caret moves, word selection inside fixed bounds, drag
// selection either way and around raised characters, the caret of an empty
// line, the host's text selection converted (a ligature word, a rotated
// page), suspects, the copy of the selected codes, and the pool emptied by
// the host's notifications.
#include <cstring>
#include <string>

#include "gl_editline.h"
#include "gl_geometry.h"
#include "gl_layout.h"
#include "gl_test_docs.h"
#include "qs_notify.h"
#include "qs_test_pdf.h"
#include "qv_doc.h"
#include "qv_selection.h"

namespace gltest {
namespace {

const char *const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

class EditLineTest : public GlossenTest {
 protected:
  void TearDown() override {
    for (EditLine *r : records) {
      r->shown = 0;
      EditLineRelease(r);
    }
    EXPECT_EQ(EditLineBusyCount(), 0);
    for (PDPage p : pages) PDPageRelease(p);
    for (PDDoc d : docs) CloseDoc(d);
    GlossenTest::TearDown();
  }
  PDDoc Doc(const std::string &file) {
    PDDoc doc = OpenDoc(file);
    EXPECT_NE(doc, nullptr) << file;
    if (doc) docs.push_back(doc);
    return doc;
  }
  PDPage Page(PDDoc doc, QSInt32 n = 0) {
    PDPage page = PDDocAcquirePage(doc, n);
    pages.push_back(page);
    return page;
  }
  // A one-page file of this content over Helvetica as /F1 (and font as /F2).
  // Further objects are numbered from 7.
  std::string Made(const std::string &name, const std::string &content, const std::string &font = kHelvetica,
                   const std::string &pageExtra = "", const std::vector<std::string> &more = {}) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                                        " /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> " +
                                            pageExtra + ">>",
                                        qstest::StreamObject("", content),
                                        kHelvetica,
                                        font};
    objects.insert(objects.end(), more.begin(), more.end());
    return folder.Write(name, qstest::PdfOfObjects(objects));
  }
  EditLine *Keep(EditLine *r) {
    if (r) records.push_back(r);
    return r;
  }
  // A record on the line with a selection [start, end) anchored at anchor.
  EditLine *On(PDPage page, PDEElement line, QSInt32 start, QSInt32 end, QSInt32 anchor) {
    EditLine *r = Keep(EditLineNew(kEditLineOrdinary, page));
    r->line = line;
    r->rangeCount = 1;
    r->ranges[0] = {start, end};
    r->selCount = end - start;
    r->anchor = anchor;
    EditLineUpdateBox(r);
    return r;
  }
  static void Caret(EditLine *r, QSInt32 at) {
    r->ranges[0] = {at, at};
    r->selCount = 0;
  }
  static QSFixedPoint Point(double x, double y) { return {F(x), F(y)}; }
  static QSFixedPoint CentreOf(PDEElement line, QSInt32 i, double dy = 0) {
    const QSFixedRect b = TextCharBox(LineGetText(line), i);
    return {b.left + (b.right - b.left) / 2, (b.bottom + b.top) / 2 + F(dy)};
  }

  qstest::TempFolder folder{"gleditline"};
  std::vector<EditLine *> records;
  std::vector<PDPage> pages;
  std::vector<PDDoc> docs;
};

struct MoveCase {
  const char *what;
  EditLine *(*move)(const EditLine *, bool);
  bool extend;
  QSInt32 line, start, end, anchor;
  QSInt32 lineStart, lineEnd;  // bounded when lineEnd >= 0
  bool none;
  QSInt32 toLine, toStart, toEnd;
};

// The arrow keys on three lines "abc", "defgh", "ij".
TEST_F(EditLineTest, CaretMoves) {
  const MoveCase cases[] = {
      {"Shift+Left at 0", EditLineMoveLeft, true, 1, 0, 0, 0, 0, -1, true, 0, 0, 0},
      {"Shift+Right at the end", EditLineMoveRight, true, 1, 5, 5, 5, 0, -1, true, 0, 0, 0},
      {"Shift+Left", EditLineMoveLeft, true, 1, 2, 2, 2, 0, -1, false, 1, 1, 2},
      {"Shift+Left from the anchor at the start", EditLineMoveLeft, true, 1, 1, 4, 1, 0, -1, false, 1, 1, 3},
      {"Shift+Right from the anchor at the end", EditLineMoveRight, true, 1, 1, 4, 4, 0, -1, false, 1, 2, 4},
      {"Left at 0 goes to the end of the line before", EditLineMoveLeft, false, 1, 0, 0, 0, 0, -1, false, 0, 3, 3},
      {"Left at 0 of the first line", EditLineMoveLeft, false, 0, 0, 0, 0, 0, -1, true, 0, 0, 0},
      {"Left collapses a selection", EditLineMoveLeft, false, 1, 1, 4, 1, 0, -1, false, 1, 1, 1},
      {"Right at the end goes to the next line", EditLineMoveRight, false, 1, 5, 5, 5, 0, -1, false, 2, 0, 0},
      {"Right at the end of the last line", EditLineMoveRight, false, 2, 2, 2, 2, 0, -1, true, 0, 0, 0},
      {"Left at a bounded line start", EditLineMoveLeft, false, 1, 1, 1, 1, 1, 4, true, 0, 0, 0},
      {"Up bounded", EditLineMoveUp, false, 1, 3, 3, 3, 1, 4, false, 1, 1, 1},
      {"Down bounded", EditLineMoveDown, false, 1, 2, 2, 2, 1, 4, false, 1, 4, 4},
      {"Shift+Up", EditLineMoveUp, true, 1, 2, 2, 2, 0, -1, true, 0, 0, 0},
      {"Shift+Down", EditLineMoveDown, true, 1, 2, 2, 2, 0, -1, true, 0, 0, 0},
      {"Up keeps the indices, cut to the shorter line", EditLineMoveUp, false, 1, 1, 5, 1, 0, -1, false, 0, 1, 3},
      {"Down from the last line", EditLineMoveDown, false, 2, 0, 0, 0, 0, -1, true, 0, 0, 0},
  };
  PDPage page = Page(Doc(Made("three.pdf",
                              "BT /F1 12 Tf 72 700 Td (abc) Tj ET\n"
                              "BT /F1 12 Tf 72 680 Td (defgh) Tj ET\n"
                              "BT /F1 12 Tf 72 660 Td (ij) Tj ET\n")));
  PDEContent content = PageContentGet(page, false);
  ASSERT_NE(content, nullptr);
  const std::vector<LineSeen> lines = LinesOf(content);
  ASSERT_EQ(lines.size(), 3u);
  for (const MoveCase &c : cases) {
    SCOPED_TRACE(c.what);
    EditLine *r = On(page, lines[c.line].line, c.start, c.end, c.anchor);
    if (c.lineEnd >= 0) {
      r->bounded = 1;
      r->lineStart = c.lineStart;
      r->lineEnd = c.lineEnd;
    }
    const QSInt32 busy = EditLineBusyCount();
    EditLine *moved = Keep(c.move(r, c.extend));
    if (c.none) {
      EXPECT_EQ(moved, nullptr);
      EXPECT_EQ(EditLineBusyCount(), busy);
      continue;
    }
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->line, lines[c.toLine].line);
    EXPECT_EQ(moved->ranges[0].start, c.toStart);
    EXPECT_EQ(moved->ranges[0].end, c.toEnd);
    EXPECT_EQ(moved->selCount, c.toEnd - c.toStart);
    EXPECT_EQ(moved->shown, 0);
    EXPECT_FALSE(RectIsEmpty(moved->selBox) && c.toEnd > c.toStart);
    // The source is left as it was.
    EXPECT_EQ(r->ranges[0].start, c.start);
    EXPECT_EQ(r->ranges[0].end, c.end);
  }
}

// A double click in a bounded range ("in" of "line") selects no further
// than the range; unbounded, the word and its trailing space.
TEST_F(EditLineTest, AWordInFixedBoundsStaysInsideThem) {
  QS_NATIVE_ONLY("pages made by gs, cairo and LibreOffice");
  for (const char *file : {"gs.pdf", "cairo.pdf"}) {
    SCOPED_TRACE(file);
    PDPage page = Page(Doc(Files() + "/" + file));
    PDEContent content = PageContentGet(page, false);
    ASSERT_NE(content, nullptr);
    const LineSeen last = LinesOf(content).back();
    ASSERT_EQ(last.text, "Last line of the page");
    EditLine *r = On(page, last.line, 6, 8, 6);
    EditLineFixBounds(r);
    ASSERT_TRUE(EditLinePlaceCaret(r, CentreOf(last.line, 6, 0.5)));
    EXPECT_EQ(r->ranges[0].start, r->ranges[0].end);
    EXPECT_GE(r->ranges[0].start, 6);
    EXPECT_FALSE(EditLinePlaceCaret(r, CentreOf(last.line, 2)));  // outside the bounds
    EditLineSelectWord(r);
    EXPECT_EQ(r->ranges[0].start, 6);
    EXPECT_EQ(r->ranges[0].end, 8);
    EXPECT_EQ(r->selCount, 2);
    EditLine *free = On(page, last.line, 7, 7, 7);
    EditLineSelectWord(free);
    EXPECT_EQ(free->ranges[0].start, 5);
    EXPECT_EQ(free->ranges[0].end, 10);
  }
  // LibreOffice's subset fonts need not put their spaces at code 32: the
  // bounds hold all the same.
  PDPage page = Page(Doc(Files() + "/office.pdf"));
  PDEContent content = PageContentGet(page, false);
  ASSERT_NE(content, nullptr);
  const LineSeen first = LinesOf(content).front();
  ASSERT_GT(first.text.size(), 8u);
  EditLine *r = On(page, first.line, 3, 6, 3);
  EditLineFixBounds(r);
  Caret(r, 4);
  EditLineSelectWord(r);
  EXPECT_EQ(r->ranges[0].start, 3);
  EXPECT_EQ(r->ranges[0].end, 6);
}

// TeX and groff part words by moving on, without space characters: a
// double click selects the word under the caret, not the whole line. A
// kern inside a word and letter spacing the whole line shares part nothing.
TEST_F(EditLineTest, AWordEndsAtAGapWithoutSpaceCharacters) {
  struct Case {
    const char *what;
    const char *content;
    QSInt32 caret, start, end;
  };
  const Case cases[] = {
      {"the middle word", "BT /F1 12 Tf 72 700 Td [(Hello)-333(world)-333(again)] TJ ET\n", 7, 5, 10},
      {"the first word", "BT /F1 12 Tf 72 700 Td [(Hello)-333(world)-333(again)] TJ ET\n", 2, 0, 5},
      {"the last word", "BT /F1 12 Tf 72 700 Td [(Hello)-333(world)-333(again)] TJ ET\n", 12, 10, 15},
      {"a kern stays inside the word", "BT /F1 12 Tf 72 700 Td [(Wo)40(rd)-333(next)] TJ ET\n", 1, 0, 4},
      {"letter spacing parts nothing", "BT /F1 12 Tf 3 Tc 72 700 Td (Spaced) Tj ET\n", 2, 0, 6},
      {"a space still parts words", "BT /F1 12 Tf 72 700 Td (one two) Tj ET\n", 5, 4, 7},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PDPage page = Page(Doc(Made("gap" + std::to_string(n++) + ".pdf", c.content)));
    PDEContent content = PageContentGet(page, false);
    ASSERT_NE(content, nullptr);
    const std::vector<LineSeen> lines = LinesOf(content);
    ASSERT_EQ(lines.size(), 1u);
    EditLine *r = On(page, lines[0].line, c.caret, c.caret, c.caret);
    EditLineSelectWord(r);
    EXPECT_EQ(r->ranges[0].start, c.start) << lines[0].text;
    EXPECT_EQ(r->ranges[0].end, c.end) << lines[0].text;
  }
}

// A drag from right to left selects what the drag from left to right does.
TEST_F(EditLineTest, ADragSelectsTheSameEitherWay) {
  QS_NATIVE_ONLY("pages made by gs and cairo");
  for (const char *file : {"gs.pdf", "cairo.pdf"}) {
    SCOPED_TRACE(file);
    PDPage page = Page(Doc(Files() + "/" + file));
    PDEContent content = PageContentGet(page, false);
    ASSERT_NE(content, nullptr);
    const LineSeen last = LinesOf(content).back();
    PDEText t = LineGetText(last.line);
    const QSFixedRect a = TextCharBox(t, 0), b = TextCharBox(t, 8);
    const QSFixedPoint left = {a.left + F(0.3), LineGetBaseline(last.line) + F(2)};
    const QSFixedPoint right = {b.right - F(0.3), LineGetBaseline(last.line) + F(3)};
    EditLine *forth = Keep(EditLineAtPoint(page, left, nullptr));
    ASSERT_NE(forth, nullptr);
    EXPECT_EQ(forth->line, last.line);
    EXPECT_EQ(forth->ranges[0].start, 0);
    EditLineExtendToPoint(forth, right);
    EditLine *back = Keep(EditLineAtPoint(page, right, forth));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ranges[0].start, 9);
    EditLineExtendToPoint(back, left);
    for (EditLine *r : {forth, back}) {
      EXPECT_EQ(r->rangeCount, 1);
      EXPECT_EQ(r->ranges[0].start, 0);
      EXPECT_EQ(r->ranges[0].end, 9);
      EXPECT_EQ(r->selCount, 9);
    }
    EXPECT_EQ(forth->selBox.left, back->selBox.left);
    EXPECT_EQ(forth->selBox.right, back->selBox.right);
  }
}

// A drag below the middle of a line: a raised run lies inside the range
// without being counted; characters of a run that rise out of the drag (a
// run set upright) split it, and past ten pieces the rest join the tenth
// range.
TEST_F(EditLineTest, CharactersOutOfTheDragSplitItsRange) {
  struct Case {
    const char *what, *piece;
    int pieces;
    std::vector<std::pair<QSInt32, QSInt32>> ranges;
    QSInt32 count;
  } cases[] = {
      {"raised", "/F1 5 Tf 9 Ts (2) Tj /F1 12 Tf 0 Ts", 1, {{0, 3}}, 2},
      {"upright", "0 1 -1 0 %d 500 Tm (xy) Tj", 1, {{0, 2}, {3, 4}}, 3},
      {"upright",
       "0 1 -1 0 %d 500 Tm (xy) Tj",
       12,
       {{0, 2}, {3, 5}, {6, 8}, {9, 11}, {12, 14}, {15, 17}, {18, 20}, {21, 23}, {24, 26}, {27, 37}},
       25},
  };
  int file = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " " << c.pieces);
    // A line kept from an earlier edit.
    std::string body = "/Glossen_Line << /B 500 /J 1 >> BDC BT /F1 12 Tf";
    double x = 72;
    for (int i = 0; i <= c.pieces; ++i) {
      char piece[160];
      std::snprintf(piece, sizeof piece, " 1 0 0 1 %.3f 500 Tm (a) Tj ", x);
      body += piece;
      x += 6.672;
      if (i == c.pieces) break;
      std::snprintf(piece, sizeof piece, c.piece, (int)x + 9);
      body += piece;
      x += 12;
    }
    body += " ET EMC\n";
    PDPage page = Page(Doc(Made("drag" + std::to_string(file++) + ".pdf", body)));
    PDEContent content = PageContentGet(page, false);
    ASSERT_NE(content, nullptr);
    const std::vector<LineSeen> lines = LinesOf(content);
    ASSERT_EQ(lines.size(), 1u);
    PDEText t = LineGetText(lines[0].line);
    const QSInt32 n = PDETextGetNumChars(t);
    EditLine *r = On(page, lines[0].line, 0, 0, 0);
    EditLineExtendToPoint(r, {TextCharBox(t, n - 1).right - F(0.5), F(499)});
    ASSERT_EQ(r->rangeCount, (QSInt32)c.ranges.size());
    for (size_t k = 0; k < c.ranges.size(); ++k) {
      EXPECT_EQ(r->ranges[k].start, c.ranges[k].first) << k;
      EXPECT_EQ(r->ranges[k].end, c.ranges[k].second) << k;
    }
    EXPECT_EQ(r->selCount, c.count);
    // From the top of the line down to its middle every piece is met.
    EditLine *high = On(page, lines[0].line, 0, 0, 0);
    EditLineExtendToPoint(high, {TextCharBox(t, n - 1).right - F(0.5), F(510)});
    EXPECT_EQ(high->rangeCount, 1);
    EXPECT_EQ(high->ranges[0].end, n);
  }
}

// The caret of a line whose text was deleted sits where its justification
// puts new text, and a click on it finds the line.
TEST_F(EditLineTest, TheCaretOfAnEmptyLineFollowsItsJustification) {
  PDPage page = Page(Doc(Made("empty.pdf", "BT /F1 12 Tf 100 500 Td (middle) Tj ET\n")));
  PDEContent content = PageContentGet(page, false);
  ASSERT_NE(content, nullptr);
  PDEElement line = LinesOf(content).at(0).line;
  CharAttrs attrs{};
  ASSERT_TRUE(CharAttrsBuild(line, 0, 0, &attrs));
  PDEText t = LineGetText(line);
  PDETextRemove(t, kPDETextRun, 0, PDETextGetNumRuns(t));
  ASSERT_EQ(PDETextGetNumChars(t), 0);
  const QSFixed left = attrs.lineLeft, right = attrs.lineRight;
  ASSERT_LT(left, right);
  const struct {
    QSInt32 justification;
    QSFixed x;
  } cases[] = {{kGLJustLeft, left},
               {kGLJustRight, right},
               {kGLJustCentre, left + (right - left) / 2},
               {kGLJustFull, left},
               {kGLJustBounded, F(90)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.justification);
    attrs.justification = c.justification;
    CharAttrsStore(line, &attrs);
    EditLine *r = On(page, line, 0, 0, 0);
    r->bounds = {F(90), F(520), F(200), F(490)};
    EditLineUpdateBox(r);
    EXPECT_EQ(r->selBox.left, c.x);
    EXPECT_EQ(r->selBox.right, c.x);
    EXPECT_EQ(r->selBox.bottom, attrs.baseline);
    EXPECT_EQ(r->selBox.top, attrs.baseline + attrs.matrix.d);
  }
  {
    // A raised look: the caret stands at the stored caret, above the baseline.
    SCOPED_TRACE("raised");
    CharAttrs raised = attrs;
    raised.justification = kGLJustLeft;
    raised.matrix.v = attrs.baseline + F(4);
    CharAttrsStore(line, &raised);
    EditLine *r = On(page, line, 0, 0, 0);
    EditLineUpdateBox(r);
    EXPECT_EQ(r->selBox.bottom, attrs.baseline + F(4));
    EXPECT_EQ(r->selBox.top, attrs.baseline + F(4) + attrs.matrix.d);
    CharAttrsStore(line, &attrs);
  }
  EditLine *hit = Keep(EditLineAtPoint(page, {attrs.matrix.h + attrs.matrix.a / 2, attrs.baseline + F(1)}, nullptr));
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->line, line);
  EXPECT_EQ(hit->ranges[0].start, 0);
  EXPECT_EQ(hit->caretSide, 1);
  EXPECT_EQ(Keep(EditLineAtPoint(page, Point(300, 300), nullptr)), nullptr);
  CharAttrsRelease(&attrs);
}

// The selected codes: whole runs, never past the buffer's size.
TEST_F(EditLineTest, SelectedTextFitsTheBuffer) {
  PDPage page = Page(Doc(Made("text.pdf", "BT /F1 12 Tf 72 500 Td (Last line of the page) Tj ET\n")));
  PDEContent content = PageContentGet(page, false);
  ASSERT_NE(content, nullptr);
  EditLine *r = On(page, LinesOf(content).at(0).line, 5, 9, 5);
  const struct {
    QSInt32 size;
    const char *text;
  } cases[] = {{64, "line"}, {5, "line"}, {3, "li"}, {1, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(EditLineSelText(r, buffer, c.size), (QSInt32)std::strlen(c.text));
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.size], 'x');
  }
  char buffer[4] = "abc";
  EXPECT_EQ(EditLineSelText(nullptr, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

// A word whose ligature glyph counts two characters ends the selection at
// its last character in the content.
TEST_F(EditLineTest, ALigatureWordEndsAtItsLastCharacter) {
  // Code 1 stands for the "fi" ligature in the font's ToUnicode map.
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /ToUnicode 7 0 R >>";
  const std::string map =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Lig def "
      "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <01> <FB01> endbfchar "
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  PDDoc doc = Doc(
      Made("ligature.pdf", "BT /F2 12 Tf 72 500 Td (\001nd out) Tj ET\n", font, "", {qstest::StreamObject("", map)}));
  PDPage page = Page(doc);
  // A selection made by rectangle leaves the document its word finder.
  const QSFixedRect rect = {F(70), F(515), F(200), F(495)};
  PDTextSelect select = PDDocCreateTextSelect(doc, 0, &rect);
  ASSERT_NE(select, nullptr);
  PDTextSelectDestroy(select);
  PDWordFinder finder = PDDocGetWordFinder(doc, 0);
  ASSERT_NE(finder, nullptr);
  PDWord first = nullptr;
  QSInt32 count = 0;
  PDWordFinderAcquireWordList(finder, 0, &first, nullptr, nullptr, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(PDWordGetLength(first), 4);
  EXPECT_EQ(PDWordGetCharDelta(first), -1);
  PDWordFinderReleaseWordList(finder, 0);
  const struct { QSInt32 words, end; } cases[] = {{1, 3}, {2, 7}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words);
    const PDTextSelectRange range = {0, c.words, 0, 0};
    select = PDTextSelectCreateRanges(page, &range, 1);
    EditLine *r = Keep(EditLineFromTextSelect(page, select));
    PDTextSelectDestroy(select);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ranges[0].start, 0);
    EXPECT_EQ(r->ranges[0].end, c.end);
    EXPECT_EQ(r->selCount, c.end);
    EXPECT_FALSE(RectIsEmpty(r->selBox));
  }
}

// A selection over two lines is cut to the first, and the warning comes
// once while the plug-in is loaded; an open-ended one takes the whole line.
TEST_F(EditLineTest, AMultiLineSelectionIsCutToItsFirstLineWithOneWarning) {
  PDDoc doc =
      Doc(Made("two.pdf", "BT /F1 12 Tf 72 500 Td (first line) Tj ET\nBT /F1 12 Tf 72 480 Td (second) Tj ET\n"));
  PDPage page = Page(doc);
  const QSFixedRect rect = {F(70), F(515), F(200), F(470)};
  PDTextSelect select = PDDocCreateTextSelect(doc, 0, &rect);
  ASSERT_NE(select, nullptr);
  host.fake.calls.clear();
  EditLine *r = Keep(EditLineFromTextSelect(page, select));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ranges[0].end, 10);
  EXPECT_EQ(TextOf(LineGetText(r->line)), "first line");
  ASSERT_EQ(host.fake.CallsTo("Alert.AlertBox").size(), 1u);
  EXPECT_NE(host.fake.CallsTo("Alert.AlertBox")[0].find("limited to the first line"), std::string::npos);
  const PDTextSelectRange open = {0, 0x7FFFFFFF, 0, 0};
  PDTextSelect all = PDTextSelectCreateRanges(page, &open, 1);
  EditLine *line = Keep(EditLineFromTextSelect(page, all));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->ranges[0].start, 0);
  EXPECT_EQ(line->ranges[0].end, 10);
  EXPECT_EQ(host.fake.CallsTo("Alert.AlertBox").size(), 1u);
  PDTextSelectDestroy(all);
  PDTextSelectDestroy(select);
}

// The suspect of a page as a bounded record, found by position and point.
TEST_F(EditLineTest, SuspectsBecomeBoundedRecords) {
  QS_NATIVE_ONLY("pages made by qpdf");
  PDPage page = Page(Doc(Files() + "/suspect.pdf"));
  EditLine *r = Keep(EditLineNextSuspect(page, nullptr));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, kEditLineSuspect);
  EXPECT_TRUE(EditLineIsBounded(r));
  EXPECT_EQ(r->lineStart, 0);
  EXPECT_EQ(r->lineEnd, 4);
  EXPECT_EQ(r->suspectIndex, 0);
  EXPECT_EQ(PDEObjectGetType(EditLineGetSuspect(r)), kPDEImage);
  EXPECT_EQ(TextOf(LineGetText(r->line)), "word");
  EXPECT_EQ(Keep(EditLineNextSuspect(page, r)), nullptr);
  EditLineClearSuspect(r);  // a suspect stays one
  EXPECT_EQ(r->kind, kEditLineSuspect);
  r->suspectIndex = -1;
  EditLineFindSuspectIndex(r);
  EXPECT_EQ(r->suspectIndex, 0);
  CharAttrs attrs{};
  ASSERT_TRUE(EditLineGetAttrs(r, &attrs));
  EXPECT_EQ(attrs.justification, kGLJustBounded);
  CharAttrsRelease(&attrs);
  const QSFixedRect box = EditLineGetBounds(r);
  EditLine *at = Keep(EditLineSuspectAtPoint(page, {box.left, box.top}));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->suspect, r->suspect);
  EXPECT_EQ(Keep(EditLineSuspectAtPoint(page, Point(300, 300))), nullptr);
  // The bounded record keeps its width when the line is fitted.
  QSFixedRect area = RectEmpty();
  EXPECT_TRUE(LineFitToBounds(r, &area));
  EXPECT_FALSE(RectIsEmpty(area));
  EditLine *plain = On(page, r->line, 0, 0, 0);
  EXPECT_FALSE(LineFitToBounds(plain, &area));
}

// A line's margins moved give a new record over the moved text.
TEST_F(EditLineTest, NewMarginsGiveANewRecord) {
  PDPage page = Page(Doc(Made("margins.pdf", "BT /F1 12 Tf 72 500 Td (moved) Tj ET\n")));
  PDEContent content = PageContentGet(page, false);
  ASSERT_NE(content, nullptr);
  EditLine *r = On(page, LinesOf(content).at(0).line, 1, 1, 1);
  QSFixedRect quad, area;
  LineGetQuadBox(r->line, &quad);
  EditLine *moved = Keep(EditLineSetMargins(r, quad.left + F(10), quad.right + F(10), &area));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->line, r->line);
  EXPECT_EQ(moved->selBox.left, r->selBox.left + F(10));
  EXPECT_LE(area.left, quad.left);
}

// Inset moves the edges in (out for negative amounts); strictly inside
// does not let edges touch.
TEST_F(EditLineTest, RectanglesInsetAndStrictlyInside) {
  const QSFixedRect r = {F(10), F(50), F(30), F(20)};
  const QSFixedRect in = RectInset(r, F(2), F(5));
  EXPECT_EQ(in.left, F(12));
  EXPECT_EQ(in.right, F(28));
  EXPECT_EQ(in.bottom, F(25));
  EXPECT_EQ(in.top, F(45));
  EXPECT_TRUE(RectStrictlyInside(in, r));
  EXPECT_FALSE(RectStrictlyInside(RectInset(r, F(2), 0), r));
  EXPECT_FALSE(RectStrictlyInside(r, RectInset(r, F(-1), F(1))));
  EXPECT_TRUE(RectIsEmpty(RectInset(r, F(11), 0)));
}

// Busy records go with their pages and documents; shown ones stay; a page
// whose entry goes stale while records hold it lets them go.
TEST_F(EditLineTest, NotificationsReleaseBusyRecords) {
  QS_NATIVE_ONLY("pages made by qpdf");
  PDDoc doc = Doc(Files() + "/six.pdf");
  for (QSInt32 n = 0; n < 6; ++n) Keep(EditLineNew(kEditLineOrdinary, Page(doc, n)));
  EXPECT_EQ(EditLineBusyCount(), 6);
  EXPECT_EQ(PageContentCount(), 6);
  records[2]->shown = 1;
  QSNotifyPDDocBeforeDeletePages(doc, 2, 3);
  EXPECT_EQ(EditLineBusyCount(), 5);
  EXPECT_NE(records[2]->page, nullptr);
  EXPECT_EQ(records[3]->page, nullptr);
  PDSaveParamsRec params{};
  params.size = sizeof params;
  QSNotifyPDDocBeforeSaveEx(doc, &params);
  EXPECT_EQ(EditLineBusyCount(), 5);
  params.flags = PDSaveFull;
  QSNotifyPDDocBeforeSaveEx(doc, &params);
  EXPECT_EQ(EditLineBusyCount(), 1);
  records[2]->shown = 0;
  EditLineRelease(records[2]);
  EXPECT_EQ(EditLineBusyCount(), 0);
  records.clear();
  // Stale while locked: the records on the page go, the entry is rebuilt.
  PDPage page = Page(doc, 0);
  EditLine *a = EditLineNew(kEditLineOrdinary, page);
  EditLine *b = Keep(EditLineNew(kEditLineOrdinary, Page(doc, 1)));
  ASSERT_TRUE(a && b);
  PDPageNotifyContentsDidChangeEx(page, 0);
  EXPECT_NE(PageContentGet(page, false), nullptr);
  EXPECT_EQ(EditLineBusyCount(), 1);
  EXPECT_EQ(a->page, nullptr);
  EXPECT_NE(b->page, nullptr);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

class ShownEditLineTest : public EditLineTest {
 protected:
  ShownEditLineTest() {
    windows = true;
    host.withMenus = true;
  }
  QVDoc View(const std::string &file) {
    QSPathName p = QSPathFromCString(file.c_str());
    QVDoc view = QVDocOpenFromFile(p, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, p);
    return view;
  }
  static std::string Words(PDTextSelect s) {
    std::string text;
    PDTextSelectEnumText(
        s,
        [](void *data, PDFont, QSFixed, const PDColorValueRec *, const char *t, QSInt32 n) -> QSBool {
          static_cast<std::string *>(data)->append(t, (size_t)n);
          return 1;
        },
        &text);
    return text;
  }
};

// Converting a host selection on a page with /Rotate 90 turns the page to
// rotation 0 and puts the selection back on the same words: a page made
// here and one gs turned itself (its text runs up the page).
TEST_F(ShownEditLineTest, ARotatedHostSelectionIsReinstalledOnTheSameWords) {
  std::vector<std::string> files = {Made("turned.pdf",
                                         "BT /F1 12 Tf 0 1 -1 0 300 100 Tm (Turned page words) Tj ET\n"
                                         "BT /F1 12 Tf 0 1 -1 0 320 100 Tm (second line) Tj ET\n",
                                         kHelvetica, "/Rotate 90")};
#ifndef _WIN32
  QS_REQUIRE_TOOL("gs");
  folder.Write("turned.ps",
               "%!PS\n/Helvetica findfont 12 scalefont setfont\n"
               "gsave 300 100 moveto 90 rotate (Turned page words) show grestore\n"
               "gsave 320 100 moveto 90 rotate (second line here) show grestore\nshowpage\n");
  ASSERT_EQ(
      qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dAutoRotatePages=/PageByPage -o " +
                         qstest::ShellQuote(folder / "gs-turned.pdf") + " " + qstest::ShellQuote(folder / "turned.ps")),
      0);
  files.push_back(folder / "gs-turned.pdf");
#endif
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    QVDoc view = View(file);
    ASSERT_NE(view, nullptr);
    PDDoc doc = QVDocGetPDDoc(view);
    PDPage page = PDDocAcquirePage(doc, 0);
    ASSERT_EQ(PDPageGetRotate(page), 90);
    const QSFixedRect rect = {F(285), F(210), F(305), F(95)};
    PDTextSelect select = PDDocCreateTextSelect(doc, 0, &rect);
    ASSERT_NE(select, nullptr);
    PDTextSelectRange before;
    PDTextSelectGetRange(select, 0, &before);
    ASSERT_EQ(before.first, 0);
    ASSERT_EQ(before.end, 3);
    ASSERT_TRUE(QVDocSetSelection(view, A("Text"), select, 1));
    EditLine *r = Keep(EditLineForSelection(view, 0));
    EXPECT_EQ(PDPageGetRotate(page), 0);
    ASSERT_EQ(QVDocGetSelectionType(view), A("Text"));
    auto *now = static_cast<PDTextSelect>(QVDocGetSelection(view));
    ASSERT_NE(now, nullptr);
    PDTextSelectRange after;
    PDTextSelectGetRange(now, 0, &after);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
    EXPECT_EQ(Words(now), "Turned page words");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ranges[0].start, 0);
    EXPECT_EQ(r->ranges[0].end, 17);
    char text[64];
    EditLineSelText(r, text, sizeof text);
    EXPECT_STREQ(text, "Turned page words");
    EXPECT_EQ(PDDocGetFlags(doc) & 0x01, 1);
    // Closing the document releases the record.
    QVDocClearSelection(view, 0);
    PDPageRelease(page);
    records.clear();
    PDEResCacheDrop(PDDocGetLymDoc(doc));
    EXPECT_TRUE(QVDocClose(view, 1));
    EXPECT_EQ(EditLineBusyCount(), 0);
  }
}

}  // namespace
}  // namespace gltest
