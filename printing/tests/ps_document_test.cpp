// The document writer on small built documents: the header, ranges, the
// procedure sets, resource placement, form sizes and cycles.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <regex>

#include "doc_layers.h"
#include "lym_reader.h"
#include "pd_page.h"
#include "ps_priv.h"
#include "ps_util.h"
#include "qs_atom.h"
#include "qs_format.h"
#include "qs_stream_kinds.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"

namespace {

using pstest::Between;

class PSDocument : public ::testing::Test {
 protected:
  void SetUp() override { doclayers::Start(); }
  void TearDown() override {
    for (PDDoc d : docs_) PDDocRelease(d);
    doclayers::Stop();
  }
  // A document of pages given by their content and resources (and extra
  // page entries); objects from 100 on are the caller's.
  PDDoc Make(const std::vector<std::string> &pageEntries, const std::vector<std::pair<int, std::string>> &objects = {},
             const std::string &info = "") {
    qstest::PdfBuilder b;
    std::string kids;
    for (size_t i = 0; i < pageEntries.size(); ++i) {
      const int n = 10 + static_cast<int>(i);
      kids += std::to_string(n) + " 0 R ";
      const bool media = pageEntries[i].find("/MediaBox") != std::string::npos;
      b.Add(n, "<< /Type /Page /Parent 2 0 R " + std::string(media ? "" : "/MediaBox [0 0 200 100] ") + pageEntries[i] +
                   " >>");
    }
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageEntries.size()) + " >>");
    for (auto &o : objects) b.Add(o.first, o.second);
    b.root = 1;
    if (!info.empty()) {
      b.Add(3, info);
      b.trailerExtra = "/Info 3 0 R";
    }
    PDDoc doc = pstest::OpenBytes(dir_, "doc" + std::to_string(docs_.size()) + ".pdf", b.Build());
    if (doc) docs_.push_back(doc);
    return doc;
  }
  static std::string Stream(const std::string &dict, const std::string &data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  }

  qstest::TempFolder dir_{"psdoc"};
  std::vector<PDDoc> docs_;
};

TEST_F(PSDocument, WritesTheExactHeaderWithCrLf) {
  PDDoc doc = Make({"/Resources << /Font << /F1 100 0 R >> /ProcSet [/PDF /Text] >> /Contents 101 0 R",
                    "/CropBox [10 20 110 70] /Rotate 90"},
                   {{100, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
                    {101, Stream("", "BT /F1 12 Tf 10 10 Td (Hi) Tj ET")}},
                   "<< /Title (A title) /Creator (maker) /Author (someone) >>");
  ASSERT_TRUE(doc);
  pstest::Output out;
  EXPECT_EQ(pstest::Write(doc, &out), 2);
  const std::string header = out.text.substr(0, out.text.find("%%BeginProlog"));
  const std::string first = std::string(LymDscHeaderComment) + "\r\n";
  EXPECT_EQ(header.substr(0, first.size()), first);
  EXPECT_EQ(header.substr(first.size()),
            "%%Title: (A title)\r\n"
            "%%Version: 1 4\r\n"
            "%%Creator: (maker)\r\n"
            "%%For: (someone)\r\n"
            "%%DocumentData: Binary\r\n"
            "%%LanguageLevel: 2\r\n"
            "%%BoundingBox: 0 0 200 100\r\n"  // page 2 turned, at the origin as the contents put it
            "%%Pages: 2\r\n"
            "%%DocumentProcessColors: Cyan Magenta Yellow Black\r\n"
            "%%DocumentNeededResources:\r\n"
            "%%+ font Helvetica\r\n"
            "%%DocumentSuppliedResources:\r\n"
            "%%+ procset (Orvane Quillon - PDF operators) 1.2 0\r\n"
            "%%+ procset (Orvane Quillon - type operators) 1.2 0\r\n"
            "%%EndComments\r\n"
            "%%BeginDefaults\r\n"
            "%%EndDefaults\r\n");
  // No bare line feed anywhere in the text the writer formats.
  for (size_t at = out.text.find('\n'); at != std::string::npos; at = out.text.find('\n', at + 1))
    ASSERT_EQ(out.text[at - 1], '\r') << out.text.substr(at > 40 ? at - 40 : 0, 60);
  EXPECT_NE(out.text.find("%%Page: 1 1\r\n%%BeginPageSetup\r\nuserdict /pgsave save put\r\n"), std::string::npos);
  EXPECT_NE(out.text.find("%%Page: 2 2\r\n"), std::string::npos);
  EXPECT_NE(out.text.find("[/N100/Helvetica 1 TZ\r\n"), std::string::npos);
  EXPECT_EQ(out.text.find("%%Trailer\r\n%%EOF\r\n") + 18, out.text.size());
}

// The font lines follow the order the fonts were first met, however their
// records were allocated: here the records are made before the writing,
// in page order for one copy of the document and in reverse for another.
TEST_F(PSDocument, FontCommentsComeInTheOrderTheFontsAreMet) {
  const char *const names[] = {"Times-Roman", "Courier", "Helvetica-Bold", "Symbol", "Courier-Oblique", "Times-Italic"};
  std::vector<std::string> pages;
  std::vector<std::pair<int, std::string>> objects;
  std::string expected = "%%DocumentNeededResources:\r\n";
  for (int i = 0; i < 6; ++i) {
    pages.push_back("/Resources << /Font << /F1 " + std::to_string(100 + 2 * i) + " 0 R >> >> /Contents " +
                    std::to_string(101 + 2 * i) + " 0 R");
    objects.push_back({100 + 2 * i, std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + names[i] + " >>"});
    objects.push_back({101 + 2 * i, Stream("", "BT /F1 12 Tf 10 10 Td (Hi) Tj ET")});
    expected += std::string("%%+ font ") + names[i] + "\r\n";
  }
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "made in reverse" : "made in page order");
    PDDoc doc = Make(pages, objects);
    ASSERT_TRUE(doc);
    for (int k = 0; k < 6; ++k) {
      const int i = reverse ? 5 - k : k;
      PDPage page = PDDocAcquirePage(doc, i);
      ASSERT_TRUE(page);
      const LymObj fonts = psw::Get(psw::Get(PDPageGetLymObj(page), QSAtom_Resources), QSAtom_Font);
      EXPECT_TRUE(PSFindResourceFont(doc, LymDictGetValue(fonts, QSAtomFromString("F1"))));
      PDPageRelease(page);
    }
    pstest::Output out;
    EXPECT_EQ(pstest::Write(doc, &out), 6);
    EXPECT_EQ(Between(out.text, "%%DocumentNeededResources:", "%%DocumentSuppliedResources:"),
              expected.substr(std::strlen("%%DocumentNeededResources:")));
  }
}

// Where the contents put each page: its crop box turned, at the origin.
TEST_F(PSDocument, BoundingBoxTurnsEachCropBoxByItsRotation) {
  struct Case {
    const char *page;
    const char *box;
  };
  const Case cases[] = {
      {"/MediaBox [0 0 300 300] /CropBox [10 20 110 170]", "0 0 100 150"},
      {"/MediaBox [0 0 300 300] /CropBox [10 20 110 170] /Rotate 90", "0 0 150 100"},
      {"/MediaBox [0 0 300 300] /CropBox [10 20 110 170] /Rotate 180", "0 0 100 150"},
      {"/MediaBox [0 0 300 300] /CropBox [10 20 110 170] /Rotate -90", "0 0 150 100"},
      {"/MediaBox [-50 -40 50 40] /Rotate 90", "0 0 80 100"},
      {"/MediaBox [0.4 0.6 99.5 80.49]", "0 0 100 79"},  // the page keeps whole points
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    PDDoc doc = Make({c.page});
    ASSERT_TRUE(doc);
    pstest::Output out;
    pstest::Write(doc, &out);
    EXPECT_EQ(Between(out.text, "%%BoundingBox: ", "\r\n"), c.box);
  }
}

TEST_F(PSDocument, NormalisesRanges) {
  struct Case {
    PSPageRange in;
    bool eps;
    std::vector<int> out;  // first, last, kind of each range left
  };
  const Case cases[] = {
      {{2, 5, PSRangeEven}, false, {3, 5, PSRangeEven}},
      {{0, 9, PSRangeOdd}, false, {0, 8, PSRangeOdd}},
      {{-4, -1, PSRangeAll}, false, {0, 9, PSRangeAll}},
      {{5, 3, PSRangeAll}, false, {}},
      {{12, 14, PSRangeAll}, false, {}},  // past the end: left out
      {{8, 30, PSRangeAll}, false, {8, 9, PSRangeAll}},
      {{1, 1, PSRangeOdd}, false, {}},
      {{2, 6, PSRangeAll}, true, {2, 2, PSRangeAll}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.in.first) + ".." + std::to_string(c.in.last) + " kind " + std::to_string(c.in.kind));
    PSPageRange out[2];
    const QSInt32 n = PSNormaliseRanges(&c.in, 1, 10, c.eps, out);
    std::vector<int> got;
    for (QSInt32 i = 0; i < n; ++i) got.insert(got.end(), {out[i].first, out[i].last, out[i].kind});
    EXPECT_EQ(got, c.out);
  }
}

TEST_F(PSDocument, WritesNothingWhenNoRangeIsLeftAndPrintsOnlyPagesThatExist) {
  PDDoc doc = Make({"", ""});
  ASSERT_TRUE(doc);
  PSPageRange ranges[] = {{5, 9, PSRangeAll}, {1, 0, PSRangeAll}};
  pstest::Output out;
  out.options.ranges = ranges;
  out.options.rangeCount = 2;
  EXPECT_EQ(pstest::Write(doc, &out), 0);
  EXPECT_EQ(out.text, "");
  PSPageRange mixed[] = {{5, 9, PSRangeAll}, {1, 4, PSRangeAll}};
  out.options.ranges = mixed;
  EXPECT_EQ(pstest::Write(doc, &out), 1);
  EXPECT_NE(out.text.find("%%Page: 2 1\r\n"), std::string::npos);
  EXPECT_EQ(out.text.find("%%Page: 3"), std::string::npos);
}

TEST_F(PSDocument, RefusesAJobWithoutItsRequiredProcedures) {
  PDDoc doc = Make({""});
  pstest::Output out;
  out.job.downloadFont = nullptr;
  out.job.document = doc;
  EXPECT_EQ(QSTry([&] { PSWriteDocument(&out.job); }), 0x40000003);
  EXPECT_EQ(out.text, "");
}

TEST_F(PSDocument, WritesTheProcedureSetsInOrder) {
  struct Case {
    const char *procsets;
    int level;
    bool separations, shrink;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"[/PDF]", 2, false, false, {"l2check", "pdfvars.prc", "pdfutil.prc", "pdf.prc"}},
      {"[/PDF /Text]", 2, false, false, {"l2check", "pdfvars.prc", "pdfutil.prc", "pdf.prc", "pdftext.prc"}},
      {"[/PDF /ImageI]",
       1,
       false,
       true,
       {"pdfvars.prc", "pdfutil.prc", "l2compat", "pdf.prc", "pdfimage.prc", "pdfimg1b.prc", "pdfimg1c.prc",
        "pdfimg1i.prc", "pdfimg2.prc", "pdfasc.prc"}},
      {"[/PDF /ImageB]",
       2,
       true,
       false,
       {"pdfvars.prc", "pdfutil.prc", "l2compat", "sep_ops.prc", "pdf.prc", "pdfimage.prc", "pdfimg1b.prc",
        "pdfimg2.prc"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.procsets);
    PDDoc doc = Make({std::string("/Resources << /ProcSet ") + c.procsets + " >>"});
    ASSERT_TRUE(doc);
    pstest::Output out;
    out.options.psLevel = c.level;
    out.options.separations = c.separations;
    out.options.shrinkToFit = c.shrink;
    pstest::Write(doc, &out);
    std::vector<std::string> files;
    static const std::regex kFile("%%BeginFile: ([^\r]+)\r\n");
    for (std::sregex_iterator it(out.text.begin(), out.text.end(), kFile), end; it != end; ++it)
      files.push_back((*it)[1]);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(out.text.find("%%LanguageLevel") != std::string::npos, c.level == 2 && !c.separations);
  }
}

// The job's hooks: a cancel skips the rest of its range and endJob, while
// the next range polls again; EPS keeps one page and no page comments.
TEST_F(PSDocument, RunsTheHooksAndHonoursCancel) {
  PDDoc doc = Make({"", "", "", ""});
  ASSERT_TRUE(doc);
  struct Log {
    std::string calls;
    int polls = 0;
  };
  static Log log;
  log = Log();
  PSPageRange ranges[] = {{0, 2, PSRangeAll}, {3, 3, PSRangeAll}};
  pstest::Output out;
  out.options.ranges = ranges;
  out.options.rangeCount = 2;
  out.options.scalePercent = 50;
  out.job.pollCancel = [](PSPrintJob *) -> QSBool { return ++log.polls == 2; };
  out.job.beginJob = [](PSPageRange *, QSInt32 count, QSStream, PSPrintJob *) -> QSBool {
    log.calls += "job" + std::to_string(count) + " ";
    return 0;
  };
  out.job.endPage = [](QSStream, PDPage page, QSBool isLast, PSPrintJob *) {
    log.calls += "page" + std::to_string(PDPageGetNumber(page)) + (isLast ? "last " : " ");
  };
  out.job.endJob = [](QSStream, PSPrintJob *) { log.calls += "end"; };
  EXPECT_EQ(pstest::Write(doc, &out), 4);
  EXPECT_EQ(log.calls, "job2 page0 page3last ");
  EXPECT_EQ(log.polls, 3);
  // beginJob answered false: no procedure sets, no resources and no scale
  // in the setup; answering true keeps the scale.
  EXPECT_EQ(out.text.find("%%BeginFile"), std::string::npos);
  EXPECT_EQ(out.text.find("0.5 0.5 scale\r\n"), std::string::npos);
  pstest::Output scaled;
  scaled.options.scalePercent = 50;
  scaled.job.beginJob = [](PSPageRange *, QSInt32, QSStream, PSPrintJob *) -> QSBool { return 1; };
  pstest::Write(doc, &scaled);
  EXPECT_NE(scaled.text.find("0.5 0.5 scale\r\n"), std::string::npos);

  pstest::Output eps;
  eps.options.eps = 1;
  PSPageRange three = {0, 2, PSRangeAll};
  eps.options.ranges = &three;
  eps.options.rangeCount = 1;
  EXPECT_EQ(pstest::Write(doc, &eps), 1);
  EXPECT_EQ(eps.text.substr(0, eps.text.find("%%Title")), std::string(LymDscHeaderComment) + " EPSF-3.0\r\n");
  EXPECT_NE(eps.text.find("%%Pages: 0\r\n"), std::string::npos);
  for (const char *absent : {"%%Page:", "pgsave", "%%BeginDefaults"})
    EXPECT_EQ(eps.text.find(absent), std::string::npos) << absent;
}

TEST_F(PSDocument, UnknownProcSetNameFailsTheSurvey) {
  PDDoc doc = Make({"/Resources << /ProcSet [/PDF /Sound] >>"});
  pstest::Output out;
  out.job.document = doc;
  EXPECT_EQ(QSTry([&] { PSWriteDocument(&out.job); }), 0x2003000B);
}

// A resource on pages 1 and 3 is defined once in the setup; one only on
// page 2 in that page's setup; a form first met on page 1 shares what it holds.
TEST_F(PSDocument, PlacesSharedResourcesInTheSetupAndOthersInTheirPage) {
  PDDoc doc = Make(
      {"/Resources << /ExtGState << /A 100 0 R >> /XObject << /X 102 0 R >> >>",
       "/Resources << /ExtGState << /B 101 0 R >> >>",
       "/Resources << /ExtGState << /A 100 0 R >> /XObject << /X 102 0 R >> >>"},
      {{100, "<< /LW 2 >>"},
       {101, "<< /LW 3 >>"},
       {102, Stream("/Subtype /Form /BBox [0 0 10 10] /Resources << /ColorSpace << /C 103 0 R >> >>", "0 0 1 1 re f")},
       {103, "[/ICCBased 104 0 R]"},
       {104, Stream("/N 3", "")}});
  ASSERT_TRUE(doc);
  pstest::Output out;
  pstest::Write(doc, &out);
  const std::string setup = Between(out.text, "%%BeginSetup", "%%EndSetup");
  const std::string page1 = Between(out.text, "%%Page: 1 1", "%%EndPageSetup");
  const std::string page2 = Between(out.text, "%%Page: 2 2", "%%EndPageSetup");
  EXPECT_NE(setup.find("/N100 <<\r\n>> /ExtGState defineRes pop\r\n"), std::string::npos) << setup;
  EXPECT_NE(setup.find("/N103 [/DeviceRGB] /ColorSpace defineRes pop\r\n"), std::string::npos);
  EXPECT_NE(setup.find("/N102 <<"), std::string::npos);
  // Dependencies first: the colour space before the form that uses it.
  EXPECT_LT(setup.find("/N103 "), setup.find("/N102 "));
  EXPECT_EQ(setup.find("/N101 "), std::string::npos);
  EXPECT_NE(page2.find("/N101 <<\r\n>> /ExtGState defineRes pop\r\n"), std::string::npos);
  EXPECT_EQ(page1.find("defineRes"), std::string::npos);
  // Page placement puts them all into each page's setup.
  pstest::Output each;
  each.options.resourcePlacement = 3;
  pstest::Write(doc, &each);
  EXPECT_NE(Between(each.text, "%%Page: 1 1", "%%EndPageSetup").find("/N100 "), std::string::npos);
}

// The form is defined while its images add up to 4000 bytes, written in place above.
TEST_F(PSDocument, DefinesFormsUpToTheSizeLimit) {
  for (int height : {40, 41}) {  // 100 x height x 8 bits
    SCOPED_TRACE(height);
    const std::string h = std::to_string(height);
    PDDoc doc =
        Make({"/Resources << /XObject << /X 100 0 R >> >> /Contents 102 0 R"},
             {{100, Stream("/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /I 101 0 R >> >>", "/I Do")},
              {101, Stream("/Subtype /Image /Width 100 /Height " + h + " /BitsPerComponent 8 /ColorSpace /DeviceGray",
                           std::string(100 * height, '\x80'))},
              {102, Stream("", "/X Do")}});
    ASSERT_TRUE(doc);
    pstest::Output out;
    pstest::Write(doc, &out);
    const std::string page = Between(out.text, "%%BeginPageSetup", "%%EndPageSetup");
    EXPECT_EQ(page.find("/N100 <<") != std::string::npos, height == 40) << page;
  }
}

// Forms that reach themselves: the walks, the sizes and the page output end.
TEST_F(PSDocument, EndsOnResourcesThatReachThemselves) {
  PDDoc doc = Make({"/Resources << /XObject << /A 100 0 R >> >> /Contents 102 0 R"},
                   {{100, Stream("/Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /B 101 0 R /I 103 0 R "
                                 ">> >>",
                                 "0 0 10 10 re f /B Do /I Do")},
                    {101, Stream("/Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /A 100 0 R >> >>",
                                 "5 5 10 10 re f /A Do")},
                    {102, Stream("", "/A Do")},
                    {103, Stream("/Subtype /Image /Width 10 /Height 10 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                                 std::string(100, 'x'))}});
  ASSERT_TRUE(doc);
  pstest::Output out;
  ASSERT_EQ(QSTry([&] { pstest::Write(doc, &out); }), 0);
  EXPECT_NE(out.text.find("%%EOF"), std::string::npos);
  PDPage page = PDDocAcquirePage(doc, 0);
  PSResCollector c = PSCollectorNew(page);
  PDPageRelease(page);
  PSResourceEntry *a = PSCollectorFindEntry(
      c, LymDictGetValue(LymDictGetValue(PDPageGetResources(page), QSAtom_XObject), QSAtomFromString("A")));
  ASSERT_TRUE(a);
  EXPECT_EQ(PSEntryComputeTotal(a), 100u);
  PSCollectorDestroy(c);
}

TEST_F(PSDocument, ImageSizesDoNotWrap) {
  PDDoc doc = Make({"/Resources << /XObject << /I 100 0 R >> >>"},
                   {{100, Stream("/Subtype /Image /Width 2000000000 /Height 2000000000 /BitsPerComponent 16", "")}});
  ASSERT_TRUE(doc);
  PDPage page = PDDocAcquirePage(doc, 0);
  PSResCollector c = PSCollectorNew(page);
  PSResourceEntry *e = PSCollectorFindEntry(
      c, LymDictGetValue(LymDictGetValue(PDPageGetResources(page), QSAtom_XObject), QSAtomFromString("I")));
  PDPageRelease(page);
  ASSERT_TRUE(e);
  EXPECT_EQ(PSEntryComputeTotal(e), 2000000000ull * 2000000000ull * 16 / 8);
  PSCollectorDestroy(c);
}

// The byte count of a data section covers the operator line, the encoded
// data and the final line end, at both levels.
TEST_F(PSDocument, CountsDataSectionBytesExactly) {
  PDDoc doc = Make(
      {"/Resources << /XObject << /I 100 0 R >> >>"},
      {{100, Stream("/Subtype /Image", std::string("\x00\x01\xfe\xff hello data section", 22) + std::string(300, 'z'))},
       {101, Stream("", "")}});
  ASSERT_TRUE(doc);
  LymObj xobjects = LymObjGetNull();
  PDPage page = PDDocAcquirePage(doc, 0);
  xobjects = LymDictGetValue(PDPageGetResources(page), QSAtom_XObject);
  PDPageRelease(page);
  const LymObj data = LymDictGetValue(xobjects, QSAtomFromString("I"));
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    std::string text;
    QSStream s = QSProcWriteStreamOpen(
        [](const void *b, QSInt32 n, void *d) -> QSInt32 {
          static_cast<std::string *>(d)->append(static_cast<const char *>(b), n);
          return n;
        },
        &text);
    PSPrintOptions o;
    PSPrintOptionsInit(&o);
    o.psLevel = level;
    PSResContext ctx{s, nullptr, nullptr, 0, &o, nullptr};
    PSWriteDataSection(data, "readstring", &ctx);
    QSStreamClose(s);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("%%BeginData: (\\d+) (\\w+) Bytes\r\n")));
    EXPECT_EQ(m[2], level == 1 ? "Hex" : "ASCII");
    const size_t start = m.position(0) + m.length(0);
    const size_t end = text.find("%%EndData\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(std::to_string(end - start), m[1].str());
    EXPECT_EQ(text.substr(start, 12), "readstring\r\n");
    if (level == 2) {
      EXPECT_NE(text.find("~>\r\n%%EndData"), std::string::npos);
    }
  }
}

// Every line of the header is a comment, whatever the document's texts
// hold: long texts are cut on their line, never continued on the next.
std::vector<std::string> LinesBefore(const std::string &text, const std::string &end) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text.substr(0, text.find(end))) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST_F(PSDocument, CommentLinesKeepTheDocumentsTextsOnTheirLines) {
  const std::string accented(64, '\xe9');
  const std::string colour = "/Gold#0Dshowpage#29" + std::string(300, 'g');
  struct Case {
    const char *name;
    std::string info;
    std::string title;  // the title line expected, "" for any
  } cases[] = {
      {"accented title", "<< /Title (" + accented + ") /Creator (" + std::string(300, 'c') + ") >>",
       "%%Title: (" +
           [] {
             std::string t;
             for (int i = 0; i < 63; ++i) t += "\\351";
             return t;
           }() +
           ")"},
      {"line ends", "<< /Title (a\\r\\n\\) showpage \\() /Author (x\\nquit) /CreationDate (\\r) >>",
       "%%Title: (a\\r\\n\\) showpage \\()"},
      {"unicode title", "<< /Title <FEFF004300610066006900E9> >>", "%%Title: (Cafi\\351)"},
  };
  const bool withGs = qstest::RequireTool("gs");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PDDoc doc =
        Make({"/PlateColor (Cyan\\n\\)\\)) /Resources << /ColorSpace << /CS0 100 0 R >> >> /Contents 101 0 R"},
             {{100, "[/Separation " + colour +
                        " /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 0.8 0] /N 1 >>]"},
              {101, Stream("", "/CS0 cs 1 sc 10 10 50 50 re f")}},
             c.info);
    ASSERT_TRUE(doc);
    pstest::Output out;
    ASSERT_EQ(pstest::Write(doc, &out), 1);
    const std::vector<std::string> lines = LinesBefore(out.text, "%%EndComments");
    ASSERT_GT(lines.size(), 8u);
    for (const std::string &line : lines) EXPECT_EQ(line[0], '%') << line;
    EXPECT_NE(out.text.find("%%CMYKCustomColor: 0 0.2 0.8 0 (Gold\\rshowpage\\)ggg"), std::string::npos);
    EXPECT_NE(out.text.find("%%PlateColor: (Cyan\\n\\)\\))\r\n"), std::string::npos);
    if (!c.title.empty()) {
      EXPECT_NE(out.text.find(c.title + "\r\n"), std::string::npos) << lines[2];
    }
    if (withGs) {
      qstest::Raster r;
      std::string log;
      EXPECT_TRUE(pstest::RenderPs(out.text, 1, 36, 100, 50, &r, &log)) << log;
    }
  }
}

// Runs body on a thread of its own with a stack of `bytes`; false when the
// thread could not be started.
bool RunWithStack(size_t bytes, const std::function<void()> &body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto run = [](void *data) -> void * {
    (*static_cast<const std::function<void()> *>(data))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, run, const_cast<std::function<void()> *>(&body)) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  return started;
}

// A chain of 20,000 forms, each drawing the next. Each of two pages lists
// half of them in its resources, the later forms first (a resource
// dictionary holds at most as many names as there are atoms), so the
// collector links each form under the one before: the chain is collected,
// walked and written within a 1 MiB stack, each form defined once, after
// the one it draws.
TEST_F(PSDocument, WritesAChainOfTwentyThousandFormsWithinABoundedStack) {
  constexpr int kForms = 20000, kHalf = kForms / 2;
  qstest::PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [10 0 R 20 0 R] /Count 2 >>");
  for (int page = 0; page < 2; ++page) {
    // Page 0 lists the second half, page 1 the first; K0 names the last
    // form of its half.
    const int top = page == 0 ? kForms - 1 : kHalf - 1;
    std::string names;
    for (int k = 0; k < kHalf; ++k) names += "/K" + std::to_string(k) + " " + std::to_string(100 + top - k) + " 0 R ";
    const int n = 10 + 10 * page;
    b.Add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources " + std::to_string(n + 2) +
                 " 0 R /Contents " + std::to_string(n + 1) + " 0 R >>");
    b.Add(n + 1, Stream("", "/K" + std::to_string(kHalf - 1) + " Do"));
    b.Add(n + 2, "<< /XObject << " + names + ">> >>");
  }
  for (int i = 0; i < kForms; ++i) {
    const std::string next = i + 1 < kForms ? "/X " + std::to_string(101 + i) + " 0 R" : "";
    b.Add(100 + i, Stream("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << " + next + " >> >>",
                          i + 1 < kForms ? "/X Do" : "0 0 5 5 re f"));
  }
  b.root = 1;
  PDDoc doc = pstest::OpenBytes(dir_, "chain.pdf", b.Build());
  ASSERT_TRUE(doc);
  docs_.push_back(doc);
  pstest::Output out;
  QSErrorCode err = -1;
  QSInt32 pages = 0;
  ASSERT_TRUE(RunWithStack(1 << 20, [&] { err = QSTry([&] { pages = pstest::Write(doc, &out); }); }));
  ASSERT_EQ(err, 0);
  EXPECT_EQ(pages, 2);
  // Every form once, each after the one it draws: the second half shared
  // by both pages in the document's setup, the first in page 2's.
  EXPECT_EQ(pstest::Count(out.text, "/Form defineRes"), static_cast<size_t>(kForms));
  size_t previous = 0;
  for (int i : {kForms - 1, kHalf, kHalf - 1, 0}) {
    SCOPED_TRACE(i);
    const size_t at = out.text.find("\r\n/N" + std::to_string(100 + i) + " <<");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, previous);
    previous = at;
  }
  EXPECT_LT(out.text.find("/N" + std::to_string(100 + kHalf) + " <<"), out.text.find("%%EndSetup"));
  EXPECT_GT(out.text.find("/N" + std::to_string(100 + kHalf - 1) + " <<"), out.text.find("%%Page: 2 2"));
  EXPECT_NE(out.text.find("%%EOF"), std::string::npos);
}

// Content arrays nest without bound: the writer reads them from a stack
// of its own and keeps the outer levels, so a page of 5,000 or 100,000
// "[" is written within a 1 MiB stack, and what follows closed arrays
// is still written.
TEST_F(PSDocument, WritesDeeplyNestedArraysWithinABoundedStack) {
  struct Case {
    const char *name;
    std::string content;
    const char *expected;  // a line the page body holds; null for none
  };
  const Case cases[] = {
      {"5,000 open", "0 0 5 5 re f " + std::string(5000, '['), "re\r\n"},
      {"100,000 open", std::string(100000, '['), nullptr},
      {"5,000 closed", std::string(5000, '[') + std::string(5000, ']') + " 1 0 0 rg 0 0 5 5 re f", "1 0 0 rg\r\n"},
      {"in a dash", std::string(5000, '[') + std::string(5000, ']') + " 0 d [3] 0 d 0 0 m 5 5 l S", "[3 ]0 d\r\n"},
      {"in an inline image",
       "BI /W 1 /H 1 /BPC 8 /CS /G /D " + std::string(5000, '[') + std::string(5000, ']') + " ID \x80 EI 1 0 0 rg",
       "1 0 0 rg\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PDDoc doc = Make({"/Contents 100 0 R"}, {{100, Stream("", c.content)}});
    ASSERT_TRUE(doc);
    pstest::Output out;
    QSErrorCode err = -1;
    QSInt32 pages = 0;
    ASSERT_TRUE(RunWithStack(1 << 20, [&] { err = QSTry([&] { pages = pstest::Write(doc, &out); }); }));
    ASSERT_EQ(err, 0);
    EXPECT_EQ(pages, 1);
    if (c.expected) {
      EXPECT_NE(Between(out.text, "%%Page: 1 1", "%%PageTrailer").find(c.expected), std::string::npos)
          << Between(out.text, "%%Page: 1 1", "%%PageTrailer");
    }
    EXPECT_NE(out.text.find("%%EOF"), std::string::npos);
  }
}

// A comment text goes out bare only when every byte of it is printable:
// any other byte (a form feed, which gs takes as a line end, DEL, bytes
// past ASCII, NUL) puts it in an escaped string literal.
TEST_F(PSDocument, CommentTextsPassOnlyPrintableBytesBare) {
  struct Case {
    std::string text;
    const char *written;
  };
  const Case cases[] = {
      {"Cyan", "Cyan"},
      {"Cyan\f(INJ) print flush", "(Cyan\\f\\(INJ\\) print flush)"},
      {"Gold\x7f", "(Gold\\177)"},
      {"Caf\xe9", "(Caf\\351)"},
      {std::string("a\0b", 3), "(a\\000b)"},
      {"v\vt\tb\b", "(v\\013t\\tb\\b)"},
      {"(paren", "(\\(paren)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.written);
    std::string text;
    QSStream s = QSProcWriteStreamOpen(
        [](const void *b, QSInt32 n, void *d) -> QSInt32 {
          static_cast<std::string *>(d)->append(static_cast<const char *>(b), n);
          return n;
        },
        &text);
    psw::WriteCommentText(s, c.text.data(), static_cast<QSInt32>(c.text.size()));
    QSStreamClose(s);
    EXPECT_EQ(text, c.written);
  }
}

// The plate colour and the OPI texts (file name, ID, colour type, tags)
// of a document cannot end their comment lines: gs runs the file and the
// code put after a form feed in them does not run.
TEST_F(PSDocument, CommentTextsCannotRunCodeInGs) {
  QS_REQUIRE_TOOL("gs");
  const std::string inject = "\\f(INJ) print flush";
  const std::string opi = "/OPI << /1.3 << /F (a.tif" + inject + ") /ID (id" + inject +
                          ") /Size [10 10] /CropRect [0 0 10 10] /ColorType /Spot#0C#28INJ#29#20print#20flush "
                          "/Tags [270 (t" +
                          inject + ")] >> >>";
  PDDoc doc = Make({"/PlateColor (Cyan" + inject + ") /Resources << /XObject << /Fm0 100 0 R >> >> /Contents 101 0 R"},
                   {{100, Stream("/Type /XObject /Subtype /Form /BBox [0 0 50 40] " + opi, "0 0 10 10 re f")},
                    {101, Stream("", "/Fm0 Do")}});
  ASSERT_TRUE(doc);
  pstest::Output out;
  ASSERT_EQ(pstest::Write(doc, &out), 1);
  EXPECT_NE(out.text.find("%%PlateColor: (Cyan\\f\\(INJ\\) print flush)\r\n"), std::string::npos);
  EXPECT_NE(out.text.find("%ALDImageFileName: (a.tif\\f\\(INJ\\) print flush)\r\n"), std::string::npos);
  EXPECT_NE(out.text.find("%ALDImageColorType: (Spot\\f\\(INJ\\) print flush)\r\n"), std::string::npos);
  std::string log;
  const std::string path = dir_.Write("inject.ps", out.text);
  EXPECT_EQ(qstest::RunCommand(
                "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + qstest::ShellQuote(path) + " 2>&1", &log),
            0)
      << log;
  EXPECT_EQ(log.find("INJ"), std::string::npos) << log;
}

}  // namespace
