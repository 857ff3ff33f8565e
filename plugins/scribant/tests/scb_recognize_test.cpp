// The page dump, the server's connection and set-up, and the recognition
// command against a recording stand-in of the server's automation calls
// that writes its one-page output file as the real server does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fake_app.h"
#include "lym_obj.h"
#include "pd_catalog.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_atom.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "scb_pages_util.h"
#include "scb_recognize.h"
#include "scb_test_host.h"

namespace {

using scbtest::Profile;

#ifdef _WIN32
const std::string kSlash = "\\";
#else
const std::string kSlash = "/";
#endif

std::string ReadFile(const std::string &path) {
  std::string bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

unsigned Get16(const std::string &b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
unsigned Get32(const std::string &b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// The recording server.
struct FakeServer {
  int connects = 0, releases = 0;
  QSInt16 connectMessage = 0;
  QSInt32 recognizeStatus = kScbOK, endJobStatus = kScbOK;
  int outputPages = 1;
  bool failOnRecognize = false;
  std::map<QSInt32, std::string> texts;
  std::map<QSInt32, QSInt32> numbers;
  std::vector<std::string> titles;  // property 21 at each page
  std::vector<std::string> dumps;   // the bytes of each dump
  std::vector<QSInt32> methods;
  std::vector<std::string> outputs;  // the output paths written
};
FakeServer *gServer = nullptr;

QSInt16 FakeConnect() {
  ++gServer->connects;
  return gServer->connectMessage;
}
void FakeRelease() { ++gServer->releases; }

// One page per text, each a line "Recognized <text>".
std::string OutputFile(const std::vector<std::string> &lines) {
  std::string kids;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 "
                                      "/BaseFont /Helvetica >>"};
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back(qstest::StreamObject("", "BT /F1 6 Tf 2 30 Td (Recognized " + lines[i] + ") Tj ET"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(lines.size()) + " >>";
  return qstest::PdfOfObjects(objects);
}

bool FakeInvoke(QSInt32 id, QSInt16 kind, const ScbDispArg *args, QSInt32 count, QSInt32 *result) {
  FakeServer &s = *gServer;
  *result = 0;
  if (kind == kScbPropertyPut) {
    if (count != 1) return false;
    if (args[0].type == kScbArgText)
      s.texts[id] = args[0].text;
    else
      s.numbers[id] = args[0].number;
    if (id == 21) s.titles.push_back(args[0].text);
    return true;
  }
  if (kind == kScbPropertyGet) {
    *result = id == 3 ? 42 : 0;
    return true;
  }
  s.methods.push_back(id);
  if (id == 0x6002002F) {
    if (s.failOnRecognize) return false;
    s.dumps.push_back(ReadFile(args[0].text));
    const std::string out = s.texts[12] + kSlash + s.texts[11] + ".pdf";
    std::string page = s.titles.empty() ? "" : s.titles.back().substr(s.titles.back().rfind(' ') + 1);
    std::vector<std::string> lines(static_cast<size_t>(s.outputPages), "page " + page);
    if (s.recognizeStatus == kScbOK) {
      scbtest::WriteFile(out, OutputFile(lines));
      s.outputs.push_back(out);
    }
    *result = s.recognizeStatus;
  } else if (id == 0x60020031) {
    *result = s.endJobStatus;
  } else if (id != 0x6002002C && id != 0x60020034) {
    *result = kScbOK;
  }
  return true;
}

std::string gRanges;
QSInt16 FakeRanges(apiList &list) {
  list.DeleteAll();
  return ScbParsePageRanges(gRanges.c_str(), 1000, list) ? kScbOK : kScbCancelled;
}

// Pages of 1 inch square holding a 300 x 300 1-bit image (300 dpi); those
// marked get a line of text as well, those marked with thumbs a thumbnail.
std::string Document(int pages, const std::vector<int> &withText = {}, const std::vector<int> &withThumb = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                      qstest::StreamObject("/Width 2 /Height 2 /ColorSpace /DeviceRGB "
                                                           "/BitsPerComponent 8",
                                                           std::string(12, '\x80'))};
  std::string kids;
  for (int p = 1; p <= pages; ++p) {
    const size_t at = objects.size() + 1;
    kids += std::to_string(at) + " 0 R ";
    const bool text = std::find(withText.begin(), withText.end(), p) != withText.end();
    const bool thumb = std::find(withThumb.begin(), withThumb.end(), p) != withThumb.end();
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " + std::to_string(at + 1) +
                      " 0 R /Resources << /XObject << /Im0 " + std::to_string(at + 2) +
                      " 0 R >> /Font << /F1 3 0 R >> >> " + (thumb ? "/Thumb 4 0 R " : "") + ">>");
    objects.push_back(qstest::StreamObject(
        "", std::string("q 72 0 0 72 0 0 cm /Im0 Do Q") + (text ? " BT /F1 6 Tf 2 30 Td (Typed) Tj ET" : "")));
    std::string data(38 * 300, '\0');
    for (size_t i = 0; i < data.size(); i += 38) data[i] = static_cast<char>(p);
    objects.push_back(qstest::StreamObject(
        "/Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceGray /BitsPerComponent 1", data));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return qstest::PdfOfObjects(objects);
}

class Recognize : public scbtest::ScribantTest {
 protected:
  void SetUp() override {
    ScribantTest::SetUp();
    gServer = &server_;
    platform_.connectServer = FakeConnect;
    platform_.releaseServer = FakeRelease;
    platform_.invokeServer = FakeInvoke;
    platform_.runRanges = FakeRanges;
    host_.fake.docWindowTypes[0].name = "fake default";
    host_.fake.docWindowTypes[1].name = "fake external";
    host_.fake.windowClasses[0].NewRootView = qvtest::NewDocRoot;
    Start(true);
  }
  void TearDown() override {
    qvtest::CloseEveryDoc();
    DisconnectServer();
    ScribantSetPagesSent(0);
    gServer = nullptr;
    ScribantTest::TearDown();
  }
  // Opens the document as the active one.
  PDDoc Open(const std::string &bytes) {
    const std::string path = folder_.Path("doc" + std::to_string(++opened_) + ".pdf");
    EXPECT_TRUE(scbtest::WriteFile(path, bytes));
    doc_ = qvtest::OpenInView(path);
    EXPECT_NE(doc_, nullptr);
    host_.fake.answers["Shell.GetActiveDocFallback"] = reinterpret_cast<std::intptr_t>(doc_);
    return doc_ ? QVDocGetPDDoc(doc_) : nullptr;
  }
  void Run(const std::string &ranges) {
    gRanges = ranges;
    RecognizePagesCommand();
  }
  std::vector<std::string> Alerts() const { return host_.fake.CallsTo("Alert."); }
  bool Shown(const std::vector<std::string> &alerts, QSInt32 id) const {
    for (const std::string &a : alerts)
      if (a.find(scbtest::Strings().at(id)) != std::string::npos) return true;
    return false;
  }
  // The text of each page of the document saved.
  std::vector<std::string> PageTexts(PDDoc pd) {
    const std::string out = folder_.Path("saved.pdf");
    QSPathName path = QSPathFromCString(out.c_str());
    PDDocSave(pd, PDSaveFull, path, QSGetDefaultFileSys(), nullptr, nullptr);
    QSFileSysReleasePath(QSGetDefaultFileSys(), path);
    EXPECT_TRUE(qstest::QpdfAccepts(out));
    std::vector<std::string> texts;
    for (QSInt32 p = 1; p <= PDDocGetNumPages(pd); ++p) {
      std::string text = qstest::CommandOutput("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " " +
                                               qstest::ShellQuote(out) + " - 2>/dev/null");
      while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
      texts.push_back(text);
    }
    return texts;
  }

  FakeServer server_;
  qstest::TempFolder folder_{"scbrecognize"};
  QVDoc doc_ = nullptr;
  int opened_ = 0;
};

// The dump of a letter page scanned at 300 dpi: 2550 x 3300 black and
// white.
TEST_F(Recognize, DumpOfALetterPageIsHeaderAndRowsOf319Bytes) {
  std::string data(319 * 3300, '\0');
  for (size_t i = 0; i < data.size(); i += 7) data[i] = '\x5A';
  const std::string file = folder_.Path("letter.pdf");
  ASSERT_TRUE(scbtest::WriteFile(
      file, scbtest::Page("q 612 0 0 792 0 0 cm /Im0 Do Q",
                          {{"/Width 2550 /Height 3300 /ColorSpace /DeviceGray /BitsPerComponent 1", data}})));
  scbtest::OpenPage page(file);
  ASSERT_NE(page.get(), nullptr);
  const std::string dump = folder_.Path("letter.dmp");
  QSInt16 cancelled = 5;
  ASSERT_EQ(WritePageImageDump(dump.c_str(), page.get(), &cancelled), 1);
  EXPECT_EQ(cancelled, 0);
  const std::string bytes = ReadFile(dump);
  ASSERT_EQ(bytes.size(), 22u + 3300u * 319u);
  EXPECT_EQ(Get16(bytes, 0), 0u);
  EXPECT_EQ(Get16(bytes, 2), 1u);
  EXPECT_EQ(Get16(bytes, 4), 3300u);
  EXPECT_EQ(Get16(bytes, 6), 2550u);
  EXPECT_EQ(Get16(bytes, 8), 1u);
  EXPECT_EQ(Get32(bytes, 10), 0x012C0000u);
  EXPECT_EQ(Get32(bytes, 14), 0x012C0000u);
  EXPECT_EQ(Get32(bytes, 18), 0u);
  // A set bit is black: the grey image's 0 samples come out as set bits.
  EXPECT_EQ(static_cast<unsigned char>(bytes[22]), 0xFFu ^ 0x5Au);
  EXPECT_EQ(static_cast<unsigned char>(bytes[23]), 0xFFu);
}

TEST(ScribantDump, ResolutionIsFixedPointWithTheFractionOver65535) {
  const struct {
    double dpi;
    QSUns32 stored;
  } cases[] = {{299.5, 0x012B7FFFu}, {300, 0x012C0000u}, {72.25, 0x00483FFFu}, {600.999, 0x0258FFBDu}};
  for (const auto &c : cases) EXPECT_EQ(ScbDumpResolution(c.dpi), c.stored) << c.dpi;
}

// An 8-bit grey ramp comes out as palette indices over a grey palette:
// read back, each pixel's palette colour is its source grey.
TEST_F(Recognize, GreyRampDumpedReadsBackEqual) {
  std::string ramp;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 256; ++x) ramp.push_back(static_cast<char>((x + y * 40) & 0xFF));
  const std::string file = folder_.Path("ramp.pdf");
  // 256 pixels over 72 points: 256 dpi across, 6 rows over 1.5 points.
  ASSERT_TRUE(scbtest::WriteFile(
      file, scbtest::Page("q 72 0 0 1.6875 0 0 cm /Im0 Do Q",
                          {{"/Width 256 /Height 6 /ColorSpace /DeviceGray /BitsPerComponent 8", ramp}})));
  scbtest::OpenPage page(file);
  const std::string dump = folder_.Path("ramp.dmp");
  QSInt16 cancelled = 0;
  ASSERT_EQ(WritePageImageDump(dump.c_str(), page.get(), &cancelled), 1);
  const std::string bytes = ReadFile(dump);
  ASSERT_EQ(bytes.size(), 22u + 768u + 6u * 256u);
  EXPECT_EQ(Get16(bytes, 0), 2u);
  EXPECT_EQ(Get16(bytes, 2), 8u);
  EXPECT_EQ(Get16(bytes, 4), 6u);
  EXPECT_EQ(Get16(bytes, 6), 256u);
  EXPECT_EQ(Get32(bytes, 10), 256u << 16);
  EXPECT_EQ(Get32(bytes, 14), 256u << 16);
  std::string back;
  for (size_t i = 22 + 768; i < bytes.size(); ++i) {
    const unsigned char index = static_cast<unsigned char>(bytes[i]);
    const char r = bytes[22 + index], g = bytes[22 + 256 + index], b = bytes[22 + 512 + index];
    EXPECT_TRUE(r == g && g == b) << i;
    back.push_back(r);
  }
  EXPECT_EQ(back, ramp);
}

std::vector<std::string> gStatus;
QSInt32 RecordStatus(QSInt16 show, QSUns16 value) {
  gStatus.push_back(show ? std::to_string(value) : "hide");
  return 1;
}

// The bar of a 7-row image moves after every row, ends at 100 and closes.
TEST_F(Recognize, SevenRowsMoveTheBarAfterEveryRow) {
  const std::string file = folder_.Path("seven.pdf");
  ASSERT_TRUE(scbtest::WriteFile(
      file, scbtest::Page(
                "q 72 0 0 1.68 0 0 cm /Im0 Do Q",
                {{"/Width 300 /Height 7 /ColorSpace /DeviceGray /BitsPerComponent 1", std::string(38 * 7, '\x0F')}})));
  scbtest::OpenPage page(file);
  platform_.showStatus = RecordStatus;
  gStatus.clear();
  const std::string dump = folder_.Path("seven.dmp");
  QSInt16 cancelled = 0;
  ASSERT_EQ(WritePageImageDump(dump.c_str(), page.get(), &cancelled), 1);
  EXPECT_EQ(gStatus, (std::vector<std::string>{"0", "14", "28", "42", "57", "71", "85", "100", "100", "hide"}));
  EXPECT_EQ(ReadFile(dump).size(), 22u + 7u * 38u);
}

// A dump that cannot be read (the image's data ends early) leaves no file.
TEST_F(Recognize, ShortImageLeavesNoDump) {
  const std::string file = folder_.Path("short.pdf");
  ASSERT_TRUE(
      scbtest::WriteFile(file, scbtest::Page("q 72 0 0 72 0 0 cm /Im0 Do Q",
                                             {{"/Width 300 /Height 300 /ColorSpace /DeviceGray /BitsPerComponent 1",
                                               std::string(38 * 300 - 10, '\0')}})));
  scbtest::OpenPage page(file);
  const std::string dump = folder_.Path("short.dmp");
  QSInt16 cancelled = 0;
  EXPECT_EQ(WritePageImageDump(dump.c_str(), page.get(), &cancelled), 0);
  EXPECT_EQ(std::fopen(dump.c_str(), "rb"), nullptr);
}

// The set-up maps the settings: langID to property 6, pdfType to 9,
// imgQual to 15; the files are named in a folder of the command's own.
TEST_F(Recognize, SetUpMapsTheSettings) {
  const struct {
    const char *langID, *pdfType, *imgQual;
    QSInt32 language;
    const char *type;
    QSInt32 resolution;
  } cases[] = {{"1", "0", "0", 2, "1", 75},
               {"-1", "1", "2", 2, "3", 300},
               {"7", "0", "1", 8, "1", 150},
               {"0", "1", "3", 1, "3", 600},
               {"9", "2", "0", 2, "3", 75}};
  for (const auto &c : cases) {
    Profile()["langID"] = c.langID;
    Profile()["pdfType"] = c.pdfType;
    Profile()["imgQual"] = c.imgQual;
    server_.numbers.clear();
    server_.texts.clear();
    ASSERT_EQ(ConnectServer(), kScbOK);
    gScribantPaths = new ScribantJobPaths;
    gScribantPaths->folder.Assign(folder_.dir().c_str());
    EXPECT_EQ(SetUpServerJob(), kScbOK);
    EXPECT_EQ(server_.numbers[6], c.language) << c.langID;
    EXPECT_EQ(server_.texts[9], c.type) << c.pdfType;
    EXPECT_EQ(server_.numbers[15], c.resolution) << c.imgQual;
    EXPECT_EQ(server_.numbers[3], 42) << "property 3 written back";
    EXPECT_EQ(server_.numbers[4], 16);
    EXPECT_EQ(server_.numbers[5], 7);
    EXPECT_EQ(server_.numbers[7], 5);
    EXPECT_EQ(server_.numbers[14], 95);
    for (QSInt32 dir : {12, 13, 18}) EXPECT_EQ(server_.texts[dir], folder_.dir());
    const std::string base = server_.texts[11];
    EXPECT_NE(base, "skr_out");
    EXPECT_EQ(gScribantPaths->outputPath.Text(), folder_.dir() + kSlash + base + ".pdf");
    const std::string dump = gScribantPaths->dumpPath.Text();
    ASSERT_EQ(dump.size(), folder_.dir().size() + 13) << dump;
    EXPECT_EQ(dump.substr(folder_.dir().size(), 4), kSlash + "skr");
    for (size_t i = folder_.dir().size() + 4; i < dump.size() - 4; ++i) EXPECT_TRUE(dump[i] >= '0' && dump[i] <= '8');
    delete gScribantPaths;
    gScribantPaths = nullptr;
    delete gScribantDriver;
    gScribantDriver = nullptr;
  }
  EXPECT_EQ(server_.connects, 1) << "the connection is kept";
}

// The connection's failures: message 1 (no class id), message 2 (no
// program); nothing is held.
TEST_F(Recognize, ConnectionFailuresShowMessagesOneAndTwo) {
  for (QSInt16 message : {1, 2}) {
    server_.connectMessage = message;
    host_.fake.calls.clear();
    EXPECT_EQ(ConnectServer(), kScbNotConnected);
    EXPECT_FALSE(ScribantServerConnected());
    const auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(Shown(alerts, message)) << alerts[0];
  }
}

// "3-4, 1" visits 3, 4, 1; each page is replaced by the server's page, the
// view ends on page 3; the connection is reused across pages and commands.
TEST_F(Recognize, RangesRunInTheOrderTypedAndPagesAreReplaced) {
  PDDoc pd = Open(Document(5));
  host_.fake.calls.clear();
  Run("3-4, 1");
  EXPECT_TRUE(Alerts().empty()) << Alerts()[0];
  ASSERT_EQ(server_.titles.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NE(server_.titles[i].find(std::vector<std::string>{", page 3", ", page 4", ", page 1"}[i]),
              std::string::npos)
        << server_.titles[i];
  EXPECT_EQ(server_.numbers[16], 3) << "pages in the ranges";
  EXPECT_EQ(QVPageViewGetPageNum(QVDocGetPageView(doc_)), 2);
  // Each dump is the page's own image: row n starts with the page number.
  ASSERT_EQ(server_.dumps.size(), 3u);
  const unsigned order[3] = {3, 4, 1};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(server_.dumps[i].size(), 22u + 300u * 38u);
    EXPECT_EQ(static_cast<unsigned char>(server_.dumps[i][22]), 0xFFu ^ order[i]);
  }
  char creator[100] = "";
  PDDocGetInfo(pd, "Creator", creator, sizeof creator);
  EXPECT_STREQ(creator, "Quillon 3.0 Scribant Plug-in");
  // The files are gone, and their folder with them.
  for (const std::string &out : server_.outputs) EXPECT_EQ(std::fopen(out.c_str(), "rb"), nullptr) << out;
  EXPECT_EQ(std::fopen(server_.texts[12].c_str(), "rb"), nullptr);
  Run("5");
  EXPECT_EQ(server_.connects, 1);
  EXPECT_EQ(server_.releases, 0);
  EXPECT_EQ(ScribantPagesSent(), 4);
#ifndef _WIN32
  QS_REQUIRE_TOOL("pdftotext");
  QS_REQUIRE_TOOL("qpdf");
  EXPECT_EQ(PageTexts(pd), (std::vector<std::string>{"Recognized page 1", "", "Recognized page 3", "Recognized page 4",
                                                     "Recognized page 5"}));
#endif
}

// One page that fails the test: a plain note (no prompt), and the server's
// final status is still fetched.
TEST_F(Recognize, SinglePageThatFailsIsANote) {
  Open(Document(2, {2}));
  host_.fake.calls.clear();
  host_.fake.answers["Alert.AlertBox"] = 1;
  Run("2");
  const auto alerts = Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(Shown(alerts, 22));
  EXPECT_EQ(alerts[0].find("Skip page"), std::string::npos) << alerts[0];
  EXPECT_TRUE(server_.dumps.empty());
  EXPECT_EQ(server_.methods.back(), 0x60020031);
}

// Two failing pages: "Yes &All" at the first skips the second without a
// prompt; Cancel stops at once with no report.
TEST_F(Recognize, YesAllSkipsLaterFailuresAndCancelStops) {
  PDDoc pd = Open(Document(4, {1, 2}));
  host_.fake.calls.clear();
  host_.fake.answers["Alert.AlertBox"] = 2;
  Run("1-3");
  auto alerts = Alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find(scbtest::Strings().at(22) + " Skip page and continue?"), std::string::npos) << alerts[0];
  EXPECT_NE(alerts[0].find("Yes &All"), std::string::npos);
  EXPECT_EQ(server_.dumps.size(), 1u) << "page 3 recognized";

  host_.fake.calls.clear();
  host_.fake.answers["Alert.AlertBox"] = 3;
  server_.methods.clear();
  Run("2-4");
  alerts = Alerts();
  ASSERT_EQ(alerts.size(), 1u) << "the prompt, no report";
  EXPECT_EQ(server_.dumps.size(), 1u) << "nothing after Cancel";
#ifndef _WIN32
  QS_REQUIRE_TOOL("pdftotext");
  QS_REQUIRE_TOOL("qpdf");
  EXPECT_EQ(PageTexts(pd), (std::vector<std::string>{"Typed", "Typed", "Recognized page 3", ""}));
#else
  (void)pd;
#endif
}

// A server that writes two pages: message 6 at once and in the report, the
// page unchanged.
TEST_F(Recognize, TwoPageOutputGivesMessage6) {
  PDDoc pd = Open(Document(2));
  server_.outputPages = 2;
  host_.fake.calls.clear();
  Run("1");
  auto alerts = Alerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_TRUE(Shown({alerts[0]}, 6));
  EXPECT_TRUE(Shown({alerts[1]}, 6));
  EXPECT_EQ(server_.outputs.size(), 1u);
  {
    // The page keeps its own image.
    PDPage page = PDDocAcquirePage(pd, 0);
    QSInt16 cancelled = 0;
    const std::string dump = folder_.Path("kept.dmp");
    EXPECT_EQ(WritePageImageDump(dump.c_str(), page, &cancelled), 1);
    PDPageRelease(page);
    EXPECT_TRUE(ReadFile(dump) == server_.dumps[0]);
  }
  // Statuses of the server: 9017 and failure reported, cancel silent; an
  // exception drops the connection and reports message 7.
  const struct {
    QSInt32 status;
    bool fails;
    QSInt32 message;
  } cases[] = {{9017, false, 10}, {5, false, 6}, {9026, false, 0}, {kScbOK, true, 7}};
  for (const auto &c : cases) {
    server_.outputPages = 1;
    server_.recognizeStatus = c.status;
    server_.failOnRecognize = c.fails;
    host_.fake.calls.clear();
    Run("2");
    alerts = Alerts();
    if (c.message) {
      ASSERT_EQ(alerts.size(), 1u) << c.status;
      EXPECT_TRUE(Shown(alerts, c.message)) << alerts[0];
    } else {
      EXPECT_TRUE(alerts.empty()) << c.status;
    }
  }
  EXPECT_EQ(server_.releases, 1);
  EXPECT_FALSE(ScribantServerConnected());
}

// A page with a thumbnail gets a new one over the 6 x 6 x 6 palette; a
// page without one gets none.
TEST_F(Recognize, ThumbnailIsRemade) {
  PDDoc pd = Open(Document(2, {}, {1}));
  Run("1-2");
  ASSERT_EQ(server_.dumps.size(), 2u);
  const QSAtom thumb = QSAtomFromString("Thumb");
  PDPage first = PDDocAcquirePage(pd, 0), second = PDDocAcquirePage(pd, 1);
  LymObj made = LymDictGetValue(PDPageGetLymObj(first), thumb);
  EXPECT_TRUE(LymObjGetType(made) == LymTypeStream) << "a new thumbnail";
  EXPECT_FALSE(LymDictHasKey(PDPageGetLymObj(second), thumb));
  LymObj space = LymDictGetValue(LymStreamGetDict(made), QSAtomFromString("ColorSpace"));
  ASSERT_EQ(LymObjGetType(space), LymTypeArray);
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(space, 2)), 255);
  const LymObjType lookup = LymObjGetType(LymArrayGetElem(space, 3));
  EXPECT_TRUE(lookup == LymTypeString || lookup == LymTypeStream) << lookup;
  PDPageRelease(first);
  PDPageRelease(second);
  unsigned char palette[768];
  MakeThumbPalette(palette);
  EXPECT_EQ(palette[3 * 1 + 2], 51);
  EXPECT_EQ(palette[3 * 36], 51);
  EXPECT_EQ(palette[3 * 215], 255);
  EXPECT_EQ(palette[3 * 216], 17);
  EXPECT_EQ(palette[3 * 225 + 1], 238);
  EXPECT_EQ(palette[3 * 226], 255);
}

// Ten pages a command (each on a fresh document: a recognized page is no
// longer image-only): the third command's end drops the server (30 pages
// sent), the fourth starts it anew.
TEST_F(Recognize, ServerIsDroppedAfter25Pages) {
  for (int command = 1; command <= 4; ++command) {
    Open(Document(10));
    Run("1-10");
    EXPECT_EQ(server_.releases, command >= 3 ? 1 : 0) << command;
    EXPECT_EQ(server_.connects, command >= 4 ? 2 : 1) << command;
  }
  EXPECT_EQ(server_.dumps.size(), 40u);
  EXPECT_EQ(ScribantPagesSent(), 10);
}

}  // namespace

#ifdef _WIN32
#include <windows.h>
#include <ole2.h>
#include <tlhelp32.h>

namespace {

// The command against the stand-in server as OLE starts it: a copy of the
// program in the test's folder, registered there, with its test settings
// beside it.
class StandIn : public Recognize {
 protected:
  void SetUp() override {
    Recognize::SetUp();
    const ScribantPlatform &real = ScribantDefaultPlatform();
    platform_.connectServer = real.connectServer;
    platform_.releaseServer = real.releaseServer;
    platform_.invokeServer = real.invokeServer;
    exe_ = folder_.Path("scbserver.exe");
    ASSERT_TRUE(CopyFileA((std::string("Z:") + SCBSERVER_PATH).c_str(), exe_.c_str(), FALSE));
  }
  void TearDown() override {
    DisconnectServer();
    WaitForServers(0);
    Server("/UnregServer");
    Recognize::TearDown();
  }
  bool Server(const char *arguments) {
    std::string line = "\"" + exe_ + "\" " + arguments;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    const bool done = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return done && code == 0;
  }
  void Settings(const std::string &mode, const std::string &line) {
    const std::string ini = folder_.Path("scbserver.ini");
    WritePrivateProfileStringA("Test", "Mode", mode.c_str(), ini.c_str());
    WritePrivateProfileStringA("Test", "Line", line.c_str(), ini.c_str());
  }
  static int Servers() {
    int n = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snap, &entry); more; more = Process32Next(snap, &entry))
      if (_stricmp(entry.szExeFile, "scbserver.exe") == 0) ++n;
    CloseHandle(snap);
    return n;
  }
  static bool WaitForServers(int n) {
    for (int i = 0; i < 100; ++i) {
      if (Servers() == n) return true;
      Sleep(100);
    }
    return false;
  }
  // The page's image as a dump.
  std::string DumpOf(PDDoc pd, QSInt32 index) {
    PDPage page = PDDocAcquirePage(pd, index);
    const std::string dump = folder_.Path("check.dmp");
    QSInt16 cancelled = 0;
    const QSInt16 written = WritePageImageDump(dump.c_str(), page, &cancelled);
    PDPageRelease(page);
    return written == 1 ? ReadFile(dump) : "";
  }
  QSInt16 ImageOnly(PDDoc pd, QSInt32 index) {
    PDPage page = PDDocAcquirePage(pd, index);
    const ImageLimits limits = scbtest::CommandLimits();
    const QSInt16 result = CheckImageOnlyPage(page, &limits);
    PDPageRelease(page);
    return result;
  }

  std::string exe_;
};

TEST_F(StandIn, UnregisteredAndAMissingProgramSayTheServerIsMissing) {
  // A server never registered is a server not installed: message 2, not
  // the corrupt registry of message 1.
  Server("/UnregServer");
  host_.fake.calls.clear();
  EXPECT_EQ(ConnectServer(), kScbNotConnected);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_TRUE(Shown(Alerts(), 2)) << Alerts()[0];
  ASSERT_TRUE(Server("/RegServer"));
  const std::string moved = folder_.Path("moved.exe");
  ASSERT_TRUE(MoveFileA(exe_.c_str(), moved.c_str()));
  host_.fake.calls.clear();
  EXPECT_EQ(ConnectServer(), kScbNotConnected);
  ASSERT_EQ(Alerts().size(), 1u);
  // What the system answers for a program that is not there: message 2
  // for "application not found", 5 for any other failure.
  CLSID id;
  ASSERT_EQ(CLSIDFromProgID(L"QuilScribant.Server", &id), S_OK);
  IClassFactory *factory = nullptr;
  const HRESULT hr =
      CoGetClassObject(id, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void **>(&factory));
  ASSERT_TRUE(FAILED(hr));
  EXPECT_TRUE(Shown(Alerts(), hr == CO_E_APPNOTFOUND ? 2 : 5)) << std::hex << hr << " " << Alerts()[0];
  EXPECT_FALSE(ScribantServerConnected());
  MoveFileA(moved.c_str(), exe_.c_str());
}

// The stand-in's page takes the place of the page: the same picture at the
// same resolution (its dump is the old page's), with the line drawn on it.
// The server started once serves both commands and ends when dropped.
TEST_F(StandIn, PageIsReplacedByTheServersPage) {
  ASSERT_TRUE(Server("/RegServer"));
  Settings("", "");
  PDDoc pd = Open(Document(3));
  const std::string before = DumpOf(pd, 1), other = DumpOf(pd, 2);
  ASSERT_FALSE(before.empty());
  host_.fake.calls.clear();
  Run("2");
  EXPECT_TRUE(Alerts().empty()) << Alerts()[0];
  EXPECT_EQ(ImageOnly(pd, 1), kPageQualifies);
  const std::string after = DumpOf(pd, 1);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "the server's page holds the same picture";
  EXPECT_TRUE(DumpOf(pd, 2) == other);
  EXPECT_EQ(Servers(), 1);
  Settings("", "Stand-in line");
  Run("3");
  EXPECT_EQ(ImageOnly(pd, 2), kPageHasText) << "the line is on the page";
  EXPECT_EQ(Servers(), 1) << "the running server is reused";
  DisconnectServer();
  EXPECT_TRUE(WaitForServers(0)) << "the server ends when dropped";

  // The server's statuses.
  const struct {
    const char *mode;
    QSInt32 message;  // 0: none
  } cases[] = {{"twopage", 6}, {"nospace", 10}, {"fail", 6}, {"cancel", 0}};
  for (const auto &c : cases) {
    Settings(c.mode, "x");
    Open(Document(1));
    host_.fake.calls.clear();
    Run("1");
    const auto alerts = Alerts();
    if (c.message) {
      ASSERT_FALSE(alerts.empty()) << c.mode;
      for (const std::string &a : alerts) EXPECT_TRUE(Shown({a}, c.message)) << c.mode << ": " << a;
    } else {
      EXPECT_TRUE(alerts.empty()) << c.mode;
    }
    EXPECT_EQ(ImageOnly(QVDocGetPDDoc(doc_), 0), kPageQualifies) << c.mode << ": the page stays";
  }
}

}  // namespace
#endif
