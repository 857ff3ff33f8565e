// Thumbnails made by drawing pages into a memory device, stored, read back
// and drawn; the saved file judged by qpdf, which decodes our streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drawing_test.h"
#include "gport.h"
#include "lym_obj.h"
#include "page_render_util.h"
#include "pd_calib.h"
#include "pd_page_content.h"
#include "pd_save.h"
#include "pd_thumb.h"
#include "qs_atom.h"
#include "qs_stream.h"
#include "qs_time.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

// The allocator's user pointer is ignored by both callbacks, which is why kHeap passes nullptr for
// it.
void *QSCALL Allocate(size_t size, void *) { return std::malloc(size); }
void QSCALL Release(void *block, void *) { std::free(block); }
const GPortAllocator kHeap = {Allocate, Release, nullptr};

// Length counts the data alone: the newline after "stream" and the one before "endstream" are
// outside it, so "0.25 g" gives 6.
std::string Stream(const std::string &data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Page 1: large blocks of colour in RGB, CMYK and gray on a 288-point square
// (a 36 x 36 thumbnail). Page 2: a Letter page. Page 3: carries a thumbnail
// already, made of gray samples. Page 4: a thumbnail over a CMYK base.
std::string ColourFile() {
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R 9 0 R] /Count 4 >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 288 288] /Contents 4 0 R >>");
  // PDF's y axis points up, so y 144 to 288 is the top half: red top left, blue top right, CMYK
  // red bottom left and gray bottom right. The tests look the blocks up by these places in rows
  // counted from the top.
  pdf.Add(4, Stream("1 0 0 rg 0 144 144 144 re f 0 0 1 rg 144 144 144 144 re f "
                    "0 1 1 0 k 0 0 144 144 re f 0.25 g 144 0 144 144 re f"));
  pdf.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  pdf.Add(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 80 80] /Thumb 7 0 R >>");
  // Two by two samples of one byte make the Length of 4. The colour space is given by reference to
  // object 8, so reading it has to follow the reference.
  pdf.Add(7,
          "<< /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace 8 0 R /Length 4 >>\nstream\n"
          "\x10\x20\x30\x40\nendstream");
  pdf.Add(8, "/DeviceGray");
  pdf.Add(9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 80 80] /Thumb 10 0 R >>");
  // One CMYK pixel is four bytes, so the stream itself is consistent; it is the base colour space
  // that PDDocAcquireThumb turns down.
  pdf.Add(10,
          "<< /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceCMYK /Length 4 >>\nstream\n"
          "\x10\x20\x30\x40\nendstream");
  return pdf.Build();
}

struct Pixels {
  QSInt32 w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // Row 0 is the top row and rows carry no padding: in a 36-pixel-wide image, (9, 27) is at byte
  // (27 * 36 + 9) * 3 = 2943. There is no range check, so callers assert the size first.
  const uint8_t *at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

// Draws through a port on a 24-bit memory device of w x h pixels.
template <class F>
Pixels DrawInto(QSInt32 w, QSInt32 h, bool calibrate, F &&draw) {
  Pixels p;
  p.w = w, p.h = h;
  // The buffer starts as mid gray, so a pixel that drawing misses is told apart from painted black
  // or white.
  p.rgb.assign((size_t)w * h * 3, 0x80);
  DevFrame frame = {};
  // The frame's sides are 16 bits, so w and h must stay below 32768.
  frame.right = (QSInt16)w, frame.bottom = (QSInt16)h;
  // The device draws straight into p.rgb, so the vector must not be resized until the device is
  // closed. A row takes exactly w * 3 bytes, the layout that Pixels::at expects.
  frame.rowBytes = w * 3, frame.colourKind = 1, frame.depth = 24, frame.base = p.rgb.data();
  DevRecord dev = {};
  EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", &kHeap, &frame, nullptr));
  if (calibrate) {
    // Calibration is given to the device before the port is made on it.
    EXPECT_TRUE(PDCalibGiveToDevice(&dev));
  }
  GPort *port = GPortCreate(&kHeap, 0, nullptr, &dev);
  EXPECT_NE(port, nullptr);
  if (port) draw(port);
  // The port goes before the device it draws on.
  GPortDestroy(port);
  DevClose(&dev);
  return p;
}

class ThumbTest : public contenttest::DrawingTest {
 protected:
  qstest::TempFolder dir{"thumbs"};

  // A document of its own each time (an open file would be answered again).
  PDDoc OpenColours() {
    // The counter is static, so names go on rising across tests, and a test that opens several
    // documents gets a new path for each.
    static int serial = 0;
    const std::string path = dir.Write("colours" + std::to_string(++serial) + ".pdf", ColourFile());
    PDDoc doc = nullptr;
    // A failed open is recorded here but does not stop the test, so callers assert that the
    // document is not null before they use it.
    EXPECT_EQ(pagerender::OpenFile(path, false, &doc), 0);
    return doc;
  }

  // The page index counts from 0. The thumbnail belongs to the document, so it is still used after
  // the page is released; a page without one gives an object of type LymTypeNull.
  static LymObj ThumbOf(PDDoc doc, QSInt32 page) {
    PDPage p = PDDocAcquirePage(doc, page);
    LymObj t = LymDictGetValue(PDPageGetLymObj(p), QSAtom_Thumb);
    PDPageRelease(p);
    return t;
  }

  // Names come in the order of the Filter array, which is the order of decoding: ASCII85 first
  // means that the text encoding is the outermost layer.
  static std::vector<QSAtom> FilterNames(LymObj stream) {
    std::vector<QSAtom> names;
    LymObj f = LymDictGetValue(LymStreamGetDict(stream), QSAtom_Filter);
    for (QSInt32 i = 0; i < LymArrayGetLength(f); ++i) names.push_back(LymNameGetAtom(LymArrayGetElem(f, i)));
    return names;
  }

  // The thumbnail of a page read back and drawn one pixel per sample.
  static Pixels ReadBack(PDDoc doc, QSInt32 page) {
    PDThumb t = PDDocAcquireThumb(doc, page);
    EXPECT_NE(t, nullptr);
    // On failure the result is 0 x 0 with an empty buffer, so callers check the width before they
    // call at().
    if (!t) return {};
    QSInt32 w = 0, h = 0;
    PDThumbGetSize(t, &w, &h);
    // The device is given no calibration, so the colours are those the thumbnail itself yields,
    // even while the calibration setting is on.
    Pixels p = DrawInto(w, h, false, [&](GPort *port) { PDThumbDraw(t, port); });
    PDThumbRelease(t);
    return p;
  }
};

// Sides are cut, not rounded: 612 / 8 = 76.5 gives 76. For 1000 x 500 an eighth would be 125, so
// the long side is limited; 106 / 1000 cut to 16.16 is 6946 / 65536, which makes 105.99 and 52.99,
// matching the 105 and 52 expected. 848 / 8 lands exactly on 106 and is kept.
TEST(ThumbSize, IsAnEighthWithNoSideAbove106) {
  const struct {
    QSInt32 W, H, w, h;
  } cases[] = {{612, 792, 76, 99}, {595, 842, 74, 105}, {1000, 500, 105, 52}, {288, 288, 36, 36}, {848, 10, 106, 1}};
  for (const auto &c : cases) {
    QSInt32 w = 0, h = 0;
    PDThumbSizeForPage(c.W, c.H, &w, &h, nullptr);
    EXPECT_EQ(w, c.w) << c.W << "x" << c.H;
    EXPECT_EQ(h, c.h) << c.W << "x" << c.H;
  }
}

// In the cube, red changes slowest and blue fastest in steps of 51, so an entry is 36r + 6g + b
// with r, g and b from 0 to 5: entry 36 is (51, 0, 0). The ten grays are the multiples of 17 that
// the cube lacks: 17, 34, 68, 85, 119, 136, 170, 187, 221 and 238.
TEST(ThumbPalette, CubeThenTenGraysThenWhite) {
  uint8_t p[768];
  PDThumbGetPalette(p);
  const struct {
    int entry;
    uint8_t r, g, b;
  } cases[] = {{0, 0, 0, 0},      {1, 0, 0, 51},     {6, 0, 51, 0},        {36, 51, 0, 0},       {215, 255, 255, 255},
               {216, 17, 17, 17}, {217, 34, 34, 34}, {225, 238, 238, 238}, {226, 255, 255, 255}, {255, 255, 255, 255}};
  for (const auto &c : cases) {
    EXPECT_EQ(p[c.entry * 3], c.r) << c.entry;
    EXPECT_EQ(p[c.entry * 3 + 1], c.g) << c.entry;
    EXPECT_EQ(p[c.entry * 3 + 2], c.b) << c.entry;
  }
}

TEST_F(ThumbTest, RgbThumbnailIsStoredAsDctAndEqualsThePageDrawnAtItsSize) {
  PDDoc doc = OpenColours();
  ASSERT_NE(doc, nullptr);
  docs_.push_back(doc);
  int stored = 0;
  // The first member is the size of the struct. The last callback counts the stored thumbnails
  // through the client pointer, so pages 0 to 1, both ends included, must bring the count to 2.
  PDThumbCreationProcs procs = {sizeof procs, nullptr, nullptr,
                                [](PDThumb, void *data) { ++*static_cast<int *>(data); }};
  // A hival of 0 with no lookup table asks for direct samples, not indexed ones.
  PDDocCreateThumbs(doc, 0, 1, &procs, &stored, QSAtom_DeviceRGB, 8, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(stored, 2);
  const LymObj thumb = ThumbOf(doc, 0);
  ASSERT_EQ(LymObjGetType(thumb), LymTypeStream);
  EXPECT_EQ(FilterNames(thumb), (std::vector<QSAtom>{QSAtom_ASCII85Decode, QSAtom_DCTDecode}));
  const LymObj dict = LymStreamGetDict(thumb);
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(dict, QSAtom_Width)), 36);
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(dict, QSAtom_BitsPerComponent)), 8);
  EXPECT_FALSE(LymDictHasKey(dict, QSAtom_DecodeParms));
  const LymObj space = LymDictGetValue(dict, QSAtom_ColorSpace);
  // The space is held by reference, yet LymNameGetAtom below still reads the name behind it. Being
  // indirect is what lets several thumbnails share one object.
  EXPECT_TRUE(LymObjIsIndirect(space));
  EXPECT_EQ(LymNameGetAtom(space), QSAtom_DeviceRGB);
  // The Letter page's thumbnail shares the colour space.
  EXPECT_TRUE(LymObjEqual(LymDictGetValue(LymStreamGetDict(ThumbOf(doc, 1)), QSAtom_ColorSpace), space));

  const Pixels got = ReadBack(doc, 0);
  ASSERT_EQ(got.w, 36);
  ASSERT_EQ(got.h, 36);
  qstest::Raster page;
  std::vector<std::string> warnings;
  // At 9 dots per inch, 288 points become 288 * 9 / 72 = 36 pixels, the thumbnail's own size, so
  // samples compare one to one.
  ASSERT_EQ(pagerender::DrawPage(doc, 0, 9.0, 36, 36, &page, &warnings), 0);
  long total = 0;
  int worst = 0;
  for (size_t i = 0; i < got.rgb.size(); ++i) {
    const int d = std::abs((int)got.rgb[i] - (int)page.rgb[i]);
    total += d;
    worst = std::max(worst, d);
  }
  // The mean leaves room for JPEG loss, which gathers along the seams between blocks; the points
  // checked below lie well inside them.
  EXPECT_LT(total / (double)got.rgb.size(), 4.0);
  // Inside the blocks: red, blue, CMYK red and a quarter gray.
  const struct { int x, y, r, g, b; } blocks[] = {{9, 9, 255, 0, 0}, {27, 9, 0, 0, 255}, {27, 27, 64, 64, 64}};
  // Each quarter is 18 pixels wide, so 9 and 27 are the middles. The expected 64 is 0.25 * 255,
  // rounded.
  for (const auto &b : blocks) {
    const uint8_t *p = got.at(b.x, b.y);
    EXPECT_NEAR(p[0], b.r, 12) << b.x << "," << b.y;
    EXPECT_NEAR(p[1], b.g, 12) << b.x << "," << b.y;
    EXPECT_NEAR(p[2], b.b, 12) << b.x << "," << b.y;
    EXPECT_NEAR(p[0], page.rgb[(size_t)(b.y * 36 + b.x) * 3], 6);
  }
  // CMYK red depends on the conversion to RGB and need not be pure 255, 0, 0, so it gets bounds
  // instead of an exact colour.
  const uint8_t *cmyk = got.at(9, 27);
  EXPECT_GT(cmyk[0], 200);
  EXPECT_LT(cmyk[1], 60);
  EXPECT_LT(cmyk[2], 60);

  // Saved, the thumbnail decodes in qpdf to the same samples.
  const std::string saved = dir.Path("saved.pdf");
  QSPathName path = QSPathFromCString(saved.c_str());
  PDDocSave(doc, PDSaveFull | PDSaveCopy, path, nullptr, nullptr, nullptr);
  QSFileSysReleasePath(nullptr, path);
  EXPECT_TRUE(qstest::QpdfAccepts(saved));
  if (qstest::RequireTool("qpdf")) {
    int status = -1;
    // Object 3 is the first page in ColourFile, so this lookup relies on the full save keeping
    // that object number.
    const std::string pageObj = qstest::CommandOutput("qpdf --show-object=3 " + qstest::ShellQuote(saved), &status);
    ASSERT_EQ(status, 0);
    const size_t key = pageObj.find("/Thumb ");
    ASSERT_NE(key, std::string::npos) << pageObj;
    // The key with its space is 7 characters, and the text up to the next space is the object
    // number: "/Thumb 12 0 R" gives "12", the form that qpdf's show-object option takes.
    const std::string ref = pageObj.substr(key + 7, pageObj.find(' ', key + 7) - key - 7);
    // Without decode-level=all, qpdf leaves DCT data compressed, and the size check below would
    // compare a JPEG file with raw samples.
    const std::string raw = qstest::CommandOutput(
        "qpdf --show-object=" + ref + " --filtered-stream-data --decode-level=all " + qstest::ShellQuote(saved));
    ASSERT_EQ(raw.size(), got.rgb.size());
    // Two JPEG decoders: a few levels apart.
    long sum = 0;
    int most = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      const int d = std::abs((int)(uint8_t)raw[i] - (int)got.rgb[i]);
      sum += d;
      // Chroma is upsampled differently where the blocks meet.
      const size_t x = i / 3 % 36, y = i / 3 / 36;
      // The seam runs between pixels 17 and 18 both ways, so columns and rows 16 to 19 are left
      // out of the largest difference. They still count towards the mean.
      if ((x < 16 || x > 19) && (y < 16 || y > 19)) most = std::max(most, d);
    }
    EXPECT_LT(sum / (double)raw.size(), 1.5);
    EXPECT_LE(most, 40);
  }
}

TEST_F(ThumbTest, CalibratedDisplayGivesTheColoursOfTheCalibratedPage) {
  PDDoc doc = OpenColours();
  ASSERT_NE(doc, nullptr);
  docs_.push_back(doc);
  PDCalibRecompute();
  // The setting is not tied to a document, and it has to be on before the thumbnail is made, since
  // this test checks the colours fixed at creation.
  ASSERT_TRUE(PDSetUseColorCalibration(1));
  PDDocCreateThumbs(doc, 0, 0, nullptr, nullptr, QSAtom_DeviceRGB, 8, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  const Pixels got = ReadBack(doc, 0);
  ASSERT_EQ(got.w, 36);
  // The page drawn at the thumbnail's size on a calibrated device.
  PDPage page = PDDocAcquirePage(doc, 0);
  const Pixels want = DrawInto(36, 36, true, [&](GPort *port) {
    // 0x2000 is 1/8 in 16.16. The negative vertical scale turns PDF's upward y into rows going
    // down, and the shift of 36 brings it into range: y = 288 maps to -36 + 36 = 0, the top row.
    const QSFixedMatrix m = {0x2000, 0, 0, -0x2000, 0, 36 << 16};
    GPortSetMatrix(port, &m, 0);
    PDPageDrawContentsToDevice(page, port, nullptr, 0x2000, 0x41, nullptr, nullptr, nullptr);
  });
  PDPageRelease(page);
  // The four points are the middles of the blocks, away from the seams that JPEG blurs.
  for (const auto &xy : {std::pair{9, 9}, std::pair{27, 9}, std::pair{9, 27}, std::pair{27, 27}})
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.at(xy.first, xy.second)[k], want.at(xy.first, xy.second)[k], 12);
  const uint8_t *cmyk = got.at(9, 27);
  EXPECT_GT(cmyk[0], 150);
  EXPECT_LT(cmyk[1], 100);
  // Turned off again so that later tests draw without calibration.
  PDSetUseColorCalibration(0);
}

TEST_F(ThumbTest, IndexedAndCmykRequestsAndTheirStreams) {
  uint8_t palette[768];
  PDThumbGetPalette(palette);
  // Sixteen entries for 8 bits: padded to 256 when stored.
  uint8_t few[48] = {0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255};
  uint8_t grays[16];
  // Gray entries take one byte each, and steps of 17 spread 16 levels over 0 to 255.
  for (int i = 0; i < 16; ++i) grays[i] = (uint8_t)(i * 17);
  const struct {
    const char *name;
    QSAtom space;
    QSInt32 bpc, hival;
    const uint8_t *lookup;
    // The second filter depends on the samples: LZW for indexed and gray ones, DCT for direct
    // colour. JPEG loss would turn palette indices into unrelated colours.
    QSAtom second;
    QSInt32 lookupBytes;  // 0: not indexed
  } cases[] = {
      {"palette over RGB", QSAtom_DeviceRGB, 8, 255, palette, QSAtom_LZWDecode, 768},
      {"short palette", QSAtom_DeviceRGB, 8, 15, few, QSAtom_LZWDecode, 768},
      {"gray levels", QSAtom_DeviceGray, 4, 15, grays, QSAtom_LZWDecode, 16},
      {"direct gray", QSAtom_DeviceGray, 8, 0, nullptr, QSAtom_LZWDecode, 0},
      {"CMYK made as RGB", QSAtom_DeviceCMYK, 8, 0, nullptr, QSAtom_DCTDecode, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PDDoc doc = OpenColours();
    ASSERT_NE(doc, nullptr);
    docs_.push_back(doc);
    PDDocCreateThumbs(doc, 0, 0, nullptr, nullptr, c.space, c.bpc, c.hival, c.lookup, nullptr, nullptr, nullptr,
                      nullptr);
    const LymObj thumb = ThumbOf(doc, 0);
    ASSERT_EQ(LymObjGetType(thumb), LymTypeStream);
    EXPECT_EQ(FilterNames(thumb), (std::vector<QSAtom>{QSAtom_ASCII85Decode, c.second}));
    const LymObj space = LymDictGetValue(LymStreamGetDict(thumb), QSAtom_ColorSpace);
    if (c.lookupBytes) {
      ASSERT_EQ(LymArrayGetLength(space), 4);
      // The stored top index follows the bit depth, not the hival asked for: the short palette
      // asks for 15 and gets 255, while 4-bit gray gets 15.
      EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(space, 2)), (1 << c.bpc) - 1);
      const LymObj table = LymArrayGetElem(space, 3);
      EXPECT_EQ(FilterNames(table), (std::vector<QSAtom>{QSAtom_ASCII85Decode, QSAtom_LZWDecode}));
      QSStream data = LymStreamOpenData(table, 2);
      // The buffer is larger than the longest table of 768 bytes, so a table stored too long shows
      // up in the count read.
      std::vector<uint8_t> bytes(2000);
      EXPECT_EQ(QSStreamRead(bytes.data(), 1, (QSInt32)bytes.size(), data), c.lookupBytes);
      QSStreamClose(data);
      // Compares just the entries supplied, such as (15 + 1) * 3 = 48 bytes for the short palette;
      // the padding is checked by length alone.
      EXPECT_EQ(memcmp(bytes.data(), c.lookup, (size_t)(c.hival + 1) * (c.space == QSAtom_DeviceRGB ? 3 : 1)), 0);
    }
    const Pixels got = ReadBack(doc, 0);
    ASSERT_EQ(got.w, 36);
    // The red block reads back red, or as its gray level.
    const uint8_t *p = got.at(9, 9);
    if (c.space == QSAtom_DeviceGray) {
      // Red weighs about 0.3 in luminance, and 0.3 * 255 is about 76. The margin of 20 covers the
      // 17-step ramp, whose nearest levels are 68 and 85.
      EXPECT_NEAR(p[0], 76, 20);
      EXPECT_EQ(p[0], p[2]);
    } else {
      EXPECT_GT(p[0], 200);
      EXPECT_LT(p[1], 40);
    }
  }
}

TEST_F(ThumbTest, CreationSkipsExistingThumbnailsAndDeleteThenCreateRebuilds) {
  PDDoc doc = OpenColours();
  ASSERT_NE(doc, nullptr);
  docs_.push_back(doc);
  const LymObj before = ThumbOf(doc, 2);
  PDDocCreateThumbs(doc, 2, 2, nullptr, nullptr, QSAtom_DeviceRGB, 8, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Comparing the objects shows that the old stream is still in place, not an equal copy made
  // anew.
  EXPECT_TRUE(LymObjEqual(ThumbOf(doc, 2), before));
  const Pixels gray = ReadBack(doc, 2);
  ASSERT_EQ(gray.w, 2);
  // The samples are 10 20 over 30 40 in hex, so the bottom right one is 0x40. It must match
  // exactly, as this stream has no lossy filter.
  EXPECT_EQ(gray.at(1, 1)[0], 0x40);
  PDDocDeleteThumbs(doc, 2, 2, nullptr, nullptr);
  EXPECT_EQ(LymObjGetType(ThumbOf(doc, 2)), LymTypeNull);
  EXPECT_EQ(PDDocAcquireThumb(doc, 2), nullptr);
  PDDocCreateThumbs(doc, 2, 2, nullptr, nullptr, QSAtom_DeviceRGB, 8, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  const Pixels rebuilt = ReadBack(doc, 2);
  // 80 / 8 = 10, where the old thumbnail was 2 wide, so the size alone shows that it was rebuilt.
  EXPECT_EQ(rebuilt.w, 10);
  EXPECT_EQ(rebuilt.at(5, 5)[0], 255);  // an empty page is white

  PDPage page = PDDocAcquirePage(doc, 2);
  // The page's own call does the same removal without going through the document's range.
  PDPageRemoveThumb(page);
  PDPageRelease(page);
  EXPECT_EQ(LymObjGetType(ThumbOf(doc, 2)), LymTypeNull);
}

TEST_F(ThumbTest, CancelStoresNothingAndEndsTheRunQuietly) {
  PDDoc doc = OpenColours();
  ASSERT_NE(doc, nullptr);
  docs_.push_back(doc);
  // Ticks that run fast, so that drawing asks at once.
  QSMillisecondProc old = QSSetMillisecondProc([]() -> QSUns32 {
    static QSUns32 now = 0;
    return now += 1000;
  });
  // Runs on leaving the test by whatever path, so the false clock cannot reach other tests.
  auto restore = QSScopeExit([&] { QSSetMillisecondProc(old); });
  int asked = 0;
  // Answers yes from the first call on, and counts the calls so that the test can tell that it was
  // asked at all.
  PDCancelProc cancel = [](void *data) -> QSBool { return ++*static_cast<int *>(data) > 0; };
  // The call is not wrapped in QSTry: a cancelled run has to return normally, not raise an error
  // to its caller.
  PDDocCreateThumbs(doc, 0, 1, nullptr, nullptr, QSAtom_DeviceRGB, 8, 0, nullptr, nullptr, nullptr, cancel, &asked);
  EXPECT_GT(asked, 0);
  EXPECT_EQ(LymObjGetType(ThumbOf(doc, 0)), LymTypeNull);
  EXPECT_EQ(LymObjGetType(ThumbOf(doc, 1)), LymTypeNull);  // the run ended
}

TEST_F(ThumbTest, UnreadableThumbnailSetsTheFailureMarkUntilTheNextCreation) {
  PDDoc doc = OpenColours();
  ASSERT_NE(doc, nullptr);
  docs_.push_back(doc);
  // The order matters: this failed read must come before the read of page 2, which fails just
  // because of the mark it leaves.
  EXPECT_EQ(PDDocAcquireThumb(doc, 3), nullptr);  // a CMYK base
  EXPECT_EQ(PDDocAcquireThumb(doc, 2), nullptr);  // readable, but the mark is set
  // Making a thumbnail for page 1 is enough to clear the mark for the document, so page 2, itself
  // untouched, reads again below.
  PDDocCreateThumbs(doc, 1, 1, nullptr, nullptr, QSAtom_DeviceGray, 8, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  PDThumb t = PDDocAcquireThumb(doc, 2);
  EXPECT_NE(t, nullptr);
  PDThumbRelease(t);
  // The one reference was given back above, so a further release raises an error.
  EXPECT_EQ(QSTry([&] { PDThumbRelease(t); }), PDErrRefUnderflow);

  const struct {
    const char *name;
    std::function<void()> call;
    QSErrorCode code;
  } bad[] = {
      {"unknown space",
       [&] {
         // Indexed is not a space to ask for by name; an indexed thumbnail comes from a base space
         // with a hival and a lookup table.
         PDDocCreateThumbs(doc, 0, 0, nullptr, nullptr, QSAtom_Indexed, 8, 0, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
       },
       QSErrBadParm},
      {"range past the end",
       [&] {
         // The file has four pages, so the last valid index is 3.
         PDDocCreateThumbs(doc, 0, 9, nullptr, nullptr, QSAtom_DeviceRGB, 8, 0, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
       },
       QSErrBadParm},
      {"RGB at 4 bits",
       [&] {
         // Four bits are accepted for gray, as the "gray levels" case above shows, but not for
         // RGB.
         PDDocCreateThumbs(doc, 0, 0, nullptr, nullptr, QSAtom_DeviceRGB, 4, 0, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
       },
       QSErrBadParm},
  };
  for (const auto &b : bad) EXPECT_EQ(QSTry(b.call), b.code) << b.name;
}

}  // namespace

// Files written by gs, img2pdf, tiff2pdf and cairo (the page comparison's
// files): every page gets a thumbnail of its crop box's size that reads
// back; on vector pages it is the page drawn eight times larger and
// averaged down; the saved file passes qpdf.
TEST_F(ThumbTest, ThumbnailsOfToolMadeFilesAreTheirPagesDrawnSmall) {
  for (const char *tool : {"gs", "img2pdf", "tiff2pdf", "tiffcp", "pdftoppm", "qpdf"}) QS_REQUIRE_TOOL(tool);
  std::string error;
  const std::vector<std::string> files = pagerender::MakeRenderFiles(dir.Path("tools"), &error);
  ASSERT_FALSE(files.empty()) << error;
  // Runs on across the files, and so also gives the saved copies different names.
  int pages = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    PDDoc doc = nullptr;
    ASSERT_EQ(pagerender::OpenFile(file, false, &doc), 0);
    docs_.push_back(doc);
    const QSInt32 n = PDDocGetNumPages(doc);
    PDDocCreateThumbs(doc, 0, n - 1, nullptr, nullptr, QSAtom_DeviceRGB, 8, 0, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    for (QSInt32 i = 0; i < n; ++i, ++pages) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      const Pixels got = ReadBack(doc, i);
      PDPage page = PDDocAcquirePage(doc, i);
      QSFixedRect crop{};
      PDPageGetCropBox(page, &crop);
      const QSInt32 rotate = PDPageGetRotate(page);
      PDPageRelease(page);
      // The shift drops fractions of a point, giving the whole points that PDThumbSizeForPage
      // takes.
      const QSInt32 cw = (crop.right - crop.left) >> 16, ch = (crop.top - crop.bottom) >> 16;
      QSInt32 w = 0, h = 0;
      // A page turned by 90 or 270 degrees is seen on its side, so width and height change places.
      PDThumbSizeForPage(rotate % 180 ? ch : cw, rotate % 180 ? cw : ch, &w, &h, nullptr);
      ASSERT_EQ(got.w, w);
      ASSERT_EQ(got.h, h);
      // The width as seen, with its fraction kept, since the resolution below is worked out from
      // it.
      const double across = (rotate % 180 ? crop.top - crop.bottom : crop.right - crop.left) / 65536.0;
      // The page drawn eight times as large, each 8 x 8 block averaged.
      constexpr int kUp = 8;
      qstest::Raster big;
      std::vector<std::string> warnings;
      // The resolution that makes the page's width fill the enlarged raster: a 612-point page has
      // a 76-pixel thumbnail, so 608 pixels are wanted and 72 * 608 / 612 is about 71.5 dots per
      // inch.
      ASSERT_EQ(pagerender::DrawPage(doc, i, 72.0 * got.w * kUp / across, got.w * kUp, got.h * kUp, &big, &warnings),
                0);
      qstest::Raster drawn;
      drawn.rgb.assign(got.rgb.size(), 0);
      for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x)
          for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int dy = 0; dy < kUp; ++dy)
              for (int dx = 0; dx < kUp; ++dx)
                sum += big.rgb[((size_t)(y * kUp + dy) * got.w * kUp + (size_t)(x * kUp + dx)) * 3 + c];
            drawn.rgb[((size_t)y * got.w + x) * 3 + c] = (uint8_t)(sum / (kUp * kUp));
          }
      long total = 0;
      for (size_t k = 0; k < got.rgb.size(); ++k) total += std::abs((int)got.rgb[k] - (int)drawn.rgb[k]);
      // Vector pages only: an image averaged over an 8 x 8 block and one
      // sampled into the thumbnail's device differ by design.
      const bool vector = file.find("vector") != std::string::npos || file.find("cmyk") != std::string::npos ||
                          file.find("annots") != std::string::npos;
      if (vector) {
        // The mean allows for JPEG loss and for edges, which averaging smooths differently from
        // drawing at the small size.
        EXPECT_LT(total / (double)got.rgb.size(), 5.0);
      }
    }
    const std::string saved = dir.Path("thumbs-" + std::to_string(pages) + ".pdf");
    QSPathName path = QSPathFromCString(saved.c_str());
    PDDocSave(doc, PDSaveFull | PDSaveCopy, path, nullptr, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, path);
    EXPECT_TRUE(qstest::QpdfAccepts(saved));
  }
  // Guards against a run that passes because hardly any pages were made.
  EXPECT_GT(pages, 5);
}
