// The page tree: counting, lookup, repair, insertion with splitting,
// removal, skeletons, and page creation and deletion.
#include "model_test_util.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_notify.h"
#include "qs_test_tools.h"

using namespace modeltest;

namespace {

class PageTree : public ModelFolderTest {
 protected:
  // A catalog and a root holding `n` pages directly.
  static PdfFile Flat(int n) {
    // Page i is object 3 + i, after the catalog and the root. Its Tag keeps the original position,
    // so a page can be recognised once insertions or deletions have changed its number.
    PdfFile f;
    f.Add("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < n; ++i) kids += std::to_string(3 + i) + " 0 R ";
    f.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    for (int i = 0; i < n; ++i)
      f.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tag " + std::to_string(i) + " >>");
    return f;
  }
};

QSAtom A(const char *s) { return QSAtomFromString(s); }
// Reads the value without checking its type, so it is meant for keys the test expects to hold an
// integer.
QSInt32 Int(LymObj d, const char *key) { return LymIntegerGetValue(LymDictGetValue(d, A(key))); }
LymObj Kid(LymObj d, QSInt32 i) { return LymArrayGetElem(LymDictGetValue(d, QSAtom_Kids), i); }
// A page has no Count and stands for one page, so pages and nodes can be compared in the same
// list.
QSInt32 NodeCountOf(LymObj d) {
  LymObj c = LymDictGetValue(d, QSAtom_Count);
  return LymObjGetType(c) == LymTypeInteger ? LymIntegerGetValue(c) : 1;
}
QSInt32 KidCount(LymObj d) { return LymArrayGetLength(LymDictGetValue(d, QSAtom_Kids)); }

// Every page number maps to a page that maps back to it.
void ExpectConsistent(PDDoc doc) {
  QSInt32 n = PDDocGetNumPages(doc);
  for (QSInt32 i = 0; i < n; ++i) {
    LymObj p = PDPageTreeGetPageObj(PDDocGetPagesRoot(doc), i);
    // A failed assertion leaves only this helper, and the calling test goes on.
    ASSERT_EQ(LymObjGetType(p), LymTypeDict) << i;
    EXPECT_EQ(PDPageTreeGetPageNum(p), i);
  }
}

TEST_F(PageTree, InsertingIntoAFullRootSplitsItIntoTwoNodesOfFive) {
  PDDoc doc = Open(Flat(10));
  QSFixedRect box = {0, QSIntToFixed(792), QSIntToFixed(612), 0};
  // The index names the page to insert behind: behind page 9 means the new page is number 10. The
  // root's ten kids are parted into two nodes of five, and the new page joins the second, which
  // makes 5 and 6.
  PDPage page = PDDocCreatePage(doc, 9, box);
  EXPECT_EQ(PDPageGetNumber(page), 10);
  PDPageRelease(page);
  LymObj root = PDDocGetPagesRoot(doc);
  ASSERT_EQ(KidCount(root), 2);
  EXPECT_EQ(KidCount(Kid(root, 0)), 5);
  EXPECT_EQ(KidCount(Kid(root, 1)), 6);
  EXPECT_EQ(Int(root, "Count"), 11);
  EXPECT_EQ(Int(Kid(root, 1), "Count"), 6);
  EXPECT_EQ(PDDocGetNumPages(doc), 11);
  ExpectConsistent(doc);
  PDDocClose(doc);
}

TEST_F(PageTree, InsertingIntoAFullInnerNodeSplitsAtTenKids) {
  PDDoc doc = Open(Flat(10));
  QSFixedRect box = {0, QSIntToFixed(792), QSIntToFixed(612), 0};
  // After the first split the second node fills up; inserting at its front
  // repeatedly makes it split again.
  for (int i = 0; i < 6; ++i) PDPageRelease(PDDocCreatePage(doc, 5, box));
  LymObj root = PDDocGetPagesRoot(doc);
  EXPECT_EQ(Int(root, "Count"), 16);
  EXPECT_EQ(KidCount(root), 3);
  for (QSInt32 i = 0; i < KidCount(root); ++i) EXPECT_LT(KidCount(Kid(root, i)), 10);
  ExpectConsistent(doc);
  // The new pages went in after page 5: the old page 6 is now page 12.
  EXPECT_EQ(Int(PDPageTreeGetPageObj(root, 5), "Tag"), 5);
  EXPECT_EQ(Int(PDPageTreeGetPageObj(root, 12), "Tag"), 6);
  PDDocClose(doc);
}

TEST_F(PageTree, MissingCountsAndTypesAreRepaired) {
  // The root claims 0 pages, node 3 has no Count, and no object but the catalog has a Type or a
  // Parent. Pages 0 and 1 are objects 5 and 6 under node 3, and page 2 is object 4.
  PdfFile f;
  f.Add("<< /Type /Catalog /Pages 2 0 R >>");
  f.Add("<< /Kids [3 0 R 4 0 R] /Count 0 >>");
  f.Add("<< /Kids [5 0 R 6 0 R] >>");
  f.Add("<< /MediaBox [0 0 612 792] >>");
  f.Add("<< /MediaBox [0 0 612 792] >>");
  f.Add("<< /MediaBox [0 0 612 792] >>");
  PDDoc doc = Open(f);
  LymObj root = PDDocGetPagesRoot(doc);
  // The lookup comes before the entries are read, since they are checked as they stand afterwards.
  // Only Kids tells a node from a page here: the object with Kids becomes Pages, the one without
  // becomes Page.
  LymObj page2 = PDPageTreeGetPageObj(root, 2);
  EXPECT_EQ(Int(root, "Count"), 3);
  EXPECT_EQ(LymNameGetAtom(LymDictGetValue(Kid(root, 0), QSAtom_Type)), QSAtom_Pages);
  EXPECT_EQ(LymNameGetAtom(LymDictGetValue(page2, QSAtom_Type)), QSAtom_Page);
  EXPECT_TRUE(LymObjEqual(page2, Kid(root, 1)));
  ExpectConsistent(doc);
  PDDocClose(doc);
}

// What matters most is that each call returns. A lookup may raise or find nothing, but acquiring
// must hand out a record even then.
TEST_F(PageTree, CyclicTreesEndWithAnError) {
  struct Case {
    const char *name;
    std::vector<std::string> bodies;
  } cases[] = {
      {"kid is its own ancestor",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 0 >>",
        "<< /Type /Pages /Kids [2 0 R 4 0 R] /Parent 2 0 R >>", "<< /Type /Page /Parent 3 0 R >>"}},
      {"counts lead into a loop",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 5 >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 5 /Parent 2 0 R >>"}},
      {"parent loop",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 3 0 R >>"}},
  };
  // A chain of 3000 nodes, each holding the next.
  Case deep{"absurdly deep", {"<< /Type /Catalog /Pages 2 0 R >>"}};
  // Nodes are objects 2 to 3001, each listing the next number, so the last one lists 3002. That is
  // the page added after the loop, and it must directly follow for the numbers to fit.
  for (int i = 2; i < 3002; ++i)
    deep.bodies.push_back("<< /Type /Pages /Count 1 /Kids [" + std::to_string(i + 1) + " 0 R] >>");
  deep.bodies.push_back("<< /Type /Page >>");
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(deep);
  for (const Case &c : all) {
    SCOPED_TRACE(c.name);
    PdfFile f;
    for (const auto &b : c.bodies) f.Add(b);
    PDDoc doc = Open(f);
    LymObj root = PDDocGetPagesRoot(doc);
    QSInt32 n = PDDocGetNumPages(doc);
    // Counts in these trees can't be relied on, so at most eight pages are tried.
    for (QSInt32 i = 0; i < n && i < 8; ++i) {
      LymObj p = LymObjGetNull();
      // The result of Raised is dropped on purpose: p stays null if the lookup raises, which the
      // check below treats like a lookup that found nothing.
      Raised([&] { p = PDPageTreeGetPageObj(root, i); });
      PDPage page = nullptr;
      EXPECT_EQ(Raised([&] { page = PDDocAcquirePage(doc, i); }), 0);
      if (LymObjGetType(p) == LymTypeNull) {
        EXPECT_NE(PDPageGetFlags(page) & PDPageBadBox, 0u);
      }
      PDPageRelease(page);
    }
    PDDocClose(doc);
  }
}

struct Notes {
  std::vector<std::string> events;
};
// Logs the range and the error it is given, so the test can tell the range asked for from the
// pages that really went.
void QSCALL AfterDelete(void *, QSInt32 first, QSInt32 last, QSErrorCode err, void *cd) {
  static_cast<Notes *>(cd)->events.push_back("deleted " + std::to_string(first) + "-" + std::to_string(last) + " " +
                                             std::to_string(err));
}

TEST_F(PageTree, DeletingAPageInUseStopsThereAndRaisesAfterTheNotifications) {
  Notes notes;
  QSNotifierRegister(QSNotifPDDocAfterDeletePages, nullptr, (void *)&AfterDelete, &notes);
  // The fake procedures record their calls, which the test reads through Calls(). The former set
  // is kept and put back after the document is closed.
  const PDContentProcs *content = PDSetContentProcs(FakeContentProcs());
  PDDoc doc = Open(Flat(4));
  PDPage held = PDDocAcquirePage(doc, 1);
  // Page 0 goes, page 1 is held and stops the run, and page 2 is not reached: 4 - 1 = 3 pages
  // remain. The notification still names the whole range 0-2 with error 0; the caller learns of
  // the held page from the raise.
  EXPECT_EQ(Raised([&] { PDDocDeletePages(doc, 0, 2, nullptr, nullptr); }), PDErrPageInUse);
  EXPECT_EQ(notes.events, std::vector<std::string>{"deleted 0-2 0"});
  EXPECT_EQ(PDDocGetNumPages(doc), 3);
  // The word finder hears of the page that went.
  std::vector<std::string> told;
  // Searching backwards from position 0 can match only at the start, so this picks the calls that
  // begin with the name.
  for (const std::string &c : Calls())
    if (c.rfind("PDWordFinderNotePageChange", 0) == 0) told.push_back(c);
  EXPECT_EQ(told, std::vector<std::string>{"PDWordFinderNotePageChange 1 0 0 0"});
  // The held record follows its page: the number drops from 1 to 0, while Tag shows it is still
  // the same page.
  EXPECT_EQ(PDPageGetNumber(held), 0);
  EXPECT_EQ(Int(PDPageGetLymObj(held), "Tag"), 1);
  // The page must be released first, or deleting the rest would stop at it again. Deleting through
  // PDLastPage may leave a document without pages.
  PDPageRelease(held);
  ExpectConsistent(doc);
  PDDocDeletePages(doc, 0, PDLastPage, nullptr, nullptr);
  EXPECT_EQ(PDDocGetNumPages(doc), 0);
  PDDocClose(doc);
  PDSetContentProcs(content);
  QSNotifierUnregister(QSNotifPDDocAfterDeletePages, nullptr, (void *)&AfterDelete, &notes);
}

TEST_F(PageTree, RemovingTheOnlyPageOfANodeRemovesTheNode) {
  PdfFile f;
  f.Add("<< /Type /Catalog /Pages 2 0 R >>");
  f.Add("<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  f.Add("<< /Type /Pages /Kids [4 0 R] /Count 1 /Parent 2 0 R >>");
  f.Add("<< /Type /Page /Parent 3 0 R >>");
  f.Add("<< /Type /Page /Parent 2 0 R >>");
  PDDoc doc = Open(f);
  LymObj root = PDDocGetPagesRoot(doc);
  // Page 0 is the sole kid of node 3. Had the emptied node stayed, the root would still have two
  // kids; instead only page object 5 is left.
  PDPageTreeRemovePage(PDPageTreeGetPageObj(root, 0), 0);
  EXPECT_EQ(KidCount(root), 1);
  EXPECT_EQ(Int(root, "Count"), 1);
  PDDocClose(doc);
}

TEST_F(PageTree, SkeletonsSpreadSlotsInTens) {
  struct Case {
    QSInt32 n;
    std::vector<QSInt32> counts;
  } cases[] = {{7, {1, 1, 1, 1, 1, 1, 1}}, {25, {10, 10, 5}}, {105, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 5}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    LymDoc ldoc = LymDocNew(0);
    LymObj root = LymDictNew(ldoc, 1, 4);
    PDPageTreeBuildSkeleton(ldoc, root, c.n, 1);
    EXPECT_EQ(Int(root, "Count"), c.n);
    ASSERT_EQ(KidCount(root), (QSInt32)c.counts.size());
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(NodeCountOf(Kid(root, (QSInt32)i)), c.counts[i]);
    LymDocClose(ldoc);
  }
}

}  // namespace

namespace {

// One width is expected for each occurrence in page order, so a page listed twice has two entries.
struct TreeCase {
  const char *name;
  std::vector<std::string> bodies;  // 1 is the catalog, 2 the root
  std::vector<int> widths;          // of the pages in order
};

}  // namespace

// A page listed twice, or whose Parent skips the node that lists it, is
// read at every occurrence with the attributes it inherits there; a saved
// copy has one page dictionary per occurrence.
TEST_F(PageTree, EveryOccurrenceOfAPageInheritsAlongItsOwnPath) {
  // Each case sets the listing path against the Parent entry. Object 5 names node 3 as its Parent,
  // yet read through node 4 it must be 500 wide, not 200. In the last case following Parent would
  // give the root's 612, while the path through node 3 gives 250.
  const TreeCase cases[] = {
      {"listed twice by the root",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 /MediaBox [0 0 300 400] >>",
        "<< /Type /Page /Parent 2 0 R >>"},
       {300, 300}},
      {"listed by two nodes with other boxes",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /MediaBox [0 0 200 300] >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /MediaBox [0 0 500 300] >>",
        "<< /Type /Page /Parent 3 0 R >>"},
       {200, 500}},
      {"a Parent that skips a level",
       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 250 300] >>",
        "<< /Type /Page /Parent 2 0 R >>"},
       {250}},
  };
  for (const TreeCase &c : cases) {
    SCOPED_TRACE(c.name);
    PdfFile f;
    for (const auto &b : c.bodies) f.Add(b);
    PDDoc doc = Open(f);
    ASSERT_EQ(PDDocGetNumPages(doc), (QSInt32)c.widths.size());
    for (QSInt32 i = 0; i < (QSInt32)c.widths.size(); ++i) {
      PDPage page = nullptr;
      ASSERT_EQ(Raised([&] { page = PDDocAcquirePage(doc, i); }), 0u);
      EXPECT_EQ(PDPageGetFlags(page) & PDPageBadBox, 0u) << i;
      QSFixedRect box;
      PDPageGetMediaBox(page, &box);
      EXPECT_EQ(box.right - box.left, QSIntToFixed(c.widths[(size_t)i])) << i;
      // Both occurrences come from one object in the file, yet each record's dictionary must give
      // back its own number, 0 for the first and 1 for the second.
      EXPECT_EQ(PDPageTreeGetPageNum(PDPageGetLymObj(page)), i);
      PDPageRelease(page);
    }
    // Whatever acquiring did to keep the occurrences apart must not count as a change to the
    // document.
    EXPECT_FALSE(LymDocIsDirty(PDDocGetLymDoc(doc)));
    // The saved copy is checked only where both tools can be run.
    if (qstest::RequireTool("qpdf") && qstest::RequireTool("pdfinfo")) {
      std::string out = dir.Path("copy.pdf");
      Path p(out);
      PDDocSave(doc, PDSaveFull, p.p, nullptr, nullptr, nullptr);
      EXPECT_TRUE(qstest::QpdfAccepts(out));
      std::string info = qstest::CommandOutput("pdfinfo -f 1 -l 9 '" + out + "' 2>/dev/null");
      for (size_t i = 0; i < c.widths.size(); ++i) {
        // The page number is padded to a fixed width, so one digit takes four spaces and two
        // digits three, as in "Page    1 size:  300 x". The closing x keeps 300 from matching a
        // longer number.
        std::string want = "Page" + std::string(i < 9 ? "    " : "   ") + std::to_string(i + 1) +
                           " size:  " + std::to_string(c.widths[i]) + " x";
        EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << info;
      }
    }
    PDDocClose(doc);
  }
}
