// How a page of text drawn by us is judged beside pdftoppm's aliased
// drawing: as a whole picture (the share of differing pixels and the
// pixels that find no match within a pixel) and on its text (nearly every
// dark pixel of pdftoppm's has one of ours within a pixel, and ours do not
// spread far beyond). Shared by the native text pages and the TrueType
// pages drawn under Windows.
#ifndef TEXT_JUDGE_H
#define TEXT_JUDGE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "qs_test_raster.h"

namespace textjudge {

// What one file's pages may differ by. `share`: pixels that differ (a
// channel by more than 8) of all pixels; `unmatched`: pixels that find no
// match within a pixel, per 10,000 pixels of the page; `covered`: of
// pdftoppm's dark pixels, the least share with one of ours within a pixel;
// `ratio`: our dark pixels over pdftoppm's, at most.
// `gap`: what the font layer cannot do yet for this file. Such a file's
// pages are drawn and measured, and the test ends skipped, saying why,
// while the gap is there; once it is closed the test fails until the
// file's tolerances are set from the measures printed. `lineEnds`: lines
// of text whose right end lies apart from pdftoppm's (see LineEnds).
enum Gap { kNone, kTrueType };
struct Tolerance {
  const char *file;
  double share;
  double unmatched;
  double covered;
  double ratio;
  Gap gap = kNone;
  int lineEnds = 0;
};

inline void PrintTo(const Tolerance &t, std::ostream *os) { *os << t.file; }

struct Dark {
  double covered;  // of the reference's dark pixels, the share with one of ours within a pixel
  double ratio;    // our dark pixels over the reference's
};

inline bool IsDark(const qstest::Raster &r, int x, int y) {
  const unsigned char *p = r.at(x, y);
  return p[0] + p[1] + p[2] < 3 * 160;
}

inline Dark CompareDark(const qstest::Raster &ref, const qstest::Raster &ours) {
  long refDark = 0, oursDark = 0, covered = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      if (IsDark(ours, x, y)) ++oursDark;
      if (!IsDark(ref, x, y)) continue;
      ++refDark;
      bool matched = false;
      for (int dy = -1; dy <= 1 && !matched; ++dy)
        for (int dx = -1; dx <= 1 && !matched; ++dx) {
          const int nx = x + dx, ny = y + dy;
          matched = nx >= 0 && ny >= 0 && nx < ours.width && ny < ours.height && IsDark(ours, nx, ny);
        }
      if (matched) ++covered;
    }
  if (refDark == 0) return {0, 0};
  return {static_cast<double>(covered) / refDark, static_cast<double>(oursDark) / refDark};
}

// Lines of text: bands of rows with dark pixels in the reference, cut
// where a row has none. A band whose rightmost dark pixel (or leftmost)
// lies more than `slack` pixels from ours in the same rows counts: a
// missing last word or a line drawn short is a few pixels of the page,
// which the shares above hide, but it moves the line's end.
inline int LineEnds(const qstest::Raster &ref, const qstest::Raster &ours, int slack = 3) {
  auto ends = [](const qstest::Raster &r, int y, int *left, int *right) {
    for (int x = 0; x < r.width; ++x)
      if (IsDark(r, x, y)) {
        *left = std::min(*left, x);
        *right = std::max(*right, x);
      }
  };
  int apart = 0;
  for (int y = 0; y < ref.height;) {
    int refLeft = ref.width, refRight = -1;
    ends(ref, y, &refLeft, &refRight);
    if (refRight < 0) {
      ++y;
      continue;
    }
    int oursLeft = ours.width, oursRight = -1;
    for (; y < ref.height; ++y) {
      int l = ref.width, r = -1;
      ends(ref, y, &l, &r);
      if (r < 0) break;
      refLeft = std::min(refLeft, l), refRight = std::max(refRight, r);
      if (y < ours.height) ends(ours, y, &oursLeft, &oursRight);
    }
    if (oursRight < 0 || std::abs(oursRight - refRight) > slack || std::abs(oursLeft - refLeft) > slack) ++apart;
  }
  return apart;
}

struct Judged {
  qstest::PageDifference page;
  double unmatched;  // per 10,000 pixels
  Dark dark;
  int lineEnds;  // lines whose ends lie apart
  bool Passes(const Tolerance &t) const {
    return page.share <= t.share && unmatched <= t.unmatched && dark.covered >= t.covered && dark.ratio <= t.ratio &&
           lineEnds <= t.lineEnds;
  }
};

inline Judged Judge(const qstest::Raster &ref, const qstest::Raster &ours) {
  Judged j;
  j.page = qstest::ComparePages(ref, ours, 1, 8);
  j.unmatched = 10000.0 * j.page.unmatched / (static_cast<double>(ref.width) * ref.height);
  j.dark = CompareDark(ref, ours);
  j.lineEnds = LineEnds(ref, ours);
  return j;
}

inline void WritePpm(const std::string &path, const qstest::Raster &r) {
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "P6\n%d %d\n255\n", r.width, r.height);
    std::fwrite(r.rgb.data(), 1, r.rgb.size(), f);
    std::fclose(f);
  }
}

// One line of what a page measures, for setting tolerances from.
inline void PrintMeasures(const char *file, int page, int dpi, const Judged &j) {
  std::printf(
      "%-15s page %d %3d dpi: %6.3f%% differ, %5.2f unmatched in 10000, %5.1f%% of the text covered, "
      "%4.2f times its dark pixels, %d line ends apart\n",
      file, page, dpi, 100 * j.page.share, j.unmatched, 100 * j.dark.covered, j.dark.ratio, j.lineEnds);
}

// Both drawings as name-ref.ppm and name-ours.ppm in the folder that
// QS_KEEP_PICTURES names, for looking at them; nothing when it is not set.
inline void KeepPictures(const std::string &name, const qstest::Raster &ref, const qstest::Raster &ours) {
  if (const char *keep = std::getenv("QS_KEEP_PICTURES")) {
    WritePpm(std::string(keep) + "/" + name + "-ref.ppm", ref);
    WritePpm(std::string(keep) + "/" + name + "-ours.ppm", ours);
  }
}

// Each of the measures within the file's tolerance.
inline void ExpectWithin(const Judged &j, const Tolerance &t) {
  EXPECT_LE(j.page.share, t.share);
  EXPECT_LE(j.unmatched, t.unmatched);
  EXPECT_GE(j.dark.covered, t.covered);
  EXPECT_LE(j.dark.ratio, t.ratio);
  EXPECT_LE(j.lineEnds, t.lineEnds);
}

// A test's name from its file: the letters and digits before the first dot.
inline std::string ParamName(const ::testing::TestParamInfo<Tolerance> &info) {
  std::string name;
  for (const char *c = info.param.file; *c && *c != '.'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

}  // namespace textjudge

#endif
