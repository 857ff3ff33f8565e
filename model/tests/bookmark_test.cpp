// Bookmarks: linking, Count propagation, walks and the guards against
// cyclic outlines.
#include "nav_test_util.h"
#include "pd_bookmark.h"
#include "qs_notify.h"

using namespace modeltest;

namespace {

// Root 5 with items A (6) and B (7); A holds A1 (8), which holds A1a (9).
PdfFile Outline(int root, int a, int a1, const std::string &extra6 = "") {
  // Each Count is written as given, so a caller must pass numbers that agree. With A and A1 open,
  // A has 2 visible descendants (A1, A1a) and the root 4. With A closed, A is -2 and the root 2,
  // for A and B alone.
  PdfFile f = Doc("/Outlines 5 0 R");
  f.Add(5, "<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count " + std::to_string(root) + " >>");
  f.Add(6, "<< /Title (A) /Parent 5 0 R /Next 7 0 R /First 8 0 R /Last 8 0 R /Count " + std::to_string(a) + " " +
               extra6 + " >>");
  f.Add(7, "<< /Title (B) /Parent 5 0 R /Prev 6 0 R >>");
  f.Add(8, "<< /Title (A1) /Parent 6 0 R /First 9 0 R /Last 9 0 R /Count " + std::to_string(a1) + " >>");
  f.Add(9, "<< /Title (A1a) /Parent 8 0 R >>");
  return f;
}

class Bookmarks : public NavTest {
 protected:
  // Reads 0 both for a missing Count and for one that is not an integer, so an expected 0 does not
  // tell a removed entry from a stored zero.
  static QSInt32 C(LymObj b) {
    LymObj c = Get(b, "Count");
    return LymObjGetType(c) == LymTypeInteger ? LymIntegerGetValue(c) : 0;
  }
  static std::string Title(LymObj b) {
    char buf[64];
    PDBookmarkGetTitle(b, buf, sizeof buf);
    return buf;
  }
};

// Each case changes a fresh document and compares three Counts. A positive Count is the number of
// visible descendants of an open item; a negative one is the number that opening would show. A
// change climbs through Parent links and stops having an effect above a closed item: a child added
// below closed A takes A from -2 to -3 and leaves the root at 2.
TEST_F(Bookmarks, CountsFollowEveryLinkAndOpening) {
  struct Case {
    const char *what;
    int root, a, a1;  // counts in the file
    std::function<void(PDDoc)> change;
    int wantRoot, wantA, wantB;
  };
  // The inner lambda captures n by value because it is run later, from the table, after the outer
  // call has returned.
  auto newChild = [](int n) { return [n](PDDoc d) { PDBookmarkAddNewChild(Ref(d, n), "new"); }; };
  const Case cases[] = {
      {"child of an open item", 4, 2, 1, newChild(6), 5, 3, 0},
      {"first child of an item without Count", 4, 2, 1, newChild(7), 5, 2, 1},
      {"child of a closed item", 2, -2, 1, newChild(6), 2, -3, 0},
      {"child under a closed ancestor", 2, -2, 1, newChild(8), 2, -3, 0},
      {"open item of Count 4 at the top", 4, 2, 1,
       [](PDDoc d) {
         // The item brings four visible descendants of its own, so linking it adds 1 + 4 and the
         // root goes from 4 to 9.
         LymObj item = LymDictNew(PDDocGetLymDoc(d), 1, 3);
         LymDictPutValue(item, QSAtom_Count, LymIntegerNew(PDDocGetLymDoc(d), 0, 4));
         PDBookmarkAddChild(Ref(d, 5), item);
       },
       9, 2, 0},
      {"sibling after B", 4, 2, 1, [](PDDoc d) { PDBookmarkAddNewSibling(Ref(d, 7), "C"); }, 5, 2, 0},
      {"closing A", 4, 2, 1, [](PDDoc d) { PDBookmarkSetOpen(Ref(d, 6), 0); }, 2, -2, 0},
      {"opening A", 2, -2, 1, [](PDDoc d) { PDBookmarkSetOpen(Ref(d, 6), 1); }, 4, 2, 0},
      {"closing A1 under an open A", 4, 2, 1, [](PDDoc d) { PDBookmarkSetOpen(Ref(d, 8), 0); }, 3, 1, 0},
      {"closing A1 under a closed A", 2, -2, 1, [](PDDoc d) { PDBookmarkSetOpen(Ref(d, 8), 0); }, 2, -1, 0},
      {"unlinking A", 4, 2, 1, [](PDDoc d) { PDBookmarkUnlink(Ref(d, 6)); }, 1, 2, 0},
      {"destroying A1", 4, 2, 1, [](PDDoc d) { PDBookmarkDestroy(Ref(d, 8)); }, 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new document for each case keeps the changes from adding up. Unlinking A, for instance,
    // takes 1 + 2 from the root (4 to 1), while A keeps its own Count of 2 and can still be read
    // by number.
    PDDoc doc = Open(Outline(c.root, c.a, c.a1));
    c.change(doc);
    EXPECT_EQ(C(Ref(doc, 5)), c.wantRoot);
    EXPECT_EQ(C(Ref(doc, 6)), c.wantA);
    EXPECT_EQ(C(Ref(doc, 7)), c.wantB);
  }
  // Opening A would lift the root from 31990 to 32010, which is refused. A must still read -20
  // afterwards, so a refused opening may not leave the sign flipped.
  PDDoc full = Open(Outline(31990, -20, 1));
  EXPECT_EQ(Raised([&] { PDBookmarkSetOpen(Ref(full, 6), 1); }), PDErrTooManyBookmarks);
  EXPECT_EQ(C(Ref(full, 6)), -20);
}

TEST_F(Bookmarks, LinksDepthsTitlesAndVisibleWalks) {
  PDDoc doc = Open(Outline(4, 2, 1));
  LymObj root = PDDocGetBookmarkRoot(doc);
  EXPECT_EQ(Num(root), 5);
  struct Depth {
    int n, depth;
  };
  // Top-level items have the same depth as the root, 0; only from A1 on does the depth grow.
  for (Depth d : {Depth{5, 0}, Depth{6, 0}, Depth{7, 0}, Depth{8, 1}, Depth{9, 2}})
    EXPECT_EQ(PDBookmarkGetDepth(Ref(doc, d.n)), d.depth) << d.n;
  // Display order: A, A1, A1a, B.
  struct Walk {
    int from, n, to;  // 0: null
  };
  // Steps follow the display order, with the root standing just before A: from A, -1 gives the
  // root (5), and from the root 4 steps reach B. A step past B gives null, which Num reports as 0.
  for (Walk w : {Walk{7, -1, 9}, Walk{7, -2, 8}, Walk{7, -3, 6}, Walk{6, -1, 5}, Walk{6, 2, 9}, Walk{6, 3, 7},
                 Walk{9, 1, 7}, Walk{7, 1, 0}, Walk{5, 4, 7}, Walk{5, 5, 0}})
    EXPECT_EQ(Num(PDBookmarkWalkVisible(Ref(doc, w.from), w.n)), w.to) << w.from << " by " << w.n;
  // The index counts from 0 and leaves the root out: A is 0, A1 is 1 and A1a is 2.
  EXPECT_EQ(Num(PDDocGetVisibleBookmark(doc, 2)), 9);
  EXPECT_EQ(Num(PDBookmarkGetPrevVisible(Ref(doc, 7))), 9);
  // The last argument limits how many levels below the root are searched, and -1 sets no limit.
  // A1a is three levels down, so a limit of 2 misses it, though the same limit finds A1. The count
  // differs from PDBookmarkGetDepth, which gives A1a a depth of 2.
  EXPECT_EQ(Num(PDBookmarkGetByTitle(root, "A1a", 3, -1)), 9);
  EXPECT_EQ(LymObjGetType(PDBookmarkGetByTitle(root, "A1a", 3, 2)), LymTypeNull);
  EXPECT_EQ(Num(PDBookmarkGetByTitle(root, "A1", 2, 2)), 8);
  // Three bytes hold two characters and the terminator, so "A1a" is cut to "A1" and 2 is returned.
  // A null buffer asks for the full length, 3, whereas a real buffer of size 0 gives 0.
  char buf[3];
  EXPECT_EQ(PDBookmarkGetTitle(Ref(doc, 9), buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "A1");
  EXPECT_EQ(PDBookmarkGetTitle(Ref(doc, 9), nullptr, 0), 3);
  EXPECT_EQ(PDBookmarkGetTitle(Ref(doc, 9), buf, 0), 0);
  EXPECT_EQ(PDBookmarkGetCount(Ref(doc, 6)), 2);
  EXPECT_TRUE(PDBookmarkIsOpen(Ref(doc, 6)));
  EXPECT_FALSE(PDBookmarkHasChildren(Ref(doc, 7)));
  EXPECT_EQ(LymObjGetType(PDBookmarkGetParent(LymObjGetNull())), LymTypeNull);
  EXPECT_EQ(Raised([&] { PDBookmarkFromLymObj(LymObjGetNull()); }), PDErrBadBookmark);

  PDBookmarkSetTitle(Ref(doc, 7), "Bee", 3);
  EXPECT_EQ(Title(Ref(doc, 7)), "Bee");
  LymObj created = PDBookmarkAddNewChild(Ref(doc, 7), "\x95 note");  // host bullet to document text
  // The length 14 is passed because the text holds zero bytes, at which a plain literal would end.
  // It is made of the two-byte UTF-16 mark and six characters of two bytes each.
  EXPECT_EQ(Str(Get(created, "Title")), std::string("\xFE\xFF\x20\x22\0 \0n\0o\0t\0e", 14));
  // Adding before the first item must also move the root's First link; the next two checks find
  // the new item there, followed by A.
  PDBookmarkAddPrev(Ref(doc, 6), LymDictNew(PDDocGetLymDoc(doc), 1, 2));
  EXPECT_EQ(PDBookmarkGetDepth(PDBookmarkGetFirstChild(root)), 0);
  EXPECT_TRUE(LymObjEqual(PDBookmarkGetNext(PDBookmarkGetFirstChild(root)), Ref(doc, 6)));
}

TEST_F(Bookmarks, ActionsTakeDestinationsOrDictionariesOnly) {
  // A starts with both a Dest and an action. The Dest wins when read, which the differing fit
  // types show: Fit comes from Dest, FitB from the action.
  PDDoc doc = Open(Outline(4, 2, 1, "/Dest [3 0 R /Fit] /A << /S /GoTo /D [3 0 R /FitB] >>"));
  LymObj a = Ref(doc, 6);
  EXPECT_EQ(Name(LymArrayGetElem(PDBookmarkGetAction(a), 1)), "Fit");
  EXPECT_EQ(Raised([&] { PDBookmarkSetAction(a, LymStringNew(PDDocGetLymDoc(doc), 0, "x", 1)); }), PDErrBadDest);
  // A name is stored as Dest and a dictionary as the action. Each store removes the other entry;
  // otherwise a Dest left behind would hide a newly set action. Null removes both.
  PDBookmarkSetAction(a, LymNameNew(PDDocGetLymDoc(doc), 0, A("Chapter")));
  EXPECT_EQ(Name(Get(a, "Dest")), "Chapter");
  EXPECT_FALSE(LymDictHasKey(a, QSAtom_A));
  LymObj act = LymDictNew(PDDocGetLymDoc(doc), 1, 2);
  PDBookmarkSetAction(a, act);
  EXPECT_FALSE(LymDictHasKey(a, QSAtom_Dest));
  EXPECT_TRUE(LymObjEqual(PDBookmarkGetAction(a), act));
  PDBookmarkSetAction(a, LymObjGetNull());
  EXPECT_FALSE(LymDictHasKey(a, QSAtom_Dest));
  EXPECT_FALSE(LymDictHasKey(a, QSAtom_A));
}

// Collects the notifications in order of arrival; the callbacks reach it through their untyped
// data pointer.
struct Heard {
  std::vector<std::string> events;
};
void QSCALL OnCreate(QSUns32, QSUns32 id, void *d) {
  static_cast<Heard *>(d)->events.push_back("create");
  (void)id;
}
void QSCALL OnAdd(QSUns32, QSUns32, void *d) { static_cast<Heard *>(d)->events.push_back("add"); }
// Only the low 23 bits of the id are kept, and the tests compare them with the object number.
void QSCALL OnBeforeDestroy(QSUns32, QSUns32 id, void *d) {
  static_cast<Heard *>(d)->events.push_back("before " + std::to_string(id & 0x7FFFFF));
}
// A nonzero error code adds " failed", so the plain "after" entries expected below also state that
// the destruction succeeded.
void QSCALL OnAfterDestroy(QSUns32, QSUns32 id, QSErrorCode e, void *d) {
  static_cast<Heard *>(d)->events.push_back("after " + std::to_string(id & 0x7FFFFF) + (e ? " failed" : ""));
}
void QSCALL OnBeforeChange(QSUns32, QSUns32, QSInt32 key, void *d) {
  static_cast<Heard *>(d)->events.push_back(std::string("change ") + QSAtomGetString((QSAtom)key));
}

TEST_F(Bookmarks, NotificationsAndSubtreesWithTheirRollback) {
  PDDoc doc = Open(Outline(4, 2, 1));
  // Declared before the listeners, so that it is destroyed after them and their data pointer stays
  // valid while they exist.
  Heard heard;
  // The cast to void* switches off type checking, so each callback's parameters must match its
  // notification by hand.
  Listen l1(QSNotifPDBookmarkAfterCreate, (void *)&OnCreate, &heard);
  Listen l2(QSNotifPDBookmarkAfterAdd, (void *)&OnAdd, &heard);
  Listen l3(QSNotifPDBookmarkBeforeDestroy, (void *)&OnBeforeDestroy, &heard);
  Listen l4(QSNotifPDBookmarkAfterDestroy, (void *)&OnAfterDestroy, &heard);
  Listen l5(QSNotifPDBookmarkBeforeChange, (void *)&OnBeforeChange, &heard);
  PDBookmarkAddNewChild(Ref(doc, 7), "x");
  // Destruction is nested: the "before" of a parent comes ahead of its children, and its "after"
  // follows once they are gone. Hence 6, 8, 9 on the way down and 9, 8, 6 on the way up.
  PDBookmarkDestroy(Ref(doc, 6));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"add", "create", "before 6", "before 8", "before 9", "after 9",
                                                    "after 8", "after 6"}));
  // The new child under B raised the root from 4 to 5; destroying A takes off 1 + 2 and leaves 2,
  // for B and its child.
  EXPECT_EQ(C(Ref(doc, 5)), 2);
  EXPECT_EQ(LymObjGetType(Ref(doc, 8)), LymTypeNull);

  // A subtree of three visible items under B.
  LymDoc lym = PDDocGetLymDoc(doc);
  LymObj s = LymDictNew(lym, 1, 3);
  LymDictPutValue(s, QSAtom_Count, LymIntegerNew(lym, 0, 3));
  heard.events.clear();
  // Linked directly under the root, whose Count goes from 2 to 6: one for the item itself and
  // three for the descendants its Count announces.
  PDBookmarkAddSubtree(Ref(doc, 5), s, "Inserted");
  EXPECT_EQ(heard.events, (std::vector<std::string>{"change Count", "add"}));
  EXPECT_EQ(C(Ref(doc, 5)), 6);
  EXPECT_EQ(Str(Get(s, "Title")), "Inserted");
  EXPECT_EQ(LymArrayGetLength(Get(s, "Dest")), 4);
  // A title too long for a string fails after the link: the link and the
  // counts go back.
  LymObj t = LymDictNew(lym, 1, 3);
  LymDictPutValue(t, QSAtom_Count, LymIntegerNew(lym, 0, 2));
  std::string huge(70000, 'x');
  LymObj b = Ref(doc, 7);
  // Taken after the earlier changes, since a rollback has to restore the Counts as they stand now
  // and not those of the file.
  int before7 = C(b), before5 = C(Ref(doc, 5));
  EXPECT_EQ(Raised([&] { PDBookmarkAddSubtree(b, t, huge.c_str()); }), QSErrBadParm);
  EXPECT_EQ(C(b), before7);
  EXPECT_EQ(C(Ref(doc, 5)), before5);
  EXPECT_FALSE(LymDictHasKey(t, QSAtom_Parent));
  // A dictionary without a Count is refused as an empty subtree, and a null object as no bookmark
  // at all. The two errors are distinct.
  EXPECT_EQ(Raised([&] { PDBookmarkAddSubtree(b, LymDictNew(lym, 1, 1), "empty"); }), PDErrEmptySubtree);
  EXPECT_EQ(Raised([&] { PDBookmarkAddSubtree(b, LymObjGetNull(), "none"); }), PDErrBadBookmark);
}

TEST_F(Bookmarks, RootIsMadeQuietlyAndChangesNeedTheModifyRight) {
  PDDoc bare = Open(Doc(""));
  // Asked before the root is created on the next line, so that the answer for a document without
  // an outline is tested.
  EXPECT_EQ(LymObjGetType(PDDocGetVisibleBookmark(bare, 0)), LymTypeNull);
  // Asking for the root creates it and enters it in the catalog, yet the document must not become
  // dirty, or merely looking at bookmarks would count as an edit.
  LymObj root = PDDocGetBookmarkRoot(bare);
  EXPECT_EQ(Name(Get(root, "Type")), "Outlines");
  EXPECT_FALSE(LymDocIsDirty(PDDocGetLymDoc(bare)));
  EXPECT_TRUE(LymObjEqual(Get(PDDocGetCatalog(bare), "Outlines"), root));

  PDDoc doc = Open(Outline(4, 2, 1));
  // Only the edit right is taken away. The calls are wrapped in lambdas so that each one runs
  // inside Raised and its error can be compared.
  doc->perms &= ~PDPermEdit;
  LymObj free = LymDictNew(PDDocGetLymDoc(doc), 1, 1);
  const std::vector<std::function<void()>> changes = {
      [&] { PDBookmarkAddNewChild(Ref(doc, 6), "x"); },
      [&] { PDBookmarkAddNewSibling(Ref(doc, 6), "x"); },
      [&] { PDBookmarkAddChild(Ref(doc, 6), free); },
      [&] { PDBookmarkAddNext(Ref(doc, 6), free); },
      [&] { PDBookmarkAddPrev(Ref(doc, 6), free); },
      [&] { PDBookmarkUnlink(Ref(doc, 6)); },
      [&] { PDBookmarkDestroy(Ref(doc, 6)); },
      [&] { PDBookmarkSetTitle(Ref(doc, 6), "y", 1); },
      [&] { PDBookmarkSetAction(Ref(doc, 6), LymObjGetNull()); },
      [&] { PDBookmarkAddSubtree(Ref(doc, 6), free, "t"); },
  };
  for (size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(Raised(changes[i]), PDErrNoPermission) << i;
  // The refused calls include linking and destroying; an unchanged 4 shows that the right is
  // checked before any Count is touched.
  EXPECT_EQ(C(Ref(doc, 5)), 4);
  // Opening and closing is view state: allowed, and the document stays
  // unchanged.
  LymDocSetDirty(PDDocGetLymDoc(doc), 0);
  PDBookmarkSetOpen(Ref(doc, 6), 0);
  EXPECT_EQ(C(Ref(doc, 6)), -2);
  EXPECT_FALSE(LymDocIsDirty(PDDocGetLymDoc(doc)));
}

TEST_F(Bookmarks, CyclicOutlinesEndWithAnError) {
  QS_REQUIRE_TOOL("python3");
  std::string out = dir.Path("nav");
  std::string script = std::string(QS_SOURCE_DIR) + "/model/tests/fixtures/make_nav_pdfs.py";
  // An assertion rather than an expectation: without the generated files the loop below would have
  // nothing to open.
  ASSERT_EQ(qstest::RunCommand("python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(out)), 0);
  for (const char *file : {"outline-loop.pdf", "outline-rho.pdf", "outline-ancestor.pdf"}) {
    SCOPED_TRACE(file);
    PDDoc doc = OpenPath(out + qstest::kPathSeparator + file);
    LymObj root = PDDocGetBookmarkRoot(doc);
    // A title that is not expected to be found, with no depth limit, forces the search on until it
    // meets the loop. An early match would end it without testing the guard.
    EXPECT_EQ(Raised([&] { PDBookmarkGetByTitle(root, "none", 4, -1); }), PDErrBadBookmark);
    // The step count is the largest 32-bit integer, so the walk has to end by itself. Both a plain
    // end, for which Raised gives 0, and the bookmark error are accepted.
    QSErrorCode walked = Raised([&] { PDBookmarkWalkVisible(Ref(doc, 6), 0x7FFFFFFF); });
    EXPECT_TRUE(walked == 0 || walked == PDErrBadBookmark) << walked;
    // Destroying unlinks item by item, which takes a loop apart: it ends,
    // with or without an error.
    QSErrorCode destroyed = Raised([&] { PDBookmarkDestroy(root); });
    EXPECT_TRUE(destroyed == 0 || destroyed == PDErrBadBookmark) << destroyed;
    PDDocClose(doc);
  }
  // A Parent chain that loops: counts cannot be propagated.
  PdfFile f = Outline(4, 2, 1);
  // The new body names object 8 as its Parent although 8 lies below A. Climbing from 9 therefore
  // comes back to 8 and finds no root, which both adding a child and measuring the depth must
  // notice.
  f.objs[3].body = "<< /Title (A) /Parent 8 0 R /Next 7 0 R /First 8 0 R /Last 8 0 R /Count 2 >>";
  PDDoc doc = Open(f);
  EXPECT_EQ(Raised([&] { PDBookmarkAddNewChild(Ref(doc, 9), "x"); }), PDErrBadBookmark);
  EXPECT_EQ(Raised([&] { PDBookmarkGetDepth(Ref(doc, 9)); }), PDErrBadBookmark);
}

}  // namespace
