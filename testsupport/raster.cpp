#include "qs_test_raster.h"

#include <cstdlib>
#include <sstream>

namespace qstest {

namespace {

bool sameColour(const uint8_t *a, const uint8_t *b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 8) return false;
  return true;
}

bool onEdge(const Raster &r, int x, int y, int reach) {
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx >= 0 && ny >= 0 && nx < r.width && ny < r.height && !sameColour(r.at(x, y), r.at(nx, ny))) return true;
    }
  return false;
}

}  // namespace

bool ParsePpm(const std::string &bytes, Raster *out) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  auto field = [&](auto &v) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> v;
  };
  field(magic);
  field(out->width);
  field(out->height);
  field(maxval);
  in.get();
  if (!in || magic != "P6" || maxval != 255 || out->width <= 0 || out->height <= 0 || out->width > 100000 ||
      out->height > 100000)
    return false;
  const size_t n = static_cast<size_t>(out->width) * out->height * 3, at = static_cast<size_t>(in.tellg());
  if (bytes.size() < at || bytes.size() - at < n) return false;
  out->rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  return true;
}

EdgeComparison CompareAlongEdges(const Raster &reference, const Raster &ours, int reach) {
  EdgeComparison c;
  if (reference.width != ours.width || reference.height != ours.height) return {-1, -1, -1, -1};
  for (int y = 0; y < reference.height; ++y)
    for (int x = 0; x < reference.width; ++x) {
      const bool edge = onEdge(reference, x, y, reach);
      c.edges += edge;
      const uint8_t *r = reference.at(x, y);
      c.painted += !(r[0] == 255 && r[1] == 255 && r[2] == 255);
      if (sameColour(ours.at(x, y), r)) continue;
      ++c.differ;
      if (!edge) ++c.offEdge;
    }
  return c;
}

}  // namespace qstest
