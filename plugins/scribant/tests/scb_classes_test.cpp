// The string, list and page-range classes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scb_classes.h"

namespace {

// Checks the text buffer, the linked list and the page-range parser that fills such a list. The
// string tests fix buffer growth and token splitting, which decide how range text is taken apart.
// The list tests read contents back through Walk, from the last node to the first, and the parser
// test relies on the same direction to compare ranges in text order. Nodes come from new, and the
// list frees those still linked.
TEST(ScbString, CapacityIsTheNextMultipleOf32AboveTheLengthPlusOne) {
  // The capacity lies strictly above length + 1: 30 letters need 31 and get 32, while 31 letters
  // need exactly 32 and already get 64.
  const std::pair<std::string, int> cases[] = {{"", 32},
                                               {std::string(30, 'a'), 32},
                                               {std::string(31, 'a'), 64},
                                               {std::string(62, 'a'), 64},
                                               {std::string(63, 'a'), 96}};
  for (const auto &[text, capacity] : cases) {
    apiString s(text.c_str());
    EXPECT_EQ(s.Capacity(), capacity) << text.size();
    EXPECT_EQ(s.Length(), text.size());
    EXPECT_EQ(s.Text(), text);
  }
  // A shorter text keeps the buffer; appending grows it.
  apiString s(std::string(40, 'x').c_str());
  s.Assign("ab");
  EXPECT_EQ(s.Capacity(), 64);
  // Appending the string to itself must give "abab", so the source has to stay readable while the
  // buffer is being changed.
  s.Append(s);
  s.AppendNumber(-12);
  s.AppendPath("t");
  EXPECT_STREQ(s.Text(), "abab-12\\t");
}

// Leading separators are skipped and a run of them counts as one, so "4--7" has the tokens "4" and
// "7". Tokens count from 0; asking past the last gives 9012 and an empty output.
TEST(ScbString, TokensFollowStrtok) {
  struct Case {
    const char *text, *separators;
    QSInt16 n;
    QSInt16 status;
    const char *token;
  } cases[] = {
      {",,3-5 ;7", ", ;", 0, -100, "3-5"}, {",,3-5 ;7", ", ;", 1, -100, "7"}, {",,3-5 ;7", ", ;", 2, 9012, ""},
      {"4--7", "-", 1, -100, "7"},         {"-", "-", 0, 9012, ""},           {"", ", ;", 0, 9012, ""},
  };
  for (const Case &c : cases) {
    apiString s(c.text), out;
    EXPECT_EQ(s.Token(c.n, out, c.separators), c.status) << c.text << " " << c.n;
    EXPECT_STREQ(out.Text(), c.token) << c.text << " " << c.n;
  }
  EXPECT_EQ(apiString("12").IndexOf('-'), -1);
  EXPECT_EQ(apiString("1-2").IndexOf('-'), 1);
  EXPECT_EQ(apiString("42abc").ToNumber(), 42);
}

std::vector<std::pair<int, int>> Walk(const apiList &list) {
  std::vector<std::pair<int, int>> out;
  for (apiListNode *n = list.Last(); n; n = n->Prev()) {
    // The cast is right only because these tests put nothing but apiPageRange nodes into their
    // lists.
    auto *r = static_cast<apiPageRange *>(n);
    out.push_back({r->first, r->last});
  }
  return out;
}

TEST(ScbList, LinksAndReplaceKeepsPlaceAndCount) {
  apiList list;
  auto *a = new apiPageRange(1, 1), *b = new apiPageRange(2, 2), *c = new apiPageRange(3, 3);
  list.Append(a);
  list.Append(c);
  list.InsertBefore(b, c);
  list.Prepend(new apiPageRange(0, 0));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(Walk(list), (std::vector<std::pair<int, int>>{{3, 3}, {2, 2}, {1, 1}, {0, 0}}));
  list.Replace(b, new apiPageRange(9, 9));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(Walk(list), (std::vector<std::pair<int, int>>{{3, 3}, {9, 9}, {1, 1}, {0, 0}}));
  list.Delete(list.First());
  // Unlink takes the node out without freeing it, so the test deletes c itself.
  list.Unlink(c);
  delete c;
  EXPECT_EQ(Walk(list), (std::vector<std::pair<int, int>>{{9, 9}, {1, 1}}));
  list.DeleteAll();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
}

TEST(ScbRanges, TextOfTenPages) {
  struct Case {
    const char *text;
    bool valid;
    std::vector<std::pair<int, int>> ranges;
  } cases[] = {
      {"1-3, 5;8", true, {{1, 3}, {5, 5}, {8, 8}}},
      {"0", false, {}},
      {"11", false, {}},
      {"3-12", false, {}},
      {"3-", false, {}},
      {"-", false, {}},
      {"9-2", true, {{9, 2}}},
      {"12-10", true, {{12, 10}}},
      {"4--7", true, {{4, 7}}},
      {"1-3, 20", false, {}},
      {"", true, {}},
  };
  for (const Case &c : cases) {
    apiList list;
    list.Prepend(new apiPageRange(7, 7));  // one left from before stays
    // The document has ten pages. "3-12" is refused, yet "12-10" passes and keeps its order. "1-3,
    // 20" must leave none of its ranges behind, not even the good first one.
    EXPECT_EQ(ScbParsePageRanges(c.text, 10, list), c.valid) << c.text;
    auto want = std::vector<std::pair<int, int>>{{7, 7}};
    want.insert(want.end(), c.ranges.begin(), c.ranges.end());
    EXPECT_EQ(Walk(list), want) << c.text;
  }
}

}  // namespace
