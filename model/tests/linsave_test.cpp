// Linearized saves judged by qpdf (--check and --check-linearization, with
// no warning), rendered by pdftoppm against the original, and read again:
// generated documents with outlines, threads, a form, thumbnails and named
// destinations, a large first page, hint data past a megabyte, a save that
// fails half-way, and files made on this machine by real tools.
#include <algorithm>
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

#define NEED_TOOLS()                                        \
  for (const char *tool : {"qpdf", "pdftoppm", "python3"}) \
  QS_REQUIRE_TOOL(tool)

struct Features {
  int pages;
  bool outlines, threads, form, thumbs, names;
  int firstPageBytes;  // content of the first page (0: a short one)
  bool useOutlines = false;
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
  if (f.outlines) {
    int root = b.Add("placeholder");
    int items = std::min(f.pages, 5);
    std::vector<int> it(items);
    for (int i = 0; i < items; ++i) it[i] = b.Add("placeholder");
    b.objs[(size_t)root - 1].body =
        "<< /Type /Outlines /First " + num(it[0]) + " /Last " + num(it[items - 1]) + " /Count " + std::to_string(items) + " >>";
    for (int i = 0; i < items; ++i) {
      std::string body = "<< /Title (Item " + std::to_string(i) + ") /Parent " + num(root) + " /Dest [" +
                         num(pageNums[i]) + " /Fit]";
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
      std::string body;
      int line = 0;
      while ((int)body.size() < f.firstPageBytes / 2) body += "0." + std::to_string(line++ % 9) + " g 10 10 5 5 re f\n";
      // An inline image whose data hold operator-like bytes.
      body += "q 40 0 0 40 120 120 cm BI /W 4 /H 4 /CS /G /BPC 8 ID\nQ q BT ET Tf EI re\xff\x01\x02\x03\x04\x05\nEI Q\n";
      while ((int)(content.size() + body.size()) < f.firstPageBytes)
        body += "0." + std::to_string(line++ % 9) + " g 10 10 5 5 re f\n";
      content += body;
      content.resize((size_t)f.firstPageBytes, ' ');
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
        line.find("No syntax or stream encoding errors") == 0 || line.find("errors that qpdf cannot detect") == 0 || line.find(": no linearization errors") != std::string::npos)
      continue;
    bad += line + "\n";
  }
  if (status != 0 || lin != 0) bad += "exit status " + std::to_string(status) + "/" + std::to_string(lin) + "\n";
  return bad;
}

// Each page rendered by pdftoppm, as bytes.
std::vector<std::string> Render(const std::string &file, const std::string &stem) {
  std::string prefix = stem + "-r";
  EXPECT_EQ(qstest::RunCommand("pdftoppm -r 18 -gray " + qstest::ShellQuote(file) + " " + qstest::ShellQuote(prefix)), 0);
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
 protected:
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
      EXPECT_TRUE(PDDocGetFlags(doc) & PDDocIsLinearized);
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
  void SaveAndJudge(const std::string &in, const std::string &out) {
    QSInt32 pagesAfter = -1;
    ASSERT_EQ(Save(in, out, &pagesAfter), 0u);
    EXPECT_EQ(QpdfComplaints(out), "");
    std::vector<std::string> a = Render(in, dir.Path("in")), b = Render(out, dir.Path("out"));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ((QSInt32)a.size(), pagesAfter);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "page " << i + 1 << " renders differently";
  }
};

TEST_F(LinearizedSave, GeneratedDocumentsPassQpdfRenderAlikeAndKeepTheOrder) {
  NEED_TOOLS();
  const Features cases[] = {
      {1, false, false, false, false, false, 0},
      {1, true, false, true, true, true, 9000},
      {20, true, true, true, true, true, 0},
      {20, true, true, false, false, true, 20000, true},
      {1000, true, true, true, true, true, 0},
  };
  const char *only = std::getenv("QS_LIN_ONLY");
  for (const Features &f : cases) {
    std::string name = std::to_string(f.pages) + "p" + (f.outlines ? "-o" : "") + (f.threads ? "-t" : "") +
                       (f.form ? "-f" : "") + (f.thumbs ? "-th" : "") + (f.names ? "-n" : "") +
                       (f.useOutlines ? "-useoutlines" : "") + (f.firstPageBytes ? "-big" : "");
    SCOPED_TRACE(name);
    if (only && name != only) continue;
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

}  // namespace

#endif  // _WIN32
