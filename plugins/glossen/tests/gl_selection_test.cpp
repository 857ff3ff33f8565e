// The line selection server: copy, paste (its two refusals and the bytes
// that are never keys), cut, delete, select all and the blinking caret.
#include <cstring>

#include "gl_commands.h"
#include "gl_tool_test.h"
#include "gl_ui.h"
#include "qv_prefs.h"
#include "gl_typing.h"

namespace gltest {
namespace {

class SelectionTest : public TextToolTest {
 protected:
  // A one-page file of lines in non-embedded Helvetica.
  std::string Lines(const std::string &name, const std::vector<std::string> &lines) {
    std::string content;
    int y = 700;
    for (const std::string &l : lines) {
      content += "BT /F1 4 Tf 10 " + std::to_string(y) + " Td (" + l + ") Tj ET\n";
      y -= 40;
    }
    return folder.Write(
        name, qstest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                                    " /Resources << /Font << /F1 5 0 R >> >> >>",
                                    qstest::StreamObject("", content),
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                                    " /Encoding /WinAnsiEncoding >>"}));
  }
  const QVSelectionServerRec *Server() {
    return static_cast<const QVSelectionServerRec *>(QVDocGetSelectionServerByType(EditLineSelectionType()));
  }
  std::vector<std::string> Alerts() { return host.fake.CallsTo("Alert.AlertBox"); }
};

// Copy puts the selected characters on the clipboard; paste types them at
// the caret as one edit. A selection is cut; with none, cut is not offered.
TEST_F(SelectionTest, CopyCutAndPasteGoThroughTheClipboard) {
  Show(Lines("words.pdf", {"alpha beta gamma"}));
  PDEContainer line = LineNamed("alpha beta gamma");
  ASSERT_NE(line, nullptr);
  gDrag = {At(line, 9)};  // the character under the pointer is taken
  ASSERT_TRUE(Click(At(line, 6)));
  EditLine *r = Selection();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->selCount, 4);
  const QVSelectionServerRec *s = Server();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->CanCopy(view, r));
  ASSERT_TRUE(s->Copy(view, r));
  char text[32] = "";
  EXPECT_EQ(ClipboardGetText(text, sizeof text), 4);
  EXPECT_STREQ(text, "beta");
  ASSERT_TRUE(s->CanCut(view, r));
  gWrites = 0;
  EXPECT_FALSE(s->Cut(view, r)) << "the caret stays the selection";
  EXPECT_EQ(gWrites, 1);
  EXPECT_NE(LineNamed("alpha  gamma"), nullptr);
  ASSERT_EQ(Selection(), r);
  EXPECT_EQ(r->selCount, 0);
  EXPECT_FALSE(s->CanCut(view, r)) << "nothing selected: nothing to cut";
  EXPECT_FALSE(s->CanCopy(view, r));
  ASSERT_TRUE(s->CanPaste(view));
  s->Paste(view);
  EXPECT_EQ(gWrites, 2);
  EXPECT_NE(LineNamed("alpha beta gamma"), nullptr);
  EXPECT_EQ(r->ranges[0].start, 10);
}

// A selection of several ranges is copied from the start of the first to
// the end of the last, the characters between them too: the clipboard gets
// all of them, not as many as are selected.
TEST_F(SelectionTest, CopyOfSeveralRangesHoldsTheWholeSpan) {
  Show(Lines("words.pdf", {"alpha beta gamma"}));
  PDEContainer line = LineNamed("alpha beta gamma");
  ASSERT_NE(line, nullptr);
  gDrag = {At(line, 9)};
  ASSERT_TRUE(Click(At(line, 6)));
  EditLine *r = Selection();
  ASSERT_NE(r, nullptr);
  r->rangeCount = 2;
  r->ranges[0] = {0, 5};
  r->ranges[1] = {11, 16};
  r->selCount = 10;
  ASSERT_TRUE(Server()->Copy(view, r));
  char text[64] = "";
  EXPECT_EQ(ClipboardGetText(text, sizeof text), 16);
  EXPECT_STREQ(text, "alpha beta gamma");
}

// Pasted bytes are characters only: Backspace and Delete never act as keys
// and CR, LF and the other controls are left out.
TEST_F(SelectionTest, PastedControlBytesAreNotKeys) {
  Show(Lines("plain.pdf", {"abcdef"}));
  PDEContainer line = LineNamed("abcdef");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(Click(At(line, 3)));
  const char pasted[] = "X\bY\x7fZ\r\n\tW";
  ASSERT_TRUE(ClipboardPutText(pasted, (QSInt32)std::strlen(pasted)));
  Server()->Paste(view);
  EXPECT_NE(LineNamed("abcXYZWdef"), nullptr) << ::testing::PrintToString(Texts());
}

// A paste that would make the line longer than 1024 characters is refused
// with "Too many characters to paste"; a line already longer is refused
// with "Paste will make text line too long". Neither changes the line.
TEST_F(SelectionTest, PasteRefusesLinesPast1024Characters) {
  struct Case {
    size_t length;
    const char *message;
  };
  const Case cases[] = {{1020, "Too many characters to paste"}, {1025, "Paste will make text line too long"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    const std::string long_line(c.length, 'i');
    Show(Lines("long.pdf", {long_line}));
    PDEContainer line = LineNamed(long_line);
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(Click(At(line, 3)));
    ASSERT_TRUE(ClipboardPutText("0123456789", 10));
    host.fake.calls.clear();
    gWrites = 0;
    Server()->Paste(view);
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_NE(Alerts()[0].find(c.message), std::string::npos) << Alerts()[0];
    EXPECT_EQ(gWrites, 0);
    EXPECT_NE(LineNamed(long_line), nullptr);
    QVDocClearSelection(view, 0);
    PDEResCacheDrop(PDDocGetLymDoc(QVDocGetPDDoc(view)));
    QVDocClose(view, 1);
    view = nullptr;
  }
  // 1014 + 10 fits exactly.
  const std::string fits(1014, 'i');
  Show(Lines("fits.pdf", {fits}));
  ASSERT_TRUE(Click(At(LineNamed(fits), 0)));
  host.fake.calls.clear();
  Server()->Paste(view);
  EXPECT_TRUE(Alerts().empty());
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), 1024u);
  EXPECT_NE(texts[0].find("0123456789"), std::string::npos);
}

// Select All takes the whole line; Delete removes the selection.
TEST_F(SelectionTest, SelectAllAndDelete) {
  Show(Lines("two.pdf", {"first line here", "second line"}));
  PDEContainer line = LineNamed("first line here");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(Click(At(line, 2)));
  EditLine *r = Selection();
  ASSERT_NE(r, nullptr);
  const QVSelectionServerRec *s = Server();
  ASSERT_TRUE(s->CanSelectAll(view, r));
  s->SelectAll(view, r);
  EXPECT_EQ(r->selCount, 15);
  ASSERT_TRUE(s->CanDelete(view, r));
  EXPECT_FALSE(s->Delete(view, r));
  EXPECT_EQ(Selection(), r);
  EXPECT_EQ(r->selCount, 0);
  const std::vector<std::string> texts = Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "second line"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "first line here"), 0);
}

// A caret in the active document blinks on the idle procedure; a selection
// stops the blinking.
TEST_F(SelectionTest, TheCaretBlinksUntilCharactersAreSelected) {
  Show(Lines("blink.pdf", {"blinking caret"}));
  PDEContainer line = LineNamed("blinking caret");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(Click(At(line, 4)));
  EditLine *r = Selection();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SelectionBlinkRecord(), r);
  EXPECT_TRUE(SelectionCaretDrawn());
  Idle(35);
  EXPECT_FALSE(SelectionCaretDrawn());
  Idle(35);
  EXPECT_TRUE(SelectionCaretDrawn());
  Server()->SelectAll(view, r);
  EXPECT_EQ(SelectionBlinkRecord(), nullptr);
  // Losing the selection releases the record.
  const QSInt32 busy = EditLineBusyCount();
  QVDocClearSelection(view, 1);
  EXPECT_EQ(EditLineBusyCount(), busy - 1);
}

// Show Line Markers draws the selected line again without its markers (and
// with them after a second switch); Fit Text to Selection makes the
// selection a bounded record in the same data.
TEST_F(SelectionTest, TheMarkerSwitchAndFitTextInstallTheLineAgain) {
  Show(Lines("fit.pdf", {"fit these words"}));
  PDEContainer line = LineNamed("fit these words");
  ASSERT_NE(line, nullptr);
  gDrag = {At(line, 8)};
  ASSERT_TRUE(Click(At(line, 4)));
  EditLine *r = Selection();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(GLSelectionHasSelectedChars(r));
  EXPECT_EQ(r->markerCount, 1) << "a left-aligned line has its left marker";
  GLCommandShowLineMarkers(view);
  EXPECT_EQ(gGLUI->showLineMarkers, 0);
  ASSERT_EQ(Selection(), r);
  EXPECT_EQ(r->markerCount, 0);
  EXPECT_EQ(r->markerBox.left, kGLNoMarkerBox);
  GLCommandShowLineMarkers(view);
  EXPECT_EQ(r->markerCount, 1);
  const QSFixedRect box = r->selBox;
  const QSInt32 start = r->ranges[0].start;
  GLCommandFitText(view);
  ASSERT_EQ(Selection(), r);
  EXPECT_TRUE(r->bounded);
  EXPECT_EQ(std::memcmp(&r->bounds, &box, sizeof box), 0);
  EXPECT_EQ(r->lineStart, start);
  EXPECT_EQ(r->markerCount, 0) << "a bounded line shows its box, no markers";
  r->selCount = 0;
  EXPECT_FALSE(GLSelectionHasSelectedChars(r));
  EXPECT_FALSE(GLSelectionHasSelectedChars(nullptr));
}

// The draw procedures of 20 documents are kept; a 21st document's line is
// shown without one. Each document keeps its entry after losing the line.
TEST_F(SelectionTest, TwentyDocumentsKeepTheirDrawProcedures) {
  const QVPrefValue most = QVAppGetPreference(qvpMaxOpenDocuments);
  QVAppSetPreference(qvpMaxOpenDocuments, (QVPrefValue)(kGLDrawProcEntries + 2));
  std::vector<QVDoc> views;
  for (int i = 0; i <= kGLDrawProcEntries; ++i) {
    Show(Lines("doc" + std::to_string(i) + ".pdf", {"line of document " + std::to_string(i)}));
    ASSERT_TRUE(Click(At(LineNamed("line of document " + std::to_string(i)), 2)));
    ASSERT_NE(Selection(), nullptr);
    EXPECT_TRUE(Selection()->shown);
    views.push_back(view);
  }
  for (int i = 0; i < kGLDrawProcEntries; ++i) EXPECT_EQ(SelectionDrawProcDoc(i), views[(size_t)i]) << i;
  for (QVDoc v : views) {
    QVDocClearSelection(v, 0);
    PDEResCacheDrop(PDDocGetLymDoc(QVDocGetPDDoc(v)));
    QVDocClose(v, 1);
  }
  view = nullptr;
  EXPECT_EQ(SelectionDrawProcDoc(0), views[0]) << "entries keep their document";
  QVAppSetPreference(qvpMaxOpenDocuments, most);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

class ShowAndBlinkTest : public SelectionTest {
 protected:
  QSDevRect Aperture() {
    QSDevRect a{};
    QVPageViewGetAperture(pv, &a);
    return a;
  }
  QSDevRect DeviceOf(const QSFixedRect &r) {
    QSDevRect d{};
    QVPageViewRectToDevice(pv, &r, &d);
    return d;
  }
};

// Show Selection: a selection wider and taller than the view is scrolled to
// 10 pixels from the aperture's left and top edges; a small one scrolled
// out of sight comes back centred. One seen already is not moved.
TEST_F(ShowAndBlinkTest, ShowSelectionScrollsTheSelectionIntoTheView) {
  Show(Lines("wide.pdf", {"a line much wider than the view once it is zoomed in far"}));
  PDEContainer wide = LineNamed("a line much wider than the view once it is zoomed in far");
  ASSERT_NE(wide, nullptr);
  ASSERT_TRUE(Click(At(wide, 2)));
  EditLine *r = Selection();
  ASSERT_NE(r, nullptr);
  Server()->SelectAll(view, r);
  ASSERT_GT(r->selCount, 50);
  QVPageViewZoomTo(pv, QVZoomNoVary, 8 * QSFixedOne);
  QSDevRect a = Aperture();
  QSDevRect d = DeviceOf(r->selBox);
  ASSERT_GT(d.right - d.left, a.right - a.left) << "the selection is wider than the view";
  QVDocShowSelection(view);
  a = Aperture();
  d = DeviceOf(r->selBox);
  EXPECT_EQ(d.left, a.left + 10);
  if (d.bottom - d.top >= a.bottom - a.top)
    EXPECT_EQ(d.top, a.top + 10);
  else
    EXPECT_NEAR((d.top - a.top) - (a.bottom - d.bottom), 0, 1) << "centred up and down";

  // A caret is narrower than the view: centred when out of sight (far
  // enough from the page's corner for the view to scroll there).
  ASSERT_TRUE(Click(At(wide, 50)));  // on the screen after the scroll above
  r = Selection();
  ASSERT_EQ(r->selCount, 0);
  ASSERT_NE(r, nullptr);
  QVPageViewScrollTo(pv, 3000, 3000);
  a = Aperture();
  d = DeviceOf(r->selBox);
  ASSERT_FALSE(d.left >= a.left && d.right <= a.right && d.top >= a.top && d.bottom <= a.bottom)
      << "the caret is out of sight: " << d.left << "," << d.top << " in " << a.right << "x" << a.bottom;
  QVDocShowSelection(view);
  a = Aperture();
  d = DeviceOf(r->selBox);
  EXPECT_NEAR((d.left - a.left) - (a.right - d.right), 0, 1) << "centred left and right";
  EXPECT_NEAR((d.top - a.top) - (a.bottom - d.bottom), 0, 1) << "centred up and down";
  // Seen already: no scrolling.
  QVPageViewScrollTo(pv, (QSInt16)(a.left + 5), (QSInt16)(a.top + 5));
  const QSDevRect before = DeviceOf(r->selBox);
  QVDocShowSelection(view);
  const QSDevRect after = DeviceOf(r->selBox);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}

// Two documents, a caret in each: the caret blinks only in the active one.
// Making the other document active erases the caret left behind and the
// blinking follows to the caret of the document made active.
TEST_F(ShowAndBlinkTest, TheCaretsBlinkFollowsTheActiveDocument) {
  Show(Lines("first.pdf", {"first document line"}));
  ASSERT_TRUE(Click(At(LineNamed("first document line"), 3)));
  EditLine *first = Selection();
  const QVDoc firstView = view;
  ASSERT_NE(first, nullptr);
  Show(Lines("second.pdf", {"second document line"}));
  ASSERT_TRUE(Click(At(LineNamed("second document line"), 3)));
  EditLine *second = Selection();
  const QVDoc secondView = view;
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(QVAppGetActiveDoc(), secondView);
  EXPECT_EQ(SelectionBlinkRecord(), second);
  Idle(35);
  EXPECT_FALSE(SelectionCaretDrawn());
  Idle(35);
  EXPECT_TRUE(SelectionCaretDrawn());

  struct Step {
    QVDoc active;
    EditLine *blinking;
  };
  const Step steps[] = {{firstView, first}, {secondView, second}, {firstView, first}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.active == firstView ? "first" : "second");
    QVAppSetFrontDoc(s.active);
    ASSERT_EQ(QVAppGetActiveDoc(), s.active);
    EXPECT_EQ(SelectionBlinkRecord(), s.blinking);
    EXPECT_FALSE(SelectionCaretDrawn()) << "the caret left behind is erased; the new one starts undrawn";
    Idle(35);
    EXPECT_TRUE(SelectionCaretDrawn());
    Idle(35);
    EXPECT_FALSE(SelectionCaretDrawn());
    EXPECT_EQ(SelectionBlinkRecord(), s.blinking);
  }
  // A document without our caret made active stops the blinking.
  QVDocClearSelection(secondView, 1);
  QVAppSetFrontDoc(secondView);
  EXPECT_EQ(SelectionBlinkRecord(), nullptr);
  for (QVDoc v : {firstView, secondView}) {
    QVDocClearSelection(v, 0);
    PDEResCacheDrop(PDDocGetLymDoc(QVDocGetPDDoc(v)));
    QVDocClose(v, 1);
  }
  view = nullptr;
}

}  // namespace
}  // namespace gltest
