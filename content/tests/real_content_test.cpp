// Content made by outside tools (Ghostscript, cairo, LibreOffice when
// installed): recorded and replayed, the operators the spies see equal the
// operators in the streams as qpdf decodes them. Damaged copies never crash.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "content_test_util.h"
#include "page_render_util.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "qs_test_tools.h"

namespace contenttest {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(QS_SOURCE_DIR) + "/content/tests/fixtures";

// A last line without a newline still counts, a closing newline adds no empty entry, and empty
// text gives an empty vector: "q\nQ\n" becomes {"q", "Q"}.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The class passes itself to its base as the template argument, so the base can reach the public
// statics below by name.
class RealContent : public ToolMadeFilesTest<RealContent> {
 public:
  static constexpr const char *kFolderTag = "qs_content";
  static constexpr const char *kTools[] = {"gs", "pdftocairo", "soffice", "qpdf", "python3"};
  static std::string MakeCommand(const std::string &dir) { return "bash " + kFixtures + "/make_real_pdfs.sh " + dir; }

 protected:
  std::vector<std::string> Files() { return {"gs.pdf", "cairo.pdf", "office.pdf"}; }

  // Opens the file (repairing), and calls f with each page dictionary.
  static QSErrorCode EachPage(const std::string &path, const std::function<void(QSInt32, LymObj)> &f) {
    // Adapts the walk over PDPage handles to page dictionaries, which is what RunPage takes. The
    // index counts from zero. The result tells whether the file could be walked, not how the pages
    // ran.
    return pagerender::EachPage(path, [&](QSInt32 index, PDPage page) { f(index, PDPageGetLymObj(page)); });
  }

  // The object numbers of a page's content streams.
  static std::vector<QSInt32> StreamNumbers(LymObj page) {
    // The numbers let qpdf be asked for the same streams. Contents may be one stream or an array
    // of them, and array order is kept because the pieces join into one program. Any other type,
    // such as null for a missing key, gives an empty list.
    std::vector<QSInt32> out;
    LymObj c = LymDictGetValue(page, QSAtom_Contents);
    if (LymObjGetType(c) == LymTypeStream) out.push_back(LymObjGetNumber(c));
    if (LymObjGetType(c) == LymTypeArray)
      for (QSInt32 i = 0; i < LymArrayGetLength(c); ++i) out.push_back(LymObjGetNumber(LymArrayGetElem(c, i)));
    return out;
  }

  std::string Decoded(const std::string &file, QSInt32 number) {
    return qstest::CommandOutput("qpdf --show-object=" + std::to_string(number) + " --filtered-stream-data " + file);
  }

  // The data goes through a file because it is arbitrary bytes, fed to the script as standard
  // input. The unnamed ofstream is destroyed at the end of its statement, so the file is complete
  // before python3 starts. Each call overwrites the file of the one before.
  std::vector<std::string> ExpectedOps(const std::string &data) {
    fs::path tmp = Dir() / ("stream" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bin");
    std::ofstream(tmp, std::ios::binary) << data;
    return Lines(qstest::CommandOutput("python3 " + kFixtures + "/content_ops.py < " + tmp.string()));
  }

  // The log is cleared first, so the names returned and the warnings read afterwards belong to
  // this run alone.
  std::vector<std::string> RunPage(LymObj page, QSErrorCode *err) {
    TheLog().Clear();
    *err = RunOnce(page);
    return TheLog().names;
  }
};

TEST_F(RealContent, OperatorsOfToolMadePagesMatchTheDecodedStreams) {
  int pagesSeen = 0;
  for (const std::string &name : Files()) {
    std::string file = (Dir() / name).string();
    EXPECT_EQ(Hex(EachPage(file,
                           [&](QSInt32 index, LymObj page) {
                             SCOPED_TRACE(name + " page " + std::to_string(index + 1));
                             std::string data;
                             // The newline keeps the last token of one stream from joining the
                             // first of the next: "q" and "Q" would otherwise read as "qQ".
                             for (QSInt32 n : StreamNumbers(page)) data += Decoded(file, n) + "\n";
                             std::vector<std::string> expected = ExpectedOps(data);
                             // Two empty lists would compare equal, so a page that decodes to
                             // almost nothing fails here. The assertion leaves only the lambda, at
                             // a point where the spies are still installed.
                             ASSERT_GT(expected.size(), 5u);
                             QSErrorCode err = 0;
                             std::vector<std::string> seen = RunPage(page, &err);
                             EXPECT_EQ(Hex(err), Hex(0));
                             EXPECT_EQ(seen, expected);
                             EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
                             // The state and colour operators of the page act without complaint.
                             for (QSInt16 r = 1; r <= PDOpRowCount; ++r)
                               if (PDContentDefaultAction(r)) PDContentSetAction(r, PDContentDefaultAction(r));
                             // Rows with a default action no longer have their spy, so the names
                             // of this run are not compared, only its error and warnings.
                             RunPage(page, &err);
                             EXPECT_EQ(Hex(err), Hex(0));
                             EXPECT_EQ(TheLog().warnings, std::vector<std::string>{});
                             // The next page is compared through the spies again, so they must be
                             // back before the lambda returns.
                             InstallSpies();
                             ++pagesSeen;
                           })),
              Hex(0))
        << name;
  }
  // Catches a walk that succeeds but visits too few pages to prove anything.
  EXPECT_GE(pagesSeen, 5);
}

TEST_F(RealContent, DamagedFilesAndStreamsNeverCrash) {
  // The fixed seed makes every run damage the same bytes for the same input files, so a failure
  // can be repeated.
  std::mt19937 rng(1234);
  for (const std::string &name : Files()) {
    std::string file = (Dir() / name).string();
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cut files: whatever still opens is run.
    for (double part : {0.5, 0.8, 0.95}) {
      fs::path cut = Dir() / ("cut_" + name);
      std::ofstream(cut, std::ios::binary) << bytes.substr(0, (size_t)(bytes.size() * part));
      // The result is ignored because a cut file may well refuse to open. Errors from its pages
      // are ignored too: here only a crash fails the test.
      EachPage(cut.string(), [&](QSInt32, LymObj page) {
        QSErrorCode err = 0;
        RunPage(page, &err);
      });
    }
    // Decoded content cut short and with bytes changed, run as pages.
    EachPage(file, [&](QSInt32, LymObj page) {
      std::string data;
      for (QSInt32 n : StreamNumbers(page)) data += Decoded(file, n) + "\n";
      for (int round = 0; round < 40; ++round) {
        // The modulus is size + 1, so both an empty stream and the whole one can come up, and
        // empty data does not divide by zero.
        std::string damaged = data.substr(0, rng() % (data.size() + 1));
        // Rounds 0, 5, 10 and so on only cut. The others also overwrite one to four bytes,
        // possibly the same one twice.
        for (int k = 0; k < round % 5 && !damaged.empty(); ++k) damaged[rng() % damaged.size()] = (char)(rng() % 256);
        QSErrorCode err = 0;
        RunPage(Page({damaged}), &err);
        if (err) {
          // Content problems, object syntax or limits; never anything else.
          QSUns32 system = QSErrorSystemOf(err);
          // QSErrArrayTooBig is accepted as a single code, so other errors of its system still
          // fail.
          EXPECT_TRUE(system == QSErrSysContent || system == QSErrSysObjects || system == QSErrSysFileFormat ||
                      err == QSErrArrayTooBig)
              << Hex(err);
        }
      }
    });
  }
}

}  // namespace
}  // namespace contenttest
