// Linearized files read through a byte-range file system that delivers only
// the ranges a test pushes: the open asks for the first page's bytes only, a
// later page for its own, a no-wait read raises the not-yet error and
// succeeds after the push; hint tables from the file are checked, and
// damaged ones leave the document to its page tree. Our own linearized
// output, qpdf's, and real files qpdf linearized.
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "lin_hints_priv.h"
#include "lym_lin.h"
#include "model_test_util.h"
#include "pd_bookmark.h"
#include "pd_dest.h"
#include "pd_page.h"
#include "pd_thumb.h"
#include "pd_save.h"
#include "qs_mem.h"
#include "qs_test_remote.h"
#include "qs_text.h"

using namespace modeltest;

#ifndef _WIN32

namespace {

// A document of `pages` pages: each draws its number in a font all pages
// share and, after the first, an image they share; page i's content names
// it by "Page i".
// With `extras`, pages 3, 5 and 6 have thumbnails, the document has two
// outline items, a named destination "Chap" (in a name tree) to page 9 and
// a thread with one bead on page 4.
std::string MakeDoc(int pages, bool extras = false) {
  PdfFile b;
  auto num = [](int n) { return std::to_string(n) + " 0 R"; };
  b.Add("placeholder");
  b.Add("placeholder");
  int thread = 0, bead = 0;
  if (extras) {
    thread = b.Add("placeholder");
    bead = b.Add("placeholder");
  }
  std::vector<int> pageObjs;
  int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  int image = b.Add(
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length 4 >>\nstream\nabcd\nendstream");
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    std::string content = "BT /F1 12 Tf 20 150 Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
    // Later pages draw the image early in a long content.
    if (i > 0) {
      content += "q 20 0 0 20 100 20 cm /Im Do Q\n";
      for (int k = 0; k < 200; ++k) content += "0 0 m 1 1 l n\n";
    }
    int c = b.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    std::string more;
    if (extras && (i == 3 || i == 5 || i == 6))
      more += " /Thumb " + num(b.Add("<< /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                     "/Length 4 >>\nstream\n" +
                                     std::string(4, (char)('a' + i)) + "\nendstream"));
    if (extras && i == 4) more += " /B [" + num(bead) + "]";
    int p = b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + num(c) +
                  " /Resources << /Font << /F1 " + num(font) + " >>" +
                  (i > 0 ? " /XObject << /Im " + num(image) + " >>" : std::string()) + " >>" + more + " >>");
    pageObjs.push_back(p);
    kids += num(p) + " ";
  }
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (extras) {
    b.objs[(size_t)thread - 1].body = "<< /Type /Thread /F " + num(bead) + " /I << /Title (Story) >> >>";
    b.objs[(size_t)bead - 1].body = "<< /Type /Bead /T " + num(thread) + " /N " + num(bead) + " /V " + num(bead) +
                                    " /P " + num(pageObjs[4]) + " /R [0 0 100 100] >>";
    int outlines = b.Add("placeholder");
    int first = b.Add("placeholder"), second = b.Add("placeholder");
    b.objs[(size_t)outlines - 1].body =
        "<< /Type /Outlines /First " + num(first) + " /Last " + num(second) + " /Count 2 >>";
    b.objs[(size_t)first - 1].body = "<< /Title (One) /Parent " + num(outlines) + " /Next " + num(second) + " /Dest [" +
                                     num(pageObjs[1]) + " /Fit] >>";
    b.objs[(size_t)second - 1].body = "<< /Title (Two) /Parent " + num(outlines) + " /Prev " + num(first) + " /Dest [" +
                                      num(pageObjs[2]) + " /Fit] >>";
    int names = b.Add("<< /Names [(Chap) [" + num(pageObjs[9]) + " /Fit]] >>");
    catalog += " /Outlines " + num(outlines) + " /Names << /Dests " + num(names) + " >> /Threads [" + num(thread) + "]";
  }
  b.objs[0].body = catalog + " >>";
  b.objs[1].body = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return b.Build();
}

// Object offsets and page object numbers of a file, by qpdf.
struct QpdfView {
  std::map<int, long> offset;
  std::vector<int> pages;
};
QpdfView View(const std::string &file) {
  QpdfView v;
  std::string xref = qstest::CommandOutput("qpdf --show-xref " + qstest::ShellQuote(file));
  static const std::regex line("([0-9]+)/0: uncompressed; offset = ([0-9]+)");
  for (auto it = std::sregex_iterator(xref.begin(), xref.end(), line); it != std::sregex_iterator(); ++it)
    v.offset[std::stoi((*it)[1])] = std::stol((*it)[2]);
  std::string pages = qstest::CommandOutput("qpdf --show-pages " + qstest::ShellQuote(file));
  static const std::regex page("page [0-9]+: ([0-9]+) 0 R");
  for (auto it = std::sregex_iterator(pages.begin(), pages.end(), page); it != std::sregex_iterator(); ++it)
    v.pages.push_back(std::stoi((*it)[1]));
  return v;
}

class LinearizedRead : public ModelFolderTest {
 protected:
  void TearDown() override {
    Close();
    ModelFolderTest::TearDown();
  }
  void Load(const std::string &bytes) { ASSERT_TRUE(remote.Load(bytes)); }
  void Close() {
    if (doc) PDDocRelease(doc);
    doc = nullptr;
    remote.Close();
  }
  // Runs `f` until it stops raising the not-yet error, pushing what was
  // asked for after each try; answers the first error that is not that.
  template <class F>
  QSErrorCode Deliver(F &&f, int *tries = nullptr) {
    return remote.Deliver([&] { return Raised(f); }, tries);
  }
  QSErrorCode OpenRemote() {
    return Deliver([&] { doc = PDDocOpenFromFile(remote.file(), nullptr, 0); });
  }
  std::vector<std::pair<QSInt32, QSInt32>> AskedSince(size_t from) const { return remote.AskedSince(from); }

  qstest::RemoteFile remote;
  PDDoc doc = nullptr;
};

bool Covers(const std::vector<std::pair<QSInt32, QSInt32>> &ranges, long at) {
  return qstest::RemoteFile::Covers(ranges, at);
}

// Our own linearized save of a 20-page document, and qpdf's.
std::vector<std::pair<std::string, std::string>> LinearizedFiles(ModelFolderTest &t, TempFolder &dir) {
  std::string in = dir.Write("plain.pdf", MakeDoc(20)), ours = dir.Path("ours.pdf"), theirs = dir.Path("qpdf.pdf");
  PDDoc d = OpenPdf(in);
  Path p(ours);
  EXPECT_EQ(Raised([&] { PDDocSave(d, (PDSaveFlags)(PDSaveFull | PDSaveLinearized), p.p, nullptr, nullptr, nullptr); }),
            0u);
  PDDocRelease(d);
  EXPECT_EQ(qstest::RunCommand("qpdf --linearize " + qstest::ShellQuote(in) + " " + qstest::ShellQuote(theirs)), 0);
  (void)t;
  return {{"ours", ours}, {"qpdf", theirs}};
}

TEST_F(LinearizedRead, OpenAsksForTheFirstPageOnlyAndAPageForItsOwnRanges) {
  QS_REQUIRE_TOOL("qpdf");
  for (auto &[name, path] : LinearizedFiles(*this, dir)) {
    SCOPED_TRACE(name);
    std::string bytes = qstest::ReadWholeFile(path);
    PDLinParams lin;
    ASSERT_TRUE(PDLinParamsParse(bytes.data(), 1024, (QSInt32)bytes.size(), &lin));
    QpdfView view = View(path);
    ASSERT_EQ(view.pages.size(), 20u);
    Load(bytes);

    // Nothing has arrived: the open raises the not-yet error, then opens
    // from the first page's bytes alone.
    EXPECT_EQ(Raised([&] { doc = PDDocOpenFromFile(remote.file(), nullptr, 0); }), QSErrFileNotYet);
    ASSERT_EQ(OpenRemote(), 0u);
    EXPECT_TRUE(PDDocGetFlags(doc) & PDDocFileLinearized);
    EXPECT_EQ(PDDocGetNumPages(doc), 20);
    for (auto [start, length] : remote.asked()) EXPECT_LE((long)start + length, (long)lin.E + 1024) << start;
    PDPage first = nullptr;
    ASSERT_EQ(Deliver([&] { first = PDDocAcquirePage(doc, 0); }), 0u);
    EXPECT_EQ(LymObjGetNumber(PDPageGetLymObj(first)), view.pages[0]);
    PDPageRelease(first);

    // Page 7 (the eighth): its bytes and no other page's.
    size_t mark = remote.asked().size();
    PDPage page = nullptr;
    EXPECT_EQ(Raised([&] { page = PDDocAcquirePage(doc, 7); }), QSErrFileNotYet);
    ASSERT_EQ(Deliver([&] { page = PDDocAcquirePage(doc, 7); }), 0u);
    EXPECT_EQ(LymObjGetNumber(PDPageGetLymObj(page)), view.pages[7]);
    PDPageRelease(page);
    auto asked = AskedSince(mark);
    EXPECT_TRUE(Covers(asked, view.offset[view.pages[7]]));
    for (int other : {2, 12, 19}) EXPECT_FALSE(Covers(asked, view.offset[view.pages[(size_t)other]])) << other;
    Close();
  }
}

// Flips bits of the hint stream's bytes in the file.
std::string FlipHintBits(std::string bytes, const PDLinParams &lin, int every) {
  size_t data = bytes.find("stream", (size_t)lin.hintOffset);
  for (size_t i = data + 10; i < (size_t)(lin.hintOffset + lin.hintLength) - 12; i += (size_t)every) bytes[i] ^= 0x24;
  return bytes;
}

TEST_F(LinearizedRead, DamagedHintStreamsLeaveThePagesToThePageTree) {
  QS_REQUIRE_TOOL("qpdf");
  for (auto &[name, path] : LinearizedFiles(*this, dir)) {
    std::string whole = qstest::ReadWholeFile(path);
    PDLinParams lin;
    ASSERT_TRUE(PDLinParamsParse(whole.data(), 1024, (QSInt32)whole.size(), &lin));
    QpdfView view = View(path);
    for (int every : {3, 17, 40}) {
      SCOPED_TRACE(name + " flipped every " + std::to_string(every));
      Load(FlipHintBits(whole, lin, every));
      ASSERT_EQ(OpenRemote(), 0u);
      for (QSInt32 i : {7, 0, 19, 3}) {
        PDPage page = nullptr;
        ASSERT_EQ(Deliver([&] { page = PDDocAcquirePage(doc, i); }), 0u) << i;
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(LymObjGetNumber(PDPageGetLymObj(page)), view.pages[(size_t)i]);
        PDPageRelease(page);
      }
      Close();
    }
  }
}

// The decoded hint data of a file and the offset of its shared table.
std::string HintData(const std::string &file, const PDLinParams &lin, QSInt32 *sharedAt) {
  std::string head = qstest::ReadWholeFile(file).substr((size_t)lin.hintOffset, 200);
  std::smatch m;
  int number = std::regex_search(head, m, std::regex("^([0-9]+) 0 obj")) ? std::stoi(m[1]) : 0;
  std::string dict =
      qstest::CommandOutput("qpdf --show-object=" + std::to_string(number) + " " + qstest::ShellQuote(file));
  *sharedAt = std::regex_search(dict, m, std::regex("/S ([0-9]+)")) ? std::stoi(m[1]) : -1;
  return qstest::CommandOutput("qpdf --show-object=" + std::to_string(number) + " --filtered-stream-data " +
                               qstest::ShellQuote(file));
}

TEST_F(LinearizedRead, HintTablesAreCheckedAgainstTheFileAndThePages) {
  QS_REQUIRE_TOOL("qpdf");
  for (auto &[name, path] : LinearizedFiles(*this, dir)) {
    SCOPED_TRACE(name);
    std::string whole = qstest::ReadWholeFile(path);
    PDLinParams lin;
    ASSERT_TRUE(PDLinParamsParse(whole.data(), 1024, (QSInt32)whole.size(), &lin));
    QSInt32 S = -1;
    std::string data = HintData(path, lin, &S);
    QpdfView view = View(path);
    PDLinTables t;
    ASSERT_TRUE(PDLinTablesParse(data, S, lin, &t));
    ASSERT_EQ(t.pages.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
      EXPECT_EQ(t.pages[i].offset, view.offset[view.pages[i]]) << i;
      EXPECT_EQ(t.pages[i].firstObj, view.pages[i]) << i;
    }
    auto set32 = [](std::string d, size_t at, QSUns32 v) {
      for (int k = 0; k < 4; ++k) d[at + (size_t)k] = (char)(v >> (24 - 8 * k));
      return d;
    };
    auto set16 = [](std::string d, size_t at, QSUns32 v) {
      d[at] = (char)(v >> 8);
      d[at + 1] = (char)v;
      return d;
    };
    const struct {
      const char *what;
      std::string data;
      QSInt32 S;
      QSInt32 pages;
    } bad[] = {
        {"short", data.substr(0, 40), S, 20},
        {"shared table past the end", data, (QSInt32)data.size() + 1, 20},
        {"object counts past the file", set32(data, 0, 0x7FFFFFF0), S, 20},
        {"pages past the file", set32(data, 14, 0x7FFF0000), S, 20},
        {"a column 40 bits wide", set16(data, 8, 40), S, 20},
        {"more pages than the tables hold", data, S, 20000},
        {"shared entries past the data", set32(data, (size_t)S + 12, 0x7FFFFFFF), S, 20},
    };
    for (const auto &c : bad) {
      SCOPED_TRACE(c.what);
      PDLinParams l = lin;
      l.N = c.pages;
      EXPECT_FALSE(PDLinTablesParse(c.data, c.S, l, &t));
      EXPECT_TRUE(t.pages.empty());
    }
    // Random damage: whatever the tables then say stays inside the file.
    std::mt19937 rng(55);
    for (int round = 0; round < 300; ++round) {
      std::string d = data;
      for (int k = 0; k < 3; ++k) d[rng() % d.size()] ^= (char)(1 << (rng() % 8));
      if (!PDLinTablesParse(d, S, lin, &t)) continue;
      for (const auto &pg : t.pages) ASSERT_LE((int64_t)pg.offset + pg.length, (int64_t)lin.L);
      for (const auto &s : t.shared) ASSERT_LE((int64_t)s.offset + s.length, (int64_t)lin.L);
    }
  }
}

TEST(LinearizationParams, DictionaryItemsAreCheckedOrTheFileIsPlain) {
  const std::string good =
      "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n9 0 obj\n<< /Linearized 1 /L 5000 /H [ 600 120 ] /O 11 /E 2000 "
      "/N 3 /T 4800 >>\nendobj\nxref\n9 12\n";
  auto parse = [](std::string head, PDLinParams *p) {
    head.resize(1024, ' ');
    return PDLinParamsParse(head.data(), 1024, 5000, p);
  };
  PDLinParams p;
  ASSERT_TRUE(parse(good, &p));
  EXPECT_EQ(p.N, 3);
  EXPECT_EQ(p.hintOffset, 600);
  EXPECT_EQ(p.hintLength, 120);
  EXPECT_EQ(p.firstXref, (QSInt32)good.find("xref"));
  auto with = [&](const std::string &from, const std::string &to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const struct {
    const char *what;
    std::string head;
  } plain[] = {
      {"Linearized 2", with("/Linearized 1", "/Linearized 2")},
      {"Linearized 0", with("/Linearized 1", "/Linearized 0")},
      {"L not the length", with("/L 5000", "/L 4999")},
      {"hint stream past the end", with("[ 600 120 ]", "[ 600 4500 ]")},
      {"no pages", with("/N 3", "/N 0")},
      {"T past the end", with("/T 4800", "/T 5000")},
      {"E past the end", with("/E 2000", "/E 6000")},
      {"no first-page table", with("xref\n9 12", "trailer")},
  };
  for (const auto &c : plain) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parse(c.head, &p));
  }
  EXPECT_EQ(Raised([&] { parse(with("/E 2000", ""), &p); }), (QSErrorCode)PDErrLinNoEnd);
}

// The number behind "/key N 0 R" in object `number` of a file, by qpdf; 0
// when there is none.
// ("trailer" for the trailer).
int RefIn(const std::string &file, const std::string &object, const std::string &key) {
  std::string text = qstest::CommandOutput("qpdf --show-object=" + object + " " + qstest::ShellQuote(file));
  std::smatch m;
  return std::regex_search(text, m, std::regex("/" + key + " \\[? ?([0-9]+) 0 R")) ? std::stoi(m[1]) : 0;
}
int RefIn(const std::string &file, int number, const std::string &key) {
  return RefIn(file, std::to_string(number), key);
}

// The index of the first asked range that holds byte `at`, or -1.
long FirstCover(const std::vector<std::pair<QSInt32, QSInt32>> &ranges, long at) {
  for (size_t i = 0; i < ranges.size(); ++i)
    if (at >= ranges[i].first && at < (long)ranges[i].first + ranges[i].second) return (long)i;
  return -1;
}

// Our linearized save of a document with thumbnails, outline items, a named
// destination and a thread: each is asked for from its own hint table, a
// page without a thumbnail answers none without its page being read, and
// the page number of a page dictionary comes from the hints.
TEST_F(LinearizedRead, ThumbnailsOutlinesNamesAndThreadsComeFromTheirTables) {
  QS_REQUIRE_TOOL("qpdf");
  std::string in = dir.Write("extras.pdf", MakeDoc(20, true)), ours = dir.Path("extras-lin.pdf");
  PDDoc d = OpenPdf(in);
  Path p(ours);
  ASSERT_EQ(Raised([&] { PDDocSave(d, (PDSaveFlags)(PDSaveFull | PDSaveLinearized), p.p, nullptr, nullptr, nullptr); }),
            0u);
  PDDocRelease(d);
  ASSERT_EQ(qstest::RunCommand("qpdf --check-linearization " + qstest::ShellQuote(ours) + " >/dev/null"), 0);
  std::string whole = qstest::ReadWholeFile(ours);
  PDLinParams lin;
  ASSERT_TRUE(PDLinParamsParse(whole.data(), 1024, (QSInt32)whole.size(), &lin));
  QpdfView view = View(ours);
  auto at = [&](int number) { return view.offset.at(number); };
  int catalog = RefIn(ours, "trailer", "Root");
  ASSERT_GT(catalog, 0);
  int firstItem = RefIn(ours, RefIn(ours, catalog, "Outlines"), "First"), nameTree = RefIn(ours, catalog, "Dests");
  int thread = RefIn(ours, catalog, "Threads");
  ASSERT_GT(firstItem, 0);
  ASSERT_GT(nameTree, 0);
  ASSERT_GT(thread, 0);

  Load(whole);
  ASSERT_EQ(OpenRemote(), 0u);
  EXPECT_TRUE(PDDocIsLinearized(doc));

  // Thumbnails of pages 4..6: those of 5 and 6, not 3's.
  size_t mark = remote.asked().size();
  ASSERT_EQ(Deliver([&] { PDDocRequestThumbs(doc, 4, 3); }), 0u);
  auto asked = AskedSince(mark);
  for (int page : {5, 6}) EXPECT_TRUE(Covers(asked, at(RefIn(ours, view.pages[(size_t)page], "Thumb")))) << page;
  EXPECT_FALSE(Covers(asked, at(RefIn(ours, view.pages[3], "Thumb"))));
  EXPECT_FALSE(Covers(asked, at(view.pages[12])));
  // Page 4 has none, and its page is never read to learn that.
  mark = remote.asked().size();
  PDThumb none = nullptr;
  ASSERT_EQ(Deliver([&] { none = PDDocAcquireThumb(doc, 4); }), 0u);
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(Covers(AskedSince(mark), at(view.pages[4])));
  PDThumb thumb = nullptr;
  ASSERT_EQ(Deliver([&] { thumb = PDDocAcquireThumb(doc, 5); }), 0u);
  ASSERT_NE(thumb, nullptr);
  QSInt32 w = 0, h = 0;
  PDThumbGetSize(thumb, &w, &h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  PDThumbRelease(thumb);

  // The named destinations, the thread and the outline items: each request
  // asks for bytes that nothing asked for before.
  auto asksFor = [&](auto request, long target) {
    bool before = Covers(remote.asked(), target);
    EXPECT_EQ(Deliver(request), 0u);
    return !before && Covers(remote.asked(), target);
  };
  EXPECT_TRUE(asksFor([&] { PDDocRequestOutlines(doc); }, at(firstItem)));
  // Our save gives the name tree and the thread no groups of their own
  // (the thread opens with the document): they are read as they come.
  LymObj dest = LymObjGetNull();
  ASSERT_EQ(Deliver([&] { dest = PDDocResolveNamedDest(LymStringNew(PDDocGetLymDoc(doc), 0, "Chap", 4), doc); }), 0u);
  ASSERT_EQ(LymObjGetType(dest), LymTypeArray);
  EXPECT_EQ(LymObjGetNumber(LymArrayGetElem(dest, 0)), view.pages[9]);
  EXPECT_TRUE(Covers(remote.asked(), at(nameTree)));
  EXPECT_EQ(Deliver([&] { PDDocRequestThreads(doc); }), 0u);
  EXPECT_TRUE(Covers(remote.asked(), at(thread)));

  // A page dictionary's number from the hints: page 13's section asked for.
  PDPage page = nullptr;
  ASSERT_EQ(Deliver([&] { page = PDDocAcquirePage(doc, 13); }), 0u);
  QSInt32 n = -1;
  ASSERT_EQ(Deliver([&] { n = PDPageTreeGetPageNum(PDPageGetLymObj(page)); }), 0u);
  EXPECT_EQ(n, 13);
  PDPageRelease(page);
}

// A page that needs a shared object part-way is asked for in pieces: its
// bytes up to where the content first needs the object, then the object,
// then the rest of the page.
TEST_F(LinearizedRead, SharedObjectsAreAskedForWhereThePageFirstNeedsThem) {
  QS_REQUIRE_TOOL("qpdf");
  std::string path = LinearizedFiles(*this, dir)[0].second;  // ours: measured numerators
  std::string whole = qstest::ReadWholeFile(path);
  PDLinParams lin;
  ASSERT_TRUE(PDLinParamsParse(whole.data(), 1024, (QSInt32)whole.size(), &lin));
  QSInt32 S = -1;
  PDLinTables t;
  std::string data = HintData(path, lin, &S);
  ASSERT_TRUE(PDLinTablesParse(data, S, lin, &t));
  const PDLinTables::Page &pg = t.pages[7];
  Load(whole);
  ASSERT_EQ(OpenRemote(), 0u);
  size_t mark = remote.asked().size();
  PDPage page = nullptr;
  ASSERT_EQ(Deliver([&] { page = PDDocAcquirePage(doc, 7); }), 0u);
  PDPageRelease(page);
  auto asked = AskedSince(mark);
  long start = FirstCover(asked, pg.offset), end = FirstCover(asked, (long)pg.offset + pg.length - 1);
  ASSERT_GE(start, 0);
  int outside = 0;
  for (auto [entry, numerator] : pg.refs) {
    const PDLinTables::Shared &sh = t.shared[(size_t)entry];
    if (entry < t.firstPageShared) continue;  // the first page's, there since the open
    ++outside;
    long object = FirstCover(asked, sh.offset);
    EXPECT_GT(object, start) << entry;
    EXPECT_LT(object, end) << entry;
  }
  EXPECT_GT(outside, 0);
}

// The article-thread, form and named-destination tables our save does not
// write, appended to a real hint stream: read into their groups, and a
// group past the file or a form entry past the shared table refused.
TEST_F(LinearizedRead, DocumentLevelTablesAreReadAndChecked) {
  QS_REQUIRE_TOOL("qpdf");
  std::string path = LinearizedFiles(*this, dir)[0].second;
  std::string whole = qstest::ReadWholeFile(path);
  PDLinParams lin;
  ASSERT_TRUE(PDLinParamsParse(whole.data(), 1024, (QSInt32)whole.size(), &lin));
  QSInt32 S = -1;
  std::string data = HintData(path, lin, &S);
  PDLinTables plain;
  ASSERT_TRUE(PDLinTablesParse(data, S, lin, &plain));
  const QSUns32 total = (QSUns32)plain.shared.size();
  auto u32 = [](std::string &d, QSUns32 v) {
    for (int k = 3; k >= 0; --k) d += (char)(v >> (8 * k));
  };
  // Locations below the hint stream stand where they are in the file.
  auto build = [&](QSUns32 formId, QSUns32 namesLength, PDLinTableOffsets *at) {
    std::string d = data;
    at->S = S;
    at->A = (QSInt32)d.size();
    for (QSUns32 v : {5u, 100u, 1u, 50u}) u32(d, v);
    at->V = (QSInt32)d.size();
    for (QSUns32 v : {6u, 200u, 2u, 60u, 2u}) u32(d, v);
    d += std::string("\0\x08", 2);  // 8-bit identifiers
    d += (char)1;
    d += (char)formId;
    at->E = (QSInt32)d.size();
    for (QSUns32 v : {9u, 300u, 1u, namesLength}) u32(d, v);
    return d;
  };
  PDLinTableOffsets at;
  PDLinTables t;
  ASSERT_TRUE(PDLinTablesParse(build(total - 1, 10, &at), at, lin, &t));
  EXPECT_TRUE(t.threads.present && t.threads.firstObj == 5 && t.threads.offset == 100 && t.threads.length == 50);
  EXPECT_TRUE(t.form.present && t.form.count == 2 && t.form.offset == 200);
  EXPECT_EQ(t.form.shared, (std::vector<QSInt32>{1, (QSInt32)total - 1}));
  EXPECT_TRUE(t.names.present && t.names.firstObj == 9 && t.names.length == 10);
  EXPECT_FALSE(t.outlines.present);
  EXPECT_FALSE(PDLinTablesParse(build(total, 10, &at), at, lin, &t));
  EXPECT_FALSE(PDLinTablesParse(build(1, (QSUns32)lin.L, &at), at, lin, &t));
  std::string cut = build(1, 10, &at);
  EXPECT_FALSE(PDLinTablesParse(cut.substr(0, cut.size() - 2), at, lin, &t));
}

// The memory purge frees the decoded tables; the next request reads them
// again.
TEST_F(LinearizedRead, PurgedTablesAreReadAgain) {
  QS_REQUIRE_TOOL("qpdf");
  std::string path = LinearizedFiles(*this, dir)[0].second;
  QpdfView view = View(path);
  Load(qstest::ReadWholeFile(path));
  ASSERT_EQ(OpenRemote(), 0u);
  for (QSInt32 i : {7, 15}) {
    QSMemPurge(1 << 30);
    size_t mark = remote.asked().size();
    PDPage page = nullptr;
    ASSERT_EQ(Deliver([&] { page = PDDocAcquirePage(doc, i); }), 0u) << i;
    EXPECT_EQ(LymObjGetNumber(PDPageGetLymObj(page)), view.pages[(size_t)i]);
    EXPECT_TRUE(Covers(AskedSince(mark), view.offset[view.pages[(size_t)i]]));
    PDPageRelease(page);
  }
  EXPECT_TRUE(PDDocIsLinearized(doc));
}

// Real files (gs, cairo, tiff2pdf, the Debian manuals) linearized by qpdf:
// every page read through the byte ranges is the page the whole file gives.
TEST_F(LinearizedRead, RealFilesLinearizedByQpdfReadPageByPage) {
  for (const char *tool : {"qpdf", "gs", "tiff2pdf", "tiffcp", "pdftocairo"}) QS_REQUIRE_TOOL(tool);
  std::string producers = dir.Path("producers");
  ASSERT_EQ(qstest::RunCommand("python3 " + std::string(QS_SOURCE_DIR) + "/objects/tests/fixtures/make_pdfs.py " +
                               qstest::ShellQuote(producers) + " >/dev/null"),
            0);
  std::ifstream manifest(producers + "/manifest.txt");
  static const std::regex whole("real-[a-z0-9]+\\.pdf");
  int files = 0;
  for (std::string line; std::getline(manifest, line);) {
    std::string name = line.substr(0, line.find(' '));
    if (!std::regex_match(name, whole)) continue;
    SCOPED_TRACE(name);
    std::string lin = dir.Path("lin-" + name);
    if (qstest::RunCommand("qpdf --linearize --object-streams=disable " + qstest::ShellQuote(producers + "/" + name) +
                           " " + qstest::ShellQuote(lin)) > 3)
      continue;  // qpdf cannot read it
    ++files;
    QpdfView view = View(lin);
    Load(qstest::ReadWholeFile(lin));
    ASSERT_EQ(OpenRemote(), 0u);
    EXPECT_TRUE(PDDocGetFlags(doc) & PDDocFileLinearized);
    ASSERT_EQ(PDDocGetNumPages(doc), (QSInt32)view.pages.size());
    for (QSInt32 i = PDDocGetNumPages(doc) - 1; i >= 0; --i) {
      PDPage page = nullptr;
      ASSERT_EQ(Deliver([&] { page = PDDocAcquirePage(doc, i); }), 0u) << i;
      EXPECT_EQ(LymObjGetNumber(PDPageGetLymObj(page)), view.pages[(size_t)i]) << i;
      PDPageRelease(page);
    }
    Close();
  }
  EXPECT_GE(files, 5);
}

}  // namespace

#endif  // _WIN32
