// Attribute changes and typing through edit-line records: key batches on
// real lines, a size change in the middle of a line, a suspect that is
// fitted rather than re-laid and never loses characters outside it, the
// page's suspects kept in step, the font check at a caret after a space,
// and the null answers of the setters.
#include <cstring>
#include <functional>

#include "gl_editops.h"
#include "gl_geometry.h"
#include "gl_test_docs.h"
#include "gl_typing.h"
#include "pd_docfont.h"
#include "qs_test_pdf.h"
#include "qv_doc.h"

namespace gltest {
namespace {

const char *const kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
const char *const kTimesBold = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>";

class EditOpsTest : public GlossenTest {
 protected:
  // The font lists read the document fonts, which the program's shell
  // registers (natively the test does).
  EditOpsTest() {
    windows = true;
#ifndef _WIN32
    PDDocFontsRegister();
#endif
  }
#ifndef _WIN32
  ~EditOpsTest() override { PDDocFontsWithdraw(); }
#endif
  void TearDown() override {
    Close();
    GlossenTest::TearDown();
  }
  void Close() {
    for (EditLine *r : records) EditLineRelease(r);
    records.clear();
    EXPECT_EQ(EditLineBusyCount(), 0);
    if (page) PDPageRelease(page);
    if (view) {
      PDEResCacheDrop(PDDocGetLymDoc(QVDocGetPDDoc(view)));
      EXPECT_TRUE(QVDocClose(view, 1));
    }
    page = nullptr;
    view = nullptr;
  }
  // The lines of the file's first page, opened in a viewer document.
  std::vector<LineSeen> Open(const std::string &path) {
    Close();
    QSPathName p = QSPathFromCString(path.c_str());
    view = QVDocOpenFromFile(p, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, p);
    EXPECT_NE(view, nullptr) << path;
    if (!view) return {};
    page = PDDocAcquirePage(QVDocGetPDDoc(view), 0);
    PDEContent content = PageContentGet(page, false);
    EXPECT_NE(content, nullptr);
    return content ? LinesOf(content) : std::vector<LineSeen>{};
  }
  // A one-page file of this content over Helvetica /F1, Times-Bold /F2 and
  // a small grey picture /Im1.
  std::string Made(const std::string &name, const std::string &content) {
    return folder.Write(
        name, qstest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                                    " /Resources << /Font << /F1 5 0 R /F2 6 0 R >> /XObject << /Im1 7 0 R >> >> >>",
                                    qstest::StreamObject("", content), kHelvetica, kTimesBold,
                                    qstest::StreamObject("/Type /XObject /Subtype /Image /Width 2 /Height 1"
                                                         " /ColorSpace /DeviceGray /BitsPerComponent 8",
                                                         std::string("\x00\xff", 2))}));
  }
  EditLine *Keep(EditLine *r) {
    if (r) records.push_back(r);
    return r;
  }
  // A record on the line selecting [start, end) (a caret when equal).
  EditLine *On(PDEElement line, QSInt32 start, QSInt32 end) {
    EditLine *r = Keep(EditLineNew(kEditLineOrdinary, page));
    EXPECT_NE(r, nullptr);
    if (!r) return nullptr;
    r->line = line;
    r->rangeCount = 1;
    r->ranges[0] = {start, end};
    r->selCount = end - start;
    r->anchor = start;
    EditLineUpdateBox(r);
    return r;
  }
  static double X(PDEText t, QSInt32 i) {
    QSFixedMatrix m;
    PDETextGetMatrix(t, kPDETextChar, i, &m);
    return D(m.h);
  }
  static double Size(PDEText t, QSInt32 i) {
    QSFixedMatrix m;
    PDETextGetMatrix(t, kPDETextChar, i, &m);
    return D(m.d);
  }
  static std::string Keys(const std::string &keys) {
    std::string out = keys;
    for (char &k : out) k = k == '<' ? (char)kGLKeyBackspace : k == '>' ? (char)kGLKeyDelete : k;
    return out;
  }
  static EditLine *Apply(EditLine *r, const std::string &keys, QSFixedRect *area) {
    return EditLineApplyKeys(r, reinterpret_cast<const unsigned char *>(keys.data()), (QSInt32)keys.size(), nullptr,
                             area);
  }

  QVDoc view = nullptr;
  PDPage page = nullptr;
  std::vector<EditLine *> records;
  qstest::TempFolder folder{"gleditops"};
};

struct KeysCase {
  const char *file, *start;  // the first line's known start
  QSInt32 from, to;          // the selection; -1: the line's end
  const char *keys;
  const char *expected;  // the line's start after the edit
  QSInt32 caret;         // -1: the line's end
};

// A batch typed into the first line of gs's and LibreOffice's pages: the
// caret ends after the typed text, a selection goes with the first key, and
// a Delete at the end of the line changes nothing but still answers.
TEST_F(EditOpsTest, KeyBatchesEditRealLinesAndPutTheCaretAfterThem) {
  QS_NATIVE_ONLY("pages made by gs and LibreOffice");
  const char *const gs = "One two three";
  const char *const office = "A paragraph of ";
  const KeysCase cases[] = {
      {"gs.pdf", gs, 3, 3, "ab<c", "Oneac two three", 5},
      {"gs.pdf", gs, 3, 3, "x>", "Onextwo three", 4},
      {"gs.pdf", gs, 4, 7, "zz", "One zz three", 6},
      {"gs.pdf", gs, 4, 7, "<", "One  three", 4},
      {"gs.pdf", gs, 4, 7, "<<", "One three", 3},
      {"gs.pdf", gs, 4, 7, ">", "One  three", 4},
      {"gs.pdf", gs, -1, -1, ">", "One two three", -1},
      {"office.pdf", office, 2, 2, "pa<r", "A prparagraph of ", 4},
      {"office.pdf", office, 2, 11, "harp", "A harp of ", 6},
  };
  for (const KeysCase &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.keys + " -> " + c.expected);
    const std::vector<LineSeen> lines = Open(Files() + "/" + c.file);
    ASSERT_FALSE(lines.empty());
    PDEText t = LineGetText(lines[0].line);
    const std::string before = TextOf(t);
    const QSInt32 k = (QSInt32)before.size();
    ASSERT_EQ(Decode(before, c.start, before.substr(0, std::strlen(c.start))), c.start);
    EditLine *r = On(lines[0].line, c.from < 0 ? k : c.from, c.to < 0 ? k : c.to);
    ASSERT_NE(r, nullptr);
    QSFixedRect area = RectEmpty();
    EditLine *now = Keep(Apply(r, Keys(Encode(before, c.start, c.keys)), &area));
    ASSERT_NE(now, nullptr);
    const std::string after = TextOf(t);
    const size_t shown = std::strlen(c.expected);
    EXPECT_EQ(Decode(before, c.start, after.substr(0, shown)), c.expected);
    EXPECT_EQ(after.substr(shown), before.substr(before.size() - (after.size() - shown)));
    const QSInt32 caret = c.caret < 0 ? k : c.caret;
    EXPECT_EQ(now->selCount, 0);
    EXPECT_EQ(now->rangeCount, 1);
    EXPECT_EQ(now->ranges[0].start, caret);
    EXPECT_EQ(now->ranges[0].end, caret);
    EXPECT_EQ(now->anchor, caret);
    EXPECT_EQ(now->line, r->line);
    EXPECT_EQ(RectIsEmpty(area), after == before);
    if (caret < (QSInt32)after.size()) {
      EXPECT_NEAR(D(now->selBox.left), X(t, caret), 0.01);
    }
  }
  // Nothing typed and nothing to delete; no record.
  const std::vector<LineSeen> lines = Open(Files() + "/gs.pdf");
  ASSERT_FALSE(lines.empty());
  QSFixedRect area = RectEmpty();
  EXPECT_EQ(Apply(On(lines[0].line, 3, 3), "", &area), nullptr);
  EXPECT_EQ(Apply(On(lines[0].line, 0, 0), Keys("<<"), &area), nullptr);
  EXPECT_EQ(Apply(nullptr, "x", &area), nullptr);
  EXPECT_TRUE(RectIsEmpty(area));
}

// A size change on the middle of a run splits it in three; the new record
// keeps the selection, every range is changed, and the text after moves by
// the change of width.
TEST_F(EditOpsTest, ASizeChangeOnAMiddleRangeSplitsTheRunAndKeepsTheSelection) {
  QS_NATIVE_ONLY("pages made by gs and LibreOffice");
  for (const char *file : {"gs.pdf", "office.pdf"}) {
    SCOPED_TRACE(file);
    const std::vector<LineSeen> lines = Open(Files() + "/" + file);
    ASSERT_FALSE(lines.empty());
    PDEText t = LineGetText(lines[0].line);
    // The middle character of the first run of three or more.
    QSInt32 m = -1;
    for (QSInt32 run = 0; run < PDETextGetNumRuns(t) && m < 0; ++run)
      if (PDETextRunGetNumChars(t, run) >= 3) m = PDETextRunGetCharOffset(t, run) + 1;
    ASSERT_GE(m, 1);
    const double old = Size(t, m), x7 = X(t, m + 2), x6 = X(t, m + 1), x5 = X(t, m);
    const QSInt32 runs = PDETextGetNumRuns(t);
    EditLine *r = On(lines[0].line, m, m + 1);
    QSFixedRect area = RectEmpty();
    EditLine *now = Keep(EditLineSetSize(r, F(old * 2), &area));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(PDETextGetNumRuns(t), runs + 2);
    EXPECT_NEAR(Size(t, m), old * 2, 0.01);
    EXPECT_NEAR(Size(t, m - 1), old, 0.01);
    EXPECT_NEAR(Size(t, m + 1), old, 0.01);
    EXPECT_NEAR(X(t, m + 1) - x5, (x6 - x5) * 2, 0.02);
    EXPECT_NEAR(X(t, m + 2) - X(t, m + 1), x7 - x6, 0.02);
    EXPECT_EQ(now->selCount, 1);
    EXPECT_EQ(now->rangeCount, 1);
    EXPECT_EQ(now->ranges[0].start, m);
    EXPECT_EQ(now->ranges[0].end, m + 1);
    EXPECT_NEAR(D(now->selBox.left), X(t, m), 0.01);
    EXPECT_FALSE(RectIsEmpty(area));
    // Two ranges after it: both change, the character between them not.
    const QSInt32 a = m + 3;
    const double between = Size(t, a + 1);
    EditLine *two = On(lines[0].line, a, a + 1);
    two->ranges[1] = {a + 2, a + 3};
    two->rangeCount = 2;
    two->selCount = 2;
    now = Keep(EditLineSetSize(two, F(old * 3), &area));
    ASSERT_NE(now, nullptr);
    EXPECT_NEAR(Size(t, a), old * 3, 0.01);
    EXPECT_NEAR(Size(t, a + 1), between, 0.01);
    EXPECT_NEAR(Size(t, a + 2), old * 3, 0.01);
    EXPECT_EQ(now->rangeCount, 2);
    EXPECT_EQ(now->selCount, 2);
  }
}

// Two scanned words on one line, each an invisible run over a picture.
const char *const kTwoSuspects =
    "q 26 0 0 14 111.82 398 cm /Im1 Do Q\n"
    "q 28 0 0 14 177.82 398 cm /Im1 Do Q\n"
    "BT /F1 12 Tf 72 400 Td (Before ) Tj 3 Tr 40 0 Td (scan) Tj 0 Tr 26 0 Td ( after ) Tj\n"
    "3 Tr 40 0 Td (more) Tj 0 Tr 30 0 Td ( end) Tj ET\n";

// Typing into a suspect never deletes outside it and fits the line range
// into its bounds instead of re-laying the line; the page's suspects keep
// their characters; a size change on a suspect is fitted too.
TEST_F(EditOpsTest, ASuspectKeepsItsRangeIsFittedAndTheSuspectsFollow) {
  const std::vector<LineSeen> lines = Open(Made("suspects.pdf", kTwoSuspects));
  ASSERT_EQ(lines.size(), 1u);
  SuspectRec *list = nullptr;
  ASSERT_EQ(SuspectList(page, &list), 2);
  const QSInt32 p0 = list[0].position, n0 = list[0].length, p1 = list[1].position, n1 = list[1].length;
  ASSERT_EQ(n0, 4);
  ASSERT_EQ(n1, 4);
  EditLine *r = Keep(EditLineNextSuspect(page, nullptr));
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(EditLineIsBounded(r));
  PDEText t = LineGetText(r->line);
  const std::string text = TextOf(t);
  const QSInt32 s = r->lineStart, e = r->lineEnd;
  ASSERT_EQ(text.substr((size_t)s, (size_t)(e - s)), "scan");
  const double afterX = X(t, e);
  const QSFixedRect bounds = EditLineGetBounds(r);
  QSFixedRect area;

  // Backspace at the suspect's first character and Delete at its last do
  // nothing.
  r->ranges[0] = {s, s};
  EXPECT_EQ(Keep(Apply(r, Keys("<<"), &area)), nullptr);
  r->ranges[0] = {e, e};
  EXPECT_EQ(Keep(Apply(r, Keys(">>"), &area)), nullptr);
  EXPECT_EQ(TextOf(t), text);

  // Five Backspaces two characters in delete two; three typed.
  r->ranges[0] = {s + 2, s + 2};
  EditLine *now = Keep(Apply(r, Keys("<<<<<XYZ"), &area));
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(TextOf(t), text.substr(0, (size_t)s) + "XYZan" + text.substr((size_t)e));
  EXPECT_EQ(now->ranges[0].start, s + 3);
  EXPECT_TRUE(EditLineIsBounded(now));
  EXPECT_EQ(now->lineStart, s);
  EXPECT_EQ(now->lineEnd, e + 1);
  EXPECT_NEAR(X(t, e + 1), afterX, 0.01) << "the line was re-laid";
  QSFixedRect fitted = RectEmpty();
  for (QSInt32 i = s; i < s + 5; ++i) fitted = RectUnion(fitted, TextCharBox(t, i));
  const QSFixed slack = F(0.5);
  EXPECT_GE(fitted.left, bounds.left - slack);
  EXPECT_LE(fitted.right, bounds.right + slack);
  ASSERT_EQ(SuspectList(page, &list), 2);
  EXPECT_EQ(list[0].position, p0);
  EXPECT_EQ(list[0].length, n0 + 1);
  EXPECT_EQ(list[1].position, p1 + 1);
  EXPECT_EQ(list[1].length, n1);
  EXPECT_EQ(now->suspectIndex, 0);

  // The whole suspect larger: fitted, the rest stays.
  now->ranges[0] = {now->lineStart, now->lineEnd};
  now->selCount = now->lineEnd - now->lineStart;
  EditLine *big = Keep(EditLineSetSize(now, F(24), &area));
  ASSERT_NE(big, nullptr);
  EXPECT_NEAR(Size(t, s), 24, 0.01);
  EXPECT_NEAR(X(t, e + 1), afterX, 0.01) << "the line was re-laid";
  EXPECT_EQ(big->selCount, 5);
  EXPECT_FALSE(RectIsEmpty(area));

  // The second suspect typed over whole: it keeps its place in the list
  // with the new length.
  EditLine *second = Keep(EditLineNextSuspect(page, big));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->suspectIndex, 1);
  second->ranges[0] = {second->lineStart, second->lineEnd};
  second->selCount = second->lineEnd - second->lineStart;
  EditLine *typed = Keep(Apply(second, "ok", &area));
  ASSERT_NE(typed, nullptr);
  ASSERT_EQ(SuspectList(page, &list), 2);
  EXPECT_EQ(list[1].position, p1 + 1);
  EXPECT_EQ(list[1].length, 2);
  EXPECT_EQ(list[0].length, n0 + 1);

  // Hidden and shown again: render modes 3 and 0 over the range only.
  EXPECT_TRUE(EditLineShowBoundedText(typed, &area));
  PDETextState ts;
  PDETextGetTextState(t, kPDETextChar, typed->lineStart, &ts, sizeof ts);
  EXPECT_EQ(ts.renderMode, 0);
  EXPECT_TRUE(EditLineHideBoundedText(typed, &area));
  PDETextGetTextState(t, kPDETextChar, typed->lineStart, &ts, sizeof ts);
  EXPECT_EQ(ts.renderMode, 3);
  PDETextGetTextState(t, kPDETextChar, 0, &ts, sizeof ts);
  EXPECT_EQ(ts.renderMode, 0);
  EXPECT_FALSE(EditLineShowBoundedText(On(r->line, 0, 1), &area));
}

// The font check at a caret right after a space looks at the character
// after the caret; elsewhere at the one before it, with a selection at its
// first character.
TEST_F(EditOpsTest, TheFontCheckAtACaretAfterASpaceLooksAhead) {
  QS_NATIVE_ONLY("the document font layer registered by the test");
  const std::vector<LineSeen> lines =
      Open(Made("twofonts.pdf", "BT /F1 12 Tf 72 500 Td (Plain ) Tj /F2 12 Tf (Bold) Tj ET\n"));
  ASSERT_EQ(lines.size(), 1u);
  PDEText t = LineGetText(lines[0].line);
  ASSERT_EQ(TextOf(t), "Plain Bold");
  PDEFont plain = PDETextGetFont(t, kPDETextChar, 0), bold = PDETextGetFont(t, kPDETextChar, 6);
  ASSERT_NE(plain, bold);
  struct {
    QSInt32 start, end;
    PDEFont font;
  } cases[] = {{6, 6, bold}, {3, 3, plain}, {7, 7, bold}, {5, 7, plain}, {6, 8, bold}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ", " << c.end);
    EditLine *r = On(lines[0].line, c.start, c.end);
    FontListEntry *entry = nullptr;
    host.fake.calls.clear();
    EXPECT_TRUE(EditLineCheckFonts(r, view, &entry));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->font, c.font);
    entry = nullptr;
    EXPECT_TRUE(FontCheck(r, view, &entry));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->font, c.font);
    EXPECT_TRUE(host.fake.CallsTo("Alert.AlertBox").empty());
  }
  FontListEntry *entry = FontListFindForFont(bold);
  EXPECT_FALSE(EditLineCheckFonts(nullptr, view, &entry));
  EXPECT_EQ(entry, nullptr);

  // The bold entry set on "Plain": the font changes, the record keeps the
  // selection.
  entry = FontListFindForFont(bold);
  ASSERT_NE(entry, nullptr);
  QSFixedRect area;
  EditLine *now = Keep(EditLineSetFont(On(lines[0].line, 0, 5), entry, &area));
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(PDETextGetFont(t, kPDETextChar, 2), bold);
  EXPECT_EQ(now->selCount, 5);
  EXPECT_FALSE(RectIsEmpty(area));
}

// Every setter answers null for a null record and for a caret, and empties
// the area.
TEST_F(EditOpsTest, SettersAnswerNullWithoutASelectedCharacter) {
  const std::vector<LineSeen> lines = Open(Made("plain.pdf", "BT /F1 12 Tf 72 500 Td (Some text) Tj ET\n"));
  ASSERT_EQ(lines.size(), 1u);
  PDEText t = LineGetText(lines[0].line);
  FontListEntry own{};
  own.font = PDETextGetFont(t, kPDETextChar, 0);
  FontListEntry *entry = &own;
  const PDEColorSpec *none = nullptr;
  const std::function<EditLine *(EditLine *, QSFixedRect *)> setters[] = {
      [&](EditLine *r, QSFixedRect *a) { return EditLineSetFont(r, entry, a); },
      [](EditLine *r, QSFixedRect *a) { return EditLineSetSize(r, F(20), a); },
      [](EditLine *r, QSFixedRect *a) { return EditLineSetCharSpacing(r, F(1), a); },
      [](EditLine *r, QSFixedRect *a) { return EditLineSetWordSpacing(r, F(1), a); },
      [](EditLine *r, QSFixedRect *a) { return EditLineSetHScale(r, F(0.5), a); },
      [](EditLine *r, QSFixedRect *a) { return EditLineSetBaselineShift(r, F(3), a); },
      [&](EditLine *r, QSFixedRect *a) { return EditLineSetRenderAndColours(r, 1, none, none, a); },
  };
  EditLine *caret = On(lines[0].line, 4, 4);
  const std::string before = TextOf(t);
  const QSFixedRect full = {F(1), F(2), F(3), F(4)};
  int i = 0;
  for (const auto &set : setters) {
    SCOPED_TRACE(i++);
    for (EditLine *r : {static_cast<EditLine *>(nullptr), caret}) {
      QSFixedRect area = full;
      EXPECT_EQ(Keep(set(r, &area)), nullptr);
      EXPECT_TRUE(RectIsEmpty(area));
      EXPECT_EQ(Keep(set(r, nullptr)), nullptr);
    }
    EditLine *done = Keep(set(On(lines[0].line, 0, 4), nullptr));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->selCount, 4);
  }
  EXPECT_EQ(TextOf(t), before);
  EXPECT_EQ(PDETextGetNumRuns(t), 2);
  EXPECT_EQ(Keep(EditLineSetFont(On(lines[0].line, 0, 4), nullptr, nullptr)), nullptr);
}

}  // namespace
}  // namespace gltest
