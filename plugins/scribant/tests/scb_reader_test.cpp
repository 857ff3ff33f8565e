// The page image reader: its rows, as colours through its palette, equal
// the source pixels of netpbm images made into pages by img2pdf and
// tiff2pdf, and of pages written here (CMYK, 4-bit RGB, flipped, strips);
// short data ends the image with -39.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scb_pages_util.h"
#include "scb_test_host.h"

namespace {

using namespace scbtest;

using Pixels = std::vector<unsigned>;  // 0xRRGGBB, rows top first

// A binary netpbm file (P4, P5 or P6) as colours.
Pixels ReadNetpbm(const std::string &path, int *width, int *height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 1;
  in >> magic >> w >> h;
  // A P4 header ends with the height. P5 and P6 carry one more number, the largest sample value,
  // which has to be consumed here or its digits would be taken for pixels.
  if (magic != "P4") in >> maxval;
  // A single whitespace byte parts the header from the pixels. Skipping whitespace with >> could
  // swallow pixel bytes that happen to equal a space or a newline.
  in.get();
  *width = w, *height = h;
  Pixels out;
  if (magic == "P4") {
    // P4 rows start on a byte boundary: a width of 301 takes 38 bytes, and the loop over x leaves
    // out the 3 padding bits at the end.
    const int rowBytes = (w + 7) / 8;
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < h; ++y) {
      in.read(reinterpret_cast<char *>(row.data()), rowBytes);
      // The leftmost pixel is the highest bit, and a set bit is black in P4. Pixel 9 is bit 6 of
      // byte 1.
      for (int x = 0; x < w; ++x) out.push_back((row[x / 8] >> (7 - x % 8)) & 1 ? 0u : 0xFFFFFFu);
    }
  } else {
    const int n = magic == "P5" ? 1 : 3;
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * n);
    in.read(reinterpret_cast<char *>(px.data()), static_cast<std::streamsize>(px.size()));
    // Samples lie one byte each with no row padding, so one index walks the whole image. A grey
    // sample is spread over the three channels: 0x80 * 0x010101 is 0x808080.
    for (size_t i = 0; i < px.size(); i += n)
      out.push_back(n == 1 ? px[i] * 0x010101u : (px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
  }
  return out;
}

// The statuses of one pass through the reader and what it gave. After a failed open the other
// fields keep their defaults, so a close of 0 means something only when open is 0 too.
struct Read {
  QSInt32 open = 0, lastRead = 0, close = 0;
  int rows = 0;
  PDReadContext context{};
  Pixels pixels;
};

// Everything the reader gives for the page, as colours.
Read ReadPage(PDPage page) {
  Read r;
  r.context.page = page;
  r.open = OpenPDF(&r.context);
  // A failed open ends the pass without ReadPDF or ClosePDF, leaving the context as OpenPDF left
  // it for the tests to look at.
  if (r.open != 0) return r;
  // The row size is asked for after the open, which fills the context it depends on.
  std::vector<unsigned char> row(static_cast<size_t>(PDReadRowBytes(&r.context)));
  const PDReadContext &c = r.context;
  // The only way out is a non-zero status. Both a complete image and one whose data runs out end
  // with -39, so callers tell them apart by the row count and by what ClosePDF returns.
  for (;;) {
    r.lastRead = ReadPDF(&r.context, row.data());
    if (r.lastRead != 0) break;
    ++r.rows;
    for (int x = 0; x < c.width; ++x) {
      // Kind 1 packs eight palette indices a byte, highest bit first; kind 3 has one index a byte;
      // kind 4 has three colour bytes a pixel and bypasses the palette.
      unsigned index = 0;
      if (c.kind == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
      if (c.kind == 3) index = row[x];
      if (c.kind == 4)
        r.pixels.push_back((row[3 * x] << 16) | (row[3 * x + 1] << 8) | row[3 * x + 2]);
      else
        r.pixels.push_back((c.red[index] << 16) | (c.green[index] << 8) | c.blue[index]);
    }
  }
  r.close = ClosePDF(&r.context);
  return r;
}

class Reader : public ScribantTest {
 protected:
  void SetUp() override {
    ScribantTest::SetUp();
    Start(true);
  }
  // Each call writes a file of its own, numbered by n_. If the page does not open, the result is a
  // default Read whose open is 0, so the failed expectation here is what marks the test as failed.
  Read ReadBytes(const std::string &bytes) {
    const std::string path = folder_.Path("page" + std::to_string(n_++) + ".pdf");
    EXPECT_TRUE(WriteFile(path, bytes));
    OpenPage page(path);
    EXPECT_NE(page.get(), nullptr);
    return page.get() ? ReadPage(page.get()) : Read{};
  }
  qstest::TempFolder folder_{"scbreader"};
  int n_ = 0;
};

TEST_F(Reader, RowsEqualTheSourcePixelsOfRealTools) {
  QS_NATIVE_ONLY("img2pdf, tiff2pdf and netpbm");
  QS_REQUIRE_TOOL("img2pdf");
  QS_REQUIRE_TOOL("tiff2pdf");
  QS_REQUIRE_TOOL("pgmramp");
  // make prints a netpbm image, and toPdf is a shell template in which IN and OUT stand for file
  // paths. The width of 301 is no multiple of 8, so the black and white cases also cover padded
  // rows.
  struct Case {
    const char *name, *make, *toPdf;
    QSInt16 kind;
  } cases[] = {
      {"grey", "pgmramp -ellipse 301 203", "pnmtopng IN | img2pdf --imgsize 300dpi -o OUT", 3},
      {"rgb", "ppmrainbow -width 301 -height 203 red green blue", "pnmtopng IN | img2pdf --imgsize 300dpi -o OUT", 4},
      {"bw", "pgmramp -ellipse 301 203 | pgmtopbm -fs",
       "pnmtotiff -g4 -xresolution 300 -yresolution 300 IN > OUT.tif && tiff2pdf -o OUT OUT.tif", 1},
      {"bwpng", "pgmramp -ellipse 301 203 | pgmtopbm -fs", "pnmtopng IN | img2pdf --imgsize 300dpi -o OUT", 1},
      {"rgbtiff", "ppmrainbow -width 301 -height 203 red green blue",
       "pnmtotiff -xresolution 300 -yresolution 300 IN > OUT.tif && tiff2pdf -o OUT OUT.tif", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = folder_.Path(std::string(c.name) + ".pnm"), out = folder_.Path(std::string(c.name) + ".pdf");
    std::string toPdf = c.toPdf;
    // Each search starts again from the front, so the folder's path must contain neither OUT nor
    // IN in capitals, or the loops would not end. OUT.tif becomes the PDF's path with .tif added.
    for (size_t at; (at = toPdf.find("OUT")) != std::string::npos;) toPdf.replace(at, 3, out);
    for (size_t at; (at = toPdf.find("IN")) != std::string::npos;) toPdf.replace(at, 2, in);
    ASSERT_EQ(qstest::RunCommand("(" + std::string(c.make) + " > " + in + " && " + toPdf + ") 2>/dev/null"), 0)
        << toPdf;
    int w = 0, h = 0;
    const Pixels want = ReadNetpbm(in, &w, &h);
    OpenPage page(out);
    ASSERT_NE(page.get(), nullptr);
    const Read r = ReadPage(page.get());
    ASSERT_EQ(r.open, 0);
    EXPECT_EQ(r.context.kind, c.kind);
    EXPECT_EQ(r.context.width, w);
    EXPECT_EQ(r.context.height, h);
    // Page sizes are in points, 72.24 for 301 pixels at 300 dpi, so a rounded size may shift the
    // resolution slightly.
    EXPECT_NEAR(r.context.hRes, 300, 0.5);
    EXPECT_EQ(r.rows, h);
    EXPECT_EQ(r.lastRead, -39);
    EXPECT_EQ(r.close, 0);
    // Colours are compared, not raw rows, so it does not matter which bit value a tool uses for
    // black.
    EXPECT_TRUE(r.pixels == want) << "the rows differ from the source pixels";
  }
}

// A CMYK TIFF of ImageMagick in tiff2pdf's page: kind 4, every pixel the
// colour of its ink levels (full cyan over the rest of the inks at 0, ...).
TEST_F(Reader, CmykPagesOfRealTools) {
  QS_NATIVE_ONLY("ImageMagick and tiff2pdf");
  QS_REQUIRE_TOOL("convert");
  QS_REQUIRE_TOOL("tiff2pdf");
  struct Case {
    const char *ink;
    unsigned colour;
  } cases[] = {{"cmyk(255,0,0,0)", 0x009CE8},
               {"cmyk(0,0,255,0)", 0xFFF100},
               {"cmyk(0,0,0,0)", 0xFFFFFF},
               {"cmyk(0,0,0,255)", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ink);
    const std::string tif = folder_.Path("ink.tif"), pdf = folder_.Path("ink.pdf");
    // The quotes keep the shell from reading the parentheses of the ink as its own syntax.
    ASSERT_EQ(qstest::RunCommand("convert -size 30x20 'xc:" + std::string(c.ink) +
                                 "' -colorspace CMYK -depth 8 -density 300 -units PixelsPerInch " + tif +
                                 " && tiff2pdf -o " + pdf + " " + tif),
              0);
    OpenPage page(pdf);
    ASSERT_NE(page.get(), nullptr);
    const Read r = ReadPage(page.get());
    ASSERT_EQ(r.open, 0);
    EXPECT_EQ(r.context.kind, 4);
    EXPECT_EQ(r.rows, 20);
    EXPECT_EQ(r.close, 0);
    // 600 is the 30 x 20 pixels of the image, all of one ink.
    EXPECT_EQ(r.pixels, Pixels(600, c.colour));
  }
}

// Appending byte by byte keeps zeros, at which a plain string literal would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST_F(Reader, HandBuiltPages) {
  // Six pixels of four inks. The expected colours put a step between levels 84 and 85: 84 of every
  // ink is still white, while 85 of cyan alone gives 0xC4E2F8.
  const std::string cmyk =
      Bytes({0, 0, 0, 255, 84, 84, 84, 84, 85, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 255, 255});
  // Packed samples run from the high bits down and are widened to 8 bits. The 1-bit row 0xA0
  // starts 101, so white, black, white. The 4-bit bytes 01 2F ED are the samples 0 1 2 and F E D,
  // and the second pixel starts in the middle of a byte.
  struct Case {
    const char *what, *content;
    // The first image is drawn as /Im0 and the second as /Im1.
    std::vector<Image> images;
    QSInt16 kind;
    int w, h;
    // Colours as seen on the page, top row first, whatever the matrix or drawing order. Mirroring
    // turns within the image's width, not the byte: 0x80 at width 3 is 100 and comes out as 001.
    // The strips case draws the lower image first, yet its row 5, 6 is expected last.
    Pixels want;
  } cases[] = {
      {"8-bit grey",
       "q 72 0 0 72 0 0 cm /Im0 Do Q",
       {{"/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({0, 128, 255, 1, 2, 3})}},
       3,
       3,
       2,
       {0, 0x808080, 0xFFFFFF, 0x010101, 0x020202, 0x030303}},
      {"1-bit grey",
       "q 72 0 0 72 0 0 cm /Im0 Do Q",
       {{"/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1", Bytes({0xA0, 0x40})}},
       1,
       3,
       2,
       {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0}},
      {"1-bit grey, decode [1 0]",
       "q 72 0 0 72 0 0 cm /Im0 Do Q",
       {{"/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", Bytes({0xA0, 0x40})}},
       1,
       3,
       2,
       {0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF}},
      {"4-bit grey",
       "q 72 0 0 72 0 0 cm /Im0 Do Q",
       {{"/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4", Bytes({0x0F, 0x50})}},
       3,
       3,
       1,
       {0, 0xFFFFFF, 0x555555}},
      {"4-bit RGB",
       "q 72 0 0 72 0 0 cm /Im0 Do Q",
       {{"/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 4", Bytes({0x01, 0x2F, 0xED})}},
       4,
       2,
       1,
       {0x001122, 0xFFEEDD}},
      {"8-bit CMYK",
       "q 72 0 0 72 0 0 cm /Im0 Do Q",
       {{"/Width 3 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8", cmyk}},
       4,
       3,
       2,
       {0, 0xFFFFFF, 0xC4E2F8, 0xFFF100, 0xD5006A, 0}},
      {"indexed RGB",
       "q 72 0 0 72 0 0 cm /Im0 Do Q",
       {{"/Width 3 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <102030A0B0C0>] /BitsPerComponent 8",
         Bytes({1, 0, 1})}},
       3,
       3,
       1,
       {0xA0B0C0, 0x102030, 0xA0B0C0}},
      {"mirrored",
       "q -72 0 0 72 72 0 cm /Im0 Do Q",
       {{"/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({1, 2, 3, 4, 5, 6})}},
       3,
       3,
       2,
       {0x030303, 0x020202, 0x010101, 0x060606, 0x050505, 0x040404}},
      {"mirrored 1-bit",
       "q -72 0 0 72 72 0 cm /Im0 Do Q",
       {{"/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", Bytes({0x80})}},
       1,
       3,
       1,
       {0, 0, 0xFFFFFF}},
      {"upside down",
       "q 72 0 0 -72 0 72 cm /Im0 Do Q",
       {{"/Width 2 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({1, 2, 3, 4, 5, 6})}},
       3,
       2,
       3,
       {0x050505, 0x060606, 0x030303, 0x040404, 0x010101, 0x020202}},
      {"strips of 2 and 1 rows",
       "q 72 0 0 24 0 0 cm /Im1 Do Q q 72 0 0 48 0 24 cm /Im0 Do Q",
       {{"/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({1, 2, 3, 4})},
        {"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", Bytes({5, 6})}},
       3,
       2,
       3,
       {0x010101, 0x020202, 0x030303, 0x040404, 0x050505, 0x060606}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = ReadBytes(Page(c.content, c.images));
    ASSERT_EQ(r.open, 0);
    EXPECT_EQ(r.context.kind, c.kind);
    EXPECT_EQ(r.context.width, c.w);
    EXPECT_EQ(r.context.height, c.h);
    EXPECT_EQ(r.close, 0);
    // This also checks the number of rows, since a missing or extra one changes the length.
    EXPECT_EQ(r.pixels, c.want);
  }
}

TEST_F(Reader, FailuresAndShortData) {
  // Not a device colour space.
  Read r =
      ReadBytes(Page("q 72 0 0 72 0 0 cm /Im0 Do Q",
                     {{"/Width 2 /Height 1 /ColorSpace [/CalRGB << /WhitePoint [0.95 1 1.09] >>] /BitsPerComponent 8",
                       std::string(6, 0)}}));
  EXPECT_EQ(r.open, 35035);
  // ReadPage does not close after a failed open, so the data has to be null already.
  EXPECT_EQ(r.context.data, nullptr);
  // Not an image-only page.
  r = ReadBytes(Page("BT /F1 12 Tf (a) Tj ET q 72 0 0 72 0 0 cm /Im0 Do Q",
                     {{"/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(2, 0)}}));
  // The image alone would be readable; the text before it makes the open fail.
  EXPECT_EQ(r.open, 35035);
  // 10 bytes short: the last row cannot be read.
  r = ReadBytes(Page("q 72 0 0 72 0 0 cm /Im0 Do Q",
                     {{"/Width 20 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(50, 7)}}));
  ASSERT_EQ(r.open, 0);
  // Three rows of 20 need 60 bytes. The 50 given fill two rows and half of the third, which is not
  // handed out.
  EXPECT_EQ(r.rows, 2);
  EXPECT_EQ(r.lastRead, -39);
  // The last read looks like an ordinary end, so the close is what reports the missing data.
  EXPECT_EQ(r.close, -39);
  // Strips read whole before the first row: short data fails the open.
  r = ReadBytes(Page("q 72 0 0 36 0 36 cm /Im0 Do Q q 72 0 0 36 0 0 cm /Im1 Do Q",
                     {{"/Width 20 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(60, 7)},
                      {"/Width 20 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(50, 7)}}));
  // The first strip is complete, but the second has 50 of its 60 bytes, and no row is given at
  // all.
  EXPECT_EQ(r.open, -39);
  // A palette index past 255 stays in the palette.
  r = ReadBytes(Page("q 72 0 0 72 0 0 cm /Im0 Do Q", {{"/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceGray 300 <" +
                                                           std::string(602, 'A') + ">] /BitsPerComponent 8",
                                                       std::string(2, 1)}}));
  EXPECT_EQ(r.open, 0);
  // The 602 hex digits make 301 grey entries of 0xAA. Both samples are 1, so they pick the second
  // entry.
  EXPECT_EQ(r.pixels, (Pixels{0xAAAAAA, 0xAAAAAA}));
  // No reader.
  PDReadContext none{};
  unsigned char row[4];
  // A zeroed context was not opened, and both calls answer with a status instead of using it.
  EXPECT_EQ(ReadPDF(&none, row), -108);
  EXPECT_EQ(ClosePDF(&none), -108);
}

}  // namespace
