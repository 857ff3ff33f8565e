// Navigation read from a file that Ghostscript writes from pdfmarks
// (outline, named destinations in the Names tree, a link and a note),
// whole and with its cross-reference data damaged.
#include "nav_test_util.h"
#include "pd_annot.h"
#include "pd_bookmark.h"
#include "pd_dest.h"

using namespace modeltest;

namespace {

// Pdfmarks count pages from 1, so /Page 2 is read back as page 1. A /DEST without a page belongs
// to the page being drawn: Intro precedes the first showpage and Two follows it. /Count 1 makes
// Detail the child of Introduction, shown open.
const char kMarks[] =
    "%!PS\n<< /PageSize [300 300] >> setpagedevice\n"
    "[/Dest /Intro /View [/XYZ 10 250 null] /DEST pdfmark\n"
    "[/Title (Introduction) /Count 1 /Dest /Intro /OUT pdfmark\n"
    "[/Title (Detail) /Page 2 /View [/Fit] /OUT pdfmark\n"
    "[/Title (Second) /Page 2 /View [/FitH 200] /OUT pdfmark\n"
    "[/Rect [20 20 120 60] /Border [0 0 1] /Page 2 /View [/Fit] /Subtype /Link /ANN pdfmark\n"
    "[/Rect [150 150 200 200] /Contents (A note) /Subtype /Text /ANN pdfmark\n"
    "/Helvetica findfont 20 scalefont setfont 20 150 moveto (One) show showpage\n"
    "[/Dest /Two /View [/Fit] /DEST pdfmark\n"
    "20 150 moveto (Two) show showpage\n";

class RealNavigation : public NavTest {
 protected:
  static std::string Title(LymObj b) {
    char buf[64] = {0};
    PDBookmarkGetTitle(b, buf, sizeof buf);
    return buf;
  }
  // What a viewer shows of the file.
  std::string Read(PDDoc doc) {
    std::string out;
    LymObj root = PDDocGetBookmarkRoot(doc);
    // The walk ends with an object of null type, not a null pointer. Top-level entries have depth
    // 0, so only Detail gets a leading space.
    for (LymObj b = PDBookmarkWalkVisible(root, 1); LymObjGetType(b) != LymTypeNull; b = PDBookmarkGetNextVisible(b)) {
      // Introduction points to a named destination and the others to explicit views; resolving
      // turns both into a view whose attributes can be read.
      LymObj dest = PDDocResolveDest(PDBookmarkGetAction(b), doc);
      QSInt32 page = 0;
      QSAtom fit = 0;
      QSFixedRect r;
      PDViewDestGetAttr(dest, &page, &fit, &r, nullptr);
      // Only an XYZ view prints its corner; the shift by 16 drops the fraction of the fixed-point
      // value.
      out += std::string(PDBookmarkGetDepth(b), ' ') + Title(b) + " p" + std::to_string(page) + " " +
             QSAtomGetString(fit) +
             (fit == PDFitXYZ ? " " + std::to_string(r.left >> 16) + "," + std::to_string(r.top >> 16) : "") + "\n";
    }
    LymDoc lym = PDDocGetLymDoc(doc);
    // Looks the name up directly, since no bookmark or link leads to Two.
    out += "Two p" + std::to_string(PDViewDestGetPageNum(PDDocResolveDest(LymStringNew(lym, 0, "Two", 3), doc), doc)) +
           "\n";
    PDPage page = PDDocAcquirePage(doc, 0);
    for (QSInt32 i = 0; i < PDPageGetNumAnnots(page); ++i) {
      LymObj a = PDPageGetAnnot(page, i);
      out += QSAtomGetString(PDAnnotGetSubtype(a));
      // Whatever is not a link is read as a text note, which is enough here because the marks
      // create just one of each.
      if (PDAnnotGetSubtype(a) == QSAtom_Link) {
        PDLinkAnnotBorder border;
        PDLinkAnnotGetBorder(a, &border);
        out += " p" + std::to_string(PDViewDestGetPageNum(PDDocResolveDest(PDLinkAnnotGetAction(a), doc), doc)) +
               " width " + std::to_string(border.width);
      } else {
        char text[32];
        PDTextAnnotGetContents(a, text, sizeof text);
        out += std::string(" ") + text;
      }
      out += "\n";
    }
    PDPageRelease(page);
    return out;
  }
};

TEST_F(RealNavigation, PdfmarksWrittenByGhostscriptReadWholeAndRepaired) {
  QS_REQUIRE_TOOL("gs");
  std::string ps = dir.Write("nav.ps", kMarks), file = dir.Path("nav.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + qstest::ShellQuote(file) + " " +
                               qstest::ShellQuote(ps)),
            0);
  const std::string expected =
      "Introduction p0 XYZ 10,250\n Detail p1 Fit\nSecond p1 FitH\nTwo p1\nLink p1 width 1\nText A note\n";
  PDDoc doc = OpenPath(file);
  EXPECT_EQ(Read(doc), expected);
  PDDocClose(doc);
  // The same file with its cross-reference offsets gone wrong.
  std::string bytes = qstest::ReadWholeFile(file);
  // The last startxref is the one a reader starts from. Everything before it is kept, so the
  // objects survive and only the way to find them is lost.
  size_t at = bytes.rfind("startxref");
  ASSERT_NE(at, std::string::npos);
  std::string damaged = bytes.substr(0, at) + "startxref\n17\n%%EOF\n";
  Path p(dir.Write("damaged.pdf", damaged));
  // The final argument permits repair, which this file needs in order to open.
  doc = PDDocOpen(p.p, nullptr, nullptr, 1);
  // Without this check a normal open could pass the comparison below, and the repair would go
  // untested.
  EXPECT_TRUE(PDDocGetFlags(doc) & PDDocWasRepaired);
  EXPECT_EQ(Read(doc), expected);
}

}  // namespace
