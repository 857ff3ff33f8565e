// View destinations, named destinations and name-tree lookups.
#include "nav_test_util.h"
#include "pd_dest.h"

using namespace modeltest;

namespace {

// Marks a coordinate or zoom that a destination leaves open; in the array it is written as null.
constexpr QSFixed U = PDDestUnspecified;

class Destinations : public NavTest {
 protected:
  // The numbers of a destination array from element 2 on; "null" for null.
  static std::string Numbers(LymObj dest) {
    std::string s;
    // Elements 0 and 1 are the page and the fit type, so the numbers begin at 2.
    for (QSInt32 i = 2; i < LymArrayGetLength(dest); ++i) {
      LymObj e = LymArrayGetElem(dest, i);
      if (!s.empty()) s += ' ';
      switch (LymObjGetType(e)) {
        case LymTypeInteger: s += std::to_string(LymIntegerGetValue(e)); break;
        // A fixed number has 16 fraction bits, hence the division. Cutting to four characters
        // turns "2.000000" into "2.00", which also keeps it apart from an integer 2 in the
        // expected text.
        case LymTypeFixed: s += std::to_string(LymFixedGetValue(e) / 65536.0).substr(0, 4); break;
        default: s += "null";
      }
    }
    return s;
  }
};

TEST_F(Destinations, CreatedArraysTakeTheCornerShownAtTheTopLeft) {
  // The numbers depend on which corner the page rotation brings to the top left. At 90 degrees it
  // is the left bottom corner, so XYZ gives 10 100. FitH then takes the left edge, 10, because
  // that edge is shown on top, and FitV takes the bottom, 100. FitR keeps the page's own
  // coordinates, in the order left, bottom, right, top.
  struct Case {
    int rotate;
    QSAtom fit;
    const char *numbers;
  };
  // The rectangle: left 10, top 500, right 200, bottom 100.
  const Case cases[] = {
      {0, PDFitXYZ, "10 500 2.00"},
      {90, PDFitXYZ, "10 100 2.00"},
      {180, PDFitXYZ, "200 100 2.00"},
      {270, PDFitXYZ, "200 500 2.00"},
      {0, PDFitH, "500"},
      {90, PDFitH, "10"},
      {180, PDFitBH, "100"},
      {270, PDFitBH, "200"},
      {0, PDFitV, "10"},
      {90, PDFitV, "100"},
      {180, PDFitBV, "200"},
      {270, PDFitBV, "500"},
      {90, PDFitR, "10 100 200 500"},
      {0, PDFitFit, ""},
      {180, PDFitB, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rotate) + " " + QSAtomGetString(c.fit));
    PDDoc doc = Open(Doc("", 1, "/Rotate " + std::to_string(c.rotate)));
    PDPage page = PDDocAcquirePage(doc, 0);
    QSFixedRect r = {QSIntToFixed(10), QSIntToFixed(500), QSIntToFixed(200), QSIntToFixed(100)};
    LymObj dest = PDViewDestCreate(doc, page, c.fit, &r, QSIntToFixed(2), 0);
    // A page of the same document is stored as the page object itself, not as a number.
    EXPECT_TRUE(LymObjEqual(LymArrayGetElem(dest, 0), PDPageGetLymObj(page)));
    EXPECT_EQ(PDViewDestGetFitType(dest), c.fit);
    EXPECT_EQ(Numbers(dest), c.numbers);
    EXPECT_EQ(PDViewDestGetPageNum(dest, doc), 0);
    PDPageRelease(page);
  }
}

TEST_F(Destinations, CreationRoundsNamesOtherDocumentsByNumberAndChecksRights) {
  PDDoc doc = Open(Doc(""));
  PDDoc other = Open(Doc("", 3));
  PDPage page = PDDocAcquirePage(doc, 0), far = PDDocAcquirePage(other, 2);
  // In order left, top, right, bottom: 100.5, unspecified, -3.5 and 32767.5. Rounding halves up
  // gives 101 and -3; the last would become 32768 and is held at 32767.
  QSFixedRect r = {QSIntToFixed(100) + QSFixedHalf, U, QSIntToFixed(-3) - QSFixedHalf, (QSFixed)0x7FFF8000};
  LymObj dest = PDViewDestCreate(doc, page, PDFitR, &r, U, 0);
  EXPECT_EQ(Numbers(dest), "101 32767 -3 null");  // halves up, kept to 16 bits
  LymObj xyz = PDViewDestCreate(doc, far, PDFitXYZ, &r, U, 0);
  // The page belongs to another document, so its object cannot be referred to from here and the
  // zero-based page number 2 is stored instead. It resolves against that other document.
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(xyz, 0)), 2);
  EXPECT_EQ(Numbers(xyz), "-3 32767 null");
  EXPECT_EQ(PDViewDestGetPageNum(xyz, other), 2);
  EXPECT_EQ(Raised([&] { PDViewDestCreate(doc, page, A("FitQ"), &r, U, 0); }), PDErrBadDest);
  // Taken away only now, because the successful creations above need the edit right too.
  doc->perms &= ~PDPermEdit;
  EXPECT_EQ(Raised([&] { PDViewDestCreate(doc, page, PDFitFit, &r, U, 0); }), PDErrNoPermission);
  PDPageRelease(page);
  PDPageRelease(far);
}

TEST_F(Destinations, AttributesReadBackWithUnspecifiedNumbers) {
  // pageNum is what the array says, and rangedPage is the same page checked against the three
  // pages of the document. For [5 /Fit] they are 5 and -1.
  struct Case {
    const char *dest;
    bool valid;
    QSInt32 pageNum, rangedPage;
    QSAtom fit;
    QSFixedRect rect;
    QSFixed zoom;
  };
  const QSFixed ten = QSIntToFixed(10);
  const Case cases[] = {
      {"[3 0 R /XYZ null null null]", true, 0, 0, PDFitXYZ, {U, U, U, U}, U},
      {"[3 0 R /XYZ 10 20 1.5]", true, 0, 0, PDFitXYZ, {ten, QSIntToFixed(20), U, U}, QSFixedOne + QSFixedHalf},
      {"[3 0 R /FitR 10 700 300 100]",
       true,
       0,
       0,
       PDFitR,
       {ten, QSIntToFixed(700), QSIntToFixed(300), QSIntToFixed(100)},
       U},
      {"[3 0 R /FitR 10 100 300 700]",
       true,
       0,
       0,
       PDFitR,
       {ten, QSIntToFixed(700), QSIntToFixed(300), QSIntToFixed(100)},
       U},
      {"[5 /Fit]", true, 5, -1, PDFitFit, {U, U, U, U}, U},
      {"[-1 /FitH 10]", true, -1, -1, PDFitH, {U, ten, U, U}, U},
      {"[4 0 R /FitBV 10]", true, 1, 1, PDFitBV, {ten, U, U, U}, U},
      {"[null (FitH) 10 20 30 40]",
       false,
       0,
       0,
       PDFitR,
       {ten, QSIntToFixed(40), QSIntToFixed(30), QSIntToFixed(20)},
       U},
      {"[3 0 R /XYZ]", true, 0, 0, PDFitXYZ, {U, U, U, U}, U},
  };
  // FitR lists left, bottom, right, top, and the larger vertical value is returned as the top: 700
  // and 100 give the same rectangle in either order. The entry with a string for its fit type is
  // reported invalid, but its attributes still read as page 0 and FitR, with unspecified zoom.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dest);
    PDDoc doc = Open(Doc(std::string("/D ") + c.dest, 3));
    LymObj dest = Get(PDDocGetCatalog(doc), "D");
    EXPECT_EQ(PDViewDestIsValid(dest) != 0, c.valid);
    // Starts at a page number no case expects, so an output left unwritten is noticed.
    QSInt32 pageNum = 99;
    QSAtom fit = 0;
    QSFixedRect rect;
    QSFixed zoom = 0;
    PDViewDestGetAttr(dest, &pageNum, &fit, &rect, &zoom);
    EXPECT_EQ(pageNum, c.pageNum);
    EXPECT_EQ(fit, c.fit);
    EXPECT_EQ(rect.left, c.rect.left);
    EXPECT_EQ(rect.top, c.rect.top);
    EXPECT_EQ(rect.right, c.rect.right);
    EXPECT_EQ(rect.bottom, c.rect.bottom);
    EXPECT_EQ(zoom, c.zoom);
    EXPECT_EQ(PDViewDestGetPageNum(dest, doc), c.rangedPage);
    // Each output pointer may be null, for callers that want only some of the attributes.
    PDViewDestGetAttr(dest, nullptr, nullptr, nullptr, nullptr);
  }
  PDDoc doc = Open(Doc("/D << /A 1 >>"));
  EXPECT_EQ(Raised([&] { PDViewDestGetAttr(Get(PDDocGetCatalog(doc), "D"), nullptr, nullptr, nullptr, nullptr); }),
            PDErrBadDest);
  EXPECT_EQ(Raised([&] { PDViewDestFromLymObj(Get(PDDocGetCatalog(doc), "D")); }), PDErrBadDest);
}

TEST_F(Destinations, NameTreeLookupFollowsLimitsInByteOrder) {
  // Since 0 stands for "not found", no tree in the table may use 0 as a value.
  struct Case {
    const char *tree;
    const char *key;
    int found;  // the integer value, 0 when not found
  };
  const char *leaf = "<< /Names [(a) 1 (b) 2] >>";
  const char *kids =
      "<< /Kids [<< /Limits [(a) (ab)] /Names [(a) 1 (ab) 2] >> "
      "<< /Limits [(abc) (b)] /Names [(abc) 3 (b) 4] >>] >>";
  // Bytes must compare as unsigned: 0x80 has to fall between "a" and 0xFF, while as a signed char
  // it would come before "a" and miss the second kid. The leaf lists 0xFF ahead of 0x80, and both
  // must be found, so a binary search within the leaf would not do.
  const char *high =
      "<< /Kids [<< /Limits [(A) (Z)] /Names [(M) 1] >> "
      "<< /Limits [(a) (\\377)] /Names [(\\377) 2 (\\200x) 3] >>] >>";
  const Case cases[] = {
      {leaf, "b", 2}, {leaf, "c", 0},    {leaf, "", 0},      {kids, "ab", 2},   {kids, "abc", 3},
      {kids, "a", 1}, {kids, "b", 4},    {kids, "aa", 0},    {kids, "abd", 0},  {kids, "c", 0},
      {high, "M", 1}, {high, "\xff", 2}, {high, "\x80x", 3}, {"<< >>", "a", 0}, {"<< /Kids [] >>", "a", 0},
  };
  // In the tree with kids, "aa" lies within the limits (a) to (ab) and "abd" within (abc) to (b),
  // yet neither is in a leaf. Falling within the limits is thus not enough for a match.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.tree) + " " + c.key);
    PDDoc doc = Open(Doc(std::string("/T ") + c.tree));
    LymObj v = PDNameTreeLookup(Get(PDDocGetCatalog(doc), "T"), c.key, (QSInt32)std::strlen(c.key));
    if (c.found)
      EXPECT_EQ(LymIntegerGetValue(v), c.found);
    else
      EXPECT_EQ(LymObjGetType(v), LymTypeNull);
  }
  // Limits that are not strings and a kid that is not a dictionary raise type errors; they are not
  // reported as a missing name.
  PDDoc bad = Open(Doc("/T << /Kids [<< /Limits [1 2] >>] >> /U << /Kids [5] >>"));
  EXPECT_EQ(Raised([&] { PDNameTreeLookup(Get(PDDocGetCatalog(bad), "T"), "a", 1); }), LymErrNeedString);
  EXPECT_EQ(Raised([&] { PDNameTreeLookup(Get(PDDocGetCatalog(bad), "U"), "a", 1); }), LymErrNeedDict);
}

TEST_F(Destinations, NamedDestinationsResolveThroughDestsAndTheNamesTree) {
  PdfFile f =
      Doc("/Dests << /Chapter1 [3 0 R /Fit] /Boxed << /D [3 0 R /FitH 5] >> >> "
          "/Names << /Dests << /Names [(intro) [3 0 R /XYZ 1 2 3] (boxed) << /D [3 0 R /FitB] >>] >> >>");
  PDDoc doc = Open(f);
  // Names are looked up in the catalog's Dests dictionary and strings in the Names tree, with no
  // crossing over: the string "Chapter1" finds nothing although the name does. Either place may
  // hold the array itself or a dictionary with the array under D.
  LymDoc lym = PDDocGetLymDoc(doc);
  struct Case {
    LymObj value;
    QSAtom fit;  // 0: null expected
  };
  const Case cases[] = {
      {LymNameNew(lym, 0, A("Chapter1")), PDFitFit}, {LymNameNew(lym, 0, A("Boxed")), PDFitH},
      {LymNameNew(lym, 0, A("Missing")), 0},         {LymStringNew(lym, 0, "intro", 5), PDFitXYZ},
      {LymStringNew(lym, 0, "boxed", 5), PDFitB},    {LymStringNew(lym, 0, "Chapter1", 8), 0},
  };
  for (const Case &c : cases) {
    LymObj d = PDDocResolveNamedDest(c.value, doc);
    if (c.fit)
      EXPECT_EQ(PDViewDestGetFitType(PDDocResolveDest(c.value, doc)), c.fit);
    else
      EXPECT_EQ(LymObjGetType(d), LymTypeNull);
  }
  // An array is a destination already and comes back unchanged.
  LymObj array = Get(Get(PDDocGetCatalog(doc), "Dests"), "Chapter1");
  EXPECT_TRUE(LymObjEqual(PDDocResolveNamedDest(array, doc), array));
  // The two calls differ on a missing name: PDDocResolveNamedDest returns null, PDDocResolveDest
  // raises an error.
  EXPECT_EQ(Raised([&] { PDDocResolveDest(LymNameNew(lym, 0, A("Missing")), doc); }), PDErrBadDest);

  PDDoc bare = Open(Doc(""));
  LymDoc bl = PDDocGetLymDoc(bare);
  // Without any destinations in the catalog, a name still gives null, but a string raises an error
  // because the tree it needs is not there.
  EXPECT_EQ(LymObjGetType(PDDocResolveNamedDest(LymNameNew(bl, 0, A("x")), bare)), LymTypeNull);
  EXPECT_EQ(Raised([&] { PDDocResolveNamedDest(LymStringNew(bl, 0, "x", 1), bare); }), LymErrNeedDict);
}

TEST_F(Destinations, TrapsOfTheFixtureGeneratorEndWithAnError) {
  QS_REQUIRE_TOOL("python3");
  std::string out = dir.Path("nav");
  std::string script = std::string(QS_SOURCE_DIR) + "/model/tests/fixtures/make_nav_pdfs.py";
  ASSERT_EQ(qstest::RunCommand("python3 " + qstest::ShellQuote(script) + " " + qstest::ShellQuote(out)), 0);
  struct Case {
    const char *file;
    const char *key;
    bool isString;
  };
  const Case cases[] = {
      {"nametree-self.pdf", "m", true}, {"nametree-pair.pdf", "m", true}, {"nametree-deep.pdf", "m", true},
      {"destchain.pdf", "a", false},    {"destchain.pdf", "self", false}, {"destchain.pdf", "x", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.key);
    PDDoc doc = OpenPath(out + qstest::kPathSeparator + c.file);
    LymDoc lym = PDDocGetLymDoc(doc);
    // The kind of value picks the route: a string goes through the name tree, a name through the
    // Dests dictionary.
    LymObj value = c.isString ? LymStringNew(lym, 0, c.key, (QSInt32)std::strlen(c.key)) : LymNameNew(lym, 0, A(c.key));
    EXPECT_EQ(Raised([&] { PDDocResolveDest(value, doc); }), PDErrBadDest);
    PDDocClose(doc);
  }
  // A name in the same file that does lead to an array must still resolve, so the guard may not
  // refuse the file as a whole.
  PDDoc doc = OpenPath(out + qstest::kPathSeparator + "destchain.pdf");
  EXPECT_EQ(PDViewDestGetFitType(PDDocResolveDest(LymNameNew(PDDocGetLymDoc(doc), 0, A("toGood")), doc)), PDFitFit);
}

}  // namespace
