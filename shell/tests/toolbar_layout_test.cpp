// The extensible tool bar's rules: the first insertion discards the
// starting separator, records number the images of buttons only, inserting
// or removing an image shifts the later ones in the strip, and the room
// test counts every entry less its shared pixel.
#include <gtest/gtest.h>

#include <vector>

#include "shell_toolbar_layout.h"

namespace {

TEST(ToolBarIds, TheFirstInsertionDiscardsTheStartingSeparator) {
  ShellToolBarIds ids;
  EXPECT_EQ(ids.Ids(), std::vector<uint32_t>{0});
  ASSERT_TRUE(ids.Insert(0, 6000));
  EXPECT_EQ(ids.Ids(), std::vector<uint32_t>{6000});
  ASSERT_TRUE(ids.Insert(1, 0));
  ASSERT_TRUE(ids.Insert(2, 6001));
  ASSERT_TRUE(ids.Insert(1, 6002));
  EXPECT_EQ(ids.Ids(), (std::vector<uint32_t>{6000, 6002, 0, 6001}));
  // Out of range: nothing changes.
  EXPECT_FALSE(ids.Insert(-1, 7));
  EXPECT_FALSE(ids.Insert(5, 7));
  uint32_t removed = 1;
  EXPECT_FALSE(ids.Remove(4, &removed));
  EXPECT_FALSE(ids.Remove(-1, &removed));
  EXPECT_EQ(removed, 1u);
  EXPECT_EQ(ids.Count(), 4);
  EXPECT_TRUE(ids.Remove(2, &removed));
  EXPECT_EQ(removed, 0u);
  EXPECT_EQ(ids.ImagesBefore(2), 2);
  EXPECT_EQ(ids.Images(), 3);
  // The last entry can go; the list is then empty.
  while (ids.Count() > 0) ASSERT_TRUE(ids.Remove(0, nullptr));
  EXPECT_EQ(ids.Images(), 0);
}

TEST(ToolBarIds, RecordsNumberButtonImagesAndKeepStates) {
  ShellToolBarIds ids;
  ids.Insert(0, 6000);
  for (uint32_t id : {0u, 6001u, 6002u}) ids.Insert(ids.Count(), id);
  std::vector<ShellTBButton> old = {{6001, ShellTBChecked | ShellTBCheckBox | ShellTBPressed, 0}};
  const std::vector<ShellTBButton> records = ids.Records(8, old);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].imageOrWidth, 0);
  EXPECT_EQ(records[1].style, ShellTBSeparator);
  EXPECT_EQ(records[1].imageOrWidth, 8);
  EXPECT_EQ(records[2].imageOrWidth, 1);
  EXPECT_EQ(records[2].style, ShellTBChecked | ShellTBCheckBox);
  EXPECT_EQ(records[3].imageOrWidth, 2);
}

TEST(ToolBarStrip, InsertionAndRemovalShiftLaterImages) {
  struct Case {
    bool insert;
    int before, count;
    std::vector<ShellStripCopy> plan;
  };
  const Case cases[] = {
      {true, 0, 1, {{false, 0, 0, 18}}},                                         // the only image
      {true, 0, 3, {{false, 0, 0, 18}, {true, 0, 18, 36}}},                      // at the front
      {true, 1, 3, {{true, 0, 0, 18}, {false, 0, 18, 18}, {true, 18, 36, 18}}},  // between two
      {true, 2, 3, {{true, 0, 0, 36}, {false, 0, 36, 18}}},                      // at the end
      {false, 1, 2, {{true, 0, 0, 18}, {true, 36, 18, 18}}},                     // the middle of three
      {false, 0, 0, {}},                                                         // the last: strip kept
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before * 10 + c.count);
    const std::vector<ShellStripCopy> plan =
        c.insert ? ShellStripInsertPlan(c.before, c.count, 18) : ShellStripRemovePlan(c.before, c.count, 18);
    ASSERT_EQ(plan.size(), c.plan.size());
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].fromOld, c.plan[i].fromOld);
      EXPECT_EQ(plan[i].from, c.plan[i].from);
      EXPECT_EQ(plan[i].to, c.plan[i].to);
      EXPECT_EQ(plan[i].width, c.plan[i].width);
    }
  }
}

TEST(ToolBarRoom, SixMoreButtonsFitAndSevenDoNot) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(6000u + static_cast<uint32_t>(i));
  for (int i = 0; i < 5; ++i) ids.push_back(0);
  // used = 20 x 23 + 5 x 7 = 495; 640 - 495 = 145.
  EXPECT_TRUE(ShellToolBarCanFit(640, 6, ids, 1, 0));
  EXPECT_TRUE(ShellToolBarCanFit(640, 6, ids, 6, 0));
  EXPECT_FALSE(ShellToolBarCanFit(640, 6, ids, 7, 0));
  EXPECT_TRUE(ShellToolBarCanFit(640, 6, ids, 5, 2));   // 120 + 16
  EXPECT_FALSE(ShellToolBarCanFit(640, 6, ids, 5, 4));  // 120 + 32
}

}  // namespace
