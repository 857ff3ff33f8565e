// The notes of a document as a whole: the summary file judged by qpdf and
// pdftotext, copying notes and exporting them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model_test_util.h"
#include "pd_annot.h"
#include "pd_notes.h"
#include "pd_page.h"
#include "qs_mem.h"

namespace {

using modeltest::PdfFile;
using modeltest::Raised;

// Writes small PDFs with annotations of known place, text and title, runs the note functions on
// them and reads the outcome back. NotesFile turns a list of NoteSpec into a document, and
// Summarize sends the scratch file and the summary into the test's folder, where a test can see
// what was left behind. Raised turns a raised error into a code to compare. The copy, export and
// writer tests call their functions directly.
const char *const kLabels[PDNoteLabelCount] = {"Page %d", "Note %d", " by %s", " on %s", ""};

// The text is copied into QSMemAlloc memory because the local buffer ends with the call. A note
// dated D:20260102030405 gives 2026-01-02, the form the summary test looks for.
char *QSCALL DateText(const QSTimeRec *date) {
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
  auto *copy = static_cast<char *>(QSMemAlloc((QSUns32)strlen(text) + 1));
  strcpy(copy, text);
  return copy;
}

// The page counts from 0 and rect is left, bottom, right, top. The contents land inside a PDF
// literal string, so "\\r" in the C++ source becomes a carriage return when the PDF is parsed. A
// null title leaves out /T.
struct NoteSpec {
  int page;
  const char *rect;
  std::string contents;
  const char *title;
};

// A document of `pages` Letter pages (the last one A4) with the notes
// given, and a link on every page that is not a note.
PdfFile NotesFile(int pages, const std::vector<NoteSpec> &notes) {
  PdfFile f;
  f.Add("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(3 + p) + " 0 R ";
  f.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  // The first number after the catalog, the tree root and the pages: with 4 pages, these take 3 to
  // 6 and annotations start at 7.
  int next = 3 + pages;
  for (int p = 0; p < pages; ++p) {
    std::string annots = "[" + std::to_string(next) + " 0 R ";
    f.Add(next++, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
    for (const NoteSpec &n : notes) {
      // Notes keep the order of the list, whatever their place on the page, so a test can give
      // them unsorted.
      if (n.page != p) continue;
      std::string body = "<< /Type /Annot /Subtype /Text /Rect [" + std::string(n.rect) + "] /Contents (" + n.contents +
                         ") /M (D:20260102030405) /C [1 0 0]";
      if (n.title) body += std::string(" /T (") + n.title + ")";
      annots += std::to_string(next) + " 0 R ";
      f.Add(next++, body + " >>");
    }
    const char *media = p == pages - 1 ? "0 0 595 842" : "0 0 612 792";
    // The page is added last because its Annots array must be complete, though its number was
    // reserved in Kids. A single page counts as the last one and is A4.
    f.Add(3 + p, "<< /Type /Page /Parent 2 0 R /MediaBox [" + std::string(media) + "] /Annots " + annots + "] >>");
  }
  return f;
}

class NotesTest : public modeltest::ModelFolderTest {
 protected:
  QSInt32 OpenDocs() {
    QSInt32 n = 0;
    PDEnumDocs([](PDDoc, void *data) -> QSBool { return ++*static_cast<QSInt32 *>(data), 1; }, &n);
    return n;
  }

  // Summarizes into summary.pdf; answers the error and whether a path came back.
  QSErrorCode Summarize(PDDoc doc, bool *answered, PDCancelProc cancel = nullptr, void *cancelData = nullptr) {
    modeltest::Path temp(dir / "notes.tmp"), out(dir / "summary.pdf");
    // Stays null when the call raises, so answered becomes false. The later comparison is of
    // pointers: success means that the very path passed as output came back.
    QSPathName got = nullptr;
    const QSErrorCode err = Raised([&] {
      got = PDDocSummarizeNotes(doc, "Notes of (a) file", temp.p, out.p, nullptr, "tester", "me", "D:20260101", kLabels,
                                612 * QSFixedOne, 792 * QSFixedOne, nullptr, nullptr, cancel, cancelData, DateText);
    });
    *answered = got == out.p;
    return err;
  }
};

// The notes are given out of order and must come out from top to bottom, then left to right: top
// 720, then the two at 520 with left 50 before left 300, then 120. The page at index 2 is printed
// as Page 3, and the untitled note loses its " by" part.
TEST_F(NotesTest, SummaryListsThePageWithNotesAndItsNotesByPosition) {
  PDDoc doc = Open(NotesFile(4, {{2, "300 500 320 520", "left at 500", "Ann"},
                                 {2, "100 700 120 720", "highest", nullptr},
                                 {2, "50 500 70 520", "leftmost at 500\\rsecond paragraph", "Bob"},
                                 {2, "400 100 420 120", "", "Cy"}}));
  bool answered = false;
  ASSERT_EQ(Summarize(doc, &answered), 0);
  EXPECT_TRUE(answered);
  EXPECT_FALSE(std::filesystem::exists(dir / "notes.tmp"));
  const std::string path = dir / "summary.pdf";
  EXPECT_TRUE(qstest::QpdfAccepts(path));
  QS_REQUIRE_TOOL("pdftotext");
  const std::string text = qstest::CommandOutput("pdftotext -q -nopgbrk " + qstest::ShellQuote(path) + " -");
  const char *const order[] = {"Notes of (a) file",
                               "Page 3",
                               "Note 1 on 2026-01-02",
                               "highest",
                               "Note 2 by Bob on 2026-01-02",
                               "leftmost at 500",
                               "second paragraph",
                               "Note 3 by Ann on 2026-01-02",
                               "left at 500",
                               "Note 4 by Cy on 2026-01-02"};
  size_t at = 0;
  for (const char *s : order) {
    // The search starts behind the previous match, so the strings must appear in this order and
    // not just somewhere.
    const size_t found = text.find(s, at);
    ASSERT_NE(found, std::string::npos) << s << " after " << at << " in\n" << text;
    at = found + strlen(s);
  }
  // These pages carry a link, which must not earn them a heading.
  for (const char *absent : {"Page 1", "Page 2", "Page 4"}) EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  PDDocClose(doc);
}

// The zero bytes are written as octal escapes and arise when the PDF is parsed. Real ones in the
// C++ literal would cut the contents short when the std::string is made from it.
TEST_F(NotesTest, ContentsLinesStartingWithAZeroByteStayText) {
  // Read as written, the second line would be a rule record and be lost.
  PDDoc doc = Open(NotesFile(1, {{0, "10 10 20 20", "before\\r\\000\\002\\000\\000\\000after the zero", "Di"}}));
  bool answered = false;
  ASSERT_EQ(Summarize(doc, &answered), 0);
  const std::string path = dir / "summary.pdf";
  EXPECT_TRUE(qstest::QpdfAccepts(path));
  QS_REQUIRE_TOOL("pdftotext");
  const std::string text = qstest::CommandOutput("pdftotext -q -nopgbrk " + qstest::ShellQuote(path) + " -");
  EXPECT_NE(text.find("before"), std::string::npos) << text;
  EXPECT_NE(text.find("after the zero"), std::string::npos) << text;
  PDDocClose(doc);
}

TEST_F(NotesTest, CancelDuringConversionRemovesBothFiles) {
  // Enough text to cross 16384 bytes while converting.
  PDDoc doc = Open(NotesFile(2, {{0, "0 0 1 1", std::string(30000, 'w'), "Long"}}));
  // Cancels once summary.pdf exists, so the stop falls after the output was begun and not while
  // the notes are being gathered. The flag stays set, and sawOutput proves afterwards that this
  // point was reached.
  struct Watch {
    std::string out;
    bool sawOutput = false;
  } watch{dir / "summary.pdf"};
  PDCancelProc cancel = [](void *data) -> QSBool {
    auto *w = static_cast<Watch *>(data);
    w->sawOutput = w->sawOutput || std::filesystem::exists(w->out);
    return w->sawOutput;
  };
  // Starts as true so that the false below must come from the call. Cancelling is no error: the
  // code is 0 and just the path is missing.
  bool answered = true;
  EXPECT_EQ(Summarize(doc, &answered, cancel, &watch), 0);
  EXPECT_FALSE(answered);
  EXPECT_TRUE(watch.sawOutput);
  EXPECT_FALSE(std::filesystem::exists(dir / "summary.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir / "notes.tmp"));
  PDDocClose(doc);
}

TEST_F(NotesTest, SummaryOfANotelessDocumentRaisesNoNotes) {
  PDDoc doc = Open(NotesFile(2, {}));
  bool answered = true;
  EXPECT_EQ(Summarize(doc, &answered), PDErrNoNotes);
  EXPECT_FALSE(std::filesystem::exists(dir / "notes.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "summary.pdf"));
  PDDocClose(doc);
}

// The source's third page has no counterpart in the two-page destination, so its note is left out
// and the answer is 1, not 2.
TEST_F(NotesTest, CopyingIntoAShorterDocumentCopiesItsPagesNotes) {
  PDDoc source = Open(NotesFile(3, {{0, "10 20 30 40", "first", "Ann"}, {2, "1 1 2 2", "beyond", "Bob"}}), "s.pdf");
  PDDoc dest = Open(NotesFile(2, {}), "d.pdf");
  const QVColor blue = {1, {0, 0, QSFixedOne, 0}};
  // A null color and title keep the note's own red and "Ann"; given values take their place.
  struct {
    const QVColor *color;
    const char *title;
    QVColor wantColor;
    const char *wantTitle;
  } cases[] = {{nullptr, nullptr, {1, {QSFixedOne, 0, 0, 0}}, "Ann"}, {&blue, "Zed", blue, "Zed"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.wantTitle);
    EXPECT_EQ(PDDocCopyNotes(dest, source, c.title, c.title ? (QSInt32)strlen(c.title) : 0, c.color, nullptr, nullptr),
              1);
    PDPage page = PDDocAcquirePage(dest, 0);
    // Both rounds copy into the same page, behind its link, so the newest copy is the last
    // annotation: index 1, then 2.
    const PDAnnot copy = PDPageGetAnnot(page, PDPageGetNumAnnots(page) - 1);
    EXPECT_EQ(PDAnnotGetSubtype(copy), QSAtom_Text);
    QSFixedRect r;
    PDAnnotGetRect(copy, &r);
    EXPECT_EQ(r.left, 10 * QSFixedOne);
    EXPECT_EQ(r.top, 40 * QSFixedOne);
    char text[64];
    PDTextAnnotGetContents(copy, text, sizeof text);
    EXPECT_STREQ(text, "first");
    PDAnnotGetTitle(copy, text, sizeof text);
    EXPECT_STREQ(text, c.wantTitle);
    QVColor got;
    PDAnnotGetColor(copy, &got);
    EXPECT_TRUE(PDColorValuesEqual(&c.wantColor, &got, 0));
    QSTimeRec date{};
    ASSERT_TRUE(PDAnnotGetDate(copy, &date));
    EXPECT_EQ(date.year, 2026);
    EXPECT_EQ(date.hour, 3);
    PDPageRelease(page);
  }
  PDDocClose(dest);
  PDDocClose(source);
}

// With no notes the answer is null, count keeps its -1, and the number of open documents shows
// that no half-made one stays open.
TEST_F(NotesTest, ExportMakesBlankPagesWithTheNotesOrAnswersNone) {
  PDDoc empty = Open(NotesFile(3, {}), "e.pdf");
  const QSInt32 before = OpenDocs();
  QSInt32 count = -1;
  EXPECT_EQ(PDDocExportNotes(empty, nullptr, nullptr, &count), nullptr);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(OpenDocs(), before);
  PDDocClose(empty);

  PDDoc source = Open(NotesFile(3, {{2, "5 5 9 9", "on A4", nullptr}, {0, "1 1 2 2", "on Letter", nullptr}}));
  PDDoc out = PDDocExportNotes(source, nullptr, nullptr, &count);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(PDDocGetNumPages(out), 3);
  PDPage last = PDDocAcquirePage(out, 2);
  QSFixedRect media;
  PDPageGetMediaBox(last, &media);
  EXPECT_EQ(media.right, 595 * QSFixedOne);
  EXPECT_EQ(media.top, 842 * QSFixedOne);
  // The source page holds a link and a note, so a single annotation shows that the link stayed
  // behind.
  EXPECT_EQ(PDPageGetNumAnnots(last), 1);
  PDPageRelease(last);
  PDDocClose(out);
  PDDocClose(source);
}

// A line end of no characters or of three is refused, as is a null one. The "\r" call has a usable
// line end, so there the missing write procedure is what fails.
TEST_F(NotesTest, NoteWriterRefusesBadLineEndsAndNone) {
  PDSeqWriteProc sink = [](void *, const void *, QSInt32 n) -> QSInt32 { return n; };
  for (const char *eol : {(const char *)nullptr, "", "abc"})
    EXPECT_EQ(Raised([&] { PDNoteWriterNew(eol, nullptr, sink, 1); }), QSErrFailed);
  EXPECT_EQ(Raised([&] { PDNoteWriterNew("\r", nullptr, nullptr, 1); }), QSErrFailed);
  EXPECT_EQ(Raised([] { PDNoteWriterDestroy(nullptr); }), QSErrFailed);
  EXPECT_EQ(
      Raised([] { PDDocWriteNotes(nullptr, nullptr, "", kLabels, nullptr, nullptr, nullptr, nullptr, 0, nullptr); }),
      QSErrFailed);
}

}  // namespace
