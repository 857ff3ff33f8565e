// The document information commands after a full start-up on the fake
// platform: the Info dictionary shown and written back (a title above 0x7F
// stored as Unicode and read back by pdfinfo, on a generated file and on
// one made by gs), the fonts list beside pdffonts (more than fifty fonts,
// and the fonts of files made by cairo, LibreOffice, groff and gs), the
// open information (custom actions confirmed, the open action removed),
// security and article information.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "doc_cmd_fixture.h"
#include "pd_action.h"
#include "pd_catalog.h"
#include "pd_dest.h"
#include "pd_doc.h"
#include "pd_save.h"
#include "pd_security.h"
#include "pd_thread.h"
#include "qs_mem.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "qv_doc_info.h"

namespace {

// Despite its name it builds two pages, objects 3 and 4, so an open action can point at either.
// The page extra goes into the first page only.
std::string OnePage(const std::string &catalogExtra, const std::string &trailerExtra = "",
                    const std::string &pageExtra = "") {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + pageExtra + " >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.trailerExtra = trailerExtra;
  return b.Build();
}

// What the information dialog saw, and what it writes.
struct InfoSeen {
  // The strings are copies, so a test can compare them after the command has returned and its
  // record may be gone. DocInfoDialog fills this struct by position, so the order of the fields
  // must match the order there.
  std::string path, title, subject, author, keywords, creator, producer, created, modified;
  QSInt32 size = 0;
  QSInt16 linearized = 0;
};
InfoSeen gInfo;
// An empty string leaves the title as the dialog received it.
std::string gNewTitle;
// 0 accepts the dialog and 1 cancels it.
QSInt16 gAnswer;
// The dialog gets no client data, so it talks to the tests through the globals above. It records
// the request before it changes the title, so gInfo holds what the command showed and not what the
// test wrote.
QSInt16 QSCALL DocInfoDialog(QVDoc, void *request) {
  auto *r = static_cast<QVDocInfoRec *>(request);
  gInfo = InfoSeen{r->path ? r->path : "(none)",
                   r->title,
                   r->subject,
                   r->author,
                   r->keywords,
                   r->creator,
                   r->producer,
                   r->creationDate,
                   r->modDate,
                   r->fileSize,
                   r->linearized};
  // The record's text holds QVDocInfoTextSize characters and a terminator; snprintf cuts a longer
  // title to fit.
  if (!gNewTitle.empty()) std::snprintf(r->title, QVDocInfoTextSize + 1, "%s", gNewTitle.c_str());
  return gAnswer;
}

// The buffer comes from QSMemAlloc and passes to the caller. The fixed layout makes the expected
// dates independent of the machine's locale.
char *QSCALL FormatDate(const QSTimeRec *t) {
  auto *text = static_cast<char *>(QSMemAlloc(40));
  std::snprintf(text, 40, "%04d-%02d-%02d %02d:%02d", t->year, t->month, t->day, t->hour, t->minute);
  return text;
}

class DocInfo : public qvtest::DocCommands {
 protected:
  DocInfo() : DocCommands("qvdocinfo") {}
  void SetUp() override {
    DocCommands::SetUp();
    // The procedures and strings go in after the base SetUp, which prepares the fake first. String
    // 93 is what the command shows for a field that has no value.
    fake.dialog.DocInfo = DocInfoDialog;
    fake.sys.FormatDate = FormatDate;
    fake.uiStrings[93] = "(unknown)";
    gInfo = InfoSeen{};
    gNewTitle.clear();
    gAnswer = 0;
  }
  // Writes the document in full to a new file, so that outside tools can check the result. The
  // path name made for the save is released here.
  std::string Saved(QVDoc doc, const std::string &name) {
    const std::string path = folder.Path(name);
    QSPathName p = QSPathFromCString(path.c_str());
    PDDocSave(doc->pdDoc, PDSaveFull, p, nullptr, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, p);
    return path;
  }
  // Finds the line that starts with the field name and a colon, and returns the value without its
  // leading blanks. A missing field gives "(absent)", which keeps it apart from a field that is
  // there but blank.
  static std::string PdfInfoField(const std::string &path, const std::string &field) {
    std::istringstream lines(qstest::CommandOutput("pdfinfo " + qstest::ShellQuote(path)));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(field + ":", 0) == 0) {
        std::string value = line.substr(field.size() + 1);
        // On a blank value find_first_not_of returns npos, and substr would throw for that; the
        // min turns it into the string's end, which yields an empty string.
        return value.substr(std::min(value.find_first_not_of(' '), value.size()));
      }
    return "(absent)";
  }
};

// Windows-1252: e acute, en dash, euro sign.
const char kHostTitle[] = "Caf\xe9 \x96 5\x80";
// The same title in UTF-8, as pdfinfo prints it: 0xE9 becomes C3 A9, 0x96 becomes U+2013 (E2 80
// 93) and 0x80 becomes U+20AC (E2 82 AC). The last two bytes mean something else in Latin-1, so
// merely widening the bytes would not pass.
const char kUtf8Title[] = "Caf\xc3\xa9 \xe2\x80\x93 5\xe2\x82\xac";

TEST_F(DocInfo, AUnicodeTitleIsWrittenAloneAndReadBackByPdfinfo) {
  QS_REQUIRE_TOOL("pdfinfo");
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  // Subject, Creator and ModDate are left out on purpose: the test checks what the dialog shows
  // for missing fields and that accepting it does not add a Subject.
  b.Add(9, "<< /Title (Old) /Author (Ann) /Keywords (k) /CreationDate (D:19990203040506) /Producer () >>");
  b.trailerExtra = "/Info 9 0 R";
  const std::string path = folder.Write("info.pdf", b.Build());
  QVDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);

  // Cancel changes nothing.
  gAnswer = 1;
  // A new title is supplied even though the dialog is cancelled, so a command that ignored the
  // cancel would mark the document as changed.
  gNewTitle = kHostTitle;
  QVDocGeneralInfoCmd(doc);
  EXPECT_FALSE(PDDocGetFlags(doc->pdDoc) & PDDocNeedsSave);
  EXPECT_EQ(gInfo.title, "Old");
  EXPECT_EQ(gInfo.author, "Ann");
  EXPECT_EQ(gInfo.creator, "(unknown)");
  EXPECT_EQ(gInfo.producer, "(unknown)");
  EXPECT_EQ(gInfo.created, "1999-02-03 04:05");
  EXPECT_EQ(gInfo.modified, "1999-02-03 04:05");  // no ModDate: the creation date
  EXPECT_EQ(gInfo.size, (QSInt32)b.bytes.size());
  EXPECT_EQ(gInfo.linearized, 0);
  EXPECT_NE(gInfo.path.find("info.pdf"), std::string::npos);

  gAnswer = 0;
  // The same dialog again, with gNewTitle still set, but accepted this time.
  QVDocGeneralInfoCmd(doc);
  char raw[64] = "";
  // The stored value should be UTF-16 behind the byte order mark FE FF. Nine characters take 18
  // bytes and the mark 2, so 64 bytes are ample. The length is asserted before the two mark bytes
  // are read.
  const QSInt32 n = PDDocGetInfo(doc->pdDoc, "Title", raw, sizeof raw);
  ASSERT_GE(n, 2);
  EXPECT_EQ((unsigned char)raw[0], 0xFE);
  EXPECT_EQ((unsigned char)raw[1], 0xFF);
  const std::string saved = Saved(doc, "saved.pdf");
  EXPECT_EQ(PdfInfoField(saved, "Title"), kUtf8Title);
  EXPECT_EQ(PdfInfoField(saved, "Author"), "Ann");
  EXPECT_EQ(PdfInfoField(saved, "Keywords"), "k");
  EXPECT_EQ(PdfInfoField(saved, "Subject"), "(absent)");  // only the title was written
  ASSERT_TRUE(QVDocClose(doc, 1));

  // Read back: the same host text.
  QVDoc again = Open(saved);
  ASSERT_NE(again, nullptr);
  gAnswer = 1;
  // With no new title and a cancelled dialog, this run only reads. It closes the circle from host
  // text to Unicode, to the file and back to the same host bytes.
  gNewTitle.clear();
  QVDocGeneralInfoCmd(again);
  EXPECT_EQ(gInfo.title, kHostTitle);
}

TEST_F(DocInfo, AFileMadeByGhostscriptShowsWhatPdfinfoShowsAndTakesAUnicodeTitle) {
  for (const char *tool : {"gs", "pdfinfo"}) QS_REQUIRE_TOOL(tool);
  // The DOCINFO pdfmark makes gs put these strings into the Info dictionary, so the test also
  // covers an Info dictionary written by another program.
  const std::string ps =
      folder.Write("doc.ps",
                   "%!PS\n[ /Title (Plain title) /Author (Writer) /Subject (Tests) /DOCINFO pdfmark\n"
                   "/Helvetica findfont 12 scalefont setfont 72 700 moveto (Hello) show showpage\n");
  const std::string pdf = folder.Path("gs.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + qstest::ShellQuote(pdf) + " " +
                               qstest::ShellQuote(ps)),
            0);
  QVDoc doc = Open(pdf);
  ASSERT_NE(doc, nullptr);
  gAnswer = 0;
  gNewTitle = kHostTitle;
  QVDocGeneralInfoCmd(doc);
  // Compared with the original file and not the saved one: the dialog recorded the old title
  // before putting the new one in its place.
  EXPECT_EQ(gInfo.title, PdfInfoField(pdf, "Title"));
  EXPECT_EQ(gInfo.author, PdfInfoField(pdf, "Author"));
  EXPECT_EQ(gInfo.subject, PdfInfoField(pdf, "Subject"));
  EXPECT_EQ(gInfo.producer, PdfInfoField(pdf, "Producer"));
  // The creation date changes with every run, so the test only asks that one was found.
  EXPECT_NE(gInfo.created, "(unknown)");
  const std::string saved = Saved(doc, "gs-saved.pdf");
  EXPECT_TRUE(qstest::QpdfAccepts(saved));
  EXPECT_EQ(PdfInfoField(saved, "Title"), kUtf8Title);
  EXPECT_EQ(PdfInfoField(saved, "Author"), "Writer");
}

/* ---- Fonts ---- */

std::vector<std::string> gLines;
QSInt16 gListed;
QSInt32 gCapacity;
// Lists the fonts through the record's own callback, then copies the lines out so that the tests
// can read them after the command has ended.
QSInt16 QSCALL FontsDialog(QVDoc, void *request) {
  auto *r = static_cast<QVFontsInfoRec *>(request);
  gListed = r->listAllFonts(r);
  EXPECT_EQ(r->listAllFonts(r), gListed);  // once listed, the flag answers
  gCapacity = r->capacity;
  gLines.clear();
  // The list ends at the first null line or at the capacity, whichever comes first, so a
  // completely filled table is not read past its end.
  for (QSInt32 i = 0; i < r->capacity && r->lines[i]; i++) gLines.push_back(r->lines[i]);
  return 0;
}

// The first column of each line.
std::set<std::string> ShownNames() {
  // A set hides repeated names, so a test that cares about duplicates must check the size of
  // gLines as well.
  std::set<std::string> names;
  for (const std::string &line : gLines) names.insert(line.substr(0, line.find('\t')));
  return names;
}

// The fonts pdffonts lists, subset tags taken off; Type 3 fonts left out.
std::set<std::string> PdfFontsNames(const std::string &path) {
  std::set<std::string> names;
  std::istringstream lines(qstest::CommandOutput("pdffonts " + qstest::ShellQuote(path)));
  std::string line;
  // The first two lines are the column titles and the row of dashes below them.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.find("Type 3") != std::string::npos) continue;
    std::string name = line.substr(0, line.find(' '));
    // A subset tag is six letters and a plus sign, so "ABCDEF+Name" has its plus at index 6 and
    // becomes "Name". The size check makes sure that something is left after the tag.
    if (name.size() > 7 && name[6] == '+') name = name.substr(7);
    names.insert(name);
  }
  return names;
}

class DocFonts : public DocInfo {
 protected:
  void SetUp() override {
    DocInfo::SetUp();
    fake.dialog.FontsInfo = FontsDialog;
    // The loop covers strings 100 to 107 and the next line then replaces 107, so the loop has to
    // come first.
    for (int i = 0; i < 8; i++) fake.uiStrings[100 + i] = "type" + std::to_string(i);
    fake.uiStrings[107] = "Embedded";
    fake.uiStrings[108] = "(subset)";
    gLines.clear();
  }
};

TEST_F(DocFonts, MoreThanFiftyFontsAreAllListed) {
  QS_REQUIRE_TOOL("pdffonts");
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  std::string fonts, content;
  // Fonts 0 to 60 become objects 10 to 70, each with a name of its own so that none can be merged
  // with another. Their lines of text run from y = 10 up to 10 + 3 * 60 = 190, inside the
  // 200-point page.
  for (int i = 0; i < 61; i++) {
    const std::string id = std::to_string(i);
    fonts += "/F" + id + " " + std::to_string(10 + i) + " 0 R ";
    b.Add(10 + i, "<< /Type /Font /Subtype /Type1 /BaseFont /Sample" + id + " /Encoding /WinAnsiEncoding >>");
    content += "BT /F" + id + " 8 Tf 10 " + std::to_string(10 + 3 * i) + " Td (" + id + ") Tj ET\n";
  }
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + fonts +
               ">> >> /Contents 5 0 R >>");
  // The second page uses the first font again: one line for it.
  b.Add(4,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F0 10 0 R >> >> "
        "/Contents 6 0 R >>");
  b.Add(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const std::string again = "BT /F0 8 Tf 10 10 Td (again) Tj ET";
  b.Add(6, "<< /Length " + std::to_string(again.size()) + " >>\nstream\n" + again + "\nendstream");
  const std::string path = folder.Write("fonts.pdf", b.Build());
  QVDoc doc = Open(path);
  ASSERT_NE(doc, nullptr);
  QVDocFontsInfoCmd(doc);
  EXPECT_TRUE(gListed);
  // Counted on the lines themselves: font 0 is used on both pages, and a second line for it would
  // make 62.
  EXPECT_EQ(gLines.size(), 61u);
  // The 61 lines do not fill the table, so the copying loop in FontsDialog ends at a null line.
  EXPECT_EQ(gCapacity, 100);
  EXPECT_EQ(ShownNames(), PdfFontsNames(path));
  // Guards the comparison above, which would also hold if both sides had missed the same fonts.
  EXPECT_EQ(PdfFontsNames(path).size(), 61u);
  // Four tabs separate five columns.
  for (const std::string &line : gLines) EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;
  // The document remembers that every font is listed.
  EXPECT_TRUE(doc->allFontsListed);
}

TEST_F(DocFonts, TheFontsOfFilesMadeByOutsideToolsAreThoseOfPdffontsAndDamagedCopiesDoNoHarm) {
  for (const char *tool : {"gs", "groff", "soffice", "ps2pdf", "pdffonts", "python3"}) QS_REQUIRE_TOOL(tool);
  // The script writes its files into the "made" folder. Its output is discarded, so the exit
  // status alone tells whether it worked.
  ASSERT_EQ(qstest::RunCommand("bash " + std::string(QS_SOURCE_DIR) + "/fonts/tests/fixtures/make_docfont_pdfs.sh " +
                               qstest::ShellQuote(folder.Path("made")) + " > /dev/null 2>&1"),
            0);
  for (const char *name : {"groff.pdf", "writer.pdf", "cairo_mixed.pdf", "ps2pdf.pdf", "fonts_type3.pdf"}) {
    SCOPED_TRACE(name);
    const std::string path = folder.Path(std::string("made/") + name);
    QVDoc doc = Open(path);
    ASSERT_NE(doc, nullptr);
    // Lines left from the previous file could otherwise stand in for this one's if the dialog were
    // never reached.
    gLines.clear();
    QVDocFontsInfoCmd(doc);
    EXPECT_TRUE(gListed);
    EXPECT_EQ(ShownNames(), PdfFontsNames(path));
    ASSERT_TRUE(QVDocClose(doc, 1));
  }
  // Damaged copies open or are refused; the commands run on what opens.
  fake.dialog.OpenInfo = [](QVDoc, void *) -> QSInt16 { return 1; };
  // Cancels the general information dialog, so the damaged documents are shown but not edited.
  gAnswer = 1;
  int opened = 0;
  for (const char *name : {"groff.pdf", "writer.pdf", "cairo_mixed.pdf", "ps2pdf.pdf", "hostile.pdf"})
    for (unsigned seed = 1; seed <= 4; seed++) {
      // Names the file and the seed, which together identify the damaged copy when a check fails.
      SCOPED_TRACE(std::string(name) + " " + std::to_string(seed));
      const std::string bytes = folder.Read(std::string("made/") + name);
      const std::string damaged =
          folder.Write("damaged-" + std::to_string(seed) + "-" + name, qstest::DamagedCopy(bytes, seed));
      QVDoc doc = Open(damaged);
      if (!doc) continue;
      opened++;
      // The fonts and open information commands run bare and must cope with the damage themselves.
      // The general information command may raise an error; QSTry catches it and the code is
      // dropped.
      QVDocFontsInfoCmd(doc);
      (void)QSTry([&] { QVDocGeneralInfoCmd(doc); });
      QVDocOpenInfoCmd(doc);
      ASSERT_TRUE(QVDocClose(doc, 1));
    }
  // If all twenty copies (five files, four seeds) were refused, the loop would have tested no
  // command at all.
  EXPECT_GT(opened, 0);
}

/* ---- Open information ---- */

struct OpenSeen {
  QSInt32 page = 0;
  std::string magnification;
  QSInt16 custom = 0;
};
OpenSeen gOpenSeen;
// 0 means that the dialog only looks; another value is the page it asks for, together with
// gNewMag.
QSInt32 gNewPage;
std::string gNewMag;
// Records the request before changing it, so gOpenSeen is what the command showed. To see the
// effect of a change, a test sets gNewPage to 0 and runs the command a second time.
QSInt16 QSCALL OpenInfoDialog(QVDoc, void *request) {
  auto *r = static_cast<QVOpenInfoRec *>(request);
  gOpenSeen = OpenSeen{r->initialPage, r->magnification, r->customAction};
  // The number of choices must be the same whatever open action the document has.
  EXPECT_EQ(QSPtrListCount(r->magnificationChoices), 12);
  if (gNewPage) {
    r->viewChanged = 1;
    r->initialPage = gNewPage;
    // The record states the size of its own buffer, and the copy is cut to that.
    std::snprintf(r->magnification, r->magnificationSize, "%s", gNewMag.c_str());
  }
  return 0;
}

TEST_F(DocInfo, TheOpenActionIsShownAsPageAndMagnificationOrAsACustomAction) {
  fake.dialog.OpenInfo = OpenInfoDialog;
  fake.uiStrings[229] = "Default";
  fake.uiStrings[224] = "Fit Page";
  fake.uiStrings[226] = "Fit Width";
  fake.uiStrings[277] = "Replace the %s action?";
  // An action that a page and a magnification can express is shown as those two: zoom 2 in XYZ
  // reads as "200", and FitH 100 still counts as Fit Width. XYZ 10 20 0 names a position and FitR
  // a rectangle, so both show "Default" and are marked custom, with the page still given. A URI
  // action has no page and shows 1.
  struct Case {
    const char *openAction;
    QSInt32 page;
    const char *magnification;
    bool custom;
  };
  // clang-format off
  const Case cases[] = {
      {"", 1, "Default", false},
      {"/OpenAction [3 0 R /Fit]", 1, "Fit Page", false},
      {"/OpenAction [4 0 R /FitH 100]", 2, "Fit Width", false},
      {"/OpenAction [4 0 R /XYZ null null 2]", 2, "200", false},
      {"/OpenAction [4 0 R /XYZ 10 20 0]", 2, "Default", true},
      {"/OpenAction [3 0 R /FitR 0 0 10 10]", 1, "Default", true},
      {"/OpenAction << /S /URI /URI (http://example.invalid/) >>", 1, "Default", true},
  };
  // clang-format on
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.openAction);
    // The counter gives each case a file of its own.
    QVDoc doc = Open(folder.Write("open" + std::to_string(n++) + ".pdf", OnePage(c.openAction)));
    ASSERT_NE(doc, nullptr);
    gNewPage = 0;
    QVDocOpenInfoCmd(doc);
    EXPECT_EQ(gOpenSeen.page, c.page);
    EXPECT_EQ(gOpenSeen.magnification, c.magnification);
    EXPECT_EQ(gOpenSeen.custom, c.custom);
    ASSERT_TRUE(QVDocClose(doc, 1));
  }

  // A custom action changed in the dialog asks first; No keeps it.
  QVDoc doc = Open(folder.Write("custom.pdf", OnePage("/OpenAction [3 0 R /FitR 0 0 10 10]")));
  ASSERT_NE(doc, nullptr);
  gNewPage = 2;
  gNewMag = "Fit Page";
  // 2 is the answer No and 1 the answer Yes.
  fake.answers["Alert.AlertBox"] = 2;
  // Cleared so that Alerts() counts only what the next command shows.
  fake.calls.clear();
  QVDocOpenInfoCmd(doc);
  ASSERT_EQ(Alerts().size(), 1u);
  // The %s of string 277 is filled with the action's type; an open action given as a bare
  // destination is called GoTo.
  EXPECT_NE(Alerts()[0].find("Replace the GoTo action?"), std::string::npos);
  EXPECT_FALSE(PDDocGetFlags(doc->pdDoc) & PDDocNeedsSave);
  // Yes: the action goes to page 2, fitted.
  fake.answers["Alert.AlertBox"] = 1;
  QVDocOpenInfoCmd(doc);
  // Accepting the dialog gives no view of the result, so the command runs once more without a
  // change to read back what was stored.
  gNewPage = 0;
  QVDocOpenInfoCmd(doc);
  EXPECT_EQ(gOpenSeen.page, 2);
  EXPECT_EQ(gOpenSeen.magnification, "Fit Page");
  EXPECT_FALSE(gOpenSeen.custom);
  // Page 1 with the default magnification removes the open action.
  gNewPage = 1;
  // Written in lower case while the string shown is "Default", so the text has to be matched
  // without regard to case.
  gNewMag = "default";
  QVDocOpenInfoCmd(doc);
  EXPECT_EQ(LymObjGetType(PDDocGetOpenAction(doc->pdDoc)), LymTypeNull);
  ASSERT_TRUE(QVDocClose(doc, 1));

  // A page the document does not have is reported; the action stays.
  doc = Open(folder.Write("fit.pdf", OnePage("/OpenAction [4 0 R /Fit]")));
  ASSERT_NE(doc, nullptr);
  // The document has two pages. Its action is a plain Fit and not a custom one, so the single
  // alert below must be about the page number and not the question about replacing an action.
  gNewPage = 9;
  gNewMag = "Fit Width";
  fake.calls.clear();
  QVDocOpenInfoCmd(doc);
  EXPECT_EQ(Alerts().size(), 1u);
  gNewPage = 0;
  QVDocOpenInfoCmd(doc);
  // Neither half of the request was applied: the page is still 2, and the magnification did not
  // become Fit Width.
  EXPECT_EQ(gOpenSeen.page, 2);
  EXPECT_EQ(gOpenSeen.magnification, "Fit Page");
  ASSERT_TRUE(QVDocClose(doc, 1));
}

/* ---- Security and articles ---- */

intptr_t gPerms;
std::string gHandler;
// The permissions travel in the pointer argument itself and are not pointed to, hence the cast to
// intptr_t. The name must be a real string even when the document has no handler, since it is
// assigned without a null check.
QSInt16 QSCALL SecurityDialog(QVDoc, void *perms, void *name) {
  gPerms = (intptr_t)perms;
  gHandler = static_cast<const char *>(name);
  return 0;
}

TEST_F(DocInfo, SecurityShowsWhatTheNextSaveWrites) {
  fake.dialog.SecurityInfo = SecurityDialog;
  QVDoc doc = Open(folder.Write("plain.pdf", OnePage("")));
  ASSERT_NE(doc, nullptr);
  QVDocSecurityInfoCmd(doc);
  EXPECT_EQ(gPerms, 0x3c);
  EXPECT_EQ(gHandler, "");
  // A handler chosen for the next save reports what it will allow.
  static PDCryptHandlerProcs procs{};
  // The size field is filled in before registration. The record is static, so it stays valid if
  // the registry keeps a pointer to it after the test has ended.
  procs.size = sizeof procs;
  procs.getSecurityInfo = [](PDDoc, PDPerms *rights) { *rights = 0x14; };
  PDRegisterCryptHandler(&procs, "Tester", "Test handler");
  PDDocSetNewCryptHandler(doc->pdDoc, QSAtomFromString("Tester"));
  // The document is still the same unencrypted one; only the handler for its next save has
  // changed. The rights now come from getSecurityInfo: 0x14 has two of the four bits of the
  // earlier 0x3c.
  QVDocSecurityInfoCmd(doc);
  EXPECT_EQ(gPerms, 0x14);
  EXPECT_EQ(gHandler, "Tester");
}

QSInt16 QSCALL ArticleDialog(QVDoc, void *request) {
  auto *r = static_cast<QVArticleInfoRec *>(request);
  // The record owns its title, so the old one is freed and the new one comes from the same
  // allocator, ready for whoever frees the record. The host title is 9 bytes and a terminator,
  // well within 32.
  QSMemFree(r->title);
  r->title = static_cast<char *>(QSMemAlloc(32));
  std::snprintf(r->title, 32, "%s", kHostTitle);
  return 0;
}

TEST_F(DocInfo, AnArticlesInformationIsReadAndOnlyTheChangedTitleWritten) {
  fake.dialog.ArticleProperties = ArticleDialog;
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Threads [5 0 R] >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /B [6 0 R] >>");
  b.Add(5, "<< /Type /Thread /I << /Title (Story) /Author (Ann) >> /F 6 0 R >>");
  // The article has a single bead, so its next and previous links both point back to itself, as
  // the circular bead list of a PDF thread requires.
  b.Add(6, "<< /Type /Bead /T 5 0 R /N 6 0 R /V 6 0 R /P 3 0 R /R [0 0 100 100] >>");
  QVDoc doc = Open(folder.Write("thread.pdf", b.Build()));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(PDDocGetNumThreads(doc->pdDoc), 1);
  PDThread thread = PDDocGetThread(doc->pdDoc, 0);
  // Runs ArticleDialog on the thread's information; since the dialog answers 0, the changed title
  // is written back.
  QVDocGetArticleInfo(doc, thread);
  char raw[64] = "";
  const QSInt32 n = PDThreadGetInfo(thread, "Title", raw, sizeof raw);
  ASSERT_GE(n, 2);
  EXPECT_EQ((unsigned char)raw[0], 0xFE);
  // The call returns the length of the value: 3 for "Ann", as before. A length of 0 for the
  // Subject shows that a field left unchanged was not written as a new entry.
  EXPECT_EQ(PDThreadGetInfo(thread, "Author", raw, sizeof raw), 3);
  EXPECT_EQ(PDThreadGetInfo(thread, "Subject", raw, sizeof raw), 0);
  // Read back through the record: the same host text.
  QVArticleInfoRec r{};
  // Fills an empty record with text it owns, which QVArticleInfoFree gives back at the end. A
  // missing Subject is read as an empty string and not as null.
  QVArticleInfoRead(&r, thread);
  EXPECT_STREQ(r.title, kHostTitle);
  EXPECT_STREQ(r.author, "Ann");
  EXPECT_STREQ(r.subject, "");
  QVArticleInfoFree(&r);
}

}  // namespace
