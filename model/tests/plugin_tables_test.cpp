// A plug-in that works on documents through the "PDModel" and "Lym" tables
// alone: natively as an in-process extension, and on Windows also as a
// library loaded from the plug-in folder beside the test program.
#include <cstring>

#include "model_test_util.h"
#include "qs_ext.h"
#include "qs_notify.h"
#include "qs_plugin.h"
#include "tables_plugin.h"

#ifdef _WIN32
#include <windows.h>
#endif

// Runs one plug-in through the extension host and checks what it reports about documents. The
// fixture registers an extension kind under 358, adds the plug-in and starts it, gathering
// start-up errors in errors_. The tests then look up the table the plug-in published and call its
// survey entry. One surveys a sound three-page file, the other compares the codes for unreadable
// files with those of a direct open, and both end by checking that no document is left open.
extern "C" QSBool QSPLUGINCALL TestPlugIn_tables_Main(QSUns32, QSUns32 *, QSExtHandshakeProc *, QSPlugInAppData *);

using namespace modeltest;

namespace {

// Takes the place of a library loader: the linked-in entry is called directly and the handshake
// proc it hands back is passed on. If the entry refuses, proc is still null and so is *handshake.
QSBool QSCALL InProcessLoad(QSExtKindProcs, void *, void **handshake, QSUns32 *version) {
  QSPlugInAppData data = {nullptr, nullptr};
  QSExtHandshakeProc proc = nullptr;
  QSBool ok = TestPlugIn_tables_Main(QSExtHandshakeVersion, version, &proc, &data);
  *handshake = reinterpret_cast<void *>(proc);
  return ok;
}

// Returns the full length, 6, even if the buffer is null or too short: with size 4 it writes "tab"
// and a terminator, which strncpy would not add to a cut name.
QSInt32 QSCALL InProcessName(QSExtKindProcs, void *, char *buffer, QSInt32 size) {
  const char name[] = "tables";
  if (buffer && size > 0) {
    std::strncpy(buffer, name, (size_t)size - 1);
    buffer[size - 1] = 0;
  }
  return (QSInt32)std::strlen(name);
}

QSExtKindProcsRec gInProcessProcs = {
    sizeof(QSExtKindProcsRec), InProcessLoad, nullptr, InProcessName, nullptr, nullptr};

enum class Kind { InProcess, Library };

struct PhaseError {
  QSInt32 phase;
  QSErrorCode code;
};

class TablesPlugIn : public ModelFolderTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    ModelFolderTest::SetUp();
    QSNotifierInit();
    if (GetParam() == Kind::InProcess) {
      QSExtRegisterKind(358, &gInProcessProcs);
      QSExtNew(358, &gInProcessProcs);
    } else {
#ifdef _WIN32
      char exe[MAX_PATH];
      DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
      std::string path(exe, n);
      path = path.substr(0, path.find_last_of('\\') + 1) + QS_TEST_PLUGIN_FOLDER + "\\testplugin_tables.dll";
      QSExtRegisterKind(358, QSPlugInFileKindProcs());
      ASSERT_NE(QSPlugInFileAdd(path.c_str(), nullptr), nullptr) << path;
#endif
    }
    QSExtStartAll(nullptr, NoteError, &errors_);
  }
  void TearDown() override {
    // Unloading comes before the release of the library files, because the extension's procs live
    // in the library's code.
    QSExtUnloadAll(nullptr, nullptr, nullptr);
#ifdef _WIN32
    QSPlugInFilesRelease();
#endif
    ModelFolderTest::TearDown();
    QSNotifierInit();
  }
  static void NoteError(QSExtension, QSInt32 phase, QSErrorCode code, void *cd) {
    static_cast<std::vector<PhaseError> *>(cd)->push_back({phase, code});
  }
  // Null if the plug-in did not get as far as publishing its table, so callers assert on it before
  // calling.
  TestTablesSurveyProc Survey() {
    HFT own = HFTFindByName(QSAtomFromString(TestTablesTableName), 1);
    return own ? reinterpret_cast<TestTablesSurveyProc>(own[TestTablesSurveySel]) : nullptr;
  }
  std::vector<PhaseError> errors_;
};

PdfFile ThreePages() {
  PdfFile f;
  f.Add("<< /Type /Catalog /Pages 2 0 R >>");
  f.Add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int i = 0; i < 3; ++i) f.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return f;
}

TEST_P(TablesPlugIn, OpensAFileReadsItsObjectsAndCountsItsPagesThroughBothTables) {
  ASSERT_TRUE(errors_.empty()) << "phase " << errors_[0].phase << " code " << std::hex << errors_[0].code;
  TestTablesSurveyProc survey = Survey();
  ASSERT_NE(survey, nullptr);
  std::string file = dir.Write("three.pdf", ThreePages().Build());
  // Starting at -1 makes a field that the survey never wrote fail its check.
  TestTablesSurvey got = {-1, -1, -1, -1};
  EXPECT_EQ(survey(file.c_str(), &got), 0u);
  EXPECT_EQ(got.pages, 3);
  EXPECT_EQ(got.treeCount, 3);
  EXPECT_EQ(got.firstPageIsPage, 1);
  EXPECT_EQ(got.higherVersionsNull, 1);
  // The plug-in closed what it opened.
  EXPECT_EQ(QSArrayCount(PDGetModelGlobals()->openDocs), 0);
}

TEST_P(TablesPlugIn, AFileThatCannotBeOpenedComesBackAsTheModelsError) {
  TestTablesSurveyProc survey = Survey();
  ASSERT_NE(survey, nullptr);
  // A raise inside the plug-in must leave no exception frame behind, so the depth is compared
  // after each failed survey.
  const QSInt32 depth = QSExceptionFrameDepth();
  TestTablesSurvey got = {-1, -1, -1, -1};
  std::string missing = dir.Path("missing.pdf");
  std::string garbage = dir.Write("garbage.pdf", "not a document at all");
  for (const std::string &file : {missing, garbage}) {
    SCOPED_TRACE(file);
    // The code expected is taken from the model itself, so the test holds no fixed error numbers.
    QSErrorCode direct = Raised([&] { PDDocClose(OpenPdf(file)); });
    EXPECT_NE(direct, 0u);
    EXPECT_EQ(survey(file.c_str(), &got), direct);
    EXPECT_EQ(QSExceptionFrameDepth(), depth);
  }
  // The survey writes pages only after a successful open, so -1 outlives both failures.
  EXPECT_EQ(got.pages, -1);
  EXPECT_EQ(QSArrayCount(PDGetModelGlobals()->openDocs), 0);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Kinds, TablesPlugIn, ::testing::Values(Kind::InProcess, Kind::Library));
#else
INSTANTIATE_TEST_SUITE_P(Kinds, TablesPlugIn, ::testing::Values(Kind::InProcess));
#endif

}  // namespace
