// Allocation failure, one allocation at a time, through the allocator that
// the port and its memory device were made with, while a page of clips,
// fills, curves, dashed, wide and thin strokes and images is drawn: every
// run either draws what a run without failure draws or ends with the
// port's sticky error flag set, and gives back every block (the sanitizers
// watch for crashes and for leaks of other memory).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "counting_heap.h"
#include "dev_device.h"
#include "scene.h"

namespace {

const char *const kPage =
    "q 10 10 180 180 re W n 1 0 0 rg 20 20 m 180 40 l 100 190 l h f "
    "0 0 1 rg 30 30 m 170 30 170 170 30 170 c h 60 60 80 80 re f* Q "
    "q 36 36 m 170 36 l 36 170 l h W* n 0 G 10 w 1 J 1 j 10 10 m 40 180 160 0 190 120 c S Q "
    "0 0.5 0 RG 4 w 2 J 0 j [12 6 2 6] 3 d 15 100 m 100 15 l 185 100 l 100 185 l h S "
    "[] 0 d 0.3 w 1 0 1 RG 10 190 m 190 10 l S 0 w 5 5 m 195 12 l S "
    "q 60 0 0 45 120 130 cm BI /W 4 /H 3 /CS /RGB /BPC 8 /F /AHx ID ff0000 00ff00 0000ff 000000 ffff00 00ffff "
    "ff00ff 808080 000000 ffffff ff0000 00ff00> EI Q "
    "q 30 15 -15 30 40 120 cm BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID 00 ff ff 00> EI Q";

struct Outcome {
  bool reached = false;  // allocation failAt was asked for
  bool flagged = false;
  std::vector<uint8_t> pixels;
};

// Draws the page with allocation `failAt` of the drawing failing (0: none).
Outcome Draw(size_t failAt) {
  constexpr int kSize = 100;  // the page of 200 points at half scale
  CountingHeap heap;
  const GPortAllocator alloc = heap.allocator();
  Outcome o;
  o.pixels.assign(static_cast<size_t>(kSize) * kSize * 3, 255);
  DevFrame frame = {};
  frame.right = kSize, frame.bottom = kSize, frame.rowBytes = kSize * 3, frame.colourKind = 1, frame.depth = 24;
  frame.base = o.pixels.data();
  DevLibraryStart();
  DevRecord dev = {};
  EXPECT_TRUE(DevOpenByName(&dev, "ORVANE_LowResMemDevice", &alloc, &frame, nullptr));
  GPort *port = GPortCreate(&alloc, 0, nullptr, &dev);
  EXPECT_NE(port, nullptr);
  if (port != nullptr) {
    const QSFixed m[6] = {0x8000, 0, 0, -0x8000, 0, kSize << 16};
    GPortSetMatrix(port, m, 0);
    if (failAt != 0) heap.failAt = heap.count + failAt;
    EXPECT_TRUE(PlayScene(port, kPage));
    o.reached = failAt != 0 && heap.count >= heap.failAt;
    heap.failAt = 0;
    o.flagged = GPortCheckError(port) != 0;
    GPortDestroy(port);
  }
  DevClose(&dev);
  DevLibraryEnd();
  EXPECT_EQ(heap.live, 0);
  return o;
}

TEST(DeviceMemory, EveryFailingAllocationWhileDrawingSetsTheFlagOrChangesNothing) {
  const Outcome whole = Draw(0);
  ASSERT_FALSE(whole.flagged);
  ASSERT_GT(std::count(whole.pixels.begin(), whole.pixels.end(), 0), 500);
  size_t runs = 0, flagged = 0;
  for (size_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const Outcome o = Draw(n);
    if (!o.reached) break;
    ++runs;
    if (o.flagged)
      ++flagged;
    else
      EXPECT_TRUE(o.pixels == whole.pixels) << "a failure that was not flagged changed the drawing";
  }
  EXPECT_GT(runs, 20u);  // the drawing's working memory comes from the port's allocator
  EXPECT_GT(flagged, 0u);
}

}  // namespace
