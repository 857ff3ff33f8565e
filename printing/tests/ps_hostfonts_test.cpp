// The host download procedures, pass-through blocks of printer escapes,
// and fonts the printer holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "doc_layers.h"
#include "pd_fontsys.h"
#include "print_recorder.h"
#include "ps_util.h"
#include "qs_atom.h"
#include "qs_stream_kinds.h"
#include "qs_test_pdf.h"

namespace {

using pstest::Between;

// The list of sent names and the printer's fonts outlive a single test. They are cleared here so
// that no test depends on which one ran before it.
class PSHostFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    doclayers::Start();
    PDFontSysClearSentNames();
  }
  void TearDown() override {
    // Some tests end with the printer's fonts still started, others have called this already, so
    // the call has to work in both states.
    PSFontsEnd();
    PDFontSysClearSentNames();
    doclayers::Stop();
  }
};

TEST_F(PSHostFonts, AFontIsSentOncePerJobAndNeverAsACopy) {
  // The value starts as 7, so the 0 expected below shows that it was really written.
  QSInt32 value = 7;
  EXPECT_EQ(PSHostNeedsFont("Garamond", 1, nullptr, &value), 0);  // a re-encoded copy
  EXPECT_EQ(PSHostNeedsFont("Garamond", 0, nullptr, &value), 1);
  EXPECT_EQ(value, 0);  // hexadecimal output
  // Only this report puts the name on the list; asking alone does not. The whole name is compared,
  // so Garamond-Bold is still needed afterwards.
  PSHostDownloaded("Garamond", nullptr);
  EXPECT_EQ(PSHostNeedsFont("Garamond", 0, nullptr, &value), 0);
  EXPECT_EQ(PSHostNeedsFont("Garamond-Bold", 0, nullptr, &value), 1);
  PDFontSysClearSentNames();  // the next job
  EXPECT_EQ(PSHostNeedsFont("Garamond", 0, nullptr, &value), 1);
}

// An empty write succeeds even with a null pointer, but a null pointer with a count, or a missing
// stream, gives 0. None of the refused calls may leave anything in the text.
TEST_F(PSHostFonts, WritesIntoTheStreamAndReportsFailure) {
  std::string text;
  QSStream s = QSProcWriteStreamOpen(
      [](const void *b, QSInt32 n, void *d) -> QSInt32 {
        static_cast<std::string *>(d)->append(static_cast<const char *>(b), n);
        return n;
      },
      &text);
  EXPECT_EQ(PSHostWrite("%%BeginFont: X\n", 15, s), 1);
  EXPECT_EQ(PSHostWrite(nullptr, 0, s), 1);
  EXPECT_EQ(PSHostWrite(nullptr, 4, s), 0);
  EXPECT_EQ(PSHostWrite("abc", 3, nullptr), 0);
  QSStreamClose(s);
  EXPECT_EQ(text, "%%BeginFont: X\n");
  // A sink that takes nothing: the write fails without raising.
  QSStream full = QSProcWriteStreamOpen([](const void *, QSInt32, void *) -> QSInt32 { return 0; }, nullptr);
  // The block is large so that the write has to reach the sink and cannot just wait in the stream.
  std::string big(70000, 'x');
  EXPECT_EQ(PSHostWrite(big.data(), static_cast<QSInt32>(big.size()), full), 0);
  (void)QSTry([&] { QSStreamClose(full); });
}

// Stands in for the printer driver: special is its answer to the support query, failAt the index
// of the block it refuses (-1 for none), and calls holds the blocks it took.
struct Driver {
  bool special = true;
  int failAt = -1;
  std::vector<std::pair<QSInt32, std::string>> calls;
};

QSInt32 Escape(void *dc, QSInt32 number, QSInt32 count, const void *input) {
  auto *d = static_cast<Driver *>(dc);
  // The query is answered without being recorded, so calls holds data blocks only and its size is
  // the index of the next block.
  if (number == PSEscapeQuerySupport)
    return d->special && count == 4 && *static_cast<const QSInt32 *>(input) == PSEscapeSpecialPassThrough;
  if (static_cast<int>(d->calls.size()) == d->failAt) return 0;
  d->calls.emplace_back(number, std::string(static_cast<const char *>(input), count));
  return count;
}

// Blocks hold at most 32,761 data bytes behind the special escape's six
// header bytes and 32,765 behind the plain escape's two; without the
// special escape, and always for CID fonts, the plain one is used.
TEST_F(PSHostFonts, SplitsPassThroughDataIntoSixteenBitBlocks) {
  // Blocks come to 32,767 bytes with their header, the largest signed 16-bit number: 32,761 + 6 or
  // 32,765 + 2. Of 70,000 bytes two full blocks leave 4478 in the first form and 4470 in the
  // second.
  std::string data(70000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  struct Case {
    bool special, cid;
    QSInt32 number, header;
    std::vector<int> sizes;
  };
  const Case cases[] = {
      {true, false, PSEscapeSpecialPassThrough, 6, {32761, 32761, 4478}},
      {false, false, PSEscapePassThrough, 2, {32765, 32765, 4470}},
      {true, true, PSEscapePassThrough, 2, {32765, 32765, 4470}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.special) + " " + std::to_string(c.cid));
    Driver d;
    d.special = c.special;
    ASSERT_EQ(PSPassThroughWrite(data.data(), static_cast<QSInt32>(data.size()), Escape, &d, c.cid), 1);
    ASSERT_EQ(d.calls.size(), c.sizes.size());
    std::string joined;
    for (size_t i = 0; i < d.calls.size(); ++i) {
      const std::string &block = d.calls[i].second;
      EXPECT_EQ(d.calls[i].first, c.number);
      ASSERT_EQ(static_cast<int>(block.size()), c.header + c.sizes[i]);
      if (c.header == 6) {
        EXPECT_EQ(block.substr(0, 4), std::string(4, '\0'));
      }
      // The last two header bytes hold the data length, low byte first, in both forms: 4478 is
      // 0x117e and is stored as 7e 11.
      const int length =
          static_cast<unsigned char>(block[c.header - 2]) | static_cast<unsigned char>(block[c.header - 1]) << 8;
      EXPECT_EQ(length, c.sizes[i]);
      joined += block.substr(c.header);
    }
    EXPECT_EQ(joined, data);
  }
  Driver failing;
  // The first block is taken and the second refused, so the whole write must report 0 with one
  // block recorded.
  failing.failAt = 1;
  EXPECT_EQ(PSPassThroughWrite(data.data(), static_cast<QSInt32>(data.size()), Escape, &failing, 0), 0);
  EXPECT_EQ(failing.calls.size(), 1u);
}

// Holds a one-page document and the font F0 found in it. The font is valid while the document is
// open, and the destructor releases the document, so the font must not be used after this object
// is gone.
struct OneFont {
  qstest::TempFolder dir{"pshostface"};
  PDDoc doc = nullptr;
  PDFont font = nullptr;
  explicit OneFont(const std::string &fontDict) {
    qstest::PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F0 5 0 R >> >> "
          "/Contents 4 0 R >>");
    const std::string content = "BT /F0 12 Tf 10 10 Td (Ab) Tj ET";
    b.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.Add(5, fontDict);
    b.root = 1;
    doc = pstest::OpenBytes(dir, "face.pdf", b.Build());
    // The font stays null when the document does not open, so tests assert on doc or font before
    // they go on.
    if (!doc) return;
    PDPage page = PDDocAcquirePage(doc, 0);
    const LymObj fonts = LymDictGetValue(LymDictGetValue(PDPageGetLymObj(page), QSAtom_Resources), QSAtom_Font);
    font = PSFindResourceFont(doc, LymDictGetValue(fonts, QSAtomFromString("F0")));
    PDPageRelease(page);
  }
  ~OneFont() {
    if (doc) PDDocRelease(doc);
  }
  std::string UsedName() const {
    // The buffer starts empty, so a font without a used name gives an empty string, which the
    // tests compare against.
    char name[100] = "";
    PDFontGetUsedFontName(font, name, sizeof name);
    return name;
  }
};

// A font the printer holds is asked for by name and not sent; once the
// list no longer has it, the job's own procedures decide again.
TEST_F(PSHostFonts, FontsThePrinterHoldsAreIncludedNotSent) {
  OneFont one("<< /Type /Font /Subtype /Type1 /BaseFont /Garamond-Light /Encoding /WinAnsiEncoding >>");
  ASSERT_TRUE(one.doc);
  PDDoc doc = one.doc;
  PDFont font = one.font;
  printtest::PrinterFonts printer;
  // The same face is listed twice, so a repeated entry must not disturb the lookup.
  printer.Add("Garamond-Light", 400, false, false, "Garamond-Light");
  printer.Add("Garamond-Light", 400, false, false, "Garamond-Light");
  printer.Add("Palatino-Roman", 400, false, false, "Palatino-Roman");
  const PSPrinterFontProcs procs = printer.Procs();
  ASSERT_EQ(PSFontsStart(&procs), 1);
  pstest::Output out;
  out.options.dscComments = 1;
  out.options.type1Fonts = 0;
  out.job.fontSupplied = PSIsHostFont;
  out.job.downloadFont = PSDownloadHostFont;
  pstest::Write(doc, &out);
  EXPECT_NE(out.text.find("%%IncludeResource: font Garamond-Light"), std::string::npos);
  EXPECT_EQ(out.text.find("%%BeginResource: font Garamond-Light"), std::string::npos);
  EXPECT_EQ(PSFontsPrepare(font, QSAtom_Type1, nullptr), 1);  // resident: nothing to send
  PSFontsEnd();
  // With the list ended the same font no longer counts as held, so the answer comes from the list
  // and is not kept with the font.
  EXPECT_EQ(PSFontsIsResident(font), 0);
}

// The names by which the printer's faces are looked up.
TEST(PSPrinterFonts, NamesFacesByFamilyStyleAndKind) {
  struct Case {
    const char *face;
    int weight;
    bool italic, trueType;
    const char *name;
  } const cases[] = {
      {"Times New Roman", 700, true, true, "TimesNewRoman,BoldItalic"},
      {"Times New Roman", 400, true, true, "TimesNewRoman,Italic"},
      {"Arial", 500, false, true, "Arial"},
      {"Arial", 501, false, true, "Arial,Bold"},
      {"Helvetica", 700, false, false, "Helvetica-Bold"},
      {"Palatino", 500, true, false, "Palatino-Italic"},
      {"Courier", 400, false, false, "Courier"},
  };
  // TrueType names lose their spaces and take the style after a comma, other names take it after a
  // hyphen. Bold begins above 500: weight 500 gives Arial and 501 gives Arial,Bold.
  for (const Case &c : cases) {
    printtest::PrinterFonts printer;
    char name[64];
    PSPrinterFontName(&printer.Add(c.face, c.weight, c.italic, c.trueType, "").face, name);
    EXPECT_STREQ(name, c.name);
  }
  // Names are cut to the 64-byte record.
  PSPrinterFace face{};
  std::memset(face.faceName, 'W', sizeof face.faceName - 1);
  face.weight = 700;
  face.italic = 1;
  char name[64];
  PSPrinterFontName(&face, name);
  EXPECT_EQ(std::string(name), std::string(31, 'W') + "-BoldItalic");
}

// A TrueType face that the driver downloads under an "MSTT" name is needed
// under that name and asked about once; one the driver will not download is
// taken as the printer's own. Faces that are not device fonts are not listed.
TEST_F(PSHostFonts, ADriverDownloadedFaceGoesByItsDriverName) {
  for (int download : {1, 0}) {
    SCOPED_TRACE(download);
    OneFont f("<< /Type /Font /Subtype /TrueType /BaseFont /Georgia /Encoding /WinAnsiEncoding >>");
    ASSERT_TRUE(f.font);
    printtest::PrinterFonts printer;
    printer.Add("Georgia", 400, false, true, "MSTT31c5a1", download);
    printer.Add("Verdana", 400, false, true, "Verdana", 1, false);
    const PSPrinterFontProcs procs = printer.Procs();
    ASSERT_EQ(PSFontsStart(&procs), 1);
    pstest::Output out;
    out.options.dscComments = 1;
    out.options.trueTypeFonts = 0;
    out.job.fontSupplied = PSIsHostFont;
    out.job.downloadFont = PSDownloadHostFont;
    pstest::Write(f.doc, &out);
    // Writing the page may ask the driver only once, as "download 0". The same check after the
    // queries below shows that they use the kept answer.
    EXPECT_EQ(printtest::Join(printer.calls), "download 0");
    EXPECT_EQ(printer.selects, 1);
    // Every face selected for a question must be deselected again, so the counts have to agree.
    EXPECT_EQ(printer.deselects, 1);
    EXPECT_EQ(out.text.find("%%BeginResource: font"), std::string::npos);
    if (download) {
      EXPECT_EQ(f.UsedName(), "MSTT31c5a1");
      EXPECT_EQ(PSFontsCheckPrinterFace(f.font), 1);
      EXPECT_NE(out.text.find("/MSTT31c5a1 1 TZ"), std::string::npos) << out.text;
    } else {
      EXPECT_EQ(f.UsedName(), "");
      EXPECT_EQ(PSFontsIsResident(f.font), 1);
      EXPECT_NE(out.text.find("/Georgia 1 TZ"), std::string::npos) << out.text;
    }
    EXPECT_EQ(printtest::Join(printer.calls), "download 0");
    // The printer object ends with this round of the loop, so the fonts that use its procedures
    // are ended first.
    PSFontsEnd();
  }
  OneFont verdana("<< /Type /Font /Subtype /TrueType /BaseFont /Verdana >>");
  printtest::PrinterFonts printer;
  printer.Add("Verdana", 400, false, true, "Verdana", 1, false);
  const PSPrinterFontProcs procs = printer.Procs();
  ASSERT_EQ(PSFontsStart(&procs), 1);
  // Verdana was added as no device font, so it is not found, and the driver must not even be asked
  // to select it.
  EXPECT_EQ(PSFontsIsPrinterFont(verdana.font), 0);
  EXPECT_EQ(printer.selects, 0);
}

// A face the driver downloads when asked is prepared once per job, and
// again after the sent list is forgotten; a face printed with another
// face's program is marked as a substitute under that name.
TEST_F(PSHostFonts, PreparedFacesAreSentOnceUntilForgotten) {
  OneFont f("<< /Type /Font /Subtype /TrueType /BaseFont /Corbel >>");
  ASSERT_TRUE(f.font);
  printtest::PrinterFonts printer;
  printer.Add("Corbel", 400, false, true, "Corbel", 1);
  const PSPrinterFontProcs procs = printer.Procs();
  ASSERT_EQ(PSFontsStart(&procs), 1);
  EXPECT_EQ(PSFontsPrepare(f.font, QSAtom_TrueType, nullptr), 1);
  // "download 0" is the question and "download 1" the sending. The second Prepare adds neither,
  // and after PSFontsForgetSent both come again.
  EXPECT_EQ(printtest::Join(printer.calls), "download 0,download 1");
  EXPECT_EQ(PSFontsPrepare(f.font, QSAtom_TrueType, nullptr), 1);
  EXPECT_EQ(printer.calls.size(), 2u);
  PSFontsForgetSent();
  EXPECT_EQ(PSFontsPrepare(f.font, QSAtom_TrueType, nullptr), 1);
  EXPECT_EQ(printtest::Join(printer.calls), "download 0,download 1,download 0,download 1");
  EXPECT_EQ(printer.selects, printer.deselects);
  PSFontsEnd();

  OneFont optima("<< /Type /Font /Subtype /Type1 /BaseFont /Optima >>");
  printtest::PrinterFonts other;
  other.Add("Optima", 400, false, false, "URWClassico-Regular", 0);
  const PSPrinterFontProcs otherProcs = other.Procs();
  ASSERT_EQ(PSFontsStart(&otherProcs), 1);
  // The printer answers to Optima with another face's name. The font then counts neither as
  // matching nor as resident, it carries the other name, and no download is tried.
  EXPECT_EQ(PSFontsCheckPrinterFace(optima.font), 0);
  EXPECT_EQ(optima.UsedName(), "URWClassico-Regular");
  EXPECT_EQ(PSFontsIsResident(optima.font), 0);
  EXPECT_TRUE(other.calls.empty());
  PSFontsSetScale(4);
  EXPECT_EQ(PSFontsGetScale(), 4);
  // The scale is shared state, so it is set back to 1 for the tests that follow.
  PSFontsSetScale(1);
}

// How encodings go out: a font the Type 1 server sends (here a substitute
// of a missing font) is re-encoded by its encoding; a font no server sends
// whose encoding is its own keeps its own.
TEST(PSPrinterFontsKinds, DownloadKindFollowsTheServerOfTheFont) {
  // The session is declared first and so destroyed last, after both fonts have released their
  // documents.
  doclayers::Session session(true);
  OneFont missing("<< /Type /Font /Subtype /Type1 /BaseFont /Optima /Encoding /WinAnsiEncoding >>");
  OneFont type3(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] /CharProcs << >> "
      "/Encoding << /Differences [65 /square] >> /FirstChar 65 /LastChar 65 /Widths [10] >>");
  ASSERT_TRUE(missing.font && type3.font);
  EXPECT_EQ(PSFontsDownloadKind(missing.font), 0);
  EXPECT_EQ(PSFontsDownloadKind(type3.font), 1);
}

// Each string of a text element is announced with the face selected and
// its length in the escape's header; a font the printer does not hold is
// not announced.
TEST(PSPrinterFontsText, AnnouncesEachStringOfTheText) {
  doclayers::Session session(true);
  std::string text(3000, 'a');
  // Only the letters a to z are used, so the string needs no escapes in the page contents, and its
  // length there is the length announced.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  OneFont f("<< /Type /Font /Subtype /TrueType /BaseFont /Corbel >>");
  ASSERT_TRUE(f.font);
  const std::string content = "BT /F0 1 Tf (" + text + ") Tj [(xy) 20 (z)] TJ ET";
  qstest::PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F0 5 0 R >> >> "
        "/Contents 4 0 R >>");
  b.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  b.Add(5, "<< /Type /Font /Subtype /TrueType /BaseFont /Corbel >>");
  b.root = 1;
  qstest::TempFolder dir("pshostannounce");
  PDDoc doc = pstest::OpenBytes(dir, "long.pdf", b.Build());
  ASSERT_TRUE(doc);
  for (bool held : {true, false}) {
    SCOPED_TRACE(held);
    printtest::PrinterFonts printer;
    // In the second round the list has Candara only, so the lookup of Corbel finds nothing.
    printer.Add(held ? "Corbel" : "Candara", 400, false, true, "Corbel", 1);
    const PSPrinterFontProcs procs = printer.Procs();
    ASSERT_EQ(PSFontsStart(&procs), 1);
    PDPage page = PDDocAcquirePage(doc, 0);
    const LymObj fonts = LymDictGetValue(LymDictGetValue(PDPageGetLymObj(page), QSAtom_Resources), QSAtom_Font);
    PDFont font = PSFindResourceFont(doc, LymDictGetValue(fonts, QSAtomFromString("F0")));
    PDContentEnumProcs procsOfPage{};
    procsOfPage.size = sizeof procsOfPage;
    procsOfPage.text = [](PDContentElement element, void *font) -> QSBool {
      return PSFontsAnnounceText(static_cast<PDFont>(font), element) == 1;
    };
    const QSErrorCode err = QSTry([&] { PDPageEnumContents(page, &procsOfPage, font); });
    EXPECT_EQ(err, 0u);
    PDPageRelease(page);
    PSFontsEnd();
    std::string joined;
    std::vector<size_t> sizes;
    for (const std::string &c : printer.calls) {
      // The prefix "page Corbel " is 12 characters long; what follows it is the string announced,
      // so the rest of the entry gives both its size and its text.
      if (c.rfind("page Corbel ", 0) != 0) continue;
      sizes.push_back(c.size() - 12);
      joined += c.substr(12);
    }
    if (!held) {
      EXPECT_TRUE(printer.calls.empty());
      continue;
    }
    // The two strings of the TJ array are announced separately, as 2 and 1 bytes, and the long
    // string goes out whole. Each of the three has its own selection and download, hence the
    // counts of 3 below.
    ASSERT_EQ(sizes, (std::vector<size_t>{3000, 2, 1}));
    EXPECT_TRUE(joined == text + "xyz");
    EXPECT_EQ(std::count(printer.calls.begin(), printer.calls.end(), "download 1"), 3);
    EXPECT_EQ(printer.selects, 3);
    EXPECT_EQ(printer.deselects, 3);
  }
  PDDocRelease(doc);
}

}  // namespace
