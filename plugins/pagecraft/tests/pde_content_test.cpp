// Content objects: element positions and releases, attributes cut to the
// caller's size, the dump line, what a content made from an object hands
// the parser (resources inherited along "Parent", loops ending in an
// error), the scratch document and the default graphics state.
#include "pde_content.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pagecraft.h"
#include "pc_test_host.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pde_clip.h"
#include "pde_gstate.h"
#include "pde_test_kinds.h"
#include "qs_filesys.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

using namespace pctest;

namespace {

QSAtom A(const char *text) { return QSAtomFromString(text); }

// What the parser was handed, and an error it raises when asked to.
struct Parsed {
  // Tells a parser that was not called apart from one that was handed null objects, since both
  // leave the two fields below looking alike.
  int calls = 0;
  LymObj object{}, resources{};
  // Zero lets the parser return normally; any other value is raised once the arguments have been
  // recorded.
  QSErrorCode raise = 0;
};
Parsed gParsed;

// Stands in for the real parser through the hook set in SetUp. It adds no elements, so a content
// made while it is installed stays empty, and the tests look at the arguments it noted in gParsed.
void RecordParse(PDEContent, LymObj object, LymObj resources) {
  gParsed.calls++;
  gParsed.object = object;
  gParsed.resources = resources;
  // Raised last, so the call and its arguments are on record even when the parse fails.
  if (gParsed.raise) QSPlugInRaise(gParsed.raise);
}

// Base of the tests here. It puts RecordParse in the parser hook and starts each test with an
// empty parse record and an empty list of destroyed elements, both of which live outside the
// fixture and would otherwise carry over.
class PDEContents : public PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    // Tests compare this list whole, so ids left by an earlier test would make them fail.
    DestroyedElements().clear();
    gParsed = Parsed{};
    PDESetContentParser(RecordParse);
  }
  void TearDown() override {
    // The hook is global, so it is emptied again before the base class tears down.
    PDESetContentParser(nullptr);
    PageCraftTest::TearDown();
  }
  // A content of new paths with the ids given, holding the only reference
  // to each.
  static PDEContent ContentOf(const std::vector<int> &ids) {
    // Each element starts with the reference of its creation, and adding it takes a second one.
    // Dropping the first leaves the content as sole owner, so an id turns up in DestroyedElements
    // as soon as the content lets go of it.
    PDEContent c = PDEContentCreate();
    for (int id : ids) {
      PDEObject e = NewTestElement(kPDEPath, id);
      // The largest position lies past the end of the list, so each element goes last and the
      // content keeps the order of the ids.
      PDEContentAddElem(c, 0x7FFFFFFF, e);
      PDERelease(e);
    }
    return c;
  }
  // Reads the ids in list order. PDEContentGetElem hands out a pointer without a new reference, so
  // nothing is released here. The cast holds only for elements made by NewTestElement.
  static std::vector<int> Ids(PDEContent c) {
    std::vector<int> ids;
    for (QSInt32 i = 0, n = PDEContentGetNumElems(c); i < n; ++i)
      ids.push_back(reinterpret_cast<TestElement *>(PDEContentGetElem(c, i))->id);
    return ids;
  }
};

TEST_F(PDEContents, AnAddedElementLandsAfterThePositionGivenAndIsAcquired) {
  const struct {
    // Index of the element the new one follows. Any negative value puts it first and any index
    // from the last one up puts it last: in {1, 2, 3}, position 1 names the element 2, giving {1,
    // 2, 9, 3}.
    QSInt32 after;
    std::vector<int> ids;
  } cases[] = {
      {-1, {9, 1, 2, 3}},         {(QSInt32)0x80000000, {9, 1, 2, 3}},
      {0, {1, 9, 2, 3}},          {1, {1, 2, 9, 3}},
      {2, {1, 2, 3, 9}},          {1000, {1, 2, 3, 9}},
      {0x7FFFFFFF, {1, 2, 3, 9}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.after);
    PDEContent content = ContentOf({1, 2, 3});
    PDEObject x = NewTestElement(kPDEPath, 9);
    PDEContentAddElem(content, c.after, x);
    EXPECT_EQ(Ids(content), c.ids);
    // One reference is the test's own from creation, the other was taken by the content.
    EXPECT_EQ(x->refCount, 2u);
    // The test's reference goes first, so the content holds the last one to x and releasing the
    // content must destroy all four elements, which the live count after the loop confirms.
    PDERelease(x);
    PDERelease(content);
  }
  EXPECT_EQ(PDEObjectCountLive(), 0);
}

TEST_F(PDEContents, RemovalReleasesTheElementAndBadIndexesOrArgumentsRaise) {
  PDEContent content = ContentOf({1, 2, 3});
  PDEContentRemoveElem(content, 1);
  EXPECT_EQ(Ids(content), (std::vector<int>{1, 3}));
  // The content had the only reference to element 2, so taking it out of the list also destroys
  // it.
  EXPECT_EQ(DestroyedElements(), std::vector<int>{2});
  // Two elements are left, with indexes 0 and 1, so 2 is the first index past the end.
  for (QSInt32 index : {-1, 2, 0x7FFFFFFF}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Raised([&] { PDEContentRemoveElem(content, index); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEContentGetElem(content, index); }), PDEErrBadParm);
  }
  // Only elements go in; the content itself least of all.
  PDEClip clip = PDEClipCreate();
  PDEObject font = NewTestResource(kPDEFont, 1);
  // An object record on the stack whose type is neither a content nor an element. It must be
  // refused on its type alone, and it is not released because no allocation stands behind it.
  PDEObjectRec stamped = {(PDEType)0xDDDD, 1, nullptr};
  // A content accepted into itself would hold a reference to itself, and its count could then not
  // fall to zero through the caller's release.
  for (PDEObject bad : {(PDEObject) nullptr, content, clip, font, &stamped}) {
    EXPECT_EQ(Raised([&] { PDEContentAddElem(content, 0, bad); }), PDEErrBadParm);
  }
  // A refused element must not have been acquired: had the failed call kept a reference, the count
  // here would be 2.
  EXPECT_EQ(content->refCount, 1u);
  EXPECT_EQ(clip->refCount, 1u);
  // Every operation wants a content.
  PDEObject path = PDEContentGetElem(content, 0);
  for (PDEObject notContent : {(PDEObject) nullptr, clip, path, &stamped}) {
    char buffer[8];
    EXPECT_EQ(Raised([&] { PDEContentGetNumElems(notContent); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEContentGetElem(notContent, 0); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEContentAddElem(notContent, 0, path); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEContentRemoveElem(notContent, 0); }), PDEErrBadParm);
    EXPECT_EQ(Raised([&] { PDEContentGetAttrs(notContent, buffer, sizeof buffer); }), PDEErrBadParm);
  }
  // The refused calls must have left the list as it was.
  EXPECT_EQ(Ids(content), (std::vector<int>{1, 3}));
  PDERelease(font);
  PDERelease(clip);
  PDERelease(content);
  // Element 2 went at the removal; 1 and 3 follow in list order when the content is destroyed.
  EXPECT_EQ(DestroyedElements(), (std::vector<int>{2, 1, 3}));
}

TEST_F(PDEContents, AnElementTheListHasNoRoomForIsLetGoAgain) {
  PDEContent content = ContentOf({1});
  PDEObject x = NewTestElement(kPDEPath, 9);
  {
    // Makes the allocation fail while the list grows. The inner scope ends the failure before the
    // checks and releases below run.
    FailingAllocator fail(1);
    EXPECT_EQ(Raised([&] { PDEContentAddElem(content, -1, x); }), PDEErrNoMemory);
  }
  // Back to the test's single reference. If the failed call had kept the one it took for the list,
  // x would outlive both releases.
  EXPECT_EQ(x->refCount, 1u);
  EXPECT_EQ(Ids(content), std::vector<int>{1});
  PDERelease(x);
  PDERelease(content);
}

TEST_F(PDEContents, AnElementInTwoContentsOutlivesEitherOne) {
  PDEContent a = ContentOf({1});
  PDEContent b = PDEContentCreate();
  // The element is borrowed from the first content, and adding it gives the second content a
  // reference of its own. The count goes from 1 to 2, so releasing the first content brings it to
  // 1 and not to zero.
  PDEContentAddElem(b, 0, PDEContentGetElem(a, 0));
  PDERelease(a);
  EXPECT_TRUE(DestroyedElements().empty());
  EXPECT_EQ(Ids(b), std::vector<int>{1});
  PDERelease(b);
  EXPECT_EQ(DestroyedElements(), std::vector<int>{1});
}

TEST_F(PDEContents, AttributesAreCopiedOutCutToTheSizeAndZeroedPastTheRecord) {
  PDEContent content = PDEContentCreate();
  PDEContentAttrs set = {};
  set.flags = kPDEContentCacheDevice | kPDEContentFormMatrix;
  // Six different values, 1 to 6 in 16.16 fixed point, so a field copied to the wrong place shows
  // up in the comparison.
  for (int i = 0; i < 6; ++i) set.cacheDevice[i] = (i + 1) << 16;
  set.formBBox[1] = 612 << 16;
  set.formMatrix = {1 << 16, 0, 0, 1 << 16, 5 << 16, 7 << 16};
  set.formXUID = LymObjGetNull();
  PDEContentSetAttrs(content, &set);
  const QSInt32 record = (QSInt32)sizeof(PDEContentAttrs);
  // Nothing at all, two cuts inside the record, the exact record and twice the record, which is
  // the one size that needs zeroing past the end.
  for (QSInt32 size : {0, 4, 28, record, 2 * record}) {
    SCOPED_TRACE(size);
    // The buffer is twice the record and filled with 0xAB, so a byte written beyond the size asked
    // for is noticed. For size 28, the first 28 bytes must match the record and all the later ones
    // must still be 0xAB.
    std::vector<unsigned char> out((size_t)(2 * record), 0xAB);
    PDEContentGetAttrs(content, out.data(), size);
    const QSInt32 copied = size < record ? size : record;
    EXPECT_EQ(std::memcmp(out.data(), &set, (size_t)copied), 0);
    for (QSInt32 i = copied; i < size; ++i) ASSERT_EQ(out[(size_t)i], 0) << i;
    for (QSInt32 i = size; i < 2 * record; ++i) ASSERT_EQ(out[(size_t)i], 0xAB) << i;
  }
  EXPECT_EQ(Raised([&] { PDEContentGetAttrs(content, nullptr, 4); }), PDEErrBadParm);
  // The pointer is valid here, so the negative size alone must cause the error.
  EXPECT_EQ(Raised([&] { PDEContentGetAttrs(content, &set, -1); }), PDEErrBadParm);
  PDERelease(content);
}

TEST_F(PDEContents, TheDumpLineNamesTheFlagsAndCountsTheElements) {
  const struct {
    // Each flag name in the line brings its own trailing space, hence a space before the tab when
    // a flag is set and none after "none". The value 7 has all three flags set.
    QSUns32 flags;
    const char *line;
  } cases[] = {
      {0, "Content flags: none\tNum elems: 2"},
      {kPDEContentCacheDevice, "Content flags: cachedevice \tNum elems: 2"},
      {kPDEContentCharWidth | kPDEContentFormMatrix, "Content flags: charwidth form matrix \tNum elems: 2"},
      {7, "Content flags: cachedevice charwidth form matrix \tNum elems: 2"},
  };
  std::vector<std::string> lines;
  // The lambda captures nothing, so it converts to the plain function pointer that dump takes; the
  // vector travels through the cd argument instead. Pushing the line makes a string of it, so the
  // pointer itself is not kept.
  auto record = [](PDEObject, const char *line, void *cd) -> QSBool {
    static_cast<std::vector<std::string> *>(cd)->push_back(line);
    return true;
  };
  PDEContent content = ContentOf({1, 2});
  const PDEObjectProcs *procs = PDEObjectGetProcs(content);
  ASSERT_NE(procs->dump, nullptr);
  for (const auto &c : cases) {
    PDEContentAttrs attrs = {};
    attrs.flags = c.flags;
    PDEContentSetAttrs(content, &attrs);
    lines.clear();
    // Depth 1 yields the content's line alone, although there are two elements in it.
    EXPECT_TRUE(procs->dump(content, 1, record, &lines));
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
  }
  // From depth 2 on, a line of each element's own after the content's.
  lines.clear();
  procs->dump(content, 2, record, &lines);
  ASSERT_EQ(lines.size(), 3u);
  // rfind with start position 0 can match only at the beginning, so this tests the prefix and
  // leaves the rest of the line open.
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(lines[i].rfind("Path (2) #1 ", 0), 0u) << lines[i];
  PDERelease(content);
}

/* ---- Made from an object ---- */

class PDEContentsFromObjects : public PDEContents {
 protected:
  void SetUp() override {
    PDEContents::SetUp();
    doc = LymDocNew(0);
  }
  void TearDown() override {
    // The objects of a test belong to this document and go with it, so tests do not free them one
    // by one.
    LymDocClose(doc);
    PDEContents::TearDown();
  }
  // An indirect dictionary, which others can refer to. The tests need that to chain dictionaries
  // through "Parent" and to close such a chain into a loop.
  LymObj Dict() { return LymDictNew(doc, 1, 4); }
  LymObj Stream() {
    static const char data[] = "0 0 m 10 10 l S";
    // The size leaves out the terminating zero of the literal, which is not part of the page's
    // operators.
    QSStream source = QSMemStreamOpen(data, (QSInt32)sizeof data - 1);
    LymObj s = LymStreamNew(doc, 1, source, -1, 1, LymDictNew(doc, 0, 1), LymObjGetNull(), -1);
    QSStreamClose(source);
    return s;
  }
  LymDoc doc = nullptr;
};

TEST_F(PDEContentsFromObjects, ResourcesComeFromTheNearestAncestorThatHasThem) {
  LymObj root = Dict(), mid = Dict(), page = Dict(), contents = Stream();
  LymObj rootRes = Dict(), midRes = Dict(), given = Dict();
  LymDictPutValue(mid, A("Parent"), root);
  LymDictPutValue(page, A("Parent"), mid);
  LymDictPutValue(page, A("Contents"), contents);
  struct Case {
    const char *what;
    bool rootHas, midHas;
    // Null when the caller hands in no resources, in which case the search along "Parent" decides.
    const LymObj *resources;  // handed in
    LymObj expected;
  } cases[] = {
      {"none on the chain", false, false, nullptr, LymObjGetNull()},
      {"the root's", true, false, nullptr, rootRes},
      {"the nearest", true, true, nullptr, midRes},
      {"the caller's first", true, true, &given, given},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share the same dictionaries, so what the row before put in is removed first.
    LymDictRemoveKey(root, A("Resources"));
    LymDictRemoveKey(mid, A("Resources"));
    if (c.rootHas) LymDictPutValue(root, A("Resources"), rootRes);
    if (c.midHas) LymDictPutValue(mid, A("Resources"), midRes);
    gParsed = Parsed{};
    // The page has no Resources of its own in any row. In the third row the search stops at mid
    // with midRes and does not go on to rootRes; in the fourth the caller's dictionary wins over
    // both.
    PDEContent content = PDEContentCreateFromLymObj(&page, c.resources);
    EXPECT_EQ(gParsed.calls, 1);
    EXPECT_TRUE(LymObjEqual(gParsed.object, contents));
    EXPECT_TRUE(LymObjEqual(gParsed.resources, c.expected));
    // The type is compared too, so the first row shows that the parser receives a null object when
    // no dictionary on the chain has Resources.
    EXPECT_EQ(LymObjGetType(gParsed.resources), LymObjGetType(c.expected));
    PDERelease(content);
  }
  // A stream is handed over as it is.
  PDEContent content = PDEContentCreateFromLymObj(&contents, &given);
  EXPECT_TRUE(LymObjEqual(gParsed.object, contents));
  EXPECT_TRUE(LymObjEqual(gParsed.resources, given));
  PDERelease(content);
}

TEST_F(PDEContentsFromObjects, TheNullObjectGivesAnEmptyContentWithoutParsing) {
  LymObj null = LymObjGetNull();
  PDEContent content = PDEContentCreateFromLymObj(&null, nullptr);
  EXPECT_EQ(gParsed.calls, 0);
  EXPECT_EQ(PDEContentGetNumElems(content), 0);
  // Starts out non-zero, so a zero afterwards must have been written by the call. The flags lead
  // the record, which is why asking for their size alone is enough.
  QSUns32 flags = 0xFFFF;
  PDEContentGetAttrs(content, &flags, sizeof flags);
  EXPECT_EQ(flags, 0u);
  PDERelease(content);
  // A null pointer is an error, unlike a pointer to the null object, which gives an empty content.
  EXPECT_EQ(Raised([] { PDEContentCreateFromLymObj(nullptr, nullptr); }), PDEErrBadParm);
}

TEST_F(PDEContentsFromObjects, AParentChainThatLoopsOrAParseErrorLeavesNoContent) {
  const struct {
    const char *what;
    int loopLength;  // 0: no loop
    QSErrorCode parseError, expected;
  } cases[] = {
      {"the page its own parent", 1, 0, PDErrTreeInconsistent},
      {"two nodes", 2, 0, PDErrTreeInconsistent},
      {"five nodes", 5, 0, PDErrTreeInconsistent},
      {"the parser fails", 0, PDErrContentBadOperand, PDErrContentBadOperand},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LymObj> chain;
    // Without a loop the chain has three dictionaries. None has Resources, so the search runs
    // along the whole chain, and none has Contents, yet the parser is still called, since its
    // error comes back.
    for (int i = 0; i < (c.loopLength ? c.loopLength : 3); ++i) chain.push_back(Dict());
    for (size_t i = 0; i + 1 < chain.size(); ++i) LymDictPutValue(chain[i], A("Parent"), chain[i + 1]);
    // The last one points back to the first. For length 1 the line above links nothing, and this
    // makes the page its own parent.
    if (c.loopLength) LymDictPutValue(chain.back(), A("Parent"), chain[0]);
    gParsed = Parsed{};
    gParsed.raise = c.parseError;
    PDEContent content = nullptr;
    EXPECT_EQ(Raised([&] { content = PDEContentCreateFromLymObj(&chain[0], nullptr); }), c.expected);
    // The assignment inside the lambda is skipped when the call raises, and the live count of zero
    // shows that the half-made content was released too.
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(PDEObjectCountLive(), 0);
  }
}

// A groff page inherits its Resources from the page tree node; so does the
// same file with the first page made its own Parent, once read.
TEST_F(PDEContents, PagesOfARealFileGetTheirTreesResources) {
  QS_NATIVE_ONLY("groff and qpdf");
  QS_REQUIRE_TOOL("groff");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("fix-qdf");
  qstest::TempFolder dir("pdecontent");
  dir.Write("in.ms", ".TL\nInherited\n.PP\nThe first page.\n.bp\nThe second page.\n");
  const std::string pdf = dir / "groff.pdf", qdf = dir / "qdf.pdf", looped = dir / "looped.pdf";
  // Both write the file on their standard output.
  int status = -1;
  dir.Write("groff.pdf", qstest::CommandOutput("groff -ms -Tpdf " + qstest::ShellQuote(dir / "in.ms"), &status));
  ASSERT_EQ(status, 0);
  // The QDF form without object streams keeps the dictionaries as plain text, which the editing
  // further down relies on.
  ASSERT_EQ(qstest::RunCommand("qpdf --qdf --object-streams=disable " + qstest::ShellQuote(pdf) + " " +
                               qstest::ShellQuote(qdf)),
            0);
  auto open = [](const std::string &path) {
    QSPathName p = QSPathFromCString(path.c_str());
    PDDoc d = nullptr;
    // QSTry catches the error, so the path is released whether or not the document opens. The
    // lambda returns a value, which rules out ASSERT macros, so callers check for null themselves.
    QSErrorCode code = QSTry([&] { d = PDDocOpen(p, nullptr, nullptr, 0); });
    QSFileSysReleasePath(nullptr, p);
    EXPECT_EQ(code, 0u) << path;
    return d;
  };

  PDDoc d = open(pdf);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(PDDocGetNumPages(d), 2);
  for (QSInt32 i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    PDPage page = PDDocAcquirePage(d, i);
    LymObj dict = PDPageGetLymObj(page);
    // A page with Resources of its own would make the rest pass without any inheritance.
    ASSERT_EQ(LymObjGetType(LymDictGetValue(dict, A("Resources"))), LymTypeNull) << "the page has its own";
    LymObj treeRes = LymDictGetValue(LymDictGetValue(dict, A("Parent")), A("Resources"));
    ASSERT_EQ(LymObjGetType(treeRes), LymTypeDict);
    EXPECT_EQ(LymObjGetType(LymDictGetValue(treeRes, A("Font"))), LymTypeDict);
    gParsed = Parsed{};
    PDEContent content = PDEContentCreateFromLymObj(&dict, nullptr);
    EXPECT_TRUE(LymObjEqual(gParsed.resources, treeRes));
    EXPECT_TRUE(LymObjEqual(gParsed.object, LymDictGetValue(dict, A("Contents"))));
    PDERelease(content);
    PDPageRelease(page);
  }
  PDDocClose(d);

  // The first page's Parent made the page itself, then the
  // cross-reference table mended.
  std::string text = qstest::ReadWholeFile(qdf);
  const std::string parent = "/Parent ";
  // The newline keeps "/Type /Pages" from matching, so this finds a page and not a tree node.
  size_t at = text.find("/Type /Page\n");
  ASSERT_NE(at, std::string::npos);
  size_t obj = text.rfind(" 0 obj\n", at), p = text.rfind(parent, at);
  // Parent must lie after the object's header and before its Type, or the edit would hit another
  // object.
  ASSERT_TRUE(obj != std::string::npos && p != std::string::npos && obj < p);
  const size_t number = text.rfind('\n', obj) + 1;
  // Puts the page's own number into its Parent entry: in an object that begins "5 0 obj", "/Parent
  // 2 0 R" becomes "/Parent 5 0 R". The entry may change length, which moves the offsets after it.
  text.replace(p, text.find('\n', p) - p, parent + text.substr(number, obj - number) + " 0 R");
  ASSERT_TRUE(qstest::WriteWholeFile(dir / "edited.pdf", text));
  dir.Write("looped.pdf", qstest::CommandOutput("fix-qdf " + qstest::ShellQuote(dir / "edited.pdf"), &status));
  ASSERT_EQ(status, 0);
  d = open(looped);
  ASSERT_NE(d, nullptr);
  // The reader mends the Parent it walks through; the content then finds
  // the tree's resources.
  PDPage page = PDDocAcquirePage(d, 0);
  LymObj dict = PDPageGetLymObj(page);
  LymObj parentRes = LymDictGetValue(LymDictGetValue(dict, A("Parent")), A("Resources"));
  EXPECT_EQ(LymObjGetType(parentRes), LymTypeDict);
  PDEContent content = nullptr;
  EXPECT_EQ(Raised([&] { content = PDEContentCreateFromLymObj(&dict, nullptr); }), 0u);
  EXPECT_TRUE(LymObjEqual(gParsed.resources, parentRes));
  PDERelease(content);
  PDPageRelease(page);
  PDDocClose(d);
}

/* ---- The scratch document and the default graphics state ---- */

TEST_F(PDEContents, TheScratchDocumentLivesWhileAnyEditObjectDoes) {
  LymDoc scratch = PDEScratchDoc();
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(PDEScratchDoc(), scratch);
  PDEContent a = PDEContentCreate();
  // A resource counts as an edit object as well, so it alone keeps the document open after the
  // content has gone.
  PDEObject other = NewTestResource(kPDEFont, 1);
  PDERelease(a);
  EXPECT_EQ(PDEScratchDoc(), scratch) << "closed while an object lives";
  PDERelease(other);
  // The last content goes with nothing else alive: the document closes.
  PDEContent b = PDEContentCreate();
  PDERelease(b);
  // Asking again after the close gives a usable document. It is not compared with the first
  // handle, since that one no longer stands for an open document.
  LymDoc again = PDEScratchDoc();
  ASSERT_NE(again, nullptr);
  // Closing does nothing while an object lives, and closes it when none.
  PDEObject held = NewTestResource(kPDEFont, 2);
  // The held font makes this call do nothing, so the handle must be the same as before; only the
  // second call, after the release, closes the document.
  PDEScratchDocClose();
  EXPECT_EQ(PDEScratchDoc(), again);
  PDERelease(held);
  PDEScratchDocClose();
}

TEST_F(PDEContents, TheDefaultGraphicsStateIsBlackDeviceGrayWithWidthOneAndMiterTen) {
  // Sixteen bytes more than the record, filled with 0xAB, to show that the tail is zeroed as well.
  std::vector<unsigned char> buffer(sizeof(PDEGraphicState) + 16, 0xAB);
  EXPECT_EQ(Raised([&] { PDEDefaultGState(buffer.data(), (QSInt32)sizeof(PDEGraphicState) - 1); }), PDEErrBadParm);
  PDEDefaultGState(buffer.data(), (QSInt32)buffer.size());
  PDEGraphicState expected = {};
  const auto *gs = reinterpret_cast<const PDEGraphicState *>(buffer.data());
  ASSERT_NE(gs->fillColor.space, nullptr);
  // Fill and stroke point to one color space object that has a single reference between them.
  // Whoever receives the record releases it once, not once for each field.
  EXPECT_EQ(gs->strokeColor.space, gs->fillColor.space);
  EXPECT_EQ(gs->fillColor.space->kind, kPDEColorSpace);
  EXPECT_EQ(gs->fillColor.space->refCount, 1u) << "the record's one reference";
  // The pointer cannot be known beforehand, so it is taken from the result. The fields not set
  // here stay zero, which is also what makes the color black.
  expected.fillColor.space = expected.strokeColor.space = gs->fillColor.space;
  expected.lineWidth = 1 << 16;
  // In 16.16 fixed point ten is 10 * 65536 = 655360.
  expected.miterLimit = 10 << 16;
  expected.flatness = 1 << 16;
  EXPECT_EQ(std::memcmp(gs, &expected, sizeof expected), 0);
  for (size_t i = sizeof expected; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << i;
  PDERelease(gs->fillColor.space);
}

}  // namespace
