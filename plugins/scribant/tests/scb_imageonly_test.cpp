// The image-only page test on pages made by img2pdf and tiff2pdf from
// netpbm images and on pages written here (strips, text, rotation, sizes).
#include <string>
#include <vector>

#include "scb_pages_util.h"
#include "scb_test_host.h"

namespace {

using namespace scbtest;

// Turns PDF bytes or tool output into a file, opens its first page and compares the code from
// CheckImageOnlyPage with the expected one. SetUp starts the host with PageCraft before each test.
// Check writes the bytes and passes the path to CheckFile, which builds the command's limits and
// may leave them out. Code 0 means the page was accepted; the other codes name the reason it was
// not.
class ImageOnly : public ScribantTest {
 protected:
  void SetUp() override {
    ScribantTest::SetUp();
    Start(true);
  }
  QSInt16 Check(const std::string &bytes, bool withLimits = true) {
    // The running number gives each page its own file, so a page never overwrites an earlier one
    // within the test.
    const std::string path = folder_.Path("page" + std::to_string(n_++) + ".pdf");
    EXPECT_TRUE(WriteFile(path, bytes));
    return CheckFile(path, withLimits);
  }
  QSInt16 CheckFile(const std::string &path, bool withLimits = true) {
    OpenPage page(path);
    EXPECT_NE(page.get(), nullptr) << path;
    // EXPECT_NE records the failure but goes on, so this return keeps a null page out of the
    // check. No case expects -1.
    if (!page.get()) return -1;
    const ImageLimits limits = CommandLimits();
    // A null pointer leaves the limits out, which is how the second column of HandBuiltPages is
    // obtained.
    return CheckImageOnlyPage(page.get(), withLimits ? &limits : nullptr);
  }
  qstest::TempFolder folder_{"scbimageonly"};
  int n_ = 0;
};

// A grey image of w x h samples, 8 bits.
Image Grey(int w, int h, const std::string &extra = "") {
  // At 8 bits and one component a row needs no padding, so w * h bytes are exactly the image's
  // samples.
  return {"/Width " + std::to_string(w) + " /Height " + std::to_string(h) +
              " /ColorSpace /DeviceGray /BitsPerComponent 8 " + extra,
          std::string(static_cast<size_t>(w) * h, '\x80')};
}

TEST_F(ImageOnly, PagesOfRealTools) {
  QS_NATIVE_ONLY("img2pdf, tiff2pdf and netpbm");
  QS_REQUIRE_TOOL("img2pdf");
  QS_REQUIRE_TOOL("tiff2pdf");
  QS_REQUIRE_TOOL("pbmmake");
  // The codes follow from CommandLimits. Grey and colour may reach 410 dpi, so 400 passes and 411
  // gives 2; the colour page at 100 dpi lies below the minimum of 190 and gives 2 as well.
  struct Case {
    const char *name, *command;
    QSInt16 code;
  } cases[] = {
      // 1-bit pages at 300 dpi: a scan's usual form.
      {"bw300.pdf", "pbmmake -gray 600 400 | pnmtopng | img2pdf --imgsize 300dpi -o OUT", 0},
      {"bw300tiff.pdf",
       "pbmmake -gray 600 400 | pnmtotiff -g4 -xresolution 300 -yresolution 300 > OUT.tif && "
       "tiff2pdf -o OUT OUT.tif",
       0},
      {"grey400.pdf", "pgmramp -lr 400 200 | pnmtopng | img2pdf --imgsize 400dpi -o OUT", 0},
      {"grey411.pdf", "pgmramp -lr 411 200 | pnmtopng | img2pdf --imgsize 411dpi -o OUT", 2},
      {"rgb100.pdf", "ppmrainbow -width 200 -height 100 red blue | pnmtopng | img2pdf --imgsize 100dpi -o OUT", 2},
      {"rgb300.pdf", "ppmrainbow -width 600 -height 300 red blue | pnmtopng | img2pdf --imgsize 300dpi -o OUT", 0},
      {"rgbtiff.pdf",
       "ppmrainbow -width 600 -height 300 red blue | pnmtotiff -xresolution 300 -yresolution 300 > "
       "OUT.tif && tiff2pdf -o OUT OUT.tif",
       0},
      // The page's own rotation turns the upright image.
      {"turned.pdf", "pbmmake -gray 600 400 | pnmtopng | img2pdf --imgsize 300dpi --rotation 90 -o OUT", 6},
  };
  for (const Case &c : cases) {
    std::string command = c.command, out = folder_.Path(c.name);
    // Replaces each OUT, including the one in "OUT.tif", with the target path. The search restarts
    // from the beginning, so the path itself must not contain OUT or the loop would not end.
    for (size_t at; (at = command.find("OUT")) != std::string::npos;) command.replace(at, 3, out);
    // The brackets make the redirection cover the whole command, not just its last program. ASSERT
    // stops here because without the file the check below would mean nothing.
    ASSERT_EQ(qstest::RunCommand("(" + command + ") 2>/dev/null"), 0) << command;
    EXPECT_EQ(CheckFile(out), c.code) << c.name;
  }
}

TEST_F(ImageOnly, HandBuiltPages) {
  // Each page has two expected codes, with and without the command's limits. Where they differ,
  // the page broke a limit; where they agree on a code other than 0, the page is refused whatever
  // the limits are. In the usual case 200 samples across 72 points make 200 dpi. The box of 75.83
  // points gives 200 * 72 / 75.83, about 189.9, just under 190. The strips are 36 points high, so
  // one placed at 37 leaves a gap of one point above the strip at 0.
  struct Case {
    const char *what;
    std::string content;
    std::vector<Image> images;
    QSInt16 withLimits, withoutLimits;
  } cases[] = {
      {"one image at 200 dpi", "q 72 0 0 36 0 0 cm /Im0 Do Q", {Grey(200, 100)}, 0, 0},
      {"no image", "0 0 m 10 10 l S", {}, 4, 4},
      {"hidden text", "BT 3 Tr /F1 12 Tf 10 10 Td (hidden) Tj ET q 72 0 0 36 0 0 cm /Im0 Do Q", {Grey(200, 100)}, 0, 0},
      {"visible text", "q 72 0 0 36 0 0 cm /Im0 Do Q BT /F1 12 Tf 10 10 Td (seen) Tj ET", {Grey(200, 100)}, 3, 3},
      {"paths beside", "0 0 m 100 100 l S q 72 0 0 36 0 0 cm /Im0 Do Q", {Grey(200, 100)}, 0, 0},
      {"three touching strips",
       "q 72 0 0 36 0 72 cm /Im0 Do Q q 72 0 0 36 0 36 cm /Im1 Do Q q 72 0 0 36 0 0 cm /Im2 Do Q",
       {Grey(200, 100), Grey(200, 100), Grey(200, 100)},
       0,
       0},
      {"a gap of a point",
       "q 72 0 0 36 0 37 cm /Im0 Do Q q 72 0 0 36 0 0 cm /Im1 Do Q",
       {Grey(200, 100), Grey(200, 100)},
       5,
       5},
      {"strips of unequal widths",
       "q 72 0 0 36 0 36 cm /Im0 Do Q q 72 0 0 36 0 0 cm /Im1 Do Q",
       {Grey(200, 100), Grey(199, 100)},
       5,
       5},
      {"strips of different depths",
       "q 72 0 0 36 0 36 cm /Im0 Do Q q 72 0 0 36 0 0 cm /Im1 Do Q",
       {Grey(200, 100), {"/Width 200 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 1", std::string(2500, 0)}},
       5,
       5},
      {"rotated by 90 degrees", "q 0 72 -36 0 100 100 cm /Im0 Do Q", {Grey(200, 100)}, 6, 6},
      {"1 bit at 600 dpi",
       "q 72 0 0 72 0 0 cm /Im0 Do Q",
       {{"/Width 600 /Height 600 /ColorSpace /DeviceGray /BitsPerComponent 1", std::string(45000, 0)}},
       0,
       0},
      {"1 bit at 611 dpi",
       "q 72 0 0 72 0 0 cm /Im0 Do Q",
       {{"/Width 611 /Height 611 /ColorSpace /DeviceGray /BitsPerComponent 1", std::string(77 * 611, 0)}},
       2,
       0},
      {"189.9 dpi", "q 75.83 0 0 75.83 0 0 cm /Im0 Do Q", {Grey(200, 200)}, 2, 0},
      {"32001 wide",
       "q 612 0 0 1 0 0 cm /Im0 Do Q",
       {{"/Width 32001 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", std::string(4001, 0)}},
       9,
       9},
      {"1 bit 32000 wide",
       "q 80 0 0 1 0 0 cm /Im0 Do Q",
       {{"/Width 32000 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", std::string(4000, 0)}},
       2,
       0},
      {"RGB 21667 wide",
       "q 612 0 0 1 0 0 cm /Im0 Do Q",
       {{"/Width 21667 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(65001, 0)}},
       9,
       9},
      {"Lab",
       "q 72 0 0 36 0 0 cm /Im0 Do Q",
       {{"/Width 200 /Height 100 /ColorSpace [/Lab << /WhitePoint [0.95 1 1.09] >>] /BitsPerComponent 8",
         std::string(60000, 0)}},
       1,
       0},
      {"indexed over RGB",
       "q 72 0 0 36 0 0 cm /Im0 Do Q",
       {{"/Width 200 /Height 100 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /BitsPerComponent 8",
         std::string(20000, 1)}},
       0,
       0},
      {"a box of no size", "q 0 0 0 0 0 0 cm /Im0 Do Q", {Grey(200, 100)}, 2, 2},
      // Far past 16 bits: the resolution stays at the top of the range.
      {"a tiny box", "q 0.001 0 0 0.001 0 0 cm /Im0 Do Q", {Grey(30000, 2)}, 2, 0},
  };
  // The 1-bit data sizes count padded rows: 611 samples take 77 bytes, 32001 take 4001. A width of
  // 32000 passes without limits but 32001 gives 9 in both runs, as does an RGB row of 21667 * 3 =
  // 65001 bytes.
  for (const Case &c : cases) {
    const std::string page = Page(c.content, c.images);
    // The same bytes are checked twice, so a difference between the two codes can come only from
    // the limits.
    EXPECT_EQ(Check(page, true), c.withLimits) << c.what;
    EXPECT_EQ(Check(page, false), c.withoutLimits) << c.what << " without limits";
  }
}

}  // namespace
