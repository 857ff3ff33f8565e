// Pages and content streams drawn into device contexts and windows
// (PDPageDrawContentsToWindow, PDDrawContentStream) against the same pages
// drawn into a 24-bit memory device. Windows only (under Wine); the window
// case needs a display, which cmake/wine-run's Xvfb gives.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dev_device.h"
#include "drawing_test.h"
#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_glyph_render.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_page_content.h"
#include "pd_services.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"
#include "win_test_dib.h"

namespace {

using contenttest::FakeRenderers;
using contenttest::TextPagePdf;

using Dib = qstest::WinTestDib;

// The DIB's pixels as a picture.
qstest::Raster Picture(const Dib &dib) {
  qstest::Raster r;
  r.width = dib.width, r.height = dib.height;
  r.rgb.resize(static_cast<size_t>(dib.width) * dib.height * 3);
  GdiFlush();
  for (int y = 0; y < dib.height; ++y)
    for (int x = 0; x < dib.width; ++x) dib.At(x, y, r.rgb.data() + 3 * (static_cast<size_t>(y) * dib.width + x));
  return r;
}

void *QSCALL HeapAllocate(size_t size, void *) { return std::malloc(size); }
void QSCALL HeapRelease(void *block, void *) { std::free(block); }
const GPortAllocator kHeap = {HeapAllocate, HeapRelease, nullptr};

QSFixed ToFixed(double v) { return static_cast<QSFixed>(std::lround(v * 65536.0)); }

// User space to pixels at dpi with the crop box's top left corner at (0, 0).
QSFixedMatrix PageMatrix(PDPage page, double dpi) {
  QSFixedRect crop;
  PDPageGetCropBox(page, &crop);
  const double left = std::min(crop.left, crop.right) / 65536.0, top = std::max(crop.top, crop.bottom) / 65536.0;
  const double s = dpi / 72.0;
  return QSFixedMatrix{ToFixed(s), 0, 0, ToFixed(-s), ToFixed(-left * s), ToFixed(top * s)};
}

void WritePpm(const std::string &path, const qstest::Raster &r) {
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "P6\n%d %d\n255\n", r.width, r.height);
    std::fwrite(r.rgb.data(), 1, r.rgb.size(), f);
    std::fclose(f);
  }
}

// With QS_KEEP_PICTURES set to a folder, both pictures of a case go there.
void Keep(const std::string &stem, const qstest::Raster &ref, const qstest::Raster &ours) {
  if (const char *keep = std::getenv("QS_KEEP_PICTURES")) {
    WritePpm(std::string(keep) + "/" + stem + "-ref.ppm", ref);
    WritePpm(std::string(keep) + "/" + stem + "-dc.ppm", ours);
  }
}

void Report(const char *what, int page, const qstest::PageDifference &d) {
  std::printf("%-28s page %d: %6.3f%% differ, largest %3d, beyond a pixel %3d (%d pixels)\n", what, page, 100 * d.share,
              d.largest, d.nearLargest, d.unmatched);
}

class WindowDrawing : public contenttest::DrawingTest {
 protected:
  PDDoc Open(const std::string &path) {
    QSPathName name = QSPathFromCString(path.c_str());
    PDDoc doc = nullptr;
    const QSErrorCode err = QSTry([&] { doc = PDDocOpen(name, nullptr, nullptr, 0); });
    QSFileSysReleasePath(nullptr, name);
    EXPECT_EQ(err, 0u) << path;
    if (doc) docs_.push_back(doc);
    return doc;
  }

  // The page drawn by PDPageDrawContentsToDevice into a 24-bit
  // "ORVANE_LowResMemDevice" with the port set up as the window entry sets
  // up its own: the matrix concatenated, one batch, annotations, erased.
  static qstest::Raster Reference(PDDoc doc, int index, int width, int height) {
    qstest::Raster ref;
    ref.width = width, ref.height = height;
    ref.rgb.assign(static_cast<size_t>(width) * height * 3, 0x80);
    DevFrame frame = {};
    frame.right = static_cast<QSInt16>(width), frame.bottom = static_cast<QSInt16>(height);
    frame.rowBytes = width * 3, frame.colourKind = 1, frame.depth = 24, frame.base = ref.rgb.data();
    DevRecord dev = {};
    EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", &kHeap, &frame, nullptr));
    GPort *port = GPortCreate(&kHeap, 0, nullptr, &dev);
    EXPECT_NE(port, nullptr);
    PDPage page = PDDocAcquirePage(doc, index);
    const QSFixedMatrix m = PageMatrix(page, 72);
    GPortConcatMatrix(port, &m, 0);
    GPortControl(port, 1);
    EXPECT_EQ(QSTry([&] { PDPageDrawContentsToDevice(page, port, nullptr, m.a, 0x41, nullptr, nullptr, nullptr); }),
              0u);
    GPortControl(port, 0);
    PDPageRelease(page);
    GPortDestroy(port);
    DevClose(&dev);
    return ref;
  }

  qstest::TempFolder dir_{"windowdraw"};
};

// The vector files of the comparison with outside rasterizers, made by the
// Windows build (Ghostscript and cairo run there, not under Wine).
std::vector<std::string> VectorFiles() {
  std::vector<std::string> files;
  for (const char *name : {"gs-vector.pdf", "cairo-vector.pdf"}) {
    const std::string path = std::string(QS_RENDER_FILES_DIR) + "/" + name;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
      std::fclose(f);
      files.push_back(path);
    }
  }
  return files;
}

// The DC device paints the same regions as the memory device, spans with
// PatBlt and images as DIBs, in exact colours at 24 and 32 bits: the
// pictures are equal.
void ExpectEqualPictures(const std::string &what, int page, const qstest::Raster &ref, const qstest::Raster &ours) {
  const qstest::PageDifference d = qstest::ComparePages(ref, ours, 0, 0);
  Report(what.c_str(), page, d);
  Keep(what + "-" + std::to_string(page), ref, ours);
  EXPECT_EQ(d.largest, 0);
  EXPECT_EQ(d.share, 0.0);
}

TEST_F(WindowDrawing, PagesDrawnIntoAMemoryDCMatchTheMemoryDevice) {
  const std::vector<std::string> files = VectorFiles();
  if (!qstest::Require(files.size() == 2, "the Windows build did not make gs-vector.pdf and cairo-vector.pdf in " +
                                              std::string(QS_RENDER_FILES_DIR) + " (Ghostscript, python3-cairo)"))
    return;
  for (const std::string &path : files) {
    PDDoc doc = Open(path);
    ASSERT_NE(doc, nullptr);
    for (int index = 0; index < PDDocGetNumPages(doc); ++index) {
      SCOPED_TRACE(path + " page " + std::to_string(index + 1));
      int width = 0, height = 0;
      pagerender::PageSize(doc, index, 72, &width, &height);
      const qstest::Raster ref = Reference(doc, index, width, height);
      Dib dib(width, height, 0x80);
      ASSERT_NE(dib.bitmap, nullptr);
      PDPage page = PDDocAcquirePage(doc, index);
      const QSFixedMatrix m = PageMatrix(page, 72);
      const QSErrorCode err =
          QSTry([&] { PDPageDrawContentsToWindow(page, nullptr, dib.dc, 1, &m, nullptr, nullptr, nullptr); });
      PDPageRelease(page);
      EXPECT_EQ(err, 0u);
      ExpectEqualPictures(path.substr(path.find_last_of('/') + 1), index + 1, ref, Picture(dib));
    }
  }
}

TEST_F(WindowDrawing, AContentStreamWithItsOwnResourcesDrawsLikeItsPage) {
  // Paths, a clip and an image XObject found through the stream's own
  // Resources, which are also the page's.
  const std::string content =
      "0.9 0.5 0.1 rg 10 10 m 60 90 110 10 v h f 0 0 1 RG 3 w 0.2 0.8 0.2 rg 80 20 50 40 re B "
      "q 20 60 m 70 60 l 70 100 l 20 100 l h W n 0.5 0 0 rg 0 50 100 100 re f Q "
      "q 40 0 0 30 60 70 cm /Im0 Do Q";
  std::string samples;
  for (int i = 0; i < 4 * 3 * 3; ++i) samples += "0123456789abcdef"[(i * 7) % 16], samples += 'f';
  qstest::PdfBuilder pdf;
  pdf.root = 1;
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 120] /Contents 4 0 R /Resources 5 0 R >>");
  pdf.Add(4,
          "<< /Length " + std::to_string(content.size()) + " /Resources 5 0 R >>\nstream\n" + content + "\nendstream");
  pdf.Add(5, "<< /XObject << /Im0 6 0 R >> >>");
  pdf.Add(6,
          "<< /Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
          "/Filter /ASCIIHexDecode /Length " +
              std::to_string(samples.size() + 1) + " >>\nstream\n" + samples + ">\nendstream");
  PDDoc doc = Open(dir_.Write("stream.pdf", pdf.Build()));
  ASSERT_NE(doc, nullptr);
  const qstest::Raster ref = Reference(doc, 0, 144, 120);
  PDPage page = PDDocAcquirePage(doc, 0);
  LymObj stream = LymDictGetValue(PDPageGetLymObj(page), QSAtom_Contents);
  const QSFixedMatrix m = PageMatrix(page, 72);
  PDPageRelease(page);
  // The stream draws no background: the DC starts white like the erased page.
  Dib dib(144, 120, 0xFF);
  EXPECT_EQ(QSTry([&] { PDDrawContentStream(stream, nullptr, dib.dc, 1, &m, nullptr, nullptr, nullptr); }), 0u);
  const qstest::Raster ours = Picture(dib);
  ExpectEqualPictures("content stream", 1, ref, ours);
  // A pixel of each: the filled curve, the clipped red square, the image.
  EXPECT_NE(ours.at(30, 105)[0], 0xFF);
  EXPECT_EQ(ours.at(40, 30)[0], 0x80);
  EXPECT_EQ(ours.at(10, 30)[0], 0xFF);
}

TEST_F(WindowDrawing, APageDrawnIntoAWindowReadsBackAsTheMemoryDevicesPicture) {
  const char *display = std::getenv("DISPLAY");
  if (!qstest::Require(display != nullptr && *display != '\0',
                       "no DISPLAY: cmake/wine-run --setup starts Xvfb for the tests that open windows"))
    return;
  const std::vector<std::string> files = VectorFiles();
  if (!qstest::Require(!files.empty(),
                       "the Windows build did not make gs-vector.pdf in " + std::string(QS_RENDER_FILES_DIR)))
    return;
  PDDoc doc = Open(files[0]);
  ASSERT_NE(doc, nullptr);
  int width = 0, height = 0;
  pagerender::PageSize(doc, 0, 72, &width, &height);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  for (int index = 0; index < PDDocGetNumPages(doc); ++index) {
    SCOPED_TRACE("page " + std::to_string(index + 1));
    int w = 0, h = 0;
    pagerender::PageSize(doc, index, 72, &w, &h);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    HDC dc = GetDC(window);
    PDPage page = PDDocAcquirePage(doc, index);
    const QSFixedMatrix m = PageMatrix(page, 72);
    EXPECT_EQ(QSTry([&] { PDPageDrawContentsToWindow(page, window, dc, 1, &m, nullptr, nullptr, nullptr); }), 0u);
    PDPageRelease(page);
    Dib copy(width, height, 0x80);
    EXPECT_TRUE(BitBlt(copy.dc, 0, 0, width, height, dc, 0, 0, SRCCOPY));
    ReleaseDC(window, dc);
    ExpectEqualPictures("window", index + 1, Reference(doc, index, width, height), Picture(copy));
  }
  DestroyWindow(window);
}

// Window and DC ports take their glyph renderer from the font layer for
// the caller's device context (none for a window port without one), and
// give it back; the no-renderer flag draws without text; a renderer the
// font layer cannot make is out of memory, and nothing is left behind.
TEST_F(WindowDrawing, PortsOfWindowsAndDCsTakeTheFontLayersRendererForTheirDC) {
  PDDoc doc = Open(dir_.Write("text.pdf", TextPagePdf()));
  ASSERT_NE(doc, nullptr);
  PDPage page = PDDocAcquirePage(doc, 0);
  const QSFixedMatrix m = PageMatrix(page, 72);
  const PDGlyphRendererProcs procs = FakeRenderers::Procs();
  const PDGlyphRendererProcs *before = PDSetGlyphRendererProcs(&procs);
  auto inked = [](const Dib &dib) {
    int n = 0;
    for (int y = 0; y < dib.height; ++y)
      for (int x = 0; x < dib.width; ++x) n += dib.Pixel(x, y) != 0xFFFFFFu;
    return n;
  };
  struct Case {
    const char *what;
    QSBool noRenderer;
    bool refuse;
    QSErrorCode error;
    std::vector<std::string> log;
    bool text;
  } cases[] = {
      {"a renderer for the DC", 0, false, 0, {"create dc", "show 1", "destroy 1"}, true},
      {"no renderer asked for", 1, false, 0, {}, false},
      {"the font layer cannot make one", 0, true, QSErrNoMemory, {"create dc"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeRenderers::Reset(c.refuse);
    Dib dib(72, 72, 0xFF);
    EXPECT_EQ(
        QSTry([&] { PDPageDrawContentsToWindow(page, nullptr, dib.dc, c.noRenderer, &m, nullptr, nullptr, nullptr); }),
        c.error);
    EXPECT_EQ(FakeRenderers::log, c.log);
    if (c.text)
      EXPECT_GT(inked(dib), 100);
    else
      EXPECT_EQ(inked(dib), 0);
  }
  // A window port without the caller's DC borrows the window's for each
  // pass: its renderer draws into glyph masks only.
  FakeRenderers::Reset();
  GPort *port = nullptr;
  PDGlyphRenderer renderer = nullptr;
  HWND window =
      CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 72, 72, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(QSTry([&] { PDCreateWindowPort(window, nullptr, 0, &port, &renderer); }), 0u);
  EXPECT_NE(port, nullptr);
  EXPECT_NE(renderer, nullptr);
  PDDestroyWindowPort(port, renderer);
  EXPECT_EQ(FakeRenderers::log, (std::vector<std::string>{"create bitmaps", "destroy 1"}));
  DestroyWindow(window);
  // Without a font layer the ports draw no text and make no renderer.
  PDSetGlyphRendererProcs(nullptr);
  Dib bare(72, 72, 0xFF);
  EXPECT_EQ(QSTry([&] { PDPageDrawContentsToWindow(page, nullptr, bare.dc, 0, &m, nullptr, nullptr, nullptr); }), 0u);
  EXPECT_EQ(inked(bare), 0);
  PDSetGlyphRendererProcs(before);
  PDPageRelease(page);
}

}  // namespace

#endif
