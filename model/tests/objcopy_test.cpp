// Object copy between documents and the deep comparison.
#include "nav_test_util.h"
#include "pd_objcopy.h"
#include "pd_save.h"
#include "qs_stream_kinds.h"

using namespace modeltest;

namespace {

// Copies object graphs between documents and checks shape, values and sharing of the result. A
// Recorder travels as client data through the three callbacks: Filter logs a reference and answers
// what to do with it, Copied notes source and copy, and Fixup logs the places settled late. The
// answers are set in the Recorder before the copy starts, and its logs are read afterwards. Tests
// of the plain copy pass null callbacks instead. ObjectCopy supplies an empty destination
// document.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::pair<LymObj, LymObj>> copied;
  // key atom -> answer; others 1.
  std::vector<std::pair<QSAtom, QSInt32>> answers;
  // Handed over with any answer taken from answers; it has to suit the destination document.
  LymObj out = LymObjGetNull();
  // The test sets rootSource before copying; Copied fills in rootCopy when that object is
  // announced.
  LymObj rootSource = LymObjGetNull(), rootCopy = LymObjGetNull();
  bool replaceWithRootCopy = false;
  bool sameChild = false;
};

// The call is logged before anything is decided. Then sameChild wins over the root replacement,
// which wins over answers, where the first entry with the key counts. A key without an entry gets
// LymCopyChild, and out is left alone.
QSInt32 QSCALL Filter(void *data, LymObj child, LymObj, QSAtom key, QSInt32 index, LymObj *out) {
  auto *r = static_cast<Recorder *>(data);
  r->calls.push_back(std::string("filter ") + QSAtomGetString(key) + " " + std::to_string(index));
  if (r->sameChild) {
    *out = child;
    return LymCopyReplace;
  }
  if (r->replaceWithRootCopy && LymObjEqual(child, r->rootSource)) {
    *out = r->rootCopy;
    return LymCopyReplace;
  }
  for (auto &a : r->answers)
    if (a.first == key) {
      *out = r->out;
      return a.second;
    }
  return LymCopyChild;
}

void QSCALL Copied(void *data, LymObj source, LymObj copy) {
  auto *r = static_cast<Recorder *>(data);
  r->copied.push_back({source, copy});
  // Filter hands this copy out for references back to the root, so the root must be announced
  // before the references below it are filtered.
  if (LymObjEqual(source, r->rootSource)) r->rootCopy = copy;
}

// Whether the parent is filled is judged by its Last key, so a test that checks this ends its
// dictionary with /Last 1.
void QSCALL Fixup(void *data, LymObj parentCopy, LymObj, QSAtom key, QSInt32 index) {
  auto *r = static_cast<Recorder *>(data);
  // The parent's copy is already filled when its fix-ups come.
  r->calls.push_back(std::string("fixup ") + QSAtomGetString(key) + " " + std::to_string(index) + " of " +
                     (LymDictHasKey(parentCopy, QSAtom_Last) ? "filled" : "empty"));
}

const LymObjCopyProcsRec kProcs = {Filter, Copied, Fixup};

class ObjectCopy : public NavTest {
 protected:
  PDDoc target = nullptr;
  LymDoc dest = nullptr;
  // The base set-up has to come first, as the destination is created with the model's own
  // functions. dest is the object-level view of target, not a second document.
  void SetUp() override {
    NavTest::SetUp();
    target = PDDocCreate();
    dest = PDDocGetLymDoc(target);
  }
};

// Doc uses numbers 1 to 3 for catalog, tree root and page, so the test's objects start at 4.
// Object 5 is reached through X, Y and Z and object 4 through Self and Up, yet each gets one copy,
// which the repeated references share.
TEST_F(ObjectCopy, CyclesAndSharedObjectsKeepTheirShape) {
  PdfFile f = Doc("/Root 4 0 R");
  f.Add(4, "<< /Self 4 0 R /X 5 0 R /Y [5 0 R (text)] /Z << /W 5 0 R >> /Last 1 >>");
  f.Add(5, "<< /Up 4 0 R /N 7 >>");
  PDDoc doc = Open(f);
  Recorder r;
  r.rootSource = Ref(doc, 4);
  LymObj copy = LymObjCopy(Ref(doc, 4), dest, &kProcs, &r);
  EXPECT_TRUE(LymObjIsIndirect(copy));
  EXPECT_EQ(LymObjGetDoc(copy), dest);
  EXPECT_TRUE(LymObjEqual(Get(copy, "Self"), copy));
  LymObj x = Get(copy, "X");
  EXPECT_TRUE(LymObjEqual(LymArrayGetElem(Get(copy, "Y"), 0), x));
  EXPECT_TRUE(LymObjEqual(Get(Get(copy, "Z"), "W"), x));
  EXPECT_TRUE(LymObjEqual(Get(x, "Up"), copy));
  EXPECT_EQ(Int(Get(x, "N")), 7);
  EXPECT_EQ(Str(LymArrayGetElem(Get(copy, "Y"), 1)), "text");
  EXPECT_FALSE(LymObjEqual(x, Ref(doc, 5)));
  // Each indirect source is announced once; the direct string is never
  // offered to the filter.
  EXPECT_EQ(r.copied.size(), 2u);
  for (const std::string &c : r.calls) EXPECT_EQ(c.find("filter 1"), std::string::npos) << c;
  // Both graphs contain cycles, so this also shows that the comparison ends on them.
  EXPECT_TRUE(LymObjDeepEqual(Ref(doc, 4), copy));
}

// P and Parent are answered with a fix-up value, Drop with null, and Keep has no entry and gets
// the default. P and Parent name the same object 5, yet each place gets its own fix-up.
TEST_F(ObjectCopy, FilterAnswersDecideEachReference) {
  PdfFile f = Doc("");
  f.Add(4, "<< /P 5 0 R /Parent 5 0 R /Drop 6 0 R /Keep 6 0 R /Last 1 >>");
  f.Add(5, "<< /Kind (page) >>");
  f.Add(6, "<< /Kind (other) >>");
  PDDoc doc = Open(f);
  Recorder r;
  // Made in dest, because it becomes a value inside the copy there.
  r.out = LymIntegerNew(dest, 0, 99);
  r.answers = {{QSAtom_P, LymCopyFixup}, {QSAtom_Parent, LymCopyFixup}, {A("Drop"), LymCopyNull}};
  LymObj copy = LymObjCopy(Ref(doc, 4), dest, &kProcs, &r);
  EXPECT_EQ(Int(Get(copy, "P")), 99);
  EXPECT_EQ(Int(Get(copy, "Parent")), 99);
  // Settled once as null, object 6 stays null in every place.
  EXPECT_EQ(LymObjGetType(Get(copy, "Drop")), LymTypeNull);
  EXPECT_EQ(LymObjGetType(Get(copy, "Keep")), LymTypeNull);
  std::vector<std::string> fixups;
  // True when the text starts with "fixup"; the filter calls in the same log are passed over.
  for (const std::string &c : r.calls)
    if (c.rfind("fixup", 0) == 0) fixups.push_back(c);
  EXPECT_EQ(fixups, (std::vector<std::string>{"fixup P 0 of filled", "fixup Parent 1 of filled"}));

  // Answer 3 with the child itself: a copy within one document that shares
  // every indirect object.
  Recorder same;
  same.sameChild = true;
  LymObj shallow = LymObjCopy(Ref(doc, 4), PDDocGetLymDoc(doc), &kProcs, &same);
  // The root is a new object even though the filter answers each reference with the child itself:
  // the filter decides about children, not about the object the copy starts from.
  EXPECT_FALSE(LymObjEqual(shallow, Ref(doc, 4)));
  EXPECT_TRUE(LymObjEqual(Get(shallow, "P"), Ref(doc, 5)));
  EXPECT_TRUE(LymObjEqual(Get(shallow, "Drop"), Ref(doc, 6)));
}

// The annotation's P leads back to the page being copied. Filter answers it with rootCopy, which
// is still null if the page has not been announced by then.
TEST_F(ObjectCopy, AReferenceBackToTheRootTakesTheRootsCopy) {
  PdfFile f = Doc("");
  f.Add(4, "<< /Type /Page /Annots [5 0 R] /Rotate 90 >>");
  f.Add(5, "<< /Subtype /Text /P 4 0 R >>");
  PDDoc doc = Open(f);
  Recorder r;
  r.rootSource = Ref(doc, 4);
  r.replaceWithRootCopy = true;
  LymObj copy = LymObjCopy(Ref(doc, 4), dest, &kProcs, &r);
  EXPECT_TRUE(LymObjEqual(copy, r.rootCopy));
  EXPECT_EQ(Int(Get(copy, "Rotate")), 90);
  LymObj annot = LymArrayGetElem(Get(copy, "Annots"), 0);
  EXPECT_TRUE(LymObjEqual(Get(annot, "P"), copy));
  EXPECT_EQ(Name(Get(copy, "Type")), "Page");
}

// Indirect values turn into null at any depth, as Ref inside Info shows, while direct ones beside
// them are copied. The starting object may itself be indirect.
TEST_F(ObjectCopy, DirectCopyDropsEveryIndirectObject) {
  PdfFile f = Doc("");
  f.Add(4,
        "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources 6 0 R /MediaBox [0 0 200 300] "
        "/Info << /Who (me) /Ref 6 0 R >> >>");
  f.Add(5, "<< /Length 0 >>\nstream\n\nendstream");
  f.Add(6, "<< /Font << >> >>");
  PDDoc doc = Open(f);
  LymObj copy = LymObjCopyDirect(Ref(doc, 4), dest);
  for (const char *k : {"Parent", "Contents", "Resources"}) EXPECT_EQ(LymObjGetType(Get(copy, k)), LymTypeNull) << k;
  EXPECT_EQ(Int(LymArrayGetElem(Get(copy, "MediaBox"), 3)), 300);
  EXPECT_EQ(Str(Get(Get(copy, "Info"), "Who")), "me");
  EXPECT_EQ(LymObjGetType(Get(Get(copy, "Info"), "Ref")), LymTypeNull);
  // Starting from a direct array gives a direct array, not a new indirect object.
  LymObj direct = LymObjCopyDirect(Get(Ref(doc, 4), "MediaBox"), dest);
  EXPECT_FALSE(LymObjIsIndirect(direct));
  EXPECT_EQ(LymArrayGetLength(direct), 4);
}

// The data is not valid Flate, so a copy that decoded it could not give back the same 16 bytes.
// The length, the filter name and the deep comparison all refer to the stored form.
TEST_F(ObjectCopy, StreamsCopyTheirStoredBytesOnly) {
  PdfFile f = Doc("");
  f.Add(4, "<< /Filter /FlateDecode /Extra [1 2] >>\nstream\nnot really flate\nendstream");
  f.Add(5, "<< /F (../../etc/passwd) >>\nstream\ninside\nendstream");
  f.Add(6, "<< /Filter /FlateDecode /Extra [1 2] >>\nstream\nnot really flatE\nendstream");
  PDDoc doc = Open(f);
  LymObj s = LymObjCopy(Ref(doc, 4), dest, nullptr, nullptr);
  ASSERT_EQ(LymObjGetType(s), LymTypeStream);
  EXPECT_EQ(LymStreamGetLength(s), 16);
  EXPECT_EQ(Name(Get(LymStreamGetDict(s), "Filter")), "FlateDecode");
  EXPECT_TRUE(LymObjDeepEqual(Ref(doc, 4), s));
  EXPECT_FALSE(LymObjDeepEqual(Ref(doc, 4), Ref(doc, 6)));  // one byte differs
  LymObj ext = LymObjCopy(Ref(doc, 5), dest, nullptr, nullptr);
  EXPECT_EQ(Str(Get(LymStreamGetDict(ext), "F")), "../../etc/passwd");
  // The dictionary's F names an external file; this flag asks for the bytes held in the PDF
  // itself. The zeroed buffer ends the 6 bytes read as a C string.
  QSStream data = LymStreamOpenData(ext, 0 | LymStreamInFileOnly);
  char buf[16] = {0};
  EXPECT_EQ(QSStreamRead(buf, 1, sizeof buf, data), 6);
  QSStreamClose(data);
  EXPECT_STREQ(buf, "inside");
}

// The comparison is one-sided for dictionaries: P against Q is equal because A matches, Q against
// P is not because P lacks B. Arrays must agree in length, so R with 4 elements differs from U
// with 2. C1 and C2 each point to themselves and must compare equal without looping.
TEST_F(ObjectCopy, DeepEqualLooksOnlyAtTheFirstsKeys) {
  PdfFile f =
      Doc("/P << /A 1 >> /Q << /A 1 /B 2 >> /R [1 (x) /n 1.5] /S [1 (x) /n 1.5] /T [1 (y) /n 1.5] "
          "/U [1 (x)] /C1 6 0 R /C2 7 0 R /C3 8 0 R");
  f.Add(6, "<< /Next 6 0 R /V 1 >>");
  f.Add(7, "<< /Next 7 0 R /V 1 >>");
  f.Add(8, "<< /Next 6 0 R /V 2 >>");
  PDDoc doc = Open(f);
  LymObj c = PDDocGetCatalog(doc);
  struct Case {
    const char *a, *b;
    bool equal;
  };
  const Case cases[] = {{"P", "Q", true},  {"Q", "P", false},  {"R", "S", true},    {"R", "T", false},
                        {"R", "U", false}, {"C1", "C2", true}, {"C1", "C3", false}, {"P", "R", false}};
  for (const Case &k : cases) EXPECT_EQ(LymObjDeepEqual(Get(c, k.a), Get(c, k.b)) != 0, k.equal) << k.a << k.b;
  EXPECT_TRUE(LymObjDeepEqual(LymObjGetNull(), LymObjGetNull()));
}

// A copy that called itself for each Next would go 20000 calls deep here. The deep comparison
// below runs over the same chain.
TEST_F(ObjectCopy, LongChainsCopyWithoutRecursion) {
  PDDoc src = PDDocCreate();
  LymDoc lym = PDDocGetLymDoc(src);
  const int n = 20000;
  LymObj head = LymDictNew(lym, 1, 2), node = head;
  for (int i = 1; i < n; ++i) {
    LymObj next = LymDictNew(lym, 1, 2);
    LymDictPutValue(node, QSAtom_Next, next);
    LymDictPutValue(next, QSAtom_Prev, node);
    node = next;
  }
  // Closes the ring, so that n steps along Next from the copy's head must end at that head again.
  LymDictPutValue(node, QSAtom_Next, head);
  LymObj copy = LymObjCopy(head, dest, nullptr, nullptr);
  LymObj walk = copy;
  for (int i = 0; i < n; ++i) walk = Get(walk, "Next");
  EXPECT_TRUE(LymObjEqual(walk, copy));
  EXPECT_TRUE(LymObjEqual(Get(Get(copy, "Next"), "Prev"), copy));
  EXPECT_TRUE(LymObjDeepEqual(head, copy));
  PDDocClose(src);
}

// A copied page, put into a new document and saved, passes qpdf and
// renders as the original does.
TEST_F(ObjectCopy, CopiedPageOfARealFileSavesAndRendersTheSame) {
  for (const char *tool : {"gs", "qpdf", "pdftoppm"}) QS_REQUIRE_TOOL(tool);
  std::string ps = dir.Write("page.ps",
                             "%!PS\n<< /PageSize [300 200] >> setpagedevice\n"
                             "/Helvetica findfont 24 scalefont setfont 20 120 moveto (Copied page) show\n"
                             "0.2 0.4 0.8 setrgbcolor 20 20 moveto 280 20 lineto 150 100 lineto closepath fill\n"
                             "showpage\n");
  std::string original = dir.Path("gs.pdf"), copied = dir.Path("copied.pdf");
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + qstest::ShellQuote(original) + " " +
                               qstest::ShellQuote(ps)),
            0);
  PDDoc doc = OpenPath(original);
  PDPage page = PDDocAcquirePage(doc, 0);
  Recorder r;
  // Without this answer the copy would follow Parent into the source's page tree and bring that
  // along.
  r.answers = {{QSAtom_Parent, LymCopyNull}};
  LymObj copy = LymObjCopy(PDPageGetLymObj(page), dest, &kProcs, &r);
  PDPageRelease(page);
  // The null left by the filter goes too, before the page joins another tree.
  LymDictRemoveKey(copy, QSAtom_Parent);
  PDPageTreeInsertPage(dest, PDDocGetPagesRoot(target), copy, PDBeforeFirstPage);
  // The page was put in at the level of the tree, past the document's own count, so the held count
  // is dropped before the page number is asked for.
  target->pageCount = -1;
  PDDocRenumberPages(target);
  ASSERT_EQ(PDDocGetNumPages(target), 1);
  Path out(copied);
  PDDocSave(target, PDSaveFull, out.p, nullptr, nullptr, nullptr);
  EXPECT_TRUE(qstest::QpdfAccepts(copied));
  std::string a = dir.Path("a"), b = dir.Path("b");
  ASSERT_EQ(qstest::RunCommand("pdftoppm -r 72 -gray -singlefile " + qstest::ShellQuote(original) + " " +
                               qstest::ShellQuote(a)),
            0);
  ASSERT_EQ(qstest::RunCommand("pdftoppm -r 72 -gray -singlefile " + qstest::ShellQuote(copied) + " " +
                               qstest::ShellQuote(b)),
            0);
  std::string ra = qstest::ReadWholeFile(a + ".pgm"), rb = qstest::ReadWholeFile(b + ".pgm");
  ASSERT_EQ(ra.size(), rb.size());
  ASSERT_GT(ra.size(), 300u * 200u);
  size_t differ = 0, dark = 0;
  // Starts 60000 bytes before the end, which skips the PGM header: at 72 dots per inch the 300 x
  // 200 point page has one grey byte per point.
  for (size_t i = ra.size() - 300 * 200; i < ra.size(); ++i) {
    // The casts matter where char is signed: a grey of 200 would otherwise read as -56.
    // Differences of up to 8 levels are not counted.
    differ += std::abs((int)(unsigned char)ra[i] - (int)(unsigned char)rb[i]) > 8;
    dark += (unsigned char)ra[i] < 128;
  }
  EXPECT_GT(dark, 1000u);  // the page shows something
  EXPECT_LT(differ, 30u);
}

}  // namespace
