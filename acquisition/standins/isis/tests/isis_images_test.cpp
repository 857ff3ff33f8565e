// The conversion stand-ins' readers and packer on files that ImageMagick
// and libtiff's tiffcp make here from a real picture: every page they pack
// draws (pdftoppm) as img2pdf's PDF of the same picture draws, within one
// level per channel, stored with fax T.6 or LZW as the import's output
// tags ask; damaged files are refused without reading past their end.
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
  // The folder is static, so it is made on the first call and shared by the tests of this process.
  // Callers add their own slash, which is why the last character of the path is dropped.
  static qstest::TempFolder folder{"isis_images"};
  return folder.Path("").substr(0, folder.Path("").size() - 1);
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Need(const char *tool) {
  const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
  // ASSERT macros leave the function with a plain return, so this helper has to stay void.
  ASSERT_EQ(std::system(probe.c_str()), 0) << tool << " is required";
}

// The parentheses make the outer redirection cover a whole pipeline, while a `> file` inside the
// command still takes effect. Paths are pasted in unquoted, so file names used here must hold no
// spaces or shell characters.
bool Shell(const std::string &command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

// Every pixel of page `page` (from 1) of both files drawn at the image's
// own size, as PPM; the largest channel difference.
int PageDifference(const std::string &ours, const std::string &theirs, int page, uint32_t w, uint32_t h) {
  // The same page number is given as first and last page, and `-singlefile` keeps that number out
  // of the output name, so the results are always `a.ppm` and `b.ppm`. Each call overwrites those
  // of the call before.
  const std::string size = " -r 72 -scale-to-x " + std::to_string(w) + " -scale-to-y " + std::to_string(h) + " -f " +
                           std::to_string(page) + " -l " + std::to_string(page) + " -singlefile ";
  // Two bytes differ by 255 at most, so 999 and 998 cannot be mistaken for a real difference and
  // fail every caller's limit of 1. They also tell a failed drawing from one of the wrong size.
  if (!Shell("pdftoppm" + size + ours + " " + Dir() + "/a") || !Shell("pdftoppm" + size + theirs + " " + Dir() + "/b"))
    return 999;
  const std::vector<uint8_t> a = ReadFile(Dir() + "/a.ppm"), b = ReadFile(Dir() + "/b.ppm");
  if (a.size() != b.size() || a.empty()) return 998;
  int worst = 0;
  // The PPM headers are compared along with the pixels, which adds nothing to the result when both
  // drawings have the same dimensions.
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Every page packed as the import asks: fax T.6 for one bit a pixel, LZW
// for the others.
std::string Pack(IsisImageFile &file) {
  std::string pdf = IsisPdfStart();
  for (size_t p = 0; p < file.PageCount(); ++p) {
    IsisImageInfo info;
    std::vector<uint8_t> rows;
    // EXPECT is used because ASSERT cannot return from a function that yields a string; a bad page
    // is reported and the loop goes on.
    EXPECT_EQ(file.Info(p, &info), 0);
    EXPECT_EQ(file.Decode(p, &rows), 0);
    // The rows are already decoded, so this field no longer describes the source file but tells
    // the packer how to code them. One bit times one sample gives 4 (fax); 8 bits times 3 samples
    // gives 24 and so 5 (LZW).
    info.compression = info.bitsPerSample * info.samplesPerPixel == 1 ? 4 : 5;
    EXPECT_TRUE(IsisPdfAppendPage(&pdf, info, rows));
  }
  return pdf;
}

// The filter of each image of a file, in order, as pdfimages finds the
// images and qpdf shows their dictionaries.
std::vector<std::string> Encodings(const std::string &pdf) {
  const std::string list = Dir() + "/list.txt", shown = Dir() + "/shown.txt";
  // A failure is returned as a one-element list, so the caller's comparison fails and shows which
  // tool was at fault.
  if (!Shell("pdfimages -list " + pdf + " > " + list)) return {"pdfimages failed"};
  std::ifstream in(list);
  std::vector<std::string> out;
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    // The first two lines that pdfimages prints are the column titles and a rule, not images.
    if (n < 2) continue;
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i <= 10 && fields >> field; ++i) {
      // The eleventh column, index 10, is the image's object number, which qpdf needs to show the
      // dictionary.
      if (i != 10) continue;
      if (!Shell("qpdf --show-object=" + field + " " + pdf + " > " + shown)) return {"qpdf failed"};
      std::ifstream dict(shown);
      const std::string text((std::istreambuf_iterator<char>(dict)), {});
      const size_t at = text.find("/Filter /");
      // `/Filter /` is 9 characters long, so the name starts at `at + 9` and runs to the next
      // space, slash or `>`: `/Filter /LZWDecode /Length` gives `LZWDecode`.
      out.push_back(at == std::string::npos ? "none" : text.substr(at + 9, text.find_first_of(" />", at + 9) - at - 9));
    }
  }
  return out;
}

struct Made {
  const char *name;
  const char *options;  // ImageMagick's, turning the flower into this file
  // What the reader must report: the number of pages, then the layout of the first page.
  uint32_t pages, bits, samples, photometric;
  const char *netpbm = nullptr;  // or a netpbm writer fed with its PBM
};

TEST(IsisImages, PagesDrawAsImg2pdfDrawsThem) {
  for (const char *tool : {"convert", "img2pdf", "pdftoppm", "qpdf"}) Need(tool);
  ASSERT_TRUE(std::ifstream(kFlower).good()) << kFlower << " is required (libreoffice)";
  // Between them the rows cover bilevel, grey, palette and RGB pictures. `three.tif` has a rotated
  // second page, so its pages do not all share one width and length.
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
    // With a netpbm writer the command becomes `convert ... pbm:- | ppmtopcx > path`; without one,
    // the path simply follows the options and its extension picks the format.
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
    // The output stream below is a temporary that closes at the end of its statement, so the PDF
    // is complete on disk before qpdf opens it.
    const std::string ours = path + ".pdf", theirs = path + ".img2pdf.pdf";
    { std::ofstream(ours, std::ios::binary) << Pack(file); }
    ASSERT_TRUE(Shell("qpdf --check " + ours));
    // One filter is expected for each page, so a missing or surplus image fails here as well as a
    // wrong coding.
    EXPECT_EQ(Encodings(ours),
              std::vector<std::string>(m.pages, m.bits * m.samples == 1 ? "CCITTFaxDecode" : "LZWDecode"));
    ASSERT_TRUE(Shell("img2pdf " + path + " -o " + theirs));
    for (size_t p = 0; p < file.PageCount(); ++p) {
      // The size is asked for again on each page, since the drawing is scaled to it and a rotated
      // page swaps width and length.
      IsisImageInfo info;
      ASSERT_EQ(file.Info(p, &info), 0);
      EXPECT_LE(PageDifference(ours, theirs, int(p) + 1, info.width, info.length), 1) << "page " << p + 1;
    }
  }
}

// The strip of a one-strip TIFF that libtiff wrote (little-endian, the
// offset and count one value each): where its data lies and its size.
bool OnlyStrip(const std::vector<uint8_t> &t, size_t *offset, size_t *countAt) {
  if (t.size() < 8 || t[0] != 'I') return false;
  auto u16 = [&](size_t at) { return size_t(t[at] | t[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Bytes 4 to 7 of the header hold the offset of the directory: a 16-bit entry count followed by
  // entries of 12 bytes.
  const size_t ifd = u32(4);
  if (ifd + 2 > t.size()) return false;
  const size_t n = u16(ifd);
  *offset = *countAt = 0;
  for (size_t i = 0; i < n && ifd + 2 + i * 12 + 12 <= t.size(); ++i) {
    // Within an entry the tag lies at 0, the type at 2, the number of values at 4 and the value
    // itself at 8.
    const size_t e = ifd + 2 + i * 12;
    // A file with several strips has several offsets and counts, so those entries are passed over,
    // the outputs stay 0 and the result is false.
    if (u32(e + 4) != 1) continue;
    // Type 3 is a 16-bit value, which fills only the first two of the four value bytes.
    const size_t value = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
    if (u16(e) == 273) *offset = value;
    // This is the position of the byte count in the file, not the count, so that a test can
    // overwrite it in place.
    if (u16(e) == 279) *countAt = e + 8;
  }
  // `*countAt - 6` is the type field of the same entry (8 - 6 = 2). It must be 4, a 32-bit value,
  // because the caller writes four bytes there.
  return *offset && *countAt && u16(*countAt - 6) == 4;
}

TEST(IsisImages, CompressedTiffPagesDrawAsTheirSource) {
  for (const char *tool : {"convert", "tiffcp", "img2pdf", "pdftoppm", "pdfimages", "qpdf"}) Need(tool);
  ASSERT_TRUE(std::ifstream(kFlower).good()) << kFlower << " is required (libreoffice)";
  struct Coded {
    const char *name;
    const char *source;  // ImageMagick's options for the uncompressed source, which img2pdf judges by
    const char *tiffcp;  // how tiffcp codes it
    uint32_t bits, samples, photometric;
    // When set, tiffcp codes this deeper file, while img2pdf still judges by the 8-bit source.
    const char *sixteen = nullptr;  // ImageMagick's options for a 16-bit file of the same picture
  };
  // The rows vary the fax mode, fill order, rows per strip (`-r`) and LZW predictor (`lzw:2`). The
  // last three start from 16-bit samples and expect the reader to report 8.
  const Coded cases[] = {
      {"g4.tif", "-monochrome -depth 1", "-c g4", 1, 1, 1},
      {"g4msb.tif", "-monochrome -depth 1", "-c g4 -f lsb2msb", 1, 1, 1},
      {"g3.tif", "-monochrome -depth 1", "-c g3:1d", 1, 1, 1},
      {"g32d.tif", "-monochrome -depth 1", "-c g3:2d", 1, 1, 1},
      {"g3fill.tif", "-monochrome -depth 1", "-c g3:2d:fill -r 16", 1, 1, 1},
      {"g4white.tif", "-monochrome -depth 1 -define quantum:polarity=min-is-white", "-c g4 -r 20", 1, 1, 0},
      {"lzw.tif", "-type TrueColor -depth 8", "-c lzw", 8, 3, 2},
      {"lzw2.tif", "-type TrueColor -depth 8", "-c lzw:2 -r 7", 8, 3, 2},
      {"lzwgrey.tif", "-colorspace Gray -depth 8", "-c lzw:2", 8, 1, 1},
      {"lzwpal.tif", "-colors 16 -type Palette", "-c lzw", 4, 1, 3},
      {"grey16.tif", "-colorspace Gray -depth 8", "-c lzw:2", 8, 1, 1, "-colorspace Gray -depth 16"},
      {"rgb16.tif", "-type TrueColor -depth 8", "-c none", 8, 3, 2, "-type TrueColor -depth 16"},
      {"rgb16lzw.tif", "-type TrueColor -depth 8", "-c lzw:2", 8, 3, 2, "-type TrueColor -depth 16"},
  };
  for (const Coded &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Dir() + "/" + c.name, source = path + ".src.tif", input = path + ".in.tif";
    ASSERT_TRUE(Shell(std::string("convert ") + kFlower + "[0] " + c.source + " -compress None " + source));
    const std::string coded = c.sixteen ? input : source;
    if (c.sixteen) {
      ASSERT_TRUE(Shell(std::string("convert ") + kFlower + "[0] " + c.sixteen + " -compress None " + input));
    }
    ASSERT_TRUE(Shell(std::string("tiffcp ") + c.tiffcp + " " + coded + " " + path));
    IsisImageFile file(ReadFile(path));
    ASSERT_EQ(file.Open(), 0);
    IsisImageInfo info;
    ASSERT_EQ(file.Info(0, &info), 0);
    EXPECT_EQ(info.bitsPerSample, c.bits);
    EXPECT_EQ(info.samplesPerPixel, c.samples);
    EXPECT_EQ(info.photometric, c.photometric);
    const std::string ours = path + ".pdf", theirs = path + ".img2pdf.pdf";
    { std::ofstream(ours, std::ios::binary) << Pack(file); }
    ASSERT_TRUE(Shell("qpdf --check " + ours));
    EXPECT_EQ(Encodings(ours), std::vector<std::string>{c.bits * c.samples == 1 ? "CCITTFaxDecode" : "LZWDecode"});
    // img2pdf is given the uncompressed source and not the coded file, so the reference drawing
    // does not depend on the compression under test.
    ASSERT_TRUE(Shell("img2pdf " + source + " -o " + theirs));
    EXPECT_LE(PageDifference(ours, theirs, 1, info.width, info.length), 1);
  }
}

TEST(IsisImages, DamagedCompressedStripsAreRefused) {
  for (const char *tool : {"convert", "tiffcp"}) Need(tool);
  struct Damage {
    const char *name, *options, *tiffcp;
    int how;  // 0 the strip's count halved, 1 its data overwritten with `fill`
    uint8_t fill;
  };
  const Damage damages[] = {
      {"cut.tif", "-type TrueColor -depth 8", "-c lzw", 0, 0},
      {"junk.tif", "-type TrueColor -depth 8", "-c lzw", 1, 0xff},
      {"cutg4.tif", "-monochrome -depth 1", "-c g4", 0, 0},
      {"zerog4.tif", "-monochrome -depth 1", "-c g4", 1, 0},
      {"cutg3.tif", "-monochrome -depth 1", "-c g3:2d", 0, 0},
      {"zerog3.tif", "-monochrome -depth 1", "-c g3:1d", 1, 0},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.name);
    const std::string path = Dir() + "/" + d.name, source = path + ".src.tif";
    ASSERT_TRUE(Shell(std::string("convert ") + kFlower + "[0] " + d.options + " -compress None " + source));
    // Asking for far more rows a strip than the picture has puts all of it into one strip, which
    // OnlyStrip requires.
    ASSERT_TRUE(Shell(std::string("tiffcp -r 100000 ") + d.tiffcp + " " + source + " " + path));
    std::vector<uint8_t> bytes = ReadFile(path);
    size_t offset, countAt;
    ASSERT_TRUE(OnlyStrip(bytes, &offset, &countAt));
    const size_t count = bytes[countAt] | bytes[countAt + 1] << 8 | bytes[countAt + 2] << 16;
    ASSERT_LE(offset + count, bytes.size());
    if (d.how == 0) {
      // Only the recorded count shrinks, for example from 1000 to 500, and the file keeps its
      // length. The decoder must therefore stop at the strip's own end, although more bytes follow
      // it.
      const size_t half = count / 2;
      for (int i = 0; i < 4; ++i) bytes[countAt + i] = uint8_t(half >> (8 * i));
    } else {
      // The directory and the count stay intact here, so only the coded data itself can give the
      // damage away.
      std::fill(bytes.begin() + long(offset), bytes.begin() + long(offset + count), d.fill);
    }
    IsisImageFile file(bytes);
    // Open still succeeds, as the headers are whole; the damage has to surface when the page is
    // decoded.
    ASSERT_EQ(file.Open(), 0);
    std::vector<uint8_t> rows;
    EXPECT_EQ(file.Decode(0, &rows), IsisImageBadPage);
  }
  // A page that claims the largest size over a few bytes of fax data.
  const std::string tiny = Dir() + "/tiny.tif", big = Dir() + "/big.tif";
  ASSERT_TRUE(Shell("convert -size 8x8 xc:white -monochrome -depth 1 -compress None " + tiny));
  ASSERT_TRUE(Shell("tiffcp -c g4 " + tiny + " " + big));
  std::vector<uint8_t> bytes = ReadFile(big);
  size_t offset, countAt;
  ASSERT_TRUE(OnlyStrip(bytes, &offset, &countAt));
  const size_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16;
  for (size_t i = 0, n = bytes[ifd] | bytes[ifd + 1] << 8; i < n; ++i) {
    const size_t e = ifd + 2 + i * 12;
    const int tag = bytes[e] | bytes[e + 1] << 8;
    // Width, length and rows per strip are raised together, so the page still claims to be a
    // single strip. At one bit a pixel, 30000 columns make 3750 bytes a row and 30000 rows make
    // 112,500,000 bytes.
    if (tag == 256 || tag == 257 || tag == 278) {
      // 30000 is 0x7530, stored low byte first as 0x30, 0x75. The two upper bytes of the value
      // field keep what they held.
      bytes[e + 8] = 30000 & 0xff;
      bytes[e + 9] = 30000 >> 8;
    }
  }
  IsisImageFile file(bytes);
  ASSERT_EQ(file.Open(), 0);
  std::vector<uint8_t> rows;
  EXPECT_EQ(file.Decode(0, &rows), IsisImageBadPage);
}

TEST(IsisImages, DcxHoldsItsPcxPages) {
  Need("convert");
  const std::string pcx = Dir() + "/page.pcx";
  ASSERT_TRUE(Shell(std::string("convert ") + kFlower + "[0] -monochrome " + pcx));
  const std::vector<uint8_t> page = ReadFile(pcx);
  // Header, two offsets and the end of the list, then the page twice.
  std::vector<uint8_t> dcx = {0xB1, 0x68, 0xDE, 0x3A};
  // The four header bytes and three 32-bit list entries take 4 + 12 = 16 bytes, so the first page
  // starts at 16 and the second right after it.
  const uint32_t first = 16, second = uint32_t(16 + page.size());
  // Offsets are stored low byte first, and the zero entry ends the list.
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
  // Both entries point at copies of the same page, so equal rows show that the second offset was
  // followed correctly.
  EXPECT_EQ(a, b);
}

TEST(IsisImages, DamagedFilesAreRefused) {
  Need("convert");
  struct Cut {
    const char *name, *options;
    size_t keep;  // bytes kept of the file; 0 keeps it whole
    size_t poke;  // an offset overwritten with 0xff bytes (4 of them)
    // `open` is the code expected from Open and `decode` the one from page 0; `decode` is not
    // looked at when `open` is an error.
    int open, decode;
  };
  // A BMP or PCX cut in its pixels still opens and fails on decoding; cut in its header, it is
  // refused at once. The TIFF has its directory offset at byte 4 overwritten, which then points
  // far past the end. A GIF cut short is already refused by Open.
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
    // File names repeat among the rows, so the trace adds the kept length to tell them apart.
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
  // 11000 pixels times 3 samples of 8 bits is 33000, which is above 32767 and would not survive a
  // signed 16-bit value.
  EXPECT_EQ(info.RowBytes(), 33000u);
}

TEST(IsisPdf, AppendsToItsOwnFileOnly) {
  IsisImageInfo info;
  info.width = 3;
  info.length = 2;
  // Three one-bit pixels round up to one byte a row, so two rows need exactly two bytes.
  std::vector<uint8_t> rows(2, 0xff);
  std::string pdf = IsisPdfStart();
  EXPECT_TRUE(IsisPdfAppendPage(&pdf, info, rows));
  EXPECT_TRUE(IsisPdfAppendPage(&pdf, info, rows));
  // The empty file ends at size 3 and each page takes three object numbers: page, content and
  // image. The first page is therefore object 3 and the second 6, and the rewritten tree lists
  // both.
  EXPECT_NE(pdf.find("/Kids [ 3 0 R 6 0 R ] /Count 2"), std::string::npos);
  std::string other = "%PDF-1.4\n";
  // The rows are the right size here; the refusal comes from the text, which has no `startxref` to
  // point back at.
  EXPECT_FALSE(IsisPdfAppendPage(&other, info, rows));
  // One byte where two are needed is refused before the PDF text is looked at.
  EXPECT_FALSE(IsisPdfAppendPage(&pdf, info, std::vector<uint8_t>(1)));
}

}  // namespace

#endif
