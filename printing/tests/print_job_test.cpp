// The print job's portable parts: page layout, the raster decision and the
// bands, ranges and spool names, the page loop and the pass-through senders
// over a recording printer, and the printer-file probes on generated files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "print_job.h"
#include "print_recorder.h"
#include "qs_error.h"
#include "qs_test_folder.h"

namespace {

using printtest::Device;
using printtest::FramingFault;
using printtest::Join;
using printtest::PagesPrinted;
using printtest::Recorder;

// Feeds the print job's device-independent functions hand-built inputs and checks numbers, call
// order and sent text without a real printer. The layout, raster and band tests start from one set
// of device values and change a few fields per case. The loop and framing tests hand a Recorder to
// Device, so driver calls collect in rec.calls and pass-through text in rec.passed, and the joined
// calls are compared with one expected string. The probe tests answer settings lookups from a map
// in memory but read real files from a temporary folder. The last test swaps a shared settings
// reader and must put it back.
constexpr QSFixed F(double v) { return (QSFixed)(v * 65536.0); }
// Undoes F for reading results. Fixed values carry 16 fraction bits, so F(612) is 40108032 and D
// of that is 612 again; F drops what lies below 1/65536, which the tolerances in the tests absorb.
double D(QSFixed f) { return f / 65536.0; }

// A 300 dpi printer of letter paper with a printable area of 8 x 10.5 inches.
PrintDeviceCaps Letter300() {
  // The braces zero the fields not set below, so the scaling factors start at 0 and leave the
  // device scale alone.
  PrintDeviceCaps c{};
  // 2400 / 300 is 8 inches and 3150 / 300 is 10.5 inches, which in points is 576 x 756, the area
  // the layout cases are worked out against. The physical sheet of 2550 x 3300 units is larger on
  // both axes.
  c.horzRes = 2400;
  c.vertRes = 3150;
  c.logPixelsX = c.logPixelsY = 300;
  c.physicalWidth = 2550;
  c.physicalHeight = 3300;
  c.bitsPixel = 1;
  c.planes = 1;
  c.numColors = 2;
  return c;
}

// ---- Layout ----

struct LayoutCase {
  const char *name;
  double w, h;
  bool shrink, lowQuality;
  bool rotate;
  // 1.0 means actual size, 300 / 72 device units to a point. Other values are the ratio of the
  // available length to the page length on the tighter axis.
  double s;  // factor applied to the device scale
};

TEST(PrintLayout, PlacesPagesOnThePaper) {
  // Available: 576 x 756 points.
  const LayoutCase cases[] = {
      {"portrait letter page fits", 612, 792, false, false, false, 1.0},
      {"landscape page with 100 points to spare stays", 470, 400, false, false, false, 1.0},
      {"the same page at low quality turns and fills the paper", 470, 400, false, true, true, 576.0 / 400},
      {"landscape letter on portrait paper turns", 792, 612, false, false, true, 1.0},
      {"landscape letter turned and shrunk", 792, 612, true, false, true, 576.0 / 612},
      {"large page not shrunk without the flag", 700, 900, false, false, false, 1.0},
      {"large page shrunk", 700, 900, true, false, false, 576.0 / 700},
      {"small page never enlarged", 300, 400, true, false, false, 1.0},
      {"small page enlarged at low quality", 300, 400, false, true, false, 756.0 / 400},
  };
  const PrintDeviceCaps caps = Letter300();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Page space has y growing upwards, so the top edge of the crop box is h and the bottom edge
    // is 0.
    const QSFixedRect crop{0, F(c.h), F(c.w), 0};
    QSFixedMatrix flipped;
    // Maps y to h - y, which moves the origin to the top left as on the device: the page's top
    // edge h becomes 0 and its bottom edge 0 becomes h.
    QSFixedMatrixSet(&flipped, QSFixedOne, 0, 0, -QSFixedOne, 0, F(c.h));
    PrintPageLayout l;
    PrintLayoutCompute(&crop, F(c.w), F(c.h), &flipped, &caps, c.shrink, c.lowQuality, &l);
    EXPECT_EQ(l.rotate, c.rotate ? 1 : 0);
    EXPECT_NEAR(D(l.scaleX), 300.0 / 72 * c.s, 0.002);
    EXPECT_NEAR(D(l.scaleY), 300.0 / 72 * c.s, 0.002);
    // The paper rectangle is the printable area, not the 2550 x 3300 units of the physical sheet.
    EXPECT_EQ(l.paperRect[2], 2400);
    EXPECT_EQ(l.paperRect[3], 3150);
    // Centred: the margins on both sides differ by at most one unit.
    EXPECT_LE(std::abs(l.pageRect[0] - (2400 - l.pageRect[2])), 1);
    // Centring also holds for a page larger than the paper. Letter at actual size is 612 * 300 /
    // 72 = 2550 units wide on 2400, so it runs from about -75 to 2475 and both margins are -75.
    EXPECT_LE(std::abs(l.pageRect[1] - (3150 - l.pageRect[3])), 1);
    // A turned page lies with its height across the paper, so the expected width comes from h and
    // the expected height from w.
    const double pw = (c.rotate ? c.h : c.w) * D(l.scaleX), ph = (c.rotate ? c.w : c.h) * D(l.scaleY);
    // Both edges are whole device units, so a length may be off by a rounding at each end.
    EXPECT_NEAR(l.pageRect[2] - l.pageRect[0], pw, 2.0);
    EXPECT_NEAR(l.pageRect[3] - l.pageRect[1], ph, 2.0);
    // The top-left of the page (0, h) lands at the page rectangle's top
    // left unturned, at its top right turned a quarter (y' = w - x).
    QSFixedPoint tl{0, F(c.h)}, out;
    QSFixedMatrixTransform(&out, &l.matrix, &tl);
    EXPECT_NEAR(D(out.h), c.rotate ? l.pageRect[0] : l.pageRect[0], 1.0);
    // Turned, the corner (0, h) is expected at the left and bottom edges of the rectangle, so only
    // the vertical coordinate depends on the turn.
    EXPECT_NEAR(D(out.v), c.rotate ? l.pageRect[3] : l.pageRect[1], 1.0);
    // The inverse brings the paper's centre back to the page's centre.
    QSFixedPoint centre{F(1200), F(1575)}, back;
    // (1200, 1575) is half of 2400 x 3150. This round trip checks the inverse and the centring
    // together, for both orientations.
    QSFixedMatrixTransform(&back, &l.inverse, &centre);
    EXPECT_NEAR(D(back.h), c.w / 2, 1.0);
    EXPECT_NEAR(D(back.v), c.h / 2, 1.0);
  }
}

// A scaling factor is a power of two by which the device scale is divided. With 600 dpi and factor
// 1 on one axis and 300 dpi and factor 0 on the other, both axes end at the same scale.
TEST(PrintLayout, DeviceScaleHonoursScalingFactors) {
  PrintDeviceCaps c = Letter300();
  c.logPixelsX = 600;
  c.scalingFactorX = 1;
  c.scalingFactorY = 0;
  QSFixed x, y;
  PrintDeviceScaleFromCaps(&c, &x, &y);
  // The expected value is cut to an integer before the shift: 600 * 65536 / 72 is 546133, and half
  // of that is 273066, the same as 300 * 65536 / 72 below.
  EXPECT_EQ(x, (QSFixed)(600 * 65536 / 72) >> 1);
  EXPECT_EQ(y, (QSFixed)(300 * 65536 / 72));
}

// ---- Raster decision ----

struct StatsFake {
  bool ok;
  PrintContentStats stats;
  // Counts how often the decision asks for the page contents, so that a test can require that it
  // did not ask.
  int calls = 0;
};
// Stands in for the content counter. The stats are filled in even when ok is false, so the failure
// case proves that the return value is heeded and not just the numbers.
QSBool CountFake(PrintContentStats *s, void *data) {
  auto f = static_cast<StatsFake *>(data);
  ++f->calls;
  *s = f->stats;
  return f->ok;
}

// With setting 1 the contents decide. More than 40 complex elements or more than 40 images choose
// raster, each kind counted by itself, since 40 of both stay direct. Images covering more than the
// crop area also choose it: 484704 is 612 * 792 and 484705 is one more. That route needs a
// monochrome printer at 300 dpi here, as the 600 dpi and 8-bit cases stay direct with 41 images.
TEST(PrintRaster, DecidesRasterOrDirect) {
  struct Case {
    const char *name;
    QSInt32 newPrinting;
    bool forced;
    // Depth asked for by the job. In the forced case it wins over the printer's own depth, giving
    // 8 bits on a 24-bit device.
    QSInt32 jobBits;
    QSInt32 bits, dpi, numColors;
    bool statsOk;
    PrintContentStats stats;
    int64_t cropArea;
    bool raster;
    // The depth is checked for direct output too. Some direct answers still carry a depth, such as
    // 1 or 8, while others carry 0.
    QSInt32 outBits;
  } cases[] = {
      {"direct by the setting", 0, false, 0, 1, 300, 2, true, {0, 0, 41, 0}, 484704, false, 0},
      {"forced picture output at 8 bits", 0, true, 8, 24, 300, 2, true, {}, 484704, true, 8},
      {"41 images on a monochrome printer", 1, false, 0, 1, 300, 2, true, {0, 0, 41, 0}, 484704, true, 1},
      {"41 complex elements", 1, false, 0, 1, 300, 2, true, {0, 41, 0, 0}, 484704, true, 1},
      {"40 images stay direct", 1, false, 0, 1, 300, 2, true, {0, 40, 40, 0}, 484704, false, 1},
      {"plain text stays direct", 1, false, 0, 1, 300, 2, true, {500, 0, 0, 0}, 484704, false, 1},
      {"images larger than the page", 1, false, 0, 1, 300, 2, true, {0, 0, 2, 484705}, 484704, true, 1},
      {"counting failed", 1, false, 0, 1, 300, 2, false, {0, 0, 41, 0}, 484704, false, 1},
      {"600 dpi is not complex-raster", 1, false, 0, 1, 600, 2, true, {0, 0, 41, 0}, 484704, false, 1},
      {"colour printer 24 bits always direct", 2, false, 0, 24, 300, 0, true, {}, 484704, false, 0},
      {"4 bits become 8", 2, false, 0, 4, 300, 16, true, {}, 484704, true, 8},
      {"1 bit with colours becomes 8", 2, false, 0, 1, 300, 16, true, {}, 484704, true, 8},
      {"8-bit printer with complex raster", 1, false, 0, 8, 300, 256, true, {0, 0, 41, 0}, 484704, false, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PrintDeviceCaps caps = Letter300();
    caps.bitsPixel = c.bits;
    caps.logPixelsX = caps.logPixelsY = c.dpi;
    caps.numColors = c.numColors;
    StatsFake fake{c.statsOk, c.stats};
    PrintRasterChoice out;
    PrintDecideRaster(c.newPrinting, c.forced, c.jobBits, 0, 0, &caps, c.cropArea, CountFake, &fake, &out);
    // The double negation turns a QSBool of any nonzero value into a plain bool before comparing.
    EXPECT_EQ(!!out.raster, c.raster);
    EXPECT_EQ(out.bits, c.outBits);
    // When the output is forced or the setting is not 1, the contents have no say, so the counter
    // must not run at all.
    if (c.newPrinting != 1 || c.forced) {
      EXPECT_EQ(fake.calls, 0);
    }
  }
}

// ---- Bands ----

TEST(PrintBands, MemoryForOneInchGivesElevenBandsOfAnElevenInchPage) {
  // The budget counts one unit per pixel: an inch of this page takes 300 rows * 2550 = 765000. The
  // 765100 given below therefore holds one inch but not two, and 11 inches need 11 bands.
  PrintDeviceCaps caps = Letter300();
  // The printable width is raised to the page width, as the plan would otherwise cut the raster to
  // 2400 columns.
  caps.horzRes = 2550;
  const QSInt32 page[4] = {0, 0, 2550, 3300};
  PrintBandPlan plan;
  // A plan that failed leaves nothing to check, so the test stops here instead of reading it.
  ASSERT_TRUE(PrintPlanBands(&caps, 0, 0, 300, page, 300ull * 2550 + 100, &plan));
  EXPECT_EQ(plan.inches, 11);
  EXPECT_EQ(plan.bandInches, 1);
  ASSERT_EQ(PrintBandCount(&plan, plan.bandInches), 11);
  QSInt32 top, bottom;
  // Bands are numbered from 0, and bottom is one past the last row: band 10 covers rows 10 * 300 =
  // 3000 up to 3300.
  PrintBandRows(&plan, 1, 10, &top, &bottom);
  EXPECT_EQ(top, 3000);
  EXPECT_EQ(bottom, 3300);
  // Plenty of memory: one band of the whole page.
  ASSERT_TRUE(PrintPlanBands(&caps, 0, 0, 300, page, 1ull << 40, &plan));
  EXPECT_EQ(plan.bandInches, 11);
  EXPECT_EQ(PrintBandCount(&plan, plan.bandInches), 1);
}

TEST(PrintBands, CoverTheWholePaperHeightNotOnlyWholeInches) {
  PrintDeviceCaps caps = Letter300();
  caps.physicalHeight = 3150;  // 10.5 inches
  const QSInt32 page[4] = {0, 0, 2400, 3300};
  PrintBandPlan plan;
  // Exactly ten inches fit: 300 * 2400 * 10 is 7200000, while eleven would need 7920000.
  ASSERT_TRUE(PrintPlanBands(&caps, 0, 0, 300, page, 300ull * 2400 * 10, &plan));
  EXPECT_EQ(plan.rows, 3150);
  EXPECT_EQ(plan.inches, 11);
  EXPECT_EQ(plan.bandInches, 10);
  ASSERT_EQ(PrintBandCount(&plan, 10), 2);
  QSInt32 top, bottom;
  PrintBandRows(&plan, 10, 1, &top, &bottom);
  EXPECT_EQ(top, 3000);
  EXPECT_EQ(bottom, 3150);  // the last half inch is drawn
}

TEST(PrintBands, FollowThePageRectangleAndTheRenderResolution) {
  struct Case {
    const char *name;
    // A raster resolution of 0 means the device's own. At 150 the device sizes are halved: 2400
    // columns become 1200 and 3300 rows become 1650, still 11 inches of 150 rows.
    QSInt32 rasterX, rasterY, yRes;
    QSInt32 page[4];
    bool ok;
    // Width and rows are the right and bottom limits on the paper, not the size of the page. The
    // centred page spans columns 600 to 1800 and rows 700 to 2450, so width is 1800 and rows is
    // 2450. Only the inches count from the first row: 1750 / 300 rounds up to 6.
    QSInt32 width, first, rows, inches;
  } cases[] = {
      {"centred small page", 0, 0, 300, {600, 700, 1800, 2450}, true, 1800, 700, 2450, 6},
      {"page wider than the paper", 0, 0, 300, {-10, 0, 2600, 3300}, true, 2400, 0, 3300, 11},
      {"half resolution", 150, 150, 150, {0, 0, 1200, 1650}, true, 1200, 0, 1650, 11},
      {"nothing on the page", 0, 0, 300, {0, 100, 2400, 100}, false, 0, 0, 0, 0},
      {"no resolution", 0, 0, 0, {0, 0, 2400, 3300}, false, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PrintBandPlan plan;
    const PrintDeviceCaps caps = Letter300();
    const bool ok = PrintPlanBands(&caps, c.rasterX, c.rasterY, c.yRes, c.page, 1ull << 40, &plan);
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_EQ(plan.width, c.width);
    EXPECT_EQ(plan.firstRow, c.first);
    EXPECT_EQ(plan.rows, c.rows);
    EXPECT_EQ(plan.inches, c.inches);
  }
  // A raster the band device's 16-bit bounds cannot hold is not planned.
  PrintDeviceCaps tall = Letter300();
  // With the usual 3300 the rows would be cut to a height that fits, so the paper height is
  // cleared to let 40000 rows, more than the 32767 of a signed 16-bit value, reach the check.
  tall.physicalHeight = 0;
  const QSInt32 huge[4] = {0, 0, 2400, 40000};
  PrintBandPlan plan;
  EXPECT_FALSE(PrintPlanBands(&tall, 0, 0, 300, huge, 1ull << 40, &plan));
}

// ---- Range and name ----

TEST(PrintRange, ClampsOrdersAndEndsOnePastTheLastPage) {
  struct Case {
    QSInt32 from, to, max;
    // In the order from, to, step, end. The end is to + step, so a loop can run until it meets it
    // in either direction: 1 to 10 ends at 11, and 5 down to 2 ends at 1. A last page of 65535
    // gives 65536, which no longer fits in 16 bits.
    PrintRange want;
  } cases[] = {
      {1, 10, 10, {1, 10, 1, 11}},
      {5, 2, 10, {5, 2, -1, 1}},
      {0, 99, 10, {1, 10, 1, 11}},
      {3, 3, 10, {3, 3, 1, 4}},
      {1, 65535, 65535, {1, 65535, 1, 65536}},
      {1, 65535, 7, {1, 7, 1, 8}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
    PrintRange r;
    // Both ends are clamped to 1 and max before the direction is chosen, so 0 to 99 of 10 pages
    // becomes 1 to 10.
    PrintComputeRange(c.from, c.to, 1, c.max, &r);
    EXPECT_EQ(r.from, c.want.from);
    EXPECT_EQ(r.to, c.want.to);
    EXPECT_EQ(r.step, c.want.step);
    EXPECT_EQ(r.end, c.want.end);
  }
  QSInt32 from, to;
  PrintRecordRange(-1, 3, 12, &from, &to);  // -1: all pages, lastPage unused
  EXPECT_EQ(from, 1);
  EXPECT_EQ(to, 12);
  // Recorded pages count from 0 and the results from 1. A reversed pair stays reversed: 4 and 1
  // become 5 and 2.
  PrintRecordRange(4, 1, 12, &from, &to);
  EXPECT_EQ(from, 5);
  EXPECT_EQ(to, 2);
}

TEST(PrintRange, SpoolNameIsCutAt31Characters) {
  const std::string t31(31, 'a'), t32 = t31 + "b", t80(80, 'c');
  // Room for 31 characters and the closing zero.
  char out[32];
  for (const auto &[in, want] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"short.pdf", "short.pdf"}, {t31, t31}, {t32, t31}, {t80, std::string(31, 'c')}}) {
    PrintDocName(in.c_str(), out);
    EXPECT_EQ(std::string(out), want);
  }
  // A missing name must still leave a terminated, empty string in the buffer.
  PrintDocName(nullptr, out);
  EXPECT_STREQ(out, "");
}

// ---- A recording printer ----

struct LoopProcs {
  Recorder *rec;
  int failPage = -1;     // 0-based page whose drawing raises
  int cancelAfter = -1;  // 0-based page after which the user cancels
  std::vector<int> reported;
  // Written by draw and read by aborted, which is how the cancel callback knows how far the loop
  // has come.
  int lastPage = -1;
};

// Builds the loop's callbacks. They share l through the data pointer, so it must outlive the loop,
// and they get page numbers counted from 0.
PrintPageProcs Procs(LoopProcs *l) {
  PrintPageProcs p{};
  p.data = l;
  p.draw = [](QSInt32 page, void *d) {
    auto l = static_cast<LoopProcs *>(d);
    // Recorded before the page may raise, so the failing page still shows in the call list.
    l->rec->calls.push_back("Draw " + std::to_string(page));
    l->lastPage = page;
    // The raise leaves this callback without returning, so the loop itself has to catch it, report
    // it and close the page.
    if (page == l->failPage) QSRaiseNoReturn(0x40090003);
  };
  p.reportError = [](QSInt32 e, void *d) { static_cast<LoopProcs *>(d)->reported.push_back(e); };
  p.aborted = [](void *d) {
    // Relies on being asked only after a page was drawn. Before that lastPage is -1, which equals
    // a cancelAfter of -1 and would read as a cancel.
    auto l = static_cast<LoopProcs *>(d);
    return (QSBool)(l->lastPage == l->cancelAfter);
  };
  return p;
}

// Whatever goes wrong, a started page gets its EndPage before the document is closed. A page error
// or a failed EndPage ends in AbortDoc and throws the job away, while a cancel after a page ends
// in EndDoc, which keeps the pages already made.
TEST(PrintPageLoop, RecordsTheCallOrderAndAbortsAfterFailures) {
  struct Case {
    const char *name;
    QSInt32 from, to;
    int failPage, cancelAfter, failEndPage;
    const char *want;
    QSInt32 result;
  } cases[] = {
      {"three pages", 1, 3, -1, -1, -1,
       "StartPage,Draw 0,EndPage,StartPage,Draw 1,EndPage,StartPage,Draw 2,EndPage,EndDoc", PrintLoopDone},
      {"reversed", 3, 2, -1, -1, -1, "StartPage,Draw 2,EndPage,StartPage,Draw 1,EndPage,EndDoc", PrintLoopDone},
      {"page error aborts the job", 1, 3, 1, -1, -1, "StartPage,Draw 0,EndPage,StartPage,Draw 1,EndPage,AbortDoc",
       PrintLoopPageError},
      {"EndPage failing aborts the job", 1, 3, -1, -1, 0, "StartPage,Draw 0,EndPage,AbortDoc", PrintLoopEndPageFailed},
      {"cancel finishes the page", 1, 3, -1, 0, -1, "StartPage,Draw 0,EndPage,EndDoc", PrintLoopCancelled},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    // Counted from 0, so 0 makes the first EndPage fail and -1 lets them all succeed.
    rec.failEndPageAt = c.failEndPage;
    PrintDevice dev = Device(&rec);
    LoopProcs l{&rec, c.failPage, c.cancelAfter, {}, -1};
    PrintPageProcs procs = Procs(&l);
    PrintRange range;
    PrintComputeRange(c.from, c.to, 1, 3, &range);
    const QSInt32 result = PrintPageLoop(&dev, &range, &procs);
    // The loop never closes the document itself. This call picks EndDoc or AbortDoc from the
    // loop's result, so the two must be used as a pair.
    PrintFinishDoc(&dev, result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Join(rec.calls), c.want);
    // Only an error raised while drawing is reported through the callback. A failing EndPage shows
    // in the result alone.
    EXPECT_EQ(l.reported.size(), c.failPage >= 0 ? 1u : 0u);
    if (c.failPage >= 0) {
      EXPECT_EQ(l.reported.at(0), 0x40090003);
    }
  }
}

// ---- Pass-through ----

TEST(PrintPassThrough, HeaderOver64KBGoesInPiecesEachWithItsLength) {
  std::string header(150000, 0);
  // A running pattern rather than one repeated letter, so pieces swapped or cut in the wrong place
  // would change the joined text.
  for (size_t i = 0; i < header.size(); ++i) header[i] = (char)('a' + i % 26);
  Recorder rec;
  PrintDevice dev = Device(&rec);
  ASSERT_TRUE(PrintSendHeader(&dev, header.data(), header.size()));
  std::string joined;
  for (const auto &piece : rec.headerSent) {
    ASSERT_GE(piece.size(), 2u);
    // The length is stored low byte first. The casts keep bytes above 127 from turning negative.
    const size_t len = (unsigned char)piece[0] | ((unsigned char)piece[1] << 8);
    EXPECT_EQ(len, piece.size() - 2);
    EXPECT_LE(piece.size(), 32767u);
    joined += piece.substr(2);
  }
  // A piece holds at most 32767 bytes with its 2-byte length, so 32765 of text, and 150000 / 32765
  // rounds up to 5.
  EXPECT_EQ(rec.headerSent.size(), 5u);
  EXPECT_EQ(joined, header);
  // The same printer now refuses each escape, and the sender has to pass that on as false.
  rec.failEscapes = true;
  EXPECT_FALSE(PrintSendHeader(&dev, header.data(), header.size()));
}

// 100000 characters exceed what one 16-bit length can state, so the text has to be split and
// arrive joined, with nothing added between the pieces.
TEST(PrintPassThrough, LongTextsArriveWhole) {
  std::string text(100000, 'x');
  text[0] = '%';
  Recorder rec;
  PrintDevice dev = Device(&rec);
  ASSERT_TRUE(PrintSendPassThrough(&dev, text.data(), text.size()));
  EXPECT_EQ(rec.passed, text);
}

TEST(PrintPassThrough, CopiesTextOnlyForMoreThanOneCopy) {
  char buf[512];
  // The result is the length written. One copy is the printer's default, so it gives 0 and an
  // empty string.
  EXPECT_EQ(PrintCopiesText(1, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  ASSERT_GT(PrintCopiesText(2, buf, sizeof buf), 0u);
  // The mark, stopped and cleartomark around the text keep an error in it from ending the job and
  // clear what it leaves on the stack. Language level 2 and up sets NumCopies through
  // setpagedevice; older printers get #copies in userdict.
  EXPECT_EQ(std::string(buf),
            "[{2 \n/languagelevel where{pop languagelevel}{1}ifelse 2 ge{1 dict dup/NumCopies 4\n-1 roll put "
            "setpagedevice}{userdict/#copies 3 -1 roll put}ifelse\n\n} stopped cleartomark\n\n");
  // A buffer too small for the whole text gives 0 rather than a cut piece of PostScript.
  EXPECT_EQ(PrintCopiesText(2, buf, 10), 0u);
}

// The support answers add up from one check to the next, so the last one has both escapes and
// shows that the special pass-through outranks the header escape.
TEST(PrintPassThrough, ChoosesTheFramingSetByTheDriversEscapes) {
  Recorder rec;
  PrintDevice dev = Device(&rec);
  EXPECT_EQ(PrintChooseFramingSet(&dev), PrintFramingA);
  rec.supported[PrintEscHeader] = 1;
  EXPECT_EQ(PrintChooseFramingSet(&dev), PrintFramingB);
  rec.supported[PrintEscSpecialPassThrough] = 1;
  EXPECT_EQ(PrintChooseFramingSet(&dev), PrintFramingC);
  // The header is buffered unless every probe ran and showed performance
  // without watermarks or page layout.
  EXPECT_FALSE(PrintHeaderFlag(1, 1, 1, 0, 1, 0));
  // The arguments go in pairs, whether a probe answered and what it found, with performance first.
  // Here performance answered 0, which is enough to buffer the header.
  EXPECT_TRUE(PrintHeaderFlag(1, 0, 1, 0, 1, 0));
  EXPECT_TRUE(PrintHeaderFlag(1, 1, 1, 1, 1, 0));
  EXPECT_TRUE(PrintHeaderFlag(1, 1, 1, 0, 1, 1));
  // Performance was found, but the other two probes gave no answer, and that counts as a reason to
  // buffer.
  EXPECT_TRUE(PrintHeaderFlag(1, 1, 0, 0, 0, 0));
}

// In set A and in set B without a header, all pages but the last are ended by the showpage text,
// and the last by one StartPage and EndPage at the end of the job. That makes six texts for two
// pages. Set B with a header and set C give each page its own driver page instead.
TEST(PrintPassThrough, FramesPagesBySet) {
  struct Case {
    const char *name;
    QSInt32 set;
    bool headerFlag;
    const char *text;
    const char *calls;
  } cases[] = {
      {"set A", PrintFramingA, false,
       "save\r\nrestore\r\ngsave showpage grestore\r\n%%Page: 2 2\r\nsave\r\nrestore\r\n",
       "PassThrough,PassThrough,PassThrough,PassThrough,PassThrough,PassThrough,StartPage,EndPage"},
      {"set B without header", PrintFramingB, false,
       "save\r\nrestore\r\ngsave showpage grestore\r\n%%Page: 2 2\r\nsave\r\nrestore\r\n",
       "PassThrough,PassThrough,PassThrough,PassThrough,PassThrough,PassThrough,StartPage,EndPage"},
      {"set B with header", PrintFramingB, true, "", "StartPage,Reset,EndPage,StartPage,Reset,EndPage"},
      {"set C", PrintFramingC, false, "save\r\nrestore\r\nsave\r\nrestore\r\n",
       "StartPage,PassThrough,Fonts 0,PassThrough,EndPage,StartPage,PassThrough,Fonts 1,PassThrough,EndPage"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    PrintDevice dev = Device(&rec);
    PrintFramingState s{};
    s.device = &dev;
    s.set = c.set;
    s.headerFlag = c.headerFlag;
    // Index of the job's last page counted from 0, so 1 for two pages. It tells the framing after
    // which page to leave out the showpage.
    s.lastOfFirst = 1;
    // Lets set C ask for page fonts between the save and the restore of each page.
    s.pageFonts = 1;
    s.data = &rec;
    s.resetPageGlyphs = [](void *p) { static_cast<Recorder *>(p)->calls.push_back("Reset"); };
    s.downloadPageFonts = [](QSInt32 page, void *p) {
      static_cast<Recorder *>(p)->calls.push_back("Fonts " + std::to_string(page));
    };
    ASSERT_TRUE(PrintFramingBeginJob(&s));
    for (QSInt32 page = 0; page < 2; ++page) {
      PrintFramingBeginPage(&s, page);
      PrintFramingEndPage(&s, page);
    }
    PrintFramingEndJob(&s);
    EXPECT_EQ(rec.passed, c.text);
    EXPECT_EQ(Join(rec.calls), c.calls);
  }
}

// Each page reaches the printer, the last one too: ended by the framing's
// own showpage or by a driver page that StartPage began and EndPage ends,
// and no page is left open for EndDoc. The GDI loop frames every page.
TEST(PrintPassThrough, EveryPageReachesTheDriverAndNoneIsLeftOpen) {
  struct Case {
    const char *name;
    QSInt32 set;
    bool headerFlag;
    // For three pages, sets ending pages by showpage need the driver page just for the last one:
    // two by showpage and one by the driver.
    int driverPages;  // for 3 pages
  } cases[] = {
      {"set A", PrintFramingA, false, 1},
      {"set B without header", PrintFramingB, false, 1},
      {"set B with header", PrintFramingB, true, 3},
      {"set C", PrintFramingC, false, 3},
  };
  for (const auto &c : cases) {
    for (QSInt32 count : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " pages");
      Recorder rec;
      PrintDevice dev = Device(&rec);
      // Both callbacks stay null here, unlike in the test above, so the framing has to manage
      // without them in each set.
      PrintFramingState s{};
      s.device = &dev;
      s.set = c.set;
      s.headerFlag = c.headerFlag;
      s.lastOfFirst = count - 1;
      // The framing functions neither open nor close the document, so the test makes both calls
      // itself to get a complete job in the record.
      ASSERT_GT(dev.startDoc("job", nullptr, dev.data), 0);
      ASSERT_TRUE(PrintFramingBeginJob(&s));
      for (QSInt32 page = 0; page < count; ++page) {
        PrintFramingBeginPage(&s, page);
        PrintFramingEndPage(&s, page);
      }
      PrintFramingEndJob(&s);
      dev.endDoc(dev.data);
      std::string fault;
      EXPECT_EQ(PagesPrinted(rec.calls, rec.passed, &fault), count);
      EXPECT_EQ(fault, "");
      int driverPages = 0;
      FramingFault(rec.calls, &driverPages);
      // A job of one page has no showpage of its own in any set, so the single driver page carries
      // it.
      EXPECT_EQ(driverPages, count == 1 ? 1 : c.driverPages);
    }
  }
  // Cancelled: nothing more is started for the driver.
  Recorder rec;
  PrintDevice dev = Device(&rec);
  PrintFramingState s{};
  s.device = &dev;
  s.cancelled = 1;
  PrintFramingBeginPage(&s, 0);
  PrintFramingEndPage(&s, 0);
  PrintFramingEndJob(&s);
  // The two texts of the page still go out, but the StartPage and EndPage that would close an
  // uncancelled job do not.
  EXPECT_EQ(Join(rec.calls), "PassThrough,PassThrough");

  for (QSInt32 count : {1, 3}) {
    SCOPED_TRACE(std::to_string(count) + " pages through the GDI loop");
    Recorder rec;
    PrintDevice dev = Device(&rec);
    LoopProcs l{&rec, -1, -1, {}, -1};
    PrintPageProcs procs = Procs(&l);
    PrintRange range;
    PrintComputeRange(1, count, 1, count, &range);
    ASSERT_GT(dev.startDoc("job", nullptr, dev.data), 0);
    PrintFinishDoc(&dev, PrintPageLoop(&dev, &range, &procs));
    int pages = 0;
    EXPECT_EQ(FramingFault(rec.calls, &pages), "");
    EXPECT_EQ(pages, count);
  }
}

// ---- Printer-file probes ----

struct Profile {
  std::map<std::string, std::string> values;  // "file|section|key"
  std::string windowsDir = "C:\\WINDOWS";
  int reads = 0;
};

// Answers settings lookups from the map in p, which must outlive the returned callbacks. A null
// file stands for WIN.INI, and each lookup is counted whether or not it finds a value.
PrintProfileProcs ProfileProcs(Profile *p) {
  PrintProfileProcs procs{};
  procs.data = p;
  procs.getString = [](const char *file, const char *section, const char *key, char *out, QSInt32 size,
                       void *data) -> QSInt32 {
    auto p = static_cast<Profile *>(data);
    ++p->reads;
    auto it = p->values.find(std::string(file ? file : "WIN.INI") + "|" + section + "|" + key);
    // An unknown key returns 0 and leaves the output untouched, so the caller has to go by the
    // count.
    if (it == p->values.end()) return 0;
    const std::string &v = it->second;
    // Leaves a byte for the closing zero, so a long value is cut and never runs past the buffer.
    const size_t n = std::min<size_t>(v.size(), (size_t)size - 1);
    std::memcpy(out, v.data(), n);
    out[n] = 0;
    return (QSInt32)n;
  };
  procs.getWindowsDir = [](char *out, QSInt32 size, void *data) -> QSInt32 {
    const std::string &d = static_cast<Profile *>(data)->windowsDir;
    std::snprintf(out, size, "%s", d.c_str());
    return (QSInt32)d.size();
  };
  return procs;
}

// A printer file with the word at offset `at`, the 16-bit displacement d
// at at - 11 and the bytes `value` at (at + d + delta).
std::string PrinterFile(size_t size, const std::string &word, size_t at, uint16_t d = 0, size_t delta = 0,
                        const std::string &value = "") {
  // The filler is neither zero nor a letter, so an untouched byte cannot pass for an empty value
  // or for part of a word.
  std::string f(size, '\x11');
  f.replace(at, word.size(), word);
  // A word nearer to the start than 11 bytes has no room for a displacement before it, so none is
  // written.
  if (at >= 11) {
    f[at - 11] = (char)(d & 0xFF);
    f[at - 10] = (char)(d >> 8);
  }
  // A value beyond the end of the file would make replace throw, so the case that points past the
  // end passes no value.
  if (!value.empty()) f.replace(at + d + delta, value.size(), value);
  return f;
}

class PrintProbe : public ::testing::Test {
 protected:
  qstest::TempFolder folder{"printprobe"};
  Profile profile;
  // Sets up the whole chain of lookups: the printer and port lead to a name in WIN.INI, and that
  // name leads to the path of the printer file in ENUM.EBF in the Windows folder. Calling it again
  // repairs entries a test has changed.
  void Install(const std::string &bytes) {
    const std::string path = folder.Write("orvane.ppd", bytes);
    profile.values["WIN.INI|Office Laser,LPT1:|PrinterName"] = "Office Laser";
    profile.values["C:\\WINDOWS\\ENUM.EBF|Office Laser|Description"] = path;
  }
  bool Probe(QSInt32 feature, QSInt32 *value, const char *driver = "ORVANEPS") {
    PrintProfileProcs procs = ProfileProcs(&profile);
    return PrintProbePrinterFile(&procs, driver, "Office Laser", "LPT1:", feature, value);
  }
};

TEST_F(PrintProbe, FindsWordsAcrossTheChunkBoundary) {
  // The offsets lie around 4096 and 8192: a word split by the boundary at 4094 and 8190, one
  // ending exactly there at 4096 - 13, and one starting there at 4096.
  for (size_t at : {size_t(100), size_t(4094), size_t(4096 - 13), size_t(4096), size_t(8190), size_t(12000)}) {
    SCOPED_TRACE(at);
    std::string bytes = PrinterFile(16384, "PSPerformance", at);
    // The performance value is the byte just before the word. For the word at 4096 that is byte
    // 4095, on the other side of the boundary.
    bytes[at - 1] = 7;
    Install(bytes);
    QSInt32 v = -1;
    ASSERT_TRUE(Probe(PrintProbePerformance, &v));
    EXPECT_EQ(v, 7);
    FILE *f = std::fopen(profile.values["C:\\WINDOWS\\ENUM.EBF|Office Laser|Description"].c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PrintFindWordInFile(f, "PSPerformance"), (int64_t)at);
    std::fclose(f);
  }
}

TEST_F(PrintProbe, NearMatchesDoNotHideALaterWord) {
  // A near match crossing the boundary, the true word starting inside it,
  // and one near match more before a second chunk.
  std::string bytes(9000, ' ');
  // Together with the next line this leaves LayLayoutNup from 4090 on. A search that restarts
  // after the failed match instead of inside it would skip the real word at 4093.
  bytes.replace(4090, 6, "LayLay");
  bytes.replace(4093, 9, "LayoutNup");
  bytes.replace(100, 8, "LayoutNu");
  const size_t at = 4093;
  // The blanks that fill the file would read as a displacement of 0x2020, or 8224, and lead past
  // its 9000 bytes, so both bytes are cleared and the value sits at at + 44.
  bytes[at - 11] = 0;
  bytes[at - 10] = 0;
  bytes[at + 44] = 3;
  Install(bytes);
  QSInt32 v = -1;
  ASSERT_TRUE(Probe(PrintProbeLayoutNup, &v));
  EXPECT_EQ(v, 1);
}

TEST_F(PrintProbe, ReadsTheFeatureValues) {
  struct Case {
    const char *name;
    QSInt32 feature;
    // Values lie at word + displacement + a fixed distance, 44 for the layout and 27 for the
    // watermark name: 300 + 20 + 44 = 364. In the file of 400 bytes, 300 + 200 + 44 = 544 is past
    // the end, so the probe answers false. Performance at offset 0 has no byte before it to read.
    std::string file;
    bool ok;
    QSInt32 value;
  } cases[] = {
      {"layout byte 0xF7", PrintProbeLayoutNup, PrinterFile(5000, "LayoutNup", 300, 20, 44, "\xF7"), true, 0},
      {"layout byte 0", PrintProbeLayoutNup, PrinterFile(5000, "LayoutNup", 300, 20, 44, std::string(1, '\0')), true,
       1},
      {"layout byte past the end", PrintProbeLayoutNup, PrinterFile(400, "LayoutNup", 300, 200), false, 0},
      {"watermark named", PrintProbeWaterMarks, PrinterFile(5000, "WaterMarks", 300, 7, 27, "DRAFT"), true, 1},
      {"watermark name empty", PrintProbeWaterMarks, PrinterFile(5000, "WaterMarks", 300, 7, 27, std::string(31, '\0')),
       true, 0},
      {"word missing", PrintProbeWaterMarks, std::string(5000, 'W'), false, 0},
      {"performance at offset 0", PrintProbePerformance, PrinterFile(100, "PSPerformance", 0), false, 0},
      {"empty file", PrintProbePerformance, "", false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Install(c.file);
    QSInt32 v = -1;
    EXPECT_EQ(!!Probe(c.feature, &v), c.ok);
    // The value is checked only after a successful probe; a failed one promises nothing about it.
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST_F(PrintProbe, OtherDriversAndMissingSettingsAnswerFalse) {
  Install(PrinterFile(5000, "WaterMarks", 300, 7, 27, "DRAFT"));
  QSInt32 v = -1;
  profile.reads = 0;
  EXPECT_FALSE(Probe(PrintProbeWaterMarks, &v, "otherps"));
  // The driver name is tested before any lookup, so other drivers cost no settings reads.
  EXPECT_EQ(profile.reads, 0);  // nothing read
  // The driver name matches without regard to case.
  EXPECT_TRUE(Probe(PrintProbeWaterMarks, &v, "OrvanePS"));
  profile.values["WIN.INI|Office Laser,LPT1:|PrinterName"] = "";
  EXPECT_FALSE(Probe(PrintProbeWaterMarks, &v));
  Install(PrinterFile(5000, "WaterMarks", 300, 7, 27, "DRAFT"));
  // The settings are complete but the file they name does not exist, which has to answer false
  // like a missing setting.
  profile.values["C:\\WINDOWS\\ENUM.EBF|Office Laser|Description"] = folder.Path("absent.ppd");
  EXPECT_FALSE(Probe(PrintProbeWaterMarks, &v));
  // A Windows folder given with its backslash is not doubled.
  Install(PrinterFile(5000, "WaterMarks", 300, 7, 27, "DRAFT"));
  // The map key has a single backslash before ENUM.EBF, so a path built with two would not be
  // found.
  profile.windowsDir = "C:\\WINDOWS\\";
  EXPECT_TRUE(Probe(PrintProbeWaterMarks, &v));
}

}  // namespace

namespace {

TEST(PrintSettings, AreReadOnceThroughTheReader) {
  // Static because the reader is a plain function pointer and its lambda cannot capture a local.
  static int reads;
  reads = 0;
  PrintSetSettingReader(
      [](const char *key, QSInt32, void *) -> QSInt32 {
        ++reads;
        return std::string(key) == "NewPrinting" ? 2 : 1;
      },
      nullptr);
  QSInt32 np = -1, mode = -1;
  PrintGetRasterSettings(&np, &mode);
  PrintGetRasterSettings(&np, &mode);
  EXPECT_EQ(np, 2);
  EXPECT_EQ(mode, 1);
  // Two settings read once each, although both were asked for twice: the second call is answered
  // from the kept values.
  EXPECT_EQ(reads, 2);
  // The reader is shared by the whole process, so it is removed for later tests. Setting it also
  // drops the kept values, as both settings come back 0 afterwards.
  PrintSetSettingReader(nullptr, nullptr);
  PrintGetRasterSettings(&np, &mode);
  EXPECT_EQ(np, 0);
  EXPECT_EQ(mode, 0);
  PrintJob job{};
  EXPECT_EQ(PrintDrawFlags(&job), 0xC0u);
  job.annotFlag = 1;
  // The annotation flag adds the lowest bit and leaves the two bits that are set without it.
  EXPECT_EQ(PrintDrawFlags(&job), 0xC1u);
}

}  // namespace
