// Pages copied between documents reuse the destination's fonts where they
// match, merge the widths of composite fonts, and refuse subset fonts of
// one name whose programs differ.
#include "docfont_test_util.h"
#include "pd_insert.h"
#include "pd_save.h"

using namespace docfonttest;

namespace {

// Checks how inserting pages from one document into another treats the fonts those pages name.
// Each test builds small documents from font dictionaries written as text, inserts the source's
// page after the destination's page 0, then compares the font objects reached from the two pages.
// LymObjEqual on those objects tells reuse from copying: a reused font is the same object on both
// pages. Key and PageFont do the lookups, so a test names only the document, the page and the
// font.
LymObj Key(LymObj d, const char *key) { return LymDictGetValue(d, QSAtomFromString(key)); }

// The font the given page of a document names F1.
LymObj PageFont(PDDoc doc, QSInt32 page, const char *name = "F1") {
  // Reads Resources from the page's own dictionary, so an entry inherited from a parent Pages node
  // would not be found.
  LymObj p = PDPageTreeGetPageObj(PDDocGetPagesRoot(doc), page);
  return Key(Key(Key(p, "Resources"), "Font"), name);
}

class PageCopyFonts : public DocFonts {};

TEST_F(PageCopyFonts, AMatchingFontOfTheDestinationIsReusedAndOthersAreCopied) {
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  const std::string diffs =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding /WinAnsiEncoding "
      "/Differences [32 /space 33 /exclam] >> >>";
  PDDoc dst = Doc({helvetica, diffs});
  // Means the same as the destination's array though written differently: a name without a code
  // takes the next one, so /exclam falls on 33 in both.
  const std::string sameDiffs =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding /WinAnsiEncoding "
      "/Differences [32 /space /exclam] >> >>";
  // Shares BaseFont and Encoding with the first font, so only the Subtype can keep the two apart.
  const std::string otherSubtype =
      "<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  PDDoc src = Doc({helvetica, sameDiffs, otherSubtype});
  PDDocInsertPages(dst, 0, src, 0, 1, 0, nullptr, nullptr);
  ASSERT_EQ(PDDocGetNumPages(dst), 2);
  EXPECT_TRUE(LymObjEqual(PageFont(dst, 1, "F1"), PageFont(dst, 0, "F1")));
  EXPECT_TRUE(LymObjEqual(PageFont(dst, 1, "F2"), PageFont(dst, 0, "F2")));
  LymObj copied = PageFont(dst, 1, "F3");
  EXPECT_FALSE(LymObjEqual(copied, PageFont(dst, 0, "F1")));
  EXPECT_EQ(LymNameGetAtom(Key(copied, "Subtype")), QSAtomFromString("TrueType"));
  // Into an empty document nothing is reused: every font is a new object.
  PDDoc empty = PDDocCreate();
  PDDocInsertPages(empty, PDBeforeFirstPage, src, 0, 1, 0, nullptr, nullptr);
  EXPECT_EQ(LymObjGetDoc(PageFont(empty, 0)), PDDocGetLymDoc(empty));
  PDDocClose(empty);
}

TEST_F(PageCopyFonts, SubsetFontsOfOneNameMustHaveTheSameProgram) {
  // Documents built with this differ only in the stream of object 21 and its Length (12 bytes
  // against 15), so a refusal can come only from the font program.
  auto subset = [](const std::string &program) {
    return std::vector<std::pair<int, std::string>>{
        {20, "<< /Type /FontDescriptor /FontName /ABCDEF+Sample /Flags 4 /FontFile 21 0 R >>"},
        {21, "<< /Length " + std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream"}};
  };
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Sample /FontDescriptor 20 0 R >>";
  PDDoc dst = Doc({font}, subset("same program"));
  PDDoc same = Doc({font}, subset("same program"));
  PDDoc other = Doc({font}, subset("another program"));
  // The refused insertion runs first: the count after it shows that no page was left behind, and
  // the next insertion must still land at page 1.
  EXPECT_EQ(Hex(Raised([&] { PDDocInsertPages(dst, 0, other, 0, 1, 0, nullptr, nullptr); })), Hex(0x20030042));
  EXPECT_EQ(PDDocGetNumPages(dst), 1);
  PDDocInsertPages(dst, 0, same, 0, 1, 0, nullptr, nullptr);
  EXPECT_TRUE(LymObjEqual(PageFont(dst, 1), PageFont(dst, 0)));
}

// The source's width of a CID wins; CIDs only one font has are kept; runs
// of following CIDs share a sub-array.
TEST_F(PageCopyFonts, CompositeWidthsAreMergedIntoTheReusedFont) {
  auto type0 = [](const std::string &w) {
    return std::vector<std::pair<int, std::string>>{
        {20,
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sample /CIDSystemInfo << /Registry (Std) /Ordering "
         "(Identity) /Supplement 0 >> /FontDescriptor 21 0 R /W " +
             w + " >>"},
        {21, "<< /Type /FontDescriptor /FontName /Sample /Flags 4 >>"}};
  };
  const std::string font =
      "<< /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding /Identity-H /DescendantFonts [20 0 R] >>";
  // Here CIDs 1, 2 and 7 have widths 500, 510 and 700; the source gives 2, 3 and 9 widths 600, 610
  // and 900, so only CID 2 is in conflict.
  PDDoc dst = Doc({font}, type0("[1 [500 510] 7 [700]]"));
  PDDoc src = Doc({font}, type0("[2 [600 610] 9 9 900]"));
  PDDocInsertPages(dst, 0, src, 0, 1, 0, nullptr, nullptr);
  ASSERT_TRUE(LymObjEqual(PageFont(dst, 1), PageFont(dst, 0)));
  // Read through page 0, to show that the destination's existing font took the merged widths.
  LymObj w = Key(LymArrayGetElem(Key(PageFont(dst, 0), "DescendantFonts"), 0), "W");
  std::string text;
  for (QSInt32 i = 0; i < LymArrayGetLength(w); ++i) {
    LymObj e = LymArrayGetElem(w, i);
    if (LymObjGetType(e) == LymTypeInteger) {
      text += " " + std::to_string(LymIntegerGetValue(e));
      continue;
    }
    text += " [";
    // Widths are read as 16.16 fixed numbers, and the shift keeps the whole part.
    for (QSInt32 k = 0; k < LymArrayGetLength(e); ++k)
      text += (k ? " " : "") + std::to_string(LymFixedGetValue(LymArrayGetElem(e, k)) >> 16);
    text += "]";
  }
  // CIDs 1 to 3 now follow one another and share one sub-array, and the source's range form 9 9
  // 900 comes out as 9 [900].
  EXPECT_EQ(text, " 1 [500 600 610] 7 [700] 9 [900]");
}

}  // namespace
