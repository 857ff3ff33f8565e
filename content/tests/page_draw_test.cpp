// Pages drawn through their content records into a 24-bit memory device:
// golden pictures, the annotation flag rules, empty pages, the content
// cache, sliced draws, scans and the page's error log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dev_device.h"
#include "drawing_test.h"
#include "logging_port.h"
#include "pd_annot.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page_content.h"
#include "pd_page_records.h"
#include "pd_save.h"
#include "pd_services.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_startup.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"

namespace {

const std::string kGolden = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/page_draw";

std::string Hex(QSErrorCode code) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", (unsigned)code);
  return b;
}

template <class F>
QSErrorCode Raised(F &&f) {
  return QSTry(std::forward<F>(f));
}

std::string StreamObj(const std::string &content, const std::string &extra = "") {
  return "<< /Length " + std::to_string(content.size()) + extra + " >>\nstream\n" + content + "\nendstream";
}

// A picture of a page, rows top to bottom, one letter per pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t *At(int x, int y) const { return rgb.data() + 3 * (static_cast<size_t>(y) * width + x); }
  char Letter(int x, int y) const {
    const uint8_t *p = At(x, y);
    struct Named {
      uint8_t r, g, b;
      char c;
    };
    static const Named kNames[] = {{255, 255, 255, '.'}, {0, 0, 0, '#'},   {255, 0, 0, 'r'},
                                   {0, 255, 0, 'g'},     {0, 0, 255, 'b'}, {0x80, 0x80, 0x80, '-'}};
    for (const Named &n : kNames)
      if (p[0] == n.r && p[1] == n.g && p[2] == n.b) return n.c;
    return '?';
  }
  std::string Art() const {
    std::string s;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) s += Letter(x, y);
      s += '\n';
    }
    return s;
  }
};

class PageDraw : public contenttest::DrawingTest {
 protected:
  // Opens the file the builder makes, with a catalog at 1 and pages at 2.
  PDDoc Open(qstest::PdfBuilder &pdf) {
    pdf.root = 1;
    const std::string path = dir_.Write("doc" + std::to_string(docs_.size()) + ".pdf", pdf.Build());
    QSPathName p = QSPathFromCString(path.c_str());
    PDDoc doc = nullptr;
    const QSErrorCode err = Raised([&] { doc = PDDocOpen(p, nullptr, nullptr, 1); });
    QSFileSysReleasePath(nullptr, p);
    EXPECT_EQ(Hex(err), Hex(0));
    if (doc) docs_.push_back(doc);
    return doc;
  }

  // One page of 72 by 72 points with the given content and page entries.
  PDPage OnePage(const std::string &content, const std::string &pageExtra = "",
                 const std::vector<std::string> &more = {}, int side = 72) {
    qstest::PdfBuilder pdf;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(side) + " " + std::to_string(side) +
                   "] " + (content.empty() ? std::string() : "/Contents 4 0 R ") + pageExtra + " >>");
    if (!content.empty()) pdf.Add(4, StreamObj(content));
    for (size_t i = 0; i < more.size(); ++i) pdf.Add(5 + static_cast<int>(i), more[i]);
    PDDoc doc = Open(pdf);
    if (!doc) return nullptr;
    return Acquire(doc, 0);
  }

  // Two pages of 72 by 72 points (objects 3 and 4) with their own entries.
  PDDoc TwoPages(const std::string &first, const std::string &second, const std::vector<std::string> &more = {}) {
    qstest::PdfBuilder pdf;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 72 72] >>");
    pdf.Add(3, "<< /Type /Page /Parent 2 0 R " + first + " >>");
    pdf.Add(4, "<< /Type /Page /Parent 2 0 R " + second + " >>");
    for (size_t i = 0; i < more.size(); ++i) pdf.Add(5 + static_cast<int>(i), more[i]);
    return Open(pdf);
  }

  PDPage Acquire(PDDoc doc, QSInt32 n) {
    PDPage p = PDDocAcquirePage(doc, n);
    pages_.push_back(p);
    return p;
  }

  // A memory device of width x height pixels (starting gray) with a port
  // whose matrix maps a page of 72 points onto it.
  struct Target {
    Picture pic;
    DevFrame frame{};  // the device keeps a pointer to it
    DevRecord dev{};
    GPort *port = nullptr;
    explicit Target(int size, int points = 72) {
      pic.width = pic.height = size;
      pic.rgb.assign(static_cast<size_t>(size) * size * 3, 0x80);
      frame.right = frame.bottom = static_cast<QSInt16>(size), frame.rowBytes = size * 3;
      frame.colourKind = 1, frame.depth = 24;
      frame.base = pic.rgb.data();
      EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", LoggingPortHeap(), &frame, nullptr));
      port = GPortCreate(LoggingPortHeap(), 0, nullptr, &dev);
      EXPECT_NE(port, nullptr);
      const QSFixed s = static_cast<QSFixed>(static_cast<int64_t>(size) * 0x10000 / points);
      const QSFixed pm[6] = {s, 0, 0, -s, 0, size << 16};
      GPortSetMatrix(port, pm, 0);
    }
    ~Target() {
      GPortDestroy(port);
      DevClose(&dev);
    }
  };

  Picture Draw(PDPage page, QSUns32 flags, int size = 24, int points = 72) {
    Target t(size, points);
    EXPECT_EQ(Hex(Raised([&] {
                PDPageDrawContentsToDevice(page, t.port, nullptr, 0x10000, flags, nullptr, nullptr, nullptr);
              })),
              Hex(0));
    return t.pic;
  }

  std::vector<QSErrorCode> ErrorLog(PDDoc doc) {
    std::vector<QSErrorCode> codes;
    for (QSInt32 i = 0; i < PDDocGetErrorCount(doc); ++i) {
      QSErrorCode c = 0;
      PDDocGetError(doc, i, &c, nullptr, 0);
      codes.push_back(c);
    }
    return codes;
  }

  qstest::TempFolder dir_{"pagedraw"};
};

// ---- Golden pictures ----

// Two pages of paths: fills, a stroke, a clip and a dash, and on the second
// page an annotation whose appearance is a blue box. A third of a pixel a
// point is 0x5555 in 16.16, a little short, so edges meant for pixel
// boundaries land a hair left or below them: the clip 12..60 takes column
// 3 and row 20 it reaches into, and the one-pixel dashes from x = 3 start
// at pixel 0 (pdftoppm, in double, starts them at 1 and clips to 4..19).
TEST_F(PageDraw, TwoPagesWithAnAnnotationMatchTheirGoldenPictures) {
  PDDoc doc =
      TwoPages("/Contents 5 0 R", "/Contents 6 0 R /Annots [7 0 R]",
               {StreamObj("1 0 0 rg 6 6 30 30 re f 0 0 1 RG 3 w 42 12 m 66 60 l S 0 g 36 42 m 66 42 l 51 66 l h f"),
                StreamObj("q 12 12 48 48 re W n 0 1 0 rg 0 0 72 72 re f Q 0 G 3 w [6 6] 0 d 3 66 m 69 66 l S"),
                "<< /Type /Annot /Subtype /Square /Rect [42 6 66 30] /F 4 /AP << /N 8 0 R >> >>",
                StreamObj("0 0 1 rg 0 0 24 24 re f", " /Type /XObject /Subtype /Form /BBox [0 0 24 24]")});
  ASSERT_NE(doc, nullptr);
  const bool regenerate = std::getenv("QS_REGENERATE_GOLDEN") != nullptr;
  for (QSInt32 n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const std::string name = kGolden + "/two_pages_" + std::to_string(n + 1) + ".txt";
    const std::string art = Draw(Acquire(doc, n), PDDrawErase | PDDrawAnnots).Art();
    const std::string head = "# page " + std::to_string(n + 1) +
                             " of the two-page fixture, 24 x 24 pixels at a third of a pixel per point:\n"
                             "# . white, # black, r red, g green, b blue, - untouched\n";
    if (regenerate) std::ofstream(name, std::ios::binary) << head << art;
    std::ifstream in(name, std::ios::binary);
    ASSERT_TRUE(in) << name << " is missing: run with QS_REGENERATE_GOLDEN=1 and review it";
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(head + art, golden.str());
  }
  EXPECT_EQ(PDDocGetErrorCount(doc), 0);
}

// ---- Empty pages ----

TEST_F(PageDraw, MissingContentsEraseTheCropBoxAndCountAsFinished) {
  // Crop box 12..84 of a 96-point page, drawn at a third of a pixel per
  // point: pixels 4 to 27 each way.
  PDPage page = OnePage("", "/CropBox [12 12 84 84]", {}, 96);
  ASSERT_NE(page, nullptr);
  const Picture pic = Draw(page, 0, 32, 96);
  EXPECT_EQ(pic.Letter(4, 4), '.');
  EXPECT_EQ(pic.Letter(27, 27), '.');
  EXPECT_EQ(pic.Letter(1, 16), '-');  // outside it nothing is touched
  EXPECT_EQ(pic.Letter(16, 30), '-');
  EXPECT_TRUE(PDPageGetFlags(page) & PDPageNoContents);

  PDContent c = PDPageAcquireContent(page);
  EXPECT_TRUE(PDContentIsEmpty(c));
  Target t(32, 96);
  EXPECT_TRUE(PDContentDrawToDevice(c, t.port, nullptr, 0x10000, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(t.pic.Art(), pic.Art());
  PDContentRelease(c);
}

TEST_F(PageDraw, EmptyContentsArraysAndUnreadablePagesDrawErased) {
  struct Case {
    const char *name;
    const char *pageExtra;
    bool markBad;
  } cases[] = {
      {"empty array", "/Contents []", false},
      {"null", "/Contents null", false},
      {"marked bad", "/Contents 5 0 R", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PDPage page = OnePage("", c.pageExtra, {StreamObj("0 g 0 0 72 72 re f")});
    ASSERT_NE(page, nullptr);
    if (c.markBad) PDPageMarkContentBad(page, 1);
    EXPECT_EQ(Draw(page, 0).Letter(12, 12), '.');
  }
}

// A page whose box is clamped to the smallest size still draws its content.
TEST_F(PageDraw, APageWithAClampedBoxStillDraws) {
  PDPage page = OnePage("0 g 0 0 72 72 re f", "", {}, 50);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(PDPageGetFlags(page) & PDPageBadBox);
  EXPECT_EQ(Draw(page, 0).Letter(12, 12), '#');
}

// ---- Annotation appearances ----

TEST_F(PageDraw, AnnotationAppearancesFollowTheDrawFlags) {
  // Three black boxes side by side: no flags, Print, Hidden with Print.
  auto annot = [](int left, int f, int ap) {
    return "<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(left) + " 24 " + std::to_string(left + 24) +
           " 48] /F " + std::to_string(f) + " /AP << /N " + std::to_string(ap) + " 0 R >> >>";
  };
  const std::string box = StreamObj("0 g 0 0 24 24 re f", " /Subtype /Form /BBox [0 0 24 24]");
  PDPage page = OnePage("1 1 1 rg 0 0 72 72 re f", "/Annots [5 0 R 6 0 R 7 0 R]",
                        {annot(0, 0, 8), annot(24, 4, 8), annot(48, 6, 8), box});
  ASSERT_NE(page, nullptr);
  struct Case {
    QSUns32 flags;
    const char *drawn;  // the letters at the centres of the three boxes
  } cases[] = {
      {0x01, "..."},
      {0x41, "##."},
      {0xC0, ".#."},
      {0xC1, ".#."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Hex(c.flags));
    const Picture pic = Draw(page, c.flags);
    const std::string got = {pic.Letter(4, 12), pic.Letter(12, 12), pic.Letter(20, 12)};
    EXPECT_EQ(got, c.drawn);
  }
}

// ---- Content records ----

TEST_F(PageDraw, ASecondHolderGetsAnUncachedContent) {
  PDPage page = OnePage("0 g 0 0 36 36 re f");
  ASSERT_NE(page, nullptr);
  PDContent first = PDPageAcquireContent(page);
  EXPECT_EQ(PDContentGetUseCount(first), 2);  // the page and the caller
  EXPECT_EQ(PDPageGetContentState(page)->content, static_cast<void *>(first));
  PDContent second = PDPageAcquireContent(page);
  EXPECT_NE(second, first);
  EXPECT_EQ(PDContentGetUseCount(second), 1);
  Target a(24), b(24);
  EXPECT_TRUE(
      PDContentDrawToDevice(first, a.port, nullptr, 0x10000, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(
      PDContentDrawToDevice(second, b.port, nullptr, 0x10000, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(a.pic.Art(), b.pic.Art());
  EXPECT_EQ(a.pic.Letter(4, 20), '#');
  PDContentRelease(second);
  PDContentRelease(first);
  // Only the page holds it now: the next acquire takes it again.
  PDContent again = PDPageAcquireContent(page);
  EXPECT_EQ(again, first);
  PDContentRelease(again);
}

TEST_F(PageDraw, PurgesDropOnlyContentsNobodyHolds) {
  PDPage page = OnePage("0 g 0 0 36 36 re f");
  ASSERT_NE(page, nullptr);
  PDContent held = PDPageAcquireContent(page);
  EXPECT_FALSE(PDDocPurgePageContents(PDPageGetDoc(page)));  // the caller still holds it
  EXPECT_EQ(PDPageGetContentState(page)->content, nullptr);
  EXPECT_EQ(PDContentGetUseCount(held), 1);
  PDContentRelease(held);

  PDContentRelease(PDPageAcquireContent(page));
  PDPageGetContentState(page)->holdMark = 1;
  EXPECT_FALSE(PDDocPurgePageContents(PDPageGetDoc(page)));
  EXPECT_NE(PDPageGetContentState(page)->content, nullptr);
  PDPageGetContentState(page)->holdMark = 0;
  EXPECT_TRUE(PDDocPurgePageContents(PDPageGetDoc(page)));
  EXPECT_EQ(PDPageGetContentState(page)->content, nullptr);
  EXPECT_EQ(PDPageGetNumber(page), 0);  // still held by the test: not emptied

  // The registered purge procedure reaches every open document.
  PDContentRelease(PDPageAcquireContent(page));
  EXPECT_TRUE(PDModelPurgeAllProc(-1, nullptr));
  EXPECT_EQ(PDPageGetContentState(page)->content, nullptr);
  EXPECT_FALSE(PDPageReleaseContent(page));  // nothing left to release
}

// An allocation that fails while the page-flag memo grows purges; the
// purge releases page contents, which keep their flags in that same memo.
// Nothing is added to it then, so the growing array is not moved under
// the allocation (the sanitizers see a leak or a use after free).
TEST_F(PageDraw, APurgeWhileThePageMemoGrowsLeavesItAlone) {
  qstest::PdfBuilder pdf;
  std::string kids;
  const int pages = 24;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    pdf.Add(3 + i, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(3 + pages) + " 0 R >>");
  }
  pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 72 72] >>");
  pdf.Add(3 + pages, StreamObj("0 g 0 0 36 36 re f"));
  PDDoc doc = Open(pdf);
  ASSERT_NE(doc, nullptr);
  for (int i = 0; i < pages; ++i) {
    PDPage page = PDDocAcquirePage(doc, i);
    PDContentRelease(PDPageAcquireContent(page));
    PDPageRelease(page);
  }
  // New pages' flags until the memo grows, with that growth failing.
  QSPlatMemFailAt(1);
  for (int i = 0; i < 64 && QSPlatMemFailPending(); ++i)
    EXPECT_EQ(Hex(Raised([&] { PDDocMemoPageFlags(doc, 100 + i, 1); })), Hex(0));
  EXPECT_FALSE(QSPlatMemFailPending());
  QSPlatMemFailAt(0);
}

TEST_F(PageDraw, NewContentsDrawAfterTheyAreSet) {
  PDPage page = OnePage("0 g 0 0 72 72 re f");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Draw(page, 0).Letter(12, 12), '#');
  PDContent held = PDPageAcquireContent(page);  // the cached content stays in use
  LymDoc ldoc = PDDocGetLymDoc(PDPageGetDoc(page));
  const std::string red = "1 0 0 rg 0 0 72 72 re f";
  QSStream src = QSMemStreamOpen(red.data(), static_cast<QSInt32>(red.size()));
  LymObj s = LymStreamNew(ldoc, 1, src, 0, 0, LymObjGetNull(), LymObjGetNull(), static_cast<QSInt32>(red.size()));
  QSStreamClose(src);
  PDPageSetContents(page, s);
  EXPECT_TRUE(PDContentDrawToDevice(held, Target(24).port, nullptr, 0x10000, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                    nullptr));
  PDContentRelease(held);
  EXPECT_EQ(Draw(page, 0).Letter(12, 12), 'r');
}

TEST_F(PageDraw, AFullSaveDropsParsedContents) {
  PDPage page = OnePage("0 g 0 0 36 36 re f");
  ASSERT_NE(page, nullptr);
  PDContentRelease(PDPageAcquireContent(page));
  ASSERT_NE(PDPageGetContentState(page)->content, nullptr);
  QSPathName out = QSPathFromCString((dir_ / "saved.pdf").c_str());
  EXPECT_EQ(Hex(Raised([&] { PDDocSave(PDPageGetDoc(page), PDSaveFull, out, nullptr, nullptr, nullptr); })), Hex(0));
  QSFileSysReleasePath(nullptr, out);
  EXPECT_EQ(PDPageGetContentState(page)->content, nullptr);
  EXPECT_EQ(Draw(page, 0).Letter(4, 20), '#');
}

// ---- Slices, scans and images ----

TEST_F(PageDraw, ASlicedDrawAnswersFalseUntilItsLastSlice) {
  std::string content;
  for (int i = 0; i < 120; ++i) content += "0 g 0 0 36 36 re f ";
  content += "1 0 0 rg 36 36 36 36 re f";
  PDPage page = OnePage(content);
  ASSERT_NE(page, nullptr);
  PDContent c = PDPageAcquireContent(page);
  Target t(24);
  auto yieldAlways = [](void *) -> QSBool { return 1; };
  int slices = 0;
  QSBool done = 0;
  while (!done && slices < 100) {
    done =
        PDContentDrawToDevice(c, t.port, nullptr, 0x10000, 0, 10000, nullptr, nullptr, nullptr, yieldAlways, nullptr);
    ++slices;
    if (!done) {
      EXPECT_EQ(t.pic.Letter(20, 4), '-') << "the last rectangle drawn before the last slice";
    }
  }
  EXPECT_TRUE(done);
  EXPECT_GT(slices, 2);
  EXPECT_EQ(t.pic.Letter(20, 4), 'r');
  // Without a slice the draw starts again from the beginning, in one go.
  Target again(24);
  EXPECT_TRUE(
      PDContentDrawToDevice(c, again.port, nullptr, 0x10000, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(again.pic.Art(), t.pic.Art());
  PDContentRelease(c);
}

TEST_F(PageDraw, ImageBoxesAreFoundByNumberAndAnImagePastTheCountStaysZero) {
  const std::string image = StreamObj("\x00\xFF\xFF\x00",
                                      " /Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                      "/ColorSpace /DeviceGray /BitsPerComponent 8");
  PDPage page = OnePage("q 30 0 0 24 6 12 cm /Im0 Do Q", "/Resources << /XObject << /Im0 5 0 R >> >>",
                        {std::string(image.data(), image.size())});
  ASSERT_NE(page, nullptr);
  PDContent c = PDPageAcquireContent(page);
  EXPECT_EQ(PDContentCountImages(c), 1);
  QSFixedRect box{}, past{};
  PDContentGetImageBBox(c, 0, &box);
  EXPECT_EQ(box.left, QSIntToFixed(6));
  EXPECT_EQ(box.right, QSIntToFixed(36));
  EXPECT_EQ(box.bottom, QSIntToFixed(12));
  EXPECT_EQ(box.top, QSIntToFixed(36));
  PDContentGetImageBBox(c, 1, &past);
  EXPECT_EQ(past.left | past.top | past.right | past.bottom, 0);
  PDContentRelease(c);
}

TEST_F(PageDraw, MarksBoxesComeFromAScanAndGrowByAnnotations) {
  PDPage page = OnePage("0 g 12 18 24 30 re f", "/CropBox [0 0 80 80] /Annots [5 0 R 6 0 R]",
                        {"<< /Type /Annot /Subtype /Square /Rect [50 50 90 90] >>",
                         "<< /Type /Annot /Subtype /Square /Rect [0 0 4 4] /F 2 >>"},
                        96);
  ASSERT_NE(page, nullptr);
  QSFixedRect box;
  PDPageGetBBox(page, &box);
  // The fill's box grows by a quarter point each way, whole points out.
  EXPECT_EQ(box.left, QSIntToFixed(11));
  EXPECT_EQ(box.bottom, QSIntToFixed(17));
  EXPECT_EQ(box.right, QSIntToFixed(37));
  EXPECT_EQ(box.top, QSIntToFixed(49));
  PDPageGetBBoxWithAnnots(page, &box, 0);
  EXPECT_EQ(box.left, QSIntToFixed(11));
  EXPECT_EQ(box.right, QSIntToFixed(80));  // cut to the crop box
  EXPECT_EQ(box.top, QSIntToFixed(80));
  PDPageGetBBoxWithAnnots(page, &box, 1);  // the hidden one too
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.bottom, 0);
}

// ---- Errors ----

// A bad operand loses that operator only; each kind of error is recorded
// once, and the document's log keeps no more than three.
TEST_F(PageDraw, ContentErrorsAreRecordedOnceAndTheRestOfThePageDraws) {
  const std::string shortImage = StreamObj("\x01",
                                           " /Type /XObject /Subtype /Image /Width 4 /Height 4 "
                                           "/ColorSpace /DeviceGray /BitsPerComponent 8");
  PDPage page = OnePage(
      "1 0 0 rg 0 0 36 36 re f /x 5 m 3 3 l S BT q Q ET foo bar "
      "q 9 0 0 9 0 60 cm /Im0 Do Q 0 0 1 rg 36 36 36 36 re f",
      "/Resources << /XObject << /Im0 5 0 R >> >>", {shortImage});
  ASSERT_NE(page, nullptr);
  PDDoc doc = PDPageGetDoc(page);
  Picture pic = Draw(page, PDDrawErase);
  EXPECT_EQ(pic.Letter(4, 20), 'r');
  EXPECT_EQ(pic.Letter(20, 4), 'b');
  const std::vector<QSErrorCode> log = ErrorLog(doc);
  // The bad operand comes first, then q inside BT/ET. The document keeps
  // three errors, so the unknown operators reported at the end of the run
  // find no room.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(Hex(log[0]), Hex(PDErrContentBadOperand));
  EXPECT_EQ(Hex(log[1]), Hex(PDErrContentQInText));
  EXPECT_EQ(Hex(log[2]), Hex(PDErrContentShortImageData));
  pic = Draw(page, PDDrawErase);
  EXPECT_EQ(pic.Letter(20, 4), 'b');
  EXPECT_EQ(ErrorLog(doc), log);
}

TEST_F(PageDraw, ThePageErrorProcRecordsEachKindOncePerPageOrDocument) {
  PDDoc doc = TwoPages("", "");
  ASSERT_NE(doc, nullptr);
  PDPage one = Acquire(doc, 0), two = Acquire(doc, 1);
  struct Case {
    QSErrorCode code;
    bool perPage;  // recorded again for the second page
  } cases[] = {
      {PDErrContentUnknownOperators, true},
      {PDErrContentQInText, true},
      {PDErrContentShortImageData, false},
      {PDErrDrawingLost, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Hex(c.code));
    PDDocClearErrors(doc);
    PDPageContentErrorProc(one, c.code, "text");
    PDPageContentErrorProc(one, c.code, "text");
    EXPECT_EQ(PDDocGetErrorCount(doc), 1);
    PDPageContentErrorProc(two, c.code, "text");
    EXPECT_EQ(PDDocGetErrorCount(doc), c.perPage ? 2 : 1);
  }
  // Each page may add its own, but the log keeps its limit of three.
  PDDocClearErrors(doc);
  for (PDPage p : {one, two}) PDPageSetFlags(p, 0);
  for (PDPage p : {one, two})
    for (QSErrorCode code : {PDErrContentUnknownOperators, PDErrContentQInText})
      PDPageContentErrorProc(p, code, nullptr);
  EXPECT_EQ(PDDocGetErrorCount(doc), 3);
}

TEST_F(PageDraw, WindowDrawingWithoutADeviceContextRaisesPortNotMade) {
  PDPage page = OnePage("0 g 0 0 36 36 re f");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(
      Hex(Raised([&] { PDPageDrawContentsToWindow(page, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr); })),
      Hex(PDErrPortNotMade));
}

}  // namespace
