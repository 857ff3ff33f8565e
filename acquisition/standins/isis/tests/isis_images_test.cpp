// The conversion stand-ins' readers and packer on files that ImageMagick
// makes here from a real picture: every page they pack draws (pdftoppm)
// as img2pdf's PDF of the same file draws, within one level per channel;
// damaged files are refused without reading past their end.
#include <gtest/gtest.h>

// The judges are native tools: the file runs in the native suite only.
#ifndef _WIN32

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "isis_images.h"
#include "qs_test_folder.h"

namespace {

const char *kFlower = "/usr/lib/libreoffice/share/gallery/flower.gif";

std::string Dir() {
  static qstest::TempFolder folder{"isis_images"};
  return folder.Path("").substr(0, folder.Path("").size() - 1);
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Need(const char *tool) {
  const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(probe.c_str()), 0) << tool << " is required";
}

bool Shell(const std::string &command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

// Every pixel of page `page` (from 1) of both files drawn at the image's
// own size, as PPM; the largest channel difference.
int PageDifference(const std::string &ours, const std::string &theirs, int page, uint32_t w, uint32_t h) {
  const std::string size = " -r 72 -scale-to-x " + std::to_string(w) + " -scale-to-y " + std::to_string(h) + " -f " +
                           std::to_string(page) + " -l " + std::to_string(page) + " -singlefile ";
  if (!Shell("pdftoppm" + size + ours + " " + Dir() + "/a") || !Shell("pdftoppm" + size + theirs + " " + Dir() + "/b"))
    return 999;
  const std::vector<uint8_t> a = ReadFile(Dir() + "/a.ppm"), b = ReadFile(Dir() + "/b.ppm");
  if (a.size() != b.size() || a.empty()) return 998;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

std::string Pack(IsisImageFile &file) {
  std::string pdf = IsisPdfStart();
  for (size_t p = 0; p < file.PageCount(); ++p) {
    IsisImageInfo info;
    std::vector<uint8_t> rows;
    EXPECT_EQ(file.Info(p, &info), 0);
    EXPECT_EQ(file.Decode(p, &rows), 0);
    EXPECT_TRUE(IsisPdfAppendPage(&pdf, info, rows));
  }
  return pdf;
}

struct Made {
  const char *name;
  const char *options;  // ImageMagick's, turning the flower into this file
  uint32_t pages, bits, samples, photometric;
  const char *netpbm = nullptr;  // or a netpbm writer fed with its PBM
};

TEST(IsisImages, PagesDrawAsImg2pdfDrawsThem) {
  for (const char *tool : {"convert", "img2pdf", "pdftoppm", "qpdf"}) Need(tool);
  ASSERT_TRUE(std::ifstream(kFlower).good()) << kFlower << " is required (libreoffice)";
  const Made cases[] = {
      {"rgb.bmp", "-type TrueColor", 1, 8, 3, 2},
      {"pal.bmp", "-colors 200 -type Palette -compress None", 1, 8, 1, 3},
      {"mono.bmp", "-monochrome -depth 1", 1, 1, 1, 1},
      {"grey.tif", "-colorspace Gray -depth 8 -compress None", 1, 8, 1, 1},
      {"pack.tif", "-type TrueColor -compress RLE", 1, 8, 3, 2},
      {"fax.tif", "-monochrome -depth 1 -compress None", 1, 1, 1, 1},
      {"pal.tif", "-colors 16 -type Palette -compress None", 1, 4, 1, 3},
      {"three.tif", "\\( +clone -rotate 90 \\) \\( -clone 0 -flop -colorspace Gray \\) -type TrueColor -compress None",
       3, 8, 3, 2},
      {"rgb.pcx", "-type TrueColor", 1, 8, 3, 2},
      {"pal.pcx", "-colors 100 -type Palette", 1, 8, 1, 3},
      {"mono.pcx", "-monochrome", 1, 1, 1, 1, "ppmtopcx"},
      {"flower.gif", "", 1, 8, 1, 3},
      {"lace.gif", "-interlace GIF", 1, 8, 1, 3},
  };
  for (const Made &m : cases) {
    SCOPED_TRACE(m.name);
    const std::string path = Dir() + "/" + m.name;
    const std::string made = m.netpbm ? std::string(" pbm:- | ") + m.netpbm + " > " : std::string(" ");
    ASSERT_TRUE(Shell(std::string("convert ") + kFlower + "[0] " + m.options + made + path));
    IsisImageFile file(ReadFile(path));
    ASSERT_EQ(file.Open(), 0);
    ASSERT_EQ(file.PageCount(), m.pages);
    IsisImageInfo first;
    ASSERT_EQ(file.Info(0, &first), 0);
    EXPECT_EQ(first.bitsPerSample, m.bits);
    EXPECT_EQ(first.samplesPerPixel, m.samples);
    EXPECT_EQ(first.photometric, m.photometric);
    const std::string ours = path + ".pdf", theirs = path + ".img2pdf.pdf";
    { std::ofstream(ours, std::ios::binary) << Pack(file); }
    ASSERT_TRUE(Shell("qpdf --check " + ours));
    ASSERT_TRUE(Shell("img2pdf " + path + " -o " + theirs));
    for (size_t p = 0; p < file.PageCount(); ++p) {
      IsisImageInfo info;
      ASSERT_EQ(file.Info(p, &info), 0);
      EXPECT_LE(PageDifference(ours, theirs, int(p) + 1, info.width, info.length), 1) << "page " << p + 1;
    }
  }
}

TEST(IsisImages, DcxHoldsItsPcxPages) {
  Need("convert");
  const std::string pcx = Dir() + "/page.pcx";
  ASSERT_TRUE(Shell(std::string("convert ") + kFlower + "[0] -monochrome " + pcx));
  const std::vector<uint8_t> page = ReadFile(pcx);
  // Header, two offsets and the end of the list, then the page twice.
  std::vector<uint8_t> dcx = {0xB1, 0x68, 0xDE, 0x3A};
  const uint32_t first = 16, second = uint32_t(16 + page.size());
  for (uint32_t v : {first, second, 0u})
    for (int i = 0; i < 4; ++i) dcx.push_back(uint8_t(v >> (8 * i)));
  dcx.insert(dcx.end(), page.begin(), page.end());
  dcx.insert(dcx.end(), page.begin(), page.end());
  IsisImageFile file(dcx);
  ASSERT_EQ(file.Open(), 0);
  ASSERT_EQ(file.PageCount(), 2u);
  std::vector<uint8_t> a, b;
  EXPECT_EQ(file.Decode(0, &a), 0);
  EXPECT_EQ(file.Decode(1, &b), 0);
  EXPECT_EQ(a, b);
}

TEST(IsisImages, DamagedFilesAreRefused) {
  Need("convert");
  struct Cut {
    const char *name, *options;
    size_t keep;  // bytes kept of the file; 0 keeps it whole
    size_t poke;  // an offset overwritten with 0xff bytes (4 of them)
    int open, decode;
  };
  const Cut cuts[] = {
      {"c.bmp", "-type TrueColor", 3000, 0, 0, IsisImageBadPage},
      {"c.bmp", "-type TrueColor", 20, 0, IsisImageUnsupported, 0},
      {"c.tif", "-type TrueColor -compress None", 0, 4, IsisImageCorrupt, 0},
      {"c.pcx", "-type TrueColor", 2000, 0, 0, IsisImageBadPage},
      {"c.pcx", "-type TrueColor", 100, 0, IsisImageUnsupported, 0},
      {"c.gif", "", 3000, 0, IsisImageCorrupt, 0},
      {"c.gif", "", 30, 0, IsisImageCorrupt, 0},
      {"c.png", "", 0, 0, IsisImageUnsupported, 0},
      {"c.gif", "", 0, 1000, 0, IsisImageBadPage},
  };
  for (const Cut &c : cuts) {
    SCOPED_TRACE(std::string(c.name) + " keep " + std::to_string(c.keep));
    const std::string path = Dir() + "/" + c.name;
    ASSERT_TRUE(Shell(std::string("convert ") + kFlower + "[0] " + c.options + " " + path));
    std::vector<uint8_t> bytes = ReadFile(path);
    if (c.keep) bytes.resize(c.keep);
    if (c.poke)
      for (size_t i = 0; i < 4; ++i) bytes[c.poke + i] = 0xff;
    IsisImageFile file(bytes);
    ASSERT_EQ(file.Open(), c.open);
    if (c.open) continue;
    std::vector<uint8_t> rows;
    EXPECT_EQ(file.Decode(0, &rows), c.decode);
  }
}

TEST(IsisImages, RowBytesComeFromTheHeaderAlone) {
  // 11000 RGB pixels a row: the header tells 33000 row bytes without a
  // row of data behind it.
  Need("convert");
  const std::string path = Dir() + "/wide.tif";
  ASSERT_TRUE(Shell("convert -size 11000x2 xc:red -depth 8 -type TrueColor -compress None " + path));
  std::vector<uint8_t> bytes = ReadFile(path);
  IsisImageFile file(bytes);
  ASSERT_EQ(file.Open(), 0);
  IsisImageInfo info;
  ASSERT_EQ(file.Info(0, &info), 0);
  EXPECT_EQ(info.RowBytes(), 33000u);
}

TEST(IsisPdf, AppendsToItsOwnFileOnly) {
  IsisImageInfo info;
  info.width = 3;
  info.length = 2;
  std::vector<uint8_t> rows(2, 0xff);
  std::string pdf = IsisPdfStart();
  EXPECT_TRUE(IsisPdfAppendPage(&pdf, info, rows));
  EXPECT_TRUE(IsisPdfAppendPage(&pdf, info, rows));
  EXPECT_NE(pdf.find("/Kids [ 3 0 R 6 0 R ] /Count 2"), std::string::npos);
  std::string other = "%PDF-1.4\n";
  EXPECT_FALSE(IsisPdfAppendPage(&other, info, rows));
  EXPECT_FALSE(IsisPdfAppendPage(&pdf, info, std::vector<uint8_t>(1)));
}

}  // namespace

#endif
