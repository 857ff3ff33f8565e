// Allocation failure, one allocation at a time, over loading a font program,
// building its glyphs as outlines and as run images drawn into bitmaps, and
// filling their coverage: every run succeeds or gives the answer of the
// layer that ran short, leaves no frame open and nothing behind (the
// sanitizers see leaks and bad accesses); afterwards the same work succeeds.
#include <gtest/gtest.h>

#include <string>

#include "fs_parse_util.h"
#include "fs_raster_util.h"
#include "fs_t1_client.h"
#include "core/fs_error_priv.h"
#include "qs_test_memory.h"
#include "raster/fs_coverage_priv.h"

namespace {

// Growth procedures on the engine's own memory, so that the walk reaches them.
QSInt32 GrowRuns(QSInt32 extra, void *image, QSInt32, void *) {
  auto *im = static_cast<GlyphRunImage *>(image);
  void *p = FSRealloc(im->data, (QSUns32)(im->capacity + extra));
  if (!p) return 0;
  im->data = static_cast<QSInt16 *>(p);
  im->capacity += extra;
  return 1;
}
QSInt32 GrowBits(QSInt32 extra, GlyphBitmap *bm, void *) {
  void *p = FSRealloc(bm->data, (QSUns32)(bm->capacity + extra));
  if (!p) return 0;
  bm->data = static_cast<unsigned char *>(p);
  bm->capacity += extra;
  return 1;
}

struct Outcome {
  QSInt32 load = 0, newInstance = 0, outline = 0, bitmap = 0, coverage = 0;
  QSInt32 elements = 0, bitmapBytes = 0, runWords = 0;
};

QSInt32 Collect(FSBuilderInstance *inst, QSInt32 r) { return r == FSBuildPending ? FSBuilderResult(inst) : r; }

// The program is lent to the load and given back, so that the test itself
// allocates nothing while allocations fail.
Outcome LoadAndDraw(std::string &bytes, const char *glyphName) {
  Outcome o;
  LoadedFont font(std::move(bytes));
  struct GiveBack {
    std::string &to;
    LoadedFont &from;
    ~GiveBack() { to = std::move(from.bytes); }
  } giveBack{bytes, font};
  if ((o.load = font.result) != 0) return o;
  T1Client client(&font);
  FSBuilderProcs builder;
  FSBuilderProcsInit(&builder);
  FSBuilderClientProcs procs;
  FSInitBuildRecord(&procs, T1Fetch);
  procs.GrowRunImage = GrowRuns;
  procs.passThrough = reinterpret_cast<void *>(&GrowBits);
  const QSFixed matrix[6] = {40 * 0x10000 / 1000, 0, 0, 40 * 0x10000 / 1000, 0, 0};
  FSTransformInfo info{0x10000, 0x10000, 1, 1};
  FSBuilderInstance *inst = nullptr;
  o.newInstance = FSBuilderNewInstance(font.font->privateData, matrix, nullptr, &info, &procs, &inst, &client);
  if (o.newInstance != 0) return o;
  FSBuffer buffers[5] = {};
  FSGlyphMetrics metrics{};
  QSFixed bbox[4] = {};
  FSGlyphRequest req{buffers, &metrics, bbox, {0, 0}};
  FSCharstringSource src = T1LocalSource(font);
  src.requestedIndex = FSGlyphNameFind(&font.font->names, glyphName, -1);

  FSBuildPathProcs count{};
  count.data = &o.elements;
  count.lineTo = [](const QSFixed *, void *d) { ++*static_cast<QSInt32 *>(d); };
  count.curveTo = [](const QSFixed *, const QSFixed *, const QSFixed *, const QSFixed *, void *d) {
    ++*static_cast<QSInt32 *>(d);
  };
  o.outline = Collect(inst, FSBuilderOutline(inst, &procs, &src, &req, &count, 0, &client));

  FSCallerProcs caller{&client, &procs};
  GlyphBitmap bm{};
  o.bitmap = Collect(inst, FSBuilderBitmapWithProcs(inst, &caller, &src, &req, nullptr, &bm, nullptr));
  if (o.bitmap == 0) o.bitmapBytes = bm.height * bm.bytesPerRow;
  FSFree(bm.data);

  GlyphRunImage runs{};
  o.coverage = CoverageRenderGlyph(inst, &procs, &src, &req, &runs, &client, &builder);
  if (o.coverage == 0) o.runWords = runs.wordCount;
  FSFree(runs.data);

  EXPECT_EQ(inst->state, FSBuildReady);
  EXPECT_EQ(FSBuilderDisposeInstance(inst, &procs, &client), 0);
  for (FSBuffer &b : buffers) FSFree(b.data);
  return o;
}

TEST(FontServerAllocationWalk, LoadingBuildingAndScanConversionFailCleanly) {
  auto urw = LoadURW("NimbusSans-Regular.t1");
  ASSERT_TRUE(urw);
  std::string bytes = urw->font.bytes;
  urw.reset();
  const Outcome whole = LoadAndDraw(bytes, "g");
  ASSERT_EQ(whole.load, 0);
  ASSERT_EQ(whole.outline, 0);
  ASSERT_EQ(whole.bitmap, 0);
  ASSERT_EQ(whole.coverage, 0);
  ASSERT_GT(whole.elements, 0);
  ASSERT_GT(whole.bitmapBytes, 0);
  ASSERT_GT(whole.runWords, 0);

  QSInt32 failedLoads = 0, failedBuilds = 0;
  QSUns32 runs = qstest::WalkAllocationFailures([&](QSUns32 n) {
    Outcome o = LoadAndDraw(bytes, "g");
    EXPECT_EQ(FSFrame::Depth(), 0) << n;
    EXPECT_EQ(QSExceptionFrameDepth(), 0) << n;
    if (o.load != 0) {
      // The loader answers -1; the parse says why: short of memory, a
      // procedure of the loader that could not get its memory refused, or
      // the block reader could not get its block.
      EXPECT_EQ(o.load, -1) << n;
      QSInt32 why = FSLoaderLastParseCode();
      EXPECT_TRUE(why == 0 || why == FSParseNoMemory || why == FSParseRefused || why == FSParseReadFailed)
          << n << ": " << why;
      ++failedLoads;
      return;
    }
    if (o.newInstance != 0) {
      EXPECT_EQ(o.newInstance, FSBuildNoMemory) << n;
      ++failedBuilds;
      return;
    }
    // A build that ran short gives the out-of-memory answer (the run image's
    // or the bitmap's when those could not grow), or no data when the
    // charstring could not be fetched; one that did not is whole.
    for (QSInt32 r : {o.outline, o.bitmap, o.coverage})
      EXPECT_TRUE(r == 0 || r == FSBuildNoMemory || r == FSBuildNoData || r == RunImageNoRoom ||
                  r == RunImageBitmapNoRoom)
          << n << ": " << r;
    if (o.outline == 0) {
      EXPECT_EQ(o.elements, whole.elements) << n;
    }
    if (o.bitmap == 0) {
      EXPECT_EQ(o.bitmapBytes, whole.bitmapBytes) << n;
    }
    if (o.coverage == 0) {
      EXPECT_EQ(o.runWords, whole.runWords) << n;
    }
    if (o.outline || o.bitmap || o.coverage) ++failedBuilds;
  });
  EXPECT_GT(runs, 0u);
  EXPECT_GT(failedLoads, 0);
  EXPECT_GT(failedBuilds, 0);
  const Outcome after = LoadAndDraw(bytes, "g");
  EXPECT_EQ(after.bitmapBytes, whole.bitmapBytes);
  EXPECT_EQ(after.runWords, whole.runWords);
}

}  // namespace
