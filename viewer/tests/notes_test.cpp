// The notes commands after a full start-up on the fake platform: notes
// exported into a file of their own (judged by qpdf), imported into a file
// made by gs (judged by qpdf again) with every note coming back as it was,
// nothing written or imported without notes, and the summary of the notes
// in reading order as pdftotext reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "doc_cmd_fixture.h"
#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_file.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "qv_doc_info.h"

namespace {

// Three pages; the notes: two side by side below one on the first page,
// one on the third; and a link that is no note.
std::string NotesFile(bool withNotes = true) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  // Without notes only the /Annots entries are dropped. Objects 10 to 14 are still written below,
  // but no page refers to them.
  const std::string annots = withNotes ? " /Annots [10 0 R 11 0 R 12 0 R 14 0 R]" : "";
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + annots + " >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + std::string(withNotes ? " /Annots [13 0 R]" : "") +
               " >>");
  auto note = [](const char *rect, const char *text) {
    return std::string("<< /Type /Annot /Subtype /Text /Rect [") + rect + "] /Contents (" + text +
           ") /T (Ann) /M (D:20200102030405) /Open false >>";
  };
  // Listed out of reading order on purpose.
  b.Add(10, note("300 400 320 420", "third note right"));
  // Page 0 lists its notes as right (300,400), top (50,700), left (50,400). Reading order is top,
  // left, right, so code that merely follows the /Annots array fails the summary test.
  b.Add(11, note("50 700 70 720", "first note top"));
  b.Add(12, note("50 400 70 420", "second note left"));
  b.Add(13, note("100 100 120 120", "fourth note"));
  b.Add(14, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] >>");
  return b.Build();
}

// The text notes of a model document: "page|contents|left,bottom|title".
std::vector<std::string> NotesOf(PDDoc doc) {
  std::vector<std::string> notes;
  for (QSInt32 p = 0; p < PDDocGetNumPages(doc); p++) {
    PDPage page = PDDocAcquirePage(doc, p);
    for (QSInt32 i = 0; i < PDPageGetNumAnnots(page); i++) {
      PDAnnot annot = PDPageGetAnnot(page, i);
      // The link on page 0 is dropped here, so the first page yields three entries from four
      // annotations.
      if (PDAnnotGetSubtype(annot) != QSAtomFromString("Text")) continue;
      // Both buffers start as empty strings, because the results of the calls that fill them are
      // ignored.
      char contents[128] = "", title[64] = "";
      (void)PDTextAnnotGetContents(PDTextAnnotFromAnnot(annot), contents, sizeof contents);
      (void)PDAnnotGetTitle(annot, title, sizeof title);
      QSFixedRect r{};
      (void)PDAnnotGetRect(annot, &r);
      // Coordinates are 16.16 fixed point, and the shift keeps the whole points. The top note of
      // page 0 becomes "0|first note top|50,700|Ann".
      notes.push_back(std::to_string(p) + "|" + contents + "|" + std::to_string(r.left >> 16) + "," +
                      std::to_string(r.bottom >> 16) + "|" + title);
    }
    PDPageRelease(page);
  }
  // Sorting makes two lists comparable even when the annotations are stored in another order in
  // the two files.
  std::sort(notes.begin(), notes.end());
  return notes;
}

// Reads the notes through a document opened separately from the viewer's. NotesOf returns plain
// strings, so the result outlives the close.
std::vector<std::string> NotesOfFile(const std::string &path) {
  QSPathName name = QSPathFromCString(path.c_str());
  PDDoc doc = PDDocOpen(name, nullptr, nullptr, 0);
  QSFileSysReleasePath(nullptr, name);
  std::vector<std::string> notes = NotesOf(doc);
  PDDocClose(doc);
  return notes;
}

// The answer to the next file request, used up by FileDialog. Empty means the user cancels.
std::string gChosen;
// Counts every request, cancelled ones included. SetUp does not reset it, so a test that checks it
// sets it to 0 first.
int gAsked;
// Answers both the save and the open dialog: 0 with a path chosen, 1 for cancel. Each answer
// serves once, so a command that asks again after an unusable file gets a cancel instead of the
// same file.
QSInt16 QSCALL FileDialog(void *request) {
  gAsked++;
  auto *r = static_cast<QVFileDialogRequest *>(request);
  if (gChosen.empty()) return 1;
  r->chosenPath = QSPathFromCString(gChosen.c_str());
  gChosen.clear();  // the next request is cancelled
  return 0;
}

class Notes : public qvtest::DocCommands {
 protected:
  Notes() : DocCommands("qvnotes") {}
  void SetUp() override {
    DocCommands::SetUp();
    fake.dialog.SaveFile = FileDialog;
    fake.dialog.OpenFile = FileDialog;
    // The tests look for these two messages in the recorded alerts. Among the strings below, "Page
    // %d" yields the "Page 1" and "Page 3" that the summary test searches for.
    fake.uiStrings[257] = "There are no notes.";
    fake.uiStrings[369] = "No notes were imported.";
    fake.uiStrings[250] = "Page %d";
    fake.uiStrings[251] = "Note %d";
    fake.uiStrings[252] = "by %s";
    fake.uiStrings[253] = "on %s";
    fake.uiStrings[248] = "Notes of ";
    // The variable is global, so a name left unused by an earlier test would otherwise answer this
    // test's first request.
    gChosen.clear();
  }
  // Matches part of a record, since a recorded alert holds other fields besides its message.
  bool Alerted(const std::string &text) const {
    for (const std::string &call : Alerts())
      if (call.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Notes, ExportedNotesImportIntoAFileMadeByGhostscriptAsTheyWere) {
  for (const char *tool : {"gs", "qpdf"}) QS_REQUIRE_TOOL(tool);
  const std::string source = folder.Write("source.pdf", NotesFile());
  const std::vector<std::string> original = NotesOfFile(source);
  // Three notes on the first page and one on the third. Without this check, two empty lists would
  // pass the comparisons below.
  ASSERT_EQ(original.size(), 4u);
  QVDoc doc = Open(source);
  ASSERT_NE(doc, nullptr);
  const std::string exported = folder.Path("exported.pdf");
  gChosen = exported;
  QVDocExportNotesCmd(doc);
  EXPECT_TRUE(Alerts().empty()) << ::testing::PrintToString(Alerts());
  ASSERT_TRUE(std::filesystem::exists(exported));
  EXPECT_TRUE(qstest::QpdfAccepts(exported));
  // Each entry carries its page index, so this also proves that the last note is still on the
  // third page.
  EXPECT_EQ(NotesOfFile(exported), original);

  // Three pages from gs take the notes in.
  const std::string ps = folder.Write("three.ps",
                                      "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                                      "72 700 moveto (One) show showpage 72 700 moveto (Two) show showpage\n"
                                      "72 700 moveto (Three) show showpage\n");
  const std::string target = folder.Path("gs.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=letter -o " +
                               qstest::ShellQuote(target) + " " + qstest::ShellQuote(ps)),
            0);
  QVDoc into = Open(target);
  ASSERT_NE(into, nullptr);
  gChosen = exported;
  QVDocImportNotesCmd(into);
  EXPECT_TRUE(Alerts().empty()) << ::testing::PrintToString(Alerts());
  // Checks the open document first. The save and second reading below then show that the notes
  // also reach the disk.
  EXPECT_EQ(NotesOf(into->pdDoc), original);
  const std::string saved = folder.Path("gs-notes.pdf");
  QSPathName name = QSPathFromCString(saved.c_str());
  PDDocSave(into->pdDoc, PDSaveFull, name, nullptr, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, name);
  EXPECT_TRUE(qstest::QpdfAccepts(saved));
  EXPECT_EQ(NotesOfFile(saved), original);
}

TEST_F(Notes, WithoutNotesNothingIsWrittenOrImported) {
  QVDoc doc = Open(folder.Write("plain.pdf", NotesFile(false)));
  ASSERT_NE(doc, nullptr);
  gChosen = folder.Path("none.pdf");
  QVDocExportNotesCmd(doc);
  EXPECT_TRUE(Alerted("There are no notes."));
  EXPECT_FALSE(std::filesystem::exists(folder.Path("none.pdf")));

  // Importing a file without notes says so; cancelling the dialog stops.
  fake.calls.clear();
  gChosen = folder.Write("also-plain.pdf", NotesFile(false));
  QVDocImportNotesCmd(doc);
  EXPECT_TRUE(Alerted("No notes were imported."));
  // An import that adds nothing must leave the document unmodified.
  EXPECT_FALSE(PDDocGetFlags(doc->pdDoc) & PDDocNeedsSave);
  // A file that is no PDF is reported and the dialog comes back (cancelled).
  fake.calls.clear();
  gChosen = folder.Write("junk.pdf", "not a PDF file at all");
  gAsked = 0;
  QVDocImportNotesCmd(doc);
  ASSERT_FALSE(Alerts().empty());
  EXPECT_NE(Alerts()[0].find(",3,"), std::string::npos) << Alerts()[0];  // an error, for the document
  // The first request hands over junk.pdf, and the second finds gChosen empty and is cancelled.
  EXPECT_EQ(gAsked, 2);
}

TEST_F(Notes, TheSummaryListsTheNotesInReadingOrder) {
  QS_REQUIRE_TOOL("pdftotext");
  QVDoc doc = Open(folder.Write("source.pdf", NotesFile()));
  ASSERT_NE(doc, nullptr);
  const QSInt32 before = QVAppGetNumDocs();
  QVDocCreateNotesFileCmd(doc);
  EXPECT_TRUE(Alerts().empty()) << ::testing::PrintToString(Alerts());
  ASSERT_EQ(QVAppGetNumDocs(), before + 1);
  // Static because the callback below captures nothing, which lets it pass as a plain function
  // pointer. Both variables are assigned at run time, as a static initializer would run only once.
  static QVDoc summary;
  summary = nullptr;
  static QVDoc source;
  source = doc;
  QVAppEnumDocs(
      [](QVDoc d, void *) {
        if (d != source) summary = d;
        return (QSBool)1;
      },
      nullptr);
  ASSERT_NE(summary, doc);
  ASSERT_NE(summary, nullptr);
  EXPECT_TRUE(PDDocGetFlags(summary->pdDoc) & PDDocDeleteOnClose);
  EXPECT_TRUE(PDDocGetFlags(summary->pdDoc) & PDDocRequiresFullSave);
  QSFile file = PDDocGetFile(summary->pdDoc);
  ASSERT_NE(file, nullptr);
  QSPathName path = QSFileGetPath(file);
  // pdftotext is a separate program and needs the path as text. This text and the path it came
  // from are each released below.
  char *text = QSFileSysDIPathFromPath(nullptr, path, nullptr);
  const std::string words = qstest::CommandOutput("pdftotext " + qstest::ShellQuote(text) + " -");
  QSFileSysReleasePath(nullptr, (QSPathName)text);
  QSFileSysReleasePath(nullptr, path);
  size_t at = 0;
  // Each search starts where the previous match began, so finding every string proves their order.
  // "Page 2" is not expected, as that page has no notes.
  for (const char *note :
       {"Page 1", "first note top", "second note left", "third note right", "Page 3", "fourth note"}) {
    SCOPED_TRACE(note);
    const size_t found = words.find(note, at);
    ASSERT_NE(found, std::string::npos) << words;
    at = found;
  }
}

}  // namespace
