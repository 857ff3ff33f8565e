// Thumbnail page selection and the page operations of a drop: the
// selection's runs, drop targets, the no-op drop, the refused delete, and
// moves checked on a file made by gs and judged by qpdf and pdftotext.
#include <cstdlib>
#include <new>
#include <sstream>
#include <vector>

#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_insert.h"
#include "pd_model.h"
#include "pd_page.h"
#include "pd_save.h"
#include "pd_services.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "qv_thumb_pages.h"
#include "viewer_test_util.h"

namespace {

struct Sel {
  QVThumbSelection *s = QVThumbSelNew();
  Sel(std::initializer_list<QSInt32> pages) {
    for (QSInt32 p : pages) QVThumbSelAdd(s, p);
  }
  ~Sel() { QVThumbSelFree(s); }
};

}  // namespace

TEST(ThumbSelection, RunsComeOffFromEitherEndAndPagesAreHeldOnce) {
  Sel sel{7, 2, 3, 9, 8, 4};
  EXPECT_FALSE(QVThumbSelAdd(sel.s, 3));
  EXPECT_EQ(QVThumbSelCount(sel.s), 6);
  EXPECT_EQ(QVThumbSelGet(sel.s, 0), 4);  // most recent first
  EXPECT_EQ(QVThumbSelSmallest(sel.s), 2);
  EXPECT_EQ(QVThumbSelLargest(sel.s), 9);
  QSInt32 first = -1, last = -1;
  EXPECT_EQ(QVThumbSelTakeHighestRun(sel.s, &first, &last), 3);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(last, 9);
  EXPECT_EQ(QVThumbSelTakeLowestRun(sel.s, &first, &last), 3);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(QVThumbSelTakeHighestRun(sel.s, &first, &last), 0);
  EXPECT_EQ(QVThumbSelSmallest(sel.s), -1);
  Sel zero{0, 1};
  EXPECT_EQ(QVThumbSelTakeHighestRun(zero.s, &first, &last), 2);
  EXPECT_EQ(first, 0);
}

namespace {

// Cells of W = 80, H = 85 in 3 columns (or 1); the thumbnail itself is the
// cell's inner part from (x + 5, y + 5) to (x + W + 5, y + H + 20).
struct Grid {
  QSInt32 columns;
  static QSInt32 QSCALL PageAt(void *data, QSInt32 x, QSInt32 y) {
    const QSInt32 cols = static_cast<Grid *>(data)->columns;
    QSInt32 col = std::max(0, std::min(cols - 1, (x - 3) / 90)), row = std::max(0, y / 110);
    return row * cols + col;
  }
  static QSBool QSCALL Hits(void *data, QSInt32 page, QSInt32 x, QSInt32 y) {
    const QSInt32 cols = static_cast<Grid *>(data)->columns;
    const QSInt32 cx = (page % cols) * 90 + 3, cy = (page / cols) * 110;
    return x >= cx + 5 && x < cx + 85 && y >= cy + 5 && y < cy + 105;
  }
};

}  // namespace

TEST(ThumbDropTarget, KindFollowsWhereThePointFalls) {
  Grid three{3}, one{1};
  const QVThumbGrid g3{80, 85, 3, Grid::PageAt, Grid::Hits, &three};
  const QVThumbGrid g1{80, 85, 1, Grid::PageAt, Grid::Hits, &one};
  // clang-format off
  struct Case { const QVThumbGrid *grid; QSInt32 x, y, index; QSInt16 kind; } cases[] = {
      {&g3, 50, 50, 0, QVThumbDropReplace},     // on page 0's thumbnail
      {&g3, 140, 150, 4, QVThumbDropReplace},   // on page 4's
      {&g3, 90, 2, 0, QVThumbDropAfter},        // right margin of page 0: after it
      {&g3, 4, 112, 2, QVThumbDropBefore},      // left edge of row 1: after page 2
      {&g3, 4, 2, -1, QVThumbDropBefore},       // before the first page
      {&g1, 2, 20, -1, QVThumbDropBelow},       // top half of the first cell
      {&g1, 2, 108, 0, QVThumbDropBelow},       // below page 0
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " in " << c.grid->columns);
    QSInt16 kind = 0;
    EXPECT_EQ(QVThumbDropTarget(c.grid, c.x, c.y, &kind), c.index);
    EXPECT_EQ(kind, c.kind);
  }
  // A raising hit test leaves kind 1 and the last index.
  const QVThumbGrid bad{
      80,    85, 3, Grid::PageAt, [](void *, QSInt32, QSInt32, QSInt32) -> QSBool { QSRaiseNoReturn(QSErrBadParm); },
      &three};
  QSInt16 kind = 0;
  EXPECT_EQ(QVThumbDropTarget(&bad, 140, 150, &kind), 4);
  EXPECT_EQ(kind, QVThumbDropAfter);
}

// The hit test's own errors are passed over (kind 1, the last index);
// out of memory, a failed file and re-entry reach the caller, as a
// failed allocation does.
TEST(ThumbDropTarget, OutOfMemoryAndFileFailuresReachTheCaller) {
  static QSErrorCode raised;
  Grid three{3};
  const QVThumbGrid grid{80,
                         85,
                         3,
                         Grid::PageAt,
                         [](void *, QSInt32, QSInt32, QSInt32) -> QSBool {
                           if (!raised) throw std::bad_alloc();
                           QSRaiseNoReturn(raised);
                         },
                         &three};
  // clang-format off
  struct Case { QSErrorCode raised, reaches; } cases[] = {
      {QSErrNoMemory, QSErrNoMemory},
      {QSErrArrayNoMemory, QSErrArrayNoMemory},
      {0, QSErrNoMemory},                          // std::bad_alloc
      {QSErrFileIO, QSErrFileIO},
      {QSErrFileNotYet, QSErrFileNotYet},
      {PDErrContentReentered, PDErrContentReentered},
      {QSErrBadParm, 0},
      {LymErrDamaged, 0},
      {PDErrContentBadImage, 0},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.raised);
    raised = c.raised;
    QSInt32 index = -2;
    QSInt16 kind = 0;
    EXPECT_EQ(QSTry([&] { index = QVThumbDropTarget(&grid, 140, 150, &kind); }), c.reaches);
    if (!c.reaches) {
      EXPECT_EQ(index, 4);
      EXPECT_EQ(kind, QVThumbDropAfter);
    }
    EXPECT_EQ(QSExceptionFrameDepth(), 0);
  }
}

TEST(ThumbDropTarget, BlockDroppedOnItselfIsNoOpAndDeleteOfAllIsRefused) {
  Sel block{3, 4, 5};
  for (QSInt32 i : {2, 3, 4, 5}) EXPECT_TRUE(QVThumbDropIsNoOp(block.s, i, 1, 1)) << i;
  for (QSInt32 i : {1, 6}) EXPECT_FALSE(QVThumbDropIsNoOp(block.s, i, 1, 1)) << i;
  EXPECT_FALSE(QVThumbDropIsNoOp(block.s, 4, 1, 0));  // a copy is made
  EXPECT_FALSE(QVThumbDropIsNoOp(block.s, 4, 0, 1));  // another pane
  Sel gap{3, 5};
  EXPECT_FALSE(QVThumbDropIsNoOp(gap.s, 4, 1, 1));
  Sel all{0, 1, 2};
  EXPECT_FALSE(QVThumbCanDelete(all.s, 3));
  EXPECT_TRUE(QVThumbCanDelete(all.s, 4));
  Sel none{};
  EXPECT_TRUE(QVThumbCanDelete(none.s, 1));
  EXPECT_FALSE(QVThumbCanDelete(none.s, 0));
}

namespace {

class ThumbPageOps : public ViewerTest {
 protected:
  qstest::TempFolder folder{"qvthumbops"};
  void SetUp() override {
    ViewerTest::SetUp();
    PDContentRegister();
    PDStartup();
  }
  void TearDown() override {
    PDShutdown();
    PDSetContentProcs(nullptr);
    ViewerTest::TearDown();
  }
  // n pages by gs, page k showing "Page<k+1>".
  std::string MakePages(const std::string &name, int n) {
    std::ostringstream ps;
    ps << "%!PS\n/Helvetica findfont 24 scalefont setfont\n";
    for (int k = 1; k <= n; ++k) ps << "72 700 moveto (Page" << k << ") show showpage\n";
    const std::string src = folder.Write(name + ".ps", ps.str());
    const std::string out = folder.Path(name + ".pdf");
    EXPECT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o " + qstest::ShellQuote(out) +
                                 " " + qstest::ShellQuote(src) + " >/dev/null 2>&1"),
              0);
    return out;
  }
  PDDoc Open(const std::string &path) {
    QSPathName p = QSPathFromCString(path.c_str());
    PDDoc doc = nullptr;
    EXPECT_EQ(QSTry([&] { doc = PDDocOpen(p, nullptr, nullptr, 0); }), 0);
    QSFileSysReleasePath(nullptr, p);
    return doc;
  }
  void Save(PDDoc doc, const std::string &path) {
    QSPathName p = QSPathFromCString(path.c_str());
    EXPECT_EQ(QSTry([&] { PDDocSave(doc, PDSaveFull, p, nullptr, nullptr, nullptr); }), 0);
    QSFileSysReleasePath(nullptr, p);
  }
  // The page labels in order, as pdftotext reads them one page at a time.
  static std::string Order(const std::string &path) {
    std::string all;
    const int n = std::atoi(qstest::CommandOutput("qpdf --show-npages " + qstest::ShellQuote(path)).c_str());
    for (int k = 1; k <= n; ++k) {
      std::string t = qstest::CommandOutput("pdftotext -q -f " + std::to_string(k) + " -l " + std::to_string(k) + " " +
                                            qstest::ShellQuote(path) + " -");
      t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '\n' || c == '\f' || c == ' '; }), t.end());
      if (!all.empty()) all += ' ';
      all += t;
    }
    return all;
  }
};

}  // namespace

TEST_F(ThumbPageOps, MovesAndCopiesThroughADropKeepTheirOrderInTheSavedFile) {
  for (const char *tool : {"gs", "qpdf", "pdftotext"}) QS_REQUIRE_TOOL(tool);
  const std::string src = MakePages("five", 5);
  ASSERT_EQ(Order(src), "Page1 Page2 Page3 Page4 Page5");
  // clang-format off
  struct Case { const char *name; std::initializer_list<QSInt32> sel; QSInt32 after; QSBool move; const char *order; } cases[] = {
      {"down", {0, 1}, 3, 1, "Page3 Page4 Page1 Page2 Page5"},
      {"up", {3, 4}, 0, 1, "Page1 Page4 Page5 Page2 Page3"},
      {"front", {2, 4}, -1, 1, "Page3 Page5 Page1 Page2 Page4"},
      {"copy", {1, 3, 4}, 0, 0, "Page1 Page2 Page4 Page5 Page2 Page3 Page4 Page5"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PDDoc doc = Open(src);
    ASSERT_NE(doc, nullptr);
    Sel sel(c.sel);
    QVThumbMovePages(doc, sel.s, c.after, c.move);
    EXPECT_EQ(QVThumbSelCount(sel.s), 0);
    const std::string out = folder.Path(std::string(c.name) + ".pdf");
    Save(doc, out);
    PDDocClose(doc);
    EXPECT_TRUE(qstest::QpdfAccepts(out));
    EXPECT_EQ(Order(out), c.order);
  }
}

TEST_F(ThumbPageOps, DropIntoAnotherDocumentMovesAndDeleteOfAllIsRefused) {
  for (const char *tool : {"gs", "qpdf", "pdftotext"}) QS_REQUIRE_TOOL(tool);
  const std::string a = MakePages("a", 4), b = MakePages("b", 2);
  PDDoc source = Open(a), target = Open(b);
  ASSERT_TRUE(source && target);
  Sel sel{1, 2};
  QVThumbDropPages(source, sel.s, target, 0, 1);
  EXPECT_EQ(PDDocGetNumPages(source), 2);
  EXPECT_EQ(PDDocGetNumPages(target), 4);
  const std::string outA = folder.Path("a-out.pdf"), outB = folder.Path("b-out.pdf");
  Save(source, outA);
  Save(target, outB);
  EXPECT_TRUE(qstest::QpdfAccepts(outA));
  EXPECT_TRUE(qstest::QpdfAccepts(outB));
  EXPECT_EQ(Order(outA), "Page1 Page4");
  EXPECT_EQ(Order(outB), "Page1 Page2 Page3 Page2");
  // Every page of the source selected: refused, nothing deleted.
  Sel all{0, 1};
  EXPECT_FALSE(QVThumbDeletePages(source, all.s));
  EXPECT_EQ(PDDocGetNumPages(source), 2);
  Sel one{0};
  EXPECT_TRUE(QVThumbDeletePages(source, one.s));
  EXPECT_EQ(PDDocGetNumPages(source), 1);
  // A whole source dragged across with move stays in the source.
  Sel whole{0};
  QVThumbDropPages(source, whole.s, target, -2, 1);
  EXPECT_EQ(PDDocGetNumPages(source), 1);
  EXPECT_EQ(PDDocGetNumPages(target), 5);
  PDDocClose(source);
  PDDocClose(target);
}

// The second page of the tree is no dictionary: a move that reaches it
// raises after another page has moved, and that page goes back.
TEST_F(ThumbPageOps, FailedMoveLeavesTheDocumentAsItWas) {
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>");
  b.Add(4, "42");
  for (int n : {3, 5, 6, 7})
    b.Add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(n * 100) + " 100] >>");
  PDDoc doc = Open(folder.Write("broken.pdf", b.Build()));
  ASSERT_NE(doc, nullptr);
  // The widths of the pages in order; 0 for one that cannot be had.
  auto widths = [&] {
    std::string all;
    for (QSInt32 k = 0; k < PDDocGetNumPages(doc); ++k) {
      QSFixedRect box{};
      QSErrorCode code = QSTry([&] {
        PDPage page = PDDocAcquirePage(doc, k);
        PDPageGetMediaBox(page, &box);
        PDPageRelease(page);
      });
      all += std::to_string(code ? 0 : (int)(box.right >> 16) / 100);
    }
    return all;
  };
  const std::string before = widths();
  ASSERT_EQ(before.size(), 5u) << before;
  Sel sel{1, 3};
  const QSErrorCode moved = QSTry([&] { QVThumbMovePages(doc, sel.s, 4, 1); });
  Sel copy{1, 3};
  const QSErrorCode copied = QSTry([&] { QVThumbMovePages(doc, copy.s, 4, 0); });
  EXPECT_TRUE(moved || copied);
  EXPECT_EQ(widths(), before);
  PDDocClose(doc);
}
