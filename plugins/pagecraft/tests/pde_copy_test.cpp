// Copies of object-layer values between documents: what each variant
// carries, the depth limit and reference cycles, stream data, and a page of
// a real file copied into a new document that outside tools then read.
#include "pde_copy.h"

#include <cstring>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pc_test_docs.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_stream_kinds.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace {

using pctest::A;
using pctest::ReadAll;
using pctest::Save;

// Builds the string from the length given, so zero bytes inside the value are kept.
std::string StringOf(LymObj s) {
  QSInt32 n = 0;
  const unsigned char *bytes = LymStringGetBytes(s, &n);
  return std::string(reinterpret_cast<const char *>(bytes), (size_t)n);
}

// An indirect stream of `doc` holding `data`, encoded through `filter` (a
// name, an array of names, or null).
LymObj MakeStream(LymDoc doc, const std::string &data, LymObj filter) {
  LymObj attrs = LymDictNew(doc, 0, 2);
  // With a null filter the key is left out, rather than stored with a null value.
  if (LymObjGetType(filter) != LymTypeNull) LymDictPutValue(attrs, A("Filter"), filter);
  QSStream source = QSMemStreamOpen(data.data(), (QSInt32)data.size());
  // The stream is indirect although its dictionary is made direct; the dictionary belongs to the
  // stream and needs no number of its own.
  LymObj s = LymStreamNew(doc, 1, source, -1, 1, attrs, LymObjGetNull(), -1);
  QSStreamClose(source);
  return s;
}

// Gives each test two empty documents, since a copy has to be told apart from its original by the
// document it belongs to.
class PDECopy : public pctest::PageCraftTest {
 protected:
  void SetUp() override {
    PageCraftTest::SetUp();
    source = LymDocNew(0);
    target = LymDocNew(0);
  }
  void TearDown() override {
    LymDocClose(source);
    LymDocClose(target);
    PageCraftTest::TearDown();
  }
  LymDoc source = nullptr;
  LymDoc target = nullptr;
};

using CopyProc = LymObj(QSCALL *)(LymDoc, LymObj, QSBool);

TEST_F(PDECopy, EachVariantCarriesWhatItsFlagsAllow) {
  struct Case {
    const char *name;
    CopyProc copy;
    // Whether a container inside the copied one is carried along.
    bool nested;
  } cases[] = {
      {"shallow", PDECopyLymObjShallow, false},
      {"deep", PDECopyLymObjDeep, true},
      {"linked", PDECopyLymObjLinked, true},
  };
  // Indirect on purpose: the copies below are asked for with flag 0 and must come out direct, so
  // the flag and not the source decides.
  LymObj dict = LymDictNew(source, 1, 3);
  LymDictPutValue(dict, A("A"), LymIntegerNew(source, 0, 1));
  LymObj array = LymArrayNew(source, 0, 2);
  LymArrayPutElem(array, 0, LymIntegerNew(source, 0, 2));
  LymArrayPutElem(array, 1, LymIntegerNew(source, 0, 3));
  LymDictPutValue(dict, A("B"), array);
  LymDictPutValue(dict, A("C"), LymStringNew(source, 0, "x", 1));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LymObj copy = c.copy(target, dict, 0);
    ASSERT_EQ(LymObjGetType(copy), LymTypeDict);
    EXPECT_FALSE(LymObjIsIndirect(copy));
    EXPECT_EQ(LymObjGetDoc(copy), target);
    EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(copy, A("A"))), 1);
    EXPECT_EQ(StringOf(LymDictGetValue(copy, A("C"))), "x");
    LymObj b = LymDictGetValue(copy, A("B"));
    if (!c.nested) {
      // The shallow copy leaves out the key of a nested container altogether and does not put an
      // empty array in its place.
      EXPECT_FALSE(LymDictHasKey(copy, A("B")));
      continue;
    }
    ASSERT_EQ(LymObjGetType(b), LymTypeArray);
    EXPECT_EQ(LymObjGetDoc(b), target);
    ASSERT_EQ(LymArrayGetLength(b), 2);
    EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(b, 0)), 2);
    EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(b, 1)), 3);
  }
  // -1 follows the source; the variants take a plain flag for the top.
  EXPECT_TRUE(LymObjIsIndirect(PDECopyLymObj(target, dict, -1, 1, 1)));
  // The dictionary was made indirect and the array direct, so following the source gives one copy
  // of each sort.
  EXPECT_FALSE(LymObjIsIndirect(PDECopyLymObj(target, array, -1, 1, 1)));
  // The flag works the other way too: a direct array becomes an indirect copy.
  EXPECT_TRUE(LymObjIsIndirect(PDECopyLymObjDeep(target, array, 1)));
}

TEST_F(PDECopy, LinkedKeepsReferencesIntoTheTargetAndLeavesOutOthers) {
  // Both integers are indirect and differ in their document, which is what the linked variant goes
  // by. The arrays that hold them are made in the source.
  LymObj own = LymIntegerNew(target, 1, 7);
  LymObj foreign = LymIntegerNew(source, 1, 8);
  struct Case {
    const char *name;
    std::vector<LymObj> elements;
    CopyProc copy;
    // In the third row the foreign 8 is dropped, the direct 9 is copied and moves up to index 0,
    // and the 7 follows at index 1, so the result is {9, 7} with length 2.
    std::vector<QSInt32> values;  // of the copy's elements
    bool firstIsOwn;              // the copy's first element is `own` itself
  } cases[] = {
      {"own object kept", {own}, PDECopyLymObjLinked, {7}, true},
      {"foreign object left out", {foreign}, PDECopyLymObjLinked, {}, false},
      {"no gap where one is left out", {foreign, LymIntegerNew(source, 0, 9), own}, PDECopyLymObjLinked, {9, 7}, false},
      {"deep copies both", {own, foreign}, PDECopyLymObjDeep, {7, 8}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LymObj array = LymArrayNew(source, 0, 3);
    for (size_t i = 0; i < c.elements.size(); ++i) LymArrayPutElem(array, (QSInt32)i, c.elements[i]);
    LymObj copy = c.copy(target, array, 0);
    // Has to stop the test on a mismatch, as the loop below indexes the copy by the expected
    // values.
    ASSERT_EQ(LymArrayGetLength(copy), (QSInt32)c.values.size());
    for (size_t i = 0; i < c.values.size(); ++i) {
      LymObj e = LymArrayGetElem(copy, (QSInt32)i);
      EXPECT_EQ(LymIntegerGetValue(e), c.values[i]);
      // A direct value has no identity of its own, so the document is checked for references only.
      if (LymObjIsIndirect(e)) {
        EXPECT_EQ(LymObjGetDoc(e), target) << i;
      }
    }
    if (c.firstIsOwn) {
      EXPECT_TRUE(LymObjEqual(LymArrayGetElem(copy, 0), own));
    }
  }
  // The deep copy made new objects rather than sharing the target's.
  LymObj array = LymArrayNew(source, 0, 1);
  LymArrayPutElem(array, 0, own);
  LymObj deep = PDECopyLymObjDeep(target, array, 0);
  EXPECT_TRUE(LymObjIsIndirect(LymArrayGetElem(deep, 0)));
  // Equality of objects goes by identity for references, so the new integer differs from the old
  // one although both hold 7.
  EXPECT_FALSE(LymObjEqual(LymArrayGetElem(deep, 0), own));
}

enum class Nest { DirectArrays, IndirectDicts, Streams };

// A chain of `levels` containers below the top one; the innermost holds 42.
LymObj Chain(LymDoc doc, Nest kind, int levels) {
  // Built from the inside out: the value comes first and each round wraps what there is so far in
  // one more container.
  LymObj inner = LymIntegerNew(doc, 0, 42);
  // Runs once more than `levels`, because the top container is level 0. With 20 there are 21
  // containers, and the innermost sits exactly at the limit.
  for (int i = 0; i <= levels; ++i) {
    LymObj outer;
    if (kind == Nest::DirectArrays) {
      outer = LymArrayNew(doc, 0, 1);
      LymArrayPutElem(outer, 0, inner);
    } else if (kind == Nest::IndirectDicts) {
      outer = LymDictNew(doc, 1, 1);
      LymDictPutValue(outer, A("Next"), inner);
    } else {
      outer = MakeStream(doc, "q Q", LymObjGetNull());
      // Putting a value into a stream sets it in the stream's dictionary, so streams chain through
      // the same key as dictionaries.
      LymDictPutValue(outer, A("Next"), inner);
    }
    inner = outer;
  }
  return inner;
}

// One step towards the inner value. Streams take the second branch along with dictionaries, as
// their entries are read the same way.
LymObj Down(LymObj obj) {
  return LymObjGetType(obj) == LymTypeArray ? LymArrayGetElem(obj, 0) : LymDictGetValue(obj, A("Next"));
}

TEST_F(PDECopy, ContainersTwentyLevelsDownAreCopiedAndTwentyOneRaise) {
  struct Case {
    const char *name;
    Nest kind;
    int levels;
    // Zero where the copy must succeed. The depth limit is reported with the array error for
    // dictionaries and streams too.
    QSErrorCode want;
  } cases[] = {
      {"arrays 20", Nest::DirectArrays, 20, 0}, {"arrays 21", Nest::DirectArrays, 21, QSErrArrayTooBig},
      {"dicts 20", Nest::IndirectDicts, 20, 0}, {"dicts 21", Nest::IndirectDicts, 21, QSErrArrayTooBig},
      {"streams 20", Nest::Streams, 20, 0},     {"streams 21", Nest::Streams, 21, QSErrArrayTooBig},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LymObj top = Chain(source, c.kind, c.levels);
    // The error is raised many calls down. An equal depth afterwards shows that each exception
    // frame entered on the way was also left.
    const QSInt32 frames = QSExceptionFrameDepth();
    LymObj copy{};
    EXPECT_EQ(QSTry([&] { copy = PDECopyLymObjDeep(target, top, 1); }), c.want);
    EXPECT_EQ(QSExceptionFrameDepth(), frames);
    if (c.want) continue;
    // As many steps as there are containers: 21 for the rows that succeed, after which the copy
    // stands at the value 42.
    for (int i = 0; i <= c.levels; ++i) {
      ASSERT_EQ(LymObjGetDoc(copy), target) << i;
      copy = Down(copy);
    }
    EXPECT_EQ(LymIntegerGetValue(copy), 42);
  }
}

TEST_F(PDECopy, AReferenceCycleEndsInTheDepthError) {
  // A dictionary that holds itself.
  LymObj self = LymDictNew(source, 1, 1);
  LymDictPutValue(self, A("Self"), self);
  // A page tree whose page points back at it.
  LymObj pages = LymDictNew(source, 1, 2);
  LymObj page = LymDictNew(source, 1, 2);
  LymDictPutValue(page, A("Parent"), pages);
  LymObj kids = LymArrayNew(source, 0, 1);
  // The way round is page, Parent, pages, Kids and page again, with a direct array in between.
  LymArrayPutElem(kids, 0, page);
  LymDictPutValue(pages, A("Kids"), kids);
  // A stream whose dictionary names the stream.
  LymObj stream = MakeStream(source, "0 0 m", LymObjGetNull());
  LymDictPutValue(stream, A("Me"), stream);
  // A stream's dictionary is always copied whole, so a linked copy of the
  // stream runs into its cycle as well.
  struct Case {
    const char *name;
    LymObj top;
    // Zero where a linked copy gets through because it leaves the reference out instead of
    // following it.
    QSErrorCode linked;
  } cases[] = {{"dictionary", self, 0}, {"page tree", page, 0}, {"stream", stream, QSErrArrayTooBig}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QSInt32 frames = QSExceptionFrameDepth();
    // The deep copy follows references without noticing that it has been there before, so it is
    // the depth limit that ends the cycle.
    EXPECT_EQ(QSTry([&] { PDECopyLymObjDeep(target, c.top, 1); }), QSErrArrayTooBig);
    // Linked into another document, the cycle's references are left out.
    LymObj linked = LymObjGetNull();
    EXPECT_EQ(QSTry([&] { linked = PDECopyLymObjLinked(target, c.top, 1); }), c.linked);
    if (!c.linked) {
      EXPECT_EQ(LymObjGetDoc(linked), target);
    }
    EXPECT_EQ(QSExceptionFrameDepth(), frames);
  }
}

// Live objects of a saved file, as qpdf counts them.
int ObjectsInFile(const std::string &path) {
  std::string xref = qstest::CommandOutput("qpdf --show-xref " + qstest::ShellQuote(path));
  int n = 0;
  // Moving on by one after a match is enough to reach the next. Objects packed into object streams
  // are listed as "compressed", which does not contain the word searched for, and so they are not
  // counted.
  for (size_t at = 0; (at = xref.find("uncompressed", at)) != std::string::npos; ++at) ++n;
  return n;
}

// A page of 612 by 792 points in 16.16 fixed point.
const QSFixedRect kLetter = {0, 792 << 16, 612 << 16, 0};

TEST_F(PDECopy, AStreamCopyCarriesItsEncodedDataAndDecodesToTheSameBytes) {
  qstest::TempFolder dir("pdecopy");
  std::string data;
  // About 36 bytes a line, so over a hundred thousand bytes in all: enough that the data does not
  // pass in one small read, and repetitive enough for Flate to shrink it.
  for (int i = 0; i < 3000; ++i) data += "BT /F1 12 Tf 72 " + std::to_string(i % 700) + " Td (line) Tj ET\n";
  struct Case {
    const char *name;
    std::vector<const char *> filters;
    CopyProc copy;
  } cases[] = {
      {"plain", {}, PDECopyLymObjDeep},
      {"flate", {"FlateDecode"}, PDECopyLymObjDeep},
      {"hex and flate", {"ASCIIHexDecode", "FlateDecode"}, PDECopyLymObjDeep},
      {"flate, shallow", {"FlateDecode"}, PDECopyLymObjShallow},
  };
  // The streams are written to a file and read back, so that they hold
  // their data encoded, as streams of a file do.
  PDDoc made = PDDocCreate();
  PDPageRelease(PDDocCreatePage(made, -1, kLetter));
  LymDoc m = PDDocGetLymDoc(made);
  const QSInt32 rows = (QSInt32)(sizeof cases / sizeof cases[0]);
  for (QSInt32 i = 0; i < rows; ++i) {
    LymObj filter = LymObjGetNull();
    // One filter is written as a name and several as an array of names, the two forms that PDF
    // allows; with none the filter stays null.
    if (cases[i].filters.size() == 1) filter = LymNameNew(m, 0, A(cases[i].filters[0]));
    if (cases[i].filters.size() > 1) {
      filter = LymArrayNew(m, 0, 2);
      // The current length as the index appends the name, which keeps the order of the filters.
      for (const char *f : cases[i].filters) LymArrayPutElem(filter, LymArrayGetLength(filter), LymNameNew(m, 0, A(f)));
    }
    // Hung from the catalog as S0, S1 and so on, so each stream is reachable when the file is
    // written and can be found by its row after reopening.
    LymDictPutValue(LymDocGetRoot(m), A(("S" + std::to_string(i)).c_str()), MakeStream(m, data, filter));
  }
  Save(made, dir / "streams.pdf");
  PDDocClose(made);
  QSPathName p = QSPathFromCString((dir / "streams.pdf").c_str());
  PDDoc file = PDDocOpen(p, nullptr, nullptr, 0);
  QSFileSysReleasePath(nullptr, p);
  for (QSInt32 i = 0; i < rows; ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    LymObj s = LymDictGetValue(LymDocGetRoot(PDDocGetLymDoc(file)), A(("S" + std::to_string(i)).c_str()));
    ASSERT_EQ(LymObjGetType(s), LymTypeStream);
    // The flag asks for a direct copy, but a stream in PDF is always indirect, so the copy must
    // come out indirect all the same.
    LymObj copy = c.copy(target, s, 0);
    ASSERT_EQ(LymObjGetType(copy), LymTypeStream);
    EXPECT_TRUE(LymObjIsIndirect(copy));
    EXPECT_EQ(LymObjGetDoc(copy), target);
    // Mode 1 reads the data as stored, still encoded, and mode 2 reads it decoded.
    std::string encoded = ReadAll(LymStreamOpenData(s, 1));
    // Guards the test itself: with a filter the stored bytes must differ from the data, or the
    // comparison below would say nothing about encoded data.
    EXPECT_EQ(encoded == data, c.filters.empty());
    // Compared inside EXPECT_TRUE so that a failure does not print both strings in full.
    EXPECT_TRUE(ReadAll(LymStreamOpenData(copy, 1)) == encoded);
    EXPECT_TRUE(ReadAll(LymStreamOpenData(copy, 2)) == data);
    LymObj filter = LymDictGetValue(copy, A("Filter"));
    // The copy has to keep the form of the entry as well, since the encoded bytes can be read only
    // with the filters that go with them.
    EXPECT_EQ(LymObjGetType(filter), c.filters.empty()       ? LymTypeNull
                                     : c.filters.size() == 1 ? LymTypeName
                                                             : LymTypeArray);
  }
  PDDocClose(file);
}

TEST_F(PDECopy, AFailedCopyLeavesNothingInTheTarget) {
  QS_NATIVE_ONLY("qpdf");
  QS_REQUIRE_TOOL("qpdf");
  qstest::TempFolder dir("pdecopy");
  PDDoc before = PDDocCreate();
  PDPageRelease(PDDocCreatePage(before, -1, kLetter));
  Save(before, dir / "before.pdf");
  PDDocClose(before);

  PDDoc doc = PDDocCreate();
  PDPageRelease(PDDocCreatePage(doc, -1, kLetter));
  // Five levels past the limit of 20, so copies of the outer dictionaries may already be under way
  // when the error comes.
  LymObj tooDeep = Chain(source, Nest::IndirectDicts, 25);
  LymObj cycle = LymDictNew(source, 1, 2);
  // The indirect string and the stream are further objects that the failing copy could leave
  // behind in the target, besides the dictionaries.
  LymDictPutValue(cycle, A("Text"), LymStringNew(source, 1, "abc", 3));
  LymDictPutValue(cycle, A("Data"), MakeStream(source, "data", LymObjGetNull()));
  LymDictPutValue(cycle, A("Self"), cycle);
  for (LymObj top : {tooDeep, cycle})
    EXPECT_EQ(QSTry([&] { PDECopyLymObjDeep(PDDocGetLymDoc(doc), top, 1); }), QSErrArrayTooBig);
  // Saved after both failed copies, so an object left by either would be in the file. The document
  // is otherwise made just like the one saved as before.pdf.
  Save(doc, dir / "after.pdf");
  PDDocClose(doc);
  EXPECT_TRUE(qstest::QpdfAccepts(dir / "after.pdf"));
  // If qpdf printed nothing, both counts would be zero and equal, so the first is required to be
  // above zero.
  EXPECT_GT(ObjectsInFile(dir / "before.pdf"), 0);
  EXPECT_EQ(ObjectsInFile(dir / "after.pdf"), ObjectsInFile(dir / "before.pdf"));
}

TEST_F(PDECopy, APageOfARealFileCopiedIntoANewDocumentSavesSoundAndShowsTheSame) {
  QS_NATIVE_ONLY("gs, qpdf and poppler");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  QS_REQUIRE_TOOL("pdftotext");
  qstest::TempFolder dir("pdecopy");
  // Embedded compact fonts: streams three levels below the page's resources.
  dir.Write("page.ps",
            "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Copied across documents) show\n"
            "/Times-Bold findfont 18 scalefont setfont 72 650 moveto (A second line) show\n"
            "4 setlinewidth 72 600 moveto 400 600 lineto stroke showpage\n");
  std::string from = dir / "from.pdf", to = dir / "to.pdf";
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress -o " +
                               qstest::ShellQuote(from) + " " + qstest::ShellQuote(dir / "page.ps")),
            0);

  PDDoc src = pctest::Open(from);
  PDPage srcPage = PDDocAcquirePage(src, 0);
  LymObj srcDict = PDPageGetLymObj(srcPage);

  PDDoc dst = PDDocCreate();
  PDPage dstPage = PDDocCreatePage(dst, -1, kLetter);
  LymObj dstDict = PDPageGetLymObj(dstPage);
  LymDoc t = PDDocGetLymDoc(dst);
  // Only these entries are copied. A deep copy of the whole page would follow Parent into the page
  // tree and back, and end in the depth error. MediaBox replaces the size the page was created
  // with, so both files are drawn to the same dimensions.
  for (const char *key : {"Resources", "Contents", "MediaBox"})
    LymDictPutValue(dstDict, A(key), PDECopyLymObjDeep(t, LymDictGetValue(srcDict, A(key)), 0));
  // Both pages are given back before their documents close.
  PDPageRelease(dstPage);
  PDPageRelease(srcPage);
  Save(dst, to);
  PDDocClose(dst);
  PDDocClose(src);

  EXPECT_TRUE(qstest::QpdfAccepts(to));
  // The dash makes pdftotext write to its standard output, where CommandOutput picks it up.
  auto text = [](const std::string &f) { return qstest::CommandOutput("pdftotext " + qstest::ShellQuote(f) + " -"); };
  // Makes sure there is text to compare; two empty results would be equal as well.
  EXPECT_NE(text(from).find("Copied across documents"), std::string::npos);
  EXPECT_EQ(text(to), text(from));
  // A low resolution is enough to show a missing font or line: at 40 dots per inch a page of 612
  // by 792 points is 340 by 440 pixels.
  std::string drawn = pctest::Pixels(from, "-r 40 -gray");
  EXPECT_GT(drawn.size(), 1000u);
  EXPECT_TRUE(drawn == pctest::Pixels(to, "-r 40 -gray")) << "the copied page draws differently";
}

// The same file cut short at several places and opened with repair: each
// copy either succeeds and saves sound or fails with the reader's code,
// leaving the frames as they were.
TEST_F(PDECopy, ACutRealFileCopiesOrFailsCleanly) {
  QS_NATIVE_ONLY("gs and qpdf");
  QS_REQUIRE_TOOL("gs");
  QS_REQUIRE_TOOL("qpdf");
  qstest::TempFolder dir("pdecopy");
  dir.Write("page.ps", "%!PS\n/Times-Roman findfont 20 scalefont setfont 72 700 moveto (Cut short) show showpage\n");
  std::string whole = dir / "whole.pdf";
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress -o " +
                               qstest::ShellQuote(whole) + " " + qstest::ShellQuote(dir / "page.ps")),
            0);
  const std::string bytes = qstest::ReadWholeFile(whole);
  // Makes sure the cuts fall into a file of some size; at 2001 bytes the shortest piece, 35
  // percent, would still have 700.
  ASSERT_GT(bytes.size(), 2000u);
  int copied = 0;
  for (int percent : {35, 55, 70, 85, 95}) {
    SCOPED_TRACE(percent);
    std::string cut =
        dir.Write("cut" + std::to_string(percent) + ".pdf", bytes.substr(0, bytes.size() * percent / 100));
    QSPathName p = QSPathFromCString(cut.c_str());
    PDDoc src = nullptr;
    // The last argument asks for repair, which a file without its end needs; the other tests here
    // pass 0.
    QSErrorCode opened = QSTry([&] { src = PDDocOpen(p, nullptr, nullptr, 1); });
    QSFileSysReleasePath(nullptr, p);
    // A piece that cannot be opened even with repair is an allowed outcome, and there is no
    // document to close.
    if (opened) continue;
    PDDoc dst = PDDocCreate();
    PDPage dstPage = PDDocCreatePage(dst, -1, kLetter);
    // Taken after the opening, so the check below covers the copying alone.
    const QSInt32 frames = QSExceptionFrameDepth();
    QSErrorCode err = QSTry([&] {
      PDPage srcPage = PDDocAcquirePage(src, 0);
      LymObj srcDict = PDPageGetLymObj(srcPage);
      // The inner QSTry holds back an error from the copy until the source page has been released;
      // the error is then raised again so that the outer one returns it. If acquiring the page
      // fails, nothing needs releasing and the error goes straight to the outer one.
      QSErrorCode inner = QSTry([&] {
        for (const char *key : {"Resources", "Contents"}) {
          LymObj copy = PDECopyLymObjDeep(PDDocGetLymDoc(dst), LymDictGetValue(srcDict, A(key)), 0);
          LymDictPutValue(PDPageGetLymObj(dstPage), A(key), copy);
        }
      });
      PDPageRelease(srcPage);
      if (inner) QSRaise(inner);
    });
    EXPECT_EQ(QSExceptionFrameDepth(), frames);
    PDPageRelease(dstPage);
    // After an error the target page may have its Resources but no Contents, so only a complete
    // copy is saved and checked.
    if (!err) {
      ++copied;
      std::string out = dir / ("copy" + std::to_string(percent) + ".pdf");
      Save(dst, out);
      EXPECT_TRUE(qstest::QpdfAccepts(out));
    }
    PDDocClose(dst);
    PDDocClose(src);
  }
  // Without this the test would also pass if all the pieces failed to open or to copy.
  EXPECT_GT(copied, 0);
}

}  // namespace
