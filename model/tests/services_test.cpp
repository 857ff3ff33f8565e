#include "model_test_util.h"

#include <cstddef>

#include "qs_mem.h"

using namespace modeltest;

namespace {

// Nothing registered, whatever the program registered before: the model
// works on its own safe answers.
class ModelWithoutNeighbours : public ModelTest {
 protected:
  void SetUp() override {
    oldContent_ = PDSetContentProcs(nullptr);
    oldFonts_ = PDSetFontProcs(nullptr);
    ModelTest::SetUp();
  }
  void TearDown() override {
    ModelTest::TearDown();
    PDSetContentProcs(oldContent_);
    PDSetFontProcs(oldFonts_);
  }
  const PDContentProcs *oldContent_ = nullptr;
  const PDFontProcs *oldFonts_ = nullptr;
};

TEST_F(ModelWithoutNeighbours, DocumentsCalibrationAndTextStillWork) {
  PDDoc doc = PDDocNewRecord(0);
  EXPECT_EQ(doc->fontTable, nullptr);
  EXPECT_EQ(doc->wordFinder, nullptr);
  PDDocRelease(doc);
  EXPECT_EQ(PDGetModelGlobals()->openDocs->count, 0);

  PDColorCalibration in{}, out{};
  in.words[0] = 7;
  in.words[21] = 9;
  EXPECT_TRUE(PDSetColorCalibration(&in));
  PDGetColorCalibration(&out);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
  EXPECT_FALSE(PDSetColorCalibration(nullptr));
  EXPECT_TRUE(PDSetUseColorCalibration(1));

  // Latin-1 passes through the document encoding; the soft hyphen and the
  // bytes the host code page does not share become spaces.
  unsigned char text[] = {'a', 0xE9, 0xAD, 0x80, 0x9F};
  PDXlateFromDocEncoding(text, text, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text), 5), "a\xE9   ");

  // Unicode text converts through the host code page.
  const unsigned char units[] = {0xFE, 0xFF, 0x00, 0x41, 0x20, 0xAC};
  char host[8] = {};
  EXPECT_EQ(PDTextToHost(units, 6, nullptr, host, sizeof host), 2);
  EXPECT_EQ(std::string(host, 2), "A\x80");
}

// Slots are taken only where the record's size covers them and they are
// filled; the rest keep the safe answers.
TEST(ModelServices, SlotsOutsideTheSizeOrNullTakeTheSafeAnswer) {
  static PDContentProcs partial;
  partial = *FakeContentProcs();
  partial.size = (QSUns32)(offsetof(PDContentProcs, setClient) + sizeof partial.setClient);
  static PDContentProcs holes;
  holes = *FakeContentProcs();
  holes.docFontTableCreate = nullptr;
  holes.startup = nullptr;
  static PDContentProcs tooSmall;
  tooSmall = *FakeContentProcs();
  tooSmall.size = 2;

  struct Case {
    const char *what;
    const PDContentProcs *procs;
    bool startupCalled;
    bool fontTableMade;
  } cases[] = {
      {"whole record", FakeContentProcs(), true, true},
      {"size covers up to setClient", &partial, true, false},
      {"null slots", &holes, false, false},
      {"size short of its own field", &tooSmall, false, false},
      {"withdrawn", nullptr, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const PDContentProcs *old = PDSetContentProcs(c.procs);
    Calls().clear();
    QSSupportStartup();
    PDStartup();
    PDDoc doc = PDDocNewRecord(0);
    EXPECT_EQ(doc->fontTable != nullptr, c.fontTableMade);
    PDDocRelease(doc);
    PDShutdown();
    QSSupportShutdown();
    bool started = std::find(Calls().begin(), Calls().end(), "PDContentStartup") != Calls().end();
    EXPECT_EQ(started, c.startupCalled);
    EXPECT_EQ(PDSetContentProcs(old), c.procs == &tooSmall ? nullptr : c.procs);
  }
}

TEST(ModelServices, RegistrationAnswersTheRecordBefore) {
  const PDFontProcs *none = PDSetFontProcs(FakeFontProcs());
  EXPECT_EQ(PDSetFontProcs(nullptr), FakeFontProcs());
  EXPECT_EQ(PDSetFontProcs(none), nullptr);
  PDSetFontProcs(none);
}

// A fonts record that covers only the encoding tables still fails start-up
// when they cannot be made.
TEST(ModelServices, FailingEncodingTablesOfAShortRecordFailStartup) {
  static PDFontProcs shortRec;
  shortRec = *FakeFontProcs();
  shortRec.size = (QSUns32)(offsetof(PDFontProcs, docEncodingTablesInit) + sizeof shortRec.docEncodingTablesInit);
  const PDFontProcs *old = PDSetFontProcs(&shortRec);
  FailEncodingTables(true);
  QSSupportStartup();
  EXPECT_EQ(Raised([] { PDStartup(); }), PDErrEncodingTables);
  FailEncodingTables(false);
  EXPECT_EQ(PDGetModelGlobals(), nullptr);
  QSSupportShutdown();
  PDSetFontProcs(old);
}

// Content registered after the model is up is reached by the model's purge
// procedures; withdrawn, it is no longer called.
TEST_F(ModelWithoutNeighbours, PurgesReachContentRegisteredWhileTheModelIsUp) {
  PDSetContentProcs(FakeContentProcs());
  Calls().clear();
  QSMemPurge(1000);
  EXPECT_NE(std::find(Calls().begin(), Calls().end(), "PDPurgeParsedContents"), Calls().end());
  PDSetContentProcs(nullptr);
  Calls().clear();
  QSMemPurge(1000);
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
