// Pictures from outside rasterizers (pdftoppm, gs) beside our drawing:
// reading their PPM output and comparing along the reference's edges,
// where two rasterizers may round differently.
#ifndef QS_TEST_RASTER_H
#define QS_TEST_RASTER_H

#include <cstdint>
#include <string>
#include <vector>

namespace qstest {

// 8-bit RGB, rows top to bottom without padding.
struct Raster {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t *at(int x, int y) const { return rgb.data() + 3 * (static_cast<size_t>(y) * width + x); }
};

// A binary PPM (P6, maximum 255; comment lines in the header, as gs writes
// them, are skipped); false for anything else or short data.
bool ParsePpm(const std::string &bytes, Raster *out);

// Pixels count as differing when a channel differs by more than 8. An edge
// pixel of the reference has a pixel of another colour within `reach`
// (1: an 8-connected neighbour); painted pixels of the reference are those
// that are not white.
struct EdgeComparison {
  int differ = 0, edges = 0, offEdge = 0, painted = 0;
};
// The pictures must have the same size (else every count is -1).
EdgeComparison CompareAlongEdges(const Raster &reference, const Raster &ours, int reach = 1);

// Two whole pages side by side. `share`: pixels that differ (a channel by
// more than `slack`), of all pixels. `largest`: the largest channel difference.
// `nearLargest`: the same when each pixel of either picture may match any
// pixel of the other within `reach` of its place, so that edges rounded
// one pixel apart do not count but a missing line, a wrong colour or a
// shifted picture does; `unmatched` counts the pixels that find no match
// within the slack. The pictures must have the same size (else share is 1 and
// largest 255).
struct PageDifference {
  double share = 0;
  int largest = 0, nearLargest = 0, unmatched = 0;
};
PageDifference ComparePages(const Raster &a, const Raster &b, int reach = 1, int slack = 8);

}  // namespace qstest

#endif
