// The text tool on a document shown in a window of the recording platform:
// a click and typed keys give one edit and one write-back, Backspace and
// Delete batches, the single key that waits an idle period, the triple
// click, the margin drag and the click on an annotation.
#include "gl_tool_test.h"

namespace gltest {
namespace {

// A click places the caret; "abc" typed waits in the buffer and reaches the
// line as one edit with one write-back; the saved file shows it.
TEST_F(TextToolTest, ClickAndTypeGiveOneEditAndOneWriteBack) {
  QS_NATIVE_ONLY("pages made by gs");
  Show(Files() + "/gs.pdf");
  PDEContainer line = LineNamed("Last line of the page");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(Click(At(line, 5)));
  EditLine *r = Selection();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->selCount, 0);
  EXPECT_EQ(r->ranges[0].start, 5);
  for (char c : std::string("abc")) EXPECT_TRUE(Key(c));
  EXPECT_EQ(TypedKeyCount(), 3);
  EXPECT_EQ(gWrites, 0);
  EXPECT_NE(LineNamed("Last line of the page"), nullptr) << "nothing reaches the line before the flush";
  FlushTypedKeys();
  EXPECT_EQ(TypedKeyCount(), 0);
  EXPECT_EQ(gWrites, 1);
  EXPECT_NE(LineNamed("Last abcline of the page"), nullptr);
  ASSERT_EQ(Selection(), r) << "the selection data stays the same record";
  EXPECT_EQ(r->selCount, 0);
  EXPECT_EQ(r->ranges[0].start, 8) << "the caret after the typed text";
  const std::string out = folder / "typed.pdf";
  SaveDoc(QVDocGetPDDoc(view), out);
  QS_REQUIRE_TOOL("pdftotext");
  const std::string text = qstest::CommandOutput("pdftotext " + qstest::ShellQuote(out) + " -");
  EXPECT_NE(text.find("Last abcline of the page"), std::string::npos) << text;
}

// Backspace and Delete are buffered like characters and resolved as one
// batch: each batch one write-back.
TEST_F(TextToolTest, BackspaceAndDeleteBatches) {
  QS_NATIVE_ONLY("pages made by gs");
  struct Case {
    std::vector<QSInt32> keys;
    const char *after;
  };
  const Case cases[] = {
      {{8, 8, 'X'}, "LasXline of the page"},
      {{127, 127, 'y'}, "Last yne of the page"},
      {{'a', 'b', 8, 'c'}, "Last acline of the page"},
      {{8, 127}, "Lastine of the page"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.after);
    Show(Files() + "/gs.pdf");
    PDEContainer line = LineNamed("Last line of the page");
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(Click(At(line, 5)));
    gWrites = 0;
    for (QSInt32 k : c.keys) EXPECT_TRUE(Key(k));
    FlushTypedKeys();
    EXPECT_EQ(gWrites, 1);
    EXPECT_NE(LineNamed(c.after), nullptr) << ::testing::PrintToString(Texts());
    QVDocClearSelection(view, 0);
    PDEResCacheDrop(PDDocGetLymDoc(QVDocGetPDDoc(view)));
    QVDocClose(view, 1);
    view = nullptr;
  }
}

// Keys waiting for a document that closes are dropped: the line they were
// for is gone with its selection, and they never reach the line selected
// in another document since.
TEST_F(TextToolTest, KeysForAClosedDocumentAreDropped) {
  QS_NATIVE_ONLY("pages made by gs");
  Show(Files() + "/gs.pdf");
  PDEContainer line = LineNamed("Last line of the page");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(Click(At(line, 5)));
  EXPECT_TRUE(Key('a'));
  EXPECT_TRUE(Key('b'));
  PDEResCacheDrop(PDDocGetLymDoc(QVDocGetPDDoc(view)));
  ASSERT_TRUE(QVDocClose(view, 1));
  view = nullptr;
  Show(Files() + "/gs.pdf");
  PDEContainer other = LineNamed("Last line of the page");
  ASSERT_NE(other, nullptr);
  // A line selected without a click (which would flush the keys): its
  // record may take the closed line's place in the pool.
  QSFixedPoint point{};
  QVPageViewDevicePointToPage(pv, At(other, 2).first, At(other, 2).second, &point);
  EditLine *r = EditLineAtPoint(QVPageViewGetPage(pv), point, nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(QVDocSetSelection(view, EditLineSelectionType(), r, 1));
  EXPECT_EQ(TypedKeyCount(), 2);
  FlushTypedKeys();
  EXPECT_EQ(TypedKeyCount(), 0);
  EXPECT_EQ(gWrites, 0);
  EXPECT_NE(LineNamed("Last line of the page"), nullptr);
}

// One key alone waits one idle period before it is applied; a second key
// in time joins it.
TEST_F(TextToolTest, ASingleKeyWaitsOneIdlePeriod) {
  QS_NATIVE_ONLY("pages made by gs");
  Show(Files() + "/gs.pdf");
  PDEContainer line = LineNamed("Last line of the page");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(Click(At(line, 5)));
  EXPECT_TRUE(Key('x'));
  Idle(0);
  EXPECT_EQ(TypedKeyCount(), 1) << "the first idle call only marks the key";
  EXPECT_EQ(gWrites, 0);
  Idle(10);
  EXPECT_EQ(TypedKeyCount(), 0);
  EXPECT_EQ(gWrites, 1);
  EXPECT_NE(LineNamed("Last xline of the page"), nullptr);
  EXPECT_TRUE(Key('y'));
  EXPECT_TRUE(Key('z'));
  Idle(10);
  EXPECT_EQ(gWrites, 2) << "two keys go at the first idle call";
  EXPECT_NE(LineNamed("Last xyzline of the page"), nullptr);
}

// The 65th key first sends the 64 waiting.
TEST_F(TextToolTest, A65thKeyFlushesTheBufferFirst) {
  QS_NATIVE_ONLY("pages made by gs");
  Show(Files() + "/gs.pdf");
  PDEContainer line = LineNamed("Last line of the page");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(Click(At(line, 0)));
  for (int i = 0; i < kGLTypingBufferKeys; ++i) EXPECT_TRUE(Key('a'));
  EXPECT_EQ(TypedKeyCount(), kGLTypingBufferKeys);
  EXPECT_EQ(gWrites, 0);
  EXPECT_TRUE(Key('b'));
  EXPECT_EQ(gWrites, 1);
  EXPECT_EQ(TypedKeyCount(), 1);
  FlushTypedKeys();  // the one key waits a period
  EXPECT_EQ(gWrites, 1);
  FlushTypedKeys();
  EXPECT_EQ(gWrites, 2);
  EXPECT_NE(LineNamed(std::string(kGLTypingBufferKeys, 'a') + "bLast line of the page"), nullptr);
}

// A drag selects; a triple click selects the whole line and starts no drag.
TEST_F(TextToolTest, DragSelectsAndTripleClickSelectsTheLineWithoutDrag) {
  QS_NATIVE_ONLY("pages made by gs");
  Show(Files() + "/gs.pdf");
  PDEContainer line = LineNamed("Last line of the page");
  ASSERT_NE(line, nullptr);
  gDrag = {At(line, 7), At(line, 9)};
  ASSERT_TRUE(Click(At(line, 5)));
  EditLine *r = Selection();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ranges[0].start, 5);
  EXPECT_GE(r->ranges[0].end, 9);
  EXPECT_LE(r->ranges[0].end, 10);
  EXPECT_EQ(r->selCount, r->ranges[0].end - 5);
  gDrag = {At(line, 1), At(line, 2)};
  gStillDownCalls = 0;
  ASSERT_TRUE(Click(At(line, 7), 3));
  EXPECT_EQ(gStillDownCalls, 0) << "no drag after a triple click";
  ASSERT_EQ(Selection(), r);
  EXPECT_EQ(r->ranges[0].start, 0);
  EXPECT_EQ(r->selCount, 21);
  // Outside the line a double or triple click only beeps.
  host.fake.calls.clear();
  ASSERT_TRUE(Click(Device(F(500), F(100)), 3));
  EXPECT_EQ(host.fake.CallsTo("Sys.Beep").size(), 1u);
  EXPECT_EQ(r->selCount, 21);
}

// A drag on the left marker of a left-aligned line moves its left margin:
// the line moves right, is written back and stays selected.
TEST_F(TextToolTest, AMarginDragMovesTheLine) {
  QS_NATIVE_ONLY("pages made by gs");
  Show(Files() + "/gs.pdf");
  PDEContainer line = LineNamed("Last line of the page");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(Click(At(line, 3)));
  ASSERT_EQ(LineGetJustification(line), 1);
  QSFixedRect before{};
  LineGetQuadBox(line, &before);
  QSDevRect d{};
  QVPageViewRectToDevice(pv, &before, &d);
  const std::pair<QSInt16, QSInt16> start{d.left, (QSInt16)(d.bottom + 2)};
  const std::pair<QSInt16, QSInt16> end{(QSInt16)(d.left + 30), (QSInt16)(d.bottom + 2)};
  gDrag = {{(QSInt16)(d.left + 10), start.second}, end};
  gWrites = 0;
  ASSERT_TRUE(Click(start));
  EXPECT_TRUE(gDrag.empty());
  EXPECT_EQ(gWrites, 1);
  PDEContainer moved = LineNamed("Last line of the page");
  ASSERT_NE(moved, nullptr);
  QSFixedRect after{};
  LineGetQuadBox(moved, &after);
  QSFixedPoint target{};
  QVPageViewDevicePointToPage(pv, end.first, end.second, &target);
  EXPECT_NEAR(D(after.left), D(target.h), 0.01);
  EXPECT_NEAR(D(after.right - after.left), D(before.right - before.left), 0.05) << "the line keeps its width";
  EditLine *r = Selection();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->line, moved);
  // Other lines stay where they were.
  QSFixedRect other{};
  LineGetQuadBox(LineNamed("One two three"), &other);
  EXPECT_LT(D(other.left), D(after.left) - 10);
}

// A click on a link goes to the viewer unless Ctrl is held.
TEST_F(TextToolTest, AClickOnAnAnnotationPassesThroughUnlessCtrl) {
  const std::string content = "BT /F1 12 Tf 72 700 Td (Linked words here) Tj ET\n";
  const std::string file = folder.Write(
      "linked.pdf",
      qstest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R]"
                            " /Resources << /Font << /F1 5 0 R >> >> >>",
                            qstest::StreamObject("", content),
                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                            "<< /Type /Annot /Subtype /Link /Rect [60 690 300 720] /Border [0 0 0]"
                            " /A << /S /URI /URI (http://localhost/) >> >>"}));
  Show(file);
  PDEContainer line = LineNamed("Linked words here");
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(Click(At(line, 2)));
  EXPECT_EQ(Selection(), nullptr);
  gModifiers = 2;
  EXPECT_TRUE(Click(At(line, 2)));
  ASSERT_NE(Selection(), nullptr);
  EXPECT_EQ(Selection()->ranges[0].start, 2);
}

// The cursor: the I-beam over the page, the arrow over a marker of the
// selected line, nothing of the tool's over an annotation.
TEST_F(TextToolTest, TheCursorShowsWhereAClickGoes) {
  QS_NATIVE_ONLY("pages made by gs");
  Show(Files() + "/gs.pdf");
  PDEContainer line = LineNamed("Last line of the page");
  ASSERT_NE(line, nullptr);
  auto cursor = [&](std::pair<QSInt16, QSInt16> p) {
    host.fake.calls.clear();
    const bool handled = tool->AdjustCursor(tool, pv, p.first, p.second) != 0;
    const std::vector<std::string> asked = host.fake.CallsTo("Sys.GetStandardCursor");
    return std::make_pair(handled, asked.empty() ? std::string() : asked.back());
  };
  EXPECT_EQ(cursor(At(line, 3)), std::make_pair(true, std::string("Sys.GetStandardCursor(1)")));
  ASSERT_TRUE(Click(At(line, 3)));
  QSFixedRect box{};
  LineGetQuadBox(line, &box);
  QSDevRect d{};
  QVPageViewRectToDevice(pv, &box, &d);
  EXPECT_EQ(cursor({d.left, (QSInt16)(d.bottom + 2)}), std::make_pair(true, std::string("Sys.GetStandardCursor(0)")));
  EXPECT_EQ(cursor({(QSInt16)(d.left + 20), (QSInt16)(d.bottom + 2)}),
            std::make_pair(true, std::string("Sys.GetStandardCursor(1)")));
}

// Activated for one use (Ctrl on the button), the tool hands over to the
// default tool after one click; activated plainly it stays.
TEST_F(TextToolTest, AToolForOneUseHandsOverAfterAClick) {
  QS_NATIVE_ONLY("pages made by gs");
  Show(Files() + "/gs.pdf");
  PDEContainer line = LineNamed("Last line of the page");
  ASSERT_NE(line, nullptr);
  QVAppSetActiveTool(tool, 0);
  ASSERT_EQ(QVAppGetActiveTool(), tool);
  EXPECT_TRUE(tool->IsPersistent(tool));
  ASSERT_TRUE(Click(At(line, 3)));
  EXPECT_EQ(QVAppGetActiveTool(), tool);
  QVAppSetActiveTool(tool, 1);
  EXPECT_FALSE(tool->IsPersistent(tool));
  ASSERT_TRUE(Click(At(line, 5)));
  EXPECT_NE(QVAppGetActiveTool(), tool);
  EXPECT_NE(QVAppGetActiveTool(), nullptr);
  ASSERT_NE(Selection(), nullptr);
  EXPECT_EQ(Selection()->ranges[0].start, 5) << "the click itself was the tool's";
}

}  // namespace
}  // namespace gltest
