// Linearized saves judged by qpdf (--check and --check-linearization, with
// no warning), rendered by pdftoppm against the original, and read again:
// generated documents with outlines, threads, a form, thumbnails and named
// destinations, a large first page, hint data past a megabyte, a save that
// fails half-way, and files made on this machine by real tools.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "lym_lin.h"
#include "lym_parse.h"
#include "model_test_util.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_stream_kinds.h"

using namespace modeltest;

#ifndef _WIN32

namespace {

#define NEED_TOOLS() \
  for (const char *tool : {"qpdf", "pdftoppm", "python3"}) QS_REQUIRE_TOOL(tool)

struct Features {
  int pages;
  bool outlines, threads, form, thumbs, names;
  int firstPageBytes;  // content of the first page (0: a short one)
  bool useOutlines = false;
  // Outline items after the first go to their page through an action that
  // a link on that page uses too.
  bool links = false;
};

// A document with what the features ask for. The page tree keeps the
// MediaBox and Resources on its root (pages inherit them), every page
// after the first shares an XObject, and the first page may carry a long
// content with an inline image in the middle.
std::string MakeDoc(const Features &f) {
  PdfFile b;
  b.version = "1.4";
  auto num = [&](int n) { return std::to_string(n) + " 0 R"; };
  std::string catalogExtra;
  int catalog = b.Add("placeholder");
  int pages = b.Add("placeholder");
  int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string form = "0 0 1 rg 0 0 30 30 re f";
  int sharedForm = b.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 30 30] /Length " + std::to_string(form.size()) +
                         " >>\nstream\n" + form + "\nendstream");
  std::vector<int> pageNums(f.pages);
  int first = (int)b.objs.size() + 1;
  // Page objects first, so that their numbers are known.
  for (int i = 0; i < f.pages; ++i) pageNums[i] = first + i;
  for (int i = 0; i < f.pages; ++i) b.Add("placeholder");
  int widget = 0, bead0 = 0, thread = 0;
  if (f.form) {
    std::string ap = "0 1 0 rg 0 0 80 20 re f";
    int apN = b.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 80 20] /Length " + std::to_string(ap.size()) +
                    " >>\nstream\n" + ap + "\nendstream");
    widget = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [20 20 100 40] /P " + num(pageNums[0]) +
                   " /AP << /N " + num(apN) + " >> >>");
    catalogExtra += " /AcroForm << /Fields [" + num(widget) + "] /DA (/Helv 0 Tf 0 g) >>";
  }
  if (f.threads && f.pages >= 2) {
    int info = b.Add("<< /Title (An article) >>");
    thread = b.Add("placeholder");
    bead0 = b.Add("placeholder");
    int bead1 = b.Add("placeholder");
    b.objs[(size_t)thread - 1].body = "<< /Type /Thread /I " + num(info) + " /F " + num(bead0) + " >>";
    b.objs[(size_t)bead0 - 1].body = "<< /Type /Bead /T " + num(thread) + " /N " + num(bead1) + " /V " + num(bead1) +
                                     " /P " + num(pageNums[0]) + " /R [0 0 100 100] >>";
    b.objs[(size_t)bead1 - 1].body = "<< /Type /Bead /T " + num(thread) + " /N " + num(bead0) + " /V " + num(bead0) +
                                     " /P " + num(pageNums[1]) + " /R [0 0 100 100] >>";
    catalogExtra += " /Threads [" + num(thread) + "]";
  }
  std::vector<int> links((size_t)f.pages, 0);
  if (f.outlines) {
    int root = b.Add("placeholder");
    int items = std::min(f.pages, 5);
    std::vector<int> it(items);
    for (int i = 0; i < items; ++i) it[i] = b.Add("placeholder");
    b.objs[(size_t)root - 1].body = "<< /Type /Outlines /First " + num(it[0]) + " /Last " + num(it[items - 1]) +
                                    " /Count " + std::to_string(items) + " >>";
    for (int i = 0; i < items; ++i) {
      std::string body = "<< /Title (Item " + std::to_string(i) + ") /Parent " + num(root);
      if (f.links && i > 0) {
        const int action = b.Add("<< /S /GoTo /D [" + num(pageNums[i]) + " /Fit] >>");
        links[(size_t)i] =
            b.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 0] /A " + num(action) + " >>");
        body += " /A " + num(action);
      } else {
        body += " /Dest [" + num(pageNums[i]) + " /Fit]";
      }
      if (i > 0) body += " /Prev " + num(it[i - 1]);
      if (i + 1 < items) body += " /Next " + num(it[i + 1]);
      b.objs[(size_t)it[i] - 1].body = body + " >>";
    }
    catalogExtra += " /Outlines " + num(root);
    if (f.useOutlines) catalogExtra += " /PageMode /UseOutlines";
  }
  if (f.names) {
    std::string list;
    for (int i = 0; i < std::min(f.pages, 4); ++i) {
      int d = b.Add("[" + num(pageNums[i]) + " /XYZ 0 200 0]");
      list += "(dest" + std::to_string(i) + ") " + num(d) + " ";
    }
    int tree = b.Add("<< /Names [" + list + "] >>");
    catalogExtra += " /Names << /Dests " + num(tree) + " >>";
  }
  std::string kids;
  for (int i = 0; i < f.pages; ++i) {
    std::string content = "BT /F1 12 Tf 20 150 Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
    if (i > 0) content += "q 1 0 0 1 100 20 cm /X Do Q\n";
    if (i == 0 && f.firstPageBytes > 0) {
      // Exactly that many bytes, ending with an operator.
      int line = 0;
      auto fill = [&](size_t upTo) {
        while (content.size() + 40 < upTo) content += "0." + std::to_string(line++ % 9) + " g 10 10 5 5 re f\n";
      };
      fill((size_t)f.firstPageBytes / 2);
      // An inline image whose data hold operator-like bytes.
      content += "q 40 0 0 40 120 120 cm BI /W 4 /H 4 /CS /G /BPC 8 ID\nQ q BT ET Tf EI \nEI Q\n";
      fill((size_t)f.firstPageBytes);
      content.resize((size_t)f.firstPageBytes - 2, ' ');
      content += "n\n";
    }
    int c = b.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    std::string page = "<< /Type /Page /Parent " + num(pages) + " /Contents " + num(c);
    if (i > 0) page += " /Resources << /Font << /F1 " + num(font) + " >> /XObject << /X " + num(sharedForm) + " >> >>";
    if (f.thumbs) {
      int t = b.Add("<< /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 >>\nstream\n" +
                    std::string(1, (char)(i * 7)) + "abc\nendstream");
      page += " /Thumb " + num(t);
    }
    if (i == 0 && widget) page += " /Annots [" + num(widget) + "]";
    if (links[(size_t)i]) page += " /Annots [" + num(links[(size_t)i]) + "]";
    if (bead0 && i < 2) page += " /B [" + num(bead0 + i) + "]";
    b.objs[(size_t)pageNums[i] - 1].body = page + " >>";
    kids += num(pageNums[i]) + " ";
  }
  b.objs[(size_t)catalog - 1].body = "<< /Type /Catalog /Pages " + num(pages) + catalogExtra + " >>";
  b.objs[(size_t)pages - 1].body = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(f.pages) +
                                   " /MediaBox [0 0 200 200] /Resources << /Font << /F1 " + num(font) + " >> >> >>";
  b.trailerExtra = "/Info " + num(b.Add("<< /Title (Linearized test) >>"));
  return b.Build();
}

// What qpdf says of the file: every line of both checks that is not the
// plain all-clear (empty when sound).
std::string QpdfComplaints(const std::string &file) {
  std::string out, all;
  int status = qstest::RunCommand("qpdf --check " + qstest::ShellQuote(file), &out);
  all += out;
  int lin = qstest::RunCommand("qpdf --check-linearization " + qstest::ShellQuote(file), &out);
  all += out;
  std::string bad;
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.find("checking ") == 0 || line.find("PDF Version") == 0 ||
        line.find("File is not encrypted") == 0 || line.find("File is linearized") == 0 ||
        line.find("No syntax or stream encoding errors") == 0 || line.find("errors that qpdf cannot detect") == 0 ||
        line.find(": no linearization errors") != std::string::npos)
      continue;
    bad += line + "\n";
  }
  if (status != 0 || lin != 0) bad += "exit status " + std::to_string(status) + "/" + std::to_string(lin) + "\n";
  return bad;
}

// Each page rendered by pdftoppm, as bytes.
std::vector<std::string> Render(const std::string &file, const std::string &stem) {
  std::string prefix = stem + "-r";
  EXPECT_EQ(qstest::RunCommand("pdftoppm -r 18 -gray " + qstest::ShellQuote(file) + " " + qstest::ShellQuote(prefix)),
            0);
  std::string list = qstest::CommandOutput("ls " + qstest::ShellQuote(stem) + "-r-*.pgm 2>/dev/null | sort");
  std::vector<std::string> pages;
  std::istringstream names(list);
  for (std::string name; std::getline(names, name);) {
    pages.push_back(qstest::ReadWholeFile(name));
    std::remove(name.c_str());
  }
  return pages;
}

// Object numbers in the order the file holds them ("n 0 obj" at a line start).
std::vector<int> FileOrder(const std::string &bytes) {
  std::vector<int> order;
  static const std::regex head("(^|[\r\n])([0-9]+) 0 obj");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), head); it != std::sregex_iterator(); ++it)
    order.push_back(std::stoi((*it)[2]));
  return order;
}

int DictInt(const std::string &text, const std::string &key) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("/" + key + " ([0-9]+)"))) return -1;
  return std::stoi(m[1]);
}

class LinearizedSave : public ModelFolderTest {
 public:
  // Opens `in`, reads some pages as a viewer would, saves it linearized to
  // `out` (over itself when out is empty) and checks that the document
  // reads its pages from the new file.
  QSErrorCode Save(const std::string &in, const std::string &out, QSInt32 *pagesAfter = nullptr) {
    PDDoc doc = nullptr;
    QSErrorCode err = Raised([&] { doc = OpenPdf(in, 1); });
    if (err) return err;
    QSInt32 pages = PDDocGetNumPages(doc);
    const QSInt32 some[] = {0, pages / 2, pages - 1};
    err = Raised([&] {
      for (QSInt32 i : some) PDPageRelease(PDDocAcquirePage(doc, i));
      Path p(out.empty() ? in : out);
      PDDocSave(doc, (PDSaveFlags)(PDSaveFull | PDSaveLinearized), p.p, nullptr, nullptr, nullptr);
    });
    if (!err) {
      EXPECT_TRUE(PDDocGetFlags(doc) & PDDocFileLinearized);
      // Every page reads from the new file under its new numbers.
      EXPECT_EQ(Raised([&] {
                  for (QSInt32 i : some) {
                    PDPage page = PDDocAcquirePage(doc, i);
                    EXPECT_EQ(LymObjGetType(PDPageGetLymObj(page)), LymTypeDict);
                    PDPageRelease(page);
                  }
                }),
                0u);
      if (pagesAfter) *pagesAfter = PDDocGetNumPages(doc);
    }
    PDDocRelease(doc);
    return err;
  }

  // Saves linearized and judges the copy: qpdf finds nothing, every page
  // renders as the original's.
  // A damaged file renders as the whole one it was made from (`reference`).
  void SaveAndJudge(const std::string &in, const std::string &out, const std::string &reference = "") {
    QSInt32 pagesAfter = -1;
    ASSERT_EQ(Save(in, out, &pagesAfter), 0u);
    EXPECT_EQ(QpdfComplaints(out), "");
    std::vector<std::string> a = Render(reference.empty() ? in : reference, dir.Path("in")),
                             b = Render(out, dir.Path("out"));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ((QSInt32)a.size(), pagesAfter);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "page " << i + 1 << " renders differently";
  }
};

TEST_F(LinearizedSave, GeneratedDocumentsPassQpdfRenderAlikeAndKeepTheOrder) {
  NEED_TOOLS();
  const Features cases[] = {
      {1, false, false, false, false, false, 0}, {1, true, false, true, true, true, 9000},
      {20, true, true, true, true, true, 0},     {20, true, true, false, false, true, 20000, true},
      {1000, true, true, true, true, true, 0},   {20, true, false, false, false, false, 0, true, true},
  };
  for (const Features &f : cases) {
    std::string name = std::to_string(f.pages) + "p" + (f.outlines ? "-o" : "") + (f.threads ? "-t" : "") +
                       (f.form ? "-f" : "") + (f.thumbs ? "-th" : "") + (f.names ? "-n" : "") +
                       (f.useOutlines ? "-useoutlines" : "") + (f.firstPageBytes ? "-big" : "") +
                       (f.links ? "-links" : "");
    SCOPED_TRACE(name);
    std::string in = dir.Write(name + ".pdf", MakeDoc(f)), out = dir.Path(name + "-lin.pdf");
    SaveAndJudge(in, out);
    std::string bytes = qstest::ReadWholeFile(out);
    std::vector<int> order = FileOrder(bytes);
    ASSERT_GE(order.size(), 4u);
    // The linearization dictionary first; its first-page section holds the
    // highest numbers, the hint stream and its Length the two last.
    std::string lin = bytes.substr(0, 400);
    int N = (int)order.size(), pages = DictInt(lin, "N"), firstPage = DictInt(lin, "O");
    EXPECT_EQ(pages, f.pages);
    int K = N - order[0] + 1;
    EXPECT_EQ(*std::max_element(order.begin(), order.end()), N);
    std::vector<int> rest(order.begin() + K, order.end());
    for (size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(rest[i], (int)i + 1) << "after the first page, in number order";
    int hintAt = (int)(std::find(order.begin(), order.end(), N - 1) - order.begin());
    EXPECT_EQ(order[(size_t)hintAt + 1], N);
    EXPECT_LT(hintAt, (int)(std::find(order.begin(), order.end(), firstPage) - order.begin()));
    // Sections in order: pages, then outlines, threads, form, thumbnails,
    // names (each found by what its objects say).
    auto where = [&](const std::string &mark) {
      size_t at = bytes.find(mark);
      return at == std::string::npos ? std::string::npos : at;
    };
    std::vector<std::pair<std::string, size_t>> sections;
    size_t lastPage = bytes.rfind("/Type /Page\r");
    if (lastPage == std::string::npos) lastPage = bytes.rfind("/Type/Page");
    if (f.outlines && !f.useOutlines) sections.push_back({"outlines", where("/Title (Item 0)")});
    if (f.threads && f.pages > 1) sections.push_back({"threads", where("/Title (An article)")});
    if (f.form) sections.push_back({"form", where("/Subtype /Widget")});
    if (f.thumbs) sections.push_back({"thumbnails", where("/Width 2")});
    if (f.names) sections.push_back({"names", where("/XYZ 0 200 0")});
    (void)lastPage;
    for (size_t i = 1; i < sections.size(); ++i)
      EXPECT_LT(sections[i - 1].second, sections[i].second) << sections[i - 1].first << " before " << sections[i].first;
  }
}

// The decoded hint data of a linearized file, by qpdf.
std::string HintData(const std::string &file, int hintNumber) {
  return qstest::CommandOutput("qpdf --show-object=" + std::to_string(hintNumber) + " --filtered-stream-data " +
                               qstest::ShellQuote(file));
}

// The numbers of the linearization dictionary (the file's first object).
std::map<std::string, int> LinDict(const std::string &bytes) {
  std::string head = bytes.substr(0, 400);
  std::map<std::string, int> out;
  for (const char *k : {"N", "O", "E", "L", "T"}) out[k] = DictInt(head, k);
  std::smatch m;
  if (std::regex_search(head, m, std::regex("/H ?\\[ ?([0-9]+) ([0-9]+) ?\\]"))) {
    out["H0"] = std::stoi(m[1]);
    out["H1"] = std::stoi(m[2]);
  }
  return out;
}

TEST_F(LinearizedSave, PageOffsetHeaderIsThirtySixBytesBeforeItsColumns) {
  NEED_TOOLS();
  Features f{20, true, true, true, true, true, 0};
  std::string in = dir.Write("h.pdf", MakeDoc(f)), out = dir.Path("h-lin.pdf");
  ASSERT_EQ(Save(in, out), 0u);
  std::string bytes = qstest::ReadWholeFile(out);
  int N = (int)FileOrder(bytes).size();
  std::string hint = HintData(out, N - 1);
  ASSERT_GT(hint.size(), 36u);
  std::smatch m;
  std::string dict =
      qstest::CommandOutput("qpdf --show-object=" + std::to_string(N - 1) + " " + qstest::ShellQuote(out));
  ASSERT_TRUE(std::regex_search(dict, m, std::regex("/S ([0-9]+)")));
  int S = std::stoi(m[1]);
  QSStream s = QSMemStreamOpen(hint.data(), (QSInt32)hint.size());
  QSUns32 item[14] = {};
  for (int i = 1; i <= 13; ++i)
    item[i] = (i == 1 || i == 2 || i == 4 || i == 6 || i == 8) ? LymHintReadU32(s) : LymHintReadU16(s);
  EXPECT_EQ(QSStreamTell(s), 36);
  EXPECT_EQ(item[6], 0u);
  EXPECT_EQ(item[7], 0u);
  EXPECT_EQ(item[8], 0u);
  EXPECT_EQ(item[9], item[5]);
  EXPECT_EQ(item[12], 4u);
  EXPECT_EQ(item[13], 8u);
  // The columns fill exactly the bytes up to the shared object table.
  const QSInt32 n = f.pages;
  std::vector<QSUns32> counts(n), lengths(n), shared(n);
  LymHintReadColumn(s, (QSInt32)item[3], LymHintByteCount((QSInt32)item[3] * n), n, counts.data());
  LymHintReadColumn(s, (QSInt32)item[5], LymHintByteCount((QSInt32)item[5] * n), n, lengths.data());
  LymHintReadColumn(s, (QSInt32)item[10], LymHintByteCount((QSInt32)item[10] * n), n, shared.data());
  QSInt32 refs = 0;
  for (QSUns32 c : shared) refs += (QSInt32)c;
  EXPECT_EQ(shared[0], 0u) << "the first page lists no shared objects";
  EXPECT_GT(refs, 0);
  // Every later page needs the font at its start and draws the shared
  // form XObject: numerators 0 and 7, in rising order.
  std::vector<QSUns32> ids((size_t)refs), nums((size_t)refs);
  LymHintReadColumn(s, (QSInt32)item[11], LymHintByteCount((QSInt32)item[11] * refs), refs, ids.data());
  LymHintReadColumn(s, 4, LymHintByteCount(4 * refs), refs, nums.data());
  size_t at = 0;
  for (QSInt32 p = 0; p < n; ++p) {
    std::vector<QSUns32> page(nums.begin() + (long)at, nums.begin() + (long)(at + shared[(size_t)p]));
    at += shared[(size_t)p];
    if (p == 0) continue;
    EXPECT_TRUE(std::is_sorted(page.begin(), page.end())) << "page " << p;
    EXPECT_EQ(page, (std::vector<QSUns32>{0, 7})) << "page " << p;
  }
  EXPECT_EQ(QSStreamTell(s) + LymHintByteCount((QSInt32)item[9] * n), S);
  QSStreamClose(s);
  // A short stream is refused, not read past.
  QSStream shortStream = QSMemStreamOpen(hint.data(), 3);
  EXPECT_EQ(Raised([&] { LymHintReadU32(shortStream); }), (QSErrorCode)LymErrHintShort);
  QSStreamClose(shortStream);
}

// A first page content of 8,192 bytes or more is cut at operator
// boundaries into at most eight streams; an inline image stays whole.
TEST_F(LinearizedSave, LargeFirstPageContentIsCutAtOperatorsIntoAtMostEightParts) {
  NEED_TOOLS();
  const struct {
    int bytes;
    bool cut;
  } cases[] = {{1000, false}, {8191, false}, {8192, true}, {60000, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    Features f{3, false, false, false, false, false, c.bytes};
    std::string in = dir.Write("c.pdf", MakeDoc(f)), out = dir.Path("c-lin.pdf");
    SaveAndJudge(in, out);
    PDDoc doc = OpenPdf(out);
    PDPage page = PDDocAcquirePage(doc, 0);
    LymObj contents = LymDictGetValue(PDPageGetLymObj(page), QSAtom_Contents);
    std::vector<std::string> parts;
    auto read = [&](LymObj st) {
      std::string data;
      QSStream d = LymStreamOpenData(st, 2);
      char buf[4096];
      for (QSInt32 got; (got = QSStreamRead(buf, 1, sizeof buf, d)) > 0;) data.append(buf, (size_t)got);
      QSStreamClose(d);
      parts.push_back(data);
    };
    if (LymObjGetType(contents) == LymTypeArray)
      for (QSInt32 i = 0; i < LymArrayGetLength(contents); ++i) read(LymArrayGetElem(contents, i));
    else
      read(contents);
    PDPageRelease(page);
    PDDocClose(doc);
    if (!c.cut) {
      EXPECT_EQ(parts.size(), 1u);
      continue;
    }
    EXPECT_GE(parts.size(), 2u);
    EXPECT_LE(parts.size(), 8u);
    for (const std::string &p : parts) {
      SCOPED_TRACE(p.substr(0, 40));
      // Each part begins and ends between operators: its last token is an
      // operator, and an inline image begun in it ends in it.
      std::string t = p.substr(0, p.find_last_not_of(" \r\n") + 1);
      EXPECT_TRUE(t.size() >= 1 && std::isalpha((unsigned char)t.back()))
          << t.substr(t.size() > 20 ? t.size() - 20 : 0);
      size_t bi = p.find(" BI ");
      if (bi != std::string::npos) {
        EXPECT_NE(p.find("Tf EI \nEI", bi), std::string::npos);
      }
    }
  }
}

// Hint data past 1,000,000 bytes put the hint stream after the first
// page's section (smaller ones stand before it: the generated documents
// above show that).
TEST_F(LinearizedSave, HintDataPastAMegabyteFollowTheFirstPage) {
  NEED_TOOLS();
  // Every page reaches the same 1,100 fonts through shared resources.
  PdfFile b;
  const int fonts = 1100, pages = 600;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string fd;
  for (int i = 0; i < fonts; ++i) {
    b.Add(3 + i, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    fd += "/F" + std::to_string(i) + " " + std::to_string(3 + i) + " 0 R ";
  }
  int res = 3 + fonts;
  b.Add(res, "<< /Font << " + fd + ">> >>");
  std::string content = "BT /F0 12 Tf 20 100 Td (x) Tj ET";
  int contentN = res + 1;
  b.Add(contentN, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    int n = contentN + 1 + p;
    b.Add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources " + std::to_string(res) +
                 " 0 R /Contents " + std::to_string(contentN) + " 0 R >>");
    kids += std::to_string(n) + " 0 R ";
  }
  b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  std::string in = dir.Write("big.pdf", b.Build()), out = dir.Path("big-lin.pdf");
  ASSERT_EQ(Save(in, out), 0u);
  EXPECT_EQ(QpdfComplaints(out), "");
  std::string bytes = qstest::ReadWholeFile(out);
  std::map<std::string, int> lin = LinDict(bytes);
  int N = (int)FileOrder(bytes).size();
  size_t hintSize = HintData(out, N - 1).size();
  EXPECT_GT(hintSize, 1000000u);
  EXPECT_EQ(lin["H0"], lin["E"]) << "the hint stream begins where the first page ends";
}

// The text of object n of a file we wrote ("n 0 obj" at a line start up to
// its "endobj"), and the number of the object whose text holds `mark`.
std::string ObjText(const std::string &bytes, int n) {
  std::smatch m;
  if (!std::regex_search(bytes, m, std::regex("(^|[\r\n])" + std::to_string(n) + " 0 obj"))) return "";
  size_t at = (size_t)m.position(0), end = bytes.find("endobj", at);
  return bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
int ObjAt(const std::string &bytes, size_t at) {
  static const std::regex head("(^|[\r\n])([0-9]+) 0 obj");
  int n = -1;
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.begin() + (long)at, head); it != std::sregex_iterator();
       ++it)
    n = std::stoi((*it)[2]);
  return n;
}
int ObjHolding(const std::string &bytes, const std::string &mark) {
  size_t at = bytes.find(mark);
  return at == std::string::npos ? -1 : ObjAt(bytes, at);
}
int RefIn(const std::string &text, const std::string &key) {
  std::smatch m;
  return std::regex_search(text, m, std::regex("/" + key + " ([0-9]+) 0 R")) ? std::stoi(m[1]) : -1;
}

// Where qpdf finds the objects of a linearized file by its hint tables:
// each page's part (the objects from its page object on) and the objects
// its entry lists as shared, and the shared section.
struct HintLayout {
  std::vector<std::set<int>> parts, shared;
  std::set<int> sharedSection;
};

HintLayout LayoutByHints(const std::string &file, const std::vector<int> &pageObjects) {
  HintLayout h;
  std::string text = qstest::CommandOutput("qpdf --show-linearization " + qstest::ShellQuote(file));
  std::smatch m;
  auto item = [&](const std::string &name) {
    return std::regex_search(text, m, std::regex(name + ": ([0-9]+)")) ? std::stoi(m[1]) : -1;
  };
  const int firstShared = item("first_shared_obj"), firstPageCount = item("nshared_first_page"),
            total = item("nshared_total");
  for (int i = firstPageCount; i < total; ++i) h.sharedSection.insert(firstShared + i - firstPageCount);
  std::istringstream lines(text.substr(text.find("Page Offsets Hint Table")));
  int page = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Shared Objects Hint Table", 0) == 0) break;
    if (std::regex_match(line, m, std::regex("Page ([0-9]+):"))) {
      page = std::stoi(m[1]);
      h.parts.resize((size_t)page + 1);
      h.shared.resize((size_t)page + 1);
    } else if (page >= 0 && std::regex_match(line, m, std::regex(" *nobjects: ([0-9]+)"))) {
      for (int i = 0; i < std::stoi(m[1]); ++i) h.parts[(size_t)page].insert(pageObjects[(size_t)page] + i);
    } else if (page >= 0 && std::regex_match(line, m, std::regex(" *identifier [0-9]+: ([0-9]+)"))) {
      int id = std::stoi(m[1]);
      h.shared[(size_t)page].insert(id < firstPageCount ? pageObjects[0] + id : firstShared + id - firstPageCount);
    }
  }
  return h;
}

// Pages inheriting an indirect Resources, MediaBox, CropBox and Rotate get
// copies of their own in their own parts; a font and a colour space one
// later page uses lie in that page's part, a font two pages use in the
// shared section, listed by both pages' hint entries.
TEST_F(LinearizedSave, InheritedValuesAndSinglePageFontsLieWhereTheHintTablesSay) {
  NEED_TOOLS();
  PdfFile b;
  auto font = [](const char *name) { return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " >>"; };
  auto stream = [](const std::string &data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2,
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox 10 0 R /CropBox 11 0 R "
        "/Rotate 12 0 R /Resources 13 0 R >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /Contents 30 0 R >>");
  b.Add(4,
        "<< /Type /Page /Parent 2 0 R /Contents 31 0 R /Resources << /Font << /F3 22 0 R /F4 23 0 R >> "
        "/ColorSpace << /CS3 24 0 R >> >> >>");
  b.Add(5, "<< /Type /Page /Parent 2 0 R /Contents 32 0 R >>");
  b.Add(6, "<< /Type /Page /Parent 2 0 R /Contents 33 0 R /Resources << /Font << /F4 23 0 R >> >> >>");
  b.Add(10, "[0 0 300 300]");
  b.Add(11, "[5 5 295 295]");
  b.Add(12, "90");
  b.Add(13, "<< /Font << /F1 20 0 R /F2 21 0 R >> /ProcSet [/PDF /Text] >>");
  b.Add(20, font("Helvetica"));
  b.Add(21, font("Times-Roman"));
  b.Add(22, font("Courier"));
  b.Add(23, font("Helvetica-Bold"));
  b.Add(24, "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [1.8 1.8 1.8] >>]");
  b.Add(30, stream("BT /F1 20 Tf 20 200 Td (One) Tj ET"));
  b.Add(31, stream("/CS3 cs 0.2 0.5 0.7 sc 20 20 100 100 re f BT /F3 20 Tf 20 200 Td (Two) Tj /F4 20 Tf (Four) Tj ET"));
  b.Add(32, stream("BT /F2 20 Tf 20 200 Td (Three) Tj ET"));
  b.Add(33, stream("BT /F4 20 Tf 20 200 Td (Four) Tj ET"));
  const std::string in = dir.Write("inherit.pdf", b.Build()), out = dir.Path("inherit-lin.pdf");
  SaveAndJudge(in, out);
  const std::string bytes = qstest::ReadWholeFile(out);
  // The page objects in page order, as qpdf lists them.
  std::vector<int> pages;
  const std::string json = qstest::CommandOutput("qpdf --json --json-key=pages " + qstest::ShellQuote(out));
  static const std::regex object("\"object\": \"([0-9]+) 0 R\"");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), object); it != std::sregex_iterator(); ++it)
    pages.push_back(std::stoi((*it)[1]));
  ASSERT_EQ(pages.size(), 4u);
  const HintLayout h = LayoutByHints(out, pages);
  ASSERT_EQ(h.parts.size(), 4u);
  // Pages one and three inherited: each holds copies of its own.
  for (const char *key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
    SCOPED_TRACE(key);
    const int first = RefIn(ObjText(bytes, pages[0]), key), third = RefIn(ObjText(bytes, pages[2]), key);
    ASSERT_GT(first, 0) << "an indirect value stays indirect";
    ASSERT_GT(third, 0);
    EXPECT_NE(first, third);
    EXPECT_TRUE(h.parts[0].count(first));
    EXPECT_TRUE(h.parts[2].count(third));
  }
  EXPECT_NE(ObjText(bytes, RefIn(ObjText(bytes, pages[2]), "Rotate")).find("obj\r90 "), std::string::npos);
  // Used by page two only: in its part, listed by no page.
  for (const char *mark : {"/BaseFont /Courier", "/CalRGB"}) {
    SCOPED_TRACE(mark);
    const int n = ObjHolding(bytes, mark);
    EXPECT_TRUE(h.parts[1].count(n));
    EXPECT_FALSE(h.sharedSection.count(n));
    for (const std::set<int> &s : h.shared) EXPECT_FALSE(s.count(n));
  }
  // Used by pages two and four: shared, and listed by both.
  const int both = ObjHolding(bytes, "/BaseFont /Helvetica-Bold");
  EXPECT_TRUE(h.sharedSection.count(both));
  EXPECT_TRUE(h.shared[1].count(both));
  EXPECT_TRUE(h.shared[3].count(both));
  EXPECT_FALSE(h.shared[2].count(both));
}

// Beads that lack their thread get it before the threads are laid out.
TEST_F(LinearizedSave, BeadsWithoutTheirThreadGetIt) {
  NEED_TOOLS();
  PdfFile b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R /Threads [10 0 R] >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /B [11 0 R] >>");
  b.Add(4, "<< /Type /Page /Parent 2 0 R /B [12 0 R 13 0 R] >>");
  b.Add(10, "<< /Type /Thread /F 11 0 R /I << /Title (Article) >> >>");
  b.Add(11, "<< /Type /Bead /T 10 0 R /N 12 0 R /V 13 0 R /P 3 0 R /R [0 0 100 100] >>");
  b.Add(12, "<< /Type /Bead /N 13 0 R /V 11 0 R /P 4 0 R /R [0 0 100 50] >>");
  b.Add(13, "<< /Type /Bead /N 11 0 R /V 12 0 R /P 4 0 R /R [0 50 100 100] >>");
  const std::string in = dir.Write("beads.pdf", b.Build()), out = dir.Path("beads-lin.pdf");
  ASSERT_EQ(Save(in, out), 0u);
  EXPECT_EQ(QpdfComplaints(out), "");
  const std::string bytes = qstest::ReadWholeFile(out);
  const int thread = ObjHolding(bytes, "/Type /Thread");
  ASSERT_GT(thread, 0);
  int beads = 0;
  for (size_t at = 0; (at = bytes.find("/Type /Bead", at)) != std::string::npos; ++at, ++beads) {
    SCOPED_TRACE(beads);
    EXPECT_EQ(RefIn(ObjText(bytes, ObjAt(bytes, at)), "T"), thread);
  }
  EXPECT_EQ(beads, 3);
}

QSInt16 QSCALL CancelAt(void *data) {
  auto *left = static_cast<int *>(data);
  return --*left <= 0;
}

// A save over the document's own file that stops in either pass leaves
// the file as it was, nothing beside it, and the document as it was.
TEST_F(LinearizedSave, StoppedSaveLeavesTheFileAndTheDocumentAsTheyWere) {
  NEED_TOOLS();
  Features f{20, true, true, true, true, true, 9000};
  std::string file = dir.Write("own.pdf", MakeDoc(f));
  const std::string original = qstest::ReadWholeFile(file);
  for (int stopAt : {1, 15, 40, 100, 150, 185}) {
    SCOPED_TRACE(stopAt);
    PDDoc doc = OpenPdf(file);
    int left = stopAt;
    PDSaveParamsRec p = {};
    p.size = sizeof p;
    p.flags = (PDSaveFlags)(PDSaveFull | PDSaveLinearized);
    p.cancelProc = &CancelAt;
    p.cancelData = &left;
    QSErrorCode err = Raised([&] { PDDocSaveWithParams(doc, &p); });
    EXPECT_EQ(err, (QSErrorCode)PDErrSaveCancelled);
    EXPECT_EQ(qstest::ReadWholeFile(file), original);
    EXPECT_EQ(qstest::CommandOutput("ls " + qstest::ShellQuote(dir.dir())), "own.pdf\n");
    EXPECT_FALSE(PDDocGetFlags(doc) & PDDocFileLinearized);
    EXPECT_EQ(PDDocGetNumPages(doc), 20);
    PDPage page = PDDocAcquirePage(doc, 19);
    EXPECT_EQ(LymObjGetType(PDPageGetLymObj(page)), LymTypeDict);
    PDPageRelease(page);
    // The document saves whole afterwards.
    Path copy(dir.Path("copy.pdf"));
    EXPECT_EQ(
        Raised([&] { PDDocSave(doc, (PDSaveFlags)(PDSaveFull | PDSaveCopy), copy.p, nullptr, nullptr, nullptr); }), 0u);
    EXPECT_TRUE(qstest::QpdfAccepts(dir.Path("copy.pdf")));
    std::remove(dir.Path("copy.pdf").c_str());
    PDDocClose(doc);
  }
  // Over itself, to the end: the file is linearized in place.
  ASSERT_EQ(Save(file, ""), 0u);
  EXPECT_EQ(QpdfComplaints(file), "");
}

// Saves each file linearized and judges it beside the plain full save of
// the same document: the object layer keeps reals as 16.16 numbers (a
// tiff2pdf page box of 5.04 comes back as 5.03999), which moves a page
// edge by a pixel in either save.
void JudgeRealFiles(LinearizedSave &t, const std::vector<std::string> &files, TempFolder &dir) {
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    std::string plain = dir.Path("plain.pdf");
    PDDoc doc = OpenPdf(file, 1);
    Path p(plain);
    ASSERT_EQ(Raised([&] { PDDocSave(doc, (PDSaveFlags)(PDSaveFull | PDSaveCopy), p.p, nullptr, nullptr, nullptr); }),
              0u);
    PDDocClose(doc);
    t.SaveAndJudge(file, dir.Path("real-lin.pdf"), plain);
  }
}

// Files made on this machine by groff, LibreOffice, ps2pdf and cairo.
TEST_F(LinearizedSave, ToolMadeFilesSavedLinearizedPassTheSameChecks) {
  NEED_TOOLS();
  for (const char *tool : {"gs", "groff", "soffice", "ps2pdf", "pdftocairo", "fix-qdf", "pdffonts"})
    QS_REQUIRE_TOOL(tool);
  std::string fonts = dir.Path("fonts");
  ASSERT_EQ(qstest::RunCommand("bash " + std::string(QS_SOURCE_DIR) + "/fonts/tests/fixtures/make_docfont_pdfs.sh " +
                               qstest::ShellQuote(fonts)),
            0);
  std::vector<std::string> files;
  for (const char *name : {"groff.pdf", "writer.pdf", "ps2pdf.pdf", "cairo_mixed.pdf"})
    files.push_back(fonts + "/" + name);
  JudgeRealFiles(*this, files, dir);
}

// Files written by gs, qpdf, tiff2pdf and cairo and the PDF manuals Debian
// ships, whole and damaged (their table gone, a word broken).
TEST_F(LinearizedSave, RealFilesWholeAndDamagedSavedLinearizedPassTheSameChecks) {
  NEED_TOOLS();
  for (const char *tool : {"gs", "tiff2pdf", "tiffcp", "pdftocairo"}) QS_REQUIRE_TOOL(tool);
  std::string producers = dir.Path("producers");
  ASSERT_EQ(qstest::RunCommand("python3 " + std::string(QS_SOURCE_DIR) + "/objects/tests/fixtures/make_pdfs.py " +
                               qstest::ShellQuote(producers) + " >/dev/null"),
            0);
  std::vector<std::string> files;
  std::ifstream manifest(producers + "/manifest.txt");
  static const std::regex whole("real-[a-z0-9]+\\.pdf"), damaged("real-[a-z0-9]+-(no-xref|damaged-word)\\.pdf");
  for (std::string line; std::getline(manifest, line);) {
    std::string name = line.substr(0, line.find(' '));
    if (std::regex_match(name, whole) || std::regex_match(name, damaged)) files.push_back(producers + "/" + name);
  }
  ASSERT_GE(files.size(), 10u);
  JudgeRealFiles(*this, files, dir);
}

}  // namespace

#endif  // _WIN32
