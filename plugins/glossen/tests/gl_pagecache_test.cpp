// The page content cache: entries kept, recycled, marked stale and dropped
// by the host's notifications, let go at unload; the suspect list's upkeep;
// a rotated page turned only in a document that may be changed, and its
// write-back.
#include <algorithm>
#include <cstdio>

#include "gl_discover.h"
#include "gl_test_docs.h"
#include "qs_notify.h"

namespace gltest {
namespace {

class PageCacheTest : public GlossenTest {
 protected:
  void SetUp() override {
    GlossenTest::SetUp();
    QS_NATIVE_ONLY("pages made by gs and qpdf");
  }
  void TearDown() override {
    for (PDPage p : pages) PDPageRelease(p);
    for (PDDoc d : docs) CloseDoc(d);
    GlossenTest::TearDown();
  }
  PDDoc Doc(const std::string &name) {
    PDDoc doc = OpenDoc(Files() + "/" + name);
    EXPECT_NE(doc, nullptr);
    docs.push_back(doc);
    return doc;
  }
  PDPage Page(PDDoc doc, QSInt32 n) {
    PDPage page = PDDocAcquirePage(doc, n);
    pages.push_back(page);
    return page;
  }
  std::vector<QSInt32> Numbers() {
    std::vector<QSInt32> out;
    for (QSInt32 i = 0; i < PageContentCount(); ++i) out.push_back(PDPageGetNumber(PageContentEntryAt(i)->page));
    return out;
  }
  std::vector<PDDoc> docs;
  std::vector<PDPage> pages;
};

// Unloading the plug-in lets go of every prepared page.
TEST_F(PageCacheTest, UnloadReleasesTheCache) {
  PDDoc doc = Doc("spacing.pdf");
  ASSERT_NE(PageContentGet(Page(doc, 0), true), nullptr);
  EXPECT_EQ(PageContentCount(), 1);
  EXPECT_GT(PDEObjectCountLive(), 0);
  GlossenUnload();
  EXPECT_EQ(PageContentCount(), 0);
  PDEResCacheDrop(PDDocGetLymDoc(doc));
  EXPECT_EQ(PDEObjectCountLive(), 0);
  EXPECT_TRUE(GlossenInit());
}

// Two unlocked pages are kept; a third reuses the least recently used
// entry; locked entries make the cache grow by two. Deleting pages 3 to 5
// drops exactly those entries and keeps the order of the others.
TEST_F(PageCacheTest, EntriesAreRecycledGrownAndDroppedByPageDeletion) {
  PDDoc doc = Doc("six.pdf");
  PDEContent first = PageContentGet(Page(doc, 0), false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(PageContentGet(Page(doc, 1), false), nullptr);
  EXPECT_EQ(PageContentGet(Page(doc, 0), false), first);  // page 1 is now the least recently used
  ASSERT_NE(PageContentGet(Page(doc, 2), false), nullptr);
  EXPECT_EQ(Numbers(), (std::vector<QSInt32>{0, 2}));
  for (QSInt32 n = 0; n < 6; ++n) ASSERT_NE(PageContentGet(Page(doc, n), true), nullptr);
  EXPECT_EQ(PageContentCount(), 6);
  EXPECT_EQ(PageContentUnlock(Page(doc, 0)), 0);
  EXPECT_EQ(PageContentUnlock(Page(doc, 0)), 0);
  QSNotifyPDDocBeforeDeletePages(doc, 2, 4);
  std::vector<QSInt32> left = Numbers();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<QSInt32>{0, 1, 5}));
}

// A change of the page's contents by someone else marks the entry stale;
// the next lookup builds it again. A full save drops the document's
// entries, an incremental one keeps them.
TEST_F(PageCacheTest, ChangesAndSavesInvalidateEntries) {
  PDDoc doc = Doc("spacing.pdf");
  PDPage page = Page(doc, 0);
  ASSERT_NE(PageContentGet(page, false), nullptr);
  PDPageNotifyContentsDidChangeEx(page, 0);
  ASSERT_EQ(PageContentCount(), 1);
  EXPECT_EQ(PageContentEntryAt(0)->stale, 1);
  ASSERT_NE(PageContentGet(page, false), nullptr);
  EXPECT_EQ(PageContentEntryAt(0)->stale, 0);
  QSNotifyPDDocAfterPagesChange(doc, 0, 0, 0, 0);
  EXPECT_EQ(PageContentEntryAt(0)->stale, 1);
  ASSERT_NE(PageContentGet(page, false), nullptr);
  PDSaveParamsRec params{};
  params.size = sizeof params;
  params.flags = 0;
  QSNotifyPDDocBeforeSaveEx(doc, &params);
  EXPECT_EQ(PageContentCount(), 1);
  params.flags = PDSaveFull;
  QSNotifyPDDocBeforeSaveEx(doc, &params);
  EXPECT_EQ(PageContentCount(), 0);
}

// The first stream of an array keeps its first two filters for the
// write-back.
TEST_F(PageCacheTest, TheFirstStreamsFiltersAreKept) {
  PDEContent content = PageContentGet(Page(Doc("filtered.pdf"), 0), false);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(LinesOf(content).size(), 2u);
  const PageContentEntry *e = PageContentEntryAt(0);
  ASSERT_EQ(e->filterCount, 2);
  EXPECT_EQ(e->filters[0], A("ASCII85Decode"));
  EXPECT_EQ(e->filters[1], A("FlateDecode"));
}

// groff puts the page's resources on the Pages node: the page reads with
// the fonts it inherits, its two lines found.
TEST_F(PageCacheTest, APageReadsWithTheResourcesItInherits) {
  PDPage page = Page(Doc("groff.pdf"), 0);
  ASSERT_EQ(LymObjGetType(LymDictGetValue(PDPageGetLymObj(page), A("Resources"))), LymTypeNull);
  PDEContent content = PageContentGet(page, false);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(LinesOf(content).size(), 2u);
}

struct AdjustCase {
  QSInt32 position, delta, edited;
  QSInt32 count, start, length;  // what is left of the suspect "word" (0..4)
};

TEST_F(PageCacheTest, SuspectsFollowInsertionsAndDeletions) {
  const AdjustCase cases[] = {
      {0, -4, -1, 0, 0, 0},  // the whole suspect deleted: it goes
      {0, -4, 0, 1, 0, 0},   // unless it is the one edited
      {0, 2, -1, 1, 2, 4},   // typed at its start: it moves
      {0, 2, 0, 1, 0, 6},    // at the start of the edited one: it grows
      {1, -2, -1, 1, 0, 2},  // deleted inside it
      {4, 1, -1, 1, 0, 5},   // typed at its end
      {3, -5, -1, 1, 0, 3},  // a deletion from inside it onwards
      {6, -3, -1, 1, 0, 4},  // after it
  };
  PDPage page = Page(Doc("suspect.pdf"), 0);
  for (const AdjustCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.delta << " " << c.edited);
    PDPageNotifyContentsDidChangeEx(page, 0);
    PDEContent content = PageContentGet(page, false);
    ASSERT_NE(content, nullptr);
    SuspectRec *list = nullptr;
    ASSERT_EQ(SuspectList(page, &list), 1);
    PDEPath marker = list[0].marker;
    const QSInt32 elems = PDEContentGetNumElems(content);
    SuspectsAdjust(page, c.position, c.delta, c.edited);
    ASSERT_EQ(SuspectList(page, &list), c.count);
    if (c.count == 0) {
      EXPECT_EQ(PDEContentGetNumElems(content), elems - 1);
      for (QSInt32 i = 0; i < PDEContentGetNumElems(content); ++i) EXPECT_NE(PDEContentGetElem(content, i), marker);
      continue;
    }
    EXPECT_EQ(list[0].position, c.start);
    EXPECT_EQ(list[0].length, c.length);
  }
}

// A rotated page of a document that may not be changed keeps its rotation
// and the document stays unchanged; its text still makes lines.
TEST_F(PageCacheTest, ARotatedPageIsNotTurnedWhereChangesAreRefused) {
  QS_NATIVE_ONLY("qpdf");
  PDDoc doc = Doc("locked.pdf");
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(PDDocGetPermissions(doc) & 0x08, 0);
  PDPage page = Page(doc, 0);
  ASSERT_EQ(PDPageGetRotate(page), 90);
  PDEContent content = PageContentGet(page, false);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(PDPageGetRotate(page), 90);
  EXPECT_EQ(PDDocGetFlags(doc) & 0x01, 0);
  EXPECT_EQ(LinesOf(content).size(), 5u);
}

// The same turn with a stand-in for the content writer that gives back the
// page's own contents: boxes, rotation, text matrices, the widget's
// rectangle and appearance matrix follow the page's default matrix, and the
// document is left marked as changed.
PDPage gStandInPage = nullptr;
QSInt32 gStandInCalls = 0;
void QSCALL StandInWriter(PDEContent, QSUns32 flags, void *, QSInt32, LymDoc, const void *, LymObj *stream,
                          LymObj *resources) {
  ++gStandInCalls;
  EXPECT_EQ(flags, 1u);
  LymObj page = PDPageGetLymObj(gStandInPage);
  *stream = LymDictGetValue(page, A("Contents"));
  *resources = LymDictGetValue(page, A("Resources"));
}

TEST_F(PageCacheTest, TurningARotatedPageMovesBoxesTextAndWidgets) {
  PDDoc doc = Doc("widget.pdf");
  PDPage page = Page(doc, 0);
  ASSERT_EQ(PDPageGetRotate(page), 90);
  ASSERT_EQ(PDDocGetFlags(doc) & 0x01, 0);
  QSFixedMatrix turn;
  PDPageGetDefaultMatrix(page, &turn);
  QSFixedRect media, rect, expected;
  PDPageGetMediaBox(page, &media);
  PDAnnot widget = PDPageGetAnnot(page, 0);
  ASSERT_TRUE(PDAnnotGetRect(widget, &rect));
  std::vector<HFTEntry> table(gGLWrite, gGLWrite + PageCraftWriteSlotCount + 1);
  table[PDEContentToLymObjSEL] = reinterpret_cast<HFTEntry>(&StandInWriter);
  HFT real = gGLWrite;
  gGLWrite = table.data();
  gStandInPage = page;
  gStandInCalls = 0;
  PDEContent content = PageContentGet(page, false);
  gGLWrite = real;
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(gStandInCalls, 1);
  EXPECT_EQ(PDPageGetRotate(page), 0);
  QSFixedRect now;
  PDPageGetMediaBox(page, &now);
  QSFixedMatrixTransformRect(&expected, &turn, &media);
  EXPECT_EQ(now.left, expected.left);
  EXPECT_EQ(now.right, expected.right);
  EXPECT_EQ(now.top, expected.top);
  EXPECT_EQ(D(now.right - now.left), 792);
  PDPageGetCropBox(page, &now);
  EXPECT_EQ(D(now.top - now.bottom), 612);
  ASSERT_TRUE(PDAnnotGetRect(widget, &now));
  QSFixedMatrixTransformRect(&expected, &turn, &rect);
  EXPECT_EQ(now.left, expected.left);
  EXPECT_EQ(now.bottom, expected.bottom);
  EXPECT_EQ(D(now.right - now.left), 20);
  LymObj ap = LymStreamGetDict(LymDictGetValue(LymDictGetValue(widget, A("AP")), A("N")));
  LymObj m = LymDictGetValue(ap, A("Matrix"));
  ASSERT_EQ(LymObjGetType(m), LymTypeArray);
  const QSFixed want[6] = {turn.a, turn.b, turn.c, turn.d, turn.h, turn.v};
  for (QSInt32 i = 0; i < 6; ++i) EXPECT_EQ(LymFixedGetValue(LymArrayGetElem(m, i)), want[i]) << i;
  // The shared stream is turned once; the other state after its own scale.
  LymObj off = LymStreamGetDict(LymDictGetValue(LymDictGetValue(LymDictGetValue(widget, A("AP")), A("D")), A("Off")));
  QSFixedMatrix scale = {F(2), 0, 0, F(2), 0, 0}, both;
  QSFixedMatrixConcat(&both, &turn, &scale);
  m = LymDictGetValue(off, A("Matrix"));
  const QSFixed wantOff[6] = {both.a, both.b, both.c, both.d, both.h, both.v};
  for (QSInt32 i = 0; i < 6; ++i) EXPECT_EQ(LymFixedGetValue(LymArrayGetElem(m, i)), wantOff[i]) << i;
  // The text now runs up the page: it is not made into lines.
  EXPECT_TRUE(LinesOf(content).empty());
  PDEText text = PDEContentGetElem(content, 0);
  ASSERT_EQ(PDEObjectGetType(text), kPDEText);
  QSFixedMatrix run;
  PDETextGetMatrix(text, kPDETextRun, 0, &run);
  EXPECT_EQ(run.a, 0);
  EXPECT_NE(run.b, 0);
  EXPECT_EQ(PDDocGetFlags(doc) & 0x01, 1);
}

// Without a writer the preparation stops before the page is touched.
TEST_F(PageCacheTest, ARotatedPageWhoseContentCannotBeWrittenStaysAsItWas) {
  PDDoc doc = Doc("widget.pdf");
  PDPage page = Page(doc, 0);
  std::vector<HFTEntry> table(gGLWrite, gGLWrite + PageCraftWriteSlotCount + 1);
  table[PDEContentToLymObjSEL] = reinterpret_cast<HFTEntry>(
      +[](PDEContent, QSUns32, void *, QSInt32, LymDoc, const void *, LymObj *, LymObj *) { QSRaise(QSErrBadParm); });
  HFT real = gGLWrite;
  gGLWrite = table.data();
  EXPECT_EQ(PageContentGet(page, false), nullptr);
  gGLWrite = real;
  EXPECT_EQ(PDPageGetRotate(page), 90);
  EXPECT_EQ(PDDocGetFlags(doc) & 0x01, 0);
}

// A page with /Rotate 90 comes out with rotation 0, its boxes, text and
// widget appearance turned, reads the same words, and the document is
// marked changed.
TEST_F(PageCacheTest, ARotatedPageIsTurnedToRotationZeroAndReadsTheSame) {
  QS_NATIVE_ONLY("pdftotext");
  QS_REQUIRE_TOOL("pdftotext");
  qstest::TempFolder out{"glrotate"};
  for (const char *name : {"rotated.pdf", "widget.pdf"}) {
    SCOPED_TRACE(name);
    PDDoc doc = Doc(name);
    PDPage page = Page(doc, 0);
    QSFixedRect media;
    PDPageGetMediaBox(page, &media);
    ASSERT_NE(PageContentGet(page, false), nullptr);
    EXPECT_EQ(PDPageGetRotate(page), 0);
    QSFixedRect turned;
    PDPageGetMediaBox(page, &turned);
    EXPECT_EQ(turned.right - turned.left, media.top - media.bottom);
    EXPECT_EQ(turned.top - turned.bottom, media.right - media.left);
    EXPECT_EQ(PDDocGetFlags(doc) & 0x01, 1);
    if (std::string(name) == "widget.pdf") {
      PDAnnot widget = PDPageGetAnnot(page, 0);
      QSFixedRect r;
      ASSERT_TRUE(PDAnnotGetRect(widget, &r));
      EXPECT_EQ(r.right - r.left, F(20));
      LymObj ap = LymStreamGetDict(LymDictGetValue(LymDictGetValue(widget, A("AP")), A("N")));
      LymObj m = LymDictGetValue(ap, A("Matrix"));
      ASSERT_EQ(LymObjGetType(m), LymTypeArray);
      EXPECT_EQ(LymFixedGetValue(LymArrayGetElem(m, 0)), 0);
      EXPECT_NE(LymFixedGetValue(LymArrayGetElem(m, 1)), 0);
    }
    SaveDoc(doc, out / name);
    auto words = [](const std::string &file) {
      std::string text = qstest::CommandOutput("pdftotext -q " + qstest::ShellQuote(file) + " -"), w, all;
      for (char c : text) {
        if (std::isspace((unsigned char)c)) {
          if (!w.empty()) all += w + " ";
          w.clear();
        } else {
          w += c;
        }
      }
      return all + w;
    };
    EXPECT_EQ(words(out / name), words(Files() + "/" + name));
  }
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// The plug-in's allocations refused from the n-th on while it holds a
// table copy; the calls before go through.
class RefusingAllocator {
 public:
  explicit RefusingAllocator(int from) : from_(from) {
    real_ = gGLSupport;
    table_.assign(real_, real_ + QSSupportSlotCount + 1);
    table_[QSSupportMemAllocSel] = reinterpret_cast<void *>(&Alloc);
    gGLSupport = table_.data();
    current_ = this;
  }
  ~RefusingAllocator() {
    gGLSupport = real_;
    current_ = nullptr;
  }
  RefusingAllocator(const RefusingAllocator &) = delete;
  RefusingAllocator &operator=(const RefusingAllocator &) = delete;
  int calls = 0;

 private:
  static void *QSCALL Alloc(QSUns32 size) {
    if (++current_->calls >= current_->from_) return nullptr;
    return reinterpret_cast<void *(QSCALL *)(QSUns32)>(current_->real_[QSSupportMemAllocSel])(size);
  }
  static inline RefusingAllocator *current_ = nullptr;
  HFT real_ = nullptr;
  std::vector<HFTEntry> table_;
  int from_;
};

// Whatever allocation fails while a page with a suspect is prepared, the
// lookup answers a content or none, and nothing is left held (the fixture
// counts blocks and objects).
TEST_F(PageCacheTest, RefusedAllocationsLeaveNothingHeld) {
  PDDoc doc = Doc("suspect.pdf");
  PDPage page = Page(doc, 0);
  for (int from = 1; from < 40; ++from) {
    SCOPED_TRACE(from);
    int calls = 0;
    {
      RefusingAllocator refusing(from);
      PageContentGet(page, false);
      calls = refusing.calls;
    }
    PageContentStop();
    PageContentStart();
    if (calls < from) {  // every allocation went through
      EXPECT_GT(from, 3);
      return;
    }
  }
  ADD_FAILURE() << "the preparation kept allocating";
}

}  // namespace
}  // namespace gltest
