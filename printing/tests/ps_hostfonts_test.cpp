// The host download procedures, pass-through blocks of printer escapes,
// and fonts the printer holds.
#include <gtest/gtest.h>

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

class PSHostFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    doclayers::Start();
    PDFontSysClearSentNames();
  }
  void TearDown() override {
    PSFontsEnd();
    PDFontSysClearSentNames();
    doclayers::Stop();
  }
};

TEST_F(PSHostFonts, AFontIsSentOncePerJobAndNeverAsACopy) {
  QSInt32 value = 7;
  EXPECT_EQ(PSHostNeedsFont("Garamond", 1, nullptr, &value), 0);  // a re-encoded copy
  EXPECT_EQ(PSHostNeedsFont("Garamond", 0, nullptr, &value), 1);
  EXPECT_EQ(value, 0);  // hexadecimal output
  PSHostDownloaded("Garamond", nullptr);
  EXPECT_EQ(PSHostNeedsFont("Garamond", 0, nullptr, &value), 0);
  EXPECT_EQ(PSHostNeedsFont("Garamond-Bold", 0, nullptr, &value), 1);
  PDFontSysClearSentNames();  // the next job
  EXPECT_EQ(PSHostNeedsFont("Garamond", 0, nullptr, &value), 1);
}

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
  std::string big(70000, 'x');
  EXPECT_EQ(PSHostWrite(big.data(), static_cast<QSInt32>(big.size()), full), 0);
  (void)QSTry([&] { QSStreamClose(full); });
}

struct Driver {
  bool special = true;
  int failAt = -1;
  std::vector<std::pair<QSInt32, std::string>> calls;
};

QSInt32 Escape(void *dc, QSInt32 number, QSInt32 count, const void *input) {
  auto *d = static_cast<Driver *>(dc);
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
      const int length =
          static_cast<unsigned char>(block[c.header - 2]) | static_cast<unsigned char>(block[c.header - 1]) << 8;
      EXPECT_EQ(length, c.sizes[i]);
      joined += block.substr(c.header);
    }
    EXPECT_EQ(joined, data);
  }
  Driver failing;
  failing.failAt = 1;
  EXPECT_EQ(PSPassThroughWrite(data.data(), static_cast<QSInt32>(data.size()), Escape, &failing, 0), 0);
  EXPECT_EQ(failing.calls.size(), 1u);
}

// A font the printer holds is asked for by name and not sent; once the
// list no longer has it, the job's own procedures decide again.
TEST_F(PSHostFonts, FontsThePrinterHoldsAreIncludedNotSent) {
  qstest::PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F0 5 0 R >> >> "
        "/Contents 4 0 R >>");
  const std::string content = "BT /F0 12 Tf 10 10 Td (Ab) Tj ET";
  b.Add(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  b.Add(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Garamond-Light /Encoding /WinAnsiEncoding >>");
  b.root = 1;
  qstest::TempFolder dir("pshost");
  PDDoc doc = pstest::OpenBytes(dir, "host.pdf", b.Build());
  ASSERT_TRUE(doc);
  printtest::PrinterFonts printer;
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
  PDPage page = PDDocAcquirePage(doc, 0);
  const LymObj fonts = LymDictGetValue(LymDictGetValue(PDPageGetLymObj(page), QSAtom_Resources), QSAtom_Font);
  PDFont font = PSFindResourceFont(doc, LymDictGetValue(fonts, QSAtomFromString("F0")));
  PDPageRelease(page);
  EXPECT_EQ(PSFontsPrepare(font, QSAtom_Type1, nullptr), 1);  // resident: nothing to send
  PSFontsEnd();
  EXPECT_EQ(PSFontsIsResident(font), 0);
  PDDocRelease(doc);
}

}  // namespace
