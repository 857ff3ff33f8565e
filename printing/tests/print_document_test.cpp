// A GDI printing run of a document over a recording printer: the call
// order with the document's print notifications, the drawing settings
// while it runs, and the checks made before a run (composite fonts in the
// range, refused printer names).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_layers.h"
#include "pd_model.h"
#include "print_job.h"
#include "print_recorder.h"
#include "ps_util.h"
#include "qs_error.h"
#include "qs_notify.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

using printtest::Device;
using printtest::Join;

// The printer's calls and the page drawing's state, in one log.
struct Log : printtest::Recorder {
  // Pages are 0-based here, so the default of -1 matches none and each drawing succeeds.
  int failDrawAt = -1;   // 0-based page whose drawing raises
  int cancelAfter = -1;  // 0-based page after which the user cancels
  // Page most recently handed to draw, -1 until there is one; aborted compares it with
  // cancelAfter.
  int lastPage = -1;
  // Starts at a value the test never expects, as largeSeen does, so a run that skipped the drawing
  // cannot pass the checks for 0 and 1.
  QSInt16 thresholdSeen = -1;
  QSBool largeSeen = 0;
};

// The lambdas capture nothing, so they convert to plain function pointers and reach the log
// through the data pointer instead. The log therefore has to outlive the run.
PrintPageProcs Procs(Log *log) {
  PrintPageProcs p{};
  p.data = log;
  // This page number is 1-based while draw gets a 0-based one: the first page logs "Status 1" and
  // then "Draw 0".
  p.pageStatus = [](QSInt32 page, void *d) {
    static_cast<Log *>(d)->calls.push_back("Status " + std::to_string(page));
  };
  // The call is logged before it can raise, so a failing page still shows its Draw entry. The two
  // settings are read here because the test expects their printing values only while the run
  // lasts.
  p.draw = [](QSInt32 page, void *d) {
    auto l = static_cast<Log *>(d);
    l->calls.push_back("Draw " + std::to_string(page));
    l->lastPage = page;
    l->thresholdSeen = PDGetTextDisplayThreshold();
    l->largeSeen = PDGetDisplayLargeImages();
    // 0x40090003 is 1074331651 in decimal, the number the page error case expects after "Error".
    if (page == l->failDrawAt) QSRaiseNoReturn(0x40090003);
  };
  p.reportError = [](QSInt32 e, void *d) { static_cast<Log *>(d)->calls.push_back("Error " + std::to_string(e)); };
  // Compares page numbers, not a count of pages: with cancelAfter 0 the answer turns to 1 once
  // page 0 has been drawn.
  p.aborted = [](void *d) {
    auto l = static_cast<Log *>(d);
    return (QSBool)(l->lastPage == l->cancelAfter);
  };
  return p;
}

// The notification callbacks are registered with null data, so they find the current log here. It
// must be set before a run starts.
Log *gLog = nullptr;
void QSCALL BeforePrint(void *, QSInt32 first, QSInt32 last, void *, QSInt32 binary, void *) {
  gLog->calls.push_back("Before " + std::to_string(first) + "-" + std::to_string(last) + " b" + std::to_string(binary));
}
// The error code is left out of the log; a failed page shows up in its AP entry instead.
void QSCALL AfterPrint(void *, QSInt32 first, QSInt32 last, QSErrorCode, void *) {
  gLog->calls.push_back("After " + std::to_string(first) + "-" + std::to_string(last));
}
void QSCALL BeforePage(void *, QSInt32 page, void *, void *) { gLog->calls.push_back("BP " + std::to_string(page)); }
// A nonzero error adds " e", so "AP 0 e" is a page that failed and "AP 0" one that went through.
void QSCALL AfterPage(void *, QSInt32 page, void *, QSErrorCode error, void *) {
  gLog->calls.push_back("AP " + std::to_string(page) + (error ? " e" : ""));
}

class PrintDocument : public ::testing::Test {
 protected:
  // The casts to void pointers hide the signatures from the compiler, so each callback's
  // parameters must be kept in step with its notification by hand.
  void SetUp() override {
    doclayers::Start();
    QSNotifierRegister(QSNotifPDDocBeforePrint, nullptr, reinterpret_cast<void *>(BeforePrint), nullptr);
    QSNotifierRegister(QSNotifPDDocAfterPrint, nullptr, reinterpret_cast<void *>(AfterPrint), nullptr);
    QSNotifierRegister(QSNotifPDDocBeforePrintPage, nullptr, reinterpret_cast<void *>(BeforePage), nullptr);
    QSNotifierRegister(QSNotifPDDocAfterPrintPage, nullptr, reinterpret_cast<void *>(AfterPage), nullptr);
  }
  // Each call repeats the arguments of its registration, and all of them come before Stop, the
  // reverse of SetUp. The log was a local of the test body, so the global pointer to it is cleared
  // too.
  void TearDown() override {
    QSNotifierUnregister(QSNotifPDDocBeforePrint, nullptr, reinterpret_cast<void *>(BeforePrint), nullptr);
    QSNotifierUnregister(QSNotifPDDocAfterPrint, nullptr, reinterpret_cast<void *>(AfterPrint), nullptr);
    QSNotifierUnregister(QSNotifPDDocBeforePrintPage, nullptr, reinterpret_cast<void *>(BeforePage), nullptr);
    QSNotifierUnregister(QSNotifPDDocAfterPrintPage, nullptr, reinterpret_cast<void *>(AfterPage), nullptr);
    gLog = nullptr;
    doclayers::Stop();
  }
  qstest::TempFolder dir_{"printdoc"};
};

TEST_F(PrintDocument, NotifiesAroundTheRunAndEachPageWithTheDrawingSettingsForPrinting) {
  // from and to are 1-based, the logged ranges 0-based: 1 to 3 gives "Before 0-2". A failed page
  // still gets EndPage, AP and After, but the job closes with AbortDoc; a cancelled run closes
  // with EndDoc.
  struct Case {
    const char *name;
    QSInt32 from, to;
    int failDrawAt, cancelAfter, startDoc;
    const char *want;
    QSInt32 result;
  } cases[] = {
      {"two pages", 1, 2, -1, -1, 1,
       "StartDoc job > out.prn,Before 0-1 b1,Status 1,StartPage,BP 0,Draw 0,EndPage,AP 0,Status 2,StartPage,BP 1,"
       "Draw 1,EndPage,AP 1,After 0-1,EndDoc",
       PrintLoopDone},
      {"reversed", 2, 1, -1, -1, 1,
       "StartDoc job > out.prn,Before 1-0 b1,Status 2,StartPage,BP 1,Draw 1,EndPage,AP 1,Status 1,StartPage,BP 0,"
       "Draw 0,EndPage,AP 0,After 1-0,EndDoc",
       PrintLoopDone},
      {"a page error ends the run with AbortDoc", 1, 3, 0, -1, 1,
       "StartDoc job > out.prn,Before 0-2 b1,Status 1,StartPage,BP 0,Draw 0,Error 1074331651,EndPage,AP 0 e,"
       "After 0-2,AbortDoc",
       PrintLoopPageError},
      {"cancel after the first page", 1, 3, -1, 0, 1,
       "StartDoc job > out.prn,Before 0-2 b1,Status 1,StartPage,BP 0,Draw 0,EndPage,AP 0,After 0-2,EndDoc",
       PrintLoopCancelled},
      {"StartDoc failing does nothing else", 1, 3, -1, -1, 0, "StartDoc job > out.prn", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    log.failDrawAt = c.failDrawAt;
    log.cancelAfter = c.cancelAfter;
    log.startDocResult = c.startDoc;
    gLog = &log;
    // Both values differ from the 0 and 1 expected during printing, so the change and the return
    // to the old settings are each visible.
    PDSetTextDisplayThreshold(6);
    PDSetDisplayLargeImages(0);
    PrintDevice dev = Device(&log);
    PrintPageProcs procs = Procs(&log);
    PrintRange range;
    PrintComputeRange(c.from, c.to, 1, 3, &range);
    int docTag = 0;
    EXPECT_EQ(PrintRunDocument(&dev, &docTag, "job", "out.prn", &range, 1, &procs), c.result);
    EXPECT_EQ(Join(log.calls), c.want);
    // When StartDoc fails no page is drawn, and the recorded settings keep their initial values.
    if (c.startDoc > 0) {
      EXPECT_EQ(log.thresholdSeen, 0);
      EXPECT_EQ(log.largeSeen, 1);
    }
    // Checked for every case, so the settings must also come back after a page error or a cancel.
    EXPECT_EQ(PDGetTextDisplayThreshold(), 6);
    EXPECT_EQ(PDGetDisplayLargeImages(), 0);
  }
}

// Length counts the data alone, not the line break before endstream.
std::string Stream(const std::string &data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Page 1 a simple font, page 2 a composite font, page 3 a font that
// cannot be read, page 4 no font.
PDDoc FontsDoc(const qstest::TempFolder &dir) {
  qstest::PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [10 0 R 12 0 R 14 0 R 16 0 R] /Count 4 /MediaBox [0 0 200 200] >>");
  const char *fonts[] = {"/F0 100 0 R", "/F0 101 0 R", "/F0 103 0 R", ""};
  for (int i = 0; i < 4; ++i) {
    // Page i is object 10 + 2i with its contents in the next one: the second page is 12 and its
    // contents 13. The Kids array above relies on this numbering.
    const int n = 10 + 2 * i;
    b.Add(n, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(n + 1) + " 0 R /Resources << /Font << " +
                 fonts[i] + " >> >> >>");
    b.Add(n + 1, Stream(i < 3 ? "BT /F0 10 Tf 10 10 Td <0001> Tj ET" : "0 0 10 10 re f"));
  }
  b.Add(100, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.Add(101, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [102 0 R] >>");
  b.Add(102,
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Std) /Ordering (Japan1) "
        "/Supplement 2 >> >>");
  // A string where a font dictionary belongs; page 3 has to count as having no composite font,
  // without an error.
  b.Add(103, "(not a font)");
  b.root = 1;
  return pstest::OpenBytes(dir, "fonts.pdf", b.Build());
}

TEST_F(PrintDocument, CompositeFontsAreFoundOnlyInTheRange) {
  PDDoc doc = FontsDoc(dir_);
  ASSERT_NE(doc, nullptr);
  struct Case {
    QSInt32 from, to;
    // Only page 2 counts. A reversed 4 to 1 still covers it, 0 to 9 reaches past both ends and
    // finds it, and 5 to 9 lies wholly beyond the last page.
    QSBool want;
  } cases[] = {{1, 1, 0}, {1, 2, 1}, {2, 2, 1}, {3, 4, 0}, {4, 1, 1}, {3, 3, 0}, {0, 9, 1}, {5, 9, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
    EXPECT_EQ(PrintDocHasCompositeFonts(doc, c.from, c.to), c.want);
  }
  PDDocRelease(doc);
}

// A file cairo writes: a Japanese TrueType font goes in as a composite
// font on page 1, page 2 has only a simple font; a copy cut short is read
// as far as it goes, without raising.
TEST_F(PrintDocument, CompositeFontsInAFileCairoWrote) {
  QS_NATIVE_ONLY("python3-cairo");
  QS_REQUIRE_TOOL("python3");
  QS_REQUIRE(qstest::RunCommand("/usr/bin/python3 -c 'import cairo'") == 0, "python3-cairo");
  QS_REQUIRE(qstest::RunCommand("fc-list | grep -q IPAMincho") == 0, "the IPA Mincho font (scripts/setup)");
  const std::string script = dir_.Write("cjk.py", R"(import cairo, sys
s = cairo.PDFSurface(sys.argv[1], 300, 200)
c = cairo.Context(s)
c.set_font_size(20)
c.select_font_face("IPAMincho", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
c.move_to(20, 60)
c.show_text("\u65e5\u672c\u8a9e")
s.show_page()
c.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
c.move_to(20, 120)
c.show_text("only Latin")
s.finish()
)");
  const std::string path = dir_.Path("cjk.pdf");
  ASSERT_EQ(qstest::RunCommand("/usr/bin/python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(path)), 0);
  const std::string bytes = qstest::ReadWholeFile(path);
  PDDoc doc = pstest::OpenBytes(dir_, "whole.pdf", bytes);
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(PrintDocHasCompositeFonts(doc, 1, 1));
  EXPECT_FALSE(PrintDocHasCompositeFonts(doc, 2, 2));
  EXPECT_TRUE(PrintDocHasCompositeFonts(doc, 2, 1));
  PDDocRelease(doc);
  // Either cut loses the end of the file, where a PDF keeps the pointer to its cross-reference
  // table.
  for (size_t cut : {bytes.size() / 2, bytes.size() * 9 / 10}) {
    SCOPED_TRACE(cut);
    PDDoc damaged = pstest::OpenBytes(dir_, "cut" + std::to_string(cut) + ".pdf", bytes.substr(0, cut));
    if (!damaged) continue;  // not openable: nothing to ask
    QSBool any = 0;
    // Only the absence of an error is checked, since the answer depends on how much of page 1
    // survives the cut.
    EXPECT_EQ(QSTry([&] { any = PrintDocHasCompositeFonts(damaged, 1, 2); }), 0);
    (void)any;
    PDDocRelease(damaged);
  }
}

// The refusals after the dialog: the program's own printers, and composite
// fonts printed as an image above 1200 dpi.
TEST_F(PrintDocument, ChosenPrintersAreCheckedBeforeTheRun) {
  PDDoc doc = FontsDoc(dir_);
  ASSERT_NE(doc, nullptr);
  // A want of 0 lets the run go ahead; other values are the refusal codes. The 2400 dpi rows
  // change one condition at a time: the image flag or the range.
  struct Case {
    const char *name, *printer;
    QSInt32 quality;
    QSBool asImage;
    QSInt32 from, to, want;
  } cases[] = {
      {"refused printer", "PDF Maker", 300, 0, 1, 1, 18254},
      {"composite fonts as an image at 2400 dpi", "Laser", 2400, 1, 1, 4, 18264},
      {"exactly 1200 dpi", "Laser", 1200, 1, 1, 4, 0},
      {"pass-through on", "Laser", 2400, 0, 1, 4, 0},
      {"no composite font in the range", "Laser", 2400, 1, 3, 4, 0},
      {"reversed range over the composite page", "Laser", 2400, 1, 3, 1, 18264},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrintCheckChoice(c.printer, "PDF Maker", "PDF Printer", c.quality, c.asImage, doc, c.from, c.to), c.want);
  }
  PDDocRelease(doc);
}

// The comparison is exact and case-sensitive, so "PDF Maker 2" and "pdf maker" both pass. An empty
// printer name does not match an empty refused name, and null refused names match nothing.
TEST(PrintPrinterNames, RefusedNamesMatchWhole) {
  struct Case {
    const char *printer, *a, *b;
    QSBool want;
  } cases[] = {{"PDF Maker", "PDF Maker", "Other", 1},
               {"Other", "PDF Maker", "Other", 1},
               {"PDF Maker 2", "PDF Maker", "Other", 0},
               {"pdf maker", "PDF Maker", "", 0},
               {"", "", "", 0},
               {"Laser", nullptr, nullptr, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.printer);
    EXPECT_EQ(PrintPrinterRefused(c.printer, c.a, c.b), c.want);
  }
}

}  // namespace
