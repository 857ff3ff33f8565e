// Page lookups by number and numbers by page over many pages, in any
// order, across edits of the tree, and on damaged trees: the answers of a
// document that has already looked pages up are those of a fresh one.
#include <numeric>

#include "model_test_util.h"
#include "pd_insert.h"
#include "pd_page.h"

using namespace modeltest;

namespace {

// Pages carry their number in order as /Tag; other objects have none.
QSInt32 TagOf(LymObj page) {
  if (LymObjGetType(page) != LymTypeDict) return -2;
  LymObj t = LymDictGetValue(page, QSAtomFromString("Tag"));
  return LymObjGetType(t) == LymTypeInteger ? LymIntegerGetValue(t) : -1;
}

// What a lookup of page n answers: its tag (-2 for none) and the number the
// page gives back (-3 when looking up or numbering raised).
struct Answer {
  QSInt32 tag = -2, back = -3;
  bool operator==(const Answer &o) const { return tag == o.tag && back == o.back; }
};
std::ostream &operator<<(std::ostream &os, const Answer &a) { return os << "tag " << a.tag << " back " << a.back; }

Answer Lookup(PDDoc doc, QSInt32 n) {
  Answer a;
  LymObj page = LymObjGetNull();
  if (Raised([&] { page = PDPageTreeGetPageObj(PDDocGetPagesRoot(doc), n); })) return a;
  a.tag = TagOf(page);
  if (LymObjGetType(page) == LymTypeDict) Raised([&] { a.back = PDPageTreeGetPageNum(page); });
  return a;
}

std::vector<QSInt32> Orders(QSInt32 n, int which) {
  std::vector<QSInt32> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 0);
  if (which == 1) std::reverse(v.begin(), v.end());
  if (which == 2) std::shuffle(v.begin(), v.end(), std::mt19937(7));
  return v;
}
const char *const kOrderNames[] = {"in order", "reverse", "random"};

// Writes a tree under object `self`: fan[level] kids per node (plus 0..2
// more, varying), pages tagged in order; answers the node's page count.
int AddTree(PdfFile &f, int &next, int &tag, int self, int parent, size_t level, const std::vector<int> &fan,
            int salt) {
  std::string up = parent ? "/Parent " + std::to_string(parent) + " 0 R " : "";
  if (level == fan.size()) {
    f.Add(self, "<< /Type /Page " + up + "/MediaBox [0 0 612 792] /Tag " + std::to_string(tag++) + " >>");
    return 1;
  }
  std::vector<int> kids(static_cast<size_t>(fan[level] + salt % 3));
  for (int &k : kids) k = next++;
  int count = 0;
  std::string list;
  for (size_t i = 0; i < kids.size(); ++i) {
    count += AddTree(f, next, tag, kids[i], self, level + 1, fan, salt + static_cast<int>(i));
    list += std::to_string(kids[i]) + " 0 R ";
  }
  f.Add(self, "<< /Type /Pages " + up + "/Kids [" + list + "] /Count " + std::to_string(count) + " >>");
  return count;
}

PdfFile Tree(const std::vector<int> &fan, int *pages) {
  PdfFile f;
  f.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  int next = 3, tag = 0;
  *pages = AddTree(f, next, tag, 2, 0, 0, fan, 0);
  return f;
}

void RepairInnerKids(PDDoc doc) {
  LymObj kids = LymDictGetValue(PDDocGetPagesRoot(doc), QSAtom_Kids);
  for (QSInt32 i = 0; i < LymArrayGetLength(kids); ++i) {
    LymObj kid = LymArrayGetElem(kids, i);
    if (LymObjGetType(kid) == LymTypeDict && LymDictHasKey(kid, QSAtom_Kids)) PDPageTreeRepair(kid);
  }
}

class PageLookup : public ModelFolderTest {};

TEST_F(PageLookup, ManyPagesInAnyOrderGiveEachPageItsNumber) {
  struct Case {
    const char *name;
    std::vector<int> fan;
  } cases[] = {{"flat", {400}}, {"three levels", {4, 6, 9}}, {"six levels", {2, 2, 2, 2, 3, 3}}};
  for (const Case &c : cases) {
    int pages = 0;
    PdfFile f = Tree(c.fan, &pages);
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(std::string(c.name) + ", " + kOrderNames[order]);
      PDDoc doc = Open(f);
      ASSERT_EQ(PDDocGetNumPages(doc), pages);
      // Twice round, the second time over what the first learned.
      for (int round = 0; round < 2; ++round)
        for (QSInt32 n : Orders(pages, order)) ASSERT_EQ(Lookup(doc, n), (Answer{n, n})) << "page " << n;
      // Page records read the same dictionaries.
      for (QSInt32 n : {0, pages / 2, pages - 1}) {
        PDPage p = PDDocAcquirePage(doc, n);
        EXPECT_EQ(TagOf(PDPageGetLymObj(p)), n);
        EXPECT_EQ(PDPageGetNumber(p), n);
        PDPageRelease(p);
      }
      EXPECT_FALSE(LymDocIsDirty(PDDocGetLymDoc(doc)));
      PDDocClose(doc);
    }
  }
}

// Damaged trees answer each lookup, in whatever order, as a document that
// looks up that one page first answers it.
TEST_F(PageLookup, DamagedTreesAnswerAsWhenLookedUpFirst) {
  const char *page = "<< /Type /Page /Parent 2 0 R /Tag %d >>";
  auto P = [&](int tag, int parent = 2) {
    std::string s = page;
    s.replace(s.find("%d"), 2, std::to_string(tag));
    s.replace(s.find("2 0 R"), 5, std::to_string(parent) + " 0 R");
    return s;
  };
  struct Case {
    const char *name;
    std::vector<std::string> bodies;  // objects 2 on; 1 is the catalog
  } cases[] = {
      {"an empty node among the kids",
       {"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 3 >>", P(0), "<< /Type /Pages /Kids [] /Count 0 >>",
        P(1), P(2)}},
      {"a node without Count",
       {"<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 4 >>", P(0),
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] >>", P(1, 4), P(2, 4), P(3)}},
      {"counts that overstate and understate",
       {"<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R 8 0 R 11 0 R] /Count 7 >>", P(0),
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 3 >>", P(1, 4), P(2, 4), P(3),
        "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 10 0 R] /Count 1 >>", P(4, 8), P(5, 8), P(6)}},
      {"a count below 0",
       {"<< /Type /Pages /Kids [3 0 R 4 0 R 6 0 R 7 0 R] /Count 3 >>", P(0),
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count -2 >>", P(1, 4), P(2), P(3)}},
      {"a page listed twice", {"<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R 5 0 R] /Count 4 >>", P(0), P(1), P(2)}},
      {"a kid that is no dictionary", {"<< /Type /Pages /Kids [3 0 R 7 4 0 R] /Count 3 >>", P(0), P(1)}},
      {"a kid listed by two nodes",
       {"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 4 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R] /Count 1 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 >>", P(3), P(0, 3), P(1, 4)}},
  };
  for (const Case &c : cases) {
    PdfFile f;
    f.Add("<< /Type /Catalog /Pages 2 0 R >>");
    for (const auto &b : c.bodies) f.Add(b);
    std::vector<Answer> first;
    QSInt32 total = 0;
    {
      PDDoc doc = Open(f, "first.pdf");
      total = PDDocGetNumPages(doc);
      PDDocClose(doc);
    }
    for (QSInt32 n = 0; n < total; ++n) {
      PDDoc doc = Open(f, "first.pdf");
      first.push_back(Lookup(doc, n));
      PDDocClose(doc);
    }
    // Then the root's inner kids repaired: their counts change, the root's
    // does not.
    std::vector<Answer> repaired;
    for (QSInt32 n = 0; n < total; ++n) {
      PDDoc doc = Open(f, "first.pdf");
      RepairInnerKids(doc);
      repaired.push_back(Lookup(doc, n));
      PDDocClose(doc);
    }
    for (int order = 0; order < 3; ++order) {
      SCOPED_TRACE(std::string(c.name) + ", " + kOrderNames[order]);
      PDDoc doc = Open(f);
      for (int round = 0; round < 2; ++round)
        for (QSInt32 n : Orders(total, order))
          EXPECT_EQ(Lookup(doc, n), first[static_cast<size_t>(n)]) << "page " << n << " round " << round;
      RepairInnerKids(doc);
      for (QSInt32 n : Orders(total, order))
        EXPECT_EQ(Lookup(doc, n), repaired[static_cast<size_t>(n)]) << "page " << n;
      PDDocClose(doc);
    }
  }
}

// After each change to the tree every page is found where it now lies.
TEST_F(PageLookup, EditsBetweenLookupsAreSeen) {
  int pages = 0;
  PDDoc doc = Open(Tree({37}, &pages));
  std::vector<QSInt32> want(static_cast<size_t>(pages));
  std::iota(want.begin(), want.end(), 0);
  auto check = [&](const char *after) {
    SCOPED_TRACE(after);
    ASSERT_EQ(PDDocGetNumPages(doc), static_cast<QSInt32>(want.size()));
    for (int order = 0; order < 3; ++order)
      for (QSInt32 n : Orders(static_cast<QSInt32>(want.size()), order)) {
        Answer a = Lookup(doc, n);
        ASSERT_EQ(a, (Answer{want[static_cast<size_t>(n)], n})) << kOrderNames[order] << " page " << n;
      }
  };
  check("opening");
  QSFixedRect box = {0, QSIntToFixed(792), QSIntToFixed(612), 0};
  PDPageRelease(PDDocCreatePage(doc, 10, box));
  want.insert(want.begin() + 11, -1);
  check("a page created behind page 10");
  PDDocDeletePages(doc, 3, 6, nullptr, nullptr);
  want.erase(want.begin() + 3, want.begin() + 7);
  check("pages 3 to 6 deleted");
  PDDocMovePage(doc, 0, 20);
  QSInt32 moved = want[20];
  want.erase(want.begin() + 20);
  want.insert(want.begin() + 1, moved);
  check("page 20 moved behind page 0");
  PDDocMovePage(doc, -1, static_cast<QSInt32>(want.size()) - 1);
  moved = want.back();
  want.pop_back();
  want.insert(want.begin(), moved);
  check("the last page moved to the front");
  // Changes made to the objects directly: two pages of one node swapped, a
  // page taken out with the counts set right, and two nodes of the root
  // swapped.
  LymObj p5 = PDPageTreeGetPageObj(PDDocGetPagesRoot(doc), 5);
  LymObj node = LymDictGetValue(p5, QSAtom_Parent);
  LymObj kids = LymDictGetValue(node, QSAtom_Kids);
  QSInt32 at = LymArrayFindElem(kids, p5);
  ASSERT_GE(at, 0);
  ASSERT_GE(LymArrayGetLength(kids), 2);
  const QSInt32 other = at > 0 ? at - 1 : at + 1;
  LymObj neighbour = LymArrayGetElem(kids, other);
  LymArrayPutElem(kids, other, p5);
  LymArrayPutElem(kids, at, neighbour);
  std::swap(want[5], want[static_cast<size_t>(5 + other - at)]);
  check("two pages swapped in their Kids array");
  LymArrayRemoveElem(kids, p5);
  for (LymObj a = node; LymObjGetType(a) == LymTypeDict; a = LymDictGetValue(a, QSAtom_Parent)) {
    QSInt32 count = LymIntegerGetValue(LymDictGetValue(a, QSAtom_Count));
    LymDictPutValue(a, QSAtom_Count, LymIntegerNew(PDDocGetLymDoc(doc), 0, count - 1));
  }
  doc->pageCount = -1;
  want.erase(want.begin() + 5 + other - at);
  check("a page taken out of its Kids array");
  LymObj rootKids = LymDictGetValue(PDDocGetPagesRoot(doc), QSAtom_Kids);
  ASSERT_GE(LymArrayGetLength(rootKids), 2);
  LymObj k0 = LymArrayGetElem(rootKids, 0), k1 = LymArrayGetElem(rootKids, 1);
  const QSInt32 c0 = LymIntegerGetValue(LymDictGetValue(k0, QSAtom_Count));
  const QSInt32 c1 = LymIntegerGetValue(LymDictGetValue(k1, QSAtom_Count));
  ASSERT_NE(c0, c1);
  LymArrayPutElem(rootKids, 0, k1);
  LymArrayPutElem(rootKids, 1, k0);
  std::rotate(want.begin(), want.begin() + c0, want.begin() + c0 + c1);
  check("two nodes of different counts swapped in the root's Kids array");
  PDDocClose(doc);
}

}  // namespace
