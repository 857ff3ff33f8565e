// The printer's Windows side under Wine: a real page printed into an
// enhanced metafile and played back beside pdftoppm's picture, the picture
// size under the memory cap, the missing default printer, the compatibility
// helper's command and the user-interface font record.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "doc_layers.h"
#include "page_render_util.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "print_win.h"
#include "qs_test_folder.h"
#include "qs_test_raster.h"

namespace {

std::string FilesDir() { return QS_PRINT_FILES_DIR; }

// Plays the metafile into a white picture of width x height.
bool PlayBack(const std::string &path, int width, int height, qstest::Raster *out) {
  HENHMETAFILE emf = GetEnhMetaFileA(path.c_str());
  if (!emf) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void *bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const int stride = (width * 3 + 3) & ~3;
  bool ok = false;
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    std::memset(bits, 255, (size_t)stride * height);
    const RECT r{0, 0, width, height};
    ok = PlayEnhMetaFile(dc, emf, &r) != 0;
    GdiFlush();
    out->width = width;
    out->height = height;
    out->rgb.resize((size_t)width * height * 3);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t *p = static_cast<uint8_t *>(bits) + (size_t)y * stride + x * 3;
        uint8_t *q = &out->rgb[((size_t)y * width + x) * 3];
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
      }
    SelectObject(dc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
  return ok;
}

class PrintPicture : public ::testing::Test {
 protected:
  void SetUp() override { doclayers::Start(); }
  void TearDown() override { doclayers::Stop(); }
};

TEST_F(PrintPicture, RealPageInAMetafileMatchesPdftoppm) {
  qstest::Raster ref;
  ASSERT_TRUE(qstest::ParsePpm(qstest::ReadWholeFile(FilesDir() + "/print-page.ppm"), &ref));
  ASSERT_EQ(ref.width, 200);
  ASSERT_EQ(ref.height, 100);
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(FilesDir() + "/print-page.pdf", false, &doc), 0);
  ASSERT_NE(doc, nullptr);
  PDPage page = PDDocAcquirePage(doc, 0);
  qstest::TempFolder dir("printemf");
  HDC screen = GetDC(nullptr);
  const std::string colour = dir.Path("colour.emf"), mono = dir.Path("mono.emf");
  EXPECT_TRUE(PrintPageToMetafile(page, screen, colour.c_str(), 200, 100, 8));
  EXPECT_TRUE(PrintPageToMetafile(page, screen, mono.c_str(), 200, 100, 1));
  ReleaseDC(nullptr, screen);
  PDPageRelease(page);
  PDDocRelease(doc);

  qstest::Raster ours;
  ASSERT_TRUE(PlayBack(colour, 200, 100, &ours));
  // The diagonal is rounded differently along its edges, within two pixels.
  const auto d = qstest::ComparePages(ref, ours, 2);
  EXPECT_LT(d.share, 0.03);
  EXPECT_LE(d.nearLargest, 8);
  qstest::Raster one;
  ASSERT_TRUE(PlayBack(mono, 200, 100, &one));
  EXPECT_EQ(one.rgb[(50 * 200 + 100) * 3], 0);   // the line
  EXPECT_EQ(one.rgb[(2 * 200 + 100) * 3], 255);  // the paper
}

TEST(PrintPictureSize, HalvesUntilTheBitmapFitsFourMegabytes) {
  struct Case {
    QSInt32 w, h, res, bits;
    QSInt32 wantW, wantH, wantRes;
  } cases[] = {
      {5000, 5000, 600, 8, 1250, 1250, 150},  // 25 MB, 6.25 MB, then 1.56 MB
      {5000, 5000, 600, 1, 5000, 5000, 600},  // 3.1 MB at one bit
      {2048, 2048, 300, 8, 2048, 2048, 300},  // exactly 4 MB
      {2049, 2048, 300, 8, 1024, 1024, 150},
  };
  for (const auto &c : cases) {
    QSInt32 w = c.w, h = c.h, x = c.res, y = c.res;
    PrintPictureSize(&w, &h, &x, &y, c.bits);
    EXPECT_EQ(w, c.wantW);
    EXPECT_EQ(h, c.wantH);
    EXPECT_EQ(x, c.wantRes);
    EXPECT_EQ(y, c.wantRes);
  }
}

TEST(PrintDefaultPrinter, WithoutAPrinterSays18252) {
  std::vector<QSInt32> shown;
  PrintSetMessageProc([](QSInt32 n, void *d) { static_cast<std::vector<QSInt32> *>(d)->push_back(n); }, &shown);
  void *ic = PrintDefaultPrinterIC();
  PrintSetMessageProc(nullptr, nullptr);
  // Wine here has no printer installed.
  EXPECT_EQ(ic, nullptr);
  if (ic) DeleteDC(static_cast<HDC>(ic));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], 18252);
  // Picture output without a reference falls back to the default printer.
  EXPECT_FALSE(PrintPageToMetafile(nullptr, nullptr, "x.emf", 10, 10, 8));
}

TEST(PrintCompat, StartsTheHelperByItsFullPath) {
  char out[MAX_PATH];
  ASSERT_TRUE(PrintCompatCommand("C:\\WINDOWS\\SYSTEM", "C:\\Program Files\\Quil\\QUILVIEW.EXE", out, sizeof out));
  EXPECT_STREQ(out, "C:\\WINDOWS\\SYSTEM\\compat.exe QUILVIEW");
  ASSERT_TRUE(PrintCompatCommand("C:\\WINDOWS\\SYSTEM\\", "quil", out, sizeof out));
  EXPECT_STREQ(out, "C:\\WINDOWS\\SYSTEM\\compat.exe quil");
  EXPECT_FALSE(PrintCompatCommand("", "quil.exe", out, sizeof out));
  EXPECT_FALSE(PrintCompatCommand("C:\\WINDOWS\\SYSTEM", "quil.exe", out, 12));
}

QSBool NoLeadBytes(uint8_t) { return 0; }
QSBool ShiftJisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

TEST(PrintUIFont, FaceHeightsAndLeadBytes) {
  struct Case {
    const char *name;
    QSInt32 major, minor;
    const char *face;
    QSInt32 height;
    uint8_t charSet;
    QSBool (*lead)(uint8_t);
    const char *wantFace;
    QSInt16 h1, h2;
    int leadCount;
  } cases[] = {
      {"Windows 4 ANSI", 4, 0, "Tahoma", -11, ANSI_CHARSET, NoLeadBytes, "Tahoma", 12, 9, 0},
      {"Windows 3.51 ANSI", 3, 51, "System", 16, ANSI_CHARSET, NoLeadBytes, "MS Sans Serif", 12, 9, 0},
      {"Windows 3.50 Japanese", 3, 50, "System", -16, SHIFTJIS_CHARSET, ShiftJisLead,
       "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", 16, 16, 60},
      {"Windows 3.51 Japanese", 3, 51, "System", 16, SHIFTJIS_CHARSET, ShiftJisLead,
       "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", 16, 16, 60},
      {"Windows 4 Japanese", 4, 0, "UI Gothic", -12, SHIFTJIS_CHARSET, ShiftJisLead, "UI Gothic", 12, 12, 60},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PrintUIFontFacts f{};
    f.major = c.major;
    f.minor = c.minor;
    std::strcpy(f.faceName, c.face);
    f.height = c.height;
    f.charSet = c.charSet;
    f.isLeadByte = c.lead;
    QVUIFontInfo info;
    PlatUIFontInfoFromFacts(&f, &info);
    EXPECT_STREQ(info.faceName, c.wantFace);
    EXPECT_EQ(info.height, c.h1);
    EXPECT_EQ(info.smallHeight, c.h2);
    EXPECT_EQ(info.charSet, c.charSet);
    int leads = 0;
    for (uint8_t b : info.leadBytes) leads += b;
    EXPECT_EQ(leads, c.leadCount);
  }
  // This system: a single-byte code page has no lead bytes.
  PlatUIFontInfoInit();
  const QVUIFontInfo *info = PlatUIFontInfoGet();
  EXPECT_NE(info->faceName[0], 0);
  if (GetACP() == 1252) {
    for (uint8_t b : info->leadBytes) EXPECT_EQ(b, 0);
    EXPECT_EQ(info->height, 12);
    EXPECT_EQ(info->smallHeight, 9);
  }
}

}  // namespace

#endif
