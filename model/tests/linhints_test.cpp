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
#include "pd_page.h"
#include "pd_save.h"
#include "qs_mem.h"
#include "qs_text.h"

using namespace modeltest;

#ifndef _WIN32

namespace {

// ---- The remote file: its bytes arrive only when the test pushes them.
struct Remote {
  std::string content;
  std::vector<std::pair<QSInt32, QSInt32>> asked;
} * gRemote;

QSErrorCode QSCALL ROpen(QSPathName, QSFileMode, QSFileHandle *h) {
  *h = gRemote;
  return 0;
}
QSErrorCode QSCALL RNoop(QSFileHandle) { return 0; }
QSErrorCode QSCALL RSetPos(QSFileHandle, QSInt32) { return 0; }
QSErrorCode QSCALL RGetPos(QSFileHandle, QSInt32 *p) {
  *p = 0;
  return 0;
}
QSErrorCode QSCALL RGetEOF(QSFileHandle, QSInt32 *p) {
  *p = (QSInt32)gRemote->content.size();
  return 0;
}
QSInt32 QSCALL RRead(void *, QSInt32, QSInt32, QSFileHandle, QSErrorCode *e) {
  *e = QSErrFileIO;
  return 0;
}
QSInt32 QSCALL RWrite(const void *, QSInt32, QSInt32, QSFileHandle, QSErrorCode *e) {
  *e = QSErrFileIO;
  return 0;
}
QSPathName QSCALL RCopy(QSPathName p) { return QSStrDup(static_cast<const char *>(p)); }
void QSCALL RDispose(QSPathName p) { QSMemFree(p); }
QSAtom QSCALL RName(void) { return 702; }
QSInt32 QSCALL RFree(QSPathName) { return -1; }
QSUns32 QSCALL RFlags(QSFileHandle) { return QSFileFlagByteRanges | QSFileFlagSlow; }
void QSCALL RYield(QSFileHandle) {}
QSErrorCode QSCALL RRequests(QSFileHandle, QSFile, const QSByteRange *ranges, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i) gRemote->asked.push_back({ranges[i].start, ranges[i].length});
  return 0;
}
QSUns32 QSCALL RStatus(QSFileHandle) { return 0; }

QSFileSysRec MakeRemoteFileSys() {
  QSFileSysRec r = {};
  r.size = sizeof r;
  r.open = ROpen;
  r.close = r.flush = RNoop;
  r.setPos = r.setEOF = RSetPos;
  r.getPos = RGetPos;
  r.getEOF = RGetEOF;
  r.read = RRead;
  r.write = RWrite;
  r.copyPath = RCopy;
  r.disposePath = RDispose;
  r.getFileSysName = RName;
  r.getFreeSpace = RFree;
  r.getFileFlags = RFlags;
  r.yield = RYield;
  r.readRequests = RRequests;
  r.getStatus = RStatus;
  return r;
}

// A document of `pages` pages: each draws its number in a font all pages
// share and, after the first, an image they share; page i's content names
// it by "Page i".
std::string MakeDoc(int pages) {
  PdfFile b;
  auto num = [](int n) { return std::to_string(n) + " 0 R"; };
  b.Add("placeholder");
  b.Add("placeholder");
  int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  int image = b.Add(
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length 4 >>\nstream\nabcd\nendstream");
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    std::string content = "BT /F1 12 Tf 20 150 Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
    if (i > 0) content += "q 20 0 0 20 100 20 cm /Im Do Q\n";
    int c = b.Add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    int p = b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + num(c) +
                  " /Resources << /Font << /F1 " + num(font) + " >> /XObject << /Im " + num(image) + " >> >> >>");
    kids += num(p) + " ";
  }
  b.objs[0].body = "<< /Type /Catalog /Pages 2 0 R >>";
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
    gRemote = nullptr;
    ModelFolderTest::TearDown();
  }
  void Load(const std::string &bytes) {
    Close();
    remote.content = bytes;
    remote.asked.clear();
    pushed = 0;
    gRemote = &remote;
    char name[] = "remote.pdf";
    ASSERT_EQ(QSFileSysOpenFile(&fs, name, QSFileModeRead, &file), 0u);
  }
  void Close() {
    if (doc) PDDocRelease(doc);
    doc = nullptr;
    if (file) QSFileClose(file);
    file = nullptr;
  }
  // Pushes what was asked for since the last push.
  void PushAsked() {
    for (; pushed < remote.asked.size(); ++pushed) {
      auto [start, length] = remote.asked[pushed];
      QSInt32 end = std::min<QSInt32>(start + length, (QSInt32)remote.content.size());
      if (start < end) QSFilePushData(file, remote.content.data() + start, start, end - start);
    }
  }
  // Runs `f` until it stops raising the not-yet error, pushing what was
  // asked for after each try; answers the first error that is not that.
  template <class F>
  QSErrorCode Deliver(F &&f, int *tries = nullptr) {
    QSErrorCode err = 0;
    int n = 0;
    for (; n < 200; ++n) {
      err = Raised(f);
      if (err != QSErrFileNotYet) break;
      size_t before = pushed;
      PushAsked();
      if (pushed == before) break;  // nothing new asked: it would never come
    }
    if (tries) *tries = n + 1;
    return err;
  }
  QSErrorCode OpenRemote() {
    return Deliver([&] { doc = PDDocOpenFromFile(file, nullptr, 0); });
  }
  // The asked ranges from index `from` on.
  std::vector<std::pair<QSInt32, QSInt32>> AskedSince(size_t from) const {
    return {remote.asked.begin() + (long)std::min(from, remote.asked.size()), remote.asked.end()};
  }

  Remote remote;
  QSFileSysRec fs = MakeRemoteFileSys();
  QSFile file = nullptr;
  PDDoc doc = nullptr;
  size_t pushed = 0;
};

bool Covers(const std::vector<std::pair<QSInt32, QSInt32>> &ranges, long at) {
  for (auto [s, l] : ranges)
    if (at >= s && at < (long)s + l) return true;
  return false;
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
    EXPECT_EQ(Raised([&] { doc = PDDocOpenFromFile(file, nullptr, 0); }), QSErrFileNotYet);
    ASSERT_EQ(OpenRemote(), 0u);
    EXPECT_TRUE(PDDocGetFlags(doc) & PDDocFileLinearized);
    EXPECT_EQ(PDDocGetNumPages(doc), 20);
    for (auto [start, length] : remote.asked) EXPECT_LE((long)start + length, (long)lin.E + 1024) << start;
    PDPage first = nullptr;
    ASSERT_EQ(Deliver([&] { first = PDDocAcquirePage(doc, 0); }), 0u);
    EXPECT_EQ(LymObjGetNumber(PDPageGetLymObj(first)), view.pages[0]);
    PDPageRelease(first);

    // Page 7 (the eighth): its bytes and no other page's.
    size_t mark = remote.asked.size();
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
