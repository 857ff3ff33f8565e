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

}  // namespace qstest

#endif
