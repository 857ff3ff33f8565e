// The note window on the recording platform: its layout, the text between
// the editor and the note's Contents, the editor's limits, the close box and
// the title area, the title's drawing, the window following changes of the
// note, and the window going with its document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "doc_priv.h"
#include "pd_annot.h"
#include "pd_page.h"
#include "qs_mem.h"
#include "qs_test_tools.h"
#include "qv_doc_commands.h"
#include "qv_handlers.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_text_edit.h"
#include "qv_text_note.h"
#include "qv_tool.h"
#include "qv_view.h"
#include "qv_views.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

using qvtools_test::gMouse;
using qvtools_test::MousePosition;
using qvtools_test::StillDown;

// The platform's multi-line editor as far as the note window uses it:
// text, attributes, the change procedure called after every keystroke, the
// length limit and the read-only flag of its creation data.
struct Editor {
  std::string text;
  QSInt32 limit = -1;
  QVTextEditChangeProc change = nullptr;
  void *clientData = nullptr;
  bool readOnly = false, multiLine = false;
  std::vector<std::pair<QSInt32, std::string>> attributes;
};
Editor *EditorOf(QVView v) { return static_cast<Editor *>(QVViewGetClientData(v)); }
const QVViewClass gEditorClass = [] {
  QVViewClass c{};
  c.name = "QVTextEdit";
  c.Create = [](QVView, void *data) -> void * {
    auto *e = new Editor;
    const auto *args = static_cast<const QVTextEditArgs *>(data);
    e->readOnly = args && args->readOnly;
    e->multiLine = args && args->multiLine;
    return e;
  };
  c.Destroy = [](QVView v) {
    delete EditorOf(v);
    qvtest::FakePlatform::Current()->Record("Editor.Destroy", {});
  };
  c.SetAttribute = [](QVView v, QSInt32 a, QVAttrValue value) {
    Editor *e = EditorOf(v);
    const bool text = a == 0 || a == 1;
    e->attributes.push_back({a, text ? (value ? reinterpret_cast<const char *>(value) : "") : std::to_string(value)});
    if (a == 0) e->text = value ? reinterpret_cast<const char *>(value) : "";
    if (a == 6) e->change = reinterpret_cast<QVTextEditChangeProc>(value);
    if (a == 7) e->clientData = reinterpret_cast<void *>(value);
    if (a == 12) e->limit = (QSInt32)value;
  };
  c.GetAttribute = [](QVView v, QSInt32 a) -> QVAttrValue {
    if (a != 0) return 0;
    const std::string &t = EditorOf(v)->text;
    char *copy = static_cast<char *>(QSMemAlloc((QSUns32)t.size() + 1));
    std::memcpy(copy, t.c_str(), t.size() + 1);
    return reinterpret_cast<QVAttrValue>(copy);
  };
  return c;
}();

// Keys as the control takes them: Enter ("\n") puts CR LF; backspace ("\b")
// takes the last character.
void Type(QVView view, const std::string &keys) {
  Editor *e = EditorOf(view);
  for (char k : keys) {
    if (e->readOnly) continue;
    if (k == '\b') {
      if (e->text.empty()) continue;
      e->text.pop_back();
      if (!e->text.empty() && e->text.back() == '\r') e->text.pop_back();
    } else {
      const std::string add = k == '\n' ? "\r\n" : std::string(1, k);
      if (e->limit >= 0 && (QSInt32)(e->text.size() + add.size()) > e->limit) continue;
      e->text += add;
    }
    if (e->change) e->change(view, e->clientData);
  }
}

// The note handler as far as the window relies on it: selecting an open
// note opens its window, deselecting it closes it; properties are counted.
int gProperties;
bool NoteIsOpen(LymObj annot) { return PDTextAnnotIsOpen(annot) != 0; }
QVAnnotHandlerRec MakeTextHandler() {
  QVAnnotHandlerRec h{};
  h.size = sizeof h;
  h.flags = 1;
  h.GetType = [](QVAnnotHandler) -> QSAtom { return QSAtom_Text; };
  h.NotifyAnnotAddedToSelection = [](QVAnnotHandler, LymObj annot, QVPageView pv) {
    if (NoteIsOpen(annot)) QVPageViewOpenNoteWindow(pv, annot);
  };
  h.NotifyAnnotRemovedFromSelection = [](QVAnnotHandler, LymObj annot, QVPageView pv) {
    if (NoteIsOpen(annot) && QVPageViewGetAnnotEditView(pv)) QVPageViewCloseNoteWindow(pv);
  };
  h.DoProperties = [](QVAnnotHandler, LymObj, QVDoc) -> QSInt16 { return (QSInt16)++gProperties; };
  return h;
}

// One 300 x 300 page with an open note "/Contents (a\rb)".
std::string NoteFile(const std::string &note) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [10 0 R] >>");
  b.Add(10, note);
  return b.Build();
}
const char *const kNote =
    "<< /Type /Annot /Subtype /Text /Rect [20 100 220 280] /Open true /T (Ann) /Contents (one\\rtwo) >>";

class NoteWindowTest : public ToolsApp {
 protected:
  QVAnnotHandlerRec handler = MakeTextHandler();
  QVDoc doc = nullptr;
  QVPageView pv = nullptr;
  LymObj note{};
  // Clear: the note handler built into the viewer stays.
  bool fakeHandler = true;

  // Text goes through the document encoding's tables, as in the program.
  NoteWindowTest() { docFonts = true; }

  void SetUp() override {
    ToolsApp::SetUp();
    fake.sys.MouseStillDown = StillDown;
    for (QVViewPlatProcs &kind : fake.viewKinds) kind.GetMousePosition = MousePosition;
    gMouse = {};
    gProperties = 0;
    QVViewRegisterClass(&gEditorClass);
    if (fakeHandler) QVAppRegisterAnnotHandler(&handler);
  }
  void TearDown() override {
    QVAppSetNewLook(1);
    ToolsApp::TearDown();
  }

  void OpenNote(const std::string &annot = kNote, bool noChanges = false) {
    doc = Open("note.pdf", NoteFile(annot), noChanges);
    ASSERT_NE(doc, nullptr);
    pv = QVDocGetPageView(doc);
    ASSERT_NE(pv, nullptr);
    ASSERT_NE(QVPageViewGetPage(pv), nullptr);
    note = PDPageGetAnnot(QVPageViewGetPage(pv), 0);
  }
  // Selects the note and shows its window at a known place.
  QVView ShowWindow(const QVLongRect &frame = {40, 40, 240, 190}) {
    EXPECT_TRUE(QVDocSelectAnnot(doc, note));
    QVPageViewOpenNoteWindow(pv, note);
    QVView w = QVPageViewGetAnnotEditView(pv);
    EXPECT_NE(w, nullptr);
    if (w) Place(w, frame);
    return w;
  }
  // Moves the window and reports its size, as the platform does.
  static void Place(QVView w, const QVLongRect &frame) {
    QVViewSetBounds(w, &frame);
    QVViewResize(w, (QSInt16)(frame.right - frame.left), (QSInt16)(frame.bottom - frame.top), 1);
  }
  QVView EditorView(QVView window) { return (QVView)QVViewGetAttribute(window, 6); }
  std::string Contents() {
    char buffer[8192] = {};
    const QSInt32 n = PDTextAnnotGetContents(note, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? (size_t)n : 0);
  }
  bool Selected() { return QVDocIsAnnotSelected(doc, note) != 0; }
};

QVLongRect R(QSInt32 l, QSInt32 t, QSInt32 r, QSInt32 b) { return QVLongRect{l, t, r, b}; }
bool Same(const QVLongRect &a, const QVLongRect &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Text(const QVLongRect &r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}
std::string Text(const QSDevRect &r) { return Text(R(r.left, r.top, r.right, r.bottom)); }

TEST(NoteWindowLayout, PartsFollowTheBoundsAndTheSystemLook) {
  struct Case {
    bool newLook;
    QVLongRect bounds;
    QVNoteLayout want;
  } cases[] = {
      {true,
       {0, 0, 200, 150},
       {{0, 0, 199, 15},
        {14, 0, 199, 15},
        {0, 0, 15, 15},
        {185, 15, 199, 136},
        {185, 135, 199, 149},
        {5, 15, 181, 148}}},
      // Before the newer look the scroll bar starts a pixel higher.
      {false,
       {0, 0, 200, 150},
       {{0, 0, 199, 15},
        {14, 0, 199, 15},
        {0, 0, 15, 15},
        {185, 14, 199, 136},
        {185, 135, 199, 149},
        {5, 15, 181, 148}}},
      {true,
       {10, 20, 82, 92},
       {{10, 20, 81, 35}, {24, 20, 81, 35}, {10, 20, 25, 35}, {67, 35, 81, 78}, {67, 77, 81, 91}, {15, 35, 63, 90}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Text(c.bounds) + (c.newLook ? " new look" : " old look"));
    QVAppSetNewLook(c.newLook);
    QVNoteLayout got{};
    QVNoteWindowLayout(&c.bounds, &got);
    EXPECT_PRED2(Same, got.titleBar, c.want.titleBar) << Text(got.titleBar);
    EXPECT_PRED2(Same, got.titleArea, c.want.titleArea) << Text(got.titleArea);
    EXPECT_PRED2(Same, got.closeBox, c.want.closeBox) << Text(got.closeBox);
    EXPECT_PRED2(Same, got.scrollBar, c.want.scrollBar) << Text(got.scrollBar);
    EXPECT_PRED2(Same, got.resizeBox, c.want.resizeBox) << Text(got.resizeBox);
    EXPECT_PRED2(Same, got.textArea, c.want.textArea) << Text(got.textArea);
  }
  QVAppSetNewLook(1);
}

TEST(NoteWindowLayout, TitleIsCentredUnlessTooWide) {
  const QVLongRect bar{0, 0, 199, 15};
  struct Case {
    QSInt32 width, height;
    QVLongRect want;
  } cases[] = {
      {59, 11, {70, 2, 129, 13}},    // centred between the 20-pixel margins
      {158, 11, {20, 2, 178, 13}},   // exactly the bar less 41: still centred
      {159, 11, {20, 2, 194, 13}},   // wider: from the left margin to 5 before the edge
      {400, 20, {20, -3, 194, 17}},  // vertically centred even when taller
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    QVLongRect got{};
    QVNoteCenterTitle(&bar, c.width, c.height, &got);
    EXPECT_PRED2(Same, got, c.want) << Text(got);
  }
}

TEST(NoteWindowLimits, ResizeStaysWithinSizesAndThePage) {
  const QSDevRect page{0, 0, 612, 792};
  struct Case {
    const char *what;
    QSDevRect window, want;
  } cases[] = {
      {"inside, far from the edges", {100, 100, 300, 250}, {72, 72, 432, 288}},
      {"near the right edge", {500, 100, 600, 200}, {72, 72, 112, 288}},
      {"near the bottom edge", {100, 700, 300, 780}, {72, 72, 432, 92}},
      {"already past the right edge keeps its width", {550, 100, 700, 200}, {72, 72, 150, 288}},
      {"past the right edge, wider than the maximum", {300, 100, 800, 200}, {72, 72, 432, 288}},
      {"already past the bottom keeps its height", {100, 750, 300, 850}, {72, 72, 432, 100}},
      {"too little room still allows the minimum", {580, 770, 680, 870}, {72, 72, 100, 100}},
      {"little room inside still allows the minimum", {580, 770, 610, 790}, {72, 72, 72, 72}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QSDevRect got{};
    QVNoteWindowResizeLimits(&c.window, &page, &got);
    EXPECT_EQ(Text(got), Text(c.want));
  }
}

TEST(NoteWindowLimits, MovesStayOnThePageUnlessAlreadyOff) {
  const QSDevRect page{0, 0, 612, 792};
  struct Case {
    const char *what;
    QSDevRect window, want;
  } cases[] = {
      {"inside", {100, 100, 300, 250}, {0, 0, 612, 792}},
      {"starting further left", {-40, 100, 160, 250}, {-40, 0, 612, 792}},
      {"ending further right", {500, 100, 700, 250}, {0, 0, 700, 792}},
      {"left wins over right", {-40, 100, 700, 250}, {-40, 0, 612, 792}},
      {"ending lower", {100, 700, 300, 850}, {0, 0, 612, 850}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QSDevRect got{};
    QVNoteWindowMoveLimits(&c.window, &page, &got);
    EXPECT_EQ(Text(got), Text(c.want));
  }
}

// Opening makes one window under the page view with an editor of 5000
// characters that changes the note, loads the text with CR LF line ends,
// and gives the editor the focus and the edit commands.
TEST_F(NoteWindowTest, OpeningBuildsTheWindowAndLoadsTheText) {
  ASSERT_NE(QVViewFindClass("QVTextAnnot"), nullptr);
  QVAppSetPreference(qvpNoteFontName, (QVPrefValue) "Courier");
  QVAppSetPreference(qvpNotePointSize, 12);
  OpenNote();
  EXPECT_EQ(QVPageViewGetAnnotEditView(pv), nullptr);
  QVView w = ShowWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(QVViewGetClassName(w), "QVTextAnnot");
  EXPECT_EQ(QVViewGetParent(w), QVPageViewGetView(pv));
  EXPECT_TRUE(QVViewIsShown(w));
  EXPECT_EQ((QVPageView)QVViewGetAttribute(w, 0), pv);
  EXPECT_TRUE(PDAnnotEqual(*reinterpret_cast<LymObj *>(QVViewGetAttribute(w, 1)), note));
  QVView edit = EditorView(w);
  ASSERT_NE(edit, nullptr);
  Editor *e = EditorOf(edit);
  EXPECT_TRUE(e->multiLine);
  EXPECT_FALSE(e->readOnly);
  EXPECT_EQ(e->limit, 5000);
  EXPECT_NE(e->change, nullptr);
  EXPECT_EQ(e->text, "one\r\ntwo");
  EXPECT_EQ(QVDocGetCommandTargetView(doc), edit);
  // The font and size reach the editor as its attributes 1 and 2.
  bool face = false, size = false;
  for (const auto &a : e->attributes) {
    face = face || (a.first == 1 && a.second == "Courier");
    size = size || (a.first == 2 && a.second == "12");
  }
  EXPECT_TRUE(face);
  EXPECT_TRUE(size);
  // The parts follow the bounds: the editor in the text area.
  QVLongRect frame{};
  QVViewGetFrameRect(edit, &frame);
  EXPECT_EQ(Text(frame), Text(R(5, 15, 181, 148)));
  // Opening again reuses the window.
  QVPageViewOpenNoteWindow(pv, note);
  EXPECT_EQ(QVPageViewGetAnnotEditView(pv), w);
  QVAppSetPreference(qvpNoteFontName, 0);
  QVAppSetPreference(qvpNotePointSize, 10);
}

// Typed "a", Enter, "b" is stored as a CR b; reopening shows two lines.
TEST_F(NoteWindowTest, TypingStoresLinesEndedByCarriageReturns) {
  OpenNote();
  QVView w = ShowWindow();
  ASSERT_NE(w, nullptr);
  QVView edit = EditorView(w);
  EditorOf(edit)->text.clear();
  Type(edit, "a\nb");
  EXPECT_EQ(Contents(), "a\rb");
  EXPECT_EQ(EditorOf(edit)->text, "a\r\nb");
  QVPageViewCloseNoteWindow(pv);
  EXPECT_FALSE(QVViewIsShown(w));
  EXPECT_EQ(EditorOf(edit)->text, "");
  EXPECT_EQ(QVDocGetCommandTargetView(doc), nullptr);
  QVPageViewOpenNoteWindow(pv, note);
  EXPECT_TRUE(QVViewIsShown(w));
  EXPECT_EQ(EditorOf(edit)->text, "a\r\nb");
}

TEST_F(NoteWindowTest, LineEndsFromTheEditorBecomeSingleCarriageReturns) {
  OpenNote();
  QVView w = ShowWindow();
  ASSERT_NE(w, nullptr);
  QVView edit = EditorView(w);
  Editor *e = EditorOf(edit);
  struct Case {
    const char *editor, *stored;
  } cases[] = {
      {"x\r\ny\r\n", "x\ry\r"}, {"x\n\ry", "x\ry"},  // a LF before a CR goes
      {"x\n\r\ny", "x\ry"},                          // LF, then CR LF
      {"x\ny", "x y"},                               // a lone LF stays, as the encoding writes it
      {"x\ry", "x\ry"},                              // a lone CR stays
      {"\r\n\r\n", "\r\r"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.editor);
    e->text = c.editor;
    e->change(edit, e->clientData);
    EXPECT_EQ(Contents(), c.stored);
  }
}

TEST_F(NoteWindowTest, DeletingAllTextStoresEmptyContents) {
  OpenNote();
  QVView w = ShowWindow();
  ASSERT_NE(w, nullptr);
  QVView edit = EditorView(w);
  Type(edit, std::string(8, '\b'));
  EXPECT_EQ(EditorOf(edit)->text, "");
  EXPECT_EQ(Contents(), "");
  EXPECT_EQ(PDTextAnnotGetContents(note, nullptr, 0), 0);
}

TEST_F(NoteWindowTest, TheEditorTakesAtMost5000Characters) {
  OpenNote();
  QVView w = ShowWindow();
  ASSERT_NE(w, nullptr);
  QVView edit = EditorView(w);
  EditorOf(edit)->text.clear();
  Type(edit, std::string(4999, 'x') + "yz");
  EXPECT_EQ(Contents(), std::string(4999, 'x') + "y");
}

// Without the right to change annotations the editor is read-only: a
// document opened without changes, and a file qpdf encrypted without it.
TEST_F(NoteWindowTest, TheEditorIsReadOnlyWithoutTheRightToChangeNotes) {
  OpenNote(kNote, true);
  EXPECT_FALSE(QVDocHasPermission(doc, 32));
  QVPageViewOpenNoteWindow(pv, note);
  QVView w = QVPageViewGetAnnotEditView(pv);
  ASSERT_NE(w, nullptr);
  QVView edit = EditorView(w);
  EXPECT_TRUE(EditorOf(edit)->readOnly);
  Type(edit, "zz");
  EXPECT_EQ(Contents(), "one\rtwo");
}

TEST_F(NoteWindowTest, AQpdfFileWithoutTheAnnotateRightGivesAReadOnlyEditor) {
  QS_REQUIRE_TOOL("qpdf");
  const std::string plain = folder.Write("plain.pdf", NoteFile(kNote));
  const std::string locked = folder.Path("locked.pdf");
  ASSERT_EQ(
      qstest::RunCommand("qpdf --allow-weak-crypto --object-streams=disable --encrypt '' boss 40 --annotate=n -- " +
                         plain + " " + locked),
      0);
  QVDocOpenParams params{};
  params.size = sizeof params;
  params.viewClassGiven = 1;
  params.viewClass = "QVPageView";
  QSPathName path = QSPathFromCString(locked.c_str());
  doc = QVDocOpenFromFileWithParams(path, nullptr, nullptr, &params);
  QSFileSysReleasePath(nullptr, path);
  ASSERT_NE(doc, nullptr);
  QVAppSetFrontDoc(doc);
  pv = QVDocGetPageView(doc);
  ASSERT_NE(QVPageViewGetPage(pv), nullptr);
  note = PDPageGetAnnot(QVPageViewGetPage(pv), 0);
  EXPECT_FALSE(QVDocHasPermission(doc, 32));
  QVPageViewOpenNoteWindow(pv, note);
  QVView w = QVPageViewGetAnnotEditView(pv);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(EditorOf(EditorView(w))->readOnly);
  EXPECT_EQ(EditorOf(EditorView(w))->text, "one\r\ntwo");
}

// The close box: let go inside, the note is deselected and stored closed;
// let go outside, nothing changes.
TEST_F(NoteWindowTest, TheCloseBoxClosesOnlyWhenLetGoInside) {
  OpenNote();
  QVView w = ShowWindow();
  ASSERT_NE(w, nullptr);
  gMouse.points = {{5, 5}, {50, 60}, {120, 80}};
  EXPECT_TRUE(QVViewDispatchMouseDown(w, 5, 5, 1, 0));
  EXPECT_TRUE(Selected());
  EXPECT_TRUE(NoteIsOpen(note));
  EXPECT_TRUE(QVViewIsShown(w));

  gMouse = {};
  gMouse.points = {{5, 5}, {50, 60}, {7, 9}};
  EXPECT_TRUE(QVViewDispatchMouseDown(w, 5, 5, 1, 0));
  EXPECT_FALSE(Selected());
  EXPECT_FALSE(NoteIsOpen(note));
  EXPECT_FALSE(QVViewIsShown(w));
  EXPECT_EQ(QVDocGetCommandTargetView(doc), nullptr);
}

TEST_F(NoteWindowTest, ShiftClickInTheTitleDeselectsAndADoubleClickOpensTheProperties) {
  OpenNote();
  QVView w = ShowWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(QVViewDispatchMouseDown(w, 60, 7, 2, 0));
  EXPECT_EQ(gProperties, 1);
  EXPECT_TRUE(Selected());
  EXPECT_TRUE(QVViewDispatchMouseDown(w, 60, 7, 1, 1));
  EXPECT_FALSE(Selected());
  EXPECT_TRUE(NoteIsOpen(note));  // deselected, not closed
  EXPECT_FALSE(QVViewIsShown(w));
  EXPECT_EQ(gProperties, 1);
}

// The title is centred in the title bar, white on a dark colour and black
// on a light one; the bar is filled in the note's colour.
TEST_F(NoteWindowTest, TheTitleIsWhiteOnADarkColour) {
  struct Case {
    const char *color;
    bool light;
  } cases[] = {{"0.5 0.5 0.5", false}, {"1 1 0", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.color);
    OpenNote(std::string("<< /Type /Annot /Subtype /Text /Rect [20 100 220 280] /Open true /T (Ann) /C [") + c.color +
             "] >>");
    QVView w = ShowWindow();
    ASSERT_NE(w, nullptr);
    QVColor color{};
    ASSERT_TRUE(PDAnnotGetColor(note, &color));
    const bool dark = QVColorIsDark(&color);
    // The squares of 0.5, 0.5, 0.5 sum to 0.75: dark once the note
    // handler's rule is in place; 1, 1, 0 sum to 2: light.
    if (c.light) {
      EXPECT_FALSE(dark);
    }
    fake.calls.clear();
    const QSDevRect all{0, 0, 200, 150};
    QVViewPaint(w, &all);
    std::vector<std::string> calls = fake.calls;
    size_t text = calls.size();
    for (size_t i = 0; i < calls.size(); i++)
      if (calls[i].rfind("Port.DrawText(", 0) == 0 && calls[i].find("\"Ann\"") != std::string::npos) text = i;
    ASSERT_LT(text, calls.size());
    std::string lastColor;
    for (size_t i = 0; i < text; i++)
      if (calls[i].rfind("Port.SetColor(", 0) == 0) lastColor = calls[i];
    const QVColor &want = dark ? QVWhite : QVBlack;
    EXPECT_NE(lastColor.find(qvtest::Arg(&want)), std::string::npos) << lastColor;
    QVDocClose(doc, 1);
    doc = nullptr;
  }
}

// Changes made elsewhere: Contents reloads the text, Open closes and opens
// the window, Rect moves it, and a change of an unselected note leaves it.
TEST_F(NoteWindowTest, TheWindowFollowsChangesOfTheSelectedNote) {
  OpenNote();
  QVView w = ShowWindow();
  ASSERT_NE(w, nullptr);
  QVView edit = EditorView(w);
  PDTextAnnotSetContents(note, "new\rtext", 8);
  EXPECT_EQ(EditorOf(edit)->text, "new\r\ntext");

  PDTextAnnotSetOpen(note, 0);
  EXPECT_FALSE(QVViewIsShown(w));
  PDTextAnnotSetOpen(note, 1);
  EXPECT_TRUE(QVViewIsShown(w));

  const QSFixedRect moved{50 << 16, 250 << 16, 250 << 16, 100 << 16};
  PDAnnotSetRect(note, &moved);
  QSDevRect device{};
  QVTextAnnotGetDeviceRect(note, pv, &device, 1);
  QVLongRect want{}, got{};
  QVPageViewDeviceRect(pv, &device, &want);
  QVViewGetFrameRect(w, &got);
  EXPECT_EQ(Text(got), Text(want));

  // Typing does not reload the text under the caret.
  EditorOf(edit)->attributes.clear();
  Type(edit, "!");
  for (const auto &a : EditorOf(edit)->attributes) EXPECT_NE(a.first, 0) << a.second;

  QVDocClearSelection(doc, 1);
  PDTextAnnotSetContents(note, "elsewhere", 9);
  EXPECT_EQ(EditorOf(edit)->text, "");
}

// Closing the document closes the note window first; it goes with the
// views, before the document's window, giving no focus to closing windows.
TEST_F(NoteWindowTest, AClosingDocumentTakesItsNoteWindowFirst) {
  OpenNote();
  QVView w = ShowWindow();
  ASSERT_NE(w, nullptr);
  Type(EditorView(w), "x");
  fake.calls.clear();
  EXPECT_TRUE(QVDocClose(doc, 1));
  doc = nullptr;
  const std::vector<std::string> &calls = fake.calls;
  const auto editorGone = std::find(calls.begin(), calls.end(), "Editor.Destroy()");
  const auto windowGone =
      std::find_if(calls.begin(), calls.end(), [](const std::string &c) { return c.rfind("Window.Destroy(", 0) == 0; });
  ASSERT_NE(editorGone, calls.end());
  ASSERT_NE(windowGone, calls.end());
  EXPECT_LT(editorGone - calls.begin(), windowGone - calls.begin());
  for (auto it = editorGone; it != calls.end(); ++it) EXPECT_EQ(it->find("BecomeKey"), std::string::npos) << *it;
}

// Destroyed without closing, with the editor still the target of the edit
// commands: the window goes with the views and leaves nothing behind.
TEST_F(NoteWindowTest, ADestroyedDocumentTakesItsNoteWindowWithItsViews) {
  OpenNote();
  QVPageViewOpenNoteWindow(pv, note);
  QVView w = QVPageViewGetAnnotEditView(pv);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(QVDocGetCommandTargetView(doc), EditorView(w));
  fake.calls.clear();
  EXPECT_TRUE(QVDocDestroy(doc, 1));
  for (const std::string &call : fake.calls) EXPECT_EQ(call.find("BecomeKey"), std::string::npos) << call;
  doc = nullptr;
}

// The note handler, the note window and the Note tool together, the
// window dragged and typed into through the recording platform.
QVView gFocus;
class NotesEndToEnd : public NoteWindowTest {
 protected:
  NotesEndToEnd() { fakeHandler = false; }
  void SetUp() override {
    NoteWindowTest::SetUp();
    gFocus = nullptr;
    for (QVViewPlatProcs &kind : fake.viewKinds) kind.TakeFocus = [](QVView view) { gFocus = view; };
  }
  // The window of the selected note, laid out where the platform puts it.
  QVView LiveWindow() {
    QVView w = QVPageViewGetAnnotEditView(pv);
    if (!w) return nullptr;
    QVLongRect frame{};
    QVViewGetFrameRect(w, &frame);
    Place(w, frame);
    return w;
  }
  // The mouse at these device points of the page view, the button down
  // until the last.
  void MouseAt(const std::vector<std::pair<int, int>> &device) {
    QSInt32 ox = 0, oy = 0;
    QVViewGetOrigin(QVPageViewGetView(pv), &ox, &oy);
    gMouse = {};
    for (auto [x, y] : device)
      gMouse.points.push_back({x + QVPageViewGetPageX(pv) - ox, y + QVPageViewGetPageY(pv) - oy});
  }
  QSDevRect NoteBox(QSBool open = 1) {
    QSDevRect r{};
    QVTextAnnotGetDeviceRect(note, pv, &r, open);
    return r;
  }
  QSFixedRect Points() {
    QSFixedRect r{};
    PDAnnotGetRect(note, &r);
    return r;
  }
  // The window's frame, in device space.
  std::string Frame(QVView w) {
    QVLongRect frame{};
    QVViewGetFrameRect(w, &frame);
    QSDevRect device{};
    QVPageViewViewRectToDevice(pv, &frame, &device);
    return Text(device);
  }
};

// A drag of the title area moves the note: the window follows, the Rect
// keeps its size in points at every zoom, the page's edges hold it, and
// letting go where it started stores nothing.
TEST_F(NotesEndToEnd, DraggingTheTitleMovesTheNoteAndItsWindow) {
  struct Case {
    QSFixed zoom;
    QSInt16 scroll;        // the page view scrolled down and right first
    QSInt32 dx, dy;        // the mouse's way
    QSInt32 moveX, moveY;  // the window's
  } cases[] = {
      {0x10000, 0, 30, 40, 30, 40},     {0x10000, 0, 200, 0, 80, 0},  // the page's right edge: 300 - 200 - 20
      {0x10000, 0, 0, 300, 0, 100},                                   // its bottom edge
      {0x10000, 0, 0, 0, 0, 0},         {0x20000, 0, 30, 40, 30, 40},
      {0x20000, 0, -80, -60, -40, -40},  // the page's top-left corner
      {0x20000, 30, 30, 40, 30, 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " scroll " << c.scroll << " drag " << c.dx << ","
                                      << c.dy);
    OpenNote();
    QVPageViewZoomTo(pv, QVZoomNoVary, c.zoom);
    QSDevRect unscrolled{}, scrolled{};
    QVPageViewGetAperture(pv, &unscrolled);
    QVPageViewScrollByDelta(pv, c.scroll, c.scroll);
    QVPageViewGetAperture(pv, &scrolled);
    ASSERT_EQ(scrolled.top - unscrolled.top, c.scroll);
    ASSERT_TRUE(QVDocSelectAnnot(doc, note));
    QVView w = LiveWindow();
    ASSERT_NE(w, nullptr);
    const QSDevRect start = NoteBox();
    ASSERT_EQ(Text(start), Text(QSDevRect{(QSInt16)(20 * c.zoom >> 16), (QSInt16)(20 * c.zoom >> 16),
                                          (QSInt16)((20 * c.zoom >> 16) + 200), (QSInt16)((20 * c.zoom >> 16) + 180)}));
    const QSFixedRect before = Points();
    const QSInt32 x = start.left + 60, y = start.top + 7;
    MouseAt({{x + c.dx / 2, y + c.dy / 2}, {x + c.dx, y + c.dy}, {x + c.dx, y + c.dy}});
    EXPECT_TRUE(QVViewDispatchMouseDown(w, 60, 7, 1, 0));
    const QSDevRect now = NoteBox();
    const QSDevRect want{(QSInt16)(start.left + c.moveX), (QSInt16)(start.top + c.moveY),
                         (QSInt16)(start.right + c.moveX), (QSInt16)(start.bottom + c.moveY)};
    EXPECT_EQ(Text(now), Text(want));
    EXPECT_EQ(Frame(w), Text(want));
    const QSFixedRect after = Points();
    if (!c.moveX && !c.moveY) {
      EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    } else {
      EXPECT_NEAR((after.right - after.left) / 65536.0, 200, 0.01);
      EXPECT_NEAR((after.top - after.bottom) / 65536.0, 180, 0.01);
      EXPECT_NEAR((after.left - before.left) / 65536.0, c.moveX * 65536.0 / c.zoom, 0.01);
      EXPECT_NEAR((before.top - after.top) / 65536.0, c.moveY * 65536.0 / c.zoom, 0.01);
    }
    EXPECT_TRUE(Selected());
    EXPECT_TRUE(QVViewIsShown(w));
    QVDocClose(doc, 1);
    doc = nullptr;
  }
}

// A drag of the resize box keeps the top-left corner; the size stays
// within 72 x 72 and 432 x 288 and inside the page's right and bottom
// edges, and is stored as as many points as pixels.
TEST_F(NotesEndToEnd, DraggingTheResizeBoxResizesWithinLimits) {
  struct Case {
    QSFixed zoom;
    QSInt32 dx, dy;
    QSInt32 width, height;
  } cases[] = {
      {0x10000, 30, 20, 230, 200},   {0x10000, 500, 500, 280, 280},  // the page's edges: 300 - 20
      {0x10000, -150, -150, 72, 72}, {0x10000, -500, -500, 72, 72},  // never past the top-left corner
      {0x20000, 500, 500, 432, 288}, {0x20000, -30, 0, 170, 180},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " drag " << c.dx << "," << c.dy);
    OpenNote();
    QVPageViewZoomTo(pv, QVZoomNoVary, c.zoom);
    ASSERT_TRUE(QVDocSelectAnnot(doc, note));
    QVView w = LiveWindow();
    ASSERT_NE(w, nullptr);
    const QSDevRect start = NoteBox();
    const QSFixedRect before = Points();
    const QSInt32 x = start.right - 8, y = start.bottom - 8;
    MouseAt({{x + c.dx, y + c.dy}, {x + c.dx, y + c.dy}});
    EXPECT_TRUE(QVViewDispatchMouseDown(w, 200 - 8, 180 - 8, 1, 0));
    const QSDevRect want{start.left, start.top, (QSInt16)(start.left + c.width), (QSInt16)(start.top + c.height)};
    EXPECT_EQ(Text(NoteBox()), Text(want));
    EXPECT_EQ(Frame(w), Text(want));
    const QSFixedRect after = Points();
    EXPECT_NEAR(after.left / 65536.0, before.left / 65536.0, 0.01);
    EXPECT_NEAR(after.top / 65536.0, before.top / 65536.0, 0.01);
    EXPECT_NEAR((after.right - after.left) / 65536.0, c.width, 0.01);
    EXPECT_NEAR((after.top - after.bottom) / 65536.0, c.height, 0.01);
    QVDocClose(doc, 1);
    doc = nullptr;
  }
}

// The Note tool's click makes an open note whose window opens with the
// editor focused; typed text is stored; a click elsewhere leaves the still
// picture; the close box closes it to its icon; a double click on the icon
// opens it again with its text.
TEST_F(NotesEndToEnd, ANoteIsMadeTypedIntoLeftClosedAndOpenedAgain) {
  fake.port.MeasureText = [](QVPort, const char *, QSInt32 length, QSInt32 *width, QSInt32 *height) {
    *width = 6 * length;
    *height = 11;
  };
  OpenNote("<< /Type /Annot /Subtype /Square /Rect [280 10 290 20] >>");
  QVAnnotHandler h = QVAppGetAnnotHandlerByType(QSAtomFromString("Text"));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, &handler);
  QVTool tool = QVNoteToolGet(), hand = QVAppGetDefaultTool();
  QVAppSetActiveTool(tool, 0);
  QVToolDispatchClick(tool, pv, 30, 30, 0, 1);
  PDPage page = QVPageViewGetPage(pv);
  ASSERT_EQ(PDPageGetNumAnnots(page), 2);
  note = PDPageGetAnnot(page, 1);
  EXPECT_TRUE(NoteIsOpen(note));
  EXPECT_TRUE(Selected());
  EXPECT_EQ(QVAppGetActiveTool(), hand);
  const QSDevRect box = NoteBox();
  EXPECT_EQ(Text(box), Text(QSDevRect{30, 30, 246, 174}));
  QVView w = LiveWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(QVViewIsShown(w));
  EXPECT_EQ(Frame(w), Text(box));
  QVView edit = EditorView(w);
  EXPECT_EQ(gFocus, edit);
  EXPECT_EQ(QVDocGetCommandTargetView(doc), edit);

  Type(edit, "a\nb");
  EXPECT_EQ(Contents(), "a\rb");

  // A click on empty page: deselected, the window hidden, the note still
  // open and drawn as the picture of its window.
  QVToolDispatchClick(hand, pv, 270, 250, 0, 1);
  EXPECT_FALSE(Selected());
  EXPECT_FALSE(QVViewIsShown(w));
  EXPECT_TRUE(NoteIsOpen(note));
  fake.calls.clear();
  h->DrawAnnot(h, note, pv);
  const std::vector<QSDevRect> fills = qvtools_test::FilledRects(fake.calls);
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills[0].right - fills[0].left, 216);
  EXPECT_EQ(fills[0].bottom - fills[0].top, 144);
  // The text's two lines from the text area's top-left, one under the
  // other.
  std::vector<std::string> lines;
  for (const std::string &call : fake.calls)
    if (call.rfind("Port.DrawText(", 0) == 0) lines.push_back(call.substr(call.find(",\"") + 1));
  const std::string left = std::to_string(fills[0].left + 5), top = std::to_string(fills[0].top + 15);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 2), "\"a");
  EXPECT_NE(lines[0].find(",1," + left + "," + top + ")"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].substr(0, 2), "\"b");
  EXPECT_NE(lines[1].find(",1," + left + "," + std::to_string(fills[0].top + 26) + ")"), std::string::npos) << lines[1];
  const QSDevRect still = fills[0];

  // A click on the picture selects the note and shows its window again.
  QVToolDispatchClick(hand, pv, box.left + 50, box.top + 50, 0, 1);
  EXPECT_TRUE(Selected());
  ASSERT_EQ(LiveWindow(), w);
  EXPECT_TRUE(QVViewIsShown(w));
  EXPECT_EQ(EditorOf(edit)->text, "a\r\nb");

  // Its close box: closed, deselected, an icon of 22 x 26 at the corner.
  gMouse = {};
  gMouse.points = {{6, 6}, {7, 7}};
  EXPECT_TRUE(QVViewDispatchMouseDown(w, 5, 5, 1, 0));
  EXPECT_FALSE(NoteIsOpen(note));
  EXPECT_FALSE(Selected());
  EXPECT_FALSE(QVViewIsShown(w));
  QSDevRect icon{};
  h->GetAnnotViewBBox(h, pv, note, &icon);
  EXPECT_EQ(Text(icon), Text(QSDevRect{30, 30, 52, 56}));
  // Drawn, the icon's lines start at the window's corner and span no more
  // than the icon; nothing is filled over the window's place.
  fake.calls.clear();
  h->DrawAnnot(h, note, pv);
  EXPECT_TRUE(qvtools_test::FilledRects(fake.calls).empty());
  QSInt32 x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (const std::string &call : fake.calls) {
    int ax = 0, ay = 0, bx = 0, by = 0;
    if (call.rfind("Port.DrawLine(", 0) != 0 ||
        std::sscanf(call.c_str() + call.find(','), ",%d,%d,%d,%d)", &ax, &ay, &bx, &by) != 4)
      continue;
    x0 = std::min({x0, ax, bx}), y0 = std::min({y0, ay, by});
    x1 = std::max({x1, ax, bx}), y1 = std::max({y1, ay, by});
  }
  ASSERT_NE(x0, INT32_MAX);
  EXPECT_EQ(x0, still.left);
  EXPECT_EQ(y0, still.top);
  EXPECT_LE(x1 - x0, 22);
  EXPECT_LE(y1 - y0, 26);

  // A double click on the icon (its first click selects): open again, the
  // window showing the text, the editor focused.
  gFocus = nullptr;
  QVToolDispatchClick(hand, pv, icon.left + 5, icon.top + 5, 0, 1);
  EXPECT_TRUE(Selected());
  EXPECT_FALSE(NoteIsOpen(note));
  QVToolDispatchClick(hand, pv, icon.left + 5, icon.top + 5, 0, 2);
  EXPECT_TRUE(NoteIsOpen(note));
  EXPECT_TRUE(Selected());
  EXPECT_TRUE(QVViewIsShown(w));
  EXPECT_EQ(Frame(w), Text(box));
  EXPECT_EQ(EditorOf(edit)->text, "a\r\nb");
  EXPECT_EQ(gFocus, edit);
  EXPECT_EQ(QVDocGetCommandTargetView(doc), edit);
}

}  // namespace
