// The font report: the version text and the names sent to the printer.
#include <gtest/gtest.h>

#include <string>

#include "pd_fontsys.h"
#include "qs_startup.h"
#include "qs_test_memory.h"

namespace {

TEST(FontReport, VersionTextsCarryRevisionAndDevelopmentMark) {
  struct Case {
    QSUns32 release;
    const char *text;
  };
  const Case cases[] = {
      {0x00020040, "02.004"},      {0x80020043, "02.0043.d"}, {0x00000000, "00.000"},
      {0x7FFFFFFF, "32767.409515"}, {0xFFFFFFFF, "32767.409515.d"},
  };
  for (const Case &c : cases) {
    char out[PDFontSysVersionTextSize + 4];
    PDFontSysFormatVersion(c.release, out, sizeof out);
    EXPECT_STREQ(out, c.text) << std::hex << c.release;
  }
  char out[PDFontSysVersionTextSize];
  PDFontSysGetVersionText(out);
  EXPECT_STREQ(out, "02.004");  // the font server's own number
}

TEST(FontReport, SentNamesCompareOnTheirFirst64Characters) {
  QSSupportStartup();
  const std::string a(64, 'A'), longer = a + "tail";
  EXPECT_EQ(PDFontSysIsNameSent("Helvetica"), 0);
  EXPECT_EQ(PDFontSysAddSentName("Helvetica", 3), 1);
  EXPECT_EQ(PDFontSysAddSentName(longer.c_str(), 1), 1);
  EXPECT_EQ(PDFontSysIsNameSent("Helvetica"), 1);
  EXPECT_EQ(PDFontSysIsNameSent("Helvetica-Bold"), 0);
  EXPECT_EQ(PDFontSysIsNameSent(a.c_str()), 1);
  EXPECT_EQ(PDFontSysIsNameSent((a + "other").c_str()), 1);
  PDFontSysClearSentNames();
  EXPECT_EQ(PDFontSysIsNameSent("Helvetica"), 0);
  QSSupportShutdown();
}

// An entry that cannot be added answers 0 and is not listed.
TEST(FontReport, AFailedAdditionKeepsTheList) {
  QSSupportStartup();
  const QSUns32 runs = qstest::WalkAllocationFailures([](QSUns32) {
    PDFontSysClearSentNames();
    const QSInt32 added = PDFontSysAddSentName("First", 2);
    EXPECT_EQ(PDFontSysIsNameSent("First"), added);
  });
  EXPECT_GT(runs, 0u);
  PDFontSysClearSentNames();
  QSSupportShutdown();
}

}  // namespace
