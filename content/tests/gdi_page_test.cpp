// A page drawn through the GDI port (a printer's road) beside the same page
// drawn into a 24-bit memory device (Windows only): paths, clips in saved
// states, a form, an image, an image mask and an annotation appearance.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dev_device.h"
#include "drawing_test.h"
#include "gport_gdi.h"
#include "logging_port.h"
#include "page_render_util.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page_content.h"
#include "pd_services.h"
#include "qs_filesys.h"
#include "qs_startup.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_raster.h"

namespace {

std::string StreamObj(const std::string &content, const std::string &extra = "") {
  return "<< /Length " + std::to_string(content.size()) + extra + " >>\nstream\n" + content + "\nendstream";
}

const char *kContent =
    "q 1 0 0 rg 10 10 35 25 re f 0 0 1 RG 4 w 1 J 1 j 55 15 m 90 40 l 60 45 l S Q "
    "q 10 50 40 40 re W n 0 1 0 rg 0 45 60 60 re f 0 g 2 w [5 3] 0 d 10 55 m 50 85 l S Q "
    "q 0.5 g 60 55 m 95 55 l 77 90 l h 70 60 m 85 60 l 77 75 l h f* Q "
    "/Fm Do "
    "q 30 0 0 20 15 38 cm BI /W 4 /H 2 /CS /RGB /BPC 8 /F /AHx ID "
    "ff000000ff000000ffffff00 00ffff ff00ff808080000000> EI Q "
    "q 0.8 0 0.2 rg 20 0 0 10 62 2 cm BI /W 16 /H 8 /IM true /F /AHx ID "
    "f00ff00ff00ff00f0ff00ff00ff00ff0f00ff00ff00ff00f0ff00ff00ff00ff0> EI Q";

class GdiPage : public contenttest::DrawingTest {
 protected:
  void Open() {
    qstest::PdfBuilder pdf;
    pdf.root = 1;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Annots [5 0 R] "
            "/Resources << /XObject << /Fm 7 0 R >> >> >>");
    pdf.Add(4, StreamObj(kContent));
    pdf.Add(5, "<< /Type /Annot /Subtype /Square /Rect [70 80 95 95] /F 4 /AP << /N 6 0 R >> >>");
    pdf.Add(6,
            StreamObj("0 0 1 rg 0 0 25 15 re f 1 g 5 5 15 5 re f", " /Type /XObject /Subtype /Form /BBox [0 0 25 15]"));
    pdf.Add(7, StreamObj("0 0.5 0 RG 3 w 5 95 m 40 95 l S", " /Type /XObject /Subtype /Form /BBox [0 0 100 100]"));
    const std::string path = dir_.Write("page.pdf", pdf.Build());
    ASSERT_EQ(pagerender::OpenFile(path, true, &doc_), 0);
    docs_.push_back(doc_);
    page_ = PDDocAcquirePage(doc_, 0);
    ASSERT_NE(page_, nullptr);
    pages_.push_back(page_);
  }

  // Draws the page into the port, whose matrix is made to map the page
  // onto size x size pixels.
  QSErrorCode Draw(GPort *port, int size) {
    const QSFixed s = static_cast<QSFixed>(std::lround(size / 100.0 * 65536));
    const QSFixed pm[6] = {s, 0, 0, -s, 0, size << 16};
    GPortSetMatrix(port, pm, 0);
    return QSTry([&] {
      PDPageDrawContentsToDevice(page_, port, nullptr, s, PDDrawErase | PDDrawAnnots, nullptr, nullptr, nullptr);
    });
  }

  qstest::TempFolder dir_{"gdipage"};
  PDDoc doc_ = nullptr;
  PDPage page_ = nullptr;
};

void QSCALL HandOut(QSInt32 code, void *, void **slot, void *data) {
  if (code == 0) *slot = data;
}

TEST_F(GdiPage, DrawsThroughGdiAsTheMemoryDeviceDraws) {
  Open();
  ASSERT_NE(page_, nullptr);
  const int size = 208;  // 150 dots an inch, near enough
  // The memory device.
  qstest::Raster reference;
  reference.width = reference.height = size;
  reference.rgb.assign(static_cast<size_t>(size) * size * 3, 255);
  DevFrame frame = {};
  frame.right = frame.bottom = size, frame.rowBytes = size * 3, frame.colourKind = 1, frame.depth = 24;
  frame.base = reference.rgb.data();
  DevRecord dev = {};
  ASSERT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &frame, nullptr));
  GPort *mem = GPortCreate(LoggingPortHeap(), 0, nullptr, &dev);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(Draw(mem, size), 0);
  GPortDestroy(mem);
  DevClose(&dev);

  // The GDI port on a white 24-bit DIB section.
  BITMAPINFO bi;
  std::memset(&bi, 0, sizeof bi);
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = size, bi.bmiHeader.biHeight = -size;
  bi.bmiHeader.biPlanes = 1, bi.bmiHeader.biBitCount = 24, bi.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(nullptr);
  void *bits = nullptr;
  HBITMAP bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bm, nullptr);
  const int stride = (size * 3 + 3) & ~3;
  std::memset(bits, 255, static_cast<size_t>(stride) * size);
  HGDIOBJ old = SelectObject(dc, bm);
  GPort *gdi = GPortGdiCreate(nullptr, LoggingPortHeap());
  ASSERT_NE(gdi, nullptr);
  GPortGdiSetDCAccess(gdi, HandOut, dc);
  EXPECT_EQ(Draw(gdi, size), 0);
  EXPECT_FALSE(GPortCheckError(gdi));
  EXPECT_EQ(GPortGetSaveDepth(gdi), 1);
  GPortDestroy(gdi);
  GdiFlush();
  qstest::Raster ours;
  ours.width = ours.height = size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const uint8_t *q = static_cast<const uint8_t *>(bits) + static_cast<size_t>(y) * stride + 3 * x;
      ours.rgb.insert(ours.rgb.end(), {q[2], q[1], q[0]});
    }
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  EXPECT_EQ(PDDocGetErrorCount(doc_), 0);

  // The edges of the two differ (GDI fills pixels whose centres lie
  // inside, the rasterizer every pixel a shape touches): within 2 pixels
  // of an edge, and on a small share of the page.
  const qstest::EdgeComparison e = qstest::CompareAlongEdges(reference, ours, 2);
  const qstest::PageDifference d = qstest::ComparePages(reference, ours, 2);
  std::printf("GDI page: %d of %d pixels differ (share %.4f), %d off edges, %d unmatched within 2\n", e.differ,
              size * size, d.share, e.offEdge, d.unmatched);
  EXPECT_GT(e.painted, size * size / 5);
  EXPECT_EQ(e.offEdge, 0);
  EXPECT_LE(d.share, 0.05);
}

}  // namespace

#endif
