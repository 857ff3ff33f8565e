// Shared helpers of the page-content tests: a started model per test,
// machines over content text, and a spy that fills every action slot and
// logs what replay hands it.
#ifndef CONTENT_TEST_UTIL_H
#define CONTENT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content_priv.h"
#include "qs_atom.h"
#include "gport.h"
#include "lym_doc.h"
#include "pd_doc_fonts.h"
#include "pd_model.h"
#include "qs_test_folder.h"
#include "qs_test_raster.h"
#include "qs_test_tools.h"

namespace contenttest {

template <class F>
QSErrorCode Raised(F &&f) {
  return QSTry(std::forward<F>(f));
}

// What the spy actions saw at replay, one entry per operator, and the
// warnings the error procedure received.
struct Log {
  std::vector<std::string> ops;       // "rg 1 0 0 1", "path m 2 3 l 4 5 S"
  std::vector<std::string> names;     // operator names only, paths spread out
  std::vector<std::string> warnings;  // "PDErrContentTooManyColours" or "PDErrContentUnknownOperator foo"
  void Clear() { ops.clear(), names.clear(), warnings.clear(); }
};

Log &TheLog();
// Fills every action slot with the spy (and takes it out again).
void InstallSpies();
void RemoveSpies();
// The error procedure that logs warnings into TheLog().
void QSCALL LogWarning(void *clientData, QSErrorCode code, const char *text);
std::string Hex(QSErrorCode code);

// Records and draws a page's content on a square 24-bit memory frame of
// `size` pixels, `scale` pixels a point, through the logging error
// procedure. The frame starts gray: the machine's erase makes it white.
qstest::Raster DrawToFrame(LymDoc doc, PDDocFontTable table, LymObj page, LymObj resources, int size, int scale,
                           bool strokeAdjust = true);

// A model, the content module and the spies for one test.
class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // An indirect stream holding the bytes.
  LymObj Stream(const std::string &bytes);
  // A page dictionary whose Contents is one stream, or an array of streams.
  LymObj Page(const std::vector<std::string> &streams, bool asArray = false);
  // A machine over the page, set up to draw (fake port) with the logging
  // error procedure. options and slice as for PDContentMachineSetup.
  PDContentMachine Machine(LymObj page, QSUns16 options = 0, QSUns32 slice = 0);
  // Runs a page of its own document once on a machine set up as Machine()
  // sets one up, then frees it; answers the error of making or running it.
  QSErrorCode RunOnce(LymObj page);
  // Object makers.
  static QSAtom A(const char *text) { return QSAtomFromString(text); }
  static LymObj Int(QSInt32 v) { return LymIntegerNew(nullptr, 0, v); }
  static LymObj Name(const char *text) { return LymNameNew(nullptr, 0, A(text)); }
  // An indirect array, so that it may stand in several places.
  LymObj Arr(std::initializer_list<LymObj> items) {
    LymObj a = LymArrayNew(doc_, 1, (QSInt32)items.size());
    QSInt32 i = 0;
    for (LymObj o : items) LymArrayInsertElem(a, i++, o);
    return a;
  }
  // Records and replays content text once; answers the run's error.
  QSErrorCode RunText(const std::string &content, QSUns16 options = 0);

  LymDoc doc_ = nullptr;
  std::vector<PDContentMachine> machines_;
  GPort *logPort_ = nullptr;  // the port machines draw into

 private:
  void SetUpToLog(PDContentMachine m, QSUns16 options, QSUns32 slice);
};

// Files that outside tools make once for a whole suite, into a temporary
// folder of the suite's own. Suite names them: kFolderTag, kTools (the tools
// the script needs) and MakeCommand(folder), the command that makes them.
// The tools run in the native suite only; a missing tool fails in CI.
// Base is the fixture each test starts from.
template <class Suite, class Base = ContentTest>
class ToolMadeFilesTest : public Base {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<qstest::TempFolder>(Suite::kFolderTag);
    bool tools = true;
    for (const char *t : Suite::kTools) tools = tools && qstest::ToolInstalled(t);
    made_ = tools && std::system(Suite::MakeCommand(folder_->dir()).c_str()) == 0;
  }
  static void TearDownTestSuite() { folder_.reset(); }
  // Sets started_ once the model is up; a derived SetUp goes on only then.
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the outside tools run in the native suite";
#endif
    for (const char *t : Suite::kTools) QS_REQUIRE_TOOL(t);
    ASSERT_TRUE(made_) << "the fixture script failed";
    Base::SetUp();
    started_ = true;
  }
  void TearDown() override {
    if (started_) Base::TearDown();
  }
  // The folder the files were made in.
  static std::filesystem::path Dir() { return std::filesystem::path(folder_->dir()); }

  static inline std::unique_ptr<qstest::TempFolder> folder_;
  static inline bool made_ = false;
  bool started_ = false;
};

}  // namespace contenttest

#endif
