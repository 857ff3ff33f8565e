// Image elements over files real producers wrote (img2pdf from JPEG and
// PNG, cairo, an inline image of gs), their data compared with what
// pdfimages extracts; and an image made by hand, written into a document
// as an XObject, that qpdf and pdfimages then read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter_chain.h"
#include "lym_doc.h"
#include "lym_parse.h"
#include "pc_test_docs.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pde_colorspace.h"
#include "pde_image.h"
#include "pde_rescache.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

using pctest::A;
using pctest::ReadAll;
using pctest::Save;

// Each test here sets PDEImage against outside tools. On the reading side a tool writes a PDF,
// Extracted takes pdfimages' samples as the reference, and the image element built from the same
// stream or inline data must give equal size, flags and samples. On the writing side an element is
// built from samples in memory, turned into an XObject, saved, and judged by qpdf and pdfimages.
// The fixture owns the temporary folder and the documents opened through Open. An image is
// released inside its test, before TearDown drops the document's cache and closes it.
const QSFixedMatrix kIdentity = {0x10000, 0, 0, 0x10000, 0, 0};
// In the order left, top, right, bottom, as 16.16 fixed numbers: 612 wide and 792 high, with the
// top above the bottom because y grows upward.
const QSFixedRect kLetter = {0, 792 << 16, 612 << 16, 0};

// The samples of a binary PGM or PPM file as pdfimages writes them.
struct Pnm {
  int width = 0, height = 0, channels = 0;
  std::string samples;
};
// Takes only the binary forms P5 and P6 with a maximum value of 255, so that one byte is one
// sample. Anything else answers false, though out may already be partly filled by then.
bool ReadPnm(const std::string &bytes, Pnm *out) {
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
  out->channels = bytes[1] == '6' ? 3 : 1;
  size_t at = 2;
  int values[3];
  // Reads width, height and maximum value in that order. After "P6", the text " 16 8 255" gives
  // 16, 8 and 255, with the position left just behind the last digit.
  for (int &v : values) {
    while (at < bytes.size() && std::isspace((unsigned char)bytes[at])) ++at;
    v = std::atoi(bytes.c_str() + at);
    while (at < bytes.size() && std::isdigit((unsigned char)bytes[at])) ++at;
  }
  // Exactly one byte is skipped, not a run of white space: the first sample may itself have the
  // value of a space or a newline.
  ++at;  // one white-space byte
  out->width = values[0];
  out->height = values[1];
  out->samples = bytes.substr(at);
  // The sample count must match exactly, so callers may index by the header's numbers: 16 x 8 in
  // colour needs 16 * 8 * 3 = 384 bytes.
  return values[2] == 255 && out->samples.size() == (size_t)out->width * out->height * out->channels;
}

// What pdfimages extracts of the only image of a file.
bool Extracted(const qstest::TempFolder &dir, const std::string &pdf, Pnm *out) {
  const std::string prefix = dir / "x";
  // Extracts of an earlier call are removed first, or a stale x-000.ppm would be found in place of
  // a new x-000.pgm. The semicolon makes the status that of pdfimages alone.
  if (qstest::RunCommand("rm -f " + qstest::ShellQuote(prefix) + "-*; pdfimages " + qstest::ShellQuote(pdf) + " " +
                         qstest::ShellQuote(prefix)) != 0)
    return false;
  // Colour images come out as .ppm and gray ones as .pgm; an empty read is taken to mean that the
  // first name does not exist.
  std::string file = qstest::ReadWholeFile(prefix + "-000.ppm");
  if (file.empty()) file = qstest::ReadWholeFile(prefix + "-000.pgm");
  return ReadPnm(file, out);
}

// Callback for LymObjEnum: 1 goes on to the next entry, 0 ends the walk at the first stream. The
// caller's LymObj stays as it was when no entry is a stream.
QSBool QSCALL FirstStream(LymObj, LymObj value, void *clientData) {
  if (LymObjGetType(value) != LymTypeStream) return 1;
  *static_cast<LymObj *>(clientData) = value;
  return 0;
}

class PDEImageFiles : public pctest::PageCraftTest {
 protected:
  void TearDown() override {
    // The cache is dropped while the document is still open, since its key, the LymDoc, is got
    // from the PDDoc.
    for (PDDoc d : docs) {
      PDEResCacheDrop(PDDocGetLymDoc(d));
      PDDocClose(d);
    }
    PageCraftTest::TearDown();
  }
  PDDoc Open(const std::string &path) {
    QSPathName p = QSPathFromCString(path.c_str());
    PDDoc d = PDDocOpen(p, nullptr, nullptr, 0);
    QSFileSysReleasePath(nullptr, p);
    // Recorded here so that TearDown closes it, also when an assertion ends the test early; tests
    // must not close it themselves.
    docs.push_back(d);
    return d;
  }
  // The page's dictionary and its first image XObject.
  LymObj FirstImage(PDDoc d, LymObj *pageDict) {
    PDPage page = PDDocAcquirePage(d, 0);
    *pageDict = PDPageGetLymObj(page);
    // The page is given back at once; its dictionary is still used afterwards, which relies on the
    // document staying open in docs.
    PDPageRelease(page);
    LymObj xobjects = LymDictGetValue(LymDictGetValue(*pageDict, A("Resources")), A("XObject"));
    // Null is the answer for a page without an XObject dictionary or without a stream in it; the
    // caller checks the type before building an image.
    LymObj image = LymObjGetNull();
    if (LymObjGetType(xobjects) == LymTypeDict) LymObjEnum(xobjects, FirstStream, &image);
    return image;
  }

  qstest::TempFolder dir{"pdeimage"};
  std::vector<PDDoc> docs;
};

TEST_F(PDEImageFiles, XObjectsOfImg2pdfAndCairoReadAsPdfimagesExtractsThem) {
  QS_NATIVE_ONLY("img2pdf, ImageMagick, cairo and poppler");
  for (const char *tool : {"img2pdf", "convert", "pdfimages"}) QS_REQUIRE_TOOL(tool);
  // Rows are addressed by the surface's stride, which may be larger than 16 * 4 bytes. The three
  // colour bytes vary differently with x and y, so swapped channels or rows would show.
  dir.Write("draw_with_cairo.py",
            "import cairo, sys\n"
            "img = cairo.ImageSurface(cairo.FORMAT_RGB24, 16, 8)\n"
            "buf = img.get_data(); st = img.get_stride()\n"
            "for y in range(8):\n"
            "  for x in range(16):\n"
            "    o = y * st + x * 4\n"
            "    buf[o] = (x * 16) & 255; buf[o + 1] = (y * 32) & 255; buf[o + 2] = ((x + y) * 8) & 255\n"
            "    buf[o + 3] = 255\n"
            "img.mark_dirty()\n"
            "s = cairo.PDFSurface(sys.argv[1], 200, 200)\n"
            "cr = cairo.Context(s); cr.scale(10, 10); cr.set_source_surface(img, 2, 2); cr.paint(); s.finish()\n");
  const struct Case {
    const char *name;
    std::string make;  // writes f.pdf in the folder
    const char *filter;
    QSInt32 width, height;
    bool indexed, interpolate;
    // JPEG decoders may round differently, hence 2 for DCTDecode; Flate is lossless, so those rows
    // allow no difference.
    int tolerance;  // largest sample difference from poppler's decoder
  } cases[] = {
      {"img2pdf JPEG", "convert -size 40x30 gradient:red-blue g.jpg && img2pdf g.jpg -o f.pdf", "DCTDecode", 40, 30,
       false, false, 2},
      {"img2pdf PNG", "convert -size 37x21 -depth 8 gradient:yellow-navy PNG24:g.png && img2pdf g.png -o f.pdf",
       "FlateDecode", 37, 21, false, false, 0},
      {"img2pdf palette PNG", "convert -size 40x30 -depth 8 gradient:yellow-green g.png && img2pdf g.png -o f.pdf",
       "FlateDecode", 40, 30, true, false, 0},
      {"cairo", "/usr/bin/python3 draw_with_cairo.py f.pdf", "FlateDecode", 16, 8, false, true, 0},
  };
  for (size_t row = 0; row < sizeof cases / sizeof cases[0]; ++row) {
    const Case &c = cases[row];
    SCOPED_TRACE(c.name);
    // Each its own file: an open document is found again by its path.
    const std::string pdf = dir / ("f" + std::to_string(row) + ".pdf");
    // The old f.pdf and g.* go first, so a failed tool cannot pass with the previous row's output,
    // and g.jpg below is this row's own. The && chain turns any failing step into a non-zero
    // status.
    ASSERT_EQ(qstest::RunCommand("cd " + qstest::ShellQuote(dir.dir()) + " && rm -f f.pdf g.* && " + c.make +
                                 " && mv f.pdf " + qstest::ShellQuote(pdf)),
              0);
    Pnm want;
    ASSERT_TRUE(Extracted(dir, pdf, &want));
    PDDoc d = Open(pdf);
    LymObj page;
    LymObj stream = FirstImage(d, &page);
    ASSERT_EQ(LymObjGetType(stream), LymTypeStream);
    PDEImage image = PDEImageCreateFromLymObj(&stream, &kIdentity, nullptr, nullptr);
    PDEImageAttrs a;
    PDEImageGetAttrs(image, &a, sizeof a);
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.bitsPerComponent, 8);
    EXPECT_EQ((a.flags & kPDEImageIsIndexed) != 0, c.indexed);
    EXPECT_EQ((a.flags & kPDEImageInterpolate) != 0, c.interpolate);
    // A plain PDEFilterArray serves here because each of these streams has a single filter; longer
    // lists need a block sized by PDEFilterArraySize.
    PDEFilterArray list;
    ASSERT_EQ(PDEImageGetFilterArray(image, &list), 1);
    EXPECT_EQ(QSAtomGetString(list.spec[0].filterName), std::string(c.filter));
    // An Indexed image stores one index byte per pixel, the others three samples: 40 x 30 is 1200
    // bytes for the palette row and 3600 for the JPEG.
    const QSInt32 comps = c.indexed ? 1 : 3;
    ASSERT_EQ(PDEImageGetDataLen(image), c.width * c.height * comps);
    std::string samples((size_t)PDEImageGetDataLen(image), '\0');
    PDEImageGetData(image, 0, samples.data());
    // The stream and the buffer call must give the same decoded bytes.
    EXPECT_TRUE(ReadAll(PDEImageGetDataStm(image, 0)) == samples);
    // pdfimages writes colours, not indices, so each index is replaced by its three palette bytes
    // before the comparison.
    if (c.indexed) {
      // Indices through the palette.
      PDEColorSpace space = PDEImageGetColorSpace(image);
      // Room for the most entries an 8-bit index can reach, whatever size the palette turns out to
      // have.
      std::vector<unsigned char> lookup(256 * 3);
      const QSInt32 size = PDEColorSpaceGetLookup(space, lookup.data());
      std::string rgb;
      for (unsigned char index : samples) {
        // Checks the last byte of the entry: index 2 needs bytes 6 to 8, so a palette of 9 bytes
        // passes and one of 8 fails.
        ASSERT_LT(index * 3 + 2, size);
        rgb.append(reinterpret_cast<const char *>(&lookup[index * 3]), 3);
      }
      samples = rgb;
    }
    ASSERT_EQ(want.width, c.width);
    // Must come before the loop, which indexes both strings by the length of one.
    ASSERT_EQ(samples.size(), want.samples.size());
    int worst = 0;
    for (size_t i = 0; i < samples.size(); ++i)
      worst = std::max(worst, std::abs((unsigned char)samples[i] - (unsigned char)want.samples[i]));
    EXPECT_LE(worst, c.tolerance);
    if (std::string(c.filter) == "DCTDecode") {
      // Undecoded, the stream is the JPEG file itself.
      EXPECT_TRUE(ReadAll(PDEImageGetDataStm(image, kPDEImageRawData)) == dir.Read("g.jpg"));
    }
    PDERelease(image);
  }
}

// Reads the inline image by hand out of the page's content, then gives dictionary and decoded data
// to PDEImageCreateInline, as a content parser would.
TEST_F(PDEImageFiles, AnInlineImageOfGsReadsAsPdfimagesExtractsIt) {
  QS_NATIVE_ONLY("gs and poppler");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("pdfimages");
  // Small enough for gs to write it inline, compressed with a predictor.
  dir.Write("i.ps",
            "%!PS\n100 100 translate 80 60 scale\n"
            "4 3 8 [4 0 0 -3 0 3] "
            "<ff000000ff000000ffffffff00ff00ff00ff0000ffffff80808040404020202010101000ffff> false 3 colorimage\n"
            "showpage\n");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + qstest::ShellQuote(dir / "i.pdf") +
                               " " + qstest::ShellQuote(dir / "i.ps")),
            0);
  Pnm want;
  ASSERT_TRUE(Extracted(dir, dir / "i.pdf", &want));
  PDDoc d = Open(dir / "i.pdf");
  PDPage page = PDDocAcquirePage(d, 0);
  LymObj contents = LymDictGetValue(PDPageGetLymObj(page), A("Contents"));
  PDPageRelease(page);
  // Contents may be one stream or an array of them; for an array only the first is searched.
  if (LymObjGetType(contents) == LymTypeArray) contents = LymArrayGetElem(contents, 0);
  const std::string content = ReadAll(LymStreamOpenData(contents, 2));
  const size_t bi = content.find("BI");
  ASSERT_NE(bi, std::string::npos) << "gs wrote no inline image";

  // The dictionary up to ID, then the data decoded through its filters.
  QSStream s = QSMemStreamOpen(content.data(), (QSInt32)content.size());
  // Two bytes past the find lies the end of the BI operator, so parsing starts at the first key of
  // the dictionary.
  QSStreamSeek(s, (QSInt32)(bi + 2), 0);
  LymDoc lym = PDDocGetLymDoc(d);
  LymObj dict = LymDocParseObj(lym, s);
  ASSERT_EQ(LymObjGetType(dict), LymTypeDict);
  QSStreamGetc(s);  // the white-space byte after ID
  QSStream top = FilterOpenChain(dict, LymObjGetNull(), 1, s);
  // One byte more than the 4 * 3 * 3 = 36 expected, so that data running on too long reads as 37
  // instead of being cut to a right-looking 36.
  std::string data(4 * 3 * 3 + 1, '\0');
  const QSInt32 got = QSStreamRead(data.data(), 1, (QSInt32)data.size(), top);
  // With no filter the chain's top is the source itself. Otherwise the filters above s are closed
  // first, and s is closed once, separately.
  if (top != s) QSStreamCloseChain(top, s);
  QSStreamClose(s);
  ASSERT_EQ(got, 36);
  data.resize(36);

  // One byte to either side of 36 shows that the length must match exactly, not merely suffice.
  const struct Case {
    const char *name;
    size_t length;
    QSErrorCode error;
  } cases[] = {{"whole", 36, 0}, {"a byte short", 35, QSErrBadParm}, {"a byte over", 37, QSErrBadParm}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string given = data;
    // Cuts or pads with a zero byte, so the buffer really holds as many bytes as the call is told.
    given.resize(c.length, '\0');
    PDEImage image = nullptr;
    EXPECT_EQ(Raised([&] {
                image = PDEImageCreateInline(&dict, &kIdentity, nullptr, nullptr, given.data(), (QSInt32)c.length);
              }),
              c.error);
    if (c.error) continue;
    PDEImageAttrs a;
    PDEImageGetAttrs(image, &a, sizeof a);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.height, 3);
    EXPECT_EQ(QSAtomGetString(PDEColorSpaceGetName(PDEImageGetColorSpace(image))), std::string("DeviceRGB"));
    // Its filters are named by abbreviation: the data are held decoded.
    EXPECT_EQ(PDEImageGetFilterArray(image, nullptr), 0);
    std::string samples(36, '\0');
    PDEImageGetData(image, 0, samples.data());
    // Compared both with pdfimages and with the data handed in, which tells a wrong decode above
    // from a change made by the element.
    EXPECT_TRUE(samples == want.samples);
    EXPECT_TRUE(samples == data);
    PDERelease(image);
  }
}

TEST_F(PDEImageFiles, AnImageMadeByHandIsWrittenAsAnXObjectToolsAccept) {
  QS_NATIVE_ONLY("qpdf and poppler");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdfimages");
  std::string rgb;
  // The largest values are 11 * 20 = 220 and 7 * 30 = 210, so no sample wraps; the first pixel is
  // 0, 0, 0x80, as the table below expects.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) rgb += {(char)(x * 20), (char)(y * 30), (char)0x80};
  std::string indices;
  for (int i = 0; i < 12 * 8; ++i) indices += (char)(i % 3);
  // The length is given because the zero bytes would end a C string. Index 0 is red, which is the
  // first pixel of the Indexed row.
  const std::string palette("\xff\x00\x00\x00\xff\x00\x00\x00\xff", 9);
  // A filter list ends in a variable number of entries, so its storage is a byte block. The blocks
  // must outlive the table, which keeps pointers into them.
  std::vector<char> flate(PDEFilterArraySize(1)), hexFlate(PDEFilterArraySize(2));
  auto *one = reinterpret_cast<PDEFilterArray *>(flate.data());
  one->numFilters = 1;
  one->spec[0] = {LymObjGetNull(), LymObjGetNull(), A("FlateDecode")};
  auto *two = reinterpret_cast<PDEFilterArray *>(hexFlate.data());
  two->numFilters = 2;
  // Filters stand in decoding order: the hex layer is outermost in the stored data and is undone
  // first.
  two->spec[0] = {LymObjGetNull(), LymObjGetNull(), A("ASCIIHexDecode")};
  two->spec[1] = {LymObjGetNull(), LymObjGetNull(), A("FlateDecode")};

  const struct Case {
    const char *name;
    bool indexed;
    const PDEFilterArray *filters;
    const char *listed;     // the row pdfimages -list gives, from "type" to "interp"
    unsigned char r, g, b;  // its first pixel
  } cases[] = {
      {"RGB through Flate", false, one, "image 12 8 rgb 3 8 image no", 0, 0, 0x80},
      {"Indexed through hex and Flate", true, two, "image 12 8 index 1 8 image no", 0xff, 0, 0},
  };
  for (size_t row = 0; row < sizeof cases / sizeof cases[0]; ++row) {
    const Case &c = cases[row];
    SCOPED_TRACE(c.name);
    // An Indexed space's array belongs to a document of its own.
    LymDoc other = LymDocNew(0);
    PDEColorSpace space;
    if (c.indexed) {
      LymObj cs = LymArrayNew(other, 0, 4);
      LymArrayPutElem(cs, 0, LymNameNew(other, 0, A("Indexed")));
      LymArrayPutElem(cs, 1, LymNameNew(other, 0, A("DeviceRGB")));
      // The highest index, not the count: 2 means three entries, matching the palette's 3 * 3 = 9
      // bytes.
      LymArrayPutElem(cs, 2, LymIntegerNew(other, 0, 2));
      LymArrayPutElem(cs, 3, LymStringNew(other, 0, palette.data(), (QSInt32)palette.size()));
      space = PDEColorSpaceCreateFromLymObj(&cs);
    } else {
      space = PDEColorSpaceCreateFromName(A("DeviceRGB"));
    }
    const std::string &data = c.indexed ? indices : rgb;
    const PDEImageAttrs a = {kPDEImageIsLymObj, 12, 8, 8, {}};
    PDEImage image = PDEImageCreate(&a, sizeof a, &kIdentity, 0, space, nullptr, c.filters, nullptr, data.data(),
                                    (QSInt32)data.size());
    // The image is still used below, so it must hold its own reference to the space.
    PDERelease(space);

    PDDoc out = PDDocCreate();
    PDPage page = PDDocCreatePage(out, -1, kLetter);
    LymDoc lym = PDDocGetLymDoc(out);
    LymObj x = PDEObjectGetLymObjInDoc(image, lym);
    PDERelease(image);
    // The space's own document is closed before the save, so the XObject must no longer need
    // anything from it.
    PDEResCacheCloseDoc(other);
    // The matrix spreads the unit square of the image over 240 x 160 units with its lower left
    // corner at (100, 300).
    pctest::DrawXObjects(page, {{"Im0", x}}, "q 240 0 0 160 100 300 cm /Im0 Do Q\n");
    PDPageRelease(page);
    const std::string file = dir / ("made" + std::to_string(row) + ".pdf");
    Save(out, file);
    PDEResCacheDrop(lym);
    PDDocClose(out);

    EXPECT_TRUE(qstest::QpdfAccepts(file));
    // The one image as pdfimages lists it, its columns squeezed to single spaces.
    std::string list = qstest::CommandOutput("pdfimages -list " + qstest::ShellQuote(file) +
                                             " | sed -n 3p | tr -s ' ' | cut -d' ' -f4-11");
    while (!list.empty() && (list.back() == '\n' || list.back() == ' ')) list.pop_back();
    EXPECT_EQ(list, c.listed);
    // Two heading lines and one row: the file holds exactly one image.
    EXPECT_EQ(qstest::CommandOutput("pdfimages -list " + qstest::ShellQuote(file) + " | wc -l"), "3\n");
    // The first pixel pdfimages extracts, through the palette for Indexed.
    Pnm got;
    ASSERT_TRUE(Extracted(dir, file, &got));
    // Three channels also for the Indexed row, since pdfimages resolves the palette when it
    // extracts.
    ASSERT_EQ(got.channels, 3);
    EXPECT_EQ((unsigned char)got.samples[0], c.r);
    EXPECT_EQ((unsigned char)got.samples[1], c.g);
    EXPECT_EQ((unsigned char)got.samples[2], c.b);
  }
}

}  // namespace
