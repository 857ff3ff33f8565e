// The glyph names of fonts shown through their built-in encodings: from
// the Encoding of an embedded compact program, from the standard metrics
// of a standard font that is not embedded, and none for fonts with an
// encoding of their own or programs that cannot be read.
#include <string>

#include "cff_builder.h"
#include "docfont_priv.h"
#include "docfont_test_util.h"

namespace {

using docfonttest::DocFonts;

std::string StreamObj(const std::string &entries, const std::string &data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A symbolic font whose descriptor holds a compact program.
std::string Embedded(const std::string &encoding = "") {
  return "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Tex /FirstChar 0 /LastChar 0 /Widths [500] " + encoding +
         " /FontDescriptor 20 0 R >>";
}
const char kDescriptor[] =
    "<< /Type /FontDescriptor /FontName /ABCDEF+Tex /Flags 4 /FontBBox [0 0 500 700] /ItalicAngle 0 "
    "/Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile3 21 0 R >>";

// A compact program of three glyphs (fi, braceleft and x by their standard
// strings) encoded at 12, 102 and 120, as TeX's fonts place them.
std::string Compact() {
  using namespace cfftest;
  CffFont f;
  f.glyphs = {N(500) + O(14), N(556) + O(14), N(480) + O(14), N(500) + O(14)};
  f.charset = std::string("\x00\x00\x6D\x00\x5C\x00\x59", 7);
  f.encoding = std::string("\x00\x03\x0C\x66\x78", 5);
  return f.Build();
}

TEST_F(DocFonts, BuiltInEncodingsNameTheProgramsGlyphs) {
  PDDoc doc = Doc({Embedded(), "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
                   Embedded("/Encoding << /Differences [12 /f] >>")},
                  {{20, kDescriptor}, {21, StreamObj("/Subtype /Type1C", Compact())}});
  ASSERT_NE(doc, nullptr);
  QSBool standard = 1;
  const char *const *names = PDFontGetBuiltInGlyphNames(Font(doc, 1), &standard);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(standard, 0);
  EXPECT_STREQ(names[12], "fi");
  EXPECT_STREQ(names[102], "braceleft");
  EXPECT_STREQ(names[120], "x");
  EXPECT_EQ(names[97], nullptr);
  EXPECT_EQ(PDFontGetBuiltInGlyphNames(Font(doc, 1), nullptr), names) << "read once, kept with the font";
  // Not embedded: the standard metrics name the dingbats.
  names = PDFontGetBuiltInGlyphNames(Font(doc, 2), &standard);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0x61], "a60");
  // An encoding of its own: the names come from it, not from here.
  EXPECT_EQ(PDFontGetBuiltInGlyphNames(Font(doc, 3), nullptr), nullptr);
}

TEST_F(DocFonts, UnreadableProgramsNameNoGlyphs) {
  PDDoc doc = Doc({Embedded()}, {{20, kDescriptor}, {21, StreamObj("/Subtype /Type1C", std::string(300, '\x07'))}});
  ASSERT_NE(doc, nullptr);
  QSBool standard = 1;
  EXPECT_EQ(PDFontGetBuiltInGlyphNames(Font(doc, 1), &standard), nullptr);
  EXPECT_EQ(standard, 0);
}

}  // namespace
