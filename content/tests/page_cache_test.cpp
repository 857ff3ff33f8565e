// The page-bitmap cache on memory-device bitmaps: what is drawn ahead and
// kept, what is dropped, where a cached page is painted (equal to the page
// drawn directly at every rotation, also on files of outside tools), the
// bitmaps' depths, and offscreen drawing in slices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dev_device.h"
#include "drawing_test.h"
#include "logging_port.h"
#include "page_render_util.h"
#include "pd_glyph_render.h"
#include "pd_misc.h"
#include "pd_page_cache.h"
#include "pd_page_content.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_startup.h"
#include "qs_time.h"
#include "qs_test_folder.h"
#include "qs_test_memory.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

using contenttest::FakeRenderers;
using contenttest::TextPagePdf;

const GPortAllocator &kHeap = *LoggingPortHeap();

std::string Stream(const std::string &data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A clock that moves `step` milliseconds at each reading.
QSUns32 gNow, gStep;
QSUns32 QSCALL FakeMilliseconds() { return gNow += gStep; }

QSBool QSCALL AlwaysStop(void *) { return 1; }

// A 24-bit RGB picture drawn through a memory device (starting gray).
struct Canvas {
  int width, height;
  std::vector<uint8_t> rgb;
  DevFrame frame{};
  DevRecord dev{};
  GPort *port = nullptr;
  Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0x80) {
    frame.right = static_cast<QSInt16>(w), frame.bottom = static_cast<QSInt16>(h);
    frame.rowBytes = w * 3, frame.colourKind = 1, frame.depth = 24, frame.base = rgb.data();
    EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", &kHeap, &frame, nullptr));
    port = GPortCreate(&kHeap, 0, nullptr, &dev);
    EXPECT_NE(port, nullptr);
  }
  ~Canvas() {
    GPortDestroy(port);
    DevClose(&dev);
  }
  std::string Pixel(int x, int y) const {
    const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    char b[8];
    std::snprintf(b, sizeof b, "%02x%02x%02x", p[0], p[1], p[2]);
    return b;
  }
  // Pixels inside r that differ from another canvas of the same size, and
  // pixels outside r that the drawing touched.
  int Differences(const Canvas &other, const QSDevRect &r) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
          n += std::memcmp(&rgb[i], &other.rgb[i], 3) != 0;
        else
          n += rgb[i] != 0x80 || rgb[i + 1] != 0x80 || rgb[i + 2] != 0x80;
      }
    return n;
  }
};

// The page's pixels at the scale with its top-left corner at (dx, dy).
QSDevRect PageArea(PDPage page, QSFixed scale, int dx, int dy) {
  QSFixed w = 0, h = 0;
  PDPageGetSize(page, &w, &h);
  return {static_cast<QSInt16>(dx), static_cast<QSInt16>(dy),
          static_cast<QSInt16>(dx + ((QSFixedMultiply(w, scale) + 0x8000) >> 16)),
          static_cast<QSInt16>(dy + ((QSFixedMultiply(h, scale) + 0x8000) >> 16))};
}

// The page's flipped default matrix at the scale, moved by (dx, dy) pixels.
QSFixedMatrix PageMatrix(PDPage page, QSFixed scale, int dx, int dy) {
  QSFixedMatrix m;
  PDPageGetFlippedMatrix(page, &m);
  for (QSFixed *v : {&m.a, &m.b, &m.c, &m.d, &m.h, &m.v}) *v = QSFixedMultiply(*v, scale);
  m.h += dx << 16, m.v += dy << 16;
  return m;
}

class PageCache : public contenttest::DrawingTest {
 protected:
  void SetUp() override {
    // Bitmaps take the screen's format: the same as the canvases'.
    DevSetScreenStandIn(1, 24, 640, 480);
    contenttest::DrawingTest::SetUp();
    gNow = 0, gStep = 0;
    oldClock_ = QSSetMillisecondProc(FakeMilliseconds);
    PDPageCacheStart(-1, 0x20000, 12, nullptr, 1);
  }
  void TearDown() override {
    PDPageCacheEnd();
    QSSetMillisecondProc(oldClock_);
    contenttest::DrawingTest::TearDown();
  }

  PDDoc Open(const std::string &bytes) {
    const std::string path = dir_.Write("doc" + std::to_string(docs_.size()) + ".pdf", bytes);
    PDDoc doc = nullptr;
    EXPECT_EQ(pagerender::OpenFile(path, false, &doc), 0u);
    if (doc) docs_.push_back(doc);
    return doc;
  }

  // Pages of 80 x 76 points, the crop box away from the origin, each with a
  // picture that shows which way up it is.
  PDDoc Pages(int count, const std::string &pageExtra = "") {
    qstest::PdfBuilder pdf;
    pdf.root = 1;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < count; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    pdf.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    for (int i = 0; i < count; ++i) {
      pdf.Add(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 100] /CropBox [10 8 90 84] /Contents " +
                             std::to_string(4 + 2 * i) + " 0 R " + pageExtra + " >>");
      pdf.Add(4 + 2 * i, Stream("1 0 0 rg 10 8 20 76 re f 0 0 1 rg 30 64 60 20 re f 0 g 50 12 m 86 12 l 68 40 l h f"));
    }
    return Open(pdf.Build());
  }

  // One idle step with targets set as the viewer sets them.
  QSBool Step(PDDoc doc, QSInt32 page, QSFixed scale, QSInt32 next = -1, QSUns32 estimate = 100,
              PDContentQueryProc stop = nullptr) {
    PDPageCacheSetTargets(doc, page, scale, doc, next, scale, estimate);
    PDPageCacheArm(1);
    return PDPageCachePrerender(stop, nullptr);
  }

  QSMillisecondProc oldClock_ = nullptr;
  qstest::TempFolder dir_{"pagecache"};
};

// A page shown at 200 % is drawn ahead and kept; at 201 % it is not, and
// prerendering answers at once.
TEST_F(PageCache, KeepsPagesUpToTheMaximumScale) {
  PDDoc doc = Pages(2);
  ASSERT_NE(doc, nullptr);
  EXPECT_FALSE(Step(doc, 0, 0x20000));
  EXPECT_TRUE(PDPageCacheLookup(doc, 0, 0x20000));
  EXPECT_FALSE(PDPageCacheLookup(doc, 0, 0x10000));  // another scale: dropped
  EXPECT_FALSE(PDPageCacheLookup(doc, 0, 0x20000));

  EXPECT_FALSE(Step(doc, 1, 0x20000 + 0x290));  // 201 %
  EXPECT_FALSE(PDPageCacheLookup(doc, 1, 0x20000 + 0x290));
  EXPECT_TRUE(PDPageCacheHasWork());
}

// The secondary page gets a bitmap only when it drew slowly; a fast one is
// remembered as done without one.
TEST_F(PageCache, AFastSecondaryPageGetsNoBitmap) {
  PDDoc doc = Pages(3);
  ASSERT_NE(doc, nullptr);
  gStep = 16;  // a tick a reading: every page draws fast
  EXPECT_FALSE(Step(doc, 0, 0x10000, 1));
  EXPECT_TRUE(PDPageCacheLookup(doc, 0, 0x10000));  // the primary keeps its bitmap
  EXPECT_TRUE(PDPageCacheHasWork());
  EXPECT_FALSE(Step(doc, 0, 0x10000, 1));
  EXPECT_FALSE(PDPageCacheLookup(doc, 1, 0x10000));
  EXPECT_FALSE(PDPageCacheHasWork());  // both pages have entries

  gStep = 16 * 50;  // slow
  EXPECT_FALSE(Step(doc, 0, 0x10000, 2));
  EXPECT_TRUE(PDPageCacheLookup(doc, 2, 0x10000));

  // A primary page said to be fast is only remembered.
  PDPageCacheEmpty();
  EXPECT_FALSE(Step(doc, 1, 0x10000, -1, 3));
  EXPECT_FALSE(PDPageCacheLookup(doc, 1, 0x10000));
  EXPECT_FALSE(PDPageCacheHasWork());
}

// Memory that runs out anywhere in a step ends it quietly; the page is
// drawn at a later step.
TEST_F(PageCache, AStepWithoutMemoryKeepsNothing) {
  PDDoc doc = Pages(1);
  ASSERT_NE(doc, nullptr);
  const QSUns32 failures = qstest::WalkAllocationFailures([&](QSUns32) {
    PDPageCacheEmpty();
    EXPECT_FALSE(Step(doc, 0, 0x10000));
  });
  EXPECT_GE(failures, 4u);
  PDPageCacheEmpty();
  EXPECT_FALSE(Step(doc, 0, 0x10000));
  EXPECT_TRUE(PDPageCacheLookup(doc, 0, 0x10000));
}

// Input stops the step: nothing is kept and the work remains.
TEST_F(PageCache, InputDuringPrerenderingKeepsNothing) {
  PDDoc doc = Pages(1);
  ASSERT_NE(doc, nullptr);
  gStep = 16 * 40;  // drawing asks at most every 30 ticks
  EXPECT_TRUE(Step(doc, 0, 0x10000, -1, 100, AlwaysStop));
  EXPECT_FALSE(PDPageCacheLookup(doc, 0, 0x10000));
  EXPECT_TRUE(PDPageCacheHasWork());
  EXPECT_FALSE(Step(doc, 0, 0x10000));
  EXPECT_TRUE(PDPageCacheLookup(doc, 0, 0x10000));
}

// Nothing is drawn ahead while disarmed, suspended or busy; flushing,
// emptying and forgetting a document drop the bitmaps.
TEST_F(PageCache, PreconditionsAndFlushes) {
  PDDoc doc = Pages(2);
  ASSERT_NE(doc, nullptr);
  PDPageCacheSetTargets(doc, 0, 0x10000, doc, -1, 0, 100);
  EXPECT_FALSE(PDPageCacheHasWork());  // not armed
  PDPageCacheArm(1);
  EXPECT_TRUE(PDPageCacheHasWork());
  PDPageCacheFlushAll();
  EXPECT_TRUE(PDPageCacheIsSuspended());
  PDPageCacheArm(1);
  EXPECT_FALSE(PDPageCacheHasWork());
  PDPageCacheResume();
  EXPECT_TRUE(PDPageCacheHasWork());

  EXPECT_FALSE(Step(doc, 0, 0x10000));
  EXPECT_TRUE(PDPageCacheLookup(doc, 0, 0x10000));
  PDPageCacheFlushDoc(doc);
  EXPECT_FALSE(PDPageCacheLookup(doc, 0, 0x10000));
  EXPECT_FALSE(PDPageCacheHasWork());  // the document's target went too

  EXPECT_FALSE(Step(doc, 1, 0x10000));
  ASSERT_TRUE(PDPageCacheLookup(doc, 1, 0x10000));
  PDPage page = PDDocAcquirePage(doc, 1);
  PDPageSetRotate(page, 90);  // a change of the document's pages
  PDPageRelease(page);
  EXPECT_FALSE(PDPageCacheLookup(doc, 1, 0x10000));

  EXPECT_FALSE(Step(doc, 0, 0x10000));
  EXPECT_TRUE(PDPageCachePurge(0, nullptr));
  EXPECT_FALSE(PDPageCacheLookup(doc, 0, 0x10000));
  EXPECT_FALSE(PDPageCachePurge(0, nullptr));
}

// With room for one bitmap, the secondary page is not drawn while the
// primary's entry is the only one, and prerendering then rests.
TEST_F(PageCache, ABudgetForOnePageKeepsOnlyThePrimary) {
  PDDoc doc = Pages(2);
  ASSERT_NE(doc, nullptr);
  // 160 x 152 pixels at 24 bits, the frame and the device.
  PDPageCacheInit(160 * 152 * 3 + 2000, &kHeap, nullptr, nullptr, PageCacheDraw, PageBitmapPortCreate,
                  PageBitmapPortFree, nullptr, nullptr, nullptr);
  PDPageCacheResume();
  gStep = 16 * 50;
  EXPECT_FALSE(Step(doc, 0, 0x20000, 1));
  EXPECT_TRUE(PDPageCacheLookup(doc, 0, 0x20000));
  EXPECT_TRUE(PDPageCacheHasWork());
  EXPECT_FALSE(PDPageCachePrerender(nullptr, nullptr));
  EXPECT_FALSE(PDPageCacheLookup(doc, 1, 0x20000));
  EXPECT_TRUE(PDPageCacheLookup(doc, 0, 0x20000));
  EXPECT_FALSE(PDPageCacheHasWork());
  // A new primary evicts the old one to fit.
  EXPECT_FALSE(Step(doc, 1, 0x20000));
  EXPECT_TRUE(PDPageCacheLookup(doc, 1, 0x20000));
  EXPECT_FALSE(PDPageCacheLookup(doc, 0, 0x20000));
}

// A cached page painted back equals the page drawn directly, at every
// rotation; at 90 degrees its corner is at (h + B s, v + L s).
TEST_F(PageCache, ACachedPageEqualsThePageDrawnDirectly) {
  PDDoc doc = Pages(1);
  ASSERT_NE(doc, nullptr);
  for (QSInt32 rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    PDPage page = PDDocAcquirePage(doc, 0);
    PDPageSetRotate(page, rotation);
    const QSFixedMatrix m = PageMatrix(page, 0x20000, 7, 5);
    Canvas direct(180, 180), cached(180, 180);
    GPortSetMatrix(direct.port, &m, 0);
    PDPageDrawContentsToDevice(page, direct.port, nullptr, 0x20000, PDDrawErase, nullptr, nullptr, nullptr);
    EXPECT_FALSE(Step(doc, 0, 0x20000));
    GPortSetMatrix(cached.port, &m, 0);
    EXPECT_TRUE(PDPageCacheDrawPage(cached.port, doc, 0, 0x20000));
    // The direct drawing's erase may reach a pixel past the page.
    EXPECT_EQ(cached.Differences(direct, PageArea(page, 0x20000, 7, 5)), 0);
    if (rotation == 90) {
      // The crop box's lower left corner (10, 8), red, is the top left.
      EXPECT_EQ(m.h + 8 * 0x20000, 7 << 16);
      EXPECT_EQ(cached.Pixel(7, 5), "ff0000");
      EXPECT_EQ(cached.Pixel(6, 5), "808080");
    }
    PDPageRelease(page);
  }
}

// Pages of files made by gs, cairo, img2pdf and tiff2pdf (those the
// comparison with outside rasterizers draws) painted from the cache equal
// the pages drawn directly, upright and turned.
TEST_F(PageCache, ToolMadePagesFromTheCacheEqualThePagesDrawnDirectly) {
  for (const char *tool : {"gs", "img2pdf", "tiff2pdf", "tiffcp"}) QS_REQUIRE_TOOL(tool);
  std::string error;
  const std::vector<std::string> files = pagerender::MakeRenderFiles(dir_.Path("tools"), &error);
  ASSERT_FALSE(files.empty()) << error;
  int pages = 0;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    PDDoc doc = nullptr;
    ASSERT_EQ(pagerender::OpenFile(file, false, &doc), 0u);
    docs_.push_back(doc);
    for (QSInt32 i = 0; i < PDDocGetNumPages(doc); ++i) {
      SCOPED_TRACE(i);
      PDPage page = PDDocAcquirePage(doc, i);
      for (QSInt32 rotation : {0, 90}) {
        if (QSTry([&] { PDPageSetRotate(page, rotation); })) continue;
        QSFixed w = 0, h = 0;
        PDPageGetSize(page, &w, &h);
        const int cw = (w >> 16) + 8, ch = (h >> 16) + 8;
        const QSFixedMatrix m = PageMatrix(page, 0x10000, 3, 4);
        Canvas direct(cw, ch), cached(cw, ch);
        GPortSetMatrix(direct.port, &m, 0);
        PDPageDrawContentsToDevice(page, direct.port, nullptr, 0x10000, PDDrawErase, nullptr, nullptr, nullptr);
        EXPECT_FALSE(Step(doc, i, 0x10000));
        GPortSetMatrix(cached.port, &m, 0);
        EXPECT_TRUE(PDPageCacheDrawPage(cached.port, doc, i, 0x10000));
        EXPECT_EQ(cached.Differences(direct, PageArea(page, 0x10000, 3, 4)), 0) << "rotation " << rotation;
        ++pages;
      }
      PDPageRelease(page);
    }
    PDPageCacheFlushDoc(doc);
  }
  EXPECT_GT(pages, 10);
}

// Bitmaps follow the screen's depth, rounded up to what the memory device
// keeps a pixel in; rows are padded to words.
TEST(PageBitmaps, TakeTheScreenDepthRoundedUp) {
  struct Case {
    QSInt32 kind, screen, depth;
  } cases[] = {{0, 1, 8}, {0, 4, 8}, {0, 8, 8}, {1, 16, 16}, {1, 24, 24}, {1, 32, 32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.screen);
    QSSupportStartup();
    DevSetScreenStandIn(c.kind, c.screen, 64, 64);
    ASSERT_TRUE(DevLibraryStart());
    DevRecord *dev = nullptr;
    void *handle = nullptr;
    GPort *port = nullptr;
    ASSERT_EQ(QSTry([&] { port = PageBitmapPortCreate(nullptr, 0, 0, 0, 1, 3, &dev, &handle, &kHeap); }), 0u);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(dev->frame->depth, c.depth);
    EXPECT_EQ(dev->frame->colourKind, c.kind);
    EXPECT_EQ(dev->frame->rowBytes, 4 * ((c.depth + 31) / 32));
    EXPECT_EQ(dev->frame->right, 1);
    EXPECT_EQ(dev->frame->bottom, 3);
    PageBitmapPortFree(nullptr, port, dev, nullptr, nullptr, nullptr, &kHeap);
    DevLibraryEnd();
    QSSupportShutdown();
  }
}

// ---- Offscreen drawing ----

class Offscreen : public PageCache {
 protected:
  PDContent Content(const std::string &ops) {
    qstest::PdfBuilder pdf;
    pdf.root = 1;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>");
    pdf.Add(4, Stream(ops));
    PDDoc doc = Open(pdf.Build());
    if (!doc) return nullptr;
    pages_.push_back(PDDocAcquirePage(doc, 0));
    PDContent c = PDPageAcquireContent(pages_.back());
    contents_.push_back(c);
    return c;
  }
  void TearDown() override {
    for (PDContent c : contents_) PDContentRelease(c);
    PageCache::TearDown();
  }
  std::vector<PDContent> contents_;
};

// A picture drawn offscreen over part of the device and blitted at the
// rectangle's own corner lands where it was drawn.
TEST_F(Offscreen, BlitsWhereTheBitmapWasDrawn) {
  PDContent content = Content("1 0 0 rg 0 0 20 40 re f 0 0 1 rg 20 20 20 20 re f");
  ASSERT_NE(content, nullptr);
  // Points to pixels, y downward: the page fills the 40 x 40 canvas.
  const QSFixedMatrix m{0x10000, 0, 0, -0x10000, 0, 40 << 16};
  const QSDevRect rect{10, 12, 30, 32};
  const QSFixedRect update{0, 40 << 16, 40 << 16, 0};
  PDOffscreenDraw d = PDOffscreenDrawBegin(content, &m, &rect, &update, 0x10000, 1, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(PDOffscreenDrawContinue(d, 0, -1, nullptr, nullptr));
  Canvas out(40, 40);
  PDOffscreenDrawBlit(d, out.port, rect.left, rect.top);
  PDOffscreenDrawDestroy(d);
  EXPECT_EQ(out.Pixel(9, 12), "808080");
  EXPECT_EQ(out.Pixel(10, 12), "ff0000");
  EXPECT_EQ(out.Pixel(19, 31), "ff0000");
  EXPECT_EQ(out.Pixel(20, 12), "0000ff");  // page (20, 28)
  EXPECT_EQ(out.Pixel(20, 20), "ffffff");  // the erased background
  EXPECT_EQ(out.Pixel(29, 31), "ffffff");
  EXPECT_EQ(out.Pixel(30, 31), "808080");
  EXPECT_EQ(out.Pixel(29, 32), "808080");
  PDOffscreenDrawDestroy(nullptr);
  QSInt16 major = 0, minor = 1;
  PDRenderVersion(&major, &minor);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 0);
}

// Each slice draws a batch of the content; a blit between slices shows the
// parts drawn so far.
TEST_F(Offscreen, SlicesShowWhatIsDrawnSoFar) {
  std::string pad;
  for (int i = 0; i < 100; ++i) pad += "q Q ";
  PDContent content = Content("1 0 0 rg 0 0 20 40 re f " + pad + "0 0 1 rg 20 0 20 40 re f");
  ASSERT_NE(content, nullptr);
  const QSFixedMatrix m{0x10000, 0, 0, -0x10000, 0, 40 << 16};
  const QSDevRect rect{0, 0, 40, 40};
  const QSFixedRect update{0, 40 << 16, 40 << 16, 0};
  PDOffscreenDraw d = PDOffscreenDrawBegin(content, &m, &rect, &update, 0x10000, 1, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  gStep = 16 * 10;  // every reading of the clock passes the slice
  QSInt16 first = -1;
  int slices = 0;
  bool finished = false;
  while (!finished && slices < 500) {
    finished = PDOffscreenDrawContinue(d, 1, -1, &first, nullptr);
    ++slices;
    Canvas out(40, 40);
    PDOffscreenDrawBlit(d, out.port, 0, 0);
    EXPECT_EQ(out.Pixel(5, 5), "ff0000");
    EXPECT_EQ(out.Pixel(30, 5), finished ? "0000ff" : "ffffff");
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(slices, 1);
  PDOffscreenDrawDestroy(d);
}

// A missing platform or an inverted rectangle raises a bad parameter; a
// failed allocation raises out of memory. Nothing is left allocated (the
// leak checker watches the runs).
TEST_F(Offscreen, RefusesAnInvertedRectangleNoPlatformOrNoMemory) {
  PDContent content = Content("0 g 0 0 10 10 re f");
  ASSERT_NE(content, nullptr);
  const QSFixedMatrix m{0x10000, 0, 0, -0x10000, 0, 40 << 16};
  const QSFixedRect update{0, 40 << 16, 40 << 16, 0};
  PDOffscreenDraw d = nullptr;
  for (const QSDevRect rect : {QSDevRect{30, 0, 10, 40}, QSDevRect{0, 30, 40, 10}}) {
    EXPECT_EQ(QSTry([&] { d = PDOffscreenDrawBegin(content, &m, &rect, &update, 0x10000, 1, nullptr, nullptr); }),
              QSErrBadParm);
  }
  const QSDevRect rect{0, 0, 40, 40};
  const QSUns32 failures = qstest::WalkAllocationFailures([&](QSUns32) {
    const QSErrorCode err =
        QSTry([&] { d = PDOffscreenDrawBegin(content, &m, &rect, &update, 0x10000, 1, nullptr, nullptr); });
    if (err) {
      EXPECT_EQ(err, QSErrNoMemory);
    } else {
      PDOffscreenDrawDestroy(d);
    }
  });
  EXPECT_GE(failures, 4u);  // the record, the frame, the pixels, the device
  d = nullptr;
  PDPageCacheEnd();
  EXPECT_EQ(QSTry([&] { d = PDOffscreenDrawBegin(content, &m, &rect, &update, 0x10000, 1, nullptr, nullptr); }),
            QSErrBadParm);
  EXPECT_EQ(d, nullptr);
}

// Offscreen slices and cached pages draw their text with a bitmap
// renderer the font layer makes for each run and takes back; while the
// font layer registers none, text is left out.
TEST_F(Offscreen, TextGetsARendererFromTheFontLayerForEachRun) {
  PDDoc doc = Open(TextPagePdf());
  ASSERT_NE(doc, nullptr);
  PDPage page = PDDocAcquirePage(doc, 0);
  PDContent content = PDPageAcquireContent(page);
  const QSFixedMatrix m{0x10000, 0, 0, -0x10000, 0, 72 << 16};
  const QSDevRect rect{0, 0, 72, 72};
  const QSFixedRect update{0, 72 << 16, 72 << 16, 0};
  // Ink of the drawing: pixels that are not white.
  auto inked = [&](bool offscreen) {
    Canvas out(72, 72);
    if (offscreen) {
      PDOffscreenDraw d = PDOffscreenDrawBegin(content, &m, &rect, &update, 0x10000, 1, nullptr, nullptr);
      EXPECT_NE(d, nullptr);
      if (!d) return -1;
      EXPECT_TRUE(PDOffscreenDrawContinue(d, 0, -1, nullptr, nullptr));
      PDOffscreenDrawBlit(d, out.port, 0, 0);
      PDOffscreenDrawDestroy(d);
    } else {
      EXPECT_FALSE(Step(doc, 0, 0x10000));
      GPortSetMatrix(out.port, &m, 0);
      EXPECT_TRUE(PDPageCacheDrawPage(out.port, doc, 0, 0x10000));
      PDPageCacheFlushDoc(doc);
    }
    int n = 0;
    for (int y = 0; y < 72; ++y)
      for (int x = 0; x < 72; ++x) n += out.Pixel(x, y) != "ffffff";
    return n;
  };
  for (const bool offscreen : {true, false}) {
    SCOPED_TRACE(offscreen ? "offscreen" : "page cache");
    FakeRenderers::Reset();
    EXPECT_EQ(inked(offscreen), 0);
    const PDGlyphRendererProcs procs = FakeRenderers::Procs();
    const PDGlyphRendererProcs *before = PDSetGlyphRendererProcs(&procs);
    EXPECT_GT(inked(offscreen), 100);
    PDSetGlyphRendererProcs(before);
    EXPECT_EQ(FakeRenderers::log, (std::vector<std::string>{"create bitmaps", "show 1", "destroy 1"}));
  }
  PDContentRelease(content);
  PDPageRelease(page);
}

}  // namespace
