// Pages across documents: insertion into the same and other documents,
// whole documents into empty ones, failures that leave the destination as
// it was, replacement and moving; real files merged, saved and drawn.
#include <map>
#include <set>
#include <sstream>

#include "model_test_util.h"
#include "pd_bookmark.h"
#include "pd_dest.h"
#include "pd_insert.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_notify.h"
#include "qs_test_memory.h"
#include "qs_test_tools.h"

using namespace modeltest;

namespace {

// Inserts, replaces and moves pages and reads the outcome back from the page tree and its objects.
// Most sources are small PDFs whose pages carry a one-letter Tag. PageIds is taken before an
// operation and given to Tags after it, which tells original pages from copies. The failure tests
// compare a Snapshot taken before a call with one taken after it, while a progress monitor raises
// inside the call. The last test merges generated files and compares them as drawn.
QSAtom A(const char *s) { return QSAtomFromString(s); }
LymObj Get(LymObj d, const char *key) { return LymDictGetValue(d, A(key)); }
bool IsDict(LymObj o) { return LymObjGetType(o) == LymTypeDict; }

// Anything but a string gives "", so a missing key shows up as a failed comparison.
std::string Text(LymObj s) {
  if (LymObjGetType(s) != LymTypeString) return "";
  QSInt32 n = 0;
  const unsigned char *b = LymStringGetBytes(s, &n);
  return std::string(reinterpret_cast<const char *>(b), (size_t)n);
}

// Looks the page up in the tree at each call, so an index means the order at that moment; after an
// insertion the same index may give another page.
LymObj PageObj(PDDoc doc, QSInt32 i) { return PDPageTreeGetPageObj(PDDocGetPagesRoot(doc), i); }

// The pages' tags in order, a mark after each page that is not one of
// `originals`.
std::string Tags(PDDoc doc, const std::set<QSUns32> &originals) {
  std::string out;
  for (QSInt32 i = 0; i < PDDocGetNumPages(doc); ++i) {
    LymObj p = PageObj(doc, i);
    if (!out.empty()) out += ' ';
    out += Text(Get(p, "Tag"));
    // Pages are told apart by object id, so the set must come from the same document. An empty set
    // marks each page.
    if (!originals.count(p.id)) out += '\'';
  }
  return out;
}

// Has to be called before the change under test, since copies made earlier would count as
// originals.
std::set<QSUns32> PageIds(PDDoc doc) {
  std::set<QSUns32> ids;
  for (QSInt32 i = 0; i < PDDocGetNumPages(doc); ++i) ids.insert(PageObj(doc, i).id);
  return ids;
}

class PageInsert : public ModelFolderTest {
 protected:
  // A catalog and a root holding pages tagged with the letters of `tags`.
  static PdfFile Tagged(const std::string &tags, const std::string &catalogExtra = "") {
    // Catalog 1, root 2, pages from 3: for "AB" the pages are 3 and 4, and objects added by the
    // caller start at 5, which is what references in catalogExtra must reckon with.
    PdfFile f;
    f.Add("<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    std::string kids;
    for (size_t i = 0; i < tags.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
    f.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(tags.size()) + " >>");
    for (char t : tags)
      f.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tag (" + std::string(1, t) + ") >>");
    return f;
  }
};

// Source and destination are one document, so the source pages may shift while copies go in. In
// the second case C and D are copied behind A: after C' is in, index 3 holds C and no longer D,
// yet D' must follow.
TEST_F(PageInsert, PagesOfTheSameDocumentGoInInSourceOrder) {
  struct Case {
    QSInt32 first, count, after;
    const char *pages;
  } cases[] = {
      {1, 3, 1, "A B B' C' D' C D"},
      {2, 2, 0, "A C' D' B C D"},
      {0, PDAllPages, PDBeforeFirstPage, "A' B' C' D' A B C D"},
      {0, 1, PDLastPage, "A B C D A'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pages);
    // Opened anew for each case, as the expected strings start from the plain "A B C D".
    PDDoc doc = Open(Tagged("ABCD"));
    std::set<QSUns32> before = PageIds(doc);
    PDDocInsertPages(doc, c.after, doc, c.first, c.count, 0, nullptr, nullptr);
    EXPECT_EQ(Tags(doc, before), c.pages);
    // The number found by going up from the page must agree with the index used to go down, so the
    // counts in the tree must have been kept up to date.
    for (QSInt32 i = 0; i < PDDocGetNumPages(doc); ++i) EXPECT_EQ(PDPageTreeGetPageNum(PageObj(doc, i)), i);
    PDDocClose(doc);
  }
}

// The document has pages 0 and 1. Refused are a source without pages, a count of -2, a range from
// 1 of 2 pages that would end past the last one, the places 2 and -4, and a first page of 2.
TEST_F(PageInsert, BadRangesAndPlacesAreRefused) {
  PDDoc doc = Open(Tagged("AB"));
  PDDoc empty = PDDocCreate();
  struct Case {
    PDDoc source;
    QSInt32 first, count, after;
  } cases[] = {
      {empty, 0, PDAllPages, -1}, {doc, 0, -2, -1}, {doc, 1, 2, -1}, {doc, 0, 1, 2}, {doc, 0, 1, -4}, {doc, 2, 1, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.count) + " " + std::to_string(c.after));
    EXPECT_EQ(Raised([&] { PDDocInsertPages(doc, c.after, c.source, c.first, c.count, 0, nullptr, nullptr); }),
              QSErrBadParm);
  }
  // None of the refused calls may have added a page.
  EXPECT_EQ(PDDocGetNumPages(doc), 2);
  EXPECT_EQ(Raised([&] { PDDocMovePage(doc, 2, 0); }), QSErrBadParm);
  // The source range 0 to 1 is valid; it is the destination range, 2 pages from page 1, that runs
  // past the end.
  EXPECT_EQ(Raised([&] { PDDocReplacePages(doc, 1, doc, 0, 2, 0, nullptr, nullptr); }), QSErrBadParm);
  PDDocClose(empty);
  PDDocClose(doc);
}

// Links to copied pages lead to the copies, links to other pages hold
// null; inherited rotation and boxes come along.
TEST_F(PageInsert, CopiesKeepTheirLinksBoxesAndRotation) {
  // Numbers follow the order of the calls: pages X, Y and Z are 3 to 5, the links to Y and Z are 6
  // and 7.
  PdfFile src;
  src.Add("<< /Type /Catalog /Pages 2 0 R >>");
  // Rotation and media box sit on the root, which is not copied, so they reach the copies only if
  // the insertion carries them over.
  src.Add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Rotate 90 /MediaBox [0 0 300 400] >>");
  src.Add("<< /Type /Page /Parent 2 0 R /Tag (X) /Annots [6 0 R 7 0 R] >>");
  src.Add("<< /Type /Page /Parent 2 0 R /Tag (Y) /CropBox [10 10 200 300] >>");
  src.Add("<< /Type /Page /Parent 2 0 R /Tag (Z) >>");
  src.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 3 0 R /Dest [4 0 R /Fit] >>");
  src.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 3 0 R /Dest [5 0 R /Fit] >>");
  PDDoc from = Open(src, "src.pdf");
  PDDoc doc = Open(Tagged("AB"));
  std::set<QSUns32> before = PageIds(doc);
  // Takes X and Y but not Z, which makes one link lead to a copied page and the other to a page
  // left behind.
  PDDocInsertPages(doc, 0, from, 0, 2, 0, nullptr, nullptr);
  EXPECT_EQ(Tags(doc, before), "A X' Y' B");
  LymObj x = PageObj(doc, 1), y = PageObj(doc, 2);
  LymObj annots = Get(x, "Annots");
  ASSERT_EQ(LymArrayGetLength(annots), 2);
  LymObj toY = Get(LymArrayGetElem(annots, 0), "Dest"), toZ = Get(LymArrayGetElem(annots, 1), "Dest");
  // X is placed before Y, so when X's link is copied the copy of Y may not exist yet; in the end
  // the link must still name it.
  EXPECT_TRUE(LymObjEqual(LymArrayGetElem(toY, 0), y));
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(toZ, 0)), LymTypeNull);
  EXPECT_TRUE(LymObjEqual(Get(LymArrayGetElem(annots, 0), "P"), x));
  for (LymObj p : {x, y}) {
    EXPECT_EQ(LymIntegerGetValue(PDGetInheritedAttr(p, QSAtom_Rotate)), 90);
    QSFixedRect media{};
    ASSERT_TRUE(PDGetInheritedRect(p, QSAtom_MediaBox, &media));
    EXPECT_EQ(media.right, QSIntToFixed(300));
    EXPECT_EQ(media.top, QSIntToFixed(400));
  }
  QSFixedRect crop{};
  ASSERT_TRUE(PDGetInheritedRect(y, QSAtom_CropBox, &crop));
  EXPECT_EQ(crop.left, QSIntToFixed(10));
  EXPECT_EQ(crop.top, QSIntToFixed(300));
  PDDocClose(doc);
  PDDocClose(from);
}

// The numbers here are 6 for the outline, 7 for its item, 8 for Info, 9 for the thread, and 10 and
// 11 for two beads that form a ring over pages X and Z.
TEST_F(PageInsert, AWholeDocumentIntoAnEmptyOneBringsItsOutlineCatalogAndInfo) {
  PdfFile src;
  src.Add("<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /PageMode /UseOutlines /Threads [9 0 R] >>");
  src.Add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  src.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tag (X) /B [10 0 R] >>");
  src.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tag (Y) >>");
  src.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tag (Z) /B [11 0 R] >>");
  src.Add("<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>");
  src.Add("<< /Title (To Z) /Parent 6 0 R /Dest [5 0 R /Fit] >>");
  src.Add("<< /Title (Source) /Author (Someone) /Keywords (kept) >>");
  src.Add("<< /Type /Thread /F 10 0 R >>");
  src.Add("<< /Type /Bead /T 9 0 R /N 11 0 R /V 11 0 R /P 3 0 R /R [0 0 10 10] >>");
  src.Add("<< /Type /Bead /T 9 0 R /N 10 0 R /V 10 0 R /P 5 0 R /R [0 0 10 10] >>");
  src.trailerExtra = "/Info 8 0 R";
  PDDoc from = Open(src, "src.pdf");
  PDDoc doc = PDDocCreate();
  // The page count given is 0, yet with these flags and an empty destination the three source
  // pages arrive.
  PDDocInsertPages(doc, PDBeforeFirstPage, from, 0, 0, PDInsFlagAll | PDInsFlagThreads, nullptr, nullptr);
  ASSERT_EQ(PDDocGetNumPages(doc), 3);
  EXPECT_EQ(Tags(doc, {}), "X' Y' Z'");
  LymObj catalog = PDDocGetCatalog(doc);
  EXPECT_EQ(LymNameGetAtom(Get(catalog, "PageMode")), A("UseOutlines"));
  LymObj outlines = Get(catalog, "Outlines");
  ASSERT_TRUE(IsDict(outlines));
  LymObj item = Get(outlines, "First");
  EXPECT_EQ(Text(Get(item, "Title")), "To Z");
  // The item's destination was page object 5 in the source; it must now name the copy of Z at
  // index 2.
  EXPECT_TRUE(LymObjEqual(LymArrayGetElem(Get(item, "Dest"), 0), PageObj(doc, 2)));
  LymObj info = LymDocGetInfo(PDDocGetLymDoc(doc));
  EXPECT_EQ(Text(Get(info, "Title")), "Source");
  EXPECT_EQ(Text(Get(info, "Keywords")), "kept");
  // The source's Info has no dates, so these cannot have been copied from it.
  EXPECT_EQ(Text(Get(info, "CreationDate")).substr(0, 2), "D:");
  EXPECT_EQ(Text(Get(info, "ModDate")).substr(0, 2), "D:");
  // The beads sit in their pages' B arrays and lead to the copied pages.
  LymObj threads = Get(catalog, "Threads");
  ASSERT_EQ(LymArrayGetLength(threads), 1);
  LymObj bead = Get(LymArrayGetElem(threads, 0), "F");
  EXPECT_TRUE(LymObjEqual(Get(bead, "P"), PageObj(doc, 0)));
  EXPECT_TRUE(LymObjEqual(LymArrayGetElem(Get(PageObj(doc, 0), "B"), 0), bead));
  // The first bead's N must lead to the very object listed in the last page's B, not to a second
  // copy of that bead.
  EXPECT_TRUE(LymObjEqual(LymArrayGetElem(Get(PageObj(doc, 2), "B"), 0), Get(bead, "N")));
  PDDocClose(doc);
  PDDocClose(from);
}

// What a destination looks like, for comparing before and after.
std::string Snapshot(PDDoc doc) {
  // Page ids catch a page that was swapped for an equal one, and ModDate catches an Info that was
  // touched too early. Values are not followed deeper than this, so a change inside a page's
  // dictionary does not show.
  std::ostringstream out;
  out << PDDocGetNumPages(doc) << ':';
  for (QSInt32 i = 0; i < PDDocGetNumPages(doc); ++i) out << PageObj(doc, i).id << ',';
  LymObj catalog = PDDocGetCatalog(doc);
  LymObjEnum(
      catalog,
      [](LymObj key, LymObj value, void *cd) -> QSBool {
        // The lambda captures nothing, as it must become a plain function pointer, so the stream
        // comes in through the client data.
        auto *o = static_cast<std::ostringstream *>(cd);
        *o << ' ' << QSAtomGetString(LymNameGetAtom(key)) << '=' << (int)LymObjGetType(value);
        // An array keeps its key and type when an element is added; the length makes an extra
        // thread visible.
        if (LymObjGetType(value) == LymTypeArray) *o << '#' << LymArrayGetLength(value);
        return 1;
      },
      &out);
  LymObj outlines = Get(catalog, "Outlines");
  if (IsDict(outlines)) out << " outline count " << LymIntegerGetValue(Get(outlines, "Count"));
  LymObj info = LymDocGetInfo(PDDocGetLymDoc(doc));
  out << " info " << (IsDict(info) ? Text(Get(info, "Title")) + "/" + Text(Get(info, "ModDate")) : "none");
  return out.str();
}

// A monitor that raises when it is told the value `failAt`.
struct FailingMonitor {
  // Works only when the monitor itself is passed as client data beside rec, since the callback
  // finds failAt and highest through it. failAt must be set before the call.
  QSInt32 failAt = 0, highest = 0;
  PDProgressMonitorRec rec{sizeof(PDProgressMonitorRec), nullptr, nullptr, nullptr, [](QSInt32 value, void *cd) {
                             auto *m = static_cast<FailingMonitor *>(cd);
                             // Recorded before raising, so highest includes the value that failed.
                             m->highest = std::max(m->highest, value);
                             if (value == m->failAt) QSRaiseNoReturn(QSErrNoMemory);
                           }};
};

// The insertion fails after each of its steps in turn (after the first
// page, the second, the outline, the threads, the deferred references):
// each time the destination is as it was, and without a failure it works.
TEST_F(PageInsert, AFailureAtAnyStepLeavesTheDestinationAsItWas) {
  PdfFile src;
  src.Add("<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /Threads [8 0 R] >>");
  src.Add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  src.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tag (X) /B [9 0 R] >>");
  // Y links back to X, and X's bead points to itself as next and previous, so the threads and
  // references to settle are there with few objects.
  src.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tag (Y) /Annots [10 0 R] >>");
  src.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Tag (Z) >>");
  src.Add("<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>");
  src.Add("<< /Title (To Y) /Parent 6 0 R /Dest [4 0 R /Fit] >>");
  src.Add("<< /Type /Thread /F 9 0 R >>");
  src.Add("<< /Type /Bead /T 8 0 R /N 9 0 R /V 9 0 R /P 3 0 R /R [0 0 10 10] >>");
  src.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>");
  src.trailerExtra = "/Info 11 0 R";
  src.Add("<< /Title (Source) >>");
  std::string srcPath = dir.Write("src.pdf", src.Build());
  // Pages are 3 and 4, the outline is 5 with item 6, Info is 7 and the thread is 8. Threads and
  // outline exist already, so a failed insertion has something to spoil.
  PdfFile withPages = Tagged("AB", "/Outlines 5 0 R /Threads [8 0 R]");
  withPages.Add("<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>");
  withPages.Add("<< /Title (Mine) /Parent 5 0 R /Dest [3 0 R /Fit] >>");
  withPages.Add("<< /Title (Destination) >>");
  withPages.Add("<< /Type /Thread >>");
  withPages.trailerExtra = "/Info 7 0 R";
  // An empty path stands for a newly created document. The second case reuses the file written for
  // the first.
  struct Case {
    const char *name;
    std::string path;
    PDInsertFlags flags;
  } cases[] = {
      {"into pages", dir.Write("dst.pdf", withPages.Build()), PDInsFlagOutline | PDInsFlagThreads},
      {"everything into pages", dir.Path("dst.pdf"), PDInsFlagAll | PDInsFlagThreads},
      {"everything into nothing", "", PDInsFlagAll | PDInsFlagThreads},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QSInt32 steps = 0;
    // Fails at value 1, then 2, and so on, until an insertion gets through because failAt lies
    // above the values reported. If they run from 1 to 6, rounds 1 to 6 fail and round 7 succeeds
    // with steps at 6.
    for (QSInt32 failAt = 1;; ++failAt) {
      // Both documents are opened again in each round, so a round never builds on what the
      // previous one left in memory.
      PDDoc from = OpenPdf(srcPath), doc = c.path.empty() ? PDDocCreate() : OpenPdf(c.path);
      const QSInt32 pages = PDDocGetNumPages(doc);
      std::string before = Snapshot(doc);
      FailingMonitor m;
      m.failAt = failAt;
      // The place is the index of the last page; for a document without pages it comes to -1.
      QSErrorCode err = Raised([&] { PDDocInsertPages(doc, pages - 1, from, 0, 3, c.flags, &m.rec, &m); });
      // The error passed through the insertion's own exception frames, and none of them may stay
      // on the stack, or a later raise would jump into a function that has ended.
      ASSERT_EQ(QSExceptionFrameDepth(), 0);
      if (err) {
        EXPECT_EQ(err, QSErrNoMemory) << "step " << failAt;
        EXPECT_EQ(Snapshot(doc), before) << "step " << failAt;
      } else {
        EXPECT_EQ(PDDocGetNumPages(doc), pages + 3);
        steps = m.highest;
      }
      PDDocClose(doc);
      PDDocClose(from);
      if (!err) break;
    }
    // Guards against a loop that ended early: fewer reported steps would mean fewer failure points
    // tried.
    EXPECT_GE(steps, 6);
  }
}

// A monitor that refuses to begin stops an insertion or a replacement
// before anything is made: the pages stay and nothing leaks.
TEST_F(PageInsert, AMonitorThatRaisesAsItBeginsLeavesNothingBehind) {
  // Raises from the first callback of the record; the others are null.
  PDProgressMonitorRec refusing{sizeof(PDProgressMonitorRec), [](void *) { QSRaiseNoReturn(QSErrNoMemory); }, nullptr,
                                nullptr, nullptr};
  PDDoc doc = OpenPdf(dir.Write("dst.pdf", Tagged("AB").Build()));
  PDDoc from = OpenPdf(dir.Write("src.pdf", Tagged("XY").Build()));
  const std::string before = Snapshot(doc);
  EXPECT_EQ(Raised([&] { PDDocInsertPages(doc, PDLastPage, from, 0, 1, 0, &refusing, nullptr); }), QSErrNoMemory);
  EXPECT_EQ(Raised([&] { PDDocReplacePages(doc, 0, from, 0, 1, 0, &refusing, nullptr); }), QSErrNoMemory);
  // One comparison serves both calls, as neither may have changed anything.
  EXPECT_EQ(Snapshot(doc), before);
  PDDocClose(doc);
  PDDocClose(from);
}

// Both destination pages share Resources 5 and Contents 6, and page 0 has a note. The source
// brings a note equal to it, a different one and a link.
TEST_F(PageInsert, ReplacementKeepsSharedResourcesAndAddsOnlyNewNotes) {
  PdfFile dst;
  dst.Add("<< /Type /Catalog /Pages 2 0 R >>");
  dst.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  dst.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 6 0 R /Annots [7 0 R] >>");
  dst.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 6 0 R >>");
  dst.Add("<< /ProcSet [/PDF] /Shared true >>");
  dst.Add("<< /Length 8 >>\nstream\n0 0 m S\n\nendstream");
  dst.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (same) >>");
  PDDoc doc = Open(dst);
  PdfFile src;
  src.Add("<< /Type /Catalog /Pages 2 0 R >>");
  src.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  src.Add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Mine true >> /Contents 4 0 R "
      "/Annots [5 0 R 6 0 R 7 0 R] >>");
  src.Add("<< /Length 11 >>\nstream\n1 1 m 2 2 l\nendstream");
  src.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (same) /P 3 0 R >>");
  src.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (new) /P 3 0 R >>");
  src.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Contents (link) >>");
  PDDoc from = Open(src, "src.pdf");
  // Replaces page 0 and asks for the notes to be merged, by the 1 before the null arguments.
  PDDocReplacePages(doc, 0, from, 0, 1, 1, nullptr, nullptr);
  LymObj p0 = PageObj(doc, 0), p1 = PageObj(doc, 1);
  EXPECT_EQ(LymBooleanGetValue(Get(Get(p0, "Resources"), "Mine")), 1);
  EXPECT_EQ(LymBooleanGetValue(Get(Get(p1, "Resources"), "Shared")), 1);
  LymObj annots = Get(p0, "Annots");
  // Two remain: the destination's own note and "new". The equal note is not doubled, and the link
  // is not taken as a note.
  ASSERT_EQ(LymArrayGetLength(annots), 2);
  EXPECT_EQ(Text(Get(LymArrayGetElem(annots, 1), "Contents")), "new");
  // In the source, P named the source page; it must now name the page that holds the note.
  EXPECT_TRUE(LymObjEqual(Get(LymArrayGetElem(annots, 1), "P"), p0));
  QSFixedRect media{};
  ASSERT_TRUE(PDGetInheritedRect(p0, QSAtom_MediaBox, &media));
  EXPECT_EQ(media.right, QSIntToFixed(300));
  // Saved, the shared dictionary is still there for the second page.
  std::string out = dir.Path("replaced.pdf");
  Path p(out);
  // A full save writes the objects out again, so a shared dictionary deleted along with page 0's
  // old content would be missing from the file.
  PDDocSave(doc, PDSaveFull, p.p, nullptr, nullptr, nullptr);
  PDDocClose(doc);
  PDDocClose(from);
  QS_REQUIRE_TOOL("qpdf");
  EXPECT_TRUE(qstest::QpdfAccepts(out));
  PDDoc back = OpenPdf(out);
  EXPECT_EQ(LymBooleanGetValue(Get(Get(PageObj(back, 1), "Resources"), "Shared")), 1);
  PDDocClose(back);
}

struct Changes {
  std::vector<std::string> events;
};
// Writes an event as kind, range and error, so "3 2-5 0" is kind 3 for pages 2 to 5 without an
// error.
void QSCALL PagesChanged(void *doc, QSInt32 kind, QSInt32 first, QSInt32 last, QSErrorCode err, void *cd) {
  (void)doc;
  static_cast<Changes *>(cd)->events.push_back(std::to_string(kind) + " " + std::to_string(first) + "-" +
                                               std::to_string(last) + " " + std::to_string(err));
}

// The arguments are the page to go behind and the page to move. Moving 5 behind 1 touches indexes
// 2 to 5. Moving 1 behind 4 touches 1 to 4, and B ends at index 4, not 5, because its own removal
// shifts the others down.
TEST_F(PageInsert, MovingAPageKeepsItsRotationAndReportsTheRange) {
  PdfFile f;
  f.Add("<< /Type /Catalog /Pages 2 0 R >>");
  // Count is the number of pages below, 6, not that of the two nodes in Kids.
  f.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 6 /MediaBox [0 0 612 792] >>");
  f.Add("<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count 3 >>");
  f.Add("<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R 10 0 R] /Count 3 /Rotate 90 >>");
  for (char t : std::string("ABC")) f.Add("<< /Type /Page /Parent 3 0 R /Tag (" + std::string(1, t) + ") >>");
  for (char t : std::string("DEF")) f.Add("<< /Type /Page /Parent 4 0 R /Tag (" + std::string(1, t) + ") >>");
  PDDoc doc = Open(f);
  std::set<QSUns32> ids = PageIds(doc);
  Changes changes;
  QSNotifierRegister(QSNotifPDDocAfterPagesChange, nullptr, (void *)&PagesChanged, &changes);
  PDDocMovePage(doc, 1, 5);
  EXPECT_EQ(Tags(doc, ids), "A B F C D E");
  // F had 90 from its old node and keeps it; B moves under the 90 node.
  EXPECT_EQ(LymIntegerGetValue(PDGetInheritedAttr(PageObj(doc, 2), QSAtom_Rotate)), 90);
  PDDocMovePage(doc, 4, 1);
  EXPECT_EQ(Tags(doc, ids), "A F C D B E");
  LymObj b = PageObj(doc, 4);
  // Read from the page itself and not as an inherited value: B had no rotation, and without its
  // own 0 it would take 90 from its new node.
  EXPECT_EQ(LymIntegerGetValue(Get(b, "Rotate")), 0);
  // Moving a page behind itself changes nothing but is still reported, as the range 2-2.
  PDDocMovePage(doc, 2, 2);
  EXPECT_EQ(Tags(doc, ids), "A F C D B E");
  QSNotifierUnregister(QSNotifPDDocAfterPagesChange, nullptr, (void *)&PagesChanged, &changes);
  EXPECT_EQ(changes.events, (std::vector<std::string>{"3 2-5 0", "3 1-4 0", "3 2-2 0"}));
  for (QSInt32 i = 0; i < 6; ++i) EXPECT_EQ(PDPageTreeGetPageNum(PageObj(doc, i)), i);
  PDDocClose(doc);
}

// ---- real files ----

std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// A page drawn by pdftoppm, as its bytes.
std::string Drawn(const std::string &file, int page) {
  // With no output name pdftoppm writes the image to standard output. Errors are discarded, so a
  // page that cannot be drawn gives an empty string, which the caller has to check.
  return qstest::CommandOutput("pdftoppm -r 18 -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                               file + "' 2>/dev/null");
}

// The page a link or outline item leads to (named destinations resolved),
// or -1.
QSInt32 Target(LymObj item, PDDoc doc) {
  LymObj dest = Get(item, "Dest");
  // Links and outline items may hold the destination directly or inside a go-to action, as its D.
  if (LymObjGetType(dest) == LymTypeNull) dest = Get(Get(item, "A"), "D");
  if (LymObjGetType(dest) == LymTypeNull) return -1;
  QSInt32 page = -1;
  // An error while resolving is swallowed and leaves -1, the same answer as for an item without a
  // destination.
  QSTryIgnore([&] { page = PDViewDestGetPageNum(PDDocResolveDest(dest, doc), doc); });
  return page;
}

// A Debian manual with named links and an outline put whole into a new
// document, then files made by gs, cairo and qpdf behind it: saved in full
// and incrementally, every page draws as in its source, and every link and
// outline item of the manual leads to the page it led to.
TEST_F(PageInsert, RealFilesMergedSaveAndDrawAsTheirSources) {
  for (const char *tool : {"python3", "gs", "qpdf", "pdftoppm", "pdftocairo", "tiff2pdf"}) QS_REQUIRE_TOOL(tool);
  std::string d = dir.Path("real");
  std::string cmd = Python() + " '" + std::string(QS_SOURCE_DIR) + "/objects/tests/fixtures/make_pdfs.py' '" + d +
                    "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "the fixture generator failed";
  const std::string manualFile = d + "/real-doc0.pdf";
  std::vector<std::string> sources = {manualFile, d + "/real-gs.pdf", d + "/real-cairo.pdf", d + "/real-qpdf.pdf"};
  for (const auto &s : sources) ASSERT_TRUE(std::filesystem::exists(s)) << s;
  PDDoc doc = PDDocCreate();
  // Entry i belongs to page i of the merged document; the page beside the file counts from 1, as
  // pdftoppm does.
  std::vector<std::pair<std::string, int>> origin;  // (file, page) of each page
  std::vector<PDDoc> opened;
  for (const auto &s : sources) {
    PDDoc from = OpenPdf(s);
    opened.push_back(from);
    const bool first = opened.size() == 1;
    // The first file goes into an empty document and brings everything along; the later ones add
    // their pages and outlines. PDLastPage keeps the pages in the order in which origin is filled.
    PDDocInsertPages(doc, PDLastPage, from, 0, PDAllPages, first ? PDInsFlagAll : PDInsFlagOutline, nullptr, nullptr);
    for (QSInt32 i = 0; i < PDDocGetNumPages(from); ++i) origin.push_back({s, i + 1});
  }
  ASSERT_EQ((size_t)PDDocGetNumPages(doc), origin.size());
  PDDoc manual = opened[0];
  int links = 0;
  // The manual went in first, so its pages have the same index in both documents and link targets
  // can be compared without an offset.
  for (QSInt32 i = 0; i < PDDocGetNumPages(manual); ++i) {
    LymObj annots = Get(PageObj(manual, i), "Annots"), copies = Get(PageObj(doc, i), "Annots");
    if (LymObjGetType(annots) != LymTypeArray) continue;
    ASSERT_EQ(LymArrayGetLength(copies), LymArrayGetLength(annots)) << "page " << i;
    for (QSInt32 k = 0; k < LymArrayGetLength(annots); ++k) {
      QSInt32 want = Target(LymArrayGetElem(annots, k), manual);
      // Links that lead to no page in the source, such as those to the web, are not compared or
      // counted.
      if (want < 0) continue;
      EXPECT_EQ(Target(LymArrayGetElem(copies, k), doc), want) << "page " << i << " link " << k;
      ++links;
    }
  }
  int items = 0;
  LymObj a = Get(Get(PDDocGetCatalog(manual), "Outlines"), "First");
  LymObj b = Get(Get(PDDocGetCatalog(doc), "Outlines"), "First");
  // Goes along the top level of both outlines and not into nested items. It stops at the end of
  // the shorter list.
  for (; IsDict(a) && IsDict(b); a = Get(a, "Next"), b = Get(b, "Next"), ++items) {
    EXPECT_EQ(Text(Get(b, "Title")), Text(Get(a, "Title")));
    EXPECT_EQ(Target(b, doc), Target(a, manual)) << Text(Get(a, "Title"));
  }
  std::string full = dir.Path("merged.pdf");
  {
    Path p(full);
    PDDocSave(doc, (PDSaveFlags)(PDSaveFull | PDSaveCopy), p.p, nullptr, nullptr, nullptr);
  }
  PDDocClose(doc);
  // Incrementally: a file with the pages of another appended.
  std::string grown = dir.Path("grown.pdf");
  // Works on a copy because the save goes back into the same file, and the original is needed
  // unchanged.
  std::filesystem::copy_file(sources[1], grown);
  PDDoc g = OpenPdf(grown);
  PDDocInsertPages(g, PDLastPage, opened[2], 0, PDAllPages, 0, nullptr, nullptr);
  {
    Path p(grown);
    PDDocSave(g, (PDSaveFlags)0, p.p, nullptr, nullptr, nullptr);
  }
  PDDocClose(g);
  // The sources are closed this late because one of them was still needed for the second merge.
  for (PDDoc o : opened) PDDocClose(o);
  // The loops above would pass without comparing anything if no link or item were found; these
  // minimums rule that out.
  EXPECT_GT(links, 10);
  EXPECT_GT(items, 3);
  EXPECT_TRUE(qstest::QpdfAccepts(full));
  EXPECT_TRUE(qstest::QpdfAccepts(grown));
  EXPECT_EQ(qstest::CommandOutput("qpdf --show-npages '" + grown + "'"), "4\n");
  for (size_t i = 0; i < origin.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1) + " from " + origin[i].first);
    std::string want = Drawn(origin[i].first, origin[i].second);
    ASSERT_FALSE(want.empty());
    // The images must match byte for byte. Comparing inside EXPECT_TRUE keeps image data out of
    // the failure message.
    EXPECT_TRUE(Drawn(full, (int)i + 1) == want);
  }
  // Pages 1 and 2 of the 4 are those of the file that was grown, so page 3 is the first one
  // appended.
  EXPECT_TRUE(Drawn(grown, 3) == Drawn(sources[2], 1));
}

}  // namespace
