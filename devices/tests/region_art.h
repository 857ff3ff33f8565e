// Regions as ASCII art for tests: '#' (or a digit for coverage) inside,
// '.' outside, one text line per row.
#ifndef REGION_ART_H
#define REGION_ART_H

#include <string>
#include <vector>

#include "gport_region.h"
#include "logging_port.h"

// A region block from the test heap, freed by its destructor.
struct RegionBox {
  GPortRegion *r = nullptr;
  RegionBox() = default;
  explicit RegionBox(GPortRegion *region) : r(region) {}
  RegionBox(RegionBox &&o) noexcept : r(o.r) { o.r = nullptr; }
  RegionBox(const RegionBox &) = delete;
  RegionBox &operator=(const RegionBox &) = delete;
  ~RegionBox() { GPortRegionFree(LoggingPortHeap(), r); }
  GPortRegion **out() { return &r; }
  GPortRegion *operator->() const { return r; }
};

// Builds a region of the given kind whose box starts at (left, top) and
// whose rows are the lines of art. Run lists stay run lists (not
// normalised); coverage takes '#' as 255 and digits d as d * 28.
GPortRegion *RegionFromArt(int kind, int left, int top, const std::vector<std::string> &art);
GPortRegion *RegionRect(int left, int top, int right, int bottom);
// The region over [x0, x1) x [y0, y1): '#' inside, '.' outside; for
// coverage the value / 28 as a digit ('#' for 255, '.' for 0).
std::vector<std::string> RegionArt(const GPortRegion *r, int x0, int y0, int x1, int y1);
// The region over its own box.
std::vector<std::string> RegionArt(const GPortRegion *r);
// Number of pixels inside (coverage counts bytes above 0).
long RegionArea(const GPortRegion *r);

#endif
