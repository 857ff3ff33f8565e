// Text find on a multi-page file made by gs, judged by pdftotext: every hit
// found once and in order, one wrap question at the end, then the first hit
// again; a word that is not there reported without a wrap question. The
// next note in reading order across pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_commands_fixture.h"
#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_misc.h"
#include "pd_text_select.h"
#include "qs_atom.h"
#include "qs_test_tools.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qv_handlers.h"
#include "qv_selection.h"

namespace {

using doccmd::AlertAnswers;
using doccmd::AlertTexts;
using doccmd::DocCommandsTest;

// The "Text" selection as the tools layer keeps it: the selection data is
// the text selection, freed when it is given up.
QSAtom QSCALL TextType(void) { return QSAtomFromString("Text"); }
void QSCALL Getting(QVDoc, void *, QSBool) {}
void QSCALL Losing(QVDoc, void *data, QSBool) { PDTextSelectDestroy(static_cast<PDTextSelect>(data)); }
QSAtom QSCALL AnnotType(void) { return QSAtomFromString("Annotation"); }
void QSCALL LosingAnnot(QVDoc, void *data, QSBool) { QSMemFree(data); }

// The registry keeps the records it is given.
QVSelectionServerRec text{}, annot{};

class Find : public DocCommandsTest {
 protected:
  void SetUp() override {
    DocCommandsTest::SetUp();
    text.size = sizeof text;
    text.GetType = TextType;
    text.GettingSelection = Getting;
    text.LosingSelection = Losing;
    QVDocRegisterSelectionServer(&text);
    annot.size = sizeof annot;
    annot.GetType = AnnotType;
    annot.GettingSelection = Getting;
    annot.LosingSelection = LosingAnnot;
    QVDocRegisterSelectionServer(&annot);
    QVAppDocProcs procs = *QVAppGetDocProcs();
    procs.setSelection = [](QVDoc d, QSAtom type, void *data, QSBool hl) {
      (void)QVDocSetSelection(d, type, data, hl);
    };
    procs.getSelectionType = QVDocGetSelectionType;
    procs.getSelection = QVDocGetSelection;
    QVAppSetDocProcs(&procs);
    fake.uiStrings[85] = "wrap forward?";
    fake.uiStrings[86] = "wrap backward?";
    fake.uiStrings[89] = "no %s";
    fake.uiStrings[90] = "no more %s";
  }
  // The selections are given up while their servers are still there.
  void TearDown() override {
    QVAppEnumDocs(
        [](QVDoc d, void *) -> QSBool {
          QVDocClearSelection(d, 0);
          return 1;
        },
        nullptr);
    DocCommandsTest::TearDown();
    QVSelectionServersReset();
  }
};

// Four pages of Helvetica lines; "alpha" on pages 1, 3 and 4 (twice on
// each of two of them), "beta" on the first page only.
const char *const kProgram = R"(%!PS
/line { 72 exch moveto show } def
/Helvetica findfont 14 scalefont setfont
(alpha beta) 700 line (gamma alpha) 680 line showpage
/Helvetica findfont 14 scalefont setfont
(nothing here) 700 line showpage
/Helvetica findfont 14 scalefont setfont
(one alpha) 500 line showpage
/Helvetica findfont 14 scalefont setfont
(delta alpha epsilon alpha) 300 line showpage
)";

// The page of each hit of the word in pdftotext's text, in order.
std::vector<int> HitsByPdftotext(const std::string &path, const std::string &word) {
  std::string text = qstest::CommandOutput("pdftotext " + qstest::ShellQuote(path) + " -");
  std::vector<int> pages;
  int page = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\f') {
      page++;
      i++;
      continue;
    }
    if (text.compare(i, word.size(), word) == 0 && (i == 0 || !isalpha((unsigned char)text[i - 1])) &&
        (i + word.size() >= text.size() || !isalpha((unsigned char)text[i + word.size()]))) {
      pages.push_back(page);
      i += word.size();
      continue;
    }
    i++;
  }
  return pages;
}

TEST_F(Find, EveryHitOfARealFileIsFoundOnceInOrderThenTheSearchWrapsOnce) {
  for (const char *tool : {"gs", "pdftotext"}) QS_REQUIRE_TOOL(tool);
  const std::string ps = folder.Write("pages.ps", kProgram);
  const std::string path = folder.Path("pages.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + qstest::ShellQuote(path) +
                               " " + qstest::ShellQuote(ps)),
            0);
  const std::vector<int> expected = HitsByPdftotext(path, "alpha");
  ASSERT_EQ(expected, (std::vector<int>{0, 0, 2, 3, 3}));
  QVDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);
  QVPageView pv = QVDocGetPageView(doc);

  std::vector<int> found;
  std::vector<QSFixedRect> boxes;
  for (size_t i = 0; i < expected.size(); i++) {
    ASSERT_TRUE(QVDocFindText(doc, 0, "alpha")) << i;
    PDTextSelect sel = QVPageViewGetTextSelection(pv);
    ASSERT_NE(sel, nullptr);
    found.push_back(PDTextSelectGetPage(sel));
    QSFixedRect box;
    PDTextSelectGetBoundingRect(sel, &box);
    boxes.push_back(box);
    EXPECT_EQ(QVPageViewGetPageNum(pv), found.back());
    EXPECT_TRUE(QVDocGetFindContinue());
    EXPECT_TRUE(QVDocGetFindResult(doc)) << "Find Again repeats a search that found its text";
  }
  EXPECT_EQ(found, expected);
  // Two hits on one page are two places, in reading order.
  EXPECT_GT(boxes[0].top, boxes[1].top);
  EXPECT_LT(boxes[3].left, boxes[4].left);
  EXPECT_TRUE(AlertTexts().empty());

  // Past the last hit: one question, then the first hit again.
  ASSERT_TRUE(QVDocFindText(doc, 0, "alpha"));
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"wrap forward?"});
  EXPECT_EQ(PDTextSelectGetPage(QVPageViewGetTextSelection(pv)), 0);

  // Declining the wrap ends the search quietly.
  for (size_t i = 1; i < expected.size(); i++) ASSERT_TRUE(QVDocFindText(doc, 0, "alpha"));
  AlertTexts().clear();
  AlertAnswers() = {2};
  EXPECT_FALSE(QVDocFindText(doc, 0, "alpha"));
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"wrap forward?"});

  // From page 0, a word that is not there: no question, the not-found note.
  QVPageViewGoTo(pv, 0);
  QVDocClearSelection(doc, 0);
  AlertTexts().clear();
  EXPECT_FALSE(QVDocFindText(doc, 0, "omega"));
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"no omega"});
  EXPECT_FALSE(QVDocGetFindResult(doc)) << "nothing found: Find Again is off";

  // From a later page, "beta" (page 0 only) needs the wrap.
  QVPageViewGoTo(pv, 2);
  AlertTexts().clear();
  EXPECT_TRUE(QVDocFindText(doc, 0, "beta"));
  EXPECT_TRUE(QVDocGetFindResult(doc));
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"wrap forward?"});
  EXPECT_EQ(PDTextSelectGetPage(QVPageViewGetTextSelection(pv)), 0);
  // Another active document makes the next search start over.
  EXPECT_TRUE(QVDocGetFindContinue());
  QSNotifyQVAppAfterActiveDocChange(doc);
  EXPECT_FALSE(QVDocGetFindContinue());
}

// Notes at (left, top): page 0 (100, 700), (300, 700), (50, 500); page 2
// (10, 100); none on page 1.
std::string NotesFile() {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R 6 0 R 7 0 R 10 0 R] >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [9 0 R] >>");
  b.Add(6, "<< /Type /Annot /Subtype /Text /Rect [100 680 120 700] /Contents (a) >>");
  b.Add(7, "<< /Type /Annot /Subtype /Text /Rect [300 680 320 700] /Contents (b) >>");
  b.Add(8, "<< /Type /Annot /Subtype /Text /Rect [50 480 70 500] /Contents (c) >>");
  b.Add(9, "<< /Type /Annot /Subtype /Text /Rect [10 80 30 100] /Contents (d) >>");
  b.Add(10, "<< /Type /Annot /Subtype /Link /Rect [0 750 600 790] >>");
  return b.Build();
}

struct NoteLog {
  std::vector<std::string> calls;
  QSBool wrapAnswer = 1;
};
void QSCALL LogShow(QSInt32 page, void *data) {
  static_cast<NoteLog *>(data)->calls.push_back("show " + std::to_string(page));
}
QSBool QSCALL LogWrap(QSInt16 direction, void *data) {
  static_cast<NoteLog *>(data)->calls.push_back("wrap " + std::to_string(direction));
  return static_cast<NoteLog *>(data)->wrapAnswer;
}
void QSCALL LogGoTo(QSInt32 page, void *data) {
  static_cast<NoteLog *>(data)->calls.push_back("go " + std::to_string(page));
}
void QSCALL LogNotFound(QSInt16 flag, void *data) {
  static_cast<NoteLog *>(data)->calls.push_back("none " + std::to_string(flag));
}

TEST_F(Find, TheNextNoteFollowsReadingOrderAcrossPagesAndWraps) {
  QVDoc doc = Open(folder.Write("notes.pdf", NotesFile()));
  ASSERT_NE(doc, nullptr);
  PDDoc pd = QVDocGetPDDoc(doc);
  const QVFindMonitor monitor{sizeof monitor, LogShow, LogWrap, LogGoTo, LogNotFound};
  NoteLog log;
  auto contents = [](LymObj note) {
    char text[8] = "";
    PDDictCopyText(note, "Contents", text, sizeof text);
    return std::string(text);
  };
  struct Step {
    QSInt32 page;
    const char *expect;
    std::vector<std::string> calls;
  };
  const Step steps[] = {
      {0, "a", {}},
      {0, "b", {}},
      {0, "c", {}},
      {0, "d", {"show 1", "show 2", "go 2"}},
      {2, "a", {"wrap 0", "show 0", "go 0"}},
  };
  LymObj current{};
  bool has = false;
  std::vector<LymObj> notes;
  for (const Step &s : steps) {
    SCOPED_TRACE(s.expect);
    log.calls.clear();
    LymObj out{};
    ASSERT_TRUE(QVFindNextNote(pd, s.page, has ? current : LymObj{}, &out, &monitor, &log, nullptr, nullptr));
    EXPECT_EQ(contents(out), s.expect);
    EXPECT_EQ(log.calls, s.calls);
    current = out;
    has = true;
    notes.push_back(out);
  }
  // Declined: no message; the start page shown again.
  log.calls.clear();
  log.wrapAnswer = 0;
  LymObj out{};
  EXPECT_FALSE(QVFindNextNote(pd, 2, notes[3], &out, &monitor, &log, nullptr, nullptr));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"wrap 0", "show 2"}));
}

// The handler of an action's subtype answers the link and bookmark
// dialogs' requests; a new action needs the right to change the document.
std::vector<std::string> gActionCalls;
void QSCALL Properties(void *data, LymObj, QVDoc) {
  gActionCalls.push_back(std::string("properties ") + static_cast<const char *>(data));
}
void QSCALL NewAction(void *data, LymObj action, QVDoc) {
  gActionCalls.push_back(std::string("new ") + static_cast<const char *>(data) +
                         (LymObjGetType(action) == LymTypeNull ? " null" : " dict"));
}

TEST_F(Find, ActionEntriesReachTheHandlerOfTheSubtype) {
  QS_REQUIRE_TOOL("qpdf");
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /TestAction 4 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.Add(4, "<< /S /Probe /D [3 0 R /Fit] >>");
  const std::string plain = folder.Write("action.pdf", b.Build());
  const std::string locked = folder.Path("locked.pdf");
  ASSERT_EQ(
      qstest::RunCommand("qpdf --allow-weak-crypto --object-streams=disable --encrypt '' owner 40 --modify=n -- " +
                         qstest::ShellQuote(plain) + " " + qstest::ShellQuote(locked)),
      0);
  static QVActionHandlerProcsRec procs{sizeof procs, nullptr, Properties, NewAction,
                                       nullptr,      nullptr, nullptr,    nullptr};
  static char name[] = "probe";
  QVAppRegisterActionHandler(&procs, name, "Probe", "Probe");
  gActionCalls.clear();
  for (const std::string &path : {plain, locked}) {
    QVDoc doc = Open(path);
    ASSERT_NE(doc, nullptr);
    LymObj action = LymDictGetValue(PDDocGetCatalog(QVDocGetPDDoc(doc)), QSAtomFromString("TestAction"));
    QVDocDoActionProperties(doc, action);
    const QSErrorCode err = QSTry([&] { QVDocInitNewAction(doc, action); });
    EXPECT_EQ(err, path == plain ? 0 : PDErrNoPermission);
  }
  EXPECT_EQ(gActionCalls, (std::vector<std::string>{"properties probe", "new probe dict", "properties probe"}));
}

}  // namespace
