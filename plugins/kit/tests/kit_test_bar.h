// The progress bar drawn 24 x 8 at several percentages, its rows read as
// 'B' (black), 'W' (white) and 'g' (grey) pixels.
#ifndef KIT_TEST_BAR_H
#define KIT_TEST_BAR_H

#include <gtest/gtest.h>

#include <string>

namespace kittest {

struct BarCase {
  int percent;
  const char *middleRow;
};
inline constexpr BarCase kBarCases[] = {
    {0, "BgWWWWWWWWWWWWWWWWWWWWgW"},
    {50, "BgBBBBBBBBBBWWWWWWWWWWgW"},
    {100, "BgBBBBBBBBBBBBBBBBBBBBgW"},
    {37, "BgBBBBBBBWWWWWWWWWWWWWgW"},  // 20 * 37 / 100 = 7 columns
};

// Checks each row `row(y)` gives of a bar drawn at c.percent.
template <class RowOf>
void ExpectBarRows(RowOf &&row, const BarCase &c) {
  EXPECT_EQ(row(0), "BBBBBBBBBBBBBBBBBBBBBBBB");
  EXPECT_EQ(row(1), "BggggggggggggggggggggggW");
  for (int y = 2; y <= 5; ++y) EXPECT_EQ(row(y), c.middleRow) << "row " << y;
  EXPECT_EQ(row(6), "BggggggggggggggggggggggW");
  EXPECT_EQ(row(7), "BWWWWWWWWWWWWWWWWWWWWWWW");
}

}  // namespace kittest

#endif
