// The fonts of a page: the document font table, finding fonts in it, the
// resource collector, PDPageEnumFonts against pdffonts on files made by
// gs and cairo, and the boxes of the text shown in one font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "content_test_util.h"
#include "page_content_priv.h"
#include "pd_content_register.h"
#include "pd_doc.h"
#include "pd_doc_fonts.h"
#include "pd_page.h"
#include "pd_page_content.h"
#include "pd_page_records.h"
#include "pd_ps_resources.h"
#include "pd_services.h"
#include "qs_filesys.h"
#include "qs_startup.h"
#include "qs_test_monitor.h"
#include "qs_test_pdf.h"

namespace {

using contenttest::Hex;
using contenttest::Raised;

// The length counts the content alone; the newline before endstream is outside it, so an empty
// content gives /Length 0. The extra text lands straight after the digits inside the dictionary,
// which is why callers start it with a space.
std::string StreamObj(const std::string &content, const std::string &extra = "") {
  return "<< /Length " + std::to_string(content.size()) + extra + " >>\nstream\n" + content + "\nendstream";
}

// The dictionary has no widths, descriptor or encoding. Even a Type0 font made here lacks its
// descendants, and the tests still expect it to be found, so finding a font must not depend on
// those entries.
std::string FontObj(const std::string &subtype, const std::string &base = "Std") {
  return "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + base + " >>";
}

// Documents and pages opened through the helpers are recorded here and released in TearDown, so a
// test that stops at a failed ASSERT still gives them back. A page or document that a test
// releases itself must not stay in these lists.
class PageFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The support layer comes up first and goes down last. The content layer is registered before
    // PDStartup, and its procs are taken out again only after PDShutdown.
    QSSupportStartup();
    PDContentRegister();
    PDStartup();
  }
  void TearDown() override {
    // Pages go before their documents, and both before the library shuts down, because a page
    // belongs to the document it was acquired from.
    for (PDPage p : pages_) PDPageRelease(p);
    for (PDDoc d : docs_) PDDocRelease(d);
    pages_.clear();
    docs_.clear();
    PDShutdown();
    PDSetContentProcs(nullptr);
    QSSupportShutdown();
  }

  // With an error pointer the caller receives the code and judges it; without one, a nonzero code
  // fails the test. Either way a failed open returns null.
  PDDoc OpenFile(const std::string &path, QSErrorCode *error = nullptr) {
    QSPathName p = QSPathFromCString(path.c_str());
    PDDoc doc = nullptr;
    // Raised turns a raised error into a return value, so the path below is released on failure
    // too, and doc keeps its null.
    const QSErrorCode err = Raised([&] { doc = PDDocOpen(p, nullptr, nullptr, 1); });
    QSFileSysReleasePath(nullptr, p);
    if (error)
      *error = err;
    else
      EXPECT_EQ(Hex(err), Hex(0)) << path;
    if (doc) docs_.push_back(doc);
    return doc;
  }

  // Opens the builder's file with a catalog at 1 and pages at 2.
  PDDoc Open(qstest::PdfBuilder &pdf) {
    // The builder needs the catalog's object number for the trailer. Files are numbered by the
    // documents held so far, doc0.pdf and then doc1.pdf, so a second document in one test does not
    // overwrite the file of the first.
    pdf.root = 1;
    return OpenFile(dir_.Write("doc" + std::to_string(docs_.size()) + ".pdf", pdf.Build()));
  }

  // One page (object 3) with the given entries, its content at 4 and the
  // further objects from 5 on, or at the numbers given.
  PDPage OnePage(const std::string &pageEntries, const std::string &content,
                 const std::vector<std::pair<int, std::string>> &objects) {
    qstest::PdfBuilder pdf;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The page has no MediaBox of its own and inherits this one.
    pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 72 72] >>");
    pdf.Add(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + pageEntries + " >>");
    pdf.Add(4, StreamObj(content));
    for (const auto &[n, body] : objects) pdf.Add(n, body);
    PDDoc doc = Open(pdf);
    // A failed open has already been reported by OpenFile; the null lets the caller's ASSERT_NE
    // end the test before it uses the page.
    return doc ? Acquire(doc, 0) : nullptr;
  }

  // The fixture owns the acquired page. Callers must not release it, or TearDown would release it
  // a second time.
  PDPage Acquire(PDDoc doc, QSInt32 n) {
    PDPage p = PDDocAcquirePage(doc, n);
    pages_.push_back(p);
    return p;
  }

  // The object under the name in a category of the page's Resources.
  static LymObj Entry(PDPage page, const char *category, const char *name) {
    // References are followed: an entry written as 10 0 R comes back as the object whose number is
    // 10. BadFontDictionariesRaise also asks for names that were left out of the file, to get an
    // object that is no dictionary.
    const LymObj cat = LymDictGetValue(PDPageGetResources(page), QSAtomFromString(category));
    return LymDictGetValue(cat, QSAtomFromString(name));
  }
  static PDDocFontTable Table(PDDoc doc) { return static_cast<PDDocFontTable>(PDDocGetFontTable(doc)); }
  // The record is looked up on each call, so a test that swaps the font procs sees the new ones at
  // its next use.
  static const PDContentFontProcs &Fonts() { return *PDGetContentFontProcs(); }

  // The object numbers of the fonts the page reports, in report order.
  static std::vector<QSInt32> Reported(PDPage page, QSErrorCode *err = nullptr, int stopAfter = -1) {
    // The callback has no captures, since it must convert to a plain function pointer. Its result
    // list and its limit therefore travel together through the data pointer.
    struct Seen {
      std::vector<QSInt32> numbers;
      int stopAfter;
    } seen{{}, stopAfter};
    const QSErrorCode e = Raised([&] {
      PDPageEnumFonts(
          page,
          [](PDFont font, const char *text, void *data) -> QSBool {
            auto *s = static_cast<Seen *>(data);
            EXPECT_STREQ(text, "");
            const LymObj dict = PDFontGetLymObj(font);
            // A standard font made from a name has a null object and so no number; 0 stands for it
            // in the results.
            s->numbers.push_back(LymObjGetType(dict) == LymTypeNull ? 0 : LymObjGetNumber(dict));
            // The font that reaches the limit is recorded before the answer is false. With
            // stopAfter 3 the answers are true, true, false and three numbers come back; a
            // negative limit lets the walk run to its end.
            return s->stopAfter < 0 || (int)s->numbers.size() < s->stopAfter;
          },
          &seen);
    });
    if (err)
      *err = e;
    else
      EXPECT_EQ(Hex(e), Hex(0));
    // Numbers gathered before an error are still returned, so a caller that passes err must look
    // at the code first.
    return seen.numbers;
  }

  // This drops both order and duplicates. Tests that care about a font being reported once compare
  // the size of the list as well.
  static std::set<QSInt32> AsSet(const std::vector<QSInt32> &v) { return {v.begin(), v.end()}; }

  qstest::TempFolder dir_{"pagefonts"};
  std::vector<PDDoc> docs_;
  std::vector<PDPage> pages_;
};

// ---- The document font table and finding fonts ----

TEST_F(PageFonts, FindingTheSameDictionaryAgainAnswersTheSameFont) {
  // Object 11 is listed under two categories, so it can be reached by two routes. That shows the
  // table recognises the font's dictionary itself and not the resource name or the place it was
  // found in.
  PDPage page = OnePage("/Resources << /Font << /A 10 0 R /B 11 0 R >> /Again << /B 11 0 R >> >>", "",
                        {{10, FontObj("Type1")}, {11, FontObj("TrueType")}});
  ASSERT_NE(page, nullptr);
  PDDoc doc = PDPageGetDoc(page);
  PDDocFontTable table = Table(doc);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->doc, doc);
  const LymObj f10 = Entry(page, "Font", "A"), f11 = Entry(page, "Font", "B");
  const QSInt16 a = Fonts().findFont(table, f10, nullptr);
  // When there is a dictionary the fallback name plays no part: f10 is found below with "Courier"
  // and still answers the index it got without a name.
  const QSInt16 b = Fonts().findFont(table, f11, "Helvetica");
  EXPECT_NE(a, b);
  EXPECT_EQ(Fonts().findFont(table, f10, "Courier"), a);
  EXPECT_EQ(Fonts().findFont(table, Entry(page, "Again", "B"), nullptr), b);
  // Index to font and font to index must be inverse, and the font must keep the document and the
  // dictionary it was found with.
  for (QSInt16 i : {a, b}) {
    PDFont font = Fonts().fontFromIndex(table, i);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Fonts().fontGetIndex(font), i);
    EXPECT_EQ(font->doc, doc);
    EXPECT_EQ(LymObjGetNumber(PDFontGetLymObj(font)), i == a ? 10 : 11);
  }
  EXPECT_EQ(Fonts().fontFromIndex(table, a)->subtype, QSAtom_Type1);
  EXPECT_EQ(Fonts().fontFromIndex(table, b)->subtype, QSAtom_TrueType);
  // Two fonts are in the table now, at 0 and 1, so 2 is the first index past the end. Indices
  // outside the table answer null and do not raise.
  EXPECT_EQ(Fonts().fontFromIndex(table, 2), nullptr);
  EXPECT_EQ(Fonts().fontFromIndex(table, -1), nullptr);
  // Without a dictionary: one standard font per name.
  const QSInt16 h = Fonts().findFont(table, LymObjGetNull(), "Helvetica");
  const QSInt16 c = Fonts().findFont(table, LymObjGetNull(), "Courier");
  EXPECT_NE(h, c);
  EXPECT_NE(h, a);
  EXPECT_EQ(Fonts().findFont(table, LymObjGetNull(), "Helvetica"), h);
  EXPECT_EQ(Fonts().fontFromIndex(table, h)->subtype, QSAtom_Type1);
  // These fonts have no dictionary to point to, which is why code that prints or compares object
  // numbers has to test for the null object first.
  EXPECT_EQ(LymObjGetType(PDFontGetLymObj(Fonts().fontFromIndex(table, h))), LymTypeNull);
}

TEST_F(PageFonts, BadFontDictionariesRaise) {
  struct Case {
    const char *body;  // object 10; empty: no dictionary
    const char *fallback;
    QSErrorCode expected;
  };
  // The subtype must be a name from the known font kinds; a string with the same letters is
  // refused, and so is a stream whose dictionary would pass. A fallback name does not rescue a
  // dictionary without a subtype. With no dictionary, a null name and an empty one both raise.
  const Case cases[] = {
      {"<< /Type /Font /Subtype /Type1 >>", nullptr, 0},
      {"<< /Subtype /Type0 >>", nullptr, 0},
      {"<< /Subtype /MMType1 >>", nullptr, 0},
      {"<< /Subtype /Type3 >>", nullptr, 0},
      {"<< /Subtype /CIDFontType0 >>", nullptr, 0},
      {"<< /Subtype /CIDFontType2 >>", nullptr, 0},
      {"<< /Type /Font >>", "Helvetica", PDErrBadFont},
      {"<< /Type /Font /Subtype /Form >>", nullptr, PDErrBadFont},
      {"<< /Type /Font /Subtype (Type1) >>", nullptr, PDErrBadFont},
      {"<< /Type /Font /Subtype 1 >>", nullptr, PDErrBadFont},
      {"[/Type1]", nullptr, PDErrBadFont},
      {"42", nullptr, PDErrBadFont},
      {"<< /Length 0 /Subtype /Type1 >>\nstream\n\nendstream", nullptr, PDErrBadFont},
      {"", nullptr, PDErrBadFont},
      {"", "", PDErrBadFont},
  };
  std::vector<std::pair<int, std::string>> objects;
  std::string fonts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A case without a body gets neither an object nor a resource name. The others take both from
    // their index: case 3 becomes object 13 under /C3.
    if (!*cases[i].body) continue;
    objects.push_back({10 + (int)i, cases[i].body});
    fonts += " /C" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R";
  }
  PDPage page = OnePage("/Resources << /Font <<" + fonts + " >> >>", "", objects);
  ASSERT_NE(page, nullptr);
  PDDocFontTable table = Table(PDPageGetDoc(page));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].body);
    const LymObj dict = Entry(page, "Font", ("C" + std::to_string(i)).c_str());
    // The index starts out of range, so the check below passes only if findFont really answered.
    QSInt16 index = -1;
    EXPECT_EQ(Hex(Raised([&] { index = Fonts().findFont(table, dict, cases[i].fallback); })), Hex(cases[i].expected));
    if (!cases[i].expected) {
      EXPECT_GE(index, 0);
    }
  }
}

TEST_F(PageFonts, TheFontLayerTakesOverTheSlotsItRegisters) {
  // The fake proc has no captures and can count only in a static. It is set to zero here because a
  // static outlives one run of the test.
  static int calls;
  calls = 0;
  // The size claims the whole record while every slot but findFont stays null, so this tests a
  // registered record with empty slots.
  static const PDContentFontProcs kFake = [] {
    PDContentFontProcs p{};
    p.size = sizeof p;
    p.findFont = [](PDDocFontTable, LymObj, const char *) -> QSInt16 { return (QSInt16)(++calls + 100); };
    return p;
  }();
  // Setting a record answers the one that was there before, null at first. The expectations below
  // follow that chain: null, kFake, shortRec.
  EXPECT_EQ(PDSetContentFontProcs(&kFake), nullptr);
  EXPECT_EQ(Fonts().findFont(nullptr, LymObjGetNull(), nullptr), 101);
  EXPECT_EQ(Fonts().fontFromIndex(nullptr, 0), nullptr);  // the least answer stands in
  // A record too short for a slot leaves it to the least answer.
  PDContentFontProcs shortRec = kFake;
  // The size now ends exactly where findFont begins. The slot still holds the fake's function, but
  // the record does not claim it, so it must not be called.
  shortRec.size = offsetof(PDContentFontProcs, findFont);
  EXPECT_EQ(PDSetContentFontProcs(&shortRec), &kFake);
  // The built-in answer refuses a null table, while the fake would have returned 102. The error
  // therefore shows which of the two ran.
  EXPECT_EQ(Hex(Raised([&] { Fonts().findFont(nullptr, LymObjGetNull(), "Helvetica"); })), Hex(QSErrBadParm));
  // The set keeps the pointer it was given, as the returned address shows. shortRec lives on the
  // stack, so it has to be taken out before the test returns.
  EXPECT_EQ(PDSetContentFontProcs(nullptr), &shortRec);
  EXPECT_EQ(calls, 1);
}

// ---- PDPageEnumFonts ----

// Fonts reached from the page, two forms (one nesting a third that draws
// itself and its parent), a tiling pattern and an annotation's appearance.
// Not reached: the Type 3 fonts, a font under a shading pattern and one
// under an image.
TEST_F(PageFonts, EveryFontOfThePageIsReportedOnceAndNoType3Font) {
  // Shared by the forms and by the annotation's appearance, which is a form too. It goes inside
  // the stream dictionary after the length.
  const std::string form = " /Type /XObject /Subtype /Form /BBox [0 0 10 10]";
  // Objects 10 and 11 can each be reached twice: 10 from the page and the annotation, 11 from both
  // forms. Form 23 names itself and its parent 20 in its resources, so a collector that did not
  // remember where it had been would never finish.
  PDPage page = OnePage(
      "/Resources << /Font << /F1 10 0 R /T3 12 0 R >> /XObject << /Fm1 20 0 R /Fm2 21 0 R /Im 24 0 R >>"
      " /Pattern << /P1 22 0 R /Sh 25 0 R >> >> /Annots [30 0 R]",
      "q /Fm1 Do Q q /Fm2 Do Q",
      {{10, FontObj("Type1")},
       {11, FontObj("TrueType")},
       {12, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> >>"},
       {13, FontObj("Type1", "Pattern")},
       {14, FontObj("Type0", "Appearance")},
       {15, "<< /Type /Font /Subtype /Type3 >>"},
       {16, FontObj("MMType1", "Nested")},
       {17, FontObj("Type1", "Shading")},
       {18, FontObj("Type1", "Image")},
       {20, StreamObj("", form + " /Resources << /Font << /FA 11 0 R /FB 15 0 R >> /XObject << /Fm3 23 0 R >> >>")},
       {21, StreamObj("", form + " /Resources << /Font << /FX 11 0 R >> >>")},
       {22, StreamObj("",
                      " /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4"
                      " /Resources << /Font << /F 13 0 R >> >>")},
       {23, StreamObj("", form + " /Resources << /Font << /FN 16 0 R >> /XObject << /Self 23 0 R /Up 20 0 R >> >>")},
       {24, StreamObj("",
                      " /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray"
                      " /Resources << /Font << /F 18 0 R >> >>")},
       {25, "<< /PatternType 2 /Shading << >> /Resources << /Font << /F 17 0 R >> >> >>"},
       {30, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 31 0 R >> >>"},
       {31, StreamObj("", form + " /Resources << /Font << /A 14 0 R /B 10 0 R >> >>")}});
  ASSERT_NE(page, nullptr);
  const std::vector<QSInt32> first = Reported(page);
  // 10 comes from the page, 11 from the forms, 16 from the nested form, 13 from the tiling pattern
  // and 14 from the appearance. The size check below catches a font reported twice, which the set
  // would hide.
  EXPECT_EQ(AsSet(first), (std::set<QSInt32>{10, 11, 13, 14, 16}));
  EXPECT_EQ(first.size(), 5u);
  // Asked again, the same fonts of the document's table.
  EXPECT_EQ(AsSet(Reported(page)), AsSet(first));
  // The second walk added nothing to the table, and the Type 3 fonts 12 and 15 were not entered in
  // it either.
  EXPECT_EQ(QSArrayCount(Table(PDPageGetDoc(page))->fonts), 5);
  // A proc that answers false stops the enumeration.
  EXPECT_EQ(Reported(page, nullptr, 1).size(), 1u);
  EXPECT_EQ(Reported(page, nullptr, 3).size(), 3u);
}

TEST_F(PageFonts, ResourcesAreInheritedAndBadEntriesHandled) {
  struct Case {
    const char *name;
    std::string pagesResources;  // on the Pages node
    std::string pageEntries;
    std::set<QSInt32> expected;
    QSErrorCode error;
  };
  // A page's own Resources replace the inherited ones whole and are not merged: "own wins" gives
  // 11 and not 10. Entries that are no dictionaries, such as the array 12, the undefined object 99
  // and the number 5, are passed over quietly, but a dictionary with a wrong subtype raises.
  const Case cases[] = {
      {"inherited", "/Resources << /Font << /F 10 0 R >> >>", "", {10}, 0},
      {"own wins", "/Resources << /Font << /F 10 0 R >> >>", "/Resources << /Font << /G 11 0 R >> >>", {11}, 0},
      {"not dictionaries skipped", "", "/Resources << /Font << /A 12 0 R /B 99 0 R /C 5 /D 11 0 R >> >>", {11}, 0},
      {"font category not a dictionary", "", "/Resources << /Font [10 0 R] >>", {}, 0},
      {"resources not a dictionary", "", "/Resources 12 0 R", {}, 0},
      {"no resources", "", "", {}, 0},
      {"a dictionary that is no font", "", "/Resources << /Font << /F 10 0 R /X 13 0 R >> >>", {}, PDErrBadFont},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qstest::PdfBuilder pdf;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 72 72] " + c.pagesResources + " >>");
    // The page has no Contents. Its fonts come from the resources, whether or not anything is
    // drawn with them.
    pdf.Add(3, "<< /Type /Page /Parent 2 0 R " + c.pageEntries + " >>");
    pdf.Add(10, FontObj("Type1"));
    pdf.Add(11, FontObj("TrueType"));
    pdf.Add(12, "[1 2 3]");
    pdf.Add(13, "<< /Type /Font /Subtype /Image >>");
    PDDoc doc = Open(pdf);
    ASSERT_NE(doc, nullptr);
    QSErrorCode err = 0;
    const std::vector<QSInt32> seen = Reported(Acquire(doc, 0), &err);
    EXPECT_EQ(Hex(err), Hex(c.error));
    // When an error is expected the code alone is compared, since fonts may have been reported
    // before the bad entry was met.
    if (!c.error) {
      EXPECT_EQ(AsSet(seen), c.expected);
    }
  }
}

TEST_F(PageFonts, AnErrorInTheCallersProcFreesEverythingAndIsRaised) {
  PDPage page = OnePage("/Resources << /Font << /F 10 0 R >> >>", "", {{10, FontObj("Type1")}});
  ASSERT_NE(page, nullptr);
  // The error is raised inside the callback and must come out of PDPageEnumFonts with its code
  // unchanged.
  const QSErrorCode err = Raised([&] {
    PDPageEnumFonts(
        page, [](PDFont, const char *, void *) -> QSBool { QSRaiseNoReturn(QSErrFailed); }, nullptr);
  });
  EXPECT_EQ(Hex(err), Hex(QSErrFailed));
  EXPECT_EQ(Hex(Raised([&] { PDPageEnumFonts(nullptr, nullptr, nullptr); })), Hex(QSErrBadParm));
}

TEST_F(PageFonts, PrintingTakesOverTheCollector) {
  PDPage page = OnePage("/Resources << /Font << /F 10 0 R >> /Other << /G 11 0 R >> >>", "",
                        {{10, FontObj("Type1")}, {11, FontObj("Type0")}});
  ASSERT_NE(page, nullptr);
  // A collector that offers object 11 twice and the null object, whatever
  // the page holds.
  static LymObj offered[3];
  // The array is static because the captureless collector below reads it. Its objects belong to
  // the page's document, which stays open for the whole test.
  offered[0] = offered[1] = Entry(page, "Other", "G");
  offered[2] = LymObjGetNull();
  static const PDContentPSProcs kFake = [] {
    PDContentPSProcs p{};
    p.size = sizeof p;
    // A PSResource is opaque to the enumeration, so the fake may pass the address of a LymObj as
    // one. This works only because resourceGetObject below turns the same pointer back; the two
    // slots have to be replaced together.
    p.collectorEnum = [](PSResourceCollector, QSAtom category, PSResourceEnumProc proc, void *data) {
      if (category == QSAtom_Font)
        for (LymObj &o : offered) proc(reinterpret_cast<PSResource>(&o), data);
    };
    p.resourceGetObject = [](PSResource r) { return *reinterpret_cast<LymObj *>(r); };
    return p;
  }();
  PDSetContentPSProcs(&kFake);
  const std::vector<QSInt32> seen = Reported(page);
  // The fake is removed before the results are checked, and the last enumeration of the test then
  // runs with the built-in collector.
  PDSetContentPSProcs(nullptr);
  // The null object stands for the fallback standard font.
  EXPECT_EQ(seen.size(), 2u);
  // Three offers give two reports: the repeated 11 is merged into one, and the null object becomes
  // a font without a number, shown as 0.
  EXPECT_EQ(AsSet(seen), (std::set<QSInt32>{0, 11}));
  // With the page's own resources consulted again, 10 is found; 11 lies under /Other, which is not
  // a font category.
  EXPECT_EQ(AsSet(Reported(page)), (std::set<QSInt32>{10}));
}

// ---- The fonts of a document ----

// Three pages sharing fonts: 10 on every page, 11 on the first two, 13 only
// in a form of the second, the composite 16 on the second, 14 only on the
// third, the Type 3 font 12 on the first. 15 is 16's descendant.
class DocFonts : public PageFonts {
 protected:
  void SetUp() override {
    // The base must run first, since opening the document needs the started library.
    PageFonts::SetUp();
    const std::string form = " /Type /XObject /Subtype /Form /BBox [0 0 10 10]";
    qstest::PdfBuilder pdf;
    pdf.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 72 72] >>");
    // /Other makes the descendant 15 reachable through Entry without making it a font of the page.
    pdf.Add(3,
            "<< /Type /Page /Parent 2 0 R /Resources << /Font << /A 10 0 R /B 11 0 R /T 12 0 R >>"
            " /Other << /D 15 0 R >> >> >>");
    pdf.Add(4,
            "<< /Type /Page /Parent 2 0 R /Contents 6 0 R"
            " /Resources << /Font << /A 10 0 R /B 11 0 R /Z 16 0 R >> /XObject << /Fm 20 0 R >> >> >>");
    pdf.Add(5, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /A 10 0 R /L 14 0 R >> >> >>");
    pdf.Add(6, StreamObj("/Fm Do"));
    pdf.Add(10, FontObj("Type1"));
    pdf.Add(11, FontObj("TrueType"));
    pdf.Add(12, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> >>");
    pdf.Add(13, FontObj("Type1", "InForm"));
    pdf.Add(14, FontObj("Type1", "Last"));
    pdf.Add(15, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Std >>");
    pdf.Add(16, "<< /Type /Font /Subtype /Type0 /BaseFont /Std /Encoding /Identity-H /DescendantFonts [15 0 R] >>");
    // The form repeats font 11, which its page already lists, so the second page alone tests that
    // a font met on two levels is reported once.
    pdf.Add(20, StreamObj("", form + " /Resources << /Font << /F 13 0 R /G 11 0 R >> >>"));
    doc_ = Open(pdf);
    ASSERT_NE(doc_, nullptr);
  }

  // The same convention as in Reported: 0 for a font without a dictionary.
  static QSInt32 Number(PDFont font) {
    const LymObj dict = PDFontGetLymObj(font);
    return LymObjGetType(dict) == LymTypeNull ? 0 : LymObjGetNumber(dict);
  }

  // What a walk reported (object numbers, in order) and the monitor heard.
  struct Walk {
    std::vector<QSInt32> fonts;
    std::vector<std::string> monitor;
    int stopAt = -1;             // answer false for this many-th font (1 = the first)
    QSInt32 raiseAt = -1;        // raise for the font of this object number
    std::vector<PDFont> handed;  // every font handed, accepted or not
  };

  // The font is noted in handed before the proc raises or refuses, so a test can inspect the very
  // font that ended the walk. It enters fonts only when accepted: with stopAt 2, handed holds two
  // fonts and fonts holds one.
  static QSBool QSCALL Note(PDFont font, const char *, void *data) {
    auto *w = static_cast<Walk *>(data);
    w->handed.push_back(font);
    if (Number(font) == w->raiseAt) QSRaiseNoReturn(QSErrFailed);
    if ((int)w->handed.size() == w->stopAt) return 0;
    w->fonts.push_back(Number(font));
    return 1;
  }

  static PDProgressMonitorRec Monitor() { return qstest::RecordingMonitor<PDProgressMonitorRec>(); }

  // The walk carries two data pointers, the Walk for the font proc and its monitor list for the
  // progress monitor, so what each heard stays apart.
  QSErrorCode Range(QSInt32 first, QSInt32 last, Walk &w, PDProgressMonitor monitor = nullptr) {
    return Raised([&] { PDDocEnumPageRangeFonts(doc_, first, last, Note, &w, monitor, &w.monitor); });
  }

  // Runs over the fonts already in the document's table, so the result depends on what the test
  // has walked or found before.
  std::vector<QSInt32> Loaded(int stopAt = -1) {
    Walk w;
    w.stopAt = stopAt;
    EXPECT_EQ(Hex(Raised([&] { PDDocEnumLoadedFonts(doc_, Note, &w); })), Hex(0));
    return w.fonts;
  }

  PDDoc doc_ = nullptr;
};

TEST_F(DocFonts, EachFontOfTheRangeIsReportedOnceAndNoType3Font) {
  struct Case {
    QSInt32 first, last;
    std::set<QSInt32> expected;
    QSErrorCode error;
  };
  // Pages count from 0, so with three pages 2 is the last valid number and 3 is refused at either
  // end. PDLastPage is accepted as the end of a range but not as its start. A reversed range such
  // as 2..1 raises and does not give an empty walk.
  const Case cases[] = {
      {PDAllPages, PDLastPage, {10, 11, 13, 14, 16}, 0},
      {PDAllPages, 0, {10, 11, 13, 14, 16}, 0},  // all pages, whatever last says
      {0, PDLastPage, {10, 11, 13, 14, 16}, 0},
      {1, 2, {10, 11, 13, 14, 16}, 0},
      {0, 0, {10, 11}, 0},
      {2, 2, {10, 14}, 0},
      {2, PDLastPage, {10, 14}, 0},
      {0, 3, {}, QSErrBadParm},
      {3, 3, {}, QSErrBadParm},
      {3, PDLastPage, {}, QSErrBadParm},
      {2, 1, {}, QSErrBadParm},
      {-1, 1, {}, QSErrBadParm},
      {PDLastPage, PDLastPage, {}, QSErrBadParm},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    Walk w;
    EXPECT_EQ(Hex(Range(c.first, c.last, w)), Hex(c.error));
    EXPECT_EQ(AsSet(w.fonts), c.expected);
    // On a bad range this also shows that nothing was handed over before the error.
    EXPECT_EQ(w.fonts.size(), c.expected.size());
  }
  // Pages are walked in order: the font only the third page uses comes last.
  Walk all;
  ASSERT_EQ(Hex(Range(PDAllPages, PDLastPage, all)), Hex(0));
  ASSERT_FALSE(all.fonts.empty());
  EXPECT_EQ(all.fonts.back(), 14);
  // The first two reports are the first page's fonts. They are compared as a set because their
  // order within the page is not laid down here.
  EXPECT_EQ(std::set<QSInt32>(all.fonts.begin(), all.fonts.begin() + 2), (std::set<QSInt32>{10, 11}));
}

TEST_F(DocFonts, AFalseAnswerStopsTheWalkAndLeavesThatFontUnmarked) {
  Walk w;
  w.stopAt = 2;
  ASSERT_EQ(Hex(Range(PDAllPages, PDLastPage, w)), Hex(0));
  // Both fonts handed came from the first page; no later page was walked.
  ASSERT_EQ(w.handed.size(), 2u);
  EXPECT_EQ(w.fonts.size(), 1u);
  const PDContentFontProcs &fonts = Fonts();
  // A font is marked as enumerated only once the proc has accepted it. The refused one stays
  // unmarked although it was handed over.
  EXPECT_TRUE(fonts.fontGetEnumerated(w.handed[0]));
  EXPECT_FALSE(fonts.fontGetEnumerated(w.handed[1]));
  // Two fonts in the table mean that the later pages, which would have added 13, 14 and 16, were
  // not collected.
  EXPECT_EQ(QSArrayCount(Table(doc_)->fonts), 2);
  // A new walk clears every mark first and reports everything again.
  Walk again;
  ASSERT_EQ(Hex(Range(PDAllPages, PDLastPage, again)), Hex(0));
  EXPECT_EQ(AsSet(again.fonts), (std::set<QSInt32>{10, 11, 13, 14, 16}));
  EXPECT_EQ(again.fonts.size(), 5u);
  // Nothing was refused this time, so as many fonts were handed as accepted; a mark left from the
  // first walk would have made it four.
  EXPECT_EQ(again.handed.size(), 5u);
}

TEST_F(DocFonts, LoadedFontsLeaveOutDescendantsOfCompositeFonts) {
  // Opening the document loads no fonts; the table fills as fonts are found.
  EXPECT_TRUE(Loaded().empty());
  Walk w;
  ASSERT_EQ(Hex(Range(0, 1, w)), Hex(0));
  // The descendant joins the table when something finds it.
  PDPage first = Acquire(doc_, 0);
  // Finding the font by hand puts it in the table after those of the walk. The walk over pages 0
  // and 1 had loaded 16 but not its descendant.
  const QSInt16 descendant = Fonts().findFont(Table(doc_), Entry(first, "Other", "D"), nullptr);
  EXPECT_EQ(Fonts().fontFromIndex(Table(doc_), descendant)->subtype, QSAtom_CIDFontType2);
  // In table order, the descendant left out.
  std::vector<QSInt32> tableOrder;
  // The expected list is built from the table itself, so the test fixes the order of the report
  // without assuming the order in which the walk found the fonts.
  for (QSInt16 i = 0; i < (QSInt16)QSArrayCount(Table(doc_)->fonts); ++i)
    if (i != descendant) tableOrder.push_back(Number(Fonts().fontFromIndex(Table(doc_), i)));
  const std::vector<QSInt32> loaded = Loaded();
  EXPECT_EQ(loaded, tableOrder);
  EXPECT_EQ(AsSet(loaded), (std::set<QSInt32>{10, 11, 13, 16}));
  // The first font is accepted and the second refused, which leaves one.
  EXPECT_EQ(Loaded(2).size(), 1u);  // false stops

  int dummy = 0;
  // The address of an int, a pointer that is not null and yet no open document. Both functions
  // must refuse it with an error.
  const PDDoc notOpen = reinterpret_cast<PDDoc>(&dummy);
  // Each function is called with a bad document and with a null proc, and all four calls must
  // raise the same code.
  for (auto call : std::vector<std::function<void()>>{
           [&] { PDDocEnumLoadedFonts(notOpen, Note, &w); },
           [&] { PDDocEnumLoadedFonts(doc_, nullptr, nullptr); },
           [&] { PDDocEnumPageRangeFonts(notOpen, 0, 0, Note, &w, nullptr, nullptr); },
           [&] { PDDocEnumPageRangeFonts(doc_, 0, 0, nullptr, nullptr, nullptr, nullptr); },
       })
    EXPECT_EQ(Hex(Raised(call)), Hex(QSErrBadParm));
}

TEST_F(DocFonts, TheMonitorHearsOfEachPageBeforeItAndTheEndAfterTheWalk) {
  struct Case {
    const char *name;
    QSInt32 first, last;
    int stopAt;
    QSInt32 raiseAt;
    QSErrorCode error;
    std::vector<std::string> heard;
  };
  // The duration is the number of pages in the range, and the values count from the start of the
  // range, not of the document: pages 1 to 2 are heard as value 0 and value 1.
  const std::vector<std::string> whole = {"begin", "duration 3", "value 0", "value 1", "value 2", "end"};
  // Once begin was sent, end follows even when the walk is stopped or raises. Font 13 sits on the
  // second page, so value 1 is heard before its error. A bad range raises before begin, and a
  // single page sends nothing, even on an error.
  const Case cases[] = {
      {"all pages", PDAllPages, PDLastPage, -1, -1, 0, whole},
      {"two pages", 1, 2, -1, -1, 0, {"begin", "duration 2", "value 0", "value 1", "end"}},
      {"one page: not a word", 1, 1, -1, -1, 0, {}},
      {"stopped on the first page", PDAllPages, PDLastPage, 1, -1, 0, {"begin", "duration 3", "value 0", "end"}},
      {"raised on the second page",
       PDAllPages,
       PDLastPage,
       -1,
       13,
       QSErrFailed,
       {"begin", "duration 3", "value 0", "value 1", "end"}},
      {"raised for a single page", 1, 1, -1, 13, QSErrFailed, {}},
      {"a range outside the document", 0, 5, -1, -1, QSErrBadParm, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The error code must not depend on the monitor, so each case runs again without one, and then
    // the list stays empty.
    for (bool withMonitor : {true, false}) {
      Walk w;
      w.stopAt = c.stopAt;
      w.raiseAt = c.raiseAt;
      PDProgressMonitorRec m = Monitor();
      EXPECT_EQ(Hex(Range(c.first, c.last, w, withMonitor ? &m : nullptr)), Hex(c.error));
      EXPECT_EQ(w.monitor, withMonitor ? c.heard : std::vector<std::string>{});
    }
  }
  // A monitor without procedures is fine too.
  PDProgressMonitorRec empty{};
  // The record claims its full size but all its slots are null, so the walk has to test each slot
  // before calling it.
  empty.size = sizeof empty;
  Walk w;
  EXPECT_EQ(Hex(Range(PDAllPages, PDLastPage, w, &empty)), Hex(0));
  EXPECT_EQ(w.fonts.size(), 5u);
  // No walk, raised or stopped, left a page in use.
  for (QSInt32 i = 0; i < 3; ++i) {
    // Acquiring adds one use, so a count of 1 means nobody else holds the page. The page is
    // released here and not handed to the fixture.
    PDPage p = PDDocAcquirePage(doc_, i);
    EXPECT_EQ(PDPageGetUseCount(p), 1);
    PDPageRelease(p);
  }
}

// ---- Font run boxes ----

// The element filter counts text elements in the searched font and copies
// their item's device box.
TEST_F(PageFonts, FontRunFilterCountsTextElementsInTheFont) {
  PDContentMachine m = PDContentMachineCreate(1);
  const QSDevRect box{10, 20, 30, 40};
  // The box fills the start of a 24-byte item, and the item is appended byte by byte. The offsets
  // in the calls below are therefore byte offsets, and at 20 just four bytes are left.
  unsigned char item[24] = {};
  std::memcpy(item, &box, sizeof box);
  for (unsigned char b : item) QSArrayAppend(PDItems(m), &b);
  m->gstate->font = 2;
  QSFixedRect boxes[8];
  // The fill pattern makes a box that was not written distinguishable from one written as zero.
  std::memset(boxes, 0x55, sizeof boxes);
  // The search looks for font index 2, starts counting at 0 and writes to the array; the filter
  // advances the count as it goes.
  PDFontRunSearch search{2, 0, boxes};
  struct Call {
    QSInt32 key, offset;
    QSInt16 stateFont;
    bool counted;
  };
  const Call calls[] = {
      {PDElementText, 0, 2, true},     {PDElementTextArray, 0, 2, true}, {PDElementPath, 0, 2, false},
      {PDElementXObject, 0, 2, false}, {PDElementText, 0, 3, false},     {PDElementText, 0, -1, false},
      {PDElementText, 20, 2, true},  // the item runs past the chunk: a zero box
      {PDElementText, -4, 2, true},
  };
  for (const Call &c : calls) {
    // The filter takes the font from the machine's graphics state and not from the element, so the
    // state has to be set before each call.
    m->gstate->font = c.stateFont;
    const QSInt32 before = search.count;
    // The filter answers true for elements it does not count as well, so that the walk goes on
    // past them.
    EXPECT_TRUE(PDFontRunBoxFilter(m, c.key, c.offset, 0, &search));
    EXPECT_EQ(search.count, before + (c.counted ? 1 : 0)) << c.key << " " << c.stateFont;
  }
  // Two text elements have a readable box and two have a bad offset, 20 and -4. The bad ones still
  // count and take a zero box, so the count and the boxes stay in step.
  ASSERT_EQ(search.count, 4);
  // The device top is the fixed bottom.
  const QSFixedRect dev{10 << 16, 40 << 16, 30 << 16, 20 << 16};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const QSFixedRect want = i < 2 ? dev : QSFixedRect{0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&boxes[i], &want, sizeof want), 0);
  }
  EXPECT_EQ(boxes[4].left, 0x55555555);  // nothing past the count
  // With a null array the filter only counts, which lets a caller ask for the size before it
  // provides the room.
  PDFontRunSearch counting{2, 0, nullptr};
  m->gstate->font = 2;
  PDFontRunBoxFilter(m, PDElementText, 0, 0, &counting);
  EXPECT_EQ(counting.count, 1);
  PDContentMachineFree(m);
}

// Text showing comes later: a page that shows text in a font has no font
// runs yet, and an empty page has none either.
TEST_F(PageFonts, FontRunBoxesOfAPageWithTextComeFromItsShownText) {
  // Tj and TJ each make one text element, so two runs are expected; the two strings of the TJ
  // array share one. The filled rectangle at the end is no text and adds nothing.
  PDPage page = OnePage("/Resources << /Font << /F1 10 0 R >> >>",
                        "BT /F1 12 Tf 10 10 Td (Hello) Tj [(A) 10 (B)] TJ ET 0 0 5 5 re f", {{10, FontObj("Type1")}});
  ASSERT_NE(page, nullptr);
  PDDocFontTable table = Table(PDPageGetDoc(page));
  PDFont font = Fonts().fontFromIndex(table, Fonts().findFont(table, Entry(page, "Font", "F1"), nullptr));
  PDContent content = PDPageAcquireContent(page);
  QSFixedRect boxes[2] = {};
  QSInt32 n = -1;
  // The usual pair of calls: first with no array to learn the count, then with an array that has
  // room for it. Both must give the same number.
  EXPECT_EQ(Hex(Raised([&] { n = PDContentGetFontRunBoxes(content, font, nullptr); })), Hex(0));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Hex(Raised([&] { n = PDContentGetFontRunBoxes(content, font, boxes); })), Hex(0));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Hex(Raised([&] { PDContentGetFontRunBoxes(content, nullptr, nullptr); })), Hex(QSErrBadParm));
  // The content was acquired from the page and is given back before the page itself is released in
  // TearDown.
  PDContentRelease(content);

  PDDoc doc = PDPageGetDoc(page);
  // Content built from null objects has no elements, so the search answers 0 for a real font and
  // does not raise.
  PDContent empty = PDContentNew(doc, LymObjGetNull(), LymObjGetNull(), nullptr, nullptr, 1);
  EXPECT_EQ(PDContentGetFontRunBoxes(empty, font, nullptr), 0);
  PDContentRelease(empty);
}

// ---- Files made by outside tools ----

class ToolFontFiles : public contenttest::ToolMadeFilesTest<ToolFontFiles, PageFonts> {
 public:
  // The base template takes this class as its first argument and can reach these static members
  // through it, which is why they are public.
  static constexpr const char *kFolderTag = "qs_fonts";
  static constexpr const char *kTools[] = {"gs", "python3", "pdffonts"};
  static std::string MakeCommand(const std::string &dir) {
    return "bash " + std::string(QS_SOURCE_DIR) + "/content/tests/fixtures/make_font_pdfs.sh " + dir;
  }

 protected:
  static std::vector<std::string> Files() { return {"fonts_gs.pdf", "fonts_type3.pdf", "fonts_cairo.pdf"}; }
  std::string File(const std::string &name) { return (Dir() / name).string(); }

  // The object numbers of the fonts pdffonts lists for a page (for the
  // whole document when page is negative), Type 3 aside.
  static std::set<QSInt32> PdffontsNumbers(const std::string &file, QSInt32 page, int *type3) {
    // The library counts pages from 0 and pdffonts from 1, so page 0 becomes "-f 1 -l 1". A
    // negative page leaves the range out, and the whole document is listed.
    const std::string n = std::to_string(page + 1);
    const std::string range = page < 0 ? "" : "-f " + n + " -l " + n + " ";
    std::istringstream in(qstest::CommandOutput("pdffonts " + range + qstest::ShellQuote(file)));
    std::set<QSInt32> out;
    bool body = false;
    for (std::string line; std::getline(in, line);) {
      // The table's heading ends with a line of dashes; what comes before it is not a font.
      if (line.rfind("---", 0) == 0) {
        body = true;
        continue;
      }
      if (!body || line.size() < 55) continue;
      // The type is read at its fixed column because a font name may itself contain these words.
      // The count is added to the caller's, so it grows over several calls.
      if (line.compare(37, 6, "Type 3") == 0) {
        ++*type3;
        continue;
      }
      // The object number and generation end the line.
      std::istringstream fields(line);
      std::vector<std::string> words;
      for (std::string w; fields >> w;) words.push_back(w);
      // The columns are counted from the end, since types such as "CID TrueType" hold blanks and
      // shift the words before them. For a line ending in "12 0" the second to last word is the
      // object number 12.
      out.insert(std::stoi(words[words.size() - 2]));
    }
    return out;
  }
};

TEST_F(ToolFontFiles, EachPageReportsTheFontsPdffontsListsButType3) {
  int pagesSeen = 0, type3Seen = 0, fontsSeen = 0;
  for (const std::string &name : Files()) {
    PDDoc doc = OpenFile(File(name));
    ASSERT_NE(doc, nullptr) << name;
    for (QSInt32 i = 0; i < PDDocGetNumPages(doc); ++i) {
      SCOPED_TRACE(name + " page " + std::to_string(i + 1));
      PDPage page = Acquire(doc, i);
      const std::vector<QSInt32> seen = Reported(page);
      const std::set<QSInt32> expected = PdffontsNumbers(File(name), i, &type3Seen);
      EXPECT_EQ(AsSet(seen), expected);
      // The comparison above ignores duplicates; this one fails if a page reported the same font
      // twice.
      EXPECT_EQ(seen.size(), AsSet(seen).size());
      fontsSeen += (int)seen.size();
      ++pagesSeen;
    }
  }
  // These totals make sure the loops really ran over pages and fonts of the kinds wanted. Without
  // them, files that opened with no pages would pass.
  EXPECT_EQ(pagesSeen, 6);
  EXPECT_GE(type3Seen, 2);
  EXPECT_GE(fontsSeen, 12);
}

// The fonts of the whole document, once each, are the fonts pdffonts lists
// (by object number) but the Type 3 ones; the loaded fonts are then those.
TEST_F(ToolFontFiles, TheWholeDocumentReportsEachFontPdffontsListsOnce) {
  size_t total = 0;
  for (const std::string &name : Files()) {
    SCOPED_TRACE(name);
    PDDoc doc = OpenFile(File(name));
    ASSERT_NE(doc, nullptr);
    int type3 = 0;
    // Here -1 asks pdffonts for the whole document. The set must not be empty, or the comparisons
    // below would prove nothing.
    const std::set<QSInt32> expected = PdffontsNumbers(File(name), -1, &type3);
    EXPECT_FALSE(expected.empty());
    total += expected.size();
    struct Seen {
      std::vector<QSInt32> numbers;
      std::vector<QSInt32> pagesDone;
    } range, loaded;
    // The lambda has no captures and so converts to the proc type. It serves both enumerations,
    // and the data pointer decides which result it fills.
    const auto note = [](PDFont font, const char *, void *data) -> QSBool {
      static_cast<Seen *>(data)->numbers.push_back(LymObjGetNumber(PDFontGetLymObj(font)));
      return 1;
    };
    // Only one slot is filled; the walk has to do without the others.
    PDProgressMonitorRec monitor{};
    monitor.size = sizeof monitor;
    monitor.setCurrValue = [](QSInt32 v, void *data) { static_cast<Seen *>(data)->pagesDone.push_back(v); };
    // The same struct is passed twice, once for the font proc and once for the monitor, and each
    // writes to its own list.
    ASSERT_EQ(
        Hex(Raised([&] { PDDocEnumPageRangeFonts(doc, PDAllPages, PDLastPage, note, &range, &monitor, &range); })),
        Hex(0));
    EXPECT_EQ(AsSet(range.numbers), expected);
    EXPECT_EQ(range.numbers.size(), expected.size());
    const QSInt32 pages = PDDocGetNumPages(doc);
    // A range of one page does not call the monitor, so a one-page file leaves the list empty;
    // otherwise there is one value per page.
    EXPECT_EQ(range.pagesDone.size(), (size_t)(pages > 1 ? pages : 0));
    ASSERT_EQ(Hex(Raised([&] { PDDocEnumLoadedFonts(doc, note, &loaded); })), Hex(0));
    // The document was opened afresh and walked in full, so its table holds the fonts just
    // reported and nothing more.
    EXPECT_EQ(AsSet(loaded.numbers), expected);
    EXPECT_EQ(loaded.numbers.size(), expected.size());
  }
  EXPECT_GE(total, 8u);  // five on gs's two pages, one beside the Type 3 font, three of cairo
}

TEST_F(ToolFontFiles, DamagedCopiesNeverCrash) {
  // The fixed seed gives the same damage on every run, so a failure can be repeated.
  std::mt19937 rng(26);
  for (const std::string &name : Files()) {
    const std::string bytes = qstest::ReadWholeFile(File(name));
    ASSERT_FALSE(bytes.empty());
    std::vector<std::string> copies;
    // Each file gives fifteen copies: three cut to 30, 60 and 90 percent of its length, and twelve
    // of full length with up to 20 bytes overwritten at random places.
    for (double part : {0.3, 0.6, 0.9}) copies.push_back(bytes.substr(0, (size_t)(bytes.size() * part)));
    for (int round = 0; round < 12; ++round) {
      std::string changed = bytes;
      for (int k = 0; k < 20; ++k) changed[rng() % changed.size()] = (char)(rng() & 0xFF);
      copies.push_back(changed);
    }
    for (size_t c = 0; c < copies.size(); ++c) {
      QSErrorCode err = 0;
      // Passing err allows the open to fail, which is a fine outcome for a damaged file. The one
      // file name can be reused because the document before it has been released by then.
      PDDoc doc = OpenFile(dir_.Write("damaged.pdf", copies[c]), &err);
      if (!doc) continue;
      QSInt32 pages = 0;
      (void)Raised([&] { pages = PDDocGetNumPages(doc); });
      // Damage may change the page count, so at most eight pages are tried. A count that raised
      // leaves 0, and no page is tried.
      for (QSInt32 i = 0; i < pages && i < 8; ++i) {
        PDPage page = nullptr;
        // The page is acquired directly and not through Acquire, because it has to be gone before
        // its document is released further down.
        if (Raised([&] { page = PDDocAcquirePage(doc, i); })) continue;
        (void)Raised([&] {
          PDPageEnumFonts(
              page, [](PDFont, const char *, void *) -> QSBool { return 1; }, nullptr);
        });
        // Raised has caught an error from the enumeration, so this line is reached in that case
        // too.
        PDPageRelease(page);
      }
      // The document leaves the fixture's list before it is released; otherwise TearDown would
      // release it again.
      docs_.erase(std::find(docs_.begin(), docs_.end(), doc));
      PDDocRelease(doc);
    }
  }
}

}  // namespace
