// Article threads and bead rings.
#include "nav_test_util.h"
#include "pd_thread.h"
#include "qs_notify.h"

using namespace modeltest;

namespace {

// Threads 9 (and 8 when two), a ring of n beads 10.. on page 3, listed in
// the page's B.
PdfFile Threaded(int n, bool two = false) {
  PdfFile f;
  std::string beads;
  // Beads take consecutive object numbers from 10, so the k-th bead of the ring, counted from 0,
  // is object 10 + k. The tests rely on that when they call Ref with a bare number.
  for (int i = 0; i < n; ++i) beads += std::to_string(10 + i) + " 0 R ";
  f.Add(1, std::string("<< /Type /Catalog /Pages 2 0 R /Threads [9 0 R") + (two ? " 8 0 R" : "") + "] >>");
  f.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /B [" + beads + "] >>");
  // Thread 8 has no F, which makes it a thread without beads. It is listed after 9, so its index
  // is 1.
  if (two) f.Add(8, "<< /I << /Title (second) >> >>");
  f.Add(9, "<< /F 10 0 R /I << /Title (first) >> >>");
  // The modulo closes the ring both ways: with n = 3, bead 10 gets N 11 and V 12, and bead 12 gets
  // N 10 and V 11. With n = 1 the bead points to itself. Only bead 10 carries T, so the thread of
  // another bead has to be found by walking.
  for (int i = 0; i < n; ++i)
    f.Add(10 + i, "<< " + std::string(i == 0 ? "/T 9 0 R " : "") + "/P 3 0 R /R [0 0 10 10] /N " +
                      std::to_string(10 + (i + 1) % n) + " 0 R /V " + std::to_string(10 + (i + n - 1) % n) + " 0 R >>");
  return f;
}

class Threads : public NavTest {};

TEST_F(Threads, RingsAreWalkedCountedAndIndexed) {
  PDDoc one = Open(Threaded(1));
  LymObj t = PDDocGetThread(one, 0), b = PDThreadGetFirstBead(t);
  EXPECT_EQ(PDThreadGetNumBeads(t), 1);
  EXPECT_EQ(PDBeadGetIndex(b), 0);
  // A ring of one is its own successor, the smallest case in which a walk has to stop on coming
  // back to its start.
  EXPECT_TRUE(PDBeadEqual(PDBeadGetNext(b), b));
  PDDoc four = Open(Threaded(4, true));
  EXPECT_EQ(PDDocGetNumThreads(four), 2);
  EXPECT_EQ(PDThreadGetNumBeads(PDDocGetThread(four, 0)), 4);
  EXPECT_EQ(PDBeadGetIndex(Ref(four, 12)), 2);
  // Bead 13 has no T of its own; the answer 9 can only come through the ring, from bead 10.
  EXPECT_EQ(Num(PDBeadGetThread(Ref(four, 13))), 9);
  EXPECT_EQ(PDDocGetThreadIndex(four, Ref(four, 8)), 1);
  // The new thread exists as an object but was not put into the catalog's Threads, hence -1.
  EXPECT_EQ(PDDocGetThreadIndex(four, PDThreadNew(four)), -1);
  // An index past the end yields the null object instead of raising.
  EXPECT_EQ(LymObjGetType(PDDocGetThread(four, 5)), LymTypeNull);
  EXPECT_EQ(PDThreadGetNumBeads(Ref(four, 8)), 0);
  PDPage page = PDDocAcquirePage(four, 0);
  EXPECT_EQ(PDPageGetNumBeads(page), 4);
  EXPECT_EQ(Num(PDPageGetBead(page, 3)), 13);
  // The bead's page is the same handle as the one acquired above, yet it counts as a separate
  // acquisition and so gets its own release below.
  PDPage back = PDBeadGetPage(Ref(four, 11), four);
  EXPECT_EQ(back, page);
  PDPageRelease(back);
  PDPageRelease(page);
  QSFixedRect r;
  ASSERT_TRUE(PDBeadGetRect(Ref(four, 10), &r));
  EXPECT_EQ(r.right, QSIntToFixed(10));
  EXPECT_EQ(Raised([&] { PDThreadFromLymObj(LymObjGetNull()); }), PDErrBadThread);
  // Object 9 is a dictionary, but a thread's. Being a dictionary is not enough to pass as a bead.
  EXPECT_EQ(Raised([&] { PDBeadFromLymObj(Ref(four, 9)); }), PDErrBadBead);
}

TEST_F(Threads, DestroyingBeadsKeepsTheRingAndHandsTheThreadOn) {
  PDDoc doc = Open(Threaded(3));
  LymObj t = Ref(doc, 9);
  // Bead 10 is both the thread's F and the only holder of T, so removing it must move both to its
  // successor, 11. Bead 12 must not gain a T from that.
  PDBeadDestroy(Ref(doc, 10));
  EXPECT_EQ(Num(PDThreadGetFirstBead(t)), 11);
  EXPECT_EQ(Num(Get(Ref(doc, 11), "T")), 9);
  EXPECT_FALSE(LymDictHasKey(Ref(doc, 12), QSAtom_T));
  // The gap is closed in both directions: the two beads left are each other's next, and 12 is also
  // the previous of 11.
  EXPECT_EQ(Num(PDBeadGetNext(Ref(doc, 11))), 12);
  EXPECT_EQ(Num(PDBeadGetNext(Ref(doc, 12))), 11);
  EXPECT_EQ(Num(PDBeadGetPrev(Ref(doc, 11))), 12);
  EXPECT_EQ(PDThreadGetNumBeads(t), 2);
  // Emptying the ring checks the end state: the thread has no first bead, and the page loses its B
  // key rather than keeping an empty array.
  PDBeadDestroy(Ref(doc, 12));
  PDBeadDestroy(Ref(doc, 11));
  EXPECT_EQ(LymObjGetType(PDThreadGetFirstBead(t)), LymTypeNull);
  EXPECT_FALSE(LymDictHasKey(Ref(doc, 3), QSAtom_B));
}

TEST_F(Threads, NewBeadsLinkIntoRingsAndMoveBetweenPages) {
  PDDoc doc = Open(Doc("", 2));
  PDPage p0 = PDDocAcquirePage(doc, 0), p1 = PDDocAcquirePage(doc, 1);
  // The second member is 50.5. It comes back below as the fourth number of R, rounded to the
  // integer 51.
  QSFixedRect r = {QSIntToFixed(1), QSIntToFixed(50) + QSFixedHalf, QSIntToFixed(40), QSIntToFixed(2)};
  PDThread t = PDThreadNew(doc);
  PDDocAddThread(doc, -2, t);
  PDBead a = PDBeadNew(p0, &r), b = PDBeadNew(p0, &r), c = PDBeadNew(p1, &r);
  PDThreadSetFirstBead(t, a);
  // Each insert places its second argument after its first, so the ring becomes a, b, c and back
  // to a. That gives c index 2 and makes it the previous bead of a.
  PDBeadInsert(a, b);
  PDBeadInsert(b, c);
  EXPECT_EQ(PDThreadGetNumBeads(t), 3);
  EXPECT_EQ(PDBeadGetIndex(c), 2);
  EXPECT_TRUE(LymObjEqual(PDBeadGetNext(c), a));
  EXPECT_TRUE(LymObjEqual(PDBeadGetPrev(a), c));
  EXPECT_EQ(Int(LymArrayGetElem(Get(a, "R"), 3)), 51);
  // Moving b must update the bead lists of both pages: p0 goes from two beads to one, p1 from one
  // to two.
  PDBeadSetPage(b, p1);
  EXPECT_EQ(PDPageGetNumBeads(p0), 1);
  EXPECT_EQ(PDPageGetNumBeads(p1), 2);
  // Unlinking takes a out without destroying it. The thread's first bead becomes b, and a is left
  // as a valid ring of its own.
  PDBeadUnlinkFromThread(a);
  EXPECT_TRUE(LymObjEqual(PDThreadGetFirstBead(t), b));
  EXPECT_TRUE(LymObjEqual(PDBeadGetNext(a), a));
  EXPECT_EQ(PDThreadGetNumBeads(t), 2);
  PDThread first = PDThreadNew(doc);
  // Position -1 inserts before the present first entry, which pushes t from index 0 to 1.
  PDDocAddThread(doc, -1, first);
  EXPECT_EQ(PDDocGetThreadIndex(doc, first), 0);
  EXPECT_EQ(PDDocGetThreadIndex(doc, t), 1);
  PDPageRelease(p0);
  PDPageRelease(p1);
}

// Shared log of the three callbacks below, reached through their data pointer. A single list keeps
// the order across different notifications, which separate counters would lose.
struct Heard {
  std::vector<std::string> events;
};
void QSCALL OnSetInfo(QSUns32, QSUns32, void *data) { static_cast<Heard *>(data)->events.push_back("info"); }
void QSCALL OnWill(void *, QSInt32 i, void *data) {
  static_cast<Heard *>(data)->events.push_back("will " + std::to_string(i));
}
void QSCALL OnDid(void *, QSInt32 i, void *data) {
  static_cast<Heard *>(data)->events.push_back("did " + std::to_string(i));
}

TEST_F(Threads, RemovingTheLastThreadClearsThreadsAndEveryBeadList) {
  PDDoc doc = Open(Threaded(3));
  // Declared before the listeners that hold its address, so it is destroyed after them.
  Heard heard;
  Listen l1(QSNotifPDThreadAfterSetInfo, (void *)&OnSetInfo, &heard);
  Listen l2(QSNotifPDDocWillRemoveThread, (void *)&OnWill, &heard);
  Listen l3(QSNotifPDDocDidRemoveThread, (void *)&OnDid, &heard);
  PDThread t = PDDocGetThread(doc, 0);
  PDThreadSetInfo(t, "Subject", "s", 1);
  char buf[16];
  // The return value is the length of the text: 1 for "s", 5 for "first".
  EXPECT_EQ(PDThreadGetInfo(t, "Subject", buf, sizeof buf), 1);
  EXPECT_EQ(PDThreadGetInfo(t, "Title", buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "first");
  // With the only thread gone, the Threads key itself disappears, and so does B on the page that
  // held its beads. The log must show the will event before the did event, both with index 0.
  PDDocRemoveThread(doc, 0);
  EXPECT_FALSE(LymDictHasKey(PDDocGetCatalog(doc), QSAtom_Threads));
  EXPECT_FALSE(LymDictHasKey(Ref(doc, 3), QSAtom_B));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"info", "will 0", "did 0"}));
  EXPECT_EQ(PDDocGetNumThreads(doc), 0);
}

TEST_F(Threads, EveryChangeNeedsTheModifyRight) {
  PDDoc doc = Open(Threaded(2));
  PDPage page = PDDocAcquirePage(doc, 0);
  LymObj t = Ref(doc, 9), b = Ref(doc, 10), c = Ref(doc, 11);
  QSFixedRect r = {0, 0, 0, 0};
  // The right is withdrawn only after the page and objects have been fetched, so the errors below
  // come from the changes themselves.
  doc->perms &= ~PDPermEdit;
  const std::vector<std::function<void()>> changes = {
      [&] { PDThreadNew(doc); },
      [&] { PDDocAddThread(doc, -2, t); },
      [&] { PDDocRemoveThread(doc, 0); },
      [&] { PDThreadSetFirstBead(t, c); },
      [&] { PDThreadSetInfo(t, "A", "x", 1); },
      [&] { PDThreadDestroy(t); },
      [&] { PDBeadNew(page, &r); },
      [&] { PDBeadDestroy(b); },
      [&] { PDBeadInsert(b, c); },
      [&] { PDBeadSetPage(b, page); },
      [&] { PDBeadSetRect(b, &r); },
      [&] { PDBeadUnlinkFromThread(b); },
  };
  // The calls run in turn on the same objects, so a refused call must leave them intact for the
  // next one. The counts afterwards confirm that nothing was removed; the streamed index tells
  // which entry failed.
  for (size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(Raised(changes[i]), PDErrNoPermission) << i;
  EXPECT_EQ(PDThreadGetNumBeads(t), 2);
  EXPECT_EQ(PDDocGetNumThreads(doc), 1);
  PDPageRelease(page);
}

TEST_F(Threads, RepairsRebuildBeadListsWithoutMarkingTheDocument) {
  PdfFile f = Threaded(3);
  // objs follows the order of the Add calls, not the object numbers: index 2 is object 3 and index
  // 5 is object 11. Adding thread 8 would shift the latter.
  f.objs[2].body = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  f.objs[5].body = "<< /P 3 0 R /R [0 0 10 10] /N 12 0 R /V 10 0 R >>";  // 11 without T already
  PDDoc doc = Open(f);
  EXPECT_TRUE(PDDocNeedsBeadArrays(doc));
  PDDocBuildBeadArrays(doc);
  EXPECT_FALSE(PDDocNeedsBeadArrays(doc));
  // Checked before PDDocMarkBeadThreads runs, so this covers the building of the bead arrays
  // alone.
  EXPECT_FALSE(LymDocIsDirty(PDDocGetLymDoc(doc)));
  PDPage page = PDDocAcquirePage(doc, 0);
  EXPECT_EQ(PDPageGetNumBeads(page), 3);
  PDPageRelease(page);
  PDDocMarkBeadThreads(doc);
  for (int n : {10, 11, 12}) EXPECT_EQ(Num(Get(Ref(doc, n), "T")), 9) << n;
  EXPECT_FALSE(PDDocNeedsBeadArrays(Open(Doc(""))));
}

TEST_F(Threads, RhoShapedAndOpenChainsOfTheFixtureGeneratorEnd) {
  QS_REQUIRE_TOOL("python3");
  std::string out = dir.Path("nav");
  std::string script = std::string(QS_SOURCE_DIR) + "/model/tests/fixtures/make_nav_pdfs.py";
  ASSERT_EQ(qstest::RunCommand("python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(out)), 0);
  PDDoc rho = OpenPath(out + qstest::kPathSeparator + "bead-rho.pdf");
  LymObj t = PDDocGetThread(rho, 0);
  // In this chain the links lead into a loop that does not come back to the first bead. A walk
  // that waited only for the first bead would not end; the count has to stop at the three distinct
  // beads.
  EXPECT_EQ(PDThreadGetNumBeads(t), 3);
  EXPECT_EQ(LymObjGetType(PDBeadGetThread(Ref(rho, 7))), LymTypeNull);  // inside the loop, away from T
  EXPECT_EQ(Raised([&] { PDBeadGetIndex(Ref(rho, 7)); }), PDErrBadThread);
  // There is nothing to compare after these calls; the point is that each returns on a looping
  // chain.
  PDDocBuildBeadArrays(rho);
  PDDocMarkBeadThreads(rho);
  PDDocRemoveThread(rho, 0);
  EXPECT_EQ(PDDocGetNumThreads(rho), 0);

  PDDoc open = OpenPath(out + qstest::kPathSeparator + "bead-open.pdf");
  LymObj ot = PDDocGetThread(open, 0);
  EXPECT_EQ(PDThreadGetNumBeads(ot), 2);
  EXPECT_EQ(LymObjGetType(PDBeadGetThread(Ref(open, 7))), LymTypeNull);
  PDDocRemoveThread(open, 0);
  EXPECT_EQ(PDDocGetNumThreads(open), 0);
}

}  // namespace
