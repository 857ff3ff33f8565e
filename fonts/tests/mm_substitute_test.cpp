// Missing fonts drawn by the multiple-master masters: the matcher hands the
// font's widths and descriptor to the Type 1 server, which fits an instance
// of the sans or serif master to them.
#include <cstring>
#include <memory>
#include <string>

#include "docfont_priv.h"
#include "docfont_test_util.h"
#include "fs_t1server_util.h"
#include "server_fonts_util.h"
#include "qs_test_tools.h"

namespace {

using docfonttest::DocFonts;
using docfonttest::Hex;
using docfonttest::Raised;

class MMSubstitutes : public docfonttest::ServerFonts {
 protected:
  MMSubstitutes() { withDefault_ = false; }

  // A font without a program: codes 65 and 66 with the widths given.
  static std::string Missing(const std::string &name, int wA, int wB, int descriptor) {
    return "<< /Type /Font /Subtype /Type1 /BaseFont /" + name +
           " /Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 66 /Widths [" + std::to_string(wA) + " " +
           std::to_string(wB) + "] /FontDescriptor " + std::to_string(descriptor) + " 0 R >>";
  }
  static std::pair<int, std::string> Descriptor(int number, const std::string &name, int flags) {
    return {number, "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
                        " /FontBBox [-50 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 "
                        "/XHeight 480 /StemV 90 /MissingWidth 500 >>"};
  }
  FSFontID IDOf(PDFont f) {
    FSFontID id = FSNoFont;
    EXPECT_EQ(Hex(Raised([&] { id = PDFontGetFontServerID(f); })), Hex(0));
    return id;
  }
  // The advance of the text at 1000 units (measured) or 50 units (by the
  // metrics engine, which builds each glyph).
  static QSFixed Advance(FSFontID id, const char *text, bool measure) {
    const QSFixed size = (measure ? 1000 : 50) << 16;
    const QSFixed matrix[6] = {size, 0, 0, size, 0, 0};
    QSFixed x = 0, y = 0;
    FSShowRec rec = fontdirtest::ShowRec(id, matrix, &x, &y);
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    if (measure) {
      EXPECT_EQ(FSstringwidth(s, (QSInt32)std::strlen(text), &rec), 1);
      return x;
    }
    QSInt32 results[8 * 8] = {};
    EXPECT_EQ(FSCharMetrics(s, results, (QSInt32)std::strlen(text), &rec), 1);
    QSFixed sum = 0;
    for (size_t i = 0; i < std::strlen(text); ++i) sum += results[8 * i];
    return sum;
  }
};

TEST_F(MMSubstitutes, AMissingSerifFontLoadsTheSerifMasterOnceAndKeepsItsWidths) {
  const QSInt32 before = FST1MasterLoads();
  PDDoc doc = Doc({Missing("MissingSerif-Roman", 720, 610, 20), Missing("OtherSerif-Bold", 540, 880, 21),
                   Missing("MissingSans", 650, 600, 22)},
                  {Descriptor(20, "MissingSerif-Roman", 34), Descriptor(21, "OtherSerif-Bold", 34),
                   Descriptor(22, "MissingSans", 32)});
  ASSERT_NE(doc, nullptr);
  const FSFontID serif = IDOf(Font(doc, 1));
  ASSERT_NE(serif, FSNoFont);
  EXPECT_EQ(FST1MasterLoads() - before, 1);
  const FSFontID other = IDOf(Font(doc, 2));
  ASSERT_NE(other, FSNoFont);
  EXPECT_NE(other, serif);
  EXPECT_EQ(FST1MasterLoads() - before, 1);  // the serif master once
  EXPECT_TRUE(PDFontIsSubstituted(Font(doc, 1)));
  char name[FSFontNameMax + 1] = "";
  FSGetFontName(serif, name, sizeof name);
  EXPECT_STREQ(name, "OrvaneSerifMM");
  // Measured and shown, the widths are the document's.
  struct Case {
    FSFontID id;
    const char *text;
    int units;
  } cases[] = {{serif, "A", 720}, {serif, "B", 610}, {serif, "AB", 1330}, {other, "AB", 1420}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Advance(c.id, c.text, true), c.units << 16);
    EXPECT_NEAR(Advance(c.id, c.text, false), (int64_t)(c.units << 16) * 50 / 1000, 16);
  }
  // The sans font takes the other master.
  const FSFontID sans = IDOf(Font(doc, 3));
  ASSERT_NE(sans, FSNoFont);
  FSGetFontName(sans, name, sizeof name);
  EXPECT_STREQ(name, "OrvaneSansMM");
  EXPECT_EQ(FST1MasterLoads() - before, 2);
  EXPECT_EQ(Advance(sans, "AB", true), 1250 << 16);
}

}  // namespace
