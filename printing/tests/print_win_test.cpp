// The printer's Windows side under Wine: a real page printed into an
// enhanced metafile and played back beside pdftoppm's picture, the picture
// size under the memory cap, the missing default printer, the compatibility
// helper's command and the user-interface font record.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dev_device.h"
#include "doc_layers.h"
#include "gport.h"
#include "gport_window.h"
#include "page_render_util.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_thumb.h"
#include "print_raster.h"
#include "print_win.h"
#include "ps_print.h"
#include "qs_error.h"
#include "qs_test_folder.h"
#include "qs_test_raster.h"

namespace {

std::string FilesDir() { return QS_PRINT_FILES_DIR; }

// Plays the metafile into a white picture of width x height.
bool PlayBack(const std::string &path, int width, int height, qstest::Raster *out) {
  // A null handle means the file could not be opened as an enhanced metafile; the function then
  // returns false and leaves *out untouched.
  HENHMETAFILE emf = GetEnhMetaFileA(path.c_str());
  if (!emf) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so row 0 in memory is the top of the picture and the
  // copy below needs no flipping.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void *bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // DIB rows are padded to a multiple of 4 bytes: a width of 200 gives 600 bytes and no padding,
  // while a width of 10 would give 30 rounded up to 32.
  const int stride = (width * 3 + 3) & ~3;
  bool ok = false;
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The metafile paints only its own marks, so the paper must be white beforehand. The padding
    // is filled too, since stride already includes it.
    std::memset(bits, 255, (size_t)stride * height);
    // Playing scales the metafile's frame to this rectangle, so the result is width x height
    // whatever resolution the metafile was recorded at.
    const RECT r{0, 0, width, height};
    ok = PlayEnhMetaFile(dc, emf, &r) != 0;
    // GDI may still hold drawing calls in its batch; they must be carried out before the bits are
    // read directly from memory.
    GdiFlush();
    out->width = width;
    out->height = height;
    out->rgb.resize((size_t)width * height * 3);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t *p = static_cast<uint8_t *>(bits) + (size_t)y * stride + x * 3;
        uint8_t *q = &out->rgb[((size_t)y * width + x) * 3];
        // A 24-bit DIB stores blue, green, red, while the raster holds red, green, blue, so the
        // outer bytes change places.
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
      }
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back before
    // DeleteObject.
    SelectObject(dc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
  return ok;
}

// Starts the document layers before each test and stops them after it, so whatever a test opens
// has to be released within its body.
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
  // The same page goes out twice, with 8 and with 1 as the last argument. The first picture is
  // compared as a whole, the second only at two pixels.
  EXPECT_TRUE(PrintPageToMetafile(page, screen, colour.c_str(), 200, 100, 8));
  EXPECT_TRUE(PrintPageToMetafile(page, screen, mono.c_str(), 200, 100, 1));
  ReleaseDC(nullptr, screen);
  PDPageRelease(page);
  PDDocRelease(doc);

  qstest::Raster ours;
  ASSERT_TRUE(PlayBack(colour, 200, 100, &ours));
  // The diagonal is rounded differently along its edges, within two pixels.
  const auto d = qstest::ComparePages(ref, ours, 2);
  // The two bounds work together: less than 3% of the picture may differ, and the largest
  // difference left after the search nearby may be at most 8.
  EXPECT_LT(d.share, 0.03);
  EXPECT_LE(d.nearLargest, 8);
  qstest::Raster one;
  ASSERT_TRUE(PlayBack(mono, 200, 100, &one));
  // The index is (y * width + x) * 3, the red byte of a pixel: here x 100, y 50, byte 30300. The
  // next check reads x 100, y 2, byte 1500.
  EXPECT_EQ(one.rgb[(50 * 200 + 100) * 3], 0);   // the line
  EXPECT_EQ(one.rgb[(2 * 200 + 100) * 3], 255);  // the paper
}

void *QSCALL Allocate(size_t size, void *) { return std::malloc(size); }
void QSCALL Release(void *block, void *) { std::free(block); }
// The port is given the address of this table, so it has static lifetime and outlives each port
// made with it.
const GPortAllocator kHeap = {Allocate, Release, nullptr};

// The page drawn by the printer's page drawing into a metafile DC of 200 x
// 100 pixels (a 72 dpi printer whose paper is the page), played back.
qstest::Raster DrawOnMetafile(PDPage page, const qstest::TempFolder &dir, const char *name, bool raster) {
  HDC screen = GetDC(nullptr);
  const std::string path = dir.Path(name);
  // The frame is measured in hundredths of a millimetre, 2540 to the inch. At 96 dpi, 200 pixels
  // become 5292 and 100 pixels become 2646.
  const RECT frame{0, 0, MulDiv(200, 2540, GetDeviceCaps(screen, LOGPIXELSX)),
                   MulDiv(100, 2540, GetDeviceCaps(screen, LOGPIXELSY))};
  HDC emf = CreateEnhMetaFileA(screen, path.c_str(), &frame, nullptr);
  ReleaseDC(nullptr, screen);
  qstest::Raster out;
  EXPECT_NE(emf, nullptr);
  // The ASSERT macros return without a value and cannot be used in a function that returns one, so
  // the failure is recorded above and the function leaves by hand.
  if (!emf) return out;
  PrintDeviceCaps caps{};
  // The printable area equals the whole paper, so the layout has no unprintable margin to allow
  // for.
  caps.horzRes = caps.physicalWidth = 200;
  caps.vertRes = caps.physicalHeight = 100;
  caps.logPixelsX = caps.logPixelsY = 72;
  PrintPageLayout layout;
  PrintComputePageLayout(page, &caps, 0, 0, &layout);
  PrintJob job{};
  job.scale = QSFixedOne;
  // These two fields choose the path: with raster set the page goes through an 8-bit picture,
  // otherwise it is drawn straight onto the DC.
  job.forceRaster = raster;
  job.rasterBits = raster ? 8 : 0;
  // The port is created and destroyed between the library's start and its end; keep that nesting
  // when adding steps.
  DevLibraryStart();
  job.port = GPortCreateForDC(emf, &kHeap, 0);
  EXPECT_NE(job.port, nullptr);
  if (job.port) {
    // QSTry turns a raised error into its code, 0 meaning none, so the port is destroyed below
    // even when drawing fails.
    EXPECT_EQ(QSTry([&] { PrintDrawPage(page, emf, &job, &layout); }), 0);
    GPortDestroy(static_cast<GPort *>(job.port));
  }
  DevLibraryEnd();
  // Closing finishes the file, and deleting the handle frees only the handle, not the file on
  // disk. Both must come before PlayBack, which opens the metafile again by its path.
  DeleteEnhMetaFile(CloseEnhMetaFile(emf));
  EXPECT_TRUE(PlayBack(path, 200, 100, &out));
  return out;
}

TEST_F(PrintPicture, PrinterPageDrawingDirectAndRasterMatchesPdftoppm) {
  qstest::Raster ref;
  ASSERT_TRUE(qstest::ParsePpm(qstest::ReadWholeFile(FilesDir() + "/print-page.ppm"), &ref));
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(FilesDir() + "/print-page.pdf", false, &doc), 0);
  PDPage page = PDDocAcquirePage(doc, 0);
  qstest::TempFolder dir("printdirect");
  const qstest::Raster direct = DrawOnMetafile(page, dir, "direct.emf", false);
  const qstest::Raster raster = DrawOnMetafile(page, dir, "raster.emf", true);
  PDPageRelease(page);
  PDDocRelease(doc);
  for (const auto *ours : {&direct, &raster}) {
    SCOPED_TRACE(ours == &direct ? "direct" : "raster");
    ASSERT_EQ(ours->width, 200);
    const auto d = qstest::ComparePages(ref, *ours, 2);
    EXPECT_LT(d.share, 0.03);
    EXPECT_LE(d.nearLargest, 8);
  }
}

TEST_F(PrintPicture, StartDocFailingOnADCThatIsNoPrinterSays61702) {
  PDDoc doc = nullptr;
  ASSERT_EQ(pagerender::OpenFile(FilesDir() + "/print-page.pdf", false, &doc), 0);
  std::vector<QSInt32> shown;
  // A lambda without captures converts to a plain function pointer, so the list of numbers reaches
  // it through the data pointer.
  PrintSetMessageProc([](QSInt32 n, QSInt32, void *d) { static_cast<std::vector<QSInt32> *>(d)->push_back(n); },
                      &shown);
  // A memory DC is no printer, so the print job cannot be started on it.
  HDC dc = CreateCompatibleDC(nullptr);
  PrintRange range;
  PrintComputeRange(1, 1, 1, 1, &range);
  PrintJob job{};
  EXPECT_EQ(PrintRunOnDC(doc, dc, "a title that is longer than thirty-one characters", &range, &job), -1);
  DeleteDC(dc);
  // The procedure holds a pointer to the local list, so it is taken away before that list goes out
  // of scope.
  PrintSetMessageProc(nullptr, nullptr);
  PDDocRelease(doc);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], 61702);
  // A job that never started must not leave a port behind in the record.
  EXPECT_EQ(job.port, nullptr);
}

// Width, height and both resolutions are halved together while width * height * bits / 8 is over
// 4,194,304 bytes. In the last case 2049 x 2048 is 4,196,352 bytes, just over, so one halving
// gives 1024 (2049 / 2 rounded down) by 1024 at 150.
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
    // The function changes its arguments in place, so each case is copied first. Both resolutions
    // start from the same value and must end equal.
    QSInt32 w = c.w, h = c.h, x = c.res, y = c.res;
    PrintPictureSize(&w, &h, &x, &y, c.bits);
    EXPECT_EQ(w, c.wantW);
    EXPECT_EQ(h, c.wantH);
    EXPECT_EQ(x, c.wantRes);
    EXPECT_EQ(y, c.wantRes);
  }
}

// A DC with the system's default palette: its 20 colours, then the
// thumbnail palette.
TEST(PrintBandPaletteWin, ComesFromTheDCsPalette) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  PALETTEENTRY system[20];
  ASSERT_EQ(GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, system), 20u);
  // 256 entries of 4 bytes each; the colour sits in bytes 1 to 3 as red, green, blue. Byte 0 is
  // not checked here.
  uint8_t palette[1024];
  PrintMakeBandPalette(dc, palette);
  // The DC keeps its own palette.
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
  DeleteDC(dc);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(palette[i * 4 + 1], system[i].peRed);
    EXPECT_EQ(palette[i * 4 + 2], system[i].peGreen);
    EXPECT_EQ(palette[i * 4 + 3], system[i].peBlue);
  }
  uint8_t thumb[768];
  PDThumbGetPalette(thumb);
  // Only the first thumbnail colour is compared: it must follow the 20 system colours directly, in
  // bytes 81 to 83.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(palette[20 * 4 + 1 + k], thumb[k]);
}

// The abort procedure pumps the waiting messages through the program's
// pump and stops the job when the program is to quit.
TEST(PrintAbort, PumpsWaitingMessagesAndStopsOnQuit) {
  struct Pump {
    int runs = 0;
    bool quit = false;
  } pump;
  PrintRunProcs procs{};
  procs.data = &pump;
  procs.pumpMessage = [](void *d) -> QSBool {
    auto p = static_cast<Pump *>(d);
    ++p->runs;
    MSG msg;
    // GetMessageA blocks on an empty queue, so the abort procedure may call the pump only when a
    // message is waiting. It returns 0 for WM_QUIT, which the pump passes on as a stop.
    if (!GetMessageA(&msg, nullptr, 0, 0)) return 0;
    return p->quit ? 0 : 1;
  };
  PrintSetRunProcs(&procs);
  MSG drop;
  // Messages left over from earlier would be counted as runs, so the queue is emptied first.
  while (PeekMessageA(&drop, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_TRUE(PrintAbortProc(nullptr, 0));
  EXPECT_EQ(pump.runs, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_TRUE(PrintAbortProc(nullptr, 0));
  // Two messages were posted, so the pump ran once for each of them within a single call.
  EXPECT_EQ(pump.runs, 2);
  pump.quit = true;
  PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_FALSE(PrintAbortProc(nullptr, 0));
  // The quit stays for the program's own loop.
  MSG msg;
  // The pump has already taken the WM_USER and posts nothing itself, so the WM_QUIT found here was
  // put in the queue by the abort procedure.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_QUIT);
  // The procedures point to the local pump, so they are unset before it goes away.
  PrintSetRunProcs(nullptr);
}

TEST(PrintDefaultPrinter, WithoutAPrinterSays18252) {
  std::vector<QSInt32> shown;
  PrintSetMessageProc([](QSInt32 n, QSInt32, void *d) { static_cast<std::vector<QSInt32> *>(d)->push_back(n); },
                      &shown);
  void *ic = PrintDefaultPrinterIC();
  PrintSetMessageProc(nullptr, nullptr);
  // Wine here has no printer installed.
  EXPECT_EQ(ic, nullptr);
  // EXPECT does not end the test, so on a machine that does have a printer the DC is still freed.
  if (ic) DeleteDC(static_cast<HDC>(ic));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], 18252);
  // Picture output without a reference falls back to the default printer.
  EXPECT_FALSE(PrintPageToMetafile(nullptr, nullptr, "x.emf", 10, 10, 8));
}

TEST(PrintCompat, StartsTheHelperByItsFullPath) {
  char out[MAX_PATH];
  // The program's folder and extension are dropped, and a backslash is added after the system
  // folder. The second call shows that a folder already ending in one gets no second.
  ASSERT_TRUE(PrintCompatCommand("C:\\WINDOWS\\SYSTEM", "C:\\Program Files\\Quil\\QUILVIEW.EXE", out, sizeof out));
  EXPECT_STREQ(out, "C:\\WINDOWS\\SYSTEM\\compat.exe QUILVIEW");
  ASSERT_TRUE(PrintCompatCommand("C:\\WINDOWS\\SYSTEM\\", "quil", out, sizeof out));
  EXPECT_STREQ(out, "C:\\WINDOWS\\SYSTEM\\compat.exe quil");
  EXPECT_FALSE(PrintCompatCommand("", "quil.exe", out, sizeof out));
  // The command would need 33 characters and a terminator; with room for 12 the call fails instead
  // of handing back a shortened command.
  EXPECT_FALSE(PrintCompatCommand("C:\\WINDOWS\\SYSTEM", "quil.exe", out, 12));
}

// The scale is a percentage, so 50 becomes half of QSFixedOne. A positive quality is a resolution
// in dpi, while the DMRES constants are negative codes, so DMRES_HIGH must not count as low merely
// for being a small number.
TEST(PrintDevMode, ScaleAndLowQualityComeFromTheDeviceMode) {
  struct Case {
    short scale, quality;
    QSFixed wantScale;
    QSInt32 wantLow;
  } cases[] = {
      {100, 600, QSFixedOne, 0},        {50, 600, QSFixedOne / 2, 0},      {100, 150, QSFixedOne, 1},
      {100, DMRES_HIGH, QSFixedOne, 0}, {100, DMRES_DRAFT, QSFixedOne, 1},
  };
  for (const auto &c : cases) {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    // dmFields states which members of the record are valid; a member without its flag counts as
    // not set.
    mode.dmFields = DM_SCALE | DM_PRINTQUALITY | DM_ORIENTATION;
    mode.dmScale = c.scale;
    mode.dmPrintQuality = c.quality;
    mode.dmOrientation = DMORIENT_PORTRAIT;
    PrintJob job{};
    EXPECT_TRUE(PrintApplyDevMode(nullptr, &mode, &job));
    EXPECT_EQ(job.scale, c.wantScale);
    EXPECT_EQ(job.lowQuality, c.wantLow);
  }
  // Without a device mode the call still succeeds, and it sets full scale itself, since the job
  // starts out zeroed.
  PrintJob job{};
  EXPECT_TRUE(PrintApplyDevMode(nullptr, nullptr, &job));
  EXPECT_EQ(job.scale, QSFixedOne);
}

TEST(PrintPaths, CanonicalPathsAreFull) {
  char out[MAX_PATH];
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(sizeof cwd, cwd);
  const QSInt32 r = PrintCanonicalizePath(out, "some\\..\\Doc.pdf");
  // The current folder ends in a backslash only when it is a drive's root, so one is added in the
  // other cases.
  std::string want = std::string(cwd) + (cwd[std::strlen(cwd) - 1] == '\\' ? "" : "\\") + "Doc.pdf";
  // The working folder's volume is read; it keeps case, or is upper-cased.
  EXPECT_EQ(r, 1);
  EXPECT_EQ(_stricmp(out, want.c_str()), 0) << out;
  // A path that cannot be made full is copied as it stands.
  EXPECT_EQ(PrintCanonicalizePath(out, ""), 0);
  EXPECT_STREQ(out, "");
}

QSBool NoLeadBytes(uint8_t) { return 0; }
// The two ranges hold 31 and 29 values, which gives the 60 lead bytes expected of the Japanese
// cases below.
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
    // The lead-byte test is passed in as a function, so every case runs the same whatever code
    // page this system uses.
    f.isLeadByte = c.lead;
    QVUIFontInfo info;
    PlatUIFontInfoFromFacts(&f, &info);
    EXPECT_STREQ(info.faceName, c.wantFace);
    EXPECT_EQ(info.height, c.h1);
    EXPECT_EQ(info.smallHeight, c.h2);
    EXPECT_EQ(info.charSet, c.charSet);
    int leads = 0;
    // The table holds 1 for a lead byte and 0 otherwise, so its sum is their number.
    for (uint8_t b : info.leadBytes) leads += b;
    EXPECT_EQ(leads, c.leadCount);
  }
  // This system: a single-byte code page has no lead bytes.
  PlatUIFontInfoInit();
  const QVUIFontInfo *info = PlatUIFontInfoGet();
  EXPECT_NE(info->faceName[0], 0);
  // The fixed heights and the empty table are expected only under code page 1252; elsewhere just
  // the face name is checked.
  if (GetACP() == 1252) {
    for (uint8_t b : info->leadBytes) EXPECT_EQ(b, 0);
    EXPECT_EQ(info->height, 12);
    EXPECT_EQ(info->smallHeight, 9);
  }
}

// The printer fonts' procedures on a DC that is no printer: no device
// fonts are listed, a face is selected at height -128 and the DC's own font
// comes back when it is deselected, and the driver's font escapes answer
// nothing, so that no font is taken as the printer's.
TEST(PrintPrinterFontsWin, SelectAndRestoreFacesOnTheDC) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(dc);
  PSPrinterFontProcs procs;
  PrintPrinterFontsForDC(dc, &procs);
  int faces = 0;
  procs.enumFaces([](const PSPrinterFace *, void *n) { ++*static_cast<int *>(n); }, &faces, procs.data);
  EXPECT_EQ(faces, 0);
  LOGFONTA lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  std::strcpy(lf.lfFaceName, "Liberation Sans");
  PSPrinterFace face{};
  std::strcpy(face.faceName, lf.lfFaceName);
  face.weight = 400;
  face.trueType = face.device = 1;
  // The face carries the raw LOGFONTA bytes. lfHeight is left at 0 there, so the height measured
  // below comes from selectFace.
  std::memcpy(face.logFont, &lf, sizeof lf);
  HGDIOBJ before = GetCurrentObject(dc, OBJ_FONT);
  void *token = procs.selectFace(&face, procs.data);
  ASSERT_NE(token, nullptr);
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  // A negative font height asks for the character height, which is the cell height less the
  // internal leading, so -128 must measure as 128.
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 128);
  char name[64] = {};
  EXPECT_LE(procs.escape(PSEscapeGetFaceName, 0, nullptr, sizeof name, name, 1, procs.data), 0);
  procs.deselectFace(token, procs.data);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), before);
  // Starting succeeds even though no faces are listed. The fonts are ended before the DC is
  // deleted, because the procedures work on it.
  ASSERT_EQ(PSFontsStart(&procs), 1);
  PSFontsEnd();
  DeleteDC(dc);
}

}  // namespace

#endif
