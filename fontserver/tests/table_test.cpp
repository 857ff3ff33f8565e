/*
 * These tests pin down the font table: how names match patterns, how a name or an ID is hashed to
 * a bucket, and how records are inserted, replaced, found and removed. The table and its ID
 * counter are state shared by the whole process, so the lifecycle test creates and destroys the
 * table itself, and compares IDs with each other instead of with fixed values. The one exact ID is
 * checked in a child process of its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "manager/fs_table_priv.h"

namespace {

TEST(FontNamePattern, MatchesWholeNames) {
  struct Case {
    const char *name, *pattern;
    bool match;
  } cases[] = {
      {"Times-Roman", "*", true},
      {"", "*", true},
      {"Times-Roman", "Tim?s*", true},
      {"Tims", "Tim?s*", false},
      {"Times", "Tim?s*", true},
      {"A*", "A\\*", true},
      {"AB", "A\\*", false},
      {"A", "A\\*", false},
      {"A", "A\\", true},
      {"AB", "A\\", false},
      {"times", "Times", false},
      {"Helvetica-Bold", "*-Bold", true},
      {"Helvetica-Bold", "*Bold*", true},
      {"Helvetica", "Helvetica?", false},
      {"abcabd", "*abd", true},
      {"abcab", "a*b*c", false},
      {"aXbXc", "a*b*c", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
    EXPECT_EQ(FSFontNameMatches(c.name, c.pattern), c.match);
  }
}

// Letters fold to one case before bucketing, digits and bytes above 0x7F land in bucket 0, and
// whatever sorts after T lands in 6.
TEST(FontTable, BucketsFollowTheFirstCharacter) {
  struct Case {
    const char *name;
    int bucket;
  } cases[] = {{"0abc", 0}, {"Arial", 0}, {"b", 0},     {"\xC3xyz", 0}, {"Courier", 1}, {"dingbats", 1},
               {"E", 2},    {"G", 2},     {"H", 3},     {"L", 3},       {"M", 4},       {"P", 4},
               {"Q", 5},    {"times", 5}, {"Times", 5}, {"U", 6},       {"z", 6},       {"~", 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FSFontBucketOf(c.name), c.bucket);
  }
}

TEST(FontTable, IDHashRunsOverTheBytesLowFirst) {
  // h = (h * 32 + b) mod 23 over 1, 0, 0, 0.
  EXPECT_EQ(FSFontIDHash(1), (((1 * 32) % 23) * 32 % 23) * 32 % 23);
  EXPECT_EQ(FSFontIDHash(0), 0);
  int h = 0;
  // Traced for 0x1234: 52 gives 6, 6 * 32 + 18 gives 3, then the zero bytes give 4 and 13. Taking
  // the high byte first would end at 7.
  for (int b : {0x34, 0x12, 0, 0}) h = (h * 32 + b) % 23;
  EXPECT_EQ(FSFontIDHash(0x1234), h);
}

TEST(FontTable, ReplacesSameNameAndReusesFreedSlots) {
  FSFontTableCreate();
  FSFontRecord r{};
  std::strcpy(r.name, "Times");
  int token1 = 0, token2 = 0;
  r.clientData = &token1;
  FSFontID a = FSFontTableInsert(r);
  std::strcpy(r.name, "times");  // same bucket, another font
  FSFontID b = FSFontTableInsert(r);
  EXPECT_NE(a, b);
  std::strcpy(r.name, "Times");
  r.clientData = &token2;
  EXPECT_EQ(FSFontTableInsert(r), a);
  EXPECT_EQ(FSFontTableFindByID(a)->clientData, &token2);
  EXPECT_EQ(FSFontTableFindByID(-1), nullptr);
  // Kept from before the removal only to compare addresses: "Symbol" shares bucket 5 with "Times",
  // so it can take over that slot, yet under a new, larger ID.
  FSFontRecord *first = FSFontTableFindByName("Times");
  FSFontTableRemove(a);
  EXPECT_EQ(FSFontTableFindByID(a), nullptr);
  EXPECT_EQ(FSFontTableFindByName("Times"), nullptr);
  std::strcpy(r.name, "Symbol");
  FSFontID c = FSFontTableInsert(r);
  EXPECT_GT(c, b);
  EXPECT_EQ(FSFontTableFindByID(c), first);  // the freed slot again
  FSFontTableDestroy();
  EXPECT_EQ(FSFontTableInsert(r), -1);  // no table
}

}  // namespace

namespace {

TEST(FontTableDeathTest, FirstIDOfARunIsOne) {
  // A fresh run of the program: the child starts with the counter at 0.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the test binary again, whereas a plain fork would inherit the
  // parent's counter. Exit code 3 marks a wrong ID.
  EXPECT_EXIT(
      {
        FSFontTableCreate();
        FSFontRecord r{};
        std::strcpy(r.name, "First");
        FSFontID id = FSFontTableInsert(r);
        std::exit(id == 1 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
