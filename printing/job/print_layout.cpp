// Where a page sits on the paper, whether it is printed as raster and in
// which bands, the page range and the spool job's name.
#include "print_job.h"

#include <algorithm>
#include <cstring>

namespace {

// Page sizes are in points, so an inch is 72.0 in 16.16 fixed point.
constexpr QSFixed kInch = QSIntToFixed(72);
constexpr QSInt32 kMaxSide = 32767;  // the band device's bounds are 16-bit

QSInt32 FloorFixed(QSFixed f) { return f >> 16; }
// The sum is widened to 64 bits so values near the top of the range do not wrap. 1.0 stays 1,
// while the next fixed value above it gives 2.
QSInt32 CeilFixed(QSFixed f) { return (QSInt32)(((int64_t)f + 0xFFFF) >> 16); }
QSInt32 RoundFixed(QSFixed f) { return (QSInt32)(((int64_t)f + QSFixedHalf) >> 16); }

QSInt32 MulDiv32(QSInt32 a, QSInt32 b, QSInt32 c) {
  if (c == 0) return 0;
  const int64_t r = (int64_t)a * b / c;
  return (QSInt32)std::clamp<int64_t>(r, INT32_MIN, INT32_MAX);
}

// A process-wide cache with no lock of its own. Once read is set the two values are final, whether
// they came from the reader or were set directly.
struct {
  bool read = false;
  QSInt32 newPrinting = 0;
  QSInt32 rasterMode = 0;
  PrintSettingReader reader = nullptr;
  void *data = nullptr;
} gSettings;

}  // namespace

// Installing a reader drops the cached values, including ones given to PrintSetRasterSettings, so
// the next query asks again.
void PrintSetSettingReader(PrintSettingReader reader, void *data) {
  gSettings.reader = reader;
  gSettings.data = data;
  gSettings.read = false;
}

void PrintSetRasterSettings(QSInt32 newPrinting, QSInt32 rasterMode) {
  gSettings.newPrinting = newPrinting;
  gSettings.rasterMode = rasterMode;
  gSettings.read = true;
}

void PrintGetRasterSettings(QSInt32 *newPrinting, QSInt32 *rasterMode) {
  if (!gSettings.read) {
    // Marked before the reader is called, so a reader that queries these settings gets the cached
    // values instead of recursing.
    gSettings.read = true;
    gSettings.newPrinting = gSettings.rasterMode = 0;
    if (gSettings.reader) {
      gSettings.newPrinting = gSettings.reader("NewPrinting", 0, gSettings.data);
      gSettings.rasterMode = gSettings.reader("PrintRasterMode", 0, gSettings.data);
    }
  }
  if (newPrinting) *newPrinting = gSettings.newPrinting;
  if (rasterMode) *rasterMode = gSettings.rasterMode;
}

QSUns32 PrintDrawFlags(const PrintJob *job) { return 0xC0u | (job && job->annotFlag ? 1u : 0u); }

// Gives device units per point in 16.16: 600 dpi becomes 546133, about 8.333. Each step of the
// scaling factor halves that.
void PrintDeviceScaleFromCaps(const PrintDeviceCaps *caps, QSFixed *x, QSFixed *y) {
  QSFixed sx = (QSFixed)((int64_t)caps->logPixelsX * 65536 / 72);
  QSFixed sy = (QSFixed)((int64_t)caps->logPixelsY * 65536 / 72);
  if (caps->scalingFactorX > 0 && caps->scalingFactorX < 31) sx >>= caps->scalingFactorX;
  if (caps->scalingFactorY > 0 && caps->scalingFactorY < 31) sy >>= caps->scalingFactorY;
  *x = sx;
  *y = sy;
}

// Rounds outwards so that partly covered pixels belong to the page: 10.2 to 20.1 becomes 10 to 21.
void PrintPageRectToDevRect(const QSFixedMatrix *matrix, const QSFixedRect *rect, QSInt32 out[4]) {
  QSFixedRect r;
  QSFixedMatrixTransformRect(&r, matrix, rect);
  // Device y grows downwards: the fixed bottom is the device top.
  out[0] = FloorFixed(std::min(r.left, r.right));
  out[1] = FloorFixed(std::min(r.bottom, r.top));
  out[2] = CeilFixed(std::max(r.left, r.right));
  out[3] = CeilFixed(std::max(r.bottom, r.top));
}

// The turn is chosen first because the scale is fitted to the swapped sides. The matrix is built
// next and centred last, and the inverse and rectangles depend on that final matrix.
void PrintLayoutCompute(const QSFixedRect *cropBox, QSFixed pageWidth, QSFixed pageHeight, const QSFixedMatrix *flipped,
                        const PrintDeviceCaps *caps, QSBool shrinkToFit, QSBool lowQuality, PrintPageLayout *l) {
  std::memset(l, 0, sizeof *l);
  l->shrinkToFit = shrinkToFit ? 1 : 0;
  l->lowQuality = lowQuality ? 1 : 0;
  l->cropBox = *cropBox;
  const bool portraitPage = pageHeight > pageWidth;

  l->paperWidth = QSIntToFixed(caps->horzRes);
  l->paperHeight = QSIntToFixed(caps->vertRes);
  QSFixed sx, sy;
  PrintDeviceScaleFromCaps(caps, &sx, &sy);
  // The printable size goes back to points to be compared with the page: 4800 pixels at 600 dpi
  // are 576 points.
  const QSFixed availW = QSFixedDivide(l->paperWidth, sx);
  const QSFixed availH = QSFixedDivide(l->paperHeight, sy);
  const bool portraitPaper = availW < availH;

  // A page of the other orientation is turned only when lowQuality is set or a side has under an
  // inch to spare. On 612 by 792 paper a 792 by 612 page turns, but a 300 by 200 one stays
  // upright.
  if (portraitPage != portraitPaper &&
      (lowQuality || (int64_t)availH - pageHeight < kInch || (int64_t)availW - pageWidth < kInch)) {
    l->rotate = 1;
    std::swap(pageWidth, pageHeight);
  }
  if (pageWidth > 0 && pageHeight > 0) {
    const QSFixed s = std::min(QSFixedDivide(availW, pageWidth), QSFixedDivide(availH, pageHeight));
    // One factor for both axes keeps the proportions. shrinkToFit can only reduce, while
    // lowQuality also enlarges a small page to fill the paper.
    if ((shrinkToFit && s < QSFixedOne) || lowQuality) {
      sx = QSFixedMultiply(sx, s);
      sy = QSFixedMultiply(sy, s);
    }
  }
  l->scaleX = sx;
  l->scaleY = sy;
  l->pageWidth = QSFixedMultiply(pageWidth, sx);
  l->pageHeight = QSFixedMultiply(pageHeight, sy);
  l->paperRect[0] = 0;
  l->paperRect[1] = 0;
  l->paperRect[2] = RoundFixed(l->paperWidth);
  l->paperRect[3] = RoundFixed(l->paperHeight);

  QSFixedMatrix m = *flipped;
  if (l->rotate) {
    QSFixedRect r;
    QSFixedMatrixTransformRect(&r, flipped, cropBox);
    const QSFixed w = r.right - r.left;
    QSFixedMatrix turn;
    QSFixedMatrixSet(&turn, 0, -QSFixedOne, QSFixedOne, 0, 0, w);
    QSFixedMatrixConcat(&m, &turn, &m);
  }
  QSFixedMatrix scale;
  QSFixedMatrixSet(&scale, sx, 0, 0, sy, 0, 0);
  QSFixedMatrixConcat(&m, &scale, &m);

  // Centred in whole device units.
  QSInt32 rect[4];
  PrintPageRectToDevRect(&m, cropBox, rect);
  // Subtracting the rectangle's own origin makes its starting place irrelevant. With 4800 units of
  // paper and a page at 100 to 4100, dx is 400 - 100 = 300. A page larger than the paper gets a
  // negative margin and overhangs both sides.
  const QSInt32 dx = (l->paperRect[2] - (rect[2] - rect[0])) / 2 - rect[0];
  const QSInt32 dy = (l->paperRect[3] - (rect[3] - rect[1])) / 2 - rect[1];
  QSFixedMatrixOffset(&m, QSIntToFixed(dx), QSIntToFixed(dy));

  l->matrix = m;
  QSFixedMatrixInvert(&l->inverse, &m);
  const QSFixedRect paper{0, l->paperHeight, l->paperWidth, 0};
  QSFixedMatrixTransformRect(&l->visibleArea, &l->inverse, &paper);
  QSFixedMatrixTransformRect(&l->pageRectFixed, &m, cropBox);
  PrintPageRectToDevRect(&m, cropBox, l->pageRect);
}

// Early returns leave raster at its default, though bits and resolutions may already be filled in.
// forced skips both tests of newPrinting but not those of depth and resolution.
void PrintDecideRaster(QSInt32 newPrinting, QSBool forced, QSInt32 rasterBits, QSInt32 rasterXRes, QSInt32 rasterYRes,
                       const PrintDeviceCaps *caps, int64_t cropArea, PrintStatsProc stats, void *clientData,
                       PrintRasterChoice *out) {
  *out = PrintRasterChoice{};
  if (!forced && newPrinting == 0) return;
  QSInt32 bits = rasterBits ? rasterBits : caps->bitsPixel;
  // A monochrome printer reports two colours (black and white).
  if (bits == 1 && (caps->planes > 1 || caps->numColors > 2)) bits = 8;
  // Depths from 2 to 8 all become 8, so 4 is accepted, while 24 ends the decision without raster.
  if (bits >= 2 && bits <= 8) bits = 8;
  if (bits != 1 && bits != 8) return;
  out->bits = bits;
  out->xRes = rasterXRes ? rasterXRes : caps->logPixelsX;
  out->yRes = rasterYRes ? rasterYRes : caps->logPixelsY;
  if (out->xRes <= 0 || out->yRes <= 0) return;
  // Mode 1 decides by content, and only for 1-bit output up to 400 dpi. Other nonzero modes go
  // straight to raster.
  if (!forced && newPrinting == 1) {
    if (bits != 1 || out->xRes > 400 || out->yRes > 400 || !stats) return;
    PrintContentStats s{};
    if (!stats(&s, clientData)) return;
    if (s.complexElements > 40 || s.images > 40 || cropArea < s.imageArea) out->raster = 1;
    return;
  }
  out->raster = 1;
}

QSBool PrintPlanBands(const PrintDeviceCaps *caps, QSInt32 rasterXRes, QSInt32 rasterYRes, QSInt32 yRes,
                      const QSInt32 pageRect[4], uint64_t availableMemory, PrintBandPlan *plan) {
  *plan = PrintBandPlan{};
  if (yRes <= 0) return 0;
  QSInt32 paperRows = caps->physicalHeight;
  // Device rows become raster rows: 6600 at 600 dpi are 3300 at 300. A zero logPixelsY gives 0,
  // which lifts the paper limit below.
  if (rasterYRes) paperRows = MulDiv32(paperRows, rasterYRes, caps->logPixelsY);
  QSInt32 width = caps->horzRes;
  if (rasterXRes) width = MulDiv32(width, rasterXRes, caps->logPixelsX);
  // The raster runs over the page rectangle, down to the paper's last row
  // (whole or not) and across to its printable width.
  QSInt32 first = std::max<QSInt32>(pageRect[1], 0);
  QSInt32 rows = pageRect[3];
  if (paperRows > 0) rows = std::min(rows, paperRows);
  if (width <= 0 || pageRect[2] < width) width = pageRect[2];
  if (rows <= first || width <= 0 || rows > kMaxSide || width > kMaxSide) return 0;
  plan->width = width;
  plan->rows = rows;
  plan->firstRow = first;
  plan->yRes = yRes;
  // A started inch counts as whole: 3300 rows at 300 dpi are 11 inches, 3301 are 12.
  plan->inches = (rows - first + yRes - 1) / yRes;
  const uint64_t perInch = (uint64_t)yRes * (uint64_t)width;
  const uint64_t fits = availableMemory / perInch;
  // At least one inch is planned even when memory holds less, and never more than the page needs.
  plan->bandInches = (QSInt32)std::max<uint64_t>(1, std::min<uint64_t>((uint64_t)plan->inches, fits));
  return 1;
}

QSInt32 PrintBandCount(const PrintBandPlan *plan, QSInt32 bandInches) {
  if (bandInches <= 0 || plan->rows <= plan->firstRow) return 0;
  const int64_t bandRows = (int64_t)bandInches * plan->yRes;
  return (QSInt32)((plan->rows - plan->firstRow + bandRows - 1) / bandRows);
}

// The last band is cut at the page's end. For 3300 rows from 0 in bands of 1200, band 2 runs from
// 2400 to 3300, and a later band is empty.
void PrintBandRows(const PrintBandPlan *plan, QSInt32 bandInches, QSInt32 band, QSInt32 *top, QSInt32 *bottom) {
  const int64_t bandRows = (int64_t)bandInches * plan->yRes;
  const int64_t t = plan->firstRow + band * bandRows;
  *top = (QSInt32)std::min<int64_t>(t, plan->rows);
  *bottom = (QSInt32)std::min<int64_t>(t + bandRows, plan->rows);
}

// A range given backwards prints backwards: 5 to 3 gets step -1 and end 2.
void PrintComputeRange(QSInt32 from, QSInt32 to, QSInt32 minPage, QSInt32 maxPage, PrintRange *range) {
  if (maxPage < minPage) maxPage = minPage;
  range->from = std::clamp(from, minPage, maxPage);
  range->to = std::clamp(to, minPage, maxPage);
  range->step = range->to < range->from ? -1 : 1;
  // One past to in every case, so that the last page of the range prints.
  range->end = range->to + range->step;
}

// Records count pages from 0 and the result from 1. A first page of -1 means the whole document,
// and lastPage is then not read.
void PrintRecordRange(QSInt32 firstPage, QSInt32 lastPage, QSInt32 pageCount, QSInt32 *from, QSInt32 *to) {
  if (firstPage == -1) {
    *from = 1;
    *to = pageCount;
  } else {
    *from = firstPage + 1;
    *to = lastPage + 1;
  }
}

void PrintDocName(const char *title, char out[32]) {
  if (!title) title = "";
  const size_t n = std::min<size_t>(std::strlen(title), 31);
  std::memcpy(out, title, n);
  out[n] = 0;
}
