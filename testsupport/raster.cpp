/*
 * Turns binary PPM text into a Raster and measures how two rasters differ. Both comparisons check
 * the sizes first, since they read the two pictures at the same coordinates, and then walk the
 * pixels once. CompareAlongEdges sorts the differences by whether the reference has an edge there;
 * ComparePages searches the neighbourhood, but just for pixels that already differ in place.
 */
#include "qs_test_raster.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace qstest {

namespace {

bool sameColour(const uint8_t *a, const uint8_t *b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 8) return false;
  return true;
}

// Places outside the picture are skipped, so the border alone makes no edge.
bool onEdge(const Raster &r, int x, int y, int reach) {
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx >= 0 && ny >= 0 && nx < r.width && ny < r.height && !sameColour(r.at(x, y), r.at(nx, ny))) return true;
    }
  return false;
}

int channelDifference(const uint8_t *a, const uint8_t *b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// The smallest difference between a's pixel (x, y) and b's pixels within reach.
int nearest(const Raster &a, const Raster &b, int x, int y, int reach) {
  int best = 255;
  for (int dy = -reach; dy <= reach && best > 0; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx >= 0 && ny >= 0 && nx < b.width && ny < b.height)
        best = std::min(best, channelDifference(a.at(x, y), b.at(nx, ny)));
    }
  return best;
}

}  // namespace

bool ParsePpm(const std::string &bytes, Raster *out) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  // Skips white space and comment lines before a header value; the value's type picks the
  // extraction.
  auto field = [&](auto &v) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> v;
  };
  field(magic);
  field(out->width);
  field(out->height);
  field(maxval);
  // Takes exactly one byte after the maximum: pixel bytes may look like white space, so skipping
  // more could eat data.
  in.get();
  if (!in || magic != "P6" || maxval != 255 || out->width <= 0 || out->height <= 0 || out->width > 100000 ||
      out->height > 100000)
    return false;
  const size_t n = static_cast<size_t>(out->width) * out->height * 3, at = static_cast<size_t>(in.tellg());
  // Compares by subtraction after checking the order, so at + n is not formed before it is known
  // to fit. Bytes after the pixels are allowed.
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

PageDifference ComparePages(const Raster &a, const Raster &b, int reach, int slack) {
  PageDifference d;
  if (a.width != b.width || a.height != b.height || a.width <= 0 || a.height <= 0) return {1.0, 255, 255, -1};
  long differ = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const int plain = channelDifference(a.at(x, y), b.at(x, y));
      d.largest = std::max(d.largest, plain);
      // A pixel within the slack matches at its own place, so it raises largest but not
      // nearLargest.
      if (plain <= slack) continue;
      ++differ;
      // Searched both ways: where b lacks a black line, b's white pixel finds white in a nearby,
      // but a's black one finds nothing.
      const int near = std::max(nearest(a, b, x, y, reach), nearest(b, a, x, y, reach));
      d.nearLargest = std::max(d.nearLargest, near);
      d.unmatched += near > slack;
    }
  d.share = static_cast<double>(differ) / (static_cast<double>(a.width) * a.height);
  return d;
}

}  // namespace qstest
